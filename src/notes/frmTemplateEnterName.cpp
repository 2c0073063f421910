/*
 * Asks for the name of a new note template and hands it to the caller through the global
 * gNewTemplateName. The global is emptied on opening and on cancel and filled only by an accepted
 * OK, so an empty value means that no name was chosen.
 */
#include "notes/frmTemplateEnterName.h"

#include "core/TypedWidths.h"
#include "core/modErrorHandling.h"
#include "notes/modNoteTemplates.h"
#include "platform/UiSeam.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavrel {

frmTemplateEnterName::frmTemplateEnterName(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmTemplateEnterName"));
    setWindowTitle(QStringLiteral("Template name"));
    lblPrompt = createControl<QLabel>("lblPrompt", QStringLiteral("Enter template name:"));
    QFont bold = lblPrompt->font();
    bold.setBold(true);
    lblPrompt->setFont(bold);
    txtTemplateName = createControl<QLineEdit>("txtTemplateName");
    // Registers the 50-character width and the label used for this field; cmdOK_Click checks the
    // screen against it through RefuseWiderThanTyped.
    SetTypedWidth(txtTemplateName, 50, QStringLiteral("Name"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPrompt);
    layout->addLayout(labelledRow(createControl<QLabel>("lblName", QStringLiteral("Name:")), txtTemplateName));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// Without this, a name accepted in an earlier opening would still be there if the screen were
// closed without OK or Cancel.
void frmTemplateEnterName::Form_Load() { gNewTemplateName.clear(); }

void frmTemplateEnterName::cmdOK_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] {
        if (RefuseWiderThanTyped(this)) return;
        const QString name = txtTemplateName->text();
        // An empty refusal means the name is acceptable; otherwise the text is the message to
        // show, and the screen stays open for another try.
        const QString refusal = TemplateNameRefusal(name);
        if (!refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        // Set before Unload, so the caller finds the name as soon as the screen has closed.
        gNewTemplateName = name;
        Unload(QDialog::Accepted);
    });
}

void frmTemplateEnterName::cmdCancel_Click() {
    gNewTemplateName.clear();
    Unload();
}

} // namespace tavrel

/*
 * Shows a long read-only text and can switch the message off for the current user. The opener
 * fills the controls of the shared form and calls ShowModal; the Close button stores the choice,
 * unloads the form and gives up the instance.
 */
#include "core/frmDisplayInTextbox.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPointer>

namespace tavrel {

namespace {
// Holds the pointer in one place so that instance and releaseInstance work on the same one.
QPointer<frmDisplayInTextbox>& displayInTextboxInstance() {
    static QPointer<frmDisplayInTextbox> shared;
    return shared;
}
} // namespace

frmDisplayInTextbox::frmDisplayInTextbox(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmDisplayInTextbox"));
    txtDisplay = createControl<QPlainTextEdit>("txtDisplay");
    txtDisplay->setReadOnly(true);
    chkDontDisplayAgain =
        createControl<QCheckBox>("chkDontDisplayAgain", QStringLiteral("Do Not Display This Message Again"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    cmdClose->setDefault(true);

    // The tick box stands at the left of the button row.
    QHBoxLayout* buttons = createButtonRow({cmdClose});
    buttons->insertWidget(0, chkDontDisplayAgain);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtDisplay, 1);
    layout->addLayout(buttons);
    resize(560, 380);

    connect(cmdClose, &QPushButton::clicked, this, &frmDisplayInTextbox::cmdClose_Click);
}

frmDisplayInTextbox& frmDisplayInTextbox::instance() {
    auto& shared = displayInTextboxInstance();
    if (!shared) shared = new frmDisplayInTextbox;
    return *shared;
}

int frmDisplayInTextbox::ShowModal() { return ui().ShowModal(*this); }

void frmDisplayInTextbox::cmdClose_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdClose_Click"), [this] {
        // An unticked box writes nothing, so an earlier stored choice stays as it is.
        if (chkDontDisplayAgain->isChecked()) {
            DE1().CNN1.Execute(QStringLiteral("Update UserPreferences set DontShowLoginMsg = 1  where Userid = $1"),
                               {gUserID});
        }
    });
    Unload();
    releaseInstance();
}

void frmDisplayInTextbox::releaseInstance() {
    auto& shared = displayInTextboxInstance();
    // A form created directly, not through instance, is left to its owner.
    if (shared == this) {
        // Cleared at once so that instance builds a new form rather than returning the one
        // awaiting deletion. deleteLater is needed because this runs inside a click handler of the
        // form's own button.
        shared.clear();
        deleteLater();
    }
}

} // namespace tavrel

/*
 * Copies one column of the open BloodCulture recordset into a read-only, fixed-pitch box.
 * ShowModal loads the text before it shows the dialog, and the Close button unloads the screen and
 * then drops the shared instance.
 */
#include "core/frmLabText.h"
#include "data/DE1.h"
#include "platform/UiSeam.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
QPointer<frmLabText>& labTextInstance() {
    static QPointer<frmLabText> shared;
    return shared;
}
} // namespace

frmLabText::frmLabText(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmLabText"));
    txtLabText = createControl<QPlainTextEdit>("txtLabText");
    txtLabText->setReadOnly(true);
    txtLabText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtLabText->setLineWrapMode(QPlainTextEdit::NoWrap);
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    cmdClose->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtLabText, 1);
    layout->addLayout(createButtonRow({cmdClose}));
    resize(640, 420);

    connect(cmdClose, &QPushButton::clicked, this, &frmLabText::cmdClose_Click);
}

frmLabText& frmLabText::instance() {
    auto& shared = labTextInstance();
    if (!shared) shared = new frmLabText;
    return *shared;
}

int frmLabText::ShowModal() {
    Form_Load();
    return ui().ShowModal(*this);
}

void frmLabText::Form_Load() {
    Recordset& rs = DE1().rs(QStringLiteral("BloodCulture"));
    // A closed recordset, or one standing before the first or past the last row, has no field to
    // read, so the box is emptied instead.
    const bool onRow = rs.isOpen() && !rs.eof() && !rs.bof();
    txtLabText->setPlainText(onRow ? rs[QStringLiteral("LabText")].toString() : QString());
}

void frmLabText::cmdClose_Click() {
    Unload();
    Form_Unload();
}

void frmLabText::Form_Unload() {
    auto& shared = labTextInstance();
    // Once cleared, the pointer no longer matches, so a second call does nothing; deleteLater is
    // used because the close runs inside the object's own button signal.
    if (shared == this) {
        shared.clear();
        deleteLater();
    }
}

} // namespace tavrel

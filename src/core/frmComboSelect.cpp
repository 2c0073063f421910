/*
 * Asks the user to pick one entry from a list and leaves the answer in the gComboSelect globals.
 * The list is filled by BindComboSelects, a starting entry may be chosen with setBoundText, and
 * ShowModal runs the screen. The caller then reads gComboSelectCancelled before trusting the value
 * and text, since a cancel leaves those two as they were.
 */
#include "core/frmComboSelect.h"
#include "data/DE1.h"
#include "core/DialogGlobals.h"
#include "platform/UiSeam.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

frmComboSelect::frmComboSelect(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmComboSelect"));
    lblMessage = createControl<QLabel>("lblMessage");
    lblMessage->setWordWrap(true);
    lblSelectLabel = createControl<QLabel>("lblSelectLabel");
    cmbSelect = createControl<QComboBox>("cmbSelect");
    cmbSelect->setMinimumContentsLength(30);
    cmbSelect->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addLayout(labelledRow(lblSelectLabel, cmbSelect));
    layout->addStretch();
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));

    connect(cmdOK, &QPushButton::clicked, this, &frmComboSelect::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmComboSelect::cmdCancel_Click);
}

frmComboSelect& frmComboSelect::instance() {
    static QPointer<frmComboSelect> shared;
    // The QPointer turns null when the screen is destroyed, so the next call makes a new one
    // instead of using a dead pointer.
    if (!shared) shared = new frmComboSelect;
    return *shared;
}

void frmComboSelect::BindComboSelects(const QString& listField, const QString& boundColumn) {
    fillCombo(cmbSelect, DE1().rs(QStringLiteral("ComboSelects")), listField, boundColumn);
}

void frmComboSelect::setBoundText(const QVariant& value) {
    // Values are compared as text, so a number matches its string form. Items bound to Null are
    // passed over, and no match clears the selection. The items must be filled first.
    int found = -1;
    for (int i = 0; i < cmbSelect->count() && found < 0; ++i) {
        const QVariant bound = cmbSelect->itemData(i);
        if (!bound.isNull() && bound.toString() == value.toString()) found = i;
    }
    cmbSelect->setCurrentIndex(found);
}

QVariant frmComboSelect::BoundText() const {
    return cmbSelect->currentIndex() < 0 ? QVariant() : cmbSelect->currentData();
}

int frmComboSelect::ShowModal() {
    // Clears the cancel flag left by an earlier showing; without this an OK would still read as
    // cancelled.
    Form_Load();
    return ui().ShowModal(*this);
}

void frmComboSelect::Form_Load() { gComboSelectCancelled = false; }

void frmComboSelect::cmdOK_Click() {
    if (cmbSelect->currentText().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please make a selection."), vbOKOnly, QStringLiteral("Error Message"));
        return;
    }
    // The answer is stored before Unload, while the combo still holds the selection.
    gComboSelectValue = BoundText();
    gComboSelectText = cmbSelect->currentText();
    Unload();
}

void frmComboSelect::cmdCancel_Click() {
    gComboSelectCancelled = true;
    Unload();
}

void frmComboSelect::Form_QueryUnload(bool& Cancel, int UnloadMode) {
    // Mode 0 is a close that did not come through Unload, such as the window's close button, and
    // counts as a cancel.
    if (UnloadMode == 0) gComboSelectCancelled = true;
    Cancel = false;
}

void frmComboSelect::closeEvent(QCloseEvent* event) {
    bool cancel = false;
    // Unload after OK also arrives here; passing 1 then keeps the accepted choice from being
    // marked as cancelled.
    Form_QueryUnload(cancel, isUnloading() ? 1 : 0);
    event->setAccepted(!cancel);
}

} // namespace tavrel

#include "core/frmComboSelect.h"
#include "core/DE1.h"
#include "core/DialogGlobals.h"
#include "platform/UiSeam.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

frmComboSelect::frmComboSelect(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmComboSelect"));
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    lblSelectLabel = new QLabel(this);
    lblSelectLabel->setObjectName(QStringLiteral("lblSelectLabel"));
    cmbSelect = new QComboBox(this);
    cmbSelect->setObjectName(QStringLiteral("cmbSelect"));
    cmbSelect->setMinimumContentsLength(30);
    cmbSelect->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lblSelectLabel->setBuddy(cmbSelect);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel and Close"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* choice = new QHBoxLayout;
    choice->addWidget(lblSelectLabel);
    choice->addWidget(cmbSelect, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(createHelpButton());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addLayout(choice);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, &frmComboSelect::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmComboSelect::cmdCancel_Click);
}

frmComboSelect& frmComboSelect::instance() {
    static QPointer<frmComboSelect> shared;
    if (!shared) shared = new frmComboSelect;
    return *shared;
}

void frmComboSelect::BindComboSelects(const QString& listField, const QString& boundColumn) {
    cmbSelect->clear();
    Recordset& rows = DE1().rs(QStringLiteral("ComboSelects"));
    if (rows.isOpen()) {
        // A clone walks the rows without moving the command's own position.
        auto walk = rows.Clone();
        if (!walk->bof() || !walk->eof()) walk->MoveFirst();
        for (; !walk->eof(); walk->MoveNext())
            cmbSelect->addItem((*walk)[listField].toString(), (*walk)[boundColumn].Value());
    }
    cmbSelect->setCurrentIndex(-1);
}

void frmComboSelect::setBoundText(const QVariant& value) {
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
    Form_Load();
    return ui().ShowModal(*this);
}

void frmComboSelect::Form_Load() { gComboSelectCancelled = false; }

void frmComboSelect::cmdOK_Click() {
    if (cmbSelect->currentText().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please make a selection."), vbOKOnly, QStringLiteral("Error Message"));
        return;
    }
    gComboSelectValue = BoundText();
    gComboSelectText = cmbSelect->currentText();
    unloadSelf();
}

void frmComboSelect::cmdCancel_Click() {
    gComboSelectCancelled = true;
    unloadSelf();
}

void frmComboSelect::Form_QueryUnload(bool& Cancel, int UnloadMode) {
    if (UnloadMode == 0) gComboSelectCancelled = true;
    Cancel = false;
}

void frmComboSelect::closeEvent(QCloseEvent* event) {
    bool cancel = false;
    Form_QueryUnload(cancel, mUnloading ? 1 : 0);
    event->setAccepted(!cancel);
}

void frmComboSelect::unloadSelf() {
    mUnloading = true;
    Unload();
    mUnloading = false;
}

} // namespace tavrel

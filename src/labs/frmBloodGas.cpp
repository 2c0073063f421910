/*
 * Shows and edits rows of NrsBloodGases on top of LabEntryScreen, which reaches this class through
 * overridden hooks. The constructor registers the inputs against their columns and lays them out;
 * entryShown and newEntryStarted then fill the type list to suit the row on show. The stored type
 * is kept as text in the hidden txtSaveType, so that a dropped change can be put back. On a save,
 * writeOwnColumns sets the revision and type columns, and storeEntry writes the row and its audit
 * record, moving to the next key when one is taken.
 */
#include "labs/frmBloodGas.h"

#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "core/modValueRanges.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "labs/FlowSheetCodeList.h"
#include "labs/LabScreenParts.h"

#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <optional>

namespace tavrel {

namespace {

constexpr LabScreenTraits kBloodGasTraits{
    "frmBloodGas", "NrsBloodGases", "NrsBloodGases", "Blood Gas", "Blood Gas  -     -  LOGGED IN USERID: ",
    "Lab Text for Blood Gas ", "Blood Gas",
    /*onlyTransferredRows*/ false, /*hidesEntryFlow*/ false, /*clearsResultInputs*/ true,
    /*resetsDataCombos*/ false, /*closesFreelyDuringTransfer*/ false, "cmdCancel_Click"};

const QString kBloodGasType = QStringLiteral("BloodGasType");
const QString kBloodGasTable = QStringLiteral("NrsBloodGases");
// Another workstation may take the same key; it is renewed this often.
constexpr int kKeyRetries = 100;
// eventFilter passes this number in place of Qt::Key_Delete, so cmbType_KeyDown compares with it
// and not with a Qt key value.
constexpr int kTypeDeleteKey = 46;

} // namespace

frmBloodGas::frmBloodGas(QWidget* parent) : LabEntryScreen(kBloodGasTraits, parent) {
    txtPH = addResultInput("txtPH", "Ph", {2, 2});
    txtCO2 = addResultInput("txtCO2", "CO2", {3, 1});
    txtO2 = addResultInput("txtO2", "O2", {3, 1});
    txtHco3 = addResultInput("txtHco3", "HCO3", {3, 1});
    cmbBase = addResultCombo("cmbBase", "Base");
    // The unsigned choice is a single space, the same value newEntryStarted writes to Base, so a
    // new entry finds a matching item.
    for (const QString& sign : {QStringLiteral(" "), QStringLiteral("+"), QStringLiteral("-")}) cmbBase->addEntry(sign, sign);
    txtBaseValue = addResultInput("txtBaseValue", "BaseValue", {3, 1});
    cmbType = addResultCombo("cmbType", "InternalType");
    txtBloodTaken = addResultInput("txtBloodTaken", "BloodTaken", {3, 3});
    mValueControls = {txtPH, txtCO2, txtO2, txtHco3, txtBloodTaken, txtBaseValue};
    txtSaveType = createControl<QLineEdit>("txtSaveType");
    txtSaveType->setVisible(false);
    txtLabText->setFont(QFont(QStringLiteral("Courier New")));

    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    auto* title = new QLabel(QStringLiteral("Blood Gas"), panel);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    grid->addWidget(title, 0, 0, 1, 4, Qt::AlignHCenter);
    auto caption = [&](const char* text, QWidget* buddy, int row, int column) {
        auto* label = new QLabel(QString::fromLatin1(text), panel);
        label->setBuddy(buddy);
        grid->addWidget(label, row, column, Qt::AlignRight);
    };
    caption("Ph:", txtPH, 1, 0);
    grid->addWidget(txtPH, 1, 1);
    caption("CO2:", txtCO2, 2, 0);
    grid->addWidget(txtCO2, 2, 1);
    caption("O2:", txtO2, 3, 0);
    grid->addWidget(txtO2, 3, 1);
    caption("HCO3:", txtHco3, 4, 0);
    grid->addWidget(txtHco3, 4, 1);
    caption("Base:", cmbBase, 1, 2);
    auto* base = new QHBoxLayout;
    // Sign and amount share one grid cell; the stretch of 1 gives the spare width to the amount.
    base->addWidget(cmbBase);
    base->addWidget(txtBaseValue, 1);
    grid->addLayout(base, 1, 3);
    caption("Type:", cmbType, 2, 2);
    grid->addWidget(cmbType, 2, 3);
    caption("Blood Taken: ", txtBloodTaken, 3, 2);
    auto* taken = new QHBoxLayout;
    taken->addWidget(txtBloodTaken, 1);
    taken->addWidget(new QLabel(QStringLiteral("ml"), panel));
    grid->addLayout(taken, 3, 3);
    buildFrame(panel);
}

void frmBloodGas::Save_InternalType() {
    // With no current row the text kept earlier stays as it is.
    if (!hasCurrentRow()) return;
    txtSaveType->setText(NullToString(rs()["InternalType"].Value()).trimmed());
}

void frmBloodGas::Restore_InternalType() {
    // The dropped change already left the stored row as it was; the list shows the kept type again.
    const QString kept = txtSaveType->text().trimmed();
    // Blank text, such as the single space newEntryStarted keeps, trims to empty and binds a null
    // value instead of an empty string.
    cmbType->setBoundText(kept.isEmpty() ? QVariant() : QVariant(kept));
}

void frmBloodGas::entryShown(Shown why) {
    // The type list is rebuilt just for these three reasons; for others the list stays, but the
    // row's type is still remembered below.
    if (why == Shown::Opened || why == Shown::Moved || why == Shown::Deleted) {
        if (hasCurrentRow()) {
            const QVariant shown = rs()["InternalType"].Value();
            // The list is loaded for this row's stored type before that type is bound, so the
            // binding meets the new list and not the previous row's.
            LoadFlowSheetCodeList(cmbType, kBloodGasType, shown);
            cmbType->setBoundText(shown);
        }
    }
    Save_InternalType();
}

void frmBloodGas::newEntryStarted() {
    txtSaveType->setText(QStringLiteral(" "));
    Recordset& r = rs();
    // Base is set both in the record and in the combo, so the two agree before anything is chosen.
    r["Base"] = QStringLiteral(" ");
    cmbBase->setBoundText(QStringLiteral(" "));
    r["Type"] = QStringLiteral(" ");
    LoadActiveFlowSheetCodeList(cmbType, kBloodGasType);
}

void frmBloodGas::cmbType_KeyDown(int keyCode, int) {
    // Index -1 leaves no item selected. Once the bound value is empty, writeOwnColumns stores null
    // in both InternalType and Type.
    if (keyCode == kTypeDeleteKey) cmbType->setCurrentIndex(-1);
}

// The text is a fragment to be appended to a condition, hence the leading space. Rows whose
// Revised is not 0 do not count as duplicates.
QString frmBloodGas::duplicateCheckCondition() const { return QStringLiteral(" and Revised = 0"); }

void frmBloodGas::writeOwnColumns(Recordset& r) {
    r["Revision"] = 0;
    r["Revised"] = 0;
    const QString chosen = NullToString(cmbType->BoundText()).trimmed();
    // The bound value is text and is stored as a number, so "12" becomes 12; no choice is stored
    // as null, not as 0.
    r["InternalType"] = chosen.isEmpty() ? QVariant() : QVariant(chosen.toLongLong());
    r["Type"] = chosen.isEmpty() ? QVariant() : ChosenFlowSheetCode(cmbType);
}

void frmBloodGas::storeEntry(Recordset& r) {
    mKeyAttempts = 0;
    if (r.EditMode() != adEditAdd) {
        // The change is audited before Update, while the record still holds the edit as pending.
        mAuditKey = Audit_Change(r, kBloodGasTable, gCurrentPatientID, {}, {});
        r.Update();
        return;
    }
    qint64 key = NewKey(DE1().CNN1, QStringLiteral("NrsBloodGases"), QStringLiteral("NrsBloodGasesID"));
    r["NrsBloodGasesID"] = key;
    for (;;) {
        try {
            r.Update();
            break;
        } catch (const RuntimeError& e) {
            // Only a key another workstation took first is retried.
            if (!e.isUniqueViolation()) throw;
            // The first 100 collisions each lead to another try; the 101st throws. The throw
            // leaves the method, because a catch block does not catch its own exceptions.
            if (++mKeyAttempts > kKeyRetries)
                throw RuntimeError(kLabKeyAttemptLimit,
                                   QStringLiteral("Over %1 attempts were made to update the database without success")
                                       .arg(kKeyRetries));
            // The key is counted up and not read again: if 501 is taken, 502 is tried next.
            r["NrsBloodGasesID"] = ++key;
        }
    }
    // A new row is audited once it is stored, with the key it got.
    mAuditKey = Audit_Insert_Or_Delete(r, kBloodGasTable, gCurrentPatientID, {}, {});
}

void frmBloodGas::setOwnRangeColors() {
    // This stays -1 when the box holds no number, and is then passed on as the colour.
    double color = -1;
    if (const std::optional<double> value = ParseLabNumber(txtBaseValue->text())) {
        // The amount is entered without its sign, so it is joined with the combo before the range
        // lookup: "-" with 4 is looked up as -4, while "+" or a blank gives 4.
        const double signedValue = cmbBase->text().trimmed() == QLatin1String("-") ? -*value : *value;
        color = GetValueRangeColor(kBloodGasTable, QStringLiteral("BaseValue"), signedValue);
    }
    setRangeColor(txtBaseValue, color);
}

bool frmBloodGas::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == cmbType) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) cmbType_KeyDown(kTypeDeleteKey, 0);
    }
    // The key press is not consumed here; the base class still gets it and decides whether it goes
    // on to the list.
    return LabEntryScreen::eventFilter(watched, event);
}

} // namespace tavrel

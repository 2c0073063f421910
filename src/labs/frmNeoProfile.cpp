/*
 * Builds the entry screen for a chemistry profile and adds the rules that tie a glucose value to
 * its measuring method; the rest of the entry cycle is left to LabEntryScreen, which is given the
 * traits below. The method travels between the current row, the list cmbType and the hidden
 * txtSaveType, which holds the row's method so that a dropped change can be undone. Leaving the
 * glucose input fills in a missing method, screenChecks refuses a value or method that stands
 * alone, and writeOwnColumns puts the choice into the row.
 */
#include "labs/frmNeoProfile.h"

#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "labs/FlowSheetCodeList.h"

#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

namespace tavrel {

namespace {

constexpr LabScreenTraits kNeoProfileTraits{
    "frmNeoProfile", "NeoProfile", "NeoProfile", "Neo Profile", "Neo Profile  -       -  LOGGED IN USERID: ",
    "Lab Text for NeoProfile ", "Neo Profile",
    /*onlyTransferredRows*/ true, /*hidesEntryFlow*/ false, /*clearsResultInputs*/ true,
    /*resetsDataCombos*/ false, /*closesFreelyDuringTransfer*/ false, "cmdCancel_Click",
    /*duplicateEndsTransfer*/ true};

const QString kGlucoseMethod = QStringLiteral("GlucoseMethod");
// The method a glucose value gets when none is chosen.
const QString kDefaultMethodCode = QStringLiteral("Acc");
constexpr int kMethodDeleteKey = 46;

} // namespace

// The inputs are created before the panel because the layout table copies their pointers; a box
// listed there before its creation would be placed as null.
frmNeoProfile::frmNeoProfile(QWidget* parent) : LabEntryScreen(kNeoProfileTraits, parent) {
    txtNa = addResultInput("txtNa", "Na", {3, 0});
    txtK = addResultInput("txtK", "K", {3, 1});
    txtCl = addResultInput("txtCl", "Cl", {3, 0});
    txtHC03 = addResultInput("txtHC03", "HCO3", {3, 1});
    txtCa = addResultInput("txtCa", "Ca", {3, 2});
    txtIonCa = addResultInput("txtIonCa", "IonizedCa", {3, 2});
    txtMg = addResultInput("txtMg", "Mg", {3, 1});
    txtGlucose = addResultInput("txtGlucose", "Glucose", {4, 0});
    cmbType = addResultCombo("cmbType", "InternalGlucoseMethodID");
    txtTriglyceride = addResultInput("txtTriglyceride", "Triglyceride", {4, 0});
    txtBUN = addResultInput("txtBUN", "Bun", {3, 1});
    txtCreatinine = addResultInput("txtCreatinine", "Creatinine", {4, 1});
    txtBloodTaken = addResultInput("txtBloodTaken", "BloodTaken", {3, 3});
    txtCReactiveProtein = addResultInput("txtCReactiveProtein", "CReactiveProtein", {3, 3});
    mValueControls = {txtBloodTaken, txtBUN,  txtCa, txtCl,  txtCreatinine,   txtGlucose,         txtHC03,
                      txtIonCa,      txtK,    txtMg, txtNa,  txtTriglyceride, txtCReactiveProtein};
    txtSaveType = createControl<QLineEdit>("txtSaveType");
    txtSaveType->setVisible(false);
    txtLabText->setFont(QFont(QStringLiteral("Courier New")));

    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    auto* title = new QLabel(QStringLiteral("Neo Profile"), panel);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    grid->addWidget(title, 0, 0, 1, 7, Qt::AlignHCenter);
    struct Place {
        const char* caption;
        DataTextBox* box;
    };
    // Each inner list is one caption-and-box column pair, filled downwards from row 1 under the
    // title. Blood Taken, fifth in the second list, lands in row 5 with its box in grid column 3,
    // so the "ml" label goes to row 5, column 4. Glucose has its box in row 1, column 5, and the
    // method list sits beside it in column 6. Moving a field means adjusting these fixed positions
    // too.
    const std::initializer_list<std::initializer_list<Place>> columns{
        {{"Na:", txtNa}, {"K:", txtK}, {"Cl:", txtCl}, {"HCO3:", txtHC03}},
        {{"Ca:", txtCa}, {"Ion Ca:", txtIonCa}, {"Mg:", txtMg}, {"C Reactive Protein:", txtCReactiveProtein},
         {"Blood Taken:", txtBloodTaken}},
        {{"Glucose:", txtGlucose}, {"Triglyceride:", txtTriglyceride}, {"BUN:", txtBUN},
         {"Creatinine:", txtCreatinine}},
    };
    int column = 0;
    for (const auto& fields : columns) {
        int row = 1;
        for (const Place& p : fields) {
            auto* caption = new QLabel(QString::fromLatin1(p.caption), panel);
            caption->setBuddy(p.box);
            grid->addWidget(caption, row, column, Qt::AlignRight);
            grid->addWidget(p.box, row, column + 1);
            ++row;
        }
        column += 2;
    }
    grid->addWidget(new QLabel(QStringLiteral("ml"), panel), 5, 4);
    grid->addWidget(cmbType, 1, 6);
    buildFrame(panel);
}

// Reads the row and not the list, so a choice not yet written to the row is not kept. Null becomes
// empty text; without a current row the earlier text stays.
void frmNeoProfile::Save_GlucoseMethod() {
    if (!hasCurrentRow()) return;
    txtSaveType->setText(NullToString(rs()["InternalGlucoseMethodID"].Value()).trimmed());
}

void frmNeoProfile::Restore_GlucoseMethod() {
    // The dropped change already left the stored row as it was; the list shows the kept method again.
    const QString kept = txtSaveType->text().trimmed();
    // The single blank set for a new entry trims to empty, so restoring there clears the
    // selection.
    cmbType->setBoundText(kept.isEmpty() ? QVariant() : QVariant(kept));
}

// The list is reloaded only when another row may have come up, and is filled before the row's
// method is selected in it. The kept copy is refreshed for every reason.
void frmNeoProfile::entryShown(Shown why) {
    if (why == Shown::Opened || why == Shown::Moved || why == Shown::Deleted) {
        if (hasCurrentRow()) {
            const QVariant shown = rs()["InternalGlucoseMethodID"].Value();
            LoadFlowSheetCodeList(cmbType, kGlucoseMethod, shown);
            cmbType->setBoundText(shown);
        }
    }
    Save_GlucoseMethod();
}

// Needs a current row, as AdmitID is written without a check. It is set here because
// saveWritesAdmitID returns false for this screen. Rounding keeps a fractional error from cutting
// the number: 1234.9999 gives 1235, not 1234.
void frmNeoProfile::newEntryStarted() {
    rs()["AdmitID"] = qint64(std::llround(gCurrentAdmitID));
    txtSaveType->setText(QStringLiteral(" "));
    LoadActiveFlowSheetCodeList(cmbType, kGlucoseMethod);
}

// Both the text and the bound value must be empty before the default is chosen, so an existing
// choice is not overwritten.
void frmNeoProfile::applyDefaultMethod() {
    const bool noMethod = cmbType->text().trimmed().isEmpty() && NullToString(cmbType->BoundText()).isEmpty();
    if (!txtGlucose->text().trimmed().isEmpty() && noMethod) ChooseFlowSheetCode(cmbType, kDefaultMethodCode);
}

void frmNeoProfile::txtGlucose_LostFocus() {
    applyDefaultMethod();
    Set_Range_Colors();
}

void frmNeoProfile::cmbType_KeyDown(int keyCode, int) {
    if (keyCode == kMethodDeleteKey) cmbType->setCurrentIndex(-1);
}

bool frmNeoProfile::screenChecks() {
    const bool glucose = !txtGlucose->text().trimmed().isEmpty();
    const bool method = !cmbType->text().trimmed().isEmpty();
    // Equal flags mean both filled or both blank, and both cases pass. A glucose of 95 without a
    // method is refused, as is a method without a value; spaces count as blank.
    if (glucose == method) return true;
    refuse(QStringLiteral("Both value and method for glucose must be entered."), nullptr);
    return false;
}

// Both columns come from the same selection and become Null together when nothing is chosen, so
// the id and the code cannot drift apart.
void frmNeoProfile::writeOwnColumns(Recordset& r) {
    const QString chosen = NullToString(cmbType->BoundText()).trimmed();
    r["InternalGlucoseMethodID"] = chosen.isEmpty() ? QVariant() : QVariant(chosen.toLongLong());
    r["GlucoseMethodID"] = chosen.isEmpty() ? QVariant() : ChosenFlowSheetCode(cmbType);
}

// Neither case consumes the event: the base class still receives it and decides the result. Qt's
// Delete key has a different number from the one cmbType_KeyDown compares with, hence the
// translation.
bool frmNeoProfile::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == txtGlucose) applyDefaultMethod();
    if (event->type() == QEvent::KeyPress && watched == cmbType) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) cmbType_KeyDown(kMethodDeleteKey, 0);
    }
    return LabEntryScreen::eventFilter(watched, event);
}

} // namespace tavrel

/*
 * Shows, edits and stores one liver panel entry of the current stay, together with the bilirubin
 * and neo profile rows standing at the same moment. The LFTs record set is the cursor the screen
 * moves on, and the two linked sets are reopened by moment as entries are shown. New and Edit
 * leave rows pending; the save buttons check for linked duplicates and then call Apply_Routine,
 * which validates, locks, audits and writes. The handlers learn the outcome from ValidationFailed
 * and ExitScreen. While gLabTransferActive is set, linked rows are not written, no transaction is
 * begun here, and refusals go to the interface error globals.
 */
#include "labs/frmLFT.h"
#include "data/TypedNumbers.h"

#include "core/Globals.h"
#include "core/BoxesAsRead.h"
#include "core/modAuditRoutines.h"
#include "core/modDataCombos.h"
#include "core/modErrorHandling.h"
#include "core/modValueRanges.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "interfaces/LabTransferHistory.h"
#include "core/MomentTyping.h"
#include "labs/DataMomentBox.h"
#include "labs/LabEntryScreen.h"
#include "labs/LabPatientMoments.h"
#include "labs/LabScreenParts.h"
#include "platform/UiSeam.h"
#include "shell/modCallForms.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace tavrel {

namespace lft {
namespace {

const QString kForm = QStringLiteral("frmLFT");
const QString kErrorTitle = QStringLiteral("Error Message");
// These three names do double duty: they fetch the command and record set from DE1, and they are
// put into the SQL text as table names.
const QString kLFTs = QStringLiteral("LFTs");
const QString kBili = QStringLiteral("Bili");
const QString kNeoProfile = QStringLiteral("NeoProfile");
const QString kChangesNotMade = QStringLiteral("Your changes were not made.");
const QString kSomeoneElseChanged =
    QStringLiteral("Someone else has made changes to the same information; requiring your changes to be cancelled.");
const QString kExitToSeeCurrent = QStringLiteral(
    "When you press OK you will exit from the screen.  Come back to this screen to see the most current information.");
const QString kConflictOnCancel = QStringLiteral(
    "Someone else has made changes to the information that you are viewing.   When you press OK you will exit from "
    "the screen.  Come back to this screen to see the most current information.");
const QString kDuplicateOnStore = QStringLiteral("The date/time you entered is a duplicate of an existing record.");
constexpr long kNoCurrentRow = 3021;

// A stored number as the box shows it: to its decimals, or whole where it has more.
QString shownNumber(const QVariant& value, int decimals) { return ShownToPlaces(value.toDouble(), decimals); }

// A stored 0 is not blank, because its text is "0"; null and the empty string are.
bool blank(const QVariant& v) { return v.isNull() || v.toString().isEmpty(); }

// A time of day held as a time or as a moment on 1899-12-30.
QTime timeOfDay(const QVariant& value) {
    // A row with a date but no time still gets a moment this way, at midnight.
    if (value.isNull()) return QTime(0, 0);
    if (value.typeId() == QMetaType::QTime) return value.toTime();
    return value.toDateTime().time();
}

// The value a box writes: the stored value while the box still shows it, else the typed number.
QVariant boxValue(const DataTextBox* box, const QVariant& stored) {
    // An untouched box hands back the stored value itself instead of a number parsed from its
    // text, so saving an entry cannot alter a value nobody typed in.
    if (!BoxTyped(box)) return stored;
    const QString text = box->text();
    // An emptied box gives a null, which clears the column; it does not become 0.
    if (text.trimmed().isEmpty()) return {};
    const std::optional<double> value = ParseLabNumber(text);
    // Validate_Data has already refused such text with the focus set to its box. Thrown from here,
    // the error ends in the catch of Apply_Routine, which rolls the save back.
    if (!value) throw RuntimeError(err::TypeMismatch, NotANumberMessage(text));
    return *value;
}

} // namespace
} // namespace lft


// Controls come first, because the layout and the click handlers below take their pointers; the
// event filter comes last, because it has to find all of them.
frmLFT::frmLFT(QWidget* parent) : Screen(parent) {
    setObjectName(lft::kForm);
    setWindowTitle(QStringLiteral("Liver Function Tests"));
    Image1 = createControl<QLabel>("Image1");

    // The names passed to bind are used later: Set_Range_Colors looks up the value range by the
    // box's DataMember and DataField. No record set is given, so Populate_Fields and Apply_Routine
    // carry the values between box and row themselves.
    auto numeric = [this](const char* name, const char* table, const char* column, ResultDigits digits) {
        auto* box = createControl<DataTextBox>(name);
        box->bind(nullptr, QString::fromLatin1(table), QString::fromLatin1(column));
        SetResultDigits(box, digits);
        box->setAlignment(Qt::AlignRight);
        // Locking, unlocking, clearing and number validation walk this list. A numeric box made
        // without this helper would be left out of all four.
        mNumericBoxes.push_back(box);
        return box;
    };
    auto comments = [this](const char* name, const char* table) {
        auto* box = createControl<DataTextBox>(name);
        box->bind(nullptr, QString::fromLatin1(table), QStringLiteral("LabText"));
        box->setFont(QFont(QStringLiteral("Courier New"), 10));
        return box;
    };
    // Tab order as the screen is worked: bilirubin, liver function, calcium, blood taken.
    txtTotalBili = numeric("txtTotalBili", "Bili", "Total", {3, 1});
    txtDirectBili = numeric("txtDirectBili", "Bili", "Direct", {3, 1});
    txtBiliLabText = comments("txtBiliLabText", "Bili");
    txtAlbumin = numeric("txtAlbumin", "LFTs", "Albumin", {3, 1});
    txtAlkPhos = numeric("txtAlkPhos", "LFTs", "AlkPhos", {4, 0});
    txtPhosphorus = numeric("txtPhosphorus", "LFTs", "Phosphorus", {3, 1});
    txtAST = numeric("txtAST", "LFTs", "AST", {5, 0});
    // Despite its name this box holds ALT: it is bound to that column and captioned "ALT:".
    // Alkaline phosphatase is in txtAlkPhos.
    txtALP = numeric("txtALP", "LFTs", "ALT", {5, 0});
    txtTP = numeric("txtTP", "LFTs", "TP", {3, 1});
    txtLabText = comments("txtLabText", "LFTs");
    txtCalcium = numeric("txtCalcium", "NeoProfile", "Ca", {3, 1});
    txtNeoLabText = comments("txtNeoLabText", "NeoProfile");
    txtBloodTaken = numeric("txtBloodTaken", "LFTs", "BloodTaken", {3, 3});
    // Of the numeric boxes this one alone is tied to the LFTs record set. showBoundFields fills it
    // and SaveBoundValues writes it, while the others go through Populate_Fields and
    // Apply_Routine.
    txtBloodTaken->setDataSource(&rsLFTs());

    dtDate = new DataMomentBox(DataMomentBox::Date, this);
    dtDate->setObjectName(QStringLiteral("dtDate"));
    dtDate->bind(&rsLFTs(), lft::kLFTs, QStringLiteral("DataDate"));
    dtTime = new DataMomentBox(DataMomentBox::Time, this);
    dtTime->setObjectName(QStringLiteral("dtTime"));
    dtTime->bind(&rsLFTs(), lft::kLFTs, QStringLiteral("DataTime"));
    txtHL7SessionNum = createControl<DataTextBox>("txtHL7SessionNum");
    txtHL7SessionNum->bind(&rsLFTs(), lft::kLFTs, QStringLiteral("HL7SessionNum"));
    // Hidden, yet in use: a change of its text decides whether the transfer history button can be
    // seen, and cmdLabText_Click passes its text on as the session number.
    txtHL7SessionNum->setVisible(false);
    txtPrevSpecIDs = createControl<DataTextBox>("txtPrevSpecIDs");
    txtPrevSpecIDs->bind(&rsLFTs(), lft::kLFTs, QStringLiteral("PrevSpecIDs"));
    txtPrevSpecIDs->setVisible(false);
    lblUpdatedBy = createControl<QLabel>("lblUpdatedBy");
    lblUpdatedOn = createControl<QLabel>("lblUpdatedOn");
    for (QLabel* l : {lblUpdatedBy, lblUpdatedOn}) l->setStyleSheet(QStringLiteral("color: #0000FF"));
    lblEntryExpected = createControl<QLabel>("lblEntryExpected", QStringLiteral("ENTRY EXPECTED"));
    lblEntryExpected->setStyleSheet(QStringLiteral("color: #C00000"));

    cmdAdd = MakeLabButton(this, "cmdAdd", QStringLiteral("New"));
    cmdEdit = MakeLabButton(this, "cmdEdit", QStringLiteral("Edit"));
    cmdDelete = MakeLabButton(this, "cmdDelete", QStringLiteral("Delete"));
    cmdOK = MakeLabButton(this, "cmdOK", QStringLiteral("Save and Close"));
    cmdApply = MakeLabButton(this, "cmdApply", QStringLiteral("Save"));
    cmdCancelAndStay = MakeLabButton(this, "cmdCancelAndStay", QStringLiteral("Cancel"));
    cmdCancel = MakeLabButton(this, "cmdCancel", QStringLiteral("Cancel and Close"));
    createHelpButton();
    // Stays invisible until an entry with a session number is shown, see txtHL7SessionNum_Change.
    cmdLabText = MakeLabButton(this, "cmdLabText", QStringLiteral("View Transfer History"));
    cmdLabText->setVisible(false);
    cmdDiagnoses = MakeLabButton(this, "cmdDiagnoses", QStringLiteral("Diagnoses"));
    cmdPrevious = MakeLabButton(this, "cmdPrevious", QStringLiteral("<< Previous"));
    cmdNext = MakeLabButton(this, "cmdNext", QStringLiteral("Next >>"));

    // Layout, top to bottom.
    auto* page = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Liver Function Test"), this);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(13.5);
    title->setFont(big);
    page->addWidget(title, 0, Qt::AlignHCenter);

    auto caption = [this](const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    auto* moment = new QHBoxLayout;
    moment->addWidget(cmdDiagnoses);
    moment->addWidget(cmdLabText);
    moment->addStretch();
    moment->addWidget(caption("Date:"));
    moment->addWidget(dtDate);
    moment->addWidget(caption("Time:"));
    moment->addWidget(dtTime);
    moment->addWidget(cmdPrevious);
    moment->addWidget(cmdNext);
    page->addLayout(moment);

    auto line = [this] {
        auto* l = new QFrame(this);
        l->setFrameShape(QFrame::HLine);
        l->setStyleSheet(QStringLiteral("color: #C0C0C0"));
        return l;
    };
    struct Place {
        const char* caption;
        DataTextBox* box;
    };
    // A block: values in columns to the left, the comments with their caption to the right.
    auto block = [&](std::initializer_list<std::initializer_list<Place>> columns, const char* commentCaption,
                     DataTextBox* commentBox) {
        auto* row = new QHBoxLayout;
        for (const auto& column : columns) {
            auto* grid = new QGridLayout;
            int r = 0;
            for (const Place& p : column) {
                QLabel* c = caption(p.caption);
                c->setBuddy(p.box);
                grid->addWidget(c, r, 0, Qt::AlignRight);
                grid->addWidget(p.box, r, 1);
                ++r;
            }
            // After the loop r is the row below the last box. Giving it the spare height keeps the
            // values at the top when the comment box beside them is taller.
            grid->setRowStretch(r, 1);
            row->addLayout(grid);
        }
        auto* notes = new QVBoxLayout;
        notes->addWidget(caption(commentCaption));
        notes->addWidget(commentBox);
        notes->addStretch(1);
        row->addLayout(notes, 1);
        page->addLayout(row);
    };
    block({{{"Total Bili:", txtTotalBili}, {"Direct Bili:", txtDirectBili}}}, "Bilirubin Comments:", txtBiliLabText);
    page->addWidget(line());
    block({{{"Albumin", txtAlbumin}, {"AlkPhos:", txtAlkPhos}, {"Phosphorus:", txtPhosphorus}},
           {{"AST:", txtAST}, {"ALT:", txtALP}, {"TP:", txtTP}}},
          "LFT Comments:", txtLabText);
    page->addWidget(line());
    block({{{"Calcium:", txtCalcium}}}, "Neo Profile Comments:", txtNeoLabText);

    auto* sample = new QHBoxLayout;
    sample->addWidget(caption("Blood Taken:"));
    sample->addWidget(txtBloodTaken);
    sample->addWidget(new QLabel(QStringLiteral("ml"), this));
    sample->addSpacing(24);
    sample->addWidget(caption("Last Updated By:"));
    sample->addWidget(lblUpdatedBy);
    sample->addWidget(caption("on:"));
    sample->addWidget(lblUpdatedOn);
    sample->addStretch();
    sample->addWidget(lblEntryExpected);
    page->addLayout(sample);

    auto* commands = new QHBoxLayout;
    for (QWidget* b : std::initializer_list<QWidget*>{cmdAdd, cmdEdit, cmdDelete, cmdApply, cmdOK, cmdCancelAndStay,
                                                      cmdCancel, cmdHelp})
        commands->addWidget(b);
    page->addLayout(commands);

    // The entry-flow row: no entry flow runs, so it is cut off at opening.
    auto* flowRow = new QWidget(this);
    // Form_Load finds the row by this name in order to hide it, so the two strings have to stay
    // alike.
    flowRow->setObjectName(QStringLiteral("entryFlowRow"));
    auto* flow = new QHBoxLayout(flowRow);
    cmdPreviousEntry = MakeLabButton(flowRow, "cmdPreviousEntry", QStringLiteral("<< Previous Entry Flow Screen"));
    cmdCancelEntryFlow = MakeLabButton(flowRow, "cmdCancelEntryFlow", QStringLiteral("Cancel Entry Flow"));
    cmdNextEntry = MakeLabButton(flowRow, "cmdNextEntry", QStringLiteral("Next Entry Flow Screen >>"));
    for (QWidget* b : {cmdPreviousEntry, cmdCancelEntryFlow, cmdNextEntry}) flow->addWidget(b);
    page->addWidget(flowRow);
    page->addWidget(txtHL7SessionNum);
    page->addWidget(txtPrevSpecIDs);
    // Keeps the background label beneath its siblings, so that it neither covers them nor takes
    // their clicks.
    Image1->lower();

    // Each click runs its handler inside RunGuarded under the form and procedure name. Handlers
    // such as cmdEdit_Click and cmdNext_Click have no catch of their own, so an error in them goes
    // straight there.
    auto guardedClick = [this](QPushButton* b, const char* procedure, void (frmLFT::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, procedure, handler] { RunGuarded(lft::kForm, QString::fromLatin1(procedure), [&] { (this->*handler)(); }); });
    };
    guardedClick(cmdAdd, "cmdAdd_Click", &frmLFT::cmdAdd_Click);
    guardedClick(cmdEdit, "cmdEdit_Click", &frmLFT::cmdEdit_Click);
    guardedClick(cmdDelete, "cmdDelete_Click", &frmLFT::cmdDelete_Click);
    guardedClick(cmdApply, "cmdApply_Click", &frmLFT::cmdApply_Click);
    guardedClick(cmdOK, "cmdOK_Click", &frmLFT::cmdOK_Click);
    guardedClick(cmdCancelAndStay, "cmdCancelAndStay_Click", &frmLFT::cmdCancelAndStay_Click);
    guardedClick(cmdCancel, "cmdCancel_Click", &frmLFT::cmdCancel_Click);
    guardedClick(cmdPrevious, "cmdPrevious_Click", &frmLFT::cmdPrevious_Click);
    guardedClick(cmdNext, "cmdNext_Click", &frmLFT::cmdNext_Click);
    guardedClick(cmdDiagnoses, "cmdDiagnoses_Click", &frmLFT::cmdDiagnoses_Click);
    guardedClick(cmdLabText, "cmdLabText_Click", &frmLFT::cmdLabText_Click);
    // textChanged also fires when code sets the text, which is how this hidden box gets its value;
    // textEdited would stay silent.
    connect(txtHL7SessionNum, &QLineEdit::textChanged, this, [this] { txtHL7SessionNum_Change(); });

    // The filter goes on the screen and on each control that exists by now. A control created
    // after this loop would have neither its keys nor its loss of focus noticed in eventFilter.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

frmLFT::~frmLFT() = default;

// The three record sets belong to DE1, not to the screen. They outlive it, and a pending edit left
// in them would still be there after closing.
Recordset& frmLFT::rsLFTs() const { return DE1().rs(lft::kLFTs); }
Recordset& frmLFT::rsBili() const { return DE1().rs(lft::kBili); }
Recordset& frmLFT::rsNeoProfile() const { return DE1().rs(lft::kNeoProfile); }

// The test made before reading columns, EditMode or CancelUpdate. isOpen comes first so that a
// closed set is not asked for its position; an empty set, or one past either end, counts as having
// no row.
bool frmLFT::onRow(const Recordset& rs) const { return rs.isOpen() && !rs.bof() && !rs.eof(); }

// Both levels must be above 1, because the lower one decides: 3 and 1 give 1, which does not allow
// New, Edit or Delete.
bool frmLFT::maintenance() const { return std::min(gSecurityLevel, gSecurityLevel2) > 1; }

// ---------------------------------------------------------------- opening and closing

void frmLFT::Form_Load() {
    // Form_Unload empties this list again, so a box losing focus after the screen has closed
    // colours nothing.
    RangeControls = {txtAlbumin, txtTotalBili, txtDirectBili, txtAlkPhos, txtAST,
                     txtALP,     txtBloodTaken, txtTP,        txtPhosphorus, txtCalcium};
    ExitScreen = false;
    mUnloaded = false;
    setWindowTitle(LabCaptionWithPatient(QStringLiteral("Liver Function Tests") + QStringLiteral("  -  ") +
                                         QStringLiteral("   ") + QStringLiteral("  -  LOGGED IN USERID: ") + gUserID));
    // Existence checks get a record set of their own. Running them on the LFTs, Bili or NeoProfile
    // sets would close the rows being edited there.
    DuplicateCheckRecordset = std::make_unique<Recordset>();
    DuplicateCheckRecordset->setActiveConnection(&DE1().CNN1);
    DuplicateCheckRecordset->setCursorType(adOpenStatic);
    DuplicateCheckRecordset->setLockType(adLockReadOnly);
    for (QPushButton* b : {cmdCancelEntryFlow, cmdNextEntry, cmdPreviousEntry}) b->setEnabled(false);
    findChild<QWidget*>(QStringLiteral("entryFlowRow"))->setVisible(false);
    // The screen opens locked; New or Edit unlocks it.
    Disable_Input();
    lblEntryExpected->setVisible(IsEntryExpected(lft::kForm));
    // This has to come before the test for a row: with no entry, the next branch switches Delete
    // and Edit off again and leaves New as the way in for a user with the rights.
    showEntryButtons(maintenance());
    if (!onRow(rsLFTs())) {
        for (QPushButton* b : {cmdNext, cmdPrevious, cmdDelete, cmdEdit, cmdLabText, cmdApply}) b->setEnabled(false);
        showBoundFields();
    } else {
        Populate_Fields();
        rsLFTs().MoveLast();
        Set_Range_Colors();
    }
    SetLabUnitToolTips(this, lft::kForm);
}

void frmLFT::Form_Activate() {
    LoadBackgroundPicture(this, Image1, 0, 0, std::int16_t(height()), std::int16_t(width()));
}

void frmLFT::changeEvent(QEvent* event) {
    Screen::changeEvent(event);
    // Qt sends this event on losing activation as well as on gaining it, hence isActiveWindow. An
    // unloaded screen does not load its picture again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !mUnloaded) Form_Activate();
}

void frmLFT::Form_Unload() {
    // With ExitScreen set the cancelling is skipped; the conflict handlers call
    // Cancel_Pending_Updates themselves before the screen is unloaded.
    if (!ExitScreen) {
        // The record sets stay open; the dispatcher closes them the next time.
        if (onRow(rsLFTs()) && rsLFTs().EditMode() != adEditNone) rsLFTs().CancelUpdate();
        // During a transfer this screen opens and writes no linked rows, so closing it leaves
        // their pending state alone.
        if (!gLabTransferActive) {
            for (Recordset* rs : {&rsBili(), &rsNeoProfile()})
                if (onRow(*rs) && rs->EditMode() != adEditNone) rs->CancelUpdate();
        }
    }
    RangeControls.clear();
}

void frmLFT::unloadScreen() {
    Form_Unload();
    // Set before Unload, so that clicks on the entry and navigation buttons, keys and activation
    // events arriving from here on return at once.
    mUnloaded = true;
    Unload();
}

void frmLFT::cmdDiagnoses_Click() { Call_Form(QStringLiteral("frmInfantProblems")); }

// ---------------------------------------------------------------- display and input state

void frmLFT::showBoundFields() {
    Recordset& r = rsLFTs();
    const bool row = onRow(r);
    // Without a current row each column reads as null, which empties the boxes instead of leaving
    // the previous entry's values in them.
    auto value = [&](const char* column) { return row ? r[column].Value() : QVariant(); };
    dtDate->setValue(value("DataDate"));
    dtTime->setValue(value("DataTime"));
    const QVariant blood = value("BloodTaken");
    // The stored number is passed along with its shown text, since the save has to tell a box left
    // alone from one typed in. A null shows as empty, not as 0.
    txtBloodTaken->showStored(blood, blood.isNull() ? QString() : lft::shownNumber(blood, 3));
    txtHL7SessionNum->setValue(value("HL7SessionNum"));
    txtPrevSpecIDs->setValue(value("PrevSpecIDs"));
    lblUpdatedBy->setText(NullToString(value("UpdatedBy")));
    const QVariant on = value("UpdatedOn");
    lblUpdatedOn->setText(on.isNull() ? QString() : on.toDateTime().toString(QStringLiteral("M/d/yy h:mm")));
}

void frmLFT::Populate_Fields() {
    try {
        showBoundFields();
        // fill leaves a box untouched when its column is null, and linked boxes are skipped when
        // there is no linked row. Without this clearing they would go on showing the entry viewed
        // before.
        for (DataTextBox* box : {txtAlbumin, txtTotalBili, txtDirectBili, txtAlkPhos, txtAST, txtALP, txtTP,
                                 txtPhosphorus, txtCalcium, txtNeoLabText, txtLabText, txtBiliLabText}) {
            box->setValue(QVariant());
        }
        auto fill = [](Recordset& rs, DataTextBox* box, const char* column) {
            const QVariant v = rs[column].Value();
            if (v.isNull()) return;
            // Boxes with a decimals property are formatted to that many places; the comment boxes
            // have none and show their text as stored.
            const QVariant decimals = box->property("decimals");
            box->showStored(v, decimals.isValid() ? lft::shownNumber(v, decimals.toInt()) : v.toString());
        };
        Recordset& lft = rsLFTs();
        if (!onRow(lft)) return;
        fill(lft, txtAlbumin, "Albumin");
        fill(lft, txtAlkPhos, "AlkPhos");
        fill(lft, txtAST, "AST");
        fill(lft, txtALP, "ALT");
        fill(lft, txtTP, "TP");
        fill(lft, txtPhosphorus, "Phosphorus");
        fill(lft, txtLabText, "LabText");
        if (gLabTransferActive) return;

        const QDateTime moment = storedMoment();
        // From here on the two linked sets match the entry shown. cmdEdit_Click relies on that: it
        // reopens a linked set only when it finds it closed.
        openLinked(lft::kBili, moment);
        if (onRow(rsBili())) {
            fill(rsBili(), txtTotalBili, "Total");
            fill(rsBili(), txtDirectBili, "Direct");
            fill(rsBili(), txtBiliLabText, "LabText");
        }
        openLinked(lft::kNeoProfile, moment);
        if (onRow(rsNeoProfile())) {
            fill(rsNeoProfile(), txtCalcium, "Ca");
            fill(rsNeoProfile(), txtNeoLabText, "LabText");
        }
    } catch (const RuntimeError&) {
        // A box that cannot be filled stays empty; the entry is still shown.
    }
}

void frmLFT::Enable_Input() {
    // Date and time are left out on purpose of the caller: cmdAdd_Click unlocks them for a new
    // entry, while an edited entry keeps the moment by which its linked rows are found.
    for (DataTextBox* box : mNumericBoxes) box->setReadOnly(false);
    for (DataTextBox* box : {txtNeoLabText, txtBiliLabText, txtLabText}) box->setReadOnly(false);
    cmdOK->setEnabled(true);
    cmdApply->setEnabled(true);
    cmdCancelAndStay->setEnabled(true);
    cmdCancel->setText(QStringLiteral("Cancel and Close"));
}

void frmLFT::Disable_Input() {
    // Date and time are locked here too, which undoes what cmdAdd_Click opened for a new entry.
    dtDate->setReadOnly(true);
    dtTime->setReadOnly(true);
    for (DataTextBox* box : mNumericBoxes) box->setReadOnly(true);
    for (DataTextBox* box : {txtNeoLabText, txtBiliLabText, txtLabText}) box->setReadOnly(true);
    cmdOK->setEnabled(false);
    cmdApply->setEnabled(false);
    cmdCancelAndStay->setEnabled(false);
    // With nothing left to cancel, the button says just "Close"; Enable_Input gives it back its
    // longer text.
    cmdCancel->setText(QStringLiteral("Close"));
}

void frmLFT::Clear_Lab_Text() {
    // Called when no entry is left to show, after a delete or after cancelling the first new entry
    // of a stay.
    for (DataTextBox* box : {txtLabText, txtNeoLabText, txtBiliLabText}) {
        box->clear();
        box->setReadOnly(true);
    }
}

void frmLFT::Set_Range_Colors() {
    if (RangeControls.empty() || !gRangeChecking) return;
    for (DataTextBox* box : RangeControls) {
        // Starting from white takes the old colour off a box whose value has been corrected or
        // whose text no longer reads as a number.
        QColor color = Qt::white;
        if (const std::optional<double> value = ParseLabNumber(box->text())) {
            const double found = GetValueRangeColor(box->DataMember(), box->DataField(), *value);
            // A result of -1 stands for no colour, and the box stays white.
            if (found != -1) color = VbColor(found);
        }
        SetInputBackColor(box, color);
    }
}

void frmLFT::Clear_Range_Colors() {
    for (DataTextBox* box : RangeControls) SetInputBackColor(box, Qt::white);
}

void frmLFT::Cancel_Pending_Updates() {
    // For the error paths. Unlike the cancel buttons it covers the linked sets during a transfer
    // too, and a set that is closed or on no row is passed over.
    for (Recordset* rs : {&rsLFTs(), &rsBili(), &rsNeoProfile()})
        if (onRow(*rs) && rs->EditMode() != adEditNone) rs->CancelUpdate();
}

void frmLFT::showEntryButtons(bool enabled) {
    cmdAdd->setEnabled(enabled);
    cmdEdit->setEnabled(enabled);
    cmdDelete->setEnabled(enabled);
}

// ---------------------------------------------------------------- moments and linked rows

QDateTime frmLFT::storedMoment() {
    // Takes the day from one column and the time of day from the other: 5 March, with 08:15 held
    // on 1899-12-30, gives 5 March 08:15. Without a date the result is invalid, and openLinked
    // then finds no rows.
    Recordset& r = rsLFTs();
    const QVariant date = r["DataDate"].Value();
    if (date.isNull()) return {};
    return makeDateTime(date.toDateTime().date(), lft::timeOfDay(r["DataTime"].Value()));
}

// This is the moment that is compared with admission and birth, checked for duplicates and
// written. The check against the future takes enteredToTheSecond instead.
QDateTime frmLFT::enteredMoment() const {
    // Stored times carry no seconds: the entry is the minute the user means.
    return ToTheMinute(enteredToTheSecond());
}

QDateTime frmLFT::enteredToTheSecond() const {
    const QVariant date = dtDate->Value();
    const QVariant time = dtTime->Value();
    // A missing time makes the moment invalid here, whereas storedMoment reads a null time as
    // midnight: what the user has not entered is not filled in.
    if (date.isNull() || time.isNull()) return {};
    return makeDateTime(date.toDateTime().date(), lft::timeOfDay(time));
}

void frmLFT::openLinked(const QString& command, const QDateTime& moment) {
    NamedCommand& cmd = DE1().Commands(command);
    Recordset& rs = cmd.recordset();
    if (rs.isOpen()) {
        // A pending edit belongs to the entry shown before and is dropped before its set is closed
        // and queried for another moment.
        if (!rs.eof() && !rs.bof() && rs.EditMode() != adEditNone) rs.CancelUpdate();
        rs.Close();
    }
    // The moment must match exactly, so callers pass the one read from the stored entry.
    // rowExistsAt is the looser test, by the minute.
    const QString sql = QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                       "and dbo.CombineDateTime(DataDate, DataTime) = $4")
                            .arg(command);
    cmd.CommandText = sql;
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(cmd.cursorType());
    rs.setLockType(cmd.lockType());
    // An invalid moment goes in as null. In SQL nothing equals null, so the set opens empty, which
    // still lets AddNew start a row on it.
    rs.Open(sql, {gOrgID, gCurrentPatientID, gCurrentAdmitID, moment.isValid() ? QVariant(moment) : QVariant()});
}

bool frmLFT::rowExistsAt(const QString& table, const QDateTime& moment) {
    Recordset& check = *DuplicateCheckRecordset;
    if (check.isOpen()) check.Close();
    // Compares by the minute: a row stored at 08:15:30 counts as existing for an entry at 08:15,
    // although the two moments differ.
    check.Open(QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                              "and date_trunc('minute', dbo.CombineDateTime(DataDate, DataTime)) = $4")
                   .arg(table),
               {gOrgID, gCurrentPatientID, gCurrentAdmitID, moment.isValid() ? QVariant(moment) : QVariant()});
    // Both ends at once means that the result is empty.
    return !(check.bof() && check.eof());
}

bool frmLFT::biliAlreadyThere() {
    // Meaningful just for a linked row being added; an existing row under edit would find itself.
    // True means that the user has been told and the caller must stop before saving.
    if (!rowExistsAt(lft::kBili, enteredMoment())) return false;
    MsgBox(QStringLiteral("Error: A bili record already exists for this date and time."), vbOKOnly, lft::kErrorTitle);
    dtTime->setFocus();
    return true;
}

bool frmLFT::neoProfileAlreadyThere() {
    if (!rowExistsAt(lft::kNeoProfile, enteredMoment())) return false;
    MsgBox(QStringLiteral("Error: A Neo Profile record already exists for this date and time."), vbOKOnly,
           lft::kErrorTitle);
    dtTime->setFocus();
    return true;
}

// ---------------------------------------------------------------- commands

void frmLFT::cmdAdd_Click() {
    if (mUnloaded || !maintenance()) return;
    Recordset& r = rsLFTs();
    // Kept for cmdCancelAndStay_Click, which returns to this entry if the new one is dropped. With
    // no entry on the screen it stays null, and there is nothing to return to.
    mBookmarkBeforeNew = onRow(r) ? r.Bookmark() : QVariant();
    if (onRow(r) && r.EditMode() != adEditNone) r.CancelUpdate();
    if (!gLabTransferActive) {
        for (Recordset* rs : {&rsBili(), &rsNeoProfile()})
            if (onRow(*rs) && rs->EditMode() != adEditNone) rs->CancelUpdate();
    }
    Enable_Input();
    Clear_Range_Colors();
    for (DataTextBox* box : {txtAlbumin, txtTotalBili, txtDirectBili, txtAlkPhos, txtAST, txtALP, txtTP,
                             txtPhosphorus, txtCalcium, txtNeoLabText, txtLabText, txtBiliLabText}) {
        box->setValue(QVariant());
    }
    // Pending edits were cancelled above, so the new row starts with no half-made change behind
    // it.
    r.AddNew();
    const QTime now = gCurrentTime.time();
    // A current date that the box cannot hold leaves the column null; Validate_Data then asks for
    // one.
    r["DataDate"] = WithinBoxRange(gCurrentDate.date()) ? QVariant(makeDateTime(gCurrentDate.date())) : QVariant();
    // Seconds are cut off, so 14:37:52 is offered as 14:37.
    r["DataTime"] = gCurrentTime.isValid() ? QVariant(timeOnZeroDate(QTime(now.hour(), now.minute()))) : QVariant();
    // Has to follow the two defaults, because it copies them from the new row into the date and
    // time boxes.
    showBoundFields();
    if (!gLabTransferActive) {
        const QDateTime moment = storedMoment();
        // The linked sets are opened first so that AddNew has an open set to work on. Whether
        // these new rows are ever stored is decided in saveLinked by what was typed.
        openLinked(lft::kBili, moment);
        rsBili().AddNew();
        openLinked(lft::kNeoProfile, moment);
        rsNeoProfile().AddNew();
    }
    dtDate->setReadOnly(false);
    dtTime->setReadOnly(false);
    // Moving to another entry cancels pending updates, so the ways to leave the new row are closed
    // until it is saved or cancelled.
    for (QPushButton* b : {cmdNext, cmdPrevious, cmdEdit, cmdLabText, cmdAdd, cmdDelete}) b->setEnabled(false);
    cmdApply->setEnabled(true);
    if (!gLabTransferActive) txtTotalBili->setFocus();
}

void frmLFT::cmdEdit_Click() {
    if (mUnloaded || !maintenance()) return;
    Recordset& r = rsLFTs();
    if (!onRow(r)) return;
    if (!gLabTransferActive) {
        const QDateTime moment = storedMoment();
        // Readies a linked set for typing and tells whether its row was there already. For an
        // entry without bilirubin it starts a new row and gives false, so a typed bilirubin is
        // inserted; for one with bilirubin it gives true, and saveLinked may later update or
        // delete that row.
        auto prepare = [&](Recordset& rs, const QString& command) {
            if (onRow(rs) && rs.EditMode() != adEditNone) rs.CancelUpdate();
            if (!rs.isOpen()) openLinked(command, moment);
            if (rs.eof()) {
                rs.AddNew();
                return false;
            }
            return true;
        };
        BiliRowExisted = prepare(rsBili(), lft::kBili);
        NeoProfileRowExisted = prepare(rsNeoProfile(), lft::kNeoProfile);
    }
    Enable_Input();
    cmdOK->setEnabled(true);
    cmdApply->setEnabled(true);
    // Previous and Next would cancel the edit, so they stay off until it is saved or cancelled.
    for (QPushButton* b : {cmdNext, cmdPrevious, cmdAdd, cmdEdit, cmdLabText, cmdDelete}) b->setEnabled(false);
}

void frmLFT::cmdApply_Click() {
    if (mUnloaded) return;
    // The three flags describe one save. Left over from an earlier attempt, they could hold back a
    // good entry or announce linked values that have since been cleared.
    ValidationFailed = false;
    BiliEntered = false;
    NeoProfileEntered = false;
    try {
        if (!gLabTransferActive) {
            BiliEntered = !txtDirectBili->text().isEmpty() || !txtTotalBili->text().isEmpty() ||
                          !txtBiliLabText->text().isEmpty();
            // Asked just for a linked row that would be inserted. An edit of an existing row would
            // find that very row and be refused.
            if (BiliEntered && rsBili().EditMode() == adEditAdd && biliAlreadyThere()) return;
            NeoProfileEntered = !txtNeoLabText->text().isEmpty() || !txtCalcium->text().isEmpty();
            if (NeoProfileEntered && rsNeoProfile().EditMode() == adEditAdd && neoProfileAlreadyThere()) return;
        }
        Apply_Routine();
        // Tested before ValidationFailed because both can be set: a passing database error after
        // the entry was written sets the two together, and then the screen has to close.
        if (ExitScreen) {
            unloadScreen();
            return;
        }
        if (ValidationFailed) return;
        Disable_Input();
        for (QPushButton* b : {cmdEdit, cmdLabText, cmdAdd, cmdDelete, cmdNext, cmdPrevious}) b->setEnabled(true);
        cmdApply->setEnabled(false);
        Recordset& r = rsLFTs();
        // Sorting puts a new entry into its place by date and time but can change the current row.
        // The bookmark taken beforehand brings the screen back to the entry just saved.
        gSavedBookmark = r.Bookmark();
        r.setSort(QStringLiteral("DataDate, DataTime"));
        r.setBookmark(gSavedBookmark);
        // Besides showing the values as stored, this reopens the linked sets at the saved moment,
        // which discards a linked new row that stayed unsaved because nothing was typed for it.
        Populate_Fields();
        Set_Range_Colors();
    } catch (const RuntimeError& e) {
        ExitScreen = true;
        reportCritical(e.number(), e.description(), QStringLiteral("cmdApply_Click"), QStringLiteral("cmdApply_Click"));
    }
}

void frmLFT::cmdOK_Click() {
    if (mUnloaded) return;
    ValidationFailed = false;
    BiliEntered = false;
    NeoProfileEntered = false;
    if (!gLabTransferActive) {
        // Covers just the duplicate checks, which query the database; Apply_Routine catches its
        // own runtime errors.
        try {
            if (rsBili().EditMode() == adEditAdd && (!txtDirectBili->text().isEmpty() ||
                                                     !txtTotalBili->text().isEmpty() ||
                                                     !txtBiliLabText->text().isEmpty())) {
                // Set here for a new row alone, while cmdApply_Click sets it for any typed
                // bilirubin. The result is the same, since saveLinked looks at it only for a row
                // being added.
                BiliEntered = true;
                if (biliAlreadyThere()) return;
            }
            if (rsNeoProfile().EditMode() == adEditAdd &&
                (!txtNeoLabText->text().isEmpty() || !txtCalcium->text().isEmpty())) {
                NeoProfileEntered = true;
                if (neoProfileAlreadyThere()) return;
            }
        } catch (const RuntimeError& e) {
            reportCritical(e.number(), e.description(), QStringLiteral("cmdOK_Click"), QStringLiteral("cmdOK_Click"));
            return;
        }
    }
    Apply_Routine();
    // A refused entry keeps the screen open with its typing. A failure that set ExitScreen closes
    // it even when ValidationFailed is set as well.
    if (ExitScreen || !ValidationFailed) unloadScreen();
}

void frmLFT::cmdCancelAndStay_Click() {
    if (mUnloaded) return;
    try {
        Recordset& r = rsLFTs();
        // Read before CancelUpdate, which ends the adding state that this has to remember.
        const bool wasAdding = onRow(r) && r.EditMode() == adEditAdd;
        if (onRow(r) && r.EditMode() != adEditNone) r.CancelUpdate();
        // A dropped new row gives the entry shown before New back.
        if (wasAdding && mBookmarkBeforeNew.isValid()) r.setBookmark(mBookmarkBeforeNew);
        if (!gLabTransferActive) {
            for (Recordset* rs : {&rsBili(), &rsNeoProfile()})
                if (onRow(*rs) && rs->EditMode() != adEditNone) rs->CancelUpdate();
        }
        Disable_Input();
        cmdAdd->setEnabled(true);
        if (onRow(r)) {
            for (QPushButton* b : {cmdEdit, cmdLabText, cmdDelete, cmdNext, cmdPrevious}) b->setEnabled(true);
            // From here the boxes are filled anew from the row, so whatever was typed before the
            // cancel disappears from them.
            r.Move(0);
            Populate_Fields();
            Set_Range_Colors();
        } else {
            for (DataTextBox* box : mNumericBoxes) box->clear();
            showBoundFields();
            Clear_Lab_Text();
        }
    } catch (const RuntimeError& e) {
        ExitScreen = true;
        // The row held here is no longer the one on the server. Its pending changes are dropped,
        // the user or the interface is told, and the screen closes so that the next opening reads
        // current data.
        if (e.number() == dberr::ConcurrencyConflict) {
            Cancel_Pending_Updates();
            if (gLabTransferActive) {
                gInterfaceErrorFlag = true;
                gInterfaceErrorText = lft::kConflictOnCancel;
            } else {
                MsgBox(lft::kConflictOnCancel, vbOKOnly, lft::kErrorTitle);
            }
            unloadScreen();
            return;
        }
        reportCritical(e.number(), e.description(), QStringLiteral("cmdCancelAndStay_Click"),
                       QStringLiteral(".cmdCancelAndStay_Click"));
    }
}

void frmLFT::cmdCancel_Click() {
    if (mUnloaded) return;
    try {
        Recordset& r = rsLFTs();
        if (onRow(r) && r.EditMode() != adEditNone) r.CancelUpdate();
        if (!gLabTransferActive) {
            for (Recordset* rs : {&rsBili(), &rsNeoProfile()})
                if (onRow(*rs) && rs->EditMode() != adEditNone) rs->CancelUpdate();
        }
    } catch (const RuntimeError& e) {
        // The user is leaving anyway, so a conflict is not announced here as
        // cmdCancelAndStay_Click does; the pending rows are dropped and the screen closes.
        if (e.number() != dberr::ConcurrencyConflict) return;
        ExitScreen = true;
        Cancel_Pending_Updates();
    }
    unloadScreen();
}

void frmLFT::cmdPrevious_Click() {
    Recordset& r = rsLFTs();
    if (mUnloaded || !onRow(r)) return;
    if (r.EditMode() != adEditNone) r.CancelUpdate();
    r.MovePrevious();
    // Stepping back from the first entry leaves the set before its first row, where nothing is
    // current. Going to the first again means the button simply stays on that entry.
    if (r.bof()) r.MoveFirst();
    Populate_Fields();
    Set_Range_Colors();
}

void frmLFT::cmdNext_Click() {
    Recordset& r = rsLFTs();
    if (mUnloaded || !onRow(r)) return;
    if (r.EditMode() != adEditNone) r.CancelUpdate();
    r.MoveNext();
    // The same at the other end: Next on the last entry remains on the last entry.
    if (r.eof()) r.MoveLast();
    Populate_Fields();
    Set_Range_Colors();
}

// ---------------------------------------------------------------- delete

void frmLFT::cmdDelete_Click() {
    if (mUnloaded || !maintenance()) return;
    Connection& cn = DE1().CNN1;
    // True just while a transaction begun here is still open, so that the error path does not roll
    // back one belonging to somebody else.
    bool ownTransaction = false;
    try {
        // A transfer deletes without asking. For a user the second button, No, is the default, so
        // pressing Enter by habit deletes nothing.
        const bool yes = gLabTransferActive ||
                         MsgBox(QStringLiteral("Are you sure you want to delete this entry?"), vbYesNo | vbQuestion | vbDefaultButton2,
                                QStringLiteral("Delete Confirmation")) == vbYes;
        Recordset& r = rsLFTs();
        if (yes && onRow(r)) {
            if (!gLabTransferActive) {
                cn.BeginTrans();
                ownTransaction = true;
            }
            // The rollback is handed over as a function so that it runs before the message box
            // appears, and no lock is held while the user reads.
            if (refusedAsGone([&] {
                    if (ownTransaction) cn.RollbackTrans();
                }))
                return;
            // The audit row is made while the record set still stands on the entry; after Delete
            // its values could no longer be read.
            Audit_Insert_Or_Delete(r, lft::kLFTs, gCurrentPatientID, QStringLiteral("del"), {});
            if (!gLabTransferActive) {
                // Read before the entry is deleted, since it comes from the entry's own columns
                // and is the key to the linked rows.
                const QDateTime moment = storedMoment();
                // The linked rows go only when they hold nothing but what this screen shows.
                auto deleteLinked = [&](const QString& command, const QString& keptBy) {
                    Recordset& rs = DE1().rs(command);
                    // The set may be open with the unrestricted query from showing the entry. It
                    // is closed and queried again with the extra conditions.
                    if (rs.isOpen()) {
                        if (onRow(rs) && rs.EditMode() != adEditNone) rs.CancelUpdate();
                        rs.Close();
                    }
                    NamedCommand& cmd = DE1().Commands(command);
                    const QString sql = QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 and "
                                                       "AdmitID = $3 and dbo.CombineDateTime(DataDate, DataTime) = $4")
                                            .arg(command) +
                                        keptBy;
                    // The extra conditions are part of the query itself: a bilirubin row that also
                    // has a TcValue does not come back from it, and so cannot be deleted below.
                    cmd.CommandText = sql;
                    rs.setActiveConnection(&cn);
                    rs.setCursorType(cmd.cursorType());
                    rs.setLockType(cmd.lockType());
                    rs.Open(sql, {gOrgID, gCurrentPatientID, gCurrentAdmitID, moment});
                    // No row means either that none stands at this moment or that it holds values
                    // this screen does not show. In both cases nothing is deleted or audited.
                    if (!onRow(rs)) return;
                    Audit_Insert_Or_Delete(rs, command, gCurrentPatientID, QStringLiteral("del"), {});
                    rs.Delete();
                };
                deleteLinked(lft::kNeoProfile, QStringLiteral(
                                              " and NA IS NULL and K IS NULL and Cl IS NULL and HCO3 IS NULL and Mg IS "
                                              "NULL and Glucose IS NULL and Triglyceride IS NULL and Bun IS NULL and "
                                              "Creatinine IS NULL and IonizedCA IS NULL and CReactiveProtein IS NULL "
                                              "and BloodTaken IS NULL"));
                deleteLinked(lft::kBili, QStringLiteral(" and LightLevel IS NULL and UnderPhotoTherapyNow = 0 and "
                                                   "PhotoTherapyAtAllToday = 0 and BloodTaken IS NULL and TcValue IS "
                                                   "NULL"));
            }
            r.Delete();
            // The entry that followed the deleted one, else the one before it.
            if (r.RecordCount() > 0) {
                // With entries 1, 2 and 3, deleting 2 steps back to 1 and on to 3. Deleting 3
                // steps to 2 and then past the end, so MoveLast returns to 2. Deleting 1 steps
                // before the start and on to 2.
                r.MovePrevious();
                r.MoveNext();
                if (r.eof()) r.MoveLast();
            }
            if (ownTransaction) {
                cn.CommitTrans();
                // From here a failure must not try to roll back, because the delete is already
                // permanent.
                ownTransaction = false;
            }
        }
        if (!onRow(r)) {
            for (QPushButton* b : {cmdDelete, cmdEdit, cmdLabText, cmdNext, cmdPrevious, cmdApply})
                b->setEnabled(false);
            Clear_Lab_Text();
            for (DataTextBox* box : mNumericBoxes) box->clear();
            showBoundFields();
        } else {
            Populate_Fields();
            Set_Range_Colors();
        }
    } catch (const RuntimeError& e) {
        if (e.number() == lft::kNoCurrentRow || e.number() == dberr::RowGone) return;
        Cancel_Pending_Updates();
        ExitScreen = true;
        // The connection is asked as well, because the failure may already have ended the
        // transaction.
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
        if (e.number() == dberr::ConcurrencyConflict) {
            if (gLabTransferActive) {
                gInterfaceErrorFlag = true;
                gInterfaceErrorText = lft::kChangesNotMade + lft::kSomeoneElseChanged;
            } else {
                MsgBox(lft::kChangesNotMade + QStringLiteral("\r\n\r\n") + lft::kSomeoneElseChanged + QStringLiteral("\r\n\r\n") +
                           lft::kExitToSeeCurrent,
                       vbOKOnly, lft::kErrorTitle);
            }
            unloadScreen();
            return;
        }
        if (gLabTransferActive) {
            reportCritical(e.number(), e.description(), QStringLiteral("cmdDelete_Click"), QStringLiteral("cmdDelete_Click"));
            unloadScreen();
            return;
        }
        reportCritical(e.number(), e.description(), QStringLiteral("cmdDelete_Click"), QStringLiteral("cmdDelete_Click"));
    }
}

// ---------------------------------------------------------------- validation and saving

bool frmLFT::refusedAsGone(const std::function<void()>& letGo) {
    // The entry is written under the chart's infant and admission: both held, or the typing stays and the user is told.
    try {
        // Outside a transfer the callers begin their transaction first, since row locks last no
        // longer than the transaction that took them.
        LockAdmissionRows(DE1().CNN1, gOrgID, gCurrentPatientID, std::int32_t(gCurrentAdmitID));
    } catch (const RuntimeError& e) {
        // Just this error becomes a refusal. Any other goes on to the caller's catch, which rolls
        // back and reports.
        if (e.number() != dberr::ChangedElsewhere) throw;
        // Told with nothing held: the user may take a while to read it.
        letGo();
        // refuse sets ValidationFailed, so after a save attempt the screen stays open with what
        // was typed.
        refuse(e.description(), nullptr);
        return true;
    }
    return false;
}

void frmLFT::refuse(const QString& message, QWidget* focus) {
    // The flag is set on both routes, because the save buttons read it whether or not a message
    // was shown. Returning void lets Validate_Data refuse and leave in one statement; focus may be
    // null when no box is to blame.
    ValidationFailed = true;
    if (gLabTransferActive) {
        gInterfaceErrorFlag = true;
        gInterfaceErrorText = message;
        return;
    }
    MsgBox(message, vbOKOnly, lft::kErrorTitle);
    if (focus) focus->setFocus();
}

void frmLFT::Validate_Data() {
    ValidationFailed = false;
    // The checks run from the boxes alone towards those needing database reads, and the first
    // refusal ends them. The moment has to be complete before it can be compared with anything.
    if (dtDate->Value().isNull()) return refuse(dtDate->Refusal(QStringLiteral("The exam date must be entered.")), dtDate);
    if (dtTime->Value().isNull()) return refuse(dtTime->Refusal(QStringLiteral("The exam time must be entered.")), dtTime);
    // Compared with the seconds kept; the checks below work with the moment brought to the minute.
    if (LaterThanNow(enteredToTheSecond(), GetServerDateTime()))
        return refuse(QStringLiteral("Date/Time cannot be in the future."), dtDate);
    const QDateTime entered = enteredMoment();

    // Outside a transfer the stay and the birth are read from their records.
    const CurrentStayMoments stay = LoadCurrentStayMoments();
    // An admission that is not known is not checked. One that is known can be overruled by the
    // user but not by a transfer, where nobody can answer: with admission at 08:30, an entry at
    // 08:15 asks the user and is refused from the interface.
    if (stay.admitted.isValid() && entered < stay.admitted) {
        const QString text = QStringLiteral("Date/Time of LFT is prior to the admit date/time, which is: ") +
                             stay.admitted.toString(QStringLiteral("MM/dd/yy HH:mm"));
        if (gLabTransferActive) return refuse(text + u'.', nullptr);
        if (MsgBox(text + QStringLiteral(".  Do you want to proceed anyway?"), vbYesNo, lft::kErrorTitle) != vbYes) {
            // Answering No counts as a refusal without a second message, and the entry stays open
            // for correction.
            ValidationFailed = true;
            return;
        }
    }
    // Unlike the admission check this one offers no choice: nothing can be entered from before
    // birth, even after a Yes to the question above.
    if (stay.born.isValid() && entered < stay.born) {
        const QString text = QStringLiteral("Date/Time cannot be prior to the birth date/time, which is: ") +
                             stay.born.toString(QStringLiteral("MM/dd/yy HH:mm")) + u'.';
        ValidationFailed = true;
        if (gLabTransferActive) {
            gInterfaceErrorFlag = true;
            gInterfaceErrorText = text;
            return;
        }
        MsgBox(text, vbOKOnly);
        dtDate->setFocus();
        return;
    }
    // Every key typed stays in the box: what is no number, or has more decimal
    // places than the box shows, is refused here.
    for (DataTextBox* box : mNumericBoxes) {
        const QString typed = box->text().trimmed();
        // A box left as shown holds its stored value, whatever digits its text carries.
        if (typed.isEmpty() || !BoxTyped(box)) continue;
        if (!ParseLabNumber(typed)) return refuse(NotANumberMessage(typed), box);
        // An empty text means no objection. With decimals at 1, 4.25 is refused while 4.2 passes.
        if (const QString refusal = PlacesRefusal(typed, box->property("decimals").toInt()); !refusal.isEmpty())
            return refuse(refusal, box);
    }
    // Asked for new entries alone, because a stored one would find itself; its date and time are
    // locked during an edit, so it cannot move onto another entry.
    if (rsLFTs().EditMode() == adEditAdd && rowExistsAt(lft::kLFTs, entered))
        return refuse(QStringLiteral("An LFT already exists for this date and time."), dtTime);
}

std::vector<BoundControl*> frmLFT::BoundValueControls() { return BoundControls(this); }


void frmLFT::SaveBoundValues() {
    // Copies the bound boxes into the row without storing it. Apply_Routine runs this first and
    // then sets date and time again from the moment brought to the minute.
    Recordset& r = rsLFTs();
    if (!onRow(r)) return;
    r["DataDate"] = dtDate->Value();
    r["DataTime"] = dtTime->Value();
    const QVariant blood = lft::boxValue(txtBloodTaken, r["BloodTaken"].Value());
    // Assigned just when different, so that a value left alone adds no change to the row.
    if (blood != r["BloodTaken"].Value()) r["BloodTaken"] = blood;
    for (DataTextBox* hidden : {txtHL7SessionNum, txtPrevSpecIDs}) {
        const QVariant value = hidden->Value();
        if (value != r[hidden->DataField()].Value()) r[hidden->DataField()] = value;
    }
}

void frmLFT::reportCritical(long number, const QString& description, const QString& procedure,
                            const QString& transferProcedure) {
    // An error that ReportPassingDbError takes on is finished with here and is not shown a second
    // time as critical.
    if (ReportPassingDbError(RuntimeError(number, description))) return;
    // In a transfer the text goes to the interface globals, with the form and procedure at its
    // end, and no window opens.
    if (gLabTransferActive) {
        gInterfaceErrorFlag = true;
        gInterfaceErrorText = QStringLiteral("CRITICAL ERROR - ") + QString::number(number) + QStringLiteral(" - ") +
                              description + u' ' + lft::kForm + transferProcedure;
        return;
    }
    ShowCriticalError(QString::number(number), description, lft::kForm, procedure);
}

void frmLFT::Apply_Routine() {
    Connection& cn = DE1().CNN1;
    bool ownTransaction = false;
    // Tells failures before the entry was written from those after it. After a rollback the record
    // set can still hold the row as stored though the server does not have it, and the screen must
    // then close rather than show it.
    bool entryStored = false;
    try {
        // Runs before BeginTrans because it may ask the user something, and no transaction should
        // wait for an answer.
        Validate_Data();
        if (ValidationFailed) return;
        if (!gLabTransferActive) {
            cn.BeginTrans();
            ownTransaction = true;
        }
        if (refusedAsGone([&] {
                if (ownTransaction) cn.RollbackTrans();
            }))
            return;
        const QDateTime entered = enteredMoment();
        // The moment is stored in two columns: 5 March 08:15 becomes the date 5 March and the time
        // 08:15 on the zero date. The linked rows get the same two values, which is how openLinked
        // finds them again.
        const QVariant dataDate = makeDateTime(entered.date());
        const QVariant dataTime = timeOnZeroDate(entered.time());
        // The admission number is held as a floating value. Rounding makes 41.9999 into 42, where
        // a plain conversion would cut it to 41.
        const QVariant admitID = qint64(std::llround(gCurrentAdmitID));

        Recordset& lft = rsLFTs();
        SaveBoundValues();
        lft["OrgID"] = gOrgID;
        lft["PatientID"] = gCurrentPatientID;
        struct Value {
            const char* column;
            DataTextBox* box;
        };
        for (const Value& v : {Value{"Albumin", txtAlbumin}, Value{"AlkPhos", txtAlkPhos}, Value{"AST", txtAST},
                               Value{"Alt", txtALP}, Value{"TP", txtTP}, Value{"Phosphorus", txtPhosphorus}})
            lft[v.column] = lft::boxValue(v.box, lft[v.column].Value());
        lft["DataDate"] = dataDate;
        lft["LabText"] = BlankKeepsNull(lft, QStringLiteral("LabText"), txtLabText->text());
        lft["DataTime"] = dataTime;
        lft["UpdatedBy"] = gUserID;
        lft["UpdatedOn"] = GetServerDateTime();
        lft["AdmitID"] = admitID;
        // The audit row comes before Update, while EditMode still tells a new entry from a changed
        // one; Update ends that state.
        if (lft.EditMode() != adEditAdd) Audit_Change(lft, lft::kLFTs, gCurrentPatientID, {}, {});
        else Audit_Insert_Or_Delete(lft, lft::kLFTs, gCurrentPatientID, {}, {});
        lft.Update();
        // From here on a failure leaves the record set ahead of the server, and the catch below
        // decides by this flag whether the screen may stay open.
        entryStored = true;
        // A transfer stores the entry alone. No transaction was begun here for it, so there is
        // none to commit.
        if (gLabTransferActive) return;

        // The linked rows stand at the entry's moment.
        auto writeCommon = [&](Recordset& rs) {
            rs["OrgID"] = gOrgID;
            rs["PatientID"] = gCurrentPatientID;
        };
        auto writeTail = [&](Recordset& rs) {
            rs["DataDate"] = dataDate;
            rs["DataTime"] = dataTime;
            rs["UpdatedBy"] = gUserID;
            rs["UpdatedOn"] = GetServerDateTime();
            rs["AdmitID"] = admitID;
        };
        Recordset& bili = rsBili();
        saveLinked(bili, lft::kBili, BiliEntered, BiliRowExisted,
                   !txtTotalBili->text().isEmpty() || !txtBiliLabText->text().isEmpty() ||
                       !txtDirectBili->text().isEmpty(),
                   [&] {
                       // True when the row holds something this screen does not show, such as a
                       // light level or phototherapy. It must then survive even if the user
                       // empties the three bilirubin boxes.
                       return !lft::blank(bili["LightLevel"].Value()) || !bili["TcValue"].isNull() ||
                              NullToBool(bili["UnderPhotoTherapyNow"].Value()) ||
                              NullToBool(bili["PhotoTherapyAtAllToday"].Value()) ||
                              !lft::blank(bili["bloodtaken"].Value());
                   },
                   [&] {
                       writeCommon(bili);
                       bili["total"] = lft::boxValue(txtTotalBili, bili["Total"].Value());
                       bili["Direct"] = lft::boxValue(txtDirectBili, bili["Direct"].Value());
                       bili["LabText"] = BlankKeepsNull(bili, QStringLiteral("LabText"), txtBiliLabText->text());
                       writeTail(bili);
                   });
        Recordset& neo = rsNeoProfile();
        saveLinked(neo, lft::kNeoProfile, NeoProfileEntered, NeoProfileRowExisted,
                   !txtNeoLabText->text().isEmpty() || !txtCalcium->text().isEmpty(),
                   [&] {
                       // Any one of the other chemistry values is enough to keep the row when
                       // calcium and its comment are emptied.
                       for (const char* column : {"NA", "k", "Cl", "HCO3", "mg", "Glucose", "Triglyceride", "Bun",
                                                  "Creatinine", "BloodTaken", "IonizedCA", "CReactiveProtein"})
                           if (!lft::blank(neo[column].Value())) return true;
                       return !NullToString(neo["GlucoseMethodID"].Value()).trimmed().isEmpty();
                   },
                   [&] {
                       writeCommon(neo);
                       neo["Ca"] = lft::boxValue(txtCalcium, neo["Ca"].Value());
                       neo["LabText"] = BlankKeepsNull(neo, QStringLiteral("LabText"), txtNeoLabText->text());
                       writeTail(neo);
                   });
        // The entry, its linked rows and their audit rows become visible together; up to this
        // point a failure takes back all of them.
        cn.CommitTrans();
        ownTransaction = false;
    } catch (const RuntimeError& e) {
        // Comes before any message box, so that no locks are held while the user reads.
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
        if (!gLabTransferActive && IsPassingDbError(e)) {
            ReportPassingDbError(e);
            // The typed entry stays pending to be saved again; rows the record
            // sets hold as stored but the server never committed are read anew.
            ValidationFailed = true;
            if (entryStored) ExitScreen = true;
            return;
        }
        // Validate_Data looked for a duplicate earlier, but another workstation can store the same
        // moment between that look and this insert. The database's unique key has the last word.
        const bool duplicate = e.isUniqueViolation();
        // A new entry refused before anything was stored stays pending for correction.
        if (!(duplicate && !entryStored)) Cancel_Pending_Updates();
        if (e.number() == dberr::ConcurrencyConflict) {
            // The button handlers see this and close the screen, so the outdated row cannot be
            // saved again.
            ExitScreen = true;
            if (gLabTransferActive) {
                gInterfaceErrorFlag = true;
                gInterfaceErrorText = lft::kChangesNotMade + lft::kSomeoneElseChanged;
                return;
            }
            MsgBox(lft::kChangesNotMade + QStringLiteral("\r\n\r\n") + lft::kSomeoneElseChanged + QStringLiteral("\r\n\r\n") +
                       lft::kExitToSeeCurrent,
                   vbOKOnly, lft::kErrorTitle);
            return;
        }
        if (duplicate) {
            // If the entry itself was refused, the screen stays open and the user can choose
            // another time. If a linked row was refused after the entry went in, the screen closes
            // instead.
            ValidationFailed = true;
            // Rows already written were rolled back under the screen: it closes rather than show them.
            if (entryStored && !gLabTransferActive) ExitScreen = true;
            if (gLabTransferActive) {
                gInterfaceErrorFlag = true;
                gInterfaceErrorText = lft::kDuplicateOnStore;
                return;
            }
            MsgBox(lft::kDuplicateOnStore, vbOKOnly, lft::kErrorTitle);
            return;
        }
        ExitScreen = true;
        reportCritical(e.number(), e.description(), QStringLiteral("Apply_Routine"), QStringLiteral("Apply_Routine"));
    }
}

void frmLFT::saveLinked(Recordset& rs, const QString& table, bool entered, bool rowExisted, bool hasScreenData,
                        const std::function<bool()>& keepsOwnData, const std::function<void()>& write) {
    // Decides the fate of one linked row. A new row is inserted if something was entered and
    // otherwise left pending. An existing row is updated while its boxes hold anything; once they
    // are empty it is updated if other columns are in use, and deleted if not.
    if (!rs.isOpen()) return;
    if (entered && rs.EditMode() == adEditAdd) {
        write();
        Audit_Insert_Or_Delete(rs, table, gCurrentPatientID, {}, {});
        rs.Update();
        return;
    }
    if (rs.EditMode() == adEditAdd) return;   // nothing entered: the new row stays unsaved
    if (hasScreenData) {
        write();
        Audit_Change(rs, table, gCurrentPatientID, {}, {});
        rs.Update();
    } else if (rowExisted && onRow(rs)) {
        if (keepsOwnData()) {
            // Stores the emptied boxes as well: a bilirubin row with a TcValue keeps that value
            // and loses its Total. Without any such value the row would go to the delete below.
            write();
            Audit_Change(rs, table, gCurrentPatientID, {}, {});
            rs.Update();
        } else {
            // Unsaved changes are dropped first, so that the audit row records the values as
            // stored and not half-edited ones.
            if (rs.EditMode() != adEditNone) rs.CancelUpdate();
            Audit_Insert_Or_Delete(rs, table, gCurrentPatientID, QStringLiteral("del"), {});
            rs.Delete();
        }
    }
}

// ---------------------------------------------------------------- transfer history, keys

void frmLFT::txtHL7SessionNum_Change() {
    // Blanks alone count as no session. The other handlers switch the button on and off without
    // touching its visibility, so for an entry that did not come with a session number it stays
    // out of sight.
    const bool shown = !txtHL7SessionNum->text().trimmed().isEmpty();
    cmdLabText->setEnabled(shown);
    cmdLabText->setVisible(shown);
}

void frmLFT::cmdLabText_Click() {
    // Built from what the boxes show, so the history opened belongs to the entry on the screen.
    LabTransferHistoryRequest request;
    const QString prior = txtPrevSpecIDs->text();
    // Without earlier IDs no note is shown, and the request goes out with that field as it was
    // created.
    if (!prior.isEmpty()) request.priorSpecimenNote = ShowPriorSpecimenNote(prior);
    request.labMomentText = dtDate->text() + u' ' + dtTime->text();
    request.viewerCaption = QStringLiteral("Lab Text for LFT ") + request.labMomentText;
    request.sessionNumber = txtHL7SessionNum->text();
    request.labKind = QStringLiteral("Liver Function Test");
    request.labDate = dtDate->Value().toDateTime();
    request.labTime = dtTime->Value().toDateTime();
    request.patientID = gCurrentPatientID;
    request.onlyTransferredRows = true;
    ShowLabTransferHistory(request);
}

void frmLFT::beep() {
    ++mBeeps;
    QApplication::beep();
}

void frmLFT::Form_KeyDown(int keyCode, int shift) {
    if (mUnloaded) return;
    constexpr int kCtrl = 2;
    // Ctrl+N acts as the New button and follows its state, so it does nothing while an entry is
    // being edited or the user lacks the rights.
    if (keyCode == 78 && shift == kCtrl && cmdAdd->isEnabled()) cmdAdd_Click();
    const bool saveAndClose = keyCode == 83 && shift == kCtrl;
    if (saveAndClose && cmdOK->isEnabled()) {
        cmdOK_Click();
        return;   // the screen may be gone
    }
    // Letters and digits, the keys by which someone would try to fill in a value.
    const bool typed = (keyCode >= 65 && keyCode <= 90) || (keyCode >= 48 && keyCode <= 57);
    // Warns that the screen is locked, as the Save button is off outside New and Edit. A Ctrl+N
    // that has just opened a new entry has switched Save on by now and stays silent.
    if (typed && !saveAndClose && !cmdApply->isEnabled()) beep();
    if (keyCode == 112) cmdHelp_Click();
}

bool frmLFT::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        QWidget* target = QApplication::focusWidget();
        // A key that a control does not accept is passed by Qt to its parent, where this filter
        // sees it again. Answering just for the focused widget, or for the screen when nothing has
        // focus, handles each key press once.
        if (watched == target || (!target && watched == this)) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Keys without a code, given as 0, are left alone. The event is not consumed, so the
            // box still receives the character.
            if (const int code = VbKeyCode(key))
                RunGuarded(lft::kForm, QStringLiteral("Form_KeyDown"), [&] { Form_KeyDown(code, VbShift(key->modifiers())); });
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Colours follow the typing when a box is left, not with every key. One box losing focus
        // recolours all of them.
        for (DataTextBox* box : RangeControls)
            if (watched == box) Set_Range_Colors();
    }
    return Screen::eventFilter(watched, event);
}

void frmLFT::keyPressEvent(QKeyEvent* event) {
    // The event filter has already opened the help for F1; passing the key on could have it
    // answered a second time.
    if (event->key() == Qt::Key_F1) return;
    Screen::keyPressEvent(event);
}

} // namespace tavrel

/*
 * Drives a lab result screen over one record set shared through DE1: it shows a row at a time and
 * lets the user add, edit, delete and browse. The traits supply table, columns and captions.
 * Set-up runs from the constructor through the result inputs to buildFrame and then Form_Load. A
 * save goes from Apply_Routine through Validate_Data and SaveBoundValues to storeEntry, which
 * writes the audit row first. mSaveRefused keeps the screen open for correction, while
 * mErrorOccurred makes the save commands close it. During a lab transfer, messages go to global
 * variables instead of message boxes.
 */
#include "labs/LabEntryScreen.h"

#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/TypedNumbers.h"
#include "core/BoxesAsRead.h"
#include "core/modAuditRoutines.h"
#include "data/modDBFunctions.h"
#include "core/modDataCombos.h"
#include "core/modErrorHandling.h"
#include "core/modValueRanges.h"
#include "interfaces/LabTransferHistory.h"
#include "core/MomentTyping.h"
#include "labs/DataMomentBox.h"
#include "labs/LabPatientMoments.h"
#include "labs/LabScreenParts.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "shell/modCallForms.h"

#include <QApplication>
#include <cmath>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kErrorTitle = QStringLiteral("Error Message");
// cmdDelete_Click takes this error number to mean that there is no row to act on and ends without
// a message.
constexpr long kNoCurrentRow = 3021;
const QString kConflictOnClose = QStringLiteral(
    "Someone else has made changes to the information that you are viewing.   When you press OK you will exit from "
    "the screen.  Come back to this screen to see the most current information.");
const QString kChangesNotMade = QStringLiteral("Your changes were not made.");
const QString kSomeoneElseChanged =
    QStringLiteral("Someone else has made changes to the same information; requiring your changes to be cancelled.");
const QString kExitToSeeCurrent = QStringLiteral(
    "When you press OK you will exit from the screen.  Come back to this screen to see the most current information.");
const QString kDuplicateOnStore = QStringLiteral("The date/time you entered is a duplicate of an existing record.");
// The SQLSTATE that PostgreSQL gives for a unique violation. handleSaveError uses it to catch a
// duplicate that Validate_Data did not see, for example one stored by another workstation between
// the check and the save.
const QString kUniqueViolation = QStringLiteral("23505");

} // namespace

// Creates and binds the controls that every lab screen has. The result inputs are added
// afterwards, and the three entry-flow buttons do not exist until buildFrame, so Form_Load must
// not run before it.
LabEntryScreen::LabEntryScreen(const LabScreenTraits& traits, QWidget* parent) : Screen(parent), mTraits(traits) {
    setObjectName(QString::fromLatin1(traits.formName));
    Image1 = createControl<QLabel>("Image1");
    cmdAdd = MakeLabButton(this, "cmdAdd", QStringLiteral("New"));
    cmdEdit = MakeLabButton(this, "cmdEdit", QStringLiteral("Edit"));
    cmdDelete = MakeLabButton(this, "cmdDelete", QStringLiteral("Delete"));
    cmdApply = MakeLabButton(this, "cmdApply", QStringLiteral("Save"));
    cmdOK = MakeLabButton(this, "cmdOK", QStringLiteral("Save and Close"));
    cmdCancelAndStay = MakeLabButton(this, "cmdCancelAndStay", QStringLiteral("Cancel"));
    cmdCancel = MakeLabButton(this, "cmdCancel", QStringLiteral("Cancel and Close"));
    cmdPrevious = MakeLabButton(this, "cmdPrevious", QStringLiteral("<< Previous"));
    cmdNext = MakeLabButton(this, "cmdNext", QStringLiteral("Next >>"));
    cmdDiagnoses = MakeLabButton(this, "cmdDiagnoses", QStringLiteral("Diagnoses"));
    cmdLabText = MakeLabButton(this, "cmdLabText", QStringLiteral("View Transfer History"));
    // Stays hidden until txtHL7SessionNum receives text; see txtHL7SessionNum_Change.
    cmdLabText->setVisible(false);
    createHelpButton();

    dtDate = new DataMomentBox(DataMomentBox::Date, this);
    dtDate->setObjectName(QStringLiteral("dtDate"));
    dtTime = new DataMomentBox(DataMomentBox::Time, this);
    dtTime->setObjectName(QStringLiteral("dtTime"));
    txtLabText = createControl<DataTextBox>(traits.commentsControl);
    txtHL7SessionNum = createControl<DataTextBox>("txtHL7SessionNum");
    // This box and txtPrevSpecIDs are never shown. They are bound like the visible ones, so that
    // moving to another row brings its values here for cmdLabText_Click to read.
    txtHL7SessionNum->setVisible(false);
    txtPrevSpecIDs = createControl<DataTextBox>("txtPrevSpecIDs");
    txtPrevSpecIDs->setVisible(false);
    lblUpdatedBy = createControl<QLabel>("lblUpdatedBy");
    lblUpdatedOn = createControl<QLabel>("lblUpdatedOn");
    lblEntryExpected = createControl<QLabel>("lblEntryExpected", QStringLiteral("ENTRY EXPECTED"));

    const QString command = QString::fromLatin1(traits.command);
    // BoundValueControls later finds the screen's controls by comparing this pointer with &rs(). A
    // control bound to any other record set would be neither filled nor saved.
    Recordset* source = &rs();
    dtDate->bind(source, command, QStringLiteral("DataDate"));
    dtTime->bind(source, command, QStringLiteral("DataTime"));
    txtLabText->bind(source, command, QString::fromLatin1(traits.commentsColumn));
    txtHL7SessionNum->bind(source, command, QStringLiteral("HL7SessionNum"));
    txtPrevSpecIDs->bind(source, command, QStringLiteral("PrevSpecIDs"));

    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancelAndStay, &QPushButton::clicked, this, [this] { cmdCancelAndStay_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdPrevious, &QPushButton::clicked, this, [this] { cmdPrevious_Click(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdDiagnoses, &QPushButton::clicked, this, [this] { cmdDiagnoses_Click(); });
    connect(cmdLabText, &QPushButton::clicked, this, [this] { cmdLabText_Click(); });
    // textChanged also fires when code changes the text, so filling the box for another row is
    // enough to show or hide the history button.
    connect(txtHL7SessionNum, &QLineEdit::textChanged, this, [this] { txtHL7SessionNum_Change(); });
}

LabEntryScreen::~LabEntryScreen() = default;

Recordset& LabEntryScreen::rs() const { return DE1().rs(QString::fromLatin1(mTraits.command)); }

bool LabEntryScreen::transferActive() const { return gLabTransferActive; }

// Must hold before a column is read: the record set is open and stands neither before the first
// row nor after the last. An empty or closed record set gives false.
bool LabEntryScreen::hasCurrentRow() const {
    const Recordset& r = rs();
    return r.isOpen() && !r.bof() && !r.eof();
}

// Adds a bound text box for one result column. It joins mResultInputs, which locks and unlocks it
// with the screen; with rangeColoured it also joins mValueControls, so that its background follows
// the value ranges and is worked out again when the focus leaves it.
DataTextBox* LabEntryScreen::addResultInput(const char* name, const char* column, ResultDigits digits,
                                            bool rangeColoured) {
    auto* box = createControl<DataTextBox>(name);
    box->bind(&rs(), QString::fromLatin1(mTraits.command), QString::fromLatin1(column));
    SetResultDigits(box, digits);
    box->setAlignment(Qt::AlignRight);
    mResultInputs.push_back(box);
    if (rangeColoured) {
        mValueControls.push_back(box);
        box->installEventFilter(this);
    }
    return box;
}

// A combo is locked and saved like a text box but never joins mValueControls, so Set_Range_Colors
// does not colour it directly.
DataCombo* LabEntryScreen::addResultCombo(const char* name, const char* column) {
    auto* combo = createControl<DataCombo>(name);
    combo->bind(&rs(), QString::fromLatin1(mTraits.command), QString::fromLatin1(column));
    mResultInputs.push_back(combo);
    return combo;
}

// For controls built elsewhere. This only makes them follow Enable_Input and Disable_Input; to be
// filled and saved they must also be bound to rs(). Clear_Input empties only those that are a
// DataTextBox or a DataCombo.
void LabEntryScreen::registerResultControl(BoundControl* control) { mResultInputs.push_back(control); }

QWidget* LabEntryScreen::missingTimeFocus() { return dtTime; }

QString LabEntryScreen::cancelConflictMessage(bool /*forTransfer*/) const { return kConflictOnClose; }

QWidget* LabEntryScreen::futureFocus() { return dtDate; }

// Lays out the finished screen around the given result panel. Call it once, after the result
// controls exist, because the key filter at its end reaches only the widgets present at that
// moment.
void LabEntryScreen::buildFrame(QWidget* resultPanel) {
    auto* moment = new QHBoxLayout;
    moment->addWidget(new QLabel(QString::fromLatin1(mTraits.dateCaption), this));
    moment->addWidget(dtDate);
    moment->addWidget(new QLabel(QString::fromLatin1(mTraits.timeCaption), this));
    moment->addWidget(dtTime);
    moment->addStretch();
    moment->addWidget(lblEntryExpected);

    auto* comments = new QHBoxLayout;
    comments->addWidget(new QLabel(QString::fromLatin1(mTraits.commentsCaption), this));
    comments->addWidget(txtLabText, 1);

    auto* updated = new QHBoxLayout;
    updated->addWidget(new QLabel(QStringLiteral("Last Updated By:"), this));
    updated->addWidget(lblUpdatedBy);
    updated->addWidget(new QLabel(QStringLiteral("on:"), this));
    updated->addWidget(lblUpdatedOn);
    updated->addStretch();

    auto* navigation = new QHBoxLayout;
    for (QWidget* b : {cmdPrevious, cmdNext, cmdAdd, cmdEdit, cmdDelete}) navigation->addWidget(b);
    navigation->addStretch();
    for (QWidget* b : {cmdDiagnoses, cmdLabText}) navigation->addWidget(b);

    auto* saving = new QHBoxLayout;
    saving->addStretch();
    for (QWidget* b : std::initializer_list<QWidget*>{cmdApply, cmdOK, cmdCancelAndStay, cmdCancel, cmdHelp})
        saving->addWidget(b);

    // The entry-flow row: no entry flow runs, so it stays out of sight.
    mEntryFlowRow = new QWidget(this);
    auto* flow = new QHBoxLayout(mEntryFlowRow);
    cmdPreviousEntry = MakeLabButton(mEntryFlowRow, "cmdPreviousEntry", QStringLiteral("<< Previous Entry Flow Screen"));
    cmdNextEntry = MakeLabButton(mEntryFlowRow, "cmdNextEntry", QStringLiteral("Next Entry Flow Screen >>"));
    cmdCancelEntryFlow = MakeLabButton(mEntryFlowRow, "cmdCancelEntryFlow", QStringLiteral("Cancel Entry Flow"));
    for (QWidget* b : {cmdPreviousEntry, cmdNextEntry, cmdCancelEntryFlow}) flow->addWidget(b);

    auto* page = new QVBoxLayout(this);
    page->addLayout(moment);
    page->addWidget(resultPanel);
    page->addLayout(comments);
    page->addLayout(updated);
    page->addLayout(navigation);
    page->addLayout(saving);
    page->addWidget(mEntryFlowRow);
    page->addWidget(txtHL7SessionNum);
    page->addWidget(txtPrevSpecIDs);

    // Puts the background picture behind the other controls, which it would otherwise cover.
    Image1->lower();
    // Every key press reaches the screen before the control that has the focus.
    installEventFilter(this);
    // The search goes through all levels, so controls inside the result panel are included. Qt
    // moves a filter that is installed twice instead of calling it twice, so the range-coloured
    // boxes still report each event once.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// ---------------------------------------------------------------- opening and closing

void LabEntryScreen::Form_Load() {
    guarded(".Form_Load", [this] {
        mErrorOccurred = false;
        // A separate read-only record set for the duplicate check in Validate_Data. Searching with
        // rs() itself would lose the row that is being entered.
        mLookupRecordset = std::make_unique<Recordset>();
        mLookupRecordset->setActiveConnection(&DE1().CNN1);
        mLookupRecordset->setCursorType(adOpenStatic);
        mLookupRecordset->setLockType(adLockReadOnly);
        Disable_Input();

        for (QPushButton* b : {cmdPreviousEntry, cmdNextEntry, cmdCancelEntryFlow}) {
            b->setEnabled(false);
            if (mTraits.hidesEntryFlow) b->setVisible(false);
        }
        mEntryFlowRow->setVisible(false);
        lblEntryExpected->setVisible(IsEntryExpected(objectName()));
        setWindowTitle(LabCaptionWithPatient(QString::fromLatin1(mTraits.captionBeforeUser) + gUserID));

        // The lower of the two levels counts: 3 and 1 give 1, which leaves New, Edit and Delete
        // off. Entry needs at least 2, and the commands test the level again because they can also
        // be called without their buttons.
        mAccessLevel = std::min(gSecurityLevel2, gSecurityLevel);
        // Comes before the test for a row, since it would otherwise switch Edit and Delete on
        // again for an empty record set. New stays available there, so a first entry can be made.
        setEntryCommands(mAccessLevel >= 2);
        if (!hasCurrentRow()) {
            setNavigation(false);
            cmdDelete->setEnabled(false);
            cmdEdit->setEnabled(false);
            cmdLabText->setEnabled(false);
            Populate_Fields();
        } else {
            // The screen opens on the last row of the record set, and the move must come first
            // because showEntryAgain reads the current row.
            rs().MoveLast();
            showEntryAgain(Shown::Opened);
        }
        SetLabUnitToolTips(this, objectName());
    });
}

void LabEntryScreen::Form_Activate() {
    LoadBackgroundPicture(this, Image1, 0, 0, std::int16_t(height()), std::int16_t(width()));
    rememberCodes();
}

// ActivationChange arrives both when the window gains and when it loses activation, so
// isActiveWindow picks out the gain. mUnloaded keeps a closed screen from being drawn and read
// again.
void LabEntryScreen::changeEvent(QEvent* event) {
    Screen::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !mUnloaded)
        guarded(".Form_Activate", [this] { Form_Activate(); });
}

void LabEntryScreen::Form_Unload() {
    // With mErrorOccurred set, the record set is neither cancelled nor closed here. Handlers that
    // set the flag and then unload therefore have to cancel a pending change themselves.
    if (!mErrorOccurred) {
        Recordset& r = rs();
        if (r.isOpen()) {
            // A pending add or edit is dropped before the record set closes, so closing the screen
            // never stores half an entry.
            if (!r.eof() && r.EditMode() != adEditNone) {
                if (mTraits.resetsDataCombos) ResetRecordsetForDataCombos(this, r);
                r.CancelUpdate();
            }
            r.Close();
            // The record set is closed, so the sort is dropped with it.
        }
    }
    // Emptied so that a focus change while the screen goes away no longer recolours boxes through
    // the event filter.
    mValueControls.clear();
    unloading();
}

void LabEntryScreen::unloadScreen() {
    // Several paths may ask to unload, and only the first one acts. The commands test the same
    // flag, because a click or a key can still arrive after the screen has been closed.
    if (mUnloaded) return;
    Form_Unload();
    mUnloaded = true;
    Unload();
}

bool LabEntryScreen::allowUnrequestedClose() const { return mTraits.closesFreelyDuringTransfer && gLabTransferActive; }

// ---------------------------------------------------------------- input states

void LabEntryScreen::Disable_Input() {
    // Line edits become read-only, which leaves their text selectable, while other controls have
    // no such state here and are disabled. With nothing left to cancel, the cancel button reads
    // "Close".
    dtDate->setReadOnly(true);
    dtTime->setReadOnly(true);
    for (BoundControl* c : mResultInputs) {
        if (auto* box = dynamic_cast<QLineEdit*>(c->widget())) box->setReadOnly(true);
        else c->widget()->setEnabled(false);
    }
    txtLabText->setReadOnly(true);
    cmdOK->setEnabled(false);
    cmdApply->setEnabled(false);
    cmdCancelAndStay->setEnabled(false);
    cmdCancel->setText(QStringLiteral("Close"));
    inputsSwitched(false);
}

// Leaves the date and the time as they are. cmdAdd_Click unlocks them itself, whereas
// cmdEdit_Click does not, so the moment of a stored entry cannot be retyped.
void LabEntryScreen::Enable_Input() {
    for (BoundControl* c : mResultInputs) {
        if (auto* box = dynamic_cast<QLineEdit*>(c->widget())) box->setReadOnly(false);
        else c->widget()->setEnabled(true);
    }
    txtLabText->setReadOnly(false);
    cmdOK->setEnabled(true);
    cmdApply->setEnabled(true);
    cmdCancelAndStay->setEnabled(true);
    cmdCancel->setText(QStringLiteral("Cancel and Close"));
    inputsSwitched(true);
}

// Empties the results when the traits ask for it and leaves each emptied control locked. setValue
// with a Null is used instead of clearing the text, so that the value the box holds goes too.
void LabEntryScreen::Clear_Input() {
    if (mTraits.clearsResultInputs) {
        for (BoundControl* c : mResultInputs) {
            if (auto* box = dynamic_cast<DataTextBox*>(c)) {
                box->setValue(QVariant());
                box->setReadOnly(true);
            } else if (auto* combo = dynamic_cast<DataCombo*>(c)) {
                combo->setCurrentIndex(-1);
                combo->setEnabled(false);
            }
        }
    }
    txtLabText->clear();
    txtLabText->setReadOnly(true);
    inputsCleared();
}

void LabEntryScreen::setEntryCommands(bool enabled) {
    cmdAdd->setEnabled(enabled);
    cmdEdit->setEnabled(enabled);
    cmdDelete->setEnabled(enabled);
}

void LabEntryScreen::setNavigation(bool enabled) {
    cmdPrevious->setEnabled(enabled);
    cmdNext->setEnabled(enabled);
}

// ---------------------------------------------------------------- binding

void LabEntryScreen::Populate_Fields() {
    Recordset& r = rs();
    // Without a current row, or when the record set lacks the column, the control is given Null.
    // Calling this on an empty record set therefore blanks the bound controls.
    const bool row = hasCurrentRow();
    for (BoundControl* c : BoundValueControls()) {
        const QVariant value = row && r.fieldIndex(c->DataField()) >= 0 ? r[c->DataField()].Value() : QVariant();
        if (auto* moment = dynamic_cast<DataMomentBox*>(c)) {
            moment->setValue(value);
        } else if (auto* box = dynamic_cast<DataTextBox*>(c)) {
            // Shown to its format (whole where it holds more places), the box holds the stored value until typed in.
            const QVariant decimals = box->property("decimals");
            if (!value.isNull() && decimals.isValid())
                box->showStored(value, ShownToPlaces(value.toDouble(), decimals.toInt()));
            else
                box->setValue(value);
        } else if (auto* combo = dynamic_cast<DataCombo*>(c)) {
            combo->setBoundText(value);
        }
    }
    lblUpdatedBy->setText(row && r.fieldIndex(QStringLiteral("UpdatedBy")) >= 0 ? NullToString(r["UpdatedBy"].Value())
                                                                                : QString());
    const QVariant on = row && r.fieldIndex(QStringLiteral("UpdatedOn")) >= 0 ? r["UpdatedOn"].Value() : QVariant();
    // Qt's h without an AM/PM marker counts 0 to 23: 5 March 2024, 14:05 shows as "3/5/24 14:05".
    lblUpdatedOn->setText(on.isNull() ? QString() : on.toDateTime().toString(QStringLiteral("M/d/yy h:mm")));
}

// BoundControls may also find controls tied to other record sets; those are left out, so filling
// and saving touch only this screen's row.
std::vector<BoundControl*> LabEntryScreen::BoundValueControls() {
    std::vector<BoundControl*> mine;
    for (BoundControl* c : BoundControls(this))
        if (c->DataSource() == &rs()) mine.push_back(c);
    return mine;
}

// Returns no value for a blank box and throws for text that is no number. During a save
// numbersReadable has already refused such text with the focus on the box, so the throw only
// guards other routes to this method.
std::optional<double> LabEntryScreen::numberIn(const DataTextBox* box) {
    // A box left as shown holds its stored number, whatever digits its text carries.
    if (!BoxTyped(box)) return NumberFromValue(box->Value());
    const QString text = box->text();
    if (text.trimmed().isEmpty()) return std::nullopt;
    const std::optional<double> value = ParseLabNumber(text);
    if (!value) throw RuntimeError(err::TypeMismatch, NotANumberMessage(text));
    return value;
}

// Looks only at boxes the user has typed in that carry a "decimals" property, and stops at the
// first bad one. Besides returning false it sets mSaveRefused through refuse, which is what
// Apply_Routine tests.
bool LabEntryScreen::numbersReadable() {
    for (BoundControl* c : mResultInputs) {
        auto* box = dynamic_cast<DataTextBox*>(c);
        // A box left as shown holds its stored value, whatever digits its text carries.
        if (!box || !box->property("decimals").isValid() || box->text().trimmed().isEmpty() || !BoxTyped(box)) continue;
        if (!ParseLabNumber(box->text())) {
            refuse(NotANumberMessage(box->text()), box);
            return false;
        }
        // What the box cannot show is refused, never kept out of sight.
        if (const QString refusal = PlacesRefusal(box->text(), box->property("decimals").toInt()); !refusal.isEmpty()) {
            refuse(refusal, box);
            return false;
        }
    }
    return true;
}

// Copies the controls into the current row and does nothing without one. Validate_Data must have
// passed first, since unreadable numbers throw here halfway through the columns.
void LabEntryScreen::SaveBoundValues() {
    Recordset& r = rs();
    if (!hasCurrentRow()) return;
    for (BoundControl* c : BoundValueControls()) {
        if (r.fieldIndex(c->DataField()) < 0) continue;
        QVariant value;
        if (auto* moment = dynamic_cast<DataMomentBox*>(c)) {
            value = moment->Value();
        } else if (auto* box = dynamic_cast<DataTextBox*>(c)) {
            // A box still showing what it was filled with holds that value (a
            // stored one, or one carried over), not its shown text.
            if (!BoxTyped(box)) {
                value = box->Value();
            } else if (box->property("decimals").isValid()) {
                const std::optional<double> n = numberIn(box);
                if (n) value = *n;
            } else {
                value = box->Value();
            }
        } else if (auto* combo = dynamic_cast<DataCombo*>(c)) {
            value = combo->BoundText();
        }
        Field f = r[c->DataField()];
        // Columns whose value did not change are left alone, so an edit audits only real changes.
        const QVariant& current = f.Value();
        // Comes before the comparison, so that the value compared is the one that would be
        // written.
        value = BlankKeepsNull(r, c->DataField(), value);
        // Two Nulls count as equal, a Null and a value do not. Doubles are compared as numbers
        // because the column may hold another type: a stored whole 7 and a typed 7.0 are the same
        // and cause no write.
        const bool same = (current.isNull() && value.isNull()) ||
                          (!current.isNull() && !value.isNull() &&
                           (value.typeId() == QMetaType::Double ? current.toDouble() == value.toDouble()
                                                                : current == value));
        if (!same) f = value;
    }
}

// ---------------------------------------------------------------- commands

template <typename Step>
void LabEntryScreen::guarded(const char* procedure, Step&& step) {
    // Wraps a command so that its exceptions end in reportUnexpected instead of reaching Qt's
    // event loop. RuntimeError comes first because it carries an error number; any other standard
    // exception is reported under 51.
    try {
        step();
    } catch (const RuntimeError& e) {
        reportUnexpected(e.number(), e.description(), QString::fromLatin1(procedure), false);
    } catch (const std::exception& e) {
        reportUnexpected(51, QString::fromLocal8Bit(e.what()), QString::fromLatin1(procedure), false);
    }
}

// Passing database failures are told and end here. Anything else sets mErrorOccurred, and
// handlerErrorRule may then change both the reported procedure name and whether the screen
// unloads. In a transfer, error 51 "Bad value" from ".cmdAdd_Click" becomes "CRITICAL ERROR - 51 -
// Bad value ", then the form's name and ".cmdAdd_Click".
void LabEntryScreen::reportUnexpected(long number, const QString& description, const QString& handler,
                                      bool unload) {
    if (toldPassingFailure(number, description)) return;
    mErrorOccurred = true;
    QString procedure = handler;
    handlerErrorRule(procedure, unload);
    // The transfer's text joins the form and procedure names as the procedure
    // gives them (".cmdCancelAndStay_Click", "Apply_Routine").
    QString bare = procedure;
    // The critical-error display takes form and procedure separately, so ".Form_Load" is passed as
    // "Form_Load".
    if (bare.startsWith(u'.') || bare.startsWith(u' ')) bare.remove(0, 1);
    if (transferActive()) {
        gInterfaceErrorFlag = true;
        gInterfaceErrorText = QStringLiteral("CRITICAL ERROR - ") + QString::number(number) + QStringLiteral(" - ") +
                              description + u' ' + objectName() + procedure;
        if (unload) unloadScreen();
        return;
    }
    ShowCriticalError(QString::number(number), description, objectName(), bare);
}

// In a transfer this returns false at once, so the failure is handed over as an error text and no
// message waits for a user. Otherwise a passing failure counts as a refused save: the screen stays
// open and the save can be tried again.
bool LabEntryScreen::toldPassingFailure(long number, const QString& description) {
    if (transferActive() || !ReportPassingDbError(RuntimeError(number, description))) return false;
    mSaveRefused = true;
    return true;
}

void LabEntryScreen::cmdAdd_Click() {
    if (mUnloaded || mAccessLevel < 2) return;
    guarded(".cmdAdd_Click", [this] {
        Recordset& r = rs();
        // Taken before AddNew, which makes the new row the current one. abandonPendingChange uses
        // it to go back; it stays invalid when there was no row to return to.
        mBookmarkBeforeNew = hasCurrentRow() ? r.Bookmark() : QVariant();
        if (hasCurrentRow() && mTraits.resetsDataCombos) ResetRecordsetForDataCombos(this, r);
        // A change still pending on the old row is dropped, so that AddNew does not find it
        // unfinished.
        if (hasCurrentRow() && r.EditMode() != adEditNone) r.CancelUpdate();
        Enable_Input();
        Reset_Range_Colors();
        r.AddNew();
        r["OrgID"] = gOrgID;
        r["PatientID"] = gCurrentPatientID;
        // A chart date outside the range the box accepts is left Null, so the user has to enter
        // one.
        r["DataDate"] = WithinBoxRange(gCurrentDate.date()) ? QVariant(makeDateTime(gCurrentDate.date())) : QVariant();
        // The seconds are cut off: 14:05:37 on the chart is offered as 14:05.
        r["DataTime"] = gCurrentTime.isValid()
                            ? QVariant(timeOnZeroDate(QTime(gCurrentTime.time().hour(), gCurrentTime.time().minute())))
                            : QVariant();
        // Runs after the columns are set, because the boxes take the offered date and time from
        // the new row.
        Populate_Fields();
        dtDate->setReadOnly(false);
        dtTime->setReadOnly(false);
        // Moving, editing and deleting stay off until the entry is saved or cancelled, since each
        // of them would leave the pending new row.
        setNavigation(false);
        cmdEdit->setEnabled(false);
        cmdLabText->setEnabled(false);
        cmdAdd->setEnabled(false);
        cmdDelete->setEnabled(false);
        cmdApply->setEnabled(true);
        newEntryStarted();
        if (!transferActive() && !mResultInputs.empty()) mResultInputs.front()->widget()->setFocus();
    });
}

// Opens the inputs on the current row without changing any column. What the user types stays in
// the controls until SaveBoundValues copies it, so cancelling only has to show the row again.
void LabEntryScreen::cmdEdit_Click() {
    if (mUnloaded || mAccessLevel < 2 || !hasCurrentRow()) return;
    guarded(".cmdEdit_Click", [this] {
        Recordset& r = rs();
        if (mTraits.resetsDataCombos) ResetRecordsetForDataCombos(this, r);
        if (r.EditMode() != adEditNone) r.CancelUpdate();
        Enable_Input();
        setNavigation(false);
        cmdAdd->setEnabled(false);
        cmdEdit->setEnabled(false);
        cmdLabText->setEnabled(false);
        cmdDelete->setEnabled(false);
        cmdApply->setEnabled(true);
        rememberCodes();
    });
}

// The order matters: the colours are worked out from the text in the boxes, so they come after the
// row and the screen's own parts have been filled in.
void LabEntryScreen::showEntryAgain(Shown why) {
    Populate_Fields();
    entryShown(why);
    Set_Range_Colors();
}

void LabEntryScreen::showMovedEntry(const QVariant& shown) {
    // An entry whose rows cannot be read is not shown: the screen stays on the
    // entry its boxes show, so that Edit never writes them into another.
    try {
        showEntryAgain(Shown::Moved);
    } catch (...) {
        rs().setBookmark(shown);
        throw;
    }
}

void LabEntryScreen::cmdApply_Click() {
    if (mUnloaded) return;
    mSaveRefused = false;
    Apply_Routine();
    // Tested before mSaveRefused because a duplicate during a transfer can set both, and then the
    // screen has to close.
    if (mErrorOccurred) {
        unloadScreen();
        return;
    }
    // The inputs stay open with what was typed, so the user can correct it and save again.
    if (mSaveRefused) return;
    guarded(".cmdApply_Click", [this] {
        Disable_Input();
        cmdEdit->setEnabled(true);
        cmdLabText->setEnabled(true);
        cmdApply->setEnabled(false);
        cmdAdd->setEnabled(true);
        cmdDelete->setEnabled(true);
        Recordset& r = rs();
        // Sorting can change which row is current, so the bookmark is taken before and set again
        // after. A new entry for an earlier date moves to its place in the order and is still the
        // one shown.
        gSavedBookmark = r.Bookmark();
        r.setSort(QStringLiteral("DataDate, DataTime"));
        r.setBookmark(gSavedBookmark);
        showEntryAgain(Shown::Saved);
    });
}

void LabEntryScreen::cmdOK_Click() {
    if (mUnloaded) return;
    if (!saveAndCloseAllowed()) return;
    mSaveRefused = false;
    Apply_Routine();
    // Closes after a success and after an error. Only a refusal without an error keeps the screen
    // open with the typed values.
    if (mErrorOccurred || !mSaveRefused) unloadScreen();
}

void LabEntryScreen::abandonPendingChange() {
    Recordset& r = rs();
    if (mTraits.resetsDataCombos) ResetRecordsetForDataCombos(this, r);
    // Read before CancelUpdate, which ends the add and with it the only sign that the row was new.
    const bool wasAdding = r.EditMode() == adEditAdd;
    if (r.EditMode() != adEditNone) r.CancelUpdate();
    restoreCodes();
    // A dropped new row gives the entry shown before New back.
    if (wasAdding) {
        if (mBookmarkBeforeNew.isValid()) r.setBookmark(mBookmarkBeforeNew);
        else if (r.RecordCount() == 0) r.MoveLast();
    }
}

void LabEntryScreen::cmdCancelAndStay_Click() {
    if (mUnloaded) return;
    const QString procedure = QStringLiteral(".cmdCancelAndStay_Click");
    try {
        if (hasCurrentRow()) abandonPendingChange();
        update();
        Disable_Input();
        cmdAdd->setEnabled(mAccessLevel >= 2);
        // Cancelling the first entry of an empty record set leaves no row, so the boxes are
        // blanked and only New can be used. Otherwise the entry is shown again from its stored
        // values.
        if (!hasCurrentRow()) {
            Clear_Input();
            Populate_Fields();
        } else {
            cmdEdit->setEnabled(true);
            cmdLabText->setEnabled(true);
            cmdDelete->setEnabled(true);
            setNavigation(true);
            rememberCodes();
            showEntryAgain(Shown::Cancelled);
        }
    } catch (const RuntimeError& e) {
        if (e.number() == dberr::ConcurrencyConflict) {
            mErrorOccurred = true;
            // Has to happen here: mErrorOccurred is already set, and Form_Unload skips its own
            // cancel in that case.
            if (hasCurrentRow() && rs().EditMode() != adEditNone) rs().CancelUpdate();
            if (transferActive()) {
                gInterfaceErrorFlag = true;
                gInterfaceErrorText = cancelConflictMessage(true);
            } else {
                MsgBox(cancelConflictMessage(false), vbOKOnly, kErrorTitle);
            }
            unloadScreen();
            return;
        }
        reportUnexpected(e.number(), e.description(), procedure, false);
    } catch (const std::exception& e) {
        reportUnexpected(51, QString::fromLocal8Bit(e.what()), procedure, false);
    }
}

void LabEntryScreen::cmdCancel_Click() {
    if (mUnloaded) return;
    const QString procedure = QString::fromLatin1(mTraits.cancelCloseSuffix);
    try {
        // Gives the pending change up before closing. A concurrency conflict passes without a
        // message, since the user is leaving the entry anyway; other errors are reported and leave
        // the screen open.
        if (hasCurrentRow()) abandonPendingChange();
    } catch (const RuntimeError& e) {
        if (e.number() != dberr::ConcurrencyConflict) {
            reportUnexpected(e.number(), e.description(), procedure, false);
            return;
        }
        mErrorOccurred = true;
        // Form_Unload no longer cancels once mErrorOccurred is set, so the pending change is
        // dropped here.
        if (hasCurrentRow() && rs().EditMode() != adEditNone) rs().CancelUpdate();
    } catch (const std::exception& e) {
        reportUnexpected(51, QString::fromLocal8Bit(e.what()), procedure, false);
        return;
    }
    unloadScreen();
}

// ---------------------------------------------------------------- checks and saving

QDateTime LabEntryScreen::enteredMoment() const {
    // Stored times carry no seconds: the entry is the minute the user means.
    return ToTheMinute(enteredToTheSecond());
}

// Gives an invalid moment when either box has no usable value, so callers should check both boxes
// first, as Validate_Data does. Milliseconds are dropped.
QDateTime LabEntryScreen::enteredToTheSecond() const {
    const QVariant date = dtDate->Value();
    const QVariant time = dtTime->Value();
    if (date.isNull() || time.isNull()) return {};
    const QTime t = time.toDateTime().time();
    return makeDateTime(date.toDateTime().date(), QTime(t.hour(), t.minute(), t.second()));
}

bool LabEntryScreen::enteredInFuture(QWidget* focus) {
    // Compared with the server's clock, so a workstation whose clock is wrong neither blocks a
    // valid entry nor lets a future one through. The seconds are kept for this test, unlike in the
    // checks that follow it.
    if (!LaterThanNow(enteredToTheSecond(), GetServerDateTime())) return false;
    refuse(QStringLiteral("Date/Time cannot be in the future."), focus);
    return true;
}

// The usual way to turn a save down. It marks the save as refused and, in a transfer, leaves the
// message in the interface globals without waiting for anyone; otherwise the user reads it and the
// focus goes to the given control, if there is one.
void LabEntryScreen::refuse(const QString& message, QWidget* focus) {
    mSaveRefused = true;
    if (transferActive()) {
        gInterfaceErrorFlag = true;
        gInterfaceErrorText = message;
        return;
    }
    MsgBox(message, vbOKOnly, kErrorTitle);
    if (focus) focus->setFocus();
}

// Locks the rows the entry depends on; true means that the caller must stop. Call it inside a
// transaction, since the locks are meant to last until the entry is written. letGo must end a
// transaction that the caller began itself.
bool LabEntryScreen::refusedAsGone(const std::function<void()>& letGo) {
    // The entry is written under the chart's infant and admission: both held, or the typing stays and the user is told.
    // A stored entry stays under the admission it was stored under; a new one joins the chart's.
    QVariant admission = std::int32_t(gCurrentAdmitID);
    if (hasCurrentRow() && rs().EditMode() != adEditAdd && rs().fieldIndex(QStringLiteral("AdmitID")) >= 0) {
        // The original value is read because writeEntryStamp may already have put the chart's
        // current admission into the pending row.
        const QVariant stored = rs()[QStringLiteral("AdmitID")].OriginalValue();
        if (!stored.isNull()) admission = stored;
    }
    try {
        LockAdmissionRows(DE1().CNN1, gOrgID, gCurrentPatientID, admission);
    } catch (const RuntimeError& e) {
        // Only a row changed elsewhere is answered here; other errors go to the caller's handler,
        // which also cleans up.
        if (e.number() != dberr::ChangedElsewhere) throw;
        // Told with nothing held: the user may take a while to read it.
        letGo();
        refuse(e.description(), nullptr);
        return true;
    }
    return false;
}

bool LabEntryScreen::askProceed(const QString& question) {
    return MsgBox(question, vbYesNo, kErrorTitle) == vbYes;
}

// An entry before the admission can be confirmed by the user but is refused outright in a
// transfer, where nobody can answer. One before the birth is always refused. Equal moments pass:
// with an admission at 10:30:00, an entry of 10:30 is accepted and one of 10:29 raises the
// question.
bool LabEntryScreen::admissionAndBirthAllow(const QDateTime& entered, const QString& admissionFormat) {
    const QDateTime admitted = LabAdmissionMoment();
    if (entered < admitted) {
        const QString text = QStringLiteral("Date/Time of ") + QString::fromLatin1(mTraits.labName) +
                             QStringLiteral(" is prior to the admit date/time, which is: ") +
                             admitted.toString(admissionFormat);
        if (transferActive()) {
            refuse(text + u'.', nullptr);
            return false;
        }
        if (!askProceed(text + QStringLiteral(".  Do you want to proceed anyway?"))) {
            // Answering no is a refusal without a further message, so the flag is set here instead
            // of through refuse.
            mSaveRefused = true;
            return false;
        }
    }

    const QDateTime born = LabBirthMoment();
    if (born.isValid() && entered < born) {
        const QString text = QStringLiteral("Date/Time cannot be prior to the birth date/time, which is: ") +
                             born.toString(QStringLiteral("MM/dd/yy hh:mm")) + u'.';
        mSaveRefused = true;
        if (transferActive()) {
            gInterfaceErrorFlag = true;
            gInterfaceErrorText = text;
            return false;
        }
        // The one refusal without a title of its own.
        MsgBox(text, vbOKOnly);
        dtDate->setFocus();
        return false;
    }
    return true;
}

// Reports its result only through mSaveRefused, and the first failed check ends it. The order
// matters: the moment is compared with other times only once both boxes are readable, and the
// duplicate query runs last, when the cheaper checks have passed.
void LabEntryScreen::Validate_Data() {
    mSaveRefused = false;
    if (dtDate->Value().isNull()) return refuse(dtDate->Refusal(QStringLiteral("The exam date must be entered.")), dtDate);
    if (dtTime->Value().isNull()) return refuse(dtTime->Refusal(QStringLiteral("The exam time must be entered.")), missingTimeFocus());
    if (enteredInFuture(futureFocus())) return;
    const QDateTime entered = enteredMoment();

    if (!admissionAndBirthAllow(entered, admissionMomentFormat())) return;
    if (!numbersReadable()) return;

    if (!screenChecks()) {
        mSaveRefused = true;
        return;
    }

    // Only a new entry is searched for. An edited one keeps its moment and would find itself.
    if (rs().EditMode() == adEditAdd) {
        // Still open from an earlier check when the user saves a second time.
        if (mLookupRecordset->isOpen()) mLookupRecordset->Close();
        // The table name and the screen's extra condition are put into the text, so a condition
        // that is not empty must begin with its own "and". The values travel as parameters.
        mLookupRecordset->Open(QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                              "and dbo.CombineDateTime(DataDate, DataTime) = $4%2")
                                   .arg(QLatin1String(mTraits.table), duplicateCheckCondition()),
                               {gOrgID, gCurrentPatientID, gCurrentAdmitID, entered});
        if (!(mLookupRecordset->bof() && mLookupRecordset->eof()))
            return refuse(QStringLiteral("An exam already exists for this date and time."), dtTime);
    }
}

void LabEntryScreen::Apply_Routine() {
    // Cleared first, so that a failure before the audit is written cannot remove the audit row of
    // an earlier save.
    mAuditKey = 0;
    bool stored = false;
    bool ownTransaction = false;
    Connection& cn = DE1().CNN1;
    try {
        beforeValidation(rs());
        Validate_Data();
        if (mSaveRefused) return;
        Recordset& r = rs();
        // The controls go first: writeEntryStamp then replaces the date and time with the entry's
        // moment to the minute, overwriting any seconds that the time box still held.
        SaveBoundValues();
        writeEntryStamp(r);
        writeOwnColumns(r);

        // The audit row and the entry are one change.
        if (!cn.inTransaction()) {
            cn.BeginTrans();
            ownTransaction = true;
        }
        if (refusedAsGone([&] {
                if (ownTransaction) cn.RollbackTrans();
            }))
            return;
        storeEntry(r);
        // Set before the commit. If the commit fails, handleSaveError knows that the record set
        // already treats the row as stored although the server does not have it.
        stored = true;
        if (ownTransaction) {
            cn.CommitTrans();
            // From here on a failure, for instance in saveDone, must not try to roll back what has
            // been committed.
            ownTransaction = false;
        }
        saveDone();
    } catch (const RuntimeError& e) {
        handleSaveError(e.number(), e.description(), e.sqlState(), stored, ownTransaction);
    } catch (const std::exception& e) {
        handleSaveError(51, QString::fromLocal8Bit(e.what()), {}, stored, ownTransaction);
    }
}

// The stamp is assigned without comparing, so UpdatedBy and UpdatedOn are written even by an edit
// that changes no result.
void LabEntryScreen::writeEntryStamp(Recordset& r) {
    r["UpdatedBy"] = gUserID;
    r["UpdatedOn"] = GetServerDateTime();
    const QDateTime entered = enteredMoment();
    r["DataDate"] = makeDateTime(entered.date());
    r["DataTime"] = timeOnZeroDate(entered.time());
    // Admission ids are whole numbers.
    if (saveWritesAdmitID()) r["AdmitID"] = qint64(std::llround(gCurrentAdmitID));
}

// Switches Previous and Next back on, which cmdApply_Click does not do itself.
void LabEntryScreen::saveDone() {
    setNavigation(true);
    cmdAdd->setEnabled(true);
    cmdEdit->setEnabled(true);
    cmdLabText->setEnabled(true);
    cmdApply->setEnabled(false);
}

void LabEntryScreen::storeEntry(Recordset& r) {
    const QString table = QString::fromLatin1(mTraits.table);
    // The audit is written before Update, while the row still has its edit mode and its pending
    // changes. The key is kept so that the audit row can be removed if Update fails.
    if (r.EditMode() == adEditAdd) mAuditKey = Audit_Insert_Or_Delete(r, table, gCurrentPatientID, {}, {});
    else mAuditKey = Audit_Change(r, table, gCurrentPatientID, {}, {});
    r.Update();
}

// Sorts a failed save into outcomes. A conflict or an exhausted key search gives the entry up and
// closes the screen; a duplicate or a passing failure keeps it pending for another try; anything
// else cancels it and is reported. Each path drops the audit row before it shows a message, so no
// transaction of our own stays open while the user reads.
void LabEntryScreen::handleSaveError(long number, const QString& description, const QString& sqlState, bool stored,
                                     bool ownTransaction) {
    Connection& cn = DE1().CNN1;
    // Our own transaction takes the audit row with it; inside the transfer's
    // transaction the audit row is removed by its key.
    auto dropAuditRow = [&] {
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
        else if (mAuditKey != 0) DeleteAuditRows(mAuditKey);
    };
    Recordset& r = rs();
    if (number == dberr::ConcurrencyConflict) {
        if (r.EditMode() != adEditNone) r.CancelUpdate();
        dropAuditRow();
        // The caller closes the screen on this flag, because the rows it holds are out of date.
        mErrorOccurred = true;
        if (transferActive()) {
            gInterfaceErrorFlag = true;
            gInterfaceErrorText = kChangesNotMade + conflictTextSeparator() + kSomeoneElseChanged;
        } else {
            MsgBox(kChangesNotMade + QStringLiteral("\r\n\r\n") + kSomeoneElseChanged + QStringLiteral("\r\n\r\n") +
                       kExitToSeeCurrent,
                   vbOKOnly, kErrorTitle);
        }
        return;
    }
    if (number == kLabKeyAttemptLimit) {
        if (r.EditMode() != adEditNone) r.CancelUpdate();
        dropAuditRow();
        mErrorOccurred = true;
        if (transferActive()) {
            gInterfaceErrorFlag = true;
            gInterfaceErrorText = kChangesNotMade + description + u'.';
        } else {
            MsgBox(kChangesNotMade + QStringLiteral("\r\n\r\n") + description, vbOKOnly, kErrorTitle);
        }
        return;
    }
    // The pending row is not cancelled: the user can change the time and save again. In a transfer
    // the traits can make the duplicate end the screen instead.
    if (sqlState == kUniqueViolation) {
        mSaveRefused = true;
        if (mTraits.duplicateEndsTransfer && transferActive()) mErrorOccurred = true;
        dropAuditRow();
        refuse(kDuplicateOnStore, nullptr);
        return;
    }
    if (!transferActive() && dberr::isPassing(number)) {
        dropAuditRow();
        toldPassingFailure(number, description);
        // The typed entry stays pending to be saved again; one the record set
        // holds as stored but the server never committed is read anew.
        if (stored) mErrorOccurred = true;
        return;
    }
    if (!stored && r.isOpen() && r.EditMode() != adEditNone) r.CancelUpdate();
    dropAuditRow();
    reportUnexpected(number, description, procedureSeparator() + QStringLiteral("Apply_Routine"), false);
}

void LabEntryScreen::cmdDelete_Click() {
    if (mUnloaded || mAccessLevel < 2) return;
    mAuditKey = 0;
    bool deleted = false;
    bool ownTransaction = false;
    Connection& cn = DE1().CNN1;
    Recordset& r = rs();
    try {
        // A transfer deletes without asking. For a user, No is the default button, so pressing
        // Enter by habit deletes nothing.
        const bool yes = transferActive() || MsgBox(QStringLiteral("Are you sure you want to delete this entry?"),
                                                    vbYesNo | vbQuestion | vbDefaultButton2,
                                                    QStringLiteral("Delete Confirmation")) == vbYes;
        if (yes && hasCurrentRow()) {
            if (!cn.inTransaction()) {
                cn.BeginTrans();
                ownTransaction = true;
            }
            if (refusedAsGone([&] {
                    if (ownTransaction) cn.RollbackTrans();
                }))
                return;
            // Written while the row is still current, since its values can no longer be read after
            // Delete.
            mAuditKey = Audit_Insert_Or_Delete(r, QString::fromLatin1(mTraits.table), gCurrentPatientID,
                                               QStringLiteral("del"), {});
            // The screen's own dependent rows go first, while the entry they belong to is still
            // there to be read.
            deleteOwnRows(r);
            r.Delete();
            deleted = true;
            if (ownTransaction) {
                cn.CommitTrans();
                ownTransaction = false;
            }
            r.MoveLast();
            showEntryAgain(Shown::Deleted);
        }
        // Without a row there is nothing to edit, delete or browse; New keeps its state.
        if (!hasCurrentRow()) {
            cmdDelete->setEnabled(false);
            cmdEdit->setEnabled(false);
            cmdLabText->setEnabled(false);
            setNavigation(false);
            Clear_Input();
        }
    } catch (const RuntimeError& e) {
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
        else if (!deleted && mAuditKey != 0) DeleteAuditRows(mAuditKey);
        // The row is already gone, which is what the user wanted, so no message is shown.
        if (e.number() == kNoCurrentRow || e.number() == dberr::RowGone) return;
        if (toldPassingFailure(e.number(), e.description())) {
            // The record set dropped a row the server still holds: read anew.
            if (deleted) unloadScreen();
            return;
        }
        if (e.number() == dberr::ConcurrencyConflict) {
            if (r.EditMode() != adEditNone) r.CancelUpdate();
            mErrorOccurred = true;
            if (transferActive()) {
                gInterfaceErrorFlag = true;
                gInterfaceErrorText = kChangesNotMade + conflictTextSeparator() + kSomeoneElseChanged;
                if (unloadsAfterDeleteConflictInTransfer()) unloadScreen();
                return;
            }
            MsgBox(kChangesNotMade + QStringLiteral("\r\n\r\n") + kSomeoneElseChanged + QStringLiteral("\r\n\r\n") +
                       kExitToSeeCurrent,
                   vbOKOnly, kErrorTitle);
            unloadScreen();
            return;
        }
        reportUnexpected(e.number(), e.description(), procedureSeparator() + QStringLiteral("cmdDelete_Click"), true);
    }
}

// ---------------------------------------------------------------- colours

void LabEntryScreen::Set_Range_Colors() {
    // With range checking off, or without any range-coloured box, the method ends before
    // setOwnRangeColors too.
    if (mValueControls.empty() || !gRangeChecking) return;
    for (DataTextBox* box : mValueControls) {
        QColor color = Qt::white;
        // Text that is no number is refused at save; until then it has no colour.
        const std::optional<double> value = ParseLabNumber(box->text());
        if (value) {
            // The ranges are looked up by the box's data member and field. A result of -1 means
            // that no colour applies, and the box stays white.
            const double found = GetValueRangeColor(box->DataMember(), box->DataField(), *value);
            if (found != -1) color = VbColor(found);
        }
        SetInputBackColor(box, color);
    }
    setOwnRangeColors();
}

// Lets a screen colour a control outside mValueControls by the same rule: -1 gives white, other
// numbers are converted as VB colours.
void LabEntryScreen::setRangeColor(QWidget* input, double colorNumber) {
    SetInputBackColor(input, colorNumber == -1 ? QColor(Qt::white) : VbColor(colorNumber));
}

void LabEntryScreen::Reset_Range_Colors() {
    for (DataTextBox* box : mValueControls) SetInputBackColor(box, Qt::white);
}

// Colours all the range-coloured boxes again, not only the one that was left.
void LabEntryScreen::ValueControl_LostFocus() { Set_Range_Colors(); }

// ---------------------------------------------------------------- navigation and side functions

void LabEntryScreen::cmdPrevious_Click() {
    if (mUnloaded || !hasCurrentRow()) return;
    guarded(".cmdPrevious_Click", [this] {
        Recordset& r = rs();
        if (mTraits.resetsDataCombos) ResetRecordsetForDataCombos(this, r);
        if (r.EditMode() != adEditNone) r.CancelUpdate();
        // Taken after the cancel and before the move, so it marks the entry that showMovedEntry
        // goes back to if the new one cannot be read.
        const QVariant shown = r.Bookmark();
        r.MovePrevious();
        // On the first row the move runs off the front, and this step brings it back, so the first
        // entry is shown again.
        if (r.bof()) r.MoveFirst();
        showMovedEntry(shown);
    });
}

void LabEntryScreen::cmdNext_Click() {
    if (mUnloaded || !hasCurrentRow()) return;
    guarded(".cmdNext_Click", [this] {
        Recordset& r = rs();
        if (mTraits.resetsDataCombos) ResetRecordsetForDataCombos(this, r);
        if (r.EditMode() != adEditNone) r.CancelUpdate();
        const QVariant shown = r.Bookmark();
        r.MoveNext();
        // The counterpart at the end: from row 5 of 5 the move goes past the last row and returns
        // to row 5.
        if (r.eof()) r.MoveLast();
        showMovedEntry(shown);
    });
}

void LabEntryScreen::cmdDiagnoses_Click() {
    guarded(".cmdDiagnoses_Click", [] { Call_Form(QStringLiteral("frmInfantProblems")); });
}

void LabEntryScreen::cmdLabText_Click() {
    guarded(".cmdLabText_Click", [this] {
        LabTransferHistoryRequest request;
        const QString prior = txtPrevSpecIDs->text();
        // The prior-specimen note is asked for only when the row names earlier specimens.
        if (!prior.isEmpty()) request.priorSpecimenNote = ShowPriorSpecimenNote(prior);
        // Uses the text as shown, for example "03/05/2024 14:05"; the date and time values are
        // passed separately below.
        request.labMomentText = dtDate->text() + u' ' + dtTime->text();
        request.viewerCaption = QString::fromLatin1(mTraits.viewerCaptionPrefix) + request.labMomentText;
        request.sessionNumber = txtHL7SessionNum->text();
        request.labKind = QString::fromLatin1(mTraits.labKind);
        request.labDate = dtDate->Value().toDateTime();
        request.labTime = dtTime->Value().toDateTime();
        request.patientID = gCurrentPatientID;
        request.onlyTransferredRows = mTraits.onlyTransferredRows;
        ShowLabTransferHistory(request);
    });
}

void LabEntryScreen::txtHL7SessionNum_Change() {
    // Blanks alone count as no session number, so such a row does not offer the transfer history.
    const bool shown = !txtHL7SessionNum->text().trimmed().isEmpty();
    cmdLabText->setVisible(shown);
    cmdLabText->setEnabled(shown);
}

void LabEntryScreen::beep() {
    ++mBeeps;
    QApplication::beep();
}

// Takes VB key codes: 78 is N, 83 is S and 112 is F1. Ctrl+N starts a new entry and Ctrl+S saves
// and closes, each only while its button is enabled. shift must equal 2, so Ctrl together with
// Shift does not match.
void LabEntryScreen::Form_KeyDown(int keyCode, int shift) {
    if (mUnloaded) return;
    constexpr int kCtrl = 2;
    if (keyCode == 78 && shift == kCtrl && cmdAdd->isEnabled()) cmdAdd_Click();
    const bool saveAndClose = keyCode == 83 && shift == kCtrl;
    if (saveAndClose && cmdOK->isEnabled()) {
        cmdOK_Click();
        return;   // the screen may be gone; nothing reads its controls
    }
    const bool typed = (keyCode >= 65 && keyCode <= 90) || (keyCode >= 48 && keyCode <= 57);
    // Letters and digits beep while Save is off, which tells the user that the inputs are locked.
    // After Ctrl+N has opened an entry, Save is on and there is no beep.
    if (typed && !saveAndClose && !cmdApply->isEnabled()) beep();
    if (keyCode == 112) cmdHelp_Click();
}

bool LabEntryScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Only the first receiver: the key travels on to the parents afterwards.
        QWidget* target = QApplication::focusWidget();
        // Without a focused widget, the screen itself counts as the first receiver. Acting on
        // every receiver would run a shortcut several times for one key press.
        if (watched == target || (!target && watched == this)) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (const int code = VbKeyCode(key)) Form_KeyDown(code, VbShift(key->modifiers()));
        }
    } else if (event->type() == QEvent::FocusOut) {
        for (DataTextBox* box : mValueControls)
            if (watched == box) ValueControl_LostFocus();
    }
    // Nothing is swallowed here: the control still gets its key or focus event after the screen
    // has looked at it.
    return Screen::eventFilter(watched, event);
}

void LabEntryScreen::keyPressEvent(QKeyEvent* event) {
    // F1 was handled by Form_KeyDown.
    if (event->key() == Qt::Key_F1) return;
    Screen::keyPressEvent(event);
}

// The first rule whose handler equals the procedure name wins and sets both the reported name and
// the unload choice. Without a match both keep what the caller passed.
void LabEntryScreen::applyHandlerRule(std::span<const HandlerRule> rules, QString& procedure, bool& unload) {
    for (const HandlerRule& rule : rules) {
        if (procedure == QLatin1String(rule.handler)) {
            procedure = QString::fromLatin1(rule.reported);
            unload = rule.unload;
            return;
        }
    }
}

} // namespace tavrel

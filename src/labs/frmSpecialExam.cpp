/*
 * Works the special exam screen on top of LabEntryScreen, which holds the current recordset and
 * calls back into the overrides here. Form_Load fills the category and type lists, and picking a
 * category runs the type query again without losing the chosen type. Apply_Routine drives a save:
 * Validate_Data first, then Save_Fields, then saveDone. These steps return nothing and report
 * through the shared flags mSaveRefused and mErrorOccurred, so the flags must be read between
 * them. While a transfer is active, failures in the save go to the interface error globals or
 * reportUnexpected, and the transaction belongs to the caller.
 */
#include "labs/frmSpecialExam.h"

#include "core/Globals.h"
#include "core/ProcessReminders.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "labs/DataMomentBox.h"
#include "platform/UiSeam.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// The values are matched to LabScreenTraits by position, so they must stay in the order of its
// members; the inline comments only label the flags.
constexpr LabScreenTraits kSpecialExamTraits{
    "frmSpecialExam", "SpecialExam", "SpecialExam", "Lab/Exam",
    "X-Rays, Special Labs and Exams  -     -  LOGGED IN USERID: ", "Lab Text for Special Exam ", "Special Lab",
    /*onlyTransferredRows*/ true, /*hidesEntryFlow*/ true, /*clearsResultInputs*/ true,
    /*resetsDataCombos*/ false, /*closesFreelyDuringTransfer*/ true, ".cmdCancel_Click",
    /*duplicateEndsTransfer*/ false, "txtComments", "Comments", "Date:", "Time:", "Comments: "};

const QString kMessageTitle = QStringLiteral("Error Message");
const QString kLineBreaks = QStringLiteral("\r\n\r\n");
const QString kNotMade = QStringLiteral("Your changes were not made.");
const QString kOtherUserChanged =
    QStringLiteral("Someone else has made changes to the same information; requiring your changes to be cancelled.");
const QString kExitAndComeBack = QStringLiteral(
    "When you press OK you will exit from the screen.  Come back to this screen to see the most current information.");
const QString kKeyLimit = QStringLiteral("Over 10000 attempts were made to update the database without success");
// Form_Load reads the type list under this command name and showLabTypes executes under the same
// name, so both must go on using this constant.
const QString kTypeList = QStringLiteral("SpecialLabExamCodes");
constexpr int kKeyAttemptLimit = 10000;
// The key code eventFilter hands to cmdClinicalCategory_KeyDown in place of Qt::Key_Delete, whose
// own value differs.
constexpr int kDeleteKey = 46;

// A finding of an option group: button 0 True, 1 False, 2 (or none) Null.
QVariant findingOf(const std::array<QRadioButton*, 3>& group) {
    if (group[0]->isChecked()) return true;
    if (group[1]->isChecked()) return false;
    return {};
}

// The reverse of findingOf, so a value read from the row and saved untouched comes back the same:
// Null checks button 2, true button 0 and false button 1. The Null test has to come first, because
// toBool on a Null would give false and show a finding nobody entered.
void showFinding(const std::array<QRadioButton*, 3>& group, const QVariant& value) {
    group[value.isNull() ? 2 : (value.toBool() ? 0 : 1)]->setChecked(true);
}

// Builds one three-way choice inside its frame. Each group has its own QButtonGroup, so a pick
// among the normal buttons leaves the positive ones alone. The buttons are named by position, for
// example optNormal_0 to optNormal_2, and the caption order must stay True, False, none, because
// findingOf and showFinding go by index.
std::array<QRadioButton*, 3> makeOptionGroup(QWidget* owner, QGroupBox* frame, const char* name,
                                             const std::array<const char*, 3>& captions) {
    std::array<QRadioButton*, 3> group{};
    auto* buttons = new QButtonGroup(owner);
    auto* column = new QVBoxLayout(frame);
    for (int i = 0; i < 3; ++i) {
        group[i] = new QRadioButton(QString::fromLatin1(captions[i]), frame);
        group[i]->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
        buttons->addButton(group[i], i);
        column->addWidget(group[i]);
    }
    // A fresh group stands on N/A, which findingOf turns into Null.
    group[2]->setChecked(true);
    return group;
}

} // namespace

const LabScreenTraits& specialExamTraits() { return kSpecialExamTraits; }

frmSpecialExam::frmSpecialExam(QWidget* parent) : LabEntryScreen(kSpecialExamTraits, parent) {
    // The comments box is the base class's text box under a second name, not another control;
    // clearing or filling one does the same to the other.
    txtComments = txtLabText;
    cmbLabName = addResultCombo("cmbLabName", "LabName");
    cmdClinicalCategory = createControl<DataCombo>("cmdClinicalCategory");
    txtValue = addResultInput("txtValue", "LabValue", {9, 3}, false);
    txtBloodTaken = addResultInput("txtBloodTaken", "BloodTaken", {3, 3}, false);

    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QStringLiteral("X-Rays, Special Labs and Exams"), panel);
    heading->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = heading->font();
    bold.setBold(true);
    // The heading is scaled from the platform's own font size, so a 10 point default gives 13
    // points.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    heading->setFont(bold);
    grid->addWidget(heading, 0, 0, 1, 2);
    addLabelledRow(grid, 1, new QLabel(QStringLiteral("Lab/Exam: "), panel), cmbLabName);
    addLabelledRow(grid, 2, new QLabel(QStringLiteral("List for Clinical Category:"), panel), cmdClinicalCategory);
    addLabelledRow(grid, 3, new QLabel(QStringLiteral("Value: "), panel), txtValue);
    auto* blood = new QHBoxLayout;
    blood->addWidget(txtBloodTaken);
    blood->addWidget(new QLabel(QStringLiteral("ml"), panel));
    auto* bloodCaption = new QLabel(QStringLiteral("Blood Taken: "), panel);
    bloodCaption->setBuddy(txtBloodTaken);
    grid->addWidget(bloodCaption, 4, 0);
    grid->addLayout(blood, 4, 1);

    auto* normalFrame = new QGroupBox(panel);
    auto* positiveFrame = new QGroupBox(panel);
    optNormal = makeOptionGroup(this, normalFrame, "optNormal", {"Normal", "Abnormal", "N/A"});
    optPositive = makeOptionGroup(this, positiveFrame, "optPositive", {"Positive", "Negative", "N/A"});
    auto* findings = new QHBoxLayout;
    findings->addWidget(normalFrame);
    findings->addWidget(positiveFrame);
    findings->addStretch();
    grid->addLayout(findings, 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    // QComboBox emits activated only for a choice the user makes. Setting the index or bound text
    // in code therefore does not run the type query, and code that changes the category must
    // reload the list itself where that is wanted.
    connect(cmdClinicalCategory, QOverload<int>::of(&QComboBox::activated), this,
            [this] { cmdClinicalCategory_Click(); });
    buildFrame(panel);
}

// Fills both lists before the base class loads, so that they already have their rows when it goes
// on to work with the entries.
void frmSpecialExam::Form_Load() {
    // The categories never change while the screen is open; the type list is
    // the one the dispatcher opened, every type.
    Recordset& categories = DE1().Execute(QStringLiteral("ClinicalCategories"),
                                          QStringLiteral("select * from ClinicalCategories order by CategoryDesc"), {});
    // The value bound to a category is SearchFieldName, the name of a column in
    // SpecialLabExamCodes. categoryColumn later looks that name up.
    fillCombo(cmdClinicalCategory, categories, QStringLiteral("CategoryDesc"), QStringLiteral("SearchFieldName"));
    fillCombo(cmbLabName, DE1().rs(kTypeList), QStringLiteral("SpecialExamName"), QStringLiteral("SpecialExamID"));
    LabEntryScreen::Form_Load();
}

// ---------------------------------------------------------------- input state and display

void frmSpecialExam::inputsSwitched(bool editable) {
    cmdClinicalCategory->setEnabled(editable);
    for (QRadioButton* b : optNormal) b->setEnabled(editable);
    for (QRadioButton* b : optPositive) b->setEnabled(editable);
}

// Leaves the screen with no entry to edit: the moment is emptied and locked, and the category is
// set to none and disabled before the base class clears the rest. Setting the index in code does
// not fire activated, so the type list is not queried again here.
void frmSpecialExam::Clear_Input() {
    dtDate->setValue(QVariant());
    dtTime->setValue(QVariant());
    dtDate->setReadOnly(true);
    dtTime->setReadOnly(true);
    cmdClinicalCategory->setCurrentIndex(-1);
    cmdClinicalCategory->setEnabled(false);
    LabEntryScreen::Clear_Input();
}

void frmSpecialExam::inputsCleared() {
    cmbLabName->setBoundText(QVariant());
    showFinding(optNormal, {});
    showFinding(optPositive, {});
    lblUpdatedBy->clear();
    lblUpdatedOn->clear();
}

// Shows the current row, or the cleared screen when there is none. The base class goes first,
// because the read-only settings below are made on top of what it has set up.
void frmSpecialExam::Populate_Fields() {
    if (!hasCurrentRow()) {
        Clear_Input();
        return;
    }
    LabEntryScreen::Populate_Fields();
    Recordset& r = rs();
    // An empty value shows an empty box the user cannot type into, whatever it was before.
    if (r.EditMode() != adEditAdd) {
        if (r["LabValue"].isNull()) txtValue->setReadOnly(true);
        if (r["BloodTaken"].isNull()) txtBloodTaken->setReadOnly(true);
    }
    // The option groups are filled by hand from the row, and Save_Fields writes them back by hand
    // through findingOf.
    showFinding(optNormal, r["Normal"].Value());
    showFinding(optPositive, r["positive"].Value());
}

// Empties the inputs for a new exam. The findings go to N/A, so an exam saved without touching
// them stores Null for both and not a False.
void frmSpecialExam::newEntryStarted() {
    cmbLabName->setBoundText(QVariant());
    txtValue->clear();
    txtBloodTaken->clear();
    showFinding(optNormal, {});
    showFinding(optPositive, {});
    txtComments->clear();
    lblUpdatedBy->clear();
    lblUpdatedOn->clear();
}

void frmSpecialExam::entryShown(Shown why) {
    // Save and Cancel put the category back to none and the type list back to every type.
    if (why == Shown::Saved || why == Shown::Cancelled) {
        // The category must be reset before the list is reloaded, because showLabTypes records the
        // category selected at that moment as the one the list holds.
        cmdClinicalCategory->setCurrentIndex(-1);
        Get_All_LabTypes();
    }
}

// ---------------------------------------------------------------- type lists

void frmSpecialExam::showLabTypes(const QString& sql, const QVariantList& values) {
    const QVariant chosen = cmbLabName->BoundText();
    Recordset& types = DE1().Execute(kTypeList, sql, values);
    fillCombo(cmbLabName, types, QStringLiteral("SpecialExamName"), QStringLiteral("SpecialExamID"));
    cmbLabName->setBoundText(chosen);
    // Reached only when the query and the refill have succeeded. After a failed query it still
    // names the earlier category, which cmdClinicalCategory_Click needs to put the selection back.
    mListedCategory = cmdClinicalCategory->BoundText();
}

void frmSpecialExam::Get_All_LabTypes() {
    showLabTypes(QStringLiteral("select * from SpecialLabExamCodes order by SpecialExamName"), {});
}

// A column name cannot be passed as a statement parameter, so the category's field name is looked
// up in the PostgreSQL catalog and the catalog's own spelling is quoted and returned. The
// comparison ignores case and outer blanks: " Cardiac " would match a column cardiac and return
// that name. System columns (attnum of 0 or below) and dropped ones do not match. A name without a
// match raises a CommandError, which cmdClinicalCategory_Click reports.
QString frmSpecialExam::categoryColumn() const {
    const QString field = cmdClinicalCategory->BoundText().toString().trimmed();
    // Only a column the type table has is put into the statement.
    const PgResult column = DE1().CNN1.exec(
        QStringLiteral("select a.attname from pg_attribute a join pg_class c on c.oid = a.attrelid "
                       "join pg_namespace n on n.oid = c.relnamespace where n.nspname = current_schema() "
                       "and c.relname = 'speciallabexamcodes' and a.attnum > 0 and not a.attisdropped "
                       "and lower(a.attname) = lower($1)"),
        {field});
    if (column.rows() == 0)
        throw RuntimeError(dberr::CommandError, QStringLiteral("Invalid column name '%1'.").arg(field),
                           objectName());
    return quoteIdentifier(column.text(0, 0));
}

// Lists the types whose category column is 1. The second condition also brings in the type now
// chosen, even if it is outside the category; without it showLabTypes could not select that type
// again and the entry would lose its name.
void frmSpecialExam::Get_Specific_LabType() {
    const QVariant chosen = cmbLabName->BoundText();
    showLabTypes(QStringLiteral("select * from SpecialLabExamCodes where %1 = 1 or SpecialExamID = $1 "
                                "order by SpecialExamName")
                     .arg(categoryColumn()),
                 {chosen.isNull() ? QString() : chosen.toString()});
}

void frmSpecialExam::cmdClinicalCategory_Click() {
    // Needed because cmdClinicalCategory_KeyDown calls this directly, whatever the state of the
    // list.
    if (!cmdClinicalCategory->isEnabled()) return;
    try {
        const QString category = cmdClinicalCategory->BoundText().toString();
        if (!category.trimmed().isEmpty()) Get_Specific_LabType();
        else Get_All_LabTypes();
    } catch (const RuntimeError& e) {
        // The server out of reach: told, and the screen stays with the
        // category whose types the list holds, and what was typed.
        if (!transferActive() && IsPassingDbError(e)) {
            // The user's pick has already changed the selection although the query failed. Putting
            // the old category back keeps the selection and the listed types in agreement.
            cmdClinicalCategory->setBoundText(mListedCategory);
            reportUnexpected(e.number(), e.description(), QStringLiteral(".cmdClinicalCategory_Click"), true);
            return;
        }
        reportUnexpected(e.number(), e.description(), QStringLiteral(".cmdClinicalCategory_Click"), true);
        // Other errors close the screen, but not during a transfer, where it stays loaded.
        if (!transferActive()) unloadScreen();
    }
}

// Clearing the index in code does not emit activated, so the click handler is called explicitly;
// with no category left it lists every type again.
void frmSpecialExam::cmdClinicalCategory_KeyDown(int keyCode, int /*shift*/) {
    if (keyCode == kDeleteKey) cmdClinicalCategory->setCurrentIndex(-1);
    cmdClinicalCategory_Click();
}

bool frmSpecialExam::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cmdClinicalCategory && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            cmdClinicalCategory_KeyDown(kDeleteKey, 0);
            // Returning true ends the handling of the key here, so the combo box does not see it
            // as well.
            return true;
        }
    }
    return LabEntryScreen::eventFilter(watched, event);
}

// ---------------------------------------------------------------- checks and saving

void frmSpecialExam::Validate_Data() {
    mSaveRefused = false;
    try {
        if (dtDate->Value().isNull()) return refuse(dtDate->Refusal(QStringLiteral("The lab or exam date must be entered.")), dtDate);
        if (dtTime->Value().isNull()) return refuse(dtTime->Refusal(QStringLiteral("The lab or exam time must be entered.")), dtTime);
        if (enteredInFuture(nullptr)) return;
        const QDateTime entered = enteredMoment();
        if (!admissionAndBirthAllow(entered, QStringLiteral("MM/dd/yyyy hh:mm"))) return;
        if (!numbersReadable()) return;

        const QVariant labName = cmbLabName->BoundText();
        if (cmbLabName->text().isEmpty() || labName.isNull() || labName.toString().isEmpty())
            return refuse(QStringLiteral("The lab/exam name must be entered."), cmbLabName);

        mLabNameChanged = false;
        Recordset& r = rs();
        // Only a new entry is checked for a duplicate. It is one when the same stay already has
        // the same type at the same moment; two different types at one moment are both accepted.
        if (r.EditMode() == adEditAdd) {
            Recordset& query = *mLookupRecordset;
            // The lookup recordset is used again from call to call, so an earlier result has to be
            // closed before the next Open.
            if (query.isOpen()) query.Close();
            query.Open(QStringLiteral("select LabID from SpecialExam where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                      "and dbo.CombineDateTime(DataDate, DataTime) = $4 and LabName = $5"),
                       {gOrgID, gCurrentPatientID, gCurrentAdmitID, entered, labName});
            // A recordset that is at its beginning and its end at once has no rows, so anything
            // else means a match was found.
            if (!(query.bof() && query.eof()))
                return refuse(QStringLiteral("A lab or exam already exists for this date and time."), dtTime);
            return;
        }
        // The choice goes into the row before the comparison. OriginalValue still gives the type
        // as it was loaded, so the two can be told apart.
        r["LabName"] = labName;
        const QVariant before = r["LabName"].OriginalValue();
        // The types are compared as text without regard to case, so a stored 7 and a chosen "7"
        // count as unchanged. A stored Null counts as changed.
        mLabNameChanged = before.isNull() || before.toString().compare(labName.toString(), Qt::CaseInsensitive) != 0;
        // Changing the type would leave the reminder fulfilled by an exam of another type. Other
        // fields of such an exam can still be edited.
        if (!r["ReminderIDFullfilled"].isNull() && mLabNameChanged) {
            if (transferActive())
                return refuse(QStringLiteral("This lab/exam fulfilled a reminder.  As a result, the lab/exam type "
                                             "cannot be changed. "),
                              nullptr);
            return refuse(QStringLiteral("This lab/exam fulfilled a reminder.  As a result, the lab/exam type cannot be "
                                         "changed.  Delete this lab/exam and re-enter if a change in lab/exam type is "
                                         "required."),
                          cmbLabName);
        }
    } catch (const RuntimeError& e) {
        reportUnexpected(e.number(), e.description(), QStringLiteral(".Validate_Data"), false);
    }
}

// Saves only when the checks left both flags down, and calls saveDone only when the save did too.
// It is also the last stop for an error thrown after the commit in Save_Fields.
void frmSpecialExam::Apply_Routine() {
    try {
        Validate_Data();
        // A check that failed on an error saves nothing either.
        if (mSaveRefused || mErrorOccurred) return;
        Save_Fields();
        if (mErrorOccurred || mSaveRefused) return;
        saveDone();
    } catch (const RuntimeError& e) {
        reportUnexpected(e.number(), e.description(), QStringLiteral(".Apply_Routine"), false);
    }
}

void frmSpecialExam::Save_Fields() {
    Connection& cn = DE1().CNN1;
    Recordset& r = rs();
    // Within a transfer or an already open transaction the save joins that transaction and neither
    // commits nor rolls it back here; its owner decides.
    const bool ownTransaction = !transferActive() && !cn.inTransaction();
    // Every save counts its own key retries.
    mKeyAttempts = 0;
    // The transaction is tested again because it may already have ended when this runs, and a
    // second rollback would then have nothing to act on.
    auto rollBack = [&] {
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
    };
    // Takes back unsaved values in the row, so that a failed save does not leave it in edit or add
    // mode. The position is tested first, as there is no current row at either end.
    auto dropPending = [&] {
        if (r.isOpen() && !r.bof() && !r.eof() && r.EditMode() != adEditNone) r.CancelUpdate();
    };
    // Separates errors of the save from errors of the reminder step that follows the commit. Past
    // the commit there is nothing to roll back, so those errors are thrown on to Apply_Routine and
    // the exam stays saved.
    bool committed = false;
    try {
        if (ownTransaction) cn.BeginTrans();
        if (refusedAsGone(rollBack)) return;
        SaveBoundValues();
        writeEntryStamp(r);
        r["Normal"] = findingOf(optNormal);
        r["positive"] = findingOf(optPositive);
        r["OrgID"] = gOrgID;
        r["PatientID"] = gCurrentPatientID;

        if (r.EditMode() != adEditAdd) {
            // The change is audited before Update, while the row still has its original values
            // beside the new ones.
            Audit_Change(r, QStringLiteral("SpecialExam"), gCurrentPatientID, {}, {});
            r.Update();
            if (transferActive()) return;
            if (ownTransaction) cn.CommitTrans();
            committed = true;
            // An existing exam is matched to a reminder only if its type has changed and it
            // fulfils none yet, so saving a corrected value or comment does not raise the question
            // again.
            if (r["ReminderIDFullfilled"].isNull() && mLabNameChanged) fulfilReminder(r);
            return;
        }

        mNewLabID = GetNewKey(QStringLiteral("SpecialExam"), QStringLiteral("LabID"));
        r["LabID"] = mNewLabID;
        for (;;) {
            try {
                r.Update();
                break;
            } catch (const RuntimeError& e) {
                // Another workstation took the key: the next one is tried.
                if (!e.isUniqueViolation()) throw;
                // The count rises with each key already taken. The 10000th collision still leads
                // to another try, and the 10001st gives up.
                if (++mKeyAttempts > kKeyAttemptLimit) {
                    mSaveRefused = true;
                    if (transferActive()) {
                        gInterfaceErrorFlag = true;
                        gInterfaceErrorText = kKeyLimit;
                        return;
                    }
                    rollBack();
                    MsgBox(kNotMade + kLineBreaks + kKeyLimit, vbOKOnly, kMessageTitle);
                    return;
                }
                // The member moves along with the row, so newLabID gives the key that was finally
                // stored. If 501 and 502 are taken, it ends at 503.
                r["LabID"] = ++mNewLabID;
            }
        }
        // The insert is audited after Update, because the key may have moved during the retries
        // and is settled only now.
        Audit_Insert_Or_Delete(r, QStringLiteral("SpecialExam"), gCurrentPatientID, {}, {});
        if (transferActive()) return;
        if (ownTransaction) cn.CommitTrans();
        committed = true;
        fulfilReminder(r);
    } catch (const RuntimeError& e) {
        if (committed) throw;
        mErrorOccurred = true;
        dropPending();
        // A concurrency conflict means the row on screen is out of date, so the screen is unloaded
        // and has to be opened afresh. In a transfer the text goes to the interface globals and no
        // box is shown.
        if (e.number() == dberr::ConcurrencyConflict) {
            if (transferActive()) {
                gInterfaceErrorFlag = true;
                gInterfaceErrorText = kNotMade + kLineBreaks + kOtherUserChanged;
            } else {
                rollBack();
                MsgBox(kNotMade + kLineBreaks + kOtherUserChanged + kLineBreaks + kExitAndComeBack, vbOKOnly,
                       kMessageTitle);
            }
            unloadScreen();
            return;
        }
        // The rollback comes before the report, so that no transaction of this save stays open
        // while a message is waiting.
        if (!transferActive()) rollBack();
        reportUnexpected(e.number(), e.description(), QStringLiteral(".Save_Fields"), true);
    }
}

QString frmSpecialExam::cancelConflictMessage(bool forTransfer) const {
    if (forTransfer) return kNotMade + kOtherUserChanged;
    return kNotMade + kLineBreaks + kOtherUserChanged + kLineBreaks + kExitAndComeBack;
}

QString frmSpecialExam::conflictTextSeparator() const { return kLineBreaks; }

// Both calls come after the commit and outside a transfer, so the exam's key is final and stored
// by the time the reminder is looked for.
void frmSpecialExam::fulfilReminder(Recordset& r) {
    // The exam is found by its key: two exams of one moment must not both take the reminder.
    FulfillOpenReminder(QStringLiteral("Special lab/exam"), cmbLabName->text(), 0, QStringLiteral("SpecialExam"),
                        QStringLiteral("LabID"), QStringLiteral("N"), r["LabID"].toDouble(), QString(), gUserID,
                        dtDate->Value().toDateTime(), dtTime->Value().toDateTime(), r["LabName"].toString());
}

void frmSpecialExam::deleteOwnRows(Recordset& entry) {
    // The reminder this exam fulfilled is open again, in the delete's transaction.
    const QVariant reminder = entry["ReminderIDFullfilled"].Value();
    // A Null means the exam never took a reminder, and there is nothing to reopen.
    if (!reminder.isNull()) ReopenReminder(reminder.toDouble());
}

} // namespace tavrel

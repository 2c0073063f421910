/*
 * Shows and stores the medication levels of one blood draw as a grid with a row per medication,
 * held as one MedLevel row and its MedLevelDetails rows. Populate_Fields builds the medication
 * list from the code table, lays the stored results over it and binds it to the grid, which edits
 * that list in place. A save runs through Apply_Routine, which commits the open cell, validates
 * and calls Save_Fields; this stores the MedLevel row, has the detail rows replaced from the list,
 * then adds a text summary to the MedLevel row. During a transfer SetMedLevelResult fills the same
 * list, and refusals go to the interface error globals.
 */
#include "labs/frmMedLevel.h"

#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "labs/DataMomentBox.h"
#include "labs/LabScreenParts.h"
#include "data/TypedNumbers.h"
#include "labs/ResultGrid.h"
#include "platform/UiSeam.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <optional>

namespace tavrel {

namespace {

constexpr LabScreenTraits kMedLevelTraits{
    "frmMedLevel", "MedLevel", "MedLevel", "Med Level", "Medication Level  -     -  LOGGED IN USERID: ",
    "Lab Text for Med Level ", "MedLevel",
    /*onlyTransferredRows*/ true, /*hidesEntryFlow*/ true, /*clearsResultInputs*/ true,
    /*resetsDataCombos*/ false, /*closesFreelyDuringTransfer*/ false, " cmdCancel_Click",
    /*duplicateEndsTransfer*/ false, "txtLabText", "LabText", "Date Drawn:", "Time Drawn:"};

const QString kMessageTitle = QStringLiteral("Error Message");
const QString kLineBreaks = QStringLiteral("\r\n\r\n");
const QString kNotMade = QStringLiteral("Your changes were not made.");
const QString kOtherUserChanged =
    QStringLiteral("Someone else has made changes to the same information; requiring your changes to be cancelled.");
const QString kExitAndComeBack = QStringLiteral(
    "When you press OK you will exit from the screen.  Come back to this screen to see the most current information.");
const QString kCode = QStringLiteral("Code");
const QString kDescription = QStringLiteral("CodeDescription");
const QString kValue = QStringLiteral("Value");
const QString kTiming = QStringLiteral("Timing");
// Retries allowed after a key collision. The counter is raised before it is compared, so
// collisions 1 to 1000 each lead to another try and the 1001st gives up.
constexpr int kKeyAttempts = 1000;
// The limit itself is accepted by the grid's check: 999999.99 passes and 1000000 is refused.
constexpr double kLargestValue = 999999.99;

// The Timing column's value list: stored value, shown text.
const std::vector<ResultGrid::ValueItem> kTimingItems{
    {QStringLiteral("pre"), QStringLiteral("Pre-dose")},
    {QStringLiteral("post"), QStringLiteral("Post-dose")},
    {QStringLiteral("random"), QStringLiteral("Random")},
};

// The handlers' error rules: the name after the form's in the transfer error
// text, and whether the screen closes once the error is told.
constexpr LabEntryScreen::HandlerRule kHandlerRules[] = {
    {".Form_Load", " Form_Load", false},
    {".cmdAdd_Click", " cmdAdd_Click", false},
    {".cmdEdit_Click", " cmdEdit_Click", true},
    {".cmdApply_Click", ".cmdApply_Click", true},
    {".cmdCancelAndStay_Click", ".cmdCancelAndStay_Click", false},
    {"cmdDelete_Click", "cmdDelete_Click", false},
    {".cmdPrevious_Click", " cmdPrevious_Click", true},
    {".cmdNext_Click", " cmdNext_Click", true},
};

// A number written as text, as the lab and the grid give it; none for other text.
std::optional<double> numberInText(const QString& text) { return ParseLabNumber(text); }

// A list value as a number: a typed cell holds text, a placed result a number.
std::optional<double> listNumber(const QVariant& value) {
    // Null means no result and must stay apart from 0, which is a result. A double is used as it
    // is; everything else goes through the text parser, so text that is not a number also counts
    // as no result.
    if (value.isNull()) return std::nullopt;
    if (value.typeId() == QMetaType::Double) return value.toDouble();
    return numberInText(value.toString());
}

// Every digit the value holds, never an exponent (0.00005, not 5e-05).
QString numberText(double value) { return StoredNumberText(value); }

} // namespace

const LabScreenTraits& medLevelTraits() { return kMedLevelTraits; }

frmMedLevel::frmMedLevel(QWidget* parent) : LabEntryScreen(kMedLevelTraits, parent) {
    // Code has no grid column. It stays in the list so that stored rows and lab results can be
    // matched to a medication and so that the save knows which code to write.
    mGridRecordset = ResultList({{kCode, 30}, {kDescription, 50}, {kValue, 0}, {kTiming, 30}});
    txtBloodTaken = addResultInput("txtBloodTaken", "BloodTaken", {3, 3}, false);
    grdMedLevels = createControl<ResultGrid>("grdMedLevels");
    ResultGrid::Column timing{kTiming, kTiming, kTimingItems, true, true, 140};
    timing.takesOtherText = true;
    // The leading spaces are part of the first caption, so grdMedLevels_BeforeColUpdate trims
    // captions before comparing them. Renaming a caption here without changing that method would
    // let the column's edits pass unchecked.
    grdMedLevels->setColumns({
        {QString(16, u' ') + QStringLiteral("Medication"), kDescription, {}, true, true, 240},
        {kValue, kValue, {}, true, true, 120},
        timing,
    });
    // The grid holds the address of this member, not a list of its own, so the member's content
    // must be exchanged through showList, which unbinds first.
    grdMedLevels->bind(&mGridRecordset);
    grdMedLevels->setCellCheck(
        [this](int col, const QString& value) { return grdMedLevels_BeforeColUpdate(col, value); });

    auto* panel = new QWidget(this);
    auto* page = new QVBoxLayout(panel);
    page->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QStringLiteral("Medication Level"), panel);
    heading->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    heading->setFont(bold);
    page->addWidget(heading);
    auto* blood = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Blood Taken:"), panel);
    caption->setBuddy(txtBloodTaken);
    blood->addWidget(caption);
    blood->addWidget(txtBloodTaken);
    blood->addWidget(new QLabel(QStringLiteral("ml"), panel));
    blood->addStretch();
    page->addLayout(blood);
    page->addWidget(grdMedLevels, 1);
    buildFrame(panel);
}

// ---------------------------------------------------------------- input state and display

void frmMedLevel::inputsSwitched(bool editable) {
    // Only Value and Timing follow the edit state. The medication name needs no switch here
    // because the cell check refuses each change to it.
    grdMedLevels->setColumnLocked(grdMedLevels->columnIndex(kValue), !editable);
    grdMedLevels->setColumnLocked(grdMedLevels->columnIndex(kTiming), !editable);
}

// Shows the test of the current row, or clears the screen when there is none. All reads come first
// and all display changes last, so the order of the steps must be kept.
void frmMedLevel::Populate_Fields() {
    if (!hasCurrentRow()) {
        Clear_Input();
        return;
    }
    Recordset& r = rs();
    const bool adding = r.EditMode() == adEditAdd;
    // A new test may have no key yet and then counts as 0. That does no harm, since the list for a
    // new test is read without the key.
    const std::int32_t medLevelID = r["MedLevelID"].isNull() ? 0 : r["MedLevelID"].toInt();
    // The test's list is read before any box changes: a failed read leaves
    // the test shown before, its boxes and its list together.
    ResultList list = medicationList(medLevelID);
    // A new test has no stored results to read. For a stored one, false means the error has
    // already been reported, so the method just leaves without touching the boxes.
    if (!adding && !readStoredResults(list, medLevelID)) return;
    LabEntryScreen::Populate_Fields();
    // No blood taken shows an empty box, not 0, that cannot be typed into.
    if (!adding && r["BloodTaken"].isNull()) txtBloodTaken->setReadOnly(true);
    mMedLevelID = medLevelID;
    showList(std::move(list));
}

// Empties and locks the date and time and rebuilds the medication list. When there is no current
// row, medicationList returns no rows, so the grid ends up empty as well.
void frmMedLevel::Clear_Input() {
    dtDate->setValue(QVariant());
    dtTime->setValue(QVariant());
    dtDate->setReadOnly(true);
    dtTime->setReadOnly(true);
    LoadNewMedLevels();
    lblUpdatedBy->clear();
    lblUpdatedOn->clear();
    LabEntryScreen::Clear_Input();
}

// ---------------------------------------------------------------- the medication list

void frmMedLevel::LoadNewMedLevels() { showList(medicationList(mMedLevelID)); }

// Builds the rows of the grid with Value and Timing still null. A new test lists the active codes
// marked for MedLevel; a stored test lists every active code and also the inactive ones it already
// uses, so that its results keep their row. Without a current row the list has its fields but no
// rows. The lookup record set is shared with readStoredResults, so it is read to its end here
// before that method reopens it.
ResultList frmMedLevel::medicationList(std::int32_t medLevelID) {
    ResultList list(mGridRecordset.fields());
    Recordset& query = *mLookupRecordset;
    if (query.isOpen()) query.Close();
    if (hasCurrentRow()) {
        if (rs().EditMode() == adEditAdd) {
            query.Open(QStringLiteral("select Code, CodeDescription from MedicationCodesGeneral "
                                      "where Active <> 0 and MedLevel <> 0 order by CodeDescription"));
        } else {
            query.Open(QStringLiteral("select Code, CodeDescription from MedicationCodesGeneral where Active <> 0 "
                                      "or Code in (select MedicationCodeID from MedLevelDetails where OrgID = $1 "
                                      "and MedLevelID = $2) order by CodeDescription"),
                       {gOrgID, medLevelID});
        }
        for (; !query.eof(); query.MoveNext())
            list.appendRow({{kCode, NullToString(query["Code"].Value())},
                            {kDescription, NullToString(query["CodeDescription"].Value())},
                            {kValue, QVariant()},
                            {kTiming, QVariant()}});
        list.sortBy(kDescription);
    }
    return list;
}

// The grid is unbound while the list is replaced, so that it cannot read rows that are being
// moved, and is then bound to the same member again.
void frmMedLevel::showList(ResultList list) {
    grdMedLevels->bind(nullptr);
    mGridRecordset = std::move(list);
    grdMedLevels->bind(&mGridRecordset);
}

// Lays the stored results over the list, taking the first free row whose code matches without
// regard to case. With one list row for code A and stored results 5 and 7 for A, the 5 takes that
// row and marks it taken; the 7 finds no free row and is appended with its own. Returns false once
// a failure has been reported; outside a transfer the screen is then closed too.
bool frmMedLevel::readStoredResults(ResultList& list, std::int32_t medLevelID) {
    try {
        Recordset& query = *mLookupRecordset;
        if (query.isOpen()) query.Close();
        query.Open(QStringLiteral("select d.MedicationCodeID, d.Result, d.Timing, c.CodeDescription "
                                  "from MedLevelDetails d left join MedicationCodesGeneral c on c.Code = d.MedicationCodeID "
                                  "where d.OrgID = $1 and d.MedLevelID = $2 order by d.MedLevelDetailsID"),
                   {gOrgID, medLevelID});
        // Every stored result gets a row of its own, since the save writes the
        // list back in place of the stored rows: a code retired since, a second
        // result of one code and a code stored in other letter case are kept.
        std::vector<bool> taken(std::size_t(list.rowCount()), false);
        bool added = false;
        for (; !query.eof(); query.MoveNext()) {
            const QVariant code = query["MedicationCodeID"].Value();
            const QString codeText = NullToString(code);
            int row = -1;
            for (int i = 0; i < list.rowCount() && row < 0; ++i)
                if (!taken[std::size_t(i)] &&
                    NullToString(list.value(i, kCode)).compare(codeText, Qt::CaseInsensitive) == 0)
                    row = i;
            if (row < 0) {
                const QVariant description = query["CodeDescription"].Value();
                // The left join gives a null description when the code is no longer in the code
                // table; the code itself is then shown as the name.
                row = list.appendRow({{kCode, code}, {kDescription, description.isNull() ? code : description}});
                taken.push_back(false);
                added = true;
            }
            taken[std::size_t(row)] = true;
            // The code as stored, so that a save writes it back unchanged.
            list.setValue(row, kCode, code);
            list.setValue(row, kValue, query["Result"].Value());
            list.setValue(row, kTiming, query["Timing"].Value());
        }
        // Sorting has to wait until the loop is done. The taken flags go by row number, so moving
        // rows earlier would tie the flags to the wrong medications.
        if (added) list.sortBy(kDescription);
        return true;
    } catch (const RuntimeError& e) {
        // The server out of reach: the caller's guard tells it, and nothing was shown yet.
        if (!transferActive() && IsPassingDbError(e)) throw;
        reportUnexpected(e.number(), e.description(), QStringLiteral(" Get_MedLevelDetails"), true);
        if (!transferActive()) unloadScreen();
        return false;
    }
}

// Removes all detail rows of one test. They are read and audited as deleted first, because after
// the delete statement there would be nothing left to audit. Both steps use the shared connection
// and so belong to whatever transaction the caller has open there.
void frmMedLevel::deleteDetailRows(std::int32_t medLevelID) {
    Recordset details;
    details.setActiveConnection(&DE1().CNN1);
    details.setCursorType(adOpenStatic);
    details.setLockType(adLockReadOnly);
    details.Open(QStringLiteral("select * from MedLevelDetails where OrgID = $1 and MedLevelID = $2"),
                 {gOrgID, medLevelID});
    for (; !details.eof(); details.MoveNext())
        Audit_Insert_Or_Delete(details, QStringLiteral("MedLevelDetails"), gCurrentPatientID, QStringLiteral("del"), {});
    DE1().CNN1.Execute(QStringLiteral("delete from MedLevelDetails where OrgID = $1 and MedLevelID = $2"),
                       {gOrgID, medLevelID});
}

// Takes the key from the entry handed in, not from mMedLevelID, which belongs to the test last
// shown or saved.
void frmMedLevel::deleteOwnRows(Recordset& entry) { deleteDetailRows(entry["MedLevelID"].toInt()); }

void frmMedLevel::handlerErrorRule(QString& procedure, bool& unload) const {
    applyHandlerRule(kHandlerRules, procedure, unload);
}

void frmMedLevel::Save_MedLevelDetails() {
    mValueSummary.clear();
    Recordset inserts;
    // Drops the half-made detail row before filling the globals. The number is passed as text
    // because one case has a name in place of a numeric error code.
    auto fail = [&](const QString& number, const QString& description) {
        if (inserts.isOpen() && inserts.EditMode() != adEditNone) inserts.CancelUpdate();
        gErrDescription = description;
        gErrNumber = number;
        gErrModule = objectName();
        gErrProcedure = QStringLiteral("Save_MedLevelDetails");
    };
    try {
        inserts.setActiveConnection(&DE1().CNN1);
        inserts.setCursorType(adOpenStatic);
        inserts.setLockType(adLockOptimistic);
        // Opened to give AddNew the table's columns; whatever rows it returns are not read.
        inserts.Open(QStringLiteral("select * from MedLevelDetails where MedLevelID = 0"));
        // The old rows go before the new ones are added. This is also how clearing a cell deletes
        // its result: the row is removed here and then skipped in the loop.
        deleteDetailRows(mMedLevelID);

        for (int row = 0; row < mGridRecordset.rowCount(); ++row) {
            // A zero is a result too; only an empty value is left out.
            const std::optional<double> value = listNumber(mGridRecordset.value(row, kValue));
            if (!value) continue;
            const QString timing = NullToString(mGridRecordset.value(row, kTiming));
            std::int32_t key = GetNewKey(QStringLiteral("MedLevelDetails"), QStringLiteral("MedLevelDetailsID"));
            inserts.AddNew();
            inserts["OrgID"] = gOrgID;
            inserts["MedLevelDetailsID"] = key;
            inserts["MedLevelID"] = mMedLevelID;
            inserts["MedicationCodeID"] = mGridRecordset.value(row, kCode);
            // A blank timing is stored as null, not as empty text.
            inserts["Timing"] = timing.trimmed().isEmpty() ? QVariant() : QVariant(timing);
            inserts["Result"] = *value;
            inserts["UpdatedBy"] = gUserID;
            inserts["UpdatedOn"] = GetServerDateTime();
            // The new row stays pending between tries and only its key changes: if 120 is taken,
            // 121 is tried next with the other fields as set above. Errors other than a duplicate
            // key leave the loop for the outer handler.
            for (int attempts = 0;;) {
                try {
                    inserts.Update();
                    break;
                } catch (const RuntimeError& e) {
                    // Another workstation took the key: the next one is tried.
                    if (!e.isUniqueViolation()) throw;
                    if (++attempts > kKeyAttempts) {
                        fail(QStringLiteral("KeyGenerationAttemptLimit"),
                             QStringLiteral("CRITICAL ERROR - ") + QStringLiteral(" - ") +
                                 QStringLiteral("Your changes were not made. Over 1000 attempts were made to update "
                                                "the MedLevelDetails table without success. "));
                        return;
                    }
                    inserts["MedLevelDetailsID"] = ++key;
                }
            }
            if (!mValueSummary.isEmpty()) mValueSummary += QStringLiteral(", ");
            mValueSummary += NullToString(mGridRecordset.value(row, kDescription)) + QStringLiteral(": ") +
                             numberText(*value);
            if (!timing.trimmed().isEmpty()) mValueSummary += QStringLiteral(" (") + timing + u')';
        }
    } catch (const RuntimeError& e) {
        fail(QString::number(e.number()), e.description());
    }
}

// Checks a typed cell before it reaches the list; true refuses the change and false lets it
// through. An empty value is allowed, since that is how a result is removed.
bool frmMedLevel::grdMedLevels_BeforeColUpdate(int colIndex, const QString& newValue) {
    const QString caption = grdMedLevels->column(colIndex).caption.trimmed().toLower();
    if (caption == QLatin1String("medication")) return true;
    if (caption == QLatin1String("value")) {
        const QString text = newValue.trimmed();
        if (text.isEmpty()) return false;
        const std::optional<double> value = numberInText(text);
        if (!value) {
            // A comma is neither a decimal mark nor a thousands separator here: the user is told which value failed.
            MsgBox(text.contains(u',') || ExceedsTypedDigits(text) ? NotANumberMessage(text)
                                       : QStringLiteral("The Medication Level Value must be a numeric value"),
                   vbOKOnly);
            return true;
        }
        if (*value > kLargestValue) {
            MsgBox(QStringLiteral("The Medication Level Value can not be over 999,999.99"), vbOKOnly);
            return true;
        }
        return false;
    }
    if (caption == QLatin1String("timing")) {
        // Timing is compared with the stored words pre, post and random, in either letter case,
        // and not with the longer texts shown in the value list.
        const QString timing = newValue.trimmed().toLower();
        if (timing.isEmpty() || timing == QLatin1String("pre") || timing == QLatin1String("post") ||
            timing == QLatin1String("random"))
            return false;
        MsgBox(QStringLiteral("The Medication Level Timing Value can only be 'Post-Dose', 'Pre-Dose', or 'Random'"),
               vbOKOnly);
        return true;
    }
    return false;
}

// Places one lab result in the list; nothing is stored until a save. Refusals set the interface
// error globals and leave the list as it was. MedTiming is also an output: "Post-Dose" comes back
// as "post", the form the Timing column stores, while null is accepted as no timing.
void frmMedLevel::SetMedLevelResult(const QString& MedDescr, const QString& MedResult, QVariant& MedTiming,
                                    bool IsCorrection, bool& passToComments) {
    passToComments = false;
    auto refuse = [](const QString& text) {
        gInterfaceErrorFlag = true;
        gInterfaceErrorText = text;
    };
    try {
        if (MedDescr.trimmed().isEmpty()) return refuse(QStringLiteral("No Medication Code."));
        // An empty list has no first row to start the search from.
        if (mGridRecordset.rowCount() == 0)
            throw RuntimeError(3021, QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                                    "deleted. Requested operation requires a current record."));
        int row = -1;
        // The search stops at the first row with this code, so a second row of the same code is
        // not reached.
        for (int i = 0; i < mGridRecordset.rowCount() && row < 0; ++i)
            if (NullToString(mGridRecordset.value(i, kCode)).toLower() == MedDescr.toLower()) row = i;
        if (row < 0) return refuse(QStringLiteral("Invalid Medication Code."));

        if (!MedTiming.isNull()) {
            const QString timing = MedTiming.toString().toLower();
            if (timing == QLatin1String("post-dose")) MedTiming = QStringLiteral("post");
            else if (timing == QLatin1String("pre-dose")) MedTiming = QStringLiteral("pre");
            else if (timing != QLatin1String("pre") && timing != QLatin1String("post") &&
                     timing != QLatin1String("random"))
                return refuse(QStringLiteral("Invalid timing. Can only be PRE-DOSE, POST-DOSE, RANDOM or Nothing."));
        }

        // A filled cell is overwritten only by a correction. This check comes before any change to
        // the list, so a refused result leaves the earlier value and timing in place.
        const QString held = NullToString(mGridRecordset.value(row, kValue)).trimmed();
        if (!held.isEmpty() && !IsCorrection)
            return refuse(QStringLiteral("An error occurred trying to place") + QStringLiteral(" the ") + MedDescr +
                          QStringLiteral(" result ") + MedResult + QStringLiteral(" with timing ") +
                          NullToString(MedTiming) +
                          QStringLiteral(" into the form.  There is already a value for this date/time, and the "
                                         "interface will not overwrite existing data unless the transaction is a "
                                         "correction of a prior transaction."));

        if (const std::optional<double> value = numberInText(MedResult)) {
            mGridRecordset.setValue(row, kValue, *value);
            mGridRecordset.setValue(row, kTiming, MedTiming);
        } else {
            // A result in words, such as "hemolyzed", cannot go in the numeric cell. The cell and
            // its timing are emptied, which for a correction also removes the earlier number, and
            // passToComments tells the caller that the text still has to be kept elsewhere. A
            // blank result empties the cell without setting the flag.
            mGridRecordset.setValue(row, kValue, QVariant());
            mGridRecordset.setValue(row, kTiming, QVariant());
            passToComments = !MedResult.trimmed().isEmpty();
        }
        grdMedLevels->refresh();
    } catch (const RuntimeError& e) {
        reportUnexpected(e.number(), e.description(), QStringLiteral(" SetMedLevelResult"), true);
    }
}

// ---------------------------------------------------------------- checks and saving

void frmMedLevel::Validate_Data() {
    // A failed check must also stop the save, so mSaveRefused is set before anything is reported.
    // After a passing failure the method ends with the screen still open; other errors close it.
    try {
        LabEntryScreen::Validate_Data();
    } catch (const RuntimeError& e) {
        mSaveRefused = true;
        if (toldPassingFailure(e.number(), e.description())) return;
        reportUnexpected(e.number(), e.description(), QStringLiteral(" Validate_Data"), true);
        if (!Unloaded()) unloadScreen();
    }
}

void frmMedLevel::Apply_Routine() {
    try {
        // The cell still being edited must reach the list first, or the save would write its
        // former value.
        grdMedLevels->commitPendingEdit();
        Validate_Data();
        if (mSaveRefused || mErrorOccurred) return;
        Save_Fields();
        if (mSaveRefused) return;
        // Save_Fields may have closed the screen itself, hence the check before closing it here. A
        // refused save has already returned above and leaves the screen open.
        if (mErrorOccurred) {
            if (!Unloaded()) unloadScreen();
            return;
        }
        saveDone();
    } catch (const RuntimeError& e) {
        reportUnexpected(e.number(), e.description(), QStringLiteral(" Apply_Routine"), false);
    }
}

// Stores the MedLevel row, its details and the audit entries as one unit. It begins, commits and
// rolls back a transaction only when no transfer is active and none is open on the connection;
// otherwise that is left to whoever opened it.
void frmMedLevel::Save_Fields() {
    Connection& cn = DE1().CNN1;
    Recordset& r = rs();
    const bool ownTransaction = !transferActive() && !cn.inTransaction();
    auto rollBack = [&] {
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
    };
    // CancelUpdate is called only on an open set with a current row and a pending edit, so the
    // failure paths below can use this whatever point the save had reached.
    auto dropPending = [&] {
        if (r.isOpen() && !r.bof() && !r.eof() && r.EditMode() != adEditNone) r.CancelUpdate();
    };
    try {
        if (ownTransaction) cn.BeginTrans();
        if (refusedAsGone(rollBack)) return;
        SaveBoundValues();
        writeEntryStamp(r);
        r["OrgID"] = gOrgID;
        r["PatientID"] = gCurrentPatientID;

        // Noted before the first Update, because the choice of audit entry further down still
        // depends on it.
        const bool adding = r.EditMode() == adEditAdd;
        // A new MedLevel row is stored before its details, since they carry its key. A stored test
        // skips this and is updated once, at the end.
        if (adding) {
            std::int32_t key = GetNewKey(QStringLiteral("MedLevel"), QStringLiteral("MedLevelID"));
            r["MedLevelID"] = key;
            for (int attempts = 0;;) {
                try {
                    r.Update();
                    break;
                } catch (const RuntimeError& e) {
                    if (!e.isUniqueViolation()) throw;
                    if (++attempts > kKeyAttempts) {
                        mErrorOccurred = true;
                        dropPending();
                        if (transferActive()) {
                            gInterfaceErrorFlag = true;
                            gInterfaceErrorText = QStringLiteral("Your changes were not made. Over 1000 attempts were "
                                                                 "made to update the MedLevel table without success.");
                            return;
                        }
                        rollBack();
                        MsgBox(kNotMade + kLineBreaks +
                                   QStringLiteral("Over 1000 attempts were made to update the MedLevel table without "
                                                  "success"),
                               vbOKOnly, kMessageTitle);
                        unloadScreen();
                        return;
                    }
                    r["MedLevelID"] = ++key;
                }
            }
        }
        // Read back from the row after the loop, because a collision may have moved the key on
        // from the one first drawn. The details are written under this member.
        mMedLevelID = r["MedLevelID"].toInt();

        Save_MedLevelDetails();
        if (ProcessErrorGlobalFound(QStringLiteral("rollback"))) {
            // The globals are cleared once seen, so that a later save does not take this error for
            // its own.
            ClearErrorGlobals();
            dropPending();
            // Nothing of the test was stored (the transaction went back): the
            // screen closes rather than show it.
            mErrorOccurred = true;
            rollBack();
            unloadScreen();
            return;
        }

        // The summary is complete only after the details are written, so a new test gets a second
        // Update here. The audit entry is made before that Update, while the edit is still
        // pending, and inside the same transaction.
        r["ValueSummary"] = mValueSummary;
        if (adding) Audit_Insert_Or_Delete(r, QStringLiteral("MedLevel"), gCurrentPatientID, {}, {});
        else Audit_Change(r, QStringLiteral("MedLevel"), gCurrentPatientID, {}, {});
        r.Update();
        if (ownTransaction) cn.CommitTrans();
    } catch (const RuntimeError& e) {
        // The typed test stays pending to be saved again.
        if (!transferActive() && IsPassingDbError(e)) {
            // Only the transaction goes back here; unlike the paths below, this one does not call
            // dropPending.
            rollBack();
            toldPassingFailure(e.number(), e.description());
            return;
        }
        mErrorOccurred = true;
        dropPending();
        if (e.number() == dberr::ConcurrencyConflict) {
            // In a transfer the conflict is handed over as text, with no message box and no
            // rollback. For a user the transaction is rolled back before the box opens, so it is
            // not held while the box waits for an answer, and the screen then closes because its
            // row is out of date.
            if (transferActive()) {
                gInterfaceErrorFlag = true;
                gInterfaceErrorText = kNotMade + kLineBreaks + kOtherUserChanged;
                return;
            }
            rollBack();
            MsgBox(kNotMade + kLineBreaks + kOtherUserChanged + kLineBreaks + kExitAndComeBack, vbOKOnly,
                   kMessageTitle);
            unloadScreen();
            return;
        }
        if (!transferActive()) rollBack();
        reportUnexpected(e.number(), e.description(), QStringLiteral(".Save_Fields"), false);
    }
}

} // namespace tavrel

/*
 * Shows and edits toxicology screens: one DrugScreen row with its source, plus a grid of results
 * stored as DrugScreenDetails rows. The grid works on mGridRecordset, an in-memory list that is
 * built from the code table, filled with the stored results and swapped in whole. Apply_Routine
 * commits the open cell, validates, then calls Save_Fields, which stores the entry first, replaces
 * its detail rows and writes their summary back to the entry. That work runs in one transaction,
 * owned here unless a transfer or an already open transaction owns it. SetToxResult lets an
 * interface place results in the same list, reporting refusals through the interface error
 * globals.
 */
#include "labs/frmDrugScreen.h"

#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "labs/DataMomentBox.h"
#include "labs/ResultGrid.h"
#include "platform/UiSeam.h"

#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Unlike the CBC and blood gas screens, this one sets hidesEntryFlow and
// closesFreelyDuringTransfer.
constexpr LabScreenTraits kDrugScreenTraits{
    "frmDrugScreen", "DrugScreen", "DrugScreen", "blood draw", "Toxicology  -     -  LOGGED IN USERID: ",
    "Lab Text for Toxicology ", "Drug Screen",
    /*onlyTransferredRows*/ true, /*hidesEntryFlow*/ true, /*clearsResultInputs*/ false,
    /*resetsDataCombos*/ false, /*closesFreelyDuringTransfer*/ true, ".cmdCancel_Click"};

const QString kMessageTitle = QStringLiteral("Error Message");
const QString kResults = QStringLiteral("Results");
const QString kLineBreaks = QStringLiteral("\r\n\r\n");
const QString kNotMade = QStringLiteral("Your changes were not made.");
const QString kOtherUserChanged =
    QStringLiteral("Someone else has made changes to the same information; requiring your changes to be cancelled.");
const QString kExitAndComeBack = QStringLiteral(
    "When you press OK you will exit from the screen.  Come back to this screen to see the most current information.");
// Used for both entry and detail keys. The error messages spell out 1000 as text, so they must be
// changed along with it.
constexpr int kKeyAttempts = 1000;

// The Results column's value list: stored value, shown text, in this order.
const std::vector<ResultGrid::ValueItem> kResultItems{
    {QStringLiteral("Positive"), QStringLiteral("Positive")},
    {QStringLiteral("None Det"), QStringLiteral("None Detected")},
    {QStringLiteral("Refused"), QStringLiteral("Refused")},
    {QStringLiteral("Unknown"), QStringLiteral("Unknown")},
};

// The handlers' error rules: the name after the form's in the transfer error
// text, and whether the screen closes once the error is told.
constexpr LabEntryScreen::HandlerRule kHandlerRules[] = {
    {".Form_Load", " Form_Load", false},
    {".Form_Activate", " Form_Activate", true},
    {".cmdAdd_Click", " cmdAdd_Click", false},
    {".cmdEdit_Click", " cmdEdit_Click", true},
    {".cmdApply_Click", ".cmdApply_Click", true},
    {".cmdCancelAndStay_Click", ".cmdCancelAndStay_Click", false},
    {".cmdCancel_Click", ".cmdCancel_Click", false},
    {"cmdDelete_Click", ".cmdDelete_Click", false},
    {".cmdPrevious_Click", " cmdPrevious_Click", true},
    {".cmdNext_Click", " cmdNext_Click", true},
    {".cmdDiagnoses_Click", ".cmdDiagnoses_Click", true},
};

// The largest key of the column over the whole table plus 1, read through the work record set.
std::int32_t newKey(const char* table, const char* column) {
    return NewKey(DE1().CNN1, QString::fromLatin1(table), QString::fromLatin1(column));
}

} // namespace

const LabScreenTraits& drugScreenTraits() { return kDrugScreenTraits; }

frmDrugScreen::frmDrugScreen(QWidget* parent) : LabEntryScreen(kDrugScreenTraits, parent) {
    // The list building, the saving and SetToxResult address these fields by name, and the grid
    // columns below bind to the same names, so a rename has to be made everywhere.
    mGridRecordset = ResultList({{QStringLiteral("ToxScreenCode"), 9},
                                 {QStringLiteral("Description"), 30},
                                 {QStringLiteral("Result"), 9}});
    cmbSource = createControl<DataCombo>("cmbSource");
    // The user may type a source that is not listed. Checking and saving read the combo's text and
    // not a bound id, so typed text is stored as it stands, and NoInsert keeps it out of the list.
    cmbSource->setEditable(true);
    cmbSource->setInsertPolicy(QComboBox::NoInsert);
    grdScreens = createControl<ResultGrid>("grdScreens");
    grdScreens->setColumns({
        {QString(16, u' ') + QStringLiteral("Screen"), QStringLiteral("Description"), {}, true, true, 240},
        {kResults, QStringLiteral("Result"), kResultItems, true, true, 140},
        {QStringLiteral("ToxScreenCode"), QStringLiteral("ToxScreenCode"), {}, true, false},
    });
    // The grid is given the address of the member list, which is why showList unbinds it before
    // replacing the contents.
    grdScreens->bind(&mGridRecordset);
    connect(grdScreens, &ResultGrid::keyDown, this, [this] { grdScreens_KeyDown(); });

    auto* panel = new QWidget(this);
    auto* page = new QVBoxLayout(panel);
    page->setContentsMargins(0, 0, 0, 0);
    auto* source = new QLabel(QStringLiteral("Source:"), panel);
    source->setBuddy(cmbSource);
    page->addLayout(labelledRow(source, cmbSource));
    page->addWidget(grdScreens, 1);
    buildFrame(panel);
}

// The column is found by its heading, so locking and result lookup do not depend on the order of
// the columns.
int frmDrugScreen::resultsColumn() const { return grdScreens->columnIndex(kResults); }

void frmDrugScreen::Form_Load() {
    // The specimen sources the dispatcher opened.
    fillCombo(cmbSource, DE1().rs(QStringLiteral("FormCodes1")), QStringLiteral("Description"),
              QStringLiteral("SourceID"));
    LabEntryScreen::Form_Load();
}

// ---------------------------------------------------------------- input state and display

void frmDrugScreen::Disable_Input() {
    LabEntryScreen::Disable_Input();
    cmbSource->setEnabled(false);
    // Only the Result column is locked; this method does not disable the grid, so a long list can
    // still be scrolled.
    grdScreens->setColumnLocked(resultsColumn(), true);
}

void frmDrugScreen::Enable_Input() {
    LabEntryScreen::Enable_Input();
    cmbSource->setEnabled(true);
    grdScreens->setColumnLocked(resultsColumn(), false);
}

void frmDrugScreen::Populate_Fields() {
    // Without a current row there is no entry to read, so the screen is emptied instead.
    if (!hasCurrentRow()) {
        Clear_Input();
        return;
    }
    Recordset& r = rs();
    // An entry that has no key yet counts as 0 until Save_Fields gives it one.
    const std::int32_t drugScreenID = r["DrugScreenID"].isNull() ? 0 : r["DrugScreenID"].toInt();
    // The entry's list is read before any box changes: a failed read leaves
    // the entry shown before, its boxes and its list together.
    ResultList list = toxScreenList(drugScreenID);
    // An entry being added has no stored details, so its results start out blank.
    if (r.EditMode() != adEditAdd) readStoredResults(list, drugScreenID);
    LabEntryScreen::Populate_Fields();
    cmbSource->setText(NullToString(r["Source"].Value()));
    // Set only after both reads have succeeded, so the id, the boxes and the list belong to the
    // same entry.
    mDrugScreenID = drugScreenID;
    showList(std::move(list));
}

void frmDrugScreen::Clear_Input() {
    dtDate->setValue(QVariant());
    dtTime->setValue(QVariant());
    dtDate->setReadOnly(true);
    dtTime->setReadOnly(true);
    cmbSource->setText(QStringLiteral(" "));
    cmbSource->setEnabled(false);
    // With no current row this yields an empty list; with one it lists the codes without their
    // results.
    LoadNewToxScreens();
    lblUpdatedBy->clear();
    lblUpdatedOn->clear();
    LabEntryScreen::Clear_Input();
}

void frmDrugScreen::newEntryStarted() {
    cmbSource->setText(QStringLiteral(" "));
    // During a transfer no one is typing, so the focus is left alone.
    if (!transferActive()) cmbSource->setFocus();
}

// ---------------------------------------------------------------- the results list

void frmDrugScreen::LoadNewToxScreens() { showList(toxScreenList(mDrugScreenID)); }

ResultList frmDrugScreen::toxScreenList(std::int32_t drugScreenID) {
    // A separate list with the same fields is filled, so the one on show stays intact if a query
    // throws.
    ResultList list(mGridRecordset.fields());
    Recordset& query = *mLookupRecordset;
    // This record set is shared with readStoredResults and Validate_Data. Each closes it before
    // opening its own query, so a loop over it must be finished before another of them is called.
    if (query.isOpen()) query.Close();
    if (hasCurrentRow()) {
        if (rs().EditMode() == adEditAdd) {
            // A new entry is offered active codes only, as it has no earlier results that need a
            // row.
            query.Open(QStringLiteral("select ToxScreenCodeID, Description from ToxScreenCodes where Active <> 0 "
                                      "order by Description"));
        } else {
            // A stored result keeps its row even when its code was deactivated or
            // removed since; a removed code shows by its id.
            query.Open(QStringLiteral(
                           "select c.ToxScreenCodeID, c.Description from ToxScreenCodes c where c.Active <> 0 "
                           "or c.ToxScreenCodeID in (select d.ToxScreenCodeID from DrugScreenDetails d "
                           "where d.OrgID = $1 and d.DrugScreenID = $2) "
                           "union select d.ToxScreenCodeID, d.ToxScreenCodeID from DrugScreenDetails d "
                           "where d.OrgID = $1 and d.DrugScreenID = $2 and d.ToxScreenCodeID is not null "
                           "and not exists (select 1 from ToxScreenCodes c where c.ToxScreenCodeID = d.ToxScreenCodeID) "
                           "order by 2"),
                       {gOrgID, drugScreenID});
        }
        for (; !query.eof(); query.MoveNext())
            list.appendRow({{QStringLiteral("ToxScreenCode"), NullToString(query["ToxScreenCodeID"].Value())},
                            {QStringLiteral("Description"), NullToString(query["Description"].Value())}});
        // Sorted again in memory, so the order on show is the list's own, whichever query filled
        // it.
        list.sortBy(QStringLiteral("Description"));
    }
    return list;
}

void frmDrugScreen::showList(ResultList list) {
    // The grid lets go of the list first, so it never looks at rows while they are being moved
    // away, and it reads the new ones on the second bind.
    grdScreens->bind(nullptr);
    mGridRecordset = std::move(list);
    grdScreens->bind(&mGridRecordset);
}

void frmDrugScreen::readStoredResults(ResultList& list, std::int32_t drugScreenID) {
    Recordset& query = *mLookupRecordset;
    if (query.isOpen()) query.Close();
    // The list must already hold its code rows: results are matched to them by code, and none are
    // added here.
    query.Open(QStringLiteral("select ToxScreenCodeID, Result from DrugScreenDetails where OrgID = $1 and DrugScreenID = $2"),
               {gOrgID, drugScreenID});
    for (; !query.eof(); query.MoveNext()) {
        // Codes are compared as values.
        const int row = list.findRow(QStringLiteral("ToxScreenCode"), NullToString(query["ToxScreenCodeID"].Value()));
        // A detail without a matching row is skipped. If two details share a code, the one read
        // last is shown.
        if (row >= 0) list.setValue(row, QStringLiteral("Result"), NullToString(query["Result"].Value()));
    }
}

void frmDrugScreen::deleteDetailRows(std::int32_t drugScreenID) {
    // Its own record set is used, so the shared lookup query is not disturbed.
    Recordset details;
    details.setActiveConnection(&DE1().CNN1);
    details.setCursorType(adOpenStatic);
    details.setLockType(adLockReadOnly);
    details.Open(QStringLiteral("select * from DrugScreenDetails where OrgID = $1 and DrugScreenID = $2"),
                 {gOrgID, drugScreenID});
    // Each row is audited as deleted while it can still be read; the single delete below then
    // removes them together. No transaction is started here, so undoing the delete is up to the
    // caller's.
    for (; !details.eof(); details.MoveNext())
        Audit_Insert_Or_Delete(details, QStringLiteral("DrugScreenDetails"), gCurrentPatientID, QStringLiteral("del"), {});
    DE1().CNN1.Execute(QStringLiteral("delete from DrugScreenDetails where OrgID = $1 and DrugScreenID = $2"),
                       {gOrgID, drugScreenID});
}

void frmDrugScreen::deleteOwnRows(Recordset& entry) {
    // The id comes from the entry being deleted and not from mDrugScreenID, which follows the
    // entry on show.
    deleteDetailRows(entry["DrugScreenID"].toInt());
}

void frmDrugScreen::handlerErrorRule(QString& procedure, bool& unload) const {
    // Both arguments are references, so the matching rule in kHandlerRules can replace the
    // procedure name and the closing choice in the caller.
    applyHandlerRule(kHandlerRules, procedure, unload);
}

void frmDrugScreen::Save_DrugScreenDetails() {
    // The summary is rebuilt from nothing at each save and is complete only when the loop has
    // ended.
    mResultSummary.clear();
    Recordset inserts;
    // Database errors do not leave this method as exceptions. They are put into the gErr globals,
    // where Save_Fields looks right after the call, and a half-made insert is cancelled so the
    // record set is not left in edit mode.
    auto fail = [&](const QString& number, const QString& description) {
        if (inserts.isOpen() && inserts.EditMode() != adEditNone) inserts.CancelUpdate();
        gErrDescription = description;
        gErrNumber = number;
        gErrModule = objectName();
        gErrProcedure = QStringLiteral("Save_DrugScreenDetails");
    };
    try {
        inserts.setActiveConnection(&DE1().CNN1);
        inserts.setCursorType(adOpenStatic);
        inserts.setLockType(adLockOptimistic);
        // Opened to have a record set with the table's columns to add rows to; the stored details
        // are not needed here.
        inserts.Open(QStringLiteral("select * from DrugScreenDetails where DrugScreenID = 0"));
        // The old details go first and the filled rows are then inserted anew, so nothing has to
        // be matched up, but detail keys change with each save.
        deleteDetailRows(mDrugScreenID);

        for (int row = 0; row < mGridRecordset.rowCount(); ++row) {
            const QString result = NullToString(mGridRecordset.value(row, QStringLiteral("Result")));
            // A blank result gets no detail row. Since the old rows are already deleted, blanking
            // a result is how a stored one is removed.
            if (result.trimmed().isEmpty()) continue;
            // The key is asked for once per row, after the row before it was stored, so that row's
            // key is already counted.
            std::int32_t key = newKey("DrugScreenDetails", "DrugScreenDetailsID");
            inserts.AddNew();
            inserts["OrgID"] = gOrgID;
            inserts["DrugScreenDetailsID"] = key;
            inserts["DrugScreenID"] = mDrugScreenID;
            inserts["ToxScreenCodeID"] = mGridRecordset.value(row, QStringLiteral("ToxScreenCode"));
            inserts["Result"] = result;
            inserts["UpdatedBy"] = gUserID;
            inserts["UpdatedOn"] = GetServerDateTime();
            // The count starts again for each result row, so collisions on one row do not use up
            // the tries of the next.
            for (int attempts = 0;;) {
                try {
                    inserts.Update();
                    break;
                } catch (const RuntimeError& e) {
                    // Another workstation took the key: the next one is tried.
                    if (!e.isUniqueViolation()) throw;
                    // The 1001st collision gives up. Returning here leaves earlier rows inserted,
                    // and it is the caller's rollback that takes them out again.
                    if (++attempts > kKeyAttempts) {
                        fail(QStringLiteral("KeyGenerationAttemptLimit"),
                             QStringLiteral("CRITICAL ERROR - ") + QStringLiteral(" - ") +
                                 QStringLiteral("Your changes were not made. Over 1000 attempts were made to update "
                                                "the DrugScreenDetails table without success. "));
                        return;
                    }
                    inserts["DrugScreenDetailsID"] = ++key;
                }
            }
            if (!mResultSummary.isEmpty()) mResultSummary += QStringLiteral(", ");
            // The summary uses the stored value and not the longer shown text, for example "A:
            // Positive, B: None Det".
            mResultSummary += NullToString(mGridRecordset.value(row, QStringLiteral("Description"))) +
                              QStringLiteral(": ") + result;
        }
    } catch (const RuntimeError& e) {
        fail(QString::number(e.number()), e.description());
    }
}

void frmDrugScreen::grdScreens_KeyDown() {
    const int col = grdScreens->currentColumn();
    // An enabled Apply button stands for an entry open to editing; without this test a key press
    // could blank a result that is only being viewed.
    if (col < 0 || !cmdApply->isEnabled() || !grdScreens->column(col).blanksOnKey) return;
    const int row = grdScreens->currentIndex().row();
    // The cell editor opens with empty text, so what is typed replaces the old result instead of
    // being added to it.
    if (row >= 0) grdScreens->editCell(row, col, QString());
}

void frmDrugScreen::SetToxResult(const QString& ToxDescr, const QString& ToxResult, bool IsCorrection,
                                 bool& passToComments) {
    // Set at once, so the caller has a defined answer on each path, including the early returns.
    passToComments = false;
    try {
        // Case is ignored, so "POSITIVE" finds the stored value "Positive".
        const std::optional<QString> stored =
            grdScreens->storedValueFor(resultsColumn(), ToxResult.toLower(), Qt::CaseInsensitive);
        // A result outside the value list cannot go into the column, so the caller is told to
        // carry it in the comments.
        if (!stored) passToComments = true;
        // Despite its name, ToxDescr is matched against the code field, not the description.
        const int row = mGridRecordset.findRow(QStringLiteral("ToxScreenCode"), ToxDescr);
        if (row < 0) {
            gInterfaceErrorFlag = true;
            gInterfaceErrorText = QStringLiteral("This tox screen code has been deleted or deactivated.");
            return;
        }
        const QString held = NullToString(mGridRecordset.value(row, QStringLiteral("Result")));
        // A filled result is replaced only by a correction: with "Positive" held, an ordinary
        // transaction is refused, while a correction goes on.
        if (!held.trimmed().isEmpty() && !IsCorrection) {
            gInterfaceErrorFlag = true;
            gInterfaceErrorText = QStringLiteral("An error occurred trying to place") + QStringLiteral(" the ") +
                                  ToxDescr + QStringLiteral(" result ") + ToxResult +
                                  QStringLiteral(" into the form.  There is already a value for this date/time, and "
                                                 "the interface will not overwrite existing data unless the "
                                                 "transaction is a correction of a prior transaction.");
            return;
        }
        if (passToComments) {
            // The old value is blanked, so a corrected result that went to the comments does not
            // leave the outdated one in the grid. A blank incoming result just clears the cell,
            // with nothing to pass on.
            mGridRecordset.setValue(row, QStringLiteral("Result"), QString());
            if (ToxResult.trimmed().isEmpty()) passToComments = false;
        } else {
            mGridRecordset.setValue(row, QStringLiteral("Result"), *stored);
        }
        // The values were set in the list directly and not through the grid, so it has to be told
        // to show them.
        grdScreens->refresh();
    } catch (const RuntimeError& e) {
        reportUnexpected(e.number(), e.description(), QStringLiteral(" SetToxResult"), true);
    }
}

// ---------------------------------------------------------------- checks and saving

void frmDrugScreen::Validate_Data() {
    // Cleared first, so a refusal from an earlier attempt does not block this one. Apply_Routine
    // reads this flag, as the method itself returns nothing.
    mSaveRefused = false;
    try {
        // Date and time are both tested for null before enteredMoment joins them. The checks stop
        // at the first refusal, so the user is told one thing at a time.
        if (dtDate->Value().isNull()) return refuse(dtDate->Refusal(QStringLiteral("The drawn date must be entered.")), dtDate);
        if (dtTime->Value().isNull()) return refuse(dtTime->Refusal(QStringLiteral("The drawn time must be entered.")), dtTime);
        if (enteredInFuture(nullptr)) return;
        const QDateTime entered = enteredMoment();
        // The seconds go: the checks and the save use the minute.
        dtTime->setValue(timeOnZeroDate(entered.time()));

        if (!admissionAndBirthAllow(entered, QStringLiteral("MM/dd/yyyy hh:mm"))) return;

        // The single space that newEntryStarted puts in the box is trimmed, so an untouched source
        // counts as missing.
        if (cmbSource->text().trimmed().isEmpty())
            return refuse(QStringLiteral("The source for the tox screen must be entered."), cmbSource);

        // A new entry is not stored yet, so a row found for the same patient, admission and moment
        // must be another entry.
        if (rs().EditMode() == adEditAdd) {
            Recordset& query = *mLookupRecordset;
            if (query.isOpen()) query.Close();
            query.Open(QStringLiteral("select DrugScreenID from DrugScreen where OrgID = $1 and PatientID = $2 "
                                      "and AdmitID = $3 and dbo.CombineDateTime(DataDate, DataTime) = $4"),
                       {gOrgID, gCurrentPatientID, gCurrentAdmitID, entered});
            // Being at the beginning and the end at once means the query gave no rows.
            if (!(query.bof() && query.eof()))
                return refuse(QStringLiteral("A tox screen already exists for this date and time."), dtTime);
        }
    } catch (const RuntimeError& e) {
        reportUnexpected(e.number(), e.description(), QStringLiteral(" Validate_Data"), true);
    }
}

void frmDrugScreen::Apply_Routine() {
    try {
        // A cell still being edited is not yet in mGridRecordset, and the save reads only that
        // list, so the last typed result would be lost without this.
        grdScreens->commitPendingEdit();
        Validate_Data();
        if (mSaveRefused || mErrorOccurred) return;
        Save_Fields();
        if (mSaveRefused) return;
        if (mErrorOccurred) {
            // Some failure paths of Save_Fields have already closed the screen, so it is closed
            // here only if it is still open.
            if (!Unloaded()) unloadScreen();
            return;
        }
        saveDone();
    } catch (const RuntimeError& e) {
        reportUnexpected(e.number(), e.description(), QStringLiteral(" Apply_Routine"), false);
    }
}

void frmDrugScreen::Save_Fields() {
    Connection& cn = DE1().CNN1;
    Recordset& r = rs();
    // During a transfer, or inside a transaction already begun, commit and rollback are left to
    // whoever began it. The rollBack helper then does nothing, and failures are handed on through
    // the error flags.
    const bool ownTransaction = !transferActive() && !cn.inTransaction();
    mAuditKey = 0;
    auto rollBack = [&] {
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
    };
    auto dropPending = [&] {
        // The position is tested first because reading the edit state needs a current row.
        if (r.isOpen() && !r.bof() && !r.eof() && r.EditMode() != adEditNone) r.CancelUpdate();
    };
    try {
        if (ownTransaction) cn.BeginTrans();
        if (refusedAsGone(rollBack)) return;
        SaveBoundValues();
        writeEntryStamp(r);
        r["Source"] = cmbSource->text();
        r["OrgID"] = gOrgID;
        r["PatientID"] = gCurrentPatientID;

        // Noted now because a successful Update ends the add mode, and the choice of audit further
        // down still needs to know.
        const bool adding = r.EditMode() == adEditAdd;
        if (adding) {
            std::int32_t key = newKey("DrugScreen", "DrugScreenID");
            r["DrugScreenID"] = key;
            for (int attempts = 0;;) {
                try {
                    // The entry is stored before its details, so its key is settled by the time
                    // they refer to it.
                    r.Update();
                    break;
                } catch (const RuntimeError& e) {
                    if (!e.isUniqueViolation()) throw;
                    if (++attempts > kKeyAttempts) {
                        mErrorOccurred = true;
                        dropPending();
                        // A transfer gets the failure through the interface globals, as nobody is
                        // there to answer a message box.
                        if (transferActive()) {
                            gInterfaceErrorFlag = true;
                            gInterfaceErrorText = QStringLiteral("Your changes were not made. Over 1000 attempts were "
                                                                 "made to update the database without success.");
                            return;
                        }
                        // Rolled back before the message is shown, so the transaction is not held
                        // open while the user reads it.
                        rollBack();
                        MsgBox(kNotMade + kLineBreaks +
                                   QStringLiteral("Over 1000 attempts were made to update the database without success"),
                               vbOKOnly, kMessageTitle);
                        unloadScreen();
                        return;
                    }
                    r["DrugScreenID"] = ++key;
                }
            }
        }
        // Save_DrugScreenDetails deletes and inserts under this member, so it must hold the final
        // key first, including one that was counted up after a collision.
        mDrugScreenID = r["DrugScreenID"].toInt();

        Save_DrugScreenDetails();
        if (ProcessErrorGlobalFound(QStringLiteral("rollback"))) {
            // The error has been dealt with here, so the globals are emptied and a later check
            // does not find it again.
            ClearErrorGlobals();
            dropPending();
            // The entry is not stored (the transaction went back): the screen
            // closes rather than show it.
            mErrorOccurred = true;
            rollBack();
            unloadScreen();
            return;
        }

        // The summary exists only once the details are written, so a new entry needs a second
        // Update after the one that settled its key.
        r["ResultSummary"] = mResultSummary;
        // The audit comes after the summary is set and before Update, so it sees the finished
        // entry with its change still pending.
        if (adding) mAuditKey = Audit_Insert_Or_Delete(r, QStringLiteral("DrugScreen"), gCurrentPatientID, {}, {});
        else mAuditKey = Audit_Change(r, QStringLiteral("DrugScreen"), gCurrentPatientID, {}, {});
        r.Update();
        if (ownTransaction) cn.CommitTrans();
    } catch (const RuntimeError& e) {
        // Set before anything else, so Apply_Routine does not go on to saveDone after a failure.
        mErrorOccurred = true;
        dropPending();
        // A conflict means the row was changed by someone else since it was read. The screen
        // closes after the message, as what it shows is out of date.
        if (e.number() == dberr::ConcurrencyConflict) {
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

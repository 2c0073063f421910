/*
 * Transfers one staged lab specimen into an infant's chart by driving the lab screens while they
 * stay hidden. Process_Lab selects and checks the rows, Setup_Lab_Processing finds the infant and
 * stay and begins the transaction, Process_Lab_Observation places one row, and
 * Finish_Lab_Processing saves the screens and commits. The steps share globals: gLabTransferOK and
 * gInterfaceErrorFlag tell a failed step, gLabTransactionOpen tells that work is pending, and
 * gLabComments gathers the comment lines. A failure after setup goes through RollbackTrans, which
 * cancels the screens, undoes the transaction and restores the security levels.
 */
#include "inbound/LabTransfer.h"

#include "core/BoxesAsRead.h"
#include "core/DataBoundControls.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ProcessReminders.h"
#include "core/QXLICLInterop.h"
#include "core/StayLookups.h"
#include "core/modDataCombos.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/modDBFunctions.h"
#include "inbound/LabControlAccess.h"
#include "inbound/LabObservationPlacement.h"
#include "inbound/StagedValues.h"
#include "inbound/modInterfaceLabs.h"
#include "inbound/frmInterfaceTransferMergeReplace.h"
#include "inbound/modInterfaceFunctions.h"
#include "core/modAuditRoutines.h"
#include "platform/UiSeam.h"
#include "records/InfantHospitalStay.h"
#include "records/PregnancyData.h"
#include "labs/frmSpecialExam.h"
#include "shell/modCallForms.h"
#include "data/LostCommit.h"

#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("modInterfaceLabs");
const QString kCrLf = QStringLiteral("\r\n");
const QString kLabRows = QStringLiteral("LabDataComplete");
constexpr QChar kExamNameEnd(0x00B5);

// The lab screens the transfer drives; the completion saves all but the last.
constexpr const char* kLabScreens[] = {"frmbili",       "frmbloodgas",   "frmcbc",
                                       "frmdrugscreen", "frmlft",        "frmmedlevel",
                                       "frmneoprofile", "frmurinalysis", "frmspecialexam"};

// The list is in lower case, so the name is lowered before comparing. Finish_Lab_Processing leaves
// the special exam out, as that screen is saved after its own row.
bool isLabScreen(const QString& name, bool withSpecialExam) {
    const QString lower = name.toLower();
    for (const char* screen : kLabScreens) {
        if (!withSpecialExam && qstrcmp(screen, "frmspecialexam") == 0) continue;
        if (lower == QLatin1String(screen)) return true;
    }
    return false;
}

// The replace chosen for an existing drug screen waits for the transaction.
bool gToxReplacePending = false;

// The key of each exam this run added, by its name in lower case: its reminder
// is linked to that exam alone, not to every exam of the lab's moment.
QHash<QString, std::int32_t>& addedExamIDs() {
    static QHash<QString, std::int32_t> ids;
    return ids;
}

Recordset& labRows() { return DE1().rs(kLabRows); }

void clearLabRowsFilter() {
    Recordset& rows = labRows();
    // The recordset is kept under its name beyond this transfer, and a filter left on it would
    // stay too.
    if (rows.isOpen()) rows.setFilter(adFilterNone);
}

// Only reports. A caller with a transaction open rolls back first, or its locks would be held
// while the message waits for the user.
void refuse(const QString& text, const QString& procedure) {
    HL7ProcessingError(text, 0, kModule, procedure, gMessageControlID);
}

// Being noreturn, it lets functions with a result end in it without a return. Callers do their
// rollback before, since nothing after the call runs.
[[noreturn]] void fatal(const RuntimeError& e, const QString& procedure) {
    gErrDescription = e.description();
    gErrNumber = QString::number(e.number());
    HL7ProcessingFatalError(e.description(), QString::number(e.number()), kModule, procedure, gMessageControlID);
}

// -1 means that nothing was saved yet. The saved levels are kept after restoring, so a second call
// gives the same result.
void restoreLevels() {
    if (gSavedSecurityLevel == -1) return;
    gSecurityLevel = gSavedSecurityLevel;
    gSecurityLevel2 = gSavedSecurityLevel2;
}

// Every hidden lab screen is let go once the transfer is over.
void releaseLabScreens() {
    for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
}

// "COMMENTS FROM LAB INTERFACE TRANSFER DONE ON ..." and one line per comment;
// empty without comments.
QString commentBlock() {
    if (!gLabComments || !gLabComments->isOpen() || gLabComments->RecordCount() == 0) return {};
    QString block = QStringLiteral("COMMENTS FROM LAB INTERFACE TRANSFER DONE ON ") +
                    GetServerDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm")) + kCrLf;
    Recordset& comments = *gLabComments;
    // A row with Desc Sodium and Comment "VALUE: clotted" becomes the line "Sodium: VALUE:
    // clotted".
    for (comments.MoveFirst(); !comments.eof(); comments.MoveNext())
        block += NullToString(comments[QStringLiteral("Desc")].Value()) + QStringLiteral(": ") +
                 NullToString(comments[QStringLiteral("Comment")].Value()) + kCrLf;
    return block;
}

// The newest block stands first, above a line of 75 "-".
void prependCommentBlock(QLineEdit* text, const QString& block) {
    // A screen without the text box, or a transfer without comments, is left unchanged.
    if (!text || block.isEmpty()) return;
    const QString former = text->text();
    text->setText(former.isEmpty() ? block : block + kCrLf + QString(75, QLatin1Char('-')) + kCrLf + former);
}

// The moment of a date and a time of day, to the minute.
QDateTime minuteOf(const QDateTime& date, const QDateTime& time) {
    // 14:35:50 becomes 14:35:00. Entries are looked up by equality with this moment, so leftover
    // seconds would miss an existing one.
    return makeDateTime(date.date(), QTime(time.time().hour(), time.time().minute()));
}

// The transferring user may maintain the transfer screen's data and that of
// every lab screen the group goes to.
bool transferAllowed(Recordset& rows) {
    // The right to the transfer screen itself comes first in the list and is needed whatever the
    // rows hold.
    QStringList features{QStringLiteral("frmInterfaceTransfer")};
    for (rows.MoveFirst(); !rows.eof(); rows.MoveNext()) {
        const QString table = NullToString(rows[QStringLiteral("LabTable")].Value());
        for (const char* screen : kLabScreens) {
            // A name outside the list asks for no right here; rowsPlaceable refuses it right
            // after.
            if (table.toLower() != QLatin1String(screen)) continue;
            if (!features.contains(table, Qt::CaseInsensitive)) features << table;
        }
    }
    rows.MoveFirst();
    for (const QString& feature : features) {
        // Level 2 is the least that will do, and one screen below it stops the whole specimen, not
        // just its own rows.
        if (gInterop().QueryAccessLevel(feature, false, false, false) >= 2) continue;
        gInterop().NotifyAccessDenied(feature);
        refuse(QStringLiteral("Your access level does not allow lab results to be transferred into ") + feature +
                   QStringLiteral(". Nothing was transferred."),
               QStringLiteral("Process_Lab"));
        return false;
    }
    return true;
}

// Deletes the results of the drug screen at the lab moment, with their audit
// rows, inside the transfer's transaction.
void replaceDrugScreenResults() {
    Recordset details;
    details.setActiveConnection(&DE1().CNN1);
    details.setCursorType(adOpenStatic);
    details.setLockType(adLockReadOnly);
    const QString screenOfMoment = QStringLiteral(
        "(select DrugScreenID from DrugScreen where OrgID = $1 and PatientID = $2 "
        "and dbo.CombineDateTime(DataDate, DataTime) = $3)");
    // Both statements share the subquery, so these three values serve $1 to $3 in each of them.
    const QVariantList values{gOrgID, gCurrentPatientID, minuteOf(gLabDate, gLabTime)};
    // Read before the delete, because the audit rows are written from the contents of the rows
    // that are about to go.
    details.Open(QStringLiteral("select * from DrugScreenDetails where OrgID = $1 and DrugScreenID = ") + screenOfMoment,
                 values);
    for (; !details.eof(); details.MoveNext())
        Audit_Insert_Or_Delete(details, QStringLiteral("DrugScreenDetails"), gCurrentPatientID, QStringLiteral("del"), {});
    details.Close();
    // Only the detail rows are deleted; the DrugScreen row stays in place.
    DE1().CNN1.Execute(QStringLiteral("delete from DrugScreenDetails where OrgID = $1 and DrugScreenID = ") + screenOfMoment,
                       values);
}

// Saves the special exam just placed; false after a refusal (rolled back and shown).
bool saveSpecialExam(Recordset& row) {
    // Each special exam is an entry of its own and is saved right after its row, while the other
    // screens gather their rows until Finish_Lab_Processing.
    QWidget* screen = TransferLabScreen(QStringLiteral("frmSpecialExam"));
    auto* lab = dynamic_cast<DispatchedLabScreen*>(screen);
    // No screen loaded means that there is nothing to save, which is no failure.
    if (!lab) return true;
    auto* exam = dynamic_cast<frmSpecialExam*>(screen);
    prependCommentBlock(exam ? exam->txtComments : nullptr, commentBlock());
    // The comments have to be in their box by now: this call copies the bound controls into the
    // entry that cmdOK_Click then saves.
    ForceCtlDataBindUpdate(screen);
    lab->cmdOK_Click();
    // A failed save shows in this flag and its text, not as a result of the click.
    if (gInterfaceErrorFlag) {
        RollbackTrans();
        refuse(gInterfaceErrorText, QStringLiteral("Process_Lab"));
        return false;
    }
    // Read before the screen goes: unloading deletes it.
    const std::optional<std::int32_t> addedID =
        exam ? std::optional<std::int32_t>(exam->newLabID()) : std::nullopt;
    // The next exam starts on a fresh screen with no comment lines.
    UnloadLabScreen(QStringLiteral("frmSpecialExam"));
    CreateRstNewComments();
    // Only added exams are noted. ProcessSpecialExamReminders works from these names and keys
    // after the commit, so an edited exam closes no reminder.
    if (gLabEntryMode == QLatin1String("add")) {
        const QString name = NullToString(row[QStringLiteral("LabName")].Value());
        gSpecialExamLabNames += name + kExamNameEnd;
        if (addedID) addedExamIDs().insert(name.toLower(), *addedID);
    }
    return true;
}

// A row of the specimen that no translation covers (an unknown lab code, or a
// code translated for another lab screen) would be left behind unseen: the
// specimen is refused, naming it.
// The first of the specimen's rows whose lab code has no lab screen.
std::pair<QString, QVariantList> untranslatedRowRead(const QString& sessionNum, const QDateTime& labDate,
                                                     const QDateTime& labTime, const QString& patientKey,
                                                     bool matchOnMRN, std::int32_t maxReviewed) {
    const SpecimenCondition c = SpecimenGroupCondition(sessionNum, QString(), labDate, labTime, patientKey, matchOnMRN);
    QVariantList values = c.values;
    // The condition brings the values for $1 to $5, so the one added last is $6.
    values << maxReviewed;
    return {QStringLiteral("SELECT LabType, LabTable FROM LabDataComplete WHERE ") + c.sql +
                QStringLiteral(" AND Reviewed <= $6 ORDER BY LabDataID LIMIT 1"),
            values};
}

bool translatedThroughout(const QString& sessionNum, const QDateTime& labDate, const QDateTime& labTime,
                          const QString& patientKey, bool matchOnMRN, std::int32_t maxReviewed) {
    // Made by the same function as the read that Process_Lab sends ahead, so that text and values
    // of the two agree.
    const auto [sql, values] = untranslatedRowRead(sessionNum, labDate, labTime, patientKey, matchOnMRN, maxReviewed);
    Recordset orphans;
    orphans.setActiveConnection(&DE1().CNN1);
    orphans.setLockType(adLockReadOnly);
    orphans.Open(sql, values);
    if (orphans.eof()) return true;
    const QString code = NullToString(orphans[QStringLiteral("LabType")].Value());
    const QString table = NullToString(orphans[QStringLiteral("LabTable")].Value());
    refuse(QStringLiteral("The lab code ") + VisibleValue(code) + QStringLiteral(" of the lab screen ") +
               VisibleValue(table) +
               QStringLiteral(" is not in the lab translation table.  Nothing of specimen ") + VisibleValue(sessionNum) +
               QStringLiteral(" was transferred.  Add the code to the translation table, then transfer the lab again."),
           QStringLiteral("Process_Lab"));
    return false;
}

// Values no lab screen may take are refused before anything is written: a lab
// screen that does not exist, a result with control characters.
bool rowsPlaceable(Recordset& rows) {
    bool placeable = true;
    for (rows.MoveFirst(); placeable && !rows.eof(); rows.MoveNext()) {
        const QVariant table = rows[QStringLiteral("LabTable")].Value();
        const QString result = NullToString(rows[QStringLiteral("Result")].Value());
        // A null LabTable is let through here; Process_Lab_Observation refuses blank required
        // columns with a message of its own.
        if (!table.isNull() && !PlacementFor(table.toString())) {
            refuse(QStringLiteral("Unknown form: ") + VisibleValue(table.toString()) +
                       QStringLiteral("  This should not have happened.  Please contact Corvanta Technical Support."),
                   QStringLiteral("Process_Lab_Observation"));
            placeable = false;
        } else if (HasControlCharacters(result)) {
            // This also rolls back, but the transfer has not begun its transaction yet, so there
            // is no stored work to undo.
            ReportValueRefused(result);
            placeable = false;
        }
    }
    // Setup_Lab_Processing reads the date, time and patient from the current row, so the cursor
    // must not stay at the end.
    rows.MoveFirst();
    return placeable;
}

} // namespace

QWidget* TransferLabScreen(const QString& formName) {
    for (const QString& name : LoadedLabScreenNames()) {
        if (name.compare(formName, Qt::CaseInsensitive) != 0) continue;
        QDialog* screen = LoadedLabScreen(name);
        auto* lab = dynamic_cast<DispatchedLabScreen*>(screen);
        // A listed screen may be unloaded already and is then passed over; null makes
        // Process_Lab_Observation open a new one.
        if (lab && !lab->Unloaded()) return screen;
    }
    return nullptr;
}

void CreateRstNewComments() {
    try {
        auto comments = std::make_unique<Recordset>();
        // Field holds the LabName by which a line is found again, Desc the heading it gets in the
        // comment block. The set has no connection and lives in memory only.
        comments->AppendField(QStringLiteral("Field"), adVarWChar, 40, adFldIsNullable);
        comments->AppendField(QStringLiteral("Desc"), adVarWChar, 40, adFldIsNullable);
        comments->AppendField(QStringLiteral("Comment"), adVarWChar, 5000, adFldIsNullable);
        comments->setCursorType(adOpenStatic);
        comments->setLockType(adLockOptimistic);
        comments->Open();
        // Handed over only once it is open, so a failure while building it leaves the former
        // comments in place.
        gLabComments = std::move(comments);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("CreateRstNewComments"));
    }
}

// May be called again for the same failure: after the first call no lab screen is loaded and
// gLabTransactionOpen is false, so the second finds nothing to undo. It leaves gInterfaceErrorFlag
// and its text alone, as callers still read them afterwards.
void RollbackTrans() {
    try {
        restoreLevels();
        for (const QString& name : LoadedLabScreenNames()) {
            if (!isLabScreen(name, true)) continue;
            auto* lab = dynamic_cast<DispatchedLabScreen*>(LoadedLabScreen(name));
            if (lab && !lab->Unloaded()) lab->cmdCancel_Click();
        }
        releaseLabScreens();
        // The flag tells that this transfer began a transaction, the connection that one still
        // stands; both are asked before rolling back.
        if (gLabTransactionOpen) {
            gLabTransactionOpen = false;
            if (DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
        }
        gToxReplacePending = false;
        gPregnancyData.reset();
        gInfantHospitalStay.reset();
        // Process_Lab tests this after each observation and leaves its loop.
        gLabTransferOK = false;
        clearLabRowsFilter();
    } catch (const RuntimeError& e) {
        // The error may have come from cancelling a screen, before the rollback above was reached,
        // so an open transaction is undone here before the fatal report.
        if (DE1().CNN1.inTransaction()) {
            try {
                DE1().CNN1.RollbackTrans();
            } catch (const RuntimeError&) {   // the connection is gone with its work
            }
        }
        gLabTransactionOpen = false;
        fatal(e, QStringLiteral("RollbackTrans"));
    }
}

bool Setup_Lab_Processing(Recordset& firstRow, bool matchOnMRN) {
    const QString procedure = QStringLiteral("Setup_Lab_Processing");
    // Rolled back first: nothing stays held while the box is open.
    auto refused = [&](const QString& text) {
        RollbackTrans();
        refuse(text, procedure);
        return false;
    };
    try {
        // An error left by the transfer before would otherwise be read as a failure of this one.
        gInterfaceErrorText.clear();
        gInterfaceErrorFlag = false;
        gInterfaceErrorReported = false;
        gToxReplacePending = false;

        // The first row speaks for the whole group, as the rows were selected by one date, time
        // and patient.
        const QVariant labDate = firstRow[QStringLiteral("LabDate")].Value();
        if (labDate.isNull()) return refused(QStringLiteral("A lab date is required."));
        gLabDate = labDate.toDateTime();
        const QVariant labTime = firstRow[QStringLiteral("LabTime")].Value();
        if (labTime.isNull()) return refused(QStringLiteral("A lab time is required."));
        gLabTime = labTime.toDateTime();

        if (!GetInfant(firstRow, matchOnMRN))
            return refused(!gInterfaceErrorText.isEmpty()
                               ? gInterfaceErrorText
                               : QStringLiteral("An error occured while checking to see if the patient was in Tavrel."));
        if (gCurrentPatientID == 0) return refused(QStringLiteral("This infant could not be found."));
        const QString patientRows = QStringLiteral("Select Infants.*, InfantLiveBirths.* from Infants "
                                                   " left join InfantLiveBirths on Infants.OrgID = InfantLiveBirths.OrgID "
                                                   " and Infants.PatientID  = InfantLiveBirths.PatientID "
                                                   " where Infants.OrgID = $1 and Infants.PatientID = $2");
        // The same text and key are used for the read sent ahead and for the Patients recordset
        // opened further down.
        const QVariantList patientKey{gOrgID, gCurrentPatientID};
        // The stay's look-up and the infant's rows travel in one round trip.
        const Connection::ReadsAhead ahead =
            DE1().CNN1.readAhead({OpenStayAtRead(gCurrentPatientID, gLabDate, gLabTime), {patientRows, patientKey}});

        gCurrentAdmitID = GetAdmitIDForDateTime(gCurrentPatientID, gLabDate, gLabTime, QString());
        if (gCurrentAdmitID == 0)
            return refused(QStringLiteral("This infant was not on service at the date/time of the lab. The infant may "
                                          "be on service elsewhere in the hospital."));

        gInfantHospitalStay = std::make_unique<InfantHospitalStay>();
        gInfantHospitalStay->setInfantID(gCurrentPatientID);
        gInfantHospitalStay->setAdmitID(gCurrentAdmitID);
        gInfantHospitalStay->RetrieveHospitalAdmitDischageData();
        // A stay that could not be read is no stay to check the lab against.
        if (CheckForClassModuleErrors()) {
            RollbackTrans();
            return false;
        }
        // A stay without discharge may give a null or an empty text; both count as open.
        const QVariant discharge = gInfantHospitalStay->DischargeDate();
        if (!discharge.isNull() && !(discharge.typeId() == QMetaType::QString && discharge.toString().isEmpty()))
            return refused(QStringLiteral("This infant has been discharged, and labs cannot be entered after discharge."));

        // Saved before they are raised, since restoreLevels takes them from here. The user's own
        // rights were checked in transferAllowed, which has to run before this point.
        gSavedSecurityLevel = gSecurityLevel;
        gSavedSecurityLevel2 = gSecurityLevel2;
        gSecurityLevel = 4;
        gSecurityLevel2 = 4;
        gBackgroundPictureID = 101;

        DE1().Execute(QStringLiteral("Patients"), patientRows, patientKey);

        // Asked before the transaction begins, because the box may wait long for the user and must
        // not hold locks. On a cancel Process_Lab does the rollback.
        if (!CheckToxicologyMergeReplace()) return false;

        DE1().CNN1.BeginTrans();
        // Set only after BeginTrans succeeded; from here on RollbackTrans undoes the database
        // work.
        gLabTransactionOpen = true;
        // Held like every writer of the infant's rows: the stay found above is
        // the one the lab joins only if it is still there, open, under the
        // lock (held and read in one statement).
        bool discharged = false;
        try {
            LockAdmissionRows(DE1().CNN1, gOrgID, gCurrentPatientID, std::int32_t(gCurrentAdmitID), &discharged);
        } catch (const RuntimeError& e) {
            // Only a change made elsewhere becomes a refusal; other errors go on to the outer
            // handler and the fatal report.
            if (e.number() != dberr::ChangedElsewhere) throw;
            // The infant merged away names the chart it went to.
            return refused(e.description() != kGoneAdmissionText
                               ? e.description()
                               : QStringLiteral("The admission the labs were to be entered under has been deleted at "
                                                "another workstation; nothing was stored."));
        }
        // Asked a second time, since a discharge may have been stored between the first read and
        // the lock.
        if (discharged)
            return refused(QStringLiteral("This infant has been discharged, and labs cannot be entered after discharge."));
        // Done inside the transaction, so the old results come back if a later row fails.
        if (gToxReplacePending) {
            gToxReplacePending = false;
            replaceDrugScreenResults();
        }
        // What is gathered for one transfer starts empty: comment lines, exam names and exam keys.
        // Leftovers would put comments or reminders of another specimen into this one.
        CreateRstNewComments();
        gSpecialExamPlaced = false;
        gSpecialExamLabNames.clear();
        addedExamIDs().clear();
        return true;
    } catch (const RuntimeError& e) {
        gLabTransferOK = false;
        RollbackTrans();
        fatal(e, procedure);
    }
}

namespace {
// The specimen of this workstation's last transfer whose COMMIT's answer was
// lost, with that COMMIT: found stored, the transfer pressed again is told as
// the user's own, not another user's.
struct LostTransfer {
    // The values that name a specimen in Process_Lab, in fixed order, so that two presses can be
    // compared as whole lists.
    QStringList specimen;
    std::shared_ptr<LostCommit> commit;
};
std::optional<LostTransfer>& lastLostTransfer() {
    static std::optional<LostTransfer> transfer;
    return transfer;
}
} // namespace

void Process_Lab(const QString& sessionNum, const QString& specType, const QDateTime& labDate,
                 const QDateTime& labTime, const QString& patientKey, bool matchOnMRN, std::int32_t maxReviewed) {
    const QString procedure = QStringLiteral("Process_Lab");
    // Marks the levels as not yet raised, so that a way out before setup leaves them alone.
    gSavedSecurityLevel = -1;
    gSavedSecurityLevel2 = -1;
    const QStringList specimen{sessionNum, specType, labDate.toString(Qt::ISODate), labTime.toString(Qt::ISODate),
                               patientKey, matchOnMRN ? QStringLiteral("MRN") : QStringLiteral("Account")};
    // Taken before any work, so that the handler below can tell a COMMIT lost in this run from one
    // lost earlier.
    const std::shared_ptr<LostCommit> lostBefore = lastLostCommit(DE1().CNN1);
    const auto noLabsFound = [&] {
        // Transferred by this workstation's last press whose answer was lost, perhaps: told here.
        settleLastSaveFoundDone(DE1().CNN1);
        // Taken out as it is read, so the message about the user's own transfer is given once at
        // most. The call above comes first because the outcome is read right after.
        const std::optional<LostTransfer> lost = std::exchange(lastLostTransfer(), std::nullopt);
        const bool ownTransfer = lost && lost->specimen == specimen && lost->commit &&
                                 lost->commit->outcome == LostCommit::Outcome::Stored;
        HL7ProcessingError(
            (ownTransfer ? QStringLiteral("These results were transferred by your last Transfer of them, whose answer "
                                          "was lost with the connection to the database server: they are stored once "
                                          "and were not transferred again.")
                         : QStringLiteral("No Labs found with the current data. This could be because another user has "
                                          "already transferred or deleted the record.")) +
                kCrLf + kCrLf + QStringLiteral("Specimen ID: ") + sessionNum + kCrLf +
                QStringLiteral("Specimen Type: ") + specType + kCrLf + QStringLiteral("Lab Date: ") +
                labDate.toString(QStringLiteral("MM/dd/yyyy")) + kCrLf + QStringLiteral("Lab Time: ") +
                labTime.toString(QStringLiteral("HH:mm:ss")) + kCrLf +
                (matchOnMRN ? QStringLiteral("MRN: ") : QStringLiteral("Account Number: ")) + patientKey,
            0, kModule, procedure, QString());
        gLabTransferActive = false;
    };
    try {
        const SpecimenCondition group =
            SpecimenGroupCondition(sessionNum, specType, labDate, labTime, patientKey, matchOnMRN);
        // Used for the select and again for LockStagedRows, so that the rows held are picked by
        // the same condition as the rows read.
        const QString selection = group.sql + QStringLiteral(" AND Reviewed <= $6");
        QVariantList values = group.values;
        values << maxReviewed;
        // Oldest first: overwriting is allowed, so of two rows with the same LabName the one
        // received later is placed last and stays.
        const QString query = QStringLiteral("Select * from LabDataComplete WHERE ") + selection +
                              QStringLiteral(" Order by DateTimeReceived ASC, LabDataID ASC");
        Recordset* found = nullptr;
        {
            // The translation check and the specimen's rows travel in one round trip.
            const Connection::ReadsAhead ahead = DE1().CNN1.readAhead(
                {untranslatedRowRead(sessionNum, labDate, labTime, patientKey, matchOnMRN, maxReviewed), {query, values}});
            if (!translatedThroughout(sessionNum, labDate, labTime, patientKey, matchOnMRN, maxReviewed)) return;
            found = &DE1().Execute(kLabRows, query, values);
        }
        Recordset& rows = *found;
        if (rows.bof() && rows.eof()) {
            noLabsFound();
            return;
        }
        if (rows[QStringLiteral("MessageControlID")].isNull()) {
            refuse(QStringLiteral("No Message Control ID for the Lab.  This is a required field."), procedure);
            return;
        }
        gMessageControlID = rows[QStringLiteral("MessageControlID")].toString();

        // These two checks come before setup raises the security levels and begins the
        // transaction, so a refusal here has no stored work to undo.
        if (!transferAllowed(rows)) return;
        if (!rowsPlaceable(rows)) return;
        if (!Setup_Lab_Processing(rows, matchOnMRN)) {
            // Needed for refusals that did not roll back themselves: a cancelled merge box, for
            // one, leaves the raised security levels behind.
            RollbackTrans();
            return;
        }
        // The group's rows are this transfer's from here on: another
        // workstation's transfer of the specimen waits a few seconds at most,
        // and one that finished meanwhile leaves nothing to select.
        if (!LockStagedRows(selection, values)) {
            RollbackTrans();
            refuse(QStringLiteral("The results of specimen ") + VisibleValue(sessionNum) +
                       QStringLiteral(" are being transferred or changed by another user.  Nothing was transferred.  "
                                      "Please try again in a few moments."),
                   procedure);
            clearLabRowsFilter();
            return;
        }
        // Read again because the first read was made without the lock; rows refers to the
        // recordset kept under this name and so shows the new result.
        DE1().Execute(kLabRows, query, values);
        if (rows.bof() && rows.eof()) {
            RollbackTrans();
            noLabsFound();
            return;
        }
        // Set once the rows are held and read; a rollback in any later step turns it false again
        // for the test in the loop.
        gLabTransferOK = true;

        bool failed = false;
        for (rows.MoveFirst(); !rows.eof(); rows.MoveNext()) {
            Process_Lab_Observation(rows);
            // The step that cleared this has already shown its message, so none is added here.
            if (!gLabTransferOK) {
                failed = true;
                break;
            }
            // The flag without a cleared gLabTransferOK means that a screen or a placement left
            // its error for this place to undo and report.
            if (gInterfaceErrorFlag) {
                // Rolled back first: nothing stays locked while the box is open.
                RollbackTrans();
                refuse(gInterfaceErrorText, procedure);
                failed = true;
                break;
            }
            // On false it has rolled back and shown the refusal itself, so only the filter and the
            // levels remain to be seen to.
            if (NullToString(rows[QStringLiteral("LabTable")].Value()).toLower() == QLatin1String("frmspecialexam") &&
                !saveSpecialExam(rows)) {
                clearLabRowsFilter();
                restoreLevels();
                return;
            }
            try {
                // Sends the status, patient and user stamp that Process_Lab_Observation set on the
                // row.
                rows.Update();
            } catch (const RuntimeError& e) {
                // A row changed by someone else since it was read is told like a specimen that is
                // no longer there; other errors go to the outer handler.
                if (e.number() != dberr::ConcurrencyConflict) throw;
                RollbackTrans();
                noLabsFound();
                return;
            }
        }
        // The rollback is repeated here because not each failing step does the full one: an
        // unknown form undoes only the transaction and leaves the screens loaded.
        if (failed) {
            clearLabRowsFilter();
            RollbackTrans();
            restoreLevels();
            return;
        }
        Finish_Lab_Processing(sessionNum);
        // On success no rollback has run, so the raised levels are taken back here.
        restoreLevels();
        clearLabRowsFilter();
    } catch (const RuntimeError& e) {
        if (gLabTransactionOpen) {
            RollbackTrans();
            gLabTransactionOpen = false;
        }
        if (IsPassingDbError(e)) {
            // Nothing of the specimen was stored: the screen tells it as every
            // screen does, and the same transfer can be run again. A COMMIT
            // whose answer was lost may have stored it: kept to tell the press again.
            if (const std::shared_ptr<LostCommit> lost = lastLostCommit(DE1().CNN1); lost && lost != lostBefore)
                lastLostTransfer() = LostTransfer{specimen, lost};
            // The program goes on after the throw below. With no transaction open RollbackTrans
            // was not called, so flags, levels, filter and screens are cleared here.
            gLabTransferActive = false;
            gLabTransferOK = false;
            restoreLevels();
            clearLabRowsFilter();
            releaseLabScreens();
            throw;
        }
        fatal(e, procedure);
    }
}

bool CheckForLabDataWithStatus(const QString& sessionNum, std::int32_t status1, std::int32_t status2) {
    try {
        QString sql = QStringLiteral("SELECT count(*) as Count FROM LabData WHERE SessionNum = $1 AND (LabData.Reviewed = $2");
        QVariantList values{sessionNum, status1};
        // A second status of 0 means that only the first is looked for.
        if (status2 != 0) {
            sql += QStringLiteral(" OR LabData.Reviewed = $3");
            values << status2;
        }
        sql += QLatin1Char(')');
        Recordset count;
        count.setActiveConnection(&DE1().CNN1);
        count.Open(sql, values);
        // A count without grouping gives one row even when nothing matches, so the end of the set
        // needs no test.
        return NullToLong(count[QStringLiteral("Count")].Value()) >= 1;
    } catch (const RuntimeError& e) {
        RollbackTrans();
        fatal(e, QStringLiteral("CheckForLabDataWithStatus"));
    }
}

void Finish_Lab_Processing(const QString& sessionNum) {
    const QString procedure = QStringLiteral("Finish_Lab_Processing");
    try {
        // While LabData still has rows of this specimen at status 1, its supplemental rows at 1 go
        // to 5. Once none is left, those at 1 and those set to 5 by an earlier group go to 2.
        Connection& cn = DE1().CNN1;
        // Another group of the specimen still waiting keeps it partly transferred.
        if (CheckForLabDataWithStatus(sessionNum, 1, 0))
            cn.Execute(QStringLiteral("UPDATE LabDataSupplemental SET Reviewed = 5, PatientID = $1 "
                                      "WHERE SessionNum = $2 AND Reviewed = 1"),
                       {gCurrentPatientID, sessionNum});
        else
            cn.Execute(QStringLiteral("UPDATE LabDataSupplemental SET Reviewed = 2, PatientID = $1 "
                                      "WHERE SessionNum = $2 AND (Reviewed = 5 OR Reviewed = 1)"),
                       {gCurrentPatientID, sessionNum});

        // Built once before the loop, so that the screens saved here carry the same lines and the
        // same time.
        const QString block = commentBlock();
        for (const QString& name : LoadedLabScreenNames()) {
            // The special exam is passed over: saveSpecialExam has stored and unloaded it after
            // each row.
            if (!isLabScreen(name, false)) continue;
            QDialog* screen = LoadedLabScreen(name);
            auto* lab = dynamic_cast<DispatchedLabScreen*>(screen);
            if (!lab || lab->Unloaded()) continue;
            // findChild gives null on a screen without this box, which prependCommentBlock
            // accepts.
            prependCommentBlock(screen->findChild<QLineEdit*>(QStringLiteral("txtLabText")), block);
            ForceCtlDataBindUpdate(screen);
            // The screens save one after another inside the same transaction, so a failure in a
            // later one also undoes the earlier ones.
            lab->cmdOK_Click();
            if (gInterfaceErrorFlag) {
                RollbackTrans();
                refuse(gInterfaceErrorText, procedure);
                return;
            }
        }
        cn.CommitTrans();
        // Cleared right after the commit, so that an error in the steps below does not start a
        // rollback of work already stored.
        gLabTransactionOpen = false;
        releaseLabScreens();
        // Runs after the commit and catches its own errors: a reminder that fails is shown, but
        // the labs stay stored.
        ProcessSpecialExamReminders();
        gLabTransferActive = false;
        gPregnancyData.reset();
        gInfantHospitalStay.reset();
    } catch (const RuntimeError& e) {
        RollbackTrans();
        // A lost server (a COMMIT the server undid, say) goes back to the
        // transfer's own road as it came, to be told in its own words.
        if (IsPassingDbError(e)) throw;
        fatal(e, procedure);
    }
}

void ProcessSpecialExamReminders() {
    if (!gSpecialExamPlaced) return;
    try {
        Recordset& rows = labRows();
        QString done;
        for (rows.MoveFirst(); !rows.eof(); rows.MoveNext()) {
            const QString labName = NullToString(rows[QStringLiteral("LabName")].Value());
            const QString marked = labName + kExamNameEnd;
            // The mark at the end keeps a name from matching the front of a longer one: Eye is not
            // found where only Eye exam was noted. done keeps a second row of the same exam from
            // being handled again.
            if (!gSpecialExamLabNames.contains(marked, Qt::CaseInsensitive) || done.contains(marked, Qt::CaseInsensitive))
                continue;
            const auto added = addedExamIDs().constFind(labName.toLower());
            // Only exams added in this run have a key here, and without one there is nothing to
            // link a reminder to.
            if (added == addedExamIDs().cend()) continue;
            FulfillOpenReminder(QStringLiteral("Special lab/exam"), labName, 0, QStringLiteral("SpecialExam"),
                                QStringLiteral("LabID"), QStringLiteral("N"), *added, QString(), gUserID, gLabDate,
                                gLabTime, labName);
            done += marked;
        }
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("ProcessSpecialExamReminders"));
    }
}

namespace {

const QString kLabsViewRead = QStringLiteral("select TableName from ListAllLabsInterface where FormName = $1");

// How many entries the stay's lab table holds at the lab moment (for a
// special exam, of that exam).
std::pair<QString, QVariantList> existingLabCountRead(const QString& table, const QDateTime& moment,
                                                      const QString& screenName, const QString& labName) {
    // A table name cannot be a query parameter, so it goes into the text itself;
    // CheckForExistingLab puts the name from the view through CheckedIdentifier first.
    QString sql = QStringLiteral("select count(*) as numEntries from %1 where dbo.CombineDateTime(DataDate, DataTime) = "
                                 "$1 and OrgID = $2 and PatientID = $3 and AdmitID = $4")
                      .arg(table);
    // The stay's id is rounded to the whole number that AdmitID is compared with.
    QVariantList values{moment, gOrgID, gCurrentPatientID, qint64(std::llround(gCurrentAdmitID))};
    if (screenName.toLower() == QLatin1String("frmspecialexam")) {
        sql += QStringLiteral(" and LabName = $5");
        // An empty name becomes null, and as nothing equals null in SQL, the count is then 0.
        values << (labName.isEmpty() ? QVariant() : QVariant(labName));
    }
    return {sql, values};
}

// Sends ahead, in one round trip, the reads of finding an existing entry and
// of opening the lab screen to add one (the usual case): the labs view, the
// count in the screen's own table, the stay's entries and the code lists.
Connection::ReadsAhead readLabScreenAhead(const QString& screenName, const QString& labName) {
    std::vector<std::pair<QString, QVariantList>> reads{{kLabsViewRead, {screenName}}};
    const QString table = LabScreenTable(screenName);
    // The moment is cut to the minute just as in CheckForExistingLab, so that both build the same
    // read.
    if (!table.isEmpty()) reads.push_back(existingLabCountRead(table, minuteOf(gLabDate, gLabTime), screenName, labName));
    for (auto& read : LabScreenReads(screenName, QStringLiteral("add"), zeroDateTime(), labName)) reads.push_back(std::move(read));
    return DE1().CNN1.readAhead(reads);
}

} // namespace

QString CheckForExistingLab(const QDateTime& labDate, const QDateTime& labTime, const QString& screenName,
                            const QString& labName) {
    try {
        Recordset& tables = DE1().Execute(QStringLiteral("ListAllLabs"), kLabsViewRead, {screenName});
        if (tables.bof() && tables.eof()) {
            // The rollback leaves this flag standing, so Process_Lab_Observation sees it and stops
            // before it opens a screen with an empty mode.
            gInterfaceErrorFlag = true;
            RollbackTrans();
            refuse(QStringLiteral("This table is not in the Labs View.  This is a serious problem and should not have "
                                  "happened.  Please contact Corvanta Technical Support."),
                   QStringLiteral("CheckForExistingLab"));
            return {};
        }
        const QString table = CheckedIdentifier(NullToString(tables[QStringLiteral("TableName")].Value()));
        const QDateTime moment = minuteOf(labDate, labTime);
        const auto [sql, values] = existingLabCountRead(table, moment, screenName, labName);
        Recordset count;
        count.setActiveConnection(&DE1().CNN1);
        count.setCursorType(adOpenStatic);
        count.setLockType(adLockOptimistic);
        count.Open(sql, values);
        // One entry is enough for edit, and the screen is then opened at that minute. Otherwise
        // the mode is add with the zero date-time, so no earlier moment is carried over.
        if (NullToLong(count[QStringLiteral("numEntries")].Value()) > 0) {
            gLabEntryMode = QStringLiteral("edit");
            gExistingLabMoment = moment;
        } else {
            gLabEntryMode = QStringLiteral("add");
            gExistingLabMoment = zeroDateTime();
        }
        return gLabEntryMode;
    } catch (const RuntimeError& e) {
        RollbackTrans();
        fatal(e, QStringLiteral("CheckForExistingLab"));
    }
}

bool CheckToxicologyMergeReplace() {
    try {
        Recordset& rows = labRows();
        // The rows stand on the first one here, and its lab table alone decides whether the
        // question is put.
        if (NullToString(rows[QStringLiteral("LabTable")].Value()).toLower() != QLatin1String("frmdrugscreen")) return true;
        frmInterfaceTransferMergeReplace dialog;
        dialog.Init(rows);
        if (gInterfaceErrorReported) {
            // A drug screen that cannot be matched is a refusal, not a program end.
            if (gErrNumber == QLatin1String("777")) {
                // Returns without a rollback; Process_Lab does it when setup comes back false.
                refuse(gErrDescription, QStringLiteral("CheckToxicologyMergeReplace"));
                return false;
            }
            RollbackTrans();
            HL7ProcessingFatalError(gErrDescription, gErrNumber, gErrModule, gErrProcedure, gMessageControlID);
        }
        // Asked before the box is shown, so a new transfer goes on without a question to the user.
        if (dialog.NewTransfer()) return true;
        ui().ShowModal(dialog);
        if (dialog.Cancel()) return false;
        if (dialog.Merge()) return true;
        // Neither cancelled nor merged leaves replace. The delete waits for Setup_Lab_Processing
        // to begin the transaction, so that it can be undone.
        gToxReplacePending = true;
        return true;
    } catch (const RuntimeError& e) {
        RollbackTrans();
        fatal(e, QStringLiteral("CheckToxicologyMergeReplace"));
    }
}

void Process_Lab_Observation(Recordset& row) {
    // Without the transaction a placement could not be undone, so nothing is done.
    if (!gLabTransactionOpen) return;
    const QString procedure = QStringLiteral("Process_Lab_Observation");
    // Declared outside the try, so that the fatal report can name the code; it is empty if the
    // error came before it was read.
    QString hisCode;
    try {
        HL7ProcessingEvent(QStringLiteral("Processing Lab Data ID") + NullToString(row[QStringLiteral("LabDataID")].Value()),
                           kModule, procedure, gMessageControlID, false);
        struct Required {
            const char* column;
            const char* message;
        };
        static constexpr Required kRequired[] = {
            {"LabTable", "The LabTable Column is blank.  This is a required Field. This should not have happened.  "
                         "Please contact Corvanta for support."},
            {"LabType", "The LabType Column is blank.  This is a required Field. This should not have happened.  "
                        "Please contact Corvanta for support."},
            {"LabName", "The LabName Column is blank.  This is a required Field.  This should not have happened.  "
                        "Please contact Corvanta for support."},
        };
        for (const Required& r : kRequired) {
            if (!row[QString::fromLatin1(r.column)].isNull()) {
                if (qstrcmp(r.column, "LabTable") == 0) gCurrentLabTable = row[QStringLiteral("LabTable")].toString();
                continue;
            }
            RollbackTrans();
            refuse(QString::fromLatin1(r.message), procedure);
            gLabTransferOK = false;
            return;
        }
        hisCode = row[QStringLiteral("LabType")].toString();

        Observation obs;
        obs.name = row[QStringLiteral("LabName")].toString();
        obs.comment = NullToString(row[QStringLiteral("Comments")].Value());
        obs.result = NullToString(row[QStringLiteral("Result")].Value());
        obs.description = NullToString(row[QStringLiteral("LabDescr")].Value());
        obs.hisCode = hisCode;
        obs.notPlaced = false;
        // Lets a later row for the same field, or new results for an existing entry, replace the
        // value already there.
        obs.allowOverwrite = true;

        // The first row of a lab table opens its screen and later rows of that table share it. The
        // special exam screen is opened anew for each row, since saveSpecialExam unloads it.
        if (!TransferLabScreen(gCurrentLabTable)) {
            const Connection::ReadsAhead ahead = readLabScreenAhead(gCurrentLabTable, obs.name);
            const QString mode = CheckForExistingLab(gLabDate, gLabTime, gCurrentLabTable, obs.name);
            if (gInterfaceErrorFlag) return;
            const bool specialExam = gCurrentLabTable.toLower() == QLatin1String("frmspecialexam");
            Call_Form(gCurrentLabTable, true, mode, gExistingLabMoment, QString(), specialExam ? obs.name : QString());
            // Only returned from here: Process_Lab sees the flag, rolls back and shows the error
            // text.
            if (gInterfaceErrorFlag) return;
        }

        const LabPlacement placement = PlacementFor(gCurrentLabTable);
        if (!placement) {
            if (gLabTransactionOpen) {
                gLabTransactionOpen = false;
                if (DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
            }
            gLabTransferOK = false;
            refuse(QStringLiteral("Unknown form: ") + gCurrentLabTable +
                       QStringLiteral("  This should not have happened.  Please contact Corvanta Technical Support."),
                   procedure);
            return;
        }
        QWidget* screen = TransferLabScreen(gCurrentLabTable);
        if (!screen)
            throw RuntimeError(91, QStringLiteral("The screen ") + gCurrentLabTable + QStringLiteral(" is not loaded."));

        // Stamped before the placement, because a refusal there releases the screen.
        StampObservation(screen, NullToString(row[QStringLiteral("SessionNum")].Value()));
        if (!placement(screen, obs)) return;
        RecordObservationComment(obs);

        // Set on the recordset only; Process_Lab sends them with Update. A refused row never gets
        // here and keeps its former status.
        row[QStringLiteral("Reviewed")] = 2;
        row[QStringLiteral("PatientID")] = gCurrentPatientID;
        row[QStringLiteral("UpdatedBy")] = gUserID;
        row[QStringLiteral("UpdatedOn")] = GetServerDateTime();
    } catch (const RuntimeError& e) {
        gErrDescription = e.description();
        gErrNumber = QString::number(e.number());
        RollbackTrans();
        HL7ProcessingFatalError(QStringLiteral("HIS CODE: ") + hisCode + kCrLf + e.description(),
                                QString::number(e.number()), kModule, procedure, gMessageControlID);
    }
}

} // namespace tavrel

/*
 * Decides whether a day's flowsheet may go to the outbound interface, and carries out its first
 * sending, a repeat or a new revision. Send_Flowsheet_To_HIS checks the stay and the day, looks up
 * the current revision and branches on its state: a ready one goes to Make_One_Flowsheet, a handed
 * over one to Resend_Flowsheet. For a new revision, Resend_Flowsheet has Update_Flowsheet_Record
 * retire the current row and insert a ready successor before it calls Make_One_Flowsheet. The
 * resend path takes its patient and stay from the shared current-patient globals, so these must be
 * set before it starts.
 */
#include "outbound/modInterfaceMDM.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/StayLookups.h"
#include "core/frmCustomMsgBox.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "outbound/modDocuments.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"
#include "data/LostCommit.h"

#include <cmath>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("modInterfaceMDM");
constexpr std::int32_t kOutbound = 3;
constexpr std::int32_t kReady = 1;
constexpr std::int32_t kHandedOver = 2;
// How often a day is read again when other workstations keep making its next revision first.
constexpr int kSupersedeAttempts = 10;

// The flowsheet day begins at its date plus the site's flowsheet start time.
QDateTime dayBegin(const QDateTime& flowsheetDate) {
    // For May 3 and a start time of 07:00 this is May 3 at 07:00; without a valid start time it is
    // midnight. BuildFlowsheetDocument works out the start of the day in the same way, and the two
    // must stay in step.
    return makeDateTime(flowsheetDate.date(), gFlowsheetStartTime.isValid() ? gFlowsheetStartTime.time() : QTime(0, 0));
}

// A stay id rounded to a whole number, halves to even.
std::int32_t wholeStay(double admitId) { return std::int32_t(std::nearbyint(admitId)); }

// Sets the current patient and stay for a while and puts the earlier ones back on every path.
class CurrentPatientScope {
public:
    // The members are initialized before the body runs, so the earlier values are saved before the
    // globals are overwritten.
    CurrentPatientScope(std::int32_t patientId, double admitId)
        : mPatientId(gCurrentPatientID), mAdmitId(gCurrentAdmitID) {
        gCurrentPatientID = patientId;
        gCurrentAdmitID = admitId;
    }
    ~CurrentPatientScope() {
        gCurrentPatientID = mPatientId;
        gCurrentAdmitID = mAdmitId;
    }
    // A copy would restore the globals a second time when it is destroyed, perhaps over values set
    // since then.
    CurrentPatientScope(const CurrentPatientScope&) = delete;
    CurrentPatientScope& operator=(const CurrentPatientScope&) = delete;

private:
    std::int32_t mPatientId;
    double mAdmitId;
};

} // namespace

// A success gives an empty string whatever text the sending left in the message; otherwise the
// message is returned as it stands, for callers that want only a text to show.
QString SendFlowsheetAnswer(std::int32_t patientId, double admitId, const QDateTime& flowsheetDate) {
    QString message;
    if (Send_Flowsheet_To_HIS(patientId, admitId, flowsheetDate, message)) message.clear();
    return message;
}

// The checks run from the general to the particular: first the stay and the day, then the
// discharge setting, then whether a revision exists, and last its state. A refusal by one of them
// leaves its reason in message and writes nothing.
bool Send_Flowsheet_To_HIS(std::int32_t patientId, double admitId, const QDateTime& flowsheetDate, QString& message) {
    try {
        const bool stayOpen = AdmitStayOpen(patientId, admitId);
        const QDateTime now = GetServerDateTime();
        // While the stay is open the day must be over. With a start time of 07:00, the flowsheet
        // of May 3 is refused until May 4 at 07:00 and accepted from that minute on. A stay that
        // is no longer open passes at once, even in the middle of its last day.
        if (stayOpen && now < dayBegin(flowsheetDate).addDays(1)) {
            message = QStringLiteral("Today's flowsheets cannot be sent until the day has ended.");
            return false;
        }
        // With this setting on, past days wait for the discharge too, not just the running one.
        if (ConfigItemBool(QStringLiteral("MDMBatchSendAtDischarge")) && stayOpen) {
            message =
                QStringLiteral("The patient must be discharged before you can send the flowsheet through the interface.");
            return false;
        }
        std::int32_t interfaceId = 0;
        std::int32_t revision = 0;
        std::int32_t flowsheetId = 0;
        // The ids are filled in only when this returns true. The state is then read for exactly
        // this document and revision.
        if (!Get_Latest_Flowsheet_IDs(gOrgID, patientId, wholeStay(admitId), flowsheetDate, interfaceId, revision,
                                      flowsheetId)) {
            message = QStringLiteral("This flowsheet is currently unsendable.\r\n\r\nThis is because there are no "
                                     "flowsheet entries created for this patient on this day or the flowsheet data "
                                     "currently listed was entered before the interface was enabled.\r\n\r\nYou must "
                                     "create a new entry or revise an existing entry to initiate the creation of a "
                                     "flowsheet document.");
            return false;
        }
        switch (Get_Interface_State(interfaceId, revision)) {
        case 0:
            message = QStringLiteral("This document is currently unsendable.\r\n\r\nThis flowsheet cannot be sent "
                                     "because there have been no flowsheet entries created for this patient on this "
                                     "day, or because the flowsheet data currently listed was entered before the "
                                     "interface was enabled.\r\nTo initiate the creation of a flowsheet, you must "
                                     "create a new entry or revise an existing entry.");
            return false;
        case kReady:
            return Make_One_Flowsheet(kOutbound, flowsheetDate, patientId, admitId, false, message);
        case kHandedOver: {
            // Resend_Flowsheet receives no patient or stay and reads the globals when it makes a
            // new revision. Without this scope it could revise the day of whichever patient is
            // current on screen.
            const CurrentPatientScope current(patientId, admitId);
            QString reason;
            if (Resend_Flowsheet(flowsheetDate, interfaceId, revision, reason)) return true;
            // Resend_Flowsheet leaves the reason empty when the user backs out of its question,
            // and the general cancellation text stands in for it.
            message = reason.isEmpty() ? QStringLiteral("Resending of the flowsheet was cancelled.") : reason;
            return false;
        }
        default:
            return false;
        }
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Send_Flowsheet_To_HIS"));
    }
}

// On false the three output values are left as the caller set them. Only the first row is read and
// the query sets no order, so it counts on a day having a single row with Revised = 0;
// Update_Flowsheet_Record keeps to that by retiring the old row in the same transaction that adds
// the new one.
bool Get_Latest_Flowsheet_IDs(const QString& orgId, std::int32_t patientId, std::int32_t admitId,
                              const QDateTime& flowsheetDate, std::int32_t& interfaceId, std::int32_t& revision,
                              std::int32_t& flowsheetId) {
    try {
        const PgResult day = DE1().CNN1.exec(QStringLiteral("SELECT InterfaceID,\r\nRevision,\r\nFlowsheetID\r\n"
                                                            "FROM   Flowsheets\r\nWHERE  OrgID = $1\r\n"
                                                            "AND PatientID = $2\r\nAND AdmitID = $3\r\n"
                                                            "AND FlowsheetDate = $4\r\nAND Revised = 0 "),
                                             {orgId, patientId, admitId, makeDateTime(flowsheetDate.date())});
        if (day.rows() == 0) return false;
        interfaceId = NullToLong(day.value(0, 0));
        revision = NullToLong(day.value(0, 1));
        flowsheetId = NullToLong(day.value(0, 2));
        return true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Get_Latest_Flowsheet_IDs"));
    }
}

// Works in three stages: access and state checks that can refuse with a message, a question to the
// user, then either a new revision or a repeat of the last transmission. Returning false with an
// empty message means that the user backed out, and Send_Flowsheet_To_HIS relies on this.
bool Resend_Flowsheet(const QDateTime& flowsheetDate, std::int32_t interfaceId, std::int32_t revision,
                      QString& message) {
    // Declared outside the try block so that the error path can close it as well.
    RecordsetVar identifiers;
    try {
        if (GetAccessLevel(QStringLiteral("SendOutboundDocument"), true, true, false) < 4) {
            ReportAccessDenied(QStringLiteral("SendOutboundDocument"));
            message = QStringLiteral("You are not authorized to use the Outbound Documents feature.\r\n\r\n"
                                     "Please contact your administrator for assistance.");
            return false;
        }
        if (!Revision_Can_Resent(interfaceId, revision, message)) return false;
        std::int32_t status = 0;
        const std::int32_t latest = Get_Latest_InterfaceOutboundDocumentID(interfaceId, revision, status);
        // The lookup also fills in the status of the latest request, which the next two checks
        // judge; an id below 1 means that no request was found.
        if (latest < 1) {
            message = QStringLiteral("Could not find the InterfaceOutboundDocumentID for DocumentID %1 Revision %2\r\n"
                                     "This should not have happened.  Please contact Corvanta for support.")
                          .arg(interfaceId)
                          .arg(revision);
            return false;
        }
        // Status 2 is what BuildFlowsheetDocument gives a new request. It is tested apart from the
        // other states because the user then needs to wait rather than look into the transmission
        // history.
        if (status == 2) {
            settleLastSaveFoundDone(DE1().CNN1);   // queued by the last press, its answer lost, perhaps
            message = QStringLiteral("This document is already in queue to be processed by the interface.  Please check "
                                     "to make sure the interface is active before attempting to resend this message.");
            return false;
        }
        // Only these four states let a request be repeated; any other one is refused, including
        // states added later, until it is listed here.
        if (status != 4 && status != 5 && status != 6 && status != 12) {
            message = QStringLiteral("This document is not in a valid state to be resent.  Only messages that were "
                                     "Cancelled, Sucessfully Sent, or Errored can be resent.\r\nPlease check the "
                                     "transmission history for more information about this message.");
            return false;
        }
        bool newRevision = false;
        // The comparison ignores case, so "Prompt" works as well. With any other setting the user
        // is asked a plain yes or no question, and newRevision stays false.
        if (NullToString(ConfigItem(QStringLiteral("NursingDefaultPrintRev"))).toLower() == QLatin1String("prompt")) {
            frmCustomMsgBox& box = frmCustomMsgBox::instance();
            box.Prompt(QStringLiteral("This document was already sent to the interface.  Would you like to resend this "
                                      "transmission or send a new document revision?"),
                       QStringLiteral("Resend Flowsheet"), 0, 1, false, false, false,
                       {QStringLiteral("Resend Latest Transmission"), QStringLiteral("Send a New Revision"),
                        QStringLiteral("Cancel")});
            // Zero leaves without a message, so the caller reports a cancellation. A result of 1
            // repeats the last transmission, and any other value goes on to a new revision.
            if (box.Result == 0) return false;
            newRevision = box.Result != 1;
        } else if (MsgBox(QStringLiteral("This document was already sent to the interface.  Would you like to resend "
                                         "this message?"),
                          vbYesNo) != vbYes) {
            return false;
        }
        if (newRevision) {
            // The zeros tell Update_Flowsheet_Record to take the current patient and stay, the
            // same two globals that are passed on to Make_One_Flowsheet below.
            std::int32_t patientId = 0;
            double admitId = 0;
            // Has to come before the sending: the current revision is already in state 2, and
            // BuildFlowsheetDocument queues only a row in state 1, which this call provides.
            Update_Flowsheet_Record(flowsheetDate, patientId, admitId);
            return Make_One_Flowsheet(kOutbound, flowsheetDate, gCurrentPatientID, gCurrentAdmitID, false, message);
        }
        bool result = false;
        // The check has three outcomes: yes makes a new revision from the identifiers it filled
        // in, no repeats the stored request, and anything else ends with false and no message. The
        // identifiers are dereferenced only in the first case.
        switch (ResendDenormDataCheck(interfaceId, revision, identifiers)) {
        case vbYes:
            result = NewRevForResend(*identifiers);
            break;
        case vbNo:
            // Repeats the request found above by its id. Its status can have changed while the
            // user was answering, so a failure here is reported as such a change.
            result = ResendMDM(latest);
            if (!result)
                message = QStringLiteral("The status of the document changed while you were attempting to resend it "
                                         "through the interface.\r\nPlease check the transmission history for more "
                                         "information.  If this problem persists, please contact Corvanta for support.");
            break;
        default:
            break;
        }
        CloseRecordset(identifiers);
        return result;
    } catch (const RuntimeError& e) {
        CloseRecordset(identifiers);
        ShowCriticalError(e, kModule, QStringLiteral("Resend_Flowsheet"));
    }
}

// Sees to it that the day ends up with a ready revision: one that is ready already is just marked
// as updated, a handed over one is replaced by its successor, and a day without any gets its
// first. Zero for patientId or admitId means the current one, and the values used are passed back
// through the references.
void Update_Flowsheet_Record(const QDateTime& flowsheetDate, std::int32_t& patientId, double& admitId) {
    try {
        const bool flowsheets = ConfigItemBool(QStringLiteral("NursingFlowSheetEnabled"));
        const bool corvanta = ConfigItemBool(QStringLiteral("UseCorvantaInterface"));
        const bool mdm = ConfigItemBool(QStringLiteral("CorvantaMDM"));
        const bool enabled = Doc_Type_Can_Send(QStringLiteral("FS"));
        // All four settings must be on; otherwise no revision is made and the call returns without
        // a message.
        if (!(flowsheets && corvanta && mdm && enabled)) return;
        if (patientId == 0) patientId = gCurrentPatientID;
        if (admitId == 0) admitId = gCurrentAdmitID;

        Connection& cn = DE1().CNN1;
        const QDateTime begin = dayBegin(flowsheetDate);
        const QDateTime day = makeDateTime(flowsheetDate.date());
        const std::int32_t stay = wholeStay(admitId);
        // Tests that the stay overlaps the flowsheet day. For a day starting on May 3 at 07:00,
        // the admission must be no later than May 4 at 06:59, and the discharge, if there is one,
        // no earlier than May 3 at 07:00. A day outside the stay gets no revision.
        const PgResult covered = cn.exec(
            QStringLiteral("SELECT 1\r\nFROM   ListInfantHospitalStays\r\nWHERE  OrgID = $1\r\nAND PatientID = $2\r\n"
                           "AND AdmitID = $3\r\nAND dbo.CombineDateTime(AdmitDate, AdmitTime) <= $4\r\n"
                           "AND ( DischargeDate IS NULL \r\n"
                           "OR dbo.CombineDateTime(DischargeDate, DischargeTime) >= $5)"),
            {gOrgID, patientId, admitId, begin.addSecs(23 * 3600 + 59 * 60), begin});
        if (covered.rows() == 0) return;

        // Shared by several statements, so the placeholders $1 to $4 are fixed here and any
        // further value starts at $5, as in the touch below. The values in dayValues must keep the
        // same order.
        const QString dayCondition = QStringLiteral("Flowsheets.OrgID = $1 AND Flowsheets.PatientID = $2 AND "
                                                    "Flowsheets.AdmitID = $3 AND Flowsheets.FlowsheetDate = $4 AND "
                                                    "Flowsheets.Revised = 0");
        const QVariantList dayValues{gOrgID, patientId, stay, day};
        // A ready revision is only touched.
        const QString touch = QStringLiteral("UPDATE Flowsheets SET UpdatedBy = $5, UpdatedOn = dbo.CVTGetDate() "
                                             "WHERE Flowsheets.MDMInterfaceState = 1 AND ") +
                              dayCondition;
        QVariantList touchValues = dayValues;
        touchValues << (gUserID.isEmpty() ? QVariant() : QVariant(gUserID));
        // Another workstation may make the day's next revision between our read and our write: we then
        // read the day again, which normally finds that revision ready and touches it.
        for (int attempt = 1;; ++attempt) {
            // A changed row means that a ready revision exists, and the work is done. Zero means
            // either that the day has no current row or that its revision has left the ready
            // state; the read that follows tells the two apart.
            if (cn.Execute(touch, touchValues) != 0) return;

            // Read before the lock is taken, so the answer may be out of date by the time of the
            // write; the transaction below checks it again.
            const PgResult current = cn.exec(
                QStringLiteral("SELECT Flowsheets.InterfaceID, Flowsheets.Revision, Flowsheets.FlowsheetID FROM Flowsheets "
                               "WHERE ") +
                    dayCondition + QStringLiteral(" ORDER BY Flowsheets.FlowsheetID"),
                dayValues);
            // The patient's names and numbers are copied into the new row, and the document's text
            // is later built from that copy. The inner join gives no row if either the infant or
            // the stay is missing.
            const PgResult patient = cn.exec(QStringLiteral("SELECT FirstName, LastName, MedicalRecordNumber, AccountNumber "
                                                            "FROM Infants JOIN InfantAdmits ON Infants.PatientID = "
                                                            "InfantAdmits.PatientID AND Infants.OrgID = InfantAdmits.OrgID "
                                                            "WHERE Infants.OrgID = $1 AND Infants.PatientID = $2 AND "
                                                            "InfantAdmits.AdmitID = $3"),
                                             {gOrgID, patientId, stay});
            if (patient.rows() == 0) {
                MsgBox(QStringLiteral("Failed to retreive patient data to complete the sending of the flowsheet.  This "
                                      "should not have happened.  Please contact Corvanta for support."));
                return;
            }
            std::int32_t interfaceId = 0;
            std::int32_t revision = 0;
            // A day's first revision draws a new InterfaceID and is number 0. A later one keeps
            // the InterfaceID and counts on, so document 812 at revision 2 is followed by document
            // 812 at revision 3.
            if (current.rows() == 0) {
                interfaceId = GetLastInterfaceIDAndIncrement();
                if (interfaceId <= 0)
                    ShowCriticalError(QStringLiteral("0"),
                                      QStringLiteral("Unable to get the next InterfaceID.  This should not have happened.  "
                                                     "Please contact Corvanta for support."),
                                      kModule, QStringLiteral("Update_Flowsheet_Record"));
            } else {
                interfaceId = NullToLong(current.value(0, 0));
                revision = NullToLong(current.value(0, 1)) + 1;
            }
            const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
            try {
                // The superseded row and its successor stand or fall together.
                TransactionScope transaction(cn, QStringLiteral("Update_Flowsheet_Record"));
                // One workstation at a time makes a day's next revision.
                cn.exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(concat_ws('|', 'Flowsheets', $1::text, "
                                       "$2::text, $3::text, $4::date::text)))"),
                        dayValues);
                // With the lock held, this confirms that the day is still as it was read. If there
                // was a row, retiring it must change exactly that one row; if there was none, the
                // day must still be empty. Otherwise another workstation was faster, nothing is
                // inserted, and the loop starts over with a fresh read.
                const bool dayAsRead =
                    current.rows() > 0
                        ? cn.Execute(QStringLiteral("UPDATE Flowsheets SET Revised = 1 WHERE FlowsheetID = $1 AND Revised = 0"),
                                     {current.value(0, 2)}) == 1
                        : cn.exec(QStringLiteral("SELECT 1 FROM Flowsheets WHERE ") + dayCondition, dayValues).rows() == 0;
                if (dayAsRead) {
                    // The new row starts in state 1, the state that the touch above and the
                    // sending both look for.
                    cn.exec(QStringLiteral("INSERT INTO Flowsheets (OrgID, PatientID, AdmitID, FlowsheetDate, InterfaceID, "
                                           "Revision, FirstName, LastName, MedRecId, AccountNum, MDMInterfaceState, "
                                           "UpdatedBy, UpdatedOn) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, 1, $11, "
                                           "dbo.CVTGetDate())"),
                            {gOrgID, patientId, stay, day, interfaceId, revision, orNull(patient.text(0, 0)),
                             orNull(patient.text(0, 1)), orNull(patient.text(0, 2)), orNull(patient.text(0, 3)),
                             orNull(gUserID)});
                    // The commit makes the retired row and its successor visible together and also
                    // ends the advisory lock, which PostgreSQL holds until the end of the
                    // transaction.
                    transaction.commit();
                    return;
                }
            } catch (const RuntimeError& e) {
                // A duplicate key is taken as one more sign that another workstation made the
                // revision first, so it leads to another attempt. Any other error goes on to the
                // outer handler.
                if (e.number() != dberr::DuplicateKey) throw;
            }
            // Tested after a failed attempt, so the tenth failure ends the loop with an error
            // instead of trying for ever.
            if (attempt >= kSupersedeAttempts)
                throw RuntimeError(dberr::ConcurrencyConflict,
                                   QStringLiteral("Row cannot be located for updating. Some values may have been changed "
                                                  "since it was last read."),
                                   kModule);
        }
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Update_Flowsheet_Record"));
    }
}

} // namespace tavrel

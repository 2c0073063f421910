/*
 * Decides whether a note or a document revision may go out through the interface, and queues it or
 * sends it again. SendNoteAnswer and ResendDocumentAnswer turn the yes or no of the two roads,
 * with its reason, into one string. The send road checks the note and then follows the revision's
 * MDMInterfaceState: 1 makes a first entry, 2 passes to the resend road. That road checks access,
 * revision and last transmission status in turn, asks the user, and then copies the transmission
 * row or has a new revision written. A RuntimeError in either road goes to ShowCriticalError with
 * the method's name.
 */
#include "outbound/modInterfaceMDM.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "outbound/modDocuments.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"
#include "data/LostCommit.h"

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("modInterfaceMDM");
constexpr std::int32_t kOutbound = 3;
// The MDMInterfaceState that moves a note from the send road to the resend road.
// Has_Earlier_Sent_Revision has the same 2 written in its SQL, so the two must change together.
constexpr std::int32_t kHandedOver = 2;

// The values bind to $1, $2 and so on in list order. Callers read the result by column position,
// so a change to a select list must be carried into the value(row, column) calls below it.
PgResult query(const QString& sql, const QVariantList& values) { return DE1().CNN1.exec(sql, values); }

const QString kCrLf = QStringLiteral("\r\n");
// One name serves the level lookup and the denial report, so both speak of the same feature.
const QString kSendFeature = QStringLiteral("SendOutboundDocument");
// The lowest level that may resend: 4 passes, 3 is refused.
constexpr std::int16_t kSendLevel = 4;

// The highest revision ListDocuments holds of the document, 0 when none.
std::int32_t latestListedRevision(std::int32_t documentId) {
    // A max without GROUP BY gives one row even for an unknown document, so value(0, 0) exists;
    // its null becomes the 0 promised above.
    return NullToLong(query(QStringLiteral("Select max(revision) from ListDocuments where DocumentID = $1"),
                            {documentId})
                          .value(0, 0));
}

// Ties a setting to the pair of columns it governs. The two field names must match the aliases
// DocMRN, CurMRN and so on in the ResendDenormDataCheck statement, because identifierChanges looks
// the columns up by these names.
struct IdentifierKind {
    const char* setting;
    const char* documentField;
    const char* currentField;
    const char* name;
};
// The order here is the order of the lines in both the resend question and the banner. An
// identifier whose setting is off is never compared, so its change neither raises the question nor
// shows in the banner.
const IdentifierKind kIdentifiers[] = {
    {"MDMAllowNewMRN", "DocMRN", "CurMRN", "Med Rec ID"},
    {"MDMAllowNewSecondaryID", "DocSecondaryID", "CurSecondaryID", "Alternative ID"},
    {"MDMAllowNewActNum", "DocAccountNum", "CurAccountNum", "Account Number"},
};

// One line per identifier that counts and changed: "The <name> <verb> from <old> to <new>."
QStringList identifierChanges(Recordset& row, const QString& verb) {
    // Reads the current row only and does not move it, so the same open record set can serve the
    // question first and the banner later. With DocMRN "123" and an empty CurMRN the line reads
    // "The Med Rec ID has changed from 123 to (BLANK)."
    QStringList lines;
    for (const IdentifierKind& kind : kIdentifiers) {
        if (!ConfigItemBool(QString::fromLatin1(kind.setting))) continue;
        const QString was = NullToString(row[kind.documentField].Value());
        const QString now = NullToString(row[kind.currentField].Value());
        if (was == now) continue;
        const QString blank = QStringLiteral("(BLANK)");
        // All four texts go into one arg call, which fills the places in a single pass; with
        // chained calls an identifier that contains "%3" would itself be filled in.
        lines << QStringLiteral("The %1 %2 from %3 to %4.")
                     .arg(QString::fromLatin1(kind.name), verb, was.isEmpty() ? blank : was,
                          now.isEmpty() ? blank : now);
    }
    return lines;
}

} // namespace

// A refusal that carries no text, such as a No to the resend question, also answers "", so an
// empty answer does not prove that something was queued.
QString SendNoteAnswer(std::int32_t patientNoteId) {
    QString message;
    if (Send_Note_TO_HIS(patientNoteId, message)) message.clear();
    return message;
}

// The refusals form one chain, so the user is given the first reason that applies and the later
// ones are not tested. Only a note that passes them all has its interface state looked up.
bool Send_Note_TO_HIS(std::int32_t patientNoteId, QString& message) {
    try {
        const PgResult note = query(QStringLiteral(" SELECT InterfaceID, \r\n"
                                                   "        Revision, \r\n"
                                                   "        PatientID, \r\n"
                                                   "        AdmitID, \r\n"
                                                   "        SignedByUserID, \r\n"
                                                   "        VoidUserID \r\n"
                                                   " FROM   PatientNotes \r\n"
                                                   " WHERE  OrgID = $1 AND PatientNoteID = $2"),
                                    {gOrgID, patientNoteId});
        // The select is limited to gOrgID, so a note of another organization counts as not found.
        // The columns are read by position below: 4 is SignedByUserID and 5 is VoidUserID.
        if (note.rows() == 0) {
            message = QStringLiteral("Could not find the note with the PatientNoteID of %1.  This should not have "
                                     "happened.  Please contact Corvanta for support.")
                          .arg(patientNoteId);
        } else if (note.text(0, 4).isEmpty()) {
            message = QStringLiteral("The note must be signed before you can send it through the interface.");
        } else if (!note.text(0, 5).isEmpty()) {
            message = QStringLiteral("You can not send this note because it was voided.");
        } else if (ConfigItemBool(QStringLiteral("MDMBatchSendAtDischarge")) &&
                   AdmitStayOpen(NullToLong(note.value(0, 2)), NullToLong(note.value(0, 3)))) {
            // Reached only with MDMBatchSendAtDischarge on and the stay still open. With the
            // setting off, an open stay does not hold a signed note back.
            message = QStringLiteral("The patient must be discharged before you can send the note through the interface.");
        }
        // The message is also the verdict of the chain above, so the caller must pass it in empty:
        // text left from an earlier call would refuse a good note.
        if (!message.isEmpty()) return false;

        // The note's InterfaceID is what ListDocuments and InterfaceOutboundDocuments call
        // DocumentID; the patientNoteId is used again only to make the note.
        const std::int32_t documentId = NullToLong(note.value(0, 0));
        const std::int32_t revision = NullToLong(note.value(0, 1));
        // For a document 500 with revision 2 in state 1, the note is made for the first time; in
        // state 2 the same press becomes a resend of revision 2.
        switch (Get_Interface_State(documentId, revision)) {
        case 0:
            message = QStringLiteral("This note is currently unsendable because it was created before the interface "
                                     "was enabled.  You must create a new revision before you can send this note.");
            return false;
        case 1:
            // Keeps an older revision from following a newer one out. The reason is already in
            // message when this returns false.
            if (!Revision_Can_Send(documentId, revision, message)) return false;
            return Make_One_Note(patientNoteId, kOutbound, false, false);
        case kHandedOver:
            return Resend_Document(documentId, revision, message);
        default:
            return false;
        }
    } catch (const RuntimeError& e) {
        // No value is returned after this call, so the method relies on ShowCriticalError not
        // coming back. The other handlers here rest on the same rule.
        ShowCriticalError(e, kModule, QStringLiteral("Send_Note_TO_HIS"));
    }
}

std::int32_t Get_Interface_State(std::int32_t documentId, std::int32_t revision) {
    try {
        const PgResult state = query(
            QStringLiteral("SELECT MDMInterfaceState FROM ListDocuments WHERE OrgID = $1 and DocumentID = $2 "
                           "and Revision = $3"),
            {gOrgID, documentId, revision});
        // A revision that is not listed and one whose state is null both give 0, which
        // Send_Note_TO_HIS reports as created before the interface was enabled.
        return state.rows() == 0 ? 0 : NullToLong(state.value(0, 0));
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Get_Interface_State"));
    }
}

// The comparison is strict, so the revision asked about does not count itself: for revision 3 only
// 1 and 2 are looked at.
bool Has_Earlier_Sent_Revision(std::int32_t documentId, std::int32_t revision) {
    try {
        const PgResult found = query(QStringLiteral(" SELECT EXISTS(SELECT 1 \r\n"
                                                    "           FROM   ListDocuments \r\n"
                                                    "           WHERE  OrgID = $1 AND DocumentID = $2\r\n"
                                                    "                  AND Revision < $3\r\n"
                                                    "                  AND MDMInterfaceState = 2 ) AS FOUND"),
                                     {gOrgID, documentId, revision});
        // EXISTS answers with one row whether or not it finds anything, so no row count is needed
        // before the value is read.
        return NullToBool(found.value(0, 0));
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Has_Earlier_Sent_Revision"));
    }
}

// Compares with the highest revision in InterfaceOutboundDocuments, whatever the status of that
// row. With 3 as the highest, revision 2 is refused while 3 and 4 pass.
bool Revision_Can_Send(std::int32_t documentId, std::int32_t revision, QString& message) {
    try {
        const PgResult latest = query(QStringLiteral(" SELECT MAX(Revision) AS MaxRevision \r\n"
                                                     " FROM   InterfaceOutboundDocuments \r\n"
                                                     " WHERE  DocumentID = $1\r\n"
                                                     " GROUP  BY DocumentID  "),
                                      {documentId});
        // The GROUP BY makes a document that was never queued return no row at all, and then there
        // is nothing newer that could stand in the way.
        if (latest.rows() == 0) return true;
        const std::int32_t maxRevision = NullToLong(latest.value(0, 0));
        if (revision >= maxRevision) return true;
        message = QStringLiteral("You cannot send Revision #%1 for Document ID %2 because a more recent revision (#%3) "
                                 "was already sent through the interface.")
                      .arg(revision)
                      .arg(documentId)
                      .arg(maxRevision);
        return false;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Revision_Can_Send"));
    }
}

bool Doc_Type_Can_Send(const QString& noteTypeId) {
    try {
        // An empty type id is bound as null, and an SQL comparison with null matches no row, so a
        // note without a type gives false.
        const PgResult type = query(QStringLiteral("SELECT Enabled FROM InterfaceDocTypes Where NoteTypeID = $1"),
                                    {noteTypeId.isEmpty() ? QVariant() : QVariant(noteTypeId)});
        // The row count is tested first, so no value is read from an empty result. A type without
        // a row in InterfaceDocTypes counts as not enabled.
        return type.rows() > 0 && NullToBool(type.value(0, 0));
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Doc_Type_Can_Send"));
    }
}

// Success and a user who declines both answer "". Resend_Document leaves the message empty when
// the user says No or Cancel, so declining is not reported as a failure.
QString ResendDocumentAnswer(std::int32_t documentId, std::int32_t revision) {
    QString message;
    if (Resend_Document(documentId, revision, message)) message.clear();
    return message;
}

// The order matters: access comes first, then the revision rule, then the status of the last
// transmission, and only then is the user asked. Nothing is written before the user has answered.
bool Resend_Document(std::int32_t documentId, std::int32_t revision, QString& message) {
    // Declared outside the try so that the handler can close it as well.
    RecordsetVar identifiers;
    try {
        if (GetAccessLevel(kSendFeature, true, true, false) < kSendLevel) {
            // The denial is reported here and a message is returned too, so the host's callback
            // also receives a reason.
            ReportAccessDenied(kSendFeature);
            message = QStringLiteral("You are not authorized to use the outbound documents feature.\r\n\r\n"
                                     "Please contact your administrator for assistance.");
            return false;
        }
        if (!Revision_Can_Resent(documentId, revision, message)) return false;
        // Get_Latest_InterfaceOutboundDocumentID sets this only when it finds a row, so it must
        // not be read before the test of latest below.
        std::int32_t status = 0;
        const std::int32_t latest = Get_Latest_InterfaceOutboundDocumentID(documentId, revision, status);
        // Revision_Can_Resent has just matched this revision against the same table, so a missing
        // row is unexpected here and is reported as such.
        if (latest < 1) {
            message = QStringLiteral("Could not find the InterfaceOutboundDocumentID for DocumentID %1 Revision %2\r\n"
                                     "This should not have happened.  Please contact Corvanta for support.")
                          .arg(documentId)
                          .arg(revision);
            return false;
        }
        // The status of the latest transmission decides. ResendMDM gives its copy status 2, so
        // after one successful resend a second press finds that copy as the latest and stops at
        // case 2 until the status moves on.
        switch (status) {
        case 2:
            settleLastSaveFoundDone(DE1().CNN1);   // queued by the last press, its answer lost, perhaps
            message = QStringLiteral("This document is already in queue to be processed by the interface.  Please check "
                                     "to make sure the interface is active before attempting to resend this message.");
            return false;
        case 4:
        case 5:
        case 6:
        case 12: {
            // A No leaves through false with the message still empty, which ResendDocumentAnswer
            // hands on as "".
            if (MsgBox(QStringLiteral("This document was already sent to the interface.  Would you like to resend "
                                      "this message?"),
                       vbYesNo) != vbYes)
                return false;
            bool result = false;
            // The answer means "use the new identifiers?": Yes writes a new revision, No sends the
            // old content again, and Cancel falls to the default, with result still false and no
            // message.
            switch (ResendDenormDataCheck(documentId, revision, identifiers)) {
            case vbYes:
                // The pointer may be followed here because the check returns vbYes only after it
                // has opened the identifier row and read it.
                result = NewRevForResend(*identifiers);
                break;
            case vbNo:
                // The user may have taken a while over the questions. If another workstation has
                // sent the revision meanwhile, the row is no longer the latest, nothing is
                // inserted, and the message below explains why.
                result = ResendMDM(latest);
                if (!result)
                    message = QStringLiteral("The status of the document changed while you were attempting to resend it "
                                             "through the interface.\r\nPlease check the transmission history for more "
                                             "information.  If this problem persists, please contact Corvanta for "
                                             "support.");
                break;
            default:
                break;
            }
            // Closed only now because NewRevForResend is handed this open row set.
            CloseRecordset(identifiers);
            return result;
        }
        default:
            message = QStringLiteral("This document is not in a valid state to be resent.  Only messages that were "
                                     "Cancelled, Sucessfully Sent, or Errored can be resent.\r\nPlease check the "
                                     "transmission history for more information about this message.");
            return false;
        }
    } catch (const RuntimeError& e) {
        CloseRecordset(identifiers);
        ShowCriticalError(e, kModule, QStringLiteral("Resend_Document"));
    }
}

// Suppose revisions 1, 2 and 4 were transmitted. Revision 4 may be resent in any case, 1 only with
// MDMAllowResendOfOriginal on, and 2 never, since it is neither the first nor the last.
bool Revision_Can_Resent(std::int32_t documentId, std::int32_t revision, QString& message) {
    try {
        const PgResult range = query(QStringLiteral(" SELECT MIN(Revision) AS MinRevision, \r\n"
                                                    "        MAX(Revision) AS MaxRevision \r\n"
                                                    " FROM   InterfaceOutboundDocuments \r\n"
                                                    " WHERE  DocumentID = $1\r\n"
                                                    " GROUP  BY DocumentID  "),
                                     {documentId});
        // The GROUP BY gives no row for a document without transmissions. Revision_Can_Send lets
        // that case pass, but here it is a refusal, because there is nothing to send again.
        if (range.rows() == 0) {
            message = QStringLiteral("There are no revisions sent for this document.  Send a document through the "
                                     "interface first before attempting to resend.");
            return false;
        }
        const std::int32_t minRevision = NullToLong(range.value(0, 0));
        const std::int32_t maxRevision = NullToLong(range.value(0, 1));
        // Tested before the setting is read, since the last transmitted revision qualifies either
        // way. A document with a single transmitted revision also ends here.
        if (revision == maxRevision) return true;
        if (ConfigItemBool(QStringLiteral("MDMAllowResendOfOriginal"))) {
            if (revision == minRevision) return true;
            message = QStringLiteral("You are only allowed to resend the first transmitted revision (%1) or the last "
                                     "transmitted revision (%2) for this document (Document ID %3).")
                          .arg(minRevision)
                          .arg(maxRevision)
                          .arg(documentId);
        } else {
            message = QStringLiteral("You are only allowed to resend the last transmitted revision (%1) for this "
                                     "document (Document ID %2).")
                          .arg(maxRevision)
                          .arg(documentId);
        }
        return false;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Revision_Can_Resent"));
    }
}

// Takes the newest stamp, and among equal stamps the higher id. With row 10 stamped 08:00, row 11
// stamped 09:00 and row 12 not stamped, the answer is 11.
std::int32_t Get_Latest_InterfaceOutboundDocumentID(std::int32_t documentId, std::int32_t revision,
                                                    std::int32_t& status) {
    try {
        // A row never stamped is the oldest, not the latest.
        const PgResult latest = query(
            QStringLiteral(" SELECT InterfaceOutboundDocumentID,  InterfaceStatus  From InterfaceOutboundDocuments  "
                           "Where DocumentID = $1 AND Revision = $2 ORDER BY LastTransmittedByUserNameDateTime DESC "
                           "NULLS LAST, InterfaceOutboundDocumentID DESC LIMIT 1"),
            {documentId, revision});
        // Leaves status as the caller set it; the 0 falls under the caller's test for less than 1.
        if (latest.rows() == 0) return 0;
        status = NullToLong(latest.value(0, 1));
        return NullToLong(latest.value(0, 0));
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Get_Latest_InterfaceOutboundDocumentID"));
    }
}

// The copy takes its content from the old row, but gets status 2, the current user and the
// server's time. The old row stays unchanged, so the transmission history keeps both.
bool ResendMDM(std::int32_t interfaceOutboundDocumentId) {
    try {
        // The copy is made only while the row is still the revision's latest
        // (or first) transmission, judged in the same statement: a workstation
        // that lost the race inserts nothing.
        QString sql = QStringLiteral(
            " INSERT INTO InterfaceOutboundDocuments \r\n"
            " ( PatientID, DocumentID, Revision, DocumentTypeInternal, DocumentType, DocumentCompletionStatus, \r\n"
            "   InterfaceStatus, Recipient, LastTransmittedByUserName, LastTransmittedByUserNameDateTime, \r\n"
            "   TranscriptionistID, DepartmentID, ServiceDateTime, TranscriptionDateTime, DictationDateTime ) \r\n"
            " SELECT d.PatientID, d.DocumentID, d.Revision, d.DocumentTypeInternal, d.DocumentType, \r\n"
            "        d.DocumentCompletionStatus, \r\n"
            "        2          AS InterfaceStatus, \r\n"
            "        d.Recipient, \r\n"
            "        $2 AS LastTransmittedByUserName, \r\n"
            "        dbo.CVTGetDate()  AS LastTransmittedByUserNameDateTime, \r\n"
            "        d.TranscriptionistID, d.DepartmentID, d.ServiceDateTime, d.TranscriptionDateTime, \r\n"
            "        d.DictationDateTime \r\n"
            " FROM   InterfaceOutboundDocuments d \r\n"
            "        LEFT JOIN (SELECT MIN(LastTransmittedByUserNameDateTime) AS FirstTransmitted, \r\n"
            "                          MAX(LastTransmittedByUserNameDateTime) AS LastTransmitted, \r\n"
            "                          DocumentID, Revision \r\n"
            "                   FROM   InterfaceOutboundDocuments \r\n"
            "                   GROUP  BY DocumentID, Revision) AS PastTransmitted \r\n"
            "               ON PastTransmitted.DocumentID = d.DocumentID \r\n"
            "               AND PastTransmitted.Revision = d.Revision \r\n"
            " WHERE  d.InterfaceOutboundDocumentID = $1\r\n");
        // With stamps of 08:00, 09:00 and 10:00 for one revision, only the 10:00 row can be
        // copied. With the setting on the 08:00 row can be too, but the 09:00 row still cannot.
        if (ConfigItemBool(QStringLiteral("MDMAllowResendOfOriginal")))
            sql += QStringLiteral("    AND ( d.LastTransmittedByUserNameDateTime = PastTransmitted.LastTransmitted \r\n"
                                  "          OR d.LastTransmittedByUserNameDateTime = PastTransmitted.FirstTransmitted ) \r\n");
        else
            sql += QStringLiteral("    AND d.LastTransmittedByUserNameDateTime = PastTransmitted.LastTransmitted \r\n");
        // The number of rows inserted is the answer: 0 means the WHERE no longer held. A missing
        // user id is stored as null, not as empty text.
        return DE1().CNN1.Execute(sql, {interfaceOutboundDocumentId, gUserID.isEmpty() ? QVariant() : QVariant(gUserID)}) != 0;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("ResendMDM"));
    }
}

// The result is a message box answer even when no box was shown: vbNo then simply means to send
// the document as it was.
std::int32_t ResendDenormDataCheck(std::int32_t documentId, std::int32_t revision, RecordsetVar& identifiers) {
    try {
        // Both settings are needed, since new identifiers go out in a new revision of a signed
        // note. Without them no query runs and identifiers stays as the caller passed it.
        if (!ConfigItemBool(QStringLiteral("MDMAllowNewIDChange")) ||
            !ConfigItemBool(QStringLiteral("AllowCorrectionsToSignedNotes")))
            return vbNo;
        identifiers = OpenReadOnly(QStringLiteral(" SELECT ListDocuments.MedRecID      AS DocMRN, \r\n"
                                                  "        ListDocuments.SecondaryID   AS DocSecondaryID, \r\n"
                                                  "        ListDocuments.AccountNum    AS DocAccountNum, \r\n"
                                                  "        Infants.MedicalRecordNumber AS CurMRN, \r\n"
                                                  "        Infants.AlternateID         AS CurSecondaryID, \r\n"
                                                  "        InfantAdmits.AccountNumber  AS CurAccountNum, \r\n"
                                                  "        ListDocuments.OrgID, \r\n"
                                                  "        ListDocuments.InternalDocID, \r\n"
                                                  "        ListDocuments.DocumentID, \r\n"
                                                  "        ListDocuments.Revision, \r\n"
                                                  "        ListDocuments.DocTypeID \r\n"
                                                  " FROM   ListDocuments \r\n"
                                                  "        INNER JOIN Infants \r\n"
                                                  "                ON Infants.PatientID = ListDocuments.PatientID \r\n"
                                                  "                   AND Infants.OrgID = ListDocuments.OrgID \r\n"
                                                  "        INNER JOIN InfantAdmits \r\n"
                                                  "                ON InfantAdmits.AdmitID = ListDocuments.AdmitID \r\n"
                                                  "                   AND InfantAdmits.PatientID = ListDocuments.PatientID \r\n"
                                                  "                   AND InfantAdmits.OrgID = ListDocuments.OrgID \r\n"
                                                  " WHERE  ListDocuments.DocumentID = $1\r\n"
                                                  "        AND ListDocuments.Revision = $2\r\n"
                                                  "        AND ListDocuments.OrgID = $3"),
                                   {documentId, revision, gOrgID});
        Recordset& row = *identifiers;
        // The joins are inner, so a missing patient or stay leaves no row. That is raised as an
        // error and ends in the handler below, because the fields cannot be read without a row.
        if (row.eof()) raiseError(err::BofOrEof, kModule);
        const std::int32_t rowDocument = NullToLong(row["DocumentID"].Value());
        const std::int32_t rowRevision = NullToLong(row["Revision"].Value());
        // Only the newest listed revision can be followed by one with new identifiers; this picks
        // which of the two questions is asked.
        const bool latest = latestListedRevision(rowDocument) <= rowRevision;
        const QStringList changes = identifierChanges(row, QStringLiteral("has changed"));
        // No counted identifier changed, so there is nothing to ask and the resend goes on without
        // a second question.
        if (changes.isEmpty()) return vbNo;
        QString text = QStringLiteral("Since this document was originally sent:\r\n\r\n");
        for (const QString& line : changes) text += line + kCrLf;
        text += kCrLf;
        const QString title = QStringLiteral("Resend Document");
        if (!latest) {
            text += QStringLiteral("Because this note is not the latest revision, this transmission will be sent with "
                                   "the original value(s). If you wish to transmit the document with the most current "
                                   "identifiers you must resend the most recent transmission.\r\n");
            // OK is turned into vbNo, because the caller takes the answer as "use new
            // identifiers?" and an older revision always goes out with its original values.
            return MsgBox(text, vbOKCancel, title) == vbOK ? vbNo : vbCancel;
        }
        text += QStringLiteral("Would you like to use the new identifier(s) when sending this document now?\r\n");
        switch (MsgBox(text, vbYesNoCancel, title)) {
        case vbNo:
            return vbNo;
        case vbYes:
            // Asked again because the box may have stood open for a while. If revision 2 was the
            // latest before and someone has added 3 since, the Yes can no longer be honoured, and
            // the user may only send the original values or cancel.
            if (latestListedRevision(rowDocument) > rowRevision)
                return MsgBox(QStringLiteral("Someone else has created a new revision for this document.  The document "
                                             "will be sent with the original value(s)."),
                              vbOKCancel) == vbOK
                           ? vbNo
                           : vbCancel;
            return vbYes;
        default:
            return vbCancel;
        }
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("ResendDenormDataCheck"));
    }
}

// The row set must still be open on its row, since the changed identifiers are worked out again
// from it, by the same rules as in the question.
QString ResendDenormDataBanner(Recordset& identifiers) {
    const QString stars(70, u'*');
    QString text = stars + kCrLf;
    // The time comes from the server, so the banner does not depend on the clock of the
    // workstation.
    text += QStringLiteral("WARNING : When this document was retransmitted at (") +
            GetServerDateTime().toString(QStringLiteral("MM/dd/yy HH:mm")) + QStringLiteral(") the following") + kCrLf;
    text += QStringLiteral("patient identifiers were different from when the document was last transmitted.") + kCrLf;
    text += kCrLf;
    for (const QString& line : identifierChanges(identifiers, QStringLiteral("was changed"))) text += line + kCrLf;
    text += kCrLf;
    text += QStringLiteral("This change is NOT reflected in the document content.") + kCrLf;
    // The extra line ends keep two empty lines between the banner and whatever text follows it.
    text += stars + kCrLf + kCrLf + kCrLf;
    return text;
}

} // namespace tavrel

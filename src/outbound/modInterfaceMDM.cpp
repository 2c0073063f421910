#include "outbound/modInterfaceMDM.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "outbound/modDocuments.h"

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("modInterfaceMDM");
constexpr std::int32_t kOutbound = 3;
constexpr std::int32_t kHandedOver = 2;

PgResult query(const QString& sql, const QVariantList& values) { return DE1().CNN1.exec(sql, values); }

// The resend of a transmitted revision comes with a later version.
bool Resend_Document(std::int32_t /*documentId*/, std::int32_t /*revision*/, QString& message) {
    message = QStringLiteral("Resending outbound documents is not available in this version.");
    return false;
}

} // namespace

QString SendNoteAnswer(std::int32_t patientNoteId) {
    QString message;
    if (Send_Note_TO_HIS(patientNoteId, message)) message.clear();
    return message;
}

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
            message = QStringLiteral("The patient must be discharged before you can send the note through the interface.");
        }
        if (!message.isEmpty()) return false;

        const std::int32_t documentId = NullToLong(note.value(0, 0));
        const std::int32_t revision = NullToLong(note.value(0, 1));
        switch (Get_Interface_State(documentId, revision)) {
        case 0:
            message = QStringLiteral("This note is currently unsendable because it was created before the interface "
                                     "was enabled.  You must create a new revision before you can send this note.");
            return false;
        case 1:
            if (!Revision_Can_Send(documentId, revision, message)) return false;
            return Make_One_Note(patientNoteId, kOutbound, false, false);
        case kHandedOver:
            return Resend_Document(documentId, revision, message);
        default:
            return false;
        }
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Send_Note_TO_HIS"));
    }
}

std::int32_t Get_Interface_State(std::int32_t documentId, std::int32_t revision) {
    try {
        const PgResult state = query(
            QStringLiteral("SELECT MDMInterfaceState FROM ListDocuments WHERE OrgID = $1 and DocumentID = $2 "
                           "and Revision = $3"),
            {gOrgID, documentId, revision});
        return state.rows() == 0 ? 0 : NullToLong(state.value(0, 0));
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Get_Interface_State"));
    }
}

bool Has_Earlier_Sent_Revision(std::int32_t documentId, std::int32_t revision) {
    try {
        const PgResult found = query(QStringLiteral(" SELECT EXISTS(SELECT 1 \r\n"
                                                    "           FROM   ListDocuments \r\n"
                                                    "           WHERE  OrgID = $1 AND DocumentID = $2\r\n"
                                                    "                  AND Revision < $3\r\n"
                                                    "                  AND MDMInterfaceState = 2 ) AS FOUND"),
                                     {gOrgID, documentId, revision});
        return NullToBool(found.value(0, 0));
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Has_Earlier_Sent_Revision"));
    }
}

bool Revision_Can_Send(std::int32_t documentId, std::int32_t revision, QString& message) {
    try {
        const PgResult latest = query(QStringLiteral(" SELECT MAX(Revision) AS MaxRevision \r\n"
                                                     " FROM   InterfaceOutboundDocuments \r\n"
                                                     " WHERE  DocumentID = $1\r\n"
                                                     " GROUP  BY DocumentID  "),
                                      {documentId});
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
        const PgResult type = query(QStringLiteral("SELECT Enabled FROM InterfaceDocTypes Where NoteTypeID = $1"),
                                    {noteTypeId.isEmpty() ? QVariant() : QVariant(noteTypeId)});
        return type.rows() > 0 && NullToBool(type.value(0, 0));
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Doc_Type_Can_Send"));
    }
}

} // namespace tavrel

#include "outbound/NoteSigning.h"

#include "core/BoxesAsRead.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "outbound/modDocuments.h"
#include "host/InteropSecurityStore.h"
#include "platform/UiSeam.h"

namespace tavrel {

namespace {

// "" when the signer confirmed as the site requires, else why not. Kept apart
// from the signing transaction, so that a refused attempt stays counted.
QString signerRefusal(const SigningConfirmation& confirmation) {
    const bool pin = ConfigItemBool(QStringLiteral("SigningPIN"));
    const bool password = ConfigItemBool(QStringLiteral("RequirePasswordAtSigning"));
    if (!pin && !password) return {};
    const QString refusal =
        InteropSecurityStore(&DE1().CNN1)
            .ConfirmUser(gUserID, pin ? std::optional<QString>(confirmation.pin) : std::nullopt,
                         password ? std::optional<QString>(confirmation.password) : std::nullopt);
    return refusal.isEmpty() ? refusal : refusal + QStringLiteral("  The note was not signed.");
}

} // namespace

QString SignNote(std::int32_t patientNoteId, const SigningConfirmation& confirmation, std::int32_t chartPatientId) {
    if (QString refusal = signerRefusal(confirmation); !refusal.isEmpty()) return refusal;
    Connection& cn = DE1().CNN1;
    TransactionScope transaction(cn, QStringLiteral("note_signing"));
    Recordset rs;
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
    rs.setActiveConnection(&cn);
    // The chart's infant, held against a merge or delete until the COMMIT.
    if (chartPatientId > 0) {
        try {
            LockInfantRows(cn, gOrgID, chartPatientId);
        } catch (const RuntimeError& e) {
            if (e.number() != dberr::ChangedElsewhere) throw;
            return e.description();
        }
    }
    // The note's infant, then the note, held until the COMMIT: of two
    // signatures at once the second waits and then reads the first.
    cn.exec(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = (select PatientID from PatientNotes "
                           "where OrgID = $1 and PatientNoteID = $2) for no key update"),
            {gOrgID, patientNoteId});
    rs.Open(QStringLiteral("select * from PatientNotes where OrgID = $1 and PatientNoteID = $2 for update"),
            {gOrgID, patientNoteId});
    if (rs.eof()) return QStringLiteral("The note could not be found.");
    const QString signedBy = NullToString(rs["SignedByUserID"].Value()).trimmed();
    // The user's own signature stored (a press whose answer was lost with the
    // server, say): the note is signed, as asked.
    if (!signedBy.isEmpty() && signedBy.compare(gUserID.trimmed(), Qt::CaseInsensitive) == 0) return {};
    if (!signedBy.isEmpty()) return QStringLiteral("The note is already signed.");
    if (!NullToString(rs["VoidUserID"].Value()).trimmed().isEmpty())
        return QStringLiteral("The note is voided and cannot be signed.");
    const bool interfaceOn = ConfigItemBool(QStringLiteral("UseCorvantaInterface")) &&
                             ConfigItemBool(QStringLiteral("CorvantaMDM"));
    std::int32_t interfaceId = NullToLong(rs["InterfaceID"].Value());
    // Every revision of a note keeps the document id its first revision was given.
    if (interfaceOn && interfaceId <= 0) {
        interfaceId = GetLastInterfaceIDAndIncrement();
        if (interfaceId <= 0) return QStringLiteral("The note was not signed: no interface id could be reserved.");
    }
    const QDateTime now = GetServerDateTime();
    rs["SignedByUserID"] = gUserID;
    rs["SignedDate"] = now;
    if (interfaceOn) {
        rs["InterfaceID"] = interfaceId;
        rs["MDMInterfaceState"] = 1;
    }
    rs["UpdatedBy"] = gUserID;
    rs["UpdatedOn"] = now;
    if (gAuditTrailOn) Audit_Change(rs, QStringLiteral("PatientNotes"), NullToLong(rs["PatientID"].Value()), QString(), QString());
    rs.Update();
    transaction.commit();
    return {};
}

QString AskAndSignNote(std::int32_t patientNoteId, std::int32_t chartPatientId) {
    SigningConfirmation confirmation;
    if (ConfigItemBool(QStringLiteral("SigningPIN"))) {
        const std::optional<QString> typed =
            ui().InputSecret(QStringLiteral("Enter your signing PIN:"), QStringLiteral("Sign Note"));
        if (!typed) return {};
        confirmation.pin = *typed;
    }
    if (ConfigItemBool(QStringLiteral("RequirePasswordAtSigning"))) {
        const std::optional<QString> typed =
            ui().InputSecret(QStringLiteral("Enter your password:"), QStringLiteral("Sign Note"));
        if (!typed) return {};
        confirmation.password = *typed;
    }
    return SignNote(patientNoteId, confirmation, chartPatientId);
}

} // namespace tavrel

/*
 * Opens a connection to a second database from stored settings and finds there the patient who
 * matches an infant of this program, with the medical record number as the link. The lookup reads
 * that number through the shared connection first and opens a second connection only when the
 * caller gave none. Failure ends differently in the two: opening returns false with a text, while
 * the lookup passes its errors to ShowCriticalError. Both mask the password in an error text
 * before handing it on.
 */
#include "core/modPelidraFunctions.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/modRecordSetFunctions.h"
#include "data/RuntimeError.h"
#include "core/StoredSecrets.h"

#include <QSysInfo>

namespace tavrel {

namespace {

const QString kPelidraModule = QStringLiteral("modPelidraFunctions");

// An error text safe to show or log: every occurrence of the password masked.
QString withoutPassword(QString text, const QString& password) {
    // Replacing an empty text would put the mask between all the characters, so an empty password
    // is left out.
    if (!password.isEmpty()) text.replace(password, QStringLiteral("********"));
    return text;
}

} // namespace

bool OpenPelidraConnection(std::unique_ptr<Connection>& connection, QString* failureText) {
    // Set before anything can fail, so the caller holds a connection object even when the result
    // is false. A connection the variable owned before is destroyed here.
    connection = std::make_unique<Connection>();
    // Declared outside the try block because the handlers need it for masking.
    QString password;
    try {
        const QString login = NullToString(ConfigItem(QStringLiteral("PelidraDatabaseLogin")));
        password = NullToString(ConfigItem(QStringLiteral("PelidraDatabasePassword")));
        const QString database = NullToString(ConfigItem(QStringLiteral("PelidraDatabaseName")));
        const QString server = NullToString(ConfigItem(QStringLiteral("PelidraSQLServerName")));
        // The stored password goes only where it was stored for.
        const StoredSecretConnection& pelidra = StoredSecretConnections()[0];
        // This check has to come before Open, which would send the password to the server named in
        // the settings. Without a password there is nothing to protect and the check is skipped.
        if (!password.isEmpty() && !StoredPasswordIsFor(DE1().CNN1, pelidra, server, database, login)) {
            if (failureText) *failureText = StoredPasswordElsewhereText(pelidra);
            connection->Close();
            return false;
        }
        // The same marker as the shared connection.
        ConnectionParams params = ServerLineParams(server, database, login, password);
        params.applicationName = ProgramApplicationName();
        connection->Open(params);
        return true;
    } catch (const RuntimeError& e) {
        if (failureText) *failureText = withoutPassword(e.description(), password);
    } catch (const std::exception& e) {
        if (failureText) *failureText = withoutPassword(QString::fromLocal8Bit(e.what()), password);
    }
    // Only the two handlers lead here; the successful path has already returned with the
    // connection open.
    connection->Close();
    return false;
}

std::int32_t GetPDPatientID(std::int32_t patientID, Connection* connection) {
    // Kept outside the try block for the handlers' masking; it is replaced below when the function
    // opens its own connection.
    QString password = connection ? connection->params().password : QString();
    try {
        QString mrn;
        {
            Recordset rs;
            rs.setActiveConnection(&DE1().CNN1);
            rs.setCursorType(adOpenStatic);
            rs.setLockType(adLockReadOnly);
            rs.Open(QStringLiteral("Select MedicalRecordNumber From Infants where OrgID = $1 and PatientID = $2"),
                    {gOrgID, patientID});
            if (!rs.eof()) mrn = NullToString(rs.field(0).Value());
        }
        // Covers both a missing infant and an infant without a number, and spares the second
        // connection.
        if (mrn.isEmpty()) return 0;

        std::unique_ptr<Connection> own;
        Connection* sibling = connection;
        if (!sibling) {
            if (!OpenPelidraConnection(own)) return 0;
            sibling = own.get();
            password = own->params().password;
        }

        std::int32_t result = 0;
        RecordsetVar rs = std::make_unique<Recordset>();
        rs->setActiveConnection(sibling);
        rs->setCursorType(adOpenStatic);
        rs->setLockType(adLockOptimistic);
        rs->Open(QStringLiteral("SELECT PatientID From Patients where MedRecNum = $1"), {mrn});
        // No match leaves 0; if several patients share the number, the first row delivered counts.
        if (HasRecords(rs)) result = NullToLong(rs->field(0).Value());
        // The record set is closed before the connection it reads from.
        CloseRecordset(rs);
        if (own) own->Close();
        return result;
    } catch (const RuntimeError& e) {
        // ShowCriticalError does not return, so no result follows the handlers. For the errors it
        // throws on, the caller gets an exception, not 0.
        ShowCriticalError(QString::number(e.number()), withoutPassword(e.description(), password), kPelidraModule,
                          QStringLiteral("GetPDPatientID"));
    } catch (const std::exception& e) {
        ShowCriticalError(QStringLiteral("51"), withoutPassword(QString::fromLocal8Bit(e.what()), password),
                          kPelidraModule, QStringLiteral("GetPDPatientID"));
    }
}

} // namespace tavrel

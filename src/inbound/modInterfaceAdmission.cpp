/*
 * Marks staged admission messages as deleted and purges rows from ADTData and InterfaceLog.
 * Deleting a message only changes the status on its row, while a purge removes rows for good,
 * batch after batch, and then leaves one entry in InterfaceLog if rows went. A purge started by a
 * user passes an access check before it touches a table. The purge functions set their result only
 * on completion, so a refused user gets false.
 */
#include "inbound/modInterfaceAdmission.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "inbound/LabTransaction.h"
#include "inbound/modInterfaceFunctions.h"
#include "inbound/modInterfaceLabs.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

namespace tavrel {

namespace {
const QString kModule = QStringLiteral("modInterfaceAdmission");
// Most rows one DELETE takes. The loops below stop at the first batch smaller than this, so the
// LIMIT and the comparison must use the same value: 11200 rows go as 5000, 5000 and 1200.
constexpr int kPurgeBatch = 5000;

bool mayPurge(const QString& feature) {
    if (GetAccessLevel(feature, false, false, false) >= 4) return true;
    RefuseByLevel(feature);
    return false;
}
} // namespace

void Interface_Delete_Admission(std::int32_t adtDataID) {
    RunGuarded(kModule, QStringLiteral("Interface_Delete_Admission"), [&] {
        Recordset& rows = DE1().Execute(QStringLiteral("ADTData"),
                                        QStringLiteral("Select * from ADTData WHERE ADTDataID = $1 AND OrgID = $2"),
                                        {adtDataID, gOrgID});
        // A message of another site ends here too, because the query asks for OrgID as well as the
        // id.
        if (rows.eof()) {
            HL7ProcessingError(QStringLiteral("Admission data ID (") + QString::number(adtDataID) +
                               QStringLiteral(") not found"));
            return;
        }
        rows["Reviewed"] = 3;
        rows["UpdatedBy"] = gUserID;
        rows["UpdatedOn"] = GetServerDateTime();
        rows.Update();
    });
}

bool PurgeInternalADTTable(bool automatic) {
    bool done = false;
    RunGuarded(kModule, QStringLiteral("PurgeInternalADTTable"), [&] {
        if (!automatic && !mayPurge(QStringLiteral("PurgeInternalADTTable"))) return;
        const std::int32_t days = ConfigItemNumber(QStringLiteral("CorvantaStaleADTDays"));
        // Switched off counts as completed: nothing is deleted, yet the caller gets true. A manual
        // purge goes on whatever the setting holds.
        if (automatic && days <= 0) {
            done = true;
            return;
        }
        const QDateTime cutOff = GetServerDate().addDays(-days);
        // The message date ages a message; the infant's admission may be years old.
        // Only this site's messages: another site's are its own to purge.
        const QString sql =
            QStringLiteral("DELETE FROM ADTData WHERE ADTDataID IN (SELECT ADTDataID FROM ADTData WHERE OrgID = $1") +
            (automatic ? QStringLiteral(" AND MsgDate < $2") : QString()) + QStringLiteral(" ORDER BY ADTDataID LIMIT ") +
            QString::number(kPurgeBatch) + QStringLiteral(")");
        // The values must match the placeholders: $2 stands in the statement only for the
        // automatic run.
        const QVariantList values = automatic ? QVariantList{gOrgID, cutOff} : QVariantList{gOrgID};
        std::int64_t total = 0;
        for (;;) {
            const long removed = DE1().CNN1.Execute(sql, values);
            total += removed;
            if (removed < kPurgeBatch) break;
        }
        if (total > 0) WritePurgeRecord(PurgeText(total, QStringLiteral("admission"), automatic, cutOff));
        done = true;
    });
    return done;
}

bool PurgeUnprocessed() {
    bool done = false;
    RunGuarded(QStringLiteral("modInterfaceFunctions"), QStringLiteral("PurgeUnprocessed"), [&] {
        if (!mayPurge(QStringLiteral("PurgeUnprocessed"))) return;
        std::int64_t total = 0;
        // Only Status 6 goes. The purge entry itself is written with Status 7, so the next run
        // does not remove it.
        for (;;) {
            const long removed = DE1().CNN1.Execute(
                QStringLiteral("DELETE FROM InterfaceLog WHERE InterfaceLogID IN (SELECT InterfaceLogID FROM "
                               "InterfaceLog WHERE Status = 6 ORDER BY InterfaceLogID LIMIT ") +
                QString::number(kPurgeBatch) + QStringLiteral(")"));
            total += removed;
            if (removed < kPurgeBatch) break;
        }
        // Who emptied the engine's queue stays on record.
        if (total > 0)
            WritePurgeRecord(QStringLiteral("Purged ") + QString::number(total) +
                             QStringLiteral(" unprocessed interface messages by manual purging done by ") + gUserID);
        done = true;
    });
    return done;
}

} // namespace tavrel

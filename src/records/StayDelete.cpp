#include "records/InfantHospitalStay.h"

#include "core/BoxesAsRead.h"
#include "core/ChartEntries.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/ReferenceWords.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/VbText.h"
#include "records/StayFailures.h"
#include "records/StayValues.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace tavrel {

using namespace stay_values;

namespace stay_delete_detail {
namespace {

QString blockedText(const QString& what) {
    return what + QStringLiteral(" exists for this admit.  Cannot proceed with delete.");
}

// The rows that belong only to the stay and go with it, each audited, in this
// order (a row before the row it names).
constexpr const char* kStayOwnTables[] = {"AdmitData", "AdmissionDataForDate", "Flowsheets", "LocationsHistory",
                                          "PatientDataForDate"};

// Rows that name the stay in a table no check above and no delete below
// knows: the program's own miss, told as such and stopped before the stay goes.
void refuseUnknownRows(Connection& cn, const QVariant& admitID, std::int32_t infantID, const QString& procedure) {
    const PgResult tables = cn.exec(QStringLiteral("select dbo.TablesUnder('infantadmits', $1, $2, $3)"),
                                    {gOrgID, admitID, infantID});
    for (int row = 0; row < tables.rows(); ++row) {
        const QString table = tables.text(row, 0);
        const bool known = !ChartEntryWords(table).isEmpty() ||
                           std::any_of(std::begin(kStayOwnTables), std::end(kStayOwnTables),
                                       [&](const char* own) { return table.compare(QLatin1String(own), Qt::CaseInsensitive) == 0; }) ||
                           table == QLatin1String("infantdepartmentstays") ||
                           table == QLatin1String("dischargeinformation") || table == QLatin1String("admitjoinedvitals");
        if (!known)
            throw RuntimeError(dberr::CommandError,
                               QStringLiteral("The admission has rows in %1 that its delete neither checks nor "
                                              "removes.  It was not deleted.")
                                   .arg(table),
                               procedure);
    }
}

} // namespace
} // namespace stay_delete_detail

using namespace stay_delete_detail;

void InfantHospitalStay::HospitalAdmitDelete() {
    RenewInfantHospitalStayErrors();
    mAdmitErrorFlag = false;
    InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    auto refuse = [&](const QString& field, const QString& message) {
        errors.Add(field, message);
        mAdmitErrorFlag = true;
    };
    if (noId(mAdmitID)) {
        refuse(QStringLiteral("AdmitID"), QStringLiteral("No active admission record."));
        return;
    }
    Connection& cn = DE1().CNN1;
    std::optional<TransactionScope> transaction;
    const QString procedure = QStringLiteral("HospitalAdmitDelete");
    try {
        const QVariant admitID = boundId(mAdmitID);
        // The stay row is held from before the checks to the commit, so that the
        // stay cannot change or go under the checks.
        transaction.emplace(cn, QStringLiteral("hospital_admit_delete"));
        // The infant first, as every writer of its rows: a flowsheet entry or
        // a transfer saved meanwhile waits, then finds the admission gone.
        LockInfantRows(cn, gOrgID, mInfantID);
        const HoldingRoad holding(cn);
        // The stay must be the infant's: without its row nothing of it is deleted.
        if (!openStay(QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2 and PatientID = $3 "
                                     "for update"),
                      {gOrgID, admitID, mInfantID})) {
            transaction.reset();
            refuse(QStringLiteral("AdmitID"), QStringLiteral("No active admission record."));
            return;
        }
        // The admission's measurement goes with it (one it joined is given
        // back what it held); any other row of the admission blocks.
        const AdmitMeasurement measurement = findAdmitMeasurement(admitID);
        const bool ownMeasurement =
            measurement.kind == AdmitMeasurement::Joined || measurement.kind == AdmitMeasurement::Own;
        const QStringList stayColumns{QStringLiteral("orgid"), QStringLiteral("patientid"), QStringLiteral("admitid")};
        // The view of transmitted documents has no site column: the stay found above is the site's.
        auto check = [&](const QString& table, const QString& message, const QString& extraCondition,
                         const QStringList& extraColumns, const QVariantList& extraValues, bool siteScoped) {
            const QStringList columns = siteScoped ? QStringList(stayColumns) << extraColumns
                                                   : QStringList{QStringLiteral("patientid"), QStringLiteral("admitid")}
                                                         << extraColumns;
            const std::optional<QString> name = fixedTable(cn, table, columns, procedure);
            if (!name) return;
            const QString sql = siteScoped
                ? QStringLiteral("select 1 from %1 where OrgID = $1 and PatientID = $2 and AdmitID = $3%2 limit 1")
                : QStringLiteral("select 1 from %1 where PatientID = $1 and AdmitID = $2%2 limit 1");
            QVariantList values = siteScoped ? QVariantList{gOrgID, mInfantID, admitID} : QVariantList{mInfantID, admitID};
            const PgResult rows = cn.exec(sql.arg(quotedName(*name), extraCondition), values << extraValues);
            if (rows.rows() > 0) refuse(QStringLiteral("AdmitDate"), message);
        };
        for (const ChartEntry& entry : ChartEntries()) {
            if (!entry.refusesStay) continue;
            const QString table = QString::fromLatin1(entry.table);
            if (table == QLatin1String("NrsVitals1")) {
                const PgResult grids = cn.exec(QStringLiteral("select TableName, Caption from GridDefinitions "
                                                              "where TableName like 'NrsUser%' order by TableName"));
                for (int row = 0; row < grids.rows(); ++row) {
                    const QString gridTable = grids.value(row, 0).toString();
                    if (!catalogueTable(cn, gridTable, stayColumns))
                        throw RuntimeError(err::ItemNotFound,
                                           QStringLiteral("The flowsheet grid table ") + gridTable
                                               + QStringLiteral(" is not in the database."),
                                           procedure);
                    check(gridTable,
                          blockedText(QStringLiteral("A flowsheet ") + grids.value(row, 1).toString()
                                      + QStringLiteral(" entry")),
                          {}, {}, {}, true);
                }
            }
            // The stored words of this check say "exists" twice.
            const QString message = blockedText(QString::fromLatin1(entry.what) +
                                                (table == QLatin1String("Transfusions") ? QStringLiteral(" exists")
                                                                                       : QString()));
            if (table == QLatin1String("ListOutboundDocuments"))
                check(table, message, QStringLiteral(" and InterfaceOutboundDocumentID is not null"),
                      {QStringLiteral("interfaceoutbounddocumentid")}, {}, false);
            else if (table == QLatin1String("PatientNoteLineComments")) {
                // A note's comments name the infant only through their note; the stay is the site's,
                // found by the key's column (Null for no stay) and its index.
                if (cn.exec(QStringLiteral("select 1 from PatientNoteLineComments where OrgID = $1 and StayAdmitID = $2 "
                                           "limit 1"),
                            {gOrgID, admitID})
                        .rows() > 0)
                    refuse(QStringLiteral("AdmitDate"), message);
            } else if (table == QLatin1String("Vitals") && ownMeasurement)
                check(table, message, QStringLiteral(" and dbo.CombineDateTime(DataDate, DataTime) <> $4"),
                      {QStringLiteral("datadate"), QStringLiteral("datatime")}, {measurement.at}, true);
            else check(table, message, {}, {}, {}, true);
        }
        // A measurement this stay joined remembers the stay it named before;
        // that stay goes only once the measurement no longer needs it.
        if (cn.exec(QStringLiteral("select 1 from AdmitJoinedVitals where OrgID = $1 and PriorAdmitID = $2 limit 1"),
                    {gOrgID, admitID})
                .rows() > 0)
            refuse(QStringLiteral("AdmitDate"), blockedText(ChartEntryWords(QStringLiteral("Vitals"))));
        if (!mAdmitErrorFlag) refuseUnknownRows(cn, admitID, mInfantID, procedure);

        if (mAdmitErrorFlag) {
            transaction.reset();   // the refusals stand; nothing was written
            return;
        }

        Recordset rs;
        rs.setCursorType(adOpenStatic);
        rs.setLockType(adLockOptimistic);
        rs.setActiveConnection(&cn);
        // Each row is audited, then deleted.
        auto deleteRows = [&](const QString& sql, const QVariantList& values, const std::function<void()>& audit) {
            rs.Open(sql, values);
            for (; !rs.eof(); rs.MoveNext()) {
                audit();
                rs.Delete();
            }
            rs.Close();
        };
        dropAdmitMeasurement(measurement, admitID);
        const QVariantList stay{gOrgID, admitID};
        deleteRows(QStringLiteral("select * from InfantDepartmentStays where OrgID = $1 and AdmitID = $2 and PatientID = $3"),
                   {gOrgID, admitID, mInfantID}, [&] { auditOwnDelete(DeleteAuditTable::InfantDepartmentStays, rs); });
        deleteRows(QStringLiteral("select * from DischargeInformation where OrgID = $1 and AdmitID = $2"), stay,
                   [&] { auditOwnDelete(DeleteAuditTable::DischargeInformation, rs); });
        for (const char* own : kStayOwnTables) {
            const QString table = QString::fromLatin1(own);
            // Where the stay is keyed through its computed column, that column's
            // index finds the rows; the stay is never 0 here. One catalogue read
            // answers both questions for such a table.
            const bool keyed =
                catalogueTable(cn, table, {QStringLiteral("orgid"), QStringLiteral("admitid"), QStringLiteral("stayadmitid")})
                    .has_value();
            if (!keyed && !fixedTable(cn, table, {QStringLiteral("orgid"), QStringLiteral("admitid")}, procedure)) continue;
            deleteRows(QStringLiteral("select * from ") + table +
                           (keyed ? QStringLiteral(" where OrgID = $1 and StayAdmitID = $2")
                                  : QStringLiteral(" where OrgID = $1 and AdmitID = $2")),
                       stay, [&] { AuditStayGeneric(rs, table, mInfantID); });
        }
        // The stay goes after its rows: the database refuses a stay deleted from under a row.
        deleteRows(QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2"), stay,
                   [&] { auditOwnDelete(DeleteAuditTable::InfantAdmits, rs); });
        transaction->commit();
    } catch (const RuntimeError& e) {
        transaction.reset();
        mAdmitErrorFlag = true;
        ReportStayFailure(e, procedure);
    }
}

} // namespace tavrel

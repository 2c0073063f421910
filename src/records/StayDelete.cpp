#include "records/InfantHospitalStay.h"

#include "core/BoxesAsRead.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/VbText.h"
#include "records/StayFailures.h"
#include "records/StayValues.h"

#include <functional>
#include <optional>

namespace tavrel {

using namespace stay_values;

namespace stay_delete_detail {
namespace {

// One kind of entry that keeps an admission from being deleted.
struct DeleteBlocker {
    const char* table;
    const char* what;   // the message up to " exists for this admit."
};

// In the order they are reported; the user's flowsheet grids come before NrsVitals1.
constexpr DeleteBlocker kBlockers[] = {
    {"BloodDraw", "A Blood Draw"},
    {"ListOutboundDocuments", "A Transmitted Document"},
    {"DischargePlanMinutes", "A Discharge Planning Minutes entry"},
    {"FluidTargets", "A Fluid Target"},
    {"Images", "An Images"},
    {"InfantO2TherapyRunDetails", "An O2 Therapy Record"},
    {"InfantReferrals", "A Referral"},
    {"InformationEvents", "An Information Control Event"},
    {"Reminders", "A Reminder"},
    {"NrsAssessments", "A flowsheet assessment for integument, gastrointestinal and neuro"},
    {"NrsAbs", "A flowsheet apneas and bradycardias entry"},
    {"NrsAssessCVResps", "A flowsheet assessment for cardiovascular and respiratory"},
    {"NrsBloodGases", "A flowsheet blood gas entry"},
    {"NrsEnvironments", "A flowsheet environments entry"},
    {"NrsIntakes", "A flowsheet intakes entry"},
    {"NrsIVs", "A flowsheet IV entry"},
    {"NrsMonitors", "A flowsheet monitors entry"},
    {"NrsNursingCares", "A flowsheet nursing care entry"},
    {"NrsOutputs", "A flowsheet outputs entry"},
    {"NrsParentCares", "A flowsheet parent care entry"},
    {"NrsVitals", "A flowsheet Vitals 2 entry"},
    {"NrsVitals1", "A flowsheet Vitals 1 entry"},
    {"Vitals", "A vitals entry"},
    {"SpecialExam", "A special exam"},
    {"ConsultComments", "A consult comment"},
    {"HearingTest", "A hearing test"},
    {"Urinalysis", "A urinalysis entry"},
    {"DrugScreen", "A drug screen entry"},
    {"MedLevel", "A medication level entry"},
    {"BloodCulture", "A blood culture entry"},
    {"UrineCulture", "A urine culture entry"},
    {"TrachealAspirateCulture", "A tracheal aspirate culture entry"},
    {"CBC", "A CBC entry"},
    {"Bili", "A bili entry"},
    {"InfantO2TherapyRuns", "An O2 therapy run"},
    {"CTScans", "A CT scan"},
    {"Neoprofile", "A neoprofile entry"},
    {"PhysicalExam", "A physical exam"},
    {"ABs", "An apneas and bradycardias entry"},
    {"EyeExam", "An eye exam"},
    {"LFTs", "A liver function test"},
    {"SpinalFluidCulture", "A spinal fluid culture"},
    {"Immunizations2", "An immunization"},
    {"GeneralComments", "A general comments entry"},
    {"InfantBloodScreens", "An infant blood screen"},
    {"HeadUltrasound", "A head ultrasound test"},
    {"Transfusions", "A transfusion exists"},
    {"FluidNutrition", "A fluid nutrition entry"},
    {"InfantMedications", "An infant medications entry"},
    {"InfantProcedures", "An infant procedure"},
    {"ProcedureComments", "A procedure comment"},
    {"PatientNotes", "Atleast one Patient Notes"},
    {"InfantDischarges", "Discharge"},
    {"Tasks", "A general task"},
    {"InfantLines", "A line"},
};

QString blockedText(const QString& what) {
    return what + QStringLiteral(" exists for this admit.  Cannot proceed with delete.");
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
        for (const DeleteBlocker& blocker : kBlockers) {
            const QString table = QString::fromLatin1(blocker.table);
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
            const QString message = blockedText(QString::fromLatin1(blocker.what));
            if (table == QLatin1String("ListOutboundDocuments"))
                check(table, message, QStringLiteral(" and InterfaceOutboundDocumentID is not null"),
                      {QStringLiteral("interfaceoutbounddocumentid")}, {}, false);
            else if (table == QLatin1String("Vitals") && ownMeasurement)
                check(table, message, QStringLiteral(" and dbo.CombineDateTime(DataDate, DataTime) <> $4"),
                      {QStringLiteral("datadate"), QStringLiteral("datatime")}, {measurement.at}, true);
            else check(table, message, {}, {}, {}, true);
        }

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
        for (const QString& table : {QStringLiteral("AdmitData"), QStringLiteral("AdmissionDataForDate"),
                                    QStringLiteral("Flowsheets"), QStringLiteral("LocationsHistory")}) {
            if (!fixedTable(cn, table, {QStringLiteral("orgid"), QStringLiteral("admitid")}, procedure)) continue;
            deleteRows(QStringLiteral("select * from ") + table + QStringLiteral(" where OrgID = $1 and AdmitID = $2"),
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

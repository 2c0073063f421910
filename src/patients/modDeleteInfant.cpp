#include "patients/modDeleteInfant.h"

#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "core/modAuditRoutines.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

namespace tavrel {

namespace {

// A table whose rows of the site and one id are removed with their audit rows.
struct DeleteInfantStep {
    const char* table;
    const char* idColumn;
};

// Each table is fixed here, never taken from data, so it may go into the statement text.
constexpr DeleteInfantStep kInfantOwnRows[] = {
    {"Infants", "PatientID"},
    {"InfantLiveBirths", "PatientID"},
    {"Vitals", "PatientID"},
    {"Fetuses", "FetusID"},
    {"InfantAdmitResuscitations", "PatientID"},
    {"DemographicDataVerifications", "PatientID"},
    {"InfantDataForStandAloneBilling", "PatientID"},
};

constexpr DeleteInfantStep kInfantRecordRows[] = {
    {"NewBallard", "PatientID"},
    {"InfantRaces", "PatientID"},
    {"MedicationAllergies", "PatientID"},
    {"PatientAccessLog", "PatientID"},
    {"PatientDataForDate", "PatientID"},
};

constexpr const char* kPregnancyTables[] = {
    "Pregnancies",     "PregnancyMotherDemog", "PregnancyDeliveryStatistics", "PregnancyComments",
    "InfMaternalComps", "InfMaternalMeds",     "InfMaternalRisks",            "InfMaternalScreens",
};

// The staged inbound lab rows go for every organisation and leave no audit row.
constexpr const char* kStagedLabTables[] = {"LabData", "LabDataSupplemental"};

struct DeleteInfantRefusal {
    const char* table;
    const char* extraCondition;
    const char* message;
};

constexpr DeleteInfantRefusal kDeleteInfantChecks[] = {
    {"Bills", " and DeletedBy is null", "Delete cannot proceed because bills exist for this patient."},
    {"InfantProblems", "", "Delete cannot proceed because diagnoses exist for this patient."},
    {"InfantProcedures", "", "Delete cannot proceed because procedures exist for this patient."},
};

void prepareDeleteInfantRecordset(Recordset& rs) {
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
}

// True when the statement finds a row.
bool deleteInfantFinds(Recordset& check, const QString& sql, const QVariantList& values) {
    if (check.isOpen()) check.Close();
    check.Open(sql, values);
    const bool found = !check.eof();
    check.Close();
    return found;
}

const QString kInfantGoneText =
    QStringLiteral("The infant is no longer on the database: another workstation deleted it.");

// The ReservedIDs text of an identity value: empty text is stored as Null.
QVariant reservedText(const QVariant& value) {
    const QString text = NullToString(value);
    return text.isEmpty() ? QVariant() : QVariant(text);
}

void deleteAuditedStep(Recordset& rs, const char* table, const char* idColumn, const QVariant& id) {
    rs.setSource(QStringLiteral("select * from %1 where OrgID = $1 and %2 = $2")
                     .arg(QLatin1String(table), QLatin1String(idColumn)));
    Delete_Audited_Rows(rs, QString::fromLatin1(table), {gOrgID, id}, gCurrentPatientID);
}

void runInfantDelete(std::int32_t patientID) {
    Connection& cn = DE1().CNN1;
    Recordset check;
    prepareDeleteInfantRecordset(check);

    cn.BeginTrans();
    try {
        check.Open(QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"), {gOrgID, patientID});
        if (check.eof()) throw RuntimeError(dberr::ChangedElsewhere, kInfantGoneText);
        // An infant without a mother, pregnancy or fetus row has none of those rows to delete.
        const QVariant pregnancyID = check["PregnancyID"].Value();
        const QVariant motherID = check["MotherID"].Value();
        const QVariant fetusID = check["FetusID"].Value();
        const QVariant mrn = reservedText(check["MedicalRecordNumber"].Value());
        const QVariant lastName = reservedText(check["LastName"].Value());
        const QVariant firstName = reservedText(check["FirstName"].Value());
        const QVariant middleName = reservedText(check["MiddleName"].Value());
        const QVariant alternateID = reservedText(check["AlternateID"].Value());
        check.Close();

        const QDateTime moment = GetServerDateTime();
        cn.exec(QStringLiteral("insert into ReservedIDs values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"),
                {reservedText(gOrgID), QStringLiteral("Infants"), QString::number(patientID),
                 QStringLiteral("Infant Deleted by User "), reservedText(gUserID), moment, mrn, lastName, firstName,
                 middleName, alternateID});

        Recordset rows;
        prepareDeleteInfantRecordset(rows);
        for (const DeleteInfantStep& step : kInfantOwnRows) {
            const QVariant id = QLatin1String(step.idColumn) == QLatin1String("FetusID") ? fetusID : QVariant(patientID);
            if (!id.isNull()) deleteAuditedStep(rows, step.table, step.idColumn, id);
        }
        for (const char* table : kStagedLabTables)
            cn.exec(QStringLiteral("delete from %1 where PatientID = $1").arg(QLatin1String(table)), {patientID});
        for (const DeleteInfantStep& step : kInfantRecordRows)
            deleteAuditedStep(rows, step.table, step.idColumn, patientID);

        // Twins and triplets share the pregnancy; its rows go with the last of them.
        if (!pregnancyID.isNull() &&
            !deleteInfantFinds(check, QStringLiteral("select PatientID from Infants where OrgID = $1 and PregnancyID = $2"),
                               {gOrgID, pregnancyID})) {
            for (const char* table : kPregnancyTables) deleteAuditedStep(rows, table, "PregnancyID", pregnancyID);
        }
        if (!motherID.isNull() &&
            !deleteInfantFinds(check, QStringLiteral("select PatientID from Infants where OrgID = $1 and MotherID = $2"),
                               {gOrgID, motherID})) {
            deleteAuditedStep(rows, "Mothers", "MotherID", motherID);
        }
        cn.CommitTrans();
    } catch (...) {
        if (cn.inTransaction()) cn.RollbackTrans();
        throw;
    }
}

} // namespace

bool DeleteInfant(const QVariant& patientID, const QString& screenName) {
    if (patientID.isNull()) return false;
    gCurrentPatientID = NullToLong(patientID);

    if (GetAccessLevel(kDeleteInfantFeature, false, true, false) < kDeleteInfantLevel) {
        ReportAccessDenied(kDeleteInfantFeature);
        return false;
    }
    if (MsgBox(QStringLiteral("Are you sure you want to delete the selected infant? "), vbYesNo | vbDefaultButton2,
               QStringLiteral("Delete Confirmation")) != vbYes)
        return false;

    bool deleted = false;
    RunGuarded(screenName, QStringLiteral("imgDelete_Click"), [&] {
        const std::int32_t id = gCurrentPatientID;
        Recordset check;
        prepareDeleteInfantRecordset(check);
        for (const DeleteInfantRefusal& refusal : kDeleteInfantChecks) {
            const QString sql = QStringLiteral("select PatientID from %1 where OrgID = $1 and PatientID = $2%2")
                                    .arg(QLatin1String(refusal.table), QLatin1String(refusal.extraCondition));
            if (deleteInfantFinds(check, sql, {gOrgID, id})) {
                MsgBox(QString::fromLatin1(refusal.message), vbOKOnly, QStringLiteral("Error Message"));
                return;
            }
        }
        try {
            runInfantDelete(id);
        } catch (const RuntimeError& e) {
            // Deleted elsewhere: the guard tells it, and the list shows it gone.
            if (e.number() == dberr::ChangedElsewhere) deleted = true;
            throw;
        }
        deleted = true;
    });
    return deleted;
}

} // namespace tavrel

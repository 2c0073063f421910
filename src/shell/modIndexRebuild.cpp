#include "shell/modIndexRebuild.h"

#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"

#include <iterator>

namespace tavrel {

// Specific names: unity builds merge the anonymous namespaces of a layer.
namespace indexrebuild_detail {
namespace {

// The rebuild may hold a large table for a long time.
constexpr int kIndexRebuildTimeout = 3600;

// The table of the name in $1 that the server finds on the search path, letter case ignored.
const QString kRebuildTableOid = QStringLiteral(
    "(select c.oid from pg_class c where lower(c.relname) = lower($1::text) and c.relkind in ('r', 'p')"
    " and pg_table_is_visible(c.oid) order by c.oid limit 1)");

enum class RebuildStepKind { PrimaryKey, Index };

// One key or index the rebuild puts in place. Names are written as users know
// them; the server folds them to lower case.
struct RebuildStep {
    RebuildStepKind kind;
    const char* table;
    const char* name;
    const char* columns;          // key columns, in order
    const char* included = "";    // carried in the index, not part of its key
    int fillFactor = 0;
    bool clustered = false;       // the table's rows are kept in this index's order
    bool keepExisting = false;    // an index of the name stays whatever it holds
};

constexpr RebuildStepKind kKey = RebuildStepKind::PrimaryKey;
constexpr RebuildStepKind kIndex = RebuildStepKind::Index;

// Each table's key is made plain before its rows are ordered by another index.
const RebuildStep kRebuildSteps[] = {
    {kKey, "NursingFlowSheetCodes", "PK_NursingFlowSheetCodes", "NursingFlowSheetCodeID"},
    {kIndex, "NursingFlowSheetCodes", "IX_NursingFlowsheetCodes_SelectOrder", "CodeType, Active, SortSequence, Code", "",
     0, true, true},
    {kKey, "TaskResults", "pk_TaskResults_id", "TaskResultID"},
    {kIndex, "TaskResults", "IX_TaskResults_TaskID", "TaskID, SortOrder", "", 0, true, true},
    {kIndex, "NrsIVEntries", "IX_NrsIVEntries", "OrgID, PatientID, DataDate, DataTime, Revision"},
    {kIndex, "NrsIVEntries", "IX_NrsIVEntries_NrsIVsID", "OrgID, NrsIVsID, Revision", "", 90, true},
    {kIndex, "MedicalStaff", "MedicalStaffID", "MedicalStaffID", "LastName, FirstName, MiddleName"},
    {kIndex, "NoteComments", "xii_NoteComments", "CommentType, UserID", "CommentTypeDefault, AllUsers"},
    {kIndex, "InfantAdmits", "ix_infantadmits_OrgAdmitPatient", "OrgID, AdmitID, PatientID"},
};

// The old indexes of a table that the rebuild removes.
struct RetiredIndexes {
    const char* table;
    const char* indexes[8];
};

const RetiredIndexes kRetiredIndexes[] = {
    {"ABs", {"InfantAdmitID", "OrgID", "PatientID"}},
    {"AccessAuthorities",
     {"idx_AccessAuthorities1", "idx_AccessAuthorities2", "idx_AccessAuthorities3", "idx_AccessAuthorities4"}},
    {"AdmitData", {"OrgID"}},
    {"Bili", {"AdmitID", "OrgID", "PatientID"}},
    {"BillingDiagnoses", {"ID", "InfantID", "OrgID"}},
    {"BillingNumbersReportRecords", {"OrgID"}},
    {"BloodCulture", {"AdmitID", "OrgID", "PatientID"}},
    {"CBC", {"AdmitID", "OrgID", "PatientID"}},
    {"Cities", {"CityID", "CountyID", "StateID"}},
    {"Countries", {"CountryID"}},
    {"CountyCodes", {"CountyID", "HealthDeptCountyID", "StateID"}},
    {"CTSCans", {"AdmitID", "OrgID", "PatientID"}},
    {"DischargeCoverReportRecords", {"CountyCode", "MyKey", "OrgID", "PatientID", "StateCode", "StateID"}},
    {"DoctorGroupTypes", {"DoctorGroupTypeID"}},
    {"EmployeeClasses", {"EmployeeClassID", "OrgID"}},
    {"EmployeeShifts", {"EmployeeShiftID", "OrgID"}},
    {"EmployeeTypes", {"EmployeeTypeID", "OrgID"}},
    {"ExcludedProcedures", {"ID"}},
    {"EyeExam", {"AdmitID", "OrgID", "PatientID"}},
    {"FluidNutrition", {"AdmitID", "OrgID", "PatientID"}},
    {"GeneralComments", {"InfantAdmitID", "OrgID", "PatientID"}},
    {"HeadUltrasound", {"AdmitID", "OrgID", "PatientID"}},
    {"Hospitals",
     {"CountyCode", "HospitalID", "PerinatalRatingID", "StateCode", "StateHospitalCode", "VermontOxCode"}},
    {"Images", {"AdmitID", "ImageKey", "OrgId", "PatientID"}},
    {"Immunizations", {"AdmitID", "OrgID", "PatientID"}},
    {"InfantAdmits", {"DepartmentID", "InfantID", "OrgID"}},
    {"InfantBloodScreens",
     {"AdmitID", "DoctorGroupID", "DoctorID", "idx_InfantBloodScreensIRuleID", "InfantBloodScreenID", "InfantID",
      "OrgID"}},
    {"InfantDeaths",
     {"AdmitID", "DeathID", "DepartmentID", "DoctorGroupID", "HospitalID", "InfantID", "LocationID", "OrgID"}},
    {"InfantDischarges", {"DischargedFromDeptID", "PatientID", "TransLTcareProviderID", "TransOtherAgencyID"}},
    {"InfantLiveBirths", {"DeliveredByOtherIndividualID", "DepartmentID", "MotherAdmitID", "OrgID", "PregnancyID"}},
    {"InfantO2TherapyRunDetails", {"IX_InfantO2TherapyRunDetails_RunID"}},
    {"InfantProcedures",
     {"DepartmentID", "InfantProblemID", "LocationID", "NumberField1", "NumberField2", "NumberField3", "OrgID"}},
    {"InfantReasonFor",
     {"InfantID", "InfantProblemID", "InfantReasonForID", "OrgID", "ReasonForCode", "ReferenceID"}},
    {"InfantReferrals",
     {"AdmitID", "idx_InfantReferralsIRuleID", "InfantID", "LongTermProviderID", "OrgID", "ReferenceID",
      "SupportServiceID", "SupportServiceReferralID"}},
    {"Infants", {"FetusID", "GenderCodeID", "idx_InfantsAltID", "InsPlanIDPrimary", "InsPlanIDSecondary", "OrgID"}},
    {"LFTs", {"AdmitID", "OrgID", "PatientID"}},
    {"LongTermProviders", {"CountyCode", "LongTermProviderID", "StateCode", "SupportServiceID"}},
    {"MedicalGroups", {"MedicalGroupID", "StateID"}},
    {"MedicalStaff", {"BarCode", "EmployeeClassID", "EmployeeID", "EmployeeTypeID", "MedicalGroupID", "StateID"}},
    {"NeoProfile", {"AdmitID", "OrgID", "PatientID"}},
    {"NoteMiscLines", {"NoteMiscLineID"}},
    {"NoteTypes", {"NoteTypeID"}},
    {"NrsAssessments", {"NC_AbdGirth_includes"}},
    {"NrsVitals", {"IX_NrsVitals2"}},
    {"PatientDataForDate", {"PatientID"}},
    {"PatientNoteLineComments", {"AdmitID", "IX_DischargeComments", "OrgID", "PatientProblemCommentID"}},
    {"PatientNotes", {"AdmitID", "CreatedByUserID", "CreatedForUserID", "OrgID", "PatientID", "WrittenByUserID"}},
    {"PhysicalExam", {"AdmitID", "OrgID", "PatientID", "PerformedByStaffID", "xii_PhysicalExam"}},
    {"Pregnancies",
     {"DoctorGroupIDPrimaryOB", "DoctorGroupIDPrimaryOB1", "DoctorIDPrimaryOB", "DoctorIDPrimaryOB1", "FatherID",
      "OrgID", "PregnancyRiskLevelID"}},
    {"PregnancyDeliveryStatistics", {"DoctorGroupIDDelivering", "DoctorIDDelivering", "OrgID", "PregnancyID"}},
    {"PregnancyMotherDemog",
     {"InsPlanIDPrimary", "InsPlanIDSecondary", "MotherAddressCountryID", "MotherAddrZipCode5", "MotherIndustryID",
      "MotherMaritalStatusID", "OrgID", "PregnancyID"}},
    {"SecurityInfo", {"StaffTypeID1"}},
    {"Specialties", {"SpecialtyID"}},
    {"SpinalFluidCulture", {"AdmitID", "OrgID", "PatientID"}},
    {"StaffTypes", {"OrgID"}},
    {"StaffTypeSigningAuthorities", {"CanSignForStaffTypeID", "OrgID", "StaffTypeID"}},
    {"States", {"StateID"}},
    {"SupportServices", {"SupportServiceID"}},
    {"TrachealAspirateCulture", {"AdmitID", "OrgID"}},
    {"Transfusions", {"AdmitID", "OrgID", "PatientID"}},
    {"UrineCulture", {"AdmitID", "OrgID", "PatientID"}},
    {"Vitals", {"OrgID", "PatientID"}},
    {"XMedicalStaffSpecialty", {"MedicalStaffID", "SpecialtyID"}},
};

// "CodeType, Active" -> "codetype,active", as the catalogue below lists columns.
QString catalogueColumns(const char* columns) {
    QString text = QString::fromLatin1(columns).toLower();
    text.remove(u' ');
    return text;
}

int columnCount(const char* columns) { return *columns ? QString::fromLatin1(columns).count(u',') + 1 : 0; }

// The table's name as the server quotes it; empty when there is no such table.
QString rebuildTableName(Connection& cn, const QString& table) {
    PgResult r = cn.exec(QStringLiteral("select %1::regclass::text").arg(kRebuildTableOid), {table});
    return r.rows() ? r.text(0, 0) : QString();
}

// What the catalogue says of one index of a table.
struct RebuildIndexFacts {
    bool found = false;
    QString sqlName;       // schema-qualified and quoted by the server
    QString columns;       // key columns, then included ones, lower case
    int keyColumns = 0;
    bool unique = false;
    bool plain = true;     // no expressions, no predicate
    QString method;
    QString options;
    bool clustered = false;
};

RebuildIndexFacts rebuildIndexFacts(Connection& cn, const QString& table, const QString& index) {
    PgResult r = cn.exec(
        QStringLiteral(
            "select quote_ident(n.nspname) || '.' || quote_ident(ic.relname), i.indnkeyatts, i.indisunique,"
            "       i.indexprs is null and i.indpred is null, am.amname,"
            "       coalesce(array_to_string(ic.reloptions, ','), ''), i.indisclustered,"
            "       (select string_agg(lower(a.attname), ',' order by k.ord)"
            "          from unnest(i.indkey::int2[]) with ordinality as k(attnum, ord)"
            "          join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum)"
            "  from pg_index i"
            "  join pg_class ic on ic.oid = i.indexrelid"
            "  join pg_namespace n on n.oid = ic.relnamespace"
            "  join pg_am am on am.oid = ic.relam"
            " where i.indrelid = %1 and lower(ic.relname) = lower($2::text)"
            " order by ic.oid limit 1")
            .arg(kRebuildTableOid),
        {table, index});
    RebuildIndexFacts facts;
    if (!r.rows()) return facts;
    facts.found = true;
    facts.sqlName = r.text(0, 0);
    facts.keyColumns = r.value(0, 1).toInt();
    facts.unique = r.value(0, 2).toBool();
    facts.plain = r.value(0, 3).toBool();
    facts.method = r.text(0, 4);
    facts.options = r.text(0, 5);
    facts.clustered = r.value(0, 6).toBool();
    facts.columns = r.text(0, 7);
    return facts;
}

// The table's primary key, as the catalogue has it.
struct RebuildKeyFacts {
    bool found = false;
    QString name;
    QString sqlName;       // quoted by the server
    QString columns;       // lower case, in key order
    bool clustered = false;
};

RebuildKeyFacts rebuildPrimaryKey(Connection& cn, const QString& table) {
    PgResult r = cn.exec(
        QStringLiteral(
            "select k.conname, quote_ident(k.conname),"
            "       (select string_agg(lower(a.attname), ',' order by u.ord)"
            "          from unnest(k.conkey) with ordinality as u(attnum, ord)"
            "          join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.attnum),"
            "       coalesce(i.indisclustered, false)"
            "  from pg_constraint k left join pg_index i on i.indexrelid = k.conindid"
            " where k.conrelid = %1 and k.contype = 'p'")
            .arg(kRebuildTableOid),
        {table});
    RebuildKeyFacts facts;
    if (!r.rows()) return facts;
    facts.found = true;
    facts.name = r.text(0, 0);
    facts.sqlName = r.text(0, 1);
    facts.columns = r.text(0, 2);
    facts.clustered = r.value(0, 3).toBool();
    return facts;
}

// The quoted names of the table's check, foreign-key, primary-key and unique constraints of that name.
QStringList rebuildConstraintNames(Connection& cn, const QString& table, const QString& constraint) {
    PgResult r = cn.exec(QStringLiteral("select quote_ident(k.conname) from pg_constraint k"
                                        " where k.conrelid = %1 and k.contype in ('c', 'f', 'p', 'u')"
                                        "   and lower(k.conname) = lower($2::text) order by k.oid")
                             .arg(kRebuildTableOid),
                         {table, constraint});
    QStringList names;
    for (int row = 0; row < r.rows(); ++row) names << r.text(row, 0);
    return names;
}

bool holdsDefinition(const RebuildIndexFacts& index, const RebuildStep& step) {
    QString columns = catalogueColumns(step.columns);
    if (*step.included) columns += u',' + catalogueColumns(step.included);
    const QString options = step.fillFactor ? QStringLiteral("fillfactor=%1").arg(step.fillFactor) : QString();
    return index.method == QLatin1String("btree") && !index.unique && index.plain &&
           index.keyColumns == columnCount(step.columns) && index.columns == columns && index.options == options &&
           (!step.clustered || index.clustered);
}

// The key of the step on its column under the step's name. A key already on
// that column is renamed, so that the table is never without it and keys of
// other tables that point at it stay.
void putPrimaryKey(Connection& cn, const QString& tableName, const RebuildStep& step) {
    const QString table = QString::fromLatin1(step.table);
    const QString name = QString::fromLatin1(step.name);
    const RebuildKeyFacts key = rebuildPrimaryKey(cn, table);
    const bool keyNamed = key.found && key.name.compare(name, Qt::CaseInsensitive) == 0;
    const bool keyInPlace = key.found && key.columns == catalogueColumns(step.columns);
    if (keyNamed && keyInPlace && !key.clustered) return;

    // Another constraint holding the key's name gives it up.
    if (!keyNamed)
        for (const QString& holder : rebuildConstraintNames(cn, table, name))
            cn.Execute(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(tableName, holder));
    if (keyInPlace) {
        if (!keyNamed)
            cn.Execute(QStringLiteral("ALTER TABLE %1 RENAME CONSTRAINT %2 TO %3").arg(tableName, key.sqlName, name));
        if (key.clustered) cn.Execute(QStringLiteral("ALTER TABLE %1 SET WITHOUT CLUSTER").arg(tableName));
        return;
    }
    if (key.found) cn.Execute(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(tableName, key.sqlName));
    cn.Execute(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 PRIMARY KEY (%3)")
                   .arg(tableName, name, QString::fromLatin1(step.columns)));
}

// The index of the step with its definition; an index of that name holding
// another definition is replaced, unless the step keeps what it finds.
void putIndex(Connection& cn, const QString& tableName, const RebuildStep& step) {
    const QString table = QString::fromLatin1(step.table);
    const QString name = QString::fromLatin1(step.name);
    const RebuildIndexFacts existing = rebuildIndexFacts(cn, table, name);
    if (existing.found && (step.keepExisting || holdsDefinition(existing, step))) return;
    if (existing.found) cn.Execute(QStringLiteral("DROP INDEX %1").arg(existing.sqlName));

    QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                      .arg(name, tableName, QString::fromLatin1(step.columns));
    if (*step.included) sql += QStringLiteral(" INCLUDE (%1)").arg(QString::fromLatin1(step.included));
    if (step.fillFactor) sql += QStringLiteral(" WITH (fillfactor = %1)").arg(step.fillFactor);
    cn.Execute(sql);
    // Index names are shared by a whole schema: another table's index or a
    // table may already hold the name, and then nothing was created.
    if (!rebuildIndexFacts(cn, table, name).found)
        throw RuntimeError(dberr::CommandError,
                           QStringLiteral("The index %1 cannot be created on table %2: another object holds its name.")
                               .arg(name, table),
                           QStringLiteral("modIndexRebuild"));
    if (step.clustered) cn.Execute(QStringLiteral("CLUSTER %1 USING %2").arg(tableName, name));
}

// Gives the connection back its command time-out when the rebuild ends, however it ends.
class IndexRebuildTimeoutRestorer {
public:
    explicit IndexRebuildTimeoutRestorer(Connection& cn) : mConnection(cn), mSeconds(cn.CommandTimeout()) {}
    ~IndexRebuildTimeoutRestorer() {
        // The connection keeps the value even when the server cannot be told
        // now; it applies it again when it reconnects.
        try {
            mConnection.setCommandTimeout(mSeconds);
        } catch (...) {
        }
    }
    IndexRebuildTimeoutRestorer(const IndexRebuildTimeoutRestorer&) = delete;
    IndexRebuildTimeoutRestorer& operator=(const IndexRebuildTimeoutRestorer&) = delete;

private:
    Connection& mConnection;
    int mSeconds;
};

} // namespace
} // namespace indexrebuild_detail

using namespace indexrebuild_detail;

bool ConstraintExists(const QString& TableName, const QString& ConstraintName) {
    return !rebuildConstraintNames(DE1().CNN1, TableName, ConstraintName).isEmpty();
}

bool IndexExists(const QString& TableName, const QString& IndexName) {
    return rebuildIndexFacts(DE1().CNN1, TableName, IndexName).found;
}

void DropIndexIfExists(Connection& command, const QString& IndexName, const QString& TableName) {
    // Never by name alone: the same name may belong to another table's index.
    const RebuildIndexFacts index = rebuildIndexFacts(command, TableName, IndexName);
    if (index.found) command.Execute(QStringLiteral("DROP INDEX %1").arg(index.sqlName));
}

bool DoIndexesForIssue8256(const IndexRebuildProgress& progress) {
    Connection& cn = DE1().CNN1;
    const IndexRebuildTimeoutRestorer restorer(cn);
    cn.setCommandTimeout(kIndexRebuildTimeout);

    const int total = static_cast<int>(std::size(kRetiredIndexes) + std::size(kRebuildSteps));
    int done = 0;
    if (progress) progress(done, total);

    // All or nothing: a table never stands without its key, half reorganised.
    cn.BeginTrans();
    try {
        // The old indexes go first: a name they hold may be one the steps give to another table.
        for (const RetiredIndexes& entry : kRetiredIndexes) {
            const QString table = QString::fromLatin1(entry.table);
            for (const char* index : entry.indexes) {
                if (!index) break;
                DropIndexIfExists(cn, QString::fromLatin1(index), table);
            }
            if (progress) progress(++done, total);
        }
        for (const RebuildStep& step : kRebuildSteps) {
            // A table the database does not hold yet gets its index with the table.
            const QString tableName = rebuildTableName(cn, QString::fromLatin1(step.table));
            if (!tableName.isEmpty()) {
                if (step.kind == kKey)
                    putPrimaryKey(cn, tableName, step);
                else
                    putIndex(cn, tableName, step);
            }
            if (progress) progress(++done, total);
        }
        cn.CommitTrans();
    } catch (...) {
        if (cn.inTransaction()) {
            try {
                cn.RollbackTrans();
            } catch (const RuntimeError&) {
                // The server ends the transaction itself when the connection is gone.
            }
        }
        throw;
    }
    return true;
}

} // namespace tavrel

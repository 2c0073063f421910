// Two records of one infant taken from a generated unit: every step of the
// merge runs over data as the unit's screens and interfaces write it.
#include "MergeFixture.h"
#include "core/SiteSettings.h"
#include "generate-unit/UnitGenerator.h"
#include "merge/modMergeDatedRows.h"
#include "merge/modMergeStays.h"
#include "data/Connection.h"

#include <map>

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

class MergeGeneratedUnitTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        RegisterHistoryAndNursingMergeSteps();
        RegisterMergeStaySteps();
        UnitGenerator(
            {.seed = 11, .infants = 40, .years = 1, .census = 8, .orgId = QStringLiteral("ORG1"), .until = {}})
            .generate(cn());
        // The two infants of the unit with the most rows of their own: the
        // source becomes a second record of the target's infant.
        PgResult pair = cn().exec(QStringLiteral(
            "select i.PatientID from Infants i where i.OrgID = 'ORG1' and i.PatientID > 102 and exists "
            "(select 1 from InfantAdmits a where a.OrgID = i.OrgID and a.PatientID = i.PatientID) "
            "order by (select count(*) from Vitals v where v.PatientID = i.PatientID) + "
            "(select count(*) from PatientNotes n where n.PatientID = i.PatientID) + "
            "(select count(*) from Tasks t where t.PatientID = i.PatientID) desc, 1 limit 2"));
        ASSERT_EQ(pair.rows(), 2);
        target = pair.value(0, 0).toInt();
        source = pair.value(1, 0).toInt();
        execute(QStringLiteral("update InfantLiveBirths s set BirthDate = t.BirthDate, BirthTime = t.BirthTime, "
                               "BirthWeight = t.BirthWeight from InfantLiveBirths t where s.PatientID = $1 and "
                               "t.PatientID = $2"),
                {source, target});
        MergeSourcePatientID = source;
        MergeTargetPatientID = target;
    }

    long sourceRows() {
        long rows = 0;
        for (const char* table : {"Vitals", "PatientNotes", "Tasks", "InfantProcedures", "InfantMedications",
                                  "InfantProblems", "InfantAdmits"})
            rows += count(QStringLiteral("select count(*) from %1 where PatientID = $1").arg(QString::fromLatin1(table)),
                          {source});
        return rows;
    }

    // Every table that holds rows of an infant, but the audit trail itself and
    // the lists the database's triggers keep from other tables.
    std::vector<QString> patientTables() {
        std::vector<QString> tables;
        PgResult r = cn().exec(QStringLiteral(
            "select c.table_name from information_schema.columns c join information_schema.tables t on "
            "t.table_schema = c.table_schema and t.table_name = c.table_name where t.table_type = 'BASE TABLE' and "
            "c.table_schema = current_schema() and lower(c.column_name) = 'patientid' and lower(c.table_name) not in "
            "('audittrail', 'auditpatientdataevents', 'mergehistory', 'mergereportrecords', 'admissiondatalatest', "
            "'listadmittedstays', 'infantopenstays') order by 1"));
        for (int i = 0; i < r.rows(); ++i) tables.push_back(r.value(i, 0).toString());
        return tables;
    }
    long rowsOf(const QString& table, int patient) {
        return count(QStringLiteral("select count(*) from %1 where PatientID = $1").arg(quoteIdentifier(table)),
                     {patient});
    }
    long auditsOf(const QString& table, const char* type, int patient) {
        return count(QStringLiteral("select count(*) from AuditTrail where lower(TableName) = lower($1) and "
                                    "UpdateType = $2 and PatientID = $3"),
                     {table, QString::fromLatin1(type), patient});
    }

    int source = 0;
    int target = 0;
};

TEST_F(MergeGeneratedUnitTest, AReportRunChangesNothingAndTheMergeCarriesEveryRowToTheTarget) {
    const long before = sourceRows();
    ASSERT_GT(before, 0);
    run(QStringLiteral("report"));
    ASSERT_FALSE(ctx.MergeAborted) << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
    EXPECT_EQ(sourceRows(), before);
    EXPECT_GT(lines().size(), 0u);

    run(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted) << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = $1"), {source}), 0);
    EXPECT_EQ(sourceRows(), 0);
    EXPECT_GT(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'DelMrg'")), 0);
}

TEST_F(MergeGeneratedUnitTest, EveryRowOfThePairIsAccountedForByItsAuditRows) {
    struct Counts {
        long source, target;
    };
    std::map<QString, Counts> before;
    long sourceRowsBefore = 0;
    for (const QString& table : patientTables()) {
        before[table] = {rowsOf(table, source), rowsOf(table, target)};
        sourceRowsBefore += before[table].source;
    }
    ASSERT_GT(sourceRowsBefore, 0);
    // Every step as the program registers them, the nursing flowsheets included.
    RegisterMergeStepsOfThisVersion();
    gNursingFlowsheetEnabled = false;
    run(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted) << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();

    for (const auto& [table, was] : before) {
        // Nothing stays under the merged-away infant; each of its rows left with a delete audit
        // (moved or dropped), and each row that reached the target has its insert audit. A
        // target row is deleted only with its own delete audit (oxygen runs built again).
        const long deleted = auditsOf(table, "DelMrg", source);
        const long inserted = auditsOf(table, "InsMrg", target);
        const long targetDeleted = auditsOf(table, "DelMrg", target);
        EXPECT_EQ(rowsOf(table, source), 0) << table.toStdString();
        EXPECT_EQ(deleted, was.source) << table.toStdString();
        EXPECT_EQ(rowsOf(table, target), was.target + inserted - targetDeleted) << table.toStdString();
        // So the pair's rows before are its rows after plus the rows dropped with a delete audit alone.
        EXPECT_EQ(was.source + was.target, rowsOf(table, target) + (deleted + targetDeleted - inserted))
            << table.toStdString();
    }
}

} // namespace
} // namespace tavrel::test

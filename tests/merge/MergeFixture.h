#pragma once
// Two infants of one site, born at the same moment, with one stay each; both
// belong to one mother and pregnancy unless a test gives the source its own.
// The source (101) has a race, a Ballard score and an O2 run.
// Every run and step runs beside a twin site (kTwinSite) holding a copy of
// every site row there is at that moment: the same patient ids, stays, mothers
// and pregnancies, ids unique across sites turned negative. The run must leave
// the twin as it found it; the twin is gone again before the test looks.
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "merge/MergeContext.h"
#include "merge/modMergeDatedRows.h"
#include "merge/modMergeRun.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QTemporaryDir>
#include <utility>
#include <vector>

namespace tavrel::test {

struct ReportLine {
    QString heading;
    QString message;
    bool operator==(const ReportLine&) const = default;
    friend void PrintTo(const ReportLine& l, std::ostream* os) {
        *os << '[' << l.heading.toStdString() << "] " << l.message.toStdString();
    }
};

class MergeTest : public DbTest {
protected:
    static constexpr int kSource = 101;
    static constexpr int kTarget = 102;
    static constexpr const char* kTwinSite = "ORG7";

    void SetUp() override {
        DbTest::SetUp();
        FakeInterop::install();
        settings = &installFakeSettings();
        settings->insert(QStringLiteral("AuditTrailInsertOn"), true);
        gOrgID = QStringLiteral("ORG1");
        gUserID = QStringLiteral("merger");
        MergeSourcePatientID = kSource;
        MergeTargetPatientID = kTarget;
        CurrentMergeHistoryID = 7;
        savedSteps = MergeStepRegistry();
        MergeStepRegistry().clear();
        RegisterMergeStepsOfThisVersion();
        RegisterHistoryAndNursingMergeSteps();
        // The steps of later versions stand in as steps that change nothing.
        for (const MergeStepCall& call : MergeStepOrder())
            if (!MergeStepRegistry().count(call.procedure) && call.procedure != kNrsUserTablesMarker)
                RegisterMergeStep(call.procedure, [](MergeContext&, const QString&) {});
        RegisterMergeStep(QStringLiteral("ProcessMergeNrsFlowsheets"), [](MergeContext&, const QString&) {});
        // The stay step's stand-in leaves what the real one leaves for a run's
        // later steps: every source stay now the target's.
        RegisterMergeStep(QStringLiteral("ProcessMergeInfantServiceStay"),
                          [](MergeContext& c, const QString&) { moveSourceStaysToTarget(c); });

        createDeleteWithTheirRows();
        execute(QStringLiteral("insert into Mothers (OrgID, MotherID, CurrentLastName) values ('ORG1', 1, 'Baker')"));
        execute(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('ORG1', 1, 1)"));
        execute(QStringLiteral("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID) values ('ORG1', 1)"));
        execute(QStringLiteral("insert into PregnancyMotherDemog (OrgID, PregnancyID) values ('ORG1', 1)"));
        execute(QStringLiteral("insert into Fetuses (OrgID, FetusID, PregnancyID, FetusIDWithinMother) values "
                               "('ORG1', 11, 1, 1), ('ORG1', 12, 1, 2)"));
        execute(QStringLiteral(
            "insert into Infants (OrgID, PatientID, FirstName, LastName, MiddleName, MedicalRecordNumber, MotherID, "
            "PregnancyID, FetusID) values ('ORG1', 101, 'Ann', 'Baker', null, '123', 1, 1, 11), "
            "('ORG1', 102, 'Ann', 'Baker', 'Lee', null, 1, 1, 12)"));
        execute(QStringLiteral(
            "insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime, BirthWeight, BandNumber) values "
            "('ORG1', 101, '2026-11-02', '1899-12-30 08:15', 1250, null), "
            "('ORG1', 102, '2026-11-02', '1899-12-30 08:15', 1250, 'B-2')"));
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                               "('ORG1', 501, 101, '2026-11-02', '1899-12-30 09:00'), "
                               "('ORG1', 502, 102, '2026-11-03', '1899-12-30 10:00')"));
        // The merge record the run's report lines name.
        execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID) "
                               "values (7, 'ORG1', 101, 102)"));
        execute(QStringLiteral("insert into Races (RaceID, RaceName) values ('W', 'White'), ('B', 'Black'), ('A', 'Asian')"));
        execute(QStringLiteral("insert into InfantRaces values ('ORG1', 101, 'W')"));
        execute(QStringLiteral("insert into NewBallard (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                               "('ORG1', 101, 501, '2026-11-02', '1899-12-30 12:00')"));
        execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID, StartDate, "
                               "StartTime, AdmitID) values (900, 'ORG1', 101, '2026-11-02', '1899-12-30 10:00', 501)"));
    }

    void TearDown() override {
        CloseMergeReportConnection();
        MergeStepRegistry() = savedSteps;
        MergeSourcePatientID = MergeTargetPatientID = 0;
        CurrentMergeHistoryID = 0;
        setStatementObserver(DE1().CNN1, {});
        resetInterop();
        DbTest::TearDown();
    }

    // The source's stays, with their own rows that name the infant, go to the target.
    static void moveSourceStaysToTarget(MergeContext& c) {
        DE1().CNN1.Execute(QStringLiteral(R"sql(
DO $move$
DECLARE
    t record;
BEGIN
    FOR t IN
        SELECT DISTINCT c.conrelid::regclass::text AS child FROM pg_constraint c
        JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attname = 'patientid' AND NOT a.attisdropped
        JOIN pg_attribute k ON k.attrelid = c.conrelid AND k.attnum = ANY (c.conkey) AND k.attname = 'admitid'
        WHERE c.contype = 'f' AND c.confrelid = 'infantadmits'::regclass AND c.conrelid <> 'infantadmits'::regclass
    LOOP
        EXECUTE format('UPDATE %s SET PatientID = %2 WHERE OrgID = %L AND PatientID = %1 AND AdmitID IN '
                       '(SELECT AdmitID FROM InfantAdmits WHERE OrgID = %L AND PatientID = %1)',
                       t.child, '%3', '%3');
    END LOOP;
    UPDATE InfantAdmits SET PatientID = %2 WHERE OrgID = '%3' AND PatientID = %1;
END
$move$)sql")
                                               .arg(c.SourcePatientID)
                                               .arg(c.TargetPatientID)
                                               .arg(gOrgID));
    }

    // Gives the source a mother and pregnancy of its own (2), with a fetus row.
    void giveSourceOwnMother() {
        execute(QStringLiteral("insert into Mothers (OrgID, MotherID, CurrentLastName) values ('ORG1', 2, 'Baker')"));
        execute(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('ORG1', 2, 2)"));
        execute(QStringLiteral("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID) values ('ORG1', 2)"));
        execute(QStringLiteral("insert into PregnancyMotherDemog (OrgID, PregnancyID) values ('ORG1', 2)"));
        execute(QStringLiteral("update Fetuses set PregnancyID = 2 where FetusID = 11"));
        execute(QStringLiteral("update Infants set MotherID = 2, PregnancyID = 2 where PatientID = 101"));
    }

    // Deletes the rows of a table that match, each with every row that stands
    // under it (through the database's references), children first. SQL of a
    // test calls it as pg_temp.delete_with_rows('infantadmits', 'PatientID = 101').
    void deleteWithTheirRows(const QString& table, const QString& where = QStringLiteral("true")) {
        execute(QStringLiteral("select pg_temp.delete_with_rows($1::regclass, $2)"), {table.toLower(), where});
    }
    // The source as the run leaves it for a step of the infant row alone: every
    // other row it has (stays, births, races...) gone with the rows under them,
    // as the other steps would move or drop them, but the tables named.
    void leaveTheSourceOnly(const QStringList& kept = {}) {
        execute(QStringLiteral(R"sql(
DO $keep$
DECLARE
    t record;
BEGIN
    FOR t IN
        SELECT DISTINCT c.conrelid::regclass::text AS child FROM pg_constraint c
        WHERE c.contype = 'f' AND c.confrelid = 'infants'::regclass AND c.conrelid <> 'infants'::regclass
          AND NOT c.conrelid::regclass::text = ANY (string_to_array(lower('%1'), ','))
    LOOP
        PERFORM pg_temp.delete_with_rows(t.child::regclass, 'OrgID = ''ORG1'' AND PatientID = 101');
    END LOOP;
END
$keep$)sql").arg(kept.join(u',')));
    }
    void createDeleteWithTheirRows() {
        execute(QStringLiteral(R"sql(
CREATE OR REPLACE FUNCTION pg_temp.delete_with_rows(p_table regclass, p_where text) RETURNS void
LANGUAGE plpgsql AS $f$
DECLARE
    f record;
BEGIN
    FOR f IN
        SELECT c.conrelid::regclass AS child,
               (SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY k.n) FROM unnest(c.conkey) WITH ORDINALITY k(att, n)
                JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.att) AS cols,
               (SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY k.n) FROM unnest(c.confkey) WITH ORDINALITY k(att, n)
                JOIN pg_attribute a ON a.attrelid = c.confrelid AND a.attnum = k.att) AS pcols
        FROM pg_constraint c
        WHERE c.contype = 'f' AND c.confrelid = p_table AND c.conrelid <> p_table
    LOOP
        PERFORM pg_temp.delete_with_rows(f.child, format('(%s) IN (SELECT %s FROM %s WHERE %s)', f.cols, f.pcols,
                                                         p_table, p_where));
    END LOOP;
    EXECUTE format('DELETE FROM %s WHERE %s', p_table, p_where);
END
$f$)sql"));
    }

    // A run as the merge screen starts one: report connection, run moment, the run.
    void run(const QString& mode) {
        if (withTwinSite) mirrorToTwinSite();
        OpenMergeReportConnection(mode == QLatin1String("merge"));
        MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
        ctx.ProgressValue = 0;
        ctx.ProgressMaximum = 81;
        ProcessMerge(ctx, mode);
        if (withTwinSite) expectTwinSiteUntouched();
    }

    // Runs one step inside a transaction of its own as the run control would.
    template <typename Step>
    void runStep(const QString& mode, Step step) {
        if (withTwinSite) mirrorToTwinSite();
        OpenMergeReportConnection();
        MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
        ctx.BeginRun(mode);
        DE1().CNN1.BeginTrans();
        deferReferenceChecks(DE1().CNN1);
        try {
            step(ctx);
        } catch (const MergeStepStopped&) {
        } catch (...) {
            ctx.StepFailed(QStringLiteral("step"));
        }
        if (DE1().CNN1.inTransaction()) DE1().CNN1.CommitTrans();
        CloseMergeReportConnection();
        if (withTwinSite) expectTwinSiteUntouched();
    }

    // Copies every row of the merge's site (bookkeeping of runs and audits
    // aside) to the twin site and notes what the twin holds. Triggers stay
    // quiet while the twin comes and goes (a test's own trigger must see only
    // the run's statements), so the rows they keep are copied like the rest.
    void mirrorToTwinSite() {
        execute(QStringLiteral(R"sql(
DO $mirror$
DECLARE
    twin constant text := '%1';
    shifted text[];
    t record;
    cols text;
    vals text;
    body text;
BEGIN
    PERFORM set_config('session_replication_role', 'replica', true);
    CREATE TEMP TABLE IF NOT EXISTS twin_before (tbl text PRIMARY KEY, body text);
    TRUNCATE twin_before;
    -- Ids unique without the site: the twin's copies must not collide.
    SELECT array_agg(DISTINCT a.attname::text) INTO shifted
    FROM pg_index i
    JOIN pg_class c ON c.oid = i.indrelid
    JOIN pg_namespace n ON n.oid = c.relnamespace
    JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = ANY (i.indkey)
    WHERE n.nspname = 'public' AND c.relkind = 'r' AND i.indisunique
      AND EXISTS (SELECT 1 FROM pg_attribute o WHERE o.attrelid = c.oid AND o.attname = 'orgid' AND NOT o.attisdropped)
      AND NOT EXISTS (SELECT 1 FROM pg_attribute o WHERE o.attrelid = c.oid AND o.attname = 'orgid'
                      AND o.attnum = ANY (i.indkey))
      AND (a.attname LIKE '%id' OR a.attname = 'mykey');
    FOR t IN
        SELECT c.oid, c.relname::text AS name
        FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname = 'public' AND c.relkind = 'r'
          AND EXISTS (SELECT 1 FROM pg_attribute o WHERE o.attrelid = c.oid AND o.attname = 'orgid' AND NOT o.attisdropped)
          AND c.relname NOT LIKE 'listadmitted%'
          AND c.relname NOT IN ('audittrail', 'mergereportrecords', 'mergehistory')
        ORDER BY c.relname
    LOOP
        SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum),
               string_agg(CASE
                              WHEN a.attname = 'orgid' THEN quote_literal(twin)
                              WHEN a.attname = ANY (shifted) AND a.atttypid IN ('int2'::regtype, 'int4'::regtype,
                                   'int8'::regtype, 'numeric'::regtype, 'float8'::regtype)
                                  THEN format('-%I - 1000', a.attname)
                              WHEN a.attname = ANY (shifted) THEN format('''T'' || %I', a.attname)
                              ELSE quote_ident(a.attname)
                          END, ', ' ORDER BY a.attnum)
        INTO cols, vals
        FROM pg_attribute a
        WHERE a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped AND a.attgenerated = '';
        EXECUTE format('INSERT INTO %I (%s) SELECT %s FROM %I WHERE OrgID = %L', t.name, cols, vals, t.name, 'ORG1');
        EXECUTE format('SELECT coalesce(string_agg(r::text, ''|'' ORDER BY r::text), '''') FROM %I r WHERE OrgID = %L',
                       t.name, twin) INTO body;
        INSERT INTO twin_before VALUES (t.name, body);
    END LOOP;
END
$mirror$)sql").arg(QLatin1String(kTwinSite)));
    }

    // The twin site as the mirror left it; its rows go again.
    void expectTwinSiteUntouched() {
        execute(QStringLiteral(R"sql(
DO $check$
DECLARE
    t record;
    body text;
BEGIN
    PERFORM set_config('session_replication_role', 'replica', true);
    CREATE TEMP TABLE IF NOT EXISTS twin_changed (tbl text);
    TRUNCATE twin_changed;
    FOR t IN SELECT tbl FROM twin_before ORDER BY tbl LOOP
        EXECUTE format('SELECT coalesce(string_agg(r::text, ''|'' ORDER BY r::text), '''') FROM %I r WHERE OrgID = %L',
                       t.tbl, '%1') INTO body;
        IF body IS DISTINCT FROM (SELECT b.body FROM twin_before b WHERE b.tbl = t.tbl) THEN
            INSERT INTO twin_changed VALUES (t.tbl);
        END IF;
        EXECUTE format('DELETE FROM %I WHERE OrgID = %L', t.tbl, '%1');
    END LOOP;
END
$check$)sql").arg(QLatin1String(kTwinSite)));
        EXPECT_EQ(scalar(QStringLiteral("select coalesce(string_agg(tbl, ', ' order by tbl), '') from twin_changed"))
                      .toString(),
                  QString())
            << "the twin site's rows changed in these tables";
    }

    std::vector<ReportLine> lines(const QString& heading = {}) {
        std::vector<ReportLine> found;
        PgResult r = cn().exec(QStringLiteral("select TableName, MergeMessage from MergeReportRecords "
                                              "where ($1 = '' or TableName = $1) order by MergeReportRecordID"),
                               {heading});
        for (int i = 0; i < r.rows(); ++i) found.push_back({r.value(i, 0).toString(), r.value(i, 1).toString()});
        return found;
    }

    long count(const QString& sql, const QVariantList& values = {}) {
        return scalar(sql, values).toLongLong();
    }

    // Every patient table's rows as one text, to compare before and after a run.
    QString patientData() {
        QString all;
        for (const char* table : {"Infants", "InfantLiveBirths", "Fetuses", "Mothers", "Pregnancies", "PregnancyComments",
                                  "PregnancyDeliveryStatistics", "PregnancyMotherDemog", "InfantRaces",
                                  "InfantAdmitResuscitations", "AdmitData", "ReservedIDs", "InfMaternalScreens",
                                  "InfantDataForStandAloneBilling", "AuditTrail"})
            all += scalar(QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t")
                              .arg(QString::fromLatin1(table)))
                       .toString() +
                   u'\n';
        return all;
    }

    MergeContext ctx;
    // Off only where a test shows what the merge does while no other site shares its ids.
    bool withTwinSite = true;
    QHash<QString, QVariant>* settings = nullptr;
    std::map<QString, MergeStep> savedSteps;
};

} // namespace tavrel::test

// Every row that stands under an infant, as the database's references say,
// goes where its infant goes: the merge carries it to the target, Delete
// infant removes it or refuses in words, Delete Admission deletes a row that
// names the stay with the stay or refuses. The tables are read from the
// catalogue, so a new table fails here until each road handles it.
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/StayLookups.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "merge/MergeContext.h"
#include "merge/modMergeDatedRows.h"
#include "merge/modMergeRun.h"
#include "merge/modMergeStays.h"
#include "patients/modDeleteInfant.h"
#include "records/InfantHospitalStay.h"
#include "records/InfantHospitalStayErrors.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/HeldTransaction.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QRegularExpression>
#include <libpq-fe.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// Stores one row of a table under the ids given (the infant, its stay, its
// mother, pregnancy and fetus, by column name wherever the table holds them),
// with a row of its own for every other parent, a value in every column that
// must have one and the day and time of the walk in every moment. Returns the
// row stored.
constexpr const char* kStoreRow = R"sql(
CREATE TEMP SEQUENCE IF NOT EXISTS walk_keys START 20001;
CREATE OR REPLACE FUNCTION pg_temp.store_row(p_table regclass, p_ids jsonb) RETURNS jsonb
LANGUAGE plpgsql AS $f$
DECLARE
    v jsonb := p_ids;
    f record;
    a record;
    parent jsonb;
    cols text := '';
    vals text := '';
    val text;
    stored jsonb;
BEGIN
    FOR f IN
        SELECT c.confrelid, c.conkey, c.confkey FROM pg_constraint c
        WHERE c.contype = 'f' AND c.conrelid = p_table AND c.confrelid <> p_table
          AND c.confrelid NOT IN ('infants'::regclass, 'infantadmits'::regclass, 'mothers'::regclass,
                                  'pregnancies'::regclass, 'fetuses'::regclass)
    LOOP
        parent := pg_temp.store_row(f.confrelid, p_ids);
        FOR i IN 1 .. cardinality(f.conkey) LOOP
            v := v || jsonb_build_object(
                (SELECT attname::text FROM pg_attribute WHERE attrelid = p_table AND attnum = f.conkey[i]),
                parent -> (SELECT attname::text FROM pg_attribute WHERE attrelid = f.confrelid AND attnum = f.confkey[i]));
        END LOOP;
    END LOOP;
    FOR a IN
        SELECT att.attname::text AS name, format_type(att.atttypid, att.atttypmod) AS type,
               att.attnotnull AS notnull, att.atthasdef OR att.attidentity <> '' AS defaulted
        FROM pg_attribute att
        WHERE att.attrelid = p_table AND att.attnum > 0 AND NOT att.attisdropped AND att.attgenerated = ''
        ORDER BY att.attnum
    LOOP
        IF v ? a.name THEN
            val := format('%L::%s', v ->> a.name, a.type);
        ELSIF a.type LIKE 'timestamp%' THEN
            val := CASE WHEN a.name LIKE '%time' THEN '''1899-12-30 11:00''' ELSE '''2026-11-05''' END;
        ELSIF NOT a.notnull OR a.defaulted THEN
            CONTINUE;
        ELSIF a.type IN ('integer', 'smallint', 'bigint', 'real', 'double precision') OR a.type LIKE 'numeric%' THEN
            val := nextval('walk_keys')::text;
        ELSIF a.type = 'boolean' THEN
            val := 'false';
        ELSIF a.type = 'uuid' THEN
            val := 'gen_random_uuid()';
        ELSE
            val := quote_literal('R' || nextval('walk_keys'));
        END IF;
        cols := cols || CASE WHEN cols = '' THEN '' ELSE ', ' END || quote_ident(a.name);
        vals := vals || CASE WHEN vals = '' THEN '' ELSE ', ' END || val;
    END LOOP;
    EXECUTE format('INSERT INTO %s AS t (%s) VALUES (%s) RETURNING to_jsonb(t)', p_table, cols, vals) INTO stored;
    RETURN stored;
END
$f$;
)sql";

class RowsOfAnInfantTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        FakeInterop::install();
        installFakeSettings().insert(QStringLiteral("AuditTrailInsertOn"), true);
        gOrgID = QStringLiteral("ORG1");
        gUserID = QStringLiteral("walker");
        gAuditTrailOn = true;
        savedSteps = MergeStepRegistry();
        MergeStepRegistry().clear();
        // The whole run as the program registers it.
        RegisterMergeStepsOfThisVersion();
        RegisterHistoryAndNursingMergeSteps();
        RegisterMergeStaySteps();
        execute(QString::fromLatin1(kStoreRow));
        execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values ('ORG1', 'N', 'NICU')"));
    }
    void TearDown() override {
        CloseMergeReportConnection();
        MergeStepRegistry() = savedSteps;
        MergeSourcePatientID = MergeTargetPatientID = 0;
        CurrentMergeHistoryID = 0;
        gInfantHospitalStayErrors.reset();
        gAuditTrailOn = false;
        DbTest::TearDown();
    }

    QStringList texts(const QString& sql, const QVariantList& values = {}) {
        QStringList out;
        const PgResult r = cn().exec(sql, values);
        for (int i = 0; i < r.rows(); ++i) out << r.text(i, 0);
        return out;
    }
    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toLongLong(); }
    bool holds(const QString& table, const QString& column) {
        return count(QStringLiteral("select count(*) from pg_attribute where attrelid = $1::regclass and attname = $2 "
                                    "and not attisdropped"),
                     {table, column}) > 0;
    }

    // Every table that stands under an infant through the references: the
    // children of a mother (the pregnancy, the infant and, below them, its
    // stays, its fetus and every record's rows), but those parents themselves.
    QStringList walkedTables() {
        return texts(QStringLiteral(R"(
            with recursive under(tab) as (
                select 'mothers'::regclass
                union
                select c.conrelid::regclass from pg_constraint c join under u on c.confrelid = u.tab
                where c.contype = 'f')
            select tab::text from under
            where tab not in ('mothers'::regclass, 'pregnancies'::regclass, 'fetuses'::regclass, 'infants'::regclass,
                              'infantadmits'::regclass)
            order by 1)"));
    }

    // An infant of its own mother, pregnancy and fetus (one id for all four),
    // born on the walk's first day; with a stay from that day when given one.
    void storeInfantOfItsOwn(int id, int admitID = 0) {
        execute(QStringLiteral("insert into Mothers (OrgID, MotherID) values ('ORG1', $1)"), {id});
        execute(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('ORG1', $1, $1)"), {id});
        execute(QStringLiteral("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID) values ('ORG1', $1)"), {id});
        execute(QStringLiteral("insert into PregnancyMotherDemog (OrgID, PregnancyID) values ('ORG1', $1)"), {id});
        execute(QStringLiteral("insert into Fetuses (OrgID, FetusID, PregnancyID, FetusIDWithinMother) values "
                               "('ORG1', $1, $1, 1)"),
                {id});
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, FirstName, LastName, MotherID, PregnancyID, "
                               "FetusID) values ('ORG1', $1, 'Ann', 'Baker', $1, $1, $1)"),
                {id});
        execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime, BirthWeight) "
                               "values ('ORG1', $1, '2026-11-02', '1899-12-30 08:15', 1250)"),
                {id});
        if (admitID == 0) return;
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                               "('ORG1', $1, $2, '2026-11-02', '1899-12-30 09:00')"),
                {admitID, id});
        execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                               "DepartmentID, DateStarted, TimeStarted) values ('ORG1', $1, $2, $1, 'N', "
                               "'2026-11-02', '1899-12-30 09:00')"),
                {admitID, id});
    }
    QString storeRow(const QString& table, int id, int admitID) {
        // Beside the ids, what every writer of these columns stores: the
        // current revision, an event's type, a reminder's time, the relative
        // a family history entry is of.
        return scalar(QStringLiteral("select pg_temp.store_row($1::regclass, jsonb_build_object('orgid', 'ORG1', "
                                     "'patientid', $2::int, 'admitid', $3::int, 'motherid', $2::int, "
                                     "'pregnancyid', $2::int, 'fetusid', $2::int, 'revised', 0, 'revision', 0, "
                                     "'eventtype', 'E', 'remindertime', '11:00', 'fhhrelativelistid', 1, "
                                     "'infanto2therapyrunid', 0))::text"),
                      {table, id, admitID})
            .toString();
    }
    // The rows of a table that name an infant, a mother or a pregnancy.
    long rowsOf(const QString& table, int id) {
        for (const char* column : {"patientid", "pregnancyid", "motherid"})
            if (holds(table, QString::fromLatin1(column)))
                return count(QStringLiteral("select count(*) from %1 where %2 = $1").arg(table, QLatin1String(column)),
                             {id});
        return -1;
    }
    // The walked tables' rows whose AdmitID, keyed or not, names a stay that is gone.
    QStringList rowsNamingNoStay(const QStringList& tables) {
        QStringList found;
        for (const QString& table : tables) {
            if (!holds(table, QStringLiteral("admitid")) || !holds(table, QStringLiteral("orgid"))) continue;
            const long n = count(QStringLiteral("select count(*) from %1 t where t.AdmitID <> 0 and not exists "
                                                "(select 1 from InfantAdmits s where s.OrgID = t.OrgID and "
                                                "s.AdmitID = t.AdmitID)")
                                     .arg(table));
            if (n > 0) found << QStringLiteral("%1: %2").arg(table).arg(n);
        }
        return found;
    }
    // The tables whose rows the database deletes with their stay by its key:
    // bookkeeping of another row's, which goes with what it keeps.
    QStringList cascading() {
        return texts(QStringLiteral("select conrelid::regclass::text from pg_constraint where contype = 'f' and "
                                    "confdeltype = 'c' and confrelid = 'infantadmits'::regclass"));
    }
    QString shown() {
        QStringList all;
        for (const ShownMessage& m : scriptedUi().messages) all << m.title + QStringLiteral(": ") + m.text;
        return all.join(u'\n');
    }
    long rowsIn(const QString& table) { return count(QStringLiteral("select count(*) from %1").arg(table)); }

    // One row in every declared text reference, naming the infant stored
    // under id (its stay, mother and pregnancy bear the same number).
    void storeTextReferences(int id) {
        for (const TextReference& ref : declaredTextReferences())
            execute(QStringLiteral("select pg_temp.store_row($1::regclass, jsonb_build_object($2::text, $3::text, "
                                   "$4::text, $5::text))"),
                    {ref.table, ref.column, QString::number(id), ref.whereColumn, ref.whereValue});
    }
    long textRowsNaming(const TextReference& ref, int id) {
        return count(QStringLiteral("select count(*) from %1 where %2 = $1 and %3 = $2")
                         .arg(ref.table, ref.column, ref.whereColumn),
                     {QString::number(id), ref.whereValue});
    }
    // The declared text references that name a row gone: "codeclassifications.codevalue: 1".
    QStringList textRowsNamingNoRow(int id) {
        static const std::map<QString, std::pair<QString, QString>> kParents = {
            {QStringLiteral("infant"), {QStringLiteral("Infants"), QStringLiteral("PatientID")}},
            {QStringLiteral("stay"), {QStringLiteral("InfantAdmits"), QStringLiteral("AdmitID")}},
            {QStringLiteral("mother"), {QStringLiteral("Mothers"), QStringLiteral("MotherID")}},
            {QStringLiteral("pregnancy"), {QStringLiteral("Pregnancies"), QStringLiteral("PregnancyID")}},
        };
        QStringList found;
        for (const TextReference& ref : declaredTextReferences()) {
            const auto& [parent, key] = kParents.at(ref.names);
            if (count(QStringLiteral("select count(*) from %1 where %2 = $1").arg(parent, key), {id}) > 0) continue;
            if (const long n = textRowsNaming(ref, id); n > 0)
                found << QStringLiteral("%1.%2: %3").arg(ref.table, ref.column).arg(n);
        }
        return found;
    }
    long criticalErrors() { return count(QStringLiteral("select count(*) from CriticalErrorLog")); }

    std::map<QString, MergeStep> savedSteps;
};

TEST_F(RowsOfAnInfantTest, TheCatalogueFindsTheTablesUnderAnInfant) {
    // The classification of an infant stands on the list of references by text.
    const std::vector<TextReference> byText = declaredTextReferences();
    EXPECT_TRUE(std::any_of(byText.begin(), byText.end(), [](const TextReference& ref) {
        return ref.table == QLatin1String("codeclassifications") && ref.column == QLatin1String("codevalue") &&
               ref.whereValue == QLatin1String("Infants") && ref.names == QLatin1String("infant");
    }));
    const QStringList tables = walkedTables();
    for (const char* table : {"signoutsheetcomments", "familyhealthhistory", "bills", "billingdiagnoses",
                              "bloodcultureresults", "nrstempenvs", "pregnancycomments", "infmaternalrisks"})
        EXPECT_TRUE(tables.contains(QLatin1String(table))) << table;
}

// An infant's classifications (what the patient list's Classification filter
// reads) go to the target of its merge, told in the pre-merge report, and
// with the infant when it is deleted.
TEST_F(RowsOfAnInfantTest, AClassificationGoesWhereItsInfantGoes) {
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description) values ('TEAMB', 'Team B'), "
                           "('NIGHT', 'Night shift')"));
    storeInfantOfItsOwn(1000, 1000);
    storeInfantOfItsOwn(1001, 1001);
    storeInfantOfItsOwn(1002);
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('TEAMB', 'Infants', '1000'), ('NIGHT', 'Infants', '1000'), ('NIGHT', 'Infants', '1001'), "
                           "('TEAMB', 'Infants', '1002'), ('TEAMB', 'Problems', '1000')"));
    execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID) "
                           "values (7, 'ORG1', 1000, 1001)"));
    const auto classifiersOf = [&](const QString& value) {
        return texts(QStringLiteral("select CodeClassifierID from CodeClassifications where CodeType = 'Infants' and "
                                    "CodeValue = $1 order by 1"),
                     {value});
    };
    const auto mergeAs = [&](const QString& mode) {
        MergeSourcePatientID = 1000;
        MergeTargetPatientID = 1001;
        CurrentMergeHistoryID = 7;
        OpenMergeReportConnection(mode == QLatin1String("merge"));
        MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
        MergeContext ctx;
        ProcessMerge(ctx, mode);
        CloseMergeReportConnection();
        const QStringList lines = texts(QStringLiteral("select TableName || MergeMessage from MergeReportRecords "
                                                       "where TableName = 'CLASSIFICATIONS:' order by 1"));
        execute(QStringLiteral("delete from MergeReportRecords"));
        return lines;
    };

    EXPECT_EQ(mergeAs(QStringLiteral("report")),
              (QStringList{QStringLiteral("CLASSIFICATIONS:Source record found for classification Night shift and "
                                          "FOUND on target.  Source record will be ignored."),
                           QStringLiteral("CLASSIFICATIONS:Source record found for classification Team B and NOT "
                                          "FOUND on target.  Source record will be moved to target.")}));
    EXPECT_EQ(classifiersOf(QStringLiteral("1000")), (QStringList{"NIGHT", "TEAMB"})) << "the report changed nothing";

    EXPECT_EQ(mergeAs(QStringLiteral("merge")).size(), 2) << shown().toStdString();
    EXPECT_EQ(classifiersOf(QStringLiteral("1001")), (QStringList{"NIGHT", "TEAMB"}));
    EXPECT_THAT(classifiersOf(QStringLiteral("1000")), ::testing::IsEmpty());
    // A code's classification that reads the same number is no infant's.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications where CodeType = 'Problems'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'CodeClassifications' and "
                                   "UpdateType ilike 'delmrg'")),
              2);

    scriptedUi().answer(vbYes);
    DeleteInfant(1002, QStringLiteral("frmPatientList"), {});
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 1002")), 0) << shown().toStdString();
    EXPECT_THAT(classifiersOf(QStringLiteral("1002")), ::testing::IsEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'CodeClassifications' and "
                                   "UpdateType = 'Del' and PatientID = 1002")),
              1);
    EXPECT_EQ(criticalErrors(), 0);
}

// Another workstation's statement sent while the road runs, on a connection
// of its own with the program's bound on every wait; its answer is read when
// the road is done: the SQLSTATE of its error, or empty.
class SentMeanwhile {
public:
    SentMeanwhile(const QString& database, const QString& sql) : mSql(sql.toUtf8()) {
        mConn = PQconnectdb(serverConnInfo(database).constData());
        PQclear(PQexec(mConn, "set lock_timeout = '5s'"));
    }
    ~SentMeanwhile() { PQfinish(mConn); }
    void send() {
        if (!mSent) mSent = PQsendQuery(mConn, mSql.constData()) == 1;
    }
    bool sent() const { return mSent; }
    QString outcome() {
        QString state;
        while (PGresult* r = PQgetResult(mConn)) {
            if (PQresultStatus(r) == PGRES_FATAL_ERROR) state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
            PQclear(r);
        }
        return state;
    }

private:
    pg_conn* mConn = nullptr;
    QByteArray mSql;
    bool mSent = false;
};

// The three races of an infant's classification with the roads that move or
// delete it, each held by the server: a classification written while the
// merge or Delete infant holds the infant waits and is refused once the
// infant is gone (one written before the hold goes with it); the target
// gaining the source's classification meanwhile is found on the target; the
// classifier deleted meanwhile waits for the merge or the merge for it. None
// leaves a row naming a gone infant, none is a critical error.
TEST_F(RowsOfAnInfantTest, AClassificationWrittenMeanwhileNeverNamesAGoneInfant) {
    enum class Road { Merge, DeleteInfant };
    enum class When { BeforeTheHold, WhileHeld };
    const struct {
        const char* what;
        Road road;
        When when;
        const char* other;
        const char* refused;   // the other's SQLSTATE, for a statement sent while held
        const char* line;      // the classification's report line, for a merge
        const char* left;      // the classifications of ORG1's infants, after
    } cases[] = {
        {"a classification of the source while the merge holds it", Road::Merge, When::WhileHeld,
         "insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values ('NIGHT', 'Infants', '%1')",
         "23503", "Team B and NOT FOUND", "1001 TEAMB"},
        {"a classification of the infant while Delete infant holds it", Road::DeleteInfant, When::WhileHeld,
         "insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values ('NIGHT', 'Infants', '%1')",
         "23503", "", ""},
        {"a classification of the source before the merge's hold", Road::Merge, When::BeforeTheHold,
         "insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values ('NIGHT', 'Infants', '%1')",
         "", "Night shift and NOT FOUND", "1001 NIGHT,1001 TEAMB"},
        {"the target given the source's classification meanwhile", Road::Merge, When::BeforeTheHold,
         "insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values ('TEAMB', 'Infants', '1001')",
         "", "Team B and FOUND", "1001 TEAMB"},
        {"the classifier deleted by Setup before the merge's hold", Road::Merge, When::BeforeTheHold,
         "select 1 from CodeClassifiers where CodeClassifierID = 'TEAMB' for update; "
         "delete from CodeClassifications where CodeClassifierID = 'TEAMB'; "
         "delete from CodeClassifiers where CodeClassifierID = 'TEAMB'",
         "", "", ""},
        {"the classifier deleted by Setup while the merge holds it", Road::Merge, When::WhileHeld,
         "begin; select 1 from CodeClassifiers where CodeClassifierID = 'TEAMB' for update; "
         "delete from CodeClassifications where CodeClassifierID = 'TEAMB'; "
         "delete from CodeClassifiers where CodeClassifierID = 'TEAMB'; commit",
         "", "Team B and NOT FOUND", ""},
    };
    storeInfantOfItsOwn(1001);
    int source = 1100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++source;
        storeInfantOfItsOwn(source);
        const QString key = QString::number(source);
        execute(QStringLiteral("delete from CodeClassifications; delete from CodeClassifiers; delete from CriticalErrorLog"));
        execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description) values "
                               "('TEAMB', 'Team B'), ('NIGHT', 'Night shift')"));
        execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                               "('TEAMB', 'Infants', $1)"),
                {key});
        execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID) "
                               "values ($1, 'ORG1', $1, 1001)"),
                {source});

        const QString other = QString::fromLatin1(c.other).arg(source);
        std::unique_ptr<HeldTransaction> before;
        std::unique_ptr<SentMeanwhile> meanwhile;
        if (c.when == When::BeforeTheHold) {
            before = std::make_unique<HeldTransaction>(mDatabase, other);
            before->commitOnceWaiting(scalar(QStringLiteral("select pg_backend_pid()")).toLongLong());
        } else {
            // Sent once the road reads the infant's classifications, which it holds by then.
            meanwhile = std::make_unique<SentMeanwhile>(mDatabase, other);
            setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) {
                if (sql.contains(QLatin1String("select * from CodeClassifications where CodeType = 'Infants'")))
                    meanwhile->send();
            });
        }
        if (c.road == Road::Merge) {
            MergeSourcePatientID = source;
            MergeTargetPatientID = 1001;
            CurrentMergeHistoryID = source;
            OpenMergeReportConnection(true);
            MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
            MergeContext ctx;
            ProcessMerge(ctx, QStringLiteral("merge"));
            CloseMergeReportConnection();
            EXPECT_FALSE(ctx.MergeRolledBack) << shown().toStdString();
        } else {
            scriptedUi().answer(vbYes);
            DeleteInfant(source, QStringLiteral("frmPatientList"), {});
        }
        setStatementObserver(cn(), nullptr);
        if (before) EXPECT_TRUE(before->finish()) << "the road did not wait for the other workstation";
        if (meanwhile) {
            EXPECT_TRUE(meanwhile->sent());
            EXPECT_EQ(meanwhile->outcome(), QString::fromLatin1(c.refused));
        }

        EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = $1"), {source}), 0)
            << shown().toStdString();
        EXPECT_EQ(texts(QStringLiteral("select CodeValue || ' ' || CodeClassifierID from CodeClassifications "
                                       "where CodeType = 'Infants' order by 1"))
                      .join(u','),
                  QString::fromLatin1(c.left));
        if (*c.line)
            EXPECT_EQ(count(QStringLiteral("select count(*) from MergeReportRecords where TableName = "
                                           "'CLASSIFICATIONS:' and MergeHistoryID = $1 and MergeMessage like $2"),
                            {source, QStringLiteral("%") + QString::fromLatin1(c.line) + QStringLiteral("%")}),
                      1)
                << texts(QStringLiteral("select MergeMessage from MergeReportRecords where TableName = "
                                        "'CLASSIFICATIONS:'"))
                       .join(u'\n')
                       .toStdString();
        EXPECT_EQ(criticalErrors(), 0) << shown().toStdString();
        scriptedUi().reset();
    }
}

// A source with one row in a table merges, and the row is the target's.
// The pre-merge report of a source with one row more than a bare pair reads
// otherwise: whatever the merge moves, merges or drops is told first.
TEST_F(RowsOfAnInfantTest, TheMergeCarriesEveryRowToTheTarget) {
    const QStringList tables = walkedTables();
    const auto storePair = [&](int source, int target, int history) {
        storeInfantOfItsOwn(source, source);
        storeInfantOfItsOwn(target, target);
        execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID) "
                               "values ($1, 'ORG1', $2, $3)"),
                {history, source, target});
    };
    // The lines of the pre-merge report of the pair; nothing changes.
    const auto reportLines = [&](int source, int target, int history) {
        MergeSourcePatientID = source;
        MergeTargetPatientID = target;
        CurrentMergeHistoryID = history;
        OpenMergeReportConnection(false);
        MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
        MergeContext ctx;
        ProcessMerge(ctx, QStringLiteral("report"));
        CloseMergeReportConnection();
        const QStringList lines = texts(QStringLiteral("select TableName || MergeMessage from MergeReportRecords "
                                                       "where MergeHistoryID = $1 order by MergeReportRecordID"),
                                        {history});
        execute(QStringLiteral("delete from MergeReportRecords where MergeHistoryID = $1"), {history});
        return lines;
    };
    storePair(998, 999, 99);
    storeTextReferences(998);
    const QStringList bare = reportLines(998, 999, 99);
    int pair = 0;
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        const int source = 1000 + 2 * pair, target = source + 1, history = 100 + pair++;
        storePair(source, target, history);
        // A table the pair's own rows fill already holds its row.
        const bool ofThePair = rowsOf(table, source) > 0;
        if (!ofThePair) storeRow(table, source, source);
        storeTextReferences(source);
        if (!ofThePair) EXPECT_NE(reportLines(source, target, history), bare) << "the pre-merge report tells nothing of the row";
        const long stored = rowsIn(table);
        const long critical = criticalErrors();
        const QString dropped = QStringLiteral("select count(*) from AuditTrail where lower(TableName) = $1 and "
                                               "UpdateType ilike 'del%'");
        const long drops = count(dropped, {table});
        scriptedUi().messages.clear();

        MergeSourcePatientID = source;
        MergeTargetPatientID = target;
        CurrentMergeHistoryID = history;
        OpenMergeReportConnection(true);
        MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
        MergeContext ctx;
        ProcessMerge(ctx, QStringLiteral("merge"));
        CloseMergeReportConnection();

        EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = $1"), {source}), 0) << shown().toStdString();
        EXPECT_EQ(criticalErrors(), critical) << shown().toStdString();
        EXPECT_FALSE(shown().contains(QStringLiteral("Critical Error"))) << shown().toStdString();
        // The row is the target's, or went with the source with its delete
        // audit where the merge drops such rows. A row that names no infant
        // itself stands under a record that went with the rest.
        if (count(dropped, {table}) == drops && !cascading().contains(table)) {
            if (rowsOf(table, target) < 0) EXPECT_EQ(rowsIn(table), stored);
            else EXPECT_GE(rowsOf(table, target), 1);
        }
        EXPECT_LE(rowsOf(table, source), 0);
        EXPECT_THAT(rowsUnderNoParent(cn()), ::testing::IsEmpty());
        EXPECT_THAT(rowsNamingNoStay(tables), ::testing::IsEmpty());
        // What names the infant by text is the target's now.
        EXPECT_THAT(textRowsNamingNoRow(source), ::testing::IsEmpty());
        for (const TextReference& ref : declaredTextReferences())
            if (ref.names == QLatin1String("infant")) EXPECT_GE(textRowsNaming(ref, target), 1) << ref.table.toStdString();
    }
}

// A never-admitted infant with one row in a table is deleted with it, or the
// delete is refused naming the entry.
TEST_F(RowsOfAnInfantTest, DeleteInfantRemovesEveryRowOrRefusesInWords) {
    static const QRegularExpression refusal(
        QStringLiteral("^(.+ exists for this infant\\.  Cannot proceed with delete\\.|Delete cannot proceed "
                       "because .+ exist for this patient\\.)$"));
    const QStringList underAStay = texts(QStringLiteral(R"(
        with recursive under(tab) as (
            select 'infantadmits'::regclass
            union
            select c.conrelid::regclass from pg_constraint c join under u on c.confrelid = u.tab where c.contype = 'f')
        select tab::text from under)"));
    int infant = 5000;
    for (const QString& table : walkedTables()) {
        SCOPED_TRACE(table.toStdString());
        // A never-admitted infant has no stay to hold rows of its own.
        if (underAStay.contains(table)) continue;
        ++infant;
        storeInfantOfItsOwn(infant);
        if (rowsOf(table, infant) <= 0) storeRow(table, infant, 0);
        storeTextReferences(infant);
        const long stored = rowsIn(table);
        scriptedUi().messages.clear();
        const long critical = criticalErrors();
        scriptedUi().answer(vbYes);
        try {
            DeleteInfant(infant, QStringLiteral("frmPatientList"), {});
        } catch (const ProgramEnded&) {
            ADD_FAILURE() << "the critical display ended the program: " << shown().toStdString();
            continue;
        }

        EXPECT_EQ(criticalErrors(), critical) << shown().toStdString();
        ASSERT_GE(scriptedUi().messages.size(), 1u);
        if (count(QStringLiteral("select count(*) from Infants where PatientID = $1"), {infant}) == 0) {
            EXPECT_EQ(scriptedUi().messages.size(), 1u) << shown().toStdString();
            EXPECT_LT(rowsIn(table), stored);
            EXPECT_LE(rowsOf(table, infant), 0);
        } else {
            ASSERT_EQ(scriptedUi().messages.size(), 2u) << shown().toStdString();
            EXPECT_TRUE(refusal.match(scriptedUi().messages.back().text).hasMatch()) << shown().toStdString();
            EXPECT_EQ(rowsIn(table), stored);
        }
        EXPECT_THAT(rowsUnderNoParent(cn()), ::testing::IsEmpty());
        EXPECT_THAT(textRowsNamingNoRow(infant), ::testing::IsEmpty());
    }
}

// A stay named by one row of a table (by its key or by a column without
// one) is deleted with the row, its delete audited, or refused naming it.
TEST_F(RowsOfAnInfantTest, DeleteAdmissionDeletesTheRowsOfTheStayOrRefuses) {
    const QStringList tables = walkedTables();
    // Every column of a walked table that names a stay.
    const QStringList stayColumns = texts(QStringLiteral(R"(
        select format('%s.%s', c.oid::regclass, a.attname) from pg_class c
        join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
        where c.oid::regclass::text = any (string_to_array($1, ','))
          and (a.attname = 'admitid' or exists (
              select 1 from pg_constraint f where f.contype = 'f' and f.conrelid = c.oid
                and f.confrelid = 'infantadmits'::regclass and a.attnum = any (f.conkey) and a.attname <> 'orgid'))
        order by 1)"),
                                            {tables.join(u',')});
    auto namingTheStay = [&](int admitID) {
        QStringList found;
        for (const QString& column : stayColumns) {
            const QString table = column.section(u'.', 0, 0), name = column.section(u'.', 1);
            if (count(QStringLiteral("select count(*) from %1 where %2 = $1").arg(table, name), {admitID}) > 0)
                found << column;
        }
        return found;
    };
    const QStringList cascadingTables = cascading();
    static const QRegularExpression refusal(
        QStringLiteral("^.+ exists for this admit\\.  Cannot proceed with delete\\.$"));
    int infant = 7000;
    for (const QString& table : tables) {
        if (!std::any_of(stayColumns.begin(), stayColumns.end(),
                         [&](const QString& c) { return c.section(u'.', 0, 0) == table; }))
            continue;
        SCOPED_TRACE(table.toStdString());
        ++infant;
        storeInfantOfItsOwn(infant, infant);
        if (rowsOf(table, infant) <= 0) storeRow(table, infant, infant);
        storeTextReferences(infant);
        scriptedUi().messages.clear();
        const long critical = criticalErrors();
        const QString audited = QStringLiteral("select count(*) from AuditTrail where lower(replace(TableName, ' ', '')) = $1");
        const long audits = count(audited, {table});

        InfantHospitalStay stay;
        stay.setInfantID(infant);
        stay.setAdmitID(infant);
        stay.setAdmitDate(makeDateTime(QDate(2026, 11, 2)));
        stay.setAdmitTime(timeOnZeroDate(QTime(9, 0)));
        stay.HospitalAdmitDelete();

        EXPECT_EQ(criticalErrors(), critical) << shown().toStdString();
        EXPECT_THAT(scriptedUi().messages, ::testing::IsEmpty()) << shown().toStdString();
        if (count(QStringLiteral("select count(*) from InfantAdmits where AdmitID = $1"), {infant}) == 0) {
            EXPECT_THAT(namingTheStay(infant), ::testing::IsEmpty());
            // A row the database deletes with the stay by its key is bookkeeping of another row's.
            if (!cascadingTables.contains(table)) EXPECT_GT(count(audited, {table}), audits);
        } else {
            ASSERT_TRUE(gInfantHospitalStayErrors);
            ASSERT_GE(gInfantHospitalStayErrors->count(), 1);
            for (const auto& item : *gInfantHospitalStayErrors)
                EXPECT_TRUE(refusal.match(item->ErrorMessage()).hasMatch()) << item->ErrorMessage().toStdString();
        }
        EXPECT_THAT(rowsUnderNoParent(cn()), ::testing::IsEmpty());
        EXPECT_THAT(textRowsNamingNoRow(infant), ::testing::IsEmpty());
    }
}

// Another workstation adds a bill under the source's stay and has not
// committed when the merge starts: the merge waits for it (it holds the stays
// it moves before its first read), then finds the bill and takes it along.
TEST_F(RowsOfAnInfantTest, ABillAddedUnderTheSourcesStayWhileTheMergeWaitsGoesWithTheMerge) {
    storeInfantOfItsOwn(1000, 1000);
    storeInfantOfItsOwn(1001, 1001);
    execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID) "
                           "values (9, 'ORG1', 1000, 1001)"));
    test::HeldTransaction other(mDatabase,
                                QStringLiteral("insert into Bills (OrgID, BillItemNumber, PatientID, AdmitID, BillType, "
                                               "BillingDate) values ('ORG1', 555, 1000, 1000, 'CONS', '2026-11-03')"));
    other.commitOnceWaiting(scalar(QStringLiteral("select pg_backend_pid()")).toLongLong());

    MergeSourcePatientID = 1000;
    MergeTargetPatientID = 1001;
    CurrentMergeHistoryID = 9;
    OpenMergeReportConnection(true);
    MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
    MergeContext ctx;
    ProcessMerge(ctx, QStringLiteral("merge"));
    CloseMergeReportConnection();

    EXPECT_TRUE(other.finish()) << "the merge did not wait for the bill";
    EXPECT_EQ(criticalErrors(), 0) << shown().toStdString();
    EXPECT_THAT(scriptedUi().messages, ::testing::IsEmpty()) << shown().toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 1000")), 0);
    // The bill is the target's, or dropped with its audit row; none names the source.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Bills where PatientID = 1000 or AdmitID = 1000")), 0);
    const long moved = count(QStringLiteral("select count(*) from Bills where BillItemNumber = 555 and PatientID = 1001"));
    const long dropped = count(QStringLiteral("select count(*) from AuditTrail where TableName = 'Bills' and "
                                              "UpdateType ilike 'delmrg'"));
    EXPECT_TRUE(moved == 1 || dropped == 1) << moved << ' ' << dropped;
    EXPECT_THAT(rowsUnderNoParent(cn()), ::testing::IsEmpty());
    EXPECT_THAT(rowsNamingNoStay(walkedTables()), ::testing::IsEmpty());
}

// Another workstation (past the program, which holds the infant first)
// inserts a CBC under the stay and has not committed when Delete Admission
// starts: the delete waits for it at the stay, then finds the entry and
// refuses in its words; the CBC still names a stored stay.
TEST_F(RowsOfAnInfantTest, ACBCInsertedWhileDeleteAdmissionWaitsRefusesTheDelete) {
    storeInfantOfItsOwn(1000, 1000);
    test::HeldTransaction other(mDatabase,
                                QStringLiteral("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                                               "('ORG1', 1000, 1000, '2026-11-03', '1899-12-30 10:00')"));
    other.commitOnceWaiting(scalar(QStringLiteral("select pg_backend_pid()")).toLongLong());

    InfantHospitalStay stay;
    stay.setInfantID(1000);
    stay.setAdmitID(1000);
    stay.setAdmitDate(makeDateTime(QDate(2026, 11, 2)));
    stay.setAdmitTime(timeOnZeroDate(QTime(9, 0)));
    stay.HospitalAdmitDelete();

    EXPECT_TRUE(other.finish()) << "the delete did not wait for the CBC";
    EXPECT_EQ(criticalErrors(), 0) << shown().toStdString();
    EXPECT_THAT(scriptedUi().messages, ::testing::IsEmpty()) << shown().toStdString();
    ASSERT_TRUE(gInfantHospitalStayErrors);
    QStringList told;
    for (const auto& item : *gInfantHospitalStayErrors) told << item->ErrorMessage();
    EXPECT_EQ(told, QStringList{QStringLiteral("A CBC entry exists for this admit.  Cannot proceed with delete.")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantAdmits where AdmitID = 1000")), 1);
    EXPECT_THAT(rowsNamingNoStay(walkedTables()), ::testing::IsEmpty());
}

// A stay named by a row is a stored stay whoever writes the row: the
// database refuses a row naming a stay that is not there, and the stay's
// delete from under a row; 0 names no stay.
TEST_F(RowsOfAnInfantTest, AStayNamedByARowIsAStoredStayWhoeverWrites) {
    storeInfantOfItsOwn(1000, 1000);
    EXPECT_EQ(execute(QStringLiteral("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                                     "('ORG1', 1000, 0, '2026-11-01', '1899-12-30 10:00')")),
              1);
    const auto refused = [&](const QString& sql) {
        try {
            cn().exec(sql);
        } catch (const RuntimeError& e) {
            return e.sqlState();
        }
        return QString();
    };
    EXPECT_EQ(refused(QStringLiteral("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                                     "('ORG1', 1000, 4242, '2026-11-03', '1899-12-30 10:00')")),
              QStringLiteral("23503"));
    execute(QStringLiteral("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                           "('ORG1', 1000, 1000, '2026-11-03', '1899-12-30 10:00')"));
    EXPECT_EQ(refused(QStringLiteral("delete from InfantAdmits where AdmitID = 1000")), QStringLiteral("23503"));
    // Every column of a table under an infant that names a stay has its key.
    EXPECT_THAT(texts(QStringLiteral(R"(
        with recursive under(tab) as (
            select 'infants'::regclass
            union
            select c.conrelid::regclass from pg_constraint c join under u on c.confrelid = u.tab where c.contype = 'f')
        select format('%s.%s', u.tab, a.attname) from under u
        join pg_attribute a on a.attrelid = u.tab and a.attnum > 0 and not a.attisdropped
             and a.attname::text like '%admitid' and a.attgenerated = ''
        where u.tab <> 'infantadmits'::regclass and not exists (
            select 1 from pg_constraint f join pg_attribute k on k.attrelid = f.conrelid and k.attnum = any (f.conkey)
            where f.contype = 'f' and f.conrelid = u.tab and f.confrelid = 'infantadmits'::regclass
              and (k.attnum = a.attnum or (k.attgenerated <> '' and exists (
                  select 1 from pg_attrdef d where d.adrelid = u.tab and d.adnum = k.attnum
                    and pg_get_expr(d.adbin, d.adrelid) ~* ('\m' || a.attname || '\M')))))
        order by 1)")),
                ::testing::IsEmpty());
}

} // namespace
} // namespace tavrel::test

// The database keeps every reference: each column that holds a parent's key
// has its foreign key, or stands on the list below with the reason why not
// (docs/schema.md lists the same). A new table fails here until it is one or
// the other.
#include "support/References.h"
#include "support/TestDb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The columns that name a parent's row, wherever they stand, and the table
// whose key they hold.
struct ParentKey {
    const char* column;
    const char* parent;
};
const ParentKey kParentKeys[] = {
    {"patientid", "infants"},
    {"admitid", "infantadmits"},
    {"motherid", "mothers"},
    {"pregnancyid", "pregnancies"},
    {"fetusid", "fetuses"},
    {"templateid", "notetemplateheaders"},
    {"templatelineid", "notetemplatelines"},
    {"dataextractid", "dataextracts"},
    {"dataextractdatapointid", "dataextractdatapoints"},
    {"taskreminderruleid", "taskreminderrules"},
    {"patientresourceruleid", "patientresources"},
    {"codeclassifierid", "codeclassifiers"},
    {"mergehistoryid", "mergehistory"},
    {"patientnoteid", "patientnotes"},
    {"patientnotelineid", "patientnotelines"},
    {"infantprocedureid", "infantprocedures"},
    {"billitemnumber", "bills"},
    {"taskid", "tasks"},
    {"bloodcultureid", "bloodculture"},
    {"spinalfluidcultureid", "spinalfluidculture"},
    {"trachealaspiratecultureid", "trachealaspirateculture"},
    {"urinecultureid", "urineculture"},
    {"drugscreenid", "drugscreen"},
    {"medlevelid", "medlevel"},
    {"infantbloodscreenid", "infantbloodscreens"},
    {"infanto2therapyrunid", "infanto2therapyruns"},
    {"nrsivsid", "nrsivs"},
    {"nrsnursingcaresid", "nrsnursingcares"},
    {"nrsvitalsid", "nrsvitals"},
    {"roleid", "userroledefinitions"},
};

// Columns whose name is another parent's key, and the parent they name.
struct OtherParent {
    const char* table;
    const char* column;
    const char* parent;
};
const OtherParent kOtherParents[] = {
    // The NrsVitals1 entry the temperature environment was charted with.
    {"nrstempenvs", "nrsvitalsid", "nrsvitals1"},
};

// A row dated in the chart names the stay its moment falls in, or 0.
constexpr const char* kDatedRowStay =
    "0 stands for no admission, which the merge gives a moved row whose moment no stay of the target covers";

// The columns kept without a key on purpose.
struct Unreferenced {
    const char* table;
    const char* column;
    const char* reason;
};
const Unreferenced kUnreferenced[] = {
    {"audittrail", "patientid", "the audit trail outlives the chart: a deleted or merged-away infant keeps its history"},
    {"patientaccesslog", "patientid", "the access log keeps who opened a chart after the chart is gone"},
    {"interfaceoutbounddocuments", "patientid",
     "the outbound interface's transmission requests are kept as sent after the chart goes"},
    {"labdata", "patientid", "interface rows staged by record number before, and whether or not, an infant is matched"},
    {"labdatasupplemental", "patientid", "interface rows staged by record number, as LabData"},
    {"departmentactivityreportrecords", "patientid",
     "a report run's scratch rows: a copy of what the run read, removed with the run"},
    {"signoutwithnursingrecords", "patientid", "a report run's scratch rows, as DepartmentActivityReportRecords"},
    {"signoutwithnursingrecords", "admitid", "a report run's scratch rows, as DepartmentActivityReportRecords"},
    {"listadmittedstays", "patientid", "kept by triggers from the rows it shows, worked out again at each commit"},
    {"listadmittedstays", "admitid", "kept by triggers from the rows it shows, worked out again at each commit"},
    {"listadmittedpending", "patientid", "the triggers' queue of infants to work out again, emptied at commit"},
    {"listadmittedpending", "admitid", "the triggers' queue of infants to work out again, emptied at commit"},
    {"admissiondatalatest", "patientid", "kept by triggers from AdmissionDataForDate, which holds the keys"},
    {"admissiondatalatest", "admitid", "kept by triggers from AdmissionDataForDate, which holds the keys"},
    {"infantopenstays", "admitid", "kept by triggers from InfantAdmits and InfantDischarges"},
    {"infantproblems", "admitid", "0, the column's default, stands for a diagnosis outside any admission"},
    {"abs", "admitid", kDatedRowStay},
    {"bili", "admitid", kDatedRowStay},
    {"bloodculture", "admitid", kDatedRowStay},
    {"blooddraw", "admitid", kDatedRowStay},
    {"cbc", "admitid", kDatedRowStay},
    {"consultcomments", "admitid", kDatedRowStay},
    {"ctscans", "admitid", kDatedRowStay},
    {"dischargeplanminutes", "admitid", kDatedRowStay},
    {"drugscreen", "admitid", kDatedRowStay},
    {"eventflowsheets", "admitid", kDatedRowStay},
    {"eyeexam", "admitid", kDatedRowStay},
    {"flowsheets", "admitid", kDatedRowStay},
    {"fluidnutrition", "admitid", kDatedRowStay},
    {"fluidtargets", "admitid", kDatedRowStay},
    {"generalcomments", "admitid", kDatedRowStay},
    {"headultrasound", "admitid", kDatedRowStay},
    {"hearingtest", "admitid", kDatedRowStay},
    {"images", "admitid", kDatedRowStay},
    {"immunizations2", "admitid", kDatedRowStay},
    {"infantbloodscreens", "admitid", kDatedRowStay},
    {"infantlines", "admitid", kDatedRowStay},
    {"infantmedications", "admitid", kDatedRowStay},
    {"infanto2therapyrundetails", "admitid", kDatedRowStay},
    {"infanto2therapyruns", "admitid", kDatedRowStay},
    {"infantreferrals", "admitid", kDatedRowStay},
    {"informationevents", "admitid", kDatedRowStay},
    {"lfts", "admitid", kDatedRowStay},
    {"locationshistory", "admitid", kDatedRowStay},
    {"medicationsgivendetails", "admitid", kDatedRowStay},
    {"medlevel", "admitid", kDatedRowStay},
    {"neoprofile", "admitid", kDatedRowStay},
    {"newballard", "admitid", "the merge moves a Ballard score by its infant alone, keeping a source stay it then deletes"},
    {"nrsabs", "admitid", kDatedRowStay},
    {"nrsassesscvresps", "admitid", kDatedRowStay},
    {"nrsassessments", "admitid", kDatedRowStay},
    {"nrsbloodgases", "admitid", kDatedRowStay},
    {"nrsenvironments", "admitid", kDatedRowStay},
    {"nrsintakes", "admitid", kDatedRowStay},
    {"nrsiventries", "admitid", kDatedRowStay},
    {"nrsivs", "admitid", kDatedRowStay},
    {"nrsmonitors", "admitid", kDatedRowStay},
    {"nrsnursingcares", "admitid", kDatedRowStay},
    {"nrsoutputs", "admitid", kDatedRowStay},
    {"nrsparentcares", "admitid", kDatedRowStay},
    {"nrsvitals", "admitid", kDatedRowStay},
    {"nrsvitals1", "admitid", kDatedRowStay},
    {"nrswounds", "admitid", kDatedRowStay},
    {"patientdatafordate", "admitid", kDatedRowStay},
    {"patientnotelinecomments", "admitid", kDatedRowStay},
    {"patientnotelines", "admitid", kDatedRowStay},
    {"patientnotes", "admitid", kDatedRowStay},
    {"physicalexam", "admitid", kDatedRowStay},
    {"reminders", "admitid", kDatedRowStay},
    {"specialexam", "admitid", kDatedRowStay},
    {"spinalfluidculture", "admitid", kDatedRowStay},
    {"tasks", "admitid", kDatedRowStay},
    {"trachealaspirateculture", "admitid", kDatedRowStay},
    {"transfusions", "admitid", kDatedRowStay},
    {"urinalysis", "admitid", kDatedRowStay},
    {"urineculture", "admitid", kDatedRowStay},
    {"vitals", "admitid", "0, the column's default, stands for the birth measurement, which belongs to no admission"},
    {"infantprocedures", "admitid", "0, the column's default, stands for a procedure outside any admission"},
    {"procedurecomments", "admitid", "0, the column's default, as its procedure's"},
    {"patientnotes", "infantprocedureid", "a column of the stored layout that no road of the program writes"},
    {"bills", "patientid", "a bill the user deleted (DeletedBy) is kept after Delete infant removes its infant"},
    {"billingdiagnoses", "patientid", "as its bill's: kept with a deleted bill after its infant goes"},
    {"pregnancycomments", "pregnancyid",
     "the birth record's delete of an infant keeps the pregnancy's comments after the pregnancy goes"},
    {"pregnancycomments", "motherid", "as PregnancyID: the comments stay after the mother goes"},
    {"patientnotelinecomments", "patientnotelineid",
     "0 and 999999999 mark a note's comments that belong to no line, and a copy of the note keeps them"},
    {"infanto2therapyrundetails", "infanto2therapyrunid",
     "0 for an entry the merge moved and has not linked to a run yet; a superseded version may name a deleted run"},
    {"infanto2therapyrundetails", "nrsvitalsid",
     "a link to the vitals entry charted with it, which a merge may move on its own; the merge tells and clears it"},
};

class ReferencesTest : public test::DbTest {
protected:
    QStringList texts(const QString& sql, const QVariantList& values = {}) {
        QStringList out;
        const PgResult r = cn().exec(sql, values);
        for (int i = 0; i < r.rows(); ++i) out << r.text(i, 0);
        return out;
    }
};

TEST_F(ReferencesTest, EveryParentKeyColumnHasItsForeignKeyOrItsReason) {
    QStringList columns, parents, exceptTables, exceptColumns;
    for (const ParentKey& k : kParentKeys) {
        columns << QString::fromLatin1(k.column);
        parents << QString::fromLatin1(k.parent);
    }
    for (const Unreferenced& u : kUnreferenced) {
        exceptTables << QString::fromLatin1(u.table);
        exceptColumns << QString::fromLatin1(u.column);
    }
    QStringList otherTables, otherColumns, otherParents;
    for (const OtherParent& o : kOtherParents) {
        otherTables << QString::fromLatin1(o.table);
        otherColumns << QString::fromLatin1(o.column);
        otherParents << QString::fromLatin1(o.parent);
    }
    // Every base table of the program's schemas; a table's own key is no reference.
    const QString keyed = QStringLiteral(R"(
        with keys as (select * from unnest(string_to_array($1, ','), string_to_array($2, ',')) as k(col, parent)),
        others as (select * from unnest(string_to_array($5, ','), string_to_array($6, ','),
                                        string_to_array($7, ',')) as o(tab, col, parent)),
        held as (
            select c.oid as rel, c.relname::text as tab, a.attname::text as col,
                   coalesce(o.parent, k.parent) as parent
            from pg_class c
            join pg_namespace n on n.oid = c.relnamespace and n.nspname in ('public', 'dbo')
            join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
            join keys k on k.col = a.attname::text
            left join others o on o.tab = c.relname::text and o.col = a.attname::text
            where c.relkind in ('r', 'p') and c.relname::text <> k.parent),
        referenced as (
            select h.*, exists (
                select 1 from pg_constraint f
                join pg_attribute fa on fa.attrelid = f.conrelid and fa.attnum = any (f.conkey)
                where f.contype = 'f' and f.conrelid = h.rel and f.confrelid = h.parent::regclass
                  and fa.attname::text = h.col) as has_key
            from held h)
        select tab || '.' || col from referenced r
        where %1
        order by 1)");
    const QString excepted = QStringLiteral(
        "exists (select 1 from unnest(string_to_array($3, ','), string_to_array($4, ',')) as e(tab, col) where e.tab = r.tab and e.col = r.col)");
    const QVariantList values = {columns.join(u','),      parents.join(u','),      exceptTables.join(u','),
                                 exceptColumns.join(u','), otherTables.join(u','), otherColumns.join(u','),
                                 otherParents.join(u',')};
    EXPECT_THAT(texts(keyed.arg(QStringLiteral("not has_key and not ") + excepted), values), ::testing::IsEmpty())
        << "a column that holds a parent's key has neither its foreign key nor a reason on the list";
    EXPECT_THAT(texts(keyed.arg(QStringLiteral("has_key and ") + excepted), values), ::testing::IsEmpty())
        << "a column on the list has its foreign key after all";
    // The list names columns that stand.
    for (const Unreferenced& u : kUnreferenced)
        EXPECT_EQ(texts(QStringLiteral("select 1 from information_schema.columns where table_name = $1 and "
                                       "column_name = $2"),
                        {QString::fromLatin1(u.table), QString::fromLatin1(u.column)})
                      .size(),
                  1)
            << u.table << '.' << u.column;
}

// A parent's delete finds its rows by an index: every child key leads one.
TEST_F(ReferencesTest, EveryChildKeyLeadsAnIndexAndHoldsForEveryRow) {
    EXPECT_THAT(texts(QStringLiteral(R"(
        select f.conname::text from pg_constraint f
        where f.contype = 'f' and not exists (
            select 1 from pg_index x
            where x.indrelid = f.conrelid and x.indpred is null
              and x.indnkeyatts >= cardinality(f.conkey)
              and (select array_agg(k order by k) from unnest((x.indkey::int2[])[0:cardinality(f.conkey) - 1]) k)
                  = (select array_agg(k order by k) from unnest(f.conkey) k))
        order by 1)")),
                ::testing::IsEmpty());
    // A new database checks every key over every row.
    EXPECT_THAT(texts(QStringLiteral("select conname::text from pg_constraint where contype = 'f' and not convalidated")),
                ::testing::IsEmpty());
    EXPECT_THAT(test::rowsUnderNoParent(cn()), ::testing::IsEmpty());
}

// The count of rows under no parent sees what a key does not check: rows
// stored while it was not there.
TEST_F(ReferencesTest, RowsUnderNoParentAreCountedOverEveryKey) {
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description) values ('HIGH', 'High risk')"));
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('HIGH', 'Problem', 'P1')"));
    execute(QStringLiteral("alter table CodeClassifications drop constraint codeclassifications_codeclassifierid_ref"));
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('GONE', 'Problem', 'P1'), ('GONE', 'Problem', 'P2')"));
    execute(QStringLiteral("alter table CodeClassifications add constraint codeclassifications_codeclassifierid_ref "
                           "foreign key (CodeClassifierID) references CodeClassifiers (CodeClassifierID) not valid"));
    EXPECT_EQ(test::rowsUnderNoParent(cn()),
              QStringList{QStringLiteral("2 rows of codeclassifications refer to no row of codeclassifiers "
                                         "(codeclassifications_codeclassifierid_ref)")});
}

} // namespace
} // namespace tavrel

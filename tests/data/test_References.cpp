// The database keeps every reference: each column that holds a parent's key
// has its foreign key, or stands on docs/schema.md's list with the reason why
// not. A new table fails here until it is one or the other.
#include "support/BuildPaths.h"
#include "support/References.h"
#include "support/TestDb.h"

#include <QFile>
#include <QRegularExpression>

#include <vector>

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

// Columns that name a parent under a name of their own, and the parent.
struct OtherParent {
    const char* table;
    const char* column;
    const char* parent;
};
const OtherParent kOtherParents[] = {
    // The NrsVitals1 entry the temperature environment was charted with.
    {"nrstempenvs", "nrsvitalsid", "nrsvitals1"},
    // The rule that raised the reminder.
    {"reminders", "generatingruleid", "taskreminderrules"},
};

// The columns kept without a key on purpose: the one list, docs/schema.md's
// table of them, each `Table.Column` (or `.Column` of the table before) of
// its first column.
struct Unreferenced {
    QString table;
    QString column;
};
std::vector<Unreferenced> unreferencedColumns() {
    QFile page(test::docsDir() + QStringLiteral("/schema.md"));
    if (!page.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(page.readAll());
    const qsizetype from = text.indexOf(QStringLiteral("Kept without a key, on purpose"));
    if (from < 0) return {};
    static const QRegularExpression column(QStringLiteral("`(\\w*)\\.(\\w+)`"));
    std::vector<Unreferenced> found;
    for (const QString& line : text.mid(from).split(u'\n')) {
        if (line.startsWith(QStringLiteral("## "))) break;
        if (!line.startsWith(QStringLiteral("| `"))) continue;
        QString table;
        for (auto it = column.globalMatch(line.section(u'|', 1, 1)); it.hasNext();) {
            const auto m = it.next();
            if (!m.captured(1).isEmpty()) table = m.captured(1).toLower();
            found.push_back({table, m.captured(2).toLower()});
        }
    }
    return found;
}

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
    const std::vector<Unreferenced> unreferenced = unreferencedColumns();
    ASSERT_FALSE(unreferenced.empty()) << "docs/schema.md lists no column kept without a key";
    for (const Unreferenced& u : unreferenced) {
        exceptTables << u.table;
        exceptColumns << u.column;
    }
    QStringList otherTables, otherColumns, otherParents;
    for (const OtherParent& o : kOtherParents) {
        otherTables << QString::fromLatin1(o.table);
        otherColumns << QString::fromLatin1(o.column);
        otherParents << QString::fromLatin1(o.parent);
    }
    // Every base table of the program's schemas; a column whose name is a
    // parent's key or ends in one (the longest) holds it; a table's own key
    // is no reference.
    const QString keyed = QStringLiteral(R"(
        with keys as (select * from unnest(string_to_array($1, ','), string_to_array($2, ',')) as k(col, parent)),
        others as (select * from unnest(string_to_array($5, ','), string_to_array($6, ','),
                                        string_to_array($7, ',')) as o(tab, col, parent)),
        matched as (
            select distinct on (c.oid, a.attnum) c.oid as rel, c.relname::text as tab, a.attname::text as col,
                   k.parent
            from pg_class c
            join pg_namespace n on n.oid = c.relnamespace and n.nspname in ('public', 'dbo')
            join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
            join keys k on a.attname::text like '%' || k.col
            where c.relkind in ('r', 'p')
            order by c.oid, a.attnum, length(k.col) desc),
        held as (
            select * from (
                select m.rel, m.tab, m.col, coalesce(o.parent, m.parent) as parent
                from matched m left join others o on o.tab = m.tab and o.col = m.col
                union
                select c.oid, o.tab, o.col, o.parent from others o
                join pg_class c on c.relname::text = o.tab and c.relkind in ('r', 'p')
                join pg_namespace n on n.oid = c.relnamespace and n.nspname in ('public', 'dbo')) h
            where h.tab <> h.parent),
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
    for (const Unreferenced& u : unreferenced)
        EXPECT_EQ(texts(QStringLiteral("select 1 from information_schema.columns where table_name = $1 and "
                                       "column_name = $2"),
                        {u.table, u.column})
                      .size(),
                  1)
            << u.table.toStdString() << '.' << u.column.toStdString();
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

// A road that finds an infant's or a stay's rows by a column no key covers
// reads them by an index all the same: every AdmitID the catalogue walk
// (dbo.TablesUnder) reads without a key, and every declared reference by
// text, leads one.
TEST_F(ReferencesTest, EveryColumnReadByInfantOrStayWithoutAKeyLeadsAnIndex) {
    const QString leads = QStringLiteral(R"(
        select exists (
            select 1 from pg_index x
            where x.indrelid = $1::regclass and x.indpred is null and x.indnkeyatts >= cardinality($2::text[])
              and (select array_agg(a.attname::text order by a.attname) from pg_attribute a
                   where a.attrelid = x.indrelid
                     and a.attnum = any ((x.indkey::int2[])[0:cardinality($2::text[]) - 1]))
                  = (select array_agg(c order by c) from unnest($2::text[]) c)))");
    // What dbo.TablesUnder reads by AdmitID: tables under an infant where no
    // key covers the column; by the site and the stay, or the stay alone.
    const QStringList unkeyed = texts(QStringLiteral(R"(
        select u.tab::text from (
            with recursive under(tab) as (
                select 'infants'::regclass
                union
                select c.conrelid::regclass from pg_constraint c join under u on c.confrelid = u.tab
                where c.contype = 'f')
            select tab from under) u
        join pg_attribute a on a.attrelid = u.tab and a.attname = 'admitid' and not a.attisdropped
        where u.tab <> 'infantadmits'::regclass and not exists (
            select 1 from pg_constraint f join pg_attribute k on k.attrelid = f.conrelid and k.attnum = any (f.conkey)
            left join pg_attrdef d on d.adrelid = f.conrelid and d.adnum = k.attnum
            where f.contype = 'f' and f.conrelid = u.tab and f.confrelid = 'infantadmits'::regclass
              and (k.attnum = a.attnum or (k.attgenerated <> '' and pg_get_expr(d.adbin, d.adrelid) ~* '\madmitid\M')))
        order by 1)"));
    for (const QString& table : unkeyed) {
        const bool sited = !texts(QStringLiteral("select 1 from pg_attribute where attrelid = $1::regclass and "
                                                 "attname = 'orgid' and not attisdropped"),
                                  {table})
                                .isEmpty();
        EXPECT_TRUE(cn().exec(leads, {table, sited ? QStringLiteral("{orgid,admitid}") : QStringLiteral("{admitid}")})
                        .value(0, 0)
                        .toBool())
            << table.toStdString() << ".admitid";
    }
    const std::vector<test::TextReference> byText = test::declaredTextReferences();
    ASSERT_FALSE(byText.empty()) << "docs/schema.md declares no reference by text";
    for (const test::TextReference& ref : byText)
        EXPECT_TRUE(cn().exec(leads, {ref.table, QStringLiteral("{%1,%2}").arg(ref.whereColumn, ref.column)})
                        .value(0, 0)
                        .toBool())
            << ref.table.toStdString() << '.' << ref.column.toStdString();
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

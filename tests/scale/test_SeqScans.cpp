#include "core/RulesEvents.h"
#include "core/StayLookups.h"
#include "generate-unit/UnitGenerator.h"
#include "inbound/LabTransferFixture.h"
#include "data/ConnectionWatch.h"
#include "data/DateTimes.h"
#include "merge/MergeContext.h"
#include "merge/modMergeRun.h"
#include "merge/registerMerge.h"
#include "records/InfantHospitalStay.h"
#include "records/InfantHospitalStayErrors.h"
#include "scale-workload/ScaleWorkload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// A generated unit on which the day's operations run: transfers of every
// kind of staged specimen, the census list, each lab screen opened and an
// admission raised against fifty rules. Every statement they send must be
// served by an index wherever it reads a table that holds more than 10,000
// rows on a unit of 30,000 infants: no sequential scan, no index read whole.
class SeqScanTest : public test::LabTransferFixture {
protected:
    static constexpr int kInfants = 400;
    static constexpr double kUnitInfants = 30000;
    static constexpr double kLargeRows = 10000;
    const QDate kUntil = QDate(2026, 3, 1);

    void SetUp() override {
        LabTransferFixture::SetUp();
        workload::registerScreens();
        (*settings)[QStringLiteral("ReminderGenerationEnabled")] = QStringLiteral("True");
        UnitGeneratorOptions o;
        o.seed = 11;
        o.infants = kInfants;
        o.years = 2;
        o.census = 40;
        o.labSpecimens = 200;
        o.orgId = QStringLiteral("ORG1");
        o.until = kUntil;
        UnitGenerator(o).generate(cn());
        workload::addAdmitRules(cn(), QStringLiteral("ORG1"));
        analyzeAll();
    }

    // The tables of patients, stays and specimens that grow with the unit past
    // the limit, with their columns.
    QHash<QString, QStringList> largeTables() {
        QHash<QString, QStringList> tables;
        const PgResult r = cn().exec(QStringLiteral(
            "select c.relname, c.reltuples, array_to_string(array(select a.attname from pg_attribute a where "
            "a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped), ',') from pg_class c join pg_namespace n "
            "on n.oid = c.relnamespace where n.nspname = 'public' and c.relkind = 'r'"));
        for (int i = 0; i < r.rows(); ++i)
            if (r.value(i, 1).toDouble() * kUnitInfants / kInfants > kLargeRows) {
                const QStringList columns = r.text(i, 2).split(u',');
                if (columns.contains(QLatin1String("patientid")) || columns.contains(QLatin1String("admitid")) ||
                    columns.contains(QLatin1String("sessionnum")))
                    tables.insert(r.text(i, 0), columns);
            }
        return tables;
    }

    struct Statement {
        QString sql;
        QVariantList values;
    };

    // Runs the operation and keeps every statement it sends that a plan can be asked for.
    void capture(const std::function<void()>& operation) {
        setStatementObserver(cn(), [this](const QString& sql, const QVariantList& values) {
            static const QRegularExpression plannable(QStringLiteral("^\\s*\\(*\\s*(select|insert|update|delete|with)\\b"),
                                                      QRegularExpression::CaseInsensitiveOption);
            if (plannable.match(sql).hasMatch()) mStatements.push_back({sql, values});
        });
        operation();
        setStatementObserver(cn(), nullptr);
    }

    // What reads a large table without an index that narrows it, per plan.
    QStringList unindexedReads(const Statement& st, const QHash<QString, QStringList>& large) {
        const PgResult r = cn().exec(QStringLiteral("explain (format json) ") + st.sql, st.values);
        const QJsonObject plan = QJsonDocument::fromJson(r.text(0, 0).toUtf8()).array().at(0).toObject()[QStringLiteral("Plan")].toObject();
        QStringList found;
        walk(plan, QString(), large, found);
        return found;
    }

    static bool mentions(const QString& cond, const QString& column) {
        return QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(column))).match(cond).hasMatch();
    }

    // The index's columns in order; an expression is empty.
    QStringList indexColumns(const QString& index) {
        if (!mIndexColumns.contains(index)) {
            const PgResult r = cn().exec(QStringLiteral(
                "select coalesce(a.attname::text, '') from pg_class c join pg_index i on i.indexrelid = c.oid "
                "cross join lateral unnest(i.indkey::int2[]) with ordinality k(attnum, n) "
                "left join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum "
                "where c.relname = $1 order by k.n"),
                {index});
            QStringList columns;
            for (int i = 0; i < r.rows(); ++i) columns << r.text(i, 0);
            mIndexColumns.insert(index, columns);
        }
        return mIndexColumns.value(index);
    }

    // Whether the index condition narrows the read to a patient, stay or
    // specimen: besides the site, it holds the index's next column (a
    // condition on a later column alone still reads the whole site).
    bool narrows(const QString& cond, const QString& index, const QStringList& tableColumns) {
        const QStringList columns = indexColumns(index);
        for (const QString& c : columns) {
            if (c == QLatin1String("orgid")) continue;
            if (c.isEmpty()) {   // an expression: any column but the site's
                for (const QString& t : tableColumns)
                    if (t != QLatin1String("orgid") && mentions(cond, t)) return true;
                return false;
            }
            return mentions(cond, c);
        }
        return false;
    }

    void walk(const QJsonObject& node, const QString& parentType, const QHash<QString, QStringList>& large, QStringList& found) {
        const QString type = node[QStringLiteral("Node Type")].toString();
        const QString table = node[QStringLiteral("Relation Name")].toString();
        const auto children = node[QStringLiteral("Plans")].toArray();
        if (large.contains(table)) {
            const QStringList& columns = large[table];
            if (type == QLatin1String("Seq Scan")) {
                found << type + QStringLiteral(" on ") + table;
            } else if (type == QLatin1String("Index Scan") || type == QLatin1String("Index Only Scan")) {
                // A largest or smallest key read through the index's end is one row.
                const bool oneEnd = parentType == QLatin1String("Limit");
                if (!oneEnd && !narrows(node[QStringLiteral("Index Cond")].toString(),
                                        node[QStringLiteral("Index Name")].toString(), columns))
                    found << type + QStringLiteral(" on ") + table + QStringLiteral(" without a narrowing condition");
            } else if (type == QLatin1String("Bitmap Heap Scan")) {
                // Every index read that feeds the bitmap (under BitmapOr and BitmapAnd) must narrow it.
                std::vector<std::pair<QString, QString>> reads;   // condition, index
                std::function<void(const QJsonArray&)> collect = [&](const QJsonArray& nodes) {
                    for (const auto& n : nodes) {
                        const QJsonObject o = n.toObject();
                        if (o[QStringLiteral("Node Type")].toString() == QLatin1String("Bitmap Index Scan"))
                            reads.emplace_back(o[QStringLiteral("Index Cond")].toString(), o[QStringLiteral("Index Name")].toString());
                        collect(o[QStringLiteral("Plans")].toArray());
                    }
                };
                collect(children);
                const bool narrowed = !reads.empty() && std::all_of(reads.begin(), reads.end(), [&](const auto& read) {
                    return narrows(read.first, read.second, columns);
                });
                if (!narrowed) found << type + QStringLiteral(" on ") + table + QStringLiteral(" without a narrowing condition");
            }
        }
        for (const auto& child : children) walk(child.toObject(), type, large, found);
    }

    // The catalogue's tables that hold more than 10,000 rows (pg_attribute),
    // with their columns: they do not grow with the unit.
    QHash<QString, QStringList> largeCatalogue() {
        QHash<QString, QStringList> tables;
        const PgResult r = cn().exec(QStringLiteral(
            "select c.relname, array_to_string(array(select a.attname from pg_attribute a where a.attrelid = c.oid "
            "and a.attnum > 0 and not a.attisdropped), ',') from pg_class c where c.relnamespace = "
            "'pg_catalog'::regnamespace and c.relkind = 'r' and c.reltuples > $1"),
            {kLargeRows});
        for (int i = 0; i < r.rows(); ++i) tables.insert(r.text(i, 0), r.text(i, 1).split(u','));
        return tables;
    }

    // Every plan the server runs for the operation, those of the statements its
    // functions and triggers run included, as the server reports them to the
    // session (auto_explain). With `asTheUnit`, the plans are made as for the
    // unit's sizes (no read of a whole table where an index can find the rows,
    // no join by hashing or merging); else as the database's own sizes make them.
    std::vector<QJsonObject> serverPlans(const std::function<void()>& operation, bool asTheUnit) {
        std::vector<QJsonObject> plans;
        execute(QStringLiteral("load 'auto_explain'"));
        execute(QStringLiteral("set auto_explain.log_min_duration = 0; set auto_explain.log_nested_statements = on; "
                               "set auto_explain.log_format = json; set auto_explain.log_level = notice; "
                               "set client_min_messages = notice"));
        if (asTheUnit) execute(QStringLiteral("set enable_seqscan = off; set enable_hashjoin = off; set enable_mergejoin = off"));
        // Plans the session kept (a trigger's, say) are made again under these settings.
        execute(QStringLiteral("discard plans"));
        setNoticeObserver(cn(), [&plans](const QString& words) {
            const qsizetype at = words.indexOf(QLatin1String("plan:\n"));
            if (at >= 0) plans.push_back(QJsonDocument::fromJson(words.mid(at + 6).toUtf8()).object());
        });
        operation();
        setNoticeObserver(cn(), nullptr);
        execute(QStringLiteral("set auto_explain.log_min_duration = -1; reset enable_seqscan; reset enable_hashjoin; "
                               "reset enable_mergejoin; discard plans"));
        return plans;
    }

    // What reads a large table or catalogue whole in the plans, with the statement.
    QStringList unindexedReads(const std::vector<QJsonObject>& plans, const QHash<QString, QStringList>& large) {
        QStringList problems;
        for (const QJsonObject& plan : plans) {
            QStringList found;
            walk(plan[QStringLiteral("Plan")].toObject(), QString(), large, found);
            for (const QString& p : found)
                problems << p + QStringLiteral(":\n    ") + plan[QStringLiteral("Query Text")].toString().simplified().left(400);
        }
        problems.removeDuplicates();
        return problems;
    }

    std::vector<Statement> mStatements;
    QHash<QString, QStringList> mIndexColumns;
};

TEST_F(SeqScanTest, EveryPerPatientStatementOfTheDaysOperationsIsServedByAnIndex) {
    Connection& c = cn();
    // Transfers of every kind of specimen the unit stages.
    const std::vector<workload::Specimen> kinds = workload::pendingSpecimens(c, true);
    ASSERT_GE(kinds.size(), 9u);
    for (const workload::Specimen& s : kinds) {
        bool transferred = false;
        capture([&] { transferred = workload::transferSpecimen(s); });
        EXPECT_TRUE(transferred) << s.specType.toStdString() << ": " << gInterfaceErrorText.toStdString();
    }

    // The census.
    int listed = 0;
    capture([&] { listed = workload::loadPatientList(workload::censusCriteria(kUntil)); });
    EXPECT_GE(listed, 30);

    // Each lab screen opened on the stay of an infant in the unit, by a user who may maintain data.
    const PgResult stay = c.exec(QStringLiteral("select a.PatientID, a.AdmitID from InfantOpenStays o join InfantAdmits a "
                                                "on a.OrgID = o.OrgID and a.AdmitID = o.AdmitID where o.OrgID = 'ORG1' "
                                                "and a.PatientID <> 7 order by a.AdmitID limit 1"));
    ASSERT_EQ(stay.rows(), 1);
    gSecurityLevel = 2;
    for (const QString& screen : workload::labScreenNames())
        capture([&] { workload::openLabScreen(screen, stay.value(0, 0).toInt(), stay.value(0, 1).toInt()); });

    // An admission raised against the rules.
    int reminders = 0;
    capture([&] {
        reminders = workload::raiseAdmitEvent(QStringLiteral("ORG1"), stay.value(0, 0).toInt(), stay.value(0, 1).toInt(),
                                              makeDateTime(kUntil, QTime(8, 0)), true);
    });
    EXPECT_GE(reminders, 0) << gRulesErrorText.toStdString();

    const QHash<QString, QStringList> large = largeTables();
    ASSERT_TRUE(large.contains(QStringLiteral("vitals")) || large.contains(QStringLiteral("infantdepartmentstays")));
    // Plans as the unit's sizes make them: a row looked up where an index can
    // find it, never a whole table read to join or hash.
    execute(QStringLiteral("set enable_seqscan = off; set enable_hashjoin = off; set enable_mergejoin = off"));
    QStringList problems;
    QSet<QString> seen;
    for (const Statement& st : mStatements) {
        if (seen.contains(st.sql)) continue;
        seen.insert(st.sql);
        try {
            for (const QString& p : unindexedReads(st, large)) problems << p + QStringLiteral(":\n    ") + st.sql;
        } catch (const RuntimeError& e) {
            problems << QStringLiteral("no plan (") + e.description() + QStringLiteral("):\n    ") + st.sql;
        }
    }
    execute(QStringLiteral("reset enable_seqscan; reset enable_hashjoin; reset enable_mergejoin"));
    EXPECT_GT(seen.size(), 50);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// The merge of two infants of the unit and Delete Admission, every statement
// the server runs for them (the list's refresh at commit, the catalogue walk)
// judged by the plans the server ran.
TEST_F(SeqScanTest, TheMergeAndDeleteAdmissionReadNoLargeTableWhole) {
    Connection& c = cn();
    QHash<QString, QStringList> large = largeTables();
    ASSERT_TRUE(large.contains(QStringLiteral("patientnotes")));
    ASSERT_TRUE(large.contains(QStringLiteral("listadmittedstays")));
    const QHash<QString, QStringList> catalogue = largeCatalogue();
    ASSERT_TRUE(catalogue.contains(QStringLiteral("pg_attribute")));
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) large.insert(it.key(), it.value());

    // The catalogue walk as the catalogue's own sizes plan it: its size is the
    // same on every unit.
    const PgResult stay = c.exec(QStringLiteral("select PatientID, AdmitID from InfantAdmits where OrgID = 'ORG1' "
                                                "order by AdmitID limit 1"));
    ASSERT_EQ(stay.rows(), 1);
    QStringList problems = unindexedReads(
        serverPlans([&] {
            c.exec(QStringLiteral("select dbo.TablesUnder('infantadmits', 'ORG1', $1, $2)"),
                   {stay.value(0, 1), stay.value(0, 0)});
            c.exec(QStringLiteral("select dbo.TablesUnder('infants', 'ORG1', $1)"), {stay.value(0, 0)});
        }, false),
        catalogue);

    // The two infants with the most notes whose every stay has its department
    // stays: the source becomes a second record of the target's infant, whose
    // notes are all marked superseded.
    const PgResult pair = c.exec(QStringLiteral(
        "select a.PatientID from InfantAdmits a where a.OrgID = 'ORG1' group by a.PatientID "
        "having bool_and(exists (select 1 from InfantDepartmentStays s where s.OrgID = a.OrgID and "
        "s.AdmitID = a.AdmitID)) order by (select count(*) from PatientNotes n where n.OrgID = 'ORG1' and "
        "n.PatientID = a.PatientID) desc, 1 limit 2"));
    ASSERT_EQ(pair.rows(), 2);
    MergeTargetPatientID = pair.value(0, 0).toInt();
    MergeSourcePatientID = pair.value(1, 0).toInt();
    execute(QStringLiteral("update InfantLiveBirths s set BirthDate = t.BirthDate, BirthTime = t.BirthTime, "
                           "BirthWeight = t.BirthWeight from InfantLiveBirths t where s.OrgID = 'ORG1' and "
                           "t.OrgID = 'ORG1' and s.PatientID = $1 and t.PatientID = $2"),
            {MergeSourcePatientID, MergeTargetPatientID});
    execute(QStringLiteral("update PatientNotes set Revised = 1 where OrgID = 'ORG1' and PatientID = $1"),
            {MergeTargetPatientID});
    // The merge record the run's report lines name.
    execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID) "
                           "values (900001, 'ORG1', $1, $2)"),
            {MergeSourcePatientID, MergeTargetPatientID});
    CurrentMergeHistoryID = 900001;
    registerMerge();
    MergeContext ctx;
    const std::vector<QJsonObject> merge = serverPlans([&] {
        OpenMergeReportConnection();
        MergeRunDateTime = makeDateTime(kUntil, QTime(9, 30));
        ProcessMerge(ctx, QStringLiteral("merge"));
    }, true);
    // Why a run stopped is in its last report lines.
    const QString lastLines = c.exec(QStringLiteral("select string_agg(m, ' / ') from (select TableName || ' ' || "
                                                    "MergeMessage as m from MergeReportRecords order by "
                                                    "MergeReportRecordID desc limit 5) r"))
                                  .text(0, 0);
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString() << " " << lastLines.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Infants where PatientID = $1"), {MergeSourcePatientID}).toInt(), 0);
    const auto ran = [&merge](const char* words) {
        return std::any_of(merge.begin(), merge.end(), [&](const QJsonObject& plan) {
            return plan[QStringLiteral("Query Text")].toString().contains(QLatin1String(words), Qt::CaseInsensitive);
        });
    };
    EXPECT_TRUE(ran("PatientNotes.Revised = 1"));
    EXPECT_TRUE(ran("ListAdmittedPending"));
    EXPECT_TRUE(ran("pg_attribute"));
    problems << unindexedReads(merge, large);

    // Delete Admission of a stay with nothing recorded against it.
    const int infant = scalar(QStringLiteral("select max(PatientID) + 1 from Infants")).toInt();
    const int admission = scalar(QStringLiteral("select max(AdmitID) + 1 from InfantAdmits")).toInt();
    const QDate day = kUntil.addDays(-3);
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName) values ('ORG1', $1, 'Delete')"), {infant});
    execute(QStringLiteral("insert into InfantAdmits (OrgID, PatientID, AdmitID, AdmitDate, AdmitTime) values "
                           "('ORG1', $1, $2, $3, $4)"),
            {infant, admission, makeDateTime(day), timeOnZeroDate(QTime(12, 0))});
    const std::vector<QJsonObject> deleted = serverPlans([&] {
        InfantHospitalStay admit;
        admit.setInfantID(infant);
        gCurrentPatientID = infant;
        admit.setAdmitID(admission);
        admit.setAdmitDate(makeDateTime(day));
        admit.setAdmitTime(timeOnZeroDate(QTime(12, 0)));
        admit.HospitalAdmitDelete();
    }, true);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from InfantAdmits where AdmitID = $1"), {admission}).toInt(), 0)
        << (gInfantHospitalStayErrors ? gInfantHospitalStayErrors->count() : 0);
    problems << unindexedReads(deleted, large);

    problems.removeDuplicates();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// Keys drawn on the generated unit: every key the program draws from a
// sequence comes from the sequence alone (its trigger keeps it past any key
// written another way), so drawing reads no row of the key's table, neither
// the whole table nor the largest key through its index.
TEST_F(SeqScanTest, DrawingKeysReadsNoTable) {
    const PgResult keys = cn().exec(QStringLiteral("select TableName::text, KeyColumn::text from dbo.KeySequences "
                                                   "order by 1, 2"));
    ASSERT_GT(keys.rows(), 20);
    // The reads of each key's table so far in this transaction (a session's
    // counts reach the shared statistics only between transactions).
    const auto reads = [&] {
        const PgResult r = cn().exec(QStringLiteral(
            "select t.relname::text, t.seq_scan + coalesce(t.idx_scan, 0) from pg_stat_xact_user_tables t "
            "join dbo.KeySequences s on lower(s.TableName::text) = t.relname where t.schemaname = 'public'"));
        QHash<QString, qlonglong> counts;
        for (int i = 0; i < r.rows(); ++i) counts.insert(r.text(i, 0), r.value(i, 1).toLongLong());
        return counts;
    };
    cn().BeginTrans();
    const QHash<QString, qlonglong> before = reads();
    std::vector<std::int32_t> first;
    for (int i = 0; i < keys.rows(); ++i) {
        SCOPED_TRACE(keys.text(i, 0).toStdString());
        const std::vector<std::int32_t> drawn = NewKeys(cn(), keys.text(i, 0), keys.text(i, 1), 3);
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_GT(NewKey(cn(), keys.text(i, 0), keys.text(i, 1)), drawn.back());
        first.push_back(drawn.front());
    }
    const QHash<QString, qlonglong> after = reads();
    // Past every key the generated unit stored.
    for (int i = 0; i < keys.rows(); ++i)
        EXPECT_GT(first[size_t(i)], scalar(QStringLiteral("select coalesce(max(%1), 0) from %2")
                                               .arg(keys.text(i, 1), keys.text(i, 0)))
                                        .toLongLong())
            << keys.text(i, 0).toStdString();
    cn().RollbackTrans();
    QStringList tables;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (it.value() != before.value(it.key())) tables << it.key() + QStringLiteral(" read");
    EXPECT_TRUE(tables.isEmpty()) << tables.join(u'\n').toStdString();
}

} // namespace
} // namespace tavrel

/*
 * Counts clinical entries against the activity rules of one staff type and stores the counted ones
 * as rows under a fresh run number. The rules are read first and grouped by the table they name;
 * activityStatement then turns each group into one insert statement, taking its window condition
 * from activityWindowCriteria. All statements are built before the transaction opens, so a rule
 * that cannot be used is refused before anything is written. One session carries the whole build,
 * and its waiting drives the progress window. Any exception unwinds that session, and the
 * uncommitted rows go with it.
 */
#include "reports/modDepartmentReports.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "host/reports/DeadlineSession.h"
#include "host/reports/ReportQuery.h"
#include "reports/ReportRecordRuns.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QProgressDialog>
#include <algorithm>
#include <memory>
#include <vector>

namespace tavrel {

namespace {

// Doubles as the mark for "no time set". It is compared as text, so another spelling of midnight
// such as "0:00" counts as a time that was set.
const QString kNoTime = QStringLiteral("00:00:00");

QString normalisedTime(const QString& text) { return text.trimmed().isEmpty() ? kNoTime : text.trimmed(); }

// The formats are tried in turn and each must match the whole text. "7:05" fails the two with
// seconds and is read by "H:mm"; "2:30 PM" gets as far as "h:mm AP" and gives 14:30. A text that
// fits none raises error 13.
QTime timeOf(const QString& text) {
    for (const char* format : {"HH:mm:ss", "H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid()) return t;
    }
    throw RuntimeError(13, QStringLiteral("Type mismatch: \"%1\" is not a time.").arg(text));
}

// The columns of a table the catalogue knows, in lower case, with their type
// names; empty when there is no such table.
template <class Session>
QHash<QString, QString> catalogueColumns(Session& session, const QString& table) {
    // Only the schemas on the session's search path are searched. The keys come back in lower
    // case, so every lookup in the result must use a lower-case name.
    const PgResult r = session.exec(QStringLiteral("select lower(column_name::text) as c, udt_name::text as t from "
                                                   "information_schema.columns where table_schema = "
                                                   "any(current_schemas(false)) and table_name = lower($1)"),
                                    {table});
    QHash<QString, QString> columns;
    for (int row = 0; row < r.rows(); ++row) columns.insert(r.text(row, 0), r.text(row, 1));
    return columns;
}

[[noreturn]] void refuseRule(const QString& what) {
    throw RuntimeError(5, QStringLiteral("The activity rule names %1, which the database does not have.").arg(what));
}

[[noreturn]] void raiseTooManyRows() {
    // The limit is written with English digit grouping whatever the workstation's locale, so 20000
    // would read 20,000.
    throw RuntimeError(ReportRunnerError,
                       QStringLiteral("The report's query returned more than %1 rows, the most a report shows.  Let the "
                                      "query select fewer rows (a shorter period, one unit or one kind of row).")
                           .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(kReportRowLimit)),
                       QStringLiteral("ReportQuery"));
}

// One row of DepartmentRecordsReference. The value stays a variant because the type of the column
// it is compared with decides later how it is converted.
struct ActivityRule {
    QString field;
    QString comparison;   // trimmed
    QVariant value;
    QVariant points;
    QString activity;
};

struct TableRules {
    // The spelling matters: "InfantProcedures" and "NrsVitals" are recognised by exact match,
    // while the catalogue lookup and the SQL use the name in lower case.
    QString table;   // as the rules spell it
    bool procedures = false;
    QHash<QString, QString> columns;
    std::vector<ActivityRule> rules;
};

// The value at index 0 belongs to $1, the next to $2 and so on. An empty sql means that the table
// has no rule to count and nothing is to be run.
struct ActivityStatement {
    QString sql;
    QVariantList values;
};

// How an entry's column compares with a rule's value: numbers numerically,
// truth values as truth values, anything else as text, exactly and letter case included.
enum class Kind { Number, Truth, Text };

Kind kindOf(const QString& udtName) {
    static const QStringList numbers{QStringLiteral("int2"),   QStringLiteral("int4"),   QStringLiteral("int8"), QStringLiteral("oid"),
                                     QStringLiteral("float4"), QStringLiteral("float8"), QStringLiteral("numeric")};
    // These are PostgreSQL's internal type names, as udt_name gives them. A type not listed here,
    // such as a date or timestamp, ends up compared as text.
    if (numbers.contains(udtName)) return Kind::Number;
    if (udtName == u"bool") return Kind::Truth;
    return Kind::Text;
}

// An operator cannot be a bound value, so the rule's comparison is written into the SQL itself.
// This list limits what can get there; "<>" or "like" is not on it.
bool isComparison(const QString& c) {
    return c == u"=" || c == u"<" || c == u">" || c == u"<=" || c == u">=";
}

} // namespace

// The condition begins with " and ", so it must follow an existing where condition. The column
// names go into the SQL as they are given; the dates and times are bound. An end date before the
// start date gives a condition that no entry meets.
ActivityWindowCriteria activityWindowCriteria(const QString& dateColumn, const QString& timeColumn, const QDate& startDate,
                                              const QString& startTimeText, const QDate& endDate, const QString& endTimeText,
                                              int firstParam) {
    ActivityWindowCriteria c;
    auto bind = [&](const QVariant& v) {
        c.values << v;
        // The value is already appended when its number is worked out: with firstParam 4 the first
        // value gets 4 + 1 - 1, hence $4, and the second $5.
        return QStringLiteral("$%1").arg(firstParam + c.values.size() - 1);
    };
    const QString startTime = normalisedTime(startTimeText), endTime = normalisedTime(endTimeText);
    const bool hasStart = startTime != kNoTime, hasEnd = endTime != kNoTime;
    const QString moment = QStringLiteral("dbo.CombineDateTime(%1, %2)").arg(dateColumn, timeColumn);
    // On a single day the date is matched once and the times are compared on the time column
    // alone. For 3 March from 07:00 to 19:00 with firstParam 3 this gives the date = $3 and the
    // time between $4 and $5, both ends included.
    if (startDate == endDate) {
        c.sql = QStringLiteral(" and %1 = ").arg(dateColumn) + bind(makeDateTime(startDate));
        // Stored times carry no seconds beyond what was charted; the minute marks compare as written.
        if (hasStart && hasEnd) {
            const QString from = bind(timeOnZeroDate(timeOf(startTime)));
            const QString to = bind(timeOnZeroDate(timeOf(endTime)));
            c.sql += QStringLiteral(" and %1 between %2 and %3").arg(timeColumn, from, to);
        }
        else if (hasStart)
            c.sql += QStringLiteral(" and %1 >= ").arg(timeColumn) + bind(timeOnZeroDate(timeOf(startTime)));
        else if (hasEnd)
            c.sql += QStringLiteral(" and %1 <= ").arg(timeColumn) + bind(timeOnZeroDate(timeOf(endTime)));
        return c;
    }
    // Over several days an end without a time is bounded by its whole day.
    c.sql = hasStart ? QStringLiteral(" and %1 >= ").arg(moment) + bind(makeDateTime(startDate, timeOf(startTime)))
                     : QStringLiteral(" and %1 >= ").arg(dateColumn) + bind(makeDateTime(startDate));
    // From 3 March 19:00 to 5 March without an end time, the combined moment must be at or after 3
    // March 19:00, while the date alone must not pass 5 March, so entries late on the 5th still
    // count.
    c.sql += hasEnd ? QStringLiteral(" and %1 <= ").arg(moment) + bind(makeDateTime(endDate, timeOf(endTime)))
                    : QStringLiteral(" and %1 <= ").arg(dateColumn) + bind(makeDateTime(endDate));
    return c;
}


namespace {

// One statement for all the rules of one table: the table's entries of the
// window are read once, each rule's condition is the database's, and the
// counted entries are written as they are counted. It answers the number of
// rows written and the first procedure code without a description that a
// rule needed (Null when there is none).
ActivityStatement activityStatement(const TableRules& t, qint64 runID, const QString& staffType, const QDate& startDate,
                                    const QString& startTime, const QDate& endDate, const QString& endTime) {
    const QString dateColumn = t.procedures ? QStringLiteral("DateStarted") : QStringLiteral("DataDate");
    const QString timeColumn = t.procedures ? QStringLiteral("TimeStarted") : QStringLiteral("DataTime");
    // These are the columns the statement will use. Checking them here gives a refusal that names
    // the column and table instead of a database error about the finished SQL.
    QStringList needed{QStringLiteral("orgid"), QStringLiteral("patientid"), QStringLiteral("updatedby"), dateColumn.toLower(),
                       timeColumn.toLower()};
    needed << (t.procedures ? QStringLiteral("procedurecodeid") : QStringLiteral("revised"));
    const bool vitals = t.table == QLatin1String("NrsVitals");
    for (const ActivityRule& rule : t.rules) {
        needed << rule.field.toLower();
        // A post-ductal saturation taken with a pre-ductal one is counted by the pre-ductal rule.
        if (vitals && rule.field.compare(QLatin1String("o2satpost"), Qt::CaseInsensitive) == 0) needed << QStringLiteral("o2satpre");
    }
    // The catalogue's keys are lower case, which is why each name was lowered before it was added.
    // The first missing column ends the build.
    for (const QString& column : needed)
        if (!t.columns.contains(column)) refuseRule(QStringLiteral("the column %1 of %2").arg(column, t.table));

    ActivityStatement s;
    const auto bind = [&](const QVariant& v) {
        s.values << v;
        return QStringLiteral("$%1").arg(s.values.size());
    };
    const QString org = bind(gOrgID);
    QString where = QStringLiteral("where e.OrgID = ") + org;
    // Outside the procedures table an entry counts only if its recorder has the staff type asked
    // for and it is not marked revised. SecurityInfo is joined by a left join, but this test in
    // the where clause drops entries whose recorder has no row there. Procedures are counted
    // whoever recorded them.
    if (!t.procedures) where += QStringLiteral(" and SecurityInfo.StaffTypeID = ") + bind(staffType) + QStringLiteral(" and e.Revised = 0");
    // The window numbers its own parameters, so it must be told the next free one: $3 after
    // organisation and staff type, or $2 for procedures, where only the organisation is bound.
    const ActivityWindowCriteria window = activityWindowCriteria(QStringLiteral("e.") + dateColumn, QStringLiteral("e.") + timeColumn,
                                                                 startDate, startTime, endDate, endTime, int(s.values.size()) + 1);
    // These must be appended before the next bind call, or the numbers already written into
    // window.sql would point at other values.
    s.values += window.values;
    where += window.sql;
    const QString user = bind(gUserID);
    const QString run = bind(runID);

    // The rules on one column with one comparison share one join with their values.
    QStringList fields;   // lower case, in order of appearance
    // Kept beside the hash because QHash has no fixed order; this list decides the order of the
    // selects.
    std::vector<std::pair<QString, QString>> branches;   // (field, comparison)
    QHash<QString, QStringList> branchRows;
    for (const ActivityRule& rule : t.rules) {
        // The skip comes before the value is converted, so such a rule raises no type error even
        // when its value is not a number. Its column must exist all the same, as that was checked
        // above.
        if (!isComparison(rule.comparison)) continue;   // counts nothing
        const QString field = rule.field.toLower();
        const Kind kind = kindOf(t.columns.value(field));
        QVariant value;
        QString cast;
        if (kind == Kind::Number) {
            bool ok = false;
            // Blanks around the number are allowed, so " 95 " is read as 95; an empty value is
            // refused.
            value = VbText(rule.value).trimmed().toDouble(&ok);
            if (!ok)
                throw RuntimeError(13, QStringLiteral("Type mismatch: the rule's value \"%1\" is not a number.").arg(VbText(rule.value)));
            cast = QStringLiteral("::float8");
        } else if (kind == Kind::Truth) {
            // Only the text "1" stands for true; every other value is compared as false.
            value = VbText(rule.value).trimmed() == QLatin1String("1");
            cast = QStringLiteral("::boolean");
        } else {
            // Text is not trimmed, so a blank in the rule's value has to be in the entry too.
            value = VbText(rule.value);
            cast = QStringLiteral("::text");
        }
        // For these two procedure activities the row shows the entry's own procedure code and its
        // description in place of the rule's activity text.
        const bool special = t.procedures && (rule.activity == QLatin1String("Chest physical therapy") ||
                                              rule.activity == QLatin1String("ETCO2"));
        // The position in this list names the column in the SQL: the first field becomes f0, the
        // second f1.
        if (!fields.contains(field)) fields << field;
        const QString key = field + u' ' + rule.comparison;
        if (!branchRows.contains(key)) branches.push_back({field, rule.comparison});
        // One row of the values list that the entries are joined with. The bind calls may be
        // evaluated in any order, which does no harm because each returns the number of the value
        // it has just appended.
        branchRows[key] << QStringLiteral("(%1%2, %3::float8, %4::text, %5)")
                               .arg(bind(value), cast, bind(rule.points), bind(rule.activity),
                                    special ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // With no usable rule left there is nothing to join, and the empty statement tells the caller
    // to leave this table out.
    if (branches.empty()) return {};

    QString entries = QStringLiteral("select e.OrgID as org, e.PatientID as patient, e.%1 as d, e.%2 as t").arg(dateColumn, timeColumn);
    // A quoted identifier is matched by exact case in PostgreSQL, so the lower-case field name is
    // the one that finds the column.
    for (qsizetype f = 0; f < fields.size(); ++f) entries += QStringLiteral(", e.%1 as f%2").arg(quoteIdentifier(fields[f])).arg(f);
    if (t.procedures) entries += QStringLiteral(", e.ProcedureCodeID as code");
    // Carried along for the post-ductal test added to the join condition below.
    if (vitals) entries += QStringLiteral(", e.o2satpre as pre");
    // A recorder without a name (or no recorder) leaves the column empty, never ", ".
    entries += QStringLiteral(
        ", nullif(concat_ws(', ', nullif(MedicalStaff.LastName, ''), nullif(MedicalStaff.FirstName, '')), '') as doctor, "
        "left(concat(Infants.LastName, ', ', Infants.FirstName, ' ', Infants.MiddleName), 50) as patientname "
        "from %1 e left join MedicalStaff on e.UpdatedBy = MedicalStaff.MedicalStaffID "
        "left join Infants on e.PatientID = Infants.PatientID and Infants.OrgID = e.OrgID ")
                   .arg(quoteIdentifier(t.table.toLower()));
    // Joined only where the where clause tests the staff type.
    if (!t.procedures) entries += QStringLiteral("left join SecurityInfo on MedicalStaff.MedicalStaffID = SecurityInfo.MedStaffID ");
    entries += where;

    QStringList counted;
    // Each select holds the rules that share a column and a comparison. An entry gives one row for
    // every rule it meets: a value of 130 against the rules > 100 and > 120 is written twice, each
    // time with that rule's own points.
    for (const auto& [field, comparison] : branches) {
        const QString column = QStringLiteral("e.f%1").arg(fields.indexOf(field));
        const Kind kind = kindOf(t.columns.value(field));
        // The column is brought to the type its rule values were cast to. For text the "C"
        // collation makes < and > follow the character codes instead of the database's language
        // rules.
        const QString left = kind == Kind::Number ? column + QStringLiteral("::float8")
                             : kind == Kind::Truth ? column
                                                   : QStringLiteral("(%1::text collate \"C\")").arg(column);
        QString branch = QStringLiteral("select e.*, r.points, r.activity, r.special from entries e join (values %1) "
                                        "r(v, points, activity, special) on %2 %3 r.v")
                             .arg(branchRows.value(field + u' ' + comparison).join(QStringLiteral(", ")), left, comparison);
        // This extends the join condition. With a pre-ductal value of 97 the post-ductal rule does
        // not count; with 0 or Null it does, since coalesce turns the unknown comparison into
        // false.
        if (vitals && field == u"o2satpost") branch += QStringLiteral(" and not coalesce(e.pre > 0, false)");
        counted << branch;
    }
    // Without limit 1 a code with several descriptions would make this subquery fail, as it may
    // return only one row here.
    const QString description =
        QStringLiteral("(select p.Description from ProcedureCodes p where p.ProcedureCodeID = c.code limit 1)");
    const QString activity = t.procedures ? QStringLiteral("case when c.special then concat(c.code, ' ', %1) else c.activity end").arg(description)
                                          : QStringLiteral("c.activity");
    // An entry without a code must be reported too, but min passes over Null, so coalesce turns it
    // into an empty text, which is still a non-null answer.
    const QString missing =
        t.procedures ? QStringLiteral("(select min(coalesce(c.code::text, '')) from counted c where c.special and not exists "
                                      "(select 1 from ProcedureCodes p where p.ProcedureCodeID = c.code))")
                     : QStringLiteral("null::text");
    // counted is used twice, by the insert and by the search for missing descriptions, and is
    // computed once. The stored time sits on the zero date and is cut to the minute, so 14:35:42
    // becomes 1899-12-30 14:35:00. Passing all the parts to one arg call puts them in together, so
    // a percent sign inside one part is not taken for a placeholder.
    s.sql = QStringLiteral("with entries as materialized (%1), counted as materialized (%2), written as ("
                           "insert into DepartmentActivityReportRecords (OrgID, PatientID, PatientName, DataDate, DataTime, "
                           "DoctorID, WorkloadValue, UserID, RunID, Activity) "
                           "select c.org, c.patient, c.patientname, date_trunc('day', c.d), "
                           "timestamp '1899-12-30' + date_trunc('minute', c.t)::time, c.doctor, c.points, %3, %4::bigint, %5 "
                           "from counted c returning 1) "
                           "select (select count(*) from written), %6")
                .arg(entries, counted.join(QStringLiteral(" union all ")), user, run, activity, missing);
    return s;
}

// The one place the watch is kept, shared by setActivityBuildWatch and BuildProgress. As a static
// inside a function it exists from its first use on.
std::function<bool()>& buildWatch() {
    static std::function<bool()> watch;
    return watch;
}

// While the rows are built the windows paint; after a moment a window offers
// Cancel (modal, so nothing else starts meanwhile).
class BuildProgress {
public:
    static constexpr int kShownAfterMs = 400;

    BuildProgress() { mSince.start(); }
    // False once the user stopped the build.
    bool goOn() {
        // A watch that is set decides alone and no window appears. Without a QApplication no
        // widget can be shown, so the build simply goes on.
        if (const auto& watch = buildWatch()) return watch();
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
        if (!mDialog && mSince.elapsed() >= kShownAfterMs) {
            // Minimum and maximum both 0 make the bar a busy indicator, since the number of
            // entries is not known beforehand.
            mDialog = std::make_unique<QProgressDialog>(QStringLiteral("Counting the activities of the report..."),
                                                        QStringLiteral("Cancel"), 0, 0);
            mDialog->setObjectName(QStringLiteral("ActivityBuildProgress"));
            mDialog->setWindowTitle(QStringLiteral("Report"));
            mDialog->setWindowModality(Qt::ApplicationModal);
            mDialog->setAutoReset(false);
            mDialog->setAutoClose(false);
            mDialog->show();
        }
        if (!mDialog) {
            keepReportWindowsPainted();
            return true;
        }
        // Events are handled in full only once the modal window is up, because it then keeps
        // clicks and keys from the other windows. This also lets the press on Cancel arrive before
        // it is asked for.
        QCoreApplication::processEvents();
        return !mDialog->wasCanceled();
    }

private:
    QElapsedTimer mSince;
    std::unique_ptr<QProgressDialog> mDialog;
};

// A session of the program's own login for one build, within the report's
// deadline (the program's statement time-out, or what is left of the press's):
// a statement the time overtakes or the user stops is cancelled and the
// session closed, so the server takes back its transaction.
class ActivityBuildSession {
public:
    // The callback uses mProgress, which is declared after mSession and so constructed later. It
    // must not be called before the constructor's body, where open runs with all members in place.
    ActivityBuildSession() : mSession(nullptr, {50, [this] { return mProgress.goOn(); }}) {
        // Works on a copy, so the longer application name marks this session on the server without
        // changing the program's own connection.
        ConnectionParams params = DE1().CNN1.params();
        params.applicationName += QStringLiteral(" activity rows");
        mSession.open(params);
    }
    // The session is given up in the destructor's body, while mProgress still exists; as the last
    // member declared, mProgress is destroyed before mSession.
    ~ActivityBuildSession() { mSession.abandon(); }
    ActivityBuildSession(const ActivityBuildSession&) = delete;
    ActivityBuildSession& operator=(const ActivityBuildSession&) = delete;

    // Raises DeadlineSession::Stopped once the user stops the build.
    PgResult exec(const QString& sql, const QVariantList& values = {}) { return mSession.exec(sql, values); }

private:
    // Declared first so that it is destroyed last, after the session and the progress window.
    const ReportRunActivity mBusy;
    DeadlineSession mSession;
    BuildProgress mProgress;
};

} // namespace

void deleteDepartmentActivityRows(qint64 runID) {
    // Runs on the program's own connection, not on a build session, so it finds only rows whose
    // build was committed. A run without rows is no error.
    DE1().CNN1.Execute(QStringLiteral("delete from DepartmentActivityReportRecords where RunID = $1"), {runID});
}

void setActivityBuildWatch(std::function<bool()> watch) { buildWatch() = std::move(watch); }

std::optional<qint64> Create_DepartmentActivity_Report_Records(const QString& staffType, const QDate& startDate,
                                                               const QString& startTime, QDate endDate,
                                                               const QString& endTime) {
    // Done before any use of the dates, so a missing end date leads to the single-day condition.
    if (!endDate.isValid() || endDate == zeroDate()) endDate = startDate;

    // Every step waits on one session within the deadline: stopped by the
    // user, by the deadline or by an error, the session goes and every row with it.
    try {
        ActivityBuildSession session;
        // The rules are read and checked before anything is written.
        const PgResult rulesSet = session.exec(
            // An inactive rule counts in neither report.
            QStringLiteral("select TableName, FieldName, Comparison, ComparisonValue, WorkloadValue, ActivityCode "
                           "from DepartmentRecordsReference where OrgID = $1 and StaffType = $2 and Active <> 0") +
                (gBillingReportMode ? QStringLiteral(" and BillingReport = 1") : QString()) +
                QStringLiteral(" order by TableName, ID"),
            {gOrgID, staffType});
        // One element per table name, in the order the query sorts them. Names that differ only in
        // letter case make separate groups.
        std::vector<TableRules> tables;
        for (int r = 0; r < rulesSet.rows(); ++r) {
            // Only the exact name takes the procedure road.
            const QString table = rulesSet.text(r, 0);
            auto it = std::find_if(tables.begin(), tables.end(), [&](const TableRules& t) { return t.table == table; });
            if (it == tables.end()) {
                // The catalogue is asked once per table, when its first rule turns up, and the
                // columns are kept for the rules that follow.
                TableRules t{table, table == QLatin1String("InfantProcedures"), catalogueColumns(session, table), {}};
                if (t.columns.isEmpty()) refuseRule(QStringLiteral("the table \"%1\"").arg(table));
                tables.push_back(std::move(t));
                // push_back may move the elements, so the iterator from before it can no longer be
                // used.
                it = tables.end() - 1;
            }
            ActivityRule rule;
            rule.field = rulesSet.text(r, 1);
            rule.comparison = rulesSet.text(r, 2).trimmed();
            rule.value = rulesSet.value(r, 3);
            rule.points = rulesSet.value(r, 4);
            rule.activity = rulesSet.text(r, 5);
            it->rules.push_back(rule);
        }
        // Sequence numbers are not given back on a rollback, so a failed build leaves a gap, and
        // two builds at the same time get different numbers.
        const qint64 runID = session.exec(QStringLiteral("select nextval('dbo.ReportRunIDs')")).value(0, 0).toLongLong();
        std::vector<ActivityStatement> statements;
        for (const TableRules& t : tables) {
            // Bad rule values and missing columns raise here, while no transaction is open.
            ActivityStatement s = activityStatement(t, runID, staffType, startDate, startTime, endDate, endTime);
            if (!s.sql.isEmpty()) statements.push_back(std::move(s));
        }

        session.exec(QStringLiteral("START TRANSACTION"));
        // Being part of the same transaction, this delete is undone as well when the build does
        // not reach COMMIT.
        session.exec(abandonedReportRowsDelete(QStringLiteral("DepartmentActivityReportRecords")), {gOrgID});
        qint64 written = 0;
        for (const ActivityStatement& s : statements) {
            const PgResult r = session.exec(s.sql, s.values);
            written += r.value(0, 0).toLongLong();
            // The statement has already inserted its rows at this point. The exception leaves
            // before COMMIT, so they disappear together with those of the tables before it.
            if (!r.isNull(0, 1))
                throw RuntimeError(3021, QStringLiteral("The procedure code %1 has no description.").arg(r.text(0, 1)));
            // The report would refuse them all the same; it is told now, before they are read.
            if (written > kReportRowLimit) raiseTooManyRows();
        }
        // Reached also when no rule matched anything: the caller then gets a run number that has
        // no rows.
        session.exec(QStringLiteral("COMMIT"));
        return runID;
    } catch (const DeadlineSession::Stopped&) {
        // The session was declared inside the try block, so it is already gone here. Only the
        // user's stop becomes an empty answer; other errors pass on to the caller.
        return std::nullopt;
    }
}

} // namespace tavrel

/*
 * Turns the finder's criteria into one parameterized select with its bound values, and tells
 * whether the search is so wide that the user should be asked first. BuildCodeFinderStatement
 * feeds each filled criterion to a WhereBuilder, which joins the conditions and numbers the
 * parameters. Typed texts and classifier ids are bound, while column and table names are written
 * into the SQL, so those must come from fixed lists such as the CodeFamily tables.
 */
#include "codes/CodeFinderQuery.h"
#include "core/CodeKeys.h"

namespace tavrel {

namespace {

// The left join keeps codes that have no classification, and distinct folds a code with several of
// them back into one row.
const char* const kProblemBase =
    "select distinct ProblemCodeID, Description, ICD10Code, ICD9Code, SNOMED, Active from ProblemCodes "
    " left join (select * from CodeClassifications where CodeType = 'ProblemCodes') as RelatedClassifications  "
    " on ProblemCodes.ProblemCodeID = RelatedClassifications.CodeValue ";
const char* const kProcedureBase =
    "SELECT DISTINCT ProcedureCodeID, Description, ICD9Code, CPTCode, IncludeInAPORS, IncludeInISQCForm, Active "
    "FROM ProcedureCodes "
    " LEFT JOIN (SELECT * FROM CodeClassifications WHERE CodeType = 'ProcedureCodes') AS RelatedClassifications "
    " ON ProcedureCodes.ProcedureCodeID = RelatedClassifications.CodeValue ";

// Collects the pieces of the where clause: the first stands bare, every later one follows its joiner.
class WhereBuilder {
public:
    // The joiner of the first piece is dropped, so callers pass one every time and need not know
    // whether a condition came before.
    void add(const char* joiner, const QString& piece) {
        if (mJoined) mText += QLatin1String(joiner);
        mText += piece;
        mJoined = true;
    }
    // Numbers follow the order of the calls: the first value becomes $1, the next $2. The value
    // list must therefore be passed on in this same order.
    QString bind(const QVariant& value) {
        mValues.append(value);
        return QStringLiteral("$%1").arg(mValues.size());
    }
    bool empty() const { return !mJoined; }
    const QString& text() const { return mText; }
    const QVariantList& values() const { return mValues; }

private:
    QString mText;
    QVariantList mValues;
    bool mJoined = false;
};

// A box counts when it holds more than blanks; its value goes in as typed.
void addRange(WhereBuilder& where, const QString& column, const QString& from, const QString& to) {
    // Example: from "A" to "M" on the name gives description >= $1 and description <= $2, both
    // inclusive. "Malaria" sorts after "M" and is left out. The citext cast makes the bound a
    // case-insensitive text.
    if (!from.trimmed().isEmpty())
        where.add(" and ", column + QStringLiteral(" >= ") + where.bind(from) + QStringLiteral("::citext "));
    if (!to.trimmed().isEmpty())
        where.add(" and ", column + QStringLiteral(" <= ") + where.bind(to) + QStringLiteral("::citext "));
}

} // namespace

CodeFinderStatement BuildCodeFinderStatement(const CodeFamily& family, const CodeFinderCriteria& criteria) {
    const QString table = QString::fromLatin1(family.table);
    WhereBuilder where;

    addRange(where, table + QStringLiteral(".description"), criteria.nameFrom, criteria.nameTo);
    bool statusOnly = false;
    // 1 asks for active codes and 2 for inactive ones; with any other value the status is not
    // tested.
    if (criteria.active == 1) {
        where.add(" and ", QStringLiteral(" %1.active <> 0 ").arg(table));
        statusOnly = true;
    } else if (criteria.active == 2) {
        where.add(" and ", family.problem ? QStringLiteral(" ProblemCodes.active = 0  ")
                                          : QStringLiteral(" ProcedureCodes.active = 0 "));
    }
    // The family decides how many ranges exist. Bounds missing from the criteria count as blank,
    // and surplus ones are ignored.
    for (size_t i = 0; i < family.finderRanges.size(); ++i) {
        const QString from = i < criteria.rangeFrom.size() ? criteria.rangeFrom[i] : QString();
        const QString to = i < criteria.rangeTo.size() ? criteria.rangeTo[i] : QString();
        // A code typed as a bound goes in without the blanks around it.
        addRange(where, QString::fromLatin1(family.finderRanges[i].column), TypedCode(from), TypedCode(to));
    }
    for (const QString& column : criteria.uses) where.add(" And ", QStringLiteral(" ") + column + QStringLiteral(" <> 0"));
    const QString contains = criteria.contains;
    // A text that starts with an asterisk adds no condition. Otherwise "card" is bound as "%card%"
    // and matches anywhere in the description, whatever its case.
    if (!contains.trimmed().isEmpty() && !contains.startsWith(u'*'))
        where.add(" And ", QStringLiteral(" description ILike ") + where.bind(QStringLiteral("%") + contains + QStringLiteral("%")));
    // Joined with And like the uses above, so a code must carry every ticked category to be
    // listed.
    for (const QString& column : criteria.categories) where.add(" And ", QStringLiteral(" ") + column + QStringLiteral(" <> 0"));
    if (!criteria.classifiers.isEmpty()) {
        QStringList ids;
        // One of the chosen classifiers is enough. As the condition is on the joined table, codes
        // without a classification drop out despite the left join.
        for (const QString& id : criteria.classifiers) ids.append(where.bind(id) + QStringLiteral("::citext"));
        where.add(" and ", QStringLiteral(" CodeClassifierID in (") + ids.join(QStringLiteral(", ")) +
                               QStringLiteral(") "));
    }

    CodeFinderStatement statement;
    // Only the status "Active" written, or nothing at all: every code would be listed.
    const bool onlyActive = statusOnly && where.text() == QStringLiteral(" %1.active <> 0 ").arg(table);
    // A search for inactive codes alone is not warned about, because statusOnly is set only for
    // the active ones.
    statement.needsWarning = where.empty() || onlyActive;
    statement.sql = QString::fromLatin1(family.problem ? kProblemBase : kProcedureBase);
    if (!where.empty()) statement.sql += QStringLiteral(" where ") + where.text();
    // PostgreSQL accepts this order with select distinct only because Description is in both
    // select lists.
    statement.sql += QStringLiteral(" order by Description");
    statement.values = where.values();
    return statement;
}

QString CodeFinderWarningText(const CodeFamily& family) {
    return QStringLiteral("You have not entered any restrictive selection criteria.  ") +
           (family.problem ? QStringLiteral("Many Problem Code records in the database will be listed.")
                           : QStringLiteral("Many Procedure Code records in the database will be listed.")) +
           QStringLiteral("This could take a long time and slow the system for other users.\r\n\r\n"
                          "                                Are you sure you want to do this?");
}

} // namespace tavrel

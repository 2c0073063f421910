/*
 * Turns the stored condition rows of reminder rules into SQL text with numbered placeholders, and
 * checks the names, operators and lists that rules carry. appendRuleCondition picks the form of a
 * row and sends each value through RuleStatement::bind, so text and values grow side by side and
 * must be executed together. RuleColumnCatalogue answers with column names taken from the
 * database's own catalogue, cached per table. Faults found here are raised as RuleDefinitionError,
 * which isRuleDefinitionFault tells apart from other failures.
 */
#include "rules/RuleStatement.h"

#include "data/Connection.h"
#include "data/ConnectionWatch.h"
#include "data/SchemaUpgrade.h"
#include "data/RuntimeError.h"

namespace tavrel {

namespace {

[[noreturn]] void refuse(const QString& what) { throw RuleDefinitionError(err::InvalidProcedureCall, what); }

} // namespace

// Our own refusals are recognised by type, server errors by SQLSTATE: 22P02 and 42703 give true,
// 23505 and 42501 give false. An exception that is no RuntimeError has no state to judge and
// counts as false.
bool isRuleDefinitionFault(const std::exception& e) {
    if (dynamic_cast<const RuleDefinitionError*>(&e)) return true;
    const auto* re = dynamic_cast<const RuntimeError*>(&e);
    if (!re) return false;
    const QString& state = re->sqlState();
    return state.startsWith(u"22") || (state.startsWith(u"42") && state != u"42501");
}

// The number is the list's size after the append, so the first value is $1 and the placeholder
// matches its position in values(). Values must only ever be appended.
QString RuleStatement::bind(const QVariant& value) {
    mValues << value;
    return QStringLiteral("$") + QString::number(mValues.size());
}

QStringList parseRuleCodeList(const QString& storedList) {
    const QString text = storedList.trimmed();
    if (text.size() < 2 || !text.startsWith(u'(') || !text.endsWith(u')'))
        refuse(QStringLiteral("The code list ") + text + QStringLiteral(" of a reminder rule is not a list."));
    QStringList codes;
    // The split ignores apostrophes, so a code cannot hold a comma: "('a,b')" breaks into 'a and
    // b' and is refused. "()" yields one empty code, not an empty list.
    for (QString item : text.mid(1, text.size() - 2).split(u',')) {
        item = item.trimmed();
        // The length test keeps a lone apostrophe, which both starts and ends the item, from
        // passing as a quoted empty code. Blanks inside the apostrophes stay part of the code.
        if (item.size() >= 2 && item.startsWith(u'\'') && item.endsWith(u'\'')) {
            item = item.mid(1, item.size() - 2);
        } else if (item.contains(u'\'')) {
            refuse(QStringLiteral("The code list ") + text + QStringLiteral(" of a reminder rule is not a list."));
        }
        codes << item;
    }
    return codes;
}

QString checkedRuleOperator(const QString& op) {
    static const QStringList kOperators = {QStringLiteral("="),  QStringLiteral("<"),  QStringLiteral("<="),
                                           QStringLiteral(">"),  QStringLiteral(">="), QStringLiteral("<>")};
    const QString trimmed = op.trimmed();
    if (!kOperators.contains(trimmed))
        refuse(QStringLiteral("The operator ") + op + QStringLiteral(" of a reminder rule is not known."));
    return trimmed;
}

double ruleWeeksInDays(const QString& weeks) {
    bool ok = false;
    // Reads a decimal point whatever the locale: "2.5" gives 17.5 days. Empty text is no number
    // and is refused.
    const double value = weeks.trimmed().toDouble(&ok);
    if (!ok)
        throw RuleDefinitionError(err::TypeMismatch, QStringLiteral("The weeks ") + weeks +
                                                         QStringLiteral(" of a reminder rule are not a number."));
    return value * 7;
}

void appendCodeList(RuleStatement& st, const QString& expr, const QString& storedList) {
    QStringList placeholders;
    for (const QString& code : parseRuleCodeList(storedList)) placeholders << st.bind(code);
    st << QStringLiteral(" ") << expr << QStringLiteral(" in (") << placeholders.join(u',') << QStringLiteral(")");
}

void appendRuleCondition(RuleStatement& st, const QString& expr, const RuleRow& row, RuleValueForm form) {
    // Days from weeks may carry a fraction (30.5 weeks are 213.5 days): they
    // are compared as numbers, not as the whole days of the expression.
    const auto value = [&](const QVariant& v) {
        // The cast fixes the placeholder's type; without it the server would infer one from the
        // expression it is compared with.
        return form == RuleValueForm::WeeksInDays ? st.bind(ruleWeeksInDays(v.toString())) + QStringLiteral("::numeric")
                                                  : st.bind(v);
    };
    const QString op = row.lowerOp();
    if (op == u"range") {
        st << QStringLiteral(" ") << expr << QStringLiteral(" >= ") << value(row.value1) << QStringLiteral(" and ")
           << expr << QStringLiteral(" <= ") << value(row.value2);
    } else if (op == u"in") {
        appendCodeList(st, expr, row.Value1());
    } else {
        // Checked before anything is appended, so a refused operator leaves the statement as it
        // was. What goes into the text is one of the fixed operators.
        const QString checked = checkedRuleOperator(row.op);
        st << QStringLiteral(" ") << expr << QStringLiteral(" ") << checked << QStringLiteral(" ") << value(row.value1);
    }
}

const QHash<QString, QString>& RuleColumnCatalogue::read(Connection& cn, const QString& key) {
    QHash<QString, QString> columns;
    // Tables and views of the program's own schema only; kept prepared, the
    // server plans it once a session.
    PgResult r = cn.execPrepared(QStringLiteral("select a.attname from pg_attribute a join pg_class c on c.oid = a.attrelid "
                                                "join pg_namespace n on n.oid = c.relnamespace where n.nspname = "
                                                "current_schema() and c.relkind in ('r', 'v', 'p', 'm') and c.relname = $1 "
                                                "and a.attnum > 0 and not a.attisdropped"),
                                 {key});
    for (int i = 0; i < r.rows(); ++i) {
        const QString name = r.text(i, 0);
        columns.insert(name.toLower(), name);
    }
    // Marked after the query has returned, and also for a table without rows, whose empty column
    // set is kept like any other.
    mReadNow.insert(key);
    // Replaces an older entry for the table. The reference points into mTables and holds only
    // until that hash is next changed.
    return *mTables.insert(key, columns);
}

QString RuleColumnCatalogue::find(Connection& cn, const QString& table, const QString& column) {
    // Another session may be on another database, and an upgrade changes tables.
    if (mSession != sessionSerial(cn) || mUpgradesSeen != schemaUpgradeCount()) {
        mTables.clear();
        mSession = sessionSerial(cn);
        mUpgradesSeen = schemaUpgradeCount();
    }
    const QString key = table.toLower();
    const QString wanted = column.trimmed().toLower();
    const auto kept = mTables.constFind(key);
    const QHash<QString, QString>& columns = kept != mTables.constEnd() ? *kept : read(cn, key);
    if (const auto it = columns.constFind(wanted); it != columns.constEnd()) return *it;
    // A table read during this evaluation is not asked again, so several missing columns of one
    // table cost one extra query at most. Past this point the answer came from an earlier
    // evaluation and may be out of date.
    if (mReadNow.contains(key)) return {};
    const QHash<QString, QString>& now = read(cn, key);
    return now.value(wanted);
}

QString RuleColumnCatalogue::column(Connection& cn, const QString& table, const QString& column) {
    const QString name = find(cn, table, column);
    if (name.isNull())
        refuse(QStringLiteral("The rule field ") + column + QStringLiteral(" is not a column of ") + table +
               QStringLiteral("."));
    // Quotes the catalogue's spelling, not the rule's, so the stored field text never enters the
    // SQL.
    return quoteIdentifier(name);
}

} // namespace tavrel

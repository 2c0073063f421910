#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

#include "data/RuntimeError.h"

namespace tavrel {

class Connection;

// One condition row of a rule as stored: field, operator and the two values.
struct RuleRow {
    QString field;
    QString op;
    QVariant value1;
    QVariant value2;

    QString Value1() const { return value1.toString(); }
    QString Value2() const { return value2.toString(); }
    QString lowerOp() const { return op.toLower(); }
};

// A probe statement under construction: SQL pieces of our own plus bound
// values. Nothing a rule stores is ever spliced into the text.
class RuleStatement {
public:
    RuleStatement() { mSql.reserve(320); }   // a probe's usual length, grown once
    RuleStatement& operator<<(const QString& piece) {
        mSql += piece;
        return *this;
    }
    RuleStatement& operator<<(const char* piece) { return *this << QString::fromLatin1(piece); }
    // Adds the value to the bound values and returns its placeholder.
    QString bind(const QVariant& value);

    const QString& sql() const { return mSql; }
    const QVariantList& values() const { return mValues; }

private:
    QString mSql;
    QVariantList mValues;
};

// A stored rule that cannot be evaluated: an operator, a code list, a field
// or a value that is not what its condition takes. The rule is skipped; the
// event goes on with the others.
class RuleDefinitionError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

// True when the failure lies in the rule rather than in the database: our
// own refusal, or the server refusing a stored value or a name (SQLSTATE
// classes 22 and 42, a missing privilege excepted).
bool isRuleDefinitionFault(const std::exception& e);

// How a rule value reaches the statement: as stored, or as weeks turned into days.
enum class RuleValueForm { AsStored, WeeksInDays };

// Appends " <expr> op value" for the row: "range" as two inclusive bounds,
// "in" as a list of bound codes, any other operator as one comparison. An
// operator outside the comparison list, an unreadable code list or a week
// count that is no number raises the routine's error.
void appendRuleCondition(RuleStatement& st, const QString& expr, const RuleRow& row,
                         RuleValueForm form = RuleValueForm::AsStored);
// Appends " <expr> in (...)" with the codes of a stored list bound one by one.
void appendCodeList(RuleStatement& st, const QString& expr, const QString& storedList);

// The codes of a stored list "('a','b')" (apostrophes optional, as the
// environment ids are stored); raises the routine's error when the text is no list.
QStringList parseRuleCodeList(const QString& storedList);
// The operator text when it is one of "=", "<", "<=", ">", ">=", "<>"; raises otherwise.
QString checkedRuleOperator(const QString& op);
// The number of days in the stored weeks; raises when the text is no number.
double ruleWeeksInDays(const QString& weeks);

// Columns of the tables a rule may name, read from the schema catalogue and
// kept for the connection's session (until a schema upgrade). A column not
// found sends its table to the catalogue again, once per evaluation, so one
// added since it was read is found; a column dropped since makes the rule's
// statement fail, which skips the rule as a missing column does.
class RuleColumnCatalogue {
public:
    // Starts an evaluation: any table may be read again once.
    void beginEvaluation() { mReadNow.clear(); }
    // The column quoted for the statement; raises the routine's error when
    // the table has no such column.
    QString column(Connection& cn, const QString& table, const QString& column);

private:
    // The column's name as the table has it (names ignore case), or a null string.
    QString find(Connection& cn, const QString& table, const QString& column);
    const QHash<QString, QString>& read(Connection& cn, const QString& key);
    QHash<QString, QHash<QString, QString>> mTables;   // table lower-cased -> column lower-cased -> name
    QSet<QString> mReadNow;                            // tables read in this evaluation
    std::uint64_t mSession = 0;
    int mUpgradesSeen = -1;
};

} // namespace tavrel

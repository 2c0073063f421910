#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace tavrel {

// An expression of the report formula language, read once and evaluated per
// row. The language: {Table.Field} and {@Formula} references ({?Pm-Table.Field}
// names a field of the main report's row in a subreport's selection); 'text' and
// "text" (the quote doubled inside); numbers; #dates# (yyyy-mm-dd or
// m/d/yyyy, with an optional time); true, false; Date(y,m,d),
// DateTime(y,m,d[,h,n[,s]]), isnull(x), chr(n); = <> < > <= >=; x in [a, b];
// & (joins texts); unary -; not, and, or; parentheses. Names and keywords
// ignore case, and so do text comparisons, as the database's do.
//
// Values are QVariant: Null (invalid), QString, double, QDateTime (a zone-less
// moment) or bool. A comparison with Null is Null, and/or/not treat Null as
// unknown, and a row is selected only when its selection gives True.
class ReportFormula {
public:
    // What a formula may hold at most; a longer or deeper text is a formula
    // error, so that no text can exhaust the stack or the memory.
    static constexpr int kMaxNesting = 100;     // parentheses, function calls, not and - inside one another
    static constexpr int kMaxParts = 100000;    // values, references and operators

    struct Context {
        // The value of a field reference (the text between the braces); raises for an unknown field.
        std::function<QVariant(const QString& field)> field;
        // The value of a formula field (the name after @); raises for an unknown formula.
        std::function<QVariant(const QString& name)> formula;
    };

    // The empty formula: evaluates to Null and selects every row.
    ReportFormula() = default;
    // Reads a formula; raises a RuntimeError naming the place of a syntax error.
    static ReportFormula parse(const QString& text);

    bool isEmpty() const { return !mRoot; }
    const QString& text() const { return mText; }
    // The field references (between braces, without @), in order of appearance.
    QStringList fieldNames() const;
    // The formula field references (the names after @), in order of appearance.
    QStringList formulaNames() const;

    // The formula's value for a row; raises a RuntimeError on a type error.
    QVariant evaluate(const Context& context) const;
    // True when the formula is empty or gives True; raises when it gives
    // something other than True, False or Null.
    bool selects(const Context& context) const;

    // A column of the query's rows, as a condition on the server may name it.
    struct ServerColumn {
        // What the program reads its values as.
        enum class Reading { Text, Number, Moment, Truth };
        // How the server may compare it so that it keeps every row the program
        // would: Unsent leaves its comparisons to the program (a real, whose
        // values the server widens; a kind the program reads otherwise).
        enum class Kind { Unsent, Text, Integer, Float, Decimal, Moment };
        QString sql;   // the column as the condition names it (a quoted name); empty: it cannot be named
        Kind kind = Kind::Unsent;
        Reading reading = Reading::Text;
        // Worked out by the query (a cast, a division, a column of a view)
        // rather than read straight from a table: a condition on it may run
        // only on the rows the query returns, never below its joins.
        bool computed = true;
    };
    // A condition the server can apply before the rows are sent: every row
    // the formula selects meets it (it may let through more, never fewer).
    // A formula that may fail on a row (values of kinds it cannot compare, an
    // impossible date) gives none, so that the program meets the failing row
    // as it would without one. Its values are bound as $first, $first + 1,
    // ... ; an empty sql and fencedSql push nothing.
    struct ServerCondition {
        QString sql;         // names only columns read straight from tables
        QString fencedSql;   // names computed columns: only on the query's own rows
        QVariantList values;
    };
    // The condition on the columns column() knows (std::nullopt: a field it
    // does not know, which then stays the program's to test). Formula fields
    // ({@Name}) are values of the run, given by formulaValue. At most
    // kMaxServerParts comparisons and values are sent; the rest stays the
    // program's to test.
    static constexpr int kMaxServerParts = 1000;
    ServerCondition serverCondition(const std::function<std::optional<ServerColumn>(const QString& field)>& column,
                                    const std::function<QVariant(const QString& name)>& formulaValue,
                                    int firstParameter) const;

    struct Node;

private:
    QString mText;
    std::shared_ptr<const Node> mRoot;
};

// A value as it takes part in formulas: whole and decimal numbers become
// double, a date a moment at midnight, a time a moment on 1899-12-30.
QVariant reportFormulaValue(const QVariant& value);

// Reads the text between # signs: yyyy-mm-dd or m/d/yyyy (a two-digit year
// means 1930-2029), optionally followed by h:mm[:ss] [AM|PM]. Invalid when unreadable.
QDateTime parseReportDateLiteral(const QString& text);

} // namespace tavrel

#include "host/reports/ReportFormula.h"
#include "data/DateTimes.h"
#include "core/ReportRunner.h"
#include "data/VbText.h"
#include "data/RuntimeError.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <limits>
#include <vector>

namespace tavrel {

struct ReportFormula::Node {
    enum class Kind { Constant, Field, Formula, Not, And, Or, Compare, In, Concat, Negate, Call };
    Kind kind = Kind::Constant;
    QVariant value;   // Constant
    QString name;     // Field, Formula, Call (lower case), Compare (the operator)
    // And, Or and Concat hold a whole chain of operands, so that a long chain
    // is walked in a loop rather than by recursion.
    std::vector<std::shared_ptr<const Node>> args;
};

namespace {

using FormulaNode = ReportFormula::Node;
using FormulaNodePtr = std::shared_ptr<const FormulaNode>;

[[noreturn]] void raiseFormulaError(const QString& message) {
    throw RuntimeError(ReportRunnerError, message, QStringLiteral("ReportFormula"));
}

struct ReportFormulaFunctionInfo {
    const char* name;
    int minArgs;
    int maxArgs;
};
constexpr ReportFormulaFunctionInfo kFormulaFunctions[] = {
    {"date", 1, 3},
    {"datetime", 3, 6},
    {"isnull", 1, 1},
    {"chr", 1, 1},
};

// Recursive descent over the text; every method leaves mPos after what it read.
// Every way back into the recursion (parentheses, arguments, not, -) counts a
// level, so a hostile text meets the nesting limit long before the stack ends.
class ReportFormulaParser {
public:
    explicit ReportFormulaParser(const QString& text) : mText(text) {}

    FormulaNodePtr parseAll() {
        FormulaNodePtr root = parseOr();
        skipBlanks();
        if (mPos < mText.size()) fail(QStringLiteral("'%1' was not expected here").arg(mText.mid(mPos, 10)));
        return root;
    }

private:
    [[noreturn]] void fail(const QString& what) const {
        raiseFormulaError(QStringLiteral("Formula error at character %1: %2.\n%3").arg(mPos + 1).arg(what, mText));
    }

    FormulaNodePtr node(FormulaNode::Kind kind, QString name = {}, std::vector<FormulaNodePtr> args = {},
                        QVariant value = {}) {
        if (++mNodes > ReportFormula::kMaxParts)
            fail(QStringLiteral("the formula has more than %1 parts").arg(ReportFormula::kMaxParts));
        auto n = std::make_shared<FormulaNode>();
        n->kind = kind;
        n->name = std::move(name);
        n->args = std::move(args);
        n->value = std::move(value);
        return n;
    }
    FormulaNodePtr constant(QVariant value) { return node(FormulaNode::Kind::Constant, {}, {}, std::move(value)); }
    // A chain of one operand is the operand itself.
    FormulaNodePtr chain(FormulaNode::Kind kind, std::vector<FormulaNodePtr> operands) {
        if (operands.size() == 1) return std::move(operands.front());
        return node(kind, {}, std::move(operands));
    }

    // One level deeper for as long as it lives.
    class Level {
    public:
        explicit Level(ReportFormulaParser& parser) : mParser(parser) {
            if (++mParser.mDepth > ReportFormula::kMaxNesting)
                mParser.fail(QStringLiteral("the formula is nested more than %1 levels deep").arg(ReportFormula::kMaxNesting));
        }
        ~Level() { --mParser.mDepth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        ReportFormulaParser& mParser;
    };

    void skipBlanks() {
        while (mPos < mText.size() && mText.at(mPos).isSpace()) ++mPos;
    }
    bool atEnd() {
        skipBlanks();
        return mPos >= mText.size();
    }
    // Takes the symbol when it comes next.
    bool takeSymbol(QStringView symbol) {
        skipBlanks();
        if (!QStringView(mText).mid(mPos).startsWith(symbol)) return false;
        mPos += symbol.size();
        return true;
    }
    void expectSymbol(QStringView symbol) {
        if (!takeSymbol(symbol)) fail(QStringLiteral("'%1' expected").arg(symbol));
    }
    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
    QString peekWord() {
        skipBlanks();
        qsizetype end = mPos;
        while (end < mText.size() && isWordChar(mText.at(end))) ++end;
        return mText.mid(mPos, end - mPos);
    }
    // Takes the keyword when it comes next as a whole word.
    bool takeKeyword(QStringView keyword) {
        const QString word = peekWord();
        if (word.compare(keyword, Qt::CaseInsensitive) != 0) return false;
        mPos += word.size();
        return true;
    }

    FormulaNodePtr parseOr() {
        std::vector<FormulaNodePtr> operands{parseAnd()};
        while (takeKeyword(u"or")) operands.push_back(parseAnd());
        return chain(FormulaNode::Kind::Or, std::move(operands));
    }
    FormulaNodePtr parseAnd() {
        std::vector<FormulaNodePtr> operands{parseNot()};
        while (takeKeyword(u"and")) operands.push_back(parseNot());
        return chain(FormulaNode::Kind::And, std::move(operands));
    }
    FormulaNodePtr parseNot() {
        if (takeKeyword(u"not")) {
            const Level level(*this);
            FormulaNodePtr operand = parseNot();
            return node(FormulaNode::Kind::Not, {}, {std::move(operand)});
        }
        return parseComparison();
    }
    FormulaNodePtr parseComparison() {
        FormulaNodePtr left = parseConcat();
        if (takeKeyword(u"in")) {
            expectSymbol(u"[");
            std::vector<FormulaNodePtr> args{left};
            if (!takeSymbol(u"]")) {
                do args.push_back(parseConcat());
                while (takeSymbol(u","));
                expectSymbol(u"]");
            }
            return node(FormulaNode::Kind::In, {}, std::move(args));
        }
        // Longer operators first, so that "<=" is not read as "<".
        for (QStringView op : {u"<>", u"<=", u">=", u"=", u"<", u">"}) {
            if (!takeSymbol(op)) continue;
            FormulaNodePtr right = parseConcat();
            return node(FormulaNode::Kind::Compare, op.toString(), {std::move(left), std::move(right)});
        }
        return left;
    }
    FormulaNodePtr parseConcat() {
        std::vector<FormulaNodePtr> operands{parseUnary()};
        while (takeSymbol(u"&")) operands.push_back(parseUnary());
        return chain(FormulaNode::Kind::Concat, std::move(operands));
    }
    FormulaNodePtr parseUnary() {
        if (takeSymbol(u"-")) {
            const Level level(*this);
            FormulaNodePtr operand = parseUnary();
            return node(FormulaNode::Kind::Negate, {}, {std::move(operand)});
        }
        return parsePrimary();
    }

    FormulaNodePtr parsePrimary() {
        if (atEnd()) fail(QStringLiteral("the formula ends too early"));
        const QChar c = mText.at(mPos);
        if (c == u'(') {
            ++mPos;
            const Level level(*this);
            FormulaNodePtr inner = parseOr();
            expectSymbol(u")");
            return inner;
        }
        if (c == u'\'' || c == u'"') return constant(readString(c));
        if (c == u'#') return constant(readDate());
        if (c == u'{') return readReference();
        if (c.isDigit() || c == u'.') return constant(readNumber());
        if (isWordChar(c)) return readWord();
        fail(QStringLiteral("'%1' was not expected here").arg(c));
    }

    QVariant readString(QChar quote) {
        ++mPos;
        QString value;
        for (;;) {
            if (mPos >= mText.size()) fail(QStringLiteral("a text is not closed with %1").arg(quote));
            const QChar c = mText.at(mPos++);
            if (c != quote) {
                value += c;
            } else if (mPos < mText.size() && mText.at(mPos) == quote) {
                value += quote;   // a doubled quote stands for itself
                ++mPos;
            } else {
                return value;
            }
        }
    }

    QVariant readDate() {
        const qsizetype start = mPos;
        const qsizetype end = mText.indexOf(u'#', start + 1);
        if (end < 0) fail(QStringLiteral("a date is not closed with #"));
        const QDateTime moment = parseReportDateLiteral(mText.mid(start + 1, end - start - 1));
        if (!moment.isValid()) fail(QStringLiteral("'%1' is not a date").arg(mText.mid(start, end - start + 1)));
        mPos = end + 1;
        return moment;
    }

    FormulaNodePtr readReference() {
        const qsizetype end = mText.indexOf(u'}', mPos + 1);
        if (end < 0) fail(QStringLiteral("a field reference is not closed with }"));
        const QString inner = mText.mid(mPos + 1, end - mPos - 1).trimmed();
        if (inner.isEmpty()) fail(QStringLiteral("a field reference is empty"));
        // {?Pm-Table.Field}: a field of the main report's row, read by a subreport's selection.
        if (inner.startsWith(u'?') && !inner.startsWith(QLatin1String("?Pm-"), Qt::CaseInsensitive))
            fail(QStringLiteral("parameter fields are not supported"));
        mPos = end + 1;
        if (inner.startsWith(u'@')) return node(FormulaNode::Kind::Formula, inner.mid(1).trimmed());
        return node(FormulaNode::Kind::Field, inner);
    }

    QVariant readNumber() {
        const qsizetype start = mPos;
        while (mPos < mText.size() && (mText.at(mPos).isDigit() || mText.at(mPos) == u'.')) ++mPos;
        bool ok = false;
        const double value = mText.mid(start, mPos - start).toDouble(&ok);
        if (!ok) {
            const QString written = mText.mid(start, mPos - start);
            mPos = start;
            fail(QStringLiteral("'%1' is not a number").arg(written));
        }
        return value;
    }

    FormulaNodePtr readWord() {
        const qsizetype start = mPos;
        const QString word = peekWord();
        const QString lower = word.toLower();
        mPos += word.size();
        if (lower == u"true") return constant(true);
        if (lower == u"false") return constant(false);
        for (const auto& f : kFormulaFunctions) {
            if (lower != QLatin1String(f.name)) continue;
            expectSymbol(u"(");
            const Level level(*this);
            std::vector<FormulaNodePtr> args;
            if (!takeSymbol(u")")) {
                do args.push_back(parseOr());
                while (takeSymbol(u","));
                expectSymbol(u")");
            }
            if (int(args.size()) < f.minArgs || int(args.size()) > f.maxArgs || (lower == u"date" && args.size() == 2)) {
                mPos = start;
                fail(QStringLiteral("%1 does not take %2 arguments").arg(word).arg(args.size()));
            }
            return node(FormulaNode::Kind::Call, lower, std::move(args));
        }
        mPos = start;
        fail(QStringLiteral("'%1' is not known").arg(word));
    }

    const QString& mText;
    qsizetype mPos = 0;
    int mDepth = 0;
    int mNodes = 0;
};

QString formulaTypeName(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString: return QStringLiteral("a text");
    case QMetaType::Double: return QStringLiteral("a number");
    case QMetaType::QDateTime: return QStringLiteral("a date");
    case QMetaType::Bool: return QStringLiteral("a Boolean");
    default: return QStringLiteral("an unknown value");
    }
}

// -1, 0 or 1; both values are not Null. Raises for values of different kinds.
int compareFormulaValues(const QVariant& a, const QVariant& b) {
    const int ta = a.typeId();
    if (ta != b.typeId())
        raiseFormulaError(QStringLiteral("Formula error: %1 cannot be compared with %2.").arg(formulaTypeName(a), formulaTypeName(b)));
    switch (ta) {
    case QMetaType::QString: {
        const int c = a.toString().compare(b.toString(), Qt::CaseInsensitive);
        return (c > 0) - (c < 0);
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return (x > y) - (x < y);
    }
    case QMetaType::QDateTime: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return (x > y) - (x < y);
    }
    case QMetaType::Bool: return int(a.toBool()) - int(b.toBool());
    default: raiseFormulaError(QStringLiteral("Formula error: %1 cannot be compared.").arg(formulaTypeName(a)));
    }
}

// Null stays Null; anything else must be True or False.
QVariant formulaTruth(const QVariant& v, const char* op) {
    if (v.isNull() || v.typeId() == QMetaType::Bool) return v;
    raiseFormulaError(QStringLiteral("Formula error: '%1' needs True or False, not %2.").arg(QLatin1String(op), formulaTypeName(v)));
}

QString formulaJoinText(const QVariant& v) { return v.isNull() ? QString() : VbText(v); }

// The number without its fraction; raises unless that lies between lowest and highest.
int formulaWholeNumberArgument(const QVariant& v, const QString& function, int lowest = std::numeric_limits<int>::min(),
                               int highest = std::numeric_limits<int>::max()) {
    if (v.typeId() != QMetaType::Double)
        raiseFormulaError(QStringLiteral("Formula error: %1 needs numbers, not %2.").arg(function, formulaTypeName(v)));
    // Checked as a double: converting one out of the int range is undefined.
    const double whole = std::trunc(v.toDouble());
    if (!(whole >= lowest && whole <= highest))
        raiseFormulaError(QStringLiteral("Formula error: %1 is given %2, which is out of range.").arg(function, VbText(v)));
    return int(whole);
}

QVariant callFormulaFunction(const QString& name, const QVariantList& args) {
    if (name == u"isnull") return args.at(0).isNull();
    for (const QVariant& a : args)
        if (a.isNull()) return {};
    if (name == u"chr") return QString(QChar(char16_t(formulaWholeNumberArgument(args.at(0), name, 0, 0xFFFF))));
    if (name == u"date" && args.size() == 1) {
        if (args.at(0).typeId() != QMetaType::QDateTime)
            raiseFormulaError(QStringLiteral("Formula error: date needs a date, not %1.").arg(formulaTypeName(args.at(0))));
        return makeDateTime(args.at(0).toDateTime().date());
    }
    int parts[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < int(args.size()); ++i) parts[i] = formulaWholeNumberArgument(args.at(i), name);
    const QDate day(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    if (!day.isValid() || !time.isValid())
        raiseFormulaError(QStringLiteral("Formula error: %1 is given an impossible date or time.").arg(name));
    return makeDateTime(day, time);
}

QVariant evaluateFormulaNode(const FormulaNode& n, const ReportFormula::Context& ctx) {
    using Kind = FormulaNode::Kind;
    switch (n.kind) {
    case Kind::Constant: return n.value;
    case Kind::Field: return reportFormulaValue(ctx.field(n.name));
    case Kind::Formula: return reportFormulaValue(ctx.formula(n.name));
    case Kind::Not: {
        const QVariant v = formulaTruth(evaluateFormulaNode(*n.args[0], ctx), "not");
        return v.isNull() ? QVariant() : QVariant(!v.toBool());
    }
    case Kind::And:
    case Kind::Or: {
        const bool isAnd = n.kind == Kind::And;
        const char* op = isAnd ? "and" : "or";
        bool sawNull = false;
        for (const auto& operand : n.args) {
            const QVariant v = formulaTruth(evaluateFormulaNode(*operand, ctx), op);
            // False and ..., True or ...: the rest cannot change the answer.
            if (v.isNull()) sawNull = true;
            else if (v.toBool() != isAnd) return v;
        }
        return sawNull ? QVariant() : QVariant(isAnd);
    }
    case Kind::Compare: {
        const QVariant a = evaluateFormulaNode(*n.args[0], ctx);
        const QVariant b = evaluateFormulaNode(*n.args[1], ctx);
        if (a.isNull() || b.isNull()) return {};
        const int c = compareFormulaValues(a, b);
        const QString& op = n.name;
        if (op == u"=") return c == 0;
        if (op == u"<>") return c != 0;
        if (op == u"<") return c < 0;
        if (op == u">") return c > 0;
        if (op == u"<=") return c <= 0;
        return c >= 0;
    }
    case Kind::In: {
        const QVariant a = evaluateFormulaNode(*n.args[0], ctx);
        if (a.isNull()) return {};
        bool sawNull = false;
        for (size_t i = 1; i < n.args.size(); ++i) {
            const QVariant item = evaluateFormulaNode(*n.args[i], ctx);
            if (item.isNull()) sawNull = true;
            else if (compareFormulaValues(a, item) == 0) return true;
        }
        return sawNull ? QVariant() : QVariant(false);
    }
    case Kind::Concat: {
        QString joined;
        for (const auto& operand : n.args) joined += formulaJoinText(evaluateFormulaNode(*operand, ctx));
        return joined;
    }
    case Kind::Negate: {
        const QVariant v = evaluateFormulaNode(*n.args[0], ctx);
        if (v.isNull()) return {};
        if (v.typeId() != QMetaType::Double)
            raiseFormulaError(QStringLiteral("Formula error: '-' needs a number, not %1.").arg(formulaTypeName(v)));
        return -v.toDouble();
    }
    case Kind::Call: {
        QVariantList args;
        for (const auto& a : n.args) args.push_back(evaluateFormulaNode(*a, ctx));
        return callFormulaFunction(n.name, args);
    }
    }
    return {};
}

// The names of the references of that kind, each once (seen holds them in
// lower case); the recursion is as deep as the formula's nesting, which the
// parser limits.
void collectFormulaReferences(const FormulaNode& n, FormulaNode::Kind kind, QStringList& names, QSet<QString>& seen) {
    if (n.kind == kind) {
        const QString key = n.name.toLower();
        if (!seen.contains(key)) {
            seen.insert(key);
            names.push_back(n.name);
        }
    }
    for (const auto& a : n.args) collectFormulaReferences(*a, kind, names, seen);
}

QStringList formulaReferences(const FormulaNode* root, FormulaNode::Kind kind) {
    QStringList names;
    QSet<QString> seen;
    if (root) collectFormulaReferences(*root, kind, names, seen);
    return names;
}

// The kinds of value a part of a formula may give, as bits.
enum FormulaKindBits : unsigned {
    kNullBit = 1,
    kTextBit = 2,
    kNumberBit = 4,
    kMomentBit = 8,
    kTruthBit = 16,
};

// Turns a selection into a condition the server applies before it sends the
// rows. Only forms whose server reading keeps at least every row the formula
// selects are turned: an and keeps the parts it can turn (dropping one lets
// more rows through), an or needs all of them, and not only isnull. The
// server reads each comparison as the program does:
// - texts only = and in, with a value of plain ASCII, both sides lowered by
//   the server under the C collation (ASCII letters only, whatever the
//   database's collation) and trailing blanks cut; a row whose text holds
//   anything outside ASCII is let through for the program to fold;
// - whole numbers as doubles, as the program reads them; a float8 or numeric
//   column lets NaN through (the program finds it equal to every number),
//   and a numeric is compared with the doubles either side of the value, as
//   a numeric the program reads as that value lies between them;
// - moments a millisecond wider on each side (the program cuts the server's
//   microseconds to the millisecond), and a moment outside the years 1-9999
//   (the program does not read it as a moment) let through.
// A formula that may fail on some row turns into nothing: the program must
// meet that row to tell the failure. The program tests the whole formula on
// what arrives, so what is not turned is still tested.
class ReportServerConditionBuilder {
public:
    using Column = ReportFormula::ServerColumn;
    using Kind = Column::Kind;

    ReportServerConditionBuilder(const std::function<std::optional<Column>(const QString&)>& column,
                                 const std::function<QVariant(const QString&)>& formulaValue, int firstParameter)
        : mColumn(column), mFormulaValue(formulaValue), mFirst(firstParameter) {}

    // True when the formula gives True, False or Null on every row, never failing.
    bool cannotFail(const FormulaNode& root) {
        const std::optional<unsigned> k = kinds(root);
        return k && (*k & ~(kNullBit | kTruthBit)) == 0;
    }

    // The condition of a part; a part that cannot be turned binds no value
    // and spends none of the parts.
    std::optional<QString> condition(const FormulaNode& n) {
        const qsizetype bound = values.size();
        const int parts = mParts;
        const bool computed = namesComputed;
        std::optional<QString> c = turn(n);
        if (!c) {
            values.erase(values.begin() + bound, values.end());
            mParts = parts;
            namesComputed = computed;
        }
        return c;
    }

    QVariantList values;
    bool namesComputed = false;   // a turned part names a column the query computes

private:
    // The kinds a part may give; std::nullopt when it may fail on some row.
    // Mirrors evaluateFormulaNode: the kinds of the fields are the columns'.
    std::optional<unsigned> kinds(const FormulaNode& n) const {
        using NodeKind = FormulaNode::Kind;
        if (!refersToRows(n)) {
            const std::optional<QVariant> v = constant(n);
            if (!v) return std::nullopt;
            return valueKind(*v);
        }
        const auto only = [](unsigned k, unsigned allowed) { return (k & ~(kNullBit | allowed)) == 0; };
        switch (n.kind) {
        case NodeKind::Field: {
            const std::optional<Column> c = mColumn(n.name);
            if (!c) return std::nullopt;
            switch (c->reading) {
            case Column::Reading::Text: return kNullBit | kTextBit;
            case Column::Reading::Number: return kNullBit | kNumberBit;
            case Column::Reading::Moment: return kNullBit | kMomentBit;
            case Column::Reading::Truth: return kNullBit | kTruthBit;
            }
            return std::nullopt;
        }
        case NodeKind::Not:
        case NodeKind::And:
        case NodeKind::Or:
            for (const auto& a : n.args) {
                const auto k = kinds(*a);
                if (!k || !only(*k, kTruthBit)) return std::nullopt;
            }
            return kNullBit | kTruthBit;
        case NodeKind::Compare:
        case NodeKind::In: {
            const auto first = kinds(*n.args[0]);
            if (!first) return std::nullopt;
            for (size_t i = 1; i < n.args.size(); ++i) {
                const auto k = kinds(*n.args[i]);
                if (!k || !comparable(*first, *k)) return std::nullopt;
            }
            return kNullBit | kTruthBit;
        }
        case NodeKind::Concat:
            for (const auto& a : n.args)
                if (!kinds(*a)) return std::nullopt;
            return kTextBit;
        case NodeKind::Negate: {
            const auto k = kinds(*n.args[0]);
            if (!k || !only(*k, kNumberBit)) return std::nullopt;
            return kNullBit | kNumberBit;
        }
        case NodeKind::Call: {
            std::vector<unsigned> args;
            for (const auto& a : n.args) {
                const auto k = kinds(*a);
                if (!k) return std::nullopt;
                args.push_back(*k);
            }
            if (n.name == u"isnull") return kTruthBit;
            if (n.name == u"date" && args.size() == 1 && only(args[0], kMomentBit)) return kNullBit | kMomentBit;
            // chr, Date and DateTime of a row's numbers fail on an impossible code or date.
            return std::nullopt;
        }
        case NodeKind::Constant:
        case NodeKind::Formula: break;
        }
        return std::nullopt;
    }

    static std::optional<unsigned> valueKind(const QVariant& v) {
        if (v.isNull()) return kNullBit;
        switch (v.typeId()) {
        case QMetaType::QString: return kTextBit;
        case QMetaType::Double: return kNumberBit;
        case QMetaType::QDateTime: return kMomentBit;
        case QMetaType::Bool: return kTruthBit;
        default: return std::nullopt;
        }
    }

    // Two parts compare without failing: where neither is Null, both are of
    // one and the same kind.
    static bool comparable(unsigned a, unsigned b) {
        a &= ~unsigned(kNullBit);
        b &= ~unsigned(kNullBit);
        if (a == 0 || b == 0) return true;
        return a == b && (a & (a - 1)) == 0;
    }

    std::optional<QString> turn(const FormulaNode& n) {
        using NodeKind = FormulaNode::Kind;
        if (!refersToRows(n)) {
            const std::optional<QVariant> v = constant(n);
            if (!v || (!v->isNull() && v->typeId() != QMetaType::Bool) || !spend()) return std::nullopt;
            return v->isNull() || !v->toBool() ? QStringLiteral("false") : QStringLiteral("true");
        }
        switch (n.kind) {
        case NodeKind::And: {
            QStringList parts;
            for (const auto& a : n.args)
                if (const auto c = condition(*a)) parts << *c;
            if (parts.isEmpty()) return std::nullopt;
            return u'(' + parts.join(QStringLiteral(" and ")) + u')';
        }
        case NodeKind::Or: {
            QStringList parts;
            for (const auto& a : n.args) {
                const auto c = condition(*a);
                if (!c) return std::nullopt;
                parts << *c;
            }
            return u'(' + parts.join(QStringLiteral(" or ")) + u')';
        }
        case NodeKind::Not: {
            const FormulaNode& inner = *n.args[0];
            // "is not null" of a row value is false when any of its members is
            // Null; the program tests the value as a whole.
            if (const auto c = isNull(inner))
                return QString::fromLatin1(c->kind == Column::Kind::Unsent ? "(%1 is distinct from null)"
                                                                            : "(%1 is not null)")
                    .arg(c->sql);
            return std::nullopt;
        }
        case NodeKind::Call:
            // A row value whose members are all Null "is null" too: the server keeps more, never fewer.
            if (const auto c = isNull(n)) return QStringLiteral("(%1 is null)").arg(c->sql);
            return std::nullopt;
        case NodeKind::Compare: return compare(n);
        case NodeKind::In: return in(n);
        default: return std::nullopt;
        }
    }

    static bool refersToRows(const FormulaNode& n) {
        if (n.kind == FormulaNode::Kind::Field) return true;
        for (const auto& a : n.args)
            if (refersToRows(*a)) return true;
        return false;
    }

    // The value of a part that names no field of the row; nullopt when it fails.
    std::optional<QVariant> constant(const FormulaNode& n) const {
        ReportFormula::Context ctx;
        ctx.field = [](const QString&) -> QVariant { return {}; };
        ctx.formula = mFormulaValue;
        try {
            return evaluateFormulaNode(n, ctx);
        } catch (const RuntimeError&) {
            return std::nullopt;
        }
    }

    // The column a field names on the server, when it can be named.
    std::optional<Column> field(const FormulaNode& n) {
        if (n.kind != FormulaNode::Kind::Field) return std::nullopt;
        std::optional<Column> c = mColumn(n.name);
        if (!c || c->sql.isEmpty()) return std::nullopt;
        if (c->computed) namesComputed = true;
        return c;
    }

    // One more comparison or value sent; false when the condition has its most.
    bool spend() {
        if (mParts >= ReportFormula::kMaxServerParts) return false;
        ++mParts;
        return true;
    }

    // The column of isnull({field}).
    std::optional<Column> isNull(const FormulaNode& n) {
        if (n.kind != FormulaNode::Kind::Call || n.name != u"isnull") return std::nullopt;
        const auto c = field(*n.args[0]);
        if (!c || !spend()) return std::nullopt;
        return c;
    }

    std::optional<QString> bind(const QVariant& value, const char* type) {
        if (!spend()) return std::nullopt;
        values.push_back(value);
        return QStringLiteral("$%1::%2").arg(mFirst + values.size() - 1).arg(QLatin1String(type));
    }

    static bool plainText(const QString& text) {
        for (QChar c : text)
            if (c.unicode() > 0x7f) return false;
        return true;
    }
    static QString foldedText(const QString& sql) {
        return QStringLiteral("rtrim(lower(%1::text collate \"C\"))").arg(sql);
    }
    // A text the server cannot fold as the program does.
    static QString notPlainText(const QString& sql) {
        return QStringLiteral("%1::text collate \"C\" ~ '[^\\x01-\\x7f]'").arg(sql);
    }
    // What the program reads as a value each comparison may keep (NaN), or as no moment.
    static QString letThrough(const Column& c) {
        switch (c.kind) {
        case Kind::Float:
        case Kind::Decimal: return QStringLiteral(" or %1 = 'NaN'").arg(c.sql);
        case Kind::Moment: return QStringLiteral(" or %1 < '0001-01-01' or %1 >= '10000-01-01'").arg(c.sql);
        default: return {};
        }
    }
    static QString mirrored(const QString& op) {
        if (op == u"<") return QStringLiteral(">");
        if (op == u">") return QStringLiteral("<");
        if (op == u"<=") return QStringLiteral(">=");
        if (op == u">=") return QStringLiteral("<=");
        return op;   // = and <> read the same both ways round
    }
    static bool plainMoment(const QDateTime& moment) {
        return moment.isValid() && moment.date().year() >= 1 && moment.date().year() <= 9999;
    }

    std::optional<QString> compare(const FormulaNode& n) {
        QString op = n.name;
        const FormulaNode* left = n.args[0].get();
        const FormulaNode* right = n.args[1].get();
        if (refersToRows(*left) && refersToRows(*right)) {
            // Two whole-number columns, as the program reads them: as doubles.
            if (op != u"=") return std::nullopt;
            const auto a = field(*left), b = field(*right);
            if (!a || !b || a->kind != Kind::Integer || b->kind != Kind::Integer || !spend()) return std::nullopt;
            return QStringLiteral("(%1::float8 = %2::float8)").arg(a->sql, b->sql);
        }
        if (!refersToRows(*left)) {
            std::swap(left, right);
            op = mirrored(op);
        }
        const auto c = field(*left);
        const std::optional<QVariant> v = constant(*right);
        if (!c || !v) return std::nullopt;
        if (v->isNull()) return spend() ? std::optional<QString>(QStringLiteral("false")) : std::nullopt;
        switch (c->kind) {
        case Kind::Text: {
            if (op != u"=" || v->typeId() != QMetaType::QString || !plainText(v->toString())) return std::nullopt;
            const auto p = bind(v->toString(), "text");
            if (!p) return std::nullopt;
            return QStringLiteral("(%1 = %2 or %3)").arg(foldedText(c->sql), foldedText(*p), notPlainText(c->sql));
        }
        case Kind::Integer:
        case Kind::Float: {
            if (v->typeId() != QMetaType::Double || !std::isfinite(v->toDouble())) return std::nullopt;
            const auto p = bind(*v, "float8");
            if (!p) return std::nullopt;
            return QStringLiteral("(%1 %2 %3%4)").arg(c->sql, op, *p, letThrough(*c));
        }
        case Kind::Decimal: {
            if (v->typeId() != QMetaType::Double) return std::nullopt;
            const double value = v->toDouble();
            const double below = std::nextafter(value, -std::numeric_limits<double>::infinity());
            const double above = std::nextafter(value, std::numeric_limits<double>::infinity());
            if (!std::isfinite(below) || !std::isfinite(above)) return std::nullopt;
            if (op == u"<>") {
                // Only the numeric that reads back as the value itself is left out.
                const auto p = bind(value, "numeric");
                if (!p) return std::nullopt;
                return QStringLiteral("(%1 <> %2%3)").arg(c->sql, *p, letThrough(*c));
            }
            QStringList parts;
            if (op != u"<" && op != u"<=") {
                const auto p = bind(below, "numeric");
                if (!p) return std::nullopt;
                parts << QStringLiteral("%1 > %2").arg(c->sql, *p);
            }
            if (op != u">" && op != u">=") {
                const auto p = bind(above, "numeric");
                if (!p) return std::nullopt;
                parts << QStringLiteral("%1 < %2").arg(c->sql, *p);
            }
            return u'(' + parts.join(QStringLiteral(" and ")) + letThrough(*c) + u')';
        }
        case Kind::Moment: {
            if (v->typeId() != QMetaType::QDateTime) return std::nullopt;
            const QDateTime moment = v->toDateTime();
            if (!plainMoment(moment.addMSecs(-1)) || !plainMoment(moment.addMSecs(1))) return std::nullopt;
            if (op == u"<>") {
                // Only the moment itself is left out; the program also leaves out its millisecond.
                const auto p = bind(moment, "timestamp");
                if (!p) return std::nullopt;
                return QStringLiteral("(%1 <> %2%3)").arg(c->sql, *p, letThrough(*c));
            }
            QStringList parts;
            if (op != u"<" && op != u"<=") {
                const auto p = bind(moment.addMSecs(-1), "timestamp");
                if (!p) return std::nullopt;
                parts << QStringLiteral("%1 > %2").arg(c->sql, *p);
            }
            if (op != u">" && op != u">=") {
                const auto p = bind(moment.addMSecs(1), "timestamp");
                if (!p) return std::nullopt;
                parts << QStringLiteral("%1 < %2").arg(c->sql, *p);
            }
            return u'(' + parts.join(QStringLiteral(" and ")) + letThrough(*c) + u')';
        }
        case Kind::Unsent: return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<QString> in(const FormulaNode& n) {
        const auto c = field(*n.args[0]);
        if (!c || (c->kind != Kind::Text && c->kind != Kind::Integer && c->kind != Kind::Float &&
                   c->kind != Kind::Decimal))
            return std::nullopt;
        QStringList items;
        for (size_t i = 1; i < n.args.size(); ++i) {
            if (refersToRows(*n.args[i])) return std::nullopt;
            const std::optional<QVariant> v = constant(*n.args[i]);
            if (!v) return std::nullopt;
            if (v->isNull()) continue;   // equals nothing
            if (c->kind == Kind::Text) {
                if (v->typeId() != QMetaType::QString || !plainText(v->toString())) return std::nullopt;
                const auto p = bind(v->toString(), "text");
                if (!p) return std::nullopt;
                items << foldedText(*p);
                continue;
            }
            if (v->typeId() != QMetaType::Double || !std::isfinite(v->toDouble())) return std::nullopt;
            if (c->kind != Kind::Decimal) {
                const auto p = bind(*v, "float8");
                if (!p) return std::nullopt;
                items << *p;
                continue;
            }
            const double below = std::nextafter(v->toDouble(), -std::numeric_limits<double>::infinity());
            const double above = std::nextafter(v->toDouble(), std::numeric_limits<double>::infinity());
            if (!std::isfinite(below) || !std::isfinite(above)) return std::nullopt;
            const auto low = bind(below, "numeric");
            const auto high = low ? bind(above, "numeric") : std::nullopt;
            if (!high) return std::nullopt;
            items << QStringLiteral("%1 > %2 and %1 < %3").arg(c->sql, *low, *high);
        }
        if (items.isEmpty()) return spend() ? std::optional<QString>(QStringLiteral("false")) : std::nullopt;
        switch (c->kind) {
        case Kind::Text:
            return QStringLiteral("(%1 in (%2) or %3)")
                .arg(foldedText(c->sql), items.join(QStringLiteral(", ")), notPlainText(c->sql));
        case Kind::Decimal: return u'(' + items.join(QStringLiteral(" or ")) + letThrough(*c) + u')';
        default:
            return QStringLiteral("(%1 in (%2)%3)").arg(c->sql, items.join(QStringLiteral(", ")), letThrough(*c));
        }
    }

    const std::function<std::optional<Column>(const QString&)>& mColumn;
    const std::function<QVariant(const QString&)>& mFormulaValue;
    int mFirst;
    int mParts = 0;   // comparisons and values sent
};

} // namespace

ReportFormula ReportFormula::parse(const QString& text) {
    ReportFormula f;
    f.mText = text;
    if (text.trimmed().isEmpty()) return f;
    f.mRoot = ReportFormulaParser(f.mText).parseAll();
    return f;
}

QStringList ReportFormula::fieldNames() const { return formulaReferences(mRoot.get(), FormulaNode::Kind::Field); }

QStringList ReportFormula::formulaNames() const { return formulaReferences(mRoot.get(), FormulaNode::Kind::Formula); }

QVariant ReportFormula::evaluate(const Context& context) const {
    return mRoot ? evaluateFormulaNode(*mRoot, context) : QVariant();
}

bool ReportFormula::selects(const Context& context) const {
    if (!mRoot) return true;
    const QVariant v = evaluate(context);
    if (v.isNull()) return false;
    if (v.typeId() != QMetaType::Bool)
        raiseFormulaError(QStringLiteral("The selection formula gives %1, not True or False.\n%2").arg(formulaTypeName(v), mText));
    return v.toBool();
}

QVariant reportFormulaValue(const QVariant& value) {
    if (value.isNull()) return {};
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QDateTime: return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QDate: return makeDateTime(value.toDate());
    case QMetaType::QTime: return timeOnZeroDate(value.toTime());
    default: return value.toString();
    }
}

QDateTime parseReportDateLiteral(const QString& text) {
    const QString t = text.trimmed();
    const QDateTime iso = parseIsoDateTime(t);
    if (iso.isValid()) return iso;
    static const QRegularExpression us(QStringLiteral(
        R"(^(\d{1,2})/(\d{1,2})/(\d{4}|\d{2})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?$)"));
    const auto m = us.match(t);
    if (!m.hasMatch()) return {};
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2) year += year < 30 ? 2000 : 1900;
    const QDate day(year, m.captured(1).toInt(), m.captured(2).toInt());
    int hour = m.captured(4).toInt();
    const QString half = m.captured(7).toUpper();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12) return {};
        hour = (hour % 12) + (half == u"PM" ? 12 : 0);
    }
    const QTime time(hour, m.captured(5).toInt(), m.captured(6).toInt());
    if (!day.isValid() || !time.isValid()) return {};
    return makeDateTime(day, time);
}

ReportFormula::ServerCondition
ReportFormula::serverCondition(const std::function<std::optional<ServerColumn>(const QString& field)>& column,
                               const std::function<QVariant(const QString& name)>& formulaValue,
                               int firstParameter) const {
    ServerCondition result;
    if (!mRoot) return result;
    ReportServerConditionBuilder builder(column, formulaValue, firstParameter);
    if (!builder.cannotFail(*mRoot)) return result;
    // The parts of an and that name only columns read from tables may run
    // below the query's joins (where the server finds them fastest); those
    // naming a column the query computes run on its rows alone.
    std::vector<const Node*> parts;
    if (mRoot->kind == Node::Kind::And)
        for (const auto& a : mRoot->args) parts.push_back(a.get());
    else
        parts.push_back(mRoot.get());
    QStringList straight, fenced;
    for (const Node* part : parts) {
        builder.namesComputed = false;
        const auto sql = builder.condition(*part);
        if (!sql || *sql == u"true") continue;
        (builder.namesComputed ? fenced : straight) << *sql;
    }
    result.sql = straight.join(QStringLiteral(" and "));
    result.fencedSql = fenced.join(QStringLiteral(" and "));
    result.values = std::move(builder.values);
    return result;
}

} // namespace tavrel

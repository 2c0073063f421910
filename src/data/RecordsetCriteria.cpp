/*
 * Turns a filter text such as "a = 1 and (b like 'x*' or c <> null)" into a tree of nodes once,
 * then tests rows against that tree. The constructor runs the parser, which resolves each field
 * name to an index and converts each literal to suit the field's type; a text it cannot read in
 * full throws, so no half-built criteria exist. matches() walks the tree and asks the caller's
 * cell reader for the values it needs. Comparison is shared through compareFieldValues, which
 * picks its rule from the types the two values actually hold.
 */
#include "data/RecordsetCriteria.h"
#include "data/DateTimes.h"
#include "data/UnitClock.h"
#include "data/RuntimeError.h"

#include <QRegularExpression>

namespace tavrel {

// adBoolean counts as numeric, which sends its literals through the number branch of literal(),
// where true and false become 1.0 and 0.0.
bool isNumericType(DataTypeEnum t) {
    switch (t) {
    case adSmallInt: case adInteger: case adSingle: case adDouble: case adCurrency: case adDecimal:
    case adTinyInt: case adBigInt: case adNumeric: case adBoolean: return true;
    default: return false;
    }
}

bool isDateType(DataTypeEnum t) { return t == adDate || t == adDBDate || t == adDBTime || t == adDBTimeStamp; }

// A GUID is handled as text, so it belongs here and not with the types that are neither text,
// number nor date.
bool isTextType(DataTypeEnum t) {
    switch (t) {
    case adChar: case adWChar: case adVarChar: case adLongVarChar: case adVarWChar: case adLongVarWChar:
    case adGUID: return true;
    default: return false;
    }
}

namespace {

bool isNumberVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Bool: return true;
    default: return false;
    }
}

// Brings the other side of a date comparison to a QDateTime; whatever is not a date or time value
// is read as ISO text.
QDateTime asDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return makeDateTime(v.toDate());
    if (v.typeId() == QMetaType::QTime) return timeOnZeroDate(v.toTime());
    return parseIsoDateTime(v.toString());
}

} // namespace

// Returns a negative, zero or positive number, and the order of the tests decides the rule: same
// types first, then numbers, then dates, then text that reads as a number, then plain text. Text
// is compared without regard to case, so "ABC" equals "abc" here.
int compareFieldValues(const QVariant& a, const QVariant& b) {
    // The common cases first, read in place without copies.
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return QString::compare(*static_cast<const QString*>(a.constData()),
                                *static_cast<const QString*>(b.constData()), Qt::CaseInsensitive);
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const auto& x = *static_cast<const QDateTime*>(a.constData());
        const auto& y = *static_cast<const QDateTime*>(b.constData());
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::Int && b.typeId() == QMetaType::Int) {
        const int x = *static_cast<const int*>(a.constData()), y = *static_cast<const int*>(b.constData());
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Mixed number types meet as doubles. This is the usual path for a filter on an integer field,
    // because literal() yields a double for numeric fields.
    if (isNumberVariant(a) && isNumberVariant(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // One date side is enough to compare both as dates. A QTime alone does not choose this branch;
    // it is converted only when the other side is a date.
    const bool aDate = a.typeId() == QMetaType::QDateTime || a.typeId() == QMetaType::QDate;
    const bool bDate = b.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDate;
    if (aDate || bDate) {
        const QDateTime x = asDateTime(a), y = asDateTime(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A number against text compares by value when both convert: "10" against 9 gives 1, while as
    // text "10" would sort before "9". If either fails to convert, the text comparison below
    // decides.
    if (isNumberVariant(a) || isNumberVariant(b)) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        if (okA && okB) return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}

enum class Op { Eq, Ne, Lt, Gt, Le, Ge, Like };

// A Condition uses field, op and value (or like); And and Or use only terms. The parser gives And
// and Or nodes at least two terms.
struct RecordsetCriteria::Node {
    enum Kind { Condition, And, Or } kind = Condition;
    int field = -1;
    Op op = Op::Eq;
    QVariant value;            // invalid: NULL
    QRegularExpression like;
    // The terms of an And or Or side by side: a long chain is a loop, not a
    // recursion as deep as the chain.
    std::vector<std::unique_ptr<Node>> terms;

    // Stops at the first term that settles the result, so cells of later terms are not read.
    bool eval(const RecordsetCriteria::CellReader& row) const {
        switch (kind) {
        case And:
            for (const auto& t : terms)
                if (!t->eval(row)) return false;
            return true;
        case Or:
            for (const auto& t : terms)
                if (t->eval(row)) return true;
            return false;
        case Condition: break;
        }
        const QVariant v = row(field);
        // An invalid value comes from the literal null: "= null" matches Null cells, "<> null"
        // matches the others, and every other operator matches nothing.
        if (!value.isValid()) {
            const bool isNull = v.isNull();
            return op == Op::Eq ? isNull : (op == Op::Ne ? !isNull : false);
        }
        // A Null cell against a real literal satisfies only "<>", so "a <> 5" keeps rows where a
        // is Null, and "a < 5" drops them.
        if (v.isNull()) return op == Op::Ne;
        if (op == Op::Like) return like.match(v.toString()).hasMatch();
        const int c = compareFieldValues(v, value);
        switch (op) {
        case Op::Eq: return c == 0;
        case Op::Ne: return c != 0;
        case Op::Lt: return c < 0;
        case Op::Gt: return c > 0;
        case Op::Le: return c <= 0;
        case Op::Ge: return c >= 0;
        case Op::Like: break;
        }
        return false;
    }
};

namespace {

// Never returns, which is why parsing functions may end in a call to it without a return value.
[[noreturn]] void badCriteria(const QString& text) {
    throw RuntimeError(err::ArgumentsWrongType, standardDescription(err::ArgumentsWrongType) + QStringLiteral(" (") + text + u')',
                       QStringLiteral("Recordset"));
}

class Parser {
public:
    Parser(const QString& text, const RecordsetCriteria::FieldLookup& lookup, const RecordsetCriteria::FieldType& type)
        : s(text), lookup(lookup), type(type) {}

    // The whole text must be consumed: "a = 1 b" parses a condition, stops at b and is refused.
    std::unique_ptr<RecordsetCriteria::Node> parse() {
        auto n = parseOr();
        skipSpace();
        if (p != s.size()) badCriteria(s);
        return n;
    }

private:
    using Node = RecordsetCriteria::Node;
    // These refer to the constructor's arguments, so a Parser must not outlive them; the nodes it
    // returns keep their own copies of what they need.
    const QString& s;
    const RecordsetCriteria::FieldLookup& lookup;
    const RecordsetCriteria::FieldType& type;
    // The reading position shared by all the parsing functions; each leaves it just past what it
    // consumed.
    int p = 0;
    int depth = 0;
    static constexpr int kMaxNesting = 256;

    void skipSpace() { while (p < s.size() && s[p].isSpace()) ++p; }

    // Consumes the word only when it stands whole, so "order" is not taken as "or". On a mismatch
    // only leading spaces have been skipped, and the caller can try something else.
    bool keyword(const char* word) {
        skipSpace();
        const QLatin1String w(word);
        if (s.mid(p, w.size()).compare(w, Qt::CaseInsensitive) != 0) return false;
        const int end = p + int(w.size());
        if (end < s.size() && (s[end].isLetterOrNumber() || s[end] == u'_')) return false;
        p = end;
        return true;
    }

    // Terms joined by the keyword, side by side in one node.
    std::unique_ptr<Node> chain(Node::Kind kind, const char* word, std::unique_ptr<Node> (Parser::*term)()) {
        auto first = (this->*term)();
        // A lone term is returned as it is, without a wrapping node.
        if (!keyword(word)) return first;
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->terms.push_back(std::move(first));
        do n->terms.push_back((this->*term)());
        while (keyword(word));
        return n;
    }

    // Or is built from And chains, so And binds tighter: "a=1 or b=2 and c=3" becomes a=1 or (b=2
    // and c=3).
    std::unique_ptr<Node> parseOr() { return chain(Node::Or, "or", &Parser::parseAnd); }
    std::unique_ptr<Node> parseAnd() { return chain(Node::And, "and", &Parser::parsePrimary); }

    std::unique_ptr<Node> parsePrimary() {
        skipSpace();
        if (p < s.size() && s[p] == u'(') {
            // Parentheses nest only so deep, so that no text can exhaust the stack.
            if (++depth > kMaxNesting) badCriteria(s);
            ++p;
            auto n = parseOr();
            // Lowered once the inner expression is read, so depth counts parentheses currently
            // open: "(a=1) and (b=2)" never goes above 1.
            --depth;
            skipSpace();
            if (p >= s.size() || s[p] != u')') badCriteria(s);
            ++p;
            return n;
        }
        return parseCondition();
    }

    // Brackets allow names with spaces or other signs, up to the first closing bracket. A bare
    // name takes letters, digits, underscores and dots.
    QString fieldName() {
        skipSpace();
        if (p < s.size() && s[p] == u'[') {
            const int end = s.indexOf(u']', p);
            if (end < 0) badCriteria(s);
            QString name = s.mid(p + 1, end - p - 1);
            p = end + 1;
            return name;
        }
        const int start = p;
        while (p < s.size() && (s[p].isLetterOrNumber() || s[p] == u'_' || s[p] == u'.')) ++p;
        if (p == start) badCriteria(s);
        return s.mid(start, p - start);
    }

    Op parseOp() {
        skipSpace();
        if (keyword("like")) return Op::Like;
        auto take = [&](const char* t, Op op) -> std::optional<Op> {
            const QLatin1String w(t);
            if (s.mid(p, w.size()) == w) { p += int(w.size()); return op; }
            return std::nullopt;
        };
        // Two-character operators must be tried before their first character: with "<" first,
        // "a<=5" would leave "=5" to be read as the literal.
        for (auto [t, op] : {std::pair{"<>", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge}, {"=", Op::Eq}, {"<", Op::Lt}, {">", Op::Gt}})
            if (auto r = take(t, op)) return *r;
        badCriteria(s);
    }

    // Expects p on the opening quote and leaves it past the closing one; 'it''s' gives it's. Text
    // that ends before the closing quote is refused.
    QString quoted(QChar quote) {
        // Doubled quotes stand for one.
        QString out;
        ++p;
        while (p < s.size()) {
            if (s[p] == quote) {
                if (p + 1 < s.size() && s[p + 1] == quote) { out += quote; p += 2; continue; }
                ++p;
                return out;
            }
            out += s[p++];
        }
        badCriteria(s);
    }

    // Reads the value after an operator and converts it by the field's type, or to a date whenever
    // it is written between # signs. rawText keeps the characters before conversion, for Like.
    QVariant literal(DataTypeEnum fieldType, bool& isNull, QString& rawText) {
        skipSpace();
        isNull = false;
        if (p >= s.size()) badCriteria(s);
        QString text;
        bool wasDate = false;
        if (s[p] == u'\'' || s[p] == u'"') text = quoted(s[p]);
        else if (s[p] == u'#') {
            const int end = s.indexOf(u'#', p + 1);
            if (end < 0) badCriteria(s);
            text = s.mid(p + 1, end - p - 1);
            p = end + 1;
            wasDate = true;
        } else if (keyword("null")) {
            isNull = true;
            return {};
        } else {
            // An unquoted value ends at a space or closing parenthesis, leaving the parenthesis
            // for parsePrimary. A date with a time after a space therefore needs quotes or #
            // signs.
            const int start = p;
            while (p < s.size() && !s[p].isSpace() && s[p] != u')') ++p;
            text = s.mid(start, p - start);
        }
        rawText = text;
        if (isDateType(fieldType) || wasDate) {
            QDateTime dt = parseIsoDateTime(text);
            if (!dt.isValid()) {
                // Tried only when ISO reading fails, and the first format that fits wins. The
                // month comes first: 3/4/2024 is 4 March.
                for (const auto* f : {"M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm:ss", "M/d/yyyy H:mm", "M/d/yyyy", "M/d/yy"}) {
                    const QDateTime t = wallClockFromString(text, QString::fromLatin1(f));
                    if (t.isValid()) { dt = t; break; }
                }
            }
            if (!dt.isValid()) badCriteria(s);
            return dt;
        }
        if (isNumericType(fieldType)) {
            if (fieldType == adBoolean) {
                if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return 1.0;
                if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return 0.0;
            }
            bool ok = false;
            const double d = text.toDouble(&ok);
            if (!ok) badCriteria(s);
            return d;
        }
        return text;
    }

    std::unique_ptr<Node> parseCondition() {
        auto n = std::make_unique<Node>();
        const QString name = fieldName();
        n->field = lookup(name);
        if (n->field < 0) badCriteria(s);
        n->op = parseOp();
        bool isNull = false;
        QString raw;
        n->value = literal(type(n->field), isNull, raw);
        if (n->op == Op::Like) {
            if (isNull) badCriteria(s);
            QString pattern;
            // * and % both stand for any run of characters, including none; everything else is
            // escaped and matches itself. The pattern is anchored, so 'ab*' matches "abc" but not
            // "cab", and wildcards also span line breaks.
            for (QChar c : raw) {
                if (c == u'*' || c == u'%') pattern += QLatin1String(".*");
                else pattern += QRegularExpression::escape(QString(c));
            }
            n->like = QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        }
        return n;
    }
};

} // namespace

// Field indexes are fixed here, so the cell reader later given to matches() must number the fields
// the same way as lookup did.
RecordsetCriteria::RecordsetCriteria(const QString& text, const FieldLookup& lookup, const FieldType& type)
    : mRoot(Parser(text, lookup, type).parse()) {}
// Defaulted here because Node is complete only in this file, and destroying the tree needs its
// full definition.
RecordsetCriteria::~RecordsetCriteria() = default;
RecordsetCriteria::RecordsetCriteria(RecordsetCriteria&&) noexcept = default;

// Must not be called on an object that has been moved from, as its tree is gone.
bool RecordsetCriteria::matches(const CellReader& cell) const { return mRoot->eval(cell); }

} // namespace tavrel

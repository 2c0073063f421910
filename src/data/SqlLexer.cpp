/*
 * Cuts SQL text into tokens by PostgreSQL's rules, counts the statements in it and gives a name
 * token the form the server would store. The tokens lie end to end and cover the whole text,
 * blanks and comments included, because each is pushed with its start and end and the next one
 * starts at that end. They hold positions, not characters, so whoever reads a token must still
 * have the same text the reading was made from. A comment, text or quoted name that never closes
 * takes the rest of the input, and the reading records what was left open.
 */
#include "data/SqlLexer.h"

namespace tavrel {

// Works on UTF-16 units: both halves of a surrogate pair are above 0x80, so a character outside
// the basic plane stays within one word.
bool isSqlNameStart(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u >= 0x80;
}

bool isSqlNameChar(QChar c) {
    const char16_t u = c.unicode();
    return isSqlNameStart(c) || (u >= u'0' && u <= u'9') || u == u'$';
}

namespace {

using Kind = SqlToken::Kind;

// ASCII digits only; QChar's own isDigit would also accept those of other scripts.
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
bool isLineEnd(QChar c) { return c == u'\n' || c == u'\r'; }
bool isBlank(QChar c) {
    // The server's blanks; a vertical tab is none.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Serves for one reading: read() moves the result out. token() must return a position beyond the
// one it was given, or the loop in read() would not end.
class Lexer {
public:
    explicit Lexer(QStringView sql) : s(sql), n(sql.size()) {}

    SqlReading read() {
        qsizetype i = 0;
        while (i < n) {
            const qsizetype end = token(i);
            i = end;
        }
        return std::move(out);
    }

private:
    // Past the end this gives a null character, which equals none of the characters compared with
    // it, so looking ahead needs no bounds check.
    QChar at(qsizetype i) const { return i < n ? s[i] : QChar(); }

    qsizetype push(Kind kind, qsizetype start, qsizetype end) {
        out.tokens.push_back({kind, start, end - start});
        return end;
    }

    qsizetype unclosed(Kind kind, qsizetype start, const QString& what) {
        out.unclosed = what;
        return push(kind, start, n);
    }

    // Reads the token at i; returns where the next one starts.
    qsizetype token(qsizetype i) {
        const QChar c = s[i];
        const QChar next = at(i + 1);
        if (c == u'-' && next == u'-') {
            qsizetype j = i + 2;
            while (j < n && !isLineEnd(s[j])) ++j;
            return push(Kind::Comment, i, j);
        }
        if (c == u'/' && next == u'*') return blockComment(i);
        if (isBlank(c)) {
            qsizetype j = i + 1;
            while (j < n && isBlank(s[j])) ++j;
            return push(Kind::Blank, i, j);
        }
        if (c == u'\'') return text(i, i, false);
        // The prefixed forms must be tried before plain words: otherwise the e of e'a\'b' would be
        // a word of its own and the text after it would be read without backslash escapes.
        if ((c == u'e' || c == u'E') && next == u'\'') return text(i, i + 1, true);
        if ((c == u'b' || c == u'B' || c == u'x' || c == u'X' || c == u'n' || c == u'N') && next == u'\'')
            return text(i, i + 1, false);
        if ((c == u'u' || c == u'U') && next == u'&' && at(i + 2) == u'\'') return text(i, i + 2, false);
        if ((c == u'u' || c == u'U') && next == u'&' && at(i + 2) == u'"') return quotedName(i, i + 2);
        if (c == u'"') return quotedName(i, i);
        if (c == u'$') return dollar(i);
        if (isSqlNameStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isSqlNameChar(s[j])) ++j;
            return push(Kind::Word, i, j);
        }
        if (isDigit(c) || (c == u'.' && isDigit(next))) return number(i);
        if (c == u';') return push(Kind::Semicolon, i, i + 1);
        // Operators are not joined: <= gives two symbols.
        return push(Kind::Symbol, i, i + 1);
    }

    qsizetype blockComment(qsizetype i) {
        int depth = 0;
        qsizetype j = i;
        while (j < n) {
            if (s[j] == u'/' && at(j + 1) == u'*') {
                ++depth;
                j += 2;
            } else if (s[j] == u'*' && at(j + 1) == u'/') {
                j += 2;
                if (--depth == 0) return push(Kind::Comment, i, j);
            } else {
                ++j;
            }
        }
        return unclosed(Kind::Comment, i, QStringLiteral("comment"));
    }

    // A quoted text from its prefix at `start`, its quote at `quote`. Its
    // closing quote followed by blanks and "--" comments with a line end, then
    // a quote, goes on in the same way: 'a'<LF>'b' is one text.
    qsizetype text(qsizetype start, qsizetype quote, bool backslashEscapes) {
        qsizetype j = quote + 1;
        while (j < n) {
            const QChar c = s[j];
            if (backslashEscapes && c == u'\\') {
                // Skips the escaped character too, so \' does not close the text. After a
                // backslash at the very end j passes n, which does no harm: the loop stops and
                // unclosed() ends the token at n.
                j += 2;
            } else if (c == u'\'') {
                if (at(j + 1) == u'\'') {
                    j += 2;
                    continue;
                }
                const qsizetype continued = continuation(j + 1);
                // Ends right after the quote, so blanks and comments that led to no continuation
                // are read again as tokens of their own.
                if (continued < 0) return push(Kind::Text, start, j + 1);
                j = continued + 1;
            } else {
                ++j;
            }
        }
        return unclosed(Kind::Text, start, QStringLiteral("'"));
    }

    // Where the quote that continues a text lies, or -1: the blanks and
    // comments after the text hold a line end (a comment after the first line
    // end ends with one).
    qsizetype continuation(qsizetype j) const {
        bool lineEnd = false;
        while (j < n) {
            const QChar c = s[j];
            if (c == u' ' || c == u'\t' || c == u'\f') {
                ++j;
            } else if (isLineEnd(c)) {
                lineEnd = true;
                ++j;
            } else if (c == u'-' && at(j + 1) == u'-') {
                j += 2;
                while (j < n && !isLineEnd(s[j])) ++j;
                // A comment that runs to the end of the input has no quote after it.
                if (j >= n) return -1;
            } else {
                break;
            }
        }
        // Without a line end between them, 'a' 'b' stays two texts.
        return lineEnd && at(j) == u'\'' ? j : -1;
    }

    qsizetype quotedName(qsizetype start, qsizetype quote) {
        qsizetype j = quote + 1;
        while (j < n) {
            if (s[j] == u'"') {
                if (at(j + 1) != u'"') return push(Kind::QuotedName, start, j + 1);
                j += 2;
            } else {
                ++j;
            }
        }
        return unclosed(Kind::QuotedName, start, QStringLiteral("\""));
    }

    // $1, $tag$...$tag$, or a lone $.
    qsizetype dollar(qsizetype i) {
        if (isDigit(at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isDigit(s[j])) ++j;
            return push(Kind::Parameter, i, j);
        }
        qsizetype j = i + 1;
        // For $$ the second dollar is already at j and the tag is empty; otherwise j moves to the
        // dollar that ends the tag. The tag's characters are tested without isSqlNameChar, which
        // admits $ and would run past that dollar.
        if (at(j) != u'$') {
            if (!isSqlNameStart(at(j))) return push(Kind::Symbol, i, i + 1);
            while (j < n && (isSqlNameStart(s[j]) || isDigit(s[j]))) ++j;
            // Only the dollar is taken here; the name after it is read next as a word.
            if (at(j) != u'$') return push(Kind::Symbol, i, i + 1);
        }
        // Includes both dollars, so $a$ is not closed by $$ or $b$ inside the body.
        const QStringView tag = s.mid(i, j + 1 - i);
        const qsizetype close = s.indexOf(tag, j + 1);
        if (close < 0) return unclosed(Kind::Text, i, tag.toString());
        return push(Kind::Text, i, close + tag.size());
    }

    qsizetype number(qsizetype i) {
        qsizetype j = i;
        while (j < n && isDigit(s[j])) ++j;
        // A dot followed by another dot is left out, so 1..10 starts with the number 1.
        if (at(j) == u'.' && at(j + 1) != u'.') {
            ++j;
            while (j < n && isDigit(s[j])) ++j;
        }
        if (at(j) == u'e' || at(j) == u'E') {
            // The exponent counts only when a digit follows: 1e-5 is one number, while 1e gives
            // the number 1 and then the word e.
            qsizetype k = j + 1;
            if (at(k) == u'+' || at(k) == u'-') ++k;
            if (isDigit(at(k))) {
                j = k;
                while (j < n && isDigit(s[j])) ++j;
            }
        }
        return push(Kind::Number, i, j);
    }

    QStringView s;
    qsizetype n;
    SqlReading out;
};

int hexValue(QStringView digits) {
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    return ok ? value : -1;
}

// The text inside U&"...": the escape and four hex digits, or the escape, +
// and six; the escape written twice stands for itself. What does not decode
// is kept as written (the server refuses it anyway).
QString unicodeEscaped(QStringView body, QChar escape) {
    QString name;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c != escape || i + 1 >= body.size()) {
            name += c;
            continue;
        }
        if (body.at(i + 1) == escape) {
            name += escape;
            ++i;
        } else if (body.at(i + 1) == u'+' && i + 8 <= body.size() && hexValue(body.mid(i + 2, 6)) >= 0) {
            // The escape, the plus and six digits are eight characters; i moves by seven and the
            // loop adds the last one.
            const char32_t code = char32_t(hexValue(body.mid(i + 2, 6)));
            name += QString::fromUcs4(&code, 1);
            i += 7;
        } else if (i + 5 <= body.size() && hexValue(body.mid(i + 1, 4)) >= 0) {
            // Adds one UTF-16 unit, so two escapes in a row that name a surrogate pair form one
            // character. With a backslash as escape, d\0061ta becomes data.
            name += QChar(char16_t(hexValue(body.mid(i + 1, 4))));
            i += 4;
        } else {
            name += c;
        }
    }
    return name;
}

// The content of a quoted token without its prefix and quotes, doubled quotes single.
QString unquoted(QStringView token) {
    // The token's last character is its closing quote, and the first one like it is the opening
    // quote, as the prefixes hold none. For U&"a""b", 8 characters long, open is 2, the body is
    // the 4 characters a""b and the result is a"b.
    const qsizetype open = token.indexOf(token.back());
    const QString quote(token.back());
    QString body = token.mid(open + 1, token.size() - open - 2).toString();
    return body.replace(quote + quote, quote);
}

// The server keeps at most 63 bytes of a name, cut at a character's start.
QString serverLengthName(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    if (bytes.size() < 64) return name;
    // bytes[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves
    // back: after 62 ASCII letters, a two-byte character has its second byte at 63, so the cut
    // falls to 62 and the character goes as a whole.
    qsizetype cut = 63;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    return QString::fromUtf8(bytes.left(cut));
}

} // namespace

// A statement counts from its first token that is neither blank nor comment, so empty ones add
// nothing: "select 1;; -- x" is 1. Semicolons inside texts, quoted names and comments are part of
// those tokens and do not separate.
int SqlReading::statements() const {
    int count = 0;
    bool inStatement = false;
    for (const SqlToken& t : tokens) {
        if (t.kind == Kind::Semicolon) {
            inStatement = false;
        } else if (t.kind != Kind::Blank && t.kind != Kind::Comment && !inStatement) {
            inStatement = true;
            ++count;
        }
    }
    return count;
}

SqlReading readSql(QStringView sql) { return Lexer(sql).read(); }

int sqlStatementCount(QStringView sql) { return readSql(sql).statements(); }

// `sql` must be the text `reading` was made from. Gives an empty string for a token that is not a
// name.
QString sqlTokenName(QStringView sql, const SqlReading& reading, size_t index) {
    const SqlToken& t = reading.tokens.at(index);
    const QStringView token = sql.mid(t.start, t.length);
    if (t.kind == Kind::Word) {
        // The server folds only ASCII letters of an unquoted name.
        QString folded = token.toString();
        for (QChar& c : folded)
            if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
        return serverLengthName(folded);
    }
    if (t.kind != Kind::QuotedName || token.size() < 2 || token.back() != u'"') return {};
    QString name = unquoted(token);
    if (token.front() != u'"') {
        // U&"...", with the escape UESCAPE 'c' after it names, or a backslash.
        QChar escape = u'\\';
        size_t next = index + 1;
        const auto skipBlanks = [&] {
            while (next < reading.tokens.size() && (reading.tokens[next].kind == Kind::Blank ||
                                                    reading.tokens[next].kind == Kind::Comment))
                ++next;
        };
        skipBlanks();
        if (next < reading.tokens.size() && reading.tokens[next].kind == Kind::Word &&
            sql.mid(reading.tokens[next].start, reading.tokens[next].length).compare(u"uescape", Qt::CaseInsensitive) == 0) {
            ++next;
            skipBlanks();
            // Only a text that starts with a plain quote can name the escape, and only one of a
            // single character replaces the backslash.
            if (next < reading.tokens.size() && reading.tokens[next].kind == Kind::Text &&
                sql.at(reading.tokens[next].start) == u'\'') {
                const QString chosen = unquoted(sql.mid(reading.tokens[next].start, reading.tokens[next].length));
                if (chosen.size() == 1) escape = chosen.at(0);
            }
        }
        name = unicodeEscaped(name, escape);
    }
    // The cut comes after decoding because the limit is on the decoded name: \0061 is five
    // characters as written but one byte of the name.
    return serverLengthName(name);
}

} // namespace tavrel

#pragma once
#include <QString>
#include <QStringView>
#include <vector>

namespace tavrel {

// A piece of SQL text as the PostgreSQL server's lexer cuts it.
struct SqlToken {
    enum class Kind {
        Blank,        // spaces, tabs, CR, LF and form feeds
        Comment,      // "--" up to a CR or LF; "/* */", nested
        Word,         // a name or key word
        QuotedName,   // "..." or U&"..."
        Text,         // '...', E'...', U&'...', B'...', X'...', N'...', $tag$...$tag$
        Parameter,    // $1
        Number,
        Semicolon,
        Symbol,       // any other character, one at a time
    };
    Kind kind;
    qsizetype start;
    qsizetype length;
};

// SQL text read as the server reads it (standard_conforming_strings on, the
// program's setting): a character beyond ASCII is part of a name, a "--"
// comment ends at CR or LF, block comments nest, only E'...' takes backslash
// escapes (also in its parts continued on a later line), and $tag$ opens a
// quoted text only where a token starts ($1 is a parameter).
struct SqlReading {
    std::vector<SqlToken> tokens;
    // What is left open at the end ("'", "\"", "comment" or the "$tag$"); empty
    // when everything is closed.
    QString unclosed;

    // The statements the server would find: the parts between semicolons that
    // hold more than blanks and comments.
    int statements() const;
};

SqlReading readSql(QStringView sql);

// How many statements the server would find in the text.
int sqlStatementCount(QStringView sql);

// Characters that start and continue a name, as the server has them: ASCII
// letters, "_" and every character beyond ASCII; then also digits and "$".
bool isSqlNameStart(QChar c);
bool isSqlNameChar(QChar c);

// The name a Word or QuotedName token stands for, as the server reads it: a
// word with its ASCII letters in lower case, a quoted name without its quotes,
// a U&"..." name with its escapes (and the UESCAPE after it) read; cut to the
// server's 63 bytes.
QString sqlTokenName(QStringView sql, const SqlReading& reading, size_t index);

} // namespace tavrel

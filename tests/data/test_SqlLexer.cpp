#include "support/TestDb.h"

#include "data/SqlLexer.h"

#include <QScopeGuard>
#include <libpq-fe.h>

using namespace tavrel;

namespace {

class SqlLexerTest : public test::DbTest {};

// Texts the program and the server must read alike. Each syntactically sound
// one is also prepared on the server, which refuses a text of several
// statements with "cannot insert multiple commands" and nothing else.
TEST_F(SqlLexerTest, CountsStatementsAsTheServerDoes) {
    const struct {
        const char16_t* text;
        int statements;
        bool sound = true;   // the server parses it (else it refuses it whole, on any reading)
    } cases[] = {
        {u"select 1", 1},
        {u"select 1;", 1},
        {u"select 1; ; -- done", 1},
        {u"-- nothing /* here", 0},
        {u"select 1; select 2", 2},
        {u"select ';' as a, 'it''s; so' as b", 1},
        {u"select \"a;b\" from (select 1 as \"a;b\") t", 1},
        {u"select 1 as \"x\"\";y\"", 1},
        {u"select 1 as U&\"a;b\" -- ; select 2", 1},
        // A "--" comment ends at a carriage return as at a line feed.
        {u"select 'x' as v --\r; select 2; select 3", 3},
        {u"select 'x' as v --\n; select 2", 2},
        // Block comments nest.
        {u"select 1 /* ; /* ; */ ; */ as n", 1},
        {u"select 2 /* /* */ */; select 3", 2},
        // Only E'...' takes backslash escapes, also in its part continued on a later line.
        {u"select E'\\'; select 2; --' as t", 1},
        {u"select 'a\\'; select 2; --'", 2},
        {u"select e'\\\\'; select 2", 2},
        {u"select E'a' -- more\n'b\\'; select 2; --'", 1},
        {u"select 'a'\n'b\\'; select 2; --'", 2},
        {u"select U&'\\0041' as u; select 2", 2},
        // A word that ends in e before a quote is a name, not E'...': a
        // character beyond ASCII (here a no-break space) belongs to the name.
        {u"select x\u00a0e'\\'; select 2; --'", 2},
        {u"select thee'\\'; select 2; --'", 2},
        // A character beyond ASCII is part of a name, so $x$ after it opens no quoted text.
        {u"select 1 as \u20ac$x$; select 2 -- $x$", 2},
        {u"select 1 as a$b$; select $b$;$b$", 2},
        {u"select $x$ ; $y$ ; $x$ as t", 1},
        {u"select $\u00e9$;$\u00e9$ as t", 1},
        {u"select $$;$$ as t", 1},
        {u"select $1; select 2", 2},
        {u"select 1$a$;$a$", 1, false},
        // The server's blanks are space, tab, CR, LF and form feed; a vertical
        // tab is none, and a no-break space, beyond ASCII, is part of a name.
        {u"select\f1;\f", 1},
        {u"select\f1;\fselect\f2", 2},
        {u"select 1;\v", 2, false},
        {u"select\v1", 1, false},
        {u"select 1 as a\u00a0b", 1},
        {u"select 1;\u00a0", 2, false},
        {u"select\u00a01", 1, false},
    };
    const ConnectionParams p = test::serverParams(mDatabase);
    const QByteArray conninfo = QStringLiteral("host='%1' port=%2 user='%3' password='%4' dbname='%5'")
                                    .arg(p.host)
                                    .arg(p.port)
                                    .arg(p.user, p.password, p.database)
                                    .toUtf8();
    PGconn* server = PQconnectdb(conninfo.constData());
    ASSERT_EQ(PQstatus(server), CONNECTION_OK) << PQerrorMessage(server);
    const auto closeServer = qScopeGuard([server] { PQfinish(server); });
    int serial = 0;
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(sqlStatementCount(text), c.statements);
        EXPECT_TRUE(readSql(text).unclosed.isEmpty());
        if (c.statements == 0) continue;
        const QByteArray name = "lexer_case_" + QByteArray::number(++serial);
        PGresult* r = PQprepare(server, name.constData(), text.toUtf8().constData(), 0, nullptr);
        const QByteArray error = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        const int position = QByteArray(PQresultErrorField(r, PG_DIAG_STATEMENT_POSITION)).toInt();
        PQclear(r);
        if (c.sound) {
            EXPECT_EQ(error.contains("cannot insert multiple commands"), c.statements > 1) << error.constData();
            continue;
        }
        // Refused whole where it stops reading: at a character the program takes for no blank either.
        ASSERT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains("cannot insert multiple commands")) << error.constData();
        ASSERT_GT(position, 0) << error.constData();
        for (const SqlToken& t : readSql(text).tokens) {
            if (t.start <= position - 1 && position - 1 < t.start + t.length) {
                EXPECT_NE(t.kind, SqlToken::Kind::Blank) << error.constData() << " at " << position;
            }
        }
    }
}

TEST(SqlLexer, TellsWhatIsLeftOpen) {
    const struct {
        const char* text;
        const char* unclosed;
    } cases[] = {
        {"select 'a", "'"},           {"select E'a\\'", "'"},       {"select \"a", "\""},
        {"select /* /* */ a", "comment"}, {"select $q$ a $Q$", "$q$"}, {"select $q$ a $q$", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readSql(QString::fromUtf8(c.text)).unclosed, QString::fromUtf8(c.unclosed));
    }
}

// The names a text gives, as the server reads them.
TEST(SqlLexer, ReadsNamesAsTheServerDoes) {
    const struct {
        const char16_t* text;
        const char16_t* names;   // each Word and QuotedName, joined by "|"
    } cases[] = {
        {u"Select * FROM Infants", u"select|from|infants"},
        {u"\"SecurityInfo\" \"a\"\"b\"", u"SecurityInfo|a\"b"},
        {u"U&\"\\0069nfants\"", u"infants"},
        {u"u&\"!0069nfants\" UESCAPE '!'", u"infants|uescape"},
        {u"U&\"\\+000069nfants\\\\\"", u"infants\\"},
        {u"\u00c9COLE a$b \u20ac$x$", u"\u00c9cole|a$b|\u20ac$x$"},
        {u"e'x' b'1' x'1f' n'y' U&'z'", u""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        const SqlReading reading = readSql(text);
        QStringList names;
        for (size_t t = 0; t < reading.tokens.size(); ++t)
            if (reading.tokens[t].kind == SqlToken::Kind::Word || reading.tokens[t].kind == SqlToken::Kind::QuotedName)
                names << sqlTokenName(text, reading, t);
        EXPECT_EQ(names.join(u'|'), QString::fromUtf16(c.names));
    }
    // The server keeps 63 bytes of a name, cut at a character's start.
    const QString longName = QString(62, u'a') + QStringLiteral("\u00e9tail");
    const SqlReading reading = readSql(longName);
    EXPECT_EQ(sqlTokenName(longName, reading, 0), QString(62, u'a'));
}

} // namespace

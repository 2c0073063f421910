#include "data/StatementKind.h"
#include "data/SqlLexer.h"

#include <QRegularExpression>
#include <cctype>
#include <cstring>

namespace tavrel::conn {

// The statement with leading blanks, comments and parentheses left out, in lower case.
QByteArray statementHead(const QByteArray& sql) {
    qsizetype i = 0;
    for (;;) {
        while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
        if (sql.mid(i, 2) == "--") {
            // The server ends such a comment at CR as at LF.
            qsizetype end = i + 2;
            while (end < sql.size() && sql[end] != '\n' && sql[end] != '\r') ++end;
            if (end >= sql.size()) return {};
            i = end + 1;
        } else if (sql.mid(i, 2) == "/*") {
            const qsizetype end = sql.indexOf("*/", i + 2);
            if (end < 0) return {};
            i = end + 2;
        } else {
            break;
        }
    }
    // Long enough for the longest head a rule looks for ("set constraints"),
    // its words one blank apart however they were written.
    return sql.mid(i, 40).simplified().toLower();
}

bool startsWithWord(const QByteArray& head, const char* word) {
    const qsizetype n = qsizetype(std::strlen(word));
    return head.startsWith(word) && (head.size() == n || !std::isalnum(static_cast<unsigned char>(head[n])));
}

namespace {
// A blank as QByteArray::simplified() takes it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next run of non-blanks from `at` on (empty at the end); `at` moves past it.
QByteArrayView nextWord(QByteArrayView text, qsizetype& at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    const qsizetype start = at;
    while (at < text.size() && !isBlank(text[at])) ++at;
    return text.sliced(start, at - start);
}

// Whether `text` begins with `word` (lower case), ASCII letters in any case.
bool beginsWithWord(QByteArrayView text, const char* word) {
    const qsizetype n = qsizetype(std::strlen(word));
    if (text.size() < n) return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != word[i]) return false;
    }
    return true;
}
bool isWord(QByteArrayView text, const char* word) {
    return text.size() == qsizetype(std::strlen(word)) && beginsWithWord(text, word);
}
} // namespace

// A read changes nothing, so nothing is undone when it fails: it runs without
// a savepoint. Reads that lock rows may fail on a lock a routine waits out
// and retries, so they keep theirs. Asked of every statement sent, so the
// text is read in place, a word (a run between blanks) at a time.
bool isPlainRead(const QByteArray& sql) {
    const QByteArray head = statementHead(sql);
    if (startsWithWord(head, "show") || startsWithWord(head, "values")) return true;
    if (!startsWithWord(head, "select")) return false;
    // Not a read that locks ("for update", "for share", "for no key ...",
    // "for key share") or one that stores its rows ("into").
    qsizetype at = 0;
    QByteArrayView word = nextWord(sql, at), second = nextWord(sql, at), third = nextWord(sql, at);
    while (!word.isEmpty()) {
        if (isWord(word, "into")) return false;
        if (isWord(word, "for") &&
            (beginsWithWord(second, "update") || beginsWithWord(second, "share") ||
             (isWord(second, "no") && beginsWithWord(third, "key")) ||
             (isWord(second, "key") && beginsWithWord(third, "share"))))
            return false;
        word = second;
        second = third;
        third = nextWord(sql, at);
    }
    return true;
}

// A query of common table expressions that only read (a list's read kept
// apart from its joins): no word of it inserts, updates, deletes, merges or
// locks. A word that only looks so (a column named "delete") counts as a write.
bool isReadingWith(const QByteArray& sql) {
    if (!startsWithWord(statementHead(sql), "with")) return false;
    static const QRegularExpression writes(
        QStringLiteral("\\b(insert|update|delete|merge|into|for\\s+(update|share|no\\s+key|key\\s+share))\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return !writes.match(QString::fromUtf8(sql)).hasMatch();
}

bool isTransactionControl(const QByteArray& sql) {
    qsizetype at = 0;
    while (at < sql.size() && isBlank(sql[at])) ++at;
    const QByteArrayView head = QByteArrayView(sql).sliced(at);
    for (const char* word : {"begin", "commit", "rollback", "savepoint", "release", "start", "end"})
        if (beginsWithWord(head, word)) return true;
    return false;
}

// A statement that changes stored data: outside a transaction it is stored as
// it runs. Reads, transaction control and session settings are not.
bool storesAsItRuns(const QByteArray& sql) {
    if (isPlainRead(sql) || isTransactionControl(sql)) return false;
    const QByteArray head = statementHead(sql);
    for (const char* word : {"set", "reset", "show", "deallocate", "discard"})
        if (startsWithWord(head, word)) return false;
    return true;
}

namespace {
// Functions a plain read may call and still change nothing that outlives its
// session, and words that stand before a parenthesis without being a call.
// Any other call (the program's own functions above all, some of which
// write) makes the read one that is not sent twice.
const QSet<QString>& harmlessCalls() {
    static const QSet<QString> names = [] {
        QSet<QString> n;
        for (const char* name :
             {"count", "max", "min", "sum", "avg", "coalesce", "nullif", "greatest", "least", "string_agg", "array_agg",
              "bool_and", "bool_or", "every", "concat", "concat_ws", "upper", "lower", "trim", "btrim", "ltrim", "rtrim",
              "length", "char_length", "substring", "substr", "replace", "position", "strpos", "split_part", "left",
              "right", "lpad", "rpad", "format", "quote_ident", "quote_literal", "quote_nullable", "to_regclass",
              "to_regtype", "to_regprocedure", "to_regproc", "to_regnamespace", "current_setting", "current_database",
              "current_schema", "current_user", "session_user", "version", "unnest", "generate_series", "array_length",
              "array_position", "cardinality", "string_to_array", "array_to_string", "to_char", "to_date",
              "to_timestamp", "to_number", "date_trunc", "date_part", "extract", "now", "clock_timestamp",
              "statement_timestamp", "transaction_timestamp", "timezone", "age", "make_date", "make_time",
              "make_timestamp", "make_interval", "abs", "round", "floor", "ceil", "ceiling", "trunc", "mod", "power",
              "sqrt", "row_number", "rank", "dense_rank", "lag", "lead", "first_value", "last_value", "cast",
              "exists", "in", "any", "all", "some", "as", "from", "join", "on", "where", "and", "or", "not", "select",
              "over", "filter", "within", "case", "when", "then", "else", "values", "row", "array", "using", "by",
              "having", "union", "except", "intersect", "is", "like", "ilike", "similar", "between", "distinct",
              "lateral", "with", "partition", "order", "group", "limit", "offset", "into", "set", "regexp_replace",
              "regexp_match", "regexp_matches", "md5", "encode", "decode", "convert_from", "convert_to",
              "octet_length", "bit_length", "translate", "initcap", "reverse", "repeat", "chr", "ascii",
              "pg_typeof", "format_type", "has_table_privilege", "has_schema_privilege", "has_function_privilege",
              "has_column_privilege", "pg_has_role", "obj_description", "col_description", "pg_get_expr",
              "pg_get_indexdef", "pg_get_constraintdef", "pg_get_viewdef", "pg_get_functiondef",
              "pg_table_is_visible", "pg_backend_pid", "pg_postmaster_start_time", "inet_server_addr",
              "inet_server_port", "pg_is_in_recovery", "txid_current_if_assigned", "pg_current_xact_id_if_assigned",
              "pg_xact_status", "pg_control_system", "pg_control_checkpoint", "pg_current_wal_insert_lsn", "jsonb_build_object",
              "json_build_object", "jsonb_agg", "json_agg", "row_to_json", "to_json", "to_jsonb", "numeric", "int",
              "integer", "bigint", "smallint", "text", "varchar", "char", "character", "timestamp", "timestamptz",
              "date", "time", "interval", "boolean", "float", "double", "real", "decimal", "overlay", "overlaps",
              "isfinite", "justify_days", "justify_hours", "sign", "div", "log", "ln", "exp", "random",
              "set_config", "savemarkstored", "array_remove", "array_append", "array_cat", "array_agg", "bit_and", "bit_or",
              "percentile_cont", "percentile_disc", "mode", "ntile", "cume_dist", "percent_rank", "nth_value",
              "generate_subscripts", "regexp_split_to_table", "regexp_split_to_array", "starts_with",
              "pg_size_pretty", "pg_relation_size", "pg_total_relation_size", "pg_get_userbyid", "pg_encoding_to_char",
              "pg_client_encoding", "to_hex", "width_bucket", "range", "tstzrange", "daterange", "lower_inc",
              "upper_inc", "isempty", "pg_catalog"})
            n.insert(QString::fromLatin1(name));
        return n;
    }();
    return names;
}
} // namespace

// Whether a statement whose answer was lost may be sent again on a new
// session: only when running it twice changes nothing a second session or a
// later moment can see. A plain read that calls only harmless functions
// (none of the program's own: dbo.NextKey, say, draws keys, others write)
// and session set-up qualify; a write, a text of several statements and
// transaction control never do.
bool mayRunAgain(const QByteArray& sql) {
    const QByteArray head = statementHead(sql);
    if (startsWithWord(head, "set") && !head.startsWith("set transaction") && !head.startsWith("set constraints"))
        return sqlStatementCount(QString::fromUtf8(sql)) == 1;
    if (startsWithWord(head, "deallocate") || startsWithWord(head, "begin")) return sqlStatementCount(QString::fromUtf8(sql)) == 1;
    if (!isPlainRead(sql)) return false;
    const QString text = QString::fromUtf8(sql);
    const SqlReading reading = readSql(text);
    if (!reading.unclosed.isEmpty() || reading.statements() != 1) return false;
    const auto& tokens = reading.tokens;
    const auto nextSolid = [&](size_t i) {
        for (++i; i < tokens.size(); ++i)
            if (tokens[i].kind != SqlToken::Kind::Blank && tokens[i].kind != SqlToken::Kind::Comment) return i;
        return tokens.size();
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& t = tokens[i];
        if (t.kind != SqlToken::Kind::Word && t.kind != SqlToken::Kind::QuotedName) continue;
        const size_t next = nextSolid(i);
        if (next >= tokens.size() || tokens[next].kind != SqlToken::Kind::Symbol) continue;
        const QChar after = text.at(tokens[next].start);
        const QString name = sqlTokenName(text, reading, i);
        if (after == u'.') {
            // A qualified call counts by its schema: only the catalogue's own are harmless.
            if (name != QLatin1String("pg_catalog") && name != QLatin1String("information_schema")) {
                const size_t member = nextSolid(next);
                const size_t paren = nextSolid(member);
                if (paren < tokens.size() && tokens[paren].kind == SqlToken::Kind::Symbol &&
                    text.at(tokens[paren].start) == u'(')
                    return false;
            }
            continue;
        }
        if (after != u'(') continue;
        // The name of a call qualified by pg_catalog was seen with its schema above.
        if (!harmlessCalls().contains(name)) return false;
    }
    return true;
}

// Statements the server runs only outside a transaction block.
bool runsOnlyAlone(const QByteArray& sql) {
    const QByteArray head = statementHead(sql);
    for (const char* words : {"vacuum", "alter system", "create database", "drop database", "create tablespace",
                              "drop tablespace", "reindex system", "reindex database"})
        if (head.startsWith(words)) return true;
    return head.contains("concurrently");
}

// The names a statement calls (lower case, without their schema).
QSet<QString> calledNames(const QByteArray& sql) {
    const QString text = QString::fromUtf8(sql);
    const SqlReading reading = readSql(text);
    const auto& tokens = reading.tokens;
    QSet<QString> names;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& t = tokens[i];
        if (t.kind != SqlToken::Kind::Word && t.kind != SqlToken::Kind::QuotedName) continue;
        size_t next = i + 1;
        while (next < tokens.size() &&
               (tokens[next].kind == SqlToken::Kind::Blank || tokens[next].kind == SqlToken::Kind::Comment))
            ++next;
        if (next < tokens.size() && tokens[next].kind == SqlToken::Kind::Symbol && text.at(tokens[next].start) == u'(')
            names.insert(sqlTokenName(text, reading, i).toLower());
    }
    return names;
}

// Whether a write adds rows (or draws a key for one): sent again by the same
// press, it would store them twice.
bool addsRows(const QByteArray& sql) {
    const QByteArray head = statementHead(sql);
    const QByteArray text = sql.toLower();
    return startsWithWord(head, "insert") || startsWithWord(head, "copy") || text.contains("nextkey(") ||
           (startsWithWord(head, "with") && text.contains("insert into"));
}

// Whether a read locks the rows it reads (the lock a press takes before it writes).
bool locksRows(const QByteArray& sql) {
    if (!startsWithWord(statementHead(sql), "select") || isPlainRead(sql)) return false;
    const QByteArray words = ' ' + sql.simplified().toLower() + ' ';
    return words.contains(" for update") || words.contains(" for no key update") || words.contains(" for share") ||
           words.contains(" for key share");
}

} // namespace tavrel::conn

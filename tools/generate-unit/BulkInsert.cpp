/*
 * Writes rows to one table in batches, each an INSERT that unnests one bound array per column. The
 * constructor reads the table's columns from the catalogue and settles which of the caller's
 * columns are written; in IfPresent mode it may mark the whole table as skipped, after which add
 * and flush do nothing. add appends each cell to its column's array and flush sends the arrays and
 * empties them. The caller must flush after the last row, as no destructor does it.
 */
#include "generate-unit/BulkInsert.h"

#include "data/Connection.h"
#include "data/RuntimeError.h"

#include <algorithm>

namespace tavrel {

namespace {

[[noreturn]] void bulkError(const QString& message) {
    throw RuntimeError(err::InvalidProcedureCall, message, QStringLiteral("BulkInsert"));
}

// Appends one element to an array literal: quoted text with backslash escapes, or NULL.
void appendElement(QByteArray& array, const Cell& cell) {
    if (!array.isEmpty()) array += ',';
    if (cell.isNull()) {
        array += "NULL";
        return;
    }
    // Numbers and t or f hold no comma, brace or quote and go in bare. Text is quoted, which also
    // keeps an empty string or the word NULL apart from a real null.
    if (!cell.isQuoted()) {
        array += cell.bytes();
        return;
    }
    array += '"';
    for (const char c : cell.bytes()) {
        if (c == '"' || c == '\\') array += '\\';
        array += c;
    }
    array += '"';
}

} // namespace

BulkInsert::BulkInsert(Connection& cn, const QString& table, const QStringList& columns, Mode mode,
                       bool ignoreExisting)
    : mCn(cn), mTable(table), mGivenCount(static_cast<int>(columns.size())), mIgnoreExisting(ignoreExisting) {
    struct CatalogueColumn {
        QString name;
        QString type;
        bool required;
    };
    std::vector<CatalogueColumn> catalogue;
    // to_regclass gives null for an unknown table, so the query returns no rows instead of
    // failing. A column counts as required when it is not null and has neither a default nor an
    // identity.
    PgResult r = cn.exec(QStringLiteral("select a.attname::text, format_type(a.atttypid, a.atttypmod), "
                                        "a.attnotnull and not a.atthasdef and a.attidentity = '' "
                                        "from pg_attribute a where a.attrelid = to_regclass($1) "
                                        "and a.attnum > 0 and not a.attisdropped order by a.attnum"),
                         {table});
    for (int i = 0; i < r.rows(); ++i)
        catalogue.push_back({r.text(i, 0), r.text(i, 1), r.value(i, 2).toBool()});
    for (const auto& c : catalogue) mExisting.push_back(c.name);

    if (catalogue.empty()) {
        if (mode == Mode::Strict) bulkError(QStringLiteral("The table %1 does not exist.").arg(table));
        mUsable = false;
        mSkipReason = QStringLiteral("no table %1").arg(table);
        return;
    }
    for (int i = 0; i < columns.size(); ++i) {
        // PostgreSQL folds unquoted names to lower case, so the mixed-case names given by callers
        // are compared in that form.
        const QString lower = columns.at(i).toLower();
        const auto found = std::find_if(catalogue.begin(), catalogue.end(),
                                        [&](const CatalogueColumn& c) { return c.name == lower; });
        if (found == catalogue.end()) {
            if (mode == Mode::Strict) bulkError(QStringLiteral("The table %1 has no column %2.").arg(table, columns.at(i)));
            continue;
        }
        // The index keeps the cell's place among the given ones: if the second of three columns is
        // missing, the targets read cells 0 and 2.
        mTargets.push_back({columns.at(i), found->type, i});
    }
    for (const auto& c : catalogue) {
        if (!c.required) continue;
        const bool given = std::any_of(mTargets.begin(), mTargets.end(),
                                       [&](const Target& t) { return t.name.toLower() == c.name; });
        if (given) continue;
        if (mode == Mode::Strict) bulkError(QStringLiteral("The table %1 needs a value for %2.").arg(table, c.name));
        mUsable = false;
        mSkipReason = QStringLiteral("%1 needs %2, which is not generated").arg(table, c.name);
        return;
    }
    mArrays.resize(mTargets.size());
}

bool BulkInsert::hasColumn(const QString& column) const {
    return std::find(mExisting.begin(), mExisting.end(), column.toLower()) != mExisting.end();
}

void BulkInsert::add(std::initializer_list<Cell> cells) {
    // Compared with the columns given, not those found, and before the usable test, so a row of
    // the wrong length is reported even for a skipped table.
    if (static_cast<int>(cells.size()) != mGivenCount)
        bulkError(QStringLiteral("A row of %1 has %2 values for %3 columns.").arg(mTable).arg(cells.size()).arg(mGivenCount));
    if (!mUsable) return;
    for (size_t t = 0; t < mTargets.size(); ++t) appendElement(mArrays[t], *(cells.begin() + mTargets[t].given));
    if (++mPending >= kBatchRows) flush();
}

void BulkInsert::flush() {
    if (!mUsable || mPending == 0) return;
    QStringList names, arrays;
    QVariantList values;
    for (size_t t = 0; t < mTargets.size(); ++t) {
        names << mTargets[t].name;
        // The cast gives each array the column's own type, so the server parses the element texts
        // as it would for that column.
        arrays << QStringLiteral("$%1::%2[]").arg(t + 1).arg(mTargets[t].type);
        values << QString::fromUtf8('{' + mArrays[t] + '}');
        mArrays[t].clear();
    }
    // Table and column names are the generator's own and were found in the catalogue above.
    QString sql = QStringLiteral("INSERT INTO %1 (%2) SELECT * FROM unnest(%3)")
                      .arg(mTable, names.join(QStringLiteral(", ")), arrays.join(QStringLiteral(", ")));
    if (mIgnoreExisting) sql += QStringLiteral(" ON CONFLICT DO NOTHING");
    mWritten += mCn.Execute(sql, values);
    mPending = 0;
}

} // namespace tavrel

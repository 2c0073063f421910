/*
 * Builds and runs the SQL that keeps one ordered list of codes, in whichever table and columns the
 * Config names. The two adding calls open a transaction, hold the list, ask isDuplicate and only
 * then insert, so that the answer still stands when the row is written. A line's position is its
 * SortSeq: it goes in at its target's order plus 5, and renumber spreads the list to 10, 20, 30
 * again before the commit.
 */
#include "calc/SortedLineList.h"

#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/ReferenceWords.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"

namespace tavrel {

// Table and column names become part of the SQL text, because placeholders can stand for values
// only.
SortedLineList::SortedLineList(Config config) : mConfig(std::move(config)) {
    // The names come from the screens' own constants; checked all the same.
    for (const QString* name : {&mConfig.table, &mConfig.keyColumn, &mConfig.codeColumn})
        CheckedIdentifier(*name);
    for (const QString* name : {&mConfig.scopeColumn, &mConfig.nameColumn, &mConfig.detailTable, &mConfig.parentTable})
        if (!name->isEmpty()) CheckedIdentifier(*name);
}

// Without an owner column the condition is the word true, so callers can place it after "where" or
// "and" unchanged. The number must match the place of scopeValues() among the bound values:
// isDuplicate binds the code as $1 and so passes 2.
QString SortedLineList::scopeWhere(int placeholder) const {
    if (mConfig.scopeColumn.isEmpty()) return QStringLiteral("true");
    return mConfig.scopeColumn + QStringLiteral(" = $") + QString::number(placeholder);
}

QVariantList SortedLineList::scopeValues() const {
    return mConfig.scopeColumn.isEmpty() ? QVariantList{} : QVariantList{mConfig.scopeValue};
}

bool SortedLineList::isDuplicate(const QString& code) const {
    if (mConfig.repeatableCodes.contains(code)) return false;
    QVariantList values{code};
    values += scopeValues();
    const PgResult r = DE1().CNN1.exec(QStringLiteral("select 1 from ") + mConfig.table + QStringLiteral(" where ") +
                                           mConfig.codeColumn + QStringLiteral(" = $1 and ") + scopeWhere(2) +
                                           QStringLiteral(" limit 1"),
                                       values);
    return r.rows() > 0;
}

// Both kinds of lock last until the transaction ends, so this must run inside the caller's
// TransactionScope.
void SortedLineList::holdList() const {
    Connection& cn = DE1().CNN1;
    if (mConfig.parentTable.isEmpty() || mConfig.scopeColumn.isEmpty()) {
        // No owner row to hold: the adds of this table wait for each other.
        cn.exec(QStringLiteral("select pg_advisory_xact_lock(hashtext($1))"),
                {QStringLiteral("SortedLineList ") + mConfig.table.toLower()});
        return;
    }
    // The row lock makes other adds for this owner, and a delete of it, wait, yet lets through the
    // weaker lock that a foreign key check takes. No row back means the owner is gone.
    if (cn.exec(QStringLiteral("select 1 from ") + mConfig.parentTable + QStringLiteral(" where ") + scopeWhere(1) +
                    QStringLiteral(" for no key update"),
                scopeValues())
            .rows() == 0)
        throw RuntimeError(dberr::ChangedElsewhere,
                           QStringLiteral("The %1 was deleted at another workstation.  Nothing was saved.")
                               .arg(ReferenceParentNoun(mConfig.parentTable)),
                           QStringLiteral("SortedLineList"));
}

// Placeholders are numbered from the size of values, so optional columns may come or go: owner and
// name become $4 and $5, a name alone $4. The leading 0 is replaced by a new key on each attempt.
std::optional<std::int32_t> SortedLineList::insertLine(const QString& code, std::int32_t sortSeq) {
    QString columns = mConfig.keyColumn + QStringLiteral(", ") + mConfig.codeColumn + QStringLiteral(", SortSeq");
    QString places = QStringLiteral("$1, $2, $3");
    QVariantList values{0, code, sortSeq};
    if (!mConfig.scopeColumn.isEmpty()) {
        columns += QStringLiteral(", ") + mConfig.scopeColumn;
        values << mConfig.scopeValue;
        places += QStringLiteral(", $") + QString::number(values.size());
    }
    if (!mConfig.nameColumn.isEmpty()) {
        columns += QStringLiteral(", ") + mConfig.nameColumn;
        values << code;
        places += QStringLiteral(", $") + QString::number(values.size());
    }
    const QString sql = QStringLiteral("insert into ") + mConfig.table + QStringLiteral(" (") + columns +
                        QStringLiteral(") values (") + places + u')';
    for (int attempt = 1;; ++attempt) {
        values[0] = GetNewKey(mConfig.table, mConfig.keyColumn);
        try {
            DE1().CNN1.Execute(sql, values);
            return values[0].toInt();
        } catch (const RuntimeError& e) {
            // A unique violation can come from the key or from the code, and isDuplicate tells
            // which. A repeatable code never counts as a duplicate, so it goes on to the next key.
            if (!e.isUniqueViolation()) throw;
            // The code stored meanwhile by a writer that held nothing: the
            // table's key on the code refused this one, a duplicate as any.
            if (isDuplicate(code)) return std::nullopt;
            // A key taken moves on to the next.
            if (attempt >= kKeyAttempts) throw;
        }
    }
}

// Equal orders are settled by key, so the result is definite: 10, 15, 20, 30 become 10, 20, 30,
// 40.
void SortedLineList::renumber() {
    DE1().CNN1.Execute(QStringLiteral("update ") + mConfig.table + QStringLiteral(" set SortSeq = n.Place * 10 from "
                                                                              "(select ") +
                           mConfig.keyColumn + QStringLiteral(" as LineKey, row_number() over (order by SortSeq, ") +
                           mConfig.keyColumn + QStringLiteral(") as Place from ") + mConfig.table +
                           QStringLiteral(" where ") + scopeWhere(1) + QStringLiteral(") n where ") + mConfig.table +
                           u'.' + mConfig.keyColumn + QStringLiteral(" = n.LineKey"),
                       scopeValues());
}

std::optional<std::int32_t> SortedLineList::append(const QString& code) {
    TransactionScope tx(DE1().CNN1, QStringLiteral("line_append"));
    holdList();
    if (isDuplicate(code)) return std::nullopt;
    const PgResult r = DE1().CNN1.exec(QStringLiteral("select max(SortSeq) from ") + mConfig.table +
                                           QStringLiteral(" where ") + scopeWhere(1),
                                       scopeValues());
    const QVariant top = r.rows() ? r.value(0, 0) : QVariant();
    // max gives null for an empty list, so the first line gets 1 and the next ones 11 and 21.
    // Steps of 10 leave room for the 5 that insertBelow and move add.
    const std::int32_t sortSeq = (!top.isValid() || top.isNull()) ? 1 : top.toInt() + 10;
    const std::optional<std::int32_t> key = insertLine(code, sortSeq);
    if (key) tx.commit();
    return key;
}

std::optional<std::int32_t> SortedLineList::insertBelow(std::int32_t targetOrder, const QString& code) {
    TransactionScope tx(DE1().CNN1, QStringLiteral("line_insert"));
    holdList();
    if (isDuplicate(code)) return std::nullopt;
    const std::optional<std::int32_t> key = insertLine(code, targetOrder + 5);
    if (!key) return key;
    renumber();
    tx.commit();
    return key;
}

// With lines at 10, 20 and 30, moving the first below the last gives it 35, and renumber turns 20,
// 30, 35 into 10, 20, 30. A line at 20 moved onto itself becomes 25 and returns to 20.
void SortedLineList::move(std::int32_t key, std::int32_t targetOrder) {
    TransactionScope tx(DE1().CNN1, QStringLiteral("line_move"));
    DE1().CNN1.Execute(QStringLiteral("update ") + mConfig.table + QStringLiteral(" set SortSeq = $1 where ") +
                           mConfig.keyColumn + QStringLiteral(" = $2"),
                       {targetOrder + 5, key});
    renumber();
    tx.commit();
}

// The gap left behind does not disturb the order, so nothing is renumbered. keyColumn serves both
// deletes, so the detail table must use the same column name.
void SortedLineList::remove(std::int32_t key, bool withDetails) {
    TransactionScope tx(DE1().CNN1, QStringLiteral("line_delete"));
    // The detail rows refer to the line: they go first.
    if (withDetails && !mConfig.detailTable.isEmpty())
        DE1().CNN1.Execute(QStringLiteral("delete from ") + mConfig.detailTable + QStringLiteral(" where ") +
                               mConfig.keyColumn + QStringLiteral(" = $1"),
                           {key});
    DE1().CNN1.Execute(QStringLiteral("delete from ") + mConfig.table + QStringLiteral(" where ") + mConfig.keyColumn +
                           QStringLiteral(" = $1"),
                       {key});
    tx.commit();
}

} // namespace tavrel

/*
 * Holds a table in memory, each row a list of values in field order. Access by field name passes
 * through requireField and a row number through requireRow, so a bad one raises an error before a
 * cell is touched. Values go through fitted on their way in, from appendRow and setValue alike. A
 * row number is good only until the next sort moves the rows.
 */
#include "labs/ResultList.h"

#include "data/RuntimeError.h"

#include <algorithm>

namespace tavrel {

int ResultList::fieldIndex(const QString& name) const {
    for (int i = 0; i < int(mFields.size()); ++i)
        if (mFields[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int ResultList::requireField(const QString& name) const {
    const int index = fieldIndex(name);
    if (index < 0) raiseError(err::ItemNotFound);
    return index;
}

void ResultList::requireRow(int row) const {
    if (row < 0 || row >= rowCount()) raiseError(err::SubscriptOutOfRange);
}

QVariant ResultList::fitted(int field, const QVariant& value) const {
    const int size = mFields[field].size;
    // Values other than strings stay uncut even in a sized field. With size 3, "abcd" is stored as
    // "abc".
    if (size <= 0 || value.isNull() || value.typeId() != QMetaType::QString) return value;
    return value.toString().left(size);
}

int ResultList::appendRow(const QVariantMap& values) {
    // All names are checked before the row is built, so an unknown one leaves the list unchanged.
    for (auto it = values.cbegin(); it != values.cend(); ++it) requireField(it.key());
    QVariantList row;
    for (int i = 0; i < int(mFields.size()); ++i) {
        QVariant value = QString();
        // Keys that differ only in case hit the same field and the later one in map order wins:
        // "Id" beats "ID".
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key().compare(mFields[i].name, Qt::CaseInsensitive) == 0) value = it.value();
        row << fitted(i, value);
    }
    mRows.push_back(std::move(row));
    return rowCount() - 1;
}

QVariant ResultList::value(int row, const QString& field) const {
    const int f = requireField(field);
    requireRow(row);
    return mRows[row][f];
}

void ResultList::setValue(int row, const QString& field, const QVariant& value) {
    const int f = requireField(field);
    requireRow(row);
    mRows[row][f] = fitted(f, value);
}

int ResultList::findRow(const QString& field, const QVariant& value) const {
    const int f = requireField(field);
    const QString wanted = value.toString();
    // A null cell never matches, not even when empty text is wanted.
    for (int row = 0; row < rowCount(); ++row)
        if (!mRows[row][f].isNull() && mRows[row][f].toString() == wanted) return row;
    return -1;
}

void ResultList::sortBy(const QString& field) {
    const int f = requireField(field);
    std::stable_sort(mRows.begin(), mRows.end(), [f](const QVariantList& a, const QVariantList& b) {
        return a[f].toString().compare(b[f].toString(), Qt::CaseInsensitive) < 0;
    });
}

} // namespace tavrel

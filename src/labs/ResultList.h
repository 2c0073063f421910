#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace tavrel {

// An in-memory list of result rows with named fields, as a lab screen keeps
// the results of one entry until it saves them. Rows are numbered from 0 in
// the order of the last sort. Text fields hold at most their size.
class ResultList {
public:
    struct Field {
        QString name;
        int size = 0;   // characters of a text field; 0: no limit
    };

    ResultList() = default;
    explicit ResultList(std::vector<Field> fields) : mFields(std::move(fields)) {}

    const std::vector<Field>& fields() const { return mFields; }
    // The field's position, ignoring case; -1 when the list has no such field.
    int fieldIndex(const QString& name) const;

    int rowCount() const { return int(mRows.size()); }
    // Adds a row (values by field name; missing fields are empty text) and returns its number.
    int appendRow(const QVariantMap& values);
    // The row's value of the field. Raises error 9 for a row that does not
    // exist and 3265 for an unknown field.
    QVariant value(int row, const QString& field) const;
    void setValue(int row, const QString& field, const QVariant& value);

    // The first row whose field equals the value (text compared exactly), or -1.
    int findRow(const QString& field, const QVariant& value) const;
    // Sorts the rows by the field, ascending, ignoring case; equal rows keep their order.
    void sortBy(const QString& field);

private:
    int requireField(const QString& name) const;
    void requireRow(int row) const;
    QVariant fitted(int field, const QVariant& value) const;

    std::vector<Field> mFields;
    std::vector<QVariantList> mRows;
};

} // namespace tavrel

#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace tavrel {


// The rows a report shows: the columns its query returned, then only the
// selected rows, in the order of its groups.
class ReportData {
public:
    ReportData() = default;
    ReportData(QStringList columns, std::vector<QVariantList> rows);

    const QStringList& columns() const { return mColumns; }
    const std::vector<QVariantList>& rows() const { return mRows; }

    // The column a field reference names: the column called exactly so (any
    // case), else the one column called like its part after the last dot; -1
    // when there is none. Raises when that part names several columns.
    int columnIndex(const QString& reference) const;
    // As columnIndex, but raises a RuntimeError naming a field the data lacks.
    int requireColumn(const QString& reference) const;

    // Orders the rows by the columns, Null first; rows that tie keep their order.
    void sortBy(const std::vector<int>& columns);

private:
    QStringList mColumns;
    std::vector<QVariantList> mRows;
};

// A value as the report prints it: moments with a date pattern
// ("MM/dd/yyyy hh:mm"), numbers with a pattern such as "0.00" (its decimals;
// a comma groups thousands), anything else (or without a pattern) in its
// general text form; Null is empty. Line breaks become "\n".
QString formatReportValue(const QVariant& value, const QString& format);

} // namespace tavrel

/*
 * Finds the columns that field references name, orders rows by such columns and turns single
 * values into printed text. Column numbers from requireColumn are what sortBy and readers of the
 * rows index with, whereas columnIndex can also answer -1. Sorting and printing both pass a value
 * through reportFormulaValue first, so they judge its kind alike. Failures here are raised as
 * RuntimeError with ReportRunnerError.
 */
#include "host/reports/ReportData.h"
#include "core/ReportRunner.h"
#include "data/VbText.h"
#include "host/reports/ReportFormula.h"
#include "data/RuntimeError.h"

#include <QHash>
#include <QLocale>
#include <algorithm>

namespace tavrel {

namespace {
[[noreturn]] void raiseReportDataError(const QString& message) {
    throw RuntimeError(ReportRunnerError, message, QStringLiteral("ReportData"));
}

// Null first, then by value; values of different kinds keep their order.
bool reportValueLess(const QVariant& a, const QVariant& b) {
    const QVariant x = reportFormulaValue(a), y = reportFormulaValue(b);
    if (x.isNull() || y.isNull()) return x.isNull() && !y.isNull();
    if (x.typeId() != y.typeId()) return false;
    switch (x.typeId()) {
    case QMetaType::Double: return x.toDouble() < y.toDouble();
    case QMetaType::QDateTime: return x.toDateTime() < y.toDateTime();
    // False sorts before true.
    case QMetaType::Bool: return !x.toBool() && y.toBool();
    // Text that differs only in case ties, so the next sort column or the existing order decides.
    default: return x.toString().compare(y.toString(), Qt::CaseInsensitive) < 0;
    }
}
} // namespace

ReportData::ReportData(QStringList columns, std::vector<QVariantList> rows)
    : mColumns(std::move(columns)), mRows(std::move(rows)) {}

int ReportData::columnIndex(const QString& reference) const {
    const QString ref = reference.trimmed();
    for (int i = 0; i < mColumns.size(); ++i)
        if (mColumns[i].compare(ref, Qt::CaseInsensitive) == 0) return i;
    // For "Orders.Total" this is "Total". Without a dot, lastIndexOf gives -1 and the whole
    // reference is compared again, which finds nothing new.
    const QString bare = ref.mid(ref.lastIndexOf(u'.') + 1);
    int found = -1;
    for (int i = 0; i < mColumns.size(); ++i) {
        if (mColumns[i].compare(bare, Qt::CaseInsensitive) != 0) continue;
        if (found >= 0)
            raiseReportDataError(QStringLiteral("The field {%1} is ambiguous: the report's query returns %2 more than once.")
                                     .arg(ref, bare));
        found = i;
    }
    return found;
}

int ReportData::requireColumn(const QString& reference) const {
    const int i = columnIndex(reference);
    if (i < 0) {
        // The names to choose from, so that a misspelt field can be put right.
        constexpr qsizetype kNamesShown = 30;
        QString names = mColumns.mid(0, kNamesShown).join(QStringLiteral(", "));
        if (mColumns.size() > kNamesShown) names += QStringLiteral(", ...");
        raiseReportDataError(QStringLiteral("The field {%1} is not in the report's data.  The query returns: %2.")
                                 .arg(reference.trimmed(), names.isEmpty() ? QStringLiteral("no columns") : names));
    }
    return i;
}

void ReportData::sortBy(const std::vector<int>& columns) {
    if (columns.empty()) return;
    std::stable_sort(mRows.begin(), mRows.end(), [&](const QVariantList& a, const QVariantList& b) {
        for (int c : columns) {
            if (reportValueLess(a.at(c), b.at(c))) return true;
            // Neither value being less is a tie, and only then does the next column count. The
            // column numbers must be valid for each row, since at() does no lookup by name.
            if (reportValueLess(b.at(c), a.at(c))) return false;
        }
        return false;
    });
}

QString formatReportValue(const QVariant& raw, const QString& format) {
    const QVariant v = reportFormulaValue(raw);
    QString text;
    if (v.isNull()) return text;
    if (!format.isEmpty() && v.typeId() == QMetaType::QDateTime) {
        text = v.toDateTime().toString(format);
    } else if (!format.isEmpty() && v.typeId() == QMetaType::Double) {
        // "0.00" has its point at 1 and length 4, so 4 - 1 - 1 = 2 decimals; "0" has no point and
        // gives none.
        const qsizetype point = format.indexOf(u'.');
        const int decimals = point < 0 ? 0 : int(format.size() - point - 1);
        QLocale locale = QLocale::c();
        // With "#,##0.00" the value 1234.5 prints as 1,234.50, with "0.00" as 1234.50.
        locale.setNumberOptions(format.contains(u',') ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
        text = locale.toString(v.toDouble(), 'f', decimals);
    } else {
        text = VbText(v);
    }
    // Pairs go before the single "\r"; the other way round, "\r\n" would turn into two line
    // breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace tavrel

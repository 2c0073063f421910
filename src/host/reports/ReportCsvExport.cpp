#include "host/reports/ReportCsvExport.h"
#include "core/ReportRunner.h"
#include "host/reports/ReportData.h"
#include "host/reports/ReportDefinition.h"
#include "data/RuntimeError.h"

#include <QRegularExpression>
#include <QSaveFile>

namespace tavrel {

namespace {
// A value a spreadsheet would take for a formula (=, +, - or @ first) is
// written after an apostrophe, so that opening the file runs nothing; a plain
// number such as -1.5 is no formula and stays as it is. Then a value that
// holds a separator, a quote or a line break is quoted.
QString reportCsvField(QString text) {
    static const QRegularExpression plainNumber(QStringLiteral(R"(^[-+]?[0-9][0-9,]*(\.[0-9]+)?$)"));
    if (!text.isEmpty() && QStringView(u"=+-@").contains(text.front()) && !plainNumber.match(text).hasMatch())
        text.prepend(u'\'');
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) return text;
    text.replace(u'"', QLatin1String("\"\""));
    return u'"' + text + u'"';
}
} // namespace

void writeReportCsv(const QString& path, const ReportDefinition& definition, const ReportData& data) {
    std::vector<int> indexes;
    QStringList line;
    for (const auto& c : definition.columns) {
        indexes.push_back(data.requireColumn(c.field));
        line.push_back(reportCsvField(c.caption));
    }
    QString text = line.join(u',') + QLatin1String("\r\n");
    for (const QVariantList& row : data.rows()) {
        line.clear();
        for (size_t c = 0; c < indexes.size(); ++c)
            line.push_back(reportCsvField(formatReportValue(row.at(indexes[c]), definition.columns[c].format)));
        text += line.join(u',') + QLatin1String("\r\n");
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw RuntimeError(ReportRunnerError,
                           QStringLiteral("The report could not be written to \"%1\": %2").arg(path, file.errorString()),
                           QStringLiteral("ReportCsvExport"));
}

} // namespace tavrel

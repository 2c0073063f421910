#pragma once
#include <QString>

namespace tavrel {

struct ReportDefinition;
class ReportData;

// Writes the report's detail rows to a CSV file (UTF-8, comma-separated, CR LF
// line ends): a line of column captions, then one line per selected row, each
// value as the report prints it. Raises a RuntimeError when the file cannot be written.
void writeReportCsv(const QString& path, const ReportDefinition& definition, const ReportData& data);

} // namespace tavrel

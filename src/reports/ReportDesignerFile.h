#pragma once
#include "host/reports/ReportDefinition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavrel {

// The formula fields every report made in the designer starts with, in order;
// the report runs of the other screens fill them in.
QStringList standardReportFormulaNames();

// The definition as the XML of a report definition file (docs/report-definitions.md).
QByteArray reportDefinitionXml(const ReportDefinition& definition);

// The query with every table it reads from located in this database: a table
// named with its database and owner, or its owner alone, keeps only its own
// name. Names elsewhere in the query (columns, functions, aliases) and
// PostgreSQL's own catalogues stay as written. A query that cannot be read (a
// comment or text left open) is returned unchanged.
QString reportQueryWithLocalTables(const QString& query);

// Locates the tables of the report's query in this database, and those of its
// subreports too when withSubreports.
void localizeReportTables(ReportDefinition& definition, bool withSubreports);

// Why a save of a definition failed.
struct ReportSaveFailure {
    enum class Kind { None, PermissionDenied, Other };
    Kind kind = Kind::None;
    QString description;
    explicit operator bool() const { return kind != Kind::None; }
};

// Writes the XML to the path through a temporary file in the same folder that
// then replaces the file, so a failed write leaves the old file whole. A file
// marked read-only is not replaced.
ReportSaveFailure saveReportDefinitionFile(const QString& path, const QByteArray& xml);

// The folder the save dialog proposes for a new definition: the reports folder
// setting when it names an existing folder outside the program folder and the
// build tree the program runs from (a rebuild or a new checkout loses what is
// kept there), else the documents folder.
QString proposedReportFolder(const QString& reportsSetting, const QString& programFolder,
                             const QString& documentsFolder);

} // namespace tavrel

#pragma once
#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>
#include <memory>
#include <optional>
#include <vector>

#include "host/reports/ReportLabels.h"

namespace tavrel {

// One column of the detail rows.
struct ReportColumn {
    QString field;     // a column of the report's data, "Table.Field" or "Field"
    QString caption;
    double width = 1;  // share of the page width, relative to the other columns
    QString format{};  // dates: a date pattern ("MM/dd/yyyy hh:mm"); numbers: "0", "0.0", ...
    Qt::Alignment alignment = Qt::AlignLeft;
};

// Rows are grouped by the value of the field; a header line (caption and
// value) opens each group and its totals close it. With a heading field the
// header shows that field's value instead (an infant's name and record number
// over a group of its id), and the groups are sorted by it, then by the field.
struct ReportGroup {
    QString field;
    QString caption;
    QString format;
    QString heading;
};

// A total over the rows of each group and of the whole report.
struct ReportTotal {
    enum class Function { Count, Sum, Average, Minimum, Maximum };
    Function function = Function::Count;
    QString field;
    QString caption;
    QString format;
};

// A formula field: a name the callers give formulas to and its default formula.
struct ReportFormulaField {
    QString name;
    QString formula;
};

struct ReportDefinition;

// A report printed under each detail row of its main report: its own query
// (read once per run), formulas and columns; the caller's selection formula
// picks its rows for each main row, naming the main row's fields as
// {?Pm-Table.Field}.
struct ReportSubreport {
    QString name;
    std::shared_ptr<ReportDefinition> definition;
    // Field pairs (the subreport's field, the main report's field) that must
    // hold equal values for a subreport row to stand under a main row; the
    // selection then decides among those rows.
    std::vector<std::pair<QString, QString>> links;
};

// A report definition file: XML with a root element <report version="1">;
// docs/report-definitions.md describes it.
struct ReportDefinition {
    static constexpr int kVersion = 1;
    // Checked before the XML is read into a document, so that no file can
    // keep the program busy or exhaust its memory. Real definitions are a few
    // KB and three elements deep.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;
    static constexpr int kMaxNesting = 32;

    // How the pages of the report lie; a subreport prints on its main report's pages.
    enum class Orientation { Portrait, Landscape };

    QString title;
    Orientation orientation = Orientation::Portrait;
    QString query;        // one SELECT with :Name parameters
    QString pageHeader;   // texts with {@Formula}, {PageNumber} and {TotalPages}
    QString pageFooter;
    std::vector<ReportFormulaField> formulas;
    std::vector<ReportGroup> groups;
    std::vector<ReportColumn> columns;
    std::vector<ReportTotal> totals;
    std::vector<ReportSubreport> subreports;
    // Set for a sheet of labels: each detail row is one label, and the title,
    // page header and footer, captions, groups' headers and totals are not printed.
    std::optional<ReportLabelLayout> labels;

    // Reads a definition file; raises a RuntimeError whose text tells the user what is wrong.
    static ReportDefinition load(const QString& path);
    // Reads a definition from its XML; origin names it in error texts.
    static ReportDefinition parse(const QByteArray& xml, const QString& origin);

    // The formula field of that name (any case), or nullptr.
    const ReportFormulaField* formulaField(const QString& name) const;
    ReportFormulaField* formulaField(const QString& name);
    // The subreport of that name (any case), or nullptr.
    ReportDefinition* subreport(const QString& name) const;
};

} // namespace tavrel

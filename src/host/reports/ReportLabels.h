#pragma once
#include <QPageSize>
#include <QStringList>
#include <functional>
#include <vector>

class QDomElement;
class QPrinter;
class QXmlStreamWriter;

namespace tavrel {

// A sheet of labels: each detail row prints on a label of its own, left to
// right, then top to bottom, then on the next sheet. Lengths are in inches,
// measured from the paper's edges.
struct ReportLabelLayout {
    int columns = 1;
    int rows = 1;
    double labelWidth = 0;
    double labelHeight = 0;
    double topMargin = 0;        // paper's top edge to the first row's top edge
    double leftMargin = 0;       // paper's left edge to the first column's left edge
    double horizontalPitch = 0;  // one label's left edge to the next one's
    double verticalPitch = 0;    // one row's top edge to the next one's
    QPageSize::PageSizeId paper = QPageSize::Letter;

    int labelsPerPage() const { return columns * rows; }
};

// Reads <labels .../>; fail is called (and must throw) with what is wrong.
ReportLabelLayout readReportLabelLayout(const QDomElement& element, const std::function<void(const QString&)>& fail);
// Writes the layout back as the element it was read from.
void writeReportLabelLayout(QXmlStreamWriter& xml, const ReportLabelLayout& layout);

// Gives the printer the sheet's paper, whole to the edges.
void setUpLabelPrinter(const ReportLabelLayout& layout, QPrinter& printer);
// Paints one label per entry, each entry's lines one under the other; the
// number of sheets painted, or -1 when the printer cannot be painted on.
int paintReportLabels(const ReportLabelLayout& layout, const std::vector<QStringList>& labels, QPrinter& printer);

} // namespace tavrel

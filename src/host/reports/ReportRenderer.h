#pragma once
#include <QString>
#include <QRectF>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "host/reports/ReportData.h"
#include "host/reports/ReportDefinition.h"

class QPrinter;

namespace tavrel {

// Lays a report out on pages and paints it with Qt: the title, the page
// header, the column captions on every page; group headers, detail rows,
// group and report totals; the page footer. {PageNumber} and {TotalPages}
// in the header and footer become the page's number and the page count.
class ReportRenderer {
public:
    struct Texts {
        QString title;
        QString pageHeader;   // formula placeholders already filled in
        QString pageFooter;
    };

    // The rows of one subreport under each detail row: the texts of its
    // columns, per row of the data in its order.
    struct SubreportRows {
        const ReportDefinition* definition = nullptr;
        std::vector<std::vector<QStringList>> underRow;
    };

    // Prepares the lines of the report; raises a RuntimeError for a field the
    // data lacks or a total that cannot be taken.
    ReportRenderer(const ReportDefinition& definition, ReportData data, Texts texts,
                   std::vector<SubreportRows> subreports = {});

    // Gives the printer the report's page orientation; call before painting or previewing.
    void setUpPrinter(QPrinter& printer) const { setUpPrinter(mDefinition, printer); }
    // The page a definition asks for (orientation, or the label sheet).
    static void setUpPrinter(const ReportDefinition& definition, QPrinter& printer);
    // Measures where the pages break on this printer's page, with a progress
    // window and Cancel for a long report; false when the user cancelled.
    // paint() measures first unless this printer's page was measured.
    bool layOut(QPrinter& printer) const;
    // Paints the report on the printer's pages; false when the printer cannot
    // be painted on or the user cancelled (a preview keeps the pages painted
    // so far, a printer or a file gets nothing).
    bool paint(QPrinter& printer) const;
    // The number of pages the last paint produced.
    int pageCount() const { return mPageCount; }

    struct Band {
        enum class Kind { GroupHeader, Detail, Total, SubreportHeader, SubreportDetail };
        Kind kind;
        int level = 0;        // group depth; totals of the whole report: 0
        QStringList cells;    // a detail row's (or subreport row's) column texts, else one text
        int subreport = -1;   // the subreport of a subreport band
    };

private:
    struct Metrics;
    struct Pages {
        QRectF page;
        int resolution = 0;
        std::vector<qreal> heights;   // of each band
        std::vector<size_t> starts;   // the first band of each page
    };
    void buildBands();

    ReportDefinition mDefinition;
    ReportData mData;
    Texts mTexts;
    std::vector<SubreportRows> mSubreports;
    std::vector<int> mColumnIndexes;
    std::vector<int> mGroupIndexes;
    std::vector<int> mHeadingIndexes;   // what each group's header shows
    std::vector<int> mTotalIndexes;
    std::vector<Band> mBands;
    mutable std::optional<Pages> mPages;
    mutable int mPageCount = 0;
};

// Says, every hundred bands laid out or painted, whether to go on: in place
// of the progress window and its Cancel (tests stand in for the user). An
// empty function restores the window.
void setReportLayoutWatch(std::function<bool(qsizetype done, qsizetype total)> watch);

} // namespace tavrel

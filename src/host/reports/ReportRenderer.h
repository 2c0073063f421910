#pragma once
#include <QString>
#include <QStringList>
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
    // Paints the report on the printer's pages; false when the printer cannot be painted on.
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
    void buildBands();

    ReportDefinition mDefinition;
    ReportData mData;
    Texts mTexts;
    std::vector<SubreportRows> mSubreports;
    std::vector<int> mColumnIndexes;
    std::vector<int> mGroupIndexes;
    std::vector<int> mTotalIndexes;
    std::vector<Band> mBands;
    mutable int mPageCount = 0;
};

} // namespace tavrel

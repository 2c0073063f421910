/*
 * Turns a report's rows into a flat list of text bands once, in the constructor, then measures and
 * paints that list for whichever printer it is given. The column lookups come first because
 * building the bands reads them, and the rows are dropped afterwards. Measuring keeps the band
 * heights and page starts for one page rectangle and resolution, and painting reuses them while
 * that page stays the same. Label reports skip this page layout and hand their detail bands to the
 * label painter. Both passes count bands through the same progress helper, which is where a cancel
 * is noticed.
 */
#include "host/reports/ReportRenderer.h"
#include "core/ReportRunner.h"
#include "data/VbText.h"
#include "host/reports/ReportFormula.h"
#include "data/RuntimeError.h"

#include "host/reports/ReportQuery.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <memory>

namespace tavrel {

namespace {

[[noreturn]] void raiseRendererError(const QString& message) {
    throw RuntimeError(ReportRunnerError, message, QStringLiteral("ReportRenderer"));
}

QString defaultReportTotalCaption(ReportTotal::Function f) {
    switch (f) {
    case ReportTotal::Function::Count: return QStringLiteral("Count:");
    case ReportTotal::Function::Sum: return QStringLiteral("Sum:");
    case ReportTotal::Function::Average: return QStringLiteral("Average:");
    case ReportTotal::Function::Minimum: return QStringLiteral("Minimum:");
    case ReportTotal::Function::Maximum: return QStringLiteral("Maximum:");
    }
    return {};
}

// One total over one group (or the whole report) while its rows go by.
struct ReportTotalAccumulator {
    // Counts the values that were not null, not the rows: 4, null and 6 give a count of 2, a sum
    // of 10 and an average of 5.
    long count = 0;
    double sum = 0;
    QVariant minimum, maximum;

    void add(const ReportTotal& total, const QVariant& raw) {
        const QVariant v = reportFormulaValue(raw);
        if (v.isNull()) return;
        // Only a sum or an average insists on numbers; a count, minimum or maximum also takes text
        // and dates.
        const bool needsNumber = total.function == ReportTotal::Function::Sum || total.function == ReportTotal::Function::Average;
        if (needsNumber && v.typeId() != QMetaType::Double)
            raiseRendererError(QStringLiteral("The total of %1 needs numbers, but the field holds \"%2\".").arg(total.field, VbText(v)));
        ++count;
        if (v.typeId() == QMetaType::Double) sum += v.toDouble();
        // A null minimum or maximum means no value has been seen yet, so the first one fills both.
        if (minimum.isNull() || lessThan(v, minimum)) minimum = v;
        if (maximum.isNull() || lessThan(maximum, v)) maximum = v;
    }
    // Values of different types have no order here: the answer is false both ways, so a minimum of
    // 5 stays 5 when a text follows. Texts compare without case, so of "apple" and "Apple" the one
    // met first is kept.
    static bool lessThan(const QVariant& a, const QVariant& b) {
        if (a.typeId() != b.typeId()) return false;
        switch (a.typeId()) {
        case QMetaType::Double: return a.toDouble() < b.toDouble();
        case QMetaType::QDateTime: return a.toDateTime() < b.toDateTime();
        default: return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0;
        }
    }
    // Without any values the count and sum are 0, while the average, minimum and maximum are null.
    // The test on count also keeps the average from dividing by zero.
    QVariant value(ReportTotal::Function f) const {
        switch (f) {
        case ReportTotal::Function::Count: return double(count);
        case ReportTotal::Function::Sum: return sum;
        case ReportTotal::Function::Average: return count ? QVariant(sum / count) : QVariant();
        case ReportTotal::Function::Minimum: return minimum;
        case ReportTotal::Function::Maximum: return maximum;
        }
        return {};
    }
};

// Decides whether two neighbouring rows belong to the same group. Two nulls match each other but
// no other value, and texts match without case, so "North" followed by "NORTH" opens no new group.
bool sameReportGroupValue(const QVariant& a, const QVariant& b) {
    const QVariant x = reportFormulaValue(a), y = reportFormulaValue(b);
    if (x.isNull() || y.isNull()) return x.isNull() && y.isNull();
    if (x.typeId() == QMetaType::QString && y.typeId() == QMetaType::QString)
        return x.toString().compare(y.toString(), Qt::CaseInsensitive) == 0;
    return x == y;
}

// Works on its own copy of the text, so the stored header and footer keep their placeholders for
// the next page.
QString withReportPageNumbers(QString text, int page, int pages) {
    text.replace(QLatin1String("{PageNumber}"), QString::number(page), Qt::CaseInsensitive);
    text.replace(QLatin1String("{TotalPages}"), QString::number(pages), Qt::CaseInsensitive);
    return text;
}

// One watch shared by all renderers; returning a reference lets the setter below replace it. The
// static local is created on first use.
std::function<bool(qsizetype, qsizetype)>& layoutWatch() {
    static std::function<bool(qsizetype, qsizetype)> watch;
    return watch;
}

// Laying out a long report takes a while: a window tells how far it has come
// and lets the user stop it. Short reports show none.
class LayoutProgress {
public:
    static constexpr qsizetype kShownFrom = 2000;   // bands
    static constexpr qsizetype kEvery = 100;

    explicit LayoutProgress(qsizetype bands) : mTotal(bands) {
        // Without a dialog, step() simply answers true. That covers short reports, programs
        // without a QApplication, where no widget may be created, and runs where a watch answers
        // instead.
        if (layoutWatch() || bands < kShownFrom || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        mDialog = std::make_unique<QProgressDialog>(QStringLiteral("Laying out the report's pages..."),
                                                    QStringLiteral("Cancel"), 0, int(bands));
        mDialog->setObjectName(QStringLiteral("ReportLayoutProgress"));
        mDialog->setWindowTitle(QStringLiteral("Report"));
        mDialog->setWindowModality(Qt::ApplicationModal);
        mDialog->setMinimumDuration(400);
        // With auto-reset on, the dialog would reset itself when its value reaches the maximum,
        // before the caller is finished with it.
        mDialog->setAutoReset(false);
        mDialog->setAutoClose(false);
    }
    // False once the user stopped it. A modal progress window lets the
    // windows paint as it moves on.
    bool step() {
        // Only each hundredth call does any work, so a cancel takes effect at the next multiple of
        // 100: with 2350 bands the user is asked 23 times, last at band 2300.
        if (++mDone % kEvery != 0) return true;
        if (const auto& watch = layoutWatch()) return watch(mDone, mTotal);
        if (!mDialog) return true;
        // The value is held to the dialog's maximum, so it cannot run past the end of the range.
        mDialog->setValue(int(std::min<qsizetype>(mDone, mDialog->maximum())));
        return !mDialog->wasCanceled();
    }

private:
    std::unique_ptr<QProgressDialog> mDialog;
    qsizetype mTotal = 0;
    qsizetype mDone = 0;
};

} // namespace

void setReportLayoutWatch(std::function<bool(qsizetype, qsizetype)> watch) { layoutWatch() = std::move(watch); }

// The definition is copied, but each subreport keeps only a pointer to its own. Those definitions
// must outlive the renderer, since measuring and painting read their columns.
ReportRenderer::ReportRenderer(const ReportDefinition& definition, ReportData data, Texts texts,
                               std::vector<SubreportRows> subreports)
    : mDefinition(definition), mData(std::move(data)), mTexts(std::move(texts)), mSubreports(std::move(subreports)) {
    // Each field name is resolved to a column index once, so a missing field raises its error
    // before any band is built.
    for (const auto& c : mDefinition.columns) mColumnIndexes.push_back(mData.requireColumn(c.field));
    for (const auto& g : mDefinition.groups) {
        mGroupIndexes.push_back(mData.requireColumn(g.field));
        // A group may break on one field and show another in its header; without a heading field
        // it shows the one it breaks on.
        mHeadingIndexes.push_back(g.heading.isEmpty() ? mGroupIndexes.back() : mData.requireColumn(g.heading));
    }
    for (const auto& t : mDefinition.totals) mTotalIndexes.push_back(mData.requireColumn(t.field));
    buildBands();
    // The bands hold every text the pages show: the rows are let go.
    mData = ReportData();
    // Swapping with an empty vector gives the memory back, which clear() need not do. The
    // definition pointers stay, as they are still needed.
    for (SubreportRows& sub : mSubreports) std::vector<std::vector<QStringList>>().swap(sub.underRow);
}

// Walks the rows once in their given order and breaks a group wherever a value differs from the
// row before. Rows must arrive sorted by the group fields: A, B, A makes three groups, not two.
void ReportRenderer::buildBands() {
    const int groupCount = int(mGroupIndexes.size());
    // accumulators[level][total]; level 0 is the whole report.
    std::vector<std::vector<ReportTotalAccumulator>> accumulators(groupCount + 1,
                                                            std::vector<ReportTotalAccumulator>(mDefinition.totals.size()));
    // Writes one band per total for a level, then starts that level's accumulators afresh so the
    // next group does not inherit this one's values.
    auto emitTotals = [&](int level) {
        for (size_t t = 0; t < mDefinition.totals.size(); ++t) {
            const ReportTotal& total = mDefinition.totals[t];
            const QString caption = total.caption.isEmpty() ? defaultReportTotalCaption(total.function) : total.caption;
            const QString value = formatReportValue(accumulators[level][t].value(total.function), total.format);
            mBands.push_back({Band::Kind::Total, level, {caption + u' ' + value}});
        }
        accumulators[level].assign(mDefinition.totals.size(), ReportTotalAccumulator());
    };
    // Opens the headers from the given level inwards, outermost first. Levels count from 1, hence
    // the level - 1 when indexing the groups.
    auto openGroups = [&](int from, const QVariantList& row) {
        for (int level = from; level <= groupCount; ++level) {
            const ReportGroup& g = mDefinition.groups[level - 1];
            mBands.push_back({Band::Kind::GroupHeader, level,
                              {g.caption + formatReportValue(row.at(mHeadingIndexes[level - 1]), g.format)}});
        }
    };

    const QVariantList* previous = nullptr;
    for (size_t rowIndex = 0; rowIndex < mData.rows().size(); ++rowIndex) {
        const QVariantList& row = mData.rows()[rowIndex];
        if (!previous) {
            openGroups(1, row);
        } else {
            // Finds the outermost level that changed; the levels inside it restart as well, even
            // when their own values are equal. With groups site and ward, going from A/1 to B/1
            // gives 1, so both are closed and reopened.
            int changed = 0;
            for (int level = 1; level <= groupCount && !changed; ++level)
                if (!sameReportGroupValue(previous->at(mGroupIndexes[level - 1]), row.at(mGroupIndexes[level - 1])))
                    changed = level;
            if (changed) {
                // Totals close from the innermost group outwards. This happens before the current
                // row is added below, so they cover the finished group only.
                for (int level = groupCount; level >= changed; --level) emitTotals(level);
                openGroups(changed, row);
            }
        }
        QStringList cells;
        for (size_t c = 0; c < mColumnIndexes.size(); ++c)
            cells.push_back(formatReportValue(row.at(mColumnIndexes[c]), mDefinition.columns[c].format));
        mBands.push_back({Band::Kind::Detail, groupCount, cells});
        for (size_t sub = 0; sub < mSubreports.size(); ++sub) {
            const SubreportRows& rows = mSubreports[sub];
            // A row with nothing under it gets no caption band either. A list shorter than the
            // data counts as empty for the remaining rows.
            if (rowIndex >= rows.underRow.size() || rows.underRow[rowIndex].empty()) continue;
            QStringList captions;
            for (const auto& c : rows.definition->columns) captions.push_back(c.caption);
            mBands.push_back({Band::Kind::SubreportHeader, groupCount, captions, int(sub)});
            for (const QStringList& subCells : rows.underRow[rowIndex])
                mBands.push_back({Band::Kind::SubreportDetail, groupCount, subCells, int(sub)});
        }
        // Each row is added directly to every level, the whole report included, so an outer
        // average is taken over rows and not over inner averages.
        for (int level = 0; level <= groupCount; ++level)
            for (size_t t = 0; t < mDefinition.totals.size(); ++t)
                accumulators[level][t].add(mDefinition.totals[t], row.at(mTotalIndexes[t]));
        previous = &row;
    }
    // No later row closes the last groups, so they are closed here. Without rows none were opened,
    // and only the report's own totals follow.
    if (previous)
        for (int level = groupCount; level >= 1; --level) emitTotals(level);
    emitTotals(0);
}

void ReportRenderer::setUpPrinter(const ReportDefinition& definition, QPrinter& printer) {
    // A label sheet brings its own page set-up, so the definition's orientation is not applied to
    // it.
    if (definition.labels) return setUpLabelPrinter(*definition.labels, printer);
    printer.setPageOrientation(definition.orientation == ReportDefinition::Orientation::Landscape ? QPageLayout::Landscape
                                                                                                  : QPageLayout::Portrait);
}

// The fonts and the places of the columns on one printer's page, and the
// height of each band there.
struct ReportRenderer::Metrics {
    // Holds references to the renderer and the printer, so it lives only as long as one measuring
    // or painting pass.
    const ReportRenderer& report;
    QPrinter& printer;
    QRectF page;
    qreal width, height, pad, gap, indent;
    QFont body, bold, titleFont;
    std::vector<QRectF> columns;                  // x and width; y and height per line
    std::vector<std::vector<QRectF>> subColumns;  // a subreport's, right of the indent
    QStringList captions;
    qreal captionHeight = 0, titleHeight = 0, pageHeaderHeight = 0, headerHeight = 0, footerHeight = 0, bodyHeight = 0;

    // The members are initialised in the order they are declared: page must stay ahead of width
    // and height, which are read from it.
    Metrics(const ReportRenderer& r, QPrinter& p)
        : report(r), printer(p), page(p.pageRect(QPrinter::DevicePixel)), width(page.width()), height(page.height()) {
        // Distances are fractions of an inch turned into device units: at 600 dpi the padding is
        // 24, the gap 48 and the indent 120.
        const qreal dpi = printer.resolution();
        pad = dpi * 0.04, gap = dpi * 0.08, indent = dpi * 0.2;
        body = QFont();
        body.setPointSizeF(9);
        bold = body;
        bold.setBold(true);
        titleFont = bold;
        titleFont.setPointSizeF(14);

        // Column positions, as shares of the page width.
        double weights = 0;
        // Column widths are relative weights: 1, 1 and 2 on a page 800 units wide become 200, 200
        // and 400.
        for (const auto& c : r.mDefinition.columns) weights += c.width;
        qreal x = 0;
        for (const auto& c : r.mDefinition.columns) {
            const qreal w = width * c.width / weights;
            columns.emplace_back(x, 0, w, 0);
            x += w;
        }
        for (const SubreportRows& sub : r.mSubreports) {
            double subWeights = 0;
            for (const auto& c : sub.definition->columns) subWeights += c.width;
            std::vector<QRectF> rects;
            qreal subX = indent;
            for (const auto& c : sub.definition->columns) {
                const qreal w = (width - indent) * c.width / subWeights;
                rects.emplace_back(subX, 0, w, 0);
                subX += w;
            }
            subColumns.push_back(std::move(rects));
        }

        // Header and footer heights; page numbers are assumed four digits wide.
        for (const auto& c : r.mDefinition.columns) captions.push_back(c.caption);
        for (size_t c = 0; c < columns.size(); ++c)
            captionHeight = std::max(captionHeight, textHeight(bold, columns[c].width() - 2 * pad, captions.value(int(c))));
        titleHeight = r.mTexts.title.isEmpty() ? 0 : textHeight(titleFont, width, r.mTexts.title) + gap;
        const QString headerSample = withReportPageNumbers(r.mTexts.pageHeader, 9999, 9999);
        const QString footerSample = withReportPageNumbers(r.mTexts.pageFooter, 9999, 9999);
        pageHeaderHeight = headerSample.isEmpty() ? 0 : textHeight(body, width, headerSample) + gap;
        // The gap added here is the space around the line under the captions: painting puts half
        // above it and half below.
        headerHeight = titleHeight + pageHeaderHeight + captionHeight + gap;
        footerHeight = footerSample.isEmpty() ? 0 : textHeight(body, width, footerSample) + gap;
        bodyHeight = height - headerHeight - footerHeight;
    }

    // Measures against the printer, so that wrapping follows its resolution and not the screen's.
    // An empty text still counts as one line high, which keeps blank rows visible, and the width
    // is at least 1 for columns narrower than their padding.
    qreal textHeight(const QFont& font, qreal w, const QString& text) const {
        const QFontMetricsF fm(font, &printer);
        if (text.isEmpty()) return fm.height();
        return fm.boundingRect(QRectF(0, 0, std::max<qreal>(w, 1), 1e9), Qt::TextWordWrap, text).height();
    }
    static bool isSubreportBand(const Band& band) {
        return band.kind == Band::Kind::SubreportHeader || band.kind == Band::Kind::SubreportDetail;
    }
    // Space above a group header and above the report's own totals.
    qreal bandGap(const Band& band) const {
        const bool opens = band.kind == Band::Kind::GroupHeader || (band.kind == Band::Kind::Total && band.level == 0);
        return opens ? gap : qreal(0);
    }
    qreal bandHeight(const Band& band) const {
        if (isSubreportBand(band)) {
            const auto& rects = subColumns[size_t(band.subreport)];
            const QFont& font = band.kind == Band::Kind::SubreportHeader ? bold : body;
            qreal h = 0;
            // The tallest wrapped cell sets the height of the whole row. value() yields an empty
            // text for a missing cell, so a short row is no error.
            for (size_t c = 0; c < rects.size(); ++c)
                h = std::max(h, textHeight(font, rects[c].width() - 2 * pad, band.cells.value(int(c))));
            return h + pad;
        }
        if (band.kind == Band::Kind::Detail) {
            qreal h = 0;
            for (size_t c = 0; c < columns.size(); ++c)
                h = std::max(h, textHeight(body, columns[c].width() - 2 * pad, band.cells.value(int(c))));
            return h + pad;
        }
        return bandGap(band) + textHeight(bold, width - indent * std::max(band.level - 1, 0), band.cells.value(0)) + pad;
    }
};

bool ReportRenderer::layOut(QPrinter& printer) const {
    if (mDefinition.labels) return true;
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    // The bands never change after construction, so the measured pages hold as long as the page
    // rectangle and resolution do.
    if (mPages && mPages->page == page && mPages->resolution == printer.resolution()) return true;
    // Dropped before measuring starts, so a cancelled run leaves no pages behind and the next call
    // measures again.
    mPages.reset();
    // A timer of a screen starts no other run while the pages are laid out.
    const ReportRunActivity busy;
    LayoutProgress progress(qsizetype(mBands.size()));
    const Metrics m(*this, printer);
    // Page breaks: a band that does not fit starts a new page.
    Pages pages{page, printer.resolution(), {}, {0}};
    pages.heights.reserve(mBands.size());
    qreal y = 0;
    for (size_t i = 0; i < mBands.size(); ++i) {
        if (!progress.step()) return false;
        pages.heights.push_back(m.bandHeight(mBands[i]));
        // With a body height of 1000, bands of 600, 300 and 200 put the third on a new page. The
        // test on y lets a band taller than the page stay first on its page; without it, a blank
        // page would come before it.
        if (y > 0 && y + pages.heights[i] > m.bodyHeight) {
            pages.starts.push_back(i);
            y = 0;
        }
        y += pages.heights[i];
    }
    mPages = std::move(pages);
    return true;
}

bool ReportRenderer::paint(QPrinter& printer) const {
    if (mDefinition.labels) {
        std::vector<QStringList> labels;
        // Only detail rows become labels; group headers, totals and subreport bands are left out.
        for (const Band& band : mBands)
            if (band.kind == Band::Kind::Detail) labels.push_back(band.cells);
        const int pages = paintReportLabels(*mDefinition.labels, labels, printer);
        // A negative count means the labels were not finished, and the page count of the last
        // paint stays as it was.
        if (pages < 0) return false;
        mPageCount = pages;
        return true;
    }
    // Cancelled while the pages are measured: nothing is painted, not even a
    // blank page.
    if (!layOut(printer)) return false;
    const ReportRunActivity busy;
    LayoutProgress progress(qsizetype(mBands.size()));
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // Stopped by the user: a preview keeps the pages painted so far, a
    // printer or a file gets nothing.
    const auto stopped = [&] {
        // A print preview records its pages as pictures, which is how it is told from a real
        // printer or file. The abort comes before the painter ends, since ending would complete
        // the job.
        const bool preview = printer.paintEngine() && printer.paintEngine()->type() == QPaintEngine::Picture;
        if (!preview) printer.abort();
        painter.end();
        return false;
    };
    // Computed again and not kept from measuring, because it refers to the printer. layOut() has
    // just made sure the stored heights belong to this same page and resolution.
    const Metrics m(*this, printer);
    const std::vector<qreal>& heights = mPages->heights;
    const std::vector<size_t>& pageStarts = mPages->starts;
    const qreal width = m.width, height = m.height, pad = m.pad, gap = m.gap, indent = m.indent;
    const auto& columns = m.columns;
    // Set before the first page is painted, because headers and footers print it as the total.
    mPageCount = int(pageStarts.size());

    for (int p = 0; p < mPageCount; ++p) {
        // Beginning the painter already opened the first page, so only later pages ask for a new
        // one.
        if (p > 0 && !printer.newPage()) return false;
        qreal y = 0;
        if (m.titleHeight > 0) {
            painter.setFont(m.titleFont);
            painter.drawText(QRectF(0, y, width, m.titleHeight), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                             mTexts.title);
            y += m.titleHeight;
        }
        if (m.pageHeaderHeight > 0) {
            painter.setFont(m.body);
            painter.drawText(QRectF(0, y, width, m.pageHeaderHeight), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                             withReportPageNumbers(mTexts.pageHeader, p + 1, mPageCount));
            y += m.pageHeaderHeight;
        }
        painter.setFont(m.bold);
        for (size_t c = 0; c < columns.size(); ++c)
            painter.drawText(QRectF(columns[c].x() + pad, y, columns[c].width() - 2 * pad, m.captionHeight),
                             int(mDefinition.columns[c].alignment) | Qt::AlignTop | Qt::TextWordWrap,
                             m.captions.value(int(c)));
        y += m.captionHeight + gap / 2;
        painter.drawLine(QPointF(0, y), QPointF(width, y));
        y += gap / 2;

        // A page ends where the next one starts, and the last at the end of the bands: starts of
        // 0, 40 and 85 with 100 bands paint 0-39, 40-84 and 85-99.
        const size_t end = p + 1 < mPageCount ? pageStarts[p + 1] : mBands.size();
        for (size_t i = pageStarts[p]; i < end; ++i) {
            if (!progress.step()) return stopped();
            const Band& band = mBands[i];
            if (Metrics::isSubreportBand(band)) {
                const auto& rects = m.subColumns[size_t(band.subreport)];
                const auto& defColumns = mSubreports[size_t(band.subreport)].definition->columns;
                painter.setFont(band.kind == Band::Kind::SubreportHeader ? m.bold : m.body);
                for (size_t c = 0; c < rects.size(); ++c)
                    painter.drawText(QRectF(rects[c].x() + pad, y, rects[c].width() - 2 * pad, heights[i]),
                                     int(defColumns[c].alignment) | Qt::AlignTop | Qt::TextWordWrap, band.cells.value(int(c)));
            } else if (band.kind == Band::Kind::Detail) {
                painter.setFont(m.body);
                for (size_t c = 0; c < columns.size(); ++c)
                    painter.drawText(QRectF(columns[c].x() + pad, y, columns[c].width() - 2 * pad, heights[i]),
                                     int(mDefinition.columns[c].alignment) | Qt::AlignTop | Qt::TextWordWrap,
                                     band.cells.value(int(c)));
            } else {
                painter.setFont(m.bold);
                const qreal left = indent * std::max(band.level - 1, 0);
                // The stored height includes the space above, so the text is moved down by it and
                // its box shortened to match.
                const qreal above = m.bandGap(band);
                painter.drawText(QRectF(left + pad, y + above, width - left - 2 * pad, heights[i] - above),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, band.cells.value(0));
            }
            y += heights[i];
        }

        if (m.footerHeight > 0) {
            painter.setFont(m.body);
            // The footer is placed from the bottom of the page, however far the bands reached. Its
            // height includes a gap, which is left blank above the text.
            painter.drawText(QRectF(0, height - m.footerHeight + gap, width, m.footerHeight - gap),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                             withReportPageNumbers(mTexts.pageFooter, p + 1, mPageCount));
        }
    }
    return painter.end();
}

} // namespace tavrel

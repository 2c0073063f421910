/*
 * Turns a label sheet description from XML into checked measurements, writes it back, and prints
 * texts on the sheet. Reading rejects a grid that would not fit the paper, and painting relies on
 * that: it places labels by arithmetic alone and tests nothing against the paper's size. The
 * printer is set up before painting starts, because the paper and the full-page mode decide where
 * the painter's origin lies.
 */
#include "host/reports/ReportLabels.h"
#include "data/VbText.h"

#include <QDomElement>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QXmlStreamWriter>
#include <cmath>

namespace tavrel {

namespace {

struct PaperName {
    const char* name;
    QPageSize::PageSizeId id;
};
// Serves both reading and writing. The names must be lower case, since the reader lowers the
// attribute before comparing.
constexpr PaperName kPapers[] = {{"letter", QPageSize::Letter}, {"legal", QPageSize::Legal}, {"a4", QPageSize::A4}};

QString paperName(QPageSize::PageSizeId id) {
    for (const auto& p : kPapers)
        if (p.id == id) return QString::fromLatin1(p.name);
    return QStringLiteral("letter");
}

} // namespace

ReportLabelLayout readReportLabelLayout(const QDomElement& e, const std::function<void(const QString&)>& fail) {
    // A missing or blank attribute takes the fallback when that is above 0; a fallback of 0 marks
    // the attribute as required. The code after each fail relies on it throwing.
    auto number = [&](const char* attribute, double fallback, bool whole) {
        const QString text = e.attribute(QLatin1String(attribute)).trimmed();
        if (text.isEmpty()) {
            if (fallback > 0) return fallback;
            fail(QStringLiteral("<labels> needs the attribute %1").arg(QLatin1String(attribute)));
        }
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok || v < 0 || (whole && (v < 1 || v != std::floor(v))))
            fail(QStringLiteral("the %1 of <labels> must be a %2").arg(QLatin1String(attribute),
                                                                       whole ? QStringLiteral("whole number above 0")
                                                                             : QStringLiteral("number of inches")));
        return v;
    };
    ReportLabelLayout l;
    l.columns = int(number("columns", 0, true));
    l.rows = int(number("rows", 0, true));
    l.labelWidth = number("width", 0, false);
    l.labelHeight = number("height", 0, false);
    if (l.labelWidth <= 0 || l.labelHeight <= 0) fail(QStringLiteral("a label must be wider and higher than 0"));
    // Zero is a valid margin but cannot be passed as a fallback, so a missing attribute is handled
    // before number is called.
    l.topMargin = e.hasAttribute(QStringLiteral("top")) ? number("top", 0, false) : 0;
    l.leftMargin = e.hasAttribute(QStringLiteral("left")) ? number("left", 0, false) : 0;
    // Without a pitch the labels touch: the next one starts where the last one ends.
    l.horizontalPitch = number("horizontalPitch", l.labelWidth, false);
    l.verticalPitch = number("verticalPitch", l.labelHeight, false);
    if (l.horizontalPitch < l.labelWidth || l.verticalPitch < l.labelHeight)
        fail(QStringLiteral("the pitch of <labels> must not be smaller than the label"));
    const QString paper = e.attribute(QStringLiteral("paper"), QStringLiteral("letter")).trimmed().toLower();
    bool known = false;
    for (const auto& p : kPapers)
        if (paper == QLatin1String(p.name)) l.paper = p.id, known = true;
    if (!known) fail(QStringLiteral("the paper of <labels> must be letter, legal or a4"));
    const QSizeF size = QPageSize(l.paper).size(QPageSize::Inch);
    // The far edge of the last label, without the gap after it. Three columns 2.625 wide at a
    // pitch of 2.75 with a left margin of 0.1875 end at 0.1875 + 2 * 2.75 + 2.625 = 8.3125, which
    // fits letter paper's 8.5.
    const double right = l.leftMargin + (l.columns - 1) * l.horizontalPitch + l.labelWidth;
    const double bottom = l.topMargin + (l.rows - 1) * l.verticalPitch + l.labelHeight;
    // A thousandth of an inch of slack for sheets measured to the paper's edge.
    if (right > size.width() + 0.001 || bottom > size.height() + 0.001)
        fail(QStringLiteral("the labels of <labels> do not fit on the paper"));
    return l;
}

// Pitches and margins are written even when they came from defaults, so a later change of the
// width alone does not move the pitch.
void writeReportLabelLayout(QXmlStreamWriter& xml, const ReportLabelLayout& l) {
    xml.writeEmptyElement(QStringLiteral("labels"));
    xml.writeAttribute(QStringLiteral("columns"), QString::number(l.columns));
    xml.writeAttribute(QStringLiteral("rows"), QString::number(l.rows));
    xml.writeAttribute(QStringLiteral("width"), NumberText(l.labelWidth));
    xml.writeAttribute(QStringLiteral("height"), NumberText(l.labelHeight));
    xml.writeAttribute(QStringLiteral("top"), NumberText(l.topMargin));
    xml.writeAttribute(QStringLiteral("left"), NumberText(l.leftMargin));
    xml.writeAttribute(QStringLiteral("horizontalPitch"), NumberText(l.horizontalPitch));
    xml.writeAttribute(QStringLiteral("verticalPitch"), NumberText(l.verticalPitch));
    xml.writeAttribute(QStringLiteral("paper"), paperName(l.paper));
}

void setUpLabelPrinter(const ReportLabelLayout& layout, QPrinter& printer) {
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(layout.paper));
    // The sheet's positions are measured from the paper's edges, not from a printer margin.
    printer.setFullPage(true);
    // Full-page mode has to be on first: in the standard mode Qt rejects margins smaller than the
    // printer's minimum.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

int paintReportLabels(const ReportLabelLayout& layout, const std::vector<QStringList>& labels, QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) return -1;
    const qreal dpi = printer.resolution();
    // Where the painter's origin lies on the paper: at the edge on a full page.
    const QPointF origin = printer.fullPage() ? QPointF() : printer.pageRect(QPrinter::Inch).topLeft();
    // Inches kept free inside each edge of a label, so the text area is 0.16 narrower and lower
    // than the label.
    const qreal inset = 0.08;

    QFont font = painter.font();
    font.setPointSizeF(10);
    painter.setFont(font);

    const int perPage = layout.labelsPerPage();
    // Rounds up: with 30 labels a sheet, 30 entries give 59 / 30 = 1 sheet and 31 give 60 / 30 =
    // 2. No entries still count as one blank sheet, because begin has already opened a page.
    const int pages = labels.empty() ? 1 : int((labels.size() + size_t(perPage) - 1) / size_t(perPage));
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !printer.newPage()) return -1;
        for (int slot = 0; slot < perPage; ++slot) {
            const size_t index = size_t(page) * size_t(perPage) + size_t(slot);
            if (index >= labels.size()) break;
            // Slots run along a row first: with three columns, slot 4 is column 1 of row 1, both
            // counted from 0.
            const int column = slot % layout.columns, row = slot / layout.columns;
            const QRectF label((layout.leftMargin + column * layout.horizontalPitch + inset - origin.x()) * dpi,
                               (layout.topMargin + row * layout.verticalPitch + inset - origin.y()) * dpi,
                               (layout.labelWidth - 2 * inset) * dpi, (layout.labelHeight - 2 * inset) * dpi);
            QStringList lines;
            // Blank lines are dropped so that they leave no gap, but an entry with nothing else
            // still uses up its label.
            for (const QString& line : labels[index])
                if (!line.trimmed().isEmpty()) lines << line;
            painter.save();
            // Lines are not wrapped, so a long one is cut at the text area's edge instead of
            // running into the next label. As the block is centred vertically, too many lines lose
            // some at both top and bottom. The restore below lifts the clip for the next label.
            painter.setClipRect(label);
            painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, lines.join(u'\n'));
            painter.restore();
        }
    }
    painter.end();
    return pages;
}

} // namespace tavrel

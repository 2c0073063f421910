/*
 * Shows a report definition in boxes and grids, reads it back from them, and runs it as a live
 * preview beside them. setDefinition() fills the widgets and definition() rebuilds the report from
 * them; an edit in between goes through scheduleRefresh(), which signals the change and starts a
 * timer that ends in refreshPreview(). That runs the report into mRenderer, and the preview widget
 * then asks for its pages through paintRequested. The same class, built with subreport set, is
 * nested in the main panel to edit one subreport at a time; it has no preview and passes its
 * changes up. mLoading mutes the handlers while code fills the widgets, and mShownSubreport says
 * which entry of mSubreports the detail widgets hold, so that entry must be stored before another
 * is shown.
 */
#include "reports/ReportDesignerPanel.h"
#include "data/VbText.h"

#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "data/RuntimeError.h"
#include "host/reports/ReportEngine.h"
#include "host/reports/ReportQuery.h"
#include "host/reports/ReportRenderer.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tavrel {

namespace {

const QString kPreviewCancelled = QStringLiteral("The preview was cancelled while its pages were laid out.");

// A wait long enough that typing does not run the query at every key.
constexpr int kPreviewDelayMs = 700;

// The allocator would keep a long report's many small texts for the program.
void giveBackFreedMemory() {
#ifdef __GLIBC__
    // Only memory already freed can go back, so callers drop the renderer and the pages first.
    // Without glibc the function does nothing.
    malloc_trim(0);
#endif
}

const QStringList kFormulaHeadings = {QStringLiteral("Name"), QStringLiteral("Formula")};
// The order of the headings is the order of the cells: setDefinition() writes them and
// definition() reads them by index, cells[2] being the width. A column moved here must move in
// both. The same holds for the other grids.
const QStringList kColumnHeadings = {QStringLiteral("Field"), QStringLiteral("Caption"), QStringLiteral("Width"),
                                     QStringLiteral("Format"), QStringLiteral("Align")};
const QStringList kGroupHeadings = {QStringLiteral("Field"), QStringLiteral("Caption"), QStringLiteral("Format"),
                                    QStringLiteral("Heading field")};
const QStringList kTotalHeadings = {QStringLiteral("Function"), QStringLiteral("Field"), QStringLiteral("Caption"),
                                    QStringLiteral("Format")};
const QStringList kLinkHeadings = {QStringLiteral("Subreport field"), QStringLiteral("Main report field")};

// The row is the grid's, counted from 0, and is shown counted from 1: row 0 of the columns reads
// "Row 1 of the columns: ...". The two texts go in with one arg() call, so a percent sign in a
// subreport's name is not taken for a placeholder.
[[noreturn]] void raiseDesignError(const QString& what, int row, const QString& problem) {
    throw RuntimeError(ReportRunnerError, QStringLiteral("Row %1 of the %2: %3").arg(row + 1).arg(what, problem),
                       QStringLiteral("ReportDesigner"));
}

QString cellText(const QTableWidget* grid, int row, int column) {
    // A cell that was never given an item has none; it reads as empty.
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// The rows of a grid that hold anything, as their cell texts. Captions keep
// their blanks ("Room: " leaves a gap before the value); names are trimmed
// where they are read.
std::vector<std::pair<int, QStringList>> filledRows(const QTableWidget* grid) {
    // Each row keeps its grid index, because blank rows are left out. With rows 0 and 2 filled and
    // row 1 blank, the second entry carries 2 and an error in it names row 3, as the user sees it.
    std::vector<std::pair<int, QStringList>> rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        bool any = false;
        for (int c = 0; c < grid->columnCount(); ++c) {
            cells << cellText(grid, r, c);
            any = any || !cells.back().trimmed().isEmpty();
        }
        if (any) rows.emplace_back(r, cells);
    }
    return rows;
}

// The headings stay. The removal still signals, so callers set mLoading first or it would count as
// an edit.
void clearRows(QTableWidget* grid) { grid->setRowCount(0); }

// Tests single flags, as the value may carry a vertical part too. The words are those definition()
// accepts in the Align cell.
QString alignText(Qt::Alignment alignment) {
    if (alignment & Qt::AlignRight) return QStringLiteral("right");
    if (alignment & Qt::AlignHCenter) return QStringLiteral("center");
    return QStringLiteral("left");
}

struct TotalName {
    const char* text;
    ReportTotal::Function function;
};
// Used both ways: totalText() writes these words and definition() matches typed ones against them
// without regard to case. A new function needs a row here, or it would be shown as count and saved
// as that; the error text in definition() lists the names as well.
constexpr TotalName kTotalNames[] = {
    {"count", ReportTotal::Function::Count},     {"sum", ReportTotal::Function::Sum},
    {"average", ReportTotal::Function::Average}, {"minimum", ReportTotal::Function::Minimum},
    {"maximum", ReportTotal::Function::Maximum},
};

QString totalText(ReportTotal::Function function) {
    for (const auto& n : kTotalNames)
        if (n.function == function) return QLatin1String(n.text);
    return QStringLiteral("count");
}

} // namespace

// A subreport panel leaves out the title boxes, groups, totals, subreports, preview and timer. The
// other methods tell by testing those pointers for null, so they must start out null. Since a
// nested panel builds no subreports page, the nesting ends after one level.
ReportDesignerPanel::ReportDesignerPanel(bool subreport, QWidget* parent) : QWidget(parent), mSubreport(subreport) {
    setObjectName(subreport ? QStringLiteral("SubreportDesigner") : QStringLiteral("CRDesignerCtrl1"));
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabDesigner"));

    auto* reportPage = new QWidget(tabs);
    auto* form = new QFormLayout(reportPage);
    txtQuery = new QPlainTextEdit(reportPage);
    txtQuery->setObjectName(QStringLiteral("txtQuery"));
    txtQuery->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtQuery->setPlaceholderText(
        QStringLiteral("One SELECT statement, e.g.\nselect MedicalRecordNumber as MRN, LastName from Infants\n"
                       "where OrgID = :OrgID order by LastName\n\n:OrgID is the signed-in site; :Name is the value "
                       "of the formula field Name."));
    if (!subreport) {
        txtTitle = new QLineEdit(reportPage);
        txtTitle->setObjectName(QStringLiteral("txtTitle"));
        cboOrientation = new QComboBox(reportPage);
        cboOrientation->setObjectName(QStringLiteral("cboOrientation"));
        cboOrientation->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
        txtPageHeader = new QLineEdit(reportPage);
        txtPageHeader->setObjectName(QStringLiteral("txtPageHeader"));
        txtPageFooter = new QLineEdit(reportPage);
        txtPageFooter->setObjectName(QStringLiteral("txtPageFooter"));
        form->addRow(QStringLiteral("Title:"), txtTitle);
        form->addRow(QStringLiteral("Page orientation:"), cboOrientation);
        form->addRow(QStringLiteral("Page header:"), txtPageHeader);
        form->addRow(QStringLiteral("Page footer:"), txtPageFooter);
        // textChanged also fires when code sets the text, which is why setDefinition() has to mute
        // scheduleRefresh() while it fills the boxes.
        connect(txtTitle, &QLineEdit::textChanged, this, [this] { scheduleRefresh(); });
        connect(cboOrientation, &QComboBox::currentIndexChanged, this, [this] { scheduleRefresh(); });
        connect(txtPageHeader, &QLineEdit::textChanged, this, [this] { scheduleRefresh(); });
        connect(txtPageFooter, &QLineEdit::textChanged, this, [this] { scheduleRefresh(); });
    }
    form->addRow(QStringLiteral("Query:"), txtQuery);
    connect(txtQuery, &QPlainTextEdit::textChanged, this, [this] { scheduleRefresh(); });
    tabs->addTab(reportPage, subreport ? QStringLiteral("Query") : QStringLiteral("Report"));

    // A new formula row is valid as it stands: a name and the empty text as its formula.
    tabs->addTab(gridPage(grdFormulas, "grdFormulas", kFormulaHeadings, {QStringLiteral("NewField"), QStringLiteral("''")}),
                 QStringLiteral("Formula Fields"));
    // A new column row already holds a width and an alignment, so it does not count as blank:
    // until its field is typed, definition() raises an error for it and the preview shows that.
    tabs->addTab(gridPage(grdColumns, "grdColumns", kColumnHeadings,
                          {QString(), QString(), QStringLiteral("1"), QString(), QStringLiteral("left")}),
                 QStringLiteral("Columns"));
    if (!subreport) {
        tabs->addTab(gridPage(grdGroups, "grdGroups", kGroupHeadings, {}), QStringLiteral("Groups"));
        tabs->addTab(gridPage(grdTotals, "grdTotals", kTotalHeadings, {QStringLiteral("count")}), QStringLiteral("Totals"));
        tabs->addTab(subreportsPage(), QStringLiteral("Subreports"));
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a timer, scheduleRefresh() in a subreport panel only emits changed(), and
    // refreshPreview() returns at once.
    if (subreport) {
        layout->addWidget(tabs);
        return;
    }

    // The live preview beside the boxes.
    auto* previewPane = new QWidget(this);
    auto* previewLayout = new QVBoxLayout(previewPane);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    lblPreviewStatus = new QLabel(previewPane);
    lblPreviewStatus->setObjectName(QStringLiteral("lblPreviewStatus"));
    lblPreviewStatus->setWordWrap(true);
    // Alone in the pane when there are no pages, it still reads from the top.
    lblPreviewStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblPreviewStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The preview widget works on this printer through a plain pointer, so the printer has to
    // outlive it; the destructor keeps that order.
    mPrinter = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    preview = new QPrintPreviewWidget(mPrinter.get(), previewPane);
    preview->setObjectName(QStringLiteral("preview"));
    preview->fitToWidth();
    // Fitted to the width, a scroll bar that comes and goes with the width it
    // takes would lay the page out again for ever; the bars stay as they are.
    if (auto* view = preview->findChild<QGraphicsView*>()) {
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // updatePreview() leads here. The handler draws whatever mRenderer holds at that moment, so
    // callers set or reset it before they ask for an update.
    connect(preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
        if (!mRenderer) {
            // One empty page takes the place of the last run's pages, which go.
            QPainter blank(printer);
            return;
        }
        if (mRenderer->layOut(*printer)) {
            mRenderer->paint(*printer);
            return;
        }
        // Cancelled while its pages were measured: nothing is shown, and the
        // report's texts go back to the system until the next preview.
        releaseRenderer();
        // refreshPreview() sets its status and shows the preview before it calls updatePreview(),
        // so what is set here comes later and stands.
        mPreviewError = kPreviewCancelled;
        lblPreviewStatus->setText(mPreviewError);
        lblPreviewStatus->setVisible(true);
        preview->setVisible(false);
    });
    previewLayout->addWidget(lblPreviewStatus);
    previewLayout->addWidget(preview, 1);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(tabs);
    splitter->addWidget(previewPane);
    // The preview's own size hint is small; it starts with nearly half the width.
    splitter->setSizes({550, 450});
    layout->addWidget(splitter);

    mRefreshTimer = new QTimer(this);
    // Each start() begins the wait anew. Keys pressed at 0, 300 and 600 ms give one run, at about
    // 1300 ms.
    mRefreshTimer->setSingleShot(true);
    mRefreshTimer->setInterval(kPreviewDelayMs);
    connect(mRefreshTimer, &QTimer::timeout, this, [this] { refreshPreview(); });
}

ReportDesignerPanel::~ReportDesignerPanel() {
    // The preview's pages, kept by its printer, go with the laid-out report
    // before the memory is given back; left to the members' own order they
    // would go after it, and the allocator would keep them for the program.
    mRenderer.reset();
    // A deleted child leaves its parent, so the base class does not delete it a second time. In a
    // subreport panel the preview, printer and renderer are all null and these steps do nothing.
    delete preview;
    preview = nullptr;
    mPrinter.reset();
    giveBackFreedMemory();
}

void ReportDesignerPanel::releasePreview() {
    if (!preview) return;
    // The renderer goes first: the update that follows then finds none, and its single empty page
    // replaces the old ones. The other way round, the old report would be laid out and painted
    // once more.
    mRenderer.reset();
    preview->updatePreview();
    preview->setVisible(false);
    giveBackFreedMemory();
}

// Leaves the preview's pages alone, unlike releasePreview(). The paint handler calls this in the
// middle of an update, and asking for another one there would start it inside the first.
void ReportDesignerPanel::releaseRenderer() {
    if (!mRenderer) return;
    mRenderer.reset();
    giveBackFreedMemory();
}

// Sets the caller's grid member through the reference, so the member is usable once this returns.
// The headings fix the number of columns; newRow may be shorter, and addRow() leaves the remaining
// cells blank.
QWidget* ReportDesignerPanel::gridPage(QTableWidget*& grid, const char* name, const QStringList& headings,
                                       const QStringList& newRow) {
    auto* page = new QWidget(this);
    grid = new QTableWidget(0, int(headings.size()), page);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels(headings);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* add = new QPushButton(QStringLiteral("Add"), page);
    auto* remove = new QPushButton(QStringLiteral("Remove"), page);
    auto* up = new QPushButton(QStringLiteral("Up"), page);
    auto* down = new QPushButton(QStringLiteral("Down"), page);
    QTableWidget* g = grid;
    connect(add, &QPushButton::clicked, this, [g, newRow] { addRow(g, newRow); });
    connect(remove, &QPushButton::clicked, this, [g] {
        // With no current row the index is -1 and nothing is removed.
        if (g->currentRow() >= 0) g->removeRow(g->currentRow());
    });
    // Order matters for columns and groups: move the current row.
    auto move = [g](int by) {
        // Up on row 0 gives to = -1, and Down on the last of 3 rows gives to = 3; both stop at the
        // check below.
        const int from = g->currentRow(), to = from + by;
        if (from < 0 || to < 0 || to >= g->rowCount()) return;
        for (int c = 0; c < g->columnCount(); ++c) {
            // takeItem() hands the cell over without deleting it. Both cells are taken before
            // either is set, since setItem() deletes an item it finds in the place.
            QTableWidgetItem* a = g->takeItem(from, c);
            QTableWidgetItem* b = g->takeItem(to, c);
            g->setItem(from, c, b);
            g->setItem(to, c, a);
        }
        // The selection follows the moved row, so pressing the button again moves the same row
        // further.
        g->setCurrentCell(to, g->currentColumn());
    };
    connect(up, &QPushButton::clicked, this, [move] { move(-1); });
    connect(down, &QPushButton::clicked, this, [move] { move(1); });
    connect(grid, &QTableWidget::itemChanged, this, [this] { scheduleRefresh(); });
    // A removed row changes no item, so itemChanged alone would leave the preview showing it.
    connect(grid->model(), &QAbstractItemModel::rowsRemoved, this, [this] { scheduleRefresh(); });

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {add, remove, up, down}) {
        // In a dialog, Enter pressed in a line edit would otherwise click one of these buttons.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(grid, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget* ReportDesignerPanel::subreportsPage() {
    auto* page = new QWidget(this);
    lstSubreports = new QListWidget(page);
    lstSubreports->setObjectName(QStringLiteral("lstSubreports"));
    cmdAddSubreport = new QPushButton(QStringLiteral("Add"), page);
    cmdAddSubreport->setObjectName(QStringLiteral("cmdAddSubreport"));
    cmdRemoveSubreport = new QPushButton(QStringLiteral("Remove"), page);
    cmdRemoveSubreport->setObjectName(QStringLiteral("cmdRemoveSubreport"));
    txtSubreportName = new QLineEdit(page);
    txtSubreportName->setObjectName(QStringLiteral("txtSubreportName"));
    grdLinks = new QTableWidget(0, int(kLinkHeadings.size()), page);
    grdLinks->setObjectName(QStringLiteral("grdLinks"));
    grdLinks->setHorizontalHeaderLabels(kLinkHeadings);
    grdLinks->horizontalHeader()->setStretchLastSection(true);
    auto* addLink = new QPushButton(QStringLiteral("Add link"), page);
    auto* removeLink = new QPushButton(QStringLiteral("Remove link"), page);
    subreportPanel = new ReportDesignerPanel(true, page);

    connect(cmdAddSubreport, &QPushButton::clicked, this, [this] { addSubreport(); });
    connect(cmdRemoveSubreport, &QPushButton::clicked, this, [this] { removeSubreport(); });
    connect(addLink, &QPushButton::clicked, this, [this] { addRow(grdLinks, {}); });
    connect(removeLink, &QPushButton::clicked, this, [this] {
        if (grdLinks->currentRow() >= 0) grdLinks->removeRow(grdLinks->currentRow());
    });
    // mShownSubreport still names the old entry here, so its edits are stored before
    // showSubreport() overwrites the widgets with the new one. Row changes made by code are
    // skipped, as that code fills the widgets itself.
    connect(lstSubreports, &QListWidget::currentRowChanged, this, [this](int row) {
        if (mLoading) return;
        storeShownSubreport();
        showSubreport(row);
    });
    // textEdited fires for typing only, so filling the box from showSubreport() renames nothing.
    // The new name reaches mSubreports when the entry is stored; until then definition() takes it
    // from the box.
    connect(txtSubreportName, &QLineEdit::textEdited, this, [this](const QString& name) {
        if (QListWidgetItem* item = lstSubreports->item(mShownSubreport)) item->setText(name);
        scheduleRefresh();
    });
    connect(grdLinks, &QTableWidget::itemChanged, this, [this] { scheduleRefresh(); });
    // An edit in the nested panel becomes an edit of this report: it is signalled again from here
    // and starts this panel's timer.
    connect(subreportPanel, &ReportDesignerPanel::changed, this, [this] { scheduleRefresh(); });

    auto* list = new QVBoxLayout;
    list->addWidget(lstSubreports, 1);
    auto* listButtons = new QHBoxLayout;
    for (QPushButton* b : {cmdAddSubreport, cmdRemoveSubreport, addLink, removeLink}) b->setAutoDefault(false);
    listButtons->addWidget(cmdAddSubreport);
    listButtons->addWidget(cmdRemoveSubreport);
    list->addLayout(listButtons);
    auto* detail = new QVBoxLayout;
    auto* nameRow = new QFormLayout;
    nameRow->addRow(QStringLiteral("Name:"), txtSubreportName);
    detail->addLayout(nameRow);
    detail->addWidget(new QLabel(QStringLiteral("Links to the main report:"), page));
    detail->addWidget(grdLinks);
    auto* linkButtons = new QHBoxLayout;
    linkButtons->addWidget(addLink);
    linkButtons->addWidget(removeLink);
    linkButtons->addStretch();
    detail->addLayout(linkButtons);
    detail->addWidget(subreportPanel, 1);
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(list);
    layout->addLayout(detail, 2);
    // Comes last because it touches the widgets made above; with no entry chosen it empties and
    // disables them.
    showSubreport(-1);
    return page;
}

// Puts an item in each cell of the new last row. {"count"} in the four columns of the totals gives
// count and three blank cells.
void ReportDesignerPanel::addRow(QTableWidget* grid, const QStringList& cells) {
    const int row = grid->rowCount();
    grid->insertRow(row);
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setItem(row, c, new QTableWidgetItem(c < cells.size() ? cells.at(c) : QString()));
    grid->setCurrentCell(row, 0);
}

void ReportDesignerPanel::setDefinition(const ReportDefinition& def, const QString& origin) {
    mLoading = true;
    // A new report has no file: messages name it by its title.
    mOrigin = origin;
    // Kept whole, so that parts of the definition without a widget here come back unchanged from
    // definition().
    mBase = def;
    if (txtTitle) {
        txtTitle->setText(def.title);
        cboOrientation->setCurrentIndex(def.orientation == ReportDefinition::Orientation::Landscape ? 1 : 0);
        txtPageHeader->setText(def.pageHeader);
        txtPageFooter->setText(def.pageFooter);
    }
    txtQuery->setPlainText(def.query);
    clearRows(grdFormulas);
    for (const auto& f : def.formulas) addRow(grdFormulas, {f.name, f.formula});
    clearRows(grdColumns);
    for (const auto& c : def.columns)
        addRow(grdColumns, {c.field, c.caption, NumberText(c.width), c.format, alignText(c.alignment)});
    if (grdGroups) {
        clearRows(grdGroups);
        for (const auto& g : def.groups) addRow(grdGroups, {g.field, g.caption, g.format, g.heading});
        clearRows(grdTotals);
        for (const auto& t : def.totals) addRow(grdTotals, {totalText(t.function), t.field, t.caption, t.format});
    }
    if (lstSubreports) {
        // The list is cleared under mLoading: its row change would otherwise store the old
        // subreport's widgets into the entries just loaded.
        mSubreports = def.subreports;
        lstSubreports->clear();
        for (const auto& sub : mSubreports) lstSubreports->addItem(sub.name);
        mShownSubreport = -1;
        showSubreport(mSubreports.empty() ? -1 : 0);
        // Only brings the list's selection into line; the details were filled by the call before.
        lstSubreports->setCurrentRow(mShownSubreport);
    }
    mLoading = false;
    // Loading is no edit, so changed() is not emitted, and the preview runs at once without the
    // timer's wait. A nested panel leaves the preview to its parent.
    if (!mSubreport) refreshPreview();
}

// Throws RuntimeError at the first row that makes no valid report, so callers must be ready to
// catch it. Blank rows are skipped without an error. The panel itself is not changed.
ReportDefinition ReportDesignerPanel::definition() const {
    ReportDefinition def = mBase;
    if (txtTitle) {
        def.title = txtTitle->text().trimmed();
        def.orientation = cboOrientation->currentIndex() == 1 ? ReportDefinition::Orientation::Landscape
                                                              : ReportDefinition::Orientation::Portrait;
        def.pageHeader = txtPageHeader->text().trimmed();
        def.pageFooter = txtPageFooter->text().trimmed();
    }
    def.query = txtQuery->toPlainText().trimmed();

    def.formulas.clear();
    for (const auto& [row, cells] : filledRows(grdFormulas)) {
        const QString name = cells[0].trimmed();
        if (name.isEmpty()) raiseDesignError(QStringLiteral("formula fields"), row, QStringLiteral("a formula field needs a name."));
        // An empty formula is the empty text.
        def.formulas.push_back({name, cells[1].trimmed().isEmpty() ? QStringLiteral("''") : cells[1]});
    }
    def.columns.clear();
    for (const auto& [row, cells] : filledRows(grdColumns)) {
        ReportColumn c;
        c.field = cells[0].trimmed();
        if (c.field.isEmpty()) raiseDesignError(QStringLiteral("columns"), row, QStringLiteral("a column needs a field."));
        c.caption = cells[1];
        bool ok = true;
        c.width = cells[2].trimmed().isEmpty() ? 1 : cells[2].trimmed().toDouble(&ok);
        if (!ok || c.width <= 0) raiseDesignError(QStringLiteral("columns"), row, QStringLiteral("the width must be a positive number."));
        c.format = cells[3].trimmed();
        const QString align = cells[4].trimmed().toLower();
        if (align.isEmpty() || align == u"left") c.alignment = Qt::AlignLeft;
        else if (align == u"right") c.alignment = Qt::AlignRight;
        else if (align == u"center") c.alignment = Qt::AlignHCenter;
        else raiseDesignError(QStringLiteral("columns"), row, QStringLiteral("align must be left, right or center."));
        def.columns.push_back(c);
    }
    if (grdGroups) {
        def.groups.clear();
        for (const auto& [row, cells] : filledRows(grdGroups)) {
            const QString field = cells[0].trimmed();
            if (field.isEmpty()) raiseDesignError(QStringLiteral("groups"), row, QStringLiteral("a group needs a field."));
            def.groups.push_back({field, cells[1], cells[2].trimmed(), cells[3].trimmed()});
        }
        def.totals.clear();
        for (const auto& [row, cells] : filledRows(grdTotals)) {
            ReportTotal t;
            const QString function = cells[0].trimmed();
            // A blank function is accepted and leaves the total with the default of ReportTotal.
            bool known = function.isEmpty();
            // The comma joins both assignments under the one if; split into two statements without
            // braces, known would be set for any text.
            for (const auto& n : kTotalNames)
                if (function.compare(QLatin1String(n.text), Qt::CaseInsensitive) == 0) t.function = n.function, known = true;
            if (!known)
                raiseDesignError(QStringLiteral("totals"), row,
                                 QStringLiteral("the function must be count, sum, average, minimum or maximum."));
            t.field = cells[1].trimmed();
            if (t.field.isEmpty()) raiseDesignError(QStringLiteral("totals"), row, QStringLiteral("a total needs a field."));
            t.caption = cells[2];
            t.format = cells[3].trimmed();
            def.totals.push_back(t);
        }
    }
    if (lstSubreports) {
        // The stored entries may lag behind the screen for the one being edited, so that entry is
        // overlaid from the widgets in this copy.
        def.subreports = mSubreports;
        if (mShownSubreport >= 0 && mShownSubreport < int(def.subreports.size())) {
            ReportSubreport& shown = def.subreports[size_t(mShownSubreport)];
            shown.name = txtSubreportName->text().trimmed();
            shown.links.clear();
            for (const auto& [row, cells] : filledRows(grdLinks)) {
                const QString field = cells[0].trimmed(), mainField = cells[1].trimmed();
                if (field.isEmpty() || mainField.isEmpty())
                    raiseDesignError(QStringLiteral("links of subreport ") + shown.name, row,
                                     QStringLiteral("a link needs both fields."));
                shown.links.emplace_back(field, mainField);
            }
            // A new object rather than a write into the old one, which mSubreports and mBase may
            // share through the same pointer.
            shown.definition = std::make_shared<ReportDefinition>(subreportPanel->definition());
        }
    }
    return def;
}

void ReportDesignerPanel::storeShownSubreport() {
    if (mShownSubreport < 0 || mShownSubreport >= int(mSubreports.size())) return;
    // The grids as they stand, even where they do not yet make a valid report.
    try {
        // Reads the whole report, so an unfinished row anywhere, such as a main column without a
        // field, also ends in the catch. The name and the nested definition are then stored on
        // their own.
        const ReportDefinition def = definition();
        mSubreports[size_t(mShownSubreport)] = def.subreports[size_t(mShownSubreport)];
    } catch (const RuntimeError&) {
        ReportSubreport& shown = mSubreports[size_t(mShownSubreport)];
        shown.name = txtSubreportName->text().trimmed();
        // The failure may lie in the nested panel itself, so reading it can throw again.
        try {
            shown.definition = std::make_shared<ReportDefinition>(subreportPanel->definition());
        } catch (const RuntimeError&) {
            // Kept as it was last valid; the grid's error shows in the preview.
        }
    }
}

// Any index outside mSubreports, -1 included, empties and disables the details. The entry shown
// before is not stored here; callers that want its edits call storeShownSubreport() first.
void ReportDesignerPanel::showSubreport(int index) {
    // Restored rather than cleared at the end: setDefinition() calls this while still loading, and
    // its remaining steps must stay muted.
    const bool wasLoading = mLoading;
    mLoading = true;
    mShownSubreport = index;
    const bool shown = index >= 0 && index < int(mSubreports.size());
    txtSubreportName->setEnabled(shown);
    grdLinks->setEnabled(shown);
    subreportPanel->setEnabled(shown);
    cmdRemoveSubreport->setEnabled(shown);
    clearRows(grdLinks);
    if (shown) {
        const ReportSubreport& sub = mSubreports[size_t(index)];
        txtSubreportName->setText(sub.name);
        for (const auto& [field, mainField] : sub.links) addRow(grdLinks, {field, mainField});
        // An entry without a definition is shown as an empty one.
        subreportPanel->setDefinition(sub.definition ? *sub.definition : ReportDefinition());
    } else {
        txtSubreportName->clear();
        subreportPanel->setDefinition(ReportDefinition());
    }
    mLoading = wasLoading;
}

void ReportDesignerPanel::addSubreport() {
    storeShownSubreport();
    QString name;
    // Starts at the count plus one and goes up past names in use, whatever their case. With
    // Subreport1 and Subreport3 present it tries Subreport3 first, then settles on Subreport4.
    for (int n = int(mSubreports.size()) + 1;; ++n) {
        name = QStringLiteral("Subreport%1").arg(n);
        bool taken = false;
        for (const auto& sub : mSubreports) taken = taken || sub.name.compare(name, Qt::CaseInsensitive) == 0;
        if (!taken) break;
    }
    mSubreports.push_back({name, std::make_shared<ReportDefinition>(), {}});
    // Choosing the new row would run the list's handler, which stores and shows as well;
    // showSubreport() below does it once.
    mLoading = true;
    lstSubreports->addItem(name);
    lstSubreports->setCurrentRow(int(mSubreports.size()) - 1);
    mLoading = false;
    showSubreport(int(mSubreports.size()) - 1);
    scheduleRefresh();
}

void ReportDesignerPanel::removeSubreport() {
    // The entry's pending edits are not stored, as it is about to go. It leaves the vector and the
    // list at the same index, which keeps the two in step.
    const int index = mShownSubreport;
    if (index < 0 || index >= int(mSubreports.size())) return;
    mSubreports.erase(mSubreports.begin() + index);
    mLoading = true;
    // takeItem() passes ownership to the caller, hence the delete.
    delete lstSubreports->takeItem(index);
    // The next entry moves up into the place, or the new last one is taken: removing index 2 of 3
    // gives min(2, 1) = 1, and removing the only one gives -1, nothing shown.
    const int next = std::min(index, int(mSubreports.size()) - 1);
    lstSubreports->setCurrentRow(next);
    mLoading = false;
    mShownSubreport = -1;
    showSubreport(next);
    scheduleRefresh();
}

void ReportDesignerPanel::scheduleRefresh() {
    if (mLoading) return;
    // Listeners hear of each edit at once; only the preview waits for the timer.
    emit changed();
    if (mRefreshTimer) mRefreshTimer->start();
}

void ReportDesignerPanel::refreshPreview() {
    if (!preview) return;
    // A run (or its layout) under way paints the windows as it goes; this
    // preview waits for it rather than start one inside it.
    if (reportRunInProgress()) {
        // Tries again after the same delay, as often as needed until the other run has ended.
        if (mRefreshTimer) mRefreshTimer->start();
        return;
    }
    // A refresh called directly, as from setDefinition(), makes one still waiting from an earlier
    // edit needless.
    if (mRefreshTimer) mRefreshTimer->stop();
    // The last preview goes back to the system before this one reads its rows.
    releasePreview();
    mPreviewError.clear();
    try {
        // Inside the try, so that an invalid row becomes the status text instead of leaving this
        // method as an exception.
        ReportDefinition def = definition();
        // Running a query typed here is as much as saving a report, and asks the same level.
        if (gSecurityLevel < kReportDesignerSaveLevel)
            mPreviewError = QStringLiteral("The live preview runs the report only for users who may save reports.");
        else if (def.query.isEmpty()) mPreviewError = QStringLiteral("Enter the report's query to see its rows.");
        else if (def.columns.empty()) mPreviewError = QStringLiteral("Add a column to see the report's rows.");
        else {
            // Shown while the rows are read: the window paints during the run.
            lblPreviewStatus->setText(QStringLiteral("Reading the report's rows..."));
            lblPreviewStatus->setVisible(true);
            ReportEngine engine;
            // The definition is moved away here, so the checks on its query and columns have to
            // come before.
            engine.OpenDefinition(std::move(def), mOrigin);
            // The renderer is kept in the member because the engine ends with this block, while
            // the pages are laid out later, in the paint handler.
            mRenderer = engine.prepare();
            mRenderer->setUpPrinter(*mPrinter);
        }
    } catch (const RuntimeError& e) {
        // The error may come after prepare() has delivered, from setting up the printer; a
        // renderer left behind would be shown as a good run.
        mRenderer.reset();
        mPreviewError = e.description();
    }
    // After a good run the error is empty, which clears the "Reading" text and hides the label.
    lblPreviewStatus->setText(mPreviewError);
    lblPreviewStatus->setVisible(!mPreviewError.isEmpty());
    // The pages of an earlier run would pass for this one's.
    preview->setVisible(mRenderer != nullptr);
    // Stays last: it starts the layout, and a cancelled one sets the status and hides the preview
    // itself. Without a renderer it draws one empty page that stays hidden.
    preview->updatePreview();
}

} // namespace tavrel

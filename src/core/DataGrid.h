#pragma once
#include <QColor>
#include <QMarginsF>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QPagedPaintDevice;
class QTableView;

namespace tavrel {

class Recordset;
class DataGridModel;
struct DataGridBoundRows;
class DataGridTableView;

// How the values of a column compare when the grid sorts by it.
enum class GridSortKey {
    Auto,     // numbers by value, dates by moment, anything else as text
    Text,     // the general text form, ignoring case
    Number,   // numeric value; text that is not a number sorts first
    Date,     // moment; text is read with the column's format
};

// The result grid of the lists and finders: columns defined at run time, rows
// held by the grid (or read from a record set), frozen left columns that stay
// in place while the rest scroll, sorting by a heading click, row colours, and
// printing of its rows on pages with a title and "Page n of N".
// Rows and columns are numbered from 0; rows in the order shown.
class DataGrid : public QWidget {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        int width = 100;   // pixels
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        // Date and time values: a Qt pattern ("MM/dd/yy"); numbers: "0", "0.00",
        // "#,##0.0". Empty: the general text form.
        QString format;
        bool visible = true;
        GridSortKey sortKey = GridSortKey::Auto;
        // The record set field shown; empty: the field at the column's position.
        QString dataField;
        // A tick box the user can tick: -1 ticked, 0 not.
        bool checkBox = false;
        // Stored texts shown as other texts (stored, shown); other values show as stored.
        std::vector<std::pair<QString, QString>> shownAs;
        // Editable grids: the most characters a user may type (0: no limit),
        // whether the user may not change the column, and the values a
        // drop-down list offers (none: the cell is typed).
        int dataWidth = 0;
        bool locked = false;
        QStringList dropDown;
        // Shown when the pointer rests on the heading.
        QString headingTip;
    };
    // What an editable grid asks its screen while a user edits. Each may be empty.
    struct EditHandlers {
        // A cell of the column is about to enter edit; the handler may lock or unlock columns.
        std::function<void(int col)> beforeColEdit;
        // An edited value is about to be accepted; false refuses it and the cell keeps its value.
        std::function<bool(int row, int col, const QVariant& value)> beforeColUpdate;
        // The user leaves a row holding edits that are not stored; false keeps the user on it.
        std::function<bool(int row)> beforeRowChange;
    };
    // One row's cells; a row may hold more cells than the grid has columns
    // (values the screen keeps with the row but does not show).
    using Row = QVariantList;

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // Columns.
    void setColumns(std::vector<Column> columns);
    int columnCount() const;
    const Column& column(int col) const;
    void setColumnCaption(int col, const QString& caption);
    void setColumnVisible(int col, bool visible);
    bool columnVisible(int col) const;
    void setColumnWidth(int col, int width);
    // The width the column is shown at: its set width, widened to its heading
    // and the values of the first rows (up to a limit) when rows are set.
    int shownColumnWidth(int col) const;

    // Rows a screen keeps and the grid reads where they lie: a cell is asked
    // for when it is shown, so a long list appears without a copy. Changing a
    // cell or adding a row makes the grid hold its rows itself from then on.
    class RowSource {
    public:
        virtual ~RowSource() = default;
        virtual int rowCount() const = 0;
        // The cells each row holds (it may be more than the grid's columns).
        virtual int cellCount() const = 0;
        virtual QVariant cell(int row, int col) const = 0;
    };

    // Rows held by the grid.
    void setRows(std::vector<Row> rows);
    void showRows(std::shared_ptr<const RowSource> rows);
    // The rows in the order shown.
    std::vector<Row> rows() const;
    // Adds a row at the end and returns its number.
    int appendRow(Row row = {});
    void removeRow(int row);
    void clear();
    int rowCount() const;
    // The cell's value; Null past the row's last cell. Raises error 9 for a
    // row or column that does not exist.
    QVariant value(int row, int col) const;
    void setValue(int row, int col, const QVariant& value);
    // The cell as shown, formatted by its column.
    QString text(int row, int col) const;
    // The first row from fromRow on whose cell in col equals the value, or -1.
    int findRow(int col, const QVariant& value, int fromRow = 0) const;

    // Shows the rows of an open record set, in its filter and sort order, one
    // column per field when no columns are set. The grid reads each cell from
    // the record set's rows when it shows it, nothing is copied: the rows are
    // those of this moment, with the values they hold when shown. The record
    // set keeps its position. Changing a cell or adding a row makes the grid
    // hold its rows itself from then on. Raises the record set's error when it
    // is closed, 3265 for a column whose field it lacks.
    void bindRecordset(Recordset& rs);

    // The first count columns stay in place while the others scroll sideways.
    void setFrozenColumns(int count);
    int frozenColumns() const { return mFrozenColumns; }

    // Sorts the rows by the column's values (stable); rows keep their colours.
    void sortByColumn(int col, Qt::SortOrder order);
    // The column last sorted by, or -1.
    int sortColumn() const { return mSortColumn; }
    Qt::SortOrder sortOrder() const { return mSortOrder; }
    // Whether a heading click sorts: ascending first, descending when the same
    // heading is clicked again. On by default; headClick is emitted either way.
    void setSortOnHeadClick(bool on);
    bool sortOnHeadClick() const { return mSortOnHeadClick; }

    // Lets the user edit the cells of unlocked columns (off by default). A grid
    // bound to a record set writes each accepted value into that row of the
    // record set, where it stays pending until the screen stores the row.
    void setAllowEdit(bool on);
    bool allowEdit() const;
    void setEditHandlers(EditHandlers handlers);
    void setColumnLocked(int col, bool locked);
    bool columnLocked(int col) const;
    // The user's edit of a cell, as when a value is typed (or picked, or a box
    // ticked) and accepted: the handlers are asked, the text is cut to the
    // column's data width, and the cell is marked changed. Returns false when
    // the grid or column does not allow editing or a handler refused.
    bool editCell(int row, int col, const QVariant& value);
    // Whether the user changed the cell since the rows were last set or bound.
    bool cellChanged(int row, int col) const;
    // The row holding the user's changes not yet stored (or, when bound, the
    // row the record set has an edit or a new row pending on), or -1.
    int editRow() const;
    // The bookmark in the bound record set of the row; Null when not bound.
    QVariant rowBookmark(int row) const;
    // Moves the bound record set onto the record the current row shows (found
    // by the row's bookmark, whatever order the grid shows); false with no
    // current row. When the record set was read again since it was bound,
    // the grid shows its rows anew and false is returned: the user chooses
    // again among the rows now stored.
    bool moveToChosenRecord();
    // Ends a row edit: the changed marks are dropped (the rows were stored or reloaded).
    void clearChanges();
    // Repaints every cell from the rows (a bound record set changed under the grid).
    void refresh();

    // A read-only grid lets no tick box be ticked.
    void setReadOnly(bool on);
    bool readOnly() const;

    // Background of the whole grid; an invalid colour restores the default.
    void setBackColor(const QColor& color);
    QColor backColor() const;
    // Background of one row; an invalid colour gives the grid's background.
    void setRowBackColor(int row, const QColor& color);
    QColor rowBackColor(int row) const;

    // The current row, or -1.
    int currentRow() const;
    // Makes the row current and selected and scrolls to it; -1 clears both.
    void setCurrentRow(int row);
    // The selected rows, in ascending order.
    std::vector<int> selectedRows() const;

    // Lets the user drag a row out of the grid: the row becomes current, then
    // dragCell (when set) may refuse with false, else a drag carrying the tag
    // starts (see GridDrag.h). An empty tag turns dragging off, as it starts.
    void setRowDrag(const QString& tag, std::function<bool(int row)> dragCell = {});
    QString rowDragTag() const { return mDragTag; }

    // The caption bar above the grid; hidden while empty.
    void setCaption(const QString& caption);
    QString caption() const;

    // Page orientation and margins (in points; a twip is 1/20 point) of prints.
    void setPrintLayout(QPageLayout::Orientation orientation, const QMarginsF& marginsInPoints);
    QPageLayout::Orientation printOrientation() const { return mPrintOrientation; }
    QMarginsF printMargins() const { return mPrintMargins; }
    // Prints the visible columns of every row on the printer picked in the
    // print dialog, the title (its lines separated by "\n", the first as the
    // heading) and headings on each page and "Page n of N" below. Returns false when the user cancels or printing fails (then shown).
    bool Print(const QString& title);
    // The same print, leaving it to the caller to tell the user of a failure.
    enum class PrintOutcome { Printed, Cancelled, Failed };
    PrintOutcome PrintQuietly(const QString& title);
    // The same pages written to a PDF file.
    bool PrintToPdf(const QString& path, const QString& title);
    // Paints the pages on a printer or PDF writer; returns the page count, 0
    // when painting could not start.
    int paintPages(QPagedPaintDevice& device, const QString& title);

    // Replaces the default printer for every grid's Print (tests); an empty
    // handler restores it.
    using PrintHandler = std::function<bool(DataGrid& grid, const QString& title)>;
    static void setPrintHandler(PrintHandler handler);

    // The scrolling view and the view of the frozen columns laid over its left edge.
    QTableView* tableView() const;
    QTableView* frozenView() const;

signals:
    // A row was double-clicked (cell or record selector).
    void rowDoubleClicked(int row);
    // A column heading was clicked (after the grid sorted, when it sorts).
    void headClick(int col);
    void currentRowChanged(int row);

private:
    void applyColumnLayout();
    void fitColumnsToValues();
    // Shows rows read where they lie, in their own order, in place of any the grid held.
    void showBound(std::unique_ptr<DataGridBoundRows> bound, int rows);
    void onHeadingClicked(int col);
    void showSortIndicator();
    void requireRow(int row) const;
    bool startRowDrag(int row);
    void writeCell(int row, int col, const QVariant& value);
    void onCurrentRowChanged(int row);

    std::unique_ptr<DataGridModel> mModel;
    std::vector<int> mFittedWidths;   // per column; 0 until rows are set
    QLabel* mCaption = nullptr;
    DataGridTableView* mView = nullptr;
    int mFrozenColumns = 0;
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    bool mSortOnHeadClick = true;
    QString mDragTag;
    EditHandlers mEditHandlers;
    int mEditRow = -1;
    bool mLeavingRow = false;
    std::function<bool(int row)> mDragCell;
    QColor mBackColor;
    QPageLayout::Orientation mPrintOrientation = QPageLayout::Portrait;
    QMarginsF mPrintMargins{36, 36, 36, 36};
};

} // namespace tavrel

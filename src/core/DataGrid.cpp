/*
 * Shows rows of values in a table with sorting, cell editing, row colours and printing. One model
 * feeds two views: the full table, and a second one that holds the frozen columns in place. The
 * rows are either the model's own or read in place from a record set's clone or a row source, and
 * the model's cell() hides the difference. An edit runs from the delegate through the model's
 * setData to editCell, which asks the screen's handlers before writeCell stores the value.
 * Replacing the rows resets the model, so column widths, hidden columns and the sort marker are
 * applied again afterwards.
 */
#include "core/DataGrid.h"
#include "core/FileReplace.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QLineEdit>
#include <QSet>
#include <QStyledItemDelegate>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/GridDrag.h"
#include "data/DateTimes.h"
#include "data/TypedNumbers.h"
#include "data/UnitClock.h"
#include "platform/Printing.h"
#include "platform/UiSeam.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/RuntimeError.h"

namespace tavrel {

namespace {

constexpr const char* kDataGridSource = "DataGrid";

// Goes by the stored type alone: the text "12" is no number here, and neither is a Boolean.
// Sorting, searching and number formats all rest on this distinction.
bool dataGridIsNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Char: case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool dataGridIsMoment(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::QDate || t == QMetaType::QDateTime || t == QMetaType::QTime;
}

// A text of spaces counts as blank just as Null does, so the two sort together under the Auto key.
bool dataGridIsBlank(const QVariant& v) {
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
}

// Decimals of a number format such as "0.00" or "#,##0"; -1 when the format is not one.
int dataGridDecimals(const QString& format) {
    // An empty format would pass the character test below and be taken for a format with no
    // decimals, so it is turned away first.
    if (format.isEmpty()) return -1;
    for (const QChar c : format)
        if (c != u'0' && c != u'#' && c != u',' && c != u'.') return -1;
    // The decimals are the characters after the point: "0.00" has 4 characters with the point at
    // place 1, giving 4 - 1 - 1 = 2. "#,##0" has no point and gives 0.
    const qsizetype dot = format.indexOf(u'.');
    return dot < 0 ? 0 : int(format.size() - dot - 1);
}

// A date read from text with a two-digit year lies in 1930-2029, as users expect of "yy".
QDate dataGridWindowedYear(QDate date, const QString& format) {
    // A pattern with "yyyy" also contains "yy", so it needs its own test; its years were typed in
    // full and stay as they are. With "yy", 1925 becomes 2025 while 1930 stays.
    if (date.isValid() && format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"))
        && date.year() < 1930)
        return date.addYears(100);
    return date;
}

// Gives the number a value sorts by: number types and Booleans directly, anything else by its
// trimmed text. What does not read as a number gives nothing, which the comparison places first.
std::optional<double> dataGridNumber(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    if (dataGridIsNumber(v) || v.typeId() == QMetaType::Bool) return v.toDouble();
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (ok) return d;
    return std::nullopt;
}

// Brings dates, times and date texts to one kind of value so that they can be compared with each
// other. Nothing is returned for an invalid, blank or unreadable value.
std::optional<QDateTime> dataGridMoment(const QVariant& v, const QString& format) {
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        // Compared as wall-clock moments, whatever zone the value carries.
        const QDateTime m = v.toDateTime();
        if (!m.isValid()) return std::nullopt;
        return makeDateTime(m.date(), m.time());
    }
    case QMetaType::QDate:
        if (!v.toDate().isValid()) return std::nullopt;
        return makeDateTime(v.toDate());
    // A bare time is set on a fixed date, so two times compare by the clock alone.
    case QMetaType::QTime:
        if (!v.toTime().isValid()) return std::nullopt;
        return timeOnZeroDate(v.toTime());
    default: break;
    }
    if (v.isNull()) return std::nullopt;
    const QString text = v.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    // A column's format is the one pattern its texts are read by. Without a format the four
    // patterns are tried in this order and the first that reads the text wins.
    const QStringList patterns = format.isEmpty()
        ? QStringList{QStringLiteral("yyyy-MM-dd hh:mm:ss"), QStringLiteral("yyyy-MM-dd"),
                      QStringLiteral("M/d/yyyy h:mm:ss AP"), QStringLiteral("M/d/yyyy")}
        : QStringList{format};
    for (const QString& pattern : patterns) {
        const QDateTime m = wallClockFromString(text, pattern);
        if (m.isValid()) {
            return makeDateTime(dataGridWindowedYear(m.date(), pattern), m.time());
        }
    }
    return std::nullopt;
}

// Orders two values by the column's key; missing values come first.
int dataGridCompare(const QVariant& a, const QVariant& b, GridSortKey key, const QString& format) {
    // Compares two optional values using only their less-than: both missing are equal, one missing
    // comes before one present. The caller's sort relies on getting exactly -1, 0 or 1 meaning
    // before, same or after.
    auto ordered = [](const auto& x, const auto& y) -> int {
        if (!x && !y) return 0;
        if (!x) return -1;
        if (!y) return 1;
        return *x < *y ? -1 : (*y < *x ? 1 : 0);
    };
    if (key == GridSortKey::Auto) {
        // A filled value counts 1 and a blank 0, so blank against filled gives 0 - 1 = -1, and two
        // blanks give 0 and keep their order.
        if (dataGridIsBlank(a) || dataGridIsBlank(b))
            return int(!dataGridIsBlank(a)) - int(!dataGridIsBlank(b));
        // Auto picks the key for the pair at hand. The numbers 9 and 10 compare by value, while
        // the number 9 and the text "10" compare as text, which puts "10" first.
        if (dataGridIsNumber(a) && dataGridIsNumber(b)) key = GridSortKey::Number;
        else if (dataGridIsMoment(a) && dataGridIsMoment(b)) key = GridSortKey::Date;
        else key = GridSortKey::Text;
    }
    switch (key) {
    case GridSortKey::Number: return ordered(dataGridNumber(a), dataGridNumber(b));
    case GridSortKey::Date: return ordered(dataGridMoment(a, format), dataGridMoment(b, format));
    default: {
        // Text order ignores case, so "abc" and "ABC" are equal here and stay in the order they
        // had.
        const int c = QString::compare(VbText(a), VbText(b), Qt::CaseInsensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    }
}

// Whether a cell holds the value a search looks for: numbers by value, anything else by its text.
bool dataGridSameValue(const QVariant& cell, const QVariant& wanted) {
    // Null matches only Null; an empty text is a different value and is not found by a search for
    // Null.
    if (cell.isNull() || wanted.isNull()) return cell.isNull() && wanted.isNull();
    if (dataGridIsNumber(cell) && dataGridIsNumber(wanted)) return cell.toDouble() == wanted.toDouble();
    if (dataGridIsMoment(cell) && dataGridIsMoment(wanted))
        return dataGridMoment(cell, {}) == dataGridMoment(wanted, {});
    // Unlike the sort, this comparison respects case. It also lets a number match its text form,
    // as when a screen searches a number column for a text.
    return VbText(cell) == VbText(wanted);
}

// Turns a value into the text shown: dates and times by the column's format, numbers by a digit
// format, and whatever the format does not fit by its general text form.
QString dataGridFormat(const QVariant& v, const QString& format) {
    if (v.isNull()) return {};
    if (!format.isEmpty()) {
        switch (v.typeId()) {
        case QMetaType::QDateTime: return v.toDateTime().toString(format);
        case QMetaType::QDate: return v.toDate().toString(format);
        case QMetaType::QTime: return v.toTime().toString(format);
        default: break;
        }
        // A digit format applies only to values stored as numbers, so a text in such a column
        // shows unchanged.
        const int decimals = dataGridDecimals(format);
        if (decimals >= 0 && dataGridIsNumber(v)) {
            // Grouping uses a fixed US English locale, so 1234.5 under "#,##0.00" shows as
            // 1,234.50 whatever the computer's own settings are. Without a comma in the format the
            // digits are not grouped.
            if (format.contains(u','))
                return QLocale(QLocale::English, QLocale::UnitedStates).toString(v.toDouble(), 'f', decimals);
            return QString::number(v.toDouble(), 'f', decimals);
        }
    }
    return VbText(v);
}

// Decides whether a check column shows a tick. Numbers and number texts tick when not zero, so -1
// and "1" both do; of other texts only "True" does, in any case; Null does not.
bool dataGridTicked(const QVariant& v) {
    if (v.isNull()) return false;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d != 0 : v.toString().trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    }
    return v.toDouble() != 0;
}

// Chooses the fields that bindRecordset aligns to the right when it builds the columns itself.
bool dataGridNumericField(DataTypeEnum type) {
    switch (type) {
    case adSmallInt: case adInteger: case adSingle: case adDouble: case adCurrency: case adDecimal:
    case adTinyInt: case adBigInt: case adNumeric:
        return true;
    default:
        return false;
    }
}

// One handler is shared by all grids. It lives in a function so that it is created on first use,
// and it stays empty until setPrintHandler fills it.
DataGrid::PrintHandler& dataGridPrintHandler() {
    static DataGrid::PrintHandler handler;
    return handler;
}

} // namespace

// ------------------------------------------------------------------ model

// Rows the grid reads where they lie: a record set's or a screen's.
struct DataGridBoundRows {
    std::unique_ptr<Recordset> reader;   // shares the record set's rows, in its filter and sort
    std::shared_ptr<const DataGrid::RowSource> kept;   // or the rows a screen keeps
    Recordset* source = nullptr;         // the record set an editable grid writes into
    std::vector<int> fieldOf;            // per column: the field shown, -1 for none
    // Sorting the grid or removing a grid row changes this list only; the rows read keep their
    // places. With {2, 0, 1} the first grid row shows the row at place 2.
    std::vector<int> order;              // per grid row: its place among the rows read
    std::vector<QColor> back;            // per grid row; empty until a row is coloured
};

// The grid's rows and columns; both views of the grid show this one model.
// The rows are the grid's own, or rows read where they lie: a cell is decoded
// when it is shown, so a long list appears without a copy.
class DataGridModel : public QAbstractTableModel {
public:
    struct GridRow {
        DataGrid::Row cells;
        QColor back;
    };
    using BoundRows = DataGridBoundRows;

    std::vector<DataGrid::Column> columns;
    // Used only while bound is null; once rows are bound this list is kept empty, and ownRows
    // fills it again.
    std::vector<GridRow> rows;
    std::unique_ptr<BoundRows> bound;
    bool readOnly = false;
    DataGrid* grid = nullptr;
    bool allowEdit = false;
    QSet<qint64> changed;   // row << 32 | column of each cell the user changed

    // Packs both numbers into one key: row 2, column 3 gives 2 * 4294967296 + 3 = 8589934595. The
    // column goes through an unsigned type so that it cannot spill into the row's half.
    static qint64 cellKey(int row, int col) { return (qint64(row) << 32) | quint32(col); }
    // Editing needs the grid's permission, no read-only mark and an unlocked column, all at once.
    bool editable(int col) const {
        return allowEdit && !readOnly && col < int(columns.size()) && !columns[size_t(col)].locked;
    }

    int count() const { return bound ? int(bound->order.size()) : int(rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A table's cells have no children, and Qt expects a count of 0 when it asks about a valid
        // parent.
        return parent.isValid() ? 0 : count();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(columns.size());
    }

    // The single way to a cell's value, whichever way the rows are held. The row must be in range,
    // which the callers check; a column beyond the row's cells, or one without a field, reads as
    // an empty value.
    QVariant cell(int row, int col) const {
        if (bound) {
            if (col >= int(bound->fieldOf.size()) || bound->fieldOf[size_t(col)] < 0) return {};
            const int place = bound->order[size_t(row)];
            const int field = bound->fieldOf[size_t(col)];
            return bound->reader ? bound->reader->valueAt(place, field) : bound->kept->cell(place, field);
        }
        const auto& cells = rows[size_t(row)].cells;
        return col < cells.size() ? cells[col] : QVariant();
    }

    // An invalid colour means that the row has none of its own, and callers then fall back to the
    // grid's colour.
    QColor back(int row) const {
        if (bound) return bound->back.empty() ? QColor() : bound->back[size_t(row)];
        return rows[size_t(row)].back;
    }

    void setBack(int row, const QColor& color) {
        if (bound) {
            // The first colour set makes one invalid entry per row, so the list is either empty or
            // exactly as long as order.
            if (bound->back.empty()) bound->back.resize(bound->order.size());
            bound->back[size_t(row)] = color;
        } else {
            rows[size_t(row)].back = color;
        }
    }

    // Takes the bound rows into the grid's own, as the columns show them; done
    // only when a caller changes a cell or adds a row.
    void ownRows() {
        // Rows that are already the grid's own need nothing, so callers may call this freely
        // before any change.
        if (!bound) return;
        std::vector<GridRow> own(bound->order.size());
        for (int r = 0; r < int(own.size()); ++r) {
            own[size_t(r)].cells.reserve(qsizetype(bound->fieldOf.size()));
            for (int c = 0; c < int(bound->fieldOf.size()); ++c) own[size_t(r)].cells.append(cell(r, c));
            own[size_t(r)].back = back(r);
        }
        // The copies above are read through bound, so it is released only after the last of them.
        // From here on the grid has no record set behind it, and later changes stay in the grid.
        bound.reset();
        rows = std::move(own);
    }

    // For bound rows only the grid's reference to the row goes; the record itself is not deleted.
    // The colours lose the same entry, or those of the rows below would shift by one.
    void eraseRow(int row) {
        if (bound) {
            bound->order.erase(bound->order.begin() + row);
            if (!bound->back.empty()) bound->back.erase(bound->back.begin() + row);
        } else {
            rows.erase(rows.begin() + row);
        }
    }

    QString cellText(int row, int col) const {
        if (col < int(columns.size())) {
            const DataGrid::Column& c = columns[size_t(col)];
            // A check column shows its box instead of a text, so its text is empty for the view,
            // the width fit and the print alike.
            if (c.checkBox) return {};
            // The replacement list is matched against the formatted text, not the raw value: a
            // stored 1 under the format "0.0" is looked up as "1.0".
            const QString text = dataGridFormat(cell(row, col), c.format);
            for (const auto& [stored, shown] : c.shownAs)
                if (text == stored) return shown;
            return text;
        }
        return VbText(cell(row, col));
    }

    void storeCell(int row, int col, const QVariant& value) {
        // This cuts a bound grid loose from its rows. Writes meant for the record set go through
        // writeCell, which avoids this call when there is a source.
        ownRows();
        auto& cells = rows[size_t(row)].cells;
        while (cells.size() <= col) cells.append(QVariant());
        cells[col] = value;
        // A cell may lie beyond the columns, as hidden extra data on a row; the views know no such
        // index, so nothing is announced for it.
        if (col < int(columns.size())) emit dataChanged(index(row, col), index(row, col));
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const DataGrid::Column& c = columns[size_t(index.column())];
        switch (role) {
        case Qt::DisplayRole: return cellText(index.row(), index.column());
        case Qt::TextAlignmentRole: return QVariant::fromValue(c.alignment);
        case Qt::BackgroundRole: {
            const QColor color = back(index.row());
            // An empty answer lets the view paint its own base colour, which setBackColor
            // controls.
            return color.isValid() ? QVariant(color) : QVariant();
        }
        case Qt::CheckStateRole:
            if (!c.checkBox) return {};
            return dataGridTicked(cell(index.row(), index.column())) ? Qt::Checked : Qt::Unchecked;
        // The editor gets the general text form without the column's format or replacements.
        // editCell compares the returned text with this same form to recognise an untouched
        // number.
        case Qt::EditRole: return VbText(cell(index.row(), index.column()));
        default: return {};
        }
    }

    // Takes changes from the views. An editable grid passes them on to editCell with its checks
    // and handlers; in any other grid the user can change only ticks, and those are stored
    // directly.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid()) return false;
        const DataGrid::Column& c = columns[size_t(index.column())];
        if (allowEdit) {
            if (role == Qt::EditRole && !c.checkBox) return grid->editCell(index.row(), index.column(), value);
            // A tick is stored as -1 and its removal as 0; dataGridTicked reads either back, as it
            // ticks for any number but zero.
            if (role == Qt::CheckStateRole && c.checkBox)
                return grid->editCell(index.row(), index.column(), value.toInt() == Qt::Checked ? -1 : 0);
            return false;
        }
        if (role != Qt::CheckStateRole || !c.checkBox || readOnly) return false;
        const bool ticked = value.toInt() == Qt::Checked;
        // In a grid that is not editable the tick stays in the grid: storing it makes bound rows
        // the grid's own, and the record set is not written.
        storeCell(index.row(), index.column(), ticked ? -1 : 0);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        const DataGrid::Column& c = columns[size_t(index.column())];
        if (allowEdit) {
            // A check column is toggled and never opens an editor, so a cell gets one of the two
            // flags, not both.
            if (editable(index.column())) f |= c.checkBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
            return f;
        }
        if (c.checkBox && !readOnly) f |= Qt::ItemIsUserCheckable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < int(columns.size()))
            return columns[size_t(section)].caption;
        if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section < int(columns.size()) &&
            !columns[size_t(section)].headingTip.isEmpty())
            return columns[size_t(section)].headingTip;
        // An empty text keeps Qt's default row numbers out of the narrow record selector.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QString();
        return {};
    }

    // Sorts a list of row numbers first and then moves the rows to match. This works the same for
    // own and bound rows, and bound rows are only rearranged through their order list.
    void sortRows(int col, Qt::SortOrder order) {
        const DataGrid::Column& c = columns[size_t(col)];
        const int n = count();
        // Each key is read (and a bound cell decoded) once, not at every comparison.
        std::vector<QVariant> keys(static_cast<size_t>(n));
        for (int r = 0; r < n; ++r) keys[size_t(r)] = cell(r, col);
        std::vector<int> oldOrder(static_cast<size_t>(n));
        // After the sort, entry i holds the old number of the row that belongs at place i.
        std::iota(oldOrder.begin(), oldOrder.end(), 0);
        // The sort is stable, so rows with equal keys keep their order and sorting by one column
        // and then another gives a nested order.
        std::stable_sort(oldOrder.begin(), oldOrder.end(), [&](int x, int y) {
            const int r = dataGridCompare(keys[size_t(x)], keys[size_t(y)], c.sortKey, c.format);
            // Descending turns the test round instead of reversing the result, which keeps equal
            // rows in their order. Missing values, first when ascending, come last here.
            return order == Qt::AscendingOrder ? r < 0 : r > 0;
        });

        // Qt requires this signal before the rows move, so that the views can save their selection
        // and current cell as persistent indexes.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> newRowOf(static_cast<size_t>(n));
        // The inverse of oldOrder: with {2, 0, 1}, old row 2 is now row 0, old row 0 is row 1 and
        // old row 1 is row 2.
        for (size_t i = 0; i < oldOrder.size(); ++i) newRowOf[size_t(oldOrder[i])] = int(i);
        const auto permuted = [&](auto& items) {
            std::remove_reference_t<decltype(items)> sorted;
            sorted.reserve(items.size());
            for (const int from : oldOrder) sorted.push_back(std::move(items[size_t(from)]));
            items = std::move(sorted);
        };
        if (bound) {
            permuted(bound->order);
            // An empty colour list means no row is coloured and has nothing to reorder; indexing
            // it by row would read past its end.
            if (!bound->back.empty()) permuted(bound->back);
        } else {
            permuted(rows);
        }
        // Selection and current cell are held as persistent indexes. Each is pointed to its row's
        // new place, so the same records stay selected after the sort.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& i : before)
            after.append(index(newRowOf[size_t(i.row())], i.column()));
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;
};

// Typed cells keep every key typed (a text wider than the column's data width
// is refused when it is entered, never cut); drop-down columns offer their list.
class DataGridEditDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference to the model instead of a copy of the columns, so a changed column list
    // applies to the next editor opened.
    DataGridEditDelegate(const DataGridModel& model, QObject* parent) : QStyledItemDelegate(parent), mModel(model) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const DataGrid::Column& c = mModel.columns[size_t(index.column())];
        if (!c.dropDown.isEmpty()) {
            auto* list = new QComboBox(parent);
            list->addItems(c.dropDown);
            return list;
        }
        return new QLineEdit(parent);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QString text = index.data(Qt::EditRole).toString();
        // A stored text that the list does not offer gives place -1, which leaves the list without
        // a choice.
        if (auto* list = qobject_cast<QComboBox*>(editor)) list->setCurrentIndex(list->findText(text));
        else if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(text);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // Goes through the model's setData, and so through editCell, which may still refuse the
        // value; the cell then goes on showing what it held.
        if (auto* list = qobject_cast<QComboBox*>(editor)) model->setData(index, list->currentText(), Qt::EditRole);
        else if (auto* edit = qobject_cast<QLineEdit*>(editor)) model->setData(index, edit->text(), Qt::EditRole);
    }

private:
    const DataGridModel& mModel;
};

// ------------------------------------------------------------------ views

// The scrolling view, with a second view over the same model laid over its
// left edge that shows only the frozen columns and never scrolls sideways.
class DataGridTableView : public QTableView {
public:
    // The frozen view is a child of this one, so Qt moves and deletes it together with its parent.
    explicit DataGridTableView(QWidget* parent) : QTableView(parent), mFrozen(new QTableView(this)) {
        setHorizontalScrollMode(ScrollPerPixel);
        setVerticalScrollMode(ScrollPerPixel);
        setSelectionBehavior(SelectRows);
        setSelectionMode(ExtendedSelection);
        setEditTriggers(NoEditTriggers);
        setWordWrap(false);
        verticalHeader()->setFixedWidth(18);   // the record selector
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

        // The keyboard focus stays with the main view, so the arrow keys work on one current cell
        // whichever part was clicked.
        mFrozen->setFocusPolicy(Qt::NoFocus);
        mFrozen->verticalHeader()->hide();
        mFrozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // The frozen view shows no scroll bars of its own; its vertical position follows the main
        // view through the connections below.
        mFrozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mFrozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mFrozen->setHorizontalScrollMode(ScrollPerPixel);
        mFrozen->setVerticalScrollMode(ScrollPerPixel);
        mFrozen->setSelectionBehavior(SelectRows);
        mFrozen->setSelectionMode(ExtendedSelection);
        mFrozen->setEditTriggers(NoEditTriggers);
        mFrozen->setWordWrap(false);
        mFrozen->setFrameShape(QFrame::NoFrame);
        mFrozen->setStyleSheet(QStringLiteral("QTableView { border-right: 1px solid palette(mid); }"));
        // Keeps the frozen view above the scrolling cells, which would otherwise be painted over
        // it.
        viewport()->stackUnder(mFrozen);
        mFrozen->hide();

        // The two vertical bars drive each other. This does not go round in circles, because
        // setting a bar to the value it already has emits nothing.
        connect(mFrozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, mFrozen->verticalScrollBar(),
                &QAbstractSlider::setValue);
        // A frozen column is shown twice, so its new width is copied to the second view. The
        // overlay's own width is their sum and has to be worked out again.
        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int size) {
            if (col < mFrozenCount) {
                mFrozen->setColumnWidth(col, size);
                updateFrozenGeometry();
            }
        });
        // Row heights must agree in both views, or the frozen cells would no longer line up with
        // their rows.
        connect(verticalHeader(), &QHeaderView::sectionResized, this,
                [this](int row, int, int size) { mFrozen->setRowHeight(row, size); });
    }

    QTableView* frozen() const { return mFrozen; }

    void setGridModel(QAbstractItemModel* model) {
        setModel(model);
        mFrozen->setModel(model);
        // Both views share one selection and one current cell. This has to come after both
        // setModel calls, since setModel gives a view a new selection model of its own.
        mFrozen->setSelectionModel(selectionModel());
    }

    void setFrozenCount(int count) {
        mFrozenCount = count;
        syncFrozenColumns();
    }

    // Shows in the frozen view the visible columns among the frozen ones, at their widths.
    void syncFrozenColumns() {
        const int columns = model() ? model()->columnCount() : 0;
        for (int c = 0; c < columns; ++c) {
            // A frozen column that is hidden in the main view stays hidden here too, so hiding a
            // column works the same on both sides of the line.
            const bool shown = c < mFrozenCount && !isColumnHidden(c);
            mFrozen->setColumnHidden(c, !shown);
            if (shown) mFrozen->setColumnWidth(c, columnWidth(c));
        }
        // New rows take the default height; with different defaults the two views would drift
        // apart further down the list.
        mFrozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        updateFrozenGeometry();
    }

    // Adds up the visible columns among the frozen ones: with two frozen columns of 80 and 100
    // pixels and the first hidden, the width is 100. The frozen count may exceed the number of
    // columns, hence the minimum.
    int frozenWidth() const {
        int width = 0;
        const int columns = model() ? model()->columnCount() : 0;
        for (int c = 0; c < std::min(mFrozenCount, columns); ++c)
            if (!isColumnHidden(c)) width += columnWidth(c);
        return width;
    }

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
        if (index.column() < mFrozenCount) {
            // Only the rows scroll for a frozen cell.
            const int sideways = horizontalScrollBar()->value();
            QTableView::scrollTo(index, hint);
            horizontalScrollBar()->setValue(sideways);
            return;
        }
        QTableView::scrollTo(index, hint);
        const int left = visualRect(index).left();
        // A cell can lie inside the viewport and still be covered by the frozen part. With 150
        // frozen pixels and the cell's left edge at 100, the bar goes back by 50 and the cell
        // starts right beside the frozen columns.
        if (left < frozenWidth())
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + left - frozenWidth());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTableView::resizeEvent(event);
        updateFrozenGeometry();
    }

    void updateGeometries() override {
        // Qt calls this when headers or scroll bars change the viewport's size, and the overlay
        // must follow or it would cover the wrong area.
        QTableView::updateGeometries();
        updateFrozenGeometry();
    }

    // Moving left onto a column hidden under the frozen part scrolls it into view.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const QModelIndex current = QTableView::moveCursor(action, modifiers);
        if (action == MoveLeft && current.column() >= mFrozenCount) {
            const int left = visualRect(current).left();
            if (left < frozenWidth())
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() + left - frozenWidth());
        }
        return current;
    }


private:
    void updateFrozenGeometry() {
        const int width = frozenWidth();
        // With no frozen column in sight the overlay is hidden, as a zero-width view has nothing
        // to show.
        if (width <= 0) {
            mFrozen->hide();
            return;
        }
        // Both headings get the same height, so the first row starts at the same level in both
        // views.
        mFrozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
        // The overlay starts to the right of the record selector and inside the frame, and covers
        // the heading and the rows but not the horizontal scroll bar.
        mFrozen->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), width,
                             viewport()->height() + horizontalHeader()->height());
        mFrozen->show();
    }

    QTableView* mFrozen;
    // Counts leading columns by position, hidden ones included.
    int mFrozenCount = 0;
};

// ------------------------------------------------------------------ grid

DataGrid::DataGrid(QWidget* parent)
    : QWidget(parent), mModel(std::make_unique<DataGridModel>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mCaption = new QLabel(this);
    mCaption->setAlignment(Qt::AlignCenter);
    mCaption->setFrameShape(QFrame::Panel);
    mCaption->hide();
    layout->addWidget(mCaption);
    mView = new DataGridTableView(this);
    mView->setGridModel(mModel.get());
    // The model hands edits back to the grid through this pointer, so it is set before the user
    // can edit anything.
    mModel->grid = this;
    mView->setItemDelegate(new DataGridEditDelegate(*mModel, mView));
    layout->addWidget(mView);
    setFocusProxy(mView);

    // A click on a frozen column reaches the frozen view, not the main one, so both are given the
    // same connections and heading settings.
    for (QTableView* view : {static_cast<QTableView*>(mView), mView->frozen()}) {
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& index) { emit rowDoubleClicked(index.row()); });
        view->horizontalHeader()->setSectionsClickable(true);
        view->horizontalHeader()->setTextElideMode(Qt::ElideRight);
        // Row selection would embolden every heading (and overflow their elided text).
        view->horizontalHeader()->setHighlightSections(false);
        connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::onHeadingClicked);
    }
    // The drag starter asks startRowDrag with the row under the pointer; an answer of false leaves
    // the pointer to the view's own row selection.
    auto* drags = new RowDragStarter(this, [this](int row) { return startRowDrag(row); });
    drags->watch(mView);
    drags->watch(mView->frozen());
    connect(mView->verticalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int row) { emit rowDoubleClicked(row); });
    // The selection model exists only once the view has its model, so this comes after
    // setGridModel. As both views share it, one connection reports the current row for both; -1
    // stands for none.
    connect(mView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { onCurrentRowChanged(current.isValid() ? current.row() : -1); });
}

// Defined here because deleting the model through its unique_ptr needs the complete type
// DataGridModel.
DataGrid::~DataGrid() = default;

QTableView* DataGrid::tableView() const { return mView; }
QTableView* DataGrid::frozenView() const { return mView->frozen(); }

// ------------------------------------------------------------------ columns

void DataGrid::setColumns(std::vector<Column> columns) {
    // A grid that was bound before this call owns copies of its rows afterwards and no longer
    // writes to the record set, so columns are best set before binding.
    mModel->beginResetModel();
    // Rows keep their cells by position when the columns change.
    mModel->ownRows();
    mModel->columns = std::move(columns);
    mModel->endResetModel();
    // The old sort column is a position in the former list and may name another column now, so the
    // marker is dropped; the rows stay in the order they have.
    mSortColumn = -1;
    // Headings show whole from the start, before any row is read.
    fitColumnsToValues();
    applyColumnLayout();
}

int DataGrid::columnCount() const { return int(mModel->columns.size()); }

// Raises the subscript error for a column out of range. Other methods call it for that check alone
// and ignore the result.
const DataGrid::Column& DataGrid::column(int col) const {
    if (col < 0 || col >= columnCount()) raiseError(err::SubscriptOutOfRange, QString::fromLatin1(kDataGridSource));
    return mModel->columns[size_t(col)];
}

void DataGrid::setColumnCaption(int col, const QString& caption) {
    column(col);
    mModel->columns[size_t(col)].caption = caption;
    emit mModel->headerDataChanged(Qt::Horizontal, col, col);
}

void DataGrid::setColumnVisible(int col, bool visible) {
    column(col);
    mModel->columns[size_t(col)].visible = visible;
    // The last fit skipped this column while it was hidden and left its fitted width at 0, so the
    // widths are measured again.
    if (visible && rowCount() > 0) fitColumnsToValues();
    applyColumnLayout();
}

bool DataGrid::columnVisible(int col) const { return column(col).visible; }

void DataGrid::setColumnWidth(int col, int width) {
    column(col);
    // This is the least width, not the final one: shownColumnWidth still widens the column to fit
    // its heading and values.
    mModel->columns[size_t(col)].width = width;
    applyColumnLayout();
}

// The larger of the set and the fitted width: 80 set and 120 fitted shows 120. Columns not
// measured yet show at the set width.
int DataGrid::shownColumnWidth(int col) const {
    const int least = column(col).width;
    return size_t(col) < mFittedWidths.size() ? std::max(least, mFittedWidths[size_t(col)]) : least;
}

void DataGrid::fitColumnsToValues() {
    // Enough rows to see what a column holds without reading a long list whole;
    // one long text does not take the whole width.
    constexpr int kRowsMeasured = 200;
    constexpr int kWidestFit = 400;
    const QFontMetrics cells(mView->font());
    const QFontMetrics heads(mView->horizontalHeader()->font());
    // Room for the cell's margins and the heading's sort arrow.
    const int cellPad = 2 * cells.horizontalAdvance(u' ') + 8;
    const int headPad = cellPad + 16;
    const int rows = std::min(rowCount(), kRowsMeasured);
    // Hidden and check columns keep this 0, which leaves them at their set width.
    mFittedWidths.assign(size_t(columnCount()), 0);
    for (int c = 0; c < columnCount(); ++c) {
        const Column& col = mModel->columns[size_t(c)];
        if (!col.visible || col.checkBox) continue;
        int wanted = heads.horizontalAdvance(col.caption) + headPad;
        for (int r = 0; r < rows; ++r) wanted = std::max(wanted, cells.horizontalAdvance(mModel->cellText(r, c)) + cellPad);
        // The fit stops at 400 pixels unless the column was set wider: wanted 650 with 100 set
        // gives 400, with 500 set it gives 500.
        mFittedWidths[size_t(c)] = std::min(wanted, std::max(kWidestFit, col.width));
    }
}

// Puts visibility, widths, frozen columns and sort marker on the views. It has to run after each
// model reset and after each change of a column's width or visibility.
void DataGrid::applyColumnLayout() {
    for (int c = 0; c < columnCount(); ++c) {
        const Column& col = mModel->columns[size_t(c)];
        mView->setColumnHidden(c, !col.visible);
        mView->setColumnWidth(c, shownColumnWidth(c));
    }
    // Comes after the loop, because the frozen view copies the widths and hidden state just set on
    // the main view.
    mView->setFrozenCount(mFrozenColumns);
    showSortIndicator();
}

// ------------------------------------------------------------------ rows

void DataGrid::setRows(std::vector<Row> rows) {
    mModel->beginResetModel();
    // The new rows replace whatever was bound. The record set or row source is left alone, but
    // edits no longer reach it.
    mModel->bound.reset();
    mModel->rows.clear();
    // Change marks and the edited row are kept by row number and mean nothing for the new rows.
    mModel->changed.clear();
    mEditRow = -1;
    mModel->rows.reserve(rows.size());
    for (Row& r : rows) mModel->rows.push_back({std::move(r), QColor()});
    mModel->endResetModel();
    mSortColumn = -1;
    fitColumnsToValues();
    // A reset forgets the headers' hidden columns and widths.
    applyColumnLayout();
}

void DataGrid::showRows(std::shared_ptr<const RowSource> rows) {
    auto bound = std::make_unique<DataGridModel::BoundRows>();
    // Takes the larger of the two counts. With 5 cells per row and 3 columns, cells 3 and 4 can
    // still be read by value(); with 3 cells and 5 columns, the last two columns are mapped to -1
    // and stay blank.
    bound->fieldOf.resize(size_t(std::max(rows->cellCount(), columnCount())));
    for (int c = 0; c < int(bound->fieldOf.size()); ++c) bound->fieldOf[size_t(c)] = c < rows->cellCount() ? c : -1;
    // Read before the pointer is moved into bound on the next line; afterwards rows is empty.
    const int count = rows->rowCount();
    bound->kept = std::move(rows);
    showBound(std::move(bound), count);
}

void DataGrid::showBound(std::unique_ptr<DataGridBoundRows> bound, int rows) {
    bound->order.resize(size_t(rows));
    // The grid starts in the order the rows are read: row 0 at place 0, row 1 at place 1 and so
    // on, until the user sorts.
    std::iota(bound->order.begin(), bound->order.end(), 0);
    const bool leaving = mLeavingRow;
    // The reset takes away the current row. With this flag set, onCurrentRowChanged does not treat
    // that as the user leaving an edited row and does not ask beforeRowChange.
    mLeavingRow = true;
    mModel->beginResetModel();
    mModel->rows.clear();
    mModel->bound = std::move(bound);
    mModel->changed.clear();
    mEditRow = -1;
    mModel->endResetModel();
    // Restores the earlier value instead of false, since a reload can happen inside a
    // beforeRowChange handler, where the flag is already set.
    mLeavingRow = leaving;
    mSortColumn = -1;
    fitColumnsToValues();
    applyColumnLayout();
}

// Returns copies of the cells without the row colours. For bound rows this decodes each cell,
// which takes time on a long list.
std::vector<DataGrid::Row> DataGrid::rows() const {
    std::vector<Row> out;
    if (!mModel->bound) {
        out.reserve(mModel->rows.size());
        for (const auto& r : mModel->rows) out.push_back(r.cells);
        return out;
    }
    out.resize(size_t(rowCount()));
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < int(mModel->bound->fieldOf.size()); ++c) out[size_t(r)].append(mModel->cell(r, c));
    return out;
}

int DataGrid::appendRow(Row row) {
    // Taking the bound rows over does not change their number, so n is still the new row's place
    // after ownRows.
    const int n = rowCount();
    mModel->ownRows();
    mModel->beginInsertRows({}, n, n);
    mModel->rows.push_back({std::move(row), QColor()});
    mModel->endInsertRows();
    return n;
}

void DataGrid::removeRow(int row) {
    requireRow(row);
    mModel->beginRemoveRows({}, row, row);
    mModel->eraseRow(row);
    mModel->endRemoveRows();
}

// The columns, their widths and the frozen count remain; only rows, change marks and any binding
// go.
void DataGrid::clear() { setRows({}); }

int DataGrid::rowCount() const { return mModel->count(); }

void DataGrid::requireRow(int row) const {
    if (row < 0 || row >= rowCount()) raiseError(err::SubscriptOutOfRange, QString::fromLatin1(kDataGridSource));
}

QVariant DataGrid::value(int row, int col) const {
    requireRow(row);
    // Only a negative column is refused. One past the last cell reads as empty, and one past the
    // columns may hold extra data stored with the row.
    if (col < 0) raiseError(err::SubscriptOutOfRange, QString::fromLatin1(kDataGridSource));
    return mModel->cell(row, col);
}

// For use by the program: it asks no edit handler, marks no cell as changed and works in a
// read-only grid. Changes by the user come through editCell.
void DataGrid::setValue(int row, int col, const QVariant& value) {
    requireRow(row);
    if (col < 0) raiseError(err::SubscriptOutOfRange, QString::fromLatin1(kDataGridSource));
    // An editable bound grid keeps showing its record set: the value goes into the row.
    if (mModel->allowEdit && mModel->bound && mModel->bound->source && col < columnCount()) writeCell(row, col, value);
    else mModel->storeCell(row, col, value);
}

QString DataGrid::text(int row, int col) const {
    requireRow(row);
    if (col < 0) raiseError(err::SubscriptOutOfRange, QString::fromLatin1(kDataGridSource));
    return mModel->cellText(row, col);
}

// Returns the first match from fromRow on, or -1. After a match at row 4, calling again with 5
// finds the next one; a negative start means the top.
int DataGrid::findRow(int col, const QVariant& value, int fromRow) const {
    for (int r = std::max(fromRow, 0); r < rowCount(); ++r)
        if (dataGridSameValue(mModel->cell(r, col), value)) return r;
    return -1;
}

// Stops typing and ticking by the user; setValue still writes.
void DataGrid::setReadOnly(bool on) { mModel->readOnly = on; }

bool DataGrid::readOnly() const { return mModel->readOnly; }

void DataGrid::bindRecordset(Recordset& rs) {
    // A clone reads the rows without moving the caller's record set or
    // storing an edit it has pending; it takes over the filter and sort.
    std::unique_ptr<Recordset> reader = rs.Clone();
    // A record set's filter is either a condition text or one of the numbered filter groups, and
    // the clone has to be given the same kind.
    const QVariant filter = rs.Filter();
    if (filter.typeId() == QMetaType::QString) reader->setFilter(filter.toString());
    else if (filter.isValid()) reader->setFilter(FilterGroupEnum(filter.toInt()));
    if (!rs.Sort().isEmpty()) reader->setSort(rs.Sort());

    std::vector<Column> columns = mModel->columns;
    // A grid without columns gets one per field, with the field's name as caption and numbers
    // aligned to the right.
    if (columns.empty()) {
        for (int f = 0; f < reader->FieldCount(); ++f) {
            Column c;
            c.caption = c.dataField = reader->field(f).Name();
            if (dataGridNumericField(reader->field(f).Type())) c.alignment = Qt::AlignRight | Qt::AlignVCenter;
            columns.push_back(c);
        }
    }
    std::vector<int> fieldOf;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (!columns[c].dataField.isEmpty()) {
            // A column with a field name is matched by it wherever it stands; one without takes
            // the field at its own position, or stays blank past the last field.
            const int f = reader->fieldIndex(columns[c].dataField);
            // An unknown field name is raised before anything in the grid is changed, so after a
            // failed bind the grid still shows its former rows.
            if (f < 0) raiseError(err::ItemNotFound, QString::fromLatin1(kDataGridSource));
            fieldOf.push_back(f);
        } else {
            fieldOf.push_back(int(c) < reader->FieldCount() ? int(c) : -1);
        }
    }

    auto bound = std::make_unique<DataGridModel::BoundRows>();
    const int count = int(reader->RecordCount());
    bound->fieldOf = std::move(fieldOf);
    bound->reader = std::move(reader);
    // Only the address is kept, so the record set must live for as long as the grid is bound to
    // it.
    bound->source = &rs;

    // The columns come first because setColumns takes bound rows over as copies; in the other
    // order the new binding would be lost at once.
    if (mModel->columns.empty()) setColumns(std::move(columns));
    showBound(std::move(bound), count);
}

// ------------------------------------------------------------------ frozen columns, sorting

void DataGrid::setFrozenColumns(int count) {
    mFrozenColumns = std::max(count, 0);
    mView->setFrozenCount(mFrozenColumns);
}

void DataGrid::sortByColumn(int col, Qt::SortOrder order) {
    column(col);
    // Reorders the rows in the grid only; the record set keeps its own sort.
    mModel->sortRows(col, order);
    mSortColumn = col;
    mSortOrder = order;
    showSortIndicator();
}

void DataGrid::setSortOnHeadClick(bool on) {
    mSortOnHeadClick = on;
    showSortIndicator();
}

void DataGrid::onHeadingClicked(int col) {
    if (mSortOnHeadClick && col >= 0 && col < columnCount()) {
        // Clicks on one heading alternate: the first sorts ascending, the second descending, the
        // third ascending again. Another heading starts with ascending.
        const bool again = col == mSortColumn && mSortOrder == Qt::AscendingOrder;
        sortByColumn(col, again ? Qt::DescendingOrder : Qt::AscendingOrder);
    } else {
        // The header flips its own marker on a click; keep it as the grid's order says.
        showSortIndicator();
    }
    // Sent whether or not the grid sorted, and after the sort, so a listener finds the rows in
    // their new order.
    emit headClick(col);
}

void DataGrid::showSortIndicator() {
    const bool shown = mSortOnHeadClick && mSortColumn >= 0;
    for (QTableView* view : {static_cast<QTableView*>(mView), mView->frozen()}) {
        QHeaderView* header = view->horizontalHeader();
        header->setSortIndicatorShown(shown);
        // Section -1 clears the marker. Both headers get the same setting, as the sorted column
        // may be a frozen one.
        header->setSortIndicator(shown ? mSortColumn : -1, mSortOrder);
    }
}

// ------------------------------------------------------------------ colours, current row, caption

void DataGrid::setBackColor(const QColor& color) {
    mBackColor = color;
    for (QTableView* view : {static_cast<QTableView*>(mView), mView->frozen()}) {
        QPalette p = view->palette();
        // An invalid colour puts the grid's own base colour back.
        p.setColor(QPalette::Base, color.isValid() ? color : palette().color(QPalette::Base));
        view->setPalette(p);
    }
}

QColor DataGrid::backColor() const {
    return mBackColor.isValid() ? mBackColor : mView->palette().color(QPalette::Base);
}

void DataGrid::setRowBackColor(int row, const QColor& color) {
    requireRow(row);
    mModel->setBack(row, color);
    // A grid without columns has no cells to announce.
    if (columnCount() > 0)
        emit mModel->dataChanged(mModel->index(row, 0), mModel->index(row, columnCount() - 1),
                                 {Qt::BackgroundRole});
}

QColor DataGrid::rowBackColor(int row) const {
    requireRow(row);
    const QColor back = mModel->back(row);
    // The row's own colour wins, then the colour set for the grid, then the view's palette.
    return back.isValid() ? back : backColor();
}

int DataGrid::currentRow() const {
    const QModelIndex current = mView->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void DataGrid::setCurrentRow(int row) {
    QItemSelectionModel* selection = mView->selectionModel();
    if (row < 0) {
        // A negative row means no current row, and it also clears the selection.
        selection->clear();
        return;
    }
    requireRow(row);
    // Finds the first visible column, since the current cell should be one the user can see. When
    // all are hidden the search stops at the last.
    int col = 0;
    while (col < columnCount() - 1 && !mModel->columns[size_t(col)].visible) ++col;
    const QModelIndex index = mModel->index(row, col);
    // Selects the whole row in place of the former selection. The change of current row runs
    // through onCurrentRowChanged, so a pending edit elsewhere may bring up beforeRowChange.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mView->scrollTo(index);
}

std::vector<int> DataGrid::selectedRows() const {
    std::vector<int> out;
    const QModelIndexList selected = mView->selectionModel()->selectedRows();
    for (const QModelIndex& i : selected) out.push_back(i.row());
    // The selection model does not promise row order, and callers get the rows from top to bottom.
    std::sort(out.begin(), out.end());
    return out;
}

// An empty tag switches dragging off. The function, if given, is asked with the row before each
// drag and can turn it down.
void DataGrid::setRowDrag(const QString& tag, std::function<bool(int row)> dragCell) {
    mDragTag = tag;
    mDragCell = std::move(dragCell);
}

bool DataGrid::startRowDrag(int row) {
    if (mDragTag.isEmpty()) return false;   // the view selects rows as the pointer moves
    setCurrentRow(row);
    if (!mDragCell || mDragCell(row)) StartGridDrag(this, mDragTag);
    // True even when dragCell turned the row down, so the pointer movement is not then used to
    // select rows.
    return true;
}

void DataGrid::setCaption(const QString& caption) {
    mCaption->setText(caption);
    mCaption->setVisible(!caption.isEmpty());
}

QString DataGrid::caption() const { return mCaption->text(); }

// ------------------------------------------------------------------ printing

void DataGrid::setPrintLayout(QPageLayout::Orientation orientation, const QMarginsF& marginsInPoints) {
    mPrintOrientation = orientation;
    mPrintMargins = marginsInPoints;
}

// Replaces printing for all grids at once; an empty handler brings back the real printer.
void DataGrid::setPrintHandler(PrintHandler handler) { dataGridPrintHandler() = std::move(handler); }

bool DataGrid::Print(const QString& title) {
    const PrintOutcome outcome = PrintQuietly(title);
    // Only a failure is reported to the user; cancelling is the user's own choice and just gives
    // false.
    if (outcome == PrintOutcome::Failed) ReportPrintFailure();
    return outcome == PrintOutcome::Printed;
}

DataGrid::PrintOutcome DataGrid::PrintQuietly(const QString& title) {
    // With a handler set, neither the printer nor its dialog is touched, and false from the
    // handler counts as cancelled.
    if (dataGridPrintHandler()) return dataGridPrintHandler()(*this, title) ? PrintOutcome::Printed : PrintOutcome::Cancelled;
    QPrinter& printer = RunPrinter();
    printer.setPageOrientation(mPrintOrientation);
    if (!ui().ChoosePrinter(printer)) return PrintOutcome::Cancelled;
    printer.setDocName(title);
    // paintPages gives at least 1 page even for an empty grid, so 0 means that painting could not
    // start.
    return paintPages(printer, title) > 0 ? PrintOutcome::Printed : PrintOutcome::Failed;
}

bool DataGrid::PrintToPdf(const QString& path, const QString& title) {
    return ReplaceFileByRename(path, [&](const QString& temporaryPath) {
        // The writer is destroyed when the function returns, so it has finished with the temporary
        // file before the outcome is handed on.
        QPdfWriter writer(temporaryPath);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Tavrel"));
        return paintPages(writer, title) > 0;
    });
}

int DataGrid::paintPages(QPagedPaintDevice& device, const QString& title) {
    // Orientation and margins are set before the painter begins, because the printable area
    // measured below depends on them.
    device.setPageOrientation(mPrintOrientation);
    device.setPageMargins(mPrintMargins, QPageLayout::Point);

    QPainter p;
    // Returning 0 tells PrintQuietly and PrintToPdf that nothing was painted.
    if (!p.begin(&device)) return 0;

    const QRectF area(0, 0, device.width(), device.height());
    // Column widths are screen pixels; on the page each is at least as wide as
    // its heading and values in full, and the page keeps their proportions.
    const double pixel = double(device.logicalDpiX()) / double(std::max(logicalDpiX(), 1));
    QFont body = font();
    QFont bold = body;
    bold.setBold(true);
    QFont heading = bold;
    heading.setPointSizeF(body.pointSizeF() * 1.3);
    // Copied before the body font is reduced for wide tables, so the title lines keep their size.
    const QFont titleBody = body;

    p.setFont(body);
    const double titleLineHeight = p.fontMetrics().height();
    // More than the cells' own padding, so that a value measured whole prints whole.
    const double padding = titleLineHeight * 0.75;
    // The rows measured for the widths: enough for a unit's lists, bounded for long ones.
    constexpr int kMeasuredRows = 2000;
    // The two lists run in step: entry i of widths belongs to the visible column numbered cols[i].
    std::vector<int> cols;
    std::vector<double> widths;
    double total = 0;
    for (int c = 0; c < columnCount(); ++c) {
        const Column& col = mModel->columns[size_t(c)];
        if (!col.visible) continue;
        double needed = 0;
        if (!col.checkBox) {
            p.setFont(bold);
            needed = p.fontMetrics().horizontalAdvance(col.caption);
            p.setFont(body);
            for (int r = 0; r < std::min(rowCount(), kMeasuredRows); ++r)
                needed = std::max<double>(needed, p.fontMetrics().horizontalAdvance(mModel->cellText(r, c)));
        }
        cols.push_back(c);
        // At 1200 dots per inch on paper and 96 on screen, a pixel is 12.5 units and a column of
        // 80 pixels takes 1000. If its longest text with padding needs 1200, it gets 1200.
        widths.push_back(std::max(shownColumnWidth(c) * pixel, needed + padding));
        total += widths.back();
    }
    // Columns are narrowed to fit but never stretched: a total of 12000 on a width of 9000 gives
    // 0.75, a total of 8000 leaves 1.0.
    const double scale = total > area.width() ? area.width() / total : 1.0;
    // Narrowed columns get a smaller type with them, so that their values
    // still print whole; below a readable size they are cut short instead.
    constexpr double kSmallestType = 0.6;
    if (scale < 1.0) {
        // At a scale of 0.75 the type shrinks to 0.75 as well; at 0.5 it stops at 0.6 while the
        // columns still go to 0.5, and drawCell shortens what no longer fits.
        const double type = std::max(scale, kSmallestType);
        body.setPointSizeF(body.pointSizeF() * type);
        bold.setPointSizeF(bold.pointSizeF() * type);
    }
    for (double& w : widths) w *= scale;

    p.setFont(body);
    // Measured again, as the body font may just have become smaller and the rows get lower with
    // it.
    const double lineHeight = p.fontMetrics().height();
    const double pad = lineHeight / 4;
    const double rowHeight = lineHeight + 2 * pad;
    // The title's first line is the heading; further lines (date, unit) are in the body font.
    const QStringList titleLines = title.isEmpty() ? QStringList() : title.split(u'\n');
    p.setFont(heading);
    const double headingHeight = p.fontMetrics().height();
    // Three title lines take one heading line, two body lines and half a row of space; without a
    // title the column headings start at the top.
    const double titleHeight =
        titleLines.isEmpty() ? 0 : headingHeight + (titleLines.size() - 1) * titleLineHeight + rowHeight / 2;
    const double footerHeight = rowHeight * 1.5;
    const double rowsTop = titleHeight + rowHeight;
    // At least one row per page, even when the title leaves no room; zero would make the next line
    // divide by zero.
    const int perPage = std::max(1, int((area.height() - rowsTop - footerHeight) / rowHeight));
    // Rounds up: 95 rows at 40 a page give (95 + 39) / 40 = 3 pages. No rows still give one page
    // with title and headings.
    const int pages = std::max(1, (rowCount() + perPage - 1) / perPage);

    QPen gridPen(QColor(160, 160, 160));
    // The line is at least one device unit thick, so it does not vanish on a coarse device.
    gridPen.setWidthF(std::max(1.0, pixel / 2));

    auto drawCell = [&](const QRectF& cell, const QString& text, Qt::Alignment alignment) {
        const QRectF inner = cell.adjusted(pad, 0, -pad, 0);
        // The metrics follow the font set at the time of the call, so headings are measured in
        // bold and cells in the body font.
        const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, int(inner.width()));
        // The top and bottom flags are removed after the centre flag is added, so a column's
        // alignment decides only left, middle or right.
        p.drawText(inner, int(alignment | Qt::AlignVCenter) & ~int(Qt::AlignTop | Qt::AlignBottom), shown);
    };
    // The box and tick are drawn as lines sized from the line height, so they need no symbol from
    // a font and shrink with the type.
    auto drawTick = [&](const QRectF& cell, bool ticked) {
        const double side = lineHeight * 0.7;
        const QRectF box(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
        p.drawRect(box);
        if (ticked) {
            p.drawLine(QPointF(box.left() + side * 0.2, box.center().y()),
                       QPointF(box.left() + side * 0.45, box.bottom() - side * 0.2));
            p.drawLine(QPointF(box.left() + side * 0.45, box.bottom() - side * 0.2),
                       QPointF(box.right() - side * 0.15, box.top() + side * 0.2));
        }
    };

    for (int page = 0; page < pages; ++page) {
        // The painter begins on the first page, so a new one is started only from the second on.
        if (page > 0) device.newPage();
        double lineTop = area.top();
        p.setPen(Qt::black);
        for (int i = 0; i < titleLines.size(); ++i) {
            p.setFont(i == 0 ? heading : titleBody);
            const double height = i == 0 ? headingHeight : titleLineHeight;
            p.drawText(QRectF(area.left(), lineTop, area.width(), height), Qt::AlignLeft | Qt::AlignTop, titleLines[i]);
            lineTop += height;
        }

        double x = area.left();
        const double headTop = area.top() + titleHeight;
        p.setFont(bold);
        for (size_t i = 0; i < cols.size(); ++i) {
            const Column& col = mModel->columns[size_t(cols[i])];
            const QRectF cell(x, headTop, widths[i], rowHeight);
            // Filled before the border is drawn, or the fill would cover the lines.
            p.fillRect(cell, QColor(225, 225, 225));
            p.setPen(gridPen);
            p.drawRect(cell);
            p.setPen(Qt::black);
            drawCell(cell, col.caption, col.alignment);
            x += cell.width();
        }

        p.setFont(body);
        // On the third page with 40 rows a page and 95 rows in all, first is 80 and last is 95, so
        // the page holds 15 rows.
        const int first = page * perPage;
        const int last = std::min(rowCount(), first + perPage);
        for (int r = first; r < last; ++r) {
            const double top = area.top() + rowsTop + (r - first) * rowHeight;
            const QColor rowBack = mModel->back(r);
            // Falls back to the colour set for the grid, not to the view's palette, so a grid
            // without colours prints on bare paper even under a dark theme.
            const QColor back = rowBack.isValid() ? rowBack : mBackColor;
            x = area.left();
            for (size_t i = 0; i < cols.size(); ++i) {
                const int c = cols[i];
                const Column& col = mModel->columns[size_t(c)];
                const QRectF cell(x, top, widths[i], rowHeight);
                if (back.isValid()) p.fillRect(cell, back);
                p.setPen(gridPen);
                p.drawRect(cell);
                p.setPen(Qt::black);
                // cellText is empty for check columns, so their state is drawn from the value
                // itself.
                if (col.checkBox) drawTick(cell, dataGridTicked(mModel->cell(r, c)));
                else drawCell(cell, mModel->cellText(r, c), col.alignment);
                x += cell.width();
            }
        }

        p.setPen(Qt::black);
        p.drawText(QRectF(area.left(), area.bottom() - footerHeight, area.width(), footerHeight),
                   Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
    }
    p.end();
    return pages;
}

// ------------------------------------------------------------------ editing

void DataGrid::setAllowEdit(bool on) {
    mModel->allowEdit = on;
    // Editing starts with a double click, the edit key or simply typing. Both views get the same
    // triggers so that frozen cells can be edited too.
    const QAbstractItemView::EditTriggers triggers = on
        ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
        : QAbstractItemView::NoEditTriggers;
    mView->setEditTriggers(triggers);
    mView->frozen()->setEditTriggers(triggers);
}

bool DataGrid::allowEdit() const { return mModel->allowEdit; }

void DataGrid::setEditHandlers(EditHandlers handlers) { mEditHandlers = std::move(handlers); }

void DataGrid::setColumnLocked(int col, bool locked) {
    column(col);
    mModel->columns[size_t(col)].locked = locked;
}

bool DataGrid::columnLocked(int col) const { return column(col).locked; }

// Runs one change by the user: settle the row left behind, make this row current, let the screen
// object, check the value, then write it. False means that nothing was written.
bool DataGrid::editCell(int row, int col, const QVariant& value) {
    requireRow(row);
    column(col);
    if (!mModel->allowEdit || mModel->readOnly) return false;
    const int pending = editRow();
    // Asked only when another row has an unfinished edit; further cells on the same row go ahead
    // without a question.
    if (pending >= 0 && pending != row && mEditHandlers.beforeRowChange) {
        if (!mEditHandlers.beforeRowChange(pending)) return false;
        // Storing the row may have reloaded the rows.
        if (row >= rowCount()) return false;
    }
    // The cell edited is on the current row, as when the user clicks into it.
    if (currentRow() != row) {
        const bool leaving = mLeavingRow;
        // The question about leaving the other row was already put above; the flag keeps
        // onCurrentRowChanged from putting it again.
        mLeavingRow = true;
        setCurrentRow(row);
        mLeavingRow = leaving;
    }
    if (mEditHandlers.beforeColEdit) mEditHandlers.beforeColEdit(col);
    // Checked after beforeColEdit, so the handler can lock the column for this very row and stop
    // the edit.
    if (mModel->columns[size_t(col)].locked) return false;
    // A bound number column refuses text that is no number, and a column of
    // whole numbers a fraction, as typed, before the screen sees it or a width cuts it.
    if (mModel->bound && mModel->bound->source && col < int(mModel->bound->fieldOf.size())) {
        // ColumnValueRefusal judges the value by the field's type; an empty result means no
        // objection. A column without a field is not checked here.
        const int field = mModel->bound->fieldOf[size_t(col)];
        const QString refusal = field >= 0 ? ColumnValueRefusal(mModel->columns[size_t(col)].caption,
                                                                mModel->bound->source->field(field).Type(), value)
                                           : QString();
        if (!refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, QStringLiteral("Error Message"));
            return false;
        }
    }
    if (value.typeId() == QMetaType::QString) {
        const DataGrid::Column& c = mModel->columns[size_t(col)];
        // The width applies to typed text only; ticks arrive as numbers and skip this check.
        if (const QString refusal = TypedWidthRefusal(c.caption, value.toString(), c.dataWidth); !refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, QStringLiteral("Error Message"));
            return false;
        }
    }
    QVariant accepted = value;
    // A number cell given back the text it shows for editing holds its stored
    // value, whatever digits that text could not carry.
    if (value.typeId() == QMetaType::QString) {
        // Written with this-> because the parameter value hides the method of that name.
        const QVariant stored = this->value(row, col);
        // A cell holding the number 2.5 and given back the text "2.5" passes on the number, so
        // handler and record set receive the stored value and not a text.
        if (dataGridIsNumber(stored) && value.toString() == VbText(stored)) accepted = stored;
    }
    if (mEditHandlers.beforeColUpdate && !mEditHandlers.beforeColUpdate(row, col, accepted)) return false;
    if (row >= rowCount()) return false;   // the handler reloaded the rows
    writeCell(row, col, accepted);
    // Marked only after the write has gone through, so an error raised by writeCell leaves no mark
    // behind.
    mModel->changed.insert(DataGridModel::cellKey(row, col));
    // This row now counts as pending until clearChanges or new rows reset it, and leaving it will
    // ask beforeRowChange.
    mEditRow = row;
    return true;
}

void DataGrid::writeCell(int row, int col, const QVariant& value) {
    // Without a record set behind the grid the value is kept in the grid itself.
    if (!mModel->bound || !mModel->bound->source) {
        mModel->storeCell(row, col, value);
        return;
    }
    Recordset& rs = *mModel->bound->source;
    // The bookmark names the record whatever order the grid is sorted in, so the write reaches the
    // record shown in this row.
    const QVariant mark = rowBookmark(row);
    // Staying on the row keeps its pending edit; moving would store it.
    const bool onRow = !rs.eof() && !rs.bof() && rs.Bookmark() == mark;
    if (!onRow) rs.setBookmark(mark);
    const int field = mModel->bound->fieldOf[size_t(col)];
    if (field < 0) raiseError(err::ItemNotFound, QString::fromLatin1(kDataGridSource));
    // Sets the field and leaves the record's edit pending; storing the record is up to the screen.
    rs.field(field) = value;
    // The whole row is announced so that its other cells are drawn afresh as well.
    emit mModel->dataChanged(mModel->index(row, 0), mModel->index(row, columnCount() - 1));
}

bool DataGrid::cellChanged(int row, int col) const {
    return mModel->changed.contains(DataGridModel::cellKey(row, col));
}

// Forgets which cells were changed and which row is pending; the values themselves stay as they
// are.
void DataGrid::clearChanges() {
    mModel->changed.clear();
    mEditRow = -1;
}

void DataGrid::refresh() {
    // Only asks the views to draw the cells again; an empty grid has no first and last cell to
    // name.
    if (rowCount() > 0) emit mModel->dataChanged(mModel->index(0, 0), mModel->index(rowCount() - 1, columnCount() - 1));
}

int DataGrid::editRow() const {
    // A row edited through the grid is known directly. Without a record set there is nowhere else
    // to look, so the answer is that row or -1.
    if (mEditRow >= 0 || !mModel->bound || !mModel->bound->source) return mEditRow;
    const Recordset& rs = *mModel->bound->source;
    // The record set can also have an edit pending that was begun outside the grid, for example
    // from a bound box on the same screen.
    if (!rs.isOpen() || rs.EditMode() == adEditNone) return -1;
    const QVariant mark = rs.Bookmark();
    // Searches for the current record by bookmark, as its grid row depends on the sort. The result
    // is -1 when the grid does not show that record.
    for (int r = 0; r < rowCount(); ++r)
        if (rowBookmark(r) == mark) return r;
    return -1;
}

// Moves the record set to the grid's current row, so a screen can act on the record the user
// chose. False means it was not moved and must not be taken for the chosen one.
bool DataGrid::moveToChosenRecord() {
    if (!mModel->bound || !mModel->bound->source || !mModel->bound->reader) return false;
    Recordset& rs = *mModel->bound->source;
    // The grid's clone shares rows with the record set only until that is read again; after that
    // its bookmarks belong to the old rows.
    if (!rs.isOpen() || !rs.sharesRowsWith(*mModel->bound->reader)) {
        // Read again under the grid (or reopened after the server's loss): its rows are others.
        if (rs.isOpen() || rs.closedByLoss()) bindRecordset(rs);
        // Binding again has reset the grid and its current row, so there is no chosen record to
        // move to yet.
        return false;
    }
    const int row = currentRow();
    if (row < 0 || row >= rowCount()) return false;
    rs.setBookmark(rowBookmark(row));
    return true;
}

// Empty for rows that do not come from a record set and for a row out of range, so callers need no
// check beforehand.
QVariant DataGrid::rowBookmark(int row) const {
    if (!mModel->bound || !mModel->bound->reader || row < 0 || row >= rowCount()) return {};
    return mModel->bound->reader->bookmarkAt(mModel->bound->order[size_t(row)]);
}

void DataGrid::onCurrentRowChanged(int row) {
    // Losing the current row to a reload is not the user leaving it.
    const int from = mLeavingRow || row < 0 ? -1 : editRow();
    if (from >= 0 && row != from && mEditHandlers.beforeRowChange) {
        // The handler may store the record and reload the grid; with the flag set, the row changes
        // this causes do not ask the handler again.
        mLeavingRow = true;
        const bool leave = mEditHandlers.beforeRowChange(from);
        mLeavingRow = false;
        if (!leave && from < rowCount()) {
            // This comes back into the same method with the row now equal to the pending one, so
            // it asks nothing and reports that row. The return then keeps the refused row from
            // being reported.
            setCurrentRow(from);
            return;
        }
    }
    // Also sent with -1 when there is no current row left, as after a reload.
    emit currentRowChanged(row);
}

} // namespace tavrel

/*
 * Shows a record set in a table and writes cell edits back into its current row. Grid row and
 * record set position go together, and filling reads through a clone so that the current row stays
 * put. A user's edit runs from onItemChanged to editCell, which moves to the row, checks the value
 * and writes the field; storing the row before it is left falls to the rowLeaving callback. While
 * mFilling is up, changes the grid makes itself are not taken for edits or row moves.
 */
#include "notes/BoundGrid.h"

#include "data/Recordset.h"
#include "data/TypedNumbers.h"
#include "platform/UiSeam.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QLineEdit>

namespace tavrel {

namespace {

// Text cells keep every key typed (a text longer than the column is refused
// when it is entered, never cut); drop-down cells offer the column's choices.
class BoundGridDelegate : public QStyledItemDelegate {
public:
    explicit BoundGridDelegate(BoundGrid* grid) : QStyledItemDelegate(grid), mGrid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const BoundGrid::Column& column = mGrid->boundColumns()[size_t(index.column())];
        if (!column.choices.isEmpty()) {
            auto* combo = new QComboBox(parent);
            combo->addItems(column.choices);
            return combo;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // findText gives -1 for a text that is not among the choices; the list then opens on
            // its first entry, 0.
            combo->setCurrentIndex(std::max(0, combo->findText(index.data(Qt::EditRole).toString())));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // Setting the model data raises itemChanged, so a choice takes the same checked path
            // through editCell as typed text.
            model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    BoundGrid* mGrid;
};

// A clone that walks the rows in the order and filter the record set shows them.
std::unique_ptr<Recordset> sameOrder(const Recordset& rs) {
    // Row numbers taken from the clone must mean the same rows as in the record set, hence the
    // same sort and filter.
    auto clone = rs.Clone();
    if (!rs.Sort().isEmpty()) clone->setSort(rs.Sort());
    if (rs.Filter().typeId() == QMetaType::QString && !rs.Filter().toString().isEmpty())
        clone->setFilter(rs.Filter().toString());
    return clone;
}

} // namespace

// The first matching pair decides, and a value without a pair shows as it is: with the pair (1,
// Yes), 1 shows as Yes and 7 as 7.
QString BoundGrid::Column::shownText(const QString& stored) const {
    for (const auto& [value, text] : shownAs)
        if (value == stored) return text;
    return stored;
}

// The way back from shownText, applied to typed text before editCell sees it. If two stored values
// share a text, the first pair wins.
QString BoundGrid::Column::storedText(const QString& shown) const {
    for (const auto& [value, text] : shownAs)
        if (text == shown) return value;
    return shown;
}

BoundGrid::BoundGrid(QWidget* parent) : QTableWidget(parent) {
    setItemDelegate(new BoundGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    horizontalHeader()->setSectionsMovable(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    connect(this, &QTableWidget::itemChanged, this, &BoundGrid::onItemChanged);
    connect(this, &QTableWidget::currentCellChanged, this, &BoundGrid::onCurrentCellChanged);
    auto* drags = new RowDragStarter(this, [this](int row) {
        if (!dragCell || dragCell(row)) StartGridDrag(this, tag);
        return true;
    });
    drags->watch(this);
}

void BoundGrid::setColumns(std::vector<Column> columns) {
    mColumns = std::move(columns);
    setColumnCount(int(mColumns.size()));
    QStringList captions;
    for (const Column& c : mColumns) captions << c.caption;
    setHorizontalHeaderLabels(captions);
    for (int i = 0; i < int(mColumns.size()); ++i) setColumnHidden(i, !mColumns[size_t(i)].visible);
}

// Gives -1 for a field without a column, which stampCell accepts for fields that are not shown.
int BoundGrid::columnOf(const QString& field) const {
    for (int i = 0; i < int(mColumns.size()); ++i)
        if (mColumns[size_t(i)].field.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// The column number is not checked, so it must be a valid one. An editor already open keeps its
// old list, as the choices are read when an editor is created.
void BoundGrid::setChoices(int col, const QStringList& choices) { mColumns[size_t(col)].choices = choices; }

// The triggers govern only the opening of editors. A check box is ticked without one, so
// onItemChanged and editCell look at mEditable themselves.
void BoundGrid::setEditable(bool on) {
    mEditable = on;
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

void BoundGrid::bind(Recordset* rs) {
    mRs = rs;
    // The marks name edited columns of a row in the former record set and mean nothing in the new
    // one.
    mMarked.clear();
    showRows();
}

void BoundGrid::refresh() { showRows(); }

void BoundGrid::showRows() {
    mFilling = true;
    clearContents();
    if (!mRs || !mRs->isOpen()) {
        setRowCount(0);
        mFilling = false;
        return;
    }
    auto rows = sameOrder(*mRs);
    setRowCount(int(rows->RecordCount()));
    int r = 0;
    for (rows->MoveFirst(); !rows->eof(); rows->MoveNext(), ++r) {
        // RecordCount is only the starting size: the table grows here if the walk finds more rows
        // and is cut to the rows met after the loop.
        if (r >= rowCount()) setRowCount(r + 1);
        for (int c = 0; c < int(mColumns.size()); ++c) {
            // A field the record set lacks has a negative index; its cells get a null value and
            // show as empty text or an unticked box.
            const int index = rows->fieldIndex(mColumns[size_t(c)].field);
            showCell(r, c, index < 0 ? QVariant() : rows->field(index).Value());
        }
    }
    setRowCount(r);
    // Only the clone was walked, so the record set still stands on its row and the grid's cursor
    // is put back there.
    const int current = currentBoundRow();
    if (current >= 0) setCurrentCell(current, std::max(0, currentColumn()));
    mFilling = false;
}

void BoundGrid::showCell(int row, int col, const QVariant& value) {
    const Column& column = mColumns[size_t(col)];
    auto* cell = new QTableWidgetItem;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    if (column.checkBox) {
        cell->setData(Qt::CheckStateRole, value.toBool() ? Qt::Checked : Qt::Unchecked);
        if (!column.readOnly) flags |= Qt::ItemIsUserCheckable;
    } else {
        cell->setData(Qt::EditRole, value.isNull() ? QString() : column.shownText(value.toString()));
        if (!column.readOnly) flags |= Qt::ItemIsEditable;
    }
    cell->setFlags(flags);
    setItem(row, col, cell);
}

// Positions count from 1 and grid rows from 0, so position 3 is row 2. No record set, a closed one
// or one standing before the first or after the last row gives -1.
int BoundGrid::currentBoundRow() const {
    if (!mRs || !mRs->isOpen() || mRs->bof() || mRs->eof()) return -1;
    const long position = mRs->AbsolutePosition();
    return position > 0 ? int(position - 1) : -1;
}

void BoundGrid::moveRecordset(int row) {
    if (!mRs || !mRs->isOpen() || row < 0 || row >= mRs->RecordCount()) return;
    if (currentBoundRow() == row) return;
    mRs->setAbsolutePosition(row + 1);
    // Marks belong to the current row, so a real move drops them; the early return above keeps
    // them when the row stays the same.
    mMarked.clear();
}

// Leaves a row with a pending edit only after rowLeaving has had its chance to store it. If that
// throws or the edit is still pending, the grid's cursor returns to the old row and the record set
// does not move. Callers therefore have to check where they ended up.
void BoundGrid::goToRow(int row) {
    if (!mRs || !mRs->isOpen()) return;
    // A row that could not be stored (the server lost) keeps the grid on it,
    // as typed, for the next write.
    const auto stayOnRow = [this] {
        mFilling = true;
        if (const int current = currentBoundRow(); current >= 0) setCurrentCell(current, std::max(0, currentColumn()));
        mFilling = false;
    };
    if (currentBoundRow() != row && mRs->EditMode() != adEditNone && rowLeaving) {
        try {
            rowLeaving();
        } catch (...) {
            if (mRs->isOpen()) stayOnRow();
            throw;
        }
        if (!mRs->isOpen()) return;   // the screen may have closed while storing
        // Still in edit mode means the row was not stored, even though rowLeaving did not throw.
        if (mRs->EditMode() != adEditNone) {
            stayOnRow();
            return;
        }
    }
    moveRecordset(row);
    // Without the flag, setting the cell would raise currentCellChanged and enter this method
    // again.
    mFilling = true;
    if (row >= 0 && row < rowCount()) setCurrentCell(row, std::max(0, currentColumn()));
    mFilling = false;
}

void BoundGrid::editCell(int row, int col, const QVariant& value) {
    if (!mRs || !mRs->isOpen() || !mEditable || col < 0 || col >= int(mColumns.size())) return;
    goToRow(row);
    // goToRow may have stayed on the old row; writing now would put the value into the wrong
    // record.
    if (currentBoundRow() != row) return;
    const Column& column = mColumns[size_t(col)];
    // Text that is no number in a number column, a fraction (or what the screen
    // refuses) is refused, as typed, before the screen's own cleaning sees it.
    QString refusal;
    if (const int field = mRs->fieldIndex(column.field); field >= 0)
        refusal = ColumnValueRefusal(column.caption, mRs->field(field).Type(), value);
    // The checks run in order, column type, the screen's own, then text width, and the first
    // refusal is the one shown.
    if (refusal.isEmpty() && cellRefusal) refusal = cellRefusal(col, value);
    if (refusal.isEmpty() && value.typeId() == QMetaType::QString)
        refusal = TypedWidthRefusal(column.caption, value.toString(), column.maxLength);
    if (!refusal.isEmpty()) {
        MsgBox(refusal, vbOKOnly, QStringLiteral("Error Message"));
        mFilling = true;
        // The field has not been touched yet, so reading it back replaces the refused entry with
        // the value held before.
        showCell(row, col, (*mRs)[column.field].Value());
        mFilling = false;
        return;
    }
    QVariant accepted = value;
    // What the callback returns, not what was typed, is both written to the field and shown in the
    // cell.
    if (beforeColUpdate) accepted = beforeColUpdate(col, value);
    (*mRs)[column.field] = accepted;
    mMarked.insert(column.field.toLower());
    mFilling = true;
    showCell(row, col, accepted);
    mFilling = false;
    // Called last, when record, mark and cell already agree, so the handler can read the new
    // value.
    if (cellEdited) cellEdited(row, col);
}

// Text still being typed is not in the record set. Committing it sends it through onItemChanged
// and editCell, with their checks; NoHint then closes the editor without opening the next cell.
void BoundGrid::commitOpenEditor() {
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor) return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Sets a value from code on the current row, without the checks and callbacks of editCell and also
// in a read-only grid. The field is written and marked even when no column shows it.
void BoundGrid::stampCell(const QString& field, const QVariant& value) {
    if (!mRs || !mRs->isOpen() || mRs->eof() || mRs->bof()) return;
    (*mRs)[field] = value;
    mMarked.insert(field.toLower());
    const int col = columnOf(field);
    const int row = currentBoundRow();
    if (col < 0 || row < 0 || row >= rowCount()) return;
    mFilling = true;
    showCell(row, col, value);
    mFilling = false;
}

// Both places that add a mark store the name in lower case, so the spelling of the field does not
// matter here.
bool BoundGrid::columnMarked(const QString& field) const { return mMarked.contains(field.toLower()); }

// Reads through a clone, so asking about another row neither moves the record set nor disturbs a
// pending edit. A row out of range gives an empty value.
QVariant BoundGrid::cellValue(int row, const QString& field) const {
    if (!mRs || !mRs->isOpen()) return {};
    auto rows = sameOrder(*mRs);
    if (row < 0 || row >= rows->RecordCount()) return {};
    rows->setAbsolutePosition(row + 1);
    return rows->field(field).Value();
}

void BoundGrid::onItemChanged(QTableWidgetItem* item) {
    if (mFilling || !item) return;
    if (!mEditable) {
        // A read-only grid puts back a tick the user clicked.
        showRows();
        return;
    }
    const Column& column = mColumns[size_t(item->column())];
    // A tick becomes a true or false value; shown text is turned back into its stored form before
    // the checks run.
    const QVariant value = column.checkBox ? QVariant(item->checkState() == Qt::Checked)
                                           : QVariant(column.storedText(item->data(Qt::EditRole).toString()));
    editCell(item->row(), item->column(), value);
}

void BoundGrid::onCurrentCellChanged(int row, int, int previousRow, int) {
    // Moving sideways within a row leaves the record set alone, and -1 means that no cell is
    // current.
    if (mFilling || row == previousRow || row < 0) return;
    goToRow(row);
}

void BoundGrid::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry a grid's tag are let in. The grid changes no data on a drop: it passes
    // source tag and position on by signal.
    if (!GridDragTag(event->mimeData()).isEmpty()) event->acceptProposedAction();
    else event->ignore();
}

void BoundGrid::dragMoveEvent(QDragMoveEvent* event) {
    const QString source = GridDragTag(event->mimeData());
    if (source.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit draggedOver(source, event->position().toPoint());
}

void BoundGrid::dropEvent(QDropEvent* event) {
    const QString source = GridDragTag(event->mimeData());
    if (source.isEmpty()) return;
    event->acceptProposedAction();
    emit dropped(source, event->position().toPoint());
}

} // namespace tavrel

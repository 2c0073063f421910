/*
 * Shows the rows of a bound ResultList as a table and writes cell edits back into it. The model
 * holds no data and asks the grid for everything, while the delegate builds the cell editors and
 * hands their text to editCell. There the shown text becomes a stored value, the cell check may
 * stop it, and the list takes it. The grid remembers the open editor so that its text can be
 * committed or dropped on demand. After the list is changed from elsewhere, refresh must run
 * before the view shows its rows correctly.
 */
#include "labs/ResultGrid.h"

#include "data/RuntimeError.h"
#include "labs/ResultList.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace tavrel {

class ResultGridModel : public QAbstractTableModel {
public:
    explicit ResultGridModel(ResultGrid& grid) : mGrid(grid) {}

    // Nothing happens between the two calls because the list or columns have already changed and
    // the model has no copy to update.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    // Reports the whole row, so that anything else that changed in it along with the edited cell
    // is repainted too.
    void rowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }
    void columnsChanged() { reset(); }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !mGrid.list() ? 0 : mGrid.list()->rowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : mGrid.columnCount();
    }
    // Tests against the present counts, because an index made before the list shrank can still be
    // asked about.
    bool holds(const QModelIndex& index) const {
        return index.isValid() && mGrid.list() && index.row() < mGrid.list()->rowCount() &&
               index.column() < mGrid.columnCount();
    }
    // The two roles differ for coded columns: an item stored as "P" and shown as "Positive"
    // displays "Positive" but gives "P" for editing.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!holds(index)) return {};
        if (role == Qt::DisplayRole) return mGrid.text(index.row(), index.column());
        if (role == Qt::EditRole)
            return mGrid.list()->value(index.row(), mGrid.column(index.column()).field);
        return {};
    }
    // Takes a stored value, not a shown text, and does not consult the cell check; text from combo
    // boxes and line edits goes through editCell instead.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!holds(index) || role != Qt::EditRole) return false;
        mGrid.list()->setValue(index.row(), mGrid.column(index.column()).field, value);
        rowChanged(index.row());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!mGrid.columnLocked(index.column())) f |= Qt::ItemIsEditable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= mGrid.columnCount())
            return {};
        return mGrid.column(section).caption;
    }

private:
    ResultGrid& mGrid;
};

// The editor of a cell: a drop-down of the column's shown texts (the first one
// empty, which clears the result), else a line of text.
class ResultGridDelegate : public QStyledItemDelegate {
public:
    explicit ResultGridDelegate(ResultGrid& grid) : QStyledItemDelegate(&grid), mGrid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ResultGrid::Column& c = mGrid.column(index.column());
        QWidget* editor = nullptr;
        if (!c.valueItems.empty()) {
            auto* combo = new QComboBox(parent);
            combo->addItem(QString());
            for (const ResultGrid::ValueItem& item : c.valueItems) combo->addItem(item.shown);
            combo->setEditable(c.takesOtherText);
            editor = combo;
        } else {
            editor = QStyledItemDelegate::createEditor(parent, option, index);
        }
        mGrid.mEditor = editor;
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const QString shown = mGrid.text(index.row(), index.column());
            // A text not in the list gives -1, which becomes 0, the empty entry; an editable combo
            // then gets the text itself back on the next line.
            combo->setCurrentIndex(std::max(0, combo->findText(shown)));
            if (combo->isEditable()) combo->setEditText(shown);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // The editor may outlive its row when the list gets shorter, and its text then has nowhere
        // to go.
        if (index.row() >= mGrid.rowCount()) return;
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            mGrid.editCell(index.row(), index.column(), combo->currentText());
            return;
        }
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            mGrid.editCell(index.row(), index.column(), line->text());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    ResultGrid& mGrid;
};

ResultGrid::ResultGrid(QWidget* parent) : QTableView(parent), mModel(std::make_unique<ResultGridModel>(*this)) {
    setModel(mModel.get());
    // The view does not take ownership of a delegate; this one is deleted with the grid because
    // its constructor makes the grid its parent.
    setItemDelegate(new ResultGridDelegate(*this));
    verticalHeader()->setVisible(false);   // no record selectors
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // With all triggers on, a cell opens its editor as soon as it becomes current, so text not yet
    // in the list is common; see commitPendingEdit.
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    horizontalHeader()->setStretchLastSection(true);
}

ResultGrid::~ResultGrid() {
    // The view lets go of the model before the model goes.
    setModel(nullptr);
}

void ResultGrid::setColumns(std::vector<Column> columns) {
    mColumns = std::move(columns);
    // The reset comes first, so that the header has the new sections before applyColumns hides or
    // sizes them.
    mModel->columnsChanged();
    applyColumns();
}

void ResultGrid::applyColumns() {
    for (int col = 0; col < columnCount(); ++col) {
        setColumnHidden(col, !mColumns[col].visible);
        // A width of 0 or less leaves the column as the view has it; a positive one replaces a
        // width the user dragged.
        if (mColumns[col].width > 0) setColumnWidth(col, mColumns[col].width);
    }
}

// The reference points into mColumns and is good only until setColumns replaces them.
const ResultGrid::Column& ResultGrid::column(int col) const {
    if (col < 0 || col >= columnCount()) raiseError(err::SubscriptOutOfRange);
    return mColumns[col];
}

int ResultGrid::columnIndex(const QString& caption) const {
    const QString wanted = caption.trimmed();
    for (int col = 0; col < columnCount(); ++col)
        if (mColumns[col].caption.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return col;
    return -1;
}

void ResultGrid::setColumnLocked(int col, bool locked) {
    // Called only for its range check, which raises the error before anything is changed.
    column(col);
    // Text still being typed in this column is written first, not left in an editor on a cell that
    // has stopped taking edits.
    if (locked && currentIndex().column() == col) commitPendingEdit();
    mColumns[col].locked = locked;
}

bool ResultGrid::columnLocked(int col) const { return column(col).locked; }

// A null list empties the grid. The editor must close before mList changes: it knows its cell only
// by row and column, so text meant for row 2 of the old list could land in row 2 of the new one.
void ResultGrid::bind(ResultList* list) {
    // The rows being left are gone: an open editor is dropped, not written.
    if (QWidget* editor = mEditor) {
        mEditor = nullptr;
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    mList = list;
    mModel->reset();
    applyColumns();
}

// The reset discards an open editor with its text; call commitPendingEdit first where that text is
// to be kept.
void ResultGrid::refresh() {
    mModel->reset();
    applyColumns();
}

int ResultGrid::rowCount() const { return mList ? mList->rowCount() : 0; }

QString ResultGrid::text(int row, int col) const {
    const Column& c = column(col);
    if (!mList) raiseError(err::SubscriptOutOfRange);
    const QVariant value = mList->value(row, c.field);
    // Null and empty text compare alike here, so an item stored as "" also supplies the shown text
    // for a null value.
    const QString stored = value.isNull() ? QString() : value.toString();
    for (const ValueItem& item : c.valueItems)
        if (item.stored == stored) return item.shown;
    return stored;
}

// The reverse of text(); the first match wins. No value means no item matched, which differs from
// an item whose stored text is empty.
std::optional<QString> ResultGrid::storedValueFor(int col, const QString& shownText, Qt::CaseSensitivity cs) const {
    for (const ValueItem& item : column(col).valueItems)
        if (item.shown.compare(shownText, cs) == 0) return item.stored;
    return std::nullopt;
}

// Does not test the column's lock; flags() is what keeps a user from opening an editor there.
void ResultGrid::editCell(int row, int col, const QString& shownText) {
    const Column& c = column(col);
    if (!mList) raiseError(err::SubscriptOutOfRange);
    QString stored = shownText;
    // In a column with items, "Positive" becomes its stored "P". An unlisted "trace" is kept as
    // typed if the column takes other text, else it becomes empty and clears the result.
    if (!c.valueItems.empty())
        stored = storedValueFor(col, shownText).value_or(c.takesOtherText ? shownText : QString());
    // A true answer from the check stops the write; the row is still repainted so that the cell
    // shows what the list holds.
    if (mCellCheck && mCellCheck(col, stored)) {
        mModel->rowChanged(row);
        return;
    }
    mList->setValue(row, c.field, stored);
    mModel->rowChanged(row);
}

int ResultGrid::currentColumn() const { return currentIndex().isValid() ? currentIndex().column() : -1; }

void ResultGrid::commitPendingEdit() {
    QWidget* editor = mEditor;
    if (!editor) return;
    // Cleared before the commit, which runs editCell and the cell check: a call back into this
    // method from there then finds no editor and returns. The commit precedes closing because
    // closing alone drops the text.
    mEditor = nullptr;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void ResultGrid::keyPressEvent(QKeyEvent* event) {
    // Sent before the view acts on the key, so listeners still find the cell that was current when
    // it was pressed.
    emit keyDown(event->key(), event->modifiers());
    QTableView::keyPressEvent(event);
}

} // namespace tavrel

#pragma once
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavrel {

class ResultList;
class ResultGridModel;

// A grid that shows a ResultList and lets the user change its cells: rows
// cannot be added or removed, each column shows one field, a column may offer
// a value list (a stored value shown by its own text) and be locked.
class ResultGrid : public QTableView {
    Q_OBJECT
public:
    struct ValueItem {
        QString stored;
        QString shown;
    };
    struct Column {
        QString caption;
        QString field;
        std::vector<ValueItem> valueItems;   // empty: the value as it is
        bool locked = false;
        bool visible = true;
        int width = 0;                       // pixels; 0: the view's default
        bool blanksOnKey = false;            // a key press blanks the cell while the screen can save
        bool takesOtherText = false;         // text outside the value list is kept as typed, not blanked
    };
    // Asked before a user's change of a cell is stored, with the column and the
    // value about to be stored; true refuses the change.
    using CellCheck = std::function<bool(int col, const QString& newValue)>;

    explicit ResultGrid(QWidget* parent = nullptr);
    ~ResultGrid() override;

    void setColumns(std::vector<Column> columns);
    int columnCount() const { return int(mColumns.size()); }
    const Column& column(int col) const;
    // The column whose caption, trimmed, equals the caption ignoring case; -1 when none does.
    int columnIndex(const QString& caption) const;
    void setColumnLocked(int col, bool locked);
    bool columnLocked(int col) const;

    // Shows the list's rows; nullptr empties the grid. The grid does not own the list.
    void bind(ResultList* list);
    ResultList* list() const { return mList; }
    // Shows the list again after it was changed behind the grid's back.
    void refresh();
    int rowCount() const;
    // The cell as shown: the value item's text for a stored value.
    QString text(int row, int col) const;
    // A user's change of a cell: a shown text of the column's value list is stored as its value.
    void editCell(int row, int col, const QString& shownText);
    // The stored value for a shown text of the column's value list (ignoring
    // case when asked), or none when no item shows that text.
    std::optional<QString> storedValueFor(int col, const QString& shownText,
                                          Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

    // Installs the check of a user's cell change (the before-column-update event).
    void setCellCheck(CellCheck check) { mCellCheck = std::move(check); }

    // The column of the current cell, or -1.
    int currentColumn() const;
    // Writes an open cell editor's value into the list and closes it.
    void commitPendingEdit();

signals:
    // Every key press in the grid, before the grid acts on it.
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class ResultGridDelegate;
    void applyColumns();

    std::vector<Column> mColumns;
    ResultList* mList = nullptr;
    std::unique_ptr<ResultGridModel> mModel;
    QPointer<QWidget> mEditor;
    CellCheck mCellCheck;
};

} // namespace tavrel

#pragma once
#include "core/GridDrag.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

namespace tavrel {

class Recordset;

// A grid that shows and edits the rows of an open record set: each cell edit
// goes into the record set's row, which stays pending until the screen stores
// it. Before the current row changes while an edit is pending the screen's
// rowLeaving handler runs, so that it can stamp, audit and store the row.
class BoundGrid : public QTableWidget {
    Q_OBJECT
public:
    struct Column {
        QString field;
        QString caption;
        bool visible = true;
        bool checkBox = false;
        int maxLength = 0;        // characters; 0: no limit
        QStringList choices;      // a drop-down of these texts when not empty
        bool readOnly = false;
        // Stored values shown under another text (stored, shown); other values show as they are.
        std::vector<std::pair<QString, QString>> shownAs;
        QString shownText(const QString& stored) const;
        QString storedText(const QString& shown) const;
    };

    explicit BoundGrid(QWidget* parent = nullptr);

    void setColumns(std::vector<Column> columns);
    const std::vector<Column>& boundColumns() const { return mColumns; }
    int columnOf(const QString& field) const;
    void setChoices(int col, const QStringList& choices);

    // Shows the record set's rows and makes its current row the grid's; nullptr empties the grid.
    void bind(Recordset* rs);
    // Reads the bound record set's rows again (after the screen moved or re-read it).
    void refresh();
    Recordset* recordset() const { return mRs; }

    // The grid row of the record set's current row, or -1.
    int currentBoundRow() const;
    // Makes the row current in the grid and the record set; a pending edit of
    // the row being left passes through rowLeaving first.
    void goToRow(int row);
    // A user's edit of one cell: the row becomes current, the value (after
    // beforeColUpdate) goes into the record set's row and the column is marked changed.
    void editCell(int row, int col, const QVariant& value);
    // Puts the text of a cell editor still open into the record set's row, as
    // Enter would, and closes the editor.
    void commitOpenEditor();
    // Sets a cell of the current row from the program (a stamp), marking it changed.
    void stampCell(const QString& field, const QVariant& value);
    // Whether the user changed the column of the current row since it was last written.
    bool columnMarked(const QString& field) const;
    void clearMarks() { mMarked.clear(); }
    bool editable() const { return mEditable; }
    void setEditable(bool on);

    // The value of a cell as the record set holds it.
    QVariant cellValue(int row, const QString& field) const;

    QString tag;
    // Runs before the current row changes while its edit is pending.
    std::function<void()> rowLeaving;
    // The refusal of a value typed into a cell (column index, value), shown
    // with the stored value put back; empty: the value is taken.
    std::function<QString(int, const QVariant&)> cellRefusal;
    // Cleans an edited value before it is accepted (column index, value).
    std::function<QVariant(int, const QVariant&)> beforeColUpdate;
    // Runs after an edited value went into the record set (row, column).
    std::function<void(int, int)> cellEdited;
    // Runs when the user starts to drag a row; false: no drag starts.
    std::function<bool(int row)> dragCell;

signals:
    // A row of a grid with that tag was dropped here at that position.
    void dropped(const QString& sourceTag, const QPoint& pos);
    void draggedOver(const QString& sourceTag, const QPoint& pos);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showRows();
    void showCell(int row, int col, const QVariant& value);
    void onItemChanged(QTableWidgetItem* item);
    void onCurrentCellChanged(int row, int col, int previousRow, int previousCol);
    void moveRecordset(int row);

    std::vector<Column> mColumns;
    Recordset* mRs = nullptr;
    QSet<QString> mMarked;   // lower-case field names
    bool mFilling = false;
    bool mEditable = true;
};

// A grid column of the field, shown with the caption unless hidden.
inline BoundGrid::Column GridColumn(const QString& field, const QString& caption, bool visible = true, int maxLength = 0,
                                    bool checkBox = false) {
    BoundGrid::Column column;
    column.field = field;
    column.caption = caption;
    column.visible = visible;
    column.maxLength = maxLength;
    column.checkBox = checkBox;
    return column;
}

} // namespace tavrel

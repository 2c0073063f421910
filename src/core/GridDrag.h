#pragma once
#include <QObject>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <functional>
#include <vector>

class QTableView;
class QMimeData;

namespace tavrel {

// The MIME type of a row dragged out of a grid; its data is the grid's tag.
inline constexpr const char* kGridDragMime = "application/x-tavrel-grid-tag";

// Starts a drag that carries the source grid's tag; returns when it is dropped or abandoned.
void StartGridDrag(QWidget* source, const QString& tag);

// The tag a dragged grid row carries; empty for anything else.
QString GridDragTag(const QMimeData* mime);

// Watches the views of one grid and reports the row under the pointer when the
// user presses the left button on it and moves far enough to start a drag
// (never while a cell is being edited). The handler returns whether it took
// the move; a move it leaves goes on to the view.
class RowDragStarter : public QObject {
public:
    RowDragStarter(QObject* parent, std::function<bool(int row)> started);
    void watch(QTableView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* viewOf(QObject* viewport) const;

    std::function<bool(int row)> mStarted;
    std::vector<QTableView*> mViews;
    QPoint mPressPos;
    int mPressRow = -1;
};

// A button (or picture) that takes rows dropped from a grid.
class DropButton : public QPushButton {
    Q_OBJECT
public:
    explicit DropButton(QWidget* parent = nullptr);

signals:
    void dropped(const QString& sourceTag);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace tavrel

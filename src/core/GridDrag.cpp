/*
 * Carries a row dragged out of a grid to a button. RowDragStarter sits as an event filter on the
 * viewports of the watched views, remembers the row pressed and calls its handler once the pointer
 * has moved far enough. A handler that takes the move can call StartGridDrag, which packs the tag
 * as UTF-8 MIME data. DropButton reads the tag back through GridDragTag and emits it. The row
 * number goes to the handler only; the drop side learns just the tag.
 */
#include "core/GridDrag.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableView>

namespace tavrel {

void StartGridDrag(QWidget* source, const QString& tag) {
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kGridDragMime), tag.toUtf8());
    drag->setMimeData(mime);
    // The drag owns the MIME data and Qt disposes of the drag afterwards, so neither is deleted
    // here. Events are still delivered while this call waits.
    drag->exec(Qt::MoveAction);
}

QString GridDragTag(const QMimeData* mime) {
    return mime && mime->hasFormat(QLatin1String(kGridDragMime))
               ? QString::fromUtf8(mime->data(QLatin1String(kGridDragMime)))
               : QString();
}

RowDragStarter::RowDragStarter(QObject* parent, std::function<bool(int row)> started)
    : QObject(parent), mStarted(std::move(started)) {}

// Views are kept as plain pointers and never taken off the list, so a watched view must live as
// long as the filter is in use. The filter goes on the viewport because that is the widget that
// receives an item view's mouse events.
void RowDragStarter::watch(QTableView* view) {
    mViews.push_back(view);
    view->viewport()->installEventFilter(this);
}

QTableView* RowDragStarter::viewOf(QObject* viewport) const {
    for (QTableView* view : mViews)
        if (view->viewport() == viewport) return view;
    return nullptr;
}

bool RowDragStarter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        QTableView* view = viewOf(watched);
        if (view && press->button() == Qt::LeftButton) {
            mPressPos = press->position().toPoint();
            // A press below the last row gives -1, which the move branch takes as nothing to drag.
            mPressRow = view->rowAt(mPressPos.y());
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        QTableView* view = viewOf(watched);
        // An open cell editor is a child of the viewport that holds the focus.
        const QWidget* focus = QApplication::focusWidget();
        const bool editing = view && focus && focus != view->viewport() && view->viewport()->isAncestorOf(focus);
        // With a drag distance of 10, a press at (5, 5) and a move to (12, 9) count as 7 + 4 = 11
        // and start the drag.
        if (view && !editing && (move->buttons() & Qt::LeftButton) && mPressRow >= 0 &&
            (move->position().toPoint() - mPressPos).manhattanLength() >= QApplication::startDragDistance()) {
            const int row = mPressRow;
            // Cleared before the handler runs, so one press reports at most once, even if the
            // handler runs an event loop of its own or declines the move.
            mPressRow = -1;
            if (mStarted(row)) return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        mPressRow = -1;
    }
    return QObject::eventFilter(watched, event);
}

DropButton::DropButton(QWidget* parent) : QPushButton(parent) { setAcceptDrops(true); }

void DropButton::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only to a widget that accepted the drag, so a disabled button or a drag
    // without a tag is turned away here.
    if (isEnabled() && !GridDragTag(event->mimeData()).isEmpty()) event->acceptProposedAction();
    else event->ignore();
}

void DropButton::dropEvent(QDropEvent* event) {
    const QString source = GridDragTag(event->mimeData());
    if (source.isEmpty()) return;
    event->acceptProposedAction();
    emit dropped(source);
}

} // namespace tavrel

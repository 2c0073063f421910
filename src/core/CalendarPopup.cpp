/*
 * Builds a calendar inside a popup without margins and places a popup beside an anchor widget; the
 * popup to place is the returned calendar's parent widget.
 */
#include "core/CalendarPopup.h"

#include <QCalendarWidget>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

QCalendarWidget* NewCalendarPopup(QWidget* owner) {
    auto* popup = new QWidget(owner, Qt::Popup);
    auto* calendar = new QCalendarWidget(popup);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(calendar);
    return calendar;
}

void ShowPopupBelow(const QWidget* anchor, QWidget* popup) {
    popup->adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (const QScreen* s = anchor->screen()) {
        const QRect area = s->availableGeometry();
        // std::clamp needs a low bound that is not above the high one, so for a popup wider than
        // the screen both become the left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popup->width())));
        if (at.y() + popup->height() > area.bottom()) at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - popup->height());
    }
    popup->move(at);
    popup->show();
}

} // namespace tavrel

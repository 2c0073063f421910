#pragma once

class QCalendarWidget;
class QWidget;

namespace tavrel {

// A calendar in a popup window of its own, owned by `owner`; the popup is the
// calendar's parent widget.
QCalendarWidget* NewCalendarPopup(QWidget* owner);

// Shows the popup below the anchor, kept on the anchor's screen: above the
// anchor when there is no room below it.
void ShowPopupBelow(const QWidget* anchor, QWidget* popup);

} // namespace tavrel

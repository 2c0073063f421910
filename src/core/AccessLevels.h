#pragma once
#include <QString>
#include <functional>

class QAbstractButton;
class QAction;
class QObject;

namespace tavrel {

// Access levels: 0 or less refuses, 1 views, 2 and up maintain data as each
// screen decides.
inline constexpr int kViewLevel = 1;
inline constexpr int kMaintenanceLevel = 2;

inline const QString kViewOnlyMessage =
    QStringLiteral("Your security level allows viewing only.  Nothing was saved.");

// Hands a screen, before it loads, the logged-in user's level of its feature.
void HandAccessLevel(QObject& screen, int level);
// The level its road handed the screen. Where no road handed one, the user's
// level of the screen's own feature (asked once), or viewing where the screen
// has no feature: a screen opened without a level is never unlimited.
int HandedAccessLevel(const QObject& screen);
// The feature a screen's level is asked of when no road hands one: the name
// it is registered under (the registry names it), else its object name.
void NameScreenFeature(QObject& screen, const QString& feature);
QString ScreenFeature(const QObject& screen);
// Whether the screen may write at its handed level.
bool WritesAtHandedLevel(const QObject& screen);
// The check at the top of a screen's writing routine: true when it may write;
// else refuses as RefuseByLevel does, naming the screen's feature, and returns false.
bool MayWrite(const QObject& screen);

// The one refusal by level: the Access Denied row of the access log (naming
// the workstation) and the words (title "Error Message"), so that no refusal
// looks like a click that did nothing.
void RefuseByLevel(const QString& feature);

// The one road of a button that writes, so that no writing button can forget
// its level or its guard. On a screen: the click writes only when MayWrite
// allows it, inside the guard of an event handler (RunGuarded), and the button
// is disabled from the screen's first showing below that level.
void ConnectWriting(QAbstractButton& button, QObject& screen, std::function<void()> write);
// Whether the button was wired by ConnectWriting on its screen.
bool IsWritingButton(const QAbstractButton& button);
// The same road for a menu entry, toolbar entry or shortcut that writes.
void ConnectWriting(QAction& action, QObject& screen, std::function<void()> write);
bool IsWritingAction(const QAction& action);
// Where no road hands a level (the host's chart, say): the user's level of the
// feature is asked at each click, and below `needed` it is refused as
// RefuseByLevel refuses and nothing is written.
bool MayWriteFeature(const QString& feature, int needed);
void ConnectWriting(QAbstractButton& button, const QString& feature, int needed, std::function<void()> write);
void ConnectWriting(QAction& action, const QString& feature, int needed, std::function<void()> write);

} // namespace tavrel

#pragma once
#include <QString>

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
// The level its road handed the screen. A screen built by no road of the
// program (a test's own) was handed none and is not limited.
int HandedAccessLevel(const QObject& screen);
// Whether the screen may write at its handed level.
bool WritesAtHandedLevel(const QObject& screen);
// The check at the top of a screen's writing routine: true when it may write;
// else tells the user (title "Error Message") and returns false.
bool MayWrite(const QObject& screen);

} // namespace tavrel

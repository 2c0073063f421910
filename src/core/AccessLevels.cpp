#include "core/AccessLevels.h"

#include "platform/UiSeam.h"

#include <QObject>
#include <QVariant>

namespace tavrel {

namespace {
constexpr char kHandedLevelProperty[] = "tavrelAccessLevel";
constexpr int kUnlimitedLevel = 4;
} // namespace

void HandAccessLevel(QObject& screen, int level) { screen.setProperty(kHandedLevelProperty, level); }

int HandedAccessLevel(const QObject& screen) {
    const QVariant level = screen.property(kHandedLevelProperty);
    return level.isValid() ? level.toInt() : kUnlimitedLevel;
}

bool WritesAtHandedLevel(const QObject& screen) { return HandedAccessLevel(screen) >= kMaintenanceLevel; }

bool MayWrite(const QObject& screen) {
    if (WritesAtHandedLevel(screen)) return true;
    MsgBox(kViewOnlyMessage, vbOKOnly, QStringLiteral("Error Message"));
    return false;
}

} // namespace tavrel

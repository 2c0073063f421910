#include "core/AccessLevels.h"

#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "platform/UiSeam.h"

#include <QAbstractButton>
#include <QEvent>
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

namespace {
// Disables a writing button whenever its screen is shown below the level
// that writes; whatever else enables it later, its click still asks.
class WritingButtonGuard : public QObject {
public:
    WritingButtonGuard(QAbstractButton& button, QObject& screen) : QObject(&button), mButton(button) {
        screen.installEventFilter(this);
        if (!WritesAtHandedLevel(screen)) button.setEnabled(false);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The level is handed after the screen is built, before it loads.
        const bool handed = event->type() == QEvent::DynamicPropertyChange &&
                            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kHandedLevelProperty;
        if ((handed || event->type() == QEvent::Show) && !WritesAtHandedLevel(*watched)) mButton.setEnabled(false);
        return false;
    }

private:
    QAbstractButton& mButton;
};
} // namespace

void ConnectWriting(QAbstractButton& button, QObject& screen, std::function<void()> write) {
    new WritingButtonGuard(button, screen);
    QObject::connect(&button, &QAbstractButton::clicked, &screen, [&screen, write = std::move(write)] {
        if (MayWrite(screen)) write();
    });
}

bool MayWriteFeature(const QString& feature, int needed) {
    const std::int32_t level = gInterop().QueryAccessLevel(feature, false, true, false);
    gSecurityLevel = level;
    if (level >= needed) return true;
    MsgBox(kViewOnlyMessage, vbOKOnly, QStringLiteral("Error Message"));
    return false;
}

void ConnectWriting(QAbstractButton& button, const QString& feature, int needed, std::function<void()> write) {
    QObject::connect(&button, &QAbstractButton::clicked, &button, [feature, needed, write = std::move(write)] {
        if (MayWriteFeature(feature, needed)) write();
    });
}

} // namespace tavrel

#include "core/AccessLevels.h"

#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/modErrorHandling.h"
#include "platform/UiSeam.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

namespace tavrel {

namespace {
constexpr char kHandedLevelProperty[] = "tavrelAccessLevel";
constexpr char kFeatureProperty[] = "tavrelFeature";
constexpr char kWritingGuardName[] = "tavrelWritingGuard";

// Whether a road has handed the screen its level (or it was asked already).
bool levelHanded(const QObject& screen) { return screen.property(kHandedLevelProperty).isValid(); }
} // namespace

void HandAccessLevel(QObject& screen, int level) { screen.setProperty(kHandedLevelProperty, level); }

void NameScreenFeature(QObject& screen, const QString& feature) { screen.setProperty(kFeatureProperty, feature); }

QString ScreenFeature(const QObject& screen) {
    const QString named = screen.property(kFeatureProperty).toString();
    return named.isEmpty() ? screen.objectName() : named;
}

int HandedAccessLevel(const QObject& screen) {
    const QVariant level = screen.property(kHandedLevelProperty);
    if (level.isValid()) return level.toInt();
    // No road handed one: the user's level of the screen's own feature, asked
    // once, or viewing where the screen names none. Never unlimited.
    const QString feature = ScreenFeature(screen);
    const int asked = feature.isEmpty() ? kViewLevel : int(gInterop().QueryAccessLevel(feature, false, true, false));
    const_cast<QObject&>(screen).setProperty(kHandedLevelProperty, asked);
    return asked;
}

bool WritesAtHandedLevel(const QObject& screen) { return HandedAccessLevel(screen) >= kMaintenanceLevel; }

void RefuseByLevel(const QString& feature) {
    gInterop().NotifyAccessDenied(feature);
    MsgBox(kViewOnlyMessage, vbOKOnly, QStringLiteral("Error Message"));
}

bool MayWrite(const QObject& screen) {
    if (WritesAtHandedLevel(screen)) return true;
    RefuseByLevel(ScreenFeature(screen));
    return false;
}

namespace {
// Disables a writing button or action whenever its screen is shown below the
// level that writes; whatever else enables it later, its press still asks.
class WritingGuard : public QObject {
public:
    WritingGuard(QObject& control, QObject& screen, std::function<void(bool)> setEnabled)
        : QObject(&control), mSetEnabled(std::move(setEnabled)) {
        setObjectName(QLatin1String(kWritingGuardName));
        screen.installEventFilter(this);
        // A level not handed yet is asked when the screen first shows, once its road had its say.
        if (levelHanded(screen) && !WritesAtHandedLevel(screen)) mSetEnabled(false);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The level is handed after the screen is built, before it loads.
        const bool handed = event->type() == QEvent::DynamicPropertyChange &&
                            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kHandedLevelProperty;
        if ((handed || event->type() == QEvent::Show) && !WritesAtHandedLevel(*watched)) mSetEnabled(false);
        return false;
    }

private:
    std::function<void(bool)> mSetEnabled;
};

// Where the guard names the press: the control's handler on its window.
QString clickProcedure(const QObject& control) { return control.objectName() + QStringLiteral("_Click"); }
QString windowName(const QAbstractButton& button) { return button.window()->objectName(); }
QString windowName(const QAction& action) {
    const QObject* owner = action.parent();
    if (const auto* widget = qobject_cast<const QWidget*>(owner)) return widget->window()->objectName();
    return owner ? owner->objectName() : QString();
}

bool guarded(const QObject& control) {
    return control.findChild<QObject*>(QLatin1String(kWritingGuardName), Qt::FindDirectChildrenOnly) != nullptr;
}
} // namespace

bool IsWritingButton(const QAbstractButton& button) { return guarded(button); }
bool IsWritingAction(const QAction& action) { return guarded(action); }

namespace {
// The one press of every writing control: inside its handler's guard, named
// on its window, and writing only where the level allows it.
template <typename Control, typename Signal>
void connectPress(Control& control, Signal signal, QObject& context, std::function<QString()> window,
                  std::function<bool()> allowed, std::function<void()> write) {
    QObject::connect(&control, signal, &context,
                     [&control, window = std::move(window), allowed = std::move(allowed), write = std::move(write)] {
                         RunGuarded(window(), clickProcedure(control), [&] {
                             if (allowed()) write();
                         });
                     });
}
} // namespace

void ConnectWriting(QAbstractButton& button, QObject& screen, std::function<void()> write) {
    new WritingGuard(button, screen, [&button](bool on) { button.setEnabled(on); });
    connectPress(button, &QAbstractButton::clicked, screen, [&screen] { return screen.objectName(); },
                 [&screen] { return MayWrite(screen); }, std::move(write));
}

void ConnectWriting(QAction& action, QObject& screen, std::function<void()> write) {
    new WritingGuard(action, screen, [&action](bool on) { action.setEnabled(on); });
    connectPress(action, &QAction::triggered, screen, [&screen] { return screen.objectName(); },
                 [&screen] { return MayWrite(screen); }, std::move(write));
}

bool MayWriteFeature(const QString& feature, int needed) {
    const std::int32_t level = gInterop().QueryAccessLevel(feature, false, true, false);
    gSecurityLevel = level;
    if (level >= needed) return true;
    RefuseByLevel(feature);
    return false;
}

void ConnectWriting(QAbstractButton& button, const QString& feature, int needed, std::function<void()> write) {
    connectPress(button, &QAbstractButton::clicked, button, [&button] { return windowName(button); },
                 [feature, needed] { return MayWriteFeature(feature, needed); }, std::move(write));
}

void ConnectWriting(QAction& action, const QString& feature, int needed, std::function<void()> write) {
    connectPress(action, &QAction::triggered, action, [&action] { return windowName(action); },
                 [feature, needed] { return MayWriteFeature(feature, needed); }, std::move(write));
}

} // namespace tavrel

#include "core/GuardedApplication.h"
#include "core/modErrorHandling.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QMetaEnum>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace tavrel {

namespace {

// The screen and the control the event was for, as the error display names them.
QString moduleOf(QObject* receiver) {
    if (auto* widget = qobject_cast<QWidget*>(receiver)) {
        const QWidget* window = widget->window();
        if (window && !window->objectName().isEmpty()) return window->objectName();
    }
    if (receiver && !receiver->objectName().isEmpty()) return receiver->objectName();
    return receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString();
}

QString procedureOf(QObject* receiver, QEvent::Type type) {
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    const QString event = name ? QString::fromLatin1(name) : QString::number(int(type));
    if (receiver && !receiver->objectName().isEmpty()) return receiver->objectName() + u'_' + event;
    return event;
}

// A drop-down list or spin box changes only while it has the focus: the wheel
// turned over one on its way down a page scrolls the page, never the value.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            // Qt would otherwise hand such a control the focus on the first turn of the wheel.
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && isValueControl(widget) &&
                                                                 widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel) return false;
        QWidget* control = valueControlOf(qobject_cast<QWidget*>(watched));
        if (!control || control->hasFocus()) return false;
        // Passed up as Qt passes a wheel event nobody took, from the control's parent to its window:
        // a scrolling page, or a screen that moves its panel by a bar of its own, takes it.
        auto* wheel = static_cast<QWheelEvent*>(event);
        for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
            QWheelEvent passed(w->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                               wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                               wheel->inverted(), wheel->source(), wheel->pointingDevice());
            passed.setAccepted(true);
            QCoreApplication::sendEvent(w, &passed);
            if (passed.isAccepted() || w->isWindow() || w->testAttribute(Qt::WA_NoMousePropagation)) break;
        }
        wheel->accept();
        return true;
    }

private:
    static bool isValueControl(const QWidget* widget) {
        return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
    }
    // The list or spin box the widget is (or is part of, as its text box is), within its window.
    static QWidget* valueControlOf(QWidget* widget) {
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (isValueControl(w)) return w;
            if (w->isWindow()) break;
        }
        return nullptr;
    }
};

} // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {
    installEventFilter(new WheelGuard(this));
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    // The event and its receiver may be gone once the handler failed.
    const QEvent::Type type = event->type();
    const QPointer<QObject> target(receiver);
    EventGuardScope scope;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Sent from inside a handler: the handler's guard ends its work, rolls
        // back and tells; the error never unwinds through Qt's own frames.
        if (scope.nested()) scope.holdForEnclosingGuard();
        else ReportEscapedError(moduleOf(target.data()), procedureOf(target.data(), type));
        return true;
    }
}

} // namespace tavrel

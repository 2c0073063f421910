#include "core/GuardedApplication.h"
#include "core/modErrorHandling.h"

#include <QEvent>
#include <QMetaEnum>
#include <QPointer>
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

} // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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

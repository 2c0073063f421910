#pragma once
#include "core/DispatchedScreen.h"

#include <QDialog>
#include <QString>
#include <QVariantList>
#include <memory>
#include <span>

class QLabel;
class QPushButton;

namespace tavrel {

// A screen class of the interop host. A caller makes a new instance for each
// use (CreateHostScreen), may set properties on it (QObject::setProperty), and
// opens it with one operation: the class's first operation (Open), the
// late-bound ShowFrm, or, for one class, its second operation. Each returns
// when the user has closed the screen; nothing is returned.
//
// This class is also the host's plain window for the screens the host does
// not provide: it names the screen and says that the interop host provides it.
class HostScreen : public QDialog, public DispatchedHostScreen {
    Q_OBJECT
public:
    HostScreen(const QString& name, const QString& caption, QWidget* parent = nullptr);

    // The class's first operation, with the caller's arguments in order.
    void Open(const QVariantList& arguments) override;
    // The late-bound "ShowFrm", without or with arguments.
    void ShowFrm() override;
    virtual void ShowFrm(const QVariantList& arguments);
    // The class's second operation.
    virtual void OpenSecond(const QVariantList& arguments);

    // The operation that opened the screen ("Open", "ShowFrm" or "OpenSecond"), empty before.
    const QString& operation() const { return mOperation; }
    // The arguments that operation was given.
    const QVariantList& arguments() const { return mArguments; }

    QLabel* lblProvidedBy = nullptr;
    QPushButton* cmdClose = nullptr;

protected:
    // Shows the screen modally; returns when the user has closed it.
    virtual void showScreen();

private:
    void run(const QString& operation, const QVariantList& arguments);

    QString mOperation;
    QVariantList mArguments;
};

// A new instance of the host screen class of that name. Raises error 429 when
// the host has no such class, and 13 when the name belongs to a screen that is
// not a host screen class.
std::unique_ptr<HostScreen> CreateHostScreen(const QString& name);

// The host screen classes, by name, with the caption of the plain window.
struct HostScreenName {
    const char* name;
    const char* caption;
};
std::span<const HostScreenName> hostScreenNames();

// Registers the plain host window under every host screen name that no
// subsystem has registered a screen of its own for; it runs once every layer
// has registered its screens, so that a name the program builds opens that screen.
void installHostScreens();

} // namespace tavrel

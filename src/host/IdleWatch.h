#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace tavrel {

// Watches the user's input while somebody is logged in. After setting
// AutoLockoutMinutes (gAutoLockoutSeconds) without input it hides the
// program's windows and asks the logged-in user's password to go on; nothing
// typed is lost and nobody else can go on. After AutoLogoutMinutes
// (gAutoLogoutSeconds) without input it logs the user out as "logout" does.
// 0 switches either off. The watch runs until stop(), also through a logout
// that did not end the program.
class IdleWatch : public QObject {
public:
    // Milliseconds on a clock that only moves forward.
    using Clock = std::function<std::int64_t()>;
    static IdleWatch& instance();
    // Tests move the program's clock with their own; an empty one restores the real one.
    static void setClock(Clock clock);

    // Starts watching for the user now logged in; logout ends the session
    // (the logoff row and the program's end). While owner lives.
    void start(QObject* owner, std::function<void()> logout);
    void stop();
    bool watching() const { return bool(mLogout); }
    bool locked() const { return mLocked; }

    // Looks at the time without input: the timer calls it, and tests after moving the clock.
    void tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IdleWatch();
    void lockScreen();
    void logout();

    QTimer mTimer;
    QPointer<QObject> mOwner;
    std::function<void()> mLogout;
    std::int64_t mLastInput = 0;
    bool mLocked = false;
    // A logout under way: the looks meanwhile (from its messages' loops) leave it be.
    bool mLoggingOut = false;
    // When each window was last shown, counted by its Show event.
    std::unordered_map<QObject*, std::uint64_t> mShownOrder;
    std::uint64_t mShows = 0;
};

} // namespace tavrel

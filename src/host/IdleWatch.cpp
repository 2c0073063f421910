#include "host/IdleWatch.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "host/InteropSecurityStore.h"
#include "platform/UiSeam.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace tavrel {

namespace {

IdleWatch::Clock& clockOverride() {
    static IdleWatch::Clock clock;
    return clock;
}

std::int64_t now() {
    if (clockOverride()) return clockOverride()();
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

// How often the idle time is looked at.
constexpr int kTickMilliseconds = 5000;

// The lock: covers the screen and lets on only the logged-in user, by password.
class frmScreenLock : public QDialog {
public:
    frmScreenLock() {
        setObjectName(QStringLiteral("frmScreenLock"));
        setWindowTitle(QStringLiteral("Tavrel is locked"));
        setWindowFlag(Qt::WindowStaysOnTopHint);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        lblUser = new QLabel(QStringLiteral("Tavrel was locked after a time without input.  %1 (%2) may go on with "
                                            "the password.")
                                 .arg(gUserFullName.trimmed(), gUserID),
                             this);
        lblUser->setObjectName(QStringLiteral("lblUser"));
        lblUser->setWordWrap(true);
        txtPassword = new QLineEdit(this);
        txtPassword->setObjectName(QStringLiteral("txtPassword"));
        txtPassword->setEchoMode(QLineEdit::Password);
        cmdOK = new QPushButton(QStringLiteral("OK"), this);
        cmdOK->setObjectName(QStringLiteral("cmdOK"));
        cmdOK->setDefault(true);
        cmdLogout = new QPushButton(QStringLiteral("Log Out"), this);
        cmdLogout->setObjectName(QStringLiteral("cmdLogout"));
        cmdLogout->setAutoDefault(false);
        lblUser->setAlignment(Qt::AlignCenter);
        layout->addStretch();
        layout->addWidget(lblUser);
        auto* passwordRow = new QHBoxLayout;
        passwordRow->addStretch();
        passwordRow->addWidget(new QLabel(QStringLiteral("Password:"), this));
        passwordRow->addWidget(txtPassword);
        passwordRow->addStretch();
        layout->addLayout(passwordRow);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cmdOK);
        buttons->addWidget(cmdLogout);
        buttons->addStretch();
        layout->addLayout(buttons);
        layout->addStretch();
        connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
        connect(cmdLogout, &QPushButton::clicked, this, [this] { done(kLogoutResult); });
        if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    }

    // Only the logged-in user's password goes on; a wrong one counts as a failed login.
    void cmdOK_Click() {
        const QString typed = txtPassword->text();
        txtPassword->clear();
        const QString refusal = InteropSecurityStore(&DE1().CNN1).ConfirmUser(gUserID, std::nullopt, typed);
        if (refusal.isEmpty()) {
            accept();
            return;
        }
        MsgBox(refusal, vbOKOnly, QStringLiteral("Error Message"));
        txtPassword->setFocus();
    }

    // Escape does not go past the lock.
    void reject() override {}

    static constexpr int kLogoutResult = 2;
    QLabel* lblUser;
    QLineEdit* txtPassword;
    QPushButton* cmdOK;
    QPushButton* cmdLogout;
};

} // namespace

IdleWatch::IdleWatch() {
    mTimer.setInterval(kTickMilliseconds);
    connect(&mTimer, &QTimer::timeout, this, [this] { tick(); });
}

IdleWatch& IdleWatch::instance() {
    static auto* watch = new IdleWatch;
    return *watch;
}

void IdleWatch::setClock(Clock clock) { clockOverride() = std::move(clock); }

void IdleWatch::start(QObject* owner, std::function<void()> logout) {
    mOwner = owner;
    mLogout = std::move(logout);
    mLastInput = now();
    mLocked = false;
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    mTimer.start();
}

void IdleWatch::stop() {
    mTimer.stop();
    mShownOrder.clear();
    qApp->removeEventFilter(this);
    mLogout = nullptr;
    mOwner = nullptr;
    mLocked = false;
}

bool IdleWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        // The order windows are shown in is the order they block each other.
        if (const auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow())
            mShownOrder[watched] = ++mShows;
        break;
    case QEvent::Hide:
        if (!mLocked) mShownOrder.erase(watched);
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        mLastInput = now();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleWatch::tick() {
    if (!mLogout || mLoggingOut) return;
    if (!mOwner) {
        stop();
        return;
    }
    const std::int64_t idle = now() - mLastInput;
    if (gAutoLogoutSeconds > 0 && idle >= std::int64_t(gAutoLogoutSeconds) * 1000) {
        logout();
        return;
    }
    if (!mLocked && gAutoLockoutSeconds > 0 && idle >= std::int64_t(gAutoLockoutSeconds) * 1000) lockScreen();
}

void IdleWatch::logout() {
    // Ends the session as "logout" does: what a screen holds unsaved is not
    // written. The watch goes on meanwhile, never left stopped under a
    // session still open: a logout that did not end the program (an error on
    // its way, say) is tried again at the next look.
    if (mLoggingOut) return;
    mLoggingOut = true;
    const auto done = qScopeGuard([this] { mLoggingOut = false; });
    const std::function<void()> logout = mLogout;
    logout();
}

namespace {

// A window taken from view by the lock, and how it comes back.
struct TakenWindow {
    QPointer<QWidget> window;
    // Only taken off the screen (a dialog, a modal window): hiding it would
    // end its loop or let its own hide handling run.
    bool offScreen = false;
};

void takeFromView(TakenWindow& taken) {
    QWidget* window = taken.window;
    if (taken.offScreen) window->setAttribute(Qt::WA_DontShowOnScreen, true);
    else window->hide();
}

void giveBack(const TakenWindow& taken) {
    QWidget* window = taken.window;
    if (!window) return;
    if (!taken.offScreen) {
        window->show();
        return;
    }
    window->setAttribute(Qt::WA_DontShowOnScreen, false);
    if (window->isVisible() && window->windowHandle()) window->windowHandle()->setVisible(true);
}

bool isModalWindow(const QWidget* window) {
    return window->windowHandle() ? window->windowHandle()->modality() != Qt::NonModal
                                  : window->windowModality() != Qt::NonModal;
}

} // namespace

void IdleWatch::lockScreen() {
    mLocked = true;
    // Every window goes from view. A dialog (a modal screen under way, a
    // message box) and every modal window is only taken off the screen, as
    // hiding it would end its loop: it keeps what was typed, under the lock
    // that covers the screen.
    const QPointer<QWidget> active = QApplication::activeWindow();
    const QPointer<QWidget> focused = QApplication::focusWidget();
    QList<TakenWindow> others;
    // The modal windows in the order they were shown: each blocks the ones
    // shown before it (the chart the list it was opened from), so they come
    // back in the same order, the last one on top.
    std::vector<std::pair<std::uint64_t, TakenWindow>> modal;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->testAttribute(Qt::WA_DontShowOnScreen)) continue;
        if (isModalWindow(window)) {
            const auto shown = mShownOrder.find(window);
            modal.emplace_back(shown == mShownOrder.end() ? 0 : shown->second, TakenWindow{window, true});
        } else {
            others.append({window, qobject_cast<QDialog*>(window) != nullptr});
        }
    }
    std::stable_sort(modal.begin(), modal.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (TakenWindow& window : others) takeFromView(window);
    for (auto& [order, window] : modal) takeFromView(window);
    frmScreenLock lock;
    const int result = ui().ShowModal(lock);
    if (!mLogout) return;   // logged out meanwhile
    mLocked = false;
    mLastInput = now();
    // Only the user's own password opens the lock again.
    if (result != QDialog::Accepted) {
        logout();
        return;
    }
    for (const TakenWindow& window : others) giveBack(window);
    for (const auto& [order, window] : modal) giveBack(window);
    // The window that had the input has it again; with none, the top modal one.
    QWidget* input = active && active->isVisible() ? active.data() : nullptr;
    if (!input && !modal.empty() && modal.back().second.window && modal.back().second.window->isVisible())
        input = modal.back().second.window;
    if (input) {
        input->raise();
        input->activateWindow();
        if (focused && input->isAncestorOf(focused)) focused->setFocus();
    }
}

} // namespace tavrel

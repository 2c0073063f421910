#include "data/AnswerWatch.h"
#include "data/ConnectionState.h"

#include <libpq-fe.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <thread>

namespace tavrel::conn {

std::chrono::milliseconds longestWait(const ConnectionState& state, int commandTimeout) {
    return std::chrono::seconds(state.connectTimeout + commandTimeout) + 2 * std::chrono::milliseconds(state.answerGraceMs);
}

namespace {
// Watches the waits for answers from a thread of its own: a cancel is sent,
// then the socket is shut, where a wait overruns its time. The main thread
// waits in the connection library as ever; the shut socket wakes it.
class AnswerWatch {
public:
    static AnswerWatch& instance() {
        static auto* watch = new AnswerWatch;   // lives to the process's end, as its thread does
        return *watch;
    }
    struct Plan {
        int fd = -1;
        std::shared_ptr<pg_cancel> cancel;               // none: never cancelled, only dropped
        std::shared_ptr<CancelsUnderWay> cancels;
        std::shared_ptr<std::atomic<int>> givenUp;       // told the seconds, when dropped
        int toldSeconds = 0;
        // From the statement's sending (or its last answer); the drop comes
        // at the longest wait since it was asked for, if sooner.
        Clock::duration untilCancel{}, untilDrop{};
        Clock::duration longest = Clock::duration::max();
    };
    std::uint64_t arm(Plan plan, Clock::time_point since) {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mMutex);
        if (!mThread) mThread = std::make_unique<std::thread>([this] { run(); });
        const std::uint64_t id = ++mArmed;
        Wait& wait = mWaits[id];
        wait.plan = std::move(plan);
        schedule(wait, now, since);
        if (!mPlanned || wait.dueNext() < *mPlanned) mChanged.notify_one();
        return id;
    }
    // An answer came: the next one's wait starts now. (Times only grow, so the
    // thread need not be woken.)
    void renew(std::uint64_t id) {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mMutex);
        if (const auto it = mWaits.find(id); it != mWaits.end() && !it->second.dropped) schedule(it->second, now, now);
    }
    // Once this returns the watch no longer touches the wait's socket; true
    // when it cancelled the wait.
    bool disarm(std::uint64_t id) {
        std::lock_guard lock(mMutex);
        const auto it = mWaits.find(id);
        if (it == mWaits.end()) return false;
        const bool cancelled = it->second.cancelled;
        mWaits.erase(it);
        return cancelled;
    }

private:
    struct Wait {
        Plan plan;
        Clock::time_point cancelAt, dropAt;
        bool cancelled = false;
        bool dropped = false;
        Clock::time_point dueNext() const { return cancelled || !plan.cancel ? dropAt : std::min(cancelAt, dropAt); }
    };
    static void schedule(Wait& wait, Clock::time_point now, Clock::time_point since) {
        wait.cancelAt = now + wait.plan.untilCancel;
        wait.dropAt = now + wait.plan.untilDrop;
        if (wait.plan.longest != Clock::duration::max()) wait.dropAt = std::min(wait.dropAt, since + wait.plan.longest);
    }
    void run() {
        std::unique_lock lock(mMutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            std::optional<Clock::time_point> next;
            for (auto& [id, wait] : mWaits) {
                if (wait.dropped) continue;
                if (!wait.cancelled && wait.plan.cancel && now >= wait.cancelAt && now < wait.dropAt) {
                    wait.cancelled = true;
                    // The cancel connects to the server and waits for it with no
                    // limit of its own: it goes from a thread of its own, and
                    // the session sends nothing more until it came back.
                    std::shared_ptr<pg_cancel> cancel = wait.plan.cancel;
                    std::shared_ptr<CancelsUnderWay> cancels = wait.plan.cancels;
                    cancels->begin();
                    std::thread([cancel, cancels] {
                        char why[256];
                        PQcancel(cancel.get(), why, int(sizeof why));
                        cancels->end();
                    }).detach();
                }
                if (now >= wait.dropAt) {
                    wait.dropped = true;
                    if (wait.plan.givenUp) wait.plan.givenUp->store(wait.plan.toldSeconds);
                    ::shutdown(wait.plan.fd, SHUT_RDWR);
                    continue;
                }
                const Clock::time_point due = wait.dueNext();
                if (!next || due < *next) next = due;
            }
            mPlanned = next;
            if (next) mChanged.wait_until(lock, *next);
            else mChanged.wait(lock);
        }
    }
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::map<std::uint64_t, Wait> mWaits;
    std::optional<Clock::time_point> mPlanned;
    std::uint64_t mArmed = 0;
    std::unique_ptr<std::thread> mThread;
};
} // namespace

AwaitedAnswer::AwaitedAnswer(const Connection* cn, PGconn* conn) : mState(stateOf(cn)) {
    const int fd = PQsocket(conn);
    if (fd < 0) return;
    ConnectionState& state = mState;
    if (!state.cancel || state.cancelSession != state.session) {
        state.cancel = std::shared_ptr<pg_cancel>(PQgetCancel(conn), [](pg_cancel* c) {
            if (c) PQfreeCancel(c);
        });
        state.cancelsUnderWay = std::make_shared<CancelsUnderWay>();
        state.cancelSession = state.session;
    }
    const std::chrono::milliseconds grace(state.answerGraceMs);
    // A cancel sent for an earlier wait could still stop this statement:
    // it goes once the cancel came back, or on a session of its own.
    if (!state.cancelsUnderWay->settled(grace)) ::shutdown(fd, SHUT_RDWR);
    AnswerWatch::Plan plan;
    plan.fd = fd;
    const Clock::time_point now = Clock::now();
    if (state.openingDeadline) {
        // A session still opening has nothing to cancel: it is dropped.
        plan.untilDrop = std::max<Clock::duration>(Clock::duration::zero(), *state.openingDeadline - now);
        mId = AnswerWatch::instance().arm(std::move(plan), now);
        return;
    }
    if (cn->CommandTimeout() <= 0) return;
    const std::chrono::milliseconds longest = longestWait(state, cn->CommandTimeout());
    plan.cancel = state.cancel;
    plan.cancels = state.cancelsUnderWay;
    plan.givenUp = state.unansweredSeconds;
    plan.toldSeconds = int(std::chrono::round<std::chrono::seconds>(longest).count());
    plan.untilCancel = std::chrono::seconds(cn->CommandTimeout()) + grace;
    plan.untilDrop = plan.untilCancel + grace;
    plan.longest = longest;
    mId = AnswerWatch::instance().arm(std::move(plan), state.askedAt.value_or(now));
}

AwaitedAnswer::~AwaitedAnswer() {
    if (mId && AnswerWatch::instance().disarm(mId)) mState.watchCancelled = true;
}

void AwaitedAnswer::renew() {
    if (mId) AnswerWatch::instance().renew(mId);
}

} // namespace tavrel::conn

namespace tavrel {

using namespace conn;

int longestServerWait(const Connection& cn) {
    if (cn.CommandTimeout() <= 0) return 0;
    return int(std::chrono::round<std::chrono::seconds>(longestWait(stateOf(&cn), cn.CommandTimeout())).count());
}

} // namespace tavrel

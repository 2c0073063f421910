#pragma once
// Inside the data layer only: the watch over every wait for the server's
// answer (AnswerWatch.cpp).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <atomic>

struct pg_conn;
struct pg_result;

namespace tavrel {
class Connection;
}

namespace tavrel::conn {

struct ConnectionState;

// Cancel requests sent by the watch that have not come back yet: while one
// may still reach the server, the session runs nothing else.
struct CancelsUnderWay {
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<int> sent{0};
    void begin() { ++sent; }
    void end() {
        std::lock_guard lock(mutex);
        --sent;
        done.notify_all();
    }
    // Whether every one has come back within `wait`.
    bool settled(std::chrono::milliseconds wait) {
        if (sent.load() == 0) return true;
        std::unique_lock lock(mutex);
        return done.wait_for(lock, wait, [this] { return sent == 0; });
    }
};

// An answer that never comes on a live socket (a server that keeps the
// connection but does not answer: a COMMIT waiting for a standby that is gone,
// a way back that lost its packets) is not waited for past the statement
// limit the connection sets (CommandTimeout), after which the server itself
// stops a statement and says so, and a grace for that answer to arrive. Then
// the statement is cancelled; the connection is dropped under the wait once
// the longest wait (the reconnect's limit, the statement limit and the grace
// twice) has passed since the statement was asked for, which ends it as a
// lost connection's (a COMMIT's outcome is learned by the lost-save road).
// A session without a statement limit is cancelled for nothing: a lost peer
// ends its waits (unacknowledged data, keep-alives).
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds longestWait(const ConnectionState& state, int commandTimeout);

// Bounds the wait for the answers to what the connection sends while it lives.
class AwaitedAnswer {
public:
    AwaitedAnswer(const Connection* cn, pg_conn* conn);
    ~AwaitedAnswer();
    // An answer came: the wait for the next one starts now.
    void renew();
    AwaitedAnswer(const AwaitedAnswer&) = delete;
    AwaitedAnswer& operator=(const AwaitedAnswer&) = delete;

private:
    ConnectionState& mState;
    std::uint64_t mId = 0;
};

// One call of the connection library that waits for the server, its wait bounded.
template <typename Call>
pg_result* awaited(const Connection* cn, pg_conn* conn, Call call) {
    const AwaitedAnswer bound(cn, conn);
    return call();
}

} // namespace tavrel::conn

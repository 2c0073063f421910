#pragma once
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "data/Connection.h"

namespace tavrel::test {

// A way to the test server that drops without a word, as a server stopped
// abruptly or crashed does: connections go through a relay of our own, and
// cut() closes both ends of each at once, so the program reads an end of file
// where it waits for an answer and the server sees its client gone. While cut
// the relay's socket is gone too, as a stopped server's is.
class SilentRelay {
public:
    SilentRelay();
    ~SilentRelay();
    SilentRelay(const SilentRelay&) = delete;
    SilentRelay& operator=(const SilentRelay&) = delete;

    ConnectionParams params(const QString& database) const;
    // What the program hears before the socket closes: nothing, as from a
    // crashed server, or the warning a server stopped in immediate mode sends
    // each session (SQLSTATE 57P01, a notice, not an error) before it goes.
    enum class Farewell { None, ImmediateShutdownWarning };
    // Drops every relayed connection and refuses new ones until restore();
    // returns once the relay's ends are closed.
    void cut(Farewell farewell = Farewell::None);
    // Whether new connections are refused after a cut until restore(), or
    // let through at once, as by a server that restarts after a crash.
    enum class Afterwards { Refuse, ListenOn };
    // Cuts as cut() does once `milliseconds` have passed, without waiting:
    // for a statement that is running or waiting on a lock.
    void cutAfter(int milliseconds, Farewell farewell = Farewell::None, Afterwards afterwards = Afterwards::Refuse);
    // Lets connections through again.
    void restore();
    // Connections the relay has taken since it was made.
    int connectionsTaken() const;

private:
    void serve();
    void wake();
    bool openListener();

    QString mFolder;
    QString mSocket;         // ours, where the program connects
    QString mServerSocket;   // the real server's
    int mListener = -1;
    int mWakeRead = -1, mWakeWrite = -1;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    bool mStopping = false;
    bool mCutWanted = false;
    Farewell mFarewell = Farewell::None;
    Afterwards mAfterwards = Afterwards::Refuse;
    long mCutDeadlineMs = -1;   // a cut due at this steady-clock time, or -1
    int mCutsDone = 0;
    int mCutsAsked = 0;
    int mTaken = 0;
    std::thread mThread;
};

} // namespace tavrel::test

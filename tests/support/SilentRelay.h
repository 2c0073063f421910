#pragma once
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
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
    // Cuts as cut() does, without waiting, once the server shows a session of
    // `database` waiting for a lock: a write left waiting on a row another
    // connection holds. (Should none ever wait, it cuts after half a minute
    // of looking, so that a broken program does not hang the run.)
    void cutOnceWaiting(const QString& database, Farewell farewell = Farewell::None,
                        Afterwards afterwards = Afterwards::Refuse);
    // Whether the statement a cut waits for reaches the server: Withhold cuts
    // before it does (it never runs); PassOn lets it through, lets the server
    // answer, and cuts before the answer reaches the program (it ran, the
    // program does not know).
    // Late keeps the statement's message (and what follows it) back and
    // closes the program's side only: the server's session stays open in its
    // transaction, as behind a relay or pooler that holds a message while the
    // program connects again. The message reaches the server once the program
    // has asked after the save's mark (its savemarkstored answered), then the
    // server's side closes. With Afterwards::Refuse new connections are
    // refused until restore(), as after a cut.
    // Kept holds the message back for good: the server's session stays open
    // in its transaction, holding what it holds, until the server ends it.
    // Unanswered lets it through and drops every byte the server sends back
    // on that connection from then on, both ends kept open: a server that
    // keeps the connection but never answers. With Afterwards::Refuse new
    // connections are refused from then until restore().
    // AnsweredOnCancel lets it through and holds the server's answer back
    // until a cancel request reaches the relay: an answer that comes just as
    // the program gives up waiting for it.
    enum class Delivery { Withhold, PassOn, Late, Kept, Unanswered, AnsweredOnCancel };
    // Cuts as cut() does once the program sends a statement whose text holds
    // `fragment` (any case), without waiting. A simple query is matched by its
    // text; a statement of the extended protocol when it is bound to run (a
    // Bind of a statement whose Parse matched, named or not), so a statement
    // kept prepared is caught each time it runs, not only when prepared.
    // One such cut at a time; asking again replaces the one not done yet.
    void cutOnStatement(const QString& fragment, Delivery delivery, Afterwards afterwards = Afterwards::Refuse);
    // Whether the cut asked by cutOnStatement has happened; waits for it up to
    // `milliseconds`.
    bool statementCutDone(int milliseconds = 0) const;
    // The server's answer to a message kept back by Delivery::Late, waited
    // for up to `milliseconds`: the SQLSTATE of the error it met, empty when
    // it ran through; nullopt while it is not delivered and answered.
    std::optional<QByteArray> lateAnswer(int milliseconds = 0) const;
    // Changes the program's statements on their way to the server: every
    // `from` (as the program writes it) becomes `to`, of the same length, as if
    // the program had sent that. Empty texts end it.
    void rewriteStatements(const QByteArray& from, const QByteArray& to);
    // Connections taken from now on: with true, the login passes and then
    // nothing the server says reaches the program, both ends kept open (a
    // server or pooler that takes the login and answers no statement); with
    // false they pass as usual again.
    void silenceAfterLogin(bool on);
    // With true, cancel requests reach the relay but go no further until
    // this is called with false: a cancel on its way for a while.
    void holdCancels(bool on);
    // Cancel requests that went through and were closed by the server.
    int cancelsDone() const;
    // Lets connections through again.
    void restore();
    // Connections the relay has taken since it was made.
    int connectionsTaken() const;
    // Connections open through the relay now (both ends, or one end still
    // taking what the other said before it closed).
    int connectionsOpen() const { return mOpen.load(); }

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
    mutable std::condition_variable mChanged;
    bool mStopping = false;
    bool mCutWanted = false;
    Farewell mFarewell = Farewell::None;
    Afterwards mAfterwards = Afterwards::Refuse;
    long mCutDeadlineMs = -1;   // a cut due at this steady-clock time, or -1
    int mCutsDone = 0;
    // A cut asked for by cutOnStatement: armed until a statement matches, due
    // once it is to happen, done once it has.
    QByteArray mStatementFragment;   // lower case
    Delivery mStatementDelivery = Delivery::Withhold;
    Afterwards mStatementAfterwards = Afterwards::Refuse;
    bool mStatementArmed = false;
    bool mStatementDue = false;
    bool mStatementDone = false;
    int mCutsAsked = 0;
    std::optional<QByteArray> mLateAnswer;
    QByteArray mRewriteFrom, mRewriteTo;
    int mTaken = 0;
    bool mSilentAfterLogin = false;
    bool mHoldCancels = false;
    std::atomic<int> mCancelsDone{0};
    std::atomic<int> mOpen{0};
    std::thread mThread;
    std::thread mWatcher;   // looks for the lock wait a cut waits for
};

// Cuts the relay once the program has sent the first statement that `picks`
// chooses (given trimmed and lower-cased) and the server shows it waiting for
// a lock that another connection holds.
void cutWhileWaiting(Connection& cn, SilentRelay& relay, std::function<bool(const QString&)> picks);
// Cuts the relay once, at once, as the program sends the first statement
// after one that `picks` chooses: the moment between a save's rows and its
// COMMIT.
void cutAfterStatement(Connection& cn, SilentRelay& relay, std::function<bool(const QString&)> picks);

} // namespace tavrel::test

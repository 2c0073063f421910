/*
 * Stands between a program and a PostgreSQL server as a Unix socket proxy that can cut, hold back,
 * silence or alter the traffic at chosen protocol messages. One thread runs serve() and alone owns
 * the list of Pairs; the public methods leave requests in members guarded by mMutex, and a byte in
 * a pipe ends the thread's poll early where it matters. Bytes from the program pass through
 * passMessages, which looks for the awaited statement, and bytes from the server are tracked by
 * MessageFrames. Callers that wait sleep on mChanged until serve() reports the cut or answer.
 */
#include "support/SilentRelay.h"
#include "support/TestDb.h"

#include "data/ConnectionWatch.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavrel::test {

namespace {

long nowMs() {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

sockaddr_un socketAddress(const QString& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    // A path that just fills sun_path is refused too, since one byte must stay free for the
    // closing NUL, which the zeroed struct supplies.
    if (static_cast<size_t>(p.size()) >= sizeof(a.sun_path)) throw std::runtime_error("socket path too long");
    std::copy(p.begin(), p.end(), a.sun_path);
    return a;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Where the server's side of a connection stands in its messages (a type
// byte, a four-byte length counting itself, the body): a message of our own
// can go to the program only between two of the server's.
struct MessageFrames {
    // Kept between calls of pass(), because one read may end in the middle of a header.
    char header[5] = {};
    int headerHave = 0;
    qint64 bodyLeft = 0;
    bool readySeen = false;   // a ReadyForQuery began since this was last cleared

    void pass(const char* data, qsizetype n) {
        for (qsizetype i = 0; i < n;) {
            if (bodyLeft > 0) {
                const qint64 take = std::min<qint64>(bodyLeft, n - i);
                bodyLeft -= take;
                i += take;
                continue;
            }
            header[headerHave++] = data[i++];
            if (headerHave == 5) {
                const auto byte = [&](int k) { return quint32(static_cast<unsigned char>(header[k])); };
                // The length counts its own four bytes, so a 'Z' message of length 5 leaves one
                // body byte. The casts to unsigned char keep bytes above 127 from turning negative
                // and spoiling the sum.
                bodyLeft = qint64((byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4)) - 4;
                headerHave = 0;
                if (header[0] == 'Z') readySeen = true;
            }
        }
    }
    bool between() const { return headerHave == 0 && bodyLeft == 0; }
};

// One relayed connection: what each side sent that the other has not taken yet.
struct Pair {
    int client = -1;
    int server = -1;
    QByteArray toServer, toClient;
    MessageFrames fromServer;
    // What the program sent that is not yet one whole message; the first
    // messages (start-up, encryption requests) have no type byte.
    QByteArray fromClient;
    // Turns true with the start-up message or a cancel request; an encryption request leaves it
    // false, as another untyped message follows it.
    bool clientTyped = false;
    // Statements whose Parse held the fragment, by name ("" for the unnamed one).
    QSet<QByteArray> matchedStatements;
    // The matched statement went on to the server: its answer is held back
    // (never reaches the program) until the server is ready again.
    bool passedOn = false;
    QByteArray heldFromServer;
    // Delivery::Unanswered: nothing the server says reaches the program any more.
    bool unanswered = false;
    // Unanswered from the end of the login on.
    bool silentAfterLogin = false;
    // A cancel request, and what of it is held back; an answer held back
    // until one arrives.
    bool cancelRequest = false;
    QByteArray cancelHeld;
    bool answerOnCancel = false;
    bool done = false;
    // Delivery::Late: the program's side is closed; `late` holds what is kept
    // back until the program asks after the save (`delivered` once sent).
    bool keptBack = false;
    bool neverDelivered = false;
    bool delivered = false;
    QByteArray late;
    // This connection asked after a save's mark: the kept message goes once
    // the server has answered it.
    bool asking = false;
};

quint32 bigEndian32(const char* p) {
    const auto byte = [&](int k) { return quint32(static_cast<unsigned char>(p[k])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// The NUL-ended text at `at` of a message body; `at` moves past it.
QByteArray cString(const QByteArray& body, qsizetype& at) {
    const qsizetype end = body.indexOf('\0', at);
    // Without a NUL the rest is the text and `at` stands at the end, so a further call gives an
    // empty text.
    if (end < 0) {
        const QByteArray rest = body.mid(at);
        at = body.size();
        return rest;
    }
    const QByteArray text = body.mid(at, end - at);
    at = end + 1;
    return text;
}

enum class Match { None, Statement };

// Whether one whole message of the program runs a statement holding `fragment`.
Match matchMessage(Pair& p, char type, const QByteArray& body, const QByteArray& fragment) {
    // The fragment must already be lower case, as cutOnStatement stores it, because only the
    // message's text is lowered here.
    qsizetype at = 0;
    switch (type) {
    case 'Q':
        return cString(body, at).toLower().contains(fragment) ? Match::Statement : Match::None;
    case 'P': {
        const QByteArray name = cString(body, at);
        // A Parse runs nothing, so it only notes the name for a later Bind. Parsing a different
        // text under the same name, as happens all the time with the unnamed statement, has to
        // take the name out again, or its next Bind would match wrongly.
        if (cString(body, at).toLower().contains(fragment)) p.matchedStatements.insert(name);
        else p.matchedStatements.remove(name);
        return Match::None;
    }
    case 'B': {
        cString(body, at);   // the portal
        return p.matchedStatements.contains(cString(body, at)) ? Match::Statement : Match::None;
    }
    default:
        return Match::None;
    }
}

// These codes stand right after the length, where a start-up message has its protocol version.
constexpr quint32 kCancelRequest = 80877102;
constexpr quint32 kSslRequest = 80877103;
constexpr quint32 kGssRequest = 80877104;

// The notice a server stopped in immediate mode sends every session before
// its process ends.
QByteArray immediateShutdownWarning() {
    QByteArray fields;
    const auto field = [&](char code, const char* text) {
        fields.append(code);
        fields.append(text);
        fields.append('\0');
    };
    field('S', "WARNING");
    field('V', "WARNING");
    field('C', "57P01");
    field('M', "terminating connection due to immediate shutdown command");
    // A NUL in place of a field code ends the list; firstErrorState stops at the same sign.
    fields.append('\0');
    QByteArray message(1, 'N');
    // The length includes itself but not the type byte, and goes out highest byte first.
    const quint32 length = quint32(fields.size() + 4);
    for (int shift = 24; shift >= 0; shift -= 8) message.append(char((length >> shift) & 0xff));
    return message + fields;
}

// While the buffer toward one side has reached this size (1048576 bytes), serve() stops asking the
// other side for input, so a slow reader holds up the sender. The check comes before a read, so a
// buffer can still run over it.
constexpr qsizetype kMostBuffered = 1 << 20;

// Moves what `from` has to say into `buffer`; false once it is gone.
bool readInto(int from, QByteArray& buffer, MessageFrames* frames = nullptr) {
    char chunk[65536];
    const ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n > 0) {
        buffer.append(chunk, n);
        if (frames) frames->pass(chunk, n);
        return true;
    }
    // A read of 0 is the end of the file and counts as gone. Having nothing to read yet, or being
    // interrupted, does not.
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Hands `to` what it can take of `buffer`; false once it is gone.
bool writeFrom(int to, QByteArray& buffer) {
    // MSG_NOSIGNAL turns writing to a closed socket into an error return; without it SIGPIPE would
    // end the whole test process.
    const ssize_t n = ::send(to, buffer.constData(), static_cast<size_t>(buffer.size()), MSG_NOSIGNAL);
    if (n >= 0) {
        // The socket may take less than was offered; the rest stays at the front for the next
        // round.
        buffer.remove(0, n);
        return true;
    }
    return errno == EAGAIN || errno == EINTR;
}

// The SQLSTATE of the first error among the server's whole messages in
// `answer`; empty when there is none.
QByteArray firstErrorState(const QByteArray& answer) {
    // The answer must begin at the start of a message, since each step jumps by the length found
    // there. An error body of S "ERROR", C "23505" and the closing NUL gives "23505": the S field
    // is read and passed over, the C field returned.
    for (qsizetype at = 0; at + 5 <= answer.size();) {
        const qsizetype whole = 1 + qsizetype(bigEndian32(answer.constData() + at + 1));
        if (answer[at] == 'E') {
            const QByteArray body = answer.mid(at + 5, whole - 5);
            for (qsizetype f = 0; f < body.size() && body[f] != '\0';) {
                const char code = body[f++];
                const QByteArray value = cString(body, f);
                if (code == 'C') return value;
            }
        }
        at += whole;
    }
    return {};
}

// Whether one whole message of the program asks after a save's mark.
bool asksAfterMark(char type, const QByteArray& body) {
    // Only the two message types that carry SQL text are looked at; a Bind just names its
    // statement.
    return (type == 'Q' || type == 'P') && body.toLower().contains("savemarkstored");
}

// What passMessages tells serve() to do: nothing, cut at once, cut after the server's answer,
// close the program's side alone, or count the statement as met with both ends left open.
enum class Passed { AsUsual, Withheld, PassedOn, KeptBack, Unanswered };

// Moves the whole messages the program sent toward the server, watching for
// the statement a cut waits on (when `fragment` is given).
Passed passMessages(Pair& p, const QByteArray* fragment, SilentRelay::Delivery delivery,
                    const std::pair<QByteArray, QByteArray>& rewrite, bool watchAsk) {
    // Once set, the outcome lasts for the rest of the call, so messages behind the matching one go
    // on without being matched.
    Passed passed = Passed::AsUsual;
    for (;;) {
        // Before the type bytes begin, the length is the first thing in a message and covers all
        // of it. Afterwards a 'Q' with length 13 takes 14 bytes. A message that is not whole yet
        // stays in fromClient until more is read.
        const qsizetype typeBytes = p.clientTyped ? 1 : 0;
        if (p.fromClient.size() < typeBytes + 4) break;
        const qsizetype whole = typeBytes + qsizetype(bigEndian32(p.fromClient.constData() + typeBytes));
        if (p.fromClient.size() < whole) break;
        if (!p.clientTyped) {
            const quint32 code = whole >= 8 ? bigEndian32(p.fromClient.constData() + 4) : 0;
            // After an encryption request the program sends its start-up message, again without a
            // type byte, so the switch to typed messages must wait.
            if (code != kSslRequest && code != kGssRequest) p.clientTyped = true;
            if (code == kCancelRequest) p.cancelRequest = true;
        } else if (fragment && passed == Passed::AsUsual && !p.passedOn && !p.unanswered &&
                   matchMessage(p, p.fromClient[0], p.fromClient.mid(5, whole - 5), *fragment) == Match::Statement) {
            if (delivery == SilentRelay::Delivery::Withhold) {
                // Neither this nor anything after it reaches the server.
                p.fromClient.clear();
                return Passed::Withheld;
            }
            if (delivery == SilentRelay::Delivery::Late || delivery == SilentRelay::Delivery::Kept) {
                // This and what follows reach the server later, or never.
                p.late = std::exchange(p.fromClient, {});
                p.neverDelivered = delivery == SilentRelay::Delivery::Kept;
                return Passed::KeptBack;
            }
            if (delivery == SilentRelay::Delivery::AnsweredOnCancel) {
                p.answerOnCancel = true;
                passed = Passed::Unanswered;
            } else if (delivery == SilentRelay::Delivery::Unanswered) {
                p.unanswered = true;
                passed = Passed::Unanswered;
            } else {
                p.passedOn = true;
                // The login has set this already. Left true, it would make the server's next bytes
                // look like the end of the statement's answer and bring the cut too early.
                p.fromServer.readySeen = false;
                passed = Passed::PassedOn;
            }
        }
        if (watchAsk && p.clientTyped && asksAfterMark(p.fromClient[0], p.fromClient.mid(5, whole - 5))) {
            p.asking = true;
            // Cleared so that the next ReadyForQuery is the one that answers this question.
            p.fromServer.readySeen = false;
        }
        QByteArray message = p.fromClient.left(whole);
        // The same length: the message's own length stays true.
        if (p.clientTyped && !rewrite.first.isEmpty()) message.replace(rewrite.first, rewrite.second);
        p.toServer += message;
        p.fromClient.remove(0, whole);
    }
    return passed;
}

// Together with the process id it gives each relay of a run its own folder.
int gRelayCounter = 0;

} // namespace

SilentRelay::SilentRelay() {
    const ConnectionParams real = serverParams(QString());
    if (!real.host.startsWith(u'/')) throw std::runtime_error("The silent relay needs PGHOST to be a socket folder.");
    mFolder = QDir::temp().filePath(QStringLiteral("tavrel-relay-%1-%2").arg(::getpid()).arg(++gRelayCounter));
    QDir().mkpath(mFolder);
    // libpq looks for a file of this name in the folder given as host, so for port 5432 both
    // sockets are called ".s.PGSQL.5432" and params() needs to change nothing but the host.
    const QString name = QStringLiteral(".s.PGSQL.%1").arg(real.port);
    mServerSocket = QDir(real.host).filePath(name);
    mSocket = QDir(mFolder).filePath(name);
    int wake[2];
    if (::pipe(wake) != 0) throw std::runtime_error("pipe failed");
    mWakeRead = wake[0];
    mWakeWrite = wake[1];
    // serve() empties the pipe by reading until nothing is left; a blocking read end would hang it
    // there.
    setNonBlocking(mWakeRead);
    if (!openListener()) throw std::runtime_error("The silent relay could not listen.");
    // Started last, because serve() uses the pipe, the paths and the listener from its first round
    // on.
    mThread = std::thread([this] { serve(); });
}

SilentRelay::~SilentRelay() {
    // The watcher ends by calling cutAfter(), which needs the mutex and the pipe, so it goes
    // first. This can take as long as its search for a lock wait.
    if (mWatcher.joinable()) mWatcher.join();
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    wake();
    // serve() polls the pipe, whose ends may be closed only after it has returned.
    mThread.join();
    ::close(mWakeRead);
    ::close(mWakeWrite);
    QDir(mFolder).removeRecursively();
}

ConnectionParams SilentRelay::params(const QString& database) const {
    ConnectionParams p = serverParams(database);
    p.host = mFolder;
    return p;
}

bool SilentRelay::openListener() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    // A socket file left from before would make bind fail.
    QFile::remove(mSocket);
    const sockaddr_un a = socketAddress(mSocket);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return false;
    }
    // serve() accepts until no connection is waiting, which must not block.
    setNonBlocking(fd);
    mListener = fd;
    return true;
}

void SilentRelay::wake() {
    // The value does not matter; a readable pipe is what makes poll return.
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(mWakeWrite, &c, 1);
}

void SilentRelay::cut(Farewell farewell) {
    std::unique_lock lock(mMutex);
    mCutWanted = true;
    mFarewell = farewell;
    mAfterwards = Afterwards::Refuse;
    // Each call takes a number and serve() sets mCutsDone to the highest one asked. If calls 1 and
    // 2 come in before the thread gets round to them, a single cut sets it to 2 and frees both.
    // The wait gives up the mutex, which serve() needs to carry out the cut.
    const int asked = ++mCutsAsked;
    wake();
    mChanged.wait(lock, [&] { return mCutsDone >= asked; });
}

void SilentRelay::cutAfter(int milliseconds, Farewell farewell, Afterwards afterwards) {
    {
        std::lock_guard lock(mMutex);
        // There is one deadline, so a later call replaces an earlier one; 0 milliseconds makes the
        // cut due in the thread's next round.
        mCutDeadlineMs = nowMs() + milliseconds;
        mFarewell = farewell;
        mAfterwards = afterwards;
    }
    wake();
}

void SilentRelay::cutOnceWaiting(const QString& database, Farewell farewell, Afterwards afterwards) {
    // Assigning to a thread that is still joinable would end the process, so an earlier watcher is
    // waited for, with the cut it asks for.
    if (mWatcher.joinable()) mWatcher.join();
    const QByteArray info = serverConnInfo(database);
    mWatcher = std::thread([this, info, farewell, afterwards] {
        PGconn* conn = PQconnectdb(info.constData());
        if (PQstatus(conn) == CONNECTION_OK) {
            // Within one transaction pg_stat_activity can keep showing its first snapshot, so each
            // try clears it. About 1500 tries with 0.02 seconds of sleep make the half minute
            // after which the loop gives up.
            PQclear(PQexec(conn, "do $$ declare tries int := 0; begin loop perform pg_stat_clear_snapshot(); "
                                 "exit when exists (select 1 from pg_stat_activity where datname = current_database() "
                                 "and wait_event_type = 'Lock' and pid <> pg_backend_pid()); tries := tries + 1; "
                                 "exit when tries > 1500; perform pg_sleep(0.02); end loop; end $$"));
        }
        PQfinish(conn);
        // Runs whatever came of the search, also when the connection failed.
        cutAfter(0, farewell, afterwards);
    });
}

void SilentRelay::cutOnStatement(const QString& fragment, Delivery delivery, Afterwards afterwards) {
    {
        std::lock_guard lock(mMutex);
        mStatementFragment = fragment.toLower().toUtf8();
        mStatementDelivery = delivery;
        mStatementAfterwards = afterwards;
        mStatementArmed = true;
        mStatementDue = false;
        mStatementDone = false;
        // An answer from an earlier cut would otherwise satisfy lateAnswer() at once.
        mLateAnswer.reset();
    }
    wake();
}

bool SilentRelay::statementCutDone(int milliseconds) const {
    std::unique_lock lock(mMutex);
    // Returns the state of the flag when the time is up, so 0 asks without waiting. For Withhold
    // and PassOn done means the connections are closed; for the other deliveries it means the
    // statement was met.
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return mStatementDone; });
}

std::optional<QByteArray> SilentRelay::lateAnswer(int milliseconds) const {
    std::unique_lock lock(mMutex);
    // An empty array still has a value, which keeps "ran through" apart from "not answered yet".
    // The text "gone" means that the server's side ended before it was ready again.
    mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return mLateAnswer.has_value(); });
    return mLateAnswer;
}

void SilentRelay::restore() {
    std::lock_guard lock(mMutex);
    // A listener that is still open is kept, so calling this without a cut changes nothing.
    if (mListener < 0 && !openListener()) throw std::runtime_error("The silent relay could not listen again.");
    wake();
}

void SilentRelay::silenceAfterLogin(bool on) {
    std::lock_guard lock(mMutex);
    // serve() copies this when it accepts a connection, so connections already open keep their
    // behaviour.
    mSilentAfterLogin = on;
}

void SilentRelay::holdCancels(bool on) {
    {
        std::lock_guard lock(mMutex);
        mHoldCancels = on;
    }
    // Requests already held move on in the round this starts.
    wake();
}

int SilentRelay::cancelsDone() const { return mCancelsDone.load(); }

void SilentRelay::rewriteStatements(const QByteArray& from, const QByteArray& to) {
    if (from.size() != to.size()) throw std::invalid_argument("a rewrite keeps the statement's length");
    std::lock_guard lock(mMutex);
    // Both texts change under one lock, so serve() cannot pair one call's `from` with another's
    // `to`.
    mRewriteFrom = from;
    mRewriteTo = to;
}

int SilentRelay::connectionsTaken() const {
    std::lock_guard lock(mMutex);
    return mTaken;
}

// A round carries out a cut that is due, copies the requests, polls, moves each pair's bytes,
// releases held messages, drops finished pairs and accepts new ones. The mutex is not held while
// polling, so callers can get in.
void SilentRelay::serve() {
    std::vector<Pair> pairs;
    const auto closePair = [this](Pair& p) {
        // A cancel request counts once, when it is closed with nothing of it still held back.
        if (p.cancelRequest && !p.done && p.cancelHeld.isEmpty()) ++mCancelsDone;
        if (p.client >= 0) ::close(p.client);
        if (p.server >= 0) ::close(p.server);
        p.client = p.server = -1;
        p.done = true;
    };
    for (;;) {
        int listener = -1;
        long timeout = 200;
        bool statementArmed = false;
        QByteArray fragment;
        Delivery delivery = Delivery::Withhold;
        std::pair<QByteArray, QByteArray> rewrite;
        {
            std::lock_guard lock(mMutex);
            if (mStopping) break;
            const bool due = mCutDeadlineMs >= 0 && nowMs() >= mCutDeadlineMs;
            if (mCutWanted || due || mStatementDue) {
                // A cut asked for directly or by deadline outranks a statement's: its farewell and
                // afterwards apply, and the statement cut is marked done along with it.
                const bool statementCut = mStatementDue && !mCutWanted && !due;
                const Farewell farewell = statementCut ? Farewell::None : mFarewell;
                for (Pair& p : pairs) {
                    // What the server said reaches the program as a closing
                    // socket's last bytes do, then the farewell, if any.
                    if (farewell == Farewell::ImmediateShutdownWarning && p.fromServer.between())
                        p.toClient += immediateShutdownWarning();
                    // A single send without waiting; what the socket does not take is lost when it
                    // closes.
                    if (!p.toClient.isEmpty()) writeFrom(p.client, p.toClient);
                    closePair(p);
                }
                pairs.clear();
                const Afterwards afterwards = statementCut ? mStatementAfterwards : mAfterwards;
                if (mStatementDue) {
                    mStatementDue = false;
                    mStatementDone = true;
                    mChanged.notify_all();
                }
                if (mListener >= 0 && afterwards == Afterwards::Refuse) {
                    ::close(mListener);
                    mListener = -1;
                    QFile::remove(mSocket);
                }
                // A cut() that comes before the deadline leaves the deadline standing.
                if (due) mCutDeadlineMs = -1;
                if (mCutWanted) {
                    mCutWanted = false;
                    mCutsDone = mCutsAsked;
                    mChanged.notify_all();
                }
            }
            listener = mListener;
            rewrite = {mRewriteFrom, mRewriteTo};
            statementArmed = mStatementArmed;
            fragment = mStatementFragment;
            delivery = mStatementDelivery;
            // With a cut due in 50 ms the poll lasts 50 ms instead of 200. The lower bound matters
            // because a negative timeout would make poll wait without end.
            if (mCutDeadlineMs >= 0) timeout = std::max(0L, std::min(timeout, mCutDeadlineMs - nowMs()));
        }

        std::vector<pollfd> fds;
        fds.push_back({mWakeRead, POLLIN, 0});
        // poll passes over a negative descriptor, so the entry stays even without a listener and
        // pair i is found at 2 + 2 * i and 3 + 2 * i.
        fds.push_back({listener, static_cast<short>(listener >= 0 ? POLLIN : 0), 0});
        for (const Pair& p : pairs) {
            // POLLOUT is asked for only with something to send; an idle socket is nearly always
            // writable and would turn the loop into a busy one.
            fds.push_back({p.client, static_cast<short>((p.toServer.size() < kMostBuffered ? POLLIN : 0) |
                                                        (p.toClient.isEmpty() ? 0 : POLLOUT)),
                           0});
            fds.push_back({p.server, static_cast<short>((p.toClient.size() < kMostBuffered ? POLLIN : 0) |
                                                        (p.toServer.isEmpty() ? 0 : POLLOUT)),
                           0});
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(timeout)) < 0 && errno != EINTR) break;

        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(mWakeRead, drain, sizeof drain) > 0) {
            }
        }
        {
            // A statement cut asked for while we waited counts for what came meanwhile.
            std::lock_guard lock(mMutex);
            statementArmed = mStatementArmed;
            fragment = mStatementFragment;
            delivery = mStatementDelivery;
        }
        const bool lateWaiting = std::any_of(pairs.begin(), pairs.end(), [](const Pair& p) {
            return p.keptBack && !p.delivered && !p.neverDelivered;
        });
        // Collected here and acted on after the loop, since the pairs concerned may stand earlier
        // in the list than the one that sets the flag.
        bool deliverLate = false;
        bool cancelArrived = false;
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair& p = pairs[i];
            const pollfd& c = fds[2 + 2 * i];
            const pollfd& s = fds[3 + 2 * i];
            bool alive = true;
            if (p.keptBack) {
                // Only the server's side is left: what it says goes nowhere,
                // but the answer to the message delivered late is read.
                if (s.revents & (POLLIN | POLLHUP | POLLERR)) {
                    alive = readInto(p.server, p.heldFromServer, &p.fromServer);
                    // Delivery clears readySeen, so this is the answer to the late message and not
                    // an older one.
                    if (p.delivered && p.fromServer.readySeen) {
                        std::lock_guard lock(mMutex);
                        mLateAnswer = firstErrorState(p.heldFromServer);
                        mChanged.notify_all();
                        alive = false;
                    }
                }
                if (alive && (s.revents & POLLOUT)) alive = writeFrom(p.server, p.toServer);
                if (!alive) {
                    closePair(p);
                    std::lock_guard lock(mMutex);
                    // The server closed before it was ready again; an answer stored just above is
                    // left as it is.
                    if (p.delivered && !mLateAnswer) mLateAnswer = QByteArray("gone");
                    mChanged.notify_all();
                }
                continue;
            }
            if (c.revents & (POLLIN | POLLHUP | POLLERR)) {
                alive = readInto(p.client, p.fromClient) && alive;
                switch (passMessages(p, statementArmed ? &fragment : nullptr, delivery, rewrite, lateWaiting)) {
                case Passed::AsUsual: break;
                case Passed::KeptBack: {
                    // The program hears a closed socket; the server hears nothing.
                    ::close(p.client);
                    p.client = -1;
                    p.keptBack = true;
                    p.toClient.clear();
                    std::lock_guard lock(mMutex);
                    if (mListener >= 0 && mStatementAfterwards == Afterwards::Refuse) {
                        ::close(mListener);
                        mListener = listener = -1;
                        QFile::remove(mSocket);
                    }
                    mStatementArmed = statementArmed = false;
                    mStatementDone = true;
                    mChanged.notify_all();
                    // Goes on with the next pair. What toServer still holds from before the kept
                    // message is written in later rounds by the branch for kept-back pairs.
                    continue;
                }
                case Passed::Withheld: {
                    std::lock_guard lock(mMutex);
                    mStatementArmed = statementArmed = false;
                    // Only due: the top of the next round closes the connections and reports the
                    // cut done.
                    mStatementDue = true;
                    break;
                }
                case Passed::PassedOn: {
                    std::lock_guard lock(mMutex);
                    // Disarmed at once so that no second statement matches; the cut itself waits
                    // for the server's ReadyForQuery.
                    mStatementArmed = statementArmed = false;
                    break;
                }
                case Passed::Unanswered: {
                    std::lock_guard lock(mMutex);
                    mStatementArmed = statementArmed = false;
                    mStatementDone = true;
                    if (mListener >= 0 && mStatementAfterwards == Afterwards::Refuse) {
                        ::close(mListener);
                        mListener = listener = -1;
                        QFile::remove(mSocket);
                    }
                    mChanged.notify_all();
                    break;
                }
                }
            }
            if (s.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (p.answerOnCancel) {
                    alive = readInto(p.server, p.heldFromServer) && alive;
                } else if (p.unanswered) {
                    alive = readInto(p.server, p.heldFromServer) && alive;
                    // Reading and dropping keeps the server from blocking on a full socket and
                    // still shows when it closes.
                    p.heldFromServer.clear();
                } else if (p.asking) {
                    alive = readInto(p.server, p.toClient, &p.fromServer) && alive;
                    // The program's question is answered: the kept message goes now.
                    if (p.fromServer.readySeen) {
                        p.asking = false;
                        // The answer is in toClient by now, and the kept message joins toServer
                        // after this loop.
                        deliverLate = true;
                    }
                } else if (p.passedOn) {
                    alive = readInto(p.server, p.heldFromServer, &p.fromServer) && alive;
                    // The server has answered the whole of what it was sent.
                    if (p.fromServer.readySeen) {
                        std::lock_guard lock(mMutex);
                        mStatementDue = true;
                    }
                } else {
                    alive = readInto(p.server, p.toClient, &p.fromServer) && alive;
                    // The login ends with the server's first ReadyForQuery,
                    // after which it says nothing until asked.
                    if (p.silentAfterLogin && p.fromServer.readySeen) p.unanswered = true;
                }
            }
            if (p.cancelRequest) {
                std::lock_guard lock(mMutex);
                // Set even while cancels are held: an answer under AnsweredOnCancel is released
                // when the request reaches the relay, not when it reaches the server.
                cancelArrived = true;
                p.cancelHeld += std::exchange(p.toServer, {});
                if (!mHoldCancels) p.toServer = std::exchange(p.cancelHeld, {});
            }
            if (alive && (c.revents & POLLOUT)) alive = writeFrom(p.client, p.toClient);
            if (alive && (s.revents & POLLOUT)) alive = writeFrom(p.server, p.toServer);
            // One side ended: the other takes what was already said, then hears
            // a closed socket and nothing more.
            if (!alive) {
                if (!p.toClient.isEmpty()) writeFrom(p.client, p.toClient);
                if (!p.toServer.isEmpty()) writeFrom(p.server, p.toServer);
                closePair(p);
            }
        }
        if (cancelArrived) {
            for (Pair& p : pairs) {
                if (!p.answerOnCancel) continue;
                // From here on the server's bytes reach the program as usual.
                p.answerOnCancel = false;
                p.toClient += std::exchange(p.heldFromServer, {});
            }
        }
        if (deliverLate) {
            for (Pair& p : pairs) {
                if (!p.keptBack || p.delivered || p.done || p.neverDelivered) continue;
                p.delivered = true;
                // Anything the server said before the delivery goes, so that firstErrorState
                // starts at a message's first byte.
                p.heldFromServer.clear();
                p.fromServer.readySeen = false;
                p.toServer += std::exchange(p.late, {});
            }
        }
        // Removed only now, because the loop above relies on pairs and fds having the same order.
        std::erase_if(pairs, [](const Pair& p) { return p.done; });
        mOpen = int(pairs.size());

        // If a statement in this round closed the listener, the local copy is -1 and its old
        // descriptor is not used again.
        if (listener >= 0 && (fds[1].revents & POLLIN)) {
            for (;;) {
                const int client = ::accept(listener, nullptr, nullptr);
                if (client < 0) break;
                const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
                const sockaddr_un a = socketAddress(mServerSocket);
                // When the real server does not take the connection, the program's is closed
                // without being counted.
                if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                    if (server >= 0) ::close(server);
                    ::close(client);
                    continue;
                }
                // Done after connect, which therefore has finished by now and needs no handling of
                // a half-made connection.
                setNonBlocking(client);
                setNonBlocking(server);
                Pair pair;
                pair.client = client;
                pair.server = server;
                std::lock_guard lock(mMutex);
                pair.silentAfterLogin = mSilentAfterLogin;
                pairs.push_back(std::move(pair));
                ++mTaken;
            }
        }
    }
    for (Pair& p : pairs) closePair(p);
    std::lock_guard lock(mMutex);
    if (mListener >= 0) {
        ::close(mListener);
        mListener = -1;
    }
}

void cutWhileWaiting(Connection& cn, SilentRelay& relay, std::function<bool(const QString&)> picks) {
    // The observer outlives this call and holds its captures by value, so the flag is shared by
    // pointer. The relay is held by reference and must live as long as the observer may run.
    auto fired = std::make_shared<bool>(false);
    const QString database = cn.params().database;
    setStatementObserver(cn, [=, &relay](const QString& sql, const QVariantList&) {
        if (*fired || !picks(sql.trimmed().toLower())) return;
        *fired = true;
        relay.cutOnceWaiting(database);
    });
}

void cutAfterStatement(Connection& cn, SilentRelay& relay, std::function<bool(const QString&)> picks) {
    auto fired = std::make_shared<bool>(false);
    auto seen = std::make_shared<bool>(false);
    setStatementObserver(cn, [=, &relay](const QString& sql, const QVariantList&) {
        if (*fired) return;
        // If `picks` chooses inserts, then insert, insert, commit cuts at the commit: a further
        // match just leaves `seen` set.
        if (picks(sql.trimmed().toLower())) {
            *seen = true;
        } else if (*seen) {
            *fired = true;
            // cut() returns once the connections are closed, so that has happened before the
            // observer gives control back.
            relay.cut();
        }
    });
}

} // namespace tavrel::test

#pragma once
// What the data layer tells about a connection beyond its statements: who
// watches the statements it sends, and which transaction it is in.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavrel {

class Connection;

// Called with every statement before the connection runs it (benchmarks and
// tests that look at what an operation sends); an empty observer removes it.
using StatementObserver = std::function<void(const QString& sql, const QVariantList& values)>;
void setStatementObserver(Connection& cn, StatementObserver observer);

// Called with the words of every notice the server sends the connection's
// session (tests that read what the server reports, such as the plans it
// ran); an empty observer removes it.
using NoticeObserver = std::function<void(const QString& message)>;
void setNoticeObserver(Connection& cn, NoticeObserver observer);

// Called before the connection makes work permanent: before a COMMIT, and
// before a write outside a transaction. What it throws stops that work before
// it is sent (the layer above raises there an error that must end the work
// first); an empty gate removes it.
using CommitGate = std::function<void()>;
void setCommitGate(Connection& cn, CommitGate gate);

// Sends each statement on its own by the protocol that refuses a text of
// several, and refuses such a text before sending it: for connections that
// run text the program did not write. Other connections run a text of several
// statements at once, by the road meant for it.
void setSingleStatements(Connection& cn, bool on);
// How long opening the connection may wait for the server, in seconds (15
// unless set): the login and the session's set-up together.
void setConnectTimeout(Connection& cn, int seconds);
// How the connection finds the addresses of its server's name (the system's
// resolver unless set; for tests). A name of several addresses gives each its
// turn within the connect limit.
using AddressLookup = std::function<QStringList(const QString& name)>;
void setAddressLookup(Connection& cn, AddressLookup lookup);
// How long, past the statement limit (CommandTimeout), the connection waits
// for an answer before it cancels the statement, and again after the cancel
// before it drops the connection under the wait (5 s unless set).
void setAnswerGrace(Connection& cn, int milliseconds);
// The longest a statement waits for the server, a reconnect under it
// included, in whole seconds: the connect limit, the statement limit and the
// grace twice (55 s unless set). 0 for a connection without a statement
// limit: only a lost peer ends its waits.
int longestServerWait(const Connection& cn);

// Counts the transactions begun on the connection: what is known of the
// current one (its start moment, say) holds while the count stays.
std::uint64_t transactionSerial(const Connection& cn);

// Tells the connection's session apart from every other session of any
// connection (0 before the first): what was read of its database (a table's
// columns, say) holds while the serial stays.
std::uint64_t sessionSerial(const Connection& cn);

// A new key for the table's key column, larger than every key stored: drawn
// from the column's key sequence (dbo.NextKey), so that two workstations never
// get the same one and neither waits on the other's uncommitted row; numbers
// drawn by work that was rolled back are skipped. A column without a key
// sequence gets the largest key + 1 (1 for an empty table). Raises the
// database error; a name that is not a plain SQL name raises error 5.
std::int32_t NewKey(Connection& cn, const QString& table, const QString& keyColumn);
// `count` such keys in increasing order, drawn in one round trip.
std::vector<std::int32_t> NewKeys(Connection& cn, const QString& table, const QString& keyColumn, int count);

} // namespace tavrel

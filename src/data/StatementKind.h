#pragma once
// Inside the data layer only: what a statement's text tells of it before it
// is sent (a read, a write, transaction control; whether it may run twice).
#include <QByteArray>
#include <QSet>
#include <QString>

namespace tavrel::conn {

// The statement with leading blanks, comments and parentheses left out, in lower case.
QByteArray statementHead(const QByteArray& sql);
bool startsWithWord(const QByteArray& head, const char* word);
// A read that neither locks nor stores its rows: it runs without a savepoint.
bool isPlainRead(const QByteArray& sql);
// A query of common table expressions that only read.
bool isReadingWith(const QByteArray& sql);
bool isTransactionControl(const QByteArray& sql);
// A statement that changes stored data: outside a transaction it is stored as it runs.
bool storesAsItRuns(const QByteArray& sql);
// Whether a statement whose answer was lost may be sent again on a new session.
bool mayRunAgain(const QByteArray& sql);
// Statements the server runs only outside a transaction block.
bool runsOnlyAlone(const QByteArray& sql);
// The names a statement calls (lower case, without their schema).
QSet<QString> calledNames(const QByteArray& sql);
// Whether a write adds rows (or draws a key for one).
bool addsRows(const QByteArray& sql);
// Whether a read locks the rows it reads.
bool locksRows(const QByteArray& sql);

} // namespace tavrel::conn

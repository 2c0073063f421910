#pragma once
#include <QString>

namespace tavrel {

// Error numbers of database failures that callers branch on.
namespace dberr {
constexpr long DuplicateKey = -2147217873;          // a unique key already holds the value
constexpr long ConcurrencyConflict = -2147217864;   // the row changed since it was read
constexpr long Deadlock = 1205;                     // chosen as the deadlock victim
constexpr long CommandError = -2147217900;          // any other failure of a statement
constexpr long Timeout = -2147217871;
constexpr long LoginFailed = -2147217843;
constexpr long ConnectionFailed = 3709;
constexpr long NotUpdatable = 3251;
constexpr long NoTransaction = -2147168242;
constexpr long TransactionActive = -2147168227;

// True for a failure that passes with time: the server out of reach, or a
// statement that waited too long (usually for another workstation's row).
constexpr bool isPassing(long number) { return number == ConnectionFailed || number == Timeout; }
}

// The error number for a PostgreSQL SQLSTATE.
long errorNumberForSqlState(const QString& sqlState);

// The description shown for a server error: deadlocks keep the wording that
// the error sorter recognises.
QString errorDescriptionFor(const QString& sqlState, const QString& serverMessage);

} // namespace tavrel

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
constexpr long SerializationFailure = 1213;         // the server could not order this transaction after another's
// Raised by the record set: the row it updates, deletes or reads by its key is
// no longer stored (another workstation deleted it).
constexpr long RowGone = -2147217600;
// A stored value read as required is Null or not of its kind; the text names it.
constexpr long UnreadableStoredValue = -2147217602;
// A screen's own refusal of a change someone else made first; the text is the screen's.
constexpr long ChangedElsewhere = -2147217603;

// True for a failure that passes with time: the server out of reach, or a
// statement that waited too long (usually for another workstation's row).
constexpr bool isPassing(long number) { return number == ConnectionFailed || number == Timeout; }

// True for a save that met a change made elsewhere: another's change to the
// row, a key another workstation took, a deadlock or serialization failure, a
// row no longer stored.
constexpr bool isChangedElsewhere(long number) {
    return number == ConcurrencyConflict || number == DuplicateKey || number == Deadlock ||
           number == SerializationFailure || number == RowGone || number == ChangedElsewhere;
}
}

// The error number for a PostgreSQL SQLSTATE.
long errorNumberForSqlState(const QString& sqlState);

// The description shown for a server error: deadlocks keep the wording that
// the error sorter recognises.
QString errorDescriptionFor(const QString& sqlState, const QString& serverMessage);

// Refuses a stored value read as required that is Null or not of its kind,
// naming it ("the infant's mother", "the site setting X").
[[noreturn]] void raiseUnreadableStoredValue(const QString& what);

} // namespace tavrel

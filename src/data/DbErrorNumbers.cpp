#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"

namespace tavrel {

namespace {
struct StateMapping {
    const char* prefix;   // a full SQLSTATE, or a two-character class
    long number;
};

// Only a real unique violation is a duplicate key: every other failure must
// reach the critical-error path.
constexpr StateMapping kStateMappings[] = {
    {"23505", dberr::DuplicateKey},
    {"23503", dberr::ChangedElsewhere},   // the row a write refers to went, or a deleted row's rows came, meanwhile
    {"40P01", dberr::Deadlock},
    {"40001", dberr::SerializationFailure},
    {"57014", dberr::Timeout},
    {"55P03", dberr::Timeout},   // a lock wait that gave up: another workstation holds the rows
    {"28P01", dberr::LoginFailed},
    {"28000", dberr::LoginFailed},
    {"08", dberr::ConnectionFailed},
};
}

long errorNumberForSqlState(const QString& sqlState) {
    for (const auto& m : kStateMappings) {
        const QString prefix = QString::fromLatin1(m.prefix);
        if (prefix.size() == 5 ? sqlState == prefix : sqlState.startsWith(prefix)) return m.number;
    }
    return dberr::CommandError;
}

QString errorDescriptionFor(const QString& sqlState, const QString& serverMessage) {
    if (sqlState == QLatin1String("40P01"))
        return QStringLiteral("Transaction was deadlocked on lock resources with another process and has been "
                              "chosen as the deadlock victim. Rerun the transaction. ") + serverMessage;
    return serverMessage;
}

void raiseUnreadableStoredValue(const QString& what) {
    throw RuntimeError(dberr::UnreadableStoredValue,
                       QStringLiteral("The stored value of %1 cannot be read: it is empty or not of its kind.  "
                                      "Please have it corrected.").arg(what));
}

} // namespace tavrel

#pragma once
#include <QString>

#include "data/RuntimeError.h"

namespace tavrel {

// How a stay operation reports a trapped failure: a deadlock with its own
// "(DL-n)" text when deadlockText is given, a change made elsewhere (as the
// guard tells it, dberr::isChangedElsewhere) as "MultiuserCollision", anything
// else as the critical-error entry, logged.
// Called after the operation's rollback, so the log row stays.
void ReportStayFailure(const RuntimeError& e, const QString& procedure, const QString& deadlockText = {});

// The texts the stay operations share.
inline const QString kStayCollisionText =
    QStringLiteral("Someone else has updated the same data.  Your changes could not be made.");
inline const QString kStayModuleName = QStringLiteral("Infant Hospital Stay Class Module");

} // namespace tavrel

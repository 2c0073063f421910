#pragma once
#include <QString>

namespace tavrel {

class MergeContext;

// Moves the source's signed notes into the target stays that cover them, with
// a daily number there, their transmission history and (in merge mode) their
// lines and line comments. Signed notes outside every target stay and
// unsigned notes are dropped with all of these and their document lines. A
// merge run ends by making the latest remaining revision of each of the
// target's documents current again. Any mode but "report" merges.
void ProcessMergeNotes(MergeContext& ctx, const QString& mode);

} // namespace tavrel

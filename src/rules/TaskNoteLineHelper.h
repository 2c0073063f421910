#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tavrel {

class Recordset;

// Turns one node of a task checklist into a line of note text: its mark,
// result, who checked it and when, and its comment.
class TaskNoteLineHelper {
public:
    bool ShouldShow = false;
    QString LineText;
    std::int16_t Depth = 0;
    bool PrintNodesNotInTimeframe = false;

    // Reads the record set's current node: sets Depth and ShouldShow (a
    // checked or not-applicable node dated within the time frame, both ends
    // included) and appends the node's line to LineText. Errors reach the
    // caller with what was appended so far.
    void Setup(Recordset& rst, const QDateTime& StartDateTime, const QDateTime& EndDateTime);
};

} // namespace tavrel

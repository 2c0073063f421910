#pragma once
#include <QString>
#include <cstdint>
#include <vector>

namespace tavrel {

// One line of a note's content outline. LineType 0 heading, 1 topic, 2 and 3
// lines of the topic whose ID is Parent, 4 closing lines (the signature among them).
struct NoteOutlineLine {
    std::int32_t Level = 0;
    std::int32_t LineType = 0;
    QString LineText;
    std::int32_t Order = 0;
    std::int32_t Parent = 0;
    std::int32_t ID = 0;
};

using NoteOutline = std::vector<NoteOutlineLine>;

} // namespace tavrel

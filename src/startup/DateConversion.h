#pragma once
#include <QDateTime>
#include <QVariant>

namespace tavrel {

// Converts a value to a moment as assignment to a date does: moments, dates and
// times pass (a time alone lies on 1899-12-30); text is read in the ISO form
// ("2024-03-05 14:30") or the general forms users type ("3/5/2024 2:30:00 PM",
// "3/5/2024", "14:30", "2:30 PM"). Raises error 94 for Null and 13 for anything
// else.
QDateTime ToDateTime(const QVariant& value);

} // namespace tavrel

#pragma once
#include <QString>

namespace tavrel {

// Delimiter of date literals; start-up sets the apostrophe.
inline QString gDateDelimiter;

} // namespace tavrel

#pragma once
#include <QString>

namespace tavrel {

// The report of the record classes' errors: the birth record's entries when
// it holds any, else the hospital stay's; the "numerous attempts" sentence
// when the first entry failed to obtain a key, else every message joined.
// Empty when neither collection holds an entry.
QString ClassModuleErrorText();

} // namespace tavrel

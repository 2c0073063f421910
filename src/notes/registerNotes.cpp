#include "notes/registerNotes.h"

namespace tavrel {

void registerNotes() {}

} // namespace tavrel

#include "records/registerRecords.h"

namespace tavrel {

void registerRecords() {}

} // namespace tavrel

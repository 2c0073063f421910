#pragma once
#include <QVariant>

namespace tavrel {

// Whether a code box still holds the code stored for it. A code kept as
// stored is not checked again (one the box's list lacks, a doctor or code
// made inactive since): a stored value never blocks another change, and is
// checked only once the user changes that box. Blank equals blank; codes
// compare as text without the blanks around them and without letter case, as
// the code columns do.
bool CodeKeptAsStored(const QVariant& code, const QVariant& stored);

} // namespace tavrel

/*
 * Trims both codes to text and compares them without letter case; Null and an invalid value read
 * as the empty text.
 */
#include "records/StoredCodes.h"

#include "data/VbText.h"

namespace tavrel {

namespace {

QString codeText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    return VbText(value).trimmed();
}

} // namespace

bool CodeKeptAsStored(const QVariant& code, const QVariant& stored) {
    return codeText(code).compare(codeText(stored), Qt::CaseInsensitive) == 0;
}

} // namespace tavrel

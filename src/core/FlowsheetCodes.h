#pragma once
#include <QString>

namespace tavrel {

// Raised when none of a list's codes or keys is an active code of its list type.
constexpr long kFlowsheetCodesNotFound = 8976;

// Returns the keys of the listed codes of the list type, joined by ",", within
// parentheses when the list had them; the empty text for an empty list.
// The caller's list loses its blanks and apostrophes (and parentheses).
// Codes not found are dropped; when none is found, raises error 8976.
QString NursingFlowsheetCodesToInternalID(const QString& listType, QString& codes);

// Returns the codes of the listed keys of the list type, each between
// apostrophes, joined by ",", within parentheses when the list had them.
// Cleans the caller's list and raises error 8976 like the codes-to-keys form;
// a key that is not a number raises error 13.
QString NursingFlowsheetInternalIDToCodes(const QString& listType, QString& keys);

} // namespace tavrel

#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// Returns the smaller of the two values.
std::int16_t MinInteger(std::int16_t a, std::int16_t b);

// Returns the larger of the two values.
std::int16_t MaxInteger(std::int16_t a, std::int16_t b);

// Returns true when the text holds one of !@#$%^&*()_+-=<>?[]\ .
// A text longer than 32767 characters raises error 6.
bool ContainsSpecialCharacter(const QString& text);

// Returns true when the text holds one of `~{}|;:'/,." .
// A text longer than 32767 characters raises error 6.
bool ContainsPunctuation(const QString& text);

// The largest value of the column plus 1 (1 for an empty table), for the
// patient merge. On failure it marks the merge failed and rolled back, rolls
// back the shared connection's transaction and shows the critical-error display.
std::int32_t GetNewID(const QString& table, const QString& column);

// Hands a document path or web address to the interop host, which opens it;
// the title is not passed on. A refusal or failure raises an error in the caller.
void OpenExternalDocument(const QString& pathOrAddress, const QString& title);

} // namespace tavrel

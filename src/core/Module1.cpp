/*
 * Small helpers shared across the program: 16-bit comparisons, character checks on typed text, new
 * keys for the patient merge and opening documents. GetNewID is the one that touches shared state,
 * because its failure path reports through the global merge flags and the DE1 connection.
 */
#include "core/Module1.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "data/ConnectionWatch.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"

#include "data/RuntimeError.h"

#include <limits>
#include <string_view>

namespace tavrel {

namespace {

// The two sets share no character, so "a-b" counts as special but not as punctuation, and "a.b"
// the other way round.
constexpr char16_t kSpecialCharacters[] = u"!@#$%^&*()_+-=<>?[]\\";
constexpr char16_t kPunctuation[] = u"`~{}|;:'/,.\"";

// The character walk counts in 16 bits, so longer texts overflow.
bool containsAnyOf(const QString& text, std::u16string_view set) {
    // The length is tested before the walk, so an overlong text raises the error even when its
    // first character would match.
    if (text.size() > std::numeric_limits<std::int16_t>::max()) raiseError(err::Overflow);
    for (QChar c : text)
        if (set.find(c.unicode()) != std::u16string_view::npos) return true;
    return false;
}

} // namespace

std::int16_t MinInteger(std::int16_t a, std::int16_t b) {
    return a < b ? a : b;
}

std::int16_t MaxInteger(std::int16_t a, std::int16_t b) {
    return a > b ? a : b;
}

bool ContainsSpecialCharacter(const QString& text) {
    return containsAnyOf(text, kSpecialCharacters);
}

bool ContainsPunctuation(const QString& text) {
    return containsAnyOf(text, kPunctuation);
}

std::int32_t GetNewID(const QString& table, const QString& column) {
    try {
        return NewKey(DE1().CNN1, table, column);
    } catch (...) {
        const RuntimeError e = CurrentRuntimeError();
        // The flags are set before the rollback and the display, so the merge run finds them
        // whatever those steps do. Both are set even when no transaction was open.
        gMergeErrorFlag = true;
        gMergeRolledBack = true;
        if (DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
        ShowCriticalError(e, QStringLiteral("Module1"), QStringLiteral("GetNewID"));
    }
}

void OpenExternalDocument(const QString& pathOrAddress, const QString&) {
    gInterop().OpenDocument(pathOrAddress);
}

} // namespace tavrel

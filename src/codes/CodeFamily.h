#pragma once
#include <QString>
#include <span>

namespace tavrel {

// Shared values between the code finders, the code maintenance screens and
// the screens that open them.

// The id of the problem code that frmProblem saved last; empty when none.
inline QString gNewProblemCodeID;
// Whether frmProcedure shows its personal and its global procedure-text button.
inline bool gAllowPersonalProcedureText = false;
inline bool gAllowGlobalProcedureText = false;
// Set by a maintenance screen's Delete: the deleted code was the one gFindResultID held.
inline bool gRecordDeleted = false;

// One column of a code table that a screen or a finder shows by a caption.
struct CodeColumn {
    const char* column;
    const char* control;
    const char* caption;
};

// A text or number box of a maintenance screen.
struct CodeTextColumn {
    const char* column;
    const char* control;
    const char* caption;
    int maxLength;     // 0: a number box
    bool required;     // shown with the cyan background
};

// Everything in which the problem and the procedure codes differ.
struct CodeFamily {
    bool problem;
    const char* table;          // also the CodeType of the classification links
    const char* key;
    const char* screen;         // the maintenance screen
    const char* finder;
    const char* screenCaption;
    const char* title;
    const char* finderCaption;
    const char* finderSuffix;   // before the user id in the finder's caption
    const char* resultGrid;
    const char* idWord;         // "Problem" / "Procedure" in the validation messages
    const char* requiredCodeMessage;
    const char* iconMessage;
    const char* deleteRecordWord;
    std::span<const CodeTextColumn> textColumns;   // tab "Basic", in tab order
    std::span<const CodeColumn> shownFlags;        // tab "Basic"
    std::span<const CodeColumn> hiddenFlags;       // bound, never shown
    std::span<const CodeColumn> finderUses;        // the finder's typical-use boxes, by index
    std::span<const CodeColumn> finderRanges;      // the finder's code ranges after the name range: column, From box, frame
    std::span<const CodeColumn> resultColumns;     // the finder's result grid
    std::span<const CodeColumn> deleteChecks;      // select text up to the code, table label
    std::span<const char* const> linkAuditKeys;    // key columns of an audited link
};

const CodeFamily& problemCodes();
const CodeFamily& procedureCodes();

// The twenty clinical-category columns in the order of the screens' frame.
std::span<const CodeColumn> clinicalCategories();
// The same boxes in the finders' index order.
std::span<const CodeColumn> finderCategories();

} // namespace tavrel

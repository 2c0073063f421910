#pragma once
#include <QString>

namespace tavrel {

// The text parameters of the next standard report call; the caller fills them
// just before the call, and the call empties them.
inline QString gReportSelectionFormula;   // record selection in the report formula language
inline QString gReportTitle;              // title of the report window

// Runs one report file (its full path) through a new report runner with the
// selection, title, current patient and admission above, then empties the two
// texts. A report the runner refuses (a bound or a check) is told in a box;
// any other failure ends in the critical-error display.
void CallStandardReportFullParams(const QString& reportFile, bool flag);

// Returns the text as a string expression of the report formula language: each
// line between apostrophes (an apostrophe in it doubled), line breaks as
// chr(10) & chr(13).
QString QuoteForReportFormula(const QString& text);

} // namespace tavrel

#pragma once
#include <QString>

namespace tavrel {

// The interop host's generic code-table editor. Each operation shows its
// editor modally on a new window and returns when the user has closed it.
// The stand-in shows a plain host window that names the table.
class CodeTableLauncher {
public:
    // Opens the editor of the named code table.
    void ShowCodeTable(const QString& TableName);
    // Opens the detail editor of the named code table.
    void ShowCodeTableDetail(const QString& TableName);
    // Opens the growth reference table of one measure ("weight", "headcirc",
    // "length") and one sex ("female", "male", "both").
    void ShowGrowthReferenceTable(const QString& Measure, const QString& Sex);
};

} // namespace tavrel

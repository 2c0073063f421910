#pragma once
#include <QString>
#include <memory>

#include "data/Recordset.h"

class QWidget;

namespace tavrel {

// Range checking of the lab values (setting RangeChecking) and the colour
// numbers of the four limits; the site settings cache sets them.
inline bool gRangeChecking = false;
inline double gLowCriticalColor = 0;
inline double gLowWarningColor = 0;
inline double gHighWarningColor = 0;
inline double gHighCriticalColor = 0;

// The organisation's value limits held in memory: RangeTableName,
// RangeColumnName and the four limits of every ValueRanges row that has a
// limit. Empty until the first LoadValueRanges.
inline std::unique_ptr<Recordset> gValueRangesCache;

// Reads the organisation's value limits into a new gValueRangesCache.
void LoadValueRanges();

// Returns the colour number for the value of the table's column by its
// limits, or -1 for no colour (range checking off, no limits, within them).
double GetValueRangeColor(const QString& tableName, const QString& columnName, double value);

// Gives each bound entry of the form the unit of measure of its column as its
// tool tip while setting showlabuomtooltip is on; reads the column
// descriptions in one query. The form name is not used.
void SetLabUnitToolTips(QWidget* form, const QString& formName);

// Whether the lab screen shows its "ENTRY EXPECTED" label: never.
bool IsEntryExpected(const QString& formName);

} // namespace tavrel

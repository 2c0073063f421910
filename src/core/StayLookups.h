#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <utility>

#include "data/Recordset.h"

namespace tavrel {

// The merge run's report state, set up by the merge screens before any merge
// step runs. The record set lies on a connection of its own, so that report
// lines outlive a rollback of the merge.
inline std::unique_ptr<Recordset> MergeReportRecordset;
inline std::int32_t CurrentMergeHistoryID = 0;
inline QDateTime MergeRunDateTime;

// Returns the stay (AdmitID) that was open at the data date plus the data
// time, counted at its whole minute, or 0. Reminders and tasks outside every
// stay get the latest stay admitted at or before the moment, else the earliest.
// Errors reach the caller.
double GetAdmitIDForDateTime(std::int32_t patientID, const QDateTime& dataDate, const QDateTime& dataTime,
                             const QString& rowKind);
// The read GetAdmitIDForDateTime first makes: the stay open at that minute.
std::pair<QString, QVariantList> OpenStayAtRead(std::int32_t patientID, const QDateTime& dataDate,
                                                const QDateTime& dataTime);

// Returns true when the stay has no discharge row in the site. Errors end in
// the critical-error display.
bool AdmitStayOpen(std::int32_t patientID, double admitID);

// Adds one line to the merge report through MergeReportRecordset. A message
// longer than 8000 characters is shortened, in the caller's variable too, to
// its last 7800 characters with a note. Errors end in the critical-error display.
void WriteMergeReportRecord(const QString& tableName, QString& message);

// Fills the new row of the shared UserPreferences record set with the
// starting preferences of the logged-in user and saves it.
void GetUserNotePreferences();

// Returns the whole years from the first date to the second; 0 when either
// is Null or not a date.
std::int16_t AgeInYears(const QVariant& firstDate, const QVariant& secondDate);

// Returns true when a screen of that name (any case) is loaded.
bool IsFormLoaded(const QString& formName);

// Takes five values and does nothing with them.
void DoNothingWithArguments(const QVariant& a, const QVariant& b, const QVariant& c, const QVariant& d,
                            const QVariant& e);

} // namespace tavrel

#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

class QWidget;

namespace tavrel {

class Recordset;

// The lab transfer: one specimen group of staged observations goes into the
// infant's lab entries through the lab screens, driven hidden, inside one
// transaction on the shared connection. The caller sets gLabTransferActive
// before Process_Lab and clears it afterwards.

// Transfers the group; maxReviewed is 1 for a first transfer, 2 for a transfer
// again. Refusals are shown; a successful transfer shows nothing. A server
// out of reach is raised to the caller with the transfer undone and
// gLabTransferActive cleared.
void Process_Lab(const QString& sessionNum, const QString& specType, const QDateTime& labDate,
                 const QDateTime& labTime, const QString& patientKey, bool matchOnMRN, std::int32_t maxReviewed);

// Checks the infant, stay and moment of the group's first row, raises the
// access levels and opens the transaction; false (after telling why) when the
// transfer may not go on.
bool Setup_Lab_Processing(Recordset& firstRow, bool matchOnMRN);

// Starts an empty comment record set for the lab screens.
void CreateRstNewComments();

// Undoes a transfer in progress: cancels the driven screens, rolls back and
// restores the access levels. Safe when nothing was begun.
void RollbackTrans();

// Marks the specimen's supplemental rows, writes the comments into each open
// lab screen, saves them and commits.
void Finish_Lab_Processing(const QString& sessionNum);

// True when LabData holds a row of the specimen at the first status (or, when
// not 0, the second).
bool CheckForLabDataWithStatus(const QString& sessionNum, std::int32_t status1, std::int32_t status2);

// Offers the open reminders that the special exams added by the transfer fulfil.
void ProcessSpecialExamReminders();

// "add" or "edit" for the lab screen at the lab moment (to the minute); empty,
// after a refusal, when the screen has no table.
QString CheckForExistingLab(const QDateTime& labDate, const QDateTime& labTime, const QString& screenName,
                            const QString& labName);

// Asks whether a toxicology specimen that meets an existing drug screen is
// merged into it or replaces its results; false when the user cancelled or the
// drug screen cannot be matched (after telling why).
bool CheckToxicologyMergeReplace();

// Places the current observation row of the transfer into its lab screen.
void Process_Lab_Observation(Recordset& row);

// The lab screen the transfer has loaded under that name (any case), or nullptr.
QWidget* TransferLabScreen(const QString& formName);

} // namespace tavrel

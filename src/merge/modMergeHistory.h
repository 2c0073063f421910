#pragma once
#include <QDateTime>
#include <QString>

namespace tavrel {

// One infant of a merge as the merge screen shows it.
struct MergeInfantValues {
    QString FirstName, LastName, MiddleName, MRN, BandNumber;
    QDateTime BirthDateTime;
    QDateTime AdmitDateTime;   // invalid when the infant has no stay
};

// Before a pre-merge report: creates the merge's history row (a new merge;
// sets CurrentMergeHistoryID) or stamps the report run and reason on it.
// Answers true when it refused (the pair has a row already, or the chosen
// row is gone), after telling the user; nothing is then written.
bool UpdateMergeHistoryForReport(const MergeInfantValues& source, const MergeInfantValues& target,
                                 const QString& reason);

// What a merge run whose history row another workstation deleted is told.
extern const QString kMergeRecordGoneText;

// At the start of a merge run's transaction: holds the pair's history row
// (not yet run) until the transaction ends; false when there is none.
bool HoldMergeHistoryForMerge();

// After a committed merge: completes the pair's history row with the merge
// moment and user, the reason and the infants as shown before the run.
void UpdateMergeHistoryForMerge(const MergeInfantValues& source, const MergeInfantValues& target,
                                const QString& reason);

} // namespace tavrel

/*
 * Keeps the history row of a merge pair through its life: created or stamped when a pre-merge
 * report runs, locked when the merge begins, completed once it has run. The pair comes from the
 * globals MergeSourcePatientID and MergeTargetPatientID and the chosen row from
 * CurrentMergeHistoryID, so these must be set before a call. The rows read for editing share one
 * recordset, which the next opening replaces.
 */
#include "merge/modMergeHistory.h"

#include "core/Globals.h"
#include "core/SentSave.h"
#include "core/StayLookups.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "platform/UiSeam.h"

namespace tavrel {

// A namespace-level const would be private to this file; the extern declaration in the header is
// what makes it visible elsewhere.
const QString kMergeRecordGoneText = QStringLiteral(
    "The merge was not run: its merge record was deleted at another workstation.  Nothing was merged.");

namespace {

const QString kHistory = QStringLiteral("MergeHistory");

// Closes the shared recordset before running the next statement, so a reference returned earlier
// must not be used after another call.
Recordset& openHistory(const QString& sql, const QVariantList& values) {
    Recordset& rs = DE1().rs(kHistory);
    if (rs.isOpen()) rs.Close();
    return DE1().Execute(kHistory, sql, values);
}

Recordset& openPair() {
    return openHistory(QStringLiteral("select * from mergehistory where SourcePatientID = $1 and TargetPatientID = $2 "
                                      "and orgid = $3"),
                       {MergeSourcePatientID, MergeTargetPatientID, gOrgID});
}

// The pair's new merge record whose COMMIT's answer was lost, with its key
// and pair: the next report of the same pair asks after it before it looks
// for a record of the pair.
struct SentHistory {
    SentSave save;
    std::int32_t key = 0;
    QVariant source;
    QVariant target;
};

// One instance for the whole program, kept between calls, so a later report can still ask about a
// save whose answer was lost.
SentHistory& sentHistory() {
    static SentHistory sent;
    return sent;
}

// An invalid date is stored as null.
QVariant moment(const QDateTime& value) {
    return value.isValid() ? QVariant(value) : QVariant();
}

// The values of one side; the middle name only when asked (a completed merge keeps the first).
void setInfant(Recordset& rs, const QString& side, const MergeInfantValues& v, bool withMiddleName) {
    rs[side + QStringLiteral("BirthDate")] = moment(v.BirthDateTime);
    rs[side + QStringLiteral("FirstName")] = v.FirstName;
    rs[side + QStringLiteral("LastName")] = v.LastName;
    if (withMiddleName) rs[side + QStringLiteral("MiddleName")] = v.MiddleName;
    rs[side + QStringLiteral("MRN")] = v.MRN;
    rs[side + QStringLiteral("BandNumber")] = v.BandNumber;
    // An infant without a stay leaves the column as it was.
    if (v.AdmitDateTime.isValid()) rs[side + QStringLiteral("AdmitDateTime")] = v.AdmitDateTime;
}

} // namespace

bool UpdateMergeHistoryForReport(const MergeInfantValues& source, const MergeInfantValues& target,
                                 const QString& reason) {
    // Zero means a new merge without a row yet; any other value names the row to stamp.
    if (CurrentMergeHistoryID != 0) {
        Recordset& rs = openHistory(QStringLiteral("select * from mergehistory where MergeHistoryID = $1 and orgid = $2"),
                                    {CurrentMergeHistoryID, gOrgID});
        if (rs.eof()) {
            MsgBox(QStringLiteral("The expected merge record could not be found."), vbOKOnly,
                   QStringLiteral("Error Message"));
            return true;
        }
        rs["PremergeReportRunOn"] = GetServerDateTime();
        rs["premergereportrunbyuserid"] = gUserID;
        rs["MergeReason"] = reason;
        rs.Update();
        return false;
    }

    SentHistory& sent = sentHistory();
    if (sent.save.pending()) {
        // The stored check is made first, so it also runs when the pair has changed. Only for the
        // same pair is the stored key taken over; without this, the user's own row would be
        // refused below as an existing merge.
        const bool samePair = sent.source == QVariant(MergeSourcePatientID) && sent.target == QVariant(MergeTargetPatientID);
        if (sent.save.foundStored() && samePair) {
            CurrentMergeHistoryID = sent.key;
            return false;
        }
    }
    Recordset& rs = openPair();
    if (!rs.eof()) {
        MsgBox(QStringLiteral("A merge record already exists for these two patients.") +
                   QStringLiteral(" To work with the merge for these two patients, select it from the list of "
                                  "existing merge records."),
               vbOKOnly, QStringLiteral("Error Message"));
        return true;
    }
    // Drawn from the table's key sequence, so two workstations never share a key.
    const std::int32_t key = GetNewKey(kHistory, QStringLiteral("MergeHistoryID"));
    rs.AddNew();
    rs["MergeHistoryID"] = key;
    rs["OrgID"] = gOrgID;
    rs["SourcePatientID"] = MergeSourcePatientID;
    rs["TargetPatientID"] = MergeTargetPatientID;
    setInfant(rs, QStringLiteral("Source"), source, true);
    setInfant(rs, QStringLiteral("Target"), target, true);
    rs["CreatedBy"] = gUserID;
    rs["CreatedOn"] = GetServerDateTime();
    rs["PremergeReportRunOn"] = GetServerDateTime();
    rs["premergereportrunbyuserid"] = gUserID;
    // Null marks a merge not yet run, which is what HoldMergeHistoryForMerge looks for.
    rs["MergeRunOn"] = QVariant();
    rs["MergeRunbyUserID"] = QVariant();
    rs["MergeReason"] = reason;
    // Key and pair are noted before the save goes out, because after a failed send the next call
    // has only these to go by.
    sent.key = key;
    sent.source = MergeSourcePatientID;
    sent.target = MergeTargetPatientID;
    sent.save.send([&] { rs.Update(); });
    // Reached only when the send returned; if it throws, the ID stays zero and the next report
    // passes through the pending check above.
    CurrentMergeHistoryID = key;
    return false;
}

// The row lock keeps other sessions from changing or deleting the row but still admits foreign key
// checks against it. It lasts only as long as the surrounding transaction, so the call belongs
// inside one.
bool HoldMergeHistoryForMerge() {
    return DE1().CNN1.exec(QStringLiteral("select 1 from MergeHistory where SourcePatientID = $1 and TargetPatientID = $2 "
                                          "and OrgID = $3 and MergeRunOn is null for no key update"),
                           {MergeSourcePatientID, MergeTargetPatientID, gOrgID})
               .rows() > 0;
}

void UpdateMergeHistoryForMerge(const MergeInfantValues& source, const MergeInfantValues& target,
                                const QString& reason) {
    Recordset& rs = openPair();
    // The run holds the row from its start; gone all the same, it is a change made elsewhere.
    if (rs.eof())
        throw RuntimeError(dberr::ChangedElsewhere, kMergeRecordGoneText, QStringLiteral("UpdateMergeHistoryForMerge"));
    rs["MergeRunOn"] = GetServerDateTime();
    rs["MergeRunbyUserID"] = gUserID;
    rs["MergeReason"] = reason;
    rs["SourcePatientID"] = MergeSourcePatientID;
    rs["TargetPatientID"] = MergeTargetPatientID;
    // False leaves the stored middle names as the report wrote them.
    setInfant(rs, QStringLiteral("Source"), source, false);
    setInfant(rs, QStringLiteral("Target"), target, false);
    rs.Update();
}

} // namespace tavrel

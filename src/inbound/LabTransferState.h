#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>

#include "data/Recordset.h"
#include "records/PregnancyData.h"

namespace tavrel {

// The state of one lab transfer run, shared by the driver, the routing, the
// control access and the completion.

// The infant's birth record during a lab transfer.
inline std::unique_ptr<PregnancyData> gPregnancyData;

// The transfer run has not failed; cleared by the error reports.
inline bool gLabTransferOK = false;
// An interface error was reported since the transfer began.
inline bool gInterfaceErrorReported = false;
// The transfer's transaction is open on the shared connection.
inline bool gLabTransactionOpen = false;
// The access levels before the transfer; -1: not saved.
inline std::int32_t gSavedSecurityLevel = -1;
inline std::int32_t gSavedSecurityLevel2 = -1;
// The specimen's lab moment, from its first row.
inline QDateTime gLabDate;
inline QDateTime gLabTime;
// The message control id of the group's first row; handed to every report.
inline QString gMessageControlID;
// The lab screen of the observation being placed.
inline QString gCurrentLabTable;
// Set by the existing-result check: "add" or "edit", and the moment of the
// existing entry (invalid for "add").
inline QString gLabEntryMode;
inline QDateTime gExistingLabMoment;
// The comment lines collected for the lab screens: Field, Desc, Comment.
inline std::unique_ptr<Recordset> gLabComments;
// The special lab/exam screen was filled in this run, and the names of the
// exams added (each followed by character 181).
inline bool gSpecialExamPlaced = false;
inline QString gSpecialExamLabNames;

} // namespace tavrel

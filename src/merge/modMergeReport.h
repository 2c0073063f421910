#pragma once
#include <QString>

namespace tavrel {

// The file of the merge report in the reports folder.
inline const QString kPremergeReportFile = QStringLiteral("premerge report.rpt");

// Removes the report lines of the merge (of this user's run at
// MergeRunDateTime when the merge has no history row yet).
void DeleteReportRecords();

// Previews the merge's report lines through the report runner, with the
// view, print and copy audit of both infants while AuditViewCopyPrint is on.
// After a run that rolled itself back nothing is shown.
void Preview_Report(bool mergeRolledBack);

// True when the source infant is gone (merged away) and its audit row has
// been written through the merge's history row.
bool CheckSourceForAudit(const QString& auditType);
// Writes the view, print or copy audit row of the merged-away source.
void AuditSourceRecord(const QString& auditType);

} // namespace tavrel

#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavrel {

class MergeContext;
class Recordset;

// The pieces every merge step shares: a source row either moves to the target
// or is dropped in favour of an equivalent target row, with its report line
// and its audit rows.

// The columns no step compares: UpdatedBy, UpdatedOn, VerifiedBy, VerifiedOn,
// OrgID, PatientID, MotherID, PregnancyID, FetusID and AdmitID.
QStringList CommonMergeExclusions();

// " order by " and the table's key columns, so that a step that takes the
// first target row takes the same one in the report run and in the merge;
// empty for a table without a key.
QString KeyOrder(const QString& table);

// A row's date column plus its time column as the report lines show it
// ("MM/dd/yy HH:mm"); empty when either is Null.
QString MergeMomentText(const QVariant& date, const QVariant& time);

// "Source record found for <detail> but no target record found.  Source record
// was (will be) moved to target."
QString MovedToTargetMessage(const MergeContext& ctx, const QString& detail);

// "Source record found for <detail> has the same date/time as one found for
// target.  The following values are different between source and target:
// <differences>. Source record was (will be) ignored in merge."
QString SameMomentMessage(const MergeContext& ctx, const QString& detail, const QString& differences);

// Moves the source row the record set stands on: its delete audit, the
// target's PatientID (and the AdmitID given, when the table has a stay
// column, and any further columns given), the save, then its insert audit.
void MoveSourceRow(MergeContext& ctx, Recordset& source, const QString& table,
                   std::optional<QVariant> admitID = std::nullopt,
                   const std::vector<std::pair<QString, QVariant>>& alsoSet = {});

// Drops the source row the record set stands on: its delete audit, then the delete.
void DropSourceRow(MergeContext& ctx, Recordset& source, const QString& table);

// Drops every row of the record set from where it stands, each after its delete audit.
void DropSourceRows(MergeContext& ctx, Recordset& rows, const QString& table);

// Runs a step's body; an error raised inside it carries the suffix after its
// description, so that the error display names what was being merged.
void WithMergeErrorSuffix(const QString& suffix, const std::function<void()>& body);

} // namespace tavrel

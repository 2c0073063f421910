#pragma once
#include <QString>

namespace tavrel {

class MergeContext;
class Recordset;

// Merges the source's entries of one nursing flowsheet table, a user grid's
// table included: an entry the target has no current entry for at its moment
// moves with its earlier revisions; any other is dropped with them, its
// differences reported and its event flowsheet noted as not merged. Nursing
// cares go to their own step.
void ProcessMergeNrsFlowsheets(MergeContext& ctx, const QString& tableName);

// How two rows of one flowsheet table differ, column by column ("blank" for
// Null or spaces): "NAME: source=x, target=y" joined by ";  ", empty when they
// agree. Keys, site, patient, stay, entity and writers are not compared, nor
// any column whose name begins with "internal".
QString FlowsheetRowDifferences(Recordset& source, Recordset& target);

// The moment of a flowsheet entry as its report lines show it, "MM/dd/yy hh:mm".
QString FlowsheetMoment(Recordset& entry);

} // namespace tavrel

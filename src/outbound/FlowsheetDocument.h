#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tavrel {

// Our builder of a day's nursing flowsheet document (docs/flowsheet-document.md),
// installed as the interop host's MakeFlowsheet.

// The document lines of the day's current revision: header, patient and day
// lines, one line per vital-signs entry of the day, footer; each wrapped to MDMLineWidth.
QStringList FlowsheetDocumentLines(std::int32_t flowsheetId);

// Builds the day's flowsheet document. Output type 3 queues the ready current
// revision (lines, a request in status 2, the revision handed over) in one
// transaction, or with preview leaves its text in previewText; result tells
// success and message holds a refusal.
void BuildFlowsheetDocument(const QString& orgId, std::int32_t outputType, const QDateTime& day,
                            std::int32_t patientId, double admitId, bool preview, QString& message,
                            QString& previewText, bool& result);

} // namespace tavrel

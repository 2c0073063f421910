#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

namespace tavrel {

// What a lab screen's "View Transfer History" hands the transfer history viewer.
struct LabTransferHistoryRequest {
    QString viewerCaption;     // "Lab Text for CBC 01/02/2026 14:35"
    QString labMomentText;     // the lab date and time as the screen shows them
    QString priorSpecimenNote; // shown first in a box titled "Partial Transmission History"; empty: none
    // The arguments of the history report, in its order.
    QString sessionNumber;
    QString labKind;
    QDateTime labDate;
    QDateTime labTime;
    std::int32_t patientID = 0;
    bool onlyTransferredRows = true;
};

// Builds the history text and shows it in the read-only viewer, modally.
using LabTransferHistoryViewer = std::function<void(const LabTransferHistoryRequest&)>;

// Installs the viewer; the inbound lab interface does this once it is built.
void setLabTransferHistoryViewer(LabTransferHistoryViewer viewer);

// Shows the history through the installed viewer. Without one it says that the
// viewer is not available in this version and returns false.
bool ShowLabTransferHistory(const LabTransferHistoryRequest& request);

// The note shown before the history of an entry whose earlier transactions
// came with other specimen ids (the ids separated by character 182).
QString ShowPriorSpecimenNote(const QString& priorSpecimenIDs);

} // namespace tavrel

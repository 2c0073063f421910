/*
 * Passes a lab screen's history request to one viewer function shared by the whole program, and
 * words the note on prior specimen ids. registerInbound installs the viewer; before that, requests
 * are refused with a message.
 */
#include "interfaces/LabTransferHistory.h"

#include "core/Globals.h"
#include "platform/UiSeam.h"

namespace tavrel {

namespace {
// The static starts as an empty function, which is what the test in ShowLabTransferHistory
// detects.
LabTransferHistoryViewer& installedViewer() {
    static LabTransferHistoryViewer viewer;
    return viewer;
}
} // namespace

void setLabTransferHistoryViewer(LabTransferHistoryViewer viewer) { installedViewer() = std::move(viewer); }

bool ShowLabTransferHistory(const LabTransferHistoryRequest& request) {
    if (!installedViewer()) {
        // Never an empty history that looks like "nothing was transferred".
        const QString text = QStringLiteral("The screen frmInterfaceFileViewer is not available in this version.");
        // During a lab transfer the message goes into the shared error variables instead of a box.
        if (gLabTransferActive) {
            gInterfaceErrorFlag = true;
            gInterfaceErrorText = text;
        } else {
            MsgBox(text, vbOKOnly);
        }
        return false;
    }
    installedViewer()(request);
    // Means only that the viewer was called; showTransferHistory may return without showing
    // anything.
    return true;
}

QString ShowPriorSpecimenNote(const QString& priorSpecimenIDs) {
    QString ids = priorSpecimenIDs;
    // For example, "A1¶B2" becomes "A1, B2".
    ids.replace(QChar(182), QStringLiteral(", "));
    return QStringLiteral("NOTE: Some values have been changed as the result of receiving a new transaction from the "
                          "labs interface.\r\nHowever, since the new transaction had a different Specimen ID, the "
                          "prior transfer history is not available from this screen.\r\nThe prior Specimen ID(s) are: ") +
           ids + QStringLiteral(".   Use the Transfer Labs Results screen to view the history of the prior Specimen ID(s).\r\n");
}

} // namespace tavrel

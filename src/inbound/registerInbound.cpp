#include "inbound/registerInbound.h"

#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "inbound/frmInterfaceAdmissions.h"
#include "inbound/frmInterfaceFileViewer.h"
#include "inbound/frmInterfaceGridView.h"
#include "inbound/frmInterfaceTransfer.h"
#include "inbound/modInterfaceLabs.h"
#include "interfaces/LabTransferHistory.h"
#include "platform/UiSeam.h"

#include <QPlainTextEdit>

namespace tavrel {

namespace {

// The liver-function screen's result may share its specimen with a bilirubin
// and a chemistry profile; their histories stand beside its own.
// The liver-function screen's result may share its specimen with a bilirubin
// and a chemistry profile; their histories stand beside its own. Nothing once
// a failure has been told.
std::optional<QString> liverFunctionHistory(const LabTransferHistoryRequest& r) {
    const auto hasRows = [&r](const QString& kind) {
        Recordset& rows = DE1().Execute(
            QStringLiteral("LabDataComplete"),
            QStringLiteral("Select * from LabDataComplete WHERE SessionNum = $1 AND SpecType = $2 AND LabDate = $3"
                           " AND ") + LabMinuteCondition(4) + QStringLiteral(" AND PatientID = $5"),
            {r.sessionNumber.isEmpty() ? QVariant() : QVariant(r.sessionNumber), kind,
             r.labDate.isValid() ? QVariant(makeDateTime(r.labDate.date())) : QVariant(),
             LabMinute(r.labTime), r.patientID});
        return !rows.eof();
    };
    const QString moment = r.labMomentText;
    const auto block = [&](const QString& heading, const QString& kind) -> std::optional<QString> {
        const std::optional<QString> history =
            GenerateReportOrTell(r.sessionNumber, kind, r.labDate, r.labTime, r.patientID, r.onlyTransferredRows);
        if (!history) return std::nullopt;
        return heading + moment + QStringLiteral("\r\n") + QString(67, u'-') + QStringLiteral("\r\n") + *history +
               QStringLiteral("\r\n\r\n\r\n\r\n");
    };
    QString text;
    const std::pair<const char*, const char*> kinds[] = {
        {"Lab Text for Bilirubin ", "Bilirubin"},
        {"Lab Text for LFT ", "Liver Function Test"},
        {"Lab Text for Neo Profile ", "Neo Profile"},
    };
    for (const auto& [heading, kind] : kinds) {
        const QString name = QString::fromLatin1(kind);
        if (name != QLatin1String("Liver Function Test") && !hasRows(name)) continue;
        const std::optional<QString> part = block(QString::fromLatin1(heading), name);
        if (!part) return std::nullopt;
        text += *part;
    }
    return text;
}

void showTransferHistory(const LabTransferHistoryRequest& r) {
    // Read before anything is shown: told that the history cannot be read,
    // the user sees no empty history that reads as "nothing transferred".
    const std::optional<QString> history =
        r.labKind == QLatin1String("Liver Function Test")
            ? liverFunctionHistory(r)
            : GenerateReportOrTell(r.sessionNumber, r.labKind, r.labDate, r.labTime, r.patientID, r.onlyTransferredRows);
    if (!history) return;
    frmInterfaceFileViewer viewer;
    if (!r.priorSpecimenNote.isEmpty()) {
        viewer.ActivateMsgText = r.priorSpecimenNote;
        viewer.ActivateMsgTitle = QStringLiteral("Partial Transmission History");
    }
    viewer.setWindowTitle(r.viewerCaption);
    viewer.txtMsg->setPlainText(*history);
    ui().ShowModal(viewer);
}

} // namespace

void registerInbound() {
    RegisterScreen(QStringLiteral("frmInterfaceTransfer"), [] { return std::make_unique<frmInterfaceTransfer>(); });
    RegisterScreen(QStringLiteral("frmInterfaceFileViewer"), [] { return std::make_unique<frmInterfaceFileViewer>(); });
    setLabTransferHistoryViewer(showTransferHistory);
    registerInterfaceAdmissions();
    registerInterfaceGridView();
}

} // namespace tavrel

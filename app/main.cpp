#include <QApplication>
#include <QStringList>

#include "Version.h"
#include "host/InteropHost.h"
#include "host/HostScreens.h"
#include "host/InteropSecurityStore.h"
#include "host/reports/ReportEngine.h"
#include "interfaces/modInterfaceMDM.h"
#include "labs/registerLabs.h"
#include "inbound/registerInbound.h"
#include "outbound/registerOutbound.h"
#include "records/registerRecords.h"
#include "notes/registerNotes.h"
#include "rules/registerRules.h"
#include "patients/registerPatients.h"
#include "settings/registerSettings.h"
#include "calc/registerCalc.h"
#include "merge/registerMerge.h"
#include "shell/O2MaxValuesUpdater.h"
#include "codes/registerCodes.h"
#include "reports/registerReports.h"
#include "extract/registerExtract.h"
#include "calc/modGrowthChart.h"
#include "interfaces/modFormatParameters.h"
#include "settings/SettingsNeighbours.h"
#include "core/modErrorHandling.h"
#include "platform/QtUi.h"
#include "shell/frmMain.h"
#include "shell/frmComboEditNew.h"
#include "shell/modCallForms.h"
#include "startup/modMain.h"
#include "startup/modSettings.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationVersion(QString::fromLatin1(tavrel::kVersionText));
    static tavrel::QtUi seam;
    tavrel::setUi(&seam);
    tavrel::installCriticalErrorDisplay();

    tavrel::installInteropHost();
    tavrel::installInteropSecurityStore();
    tavrel::installReportRunner();
    tavrel::installHostScreens();
    tavrel::installO2MaxValuesUpdater();
    tavrel::registerPatients();
    tavrel::registerRecords();
    tavrel::registerLabs();
    tavrel::registerNotes();
    tavrel::registerRules();
    tavrel::registerInbound();
    tavrel::registerOutbound();
    tavrel::registerSettings();
    tavrel::registerCalc();
    tavrel::registerMerge();
    tavrel::registerCodes();
    tavrel::registerReports();
    tavrel::registerExtract();
    tavrel::setGrowthChartRefEditableHook([] { return tavrel::GrowthChartRefEditable(); });
    tavrel::setGenerateSampleHook([](const QString& format, std::int32_t kind, bool forFileName) {
        return tavrel::Generate_Sample(format, kind, forFileName);
    });
    tavrel::registerComboEditNew();
    tavrel::installChartDispatcher();
    tavrel::installSettingsStore();
    tavrel::installInterfaceHooks();
    tavrel::setMainWindowHook([] { tavrel::ShowMainWindow(); });

    // Pelidra hands over one "|"-separated argument; blanks inside it may have split it.
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    tavrel::Main(arguments.join(u' '));

    // The main window, or after a hand-off the patient's chart, keeps the program running.
    return app.exec();
}

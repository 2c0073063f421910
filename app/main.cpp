#include <QStringList>

#include "ProgramScreens.h"
#include "Version.h"
#include "core/GuardedApplication.h"
#include "core/modErrorHandling.h"
#include "host/InteropHost.h"
#include "host/InteropSecurityStore.h"
#include "host/reports/ReportEngine.h"
#include "interfaces/modInterfaceMDM.h"
#include "platform/QtUi.h"
#include "shell/frmMain.h"
#include "startup/modMain.h"
#include "startup/modSettings.h"

int main(int argc, char** argv) {
    // No error of a screen's crosses the event loop.
    tavrel::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationVersion(QString::fromLatin1(tavrel::kVersionText));
    static tavrel::QtUi seam;
    tavrel::setUi(&seam);
    tavrel::installCriticalErrorDisplay();

    tavrel::installInteropHost();
    tavrel::installInteropSecurityStore();
    tavrel::installReportRunner();
    tavrel::registerProgramScreens();
    tavrel::installSettingsStore();
    tavrel::installInterfaceHooks();
    tavrel::setMainWindowHook([] { tavrel::ShowMainWindow(); });

    // Pelidra hands over one "|"-separated argument; blanks inside it may have split it.
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    tavrel::Main(arguments.join(u' '));

    // The main window, or after a hand-off the patient's chart, keeps the program running.
    const int code = app.exec();
    tavrel::RunProgramEnding();
    return code;
}

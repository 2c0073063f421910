/*
 * Previews one fixed report of the patients on service, stamped with the server's time and the
 * site's name and id. The screen has no input to check: a press of Print Preview opens the report,
 * sets its formulas and shows it. The wait cursor is pushed and popped by hand, so each way out
 * after the push needs one matching pop.
 */
#include "reports/rptPatientsOnService.h"

#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "core/modReports.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "reports/rptReportScreens.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

rptPatientsOnService::rptPatientsOnService(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("rptPatientsOnService"));
    setWindowTitle(QStringLiteral("Patients on Service"));
    auto* heading = createControl<QLabel>("lblReportTitle", QStringLiteral("Patients on Service"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Print Preview"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));
    createHelpButton();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void rptPatientsOnService::cmdOK_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto runner = openReportOrTell(reportsFolderFile(QStringLiteral("\\Patients On Service.rpt")), vbOKCancel);
        // The user has already been told of the failure. The helper puts the wait cursor back
        // after its message, so it must be taken off here.
        if (!runner) return QApplication::restoreOverrideCursor();
        const QDate date = GetServerDate().date();
        const QTime time = GetServerTime().time();
        // A typed moment of the server's clock, not regional text.
        runner->SetFormula(QStringLiteral("MyCurrentDate"),
                           u'#' + makeDateTime(date, time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'#');
        // Quoting makes the name a text value, so an apostrophe in it cannot end the formula
        // early.
        runner->SetFormula(QStringLiteral("HospitalName"), QuoteForReportFormula(gHospitalName));
        runner->SetFormula(QStringLiteral("HospitalID"), QuoteForReportFormula(gOrgID));
        runner->SetReportTitle(QStringLiteral("NICU Patients on Service"));
        runner->SetViewerOptions(2, QStringLiteral("NICU Patients On Service Report"));
        // Taken off before the preview, so the user does not work in it under an hourglass.
        QApplication::restoreOverrideCursor();
        ShowReportOrTell([&] { runner->ShowPreview(true, true); });
    });
}

// The name must equal the one used to open the screen.
void registerRptPatientsOnService() {
    RegisterScreen(QStringLiteral("rptPatientsOnService"), [] { return std::make_unique<rptPatientsOnService>(); });
}

} // namespace tavrel

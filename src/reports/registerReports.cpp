/*
 * Chains the report modules' own registration functions into one call, with the nursing intake and
 * output calculator installed first; a new report screen needs its own call in registerReports,
 * because nothing here finds screens by itself.
 */
#include "reports/registerReports.h"

#include "reports/NursingIntakeOutput.h"
#include "reports/frmReportDesigner.h"
#include "reports/frmSignoutSheetComments.h"
#include "reports/frmWorkloadPoints.h"
#include "reports/rptAvgDailyCensus.h"
#include "reports/rptInfantClassification.h"
#include "reports/rptInfantCodes.h"
#include "reports/rptPatientsOnService.h"
#include "reports/rptPatientDispo.h"
#include "reports/rptReportScreens.h"
#include "reports/rptSignout.h"

namespace tavrel {

void registerReports() {
    installNursingIntakeOutputCalculator();
    registerRptSignout();
    registerFrmSignoutSheetComments();
    registerFrmWorkloadPoints();
    registerRptAvgDailyCensus();
    registerRptPatientDispo();
    registerReportScreens();
    registerRptInfantCodes();
    registerRptInfantClassification();
    registerRptPatientsOnService();
    registerFrmReportDesigner();
}

} // namespace tavrel

#pragma once
// Every screen and service the layers give the program, registered in the
// program's own order. The program's start and the tests that walk its menus
// share this one sequence.
#include "calc/modGrowthChart.h"
#include "calc/registerCalc.h"
#include "codes/registerCodes.h"
#include "extract/registerExtract.h"
#include "host/HostScreens.h"
#include "inbound/registerInbound.h"
#include "interfaces/modFormatParameters.h"
#include "labs/registerLabs.h"
#include "merge/registerMerge.h"
#include "notes/registerNotes.h"
#include "outbound/registerOutbound.h"
#include "patients/registerPatients.h"
#include "records/registerRecords.h"
#include "reports/registerReports.h"
#include "rules/registerRules.h"
#include "settings/SettingsNeighbours.h"
#include "settings/registerSettings.h"
#include "shell/O2MaxValuesUpdater.h"
#include "shell/frmComboEditNew.h"
#include "shell/modCallForms.h"

namespace tavrel {

inline void registerProgramScreens() {
    installO2MaxValuesUpdater();
    registerPatients();
    registerRecords();
    registerLabs();
    registerNotes();
    registerRules();
    registerInbound();
    registerOutbound();
    registerSettings();
    registerCalc();
    registerMerge();
    registerCodes();
    registerReports();
    registerExtract();
    setGrowthChartRefEditableHook([] { return GrowthChartRefEditable(); });
    setGenerateSampleHook([](const QString& format, std::int32_t kind, bool forFileName) {
        return Generate_Sample(format, kind, forFileName);
    });
    registerComboEditNew();
    installChartDispatcher();
    // Last: the host's plain window stands in only for the names no layer has a screen for.
    installHostScreens();
}

} // namespace tavrel

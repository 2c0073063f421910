/*
 * Runs the main window's patient commands, each inside RunGuarded, and passes their results on
 * through the patient-context globals. The two admission commands share one template: it checks
 * the access level, runs the entry dialog, copies ids and working date and time into the globals,
 * and then reopens the host's context and chart on them. The readmission and list commands set the
 * server's date and time and the readmit flag first, because the list screen is opened by name
 * alone and receives no arguments.
 */
#include "shell/modPatientCommands.h"

#include "core/AccessLevels.h"
#include "data/DE1.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/ScreenRegistry.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "host/NewPatientDialog.h"
#include "host/PatientContext.h"
#include "host/QuickAdmissionDialog.h"
#include "platform/UiSeam.h"
#include "shell/modCallForms.h"
#include "startup/modLogin.h"

#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <memory>

namespace tavrel {

// Specific names: unity builds merge the anonymous namespaces of a layer.
namespace patient_commands_detail {
namespace {

const QString kPatientCommandsModule = QStringLiteral("frmMain");
const QString kPatientListScreen = QStringLiteral("frmNotesReview");
const QString kOpeningCaller = QStringLiteral("frmInitialEntry.Load_Patient_Info");

const QString kReadmitExplanation =
    QStringLiteral("This function is to be used to readmit a patient who has been discharged, left the unit, and "
                   "returned at a later time.\n\nTo readmit a patient, you will be taken to the Patient Select screen "
                   "where you will find and select the patient to be readmitted.\n\nThe Patient Central screen for "
                   "the discharged patient will then be displayed where you can confirm that you have selected the "
                   "correct patient.  To readmit the patient, click the Admit button.");

// After a new patient or a quick admission the infant becomes the current
// patient everywhere: ids, the Infants row, the host's context and its chart.
// The entry screens only write: a level that allows viewing only opens nothing.
template <class Dialog>
void enterAndOpenPatient(const QString& feature) {
    // The level has three outcomes: zero or less is refused, a level below kMaintenanceLevel is
    // refused with an explanation, and anything higher is handed on to the dialog.
    const int level = GetAccessLevel(feature, false, true, false);
    if (level <= 0) {
        ReportAccessDenied(feature);
        return;
    }
    if (level < kMaintenanceLevel) {
        ReportAccessDenied(feature);
        MsgBox(QStringLiteral("Your security level allows viewing only: no patient can be entered."), vbOKOnly,
               QStringLiteral("Error Message"));
        return;
    }
    Dialog dialog;
    HandAccessLevel(dialog, level);
    // A cancelled dialog leaves the globals as the caller set them, which is why a new patient
    // starts from ids of 0 and a quick admission keeps the former patient.
    if (!dialog.Run()) return;
    gCurrentPatientID = dialog.PatientID();
    gCurrentAdmitID = dialog.AdmitID();

    // The query binds gCurrentPatientID, so it has to follow the assignment of the new id.
    DE1().Execute(QStringLiteral("Infants"), QStringLiteral("Select * from Infants where OrgID = $1 and PatientID = $2"),
                  {gOrgID, gCurrentPatientID});

    gCurrentDate = dialog.WorkingDate();
    gCurrentTime = dialog.WorkingTime();

    PatientContext context;
    // The former patient is closed before the new one is opened under the id taken from the
    // dialog.
    context.ClosePatient();
    context.OpenPatient(gCurrentPatientID, kOpeningCaller);
    PatientChartLauncher().ShowPatientChart(gCurrentDate);
}

// The patient list comes from the patients subsystem; until it is there the
// user hears that it is not available, as from the screen dispatcher.
void showPatientList() { ShowRegisteredScreen(kPatientListScreen); }

void setWorkingDateAndTimeFromServer() {
    gCurrentDate = GetServerDate();
    gCurrentTime = GetServerTime();
}

} // namespace
} // namespace patient_commands_detail

using namespace patient_commands_detail;

void cmdNewPatient_Click() {
    RunGuarded(kPatientCommandsModule, QStringLiteral("cmdNewPatient_Click"), [] {
        // The ids are cleared before the access check in the template, so a refusal leaves them 0
        // just as a cancel does.
        gCurrentPatientID = 0;
        gCurrentAdmitID = 0;
        enterAndOpenPatient<NewPatientDialog>(QStringLiteral("NewPatientDialog"));
    });
}

void cmdQuickAdmit_Click() {
    RunGuarded(kPatientCommandsModule, QStringLiteral("cmdQuickAdmit_Click"),
               [] { enterAndOpenPatient<QuickAdmissionDialog>(QStringLiteral("QuickAdmissionDialog")); });
}

void cmdReAdmitPatient_Click() {
    RunGuarded(kPatientCommandsModule, QStringLiteral("cmdReAdmitPatient_Click"), [] {
        if (MsgBox(kReadmitExplanation, vbOKCancel, QStringLiteral("Progress Message")) != vbOK) return;
        setWorkingDateAndTimeFromServer();
        // Set before the list opens, since the call carries only the screen's name.
        gReadmitMode = true;
        showPatientList();
        gReadmitMode = false;
    });
}

void mnuNotesList_Click() {
    RunGuarded(kPatientCommandsModule, QStringLiteral("mnuNotesList_Click"), [] {
        // Cleared first, so the list opens outside readmit mode whatever an earlier command left
        // in the flag.
        gReadmitMode = false;
        setWorkingDateAndTimeFromServer();
        gInterop().PatientListOpening();
        showPatientList();
    });
}

void cmdReminders_Click() {
    RunGuarded(kPatientCommandsModule, QStringLiteral("cmdReminders_Click"), [] {
        // Only the date is refreshed here; gCurrentTime keeps its value.
        gCurrentDate = GetServerDate();
        Call_Form(QStringLiteral("frmReminders"));
    });
}

void cmdReports_Click(QMenu* reportsMenu) {
    // popup returns at once instead of waiting for a choice, and a null menu is ignored.
    if (reportsMenu) reportsMenu->popup(QCursor::pos());
}

} // namespace tavrel

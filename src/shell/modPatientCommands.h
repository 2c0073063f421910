#pragma once
#include "core/Globals.h"
#include <QString>

class QMenu;

namespace tavrel {


// The main window's patient commands. Each works on the patient-context globals
// (gCurrentPatientID, gCurrentAdmitID, gCurrentDate, gCurrentTime, gReadmitMode).

// "enter new patient": clears the current ids, enters the infant through the
// host's new-patient dialog and opens it in the host's context and chart.
// Cancelling leaves both ids 0. Unexpected errors end in the critical-error display.
void cmdNewPatient_Click();

// "quick admission": as cmdNewPatient_Click through the quick-admission
// dialog, but a cancelled admission keeps the current patient.
void cmdQuickAdmit_Click();

// "readmit patient": explains the readmission, then shows the patient list in
// readmit mode on the server's date and time. Cancel changes nothing.
void cmdReAdmitPatient_Click();

// "view patient list" and the list menu: the patient list on the server's
// date and time, outside readmit mode.
void mnuNotesList_Click();

// "reminders": the reminders screen through the screen dispatcher, on the
// server's date.
void cmdReminders_Click();

// "reports": pops up the Reports menu at the mouse.
void cmdReports_Click(QMenu* reportsMenu);

} // namespace tavrel

#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <utility>
#include <vector>

#include "data/DateTimes.h"

class QDialog;

namespace tavrel {

// Tells the user that no subsystem provides the screen yet; during a lab
// transfer, where no message box may appear, the transfer is told instead.
void ReportScreenNotAvailable(const QString& screenName);
// Loads the registered screen and shows it modally; false when no subsystem provides it.
bool ShowRegisteredScreen(const QString& screenName);
// The same, handing the screen the user's level of its feature before it loads.
bool ShowRegisteredScreenAtLevel(const QString& screenName, int level);

// Opens a screen or report of the system by its name (matched exactly, letter
// case included). Asks the access level for SecurityName (FormName when empty)
// first, or takes level 4 while a lab transfer runs; prepares the record sets
// the screen works on and shows it modally. With FromInterface a lab screen is
// loaded hidden instead and started by cmdEdit_Click when Mode is "edit" (the
// entry at DataDateTime, and for "frmSpecialExam" with LabName), else by
// cmdAdd_Click; it stays loaded for the lab interface (LoadedLabScreen).
// DataDateTime is also the date handed to "frmSignoutSheetComments".
// Any other name that a subsystem has registered opens that screen as it is
// (unless it differs from a prepared name in letter case only). A screen that
// no subsystem has registered yet is reported as not available in this
// version and nothing opens. Unexpected errors end in the critical-error
// display, or during a lab transfer in gInterfaceErrorFlag/gInterfaceErrorText.
// Returns False only when access was refused.
bool Call_Form(const QString& FormName, bool FromInterface = false, const QString& Mode = {},
               const QDateTime& DataDateTime = zeroDateTime(), const QString& SecurityName = {},
               const QString& LabName = {});

// The reads Call_Form makes opening the lab screen for the lab interface in
// that mode (its entries, its code lists), for a caller that sends them ahead;
// none for a name that is no lab screen.
std::vector<std::pair<QString, QVariantList>> LabScreenReads(const QString& formName, const QString& mode,
                                                             const QDateTime& dataDateTime, const QString& labName);
// The table a lab screen keeps its entries in, or an empty text.
QString LabScreenTable(const QString& formName);

// The lab screen that Call_Form last loaded hidden under that name, or nullptr.
QDialog* LoadedLabScreen(const QString& formName);
// The names of the lab screens loaded hidden and not yet released.
QStringList LoadedLabScreenNames();
// Releases a hidden lab screen once the lab interface has finished with it.
void UnloadLabScreen(const QString& formName);

// Lets the host's patient chart open the patient's screens through Call_Form.
void installChartDispatcher();

} // namespace tavrel

#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <vector>

namespace tavrel {

// What the screen dispatcher (Call_Form) asks of the screens it opens by name.
// Screens are registered in core/ScreenRegistry.h as QDialog subclasses; the
// dispatcher finds these interfaces on them with dynamic_cast.

// A screen the dispatcher shows modally.
class DispatchedScreen {
public:
    virtual ~DispatchedScreen() = default;
    // The screen's load routine. The dispatcher runs it once, after it has
    // prepared the screen's record sets and before it shows or starts the
    // screen, so the screen must not run it again itself.
    virtual void Form_Load() = 0;
};

// A lab result screen. For a user it is shown modally on the record set the
// dispatcher prepared (the stay's entries, on the latest); for the lab
// interface it is loaded without being shown and started in add or edit mode,
// then filled by control name and finished through cmdOK_Click or
// cmdCancel_Click.
class BoundControl;

class DispatchedLabScreen : public DispatchedScreen {
public:
    // New: begins a new entry on the prepared record set.
    virtual void cmdAdd_Click() = 0;
    // Edit: opens the current entry of the prepared record set for change
    // (the record set may be empty when no entry lies at the lab moment).
    virtual void cmdEdit_Click() = 0;
    // Save and Close.
    virtual void cmdOK_Click() = 0;
    // Cancel and Close; the lab interface calls it on every loaded lab
    // screen when it abandons a transfer.
    virtual void cmdCancel_Click() = 0;
    // The controls bound to the entry's columns, in a stable order (the lab
    // interface finds the one of an observation's column among them).
    virtual std::vector<BoundControl*> BoundValueControls() = 0;
    // Writes the bound controls' values into the pending entry.
    virtual void SaveBoundValues() = 0;
    // Whether the screen has closed itself (after a stored entry, a cancel or an error).
    virtual bool Unloaded() const = 0;
};

// A screen class of the interop host. Each call creates a new instance, calls
// one opening operation and releases the instance; the operation returns when
// the user has closed the screen.
class DispatchedHostScreen {
public:
    virtual ~DispatchedHostScreen() = default;
    // The class's opening operation with its caller's arguments, in order.
    virtual void Open(const QVariantList& arguments) = 0;
    // The opening operation without arguments, called by name.
    virtual void ShowFrm() = 0;
};

// What the dispatcher and the screens it opens hand each other.

// The working time of day (on 1899-12-30), set with gCurrentDate when a
// patient is opened; a new lab entry starts with it.
inline QDateTime gCurrentTime;
// Editor mode set by the record picker before it dispatches a rule, extract
// or resource editor: "edit" opens gTaskReminderRuleID, gDataExtractID or
// gPatientResourceRuleID, anything else a new record. The dispatcher empties it.
inline QString gFindMode;
// Which of its tables the code-table editor frmCodesHeader shows; any letter case.
// For the three-field code-table editor: the item noun of its toolbar tips.
inline QString gCodeTableKey;
// The small code table the three-field code-table editor maintains: table,
// key and description columns, their captions, and the screen's caption,
// title and grid heading. Its opener sets them.
inline QString gCodeTableName;
inline QString gCodeTableIDColumn;
inline QString gCodeTableDescColumn;
inline QString gCodeTableIDCaption;
inline QString gCodeTableDescCaption;
inline QString gCodeTableFormCaption;
inline QString gCodeTableTitle;
inline QString gCodeTableHeading;
inline std::int32_t gTaskReminderRuleID = 0;
inline std::int32_t gDataExtractID = 0;
inline std::int32_t gPatientResourceRuleID = 0;
// True: the note-template and comment-group screens show every user's entries.
inline bool gAllUsersMode = false;
// The comment type of the comment list being worked on; handed to the host's
// note-comment-groups screen.
inline QString gCommentType;
// "maintain" or "view": how the user-defined reports screen opens.
inline QString gUserReportsMode;
// "form" once the dispatcher has opened the sign-out sheet; read by the sheet.
inline QString gOpenedByDispatcher;
// The sign-out screen's mode: "signout" gives the sign-out sheet, anything else
// the discharge planning report.
inline QString gSignoutMode;
// The department named on the workload and billing reports.
inline QString gReportDepartment;
// True only while the billing report screen is open from its command.
inline bool gBillingReportMode = false;

} // namespace tavrel

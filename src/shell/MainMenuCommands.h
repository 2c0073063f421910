#pragma once
#include "core/DispatchedScreen.h"

#include <QStringList>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <optional>
#include <span>

namespace tavrel {

class frmMain;

// Shared values the menu commands set for the screens they open.

// Whether the note-template finder offers "Apply to Current Note"; the menu opens it without.
inline bool gTemplateApplyMode = false;
// The list title, description column, key column and table of the record picker frmComboEditNew.
inline QString gComboEditCaption;
inline QString gComboEditDescColumn;
inline QString gComboEditIDColumn;
inline QString gComboEditTable;
// The Vermont Oxford module is in use; the settings screen switches it at once.
inline bool gVONModuleEnabled = false;
// Set by the admissions screen: a message was transferred into a patient during
// this visit, and its "go to patient" box was ticked at that transfer.
inline bool gAdmissionTransferred = false;
inline bool gGoToPatientAfterTransfer = false;

// Describes the languages table to the three-field code-table editor.
void languageTableGlobals();

// What a menu command opens.
enum class MenuTarget {
    HostOpen,         // a host screen through its first operation
    HostShowFrm,      // a host screen through the late-bound "ShowFrm"
    HostSecond,       // a host screen through its second operation
    CodeTable,        // CodeTableLauncher.ShowCodeTable
    CodeTableDetail,  // CodeTableLauncher.ShowCodeTableDetail
    CodesEditor,      // the code-table editor frmCodesHeader, for the table key in name
    GrowthTable,      // CodeTableLauncher.ShowGrowthReferenceTable with measure and sex
    Dispatcher,       // Call_Form, with its SecurityName where one is given
    ScreenLock,       // frees the one-editor lock of a host screen
    Window,           // a command of the main window itself
    Screen,           // a screen of this program, by the name it is registered under
};

// The three pass-through values of the access question.
struct MenuAccessOptions {
    bool option1;
    bool option2;
    bool option3;
};
inline constexpr MenuAccessOptions kMenuAccessDefault{true, true, false};   // -1, -1, 0
inline constexpr MenuAccessOptions kMenuAccessNone{false, false, false};    // 0, 0, 0
inline constexpr MenuAccessOptions kMenuAccessAll{true, true, true};        // -1, -1, -1

// One menu item's command. An item with a feature asks GetAccessLevel for it
// and goes on only at threshold or above; otherwise ReportAccessDenied is told
// the feature and nothing else happens.
struct MainMenuCommand {
    const char* item;                              // the menu item's object name
    const char* feature = nullptr;                 // nullptr: no access question here
    std::int16_t threshold = 1;
    MenuAccessOptions access = kMenuAccessDefault;
    MenuTarget target = MenuTarget::HostOpen;
    const char* name = nullptr;                    // host screen, code table, growth measure, Call_Form
                                                   // screen or locked screen
    const char* detail = nullptr;                  // growth sex, or the dispatcher's SecurityName
    QVariantList (*arguments)() = nullptr;         // a host screen's arguments
    void (*before)() = nullptr;                    // runs before the access question
    void (*after)() = nullptr;                     // runs once the screen has closed
    void (frmMain::*command)() = nullptr;          // the window's own command (Window)
};

// Every menu command of the main window that its table describes, in menu order.
std::span<const MainMenuCommand> mainMenuCommands();

// The command of that menu item, or nullptr.
const MainMenuCommand* findMainMenuCommand(const QString& item);

// Runs a menu command: its access question, then what it opens.
void RunMainMenuCommand(const MainMenuCommand& command, frmMain& window);


// Creates the host screen of that name and opens it with the operation and
// arguments; a screen the host does not provide is reported and false returned.
// Where the program has a screen of its own under that name, that screen opens
// instead, loaded and shown modally like every screen of the program.
bool OpenHostScreen(const QString& screenName, MenuTarget operation, const QVariantList& arguments = {},
                    std::optional<int> level = std::nullopt);

// Organisation ids (lower case) of the sites whose department list is kept elsewhere.
QStringList departmentLockedSites();

} // namespace tavrel

#pragma once
#include <span>

namespace tavrel {

// One entry of the main window's menu bar, in menu order.
struct MainMenuEntry {
    enum Flags : unsigned {
        None = 0,
        SubMenu = 1,           // holds the entries that name it as parent
        SeparatorBefore = 2,   // a separator stands before it
        Hidden = 4,            // not shown when the window opens
        NeverShown = 8,        // kept off the menu bar: enabled and disabled, but never shown
    };
    const char* parent;    // object name of the menu that holds it; nullptr for the menu bar
    const char* name;      // object name
    const char* caption;   // "&" marks the access key
    unsigned flags;
};

// Every menu and item of the main window, parents before their entries.
std::span<const MainMenuEntry> mainMenuTree();

} // namespace tavrel

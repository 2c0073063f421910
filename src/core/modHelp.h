#pragma once
#include <QString>
#include <span>

namespace tavrel {

// One row of the help topic table: a lower-case screen key and its help page.
struct HelpTopicEntry {
    const char* key;
    const char* topic;
};

// Every row of the help topic table, keys in alphabetical order.
std::span<const HelpTopicEntry> helpTopicTable();

// Returns the help page for the screen key, or "NoHelp.htm" when the table holds none.
QString GetHelpTopic(const QString& ScreenKey);

// Returns the path of the help file, "tavrel.chm" in the program folder.
QString HelpFilePath();

} // namespace tavrel

#pragma once
#include <QString>
#include <cstdint>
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

// Shows one help page through a short-lived interop instance; only the topic is used.
void ShowHelpTopic(std::intptr_t windowHandle, const QString& helpFile, std::int32_t command, const QString& topic);

} // namespace tavrel

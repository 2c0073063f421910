#pragma once
#include <QString>
#include <QVariant>
#include <span>

namespace tavrel {

// The kind of a built-in setting default.
enum class DefaultKind { Text, Number, Truth, Formed };

// Forms a default that depends on other settings or on the installation; returns
// false when none can be formed (the user has been told). Run-time errors propagate.
using FormDefault = bool (*)(QVariant& value);

// One key of the settings catalogue with its default and attribute word.
struct DefaultSettingEntry {
    const char* key;    // as the catalogue spells it; matched without regard to case
    DefaultKind kind;
    const char* text;   // DefaultKind::Text
    int number;         // DefaultKind::Number
    bool truth;         // DefaultKind::Truth
    FormDefault form;   // DefaultKind::Formed
    int attributes;     // bit value 1: the value is stored enciphered
};

// Every key of the settings catalogue, in catalogue order.
std::span<const DefaultSettingEntry> defaultSettingTable();

// Returns true and fills the outputs passed with the built-in default and attribute word
// of the key (any case). Returns false, leaving the outputs alone, when no default can be
// formed; a key outside the catalogue is reported as a critical error, which ends the program.
bool DefaultConfigItem(const QString& key, QVariant* value = nullptr, QVariant* attributes = nullptr);

} // namespace tavrel

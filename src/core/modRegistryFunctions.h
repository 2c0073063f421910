#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// The registry roots the program reads; the machine-wide one is the system
// settings store, the user's one the user's settings store.
enum RegistryRoot : std::uint32_t {
    HKEY_CURRENT_USER = 0x80000001,
    HKEY_LOCAL_MACHINE = 0x80000002,
};

// Value types as the registry reports them.
constexpr std::int32_t REG_NONE = 0;
constexpr std::int32_t REG_SZ = 1;
constexpr std::int32_t REG_BINARY = 3;
constexpr std::int32_t REG_MULTI_SZ = 7;

// Reads one text value; returns false, with the value empty, when the key or
// value is missing or the value is not text. One "\" at either end of the key
// path is ignored; key and value names match without regard to case.
bool ReadRegistryString(RegistryRoot rootKey, const QString& keyPath, const QString& valueName,
                        std::int32_t& valueType, QString& value);

// Points a root at an INI file in place of its settings store (tests); an
// empty path restores the store.
void setRegistryFile(RegistryRoot rootKey, const QString& iniFile);

} // namespace tavrel

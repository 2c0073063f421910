#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// Access bits of a folder, as the access check grants them.
constexpr std::uint32_t FILE_LIST_DIRECTORY = 0x1;
constexpr std::uint32_t FILE_ADD_FILE = 0x2;

// Returns true when the user may add files to the folder; otherwise false with
// the message to show (this function shows nothing).
bool Validate_Export_Folder(const QString& folder, QString& message);

// Returns true when the folder could be checked (it exists and the user may
// list it), with the access the user has in grantedAccess.
bool Get_FileFolder_Permissions(const QString& path, std::uint32_t& grantedAccess);

} // namespace tavrel

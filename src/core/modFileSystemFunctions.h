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

// Returns the user's documents folder, made first when it is missing.
QString UserDocumentsFolder();

// A file type as it ends a file name: the text without blanks, leading dots
// and every character that is not a letter or a digit ("../pdf" gives "pdf").
QString CleanFileExtension(const QString& text);

// The path of an exported file by the platform's rules: the folder (a
// backslash in it read as a separator), the name (which may hold no folder
// of its own: separators in it become "_") and, when there is one, "." and
// the cleaned file type. Shown with the platform's separators.
QString ExportFilePath(const QString& folder, const QString& name, const QString& extension);

} // namespace tavrel

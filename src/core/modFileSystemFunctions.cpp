/*
 * Checks whether the user can put exported files into a folder and builds the path such a file
 * gets. One function tries the folder through the operating system and reports what worked as
 * access bits; the other turns a missing bit into the message to show. Both run inside RunGuarded,
 * so their results are locals outside the handler that start as failure and change only at its
 * end. The file path is built from text alone, without looking at the disk.
 */
#include "core/modFileSystemFunctions.h"
#include "core/modErrorHandling.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <dirent.h>

namespace tavrel {

namespace {

const QString kFileSystemModule = QStringLiteral("modFileSystemFunctions");

// Strips only the space character, so a name made of tabs does not count as blank. " a b " gives
// first 1 and last 4, hence "a b"; with nothing but spaces the two meet and the result is empty.
QString trimSpaces(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ') ++first;
    while (last > first && text.at(last - 1) == u' ') --last;
    return text.mid(first, last - first);
}

// Asks the operating system itself: permission bits, access lists, read-only
// mounts and network shares all answer through a real attempt.
bool canListFolder(const QString& path) {
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) return false;
    ::closedir(dir);
    return true;
}

bool canAddFile(const QString& path) {
    // The run of X is replaced to make a name not yet in use, so the probe cannot overwrite a file
    // of the user's.
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".tavrel-export-check-XXXXXX")));
    return probe.open();   // removed again when the probe goes
}

} // namespace

bool Validate_Export_Folder(const QString& folder, QString& message) {
    bool valid = false;
    // A return in here leaves only the handler, not the function, so every early exit needs its
    // message set first and leaves valid false.
    RunGuarded(kFileSystemModule, QStringLiteral("Validate_Export_Folder"), [&] {
        message.clear();
        if (trimSpaces(folder).isEmpty()) {
            message = QStringLiteral("The folder name is blank.");
            return;
        }
        std::uint32_t granted = 0;
        if (!Get_FileFolder_Permissions(folder, granted)) {
            message = QStringLiteral("\"") + folder +
                      QStringLiteral("\" is not a valid folder or your Windows user account does not have "
                                     "sufficient access to it.\r\n\r\nContact your system administrator for "
                                     "assistance.");
            return;
        }
        // From here on the folder is known to exist and to be listable; only the attempt to create
        // a file failed.
        if (!(granted & FILE_ADD_FILE)) {
            message = QStringLiteral("Your Windows User Account does not have the ability to add files to the "
                                     "export folder ") +
                      folder + QStringLiteral(".\r\n\r\nPlease contact your system administrator for assistance.");
            return;
        }
        valid = true;
    });
    return valid;
}

bool Get_FileFolder_Permissions(const QString& path, std::uint32_t& grantedAccess) {
    bool checked = false;
    RunGuarded(kFileSystemModule, QStringLiteral("Get_FileFolder_Permissions"), [&] {
        // Cleared first, so that a failed check leaves no bits from an earlier call.
        grantedAccess = 0;
        // Files go into folders only: a plain file is no export folder.
        if (!QFileInfo(path).isDir() || !canListFolder(path)) return;
        grantedAccess = FILE_LIST_DIRECTORY;
        // A folder that can only be listed gives 0x1, one that also takes files 0x3; the check
        // counts as done in both cases.
        if (canAddFile(path)) grantedAccess |= FILE_ADD_FILE;
        checked = true;
    });
    return checked;
}


QString UserDocumentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(folder);
    return folder;
}

QString CleanFileExtension(const QString& text) {
    QString clean;
    for (const QChar c : text)
        if (c.isLetterOrNumber()) clean += c;
    return clean;
}

QString ExportFilePath(const QString& folder, const QString& name, const QString& extension) {
    QString file = name;
    file.replace(u'/', u'_').replace(u'\\', u'_');
    // These two names hold no separator, yet cleanPath would resolve them to the folder itself or
    // its parent.
    if (file == QLatin1String(".") || file == QLatin1String("..")) file = QStringLiteral("_");
    const QString type = CleanFileExtension(extension);
    if (!type.isEmpty()) file += u'.' + type;
    // Backslashes are turned first because QDir takes them for ordinary characters on some
    // platforms. Folder "C:\out", name "a/b" and type ".pdf" give "C:/out/a_b.pdf" before the
    // native separators are put in.
    const QString base = QString(folder).replace(u'\\', u'/');
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(base).filePath(file)));
}

} // namespace tavrel

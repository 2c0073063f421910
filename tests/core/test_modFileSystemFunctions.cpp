/*
 * Tests the check made on an export folder and the building of a file path within it.
 * Validate_Export_Folder returns the verdict and puts the reason in its message argument, using
 * different texts for a blank name, an unusable folder and one that cannot be added to.
 * ExportFilePath cleans up the name and type so that neither can lead out of the folder.
 */
#include "core/modFileSystemFunctions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tavrel {
namespace {

const QString kNoAddFilesMessage = QStringLiteral(
    "Your Windows User Account does not have the ability to add files to the export folder %1.\r\n\r\n"
    "Please contact your system administrator for assistance.");
const QString kInvalidFolderMessage = QStringLiteral(
    "\"%1\" is not a valid folder or your Windows user account does not have sufficient access to it.\r\n\r\n"
    "Contact your system administrator for assistance.");

TEST(ExportFolder, ABlankNameIsRefused) {
    for (const QString& folder : {QString(), QStringLiteral("   ")}) {
        // Starting from old text shows that the message is replaced, here by the reason and in the
        // next test by an empty string.
        QString message = QStringLiteral("stale");
        EXPECT_FALSE(Validate_Export_Folder(folder, message));
        EXPECT_EQ(message, QStringLiteral("The folder name is blank."));
    }
}

TEST(ExportFolder, AWritableFolderPassesAndKeepsNoTraceOfTheCheck) {
    QTemporaryDir folder;
    QString message = QStringLiteral("stale");
    EXPECT_TRUE(Validate_Export_Folder(folder.path(), message));
    EXPECT_EQ(message, QString());
    // Hidden entries are listed too, so a leftover probe file with a leading dot would be found.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(ExportFolder, WhatIsNoFolderIsNamedInQuotes) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("notes.txt"));
    // The temporary QFile closes at the end of the statement and leaves an empty file, which
    // exists but is no folder.
    QFile(file).open(QIODevice::WriteOnly);
    const QString missing = folder.filePath(QStringLiteral("missing"));
    // The folder is checked as passed: surrounding blanks make it another name.
    const QString padded = QStringLiteral(" ") + folder.path() + QStringLiteral(" ");
    for (const QString& path : {missing, file, padded}) {
        SCOPED_TRACE(path.toStdString());
        QString message;
        EXPECT_FALSE(Validate_Export_Folder(path, message));
        EXPECT_EQ(message, kInvalidFolderMessage.arg(path));
    }
}

// Permission bits do not stop root, so the folder that can be listed but not
// added to is /proc, where nobody can create a file; an ordinary user also
// gets a folder whose write permission was taken away.
TEST(ExportFolder, AFolderThatCanBeListedButNotWrittenIsRefused) {
    QStringList folders{QStringLiteral("/proc")};
    QTemporaryDir readOnly;
    if (::geteuid() != 0) {
        QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::ExeOwner);
        folders << readOnly.path();
    }
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        std::uint32_t granted = 0;
        EXPECT_TRUE(Get_FileFolder_Permissions(folder, granted));
        // Reading the permissions succeeds; the result holds the listing right and no other bit.
        EXPECT_EQ(granted, FILE_LIST_DIRECTORY);
        QString message;
        EXPECT_FALSE(Validate_Export_Folder(folder, message));
        EXPECT_EQ(message, kNoAddFilesMessage.arg(folder));
    }
    // Gives the write permission back before the temporary folder is removed.
    QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Slashes and backslashes in the name become underscores, so "..\..\etc/passwd" turns into
// ".._.._etc_passwd". A name of just ".." becomes "_". The type loses its leading dots and
// slashes, so "../../x" ends as ".x", and a blank type adds no dot.
TEST(ExportFilePath, TheNameAndTypeStayInsideTheFolder) {
    struct Case {
        const char* folder;
        const char* name;
        const char* type;
        const char* path;
    } cases[] = {
        {"/srv/notes", "Note_1", "PDF", "/srv/notes/Note_1.PDF"},
        {"/srv/notes/", "Note_1", ".pdf", "/srv/notes/Note_1.pdf"},
        {"C:\\Notes\\", "Note_1", "pdf", "C:/Notes/Note_1.pdf"},
        {"/srv/notes", "..\\..\\etc/passwd", "pdf", "/srv/notes/.._.._etc_passwd.pdf"},
        {"/srv/notes", "..", "", "/srv/notes/_"},
        {"/srv/notes", "Note_1", "../../x", "/srv/notes/Note_1.x"},
        {"/srv/notes", "Note_1", " ", "/srv/notes/Note_1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFilePath(QString::fromLatin1(c.folder), QString::fromLatin1(c.name), QString::fromLatin1(c.type)),
                  QDir::toNativeSeparators(QString::fromLatin1(c.path)))
            << c.folder << " " << c.name << " " << c.type;
}

} // namespace
} // namespace tavrel

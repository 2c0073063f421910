/*
 * Checks two ways of putting a painted file in place: ReplaceFileByRename over an old file, and
 * PublishNewFile under a name that should be free. Both hand a callback a temporary path to write
 * to, and its bool result says whether the painting succeeded. Each test works in its own
 * temporary folder and lists it with hidden files included, so a leftover temporary file shows up
 * as an extra name.
 */
#include "core/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// The marker text keeps a file that cannot be opened distinct from an empty one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// ASSERT_TRUE returns from this helper alone, so the calling test runs on after a failed open. The
// QFile closes on return, which flushes the content before the callback reports success.
void writeTo(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(FileReplace, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    writeTo(path, "old");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    QString written;
    // The callback leaves a partial file behind and returns false, so the call must both keep
    // "old" and remove that partial file.
    EXPECT_FALSE(ReplaceFileByRename(path, [&](const QString& temporaryPath) {
        written = temporaryPath;
        writeTo(temporaryPath, "half a pa");
        return false;
    }));
    EXPECT_EQ(QFileInfo(written).dir(), QDir(dir.path())) << "painted in the target's folder";
    EXPECT_EQ(contentOf(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.pdf")});

    EXPECT_TRUE(ReplaceFileByRename(path, [&](const QString& temporaryPath) {
        writeTo(temporaryPath, "new");
        return true;
    }));
    EXPECT_EQ(contentOf(path), QByteArray("new"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.pdf")});
    EXPECT_TRUE(QFile::permissions(path).testFlag(QFile::ReadGroup)) << "the replaced file keeps its rights";
}

} // namespace

namespace {

// A file that takes the name while the new one is painted is kept, and the
// painted one goes; a free name takes the painted file.
TEST(FileReplace, ANewFileNeverGoesOverOneThatAppearedMeanwhile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note 10.pdf"));
    bool existed = false;
    // The rival file is written inside the callback, after PublishNewFile has started, so a check
    // for the name made before painting could not notice it.
    EXPECT_FALSE(PublishNewFile(path, [&](const QString& temporaryPath) {
        writeTo(path, "another's");
        writeTo(temporaryPath, "ours");
        return true;
    }, nullptr, &existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(contentOf(path), QByteArray("another's"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("note 10.pdf")});

    const QString fresh = dir.filePath(QStringLiteral("note 11.pdf"));
    EXPECT_TRUE(PublishNewFile(fresh, [&](const QString& temporaryPath) {
        writeTo(temporaryPath, "ours");
        return true;
    }, nullptr, &existed));
    // The flag still holds true from the first call, so this also shows that a successful call
    // sets it back.
    EXPECT_FALSE(existed);
    EXPECT_EQ(contentOf(fresh), QByteArray("ours"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

} // namespace

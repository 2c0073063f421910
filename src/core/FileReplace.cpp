#include "core/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tavrel {

namespace {

// The rights a plain new file gets: read and write for all, less the umask.
QFile::Permissions newFilePermissions() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;
    QFile::Permissions p;
    if (mode & S_IRUSR) p |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & S_IWUSR) p |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & S_IRGRP) p |= QFile::ReadGroup;
    if (mode & S_IWGRP) p |= QFile::WriteGroup;
    if (mode & S_IROTH) p |= QFile::ReadOther;
    if (mode & S_IWOTH) p |= QFile::WriteOther;
    return p;
}

} // namespace

bool ReplaceFileByRename(const QString& path, const std::function<bool(const QString& temporaryPath)>& write,
                         QString* errorText) {
    auto fail = [&](const QString& why) {
        if (errorText) *errorText = why;
        return false;
    };
    const QFileInfo target(path);
    QTemporaryFile temporary(target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
    if (!temporary.open()) return fail(temporary.errorString());
    const QString temporaryPath = temporary.fileName();
    temporary.close();
    if (!write(temporaryPath)) return fail(QString());
    temporary.setPermissions(target.exists() ? QFile(path).permissions() : newFilePermissions());
    // rename() replaces the target in one step; a reader sees the old file or the new one.
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    temporary.setAutoRemove(false);
    return true;
}

} // namespace tavrel

#include "core/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// False, with the reason in errorText when asked for.
bool Failed(QString* errorText, const QString& why) {
    if (errorText) *errorText = why;
    return false;
}

// Writes a hidden temporary file beside `path` through `write`; false (with
// the reason in errorText) when it cannot be made or written.
bool WriteBeside(const QString& path, QTemporaryFile& temporary,
                 const std::function<bool(const QString& temporaryPath)>& write, QString* errorText) {
    const QFileInfo target(path);
    temporary.setFileTemplate(target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
    if (!temporary.open()) return Failed(errorText, temporary.errorString());
    const QString temporaryPath = temporary.fileName();
    temporary.close();
    return write(temporaryPath) || Failed(errorText, QString());
}

} // namespace

bool ReplaceFileByRename(const QString& path, const std::function<bool(const QString& temporaryPath)>& write,
                         QString* errorText) {
    QTemporaryFile temporary;
    if (!WriteBeside(path, temporary, write, errorText)) return false;
    const QString temporaryPath = temporary.fileName();
    const QFileInfo target(path);
    temporary.setPermissions(target.exists() ? QFile(path).permissions() : newFilePermissions());
    // rename() replaces the target in one step; a reader sees the old file or the new one.
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0)
        return Failed(errorText, QString::fromLocal8Bit(std::strerror(errno)));
    temporary.setAutoRemove(false);
    return true;
}

bool PublishNewFile(const QString& path, const std::function<bool(const QString& temporaryPath)>& write,
                    QString* errorText, bool* existed) {
    if (existed) *existed = false;
    QTemporaryFile temporary;
    if (!WriteBeside(path, temporary, write, errorText)) return false;
    const QString temporaryPath = temporary.fileName();
    temporary.setPermissions(newFilePermissions());
    const QByteArray from = QFile::encodeName(temporaryPath);
    const QByteArray to = QFile::encodeName(path);
    // Never over an existing file: the kernel refuses the name when it is taken.
    int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without that rename: a hard link is as exclusive.
        result = ::link(from.constData(), to.constData());
        if (result == 0) ::unlink(from.constData());
    }
    if (result != 0) {
        if (errno == EEXIST && existed) *existed = true;
        return Failed(errorText, QString::fromLocal8Bit(std::strerror(errno)));
    }
    temporary.setAutoRemove(false);
    return true;
}

} // namespace tavrel

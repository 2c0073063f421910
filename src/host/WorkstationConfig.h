#pragma once
#include "data/RuntimeError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

namespace tavrel {

// The error a workstation configuration raises when its file cannot be read or
// written (0x80070005, access denied).
inline constexpr long kAccessDeniedError = -2147024891;

// The workstation's own configuration: the INI file "Tavrel.ini" in the program
// folder, or, for a run given a data folder (TAVREL_DATA_DIR), in that folder's
// "config" folder, so that several databases served from one program folder
// each keep their own. Entries the program reads:
//   DatabaseConfigFilePath  where the database configuration file lies
//   ConfigPassPhrase        the pass phrase of enciphered configuration values
//                           (when absent, the installation's default applies)
//   DatabaseUpdateLogin     the update login (default "corvantauser")
//   DatabaseReadOnlyLogin   the read-only login (default "qxlreader")
// Entry names match without regard to case.
//
// Kept whole in this header: start-up reads it before anything else is wired,
// and the layers above use it without linking the host stand-ins.
class WorkstationConfig {
public:
    static constexpr const char* kFileName = "Tavrel.ini";
    static constexpr const char* kDataFolderVariable = "TAVREL_DATA_DIR";

    // The data folder this run was given, or empty.
    static QString DataFolder() {
        const QString folder = qEnvironmentVariable(kDataFolderVariable).trimmed();
        return folder.isEmpty() ? QString() : QDir(folder).absolutePath();
    }

    // The folder of this run's own files (the workstation file, the running-copy
    // lock): the data folder's "config" folder, or empty without a data folder.
    static QString DataConfigFolder() {
        const QString data = DataFolder();
        return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("config"));
    }

    // The folder whose workstation file this run reads.
    static QString Folder() {
        const QString config = DataConfigFolder();
        return config.isEmpty() ? QCoreApplication::applicationDirPath() : config;
    }

    // Points every later Load at this file in place of the folder's (tests); an
    // empty path restores the folder's file.
    static void setFileOverride(const QString& path) { fileOverride() = path; }

    // Loads the folder's configuration file; a missing file is an empty
    // configuration. Raises kAccessDeniedError when the file cannot be read.
    void Load(const QString& folder) {
        const QString file = fileOverride().isEmpty() ? QDir(folder).filePath(QString::fromLatin1(kFileName))
                                                      : fileOverride();
        const QFileInfo info(file);
        if (info.exists() && (!info.isFile() || !info.isReadable())) accessDenied(file);
        auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
        if (settings->status() == QSettings::AccessError) accessDenied(file);
        if (settings->status() == QSettings::FormatError)
            throw RuntimeError(err::InvalidProcedureCall,
                               QStringLiteral("The workstation configuration file %1 cannot be read.").arg(file),
                               QStringLiteral("WorkstationConfig"));
        mFile = file;
        mSettings = std::move(settings);
    }

    // Loads this run's file (Folder()).
    void Load() { Load(Folder()); }

    // Returns true with the stored value, or false with an empty value when the
    // entry is not stored.
    bool GetValue(const QString& name, QString& value) const {
        value.clear();
        const QString key = storedKey(loaded(), name);
        if (key.isEmpty()) return false;
        const QVariant stored = mSettings->value(key);
        // An unquoted value with commas reads back as a list.
        value = stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(QStringLiteral(", "))
                                                           : stored.toString();
        return true;
    }

    // The stored value of the entry, or the default when none is stored.
    QString Value(const QString& name, const QString& defaultValue = {}) const {
        QString value;
        return GetValue(name, value) ? value : defaultValue;
    }

    // Stores the entry and writes the file at once; a new file is readable by its
    // owner only. Raises kAccessDeniedError, with the entry unchanged, when the
    // file cannot be written.
    void SetValue(const QString& name, const QString& value) {
        QSettings& settings = loaded();
        QString key = storedKey(settings, name);
        if (key.isEmpty()) key = name;
        const bool existed = settings.contains(key);
        const QVariant before = settings.value(key);
        const QFileInfo info(mFile);
        if (info.exists() && !info.isWritable()) accessDenied(mFile);
        // The file may hold the pass phrase: a new one is its owner's alone.
        const bool created = !info.exists();
        if (created) {
            QFile file(mFile);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        settings.setValue(key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            if (existed)
                settings.setValue(key, before);
            else
                settings.remove(key);
            // A settings object keeps its first error; start afresh for the next write.
            mSettings.reset();
            mSettings = std::make_unique<QSettings>(mFile, QSettings::IniFormat);
            accessDenied(mFile);
        }
    }

    // The file this configuration was loaded from, or empty before Load.
    const QString& fileName() const { return mFile; }

private:
    static QString& fileOverride() {
        static QString path;
        return path;
    }

    [[noreturn]] static void accessDenied(const QString& file) {
        throw RuntimeError(kAccessDeniedError, QStringLiteral("Access is denied."), file);
    }

    QSettings& loaded() const {
        if (!mSettings) raiseError(err::ObjectVariableNotSet, QStringLiteral("WorkstationConfig"));
        return *mSettings;
    }

    static QString storedKey(const QSettings& settings, const QString& name) {
        if (settings.contains(name)) return name;
        const QStringList keys = settings.allKeys();
        for (const QString& key : keys)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return key;
        return {};
    }

    QString mFile;
    std::unique_ptr<QSettings> mSettings;
};

} // namespace tavrel

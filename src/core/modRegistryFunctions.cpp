/*
 * Reads text values addressed like Windows registry entries out of QSettings stores. A read picks
 * the store for the root, joins key path and value name into one settings key, finds that key
 * without regard to case and accepts the value only when it is text. The map of replacement files
 * is shared by the whole process, and since each read opens its store anew, a change to the map
 * counts from the next read on.
 */
#include "core/modRegistryFunctions.h"

#include <QHash>
#include <QSettings>
#include <QStringList>
#include <memory>

namespace tavrel {

namespace {

QHash<std::uint32_t, QString>& registryFiles() {
    static QHash<std::uint32_t, QString> files;
    return files;
}

std::unique_ptr<QSettings> openRegistryRoot(RegistryRoot root) {
    // A root without an entry gives an empty text here, and the lookup adds nothing to the map.
    const QString file = registryFiles().value(root);
    if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
    switch (root) {
    case HKEY_LOCAL_MACHINE:
        return std::make_unique<QSettings>(QSettings::SystemScope, QStringLiteral("Tavrel"), QStringLiteral("Tavrel"));
    case HKEY_CURRENT_USER:
        return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Tavrel"), QStringLiteral("Tavrel"));
    }
    return nullptr;
}

// The registry ignores case in key and value names; the settings files do not.
QString findRegistryKey(const QSettings& store, const QString& key) {
    // An exact match wins over keys that differ only in case and spares the walk through the whole
    // list.
    if (store.contains(key)) return key;
    const QStringList keys = store.allKeys();
    for (const QString& candidate : keys)
        if (candidate.compare(key, Qt::CaseInsensitive) == 0) return candidate;
    return {};
}

// The type follows from what QSettings hands back. In an INI file a plain 5 arrives as text and is
// REG_SZ, while an unquoted value with commas arrives as a list and is REG_MULTI_SZ.
std::int32_t registryType(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString: return REG_SZ;
    case QMetaType::QStringList: return REG_MULTI_SZ;
    case QMetaType::QByteArray: return REG_BINARY;
    default: return REG_NONE;
    }
}

} // namespace

bool ReadRegistryString(RegistryRoot rootKey, const QString& keyPath, const QString& valueName,
                        std::int32_t& valueType, QString& value) {
    value.clear();
    QString path = keyPath;
    if (path.endsWith(u'\\')) path.chop(1);
    if (path.startsWith(u'\\')) path.remove(0, 1);
    const auto store = openRegistryRoot(rootKey);
    if (!store) return false;
    path.replace(u'\\', u'/');
    // Key path "\Software\App\" and value name "Path" give "Software/App/Path". If one part is
    // empty the other stands alone, so that no stray slash spoils the match.
    const QString wanted = path.isEmpty() ? valueName : valueName.isEmpty() ? path : path + u'/' + valueName;
    const QString key = findRegistryKey(*store, wanted);
    if (key.isEmpty()) return false;
    const QVariant stored = store->value(key);
    // Written only once the key is found: a missing key leaves the caller's type as it was, a
    // value of another type reports that type.
    valueType = registryType(stored);
    if (valueType != REG_SZ) return false;
    value = stored.toString();
    return true;
}

void setRegistryFile(RegistryRoot rootKey, const QString& iniFile) {
    if (iniFile.isEmpty())
        registryFiles().remove(rootKey);
    else
        registryFiles().insert(rootKey, iniFile);
}

} // namespace tavrel

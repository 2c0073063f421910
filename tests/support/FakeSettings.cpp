#include "support/FakeSettings.h"

#include "core/SiteSettingKinds.h"

namespace tavrel::test {

QHash<QString, QVariant>& installFakeSettings() {
    static QHash<QString, QVariant> values;
    values.clear();
    // No built-in defaults: a value that does not read is refused, as a setting without a default is.
    setConfigItemDefaultReader({});
    ForgetToldSettings();
    setConfigItemReader([](const QString& key) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key().compare(key, Qt::CaseInsensitive) == 0) return it.value();
        // A setting that fails closed is read as the store gives a site without its row (the built-in default
        // added): no value at all would be told.
        const SiteSettingSpec* spec = FindSiteSetting(key);
        if (spec && spec->builtIn && SiteSettingFailsClosed(*spec)) return QVariant(QString::fromLatin1(spec->builtIn));
        return QVariant();
    });
    return values;
}

} // namespace tavrel::test

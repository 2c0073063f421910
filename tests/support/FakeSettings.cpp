#include "support/FakeSettings.h"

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
        return QVariant();
    });
    return values;
}

} // namespace tavrel::test

#include "core/ConfigItem.h"
#include "core/SiteSettingKinds.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "platform/UiSeam.h"

#include <QSet>

namespace tavrel {

namespace {
ConfigItemReader& reader() {
    static ConfigItemReader r;
    return r;
}

ConfigItemReader& defaultReader() {
    static ConfigItemReader r;
    return r;
}

QSet<QString>& toldSettings() {
    static QSet<QString> told;
    return told;
}

const SiteSettingSpec& specOf(const QString& key, SiteSettingKind kind) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    // A reader of a key the table does not give this kind is a fault of the program, refused by name.
    if (!spec || spec->kind != kind)
        raiseUnreadableStoredValue(QStringLiteral("the site setting %1 (it has no kind of its own)").arg(key));
    return *spec;
}

// The stored value read as its kind, else the default the store gives (told
// once), else refused in words.
template <typename T, typename Read>
T readTyped(const QString& key, SiteSettingKind kind, Read read) {
    const SiteSettingSpec& spec = specOf(key, kind);
    const QVariant stored = ConfigItem(key);
    if (!stored.isNull())
        if (const std::optional<T> value = read(spec, VbText(stored))) return *value;
    const QVariant fallback = spec.builtIn         ? QVariant(QString::fromLatin1(spec.builtIn))
                              : defaultReader() ? defaultReader()(QString::fromLatin1(spec.key))
                                                : QVariant();
    const std::optional<T> byDefault = fallback.isNull() ? std::nullopt : read(spec, VbText(fallback));
    if (!byDefault)
        throw RuntimeError(dberr::UnreadableStoredValue, UnreadableSettingText(QString::fromLatin1(spec.key), stored));
    // A setting without a value takes its built-in default, as the store gives it to a site without the row.
    if (stored.isNull()) return *byDefault;
    const QString toldKey = QString::fromLatin1(spec.key).toLower() + u'\n' + VbText(stored) + u'\n' +
                            (stored.isNull() ? u'0' : u'1');
    if (!toldSettings().contains(toldKey)) {
        toldSettings().insert(toldKey);
        MsgBox(UnreadableSettingText(QString::fromLatin1(spec.key), stored, SiteSettingStoredForm(spec, VbText(fallback))), vbOKOnly,
               QStringLiteral("Site Settings"));
    }
    return *byDefault;
}

} // namespace

void setConfigItemReader(ConfigItemReader r) { reader() = std::move(r); }
void setConfigItemDefaultReader(ConfigItemReader r) { defaultReader() = std::move(r); }

QVariant ConfigItem(const QString& key) {
    if (!reader())
        throw RuntimeError(err::ObjectVariableNotSet, QStringLiteral("The settings store is not available."),
                           QStringLiteral("ConfigItem"));
    return reader()(key);
}

QString UnreadableSettingText(const QString& key, const QVariant& stored, const QString& used) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    const QString holds = stored.isNull() ? QStringLiteral("holds no value")
                                          : QStringLiteral("holds \"%1\"").arg(VbText(stored));
    const QString takes = spec ? SiteSettingKindWords(*spec) : QStringLiteral("a value of its kind");
    const QString name = spec ? QString::fromLatin1(spec->key) : key.trimmed();
    if (used.isNull())
        return QStringLiteral("The site setting %1 %2, which is not %3.  Please have it corrected.")
            .arg(name, holds, takes);
    return QStringLiteral("The site setting %1 %2, which is not %3: %4 is used until an administrator corrects it.")
        .arg(name, holds, takes, used);
}

void ForgetToldSettings() { toldSettings().clear(); }

bool ConfigItemBool(const QString& key) {
    const SiteSettingSpec& spec = specOf(key, SiteSettingKind::YesNo);
    // No value at all is no: the switches are off until a site turns them on.
    if (ConfigItem(key).isNull()) return false;
    return readTyped<bool>(QString::fromLatin1(spec.key), SiteSettingKind::YesNo,
                           [](const SiteSettingSpec&, const QString& text) { return ReadSettingYesNo(text); });
}

std::int32_t ConfigItemNumber(const QString& key) {
    return readTyped<std::int32_t>(key, SiteSettingKind::Number, [](const SiteSettingSpec& spec, const QString& text) {
        return ReadSettingNumber(spec, text);
    });
}

QTime ConfigItemTime(const QString& key) {
    return readTyped<QTime>(key, SiteSettingKind::Time,
                            [](const SiteSettingSpec&, const QString& text) { return ReadSettingTime(text); });
}

QString ConfigItemText(const QString& key) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    if (!spec) raiseUnreadableStoredValue(QStringLiteral("the site setting %1 (it has no kind of its own)").arg(key));
    return VbText(ConfigItem(key));
}

} // namespace tavrel

#include "core/ConfigItem.h"
#include "core/SiteSettingKinds.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "platform/UiSeam.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <utility>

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

// The words of settings told while the shared connection holds rows: told
// once its transaction is over, committed or rolled back.
class ToldAfterTransaction final : public TransactionParticipant {
public:
    void add(const QString& text) {
        if (!pending.contains(text)) pending << text;
    }
    void transactionUndone(int depth, bool) override {
        if (depth == 0) tell();
    }
    void transactionKept(int depth) override {
        if (depth == 0) tell();
    }

private:
    void tell() {
        const QStringList texts = std::exchange(pending, {});
        for (const QString& text : texts) MsgBox(text, vbOKOnly, QStringLiteral("Site Settings"));
    }
    QStringList pending;
};

std::shared_ptr<ToldAfterTransaction>& toldAfterTransaction() {
    static auto told = std::make_shared<ToldAfterTransaction>();
    return told;
}

QStringList*& collectedTold() {
    static QStringList* collected = nullptr;
    return collected;
}

// Tells what a setting holds once a run: to the collector of the start, after
// the shared connection's transaction, or now.
void tellOnce(const QString& key, const QVariant& stored, const QString& text) {
    const QString toldKey =
        key.toLower() + u'\n' + VbText(stored) + u'\n' + (stored.isNull() ? u'0' : u'1');
    if (toldSettings().contains(toldKey)) return;
    toldSettings().insert(toldKey);
    if (QStringList* collected = collectedTold()) {
        *collected << text;
        return;
    }
    Connection& cn = DE1().CNN1;
    if (cn.inTransaction()) {
        toldAfterTransaction()->add(text);
        cn.joinTransaction(toldAfterTransaction());
        return;
    }
    MsgBox(text, vbOKOnly, QStringLiteral("Site Settings"));
}

// The stored value read as its kind; what does not read gives the new site's
// value or the built-in default (told), else is refused in words. No value at
// all is told only for a setting that has no built-in default but a new site's
// value, one that fails closed, or where the site must have the setting
// (`required`): then it is told as any value that does not read.
template <typename T, typename Read>
T readStored(const SiteSettingSpec& spec, const QVariant& stored, Read read, QString* told, bool required = false) {
    if (!stored.isNull())
        if (const std::optional<T> value = read(spec, VbText(stored))) return *value;
    const QString key = QString::fromLatin1(spec.key);
    // One reading for every reader and every rule that checks a value against it (SiteSettingReadInstead).
    const SiteSettingInstead instead = SiteSettingReadInstead(spec, stored, required);
    QVariant fallback = instead.value;
    if (fallback.isNull() && defaultReader()) fallback = defaultReader()(key);
    const std::optional<T> byDefault = fallback.isNull() ? std::nullopt : read(spec, VbText(fallback));
    if (!byDefault) throw RuntimeError(dberr::UnreadableStoredValue, UnreadableSettingText(key, stored));
    if (instead.told && told) *told = UnreadableSettingText(key, stored, SiteSettingStoredForm(spec, VbText(fallback)));
    return *byDefault;
}

template <typename T, typename Read>
T readTyped(const QString& key, SiteSettingKind kind, Read read, bool required = false) {
    const SiteSettingSpec& spec = specOf(key, kind);
    const QVariant stored = ConfigItem(key);
    QString told;
    const T value = readStored<T>(spec, stored, read, &told, required);
    if (!told.isEmpty()) tellOnce(QString::fromLatin1(spec.key), stored, told);
    return value;
}

std::optional<bool> readYesNo(const SiteSettingSpec&, const QString& text) { return ReadSettingYesNo(text); }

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
    return readTyped<bool>(QString::fromLatin1(spec.key), SiteSettingKind::YesNo, readYesNo);
}

bool ConfigItemBoolRequired(const QString& key) {
    return readTyped<bool>(key, SiteSettingKind::YesNo, readYesNo, true);
}

bool SettingBoolFromStored(const QString& key, const QVariant& stored, QString& told) {
    const SiteSettingSpec& spec = specOf(key, SiteSettingKind::YesNo);
    told.clear();
    if (stored.isNull()) return false;
    return readStored<bool>(spec, stored, readYesNo, &told);
}

std::int32_t ConfigItemNumber(const QString& key) {
    return readTyped<std::int32_t>(key, SiteSettingKind::Number, [](const SiteSettingSpec& spec, const QString& text) {
        return ReadSettingNumber(spec, text);
    });
}

std::optional<std::int32_t> ConfigItemNumberOrBlank(const QString& key) {
    const SiteSettingSpec& spec = specOf(key, SiteSettingKind::Number);
    const QVariant stored = ConfigItem(key);
    if (spec.mayBeBlank && !stored.isNull() && VbText(stored).trimmed().isEmpty()) return std::nullopt;
    return ConfigItemNumber(key);
}

QTime ConfigItemTime(const QString& key) {
    return readTyped<QTime>(key, SiteSettingKind::Time,
                            [](const SiteSettingSpec&, const QString& text) { return ReadSettingTime(text); });
}

std::optional<QTime> ConfigItemTimeOrBlank(const QString& key) {
    const SiteSettingSpec& spec = specOf(key, SiteSettingKind::Time);
    const QVariant stored = ConfigItem(key);
    if (spec.mayBeBlank && (stored.isNull() || VbText(stored).trimmed().isEmpty())) return std::nullopt;
    const std::optional<QTime> time = ReadSettingTime(VbText(stored));
    if (time || !spec.mayBeBlank) return time ? time : std::optional<QTime>(ConfigItemTime(key));
    // A time that does not read stands for the one its setting falls back to, blank included.
    const QString fallback = SiteSettingFallback(spec).toString();
    const std::optional<QTime> used = ReadSettingTime(fallback);
    tellOnce(QString::fromLatin1(spec.key), stored,
             UnreadableSettingText(QString::fromLatin1(spec.key), stored,
                                   used ? used->toString(QStringLiteral("HH:mm")) : QStringLiteral("no time")));
    return used;
}

QString ConfigItemChoice(const QString& key) {
    const SiteSettingSpec& spec = specOf(key, SiteSettingKind::Choice);
    const QVariant stored = ConfigItem(key);
    const auto read = [](const SiteSettingSpec& s, const QString& text) -> std::optional<QString> {
        if (!SiteSettingKindRefusal(QString::fromLatin1(s.key), text).isEmpty()) return std::nullopt;
        return SiteSettingStoredForm(s, text);
    };
    QString told;
    const QString value = readStored<QString>(spec, stored, read, &told);
    if (!told.isEmpty()) tellOnce(QString::fromLatin1(spec.key), stored, told);
    return value;
}

CollectToldSettings::CollectToldSettings() : mOuter(collectedTold()) { collectedTold() = &mTold; }
CollectToldSettings::~CollectToldSettings() { collectedTold() = mOuter; }

QString ConfigItemText(const QString& key) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    if (!spec) raiseUnreadableStoredValue(QStringLiteral("the site setting %1 (it has no kind of its own)").arg(key));
    return VbText(ConfigItem(key));
}

QString ConfigItemTextRequired(const QString& key) {
    const SiteSettingSpec& spec = specOf(key, SiteSettingKind::Text);
    const QVariant stored = ConfigItem(key);
    if (!stored.isNull()) return VbText(stored);
    const QString fallback = SiteSettingFallback(spec).toString();
    // Without a value of its own to fall back to, no value reads as empty, as for any text.
    if (fallback.isEmpty()) return {};
    tellOnce(QString::fromLatin1(spec.key), stored, UnreadableSettingText(QString::fromLatin1(spec.key), stored, fallback));
    return fallback;
}

} // namespace tavrel

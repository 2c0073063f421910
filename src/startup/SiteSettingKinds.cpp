/*
 * Decides what sort of value a site setting takes and words the refusal for a value that does not
 * fit. The key is looked up in a fixed table, and the kind found there picks the test the text
 * must pass. An empty result means the value is accepted; any other result is the message to show.
 * Nothing is stored here, so a caller has to ask for the refusal before it writes the setting.
 */
#include "startup/SiteSettingKinds.h"

#include "data/TypedNumbers.h"

#include "data/RuntimeError.h"
#include "startup/DateConversion.h"

#include <QDateTime>
#include <QStringList>

namespace tavrel {

namespace {

struct KeyKind {
    const char* key;
    SiteSettingKind kind;
};

using K = SiteSettingKind;
// The search takes the first match, so a second row for the same key would have no effect. A key
// without a row counts as Text, and its values go unchecked.
constexpr KeyKind kKinds[] = {
    // Read as numbers at the start and by the login.
    {"AutoLockoutMinutes", K::Number},
    {"AutoLogoutMinutes", K::Number},
    {"LowCriticalColor", K::Number},
    {"LowWarningColor", K::Number},
    {"HighWarningColor", K::Number},
    {"HighCriticalColor", K::Number},
    {"LockNFailedAttempts", K::Number},
    {"FailedCheckMinutes", K::Number},
    {"FailedLockoutMinutes", K::Number},
    {"MinPasswordLength", K::Number},
    {"MaxPasswordLength", K::Number},
    {"MaxPasswordDays", K::Number},
    {"UserInactiveDays", K::Number},
    {"SigningPINMinLength", K::Number},
    {"SigningPINMaxLength", K::Number},
    {"MDMLineWidth", K::Number},
    {"MDMNoteIndentOutlineTopic", K::Number},
    {"MDMNoteIndentComment", K::Number},
    // Read as yes/no at the start.
    {"AuditTrailOn", K::YesNo},
    {"NursingFlowsheetEnabled", K::YesNo},
    {"ReminderGenerationEnabled", K::YesNo},
    {"FlashReminderButton", K::YesNo},
    {"MedFlowsheetEnabled", K::YesNo},
    {"NursingDARFormat", K::YesNo},
    {"RangeChecking", K::YesNo},
    {"SigningPIN", K::YesNo},
    {"RequirePasswordAtSigning", K::YesNo},
    {"UseCorvantaInterface", K::YesNo},
    {"CorvantaMDM", K::YesNo},
    {"NoteExportEnabled", K::YesNo},
    // Times of day.
    {"FlowsheetStartTime", K::Time},
    {"DailyExtractRunTime", K::Time},
    {"UnitTimeZone", K::Zone},
    {"NotesExportFileNameFormat", K::FileNameFormat},
    {"FlowsheetExportFileNameFormat", K::FileNameFormat},
};

// Zone names the zone files hold that are no place's zone: the machine's own
// link, the zone of an unset machine, the rules' template.
const QStringList kNoUnitZones{QStringLiteral("localtime"), QStringLiteral("Factory"),
                               QStringLiteral("posixrules")};

// A RuntimeError from ToDateTime counts as a plain no, like a result that is not valid, so the
// caller can word its own refusal.
bool readsAsMoment(const QString& text) {
    try {
        return ToDateTime(QVariant(text)).isValid();
    } catch (const RuntimeError&) {
        return false;
    }
}

} // namespace

SiteSettingKind SiteSettingKindOf(const QString& key) {
    const QString trimmed = key.trimmed();
    // The whole key is compared: " signingpin " is trimmed, matches SigningPIN and gives YesNo; it
    // is not mistaken for SigningPINMinLength, which is a Number.
    for (const KeyKind& k : kKinds)
        if (trimmed.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0) return k.kind;
    return SiteSettingKind::Text;
}

// Takes a typed number as well as the two words, in upper or lower case.
bool ReadsAsSettingYesNo(const QString& text) {
    const QString t = text.trimmed();
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || ReadTypedNumber(t).has_value();
}

QString SiteSettingKindRefusal(const QString& key, const QString& value) {
    return SiteSettingKindRefusal(key, value, SiteSettingKindOf(key));
}

QString SiteSettingKindRefusal(const QString& key, const QString& value, SiteSettingKind kind) {
    const QString name = key.trimmed();
    // All three texts go in with one arg call, so a value that itself contains "%1" is shown as it
    // was typed.
    const auto refuse = [&](const QString& kind) {
        return QStringLiteral("The setting %1 takes %2; \"%3\" is not one.  Nothing was written.").arg(name, kind, value);
    };
    switch (kind) {
    case SiteSettingKind::Text:
        return {};
    case SiteSettingKind::Number:
        return ReadTypedNumber(value).has_value() ? QString() : refuse(QStringLiteral("a number"));
    case SiteSettingKind::YesNo:
        return ReadsAsSettingYesNo(value) ? QString() : refuse(QStringLiteral("True or False"));
    // No row of the table has this kind; it is reached when a caller passes the kind itself.
    case SiteSettingKind::Date:
        return readsAsMoment(value) ? QString() : refuse(QStringLiteral("a date"));
    case SiteSettingKind::Time:
        return readsAsMoment(value) ? QString() : refuse(QStringLiteral("a time of day"));
    case SiteSettingKind::Zone:
        // The second test catches a name below a folder, such as "posix/localtime". A text that
        // matches neither test passes, an empty one included.
        for (const QString& no : kNoUnitZones)
            if (value.trimmed().compare(no, Qt::CaseInsensitive) == 0 ||
                value.trimmed().endsWith(u'/' + no, Qt::CaseInsensitive))
                return QStringLiteral("The setting %1 takes the unit's time zone by a place's name (America/New_York, "
                                      "say); \"%2\" is no place's zone.  Nothing was written.")
                    .arg(name, value);
        return {};
    case SiteSettingKind::FileNameFormat: {
        if (value.trimmed().isEmpty()) return refuse(QStringLiteral("a file name format"));
        static const QString forbidden = QStringLiteral("\\/:?*<>\"");
        // One forbidden character anywhere is enough: "HH:mm" is refused for its colon.
        for (const QChar c : forbidden)
            if (value.contains(c)) return refuse(QStringLiteral("a file name format without \\ / : ? * < > or \""));
        return {};
    }
    }
    // Reached only when kind matches none of the cases; nothing is refused then.
    return {};
}

} // namespace tavrel

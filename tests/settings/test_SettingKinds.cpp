// Every setting the program reads has a kind, and every reader and writer reads a text as that kind alike.
#include "SettingsScreenFixture.h"
#include "core/ConfigItem.h"
#include "core/SiteSettingKinds.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "startup/modSettingsDefaults.h"
#include "support/BuildPaths.h"
#include "support/FakeSettings.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;
using test::SettingsScreenTest;
using test::ShownMessage;
using K = SiteSettingKind;

// The readers that name a setting by a literal key, and the kind each reads
// (none: it reads any kind as stored).
const std::pair<const char*, std::optional<K>> kReaders[] = {
    {"ConfigItemBool", K::YesNo},         {"ConfigItemNumber", K::Number},   {"ConfigItemTime", K::Time},
    {"ConfigItemText", std::nullopt},          {"siteBool", K::YesNo},            {"siteColour", K::Number},
    {"siteTime", K::Time},                {"minutesOrDefault", K::Number},   {"notesReviewSettingBool", K::YesNo},
    {"accountSettingNumber", K::Number},  {"settingIsTrue", K::YesNo},       {"settingNumber", K::Number},
    {"settingTruth", K::YesNo},           {"ConfigItem", std::nullopt},      {"SettingsConfigItem", std::nullopt},
    {"ConfigItemOriginalValue", std::nullopt}, {"siteText", std::nullopt},   {"notesReviewSetting", std::nullopt},
    {"trimmedSetting", std::nullopt},     {"ConfigItemNumberOrBlank", K::Number}, {"ConfigItemTimeOrBlank", K::Time},
    {"ConfigItemBoolRequired", K::YesNo}, {"ConfigItemChoice", K::Choice},   {"SettingBoolFromStored", K::YesNo},
    {"ConfigItemTextRequired", K::Text},
    {"StoredSiteSetting", std::nullopt},
};

// The only places that read the settings table by SQL: the settings store
// itself, the connection's zone before the store is open, and the
// administration tool's one reader (its callers read through the kinds) with
// the writers' own rows. Any other statement reading the table reads past the
// kinds and fails the walk.
const std::pair<const char*, int> kSettingsTableReaders[] = {
    {"startup/modSettings.cpp", -1},     {"startup/modSettingsExt.cpp", -1}, {"startup/modSettingsAudit.cpp", -1},
    {"data/DE1Catalogue.cpp", 1},
    // set-setting also holds a pair's rows before it checks them; that statement reads no value.
    {"data/UnitClock.cpp", 3},           {"host/UserAdministration.cpp", 7}, {"tools/generate-unit/UnitGenerator.cpp", 1},
    // A stored password's place is digested from its texts exactly as stored, and only whether a password is
    // stored is asked: nothing there is read as a setting's value.
    {"core/StoredSecrets.cpp", 4},
};

// The table itself, the built-in defaults and every reader of the program's
// sources: a key read without a kind, or read as another kind than its own,
// fails here.
TEST(SettingKinds, EveryKeyTheProgramReadsHasItsKind) {
    QSet<QString> keys;
    for (const SiteSettingSpec& spec : SiteSettingTable()) {
        const QString key = QString::fromLatin1(spec.key).toLower();
        EXPECT_FALSE(keys.contains(key)) << "twice: " << spec.key;
        keys.insert(key);
        if (spec.kind == K::Number) EXPECT_LE(spec.least, spec.most) << spec.key;
        if (QString::fromLatin1(spec.key).endsWith(QLatin1String("Color"), Qt::CaseInsensitive)) {
            EXPECT_EQ(spec.kind, K::Number) << spec.key;
            EXPECT_EQ(spec.least, 0) << spec.key;
            EXPECT_EQ(spec.most, 16777215) << spec.key;
        }
    }

    for (const DefaultSettingEntry& entry : defaultSettingTable()) {
        const QString key = QString::fromLatin1(entry.key);
        const SiteSettingSpec* spec = FindSiteSetting(key);
        ASSERT_NE(spec, nullptr) << "a built-in default without a kind: " << entry.key;
        QString text;
        if (entry.kind == DefaultKind::Text) text = QString::fromLatin1(entry.text);
        if (entry.kind == DefaultKind::Number) text = QString::number(entry.number);
        if (entry.kind == DefaultKind::Truth) text = entry.truth ? QStringLiteral("True") : QStringLiteral("False");
        if (entry.kind == DefaultKind::Formed) continue;
        // The readers fall back to the store's own default.
        if (entry.attributes == 0) EXPECT_EQ(QString::fromLatin1(spec->builtIn ? spec->builtIn : "<none>"), text) << entry.key;
        // Free text only where the setting is free text: a switch or a count is never taken as text.
        if (spec->kind == K::Text)
            EXPECT_FALSE(entry.kind == DefaultKind::Truth || entry.kind == DefaultKind::Number ||
                         text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
                         text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                << entry.key << " is read as text but its default is " << text.toStdString();
        if (!text.isEmpty() || spec->kind != K::FileNameFormat)
            EXPECT_EQ(SiteSettingKindRefusal(key, text), QString()) << "the default of " << entry.key;
    }

    QStringList readers;
    for (const auto& [name, kind] : kReaders) readers << QString::fromLatin1(name);
    const QRegularExpression call(
        QStringLiteral("\\b(%1)\\(\\s*(?:QStringLiteral\\(|QString::fromLatin1\\()?\"([A-Za-z0-9_]+)\"")
            .arg(readers.join(u'|')));
    int reads = 0;
    const QRegularExpression tableRead(QStringLiteral("\\bfrom\\s+(?:dbo\\.)?Settings\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    // The program's layers and its own executables (tavrel-admin among them).
    QStringList sources;
    for (const QString& root : {QStringLiteral("/.."), QStringLiteral("/../../app")})
        for (QDirIterator files(test::reportsDir() + root, {QStringLiteral("*.cpp")}, QDir::Files,
                                QDirIterator::Subdirectories);
             files.hasNext();)
            sources << files.next();
    for (const QString& path : sources) {
        // The built-in defaults are the store's own table, checked above.
        if (path.endsWith(QLatin1String("modSettingsDefaults.cpp"))) continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        // A statement reading the settings table: only where the table above allows it.
        if (!path.contains(QLatin1String("/tests/"))) {
            int tableReads = 0;
            for (auto it = tableRead.globalMatch(source); it.hasNext(); it.next()) ++tableReads;
            int allowed = 0;
            for (const auto& [where, count] : kSettingsTableReaders)
                if (path.endsWith(QLatin1String(where))) allowed = count < 0 ? tableReads : count;
            EXPECT_LE(tableReads, allowed) << "the settings table read past the kinds: " << path.toStdString();
        }
        for (auto it = call.globalMatch(source); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            ++reads;
            const QString where = QFileInfo(path).fileName() + u' ' + m.captured(1) + u' ' + m.captured(2);
            const SiteSettingSpec* spec = FindSiteSetting(m.captured(2));
            if (!spec) {
                ADD_FAILURE() << "a setting read without a kind: " << where.toStdString();
                continue;
            }
            for (const auto& [name, kind] : kReaders)
                if (kind && m.captured(1) == QLatin1String(name))
                    EXPECT_EQ(int(spec->kind), int(*kind)) << "read as another kind: " << where.toStdString();
        }
    }
    // The walk found the program's readers.
    EXPECT_GT(reads, 200);
}

// Every box of the settings screen's catalogue edits a setting of its own
// kind, a number box with the limits its setting's readers take, and every
// choice a list offers reads as its setting's kind.
TEST_F(SettingsScreenTest, EveryBoxOfTheCatalogueHasItsSettingsKindAndLimits) {
    open();
    int boxes = 0;
    for (const SettingsSection& section : screen->Sections) {
        for (const SettingsField& field : section.Fields) {
            if (field.Kind == skButton || field.Kind == skSeparator || field.Kind == skLabel) continue;
            ++boxes;
            const std::string where = (section.Path + u' ' + field.Key).toStdString();
            const SiteSettingSpec* spec = FindSiteSetting(field.Key);
            ASSERT_NE(spec, nullptr) << "a box without a kind: " << where;
            switch (field.Kind) {
            case skCheck: EXPECT_EQ(spec->kind, K::YesNo) << where; break;
            case skInteger: {
                EXPECT_EQ(spec->kind, K::Number) << where;
                // The box's limits are the writers' (readers also read what older sites stored,
                // a PIN length or lock minutes of 0).
                const auto [least, most] = SiteSettingWriteLimits(*spec);
                EXPECT_EQ(least, field.MinValue.toInt()) << where;
                EXPECT_EQ(most, field.MaxValue.toInt()) << where;
                EXPECT_LE(spec->least, least) << where;
                break;
            }
            case skTime: EXPECT_EQ(spec->kind, K::Time) << where; break;
            case skText:
            case skMultiText:
                EXPECT_TRUE(spec->kind == K::Text || spec->kind == K::FileNameFormat) << where;
                break;
            case skCombo: {
                bool allYesNo = !field.Items.empty();
                for (const SettingsItem& item : field.Items) allYesNo = allYesNo && ReadsAsSettingYesNo(item.Value);
                if (allYesNo) {
                    EXPECT_EQ(spec->kind, K::YesNo) << where;
                } else if (spec->kind == K::Choice) {
                    // A list of the screen's own is a choice: its values are the kinds table's.
                    QStringList values;
                    for (const SettingsItem& item : field.Items) values << item.Value;
                    EXPECT_EQ(values.join(u'|').toLower(), SiteSettingChoices(*spec).join(u'|').toLower()) << where;
                } else if (spec->kind == K::ClockZone) {
                    for (const SettingsItem& item : field.Items)
                        EXPECT_TRUE(ReadClockZone(item.Value)) << where << " " << item.Value.toStdString();
                } else {
                    // Free text only where the list is read from the database or builds a format.
                    EXPECT_EQ(spec->kind, K::Text) << where;
                    EXPECT_TRUE(field.Key.endsWith(QLatin1String("Builder")) ||
                                QStringList({"DefaultState", "OutsideHospitalIDDefault", "DefaultDeptID",
                                             "DefaultLocation1", "DefaultLocation2"})
                                    .contains(field.Key))
                        << where;
                }
                break;
            }
            default: ADD_FAILURE() << "a box of no kind the table knows: " << where;
            }
        }
    }
    EXPECT_GT(boxes, 150);
}

// A number box keeps what is typed, as the program's number box does: no
// keystroke is dropped, and Save refuses what is no number within the box's
// limits by the box's label; a number within them is stored as readers read it.
TEST_F(SettingsScreenTest, ANumberBoxKeepsWhatIsTyped) {
    open();
    choose(QStringLiteral("General\\Logins"));
    SettingInput* box = input(QStringLiteral("LockNFailedAttempts"));
    ASSERT_TRUE(box);
    for (const char* typed : {"7.5", "1e1", "100", "-3"}) {
        box->lineEdit()->clear();
        box->lineEdit()->insert(QString::fromLatin1(typed));
        EXPECT_EQ(box->text(), QString::fromLatin1(typed));
    }
    box->lineEdit()->clear();
    box->lineEdit()->insert(QStringLiteral("3.0"));
    messages().clear();
    screen->btnOK_Click();
    for (const ShownMessage& m : messages()) ADD_FAILURE() << m.text.toStdString();
    EXPECT_EQ(stored(QStringLiteral("LockNFailedAttempts")).toString(), QStringLiteral("3"));
}

// The texts a new user types, through every writer's check and every typed
// reader: each reads the same for both, as the value given, or is refused
// naming the setting and what it holds; a stored value in the form the
// writer stores reads the same again.
TEST(SettingKinds, EveryTextReadsTheSameForWriterAndReaderOrIsRefusedByName) {
    QHash<QString, QVariant>& settings = test::installFakeSettings();
    scriptedUi().reset();
    const QString texts[] = {QStringLiteral("abc"),        QStringLiteral("Yes"),
                             QStringLiteral("maybe"),      QStringLiteral("3.0"),
                             QStringLiteral("+3"),         QStringLiteral(".5"),
                             QStringLiteral("2147483648"), QStringLiteral("99999999999999999999"),
                             QStringLiteral("12/31/2026"), QStringLiteral("25:00"),
                             QStringLiteral("7")};
    // What each text reads as, in the order of the texts; "-" refused, "*" either as long as alike.
    const struct {
        const char* key;
        const char* reads[11];
    } kinds[] = {
        {"LockNFailedAttempts", {"-", "-", "-", "3", "3", "-", "-", "-", "-", "-", "7"}},
        {"NoteDateRangeDays", {"-", "-", "-", "3", "3", "-", "-", "-", "-", "-", "7"}},
        {"LowCriticalColor", {"-", "-", "-", "3", "3", "-", "-", "-", "-", "-", "7"}},
        {"MinPasswordLength", {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "7"}},
        {"StartupCheck", {"-", "-", "-", "True", "True", "True", "True", "*", "-", "-", "True"}},
        {"FlowsheetStartTime", {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "07:00"}},
    };
    const auto read = [](const SiteSettingSpec& spec) -> QString {
        const QString key = QString::fromLatin1(spec.key);
        switch (spec.kind) {
        case K::Number: return QString::number(ConfigItemNumber(key));
        case K::YesNo: return ConfigItemBool(key) ? QStringLiteral("True") : QStringLiteral("False");
        case K::Time: return ConfigItemTime(key).toString(QStringLiteral("HH:mm"));
        default: return ConfigItemText(key);
        }
    };
    for (const auto& kind : kinds) {
        const SiteSettingSpec* spec = FindSiteSetting(QString::fromLatin1(kind.key));
        ASSERT_NE(spec, nullptr) << kind.key;
        for (int i = 0; i < 11; ++i) {
            const QString& text = texts[i];
            const QString expected = QString::fromLatin1(kind.reads[i]);
            SCOPED_TRACE(std::string(kind.key) + " \"" + text.toStdString() + "\"");
            settings.insert(QString::fromLatin1(kind.key), text);
            const QString refusal = SiteSettingKindRefusal(QString::fromLatin1(kind.key), text);
            QString value;
            QString told;
            scriptedUi().messages.clear();
            ForgetToldSettings();
            try {
                value = read(*spec);
            } catch (const RuntimeError& e) {
                EXPECT_EQ(e.number(), dberr::UnreadableStoredValue);
                told = e.description();
            }
            // A setting with a new site's value or a built-in default is told, and read as that value
            // (the new site's first: a lockout count fails closed).
            if (!scriptedUi().messages.empty()) {
                told = scriptedUi().messages[0].text;
                const QVariant fallback = SiteSettingFallback(*spec);
                EXPECT_FALSE(fallback.isNull());
                EXPECT_EQ(value, SiteSettingStoredForm(*spec, fallback.toString()));
                EXPECT_TRUE(told.endsWith(QStringLiteral(" is used until an administrator corrects it.")));
            }
            EXPECT_EQ(refusal.isEmpty(), told.isEmpty()) << refusal.toStdString() << " / " << told.toStdString();
            if (!told.isEmpty()) {
                EXPECT_TRUE(expected == u"-" || expected == u"*") << told.toStdString();
                EXPECT_TRUE(told.contains(QStringLiteral("The site setting %1 holds \"%2\"").arg(kind.key, text)))
                    << told.toStdString();
                EXPECT_TRUE(refusal.startsWith(QStringLiteral("The setting %1 takes ").arg(kind.key)))
                    << refusal.toStdString();
                EXPECT_TRUE(refusal.contains(u'"' + text + u'"')) << refusal.toStdString();
                EXPECT_FALSE(refusal.contains(QStringLiteral("error")));
                continue;
            }
            EXPECT_TRUE(scriptedUi().messages.empty());
            if (expected != u"*") EXPECT_EQ(value, expected);
            // As a writer stores it, it reads the same.
            settings.insert(QString::fromLatin1(kind.key), SiteSettingStoredForm(*spec, text));
            EXPECT_EQ(read(*spec), value);
        }
    }
}

// A stored value that does not read, for a setting with a built-in default:
// told once a run, naming the setting and what it holds, and the default
// used; no error reaches the caller.
TEST(SettingKinds, AValueThatDoesNotReadIsToldOnceAndTheDefaultUsed) {
    QHash<QString, QVariant>& settings = test::installFakeSettings();
    scriptedUi().reset();
    settings.insert(QStringLiteral("NoteDateRangeDays"), QStringLiteral("abc"));
    settings.insert(QStringLiteral("AutoNurse"), QStringLiteral("Yes"));
    EXPECT_EQ(ConfigItemNumber(QStringLiteral("NoteDateRangeDays")), 1);
    EXPECT_EQ(ConfigItemNumber(QStringLiteral("notedaterangedays")), 1);
    EXPECT_FALSE(ConfigItemBool(QStringLiteral("AutoNurse")));
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The site setting NoteDateRangeDays holds \"abc\", which is not a whole number from 0 to 7: "
                             "1 is used until an administrator corrects it."));
    EXPECT_EQ(scriptedUi().messages[1].text,
              QStringLiteral("The site setting AutoNurse holds \"Yes\", which is not True or False: False is used "
                             "until an administrator corrects it."));
    // Another wrong value is told again.
    settings.insert(QStringLiteral("NoteDateRangeDays"), QStringLiteral("30"));
    EXPECT_EQ(ConfigItemNumber(QStringLiteral("NoteDateRangeDays")), 1);
    EXPECT_EQ(scriptedUi().messages.size(), 3u);
    // Without a value at all, the default is what the store would give: nothing to tell.
    settings.remove(QStringLiteral("NoteDateRangeDays"));
    EXPECT_EQ(ConfigItemNumber(QStringLiteral("NoteDateRangeDays")), 1);
    EXPECT_EQ(scriptedUi().messages.size(), 3u);
    // Without a built-in default, the value a new site is given.
    settings.insert(QStringLiteral("LowCriticalColor"), QStringLiteral("2147483648"));
    EXPECT_EQ(ConfigItemNumber(QStringLiteral("LowCriticalColor")), 255);
    ASSERT_EQ(scriptedUi().messages.size(), 4u);
    EXPECT_EQ(scriptedUi().messages[3].text,
              QStringLiteral("The site setting LowCriticalColor holds \"2147483648\", which is not a whole number from 0 "
                             "to 16777215: 255 is used until an administrator corrects it."));
    // Without either, a value that does not read is refused in words.
    settings.insert(QStringLiteral("CorvantaInterfacePurgeLabs"), QStringLiteral("20"));
    try {
        ConfigItemNumber(QStringLiteral("CorvantaInterfacePurgeLabs"));
        ADD_FAILURE() << "read";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), dberr::UnreadableStoredValue);
        EXPECT_EQ(e.description(), QStringLiteral("The site setting CorvantaInterfacePurgeLabs holds \"20\", which is not "
                                                  "a whole number from 1 to 14.  Please have it corrected."));
    }
}

} // namespace
} // namespace tavrel

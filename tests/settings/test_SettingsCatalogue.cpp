/*
 * Exercises three steps behind the settings lists: reading layout directives, splitting a text
 * list into items, and filling a list from a query. The first two work on strings alone, while the
 * third needs the test database because its items come from table rows. Items from both list
 * sources are checked through the same Caption and Value pair.
 */
#include "settings/SettingsCatalogue.h"

#include "data/DE1.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(SettingsDirectives, NamesAndArgumentsParseAsTheLayoutLanguageSays) {
    struct Case {
        const char* directive;
        const char* name;
        const char* argument;
    };
    const Case cases[] = {
        {"left(240)", "left", "240"},
        {"Fieldbutton(Add to Format,75)", "fieldbutton", "Add to Format,75"},
        {"labelabove", "labelabove", ""},
        {"Required", "required", ""},
        {"left (10)", "left ", "10"},        // the blank keeps it from matching "left"
        {"(width)300", "(width)300", ""},   // a leading parenthesis matches no name
        {"width()", "width", ""},
    };
    // Names come back in lower case and the argument keeps its case, so "Fieldbutton(Add to
    // Format,75)" gives "fieldbutton" and "Add to Format,75". The comma stays inside the argument.
    for (const Case& c : cases) {
        const SettingsDirective d = ParseSettingsDirective(QString::fromLatin1(c.directive));
        EXPECT_EQ(d.name, QString::fromLatin1(c.name)) << c.directive;
        EXPECT_EQ(d.argument, QString::fromLatin1(c.argument)) << c.directive;
    }
    const auto list = ParseSettingsDirectives(QStringLiteral("left(240)|width(50)"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, QStringLiteral("width"));
    EXPECT_EQ(list[1].argument, QStringLiteral("50"));
}

TEST(SettingsItemLists, TextListsSplitIntoCaptionsAndStoredValues) {
    const auto plain = SplitItemList(QStringLiteral("Generic|Brand"));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1].Caption, QStringLiteral("Brand"));
    EXPECT_EQ(plain[1].Value, QStringLiteral("Brand"));
    // The first caret ends the caption and the second ends the value, so "Last Nurse^vitals^extra"
    // has the value "vitals". Without a caret, the caption is also the value.
    const auto valued = SplitItemList(QStringLiteral("Manual^manual|Last Nurse^vitals^extra"));
    ASSERT_EQ(valued.size(), 2u);
    EXPECT_EQ(valued[0].Caption, QStringLiteral("Manual"));
    EXPECT_EQ(valued[0].Value, QStringLiteral("manual"));
    EXPECT_EQ(valued[1].Value, QStringLiteral("vitals"));
}

class SettingsListData : public test::DbTest {};

TEST_F(SettingsListData, DatabaseListsPutTheBlankFirstAndAnEmptyQueryGivesOneEmptyItem) {
    execute(QStringLiteral("insert into Locations1 (Location1ID, Description, Active) values "
                           "('A', 'Pod A', 1), ('B', 'Pod B', 1), ('C', 'Pod C', 1), ('D', 'Closed', 0)"));
    const QString sql = QStringLiteral("SELECT Location1ID, Description FROM Locations1 WHERE Active = 1 order by 1");
    const auto withBlank = ListDataDB(sql, QStringLiteral("Description"), QStringLiteral("Location1ID"), true);
    ASSERT_EQ(withBlank.size(), 4u);
    EXPECT_TRUE(withBlank[0].Caption.isEmpty() && withBlank[0].Value.isEmpty());
    EXPECT_EQ(withBlank[1].Caption, QStringLiteral("Pod A"));
    EXPECT_EQ(withBlank[1].Value, QStringLiteral("A"));
    // With no value column named, the caption column supplies both parts, so the third item's
    // value is "Pod C" and not "C".
    const auto sameColumn = ListDataDB(sql, QStringLiteral("Description"), QString(), false);
    ASSERT_EQ(sameColumn.size(), 3u);
    EXPECT_EQ(sameColumn[2].Value, QStringLiteral("Pod C"));
    // No location has Active = 7. The single empty item comes back whether or not a blank is asked
    // for, so a blank is not added on top of it.
    for (bool blank : {true, false}) {
        const auto none = ListDataDB(QStringLiteral("SELECT Location1ID, Description FROM Locations1 WHERE Active = 7"),
                                     QStringLiteral("Description"), QStringLiteral("Location1ID"), blank);
        ASSERT_EQ(none.size(), 1u);
        EXPECT_TRUE(none[0].Caption.isEmpty());
    }
}

} // namespace
} // namespace tavrel

/*
 * Checks the command table that de1CommandCatalogue() returns, reading only its entries. groupOf()
 * reduces an entry's cursor, lock and row flag to a group word, which the count test tallies and
 * the spot checks compare. command() finds an entry by name for the spot checks.
 */
#include "data/DE1Catalogue.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include <map>
#include <string>
#include <tuple>

namespace tavrel {
namespace {

// Returns the first match, or nullptr when no name fits. The pointer refers to the catalogue's own
// element, so it must not outlive that container.
const CommandDefinition* command(const char* name) {
    for (const auto& c : de1CommandCatalogue()) {
        if (QString::fromLatin1(c.name).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

std::string groupOf(const CommandDefinition& c) {
    using Key = std::tuple<CursorTypeEnum, LockTypeEnum, bool>;
    // The row flag is part of the key because "list" and "no result" share the same cursor and
    // lock.
    static const std::map<Key, std::string> groups = {
        {{adOpenStatic, adLockOptimistic, true}, "editing"},
        {{adOpenStatic, adLockReadOnly, true}, "list"},
        {{adOpenStatic, adLockBatchOptimistic, true}, "batch"},
        {{adOpenKeyset, adLockOptimistic, true}, "keyset"},
        {{adOpenStatic, adLockReadOnly, false}, "no result"},
    };
    const auto it = groups.find({c.cursor, c.lock, c.returnsRows});
    // A combination outside the map, such as keyset with read-only, becomes "unexpected". That
    // adds a key to the tally and fails the count test.
    return it == groups.end() ? "unexpected" : it->second;
}

TEST(DE1Catalogue, GroupsHoldTheirCommandCounts) {
    std::map<std::string, int> counts;
    for (const auto& c : de1CommandCatalogue())
        ++counts[groupOf(c)];
    // The counts add up to the total below: 216 + 91 + 2 + 1 + 1 = 311. A command that changes
    // group fails here even though the total stays the same.
    const std::map<std::string, int> expected = {
        {"editing", 216}, {"list", 91}, {"batch", 2}, {"keyset", 1}, {"no result", 1}};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(de1CommandCatalogue().size(), 311u);
}

TEST(DE1Catalogue, NamesAreUniqueIgnoringCase) {
    QSet<QString> seen;
    for (const auto& c : de1CommandCatalogue()) {
        // command() ignores case and stops at the first hit, so a second name differing only in
        // case could not be reached through it.
        const QString key = QString::fromLatin1(c.name).toLower();
        EXPECT_FALSE(seen.contains(key)) << c.name;
        seen.insert(key);
    }
}

TEST(DE1Catalogue, TextsCarryNoServerDialectLeftOvers) {
    for (const auto& c : de1CommandCatalogue()) {
        const QString sql = QString::fromLatin1(c.sql).toLower();
        EXPECT_FALSE(sql.isEmpty()) << c.name;
        // Patterns must be lower case because the text was lowered above. The spaces around "top"
        // keep a word like "stopdate" from matching.
        for (const char* foreign : {" top ", "[", "convert(", "isnull(", "getdate(", " + "})
            EXPECT_FALSE(sql.contains(QLatin1String(foreign))) << c.name << ": " << c.sql;
    }
}

TEST(DE1Catalogue, SpotChecks) {
    struct Case {
        const char* name;
        const char* sql;
        std::string group;
    };
    // FormCodes9 and FormCodes10 share one text and differ only in group, so comparing the SQL
    // alone would not tell them apart.
    const Case cases[] = {
        {"CBC", "select * from CBC where patientid = 0", "editing"},
        {"Infants", "select * from Infants where PatientID = 0", "editing"},
        {"Settings", "select * from Settings", "batch"},
        {"InterfaceSettings", "select * from InterfaceSettings", "batch"},
        {"DataExtracts", "select * from DataExtracts", "keyset"},
        {"ParmFields", "select * from ParmFields order by ParmName", "no result"},
        {"CommentsHead", "select * from NoteComments where commenttype = 'head' order by comment", "list"},
        {"CommentsExtremities", "select * from NoteComments where commenttype = 'Extremity' order by comment",
         "list"},
        {"MergeHistory", "select * from MergeHistory limit 0", "editing"},
        {"FormCodes9", "select * from NursingFlowSheetCodes where Code = ' '", "list"},
        {"FormCodes10", "select * from NursingFlowSheetCodes where Code = ' '", "editing"},
        {"FormCodes3", "select * from NursingFlowSheetCodes where CodeType = ' '", "list"},
        {"ReminderSelect",
         "select ReminderID, 'DUE:  ' || to_char(TargetDate, 'MM/DD/YY') || ' ' || left(ReminderTime, 5)"
         " as \"ReminderDescription\" from Reminders",
         "list"},
        {"TableList",
         "select table_name::text as \"TableName\" from information_schema.tables"
         " where table_type = 'BASE TABLE' and table_schema in ('public', 'dbo')"
         " and lower(table_name) <> 'immunizationssaved' order by \"TableName\"",
         "list"},
    };
    for (const auto& k : cases) {
        const CommandDefinition* c = command(k.name);
        // ASSERT ends the test here, before the null pointer is dereferenced below.
        ASSERT_NE(c, nullptr) << k.name;
        // Case-sensitive, so it pins the spelling that the lookup let through.
        EXPECT_STREQ(c->name, k.name);
        EXPECT_STREQ(c->sql, k.sql);
        EXPECT_EQ(groupOf(*c), k.group) << k.name;
    }
}

} // namespace
} // namespace tavrel

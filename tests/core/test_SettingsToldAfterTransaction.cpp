// A stored setting that does not read, met while the shared connection holds
// rows, is told once the transaction is over, never while the rows are held
// (the tests' seam fails a message shown then).
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

class SettingsToldAfterTransactionTest : public test::DbTest {};

TEST_F(SettingsToldAfterTransactionTest, AWrongValueReadWhileRowsAreHeldIsToldOnceTheTransactionEnds) {
    QHash<QString, QVariant>& settings = test::installFakeSettings();
    settings.insert(QStringLiteral("NoteDateRangeDays"), QStringLiteral("abc"));
    settings.insert(QStringLiteral("AutoNurse"), QStringLiteral("maybe"));
    Connection& cn = DE1().CNN1;
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        ForgetToldSettings();
        scriptedUi().reset();
        cn.BeginTrans();
        cn.Execute(QStringLiteral("select 1"));
        EXPECT_EQ(ConfigItemNumber(QStringLiteral("NoteDateRangeDays")), 1);
        EXPECT_EQ(ConfigItemNumber(QStringLiteral("NoteDateRangeDays")), 1);
        EXPECT_FALSE(ConfigItemBool(QStringLiteral("AutoNurse")));
        EXPECT_TRUE(scriptedUi().messages.empty());
        if (commit)
            cn.CommitTrans();
        else
            cn.RollbackTrans();
        ASSERT_EQ(scriptedUi().messages.size(), 2u);
        EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QStringLiteral("The site setting NoteDateRangeDays holds \"abc\"")));
        EXPECT_TRUE(scriptedUi().messages[1].text.startsWith(QStringLiteral("The site setting AutoNurse holds \"maybe\"")));
        // Told once a run: the next transaction tells nothing again.
        cn.BeginTrans();
        ConfigItemNumber(QStringLiteral("NoteDateRangeDays"));
        cn.CommitTrans();
        EXPECT_EQ(scriptedUi().messages.size(), 2u);
    }
}

} // namespace
} // namespace tavrel

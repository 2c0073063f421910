/*
 * Tests the translation of flowsheet codes into their database keys and back, against a handful of
 * stored rows. Both functions take a code type and a list as text, and rewrite the caller's list
 * in place to its bare items while returning the translated list. The tests therefore check the
 * argument as well as the answer. Lists that match nothing raise a RuntimeError, which failureOf
 * turns into a value the tests can inspect.
 */
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/FlowsheetCodes.h"
#include "data/RuntimeError.h"

#include <functional>
#include <optional>

using namespace tavrel;

namespace {

class FlowsheetCodesTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The rows are chosen to collide: ISO exists under two types with keys 11 and 21, OLD is
        // inactive, and key 22 holds a code with an apostrophe, doubled here for SQL.
        execute(QStringLiteral(
            "insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription, Active, "
            "SortSequence) values "
            "(11, 'TempEnv', 'ISO', 'Isolette', 1, 1), (12, 'TempEnv', 'RW', 'Radiant warmer', 1, 2), "
            "(13, 'TempEnv', 'OLD', 'Retired', 0, 3), (21, 'BloodGasType', 'ISO', 'Same code, other list', 1, 1), "
            "(22, 'TempEnv', 'O''B', 'Apostrophe', 1, 4)"));
    }

    // The error a translation raises, or none.
    static std::optional<RuntimeError> failureOf(const std::function<void()>& call) {
        // Other exception types pass through and fail the test.
        try {
            call();
        } catch (const RuntimeError& e) {
            return e;
        }
        return std::nullopt;
    }
};

TEST_F(FlowsheetCodesTest, CodesBecomeKeysAndBack) {
    QString codes = QStringLiteral("('ISO', 'RW')");
    const QString keys = NursingFlowsheetCodesToInternalID(QStringLiteral("TempEnv"), codes);
    EXPECT_EQ(codes, QStringLiteral("ISO,RW"));
    // Either order is accepted, so the tests do not depend on the order in which rows come back.
    ASSERT_TRUE(keys == QStringLiteral("(11,12)") || keys == QStringLiteral("(12,11)")) << keys.toStdString();

    // A copy is passed because the call strips the brackets from its argument: "(11,12)" becomes
    // "11,12", which is what mid(1, size - 2) cuts out of the untouched keys.
    QString keyList = keys;
    const QString back = NursingFlowsheetInternalIDToCodes(QStringLiteral("TempEnv"), keyList);
    EXPECT_EQ(keyList, keys.mid(1, keys.size() - 2));
    EXPECT_TRUE(back == QStringLiteral("('ISO','RW')") || back == QStringLiteral("('RW','ISO')")) << back.toStdString();

    // A list without brackets gives an answer without brackets, and the code type matches whatever
    // its letter case.
    QString bare = QStringLiteral("'RW'");
    EXPECT_EQ(NursingFlowsheetCodesToInternalID(QStringLiteral("tempenv"), bare), QStringLiteral("12"));
    QString bareKey = QStringLiteral(" 21 ");
    EXPECT_EQ(NursingFlowsheetInternalIDToCodes(QStringLiteral("BloodGasType"), bareKey), QStringLiteral("'ISO'"));
    EXPECT_EQ(bareKey, QStringLiteral("21"));
}

TEST_F(FlowsheetCodesTest, EmptyListGivesEmptyText) {
    QString empty;
    // An empty list is not treated as "nothing found": it returns empty text and raises no error.
    EXPECT_EQ(NursingFlowsheetCodesToInternalID(QStringLiteral("TempEnv"), empty), QString());
    EXPECT_EQ(NursingFlowsheetInternalIDToCodes(QStringLiteral("TempEnv"), empty), QString());
}

TEST_F(FlowsheetCodesTest, CodesNotFoundOrInactiveAreDropped) {
    // Codes may come without quotes. NOPE has no row and OLD is inactive, but one match is enough
    // to avoid the error.
    QString codes = QStringLiteral("(ISO, NOPE, OLD)");
    EXPECT_EQ(NursingFlowsheetCodesToInternalID(QStringLiteral("TempEnv"), codes), QStringLiteral("(11)"));
    // Key 13 is inactive and 21 belongs to BloodGasType, so 12 alone survives under TempEnv.
    QString keys = QStringLiteral("(13,21,12)");
    EXPECT_EQ(NursingFlowsheetInternalIDToCodes(QStringLiteral("TempEnv"), keys), QStringLiteral("('RW')"));
}

TEST_F(FlowsheetCodesTest, ApostrophesLeaveTheCodesAndAreDoubledInTheAnswer) {
    // The apostrophes are removed before lookup, so "O'B" is searched as "OB".
    QString codes = QStringLiteral("'O''B'");
    const auto failure = failureOf([&] { NursingFlowsheetCodesToInternalID(QStringLiteral("TempEnv"), codes); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), 8976);
    QString keys = QStringLiteral("22");
    EXPECT_EQ(NursingFlowsheetInternalIDToCodes(QStringLiteral("TempEnv"), keys), QStringLiteral("'O''B'"));
}

TEST_F(FlowsheetCodesTest, NothingFoundRaises8976ToTheCaller) {
    QString codes = QStringLiteral("('OLD', 'NOPE')");
    const auto failure = failureOf([&] { NursingFlowsheetCodesToInternalID(QStringLiteral("TempEnv"), codes); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), 8976);
    // The message quotes the list after brackets, quotes and blanks were taken out, not as the
    // caller wrote it.
    EXPECT_EQ(failure->description(), QStringLiteral("Could not find OLD,NOPE in NursingFlowsheetCodes."));
    EXPECT_EQ(codes, QStringLiteral("OLD,NOPE"));

    QString keys = QStringLiteral("(99)");
    const auto byKey = failureOf([&] { NursingFlowsheetInternalIDToCodes(QStringLiteral("TempEnv"), keys); });
    ASSERT_TRUE(byKey);
    EXPECT_EQ(byKey->description(), QStringLiteral("Could not find 99 in NursingFlowsheetCodes."));

    // The caller decides what to show: nothing was shown and the program goes on.
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

TEST_F(FlowsheetCodesTest, ListItemsCannotChangeTheStatement) {
    // If this text could close the bracket, the condition would match rows and no error would be
    // raised. Error 8976 shows it was looked up as a plain code.
    QString codes = QStringLiteral("ISO) or (1=1");
    const auto failure = failureOf([&] { NursingFlowsheetCodesToInternalID(QStringLiteral("TempEnv"), codes); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), 8976);

    // Keys have to be numbers, so this fails as a type mismatch before it can count as a key that
    // was not found.
    QString keys = QStringLiteral("11) or (1=1");
    const auto notANumber = failureOf([&] { NursingFlowsheetInternalIDToCodes(QStringLiteral("TempEnv"), keys); });
    ASSERT_TRUE(notANumber);
    EXPECT_EQ(notANumber->number(), err::TypeMismatch);

    // The code type is held to the same rule: if its quote ended the literal, the ISO row of
    // TempEnv would be found and nothing raised.
    QString type = QStringLiteral("ISO");
    const auto listType = failureOf(
        [&] { NursingFlowsheetCodesToInternalID(QStringLiteral("x' or CodeType = 'TempEnv"), type); });
    ASSERT_TRUE(listType);
    EXPECT_EQ(listType->number(), 8976);
}

} // namespace

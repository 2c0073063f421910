/*
 * Checks how two record error lists store, find and remove entries, and how ClassModuleErrorText
 * turns the lists behind two global pointers into one message. The first three tests work on local
 * lists; the later report tests renew the globals, add entries through them and read the text
 * back. Since the globals outlive a test, the shared fixture resets them after each one.
 */
#include <gtest/gtest.h>

#include "records/ClassModuleErrors.h"
#include "records/InfantHospitalStayErrors.h"
#include "records/PregnancyDataErrors.h"

using namespace tavrel;

namespace {

// Compared character by character, so the double spaces between sentences count.
const QString kNumerousAttempts = QStringLiteral(
    "Numerous attempts were made to update the database with no success.  The problem may be caused by activity by "
    "other users.  Please try again in a few minutes.  If you still have the problem, contact your support team.");

// Flattens a list to its field names in iteration order, so one comparison checks order, count and
// duplicates together.
QStringList fields(const InfantHospitalStayErrors& errors) {
    QStringList list;
    for (const auto& item : errors) list << item->ErrorField();
    return list;
}

class ErrorCollectionTest : public ::testing::Test {
protected:
    // Leaves both pointers null even after a failed assertion; the report test relies on that for
    // its first check.
    void TearDown() override {
        gPregnancyDataErrors.reset();
        gInfantHospitalStayErrors.reset();
    }
};

TEST_F(ErrorCollectionTest, KeepsInsertionOrderAndMovesLaterItemsUpOnRemove) {
    InfantHospitalStayErrors errors;
    EXPECT_EQ(errors.count(), 0);
    errors.Add("InfantID", "first");
    errors.Add("InfantID", "second");
    errors.Add("DeptID", "third");
    EXPECT_EQ(fields(errors), QStringList({"InfantID", "InfantID", "DeptID"}));

    const auto removed = errors.Item(1L);
    errors.Remove(1L);
    EXPECT_EQ(errors.count(), 2);
    // Positions start at 1 and close up: with entry 1 gone, "second" moves from 2 to 1 and "third"
    // from 3 to 2.
    EXPECT_EQ(errors.Item(1L)->ErrorMessage(), "second");
    EXPECT_EQ(errors.Item(QVariant(2))->ErrorMessage(), "third");
    // An item handed out stays valid after its removal.
    EXPECT_EQ(removed->ErrorMessage(), "first");
}

TEST_F(ErrorCollectionTest, KeyedItemsAreFoundByKeyAndPositionAndKeysAreUnique) {
    PregnancyDataErrors errors;
    errors.Add("A", "plain");
    errors.Add("B", "keyed", "k1");
    EXPECT_EQ(errors.Item(QStringLiteral("k1"))->ErrorField(), "B");
    // A QVariant holding a string is looked up as a key, while one holding a number is taken as a
    // position.
    EXPECT_EQ(errors.Item(QVariant(QStringLiteral("k1")))->ErrorField(), "B");
    EXPECT_EQ(errors.Item(2L)->ErrorField(), "B");

    EXPECT_THROW(errors.Add("C", "again", "k1"), RuntimeError);
    // The rejected "C" must not be left behind half added.
    EXPECT_EQ(errors.count(), 2);

    errors.Remove(QStringLiteral("k1"));
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(ErrorCollectionTest, BadPositionsAndKeysFailAndChangeNothing) {
    PregnancyDataErrors errors;
    errors.Add("A", "one");
    // With one entry only position 1 is valid: 0 is below the range, 2 is one past the end.
    for (long position : {0L, 2L, -1L}) {
        EXPECT_THROW(errors.Item(position), RuntimeError) << position;
        EXPECT_THROW(errors.Remove(position), RuntimeError) << position;
    }
    EXPECT_THROW(errors.Item(QStringLiteral("nokey")), RuntimeError);
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(ErrorCollectionTest, ReportPrefersTheBirthRecordAndJoinsMessages) {
    // Both pointers are still null here; the next check covers lists that exist but are empty.
    EXPECT_EQ(ClassModuleErrorText(), QString());

    RenewPregnancyDataErrors();
    RenewInfantHospitalStayErrors();
    EXPECT_EQ(ClassModuleErrorText(), QString());

    gInfantHospitalStayErrors->Add("InfantID", "Stay one.");
    gInfantHospitalStayErrors->Add("DeptID", "Stay two.");
    EXPECT_EQ(ClassModuleErrorText(), "Stay one.Stay two.");

    // One birth entry hides both stay messages, although they are still in their list.
    gPregnancyDataErrors->Add("InfantRetrieve", "Infant ID not found.");
    EXPECT_EQ(ClassModuleErrorText(), "Infant ID not found.");
}

// Each operation starts with nothing of an earlier one's, whichever record it was.
TEST_F(ErrorCollectionTest, AnOperationReportsOnlyItsOwnEntries) {
    RenewPregnancyDataErrors();
    gPregnancyDataErrors->Add("BirthGestationalAgeWeeks", "Gestational age must be entered.");
    gPregnancyDataErrors->Add("BirthHospital", "Birth Hospital must be entered.");
    // This must also drop the two birth entries, which would otherwise take precedence in the
    // report.
    RenewInfantHospitalStayErrors();
    gInfantHospitalStayErrors->Add("DischargeDocID", "Discharge Doctor ID must be entered.");
    EXPECT_EQ(ClassModuleErrorText(), "Discharge Doctor ID must be entered.");

    RenewPregnancyDataErrors();
    EXPECT_EQ(ClassModuleErrorText(), QString());
}

TEST_F(ErrorCollectionTest, AFirstKeyFailureReportsTheNumerousAttemptsSentence) {
    RenewInfantHospitalStayErrors();
    // As the first field, DatabaseKeyGen replaces the whole report, so neither added message
    // appears.
    gInfantHospitalStayErrors->Add("DatabaseKeyGen", "Over 1000 attempts were made.");
    gInfantHospitalStayErrors->Add("InfantID", "Something else.");
    EXPECT_EQ(ClassModuleErrorText(), kNumerousAttempts);

    // Only the first entry decides.
    RenewInfantHospitalStayErrors();
    gInfantHospitalStayErrors->Add("InfantID", "Something else.");
    gInfantHospitalStayErrors->Add("DatabaseKeyGen", "Key.");
    EXPECT_EQ(ClassModuleErrorText(), "Something else.Key.");
}

TEST_F(ErrorCollectionTest, CriticalErrorTextNamesNumberDescriptionAndPlace) {
    EXPECT_EQ(CriticalErrorEntryText(13, "Type mismatch", "Infant Hospital Stay Class Module", "RetrieveLast"),
              "Critical error encountered. Please write down the following information and take it to your system "
              "administrator:\r\nError Number: 13\r\nError Description: Type mismatch\r\n"
              "Occured In: Infant Hospital Stay Class Module - RetrieveLast");
}

} // namespace

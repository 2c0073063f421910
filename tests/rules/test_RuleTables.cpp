/*
 * Checks the rule tables directly in SQL, on the database the test fixture provides. The first
 * test compares the shipped code rows with fixed lists, then changes, deletes and adds rows and
 * runs the seeding step over them again. The second sends single inserts that the tables must take
 * or refuse by themselves. The last stores a rule with few columns and reads back what the table
 * filled in.
 */
#include "support/TestDb.h"

#include "data/SchemaUpgrade.h"

using namespace tavrel;

namespace {

class RuleTablesTest : public test::DbTest {
protected:
    // Returns the first column of the result as text. The sort is done here and not in the SQL
    // because QStringList::sort compares character codes, while "order by" would follow the
    // database's collation. Expected lists must be written in that order.
    QStringList sorted(const QString& sql) {
        PgResult r = cn().exec(sql);
        QStringList values;
        for (int i = 0; i < r.rows(); ++i) values << r.text(i, 0);
        values.sort();
        return values;
    }
};

TEST_F(RuleTablesTest, ANewDatabaseHasTheRowsTheProgramReliesOn) {
    // The query drops rows with an empty description and also those with a null one, since null <>
    // '' is not true in SQL.
    const QStringList events = {"admit", "admit1st", "age", "demogchg", "diag", "discharge", "env",
                                "general", "medorder", "momrisk", "o2", "procedure", "weight"};
    EXPECT_EQ(sorted(QStringLiteral("select TriggerEventCodeID from TriggerEventCodes where TriggerDescription <> ''")),
              events);
    EXPECT_EQ(sorted(QStringLiteral("select TaskCodeID from TaskCodesForSystem where Active = 1")),
              (QStringList{"General task", "Immunization", "Medication", "Procedure", "Referral", "Special lab/exam"}));
    // The flash reminder rule of the task codes screen holds for every shipped row.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TaskCodesForSystem where TriggerWarning = 0 and "
                                    "RemindHoursBefore is null")).toInt(), 6);
    EXPECT_EQ(sorted(QStringLiteral("select GenderCodeID from GenderCodes where active = 1")),
              (QStringList{"F", "M", "U"}));

    // Upgrading again adds what is missing and keeps what the site changed.
    execute(QStringLiteral("update TriggerEventCodes set TriggerDescription = 'Our admission' where "
                           "TriggerEventCodeID = 'ADMIT'"));
    // The step must bring U back but leave the new ADMIT text and the Hearing task alone. The
    // update names ADMIT and the check reads admit, so the code column has to compare without
    // regard to case.
    execute(QStringLiteral("delete from GenderCodes where GenderCodeID = 'U'"));
    execute(QStringLiteral("insert into TaskCodesForSystem (TaskCodeID, TaskDescription) values ('Hearing', 'Hearing')"));
    // Found by version, not by position in the list. The assertion matters because a renumbered
    // step would leave the pointer null for the execute below.
    const SchemaStep* seed = nullptr;
    for (const SchemaStep& step : schemaSteps())
        if (step.version == 36) seed = &step;
    ASSERT_NE(seed, nullptr);
    execute(seed->sql);
    EXPECT_EQ(scalar(QStringLiteral("select TriggerDescription from TriggerEventCodes where TriggerEventCodeID = "
                                    "'admit'")).toString(),
              QStringLiteral("Our admission"));
    EXPECT_EQ(sorted(QStringLiteral("select GenderCodeID from GenderCodes")), (QStringList{"F", "M", "U"}));
    // Six shipped tasks plus Hearing make 7, so the second run doubled none.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TaskCodesForSystem")).toInt(), 7);
}

// Rows the rule header and the parameter screen may write, and rows that break
// the guards kept by the tables themselves.
TEST_F(RuleTablesTest, GuardsTheRuleRowAndTheParameterRows) {
    struct Case {
        const char* what;
        const char* sql;
        bool accepted;
    };
    // The extract with its data point and the patient resource the parameter rows name.
    execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID) values (3, 'A1')"));
    execute(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID) values (9, 3)"));
    execute(QStringLiteral("insert into PatientResources (PatientResourceRuleID, OrgID) values (4, 'A1')"));
    // The cases run in order on one database: the first stores rule 1, which both event number
    // rows then name. Refused rows have keys of their own, so a duplicate key cannot be the cause.
    // A blank slot counts as empty: admit, age, ' ', diag is refused for slot 4, while admit
    // followed by '' is accepted.
    const Case cases[] = {
        {"rule with slots 1 and 2",
         "insert into TaskReminderRules (TaskReminderRuleID, OrgID, RuleDescription, TaskCodeID, "
         "TriggerEventCodeID1, TriggerEventCodeID2) values (1, 'A1', 'r', 'Referral', 'admit', 'age')",
         true},
        {"slot 2 without slot 1",
         "insert into TaskReminderRules (TaskReminderRuleID, OrgID, TriggerEventCodeID2) values (2, 'A1', 'age')",
         false},
        {"slot 4 after a blanked slot 3",
         "insert into TaskReminderRules (TaskReminderRuleID, OrgID, TriggerEventCodeID1, TriggerEventCodeID2, "
         "TriggerEventCodeID3, TriggerEventCodeID4) values (3, 'A1', 'admit', 'age', ' ', 'diag')",
         false},
        {"emptied last slot stored blank",
         "insert into TaskReminderRules (TaskReminderRuleID, OrgID, TriggerEventCodeID1, TriggerEventCodeID2) "
         "values (4, 'A1', 'admit', '')",
         true},
        {"unknown target qualifier",
         "insert into TaskReminderRules (TaskReminderRuleID, OrgID, TriggerEventCodeID1, ReminderTargetQualifier) "
         "values (5, 'A1', 'admit', 'months of life')",
         false},
        {"qualifier row of event number 6",
         "insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, TaskReminderRuleID, "
         "EventNumber, MyField, MyOperator, Value1, SortOrder) values (1, 'A1', 1, 6, 'BirthWeight', '<', '1500', 1)",
         true},
        {"event number 7",
         "insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, TaskReminderRuleID, "
         "EventNumber) values (2, 'A1', 1, 7)",
         false},
        {"infant rule carrying a data point",
         "insert into DataExtractRuleParameters (DataExtractRuleParameterID, OrgID, DataExtractID, "
         "ExtractRuleType, DataExtractDataPointID) values (1, 'A1', 3, 'infant', 9)",
         false},
        {"data point rule",
         "insert into DataExtractRuleParameters (DataExtractRuleParameterID, OrgID, DataExtractID, "
         "ExtractRuleType, DataExtractDataPointID, MyField, SortOrder) values (2, 'A1', 3, 'datapoint', 9, 'Diag', 1)",
         true},
        {"unknown extract rule type",
         "insert into DataExtractRuleParameters (DataExtractRuleParameterID, OrgID, DataExtractID, "
         "ExtractRuleType) values (3, 'A1', 3, 'mother')",
         false},
        {"patient resource connector without IsCustomField",
         "insert into PatientResourceParmRules (PatientResourceParmRuleID, OrgID, PatientResourceRuleID, MyField) "
         "values (1, 'A1', 4, 'AND')",
         true},
    };
    for (const Case& c : cases) {
        bool accepted = true;
        try {
            execute(QString::fromLatin1(c.sql));
        } catch (const std::exception&) {
            // Any exception reads as a refusal, so a case meant to be refused must be valid SQL
            // apart from the guard it breaks.
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.what;
    }
}

TEST_F(RuleTablesTest, NewRuleTakesTheDefaultsOfANewRule) {
    // Gives just the key, the site and slot 1, so the values read below come from column defaults.
    // The selects have no where clause and rely on this being the table's one row.
    execute(QStringLiteral("insert into TaskReminderRules (TaskReminderRuleID, OrgID, TriggerEventCodeID1) "
                           "values (1, 'A1', 'admit')"));
    EXPECT_EQ(scalar(QStringLiteral("select ReminderTargetQualifier from TaskReminderRules")).toString(),
              QStringLiteral("days from event"));
    EXPECT_EQ(scalar(QStringLiteral("select ReminderTargetDays from TaskReminderRules")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select GenOnlyOneReminder from TaskReminderRules")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select Active from TaskReminderRules")).toInt(), 1);
}

} // namespace

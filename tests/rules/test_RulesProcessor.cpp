/*
 * Runs rule events against a test database and checks the reminders they leave behind. A test
 * stores rules and their parameter rows, raises an event by name or through an admission, and
 * reads the Reminders table, the error globals and CriticalErrorLog. Two kinds of trouble are kept
 * apart: a rule that cannot be evaluated or stored is logged and skipped, while a database failure
 * sets gRulesErrorFlag and fails the event. Some tests count the statements sent, since one event
 * is meant to share its reads among its rules.
 */
#include "RuleEventHarness.h"

#include "core/SiteSettings.h"
#include "data/ConnectionWatch.h"
#include "rules/modRulesProcessor.h"

using namespace tavrel;

namespace {

// The event time used throughout. The infant of the tests was born on 1 March at 30 weeks 2 days,
// so this is nine days later, and the 14:25 shows whether a target date drops its time.
const QDateTime kAdmitted(QDate(2007, 3, 10), QTime(14, 25));

class RulesProcessorTest : public test::RuleEventTest {
protected:
    // Has no where clause, so it suits tests that leave a single reminder in the table. The column
    // name goes into the text and must be a literal.
    QVariant reminder(const char* column) {
        return scalar(QStringLiteral("select %1 from Reminders").arg(QLatin1String(column)));
    }
};

TEST_F(RulesProcessorTest, SettingOffReadsNoRuleAndLeavesTheCollisionFlag) {
    (*settings)[QStringLiteral("ReminderGenerationEnabled")] = QStringLiteral("False");
    // This rule would fire on the event, so the empty Reminders table below is due to the setting.
    addRule(1, {"admit"});
    // A rule table that cannot be read would be an error if anything read it.
    execute(QStringLiteral("alter table TaskReminderRules rename to TaskReminderRulesAway"));
    // Raised beforehand to show that an event with reminders off does not reset it.
    gRulesCollision = true;

    EXPECT_EQ(Process_Event(QStringLiteral("A1"), 7, QStringLiteral("admit"), kAdmitted, QStringLiteral("0")), 0);
    EXPECT_FALSE(gRulesErrorFlag);
    EXPECT_TRUE(gRulesCollision);
    EXPECT_EQ(reminders(), 0);
}

TEST_F(RulesProcessorTest, ASiteWithoutTheSettingHasRemindersOff) {
    // The setting is removed, not set to False: a missing value must count as off. The admission
    // itself still has to succeed.
    settings->remove(QStringLiteral("ReminderGenerationEnabled"));
    addRule(1, {"admit"});
    ASSERT_TRUE(admit(21, kAdmitted));
    EXPECT_FALSE(gRulesErrorFlag);
    EXPECT_EQ(reminders(), 0);
}

TEST_F(RulesProcessorTest, AdmissionWritesTheReminderOfAFiredRule) {
    addRule(4, {"admit"}, QStringLiteral("ReminderTargetQualifier = 'days from event', ReminderTargetDays = 3, "
                                         "RemindStaffTypeID = 'RN'"));
    gAuditTrailOn = true;
    (*settings)[QStringLiteral("AuditTrailOn")] = QStringLiteral("True");
    (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
    ASSERT_TRUE(admit(21, kAdmitted));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where TableName = 'Reminders'")).toInt(), 1);

    EXPECT_EQ(reminders(), 1);
    // 10 March 14:25 plus 3 days gives 13 March at midnight; the time of the event is not carried
    // over.
    EXPECT_EQ(reminder("TargetDate").toDateTime(), QDateTime(QDate(2007, 3, 13), QTime(0, 0)));
    EXPECT_TRUE(reminder("ReminderTime").toString().endsWith(QStringLiteral(":00")));
    EXPECT_EQ(reminder("ReminderID").toInt(), 1);
    EXPECT_EQ(reminder("AdmitID").toInt(), 21);
    EXPECT_EQ(reminder("GeneratingRuleID").toInt(), 4);
    EXPECT_EQ(reminder("GeneratingRule").toString(), QStringLiteral("Rule 4"));
    EXPECT_EQ(reminder("TaskCodeID").toString(), QStringLiteral("Hearing"));
    EXPECT_EQ(reminder("remindertext").toString(), QStringLiteral("Hearing screen"));
    EXPECT_EQ(reminder("RemindStaffTypeID").toString(), QStringLiteral("RN"));
    EXPECT_EQ(reminder("RemindHoursBefore").toInt(), 0);   // null in the task
    EXPECT_EQ(reminder("DischargePlanningTask").toInt(), 1);
    EXPECT_EQ(reminder("UpdatedBy").toString(), QStringLiteral("JD"));
}

TEST_F(RulesProcessorTest, TargetDateFollowsTheRulesQualifier) {
    struct Case {
        const char* qualifier;
        int days;
        QVariant target;
    };
    // Days of life count the birth day as day 1, so 14 gives 1 March plus 13 days. Weeks
    // postmenstrual age start from 30 weeks 2 days at birth: 36 gives (36 - 30) x 7 - 2 = 40 days
    // after birth, or 10 April. A target before birth is moved to the birth date. The qualifier is
    // matched by case, so "Days From Event" finds no formula and the target stays null.
    const Case cases[] = {
        {"days from event", 3, QDate(2007, 3, 13)},
        {"days of life", 1, QDate(2007, 3, 1)},
        {"days of life", 14, QDate(2007, 3, 14)},
        {"weeks postmenstrual age", 36, QDate(2007, 3, 1).addDays(40)},   // 6 x 7 - 2
        {"weeks postmenstrual age", 30, QDate(2007, 3, 1)},               // -2 becomes 0
        {"Days From Event", 3, QVariant()},
    };
    int id = 0;
    for (const Case& c : cases) {
        ++id;
        // reminder() expects one row, and an earlier rule on the same event would fire again, so
        // both tables are emptied between cases.
        execute(QStringLiteral("delete from Reminders"));
        execute(QStringLiteral("delete from TaskReminderRules"));
        addRule(id, {"age"}, QStringLiteral("ReminderTargetQualifier = '%1', ReminderTargetDays = %2")
                                 .arg(QLatin1String(c.qualifier))
                                 .arg(c.days));
        // Holds for the unknown qualifier too: the reminder is written, just without a target
        // date.
        EXPECT_GT(raise(QStringLiteral("age"), kAdmitted), 0);
        const QVariant target = reminder("TargetDate");
        EXPECT_EQ(target.isNull() ? QVariant() : QVariant(target.toDate()), c.target) << c.qualifier << " " << c.days;
    }
}

TEST_F(RulesProcessorTest, AnEventReadsOnceAndWritesItsRemindersInOneStatement) {
    for (int id = 1; id <= 3; ++id)
        addRule(id, {"age"}, QStringLiteral("ReminderTargetQualifier = 'days of life', ReminderTargetDays = %1").arg(id));
    int birthReads = 0;
    int taskReads = 0;
    int inserts = 0;
    int savepoints = 0;
    // Set after the rules are stored, so their own statements are not counted. The lambda holds
    // references to the local counters, so the observer has to be removed before they go out of
    // scope.
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) {
        if (sql.contains(QStringLiteral("from InfantLiveBirths"))) ++birthReads;
        if (sql.contains(QStringLiteral("from TaskCodesForSystem"))) ++taskReads;
        if (sql.startsWith(QStringLiteral("insert into Reminders"))) ++inserts;
        if (sql.startsWith(QStringLiteral("savepoint"))) ++savepoints;
    });
    const int last = raise(QStringLiteral("age"), kAdmitted);
    setStatementObserver(cn(), {});
    EXPECT_EQ(reminders(), 3);
    EXPECT_EQ(birthReads, 1);
    EXPECT_EQ(taskReads, 1);
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(savepoints, 1);
    // Keys follow the rules' order, and the event answers the last rule's reminder.
    PgResult rows = cn().exec(QStringLiteral("select ReminderID, GeneratingRuleID, TargetDate from Reminders order by ReminderID"));
    ASSERT_EQ(rows.rows(), 3);
    // The rules ask for days of life 1, 2 and 3, which are 1, 2 and 3 March.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows.value(i, 1).toInt(), i + 1);
        EXPECT_EQ(rows.value(i, 2).toDate(), QDate(2007, 3, 1).addDays(i));
    }
    EXPECT_EQ(last, rows.value(2, 0).toInt());
}

// A range of values planned for the values is planned at every run; the
// session's one plan serves every event, and the caller's transaction goes on
// planning as the session does.
TEST_F(RulesProcessorTest, AnEventsReadsKeepOnePlanForTheSession) {
    addRule(1, {"age"});
    // Event number 6 holds qualifiers for the whole rule, not for one slot. The weight of 1250
    // stored below lies between 500 and 4000, so the rule fires at each event.
    addParms(1, 6, {{"Vitals.Weight", "range", "500", "4000"}});
    test::storeAdmission(cn(), QStringLiteral("A1"), kEventStay, kPatient);
    gCurrentAdmitID = kEventStay;
    execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight) values "
                           "('A1', 7, '2007-03-09', '1899-12-30 10:00', 1250)"));
    // Compared again inside each transaction, right after the event: a plan setting the rules need
    // for their reads must not remain in force for the caller.
    const QString session = scalar(QStringLiteral("show plan_cache_mode")).toString();
    // Left to itself, PostgreSQL plans the first five runs of a prepared statement for their
    // values before it considers a generic plan. Seven events go past that point, and 7 generic
    // with 0 custom plans shows that the generic plan served from the first run.
    constexpr int kEvents = 7;
    for (int i = 0; i < kEvents; ++i) {
        cn().BeginTrans();
        gRulesErrorFlag = false;
        EXPECT_GT(RaiseRuleEvent(gOrgID, kPatient, QStringLiteral("age"), kAdmitted, QStringLiteral("0")), 0);
        ASSERT_FALSE(gRulesErrorFlag) << gRulesErrorText.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("show plan_cache_mode")).toString(), session);
        cn().CommitTrans();
    }
    EXPECT_EQ(reminders(), kEvents);
    // This view covers the current session. A single row means the seven events used the same
    // prepared statement instead of preparing it anew.
    PgResult plans = cn().exec(QStringLiteral("select generic_plans, custom_plans from pg_prepared_statements "
                                              "where statement like '%from \"vitals\"%'"));
    ASSERT_EQ(plans.rows(), 1);
    EXPECT_EQ(plans.value(0, 0).toInt(), kEvents);
    EXPECT_EQ(plans.value(0, 1).toInt(), 0);
}

TEST_F(RulesProcessorTest, AReminderTheTableRefusesSkipsOnlyItsRule) {
    // The trigger refuses the row of rule 2 with 22001, the code for text that is too long. The
    // reminders of an event go in as one statement, so this refusal hits the rows of rules 1 and 3
    // as well, and they still have to be stored.
    execute(QStringLiteral(
        "create function refuse_rule_two() returns trigger language plpgsql as $$ begin "
        "if NEW.GeneratingRuleID = 2 then raise exception 'value too long' using errcode = '22001'; end if; "
        "return NEW; end $$; "
        "create trigger refuse_rule_two before insert on Reminders for each row execute function refuse_rule_two()"));
    for (int id = 1; id <= 3; ++id) addRule(id, {"age"});
    const int last = raise(QStringLiteral("age"), kAdmitted);
    EXPECT_FALSE(gRulesErrorFlag);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(GeneratingRuleID::text, ',' order by ReminderID) from Reminders"))
                  .toString(),
              QStringLiteral("1,3"));
    // The answer is the key of the last reminder that was stored, here the one of rule 3.
    EXPECT_EQ(last, scalar(QStringLiteral("select ReminderID from Reminders where GeneratingRuleID = 3")).toInt());
    PgResult log = cn().exec(QStringLiteral("select ErrorMsg from CriticalErrorLog"));
    ASSERT_EQ(log.rows(), 1);
    EXPECT_TRUE(log.text(0, 0).contains(QStringLiteral("reminder rule 2 (Rule 2)"))) << log.text(0, 0).toStdString();
    EXPECT_TRUE(log.text(0, 0).contains(QStringLiteral("Gen_Reminder"))) << log.text(0, 0).toStdString();
}

TEST_F(RulesProcessorTest, WithoutBirthDataALifeCountedRuleDoesNotFire) {
    // Without a birth date days of life cannot be counted. The rule then writes nothing, unlike an
    // unknown qualifier, which writes a reminder with a null target.
    execute(QStringLiteral("delete from InfantLiveBirths"));
    addRule(1, {"age"}, QStringLiteral("ReminderTargetQualifier = 'days of life', ReminderTargetDays = 5"));
    EXPECT_EQ(raise(QStringLiteral("age"), kAdmitted), 0);
    EXPECT_FALSE(gRulesErrorFlag);
    EXPECT_EQ(reminders(), 0);
}

TEST_F(RulesProcessorTest, ConnectorsMakeTheListAllOrAny) {
    // The stored infant weighs less than 1500, which makes this row true and the next one false.
    const QStringList yes = {"BirthWeight", "<", "1500"};
    const QStringList no = {"BirthWeight", ">", "1500"};
    const QStringList andRow = {"AND"};
    const QStringList orRow = {"OR"};
    struct Case {
        const char* what;
        std::vector<QStringList> rows;
        bool fires;
    };
    // Connectors do not join neighbours. Read pair by pair, the first case would end in false AND
    // true and fail; it fires because the leading OR lets any one true row do. A list of
    // connectors alone has no true row and fails, while a rule without rows has no condition to
    // fail.
    const Case cases[] = {
        {"OR, false, AND, true", {orRow, no, andRow, yes}, true},
        {"true, AND, false", {yes, andRow, no}, false},
        {"true, AND, true", {yes, andRow, yes}, true},
        {"one false row", {no}, false},
        {"connectors only", {andRow, orRow}, false},
        {"no rows", {}, true},
    };
    int id = 0;
    for (const Case& c : cases) {
        ++id;
        addRule(id, {"demogchg"});
        addParms(id, 1, c.rows);
        raise(QStringLiteral("demogchg"), kAdmitted);
        // Rules of earlier cases stay stored and can fire again, so the count is taken for this
        // case's rule alone.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = $1"), {id}).toInt(),
                  c.fires ? 1 : 0)
            << c.what;
    }
}

TEST_F(RulesProcessorTest, OneReminderPerRuleAndEvent) {
    // Slot 2 fails, slot 4 holds: one reminder from slot 4.
    addRule(1, {"weight", "demogchg", "age", "DEMOGCHG"});
    // The event number of a parameter row is the slot it belongs to. The infant weighs less than
    // 2000, so slot 2 fails and slot 4 holds. Slot 4 is spelt DEMOGCHG, so event codes match
    // whatever their case.
    addParms(1, 2, {{"BirthWeight", ">", "2000"}});
    addParms(1, 4, {{"BirthWeight", "<", "2000"}});
    // Both slots hold: still one reminder.
    addRule(2, {"demogchg", "demogchg"});
    EXPECT_GT(raise(QStringLiteral("demogchg"), kAdmitted), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = 1")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = 2")).toInt(), 1);

    // A rule that may raise one reminder only is skipped once it has.
    execute(QStringLiteral("update TaskReminderRules set GenOnlyOneReminder = 1"));
    // Both rules already have a reminder, so neither writes another and the event answers 0.
    EXPECT_EQ(raise(QStringLiteral("demogchg"), kAdmitted), 0);
    EXPECT_EQ(reminders(), 2);
}

TEST_F(RulesProcessorTest, FailingQualifiersStopEverySlot) {
    addRule(1, {"age", "age", "age"});
    // The infant was born at 30 weeks, so the qualifier fails and blocks the three slots, which
    // would each match.
    addParms(1, 6, {{"GestationalAgeWeeks", ">", "32"}});
    EXPECT_EQ(raise(QStringLiteral("age"), kAdmitted), 0);
    EXPECT_EQ(reminders(), 0);

    // Qualifiers of another site are not the rule's.
    execute(QStringLiteral("update TaskReminderRuleParameters set OrgID = 'B2'"));
    // With its rows at site B2 the rule has no condition left and fires. Key 1 also shows that the
    // failed event before it used up no key.
    EXPECT_EQ(raise(QStringLiteral("age"), kAdmitted), 1);
}

TEST_F(RulesProcessorTest, StoredTextNeverShapesAStatement) {
    const QString hostile = QStringLiteral("1); drop table Reminders; --");
    addRule(1, {"demogchg"});
    addParms(1, 1, {{"GenderCodeID", "=", hostile}});
    // With "=" the text is bound as a value and compared with the gender code. It equals none, so
    // the rule does not fire, and this is no error.
    EXPECT_EQ(raise(QStringLiteral("demogchg"), kAdmitted), 0);
    EXPECT_FALSE(gRulesErrorFlag);

    // As a code list it is refused before any statement runs: the rule is skipped.
    addRule(2, {"demogchg"});
    // An "in" list must be split into codes first. This text is no list, so rule 2 is logged,
    // while rule 1 above just fails its condition.
    addParms(2, 1, {{"GenderCodeID", "in", hostile}});
    raise(QStringLiteral("demogchg"), kAdmitted);
    EXPECT_FALSE(gRulesErrorFlag);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog where ErrorMsg like '%Rule 2%'")).toInt(), 1);

    // A field that is no column of its table is refused by name.
    addRule(3, {"demogchg"});
    addParms(3, 6, {{"Infants.GenderCodeID = GenderCodeID or 1", "=", "1"}});
    raise(QStringLiteral("demogchg"), kAdmitted);
    // to_regclass gives null for a table that does not exist, so this checks that Reminders is
    // still there.
    EXPECT_TRUE(scalar(QStringLiteral("select to_regclass('reminders') is not null")).toBool());
    EXPECT_EQ(reminders(), 0);
}

TEST_F(RulesProcessorTest, ARuleThatCannotBeEvaluatedIsSkippedAndTheAdmissionStored) {
    // Each bad rule stands beside the sound rule 9.
    struct Case {
        const char* what;
        // 1 puts the bad row into slot 1, 6 among the qualifiers of the whole rule. The two are
        // evaluated by different procedures, and the log must name the one that failed.
        int eventNumber;
        QStringList row;
        const char* procedure;
    };
    const Case cases[] = {
        {"unknown operator", 1, {"BirthWeight", "=>", "1000"}, "ProcessAdmitParms"},
        {"unparsable list", 1, {"GenderCodeID", "in", "('F','M'"}, "ProcessAdmitParms"},
        {"column no longer there", 6, {"InfantLiveBirths.NoLongerThere", "=", "1"}, "ProcessRuleParmsCustomField"},
        {"value the column cannot take", 1, {"BirthWeight", "<", "heavy"}, "ProcessAdmitParms"},
        {"weeks that are no number", 1, {"AdmitGestationalAge", ">", "thirty"}, "ProcessAdmitParms"},
        {"qualifier with an unknown operator", 6, {"DayOfLife", "=<", "3"}, "ProcessRuleParmsDayOfLife"},
        {"qualifier on a table that is gone", 6, {"NoSuchTable.Flag", "=", "True"}, "ProcessRuleParmsCustomField"},
    };
    int admitID = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        execute(QStringLiteral("delete from Reminders; delete from CriticalErrorLog; delete from InfantAdmits; "
                               "delete from TaskReminderRuleParameters; delete from TaskReminderRules"));
        addRule(1, {"admit"});
        // The OR and the true row after it would meet the condition by themselves. That rule 1
        // still writes nothing shows that a bad row disables the rule and does not just count as
        // false.
        addParms(1, c.eventNumber, {c.row, {"OR"}, {"BirthWeight", ">", "0"}});
        addRule(9, {"admit"});
        addParms(9, 1, {{"BirthWeight", "<", "1500"}});

        ASSERT_TRUE(admit(++admitID, kAdmitted)) << gRulesErrorText.toStdString();
        EXPECT_FALSE(gRulesErrorFlag);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from InfantAdmits where AdmitID = $1"), {admitID}).toInt(), 1);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = 9")).toInt(), 1);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = 1")).toInt(), 0);
        PgResult log = cn().exec(QStringLiteral("select ErrorMsg from CriticalErrorLog"));
        // Exactly one entry: the bad rule is reported once, and the sound rule 9 adds none.
        ASSERT_EQ(log.rows(), 1);
        EXPECT_TRUE(log.text(0, 0).contains(QStringLiteral("reminder rule 1 (Rule 1)"))) << log.text(0, 0).toStdString();
        EXPECT_TRUE(log.text(0, 0).contains(QLatin1String(c.procedure))) << log.text(0, 0).toStdString();
    }
}

TEST_F(RulesProcessorTest, ADatabaseFailureStillFailsTheEvent) {
    // The stay being discharged.
    addAdmit(21, kAdmitted);
    gCurrentAdmitID = 21;
    // The discharge table now answers every read with a server failure.
    execute(QStringLiteral(
        "alter table InfantDischarges rename to InfantDischargesAway; "
        "create function failing_discharges() returns setof InfantDischargesAway language plpgsql as $$ begin "
        "raise exception 'out of disk space' using errcode = '53100'; end $$; "
        "create view InfantDischarges as select * from failing_discharges()"));
    addRule(1, {"discharge"});
    // The condition makes the event read InfantDischarges, which is now a view whose function
    // raises 53100, disk full. That is the server's trouble and not the rule's, so skipping the
    // rule would hide it.
    addParms(1, 1, {{"DischargeDispositionCodeID", "=", "HOME"}});
    addRule(2, {"discharge"});   // fires, but the caller's rollback removes it

    raise(QStringLiteral("discharge"), kAdmitted);
    EXPECT_TRUE(gRulesErrorFlag);
    // A server failure must not be reported as a collision with another user.
    EXPECT_FALSE(gRulesCollision);
    EXPECT_TRUE(gRulesErrorText.contains(QStringLiteral("'discharge' trigger event (ProcessDischargeParms)")))
        << gRulesErrorText.toStdString();
    EXPECT_TRUE(gRulesErrorLogSQL.contains(QStringLiteral("ProcessDischargeParms")));
    EXPECT_TRUE(gRulesErrorLogSQL.contains(QStringLiteral("modRulesProcessor")));
    EXPECT_EQ(reminders(), 0);
}

// A read the server stopped for its time in the event's batch is told by the
// rule that asks it, never sent again to wait a second limit.
TEST_F(RulesProcessorTest, AReadStoppedForItsTimeIsNotAskedAgain) {
    addAdmit(21, kAdmitted);
    gCurrentAdmitID = 21;
    execute(QStringLiteral(
        "alter table InfantDischarges rename to InfantDischargesAway; "
        "create function slow_discharges() returns setof InfantDischargesAway language plpgsql as $$ begin "
        "raise exception 'canceling statement due to statement timeout' using errcode = '57014'; end $$; "
        "create view InfantDischarges as select * from slow_discharges()"));
    addRule(1, {"discharge"});
    addParms(1, 1, {{"DischargeDispositionCodeID", "=", "HOME"}});
    int dischargeReads = 0;
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) {
        // Adds 1 for each statement that names the table in any spelling, so the count of 1 below
        // means no repeat. Code 57014 in the function above is the one PostgreSQL gives a
        // statement cancelled at its time limit.
        dischargeReads += sql.contains(QStringLiteral("InfantDischarges"), Qt::CaseInsensitive);
    });
    raise(QStringLiteral("discharge"), kAdmitted);
    setStatementObserver(cn(), {});
    EXPECT_EQ(dischargeReads, 1);
    EXPECT_TRUE(gRulesErrorFlag);
    EXPECT_TRUE(gRulesErrorText.contains(QStringLiteral("'discharge' trigger event (ProcessDischargeParms)")))
        << gRulesErrorText.toStdString();
    EXPECT_EQ(reminders(), 0);
}

TEST_F(RulesProcessorTest, AnAdmissionAtThirtyOneWeeksFourDaysMeetsAHalfWeekRange) {
    // Born at 30 weeks 2 days on 1 March, admitted on 10 March: 221 days.
    addRule(1, {"admit"});
    // 221 / 7 is 31.57, inside 31.5 to 32; counted in whole weeks it would be 31 and fail. Rule 1
    // asks this as a qualifier and rule 2 in its slot, and both ways must agree.
    addParms(1, 6, {{"AdmitGestationalAge", "range", "31.5", "32"}});
    addRule(2, {"admit"});
    addParms(2, 1, {{"AdmitGestationalAge", "range", "31.5", "32"}});
    ASSERT_TRUE(admit(21, kAdmitted)) << gRulesErrorText.toStdString();
    EXPECT_FALSE(gRulesErrorFlag);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = 1")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = 2")).toInt(), 1);
}

// The columns rules name are read once a session; a column not found sends
// its table to the catalogue once more in each event, so one added since is found.
TEST_F(RulesProcessorTest, RuleColumnsAreReadOnceASessionAndAgainForAColumnNotFound) {
    addRule(1, {"admit"});
    addParms(1, 1, {{"BirthWeight", "<", "1500"}});
    addRule(2, {"admit"});
    addParms(2, 1, {{"BirthWeight", "<", "1500"}});
    // RuleProbe is not a column yet, so rule 2 is skipped until the test adds it.
    addParms(2, 6, {{"InfantLiveBirths.RuleProbe", "=", "1"}});
    int catalogueReads = 0;
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) {
        if (sql.contains(QStringLiteral("from pg_attribute"))) ++catalogueReads;
    });
    const auto admitAs = [&](int admitID) {
        // Reset per admission, so the return value is the number of catalogue reads in that one
        // event.
        catalogueReads = 0;
        EXPECT_TRUE(admit(admitID, kAdmitted)) << gRulesErrorText.toStdString();
        return catalogueReads;
    };
    const auto remindersOf = [&](int rule) {
        return scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = $1"), {rule}).toInt();
    };

    EXPECT_EQ(admitAs(21), 1);
    EXPECT_EQ(admitAs(22), 1);   // kept, but read again for the column it lacks
    EXPECT_EQ(remindersOf(2), 0);
    execute(QStringLiteral("alter table InfantLiveBirths add column RuleProbe int; update InfantLiveBirths set RuleProbe = 1"));
    // This admission looks the column up once more, finds it and keeps it, so the next one needs
    // no catalogue read.
    EXPECT_EQ(admitAs(23), 1);
    EXPECT_EQ(admitAs(24), 0);
    setStatementObserver(cn(), {});
    EXPECT_EQ(remindersOf(1), 4);
    // Rule 1 fired at all four admissions, rule 2 at 23 and 24, the two after the column was
    // added.
    EXPECT_EQ(remindersOf(2), 2);
    EXPECT_FALSE(gRulesErrorFlag);
}

TEST_F(RulesProcessorTest, ReminderKeysComeFromTheSequencePastHandWrittenAndDrawnKeys) {
    addRule(1, {"age"});
    test::storeInfant(cn(), QStringLiteral("A1"), 99);
    // Key 50 is written by hand, past the sequence, so the next key must be 51 and not 1.
    execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID) values (50, 'A1', 99)"));
    EXPECT_EQ(raise(QStringLiteral("age"), kAdmitted), 51);
    // Another workstation draws the next key and has not written it yet.
    const int drawn = scalar(QStringLiteral("select dbo.NextKey('Reminders', 'ReminderID')")).toInt();
    EXPECT_EQ(drawn, 52);
    // Key 52 is drawn but stored nowhere. Taking the highest stored key plus one would hand it out
    // a second time.
    EXPECT_EQ(raise(QStringLiteral("age"), kAdmitted), 53);
}

TEST_F(RulesProcessorTest, ReminderKeysMoveOnPastOtherWorkstations) {
    // Keys 1 to 5 are taken by the time the insert arrives.
    execute(QStringLiteral(
        "create function taken_key() returns trigger language plpgsql as $$ begin "
        "if NEW.ReminderID <= (select coalesce(current_setting('test.taken', true), '0')::int) then "
        "raise exception 'duplicate key' using errcode = 'unique_violation'; end if; return NEW; end $$; "
        "create trigger taken_key before insert on Reminders for each row execute function taken_key()"));
    addRule(1, {"age"});
    cn().exec(QStringLiteral("set test.taken = '5'"));
    // Keys 1 to 5 are refused one after the other and 6 is stored, without an error being
    // reported.
    EXPECT_EQ(raise(QStringLiteral("age"), kAdmitted), 6);
    EXPECT_FALSE(gRulesErrorFlag);

    // A thousand retries later it gives up.
    cn().exec(QStringLiteral("set test.taken = '2000'"));
    EXPECT_EQ(raise(QStringLiteral("age"), kAdmitted), 0);
    EXPECT_TRUE(gRulesErrorFlag);
    EXPECT_FALSE(gRulesCollision);
    EXPECT_TRUE(gRulesErrorLogSQL.contains(
        QStringLiteral("Over 1000 attempts were made to update the database without success")));
    // Just the reminder with key 6 from the first event; the event that gave up left nothing.
    EXPECT_EQ(reminders(), 1);
}

} // namespace

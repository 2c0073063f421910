/*
 * Stores one reminder rule at a time, raises an event for patient 7 and reads from the reminders
 * table whether the rule fired. Conditions under event number 1 are judged against the row that
 * raised the event, those under number 6 against what is stored about the patient at that moment,
 * so tables of cases cover both. The first fixture starts each test from one set of records; the
 * second makes its rows per test to pin the edges of time windows. Rules stay stored for the whole
 * test, so each must be set inactive before the next event is raised.
 */
#include "RuleEventHarness.h"

#include "data/TransactionScope.h"

#include <time.h>

using namespace tavrel;

namespace {

// The stored rows repeat this minute as text: the admission, a weight, a nursing entry, the task
// and the meeting of two oxygen runs all fall on it. Moving it alone breaks the cases that match a
// row by its exact time.
const QDateTime kMoment(QDate(2007, 3, 10), QTime(14, 25));

// Patient 7's records around 10 March 2007 14:25 (day of life 10, 31 weeks 4
// days): an admission, vital signs, diagnoses, orders, a procedure, maternal
// risks, a discharge, a nursing entry with environments, oxygen runs and a task.
class RuleConditionsTest : public test::RuleEventTest {
protected:
    // The base fixture goes first, since the admission and the statements below build on its
    // patient 7. Day of life 1 is the first of the month and the age on that day is 212 days, so
    // the tenth gives 212 + 9 = 221 days.
    void SetUp() override {
        RuleEventTest::SetUp();
        gCurrentAdmitID = 21;
        addAdmit(21, kMoment, QStringLiteral("Weight = 1300, DoctorIDPediatrician = 'unk', "
                                             "HospitalIDTransferedFrom = 'H2'"));
        // Many rows come in pairs that differ in one respect: an active and a resolved diagnosis,
        // a running and an ended order, a current and a revised nursing entry, a checked and a not
        // applicable result. Order matters where rows name others: nursing codes and entries
        // precede the environments that point at them, and the task precedes its results.
        const char* const setup[] = {
            "insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight) values "
            "('A1', 7, '2007-03-10', '1899-12-30 14:25', 1280), ('A1', 7, '2007-03-09', '1899-12-30 10:00', 1250)",
            "insert into InfantProblems (OrgID, InfantProblemID, PatientID, DateIdentified, ProblemCodeID, "
            "DiagnosisStatusCodeId) values ('A1', 31, 7, '2007-03-03', 'RDS', 'Active'), "
            "('A1', 32, 7, '2007-03-05', 'PDA', 'Resolved')",
            "insert into InfantMedications (OrgID, MedicationGivenID, PatientID, GeneralMedicationID, OrderedDate, "
            "DateEnded) values ('A1', 41, 7, '12', '2007-03-02', null), ('A1', 42, 7, '15', '2007-03-04', '2007-03-06')",
            "insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, DateStarted, ProcedureCodeID) values "
            "('A1', 51, 7, '2007-03-01', 'INT')",
            "insert into InfMaternalRisks (OrgID, InfMaternalRiskID, PregnancyID, MotherID, MaternalRiskFactorsID) "
            "values ('A1', 61, 700, 70, 'DIAB'), ('A1', 62, 700, 70, 'HTN')",
            "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime, "
            "DischargeDispositionCodeID) values ('A1', 21, 7, '2007-04-01', '1899-12-30 10:00', 'HOME')",
            "insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription) values "
            "(12, 'TempEnv', 'ISO', 'Isolette'), (15, 'TempEnv', 'OPEN', 'Open crib'), (16, 'TempEnv', 'WARM', 'Warmer')",
            "insert into NrsVitals1 (OrgID, NrsVitals1ID, PatientID, DataDate, DataTime, Revised, TempEnvID) values "
            "('A1', 81, 7, '2007-03-10', '1899-12-30 14:25', 0, 12), ('A1', 82, 7, '2007-03-10', "
            "'1899-12-30 14:25', 1, 16)",
            "insert into NrsTempEnvs (OrgID, NrsVitalsID, TempEnvCodeID) values ('A1', 81, 12), ('A1', 81, 15), "
            "('A1', 82, 16)",
            "insert into InfantO2TherapyRuns (OrgID, InfantO2TherapyRunID, PatientID, DeliveryMode, StartDate, "
            "StartTime, EndDate, EndTime, MaxPercentGT2hrs) values "
            "('A1', 91, 7, 'CPAP', '2007-03-10', '1899-12-30 08:00', '2007-03-10', '1899-12-30 14:25', 45), "
            "('A1', 92, 7, 'NC', '2007-03-10', '1899-12-30 14:25', null, null, 30)",
            "insert into Tasks (OrgID, TaskID, PatientID, TaskCodeID, DataDate, DataTime) values "
            "('A1', 101, 7, 'EYE', '2007-03-10', '1899-12-30 14:25')",
            "insert into TaskResults (TaskResultID, OrgID, TaskID, TaskResultCodeID, CheckState) values "
            "(1, 'A1', 101, 3, 'Ch'), (2, 'A1', 101, 5, 'NA')",
        };
        for (const char* sql : setup) execute(QString::fromLatin1(sql));
    }

    struct Case {
        const char* event;
        QStringList row;   // field, operator, value 1, value 2
        bool holds;
        const char* key = "0";
        QDateTime moment = kMoment;
    };

    // Raises each case's event against a rule whose only condition is the
    // case's row, under the trigger slot (eventNumber 1) or as a qualifier (6).
    void check(const std::vector<Case>& cases, int eventNumber) {
        for (const Case& c : cases) {
            // Rule numbers go on rising through lastRule, so a second call in the same test does
            // not reuse a stored key: after a table of eight cases the next one begins with rule
            // 9.
            const int id = ++lastRule;
            execute(QStringLiteral("delete from Reminders"));
            addRule(id, {QString::fromLatin1(c.event)});
            addParms(id, eventNumber, {c.row});
            raise(QString::fromLatin1(c.event), c.moment, QString::fromLatin1(c.key));
            // A false outcome is worth something only if the engine ran without error, so the flag
            // is checked as well as the count; otherwise a broken condition would pass as one that
            // does not hold.
            EXPECT_FALSE(gRulesErrorFlag) << c.event << " " << c.row.join(u' ').toStdString() << ": "
                                          << gRulesErrorText.toStdString();
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = $1"), {id})
                          .toInt() == 1,
                      c.holds)
                << c.event << " " << c.row.join(u' ').toStdString();
            // Deactivates every rule, so the next case's event, often of the same kind, is judged
            // by the next rule alone.
            execute(QStringLiteral("update TaskReminderRules set Active = 0"));
        }
    }
    int lastRule = 0;
};

// The field and the key together pick the value. Risk 61 is DIAB and 62 is HTN, so the same row
// holds for one key and fails for the other although the mother has both. In the same way the RDS
// diagnosis has onset day 3 and fails the range 4 to 6, and the order at 213 days is below the 217
// of 31 weeks.
TEST_F(RuleConditionsTest, EventConditionsJudgeTheRowThatRaisedTheEvent) {
    const QDateTime discharged(QDate(2007, 4, 1), QTime(10, 0));
    // Some rows look alike but test different things. The o2 event sits where CPAP ends and NC
    // starts, so DeliveryMode reads the ending run and newmode the starting one. The env cases
    // accept even a field called Anything, and 15 is found through the second environment of entry
    // 81. Result 3 of the task is checked and result 5 is marked NA, so just the first satisfies
    // TaskResult.
    check({
              {"admit", {"BirthWeight", "range", "1000", "1250"}, true},
              {"admit", {"GenderCodeID", "in", "('M','F')"}, true},
              {"admit", {"Weight", ">", "1200"}, true},
              {"admit", {"Weight", ">", "1200"}, false, "0", kMoment.addSecs(60)},   // no stay at that moment
              {"admit", {"HospitalIDTransferedFrom", "<>", "H2"}, true},             // always equality
              {"admit", {"HospitalIDTransferedFrom", "=", "NONE"}, false},
              {"admit", {"DoctorIDPediatrician", "=", "none"}, true},                // "unk" is none
              {"admit", {"AdmitGestationalAge", "range", "31", "32"}, true},         // 221 days in 217..224
              {"admit", {"AdmitDayOfLife", "=", "10"}, true},
              {"admit1st", {"AdmitDayOfLife", "=", "1"}, false},
              {"demogchg", {"GestationalAgeWeeks", "<", "32"}, true},
              {"demogchg", {"birthweight", "<", "2000"}, false},                     // names are exact: no outcome
              {"diag", {"ProblemCodeID", "in", "('RDS','X')"}, true, "31"},
              {"diag", {"ProblemCodeID", "=", "PDA"}, false, "31"},
              {"diag", {"OnsetDOL", "<=", "3"}, true, "31"},
              {"diag", {"ONSETDOL", "range", "4", "6"}, false, "31"},
              {"diag", {"OnsetGA", "range", "30", "31"}, true, "31"},                // 214 days
              {"medorder", {"GeneralMedicationID", "in", "('12','15')"}, true, "41"},
              {"medorder", {"OrderDOL", "=", "2"}, true, "41"},
              {"medorder", {"OrderGA", ">", "31"}, false, "41"},
              {"procedure", {"ProcedureCodeID", "=", "INT"}, true, "51"},
              {"procedure", {"ProcedureDOL", "=", "1"}, true, "51"},
              {"procedure", {"ProcedureCodeID", "=", "EXT"}, false, "51"},
              {"age", {"DayOfLife", "=", "10"}, true},
              {"age", {"currentgestationalage", "range", "31", "32"}, true},
              {"age", {"Weight", ">", "1300"}, false},
              {"age", {"CurrentO2Mode", "in", "('CPAP','NC')"}, true},
              {"o2", {"DeliveryMode", "=", "CPAP"}, true},   // the mode that ends at the event
              {"o2", {"newmode", "=", "NC"}, true},
              {"o2", {"DeliveryMode", "=", "NC"}, false},
              {"o2", {"weight", ">", "1"}, false},           // no outcome
              {"weight", {"weight", "range", "1200", "1300"}, true},
              {"weight", {"weight", "range", "1200", "1300"}, false, "0", kMoment.addSecs(60)},
              {"momrisk", {"MaternalRiskFactorsID", "in", "('DIAB')"}, true, "61"},
              {"momrisk", {"MaternalRiskFactorsID", "in", "('DIAB')"}, false, "62"},
              {"discharge", {"DischargeDispositionCodeID", "in", "('HOME','DIED')"}, true, "0", discharged},
              {"discharge", {"DischargeDispositionCodeID", "=", "DIED"}, false, "0", discharged},
              {"env", {"TempEnvID", "=", "12"}, true},
              {"env", {"Anything", "in", "(15,20)"}, true},
              {"env", {"TempEnvID", "=", "16"}, false},   // only on a superseded revision
              {"general", {"EYE.TaskResult", "in", "('3','7')"}, true, "101"},
              {"general", {"EYE.TaskResult", "=", "5"}, false, "101"},   // not applicable is not checked
              {"general", {"EYE.Complete", "COMPLETE"}, true, "101"},
              {"general", {"HEAR.Complete", "Complete"}, false, "101"},
              {"general", {"EYE.Complete", "Complete"}, false, "101", kMoment.addSecs(1)},
          },
          1);
}

// The cases raise the same age event with key 0, so the answer has to come from the patient's
// stored records and the moment. The order of 15 has ended and the PDA diagnosis is resolved,
// which is why their Ever rows hold and their Now rows do not.
TEST_F(RuleConditionsTest, QualifiersJudgeThePatient) {
    // Worked values: the CPAP run lasts from 08:00 to 14:25, 6 whole hours, so at least 6 holds,
    // while no percentage is charted and the GT21 variant fails. The run's stored maximum of 45 is
    // above 40 but not above 50. The current weight is 1280, between the limits 1270 and 1300. The
    // doctor "unk" counts as NONE and hence not as ANY, while hospital H2 counts as ANY. A name of
    // three parts or a number made of letters fails.
    check({
              {"age", {"BIRTHWEIGHT", "range", "1000", "1250"}, true},
              {"age", {"gestationalageweeks", "<", "31"}, true},
              {"age", {"gestationalageweeks", "<", "30"}, false},
              {"age", {"admitweight", ">=", "1300"}, true},
              {"age", {"pediatrician", "=", "any"}, false},
              {"age", {"pediatrician", "=", "NONE"}, true},
              {"age", {"HospitalIDTransferedFrom", "=", "ANY"}, true},
              {"age", {"GenderCodeId", "=", "M"}, false},
              {"age", {"AdmitGestationalAge", "range", "32", "34"}, false},
              {"age", {"AdmitDayOfLife", "range", "9", "11"}, true},
              {"age", {"CurrentGestationalAge", ">=", "31"}, true},
              {"age", {"DayOfLife", "=", "10"}, true, "0", kMoment.addSecs(9 * 3600 + 34 * 60)},   // 23:59
              {"age", {"CurrentO2Mode", "=", "NC"}, true},   // the run ending at the moment is over
              {"age", {"CurrentO2Mode", "in", "('cpap','none')"}, false},
              {"age", {"DiagnosisEver", "=", "PDA"}, true},
              {"age", {"DiagnosisNow", "=", "PDA"}, false},
              {"age", {"Environment", "in", "(12)"}, true},
              {"age", {"Environment", "=", "12"}, false, "0", kMoment.addSecs(-60)},   // entry after the event
              {"age", {"MedicationEver", "=", "15"}, true},
              {"age", {"MedicationNow", "=", "15"}, false},
              {"age", {"MaternalRiskFactors", "in", "('HTN')"}, true},
              {"age", {"MaxPercentO2GT2hrs", ">", "40"}, true},
              {"age", {"O2ExceedsValue1ForGT2hours", ">", "50"}, false},
              {"age", {"Procedure", "=", "INT"}, true},
              {"age", {"CurrentWeight", ">", "1270"}, true},
              {"age", {"CurrentWeight", ">", "1300"}, false},
              {"age", {"EYE.Complete", "Complete"}, true},
              {"age", {"EYE.TaskResult", "in", "('5')"}, false},
              {"age", {"Vitals.Weight", "=", "1280"}, true},
              {"age", {"Vitals.Weight.Kilograms", "range", "1", "2"}, false},
              {"age", {"NumHoursConsecutiveO2", ">=", "6"}, true},
              {"age", {"NumHoursConsecutiveO2GT21", ">", "6"}, false},
              {"age", {"NumHoursConsecutiveO2", ">", "letters"}, false},
          },
          6);
}

// Guards the site filter of the lookups listed below: were OrgID left out of one of them, its row
// would find the moved record and fire.
TEST_F(RuleConditionsTest, AnotherSitesRowsNeverSatisfyAQualifier) {
    // Every record of patient 7 belongs to site B2 now, moved whole in one transaction; the rules are A1's.
    cn().BeginTrans();
    // The updates go table by table, so until the last one some rows point at records that carry
    // the other site. Putting the reference checks off to the commit lets these in-between states
    // pass.
    deferReferenceChecks(cn());
    for (const char* table : {"Mothers", "Pregnancies", "Infants", "InfantLiveBirths", "InfantAdmits", "Vitals",
                              "InfantProblems", "InfantMedications", "InfantProcedures", "InfMaternalRisks",
                              "InfantDischarges", "NrsVitals", "NrsVitals1", "NrsTempEnvs", "InfantO2TherapyRuns",
                              "Tasks", "TaskResults"})
        execute(QStringLiteral("update %1 set OrgID = 'B2'").arg(QLatin1String(table)));
    cn().CommitTrans();
    // Most of these rows hold for A1's own patient in the qualifier test above. The one for a
    // pediatrician of NONE is telling: an admission that is not found must not be read as an
    // admission without a doctor. Likewise oxygen above 40 would hold without the site check,
    // since the moved run stores 45.
    check({
              {"age", {"BIRTHWEIGHT", "range", "1000", "1250"}, false},
              {"age", {"gestationalageweeks", "<", "31"}, false},
              {"age", {"admitweight", ">=", "1300"}, false},
              {"age", {"pediatrician", "=", "NONE"}, false},
              {"age", {"HospitalIDTransferedFrom", "=", "ANY"}, false},
              {"age", {"GenderCodeId", "=", "F"}, false},
              {"age", {"AdmitGestationalAge", "range", "31", "32"}, false},
              {"age", {"AdmitDayOfLife", "range", "9", "11"}, false},
              {"age", {"CurrentGestationalAge", ">=", "31"}, false},
              {"age", {"DayOfLife", "=", "10"}, false},
              {"age", {"CurrentO2Mode", "=", "NC"}, false},
              {"age", {"DiagnosisEver", "=", "PDA"}, false},
              {"age", {"Environment", "in", "(12)"}, false},
              {"age", {"MedicationEver", "=", "15"}, false},
              {"age", {"MaternalRiskFactors", "in", "('HTN')"}, false},
              {"age", {"NumHoursConsecutiveO2", ">=", "6"}, false},
              {"age", {"MaxPercentO2GT2hrs", ">", "40"}, false},
              {"age", {"O2ExceedsValue1ForGT2hours", "=", "40"}, false},
              {"age", {"Procedure", "=", "INT"}, false},
              {"age", {"CurrentWeight", ">", "1270"}, false},
              {"age", {"EYE.Complete", "Complete"}, false},
              {"age", {"Vitals.Weight", "=", "1280"}, false},
          },
          6);
}

// Two runs form one stretch when the second starts at the very second the first ends. 08:00 to
// 12:00 and 12:00:00 to 15:00 make 7 hours; a start at 12:00:01 breaks them into 4 hours and just
// under 3, and the longer one, 4, is the answer.
TEST_F(RuleConditionsTest, ConsecutiveOxygenHoursFollowUnbrokenRuns) {
    const QDateTime evening(QDate(2007, 3, 12), QTime(20, 0));
    struct RunsCase {
        const char* secondStart;
        int longest;
    };
    const RunsCase cases[] = {{"1899-12-30 12:00:00", 7}, {"1899-12-30 12:00:01", 4}};
    int id = 0;
    for (const RunsCase& c : cases) {
        execute(QStringLiteral("delete from InfantO2TherapyRuns"));
        execute(QStringLiteral("insert into InfantO2TherapyRuns (OrgID, InfantO2TherapyRunID, PatientID, StartDate, "
                               "StartTime, EndDate, EndTime) values "
                               "('A1', 1, 7, '2007-03-12', '1899-12-30 08:00', '2007-03-12', '1899-12-30 12:00'), "
                               "('A1', 2, 7, '2007-03-12', $1, '2007-03-12', '1899-12-30 15:00')"),
                {QString::fromLatin1(c.secondStart)});
        for (int hours : {c.longest, c.longest + 1}) {
            ++id;
            execute(QStringLiteral("delete from Reminders"));
            addRule(id, {"age"});
            addParms(id, 6, {{"NumHoursConsecutiveO2", "=", QString::number(hours)}});
            raise(QStringLiteral("age"), evening);
            EXPECT_EQ(reminders(), hours == c.longest ? 1 : 0) << c.secondStart << " " << hours;
            // Without this the rule for the expected hours would fire again in the next round and
            // spoil its count of 0.
            execute(QStringLiteral("update TaskReminderRules set Active = 0"));
        }
    }
}

// Two kinds of missing data are told apart. A patient without a mother link is an ordinary no; a
// condition on a table that does not exist is a failure of that one rule, which is logged and
// skipped without raising the error flag.
TEST_F(RuleConditionsTest, AMissingMotherOrTableAnswersNoWithoutEndingTheProgram) {
    execute(QStringLiteral("update Infants set MotherID = null"));
    addRule(1, {"age"});
    addParms(1, 6, {{"MaternalRiskFactors", "in", "('HTN')"}});
    raise(QStringLiteral("age"), kMoment);
    EXPECT_FALSE(gRulesErrorFlag);
    EXPECT_EQ(reminders(), 0);

    execute(QStringLiteral("update TaskReminderRules set Active = 0"));
    addRule(2, {"age"});
    // The row after OR holds for the stored infant, so a reminder here would mean that the failing
    // first row was taken as a plain false.
    addParms(2, 6, {{"NoSuchTable.Flag", "=", "True"}, {"OR"}, {"BirthWeight", ">", "0"}});
    raise(QStringLiteral("age"), kMoment);
    EXPECT_FALSE(gRulesErrorFlag);
    EXPECT_EQ(reminders(), 0);   // the rule is skipped whole, also where its next row holds
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog where ErrorMsg like "
                                    "'%reminder rule 2 (Rule 2)%ProcessRuleParmsCustomField%'")).toInt(), 1);
}

// A limit in weeks is multiplied by 7 without rounding. For the admission at 221 days, 31.5 weeks
// is 220.5, so the range up to 32 (224) holds; 31.6 weeks is 221.2, so greater than 31.6 fails.
// The onset at 214 lies between 213.5 and 214.2, the limits for 30.5 and 30.6. Whole weeks would
// give 30 for onset, order and procedure alike and could not tell them apart.
TEST_F(RuleConditionsTest, WeeksWithAFractionCompareAsDays) {
    // Ages in days: admission and vitals 221 (31 weeks 4 days), onset 214,
    // order 213, procedure 212; half a week is 3.5 days.
    check({
              {"admit", {"AdmitGestationalAge", "range", "31.5", "32"}, true},
              {"admit", {"AdmitGestationalAge", ">", "31.6"}, false},
              {"age", {"currentgestationalage", "range", "31.5", "31.6"}, true},
              {"diag", {"OnsetGA", "<", "30.5"}, false, "31"},
              {"diag", {"OnsetGA", "range", "30.5", "30.6"}, true, "31"},
              {"medorder", {"OrderGA", ">=", "30.5"}, false, "41"},
              {"medorder", {"OrderGA", "<", "30.5"}, true, "41"},
              {"procedure", {"ProcedureGA", "<=", "30.5"}, true, "51"},
          },
          1);
    check({
              {"age", {"AdmitGestationalAge", "range", "31.5", "32"}, true},
              {"age", {"CurrentGestationalAge", "<", "31.5"}, false},
              {"age", {"CurrentGestationalAge", "<>", "31.5"}, true},
          },
          6);
}

} // namespace

namespace {

// Qualifiers whose answer depends on a stretch of time: oxygen percentages,
// oxygen runs and the look-back windows, each against rows made for the case.
class RuleWindowsTest : public test::RuleEventTest {
protected:
    // Unlike the first fixture this one stores no clinical rows itself, since a leftover run or
    // weight would change the stretch or value a test works out. The patient at B2 lets a test put
    // a row there and expect it to be ignored.
    void SetUp() override {
        RuleEventTest::SetUp();
        test::storeInfant(cn(), QStringLiteral("B2"), 7);   // another site's patient of the same number
    }
    // Whether an "age" event at the moment fires a rule whose only qualifier is the row.
    bool fires(const QDateTime& moment, const QStringList& row) {
        // Each call stores a rule of its own and counts by its number, so reminders from earlier
        // calls may stay in the table.
        const int id = ++lastRule;
        addRule(id, {"age"});
        addParms(id, 6, {row});
        raise(QStringLiteral("age"), moment);
        EXPECT_FALSE(gRulesErrorFlag) << gRulesErrorText.toStdString();
        execute(QStringLiteral("update TaskReminderRules set Active = 0"));
        return scalar(QStringLiteral("select count(*) from Reminders where GeneratingRuleID = $1"), {id}).toInt() == 1;
    }
    // A null end stores an open run with both end columns empty. The percentage goes into
    // MaxPercentGT2hrs as given; it is not worked out from the length of the run.
    void run(int id, const char* org, const char* start, const char* end, double percent = 0) {
        const QDateTime from = parseIsoDateTime(QString::fromLatin1(start));
        const QDateTime to = end ? parseIsoDateTime(QString::fromLatin1(end)) : QDateTime();
        execute(QStringLiteral("insert into InfantO2TherapyRuns (OrgID, InfantO2TherapyRunID, PatientID, StartDate, "
                               "StartTime, EndDate, EndTime, DeliveryMode, MaxPercentGT2hrs) values "
                               "($1, $2, 7, $3, $4, $5, $6, 'CPAP', $7)"),
                {QString::fromLatin1(org), id, makeDateTime(from.date()), timeOnZeroDate(from.time()),
                 end ? QVariant(makeDateTime(to.date())) : QVariant(), end ? QVariant(timeOnZeroDate(to.time())) : QVariant(),
                 percent});
    }
    void charted(int id, const char* org, const char* moment, QVariant percent, int revised = 0) {
        const QDateTime at = parseIsoDateTime(QString::fromLatin1(moment));
        execute(QStringLiteral("insert into InfantO2TherapyRunDetails (InfantO2TherapyRunDetailsID, OrgID, PatientID, "
                               "Revised, DataDate, DataTime, O2Percent) values ($1, $2, 7, $3, $4, $5, $6)"),
                {id, QString::fromLatin1(org), revised, makeDateTime(at.date()), timeOnZeroDate(at.time()), percent});
    }
    void weight(const char* org, const char* moment, int grams) {
        const QDateTime at = parseIsoDateTime(QString::fromLatin1(moment));
        execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight) values ($1, 7, $2, $3, $4)"),
                {QString::fromLatin1(org), makeDateTime(at.date()), timeOnZeroDate(at.time()), grams});
    }
    static QDateTime at(const char* moment) { return parseIsoDateTime(QString::fromLatin1(moment)); }

    int lastRule = 0;
};

// The row's operator is not applied as written: with the stored 45 the value 40 holds and 45 does
// not, although both say "=". The figure compared is the run's stored maximum, not the time it has
// lasted, as the run that starts at the event itself shows.
TEST_F(RuleWindowsTest, OxygenAboveValue1ForMoreThanTwoHours) {
    const QDateTime event = at("2007-03-10 14:25");
    run(1, "A1", "2007-03-10 08:00", "2007-03-10 11:00", 45);   // 45 % for three hours
    EXPECT_TRUE(fires(event, {"O2ExceedsValue1ForGT2hours", "=", "40"}));
    EXPECT_FALSE(fires(event, {"O2ExceedsValue1ForGT2hours", "=", "45"}));   // exceeds, not equals
    EXPECT_FALSE(fires(event, {"O2ExceedsValue1ForGT2hours", "=", "50"}));

    execute(QStringLiteral("update InfantO2TherapyRuns set MaxPercentGT2hrs = 35"));   // 35 % for three hours
    EXPECT_FALSE(fires(event, {"O2ExceedsValue1ForGT2hours", "=", "40"}));

    // A run counts from its start: one starting at the event does, one a minute later does not.
    execute(QStringLiteral("delete from InfantO2TherapyRuns"));
    run(2, "A1", "2007-03-10 14:26", nullptr, 45);
    EXPECT_FALSE(fires(event, {"O2ExceedsValue1ForGT2hours", "=", "40"}));
    execute(QStringLiteral("update InfantO2TherapyRuns set StartTime = '1899-12-30 14:25'"));
    EXPECT_TRUE(fires(event, {"O2ExceedsValue1ForGT2hours", "=", "40"}));

    execute(QStringLiteral("update InfantO2TherapyRuns set OrgID = 'B2'"));
    EXPECT_FALSE(fires(event, {"O2ExceedsValue1ForGT2hours", "=", "40"}));
}

// A percentage holds until the next entry that counts, and the last one until the event. 30 at
// 06:00 and 40 at 07:00 form one stretch ended by the 21 at 09:00; 50 at 10:00 runs to 14:25,
// which is 4 hours and 25 minutes.
TEST_F(RuleWindowsTest, ConsecutiveHoursAbove21PercentCountOnlyChartedOxygen) {
    const QDateTime event = at("2007-03-10 14:25");
    // Above 21 % from 06:00 to 09:00 (3 hours) and from 10:00 on (4 hours by the event).
    charted(1, "A1", "2007-03-10 06:00", 30);
    charted(2, "A1", "2007-03-10 07:00", 40);
    charted(3, "A1", "2007-03-10 09:00", 21);
    charted(4, "A1", "2007-03-10 09:30", 60, 1);   // a superseded revision
    charted(5, "A1", "2007-03-10 10:00", 50);
    charted(6, "A1", "2007-03-10 15:00", 21);      // after the event
    struct Case {
        QStringList row;
        bool holds;
    };
    // The longest stretch is the single value compared. If the 3-hour stretch were judged too, "<=
    // 3" and "<> 4" would hold, and both are expected to fail. "> 4" fails as well, so the extra
    // 25 minutes are dropped before the comparison.
    const Case cases[] = {
        {{"NumHoursConsecutiveO2GT21", "=", "4"}, true},    {{"NumHoursConsecutiveO2GT21", "<>", "4"}, false},
        {{"NumHoursConsecutiveO2GT21", ">", "3"}, true},    {{"NumHoursConsecutiveO2GT21", ">", "4"}, false},
        {{"NumHoursConsecutiveO2GT21", ">=", "5"}, false},  {{"NumHoursConsecutiveO2GT21", "<", "5"}, true},
        {{"NumHoursConsecutiveO2GT21", "<=", "3"}, false},  {{"NumHoursConsecutiveO2GT21", "range", "4", "5"}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(fires(event, c.row), c.holds) << c.row.join(u' ').toStdString();

    // Hours on a run at room air are not hours above 21 %.
    execute(QStringLiteral("delete from InfantO2TherapyRunDetails"));
    run(1, "A1", "2007-03-10 06:00", "2007-03-10 14:00");
    charted(7, "A1", "2007-03-10 06:00", 21);
    EXPECT_FALSE(fires(event, {"NumHoursConsecutiveO2GT21", ">=", "1"}));
    EXPECT_TRUE(fires(event, {"NumHoursConsecutiveO2", ">=", "8"}));

    // Another site's charting never counts.
    execute(QStringLiteral("update InfantO2TherapyRunDetails set O2Percent = 40, OrgID = 'B2'"));
    EXPECT_FALSE(fires(event, {"NumHoursConsecutiveO2GT21", ">=", "1"}));
}

TEST_F(RuleWindowsTest, RunsAndWindowsEndAtTheEventMoment) {
    const QDateTime event = at("2007-03-10 14:25");
    // A run ending at the event counts; one ending a minute later is left out whole.
    run(1, "A1", "2007-03-10 08:00", "2007-03-10 14:25");
    EXPECT_TRUE(fires(event, {"NumHoursConsecutiveO2", "=", "6"}));
    execute(QStringLiteral("update InfantO2TherapyRuns set EndTime = '1899-12-30 14:26'"));
    // At least 0 fails, so a patient without a run that counts has no number of hours at all, not
    // 0.
    EXPECT_FALSE(fires(event, {"NumHoursConsecutiveO2", ">=", "0"}));
    execute(QStringLiteral("update InfantO2TherapyRuns set EndTime = '1899-12-30 14:25', OrgID = 'B2'"));
    EXPECT_FALSE(fires(event, {"NumHoursConsecutiveO2", ">=", "0"}));

    // The weight window reaches back 24 hours, both ends included.
    weight("A1", "2007-03-09 14:25", 1100);
    // From here on the weights must not be seen: one is a minute too old, one is B2's and one is a
    // minute past the event. Each is below 1100, so it would show in the "<" row or the range 700
    // to 1050 if it were the one compared.
    weight("A1", "2007-03-09 14:24", 1000);
    weight("B2", "2007-03-10 12:00", 900);
    weight("A1", "2007-03-10 14:26", 800);
    struct Case {
        QStringList row;
        bool holds;
    };
    const Case weights[] = {
        {{"CurrentWeight", "=", "1100"}, true},  {{"CurrentWeight", "<>", "1100"}, false},
        {{"CurrentWeight", "<", "1100"}, false}, {{"CurrentWeight", "<=", "1100"}, true},
        {{"CurrentWeight", ">", "1099"}, true},  {{"CurrentWeight", ">=", "1101"}, false},
        {{"CurrentWeight", "range", "700", "1050"}, false},
    };
    for (const Case& c : weights) EXPECT_EQ(fires(event, c.row), c.holds) << c.row.join(u' ').toStdString();

    // The environment of the latest entry within the 24 hours decides.
    execute(QStringLiteral("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription) "
                           "values (12, 'TempEnv', 'ISO', 'Isolette'), (15, 'TempEnv', 'OPEN', 'Open crib')"));
    execute(QStringLiteral("insert into NrsVitals1 (OrgID, NrsVitals1ID, PatientID, DataDate, DataTime, Revised, "
                           "TempEnvID) values ('A1', 81, 7, '2007-03-09', '1899-12-30 14:25', 0, 12), "
                           "('A1', 82, 7, '2007-03-09', '1899-12-30 14:24', 0, 15)"));
    execute(QStringLiteral("insert into NrsTempEnvs (OrgID, NrsVitalsID, TempEnvCodeID) values ('A1', 81, 12), "
                           "('A1', 82, 15)"));
    EXPECT_TRUE(fires(event, {"Environment", "=", "12"}));
    EXPECT_TRUE(fires(event, {"Environment", "in", "(12,16)"}));
    EXPECT_FALSE(fires(event, {"Environment", "in", "(15)"}));
    // The environment row goes before the entry it names. Entry 82 is then the latest there is,
    // and the next check shows that this does not help it outside the window.
    execute(QStringLiteral("delete from NrsTempEnvs where NrsVitalsID = 81"));
    execute(QStringLiteral("delete from NrsVitals1 where NrsVitals1ID = 81"));
    EXPECT_FALSE(fires(event, {"Environment", "in", "(15)"}));   // 24 hours and a minute before
}

// The night has no hour from 02:00 to 03:00, so elapsed and clock time differ by one hour.
// Midnight to 05:00 is 4 hours elapsed but must count as 5, and a weight from 11:30 the day before
// is 23.5 hours old by elapsed time but 24.5 by the clock and must be left out.
TEST_F(RuleWindowsTest, HoursAreWallClockHoursAcrossADaylightSavingChange) {
    // New York moved its clocks from 02:00 to 03:00 on 11 March 2007.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    // Makes the C library take up the changed TZ; the same call is needed again once the variable
    // is put back.
    tzset();
    const QDateTime midnight(QDate(2007, 3, 11), QTime(0, 0));
    // Proves that the zone took effect: without the change these times would be 5 hours apart and
    // the test would pass for the wrong reason.
    ASSERT_EQ(midnight.secsTo(QDateTime(QDate(2007, 3, 11), QTime(5, 0))), 4 * 3600) << "the zone is not in effect";

    // The harness hands the event over in local time, as a workstation would.
    const QDateTime event(QDate(2007, 3, 11), QTime(6, 0));
    run(1, "A1", "2007-03-11 00:00", "2007-03-11 05:00");
    EXPECT_TRUE(fires(event, {"NumHoursConsecutiveO2", "=", "5"}));

    const QDateTime noon(QDate(2007, 3, 11), QTime(12, 0));
    weight("A1", "2007-03-10 11:30", 1000);   // 24 and a half wall-clock hours before
    weight("A1", "2007-03-10 12:00", 1100);   // 24 wall-clock hours before
    EXPECT_FALSE(fires(noon, {"CurrentWeight", "<", "1050"}));
    EXPECT_TRUE(fires(noon, {"CurrentWeight", "=", "1100"}));

    // A null value means the variable was not set before, which differs from set but empty, so it
    // is removed rather than written back as empty.
    if (zone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", zone);
    tzset();
}

} // namespace

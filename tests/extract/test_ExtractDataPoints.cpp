/*
 * Each fixture test stores a small ward in the test database, registers data points on one
 * extract, runs it through RunDataExtract and checks the XML file it wrote. Flat points are
 * checked through the text map that runAll builds; points that repeat, by day or by episode, are
 * checked by walking the file again, as a map holds one text per element name. Flags and settings
 * such as gNursingFlowsheetEnabled are shared with the code under test and must be set before the
 * run they are meant for. Two plain tests need no database and call ExtractContext and
 * ExtractPatternText directly. Expected texts are exact, so padding, trailing spaces and decimal
 * points are part of what is checked.
 */
#include "ExtractFixture.h"
#include "support/References.h"

#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"
#include "extract/ExtractRun.h"

namespace tavrel {
namespace {

using test::scriptedUi;

// One extract (3) over infants with stays; each test adds its data points and
// reads back the elements every infant got.
class ExtractDataPoints : public test::ExtractTest {
protected:
    // The base SetUp comes first because the extract is stored through the fixture it prepares.
    // The id 3 then has to agree in three places: the stored extract, gDataExtractID and the
    // request that runAll builds. The points and rules of the tests name it as well.
    void SetUp() override {
        ExtractTest::SetUp();
        extract(3, "Points", file());
        gDataExtractID = 3;
    }
    // The stay is numbered ten times the infant, so infant 1 has stay 10, and tests that add a
    // second stay use 11. Statements that store a discharge rely on this numbering. The stay
    // begins on the date of birth, which makes the admission date day of life 1.
    void infantWithStay(int id, const char* last, const QDate& born = QDate(2026, 3, 1)) {
        infant(id, last, "X", born);
        stay(id * 10, id, born);
    }
    // PatientID -> element name -> text, for every infant in the file.
    QMap<int, QMap<QString, QString>> runAll() {
        // The run asks a question, so its answer has to be queued before RunDataExtract is called.
        // One answer is queued for each run, which lets a test call runAll repeatedly.
        scriptedUi().answer(vbYes);   // all infants
        const ExtractRunResult result = RunDataExtract({3, QStringLiteral("Points"), file()});
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can't be used in a
        // function that returns a value.
        EXPECT_EQ(result.outcome, ExtractRunOutcome::Written);
        QMap<int, QMap<QString, QString>> out;
        const QDomDocument doc = readFile(file());
        for (QDomElement i = doc.documentElement().firstChildElement(); !i.isNull(); i = i.nextSiblingElement()) {
            QMap<QString, QString> elements;
            // Just the direct children of the infant are taken. For a nested record text() runs
            // all inner texts together, and of several elements with one name the last wins, so
            // repeated records have to be read from the file instead.
            for (QDomElement e = i.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
                elements.insert(e.tagName(), e.text());
            // The key comes from the InfantID element, not from the position in the file, so tests
            // don't depend on the order of infants. Infants of two sites with the same number
            // would share one entry.
            out.insert(elements.value(QStringLiteral("InfantID")).toInt(), elements);
        }
        return out;
    }
    // The site defaults to A1, the one the extract covers in these tests. Passing B2 stores a
    // problem for an infant with the same number at another site, which must not show up in the
    // results.
    void problem(int id, int patient, const char* code, const char* status, const QDate& identified,
                 const char* org = "A1") {
        execute(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID, ProblemCodeID, "
                               "DiagnosisStatusCodeId, DateIdentified) values ($1, $2, $3, $4, $5, $6)"),
                {QString::fromLatin1(org), id, patient, QString::fromLatin1(code), QString::fromLatin1(status),
                 makeDateTime(identified)});
    }
    // A feed of 10 at "yyyy-MM-dd hh:mm".
    void feedAt(int id, int patient, const char* moment) {
        // Date and time go to separate columns, and the time is carried on the base date
        // 1899-12-30, the same form the literal times in the other statements have. A feed at
        // 2026-03-01 23:30 thus becomes 2026-03-01 and 1899-12-30 23:30.
        const QDateTime m = QDateTime::fromString(QString::fromLatin1(moment), QStringLiteral("yyyy-MM-dd hh:mm"));
        execute(QStringLiteral("insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, DataDate, DataTime, Amount) "
                               "values ('A1', $1, $2, $3, $4, 10)"),
                {id, patient, makeDateTime(m.date()), makeDateTime(QDate(1899, 12, 30), m.time())});
    }
};

// Each list point is judged by the rules attached to its own id. Point 30 has none and answers for
// any diagnosis, 31 takes IVH or NEC, and 32 takes IVH alone. Infant 2 has just NEC, so AnyDiag
// and IVH are Y for it while IVHday is left out.
TEST_F(ExtractDataPoints, ListPointsAnswerByTheirOwnRulesWithinTheSite) {
    point(3, 30, "Diag", "AnyDiag", 1);
    point(3, 31, "Diag", "IVH", 2);
    point(3, 32, "DiagOnsetDOL", "IVHday", 3);
    point(3, 33, "MomMed", "MomMed", 4);
    rule(1, 3, "datapoint", 31, 1, "ProblemCodeID", "in", "('IVH','NEC')");
    rule(2, 3, "datapoint", 32, 1, "ProblemCodeID", "=", "IVH");
    infantWithStay(1, "Able");
    infantWithStay(2, "Baker");
    infantWithStay(3, "Cole");
    // Two IVH problems for infant 1, on 1 and 4 March. The onset day is that of the earlier one,
    // and as the infant was born on 1 March it is day 1, not 0.
    problem(1, 1, "IVH", "Active", QDate(2026, 3, 1));
    problem(2, 1, "IVH", "Active", QDate(2026, 3, 4));
    // A resolved problem still counts as a diagnosis, while the ruled-out one of infant 3 does
    // not.
    problem(3, 2, "NEC", "Resolved", QDate(2026, 3, 2));
    problem(4, 3, "IVH", "RuledOut", QDate(2026, 3, 2));
    // Site B2 also has an infant 3, with an active IVH. If the lookup went by patient number
    // alone, infant 3 would turn from N to Y.
    test::storeInfant(cn(), QStringLiteral("B2"), 3);
    problem(5, 3, "IVH", "Active", QDate(2026, 3, 2), "B2");
    // Twins 1 and 2 share a pregnancy and so their mother's medication.
    test::storePregnancy(cn(), QStringLiteral("A1"), 7);
    test::storePregnancy(cn(), QStringLiteral("A1"), 8);
    // Pregnancy 8 exists at both sites, but its medication is stored for B2 alone, so MomMed of
    // infant 3 stays N unless the site is left out of the match.
    test::storePregnancy(cn(), QStringLiteral("B2"), 8);
    execute(QStringLiteral("update Infants set PregnancyID = 7 where PatientID in (1, 2)"));
    execute(QStringLiteral("insert into InfMaternalMeds (OrgID, PregnancyID, MaternalMedicationID) values "
                           "('A1', 7, 'MGSO4'), ('B2', 8, 'MGSO4')"));
    execute(QStringLiteral("update Infants set PregnancyID = 8 where PatientID = 3"));

    const auto out = runAll();
    EXPECT_EQ(out[1].value(QStringLiteral("AnyDiag")), QStringLiteral("Y"));
    EXPECT_EQ(out[2].value(QStringLiteral("AnyDiag")), QStringLiteral("Y"));
    EXPECT_EQ(out[3].value(QStringLiteral("AnyDiag")), QStringLiteral("N"));
    EXPECT_EQ(out[1].value(QStringLiteral("IVH")), QStringLiteral("Y"));
    EXPECT_EQ(out[2].value(QStringLiteral("IVH")), QStringLiteral("Y"));
    EXPECT_EQ(out[3].value(QStringLiteral("IVH")), QStringLiteral("N"));
    EXPECT_EQ(out[1].value(QStringLiteral("IVHday")), QStringLiteral("1"));
    // A yes/no point writes N when nothing matches, but an onset day without a match has no value
    // and its element is left out.
    EXPECT_FALSE(out[2].contains(QStringLiteral("IVHday")));
    EXPECT_FALSE(out[3].contains(QStringLiteral("IVHday")));
    EXPECT_EQ(out[1].value(QStringLiteral("MomMed")), QStringLiteral("Y"));
    EXPECT_EQ(out[2].value(QStringLiteral("MomMed")), QStringLiteral("Y"));
    EXPECT_EQ(out[3].value(QStringLiteral("MomMed")), QStringLiteral("N"));
}

// Three rules on one point say nothing about how to combine them, so the point is refused. The run
// itself still ends as Written, which runAll checks, and the message is given once for each
// infant: one point, two infants, two messages.
TEST_F(ExtractDataPoints, ARefusedDataPointRuleSetWritesNothingAndSaysSoPerInfant) {
    point(3, 30, "Med", "Med", 1);
    rule(1, 3, "datapoint", 30, 1, "MedicationCodeID", "=", "A");
    rule(2, 3, "datapoint", 30, 2, "MedicationCodeID", "=", "B");
    rule(3, 3, "datapoint", 30, 3, "MedicationCodeID", "=", "C");
    infantWithStay(1, "Able");
    infantWithStay(2, "Baker");
    const auto out = runAll();
    EXPECT_FALSE(out[1].contains(QStringLiteral("Med")));
    EXPECT_FALSE(out[2].contains(QStringLiteral("Med")));
    EXPECT_EQ(messages().count(QStringLiteral("There are multiple rules but no 'and' or 'or' parameter in the rule "
                                              "set. Extract cannot proceed.")),
              2);
}

// The rule shared by these points is that a missing value writes no element, while a zero is a
// value and is written. MomParity is the exception: it fills its gaps with blanks and is written
// even when nothing is known.
TEST_F(ExtractDataPoints, IdentityPointsCopyTheirColumnsWhenTheyHoldAValue) {
    const char* codes[] = {"Apgar1Min", "Apgar10Min", "DateOfBirth", "LastName", "Firstname", "MomParity",
                           "SingleMutli", "Race", "Gender", "DischargeDispo"};
    int id = 30;
    // Code and element name are the same here, so the expectations below can look each point up by
    // its code.
    for (const char* code : codes) {
        point(3, id, code, code, id);
        ++id;
    }
    infantWithStay(1, "Able");
    // A last name of three blanks counts as no value, so the LastName element is expected to be
    // missing for infant 2.
    infantWithStay(2, "   ");
    infantWithStay(3, "Cole");
    execute(QStringLiteral("update Infants set FirstName = ' Ann ', GenderCodeID = 'F' where PatientID = 1"));
    // The listed values fill the placeholders from $2 on: here a score of 0 and 2 births in total.
    birth(1, QStringLiteral("ApgarScore1Min = $2, OutOfTotalBirths = $3"), {0, 2});
    birth(2, QStringLiteral("OutOfTotalBirths = $2"), {1});
    // One of the four parity parts is deliberately not stored, so that the text has to show a gap:
    // 2, nothing, 0, 2.
    execute(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID, FullTerms, Abortions, LivingChildren) "
                           "values ('A1', 7, 2, 0, 2)"));
    execute(QStringLiteral("update Infants set PregnancyID = 7 where PatientID = 1"));
    // The races may already be in the table, so the insert updates their names rather than failing
    // on a duplicate key.
    execute(QStringLiteral("insert into Races (RaceID, RaceName) values ('W', 'White'), ('A', 'Asian') on conflict "
                           "(RaceID) do update set RaceName = excluded.RaceName"));
    execute(QStringLiteral("insert into InfantRaces (OrgID, PatientID, InfantRaceCodeID) values ('A1', 1, 'W'), "
                           "('A1', 1, 'A')"));
    // Infant 1 went home; infant 3 went home once and is back.
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, "
                           "DischargeDispositionCodeID) values ('A1', 10, 1, '2026-03-20', 'Home'), "
                           "('A1', 30, 3, '2026-03-10', 'Home')"));
    // The open second stay is the latest one and has no discharge, so the disposition of the first
    // stay must not be reported for infant 3.
    stay(31, 3, QDate(2026, 3, 15));

    const auto out = runAll();
    const QMap<QString, QString> able = out[1];
    EXPECT_EQ(able.value(QStringLiteral("Apgar1Min")), QStringLiteral("0"));
    EXPECT_FALSE(able.contains(QStringLiteral("Apgar10Min")));
    EXPECT_EQ(able.value(QStringLiteral("DateOfBirth")), QStringLiteral("3/1/2026"));
    // The blanks around the name survive: a value is tested for being blank but copied without
    // trimming.
    EXPECT_EQ(able.value(QStringLiteral("Firstname")), QStringLiteral(" Ann "));
    // Four parts joined by hyphens, with a single space for the one that is null. With no
    // pregnancy linked, as for infant 2, four spaces remain.
    EXPECT_EQ(able.value(QStringLiteral("MomParity")), QStringLiteral("2- -0-2"));
    EXPECT_EQ(able.value(QStringLiteral("SingleMutli")), QStringLiteral("Multiple"));
    EXPECT_EQ(able.value(QStringLiteral("Gender")), QStringLiteral("Female"));
    // The trailing space belongs to the expected text.
    EXPECT_EQ(able.value(QStringLiteral("DischargeDispo")), QStringLiteral("Home "));
    // The order in which the races are joined is not fixed, so the text is split and compared as a
    // set.
    const QStringList races = able.value(QStringLiteral("Race")).split(QStringLiteral(", "));
    EXPECT_EQ(QSet<QString>(races.begin(), races.end()), (QSet<QString>{QStringLiteral("White"), QStringLiteral("Asian")}));

    const QMap<QString, QString> blank = out[2];
    EXPECT_FALSE(blank.contains(QStringLiteral("LastName")));
    EXPECT_EQ(blank.value(QStringLiteral("MomParity")), QStringLiteral(" - - - "));
    EXPECT_EQ(blank.value(QStringLiteral("SingleMutli")), QStringLiteral("Singleton"));
    EXPECT_FALSE(blank.contains(QStringLiteral("Race")));
    // Infant 3 has no total of births stored. That is neither Singleton nor Multiple, so no
    // element is written.
    EXPECT_FALSE(out[3].contains(QStringLiteral("SingleMutli")));
    EXPECT_FALSE(out[3].contains(QStringLiteral("DischargeDispo")));
}

// The window runs from the latest admission to 12 hours later, here 08:00 to 20:00 with the end
// included. The same points are run twice, first with the nursing flowsheet on and then off,
// because the flag decides which table the pressures and temperatures come from.
TEST_F(ExtractDataPoints, LowestValuesLookUpTo12HoursAfterTheLatestAdmission) {
    point(3, 30, "LowestMeanBP", "LowBP", 1);
    point(3, 31, "LowestPH", "LowPH", 2);
    point(3, 32, "LowestTemp", "LowTemp", 3);
    point(3, 33, "UrineOverFirst12hrsPostAdmit", "Urine", 4);
    infantWithStay(1, "Able");    // admitted 1 March 08:00
    infantWithStay(2, "Baker");
    gNursingFlowsheetEnabled = true;
    // Stores one flowsheet row. An empty QVariant is stored as null, which lets a row leave out
    // pressures or the temperature; revised is 0 unless the row stands for one that has been
    // replaced.
    const auto vitals = [&](int id, int patient, const char* moment, QVariant cuff, QVariant art, QVariant uac,
                            QVariant temp = {}, int revised = 0) {
        const QDateTime m = QDateTime::fromString(QString::fromLatin1(moment), QStringLiteral("yyyy-MM-dd hh:mm"));
        execute(QStringLiteral("insert into NrsVitals1 (OrgID, NrsVitals1ID, PatientID, DataDate, DataTime, "
                               "CuffMean, ArtMean, UACMean, TempPTAxillary, Revised) values ('A1', $1, $2, $3, $4, $5, "
                               "$6, $7, $8, $9)"),
                {id, patient, makeDateTime(m.date()), makeDateTime(QDate(1899, 12, 30), m.time()), cuff, art, uac,
                 temp, revised});
    };
    // The lowest pressure is taken over all three mean columns and all rows that count. Infant 1
    // has 42 and 38 here and 30 at 20:00, so 30 is expected; the 10 and the 5 below lie outside
    // the window or in a replaced row.
    vitals(1, 1, "2026-03-01 09:00", 42, QVariant(), 38, 36.1);
    vitals(2, 1, "2026-03-01 20:00", 30, 30, 30, 35.0);          // exactly 12 hours after: counts
    vitals(3, 1, "2026-03-01 20:01", 10, 10, 10, 30.0);          // after the window
    vitals(4, 1, "2026-03-01 10:00", 5, 5, 5, 30.0, 1);          // superseded
    vitals(5, 2, "2026-03-01 09:00", 36.5, QVariant(), QVariant());
    // Lower pH values are stored under other types to show that just ABG counts: infant 1 gets
    // 7.21 in spite of 7.05, and infant 2, with a single CBG, gets no element.
    execute(QStringLiteral("insert into NrsBloodGases (NrsBloodGasesID, OrgID, PatientID, DataDate, DataTime, Ph, "
                           "Type) values (1, 'A1', 1, '2026-03-01', '1899-12-30 09:00', 7.21, 'ABG'), "
                           "(2, 'A1', 1, '2026-03-01', '1899-12-30 09:30', 7.05, 'VBG'), "
                           "(3, 'A1', 2, '2026-03-01', '1899-12-30 09:30', 7.01, 'CBG')"));
    // The urine rate needs the admission weight; infant 2 has none.
    execute(QStringLiteral("update InfantAdmits set Weight = 1000 where PatientID = 1"));
    auto out = runAll();
    EXPECT_EQ(out[1].value(QStringLiteral("LowBP")), QStringLiteral("30"));
    // On the flowsheet path the stored 36.5 is written as a whole number. The second run below
    // expects 36.5 itself from the Vitals table.
    EXPECT_EQ(out[2].value(QStringLiteral("LowBP")), QStringLiteral("36"));
    EXPECT_EQ(out[1].value(QStringLiteral("LowPH")), QStringLiteral("7.21"));
    EXPECT_FALSE(out[2].contains(QStringLiteral("LowPH")));
    EXPECT_EQ(out[1].value(QStringLiteral("LowTemp")), QStringLiteral("35"));
    EXPECT_FALSE(out[2].contains(QStringLiteral("LowTemp")));
    // No urine is charted, so the rate is 0. The text keeps its decimal point, the form
    // ExtractPatternText gives whole numbers.
    EXPECT_EQ(out[1].value(QStringLiteral("Urine")), QStringLiteral("0."));
    EXPECT_FALSE(out[2].contains(QStringLiteral("Urine")));

    // Without the flowsheet the vital signs' own mean is written as it stands.
    gNursingFlowsheetEnabled = false;
    execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, BPmean, Tempr) values "
                           "('A1', 2, '2026-03-01', '1899-12-30 09:00', 36.5, 36.6)"));
    // The second run has to be read into the map again. Infant 1 now has no LowBP, since its
    // pressures are in the flowsheet table and it has no row in Vitals.
    out = runAll();
    EXPECT_EQ(out[2].value(QStringLiteral("LowBP")), QStringLiteral("36.5"));
    EXPECT_EQ(out[2].value(QStringLiteral("LowTemp")), QStringLiteral("36.6"));
    EXPECT_FALSE(out[1].contains(QStringLiteral("LowBP")));
}

// One infant for each moment, each with a single reading of 30, so the question is merely whether
// LowBP is written at all. Both ends of the window count: 08:00 and 20:00 are in, 07:59 and 20:01
// are out.
TEST_F(ExtractDataPoints, LowestValuesCountOnlyTheLatestStaysFirst12Hours) {
    point(3, 30, "LowestMeanBP", "LowBP", 1);
    struct Case {
        const char* moment;
        bool counts;
    } cases[] = {
        {"2026-02-22 09:00", false},   // the earlier stay
        {"2026-03-01 07:59", false},   // just before the latest admission
        {"2026-03-01 08:00", true},
        {"2026-03-01 20:00", true},
        {"2026-03-01 20:01", false},
    };
    gNursingFlowsheetEnabled = true;
    int patient = 0;
    for (const Case& c : cases) {
        ++patient;
        infantWithStay(patient, "Able", QDate(2026, 3, 1));   // admitted 1 March 08:00
        // The earlier stay gets the higher number, 11 against 10 for the first infant. Choosing
        // the latest stay by its number instead of its admission date would therefore pick the
        // wrong window.
        stay(patient * 10 + 1, patient, QDate(2026, 2, 20));
        execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                               "values ('A1', $1, $2, '2026-02-25', '1899-12-30 08:00')"),
                {patient * 10 + 1, patient});
        const QDateTime m = QDateTime::fromString(QString::fromLatin1(c.moment), QStringLiteral("yyyy-MM-dd hh:mm"));
        // The patient number is bound once and used twice, as row id and as patient, which is
        // unique here because each infant has one reading.
        execute(QStringLiteral("insert into NrsVitals1 (OrgID, NrsVitals1ID, PatientID, DataDate, DataTime, CuffMean, "
                               "Revised) values ('A1', $1, $1, $2, $3, 30, 0)"),
                {patient, makeDateTime(m.date()), makeDateTime(QDate(1899, 12, 30), m.time())});
    }
    const auto out = runAll();
    // The counter restarts so that the cases meet the same infant numbers as in the loop that
    // stored them.
    patient = 0;
    for (const Case& c : cases) {
        ++patient;
        EXPECT_EQ(out[patient].contains(QStringLiteral("LowBP")), c.counts) << c.moment;
    }
}

// This needs no extract run: a context with a document, an infant node and a patient number is
// enough to build day records. Asking for a day that already has a record must return that record,
// and a new one must be placed by its day.
TEST(ExtractDayRecords, RecordsOfANameKeepDayOrderWhateverOrderTheDaysCome) {
    QDomDocument doc;
    ExtractContext c;
    c.doc = &doc;
    c.patientID = 7;
    c.infantNode = doc.createElement(QStringLiteral("Infant"));
    doc.appendChild(c.infantNode);
    c.name = QStringLiteral("W");
    // Day 5 comes before day 3 on purpose, so the second record has to go in front of the first.
    for (int day : {5, 3}) {
        QDomElement r = c.dayOfLifeRecord(QStringLiteral("DailyStatus"), day);
        c.append(r, c.name, QString::number(day));
    }
    // A record of another name stands between the two rounds. Days are ordered among records of
    // one name, so day 1 of FluidNutrition stays behind the DailyStatus records.
    QDomElement fluid = c.flowsheetDayRecord(QStringLiteral("FluidNutrition"), 1);
    c.append(fluid, c.name, QStringLiteral("f"));
    // Day 4 has to slip in between 3 and 5, and day 3 is asked for again. Its record then holds
    // two entries, seen below as "0003 3 3".
    for (int day : {4, 3}) {
        QDomElement r = c.dayOfLifeRecord(QStringLiteral("DailyStatus"), day);
        c.append(r, c.name, QString::number(day));
    }
    // Each record becomes its tag name followed by the texts of its children: the patient number,
    // the day padded to four digits, then the appended values.
    QStringList seen;
    for (QDomElement r = c.infantNode.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
        QStringList parts{r.tagName()};
        for (QDomElement e = r.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) parts << e.text();
        seen << parts.join(u' ');
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("DailyStatus 7 0003 3 3"), QStringLiteral("DailyStatus 7 0004 4"),
                                 QStringLiteral("DailyStatus 7 0005 5"), QStringLiteral("FluidNutrition 7 0001 f")}));
}

// Several measures of a date are reduced to one per kind, and all growth points of a date share
// one DailyStatus record. Birth weight belongs to no day and stands directly under the infant.
TEST_F(ExtractDataPoints, GrowthTakesEachDatesLatestMeasureIntoItsDayOfLifeRecord) {
    point(3, 30, "WeightCurrent", "Wt", 1);
    point(3, 31, "PostMenstrAgeCurrent", "PMA", 2);
    point(3, 32, "WeightBirth", "BW", 3);
    point(3, 33, "HeadCircCurrent", "HC", 4);
    infantWithStay(1, "Able", QDate(2026, 3, 1));
    // Born at 30 weeks and 6 days, so the age changes week just one day after birth: 31 weeks on 2
    // March. On 9 March 8 days have passed, which makes exactly 32 weeks. The age is written in
    // completed weeks, 30 on the first day.
    birth(1, QStringLiteral("BirthWeight = $2, GestationalAgeWeeks = $3, GestationalAgeDaysAdd = $4"), {3000, 30, 6});
    const auto weigh = [&](const char* date, const char* time, QVariant weight, QVariant head = {}) {
        execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, HeadCirc) values "
                               "('A1', 1, $1, $2, $3, $4)"),
                {QString::fromLatin1(date), QStringLiteral("1899-12-30 ") + QString::fromLatin1(time), weight, head});
    };
    // The head circumference is measured at 08:00 alone, while the weight is taken again at 20:00.
    // Each kind looks for its own latest value, so day 1 has weight 3050 together with 33.5 from
    // the earlier row.
    weigh("2026-03-01", "08:00", 3100, 33.5);
    weigh("2026-03-01", "20:00", 3050);
    weigh("2026-03-02", "08:00", 3000);
    weigh("2026-03-09", "08:00", 3200);
    runAll();
    const QDomDocument doc = readFile(file());
    QStringList days;
    // Reads the first infant's records in file order, which also checks that the days ascend. Days
    // without a measure, 3 to 8 March, have no record.
    for (QDomElement r = doc.documentElement().firstChildElement().firstChildElement(QStringLiteral("DailyStatus"));
         !r.isNull(); r = r.nextSiblingElement(QStringLiteral("DailyStatus"))) {
        QStringList parts;
        for (QDomElement e = r.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            parts << e.tagName() + u'=' + e.text();
        days << parts.join(u' ');
    }
    EXPECT_EQ(days, (QStringList{QStringLiteral("InfantID=1 DayOfLife=0001 Wt=3050 PMA=30 HC=33.5"),
                                 QStringLiteral("InfantID=1 DayOfLife=0002 Wt=3000 PMA=31"),
                                 QStringLiteral("InfantID=1 DayOfLife=0009 Wt=3200 PMA=32")}));
    EXPECT_EQ(doc.documentElement().firstChildElement().firstChildElement(QStringLiteral("BW")).text(),
              QStringLiteral("3000"));
}

// Birth weights are put exactly on the chart's limits for week 30. A weight equal to the 10th
// percentile, 1000, falls in the band below it, and one equal to the 90th, 1800, in the band above
// it.
TEST_F(ExtractDataPoints, BandsTakeTheirEdgesDownwardAndVelocitiesTheLargestWeightOfADate) {
    point(3, 30, "WeightPercentileBirth", "BirthBand", 1);
    point(3, 31, "GVpast7day", "GV7", 2);
    point(3, 32, "LengthPercentileBirth", "LenBand", 3);
    (*settings)[QStringLiteral("GrowthChartRef")] = QStringLiteral("UserDef");
    execute(QStringLiteral("insert into WeightChart (Week, Percent10, Percent50, Percent90) values (30, 1000, 1400, "
                           "1800), (31, 1100, 1500, 1900)"));
    // A length of 40 would lie between 35 and 45, but with a median of 0 the row is not used and
    // no band is written.
    execute(QStringLiteral("insert into LengthChart (Week, Percent10, Percent50, Percent90) values (30, 35, 0, 45)"));
    // All dates hang on the day of the run. Birth 20 days back makes today day of life 21, which
    // is the 0021 expected at the end.
    const QDate today = QDate::currentDate();
    const QDate born = today.addDays(-20);
    for (const auto& [id, weight] : std::initializer_list<std::pair<int, int>>{{1, 1000}, {2, 1800}, {3, 1400}}) {
        infantWithStay(id, "X", born);
        birth(id, QStringLiteral("BirthWeight = $2, GestationalAgeWeeks = 30, Length = 40"), {weight});
    }
    // Overrides the 30 weeks set in the loop. Infant 3 weighs the median of week 30, but the chart
    // has no row for week 29.
    birth(3, QStringLiteral("GestationalAgeWeeks = 29"), {});
    const auto weigh = [&](const QDate& date, const char* time, int weight) {
        execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight) values ('A1', 1, $1, "
                               "$2, $3)"),
                {makeDateTime(date), QStringLiteral("1899-12-30 ") + QString::fromLatin1(time), weight});
    };
    // Two weights on the date a week back, the larger one first. The velocity has to start from
    // 2000 and not from the later 1900: the gain is then 200 g over 7 days rather than 300 g.
    weigh(today.addDays(-7), "08:00", 2000);
    weigh(today.addDays(-7), "20:00", 1900);
    weigh(today, "08:00", 2200);
    weigh(today.addDays(-1), "08:00", 2100);   // nothing a week before it

    const auto out = runAll();
    EXPECT_EQ(out[1].value(QStringLiteral("BirthBand")), QStringLiteral("<10%"));
    EXPECT_EQ(out[2].value(QStringLiteral("BirthBand")), QStringLiteral(">90%"));
    EXPECT_FALSE(out[3].contains(QStringLiteral("BirthBand")));   // no reference for week 29
    EXPECT_FALSE(out[1].contains(QStringLiteral("LenBand")));     // a median of 0 is no reference

    const QDomDocument doc = readFile(file());
    // Three infants share the name X, so infant 1 is found by its number and not by its place in
    // the file.
    QDomElement first = doc.documentElement().firstChildElement();
    while (first.firstChildElement(QStringLiteral("InfantID")).text() != u"1") first = first.nextSiblingElement();
    QStringList velocities;
    for (QDomElement r = first.firstChildElement(QStringLiteral("DailyStatus"));
         !r.isNull(); r = r.nextSiblingElement(QStringLiteral("DailyStatus")))
        velocities << r.firstChildElement(QStringLiteral("DayOfLife")).text() + u'=' +
                          r.firstChildElement(QStringLiteral("GV7")).text();
    // One velocity is expected. Today has a weight exactly 7 days before it, while yesterday and
    // the date a week back have none, so they get no record.
    EXPECT_EQ(velocities, QStringList{QStringLiteral("0021=13")});
}

// Every day of the stay gets a record, N included, as no line is charted at all. The day of
// discharge counts too: 5 to 7 March for an infant born on 3 March gives days 3, 4 and 5.
TEST_F(ExtractDataPoints, LineInPlaceFlagsEveryFlowsheetDayOfEveryStay) {
    point(3, 30, "LineInPlace", "Line", 1);
    // The infant and its stay are stored separately here because the stay starts two days after
    // birth and its hours matter.
    infant(1, "Able", "Ann", QDate(2026, 3, 3));
    // Noon lies after the 07:00 day start used later, so the birth stays on 3 March and flowsheet
    // day 1 is the same date with the flowsheet on or off.
    birth(1, QStringLiteral("BirthTime = '1899-12-30 12:00'"), {});
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('A1', 10, 1, '2026-03-05', '1899-12-30 10:00')"));
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                           "values ('A1', 10, 1, '2026-03-07', '1899-12-30 09:00')"));
    // Runs the extract afresh on each call, so that changes to settings and stay times made
    // between calls take effect.
    const auto flags = [&] {
        runAll();
        const QDomDocument doc = readFile(file());
        QStringList days;
        // The walk starts at the infant's first child, whatever it is, and moves on through
        // FlowsheetDayStatus siblings. The name check in the loop keeps that first child from
        // being listed.
        for (QDomElement r = doc.documentElement().firstChildElement().firstChildElement();
             !r.isNull(); r = r.nextSiblingElement(QStringLiteral("FlowsheetDayStatus")))
            if (r.tagName() == u"FlowsheetDayStatus")
                days << r.firstChildElement(QStringLiteral("FlowsheetDay")).text() + u'=' +
                            r.firstChildElement(QStringLiteral("Line")).text();
        return days;
    };
    EXPECT_EQ(flags(), (QStringList{QStringLiteral("0003=N"), QStringLiteral("0004=N"), QStringLiteral("0005=N")}));
    // With a 07:00 day start each end of the stay is the flowsheet date of its
    // moment, as the noon birth's is.
    gNursingFlowsheetEnabled = true;
    (*settings)[QStringLiteral("FlowsheetStartTime")] = makeDateTime(QDate(1899, 12, 30), QTime(7, 0));
    // An hour before 07:00 belongs to the flowsheet day before. Admission at 06:00 on 5 March
    // therefore adds day 2, and discharge at 06:30 on 7 March takes away day 5.
    struct Case {
        const char* admitTime;
        const char* dischargeTime;
        QStringList days;
    } cases[] = {
        {"10:00", "09:00", {QStringLiteral("0003=N"), QStringLiteral("0004=N"), QStringLiteral("0005=N")}},
        {"06:00", "09:00",
         {QStringLiteral("0002=N"), QStringLiteral("0003=N"), QStringLiteral("0004=N"), QStringLiteral("0005=N")}},
        {"10:00", "06:30", {QStringLiteral("0003=N"), QStringLiteral("0004=N")}},
    };
    for (const Case& c : cases) {
        // No condition is needed, since the test has one admission and one discharge; each case
        // overwrites the times of the one before.
        execute(QStringLiteral("update InfantAdmits set AdmitTime = $1"),
                {makeDateTime(QDate(1899, 12, 30), QTime::fromString(QString::fromLatin1(c.admitTime), u"hh:mm"))});
        execute(QStringLiteral("update InfantDischarges set DischargeTime = $1"),
                {makeDateTime(QDate(1899, 12, 30), QTime::fromString(QString::fromLatin1(c.dischargeTime), u"hh:mm"))});
        EXPECT_EQ(flags(), c.days) << c.admitTime << ' ' << c.dischargeTime;
    }
}

// The gaps are 3 hours, 12 hours 30 minutes, 2 hours 30 minutes, and 6 hours from the last feed to
// the discharge. Just the second is longer than 12 hours, so one episode is expected.
TEST_F(ExtractDataPoints, NPOEpisodesAreTheGapsOfMoreThan12HoursBetweenFeedsAndToTheDischarge) {
    point(3, 30, "NPOepisodes", "NPO", 1);
    point(3, 31, "NPOdays", "NPOdays", 2);
    infantWithStay(1, "Able");   // admitted 1 March 08:00
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                           "values ('A1', 10, 1, '2026-03-02', '1899-12-30 08:00')"));
    int id = 0;
    for (const char* moment : {"2026-03-01 08:00", "2026-03-01 11:00", "2026-03-01 23:30", "2026-03-02 02:00"}) {
        const QDateTime m = QDateTime::fromString(QString::fromLatin1(moment), QStringLiteral("yyyy-MM-dd hh:mm"));
        execute(QStringLiteral("insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, DataDate, DataTime, Amount) "
                               "values ('A1', $1, 1, $2, $3, 10)"),
                {++id, makeDateTime(m.date()), makeDateTime(QDate(1899, 12, 30), m.time())});
    }
    // The returned map is not used: NPO elements can repeat and hold several children, so the
    // episodes are read from the file one by one.
    runAll();
    const QDomDocument doc = readFile(file());
    QStringList episodes;
    const QDomElement infant = doc.documentElement().firstChildElement();
    for (QDomElement e = infant.firstChildElement(QStringLiteral("NPO")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("NPO"))) {
        QStringList parts;
        for (QDomElement p = e.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) parts << p.text();
        episodes << parts.join(u'|');
    }
    EXPECT_EQ(episodes, QStringList{QStringLiteral("1|03/01/26 11:00|03/01/26 23:30")});
    // An episode is not the same as an NPO day. Both dates of the stay have feeds, and the count
    // is 0 despite the episode of 12 and a half hours.
    EXPECT_EQ(infant.firstChildElement(QStringLiteral("NPOdays")).text(), QStringLiteral("0"));
}


// The extract file's NPO episodes by infant, each "start|end".
QMap<int, QStringList> npoEpisodes(const QDomDocument& doc) {
    // The key is the InfantID inside the NPO element itself. An infant without episodes gets no
    // entry, and callers read it with value(), which then gives an empty list.
    QMap<int, QStringList> episodes;
    for (QDomElement infant = doc.documentElement().firstChildElement(); !infant.isNull();
         infant = infant.nextSiblingElement())
        for (QDomElement e = infant.firstChildElement(QStringLiteral("NPO")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("NPO")))
            episodes[e.firstChildElement(QStringLiteral("InfantID")).text().toInt()]
                << e.firstChildElement(QStringLiteral("StartDateTime")).text() + u'|' +
                       e.firstChildElement(QStringLiteral("EndDateTime")).text();
    return episodes;
}

// A gap must not run on through the time between two stays. It is cut at the discharge of the stay
// in which the last feed was given, and the next stay starts its own count from its first feed.
TEST_F(ExtractDataPoints, NPOGapsEndAtEachDischarge) {
    point(3, 30, "NPOepisodes", "NPO", 1);
    // Two stays: 1 March 08:00 to 2 March 08:00 and 5 March 08:00 to 6 March 08:00.
    struct Case {
        // In the first case the feed at 11:00 on 1 March is followed by one on 5 March, but the
        // episode ends at the discharge on 2 March, 21 hours later. In the second the last hour
        // before the discharge is too short to count. In the third the second stay has no feeds
        // and yields no episode.
        const char* name;
        std::vector<const char*> feeds;
        QStringList episodes;
    } cases[] = {
        {"a gap over the time out of the unit ends at the discharge",
         {"2026-03-01 08:00", "2026-03-01 11:00", "2026-03-05 09:00", "2026-03-06 07:00"},
         {QStringLiteral("03/01/26 11:00|03/02/26 08:00"), QStringLiteral("03/05/26 09:00|03/06/26 07:00")}},
        {"a short gap to the discharge is no episode",
         {"2026-03-01 08:00", "2026-03-02 07:00", "2026-03-05 10:00"},
         {QStringLiteral("03/01/26 08:00|03/02/26 07:00"), QStringLiteral("03/05/26 10:00|03/06/26 08:00")}},
        {"feeds of the first stay only end at its discharge",
         {"2026-03-01 08:00", "2026-03-01 09:00"},
         {QStringLiteral("03/01/26 09:00|03/02/26 08:00")}},
    };
    int patient = 0, id = 0;
    for (const Case& c : cases) {
        ++patient;
        infantWithStay(patient, "Able");
        stay(patient * 10 + 1, patient, QDate(2026, 3, 5));
        // One statement closes both stays: $1 and $2 are the stay numbers and $3 is the patient
        // they share.
        execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                               "values ('A1', $1, $3, '2026-03-02', '1899-12-30 08:00'), "
                               "('A1', $2, $3, '2026-03-06', '1899-12-30 08:00')"),
                {patient * 10, patient * 10 + 1, patient});
        // The intake number runs on across infants, so no two rows of the table get the same one.
        for (const char* moment : c.feeds) feedAt(++id, patient, moment);
    }
    runAll();
    const QMap<int, QStringList> episodes = npoEpisodes(readFile(file()));
    patient = 0;
    for (const Case& c : cases) EXPECT_EQ(episodes.value(++patient), c.episodes) << c.name;
}

// The limit is strict, both between two feeds and from the last feed to the discharge: exactly
// 12:00 is no episode and 12:01 is one.
TEST_F(ExtractDataPoints, AnNPOGapIsAnEpisodeOnlyWhenLongerThan12Hours) {
    point(3, 30, "NPOepisodes", "NPO", 1);
    // One stay each: 1 March 08:00 to 2 March 08:00.
    struct Case {
        // Each list of feeds keeps its other gaps at 12 hours or less, so the gap named in the
        // case decides alone. With 12:01 between feeds, for instance, 20:01 to 07:00 is 10:59 and
        // the discharge follows an hour later.
        const char* name;
        std::vector<const char*> feeds;
        QStringList episodes;
    } cases[] = {
        {"11:59 between feeds", {"2026-03-01 08:00", "2026-03-01 19:59", "2026-03-02 07:00"}, {}},
        {"12:00 between feeds", {"2026-03-01 08:00", "2026-03-01 20:00", "2026-03-02 07:00"}, {}},
        {"12:01 between feeds",
         {"2026-03-01 08:00", "2026-03-01 20:01", "2026-03-02 07:00"},
         {QStringLiteral("03/01/26 08:00|03/01/26 20:01")}},
        {"12:00 to the discharge", {"2026-03-01 08:00", "2026-03-01 20:00"}, {}},
        {"12:01 to the discharge",
         {"2026-03-01 08:00", "2026-03-01 19:59"},
         {QStringLiteral("03/01/26 19:59|03/02/26 08:00")}},
    };
    int patient = 0, id = 0;
    for (const Case& c : cases) {
        ++patient;
        infantWithStay(patient, "Able");
        execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                               "values ('A1', $1, $2, '2026-03-02', '1899-12-30 08:00')"),
                {patient * 10, patient});
        for (const char* moment : c.feeds) feedAt(++id, patient, moment);
    }
    runAll();
    const QMap<int, QStringList> episodes = npoEpisodes(readFile(file()));
    patient = 0;
    for (const Case& c : cases) EXPECT_EQ(episodes.value(++patient), c.episodes) << c.name;
}

// The per-day records of the first infant: the day and the texts of the
// further children (a Feeds element as "Feeds(type/amount/perKg)").
QStringList dayRecords(const QDomDocument& doc, const QString& recordName) {
    // Records are taken in file order without sorting, so comparing the list also checks the order
    // of the days and of the feeds within a day.
    QStringList records;
    for (QDomElement r = doc.documentElement().firstChildElement().firstChildElement(recordName); !r.isNull();
         r = r.nextSiblingElement(recordName)) {
        QStringList parts;
        // Skips the record's first child, so that each text starts with the day.
        for (QDomElement e = r.firstChildElement().nextSiblingElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() != u"Feeds") {
                parts << e.tagName() + u'=' + e.text();
                continue;
            }
            QStringList feed;
            // A Feeds element has two children in front of its type; they are skipped, leaving the
            // type and the amounts that were asked for.
            for (QDomElement f = e.firstChildElement().nextSiblingElement().nextSiblingElement(); !f.isNull();
                 f = f.nextSiblingElement())
                feed << f.tagName() + u'=' + f.text();
            parts << QStringLiteral("Feeds(") + feed.join(u'/') + u')';
        }
        records << parts.join(u' ');
    }
    return records;
}

TEST_F(ExtractDataPoints, DailyEntriesGiveCaloriesProteinAndFeedsPerKilogramOfTheWorkingWeight) {
    point(3, 30, "CaloriesTotal24hr", "CalTot", 1);
    point(3, 31, "CaloriesParenteralPerKg24hr", "CalPar", 2);
    point(3, 32, "CaloriesEnteralPerKg24hr", "CalEnt", 3);
    point(3, 33, "CaloriesTPNPerKg24hr", "CalTPN", 4);
    point(3, 34, "ProteinTotalPerKg24hr", "Prot", 5);
    point(3, 35, "FeedsAmt", "Amt", 6);
    point(3, 36, "FeedsAmKg", "AmKg", 7);
    infantWithStay(1, "Able", QDate(2026, 3, 1));
    const auto weight = [&](const char* moment, int grams) {
        const QDateTime m = QDateTime::fromString(QString::fromLatin1(moment), QStringLiteral("yyyy-MM-dd hh:mm"));
        execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, WorkingWeight) values "
                               "('A1', 1, $1, $2, $3)"),
                {makeDateTime(m.date()), makeDateTime(QDate(1899, 12, 30), m.time()), grams});
    };
    // Weighed two hours before each of the 08:00 entries on 1, 2 and 3 March. The entry on 5 March
    // is two days away from the last weight.
    weight("2026-03-01 06:00", 1000);
    weight("2026-03-02 06:00", 2000);
    weight("2026-03-03 06:00", 1500);
    execute(QStringLiteral("insert into FluidNutrition (OrgID, PatientID, DataDate, DataTime, L1DextroseVolume, "
                           "L1DextrosePercentage, BreastMilkDayVolume, BreastMilkStrength, L1Protein, LipidsVolume, "
                           "LipidsPercentage) values "
                           "('A1', 1, '2026-03-01', '1899-12-30 08:00', 100, 10, null, null, null, null, null), "
                           "('A1', 1, '2026-03-02', '1899-12-30 08:00', null, null, 100, 'Fortified 24', null, null, "
                           "null), "
                           "('A1', 1, '2026-03-03', '1899-12-30 08:00', null, null, null, null, 2, 20, 20), "
                           "('A1', 1, '2026-03-05', '1899-12-30 08:00', 100, 10, null, null, null, null, null)"));
    runAll();
    // Day 1: 100 ml of 10% dextrose is 10 g, at 3.4 kcal each 34 kcal for 1 kg; without protein it
    // is parenteral but not TPN. Day 2: 100 ml at 24 kcal for 30 ml is 80 kcal, or 40 per kg at 2
    // kg, and the feed is 50 ml per kg. Day 3: the total of 52 is 12 from protein and 40 from the
    // lipids.
    EXPECT_EQ(dayRecords(readFile(file()), QStringLiteral("FluidNutrition")),
              (QStringList{
                  QStringLiteral("FlowsheetDay=0001 CalTPN=0 CalPar=34 CalEnt=0 CalTot=34 Prot=0"),
                  QStringLiteral("FlowsheetDay=0002 CalTPN=0 CalPar=0 CalEnt=40 CalTot=80 Prot=0 "
                                 "Feeds(FeedsType=Breast Milk Fortified 24/Amt=100/AmKg=50)"),
                  // 2 g/kg of protein at 1.5 kg: 12 kcal, 8 kcal/kg; lipids count in the total only.
                  QStringLiteral("FlowsheetDay=0003 CalTPN=8 CalPar=8 CalEnt=0 CalTot=52 Prot=2"),
                  // No working weight in the 24 hours before the 5 March entry: no record.
              }));
}

// The weight may be up to 24 hours old and must not be later than the entry at 08:00 on 2 March.
// Both ends count, and a minute outside either end leaves out the whole record, including the feed
// amount, which itself needs no weight.
TEST_F(ExtractDataPoints, ADailyEntryWithoutAWorkingWeightWritesNothing) {
    point(3, 30, "CaloriesTotal24hr", "CalTot", 1);
    point(3, 31, "FeedsAmt", "Amt", 2);
    // One entry on 2 March 08:00 with breast milk; the weight's moment decides.
    struct Case {
        const char* weighed;   // empty: never weighed
        bool written;
    } cases[] = {
        {"2026-03-01 08:00", true},   // exactly a day before
        {"2026-03-02 08:00", true},
        {"2026-03-01 07:59", false},
        {"2026-03-02 08:01", false},
        {"", false},
    };
    int patient = 0;
    for (const Case& c : cases) {
        ++patient;
        infantWithStay(patient, "Able", QDate(2026, 3, 1));
        if (*c.weighed) {
            const QDateTime m = QDateTime::fromString(QString::fromLatin1(c.weighed), QStringLiteral("yyyy-MM-dd hh:mm"));
            execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, WorkingWeight) values "
                                   "('A1', $1, $2, $3, 1000)"),
                    {patient, makeDateTime(m.date()), makeDateTime(QDate(1899, 12, 30), m.time())});
        }
        execute(QStringLiteral("insert into FluidNutrition (OrgID, PatientID, DataDate, DataTime, BreastMilkDayVolume, "
                               "BreastMilkStrength) values ('A1', $1, '2026-03-02', '1899-12-30 08:00', 100, "
                               "'Fortified 24')"),
                {patient});
    }
    runAll();
    const QDomDocument doc = readFile(file());
    // Counts the records of each infant. One without any has no entry and reads as 0, which is
    // what the unwritten cases expect.
    QMap<int, int> records;
    for (QDomElement infant = doc.documentElement().firstChildElement(); !infant.isNull();
         infant = infant.nextSiblingElement())
        for (QDomElement r = infant.firstChildElement(QStringLiteral("FluidNutrition")); !r.isNull();
             r = r.nextSiblingElement(QStringLiteral("FluidNutrition")))
            ++records[infant.firstChildElement(QStringLiteral("InfantID")).text().toInt()];
    patient = 0;
    for (const Case& c : cases) EXPECT_EQ(records.value(++patient), c.written ? 1 : 0) << c.weighed;
}

// With the flowsheet on, the day's feeds are summed from single intakes. Similac has 30 and 10, so
// 40 ml or 20 per kg at 2 kg; Enfamil has 20 ml or 10 per kg. Enfamil comes first although Similac
// was charted first.
TEST_F(ExtractDataPoints, FlowsheetIntakesGiveOneFeedPerFormulaAndDayInNameOrder) {
    point(3, 30, "FluidEnteral24hr", "Enteral", 1);
    point(3, 31, "FeedsAmKg", "AmKg", 2);
    gNursingFlowsheetEnabled = true;
    infantWithStay(1, "Able", QDate(2026, 3, 1));
    execute(QStringLiteral("insert into Formulas (FormulaID, FormulaName) values ('SIM', 'Similac'), ('ENF', "
                           "'Enfamil') on conflict (FormulaID) do update set FormulaName = excluded.FormulaName"));
    execute(QStringLiteral("insert into Vitals (OrgID, PatientID, DataDate, DataTime, WorkingWeight) values ('A1', 1, "
                           "'2026-03-02', '1899-12-30 06:00', 2000)"));
    int id = 0;
    for (const auto& [formula, amount] :
         std::initializer_list<std::pair<const char*, int>>{{"SIM", 30}, {"ENF", 20}, {"SIM", 10}})
        execute(QStringLiteral("insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, DataDate, DataTime, DietID, "
                               "Amount) values ('A1', $1, 1, '2026-03-02', '1899-12-30 09:00', $2, $3)"),
                {++id, QString::fromLatin1(formula), amount});
    runAll();
    // The day's total of 60 stands once in the record, and the feeds show no Amt because only the
    // amount per kilogram was requested.
    EXPECT_EQ(dayRecords(readFile(file()), QStringLiteral("FluidNutrition")),
              QStringList{QStringLiteral("FlowsheetDay=0002 Enteral=60 Feeds(FeedsType=Enfamil/AmKg=10) Feeds(FeedsType=Similac/AmKg=20)")});
}

// The share is breast milk over all intake that counts. Day 1 is 30 of 30 once the intake
// classified as NPO is left out, day 2 is 30 of 60, and day 3 is 0, which is still written. Only
// day 1 is exclusive, hence the count of 1.
TEST_F(ExtractDataPoints, BreastMilkSharesAndFeedingsComeFromTheClassifiedIntakes) {
    point(3, 30, "BreastMilkPercentOfTotal", "BMPct", 1);
    point(3, 31, "BreastMilkExclusiveUseDays", "BMOnly", 2);
    point(3, 32, "BreastMilkFeeding", "BMFeed", 3);
    gNursingFlowsheetEnabled = true;
    infantWithStay(1, "Able", QDate(2026, 3, 1));
    // The doubled quote is SQL's way of writing one quote, so the name read back is Mother's milk.
    execute(QStringLiteral("insert into Formulas (FormulaID, FormulaName, CaloriesPerOunce) values ('BM', 'Mother''s "
                           "milk', 20), ('SIM', 'Similac', null), ('NPO', 'Sterile water', null) on conflict (FormulaID) "
                           "do update set FormulaName = excluded.FormulaName, CaloriesPerOunce = "
                           "excluded.CaloriesPerOunce"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('FNBRMLK'), ('SAMEASNPO') "
                           "on conflict do nothing"));
    // The classification makes a formula breast milk or nothing by mouth, so the tests of both
    // kinds go through these rows. Similac has none and counts as other intake.
    execute(QStringLiteral("insert into CodeClassifications (CodeType, CodeValue, CodeClassifierID) values "
                           "('Formulas', 'BM', 'FNBRMLK'), ('Formulas', 'NPO', 'SAMEASNPO')"));
    int id = 0;
    const auto intake = [&](const char* date, const char* diet, int amount) {
        execute(QStringLiteral("insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, DataDate, DataTime, DietID, "
                               "Amount) values ('A1', $1, 1, $2, '1899-12-30 14:05', $3, $4)"),
                {++id, QString::fromLatin1(date), QString::fromLatin1(diet), amount});
    };
    intake("2026-03-01", "BM", 30);    // day 1: breast milk alone
    intake("2026-03-01", "NPO", 30);   // counts as nothing
    intake("2026-03-02", "BM", 30);    // day 2: half
    intake("2026-03-02", "SIM", 30);
    intake("2026-03-03", "SIM", 10);   // day 3: none
    runAll();
    // BMFeed shows the texts of its children run together. "1000103/01/26 14:05Mother's milk2030"
    // is infant 1, day 0001, the moment, the formula name, 20 calories per ounce and the amount
    // 30. Day 3 has no breast milk and so no BMFeed.
    EXPECT_EQ(dayRecords(readFile(file()), QStringLiteral("FluidNutrition")),
              (QStringList{QStringLiteral("FlowsheetDay=0001 BMPct=100 BMFeed=1000103/01/26 14:05Mother's milk2030"),
                           QStringLiteral("FlowsheetDay=0002 BMPct=50 BMFeed=1000203/02/26 14:05Mother's milk2030"),
                           QStringLiteral("FlowsheetDay=0003 BMPct=0")}));
    const QDomElement infant = readFile(file()).documentElement().firstChildElement();
    EXPECT_EQ(infant.firstChildElement(QStringLiteral("BMOnly")).text(), QStringLiteral("1"));
}

// Decimals are an upper limit: zeros at the end are dropped but the point stays, so 2 becomes "2."
// and 1234567 becomes "1,234,567.". The value 0.25 is exact in binary and thus a true tie, which
// goes to the even digit and gives 0.2.
TEST(ExtractPatternText, GroupsWholesKeepsThePointAndRoundsHalvesToEven) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2, 2, "2."}, {1.0 / 0.6, 2, "1.67"}, {0, 1, "0."}, {1234.56, 1, "1,234.6"}, {0.25, 1, "0.2"},
        {1234567, 2, "1,234,567."},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractPatternText(c.value, c.decimals), QString::fromLatin1(c.text));
}

// The flowsheet is off in this test. CVLdays and IsoletteDays need it and are left out, while the
// ventilation, oxygen and TPN counts are written as 0 without any charting.
TEST_F(ExtractDataPoints, DayCountsAndStagesWriteTheirCountsAndTheFlowsheetOnlyOnesNeedTheFlowsheet) {
    for (const auto& [id, code] : std::initializer_list<std::pair<int, const char*>>{
             {30, "NICUdays"}, {31, "CVLdays"}, {32, "IsoletteDays"}, {33, "VentO2days"}, {34, "O2days"},
             {35, "IVHGrade"}, {36, "ROPStage"}, {37, "TPNdays"}})
        point(3, id, code, code, id);
    infantWithStay(1, "Able");
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values "
                           "('A1', 10, 1, '2026-03-03')"));
    // A stay that starts and ends on one date counts as one day. With the 3 days from 1 to 3
    // March, both ends included, NICUdays is 4.
    stay(11, 1, QDate(2026, 3, 10));
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values "
                           "('A1', 11, 1, '2026-03-10')"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('IVH') on conflict do nothing"));
    // The problem code is IVH3, not IVH; it is this classification that lets the grade point find
    // it.
    execute(QStringLiteral("insert into CodeClassifications (CodeType, CodeValue, CodeClassifierID) values "
                           "('ProblemCodes', 'IVH3', 'IVH')"));
    problem(1, 1, "IVH3", "Active", QDate(2026, 3, 2));
    // A grade of 0 has to be written as 0, not treated as missing. The update has no condition
    // because the problem of site B2 is stored later.
    execute(QStringLiteral("update InfantProblems set StageOrGrade = 0"));
    // Another site's infant 1: stays of the same numbers that end later, one
    // stay more and a graver grade count for nothing here.
    infant(1, "Other", "X", QDate(2026, 3, 1), "B2");
    stay(10, 1, QDate(2026, 3, 1), "B2");
    stay(12, 1, QDate(2026, 4, 1), "B2");
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values "
                           "('B2', 10, 1, '2026-03-20'), ('B2', 12, 1, '2026-04-05')"));
    problem(2, 1, "IVH3", "Active", QDate(2026, 3, 2), "B2");
    // Restricted to B2, so the grade of 0 at A1 stays. If the sites were mixed, IVHGrade would
    // become 3.
    execute(QStringLiteral("update InfantProblems set StageOrGrade = 3 where OrgID = 'B2'"));
    const auto out = runAll();
    ASSERT_EQ(out.size(), 1);
    const QMap<QString, QString> able = out[1];
    EXPECT_EQ(able.value(QStringLiteral("NICUdays")), QStringLiteral("4"));
    EXPECT_FALSE(able.contains(QStringLiteral("CVLdays")));
    EXPECT_FALSE(able.contains(QStringLiteral("IsoletteDays")));
    EXPECT_EQ(able.value(QStringLiteral("VentO2days")), QStringLiteral("0"));
    EXPECT_EQ(able.value(QStringLiteral("O2days")), QStringLiteral("0"));
    EXPECT_EQ(able.value(QStringLiteral("IVHGrade")), QStringLiteral("0"));
    // No ROP problem is stored, so there is no stage to write, unlike the IVH grade, which is
    // known to be 0.
    EXPECT_FALSE(able.contains(QStringLiteral("ROPStage")));
    EXPECT_EQ(able.value(QStringLiteral("TPNdays")), QStringLiteral("0"));
}

// Two runs in one process with a change of the data between them. Anything kept from the first
// run's oxygen charting would make the second report 1 again.
TEST_F(ExtractDataPoints, EveryRunReadsTheOxygenChartingAfresh) {
    point(3, 40, "NasalCanulaO2Days", "NasalCanulaO2Days", 40);
    infantWithStay(1, "Able");
    execute(QStringLiteral("insert into O2DeliveryModes (O2DeliveryModeID, IsVent, IsCPAP, IsCannula, IsHood) values "
                           "('NC', false, false, true, false)"));
    execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID, StartDate, StartTime, "
                           "EndDate, EndTime, DeliveryMode) values (1, 'A1', 1, '2026-03-02', '1899-12-30 10:00', "
                           "'2026-03-02', '1899-12-30 20:00', 'NC')"));
    // The therapy lies within one date and is charted at 30 percent by cannula, which makes one
    // day above room air.
    execute(QStringLiteral("insert into InfantO2TherapyRunDetails (InfantO2TherapyRunDetailsID, OrgID, PatientID, "
                           "InfantO2TherapyRunID, DataDate, DataTime, O2Percent, DeliveryMode) values "
                           "(1, 'A1', 1, 1, '2026-03-02', '1899-12-30 10:00', 30, 'NC')"));
    EXPECT_EQ(runAll()[1].value(QStringLiteral("NasalCanulaO2Days")), QStringLiteral("1"));
    // Charted again as room air: the next run counts no day above it.
    execute(QStringLiteral("update InfantO2TherapyRunDetails set O2Percent = 21"));
    EXPECT_EQ(runAll()[1].value(QStringLiteral("NasalCanulaO2Days")), QStringLiteral("0"));
}

} // namespace
} // namespace tavrel

/*
 * Runs the generator of a made-up neonatal unit against a test database and judges the rows it
 * wrote by SQL. A test builds its options from a seed, a number of infants and a fixed last day,
 * generates, and then counts rows that break a rule, expecting 0. Such a count also passes on an
 * empty table, so several tests first require that enough rows exist. Generating twice adds to
 * what is there, so tests that compare runs call clear in between. The checks cover repeatability,
 * the order of events in time, plausible medical figures, refused options, and codes that match
 * their code tables.
 */
#include "support/TestDb.h"

#include "generate-unit/UnitGenerator.h"
#include "data/RuntimeError.h"

#include <map>

using namespace tavrel;

namespace {

// Shared by snapshot and clear, so a table named here is both compared between runs and emptied
// between them. The generator fills other tables too, such as InfantProblems and Tasks, which are
// not named here.
const char* const kGeneratedTables[] = {
    "Hospitals", "Departments", "Locations1", "Locations2", "MedicalStaff", "Mothers", "Pregnancies",
    "PregnancyMotherDemog", "PregnancyDeliveryStatistics", "PregnancyComments", "Infants", "InfantLiveBirths",
    "Fetuses", "Vitals", "InfantAdmits", "InfantDischarges", "InfantDepartmentStays", "LocationsHistory",
    "AdmissionDataForDate", "AdmitData", "DischargeInformation", "PatientNotes", "PatientNoteLines",
    "PatientNoteLineComments", "NrsVitals1", "CodeClassifiers", "CodeClassifications"};

// Gives the tests a common set of options and short ways to generate, compare, empty and count.
// The connection and the scalar and execute helpers come from the database fixture it derives
// from.
class UnitGeneratorTest : public test::DbTest {
protected:
    // The last day is fixed at 30 June 2024, so the dates written into the queries below hold
    // whenever the tests are run. A census of -1 leaves the number of infants still in the unit to
    // the generator.
    static UnitGeneratorOptions options(std::uint32_t seed, int infants, int census = -1) {
        UnitGeneratorOptions o;
        o.seed = seed;
        o.infants = infants;
        o.years = 2;
        o.census = census;
        o.until = QDate(2024, 6, 30);
        return o;
    }

    UnitGeneratorResult generate(const UnitGeneratorOptions& o) { return UnitGenerator(o).generate(cn()); }

    // Every generated table's rows as text, in a fixed order.
    std::map<QString, QString> snapshot() {
        // Each row is turned into one text and the rows are sorted by that text, so the order in
        // which the database returns them does not matter. An empty table gives a null aggregate,
        // which becomes an empty string.
        std::map<QString, QString> rows;
        for (const char* table : kGeneratedTables)
            rows[QString::fromLatin1(table)] =
                scalar(QStringLiteral("select string_agg(t::text, E'\\n' order by t::text) from %1 t").arg(QString::fromLatin1(table)))
                    .toString();
        return rows;
    }

    // One statement empties all the tables together, and CASCADE takes along those that refer to
    // them, so foreign keys do not dictate an order. Settings holds other rows as well, so only
    // the site's entry, which the generator writes, is deleted from it.
    void clear() {
        QStringList tables;
        for (const char* table : kGeneratedTables) tables << QString::fromLatin1(table);
        execute(QStringLiteral("TRUNCATE ") + tables.join(QStringLiteral(", ")) + QStringLiteral(" CASCADE"));
        execute(QStringLiteral("delete from Settings where Setting = 'SiteOrgID'"));
    }

    // Runs a query that yields a single number; the values fill $1, $2 and so on. It also serves
    // for other single numbers, such as a maximum.
    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toLongLong(); }
};

// Generates with seed 1 twice and compares the tables row by row, then with seed 2 to show that
// the seed really decides the content.
TEST_F(UnitGeneratorTest, SameSeedGivesTheSameRows) {
    generate(options(1, 50));
    const auto first = snapshot();
    // Without this, two runs that wrote nothing would count as equal.
    EXPECT_FALSE(first.at(QStringLiteral("InfantAdmits")).isEmpty());

    // Needed for a fair comparison: a second run over existing rows continues their keys, so its
    // rows would differ in their numbers alone.
    clear();
    generate(options(1, 50));
    const auto second = snapshot();
    for (const auto& [table, rows] : first) EXPECT_EQ(second.at(table), rows) << table.toStdString();

    clear();
    generate(options(2, 50));
    // One table is enough here, since a single differing birth proves that the other seed led to
    // other rows.
    EXPECT_NE(snapshot().at(QStringLiteral("InfantLiveBirths")), first.at(QStringLiteral("InfantLiveBirths")));
}

// With 60 infants and a census of 7, there must be 60 births and 60 fetuses, and exactly 7 stays
// without a discharge date.
TEST_F(UnitGeneratorTest, CountsFollowTheOptions) {
    const UnitGeneratorResult result = generate(options(3, 60, 7));
    EXPECT_EQ(result.census, 7);
    EXPECT_EQ(result.orgIds, QStringList{QStringLiteral("NICU1")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants")), 60);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantLiveBirths")), 60);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Fetuses")), 60);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ListInfantHospitalStays where DischargeDate is null")), 7);
    // The infants in the unit are the ones with an assigned nurse.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants i join ListInfantHospitalStays s on s.OrgID = i.OrgID "
                                   "and s.PatientID = i.PatientID where s.DischargeDate is null and i.AssignedNurseID is not null")),
              7);
    // The query before finds 7 nurses among the infants in the unit; the same total over all
    // infants means that no discharged infant still has one.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where AssignedNurseID is not null")), 7);
    // Every infant has its mother, pregnancy and fetus; every pregnancy its four rows.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants i join Mothers m using (OrgID, MotherID) "
                                   "join Pregnancies p on p.OrgID = i.OrgID and p.PregnancyID = i.PregnancyID "
                                   "and p.MotherID = i.MotherID join Fetuses f on f.OrgID = i.OrgID and f.FetusID = i.FetusID "
                                   "and f.PregnancyID = i.PregnancyID")),
              60);
    // Compared with the number of pregnancies and not with 60, because the options set the number
    // of infants and not that of pregnancies.
    for (const char* table : {"PregnancyMotherDemog", "PregnancyDeliveryStatistics", "PregnancyComments"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(table))),
                  count(QStringLiteral("select count(*) from Pregnancies")))
            << table;
    // Each stay has its admission text; each discharge its planning row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AdmitData")), count(QStringLiteral("select count(*) from InfantAdmits")));
    // Open stays have no row in InfantDischarges, so they are not expected to have a planning row
    // either.
    EXPECT_EQ(count(QStringLiteral("select count(*) from DischargeInformation")),
              count(QStringLiteral("select count(*) from InfantDischarges")));

    // Without a census of its own the unit holds what its size suggests.
    UnitGeneratorOptions o = options(3, 3000);
    // 3000 infants over 5 years are 600 a year. A census of 41 at that rate corresponds to an
    // average stay of about 25 days (41 * 365 / 600).
    o.years = 5;
    // Asks only for the computed census; nothing is generated with these options.
    EXPECT_EQ(UnitGenerator(o).censusFor(), 41);
}

// Each stay must follow the order birth, admission, department stays and locations, discharge. The
// rules are kept as queries that count the rows breaking them, so a new rule needs only a label
// and a query.
TEST_F(UnitGeneratorTest, StaysAreOrderedInTime) {
    generate(options(4, 150, 12));
    // One row per hospital stay with both its moments, meant to be put in place of %1 under the
    // alias s. The left join keeps open stays with a null Discharged. Comparisons with null are
    // not true, so the checks against the discharge pass over open stays by themselves.
    const QString stays = QStringLiteral(
        "(select a.OrgID, a.PatientID, a.AdmitID, dbo.CombineDateTime(a.AdmitDate, a.AdmitTime) as Admitted, "
        "dbo.CombineDateTime(d.DischargeDate, d.DischargeTime) as Discharged from InfantAdmits a "
        "left join InfantDischarges d on d.OrgID = a.OrgID and d.AdmitID = a.AdmitID) s");
    // Where a range runs to the discharge, open stays use the last day instead. For the daily
    // doctors both end days count: a stay admitted on 28 June and still open on 30 June needs 2 +
    // 1 = 3 rows. The last day itself begins at midnight, so a discharge at 2024-06-30 00:00
    // already breaks the rule that it must come before that day.
    const struct {
        const char* what;
        QString sql;
    } faults[] = {
        {"discharge before admission", QStringLiteral("select count(*) from %1 where Discharged < Admitted").arg(stays)},
        {"discharge on or after the last day",
         QStringLiteral("select count(*) from %1 where Discharged >= '2024-06-30'").arg(stays)},
        {"admission before birth",
         QStringLiteral("select count(*) from %1 join InfantLiveBirths b using (OrgID, PatientID) "
                        "where Admitted < dbo.CombineDateTime(b.BirthDate, b.BirthTime)")
             .arg(stays)},
        {"department stay outside its hospital stay",
         QStringLiteral("select count(*) from InfantDepartmentStays ds join %1 using (OrgID, AdmitID) "
                        "where dbo.CombineDateTime(ds.DateStarted, ds.TimeStarted) < Admitted "
                        "or dbo.CombineDateTime(ds.DateEnded, ds.TimeEnded) > Discharged "
                        "or dbo.CombineDateTime(ds.DateEnded, ds.TimeEnded) < dbo.CombineDateTime(ds.DateStarted, ds.TimeStarted)")
             .arg(stays)},
        {"open department stay of a discharged stay",
         QStringLiteral("select count(*) from InfantDepartmentStays ds join %1 using (OrgID, AdmitID) "
                        "where ds.DateEnded is null and Discharged is not null")
             .arg(stays)},
        {"open stay without exactly one open department stay",
         QStringLiteral("select count(*) from %1 where Discharged is null and (select count(*) from InfantDepartmentStays ds "
                        "where ds.OrgID = s.OrgID and ds.AdmitID = s.AdmitID and ds.DateEnded is null) <> 1")
             .arg(stays)},
        {"overlapping department stays",
         QStringLiteral("select count(*) from InfantDepartmentStays a join InfantDepartmentStays b on b.OrgID = a.OrgID "
                        "and b.AdmitID = a.AdmitID and b.InfantDepartmentStayID <> a.InfantDepartmentStayID "
                        "where dbo.CombineDateTime(b.DateStarted, b.TimeStarted) > dbo.CombineDateTime(a.DateStarted, a.TimeStarted) "
                        "and (a.DateEnded is null or dbo.CombineDateTime(b.DateStarted, b.TimeStarted) "
                        "< dbo.CombineDateTime(a.DateEnded, a.TimeEnded))")},
        {"location outside its stay",
         QStringLiteral("select count(*) from LocationsHistory l join %1 using (OrgID, AdmitID) "
                        "where dbo.CombineDateTime(l.DataDate, l.DataTime) < Admitted "
                        "or dbo.CombineDateTime(l.DataDate, l.DataTime) > Discharged")
             .arg(stays)},
        {"discharged stay whose last location is not cleared",
         QStringLiteral("select count(*) from %1 where Discharged is not null and (select l.CurrentLocation1ID "
                        "from LocationsHistory l where l.AdmitID = s.AdmitID order by l.DataDate desc, l.DataTime desc "
                        "limit 1) <> ''")
             .arg(stays)},
        {"daily doctors outside the stay",
         QStringLiteral("select count(*) from AdmissionDataForDate a join %1 using (OrgID, AdmitID) "
                        "where a.DataDate < date_trunc('day', Admitted) "
                        "or a.DataDate > coalesce(date_trunc('day', Discharged), '2024-06-30')")
             .arg(stays)},
        {"stay day without its daily doctors",
         QStringLiteral("select count(*) from %1 where (select count(*) from AdmissionDataForDate a where a.AdmitID = s.AdmitID) "
                        "<> date_part('day', coalesce(date_trunc('day', Discharged), '2024-06-30') - date_trunc('day', Admitted)) + 1")
             .arg(stays)},
    };
    // 150 infants must give more than 150 department stays, so that moves between departments
    // occur and the rules on them have something to test.
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantDepartmentStays")), 150);
    // The label is printed with a failure, since the count alone would not tell which rule was
    // broken.
    for (const auto& fault : faults) EXPECT_EQ(count(fault.sql), 0) << fault.what;
}

// Uses 400 infants so that the averages and shares below do not hang on a few births. The limits
// are wide on purpose: they describe a plausible unit, not the exact figures of one seed.
TEST_F(UnitGeneratorTest, BirthsAndStaysLookLikeANeonatalUnit) {
    generate(options(5, 400, 20));
    // Weight by gestational age: the 3rd to the 97th centile of a growth chart, widened.
    const struct {
        // Both ends of the weeks and of the weights belong to the band, as SQL's between includes
        // them. At 25 weeks, for example, a weight of 1250 passes and 1251 is counted as a fault.
        int fromWeek, toWeek, lightest, heaviest;
    } bands[] = {{23, 25, 350, 1250}, {26, 28, 500, 1700}, {29, 31, 700, 2400},
                 {32, 34, 1000, 3200}, {35, 36, 1400, 3800}, {37, 42, 1800, 5000}};
    // The weeks of the bands join without a gap from 23 to 42, and the check after the loop
    // refuses ages outside that range, so no birth escapes the weight test through its age.
    for (const auto& b : bands)
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from InfantLiveBirths where GestationalAgeWeeks between $1 and $2 "
                                        "and BirthWeight not between $3 and $4"),
                         {b.fromWeek, b.toWeek, b.lightest, b.heaviest})
                      .toLongLong(),
                  0)
            << b.fromWeek << "-" << b.toWeek << " weeks";
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantLiveBirths where GestationalAgeWeeks not between 23 and 42 "
                                   "or GestationalAgeDaysAdd not between 0 and 6")),
              0);
    // Both preterm and term infants, and within a week the heavier babies are heavier on average.
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantLiveBirths where GestationalAgeWeeks < 32")), 40);
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantLiveBirths where GestationalAgeWeeks >= 37")), 80);
    // If infants under 30 weeks weigh 1200 on average, for instance, those from 37 weeks must
    // average more than 3000.
    EXPECT_GT(scalar(QStringLiteral("select avg(BirthWeight) from InfantLiveBirths where GestationalAgeWeeks >= 37")).toDouble(),
              2.5 * scalar(QStringLiteral("select avg(BirthWeight) from InfantLiveBirths where GestationalAgeWeeks < 30")).toDouble());

    // Preterm infants stay longer.
    const QString los = QStringLiteral(
        "select avg(extract(epoch from dbo.CombineDateTime(d.DischargeDate, d.DischargeTime) - "
        "dbo.CombineDateTime(a.AdmitDate, a.AdmitTime)) / 86400) from InfantAdmits a "
        "join InfantDischarges d on d.OrgID = a.OrgID and d.AdmitID = a.AdmitID "
        "join InfantLiveBirths b on b.OrgID = a.OrgID and b.PatientID = a.PatientID "
        "where d.DischargeDispositionCodeID = 'HOME' and a.AdmitTypeID <> 'READMIT' and b.GestationalAgeWeeks ");
    // The query ends at the gestational age, and the comparison is added here. It averages the
    // length of stay in days, as seconds divided by 86400, over infants discharged home.
    // Readmissions and other discharges are left out because they would mix other kinds of stay
    // into the average.
    const double preterm = scalar(los + QStringLiteral("< 30")).toDouble();
    const double term = scalar(los + QStringLiteral(">= 37")).toDouble();
    EXPECT_GT(preterm, 40);
    // The gap between the two limits, over 40 days against under 14, keeps the check from passing
    // on a slight difference.
    EXPECT_LT(term, 14);

    // Very preterm infants start in intensive care; many move on to special care.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDepartmentStays f join InfantLiveBirths b using (OrgID, PatientID) "
                                   "where b.GestationalAgeWeeks < 32 and f.DepartmentID <> 'NICU' and not exists (select 1 "
                                   "from InfantDepartmentStays e where e.OrgID = f.OrgID and e.AdmitID = f.AdmitID and "
                                   "dbo.CombineDateTime(e.DateStarted, e.TimeStarted) < dbo.CombineDateTime(f.DateStarted, f.TimeStarted))")),
              0);
    // Counts hospital stays that have a department stay in both NICU and SCN. Distinct is needed
    // because a stay with several rows in SCN would otherwise be counted more than once.
    EXPECT_GT(count(QStringLiteral("select count(distinct AdmitID) from InfantDepartmentStays where DepartmentID = 'SCN' "
                                   "and AdmitID in (select AdmitID from InfantDepartmentStays where DepartmentID = 'NICU')")),
              20);

    // Admissions are spread over the two years.
    EXPECT_GT(count(QStringLiteral("select count(distinct date_trunc('month', AdmitDate)) from InfantAdmits")), 20);
    // Every department stay names a department of its own site, and the list's views see it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from ListInfantDepartmentStays where DeptName is null or OurService = 0 "
                                   "or AttendingName is null or BirthDate is null or LastName is null")),
              0);
}

// Two sites are generated in one run. The first uses the given ID as it stands, and the second
// gets the same ID with "-2" added.
TEST_F(UnitGeneratorTest, SitesShareTheDatabaseWithTheirOwnDepartments) {
    UnitGeneratorOptions o = options(6, 80, 6);
    o.sites = 2;
    o.orgId = QStringLiteral("MERCY");
    const UnitGeneratorResult result = generate(o);
    EXPECT_EQ(result.orgIds, (QStringList{QStringLiteral("MERCY"), QStringLiteral("MERCY-2")}));
    EXPECT_EQ(count(QStringLiteral("select count(distinct OrgID) from Infants")), 2);
    // The join compares site and department together, so a stay that names a department existing
    // only at the other site finds no match and is counted.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDepartmentStays s left join Departments d "
                                   "on d.OrgID = s.OrgID and d.DepartmentID = s.DepartmentID where d.DeptName is null")),
              0);
    // With several sites, the setting names the first of them.
    EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'SiteOrgID'")),
              QVariant(QStringLiteral("MERCY")));
}

// The second run follows without clear, so its keys must start after the highest one in use. Ten
// infants and ten more give 20 distinct patients with 20 as the highest number.
TEST_F(UnitGeneratorTest, KeysContinueAfterTheRowsAlreadyThere) {
    generate(options(7, 10, 2));
    generate(options(8, 10, 2));
    EXPECT_EQ(count(QStringLiteral("select count(distinct PatientID) from Infants")), 20);
    EXPECT_EQ(count(QStringLiteral("select max(PatientID) from Infants")), 20);
    // Each run leaves its own 2 infants in the unit, and the second does not discharge those of
    // the first.
    EXPECT_EQ(count(QStringLiteral("select count(*) from ListInfantHospitalStays where DischargeDate is null")), 4);
    // Account numbers are not the table's key, so their being unique across both runs is checked
    // separately.
    EXPECT_EQ(count(QStringLiteral("select count(distinct AccountNumber) from InfantAdmits")),
              count(QStringLiteral("select count(*) from InfantAdmits")));
}

// Three separate reasons for refusal: a census of 6 with only 5 infants, an apostrophe in the
// site's ID, and a period of no years.
TEST_F(UnitGeneratorTest, RefusedOptionsWriteNothing) {
    UnitGeneratorOptions tooMany = options(1, 5, 6);
    UnitGeneratorOptions apostrophe = options(1, 5);
    apostrophe.orgId = QStringLiteral("ST'LUKE");
    UnitGeneratorOptions noYears = options(1, 5);
    noYears.years = 0;
    for (const auto& o : {tooMany, apostrophe, noYears}) {
        try {
            // Must raise; reaching the next line records a failure, and the loop still goes on to
            // the remaining options.
            generate(o);
            ADD_FAILURE() << "generated with refused options";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), err::InvalidProcedureCall);
        }
    }
    // Checked once after all three attempts, so a hospital left behind by one of them would show
    // here.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Hospitals")), 0);
}

// Tables are filled only if the generator can supply what they require. The test makes one table
// impossible to fill and expects the rest of the run to be complete.
TEST_F(UnitGeneratorTest, FillsTablesOfLaterSubsystemsWhenTheyTakeTheRows) {
    // A table that cannot take the generated rows is skipped, not failed.
    execute(QStringLiteral("ALTER TABLE NrsVitals1 ADD COLUMN ChartedBy citext NOT NULL"));
    // The added column is NOT NULL, has no default and is unknown to the generator, so a row for
    // NrsVitals1 could not be stored. The change has to be in place before this call.
    const UnitGeneratorResult result = generate(options(9, 40, 5));

    EXPECT_GT(count(QStringLiteral("select count(*) from PatientNotes")), 40);
    // Today's notes of the infants in the unit wait for their signature; all others are signed.
    EXPECT_EQ(count(QStringLiteral("select count(distinct PatientID) from PatientNotes where SignedDate is null")), 5);
    // Together with the count of 5 patients, one for each infant in the unit, this ties missing
    // signatures to the notes of the last day.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes where SignedDate is null and NoteDate <> '2024-06-30'")), 0);
    // "is distinct from" also counts a note whose admission is not found, since the patient is
    // then null on one side only. A plain <> would give null there and let the note pass.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes n left join InfantAdmits a using (OrgID, AdmitID) "
                                   "where a.PatientID is distinct from n.PatientID")),
              0);

    // Medication orders name a medication code the per-patient report can show.
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantMedications")), 0);
    // The left join leaves GenericName null both for an order whose code is missing and for a code
    // without a name, so one query covers the two.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantMedications m left join MedicationCodes c using "
                                   "(MedicationCodeID) where c.GenericName is null")),
              0);

    // A skipped table stays wholly empty, and the reason is reported once. The message has the
    // column in lower case, the form in which PostgreSQL stores an unquoted name.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsVitals1")), 0);
    EXPECT_TRUE(result.skipped.filter(QStringLiteral("NrsVitals1 needs chartedby")).size() == 1) << result.skipped.join(u';').toStdString();
}

// Asks for one infant with a second record and checks it, along with the links and types that
// problems and notes need.
TEST_F(UnitGeneratorTest, RecordsCarryWhatTheScreensNeedAndOneInfantIsRecordedTwice) {
    UnitGeneratorOptions o = options(10, 80, 8);
    o.duplicatePair = true;
    const UnitGeneratorResult result = generate(o);

    // Problems belong to a stay of their infant; a resolved one says when.
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantProblems")), 0);
    // Finds a problem whose stay belongs to another patient as well as one whose stay does not
    // exist.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantProblems p left join InfantAdmits a on a.OrgID = p.OrgID "
                                   "and a.AdmitID = p.AdmitID where a.PatientID is distinct from p.PatientID")),
              0);
    // Comparing the two conditions with <> catches both directions: a resolved problem without a
    // date, and a date on a problem that is not resolved. Resolving on the day of identification
    // is allowed, because the time of day is cut off first.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantProblems where (DiagnosisStatusCodeId = 'Resolved') <> "
                                   "(DateResolved is not null) or DateResolved < date_trunc('day', DateIdentified)")),
              0);
    // Every note has a type the outbound interface may send.
    EXPECT_GT(count(QStringLiteral("select count(*) from PatientNotes")), 0);
    // The condition on Enabled belongs to the join, so a type that has only disabled entries finds
    // no partner and is counted like a type with none.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes n left join InterfaceDocTypes d on d.NoteTypeID = "
                                   "n.NoteTypeID and d.Enabled = 1 join NoteTypes t on t.NoteTypeID = n.NoteTypeID "
                                   "where d.DocTypeID is null")),
              0);
    // The inner join to NoteTypes in the query before drops notes without a type, so they are
    // checked here.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes where NoteTypeID is null")), 0);

    // The second record: another patient and record number, the same birth, no stays.
    ASSERT_GT(result.duplicateOf, 0);
    // Stops the test if no pair was made, because the queries below use both IDs and some of their
    // checks would pass with an ID of 0.
    ASSERT_GT(result.duplicate, 0);
    // One row means that the two patients share site, birth date, birth time and weight, each
    // having one birth record.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantLiveBirths a join InfantLiveBirths b on b.OrgID = a.OrgID "
                                   "and b.BirthDate = a.BirthDate and b.BirthTime = a.BirthTime and b.BirthWeight = "
                                   "a.BirthWeight where a.PatientID = $1 and b.PatientID = $2"),
                    {result.duplicateOf, result.duplicate}),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(distinct MedicalRecordNumber) from Infants where PatientID in ($1, $2)"),
                    {result.duplicateOf, result.duplicate}),
              2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = $1"), {result.duplicate}), 0);
    // The stays remain with the first record, which shows that the pair is not simply two patients
    // without stays.
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = $1"), {result.duplicateOf}), 0);
}

// Codes are added only where they are missing. The test puts in one code with a description of its
// own, generates, checks the tables, then generates again to see that nothing is doubled.
TEST_F(UnitGeneratorTest, FillsTheCodeTablesRulesAndTemplatesPickFrom) {
    // A code the site already has keeps its own description.
    execute(QStringLiteral("insert into TriggerEventCodes (TriggerEventCodeID, TriggerDescription) values ('admit', 'Admitted') "
                           "on conflict (TriggerEventCodeID) do update set TriggerDescription = excluded.TriggerDescription"));
    generate(options(4, 30));

    // Exactly 1 is expected for each event, which excludes a missing code and a doubled one alike.
    for (const char* event : {"admit", "admit1st", "age", "demogchg", "diag", "discharge", "Env", "general", "medorder",
                              "momrisk", "o2", "procedure", "weight"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from TriggerEventCodes where TriggerEventCodeID = '%1'")
                            .arg(QString::fromLatin1(event))),
                  1)
            << event;
    // The code was there before the run, so finding its description unchanged shows that the
    // generator did not write over it.
    EXPECT_EQ(scalar(QStringLiteral("select TriggerDescription from TriggerEventCodes where TriggerEventCodeID = 'admit'"))
                  .toString(),
              QStringLiteral("Admitted"));

    // Tasks a rule can remind of, those with results offering them.
    EXPECT_GE(count(QStringLiteral("select count(*) from TaskCodes where Active = 1")), 5);
    // A task of type Result without result codes would leave nothing to choose from when it is
    // answered.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskCodes t where TaskType = 'Result' and not exists "
                                   "(select 1 from TaskResultCodes r where r.TaskCodeID = t.TaskCodeID)")),
              0);
    // Outline topics, each under a category of the template editor, some tied to a diagnosis the unit uses.
    EXPECT_GE(count(QStringLiteral("select count(*) from NoteLineCodes")), 10);
    // Nine flags, one for each category, must add up to exactly 1. A null flag counts as 0 through
    // coalesce; without it a single null would make the whole sum null, and the row would never be
    // counted.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NoteLineCodes where coalesce(GeneralHealth, 0) + "
                                   "coalesce(Perinatal, 0) + coalesce(FluidNutrition, 0) + coalesce(Respiratory, 0) + "
                                   "coalesce(Infection, 0) + coalesce(Neurologic, 0) + coalesce(Cardiovascular, 0) + "
                                   "coalesce(Hematologic, 0) + coalesce(Social, 0) <> 1")),
              0);
    // Topics without a related problem are allowed, so only the filled links are followed.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NoteLineCodes n where RelatedProblemCodeID is not null and not "
                                   "exists (select 1 from ProblemCodes p where p.ProblemCodeID = n.RelatedProblemCodeID)")),
              0);
    // The codes the unit's records name can be picked by their names.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantProblems i where not exists (select 1 from ProblemCodes p "
                                   "where p.ProblemCodeID = i.ProblemCodeID)")),
              0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantProcedures i where not exists (select 1 from "
                                   "ProcedureCodes p where p.ProcedureCodeID = i.ProcedureCodeID)")),
              0);

    // A second run over the same database keeps the codes once.
    generate(options(5, 10));
    // No clear was called between the two runs, so the second one met the codes the first had
    // written.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TriggerEventCodes where TriggerEventCodeID = 'o2'")), 1);
}

// Run in the small hours of the last day: nothing it writes is dated later,
// whatever the table, a moment kept as a date and a time of day included.
TEST_F(UnitGeneratorTest, NothingIsDatedAfterTheMomentOfTheRun) {
    // The earlier moment first: rows of tables the fixture does not clear stay.
    for (const QTime at : {QTime(0, 5), QTime(2, 40, 30)}) {
        // Names the moment in the failure message, as the same checks run for both.
        SCOPED_TRACE(at.toString().toStdString());
        clear();
        UnitGeneratorOptions o = options(11, 120, 12);
        // The run takes place on the last day itself, five minutes or a few hours after midnight,
        // so that day has hardly begun and events planned for later in it must be left out.
        o.now = QDateTime(QDate(2024, 6, 30), at);
        o.labSpecimens = 40;
        const UnitGeneratorResult result = generate(o);
        // Already quoted for SQL, for example '2024-06-30 00:05:00'.
        const QString cutoff = QStringLiteral("'2024-06-30 %1'").arg(at.toString(QStringLiteral("HH:mm:ss")));

        int checked = 0;
        // Works from the generator's own report of the tables it wrote, so a table added there
        // later is checked without a change here. Tables with no rows have nothing to compare.
        for (const auto& [table, rows] : result.rowsWritten) {
            if (rows == 0) continue;
            // The catalog is asked for date and timestamp columns. It keeps unquoted names in
            // lower case, which is why the table name is lowered here and the column names below
            // are compared in lower case.
            const PgResult columns = cn().exec(
                QStringLiteral("select column_name from information_schema.columns where table_schema = current_schema() "
                               "and table_name = lower($1) and data_type in ('date', 'timestamp without time zone')"),
                {table});
            QStringList names;
            for (int r = 0; r < columns.rows(); ++r) names << columns.text(r, 0);
            for (const QString& column : names) {
                // The due date of a preterm birth lies ahead: it is a date foreseen, not one of an event.
                if (column == QLatin1String("assignededc")) continue;
                // A date with its time of day ("DataDate", "DataTime"; "DateStarted", "TimeStarted").
                const QString partner = QString(column).replace(QLatin1String("date"), QLatin1String("time"));
                // "datadate" gives "datatime", and if the table has that column the two are
                // combined into one moment. On its own, a date of 2024-06-30 would pass even with
                // a time of 23:00 beside it. A name without "date" in it comes back unchanged and
                // is compared as it is, like a date that has no partner.
                const QString moment = partner != column && names.contains(partner)
                                           ? QStringLiteral("dbo.CombineDateTime(%1, %2)").arg(column, partner)
                                           : column;
                // Counts the columns compared, to prove below that the search in the catalog found
                // some.
                ++checked;
                EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where %2 > %3").arg(table, moment, cutoff)), 0)
                    << table.toStdString() << "." << moment.toStdString();
            }
        }
        EXPECT_GT(checked, 50);
        // Today's notes are not written yet; yesterday's are.
        EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes where NoteDate = '2024-06-30'")), 0);
        // Shows that the notes are held back only for the unfinished day and not left out
        // altogether.
        EXPECT_GT(count(QStringLiteral("select count(*) from PatientNotes where NoteDate = '2024-06-29'")), 0);
    }
    // The night shift's charting up to the moment is there.
    EXPECT_GT(count(QStringLiteral("select count(*) from NrsVitals1 where DataDate = '2024-06-29'")), 0);

    // A last day after today is refused.
    UnitGeneratorOptions ahead = options(12, 10);
    // The run is set to 29 June while the last day stays 30 June, so the unit would reach into the
    // future.
    ahead.now = QDateTime(QDate(2024, 6, 29), QTime(23, 0));
    EXPECT_THROW(generate(ahead), RuntimeError);
}

// Every coded column the generator writes names a code its code table has;
// a code the site already has keeps the site's description.
TEST_F(UnitGeneratorTest, GeneratedRowsNameCodesTheirCodeTablesHold) {
    // Takes one code away and, with the next statement, puts another in under the site's own
    // description. The generator must restore the first and leave the second alone; both are
    // checked at the end.
    execute(QStringLiteral("delete from GenderCodes where GenderCodeID = 'U'"));
    execute(QStringLiteral("insert into DischargeDispositionCodes (DischargeDispositionCodeID, DispositionDescription, SortOrder) "
                           "values ('Home', 'Home with parents', 9)"));
    // The number of infants is large because each column listed below must be filled at least
    // once, including those that only a few infants need, such as a transfer to another hospital.
    UnitGeneratorOptions o = options(13, 400, 15);
    o.labSpecimens = 20;
    generate(o);

    // Each entry ties a written column to the table and key that define its codes. The names go
    // straight into the SQL text, and the key may be called differently from the column, as with
    // GeneralMedicationID and Code.
    const struct {
        const char* table;
        const char* column;
        const char* codeTable;
        const char* codeColumn;
    } coded[] = {
        {"Infants", "GenderCodeID", "GenderCodes", "GenderCodeID"},
        {"Fetuses", "GenderCodeID", "GenderCodes", "GenderCodeID"},
        {"InfantDischarges", "DischargeDispositionCodeID", "DischargeDispositionCodes", "DischargeDispositionCodeID"},
        {"InfantDischarges", "HospitalIDTransferedTo", "Hospitals", "HospitalID"},
        {"InfantDischarges", "DischargedToDeptID", "Departments", "DepartmentID"},
        {"InfantDischarges", "DischargedFromDeptID", "Departments", "DepartmentID"},
        {"InfantAdmits", "HospitalIDTransferedFrom", "Hospitals", "HospitalID"},
        {"InfantLiveBirths", "HospitalID", "Hospitals", "HospitalID"},
        {"InfantLiveBirths", "MotherTransportedFromHospitalID", "Hospitals", "HospitalID"},
        {"InfantDepartmentStays", "DepartmentID", "Departments", "DepartmentID"},
        {"LocationsHistory", "CurrentLocation1ID", "Locations1", "Location1ID"},
        {"LocationsHistory", "CurrentLocation2ID", "Locations2", "Location2ID"},
        {"InfantProblems", "ProblemCodeID", "ProblemCodes", "ProblemCodeID"},
        {"InfantProblems", "DiagnosisStatusCodeId", "DiagnosisStatusCodes", "DiagnosisStatusCodeID"},
        {"InfantMedications", "MedicationCodeID", "MedicationCodes", "MedicationCodeID"},
        {"InfantMedications", "GeneralMedicationID", "MedicationCodesGeneral", "Code"},
        {"InfantProcedures", "ProcedureCodeID", "ProcedureCodes", "ProcedureCodeID"},
        {"InfantO2TherapyRuns", "DeliveryMode", "O2DeliveryModes", "O2DeliveryModeID"},
        {"Tasks", "TaskCodeID", "TaskCodes", "TaskCodeID"},
        {"InfMaternalRisks", "MaternalRiskFactorsID", "MaternalRiskFactors", "MaternalRiskFactorsID"},
        {"PatientNotes", "NoteTypeID", "NoteTypes", "NoteTypeID"},
        {"PatientNoteLines", "NoteLineCodeID", "NoteLineCodes", "NoteLineCodeID"},
        {"CodeClassifications", "CodeClassifierID", "CodeClassifiers", "CodeClassifierID"},
        {"PregnancyMotherDemog", "MotherAddrState", "States", "StateID"},
        {"PregnancyMotherDemog", "MotherAddrCounty", "CountyCodes", "CountyID"},
        {"PregnancyMotherDemog", "MotherAddressCountryID", "Countries", "CountryID"},
        {"MedicalStaff", "MedicalGroupID", "MedicalGroups", "MedicalGroupID"},
        {"Pregnancies", "DoctorGroupIDPrimaryOB", "MedicalGroups", "MedicalGroupID"},
        {"PregnancyDeliveryStatistics", "DoctorGroupIDDelivering", "MedicalGroups", "MedicalGroupID"},
    };
    for (const auto& c : coded) {
        // The shared part of both queries: rows whose column holds more than blanks. Null and
        // blank mean that no code was given, which is not a fault.
        const QString written = QStringLiteral("from %1 t where nullif(trim(t.%2), '') is not null")
                                    .arg(QLatin1String(c.table), QLatin1String(c.column));
        // A column that was never filled would pass the next check without testing anything.
        EXPECT_GT(count(QStringLiteral("select count(*) ") + written), 0) << c.table << "." << c.column << " is written";
        // Looks for written codes that have no row in the code table. The alias t comes from the
        // shared part and k is the code table.
        EXPECT_EQ(count(QStringLiteral("select count(*) %1 and not exists (select 1 from %2 k where k.%3 = t.%4)")
                            .arg(written, QLatin1String(c.codeTable), QLatin1String(c.codeColumn), QLatin1String(c.column))),
                  0)
            << c.table << "." << c.column << " names a code " << c.codeTable << " lacks";
    }

    // The dispositions are the codes the discharge screen and the disposition report know, spelled as they spell them.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDischarges where DischargeDispositionCodeID::text not in "
                                   "('Home', 'OtherHosp', 'LTCare', 'OthrAgncy', 'OtherDept', 'Died')")),
              0);
    // Of the six codes allowed above, four occur in this run. The exact number depends on the seed
    // and the options, so changing either may change it.
    EXPECT_EQ(count(QStringLiteral("select count(distinct DischargeDispositionCodeID) from InfantDischarges")), 4);
    EXPECT_EQ(scalar(QStringLiteral("select DispositionDescription from DischargeDispositionCodes where "
                                    "DischargeDispositionCodeID = 'Home'"))
                  .toString(),
              QStringLiteral("Home with parents"));
    // The code deleted at the start is back, with the generator's own name for it.
    EXPECT_EQ(scalar(QStringLiteral("select GenderName from GenderCodes where GenderCodeID = 'U'")).toString(),
              QStringLiteral("Unknown"));
}

// A note carries the infant's name and numbers as saved with it, and lines of
// text under its topics, so that a printed note shows whose it is and what it says.
TEST_F(UnitGeneratorTest, NotesCarryTheInfantAndSomeText) {
    // The notes are compared with the infant and the stay they belong to, since they hold copies
    // of the names and numbers.
    generate(options(14, 40, 5));
    // Ends the test early if there are too few notes, as the counts of faults below would be 0
    // without them.
    ASSERT_GT(count(QStringLiteral("select count(*) from PatientNotes")), 40);
    EXPECT_EQ(count(QStringLiteral(
                  "select count(*) from PatientNotes n join Infants i using (OrgID, PatientID) join InfantAdmits a "
                  "on a.OrgID = n.OrgID and a.AdmitID = n.AdmitID where n.LastName is distinct from i.LastName or "
                  "n.FirstName is distinct from i.FirstName or n.MedRecId is distinct from i.MedicalRecordNumber or "
                  "n.AccountNum is distinct from a.AccountNumber or nullif(n.CurrAttendingLastName, '') is null or "
                  "nullif(n.PrimAttendingLastName, '') is null")),
              0);
    // Two lines of text at least, each under a topic of its own note.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes n where (select count(*) from "
                                   "PatientNoteLineComments c join PatientNoteLines l on l.PatientNoteLineID = "
                                   "c.PatientNoteLineID and l.PatientNoteID = c.PatientNoteID where c.PatientNoteID = "
                                   "n.PatientNoteID and length(trim(c.PatientNoteComment)) > 10) < 2")),
              0);
    // Position gives 0 when the name does not occur, so this counts texts under the topic GEN that
    // fail to mention their own infant's first name. It would also reveal a text written for
    // another infant.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNoteLineComments c join PatientNotes n using (PatientNoteID) "
                                   "join Infants i on i.OrgID = n.OrgID and i.PatientID = n.PatientID join PatientNoteLines l "
                                   "on l.PatientNoteLineID = c.PatientNoteLineID where l.NoteLineCodeID = 'GEN' and "
                                   "position(i.FirstName in c.PatientNoteComment) = 0")),
              0);
}

} // namespace

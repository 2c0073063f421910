#include "support/TestDb.h"

#include "generate-unit/UnitGenerator.h"
#include "data/RuntimeError.h"

#include <map>

using namespace tavrel;

namespace {

const char* const kGeneratedTables[] = {
    "Hospitals", "Departments", "Locations1", "Locations2", "MedicalStaff", "Mothers", "Pregnancies",
    "PregnancyMotherDemog", "PregnancyDeliveryStatistics", "PregnancyComments", "Infants", "InfantLiveBirths",
    "Fetuses", "Vitals", "InfantAdmits", "InfantDischarges", "InfantDepartmentStays", "LocationsHistory",
    "AdmissionDataForDate", "AdmitData", "DischargeInformation", "PatientNotes", "NrsVitals1", "CodeClassifiers",
    "CodeClassifications"};

class UnitGeneratorTest : public test::DbTest {
protected:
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
        std::map<QString, QString> rows;
        for (const char* table : kGeneratedTables)
            rows[QString::fromLatin1(table)] =
                scalar(QStringLiteral("select string_agg(t::text, E'\\n' order by t::text) from %1 t").arg(QString::fromLatin1(table)))
                    .toString();
        return rows;
    }

    void clear() {
        QStringList tables;
        for (const char* table : kGeneratedTables) tables << QString::fromLatin1(table);
        execute(QStringLiteral("TRUNCATE ") + tables.join(QStringLiteral(", ")) + QStringLiteral(" CASCADE"));
        execute(QStringLiteral("delete from Settings where Setting = 'SiteOrgID'"));
    }

    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toLongLong(); }
};

TEST_F(UnitGeneratorTest, SameSeedGivesTheSameRows) {
    generate(options(1, 50));
    const auto first = snapshot();
    EXPECT_FALSE(first.at(QStringLiteral("InfantAdmits")).isEmpty());

    clear();
    generate(options(1, 50));
    const auto second = snapshot();
    for (const auto& [table, rows] : first) EXPECT_EQ(second.at(table), rows) << table.toStdString();

    clear();
    generate(options(2, 50));
    EXPECT_NE(snapshot().at(QStringLiteral("InfantLiveBirths")), first.at(QStringLiteral("InfantLiveBirths")));
}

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
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where AssignedNurseID is not null")), 7);
    // Every infant has its mother, pregnancy and fetus; every pregnancy its four rows.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants i join Mothers m using (OrgID, MotherID) "
                                   "join Pregnancies p on p.OrgID = i.OrgID and p.PregnancyID = i.PregnancyID "
                                   "and p.MotherID = i.MotherID join Fetuses f on f.OrgID = i.OrgID and f.FetusID = i.FetusID "
                                   "and f.PregnancyID = i.PregnancyID")),
              60);
    for (const char* table : {"PregnancyMotherDemog", "PregnancyDeliveryStatistics", "PregnancyComments"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(table))),
                  count(QStringLiteral("select count(*) from Pregnancies")))
            << table;
    // Each stay has its admission text; each discharge its planning row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AdmitData")), count(QStringLiteral("select count(*) from InfantAdmits")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DischargeInformation")),
              count(QStringLiteral("select count(*) from InfantDischarges")));

    // Without a census of its own the unit holds what its size suggests.
    UnitGeneratorOptions o = options(3, 3000);
    o.years = 5;
    EXPECT_EQ(UnitGenerator(o).censusFor(), 41);
}

TEST_F(UnitGeneratorTest, StaysAreOrderedInTime) {
    generate(options(4, 150, 12));
    const QString stays = QStringLiteral(
        "(select a.OrgID, a.PatientID, a.AdmitID, dbo.CombineDateTime(a.AdmitDate, a.AdmitTime) as Admitted, "
        "dbo.CombineDateTime(d.DischargeDate, d.DischargeTime) as Discharged from InfantAdmits a "
        "left join InfantDischarges d on d.OrgID = a.OrgID and d.AdmitID = a.AdmitID) s");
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
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantDepartmentStays")), 150);
    for (const auto& fault : faults) EXPECT_EQ(count(fault.sql), 0) << fault.what;
}

TEST_F(UnitGeneratorTest, BirthsAndStaysLookLikeANeonatalUnit) {
    generate(options(5, 400, 20));
    // Weight by gestational age: the 3rd to the 97th centile of a growth chart, widened.
    const struct {
        int fromWeek, toWeek, lightest, heaviest;
    } bands[] = {{23, 25, 350, 1250}, {26, 28, 500, 1700}, {29, 31, 700, 2400},
                 {32, 34, 1000, 3200}, {35, 36, 1400, 3800}, {37, 42, 1800, 5000}};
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
    EXPECT_GT(scalar(QStringLiteral("select avg(BirthWeight) from InfantLiveBirths where GestationalAgeWeeks >= 37")).toDouble(),
              2.5 * scalar(QStringLiteral("select avg(BirthWeight) from InfantLiveBirths where GestationalAgeWeeks < 30")).toDouble());

    // Preterm infants stay longer.
    const QString los = QStringLiteral(
        "select avg(extract(epoch from dbo.CombineDateTime(d.DischargeDate, d.DischargeTime) - "
        "dbo.CombineDateTime(a.AdmitDate, a.AdmitTime)) / 86400) from InfantAdmits a "
        "join InfantDischarges d on d.OrgID = a.OrgID and d.AdmitID = a.AdmitID "
        "join InfantLiveBirths b on b.OrgID = a.OrgID and b.PatientID = a.PatientID "
        "where d.DischargeDispositionCodeID = 'HOME' and a.AdmitTypeID <> 'READMIT' and b.GestationalAgeWeeks ");
    const double preterm = scalar(los + QStringLiteral("< 30")).toDouble();
    const double term = scalar(los + QStringLiteral(">= 37")).toDouble();
    EXPECT_GT(preterm, 40);
    EXPECT_LT(term, 14);

    // Very preterm infants start in intensive care; many move on to special care.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDepartmentStays f join InfantLiveBirths b using (OrgID, PatientID) "
                                   "where b.GestationalAgeWeeks < 32 and f.DepartmentID <> 'NICU' and not exists (select 1 "
                                   "from InfantDepartmentStays e where e.OrgID = f.OrgID and e.AdmitID = f.AdmitID and "
                                   "dbo.CombineDateTime(e.DateStarted, e.TimeStarted) < dbo.CombineDateTime(f.DateStarted, f.TimeStarted))")),
              0);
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

TEST_F(UnitGeneratorTest, SitesShareTheDatabaseWithTheirOwnDepartments) {
    UnitGeneratorOptions o = options(6, 80, 6);
    o.sites = 2;
    o.orgId = QStringLiteral("MERCY");
    const UnitGeneratorResult result = generate(o);
    EXPECT_EQ(result.orgIds, (QStringList{QStringLiteral("MERCY"), QStringLiteral("MERCY-2")}));
    EXPECT_EQ(count(QStringLiteral("select count(distinct OrgID) from Infants")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDepartmentStays s left join Departments d "
                                   "on d.OrgID = s.OrgID and d.DepartmentID = s.DepartmentID where d.DeptName is null")),
              0);
    EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'SiteOrgID'")),
              QVariant(QStringLiteral("MERCY")));
}

TEST_F(UnitGeneratorTest, KeysContinueAfterTheRowsAlreadyThere) {
    generate(options(7, 10, 2));
    generate(options(8, 10, 2));
    EXPECT_EQ(count(QStringLiteral("select count(distinct PatientID) from Infants")), 20);
    EXPECT_EQ(count(QStringLiteral("select max(PatientID) from Infants")), 20);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ListInfantHospitalStays where DischargeDate is null")), 4);
    EXPECT_EQ(count(QStringLiteral("select count(distinct AccountNumber) from InfantAdmits")),
              count(QStringLiteral("select count(*) from InfantAdmits")));
}

TEST_F(UnitGeneratorTest, RefusedOptionsWriteNothing) {
    UnitGeneratorOptions tooMany = options(1, 5, 6);
    UnitGeneratorOptions apostrophe = options(1, 5);
    apostrophe.orgId = QStringLiteral("ST'LUKE");
    UnitGeneratorOptions noYears = options(1, 5);
    noYears.years = 0;
    for (const auto& o : {tooMany, apostrophe, noYears}) {
        try {
            generate(o);
            ADD_FAILURE() << "generated with refused options";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), err::InvalidProcedureCall);
        }
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from Hospitals")), 0);
}

TEST_F(UnitGeneratorTest, FillsTablesOfLaterSubsystemsWhenTheyTakeTheRows) {
    // A table that cannot take the generated rows is skipped, not failed.
    execute(QStringLiteral("ALTER TABLE NrsVitals1 ADD COLUMN ChartedBy citext NOT NULL"));
    const UnitGeneratorResult result = generate(options(9, 40, 5));

    EXPECT_GT(count(QStringLiteral("select count(*) from PatientNotes")), 40);
    // Today's notes of the infants in the unit wait for their signature; all others are signed.
    EXPECT_EQ(count(QStringLiteral("select count(distinct PatientID) from PatientNotes where SignedDate is null")), 5);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes where SignedDate is null and NoteDate <> '2024-06-30'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes n left join InfantAdmits a using (OrgID, AdmitID) "
                                   "where a.PatientID is distinct from n.PatientID")),
              0);

    // Medication orders name a medication code the per-patient report can show.
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantMedications")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantMedications m left join MedicationCodes c using "
                                   "(MedicationCodeID) where c.GenericName is null")),
              0);

    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsVitals1")), 0);
    EXPECT_TRUE(result.skipped.filter(QStringLiteral("NrsVitals1 needs chartedby")).size() == 1) << result.skipped.join(u';').toStdString();
}

TEST_F(UnitGeneratorTest, RecordsCarryWhatTheScreensNeedAndOneInfantIsRecordedTwice) {
    UnitGeneratorOptions o = options(10, 80, 8);
    o.duplicatePair = true;
    const UnitGeneratorResult result = generate(o);

    // Problems belong to a stay of their infant; a resolved one says when.
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantProblems")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantProblems p left join InfantAdmits a on a.OrgID = p.OrgID "
                                   "and a.AdmitID = p.AdmitID where a.PatientID is distinct from p.PatientID")),
              0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantProblems where (DiagnosisStatusCodeId = 'Resolved') <> "
                                   "(DateResolved is not null) or DateResolved < date_trunc('day', DateIdentified)")),
              0);
    // Every note has a type the outbound interface may send.
    EXPECT_GT(count(QStringLiteral("select count(*) from PatientNotes")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes n left join InterfaceDocTypes d on d.NoteTypeID = "
                                   "n.NoteTypeID and d.Enabled = 1 join NoteTypes t on t.NoteTypeID = n.NoteTypeID "
                                   "where d.DocTypeID is null")),
              0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientNotes where NoteTypeID is null")), 0);

    // The second record: another patient and record number, the same birth, no stays.
    ASSERT_GT(result.duplicateOf, 0);
    ASSERT_GT(result.duplicate, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantLiveBirths a join InfantLiveBirths b on b.OrgID = a.OrgID "
                                   "and b.BirthDate = a.BirthDate and b.BirthTime = a.BirthTime and b.BirthWeight = "
                                   "a.BirthWeight where a.PatientID = $1 and b.PatientID = $2"),
                    {result.duplicateOf, result.duplicate}),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(distinct MedicalRecordNumber) from Infants where PatientID in ($1, $2)"),
                    {result.duplicateOf, result.duplicate}),
              2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = $1"), {result.duplicate}), 0);
    EXPECT_GT(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = $1"), {result.duplicateOf}), 0);
}

TEST_F(UnitGeneratorTest, FillsTheCodeTablesRulesAndTemplatesPickFrom) {
    // A code the site already has keeps its own description.
    execute(QStringLiteral("insert into TriggerEventCodes (TriggerEventCodeID, TriggerDescription) values ('admit', 'Admitted') "
                           "on conflict (TriggerEventCodeID) do update set TriggerDescription = excluded.TriggerDescription"));
    generate(options(4, 30));

    for (const char* event : {"admit", "admit1st", "age", "demogchg", "diag", "discharge", "Env", "general", "medorder",
                              "momrisk", "o2", "procedure", "weight"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from TriggerEventCodes where TriggerEventCodeID = '%1'")
                            .arg(QString::fromLatin1(event))),
                  1)
            << event;
    EXPECT_EQ(scalar(QStringLiteral("select TriggerDescription from TriggerEventCodes where TriggerEventCodeID = 'admit'"))
                  .toString(),
              QStringLiteral("Admitted"));

    // Tasks a rule can remind of, those with results offering them.
    EXPECT_GE(count(QStringLiteral("select count(*) from TaskCodes where Active = 1")), 5);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskCodes t where TaskType = 'Result' and not exists "
                                   "(select 1 from TaskResultCodes r where r.TaskCodeID = t.TaskCodeID)")),
              0);
    // Outline topics, each under a category of the template editor, some tied to a diagnosis the unit uses.
    EXPECT_GE(count(QStringLiteral("select count(*) from NoteLineCodes")), 10);
    EXPECT_EQ(count(QStringLiteral("select count(*) from NoteLineCodes where coalesce(GeneralHealth, 0) + "
                                   "coalesce(Perinatal, 0) + coalesce(FluidNutrition, 0) + coalesce(Respiratory, 0) + "
                                   "coalesce(Infection, 0) + coalesce(Neurologic, 0) + coalesce(Cardiovascular, 0) + "
                                   "coalesce(Hematologic, 0) + coalesce(Social, 0) <> 1")),
              0);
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
    EXPECT_EQ(count(QStringLiteral("select count(*) from TriggerEventCodes where TriggerEventCodeID = 'o2'")), 1);
}

} // namespace

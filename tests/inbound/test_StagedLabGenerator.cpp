#include "generate-unit/UnitGenerator.h"
#include "inbound/LabTransferFixture.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class StagedLabGenerator : public test::LabTransferFixture {
protected:
    // A unit of 200 infants, 40 in the unit on 1 March 2026, with staged specimens.
    void generateUnit(std::uint32_t seed, int specimens) {
        UnitGeneratorOptions o;
        o.seed = seed;
        o.infants = 200;
        o.years = 1;
        o.census = 40;
        o.labSpecimens = specimens;
        o.orgId = QStringLiteral("ORG1");
        o.until = QDate(2026, 3, 1);
        UnitGenerator(o).generate(cn());
    }
};

TEST_F(StagedLabGenerator, StagesPendingSpecimensForInfantsInTheUnit) {
    generateUnit(3, 300);

    // Every specimen has its supplemental row and every observation a translation.
    EXPECT_EQ(scalar("select count(distinct SessionNum) from LabData").toInt(), 300);
    EXPECT_EQ(scalar("select count(*) from LabData d where not exists (select 1 from LabNames n where n.LabType = "
                     "d.LabType and n.LabTable = d.LabTable)")
                  .toInt(),
              0);
    EXPECT_EQ(scalar("select count(*) from LabData where Reviewed <> 1 or MessageControlID is null").toInt(), 0);
    EXPECT_EQ(scalar("select count(distinct SessionNum) from LabDataSupplemental where Reviewed = 1").toInt(), 300);
    // A realistic mix: most screens appear, some specimens are corrected,
    // a few match no infant.
    EXPECT_GE(scalar("select count(distinct LabTable) from LabData").toInt(), 8);
    EXPECT_GT(scalar("select count(*) from LabData where ResultStatus = 'C'").toInt(), 0);
    const int unmatched = scalar("select count(distinct SessionNum) from LabData d where not exists (select 1 from "
                                 "Infants i where i.MedicalRecordNumber = d.MedRecID)")
                              .toInt();
    EXPECT_GT(unmatched, 0);
    EXPECT_LT(unmatched, 30);
    // Matched specimens lie within an open stay of their infant and the account names that stay.
    EXPECT_EQ(scalar("select count(*) from LabData d join Infants i on i.MedicalRecordNumber = d.MedRecID "
                     "where not exists (select 1 from ListInfantHospitalStays s where s.PatientID = i.PatientID "
                     "and s.DischargeDate is null and dbo.CombineDateTime(s.AdmitDate, s.AdmitTime) <= "
                     "dbo.CombineDateTime(d.LabDate, d.LabTime)) or not exists (select 1 from InfantAdmits a "
                     "where a.AccountNumber = d.HospitalID and a.PatientID = i.PatientID)")
                  .toInt(),
              0);

    // A generated blood count of an infant in the unit goes through the transfer.
    PgResult r = cn().exec(QStringLiteral("select SessionNum, LabDate, LabTime, MedRecID from LabDataComplete d where "
                                          "SpecType = 'CBC' and exists (select 1 from Infants i where "
                                          "i.MedicalRecordNumber = d.MedRecID) order by LabDataID limit 1"));
    ASSERT_EQ(r.rows(), 1);
    const QString session = r.text(0, 0);
    const QDateTime moment = makeDateTime(r.value(0, 1).toDateTime().date(), r.value(0, 2).toDateTime().time());
    transfer(session, QStringLiteral("CBC"), moment, 1, true, r.text(0, 3));
    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    EXPECT_EQ(scalar("select count(*) from CBC where HL7SessionNum = $1", {session}).toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from LabDataComplete where SessionNum = $1 and SpecType = 'CBC' and Reviewed <> 2",
                     {session})
                  .toInt(),
              0);
}

// Results are staged as a laboratory reports them: a differential that adds up
// to 100 %, each drug level (trough or peak) in a specimen of its own with the
// matching timing, and no value finer than its lab screen keeps.
TEST_F(StagedLabGenerator, StagesResultsAsALaboratoryReportsThem) {
    generateUnit(7, 400);

    EXPECT_EQ(scalar("select count(*) from (select MessageControlID, sum(Result::numeric) as total, count(*) as parts "
                     "from LabData where LabType in ('seg', 'band', 'lymph', 'mono', 'eo') "
                     "group by MessageControlID) d where total <> 100 or parts <> 5")
                  .toInt(),
              0);
    EXPECT_GT(scalar("select count(distinct SessionNum) from LabData where LabType = 'seg'").toInt(), 0);

    EXPECT_EQ(scalar("select count(*) from (select SessionNum from LabData where LabTable = 'frmMedLevel' "
                     "group by SessionNum having count(distinct LabType) <> 1) s")
                  .toInt(),
              0);
    EXPECT_GT(scalar("select count(distinct SessionNum) from LabData where LabType = 'vancopk'").toInt(), 0);
    EXPECT_GT(scalar("select count(distinct SessionNum) from LabData where LabType = 'vancotr'").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from LabData where LabTable = 'frmMedLevel' and Comments is distinct from "
                     "case when LabType like '%pk' then 'POST-DOSE' else 'PRE-DOSE' end")
                  .toInt(),
              0);

    // Decimal places each screen keeps for the staged codes.
    const struct {
        const char* labType;
        int decimals;
    } kept[] = {{"wbc", 1}, {"hgb", 1},  {"hct", 1},   {"plat", 0}, {"tbili", 1}, {"dbili", 1},   {"ph", 2},
                {"pco2", 1}, {"po2", 1}, {"hco3", 1},  {"baseex", 1}, {"alb", 1}, {"alkphos", 0}, {"na", 0},
                {"k", 1},   {"cl", 0},   {"neohco3", 1}, {"bun", 1}, {"creat", 1}, {"gluc", 0},   {"ca", 1},
                {"usp", 4}, {"uph", 4}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.labType);
        EXPECT_EQ(scalar("select count(*) from LabData where LabType = $1 and length(split_part(Result, '.', 2)) > $2",
                         {QString::fromLatin1(k.labType), k.decimals})
                      .toInt(),
                  0);
    }
}

// Every kind of specimen the generator stages goes through the transfer: the
// unit has the code lists (glucose methods, specimen sources, substances,
// drugs, exams) that its results name.
TEST_F(StagedLabGenerator, EveryKindOfStagedSpecimenTransfers) {
    generateUnit(5, 400);

    PgResult kinds = cn().exec(QStringLiteral(
        "select distinct on (SpecType) SpecType, SessionNum, LabDate, LabTime, MedRecID from LabDataComplete d "
        "where exists (select 1 from Infants i where i.MedicalRecordNumber = d.MedRecID) "
        "and not exists (select 1 from LabData c where c.SessionNum = d.SessionNum and c.ResultStatus = 'C') "
        "order by SpecType, LabDataID"));
    ASSERT_GE(kinds.rows(), 9);
    for (int k = 0; k < kinds.rows(); ++k) {
        const QString specType = kinds.text(k, 0);
        const QString session = kinds.text(k, 1);
        const QDateTime moment =
            makeDateTime(kinds.value(k, 2).toDateTime().date(), kinds.value(k, 3).toDateTime().time());
        test::scriptedUi().messages.clear();
        transfer(session, specType, moment, 1, true, kinds.text(k, 4));
        EXPECT_TRUE(errorTexts().empty()) << specType.toStdString() << ": " << errorTexts().front().toStdString();
        EXPECT_EQ(scalar("select count(*) from LabDataComplete where SessionNum = $1 and SpecType = $2 and Reviewed <> 2",
                         {session, specType})
                      .toInt(),
                  0)
            << specType.toStdString();
    }
}

} // namespace
} // namespace tavrel

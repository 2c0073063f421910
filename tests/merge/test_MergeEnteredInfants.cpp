// Two records of one infant entered on the new-patient entry with their birth
// records: the merge's birth check accepts them and the merge carries the
// source to the target.
#include "MergeFixture.h"
#include "core/SiteSettings.h"
#include "host/BirthRecordDialog.h"
#include "host/NewPatientDialog.h"
#include "merge/frmMerge.h"
#include "records/registerRecords.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <QLabel>

namespace tavrel::test {
namespace {

class MergeEnteredInfantsTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        registerRecords();
        gAuditTrailOn = true;
        execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1)"));
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [](QDialog& shown) {
            auto& record = dynamic_cast<BirthRecordDialog&>(shown);
            const std::pair<const char*, const char*> values[] = {
                {"InfantGender", "F"},          {"BirthGestationalAgeWeeks", "30"}, {"BirthGestationalAgeDays", "2"},
                {"GestationalAgeBasis", "LMP"}, {"SizeVsGestationalAge", "Small"},  {"BirthHospital", "H1"},
                {"MotherFirstName", "Jane"},    {"MotherLastName", "Quill"}};
            for (const auto& [property, value] : values)
                record.setText(QString::fromLatin1(property), QString::fromLatin1(value));
            record.cmdSave_Click();
            return record.result();
        });
    }
    void TearDown() override {
        gAuditTrailOn = false;
        scriptedUi().reset();
        MergeTest::TearDown();
    }

    // Enters an infant born on 11/02/2026 08:15 weighing 1250 g; returns its id.
    std::int32_t enter(const QString& mrn, const QTime& admitted) {
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [=](QDialog& shown) {
            auto& entry = dynamic_cast<InfantEntryDialog&>(shown);
            entry.txtLastName->setText(QStringLiteral("Quill"));
            entry.txtFirstName->setText(QStringLiteral("Baby"));
            entry.txtMedicalRecordNumber->setText(mrn);
            entry.dtAdmitDate->setDate(QDate(2026, 11, 2));
            entry.tmAdmitTime->setTime(admitted);
            entry.dtBirthDate->setDate(QDate(2026, 11, 2));
            entry.tmBirthTime->setTime(QTime(8, 15));
            entry.txtBirthWeight->setText(QStringLiteral("1250"));
            entry.cmdOK_Click();
            return entry.result();
        });
        NewPatientDialog entry;
        EXPECT_TRUE(entry.Run());
        return entry.PatientID();
    }
};

TEST_F(MergeEnteredInfantsTest, TwoInfantsEnteredWithTheSameBirthMomentAndWeightMerge) {
    const std::int32_t target = enter(QStringLiteral("Q1"), QTime(9, 0));
    const std::int32_t source = enter(QStringLiteral("Q2"), QTime(9, 30));
    ASSERT_GT(target, 0);
    ASSERT_GT(source, target);
    MergeSourcePatientID = source;
    MergeTargetPatientID = target;

    frmMerge screen;
    screen.PopulatePatientFields(QStringLiteral("source"));
    screen.PopulatePatientFields(QStringLiteral("target"));
    EXPECT_EQ(screen.lblSourceBirthDate->text(), screen.lblTargetBirthDate->text());
    EXPECT_TRUE(screen.PreMergeChecksOK());
    EXPECT_TRUE(scriptedUi().messages.empty());

    run(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted) << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = $1"), {source}), 0);
}

} // namespace
} // namespace tavrel::test

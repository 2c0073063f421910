// Two records of one infant entered on the new-patient entry with their birth
// records, or made by the interface's admission messages (no mother, no
// pregnancy, no fetus): the merge's birth check accepts them and the merge
// carries the source to the target.
#include "MergeFixture.h"
#include "merge/modMergeDatedRows.h"
#include "merge/modMergeStays.h"
#include "core/SiteSettings.h"
#include "host/BirthRecordDialog.h"
#include "host/NewPatientDialog.h"
#include "inbound/modADTTransfer.h"
#include "merge/frmMerge.h"
#include "records/registerRecords.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <QLabel>

#include <algorithm>

namespace tavrel::test {
namespace {

class MergeEnteredInfantsTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        // The whole run as the program registers it: the source infant goes,
        // so the steps that move its stays and dated rows run too.
        RegisterHistoryAndNursingMergeSteps();
        RegisterMergeStaySteps();
        registerRecords();
        gAuditTrailOn = true;
        execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1)"));
        // The unit's own service, where an admission starts its first department stay.
        execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values "
                               "('ORG1', 'NICU', 'Neonatal ICU', 1, 1)"));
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

    // Transfers an admission message of an infant born on 11/02/2026 08:15
    // (the interface's road: an infant row, its birth moment and its stay, no
    // birth record); returns the infant's id.
    std::int32_t transfer(int message, const QString& mrn, const QTime& admitted) {
        execute(QStringLiteral("insert into ADTData (ADTDataID, OrgID, MedRecID, HospitalID, Trigger, Reviewed, "
                               "LastName, FirstName, Sex, BirthDate, BirthTime, AdmissionDate, AdmissionTime) values "
                               "($1, 'ORG1', $2::text, concat('ACC', $2::text), 'A01', 1, 'Quill', 'Baby', 'F', "
                               "'2026-11-02', '1899-12-30 08:15', '2026-11-02', $3::timestamp)"),
                {message, mrn, QStringLiteral("1899-12-30 ") + admitted.toString(QStringLiteral("HH:mm"))});
        const std::optional<AdmissionMessage> read = ReadAdmissionMessage(message);
        EXPECT_TRUE(read.has_value());
        if (!read) return 0;
        const AdmissionResult applied = ApplyAdmissionMessage(message, read->entry);
        EXPECT_EQ(applied.outcome, AdmissionApplied::Done) << applied.reason.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = $1 and MotherID is null "
                                       "and PregnancyID is null and FetusID is null"),
                        {applied.patientId}),
                  1);
        return applied.patientId;
    }

    // The merge screen's checks pass for the pair, and both runs end without a stop.
    void mergePair(std::int32_t source, std::int32_t target) {
        MergeSourcePatientID = source;
        MergeTargetPatientID = target;
        frmMerge screen;
        screen.PopulatePatientFields(QStringLiteral("source"));
        screen.PopulatePatientFields(QStringLiteral("target"));
        ASSERT_TRUE(screen.PreMergeChecksOK());
        ASSERT_TRUE(scriptedUi().messages.empty());
        run(QStringLiteral("report"));
        reported = lines();
        ASSERT_FALSE(ctx.MergeAborted) << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString()
                                       << testing::PrintToString(reported);
        execute(QStringLiteral("delete from MergeReportRecords"));
        run(QStringLiteral("merge"));
        ASSERT_FALSE(ctx.MergeAborted) << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = $1"), {source}), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from CriticalErrorLog")), 0);
    }

    // Whether the pre-merge report held the line.
    bool reportedLine(const char* heading, const QString& message) const {
        return std::find(reported.begin(), reported.end(),
                         ReportLine{QString::fromLatin1(heading), message}) != reported.end();
    }

    std::vector<ReportLine> reported;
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

// Two infants made by admission messages have no mother, pregnancy or fetus:
// both runs pass over those parts, naming them, and the source goes.
TEST_F(MergeEnteredInfantsTest, TwoInfantsMadeByAdmissionMessagesMerge) {
    const std::int32_t target = transfer(1, QStringLiteral("Q1"), QTime(9, 0));
    const std::int32_t source = transfer(2, QStringLiteral("Q2"), QTime(9, 30));
    ASSERT_GT(source, target);
    mergePair(source, target);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(reportedLine("MATERNAL HISTORY:  ",
                             QStringLiteral("The source infant has no mother and pregnancy records.  The target infant "
                                            "has no mother and pregnancy records.  No maternal data will be merged.")));
    EXPECT_TRUE(reportedLine("INFANT BASIC:  ",
                             QStringLiteral("Neither infant has a fetus record: no fetus data will be merged.")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = $1"), {target}), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = $1 and MotherID is null"), {target}),
              1);
}

// A birth record's infant and a message's: merged into the message's infant,
// the target takes the source's mother, pregnancy and fetus; merged into the
// birth record's, the target's stay as they are. Nothing maternal is lost.
TEST_F(MergeEnteredInfantsTest, AMessagesInfantAndABirthRecordsInfantMergeEitherWay) {
    for (const bool messageIsTarget : {true, false}) {
        SCOPED_TRACE(messageIsTarget ? "message's infant is the target" : "birth record's infant is the target");
        execute(QStringLiteral("delete from ADTData"));
        const std::int32_t entered = enter(messageIsTarget ? QStringLiteral("E1") : QStringLiteral("E2"), QTime(9, 0));
        const std::int32_t message =
            transfer(messageIsTarget ? 1 : 2, messageIsTarget ? QStringLiteral("M1") : QStringLiteral("M2"),
                     QTime(9, 30));
        // Two records of one infant weigh the same (a birth weight on one side only refuses the merge).
        execute(QStringLiteral("update InfantLiveBirths set BirthWeight = 1250 where PatientID = $1"), {message});
        const QVariantList links = {
            scalar(QStringLiteral("select concat_ws('/', MotherID, PregnancyID, FetusID) from Infants "
                                  "where PatientID = $1"),
                   {entered})};
        const std::int32_t source = messageIsTarget ? entered : message;
        const std::int32_t target = messageIsTarget ? message : entered;
        mergePair(source, target);
        if (HasFatalFailure()) return;
        EXPECT_EQ(scalar(QStringLiteral("select concat_ws('/', MotherID, PregnancyID, FetusID) from Infants "
                                        "where PatientID = $1"),
                         {target}),
                  links.front());
        EXPECT_EQ(count(QStringLiteral("select count(*) from Infants i join Mothers m on m.MotherID = i.MotherID "
                                       "join Pregnancies p on p.PregnancyID = i.PregnancyID join Fetuses f on "
                                       "f.FetusID = i.FetusID where i.PatientID = $1 and m.CurrentFirstName = 'Jane'"),
                        {target}),
                  1);
        if (messageIsTarget) {
            EXPECT_TRUE(reportedLine("MATERNAL HISTORY:  ",
                                     QStringLiteral("The target infant has no mother and pregnancy records.  The "
                                                    "source's mother, pregnancy and fetus will be kept for the "
                                                    "target.")));
            EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'Infants' and "
                                           "UpdateType = 'ChgMrg' and PatientID = $1 and listchanges ilike "
                                           "'%PregnancyID%'"),
                            {target}),
                      1);
        } else {
            EXPECT_TRUE(reportedLine("MATERNAL HISTORY:  ",
                                     QStringLiteral("The source infant has no mother and pregnancy records.  No "
                                                    "maternal data will be merged.")));
            EXPECT_TRUE(reportedLine("INFANT BASIC:  ", QStringLiteral("The source infant has no fetus record: no "
                                                                       "fetus data will be merged.")));
        }
    }
}

} // namespace
} // namespace tavrel::test

// The stand-alone billing row (the pediatrician and the team's return) against
// every road that admits an infant or changes its admission: a save writes it
// only from the boxes its own screen shows, and only what the user changed.
#include "StaySiteTest.h"

#include "core/Globals.h"
#include "host/BirthRecordDialog.h"
#include "host/NewPatientDialog.h"
#include "host/PatientContext.h"
#include "host/QuickAdmissionDialog.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"
#include "records/PregnancyData.h"
#include "records/registerRecords.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

using namespace tavrel;
using test::scriptedUi;

namespace {

class BillingRowTest : public test::StaySiteTest {
protected:
    // The site set-up goes first because the inserts need its database. The two flags for a new
    // mother and pregnancy are global and are put down so that no earlier entry shows through.
    void SetUp() override {
        setUpStaySite(QStringLiteral("JD"));
        registerRecords();
        gNewMother = gNewPregnancy = false;
        execute("insert into Settings (Setting, CurrentValue) values ('RequireEDC', 'False'), "
                "('GAWeeksDefault', '1'), ('BandNumberLabel', 'Band Number'), ('AlternateIDLabel', 'Alternate ID'), "
                "('RequireAlternateID', 'False')");
        execute("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1)");
        // The three doctors have separate parts: D1 attends, NEO07 is the pediatrician already
        // stored or picked, and NEO08 is the one changed to. A value in the wrong column can
        // therefore be told apart.
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D'), ('NEO07', 1, 'Neo', 'Seven', 'D'), "
                "('NEO08', 1, 'Neo', 'Eight', 'D')");
    }
    // Closing the chart may leave widgets waiting for deletion. No event loop runs here to collect
    // them, so the deferred deletions are delivered by hand while the database is still open.
    void TearDown() override {
        PatientContext().ClosePatient();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gAuditTrailOn = false;
        gPregnancyDataErrors.reset();
        gInfantHospitalStayErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }

    // This updates and does not insert, so it works on a setting whose row is already stored;
    // without one it would match nothing.
    void billingAllowed(bool allowed) {
        execute(QStringLiteral("update Settings set CurrentValue = '%1' where Setting = 'StandAloneBillingAllowed'")
                    .arg(allowed ? QStringLiteral("True") : QStringLiteral("False")));
    }

    // The billing row as "pediatrician|team's return", "" without a row.
    QString billing(std::int32_t patient) {
        // The two levels of coalesce keep three states apart: '' for no row, '-' for a null
        // column, and the value itself. A row with a pediatrician and no date thus reads
        // "NEO08|-". Two rows for one patient would make the subquery fail instead of passing
        // unnoticed.
        return scalar("select coalesce((select concat_ws('|', coalesce(DoctorIDPediatrician, '-'), "
                      "coalesce(to_char(DateTeamReturned, 'YYYY-MM-DD'), '-')) from InfantDataForStandAloneBilling "
                      "where PatientID = $1), '')",
                      {patient})
            .toString();
    }
    // Joins the kinds of audit row in the order of their key, so one insert gives "Ins" and an
    // insert followed by a change would give "Ins,Chg".
    QString billingAudits(std::int32_t patient) {
        return scalar("select coalesce(string_agg(UpdateType, ',' order by MyKey), '') from AuditTrail "
                      "where TableName = 'InfantDataForStandAloneBilling' and PatientID = $1",
                      {patient})
            .toString();
    }
    long count(const QString& sql) { return scalar(sql).toLongLong(); }
    QString lastMessage() const { return scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text; }

    // Infant 7's stay 31 (its measurement at the admission) with the billing row holding NEO07 and 03/02/2024.
    void dischargedWithBillingRow() {
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, referredby, "
                "DoctorIDAdmit, DoctorIDPrimary) values ('A1', 31, 7, '2024-03-05', '1899-12-30 08:00', 1400, 'U', "
                "'D1', 'D1')");
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "DateStarted, TimeStarted) values ('A1', 5, 7, 31, 'NICU', '2024-03-05', '1899-12-30 08:00')");
        // The measurement at the admission's moment gives Change Admission a working weight to
        // read, which an otherwise untouched save needs in order not to be refused.
        execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight, WorkingWeight) values "
                "('A1', 7, 31, '2024-03-05', '1899-12-30 08:00', 1400, 1390)");
        execute("insert into InfantDataForStandAloneBilling (OrgID, PatientID, DoctorIDPediatrician, DateTeamReturned) "
                "values ('A1', 7, 'NEO07', '2024-03-02')");
    }
};

// A new infant's birth record holds the Billing tab; the admission of the
// same save has no such boxes and leaves what the tab stored.
TEST_F(BillingRowTest, ANewInfantsBillingRowIsTheBillingTabsAsPicked) {
    // Both entry dialogs run once with the billing boxes filled and once with them left alone. An
    // empty text in "stored" means that no billing row exists at all, not a row with empty
    // columns.
    const struct {
        const char* screen;
        const char* pediatrician;
        const char* returned;
        const char* stored;
        const char* audits;
    } cases[] = {
        {"NewPatientDialog", "NEO07", "06/02/2024", "NEO07|2024-06-02", "Ins"},
        {"NewPatientDialog", "", "", "", ""},
        {"QuickAdmissionDialog", "", "", "", ""},
        {"QuickAdmissionDialog", "NEO07", "06/02/2024", "NEO07|2024-06-02", "Ins"},
    };
    // Numbers the passes so that each infant gets its own record number and admission minute: the
    // first is N1 at 10:01, the second N2 at 10:02.
    int entered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.pediatrician);
        const QString mrn = QStringLiteral("N%1").arg(++entered);
        // Both handlers are registered before Run, because the birth record opens while the
        // entry's OK is still being handled.
        scriptedUi().onShow(QString::fromLatin1(c.screen), [&](QDialog& shown) {
            auto& entry = dynamic_cast<InfantEntryDialog&>(shown);
            entry.txtLastName->setText(QStringLiteral("Roe"));
            entry.txtFirstName->setText(QStringLiteral("Baby"));
            entry.txtMedicalRecordNumber->setText(mrn);
            entry.dtAdmitDate->setDate(QDate(2024, 6, 1));
            entry.tmAdmitTime->setTime(QTime(10, 0).addSecs(60 * entered));
            entry.dtBirthDate->setDate(QDate(2024, 6, 1));
            entry.tmBirthTime->setTime(QTime(8, 15));
            entry.txtBirthWeight->setText(QStringLiteral("1250"));
            entry.cmdOK_Click();
            return entry.result();
        });
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& shown) {
            auto& record = dynamic_cast<BirthRecordDialog&>(shown);
            // Just the first element names std::pair; it fixes the type of the list and the others
            // convert to it.
            for (const auto& [property, value] :
                 {std::pair{"InfantGender", "F"}, {"BirthGestationalAgeWeeks", "30"}, {"BirthGestationalAgeDays", "2"},
                  {"GestationalAgeBasis", "Ultrasound"}, {"SizeVsGestationalAge", "Appropriate"},
                  {"BirthHospital", "H1"}, {"MotherFirstName", "Jane"}, {"MotherLastName", "Roe"}})
                record.setText(QString::fromLatin1(property), QString::fromLatin1(value));
            // An empty text means the box is not touched at all, which differs from typing an
            // empty value into it.
            if (*c.pediatrician) record.setText(QStringLiteral("InfantDoctorIDPediatrician"), QString::fromLatin1(c.pediatrician));
            if (*c.returned) record.setText(QStringLiteral("InfantDateTeamReturned"), QString::fromLatin1(c.returned));
            record.cmdSave_Click();
            return record.result();
        });
        std::int32_t patient = 0;
        if (QString::fromLatin1(c.screen) == QLatin1String("NewPatientDialog")) {
            NewPatientDialog entry;
            ASSERT_TRUE(entry.Run()) << lastMessage().toStdString();
            patient = entry.PatientID();
        } else {
            QuickAdmissionDialog entry;
            ASSERT_TRUE(entry.Run()) << lastMessage().toStdString();
            patient = entry.PatientID();
        }
        EXPECT_EQ(count(QStringLiteral("select count(*) from InfantAdmits where PatientID = %1").arg(patient)), 1);
        EXPECT_EQ(billing(patient), QString::fromLatin1(c.stored));
        // The admission is saved in the same run as the birth record. A single "Ins" shows that it
        // did not write the billing row a second time.
        EXPECT_EQ(billingAudits(patient), QString::fromLatin1(c.audits));
    }
}

// A stored billing row holding a pediatrician and a date, against the chart's
// admission screens: the Admit screen has no billing boxes, Change Admission
// writes the pediatrician only when its box was changed.
TEST_F(BillingRowTest, TheAdmissionScreensKeepTheStoredBillingRowUnlessItsBoxChanges) {
    // Each row is one road with the state it starts from. The pediatrician goes from NEO07 to
    // NEO08 while the date stays, so "NEO08|2024-03-02" shows that a change of one column leaves
    // the other alone.
    const struct {
        const char* road;
        bool allowed;
        bool withRow;
        const char* pediatrician;   // Change Admission's box; nullptr: left as read
        const char* stored;
        const char* audits;
        long otherAudits;   // audit rows of anything else
    } cases[] = {
        {"readmission", true, true, nullptr, "NEO07|2024-03-02", "", -1},
        {"change untouched", true, true, nullptr, "NEO07|2024-03-02", "", 0},
        {"change untouched, billing off", false, true, nullptr, "NEO07|2024-03-02", "", 0},
        {"change untouched, no billing row", true, false, nullptr, "", "", 0},
        {"change of the pediatrician", true, true, "NEO08", "NEO08|2024-03-02", "Chg", 1},
        {"change of the pediatrician, no billing row", true, false, "NEO08", "NEO08|-", "Ins", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        // Empties what an earlier pass wrote so that each road starts from the same rows.
        // InfantAdmits goes last, after the tables that carry its AdmitID.
        execute("delete from AuditTrail; delete from InfantDataForStandAloneBilling; delete from Vitals; "
                "delete from LocationsHistory; delete from InfantDepartmentStays; delete from InfantDischarges; "
                "delete from InfantAdmits");
        dischargedWithBillingRow();
        if (!c.withRow) execute("delete from InfantDataForStandAloneBilling");
        billingAllowed(c.allowed);
        scriptedUi().messages.clear();
        gCurrentPatientID = 7;
        if (QString::fromLatin1(c.road) == QLatin1String("readmission")) {
            // The stay is ended at 03-10 12:00 in both the discharge and the department stay,
            // which leaves the infant free to be admitted again on 03-12.
            execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
                    "('A1', 31, 7, '2024-03-10', '1899-12-30 12:00')");
            execute("update InfantDepartmentStays set DateEnded = '2024-03-10', TimeEnded = '1899-12-30 12:00'");
            gCurrentAdmitID = 0;
            frmHospitalAdmit screen;
            screen.Form_Load();
            screen.dtAdmitDate->setDate(QDate(2024, 3, 12));
            screen.tmAdmitTime->setTime(QTime(10, 0));
            screen.cboAttending->setCurrentIndex(screen.cboAttending->findData(QStringLiteral("D1")));
            screen.cmdAdmit_Click();
            EXPECT_EQ(lastMessage(), QStringLiteral("The infant was admitted."));
            // Stay 31 and the new one. The count shows that the admission was really added, so the
            // unchanged billing row is not just the result of a save that did nothing.
            EXPECT_EQ(count("select count(*) from InfantAdmits where PatientID = 7"), 2);
        } else {
            gCurrentAdmitID = 31;
            frmAdmissionChange screen;
            screen.Form_Load();
            // A null pediatrician leaves the box exactly as Form_Load filled it, which is the
            // untouched case.
            if (c.pediatrician)
                screen.cboPediatrician->setCurrentIndex(
                    screen.cboPediatrician->findData(QString::fromLatin1(c.pediatrician)));
            screen.cmdSave_Click();
            // A successful change is silent, so any message here is a refusal, and its text is
            // printed with the failure.
            EXPECT_TRUE(scriptedUi().messages.empty()) << lastMessage().toStdString();
        }
        EXPECT_EQ(billing(7), QString::fromLatin1(c.stored));
        EXPECT_EQ(billingAudits(7), QString::fromLatin1(c.audits));
        // A negative count means not checked, as for the readmission, which writes rows of its
        // own. The untouched roads must leave no audit row of any table, while a new pediatrician
        // also leaves one outside the billing table.
        if (c.otherAudits >= 0)
            EXPECT_EQ(count("select count(*) from AuditTrail where TableName <> 'InfantDataForStandAloneBilling'"),
                      c.otherAudits);
    }
}

} // namespace

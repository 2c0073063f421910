/*
 * Runs the birth record screen from the two places it is reached, a new infant's entry and an open
 * patient chart, and checks the rows, audit trail and messages that result. Handlers registered by
 * dialog name stand in for the user: the entry's handler presses OK, and the birth record opens
 * and is handled inside that click. A refused record stays open, so a handler has to cancel it
 * before returning. Handlers copy what a test needs into local variables, because the screens may
 * be gone when the checks run. Current patient, mother and pregnancy are globals that the fixture
 * sets back before each test.
 */
#include "support/FakeSettings.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "support/WorkstationZone.h"

#include "core/Globals.h"
#include "core/DispatchedScreen.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "host/BirthRecordDialog.h"
#include "host/NewPatientDialog.h"
#include "host/PatientContext.h"
#include "host/QuickAdmissionDialog.h"
#include "records/PregnancyData.h"
#include "records/AdmissionScreens.h"
#include "records/registerRecords.h"
#include "platform/UiSeam.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QDateEdit>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>

using namespace tavrel;
using test::scriptedUi;

namespace {

// Opens a chart screen as the program's dispatcher opens it.
void openAsTheDispatcherDoes(const QString& name) {
    // The screen lives just for this call and is destroyed on return, so a handler has to copy out
    // what it wants to check. Form_Load comes before ShowModal because the handler run by
    // ShowModal expects a filled screen. A name that is not registered fails the assertion and
    // leaves this helper, though not the calling test.
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(name);
    ASSERT_TRUE(screen);
    dynamic_cast<DispatchedScreen&>(*screen).Form_Load();
    ui().ShowModal(*screen);
}

// The texts are borrowed pointers. A caller that builds one, such as a QByteArray holding the
// record number, has to keep it alive until the entry has run.
struct Typed {
    const char* lastName;
    const char* mrn;
    QDate born;
    QTime bornAt;
    const char* weight;
};

// Fills the new-infant entry as a user would and presses OK.
std::function<int(QDialog&)> enterInfant(const Typed& typed) {
    // Captures by value, so the handler may outlive the Typed it was made from, but the characters
    // its pointers refer to are not copied.
    return [=](QDialog& shown) {
        auto& entry = dynamic_cast<InfantEntryDialog&>(shown);
        entry.txtLastName->setText(QString::fromLatin1(typed.lastName));
        entry.txtFirstName->setText(QStringLiteral("Baby"));
        entry.txtMedicalRecordNumber->setText(QString::fromLatin1(typed.mrn));
        // The admission is fixed at 06/01/2024 10:00. Births at 08:15 or 08:17 come before it,
        // while the test that wants the admission refused uses a birth at 11:00.
        entry.dtAdmitDate->setDate(QDate(2024, 6, 1));
        entry.tmAdmitTime->setTime(QTime(10, 0));
        entry.dtBirthDate->setDate(typed.born);
        entry.tmBirthTime->setTime(typed.bornAt);
        entry.txtBirthWeight->setText(QString::fromLatin1(typed.weight));
        // For an accepted entry the birth record opens and finishes within this click, so the
        // result read next already reflects what became of the record.
        entry.cmdOK_Click();
        return entry.result();
    };
}

// What a birth record needs beyond the entry; the mother's and pregnancy's
// parts only where they are new.
void completeRecord(BirthRecordDialog& record) {
    record.setText(QStringLiteral("InfantGender"), QStringLiteral("F"));
    record.setText(QStringLiteral("BirthGestationalAgeWeeks"), QStringLiteral("30"));
    record.setText(QStringLiteral("BirthGestationalAgeDays"), QStringLiteral("2"));
    record.setText(QStringLiteral("GestationalAgeBasis"), QStringLiteral("Ultrasound"));
    record.setText(QStringLiteral("SizeVsGestationalAge"), QStringLiteral("Appropriate"));
    record.setText(QStringLiteral("BirthHospital"), QStringLiteral("H1"));
    // A box that is disabled belongs to a mother chosen from the stored ones. Whether it is
    // enabled is therefore the sign that her names still have to be entered.
    if (record.control(QStringLiteral("MotherFirstName"))->isEnabled()) {
        record.setText(QStringLiteral("MotherFirstName"), QStringLiteral("Jane"));
        record.setText(QStringLiteral("MotherLastName"), QStringLiteral("Doe"));
    }
    // The same sign for the pregnancy. The fixture requires a due date, so a new pregnancy cannot
    // do without these two.
    if (record.control(QStringLiteral("AssignedEDC"))->isEnabled()) {
        record.setText(QStringLiteral("AssignedEDC"), QStringLiteral("07/01/2024"));
        record.setText(QStringLiteral("EDCBasedOn"), QStringLiteral("Ultrasound"));
    }
}

// Returns Accepted just when the save went through. After a refusal the screen is still open, and
// a caller expecting one has to cancel it.
int saveRecord(QDialog& shown) {
    auto& record = dynamic_cast<BirthRecordDialog&>(shown);
    completeRecord(record);
    record.cmdSave_Click();
    return record.result();
}

class BirthRecordDialogTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        scriptedUi().reset();
        registerRecords();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gAuditTrailOn = true;
        // These flags and the ids below are global. With all of them at zero or false, a test
        // starts with no chart open and no mother or pregnancy under entry.
        gNewMother = gNewPregnancy = false;
        gCurrentPatientID = 0;
        gCurrentMotherID = 0;
        gCurrentPregnancyID = 0;
        // The settings come from a map that is changed through this reference, so they do not need
        // rows in the Settings table.
        auto& settings = test::installFakeSettings();
        settings[QStringLiteral("RequireEDC")] = QStringLiteral("True");
        settings[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        settings[QStringLiteral("GAWeeksDefault")] = QStringLiteral("1");
        settings[QStringLiteral("BandNumberLabel")] = QStringLiteral("Band Number");
        settings[QStringLiteral("AlternateIDLabel")] = QStringLiteral("Alternate ID");
        // completeRecord picks H1 as the hospital of birth, so it has to exist in every test.
        execute("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1)");
    }
    // The chart is closed first and its deferred deletions are delivered by hand, as no event loop
    // does it here. The screen opener is static and would otherwise carry over into the next test.
    void TearDown() override {
        PatientContext().ClosePatient();
        PatientChartLauncher::setScreenOpener({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gAuditTrailOn = false;
        gPregnancyDataErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }

    // Enters a new infant on the new-patient entry; the birth record is filled by onRecord.
    bool enter(const Typed& typed, std::function<int(QDialog&)> onRecord = saveRecord) {
        // Both handlers have to be in place before Run, because the second dialog opens while the
        // first is still handling its OK.
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), enterInfant(typed));
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), std::move(onRecord));
        NewPatientDialog entry;
        const bool written = entry.Run();
        // The id is copied whether or not the entry succeeded, so lastPatient is worth reading
        // just after a true result.
        lastPatient = entry.PatientID();
        return written;
    }

    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toLongLong(); }

    std::int32_t lastPatient = 0;
};

TEST_F(BirthRecordDialogTest, ANewInfantWithANewMotherHasOneStayMotherAndPregnancyEachRowAudited) {
    // The number of messages is printed with a failure, which tells a refusal that was announced
    // from a silent one.
    ASSERT_TRUE(enter({"Roe", "M1", QDate(2024, 6, 1), QTime(8, 15), "1250"})) << scriptedUi().messages.size();
    ASSERT_GT(lastPatient, 0);

    // The entry's birth moment and weight are the record's.
    EXPECT_EQ(scalar("select concat_ws('|', BirthDate::date, BirthTime::time, BirthWeight) from InfantLiveBirths "
                     "where PatientID = $1",
                     {lastPatient})
                  .toString(),
              QStringLiteral("2024-06-01|08:15:00|1250"));
    // One save fills all these tables, from the infant down to the admission.
    const char* const tables[] = {"Infants", "Mothers", "Pregnancies", "InfantLiveBirths", "Vitals",
                                  "PregnancyMotherDemog", "PregnancyDeliveryStatistics", "Fetuses",
                                  "PregnancyComments", "InfantAdmits"};
    // Each table must hold exactly one row and one insert in the trail. Rows of the mother and the
    // pregnancy are also logged under the infant's id, so the query filters on the patient for
    // them too.
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), 1);
        EXPECT_EQ(count("select count(*) from AuditTrail where TableName = $1 and UpdateType = 'Ins' and PatientID = $2",
                        {QString::fromLatin1(table), lastPatient}),
                  1);
    }
    // The Billing tab was left empty: no billing row, no audit row of one.
    EXPECT_EQ(count("select count(*) from InfantDataForStandAloneBilling"), 0);
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'InfantDataForStandAloneBilling'"), 0);
    // The join finds a row just when the links agree: the infant points to the mother and the
    // pregnancy, and that pregnancy points to the same mother.
    EXPECT_EQ(count("select count(*) from Infants i join Mothers m on m.MotherID = i.MotherID join Pregnancies p on "
                    "p.PregnancyID = i.PregnancyID and p.MotherID = m.MotherID where i.PatientID = $1 and "
                    "m.CurrentFirstName = 'Jane'",
                    {lastPatient}),
              1);
    // The transaction on the shared connection has to be closed, or later statements would run
    // inside it.
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

// A unit in New York: whatever zone a workstation runs in, a new infant's
// proposed birth and admission are the unit's present minute, and every stamp
// the program and the server write reads the unit's clock.
TEST_F(BirthRecordDialogTest, OnAUnitInNewYorkEveryWorkstationProposesAndStampsTheUnitsClock) {
    execute("insert into Settings (Setting, CurrentValue) values ('UnitTimeZone', 'America/New_York')");
    // 04:29:20 UTC is 00:29:20 in New York.
    execute("create or replace function dbo.CVTGetDate() returns timestamp(3) language sql stable "
            "as $$ select (timestamptz '2024-06-01 04:29:20+00')::timestamp(3) $$");
    int n = 0;
    // The last names a zone by its file, a name the server does not know.
    for (const char* workstation : {"UTC", "America/New_York", ":/usr/share/zoneinfo/America/New_York"}) {
        SCOPED_TRACE(workstation);
        // The workstation's zone is set before the connection is opened again, so that connecting
        // happens under it.
        test::WorkstationZone zone(workstation);
        // The zone belongs to the server session, so each pass drops the old connection and opens
        // a new one. The UnitTimeZone row is already stored at that point, and the check below
        // reads which zone the session got.
        DE1().reset();
        cn().Close();
        cn().Open(test::serverParams(mDatabase));
        EXPECT_EQ(scalar("select current_setting('TimeZone')").toString(), QStringLiteral("America/New_York"));
        // The program's own clock is the unit's too: New York is five hours behind UTC in winter.
        EXPECT_EQ(QDateTime(QDate(2024, 1, 15), QTime(12, 0)).offsetFromUtc(), -5 * 3600);

        // The proposed moments are read before anything is typed. The handler then leaves the
        // dates and times alone, so what is stored later is the proposal itself.
        QString proposed;
        const QByteArray mrn = "Z" + QByteArray::number(++n);
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog& shown) {
            auto& entry = dynamic_cast<InfantEntryDialog&>(shown);
            proposed = QStringLiteral("%1 %2|%3 %4")
                           .arg(entry.dtAdmitDate->date().toString(Qt::ISODate),
                                entry.tmAdmitTime->time().toString(QStringLiteral("HH:mm")),
                                entry.dtBirthDate->date().toString(Qt::ISODate),
                                entry.tmBirthTime->time().toString(QStringLiteral("HH:mm")));
            entry.txtLastName->setText(QStringLiteral("Roe"));
            entry.txtFirstName->setText(QStringLiteral("Baby"));
            entry.txtMedicalRecordNumber->setText(QString::fromLatin1(mrn));
            entry.txtBirthWeight->setText(QStringLiteral("1250"));
            entry.cmdOK_Click();
            return entry.result();
        });
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), saveRecord);
        NewPatientDialog dialog;
        ASSERT_TRUE(dialog.Run());
        // The clock stands at 00:29:20 and the boxes propose 00:29, so seconds are dropped. A
        // clock read as UTC would show 04:29 instead.
        EXPECT_EQ(proposed, QStringLiteral("2024-06-01 00:29|2024-06-01 00:29"));
        const QVariantList infant{dialog.PatientID()};
        EXPECT_EQ(scalar("select concat_ws(' ', AdmitDate::date, AdmitTime::time) from InfantAdmits where PatientID = $1",
                         infant)
                      .toString(),
                  QStringLiteral("2024-06-01 00:29:00"));
        // The birth time is the proposed whole minute, while the stamp beside it keeps the 20
        // seconds.
        EXPECT_EQ(scalar("select concat_ws(' ', BirthDate::date, BirthTime::time, UpdatedOn) from InfantLiveBirths "
                         "where PatientID = $1",
                         infant)
                      .toString(),
                  QStringLiteral("2024-06-01 00:29:00 2024-06-01 00:29:20"));
        // distinct folds equal stamps into one, so a single value in the result means that all of
        // this infant's audit rows carry it.
        EXPECT_EQ(scalar("select string_agg(distinct updateDateTime::text, ' ') from AuditTrail where PatientID = $1",
                         infant)
                      .toString(),
                  QStringLiteral("2024-06-01 00:29:20"));
    }
}

TEST_F(BirthRecordDialogTest, TheEntrysBirthWeightIsKeptOnlyWithinItsRange) {
    struct Case {
        const char* weight;
        bool saved;
    };
    // Both sides of the upper limit are tried: 30000 is kept and 30001 refused. At the lower end 1
    // is accepted.
    const Case cases[] = {{"1", true}, {"30000", true}, {"30001", false}, {"32000", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        // Every pass needs a record number of its own, W1 to W4, since an accepted infant keeps
        // its number. The array also has to live until enter returns, because Typed holds just a
        // pointer into it.
        const QByteArray mrn = "W" + QByteArray::number(++n);
        BirthRecordEntries refused;
        const bool written = enter({"Roe", mrn.constData(), QDate(2024, 6, 1), QTime(8, 15), c.weight},
                                   [&](QDialog& shown) {
                                       const int result = saveRecord(shown);
                                       auto& record = dynamic_cast<BirthRecordDialog&>(shown);
                                       refused = record.Refusals();
                                       // A refused record stays open, so it is cancelled to let
                                       // the entry finish. The refusals are copied before that.
                                       if (result != QDialog::Accepted) record.cmdCancel_Click();
                                       return record.result();
                                   });
        EXPECT_EQ(written, c.saved);
        if (c.saved) {
            EXPECT_EQ(refused, BirthRecordEntries{});
            EXPECT_EQ(scalar("select BirthWeight from InfantLiveBirths where PatientID = $1", {lastPatient}).toDouble(),
                      QByteArray(c.weight).toDouble());
        } else {
            // A refusal is a pair of the field's property name and the message, and here the
            // weight has to be the sole one.
            EXPECT_EQ(refused, (BirthRecordEntries{{"InfantBirthWeight", "Invalid Birth weight (out of range)."}}));
            EXPECT_EQ(count("select count(*) from Infants where MedicalRecordNumber = $1", {QString::fromLatin1(mrn)}), 0);
        }
    }
}

TEST_F(BirthRecordDialogTest, ATwinEnteredOnTheSamePregnancyGetsTheNextFetusNumber) {
    ASSERT_TRUE(enter({"Roe", "M1", QDate(2024, 6, 1), QTime(8, 15), "1250"}));
    const std::int32_t first = lastPatient;
    // The ids of the first twin's mother and pregnancy are what the second entry uses to pick the
    // same ones from the lists.
    const int mother = scalar("select MotherID from Infants where PatientID = $1", {first}).toInt();
    const double pregnancy = scalar("select PregnancyID from Infants where PatientID = $1", {first}).toDouble();

    bool motherShownAsStored = false;
    ASSERT_TRUE(enter({"Roe", "M2", QDate(2024, 6, 1), QTime(8, 17), "1190"}, [&](QDialog& shown) {
        auto& record = dynamic_cast<BirthRecordDialog&>(shown);
        record.cboMother->setCurrentIndex(record.cboMother->findData(mother));
        // The change handler is called by hand after the index is set, as choosing from the list
        // would do. The pregnancy is looked up after the mother's handler has run, so it is
        // searched for in the list as it stands for her.
        record.cboMother_Change();
        record.cboPregnancy->setCurrentIndex(record.cboPregnancy->findData(pregnancy));
        record.cboPregnancy_Change();
        // The chosen mother and pregnancy are shown as stored and are not written again.
        motherShownAsStored = record.text(QStringLiteral("MotherFirstName")) == QLatin1String("Jane") &&
                              !record.control(QStringLiteral("MotherFirstName"))->isEnabled() &&
                              !record.control(QStringLiteral("AssignedEDC"))->isEnabled() &&
                              record.grdFetuses->rowCount() == 1;
        // With the mother and pregnancy boxes disabled, completeRecord skips them and fills in
        // just the infant's own part.
        return saveRecord(shown);
    }));
    EXPECT_TRUE(motherShownAsStored);
    // Lists each infant with its number within the pregnancy, in order of entry, so the expected
    // text has the first twin as 1 and the second as 2.
    EXPECT_EQ(scalar("select string_agg(concat_ws(':', i.PatientID, f.FetusIDWithinMother), ',' order by i.PatientID) "
                     "from Infants i join Fetuses f on f.FetusID = i.FetusID where i.PregnancyID = $1",
                     {pregnancy})
                  .toString(),
              QStringLiteral("%1:1,%2:2").arg(first).arg(lastPatient));
    EXPECT_EQ(count("select count(*) from Mothers"), 1);
    EXPECT_EQ(count("select count(*) from Pregnancies"), 1);
    // The twins share one mother and one pregnancy, but each has an admission of its own.
    EXPECT_EQ(count("select count(*) from InfantAdmits"), 2);
}

TEST_F(BirthRecordDialogTest, AnEditOfTheMotherOfThreeInfantsWritesAChangeRowForEachInfant) {
    execute("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName) values ('A1', 3, 'Jane', 'Doe')");
    execute("insert into Pregnancies (OrgID, PregnancyID, MotherID, MotherFirstName, MotherLastName, AssignedEDC, "
            "AssignedEDCBasedOn, TotalNumberOfFetuses) values ('A1', 5, 3, 'Jane', 'Doe', '2020-07-01', 'Exam', 3)");
    execute("insert into PregnancyMotherDemog (OrgID, PregnancyID, MotherAddrCity) values ('A1', 5, 'Springfield')");
    execute("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID, UltimateDeliveryMethod) values ('A1', 5, 'C')");
    // Infants 7, 8 and 9 take fetus number and birth order from their id less 6, so infant 8 is
    // the second of three.
    for (int infant : {7, 8, 9}) {
        execute("insert into Fetuses (OrgID, FetusID, PregnancyID, FetusIDWithinMother, GenderCodeID) "
                "values ('A1', $1::int, 5, $1::int - 6, 'F')",
                {infant});
        execute("insert into Infants (OrgID, PatientID, MotherID, PregnancyID, FetusID, FirstName, LastName, "
                "GenderCodeID, MedicalRecordNumber) values ('A1', $1::int, 3, 5, $1::int, 'Ann', 'Doe', 'F', "
                "'MRN' || $1::int::text)",
                {infant});
        execute("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID, BirthDate, BirthTime, BirthWeight, "
                "GestationalAgeWeeks, GestationalAgeDaysAdd, BasisOfGestationalAge, SizeVsGestationalAge, HospitalID, "
                "BirthOrder, OutOfTotalBirths, UltimateDeliveryMethod) values ('A1', $1::int, 5, '2020-06-14', "
                "'1899-12-30 08:15', 1250, 30, 2, 'LMP', 'Small', 'H1', $1::int - 6, 3, 'C')",
                {infant});
    }
    // Opened from the chart of the second infant, as the program's dispatcher opens it.
    PatientChartLauncher::setScreenOpener(openAsTheDispatcherDoes);
    // These start with values that cannot be the right answer. If the handler did not run, the
    // comparisons with an empty list below would fail instead of passing by accident.
    BirthRecordEntries loadRefusals{{"not", "loaded"}};
    BirthRecordEntries saveRefusals{{"not", "saved"}};
    QStringList shown;
    int result = -1;
    scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& dialog) {
        auto& record = dynamic_cast<BirthRecordDialog&>(dialog);
        loadRefusals = record.Refusals();
        shown << record.text(QStringLiteral("MotherFirstName")) << record.text(QStringLiteral("InfantBirthTime"))
              << QString::number(record.grdFetuses->rowCount())
              << (record.cboMother->isEnabled() ? QStringLiteral("mother open") : QStringLiteral("mother kept"));
        record.setText(QStringLiteral("MotherFirstName"), QStringLiteral("Janet"));
        record.cmdSave_Click();
        saveRefusals = record.Refusals();
        result = record.result();
        return result;
    });
    // The patient is opened before the chart is shown. Infant 8 is chosen so that the infants
    // before and after it have to get their audit rows too.
    PatientContext().OpenPatient(8, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2020, 6, 20), QTime(0, 0)));
    // The chart's button is found by its object name, which here is "cmd" followed by the name of
    // the screen it opens.
    auto* open = PatientChartLauncher::chartWindow()->findChild<QPushButton*>(QStringLiteral("cmdBirthRecordDialog"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), QStringLiteral("Birth Record"));
    // click() runs its slots before it returns, so the handler has finished and its copies are
    // filled when the checks start.
    open->click();

    EXPECT_EQ(loadRefusals, BirthRecordEntries{});
    EXPECT_EQ(saveRefusals, BirthRecordEntries{});
    // An infant's stored mother and pregnancy stay its own.
    EXPECT_EQ(shown, (QStringList{"Jane", "08:15", "3", "mother kept"}));
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(scalar("select CurrentFirstName from Mothers where MotherID = 3").toString(), QStringLiteral("Janet"));
    // The mother's row was changed once, from infant 8's chart, yet the trail has one change for
    // each of her three children.
    EXPECT_EQ(scalar("select string_agg(PatientID::text, ',' order by PatientID) from AuditTrail "
                     "where TableName = 'Mothers' and UpdateType = 'Chg'")
                  .toString(),
              QStringLiteral("7,8,9"));
    EXPECT_FALSE(gNewMother);
}

// A chart whose infant another workstation merged into another chart while
// the birth record was open: the save names that chart and stores nothing;
// Admit is no longer offered, and opened anyway says so.
TEST_F(BirthRecordDialogTest, OnAChartWhoseInfantWasMergedAwayTheBirthRecordAndAdmitNameTheChart) {
    execute("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName) values ('A1', 3, 'Jane', 'Doe')");
    execute("insert into Pregnancies (OrgID, PregnancyID, MotherID, MotherFirstName, MotherLastName) values "
            "('A1', 5, 3, 'Jane', 'Doe')");
    for (int infant : {7, 8}) {
        // The fetus row is stored before the infant that refers to it by the same number.
        test::storeFetus(cn(), QStringLiteral("A1"), infant);
        execute("insert into Infants (OrgID, PatientID, MotherID, PregnancyID, FetusID, FirstName, LastName, "
                "GenderCodeID, MedicalRecordNumber) values ('A1', $1::int, 3, 5, $1::int, 'Ann', 'Doe', 'F', "
                "'MRN' || $1::int::text)",
                {infant});
        execute("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID, BirthDate, BirthTime, BirthOrder) values "
                "('A1', $1::int, 5, '2020-06-14', '1899-12-30 08:15', $1::int - 6)",
                {infant});
    }
    PatientChartLauncher::setScreenOpener(openAsTheDispatcherDoes);
    const QString merged = QStringLiteral("This infant has been merged into the chart of Ann Doe (MRN MRN7) at another "
                                          "workstation.  Nothing was saved; open that chart to work on the infant.");
    int result = -1;
    scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& dialog) {
        auto& record = dynamic_cast<BirthRecordDialog&>(dialog);
        record.setText(QStringLiteral("MotherFirstName"), QStringLiteral("Janet"));
        // From here to the merge row the handler plays the other workstation. It acts after the
        // screen has loaded infant 8 and before the save, so the save has to notice the merge
        // itself.
        execute("delete from InfantLiveBirths where PatientID = 8");
        execute("delete from Infants where PatientID = 8");
        execute("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, TargetFirstName, "
                "TargetLastName, TargetMRN, MergeRunOn) values (1, 'A1', 8, 7, 'Ann', 'Doe', 'MRN7', now())");
        record.cmdSave_Click();
        result = record.result();
        // The outcome of the save is kept separately in result; the value handed back to the
        // dialog's caller is fixed.
        return int(QDialog::Rejected);
    });
    PatientContext().OpenPatient(8, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2020, 6, 20), QTime(0, 0)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    auto* admit = chart->findChild<QPushButton*>(QStringLiteral("cmdfrmHospitalAdmit"));
    ASSERT_TRUE(admit);
    // The button is enabled before the merge is noticed, which gives the check after the refused
    // save something to differ from.
    EXPECT_TRUE(admit->isEnabled());
    chart->findChild<QPushButton*>(QStringLiteral("cmdBirthRecordDialog"))->click();

    EXPECT_NE(result, int(QDialog::Accepted));
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().messages.back().text, merged);
    // Janet was typed but Jane is still stored, so the refusal also covers the mother's row, which
    // the merge itself did not touch.
    EXPECT_EQ(scalar("select CurrentFirstName from Mothers where MotherID = 3").toString(), QStringLiteral("Jane"));
    EXPECT_FALSE(admit->isEnabled());

    // Admit opened for the infant anyway (a chart left open elsewhere): told, nothing offered.
    scriptedUi().reset();
    // The current patient is set directly because the chart route no longer offers Admit. The
    // messages were reset just before, so the count of one belongs to this Form_Load.
    gCurrentPatientID = 8;
    frmHospitalAdmit screen;
    screen.Form_Load();
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages.back().text, merged);
    EXPECT_FALSE(screen.cmdAdmit->isEnabled());
    EXPECT_EQ(count("select count(*) from InfantAdmits"), 0);
}

TEST_F(BirthRecordDialogTest, RefusalsAreListedWithTheirFieldsAndEveryScreenKeepsWhatWasTyped) {
    // An infant that already holds M4, the number typed below, makes the new record a duplicate.
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName) values ('A1', 4, 'M4', 'Doe')");
    QString typedAfterRefusal;
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog& shown) {
        auto& entry = dynamic_cast<InfantEntryDialog&>(shown);
        // The birth record opens, is refused and is cancelled inside this call. The line after it
        // therefore sees the entry as the user would find it on coming back.
        enterInfant({"Roe", "M4", QDate(2024, 6, 1), QTime(8, 15), "1250"})(shown);
        // The refused record went back to the entry, which is still open with what was typed.
        typedAfterRefusal = entry.result() == QDialog::Accepted ? QString() : entry.txtMedicalRecordNumber->text();
        entry.cmdCancel_Click();
        return entry.result();
    });
    BirthRecordEntries refused;
    bool stillOpenWithValues = false;
    scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& shown) {
        auto& record = dynamic_cast<BirthRecordDialog&>(shown);
        // Just the weeks are added, so the gender is missing while the record number is already
        // taken. That gives two refusals in one save.
        record.setText(QStringLiteral("BirthGestationalAgeWeeks"), QStringLiteral("30"));
        record.cmdSave_Click();
        refused = record.Refusals();
        // The list of errors shows labels, while Refusals() gives property names: the second row
        // reads "Infant Medical Record Number" for the field InfantMRN. What was typed and the
        // first tab must still be showing.
        stillOpenWithValues = record.result() != QDialog::Accepted &&
                              record.text(QStringLiteral("InfantMRN")) == QLatin1String("M4") &&
                              record.text(QStringLiteral("BirthGestationalAgeWeeks")) == QLatin1String("30") &&
                              record.grdErrors->rowCount() == 2 &&
                              record.grdErrors->item(1, 0)->text() == QLatin1String("Infant Medical Record Number") &&
                              record.tabRecord->currentIndex() == 0;
        record.cmdCancel_Click();
        return record.result();
    });
    NewPatientDialog entry;

    EXPECT_FALSE(entry.Run());

    EXPECT_EQ(refused, (BirthRecordEntries{{"InfantGender", "An infant gender must be entered."},
                                           {"InfantMRN", "This infant MRN already exists."}}));
    EXPECT_TRUE(stillOpenWithValues);
    EXPECT_EQ(typedAfterRefusal, QStringLiteral("M4"));
    // Both refusals go into one message box, so a single message is expected even though two
    // fields are wrong.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(scriptedUi().messages[0].text.contains(QStringLiteral("Infant Medical Record Number: This infant MRN already exists.")));
    EXPECT_EQ(count("select count(*) from Infants"), 1);
    EXPECT_EQ(count("select count(*) from InfantAdmits"), 0);
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

// The record's refusals name each box by the label the user sees, and a wrong number of days is told against the
// days box, which is brought forward.
TEST_F(BirthRecordDialogTest, EachRefusalNamesItsBoxByItsLabel) {
    QString told;
    QString listed;
    bool daysFocused = false;
    enter({"Roe", "M5", QDate(2024, 6, 1), QTime(8, 15), "1250"}, [&](QDialog& shown) {
        auto& record = dynamic_cast<BirthRecordDialog&>(shown);
        completeRecord(record);
        // Seven days would be another week, so 7 is refused and the 6 entered further down is
        // accepted.
        record.setText(QStringLiteral("BirthGestationalAgeDays"), QStringLiteral("7"));
        record.cmdSave_Click();
        told = scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text;
        daysFocused = record.focusWidget() == record.control(QStringLiteral("BirthGestationalAgeDays"));
        // The list is read after the first refusal alone, which is why the living children,
        // refused later, do not appear in it.
        for (int row = 0; row < record.grdErrors->rowCount(); ++row) listed += record.grdErrors->item(row, 0)->text() + u'|';
        record.setText(QStringLiteral("BirthGestationalAgeDays"), QStringLiteral("6"));
        // The days are right again, so 101, one above the limit of 100, is all that is wrong in
        // the second save.
        record.setText(QStringLiteral("L"), QStringLiteral("101"));
        record.cmdSave_Click();
        // '#' parts the two messages, so one comparison below covers both texts and their order.
        told += u'#' + (scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text);
        record.cmdCancel_Click();
        return record.result();
    });
    EXPECT_EQ(told, QStringLiteral("The birth record was not saved:\r\n\r\nGestational Age Days: Gestational age is "
                                   "invalid.#The birth record was not saved:\r\n\r\nLiving Children: Number of living "
                                   "children must be numeric between 0 and 100"));
    EXPECT_EQ(listed, QStringLiteral("Gestational Age Days|"));
    EXPECT_TRUE(daysFocused);
    EXPECT_EQ(count("select count(*) from InfantLiveBirths"), 0);
}

TEST_F(BirthRecordDialogTest, ItsDateAndTimeBoxesFollowTheTimeBoxesRuleAndNameARefusedText) {
    // Two kinds of refusal are told apart. "13/45/2026" cannot be read as a date, while "1/1/1899"
    // can be read but lies before 01/01/1900. The accepted "0905" has to stay last, because the
    // refused rows expect the Infants table to be empty.
    const struct {
        const char* property;
        const char* typed;
        const char* message;   // nullptr: the infant is entered with the moment read
    } cases[] = {
        {"InfantBirthTime", "09:75", "Birth Time: \"09:75\" is not a valid time.  Please enter a time such as 13:10."},
        {"LaborOnsetTime", "7:5", "Labor Onset Time: \"7:5\" is not a valid time.  Please enter a time such as 13:10."},
        {"LaborOnsetDate", "13/45/2026",
         "Labor Onset Date: \"13/45/2026\" is not a valid date.  Please enter a date such as 03/08/2026."},
        // Every date box holds the one range.
        {"MotherBirthDate", "1/1/1899",
         "Birth Date: \"1/1/1899\" is not a date this box takes.  Please enter a date from 01/01/1900 to 12/31/2099."},
        {"LastTerminationDate", "1/1/1899",
         "Last Termination: \"1/1/1899\" is not a date this box takes.  Please enter a date from 01/01/1900 to "
         "12/31/2099."},
        {"LaborOnsetDate", "2100-01-01",
         "Labor Onset Date: \"2100-01-01\" is not a date this box takes.  Please enter a date from 01/01/1900 to "
         "12/31/2099."},
        {"InfantBirthTime", "0905", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + c.typed);
        scriptedUi().messages.clear();
        QString left;
        // The refused rows can share M1 since none of them is stored; the accepted one has M2.
        const bool entered = enter({"Roe", c.message ? "M1" : "M2", QDate(2024, 6, 1), QTime(8, 15), "1250"},
                                   [&](QDialog& shown) {
                                       auto& record = dynamic_cast<BirthRecordDialog&>(shown);
                                       completeRecord(record);
                                       // The text under test goes in after completeRecord, so that
                                       // it replaces any value set there.
                                       record.setText(QString::fromLatin1(c.property), QString::fromLatin1(c.typed));
                                       record.cmdSave_Click();
                                       // Read after the save: a refused text has to stand as it
                                       // was typed, while an accepted one is shown in the box's
                                       // own form, "0905" becoming "09:05".
                                       left = record.text(QString::fromLatin1(c.property));
                                       if (record.result() != QDialog::Accepted) record.cmdCancel_Click();
                                       return record.result();
                                   });
        QStringList shown;
        for (const auto& m : scriptedUi().messages) shown << m.text;
        if (c.message) {
            EXPECT_FALSE(entered);
            EXPECT_EQ(shown.join(u'|'), QString::fromLatin1(c.message));
            EXPECT_EQ(left, QString::fromLatin1(c.typed));
            EXPECT_EQ(count("select count(*) from Infants"), 0);
            EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
        } else {
            EXPECT_TRUE(entered) << shown.join(u'|').toStdString();
            EXPECT_EQ(left, QStringLiteral("09:05"));
            // The query names no patient and relies on this being the single infant stored.
            EXPECT_EQ(scalar("select BirthTime from InfantLiveBirths").toDateTime().time(), QTime(9, 5));
        }
    }
}

TEST_F(BirthRecordDialogTest, ARefusedAdmissionUndoesTheBirthRecordAndKeepsTheScreenOpen) {
    // The admission is refused after the birth record was written in the same transaction.
    bool open = false;
    // The birth at 11:00 lies after the admission at 10:00, which is what makes the admission fail
    // although the birth record itself is complete.
    ASSERT_FALSE(enter({"Roe", "M1", QDate(2024, 6, 1), QTime(11, 0), "1250"}, [&](QDialog& shown) {
        const int result = saveRecord(shown);
        auto& record = dynamic_cast<BirthRecordDialog&>(shown);
        // The refusal comes back to the birth record under the field name "Admission", so the user
        // is told on the screen that is still open.
        open = result != QDialog::Accepted && !record.Refusals().empty() &&
               record.Refusals().front().field == QLatin1String("Admission");
        record.cmdCancel_Click();
        return record.result();
    }));
    EXPECT_TRUE(open);
    EXPECT_EQ(count("select count(*) from Infants"), 0);
    EXPECT_EQ(count("select count(*) from Mothers"), 0);
    // The audit rows share the fate of the rows they describe: nothing remains of either after the
    // refusal.
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
}

TEST_F(BirthRecordDialogTest, TheReviewOfAnAdmissionMessageShowsNoBirthRowsAndWritesNothing) {
    // Just this dialog gets a handler, and the list of shown screens below confirms that no birth
    // record followed it.
    scriptedUi().onShow(QStringLiteral("QuickAdmissionDialog"), [](QDialog& shown) {
        auto& entry = dynamic_cast<InfantEntryDialog&>(shown);
        entry.txtLastName->setText(QStringLiteral("Baxter"));
        entry.cmdOK_Click();
        return entry.result();
    });
    NewInfantEntry message;
    message.lastName = QStringLiteral("Baker");
    message.medicalRecordNumber = QStringLiteral("M9");
    QuickAdmissionDialog review;
    // Ask writes the user's corrections back into the message it was given, so Baker becomes
    // Baxter in place.
    ASSERT_TRUE(review.Ask(message));
    EXPECT_EQ(message.lastName, QStringLiteral("Baxter"));
    // isHidden tells that the box itself was hidden, whereas isVisible would also be false for a
    // box on a dialog that is not showing.
    EXPECT_TRUE(review.dtBirthDate->isHidden());
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("QuickAdmissionDialog")});
    EXPECT_EQ(count("select count(*) from Infants"), 0);
}

} // namespace

namespace {

TEST_F(BirthRecordDialogTest, TheEntryRefusesABirthWeightThatIsNoNumberBeforeTheBirthRecordOpens) {
    // "NaN" and "inf" are texts that number parsers commonly accept, so they are tried beside
    // plain letters. Spaces around a number are allowed, and an empty weight also gets as far as
    // the birth record.
    const struct {
        const char* weight;
        bool refused;
    } cases[] = {{"abc", true}, {"NaN", true}, {"inf", true}, {"12oo", true}, {" 1250 ", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        scriptedUi().reset();
        bool recordOpened = false;
        bool weightFocused = false;
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog& shown) {
            auto& entry = dynamic_cast<InfantEntryDialog&>(shown);
            entry.show();
            enterInfant({"Roe", "M1", QDate(2024, 6, 1), QTime(8, 15), c.weight})(shown);
            // The focus is read before the cancel, while the entry is still open on the refused
            // weight.
            weightFocused = entry.focusWidget() == entry.txtBirthWeight;
            entry.cmdCancel_Click();
            return entry.result();
        });
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& shown) {
            recordOpened = true;
            // The record is cancelled even when the weight is good. Run is therefore false in
            // every row, and what separates the rows is whether the record was opened at all.
            dynamic_cast<BirthRecordDialog&>(shown).cmdCancel_Click();
            return int(QDialog::Rejected);
        });
        NewPatientDialog entry;
        EXPECT_FALSE(entry.Run());
        EXPECT_EQ(recordOpened, !c.refused);
        // The refusal has to be the one message shown and to leave the user in the weight box. An
        // accepted weight passes in silence.
        if (c.refused) {
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Invalid Birth weight (non-numeric)."));
            EXPECT_TRUE(weightFocused);
        } else {
            EXPECT_TRUE(scriptedUi().messages.empty());
        }
    }
    EXPECT_EQ(count("select count(*) from Infants"), 0);
}

} // namespace

/*
 * Drives the admission screens and the birth record against a test database, and checks that
 * birth, admission and stay measurements keep their values when moments coincide, move apart or
 * are deleted. Helper functions build closures that point the global patient and admission at an
 * infant, run one screen or record save, and return the resulting message. Sequences chain these
 * closures as steps, and database state carries over from one step to the next. After a step, the
 * Vitals rows, the remembered joins and the audit count are rendered as text and compared with
 * expected strings.
 */
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"
#include "records/PregnancyData.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

#include <functional>
#include <memory>
#include <optional>

using namespace tavrel;
using test::scriptedUi;

namespace {

// Twins 7 and 8 of one pregnancy. Infant 7: its birth measurement, admission
// 31 with its own measurement (vital signs too) and a later stay measurement.
// Infant 8: its birth measurement and a measurement outside any stay.
class AdmissionMeasurementTest : public test::DbTest, public ::testing::WithParamInterface<int> {
public:
    // Rebuilds the same starting rows before each test, so the expected strings can use fixed
    // keys: patients 7 and 8, admission 31, pregnancy 5.
    void SetUp() override {
        DbTest::SetUp();
        scriptedUi().reset();
        // The organisation matches the OrgID of the rows inserted below. The user differs from the
        // fixture's stamp FX, so a row rewritten through a screen shows up as JD.
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        // The expected texts count audit rows, so auditing has to be on before a step runs.
        // TearDown switches it off again.
        gAuditTrailOn = true;
        gNewMother = gNewPregnancy = false;
        auto& settings = test::installFakeSettings();
        for (const char* on : {"AuditTrailInsertOn"}) settings[QString::fromLatin1(on)] = QStringLiteral("True");
        for (const char* off : {"RequireAccountNumber", "StandAloneBillingAllowed", "RequirePrimaryID", "RequireEDC"})
            settings[QString::fromLatin1(off)] = QStringLiteral("False");
        settings[QStringLiteral("GAWeeksDefault")] = QStringLiteral("1");
        // admit() picks its attending doctor by the key D1, so this row has to exist before that
        // screen loads its list.
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D')");
        execute("insert into Hospitals (HospitalID, Active) values ('H1', 1)");
        execute("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName, DateOfBirth) "
                "values ('A1', 3, 'Jane', 'Doe', '1990-06-15')");
        execute("insert into Pregnancies (OrgID, PregnancyID, MotherID, MotherFirstName, MotherLastName, AssignedEDC, "
                "AssignedEDCBasedOn, TotalNumberOfFetuses, ReferredToNeonatolgistBy) "
                "values ('A1', 5, 3, 'Jane', 'Doe', '2024-04-20', 'Exam', 2, 'P')");
        execute("insert into Fetuses (OrgID, FetusID, PregnancyID, FetusIDWithinMother, GenderCodeID) "
                "values ('A1', 1, 5, 1, 'F'), ('A1', 2, 5, 2, 'F')");
        execute("insert into Infants (OrgID, PatientID, MotherID, PregnancyID, FetusID, FirstName, LastName, "
                "GenderCodeID, MedicalRecordNumber, referredby) values "
                "('A1', 7, 3, 5, 1, 'Ann', 'Doe', 'F', 'MRN7', 'U'), ('A1', 8, 3, 5, 2, 'Bea', 'Doe', 'F', 'MRN8', 'U')");
        execute("insert into PregnancyMotherDemog (OrgID, PregnancyID, MotherAddrCity) values ('A1', 5, 'Springfield')");
        execute("insert into PregnancyComments (OrgID, PregnancyID, MotherID, BirthHistoryComments) "
                "values ('A1', 5, 3, 'Twins.')");
        execute("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID, UltimateDeliveryMethod, MotherAge) "
                "values ('A1', 5, 'C', 33)");
        // Birth moment and weight agree with the birth rows in Vitals: 09:02 and 991 for infant 7,
        // 09:05 and 1190 for infant 8. The 1899-12-30 part is just a carrier for the time of day.
        execute("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID, BirthDate, BirthTime, BirthWeight, "
                "GestationalAgeWeeks, GestationalAgeDaysAdd, BasisOfGestationalAge, SizeVsGestationalAge, HospitalID, "
                "BirthOrder, OutOfTotalBirths, UltimateDeliveryMethod) values "
                "('A1', 7, 5, '2024-03-01', '1899-12-30 09:02', 991, 26, 2, 'LMP', 'Small', 'H1', 1, 2, 'C'), "
                "('A1', 8, 5, '2024-03-01', '1899-12-30 09:05', 1190, 26, 2, 'LMP', 'Small', 'H1', 2, 2, 'C')");
        // The admission's moment and weight, 10:57 and 990, match its Vitals row below. The
        // working weight of 985 is given in Vitals alone.
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, DoctorIDAdmit, "
                "DoctorIDPrimary, referredby) values ('A1', 31, 7, '2024-03-01', '1899-12-30 10:57', 990, 'D1', 'D1', 'U')");
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "DateStarted, TimeStarted) values ('A1', 5, 7, 31, 'NICU', '2024-03-01', '1899-12-30 10:57')");
        // AdmitID 0 marks a measurement that belongs to no admission, 31 one that belongs to
        // infant 7's stay. The UpdatedOn dates all lie in 2024, which is how vitals() and joins()
        // tell fixture stamps from those written during a test.
        execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, WorkingWeight, HeadCirc, Length, Tempr, "
                "HeartRate, Respirations, O2Sat, BPsyst, BPdiast, BPmean, AdmitID, UpdatedBy, UpdatedOn) values "
                "('A1', 7, '2024-03-01', '1899-12-30 09:02', 991, 991, 24.4, 32.2, null, null, null, null, null, null, "
                "null, 0, 'FX', '2024-03-01'), "
                "('A1', 7, '2024-03-01', '1899-12-30 10:57', 990, 985, 24.6, 32.4, 37.4, 149, 43, 89, 42, 19, 27, 31, "
                "'FX', '2024-03-01'), "
                "('A1', 7, '2024-03-02', '1899-12-30 08:00', 1500, null, 26, 35, 36.8, 160, null, null, null, null, null, "
                "31, 'FX', '2024-03-02'), "
                "('A1', 8, '2024-03-01', '1899-12-30 09:05', 1190, 1190, 24, 31, null, null, null, null, null, null, "
                "null, 0, 'FX', '2024-03-01'), "
                "('A1', 8, '2024-03-05', '1899-12-30 14:30', 2250, 2240, null, null, 36.6, 158, null, null, null, null, "
                "null, 0, 'FX', '2024-03-05')");
    }
    // Clears the process-wide state that steps leave behind. birth() reads gPregnancyDataErrors as
    // its refusals, so a list left over from one test could be taken for the result of the next.
    void TearDown() override {
        gAuditTrailOn = false;
        gInfantHospitalStayErrors.reset();
        gPregnancyDataErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }

    // Every Vitals row: its measured values, stay (N: an admission made in
    // the test), stamps (then: the fixture's, now: written in the test), and
    // how many Vitals audit rows stand.
    std::string vitals() {
        // concat_ws skips nulls, and a label joined to a null is itself null, so an unmeasured
        // value drops out together with its label: the 03-02 row has no ww part. Blood pressure
        // appears only when all three parts are set. An admission number made during the test is
        // unpredictable and is therefore shown as N. The audit count is appended once, after the
        // last row.
        return scalar(
                   "select string_agg(concat_ws(' ', PatientID || '@' || to_char(DataDate + DataTime::time, "
                   "'MM-DD HH24:MI'), 'w' || Weight, 'ww' || WorkingWeight, 'hc' || HeadCirc, 'len' || Length, "
                   "'t' || Tempr, 'hr' || HeartRate, 'r' || Respirations, 'o2=' || O2Sat, "
                   "'bp' || BPsyst || '/' || BPdiast || '/' || BPmean, "
                   "'a' || case when AdmitID is null then '-' when AdmitID in (0, 31) then AdmitID::text else 'N' end, "
                   "coalesce(UpdatedBy, '-') || case when UpdatedOn < '2025-01-01' then ':then' "
                   "when UpdatedOn is null then ':-' else ':now' end), '; ' order by PatientID, DataDate, DataTime) "
                   "|| ' | audits ' || (select count(*) from AuditTrail where TableName = 'Vitals') from Vitals")
            .toString()
            .toStdString();
    }
    // Every remembered join: its moment, admission, what the row held and what the admission wrote.
    std::string joins() {
        // An empty table gives an empty string, which is what steps without a join expect.
        // Otherwise "03-05 14:30 aN w2250 ww2240 a0 FX:then wrote w" reads: the new admission
        // joined a row that held 2250 and 2240, had admission 0 and the fixture's stamp, and the
        // admission put in its weight but no working weight. Missing prior values show as a dash
        // instead of disappearing.
        return scalar("select coalesce(string_agg(concat_ws(' ', to_char(DataDate + DataTime::time, 'MM-DD HH24:MI'), "
                      "'a' || case when AdmitID = 31 then '31' else 'N' end, 'w' || coalesce(PriorWeight::text, '-'), "
                      "'ww' || coalesce(PriorWorkingWeight::text, '-'), 'a' || coalesce(PriorAdmitID::text, '-'), "
                      "coalesce(PriorUpdatedBy, '-') || case when PriorUpdatedOn < '2025-01-01' then ':then' "
                      "when PriorUpdatedOn is null then ':-' else ':now' end, 'wrote' || case when WroteWeight "
                      "then ' w' else '' end || case when WroteWorkingWeight then ' ww' else '' end), '; ' "
                      "order by DataDate, DataTime), '') from AdmitJoinedVitals")
            .toString()
            .toStdString();
    }

    // Sets the globals that name the current infant and admission. It has to run before a screen's
    // Form_Load; admission 0 stands for none yet.
    static void onAdmission(int patient, QVariant admitID) {
        gCurrentPatientID = patient;
        gCurrentAdmitID = admitID.toDouble();
    }
    // The admission the test made for the infant, else 31.
    QVariant admissionOf(int patient) {
        // The aggregate returns a row even when nothing matches, so coalesce can supply 31. That
        // number belongs to infant 7, so a step on infant 8's admission has to come after an
        // admit.
        return scalar(QStringLiteral("select coalesce(max(AdmitID), 31) from InfantAdmits where PatientID = %1")
                          .arg(patient));
    }

    using test::DbTest::execute;
    // Gives the newest message still in the list. The sequence test clears the list before each
    // step, so an empty result there means the step showed nothing.
    QString lastMessage() {
        return scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text;
    }
};

// Expected result of a step that shows no message and meets no refusal. Null and empty strings
// compare equal here.
const QString kNone;

// Change Admission: the moment typed (none: untouched), saved.
std::function<QString(AdmissionMeasurementTest&)> change(int patient, std::optional<QDateTime> moment) {
    // The closure copies its arguments but looks up the admission when it runs. The sequences are
    // built before any step has run, when infant 8's admission does not exist yet.
    return [=](AdmissionMeasurementTest& t) {
        AdmissionMeasurementTest::onAdmission(patient, t.admissionOf(patient));
        frmAdmissionChange screen;
        screen.Form_Load();
        // Without a moment the date and time stay as Form_Load filled them, which tests that a
        // plain save leaves measurements and stamps alone.
        if (moment) {
            screen.dtAdmitDate->setDate(moment->date());
            screen.tmAdmitTime->setTime(moment->time());
        }
        screen.cmdSave_Click();
        return t.lastMessage();
    };
}

// Types a new moment on the full update screen. The sequence expects a refusal that points to
// Change Admission, with no row changed.
std::function<QString(AdmissionMeasurementTest&)> changeInFull(int patient, const QDateTime& moment) {
    return [=](AdmissionMeasurementTest& t) {
        AdmissionMeasurementTest::onAdmission(patient, t.admissionOf(patient));
        frmAdmissionUpdate screen;
        screen.Form_Load();
        screen.dtAdmitDate->setDate(moment.date());
        screen.tmAdmitTime->setTime(moment.time());
        screen.cmdSave_Click();
        return t.lastMessage();
    };
}

// For infant 7 the deletion is refused while the later stay measurement also carries admission 31.
// For infant 8 it succeeds, and where the admission had joined a row, the values it replaced come
// back.
std::function<QString(AdmissionMeasurementTest&)> deleteAdmission(int patient) {
    return [=](AdmissionMeasurementTest& t) {
        AdmissionMeasurementTest::onAdmission(patient, t.admissionOf(patient));
        frmAdmissionDelete screen;
        screen.Form_Load();
        // The answer is queued before the click, because the click runs to its end before control
        // returns here.
        scriptedUi().answer(vbYes);
        screen.cmdDelete_Click();
        return t.lastMessage();
    };
}

// Weights are passed as typed text, so an empty working weight means the field was left blank.
// Admitting at the moment of an existing measurement joins that row instead of adding a second
// one.
std::function<QString(AdmissionMeasurementTest&)> admit(int patient, const QDateTime& moment, const char* weight,
                                                       const char* workingWeight) {
    return [=](AdmissionMeasurementTest& t) {
        // Admission 0 keeps a previously current admission from being carried into the new one.
        AdmissionMeasurementTest::onAdmission(patient, 0);
        frmHospitalAdmit screen;
        screen.Form_Load();
        screen.dtAdmitDate->setDate(moment.date());
        screen.tmAdmitTime->setTime(moment.time());
        // Selects by the stored key, not the displayed name. If D1 were not listed, findData would
        // give -1 and the box would have no selection.
        screen.cboAttending->setCurrentIndex(screen.cboAttending->findData(QStringLiteral("D1")));
        screen.txtAdmitWeight->setText(QString::fromLatin1(weight));
        // A blank here must leave the joined row's working weight standing: with 2300 and a blank,
        // the row goes from w2250 ww2240 to w2300 ww2240.
        screen.txtWorkingWeight->setText(QString::fromLatin1(workingWeight));
        screen.cmdAdmit_Click();
        return t.lastMessage();
    };
}

// The birth record saved with the birth weight and time given.
std::function<QString(AdmissionMeasurementTest&)> birth(int patient, int weight, const char* time) {
    return [=](AdmissionMeasurementTest&) {
        PregnancyData record;
        // Loads the stored record first, so that the save changes just the weight, time and user
        // set below.
        record.Retrieve(patient);
        gCurrentPatientID = patient;
        record.setInfantBirthWeight(weight);
        record.setInfantBirthTime(QString::fromLatin1(time));
        record.setUpdatedBy(QStringLiteral("JD"));
        record.Change();
        // The record reports problems through its error list and not through a message box, so the
        // refusals are gathered here and joined by line breaks. The list pointer may be null,
        // which counts as no refusal.
        QStringList refusals;
        if (gPregnancyDataErrors)
            for (const auto& item : *gPregnancyDataErrors) refusals << item->ErrorMessage();
        return refusals.join(u'\n');
    };
}

// All moments of the sequences fall in March 2024, the month of the births, so a day and a time
// are enough.
QDateTime at(int day, int h, int m) { return QDateTime(QDate(2024, 3, day), QTime(h, m)); }

// One action with the complete state expected after it. Rows the action should not touch are
// listed as well, so an unwanted side effect fails the comparison.
struct Step {
    const char* what;
    std::function<QString(AdmissionMeasurementTest&)> act;
    // Text returned by act: the last message shown, or the refusals of the birth record.
    QString message;
    std::string vitals;   // infant 7's rows, then infant 8's, then the audit count
    // Empty when no join is remembered, either because none was made or because it ended when the
    // birth or the admission left the shared moment.
    std::string joins;
};

// Steps depend on their order, since each starts from the rows the previous one left.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

const std::string kBirth7 = "7@03-01 09:02 w991 ww991 hc24.4 len32.2 a0 FX:then";
// Holds neither moment nor stamp, so a moved admission can be written as a new moment, this text
// and a new stamp.
const std::string kAdmit7 = "w990 ww985 hc24.6 len32.4 t37.4 hr149 r43 o2=89 bp42/19/27 a31";
const std::string kStay7 = "7@03-02 08:00 w1500 hc26 len35 t36.8 hr160 a31 FX:then";
// Must end with kStay7: the sequence with the measurement left behind cuts that many characters
// off the end to insert a row before it. The pieces it is built from have to be defined above it,
// as these constants are initialised in order.
const std::string kStart7 = kBirth7 + "; 7@03-01 10:57 " + kAdmit7 + " FX:then; " + kStay7;
const std::string kBirth8 = "8@03-01 09:05 w1190 ww1190 hc24 len31 a0 FX:then";
const std::string kOutside8 = "8@03-05 14:30 w2250 ww2240 t36.6 hr158 a0 FX:then";
const std::string kStart8 = kBirth8 + "; " + kOutside8;
// The count covers audit rows for Vitals since the start of the test, not just those of the latest
// step.
std::string state(const std::string& seven, const std::string& eight, int audits) {
    return seven + "; " + eight + " | audits " + std::to_string(audits);
}

const QString kAdmitted = QStringLiteral("The infant was admitted.");
const QString kDeleted = QStringLiteral("The admission was deleted.");
// Two spaces separate the sentences, and the minute is given as month/day/year with a 24-hour
// time. The comparison is exact.
QString taken(const char* minute) {
    return QStringLiteral("A measurement is already recorded at %1.  The admission cannot be moved onto the moment "
                          "of another measurement.")
        .arg(QLatin1String(minute));
}

// Audit counts show how a change was carried out. Moving a measurement adds two rows, so moving
// away and back ends at 4; joining, or deleting an admission, adds one; a refusal or an untouched
// save adds none. When the birth weight becomes 1195 under a join that wrote both weights, the
// visible row keeps 1180 and 1175 and only the remembered values change. If the join wrote the
// weight alone, the visible working weight follows to 1195, and a later deletion restores just the
// weight.
std::vector<Sequence> sequences() {
    return {
        {"onto the birth moment and back",
         {{"onto the birth moment", change(7, at(1, 9, 2)), taken("03/01/2024 09:02"), state(kStart7, kStart8, 0), ""},
          {"to a free minute", change(7, at(1, 11, 30)), kNone,
           state(kBirth7 + "; 7@03-01 11:30 " + kAdmit7 + " JD:now; " + kStay7, kStart8, 2), ""},
          {"back", change(7, at(1, 10, 57)), kNone,
           state(kBirth7 + "; 7@03-01 10:57 " + kAdmit7 + " JD:now; " + kStay7, kStart8, 4), ""}}},
        {"next to and onto a stay measurement, then Delete Admission",
         {{"onto it", change(7, at(2, 8, 0)), taken("03/02/2024 08:00"), state(kStart7, kStart8, 0), ""},
          {"next to it", change(7, at(2, 7, 59)), kNone,
           state(kBirth7 + "; 7@03-02 07:59 " + kAdmit7 + " JD:now; " + kStay7, kStart8, 2), ""},
          {"delete", deleteAdmission(7),
           QStringLiteral("A vitals entry exists for this admit.  Cannot proceed with delete."),
           state(kBirth7 + "; 7@03-02 07:59 " + kAdmit7 + " JD:now; " + kStay7, kStart8, 2), ""}}},
        {"Change Admission in Full, then Change Admission untouched",
         {{"full with a new time", changeInFull(7, at(1, 11, 30)),
           QStringLiteral("The admit date and time are changed on Change Admission, which moves the admission's "
                          "measurement, department stay and location with them."),
           state(kStart7, kStart8, 0), ""},
          {"change untouched", change(7, std::nullopt), kNone, state(kStart7, kStart8, 0), ""}}},
        {"Admit at a taken moment without a working weight, Change Admission untouched, Delete Admission",
         {{"admit", admit(8, at(5, 14, 30), "2300", ""), kAdmitted,
           state(kStart7, kBirth8 + "; 8@03-05 14:30 w2300 ww2240 t36.6 hr158 aN JD:now", 1),
           "03-05 14:30 aN w2250 ww2240 a0 FX:then wrote w"},
          {"change untouched", change(8, std::nullopt), kNone,
           state(kStart7, kBirth8 + "; 8@03-05 14:30 w2300 ww2240 t36.6 hr158 aN JD:now", 1),
           "03-05 14:30 aN w2250 ww2240 a0 FX:then wrote w"},
          {"a working weight typed", [](AdmissionMeasurementTest& t) {
               // The join so far says "wrote w", because the working weight was left blank at
               // admission and the untouched save did not claim it.
               AdmissionMeasurementTest::onAdmission(8, t.admissionOf(8));
               frmAdmissionChange screen;
               screen.Form_Load();
               // The screen shows the working weight that was in the row before the admission
               // joined it.
               EXPECT_EQ(screen.txtWorkingWeight->text(), QStringLiteral("2240"));
               // Typing a value makes the working weight the admission's own: the join now reads
               // "wrote w ww" and still remembers 2240. The deletion that follows can therefore
               // bring back 2250 and 2240 with the old stamp.
               screen.txtWorkingWeight->setText(QStringLiteral("2280"));
               screen.cmdSave_Click();
               return t.lastMessage();
           },
           kNone, state(kStart7, kBirth8 + "; 8@03-05 14:30 w2300 ww2280 t36.6 hr158 aN JD:now", 2),
           "03-05 14:30 aN w2250 ww2240 a0 FX:then wrote w ww"},
          {"delete", deleteAdmission(8), kDeleted, state(kStart7, kStart8, 3), ""}}},
        {"Admit onto the birth measurement, the birth weight and time changed, then moved away",
         {{"admit", admit(8, at(1, 9, 5), "1180", "1175"), kAdmitted,
           state(kStart7, "8@03-01 09:05 w1180 ww1175 hc24 len31 aN JD:now; " + kOutside8, 1),
           "03-01 09:05 aN w1190 ww1190 a0 FX:then wrote w ww"},
          {"birth weight", birth(8, 1195, "09:05"), kNone,
           state(kStart7, "8@03-01 09:05 w1180 ww1175 hc24 len31 aN JD:now; " + kOutside8, 1),
           "03-01 09:05 aN w1195 ww1195 a0 JD:now wrote w ww"},
          {"birth time", birth(8, 1195, "09:00"), kNone,
           state(kStart7,
                 "8@03-01 09:00 w1195 ww1195 hc24 len31 a0 JD:now; 8@03-01 09:05 w1180 ww1175 aN JD:now; " + kOutside8,
                 3),
           ""},
          {"moved away", change(8, at(1, 10, 0)), kNone,
           state(kStart7,
                 "8@03-01 09:00 w1195 ww1195 hc24 len31 a0 JD:now; 8@03-01 10:00 w1180 ww1175 aN JD:now; " + kOutside8,
                 5),
           ""},
          {"delete", deleteAdmission(8), kDeleted,
           state(kStart7, "8@03-01 09:00 w1195 ww1195 hc24 len31 a0 JD:now; " + kOutside8, 6), ""}}},
        {"Admit onto the birth measurement with its weight alone, the birth weight changed, Delete Admission",
         {{"admit", admit(8, at(1, 9, 5), "1180", ""), kAdmitted,
           state(kStart7, "8@03-01 09:05 w1180 ww1190 hc24 len31 aN JD:now; " + kOutside8, 1),
           "03-01 09:05 aN w1190 ww1190 a0 FX:then wrote w"},
          {"birth weight", birth(8, 1195, "09:05"), kNone,
           state(kStart7, "8@03-01 09:05 w1180 ww1195 hc24 len31 aN JD:now; " + kOutside8, 2),
           "03-01 09:05 aN w1195 ww1190 a0 JD:now wrote w"},
          {"delete", deleteAdmission(8), kDeleted,
           state(kStart7, "8@03-01 09:05 w1195 ww1195 hc24 len31 a0 JD:now; " + kOutside8, 3), ""}}},
        {"an admission whose measurement an earlier change left at another moment: shown, never written",
         {{"left behind", [](AdmissionMeasurementTest& t) {
               // Moves just the admission's time by direct SQL, so its measurement stays at 10:57
               // while the admission says 11:30. No audit row results.
               t.execute("update InfantAdmits set AdmitTime = '1899-12-30 11:30' where AdmitID = 31");
               return QString();
           },
           kNone, state(kStart7, kStart8, 0), ""},
          {"change untouched", [](AdmissionMeasurementTest& t) {
               AdmissionMeasurementTest::onAdmission(7, 31);
               frmAdmissionChange screen;
               screen.Form_Load();
               // The value comes from the row at 10:57, although the admission is now at 11:30.
               // Saving it untouched must neither move that row nor create one at 11:30.
               EXPECT_EQ(screen.txtWorkingWeight->text(), QStringLiteral("985"));
               screen.cmdSave_Click();
               return t.lastMessage();
           },
           kNone, state(kStart7, kStart8, 0), ""},
          {"a working weight typed", [](AdmissionMeasurementTest& t) {
               AdmissionMeasurementTest::onAdmission(7, 31);
               frmAdmissionChange screen;
               screen.Form_Load();
               // A typed value does get written, but at the admission's own moment: a new row at
               // 11:30 with w990 ww1000. The row at 10:57 keeps 985, and because it still occupies
               // that minute, moving the admission back there is refused even though both rows
               // carry admission 31.
               screen.txtWorkingWeight->setText(QStringLiteral("1000"));
               screen.cmdSave_Click();
               return t.lastMessage();
           },
           kNone, state(kStart7.substr(0, kStart7.size() - kStay7.size()) + "7@03-01 11:30 w990 ww1000 a31 JD:now; " + kStay7,
                        kStart8, 1),
           ""},
          {"moved back onto it", change(7, at(1, 10, 57)), taken("03/01/2024 10:57"),
           state(kStart7.substr(0, kStart7.size() - kStay7.size()) + "7@03-01 11:30 w990 ww1000 a31 JD:now; " + kStay7,
                 kStart8, 1),
           ""}}},
        {"the birth moved onto another measurement outside any stay",
         {{"a later measurement of the birth date", [](AdmissionMeasurementTest& t) {
               // Places a second measurement on the birth date, outside any stay. Moving the birth
               // to 20:00 would then put two measurements at one moment, so the save is refused
               // and both rows stay as they were.
               t.execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, HeartRate, AdmitID, "
                         "UpdatedBy, UpdatedOn) values ('A1', 8, '2024-03-01', '1899-12-30 20:00', 1150, 150, 0, 'FX', "
                         "'2024-03-01')");
               return QString();
           },
           kNone, state(kStart7, kBirth8 + "; 8@03-01 20:00 w1150 hr150 a0 FX:then; " + kOutside8, 0), ""},
          {"birth time onto it", birth(8, 1190, "20:00"),
           QStringLiteral("A measurement is already recorded at 03/01/2024 20:00.  The birth date and time cannot be "
                          "moved onto the moment of another measurement."),
           state(kStart7, kBirth8 + "; 8@03-01 20:00 w1150 hr150 a0 FX:then; " + kOutside8, 0), ""}}},
        {"Change Admission open while the birth record takes the birth away from the joined row",
         [] {
             // The open screen has to survive from one step to a later one. std::function needs
             // copyable closures, so they share a holder instead of owning the screen directly.
             // The sequence is rebuilt for each test, which gives each its own holder, released
             // when the test body ends.
             auto open = std::make_shared<std::unique_ptr<frmAdmissionChange>>();
             const std::string joined = "8@03-01 09:05 w1180 ww1175 hc24 len31 aN JD:now; " + kOutside8;
             // After the birth moves to 09:00 it takes the head circumference and length along
             // with its own weights. The admission's row stays at 09:05 with nothing but the
             // weights entered for it.
             const std::string apart =
                 "8@03-01 09:00 w1190 ww1190 hc24 len31 a0 JD:now; 8@03-01 09:05 w1180 ww1175 aN JD:now; " + kOutside8;
             return std::vector<Step>{
                 {"admit", admit(8, at(1, 9, 5), "1180", "1175"), kAdmitted, state(kStart7, joined, 1),
                  "03-01 09:05 aN w1190 ww1190 a0 FX:then wrote w ww"},
                 {"Change Admission opened",
                  [open](AdmissionMeasurementTest& t) {
                      // The final step does not set the globals again. It relies on these, and the
                      // birth step between them keeps the same patient and leaves the admission
                      // alone.
                      AdmissionMeasurementTest::onAdmission(8, t.admissionOf(8));
                      *open = std::make_unique<frmAdmissionChange>();
                      (*open)->Form_Load();
                      // Loaded while both measurements still share one row. The later save must
                      // not use this older view to join them again or write a value back, so rows
                      // and audit count stay the same.
                      EXPECT_EQ((*open)->txtWorkingWeight->text(), QStringLiteral("1175"));
                      return t.lastMessage();
                  },
                  kNone, state(kStart7, joined, 1), "03-01 09:05 aN w1190 ww1190 a0 FX:then wrote w ww"},
                 {"birth time", birth(8, 1190, "09:00"), kNone, state(kStart7, apart, 3), ""},
                 {"the open screen saved untouched",
                  [open](AdmissionMeasurementTest& t) {
                      (*open)->cmdSave_Click();
                      return t.lastMessage();
                  },
                  kNone, state(kStart7, apart, 3), ""}};
         }()},
    };
}

// Each sequence from the fixture, the whole state read after every step.
TEST_P(AdmissionMeasurementTest, EveryRoadKeepsEachValueAtTheMomentItWasTaken) {
    // Builds the table afresh for each parameter. at() throws on an index beyond the table, so a
    // range that is too long fails visibly.
    const Sequence sequence = sequences().at(GetParam());
    SCOPED_TRACE(sequence.name);
    for (const Step& step : sequence.steps) {
        SCOPED_TRACE(step.what);
        // Without this, a silent step would return the message of the step before it, such as the
        // one confirming the admission.
        scriptedUi().messages.clear();
        // The action runs inside this comparison, so it has to come before the two reads of the
        // database. A mismatch does not stop the sequence, and later steps may then fail as a
        // consequence.
        EXPECT_EQ(step.act(*this).toStdString(), step.message.toStdString());
        EXPECT_EQ(vitals(), step.vitals);
        EXPECT_EQ(joins(), step.joins);
    }
}

// The upper bound is excluded, giving indexes 0 to 8 for the nine sequences. A sequence added to
// the table does not run until this bound is raised.
INSTANTIATE_TEST_SUITE_P(Sequences, AdmissionMeasurementTest, ::testing::Range(0, 9));

// The birth weight a join keeps under the admission's weights is a stored
// value like any other: its change has an audit row, and a save that gives the
// same weight again writes none.
TEST_F(AdmissionMeasurementTest, TheBirthWeightAJoinKeepsChangesWithAnAuditRow) {
    // Stops at once if the admission fails, since the rest needs a join. Leaving the working
    // weight blank means that only the weight is overwritten.
    ASSERT_EQ(admit(8, at(1, 9, 5), "1180", "")(*this), kAdmitted);
    // Reads the audit texts afresh on each call, in key order. No audit rows gives an empty
    // string.
    const auto audited = [this] {
        return scalar("select coalesce(string_agg(listchanges, ' ' order by MyKey), '') from AuditTrail "
                      "where TableName = 'AdmitJoinedVitals'")
            .toString();
    };
    // Creating the join writes no audit row of its own, so whatever appears later comes from the
    // birth record.
    EXPECT_EQ(audited(), QString());
    ASSERT_EQ(birth(8, 1195, "09:05")(*this), kNone);
    // The remembered weight follows the birth record from 1190 to 1195. The remembered working
    // weight stays at 1190, because the admission did not overwrite that column and the visible
    // row takes the change itself.
    EXPECT_EQ(joins(), "03-01 09:05 aN w1195 ww1190 a0 JD:now wrote w");
    // The change text separates its parts with the character U+00B5. The first three are the
    // column, the old value and the new value.
    const QStringList fields = audited().split(QChar(0x00B5));
    ASSERT_GE(fields.size(), 3);
    EXPECT_EQ(fields.mid(0, 3), (QStringList{QStringLiteral("PriorWeight"), QStringLiteral("1190"), QStringLiteral("1195")}));
    EXPECT_FALSE(audited().contains(QLatin1String("PriorWorkingWeight")));
    // Saves 1195 a second time. The count below must remain 1, which shows that an unchanged value
    // is not audited again.
    ASSERT_EQ(birth(8, 1195, "09:05")(*this), kNone);
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'AdmitJoinedVitals'").toInt(), 1);
}

} // namespace

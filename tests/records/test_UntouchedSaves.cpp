// The record screens opened on a generated unit and saved without an edit
// write nothing: every row they could write reads the same from another
// workstation afterwards, and the audit trail has no new row.
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "support/WorkstationZone.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "generate-unit/UnitGenerator.h"
#include "host/BirthRecordDialog.h"
#include "records/AdmissionScreens.h"
#include "records/HostBirthRecord.h"
#include "records/InfantHospitalStay.h"
#include "records/PregnancyData.h"
#include "records/registerRecords.h"
#include "platform/UiSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>

using namespace tavrel;
using test::scriptedUi;

namespace {

// Every row a birth-record or admission save could write for the infant,
// in a fixed order, and the whole audit trail.
constexpr const char* kRowsOfInfant[] = {
    "Infants where OrgID = $1 and PatientID = $2",
    "Mothers where OrgID = $1 and MotherID = (select MotherID from Infants where OrgID = $1 and PatientID = $2)",
    "Pregnancies where OrgID = $1 and PregnancyID = (select PregnancyID from Infants where OrgID = $1 and PatientID = $2)",
    "PregnancyMotherDemog where OrgID = $1 and PregnancyID = (select PregnancyID from Infants where OrgID = $1 and "
    "PatientID = $2)",
    "PregnancyDeliveryStatistics where OrgID = $1 and PregnancyID = (select PregnancyID from Infants where OrgID = $1 "
    "and PatientID = $2)",
    "PregnancyComments where OrgID = $1 and PregnancyID = (select PregnancyID from Infants where OrgID = $1 and "
    "PatientID = $2)",
    "Fetuses where OrgID = $1 and PregnancyID = (select PregnancyID from Infants where OrgID = $1 and PatientID = $2)",
    "InfantLiveBirths where OrgID = $1 and PatientID = $2",
    "Vitals where OrgID = $1 and PatientID = $2",
    "InfantAdmits where OrgID = $1 and PatientID = $2",
    "InfantDischarges where OrgID = $1 and PatientID = $2",
    "InfantDepartmentStays where OrgID = $1 and PatientID = $2",
    "LocationsHistory where OrgID = $1 and PatientID = $2",
    "InfantDataForStandAloneBilling where OrgID = $1 and PatientID = $2",
    "AuditTrail where $1::text is not null and $2::int is not null",
};

// Gives each test a generated unit, the registered birth record operations, auditing switched on
// and a second connection. The tests open a record or screen through the first connection and read
// the result through either of them.
class UntouchedSavesTest : public test::DbTest {
protected:
    // The order matters: the database has to be ready before the unit is generated, and the
    // settings and operations are in place before a test opens a dialog.
    void SetUp() override {
        DbTest::SetUp();
        scriptedUi().reset();
        registerRecords();
        // The returned map is a reference to the live settings, so the assignments below take
        // effect without another call.
        auto& settings = test::installFakeSettings();
        settings[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        settings[QStringLiteral("RequireEDC")] = QStringLiteral("True");
        settings[QStringLiteral("BandNumberLabel")] = QStringLiteral("Band Number");
        settings[QStringLiteral("AlternateIDLabel")] = QStringLiteral("Alternate ID");
        // The fixed seed and the fixed "now" make the unit the same on each run and independent of
        // the clock, so the tests can pick infants by a query and still find the same ones.
        UnitGenerator({.seed = 5, .infants = 40, .years = 1, .census = 10, .orgId = QStringLiteral("A1"),
                       .until = QDate(2024, 6, 30), .now = QDateTime(QDate(2024, 6, 30), QTime(18, 0))})
            .generate(cn());
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        // Auditing has to be on, or "no new audit row" would hold for any save at all.
        gAuditTrailOn = true;
        gLabTransferActive = false;
        // A second connection sees just what the first one has committed, which is what another
        // user would see.
        other = otherWorkstation();
    }
    void TearDown() override {
        // Objects released with deleteLater wait for an event loop that does not run here.
        // Handling those deletions now lets them finish while the database and the globals they
        // may use still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gAuditTrailOn = false;
        gPregnancyDataErrors.reset();
        gInfantHospitalStayErrors.reset();
        gCurrentAdmitID = 0;
        // The second connection is closed before the base class ends its own part of the test.
        other.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }

    // What another workstation reads of the infant's rows.
    QStringList rowsOf(int infant) {
        // One list holds the rows of all the tables, so two snapshots can be compared with a
        // single equality check.
        QStringList rows;
        for (const char* from : kRowsOfInfant) {
            // row_to_json needs an alias, so " where " becomes " t where ": "Vitals where OrgID =
            // $1" turns into "Vitals t where OrgID = $1". The subselects get the alias too, which
            // does no harm because their columns are unqualified. Sorting by the JSON text makes
            // the order independent of how the rows lie in the table. The AuditTrail entry names
            // both parameters just to use them, and takes the trail of all infants.
            const PgResult r = other->exec(
                QStringLiteral("select row_to_json(t)::text from %1 order by 1").arg(QString::fromLatin1(from))
                    .replace(QStringLiteral(" where "), QStringLiteral(" t where ")),
                {gOrgID, infant});
            for (int i = 0; i < r.rows(); ++i) rows << r.text(i, 0);
            // Marks the end of a table even when it gave no rows, so a row that vanished from one
            // table cannot be made up for by one in the next.
            rows << QStringLiteral("--");
        }
        return rows;
    }

    // The admitted infants whose birth records are saved: those with a birth
    // measurement and a stay's measurement on the birth date and those whose
    // parents asked for a number first.
    std::vector<int> admittedInfants(int limit) {
        // Sorts the most demanding infants first: those with both kinds of measurement on the
        // birth date, then those with the number requested, then by PatientID so that ties have a
        // fixed order. The coalesce matters because PostgreSQL puts Nulls first in a descending
        // sort, which would rank an unknown request above a true one.
        const PgResult r = cn().exec(
            QStringLiteral(
                "select i.PatientID from Infants i join InfantLiveBirths b on b.OrgID = i.OrgID and b.PatientID = "
                "i.PatientID where i.OrgID = $1 and exists (select 1 from InfantAdmits a where a.OrgID = i.OrgID and "
                "a.PatientID = i.PatientID) order by (exists (select 1 from Vitals v where v.OrgID = i.OrgID and "
                "v.PatientID = i.PatientID and v.AdmitID = 0 and v.DataDate = b.BirthDate) and exists (select 1 from "
                "Vitals v where v.OrgID = i.OrgID and v.PatientID = i.PatientID and coalesce(v.AdmitID, 0) <> 0 and "
                "v.DataDate = b.BirthDate)) desc, coalesce(b.ParentsRequestedSSN, false) desc, i.PatientID limit $2"),
            {gOrgID, limit});
        std::vector<int> infants;
        // There may be fewer infants than the limit, so a caller that indexes the result has to
        // check its size first.
        for (int i = 0; i < r.rows(); ++i) infants.push_back(r.value(i, 0).toInt());
        return infants;
    }

    // Opens the infant's birth record as the chart does; edit, then Save.
    BirthRecordEntries saveBirthRecord(int infant, const std::function<void(BirthRecordDialog&)>& edit = {},
                                       int* result = nullptr) {
        // The dialog is not passed an infant; it works on the global patient, which therefore has
        // to be set before Form_Load.
        gCurrentPatientID = infant;
        BirthRecordDialog record;
        record.Form_Load();
        // A record that refuses to load is neither edited nor saved, and *result keeps the value
        // the caller gave it.
        if (!record.Refusals().empty()) return record.Refusals();
        // An empty function counts as false, so leaving the argument out means saving untouched.
        if (edit) edit(record);
        record.cmdSave_Click();
        if (result) *result = record.result();
        // An empty list means that nothing was refused; otherwise each entry names the field and
        // the message.
        return record.Refusals();
    }

    // Counts over the whole trail and not for one infant, so a test that calls it after two saves
    // sees the entries of both.
    long audits(const char* table, const char* type) {
        return scalar("select count(*) from AuditTrail where TableName = $1 and UpdateType = $2",
                      {QString::fromLatin1(table), QString::fromLatin1(type)})
            .toLongLong();
    }

    // The infant's measurement outside any stay at its birth moment: "weight|head|length", or "none".
    QString birthMeasurement(int infant) {
        // AdmitID 0 marks a measurement outside any stay. The birth time is cut to the minute
        // before it is compared: a birth at 08:12:30 is matched by a measurement at 08:12:00.
        // concat_ws drops Nulls, so the text has three parts only when all three values are
        // stored.
        const QVariant v = scalar("select concat_ws('|', v.Weight, v.HeadCirc, v.Length) from Vitals v join "
                                  "InfantLiveBirths b on b.OrgID = v.OrgID and b.PatientID = v.PatientID where "
                                  "v.PatientID = $1 and v.AdmitID = 0 and v.DataDate = b.BirthDate and "
                                  "v.DataTime = date_trunc('minute', b.BirthTime)",
                                  {infant});
        return v.isValid() ? v.toString() : QStringLiteral("none");
    }

    // Opened in SetUp and reset in TearDown, so it is valid throughout a test body.
    std::unique_ptr<Connection> other;
};

// Opening and saving is tried in two time zones on the same six infants, so each of them is saved
// twice and the second save must also find nothing to change.
TEST_F(UntouchedSavesTest, TheBirthRecordsOfAdmittedInfantsSavedUntouchedChangeNoRowAndWriteNoAuditRow) {
    const std::vector<int> infants = admittedInfants(6);
    // The query below builds its array from exactly six numbers, so fewer would be read past the
    // end of the vector.
    ASSERT_EQ(infants.size(), 6u);
    // Counts how many of the six requested a number and how many have both kinds of measurement.
    // The assertions after it make sure that both cases really occur, since otherwise the test
    // could pass without having met them.
    const PgResult kinds = cn().exec(
        QStringLiteral("select count(*) filter (where coalesce(b.ParentsRequestedSSN, false)), count(*) filter (where "
                       "exists (select 1 from Vitals v where v.PatientID = b.PatientID and coalesce(v.AdmitID, 0) <> 0 "
                       "and v.DataDate = b.BirthDate) and exists (select 1 from Vitals v where v.PatientID = b.PatientID "
                       "and v.AdmitID = 0 and v.DataDate = b.BirthDate)) from InfantLiveBirths b where b.PatientID = "
                       "any($1::int[])"),
        {QStringLiteral("{%1,%2,%3,%4,%5,%6}")
             .arg(infants[0]).arg(infants[1]).arg(infants[2]).arg(infants[3]).arg(infants[4]).arg(infants[5])});
    ASSERT_GT(kinds.value(0, 0).toInt(), 0);
    ASSERT_GT(kinds.value(0, 1).toInt(), 0);
    // One infant with its optional columns stored as Null: they stay Null.
    execute("update Infants set ssn = null, RaceID = null, EthnicID = null, NationalityID = null, BloodType = null, "
            "BloodRh = null, FatherFirstName = null, FatherLastName = null, FatherEmail = null, FatherHomePhone = null, "
            "InsPlanIDPrimary = null, InsPlanIDSecondary = null, InfantLanguageID = null, alsoknownas = null, "
            "MiddleName = null where PatientID = $1",
            {infants[1]});
    // A workstation in another zone than the server's reads every stored moment as typed, too.
    for (const char* zone : {"UTC", "America/New_York"})
    for (int infant : infants) {
        SCOPED_TRACE(std::string(zone) + " " + std::to_string(infant));
        // Set before the first read, so loading and saving both run in that zone. If one side
        // converted a moment and the other did not, a birth at 08:00 would come back some hours
        // off.
        test::WorkstationZone workstation(zone);
        const QStringList before = rowsOf(infant);
        bool ticked = false;
        // QDialog results are 0 and 1, so a remaining -1 shows that the save was not reached.
        int result = -1;
        EXPECT_EQ(saveBirthRecord(infant,
                                  [&](BirthRecordDialog& record) {
                                      // The callback just reads the check box after the load and
                                      // changes nothing, so the save still counts as untouched.
                                      ticked = static_cast<QCheckBox*>(record.control(QStringLiteral("ParentsRequestedSSN")))
                                                   ->isChecked();
                                  },
                                  &result),
                  BirthRecordEntries{});
        EXPECT_EQ(result, QDialog::Accepted);
        // A stored Null counts as not ticked; the row comparison below shows that saving does not
        // turn it into false.
        EXPECT_EQ(ticked, scalar("select coalesce(ParentsRequestedSSN, false) from InfantLiveBirths where PatientID = $1",
                                 {infant})
                              .toBool());
        // Covers the infant's rows in all the listed tables and the audit trail, so a rewritten
        // stamp is found as well as a changed value.
        EXPECT_EQ(rowsOf(infant), before);
    }
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// Has two halves on one infant: the first save must leave unusual stored values alone, and the
// second must store what the user really changed.
TEST_F(UntouchedSavesTest, StoredLineBreaksAndNullListsStayAsStoredUntilTheUserChangesThem) {
    const int infant = admittedInfants(1).front();
    // The comments belong to the pregnancy and not to the infant, so its number is needed to write
    // them and to read them back.
    const QVariant pregnancy = scalar("select PregnancyID from Infants where PatientID = $1", {infant});
    // Texts as another writer stores them, with Windows, old Mac and Unix line breaks; the three lists left Null.
    execute("insert into PregnancyComments (OrgID, PregnancyID, BirthHistoryComments) values ($1, $2, "
            "E'Twin A\\r\\nBreech\\rCord x1\\nClear fluid') on conflict (OrgID, PregnancyID) do update set "
            "BirthHistoryComments = excluded.BirthHistoryComments",
            {gOrgID, pregnancy});
    // An update and not an insert, so it takes effect where the infant already has a billing row.
    execute("update InfantDataForStandAloneBilling set Comments = E'Seen twice\\r\\nFollow up' where PatientID = $1",
            {infant});
    execute("update InfantLiveBirths set BasisOfGestationalAge = null, SizeVsGestationalAge = null, "
            "UltimateDeliveryMethod = null where PatientID = $1",
            {infant});
    // The referral is kept on the infant and on its admissions. Both are set to Null, so neither
    // can supply a value to the list.
    execute("update Infants set referredby = null where PatientID = $1", {infant});
    execute("update InfantAdmits set referredby = null where PatientID = $1", {infant});
    // Taken after the odd values are in place, since these are what the save has to preserve.
    const QStringList before = rowsOf(infant);

    QStringList shown;
    EXPECT_EQ(saveBirthRecord(infant,
                              [&](BirthRecordDialog& record) {
                                  // The four lists are read in this order, which the expected
                                  // texts below follow.
                                  for (const char* list : {"GestationalAgeBasis", "SizeVsGestationalAge",
                                                           "UltimateDeliveryMethod", "InfantReferredBy"})
                                      shown << static_cast<QComboBox*>(record.control(QString::fromLatin1(list)))
                                                   ->currentText();
                              }),
              BirthRecordEntries{});
    // The lists show words for a Null, but the words are not stored values: the row comparison
    // that follows fails if "Unknown" is written back as a code.
    EXPECT_EQ(shown, (QStringList{"Not Yet Specified", "Not Yet Specified", "Unknown", "Unknown"}));
    EXPECT_EQ(rowsOf(infant), before);

    // A changed text is stored with CRLF; a value picked in a list is stored.
    EXPECT_EQ(saveBirthRecord(infant,
                              [](BirthRecordDialog& record) {
                                  // The new text has bare line feeds, as an editor would give
                                  // them. The stored one mixed three kinds of line break, and the
                                  // whole text is expected back with one kind.
                                  record.setText(QStringLiteral("BirthHistoryComments"),
                                                 QStringLiteral("Twin A\nBreech\nCord x3"));
                                  // For a list, setText takes the stored code, here "V", and not
                                  // the text shown to the user.
                                  record.setText(QStringLiteral("UltimateDeliveryMethod"), QStringLiteral("V"));
                              }),
              BirthRecordEntries{});
    EXPECT_EQ(scalar("select BirthHistoryComments from PregnancyComments where PregnancyID = $1", {pregnancy}).toString(),
              QStringLiteral("Twin A\r\nBreech\r\nCord x3"));
    // concat_ws leaves out Nulls, so a plain "V" proves that the other two lists are still Null;
    // empty strings in their place would give "||V".
    EXPECT_EQ(scalar("select concat_ws('|', BasisOfGestationalAge, SizeVsGestationalAge, UltimateDeliveryMethod) "
                     "from InfantLiveBirths where PatientID = $1",
                     {infant})
                  .toString(),
              QStringLiteral("V"));
}

TEST_F(UntouchedSavesTest, ABirthMomentOnAStaysMeasurementIsRefusedInWords) {
    // An infant with a birth measurement and a stay's measurement at another moment.
    const PgResult r = cn().exec(QStringLiteral(
        "select v.PatientID, v.DataDate, v.DataTime from Vitals v join InfantLiveBirths b on b.OrgID = v.OrgID and "
        "b.PatientID = v.PatientID where v.OrgID = $1 and coalesce(v.AdmitID, 0) <> 0 and exists (select 1 from "
        "Vitals w where w.OrgID = b.OrgID and w.PatientID = b.PatientID and w.AdmitID = 0 and w.DataDate = "
        "b.BirthDate and w.DataTime = date_trunc('minute', b.BirthTime)) order by v.PatientID, v.DataDate, v.DataTime "
        "limit 1"),
        {gOrgID});
    // The query looks for an infant that has a birth measurement at its birth minute and at least
    // one measurement from a stay. Without such a row there is no moment to collide with.
    ASSERT_EQ(r.rows(), 1);
    const int infant = r.value(0, 0).toInt();
    const QDate day = r.value(0, 1).toDate();
    // The time column holds a full timestamp, of which just the clock part counts; the day comes
    // from DataDate.
    const QTime minute = r.value(0, 2).toDateTime().time();
    const QStringList before = rowsOf(infant);
    // Moves the birth onto the moment of the stay's measurement. The texts are in the formats in
    // which the record shows its date and time.
    const BirthRecordEntries refused = saveBirthRecord(infant, [&](BirthRecordDialog& record) {
        record.setText(QStringLiteral("InfantBirthDate"), day.toString(QStringLiteral("MM/dd/yyyy")));
        record.setText(QStringLiteral("InfantBirthTime"), minute.toString(QStringLiteral("HH:mm")));
    });
    // Asserted before the first entry is read, and it also shows that one clash is reported once
    // although two fields were changed.
    ASSERT_EQ(refused.size(), 1u);
    // The clash concerns date and time together, but it is reported at the time field.
    EXPECT_EQ(refused[0].field, QStringLiteral("InfantBirthTime"));
    EXPECT_EQ(refused[0].message,
              QStringLiteral("A measurement is already recorded at %1 during a stay.  The birth date and time cannot "
                             "be the moment of a stay's measurement.")
                  .arg(QDateTime(day, minute).toString(QStringLiteral("MM/dd/yyyy HH:mm"))));
    // The refusal has to come before anything is written, so even the changed birth date must not
    // have reached a row.
    EXPECT_EQ(rowsOf(infant), before);
}

TEST_F(UntouchedSavesTest, AChangeOfTheBirthWeightOrMomentKeepsTheBirthMeasurementAndAuditsIt) {
    const int infant = admittedInfants(1).front();
    const QString stored = birthMeasurement(infant);
    // The rest of the test follows one measurement through two changes, so the infant must have
    // one at its birth minute.
    ASSERT_NE(stored, QStringLiteral("none"));
    // The parts are weight, head circumference and length; the last two are expected unchanged
    // after both saves.
    const QStringList parts = stored.split(u'|');
    // Takes the stays' measurements as one ordered text. The coalesce leaves out rows whose
    // AdmitID is Null as well as those with 0.
    const QString stayRows = QStringLiteral("select string_agg(row_to_json(v)::text, ',' order by DataDate, DataTime) "
                                            "from Vitals v where PatientID = $1 and coalesce(AdmitID, 0) <> 0");
    const QString stays = scalar(stayRows, {infant}).toString();

    // A new weight is written into the birth measurement, which keeps its other values.
    EXPECT_EQ(saveBirthRecord(infant, [](BirthRecordDialog& record) {
                  // Just the weight is set, so head circumference and length must come from the
                  // stored row.
                  record.setText(QStringLiteral("InfantBirthWeight"), QStringLiteral("901"));
              }),
              BirthRecordEntries{});
    EXPECT_EQ(birthMeasurement(infant), QStringLiteral("901|%1|%2").arg(parts[1], parts[2]));
    // The weight is kept in the birth row and in the measurement, so one edit gives one "Chg"
    // entry in each table.
    EXPECT_EQ(audits("Vitals", "Chg"), 1);
    EXPECT_EQ(audits("InfantLiveBirths", "Chg"), 1);
    // The measurement is changed in place: a delete followed by an insert would give the same
    // values but show up here.
    EXPECT_EQ(audits("Vitals", "Del") + audits("Vitals", "Ins"), 0);

    // A new birth minute moves it, with its other values, and says so.
    const QTime bornAt = scalar("select BirthTime from InfantLiveBirths where PatientID = $1", {infant}).toDateTime().time();
    // One minute earlier than the stored time. QTime wraps around, so a birth at 00:00 would
    // become 23:59 on the same birth date.
    EXPECT_EQ(saveBirthRecord(infant, [&](BirthRecordDialog& record) {
                  record.setText(QStringLiteral("InfantBirthTime"), bornAt.addSecs(-60).toString(QStringLiteral("HH:mm")));
              }),
              BirthRecordEntries{});
    // The helper looks at the birth minute now stored, so it finds the measurement only if that
    // was moved along with the birth.
    EXPECT_EQ(birthMeasurement(infant), QStringLiteral("901|%1|%2").arg(parts[1], parts[2]));
    // One row outside the stays means that the old one is gone and was not left next to the new
    // one.
    EXPECT_EQ(scalar("select count(*) from Vitals where PatientID = $1 and AdmitID = 0", {infant}).toInt(), 1);
    // A move is audited as a deletion at the old minute and an insertion at the new one. The
    // counts include the first save, which added neither.
    EXPECT_EQ(audits("Vitals", "Del"), 1);
    EXPECT_EQ(audits("Vitals", "Ins"), 1);
    // The stays' own measurements are never touched.
    EXPECT_EQ(scalar(stayRows, {infant}).toString(), stays);
}

TEST_F(UntouchedSavesTest, AChangedFieldIsTheOnlyChangeWrittenAndAudited) {
    const int infant = admittedInfants(1).front();
    EXPECT_EQ(saveBirthRecord(infant, [](BirthRecordDialog& record) {
                  record.setText(QStringLiteral("InfantFirstName"), QStringLiteral("Rosalind"));
              }),
              BirthRecordEntries{});
    EXPECT_EQ(scalar("select FirstName from Infants where PatientID = $1", {infant}).toString(), QStringLiteral("Rosalind"));
    // Reads the trail without a filter, so the single row expected here also shows that no other
    // table was written and audited.
    const PgResult rows = cn().exec(QStringLiteral("select TableName, UpdateType, listchanges from AuditTrail"));
    ASSERT_EQ(rows.rows(), 1);
    EXPECT_EQ(rows.text(0, 0), QStringLiteral("Infants"));
    EXPECT_EQ(rows.text(0, 1), QStringLiteral("Chg"));
    // The list of changes begins with the changed column; on a failure the full text is printed.
    EXPECT_TRUE(rows.text(0, 2).startsWith(QStringLiteral("FirstName"))) << rows.text(0, 2).toStdString();
}

// Opens the dialog directly and not through saveBirthRecord, because the same dialog has to live
// through two presses of Save.
TEST_F(UntouchedSavesTest, ASaveThatMeetsALostServerLeavesNoRefusalOfAnEarlierPress) {
    const int infant = admittedInfants(1).front();
    gCurrentPatientID = infant;
    BirthRecordDialog record;
    record.Form_Load();
    // An empty last name makes the first press fail with a refusal, both in the list and in the
    // error grid.
    record.setText(QStringLiteral("InfantLastName"), QString());
    record.cmdSave_Click();
    // These two make sure that there is something to clear; without an earlier refusal the checks
    // at the end would prove nothing.
    ASSERT_FALSE(record.Refusals().empty());
    ASSERT_TRUE(record.grdErrors->rowCount() > 0);

    // The name is typed again; this press meets a server gone away.
    record.setText(QStringLiteral("InfantLastName"), QStringLiteral("Doe"));
    // Replaces the save operation by one that throws as a lost connection does, while the
    // retrieving one stays real. The name is valid again, so the save gets as far as this
    // operation.
    setBirthRecordOperations({&RetrieveHostBirthRecord, [](const BirthRecordSaveRequest&, std::int32_t&) -> BirthRecordEntries {
                                  throw RuntimeError(dberr::ConnectionFailed, QStringLiteral("server closed the connection"));
                              }});
    // The dialog has to deal with the error itself; an exception leaving this call would end the
    // test.
    record.cmdSave_Click();
    // Puts the real operations back at once, because the registration is process-wide and not part
    // of this dialog.
    registerRecords();
    // The refusal of the first press has to be gone although the second press did not succeed: it
    // describes a name that is no longer there.
    EXPECT_TRUE(record.Refusals().empty());
    EXPECT_EQ(record.grdErrors->rowCount(), 0);
    // 0 is the result of a dialog that was not accepted, so the record does not pass for saved.
    EXPECT_EQ(record.result(), 0);
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
}

// Adds the choice of an admission to the generated unit, for screens that work on an admission and
// not just on an infant.
class UntouchedAdmissionScreensTest : public UntouchedSavesTest {
protected:
    // An infant still in the unit whose admission has a location row at its admit moment.
    int admittedWithBed() {
        // A discharge row without a date does not count as a discharge. The location must have
        // been recorded at exactly the admit moment, so the admission has a bed from its start.
        const PgResult r = cn().exec(QStringLiteral(
            "select a.PatientID, a.AdmitID from InfantAdmits a where a.OrgID = $1 and not exists (select 1 from "
            "InfantDischarges d where d.OrgID = a.OrgID and d.AdmitID = a.AdmitID and d.DischargeDate is not null) "
            "and exists (select 1 from LocationsHistory l where l.AdmitID = a.AdmitID and l.CurrentLocation1ID is "
            "not null and dbo.CombineDateTime(l.DataDate, l.DataTime) = dbo.CombineDateTime(a.AdmitDate, a.AdmitTime)) "
            "order by a.AdmitID limit 1"),
            {gOrgID});
        // 0 means that no such admission was found; the globals are then left as they were, and
        // the callers check for it.
        if (r.rows() == 0) return 0;
        // Finding the admission also selects it: the screens read the current patient and
        // admission from these globals, so this has to run before a screen is opened.
        gCurrentPatientID = r.value(0, 0).toInt();
        gCurrentAdmitID = r.value(0, 1).toInt();
        return r.value(0, 0).toInt();
    }
};

// The screens are saved one after another against one snapshot, so none of them may leave a trace
// that the next would cover up.
TEST_F(UntouchedAdmissionScreensTest, EachAdmissionScreenSavedUntouchedChangesNothing) {
    const int infant = admittedWithBed();
    ASSERT_GT(infant, 0);
    const QStringList before = rowsOf(infant);
    // Each entry opens, saves and destroys its own screen, so the rows are compared when the
    // screen is already gone.
    const struct {
        const char* screen;
        std::function<void()> saveUntouched;
    } screens[] = {
        {"Change Admission",
         [] {
             frmAdmissionChange screen;
             screen.Form_Load();
             screen.cmdSave_Click();
         }},
        {"Change Admission in Full",
         [] {
             frmAdmissionUpdate screen;
             screen.Form_Load();
             screen.cmdSave_Click();
         }},
        {"Department Stays: Save Stay, New Stay",
         [] {
             frmDepartmentStays screen;
             screen.Form_Load();
             // ASSERT returns from this lambda and not from the test, so on a failure the loop
             // still compares the rows. A selected stay is needed because Save Stay works on the
             // selection.
             ASSERT_FALSE(screen.grdStays->selectedItems().isEmpty());
             screen.cmdSaveStay_Click();
             // New Stay prepares an entry for the user; until that is saved it must not add a row.
             screen.cmdNewStay_Click();
             screen.cmdClose_Click();
         }},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.screen);
        s.saveUntouched();
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
        EXPECT_EQ(rowsOf(infant), before);
        // Cleared so that a message from one screen is not blamed on the next.
        scriptedUi().messages.clear();
    }
}

// The globals are set by hand because admittedWithBed picks infants who are still in the unit.
TEST_F(UntouchedAdmissionScreensTest, ADischargedAdmissionsScreenShowsItAndWritesNothing) {
    const PgResult r = cn().exec(QStringLiteral("select PatientID, AdmitID from InfantDischarges where OrgID = $1 and "
                                                "DischargeDate is not null order by AdmitID limit 1"),
                                 {gOrgID});
    ASSERT_EQ(r.rows(), 1);
    gCurrentPatientID = r.value(0, 0).toInt();
    gCurrentAdmitID = r.value(0, 1).toInt();
    const QStringList before = rowsOf(r.value(0, 0).toInt());
    frmHospitalDischarge screen;
    screen.Form_Load();
    EXPECT_FALSE(screen.cmdDischarge->isEnabled());
    // Qt ignores click() on a disabled button. The test presses it as a user would and does not
    // call the handler, which would bypass the disabled state.
    screen.cmdDischarge->click();
    screen.cmdCancel_Click();
    EXPECT_EQ(rowsOf(r.value(0, 0).toInt()), before);
}

// Deleting an admission must take a deliberate choice, so both the key and the question have to
// lead to the harmless answer.
TEST_F(UntouchedAdmissionScreensTest, EnterOnDeleteAdmissionCancelsAndItsQuestionDefaultsToNo) {
    const int infant = admittedWithBed();
    ASSERT_GT(infant, 0);
    const QStringList before = rowsOf(infant);
    frmAdmissionDelete screen;
    screen.Form_Load();
    screen.show();
    // Enter presses the default button, so this has to be Cancel.
    EXPECT_TRUE(screen.cmdCancel->isDefault());
    // autoDefault matters too: such a button becomes the default as soon as it gets the focus, and
    // Enter would then press Delete.
    EXPECT_FALSE(screen.cmdDelete->isDefault() || screen.cmdDelete->autoDefault());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes to the screen itself and not to a child with the focus, so it tests what the
    // default button does with it.
    QCoreApplication::sendEvent(&screen, &enter);
    // Delete asks a question before it acts, so an empty message list shows that Enter did not
    // reach it.
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(rowsOf(infant), before);

    // The question itself offers No first.
    scriptedUi().answer(vbNo);
    // The answer No was queued beforehand because the question is asked, and answered, inside this
    // call.
    screen.cmdDelete_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    // The buttons value combines several flags, so it is masked before it is compared. The flag
    // makes the second button the default, which is No in a yes-or-no question.
    EXPECT_EQ(scriptedUi().messages[0].buttons & vbDefaultButton2, vbDefaultButton2);
    // After No the rows must be just as before, including the audit trail.
    EXPECT_EQ(rowsOf(infant), before);
}

} // namespace

// The nursing flowsheet's save holds the infant like every record screen: a
// move or a merge another workstation is writing is waited for (the server
// holds it until this save waits), and the save then stores under what is
// there or tells the user; an entry after the admission's discharge is refused.
#include "OutboundFixture.h"

#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "outbound/frmFlowsheetEntry.h"
#include "support/HeldTransaction.h"

#include <QTableWidget>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

constexpr int kHeartRate = 2;
constexpr int kRespirations = 3;

// Infant 7 admitted on 12/10/2026 08:00, its admission's measurement (RR 72)
// at that minute; the nursing day begins at 07:00.
class FlowsheetHeld : public test::OutboundTest {
protected:
    void SetUp() override {
        OutboundTest::SetUp();
        execute("update InfantAdmits set AdmitDate = '2026-12-10', AdmitTime = '1899-12-30 08:00'");
        execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Respirations) values "
                "('ORG1', 7, 1, '2026-12-10', '1899-12-30 08:00', 72)");
        gCurrentPatientID = 7;
        gCurrentAdmitID = 1;
        gFlowsheetStartTime = timeOnZeroDate(QTime(7, 0));
        serverClock(QStringLiteral("2026-12-15 12:00:00"));
        gCurrentDate = makeDateTime(QDate(2026, 12, 10));
        self = scalar("select pg_backend_pid()").toLongLong();
    }
    void TearDown() override {
        gFlowsheetStartTime = QDateTime();
        gCurrentDate = QDateTime();
        OutboundTest::TearDown();
    }
    static void addEntry(frmFlowsheetEntry& screen, const QString& time, int column, const QString& value) {
        screen.cmdAddEntry_Click();
        const int row = screen.grdEntries->rowCount() - 1;
        screen.grdEntries->item(row, 0)->setText(time);
        screen.grdEntries->item(row, column)->setText(value);
    }
    std::unique_ptr<test::HeldTransaction> holdInfantAnd(const char* writes) {
        return std::make_unique<test::HeldTransaction>(
            mDatabase, QStringLiteral("select 1 from Infants where OrgID = 'ORG1' and PatientID = 7 for no key update; ") +
                           QString::fromLatin1(writes));
    }
    QString stored() {
        return scalar("select string_agg(PatientID || '@' || to_char(DataTime, 'HH24:MI') || ' RR ' || "
                      "coalesce(Respirations::int::text, '-') || ' HR ' || coalesce(HeartRate::int::text, '-'), ',' "
                      "order by DataTime) from Vitals")
            .toString();
    }
    qlonglong self = 0;
};

// The respiratory rate typed on the admission's measurement while Change
// Admission moves it to 07:30: the save waits for the move, then says where
// the entry went, shows the entries as stored with the typing on the entry it
// now belongs to, and the next Save stores it there. Never stored as saved and
// then lost, and no promise the next Save cannot keep.
TEST_F(FlowsheetHeld, AValueSavedWhileTheAdmissionMovesFollowsTheEntryAndTheNextSaveStoresIt) {
    frmFlowsheetEntry screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdEntries->rowCount(), 1);
    screen.grdEntries->item(0, kRespirations)->setText(QStringLiteral("75"));
    addEntry(screen, QStringLiteral("10:00"), kHeartRate, QStringLiteral("150"));
    auto move = holdInfantAnd(
        "update InfantAdmits set AdmitTime = '1899-12-30 07:30' where AdmitID = 1; "
        "delete from Vitals where PatientID = 7 and DataTime = '1899-12-30 08:00'; "
        "insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Respirations) values "
        "('ORG1', 7, 1, '2026-12-10', '1899-12-30 07:30', 72)");
    move->commitOnceWaiting(self);
    screen.cmdSave_Click();
    EXPECT_TRUE(move->finish()) << "the save did not wait for the move";
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral(
                                  "Entry 1: the entry at 12/10/2026 08:00 has been moved to 12/10/2026 07:30 at another "
                                  "workstation with the admission's start.  Nothing was saved; your changes are now on "
                                  "the entry at 12/10/2026 07:30, and Save stores them there.")});
    EXPECT_EQ(stored(), QStringLiteral("7@07:30 RR 72 HR -"));
    // The grid as stored, the typing on the entry it belongs to, the new entry kept.
    ASSERT_EQ(screen.grdEntries->rowCount(), 2);
    EXPECT_EQ(screen.grdEntries->item(0, 0)->text(), QStringLiteral("07:30"));
    EXPECT_EQ(screen.grdEntries->item(0, kRespirations)->text(), QStringLiteral("75"));
    EXPECT_EQ(screen.grdEntries->item(1, 0)->text(), QStringLiteral("10:00"));
    EXPECT_EQ(screen.grdEntries->item(1, kHeartRate)->text(), QStringLiteral("150"));
    test::scriptedUi().reset();
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    EXPECT_EQ(stored(), QStringLiteral("7@07:30 RR 75 HR -,7@10:00 RR - HR 150"));
}

// An entry another workstation deleted meanwhile: the save says so and names
// the values it did not store; the grid shows what is stored.
TEST_F(FlowsheetHeld, AnEntryDeletedMeanwhileIsToldWithTheValuesNotStored) {
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) values "
            "('ORG1', 7, 1, '2026-12-10', '1899-12-30 09:00', 140)");
    frmFlowsheetEntry screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdEntries->rowCount(), 2);
    screen.grdEntries->item(1, kHeartRate)->setText(QStringLiteral("145"));
    execute("delete from Vitals where DataTime = '1899-12-30 09:00'");
    screen.cmdSave_Click();
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral(
                                  "Entry 2: the entry at 12/10/2026 09:00 is no longer stored; another workstation has "
                                  "deleted it.  Nothing was saved; these values of it were not stored: HR 145.")});
    EXPECT_EQ(screen.grdEntries->rowCount(), 1);
    EXPECT_EQ(stored(), QStringLiteral("7@08:00 RR 72 HR -"));
}

// A new entry saved while another workstation deletes the admission: the save
// waits for the delete, then says the admission is gone; nothing is stored.
TEST_F(FlowsheetHeld, AnEntrySavedWhileTheAdmissionIsDeletedIsRefusedNamingIt) {
    frmFlowsheetEntry screen;
    screen.Form_Load();
    addEntry(screen, QStringLiteral("10:00"), kHeartRate, QStringLiteral("150"));
    auto remove = holdInfantAnd("delete from Vitals where AdmitID = 1; delete from InfantAdmits where AdmitID = 1");
    remove->commitOnceWaiting(self);
    screen.cmdSave_Click();
    EXPECT_TRUE(remove->finish()) << "the save did not wait for the delete";
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("The admission this flowsheet was opened for has been deleted "
                                                         "at another workstation.  Nothing was saved.")});
    EXPECT_EQ(count(QStringLiteral("Vitals")), 0);
}

// A flowsheet left open while another workstation merges its infant into
// another chart: the save waits for the merge, then says where the infant
// went and stores nothing under the vanished infant.
TEST_F(FlowsheetHeld, AnEntryForAnInfantMergedMeanwhileIsRefusedNamingTheChart) {
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
            "('ORG1', 8, '0008', 'Bo', 'Target')");
    frmFlowsheetEntry screen;
    screen.Form_Load();
    addEntry(screen, QStringLiteral("10:00"), kHeartRate, QStringLiteral("150"));
    auto merge = holdInfantAnd(
        "select 1 from Infants where OrgID = 'ORG1' and PatientID = 8 for no key update; "
        "update Vitals set PatientID = 8 where PatientID = 7; "
        "update InfantAdmits set PatientID = 8 where PatientID = 7; "
        "delete from Infants where OrgID = 'ORG1' and PatientID = 7; "
        "insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, TargetFirstName, "
        "TargetLastName, TargetMRN, MergeRunOn) values (1, 'ORG1', 7, 8, 'Bo', 'Target', '0008', '2026-12-15 11:00')");
    merge->commitOnceWaiting(self);
    screen.cmdSave_Click();
    EXPECT_TRUE(merge->finish()) << "the save did not wait for the merge";
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("This infant has been merged into the chart of Bo Target (MRN "
                                                         "0008) at another workstation.  Nothing was saved; open that "
                                                         "chart to enter its flowsheet.")});
    EXPECT_EQ(stored(), QStringLiteral("8@08:00 RR 72 HR -"));
}

// No new entry lies after the admission's discharge; one before it is stored.
TEST_F(FlowsheetHeld, ANewEntryAfterTheDischargeIsRefusedNamingBothMoments) {
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('ORG1', 1, 7, '2026-12-10', '1899-12-30 09:00')");
    frmFlowsheetEntry screen;
    screen.Form_Load();
    addEntry(screen, QStringLiteral("09:30"), kHeartRate, QStringLiteral("150"));
    screen.cmdSave_Click();
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Entry 2: 12/10/2026 09:30 is after the infant's discharge "
                                                         "(12/10/2026 09:00); an entry of this admission cannot lie "
                                                         "after it.")});
    screen.grdEntries->item(1, 0)->setText(QStringLiteral("08:45"));
    test::scriptedUi().reset();
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    EXPECT_EQ(stored(), QStringLiteral("7@08:00 RR 72 HR -,7@08:45 RR - HR 150"));
}

} // namespace
} // namespace tavrel

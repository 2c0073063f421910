/*
 * Checks how staged laboratory and admission rows leave their tables: one specimen or message
 * deleted by hand, old rows purged by age, or everything purged on demand. The tests stage rows
 * with chosen ages and Reviewed values, call the delete or purge function, then read the tables
 * back to see which rows survived. A purge that runs also writes a summary to InterfaceLog, which
 * is compared as exact text. Age limits come from the fixture's settings and the access level from
 * its interop object, so both must be set before the call that depends on them.
 */
#include "TransferFixture.h"

#include "data/modDBFunctions.h"
#include "inbound/modInterfaceAdmission.h"
#include "inbound/modInterfaceLabs.h"

namespace tavrel {
namespace {

class StagingPurges : public test::TransferFixture {
protected:
    // Counts back from the server's date, not the local clock, so a row's age does not depend on
    // both machines agreeing on the day.
    QDate daysAgo(int n) { return GetServerDate().date().addDays(-n); }
    QStringList logTexts() {
        QStringList texts;
        Recordset rs;
        rs.setActiveConnection(&DE1().CNN1);
        // Ordered by ID, so that after several purges the last text is that of the newest log row.
        rs.Open(QStringLiteral("select Error, Status, MsgType from InterfaceLog where Status = 7 order by InterfaceLogID"));
        for (; !rs.eof(); rs.MoveNext()) {
            // Checked here for every summary read, whichever test asks: MsgType holds exactly one
            // blank, and a null or empty one fails.
            EXPECT_EQ(rs["MsgType"].toString(), QStringLiteral(" "));
            texts << rs["Error"].toString();
        }
        return texts;
    }
    long count(const char* sql) { return scalar(QString::fromUtf8(sql)).toLongLong(); }
};

TEST_F(StagingPurges, DeleteClosesTheSpecimenOnlyWhenNothingOfItWaits) {
    const QDate day(2026, 3, 1);
    stage(QStringLiteral("S1"), QStringLiteral("hgb"), QStringLiteral("MRN1"), day, QTime(8, 30), 1);
    // Same session, record number and moment as the hgb row. Only the lab table differs, so the
    // kind passed to Delete_LabData is what tells the two apart.
    stage(QStringLiteral("S1"), QStringLiteral("tbili"), QStringLiteral("MRN1"), day, QTime(8, 30), 1,
          QStringLiteral("5"), QVariant(), QStringLiteral("frmBili"));
    // 5 is a value the delete does not write itself: still 5 later means untouched, 2 means the
    // specimen was closed.
    supplemental(QStringLiteral("S1"), 5);
    const QDateTime date = makeDateTime(day), time = timeOnZeroDate(QTime(8, 30));

    EXPECT_TRUE(Delete_LabData(QStringLiteral("S1"), QStringLiteral("CBC"), date, time, QStringLiteral("MRN1"), true));
    // The bilirubin of the same specimen still waits.
    EXPECT_EQ(count("select Reviewed from LabDataSupplemental"), 5);
    EXPECT_TRUE(
        Delete_LabData(QStringLiteral("S1"), QStringLiteral("Bilirubin"), date, time, QStringLiteral("MRN1"), true));
    // With the last waiting row gone the supplemental row closes as 2, although the LabData rows
    // themselves are marked 3.
    EXPECT_EQ(count("select Reviewed from LabDataSupplemental"), 2);
    // Nothing left to delete: false, nothing changes.
    EXPECT_FALSE(Delete_LabData(QStringLiteral("S1"), QStringLiteral("CBC"), date, time, QStringLiteral("MRN1"), true));
    // Deleted rows stay in the table, marked 3: one from the CBC call and one from the bilirubin
    // call, none from the repeated call.
    EXPECT_EQ(count("select count(*) from LabData where Reviewed = 3"), 2);
}

TEST_F(StagingPurges, AutomaticLabPurgeTakesOldWaitingSpecimensWholeAndLogsTheCutOff) {
    (*settings)[QStringLiteral("CorvantaStaleLabDays")] = QStringLiteral("0");
    // Twenty days old, so the limit of 10 set further down would take it; with the limit at 0 it
    // must stay.
    stage(QStringLiteral("OLD"), QStringLiteral("hgb"), QStringLiteral("MRN1"), daysAgo(20), QTime(8, 0), 1);
    supplemental(QStringLiteral("OLD"), 1);
    EXPECT_TRUE(PurgeInternalLabTable(true));   // limit 0: off
    EXPECT_EQ(count("select count(*) from LabData"), 1);
    EXPECT_TRUE(logTexts().isEmpty());

    (*settings)[QStringLiteral("CorvantaStaleLabDays")] = QStringLiteral("10");
    // A second row of OLD, with Reviewed 0 beside the first one's 1. Both values count as waiting,
    // and the specimen goes with both rows.
    stage(QStringLiteral("OLD"), QStringLiteral("hct"), QStringLiteral("MRN1"), daysAgo(20), QTime(8, 0), 0);
    // As old as OLD but already at Reviewed 2: age alone does not purge it.
    stage(QStringLiteral("DONE"), QStringLiteral("hgb"), QStringLiteral("MRN1"), daysAgo(20), QTime(8, 0), 2);
    supplemental(QStringLiteral("DONE"), 2);
    stage(QStringLiteral("NEW"), QStringLiteral("hgb"), QStringLiteral("MRN1"), daysAgo(2), QTime(8, 0), 1);
    supplemental(QStringLiteral("NEW"), 1);
    EXPECT_TRUE(PurgeInternalLabTable(true));
    // DONE stays for its status and NEW for its age, two days against a limit of ten. The
    // supplemental rows must follow the same choice.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(SessionNum, ',' order by SessionNum) from LabData")).toString(),
              QStringLiteral("DONE,NEW"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(SessionNum, ',' order by SessionNum) from LabDataSupplemental"))
                  .toString(),
              QStringLiteral("DONE,NEW"));
    const QString cutOff = GetServerDateTime().addDays(-10).toString(QStringLiteral("MM/dd/yyyy"));
    // The count is of LabData rows: OLD gives 2 for hgb and hct, and its supplemental row is not
    // added. The single entry also shows that the run with limit 0 logged nothing.
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("Purged 2 lab interface records prior to ") + cutOff}));
}

TEST_F(StagingPurges, ManualLabPurgeAsksLevelFourAndNamesTheUser) {
    stage(QStringLiteral("A"), QStringLiteral("hgb"), QStringLiteral("MRN1"), daysAgo(1), QTime(8, 0), 1);
    // One level below the one required: the purge returns false and leaves the row.
    interop->accessLevel = 3;
    EXPECT_FALSE(PurgeInternalLabTable(false));
    EXPECT_EQ(count("select count(*) from LabData"), 1);

    interop->accessLevel = 4;
    EXPECT_TRUE(PurgeInternalLabTable(false));
    EXPECT_EQ(count("select count(*) from LabData"), 0);
    // The row is only a day old, so a manual purge does not look at age. One entry in the list
    // means the refused attempt was not logged.
    EXPECT_EQ(logTexts(), (QStringList{"Purged 1 lab interface records by manual purging done by jdoe"}));
}

TEST_F(StagingPurges, ExactlyOneBatchOfLabRowsIsCountedOnce) {
    // Sessions B1 to B5000, one row each. The time of day is stored on 1899-12-30, the zero date.
    execute(QStringLiteral("insert into LabData (SessionNum, LabType, LabTable, LabDate, LabTime, Reviewed) "
                           "select 'B' || g, 'hgb', 'frmCBC', '2020-01-01', '1899-12-30 08:00:00', 1 "
                           "from generate_series(1, 5000) g"));
    interop->accessLevel = 4;
    EXPECT_TRUE(PurgeInternalLabTable(false));
    EXPECT_EQ(count("select count(*) from LabData"), 0);
    // When the rows fill a batch exactly, the purge has to find out that nothing is left without
    // counting the last batch again, which would log more than 5000.
    EXPECT_EQ(logTexts(), (QStringList{"Purged 5000 lab interface records by manual purging done by jdoe"}));
}

TEST_F(StagingPurges, AdmissionPurgeAgesByMessageDateAndDeleteMarksOneRow) {
    (*settings)[QStringLiteral("CorvantaStaleADTDays")] = QStringLiteral("10");
    const QDateTime today = GetServerDate();
    // Row 1 has a message 11 days old and row 2 one of exactly 10 days, both with an admission 400
    // days back. Row 3 is at Reviewed 2. Only row 1 is past the limit of 10.
    execute(QStringLiteral("insert into ADTData (ADTDataID, OrgID, MsgDate, AdmissionDate, Reviewed) values "
                           "(1, '1', $1, $3, 1), (2, '1', $2, $3, 1), (3, '1', $2, $2, 2)"),
            {today.addDays(-11), today.addDays(-10), today.addDays(-400)});
    EXPECT_TRUE(PurgeInternalADTTable(true));
    // An old admission with a recent message stays; exactly ten days back stays too.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ADTDataID::text, ',' order by ADTDataID) from ADTData")).toString(),
              QStringLiteral("2,3"));
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("Purged 1 admission interface records prior to ") +
                                       today.addDays(-10).toString(QStringLiteral("MM/dd/yyyy"))}));

    // The row is kept, marked 3 and stamped with the user's name. It happens silently: the one
    // message expected below belongs to the unknown ID 77.
    Interface_Delete_Admission(2);
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', Reviewed, UpdatedBy) from ADTData where ADTDataID = 2"))
                  .toString(),
              QStringLiteral("3|jdoe"));
    Interface_Delete_Admission(77);
    ASSERT_EQ(messageTexts().size(), 1);
    EXPECT_TRUE(messageTexts()[0].endsWith(QStringLiteral("Admission data ID (77) not found")));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("HL7 Processing Error"));
}

// The cut-off is midnight ten days back: the day before it goes whole, to its
// last minute, and the cut-off day stays.
TEST_F(StagingPurges, AdmissionPurgeBoundaryIsTheCutOffDay) {
    (*settings)[QStringLiteral("CorvantaStaleADTDays")] = QStringLiteral("10");
    const QDateTime cutOff = GetServerDate().addDays(-10);
    // Row 1 is at 23:59:59 on the day before the cut-off and row 4 at that day's midnight, so both
    // go. Row 2 is exactly at the cut-off and stays, which makes the comparison a strict "earlier
    // than".
    execute(QStringLiteral("insert into ADTData (ADTDataID, OrgID, MsgDate, Reviewed) values "
                           "(1, '1', $1, 1), (2, '1', $2, 1), (3, '1', $3, 2), (4, '1', $4, 1)"),
            {cutOff.addSecs(-1), cutOff, cutOff.addSecs(23 * 3600 + 59 * 60), cutOff.addDays(-1)});
    EXPECT_TRUE(PurgeInternalADTTable(true));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ADTDataID::text, ',' order by ADTDataID) from ADTData")).toString(),
              QStringLiteral("2,3"));
}

// Another site's messages are neither deleted nor purged from here.
TEST_F(StagingPurges, AdmissionDeleteAndPurgesKeepToTheSite) {
    (*settings)[QStringLiteral("CorvantaStaleADTDays")] = QStringLiteral("10");
    const QDateTime old = GetServerDate().addDays(-30);
    // All three are 30 days old and waiting, so only OrgID can save rows 2 and 3 from the purge.
    execute(QStringLiteral("insert into ADTData (ADTDataID, OrgID, MsgDate, Reviewed) values "
                           "(1, '1', $1, 1), (2, 'OTHER', $1, 1), (3, 'OTHER', $1, 1)"),
            {old});

    // A row of another site is reported as not found, just like an ID that does not exist, and its
    // Reviewed stays 1.
    Interface_Delete_Admission(3);
    EXPECT_EQ(scalar(QStringLiteral("select Reviewed from ADTData where ADTDataID = 3")).toInt(), 1);
    ASSERT_EQ(messageTexts().size(), 1);
    EXPECT_TRUE(messageTexts()[0].endsWith(QStringLiteral("Admission data ID (3) not found")));

    EXPECT_TRUE(PurgeInternalADTTable(true));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ADTDataID::text, ',' order by ADTDataID) from ADTData")).toString(),
              QStringLiteral("2,3"));
    // Row 4 is new and at Reviewed 2, so the automatic purge would pass it by on both counts. The
    // manual purge takes it, yet still leaves the rows of OTHER.
    execute(QStringLiteral("insert into ADTData (ADTDataID, OrgID, MsgDate, Reviewed) values (4, '1', dbo.CVTGetDate(), 2)"));
    interop->accessLevel = 4;
    EXPECT_TRUE(PurgeInternalADTTable(false));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ADTDataID::text, ',' order by ADTDataID) from ADTData")).toString(),
              QStringLiteral("2,3"));
    EXPECT_EQ(logTexts().last(), QStringLiteral("Purged 1 admission interface records by manual purging done by jdoe"));
}

TEST_F(StagingPurges, PurgeUnprocessedTakesOnlyWaitingMessagesAndLogsWhoDidIt) {
    // InterfaceLog holds both the waiting messages, Status 6, and the purge summaries, Status 7,
    // so the purge deletes from the table it then writes to.
    execute(QStringLiteral("insert into InterfaceLog (Status, Error) values (6, 'a'), (6, 'b'), (0, 'ok'), (1, 'err')"));
    interop->accessLevel = 3;
    EXPECT_FALSE(PurgeUnprocessed());
    EXPECT_EQ(count("select count(*) from InterfaceLog where Status = 6"), 2);
    interop->accessLevel = 4;
    EXPECT_TRUE(PurgeUnprocessed());
    // The two rows with Status 6 are gone, 0 and 1 are untouched, and the 7 at the end is the
    // summary written after the deletion.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Status::text, ',' order by InterfaceLogID) from InterfaceLog"))
                  .toString(),
              QStringLiteral("0,1,7"));
    EXPECT_EQ(logTexts(), (QStringList{"Purged 2 unprocessed interface messages by manual purging done by jdoe"}));
}

} // namespace
} // namespace tavrel

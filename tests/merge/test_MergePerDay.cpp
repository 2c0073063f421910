// Access log, per-day patient data and per-day admission data: which source
// rows move, which are copied or dropped, and what each leaves behind.
#include "MergeFixture.h"
#include "support/References.h"

#include "data/modRecordSetFunctions.h"
#include "merge/modMergePerDay.h"
#include "merge/modMergeStays.h"
#include "support/ScriptedUi.h"

namespace tavrel::test {
namespace {

// The helpers seed nothing: each test inserts its own rows for source infant 101 and target infant
// 102, runs one step through runStep or a whole run, then compares the report lines, the remaining
// rows and the audit counts. The report line, the data and the audit are written separately by the
// step, so a change to it can break one while the others still hold. That is why most tests check
// all three.
class PerDayMergeTest : public MergeTest {
protected:
    // Counts audit rows of one type for one table across all sites and patients, so the expected
    // figures hold only while a test starts with an empty trail. In these tests DelMrg marks a row
    // leaving the source and InsMrg a row arriving at the target.
    long audits(const char* type, const char* table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {QString::fromLatin1(type), QString::fromLatin1(table)});
    }
    // Used with string_agg queries that fold a whole table into one string, so a single comparison
    // checks content, order and the absence of extra rows. With no rows string_agg gives null,
    // which reads here as an empty string.
    QString rows(const QString& sql) { return scalar(sql).toString(); }

    // The source's stays as the hospital-stay step leaves them for this step.
    static void cacheSourceStays(MergeContext& c) {
        // The order is by admit date and time combined, so stays that begin on the same day still
        // come in the order they began.
        Recordset& stays = c.Open(c.rsDetail3,
                                  QStringLiteral("select * from ListInfantHospitalStays where OrgID = $1 and "
                                                 "PatientID = $2 order by dbo.CombineDateTime(AdmitDate, AdmitTime)"),
                                  {gOrgID, c.SourcePatientID});
        // The copy has to be taken before the close below, because stays is a reference to the
        // recordset held in rsDetail3 and the cache must outlive it.
        c.SourceStaysCache = CopyRecordset(stays, QString());
        CloseRecordset(c.rsDetail3);
    }
    // The cache is filled inside the step's callback because it belongs to the MergeContext that
    // the step receives, and it must be there before ProcessMergeAdmissionDataForDate reads it.
    // The full-run test at the end does not use this helper and relies on the stay step instead.
    void runAdmissionData(const QString& mode, bool withCache = true) {
        runStep(mode, [&](MergeContext& c) {
            if (withCache) cacheSourceStays(c);
            ProcessMergeAdmissionDataForDate(c);
        });
    }
    // Gives one entry per row as patient/stay/day/doctor, for example 102/502/11-04/D1. The
    // coalesce matters: joining a null doctor with || would make the whole entry null, and
    // string_agg skips nulls, so a row without a doctor would vanish from the result instead of
    // failing the comparison.
    QString admissionRows() {
        return rows(QStringLiteral("select string_agg(PatientID || '/' || AdmitID || '/' || to_char(DataDate, "
                                   "'MM-DD') || '/' || coalesce(DoctorIDPrimary, '-'), ',' order by PatientID, "
                                   "DataDate, AdmitID) from AdmissionDataForDate"));
    }
};

// A log row is matched on site, day and user, not on the time of access. nurse1 on 11/04 is
// therefore found although the times are 14:20 and 09:00, while o'hara on 11/05 is not found
// because the only equal row belongs to ORG2.
TEST_F(PerDayMergeTest, AccessLogMovesUnknownUserDaysAndIgnoresKnownOnes) {
    // The ORG2 log row below needs an infant 102 at that site as well. Sharing the number with the
    // target shows that the lookup is limited by OrgID and not by PatientID alone.
    storeInfant(cn(), QStringLiteral("ORG2"), 102);
    // The doubled quote is SQL escaping, so the stored user is o'hara. The step has to carry that
    // quote through its lookup, its move and its audit without breaking a statement. Times are
    // stored on the base date 1899-12-30, and the report line joins them to AccessDate.
    execute(QStringLiteral(
        "insert into PatientAccessLog (OrgID, PatientID, AccessDate, AccessUserID, LastAccessTimeForDate) values "
        "('ORG1', 101, '2026-11-04', 'nurse1', '1899-12-30 14:20'), "
        "('ORG1', 101, '2026-11-04', 'nurse2', '1899-12-30 15:00'), "
        "('ORG1', 101, '2026-11-05', 'o''hara', '1899-12-30 07:05'), "
        "('ORG1', 102, '2026-11-04', 'nurse1', '1899-12-30 09:00'), "
        // Another site's log is not the target's.
        "('ORG2', 102, '2026-11-05', 'o''hara', '1899-12-30 07:00')"));
    runStep(QStringLiteral("merge"), ProcessMergePatientAccessLog);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"PATIENTACCESSLOG:", "Source record found for 11/04/26 14:20 for user nurse1 and FOUND on "
                                                 "target.  Source record was ignored."},
                           {"PATIENTACCESSLOG:", "Source record found for 11/04/26 15:00 for user nurse2 and NOT FOUND "
                                                 "on target.  Source record was moved to target."},
                           {"PATIENTACCESSLOG:", "Source record found for 11/05/26 07:05 for user o'hara and NOT FOUND "
                                                 "on target.  Source record was moved to target."}}));
    // The target's own row keeps its earlier last access.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(AccessUserID || ' ' || to_char(LastAccessTimeForDate, "
                                  "'HH24:MI'), ',' order by AccessDate, AccessUserID) from PatientAccessLog where "
                                  "OrgID = 'ORG1' and PatientID = 102")),
              QStringLiteral("nurse1 09:00,nurse2 15:00,o'hara 07:05"));
    // Nothing stays behind under the source: the matched row is deleted, not left in place, even
    // though its report line says only that it was ignored.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientAccessLog where PatientID = 101")), 0);
    // A moved row is audited as it leaves and as it arrives; the dropped one as it goes.
    EXPECT_EQ(audits("InsMrg", "PatientAccessLog"), 2);
    // The three deletes are nurse1's dropped row plus the two moved ones. The two inserts counted
    // above are nurse2 and o'hara.
    EXPECT_EQ(audits("DelMrg", "PatientAccessLog"), 3);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing Patient Access Log..."));
}

// The mode changes two things here: the line says "will be moved" where a merge says "was moved",
// and the audit trail stays empty. The row is otherwise judged in the same way, as NOT FOUND,
// because the target has no log at all.
TEST_F(PerDayMergeTest, AccessLogReportRunSaysWillBeAndWritesNoAudit) {
    execute(QStringLiteral("insert into PatientAccessLog (OrgID, PatientID, AccessDate, AccessUserID, "
                           "LastAccessTimeForDate) values ('ORG1', 101, '2026-11-04', 'nurse1', '1899-12-30 14:20')"));
    runStep(QStringLiteral("report"), ProcessMergePatientAccessLog);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"PATIENTACCESSLOG:",
                                                 "Source record found for 11/04/26 14:20 for user nurse1 and NOT "
                                                 "FOUND on target.  Source record will be moved to target."}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// LastAccessTimeForDate is left out of the insert and so is null. The step treats that as an error
// that aborts the merge and does not skip the row.
TEST_F(PerDayMergeTest, AccessLogRowWithoutLastAccessFailsNamingTheTable) {
    execute(QStringLiteral("insert into PatientAccessLog (OrgID, PatientID, AccessDate, AccessUserID) values "
                           "('ORG1', 101, '2026-11-04', 'nurse1')"));
    run(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack);
    // The procedure name and the table name at the end of the description are what tell support
    // where a run stopped, so both are part of the expected behaviour. Only the end of the
    // description is compared, since the text before it comes from the error itself.
    EXPECT_EQ(gErrProcedure, "ProcessMergePatientAccessLog");
    EXPECT_TRUE(gErrDescription.endsWith(QStringLiteral("   LabType: PatientAccessLog"))) << gErrDescription.toStdString();
    // The row is still under the source, which shows that the abort undid the run's changes.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientAccessLog where PatientID = 101")), 1);
}

// Rows are matched by day alone. 11/05 exists on both sides, so the target's note wins and the
// source's is lost apart from its delete audit; 11/06 and 11/07 are free on the target and move.
TEST_F(PerDayMergeTest, PatientDataForDateKeepsTargetDaysAndAuditsEveryMove) {
    // The 11/06 comment is two blanks, a value that counts as empty once trimmed. It checks that a
    // day moves, and is audited, even when its comment has nothing to show.
    execute(QStringLiteral("insert into PatientDataForDate (OrgID, PatientID, DataDate, SignoutSheetComments) values "
                           "('ORG1', 101, '2026-11-05', 'source note'), ('ORG1', 101, '2026-11-06', '  '), "
                           "('ORG1', 101, '2026-11-07', 'watch o''clock'), ('ORG1', 102, '2026-11-05', 'target note')"));
    runStep(QStringLiteral("merge"), ProcessMergePatientDataForDate);
    ASSERT_FALSE(ctx.MergeAborted);
    const QString heading = QStringLiteral("PATIENTDATAFORDATE:");
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {heading, QStringLiteral("Source record found for 11/05/26 and FOUND on target.  Source "
                                                    "record was ignored.")},
                           {heading, QStringLiteral("Source record found for 11/06/26 and NOT FOUND on target.  Source "
                                                    "record was moved to target.")},
                           {heading, QStringLiteral("Source record found for 11/07/26 and NOT FOUND on target.  Source "
                                                    "record was moved to target.")}}));
    // The blanks of 11/06 must arrive untrimmed: the separator and the two stored blanks make
    // three spaces before the comma in the expected text.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(to_char(DataDate, 'MM-DD') || ' ' || SignoutSheetComments, ',' "
                                  "order by DataDate) from PatientDataForDate where PatientID = 102")),
              QStringLiteral("11-05 target note,11-06   ,11-07 watch o'clock"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from PatientDataForDate where PatientID = 101")), 0);
    // All three source rows leave, so there are three delete audits: the dropped 11/05 and the
    // moved 11/06 and 11/07.
    EXPECT_EQ(audits("DelMrg", "PatientDataForDate"), 3);
    // A moved day arrives with its insert audit, with or without a comment.
    EXPECT_EQ(audits("InsMrg", "PatientDataForDate"), 2);
}

// The newer store's sign-out comments merge by day with the per-day rows,
// each with its report line.
TEST_F(PerDayMergeTest, SignoutCommentsKeepTargetDaysAndMoveTheOthersWithALine) {
    // Only SignoutSheetComments is filled, so the step has no PatientDataForDate rows to report
    // and every expected line carries the SIGNOUTSHEETCOMMENTS heading.
    execute(QStringLiteral("insert into SignoutSheetComments (OrgID, PatientID, DataDate, SignoutSheetComments) values "
                           "('ORG1', 101, '2026-11-05', 'source note'), ('ORG1', 101, '2026-11-07', 'watch o''clock'), "
                           "('ORG1', 102, '2026-11-05', 'target note')"));
    // This is the same step as in the test above; it handles both tables in one call.
    runStep(QStringLiteral("merge"), ProcessMergePatientDataForDate);
    ASSERT_FALSE(ctx.MergeAborted);
    // There is no filter on the patient, so the result also proves that no comment is left under
    // 101.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(PatientID || ' ' || to_char(DataDate, 'MM-DD') || ' ' || "
                                  "SignoutSheetComments, ',' order by PatientID, DataDate) from SignoutSheetComments")),
              QStringLiteral("102 11-05 target note,102 11-07 watch o'clock"));
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {QStringLiteral("SIGNOUTSHEETCOMMENTS:"),
                            QStringLiteral("Source comment found for 11/05/26 and FOUND on target.  Source comment was "
                                           "ignored.")},
                           {QStringLiteral("SIGNOUTSHEETCOMMENTS:"),
                            QStringLiteral("Source comment found for 11/07/26 and NOT FOUND on target.  Source comment "
                                           "was moved to target.")}}));
    EXPECT_EQ(audits("DelMrg", "SignoutSheetComments"), 2);
    EXPECT_EQ(audits("InsMrg", "SignoutSheetComments"), 1);
}

// Cover is judged by whole days. Stay 502 ends on 11/05 at 08:00 and 503 begins that day at 12:00,
// so both cover 11/05: the row moves to 502 and a copy goes to 503. 11/04 falls in 502 alone.
// 11/06 falls in 503, which already has its own row for that day, so the source's row is dropped.
// The source's first day, 11/02, has no target stay, but it has no day row either and does not
// stop the merge.
TEST_F(PerDayMergeTest, AdmissionDayCoveredByTwoTargetStaysMovesToEarlierAndCopiesToLater) {
    // Target: stay 502 11/03 10:00 to 11/05 08:00, readmitted as 503 on 11/05 12:00.
    // Source stay 501: 11/02 09:00 to 11/06 09:00.
    execute(QStringLiteral(
        "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
        "('ORG1', 503, 102, '2026-11-05', '1899-12-30 12:00');"
        "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
        "('ORG1', 502, 102, '2026-11-05', '1899-12-30 08:00'), ('ORG1', 501, 101, '2026-11-06', '1899-12-30 09:00');"
        "insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary) values "
        "('ORG1', 101, 501, '2026-11-04', 'D1'), ('ORG1', 101, 501, '2026-11-05', 'D''2'), "
        "('ORG1', 101, 501, '2026-11-06', 'D3'), ('ORG1', 102, 503, '2026-11-06', 'T')"));
    runAdmissionData(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted);
    // The row T of stay 503 is unchanged, and D'2 appears twice, once for each stay that covers
    // 11/05.
    EXPECT_EQ(admissionRows(), QStringLiteral("102/502/11-04/D1,102/502/11-05/D'2,102/503/11-05/D'2,102/503/11-06/T"));
    const QString heading = QStringLiteral("ADMISSIONDATAFORDATE:");
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {heading, QStringLiteral("Source record found for 11/04/26 (AdmitID 501) and NOT FOUND on "
                                                    "the target service stay that covers it.  Source record was moved "
                                                    "to target.")},
                           {heading, QStringLiteral("Source record found for 11/05/26 (AdmitID 501) and NOT FOUND on "
                                                    "the target service stay that covers it.  Source record was moved "
                                                    "to target.")},
                           {heading, QStringLiteral("Source record found for 11/05/26 (AdmitID 501) and NOT FOUND on "
                                                    "a further target service stay that covers it.  Source record was "
                                                    "copied to that stay as well.")},
                           {heading, QStringLiteral("Source record found for 11/06/26 (AdmitID 501) and FOUND on "
                                                    "target.  Source record was ignored.")}}));
    // Two moves and a drop give delete audits; two moves and the copy insert audits.
    EXPECT_EQ(audits("DelMrg", "AdmissionDataForDate"), 3);
    EXPECT_EQ(audits("InsMrg", "AdmissionDataForDate"), 3);
    // A delete audit records the source row as it was, before it is given to the target.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'DelMrg' and PatientID = 101 "
                                   "and listchanges like '%PatientID' || chr(181) || '101' || chr(181) || "
                                   "'AdmitID' || chr(181) || '501' || chr(181) || '%'")),
              3);
    // The status text is set by the step itself and remains after it ends, so it can be read once
    // runStep returns.
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing daily admission data..."));
}

// Stay 501 has no discharge here, so its last day is taken from the clock: tomorrow is still
// walked, the day after is not. The dates use the database's current_date so that the test holds
// on whatever day it runs.
TEST_F(PerDayMergeTest, AdmissionDataOfAnOpenStayIsWalkedThroughTomorrow) {
    execute(QStringLiteral("insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary) "
                           "values ('ORG1', 101, 501, current_date + 1, 'tomorrow'), "
                           "('ORG1', 101, 501, current_date + 2, 'later')"));
    runAdmissionData(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted);
    // The day past the walk is dropped with its audit and a line, not left under the source.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(PatientID || '/' || AdmitID || '/' || DoctorIDPrimary, ',' "
                                  "order by DataDate) from AdmissionDataForDate")),
              QStringLiteral("102/502/tomorrow"));
    // The moved day's line, then the dropped one's.
    const std::vector<ReportLine> told = lines();
    // The size is asserted first because the checks below index into the vector. They compare only
    // the end of each message, since the date at its start changes from day to day.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[0].message.endsWith(QStringLiteral(" (AdmitID 501) and NOT FOUND on the target service stay that "
                                                        "covers it.  Source record was moved to target.")))
        << told[0].message.toStdString();
    EXPECT_EQ(told[1].heading, "ADMISSIONDATAFORDATE:");
    EXPECT_TRUE(told[1].message.endsWith(QStringLiteral(" (AdmitID 501) but no target service stay covers it.  "
                                                        "Source record was ignored in merge.")))
        << told[1].message.toStdString();
    // The move and the drop each leave a delete audit.
    EXPECT_EQ(audits("DelMrg", "AdmissionDataForDate"), 2);
}

// A day row that lies outside the source's own stays is dropped with a line and an audit, and the
// merge goes on. This differs from a day inside a source stay that no target stay covers, which
// aborts the merge in the refusal tests below.
TEST_F(PerDayMergeTest, AdmissionDataNoWalkGivesToATargetStayIsDroppedWithALine) {
    // The cases run in one database without a fresh fixture between them, so their order matters.
    // The last one deletes the source's stays and has to stay last, because the first two rely on
    // stay 501. Infant 103 is inserted with "on conflict do nothing" because two cases need it.
    struct Case {
        const char* name;
        const char* setup;
        const char* line;
    } cases[] = {
        {"a day before its stay", "insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate) values "
                                  "('ORG1', 101, 501, '2026-10-30')",
         "Source record found for 10/30/26 (AdmitID 501) but no target service stay covers it.  Source record was "
         "ignored in merge."},
        {"a stay that is not the source's",
         "insert into Infants (OrgID, PatientID) values ('ORG1', 103) on conflict do nothing; insert into "
         "InfantAdmits (OrgID, AdmitID, PatientID) values ('ORG1', 777, 103) on conflict do nothing; insert into "
         "AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate) values ('ORG1', 101, 777, '2026-11-04')",
         "Source record found for 11/04/26 (AdmitID 777) but no target service stay covers it.  Source record was "
         "ignored in merge."},
        {"a source without stays, a day before every target stay",
         "select pg_temp.delete_with_rows('infantadmits', 'PatientID = 101'); insert into Infants (OrgID, "
         "PatientID) values ('ORG1', 103) on conflict do nothing; insert into InfantAdmits (OrgID, AdmitID, "
         "PatientID) values ('ORG1', 999, 103); insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, "
         "DataDate) values ('ORG1', 101, 999, '2026-10-01')",
         "Source record found for 10/01/26 (AdmitID 999) but no target service stay covers it.  Source record was "
         "ignored in merge."},
    };
    for (const Case& c : cases) {
        // Clears the day rows, audits and report lines of the preceding case, so that the exact
        // counts below speak for one case only.
        execute(QStringLiteral("delete from AdmissionDataForDate; delete from AuditTrail; delete from "
                               "MergeReportRecords"));
        execute(QString::fromLatin1(c.setup));
        runAdmissionData(QStringLiteral("merge"));
        // EXPECT is used with the case name, not ASSERT, so a failing case is named and the others
        // still run.
        EXPECT_FALSE(ctx.MergeAborted) << c.name;
        EXPECT_EQ(count(QStringLiteral("select count(*) from AdmissionDataForDate where PatientID = 101")), 0) << c.name;
        EXPECT_EQ(audits("DelMrg", "AdmissionDataForDate"), 1) << c.name;
        EXPECT_EQ(lines(), (std::vector<ReportLine>{{"ADMISSIONDATAFORDATE:", QString::fromLatin1(c.line)}})) << c.name;
    }
}

// One situation in which the step must refuse to go on. The setup SQL runs after the test has
// stored its two day rows, and it changes only the target's stays.
struct AdmissionRefusal {
    const char* name;
    const char* setup;
    // Compared as a whole with the text shown to the user, so any change of wording in the step
    // has to be made here too, double spaces included.
    const char* message;
};

class AdmissionDataRefused : public PerDayMergeTest, public ::testing::WithParamInterface<AdmissionRefusal> {};

// A refusal must leave the database as it was. In DayInAGap the 11/04 row does have a covering
// target stay, so finding both rows under 101 and no audit at all afterwards shows that the whole
// step is undone, not just the day that failed.
TEST_P(AdmissionDataRefused, RollsBackWithItsMessage) {
    execute(QStringLiteral("insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate) values "
                           "('ORG1', 101, 501, '2026-11-04'), ('ORG1', 101, 501, '2026-11-06')"));
    execute(QString::fromLatin1(GetParam().setup));
    // Drops messages left from the setup, so that the single message expected below is the step's
    // own.
    scriptedUi().messages.clear();
    runAdmissionData(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(GetParam().message));
    EXPECT_EQ(scriptedUi().messages[0].title, "Critical Error");
    EXPECT_EQ(count(QStringLiteral("select count(*) from AdmissionDataForDate where PatientID = 101")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// NoTargetStay leaves the target with no stay to receive anything. DayInAGap ends stay 502 on
// 11/05 with no readmission, so 11/06, which is inside the open source stay 501, has nowhere to
// go, and the message names that day.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdmissionDataRefused,
    ::testing::Values(
        AdmissionRefusal{"NoTargetStay", "delete from InfantAdmits where PatientID = 102",
                         "Could not find Target Hospital Stays that match Source Hospital Stays for "
                         "AdmissionDataForDate.  This is a serious problem.  Please contact technical support and "
                         "report this error."},
        AdmissionRefusal{"DayInAGap",
                         "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                         "values ('ORG1', 502, 102, '2026-11-05', '1899-12-30 08:00')",
                         "Could not find a Target Hospital Stays for the date of 11/06/26 for AdmissionDataForDate.  "
                         "This should not have happened.  Please contact technical support and report this error."}),
    [](const auto& info) { return std::string(info.param.name); });

// With no source stay to walk, the step places the rows by their date against the target's stays
// and disregards the AdmitID they carry. 11/04 falls in 502 and moves there; 10/01 comes before it
// and is dropped. Having no source stays is not a refusal, so no message may appear.
TEST_F(PerDayMergeTest, SourceWithoutStaysHasItsDayRowsPlacedByTheirDay) {
    deleteWithTheirRows(QStringLiteral("InfantAdmits"), QStringLiteral("PatientID = 101"));
    // The day rows name a stay that is not the source's.
    storeAdmission(cn(), QStringLiteral("ORG1"), 999, 103);
    // Stay 999 belongs to infant 103, so the AdmitID in these rows gives no link to a stay of the
    // source.
    execute(QStringLiteral("insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary) "
                           "values ('ORG1', 101, 999, '2026-11-04', 'D1'), ('ORG1', 101, 999, '2026-10-01', 'D0')"));
    runAdmissionData(QStringLiteral("merge"));
    EXPECT_FALSE(ctx.MergeAborted);
    EXPECT_TRUE(scriptedUi().messages.empty());
    // A day before every target stay is dropped.
    EXPECT_EQ(admissionRows(), QStringLiteral("102/502/11-04/D1"));
}

// Runs the steps in their real order. The day row must end up under a stay key that does not exist
// until the stay step has copied 501 in the same run.
TEST_F(PerDayMergeTest, InARunTheDayRowsFollowTheirStayToTheTarget) {
    // The target has no stay: the stay step copies the source's stay 501 under a new key.
    RegisterMergeStaySteps();
    // Removing 502 leaves the target without a stay, which would be the NoTargetStay refusal if
    // the stay step did not run first.
    execute(QStringLiteral(
        "insert into Departments (OrgID, DepartmentID, DeptName) values ('ORG1', 'N', 'NICU');"
        "delete from InfantAdmits where AdmitID = 502;"
        "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
        "DateStarted, TimeStarted) values ('ORG1', 601, 101, 501, 'N', '2026-11-02', '1899-12-30 09:00');"
        "insert into AdmissionDataForDate (OrgID, PatientID, AdmitID, DataDate, DoctorIDPrimary) values "
        "('ORG1', 101, 501, '2026-11-04', 'D1')"));
    run(QStringLiteral("merge"));
    ASSERT_FALSE(ctx.MergeAborted);
    // The new key is not known beforehand, so the query compares the two AdmitIDs instead of
    // naming one. The join pairs every day row with every target stay, so a single 102/true also
    // proves that there is exactly one of each.
    EXPECT_EQ(rows(QStringLiteral("select string_agg(a.PatientID || '/' || (a.AdmitID = s.AdmitID), ',') from "
                                  "AdmissionDataForDate a, InfantAdmits s where s.PatientID = 102")),
              QStringLiteral("102/true"));
}

} // namespace
} // namespace tavrel::test

// Outbound flowsheet documents: the walk of the source's stays day by day,
// moved and dropped revisions with their transmission history, and the
// target's flowsheet of each day made ready to send again.
#include "MergeFixture.h"
#include "support/References.h"

#include "merge/modMergeFlowsheets.h"

namespace tavrel::test {
namespace {

// Stores revisions of flowsheet documents for source and target, runs ProcessMergeFlowsheets and
// checks where each revision, its transmission rows and its report line end up. The step depends
// on more than these rows: SetUp enables the document type and the settings and fixes the server
// clock, and runFlowsheets fills SourceStaysCache, without which the step refuses a source that
// has documents. Afterwards flowsheets shows the surviving and newly made revisions as short
// texts.
class FlowsheetMergeTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        execute(QStringLiteral("update InterfaceDocTypes set Enabled = 1 where NoteTypeID = 'FS'"));
        for (const char* key : {"NursingFlowSheetEnabled", "UseCorvantaInterface", "CorvantaMDM"})
            settings->insert(QString::fromLatin1(key), true);
        // The walk over the days ends relative to the server's date, so this fixes the last walked
        // day at 2026-11-21.
        serverClock("2026-11-20 12:00:00");
    }

    // Replaces the database's clock function with one that returns a constant. The moment is put
    // into the text because a function definition takes no bound values, and the return type has
    // to stay, since 'create or replace' cannot change it.
    void serverClock(const char* moment) {
        execute(QStringLiteral("create or replace function dbo.CVTGetDate() returns timestamp(3) language sql stable "
                               "as $$ select timestamp '%1' $$")
                    .arg(QString::fromLatin1(moment)));
    }

    // One revision of a flowsheet document with `queued` transmission rows and two text lines.
    void revision(int patient, int admitID, const char* day, int interfaceID, int rev, int queued = 0,
                  int state = 0) {
        // The id goes into InterfaceID here and into DocumentID in the two outbound tables below;
        // together with the revision it ties the three.
        execute(QStringLiteral("insert into Flowsheets (OrgID, PatientID, AdmitID, FlowsheetDate, InterfaceID, "
                               "Revision, MDMInterfaceState) values ('ORG1', $1, $2, $3, $4, $5, $6)"),
                {patient, admitID, QString::fromLatin1(day), interfaceID, rev, state});
        for (int i = 0; i < queued; ++i)
            execute(QStringLiteral("insert into InterfaceOutboundDocuments (PatientID, DocumentID, Revision, "
                                   "DocumentType) values ($1, $2, $3, 'FS')"),
                    {patient, interfaceID, rev});
        // Text lines name no patient, so they belong to a document by id and revision alone.
        for (int line = 1; line <= 2; ++line)
            execute(QStringLiteral("insert into InterfaceOutboundDocumentLines (DocumentID, Revision, SortOrder, "
                                   "LineText) values ($1, $2, $3, 'text')"),
                    {interfaceID, rev, line});
    }

    // The merge step as the run calls it, after the stay step has kept the source's stays.
    void runFlowsheets(const QString& mode = QStringLiteral("merge"), bool withCache = true) {
        // Without the cache the context's SourceStaysCache is left as it is, which lets a test
        // reach the refusal for missing stays.
        runStep(mode, [&](MergeContext& c) {
            if (withCache) {
                Recordset& stays = c.Open(c.rsLookup,
                                          QStringLiteral("select * from ListInfantHospitalStays where OrgID = $1 and "
                                                         "PatientID = $2 order by dbo.CombineDateTime(AdmitDate, "
                                                         "AdmitTime)"),
                                          {gOrgID, c.SourcePatientID});
                c.SourceStaysCache = CopyRecordset(stays, QString());
            }
            ProcessMergeFlowsheets(c);
        });
    }

    // "patient/stay/day interface.rev state", in key order.
    QStringList flowsheets() {
        // For example, '102/502/11-05 40.3 1' is patient 102, stay 502, November 5, document 40,
        // revision 3, state 1.
        QStringList out;
        const PgResult r = cn().exec(QStringLiteral(
            "select PatientID || '/' || AdmitID || '/' || to_char(FlowsheetDate, 'MM-DD') || ' ' || InterfaceID || '.' "
            "|| Revision || ' ' || MDMInterfaceState from Flowsheets order by FlowsheetID"));
        for (int i = 0; i < r.rows(); ++i) out << r.text(i, 0);
        return out;
    }

    // Fits moves only: a moved document is reported with 'Document ID', an ignored one with
    // 'InterfaceID'. The verb is 'will be' in report mode.
    static QString moved(const char* day, int id, int rev, const QString& suffix = {}, const char* verb = "was") {
        return QStringLiteral("Source record found for %1 (Document ID: %2 - rev#%3)  but no target record found.  "
                              "Source record %4 moved to target.")
                   .arg(QString::fromLatin1(day))
                   .arg(id)
                   .arg(rev)
                   .arg(QString::fromLatin1(verb)) +
               suffix;
    }
};

// The revisions have 0, 1 and 3 transmission rows, and each reports its own: no sentence, the
// singular one, and the plural with its number. Counting by document alone would give 4 for each.
TEST_F(FlowsheetMergeTest, EachRevisionMovesWithTheCountOfItsOwnTransmissions) {
    revision(kSource, 501, "2026-11-05", 40, 0, 0, 2);
    revision(kSource, 501, "2026-11-05", 40, 1, 1, 2);
    revision(kSource, 501, "2026-11-05", 40, 2, 3, 2);
    execute(QStringLiteral("update Flowsheets set Revised = 1 where Revision < 2"));
    runFlowsheets();
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"MDM FLOWSHEETS:", moved("11/05/26", 40, 0)},
                           {"MDM FLOWSHEETS:", moved("11/05/26", 40, 1,
                                                     " Also one Transmission History record tied to this MDM "
                                                     "Flowsheet record was moved as well.")},
                           {"MDM FLOWSHEETS:", moved("11/05/26", 40, 2,
                                                     " Also 3 Transmission History records tied to this MDM "
                                                     "Flowsheet record was moved as well.")}}));
    // The sent revision 2 is superseded by a new one, ready to send.
    EXPECT_EQ(flowsheets(), (QStringList{"102/502/11-05 40.0 2", "102/502/11-05 40.1 2", "102/502/11-05 40.2 2",
                                         "102/502/11-05 40.3 1"}));
    // All 0 + 1 + 3 transmission rows now name the target. The 6 text lines are two for each of
    // the three stored revisions, so the added revision 3 brings none.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceOutboundDocuments where PatientID = 102")), 4);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceOutboundDocumentLines")), 6);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'Flowsheets' and UpdateType = "
                                   "'DelMrg'")),
              3);
    // Three, not four: the added revision 3 is not audited as a merge insertion.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'Flowsheets' and UpdateType = "
                                   "'InsMrg'")),
              3);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing MDM Flowsheets..."));
}

// Source document 40 falls on a day for which the target already has document 60, so it is dropped
// with both transmission rows and its text. Document 60 is in state 1 already and is updated in
// place, while the moved 41, in state 0, gets a new revision in state 1.
TEST_F(FlowsheetMergeTest, ADayTheTargetStayHasDropsTheRevisionsWithTheirHistoryAndTouchesTheTargets) {
    revision(kTarget, 502, "2026-11-05", 60, 0, 0, 1);
    revision(kSource, 501, "2026-11-05", 40, 0, 2);
    revision(kSource, 501, "2026-11-06", 41, 0);
    runFlowsheets(QStringLiteral("report"));
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"MDM FLOWSHEETS:", "Source record found for 11/05/26 (InterfaceID: 40 - rev#0) has the "
                                               "same date as one found for target.  Source record will be ignored in "
                                               "merge. Also 2 Transmission History records tied to this MDM "
                                               "Flowsheet record will be ignored as well."},
                           {"MDM FLOWSHEETS:", moved("11/06/26", 41, 0, {}, "will be")}}));
    EXPECT_EQ(flowsheets(), (QStringList{"102/502/11-05 60.0 1", "102/502/11-06 41.0 0", "102/502/11-06 41.1 1"}));
    // Only UpdatedBy shows that the target's row was touched, because its revision and state stay
    // the same.
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedBy from Flowsheets where InterfaceID = 60")).toString(),
              QStringLiteral("merger"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceOutboundDocuments")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceOutboundDocumentLines where DocumentID = 40")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// Stay 502 ends at 12:00 on 11/10 and stay 503 begins at 14:00, so the day belongs to both and the
// source's document fits neither alone. Both its revisions are dropped, and the target gets a
// flowsheet for each stay, although it had none on that day.
TEST_F(FlowsheetMergeTest, ADayOfTwoTargetStaysIsAmbiguousAndBothStaysGetTheirFlowsheet) {
    // The target is discharged and readmitted on 11/10.
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                           "values ('ORG1', 502, 102, '2026-11-10', '1899-12-30 12:00')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('ORG1', 503, 102, '2026-11-10', '1899-12-30 14:00')"));
    revision(kSource, 501, "2026-11-10", 40, 0, 1);
    revision(kSource, 501, "2026-11-10", 40, 1);
    runFlowsheets();
    const QString ambiguous = QStringLiteral(
        "Two or more hospital stays exists for the target on the same day as the source MDM Flowsheet record found "
        "for 11/10/26 (InterfaceID: 40 - rev#%1).  Because the target hospital stay record is ambigious, the source "
        "record was ignored in merge.");
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"MDM FLOWSHEETS:", ambiguous.arg(0) + " Also one Transmission History record tied to "
                                                                  "this MDM Flowsheet record was ignored as well."},
                           {"MDM FLOWSHEETS:", ambiguous.arg(1)}}));
    // Only patient, stay and day are compared; the document ids of the target's new rows are left
    // open.
    const QStringList rows = flowsheets();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("102/502/11-10 "))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("102/503/11-10 "))) << rows[1].toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'DelMrg' and TableName = "
                                   "'InterfaceOutboundDocuments'")),
              1);
}

// Of 41 and 42 on one day only 41, the lower id, moves, although 42 was stored first. With the
// clock at 2026-11-20 the walk takes in 11/21 but not 11/22. Document 45 names stay 777, which is
// not among the source's cached stays, so it is not reached.
TEST_F(FlowsheetMergeTest, TheWalkReachesOnlyTheFirstDocumentOfADayOfACachedStayUpToTheDayAfterTheServerDate) {
    revision(kSource, 501, "2026-11-06", 42, 0);
    revision(kSource, 501, "2026-11-06", 41, 0);
    revision(kSource, 501, "2026-11-21", 43, 0);   // the server's date + 1: walked
    revision(kSource, 501, "2026-11-22", 44, 0);   // + 2: not walked
    storeAdmission(cn(), QStringLiteral("ORG1"), 777, 103);
    revision(kSource, 777, "2026-11-07", 45, 0);   // no stay of the source's
    runFlowsheets();
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"MDM FLOWSHEETS:", moved("11/06/26", 41, 0)},
                                                {"MDM FLOWSHEETS:", moved("11/21/26", 43, 0)}}));
    // Documents the walk does not reach stay with the source and get no report line.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(InterfaceID::text, ',' order by InterfaceID) from Flowsheets "
                                    "where PatientID = 101"))
                  .toString(),
              QStringLiteral("42,44,45"));
}

TEST_F(FlowsheetMergeTest, RefusalsStopTheRunWithTheirMessage) {
    // The case that deletes the target's stays comes last, as the loop does not restore them and
    // the case before it needs a stay that starts after 11/02.
    struct Case {
        const char* name;
        bool withCache;
        const char* setUp;
        const char* day;
        QString message;
    } cases[] = {
        {"no cache", false, nullptr, "2026-11-05",
         "Could not find the Source Hospital Stays cache for MDM Flowsheet.  This is a serious problem.  Please "
         "contact technical support and report this error."},
        {"day before the target's stay", true, nullptr, "2026-11-02",
         "Could not find a Target Hospital Stays for the date of 11/02/26 for MDM Flowsheet.  This should not have "
         "happened.  Please contact technical support and report this error."},
        {"no target stay", true, "delete from InfantAdmits where PatientID = 102", "2026-11-05",
         "Could not find Target Hospital Stays that match Source Hospital Stays for MDM Flowsheet.  This is a serious "
         "problem.  Please contact technical support and report this error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal leaves the document with the source, so the row of the previous case is still
        // there and would raise the count of 1 expected below.
        execute(QStringLiteral("delete from Flowsheets"));
        if (c.setUp) execute(QString::fromLatin1(c.setUp));
        revision(kSource, 501, c.day, 40, 0);
        scriptedUi().messages.clear();
        runFlowsheets(QStringLiteral("merge"), c.withCache);
        EXPECT_TRUE(ctx.MergeAborted);
        EXPECT_TRUE(ctx.MergeRolledBack);
        // Fatal, because messages[0] is read next; the checks above let the case go on.
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, c.message);
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Critical Error"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from Flowsheets where PatientID = 101")), 1);
    }
}

// The missing cache that stops the run in the refusals does no harm here: with no documents to
// merge, the step ends without asking for the stays.
TEST_F(FlowsheetMergeTest, ASourceWithoutDocumentsNeedsNoStays) {
    runFlowsheets(QStringLiteral("merge"), false);
    EXPECT_FALSE(ctx.MergeAborted);
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(lines().empty());
}

} // namespace
} // namespace tavrel::test

// Event flowsheets: carried unless their nursing rows, procedure or task stayed
// behind or the target has the same event; the target's nursing rows lose
// their links to the events that were not carried.
#include "MergeFixture.h"

#include "merge/modMergeEventFlowsheets.h"

namespace tavrel::test {
namespace {

// Hands ProcessMergeEventFlowsheet source and target events plus three lists of ids that earlier
// steps left behind, then checks what was carried, reported and audited. Helpers store the rows,
// fill the lists in MergeContext and run the step; the tests then read the tables and ctx back.
// The step both reads and extends UnmergedEventFlowsheetIDs, so a test gives its starting value
// and compares the final one.
class EventFlowsheetMergeTest : public MergeTest {
protected:
    // One text fills both columns: '2026-11-05 08:00' becomes StartDate 2026-11-05 and StartTime
    // 1899-12-30 08:00. AdmitID is not set, and an omitted link is stored as null.
    void event(int id, int patient, const QVariant& type, const char* start, const QVariant& linked = {}) {
        execute(QStringLiteral("insert into EventFlowsheets (EventFlowsheetID, OrgID, PatientID, EventType, StartDate, "
                               "StartTime, LinkedID) values ($1, 'ORG1', $2, $3, $4::timestamp::date, "
                               "'1899-12-30'::date + $4::timestamp::time, $5)"),
                {id, patient, type, QString::fromLatin1(start), linked});
    }

    void vitals(int id, int patient, int eventFlowsheet) {
        execute(QStringLiteral("insert into NrsVitals (OrgID, NrsVitalsID, PatientID, DataDate, DataTime, "
                               "EventFlowsheetID) values ('ORG1', $1, $2, '2026-11-05', '1899-12-30 08:00', $3)"),
                {id, patient, eventFlowsheet});
    }

    // Runs the step with the lists the earlier steps of the run would have left.
    void runEvents(const QString& mode, const QString& nursing, const QString& procedures, const QString& tasks) {
        runStep(mode, [&](MergeContext& c) {
            c.UnmergedEventFlowsheetIDs = nursing;
            c.UnmergedProcedureIDs = procedures;
            c.UnmergedTaskIDs = tasks;
            ProcessMergeEventFlowsheet(c);
        });
    }

    // Gives 'id@stay' pairs in id order; a null AdmitID reads as -1, which keeps it apart from a
    // stored stay of 0.
    QString events(int patient) {
        return scalar(QStringLiteral("select coalesce(string_agg(EventFlowsheetID || '@' || coalesce(AdmitID, -1), ',' "
                                     "order by EventFlowsheetID), '') from EventFlowsheets where PatientID = $1"),
                      {patient})
            .toString();
    }

    // The type arrives with its quotes, or as a bare NULL, and rest starts with its own blank,
    // because nothing is added when the parts are joined.
    static ReportLine line(const char* type, const char* moment, const char* rest) {
        return {"EventFlowsheets:", QStringLiteral("Source record found for ") + QString::fromLatin1(type) +
                                        QStringLiteral(" at ") + QString::fromLatin1(moment) +
                                        QString::fromLatin1(rest)};
    }
};

// Event 3 links to 3, which is only part of the listed 34, so ids have to match whole. Event 4
// links to 12, listed for procedures but not for tasks, and event 8 links to 34 under a type that
// is neither; both move. Types compare without regard to case: PROCEDURE and task are recognised,
// and Note meets the target's note.
TEST_F(EventFlowsheetMergeTest, TheFirstTestThatHoldsDecidesEachEvent) {
    event(1, kSource, "Vitals", "2026-11-05 08:00");
    event(2, kSource, "PROCEDURE", "2026-11-05 09:00", 34);
    event(3, kSource, "Procedure", "2026-11-02 12:00", 3);     // before every target stay
    event(4, kSource, "Task", "2026-11-05 10:00", 12);         // a procedure's id, not a task's
    event(5, kSource, "task", "2026-11-05 11:00", 15);
    event(6, kSource, "Note", "2026-11-06 10:00");
    event(7, kSource, "", "2026-11-07 10:00");
    event(8, kSource, "O'Brien check", "2026-11-08 10:00", 34);
    event(60, kTarget, "note", "2026-11-06 10:00");
    event(70, kTarget, "", "2026-11-07 10:00");

    runEvents(QStringLiteral("merge"), QStringLiteral("1"), QStringLiteral("12,34"), QStringLiteral("15"));
    ASSERT_FALSE(ctx.MergeAborted);
    // Lines follow the start moment, not the id, so event 3 of 11/02 leads.
    EXPECT_EQ(lines(),
              (std::vector<ReportLine>{
                  line("'Procedure'", "11/02/26 12:00",
                       " but no target record found.  Source record was moved to target."),
                  line("'Vitals'", "11/05/26 08:00",
                       " but one or more flowsheet records were not merged. Source record was ignored in merge."),
                  line("'PROCEDURE'", "11/05/26 09:00",
                       " but associated Procedure was not merged. Source record was ignored in merge."),
                  line("'Task'", "11/05/26 10:00", " but no target record found.  Source record was moved to target."),
                  line("'task'", "11/05/26 11:00",
                       " but associated General Task was not merged. Source record was ignored in merge."),
                  line("'Note'", "11/06/26 10:00",
                       " has the same EventType and start date/time as one found for target.  Source record was "
                       "ignored in merge."),
                  line("NULL", "11/07/26 10:00", " but no target record found.  Source record was moved to target."),
                  line("'O''Brien check'", "11/08/26 10:00",
                       " but no target record found.  Source record was moved to target.")}));
    // The 1 handed in stays in front and is not repeated; the dropped 2, 5 and 6 are appended.
    EXPECT_EQ(ctx.UnmergedEventFlowsheetIDs, QStringLiteral("1,2,5,6"));
    EXPECT_EQ(events(kSource), QString());
    // Event 3 gets stay 0 because it starts before the target's stays; the target's own 60 and 70
    // keep their null stay.
    EXPECT_EQ(events(kTarget), QStringLiteral("3@0,4@502,7@502,8@502,60@-1,70@-1"));
    // Four moved and four dropped events alike leave the source with a DelMrg audit.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'EventFlowsheets' and "
                                   "UpdateType = 'DelMrg'")),
              8);
    EXPECT_EQ(ctx.StatusMessage, QStringLiteral("Processing event flowsheets..."));
}

// Links have to be cleared by the list as it stands after the events are handled: it starts as 9,
// and 6 joins it only when event 6 meets the target's event 60.
TEST_F(EventFlowsheetMergeTest, TheTargetsNursingRowsLoseTheirLinksToEventsNotCarried) {
    event(6, kSource, "Note", "2026-11-06 10:00");
    event(60, kTarget, "Note", "2026-11-06 10:00");
    event(3, kSource, "Note", "2026-11-09 10:00");
    vitals(1, kTarget, 6);    // moved there by the nursing step, its event dropped here
    vitals(2, kTarget, 9);    // its event dropped by the nursing step
    vitals(3, kTarget, 3);    // its event moves
    vitals(4, kTarget, 60);
    vitals(5, kSource, 9);    // the source's rows are not the target's
    runEvents(QStringLiteral("report"), QStringLiteral("9"), {}, {});
    EXPECT_EQ(ctx.UnmergedEventFlowsheetIDs, QStringLiteral("9,6"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(NrsVitalsID || '>' || coalesce(EventFlowsheetID, 0), ',' order "
                                    "by NrsVitalsID) from NrsVitals"))
                  .toString(),
              QStringLiteral("1>0,2>0,3>3,4>60,5>9"));
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].message.endsWith(QStringLiteral("Source record will be ignored in merge.")));
    EXPECT_TRUE(written[1].message.endsWith(QStringLiteral("Source record will be moved to target.")));
    // Report mode changes the rows too, but words its lines as 'will be' and writes no audit.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// The first run lists only a procedure, so link 9 survives; the second lists event 9 itself and
// clears the link with no source event to handle.
TEST_F(EventFlowsheetMergeTest, WithoutSourceEventsTheListedLinksAreStillCleared) {
    vitals(1, kTarget, 9);
    runEvents(QStringLiteral("merge"), {}, QStringLiteral("12"), {});
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(scalar(QStringLiteral("select EventFlowsheetID from NrsVitals")).toInt(), 9);
    runEvents(QStringLiteral("merge"), QStringLiteral("9"), {}, {});
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(scalar(QStringLiteral("select EventFlowsheetID from NrsVitals")).isNull());
    // The cleared target row has its change audit.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'ChgMrg' and TableName = "
                                   "'NrsVitals' and PatientID = 102")),
              1);
}

TEST_F(EventFlowsheetMergeTest, AnEventWithoutTypeTakesTheFailurePath) {
    // A null type aborts the step, and after the rollback the event is still the source's, with
    // its null stay.
    event(1, kSource, QVariant(), "2026-11-05 08:00");
    runEvents(QStringLiteral("merge"), {}, {}, {});
    EXPECT_TRUE(ctx.MergeAborted);
    EXPECT_TRUE(ctx.MergeRolledBack);
    EXPECT_EQ(events(kSource), QStringLiteral("1@-1"));
}

} // namespace
} // namespace tavrel::test

/*
 * Drives the interop host through its public calls and reads the results back from database rows,
 * shared counters and scripted dialogs. The database fixtures put a fresh host on top of the base
 * fixture, and the global organisation and user decide which rows a call touches. Locks,
 * notifications and topic numbering use that setup directly, while the O2 repair tests add therapy
 * runs and entries to it. The host screen tests need no database: they fill the screen registry,
 * open the windows through the scripted dialogs and empty the registry again. The last fixture
 * stores one run for each case and has its highest lasting percentage worked out anew.
 */
#include "host/HostScreens.h"
#include "host/InteropHost.h"

#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "data/RuntimeError.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QLabel>
#include <QSet>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

class HostOperationsTest : public test::DbTest {
protected:
    // The base fixture comes first, so the host is installed over a database that is already
    // there. The reset clears host state left by an earlier test; the notification test relies on
    // its counters starting at zero. NICU1 and jdoe are the values the later checks expect to find
    // in the stored rows.
    void SetUp() override {
        DbTest::SetUp();
        InteropHost::resetState();
        installInteropHost();
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("jdoe");
    }
    // Undoes SetUp in reverse: the host goes before the database fixture beneath it.
    void TearDown() override {
        InteropHost::resetState();
        resetInterop();
        DbTest::TearDown();
    }

    // Carries both out parameters of a reset call, so a test can check flag and text together. The
    // flag starts as false, so a call that never set it would read as a failure.
    struct ResetAnswer {
        QString message;
        bool succeeded = false;
    };
    ResetAnswer resetLock(const QString& screen) {
        ResetAnswer a;
        gInterop().ResetScreenLock(screen, a.message, a.succeeded);
        return a;
    }
    // Asks a new instance, where resetLock asks the shared one; both have to work on the same
    // database.
    ResetAnswer resetTopics() {
        ResetAnswer a;
        NewInterop()->ResetTopicSortOrders(a.message, a.succeeded);
        return a;
    }
};

// ---- notifications ------------------------------------------------------------

TEST_F(HostOperationsTest, NotificationsReachTheSharedStateFromEveryInstance) {
    // The calls are spread over the shared instance and separate new ones. FeedingCodesChanged is
    // raised once on each kind, so its count of 2 comes out only if the counters live outside the
    // instances.
    gInterop().PatientListOpening();
    gInterop().PatientListOpening();
    NewInterop()->DataRangesChanged();
    NewInterop()->FeedingCodesChanged();
    gInterop().FeedingCodesChanged();
    gInterop().ReminderRulesChanged();

    const InteropHost::Notifications& n = InteropHost::notifications();
    EXPECT_EQ(n.patientListOpenings, 2);
    EXPECT_EQ(n.dataRangesChanged, 1);
    EXPECT_EQ(n.feedingCodesChanged, 2);
    EXPECT_EQ(n.reminderRulesChanged, 1);
}

// ---- screen locks -------------------------------------------------------------

TEST_F(HostOperationsTest, ALockKeepsOthersOutUntilItIsReset) {
    // The test plays two users in one process by changing gUserID between the calls. The lock
    // moves from jdoe to bob and is then given back, while a row of another organisation for the
    // same screen stays in the table throughout.
    const QString screen = QStringLiteral("frmFlowsheetTabSetup");
    QString heldBy;
    ASSERT_TRUE(InteropHost::LockScreen(screen, heldBy));
    EXPECT_TRUE(InteropHost::LockScreen(screen, heldBy)) << "the holder may take its own lock again";

    // Another user on another workstation is kept out and told who holds it.
    execute(QStringLiteral("insert into HostScreenLocks (OrgID, ScreenName, UserID, Workstation) "
                           "values ('OTHER', 'frmFlowsheetTabSetup', 'ann', 'ward-pc')"));
    // The host reads the user at each call, so changing the global is enough to become bob. The
    // holder reported must be jdoe and not ann: her row has the same screen name, and only the
    // organisation tells the two locks apart.
    gUserID = QStringLiteral("bob");
    EXPECT_FALSE(InteropHost::LockScreen(screen, heldBy));
    EXPECT_EQ(heldBy, QStringLiteral("jdoe"));

    // Bob resets a lock that jdoe holds, so a reset does not depend on being the holder. Once it
    // is gone, bob's own attempt succeeds and the row carries his name.
    const ResetAnswer answer = resetLock(screen);
    EXPECT_TRUE(answer.succeeded);
    EXPECT_TRUE(answer.message.isEmpty());
    EXPECT_TRUE(InteropHost::LockScreen(screen, heldBy));
    EXPECT_EQ(scalar(QStringLiteral("select UserID from HostScreenLocks where OrgID = 'NICU1'")).toString(),
              QStringLiteral("bob"));
    // The other organisation's lock is not touched.
    EXPECT_EQ(scalar(QStringLiteral("select UserID from HostScreenLocks where OrgID = 'OTHER'")).toString(),
              QStringLiteral("ann"));

    // Leaving the screen gives only one's own lock back.
    gUserID = QStringLiteral("jdoe");
    // Jdoe no longer holds the lock, so this call must leave bob's row alone and the count stays
    // 1. Only bob's own call brings it to 0.
    InteropHost::UnlockScreen(screen);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HostScreenLocks where OrgID = 'NICU1'")).toInt(), 1);
    gUserID = QStringLiteral("bob");
    InteropHost::UnlockScreen(screen);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HostScreenLocks where OrgID = 'NICU1'")).toInt(), 0);
}

// A lock that is not there counts as reset: the caller gets success and no message, so it need not
// check first whether anybody holds the screen.
TEST_F(HostOperationsTest, ResettingALockThatNobodyHoldsSucceedsQuietly) {
    const ResetAnswer answer = resetLock(QStringLiteral("frmO2ViewDesigner"));
    EXPECT_TRUE(answer.succeeded);
    EXPECT_TRUE(answer.message.isEmpty());
}

TEST_F(HostOperationsTest, AResetThatCannotBeDoneAnswersWithTheReason) {
    // A name made only of blanks is treated as no name and refused, unlike a proper name without a
    // lock, which succeeds.
    ResetAnswer answer = resetLock(QStringLiteral("  "));
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.message, QStringLiteral("No screen was named whose lock is to be reset."));

    // Without its table the reset fails inside the database. The failure has to come back through
    // the two out parameters and not as an exception. Only the first line of the message is
    // compared, since the reason follows after the line break.
    execute(QStringLiteral("drop table HostScreenLocks"));
    answer = resetLock(QStringLiteral("frmMotherLink"));
    EXPECT_FALSE(answer.succeeded);
    EXPECT_TRUE(answer.message.startsWith(QStringLiteral("The lock of frmMotherLink could not be reset.\r\n")))
        << answer.message.toStdString();
}

// ---- outline topic sort orders ----------------------------------------------------

TEST_F(HostOperationsTest, TopicSortOrdersAreRenumberedInTheirPresentOrder) {
    execute(QStringLiteral("create table if not exists NoteLineCodes "
                           "(NoteLineCodeID citext primary key, NoteLineDescription citext, SortSeq integer)"));
    // The rows hold a tie at 5 and two topics without a number. GEN with 2 comes first and gets 1;
    // CV and RESP share 5 and get 2 and 3 in alphabetical order; NEU and SOC have null, go last
    // and get 4 and 5.
    execute(QStringLiteral("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, SortSeq) values "
                           "('RESP', 'Respiratory', 5), ('CV', 'Cardiovascular', 5), ('SOC', 'Social', null), "
                           "('GEN', 'General', 2), ('NEU', 'Neurologic', null)"));

    const ResetAnswer answer = resetTopics();
    ASSERT_TRUE(answer.succeeded) << answer.message.toStdString();
    EXPECT_TRUE(answer.message.isEmpty());
    // Joins the topics in the order of their new numbers. A topic still without a number would
    // make its piece null, and string_agg leaves nulls out, so it would be missing from the text.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(NoteLineCodeID || '=' || SortSeq, ',' order by SortSeq) "
                                    "from NoteLineCodes"))
                  .toString(),
              QStringLiteral("GEN=1,CV=2,RESP=3,NEU=4,SOC=5"));
}

TEST_F(HostOperationsTest, TopicSortOrdersCannotBeResetWithoutTopics) {
    // With cascade the drop also takes what depends on the table, which would otherwise stop it.
    // The call must then answer with its own sentence and not with the database's error.
    execute(QStringLiteral("drop table NoteLineCodes cascade"));
    const ResetAnswer answer = resetTopics();
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.message, QStringLiteral("The note outline topics could not be found in the database."));
}

// ---- O2 therapy flowsheet repair ------------------------------------------------------

class O2RepairTest : public HostOperationsTest {
protected:
    // The O2 runs and the run link of their entries, as the charting keeps them.
    void createRuns() {
        // Date and time of day sit in separate columns, and a time is stored on 1899-12-30, the
        // zero day of OLE Automation dates. A moment is therefore the day of one column plus the
        // clock time of the other.
        execute(QStringLiteral("create table if not exists InfantO2TherapyRuns (InfantO2TherapyRunID integer primary key, "
                               "OrgID citext, PatientID integer, StartDate timestamp(3), StartTime timestamp(3), "
                               "EndDate timestamp(3), EndTime timestamp(3))"));
        execute(QStringLiteral("alter table InfantO2TherapyRunDetails add column if not exists InfantO2TherapyRunID integer"));
        // The record numbers M7 and M8 are stored because the repair report prints them as MRN.
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber) values "
                               "('NICU1', 7, 'M7'), ('NICU1', 8, 'M8')"));
        // Infant 7 has a closed run from 1 March 08:00 to 2 March 12:00 and an open one from 3
        // March 06:00. Infant 8's open run starts on 1 March 00:00 and overlaps both, so a match
        // by time alone could pick the wrong infant's run.
        execute(QStringLiteral(
            "insert into InfantO2TherapyRuns values "
            "(1, 'NICU1', 7, '2024-03-01', '1899-12-30 08:00', '2024-03-02', '1899-12-30 12:00'), "
            "(2, 'NICU1', 7, '2024-03-03', '1899-12-30 06:00', null, null), "
            "(3, 'NICU1', 8, '2024-03-01', '1899-12-30 00:00', null, null)"));
    }
    // An entry on run 0 is one the merge moved and left unlinked: the run key
    // refuses it, so it is stored as the database holds it, past the key.
    void addDetail(int id, const char* org, int patient, int revised, const char* date, const char* time, int run) {
        test::storeInfant(cn(), QString::fromLatin1(org), patient);
        // The transaction is needed for the setting below: "set local" lasts until the transaction
        // ends and has no effect outside one. While the role is replica, PostgreSQL does not fire
        // the triggers that check foreign keys, so run 0 can be stored; after the commit the keys
        // are checked again.
        cn().BeginTrans();
        if (run == 0) execute(QStringLiteral("set local session_replication_role = replica"));
        execute(QStringLiteral("insert into InfantO2TherapyRunDetails (InfantO2TherapyRunDetailsID, OrgID, PatientID, "
                               "Revised, DataDate, DataTime, InfantO2TherapyRunID) values ($1, $2, $3, $4, $5::timestamp, "
                               "('1899-12-30 ' || $6)::timestamp, $7)"),
                {id, QString::fromLatin1(org), patient, revised, QString::fromLatin1(date), QString::fromLatin1(time), run});
        cn().CommitTrans();
    }
    // A null link also reads as 0 here, so 0 means that the entry is on no run, however that is
    // stored.
    int runOf(int detail) {
        return scalar(QStringLiteral("select InfantO2TherapyRunID from InfantO2TherapyRunDetails "
                                     "where InfantO2TherapyRunDetailsID = $1"),
                      {detail})
            .toInt();
    }
    // The repair records itself as a row of FeatureImplementations for the organisation, and
    // ExtraData holds its report.
    QString report() {
        return scalar(QStringLiteral("select ExtraData from FeatureImplementations "
                                     "where OrgID = 'NICU1' and FeatureName = 'o2therapyfix'"))
            .toString();
    }
};

TEST_F(O2RepairTest, WithoutRunsTheRunIsRecordedWithAnEmptyReport) {
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber) values ('NICU1', 7, 'M7')"));
    // Run 3 has to exist while the entry is stored, because the link is checked for any run but 0.
    // Dropping the table with cascade afterwards removes that key too and leaves the entry with
    // its link to 3.
    execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID, StartDate, StartTime) "
                           "values (3, 'NICU1', 7, '2024-03-01', '1899-12-30 00:00')"));
    addDetail(11, "NICU1", 7, 0, "2024-03-01", "10:00", 3);
    execute(QStringLiteral("drop table InfantO2TherapyRuns cascade"));
    gInterop().FixO2TherapyFlowsheets();

    PgResult r = cn().exec(QStringLiteral("select FeatureName, FeatureImplmentationDateTime, UpdatedBy, UpdatedOn, "
                                          "ExtraData from FeatureImplementations where OrgID = 'NICU1'"));
    ASSERT_EQ(r.rows(), 1);
    EXPECT_EQ(r.text(0, 0), QStringLiteral("o2therapyfix"));
    EXPECT_TRUE(r.value(0, 1).toDateTime().isValid());
    // Both columns must carry the same moment, so the repair may not read the clock once for each.
    EXPECT_EQ(r.value(0, 1), r.value(0, 3));
    EXPECT_EQ(r.text(0, 2), QStringLiteral("jdoe"));
    EXPECT_TRUE(r.text(0, 4).isEmpty());
    EXPECT_EQ(runOf(11), 3);   // an entry keeps its link: there is no run to put it on
}

// Each entry stands for one rule. Entry 11, on 1 March at 10:00, falls in run 1, and entry 12, on
// 3 March at 09:00, falls in open run 2. Entry 14 lies before the first start and stays unlinked;
// the superseded entry and the one of the other organisation are not touched at all.
TEST_F(O2RepairTest, EntriesOnNoRunOrAnotherInfantsRunAreLinkedToTheirOwnRun) {
    createRuns();
    addDetail(11, "NICU1", 7, 0, "2024-03-01", "10:00", 3);   // on infant 8's run
    addDetail(12, "NICU1", 7, 0, "2024-03-03", "09:00", 0);   // moved, not linked yet
    addDetail(13, "NICU1", 7, 0, "2024-03-01", "11:00", 1);   // already right
    addDetail(14, "NICU1", 7, 0, "2024-02-20", "09:00", 0);   // no run covers it
    addDetail(15, "NICU1", 7, 1, "2024-03-01", "09:00", 0);   // a superseded version
    addDetail(16, "OTHER", 7, 0, "2024-03-01", "09:00", 0);   // another organisation

    gInterop().FixO2TherapyFlowsheets();

    EXPECT_EQ(runOf(11), 1);
    EXPECT_EQ(runOf(12), 2);
    EXPECT_EQ(runOf(13), 1);
    EXPECT_EQ(runOf(14), 0);
    EXPECT_EQ(runOf(15), 0);
    EXPECT_EQ(runOf(16), 0);
    // The report has a line for infant and day of each entry that was moved, in order of date.
    // Entry 13 was already right and entry 14 found no run, so neither adds a line.
    EXPECT_EQ(report(), QStringLiteral("PatientID 7, MRN M7, 2024-03-01\r\nPatientID 7, MRN M7, 2024-03-03"));

    // A second run finds nothing more and keeps the report it has.
    gInterop().FixO2TherapyFlowsheets();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FeatureImplementations")).toInt(), 1);
    EXPECT_EQ(report(), QStringLiteral("PatientID 7, MRN M7, 2024-03-01\r\nPatientID 7, MRN M7, 2024-03-03"));
}

// Relinking and recording belong together: when the record cannot be written, the entry must be
// back on run 3. The error reaches the caller, and no transaction may stay open, or later
// statements on this connection would run inside it.
TEST_F(O2RepairTest, ARepairThatCannotBeRecordedChangesNothing) {
    createRuns();
    addDetail(11, "NICU1", 7, 0, "2024-03-01", "10:00", 3);
    execute(QStringLiteral("drop table FeatureImplementations"));

    EXPECT_THROW(gInterop().FixO2TherapyFlowsheets(), RuntimeError);
    EXPECT_EQ(runOf(11), 3);
    EXPECT_FALSE(cn().inTransaction());
}

// ---- host screens -------------------------------------------------------------

class HostScreensTest : public ::testing::Test {
protected:
    void SetUp() override { scriptedUi().reset(); }
    // The screen registry outlives a test, so each host name is taken out again, including one
    // that a test registered with a factory of its own.
    void TearDown() override {
        for (const HostScreenName& entry : hostScreenNames()) UnregisterScreen(QString::fromLatin1(entry.name));
        scriptedUi().reset();
    }
};

TEST_F(HostScreensTest, EveryHostScreenNameIsKnownOnce) {
    QSet<QString> names;
    for (const HostScreenName& entry : hostScreenNames()) {
        const QString name = QString::fromLatin1(entry.name);
        EXPECT_FALSE(names.contains(name)) << entry.name;
        names.insert(name);
    }
    // A name dropped from the table would leave whoever opens that screen with an error in place
    // of a window.
    for (const char* dispatched : {"frmInfantProblems", "frmGroupNoteComments", "frmSignoutSheetComments",
                                   "frmUserReports", "frmUserRoleSelect", "frmReminders", "frmLongTermProviders"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(dispatched))) << dispatched;
}

TEST_F(HostScreensTest, APlainHostWindowNamesItsScreenAndReturnsWhenClosed) {
    installHostScreens();
    struct Case {
        const char* name;
        const char* caption;
        // A plain function pointer takes only lambdas without captures. That is why the first case
        // builds its date again and does not use the variable moment.
        void (*open)(HostScreen&);
        const char* operation;
        QVariantList arguments;
    };
    const QDateTime moment(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC);
    // The cases cover the different ways to open a window, and each must leave its own operation
    // name and arguments behind. The cast in the second case is unchecked, so it may only be used
    // with a name for which a DispatchedHostScreen is created.
    const Case cases[] = {
        {"frmInfantProblems", "Infant Problems", [](HostScreen& s) { s.Open({QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC)}); },
         "Open", {moment}},
        {"frmLongTermProviders", "Referral Organizations", [](HostScreen& s) { static_cast<DispatchedHostScreen&>(s).ShowFrm(); },
         "ShowFrm", {}},
        {"frmMedicalGroup", "Medical Groups and Personnel Agencies", [](HostScreen& s) { s.ShowFrm({QStringLiteral("P")}); },
         "ShowFrm", {QStringLiteral("P")}},
        {"frmPatientDocumentation", "Patient Documentation", [](HostScreen& s) { s.OpenSecond({}); }, "OpenSecond", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shownTitle;
        QString shownLine;
        // Runs when the window is shown, the moment at which its title and text can be read, and
        // its result ends the showing. It captures locals of this loop pass by reference, so the
        // window has to be opened within the same pass.
        scriptedUi().onShow(QString::fromLatin1(c.name), [&](QDialog& d) {
            shownTitle = d.windowTitle();
            shownLine = d.findChild<QLabel*>(QStringLiteral("lblProvidedBy"))->text();
            return int(QDialog::Accepted);
        });
        std::unique_ptr<HostScreen> screen = CreateHostScreen(QString::fromLatin1(c.name));
        c.open(*screen);
        EXPECT_EQ(shownTitle, QString::fromLatin1(c.caption));
        EXPECT_EQ(shownLine, QStringLiteral("This screen is provided by the interop host."));
        // The screen object outlives its closing because the test owns it, so operation and
        // arguments can still be asked.
        EXPECT_EQ(screen->operation(), QString::fromLatin1(c.operation));
        EXPECT_EQ(screen->arguments(), c.arguments);
    }
    EXPECT_EQ(scriptedUi().shownScreens.size(), std::size(cases));
}

TEST_F(HostScreensTest, AScreenASubsystemProvidesIsNotReplacedByThePlainWindow) {
    // The order matters: this factory is registered before the host screens are installed, and the
    // installation has to leave a name that is already taken as it is.
    RegisterScreen(QStringLiteral("frmReminders"), [] {
        auto d = std::make_unique<QDialog>();
        d->setObjectName(QStringLiteral("frmReminders"));
        return d;
    });
    installHostScreens();

    std::unique_ptr<QDialog> own = CreateRegisteredScreen(QStringLiteral("frmReminders"));
    ASSERT_TRUE(own);
    EXPECT_FALSE(dynamic_cast<HostScreen*>(own.get()));
    // No one registered frmUserReports, so the host's window is given. The dialog is gone at the
    // end of the statement; the pointer is only tested for null.
    EXPECT_TRUE(dynamic_cast<HostScreen*>(CreateRegisteredScreen(QStringLiteral("frmUserReports")).get()));
}

// Two failures are kept apart: a name with no factory gives 429, while a factory that makes a
// dialog of another kind gives a type mismatch. The host screens are not installed here, so
// frmHospital is the only name this test registers.
TEST_F(HostScreensTest, AMissingOrForeignHostScreenIsAnError) {
    RegisterScreen(QStringLiteral("frmHospital"), [] { return std::make_unique<QDialog>(); });
    const auto numberOf = [](const QString& name) {
        try {
            CreateHostScreen(name);
        } catch (const RuntimeError& e) {
            return e.number();
        }
        // The lambda's result type is deduced, so both returns must have the type of number(),
        // hence the long literal. 0 means that no error was raised.
        return 0L;
    };
    EXPECT_EQ(numberOf(QStringLiteral("frmNoSuchHostScreen")), 429);
    EXPECT_EQ(numberOf(QStringLiteral("frmHospital")), err::TypeMismatch);
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

class O2RunRecalculation : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        InteropHost::resetState();
        installInteropHost();
        gOrgID = QStringLiteral("NICU1");
        test::storeInfant(cn(), gOrgID, 1);
    }
    void TearDown() override {
        InteropHost::resetState();
        resetInterop();
        DbTest::TearDown();
    }
    // Entries "hh:mm percent" on one day; an empty end leaves the run open.
    QVariant recalculated(const QStringList& entries, const QString& end) {
        // An empty end is stored as null in both end columns and so leaves the run open. The
        // percentage starts at 99, which none of the cases expects, so a calculation that wrote
        // nothing would be noticed.
        execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID, StartDate, "
                               "StartTime, EndDate, EndTime, MaxPercentGT2hrs) values (5, 'NICU1', 1, '2026-11-04', "
                               "'1899-12-30 08:00', case when $1 = '' then null else timestamp '2026-11-04' end, "
                               "case when $1 = '' then null else '1899-12-30'::timestamp + $1::time end, 99)"),
                {end});
        int id = 1;
        for (const QString& entry : entries) {
            // The value() call gives an empty string for an entry without a percentage, where an
            // index would run past the list; nullif then stores it as null.
            const QStringList parts = entry.split(u' ');
            execute(QStringLiteral("insert into InfantO2TherapyRunDetails (InfantO2TherapyRunDetailsID, "
                                   "InfantO2TherapyRunID, OrgID, PatientID, Revised, DataDate, DataTime, O2Percent) "
                                   "values ($1, 5, 'NICU1', 1, 0, '2026-11-04', '1899-12-30'::timestamp + $2::time, "
                                   "nullif($3, '')::double precision)"),
                    {id++, parts[0], parts.value(1)});
        }
        // A superseded version never counts.
        execute(QStringLiteral("insert into InfantO2TherapyRunDetails (InfantO2TherapyRunDetailsID, "
                               "InfantO2TherapyRunID, OrgID, PatientID, Revised, DataDate, DataTime, O2Percent) "
                               "values (99, 5, 'NICU1', 1, 1, '2026-11-04', '1899-12-30 08:00', 100)"));
        // The superseded entry stands at 100, above each percentage in the cases, so counting it
        // could push out the right answer.
        gInterop().RecalculateO2TherapyRun(5);
        return scalar(QStringLiteral("select MaxPercentGT2hrs from InfantO2TherapyRuns where InfantO2TherapyRunID = 5"));
    }
};

TEST_F(O2RunRecalculation, TheHighestPercentageKeptForMoreThanTwoHoursOnEnd) {
    struct Case {
        QStringList entries;
        QString end;
        QVariant expected;
    };
    // A percentage lasts until an entry with a different one, or until the run ends. In the first
    // case 21 lasts one hour, 30 two and a half and 40 half an hour, which leaves 30. In the
    // third, 25 lasts from 08:00 to 11:00, while 50 begins at the very end and has no length. In
    // the last, 60 lasts two hours and one minute, just enough.
    const Case cases[] = {
        // 30 from 09:00 to 11:30 through a repeat at 10:00; 40 only half an hour
        {{"08:00 21", "09:00 30", "10:00 30", "11:30 40"}, "12:00", 30.0},
        // exactly two hours is not more than two
        {{"08:00 21", "10:00 40"}, "12:00", QVariant()},
        // an open run ends at its latest entry
        {{"08:00 25", "10:30 25", "11:00 50"}, "", 25.0},
        {{"08:00 60"}, "10:01", 60.0},
    };
    for (const Case& c : cases) {
        // Each case uses run 5 and entry numbers from 1 again, so the rows of the one before must
        // go. Entries are deleted before the run they refer to.
        execute(QStringLiteral("delete from InfantO2TherapyRunDetails"));
        execute(QStringLiteral("delete from InfantO2TherapyRuns"));
        const QVariant value = recalculated(c.entries, c.end);
        const std::string entries = c.entries.join(u',').toStdString();
        EXPECT_EQ(value.isNull(), c.expected.isNull()) << entries;
        if (!c.expected.isNull()) {
            EXPECT_EQ(value.toDouble(), c.expected.toDouble()) << entries;
        }
    }
}

} // namespace
} // namespace tavrel

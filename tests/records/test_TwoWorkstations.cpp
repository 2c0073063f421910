// One record open on two workstations: A saves, then B. Each save writes only
// what its own user changed; a value both changed is refused to B, whose
// typing stays on the screen; the audit trail books each change to its user.
// And the one-open-stay rule holds when two Save Stay presses meet.
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "StaySiteTest.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/TimeBox.h"
#include "data/DE1.h"
#include "generate-unit/UnitGenerator.h"
#include "host/BirthRecordDialog.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"
#include "records/PregnancyData.h"
#include "records/registerRecords.h"
#include "startup/modSettings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <functional>
#include <libpq-fe.h>

using namespace tavrel;
using test::scriptedUi;

namespace {

// Tests compare this with the last message by plain equality, so the wording and both \r\n pairs
// have to match what the screens show, character for character.
const QString kChangedMeanwhile = QStringLiteral(
    "Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; requiring your changes "
    "to be cancelled.");
// Ends a column's name in the audit trail's listchanges text. audited() relies on it to tell whole
// names from parts of names.
const QChar kMark(0x00B5);

// Looks the child up by object name and by type together, so a box found under the right name but
// of another class counts as missing. ADD_FAILURE is used because the ASSERT macros need a
// function that returns void, and this one returns the box.
template <class Box>
Box* box(QWidget* screen, const char* name) {
    Box* found = screen->findChild<Box*>(QString::fromLatin1(name));
    if (!found) ADD_FAILURE() << "no box " << name;
    return found;
}

// Selects by the id kept as item data, not by the text shown. An id that is not in the list gives
// index -1 from findData, which leaves the combo with no selection.
void pick(QWidget* screen, const char* name, const char* id) {
    auto* combo = box<QComboBox>(screen, name);
    combo->setCurrentIndex(combo->findData(QString::fromLatin1(id)));
}

// The change rows (table and listed columns) each user's saves wrote.
class TwoWorkstationsBase : public test::StaySiteTest {
protected:
    // Whether one of the user's "Chg" rows of the table lists the column.
    bool audited(const char* user, const char* table, const char* column) {
        // The query narrows by user, table and kind of change. The column is matched afterwards in
        // the loop, because one row can list several columns in a single text.
        const PgResult rows = cn().exec(QStringLiteral("select listchanges from AuditTrail where UpdateUser = $1 "
                                                       "and TableName = $2 and UpdateType = 'Chg'"),
                                        {QString::fromLatin1(user), QString::fromLatin1(table)});
        // A name counts only when it is whole: it must open the text or follow a mark, and a mark
        // must come after it. Asking for "Weight" looks for "Weightµ" at the start or "µWeightµ"
        // further on, so a row listing "WorkingWeightµ" does not match.
        const QString listed = QString::fromLatin1(column) + kMark;
        for (int i = 0; i < rows.rows(); ++i)
            if (rows.text(i, 0).startsWith(listed) || rows.text(i, 0).contains(kMark + listed)) return true;
        return false;
    }
    // Gives an empty text when nothing was shown, so a test that expects a message fails on the
    // comparison instead of reading the back of an empty list.
    QString lastMessage() const { return scriptedUi().messages.empty() ? QString() : scriptedUi().messages.back().text; }
};

// ---------------------------------------------------------------- admission screens and department stays

// An infant admitted on 03/05/2024 08:00 (weights 1400 g) with its stay in the
// unit's own service, room N-C47.
class StayTwoWorkstationsTest : public TwoWorkstationsBase {
protected:
    void SetUp() override {
        setUpStaySite(QStringLiteral("A"));
        // Two active doctors are needed: the record starts with NEO07 everywhere, and a change to
        // PED09 then shows which of the two doctor columns a save wrote.
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('NEO07', 1, 'Ann', 'Attending', 'D'), ('PED09', 1, 'Bea', 'Pediatrics', 'D')");
        // Times of day are stored on the fixed date 1899-12-30, with the real day in the date
        // column beside them. DateTeamReturned is left null here, and the reset at the end of each
        // case puts it back to null.
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, referredby, "
                "DoctorIDAdmit, DoctorIDPrimary, AccountNumber) values "
                "('A1', 31, 7, '2024-03-05', '1899-12-30 08:00', 1400, 'U', 'NEO07', 'NEO07', 'ACC1')");
        // This row carries the same date and time as the admission. Moving the admission to 07:30
        // is expected to move this row too, which is why the first case below reads "07:30/2250".
        execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight, WorkingWeight) "
                "values ('A1', 7, 31, '2024-03-05', '1899-12-30 08:00', 1400, 1400)");
        // No end date is given, so this stay is open. Tests that need the infant without an open
        // stay close it first.
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "RoomNumber, DateStarted, TimeStarted) values "
                "('A1', 5, 7, 31, 'NICU', 'N-C47', '2024-03-05', '1899-12-30 08:00')");
    }
    void TearDown() override {
        // No event loop runs in these tests, so widgets handed to deleteLater are destroyed here,
        // while the database and the globals they may use are still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // These globals outlive the fixture. Left as they are, the audit switch, the collected
        // errors and the scripted messages would carry over into the next test of the same
        // process.
        gAuditTrailOn = false;
        gInfantHospitalStayErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }
};

// One open screen together with its save button. The save function holds a plain pointer to the
// screen, so it may be called only while screen is alive. Moving an Opened is fine, because the
// widget itself stays where it is on the heap.
struct Opened {
    std::unique_ptr<QWidget> screen;
    std::function<void()> save;
};

// Loads the screen from what is stored at the moment of the call, under the user currently in
// gUserID. Opening two screens before either one saves therefore gives both the same starting
// values. Any name other than the first two opens the department stays screen.
Opened open(const QString& which) {
    Opened opened;
    if (which == QLatin1String("Change Admission")) {
        auto s = std::make_unique<frmAdmissionChange>();
        s->Form_Load();
        // The pointer is taken before the unique_ptr moves into the QWidget member, and it keeps
        // the concrete type, since QWidget has no cmdSave_Click to call.
        opened.save = [p = s.get()] { p->cmdSave_Click(); };
        opened.screen = std::move(s);
    } else if (which == QLatin1String("Change Admission in Full")) {
        auto s = std::make_unique<frmAdmissionUpdate>();
        s->Form_Load();
        opened.save = [p = s.get()] { p->cmdSave_Click(); };
        opened.screen = std::move(s);
    } else {
        auto s = std::make_unique<frmDepartmentStays>();
        s->Form_Load();
        opened.save = [p = s.get()] { p->cmdSaveStay_Click(); };
        opened.screen = std::move(s);
    }
    return opened;
}

// Every case runs through the same loop: both users open the screen, A types and saves, then B
// types and saves on a screen that still shows the old values. Stored values, messages and audit
// rows are compared, and the rows are put back, so cases do not depend on each other. A failed
// ASSERT ends the whole test, while a failed EXPECT lets the remaining cases run.
TEST_F(StayTwoWorkstationsTest, EachSaveWritesOnlyWhatItsUserChangedAndAValueBothChangedIsRefusedToTheSecond) {
    // Names the one column a user's save should list. Written as {} both pointers are null, which
    // stands for a save that writes nothing.
    struct Audit {
        const char* table;
        const char* column;
    };
    struct Case {
        const char* screen;
        // These only fill boxes. The loop presses save itself, after setting the user.
        std::function<void(QWidget*)> a, b;
        // What is stored afterwards (one text), and whether B was told.
        const char* stored;
        const char* expected;
        bool bTold;
        Audit aAudit, bAudit;
        // B's typing, still in its box after the refusal.
        const char* bBox = nullptr;
        // Compared as exact text, trailing blanks included: after the refused room "N-C48 " the
        // box must still end in its blank.
        const char* bTyped = nullptr;
    };
    // Joins the account number, admitting doctor, primary doctor, time, weight and the vitals rows
    // as time/working weight. The untouched fixture reads
    // "ACC1|NEO07|NEO07|08:00|1400|08:00/1400". A null in any part makes the whole text null, and
    // a second vitals row would show up after a comma, so a lost value or a doubled row fails the
    // comparison too.
    const char* const admission = "select AccountNumber || '|' || DoctorIDAdmit || '|' || DoctorIDPrimary || '|' || "
                                  "to_char(AdmitTime, 'HH24:MI') || '|' || Weight::int || '|' || "
                                  "(select string_agg(to_char(DataTime, 'HH24:MI') || '/' || WorkingWeight::int, ',') "
                                  "from Vitals where PatientID = 7) from InfantAdmits where AdmitID = 31";
    // Reads "N-C47|NICU|08:00" for the untouched fixture.
    const char* const stay = "select RoomNumber || '|' || DepartmentID || '|' || to_char(TimeStarted, 'HH24:MI') "
                             "from InfantDepartmentStays where InfantDepartmentStayID = 5";
    const char* const returned = "select to_char(DateTeamReturned, 'MM/DD/YYYY') from InfantAdmits where AdmitID = 31";
    // The returned function copies the two pointers. They point at string literals, so they are
    // still valid when the loop calls the function long after this helper has returned. The value
    // goes into the box exactly as written, with its blanks and decimals.
    const auto text = [](const char* name, const char* value) {
        return [=](QWidget* s) { box<QLineEdit>(s, name)->setText(QString::fromLatin1(value)); };
    };
    const auto time = [](const char* name, int h, int m) {
        return [=](QWidget* s) { box<TimeBox>(s, name)->setTime(QTime(h, m)); };
    };
    const auto choice = [](const char* name, const char* id) { return [=](QWidget* s) { pick(s, name, id); }; };
    // The box cboAttending belongs to different columns: DoctorIDAdmit on Change Admission,
    // DoctorIDPrimary on Change Admission in Full. The expected texts and audit columns follow
    // that. A new case must name different columns for A and B, or leave B's empty, because the
    // loop checks that neither user's rows list the other's column.
    const Case cases[] = {
        // The working weight A typed survives B's move of the admission.
        {"Change Admission", text("txtWorkingWeight", "2250"), time("tmAdmitTime", 7, 30), admission,
         "ACC1|NEO07|NEO07|07:30|1400|07:30/2250", false, {"Vitals", "WorkingWeight"}, {"InfantAdmits", "AdmitTime"}},
        // A's attending survives B's account number.
        {"Change Admission", choice("cboAttending", "PED09"), text("txtAccountNumber", "ACC-B"), admission,
         "ACC-B|PED09|NEO07|08:00|1400|08:00/1400", false, {"InfantAdmits", "DoctorIDAdmit"},
         {"InfantAdmits", "AccountNumber"}},
        {"Change Admission", text("txtAccountNumber", "ACC-A"), text("txtAccountNumber", "ACC-B"), admission,
         "ACC-A|NEO07|NEO07|08:00|1400|08:00/1400", true, {"InfantAdmits", "AccountNumber"}, {}, "txtAccountNumber",
         "ACC-B"},
        {"Change Admission in Full", choice("cboAttending", "PED09"), text("txtAdmitWeight", "1420"), admission,
         "ACC1|NEO07|PED09|08:00|1420|08:00/1400", false, {"InfantAdmits", "DoctorIDPrimary"}, {"InfantAdmits", "Weight"}},
        // Both chose the same doctor: nothing left for B to write, and nothing to tell.
        {"Change Admission in Full", choice("cboAttending", "PED09"), choice("cboAttending", "PED09"), admission,
         "ACC1|NEO07|PED09|08:00|1400|08:00/1400", false, {"InfantAdmits", "DoctorIDPrimary"}, {}},
        {"Change Admission in Full", choice("cboAttending", "PED09"), text("txtAccountNumber", "ACC-B"), admission,
         "ACC-B|NEO07|PED09|08:00|1400|08:00/1400", false, {"InfantAdmits", "DoctorIDPrimary"},
         {"InfantAdmits", "AccountNumber"}},
        // A's room survives B's change of the start.
        {"Department Stays", text("txtRoomNumber", "N-C48"), time("tmTimeStarted", 9, 0), stay, "N-C48|NICU|09:00",
         false, {"InfantDepartmentStays", "RoomNumber"}, {"InfantDepartmentStays", "TimeStarted"}},
        {"Department Stays", text("txtRoomNumber", "N-C48"), text("txtRoomNumber", "N-C49"), stay, "N-C48|NICU|08:00",
         true, {"InfantDepartmentStays", "RoomNumber"}, {}, "txtRoomNumber", "N-C49"},
        {"Department Stays", choice("cboDepartment", "STEP"), text("txtRoomNumber", "S-2"), stay, "S-2|STEP|08:00",
         false, {"InfantDepartmentStays", "DepartmentID"}, {"InfantDepartmentStays", "RoomNumber"}},
        // One value typed in two forms is no conflict, and B has nothing left to write.
        {"Change Admission", text("txtWorkingWeight", "2250"), text("txtWorkingWeight", "2250.0"), admission,
         "ACC1|NEO07|NEO07|08:00|1400|08:00/2250", false, {"Vitals", "WorkingWeight"}, {}},
        {"Change Admission", text("txtWorkingWeight", "2250.0"), text("txtWorkingWeight", "2250"), admission,
         "ACC1|NEO07|NEO07|08:00|1400|08:00/2250", false, {"Vitals", "WorkingWeight"}, {}},
        {"Change Admission in Full", text("txtAdmitWeight", "1420"), text("txtAdmitWeight", " 1420.00"), admission,
         "ACC1|NEO07|NEO07|08:00|1420|08:00/1400", false, {"InfantAdmits", "Weight"}, {}},
        {"Change Admission", text("txtDateTeamReturned", "03/08/2024"), text("txtDateTeamReturned", "3/8/2024"),
         returned, "03/08/2024", false, {"InfantAdmits", "DateTeamReturned"}, {}},
        {"Change Admission in Full", text("txtDateTeamReturned", "2024-03-08"), text("txtDateTeamReturned", "3/8/24"),
         returned, "03/08/2024", false, {"InfantAdmits", "DateTeamReturned"}, {}},
        // Texts compare as their saves store them: the account number without the
        // blanks around it, the room as typed; a number-like text is no number.
        {"Change Admission", text("txtAccountNumber", "ACC2"), text("txtAccountNumber", "ACC2 "), admission,
         "ACC2|NEO07|NEO07|08:00|1400|08:00/1400", false, {"InfantAdmits", "AccountNumber"}, {}},
        {"Department Stays", text("txtRoomNumber", "N-C48"), text("txtRoomNumber", "N-C48 "), stay, "N-C48|NICU|08:00",
         true, {"InfantDepartmentStays", "RoomNumber"}, {}, "txtRoomNumber", "N-C48 "},
        {"Change Admission", text("txtAccountNumber", "0100"), text("txtAccountNumber", "100"), admission,
         "0100|NEO07|NEO07|08:00|1400|08:00/1400", true, {"InfantAdmits", "AccountNumber"}, {}, "txtAccountNumber",
         "100"},
        // Different numbers and dates stay a conflict.
        {"Change Admission", text("txtWorkingWeight", "2250"), text("txtWorkingWeight", "2250.5"), admission,
         "ACC1|NEO07|NEO07|08:00|1400|08:00/2250", true, {"Vitals", "WorkingWeight"}, {}, "txtWorkingWeight", "2250.5"},
        {"Change Admission", text("txtDateTeamReturned", "03/08/2024"), text("txtDateTeamReturned", "3/9/2024"),
         returned, "03/08/2024", true, {"InfantAdmits", "DateTeamReturned"}, {}, "txtDateTeamReturned", "3/9/2024"},
    };
    for (const Case& c : cases) {
        // Adds the screen and the expected text to each failure message, since all cases share the
        // same checks.
        SCOPED_TRACE(std::string(c.screen) + " -> " + c.expected);
        // Messages pile up across cases. Without this, the text of a refused case would still be
        // there when the next case asserts that A was shown nothing.
        scriptedUi().reset();
        // One process plays both workstations, so the user is switched through this global before
        // each load and again before each save.
        gUserID = QStringLiteral("A");
        Opened a = open(QString::fromLatin1(c.screen));
        gUserID = QStringLiteral("B");
        // B's screen must be loaded before A saves. Opened later, it would already show A's value,
        // and no case could end in a conflict.
        Opened b = open(QString::fromLatin1(c.screen));

        gUserID = QStringLiteral("A");
        c.a(a.screen.get());
        a.save();
        // If A's own save is turned away, nothing that follows has a meaning, so the test stops
        // here.
        ASSERT_TRUE(scriptedUi().messages.empty()) << lastMessage().toStdString();

        gUserID = QStringLiteral("B");
        c.b(b.screen.get());
        b.save();
        if (c.bTold) {
            EXPECT_EQ(lastMessage(), kChangedMeanwhile);
            EXPECT_EQ(box<QLineEdit>(b.screen.get(), c.bBox)->text(), QString::fromLatin1(c.bTyped));
        } else {
            EXPECT_TRUE(scriptedUi().messages.empty()) << lastMessage().toStdString();
        }
        // Checked whether or not B was refused. After a refusal the text must hold A's value
        // alone, such as "ACC-A" where B typed "ACC-B".
        EXPECT_EQ(scalar(QString::fromLatin1(c.stored)).toString(), QString::fromLatin1(c.expected));

        // Each user's change rows name that user's change and never the other's.
        EXPECT_TRUE(audited("A", c.aAudit.table, c.aAudit.column));
        if (c.bAudit.table) {
            EXPECT_TRUE(audited("B", c.bAudit.table, c.bAudit.column));
            EXPECT_FALSE(audited("A", c.bAudit.table, c.bAudit.column));
        }
        // Holds even where B's save touches the same row: in the first case B's new time moves the
        // vitals row that holds A's working weight, yet B's rows must not list WorkingWeight.
        EXPECT_FALSE(audited("B", c.aAudit.table, c.aAudit.column));
        // Counts rows of every kind and table, where audited() looks only at "Chg" rows of one
        // table. A refused save, or one with nothing left to write, must leave no trace at all.
        if (c.bTold || !c.bAudit.table) {
            EXPECT_EQ(scalar("select count(*) from AuditTrail where UpdateUser = 'B'").toLongLong(), 0);
        }

        // The save functions point into these screens, so a.save and b.save must not be called
        // after this.
        a.screen.reset();
        b.screen.reset();
        // Back to the fixture's rows for the next case.
        execute("delete from AuditTrail");
        // Each column a case can change has to be listed in these resets. A case that writes a
        // further column needs it added here, or its value leaks into the cases after it.
        execute("update InfantAdmits set AccountNumber = 'ACC1', DoctorIDAdmit = 'NEO07', DoctorIDPrimary = 'NEO07', "
                "AdmitTime = '1899-12-30 08:00', Weight = 1400, DateTeamReturned = null where AdmitID = 31");
        // Deleted and inserted again instead of updated, so the next case starts with exactly one
        // row at 08:00, however the saves moved or added rows.
        execute("delete from Vitals");
        execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Weight, WorkingWeight) "
                "values ('A1', 7, 31, '2024-03-05', '1899-12-30 08:00', 1400, 1400)");
        execute("update InfantDepartmentStays set RoomNumber = 'N-C47', DepartmentID = 'NICU', "
                "DateStarted = '2024-03-05', TimeStarted = '1899-12-30 08:00' where InfantDepartmentStayID = 5");
    }
}

// Two Save Stay presses of new stays for one infant at the same moment: the
// other workstation holds the infant's row while it writes its open stay, and
// commits only once this workstation's press is waiting for it. One open stay
// is stored; this user is told.
TEST_F(StayTwoWorkstationsTest, TwoNewStaysSavedAtOnceStoreOneOpenStayAndTheOtherIsTold) {
    // Closes the fixture's stay, so the infant has no open one and the count of open stays at the
    // end covers just the two competing new stays. The end on 03/06 also lies before the new start
    // on 03/07.
    execute("update InfantDepartmentStays set DateEnded = '2024-03-06', TimeEnded = '1899-12-30 08:00'");
    frmDepartmentStays screen;
    screen.Form_Load();
    screen.cmdNewStay_Click();
    pick(&screen, "cboDepartment", "NICU");
    screen.dtDateStarted->setDate(QDate(2024, 3, 7));
    screen.tmTimeStarted->setTime(QTime(10, 0));

    // The other workstation holds the infant's row and has written its stay;
    // its COMMIT goes out only once this workstation's press waits for the row.
    const qlonglong self = scalar("select pg_backend_pid()").toLongLong();
    // A DO block cannot return a row, so it reports through this table. The table has to exist
    // before the other connection starts looking for the waiting press.
    execute("create table PressWaited (Seen boolean)");
    // A second connection is opened directly through libpq, because the other side has to go on
    // working while the press below blocks this thread.
    const ConnectionParams params = test::serverParams(mDatabase);
    const QByteArray info = QStringLiteral("host='%1' port=%2 dbname='%3' user='%4'")
                                .arg(params.host)
                                .arg(params.port)
                                .arg(params.database, params.user)
                                .toUtf8();
    PGconn* other = PQconnectdb(info.constData());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    // The explicit begin keeps the transaction open after PQexec returns, so the row lock and the
    // uncommitted stay both remain in place. The stay has the same department and start as the one
    // typed on the screen. A statement that fails after the begin aborts the transaction; the
    // query sent next then fails as well, and the loop over its results reports it.
    PQclear(PQexec(other, "begin; select 1 from Infants where OrgID = 'A1' and PatientID = 7 for no key update; "
                          "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                          "DepartmentID, DateStarted, TimeStarted) values "
                          "('A1', 90, 7, 31, 'NICU', '2024-03-07', '1899-12-30 10:00')"));
    // Watches this test's backend until it waits for a lock, then records that and commits.
    // PostgreSQL keeps the activity view's contents for the length of a transaction, so without
    // pg_stat_clear_snapshot every pass would see the first picture again. The loop gives up on
    // its 501st pass, after 500 sleeps of 0.02 s, about 10 seconds. The commit follows in either
    // case, so the press is not left waiting for good.
    const QByteArray commitOnceWaiting =
        QStringLiteral("do $$ declare tries int := 0; begin loop perform pg_stat_clear_snapshot(); "
                       "if exists (select 1 from pg_stat_activity where pid = %1 and wait_event_type = 'Lock') then "
                       "insert into PressWaited values (true); exit; end if; tries := tries + 1; "
                       "exit when tries > 500; perform pg_sleep(0.02); end loop; end $$; commit")
            .arg(self)
            .toUtf8();
    // Sends the query and returns at once. PQexec would wait for the loop to end, and the press it
    // watches for could not start before then.
    ASSERT_EQ(PQsendQuery(other, commitOnceWaiting.constData()), 1) << PQerrorMessage(other);
    // Blocks inside this call until the other connection commits. Only then can the press see stay
    // 90 and refuse its own.
    screen.cmdSaveStay_Click();
    // Reads until null, as libpq requires before the connection is used again. This also waits for
    // the commit to finish, so the counts below see its rows.
    while (PGresult* r = PQgetResult(other)) {
        EXPECT_NE(PQresultStatus(r), PGRES_FATAL_ERROR) << PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(other);
    // The row exists only if the wait was really seen. When the loop gave up there is none, and a
    // refusal that came without waiting does not pass as a success.
    const bool sawWaiting = scalar("select count(*) from PressWaited").toLongLong() == 1;

    EXPECT_TRUE(sawWaiting) << "the press did not wait for the other workstation's";
    // Compared to the letter, including the double blanks before "Service".
    EXPECT_EQ(lastMessage(), QStringLiteral("This infant has an open  Service stay.  Cannot create a new  Service stay "
                                            "until this one is closed."));
    EXPECT_EQ(scalar("select count(*) from InfantDepartmentStays where AdmitID = 31 and DateEnded is null").toLongLong(), 1);
    // The other stay was written by a plain insert that leaves no audit row, so a row here could
    // only come from the refused press.
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays'").toLongLong(), 0);
    // The typing stays for the user to change.
    EXPECT_TRUE(screen.NewStayPending());
}

// The discharge screen ends the admission it shows: once another workstation
// has discharged it and admitted the infant again, the press is refused and
// the new admission stays open.
TEST_F(StayTwoWorkstationsTest, ADischargeEndsOnlyTheAdmissionItShows) {
    execute("update InfantDepartmentStays set DateEnded = '2024-03-06', TimeEnded = '1899-12-30 08:00'");
    frmHospitalDischarge screen;
    // Loaded while admission 31 is still the infant's open one. The other workstation's statements
    // have to come after this, or the screen would show a different admission.
    screen.Form_Load();
    screen.dtDischargeDate->setDate(QDate(2024, 3, 10));
    screen.tmDischargeTime->setTime(QTime(10, 0));
    pick(&screen, "cboDischargeDoctor", "NEO07");
    pick(&screen, "cboDisposition", "Home");
    // The discharge typed on the screen, 03/10 10:00, is later than both this discharge and the
    // new admission of 03/09. By its date alone it would fit admission 40, so the refusal has to
    // rest on which admission the screen shows.
    otherWorkstation()->Execute(QStringLiteral(
        "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
        "('A1', 31, 7, '2024-03-08', '1899-12-30 09:00'); "
        "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, referredby) values "
        "('A1', 40, 7, '2024-03-09', '1899-12-30 08:00', 1500, 'U')"));

    screen.cmdDischarge_Click();
    EXPECT_EQ(lastMessage(), kChangedMeanwhile);
    EXPECT_EQ(scalar("select count(*) from InfantDischarges where AdmitID = 40").toLongLong(), 0);
    // Still the other workstation's date: the typed 03/10 neither replaced it nor went to
    // admission 40.
    EXPECT_EQ(scalar("select to_char(DischargeDate, 'MM/DD') from InfantDischarges where AdmitID = 31").toString(),
              QStringLiteral("03/08"));
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toLongLong(), 0);
}

// ---------------------------------------------------------------- birth record

class BirthRecordTwoWorkstationsTest : public TwoWorkstationsBase {
protected:
    void SetUp() override {
        DbTest::SetUp();
        scriptedUi().reset();
        registerRecords();
        // Returned by reference, so the entries set below land in the map that the faked settings
        // are read from.
        auto& settings = test::installFakeSettings();
        settings[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        settings[QStringLiteral("RequireEDC")] = QStringLiteral("True");
        settings[QStringLiteral("BandNumberLabel")] = QStringLiteral("Band Number");
        settings[QStringLiteral("AlternateIDLabel")] = QStringLiteral("Alternate ID");
        // The fixed seed, end date and clock make the same records on each run, so the infant
        // chosen below is the same one each time. The org id must agree with gOrgID and with the
        // 'A1' in the queries.
        UnitGenerator({.seed = 5, .infants = 12, .years = 1, .census = 4, .orgId = QStringLiteral("A1"),
                       .until = QDate(2024, 6, 30), .now = QDateTime(QDate(2024, 6, 30), QTime(18, 0))})
            .generate(cn());
        gOrgID = QStringLiteral("A1");
        // The tests depend on this: with the audit trail off, audited() would find nothing for
        // either user.
        gAuditTrailOn = true;
        gLabTransferActive = false;
        // An infant whose birth record saves as it is stored.
        infant = scalar("select i.PatientID from Infants i join InfantLiveBirths b on b.OrgID = i.OrgID "
                        "and b.PatientID = i.PatientID where i.OrgID = 'A1' and b.BirthWeight is not null "
                        "and i.MotherID is not null order by i.PatientID limit 1")
                     .toInt();
        // The dialogs are built and loaded without being told an infant, so the one to work on is
        // set here, before any Form_Load.
        gCurrentPatientID = infant;
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gAuditTrailOn = false;
        gPregnancyDataErrors.reset();
        gInfantHospitalStayErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }
    // Stays 0 when the query finds no infant that fits, since a null turns into 0. Each test
    // asserts a positive number before using it.
    int infant = 0;
};

// Unlike the admission cases, these build on each other: nothing is put back between them, so
// their order matters and each expected value includes what earlier cases stored.
TEST_F(BirthRecordTwoWorkstationsTest, BothChangesAreKeptEachAuditedToItsUserAndOneValueBothChangedIsRefused) {
    ASSERT_GT(infant, 0);
    // Read once, before any save, as the base of all expected weights. With 3000 stored, the three
    // cases expect 3010, 3020 and again 3020, because the last one changes only the name.
    const int weight = scalar("select BirthWeight::int from InfantLiveBirths where PatientID = $1", {infant}).toInt();
    const QString motherName = QStringLiteral(
        "select CurrentFirstName from Mothers where OrgID = 'A1' and MotherID = "
        "(select MotherID from Infants where OrgID = 'A1' and PatientID = $1)");
    const QString bornWeight = QStringLiteral("select BirthWeight::int from InfantLiveBirths where PatientID = $1");
    struct Case {
        const char* aProperty;
        QString aValue;
        const char* bProperty;
        QString bValue;
        bool bTold;
        QString name;   // the mother's stored first name afterwards
        int weight;     // the stored birth weight afterwards
    };
    const Case cases[] = {
        {"MotherFirstName", QStringLiteral("Ashlee"), "InfantBirthWeight", QString::number(weight + 10), false,
         QStringLiteral("Ashlee"), weight + 10},
        {"InfantBirthWeight", QString::number(weight + 20), "MotherFirstName", QStringLiteral("Ashley"), false,
         QStringLiteral("Ashley"), weight + 20},
        {"MotherFirstName", QStringLiteral("Ashlyn"), "MotherFirstName", QStringLiteral("Ashleigh"), true,
         QStringLiteral("Ashlyn"), weight + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.aProperty) + " / " + c.bProperty);
        // The checks below count and search the whole audit table, so rows of the case before must
        // be gone.
        execute("delete from AuditTrail");
        scriptedUi().reset();
        gUserID = QStringLiteral("A");
        // Both dialogs are new for each case and loaded before either saves, so they start from
        // the same stored record.
        BirthRecordDialog a;
        a.Form_Load();
        gUserID = QStringLiteral("B");
        BirthRecordDialog b;
        b.Form_Load();

        gUserID = QStringLiteral("A");
        a.setText(QString::fromLatin1(c.aProperty), c.aValue);
        a.cmdSave_Click();
        // Refusals and messages are separate channels, and A's save has to pass both before B's
        // result can be judged.
        ASSERT_TRUE(a.Refusals().empty());
        ASSERT_TRUE(scriptedUi().messages.empty()) << lastMessage().toStdString();

        gUserID = QStringLiteral("B");
        b.setText(QString::fromLatin1(c.bProperty), c.bValue);
        b.cmdSave_Click();
        // Expected to be empty even when B is turned away: a conflict is told as a message and is
        // not listed among the refusals.
        EXPECT_TRUE(b.Refusals().empty());
        if (c.bTold) {
            EXPECT_EQ(lastMessage(), kChangedMeanwhile);
            EXPECT_EQ(b.text(QString::fromLatin1(c.bProperty)), c.bValue);
            EXPECT_EQ(scalar("select count(*) from AuditTrail where UpdateUser = 'B'").toLongLong(), 0);
        } else {
            EXPECT_TRUE(scriptedUi().messages.empty()) << lastMessage().toStdString();
        }
        EXPECT_EQ(scalar(motherName, {infant}).toString(), c.name);
        EXPECT_EQ(scalar(bornWeight, {infant}).toInt(), c.weight);

        // Each user's rows name only that user's change.
        const auto nameAudited = [&](const char* user) { return audited(user, "Mothers", "CurrentFirstName"); };
        const auto weightAudited = [&](const char* user) { return audited(user, "InfantLiveBirths", "BirthWeight"); };
        // Tells which user changed the name. In the first two cases the users change different
        // properties, so A's expectations turned round are B's. In the third both changed the name
        // and the reversal would not hold; B's rows are then covered by the count of zero above.
        const bool aName = QLatin1String(c.aProperty) == QLatin1String("MotherFirstName");
        EXPECT_EQ(nameAudited("A"), aName);
        EXPECT_EQ(weightAudited("A"), !aName);
        if (!c.bTold) {
            EXPECT_EQ(nameAudited("B"), !aName);
            EXPECT_EQ(weightAudited("B"), aName);
        }
    }
}

// What another workstation stored meanwhile in a box this user left, or in
// the very form this user typed it, is no conflict: B's save stores B's own
// change, keeps the other's value and audits nothing else.
TEST_F(BirthRecordTwoWorkstationsTest, AValueStoredMeanwhileInABoxLeftOrAsTypedStaysAndIsNoConflict) {
    ASSERT_GT(infant, 0);
    // An inactive hospital for the first case to store behind B's back. An existing row with this
    // id is left as it is.
    execute("insert into Hospitals (HospitalID, Name, Active) values ('HX', 'Closed', 0) on conflict do nothing");
    const int weight = scalar("select BirthWeight::int from InfantLiveBirths where PatientID = $1", {infant}).toInt();
    // Comes in two kinds. With aProperty null, meanwhile is a statement run on the other
    // workstation; otherwise meanwhile is empty and A types aValue in a dialog of their own.
    struct Case {
        const char* name;
        QString meanwhile;          // another workstation's statement ($1: the infant), or A's typing below
        const char* aProperty;
        QString aValue;
        const char* bProperty;
        QString bValue;
        QString stored;             // read afterwards ($1: the infant)
        QString expected;
    };
    // The coalesce turns a null into the text '<null>', so a column that was emptied is compared
    // as clearly as one that holds a value.
    const QString hospital = QStringLiteral("select coalesce(HospitalID, '<null>') from InfantLiveBirths where PatientID = $1");
    const QString blood = QStringLiteral("select coalesce(BloodType, '<null>') from Infants where PatientID = $1");
    // Stored values carry over from case to case. The first leaves "Ashley" as the mother's name,
    // so the second types "Ashleigh" to make a real change again. In the third, with 3000 stored,
    // A saves 3005 and B types "3005.0".
    const Case cases[] = {
        {"a closed birth hospital", QStringLiteral("update InfantLiveBirths set HospitalID = 'HX' where PatientID = $1"),
         nullptr, {}, "MotherFirstName", QStringLiteral("Ashley"), hospital, QStringLiteral("HX")},
        {"the blood type emptied", QStringLiteral("update Infants set BloodType = null where PatientID = $1"), nullptr,
         {}, "MotherFirstName", QStringLiteral("Ashleigh"), blood, QStringLiteral("<null>")},
        {"one birth weight in two forms", {}, "InfantBirthWeight", QString::number(weight + 5), "InfantBirthWeight",
         QString::number(weight + 5) + QStringLiteral(".0"), QStringLiteral("select BirthWeight::int::text from "
                                                                            "InfantLiveBirths where PatientID = $1"),
         QString::number(weight + 5)},
        {"one date in two forms", {}, "LaborOnsetDate", QStringLiteral("03/08/2024"), "LaborOnsetDate",
         QStringLiteral("3/8/2024"),
         QStringLiteral("select to_char(LaborOnsetDate, 'MM/DD/YYYY') from PregnancyDeliveryStatistics where "
                        "PregnancyID = (select PregnancyID from Infants where PatientID = $1)"),
         QStringLiteral("03/08/2024")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("delete from AuditTrail");
        scriptedUi().reset();
        gUserID = QStringLiteral("B");
        BirthRecordDialog b;
        // B's dialog is loaded first in both kinds of case, so the other value always arrives
        // after B has read the record.
        b.Form_Load();
        if (c.aProperty) {
            gUserID = QStringLiteral("A");
            BirthRecordDialog a;
            a.Form_Load();
            a.setText(QString::fromLatin1(c.aProperty), c.aValue);
            a.cmdSave_Click();
            ASSERT_TRUE(a.Refusals().empty());
            ASSERT_TRUE(scriptedUi().messages.empty()) << lastMessage().toStdString();
        } else {
            // A plain statement, not a dialog's save, so it brings no audit rows of its own.
            otherWorkstation()->exec(c.meanwhile, {infant});
        }
        gUserID = QStringLiteral("B");
        b.setText(QString::fromLatin1(c.bProperty), c.bValue);
        b.cmdSave_Click();
        EXPECT_TRUE(b.Refusals().empty());
        // The heart of the test: neither an untouched box whose stored value moved on nor the same
        // value in another form may be told as a conflict.
        EXPECT_TRUE(scriptedUi().messages.empty()) << lastMessage().toStdString();
        EXPECT_EQ(scalar(c.stored, {infant}).toString(), c.expected);
        // B's rows name only B's own change: none where B typed what A stored.
        if (c.aProperty) {
            EXPECT_EQ(scalar("select count(*) from AuditTrail where UpdateUser = 'B'").toLongLong(), 0);
        } else {
            EXPECT_TRUE(audited("B", "Mothers", "CurrentFirstName"));
            // Wider on purpose than audited(): it finds the names in any table, any kind of row
            // and any position in the text. Had B's save written back the old hospital or blood
            // type, it would show here.
            EXPECT_EQ(scalar("select count(*) from AuditTrail where UpdateUser = 'B' and (listchanges ilike "
                             "'%HospitalID%' or listchanges ilike '%BloodType%')")
                          .toLongLong(),
                      0);
        }
    }
}

} // namespace

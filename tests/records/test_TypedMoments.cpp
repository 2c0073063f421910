/*
 * Checks the date and time boxes of the hospital stay screens from keystroke to database row: what
 * a typed text is read as, how a bad one is refused, and what the save stores. The first test
 * calls the two reading rules directly. The others start from one infant, one admission and one
 * stay inserted by the fixture, load a screen, type or set values, call the button's click method,
 * then compare the recorded messages and the stored rows. Messages pile up in one shared scripted
 * UI, so a test clears them before the step whose messages it compares.
 */
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "StaySiteTest.h"

#include "core/DateBox.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/TimeBox.h"
#include "data/DateTimes.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"
#include "startup/modSettings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <span>

using namespace tavrel;
using test::scriptedUi;

namespace {

// Types the text over the box's whole selected text, key by key, and leaves the box as Tab does.
void typeOver(MomentBox* box, const QString& text) {
    // The keys go to the inner line edit, since that is the widget that takes text input and emits
    // editingFinished.
    QLineEdit* edit = box->lineEdit();
    edit->setFocus();
    // With the whole text selected the first key replaces it; otherwise "1310" would be mixed into
    // the time the screen loaded.
    edit->selectAll();
    for (const QChar c : text) {
        // Digits and letters are offsets from the first Qt key of their row: '7' gives Qt::Key_0 +
        // 7, and 'b' and 'B' both give Qt::Key_A + 1. Characters such as '-' or '.' fall through
        // to Key_Space, which does not change what is typed, because a line edit inserts the
        // event's text and not its key code.
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue()
                        : c == u':' ? Qt::Key_Colon
                        : c == u'/' ? Qt::Key_Slash
                        : c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - u'A')
                                       : Qt::Key_Space;
        // The character itself travels as the event's text. sendEvent delivers it before
        // returning, so the event may live on the stack and the keys arrive in order.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
    }
    // Key events sent this way do not move the focus, so the signal that leaving the box would
    // give is emitted by hand. Without it the checks tied to leaving would not run.
    emit edit->editingFinished();
}

// Joins the recorded messages with '|', so comparing the result with one text also proves the
// count: the same refusal shown twice would read "x|x". No message gives an empty string. The list
// is not cleared here; that is up to the caller.
QString shownMessages() {
    QStringList shown;
    for (const auto& m : scriptedUi().messages) shown << m.text;
    return shown.join(u'|');
}

// The expected wording holds the text exactly as typed, so a box that trimmed or reformatted it
// before complaining would fail the comparison.
QString timeRefusal(const char* text) {
    return QStringLiteral("\"%1\" is not a valid time.  Please enter a time such as 13:10.").arg(QLatin1String(text));
}

// This is the wording for a text that is no date at all; a real date outside the range has a
// different message.
QString dateRefusal(const char* text) {
    return QStringLiteral("\"%1\" is not a valid date.  Please enter a date such as 03/08/2026.").arg(QLatin1String(text));
}

// Tests the two reading functions without a screen or a database, so a failure here points at the
// rule itself and not at a box that uses it.
TEST(TypedMomentRule, EveryBoxReadsATypedTimeOrDateByOneRule) {
    // An empty initializer gives an invalid QTime and marks a text to be refused. The hour may
    // have one digit, the minutes may not: "915" is 09:15 and "7:05" is 07:05, but "7:5" is
    // refused. A bare "13" means the full hour, blanks around the text are ignored, and "24:00" is
    // out of range. "13:1O" ends in the letter O.
    const struct {
        const char* typed;
        QTime read;   // invalid: refused
    } times[] = {
        {"13:10", QTime(13, 10)}, {"7:05", QTime(7, 5)}, {"1310", QTime(13, 10)}, {"915", QTime(9, 15)},
        {"13", QTime(13, 0)},     {"7", QTime(7, 0)},    {"00:00", QTime(0, 0)},  {" 23:59 ", QTime(23, 59)},
        {"16:75", {}},            {"25:00", {}},         {"24:00", {}},           {"12:60", {}},
        {"7:5", {}},              {"1:1", {}},           {"abc", {}},             {"", {}},
        {"13:1O", {}},            {"12345", {}},         {"-1:00", {}},           {"13.10", {}},
    };
    for (const auto& c : times) {
        SCOPED_TRACE(c.typed);
        // A refused text comes back as an empty optional. value_or turns it into an invalid QTime,
        // which compares equal to the table's empty entry, so one comparison serves both outcomes.
        const std::optional<QTime> read = ReadTypedTime(QString::fromLatin1(c.typed));
        EXPECT_EQ(read.value_or(QTime()), c.read);
    }
    // Two-digit years split at 50: "12/31/49" is 2049 and "1/1/50" is 1950. The day must exist in
    // its month, so 02/29 is taken for 2024 and refused for 2023. Unlike a time, a date needs its
    // separators ("03072026" is refused), and it needs its year ("3/7" is refused).
    const struct {
        const char* typed;
        QDate read;
    } dates[] = {
        {"03/07/2026", QDate(2026, 3, 7)}, {"3/7/26", QDate(2026, 3, 7)},  {"2026-03-07", QDate(2026, 3, 7)},
        {"12/31/49", QDate(2049, 12, 31)}, {"1/1/50", QDate(1950, 1, 1)},  {"02/29/2024", QDate(2024, 2, 29)},
        {"13/45/2026", {}},                {"02/30/2024", {}},             {"02/29/2023", {}},
        {"04/31/2026", {}},                {"3/7", {}},                    {"abc", {}},
        {"", {}},                          {"03072026", {}},
    };
    for (const auto& c : dates) {
        SCOPED_TRACE(c.typed);
        // As with the times, an empty optional becomes an invalid QDate, equal to the empty table
        // entry.
        EXPECT_EQ(ReadTypedDate(QString::fromLatin1(c.typed)).value_or(QDate()), c.read);
    }
}

// An infant born 03/01/2024 08:00, admitted on 03/05/2024 08:00 with an open stay in the unit's own service.
class TypedMomentsTest : public test::StaySiteTest {
protected:
    // The rows refer to each other by fixed numbers that the tests rely on: patient 7, admission
    // 31, stay 5, doctor D1 and location L1. Times are stored on 1899-12-30, the zero day of OLE
    // dates, so the day of a moment comes from the date column and its clock time from the time
    // column.
    void SetUp() override {
        setUpStaySite(QStringLiteral("JD"));
        execute("insert into Locations1 (Location1ID, Description, Active) values ('L1', 'Pod 1', 1)");
        execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                "('D1', 1, 'Ann', 'Attending', 'D')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, Weight, DoctorIDPrimary, "
                "DoctorIDAdmit, referredby) values ('A1', 31, 7, '2024-03-05', '1899-12-30 08:00', 1400, 'D1', 'D1', 'U')");
        // No end is given, which leaves the stay open. Tests that need an ended stay update this
        // row first.
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "DateStarted, TimeStarted) values ('A1', 5, 7, 31, 'NICU', '2024-03-05', '1899-12-30 08:00')");
        // This measurement has the admission's own moment and weight, so the admission starts out
        // consistent with the vitals.
        execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime, Weight, WorkingWeight, AdmitID) values "
                "('A1', 7, '2024-03-05', '1899-12-30 08:00', 1400, 1400, 31)");
    }
    // These are process-wide objects that outlive the fixture, so they are put back here;
    // otherwise audit rows, stay errors or messages of one test could reach the next.
    void TearDown() override {
        gAuditTrailOn = false;
        gInfantHospitalStayErrors.reset();
        scriptedUi().reset();
        DbTest::TearDown();
    }
    // A query that must tell Null from an empty string has to say so itself, which is why several
    // tests wrap the column in coalesce(..., '<null>').
    QString text(const QString& sql) { return scalar(sql).toString(); }
    // Every row and audit row the screens may write, as one text.
    QString storedRows() {
        // Admissions and stays are compared by value, while discharges, locations, vitals and the
        // audit trail are compared by row count. concat_ws leaves out Nulls, so giving the open
        // stay an end adds two values to the text and shows up as a difference. UpdatedOn is
        // included so that a save that changes just the stamp is noticed too.
        return text("select concat_ws('|', (select string_agg(concat_ws(',', AdmitDate, AdmitTime, referredby, UpdatedOn), ';') "
                    "from InfantAdmits), (select string_agg(concat_ws(',', DateStarted, TimeStarted, DateEnded, TimeEnded), ';' "
                    "order by InfantDepartmentStayID) from InfantDepartmentStays), (select count(*) from InfantDischarges), "
                    "(select count(*) from LocationsHistory), (select count(*) from Vitals), "
                    "(select count(*) from AuditTrail))");
    }
};

// Returns a factory and not a screen, so a table can name a screen type once and get a freshly
// loaded one on each pass. The concrete type is hidden behind Screen, and the shared pointer still
// destroys the right type.
template <class S>
std::function<std::shared_ptr<Screen>()> opener() {
    // Loading comes before showing, so the boxes hold their stored values by the time a test types
    // into them.
    return [] {
        auto screen = std::make_shared<S>();
        screen->Form_Load();
        screen->show();
        return screen;
    };
}

// The refusals of every storing box of the stay screens: the box keeps the
// typed text, the message names it, and nothing is stored.
TEST_F(TypedMomentsTest, EveryStayScreenBoxRefusesAMomentOutOfRangeAndStoresNothing) {
    using Get = std::function<MomentBox*(Screen&)>;
    // One way from a box to the database: how to open the screen, which box to type in, and which
    // button would store that box. The box is fetched through a function because it exists only
    // once its screen has been opened.
    struct Road {
        const char* name;
        std::function<std::shared_ptr<Screen>()> open;
        Get box;
        std::function<void(Screen&)> save;
    };
    // The casts are to references, so a table row that pairs a screen with another screen's box
    // throws std::bad_cast instead of reading through a wrong pointer.
    auto change = [](Screen& s) -> frmAdmissionChange& { return dynamic_cast<frmAdmissionChange&>(s); };
    auto full = [](Screen& s) -> frmAdmissionUpdate& { return dynamic_cast<frmAdmissionUpdate&>(s); };
    auto discharge = [](Screen& s) -> frmHospitalDischarge& { return dynamic_cast<frmHospitalDischarge&>(s); };
    auto stays = [](Screen& s) -> frmDepartmentStays& { return dynamic_cast<frmDepartmentStays&>(s); };
    // Department Stays appears three times because its start, end and location times are stored by
    // three different buttons. Each of them has to refuse by itself.
    const Road times[] = {
        {"Change Admission", opener<frmAdmissionChange>(), [=](Screen& s) { return change(s).tmAdmitTime; },
         [=](Screen& s) { change(s).cmdSave_Click(); }},
        {"Change Admission in Full", opener<frmAdmissionUpdate>(), [=](Screen& s) { return full(s).tmAdmitTime; },
         [=](Screen& s) { full(s).cmdSave_Click(); }},
        {"Hospital Discharge", opener<frmHospitalDischarge>(), [=](Screen& s) { return discharge(s).tmDischargeTime; },
         [=](Screen& s) { discharge(s).cmdDischarge_Click(); }},
        {"Department Stays start", opener<frmDepartmentStays>(), [=](Screen& s) { return stays(s).tmTimeStarted; },
         [=](Screen& s) { stays(s).cmdSaveStay_Click(); }},
        {"Department Stays end", opener<frmDepartmentStays>(), [=](Screen& s) { return stays(s).tmTimeEnded; },
         [=](Screen& s) { stays(s).cmdEndStay_Click(); }},
        {"Department Stays location", opener<frmDepartmentStays>(), [=](Screen& s) { return stays(s).tmLocationTime; },
         [=](Screen& s) { stays(s).cmdTransfer_Click(); }},
    };
    // The same six roads as for the times, with the date box next to each time box, so both halves
    // of a moment are tested behind the same button.
    const Road dates[] = {
        {"Change Admission", opener<frmAdmissionChange>(), [=](Screen& s) { return change(s).dtAdmitDate; },
         [=](Screen& s) { change(s).cmdSave_Click(); }},
        {"Change Admission in Full", opener<frmAdmissionUpdate>(), [=](Screen& s) { return full(s).dtAdmitDate; },
         [=](Screen& s) { full(s).cmdSave_Click(); }},
        {"Hospital Discharge", opener<frmHospitalDischarge>(), [=](Screen& s) { return discharge(s).dtDischargeDate; },
         [=](Screen& s) { discharge(s).cmdDischarge_Click(); }},
        {"Department Stays start", opener<frmDepartmentStays>(), [=](Screen& s) { return stays(s).dtDateStarted; },
         [=](Screen& s) { stays(s).cmdSaveStay_Click(); }},
        {"Department Stays end", opener<frmDepartmentStays>(), [=](Screen& s) { return stays(s).dtDateEnded; },
         [=](Screen& s) { stays(s).cmdEndStay_Click(); }},
        {"Department Stays location", opener<frmDepartmentStays>(), [=](Screen& s) { return stays(s).dtLocationDate; },
         [=](Screen& s) { stays(s).cmdTransfer_Click(); }},
    };
    // Each text is tried on the six boxes of its kind: four times and five dates make 54 passes.
    // 01/01/1850 is a real date, so it gets the range message and not the "not a valid date" one.
    const struct {
        bool time;
        const char* typed;
        QString message;
    } refused[] = {
        {true, "16:75", timeRefusal("16:75")},   {true, "25:00", timeRefusal("25:00")},
        {true, "7:5", timeRefusal("7:5")},       {true, "abc", timeRefusal("abc")},
        {false, "13/45/2026", dateRefusal("13/45/2026")}, {false, "02/30/2024", dateRefusal("02/30/2024")},
        {false, "3/5", dateRefusal("3/5")},       {false, "xyz", dateRefusal("xyz")},
        {false, "01/01/1850",
         QStringLiteral("\"01/01/1850\" is not a date this box takes.  Please enter a date from 01/01/1900 to 12/31/2099.")},
    };
    // Taken once for the whole loop, because no pass may change anything. After one wrong write
    // the following passes fail as well, so the first failure is the one to read.
    const QString before = storedRows();
    // The two spans give the conditional one common type, which keeps this working if the tables
    // ever differ in length.
    for (const auto& c : refused)
        for (const Road& road : c.time ? std::span<const Road>(times) : std::span<const Road>(dates)) {
            SCOPED_TRACE(std::string(road.name) + " \"" + c.typed + "\"");
            // A new screen for each pass, so a refused text left in a box cannot carry over to the
            // next one.
            std::shared_ptr<Screen> screen = road.open();
            MomentBox* box = road.box(*screen);
            // Drops whatever opening the screen may have shown, so that the next comparison sees
            // just the message of leaving the box.
            scriptedUi().messages.clear();
            typeOver(box, QString::fromLatin1(c.typed));
            // Leaving the box tells the user at once; the save tells again and stores nothing.
            EXPECT_EQ(shownMessages(), c.message);
            // Cleared again, so the save has to give its own refusal; without this the message
            // from leaving the box would be counted with it.
            scriptedUi().messages.clear();
            road.save(*screen);
            EXPECT_EQ(shownMessages(), c.message);
            // The text has to survive both refusals as typed, so the user can correct it rather
            // than start over.
            EXPECT_EQ(box->text(), QString::fromLatin1(c.typed));
            EXPECT_EQ(storedRows(), before);
            screen->close();
        }
}

// What the user typed is what the save stores, in every partial form the rule reads.
TEST_F(TypedMomentsTest, ATypedTimeIsStoredAsTyped) {
    // The cases build on each other: the row goes from 08:00 to 13:10, then 13:00, then 03/04
    // 09:05, then 03/03 07:05. Each save therefore has a real change to write, and a save that did
    // nothing would leave the previous case's moment behind.
    const struct {
        const char* date;    // typed when given
        const char* typed;
        const char* shown;   // the time box after it was left
        const char* stored;
    } cases[] = {
        {nullptr, "1310", "13:10", "2024-03-05 13:10"},
        {nullptr, "13", "13:00", "2024-03-05 13:00"},
        {"3/4/24", "9:05", "09:05", "2024-03-04 09:05"},
        {"2024-03-03", "0705", "07:05", "2024-03-03 07:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        scriptedUi().messages.clear();
        frmAdmissionChange screen;
        screen.Form_Load();
        screen.show();
        // Without a typed date the box keeps the date loaded from the row, so the first two cases
        // expect 2024-03-05 to stay.
        if (c.date) typeOver(screen.dtAdmitDate, QString::fromLatin1(c.date));
        typeOver(screen.tmAdmitTime, QString::fromLatin1(c.typed));
        // Leaving the box rewrites an accepted text in full form: "1310" becomes "13:10" and
        // "0705" becomes "07:05".
        EXPECT_EQ(screen.tmAdmitTime->text(), QString::fromLatin1(c.shown));
        screen.cmdSave_Click();
        // No message at all is expected, so an accepted moment must not lead to a refusal or a
        // confirmation.
        EXPECT_EQ(shownMessages(), QString());
        // The day and the clock time are stored in two columns; CombineDateTime joins them so one
        // comparison covers both.
        EXPECT_EQ(text("select to_char(dbo.CombineDateTime(AdmitDate, AdmitTime), 'YYYY-MM-DD HH24:MI') from InfantAdmits"),
                  QString::fromLatin1(c.stored));
        // The first department stay moved with the admission.
        EXPECT_EQ(text("select to_char(dbo.CombineDateTime(DateStarted, TimeStarted), 'YYYY-MM-DD HH24:MI') "
                       "from InfantDepartmentStays"),
                  QString::fromLatin1(c.stored));
        screen.close();
    }
}

// Admit of a discharged infant: its boxes refuse as the others do, and nothing is admitted.
TEST_F(TypedMomentsTest, AdmitRefusesATypedMomentOutOfRangeAndAdmitsNothing) {
    // The stay ends at 09:00 and the discharge follows at 10:00 on the same day, which keeps the
    // stay inside its admission.
    execute("update InfantDepartmentStays set DateEnded = '2024-03-10', TimeEnded = '1899-12-30 09:00'");
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 31, 7, '2024-03-10', '1899-12-30 10:00')");
    // Taken after the discharge has been set up; taken earlier, its discharge count would be 0 and
    // no comparison could succeed.
    const QString before = storedRows();
    const struct {
        bool time;
        const char* typed;
        QString message;
    } cases[] = {
        {true, "23:75", timeRefusal("23:75")},
        {false, "13/45/2026", dateRefusal("13/45/2026")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        frmHospitalAdmit screen;
        screen.Form_Load();
        screen.show();
        // The time box and the date box are different classes, so one side is cast to their shared
        // base to give the conditional a single type.
        MomentBox* box = c.time ? static_cast<MomentBox*>(screen.tmAdmitTime) : screen.dtAdmitDate;
        typeOver(box, QString::fromLatin1(c.typed));
        // Removes the message from leaving the box, so what is compared next comes from the Admit
        // button alone.
        scriptedUi().messages.clear();
        screen.cmdAdmit_Click();
        EXPECT_EQ(shownMessages(), c.message);
        EXPECT_EQ(box->text(), QString::fromLatin1(c.typed));
        // The count of discharges and the list of admissions must both stand, so a refused
        // admission may not leave half of its rows behind.
        EXPECT_EQ(storedRows(), before);
        screen.close();
    }
}

// An admission that brings nothing new for the infant's own row must leave that row alone,
// including its stamp of who changed it and when.
TEST_F(TypedMomentsTest, AdmitWritesNoStampOnlyChangeOfTheInfant) {
    execute("update InfantDepartmentStays set DateEnded = '2024-03-10', TimeEnded = '1899-12-30 09:00'");
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 31, 7, '2024-03-10', '1899-12-30 10:00')");
    // Gives the row a recognizable old stamp. If admitting rewrites the row, even with equal
    // values, "OLD" or the date is replaced and the comparison below fails.
    execute("update Infants set UpdatedBy = 'OLD', UpdatedOn = '2024-03-01 08:00'");
    frmHospitalAdmit screen;
    screen.Form_Load();
    // findData gives -1 for a code the list lacks, which would clear the choice, so this relies on
    // the fixture's D1 being an active doctor.
    screen.cboAttending->setCurrentIndex(screen.cboAttending->findData(QStringLiteral("D1")));
    screen.txtAdmitWeight->setText(QStringLiteral("1500"));
    screen.cmdAdmit_Click();
    EXPECT_EQ(shownMessages(), QStringLiteral("The infant was admitted."));
    // The discharged admission 31 and the new one make two.
    EXPECT_EQ(scalar("select count(*) from InfantAdmits").toInt(), 2);
    EXPECT_EQ(text("select concat_ws(',', referredby, UpdatedBy, UpdatedOn) from Infants"),
              QStringLiteral("U,OLD,2024-03-01 08:00:00"));
    // Filtered by table because the admission itself may well be audited; just the infant's row
    // must have no entry.
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'Infants'").toInt(), 0);
    // Neither a pediatrician nor the team's return was given: no empty billing row, no "Ins" row of one.
    EXPECT_EQ(scalar("select count(*) from InfantDataForStandAloneBilling").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'InfantDataForStandAloneBilling'").toInt(), 0);
}

// A stay's department or location the lists lack shows as itself and stays so when the stay is saved with another change.
TEST_F(TypedMomentsTest, DepartmentStaysShowAndKeepACodeTheListsLack) {
    // The department exists but is inactive, so the list does not offer it although the stay still
    // points at it.
    execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder, Active) values "
            "('A1', 'OLD', 'Closed Ward', 0, 3, 0)");
    execute("update InfantDepartmentStays set DepartmentID = 'OLD'");
    // 'GONE' has no row in Locations1 at all, and the second location is Null. Together they cover
    // a code without a list entry and no code.
    execute("insert into LocationsHistory (LocationsHistoryID, OrgID, PatientID, AdmitID, DataDate, DataTime, "
            "CurrentLocation1ID, CurrentLocation2ID) values (1, 'A1', 7, 31, '2024-03-05', '1899-12-30 08:00', 'GONE', null)");
    frmDepartmentStays stays;
    stays.Form_Load();
    // The code is shown and not the name "Closed Ward", since the code is what has to be stored
    // again.
    EXPECT_EQ(stays.cboDepartment->currentText(), QStringLiteral("OLD"));
    EXPECT_EQ(stays.cboLocation1->currentText(), QStringLiteral("GONE"));
    EXPECT_EQ(stays.cboLocation2->currentText(), QString());
    // Changes another field, so the save has something to write and could overwrite the department
    // by mistake.
    stays.txtRoomNumber->setText(QStringLiteral("12B"));
    stays.cmdSaveStay_Click();
    EXPECT_EQ(shownMessages(), QString());
    // Both values are read from the one row: the new room proves the save ran, and "OLD" proves
    // that it left the department alone.
    EXPECT_EQ(text("select concat_ws(',', DepartmentID, RoomNumber) from InfantDepartmentStays"), QStringLiteral("OLD,12B"));
}

// Midnight is the case to watch here: it is stored as 1899-12-30 00:00, the zero value of a time,
// and must still be shown as 00:00 and not taken for a missing time.
TEST_F(TypedMomentsTest, TheStayScreensShowTheStoredMomentsAndDoctor) {
    // A stay that began at midnight and ended: its end is shown, and midnight with its time.
    execute("update InfantDepartmentStays set DateStarted = '2024-03-05', TimeStarted = '1899-12-30 00:00', "
            "DateEnded = '2024-03-08', TimeEnded = '1899-12-30 11:53'");
    execute("update InfantAdmits set AdmitTime = '1899-12-30 00:00'");
    frmDepartmentStays stays;
    stays.Form_Load();
    // An assertion and not an expectation, because item() gives a null pointer for a row that does
    // not exist and the next lines follow it.
    ASSERT_EQ(stays.grdStays->rowCount(), 1);
    // Columns 2 and 3 of the grid hold the start and the end of the stay, each as date and time in
    // one text.
    EXPECT_EQ(stays.grdStays->item(0, 2)->text(), QStringLiteral("03/05/2024 00:00"));
    EXPECT_EQ(stays.grdStays->item(0, 3)->text(), QStringLiteral("03/08/2024 11:53"));
    EXPECT_EQ(stays.dtDateEnded->date(), QDate(2024, 3, 8));
    EXPECT_EQ(stays.tmTimeEnded->time(), QTime(11, 53));
    EXPECT_EQ(stays.tmTimeStarted->text(), QStringLiteral("00:00"));
    EXPECT_TRUE(stays.lblAdmission->text().contains(QStringLiteral("admitted 03/05/2024 00:00")));

    // A discharged infant's discharge shows its doctor of record.
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime, DoctorIDDischarge) "
            "values ('A1', 31, 7, '2024-03-10', '1899-12-30 00:00', 'D1')");
    // Opened after the discharge row is inserted, since the screen reads its values in Form_Load.
    // D1 is the admission's primary doctor and also the discharging doctor, so both lists are
    // expected to select it.
    frmHospitalDischarge discharge;
    discharge.Form_Load();
    EXPECT_EQ(discharge.cboDoctorOfRecord->currentData().toString(), QStringLiteral("D1"));
    EXPECT_EQ(discharge.cboDischargeDoctor->currentData().toString(), QStringLiteral("D1"));
    EXPECT_EQ(discharge.tmDischargeTime->text(), QStringLiteral("00:00"));
    EXPECT_TRUE(discharge.lblAdmission->text().contains(QStringLiteral("discharged 03/10/2024 00:00")));
}

// The team's return date holds the range of every date box: outside it the
// save is refused naming the text, and nothing is stored.
TEST_F(TypedMomentsTest, TheDateTeamReturnedHoldsTheOneRangeOfTheDateBoxes) {
    // The range includes both of its ends: 1/1/1900 and 12/31/2099 are stored. The refused dates
    // lie outside it, in 1899 and 2100.
    const struct {
        const char* typed;
        const char* stored;   // nullptr: refused
    } cases[] = {
        {"12/31/2100", nullptr}, {"1/1/1899", nullptr}, {"12/31/2099", "2099-12-31"}, {"1/1/1900", "1900-01-01"},
    };
    // Both admission screens have this field under the same object name, so one loop body tests
    // the two of them.
    for (const bool inFull : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(inFull ? "in full " : "change ") + c.typed);
            // Clears what the pass before stored. Otherwise the second screen's first refusal
            // would find 1900-01-01 left over from the first screen, not '<null>'.
            execute("update InfantAdmits set DateTeamReturned = null");
            scriptedUi().messages.clear();
            std::unique_ptr<Screen> screen;
            if (inFull) screen = std::make_unique<frmAdmissionUpdate>();
            else screen = std::make_unique<frmAdmissionChange>();
            // Screen is the common pointer type here, and Form_Load is reached through
            // DispatchedScreen; the reference cast throws if a screen is not one.
            dynamic_cast<DispatchedScreen&>(*screen).Form_Load();
            // Setting the text directly skips the keystrokes and the leaving of the field, so the
            // one message expected below is that of the save.
            screen->findChild<QLineEdit*>(QStringLiteral("txtDateTeamReturned"))->setText(QString::fromLatin1(c.typed));
            // The static casts depend on the same flag that chose the class above, so the two
            // conditions have to stay in step.
            if (inFull) static_cast<frmAdmissionUpdate&>(*screen).cmdSave_Click();
            else static_cast<frmAdmissionChange&>(*screen).cmdSave_Click();
            EXPECT_EQ(shownMessages(),
                      c.stored ? QString()
                               : QStringLiteral("\"%1\" is not a date this box takes.  Please enter a date from "
                                                "01/01/1900 to 12/31/2099.")
                                     .arg(QLatin1String(c.typed)));
            // The cast to date and then to text gives year-month-day without a clock time, the
            // form used in the table.
            EXPECT_EQ(text("select coalesce(DateTeamReturned::date::text, '<null>') from InfantAdmits"),
                      QString::fromLatin1(c.stored ? c.stored : "<null>"));
        }
}

// A stored Null or a code the list lacks shows as itself and stays as stored,
// saved untouched and saved with another change; so does the value another
// workstation stores meanwhile in a list this user left.
TEST_F(TypedMomentsTest, EveryListOfTheAdmissionScreensShowsAndKeepsTheStoredValue) {
    // HX and D9 exist but are inactive, so the lists do not offer them although a row may still
    // refer to them.
    execute("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1), ('HX', 'Closed', 0)");
    execute("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
            "('D9', 0, 'Old', 'Doctor', 'D')");
    // The values are SQL literals with their quotes, because they are pasted into update
    // statements; the word null without quotes stores a Null. Rows with three values leave
    // meanwhile at nullptr, which means nobody else writes.
    const struct {
        const char* column;     // of InfantAdmits
        const char* stored;     // SQL literal, when the screen opens
        const char* shown;      // the list's text then
        const char* meanwhile = nullptr;   // what another workstation stores before the save
    } lists[] = {
        {"referredby", "null", ""},
        {"referredby", "'O'", "Obstetrician"},
        {"DoctorIDPediatrician", "null", ""},
        {"DoctorIDPediatrician", "'D9'", "D9"},
        {"ResidentID", "null", ""},
        {"HospitalIDTransferedFrom", "null", ""},
        {"HospitalIDTransferedFrom", "'HX'", "HX"},
        {"referredby", "'O'", "Obstetrician", "null"},
        {"referredby", "null", "", "'P'"},
        {"referredby", "'O'", "Obstetrician", "'X'"},
        {"DoctorIDPediatrician", "'D9'", "D9", "null"},
        {"ResidentID", "null", "", "'D9'"},
        {"HospitalIDTransferedFrom", "null", "", "'HX'"},
        {"HospitalIDTransferedFrom", "'HX'", "HX", "null"},
    };
    // Finds the list box that belongs to a column by its object name. The last branch takes
    // whatever is not one of the first three columns, so a new column in the table needs its own
    // branch here.
    auto listOf = [](QWidget& screen, const char* column) {
        const QString name = QString::fromLatin1(column) == QLatin1String("referredby")             ? QStringLiteral("cboReferredBy")
                             : QString::fromLatin1(column) == QLatin1String("DoctorIDPediatrician") ? QStringLiteral("cboPediatrician")
                             : QString::fromLatin1(column) == QLatin1String("ResidentID")           ? QStringLiteral("cboResident")
                                                                                                    : QStringLiteral("cboHospTransFrom");
        return screen.findChild<QComboBox*>(name);
    };
    // Two screens, fourteen rows and two kinds of save make 56 passes on the same admission, so
    // each pass must first put the rows back.
    for (const bool inFull : {false, true})
        for (const auto& c : lists)
            for (const bool otherChange : {false, true}) {
                SCOPED_TRACE(std::string(inFull ? "in full " : "change ") + c.column + "=" + c.stored +
                             (c.meanwhile ? std::string(" then ") + c.meanwhile : std::string()) +
                             (otherChange ? " with another change" : " untouched"));
                // The value expected at the end. The user never touches the list, so a value
                // stored meanwhile wins over the one the screen loaded.
                const QString kept = QString::fromLatin1(c.meanwhile ? c.meanwhile : c.stored);
                // Resets the four list columns and the account number before the next statement
                // sets the one under test, so a value from an earlier pass cannot stay in the row.
                execute("update InfantAdmits set referredby = 'U', DoctorIDPediatrician = null, ResidentID = null, "
                        "HospitalIDTransferedFrom = null, AccountNumber = null");
                execute(QStringLiteral("update InfantAdmits set %1 = %2").arg(QLatin1String(c.column), QLatin1String(c.stored)));
                // A known value on the infant's own row: if the save copied the admission's
                // referral to the infant, the check below would no longer read 'U'.
                execute("update Infants set referredby = 'U'");
                // Emptied so that the audit count at the end of the pass covers this save and
                // nothing before it.
                execute("delete from AuditTrail");
                scriptedUi().messages.clear();
                std::unique_ptr<Screen> screen;
                if (inFull) screen = std::make_unique<frmAdmissionUpdate>();
                else screen = std::make_unique<frmAdmissionChange>();
                dynamic_cast<DispatchedScreen&>(*screen).Form_Load();
                QComboBox* list = listOf(*screen, c.column);
                // Stops the test if no list box has that name, because the next line follows the
                // pointer.
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(list->currentText(), QString::fromLatin1(c.shown));
                // Runs after the screen has loaded and before it saves. For 'O' followed by null,
                // the screen still shows "Obstetrician" while the row holds Null, and a save that
                // wrote back all it shows would undo the other user's change.
                if (c.meanwhile)
                    otherWorkstation()->exec(QStringLiteral("update InfantAdmits set %1 = %2")
                                                 .arg(QLatin1String(c.column), QLatin1String(c.meanwhile)));
                if (otherChange) screen->findChild<QLineEdit*>(QStringLiteral("txtAccountNumber"))->setText(QStringLiteral("A-1"));
                if (inFull) static_cast<frmAdmissionUpdate&>(*screen).cmdSave_Click();
                else static_cast<frmAdmissionChange&>(*screen).cmdSave_Click();
                EXPECT_EQ(shownMessages(), QString());
                // The expected text is derived from the SQL literal: null becomes '<null>' and
                // 'HX' loses its quotes. The copy is needed because remove edits its string in
                // place and kept is const.
                EXPECT_EQ(text(QStringLiteral("select coalesce(%1, '<null>') from InfantAdmits").arg(QLatin1String(c.column))),
                          kept == QLatin1String("null") ? QStringLiteral("<null>") : QString(kept).remove(u'\''));
                EXPECT_EQ(text("select referredby from Infants"), QStringLiteral("U"));
                EXPECT_EQ(text("select coalesce(AccountNumber, '<null>') from InfantAdmits"),
                          otherChange ? QStringLiteral("A-1") : QStringLiteral("<null>"));
                // Untouched, nothing is written; another change is audited without the list's column.
                EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), otherChange ? 1 : 0);
                // Compared without regard to case, since the column name may be spelled
                // differently in the audit text. With no audit row, coalesce gives an empty text
                // and the check holds.
                EXPECT_FALSE(text("select coalesce(string_agg(listchanges, ' '), '') from AuditTrail")
                                 .contains(QString::fromLatin1(c.column), Qt::CaseInsensitive));
            }
}

} // namespace

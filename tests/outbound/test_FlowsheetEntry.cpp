/*
 * Exercises the flowsheet entry screen against a database whose clock, settings and competing
 * changes are under the test's control. The usual path is to set the server's time and the current
 * day, load the screen, type into its grid, save, and then compare the messages with what the
 * tables hold. Much of it turns on the nursing day, which begins at a start time and runs past
 * midnight, so a typed time has to be placed on one of two calendar dates. Other tests cover value
 * bounds, two workstations saving the same minute, the nights the clocks change, and unsaved
 * typing. The screen takes its patient, admission, day and start time from globals, which
 * therefore have to be set before it loads.
 */
#include "OutboundFixture.h"

#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "outbound/FlowsheetDocument.h"
#include "outbound/frmFlowsheetEntry.h"
#include "outbound/modInterfaceMDM.h"
#include "support/WorkstationZone.h"
#include "records/AdmissionScreens.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Infant 7 in stay 1 since 03/01/2026 08:00, the day's document sent through the interface.
class FlowsheetEntry : public test::OutboundTest {
protected:
    void SetUp() override {
        // The base fixture comes first, because the statements below need its database.
        OutboundTest::SetUp();
        // Times of day are stored as timestamps on the zero date 1899-12-30; the date part carries
        // no meaning. The entry time limits tested below rest on this 08:00.
        execute("update InfantAdmits set AdmitTime = '1899-12-30 08:00'");
        execute("update InterfaceDocTypes set Enabled = 1 where NoteTypeID = 'FS'");
        // These switches and the enabled document type above let a saved day get a document row
        // ready to send; one test turns the first switch off again.
        for (const char* key : {"NursingFlowSheetEnabled", "UseCorvantaInterface", "CorvantaMDM"})
            setting(QString::fromLatin1(key), true);
        gCurrentPatientID = 7;
        gCurrentAdmitID = 1;
        // The nursing day runs from 07:00 to 06:59 of the next date unless a test sets another
        // start.
        gFlowsheetStartTime = timeOnZeroDate(QTime(7, 0));
    }
    void TearDown() override {
        // An invalid QDateTime means no start time and no current day, so neither value leaks into
        // the next test.
        gFlowsheetStartTime = QDateTime();
        gCurrentDate = QDateTime();
        OutboundTest::TearDown();
    }
    // The chart works on the server's calendar day, as the patient list sets it.
    void openAt(frmFlowsheetEntry& screen, const QString& clock) {
        // The clock is set before the screen loads, since loading picks the day to show from it.
        // The first ten characters of the clock text are its date: "2026-12-15 02:00:00" gives
        // 2026-12-15.
        serverClock(clock);
        gCurrentDate = makeDateTime(QDate::fromString(clock.left(10), Qt::ISODate));
        screen.Form_Load();
    }
    // Adds an entry at the typed time with one value in the grid column, and saves.
    static void saveEntry(frmFlowsheetEntry& screen, const QString& time, int column, const QString& value) {
        screen.cmdAddEntry_Click();
        // Add Entry puts the new row last, and that is the row typed into.
        const int row = screen.grdEntries->rowCount() - 1;
        // An empty time leaves the one Add Entry filled in, which is the server's current minute.
        if (!time.isEmpty()) screen.grdEntries->item(row, 0)->setText(time);
        screen.grdEntries->item(row, column)->setText(value);
        screen.cmdSave_Click();
    }
    // Compares the text of the time column, so the time has to be given as the grid writes it,
    // such as "09:00".
    static bool shows(const frmFlowsheetEntry& screen, const QString& time) {
        for (int row = 0; row < screen.grdEntries->rowCount(); ++row)
            if (screen.grdEntries->item(row, 0)->text() == time) return true;
        return false;
    }
    int vitalsAt(const QString& moment) {
        // Counts instead of testing for presence, so a minute stored twice would give 2 and fail.
        // It sees admission 1 of infant 7 and no other.
        return scalar("select count(*) from Vitals where PatientID = 7 and AdmitID = 1 and "
                      "dbo.CombineDateTime(DataDate, DataTime) = $1::timestamp",
                      {moment})
            .toInt();
    }
};

// Grid columns count from the time at 0: temperature 1, heart rate 2, respiratory rate 3, SpO2 4,
// the blood pressures 5 to 7, weight 8.
constexpr int kHeartRate = 2;

TEST_F(FlowsheetEntry, TheNightBelongsToTheNursingDayThatBeganTheEveningBeforeAndIsStoredWhenMade) {
    struct Case {
        const char* start;   // "" when the site has no start time: the day begins at midnight
        const char* clock;
        QDate day;
        // Date and minute as vitalsAt takes them, with the seconds cut. From character 11 on it is
        // the time the grid shows: "2026-12-15 02:00" gives "02:00".
        const char* stored;
    };
    // Pairs on either side of the start. With a 07:00 start 06:59:59 on 12/15 still belongs to
    // 12/14, and 07:00:00 opens 12/15. With 22:00 the evening of 12/16 belongs to 12/15 until
    // 21:59. The minutes all differ, because the stored entries pile up from case to case.
    const Case cases[] = {
        {"07:00", "2026-12-15 02:00:00", QDate(2026, 12, 14), "2026-12-15 02:00"},
        {"07:00", "2026-12-15 06:59:59", QDate(2026, 12, 14), "2026-12-15 06:59"},
        {"07:00", "2026-12-15 07:00:00", QDate(2026, 12, 15), "2026-12-15 07:00"},
        {"07:00", "2026-12-15 23:59:00", QDate(2026, 12, 15), "2026-12-15 23:59"},
        {"22:00", "2026-12-16 21:30:00", QDate(2026, 12, 15), "2026-12-16 21:30"},
        {"22:00", "2026-12-16 22:00:00", QDate(2026, 12, 16), "2026-12-16 22:00"},
        {"", "2026-12-17 02:00:00", QDate(2026, 12, 17), "2026-12-17 02:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.clock);
        test::scriptedUi().reset();
        // The first character tells an empty text from a start time; without one the global is
        // left invalid, and 02:00 then belongs to its own date.
        gFlowsheetStartTime = *c.start ? timeOnZeroDate(QTime::fromString(QString::fromLatin1(c.start))) : QDateTime();
        frmFlowsheetEntry screen;
        openAt(screen, QString::fromLatin1(c.clock));
        EXPECT_EQ(screen.dtFlowsheetDate->date(), c.day);
        // A day that has not begun is not offered.
        EXPECT_EQ(screen.dtFlowsheetDate->maximumDate(), c.day);

        // The new entry's time is now's.
        saveEntry(screen, QString(), kHeartRate, QStringLiteral("150"));
        EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
        EXPECT_EQ(vitalsAt(QString::fromLatin1(c.stored)), 1);
        // The shown day holds it, and its document is the one made ready.
        EXPECT_TRUE(shows(screen, QString::fromLatin1(c.stored).mid(11)));
        // Several cases save into the same day, 12/15 three times, yet just one unrevised document
        // in the ready state may exist for it.
        EXPECT_EQ(scalar("select count(*) from Flowsheets where FlowsheetDate = $1 and Revised = 0 and "
                         "MDMInterfaceState = 1",
                         {makeDateTime(c.day)})
                      .toInt(),
                  1);
    }
}

// Add Entry reads the server's minute before the row goes in: pressed with
// the server away it adds nothing, and once it is back Save finds no empty entry.
TEST_F(FlowsheetEntry, AddEntryWithTheServerAwayAddsNoRowAndTheDayHoldsNoEmptyEntry) {
    test::SwitchableServer server;
    // The connection is reopened through the switchable server, so that stopping it cuts the very
    // connection the screen uses.
    cn().Close();
    cn().Open(server.params(mDatabase));
    frmFlowsheetEntry screen;
    openAt(screen, QStringLiteral("2026-03-02 10:00:00"));
    // One stored entry gives the day a known content: a row count and a table count that the
    // failed Add Entry must leave alone.
    saveEntry(screen, QStringLiteral("09:00"), kHeartRate, QStringLiteral("150"));
    ASSERT_EQ(screen.grdEntries->rowCount(), 1);
    const long entries = count(QStringLiteral("Vitals"));

    server.stop(mDatabase);
    test::scriptedUi().messages.clear();
    // The handler has to turn the lost connection into a message itself; an exception leaving it
    // would end the test.
    EXPECT_NO_THROW(screen.cmdAddEntry_Click());
    ASSERT_EQ(messageTexts().size(), 1);
    // The ending alone is compared, so the wording before it may differ.
    EXPECT_TRUE(messageTexts().front().endsWith(QStringLiteral("Please try again when the database server is available.")))
        << messageTexts().front().toStdString();
    EXPECT_EQ(screen.grdEntries->rowCount(), 1);

    server.start();
    test::scriptedUi().messages.clear();
    // If the failed Add Entry had left a blank row, this Save would have met it. The silence and
    // the unchanged count show that it did not.
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("Vitals")), entries);
    EXPECT_EQ(vitalsAt(QStringLiteral("2026-03-02 09:00")), 1);
    // Pressed again, the entry comes with the server's minute.
    screen.cmdAddEntry_Click();
    ASSERT_EQ(screen.grdEntries->rowCount(), 2);
    // 10:00 is the minute openAt gave the server, and the row sits at index 1, below the stored
    // 09:00 entry.
    EXPECT_EQ(screen.grdEntries->item(1, 0)->text(), QStringLiteral("10:00"));
}

TEST_F(FlowsheetEntry, AnEntryLaterThanNowIsRefusedNamingTheMomentAndNothingIsStored) {
    frmFlowsheetEntry screen;
    // With a 07:00 start this clock shows the day of 12/14, so times typed before 07:00 land on
    // 12/15. "06:59" is the last minute of that nursing day and "02:01" the first one after now.
    openAt(screen, QStringLiteral("2026-12-15 02:00:30"));
    ASSERT_EQ(screen.dtFlowsheetDate->date(), QDate(2026, 12, 14));
    for (const char* typed : {"06:59", "02:01"}) {
        test::scriptedUi().reset();
        // The refused row stays in the grid, so it is dropped before the next pass; the new one
        // would otherwise be reported as Entry 2.
        screen.grdEntries->setRowCount(0);
        saveEntry(screen, QString::fromLatin1(typed), kHeartRate, QStringLiteral("150"));
        EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Entry 1: 12/15/2026 %1 is later than now (12/15/2026 "
                                                             "02:00); an entry cannot be stored in the future.")
                                                  .arg(QString::fromLatin1(typed))});
    }
    EXPECT_EQ(count(QStringLiteral("Vitals")), 0);
    EXPECT_EQ(count(QStringLiteral("Flowsheets")), 0);

    // The minute that is running is now.
    test::scriptedUi().reset();
    screen.grdEntries->setRowCount(0);
    // The clock stands at 02:00:30 and the message above gives now as 02:00: the comparison works
    // in whole minutes, so the minute in progress is accepted.
    saveEntry(screen, QStringLiteral("02:00"), kHeartRate, QStringLiteral("150"));
    EXPECT_TRUE(messageTexts().isEmpty());
    EXPECT_EQ(vitalsAt(QStringLiteral("2026-12-15 02:00")), 1);
}

TEST_F(FlowsheetEntry, AValueNoInfantCanHaveIsRefusedWithItsFieldAndBounds) {
    struct Case {
        int column;   // in the grid, after the time
        const char* typed;
        const char* refusal;   // nullptr: stored
    };
    // The bounds belong to the range: 25 and 45 are stored while 24.9 and 45.1 are refused. A text
    // that is no plain number, or has more than 15 digits, is refused before the range is looked
    // at, and those messages use the short name HR. The weight of 100000000000000 has exactly 15
    // digits, so it gets as far as the range check.
    const Case cases[] = {
        {1, "24.9", "Temperature must be between 25 and 45 \u00b0C, not 24.9."},
        {1, "25", nullptr},
        {1, "45", nullptr},
        {1, "45.1", "Temperature must be between 25 and 45 \u00b0C, not 45.1."},
        {2, "-5", "Heart rate must be between 0 and 400 /min, not -5."},
        {2, "0", nullptr},
        {2, "400", nullptr},
        {2, "401", "Heart rate must be between 0 and 400 /min, not 401."},
        {2, "1e308", "HR must be a number, not 1e308."},   // an exponent is no typed number
        {2, "NaN", "HR must be a number, not NaN."},
        {2, "99999999999999999", "HR must be a number of at most 15 digits, not 99999999999999999."},
        {8, "100000000000000", "Weight must be between 1 and 30000 g, not 100000000000000."},
        {3, "-1", "Respiratory rate must be between 0 and 200 /min, not -1."},
        {3, "200", nullptr},
        {3, "201", "Respiratory rate must be between 0 and 200 /min, not 201."},
        {4, "0", nullptr},
        {4, "100", nullptr},
        {4, "100.5", "SpO2 must be between 0 and 100 %, not 100.5."},
        {5, "300", nullptr},
        {5, "300.1", "Systolic blood pressure must be between 0 and 300 mmHg, not 300.1."},
        {6, "-1", "Diastolic blood pressure must be between 0 and 300 mmHg, not -1."},
        {7, "301", "Mean blood pressure must be between 0 and 300 mmHg, not 301."},
        {8, "0", "Weight must be between 1 and 30000 g, not 0."},
        {8, "1", nullptr},
        {8, "30000", nullptr},
        {8, "30001", "Weight must be between 1 and 30000 g, not 30001."},
    };
    // The clock stands five days after the day shown, so no entry here can be refused as lying in
    // the future.
    serverClock(QStringLiteral("2026-12-15 12:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 12, 10));
    // Gives every case a minute of its own, 08:00 for the first and 08:01 for the next. A repeated
    // minute would be refused for that reason and hide the one being tested.
    int minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " " + c.typed);
        test::scriptedUi().reset();
        // Entries of the accepted cases remain in the table, so a refusal is checked against the
        // count taken just before it.
        const long stored = count(QStringLiteral("Vitals"));
        frmFlowsheetEntry screen;
        screen.Form_Load();
        // The day's earlier entries are not part of this save.
        screen.grdEntries->setRowCount(0);
        const QTime time = QTime(8, 0).addSecs(60 * minute++);
        saveEntry(screen, time.toString(QStringLiteral("HH:mm")), c.column, QString::fromLatin1(c.typed));
        const QString moment = QStringLiteral("2026-12-10 ") + time.toString(QStringLiteral("HH:mm"));
        if (c.refusal) {
            // The expected text is decoded as UTF-8 because the temperature messages contain a
            // degree sign.
            EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Entry 1: ") + QString::fromUtf8(c.refusal)});
            EXPECT_EQ(count(QStringLiteral("Vitals")), stored);
        } else {
            EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
            EXPECT_EQ(vitalsAt(moment), 1);
        }
    }

    // One refused value keeps every entry of the save from being stored.
    test::scriptedUi().reset();
    const long stored = count(QStringLiteral("Vitals"));
    frmFlowsheetEntry screen;
    screen.Form_Load();
    screen.grdEntries->setRowCount(0);
    // Typed step by step and not with saveEntry, which would save the first row before the second
    // exists.
    screen.cmdAddEntry_Click();
    screen.grdEntries->item(0, 0)->setText(QStringLiteral("10:00"));
    screen.grdEntries->item(0, kHeartRate)->setText(QStringLiteral("150"));
    screen.cmdAddEntry_Click();
    screen.grdEntries->item(1, 0)->setText(QStringLiteral("10:01"));
    screen.grdEntries->item(1, kHeartRate)->setText(QStringLiteral("-5"));
    screen.cmdSave_Click();
    EXPECT_EQ(messageTexts(),
              QStringList{QStringLiteral("Entry 2: Heart rate must be between 0 and 400 /min, not -5.")});
    // Row 1 was valid by itself and is still not stored: a save goes in whole or not at all.
    EXPECT_EQ(count(QStringLiteral("Vitals")), stored);
}

TEST_F(FlowsheetEntry, AValueStoredBeforeTheBoundsStaysUntilTheUserChangesIt) {
    serverClock(QStringLiteral("2026-12-15 12:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 12, 10));
    // Written straight to the table, since the screen would refuse -5.
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) values "
            "('ORG1', 7, 1, '2026-12-10', '1899-12-30 09:00', -5)");
    frmFlowsheetEntry screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdEntries->rowCount(), 1);
    // The temperature changes and the heart rate of -5 is left alone. The save goes through, so
    // bounds apply to cells that were changed and not to the whole row.
    screen.grdEntries->item(0, 1)->setText(QStringLiteral("36.9"));
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty());
    EXPECT_EQ(scalar("select Tempr from Vitals where PatientID = 7").toDouble(), 36.9);

    // -4 is nearer to the range than what is stored, but it is typed now and so has to meet the
    // bounds. The old -5 remains.
    screen.grdEntries->item(0, kHeartRate)->setText(QStringLiteral("-4"));
    screen.cmdSave_Click();
    EXPECT_EQ(messageTexts(),
              QStringList{QStringLiteral("Entry 1: Heart rate must be between 0 and 400 /min, not -4.")});
    EXPECT_EQ(scalar("select HeartRate from Vitals where PatientID = 7").toDouble(), -5);
}

// One entry per minute, and what one workstation stores stays as it left it
// when another saves: each case stores an entry, opens the day on two screens
// (A, B), lets A and then B type and save, and reads the row and its audit.
TEST_F(FlowsheetEntry, TwoWorkstationsNeverMergeEntriesNorUndoEachOthersValues) {
    constexpr int kTemp = 1;
    // One cell typed into the grid. Row 0 is the stored 09:00 entry, the first row on both
    // screens.
    struct Typing {
        int row;            // -1: a new entry
        const char* time;   // of a new entry
        int column;
        const char* value;
    };
    struct Case {
        const char* name;
        std::vector<Typing> a;   // empty: A does not save
        std::vector<Typing> b;
        const char* bTold;       // "" when B's save is stored
        const char* stored;      // Tempr|HeartRate|Respirations of the 09:00 entry afterwards
        const char* bAudit;      // B's audit rows of Vitals, listchanges joined by '/'
        const char* others;      // the other entries afterwards
        const char* bShown = nullptr;   // the entry B's refused save put on B's screen
    };
    // The frame of the message for a changed value; %1 takes the list of differences, such as "HR
    // 155 is now 160".
    const QString told = QStringLiteral("Entry 1: Someone else has made changes to the entry at 12/10/2026 09:00 (%1).  "
                                        "Your changes were not saved; they are still on the screen, and Save stores "
                                        "them over the other changes.");
    // All start from 36.8|155|40. A save writes the cells that differ from what the screen loaded,
    // so A's 36.9 and B's 150 end as 36.9|150|40, with B's audit naming HeartRate alone. B is
    // refused when a cell B changed was changed by A to something else. If both emptied it, the
    // stored value is already what B wants and nothing is written.
    const Case cases[] = {
        {"A's temperature and B's heart rate both stay", {{0, "", kTemp, "36.9"}}, {{0, "", kHeartRate, "150"}}, "",
         "36.9|150|40", "Chg:HeartRate", ""},
        {"B's emptied cell clears the stored value", {}, {{0, "", kTemp, ""}, {0, "", kHeartRate, "150"}}, "",
         "-|150|40", "Chg:Tempr,HeartRate", ""},
        {"B's untouched cells and a new entry's blank cells erase nothing", {},
         {{0, "", kHeartRate, "150"}, {-1, "10:00", kTemp, "37.2"}}, "", "36.8|150|40",
         "Chg:HeartRate", "10:00|37.2"},
        {"B emptying what A changed is told", {{0, "", kTemp, "36.9"}}, {{0, "", kTemp, ""}}, "Temp 36.8 is now 36.9",
         "36.9|155|40", "", ""},
        {"B emptying what A emptied has nothing to write", {{0, "", kTemp, ""}}, {{0, "", kTemp, ""}}, "", "-|155|40",
         "", ""},
        {"B changing what A changed is told", {{0, "", kHeartRate, "160"}}, {{0, "", kHeartRate, "150"}},
         "HR 155 is now 160", "36.8|160|40", "", ""},
        {"B's new entry at the stored minute is refused", {}, {{-1, "09:00", kHeartRate, "160"}},
         "Entry 2: an entry at 12/10/2026 09:00 is already stored; one minute holds one entry, so change that entry "
         "instead.",
         "36.8|155|40", "", ""},
        {"A's and B's new entries of one minute: B is refused and shown A's", {{-1, "09:30", kTemp, "37.1"}},
         {{-1, "09:30", kHeartRate, "160"}},
         "Entry 2: an entry at 12/10/2026 09:30 is already stored; one minute holds one entry, so change that entry "
         "instead.",
         "36.8|155|40", "", "09:30|37.1", "09:30|37.1"},
        {"two new entries of one minute on one screen", {},
         {{-1, "10:15", kHeartRate, "150"}, {-1, "10:15", kHeartRate, "160"}},
         "Entries 2 and 3 are both at 12/10/2026 10:15; one minute holds one entry.", "36.8|155|40", "", ""},
    };
    serverClock(QStringLiteral("2026-12-15 12:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 12, 10));
    gAuditTrailOn = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::scriptedUi().reset();
        // Entries and audit rows are compared as whole tables further down, so every case starts
        // with both empty and then gets its one entry.
        execute("delete from Vitals");
        execute("delete from AuditTrail");
        execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Tempr, HeartRate, Respirations) "
                "values ('ORG1', 7, 1, '2026-12-10', '1899-12-30 09:00', 36.8, 155, 40)");
        frmFlowsheetEntry a;
        frmFlowsheetEntry b;
        // Both screens load before either saves. That leaves B with the old values once A has
        // saved, which is the state under test.
        a.Form_Load();
        b.Form_Load();
        // Types without saving, so that a case can put several changes into one save.
        auto type = [](frmFlowsheetEntry& screen, const std::vector<Typing>& typing) {
            for (const Typing& t : typing) {
                int row = t.row;
                if (row < 0) {
                    // Each new entry is typed on a row of its own.
                    screen.cmdAddEntry_Click();
                    row = screen.grdEntries->rowCount() - 1;
                    screen.grdEntries->item(row, 0)->setText(QString::fromLatin1(t.time));
                }
                screen.grdEntries->item(row, t.column)->setText(QString::fromLatin1(t.value));
            }
        };
        if (!c.a.empty()) {
            // The user is one global shared by both screens. It is switched before each of them
            // saves, so that the audit rows can be told apart by user.
            gUserID = QStringLiteral("NURSEA");
            type(a, c.a);
            a.cmdSave_Click();
            ASSERT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
        }
        gUserID = QStringLiteral("NURSEB");
        type(b, c.b);
        // Taken after B's typing and before B's save, so that a row added by the refusal can be
        // counted.
        const int bRows = b.grdEntries->rowCount();
        b.cmdSave_Click();
        const QString bTold = QString::fromUtf8(c.bTold);
        if (bTold.isEmpty()) {
            EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
        } else {
            // An expected text beginning with "Entr" is a complete message, "Entry 2..." or
            // "Entries 2 and 3..."; anything else is the list of differences to set into the
            // frame.
            EXPECT_EQ(messageTexts(), QStringList{bTold.startsWith(QLatin1String("Entr")) ? bTold : told.arg(bTold)});
        }
        // concat_ws leaves nulls out, so an emptied temperature would vanish from the text. The
        // coalesce turns it into a dash and gives -|155|40 and not 155|40.
        EXPECT_EQ(scalar("select concat_ws('|', coalesce(Tempr::text, '-'), HeartRate, Respirations) from Vitals "
                         "where DataTime = '1899-12-30 09:00'")
                      .toString(),
                  QString::fromLatin1(c.stored));
        // Only A's entries and the first stay beside it.
        EXPECT_EQ(scalar("select string_agg(concat_ws('|', to_char(DataTime, 'HH24:MI'), Tempr, HeartRate), ' ' "
                         "order by DataTime) from Vitals where DataTime <> '1899-12-30 09:00'")
                      .toString(),
                  QString::fromLatin1(c.others));
        // A refused save stores nothing of B's and keeps B's typing on the screen.
        if (!bTold.isEmpty()) {
            EXPECT_EQ(count(QStringLiteral("AuditTrail where UpdateUser = 'NURSEB'")), 0);
            // The last cell B typed stands for B's typing. A new entry is on the bottom row even
            // after another row was put in above it.
            const Typing& last = c.b.back();
            EXPECT_EQ(b.grdEntries->item(last.row < 0 ? b.grdEntries->rowCount() - 1 : last.row, last.column)->text(),
                      QString::fromLatin1(last.value));
            // The entry at the refused minute is on B's screen, above the refused one, to change.
            EXPECT_EQ(b.grdEntries->rowCount(), bRows + (c.bShown ? 1 : 0));
            // The holder of the minute goes in directly above the refused entry at the bottom. For
            // 09:30 the rows are the stored 09:00, A's 09:30 and B's 09:30, so the holder is at 3
            // - 2 = 1 and is made the current row.
            if (c.bShown) {
                const int shownRow = b.grdEntries->rowCount() - 2;
                EXPECT_EQ(b.grdEntries->item(shownRow, 0)->text() + u'|' + b.grdEntries->item(shownRow, kTemp)->text(),
                          QString::fromLatin1(c.bShown));
                EXPECT_EQ(b.grdEntries->currentRow(), shownRow);
            }
        }
        // Each user's audit rows book only what that user changed.
        QStringList audit;
        const PgResult rows = cn().exec(QStringLiteral("select UpdateType, listchanges from AuditTrail where "
                                                       "TableName = 'Vitals' and UpdateUser = 'NURSEB' order by MyKey"));
        for (int r = 0; r < rows.rows(); ++r) {
            // The audit text is a run of name, old value, new value with character 181 between
            // them. Skipping empty parts removes what follows the last separator. An emptied value
            // is written as a blank and not as nothing, so it keeps its place and the steps of
            // three hold.
            const QStringList fields = rows.text(r, 1).split(QChar(181), Qt::SkipEmptyParts);
            QStringList names;
            for (int f = 0; f < fields.size(); f += 3)
                if (!fields[f].startsWith(QLatin1String("Updated"))) names << fields[f];
            audit << rows.text(r, 0) + u':' + names.join(u',');
        }
        EXPECT_EQ(audit.join(u'/'), QString::fromLatin1(c.bAudit));
        // When A changed the stored entry, one audit row of A's may exist and it names one of the
        // two fields. The two counts exclude each other, so a row naming both would add nothing
        // and the sum would not be 1.
        if (!c.a.empty() && c.a.front().row == 0) {
            EXPECT_EQ(count(QStringLiteral("AuditTrail where UpdateUser = 'NURSEA' and listchanges like '%HeartRate%' "
                                           "and listchanges not like '%Tempr%'")) +
                          count(QStringLiteral("AuditTrail where UpdateUser = 'NURSEA' and listchanges like '%Tempr%' "
                                               "and listchanges not like '%HeartRate%'")),
                      1);
        }
    }
}

// Two saves of one minute at once: the other's row appears between the look
// for it and the insert, and the database's key refuses the second.
TEST_F(FlowsheetEntry, ANewEntryRacingAnotherToItsMinuteIsRefusedAndNothingIsStored) {
    serverClock(QStringLiteral("2026-12-15 12:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 12, 10));
    // The trigger puts a rival row with a heart rate of 99 at the same minute just before the
    // screen's own insert, too late for the screen's look at the table. The rival's insert fires
    // the trigger again, and the test for 99 ends the recursion there.
    execute("create function pg_temp.other_workstation() returns trigger language plpgsql as $$ begin "
            "if new.HeartRate <> 99 then insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) "
            "values (new.OrgID, new.PatientID, new.AdmitID, new.DataDate, new.DataTime, 99); end if; return new; end $$");
    execute("create trigger other_workstation before insert on Vitals for each row execute function "
            "pg_temp.other_workstation()");
    frmFlowsheetEntry screen;
    screen.Form_Load();
    saveEntry(screen, QStringLiteral("09:00"), kHeartRate, QStringLiteral("150"));
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Entry 1: an entry at 12/10/2026 09:00 is already stored; one "
                                                         "minute holds one entry, so change that entry instead.")});
    // The rival row was written inside the screen's own transaction, so the rollback takes it away
    // too and the table is empty.
    EXPECT_EQ(count(QStringLiteral("Vitals")), 0);
    EXPECT_EQ(count(QStringLiteral("Flowsheets")), 0);
    // A transaction left open would swallow the later saves of this connection.
    EXPECT_FALSE(cn().inTransaction());
    // The typing stays, and the screen saves again once the minute is free.
    EXPECT_EQ(screen.grdEntries->item(0, kHeartRate)->text(), QStringLiteral("150"));
    // With the trigger gone no rival appears, and the same typing is saved without being entered
    // again.
    execute("drop trigger other_workstation on Vitals");
    test::scriptedUi().reset();
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    EXPECT_EQ(scalar("select HeartRate from Vitals").toDouble(), 150);
}

// The night the clocks go back, 01:30 comes twice; stored as the wall clock
// reads it, the second is the first's minute and is refused, not merged.
TEST_F(FlowsheetEntry, InNewYorkTheTwo0130sOfTheNightTheClocksGoBackAreOneMinute) {
    test::WorkstationZone newYork("America/New_York");
    // 06:00 is before the 07:00 start, so the day shown is still 10/31 and a typed 01:30 falls on
    // 11/01, after the clocks have gone back.
    serverClock(QStringLiteral("2026-11-01 06:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 10, 31));
    frmFlowsheetEntry screen;
    screen.Form_Load();
    ASSERT_EQ(screen.dtFlowsheetDate->date(), QDate(2026, 10, 31));
    screen.grdEntries->setRowCount(0);
    // Both rows are typed before the one save, so the clash is found within the grid, with nothing
    // stored yet.
    for (const char* rate : {"150", "160"}) {
        screen.cmdAddEntry_Click();
        const int row = screen.grdEntries->rowCount() - 1;
        screen.grdEntries->item(row, 0)->setText(QStringLiteral("01:30"));
        screen.grdEntries->item(row, kHeartRate)->setText(QString::fromLatin1(rate));
    }
    screen.cmdSave_Click();
    EXPECT_EQ(messageTexts(),
              QStringList{QStringLiteral("Entries 1 and 2 are both at 11/01/2026 01:30; one minute holds one entry.")});
    EXPECT_EQ(count(QStringLiteral("Vitals")), 0);

    // The first alone is stored; the second, saved after it, is refused.
    test::scriptedUi().reset();
    screen.grdEntries->removeRow(1);
    screen.cmdSave_Click();
    ASSERT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    // Now the first 01:30 is in the table, so the clash is with a stored entry and the other
    // message is due.
    saveEntry(screen, QStringLiteral("01:30"), kHeartRate, QStringLiteral("160"));
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Entry 2: an entry at 11/01/2026 01:30 is already stored; one "
                                                         "minute holds one entry, so change that entry instead.")});
    // The rate of 150 shows that the refused entry neither replaced the stored one nor was merged
    // into it.
    EXPECT_EQ(scalar("select concat_ws('|', DataDate::date, DataTime::time, HeartRate) from Vitals").toString(),
              QStringLiteral("2026-11-01|01:30:00|150"));
}

// In the hour the clocks repeat, a minute of it can be charted once the first
// of its two moments has passed: at 01:10 of the second pass, 01:30 (passed
// on the first) is stored, while at 01:10 of the first pass 01:40 is still to
// come; a workstation left on UTC.
TEST_F(FlowsheetEntry, InNewYorkAMinuteOfTheRepeatedHourIsChartedOnceItsFirstMomentHasPassed) {
    // The setting is stored before the connection is opened again below, so that the new session
    // starts with the unit's zone in place while the workstation itself is on UTC.
    execute("insert into Settings (Setting, CurrentValue) values ('UnitTimeZone', 'America/New_York')");
    test::WorkstationZone utc("UTC");
    DE1().reset();
    cn().Close();
    cn().Open(test::serverParams(mDatabase));
    // Sets the server's present as an instant and not as a wall clock reading, because 01:10 alone
    // would not tell the first pass from the second. Both functions are replaced together so that
    // they agree; the cast to timestamp reads the instant in the session's zone. The text is
    // pasted in, as a create function statement takes no parameters.
    const auto presentAt = [this](const char* instant) {
        execute(QStringLiteral("create or replace function dbo.CVTGetInstant() returns timestamptz language sql stable "
                               "as $$ select timestamptz '%1' $$")
                    .arg(QLatin1String(instant)));
        execute(QStringLiteral("create or replace function dbo.CVTGetDate() returns timestamp(3) language sql stable "
                               "as $$ select (timestamptz '%1')::timestamp(3) $$")
                    .arg(QLatin1String(instant)));
    };
    // The day of 10/31 runs until 06:59 on 11/01, so the early times typed below fall into the
    // night of the change.
    gCurrentDate = makeDateTime(QDate(2026, 10, 31));
    struct Case {
        const char* present;
        const char* typed;
        bool stored;
    };
    const Case cases[] = {
        {"2026-11-01 06:10+00", "01:30", true},    // 01:10 EST: 01:30 EDT passed at 05:30 UTC
        {"2026-11-01 05:10+00", "01:40", false},   // 01:10 EDT: 01:40 is half an hour ahead
        {"2026-11-01 06:10+00", "02:05", false},   // past the repeated hour: ahead either way
        {"2026-11-01 06:10+00", "01:10", true},    // the present minute itself
    };
    // The total over the cases, since stored entries are not removed between them: 1 after the
    // first, unchanged by the two refusals, 2 after the last.
    long stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.present) + " " + c.typed);
        test::scriptedUi().reset();
        presentAt(c.present);
        frmFlowsheetEntry screen;
        screen.Form_Load();
        // The 01:30 stored by the first case loads with the day; the grid is emptied so that the
        // typed entry is the first row.
        screen.grdEntries->setRowCount(0);
        screen.cmdAddEntry_Click();
        screen.grdEntries->item(0, 0)->setText(QString::fromLatin1(c.typed));
        screen.grdEntries->item(0, kHeartRate)->setText(QStringLiteral("150"));
        screen.cmdSave_Click();
        if (c.stored) {
            ++stored;
            EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
        } else {
            ASSERT_EQ(messageTexts().size(), 1);
            // 05:10 and 06:10 UTC both read 01:10 on the unit's clock that night, so one text fits
            // the refusals of either pass.
            EXPECT_TRUE(messageTexts()[0].contains(QStringLiteral("is later than now (11/01/2026 01:10)")))
                << messageTexts()[0].toStdString();
        }
        EXPECT_EQ(count(QStringLiteral("Vitals")), stored);
    }
}

// The night the clocks go forward, 02:00 to 02:59 are minutes of the unit's
// wall clock like any other: two entries at 02:30 are one minute, and 02:30
// and 02:45 are two, on a workstation left on UTC as on any other.
TEST_F(FlowsheetEntry, InNewYorkTheMinutesOfTheNightTheClocksGoForwardAreMinutesLikeAnyOther) {
    execute("insert into Settings (Setting, CurrentValue) values ('UnitTimeZone', 'America/New_York')");
    test::WorkstationZone utc("UTC");
    DE1().reset();
    cn().Close();
    cn().Open(test::serverParams(mDatabase));
    // Before 07:00, so the day shown is 03/07 and the times typed as 02:30 and 02:45 belong to
    // 03/08, the date of the change. A conversion through New York time would find no such
    // minutes.
    serverClock(QStringLiteral("2026-03-08 06:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 3, 7));
    frmFlowsheetEntry screen;
    screen.Form_Load();
    screen.grdEntries->setRowCount(0);
    for (const char* rate : {"150", "160"}) {
        screen.cmdAddEntry_Click();
        const int row = screen.grdEntries->rowCount() - 1;
        screen.grdEntries->item(row, 0)->setText(QStringLiteral("02:30"));
        screen.grdEntries->item(row, kHeartRate)->setText(QString::fromLatin1(rate));
    }
    screen.cmdSave_Click();
    EXPECT_EQ(messageTexts(),
              QStringList{QStringLiteral("Entries 1 and 2 are both at 03/08/2026 02:30; one minute holds one entry.")});
    EXPECT_EQ(count(QStringLiteral("Vitals")), 0);

    test::scriptedUi().reset();
    // Moving the second entry by a quarter of an hour is all it takes for both to be stored.
    screen.grdEntries->item(1, 0)->setText(QStringLiteral("02:45"));
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    // The times come back as typed, so nothing shifted them by an hour on the way into the table.
    EXPECT_EQ(scalar("select string_agg(concat_ws('|', DataDate::date, DataTime::time, HeartRate), ', ' "
                     "order by DataTime) from Vitals")
                  .toString(),
              QStringLiteral("2026-03-08|02:30:00|150, 2026-03-08|02:45:00|160"));
}

TEST_F(FlowsheetEntry, ToldOfAnotherWorkstationsChangeTheUserSavesAgainOverIt) {
    serverClock(QStringLiteral("2026-12-15 12:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 12, 10));
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) values "
            "('ORG1', 7, 1, '2026-12-10', '1899-12-30 09:00', 155)");
    frmFlowsheetEntry screen;
    // The screen has now read 155; that is the value its Save will expect to find.
    screen.Form_Load();
    // Another workstation changes the heart rate the user is changing.
    otherWorkstation()->exec(QStringLiteral("update Vitals set HeartRate = 160"));
    screen.grdEntries->item(0, kHeartRate)->setText(QStringLiteral("150"));
    screen.cmdSave_Click();
    ASSERT_EQ(messageTexts().size(), 1);
    EXPECT_TRUE(messageTexts().front().contains(QLatin1String("(HR 155 is now 160)")));
    EXPECT_EQ(scalar("select HeartRate from Vitals").toDouble(), 160);
    test::scriptedUi().reset();
    // Nothing is typed again. The refused save left the screen knowing the stored 160, so this
    // Save finds no further difference and puts 150 over it.
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    EXPECT_EQ(scalar("select HeartRate from Vitals").toDouble(), 150);
}

// A value charted in error is taken back by emptying its cell: it alone is
// cleared, audited as a change to empty; emptied after another workstation
// changed it, the user is told, and Save then clears what is stored now.
TEST_F(FlowsheetEntry, AStoredValueWhoseCellIsEmptiedIsClearedAlone) {
    constexpr int kTemp = 1;
    serverClock(QStringLiteral("2026-12-15 12:00:00"));
    gCurrentDate = makeDateTime(QDate(2026, 12, 10));
    gAuditTrailOn = true;
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, Tempr, HeartRate, Weight) values "
            "('ORG1', 7, 1, '2026-12-10', '1899-12-30 09:00', 38.9, 155, 1500)");
    // The dash keeps a cleared temperature visible in the text. The heart rate needs the same
    // treatment once it is cleared, so the last check has a query of its own.
    const auto stored = [this] {
        return scalar("select concat_ws('|', coalesce(Tempr::text, '-'), HeartRate, Weight) from Vitals").toString();
    };
    frmFlowsheetEntry screen;
    screen.Form_Load();
    // Just this one cell is emptied; heart rate and weight keep their loaded text and so must not
    // be written.
    screen.grdEntries->item(0, kTemp)->setText(QString());
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    EXPECT_EQ(stored(), QStringLiteral("-|155|1500"));
    EXPECT_EQ(count(QStringLiteral("AuditTrail")), 1);
    const QStringList change = scalar("select listchanges from AuditTrail").toString().split(QChar(181));
    ASSERT_GE(change.size(), 3);
    // The change is listed as name, old value and new value, where the new value of a cleared
    // field is a single blank.
    EXPECT_EQ(change.mid(0, 3), (QStringList{QStringLiteral("Tempr"), QStringLiteral("38.9"), QStringLiteral(" ")}));
    EXPECT_EQ(screen.grdEntries->item(0, kTemp)->text(), QString());

    // Saved again, the blank cell of a value now blank writes nothing.
    screen.cmdSave_Click();
    // The cell is blank and so is the stored value, so there is no difference to write or to
    // audit.
    EXPECT_EQ(count(QStringLiteral("AuditTrail")), 1);

    // Emptied while another workstation changed the heart rate: told, then cleared.
    screen.grdEntries->item(0, kHeartRate)->setText(QString());
    otherWorkstation()->exec(QStringLiteral("update Vitals set HeartRate = 160"));
    screen.cmdSave_Click();
    ASSERT_EQ(messageTexts().size(), 1);
    EXPECT_TRUE(messageTexts().front().contains(QLatin1String("(HR 155 is now 160)")));
    // The refused save left the other workstation's 160 alone; it is cleared by the next Save,
    // once the user has been told.
    EXPECT_EQ(stored(), QStringLiteral("-|160|1500"));
    test::scriptedUi().reset();
    screen.cmdSave_Click();
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    EXPECT_EQ(scalar("select concat_ws('|', coalesce(Tempr::text, '-'), coalesce(HeartRate::text, '-'), Weight) "
                     "from Vitals")
                  .toString(),
              QStringLiteral("-|-|1500"));
}

TEST_F(FlowsheetEntry, AnInfantChartedNowCanBeDischargedNow) {
    // The infant's admission gets an active staff member of category D as its primary doctor, so
    // the discharge is not held up over the doctor.
    execute("update MedicalStaff set StaffCategory = 'D', Active = 1 where MedicalStaffID = 'DRX'");
    execute("update InfantAdmits set DoctorIDPrimary = 'DRX'");
    // The unit's service ended at 01:00.
    execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values ('ORG1', 'NICU', 'NICU', 1)");
    execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
            "DateStarted, TimeStarted, DateEnded, TimeEnded) values ('ORG1', 5, 7, 1, 'NICU', '2026-03-01', "
            "'1899-12-30 08:00', '2026-12-15', '1899-12-30 01:00')");
    {
        // The inner scope closes the flowsheet screen before the discharge screen is created,
        // leaving just the stored entry between them.
        frmFlowsheetEntry screen;
        openAt(screen, QStringLiteral("2026-12-15 02:00:00"));
        saveEntry(screen, QString(), kHeartRate, QStringLiteral("150"));
        ASSERT_EQ(vitalsAt(QStringLiteral("2026-12-15 02:00")), 1);
    }
    frmHospitalDischarge discharge;
    discharge.Form_Load();
    // The discharge screen proposes the server's present, 02:00, the very minute of the entry. An
    // entry at the discharge minute must not count as later than the discharge, even though the
    // department stay ended at 01:00.
    EXPECT_EQ(discharge.dtDischargeDate->date(), QDate(2026, 12, 15));
    EXPECT_EQ(discharge.tmDischargeTime->time(), QTime(2, 0));
    // Chosen by the stored code and not by position, so the order of the list does not matter.
    discharge.cboDisposition->setCurrentIndex(discharge.cboDisposition->findData(QStringLiteral("Home")));
    discharge.cmdDischarge_Click();
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("The infant was discharged.")});
    EXPECT_EQ(scalar("select count(*) from InfantDischarges where AdmitID = 1").toInt(), 1);
}

TEST_F(FlowsheetEntry, WithTheNursingFlowsheetOffEntriesAreStoredAndTheDayIsNotMadeSendable) {
    // Switched off before the screen loads, after the fixture's setup had switched it on.
    setting(QStringLiteral("NursingFlowSheetEnabled"), false);
    frmFlowsheetEntry screen;
    openAt(screen, QStringLiteral("2026-12-15 12:00:00"));
    saveEntry(screen, QStringLiteral("09:00"), kHeartRate, QStringLiteral("150"));
    EXPECT_TRUE(messageTexts().isEmpty());
    EXPECT_EQ(vitalsAt(QStringLiteral("2026-12-15 09:00")), 1);
    EXPECT_EQ(count(QStringLiteral("Flowsheets")), 0);
    // The clock moves on a day, so that 12/15 is over when its document is asked for; with no
    // document row the answer is that it cannot be sent.
    serverClock(QStringLiteral("2026-12-16 12:00:00"));
    EXPECT_TRUE(SendFlowsheetAnswer(7, 1, makeDateTime(QDate(2026, 12, 15)))
                    .startsWith(QStringLiteral("This flowsheet is currently unsendable.")));
}

TEST_F(FlowsheetEntry, TheDayBoxAndAnEntrysTimeKeepWhatIsTypedOrRefuseItNamingTheText) {
    // The one entry on 03/07 marks that day: whether 09:00 shows in the grid tells which day's
    // entries are up.
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) values "
            "('ORG1', 7, 1, '2026-03-07', '1899-12-30 09:00', 140)");
    frmFlowsheetEntry screen;
    openAt(screen, QStringLiteral("2026-12-15 10:00:00"));
    // The text goes into the box's line edit, the way a user types it; setDate would go past the
    // check of the text.
    QLineEdit* day = screen.dtFlowsheetDate->lineEdit();
    const struct {
        const char* typed;
        QDate shown;            // the day whose entries show afterwards
        const char* refusal;    // nullptr: kept
    } cases[] = {
        {"03/07/2026", QDate(2026, 3, 7), nullptr},
        {"13/45/2026", QDate(2026, 3, 7), "\"13/45/2026\" is not a valid date.  Please enter a date such as 03/08/2026."},
        {"12/16/2026", QDate(2026, 3, 7),
         "\"12/16/2026\" is not a date this box takes.  Please enter a date from 01/01/1900 to 12/15/2026."},
        {"3/8/26", QDate(2026, 3, 8), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        test::scriptedUi().reset();
        day->selectAll();
        day->insert(QString::fromLatin1(c.typed));
        // Nothing here moves the focus or presses Enter, so the signal that ends the typing is
        // sent by hand.
        emit day->editingFinished();
        EXPECT_EQ(messageTexts().join(u'|'), c.refusal ? QString::fromUtf8(c.refusal) : QString());
        // A refused text stays to be corrected; a kept one shows in the box's form.
        EXPECT_EQ(day->text(), c.refusal ? QString::fromLatin1(c.typed) : c.shown.toString(QStringLiteral("MM/dd/yyyy")));
        EXPECT_EQ(shows(screen, QStringLiteral("09:00")), c.shown == QDate(2026, 3, 7));
        if (c.refusal) {
            // Nothing is saved while the day is refused.
            test::scriptedUi().reset();
            // The entry itself is valid; it is the refused day that stops the save, with the same
            // message as before.
            saveEntry(screen, QStringLiteral("10:00"), kHeartRate, QStringLiteral("150"));
            EXPECT_EQ(messageTexts().join(u'|'), QString::fromUtf8(c.refusal));
            EXPECT_EQ(count(QStringLiteral("Vitals")), 1);
            // Takes away the unsaved row and returns the box to 03/07, so that the next case
            // starts from a good day with nothing pending.
            screen.grdEntries->removeRow(screen.grdEntries->rowCount() - 1);
            day->setText(QStringLiteral("03/07/2026"));
            emit day->editingFinished();
        }
    }

    // An entry's time follows the time boxes' rule and is named when refused.
    for (const char* typed : {"16:75", "25:00", "7:5", "abc"}) {
        SCOPED_TRACE(typed);
        test::scriptedUi().reset();
        saveEntry(screen, QString::fromLatin1(typed), kHeartRate, QStringLiteral("150"));
        EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Entry 1: \"%1\" is not a valid time.  Please enter a time "
                                                             "such as 13:10.")
                                                  .arg(QString::fromLatin1(typed))});
        // Without this the next refused time would be reported as Entry 2.
        screen.grdEntries->removeRow(screen.grdEntries->rowCount() - 1);
    }
    EXPECT_EQ(count(QStringLiteral("Vitals")), 1);
    test::scriptedUi().reset();
    // Four digits without a colon are accepted as a time: "1015" is stored as 10:15 on 03/08.
    saveEntry(screen, QStringLiteral("1015"), kHeartRate, QStringLiteral("150"));
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    EXPECT_EQ(vitalsAt(QStringLiteral("2026-03-08 10:15")), 1);
}

// A minute held by the birth measurement (stored before any admission) or by
// an entry of another admission (merged in) refuses a new entry as one of the
// admission does; the entry that holds it is shown, and cannot be changed here.
TEST_F(FlowsheetEntry, AMinuteHeldOutsideTheAdmissionIsShownWithTheRefusal) {
    // Gives infant 7 a second admission with the number 2, for the entry at 10:00 to belong to.
    test::storeAdmission(cn(), QStringLiteral("ORG1"), 2, 7);
    // The row with AdmitID 0 is the birth measurement and the one with 2 belongs to the other
    // admission; the screen works on admission 1.
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) values "
            "('ORG1', 7, 0, '2026-03-01', '1899-12-30 09:00', 140), ('ORG1', 7, 2, '2026-03-01', '1899-12-30 10:00', 130)");
    const struct {
        const char* typed;
        const char* heldBy;
        const char* stored;
    } cases[] = {
        {"09:00", "the infant's birth measurement", "140"},
        {"10:00", "an entry of another admission of the infant", "130"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        test::scriptedUi().reset();
        frmFlowsheetEntry screen;
        openAt(screen, QStringLiteral("2026-03-01 12:00:00"));
        // Neither row belongs to admission 1, so the day opens empty and the user has no sign of
        // the taken minute before saving.
        ASSERT_EQ(screen.grdEntries->rowCount(), 0);
        saveEntry(screen, QString::fromLatin1(c.typed), kHeartRate, QStringLiteral("150"));
        // %1 is the entry's number, %2 its time and %3 the holder. The number is filled in first,
        // and the two-text arg then takes %2 and %3 in one step.
        const QString refusal = QStringLiteral("Entry %1: the minute 03/01/2026 %2 already holds %3, which this "
                                               "flowsheet cannot change; one minute holds one entry, so choose another "
                                               "minute.");
        EXPECT_EQ(messageTexts(), QStringList{refusal.arg(1).arg(QLatin1String(c.typed), QLatin1String(c.heldBy))});
        // The holder above the typing, as stored and locked; the typing kept below.
        ASSERT_EQ(screen.grdEntries->rowCount(), 2);
        EXPECT_EQ(screen.grdEntries->item(0, 0)->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(screen.grdEntries->item(0, kHeartRate)->text(), QString::fromLatin1(c.stored));
        EXPECT_FALSE(screen.grdEntries->item(0, kHeartRate)->flags() & Qt::ItemIsEditable);
        EXPECT_EQ(screen.grdEntries->item(1, kHeartRate)->text(), QStringLiteral("150"));
        // Saved again, the screen itself refuses, naming the holder.
        test::scriptedUi().reset();
        screen.cmdSave_Click();
        // The holder now stands in row 1, so the same typing is reported as Entry 2.
        EXPECT_EQ(messageTexts(), QStringList{refusal.arg(2).arg(QLatin1String(c.typed), QLatin1String(c.heldBy))});
        EXPECT_EQ(count(QStringLiteral("Vitals")), 2);
        EXPECT_EQ(count(QStringLiteral("Flowsheets")), 0);
    }
    // Both holders keep their values, so neither refusal wrote over them.
    EXPECT_EQ(scalar("select string_agg(HeartRate::text, ',' order by DataTime) from Vitals").toString(),
              QStringLiteral("140,130"));
}

// Admitted 03/01/2026 08:00: a new entry lies within the admission and never
// before the birth, each refusal naming both moments.
TEST_F(FlowsheetEntry, ANewEntryBeforeTheAdmissionOrTheBirthIsRefusedNamingBothMoments) {
    const struct {
        const char* birth;   // "" when no birth is stored
        const char* typed;
        const char* refusal;   // nullptr: stored
    } cases[] = {
        {"", "07:59", "Entry 1: 03/01/2026 07:59 is before the infant's admission (03/01/2026 08:00); an entry of this "
                      "admission cannot lie before it."},
        {"", "08:00", nullptr},
        {"2026-03-01 06:00", "07:30", "Entry 1: 03/01/2026 07:30 is before the infant's admission (03/01/2026 08:00); an "
                                      "entry of this admission cannot lie before it."},
        // An admission dated before the birth still takes no entry before the birth.
        {"2026-03-01 09:00", "08:30", "Entry 1: 03/01/2026 08:30 is before the infant's birth (03/01/2026 09:00); no "
                                      "entry can lie before it."},
        {"2026-03-01 09:00", "09:00", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.birth) + " " + c.typed);
        test::scriptedUi().reset();
        // Entries and births of the case before would change both the limits and the counts.
        execute("delete from Vitals");
        execute("delete from InfantLiveBirths");
        // The one timestamp is split as the table wants it: its date in BirthDate, and its time of
        // day added to the zero date for BirthTime.
        if (*c.birth)
            execute("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) values ('ORG1', 7, "
                    "$1::timestamp::date, '1899-12-30'::date + $1::timestamp::time)",
                    {QString::fromLatin1(c.birth)});
        frmFlowsheetEntry screen;
        openAt(screen, QStringLiteral("2026-03-01 12:00:00"));
        saveEntry(screen, QString::fromLatin1(c.typed), kHeartRate, QStringLiteral("150"));
        EXPECT_EQ(messageTexts().join(u'|'), c.refusal ? QString::fromLatin1(c.refusal) : QString());
        EXPECT_EQ(count(QStringLiteral("Vitals")), c.refusal ? 0 : 1);
        // A document for the day is made along with a stored entry, and a refused one leaves none
        // behind.
        EXPECT_EQ(count(QStringLiteral("Flowsheets")), c.refusal ? 0 : 1);
        execute("delete from Flowsheets");
    }
}

// A stored entry of 03/07 at 09:00 with its heart rate changed and a new entry
// at 10:00 typed, not saved: another day, or Close, asks first. Yes saves the
// entries and goes on, No drops them and goes on, Cancel keeps them with the
// day they belong to.
TEST_F(FlowsheetEntry, AnotherDayOrCloseAsksBeforeUnsavedEntriesGo) {
    execute("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, HeartRate) values "
            "('ORG1', 7, 1, '2026-03-07', '1899-12-30 09:00', 140)");
    // %1 takes what is about to happen, so that the two occasions share one question.
    const QString question =
        QStringLiteral("The entries typed for the flowsheet day of 03/07/2026 are not saved.  Save them before %1?\r\n\r\n"
                       "Yes saves them, No drops them, Cancel keeps them on the screen unsaved.");
    struct Case {
        const char* name;
        bool close;
        MsgBoxResult answer;
        bool stored;   // the typing stored afterwards
        bool stays;    // the day of 03/07 and its typing still shown
    };
    // Both ways of leaving are crossed with the three answers. Yes stores and leaves, No leaves
    // without storing, and Cancel is the one answer that stays.
    const Case cases[] = {
        {"day, yes", false, vbYes, true, false},   {"day, no", false, vbNo, false, false},
        {"day, cancel", false, vbCancel, false, true}, {"close, yes", true, vbYes, true, false},
        {"close, no", true, vbNo, false, false},   {"close, cancel", true, vbCancel, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier Yes has added the 10:00 entry and changed the rate to 152; both are put back
        // so that every case starts from the single entry with 140.
        execute("delete from Vitals where DataTime <> '1899-12-30 09:00'");
        execute("update Vitals set HeartRate = 140");
        frmFlowsheetEntry screen;
        openAt(screen, QStringLiteral("2026-12-15 10:00:00"));
        screen.dtFlowsheetDate->setDate(QDate(2026, 3, 7));
        // Shown, because isVisible() is how the test tells whether Close went through.
        screen.show();
        ASSERT_TRUE(shows(screen, QStringLiteral("09:00")));
        // Nothing typed: nothing asked.
        test::scriptedUi().reset();
        // Away to an empty day and back: loading a day's entries into the grid must not itself
        // count as typing.
        screen.dtFlowsheetDate->setDate(QDate(2026, 3, 8));
        screen.dtFlowsheetDate->setDate(QDate(2026, 3, 7));
        EXPECT_TRUE(messageTexts().isEmpty());

        screen.grdEntries->item(0, kHeartRate)->setText(QStringLiteral("152"));
        screen.cmdAddEntry_Click();
        const int added = screen.grdEntries->rowCount() - 1;
        screen.grdEntries->item(added, 0)->setText(QStringLiteral("10:00"));
        screen.grdEntries->item(added, kHeartRate)->setText(QStringLiteral("150"));
        // The answer has to be waiting before the day changes or Close is called, since the
        // question is asked inside that call.
        test::scriptedUi().answer(c.answer);
        if (c.close) screen.cmdClose_Click();
        else screen.dtFlowsheetDate->setDate(QDate(2026, 3, 8));

        EXPECT_EQ(messageTexts(), QStringList{question.arg(QLatin1String(c.close ? "the flowsheet closes"
                                                                                 : "another day is shown"))});
        EXPECT_EQ(vitalsAt(QStringLiteral("2026-03-07 10:00")), c.stored ? 1 : 0);
        // Checked next to the new entry because the answer covers both kinds of typing: the
        // changed cell becomes 152 with Yes and stays 140 otherwise.
        EXPECT_EQ(scalar("select HeartRate from Vitals where DataTime = '1899-12-30 09:00'").toInt(), c.stored ? 152 : 140);
        // A change of day leaves the screen open whatever the answer; Close leaves it open just
        // when cancelled, so the expression is true for every case but close with Yes or No.
        EXPECT_EQ(screen.isVisible(), !c.close || c.stays);
        if (c.close) continue;
        // Cancel has to put the date box back to 03/07, since its date had already been set to
        // 03/08 when the question came.
        EXPECT_EQ(screen.dtFlowsheetDate->date(), c.stays ? QDate(2026, 3, 7) : QDate(2026, 3, 8));
        EXPECT_EQ(shows(screen, QStringLiteral("09:00")), c.stays);
        if (c.stays) {
            EXPECT_EQ(screen.grdEntries->item(0, kHeartRate)->text(), QStringLiteral("152"));
            EXPECT_EQ(screen.grdEntries->item(added, kHeartRate)->text(), QStringLiteral("150"));
        }
        screen.hide();
    }
}

// A stored number shows every digit it holds, and stays as stored: a change
// of day with nothing typed asks nothing, a Save of another entry writes none
// of them, and the day's document shows them as stored.
TEST_F(FlowsheetEntry, AStoredNumberIsShownWholeAndStaysAsStored) {
    struct Case {
        int column;
        const char* name;
        // Pasted into the SQL as it stands, so it may be an expression and not just a number.
        const char* stored;   // as the server reads it
        const char* shown;
        const char* label;    // in the day's document
    };
    // The sum of 0.1 and 0.2 in float8 is 0.30000000000000004. Fifteen digits show it as 0.3, so a
    // screen that wrote its cell text back would change the stored value.
    const Case cases[] = {
        {1, "Tempr", "36.123456", "36.123456", "Temp"},
        {8, "Weight", "1234.567", "1234.567", "Wt"},
        {4, "O2Sat", "0.1", "0.1", "SpO2"},
        {3, "Respirations", "123456789012345", "123456789012345", "RR"},
        // More digits than are kept: shown to 15, still the value stored.
        {5, "BPsyst", "0.1::float8 + 0.2::float8", "0.3", "BP Sys"},
    };
    // Both lists are filled in the same order, so that names and values match up in the insert.
    QStringList columns, values;
    for (const Case& c : cases) {
        columns << QString::fromLatin1(c.name);
        values << QString::fromLatin1(c.stored);
    }
    // The user name RN0 marks the row as untouched: a save that wrote it would replace the name.
    execute(QStringLiteral("insert into Vitals (OrgID, PatientID, AdmitID, DataDate, DataTime, UpdatedBy, %1) values "
                           "('ORG1', 7, 1, '2026-03-07', '1899-12-30 09:00', 'RN0', %2)")
                .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
    // The line width is raised before the document is built. The check at the end reads just the
    // one line that begins with 09:00, so a value wrapped onto another line would be missed.
    setting(QStringLiteral("MDMLineWidth"), 200);
    frmFlowsheetEntry screen;
    openAt(screen, QStringLiteral("2026-12-15 10:00:00"));
    screen.dtFlowsheetDate->setDate(QDate(2026, 3, 7));
    ASSERT_EQ(screen.grdEntries->rowCount(), 1);
    for (const Case& c : cases) EXPECT_EQ(screen.grdEntries->item(0, c.column)->text(), QString::fromLatin1(c.shown)) << c.name;

    test::scriptedUi().reset();
    // Away and back again: the value shown as 0.3 differs from the one stored, and must still not
    // pass for something the user typed.
    screen.dtFlowsheetDate->setDate(QDate(2026, 3, 8));
    screen.dtFlowsheetDate->setDate(QDate(2026, 3, 7));
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();

    // Saves another entry while the 09:00 row is on the screen, the moment at which its rounded
    // texts could be written back.
    saveEntry(screen, QStringLiteral("10:00"), kHeartRate, QStringLiteral("150"));
    EXPECT_TRUE(messageTexts().isEmpty()) << messageTexts().join(u'|').toStdString();
    ASSERT_EQ(vitalsAt(QStringLiteral("2026-03-07 10:00")), 1);
    // The server compares the column with the same expression that filled it, so 0.3 in place of
    // the float8 sum would come out false.
    for (const Case& c : cases)
        EXPECT_TRUE(scalar(QStringLiteral("select %1 = %2 from Vitals where DataTime = '1899-12-30 09:00'")
                               .arg(QLatin1String(c.name), QLatin1String(c.stored)))
                        .toBool())
            << c.name;
    EXPECT_EQ(scalar("select UpdatedBy from Vitals where DataTime = '1899-12-30 09:00'").toString(), QStringLiteral("RN0"));

    // Built from the one unrevised document, the one this save made for 03/07.
    const QStringList lines = FlowsheetDocumentLines(scalar("select FlowsheetID from Flowsheets where Revised = 0").toInt());
    QString entry;
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("09:00"))) entry = line;
    // In the document a value follows its label after one blank and is set off by two in front, as
    // in "  Temp 36.123456", and it has the digits the grid shows.
    for (const Case& c : cases)
        EXPECT_TRUE(entry.contains(QStringLiteral("  %1 %2").arg(QLatin1String(c.label), QLatin1String(c.shown))))
            << c.name << ": " << entry.toStdString();
}

} // namespace
} // namespace tavrel

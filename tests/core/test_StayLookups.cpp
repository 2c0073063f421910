/*
 * Checks the lookups that place a moment in a patient's stay and tell whether a stay is open, then
 * the merge report writer, the starting user preferences, ages in years and the search for loaded
 * screens. The lookups read the organisation from gOrgID, so changing it within a test hides the
 * stored stays. Merge report lines go through a global record set on a second connection, which
 * openMergeReport must set up first. Failures are expected as ProgramEnded, with gErrModule and
 * gErrProcedure naming the place.
 */
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/Screen.h"
#include "core/StayLookups.h"

#include <optional>

using namespace tavrel;
using test::ProgramEnded;

namespace {

// Keeps the moments in one year, so the tests differ only in month, day and time.
QDateTime stayMoment(int month, int day, int hour, int minute, int second = 0) {
    return makeDateTime(QDate(2024, month, day), QTime(hour, minute, second));
}

class StayLookupsTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("jdoe");
    }
    // The record set goes before the connection it was given as a plain pointer. The globals are
    // cleared so that a later test, such as the one that expects no record set, does not inherit
    // them.
    void TearDown() override {
        MergeReportRecordset.reset();
        mReportConnection.reset();
        CurrentMergeHistoryID = 0;
        MergeRunDateTime = QDateTime();
        DbTest::TearDown();
    }

    // A stay of the patient, stored as a date column plus a time column on 1899-12-30.
    void addStay(int admitID, const QDateTime& admitted, std::optional<QDateTime> discharged = {},
                 int patientID = 7, const QString& orgID = QStringLiteral("NICU1")) {
        // Runs again for each further stay of the same patient, so it has to cope with an infant
        // already stored.
        test::storeInfant(cn(), orgID, patientID);
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) "
                               "values ($1, $2, $3, $4, $5)"),
                {orgID, admitID, patientID, makeDateTime(admitted.date()), timeOnZeroDate(admitted.time())});
        // An open stay is one without a row here; no empty discharge row is written for it.
        if (discharged)
            execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                                   "values ($1, $2, $3, $4, $5)"),
                    {orgID, admitID, patientID, makeDateTime(discharged->date()), timeOnZeroDate(discharged->time())});
    }

    // Asks for patient 7, the default of addStay, splitting the moment into date and time just as
    // the stays are stored. An answer of 0 means no stay.
    double admitFor(const QDateTime& moment, const QString& kind = {}) {
        return GetAdmitIDForDateTime(7, makeDateTime(moment.date()), timeOnZeroDate(moment.time()), kind);
    }

    // The merge screen's report record set, on a connection of its own, for a merge record that exists.
    void openMergeReport() {
        execute(QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID) "
                               "values (42, 'NICU1', 8, 7)"));
        CurrentMergeHistoryID = 42;
        // A transaction on cn() does not cover this connection, so its rows stay when that one is
        // rolled back.
        mReportConnection = otherWorkstation();
        MergeReportRecordset = std::make_unique<Recordset>();
        MergeReportRecordset->setActiveConnection(mReportConnection.get());
        MergeReportRecordset->setCursorType(adOpenStatic);
        // Lines are added through this set, which a read-only one would not allow.
        MergeReportRecordset->setLockType(adLockOptimistic);
        // The blank UserID does not match the lines written for jdoe; the set is there for adding,
        // not for reading them back.
        MergeReportRecordset->Open(
            QStringLiteral("Select * from MergeReportRecords where orgid = 'NICU1' and UserID = ' '"));
    }

    // Owned here and used by MergeReportRecordset, which must be released first.
    std::unique_ptr<Connection> mReportConnection;
};

// Stay 1 ends and stay 2 begins at 10:00:30. A moment of 10:00:59 is cut to 10:00:00, which is
// before both, so it falls to stay 1; 10:01 is the first minute that belongs to stay 2.
TEST_F(StayLookupsTest, ObservationBelongsToTheStayOpenAtItsWholeMinute) {
    addStay(1, stayMoment(3, 1, 8, 0), stayMoment(3, 5, 10, 0, 30));
    addStay(2, stayMoment(3, 5, 10, 0, 30));

    EXPECT_EQ(admitFor(stayMoment(3, 5, 10, 0, 59)), 1);   // 10:00 is before the second admission
    EXPECT_EQ(admitFor(stayMoment(3, 5, 10, 1)), 2);
    EXPECT_EQ(admitFor(stayMoment(3, 1, 8, 0)), 1);         // exactly at the admission
    EXPECT_EQ(admitFor(stayMoment(3, 1, 7, 59)), 0);        // before every stay, not a reminder
    EXPECT_EQ(admitFor(stayMoment(4, 1, 0, 0)), 2);         // the open stay

    // 2 March lies within stay 1, but the stays are stored under NICU1.
    gOrgID = QStringLiteral("OTHER");
    EXPECT_EQ(admitFor(stayMoment(3, 2, 0, 0)), 0);
}

// The end of a stay is inclusive: 12:15 still belongs to it, 12:16 no longer does.
TEST_F(StayLookupsTest, ExactlyAtTheDischargeBelongsToTheStay) {
    addStay(4, stayMoment(3, 1, 8, 0), stayMoment(3, 3, 12, 15));
    EXPECT_EQ(admitFor(stayMoment(3, 3, 12, 15)), 4);
    EXPECT_EQ(admitFor(stayMoment(3, 3, 12, 16)), 0);
}

// Outside every stay, these kinds take the latest admission before the moment: 20 February follows
// the discharge of stay 20 and precedes stay 30, so it gets 20. With no earlier admission they
// take the earliest stay. The kind is compared whole and without regard to case, so "TASKS" counts
// but "reminders" gives 0, like a blank kind.
TEST_F(StayLookupsTest, RemindersAndTasksOutsideEveryStayTakeANearbyStay) {
    addStay(10, stayMoment(1, 1, 8, 0), stayMoment(1, 10, 8, 0));
    addStay(20, stayMoment(2, 1, 8, 0), stayMoment(2, 10, 8, 0));
    addStay(30, stayMoment(3, 1, 8, 0), stayMoment(3, 10, 8, 0));

    const struct {
        QDateTime moment;
        const char* kind;
        double admitID;
    } cases[] = {
        {stayMoment(1, 1, 7, 0), "reminder", 10},   // before every stay: the earliest
        {stayMoment(2, 20, 0, 0), "Reminder", 20},  // after the second admission, outside every stay
        {stayMoment(2, 1, 8, 0, 30), "TASKS", 20},
        {stayMoment(12, 1, 0, 0), "tasks", 30},
        {stayMoment(2, 20, 0, 0), "", 0},
        {stayMoment(2, 20, 0, 0), "reminders", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(admitFor(c.moment, QString::fromLatin1(c.kind)), c.admitID)
            << c.kind << ' ' << c.moment.toString(Qt::ISODate).toStdString();
}

// The single stay is taken both two months before it and three months after. Patient 99 has none,
// so even a task gets 0.
TEST_F(StayLookupsTest, AReminderOfAPatientWithOneStayGetsThatStayWhereverItLies) {
    addStay(5, stayMoment(3, 1, 8, 0), stayMoment(3, 2, 8, 0));
    EXPECT_EQ(admitFor(stayMoment(1, 1, 0, 0), QStringLiteral("reminder")), 5);
    EXPECT_EQ(admitFor(stayMoment(6, 1, 0, 0), QStringLiteral("tasks")), 5);
    EXPECT_EQ(GetAdmitIDForDateTime(99, stayMoment(6, 1, 0, 0), stayMoment(6, 1, 0, 0), QStringLiteral("tasks")), 0);
}

// Only a matching discharge row makes the answer false. Patient 8 has no stays at all and still
// gets true, as does a foreign organisation, so true does not prove that the stay exists.
TEST_F(StayLookupsTest, AStayWithADischargeRowIsClosed) {
    addStay(1, stayMoment(3, 1, 8, 0), stayMoment(3, 5, 10, 0));
    addStay(2, stayMoment(3, 6, 8, 0));
    EXPECT_FALSE(AdmitStayOpen(7, 1));
    EXPECT_TRUE(AdmitStayOpen(7, 2));
    EXPECT_TRUE(AdmitStayOpen(8, 1));
    gOrgID = QStringLiteral("OTHER");
    EXPECT_TRUE(AdmitStayOpen(7, 1));
}

// Dropping the table makes the query fail. The failure has to leave its module and procedure in
// the globals and show the error screen before the program ends.
TEST_F(StayLookupsTest, AdmitStayOpenReportsAFailingQueryAndEnds) {
    execute(QStringLiteral("DROP TABLE InfantDischarges CASCADE"));
    EXPECT_THROW(AdmitStayOpen(7, 1), ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("Module1"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("AdmitStayOpen"));
    EXPECT_EQ(test::scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmErrorDisplay")});
}

TEST_F(StayLookupsTest, MergeReportLinesAreStoredWithTheRunAndSurviveItsRollback) {
    openMergeReport();
    MergeRunDateTime = stayMoment(5, 2, 14, 30, 12);

    cn().BeginTrans();
    // A named variable, because the function takes the message by reference and may rewrite it, as
    // the long-message test shows.
    QString message = QStringLiteral("Infant basic data will be merged.");
    WriteMergeReportRecord(QStringLiteral("INFANT BASIC:  "), message);
    cn().RollbackTrans();

    // The rollback on cn() came after the write, yet the line is there, complete with the run's
    // history ID and time.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MergeReportRecords")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', OrgID, UserID, TableName, MergeMessage, MergeHistoryID) "
                                    "from MergeReportRecords")),
              QStringLiteral("NICU1|jdoe|INFANT BASIC:  |Infant basic data will be merged.|42"));
    EXPECT_EQ(scalar(QStringLiteral("select ReportDateTime from MergeReportRecords")).toDateTime(), MergeRunDateTime);
}

TEST_F(StayLookupsTest, LongMergeMessagesKeepTheirEndWithANote) {
    const QString note = QStringLiteral(
        "(Note: some text on this message has been truncated due to length. Refer to the source and target fields "
        "for the full text of those fields.)");
    openMergeReport();

    // Exactly 8000 characters, the longest message left as it is.
    QString exact = QString(7999, u'a') + u'z';
    WriteMergeReportRecord(QStringLiteral("NOTES"), exact);
    EXPECT_EQ(exact.size(), 8000);

    // 8001 characters, one too many. The last 7800 are kept, 7799 b's and the z, so the x and 200
    // b's go. With the 5-character lead-in and the 140-character note that makes 7945.
    QString longer = u'x' + QString(7999, u'b') + u'z';
    WriteMergeReportRecord(QStringLiteral("NOTES"), longer);
    EXPECT_EQ(longer.size(), 7945);
    EXPECT_EQ(longer, QStringLiteral(" ... ") + QString(7799, u'b') + u'z' + note);

    EXPECT_EQ(scalar(QStringLiteral("select string_agg(length(MergeMessage)::text, ',' order by length(MergeMessage)) "
                                    "from MergeReportRecords")),
              QStringLiteral("7945,8000"));
    // The caller's variable and the stored text must be the same shortened message.
    EXPECT_EQ(scalar(QStringLiteral("select MergeMessage from MergeReportRecords where length(MergeMessage) = 7945")),
              longer);
}

// openMergeReport is deliberately not called, so there is no record set to add to.
TEST_F(StayLookupsTest, MergeReportWithoutItsRecordSetEndsInTheErrorDisplay) {
    QString message = QStringLiteral("line");
    EXPECT_THROW(WriteMergeReportRecord(QStringLiteral("T"), message), ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("Module1"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("WriteMergeReportRecord"));
}

TEST_F(StayLookupsTest, NewUserPreferencesRowGetsTheStartingValues) {
    DE1().Commands(QStringLiteral("UserPreferences")).CommandText =
        QStringLiteral("select * from UserPreferences where UserID = 'jdoe'");
    DE1().Execute(QStringLiteral("UserPreferences"));
    Recordset& rs = DE1().rs(QStringLiteral("UserPreferences"));
    // jdoe must have no row yet, or the values read at the end could be old ones.
    ASSERT_TRUE(rs.eof());
    // The new row has to be pending before the call, which fills it and saves it: the query below
    // already finds it in the table.
    rs.AddNew();
    GetUserNotePreferences();

    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', UserID, PrintName, PrintTimeOnNote, BillingEnabled, "
                                    "DontShowLoginMsg) from UserPreferences")),
              QStringLiteral("jdoe|f|t|f|0"));
}

// A birthday on 29 February is reached on 1 March in a common year: 28 February 2009 still gives
// 0. The day itself counts, so 15 June 2010 gives 10 and the day before 9. A missing or unreadable
// date on either side gives 0, the same answer as for an age under one year.
TEST(AgeInYears, CountsWholeYearsFromTheAnniversary) {
    const auto d = [](int y, int m, int day) { return QVariant(makeDateTime(QDate(y, m, day))); };
    const struct {
        QVariant first, second;
        int years;
    } cases[] = {
        {d(2008, 2, 29), d(2009, 2, 28), 0},
        {d(2008, 2, 29), d(2009, 3, 1), 1},
        {d(2008, 2, 29), d(2012, 2, 29), 4},
        {d(2000, 6, 15), d(2010, 6, 15), 10},
        {d(2000, 6, 15), d(2010, 6, 14), 9},
        {QVariant(QDate(2000, 6, 15)), QVariant(QDate(2001, 6, 15)), 1},
        {QVariant(), d(2010, 6, 15), 0},
        {QVariant(QStringLiteral("soon")), d(2010, 6, 15), 0},
        {d(2000, 6, 15), QVariant(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgeInYears(c.first, c.second), c.years)
            << c.first.toString().toStdString() << " to " << c.second.toString().toStdString();
}

// Loaded means that the screen object exists, shown or not. The whole name has to match, apart
// from case.
TEST(IsFormLoaded, FindsALoadedScreenByNameInAnyCase) {
    EXPECT_FALSE(IsFormLoaded(QStringLiteral("FRMLFT")));
    {
        // The inner block destroys the screen at its end, after which the name must no longer be
        // found.
        Screen screen;
        screen.setObjectName(QStringLiteral("frmLFT"));
        EXPECT_TRUE(IsFormLoaded(QStringLiteral("FRMLFT")));
        EXPECT_FALSE(IsFormLoaded(QStringLiteral("frmLFTs")));
        EXPECT_FALSE(screen.isVisible());
    }
    EXPECT_FALSE(IsFormLoaded(QStringLiteral("frmLFT")));
}

} // namespace

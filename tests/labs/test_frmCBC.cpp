/*
 * Drives the CBC screen against a test database, with fakes for the settings, the outside calls
 * and the message boxes. The fixture sets the global user, patient and stay, and the screen takes
 * all its context from these globals and from the recordset named CBC. openForUser prepares that
 * recordset and loads a visible-mode screen; startHidden opens a transfer's transaction and lets
 * the dispatcher load the screen hidden. Tests then set controls, call the handlers in the order a
 * user or the interface would, and check the labels, the messages or error globals, the stored row
 * and its audit row. Entries, access levels and ranges must be in place before the screen opens.
 */
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/NamedCommandRows.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "data/modDBFunctions.h"
#include "core/modValueRanges.h"
#include "interfaces/LabTransferHistory.h"
#include "labs/DataMomentBox.h"
#include "labs/LabStayForTests.h"
#include "labs/frmCBC.h"
#include "labs/registerLabs.h"
#include "shell/modCallForms.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

using namespace tavrel;
using test::ProgramEnded;
using test::scriptedUi;

namespace {

const QString kOrg = QStringLiteral("ORG1");
constexpr std::int32_t kPatient = 7;
constexpr std::int32_t kAdmit = 70;
// Serves as the table's name and as the name of the recordset that the screen works on.
const QString kCBC = QStringLiteral("CBC");

// Without a time the moment is midnight, which is also the form in which the date column is
// stored.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return makeDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Holds the set-up for one patient, one stay and one user, along with the helpers for both ways of
// opening the screen.
class CBCScreenTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Keeps the address of the fake's state, so a test can read the recorded calls and empty
        // the list.
        interop = &test::FakeInterop::install();
        interop->accessLevel = 3;
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        gOrgID = kOrg;
        gUserID = QStringLiteral("jdoe");
        gCurrentPatientID = kPatient;
        gCurrentAdmitID = kAdmit;
        // This date and time are what New puts into the boxes: 03/02/2026 and 09:15.
        gCurrentDate = makeDateTime(QDate(2026, 3, 2));
        gCurrentTime = timeOnZeroDate(QTime(9, 15));
        gRangeChecking = false;
        // The cache outlives a test, so ranges loaded by another one would otherwise still colour
        // the boxes here.
        gValueRangesCache.reset();
        registerLabs();
        // The infant the entries are of: a lab save holds its row.
        execute("insert into Infants (OrgID, PatientID) values ('ORG1', 7)");
        // Its admission: a lab save holds that row too.
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                "('ORG1', 70, 7, '2026-01-01', '1899-12-30 08:00')");
        // An admission well before every entry of these tests, and no known birth moment.
        loadLabStayForTests(at(2026, 1, 1, 8, 0), QDateTime());
    }

    void TearDown() override {
        // The screens go first, while the stay, the ranges and the database they work with still
        // exist; the base's own clean-up comes last.
        for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
        UnregisterScreen(QStringLiteral("frmCBC"));
        // A test may have set a viewer that refers to its local variables, so it must not outlive
        // that test.
        setLabTransferHistoryViewer({});
        releaseLabStayForTests();
        gRangeChecking = false;
        gValueRangesCache.reset();
        DbTest::TearDown();
    }

    // A stored CBC entry; values as column/value pairs.
    void addEntry(const QDateTime& moment, const QList<QPair<QString, QVariant>>& values = {}) {
        // The column list, the parameter list and the bound values grow side by side and must stay
        // in step. Column names go into the statement as text, so they have to come from the tests
        // themselves.
        QString columns = QStringLiteral("OrgID, PatientID, AdmitID, DataDate, DataTime");
        QString params = QStringLiteral("$1, $2, $3, $4, $5");
        QVariantList bound{kOrg, kPatient, kAdmit, makeDateTime(moment.date()), timeOnZeroDate(moment.time())};
        for (const auto& [name, value] : values) {
            columns += QStringLiteral(", ") + name;
            bound << value;
            // Numbered after the value was appended: five values are fixed, so the first extra
            // column gets $6.
            params += QStringLiteral(", $%1").arg(bound.size());
        }
        execute(QStringLiteral("insert into CBC (%1) values (%2)").arg(columns, params), bound);
    }

    // The stay's entries as the dispatcher prepares them for a shown screen, on the latest.
    void prepareEntries() {
        // Sorted by date and time together, as Previous and Next walk through the rows in this
        // order.
        Recordset& rs = test::openNamedCommand(
            kCBC,
            QStringLiteral("select * from CBC where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                           "order by dbo.CombineDateTime(DataDate, DataTime)"),
            {kOrg, kPatient, kAdmit});
        // An empty recordset stands at bof and eof at once and has no last row to move to.
        if (!(rs.bof() && rs.eof())) rs.MoveLast();
    }

    // A screen a user opened (view mode), with the given levels.
    std::unique_ptr<frmCBC> openForUser(int level = 3, int level2 = 4) {
        // Both levels have to be set before Form_Load, which works out the access from the smaller
        // of the two.
        gSecurityLevel = level;
        gSecurityLevel2 = level2;
        prepareEntries();
        auto screen = std::make_unique<frmCBC>();
        screen->Form_Load();
        return screen;
    }

    // Starts a lab transfer (its levels and transaction) and has the dispatcher start the screen hidden.
    frmCBC* startHidden(const QString& mode = {}, const QDateTime& moment = zeroDateTime()) {
        // A transfer begins its transaction once. A second screen started in the same transfer
        // joins it, so a test that wants a new one must end the first and clear the flag.
        if (!gLabTransferActive) {
            gLabTransferActive = true;
            gSecurityLevel = gSecurityLevel2 = 4;
            cn().BeginTrans();
        }
        Call_Form(QStringLiteral("frmCBC"), true, mode, moment);
        // Null if no such screen is loaded or it is of another class. The caller does not own the
        // screen; TearDown unloads what is left.
        return dynamic_cast<frmCBC*>(LoadedLabScreen(QStringLiteral("frmCBC")));
    }

    // Places a value into the control bound to the column, as the lab interface does.
    static void setByColumn(frmCBC& screen, const QString& column, const QVariant& value) {
        QWidget* control = FindBoundControl(&screen, column);
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_NE(control, nullptr) << column.toStdString();
        // Moment boxes take the value as it is, text boxes take it as text. A control of another
        // kind is passed over without a failure.
        if (auto* moment = dynamic_cast<DataMomentBox*>(control)) moment->setValue(value);
        else if (auto* box = dynamic_cast<DataTextBox*>(control)) box->setText(value.toString());
    }

    // A null result counts as 0.
    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toInt(); }
    long entries() { return count(QStringLiteral("select count(*) from CBC")); }
    long auditRows(const QString& type) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1"), {type});
    }

    // The server's clock reads the given moment from now on.
    static QStringList enabledNames(const LabEntryScreen& s) {
        QStringList names;
        // Cancel and Next Entry are left out, so lists compared with this one must not name them.
        // The names come in this order, and a button that is enabled but hidden is included.
        for (QPushButton* b : {s.cmdAdd, s.cmdEdit, s.cmdDelete, s.cmdApply, s.cmdOK, s.cmdCancelAndStay,
                               s.cmdPrevious, s.cmdNext, s.cmdLabText})
            if (b->isEnabled()) names << b->objectName();
        return names;
    }

    test::FakeInteropState* interop = nullptr;
    // The settings that the program reads; a test can change one by writing through this pointer.
    QHash<QString, QVariant>* settings = nullptr;
};

// ---- opening -------------------------------------------------------------------------

TEST_F(CBCScreenTest, TheCaptionNamesThePatientOfTheScreen) {
    execute(QStringLiteral("update Infants set LastName = 'Adams', FirstName = 'Amy' where OrgID = 'ORG1' and PatientID = 7"));
    // The same patient number in another organisation, so a lookup by number alone could pick the
    // wrong name.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName) values ('OTHER', 7, 'Other', 'Fay')"));
    auto screen = openForUser(3, 3);
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("CBC  -  Amy Adams     -  LOGGED IN USERID: jdoe"));
}

// The smaller of two levels decides, whichever of them it is.
TEST_F(CBCScreenTest, AnEmptyStayOpensWithOnlyNewFollowingTheSmallerLevel) {
    struct Case {
        int level, level2;
        bool newEnabled;
    };
    // The smaller levels are 0, 3, 1 and 2 in turn; New is enabled at 2 and 3 and disabled at 0
    // and 1.
    for (const Case c : {Case{3, 0, false}, Case{3, 4, true}, Case{1, 4, false}, Case{4, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.level2);
        auto screen = openForUser(c.level, c.level2);
        EXPECT_EQ(screen->mAccessLevel, std::min(c.level, c.level2));
        EXPECT_EQ(enabledNames(*screen), c.newEnabled ? QStringList{QStringLiteral("cmdAdd")} : QStringList{});
        EXPECT_EQ(screen->windowTitle(), QStringLiteral("CBC  -     -  LOGGED IN USERID: jdoe"));
        EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Close"));
        EXPECT_TRUE(screen->dtDate->isReadOnly());
        // isVisibleTo tells whether the button would show once the window does; the window is
        // never shown here, so isVisible would be false for any control.
        EXPECT_FALSE(screen->cmdLabText->isVisibleTo(screen.get()));
        EXPECT_FALSE(screen->lblEntryExpected->isVisibleTo(screen.get()));
        EXPECT_FALSE(screen->cmdNextEntry->isEnabled());
        // No entry: the derived labels keep their designer captions.
        EXPECT_EQ(screen->lblITRatio->text(), QStringLiteral("I:T Ratio: "));
        EXPECT_EQ(screen->lblANC->text(), QStringLiteral("ANC:"));
    }
}

// Two entries are stored, so the expected values also tell which of them is shown.
TEST_F(CBCScreenTest, OpensOnTheLatestEntryWithItsDerivedValues) {
    addEntry(at(2026, 2, 1, 10, 0), {{QStringLiteral("Segs"), 60}, {QStringLiteral("Bands"), 20},
                                     {QStringLiteral("WBC"), 5.0}});
    addEntry(at(2026, 2, 3, 14, 35), {{QStringLiteral("Segs"), 45}, {QStringLiteral("Bands"), 5},
                                      {QStringLiteral("WBC"), 12.0}, {QStringLiteral("Pit"), 250},
                                      {QStringLiteral("Meta"), 0.5}, {QStringLiteral("LabText"), QStringLiteral("ok")}});
    auto screen = openForUser(3, 0);

    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/03/2026"));
    EXPECT_EQ(screen->dtTime->text(), QStringLiteral("14:35"));
    // Each box has its own number of decimals: one for WBC, none for Pit, three for Meta.
    EXPECT_EQ(screen->txtWBC->text(), QStringLiteral("12.0"));
    EXPECT_EQ(screen->txtPlt->text(), QStringLiteral("250"));
    EXPECT_EQ(screen->txtMeta->text(), QStringLiteral("0.500"));
    EXPECT_EQ(screen->txtLabText->text(), QStringLiteral("ok"));
    // Bands divided by segs plus bands: 5 / (45 + 5) = 0.10.
    EXPECT_EQ(screen->lblITRatio->text(), QStringLiteral("I:T Ratio 0.10"));
    // WBC in thousands times the share of segs and bands: 12.0 x 1000 x 50 / 100 = 6000.
    EXPECT_EQ(screen->lblANC->text(), QStringLiteral("ANC: 6000"));
    // A viewing user steps through the entries but changes nothing; without a
    // session number the transfer history stays out of sight.
    EXPECT_EQ(enabledNames(*screen), (QStringList{QStringLiteral("cmdPrevious"), QStringLiteral("cmdNext"),
                                                  QStringLiteral("cmdLabText")}));
    EXPECT_FALSE(screen->cmdLabText->isVisibleTo(screen.get()));
    EXPECT_TRUE(screen->txtWBC->isReadOnly());
}

// ---- navigation -----------------------------------------------------------------------

TEST_F(CBCScreenTest, PreviousAndNextStopAtTheEndsAndRefreshTheDerivedLabels) {
    addEntry(at(2026, 2, 1, 10, 0), {{QStringLiteral("Segs"), 30}, {QStringLiteral("Bands"), 10},
                                     {QStringLiteral("WBC"), 10.0}});
    // Has no WBC, so the ratio can be worked out but the count cannot.
    addEntry(at(2026, 2, 2, 10, 0), {{QStringLiteral("Segs"), 45}, {QStringLiteral("Bands"), 5}});
    auto screen = openForUser(3, 0);
    // The label is emptied when a value is missing, and does not go back to its designer caption.
    EXPECT_EQ(screen->lblANC->text(), QString());

    // Already on the last entry, so the step changes nothing and gives no message.
    screen->cmdNext_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/02/2026"));
    screen->cmdPrevious_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/01/2026"));
    // The labels follow the entry: 10 / (30 + 10) = 0.25, and 10.0 x 1000 x 40 / 100 = 4000.
    EXPECT_EQ(screen->lblITRatio->text(), QStringLiteral("I:T Ratio 0.25"));
    EXPECT_EQ(screen->lblANC->text(), QStringLiteral("ANC: 4000"));
    screen->cmdPrevious_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/01/2026"));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// ---- the lab interface drives the screen hidden ----------------------------------------

TEST_F(CBCScreenTest, HiddenAddStoresTheEntryWithItsAuditRowAndRefusesASecondAtTheSameMoment) {
    frmCBC* screen = startHidden();
    ASSERT_NE(screen, nullptr);
    // A hidden start without a mode means a new entry, so the boxes are open for input at once.
    EXPECT_FALSE(screen->dtDate->isReadOnly());
    EXPECT_TRUE(screen->cmdOK->isEnabled());

    // The controls the interface can address, in a stable order.
    QStringList columns;
    // The lab interface addresses the controls by these column names, so a renamed or missing
    // binding would lose its value.
    for (BoundControl* c : screen->BoundValueControls()) columns << c->DataField();
    EXPECT_EQ(columns, (QStringList{"DataDate", "DataTime", "LabText", "HL7SessionNum", "PrevSpecIDs", "WBC", "Hgb",
                                    "Hct", "Pit", "Segs", "Bands", "Meta", "Lymphs", "Monos", "Eosino", "Base",
                                    "ReticAbs", "ReticCorrected", "BloodTaken"}));

    setByColumn(*screen, QStringLiteral("DataDate"), at(2026, 2, 10));
    // The 59 seconds must not be stored: an entry counts to the minute, and the check below
    // expects 14:35:00.
    setByColumn(*screen, QStringLiteral("DataTime"), timeOnZeroDate(QTime(14, 35, 59)));
    setByColumn(*screen, QStringLiteral("Pit"), QStringLiteral("180"));
    setByColumn(*screen, QStringLiteral("WBC"), QStringLiteral("12.0"));
    setByColumn(*screen, QStringLiteral("HL7SessionNum"), QStringLiteral("S-1"));
    screen->txtLabText->setText(QStringLiteral("from the lab"));
    screen->cmdOK_Click();

    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select DataTime from CBC")).toDateTime(), timeOnZeroDate(QTime(14, 35, 0)));
    EXPECT_EQ(scalar(QStringLiteral("select Pit from CBC")).toDouble(), 180);
    EXPECT_EQ(scalar(QStringLiteral("select AdmitID from CBC")).toInt(), kAdmit);
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedBy from CBC")).toString(), QStringLiteral("jdoe"));
    EXPECT_EQ(scalar(QStringLiteral("select LabText from CBC")).toString(), QStringLiteral("from the lab"));
    EXPECT_EQ(auditRows(QStringLiteral("Ins")), 1);

    // A second entry at the same minute.
    screen = startHidden();
    setByColumn(*screen, QStringLiteral("DataDate"), at(2026, 2, 10));
    // Ten seconds past the same minute; it is a duplicate only because the seconds are cut off
    // before the comparison.
    setByColumn(*screen, QStringLiteral("DataTime"), timeOnZeroDate(QTime(14, 35, 10)));
    setByColumn(*screen, QStringLiteral("WBC"), QStringLiteral("9.0"));
    screen->cmdOK_Click();
    EXPECT_TRUE(gInterfaceErrorFlag);
    // This text comes from the screen's own look-up before storing; a duplicate met by the store
    // itself has another one.
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("An exam already exists for this date and time."));
    // A refused save leaves the screen loaded with its pending row, so the interface has to cancel
    // it explicitly.
    EXPECT_FALSE(screen->Unloaded());
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(auditRows(QStringLiteral("Ins")), 1);
    EXPECT_TRUE(scriptedUi().messages.empty());

    // The interface abandons the transfer: the pending row is dropped and nothing is written.
    screen->cmdCancel_Click();
    EXPECT_TRUE(screen->Unloaded());
    // Cancelling closes the recordset too, so the dropped row cannot be stored later on.
    EXPECT_FALSE(DE1().rs(kCBC).isOpen());
}

// The entry is found by the moment handed to the dispatcher, not by the position of the recordset.
TEST_F(CBCScreenTest, HiddenEditChangesTheEntryAtTheLabMomentWithAChangeAuditRow) {
    addEntry(at(2026, 2, 10, 14, 35), {{QStringLiteral("WBC"), 9.0}});
    frmCBC* screen = startHidden(QStringLiteral("edit"), at(2026, 2, 10, 14, 35));
    ASSERT_NE(screen, nullptr);
    // When editing, the moment stays fixed and only the values can be changed.
    EXPECT_TRUE(screen->dtDate->isReadOnly());
    EXPECT_FALSE(screen->txtWBC->isReadOnly());
    setByColumn(*screen, QStringLiteral("WBC"), QStringLiteral("11.5"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select WBC from CBC")).toDouble(), 11.5);
    EXPECT_EQ(auditRows(QStringLiteral("Chg")), 1);
}

// ---- checks ---------------------------------------------------------------------------

TEST_F(CBCScreenTest, TheFutureIsJudgedByTheServerClock) {
    struct Case {
        const char* name;
        QDateTime server;
        QDateTime entry;
        bool refused;
    };
    const QDateTime workstationNow = localNow();
    // The seconds are dropped because entries hold none; the moment built from this is never later
    // than the workstation's own clock.
    const QTime nowMinute(workstationNow.time().hour(), workstationNow.time().minute());
    const Case cases[] = {
        {"one minute after the server clock", at(2026, 2, 10, 12, 0, 30), at(2026, 2, 10, 12, 1), true},
        {"the server's own minute", at(2026, 2, 10, 12, 0, 30), at(2026, 2, 10, 12, 0), false},
        {"the workstation's present, with the server clock behind it",
         makeDateTime(workstationNow.date().addDays(-1)), makeDateTime(workstationNow.date(), nowMinute), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the screen is started, so that the check sees this clock.
        setLabServerClock(c.server);
        // The error globals keep their content until they are cleared, so a refusal would
        // otherwise spill over into the next case.
        gInterfaceErrorFlag = false;
        gInterfaceErrorText.clear();
        frmCBC* screen = startHidden();
        screen->dtDate->setValue(makeDateTime(c.entry.date()));
        screen->dtTime->setValue(timeOnZeroDate(c.entry.time()));
        screen->cmdOK_Click();
        EXPECT_EQ(gInterfaceErrorFlag, c.refused);
        EXPECT_EQ(gInterfaceErrorText, c.refused ? QStringLiteral("Date/Time cannot be in the future.") : QString());
        // Only the refused cases leave a loaded screen; it is dropped before the next one is
        // started.
        if (!screen->Unloaded()) screen->cmdCancel_Click();
    }
}

// One screen goes through the faults in turn. A refused save can be repeated on the same screen,
// and the error text is replaced each time.
TEST_F(CBCScreenTest, MissingDateOrTimeIsRefused) {
    frmCBC* screen = startHidden();
    // The date box was filled when the screen started, so only the time is missing here.
    screen->dtTime->setValue(QVariant());
    screen->cmdOK_Click();
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("The exam time must be entered."));
    // The time is still empty at this point, yet the message is about the date: the date is
    // checked first.
    screen->dtDate->setText(QStringLiteral("13/45/2026"));
    screen->cmdOK_Click();
    EXPECT_EQ(gInterfaceErrorText,
              QStringLiteral("\"13/45/2026\" is not a valid date.  Please enter a date such as 03/08/2026."));
    screen->dtDate->clear();
    screen->cmdOK_Click();
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("The exam date must be entered."));
    // A time out of range is named as typed; an hour alone is the whole hour.
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setText(QStringLiteral("16:75"));
    // A text that is no time has no value, so the save must look at the typed text to tell it from
    // an empty box.
    EXPECT_TRUE(screen->dtTime->Value().isNull());
    screen->cmdOK_Click();
    EXPECT_EQ(gInterfaceErrorText,
              QStringLiteral("\"16:75\" is not a valid time.  Please enter a time such as 13:10."));
    screen->dtTime->setText(QStringLiteral("13"));
    EXPECT_EQ(screen->dtTime->Value().toDateTime().time(), QTime(13, 0));
    EXPECT_EQ(entries(), 0);
}

TEST_F(CBCScreenTest, AdmissionAndBirthMoments) {
    // The stay loaded in SetUp is released first, because this test needs another admission and a
    // known birth moment.
    releaseLabStayForTests();
    loadLabStayForTests(at(2026, 2, 10, 8, 0), at(2026, 2, 9, 23, 50));
    frmCBC* screen = startHidden();
    screen->dtDate->setValue(at(2026, 2, 10));
    // One minute before the admission at 08:00.
    screen->dtTime->setValue(timeOnZeroDate(QTime(7, 59)));
    screen->cmdOK_Click();
    // During a transfer nobody can be asked, so the moment is refused outright and the text has no
    // question.
    EXPECT_EQ(gInterfaceErrorText,
              QStringLiteral("Date/Time of CBC is prior to the admit date/time, which is: 02/10/26 08:00."));
    EXPECT_EQ(entries(), 0);
    // The hidden screen and its transfer are ended before the user's part, which has to run
    // outside a transfer.
    screen->cmdCancel_Click();
    cn().RollbackTrans();
    gLabTransferActive = false;

    // A user is asked and may go on; a moment before the birth is refused all the same.
    auto user = openForUser(3, 4);
    user->cmdAdd_Click();
    user->dtDate->setValue(at(2026, 2, 9));
    // Ten minutes before the birth at 23:50 and also before the admission, so both checks are met
    // in turn.
    user->dtTime->setValue(timeOnZeroDate(QTime(23, 40)));
    scriptedUi().answer(vbYes);
    user->cmdApply_Click();
    // The admission question comes first; its Yes lets the save go on to the birth check, which
    // offers no choice.
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Date/Time of CBC is prior to the admit date/time, which is: 02/10/26 08:00.  Do you want "
                             "to proceed anyway?"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, vbYesNo);
    EXPECT_EQ(scriptedUi().messages[1].text,
              QStringLiteral("Date/Time cannot be prior to the birth date/time, which is: 02/09/26 23:50."));
    EXPECT_TRUE(user->mSaveRefused);

    // Drops the two earlier messages and anything still queued, so the next answer belongs to the
    // next question.
    scriptedUi().reset();
    // Between birth and admission: the question is asked again, and Yes is now enough to store the
    // entry.
    user->dtTime->setValue(timeOnZeroDate(QTime(23, 55)));
    scriptedUi().answer(vbYes);
    user->cmdApply_Click();
    EXPECT_FALSE(user->mSaveRefused);
    EXPECT_EQ(entries(), 1);
}

// The parts of the differential should add up to 100; a user may save all the same, and a transfer
// saves without being asked.
TEST_F(CBCScreenTest, TheDifferentialQuestionIsAskedOfUsersOnly) {
    const QString question = QStringLiteral(
        "The sum of segs, bands, lymphs, meta, monos, eosino, and baso does not equal 100.  Do you want to proceed "
        "anyway?");
    auto screen = openForUser(3, 4);
    screen->cmdAdd_Click();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    // 40 + 5 = 45, so the question is due; the other parts are left empty.
    screen->txtSegs->setText(QStringLiteral("40"));
    screen->txtBands->setText(QStringLiteral("5"));
    scriptedUi().answer(vbNo);
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, question);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_TRUE(screen->mSaveRefused);
    // After No the typed values stay in the boxes, so the user can correct them and save again.
    EXPECT_EQ(screen->txtSegs->text(), QStringLiteral("40"));
    EXPECT_EQ(entries(), 0);

    scriptedUi().answer(vbYes);
    screen->cmdApply_Click();
    EXPECT_EQ(entries(), 1);
    // The user's screen is destroyed before the hidden one starts, as both work on the recordset
    // named CBC.
    screen.reset();

    // The lab interface is never asked.
    scriptedUi().reset();
    frmCBC* hidden = startHidden();
    hidden->dtDate->setValue(at(2026, 2, 11));
    hidden->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    // The sum is 10, which would bring up the question for a user.
    hidden->txtSegs->setText(QStringLiteral("10"));
    hidden->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(entries(), 2);
}

// ---- store failures --------------------------------------------------------------------

TEST_F(CBCScreenTest, OnlyAUniqueViolationOnStoreIsADuplicate) {
    // One entry per day is unique here, so the store itself meets the duplicate.
    execute(QStringLiteral("create unique index cbc_one_per_day on CBC (OrgID, PatientID, AdmitID, DataDate)"));
    // 08:00 and 09:00 are different moments, so the screen's own check lets the new entry pass and
    // only the index refuses it.
    addEntry(at(2026, 2, 10, 8, 0));
    auto screen = openForUser(3, 4);
    screen->cmdAdd_Click();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    screen->txtWBC->setText(QStringLiteral("7.5"));
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The date/time you entered is a duplicate of an existing record."));
    // A duplicate is a refusal and not an error: the screen stays open although Save and Close was
    // pressed.
    EXPECT_TRUE(screen->mSaveRefused);
    EXPECT_FALSE(screen->Unloaded());
    EXPECT_EQ(screen->txtWBC->text(), QStringLiteral("7.5"));
    // The new row is still pending, so a corrected entry can be saved without pressing New again.
    EXPECT_EQ(DE1().rs(kCBC).EditMode(), adEditAdd);
    // The audit row and the entry stand or fall together; the refused store must take its audit
    // row back.
    EXPECT_EQ(auditRows(QStringLiteral("Ins")), 0);
    EXPECT_EQ(entries(), 1);

    // Any other failure is no duplicate: it takes the error path, and its audit row goes with it.
    execute(QStringLiteral("drop index cbc_one_per_day"));
    // The row already stored has no WBC, and null passes the check, so the constraint can be
    // added.
    execute(QStringLiteral("alter table CBC add constraint cbc_wbc_positive check (WBC > 0)"));
    screen->txtWBC->setText(QStringLiteral("-1"));
    // The error path ends the program; in the tests this shows as an exception, which leaves the
    // handler at that point.
    EXPECT_THROW(screen->cmdOK_Click(), ProgramEnded);
    // The globals name the place of the failure, which shows that the error came from the store
    // and not from an earlier step.
    EXPECT_EQ(gErrProcedure, QStringLiteral("Apply_Routine"));
    EXPECT_EQ(gErrModule, QStringLiteral("frmCBC"));
    EXPECT_EQ(auditRows(QStringLiteral("Ins")), 0);
    EXPECT_EQ(entries(), 1);
}

// Unlike for a user, the same failure must not end the program: the interface learns of it through
// the globals and carries on.
TEST_F(CBCScreenTest, AFailedStoreDuringATransferTellsTheInterfaceAndLeavesNoAuditRow) {
    execute(QStringLiteral("alter table CBC add constraint cbc_wbc_positive check (WBC > 0)"));
    frmCBC* screen = startHidden();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    screen->txtWBC->setText(QStringLiteral("-1"));
    screen->cmdOK_Click();
    EXPECT_TRUE(gInterfaceErrorFlag);
    EXPECT_TRUE(gInterfaceErrorText.startsWith(QStringLiteral("CRITICAL ERROR - "))) << gInterfaceErrorText.toStdString();
    // The module and procedure names are joined without a space.
    EXPECT_TRUE(gInterfaceErrorText.endsWith(QStringLiteral(" frmCBCApply_Routine"))) << gInterfaceErrorText.toStdString();
    // After a failed store the screen closes itself, whereas a refused check leaves it loaded.
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(auditRows(QStringLiteral("Ins")), 0);
    EXPECT_EQ(entries(), 0);
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(CBCScreenTest, AConcurrencyConflictOnSaveDropsTheChangeAndItsAuditRowAndCloses) {
    addEntry(at(2026, 2, 10, 8, 0), {{QStringLiteral("WBC"), 9.0}});
    auto screen = openForUser(3, 4);
    screen->cmdEdit_Click();
    screen->txtWBC->setText(QStringLiteral("10.0"));
    // Changes the row through a second connection after the edit has begun, so the row is no
    // longer the one the screen read.
    otherWorkstation()->Execute(QStringLiteral("update CBC set WBC = 8"));
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                             "information; requiring your changes to be cancelled.\r\n\r\nWhen you press OK you will "
                             "exit from the screen.  Come back to this screen to see the most current information."));
    // Sets a conflict apart from a refused save: there is nothing to correct on the screen, so it
    // closes.
    EXPECT_TRUE(screen->mErrorOccurred);
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(auditRows(QStringLiteral("Chg")), 0);
    // The other user's 8 stays, and the typed 10.0 is given up.
    EXPECT_EQ(scalar(QStringLiteral("select WBC from CBC")).toDouble(), 8);
}

// ---- Save, Cancel, Delete for a user -----------------------------------------------------

TEST_F(CBCScreenTest, SaveReturnsToViewModeWithTheEntrySortedIntoPlace) {
    addEntry(at(2026, 2, 5, 8, 0));
    addEntry(at(2026, 2, 7, 8, 0));
    auto screen = openForUser(3, 4);
    // New takes the date and time from the globals set in SetUp and empties the derived labels.
    screen->cmdAdd_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("03/02/2026"));
    EXPECT_EQ(screen->dtTime->text(), QStringLiteral("09:15"));
    EXPECT_EQ(screen->lblITRatio->text(), QString());
    EXPECT_EQ(enabledNames(*screen),
              (QStringList{QStringLiteral("cmdApply"), QStringLiteral("cmdOK"), QStringLiteral("cmdCancelAndStay")}));
    // Lies between the two stored entries, so its place in the order can be told from its
    // neighbours.
    screen->dtDate->setValue(at(2026, 2, 6));
    screen->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    // 45 + 5 + 45 + 5 = 100, so the differential question does not come up.
    for (auto [box, text] : {std::pair{screen->txtSegs, "45"}, {screen->txtBands, "5"}, {screen->txtLymphs, "45"},
                             {screen->txtMonos, "5"}, {screen->txtWBC, "12.0"}})
        box->setText(QString::fromLatin1(text));
    screen->cmdApply_Click();

    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Close"));
    EXPECT_TRUE(screen->dtDate->isReadOnly());
    // The screen stays on the entry just saved and does not jump to the latest one.
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/06/2026"));
    EXPECT_EQ(screen->lblITRatio->text(), QStringLiteral("I:T Ratio 0.10"));
    EXPECT_EQ(screen->lblANC->text(), QStringLiteral("ANC: 6000"));
    EXPECT_EQ(screen->lblUpdatedBy->text(), QStringLiteral("jdoe"));
    // One step forward gives the 7th and two steps back the 5th, which proves that the new entry
    // was sorted between them.
    screen->cmdNext_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/07/2026"));
    screen->cmdPrevious_Click();
    screen->cmdPrevious_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/05/2026"));
}

// A stored value with more places than the box shows is shown whole and kept.
TEST_F(CBCScreenTest, AnEditStoresOnlyWhatWasRetypedAndShowsMorePlacesWhole) {
    // WBC is shown with one decimal, so 12.04 has a place more than the box would normally show.
    addEntry(at(2026, 2, 5, 8, 0), {{QStringLiteral("WBC"), 12.04}, {QStringLiteral("Hgb"), 14.0}});
    auto screen = openForUser(3, 4);
    EXPECT_EQ(screen->txtWBC->text(), QStringLiteral("12.04"));
    EXPECT_EQ(screen->txtHgb->text(), QStringLiteral("14.0"));
    screen->cmdEdit_Click();
    screen->txtHgb->setText(QStringLiteral("15.5"));
    screen->cmdApply_Click();
    // Only Hgb was typed. Writing WBC back from a rounded text would have made it 12.0.
    EXPECT_EQ(scalar(QStringLiteral("select WBC from CBC")).toDouble(), 12.04);
    EXPECT_EQ(scalar(QStringLiteral("select Hgb from CBC")).toDouble(), 15.5);
}

TEST_F(CBCScreenTest, CancelShowsTheEntryShownBeforeAndWritesNothing) {
    addEntry(at(2026, 2, 5, 8, 0), {{QStringLiteral("LabText"), QStringLiteral("first")}});
    addEntry(at(2026, 2, 7, 8, 0), {{QStringLiteral("LabText"), QStringLiteral("second")}});
    auto screen = openForUser(3, 4);
    // Moves away from the latest entry, so that going back to the entry shown before differs from
    // going to the last one.
    screen->cmdPrevious_Click();
    screen->cmdAdd_Click();
    screen->txtWBC->setText(QStringLiteral("3.0"));
    screen->cmdCancelAndStay_Click();
    // The pending new row is dropped, and the screen is back on the entry from which New was
    // pressed.
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/05/2026"));
    EXPECT_EQ(screen->txtWBC->text(), QString());
    EXPECT_TRUE(screen->dtDate->isReadOnly());

    screen->cmdEdit_Click();
    // In edit mode the date stays read-only, so a cancelled edit never has a moment to put back.
    EXPECT_TRUE(screen->dtDate->isReadOnly());
    screen->txtLabText->setText(QStringLiteral("changed"));
    screen->cmdCancelAndStay_Click();
    EXPECT_EQ(screen->txtLabText->text(), QStringLiteral("first"));
    EXPECT_EQ(enabledNames(*screen).size(), 6);   // New, Edit, Delete, << Previous, Next >>, View Transfer History

    // Close in view mode and Cancel and Close store nothing.
    screen->cmdEdit_Click();
    screen->txtLabText->setText(QStringLiteral("changed again"));
    screen->cmdCancel_Click();
    EXPECT_TRUE(screen->Unloaded());
    // The pattern covers both edits, the one cancelled with the screen kept open and the one
    // cancelled by closing it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CBC where LabText like 'changed%'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// Without any entry there is no row to go back to after the pending one is dropped, so the boxes
// have to be emptied.
TEST_F(CBCScreenTest, CancelAfterNewOnAnEmptyStayLeavesAnEmptyViewMode) {
    auto screen = openForUser(3, 4);
    screen->cmdAdd_Click();
    screen->txtLabText->setText(QStringLiteral("typed"));
    screen->cmdCancelAndStay_Click();
    // The same state as after opening an empty stay: New is the one button left.
    EXPECT_EQ(enabledNames(*screen), QStringList{QStringLiteral("cmdAdd")});
    EXPECT_EQ(screen->dtDate->text(), QString());
    EXPECT_EQ(screen->txtLabText->text(), QString());
    EXPECT_TRUE(screen->txtLabText->isReadOnly());
    EXPECT_EQ(entries(), 0);
}

// Asks twice with different answers, so No is shown to keep the entry that Yes then removes.
TEST_F(CBCScreenTest, DeleteAsksAndWritesADeleteAuditRow) {
    addEntry(at(2026, 2, 5, 8, 0), {{QStringLiteral("WBC"), 4.0}});
    auto screen = openForUser(3, 4);
    scriptedUi().answer(vbNo);
    screen->cmdDelete_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Are you sure you want to delete this entry?"));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Delete Confirmation"));
    // The second button is the default, so a hasty Enter answers No.
    EXPECT_EQ(scriptedUi().messages[0].buttons, vbYesNo | vbQuestion | vbDefaultButton2);
    EXPECT_EQ(entries(), 1);

    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(auditRows(QStringLiteral("Del")), 1);
    // The last entry is gone, so Edit, Delete and the steps between entries have nothing to work
    // on.
    EXPECT_EQ(enabledNames(*screen), QStringList{QStringLiteral("cmdAdd")});
    EXPECT_EQ(screen->txtWBC->text(), QString());
}

// ---- colours, keys and side functions ------------------------------------------------------

TEST_F(CBCScreenTest, ValuesAreColouredByTheirRangesOnlyWhileRangeCheckingIsOn) {
    // Below 2 is critical, 2 to 5 a low warning, 20 to 30 a high warning and above 30 critical;
    // the values used below fall on different sides of these limits.
    execute(QStringLiteral("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName, CriticalLowerLimit, "
                           "WarningLowerLimit, WarningUpperLimit, CriticalUpperLimit) values ('ORG1', 'CBC', 'WBC', 2, "
                           "5, 20, 30)"));
    // Four different colours, so a wrong limit cannot pass for the right one.
    gLowCriticalColor = 0x0000FF;   // red, as colour numbers are BGR
    gLowWarningColor = 0x00FFFF;
    gHighWarningColor = 0x00FF00;
    gHighCriticalColor = 0xFF0000;
    LoadValueRanges();
    // WBC 1.0 lies below the critical limit 2. Hgb has no range at all and must stay white.
    addEntry(at(2026, 2, 5, 8, 0), {{QStringLiteral("WBC"), 1.0}, {QStringLiteral("Hgb"), 15.0}});
    addEntry(at(2026, 2, 6, 8, 0), {{QStringLiteral("WBC"), 5.0}});

    gRangeChecking = false;
    auto screen = openForUser(3, 4);
    // Compared with a box that has no range, since the colour of an unchecked box is not fixed
    // here.
    EXPECT_EQ(screen->txtWBC->palette().color(QPalette::Base), screen->txtHgb->palette().color(QPalette::Base));

    gRangeChecking = true;
    // The switch is read when an entry is shown, so it takes a step to another entry for the
    // colours to appear.
    screen->cmdPrevious_Click();
    EXPECT_EQ(screen->txtWBC->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(screen->txtHgb->palette().color(QPalette::Base), QColor(Qt::white));
    screen->cmdNext_Click();   // 5 lies exactly at the warning limit
    EXPECT_EQ(screen->txtWBC->palette().color(QPalette::Base), QColor(Qt::white));

    screen->cmdEdit_Click();
    // 25 lies above the warning limit 20 and below the critical limit 30.
    screen->txtWBC->setText(QStringLiteral("25"));
    // Called by hand, because setText moves no focus and does not recolour the box by itself.
    screen->ValueControl_LostFocus();
    EXPECT_EQ(screen->txtWBC->palette().color(QPalette::Base), QColor(0, 255, 0));
    screen->cmdCancelAndStay_Click();
    // The colour of the entry shown before must not stay on the empty box.
    screen->cmdAdd_Click();
    EXPECT_EQ(screen->txtWBC->palette().color(QPalette::Base), QColor(Qt::white));
}

// The form sees a key before its controls do. A beep marks a key that is turned away, so the
// counter shows which keys were let through.
TEST_F(CBCScreenTest, KeyPressesBeforeTheFocusedControl) {
    addEntry(at(2026, 2, 5, 8, 0));
    auto screen = openForUser(3, 0);   // view mode, nothing can be saved or added
    struct Case {
        const char* name;
        int keyCode, shift;
        int beeps;
    };
    // The shift value 2 stands for Ctrl and 3 for Ctrl with Shift. A digit of the main keyboard
    // beeps here, while one of the keypad does not.
    const Case cases[] = {
        {"Ctrl+S while Save and Close is disabled", 83, 2, 0},
        {"Ctrl+N while New is disabled", 78, 2, 1},
        {"Ctrl+Shift+S", 83, 3, 1},
        {"a letter", 65, 0, 1},
        {"a main-keyboard digit", 55, 0, 1},
        {"a keypad digit", 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on over the cases, so only its increase is compared.
        const int before = screen->beepCount();
        screen->Form_KeyDown(c.keyCode, c.shift);
        EXPECT_EQ(screen->beepCount() - before, c.beeps);
    }

    // A real key press reaches the screen's handler before any control.
    const int before = screen->beepCount();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    // Sent to the screen and not to a box, which runs the real event path and not just the
    // handler.
    QCoreApplication::sendEvent(screen.get(), &press);
    EXPECT_EQ(screen->beepCount() - before, 1);

    // Drops earlier calls, so the help call found below can only come from this key.
    interop->calls.clear();
    // 112 is F1.
    screen->Form_KeyDown(112, 0);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("DisplayHelp(CBC_Screen.htm)"))) << interop->calls.join(u',').toStdString();
}

TEST_F(CBCScreenTest, CtrlNAndCtrlSDriveNewAndSaveAndClose) {
    auto screen = openForUser(3, 4);
    screen->Form_KeyDown(78, 2);
    // A pending new row shows that Ctrl+N took the same way as the New button.
    EXPECT_EQ(DE1().rs(kCBC).EditMode(), adEditAdd);
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    // Save and Close is enabled now, so the key that did nothing in view mode stores the entry and
    // closes the screen.
    screen->Form_KeyDown(83, 2);
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(entries(), 1);
}

TEST_F(CBCScreenTest, TransferHistoryFollowsTheSessionNumberAndAnswersHonestlyWithoutAViewer) {
    // A session number of blanks counts as none, so the button must stay hidden for this entry.
    addEntry(at(2026, 2, 5, 8, 0), {{QStringLiteral("HL7SessionNum"), QStringLiteral("   ")}});
    // The earlier specimen ids are stored in one column with character 182 between them; the note
    // below lists them with commas.
    addEntry(at(2026, 2, 6, 9, 30), {{QStringLiteral("HL7SessionNum"), QStringLiteral("S-77")},
                                     {QStringLiteral("PrevSpecIDs"), QStringLiteral("A1") + QChar(182) + "B2"}});
    auto screen = openForUser(3, 0);
    // The screen opens on the later entry, the one with a session number.
    EXPECT_TRUE(screen->cmdLabText->isVisibleTo(screen.get()));
    screen->cmdPrevious_Click();
    EXPECT_FALSE(screen->cmdLabText->isVisibleTo(screen.get()));
    screen->cmdNext_Click();
    EXPECT_TRUE(screen->cmdLabText->isEnabled());

    // No viewer is set yet, so the button says that the screen is not available and does not fail.
    screen->cmdLabText_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The screen frmInterfaceFileViewer is not available in this version."));

    LabTransferHistoryRequest seen;
    // The viewer keeps a copy of the request in a local variable; TearDown takes the viewer away
    // again.
    setLabTransferHistoryViewer([&](const LabTransferHistoryRequest& r) { seen = r; });
    screen->cmdLabText_Click();
    EXPECT_EQ(seen.viewerCaption, QStringLiteral("Lab Text for CBC 02/06/2026 09:30"));
    EXPECT_EQ(seen.sessionNumber, QStringLiteral("S-77"));
    EXPECT_EQ(seen.labKind, QStringLiteral("CBC"));
    // Day and time of day are handed over apart, in the same two forms in which they are stored.
    EXPECT_EQ(seen.labDate, at(2026, 2, 6));
    EXPECT_EQ(seen.labTime, timeOnZeroDate(QTime(9, 30)));
    EXPECT_EQ(seen.patientID, kPatient);
    EXPECT_TRUE(seen.onlyTransferredRows);
    EXPECT_TRUE(seen.priorSpecimenNote.contains(QStringLiteral("The prior Specimen ID(s) are: A1, B2.   Use the "
                                                               "Transfer Labs Results screen")));
}

// Leaving through the buttons lets the screen end a pending entry properly, so the window's own
// close is turned down with a message.
TEST_F(CBCScreenTest, ClosingByTheWindowFrameIsRefused) {
    auto screen = openForUser(3, 0);
    // The window has to be shown, or its visibility afterwards would say nothing.
    screen->show();
    screen->close();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));
    EXPECT_TRUE(screen->isVisible());
    // The screen's own button does close it, so the refusal applies to the window frame alone.
    screen->cmdCancel_Click();
    EXPECT_FALSE(screen->isVisible());
}

TEST_F(CBCScreenTest, EveryActivationLaysTheBackgroundOverTheWholeWindow) {
    auto screen = openForUser(3, 0);
    // Two sizes, so a background laid once and never adjusted would fail at the second.
    for (const QSize size : {QSize(700, 400), QSize(820, 460)}) {
        screen->resize(size);
        screen->Form_Activate();
        EXPECT_EQ(screen->Image1->geometry(), QRect(QPoint(0, 0), size));
    }
}

TEST_F(CBCScreenTest, ShownByTheDispatcherAsAUserOpensTheRealScreen) {
    addEntry(at(2026, 2, 5, 8, 0), {{QStringLiteral("WBC"), 4.0}});
    QString caption, wbc;
    // Stands in for the user while the dialog is shown, so it must be set before Call_Form. Were
    // it never called, both texts would stay empty and the checks would fail.
    scriptedUi().onShow(QStringLiteral("frmCBC"), [&](QDialog& shown) {
        auto& screen = dynamic_cast<frmCBC&>(shown);
        caption = screen.windowTitle();
        wbc = screen.txtWBC->text();
        // The handler leaves by the Close button as a user would, which also releases the entries
        // checked below.
        screen.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    Call_Form(QStringLiteral("frmCBC"));
    EXPECT_EQ(caption, QStringLiteral("CBC  -     -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(wbc, QStringLiteral("4.0"));
    // The dispatcher opened the recordset for the shown screen; after closing it must not stay
    // open.
    EXPECT_FALSE(DE1().rs(kCBC).isOpen());
}

TEST_F(CBCScreenTest, Screenshot) {
    // The five parts add up to 100, and segs and bands with WBC 12.0 give 12.0 x 1000 x 50 / 100 =
    // 6000.
    addEntry(at(2026, 2, 3, 14, 35), {{QStringLiteral("Segs"), 45}, {QStringLiteral("Bands"), 5},
                                      {QStringLiteral("Lymphs"), 40}, {QStringLiteral("Monos"), 8},
                                      {QStringLiteral("Eosino"), 2}, {QStringLiteral("WBC"), 12.0},
                                      {QStringLiteral("Hgb"), 15.2}, {QStringLiteral("Hct"), 45.1},
                                      {QStringLiteral("Pit"), 250}, {QStringLiteral("BloodTaken"), 0.5},
                                      {QStringLiteral("LabText"), QStringLiteral("Specimen slightly haemolysed")},
                                      {QStringLiteral("UpdatedBy"), QStringLiteral("jdoe")},
                                      {QStringLiteral("UpdatedOn"), at(2026, 2, 3, 15, 2)}});
    auto screen = openForUser(3, 0);
    screen->resize(760, 420);
    screen->show();
    // Lets the pending layout and paint events run, so the picture shows the finished screen.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("CBC  -     -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(screen->lblANC->text(), QStringLiteral("ANC: 6000"));

    const QPixmap shot = screen->grab();
    ASSERT_FALSE(shot.isNull());
    // The folder lies next to the test program and not in the current directory, so the picture
    // lands in the same place wherever the tests are started from.
    const QDir folder(QCoreApplication::applicationDirPath());
    // mkpath also succeeds when the folder is already there, so a repeated run passes.
    ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
    const QString path = folder.filePath(QStringLiteral("screenshots/frmCBC.png"));
    ASSERT_TRUE(shot.save(path, "PNG"));
    // Reads the file back, which shows that a whole picture was written and not just a file.
    EXPECT_EQ(QImage(path).size(), shot.size());
    screen->cmdCancel_Click();
}

} // namespace

/*
 * Drives the medication level screen through its own button handlers and grid edits, then compares
 * what it shows with what reaches MedLevel, MedLevelDetails and AuditTrail. SetUp seeds the codes,
 * tests store earlier results before opening the screen because it reads them on opening, and the
 * helpers type into the grid and turn grid and table into comparable strings. Messages and answers
 * pass through scriptedUi(), while interface placements report through the global error flag and
 * text. Those globals outlive a single call, so loops over cases reset them before each case.
 */
#include "labs/LabTableFixture.h"
#include "labs/ResultGrid.h"
#include "labs/frmMedLevel.h"

#include <tuple>
#include <QLabel>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The runs of blanks between the dashes belong to the expected title, as the comparison is exact.
const QString kCaption = QStringLiteral("Medication Level  -     -  LOGGED IN USERID: jdoe");

class MedLevelTest : public LabTableFixture<frmMedLevel> {
protected:
    MedLevelTest() : LabTableFixture("frmMedLevel", "MedLevel") {}

    // The four codes separate the two lists the grid can show. A new test offers only Gentamicin
    // and Vancomycin; a stored test also lists active Caffeine, and lists inactive Phenobarbital
    // only when it holds a result for it. Changing these rows changes the expected grids in nearly
    // every test below.
    void SetUp() override {
        LabTableFixture::SetUp();
        // Two medication-level codes, an active code not offered for levels, an inactive one.
        execute(QStringLiteral("insert into MedicationCodesGeneral (Code, CodeDescription, Active, MedLevel) values "
                               "('VANC', 'Vancomycin', 1, 1), ('GENT', 'Gentamicin', 1, 1), "
                               "('CAF', 'Caffeine', 1, 0), ('PHB', 'Phenobarbital', 0, 1)"));
    }

    void TearDown() override {
        // Undoes things in the reverse order of SetUp: the screen's own registration goes first,
        // the base fixture last.
        UnregisterScreen(QStringLiteral("frmMedLevel"));
        LabTableFixture::TearDown();
    }

    // A stored test with its results (code, result, timing).
    void addTest(std::int32_t id, const QDateTime& moment, const QList<std::tuple<QString, double, QVariant>>& results = {}) {
        // The test row goes in before its results, which refer to it by the same id.
        addEntry(moment, {{QStringLiteral("MedLevelID"), id}});
        // Each insert is a separate statement, so its max() + 1 sees the row before it. Ids run on
        // across tests: two results for one test get 1 and 2, and the next test's first result
        // gets 3. An invalid QVariant as timing means that none is stored.
        for (const auto& [code, result, timing] : results)
            execute(QStringLiteral("insert into MedLevelDetails (MedLevelDetailsID, OrgID, MedLevelID, MedicationCodeID, "
                                   "Result, Timing) values ((select coalesce(max(MedLevelDetailsID), 0) + 1 from "
                                   "MedLevelDetails), 'ORG1', $1, $2, $3, $4)"),
                    {id, code, result, timing});
    }

    // The grid as "name=value/timing" as shown.
    static QStringList gridRows(const frmMedLevel& s) {
        QStringList rows;
        // An empty cell adds nothing between the marks, so an untouched row reads "Gentamicin=/"
        // and a filled one "Gentamicin=1.2/Pre-dose". The timing here is the displayed wording,
        // unlike the stored "pre" that details() returns.
        for (int row = 0; row < s.grdMedLevels->rowCount(); ++row)
            rows << s.grdMedLevels->text(row, 0) + u'=' + s.grdMedLevels->text(row, 1) + u'/' +
                        s.grdMedLevels->text(row, 2);
        return rows;
    }

    static void type(frmMedLevel& s, const QString& medication, int col, const QString& text) {
        // Rows are found by the displayed name and the first match wins, so with two Gentamicin
        // rows only the upper one can be edited this way.
        for (int row = 0; row < s.grdMedLevels->rowCount(); ++row)
            if (s.grdMedLevels->text(row, 0) == medication) return s.grdMedLevels->editCell(row, col, text);
        // FAIL() returns from this helper only. The calling test is marked as failed but runs on
        // with the cell unchanged.
        FAIL() << medication.toStdString();
    }

    // Gives one "id:test:code:result:timing" string per stored result in id order, which is also
    // the order of writing. A result without timing ends in a bare colon, as in "2:1:VANC:15:".
    QStringList details() {
        QStringList found;
        Recordset rs;
        rs.setActiveConnection(&cn());
        rs.Open(QStringLiteral("select MedLevelDetailsID, MedLevelID, MedicationCodeID, Result, Timing from "
                               "MedLevelDetails order by MedLevelDetailsID"));
        for (; !rs.eof(); rs.MoveNext())
            found << QStringLiteral("%1:%2:%3:%4:%5").arg(rs["MedLevelDetailsID"].toString(), rs["MedLevelID"].toString(),
                                                         rs["MedicationCodeID"].toString(), rs["Result"].toString(),
                                                         rs["Timing"].toString());
        return found;
    }
};

// ---- opening, New and Save ----------------------------------------------------------------

TEST_F(MedLevelTest, AnEmptyStayOpensEmptyWithNewByTheSmallerLevel) {
    // The first level stays at 3, so the second one decides: with 0 no button is enabled, with 4
    // New is.
    for (const auto& [level2, newEnabled] : {std::pair{0, false}, std::pair{4, true}}) {
        auto screen = openForUser(3, level2);
        EXPECT_EQ(screen->windowTitle(), kCaption);
        EXPECT_EQ(enabledNames(*screen), newEnabled ? QStringList{"cmdAdd"} : QStringList{});
        EXPECT_EQ(screen->grdMedLevels->rowCount(), 0);
        EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Close"));
        // isVisibleTo() asks whether the label would show if the window did, so the check does not
        // depend on the window being on display.
        EXPECT_FALSE(screen->lblEntryExpected->isVisibleTo(screen.get()));
    }
}

TEST_F(MedLevelTest, ANewTestStoresItsResultsWithTheirSummary) {
    auto screen = openForUser();
    screen->cmdAdd_Click();
    // Rows come sorted by description, not by code or insertion order. Caffeine is absent because
    // its MedLevel is 0, Phenobarbital because it is inactive.
    EXPECT_EQ(gridRows(*screen), (QStringList{"Gentamicin=/", "Vancomycin=/"}));
    EXPECT_EQ(screen->dtTime->text(), QStringLiteral("09:15"));
    EXPECT_FALSE(screen->dtDate->isReadOnly());
    EXPECT_FALSE(screen->grdMedLevels->columnLocked(1));
    EXPECT_FALSE(screen->grdMedLevels->columnLocked(2));

    type(*screen, QStringLiteral("Gentamicin"), 1, QStringLiteral("1.2"));
    type(*screen, QStringLiteral("Gentamicin"), 2, QStringLiteral("Pre-dose"));
    // Vancomycin gets no timing on purpose: its summary part must then have no brackets and its
    // stored timing must be empty.
    type(*screen, QStringLiteral("Vancomycin"), 1, QStringLiteral("15"));
    screen->txtBloodTaken->setText(QStringLiteral("0.5"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());

    EXPECT_EQ(stored(QStringLiteral("MedLevelID")).toInt(), 1);
    EXPECT_EQ(stored(QStringLiteral("ValueSummary")).toString(), QStringLiteral("Gentamicin: 1.2 (pre), Vancomycin: 15"));
    EXPECT_EQ(stored(QStringLiteral("BloodTaken")).toDouble(), 0.5);
    // The typed "Pre-dose" is stored as "pre" and turned back into the long wording when the grid
    // is read again. Results are written in grid order, so Gentamicin gets id 1.
    EXPECT_EQ(details(), (QStringList{"1:1:GENT:1.2:pre", "2:1:VANC:15:"}));
    // One insert audit row although two results were written as well: new results leave none of
    // their own, while deleted results do.
    EXPECT_EQ(auditRows(QStringLiteral("Ins")), 1);
    EXPECT_FALSE(cn().inTransaction());
    // Back in view mode on the saved test, its results read back.
    EXPECT_EQ(gridRows(*screen), (QStringList{"Caffeine=/", "Gentamicin=1.2/Pre-dose", "Vancomycin=15/"}));
    EXPECT_TRUE(screen->grdMedLevels->columnLocked(1));
    // Previous and Next are enabled even with a single stored test.
    EXPECT_EQ(enabledNames(*screen), (QStringList{"cmdAdd", "cmdEdit", "cmdDelete", "cmdPrevious", "cmdNext",
                                                  "cmdLabText"}));
}

TEST_F(MedLevelTest, AZeroIsAResultAndATimingWithoutAValueIsDropped) {
    auto screen = openForUser();
    screen->cmdAdd_Click();
    // A typed 0 must be told apart from an empty cell: it gets a detail row and a summary part.
    // The Vancomycin row below has a timing but no value, so it yields neither.
    type(*screen, QStringLiteral("Gentamicin"), 1, QStringLiteral("0"));
    type(*screen, QStringLiteral("Vancomycin"), 2, QStringLiteral("Random"));
    screen->cmdOK_Click();
    // OK saves and closes the screen, where Apply saves and leaves it open in view mode.
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(details(), QStringList{"1:1:GENT:0:"});
    EXPECT_EQ(stored(QStringLiteral("ValueSummary")).toString(), QStringLiteral("Gentamicin: 0"));
}

// The summary writes a result with every digit it holds and never an exponent.
TEST_F(MedLevelTest, TheSummaryWritesAResultInPlainDigits) {
    // The first two values lie below 0.0001, where the usual general number format switches to an
    // exponent and would give 5e-05 for 0.00005. 12.5 is the ordinary case.
    const struct {
        const char* typed;
        const char* summary;
    } cases[] = {{"0.00005", "Gentamicin: 0.00005"}, {"0.0000123", "Gentamicin: 0.0000123"}, {"12.5", "Gentamicin: 12.5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Every case starts from empty tables, results before their test, so that stored() can
        // only find the row this case saved.
        execute(QStringLiteral("delete from MedLevelDetails"));
        execute(QStringLiteral("delete from MedLevel"));
        auto screen = openForUser();
        screen->cmdAdd_Click();
        type(*screen, QStringLiteral("Gentamicin"), 1, QString::fromLatin1(c.typed));
        screen->cmdOK_Click();
        EXPECT_TRUE(screen->Unloaded());
        EXPECT_EQ(stored(QStringLiteral("ValueSummary")).toString(), QString::fromLatin1(c.summary));
    }
}

TEST_F(MedLevelTest, AStoredTestListsItsCodesEvenDeactivatedAndEditRewritesThem) {
    // Test 6 is the later one and is shown on opening; Previous leads back to test 5.
    // Phenobarbital is listed for test 5 alone, because an inactive code appears only where a
    // result uses it.
    addTest(5, at(2026, 2, 3, 14, 35), {{"PHB", 22.0, "post"}, {"GENT", 1.1, QVariant()}});
    addTest(6, at(2026, 2, 4, 8, 0), {{"VANC", 9.0, QVariant()}});
    auto screen = openForUser();
    EXPECT_EQ(gridRows(*screen), (QStringList{"Caffeine=/", "Gentamicin=/", "Vancomycin=9/"}));
    screen->cmdPrevious_Click();
    EXPECT_EQ(gridRows(*screen),
              (QStringList{"Caffeine=/", "Gentamicin=1.1/", "Phenobarbital=22/Post-dose", "Vancomycin=/"}));

    screen->cmdEdit_Click();
    EXPECT_TRUE(screen->dtDate->isReadOnly());
    // Emptying the value is enough to drop the result, even though its "Post-dose" timing still
    // stands in the row.
    type(*screen, QStringLiteral("Phenobarbital"), 1, QString());
    // Caffeine is not offered for a new test but accepts a value while a stored one is edited.
    type(*screen, QStringLiteral("Caffeine"), 1, QStringLiteral("7.25"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from MedLevelDetails where MedLevelID = 5")), 2);
    EXPECT_EQ(scalar(QStringLiteral("select ValueSummary from MedLevel where MedLevelID = 5")).toString(),
              QStringLiteral("Caffeine: 7.25, Gentamicin: 1.1"));
    // The replaced rows leave their delete audit rows in the same change.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'MedLevelDetails' and "
                                   "UpdateType = 'Del'")),
              2);
    EXPECT_EQ(auditRows(QStringLiteral("Chg")), 1);
    // Apply stays on the edited test instead of jumping to the latest, which is test 6.
    EXPECT_EQ(screen->CurrentMedLevelID(), 5);
}

TEST_F(MedLevelTest, AnEditKeepsResultsOfRetiredCodesRepeatedCodesAndCodesInOtherLetterCase) {
    // Amikacin (AMK) was removed from the codes since; gentamicin has two results; "vanc" is stored in small letters.
    addTest(5, at(2026, 2, 3, 14, 35),
            {{"AMK", 12.0, "pre"}, {"GENT", 1.1, QVariant()}, {"GENT", 2.4, "post"}, {"vanc", 9.0, QVariant()}});
    auto screen = openForUser();
    // A code with no entry left is shown by the code itself, "AMK". Two results for one code give
    // two rows, and "vanc" finds its description regardless of letter case.
    EXPECT_EQ(gridRows(*screen), (QStringList{"AMK=12/Pre-dose", "Caffeine=/", "Gentamicin=1.1/",
                                              "Gentamicin=2.4/Post-dose", "Vancomycin=9/"}));

    screen->cmdEdit_Click();
    type(*screen, QStringLiteral("Caffeine"), 1, QStringLiteral("7.25"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    QStringList kept;
    Recordset rs;
    rs.setActiveConnection(&cn());
    rs.Open(QStringLiteral("select MedicationCodeID, Result, Timing from MedLevelDetails order by MedLevelDetailsID"));
    for (; !rs.eof(); rs.MoveNext())
        kept << QStringLiteral("%1:%2:%3").arg(rs["MedicationCodeID"].toString(), rs["Result"].toString(),
                                               rs["Timing"].toString());
    // CAF stands between AMK and GENT because the rewrite follows grid order and hands out new
    // ids. The code is written back as it was stored, so "vanc" keeps its small letters.
    EXPECT_EQ(kept, (QStringList{"AMK:12:pre", "CAF:7.25:", "GENT:1.1:", "GENT:2.4:post", "vanc:9:"}));
    EXPECT_EQ(scalar(QStringLiteral("select ValueSummary from MedLevel")).toString(),
              QStringLiteral("AMK: 12 (pre), Caffeine: 7.25, Gentamicin: 1.1, Gentamicin: 2.4 (post), Vancomycin: 9"));
}

TEST_F(MedLevelTest, ChecksRefuseAMissingDateAndASecondTestAtOneMoment) {
    addTest(1, at(2026, 2, 3, 14, 35));
    struct Case {
        const char* name;
        QVariant date;
        QDateTime moment;
        QString message;
    };
    // The second case is 40 seconds past the stored 14:35 and still counts as the same moment, so
    // seconds do not separate two tests. The first case has a valid time, leaving the missing date
    // as its only fault.
    const Case cases[] = {
        {"no date", QVariant(), at(2026, 2, 3, 9, 0), QStringLiteral("The exam date must be entered.")},
        {"same moment", QVariant(makeDateTime(QDate(2026, 2, 3))), at(2026, 2, 3, 14, 35, 40),
         QStringLiteral("An exam already exists for this date and time.")},
        {"future", QVariant(makeDateTime(QDate(2099, 1, 1))), at(2099, 1, 1, 8, 0),
         QStringLiteral("Date/Time cannot be in the future.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedUi().reset();
        auto screen = openForUser();
        screen->cmdAdd_Click();
        // Date and time sit in separate controls: the date is set as a whole day, the time on the
        // zero date.
        screen->dtDate->setValue(c.date);
        screen->dtTime->setValue(timeOnZeroDate(c.moment.time()));
        screen->cmdApply_Click();
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, c.message);
        // A refused save leaves the screen in entry mode with Apply enabled, so the user can
        // correct the input. Cancel then discards it before the next case.
        EXPECT_TRUE(screen->cmdApply->isEnabled());
        screen->cmdCancel_Click();
    }
    EXPECT_EQ(entries(), 1);
}

// ---- the cell check --------------------------------------------------------------------------

TEST_F(MedLevelTest, TheCellCheckRefusesWhatIsNoLevel) {
    struct Case {
        int col;
        QString typed;
        QString message;   // empty: accepted (or refused silently when stored stays empty)
        QString shown;     // the cell afterwards
    };
    // The limit is inclusive: 999999.99 passes and 1000000 is refused. Text such as "abc" and a
    // number with a comma get different messages. Timings are accepted in any letter case and stay
    // as typed, so "PRE" is still "PRE". The last case tries the name column, which keeps its text
    // without any message.
    const Case cases[] = {
        {1, QStringLiteral("abc"), QStringLiteral("The Medication Level Value must be a numeric value"), QString()},
        // A comma is read neither as a decimal mark nor as a thousands separator.
        {1, QStringLiteral("0,500"),
         QStringLiteral("The value \"0,500\" is not a number.  Type it with a point for decimals and without thousands "
                        "separators."),
         QString()},
        {1, QStringLiteral("1000000"), QStringLiteral("The Medication Level Value can not be over 999,999.99"), QString()},
        {1, QStringLiteral("999999.99"), QString(), QStringLiteral("999999.99")},
        {1, QString(), QString(), QString()},
        {2, QStringLiteral("later"),
         QStringLiteral("The Medication Level Timing Value can only be 'Post-Dose', 'Pre-Dose', or 'Random'"), QString()},
        {2, QStringLiteral("PRE"), QString(), QStringLiteral("PRE")},
        {2, QStringLiteral("Post-dose"), QString(), QStringLiteral("Post-dose")},
        {0, QStringLiteral("Aspirin"), QString(), QStringLiteral("Gentamicin")},
    };
    auto screen = openForUser();
    screen->cmdAdd_Click();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        scriptedUi().reset();
        // Both cells are emptied first, so a refused entry falls back to an empty cell and not to
        // the previous case's value. The second reset drops whatever the clearing itself may have
        // reported.
        screen->grdMedLevels->editCell(0, 1, QString());
        screen->grdMedLevels->editCell(0, 2, QString());
        scriptedUi().reset();
        screen->grdMedLevels->editCell(0, c.col, c.typed);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(scriptedUi().messages.empty());
        } else {
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_EQ(scriptedUi().messages[0].text, c.message);
            EXPECT_EQ(scriptedUi().messages[0].buttons, vbOKOnly);
            EXPECT_TRUE(scriptedUi().messages[0].title.isEmpty());
        }
        EXPECT_EQ(screen->grdMedLevels->text(0, c.col), c.shown);
    }
}

// ---- placing interface results -----------------------------------------------------------

TEST_F(MedLevelTest, SetMedLevelResultPlacesLevelsAndRefusesTheRest) {
    struct Case {
        const char* name;
        QString code, result;
        // An invalid QVariant means no timing and is accepted, whereas an empty string is a timing
        // that matches none of the allowed words and is refused.
        QVariant timing;
        bool correction;
        QString held;        // a value the row holds before
        QString error;       // the interface error text; empty: placed
        QVariant value;      // the row's value afterwards
        QVariant storedTiming;
        bool toComments;
    };
    // The message repeats the code as sent, "gent", but the timing in its stored form: "PRE-DOSE"
    // has already become "pre" when the overwrite is refused.
    const QString refusedAgain = QStringLiteral(
        "An error occurred trying to place the gent result 3 with timing pre into the form.  There is already a value "
        "for this date/time, and the interface will not overwrite existing data unless the transaction is a "
        "correction of a prior transaction.");
    // Codes match in any letter case but are not trimmed: blanks alone count as no code, " gent"
    // as an invalid one. A text result leaves the value empty and is flagged for the comments; as
    // a correction it also clears the held value. An empty result changes nothing and raises no
    // error. The refused second result still equals the string "1" put there beforehand, while
    // placed values are numbers.
    const Case cases[] = {
        {"post-dose", "gent", "2.5", QStringLiteral("Post-Dose"), false, {}, {}, 2.5, QStringLiteral("post"), false},
        {"random keeps its case", "GENT", "4", QStringLiteral("RANDOM"), false, {}, {}, 4.0, QStringLiteral("RANDOM"), false},
        {"no timing", "gent", "4", QVariant(), false, {}, {}, 4.0, QVariant(), false},
        {"blank code", "  ", "4", QVariant(), false, {}, QStringLiteral("No Medication Code."), QVariant(), QVariant(), false},
        {"leading blank", " gent", "4", QVariant(), false, {}, QStringLiteral("Invalid Medication Code."), QVariant(),
         QVariant(), false},
        {"empty timing", "gent", "4", QString(""), false, {},
         QStringLiteral("Invalid timing. Can only be PRE-DOSE, POST-DOSE, RANDOM or Nothing."), QVariant(), QVariant(),
         false},
        {"text result", "gent", "see note", QStringLiteral("pre"), false, {}, {}, QVariant(), QVariant(), true},
        {"empty result", "gent", "", QStringLiteral("pre"), false, {}, {}, QVariant(), QVariant(), false},
        {"second result", "gent", "3", QStringLiteral("PRE-DOSE"), false, "1", refusedAgain, QStringLiteral("1"),
         QVariant(), false},
        {"correction", "gent", "3", QStringLiteral("pre"), true, "1", {}, 3.0, QStringLiteral("pre"), false},
        {"text correction", "gent", "n/a", QVariant(), true, "1", {}, QVariant(), QVariant(), true},
    };
    frmMedLevel* screen = startHidden();
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gInterfaceErrorFlag = false;
        gInterfaceErrorText.clear();
        // One hidden screen serves all cases, so the Gentamicin row is put back to its starting
        // state before each placement.
        const int row = screen->GridRecordset().findRow(QStringLiteral("Code"), QStringLiteral("GENT"));
        screen->GridRecordset().setValue(row, QStringLiteral("Value"), c.held.isEmpty() ? QVariant() : QVariant(c.held));
        screen->GridRecordset().setValue(row, QStringLiteral("Timing"), QVariant());
        QVariant timing = c.timing;
        // Starts as the opposite of the expected answer, so a call that leaves the flag unset
        // fails the case, including calls that refuse the result.
        bool toComments = !c.toComments;
        screen->SetMedLevelResult(c.code, c.result, timing, c.correction, toComments);
        EXPECT_EQ(gInterfaceErrorFlag, !c.error.isEmpty());
        EXPECT_EQ(gInterfaceErrorText, c.error);
        EXPECT_EQ(toComments, c.toComments);
        EXPECT_EQ(screen->GridRecordset().value(row, QStringLiteral("Value")), c.value);
        EXPECT_EQ(screen->GridRecordset().value(row, QStringLiteral("Timing")), c.storedTiming);
    }
}

TEST_F(MedLevelTest, TheLabTransferSavesPlacedResultsInItsTransaction) {
    frmMedLevel* screen = startHidden();
    ASSERT_NE(screen, nullptr);
    QVariant timing = QStringLiteral("Post-Dose");
    bool toComments = false;
    screen->SetMedLevelResult(QStringLiteral("gent"), QStringLiteral("2.5"), timing, false, toComments);
    EXPECT_FALSE(gInterfaceErrorFlag);
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag);
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_TRUE(scriptedUi().messages.empty());
    // During a lab transfer OK saves but does not commit. The transaction belongs to the transfer,
    // and endTransfer() has to finish it before the results are read.
    EXPECT_TRUE(cn().inTransaction());
    endTransfer();
    EXPECT_EQ(details(), QStringList{"1:1:GENT:2.5:post"});

    // With no medication-level code at all the placement has no row to start from.
    execute(QStringLiteral("update MedicationCodesGeneral set MedLevel = 0"));
    screen = startHidden();
    ASSERT_NE(screen, nullptr);
    timing = QVariant();
    screen->SetMedLevelResult(QStringLiteral("gent"), QStringLiteral("2.5"), timing, false, toComments);
    // With no user at a hidden screen, the failure goes into the interface error flag and text,
    // ending in the screen and method name, and the screen closes without a message.
    EXPECT_TRUE(gInterfaceErrorFlag);
    EXPECT_TRUE(gInterfaceErrorText.startsWith(QStringLiteral("CRITICAL ERROR - 3021 - ")));
    EXPECT_TRUE(gInterfaceErrorText.endsWith(QStringLiteral("frmMedLevel SetMedLevelResult")));
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The failed transfer is ended by hand. Both the open transaction and the global flag would
    // otherwise outlast this part of the test.
    cn().RollbackTrans();
    gLabTransferActive = false;
}

// ---- failures and delete ---------------------------------------------------------------------

TEST_F(MedLevelTest, AResultsFailureLeavesNothingOfTheTest) {
    // The trigger makes the database reject every result row, so the save fails at the results.
    // The test row and its audit row must then vanish too, since they share one transaction.
    execute(QStringLiteral("create function refuse() returns trigger language plpgsql as $$ begin "
                           "raise exception 'no results today'; end $$"));
    execute(QStringLiteral("create trigger refuse before insert on MedLevelDetails for each row "
                           "execute function refuse()"));
    auto screen = openForUser();
    screen->cmdAdd_Click();
    type(*screen, QStringLiteral("Gentamicin"), 1, QStringLiteral("1.2"));
    // A database error during a user's save ends the program, which appears here as an exception,
    // and no transaction may stay open behind it.
    EXPECT_THROW(screen->cmdApply_Click(), ProgramEnded);
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    EXPECT_FALSE(cn().inTransaction());
}

TEST_F(MedLevelTest, AConflictOnSaveTakesTheRewrittenResultsBackAndCloses) {
    addTest(1, at(2026, 2, 1, 8, 0), {{"GENT", 1.0, QVariant()}});
    auto screen = openForUser();
    screen->cmdEdit_Click();
    type(*screen, QStringLiteral("Gentamicin"), 1, QStringLiteral("2"));
    // The other change must fall between Edit and OK, after the screen has read the row. It
    // touches only the MedLevel row, yet the rewritten results have to be undone with it: the
    // value is 1 again, under its old id, and no delete audit rows remain.
    otherWorkstation()->Execute(QStringLiteral("update MedLevel set ValueSummary = 'theirs'"));
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                             "information; requiring your changes to be cancelled.\r\n\r\nWhen you press OK you will "
                             "exit from the screen.  Come back to this screen to see the most current information."));
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(details(), QStringList{"1:1:GENT:1:"});
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(MedLevelTest, DeleteTakesTheResultsWithTheirAuditRows) {
    addTest(1, at(2026, 2, 3, 14, 35), {{"GENT", 1.0, QVariant()}});
    addTest(2, at(2026, 2, 4, 8, 0), {{"GENT", 2.0, QVariant()}, {"VANC", 3.0, "pre"}});
    auto screen = openForUser();
    // Answers are queued before the click that asks for them. The first round answers No and must
    // leave both tests in place.
    scriptedUi().answer(vbNo);
    screen->cmdDelete_Click();
    EXPECT_EQ(entries(), 2);

    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(details(), QStringList{"1:1:GENT:1:"});
    // Three rows: one for the test and one for each of its two results. The screen then moves to
    // the remaining test 1.
    EXPECT_EQ(auditRows(QStringLiteral("Del")), 3);
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(screen->CurrentMedLevelID(), 1);

    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(entries(), 0);
    // Deleting the last test brings back the state of an empty stay: only New is enabled and the
    // grid has no rows.
    EXPECT_EQ(enabledNames(*screen), QStringList{"cmdAdd"});
    EXPECT_EQ(screen->grdMedLevels->rowCount(), 0);
}

TEST_F(MedLevelTest, TheDispatcherRefusesAnEmptyStayToAViewer) {
    // With nothing to view and no right to add, the dispatcher reports this and shows no screen.
    // The first test opens the same empty stay at level 0 through openForUser, without this
    // refusal.
    gSecurityLevel2 = 0;
    Call_Form(QStringLiteral("frmMedLevel"));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("There are no med levels to be displayed for this patient, and none can be added because "
                             "the patient has been discharged or your security level does not allow data maintenance."));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(MedLevelTest, Screenshot) {
    // Once a test is stored, a user at level 0 can open the screen; one result has a timing and
    // one has none, so the picture shows both forms.
    addTest(1, at(2026, 2, 3, 14, 35), {{"GENT", 1.2, "pre"}, {"VANC", 15.0, QVariant()}});
    auto screen = openForUser(3, 0);
    EXPECT_EQ(screen->windowTitle(), kCaption);
    EXPECT_EQ(screen->grdMedLevels->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Timing"));
    screenshot(*screen, QStringLiteral("frmMedLevel.png"));
    screen->cmdCancel_Click();
}

} // namespace

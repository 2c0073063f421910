#include "patients/frmInfantFindID.h"
#include "patients/registerPatients.h"

#include "data/DE1.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace tavrel {
namespace {

using test::scriptedUi;

// Five infants are enough to tell the searches apart: two with open stays at NICU1, one
// discharged, one never admitted, and one at another site. Changing a seeded row changes the
// expected id lists throughout the tests.
class InfantFindTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("NICU1");
        // Read with red in the lowest byte, 16776960 is 255 * 65536 + 255 * 256 + 0, that is blue
        // 255, green 255, red 0. The print test expects the same colour as QColor(0, 255, 255).
        gGridHighlightColor = QStringLiteral("16776960");
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("BandNumberLabel")] = QStringLiteral("Band Number");
        // Creates the view only when the database lacks it. Its outer joins keep infants with no
        // birth row or no mother, and NULLIF turns the empty string that concat_ws gives for a
        // missing mother into null.
        if (!scalar(QStringLiteral("select to_regclass('listinfantmotherbirth') is not null")).toBool())
            execute(QStringLiteral(
                "CREATE VIEW ListInfantMotherBirth AS "
                "SELECT Infants.OrgID, Infants.PatientID, Infants.LastName, Infants.FirstName, Infants.MiddleName, "
                "       InfantLiveBirths.BirthDate, Infants.MedicalRecordNumber AS InfantMedRecordNum, "
                "       NULLIF(concat_ws(', ', Mothers.CurrentLastName, Mothers.CurrentFirstName), '') AS MothersName, "
                "       InfantLiveBirths.BandNumber, Infants.MotherID "
                "  FROM Infants "
                "  LEFT JOIN InfantLiveBirths ON InfantLiveBirths.OrgID = Infants.OrgID "
                "       AND InfantLiveBirths.PatientID = Infants.PatientID "
                "  LEFT JOIN Mothers ON Mothers.OrgID = Infants.OrgID AND Mothers.MotherID = Infants.MotherID"));
        // Mother 502 is spelled without the apostrophe that her infant's last name has, so a name
        // search for O'Brien can only match on the infant.
        execute(QStringLiteral("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName) values "
                               "('NICU1', 501, 'Ann', 'Smith'), ('NICU1', 502, 'Mary', 'OBrien')"));
        // id, site, last name, first, MRN, mother, birth date, band, stay: 0 none, 1 open, 2 discharged
        addInfant(1, "NICU1", "Smith", "Zoe", "M001", 501, "2004-01-31", "B-1", 1);
        // Smithson starts with Smith and shares mother 501, which lets tests tell an exact name
        // range from a prefix match, and a mother search from a search for one infant.
        addInfant(2, "NICU1", "Smithson", "Al", "M002", 501, "2004-02-15", "B-2", 2);
        addInfant(3, "NICU1", "O'Brien", "Kit", "M003", 502, "2004-01-10", "B-3", 1);
        // Stored before record numbers were trimmed.
        addInfant(4, "NICU1", "Adams", "Ben", " M004 ", 0, "2003-12-01", "ABC123", 0);
        // Repeats infant 1's record number, band and birth date under another site. A search that
        // forgets the site filter returns id 5 as well.
        addInfant(5, "OTHER", "Aaron", "Sue", "M001", 0, "2004-01-31", "B-1", 1);
        scriptedUi().reset();
        // The rows, settings and site id must be in place by now, because Form_Load already runs
        // the opening search. The reset just before gives each test an empty message list.
        screen = std::make_unique<frmInfantFindID>();
        screen->Form_Load();
        screen->show();
    }
    void TearDown() override {
        // The screen is destroyed before the base fixture cleans up, so it is never alive while
        // its database is being taken down.
        screen.reset();
        DbTest::TearDown();
    }

    // Adds an infant with its birth row and, depending on stay, an admission and a discharge. A
    // mother of 0 is stored as null. The admission reuses the patient id as its AdmitID, so the
    // discharge can name the same pair.
    void addInfant(int id, const char* org, const char* last, const char* first, const char* mrn, int mother,
                   const char* birth, const char* band, int stay) {
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber, MotherID) "
                               "values ($1, $2, $3, $4, $5, $6)"),
                {org, id, last, first, mrn, mother ? QVariant(mother) : QVariant()});
        execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BandNumber) "
                               "values ($1, $2, $3::timestamp, $4)"),
                {org, id, birth, band});
        if (stay == 0) return;
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) "
                               "values ($1, $2, $2, '2004-02-01')"),
                {org, id});
        if (stay == 2)
            execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) "
                                   "values ($1, $2, $2, '2004-03-01')"),
                    {org, id});
    }

    // The grid's patient ids in the order shown.
    std::vector<int> shownIds() const {
        // Column 0 holds the patient id. A search that finds nothing leaves no rows and gives an
        // empty vector.
        std::vector<int> ids;
        for (int r = 0; r < screen->Tgrid1->rowCount(); ++r) ids.push_back(screen->Tgrid1->value(r, 0).toInt());
        return ids;
    }

    // Runs a search with the box unchecked and the boxes filled as given.
    void searchFor(const QString& nameFrom, const QString& nameTo, const QString& band, const QString& mrn,
                   const QString& mother, const QString& dateFrom = {}, const QString& dateTo = {}) {
        // Criteria are refused while this box is checked, so it is cleared first. Each text box is
        // then overwritten, which keeps values from an earlier call out of this search. The
        // LostFocus handlers are not called here.
        screen->chkNotDischarged->setChecked(false);
        screen->txtNameFrom->setText(nameFrom);
        screen->txtNameTo->setText(nameTo);
        screen->txtInfantBandNumber->setText(band);
        screen->txtInfantMedRecordNum->setText(mrn);
        screen->txtMotherId->setText(mother);
        screen->txtBirthDateFrom->setText(dateFrom);
        screen->txtBirthDateTo->setText(dateTo);
        screen->cmdGenerate_Click();
    }

    // Points at the installed fake settings and does not own them. Tests write through it after
    // the screen has loaded to change a label or format.
    QHash<QString, QVariant>* settings = nullptr;
    std::unique_ptr<frmInfantFindID> screen;
};

TEST_F(InfantFindTest, OpensOnTheSitesOpenStaysByLastName) {
    EXPECT_EQ(gSelectedInfantID, 0);
    EXPECT_TRUE(screen->chkNotDischarged->isChecked());
    // Infant 2 is discharged, 4 was never admitted and 5 belongs to the other site, which leaves 3
    // and 1.
    EXPECT_EQ(shownIds(), (std::vector<int>{3, 1}));   // O'Brien, Smith
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Find Infant ID"));
    EXPECT_EQ(screen->lblBandNumber->text(), QStringLiteral("Band Number"));
    EXPECT_EQ(screen->Tgrid1->column(5).caption, QStringLiteral("MRN"));
    EXPECT_EQ(screen->Tgrid1->text(0, 4), QStringLiteral("01/10/2004"));
    EXPECT_EQ(screen->Tgrid1->text(1, 6), QStringLiteral("Smith, Ann"));

    // Generate with nothing typed lists them again, without the question.
    screen->cmdGenerate_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(screen->Tgrid1->rowCount(), 2);
    // The rows come out by last name although the search text has no such clause, so the ordering
    // has to happen outside that text.
    EXPECT_FALSE(screen->searchSql().contains(QStringLiteral("order by")));
}

// The label is changed after the screen has loaded and the message must use the new one, so the
// setting is read when the message is built.
TEST_F(InfantFindTest, OnlyOneIdentifierMayBeGiven) {
    (*settings)[QStringLiteral("BandNumberLabel")] = QStringLiteral("Wristband");
    struct Case {
        const char* band;
        const char* mrn;
        const char* mother;
    };
    // Tries each pair out of the three identifiers. The reset inside the loop is what lets every
    // pass expect exactly one message.
    for (const Case& c : {Case{"B-1", "M001", ""}, Case{"", "M001", "501"}, Case{"B-1", "", "501"}}) {
        SCOPED_TRACE(QStringLiteral("%1|%2|%3").arg(c.band, c.mrn, c.mother).toStdString());
        scriptedUi().reset();
        const QString before = screen->searchSql();
        searchFor({}, {}, c.band, c.mrn, c.mother);
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("Select Wristband, Medical Record Number or Mother ID"));
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Information Message"));
        EXPECT_EQ(scriptedUi().messages[0].buttons, vbOKOnly);
        // A refusal leaves both the search text and the grid alone, so the two rows from opening
        // are still shown in every pass.
        EXPECT_EQ(screen->searchSql(), before);
        EXPECT_EQ(screen->Tgrid1->rowCount(), 2);
    }
    // Clearing the extra identifier searches at once.
    scriptedUi().reset();
    searchFor({}, {}, QStringLiteral("B-1"), {}, {});
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(shownIds(), std::vector<int>{1});
}

// The limit is twelve: thirteen characters fail and twelve pass. The handler is called by hand, as
// if the user had left the box.
TEST_F(InfantFindTest, BandNumberOfThirteenCharactersIsRefused) {
    screen->txtInfantBandNumber->setText(QStringLiteral("1234567890123"));
    screen->txtInfantBandNumber_LostFocus();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Band Number must be less than 13 characters."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));

    // The search waits until the box passes its check.
    const QString before = screen->searchSql();
    // Unchecked so that the failed band number is the only thing left to stop the search. The
    // message count staying at 1 shows that Generate holds back quietly instead of complaining
    // twice.
    screen->chkNotDischarged->setChecked(false);
    screen->cmdGenerate_Click();
    EXPECT_EQ(screen->searchSql(), before);
    EXPECT_EQ(scriptedUi().messages.size(), 1u);

    // A value that passes lifts the hold. Infant 4 has no stay, so finding it also shows that this
    // search is not limited to admitted infants.
    screen->txtInfantBandNumber->setText(QStringLiteral("ABC123"));
    screen->txtInfantBandNumber_LostFocus();
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    screen->cmdGenerate_Click();
    EXPECT_EQ(shownIds(), std::vector<int>{4});

    // Twelve characters pass.
    screen->txtInfantBandNumber->setText(QStringLiteral("123456789012"));
    screen->txtInfantBandNumber_LostFocus();
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(screen->txtInfantBandNumber->text(), QStringLiteral("123456789012"));
}

// Here no LostFocus call is made. Calling the click handler directly leaves the focus in the band
// box, so Generate has to run that box's check itself before searching.
TEST_F(InfantFindTest, GenerateChecksTheBoxBeingLeft) {
    screen->activateWindow();
    screen->txtInfantBandNumber->setFocus();
    QApplication::processEvents();
    // Focus arrives only once the window is active and its events have been processed, and some
    // platforms never grant it. Without it the test would prove nothing, so it is skipped.
    if (QApplication::focusWidget() != screen->txtInfantBandNumber) GTEST_SKIP() << "no focus on this platform";
    screen->txtInfantBandNumber->setText(QStringLiteral("1234567890123"));
    const QString before = screen->searchSql();
    screen->chkNotDischarged->setChecked(false);
    screen->cmdGenerate_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Band Number must be less than 13 characters."));
    EXPECT_EQ(screen->searchSql(), before);
}

TEST_F(InfantFindTest, BandNumberIsShownInTheSitesFormat) {
    (*settings)[QStringLiteral("BandNoFormat")] = QStringLiteral("@@@-@@@");
    // The format was set after loading and still applies, so it is looked up when the box is left.
    screen->txtInfantBandNumber->setText(QStringLiteral("ABC123"));
    screen->txtInfantBandNumber_LostFocus();
    EXPECT_EQ(screen->txtInfantBandNumber->text(), QStringLiteral("ABC-123"));

    struct Case {
        const char* text;
        const char* format;
        const char* shown;
    };
    // Short values show the difference between place types: an unused "@" becomes a blank, while
    // an unused "0" becomes a zero. Five characters in six "@" places put 345 in the last group
    // and leave the first place blank. Digits beyond the format are kept, as 1234567 with "000"
    // shows.
    const Case cases[] = {
        {"ABC123", "", "ABC123"},            // no format: as typed
        {"12345", "@@@-@@@", " 12-345"},     // text places fill from the right
        {"12345", "!@@@-@@@", "123-45 "},    // "!" fills from the left
        {"abc12", ">&&&-&&", "ABC-12"},
        {"123456789", "000-00-0000", "123-45-6789"},
        {"42", "0000", "0042"},
        {"1234567", "000", "1234567"},
        {"AB-7", "0000", "AB-7"},            // not a number: left alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBandNumber(QString::fromLatin1(c.text), QString::fromLatin1(c.format)),
                  QString::fromLatin1(c.shown))
            << c.text << " " << c.format;
}

TEST_F(InfantFindTest, AnInvalidDateIsRefusedAndHoldsTheSearch) {
    // February 2004 has 29 days, so the text has the right shape but names no real day.
    screen->txtBirthDateFrom->setText(QStringLiteral("02/30/2004"));
    screen->txtBirthDateFrom_LostFocus();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("\"02/30/2004\" is not a valid date.  Please enter a date such as 03/08/2026."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    const QString before = screen->searchSql();
    screen->chkNotDischarged->setChecked(false);
    screen->cmdGenerate_Click();
    EXPECT_EQ(screen->searchSql(), before);

    // Infants 1 and 2 were born exactly on the two limits, so both ends of the range count. Infant
    // 3, born on 01/10, falls outside. The second date also shows that a one-digit month is
    // accepted.
    screen->txtBirthDateFrom->setText(QStringLiteral("01/31/2004"));
    screen->txtBirthDateFrom_LostFocus();
    screen->txtBirthDateTo->setText(QStringLiteral("2/15/2004"));
    screen->txtBirthDateTo_LostFocus();
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    screen->cmdGenerate_Click();
    EXPECT_EQ(shownIds(), (std::vector<int>{1, 2}));
}

TEST_F(InfantFindTest, CriteriaWithTheAdmittedBoxCheckedAreRefused) {
    // The box is still checked from opening, so a single name limit is enough to conflict with it.
    screen->txtNameFrom->setText(QStringLiteral("S"));
    screen->cmdGenerate_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Admitted but not Discharged search cannot be used with other search criteria."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(screen->Tgrid1->rowCount(), 2);
}

TEST_F(InfantFindTest, NoCriteriaAsksBeforeListingEveryInfant) {
    const QString question = QStringLiteral(
        "You have not entered any selection criteria.  All Infants in the database will be listed.\n"
        "This could take a long time and slow the system for other users.\n\n"
        "                                Are you sure you want to do this?");
    // The answer is queued before the search because the question is asked inside the click
    // handler. With No, the opening list must stay as it was.
    scriptedUi().answer(vbNo);
    searchFor({}, {}, {}, {}, {});
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, question);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Performance Warning"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, vbYesNo | vbQuestion);
    EXPECT_EQ(shownIds(), (std::vector<int>{3, 1}));

    // Yes brings in the discharged and never admitted infants too: Adams, O'Brien, Smith,
    // Smithson.
    scriptedUi().answer(vbYes);
    searchFor({}, {}, {}, {}, {});
    EXPECT_EQ(shownIds(), (std::vector<int>{4, 3, 1, 2}));   // the site's only, by last name
}

TEST_F(InfantFindTest, CriteriaFindTheRightInfants) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        const char* band;
        const char* mrn;
        const char* mother;
        std::vector<int> ids;
    };
    // In the first row no last name lies in Z to Z, yet band B-2 finds infant 2, so the range is
    // ignored once an identifier is given. Record numbers match regardless of case and with blanks
    // trimmed on both the typed and the stored side. Smith to Smith leaves out Smithson, which
    // sorts after the upper limit.
    const Case cases[] = {
        {"an identifier replaces the name range", "Z", "Z", "B-2", "", "", {2}},
        {"medical record number", "", "", "", "m003", "", {3}},
        {"a record number typed with blanks", "", "", "", " M003\t", "", {3}},
        {"a record number stored with blanks", "", "", "", "M004", "", {4}},
        {"mother id replaces the name range", "A", "B", "", "", "501", {1, 2}},
        {"an apostrophe is part of the name", "O'Brien", "O'Brien", "", "", "", {3}},
        {"the range is a plain comparison", "Smith", "Smith", "", "", "", {1}},
        {"text meant as SQL finds nothing", "", "", "' or ''='", "", "", {}},
        {"wildcards are plain characters", "", "", "", "M%", "", {}},
        {"a mother id that is not a number", "", "", "", "", "abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedUi().reset();
        searchFor(QString::fromUtf8(c.from), QString::fromUtf8(c.to), QString::fromUtf8(c.band),
                  QString::fromUtf8(c.mrn), QString::fromUtf8(c.mother));
        EXPECT_TRUE(scriptedUi().messages.empty());
        EXPECT_EQ(shownIds(), c.ids);
    }
    // Counts both sites, so any infant removed or added by the text typed into the boxes would
    // show up here.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Infants")).toInt(), 5);
}

TEST_F(InfantFindTest, HeadingClicksSortTheFetchedRows) {
    // Lists all four of the site's infants, since the two rows from opening would make a weak test
    // of ordering.
    scriptedUi().answer(vbYes);
    searchFor({}, {}, {}, {}, {});
    screen->Tgrid1_HeadClick(2);   // first name
    EXPECT_EQ(screen->headingStyle(2), QStringLiteral("HeadingRight"));
    EXPECT_EQ(shownIds(), (std::vector<int>{2, 4, 3, 1}));   // Al, Ben, Kit, Zoe
    screen->Tgrid1_HeadClick(2);
    EXPECT_EQ(screen->headingStyle(2), QStringLiteral("HeadingLeft"));
    EXPECT_EQ(shownIds(), (std::vector<int>{1, 3, 4, 2}));
    // Moving to another column starts ascending again and gives the previous heading its plain
    // style back; only a repeated click on the same heading reverses the order.
    screen->Tgrid1_HeadClick(0);
    EXPECT_EQ(screen->headingStyle(0), QStringLiteral("HeadingRight"));
    EXPECT_EQ(screen->headingStyle(2), QStringLiteral("Heading"));
    EXPECT_EQ(shownIds(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(InfantFindTest, SelectReturnsTheChosenInfant) {
    // Opening the screen selects no row, so Select has nothing to return and must leave the screen
    // up.
    screen->cmdSelect_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("No Infant was selected.\nClick on the grey square to the left \n"
                             "of the infant you wish to select."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Information Message"));
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(gSelectedInfantID, 0);

    // Row 1 of the opening list is infant 1, so index and id happen to agree. The double click on
    // row 0 below, which must give 3, tells them apart.
    screen->Tgrid1->setCurrentRow(1);
    screen->cmdSelect_Click();
    EXPECT_EQ(gSelectedInfantID, 1);
    EXPECT_FALSE(screen->isVisible());
    // The record set is reached through the shared data environment and would outlast the screen,
    // so choosing an infant has to close it.
    EXPECT_FALSE(DE1().rs(QStringLiteral("ListInfantMotherBirth")).isOpen());

    // A fresh opening forgets the last choice; a double click selects too.
    screen = std::make_unique<frmInfantFindID>();
    screen->Form_Load();
    EXPECT_EQ(gSelectedInfantID, 0);
    screen->show();
    screen->Tgrid1->setCurrentRow(0);
    emit screen->Tgrid1->rowDoubleClicked(0);
    EXPECT_EQ(gSelectedInfantID, 3);
}

TEST_F(InfantFindTest, OnlyItsOwnButtonsCloseTheScreen) {
    // A plain close, such as from the title bar, is turned down with a message and the screen
    // stays visible.
    screen->close();
    EXPECT_TRUE(screen->isVisible());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));

    // A row is made current first, to show that cancelling returns 0 even when an infant could
    // have been chosen.
    screen->Tgrid1->setCurrentRow(0);
    screen->cmdCancel->click();
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(gSelectedInfantID, 0);
}

TEST_F(InfantFindTest, PrintGridPrintsTheRowsOnPlainBackground) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("infants.pdf"));
    QColor printedBack;
    QString printedTitle;
    // Replaces the real printing and notes the grid's colour at the moment it prints. The colour
    // cannot be checked afterwards, because the highlight is back by the time the click handler
    // returns.
    DataGrid::setPrintHandler([&](DataGrid& grid, const QString& title) {
        printedBack = grid.backColor();
        printedTitle = title;
        return grid.PrintToPdf(pdf, title);
    });
    screen->cmdPrint_Click();
    // The handler captures this test's local variables by reference, so it has to be removed
    // before they go out of scope.
    DataGrid::setPrintHandler({});

    EXPECT_EQ(printedTitle, QStringLiteral("Find Infant ID"));
    EXPECT_NE(printedBack, QColor(0, 255, 255));
    EXPECT_EQ(screen->Tgrid1->backColor(), QColor(0, 255, 255));   // the highlight again
    EXPECT_EQ(screen->Tgrid1->printOrientation(), QPageLayout::Portrait);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PDF file begins with these four characters, which shows that real output was written and
    // not an empty file.
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(InfantFindTest, TheDispatcherFindsTheFinderByName) {
    registerPatients();
    auto created = CreateRegisteredScreen(QStringLiteral("frmInfantFindID"));
    // The registry hands back a general screen pointer, so the cast checks that the name leads to
    // this class.
    ASSERT_NE(dynamic_cast<frmInfantFindID*>(created.get()), nullptr);
    // Registration outlasts the test, so the names are taken out again to leave the registry
    // without them for later tests.
    for (const char* name : {"frmInfantFindID", "frmMedStaffFindID", "frmPatientSelect", "frmNotesReview"})
        UnregisterScreen(QString::fromLatin1(name));
}

} // namespace
} // namespace tavrel

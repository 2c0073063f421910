// The three-field code-table editor on the languages table: loading, the
// cell and row checks, the row write with its change audit, deletion with
// the in-use check, and the answers to other workstations' changes.
#include "codes/FrmThreeFieldsExtended.h"
#include "codes/ValidateThreeFields.h"
#include "core/GridDrag.h"
#include "core/DataGrid.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/HeldTransaction.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace tavrel::test {
namespace {

// Exercises one code-table editor that takes its table, columns and captions from globals, using
// the languages table for nearly all tests. Cells are typed through the grid, which checks them
// one at a time, and Tgrid1_BeforeUpdate then checks and writes the whole row, with an audit row
// for a change to a stored one. Deletion asks, looks for uses of the language, then removes the
// row together with writing its audit row. Triggers and second connections stand in for other
// workstations at chosen moments. The globals must be set before open() builds the screen, and
// answers must be queued before the click that asks.
const QString kConflict = QStringLiteral(
    "Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; requiring your "
    "changes to be cancelled.\r\n\r\nWhen you press OK, your screen will be updated with the most current "
    "information.");

// Holds one screen at a time over three known languages. The helpers grid(), rowOf() and
// addLanguage() reach through that screen, so open() has to be called first.
class ThreeFieldsTest : public DbTest {
protected:
    // Every global the editor depends on is set here, including an empty gFindMode, so that a new
    // row left unfinished by one test cannot influence the next.
    void SetUp() override {
        DbTest::SetUp();
        FakeInterop::install();
        installFakeSettings();
        gUserID = QStringLiteral("jdoe");
        gOrgID = QStringLiteral("NICU1");
        gAuditTrailOn = true;
        gSecurityLevel = 3;
        gFindMode.clear();
        useLanguages();
        // The row counts of 3 in the tests rest on these rows. Spanish has no code and none has an
        // UpdatedBy or UpdatedOn, which is why those columns are blank in the delete audit.
        execute("insert into Languages (LanguageID, Description, LanguageCode, Active) values "
                "('fr', 'French', 'fra', 1), ('de', 'German', 'deu', 1), ('es', 'Spanish', null, 1)");
    }
    // A recorded error fails the test even when nothing else does. The screen is destroyed before
    // the database goes, and the globals that steer auditing and adding are put back because they
    // outlive the fixture.
    void TearDown() override {
        if (!gErrDescription.isEmpty())
            ADD_FAILURE() << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
        screen.reset();
        gAuditTrailOn = false;
        gFindMode.clear();
        DbTest::TearDown();
    }
    // The leading blanks in the title are part of the text and are compared exactly. A test for
    // another table overwrites some of these values before it opens the screen.
    static void useLanguages() {
        gCodeTableName = QStringLiteral("Languages");
        gCodeTableIDColumn = QStringLiteral("LanguageID");
        gCodeTableDescColumn = QStringLiteral("Description");
        gCodeTableIDCaption = QStringLiteral("Language ID");
        gCodeTableDescCaption = QStringLiteral("Language Description");
        gCodeTableFormCaption = QStringLiteral("Maintain Language Information");
        gCodeTableTitle = QStringLiteral("    Languages");
        gCodeTableHeading = QStringLiteral("   LANGUAGES");
        gCodeTableKey = QStringLiteral("a Language");
    }
    FrmThreeFieldsExtended& open() {
        // A second call builds the new screen before the old one is destroyed, so both exist for a
        // moment. References returned earlier are invalid afterwards.
        screen = std::make_unique<FrmThreeFieldsExtended>();
        // Messages shown while the screen was being built are dropped, so tests count only what
        // their own actions cause.
        scriptedUi().messages.clear();
        return *screen;
    }
    DataGrid& grid() { return *screen->Tgrid1; }
    // Looks the key up afresh in column 0, because sorting and reloading move rows. An unknown key
    // is reported as a failure but still returns a negative row, as EXPECT does not stop the test.
    int rowOf(const QString& key) {
        const int row = grid().findRow(0, key);
        EXPECT_GE(row, 0) << key.toStdString();
        return row;
    }
    // Returns the texts and empties the record, so the next call sees only newer messages. Tests
    // that also need a title read the record directly and clear it themselves.
    QStringList messageTexts() {
        QStringList texts;
        for (const ShownMessage& m : scriptedUi().messages) texts.append(m.text);
        scriptedUi().messages.clear();
        return texts;
    }
    // Adds a row and types the cells a user fills, then moves off it.
    bool addLanguage(const QString& id, const QString& description, const QString& code) {
        screen->cmdAdd_Click();
        const int row = grid().editRow();
        // A negative row means that Add did not start a new row. The caller gets the same false as
        // for a refused write, so tests that expect false also check the message.
        if (row < 0) return false;
        grid().editCell(row, 0, id);
        grid().editCell(row, 1, description);
        // An empty code leaves the cell untouched instead of typing an empty text, which lets the
        // row check be the one that finds it missing.
        if (!code.isEmpty()) grid().editCell(row, 2, code);
        return screen->Tgrid1_BeforeUpdate();
    }
    long count(const QString& sql) { return scalar(sql).toInt(); }

    std::unique_ptr<FrmThreeFieldsExtended> screen;
};

TEST_F(ThreeFieldsTest, LanguagesOpenWithTheirCaptionsCodeListAndTips) {
    open();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Maintain Language Information   -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(screen->Label1->text(), QStringLiteral("    Languages"));
    QStringList headings;
    for (int c = 0; c < grid().columnCount(); ++c) headings.append(grid().column(c).caption);
    EXPECT_EQ(headings, (QStringList{"Language ID", "Language Description", "Language Code", "Active", "Updated By",
                                     "Date Updated"}));
    // The list of 190 counts mkd twice, so it holds fewer distinct codes than entries; the double
    // entry is expected and checked below.
    const QStringList codes = grid().column(2).dropDown;
    ASSERT_EQ(codes.size(), 190);
    EXPECT_EQ(codes.first(), QStringLiteral("aar"));
    EXPECT_EQ(codes.last(), QStringLiteral("zul"));
    EXPECT_EQ(codes.count(QStringLiteral("mkd")), 2);
    EXPECT_EQ(screen->Tgrid1_FetchCellTips(0), QStringLiteral("Enter maximum of 26 characters."));
    EXPECT_EQ(screen->Tgrid1_FetchCellTips(3), QStringLiteral("Click the box to check or uncheck."));
    // The tip is built from gCodeTableKey, which carries its own article: \"a Language\" gives
    // \"Add a Language\".
    EXPECT_EQ(screen->ToolbarButtons[1]->toolTip(), QStringLiteral("Add a Language"));
    EXPECT_EQ(grid().rowCount(), 3);
    // The help key joins the form's name and the table's name, so each table served by this form
    // has its own help topic. Case is ignored in the comparison.
    EXPECT_EQ(screen->helpKey().toLower(), QStringLiteral("frmthreefieldsextended-languages"));
}

TEST_F(ThreeFieldsTest, ANewRowIsCheckedCellByCellThenStoredWithStampsAndNoAudit) {
    open();
    // The last three cases are the same key as the stored fr. Blanks and tabs around the typed key
    // are dropped and case is ignored, while the message repeats the user's own capitals: \"FR \"
    // is reported as FR.
    struct Case {
        const char* id;
        const char* code;
        const char* message;
    } cases[] = {
        {"f'r", "fra", "Language ID cannot contain the single quote (') character."},
        {"fr", "fra", "Language ID fr already exists."},
        {"FR ", "fra", "Language ID FR already exists."},
        {" \tfr", "fra", "Language ID fr already exists."},
    };
    for (const Case& c : cases) {
        screen->cmdAdd_Click();
        const int row = grid().editRow();
        ASSERT_GE(row, 0);
        // A false result means that the cell check refused the value before any row was written.
        EXPECT_FALSE(grid().editCell(row, 0, QString::fromUtf8(c.id)));
        EXPECT_EQ(messageTexts(), QStringList{QString::fromUtf8(c.message)}) << c.id;
        // The refused row is dropped again before the next case.
        scriptedUi().answer(vbYes);
        screen->cmdDelete_Click();
        scriptedUi().messages.clear();
    }
    // An empty code is refused when the row is written.
    EXPECT_FALSE(addLanguage(QStringLiteral("frc"), QStringLiteral("French (Canada)"), QString()));
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Language Code cannot be blank.")});
    // The refused row is still the one being edited, so it can be corrected in place.
    const int row = grid().editRow();
    ASSERT_GE(row, 0);
    // The next cell after a refusal is taken unchecked, the one after is checked again.
    EXPECT_TRUE(grid().editCell(row, 2, QStringLiteral("fra")));
    // This refusal does not lose the description typed earlier, and the write that follows
    // succeeds.
    EXPECT_FALSE(grid().editCell(row, 1, QStringLiteral("  ")));
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Language Description cannot be blank.")});
    ASSERT_TRUE(screen->Tgrid1_BeforeUpdate());
    // The active column was never typed, yet the stored row is active, so a new language starts
    // out active. UpdatedBy comes from the logged-in user.
    EXPECT_EQ(scalar("select UpdatedBy || '/' || LanguageCode || '/' || (active <> 0) from Languages where LanguageID = 'frc'"),
              QStringLiteral("jdoe/fra/true"));
    EXPECT_FALSE(scalar("select UpdatedOn from Languages where LanguageID = 'frc'").isNull());
    // Adding a row writes no audit row, although auditing is on.
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
    EXPECT_TRUE(gFindMode.isEmpty());
    EXPECT_EQ(grid().rowCount(), 4);
}

TEST_F(ThreeFieldsTest, CloseOverAnUnfinishedNewRowSaysHowToLeaveWithoutIt) {
    open();
    screen->cmdAdd_Click();
    const int row = grid().editRow();
    ASSERT_GE(row, 0);
    ASSERT_TRUE(grid().editCell(row, 0, QStringLiteral("it")));
    // Close first tries to store the open row. The missing description stops it, so the screen
    // stays open and the message adds the way out.
    screen->cmdclose_Click();
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Language Description cannot be blank.\r\n\r\nTo close without "
                                                         "this new row, press Delete first.")});
    // The new row must still be open for editing, so nothing typed so far is lost.
    EXPECT_EQ(grid().editRow(), row);
    // Delete gives the row up, and Close then closes without a word.
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    // The delete's own question is discarded here, so the check after Close sees only what Close
    // says.
    messageTexts();
    screen->cmdclose_Click();
    EXPECT_TRUE(messageTexts().isEmpty());
    EXPECT_EQ(count("select count(*) from Languages"), 3);
}

TEST_F(ThreeFieldsTest, AKeyStoredElsewhereAfterTheCheckDropsOnlyTheNewRow) {
    // Another workstation stores the same key between the check and the write, once.
    execute("create sequence KeyThief");
    // The inner insert has another description and so does not set off a second theft. The
    // sequence keeps its count even when the failed insert is undone.
    execute("create function steal_key() returns trigger language plpgsql as $$ begin "
            "if NEW.Description = 'Italian' then if nextval('KeyThief') = 1 then "
            "insert into Languages (LanguageID, Description, LanguageCode) values (NEW.LanguageID, 'Other', 'ita'); "
            "end if; end if; return NEW; end $$");
    execute("create trigger steal before insert on Languages for each row execute function steal_key()");
    open();
    // The key it is free when the cell is checked; the collision comes only when the row is
    // written.
    EXPECT_FALSE(addLanguage(QStringLiteral("it"), QStringLiteral("Italian"), QStringLiteral("ita")));
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral(
                                  "Language ID has already been added by someone else.\r\n\r\nWhen you press OK your "
                                  "screen will be updated with the current information.")});
    // The insert made by the trigger belongs to the failed statement and is undone with it, so
    // neither Italian nor Other is stored and the count stays at 3.
    EXPECT_EQ(count("select count(*) from Languages"), 3);
    EXPECT_EQ(grid().rowCount(), 3);
    // No row is being edited any more: the new row was dropped and the add mode ended, instead of
    // leaving a row that can never be stored.
    EXPECT_EQ(grid().editRow(), -1);
    EXPECT_TRUE(gFindMode.isEmpty());
}

TEST_F(ThreeFieldsTest, AnApostropheRefusedByTheRowCheckEmptiesTheKey) {
    open();
    screen->cmdAdd_Click();
    const int row = grid().editRow();
    // Typed past the cell check (the first cell after a refusal goes unchecked).
    screen->mRowCheckFailed = true;
    // With the flag set the cell check lets the apostrophe through, so the row check has to catch
    // it.
    ASSERT_TRUE(grid().editCell(row, 0, QStringLiteral("o'k")));
    EXPECT_FALSE(screen->Tgrid1_BeforeUpdate());
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Language ID cannot contain the single quote (') character.")});
    // The refused key is emptied in the grid, so the user has to type it anew.
    EXPECT_EQ(grid().value(row, 0).toString(), QString());
    // The position counts from 1: in o'k the apostrophe is the second character.
    EXPECT_EQ(gApostrophePos, 2);
}

// Editing the grid cell alone stores nothing; the update and its audit row are both made by
// Tgrid1_BeforeUpdate.
TEST_F(ThreeFieldsTest, AChangedDescriptionWritesOneChangeRowWithItsKey) {
    open();
    const int row = rowOf(QStringLiteral("fr"));
    ASSERT_TRUE(grid().editCell(row, 1, QStringLiteral("French (Canada)")));
    ASSERT_TRUE(screen->Tgrid1_BeforeUpdate());
    PgResult audit = cn().exec(QStringLiteral(
        "select UpdateType, listchanges, tableKey, TableKeyLiterals, TableName, UpdateUser from AuditTrail"));
    ASSERT_EQ(audit.rows(), 1);
    EXPECT_EQ(audit.value(0, 0).toString(), QStringLiteral("Chg"));
    // Only the column the user changed is listed, as name, old value and new value, each closed by
    // µ. The stamps of the write itself do not appear.
    EXPECT_EQ(audit.value(0, 1).toString(), QStringLiteral("DescriptionµFrenchµFrench (Canada)µ"));
    EXPECT_EQ(audit.value(0, 2).toString(), QStringLiteral("fr"));
    // The key text has two blanks before the key and three after it.
    EXPECT_EQ(audit.value(0, 3).toString(), QStringLiteral("LanguageID:  fr   "));
    EXPECT_EQ(audit.value(0, 4).toString(), QStringLiteral("Languages"));
    EXPECT_EQ(audit.value(0, 5).toString(), QStringLiteral("jdoe"));
    EXPECT_EQ(scalar("select Description from Languages where LanguageID = 'fr'"), QStringLiteral("French (Canada)"));

    // The key of a stored row cannot be typed over; a ticked box is listed as a flag.
    const int again = rowOf(QStringLiteral("de"));
    // A stored key is refused outright, whatever is typed, because other tables refer to it.
    EXPECT_FALSE(grid().editCell(again, 0, QStringLiteral("xx")));
    ASSERT_TRUE(grid().editCell(again, 3, 0));
    ASSERT_TRUE(screen->Tgrid1_BeforeUpdate());
    // The stored flag goes from 1 to 0 but is listed in words, as True and False.
    EXPECT_EQ(scalar("select listchanges from AuditTrail where tableKey = 'de'"), QStringLiteral("ActiveµTrueµFalseµ"));
}

TEST_F(ThreeFieldsTest, AnEditLostToAnotherWorkstationLeavesNoAuditRow) {
    open();
    const int row = rowOf(QStringLiteral("fr"));
    ASSERT_TRUE(grid().editCell(row, 1, QStringLiteral("Français")));
    // The other workstation changes the row after it was loaded and typed in, but before it is
    // written, so the write finds a different description from the one it started from.
    otherWorkstation()->exec(QStringLiteral("update Languages set Description = 'Francais' where LanguageID = 'fr'"));
    EXPECT_FALSE(screen->Tgrid1_BeforeUpdate());
    EXPECT_EQ(messageTexts(), QStringList{kConflict});
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
    // After the conflict the grid holds the other user's text, so the next edit starts from
    // current data.
    EXPECT_EQ(grid().text(rowOf(QStringLiteral("fr")), 1), QStringLiteral("Francais"));
    EXPECT_EQ(grid().editRow(), -1);
}

TEST_F(ThreeFieldsTest, DeletingALanguageInUseIsRefusedNamingWhereItIsUsed) {
    // Both uses are stored for another site, so the check must look beyond the user's own site.
    execute("insert into Infants (OrgID, PatientID, InfantLanguageID) values ('OTHER', 7, 'fr')");
    test::storePregnancy(cn(), QStringLiteral("OTHER"), 3);
    // German is used only as a mother's second language, which shows that this column is looked at
    // as well. French is used here and for an infant, and the message names only Infants.
    execute("insert into PregnancyMotherDemog (OrgID, PregnancyID, MotherPrimaryLanguageID, MotherSecondLanguageID) "
            "values ('OTHER', 3, 'fr', 'de')");
    open();
    const QString tail = QStringLiteral(
        " table.\r\n\r\nYou must delete those records before you can delete this Language record.   You could also "
        "deactivate this Language record which will keep it in the database but will not allow it to be used in "
        "the future.");
    struct Case {
        const char* key;
        const char* table;
    } cases[] = {{"fr", "Infants"}, {"de", "Mother Demographics"}};
    for (const Case& c : cases) {
        grid().setCurrentRow(rowOf(QString::fromLatin1(c.key)));
        scriptedUi().answer(vbYes);
        screen->cmdDelete_Click();
        // Two messages are expected: first the question, answered with Yes, then the refusal. The
        // use is looked for only after the user has confirmed.
        ASSERT_EQ(scriptedUi().messages.size(), 2u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("Are you sure you want to delete Language ID %1?").arg(QString::fromLatin1(c.key)));
        EXPECT_EQ(scriptedUi().messages[1].text,
                  QStringLiteral("The Language you are attempting to delete is being used in one or more records in the ") +
                      QString::fromLatin1(c.table) + tail);
        EXPECT_EQ(scriptedUi().messages[1].title, QStringLiteral("Delete Error Message"));
        scriptedUi().messages.clear();
    }
    EXPECT_EQ(count("select count(*) from Languages"), 3);
    // Neither refused delete may leave an audit row behind.
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
}

// A language another workstation starts using while the delete waits for its
// row keeps the language, told with the check's words.
TEST_F(ThreeFieldsTest, ALanguageUsedWhileTheDeleteWaitsIsKept) {
    open();
    grid().setCurrentRow(rowOf(QStringLiteral("es")));
    // The other session locks the Spanish row and stores an infant using it, both uncommitted. A
    // check made now cannot see the infant, and the delete must wait for the lock.
    test::HeldTransaction other(mDatabase, QStringLiteral("select 1 from Languages where LanguageID = 'es' for update; "
                                                          "insert into Infants (OrgID, PatientID, InfantLanguageID) "
                                                          "values ('OTHER', 7, 'es')"));
    // The process number tells the helper which session to watch. It commits once that session is
    // waiting, so the order does not depend on timing.
    other.commitOnceWaiting(scalar("select pg_backend_pid()").toLongLong());
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    // Without this the test could pass although the delete never met the lock.
    EXPECT_TRUE(other.finish()) << "the delete did not wait for the other workstation";
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_TRUE(scriptedUi().messages[1].text.startsWith(QStringLiteral(
        "The Language you are attempting to delete is being used in one or more records in the Infants table.")))
        << scriptedUi().messages[1].text.toStdString();
    // The refused delete must not leave its transaction open, as later work on the same connection
    // would then run inside it.
    EXPECT_FALSE(DE1().CNN1.inTransaction());
    EXPECT_EQ(count("select count(*) from Languages where LanguageID = 'es'"), 1);
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
}

TEST_F(ThreeFieldsTest, DeletingAnUnusedLanguageWritesItsDeleteRow) {
    open();
    grid().setCurrentRow(rowOf(QStringLiteral("es")));
    // No is tried first: the row must stay, and the only audit row found at the end comes from the
    // second attempt.
    scriptedUi().answer(vbNo);
    screen->cmdDelete_Click();
    EXPECT_EQ(count("select count(*) from Languages where LanguageID = 'es'"), 1);
    grid().setCurrentRow(rowOf(QStringLiteral("es")));
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(count("select count(*) from Languages where LanguageID = 'es'"), 0);
    // A delete lists the other columns with their last values, a null appearing as a single blank,
    // and keeps the key apart in TableKeyLiterals. The code of Spanish was null, hence the blank
    // after LanguageCode.
    EXPECT_EQ(scalar("select UpdateType || '|' || listchanges || '|' || TableKeyLiterals from AuditTrail"),
              QStringLiteral("Del|DescriptionµSpanishµLanguageCodeµ µActiveµTrueµUpdatedByµ µUpdatedOnµ µ|"
                             "LanguageID:  es   "));
    EXPECT_EQ(grid().rowCount(), 2);
}

TEST_F(ThreeFieldsTest, ADeleteTheDatabaseRefusesKeepsTheRowAndItsAuditRowGoesWithIt) {
    // A reference the in-use check does not know of still protects the row.
    execute("create table LanguageUse (LanguageID citext references Languages)");
    execute("insert into LanguageUse values ('es')");
    open();
    grid().setCurrentRow(rowOf(QStringLiteral("es")));
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    // The question comes first, then the database's refusal under a general title rather than the
    // title of the in-use message.
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[1].title, QStringLiteral("Error Message"));
    EXPECT_EQ(count("select count(*) from Languages where LanguageID = 'es'"), 1);
    // The audit row must vanish with the refused delete, or the trail would report a deletion that
    // never took place.
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
}

// A stored key with an apostrophe or of blanks is a language like any other: looked up, then audited.
TEST_F(ThreeFieldsTest, AStoredLanguageWithAnOddKeyIsCheckedAndAudited) {
    // The doubled quote is SQL for a single one, so the key is o'c. The other key consists of two
    // blanks and must not be taken for a missing key.
    execute("insert into Languages (LanguageID, Description, Active) values ('o''c', 'Occitan', 1), ('  ', 'Blank', 1)");
    execute("insert into Infants (OrgID, PatientID, InfantLanguageID) values ('NICU1', 7, 'o''c')");
    open();
    grid().setCurrentRow(rowOf(QStringLiteral("o'c")));
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    // The title of the in-use refusal shows that the look-up ran with the apostrophe in the key
    // and found the infant.
    EXPECT_EQ(scriptedUi().messages[1].title, QStringLiteral("Delete Error Message"));
    EXPECT_EQ(count("select count(*) from Languages where LanguageID = 'o''c'"), 1);

    scriptedUi().messages.clear();
    grid().setCurrentRow(rowOf(QStringLiteral("  ")));
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(count("select count(*) from Languages where LanguageID = '  '"), 0);
    // The text is written in three pieces to keep the blanks apart: two before the key, the key of
    // two blanks itself, and three after it, seven in all.
    EXPECT_EQ(scalar("select UpdateType || '|' || TableKeyLiterals from AuditTrail"),
              QStringLiteral("Del|LanguageID:  ") + QStringLiteral("  ") + QStringLiteral("   "));
}

// An in-use look-up that cannot run (a table held by another workstation) refuses the delete.
TEST_F(ThreeFieldsTest, ALookUpThatCannotRunRefusesTheDelete) {
    open();
    auto other = otherWorkstation();
    // A table lock lasts only as long as its transaction, so one has to be open before the lock is
    // taken.
    other->BeginTrans();
    // This lock mode holds up even plain reads, so the look-up itself has to wait.
    other->exec(QStringLiteral("lock table PregnancyMotherDemog in access exclusive mode"));
    // The wait for the held table is cut short only for the press.
    const int usual = cn().CommandTimeout();
    cn().setCommandTimeout(1);
    grid().setCurrentRow(rowOf(QStringLiteral("es")));
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    // The usual timeout is put back and the lock released before the first ASSERT, which would
    // leave the test early on failure and skip both.
    cn().setCommandTimeout(usual);
    other->RollbackTrans();
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[1].text,
              QStringLiteral("The information is in use at another workstation.  Please try again in a moment."));
    // A look-up that gave no answer must not count as unused, so the language stays.
    EXPECT_EQ(count("select count(*) from Languages where LanguageID = 'es'"), 1);
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
}

TEST_F(ThreeFieldsTest, SortingAlternatesByTheHeadingClicked) {
    open();
    // The first click on a heading sorts upwards and puts de on top; a second click on the same
    // heading turns the order round and puts fr there.
    screen->Tgrid1_HeadClick(0);
    EXPECT_EQ(grid().text(0, 0), QStringLiteral("de"));
    EXPECT_EQ(screen->mHeadingStyles[0], QStringLiteral("HeadingRight"));
    screen->Tgrid1_HeadClick(0);
    EXPECT_EQ(grid().text(0, 0), QStringLiteral("fr"));
    EXPECT_EQ(screen->mHeadingStyles[0], QStringLiteral("HeadingLeft"));
    // Another heading starts upwards again, with French before German and Spanish, and the heading
    // left behind returns to its plain style.
    screen->Tgrid1_HeadClick(1);
    EXPECT_EQ(screen->mHeadingStyles[0], QStringLiteral("Heading"));
    EXPECT_EQ(grid().text(0, 1), QStringLiteral("French"));

    // The table is emptied and the screen opened again, so the sort has no rows and says so.
    execute("delete from Languages");
    open();
    screen->Tgrid1_HeadClick(0);
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("No records to sort")});
}

TEST_F(ThreeFieldsTest, BelowLevelThreeTheRowsOnlyShow) {
    // Set before open(), because the screen decides what is enabled from this level.
    gSecurityLevel = 2;
    open();
    EXPECT_FALSE(screen->cmdAdd->isEnabled());
    EXPECT_FALSE(screen->cmdDelete->isEnabled());
    EXPECT_FALSE(screen->imgDelete->isEnabled());
    EXPECT_FALSE(screen->ToolbarButtons[1]->isEnabled());
    EXPECT_FALSE(screen->ToolbarButtons[2]->isEnabled());
    // The grid itself refuses the typing, so no later write could pick up a change.
    EXPECT_FALSE(grid().editCell(rowOf(QStringLiteral("fr")), 1, QStringLiteral("Changed")));
    EXPECT_EQ(scalar("select Description from Languages where LanguageID = 'fr'"), QStringLiteral("French"));
}

TEST_F(ThreeFieldsTest, AnotherTableKeepsItsQueryAndCannotDeleteStoredRows) {
    execute("create table SampleCodes (CountryID citext primary key, Description citext, Code citext, Active integer, "
            "UpdatedBy citext, UpdatedOn timestamp(3))");
    execute("insert into SampleCodes values ('CA', 'Canada', 'CAN', 1, null, null)");
    // These values replace the ones set for Languages. The description column keeps its setting,
    // since it has the same name in this table.
    gCodeTableName = QStringLiteral("SampleCodes");
    gCodeTableIDColumn = QStringLiteral("CountryID");
    gCodeTableIDCaption = QStringLiteral("Country ID");
    gCodeTableDescCaption = QStringLiteral("Country Name");
    // The rows come from this command, so its text has to name the new table before the screen
    // opens.
    DE1().Commands(QStringLiteral("ThreeFields")).CommandText = QStringLiteral("select * from SampleCodes");
    open();
    EXPECT_EQ(grid().column(0).caption, QStringLiteral("Country ID"));
    // The third column has no heading and no list of codes here; both are given to it for
    // Languages.
    EXPECT_EQ(grid().column(2).caption, QString());
    EXPECT_EQ(grid().column(0).dataWidth, 9);
    EXPECT_EQ(grid().column(2).dataWidth, 9);
    EXPECT_TRUE(grid().column(2).dropDown.isEmpty());
    grid().setCurrentRow(0);
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    // Even with Yes queued, the stored row stays, in contrast to an unused language.
    EXPECT_EQ(count("select count(*) from SampleCodes"), 1);
}

TEST_F(ThreeFieldsTest, ANewRowStartsEmptyWhateverRowTheUserWasOn) {
    // Each case puts the grid into a different state between opening the screen and pressing Add,
    // because a new row could otherwise pick up values from the row or cell the user was on.
    const struct {
        const char* what;
        std::function<void(FrmThreeFieldsExtended&, DataGrid&)> before;
    } cases[] = {
        {"as opened", [](FrmThreeFieldsExtended&, DataGrid&) {}},
        {"on the last row",
         [](FrmThreeFieldsExtended&, DataGrid& g) {
             // The cell is made current through the table view, as a click would do it, rather
             // than through the grid's own call.
             g.tableView()->setCurrentIndex(g.tableView()->model()->index(g.rowCount() - 1, 1));
         }},
        {"editing a description",
         [](FrmThreeFieldsExtended&, DataGrid& g) {
             const QModelIndex at = g.tableView()->model()->index(g.rowCount() - 1, 1);
             g.tableView()->setCurrentIndex(at);
             // The cell's editor is still open when Add is pressed, so its text must not end up in
             // the new row.
             g.tableView()->edit(at);
         }},
        {"after a sort", [](FrmThreeFieldsExtended& s, DataGrid&) { s.Tgrid1_HeadClick(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        c.before(*screen, grid());
        screen->cmdAdd_Click();
        const int row = grid().editRow();
        ASSERT_GE(row, 0);
        // Three stored languages and the new row.
        EXPECT_EQ(grid().rowCount(), 4);
        // Only the first three columns are checked, the ones a user types.
        for (int col = 0; col < 3; ++col) {
            EXPECT_EQ(grid().text(row, col), QString()) << col;
            // Read once more through the view's model, because what the user sees could differ
            // from what the grid reports.
            EXPECT_EQ(grid().tableView()->model()->index(row, col).data().toString(), QString()) << col;
        }
        DE1().rs(QStringLiteral("ThreeFields")).CancelUpdate();   // the next case opens the screen on the same rows
    }
}

} // namespace
} // namespace tavrel::test

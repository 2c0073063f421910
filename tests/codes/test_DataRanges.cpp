// The value range list and its limits editor: a pick reconciles the range
// rows of a table with its numeric columns, the limits must rise, and Close
// reloads the limits the lab screens colour their values by.
#include "codes/frmDataRanges.h"
#include "codes/frmDataRangesDetail.h"
#include "codes/registerCodes.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modValueRanges.h"
#include "data/DE1.h"
#include "support/FakeInterop.h"
#include "support/HeldTransaction.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace tavrel::test {
namespace {

// Base of the range tests. A test opens the list, picks a table, which creates or tidies its
// ValueRanges rows, and then sets limits through the detail editor. That order matters: a limit
// can be edited only on a row that a pick has listed.
class DataRangesTest : public DbTest {
protected:
    // User and site set here are the ones that the checks on UpdatedBy and OrgID look for.
    // Security level 2 allows changes; the test of the viewing user lowers it to 1 before it opens
    // the screen.
    void SetUp() override {
        DbTest::SetUp();
        FakeInterop::install();
        installFakeSettings();
        registerCodes();
        gUserID = QStringLiteral("jdoe");
        gOrgID = QStringLiteral("NICU1");
        gSecurityLevel = 2;
        gNursingFlowsheetEnabled = false;
    }
    // An error that a screen recorded instead of throwing would go unnoticed, so a description
    // left in gErrDescription fails the test. The screen is destroyed before the base tears down
    // the database it works on, and gRangeChecking is reset because a global outlives the test.
    void TearDown() override {
        if (!gErrDescription.isEmpty())
            ADD_FAILURE() << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
        screen.reset();
        gRangeChecking = false;
        DbTest::TearDown();
    }
    // Builds a new list each time; a reference from an earlier call dangles after the next one.
    // Messages are emptied once the screen is built, so a test counts only those that come after
    // opening.
    frmDataRanges& open() {
        screen = std::make_unique<frmDataRanges>();
        scriptedUi().messages.clear();
        return *screen;
    }
    // Selects the entry and then calls the click handler itself. The selection comes first because
    // the handler gets no argument. A name that is not offered gives index -1, which selects
    // nothing.
    void pick(const QString& table) {
        screen->cmbTables->setCurrentIndex(screen->cmbTables->findText(table));
        screen->cmbTables_Click();
    }
    // Grid column 2 holds the name of the limited column; editLimits finds its row by the same
    // column.
    QStringList shownColumns() {
        QStringList names;
        for (int r = 0; r < screen->grdColumns->rowCount(); ++r) names.append(screen->grdColumns->text(r, 2));
        return names;
    }
    // Reads what is stored, independently of what the grid shows. Sorting by the lower-case name
    // gives the order of kCbcColumns, so the two lists can be compared directly.
    QStringList storedColumns(const QString& table) {
        QStringList names;
        PgResult r = cn().exec(QStringLiteral("select RangeColumnName from ValueRanges where OrgID = 'NICU1' and "
                                              "RangeTableName = $1 order by lower(RangeColumnName)"),
                               {table});
        for (int i = 0; i < r.rows(); ++i) names.append(r.value(i, 0).toString());
        return names;
    }
    // Sets the limits of one column through Edit; the steps run on the editor.
    void editLimits(const QString& column, std::function<void(frmDataRangesDetail&)> steps) {
        // When the column is not listed, the ASSERT ends this helper only; the calling test goes
        // on without the edit.
        const int row = screen->grdColumns->findRow(2, column);
        ASSERT_GE(row, 0) << column.toStdString();
        screen->grdColumns->setCurrentRow(row);
        // Has to be registered before Edit is pressed, as the steps run while the editor is shown.
        // They must leave the editor in the end, by a save that succeeds or by Cancel.
        scriptedUi().onShow(QStringLiteral("frmDataRangesDetail"), [steps](QDialog& d) {
            steps(static_cast<frmDataRangesDetail&>(d));
            return 0;
        });
        screen->cmdEdit_Click();
    }

    // Empty until open() is called, so the helpers above must not be used before it. TearDown
    // releases it ahead of the database.
    std::unique_ptr<frmDataRanges> screen;
};

// The numeric columns of the CBC table that take limits, by name.
const QStringList kCbcColumns = {"Bands", "Base", "BloodTaken", "Eosino", "Hct", "Hgb", "Lymphs", "Meta", "Monos",
                                 "Plt", "ReticAbs", "ReticCorrected", "Segs", "WBC"};

// The table lists can be asked for without a screen. With the nursing flowsheet there are seven
// tables, checked by name and order; without it there are 13, checked by their count and one name.
TEST_F(DataRangesTest, TheListOffersTablesByTheNursingFlowsheetSetting) {
    EXPECT_EQ(frmDataRanges::tableList(true),
              (QStringList{"Bili", "CBC", "EyeExam", "LFTs", "NeoProfile", "NrsBloodGases", "Urinalysis"}));
    EXPECT_EQ(frmDataRanges::tableList(false).size(), 13);
    EXPECT_TRUE(frmDataRanges::tableList(false).contains(QStringLiteral("InfantO2TherapyRuns")));
}

TEST_F(DataRangesTest, AFirstPickMakesOneEmptyRowPerNumericColumn) {
    // A stale row without limits goes; one whose column left keeps its limits.
    execute("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName) values ('NICU1', 'CBC', 'Gone'), "
            "('NICU1', 'CBC', 'PatientID')");
    // OldCount is not a column of the table either, but its row holds a limit of 9. Removing it
    // would lose something a user entered, so it stays in the list.
    execute("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName, CriticalUpperLimit) "
            "values ('NICU1', 'CBC', 'OldCount', 9)");
    open();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Data Field Limits"));
    pick(QStringLiteral("CBC"));
    // OldCount is merged in without regard to case, which is the order the grid shows.
    QStringList expected = kCbcColumns;
    expected.append(QStringLiteral("OldCount"));
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(shownColumns(), expected);
    // Counts the rows made by this pick: 14, one for each name in kCbcColumns. OldCount is left
    // out, since it was inserted without UpdatedBy.
    EXPECT_EQ(scalar("select count(*) from ValueRanges where RangeTableName = 'CBC' and UpdatedBy = 'jdoe' and "
                     "CriticalLowerLimit is null").toInt(),
              kCbcColumns.size());
    // The two deletions are the rows without limits, Gone and PatientID, and each leaves its own
    // audit row.
    EXPECT_EQ(scalar("select count(*) from AuditTrail where UpdateType = 'Del' and TableName = 'ValueRanges'").toInt(), 2);

    // Picking again changes nothing.
    const QVariant before = scalar("select max(UpdatedOn) from ValueRanges");
    // The latest stamp has to stay the same, which shows that a second pick does not rewrite rows
    // that already match the columns.
    pick(QStringLiteral("CBC"));
    EXPECT_EQ(shownColumns(), expected);
    EXPECT_EQ(scalar("select max(UpdatedOn) from ValueRanges"), before);
}

// A table picked for the first time at two workstations at once: the other's
// rows come first (held by the server until this pick waits on them), this
// pick meets their keys, is told the change made elsewhere and runs on, and
// no row is stored twice; picking again shows the rows stored.
TEST_F(DataRangesTest, AFirstPickAtTwoWorkstationsAtOnceIsToldAndStoresEachRowOnce) {
    // The server process of the test's own connection. The held transaction needs it to recognise
    // when the pick is waiting.
    const qlonglong self = scalar("select pg_backend_pid()").toLongLong();
    open();
    // Inserts one row per CBC column and keeps the transaction open. The names are joined into an
    // array literal such as {Bands,Base,...}, which unnest turns into rows; the dollar quotes
    // spare any escaping of quotes. Until the commit the pick cannot see these rows, but its own
    // inserts have to wait on their keys.
    HeldTransaction other(mDatabase, QStringLiteral("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName, "
                                                    "UpdatedBy) select 'NICU1', 'CBC', unnest($$%1$$::text[]), 'other'")
                                         .arg(u'{' + kCbcColumns.join(u',') + u'}'));
    // Must be arranged before the pick. The pick blocks this thread while it waits for the keys,
    // so nothing after it could release the transaction.
    other.commitOnceWaiting(self);
    EXPECT_NO_THROW(pick(QStringLiteral("CBC")));
    // Without a wait the two workstations did not really overlap, and the rest of the test would
    // prove nothing.
    EXPECT_TRUE(other.finish()) << "the pick did not wait for the other workstation's rows";
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Your changes were not made.  Someone else has made changes to the same information; "
                             "requiring your changes to be cancelled."));
    // The collision counts as an ordinary conflict between users, so it is told in a message and
    // not through the screen for unexpected errors.
    for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
    EXPECT_EQ(storedColumns(QStringLiteral("CBC")), kCbcColumns);
    // The stored rows are those of the other workstation; nothing of this pick may remain beside
    // them.
    EXPECT_EQ(scalar("select count(*) from ValueRanges where UpdatedBy = 'jdoe'").toInt(), 0);

    scriptedUi().messages.clear();
    // The rows exist now, so this pick has nothing to insert, meets no conflict and shows them.
    pick(QStringLiteral("CBC"));
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(shownColumns(), kCbcColumns);
}

TEST_F(DataRangesTest, EveryHeadingShowsWholeBeforeAndAfterATableIsPicked) {
    frmDataRanges& shown = open();
    shown.show();
    // Lets pending layout and resize events run, because section widths read earlier need not be
    // those on the screen.
    QApplication::processEvents();
    // Measures the columns that are visible at the time of the call. It is run twice, since
    // picking a table fills the grid and may change its columns.
    const auto headingsFit = [&] {
        QHeaderView* header = shown.grdColumns->tableView()->horizontalHeader();
        const QFontMetrics metrics(header->font());
        for (int c = 0; c < shown.grdColumns->columnCount(); ++c) {
            // A hidden section reports a width of 0 and would fail the check without being of
            // interest to the user.
            if (header->isSectionHidden(c)) continue;
            const QString caption = shown.grdColumns->column(c).caption;
            SCOPED_TRACE(caption.toStdString());
            // The caption is measured in the header's own font; the 8 pixels on top leave room for
            // the margins of the section.
            EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(caption) + 8);
        }
    };
    headingsFit();
    EXPECT_TRUE(shown.grab().save(QDir::temp().filePath(QStringLiteral("frmDataRanges.png"))));
    pick(QStringLiteral("CBC"));
    headingsFit();
}

TEST_F(DataRangesTest, AViewingUserListsTheRowsButChangesNone) {
    // One below the level set in SetUp. The pick may then not create the rows for the columns, so
    // with an empty table the grid stays empty and nothing is stored.
    gSecurityLevel = 1;
    open();
    EXPECT_FALSE(screen->cmdEdit->isEnabled());
    pick(QStringLiteral("CBC"));
    EXPECT_EQ(screen->grdColumns->rowCount(), 0);
    EXPECT_EQ(scalar("select count(*) from ValueRanges").toInt(), 0);
}

TEST_F(DataRangesTest, EditWithoutRowsAsksForADataPoint) {
    open();
    // No table has been picked, so there is no row to edit; Edit must answer with a message
    // instead of opening the editor.
    screen->cmdEdit_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("You must first select a data point to edit"));
}

TEST_F(DataRangesTest, LimitsMustRiseStrictlyInOrder) {
    open();
    pick(QStringLiteral("CBC"));
    // The four texts of the editor from lowest to highest limit, and the message expected. A null
    // message marks the case that is stored.
    struct Case {
        const char* criticalLower;
        const char* warningLower;
        const char* warningUpper;
        const char* criticalUpper;
        const char* message;   // nullptr: stored
    } cases[] = {
        {"2", "", "", "1", "The critical lower limit must be less than the critical upper limit."},
        {"", "5", "5", "", "The warning lower limit must be less than the warning upper limit."},
        {"1", "3", "2", "", "The warning lower limit must be less than the warning upper limit."},
        {"", "10", "", "4", "The warning lower limit must be less than the critical upper limit."},
        {"3", "2", "", "", "The critical lower limit must be less than the warning lower limit."},
        {"-1", "", "", "", nullptr},
    };
    // Blank limits are passed over and the neighbours that remain are compared: with 10 as warning
    // lower and 4 as critical upper, the warning lower is held against the critical upper. Equal
    // values such as 5 and 5 are refused too. The case that is stored has to come last, because
    // each refusal checks that the critical lower limit is still null.
    for (const Case& c : cases) {
        scriptedUi().messages.clear();
        editLimits(QStringLiteral("Hct"), [&](frmDataRangesDetail& d) {
            d.txtCriticalLower->setText(QString::fromLatin1(c.criticalLower));
            d.txtWarningLower->setText(QString::fromLatin1(c.warningLower));
            d.txtWarningUpper->setText(QString::fromLatin1(c.warningUpper));
            d.txtCriticalUpper->setText(QString::fromLatin1(c.criticalUpper));
            d.cmdSave_Click();
            // A refused save leaves the editor open, so the steps cancel it; after a successful
            // save no Cancel is needed.
            if (c.message) d.cmdCancel_Click();
        });
        if (c.message) {
            ASSERT_EQ(scriptedUi().messages.size(), 1u) << c.message;
            EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
            EXPECT_TRUE(scalar("select CriticalLowerLimit from ValueRanges where RangeColumnName = 'Hct'").isNull());
        } else {
            EXPECT_TRUE(scriptedUi().messages.empty());
            EXPECT_EQ(scalar("select CriticalLowerLimit from ValueRanges where RangeColumnName = 'Hct'").toDouble(), -1);
        }
    }
}

// A limit is shown to three places, or whole where it has more, and holds its
// stored digits: saved untouched, or with another box changed, every limit
// left alone stays as stored.
TEST_F(DataRangesTest, ALimitLeftAsShownStaysAsStoredWhateverDigitsTheBoxHides) {
    open();
    // The first pick creates the Hct row; the updates in the loop would otherwise find nothing to
    // set.
    pick(QStringLiteral("CBC"));
    struct Case {
        const char* name;
        // "7.2345" equals the text shown and counts as untouched, though it has four places.
        // "7.2340" is a different text, but its last zero carries no value, so 7.234 is stored.
        const char* warningUpper;   // nullptr: left untouched
        const char* stored;
    } cases[] = {
        {"untouched", nullptr, "0.0004/0.0009/7.2345/100.12345"},
        {"the warning upper limit typed", "8", "0.0004/0.0009/8/100.12345"},
        {"typed back as shown", "7.2345", "0.0004/0.0009/7.2345/100.12345"},
        {"typed in another form", "7.2340", "0.0004/0.0009/7.234/100.12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the same four limits back for every case. The list is opened and picked again
        // afterwards, so that it reads these values and not those of the round before.
        execute("update ValueRanges set CriticalLowerLimit = 0.0004, WarningLowerLimit = 0.0009, "
                "WarningUpperLimit = 7.2345, CriticalUpperLimit = 100.12345 where RangeColumnName = 'Hct'");
        open();
        pick(QStringLiteral("CBC"));
        editLimits(QStringLiteral("Hct"), [&](frmDataRangesDetail& d) {
            // None of these limits fits into three places, so the boxes show their full digits;
            // 0.0004 cut to three places would read as 0.000.
            EXPECT_EQ(QStringList({d.txtCriticalLower->text(), d.txtWarningLower->text(), d.txtWarningUpper->text(),
                                   d.txtCriticalUpper->text()}),
                      QStringList({"0.0004", "0.0009", "7.2345", "100.12345"}));
            if (c.warningUpper) d.txtWarningUpper->setText(QString::fromLatin1(c.warningUpper));
            // Goes through the button rather than its handler, so the connection between the two
            // is covered as well.
            d.cmdSave->click();
        });
        EXPECT_TRUE(scriptedUi().messages.empty());
        EXPECT_EQ(scalar("select concat_ws('/', CriticalLowerLimit, WarningLowerLimit, WarningUpperLimit, "
                         "CriticalUpperLimit) from ValueRanges where RangeColumnName = 'Hct'")
                      .toString(),
                  QString::fromLatin1(c.stored));
    }
}

// A limit is a number as typed, within what the limited column holds: anything else is refused naming the box
// (no keystroke is dropped, so "1e400" never becomes 1400), and nothing is stored.
TEST_F(DataRangesTest, ALimitIsANumberAsTypedWithinTheColumnOrRefusedNamingTheBox) {
    // Narrows the column before the screen opens, so that a limit can be a valid number and still
    // not fit: smallint ends at 32767.
    execute(QStringLiteral("alter table CBC alter column Bands type smallint"));
    open();
    pick(QStringLiteral("CBC"));
    struct Case {
        const char* column;
        const char* typed;
        const char* message;   // nullptr: stored
    } cases[] = {
        {"Hct", "1e400", "Critical Upper Limit must be a number, not 1e400."},
        {"Hct", "7,5", "Critical Upper Limit must be a number, not 7,5."},
        {"Hct", "\u0663", "Critical Upper Limit must be a number, not \u0663."},
        {"Bands", "40000", "Critical Upper Limit must be between -32768 and 32767."},
        {"Bands", "32767", nullptr},
        {"Hct", "45.1234", "Critical Upper Limit takes at most 3 decimal places, not 45.1234."},
        {"Hct", "45.1230", nullptr},
        {"Hct", " +45.5 ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        scriptedUi().messages.clear();
        const QString column = QString::fromLatin1(c.column);
        editLimits(column, [&](frmDataRangesDetail& d) {
            d.txtCriticalUpper->setText(QString::fromUtf8(c.typed));
            // The box has to keep the text exactly as set. If it dropped characters, a wrong entry
            // could turn into another, valid number before Save sees it.
            EXPECT_EQ(d.txtCriticalUpper->text(), QString::fromUtf8(c.typed));
            d.cmdSave_Click();
            if (c.message) d.cmdCancel_Click();
        });
        const QVariant stored = scalar(QStringLiteral("select CriticalUpperLimit from ValueRanges where RangeColumnName = $1"),
                                       {column});
        if (c.message) {
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_EQ(scriptedUi().messages[0].text, QString::fromUtf8(c.message));
            EXPECT_TRUE(stored.isNull());
        } else {
            EXPECT_TRUE(scriptedUi().messages.empty());
            // Blanks and the plus sign are not part of the value: " +45.5 " is stored as 45.5.
            EXPECT_EQ(stored.toDouble(), QString::fromLatin1(c.typed).trimmed().toDouble());
        }
    }
}

// Another workstation set a column's limits while the list showed them: Save
// is told in the screen's own words, the list reads the rows again, and the
// next Edit starts from what is stored and stores once.
TEST_F(DataRangesTest, ALimitChangedElsewhereIsToldAndTheNextEditStoresOnce) {
    open();
    pick(QStringLiteral("CBC"));
    // Comes after the pick, so the list still holds an empty limit for Hct while the database
    // already has 7.
    otherWorkstation()->Execute(QStringLiteral(
        "update ValueRanges set CriticalLowerLimit = 7, UpdatedBy = 'other' where RangeColumnName = 'Hct'"));
    // The steps press no Cancel: after this conflict the editor is finished, unlike after a
    // refused value, where it stays open for a correction.
    editLimits(QStringLiteral("Hct"), [](frmDataRangesDetail& d) {
        d.txtCriticalLower->setText(QStringLiteral("5"));
        d.cmdSave_Click();
    });
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                             "information; requiring your changes to be cancelled."));
    for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
    // The other user's 7 must survive; a 5 here would mean that the stale save had overwritten it.
    EXPECT_EQ(scalar("select CriticalLowerLimit from ValueRanges where RangeColumnName = 'Hct'").toDouble(), 7);
    EXPECT_EQ(shownColumns(), kCbcColumns) << "the list keeps its order";

    scriptedUi().messages.clear();
    editLimits(QStringLiteral("Hct"), [](frmDataRangesDetail& d) {
        // Shows that the list was read again after the conflict. A whole number is shown with
        // three places, hence 7.000.
        EXPECT_EQ(d.txtCriticalLower->text(), QStringLiteral("7.000"));
        d.txtCriticalLower->setText(QStringLiteral("5"));
        d.cmdSave_Click();
    });
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(scalar("select CriticalLowerLimit || '/' || UpdatedBy from ValueRanges where RangeColumnName = 'Hct'")
                  .toString(),
              QStringLiteral("5/jdoe"));
    // The repeated attempt must change the existing row and not add a second one for the same
    // column.
    EXPECT_EQ(scalar("select count(*) from ValueRanges where RangeColumnName = 'Hct'").toInt(), 1);
}

// Another workstation saved the row since the list read it, in another
// column: this save writes its change and names its own user as the last
// editor, though the stamp it writes equals the one it read.
TEST_F(DataRangesTest, ASaveFromAStaleReadNamesItsOwnUser) {
    execute("update ValueRanges set UpdatedBy = 'jdoe' where RangeColumnName = 'Hct'");
    open();
    pick(QStringLiteral("CBC"));
    // The rows exist after the pick above. They get the current user's own name, and the list is
    // then opened again so that it reads jdoe as the last editor.
    execute("update ValueRanges set UpdatedBy = 'jdoe' where RangeColumnName = 'Hct'");
    open();
    pick(QStringLiteral("CBC"));
    // Changes another limit than the one edited below, and the name as well, after the list was
    // read. The save now holds jdoe as both old and new name; writing only columns that differ
    // from what was read would leave 'other' standing.
    otherWorkstation()->Execute(QStringLiteral(
        "update ValueRanges set CriticalUpperLimit = 90, UpdatedBy = 'other' where RangeColumnName = 'Hct'"));
    editLimits(QStringLiteral("Hct"), [](frmDataRangesDetail& d) {
        d.txtCriticalLower->setText(QStringLiteral("5"));
        d.cmdSave_Click();
    });
    EXPECT_TRUE(scriptedUi().messages.empty());
    // Both changes are kept: 5 from this save and 90 from the other workstation, whose column this
    // save did not write. The name is that of the last one to save.
    EXPECT_EQ(scalar("select concat_ws('/', CriticalLowerLimit, CriticalUpperLimit, UpdatedBy) from ValueRanges "
                     "where RangeColumnName = 'Hct'")
                  .toString(),
              QStringLiteral("5/90/jdoe"));
}

TEST_F(DataRangesTest, ANewLimitColoursLabValuesOnceTheListCloses) {
    gRangeChecking = true;
    gHighCriticalColor = 255;
    // Loads the limits while none is stored yet. A limit entered later is in the database but not
    // in the loaded set until that set is read again.
    LoadValueRanges();
    open();
    pick(QStringLiteral("CBC"));
    editLimits(QStringLiteral("Pit"), [](frmDataRangesDetail& d) {
        EXPECT_EQ(d.lblHeader->text(), QStringLiteral("Table: CBC   Column: Pit"));
        d.txtCriticalUpper->setText(QStringLiteral("450"));
        d.cmdSave_Click();
    });
    EXPECT_EQ(GetValueRangeColor(QStringLiteral("CBC"), QStringLiteral("Pit"), 500), -1);
    // Closing the list is what reloads the limits, so the colour is asked for once before and once
    // after it.
    screen->cmdClose_Click();
    EXPECT_EQ(GetValueRangeColor(QStringLiteral("CBC"), QStringLiteral("Pit"), 500), 255);
    EXPECT_EQ(GetValueRangeColor(QStringLiteral("CBC"), QStringLiteral("Pit"), 300), -1);
    EXPECT_EQ(scalar("select UpdatedBy from ValueRanges where RangeColumnName = 'Pit'"), QStringLiteral("jdoe"));
}

} // namespace
} // namespace tavrel::test

// The row editor that New and Edit of the code-table editor open for the
// tables without a detail editor of their own.
#include "CodesScreenFixture.h"
#include "codes/frmCodeRowDetail.h"
#include "core/modAuditRoutines.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// Separator between the parts of an audit entry's change list, as the checks below expect it: name
// and value for an insert, name, old value and new value for a change. It is built from its code
// point, so it does not depend on the encoding of this source file.
const QString kMicro = QString(QChar(0x00B5));

// Base of the row editor tests. A test first hands its steps to whenShown, then opens a list and
// presses Add or Edit; the steps run while the editor is up, and the checks after the click look
// at the list, the messages and the database. Registering the steps after the click would be too
// late.
class RowEditorTest : public CodesScreenTest {
protected:
    // The setting is added after the base set-up and before a screen opens. The tests that look
    // for "Ins" rows in AuditTrail rely on it.
    void SetUp() override {
        CodesScreenTest::SetUp();
        settings->insert(QStringLiteral("AuditTrailInsertOn"), QStringLiteral("True"));
    }
    // Runs the steps on the row editor when the code-table editor shows it.
    void whenShown(std::function<void(frmCodeRowDetail&)> steps) {
        // The steps are captured by value because they run after whenShown has returned. Locals
        // which a test's own lambda captures by reference must therefore live until the click. The
        // cast is unchecked: it holds only because the handler is registered under the name of
        // this dialog class.
        scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [steps](QDialog& d) {
            steps(static_cast<frmCodeRowDetail&>(d));
            return 0;
        });
    }
    // Finds the row by its key text in grid column 0, makes it current and presses Edit. A list
    // must have been opened before. When the key is not found, the ASSERT leaves this helper alone
    // and the test carries on after the call.
    void editRow(const QString& code) {
        const int row = screen->Tgrid1->findRow(0, code);
        ASSERT_GE(row, 0) << code.toStdString();
        screen->Tgrid1->setCurrentRow(row);
        screen->cmdEdit_Click();
    }
    // Returns the audit rows of one table, oldest key first, each as type|key|changes, for example
    // "Chg|W|...". Tests can thus check kind and key with startsWith and look for single columns
    // with contains.
    QStringList auditRows(const QString& table) {
        QStringList rows;
        // In SQL a null operand makes the whole concatenation null, so a row without a change list
        // would lose its type and key too; coalesce prevents that.
        PgResult r = cn().exec(QStringLiteral("select UpdateType || '|' || TableKey || '|' || coalesce(ListChanges, '') "
                                              "from AuditTrail where TableName = $1 order by MyKey"),
                               {table});
        for (int i = 0; i < r.rows(); ++i) rows.append(r.value(i, 0).toString());
        return rows;
    }
};

// One race is taken through adding, editing, saving untouched, two refused duplicates and a
// collision in the database. The steps build on each other: from the edit onwards the table holds
// one race and the audit trail two rows, and the later checks compare against exactly these
// counts.
TEST_F(RowEditorTest, ARaceIsAddedChangedAndItsKeyRefusedTwice) {
    // Both flags start with the opposite of what is expected, so the test also fails when the
    // steps did not run at all.
    bool activeTicked = false;
    bool keyTypable = false;
    whenShown([&](frmCodeRowDetail& e) {
        EXPECT_TRUE(e.windowTitle().startsWith(QStringLiteral("Race Codes   -  LOGGED IN USERID: jdoe")));
        activeTicked = e.checkBox(QStringLiteral("Active"))->isChecked();
        keyTypable = e.textBox(QStringLiteral("RaceID"))->isEnabled();
        e.textBox(QStringLiteral("RaceID"))->setText(QStringLiteral("W"));
        e.textBox(QStringLiteral("RaceName"))->setText(QStringLiteral("White"));
        e.cmdOK_Click();
    });
    frmCodesHeader& s = open(QStringLiteral("races"));
    s.cmdAdd_Click();
    EXPECT_TRUE(activeTicked);
    EXPECT_TRUE(keyTypable);
    EXPECT_TRUE(messages().empty());
    // A single null among these columns would make the whole text null, so the one comparison also
    // proves that each of them was filled. Active comes from the box that was ticked from the
    // start, UpdatedBy and UpdatedOn from the save, as the steps typed neither.
    EXPECT_EQ(scalar(QStringLiteral("select RaceID || '|' || RaceName || '|' || Active || '|' || UpdatedBy || '|' || "
                                    "(UpdatedOn is not null) from Races"))
                  .toString(),
              QStringLiteral("W|White|1|jdoe|true"));
    // Stops here when the row did not reach the list, since the next line reads row 0.
    ASSERT_EQ(s.Tgrid1->rowCount(), 1);
    EXPECT_EQ(s.Tgrid1->text(0, 1), QStringLiteral("White"));
    EXPECT_TRUE(s.cmdEdit->isEnabled());
    EXPECT_TRUE(s.cmdDelete->isEnabled());
    const QStringList inserted = auditRows(QStringLiteral("Races"));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_TRUE(inserted[0].startsWith(QStringLiteral("Ins|W|")));
    // An insert lists the new value straight after the column name, without an old value between
    // them.
    EXPECT_TRUE(inserted[0].contains(QStringLiteral("RaceName") + kMicro + QStringLiteral("White")));

    // Edit: the key stays, the name changes, one change row lists it.
    whenShown([&](frmCodeRowDetail& e) {
        // keyTypable is still true from the adding step, so the check after editRow passes only if
        // these steps ran and found the key box disabled.
        keyTypable = e.textBox(QStringLiteral("RaceID"))->isEnabled();
        EXPECT_EQ(e.textBox(QStringLiteral("RaceName"))->text(), QStringLiteral("White"));
        e.textBox(QStringLiteral("RaceName"))->setText(QStringLiteral("White or Caucasian"));
        e.cmdOK_Click();
    });
    editRow(QStringLiteral("W"));
    EXPECT_FALSE(keyTypable);
    EXPECT_EQ(scalar(QStringLiteral("select RaceName from Races where RaceID = 'W'")).toString(),
              QStringLiteral("White or Caucasian"));
    const QStringList changed = auditRows(QStringLiteral("Races"));
    ASSERT_EQ(changed.size(), 2);
    EXPECT_TRUE(changed[1].startsWith(QStringLiteral("Chg|W|")));
    // The old value sits between the name and the new value. The closing separator pins the end of
    // the new value, so a longer text would not match.
    EXPECT_TRUE(changed[1].contains(QStringLiteral("RaceName") + kMicro + QStringLiteral("White") + kMicro +
                                    QStringLiteral("White or Caucasian") + kMicro));
    // Active was on the screen as well but kept its value, so it must not appear among the
    // changes.
    EXPECT_FALSE(changed[1].contains(QStringLiteral("Active")));

    // Saved again without a change: no row, no stamp, no audit.
    execute(QStringLiteral("update Races set UpdatedBy = 'other'"));
    // UpdatedBy was just set to 'other' behind the screen's back. A save that wrote the row would
    // stamp it with jdoe, so finding 'other' afterwards proves that OK without a change left the
    // row alone.
    whenShown([&](frmCodeRowDetail& e) { e.cmdOK_Click(); });
    editRow(QStringLiteral("W"));
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedBy from Races")).toString(), QStringLiteral("other"));
    EXPECT_EQ(auditRows(QStringLiteral("Races")).size(), 2);

    // A second "w" (or "W ") is the same key: refused with the editor still open, nothing written.
    for (const QString& typed : {QStringLiteral("w"), QStringLiteral("W ")}) {
        // Starts false and is set only after OK has returned, so it tells a refusal that keeps the
        // new row pending from one that drops it.
        bool stillOpen = false;
        whenShown([&](frmCodeRowDetail& e) {
            e.textBox(QStringLiteral("RaceID"))->setText(typed);
            e.textBox(QStringLiteral("RaceName"))->setText(QStringLiteral("Other"));
            e.cmdOK_Click();
            stillOpen = s.tableRecordset().EditMode() == adEditAdd;   // the new row is still pending
            // The refused OK leaves the editor open, so the steps have to cancel it themselves;
            // the next round then starts a new row of its own.
            e.cmdCancel_Click();
        });
        s.cmdAdd_Click();
        ASSERT_EQ(messages().size(), 1u);
        // The message names the key without outer spaces but in the case typed: "W " is reported
        // as "W", while "w" stays "w".
        EXPECT_EQ(messages()[0].text, QStringLiteral("Race ID ") + typed.trimmed() + QStringLiteral(" already exists."));
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Races")), 1);
        // Emptied in each round, because the next round and the collision step below again expect
        // exactly one message.
        scriptedUi().messages.clear();
    }

    // Another workstation stores the key between the check and the write: the database refuses it,
    // nothing is written, back on the re-read list.
    execute(QStringLiteral("create function steal_race() returns trigger language plpgsql as $$ begin "
                           "if pg_trigger_depth() = 1 then insert into Races (RaceID, RaceName) "
                           "values (NEW.RaceID, 'Taken'); end if; return NEW; end $$"));
    // The insert of the editor fires the trigger at depth 1, which first stores the same key as
    // 'Taken'. That inner insert fires the trigger again at depth 2, where the condition is false,
    // so it does not recurse. The outer insert then meets a key that exists by now and fails.
    execute(QStringLiteral("create trigger steal before insert on Races for each row execute function steal_race()"));
    // B is not among the stored races, so the editor's own check for an existing key finds nothing
    // and the write goes on to the database.
    whenShown([&](frmCodeRowDetail& e) {
        e.textBox(QStringLiteral("RaceID"))->setText(QStringLiteral("B"));
        e.textBox(QStringLiteral("RaceName"))->setText(QStringLiteral("Black"));
        e.cmdOK_Click();
    });
    s.cmdAdd_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Race ID has already been added by someone else.\r\n\r\nWhen you press "
                                                 "OK your screen will be updated with the current information."));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Error Message"));
    // The 'Taken' row was inserted by the trigger within the failing statement and is undone along
    // with it, which leaves W alone.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Races")), 1);
    EXPECT_EQ(auditRows(QStringLiteral("Races")).size(), 2);
    // The pending new row has been given up, unlike after the duplicates above, where it stayed in
    // adEditAdd until Cancel.
    EXPECT_EQ(s.tableRecordset().EditMode(), adEditNone);
    EXPECT_EQ(s.Tgrid1->rowCount(), 1);
}

// What a user types is checked against the column before anything is stored.
TEST_F(RowEditorTest, TypedValuesAreCheckedAgainstTheirColumns) {
    // One refusal: the key the list is opened with, the column whose box gets the text, the text
    // itself and the exact message expected.
    struct Case {
        const char* key;
        const char* column;
        const char* typed;
        const char* message;
    };
    // The cases go by kind of column: text that may not be blank or hold a quote, decimal numbers,
    // whole numbers. NaN, inf and 1e999 are here because common number parsers accept them or
    // overflow to infinity. For whole numbers the length decides the message: 99999999999 has 11
    // digits and fails the range, 99999999999999999 has 17 and fails the limit of 15 digits;
    // 2147483648 lies just one above the upper bound.
    const Case cases[] = {
        {"races", "RaceName", "", "Name cannot be blank."},
        {"races", "RaceID", "  ", "Race ID cannot be blank."},
        {"races", "RaceID", "O'B", "Race ID cannot contain the single quote character (')."},
        {"formulas", "CaloriesPerOunce", "NaN", "Calories Per Ounce must be a number, not NaN."},
        {"formulas", "FatGramsPerDeciliter", "inf", "Fat Grams Per Deciliter must be a number, not inf."},
        {"formulas", "DonorMilkPercent", "1e999", "Donor Milk Percent must be a number, not 1e999."},
        {"formulas", "FormulaPercent", "ten", "Formula Percent must be a number, not ten."},
        {"departments", "SortOrder", "2.5", "Sort Order must be a whole number, not 2.5."},
        {"matscreenresults", "SortOrder", "99999999999",
         "Sort Order must be between -2147483648 and 2147483647, not 99999999999."},
        {"departments", "SortOrder", "2147483648", "Sort Order must be between -2147483648 and 2147483647, not 2147483648."},
        {"departments", "SortOrder", "99999999999999999",
         "Sort Order must be a number of at most 15 digits, not 99999999999999999."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.column + " " + c.typed);
        whenShown([&](frmCodeRowDetail& e) {
            // A valid row first, then the one value under test.
            for (const frmCodeRowDetail::Box& box : e.boxes())
                if (box.text && box.text->isEnabled() && box.required) box.text->setText(QStringLiteral("X1"));
            // Set after the required boxes were filled with X1, so that it replaces the filler
            // where the column under test is itself required. With the rest of the row acceptable,
            // the one message can come only from this value.
            e.textBox(QString::fromLatin1(c.column))->setText(QString::fromLatin1(c.typed));
            // Apply keeps the editor open after the refusal, and Cancel then leaves it. Exactly
            // one message is expected for both presses, so Cancel must not add one.
            e.cmdApply_Click();
            e.cmdCancel_Click();
        });
        frmCodesHeader& s = open(QString::fromLatin1(c.key));
        s.cmdAdd_Click();
        // Nothing in this loop empties the messages, so the count of one relies on a freshly
        // opened list starting without any.
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(s.Tgrid1->rowCount(), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    }
    // Good numbers are stored as numbers.
    whenShown([&](frmCodeRowDetail& e) {
        e.textBox(QStringLiteral("FormulaID"))->setText(QStringLiteral("EBM"));
        e.textBox(QStringLiteral("FormulaName"))->setText(QStringLiteral("Breast milk"));
        // The blanks around the number are typed on purpose: they must be dropped, and 20.5
        // stored.
        e.textBox(QStringLiteral("CaloriesPerOunce"))->setText(QStringLiteral(" 20.5 "));
        e.cmdOK_Click();
    });
    open(QStringLiteral("formulas")).cmdAdd_Click();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(scalar(QStringLiteral("select CaloriesPerOunce from Formulas where FormulaID = 'EBM'")).toDouble(), 20.5);
    // A number box left empty is stored as null, not as 0, so a value that was not entered stays
    // distinct from a zero.
    EXPECT_TRUE(scalar(QStringLiteral("select FatGramsPerDeciliter from Formulas where FormulaID = 'EBM'")).isNull());
}

// New rows of the site's tables belong to the site (and the workloads to their staff type), so the list shows them.
TEST_F(RowEditorTest, NewRowsOfSiteTablesJoinTheSitesList) {
    // Two rows that do not belong to the list opened below: ID 7 is of another site, ID 3 of
    // another staff type. They make the numbering visible, and the row count of 1 after the Add
    // proves that the list leaves both out.
    execute(QStringLiteral("insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode) values "
                           "(7, 'OTHER', 'rt', 'Suction'), (3, 'NICU1', 'rn', 'Weigh')"));
    QString shownKey;
    whenShown([&](frmCodeRowDetail& e) {
        shownKey = e.textBox(QStringLiteral("ID"))->text();
        // The number is given by the program, so its box is shown but cannot be typed in.
        EXPECT_FALSE(e.textBox(QStringLiteral("ID"))->isEnabled());
        e.textBox(QStringLiteral("ActivityCode"))->setText(QStringLiteral("Ventilator check"));
        e.textBox(QStringLiteral("WorkloadValue"))->setText(QStringLiteral("1.5"));
        e.checkBox(QStringLiteral("BillingReport"))->setChecked(true);
        e.cmdOK_Click();
    });
    frmCodesHeader& w = open(QStringLiteral("Workloadsrt"));
    w.cmdAdd_Click();
    // One above the highest ID in the whole table, 7, although that row belongs to another site.
    // Counting the rows of this list alone would not give 8.
    EXPECT_EQ(shownKey, QStringLiteral("8"));
    // OrgID and StaffType have been filled without being typed. The ticked BillingReport is stored
    // as 1, and so is Active, which the steps did not touch.
    EXPECT_EQ(scalar(QStringLiteral("select OrgID || '|' || StaffType || '|' || WorkloadValue || '|' || BillingReport "
                                    "|| '|' || Active from DepartmentRecordsReference where ID = 8"))
                  .toString(),
              QStringLiteral("NICU1|rt|1.5|1|1"));
    ASSERT_EQ(w.Tgrid1->rowCount(), 1);
    EXPECT_EQ(w.Tgrid1->text(0, 1), QStringLiteral("Ventilator check"));

    whenShown([&](frmCodeRowDetail& e) {
        e.textBox(QStringLiteral("DepartmentID"))->setText(QStringLiteral("RT"));
        e.textBox(QStringLiteral("DeptName"))->setText(QStringLiteral("Respiratory Therapy"));
        e.cmdOK_Click();
    });
    frmCodesHeader& d = open(QStringLiteral("departments"));
    d.cmdAdd_Click();
    // The site is filled in here as well, and the flag that the steps left alone is stored as 0
    // rather than null.
    EXPECT_EQ(scalar(QStringLiteral("select OrgID || '|' || OurService from Departments where DepartmentID = 'RT'")).toString(),
              QStringLiteral("NICU1|0"));
    EXPECT_EQ(d.Tgrid1->rowCount(), 1);
}

// A stored row whose numbers hold more digits than a box shows, saved with
// nothing typed, stays as stored: no stamp, no audit row. A box typed in
// writes its column alone.
TEST_F(RowEditorTest, ARowSavedUntouchedKeepsEveryStoredDigitAndWritesNothing) {
    // These values need more digits than the 15 a box shows, or have an unusual size. Writing the
    // box text back would turn 20.666666666666668 into 20.6666666666667 and 0.30000000000000004
    // into 0.3. UpdatedBy 'other' reveals a stamp that should not have been written.
    execute(QStringLiteral("insert into Formulas (FormulaID, FormulaName, CaloriesPerOunce, FatGramsPerDeciliter, "
                           "ProteinGramsPerDeciliter, MotherMilkPercent, DonorMilkPercent, UpdatedBy) values "
                           "('F1', 'Fortified', 20.666666666666668, 1234567890123456, 0.30000000000000004, 1e15, "
                           "-1e-7, 'other')"));
    execute(QStringLiteral("insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, WorkloadValue, "
                           "UpdatedBy) values (4, 'NICU1', 'rt', 'Suction', 2.3333333333333335, 'other')"));
    // concat_ws leaves nulls out, so the empty FormulaPercent does not turn the whole text into
    // null as || would.
    const QString formula = QStringLiteral(
        "select concat_ws('|', CaloriesPerOunce::text, FatGramsPerDeciliter::text, ProteinGramsPerDeciliter::text, "
        "MotherMilkPercent::text, DonorMilkPercent::text, FormulaPercent, Active, UpdatedBy) from Formulas");
    const QString workload = QStringLiteral("select concat_ws('|', WorkloadValue::text, Active, BillingReport, UpdatedBy) "
                                            "from DepartmentRecordsReference");
    // Read back before the first save, so the later comparison is with the server's own rendering
    // of the values and not with the literals above.
    const QString storedFormula = scalar(formula).toString();
    const QString storedWorkload = scalar(workload).toString();
    // Both ways of saving go through the same stored rows. The second round is valid only because
    // the first wrote nothing, which the checks at the end of each round confirm.
    for (const char* press : {"Apply", "OK"}) {
        SCOPED_TRACE(press);
        whenShown([&](frmCodeRowDetail& e) {
            EXPECT_EQ(e.textBox(QStringLiteral("CaloriesPerOunce"))->text(), QStringLiteral("20.6666666666667"));
            // 1e15 is shown with its digits written out, not with an exponent, so the displayed
            // text differs from the form used in the insert.
            EXPECT_EQ(e.textBox(QStringLiteral("MotherMilkPercent"))->text(), QStringLiteral("1000000000000000"));
            if (QLatin1String(press) == QLatin1String("OK")) e.cmdOK_Click();
            else {
                e.cmdApply_Click();
                e.cmdCancel_Click();
            }
        });
        open(QStringLiteral("formulas"));
        editRow(QStringLiteral("F1"));
        whenShown([&](frmCodeRowDetail& e) {
            EXPECT_EQ(e.textBox(QStringLiteral("WorkloadValue"))->text(), QStringLiteral("2.33333333333333"));
            e.cmdOK_Click();
        });
        open(QStringLiteral("workloadsrt"));
        editRow(QStringLiteral("4"));
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(scalar(formula).toString(), storedFormula);
        EXPECT_EQ(scalar(workload).toString(), storedWorkload);
        EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    }
    // Compares the numbers inside the database, so the result does not depend on how many digits a
    // text form or a conversion on the client would keep.
    const QString exact = QStringLiteral(
        "select CaloriesPerOunce = 20.666666666666668 and FatGramsPerDeciliter = 1234567890123456 and "
        "ProteinGramsPerDeciliter = 0.30000000000000004 and MotherMilkPercent = 1e15 and DonorMilkPercent = -1e-7 "
        "from Formulas");
    EXPECT_TRUE(scalar(exact).toBool());
    EXPECT_TRUE(scalar(QStringLiteral("select WorkloadValue = 2.3333333333333335 from DepartmentRecordsReference")).toBool());

    // One box typed: its column is written, with the stamp; the others keep their digits.
    whenShown([&](frmCodeRowDetail& e) {
        e.textBox(QStringLiteral("FormulaPercent"))->setText(QStringLiteral("12.5"));
        e.cmdOK_Click();
    });
    open(QStringLiteral("formulas"));
    editRow(QStringLiteral("F1"));
    // Saving one typed column must not write the others from their shortened box texts, so the
    // same exact comparison has to hold after a real change too.
    EXPECT_TRUE(scalar(exact).toBool());
    EXPECT_EQ(scalar(QStringLiteral("select FormulaPercent || '|' || UpdatedBy from Formulas")).toString(),
              QStringLiteral("12.5|jdoe"));
    const QStringList audit = auditRows(QStringLiteral("Formulas"));
    // The one audit row belongs to the last save. CaloriesPerOunce must not be listed: its box
    // shows fewer digits than are stored, and comparing that text with the stored number would
    // report a change nobody made.
    ASSERT_EQ(audit.size(), 1);
    EXPECT_TRUE(audit[0].contains(QStringLiteral("FormulaPercent"))) << audit[0].toStdString();
    EXPECT_FALSE(audit[0].contains(QStringLiteral("CaloriesPerOunce"))) << audit[0].toStdString();
}

TEST_F(RowEditorTest, BelowLevelThreeARowIsOnlyShown) {
    // Level 2 is just below the level at which rows of this table may be changed. It is set before
    // the list opens, because the caption of the Edit button already depends on it.
    interop->featureLevels.insert(QStringLiteral("Pathogens"), 2);
    execute(QStringLiteral("insert into Pathogens (PathogenID, Description) values ('GBS', 'Group B strep')"));
    // Both start true and have to be turned false by the steps, so steps that did not run are
    // noticed.
    bool canStore = true;
    bool canType = true;
    whenShown([&](frmCodeRowDetail& e) {
        canStore = e.cmdApply->isEnabled() || e.cmdOK->isEnabled();
        canType = e.textBox(QStringLiteral("Description"))->isEnabled();
        // A disabled box still takes text from code, and calling the handler directly bypasses the
        // disabled button. This shows that the save itself refuses to store, rather than relying
        // on the controls being greyed.
        e.textBox(QStringLiteral("Description"))->setText(QStringLiteral("Changed"));
        e.cmdApply_Click();
        e.cmdCancel_Click();
    });
    open(QStringLiteral("pathogens"));
    EXPECT_EQ(screen->cmdEdit->text(), QStringLiteral("View"));
    editRow(QStringLiteral("GBS"));
    EXPECT_FALSE(canStore);
    EXPECT_FALSE(canType);
    EXPECT_EQ(scalar(QStringLiteral("select Description from Pathogens")).toString(), QStringLiteral("Group B strep"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// A classifier another workstation deleted while its row was open: Save (with
// a change or without) is told so and stores nothing; no row comes back.
TEST_F(RowEditorTest, SaveOfAClassifierDeletedMeanwhileIsToldAndStoresNothing) {
    // With a change there is a column to write and the write finds no row. Without a change there
    // is nothing to write, and the loss still has to be noticed and told.
    for (const bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "changed" : "unchanged");
        // Clears what an earlier round may have left, so that the insert of C1 cannot collide with
        // its key.
        execute(QStringLiteral("delete from CodeClassifiers"));
        execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description) values ('C1', 'Census')"));
        frmCodesHeader& s = open(QStringLiteral("codeclassifiers"));
        whenShown([&](frmCodeRowDetail& e) {
            if (changed) e.textBox(QStringLiteral("Description"))->setText(QStringLiteral("Census list"));
            // Runs between the editor's reading of the row and OK, through the other workstation's
            // connection. Deleting before editRow would test an Edit on a vanished row instead.
            otherWorkstation()->Execute(QStringLiteral("delete from CodeClassifiers where CodeClassifierID = 'C1'"));
            e.cmdOK_Click();
        });
        editRow(QStringLiteral("C1"));
        ASSERT_FALSE(messages().empty());
        // Looks at the last message, so another one before it does not matter; the ASSERT above
        // protects back() from an empty list.
        EXPECT_TRUE(messages().back().text.startsWith(QStringLiteral("Your changes were not made.")))
            << messages().back().text.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifiers")), 0);
        EXPECT_EQ(auditRows(QStringLiteral("CodeClassifiers")).size(), 0);
        // Closes the list, and the next line drops its messages, so the second round opens on its
        // own row and sees its own message only.
        s.Unload();
        scriptedUi().messages.clear();
    }
}

// Renders the editor for a formula and for a new classifier, and leaves both pictures in the
// temporary folder for a look by eye. The checks cover what can be measured: the size on a 1366 by
// 768 screen, uncut buttons and the state of the boxes.
TEST_F(RowEditorTest, TheRowEditorRendersOnScreen) {
    execute(QStringLiteral("insert into Formulas (FormulaID, FormulaName, CaloriesPerOunce, Active, SystemUse) values "
                           "('SSC24', 'Special care 24', 24, 1, false)"));
    const QString folder = QDir::temp().filePath(QStringLiteral("tavrel-codes-shots"));
    QDir().mkpath(folder);
    whenShown([&](frmCodeRowDetail& e) {
        // Takes the size the layout asks for, so that the picture and the measurements below show
        // the editor at its natural size.
        e.resize(e.sizeHint());
        e.show();
        const QImage shot = e.grab().toImage();
        // Within this lambda the ASSERT leaves the steps only, not the test; the checks that
        // follow and the Cancel are then skipped.
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("formula-row.png"))));
        EXPECT_LE(e.frameGeometry().width(), 1366);
        EXPECT_LE(e.frameGeometry().height(), 768);
        EXPECT_EQ(e.textBox(QStringLiteral("FormulaName"))->text(), QStringLiteral("Special care 24"));
        EXPECT_TRUE(e.checkBox(QStringLiteral("Active"))->isChecked());
        EXPECT_FALSE(e.checkBox(QStringLiteral("SystemUse"))->isChecked());
        // SystemUse can be seen but not changed here, although the row itself is open for editing.
        EXPECT_FALSE(e.checkBox(QStringLiteral("SystemUse"))->isEnabled());
        // A button narrower than its size hint would cut its caption.
        for (QPushButton* button : {e.cmdApply, e.cmdOK, e.cmdCancel})
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        e.cmdCancel_Click();
    });
    open(QStringLiteral("formulas"));
    editRow(QStringLiteral("SSC24"));

    // The classifiers' twenty flags still fit the screen.
    whenShown([&](frmCodeRowDetail& e) {
        e.show();
        EXPECT_TRUE(e.grab().toImage().save(QDir(folder).filePath(QStringLiteral("classifier-row.png"))));
        EXPECT_LE(e.frameGeometry().height(), 768);
        EXPECT_TRUE(e.checkBox(QStringLiteral("Active"))->isChecked());
        EXPECT_FALSE(e.checkBox(QStringLiteral("ProblemCodes"))->isChecked());
        // The caption is a wording of its own and not the column name; the box is still looked up
        // by the column.
        EXPECT_EQ(e.checkBox(QStringLiteral("ProblemCodes"))->text(), QStringLiteral("Diagnosis"));
        e.cmdCancel_Click();
    });
    // Add needs no stored classifier to show the flags. The steps end with Cancel, so the count
    // below must stay at zero.
    open(QStringLiteral("codeclassifiers")).cmdAdd_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifiers")), 0);
}

} // namespace
} // namespace tavrel::test

// The lab panel, lab code and code system editors, driven through the
// code-table editor's New and Edit as a user reaches them.
#include "CodesScreenFixture.h"
#include "codes/frmCodeSystemDetail.h"
#include "codes/frmLabCodeDetails.h"
#include "codes/frmLabPanelDetail.h"
#include "codes/registerCodes.h"
#include "core/ScreenRegistry.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// Compared in full, so the line breaks, the semicolon and the wording must match what the editor
// shows character for character.
const QString kConflict = QStringLiteral(
    "Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; requiring your "
    "changes to be cancelled.");

// Each test fills the tables, and most hand their steps to whenShown and then press New or Edit.
// The steps must be set first, because pressing the button is what brings the editor up and runs
// them. Results are read back from the tables and from messages() afterwards.
class DetailEditorTest : public CodesScreenTest {
protected:
    void SetUp() override {
        CodesScreenTest::SetUp();
        registerCodes();
    }
    void TearDown() override {
        // Takes the editors out by name before the base class tears down, the reverse of the order
        // in SetUp.
        for (const char* name : {"frmLabPanelDetail", "frmLabCodeDetails", "frmCodeSystemDetail"})
            UnregisterScreen(QString::fromLatin1(name));
        CodesScreenTest::TearDown();
    }
    // Runs the steps on the editor when the code-table editor shows it.
    template <class Editor>
    void whenShown(const QString& name, std::function<void(Editor&)> steps) {
        // The steps are copied into the handler because it runs after whenShown has returned.
        // Tests capture their own locals by reference, which holds only while the click happens in
        // the same test body. The cast is not checked at run time, so the name and the Editor type
        // must belong together.
        scriptedUi().onShow(name, [steps](QDialog& d) {
            steps(static_cast<Editor&>(d));
            return 0;
        });
    }
    // Selects the row whose first column holds the given text, then presses Edit. The assertion
    // stops a negative row from being selected, but it leaves only this helper: the calling test
    // goes on, with its steps never run.
    void editRow(const QString& key, const QString& firstColumn) {
        open(key);
        const int row = screen->Tgrid1->findRow(0, firstColumn);
        ASSERT_GE(row, 0);
        screen->Tgrid1->setCurrentRow(row);
        screen->cmdEdit_Click();
    }
    // Reads only the first column, one entry per row in the order the query gives. Queries that
    // return several rows need an order by to compare reliably.
    QStringList texts(const QString& sql) {
        QStringList out;
        PgResult r = cn().exec(sql);
        // A null becomes the text <null>, so a test can tell it from an empty string.
        for (int i = 0; i < r.rows(); ++i) out.append(r.isNull(i, 0) ? QStringLiteral("<null>") : r.value(i, 0).toString());
        return out;
    }
};

TEST_F(DetailEditorTest, NewLabPanelRefusesATakenIdThenStoresTheCorrectedOneWithoutAudit) {
    execute(QStringLiteral("insert into LabPanels (LabPanelID, Description, LOINC) values ('P1', 'Blood count', '58410-2')"));
    // Both flags start at the opposite of the expected value, so the test also fails if the steps
    // never run.
    bool idEnabledAfterDuplicate = false;
    bool idEnabledAfterSave = true;
    whenShown<frmLabPanelDetail>(QStringLiteral("frmLabPanelDetail"), [&](frmLabPanelDetail& e) {
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Lab Panel Detail"));
        // Letter case and trailing blanks make no other panel.
        e.txtLabPanelID->setText(QStringLiteral("p1 "));
        e.txtDescription->setText(QStringLiteral(" Lytes "));
        e.txtLOINC->setText(QStringLiteral("24326-1"));
        // Refused because P1 is taken. The editor stays open with the ID still editable, so the
        // same dialog can go on to store P2.
        e.cmdApply_Click();
        idEnabledAfterDuplicate = e.txtLabPanelID->isEnabled();
        e.txtLabPanelID->setText(QStringLiteral("P2"));
        e.cmdApply_Click();
        idEnabledAfterSave = e.txtLabPanelID->isEnabled();
        // Apply stores without closing, so Cancel is used to leave. It does not take back the
        // stored P2, as the checks below show.
        e.cmdCancel_Click();
    });
    open(QStringLiteral("labpanelsetup"));
    screen->cmdAdd_Click();
    // Exactly one message means the second Apply raised none. The assertion also guards the index
    // into messages() on the next line.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("A Lab Panel with this ID already exists.  You must assign a unique Lab Panel ID."));
    EXPECT_TRUE(idEnabledAfterDuplicate);
    EXPECT_FALSE(idEnabledAfterSave);
    // Blanks are stored as typed; a new panel has no audit row.
    EXPECT_EQ(texts(QStringLiteral("select Description || '|' || UpdatedBy from LabPanels where LabPanelID = 'P2'")),
              QStringList{QStringLiteral(" Lytes |jdoe")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    // The seeded P1 and the new P2: the table behind the editor shows the new row without being
    // opened again.
    EXPECT_EQ(screen->Tgrid1->rowCount(), 2);
}

// The first case leaves all three fields blank and still gets only the ID message, which shows
// that the ID is checked first and that checking stops at the first failure. The last case fills
// every field but reuses the description of P2.
TEST_F(DetailEditorTest, LabPanelChecksItsFieldsInOrder) {
    execute(QStringLiteral("insert into LabPanels (LabPanelID, Description, LOINC) values "
                           "('P1', 'Blood count', '58410-2'), ('P2', 'Lytes', '24326-1')"));
    struct Case {
        const char* id;
        const char* description;
        const char* loinc;
        const char* message;   // nullptr: stored
    };
    const Case cases[] = {
        {"", "", "", "LabPanel ID cannot be blank."},
        {"P3", "   ", "1", "Description cannot be blank."},
        {"P3", "Gas", " ", "LOINC cannot be blank."},
        {"P3", "Lytes", "1", "This Description is used by another Lab Panel.  You must enter a unique Description."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        whenShown<frmLabPanelDetail>(QStringLiteral("frmLabPanelDetail"), [&](frmLabPanelDetail& e) {
            e.txtLabPanelID->setText(QString::fromLatin1(c.id));
            e.txtDescription->setText(QString::fromLatin1(c.description));
            e.txtLOINC->setText(QString::fromLatin1(c.loinc));
            // OK is refused and nothing is stored, so the editor is left through Cancel.
            e.cmdOK_Click();
            e.cmdCancel_Click();
        });
        open(QStringLiteral("labpanelsetup"));
        screen->cmdAdd_Click();
        // Each pass expects one message, so those of earlier cases must not carry over into the
        // next.
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(count(QStringLiteral("select count(*) from LabPanels")), 2);
    }
}

// The description stays 'Blood count', which the row itself already holds, so the check for a
// unique description must leave out the row being edited.
TEST_F(DetailEditorTest, EditedLabPanelKeepsItsOwnDescriptionAndIsAudited) {
    execute(QStringLiteral("insert into LabPanels (LabPanelID, Description, LOINC) values ('P1', 'Blood count', '58410-2')"));
    whenShown<frmLabPanelDetail>(QStringLiteral("frmLabPanelDetail"), [&](frmLabPanelDetail& e) {
        EXPECT_FALSE(e.txtLabPanelID->isEnabled());
        e.txtLOINC->setText(QStringLiteral("57021-8"));
        e.cmdOK_Click();
    });
    editRow(QStringLiteral("labpanelsetup"), QStringLiteral("P1"));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(texts(QStringLiteral("select LOINC from LabPanels")), QStringList{QStringLiteral("57021-8")});
    EXPECT_EQ(texts(QStringLiteral("select UpdateType from AuditTrail where TableName = 'LabPanels'")),
              QStringList{QStringLiteral("Chg")});
}

TEST_F(DetailEditorTest, ARowChangedElsewhereIsNotOverwritten) {
    execute(QStringLiteral("insert into LabPanels (LabPanelID, Description, LOINC) values ('P1', 'Blood count', '58410-2')"));
    whenShown<frmLabPanelDetail>(QStringLiteral("frmLabPanelDetail"), [&](frmLabPanelDetail& e) {
        // Changes the row through another connection after the editor has opened, so the editor
        // saves from values that are out of date.
        otherWorkstation()->exec(QStringLiteral("update LabPanels set LOINC = 'other' where LabPanelID = 'P1'"));
        e.txtLOINC->setText(QStringLiteral("mine"));
        e.cmdOK_Click();
    });
    editRow(QStringLiteral("labpanelsetup"), QStringLiteral("P1"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, kConflict);
    EXPECT_EQ(messages()[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(texts(QStringLiteral("select LOINC from LabPanels")), QStringList{QStringLiteral("other")});
    // A refused save must leave no audit row either.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(DetailEditorTest, ViewingBelowLevelThreeCannotSave) {
    execute(QStringLiteral("insert into CodeSystems (CodeSystemID, OID) values ('LOINC', '2.16.840.1.113883.6.1')"));
    open(QStringLiteral("codesystemsetup"));
    // Lowered only after the code table is open, so the level applies to the editor built below
    // and not to opening the table.
    gSecurityLevel = 2;
    // The editor is built directly here, without editRow to choose a row, so the recordset is put
    // on the seeded row first.
    DE1().rs(QStringLiteral("CodeSystems")).MoveFirst();
    frmCodeSystemDetail e;
    EXPECT_FALSE(e.cmdApply->isEnabled());
    EXPECT_FALSE(e.cmdOK->isEnabled());
    EXPECT_FALSE(e.txtOID->isEnabled());
    // Disabling a field stops typing but not setText, so there is a real change to save. Save is
    // then called directly, because it must refuse by itself and not rely on the disabled buttons.
    e.txtOID->setText(QStringLiteral("1.2"));
    EXPECT_FALSE(e.Save());
    e.cmdCancel_Click();
    EXPECT_EQ(texts(QStringLiteral("select OID from CodeSystems")), QStringList{QStringLiteral("2.16.840.1.113883.6.1")});
}

TEST_F(DetailEditorTest, CodeSystemNeedsAnOidAndStoresItAsTyped) {
    execute(QStringLiteral("insert into CodeSystems (CodeSystemID, OID) values ('LOINC', '2.16.840.1.113883.6.1')"));
    whenShown<frmCodeSystemDetail>(QStringLiteral("frmCodeSystemDetail"), [&](frmCodeSystemDetail& e) {
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Code System Detail   -  LOGGED IN USER ID: jdoe"));
        EXPECT_FALSE(e.txtCodeSystem->isEnabled());
        EXPECT_EQ(e.txtCodeSystem->text(), QStringLiteral("LOINC"));
        e.txtOID->setText(QStringLiteral("   "));
        // Three blanks count as no OID, so this OK only gives the message and the editor stays
        // open for the second try, whose outer blanks are kept.
        e.cmdOK_Click();
        e.txtOID->setText(QStringLiteral(" 2.16.840.1.113883.6.1.1 "));
        e.cmdOK_Click();
    });
    editRow(QStringLiteral("codesystemsetup"), QStringLiteral("LOINC"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("The OID must be entered"));
    EXPECT_EQ(texts(QStringLiteral("select OID || '|' || UpdatedBy from CodeSystems")),
              QStringList{QStringLiteral(" 2.16.840.1.113883.6.1.1 |jdoe")});
    // One audit row for two presses of OK: the refused one wrote none.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'CodeSystems' and UpdateType = 'Chg'")), 1);
}

// Seeds one lab whose memberships are held twice, as rows in LabCodePanelDetail and as the text
// 'P3, GONE' in LabPanelResults. GONE has no row in LabPanels, so it stands for a panel that was
// deleted.
class LabCodeTest : public DetailEditorTest {
protected:
    void SetUp() override {
        DetailEditorTest::SetUp();
        execute(QStringLiteral(
            "insert into LabPanels (LabPanelID, Description, LOINC) values ('P1', 'Blood count', '1'), "
            "('P2', 'Lytes', '2'), ('P3', 'Gas', '3');"
            "insert into QXLColumnDescriptions (QXLTableName, QXLColumnName, RelatedfrmLabsColumnName, LOINC, "
            "LabPanelResults) values ('CBC', 'WBC', 'White count', '6690-2', 'P3, GONE');"
            "insert into LabCodePanelDetail (QXLTableName, QXLColumnName, LabPanelID) values "
            "('CBC', 'WBC', 'P3'), ('CBC', 'WBC', 'GONE')"));
    }
    // Sorted by ID so that comparisons don't depend on the order of storing; GONE therefore comes
    // before P3.
    QStringList memberships() {
        return texts(QStringLiteral("select LabPanelID from LabCodePanelDetail order by LabPanelID"));
    }
};

TEST_F(LabCodeTest, TickedPanelsReplaceTheMembershipsAndTheirList) {
    whenShown<frmLabCodeDetails>(QStringLiteral("frmLabCodeDetails"), [&](frmLabCodeDetails& e) {
        EXPECT_EQ(e.txtLabName->text(), QStringLiteral("White count"));
        EXPECT_FALSE(e.txtLabName->isEnabled());
        // The tick calls below work by position, so this order must hold first: 0 is P1, 1 is P2
        // and 2 is P3.
        ASSERT_EQ(e.mPanelIDs, (QStringList{"P1", "P2", "P3"}));
        // The stored membership shows; the one of a deleted panel does not.
        EXPECT_FALSE(e.isPanelTicked(0));
        EXPECT_TRUE(e.isPanelTicked(2));
        e.setPanelTicked(0, true);
        e.setPanelTicked(1, true);
        e.setPanelTicked(2, false);
        e.txtLOINC->setText(QString());
        e.cmdOK_Click();
    });
    editRow(QStringLiteral("labcodesetup"), QStringLiteral("White count"));
    EXPECT_TRUE(messages().empty());
    // Saving replaces the whole set: P3 was unticked, and GONE goes too although the editor never
    // offered it.
    EXPECT_EQ(memberships(), (QStringList{"P1", "P2"}));
    EXPECT_EQ(texts(QStringLiteral("select LabPanelResults from QXLColumnDescriptions")), QStringList{"P1, P2"});
    // An emptied LOINC is stored as null.
    EXPECT_EQ(texts(QStringLiteral("select LOINC from QXLColumnDescriptions")), QStringList{"<null>"});
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'QXLColumnDescriptions'")), 1);
    // The code table shows the rebuilt list without being opened again.
    EXPECT_EQ(shownColumn(2), QStringList{"P1, P2"});
}

// Opens the editor twice on the same lab. The tick on P1 is dropped by Cancel, so the second
// opening starts again from P3 alone.
TEST_F(LabCodeTest, NoTickClearsTheListAndCancelKeepsWhatWasStored) {
    whenShown<frmLabCodeDetails>(QStringLiteral("frmLabCodeDetails"), [&](frmLabCodeDetails& e) {
        e.setPanelTicked(0, true);
        e.cmdCancel_Click();
    });
    editRow(QStringLiteral("labcodesetup"), QStringLiteral("White count"));
    EXPECT_EQ(memberships(), (QStringList{"GONE", "P3"}));
    EXPECT_EQ(texts(QStringLiteral("select LabPanelResults from QXLColumnDescriptions")), QStringList{"P3, GONE"});

    whenShown<frmLabCodeDetails>(QStringLiteral("frmLabCodeDetails"), [&](frmLabCodeDetails& e) {
        // P3 was the only tick, so none is left. OK then removes every membership row, GONE
        // included, and stores the list as null, not as an empty text.
        e.setPanelTicked(2, false);
        e.cmdOK_Click();
    });
    editRow(QStringLiteral("labcodesetup"), QStringLiteral("White count"));
    EXPECT_TRUE(memberships().isEmpty());
    EXPECT_EQ(texts(QStringLiteral("select LabPanelResults from QXLColumnDescriptions")), QStringList{"<null>"});
}

TEST_F(LabCodeTest, TheEditorShowsItsLabAndPanels) {
    const QString folder = QDir::temp().filePath(QStringLiteral("tavrel-codes-shots"));
    QDir().mkpath(folder);
    whenShown<frmLabCodeDetails>(QStringLiteral("frmLabCodeDetails"), [&](frmLabCodeDetails& e) {
        // Shown explicitly because isVisible is true only once the window itself is shown.
        e.show();
        const QImage shot = e.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("frmLabCodeDetails.png"))));
        // Row 1 is P2 in the ID order, and column 1 holds its description.
        EXPECT_EQ(e.grdLabPanels->item(1, 1)->text(), QStringLiteral("Lytes"));
        EXPECT_TRUE(e.grdLabPanels->isVisible());
        // A button narrower than its size hint could cut off its caption; the caption is printed
        // on failure to tell which one.
        for (QPushButton* button : {e.cmdApply, e.cmdOK, e.cmdCancel})
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        e.cmdCancel_Click();
    });
    editRow(QStringLiteral("labcodesetup"), QStringLiteral("White count"));
}

} // namespace
} // namespace tavrel::test

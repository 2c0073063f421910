// Every grid cell and box with a width or a digit limit keeps every key typed,
// and refuses a text it cannot take when it is entered, naming the box and
// quoting the text: nothing is cut to a shorter text or read as another number.
#include "codes/FrmThreeFieldsExtended.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/TypedWidths.h"
#include "data/DE1.h"
#include "notes/BoundGrid.h"
#include "notes/frmTemplateEnterName.h"
#include "reports/frmWorkloadPoints.h"
#include "rules/frmTaskCodesForSystem.h"
#include "startup/frmBreakGlass.h"
#include "startup/frmLogin.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAbstractItemDelegate>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

class TypedTexts : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        test::FakeInterop::install().accessLevel = 4;
        test::installFakeSettings();
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("JDOE");
        gSecurityLevel = 4;
        gFindMode.clear();
        scriptedUi().reset();
    }
    // These globals outlive the fixture, so a table name left by languageCell would reach the next
    // test.
    void TearDown() override {
        gCodeTableName.clear();
        gFindMode.clear();
        scriptedUi().reset();
        DbTest::TearDown();
    }
    // Joins all messages shown since the last reset. Comparing the result with one refusal
    // therefore also proves that no second message followed, as that would add a "|" and more
    // text.
    QString said() {
        QStringList shown;
        for (const auto& m : scriptedUi().messages) shown << m.text;
        return shown.join(u'|');
    }
    // Types into the cell's own editor, as a user would, and enters it; the text the editor kept.
    static QString typeIntoCell(QAbstractItemView& view, int row, int col, const QString& typed) {
        const QModelIndex index = view.model()->index(row, col);
        QAbstractItemDelegate* delegate = view.itemDelegate();
        // The editor comes from the view's own delegate, so a length limit or validator that the
        // delegate sets on it takes part in the test.
        QWidget* editor = delegate->createEditor(view.viewport(), QStyleOptionViewItem(), index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        // This text does not start with what was typed, so the check on the kept text fails and
        // shows the reason.
        if (!line) return QStringLiteral("no text editor");
        delegate->setEditorData(editor, index);
        // With everything selected, the insert replaces the old value instead of adding to it.
        // Unlike setText, insert also passes through a validator, as keys do.
        line->selectAll();
        line->insert(typed);   // a maximum length would drop keys here
        // Read before the value goes to the model, so it shows what the editor kept and not what
        // the grid made of it.
        const QString kept = line->text();
        delegate->setModelData(editor, view.model(), index);
        // The editor was created by hand and not opened by the view, so it is deleted here.
        delete editor;
        return kept;
    }
    // Types into a box as a user would; the text the box kept.
    static QString typeIntoBox(QLineEdit* box, const QString& typed) {
        box->selectAll();
        box->insert(typed);
        return box->text();
    }
};

TEST_F(TypedTexts, EveryKeyTypedIsKeptAndALongerTextOrNumberIsRefusedNamingTheBox) {
    // The conflict clause lets rows with these keys exist beforehand. Two tasks are needed: one is
    // edited, and the other guarantees a second row to move to.
    execute("insert into TaskCodesForSystem (TaskCodeID, TaskDescription, TriggerWarning, RemindHoursBefore) values "
            "('ZZ1', 'Hearing screen', 1, 4), ('ZZ2', 'Eye exam', 0, null) on conflict do nothing");
    execute("insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, WorkloadValue) values "
            "(901, 'NICU1', 'rt', 'Suction', 2)");
    execute("insert into Languages (LanguageID, Description, LanguageCode, Active) values ('fr', 'French', 'fra', 1)");

    // One cell or box: types the text and enters or saves it; what the box kept.
    struct Box {
        QString name;
        // Builds a new screen on each call, so one text leaves no screen state for the next; what
        // carries over is the database and the globals.
        std::function<QString(const QString&)> type;
        QString stored;   // the stored value afterwards; empty: nothing to store
    };
    // Returns the typing function for one column of the ZZ1 row, so the three task boxes differ
    // only in column number.
    const auto taskCell = [](int col) {
        return [col](const QString& typed) {
            frmTaskCodesForSystem s;
            s.Form_Load();
            int hearing = -1;
            // The row is looked up by its key, since other tasks may stand in the grid and shift
            // it.
            for (int r = 0; r < s.Tgrid1->rowCount(); ++r)
                if (s.Tgrid1->cellValue(r, QStringLiteral("TaskCodeID")).toString() == QLatin1String("ZZ1")) hearing = r;
            if (hearing < 0) return QStringLiteral("grid not reached");
            const QString kept = typeIntoCell(*s.Tgrid1, hearing, col, typed);
            // Leaving the row is what enters the edit. If ZZ1 is in row 0 the move goes to row 1,
            // otherwise to row 0, so it is always a real change of row.
            s.Tgrid1->goToRow(hearing == 0 ? 1 : 0);
            return kept;
        };
    };
    const auto languageCell = [](int col) {
        return [col](const QString& typed) {
            // The globals that describe the code table are set before the screen is constructed,
            // because no separate load call follows as it does for the task grid.
            gCodeTableName = QStringLiteral("Languages");
            gCodeTableIDColumn = QStringLiteral("LanguageID");
            gCodeTableDescColumn = QStringLiteral("Description");
            gCodeTableIDCaption = QStringLiteral("Language ID");
            gCodeTableDescCaption = QStringLiteral("Language Description");
            gCodeTableKey = QStringLiteral("a Language");
            FrmThreeFieldsExtended s;
            const int row = s.Tgrid1->findRow(0, QStringLiteral("fr"));
            // Here the cells belong to a table view inside the grid widget, while the task grid is
            // passed to typeIntoCell as the view itself.
            auto* view = s.Tgrid1->findChild<QTableView*>();
            if (row < 0 || !view) return QStringLiteral("grid not reached");
            const QString kept = typeIntoCell(*view, row, col, typed);
            // Called directly, in place of the row change that enters the text in taskCell.
            s.Tgrid1_BeforeUpdate();
            return kept;
        };
    };
    // The names must match those in the texts below, which are looked up by them. Task ID is
    // compared through the list of all IDs, because a query for ZZ1 alone would find nothing if
    // the key were changed.
    const std::vector<Box> boxes = {
        {QStringLiteral("Flash Reminder Button Hours Before"), taskCell(4),
         QStringLiteral("select RemindHoursBefore::text from TaskCodesForSystem where TaskCodeID = 'ZZ1'")},
        {QStringLiteral("Task ID"), taskCell(0),
         QStringLiteral("select string_agg(TaskCodeID, ',' order by TaskCodeID) from TaskCodesForSystem")},
        {QStringLiteral("Task Description"), taskCell(1),
         QStringLiteral("select TaskDescription from TaskCodesForSystem where TaskCodeID = 'ZZ1'")},
        {QStringLiteral("# Points"),
         [](const QString& typed) {
             // The rules as the menu opens the screen on them.
             DE1().Execute(QStringLiteral("DepartmentRecordsReference"),
                           QStringLiteral("select * from DepartmentRecordsReference where StaffType = 'rt' order by "
                                          "ActivityCode"),
                           {});
             frmWorkloadPoints s;
             s.Form_Load();
             // The points go straight to enterPoints without an editor, so for this box the
             // message and the stored value carry the test. If the Suction row were not found, no
             // message would come and the value would stay 2, and the checks would fail.
             for (int r = 0; r < s.Tgrid1->rowCount(); ++r)
                 if (s.Tgrid1->item(r, frmWorkloadPoints::colActivity)->text() == QLatin1String("Suction"))
                     s.enterPoints(r, typed);
             return typed;
         },
         QStringLiteral("select WorkloadValue::text from DepartmentRecordsReference where ID = 901")},
        {QStringLiteral("Language Description"), languageCell(1),
         QStringLiteral("select Description from Languages where LanguageID = 'fr'")},
        {QStringLiteral("User ID"),
         [](const QString& typed) {
             frmLogin s;
             const QString kept = typeIntoBox(s.txtUserID, typed);
             // No password is typed, yet the refusal of the 16 characters must be the one message
             // shown, so the length has to be checked before anything else is reported.
             s.cmdOK_Click();
             return kept;
         },
         {}},
        {QStringLiteral("Reason for BreakGlass Privileges"),
         [](const QString& typed) {
             frmBreakGlass s;
             // The request is confirmed first, so that the reason is what the OK is refused for.
             // The row count of the log then shows that a refused reason writes no entry.
             s.txtInitiateBreakGlass->setText(QStringLiteral("Yes"));
             const QString kept = typeIntoBox(s.txtReason, typed);
             s.cmdOK_Click();
             return kept;
         },
         QStringLiteral("select count(*)::text from SystemUserActivityLog")},
        {QStringLiteral("Name"),
         [](const QString& typed) {
             frmTemplateEnterName s;
             const QString kept = typeIntoBox(s.txtTemplateName, typed);
             s.cmdOK_Click();
             return kept.isEmpty() ? kept : kept + (gNewTemplateName.isEmpty() ? QString() : QStringLiteral(" taken"));
         },
         {}},
    };
    struct Text {
        const char* box;
        QString typed;
        QString refusal;   // empty: taken
    };
    const QString hours = QStringLiteral("Flash Reminder Button Hours Before");
    // The hours box is refused in three ways: 12345 is a number with more than four digits,
    // seventeen nines exceed 15 digits, and 1,000 and 1e1 do not count as numbers. The description
    // boxes are tried on both sides of their limit, 31 characters refused and 30 taken. The
    // entries run in order on one database, so a text that is taken stays stored.
    const Text texts[] = {
        {"Flash Reminder Button Hours Before", QStringLiteral("12345"),
         hours + QStringLiteral(" must be a whole number of up to four digits, not 12345.")},
        {"Flash Reminder Button Hours Before", QStringLiteral("1,000"), hours + QStringLiteral(" must be a number, not 1,000.")},
        {"Flash Reminder Button Hours Before", QStringLiteral("99999999999999999"),
         hours + QStringLiteral(" must be a number of at most 15 digits, not 99999999999999999.")},
        {"Flash Reminder Button Hours Before", QStringLiteral("1e1"), hours + QStringLiteral(" must be a number, not 1e1.")},
        {"Flash Reminder Button Hours Before", QStringLiteral("9999"), {}},
        {"Task ID", QStringLiteral("ABCDEFGHIJ"), QStringLiteral("Task ID may be at most 9 characters long, not ABCDEFGHIJ.")},
        {"Task Description", QString(31, u'd'),
         QStringLiteral("Task Description may be at most 30 characters long, not %1.").arg(QString(31, u'd'))},
        {"Task Description", QString(30, u'd'), {}},
        {"# Points", QStringLiteral("99999999999999999"),
         QStringLiteral("# Points must be a number of at most 15 digits, not 99999999999999999.")},
        {"# Points", QStringLiteral("1e1"), QStringLiteral("# of points must be numeric")},
        {"# Points", QStringLiteral("999999999999.5"), {}},
        {"Language Description", QString(31, u'f'),
         QStringLiteral("Language Description may be at most 30 characters long, not %1.").arg(QString(31, u'f'))},
        {"Language Description", QString(30, u'f'), {}},
        {"User ID", QString(16, u'u'), QStringLiteral("User ID may be at most 15 characters long, not %1.").arg(QString(16, u'u'))},
        {"Reason for BreakGlass Privileges", QString(46, u'r'),
         QStringLiteral("Reason for BreakGlass Privileges may be at most 45 characters long, not %1.").arg(QString(46, u'r'))},
        {"Name", QString(51, u'n'), QStringLiteral("Name may be at most 50 characters long, not %1.").arg(QString(51, u'n'))},
    };
    for (const Text& t : texts) {
        const auto box = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.name == QLatin1String(t.box); });
        // A name with no matching box ends the test here, before the end iterator is used.
        ASSERT_NE(box, boxes.end()) << t.box;
        SCOPED_TRACE((box->name + QStringLiteral(" [") + t.typed + u']').toStdString());
        scriptedUi().reset();
        // Cleared for each text, so that the check after the entry sees only an error this text
        // caused.
        gErrDescription.clear();
        // Read anew for each text, so a refusal is measured against what the row holds at that
        // moment and not against a fixed value.
        const QString before = box->stored.isEmpty() ? QString() : scalar(box->stored).toString();
        const QString kept = box->type(t.typed);
        // A dropped key shows here: a limit of four characters would turn 12345 into 1234, which
        // does not start with 12345.
        EXPECT_TRUE(kept.startsWith(t.typed)) << "kept " << kept.toStdString();
        EXPECT_EQ(gErrDescription, QString()) << gErrProcedure.toStdString();
        const QString after = box->stored.isEmpty() ? QString() : scalar(box->stored).toString();
        if (!t.refusal.isEmpty()) {
            EXPECT_EQ(said(), t.refusal);
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(said(), QString());
            // The stored value is compared as text, so 999999999999.5 must come back with each
            // digit and its half, neither rounded nor in exponent form.
            if (!box->stored.isEmpty()) EXPECT_EQ(after, t.typed);
        }
    }
    // A password is refused by its box's name, and never shown.
    scriptedUi().reset();
    frmLogin login;
    // A user ID within its limit, so that the password is what gets refused.
    login.txtUserID->setText(QStringLiteral("jdoe"));
    // Sixteen characters, one over the limit, must all stay in the box until OK is pressed.
    EXPECT_EQ(typeIntoBox(login.txtPassword, QString(16, u'p')), QString(16, u'p'));
    login.cmdOK_Click();
    // The exact comparison proves that the typed password is not quoted, unlike the texts of the
    // other boxes.
    EXPECT_EQ(said(), QStringLiteral("Password may be at most 15 characters long."));
    // The refusal also empties the box, so the password has to be typed again in full.
    EXPECT_TRUE(login.txtPassword->text().isEmpty());
}

} // namespace
} // namespace tavrel

/*
 * Exercises saving, deleting and opening named selection lists against a test database, with
 * message boxes and the name dialog answered from a script. The fixture plays the screen: its line
 * edit and row vector are reached through the callbacks in SelectionListAccess, so the functions
 * under test read and change the fixture's own members. A test fills the title and list, queues a
 * button answer before the call that will ask, then checks the stored rows by SQL and the last
 * message by text. The current site and the medication display setting are globals, set afresh for
 * each test.
 */
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "reports/ReportSelections.h"

#include <QComboBox>
#include <QLineEdit>
#include <functional>

using namespace tavrel;

namespace {

class ReportSelectionsTest : public test::DbTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the inserts below need its database.
        DbTest::SetUp();
        gOrgID = QStringLiteral("A");
        gMedicationDisplayType = QStringLiteral("Brand");
        execute(QStringLiteral("insert into ProblemCodes (ProblemCodeID, Description) values ('RDS','Respiratory distress'),"
                               " ('JAUN','Jaundice'), ('PDA','Patent ductus')"));
        execute(QStringLiteral("insert into MedicationCodes (MedicationCodeID, BrandName, GenericName) values"
                               " ('M1','Ampicin','ampicillin')"));
        // The screen borrows the line edit and the lambdas capture this, so it is usable only
        // while the fixture lives.
        screen.title = &title;
        screen.codes = [this] {
            QStringList codes;
            for (const SelectionRow& row : list) codes << row.code;
            return codes;
        };
        // Opening replaces the whole list through this callback, so the tests see the loaded rows,
        // descriptions included, in the member list.
        screen.replaceList = [this](const QVector<SelectionRow>& rows) { list = rows; };
    }
    void TearDown() override {
        // The setting is a global and would otherwise carry over into whatever test runs next.
        gMedicationDisplayType.clear();
        DbTest::TearDown();
    }

    // Descriptions stay empty here, so a description found in the list later must have come from
    // opening a selection.
    void setList(std::initializer_list<const char*> codes) {
        list.clear();
        for (const char* code : codes) list.push_back({QString::fromLatin1(code), {}});
    }
    // The codes saved under the name, in code order.
    QStringList saved(const QString& type, const QString& name) {
        const QString codes = scalar(QStringLiteral("select string_agg(SelectionKey, ',' order by SelectionKey) from"
                                                    " ReportSelections where OrgID = 'A' and ReportType = $1 and"
                                                    " ReportName = $2"),
                                     {type, name})
                                  .toString();
        // With no matching rows string_agg gives NULL, which arrives as an empty string. Splitting
        // that would give a list holding one empty entry, so it is turned into an empty list
        // first.
        return codes.isEmpty() ? QStringList() : codes.split(u',');
    }
    // Opens through the dialog, choosing the given name (none: cancel).
    void openChoosing(SelectionKind kind, const QString& choice, QStringList* listed = nullptr) {
        // The handler captures the arguments by reference, so the dialog has to be shown during
        // the OpenSelectionList call below, before this helper returns.
        test::scriptedUi().onShow(QStringLiteral("frmReportSelectionsEnterID"), [&](QDialog& dialog) {
            auto& d = static_cast<frmReportSelectionsEnterID&>(dialog);
            if (listed)
                for (int i = 0; i < d.cmbSelect->count(); ++i) *listed << d.cmbSelect->itemText(i);
            // Only a null QString means cancel; an empty but non-null one would be looked up as a
            // name.
            if (choice.isNull()) {
                d.cmdCancel_Click();
            } else {
                // findText gives -1 for a name that isn't listed, which would leave nothing
                // selected, so callers must pass a name the dialog offers for that kind.
                d.cmbSelect->setCurrentIndex(d.cmbSelect->findText(choice));
                d.cmdOK_Click();
            }
            return d.result();
        });
        OpenSelectionList(kind, screen);
    }
    QString lastMessage() const {
        // Text and title are joined with a bar so that one comparison checks both; no message at
        // all gives an empty string.
        const auto& m = test::scriptedUi().messages;
        return m.empty() ? QString() : m.back().text + u'|' + m.back().title;
    }

    QLineEdit title;
    QVector<SelectionRow> list;
    SelectionListAccess screen;
};

TEST_F(ReportSelectionsTest, SavingWritesOneRowPerCodeAndEachKindKeepsItsOwnNames) {
    // The outer spaces are deliberate: the name must be stored and shown in messages exactly as
    // typed, untrimmed.
    title.setText(QStringLiteral(" Lungs "));
    setList({"RDS", "JAUN", "PDA"});
    SaveSelectionList(SelectionKind::Problems, screen);
    EXPECT_EQ(lastMessage(), QStringLiteral("Report selections for  Lungs  have been saved.|Status Message"));
    EXPECT_EQ(saved(QStringLiteral("InfProb"), QStringLiteral(" Lungs ")),
              QStringList({QStringLiteral("JAUN"), QStringLiteral("PDA"), QStringLiteral("RDS")}));

    // The same name on the procedures screen is new there, and deleting it leaves the diagnoses alone.
    setList({"P1"});
    // Dropping the earlier messages makes the count below cover this save alone: one confirmation,
    // where a replace question would have made it two.
    test::scriptedUi().reset();
    SaveSelectionList(SelectionKind::Procedures, screen);
    EXPECT_EQ(test::scriptedUi().messages.size(), 1u) << "no replace question for another kind";
    DeleteSelectionList(SelectionKind::Procedures, screen);
    EXPECT_EQ(lastMessage(), QStringLiteral("Saved report selections for  Lungs  have been deleted.  They will remain on"
                                            " your screen for use in this current session.|Delete Message"));
    EXPECT_TRUE(saved(QStringLiteral("InfProc"), QStringLiteral(" Lungs ")).isEmpty());
    EXPECT_EQ(saved(QStringLiteral("InfProb"), QStringLiteral(" Lungs ")).size(), 3);
    EXPECT_EQ(list.size(), 1) << "delete leaves the screen's list";
}

TEST_F(ReportSelectionsTest, SavingRefusesBadTitlesAndAsksBeforeReplacing) {
    struct Case {
        const char* title;
        const char* message;
    } refusals[] = {{"   ", "A report title must be entered."},
                    {"x' or '1'='1", "The report description cannot contain the single quote (') character."}};
    setList({"RDS"});
    for (const Case& c : refusals) {
        test::scriptedUi().reset();
        title.setText(QString::fromLatin1(c.title));
        SaveSelectionList(SelectionKind::Problems, screen);
        EXPECT_EQ(lastMessage(), QString::fromLatin1(c.message) + QStringLiteral("|Error Message"));
    }
    // The count has no filter, so a refused save may not leave a row under any name.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ReportSelections")).toInt(), 0);

    title.setText(QStringLiteral("Lungs"));
    SaveSelectionList(SelectionKind::Problems, screen);
    setList({"PDA", "JAUN"});
    test::scriptedUi().reset();
    test::scriptedUi().answer(vbNo);
    SaveSelectionList(SelectionKind::Problems, screen);
    // A single message means that after No there was the question and no confirmation of a save.
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(lastMessage(),
              QStringLiteral("Report selections for Lungs already exist.  Do you want to replace them?|Status Message"));
    EXPECT_EQ(saved(QStringLiteral("InfProb"), QStringLiteral("Lungs")), QStringList(QStringLiteral("RDS")));

    // Yes must swap the rows, not merge them: RDS was stored, the list holds PDA and JAUN, and
    // only those two may remain.
    test::scriptedUi().answer(vbYes);
    SaveSelectionList(SelectionKind::Problems, screen);
    EXPECT_EQ(saved(QStringLiteral("InfProb"), QStringLiteral("Lungs")),
              QStringList({QStringLiteral("JAUN"), QStringLiteral("PDA")}));

    // Yes with an empty list gives up the old rows and saves nothing.
    list.clear();
    test::scriptedUi().reset();
    test::scriptedUi().answer(vbYes);
    SaveSelectionList(SelectionKind::Problems, screen);
    EXPECT_EQ(lastMessage(), emptySelectionListMessage(SelectionKind::Problems) + QStringLiteral("|Error Message"));
    // The comparison above uses the shared message function on one side, so the wording itself is
    // pinned here.
    EXPECT_TRUE(lastMessage().startsWith(
        QStringLiteral("You have selected to search for specific diagnoses yet none have been entered on the selection"
                       " list. At least one diagnosis")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ReportSelections")).toInt(), 0);
}

TEST_F(ReportSelectionsTest, DeletingAQuotedNameDeletesOnlyThatName) {
    // The row goes in by SQL because saving refuses a name with a single quote. The doubled quotes
    // store x' or '1'='1, the same text as the title below. Pasted unescaped into a where clause,
    // that name would read ReportName = 'x' or '1'='1', which holds for every row, and Keep would
    // vanish too.
    execute(QStringLiteral("insert into ReportSelections (OrgID, ReportType, ReportName, SelectionKey) values"
                           " ('A','InfProb','Keep','RDS'), ('A','InfProb','x'' or ''1''=''1','JAUN')"));
    title.setText(QStringLiteral("x' or '1'='1"));
    test::scriptedUi().answer(vbYes);
    DeleteSelectionList(SelectionKind::Problems, screen);
    // The aggregate runs over the whole table, so the result Keep also proves that exactly one row
    // is left.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ReportName, ',') from ReportSelections")).toString(),
              QStringLiteral("Keep"));

    // No deletes nothing; a name with no rows is still reported deleted.
    title.setText(QStringLiteral("Keep"));
    test::scriptedUi().answer(vbNo);
    DeleteSelectionList(SelectionKind::Problems, screen);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ReportSelections")).toInt(), 1);
    title.setText(QStringLiteral("Nothing"));
    test::scriptedUi().answer(vbYes);
    DeleteSelectionList(SelectionKind::Problems, screen);
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("Saved report selections for Nothing have been deleted.")));
}

// Another site keeps a selection of the same kind and name: no way of
// deleting or replacing this site's touches it.
TEST_F(ReportSelectionsTest, DeletingOrReplacingANameLeavesAnotherSitesSelectionOfThatName) {
    // Each case is one way of removing site A's rows; ownAfter is what site A should hold under
    // the name afterwards.
    struct Case {
        const char* how;
        std::function<void()> act;
        QStringList ownAfter;
    };
    const Case cases[] = {
        {"delete",
         [this] {
             test::scriptedUi().answer(vbYes);
             DeleteSelectionList(SelectionKind::Problems, screen);
         },
         {}},
        {"save over it",
         [this] {
             setList({"PDA"});
             test::scriptedUi().answer(vbYes);
             SaveSelectionList(SelectionKind::Problems, screen);
         },
         {QStringLiteral("PDA")}},
        {"save an empty list over it",
         [this] {
             setList({});
             test::scriptedUi().answer(vbYes);
             SaveSelectionList(SelectionKind::Problems, screen);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Every pass starts from the same rows, since the previous action changed them. Site B
        // shares the RDS code with site A and has JAUN besides, so a delete that matched by name
        // or by code without the site would show up.
        execute(QStringLiteral("delete from ReportSelections;"
                               "insert into ReportSelections (OrgID, ReportType, ReportName, SelectionKey) values"
                               " ('A','InfProb','Lungs','RDS'), ('B','InfProb','Lungs','RDS'),"
                               " ('B','InfProb','Lungs','JAUN')"));
        title.setText(QStringLiteral("Lungs"));
        c.act();
        EXPECT_EQ(saved(QStringLiteral("InfProb"), QStringLiteral("Lungs")), c.ownAfter);
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(SelectionKey, ',' order by SelectionKey) from"
                                        " ReportSelections where OrgID = 'B' and ReportName = 'Lungs'"))
                      .toString(),
                  QStringLiteral("JAUN,RDS"));
    }
}

TEST_F(ReportSelectionsTest, OpeningListsTheSitesNamesOfTheKindAndReplacesTheList) {
    // GONE has no row in ProblemCodes, and the last three rows differ in site or kind, so they
    // must stay out of the dialog. Lungs has two rows but may be listed only once.
    execute(QStringLiteral("insert into ReportSelections (OrgID, ReportType, ReportName, SelectionKey) values"
                           " ('A','InfProb','Lungs','RDS'), ('A','InfProb','Lungs','GONE'), ('A','InfProb','Gut','JAUN'),"
                           " ('B','InfProb','Other site','RDS'), ('A','InfProc','Procs','P1'),"
                           " ('A','InfMeds','Meds','M1')"));
    title.setText(QStringLiteral("typed"));
    setList({"PDA"});
    QStringList listed;
    openChoosing(SelectionKind::Problems, QString(), &listed);
    EXPECT_EQ(listed, QStringList({QStringLiteral("Gut"), QStringLiteral("Lungs")}));
    EXPECT_EQ(title.text(), QStringLiteral("typed")) << "cancel leaves the screen";
    ASSERT_EQ(list.size(), 1);

    openChoosing(SelectionKind::Problems, QStringLiteral("Lungs"));
    EXPECT_EQ(title.text(), QStringLiteral("Lungs"));
    ASSERT_EQ(list.size(), 2);
    // Looking rows up by code keeps the checks independent of the order in which they were loaded.
    QMap<QString, QString> byCode;
    for (const SelectionRow& row : list) byCode[row.code] = row.description;
    EXPECT_EQ(byCode.value(QStringLiteral("RDS")), QStringLiteral("Respiratory distress"));
    // value() also returns an empty string for a missing key, so without this check the next one
    // would pass even if the row had been dropped.
    EXPECT_TRUE(byCode.contains(QStringLiteral("GONE")));
    EXPECT_EQ(byCode.value(QStringLiteral("GONE")), QString()) << "a removed code keeps an empty description";

    // Medications show the brand name only for exactly "Brand".
    struct Case {
        const char* setting;
        // The same code M1 is opened each time: Brand gives Ampicin, while lower-case brand falls
        // through to ampicillin just as Generic does.
        const char* shown;
    } meds[] = {{"Brand", "Ampicin"}, {"brand", "ampicillin"}, {"Generic", "ampicillin"}};
    for (const Case& c : meds) {
        gMedicationDisplayType = QString::fromLatin1(c.setting);
        openChoosing(SelectionKind::Medications, QStringLiteral("Meds"));
        // This has to stop the test on failure, because the next line indexes the first row.
        ASSERT_EQ(list.size(), 1) << c.setting;
        EXPECT_EQ(list[0].description, QString::fromLatin1(c.shown)) << c.setting;
    }
}

} // namespace

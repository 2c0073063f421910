/*
 * Drives the extract screen through its own handlers and checks both what the user sees and what
 * the tables hold afterwards. Each test stores its rows, queues the answers to coming questions,
 * then works the screen inside the action given to open(). Answers have to be queued before the
 * click that asks for them. Handlers are called directly, so they run even where their button is
 * disabled, and checks of the enabled state are made separately.
 */
#include "ExtractFixture.h"

#include "calc/frmDataExtractDataPoints.h"
#include "calc/registerCalc.h"
#include "core/AccessLevels.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavrel {
namespace {

using test::scriptedUi;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class DataExtractScreen : public test::ExtractTest {};

TEST_F(DataExtractScreen, SaveRefusesAnIncompleteOrMisnamedExtract) {
    // Holds the name the last case collides with, and is the one row the final count expects.
    extract(5, "Weekly", file());
    // Each case has a single fault, so the message tells which check refused it. Blanks alone
    // count as no entry. The ending is compared exactly: ".XML" fails on case, and "c:\a.xml "
    // fails because its last four characters are "xml" and a blank.
    const struct {
        const char* name;
        const char* path;
        const char* message;
    } cases[] = {
        {"   ", "c:\\a.xml", "Data extract name must be entered."},
        {"Monthly", "   ", "Data extract filename must be entered."},
        {"Monthly", "c:\\a.XML", "Last four characters of data extract filename must be: .xml"},
        {"Monthly", "c:\\a.xml ", "Last four characters of data extract filename must be: .xml"},
        {"Weekly", "c:\\a.xml", "Data extract name is already in use."},
    };
    for (const auto& c : cases) {
        // Messages gather over several opens; without the reset the count of one below would fail
        // from the second case on.
        scriptedUi().reset();
        open(0, [&](frmDataExtract& s) {
            s.txtExtractName->setText(QString::fromLatin1(c.name));
            s.txtFileName->setText(QString::fromLatin1(c.path));
            s.Apply_Routine();
            EXPECT_TRUE(s.validationFailed()) << c.message;
            // Leaves without saving. The single message expected below also shows that Cancel asks
            // nothing about the edited fields.
            s.cmdCancel_Click();
        });
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << c.message;
        EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtracts")).toInt(), 1);
}

TEST_F(DataExtractScreen, ANewExtractTakesTheNextKeyAndAnExistingOneMayTakeAnotherName) {
    open(0, [&](frmDataExtract& s) {
        EXPECT_EQ(s.txtFileName->text(), QDir::home().filePath(QStringLiteral("QXLDataExtract.xml")));
        s.txtExtractName->setText(QStringLiteral("Weekly"));
        s.cmdOK_Click();
    });
    // open() set this to 0; the save puts the new key here, 1 in an empty table.
    EXPECT_EQ(gDataExtractID, 1);
    EXPECT_EQ(scalar(QStringLiteral("select ExtractDescription || '|' || OrgID || '|' || UpdatedBy from DataExtracts "
                                    "where DataExtractID = 1"))
                  .toString(),
              QStringLiteral("Weekly|A1|JD"));

    // Another site's extract counts for the key, not for the name.
    execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID, ExtractDescription) values (9, 'B2', "
                           "'Monthly')"));
    // No rule row can stand under the key the new extract is to take: the database refuses it in words.
    try {
        rule(1, 10, "infant", QVariant(), 1, "GenderCodeID", "=", "M");
        ADD_FAILURE() << "a rule row was stored under no extract";
    } catch (const std::exception& e) {
        // Only the end is compared, so the database layer may put text of its own before the
        // message.
        EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(
            QStringLiteral("The extract was deleted at another workstation.  Nothing was saved.")))
            << e.what();
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtractRuleParameters")).toInt(), 0);
    open(0, [&](frmDataExtract& s) {
        s.txtExtractName->setText(QStringLiteral("Monthly"));
        s.cmdOK_Click();
    });
    // The highest key of any site plus one: 1 and 9 are taken, so 10, although 9 belongs to B2.
    EXPECT_EQ(gDataExtractID, 10);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtractRuleParameters")).toInt(), 0);

    // Extract 10 of the same site is already called Monthly, yet the rename goes through: the name
    // check that stops a new extract does not stop a stored one.
    open(1, [&](frmDataExtract& s) {
        s.txtExtractName->setText(QStringLiteral("Monthly"));
        s.cmdOK_Click();
    });
    // Nothing was reset in this test, so this covers all three opens.
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(scalar(QStringLiteral("select ExtractDescription from DataExtracts where DataExtractID = 1")).toString(),
              QStringLiteral("Monthly"));
}

TEST_F(DataExtractScreen, DeleteTakesTheDataPointsAndRulesWithTheExtract) {
    extract(3, "Weekly", file());
    // A second extract with a point and a rule of its own shows that the delete is limited to the
    // chosen key; the counts of 1 below are its rows.
    extract(4, "Other", file());
    point(3, 30, "Apgar1Min", "A1", 1);
    point(4, 40, "Apgar1Min", "A1", 1);
    rule(1, 3, "infant", QVariant(), 1, "GenderCodeID", "=", "M");
    rule(2, 4, "infant", QVariant(), 1, "GenderCodeID", "=", "M");
    scriptedUi().answer(vbYes);
    open(3, [](frmDataExtract& s) { s.cmdDelete_Click(); });
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(DataExtractID::text, ',') from DataExtracts")).toString(),
              QStringLiteral("4"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtractDataPoints")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtractRuleParameters")).toInt(), 1);

    // A new, unsaved extract leaves nothing to delete.
    scriptedUi().answer(vbYes);
    open(0, [](frmDataExtract& s) {
        s.txtExtractName->setText(QStringLiteral("Draft"));
        s.cmdDelete_Click();
    });
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtracts")).toInt(), 1);
}

// Every site's extracts are listed: a save keeps the extract's site, and another site's extract is
// never deleted here.
TEST_F(DataExtractScreen, AnExtractKeepsItsSiteWhenSavedAndAnotherSitesIsNeverDeleted) {
    // A site of one's own or no site at all allows the delete; only a different site bars it.
    const struct {
        int key;
        const char* site;   // nullptr: no site
        bool deletable;
    } cases[] = {{3, "A1", true}, {4, "B2", false}, {5, nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        scriptedUi().reset();
        extract(c.key, "Weekly", file());
        // extract() stores A1 for every row, so the site under test is put in afterwards; an
        // invalid QVariant becomes null.
        execute(QStringLiteral("update DataExtracts set OrgID = $1 where DataExtractID = $2"),
                {c.site ? QVariant(QString::fromLatin1(c.site)) : QVariant(), c.key});
        point(c.key, c.key * 10, "Apgar1Min", "A1", 1);
        open(c.key, [&](frmDataExtract& s) {
            EXPECT_EQ(s.cmdDelete->isEnabled(), c.deletable);
            s.txtExtractName->setText(QStringLiteral("Changed %1").arg(c.key));
            s.Apply_Routine();
            EXPECT_FALSE(s.validationFailed());
            // The site must come through the save unchanged: key 4 reads "B2|Changed 4", and key
            // 5, without a site, "-|Changed 5".
            EXPECT_EQ(scalar(QStringLiteral("select coalesce(OrgID, '-') || '|' || ExtractDescription from DataExtracts "
                                            "where DataExtractID = $1"),
                             {c.key})
                          .toString(),
                      QLatin1String(c.site ? c.site : "-") + QStringLiteral("|Changed %1").arg(c.key));
            // Queued only where the question is expected.
            if (c.deletable) scriptedUi().answer(vbYes);
            // Called even when the button is disabled, so the handler itself has to leave another
            // site's extract alone.
            s.cmdDelete_Click();
            if (!c.deletable) s.cmdCancel_Click();
        });
        // The one message is the delete question; for another site's extract the handler does
        // nothing and says nothing.
        EXPECT_TRUE(scriptedUi().messages.size() == (c.deletable ? 1u : 0u));
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtracts where DataExtractID = $1"), {c.key}).toInt(),
                  c.deletable ? 0 : 1);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtractDataPoints where DataExtractID = $1"), {c.key})
                      .toInt(),
                  c.deletable ? 0 : 1);
    }
}

TEST_F(DataExtractScreen, AViewingUserMayOnlyLookAndRun) {
    extract(3, "Weekly", file());
    // Lowered before the screen opens, since the controls are checked as the screen first shows
    // them.
    interop->accessLevel = 1;
    open(3, [](frmDataExtract& s) {
        for (QWidget* control : std::initializer_list<QWidget*>{s.cmdDelete, s.cmdOK, s.txtFileName, s.cmdBrowse,
                                                                s.txtExtractName, s.cmdDataPoints, s.cmdSelectRules})
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        for (QWidget* control : std::initializer_list<QWidget*>{s.cmdRun, s.cmdView, s.cmdCancel})
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    });

    // Run on an extract not yet stored asks to save it first; Yes is refused in words and in the access log.
    scriptedUi().reset();
    // Earlier calls are dropped so that the denial found below comes from this open.
    interop->calls.clear();
    open(0, [](frmDataExtract& s) {
        s.cmdRun_Click();
        s.cmdCancel_Click();
    });
    // Fatal, because the lines below index both messages: first the question, then the refusal.
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("You must save before you can run this extract.  Do you want to save now?"));
    EXPECT_EQ(scriptedUi().messages[1].text, kViewOnlyMessage);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(DataExtract)")));
    // Only extract 3 is there; the refused save stored no row.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtracts")).toInt(), 1);
}

TEST_F(DataExtractScreen, BrowseMayNameAFileThatDoesNotExistYet) {
    extract(3, "Weekly", file());
    const QString fresh = file("fresh.xml");
    scriptedUi().answerFile(fresh);
    open(3, [&](frmDataExtract& s) {
        s.cmdBrowse_Click();
        EXPECT_EQ(s.txtFileName->text(), fresh);
        s.cmdCancel_Click();
    });
    // A dialog that opens only existing files would refuse the name.
    ASSERT_EQ(scriptedUi().fileDialogKinds, std::vector<QString>{QStringLiteral("save")});
    // Naming a file that already exists brings no overwrite question from the dialog.
    EXPECT_FALSE(scriptedUi().fileRequests.back().confirmOverwrite);
}

TEST_F(DataExtractScreen, TheDataPointsScreenIsHeadedWithTheExtractsName) {
    // The fixture registers only the extract screens; the data points screen has its own
    // registration.
    registerCalc();
    extract(3, "Weekly", file());
    QString heading;
    scriptedUi().onShow(QStringLiteral("frmDataExtractDataPoints"), [&](QDialog& screen) {
        // Copied out while the screen is up, to be compared after both screens have closed.
        heading = dynamic_cast<frmDataExtractDataPoints&>(screen).Label2->text();
        return int(QDialog::Accepted);
    });
    open(3, [](frmDataExtract& s) {
        // The stored name is Weekly, so a heading of "Monthly Extract" shows that the name just
        // typed is the one used.
        s.txtExtractName->setText(QStringLiteral("Monthly"));
        s.cmdDataPoints_Click();
        s.cmdCancel_Click();
    });
    EXPECT_EQ(heading, QStringLiteral("Monthly Extract"));
}

TEST_F(DataExtractScreen, BrowseCancelledOnAnEmptyPathLeavesTheDialogsStart) {
    extract(3, "Weekly", file());
    // Plays a file dialog closed without a choice.
    scriptedUi().answerFile(QString());
    open(3, [](frmDataExtract& s) {
        s.txtFileName->clear();
        s.cmdBrowse_Click();
        // The field was cleared, yet it ends up with the path the dialog was to start from, not
        // empty.
        EXPECT_EQ(s.txtFileName->text(), QStringLiteral("C:\\*"));
        s.cmdCancel_Click();
    });
}

} // namespace
} // namespace tavrel

/*
 * Exercises the window that lists note templates by pressing its buttons while scripted answers
 * stand in for the dialogs, message boxes and file pickers it raises. Each test seeds rows or
 * files, opens a finder in one of two modes, own templates or those for all users, and then checks
 * the list, the messages, the database or the exported file. The mode, the chosen template key and
 * the newly typed name travel between the screens in globals, so these have to be set before the
 * screen that reads them is opened. Scripted handlers and answers must likewise be in place before
 * the click that needs them.
 */
#include "TemplateFixture.h"
#include "core/TypedWidths.h"

#include "data/DE1.h"
#include "data/Recordset.h"
#include "notes/BoundGrid.h"
#include "notes/frmTemplateEnterName.h"
#include "notes/frmTemplatesFind.h"
#include "notes/frmTemplatesMaintain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Builds on the shared template fixture, which supplies the row helpers, the fake interop and the
// database, and adds the steps for working a finder by hand.
class TemplatesFindTest : public test::TemplateTest {
protected:
    // The mode is a global, so it is set before the finder is built and loaded. It keeps the value
    // of the latest call: after open() and then open(true), the earlier finder also runs with the
    // flag set.
    std::unique_ptr<frmTemplatesFind> open(bool allUsers = false) {
        gAllUsersMode = allUsers;
        auto finder = std::make_unique<frmTemplatesFind>();
        finder->Form_Load();
        return finder;
    }
    // Names come back in display order, so comparing the result checks the sorting as well as
    // which templates are shown.
    QStringList listed(const frmTemplatesFind& f) {
        QStringList names;
        for (int i = 0; i < f.cmbTemplateName->count(); ++i) names << f.cmbTemplateName->itemText(i);
        return names;
    }
    // The naming dialog answers with the name; an empty name presses Cancel and Close.
    void nameNextTemplate(const QString& name) {
        // The name is captured by copy because the handler runs later, when the finder shows the
        // dialog, by which time the reference passed in may be gone.
        scriptedUi().onShow(QStringLiteral("frmTemplateEnterName"), [name](QDialog& d) {
            // The cast is unchecked and relies on the screen name above belonging to this dialog
            // type.
            auto& naming = static_cast<frmTemplateEnterName&>(d);
            if (name.isEmpty()) {
                naming.cmdCancel_Click();
                return int(QDialog::Rejected);
            }
            naming.txtTemplateName->setText(name);
            naming.cmdOK_Click();
            return int(QDialog::Accepted);
        });
    }
    // A name that is not listed gives index -1, which clears the selection, so a misspelt name in
    // a test acts as if nothing were chosen. The match is case sensitive.
    void choose(frmTemplatesFind& f, const QString& name) { f.cmbTemplateName->setCurrentIndex(f.cmbTemplateName->findText(name)); }
};

// Keys run against the alphabet here ("Mine B" is 1, "Mine A" is 2), so the expected order cannot
// come from the keys. Row 5 has both an owner and the all-users flag; it belongs in the shared
// list and must stay out of the personal one.
TEST_F(TemplatesFindTest, ListsShowOnlyTheTemplatesOfTheirMode) {
    header(1, QStringLiteral("Mine B"));
    header(2, QStringLiteral("Mine A"));
    header(3, QStringLiteral("Shared"), QString(), -1);
    header(4, QStringLiteral("Theirs"), QStringLiteral("ASMITH"));
    header(5, QStringLiteral("Global of JDOE"), QStringLiteral("JDOE"), -1);
    auto mine = open();
    EXPECT_EQ(mine->windowTitle(), QStringLiteral(" Note Templates Owned by Jane Q Doe"));
    EXPECT_EQ(listed(*mine), (QStringList{"Mine A", "Mine B"}));
    EXPECT_TRUE(mine->Text().isEmpty());
    EXPECT_TRUE(saveShot(*mine, QStringLiteral("frmTemplatesFind")));
    auto all = open(true);
    EXPECT_EQ(all->windowTitle(), QStringLiteral(" Note Templates Available to All Users"));
    EXPECT_EQ(listed(*all), (QStringList{"Global of JDOE", "Shared"}));
    // Two finders have been opened by now, yet the access query for shared templates is expected
    // just once.
    EXPECT_EQ(interop->calls.count(QStringLiteral("QueryAccessLevel(NoteTemplatesAll)")), 1);
}

TEST_F(TemplatesFindTest, NewStoresTheFirstKeyAndOpensTheEditorForAllUsers) {
    nameNextTemplate(QStringLiteral("Rounds"));
    // Declared outside the handler and captured by reference, so it collects one entry for every
    // editor shown during the whole test.
    std::vector<QString> seen;
    scriptedUi().onShow(QStringLiteral("frmTemplatesMaintain"), [&](QDialog& d) {
        // The global key is read while the editor is on screen. "Rounds|1" therefore shows that
        // the finder had published the new key before opening it, not after.
        seen.push_back(static_cast<frmTemplatesMaintain&>(d).txtTemplateName->text() + u'|' + QString::number(gTemplateID));
        return int(QDialog::Accepted);
    });
    auto all = open(true);
    all->cmdNew_Click();
    EXPECT_EQ(seen, (std::vector<QString>{"Rounds|1"}));
    // The brackets tell an empty owner from a Null one. With a Null owner the bracketed piece
    // would itself be Null and concat_ws would skip it, giving "1|Rounds|-1" instead of
    // "1|Rounds|[]|-1".
    EXPECT_EQ(scalar("select concat_ws('|', TemplateID, TemplateDescription, '[' || UserID || ']', AllUsers) "
                     "from NoteTemplateHeaders").toString(),
              QStringLiteral("1|Rounds|[]|-1"));
    EXPECT_EQ(listed(*all), (QStringList{"Rounds"}));

    nameNextTemplate(QStringLiteral("Mine"));
    auto mine = open();
    mine->cmdNew_Click();
    // The personal template gets key 2 although the first one belongs to the shared list, so both
    // modes draw on one run of keys.
    EXPECT_EQ(scalar("select concat_ws('|', TemplateID, UserID, AllUsers) from NoteTemplateHeaders "
                     "where TemplateDescription = 'Mine'").toString(),
              QStringLiteral("2|JDOE|0"));

    nameNextTemplate(QString());
    mine->cmdNew_Click();
    // The two editors are those for "Rounds" and "Mine". Cancelling the name adds neither a third
    // editor nor a third header.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders"), 2);
}

TEST_F(TemplatesFindTest, NewGivesUpAfterAHundredTakenKeysWithoutOpeningTheEditor) {
    // Another workstation takes every key the moment it is tried.
    execute("create function take_key() returns trigger language plpgsql as $$ begin "
            "if new.TemplateDescription = 'Race' then insert into NoteTemplateHeaders (TemplateID, TemplateDescription) "
            "values (new.TemplateID, 'Other'); end if; return new; end $$");
    // The trigger's own insert fires it again, but that row is named 'Other', so it goes no
    // deeper. With key 1, the row (1, 'Other') goes in first and (1, 'Race') then collides with
    // it. The failure undoes the whole statement, the 'Other' row included, which is why the table
    // is still empty at the end.
    execute("create trigger take_key before insert on NoteTemplateHeaders for each row execute function take_key()");
    nameNextTemplate(QStringLiteral("Race"));
    auto finder = open();
    finder->cmdNew_Click();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Your changes were not made.\r\n\r\nOver 100 attempts were made to update the database "
                             "without success"));
    EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Error Message"));
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders"), 0);
    // The naming dialog is the single screen shown: the retries do not ask for the name again, and
    // the editor stays closed because there is no stored header to edit.
    EXPECT_EQ(scriptedUi().shownScreens, (std::vector<QString>{"frmTemplateEnterName"}));
}

TEST_F(TemplatesFindTest, TheNamingDialogRefusesBlankAndOwnNamesOnly) {
    header(1, QStringLiteral("Taken"));
    header(2, QStringLiteral("Shared"), QString(), -1);
    // "TAKEN" shows that names are compared without regard to case. "Shared" exists too, but not
    // as one of the user's own, so it may be used again. The last name carries an apostrophe,
    // which has to survive the duplicate check, and outer blanks.
    const struct {
        const char* name;
        const char* refusal;   // nullptr: accepted
    } cases[] = {
        {"  ", "Template name cannot be blank."},
        {"Taken", "Template name already exists."},
        {"TAKEN", "Template name already exists."},
        {"Shared", nullptr},
        {" O'Brien's ", nullptr},
    };
    for (const auto& c : cases) {
        // Clears the messages of the previous case, so the count of one below belongs to this case
        // alone.
        scriptedUi().reset();
        frmTemplateEnterName naming;
        naming.Form_Load();
        naming.txtTemplateName->setText(QString::fromLatin1(c.name));
        naming.cmdOK_Click();
        if (c.refusal) {
            ASSERT_EQ(scriptedUi().messages.size(), 1u) << c.name;
            EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(c.refusal));
            EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
            // A refused name must not stay behind in the global through which the dialog hands
            // over its result.
            EXPECT_TRUE(gNewTemplateName.isEmpty());
        } else {
            EXPECT_TRUE(scriptedUi().messages.empty()) << c.name;
            // The text is expected exactly as typed: " O'Brien's " keeps its blank on either side.
            EXPECT_EQ(gNewTemplateName, QString::fromLatin1(c.name));
        }
    }
    // This dialog is not loaded, so the width limit has to be in place from construction on.
    frmTemplateEnterName naming;
    EXPECT_EQ(TypedWidth(naming.txtTemplateName), 50);
}

TEST_F(TemplatesFindTest, DeleteAuditsTheHeaderAndEachLineThenRemovesLinesHeaderAndComments) {
    header(7, QStringLiteral("Doomed"));
    header(8, QStringLiteral("Kept"));
    // Template 7 has three lines and template 8 has one. The counts that follow can thus tell a
    // delete limited to template 7 (three audited, one left) from one that clears the table.
    line(1, 7, QStringLiteral("RESP"), 10);
    line(2, 7, QStringLiteral("CARD"), 20);
    line(3, 7, QStringLiteral("FEN"), 30);
    line(4, 8, QStringLiteral("FEN"), 10);
    lineComment(1, 1, 7, 10, QStringLiteral("a"));
    lineComment(2, 4, 8, 10, QStringLiteral("b"));
    auto finder = open();
    choose(*finder, QStringLiteral("Doomed"));
    // The answer is queued before the click because the question is asked and answered while
    // cmdDelete_Click runs.
    scriptedUi().answer(vbNo);
    finder->cmdDelete_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("Are you sure you want to delete the Doomed template?"));
    EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Status Message"));
    EXPECT_EQ(count("select count(*) from NoteTemplateLines"), 4);

    scriptedUi().answer(vbYes);
    // No new choice is made: answering No has to leave the template selected for this second
    // attempt.
    finder->cmdDelete_Click();
    EXPECT_EQ(auditRows(QStringLiteral("NoteTemplateHeaders"), QStringLiteral("Del")), 1);
    EXPECT_EQ(auditRows(QStringLiteral("NoteTemplateLines"), QStringLiteral("Del")), 3);
    EXPECT_EQ(count("select count(*) from NoteTemplateLines where TemplateID = 7"), 0);
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders where TemplateID = 7"), 0);
    EXPECT_EQ(count("select count(*) from NoteTemplateLineComments"), 1);
    EXPECT_EQ(listed(*finder), (QStringList{"Kept"}));
    EXPECT_TRUE(finder->Text().isEmpty());
}

TEST_F(TemplatesFindTest, MissingChoicesAreRefusedAndAViewerMayOnlyEditAndExport) {
    // The finder is freshly loaded with nothing selected, so each of the four buttons must stop at
    // its own message.
    auto finder = open();
    finder->cmdEdit_Click();
    finder->cmdDelete_Click();
    finder->cmdCopy_Click();
    finder->cmdExport_Click();
    EXPECT_EQ(messageTexts(), (std::vector<QString>{"Select a template to edit.", "Select a template to delete.",
                                                    "Please select a template from the drop down menu.",
                                                    "Please select a template to export."}));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    // Index 2 is the Copy message, the one expected here without a title.
    EXPECT_TRUE(scriptedUi().messages[2].title.isEmpty());

    // The level is changed before another finder is opened, so the new window meets it while
    // loading.
    interop->accessLevel = 1;
    auto viewer = open();
    for (QPushButton* b : {viewer->cmdNew, viewer->cmdDelete, viewer->cmdCopy, viewer->cmdImport}) EXPECT_FALSE(b->isEnabled());
    for (QPushButton* b : {viewer->cmdEdit, viewer->cmdExport, viewer->cmdCancel}) EXPECT_TRUE(b->isEnabled());
}

TEST_F(TemplatesFindTest, EditHandsTheChosenTemplateToTheEditorAndReloadsAfterwards) {
    header(4, QStringLiteral("Rounds"));
    line(1, 4, QStringLiteral("RESP"), 10);
    auto finder = open();
    choose(*finder, QStringLiteral("Rounds"));
    // No grid can have -1 rows, so this value surviving would mean the editor was never shown.
    int shownLines = -1;
    scriptedUi().onShow(QStringLiteral("frmTemplatesMaintain"), [&](QDialog& d) {
        auto& editor = static_cast<frmTemplatesMaintain&>(d);
        shownLines = editor.grdNoteTemplateLines->rowCount();
        editor.txtTemplateName->setText(QStringLiteral("Rounds 2"));
        // Close is the sole button pressed after the rename, so it has to store the new name for
        // the reloaded list to show "Rounds 2".
        editor.cmdClose_Click();
        return int(QDialog::Accepted);
    });
    finder->cmdEdit_Click();
    EXPECT_EQ(shownLines, 1);
    EXPECT_EQ(gTemplateID, 4);
    EXPECT_EQ(listed(*finder), (QStringList{"Rounds 2"}));
    EXPECT_TRUE(finder->Text().isEmpty());
}

} // namespace
} // namespace tavrel

#include "notes/registerNotes.h"
#include "shell/modCallForms.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace tavrel {
namespace {

// One finder exports three times with the same template selected; the first export leaves
// rounds.xml behind for the second to run into.
TEST_F(TemplatesFindTest, ExportAddsXmlToANameTypedWithoutASuffix) {
    header(5, QStringLiteral("Rounds"));
    line(51, 5, QStringLiteral("RESP"), 10);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto finder = open();
    choose(*finder, QStringLiteral("Rounds"));

    scriptedUi().answerFile(dir.filePath(QStringLiteral("rounds")));
    finder->cmdExport_Click();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("rounds.xml"))).size() > 0);
    // The file must exist under the completed name only, with nothing left under the name as
    // typed.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("rounds"))));
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("Export Successful."));

    // The whole name is what is asked about: "rounds" again names the file written above.
    scriptedUi().reset();
    scriptedUi().answerFile(dir.filePath(QStringLiteral("rounds")));
    scriptedUi().answer(vbCancel);
    finder->cmdExport_Click();
    // A single message means that Cancel ended the export: "Export Successful." would have been
    // the second.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The file already exists, do you want to overwrite?"));

    // A suffix of the user's own is kept.
    scriptedUi().reset();
    scriptedUi().answerFile(dir.filePath(QStringLiteral("rounds.tmpl")));
    finder->cmdExport_Click();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("rounds.tmpl"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("rounds.tmpl.xml"))));
}

// Export proposes the template's name as an XML file in the documents folder
// (the home folder where there is none) and asks once before replacing a
// file; Import proposes no file name.
TEST_F(TemplatesFindTest, FileDialogsProposeTheTemplatesFileAndTheOverwriteIsAskedOnce) {
    // The slash in the name would split the proposed path into a folder and a file, so
    // "Rounds/Day" is expected to become "Rounds_Day.xml".
    header(5, QStringLiteral("Rounds/Day"));
    line(51, 5, QStringLiteral("RESP"), 10);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    // A failed ASSERT returns from the test at once, so the environment is restored by a guard
    // rather than by closing lines. A null value means that the variable was not set, which
    // differs from set but empty, so it is removed again.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    qputenv("HOME", QFile::encodeName(home.path()));
    // Without this variable the configuration folder falls back to .config below HOME, now an
    // empty temporary folder, so the tester's own folder settings cannot move the documents
    // folder.
    qunsetenv("XDG_CONFIG_HOME");
    auto finder = open();
    choose(*finder, QStringLiteral("Rounds/Day"));

    const QString documents = home.filePath(QStringLiteral("Documents"));
    const struct {
        bool documentsFolder;
        // The order matters: the second case creates the documents folder and nothing removes it,
        // so the case without one has to run first.
        QString folder;
    } cases[] = {{false, home.path()}, {true, documents}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        if (c.documentsFolder) {
            ASSERT_TRUE(QDir().mkpath(documents));
        }
        scriptedUi().reset();
        scriptedUi().answerFile(QString());   // both dialogs cancelled
        finder->cmdExport_Click();
        scriptedUi().answerFile(QString());
        finder->cmdImport_Click();
        ASSERT_EQ(scriptedUi().fileDialogKinds, (std::vector<QString>{"save", "open"}));
        const FileDialogRequest& save = scriptedUi().fileRequests[0];
        EXPECT_EQ(save.initialPath, c.folder + QStringLiteral("/Rounds_Day.xml"));
        // The file dialog is told not to ask about overwriting, since the finder asks itself and
        // the user would otherwise be asked twice.
        EXPECT_FALSE(save.confirmOverwrite);
        EXPECT_EQ(save.filter, QStringLiteral("XML files (*.xml)"));
        // Import starts in the same folder; the path ends in a slash with no file name after it.
        EXPECT_EQ(scriptedUi().fileRequests[1].initialPath, c.folder + u'/');
        EXPECT_TRUE(scriptedUi().messages.empty());
    }

    // Over an existing file the one question is the finder's own.
    const QString existing = documents + QStringLiteral("/Rounds_Day.xml");
    // The file is created empty, so a size above zero at the end proves that the export really
    // replaced its content.
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    scriptedUi().reset();
    scriptedUi().answerFile(existing);
    scriptedUi().answer(vbOK);
    finder->cmdExport_Click();
    EXPECT_EQ(messageTexts(), (std::vector<QString>{"The file already exists, do you want to overwrite?", "Export Successful."}));
    EXPECT_FALSE(scriptedUi().fileRequests[0].confirmOverwrite);
    EXPECT_GT(QFileInfo(existing).size(), 0);
}

TEST_F(TemplatesFindTest, TheRegisteredFinderOpensInTheMenusModeAndF1ShowsItsHelp) {
    // The screen is opened by name further down, so its registration has to come first.
    registerNotes();
    header(1, QStringLiteral("Shared"), QString(), -1);
    QString title;
    QStringList names;
    // Title and names are copied out while the dialog is showing, because the test holds no finder
    // of its own to ask afterwards.
    scriptedUi().onShow(QStringLiteral("frmTemplatesFind"), [&](QDialog& d) {
        auto& finder = static_cast<frmTemplatesFind&>(d);
        title = finder.windowTitle();
        names = listed(finder);
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // sendEvent delivers the key before it returns and does not take ownership, so an event on
        // the stack is fine here.
        QCoreApplication::sendEvent(&finder, &f1);
        finder.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    // The test sets the global directly, as open() is not used; the registered screen has to pick
    // the mode up from there.
    gAllUsersMode = true;
    EXPECT_TRUE(ShowRegisteredScreen(QStringLiteral("frmTemplatesFind")));
    EXPECT_EQ(title, QStringLiteral(" Note Templates Available to All Users"));
    EXPECT_EQ(names, (QStringList{"Shared"}));
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("DisplayHelp(Template_Selection_Screen.htm)")));
}

} // namespace
} // namespace tavrel

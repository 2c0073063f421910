/*
 * Exercises the buttons of the settings screen by clicking them and checking the messages, the
 * screen's fields and the database rows that result. Settings go in before open(), and press()
 * then shows the section and clicks the button. Dialogs never wait for a person: answers are
 * queued before the press, and the messages, shown screens and file requests are read back after
 * it. The colour chooser, the UI seam, the version check, the sample hook and the screen registry
 * are state outside the fixture object, so TearDown has to put them back.
 */
#include "SettingsScreenFixture.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/ScreenRegistry.h"
#include "host/VersionDependencyValidator.h"
#include "patients/frmMedStaffFindID.h"
#include "platform/ColorChooser.h"
#include "settings/MonitorTranslateTableEditor.h"
#include "settings/SettingsNeighbours.h"
#include "shell/MainMenuCommands.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <deque>
#include <QDir>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The scripted seam, with the file and folder dialogs' requests kept.
class RecordingUi : public test::ScriptedUi {
public:
    // The request is stored before the scripted answer is taken, so a dialog that ends up
    // cancelled is recorded as well. The two overrides below follow the same order.
    QString GetOpenFileName(const FileDialogRequest& request) override {
        fileRequests.push_back(request);
        return ScriptedUi::GetOpenFileName(request);
    }
    QString GetSaveFileName(const FileDialogRequest& request) override {
        fileRequests.push_back(request);
        return ScriptedUi::GetSaveFileName(request);
    }
    QString GetExistingDirectory(const FileDialogRequest& request) override {
        fileRequests.push_back(request);
        return ScriptedUi::GetExistingDirectory(request);
    }

    // One list serves all three kinds of dialog, in the order they were asked for, so a test can
    // index it by press.
    std::vector<FileDialogRequest> fileRequests;
};

// Extends the shared settings fixture with a seam that remembers file requests, a queue of colour
// answers and helpers for messages and log rows. Tests reach the screen through press() rather
// than calling its handlers, so the lookup by name and the click wiring are covered too.
class SettingsButtons : public test::SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // Clears the version check so that a test that sets none starts without one; the editors
        // test relies on this for its first two presses.
        VersionDependencyValidator::setDependencyCheck({});
        // Must be read after the base SetUp and before setUi(), because it keeps the seam TearDown
        // puts back. Read later, it would point at this fixture's own recorder.
        mInstalled = &ui();
        setUi(&recording);
        // The parameter is both input and output: on entry it holds the colour the dialog starts
        // on, and it is overwritten only when a colour was chosen. A false return means cancelled,
        // and the caller's value then stays untouched.
        setColorChooser([this](unsigned& rgb) {
            colorDialogStarts.push_back(rgb);
            if (colorAnswers.empty()) return false;
            // Copied rather than bound by reference, since pop_front() destroys the element.
            const std::optional<unsigned> answer = colorAnswers.front();
            colorAnswers.pop_front();
            if (answer) rgb = *answer;
            return answer.has_value();
        });
    }
    // The chooser captures this object and the installed seam points at one of its members, so
    // both must go before the fixture is destroyed. The base TearDown runs last, once its own seam
    // is back in place.
    void TearDown() override {
        setColorChooser({});
        setUi(mInstalled);
        // A check or hook set by a test may capture that test's locals by reference, so leaving
        // one installed would let a later test call into dead variables.
        VersionDependencyValidator::setDependencyCheck({});
        setGenerateSampleHook({});
        // Runs for every test, including those that registered neither screen.
        for (const char* name : {"frmMedStaffFindID", "frmCodesHeader"}) UnregisterScreen(QString::fromLatin1(name));
        SettingsScreenTest::TearDown();
    }
    test::ScriptedUi& seam() { return test::scriptedUi(); }
    std::vector<FileDialogRequest>& fileRequests() { return recording.fileRequests; }
    // The answer of the next colour dialog; no value cancels, as an unanswered dialog does.
    void answerColor(std::optional<unsigned> rgb) { colorAnswers.push_back(rgb); }

    // A member, so each test gets a fresh recorder: GoogleTest builds a new fixture object per
    // test.
    RecordingUi recording;
    UiSeam* mInstalled = nullptr;
    // Answers are used first in, first out. An entry without a value and an empty queue both
    // cancel, but only the entry is consumed.
    std::deque<std::optional<unsigned>> colorAnswers;
    // The colour each dialog was opened with, recorded even when the dialog is then cancelled.
    std::vector<unsigned> colorDialogStarts;
    // Shows the section and presses the button of that name.
    void press(const QString& path, const QString& name) {
        // The section is chosen only when it is not already showing, so text a test has typed into
        // the current panel is not disturbed by choosing it again.
        if (shownPath() != path) choose(path);
        const int at = screen->FindSettingButton(name);
        // Index 0 counts as not found. A fatal assertion in a helper leaves only the helper, so
        // the calling test goes on after the failure is recorded.
        ASSERT_GT(at, 0) << name.toStdString();
        // Qt ignores click() on a disabled button. Enabling it first means the tests check what
        // the button's action does and refuses, not whether the screen greyed it out.
        screen->btnSetting[at]->setEnabled(true);
        screen->btnSetting[at]->click();
    }
    // Texts in the order shown. Comparing the whole list also proves that no extra message
    // appeared.
    QStringList texts() {
        QStringList all;
        for (const test::ShownMessage& m : messages()) all << m.text;
        return all;
    }
    long count(const QString& sql) { return scalar(sql).toLongLong(); }
    QStringList purgeLog() {
        // With no matching rows string_agg yields NULL, which becomes an empty string, and
        // SkipEmptyParts turns that into an empty list instead of a list with one blank entry. An
        // entry containing the separator itself would be counted as two.
        return scalar(QStringLiteral("select string_agg(Error, '|' order by InterfaceLogID) from InterfaceLog where "
                                     "Status = 7"))
            .toString()
            .split(u'|', Qt::SkipEmptyParts);
    }
};

// Backslashes separate the levels of a section path, and in the C++ literal each one is doubled.
const QString kLabs = QStringLiteral("HL7 Interface\\Labs");

TEST_F(SettingsButtons, AButtonWithoutAnActionNamesItself) {
    open();
    const int at = screen->FindSettingButton(QStringLiteral("HighCriticalColor"));
    ASSERT_GT(at, 0);
    // Replaces the name on a real button after the screen has been built. The message then quotes
    // the new name, which shows that the action is looked up from this property at click time.
    screen->btnSetting[at]->setProperty("Tag", QStringLiteral("NoSuchButton"));
    screen->btnSetting[at]->setEnabled(true);
    screen->btnSetting[at]->click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("This button has no functionality: NoSuchButton"));
    EXPECT_TRUE(messages()[0].title.isEmpty());
}

TEST_F(SettingsButtons, BuildersInsertTheTokenAtTheCaretAndKeepTheCaret) {
    struct Case {
        int caret;
        const char* shown;
        const char* result;
    };
    // With the caret at 3, "abcdef" splits into "abc" and "def", and the shown text X goes in as
    // %X%, giving "abc%X%def". Carets 0 and 6 cover both ends, and an empty builder text still
    // inserts its two percent signs.
    const Case cases[] = {{3, "X", "abc%X%def"}, {0, "X", "%X%abcdef"}, {6, "X", "abcdef%X%"}, {3, "", "abc%%def"}};
    putSetting(QStringLiteral("NoteExportEnabled"), QStringLiteral("True"));
    open();
    choose(QStringLiteral("Note Export\\Main"));
    for (const Case& c : cases) {
        QComboBox* builder = combo(QStringLiteral("NotesExportFileNameBuilder"));
        builder->addItem(QString::fromLatin1(c.shown));
        // The item just appended is the last one, so selecting count - 1 picks it whatever the
        // builder already listed.
        builder->setCurrentIndex(builder->count() - 1);
        QLineEdit* format = input(QStringLiteral("NotesExportFileNameFormat"))->lineEdit();
        format->setText(QStringLiteral("abcdef"));
        // Has to follow setText(), which moves the cursor to the end of the line.
        format->setCursorPosition(c.caret);
        press(QStringLiteral("Note Export\\Main"), QStringLiteral("NotesExportFileNameBuilder_btn"));
        EXPECT_EQ(format->text(), QString::fromLatin1(c.result));
        // The caret keeps its old index, so it ends up in front of the inserted token rather than
        // behind it.
        EXPECT_EQ(format->cursorPosition(), c.caret);
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(SettingsButtons, AColourChoiceIsPendingAndTheDialogStartsOnTheLastChoice) {
    putSetting(QStringLiteral("RangeChecking"), QStringLiteral("True"));
    open();
    answerColor(0x00FF00u);   // green as a Windows RGB long
    press(QStringLiteral("General\\Main"), QStringLiteral("LowCriticalColor"));
    // The choice is visible through ConfigItem at once, as the decimal string 65280, while the
    // stored row checked next still reads 255. That gap is what makes the choice pending.
    EXPECT_EQ(ConfigItem(QStringLiteral("LowCriticalColor")).toString(), QString::number(0x00FF00));
    EXPECT_EQ(stored(QStringLiteral("LowCriticalColor")).toString(), QStringLiteral("255"));
    // The long keeps red in its lowest byte, whereas the style sheet writes red first. Green is
    // the middle byte in both, so this value reads the same either way and does not test the byte
    // order.
    EXPECT_TRUE(screen->FindSettingControl(QStringLiteral("LowCriticalColor"))
                    ->styleSheet()
                    .contains(QStringLiteral("#00ff00")));
    // Cancelled: the next key keeps its colour; the dialog started on the last choice, not the stored 65535.
    answerColor(std::nullopt);
    press(QStringLiteral("General\\Main"), QStringLiteral("LowWarningColor"));
    EXPECT_EQ(ConfigItem(QStringLiteral("LowWarningColor")).toString(), QStringLiteral("65535"));
    // The first dialog starts on 0 although the stored colour is 255, and the second on the green
    // chosen in the first. The start colour therefore comes from the last choice, not from the
    // setting being edited.
    EXPECT_EQ(colorDialogStarts, (std::vector<unsigned>{0u, 0x00FF00u}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(SettingsButtons, StaffLookUpsFillTheIdAndTheName) {
    execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, MiddleName, LastName, StaffCategory) "
                           "values ('D7', 'Dana', 'Q', 'Ray', 'D')"));
    // Registers a bare dialog under the screen's name so the button has something to open; the
    // scripted handler below does the work of the real one.
    RegisterScreen(QStringLiteral("frmMedStaffFindID"), [] {
        auto d = std::make_unique<QDialog>();
        d->setObjectName(QStringLiteral("frmMedStaffFindID"));
        return d;
    });
    QStringList modes;
    seam().onShow(QStringLiteral("frmMedStaffFindID"), [&](QDialog&) {
        // The mode is noted before the size is tested, so the size is 1 during the first opening
        // and only that one returns an id.
        modes << gMedStaffFindMode;
        gFindResultID = modes.size() == 1 ? QStringLiteral("D7") : QString();
        // Both openings return Accepted. The second counts as cancelled purely because the result
        // id is empty, so the caller must go by the id and not by the dialog code.
        return int(QDialog::Accepted);
    });
    open();
    press(QStringLiteral("General\\Main"), QStringLiteral("UnknownPhysicianID_btn"));
    EXPECT_EQ(input(QStringLiteral("UnknownPhysicianID"))->text(), QStringLiteral("D7"));
    // The label joins first, middle and last name with single spaces, taken from the row inserted
    // above.
    EXPECT_EQ(qobject_cast<QLabel*>(screen->FindSettingControl(QStringLiteral("UnknownPhysicianIDLabel")))->text(),
              QStringLiteral("Dana Q Ray"));
    // Cancelled: the nurse id stays as it was.
    input(QStringLiteral("DefaultDischargeRNID"))->setText(QStringLiteral("keep"));
    press(QStringLiteral("General\\Main"), QStringLiteral("DefaultDischargeRNID_btn"));
    EXPECT_EQ(input(QStringLiteral("DefaultDischargeRNID"))->text(), QStringLiteral("keep"));
    // The physician button asks for mode D and the nurse button for mode N, in press order.
    EXPECT_EQ(modes, (QStringList{"D", "N"}));
}

TEST_F(SettingsButtons, FileAndFolderPickersFillTheirFieldAndACancelKeepsIt) {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("logo.bmp"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The file has to exist because the picker's starting path depends on it.
    QFile(existing).open(QIODevice::WriteOnly);
    putSetting(QStringLiteral("LogoFileName"), existing);
    putSetting(QStringLiteral("HelpFileLoc"), dir.filePath(QStringLiteral("missing.chm")));
    open();
    const QString files = QStringLiteral("General\\Files and Folders");
    seam().answerFile(dir.filePath(QStringLiteral("new.bmp")));
    press(files, QStringLiteral("LogoFileName_btn"));
    EXPECT_EQ(input(QStringLiteral("LogoFileName"))->text(), dir.filePath(QStringLiteral("new.bmp")));
    press(files, QStringLiteral("HelpFileLoc_btn"));   // cancelled
    // No answer was queued for this press, so the picker cancels and the field keeps its path even
    // though that file does not exist.
    EXPECT_EQ(input(QStringLiteral("HelpFileLoc"))->text(), dir.filePath(QStringLiteral("missing.chm")));
    ASSERT_EQ(fileRequests().size(), 2u);
    // An existing file is offered as the starting point. The missing help file in the second
    // request falls back to the fixed pattern instead.
    EXPECT_EQ(fileRequests()[0].initialPath, existing);
    EXPECT_EQ(fileRequests()[1].initialPath, QStringLiteral("C:\\*"));

    // Folder pickers draw on the same queue of answers as file pickers.
    seam().answerFile(dir.path());
    press(files, QStringLiteral("ServerUpdatePath_btn"));
    EXPECT_EQ(input(QStringLiteral("ServerUpdatePath"))->text(), dir.path());
    EXPECT_EQ(fileRequests().back().title, QStringLiteral("Select a folder"));
    press(files, QStringLiteral("SQLServerReportsFolder_btn"));   // cancelled
    // This setting was never written by the test, so the value that survives the cancel is the one
    // the screen filled in itself.
    EXPECT_EQ(input(QStringLiteral("SQLServerReportsFolder"))->text(), QStringLiteral("C:\\Reports\\"));
    EXPECT_TRUE(messages().empty());
}

TEST_F(SettingsButtons, PreviewsShowWhatThePanelHoldsOrSayTheServiceIsMissing) {
    putSetting(QStringLiteral("NoteExportEnabled"), QStringLiteral("True"));
    open();
    const QString path = QStringLiteral("Note Export\\Main");
    // No sample hook is set yet, so the button can only report that samples are not available.
    press(path, QStringLiteral("NotesExportPreview"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Format samples are not available in this version."));

    QStringList calls;
    // Notes each argument in one string, with the flag printed as 1 or 0, so the two previews can
    // be told apart afterwards.
    setGenerateSampleHook([&](const QString& format, std::int32_t kind, bool forFileName) {
        calls << QStringLiteral("%1/%2/%3").arg(format).arg(kind).arg(forFileName);
        return QStringLiteral("Note_123");
    });
    // The path follows the platform's rules, whatever separator the folder was typed with.
    input(QStringLiteral("NotesExportFolder"))->setText(QStringLiteral("/srv/notes\\Unsaved\\"));
    press(path, QStringLiteral("NotesExportPreview"));
    // The folder comes from the unsaved field, mixed separators included. "/srv/notes\Unsaved\"
    // plus the sample Note_123 plus .PDF becomes one path with the platform's own separator.
    EXPECT_EQ(messages().back().text, QDir::toNativeSeparators(QStringLiteral("/srv/notes/Unsaved/Note_123.PDF")));
    press(QStringLiteral("Documents\\Main"), QStringLiteral("NoteHeaderTemplateSignedPreview"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Note_123"));
    ASSERT_EQ(calls.size(), 2);
    // The file name preview passes the format, kind 0 and a true flag. The header preview passes a
    // false flag, and only its ending is compared because the template text in front is not fixed
    // by this test.
    EXPECT_EQ(calls[0], QStringLiteral("%DocID%/0/1"));
    EXPECT_TRUE(calls[1].endsWith(QStringLiteral("/0/0")));
}

TEST_F(SettingsButtons, CodeTableButtonsNameTheirTable) {
    RegisterScreen(QStringLiteral("frmCodesHeader"), [] {
        auto d = std::make_unique<QDialog>();
        d->setObjectName(QStringLiteral("frmCodesHeader"));
        return d;
    });
    QStringList keys;
    seam().onShow(QStringLiteral("frmCodesHeader"), [&](QDialog&) {
        // The key is read while the screen is being shown, which proves the button sets it before
        // opening the screen and not after.
        keys << gCodeTableKey;
        return int(QDialog::Accepted);
    });
    putSetting(QStringLiteral("UseInfoButton"), QStringLiteral("True"));
    open();
    for (const char* name : {"LabSetupBtn", "LabPanelBtn", "CodeSystemBtn"})
        press(QStringLiteral("Info Button\\Main"), QString::fromLatin1(name));
    EXPECT_EQ(keys, (QStringList{"labcodesetup", "labpanelsetup", "codesystemsetup"}));
}

TEST_F(SettingsButtons, TheUnprocessedPurgeAsksTheLevelAndRemovesOnlyWaitingMessagesOnYes) {
    // Two waiting rows with status 6 and one with status 0, so a purge that ignores the status
    // would also remove the third and fail the last check.
    execute(QStringLiteral("insert into InterfaceLog (Status, Error) values (6, 'a'), (6, 'b'), (0, 'ok')"));
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    open();
    const QString general = QStringLiteral("HL7 Interface\\General");
    press(general, QStringLiteral("InterfacePurgeUnprocessed"));   // level 3: refused before any question
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, kViewOnlyMessage);
    // The refusal is reported to the interop side as well, under the name of the denied action.
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(PurgeUnprocessed)")));
    // Emptied so that the next size check counts only the messages of the second press.
    messages().clear();
    interop->accessLevel = 4;
    seam().answer(vbNo);
    press(general, QStringLiteral("InterfacePurgeUnprocessed"));
    // Answering No leaves the question as the only message: no completion text follows, and both
    // waiting rows are still there.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, QStringLiteral("WARNING"));
    EXPECT_TRUE(messages()[0].text.startsWith(QStringLiteral("!!!WARNING!!!\r\nThis method will purge all unprocessed "
                                                             "messages from the Interface's queue.  This is IRREVERSIBLE!")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceLog where Status = 6")), 2);
    seam().answer(vbYes);
    press(general, QStringLiteral("InterfacePurgeUnprocessed"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Purge Completed successfully!"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceLog where Status = 6")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceLog where Status = 0")), 1);
}

TEST_F(SettingsButtons, TheAdmissionStagingPurgeEmptiesTheTableAndLogsTheCount) {
    // Three rows make the count in the log entry checkable: it has to say 3, the number removed,
    // although the table is empty by the time the log is read.
    for (int id : {1, 2, 3})
        execute(QStringLiteral("insert into ADTData (ADTDataID, OrgID, MsgDate, Reviewed) values ($1, 'NICU1', "
                               "dbo.CVTGetDate(), 1)"),
                {id});
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaADT"), QStringLiteral("True"));
    interop->accessLevel = 4;
    open();
    const QString path = QStringLiteral("HL7 Interface\\Admissions");
    seam().answer(vbNo);
    press(path, QStringLiteral("CorvantaADTPurgeInternal"));
    // Still the last message after No, so the refusal ends without another word and the three rows
    // remain.
    EXPECT_EQ(messages().back().text,
              QStringLiteral("You are about to purge the pending interface admission information.  These cannot be "
                             "recovered!  This is usually done in consultation with Corvanta Technical Support.\r\n"
                             "Do you wish to proceed?"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ADTData")), 3);
    seam().answer(vbYes);
    press(path, QStringLiteral("CorvantaADTPurgeInternal"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Purge was successful!"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ADTData")), 0);
    const QStringList log = purgeLog();
    // The declined purge wrote no log entry, so only the confirmed one shows up.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Purged 3 admission interface records by manual purging")));
}

TEST_F(SettingsButtons, EditorsOpenAfterTheVersionCheckAndARefusalSaysWhy) {
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaLabs"), QStringLiteral("True"));
    QStringList titles;
    // Both editors share this one screen name, and the window title is what tells them apart.
    // Returning Rejected closes each one without saving.
    seam().onShow(QStringLiteral("frmInterfaceGridView"), [&](QDialog& d) {
        titles << d.windowTitle();
        return int(QDialog::Rejected);
    });
    open();
    press(kLabs, QStringLiteral("InterfaceSetupBloodGas"));
    press(kLabs, QStringLiteral("InterfaceLabIgnoreTable"));
    EXPECT_EQ(titles, (QStringList{"Blood Gas Type Translate Table", "Ignored HIS Values"}));

    QString refusal;
    // Captures the refusal text by reference, so changing that variable between presses changes
    // the reason given without installing a new check.
    VersionDependencyValidator::setDependencyCheck([&](std::int32_t app, std::int32_t component, const QString& cs,
                                                       QString& error) {
        EXPECT_EQ(app, 2);
        EXPECT_EQ(component, 3);
        EXPECT_FALSE(cs.isEmpty());
        error = refusal;
        return false;
    });
    refusal = QStringLiteral("The interface engine is too old.");
    press(kLabs, QStringLiteral("InterfaceSetupStandardLab"));
    // A refusal with a reason quotes it after the error heading. One with an empty reason gets the
    // fixed support text below, so the user is never shown a bare heading.
    EXPECT_EQ(messages().back().text, QStringLiteral("Error: \r\nThe interface engine is too old."));
    refusal.clear();
    press(kLabs, QStringLiteral("InterfaceExportLabNames"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Could not validate version dependences.  This should not have "
                                                     "happend, please contact Corvanta for support."));
    // Still the two titles from before the check was set and no file dialog at all: a refused
    // check stops the button before it opens anything.
    EXPECT_EQ(titles.size(), 2);
    EXPECT_TRUE(fileRequests().empty());
}

TEST_F(SettingsButtons, LabNamesGoToAFileAndComeBackAndAFailedExportKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("labnames.xml"));
    execute(QStringLiteral("delete from LabNames"));
    // The second row is chosen to be awkward in XML: its type needs escaping, and its name is
    // NULL, which must come back as NULL and not as an empty string.
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable, SortOrder) values ('HGB', 'Hemoglobin', "
                           "'frmCBC', 1), ('K<&>', NULL, 'frmChem', 2)"));
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaLabs"), QStringLiteral("True"));
    interop->accessLevel = 4;
    open();
    seam().answerFile(file);
    press(kLabs, QStringLiteral("InterfaceExportLabNames"));
    // The file did not exist yet, so no overwrite question comes before the success message.
    EXPECT_EQ(texts(), (QStringList{"Export was successful!"}));
    // Read inside a lambda called on the spot, so the QFile is closed again before the screen
    // touches the same path. These bytes are the reference for the last check of the test.
    const QByteArray written = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_TRUE(written.contains("kind=\"LabNames\""));

    // Overwrite answered No leaves the file.
    seam().answerFile(file);
    seam().answer(vbNo);
    press(kLabs, QStringLiteral("InterfaceExportLabNames"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Do you want to overwrite ") + file);
    EXPECT_EQ(messages().back().title, QStringLiteral("Overwrite?"));

    // Back in: the rows as they were, stamped with the importer.
    execute(QStringLiteral("delete from LabNames"));
    // A row that is not in the file. Its absence afterwards shows that the import replaces the
    // table's contents instead of adding to them.
    execute(QStringLiteral("insert into LabNames (LabType) values ('GONE')"));
    seam().answerFile(file);
    press(kLabs, QStringLiteral("InterfaceImportLabNames"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Import was successful!"));
    // A NULL name prints as a dash, so the second row reads K<&>:-:2. Had the name come back as an
    // empty string, nothing would stand between the colons.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(LabType || ':' || coalesce(LabName, '-') || ':' || SortOrder, "
                                    "',' order by SortOrder) from LabNames"))
                  .toString(),
              QStringLiteral("HGB:Hemoglobin:1,K<&>:-:2"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabNames where UpdatedBy = 'admin'")), 2);

    // A failing export answered Yes to overwrite leaves the old file whole.
    execute(QStringLiteral("alter table InterfaceLabNameTrans rename to InterfaceLabNameTransAway"));
    // With one of the tables renamed away the export has to fail, even though the file dialog and
    // the overwrite question are both answered favourably.
    seam().answerFile(file);
    seam().answer(vbYes);
    press(kLabs, QStringLiteral("InterfaceExportLabNames"));
    EXPECT_EQ(messages().back().title, QStringLiteral("Export Failed"));
    EXPECT_TRUE(messages().back().text.startsWith(QStringLiteral("Export failed for ") + file + QStringLiteral("\r\nError: ")));
    EXPECT_EQ(messages().back().buttons, int(vbCritical));
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Compared byte for byte with the first export, so a file that was truncated or partly
    // rewritten would fail here.
    EXPECT_EQ(after.readAll(), written);
}

TEST_F(SettingsButtons, ImportsReportSkippedColumnsRefuseForeignFilesAndRecordTheMonitorChange) {
    QTemporaryDir dir;
    // Returns the full path. The local QFile flushes and closes when the lambda ends, so the
    // screen reads a complete file.
    const auto writeFile = [&](const char* name, const QByteArray& text) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    };
    // One column exists in the table and one does not. The row must still go in with its HISCode
    // while the unknown column is only reported.
    const QString monitors = writeFile(
        "monitors.xml",
        "<TavrelTranslateTables kind=\"Monitors\" version=\"1\"><Table name=\"MonitorTranslations\">"
        "<Row><Value column=\"HISCode\">HR</Value><Value column=\"Colour\">red</Value></Row>"
        "</Table></TavrelTranslateTables>");
    const QString entities = writeFile(
        "entities.xml", "<!DOCTYPE x [<!ENTITY e \"HR\">]><TavrelTranslateTables kind=\"Monitors\" version=\"1\"/>");
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaMonitors"), QStringLiteral("True"));
    QStringList viewed;
    seam().onShow(QStringLiteral("frmInterfaceFileViewer"), [&](QDialog& d) {
        // Title and text are joined so that one comparison covers both, and the list also shows
        // how often the viewer opened.
        viewed << d.windowTitle() + QStringLiteral(": ") +
                      d.findChild<QPlainTextEdit*>(QStringLiteral("txtMsg"))->toPlainText();
        return int(QDialog::Accepted);
    });
    open();
    const QString path = QStringLiteral("HL7 Interface\\Monitors");
    // A cancelled dialog records nothing.
    press(path, QStringLiteral("InterfaceImportMonitorTranslateTable"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceSettings where OptionField = 'LastORUTansTableUpdate'")),
              0);
    seam().answerFile(monitors);
    press(path, QStringLiteral("InterfaceImportMonitorTranslateTable"));
    // A skipped column is a warning in the viewer, not a message box, and the import still counts
    // as a change.
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(viewed, (QStringList{"Import Warnings and Errors: Table MonitorTranslations: the column Colour is not in "
                                   "this database and was skipped."}));
    EXPECT_EQ(scalar(QStringLiteral("select HISCode from MonitorTranslations")).toString(), QStringLiteral("HR"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceSettings where OptionField = 'LastORUTansTableUpdate'")),
              1);

    // The lab-name import refuses the monitor file; a document type declaration is refused outright.
    interop->accessLevel = 2;
    // Level 2 is enough to get past the access check, so the failure reported below comes from the
    // kind of file and not from the user's level.
    seam().answerFile(monitors);
    choose(kLabs);
    press(kLabs, QStringLiteral("InterfaceImportLabNames"));
    EXPECT_EQ(messages().back().title, QStringLiteral("Import Failed"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Import failed for ") + monitors +
                                          QStringLiteral("\r\nError: The file holds no lab-name translate tables."));
    seam().answerFile(entities);
    press(path, QStringLiteral("InterfaceImportMonitorTranslateTable"));
    EXPECT_EQ(messages().back().title, QStringLiteral("Import Failed"));
    // Still just the row from the first import, so the rejected file neither added nor removed
    // anything.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(HISCode, ',') from MonitorTranslations")).toString(),
              QStringLiteral("HR"));
    // Below data maintenance, no import.
    interop->accessLevel = 1;
    // Earlier presses have already recorded requests, so the test compares against this count. An
    // unchanged count means the refusal came before the file dialog.
    const std::size_t before = fileRequests().size();
    press(path, QStringLiteral("InterfaceImportMonitorTranslateTable"));
    EXPECT_EQ(fileRequests().size(), before);
}

TEST_F(SettingsButtons, TheMonitorEditorSavesItsRowsAndRecordsTheChange) {
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaMonitors"), QStringLiteral("True"));
    execute(QStringLiteral("insert into MonitorTranslations (HISCode, Description) values ('SPO2', 'Saturation')"));
    int saves = 0;
    seam().onShow(QStringLiteral("MonitorTranslateTableEditor"), [&](QDialog& d) {
        // The cast is unchecked and relies on the screen of this name being that editor class.
        auto& editor = static_cast<MonitorTranslateTableEditor&>(d);
        EXPECT_EQ(editor.grdRows->rowCount(), 1);
        // The stored SPO2 row is row 0, so the added one is row 1, which the edits below address.
        editor.cmdAdd_Click();
        // The same code twice, whatever blanks surround it and in any letter case.
        for (const char* twice : {"SPO2", " SPO2", "SPO2 ", "\tSPO2", "spo2"}) {
            editor.grdRows->item(1, 0)->setText(QString::fromLatin1(twice));
            // A refused save leaves the dialog open with its rows, so the same cell can be tried
            // again with the next spelling.
            EXPECT_FALSE(editor.cmdSave_Click()) << twice;
        }
        editor.grdRows->item(1, 0)->setText(QStringLiteral("\tHR\r\n"));   // stored without its blanks
        editor.grdRows->item(1, 2)->setText(QStringLiteral("HeartRate"));
        // Counted here because assertions on the outcome come only after the dialog has closed.
        // The count also proves that this handler ran.
        if (editor.cmdSave_Click()) ++saves;
        return int(QDialog::Accepted);
    });
    open();
    press(QStringLiteral("HL7 Interface\\Monitors"), QStringLiteral("InterfaceSetupMonitors"));
    EXPECT_EQ(saves, 1);
    // One message for each of the five refused spellings and none for the save that succeeded.
    EXPECT_EQ(texts(), QStringList(5, QStringLiteral("A monitor code is entered more than once.")));
    // The code is stored as HR without the tab and line break around it, and the untouched row
    // keeps its NULL target, printed as a dash.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(HISCode || '=' || coalesce(TargetField, '-'), ',' order by "
                                    "HISCode) from MonitorTranslations"))
                  .toString(),
              QStringLiteral("HR=HeartRate,SPO2=-"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InterfaceSettings where OptionField = 'LastORUTansTableUpdate'")),
              1);
}

TEST_F(SettingsButtons, FactoryResetAsksTheLevelAndRestoresTheDefaults) {
    execute(QStringLiteral("delete from LabNames"));
    execute(QStringLiteral("insert into LabNames (LabType) values ('MINE')"));
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaLabs"), QStringLiteral("True"));
    // Refuses everything and gives no reason. If the reset consulted it, the confirmation expected
    // below would be replaced by a version error.
    VersionDependencyValidator::setDependencyCheck([](std::int32_t, std::int32_t, const QString&, QString&) {
        return false;   // the reset runs without the version check
    });
    open();
    press(kLabs, QStringLiteral("InterfaceDefaultLabnames"));
    ASSERT_EQ(messages().size(), 1u);
    // The fixture's starting level is too low for this button, so the refusal is the first and
    // only message and no question is asked.
    EXPECT_EQ(messages()[0].text, kViewOnlyMessage);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(ResetLabNames)")));
    messages().clear();
    interop->accessLevel = 4;
    seam().answer(vbNo);
    press(kLabs, QStringLiteral("InterfaceDefaultLabnames"));
    EXPECT_EQ(messages().back().text, QStringLiteral("This will reset ALL translate tables to the factory defaults.\r\n"
                                                     "Are you sure you want to do this?"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabNames where LabType = 'MINE'")), 1);
    seam().answer(vbYes);
    press(kLabs, QStringLiteral("InterfaceDefaultLabnames"));
    EXPECT_EQ(messages().back().text, QStringLiteral("Reset completed successfully!"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabNames where LabType = 'MINE'")), 0);
    // The custom row is gone but the table is not empty, which separates a reset to defaults from
    // a plain delete.
    EXPECT_GT(count(QStringLiteral("select count(*) from LabNames")), 0);
    // Neither the refused press nor the one answered No left an entry. Only the completed reset
    // did, and it names the user.
    EXPECT_EQ(purgeLog().size(), 1);
    EXPECT_TRUE(purgeLog()[0].endsWith(QStringLiteral("done by admin")));
}

TEST_F(SettingsButtons, DocumentTypesAnswerHonestlyUntilTheirScreenExists) {
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaMDM"), QStringLiteral("True"));
    open();
    press(QStringLiteral("HL7 Interface\\Documents"), QStringLiteral("MDMSetupDocTypes"));
    EXPECT_EQ(texts(), (QStringList{"The screen frmInterfaceDocTypesGrid is not available in this version."}));
}

// At level 1 every button that writes, or opens what writes, asks the level of
// the settings' Save first: nothing is written, whatever the answers would be.
TEST_F(SettingsButtons, AViewOnlyUserWritesThroughNoButton) {
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaMDM"), QStringLiteral("True"));
    putSetting(QStringLiteral("DailyExtractEnabled"), QStringLiteral("True"));
    // Gives the reset button an existing value it could change, so a write would show up in the
    // comparison.
    execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values ('DailyExtractLastDay', "
                           "'03/03/26')"));
    interop->accessLevel = 1;
    open();
    // The level is lowered in two places: the one the interop object reports and the one handed to
    // the screen.
    HandAccessLevel(*screen, kViewLevel);
    // Turns each table into one string by casting whole rows to text, so a change in any column
    // shows. Sorting by that text keeps the result independent of row order, and coalesce gives an
    // empty table an empty line.
    const auto everything = [this] {
        QStringList all;
        // (Settings rows are left out: reading a key stores its default.)
        for (const char* table : {"InterfaceSettings", "InterfaceDocTypes", "LabNames", "AuditTrail",
                                  "InterfaceLog", "MonitorTranslations"})
            all << scalar(QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t")
                              .arg(QLatin1String(table)))
                       .toString();
        return all.join(u'\n');
    };
    const QString before = everything();
    // Section path first, then button name, in the order press() takes them.
    const std::pair<const char*, const char*> writing[] = {
        {"HL7 Interface\\Documents", "MDMSetupDocTypes"},
        {"Daily Extract\\General", "DailyExtractResetLastDay"},
        {"HL7 Interface\\Labs", "InterfaceSetupStandardLab"},
        {"HL7 Interface\\Labs", "InterfaceImportLabNames"},
        {"HL7 Interface\\Labs", "InterfaceDefaultLabnames"},
        {"HL7 Interface\\Labs", "CorvantaLabPurgeInternal"},
        {"HL7 Interface\\Admissions", "CorvantaADTPurgeInternal"},
        {"HL7 Interface\\General", "InterfacePurgeUnprocessed"},
        {"HL7 Interface\\Monitors", "InterfaceSetupMonitors"},
        {"HL7 Interface\\Monitors", "InterfaceImportMonitorTranslateTable"},
    };
    for (const auto& [path, name] : writing) {
        SCOPED_TRACE(name);
        // Starts each button with a clean script, because the checks below expect exactly one
        // message and leftovers from the previous button would spoil that.
        seam().reset();
        // Yes to everything and a file name ready: a button that forgot its level check would run
        // on to its write and not stop at an unanswered question.
        for (int i = 0; i < 3; ++i) seam().answer(vbYes);
        seam().answerFile(QStringLiteral("/nonexistent/table.xml"));
        press(QString::fromLatin1(path), QString::fromLatin1(name));
        EXPECT_EQ(texts(), QStringList{kViewOnlyMessage});
        EXPECT_TRUE(seam().shownScreens.empty());
        EXPECT_TRUE(fileRequests().empty());
        // Emptied even when the check above failed, so one faulty button is not reported again for
        // those after it.
        fileRequests().clear();
    }
    // Compared once after all the buttons. The snapshot includes the audit and interface logs, so
    // a refusal must not leave a row there either.
    EXPECT_EQ(everything(), before);
    // A button that writes nothing still serves.
    seam().reset();
    press(QStringLiteral("Daily Extract\\General"), QStringLiteral("DailyExtractViewLog"));
    // Viewing the log opens its screen at the same low level, so the refusals above are tied to
    // writing and do not block every button.
    EXPECT_EQ(seam().shownScreens, std::vector<QString>{QStringLiteral("frmInterfaceFileViewer")});
}

} // namespace
} // namespace tavrel

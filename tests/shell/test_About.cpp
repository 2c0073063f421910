/*
 * Checks the About box from two sides: the texts it shows and the system information button. The
 * texts come from a ProgramVersionInfo and from the VersionMatrix row of the program, which the
 * tests change before Form_Load. For the button, a temporary folder holds an ini file that takes
 * the place of the machine's registry, and small shell scripts act as viewers. Because a viewer
 * runs as a process of its own, its start is seen by the mark file it leaves, while failures are
 * read from the messages scriptedUi collected.
 */
#include "shell/frmAbout.h"

#include "Version.h"
#include "core/modRegistryFunctions.h"
#include "data/SchemaUpgrade.h"
#include "platform/UiSeam.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Fixed numbers, so the expected "Code Version 4.10.7" does not move with the version of the
// build.
ProgramVersionInfo aboutVersion4_10_7() {
    ProgramVersionInfo info;
    info.title = QStringLiteral("Tavrel");
    info.major = 4;
    info.minor = 10;
    info.revision = 7;
    info.comments = QStringLiteral("Comments.");
    info.legalNotice = QStringLiteral("Notice.");
    return info;
}

class AboutTest : public test::DbTest {};

TEST_F(AboutTest, TheSchemaKeepsTheProgramsRevisionInVersionMatrix) {
    EXPECT_EQ(scalar(QStringLiteral("select CurrRevision from VersionMatrix where AppName = 'QXL'")).toString(),
              QString::number(latestSchemaVersion()));
}

TEST_F(AboutTest, ShowsTitleCodeVersionDatabaseRevisionAndNotice) {
    execute(QStringLiteral("update VersionMatrix set CurrRevision = '5.2' where AppName = 'QXL'"));
    // A second program's row shows that the revision is picked by AppName: 5.2 must appear, not
    // 99.
    execute(QStringLiteral("insert into VersionMatrix (AppName, CurrRevision) values ('OtherApp', '99')"));
    frmAbout box(aboutVersion4_10_7());
    box.Form_Load();

    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Tavrel"));
    EXPECT_EQ(box.lblTitle->text(), QStringLiteral("Tavrel"));
    EXPECT_EQ(box.lblVersion->text(), QStringLiteral("Code Version 4.10.7"));
    EXPECT_EQ(box.lblDescription->text(), QStringLiteral("Database Version 5.2\r\n\r\nComments."));
    EXPECT_EQ(box.lblDisclaimer->text(), QStringLiteral("Notice."));
    EXPECT_EQ(box.cmdOK->text(), QStringLiteral("Close"));
    EXPECT_EQ(box.cmdSysInfo->text(), QStringLiteral("&System Info..."));
}

TEST_F(AboutTest, AMissingRevisionLeavesTheDatabaseLineEmpty) {
    // The order matters, because both statements run on the same database: the first needs the row
    // that the second deletes.
    const char* cases[] = {"update VersionMatrix set CurrRevision = null where AppName = 'QXL'",
                           "delete from VersionMatrix"};
    for (const char* statement : cases) {
        SCOPED_TRACE(statement);
        execute(QString::fromLatin1(statement));
        frmAbout box(aboutVersion4_10_7());
        box.Form_Load();
        EXPECT_EQ(box.lblDescription->text(), QStringLiteral("Database Version \r\n\r\nComments."));
    }
}

// The machine's settings in a folder of their own, and viewers that leave a
// mark beside themselves when they start.
class SystemInfoTest : public AboutTest {
protected:
    void SetUp() override {
        AboutTest::SetUp();
        ASSERT_TRUE(mFolder.isValid());
        // From here on, reads of the machine's registry go to this file, so the result does not
        // depend on the computer running the test.
        setRegistryFile(HKEY_LOCAL_MACHINE, mFolder.filePath(QStringLiteral("machine.ini")));
    }
    void TearDown() override {
        // The path is taken back while the folder still exists; mFolder is removed later, when the
        // fixture object is destroyed.
        setRegistryFile(HKEY_LOCAL_MACHINE, QString());
        AboutTest::TearDown();
    }

    // The QSettings object is local on purpose: its destructor writes the ini file, so the value
    // is on disk before the box looks for it.
    void setMachineValue(const QString& key, const QString& value) {
        QSettings machine(mFolder.filePath(QStringLiteral("machine.ini")), QSettings::IniFormat);
        machine.setValue(key, value);
    }
    // A viewer program at the relative path; it writes "<path>.started" when run.
    QString makeViewer(const QString& relativePath) {
        const QString path = mFolder.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // In the script $0 is the path it was started by, so the mark lands beside the viewer:
        // tools/MSINFO32.EXE leaves tools/MSINFO32.EXE.started.
        file.write("#!/bin/sh\necho started > \"$0.started\"\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Polls every 20 ms, since the viewer writes its mark some time after the click returns. The
    // check after the loop catches a mark made during the last sleep. A call that expects no start
    // waits out its full time.
    static bool startedWithin(const QString& viewer, int milliseconds) {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            if (QFileInfo::exists(viewer + QStringLiteral(".started"))) return true;
            QThread::msleep(20);
        }
        return QFileInfo::exists(viewer + QStringLiteral(".started"));
    }

    QTemporaryDir mFolder;
};

TEST_F(SystemInfoTest, TheViewerNamedByTheMachineSettingsStartsAndTheLocationIsNotRead) {
    const QString named = makeViewer(QStringLiteral("named/sysinfo"));
    // A working viewer in the other place, so that a look at the location setting would leave a
    // mark.
    const QString installed = makeViewer(QStringLiteral("tools/MSINFO32.EXE"));
    setMachineValue(QStringLiteral("SOFTWARE/Microsoft/Shared Tools/MSINFO/PATH"), named);
    setMachineValue(QStringLiteral("SOFTWARE/Microsoft/Shared Tools Location/MSINFO"), mFolder.filePath(QStringLiteral("tools")));

    frmAbout box(aboutVersion4_10_7());
    box.cmdSysInfo->click();

    EXPECT_TRUE(startedWithin(named, 10000));
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_FALSE(startedWithin(installed, 300));
}

TEST_F(SystemInfoTest, WithoutANamedViewerTheOneInTheSharedToolsFolderStarts) {
    // The file name is matched without regard to case.
    const QString installed = makeViewer(QStringLiteral("tools/msinfo32.exe"));
    // PATH is left unset, which is what sends the box on to the location setting.
    setMachineValue(QStringLiteral("SOFTWARE/Microsoft/Shared Tools Location/MSINFO"), mFolder.filePath(QStringLiteral("tools")));

    frmAbout box(aboutVersion4_10_7());
    box.cmdSysInfo->click();

    EXPECT_TRUE(startedWithin(installed, 10000));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(SystemInfoTest, AViewerMissingOrThatCannotStartSaysItIsUnavailable) {
    struct Case {
        const char* name;
        const char* path;       // the named viewer, relative to the folder; nullptr: not named
        const char* location;   // the shared tools folder, relative; nullptr: not named
    };
    // The second case points PATH at a missing file while the tools folder holds a viewer that
    // would run. The message is still expected, so a bad PATH does not fall back to the location.
    const Case cases[] = {
        {"a shared tools folder without the viewer", nullptr, "empty"},
        {"a named viewer that is not there", "missing/sysinfo", "tools"},
        {"a named file that is no program", "plain.txt", nullptr},
    };
    const QString installed = makeViewer(QStringLiteral("tools/MSINFO32.EXE"));
    QDir(mFolder.path()).mkpath(QStringLiteral("empty"));
    QFile plain(mFolder.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values of the round before must not carry over: without this, the PATH of the second
        // case would remain in the file.
        QFile::remove(mFolder.filePath(QStringLiteral("machine.ini")));
        if (c.path) setMachineValue(QStringLiteral("SOFTWARE/Microsoft/Shared Tools/MSINFO/PATH"), mFolder.filePath(QString::fromLatin1(c.path)));
        if (c.location)
            setMachineValue(QStringLiteral("SOFTWARE/Microsoft/Shared Tools Location/MSINFO"),
                            mFolder.filePath(QString::fromLatin1(c.location)));
        scriptedUi().reset();

        frmAbout box(aboutVersion4_10_7());
        box.Form_Load();
        box.show();
        box.cmdSysInfo->click();

        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("System Information Is Unavailable At This Time"));
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        EXPECT_EQ(scriptedUi().messages[0].buttons, int(vbOKOnly));
        EXPECT_TRUE(box.isVisible());
        box.cmdOK->click();
        EXPECT_FALSE(box.isVisible());
    }
    // Checked once after the loop, as the mark would stay on disk whichever round had started the
    // viewer.
    EXPECT_FALSE(startedWithin(installed, 300));
}

TEST_F(SystemInfoTest, NothingNamedSaysItIsUnavailableAndTheBoxStaysOpen) {
    // No ini file is written here, so both lookups find nothing.
    frmAbout box(aboutVersion4_10_7());
    box.Form_Load();
    box.show();
    box.cmdSysInfo->click();

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("System Information Is Unavailable At This Time"));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, int(vbOKOnly));
    EXPECT_TRUE(box.isVisible());
    box.cmdOK->click();
    EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutTest, ShowAboutOpensTheBoxWithThisBuildsVersion) {
    QString version;
    QString title;
    // The handler runs when the box is shown, and the texts are copied inside it because
    // ShowAbout() gives the test no box to read afterwards. Returning Rejected closes it.
    scriptedUi().onShow(QStringLiteral("frmAbout"), [&](QDialog& screen) {
        auto& box = static_cast<frmAbout&>(screen);
        version = box.lblVersion->text();
        title = box.windowTitle();
        return int(QDialog::Rejected);
    });

    ShowAbout();

    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmAbout")});
    EXPECT_EQ(version, QStringLiteral("Code Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision));
    EXPECT_EQ(title, QStringLiteral("About ") + QString::fromLatin1(kDefaultTitle));
}

TEST_F(AboutTest, TheBoxIsPhotographedForReview) {
    // Built without version data, so the box has to fill in the build's own numbers and title.
    frmAbout box;
    box.Form_Load();
    box.show();
    // Lets pending layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About ") + QString::fromLatin1(kDefaultTitle));
    EXPECT_TRUE(box.lblVersion->isVisible());
    EXPECT_EQ(box.lblVersion->text(),
              QStringLiteral("Code Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision));
    EXPECT_TRUE(box.lblDescription->text().startsWith(QStringLiteral("Database Version ")));

    const QPixmap shot = box.grab();
    ASSERT_FALSE(shot.isNull());
    // The picture goes beside the test program, not into the working directory, so its place is
    // the same wherever the run is started. Reading it back and comparing sizes shows that a whole
    // image was written.
    const QDir folder(QCoreApplication::applicationDirPath());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
    const QString path = folder.filePath(QStringLiteral("screenshots/frmAbout.png"));
    ASSERT_TRUE(shot.save(path, "PNG"));
    EXPECT_EQ(QImage(path).size(), shot.size());
    box.hide();
}

} // namespace
} // namespace tavrel

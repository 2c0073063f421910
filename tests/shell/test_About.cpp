#include "shell/frmAbout.h"

#include "Version.h"
#include "data/SchemaUpgrade.h"
#include "platform/UiSeam.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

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

TEST_F(AboutTest, SystemInfoSaysItIsUnavailableAndTheBoxStaysOpen) {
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
    frmAbout box;
    box.Form_Load();
    box.show();
    QCoreApplication::processEvents();

    const QPixmap shot = box.grab();
    ASSERT_FALSE(shot.isNull());
    const QDir folder(QCoreApplication::applicationDirPath());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
    const QString path = folder.filePath(QStringLiteral("screenshots/frmAbout.png"));
    ASSERT_TRUE(shot.save(path, "PNG"));
    EXPECT_EQ(QImage(path).size(), shot.size());
    box.hide();
}

} // namespace
} // namespace tavrel

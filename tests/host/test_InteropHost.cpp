/*
 * Checks what the program relies on from the interop host: shared state, callbacks, security
 * questions, the upgrade check, help, documents, the time zone and the database upgrade. Calls go
 * through the shared instance or a new one, and the static accessors of InteropHost show what
 * arrived, so each fixture resets that state before and after a test. Outside effects are replaced
 * or confined: a recording function stands in for the document opener, help pages carry the
 * process number, and database tests work in a database of their own. Those last tests are skipped
 * unless the environment names a server.
 */
#include "support/BuildPaths.h"
#include "host/InteropHost.h"

#include "Version.h"
#include "data/DE1.h"
#include "core/Module1.h"
#include "data/SchemaUpgrade.h"
#include "data/RuntimeError.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "support/WorkstationZone.h"
#include "data/UnitClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <libpq-fe.h>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tavrel {
namespace {

class InteropHostTest : public ::testing::Test {
protected:
    // The host's state is static and would pass from one test to the next, so it is cleared before
    // the host is installed and again in TearDown.
    void SetUp() override {
        InteropHost::resetState();
        installInteropHost();
    }
    void TearDown() override {
        InteropHost::resetState();
        resetInterop();
    }
};

// Turns a raised error into its number so that it can be compared in one expectation. 0 means that
// no RuntimeError came; an exception of another type passes through and fails the test.
template <typename Call>
long errorNumberOf(Call&& call) {
    try {
        call();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// The assertion leaves only this function, not the test that called it, and it needs a void result
// to compile. The content is flushed when the file object goes out of scope, so a reader finds it
// complete after the call.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// ---- shared state and callbacks -------------------------------------------

TEST_F(InteropHostTest, EveryInstanceAnswersAsTheSharedOne) {
    gInterop().Initialize();
    // Server and port arrive as one string, and the host splits it: "dbhost:6543" becomes dbhost
    // and 6543 in the parameters checked below.
    gInterop().SetDatabaseConnection(QStringLiteral("dbhost:6543"), QStringLiteral("tavrel"),
                                     QStringLiteral("qxlreader"), QStringLiteral("secret"));
    gInterop().SetBreakGlass(true);
    gInterop().SettingsLoaded();
    // The callbacks are given by position. Only the first, SettingAsString, is filled; the other
    // four stay empty.
    gInterop().RegisterCallbacks({[](const QString& key) { return key + QStringLiteral("=on"); }, {}, {}, {}, {}});

    // A fresh instance, as the help display and the login check use.
    auto fresh = NewInterop();
    // The session starts on the new instance, while the other settings were made on the shared
    // one. The static accessors must report all of them together.
    fresh->StartSession();
    EXPECT_TRUE(InteropHost::isInitialized());
    EXPECT_TRUE(InteropHost::breakGlassActive());
    EXPECT_TRUE(InteropHost::settingsWereLoaded());
    EXPECT_TRUE(InteropHost::sessionStarted());
    EXPECT_EQ(InteropHost::SettingAsString(QStringLiteral("AuditTrailOn")), QStringLiteral("AuditTrailOn=on"));

    const ConnectionParams ro = InteropHost::readOnlyConnection();
    EXPECT_EQ(ro.host, QStringLiteral("dbhost"));
    EXPECT_EQ(ro.port, 6543);
    EXPECT_EQ(ro.database, QStringLiteral("tavrel"));
    EXPECT_EQ(ro.user, QStringLiteral("qxlreader"));

    // The same in the other direction: a change made through the new instance replaces what the
    // shared one had set.
    fresh->SetBreakGlass(false);
    EXPECT_FALSE(InteropHost::breakGlassActive());
}

// Goes through both states of the callbacks. Before registration each call raises an error, and
// for SendNoteCallback the text is checked to name what is missing. After registration the
// arguments go in, and results and errors come out, unchanged.
TEST_F(InteropHostTest, CallbacksAreCalledWithTheirArgumentsAndRefusedWhenMissing) {
    const QDateTime day = QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
    // Nothing registered yet: each call names the missing callback.
    try {
        InteropHost::SendNoteCallback(1);
        FAIL() << "no error raised";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), err::ObjectVariableNotSet);
        EXPECT_TRUE(e.description().contains(QLatin1String("SendNoteCallback")));
    }
    EXPECT_EQ(errorNumberOf([] { InteropHost::SettingAsString(QStringLiteral("x")); }), err::ObjectVariableNotSet);
    EXPECT_EQ(errorNumberOf([] { InteropHost::IsBreakGlassActive(); }), err::ObjectVariableNotSet);
    EXPECT_EQ(errorNumberOf([&] { InteropHost::SendFlowsheetCallback(1, 2, day); }), err::ObjectVariableNotSet);
    EXPECT_EQ(errorNumberOf([] { InteropHost::ResendDocumentCallback(1, 2); }), err::ObjectVariableNotSet);

    // The callbacks write into this list by reference. The host still has them when the test body
    // ends, so nothing may call them after that.
    QStringList seen;
    InteropCallbacks callbacks;
    callbacks.SettingAsString = [&](const QString& key) { seen << key; return QStringLiteral("True"); };
    callbacks.IsBreakGlassActive = [] { return true; };
    // The three values become one text, so 17, 2.5 and 5 March are seen as "17/2.5/2024-03-05" and
    // a swapped argument would show.
    callbacks.SendFlowsheetCallback = [&](std::int32_t patient, double admit, const QDateTime& d) {
        seen << QStringLiteral("%1/%2/%3").arg(patient).arg(admit).arg(d.date().toString(Qt::ISODate));
        return QString();
    };
    callbacks.ResendDocumentCallback = [&](std::int32_t doc, std::int32_t rev) {
        seen << QStringLiteral("%1r%2").arg(doc).arg(rev);
        return QStringLiteral("Document not found");
    };
    // The result type is written out because a body that only throws would be deduced as void,
    // which does not fit a callback that returns a string.
    callbacks.SendNoteCallback = [&](std::int32_t note) -> QString {
        throw RuntimeError(3021, QStringLiteral("note gone"));
    };
    // Registered through a new instance, yet the static calls below must reach these callbacks.
    NewInterop()->RegisterCallbacks(callbacks);

    EXPECT_EQ(InteropHost::SettingAsString(QStringLiteral("BreakGlassAllowed")), QStringLiteral("True"));
    EXPECT_TRUE(InteropHost::IsBreakGlassActive());
    EXPECT_EQ(InteropHost::SendFlowsheetCallback(17, 2.5, day), QString());
    EXPECT_EQ(InteropHost::ResendDocumentCallback(40, 3), QStringLiteral("Document not found"));
    // The callbacks trap nothing: their errors reach whoever made the call.
    EXPECT_EQ(errorNumberOf([] { InteropHost::SendNoteCallback(9); }), 3021);
    EXPECT_EQ(seen, QStringList({QStringLiteral("BreakGlassAllowed"), QStringLiteral("17/2.5/2024-03-05"),
                                 QStringLiteral("40r3")}));
}

// ---- logins and access levels -----------------------------------------------

TEST_F(InteropHostTest, UntilLoginsArriveEveryUserQuestionIsRefused) {
    // With no security installed, the answers are the refusing ones: false for a login or password
    // and 0 for an access level. Reporting a denied access must still work without an error, since
    // it may happen at this early stage too.
    QXLICLInterop& host = gInterop();
    EXPECT_FALSE(host.LoginUser(QStringLiteral("admin"), QStringLiteral("admin")));
    EXPECT_FALSE(host.LoginUserWithoutPassword(QStringLiteral("admin")));
    EXPECT_EQ(host.QueryAccessLevel(QStringLiteral("Settings"), true, false, false), 0);
    EXPECT_FALSE(host.CheckScreenPassword(QStringLiteral("anything")));
    EXPECT_NO_THROW(host.NotifyAccessDenied(QStringLiteral("Settings")));
}

TEST_F(InteropHostTest, UserQuestionsGoToTheInstalledSecurity) {
    // Writes down each question it is asked, apart from the screen password, which leaves no entry
    // in the log. The list belongs to the test and is reached by pointer, because the host takes
    // ownership of this object.
    struct Recording : InteropSecurity {
        QStringList* log;
        explicit Recording(QStringList* l) : log(l) {}
        bool LoginUser(const QString& u, const QString& p) override { *log << u + u':' + p; return p == u"pw"; }
        bool LoginUserWithoutPassword(const QString& u) override { *log << u; return true; }
        std::int32_t QueryAccessLevel(const QString& f, bool a, bool b, bool c) override {
            *log << QStringLiteral("%1 %2%3%4").arg(f).arg(a).arg(b).arg(c);
            return 7;
        }
        void NotifyAccessDenied(const QString& f) override { *log << QStringLiteral("denied ") + f; }
        bool CheckScreenPassword(const QString& t) override { return t == u"open"; }
    };
    QStringList log;
    InteropHost::setSecurity(std::make_unique<Recording>(&log));
    auto host = NewInterop();
    EXPECT_TRUE(host->LoginUser(QStringLiteral("jdoe"), QStringLiteral("pw")));
    EXPECT_FALSE(host->LoginUser(QStringLiteral("jdoe"), QStringLiteral("no")));
    EXPECT_TRUE(host->LoginUserWithoutPassword(QStringLiteral("jdoe")));
    // The three flags are written as digits, so true, false, true gives "Merge 101" in the log; a
    // changed order of the flags would show there.
    EXPECT_EQ(host->QueryAccessLevel(QStringLiteral("Merge"), true, false, true), 7);
    host->NotifyAccessDenied(QStringLiteral("Merge"));
    EXPECT_TRUE(host->CheckScreenPassword(QStringLiteral("open")));
    EXPECT_EQ(log, QStringList({QStringLiteral("jdoe:pw"), QStringLiteral("jdoe:no"), QStringLiteral("jdoe"),
                                QStringLiteral("Merge 101"), QStringLiteral("denied Merge")}));

    // Taking the security away brings back the refusing state: the password "open", accepted just
    // before, is now turned down. It also happens while the log still exists, as the removed
    // object points to it.
    InteropHost::setSecurity(nullptr);
    EXPECT_FALSE(host->CheckScreenPassword(QStringLiteral("open")));
}

// ---- upgrade check ----------------------------------------------------------

TEST_F(InteropHostTest, UpgradeCheckRunsOnlyWhenSwitchedOn) {
    // A null value stands for a variable that is not set at all. Among the values tried only "1"
    // switches the check on; "yes" does not.
    struct Case { const char* value; bool skipped; };
    const Case cases[] = {{nullptr, true}, {"0", true}, {"yes", true}, {"1", false}};
    // The environment belongs to the whole process, so the value found is kept and put back at the
    // end. A null array means that the variable was unset, which is different from set but empty.
    const QByteArray saved = qgetenv("TAVREL_UPGRADE_CHECK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) qputenv("TAVREL_UPGRADE_CHECK", c.value);
        else qunsetenv("TAVREL_UPGRADE_CHECK");
        EXPECT_EQ(gInterop().IsUpgradeCheckSkipped(), c.skipped);
    }
    if (saved.isNull()) qunsetenv("TAVREL_UPGRADE_CHECK");
    else qputenv("TAVREL_UPGRADE_CHECK", saved);
}

TEST_F(InteropHostTest, AnUpgradeIsAvailableOnlyForANewerVersion) {
    // Builds the file text from the version compiled in, so the cases stay right when that version
    // changes. It ends with a line break, which the reader has to accept.
    const auto version = [](int major, int minor, int revision) {
        return QStringLiteral("%1.%2.%3\n").arg(major).arg(minor).arg(revision).toUtf8();
    };
    struct Case { const char* what; QByteArray file; bool available; };
    // The parts count from left to right: the newer minor and major versions have 0 after the
    // raised part and are still newer. Text that is no version, or no file at all, means that
    // there is no upgrade and is not an error.
    const Case cases[] = {
        {"newer revision", version(kVersionMajor, kVersionMinor, kVersionRevision + 1), true},
        {"newer minor", version(kVersionMajor, kVersionMinor + 1, 0), true},
        {"newer major", version(kVersionMajor + 1, 0, 0), true},
        {"same", version(kVersionMajor, kVersionMinor, kVersionRevision), false},
        {"older", QByteArray("0.0.0"), false},
        {"not a version", QByteArray("latest"), false},
        {"no file", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that no version.txt remains from the one before. A null
        // array writes no file, which is the last case.
        QTemporaryDir folder;
        if (!c.file.isNull()) writeFile(folder.filePath(QStringLiteral("version.txt")), c.file);
        EXPECT_EQ(gInterop().IsUpgradeAvailable(folder.path()), c.available);
    }
    // Without a folder to look in the answer is also no.
    EXPECT_FALSE(gInterop().IsUpgradeAvailable(QString()));
}

// ---- help window ------------------------------------------------------------

class InteropHelpTest : public InteropHostTest {
protected:
    // The pages lie beside the test program and not in a temporary folder, so they have to be
    // removed one by one. The list holds full paths, as one test also puts a page outside the help
    // folder.
    void TearDown() override {
        for (const QString& page : mPages) QFile::remove(page);
        InteropHostTest::TearDown();
    }
    // A page in the program's help folder, under a name no other test process uses.
    QString addHelpPage(const QString& stem, const QByteArray& html) {
        // The help folder is looked for beside the running program and made if it is not there.
        // The path goes on the list before the file is written, so even a half-written page is
        // cleaned up. The caller gets only the file name, since that is what a topic is.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
        QDir().mkpath(folder);
        const QString name = QStringLiteral("%1_%2.htm").arg(stem).arg(::getpid());
        mPages << folder + u'/' + name;
        writeFile(mPages.last(), html);
        return name;
    }
    QStringList mPages;
};

TEST_F(InteropHelpTest, ShowsTheTopicsPageInOneSharedWindow) {
    const QString bmi = addHelpPage(QStringLiteral("bmi"), "<html><body><h1>BMI calculator</h1></body></html>");
    NewInterop()->DisplayHelp(bmi);
    // Opened through a new instance but read from the static accessor: the window belongs to the
    // shared state.
    QWidget* viewer = InteropHost::helpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->objectName(), QStringLiteral("HelpViewer"));
    EXPECT_TRUE(viewer->isVisible());
    // The window must not be modal, or the screen from which help was asked could not be used
    // while it is open.
    EXPECT_FALSE(viewer->isModal());
    EXPECT_EQ(InteropHost::helpViewerText(), QStringLiteral("BMI calculator"));

    // The next request reuses the window; a screen whose page is not in the
    // help folder gets the words of the shipped page for such screens.
    QFile shipped(tavrel::test::programDir() + QStringLiteral("/help/NoHelp.htm"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(shipped.readAll()).contains(QLatin1String("No help page has been written for this screen yet.")));
    // Two topics have no page: a file name that carries the process number and so does not exist,
    // and an empty one. Both must show the notice in the window that is already open, so the
    // pointer stays the same.
    for (const QString& topic : {QStringLiteral("CBC_Screen_%1.htm").arg(::getpid()), QString()}) {
        NewInterop()->DisplayHelp(topic);
        EXPECT_EQ(InteropHost::helpViewer(), viewer);
        EXPECT_EQ(InteropHost::helpViewerText(), QStringLiteral("No help page has been written for this screen yet."))
            << topic.toStdString();
    }

    // The window closes from itself, by its button or by Escape.
    auto* close = viewer->findChild<QPushButton*>(QStringLiteral("cmdClose"));
    ASSERT_NE(close, nullptr);
    close->click();
    // Closing may destroy the window or only hide it, and either will do. The old pointer may be
    // dangling from here on, which is why the window is fetched again after the next request.
    EXPECT_FALSE(InteropHost::helpViewer() && InteropHost::helpViewer()->isVisible());
    NewInterop()->DisplayHelp(bmi);
    QWidget* again = InteropHost::helpViewer();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->isVisible());
    // The key goes to the text browser inside the window and not to the window itself, so Escape
    // has to work from the child that shows the page.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(again->findChild<QTextBrowser*>(QStringLiteral("HelpText")), &escape);
    EXPECT_FALSE(InteropHost::helpViewer() && InteropHost::helpViewer()->isVisible());
}

// Help asked for from a modal screen has to become a child window of that screen, since an
// application-modal dialog blocks input to the windows that do not belong to it. The test follows
// the window through closing, the end of the dialog and a new request.
TEST_F(InteropHelpTest, HelpAskedFromAModalScreenJoinsItAndStaysOnScreen) {
    const QString page = addHelpPage(QStringLiteral("modal"), "<p>modal help</p>");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    auto modal = std::make_unique<QDialog>();
    modal->setWindowModality(Qt::ApplicationModal);
    // The dialog sits 120 pixels from the right edge and 80 from the bottom. A help window placed
    // at its corner would run off the screen, so the check further down passes only if the
    // position is kept inside the area.
    modal->setGeometry(area.right() - 120, area.bottom() - 80, 100, 60);
    // Shown with show() and not exec(), so the dialog is modal while the test goes on without a
    // nested event loop.
    modal->show();
    ASSERT_EQ(QApplication::activeModalWidget(), modal.get());

    NewInterop()->DisplayHelp(page);
    // The guarded pointer becomes null when the window is destroyed, so the check after close()
    // works whether the window is deleted or only hidden.
    QPointer<QWidget> viewer = InteropHost::helpViewer();
    ASSERT_NE(viewer, nullptr);
    // A window of the modal screen is not blocked by it.
    EXPECT_EQ(viewer->parentWidget(), modal.get());
    // Having a parent would normally place a widget inside it; this one must remain a window of
    // its own.
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(area.contains(viewer->frameGeometry()));
    viewer->close();
    EXPECT_TRUE(viewer.isNull() || !viewer->isVisible());

    // Once the screen is gone, help opens on its own again.
    modal.reset();
    // Qt destroys children with their parent, so a help window that had only been hidden went away
    // with the dialog. The host may not use it again and must open one without a parent.
    NewInterop()->DisplayHelp(page);
    ASSERT_NE(InteropHost::helpViewer(), nullptr);
    EXPECT_EQ(InteropHost::helpViewer()->parentWidget(), nullptr);
    EXPECT_TRUE(area.contains(InteropHost::helpViewer()->frameGeometry()));
}

TEST_F(InteropHelpTest, ATopicCannotReachOutsideTheHelpFolder) {
    // A real file one folder up: a path in the topic must not find it.
    const QString outside = QStringLiteral("outside_%1.htm").arg(::getpid());
    const QString outsidePath = QCoreApplication::applicationDirPath() + u'/' + outside;
    writeFile(outsidePath, "<p>secret</p>");
    mPages << outsidePath;
    // Makes sure that the help folder exists. If it did not, a path such as "../" could fail
    // merely because its starting folder is missing, and the test would prove nothing.
    addHelpPage(QStringLiteral("inside"), "<p>inside</p>");

    // The topics try a parent path with either kind of slash, an absolute path and the parent
    // folder alone. Each must raise an error, whereas a plain name without a page only shows the
    // notice.
    for (const QString& topic : {QStringLiteral("../") + outside, QStringLiteral("..\\") + outside,
                                 QStringLiteral("/etc/passwd"), QStringLiteral("..")}) {
        SCOPED_TRACE(topic.toStdString());
        EXPECT_EQ(errorNumberOf([&] { gInterop().DisplayHelp(topic); }), err::InvalidProcedureCall);
    }
    EXPECT_FALSE(InteropHost::helpViewerText().contains(QLatin1String("secret")));
}

// ---- documents --------------------------------------------------------------

class InteropDocumentTest : public InteropHostTest {
protected:
    void SetUp() override {
        InteropHostTest::SetUp();
        // Replaces the opening of documents, so nothing is started on the machine running the
        // tests. It reads mOpenerSucceeds at each call, so a test can change the answer after
        // SetUp. It captures the fixture, which stays alive until the host is reset in TearDown.
        InteropHost::setDocumentOpener([this](const QUrl& url) {
            mOpened << url;
            return mOpenerSucceeds;
        });
    }
    // Makes a file in the temporary folder and returns its full path. The content seldom matters,
    // hence the default; the folder and its files go with the fixture.
    QString file(const QString& name, const QByteArray& content = "x") {
        const QString path = mFolder.filePath(name);
        writeFile(path, content);
        return path;
    }
    QTemporaryDir mFolder;
    QList<QUrl> mOpened;
    bool mOpenerSucceeds = true;
};

TEST_F(InteropDocumentTest, OpensWebAddressesAndDocumentFiles) {
    // The capital ending here and the capital scheme below check that neither is compared by
    // letter case.
    const QString pdf = file(QStringLiteral("nomogram.PDF"));
    const QString html = file(QStringLiteral("guide.html"));
    gInterop().OpenDocument(QStringLiteral("https://example.org/getting-started"));
    gInterop().OpenDocument(QStringLiteral("HTTP://example.org/a?b=c"));
    gInterop().OpenDocument(pdf);
    NewInterop()->OpenDocument(html);
    ASSERT_EQ(mOpened.size(), 4);
    EXPECT_EQ(mOpened[0], QUrl(QStringLiteral("https://example.org/getting-started")));
    EXPECT_EQ(mOpened[1].host(), QStringLiteral("example.org"));
    // A local file is handed over by its canonical path, with links resolved, so the expected
    // value is resolved in the same way. This matters where the temporary folder itself lies
    // behind a link.
    EXPECT_EQ(mOpened[2], QUrl::fromLocalFile(QFileInfo(pdf).canonicalFilePath()));
    EXPECT_EQ(mOpened[3], QUrl::fromLocalFile(QFileInfo(html).canonicalFilePath()));
}

TEST_F(InteropDocumentTest, RefusesAnythingThatIsNotADocument) {
    const QString script = file(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n");
    const QString program = file(QStringLiteral("setup.exe"));
    const QString desktop = file(QStringLiteral("launcher.desktop"), "[Desktop Entry]\nExec=xterm\n");
    // A folder whose name ends like a document must be refused too, so the ending alone does not
    // decide.
    QDir(mFolder.path()).mkdir(QStringLiteral("folder.pdf"));
    // A document name that leads to a script.
    const QString disguised = mFolder.filePath(QStringLiteral("report.pdf"));
    // The link is named report.pdf but leads to run.sh. It is refused only if the check looks at
    // the file the link leads to.
    ASSERT_TRUE(QFile::link(script, disguised));

    // Two numbers are expected. A target that exists but is no document, or a web address without
    // a host, gives InvalidProcedureCall. A missing file, an empty target and the other schemes,
    // ftp and javascript, give 53.
    struct Case { QString target; long error; };
    const Case cases[] = {
        {script, err::InvalidProcedureCall},
        {program, err::InvalidProcedureCall},
        {desktop, err::InvalidProcedureCall},
        {disguised, err::InvalidProcedureCall},
        {mFolder.filePath(QStringLiteral("folder.pdf")), err::InvalidProcedureCall},
        {QStringLiteral("ftp://example.org/file.pdf"), 53},
        {QStringLiteral("javascript:alert(1)"), 53},
        {QStringLiteral("https://"), err::InvalidProcedureCall},
        {mFolder.filePath(QStringLiteral("missing.pdf")), 53},
        {QString(), 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(errorNumberOf([&] { gInterop().OpenDocument(c.target); }), c.error);
    }
    // An error alone is not enough: nothing may have been handed to the opener before the refusal.
    EXPECT_TRUE(mOpened.isEmpty());
}

TEST_F(InteropDocumentTest, AFailedHandOverIsAnError) {
    // The address itself is acceptable, so the error can only come from the opener answering
    // false.
    mOpenerSucceeds = false;
    EXPECT_EQ(errorNumberOf([&] { gInterop().OpenDocument(QStringLiteral("https://example.org")); }),
              err::InvalidProcedureCall);
}

TEST_F(InteropDocumentTest, OpenExternalDocumentGoesThroughTheSameCheck) {
    const QString pdf = file(QStringLiteral("reference.pdf"));
    OpenExternalDocument(pdf, QStringLiteral("Reference"));
    // The script is created inside the call, and the refusal must come from the host's check just
    // as with OpenDocument. Only the first document may have reached the opener.
    EXPECT_EQ(errorNumberOf([&] { OpenExternalDocument(file(QStringLiteral("x.sh")), QStringLiteral("x")); }),
              err::InvalidProcedureCall);
    ASSERT_EQ(mOpened.size(), 1);
    EXPECT_EQ(mOpened[0].toLocalFile(), QFileInfo(pdf).canonicalFilePath());
}

// ---- time zone --------------------------------------------------------------

TEST_F(InteropHostTest, KeepsTheTimeZoneAndRefusesUnknownOnes) {
    // A zone may be given by its IANA name, which is kept, or by its Windows name, which is
    // translated: "Eastern Standard Time" is stored as America/New_York.
    gInterop().SetTimeZone(QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(InteropHost::timeZone().id(), QByteArray("Europe/Berlin"));
    NewInterop()->SetTimeZone(QStringLiteral("Eastern Standard Time"));
    EXPECT_EQ(InteropHost::timeZone().id(), QByteArray("America/New_York"));

    // A refused name must leave the earlier zone in place, so the new one has to be checked before
    // it is stored.
    EXPECT_EQ(errorNumberOf([] { gInterop().SetTimeZone(QStringLiteral("Mars/Olympus_Mons")); }),
              err::InvalidProcedureCall);
    EXPECT_EQ(InteropHost::timeZone().id(), QByteArray("America/New_York"));

    // An empty name is not an error; it goes back to the zone of the system.
    gInterop().SetTimeZone(QString());
    EXPECT_EQ(InteropHost::timeZone(), QTimeZone::systemTimeZone());
}

// ---- database: login check and schema upgrade --------------------------------

QString testServer() {
    const QString host = qEnvironmentVariable("PGHOST");
    const QString port = qEnvironmentVariable("PGPORT");
    return port.isEmpty() ? host : host + u':' + port;
}

class InteropDatabaseTest : public InteropHostTest {
protected:
    void SetUp() override {
        // Either variable is enough to name a server. A skip returns from SetUp at once, but
        // GoogleTest still runs TearDown, so that must cope with an admin connection that was
        // never opened.
        if (qEnvironmentVariableIsEmpty("PGHOST") && qEnvironmentVariableIsEmpty("PGPORT"))
            GTEST_SKIP() << "needs the throw-away server (scripts/test)";
        InteropHostTest::SetUp();
        // The admin connection goes to the database postgres, because PostgreSQL does not let a
        // session drop the database it is connected to.
        mAdmin.Open(test::serverParams(QStringLiteral("postgres")));
    }
    void TearDown() override {
        // The shared connection is closed before its database is dropped. The names are empty when
        // a test made no database or role, or was skipped, and then the admin connection is not
        // used.
        DE1().reset();
        DE1().CNN1.Close();
        if (!mDatabase.isEmpty())
            mAdmin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mDatabase));
        if (!mRole.isEmpty()) mAdmin.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(mRole));
        InteropHostTest::TearDown();
    }
    // An empty database with the shared connection pointed at it.
    void connectToEmptyDatabase() {
        // The process number keeps parallel runs apart. A database left behind under the same name
        // is dropped first, and FORCE ends any session still connected to it. The name is put into
        // the text because these statements take no parameters.
        mDatabase = QStringLiteral("tavrel_upgrade_%1").arg(::getpid());
        mAdmin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mDatabase));
        mAdmin.exec(QStringLiteral("CREATE DATABASE %1").arg(mDatabase));
        // The shared connection must be closed before it can be opened on the new database, and
        // DE1 is reset so that it keeps nothing from the old one.
        DE1().reset();
        DE1().CNN1.Close();
        DE1().CNN1.Open(test::serverParams(mDatabase));
    }
    // Counts the tables in all schemas but the system's own, so tables in dbo are included as
    // well.
    int tableCount() {
        PgResult r = DE1().CNN1.exec(QStringLiteral(
            "select count(*) from pg_tables where schemaname not in ('pg_catalog', 'information_schema')"));
        return QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
    }

    Connection mAdmin;
    QString mDatabase;
    QString mRole;
};

TEST_F(InteropDatabaseTest, CheckDatabaseLoginTriesARealLogin) {
    // The name is stored before the role is made, so TearDown removes the role even if the test
    // stops halfway.
    mRole = QStringLiteral("tavrel_update_%1").arg(::getpid());
    mAdmin.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(mRole));
    mAdmin.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'Upd4te!'").arg(mRole));
    const QString server = testServer();
    auto host = NewInterop();
    EXPECT_TRUE(host->CheckDatabaseLogin(server, QStringLiteral("postgres"), mRole, QStringLiteral("Upd4te!")));
    // The test server trusts local logins, so refusals come from a role or database that is not there.
    EXPECT_FALSE(host->CheckDatabaseLogin(server, QStringLiteral("postgres"), QStringLiteral("corvantauser_missing"),
                                          QStringLiteral("x")));
    EXPECT_FALSE(host->CheckDatabaseLogin(server, QStringLiteral("tavrel_no_such_db"), mRole,
                                          QStringLiteral("Upd4te!")));
    // A host that begins with a slash is taken by libpq as the folder of a Unix socket. This one
    // does not exist, so it stands for a server that cannot be reached, and the answer must be
    // false and not an exception.
    EXPECT_FALSE(host->CheckDatabaseLogin(QStringLiteral("/nonexistent/socket/folder"), QStringLiteral("postgres"),
                                          mRole, QStringLiteral("Upd4te!")));
}

TEST_F(InteropDatabaseTest, UpdateDatabaseBuildsTheSchema) {
    connectToEmptyDatabase();
    EXPECT_TRUE(gInterop().UpdateDatabase(std::int16_t(kVersionRevision)));
    EXPECT_TRUE(InteropHost::lastError().isEmpty());
    // Compared with the newest step of the build and not with a fixed number, so adding a step
    // does not break the test.
    EXPECT_EQ(appliedSchemaVersion(DE1().CNN1), latestSchemaVersion());
    // A second run finds nothing to do and still succeeds.
    EXPECT_TRUE(NewInterop()->UpdateDatabase(std::int16_t(kVersionRevision)));
}

// An older database holding rows under no parent: the program's upgrade keeps
// them and names them for the start to tell; the keys hold for new rows.
TEST_F(InteropDatabaseTest, UpdateDatabaseKeepsAndNamesRowsUnderNoParent) {
    connectToEmptyDatabase();
    // The database stops at step 120, so the rows without a parent can be stored first and the
    // remaining steps then meet them during the upgrade.
    test::applyStepsUpTo(DE1().CNN1, 120);
    test::storeRowsUnderNoParent(DE1().CNN1);
    ASSERT_TRUE(gInterop().UpdateDatabase(std::int16_t(kVersionRevision))) << InteropHost::lastError().toStdString();
    EXPECT_EQ(gInterop().UpdateFindings(), test::kFindingsOfRowsUnderNoParent);
    Connection& cn = DE1().CNN1;
    // Three template lines were stored and three must remain. Two of them have no header, as the
    // list below shows, so the upgrade may not delete rows to make its key fit.
    EXPECT_EQ(cn.exec(QStringLiteral("select count(*) from NoteTemplateLines")).value(0, 0).toInt(), 3);
    EXPECT_EQ(test::rowsUnderNoParent(cn),
              (QStringList{QStringLiteral("1 rows of infantproblems refer to no row of infants "
                                          "(infantproblems_orgid_patientid_ref)"),
                           QStringLiteral("2 rows of notetemplatelines refer to no row of notetemplateheaders "
                                          "(notetemplatelines_templateid_ref)")}));
    // Those two keys hold for new rows; a key without such rows is checked over every row.
    EXPECT_EQ(test::raisedError([&] {
                  // Template 78 has no header, so the insert must fail with 23503, PostgreSQL's
                  // state for a broken foreign key. A key marked as not validated skips the old
                  // rows but still checks new ones.
                  cn.exec(QStringLiteral("insert into NoteTemplateLines (TemplateLineID, TemplateID) values (4, 78)"));
              }).sqlState(),
              QStringLiteral("23503"));
    // The column convalidated tells whether a key was checked against all existing rows. It is
    // false for the template lines, which have rows without a parent, and true for a key that has
    // none.
    EXPECT_EQ(cn.exec(QStringLiteral("select string_agg(conname || ' ' || convalidated, ', ' order by conname) "
                                     "from pg_constraint where conname in ('notetemplatelines_templateid_ref', "
                                     "'codeclassifications_codeclassifierid_ref')"))
                  .text(0, 0),
              QStringLiteral("codeclassifications_codeclassifierid_ref true, notetemplatelines_templateid_ref false"));
    // Told once: the next upgrade has nothing to say.
    EXPECT_TRUE(NewInterop()->UpdateDatabase(std::int16_t(kVersionRevision)));
    EXPECT_EQ(gInterop().UpdateFindings(), QStringList());
}

// Another workstation's upgrade holds the database: the start asks before it
// waits for it (as long as it takes), and No ends the upgrade unstarted.
TEST_F(InteropDatabaseTest, UpdateDatabaseAsksBeforeWaitingForAnotherWorkstationsUpgrade) {
    connectToEmptyDatabase();
    // The schema is brought up to date first, so no step is due later on. The question about
    // waiting must come all the same, because the lock is taken before the upgrade looks for work.
    ASSERT_TRUE(gInterop().UpdateDatabase(std::int16_t(kVersionRevision))) << InteropHost::lastError().toStdString();
    Connection other;
    other.Open(DE1().CNN1.params());
    other.BeginTrans();
    // This lock belongs to the transaction and is held until it ends. The number must be the one
    // the upgrade itself asks for, or the two would not meet and no question would appear.
    other.exec(QStringLiteral("select pg_advisory_xact_lock(7366322)"));
    // Messages from earlier are cleared, as the counts below expect one question now and two at
    // the end.
    test::scriptedUi().messages.clear();
    test::scriptedUi().answer(vbNo);
    EXPECT_FALSE(NewInterop()->UpdateDatabase(std::int16_t(kVersionRevision)));
    EXPECT_TRUE(InteropHost::lastError().contains(QLatin1String("another workstation is upgrading")))
        << InteropHost::lastError().toStdString();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(test::scriptedUi().messages[0].text.startsWith(
        QStringLiteral("Another workstation is upgrading the database.  Wait until it has finished?")));

    // Yes: the other upgrade ends meanwhile, and this one runs.
    test::scriptedUi().answer(vbYes);
    // The hook runs while the question is shown and ends the other transaction, which frees the
    // lock. Without it the upgrade would wait for good, since the lock's holder lives in this same
    // thread.
    test::scriptedUi().onMessage = [&other](const test::ShownMessage&) { other.CommitTrans(); };
    EXPECT_TRUE(NewInterop()->UpdateDatabase(std::int16_t(kVersionRevision))) << InteropHost::lastError().toStdString();
    // The hook refers to a local connection, so it is removed before that connection goes out of
    // scope.
    test::scriptedUi().onMessage = {};
    EXPECT_EQ(test::scriptedUi().messages.size(), 2u);
}

TEST_F(InteropDatabaseTest, UpdateDatabaseReportsAFailedStepAndLeavesNothingHalfDone) {
    connectToEmptyDatabase();
    // A table in the way of the first step.
    DE1().CNN1.exec(QStringLiteral("CREATE TABLE CriticalErrorLog (Something integer)"));
    // Counted after the obstacle was created, so that table is included. Afterwards the number
    // must be the same, which shows that the tables of the failed step were rolled back.
    const int before = tableCount();
    EXPECT_FALSE(gInterop().UpdateDatabase(std::int16_t(kVersionRevision)));
    // PostgreSQL folds unquoted names to lower case, so the table name is looked for without
    // regard to case.
    EXPECT_TRUE(InteropHost::lastError().contains(QLatin1String("criticalerrorlog"), Qt::CaseInsensitive))
        << InteropHost::lastError().toStdString();
    EXPECT_EQ(appliedSchemaVersion(DE1().CNN1), 0);
    EXPECT_EQ(tableCount(), before);
}

// The start of a build whose step file differs from the one the database
// applied says which, and applies nothing (step 0001, due again, would fail).
TEST_F(InteropDatabaseTest, UpdateDatabaseTellsAStepFileChangedSinceTheDatabaseAppliedIt) {
    connectToEmptyDatabase();
    ASSERT_TRUE(gInterop().UpdateDatabase(std::int16_t(kVersionRevision)));
    Connection& cn = DE1().CNN1;
    // Hashing the stored checksum once more gives a value that differs from the real one, whatever
    // the file contains. Step 139 then looks as if its file had changed.
    cn.exec(QStringLiteral("update dbo.SchemaVersion set Checksum = md5(Checksum) where Version = 139"));
    cn.exec(QStringLiteral("delete from dbo.SchemaVersion where Version = 1"));
    EXPECT_FALSE(gInterop().UpdateDatabase(std::int16_t(kVersionRevision)));
    EXPECT_TRUE(InteropHost::lastError().contains(QLatin1String("0139_references_as_declared.sql")))
        << InteropHost::lastError().toStdString();
    // The record of step 1 must still be missing: the changed file has to be found before any due
    // step is applied, not after.
    EXPECT_EQ(cn.exec(QStringLiteral("select count(*) from dbo.SchemaVersion where Version = 1")).value(0, 0).toInt(),
              0);
}

// A site whose zone an earlier upgrade guessed (step 0091 from a UTC
// session), started by the program itself, which applies the newer steps: the
// run's clock is chosen after them, so the first run and the next read the
// same clock, the workstation's, as the site has no zone of its own.
TEST_F(InteropDatabaseTest, TheRunsClockIsChosenAfterTheStepsTheStartApplies) {
    connectToEmptyDatabase();
    ASSERT_TRUE(gInterop().UpdateDatabase(std::int16_t(kVersionRevision)));
    Connection& cn = DE1().CNN1;
    cn.exec(QStringLiteral("insert into Settings (Setting, CurrentValue) values ('SiteOrgID', 'A')"));
    // Removes only the records, not what the steps created, so the steps after 90 count as due
    // again on a schema that already has their objects.
    cn.exec(QStringLiteral("delete from dbo.SchemaVersion where Version > 90"));
    cn.exec(QStringLiteral("insert into dbo.SchemaVersion (Version, Name) values (91, 'unit_time_zone')"));
    // The setting takes its moment from the record of step 91, so it looks as if that step had
    // written it, and UTC is the zone it guessed.
    cn.exec(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                           "select 'UnitTimeZone', 'UTC', 0, 'tavrel-admin', AppliedOn::timestamp(3) "
                           "from dbo.SchemaVersion where Version = 91"));
    cn.exec(QStringLiteral("drop function if exists dbo.SaveMarkStored(uuid, timestamptz); drop table if exists dbo.SaveMarks"));
    // Asks the database session for its zone, through the shared connection as it is at the time
    // of the call, so it also works after a reopening.
    const auto sessionZone = [&cn] { return cn.exec(QStringLiteral("select current_setting('TimeZone')")).text(0, 0); };
    // Imitates a start of the program. The clock is started again while the connection is closed,
    // so the session opened next takes its zone from the new choice.
    const auto start = [&] {
        DE1().reset();
        cn.Close();
        startUnitClockAgain();
        cn.Open(test::serverParams(mDatabase));
    };
    // Makes New York the zone of the workstation until the end of the test, so that it differs
    // from the stored UTC.
    test::WorkstationZone newYork("America/New_York");
    start();
    ASSERT_EQ(sessionZone(), QStringLiteral("UTC")) << "the guess, read before the steps";
    ASSERT_TRUE(gInterop().UpdateDatabase(std::int16_t(kVersionRevision)));
    // The session must have moved to the workstation's zone although the test did not open it
    // again, and the empty unit zone says that the site has none of its own.
    EXPECT_EQ(sessionZone(), QStringLiteral("America/New_York"));
    EXPECT_EQ(runUnitTimeZone(), QString());
    // Qt's local time has to follow as well: New York is four hours behind UTC in July, which is
    // -14400 seconds.
    EXPECT_EQ(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), -4 * 3600);
    // A second start finds the steps already applied and must arrive at the same zone from the
    // beginning.
    start();
    EXPECT_EQ(sessionZone(), QStringLiteral("America/New_York"));
    EXPECT_EQ(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), -4 * 3600);
}

} // namespace
} // namespace tavrel

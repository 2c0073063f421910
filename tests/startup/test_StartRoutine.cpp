/*
 * Runs the program's start routine, Main(), inside the test process against a test database, with
 * a fake host, a scripted UI and a counter in place of the main window. The fixture writes the
 * workstation's configuration and seeds the rows, startEnds() runs the start and says whether it
 * ended the program, and the tests then compare globals, messages and the host's calls. Two routes
 * are covered: a blank command line leads to the main window, and a hand-off line with a one-time
 * access key leads to one infant's chart. Keys listed in mKeys before a start are stored when its
 * session begins.
 */
#include "Version.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modDataCombos.h"
#include "core/modErrorHandling.h"
#include "core/modRegistryFunctions.h"
#include "host/DatabaseRoles.h"
#include "host/IdleWatch.h"
#include "host/PatientContext.h"
#include "host/VersionDependencyValidator.h"
#include "host/WorkstationConfig.h"
#include "startup/modConnect.h"
#include "startup/modDBConfig.h"
#include "startup/modEncryption.h"
#include "startup/modMain.h"
#include "startup/modSettings.h"
#include "support/FakeInterop.h"
#include "support/HeldTransaction.h"
#include "support/LoggedLines.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "StartSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QPushButton>
#include <QWidget>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Tests compare this with the last message of a start, which leaves room for others before it.
const QString kUnreachableMessage = QStringLiteral(
    "Tavrel was unable to connect to the database.   Check your database connection settings from the File menu and "
    "ensure that your network is operating properly.");

// The fake host, which also stores the test's access keys when the session
// starts: right before the hand-off reads them, so that their age is exact.
struct KeyTimingInterop : test::FakeInterop {
    // The program builds the host object itself through the factory, so a test cannot reach the
    // instance. A static inside the function gives one hook for whichever instance is built.
    static std::function<void()>& onStartSession() {
        static std::function<void()> hook;
        return hook;
    }
    void StartSession() override {
        // The base class goes first, so the call is already recorded when the hook runs.
        test::FakeInterop::StartSession();
        if (onStartSession()) onStartSession()();
    }
};

// A workstation whose configuration names the test's database; the settings a
// start needs, a user, an infant and a running-copy answer of the test's own.
class StartRoutineTest : public test::DbTest {
protected:
    void SetUp() override {
        test::DbTest::SetUp();
        ASSERT_TRUE(mFolder.isValid());
        mInterop = &test::FakeInterop::install();
        // Comes after install(), so that the host built is the one with the hook. It still records
        // into the state that install() returned, which the tests read through mInterop.
        setInteropFactory([] { return std::make_unique<KeyTimingInterop>(); });
        resetInterop();
        // The age is taken off the server's own clock, so a difference between the two machines'
        // clocks does not matter. mKeys is read when the session starts, not now, so a test can
        // fill it after SetUp(). An age below zero dates the key in the future.
        KeyTimingInterop::onStartSession() = [this] {
            for (const auto& key : mKeys)
                execute(QStringLiteral("insert into SecurityAccessKeys (UserID, AccessKey, KeyTime) "
                                       "values ($1, $2, dbo.CVTGetDate() - make_interval(secs => $3))"),
                        {key.user, key.key, key.ageSeconds});
        };
        installSettingsStore();
        // Entries that would go to the machine's registry go to a file in the test's folder, as
        // does the workstation file set next.
        setRegistryFile(HKEY_LOCAL_MACHINE, mFolder.filePath(QStringLiteral("machine.ini")));
        WorkstationConfig::setFileOverride(mFolder.filePath(QStringLiteral("Tavrel.ini")));
        writeDatabaseConfig(mDatabase);
        // The answer is looked up at each start, so a test can switch mOtherCopyRunning between
        // two starts.
        setSecondCopyCheck([this] { return mOtherCopyRunning; });
        setMainWindowHook([this] { ++mMainWindowShown; });

        // These globals outlast a test, so each one starts from a known state. Where a start has
        // to set a value, the state chosen here differs from it: the lockout begins at 0 and has
        // to become 600.
        gDBConnected = false;
        gDBUpdateFailed = false;
        gAutoLockoutSeconds = 0;
        gAppCaption = QStringLiteral("Tavrel");
        gAccessKeyLifetime = 0;
        gHandOffUserID.clear();
        gHandOffMRN.clear();
        gHandOffAccessKey.clear();
        gCurrentMRN.clear();
        gDefaultState.clear();
        gBackgroundPictureID = 0;
        gInfantsRefreshOn = false;
        // This and the break-glass flag are set to true because a normal start has to turn both
        // off.
        gCallerOwnsTransaction = true;
        gBreakGlassActive = true;
        PatientContext().ClosePatient();

        test::seedStartSettings(cn());
        execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, LastName) values ('jdoe', 'Jane', 'Doe')"));
        execute(QStringLiteral("insert into SecurityInfo (MedStaffID, NormalRoleID) values ('jdoe', 3)"));
        // The second infant belongs to another site, so that a search by record number can be
        // shown to stop at the site's own infants.
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) "
                               "values ('NICU1', 7, 'M100', 'Baby', 'Doe'), ('OTHER', 8, 'M200', 'Other', 'Site')"));
    }

    void TearDown() override {
        // The idle watch is shared by the whole process and would otherwise run on into the next
        // test.
        IdleWatch::instance().stop();
        delete PatientChartLauncher::chartWindow();
        // The hooks cleared here hold a pointer to this fixture; left in place, they would be
        // called after it is destroyed.
        KeyTimingInterop::onStartSession() = nullptr;
        setSecondCopyCheck({});
        setMainWindowHook({});
        WorkstationConfig::setFileOverride(QString());
        setRegistryFile(HKEY_LOCAL_MACHINE, QString());
        gWorkstationConfig.reset();
        const QString database = mDatabase;
        test::DbTest::TearDown();
        // Roles belong to the whole PostgreSQL server and are not part of a database. They are
        // dropped after the base class has finished with the test database, since the server
        // refuses to drop a role that still owns objects or holds rights. The connection goes to
        // the postgres database for the same reason.
        if (mRolesSetUp) {
            Connection admin;
            admin.Open(test::serverParams(QStringLiteral("postgres")));
            for (const QString& role : {ownerRole(database), ownerRole(database) + QStringLiteral("_reader")})
                admin.exec(QStringLiteral("DROP ROLE IF EXISTS ") + quoteIdentifier(role));
        }
    }

    // The database configuration file and the workstation entries that lead to it.
    void writeDatabaseConfig(const QString& database) { writeDatabaseConfig(database, mFolder.path()); }
    // Writes the encrypted connection file into the folder and points the folder's workstation
    // file at it. It may be called again within a test to lead the next start or connection
    // attempt to another database.
    void writeDatabaseConfig(const QString& database, const QString& folder) {
        // Gives 0 when the variable is missing or is not a number, and the server is then named
        // without a port. A host db with port 5433 becomes db:5433.
        const int port = qEnvironmentVariableIntValue("PGPORT");
        const QString host = mServerHost.isEmpty() ? qEnvironmentVariable("PGHOST") : mServerHost;
        const QString server = host + (port ? QStringLiteral(":%1").arg(port) : QString());
        // The file holds bare lines without names, so a value is known only by its position. Each
        // value is encrypted separately, the empty ones at the end too.
        QStringList lines;
        for (const QString& value : {server, database, QStringLiteral("upd-pw"), QStringLiteral("ro-pw"),
                                     QStringLiteral("screen"), QString(), QString(), QString(), QString()})
            lines << EncryptText(value);
        const QString path = QDir(folder).filePath(QStringLiteral("db.cfg"));
        WriteDBConfigFile(path, lines);
        WorkstationConfig config;
        config.Load(folder);
        config.SetValue(kDatabaseConfigFilePathEntry, path);
        // The program logs in as the database's owner, never as the superuser.
        if (!mRolesSetUp) {
            // Done once in a test, however often the configuration is rewritten, because the roles
            // are there for the whole server.
            SetUpDatabaseRoles(cn(), ownerRole(), ownerRole() + QStringLiteral("_reader"));
            GrantTheReader(cn(), ownerRole(), ownerRole() + QStringLiteral("_reader"));
            mRolesSetUp = true;
        }
        // The login is named after the test's own database and not after the one in the argument.
        // A configuration for a database that does not exist therefore still names a role that
        // does.
        config.SetValue(QStringLiteral("DatabaseUpdateLogin"), ownerRole());
    }
    // Takes the name as an argument because TearDown() builds the role from a copy it saved before
    // the base class's teardown.
    static QString ownerRole(const QString& database) { return database + QStringLiteral("_owner"); }
    QString ownerRole() const { return ownerRole(mDatabase); }
    bool mRolesSetUp = false;
    // Where the configuration points the program, when not at the test's server itself.
    QString mServerHost;

    // Runs the start routine; true when it ended the program.
    bool startEnds(const QString& commandLine) {
        // Only the end of the program is caught. Another exception that leaves Main() fails the
        // test and is not taken for an end.
        try {
            Main(commandLine);
            return false;
        } catch (const test::ProgramEnded&) {
            return true;
        }
    }

    // The hand-off line; the key travels in the environment, as Pelidra hands it over.
    static QString handOff(const QString& user, const QString& mrn, const QString& key,
                           const QString& date = QStringLiteral("3/5/2024 10:30:00 AM")) {
        // Building the line also sets the variable for the whole process, so calling this hands a
        // key over even before a start is run.
        qputenv("TAVREL_HANDOFF_KEY", key.toUtf8());
        // For jdoe and M100 this gives Pelidra|x|jdoe|M100|3/5/2024 10:30:00 AM, five fields
        // parted by bars.
        return QStringLiteral("Pelidra|x|") + user + u'|' + mrn + u'|' + date;
    }

    long keyCount(const QString& key) {
        return scalar(QStringLiteral("select count(*) from SecurityAccessKeys where AccessKey = $1"), {key}).toInt();
    }

    struct AccessKey {
        QString user;
        QString key;
        // Seconds before the moment the session starts; -600 means ten minutes ahead of it.
        int ageSeconds;
    };

    QTemporaryDir mFolder;
    test::FakeInteropState* mInterop = nullptr;
    // Stored again at each session start and not emptied afterwards. A test that starts several
    // times clears the table or this list, or it finds more keys than it expects.
    std::vector<AccessKey> mKeys;
    bool mOtherCopyRunning = false;
    int mMainWindowShown = 0;
};

// ---- normal start -----------------------------------------------------------

TEST_F(StartRoutineTest, ABlankCommandLineIsANormalStart) {
    // A start has to drop the user id it finds, because the login comes later.
    gUserID = QStringLiteral("left over");
    ASSERT_FALSE(startEnds(QStringLiteral("   ")));

    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(mMainWindowShown, 1);
    EXPECT_FALSE(gCalledFromPelidra);
    EXPECT_FALSE(gBreakGlassActive);
    EXPECT_EQ(gUserID, QString()) << "the login is the main window's";
    EXPECT_EQ(gCommandLine, QStringLiteral("   "));
    EXPECT_TRUE(gDBConnected);
    EXPECT_FALSE(gDBUpdateFailed);
    EXPECT_EQ(VersionDependencyValidator::application(), 2);

    const QString server = qEnvironmentVariable("PGHOST") + QStringLiteral(":%1").arg(qEnvironmentVariable("PGPORT"));
    // The whole list is compared, so an extra call or a changed order fails. The login to the
    // database is checked before the host is set up, the upgrade runs before the settings are
    // read, and the session starts last.
    const QStringList expected{
        QStringLiteral("CheckDatabaseLogin(%1,%2,%3)").arg(server, mDatabase, ownerRole()),
        QStringLiteral("RegisterCallbacks"),
        QStringLiteral("Initialize"),
        QStringLiteral("SetDatabaseConnection(%1,%2,qxlreader)").arg(server, mDatabase),
        QStringLiteral("IsUpgradeCheckSkipped"),
        QStringLiteral("UpdateDatabase(%1)").arg(kVersionRevision),
        QStringLiteral("SettingsLoaded"),
        QStringLiteral("StartSession"),
    };
    EXPECT_EQ(mInterop->calls, expected);

    // The site cache and the start values.
    EXPECT_EQ(gOrgID, QStringLiteral("NICU1"));
    EXPECT_EQ(gAutoLockoutSeconds, 600);
    EXPECT_EQ(gDateDelimiter, QStringLiteral("'"));
    EXPECT_EQ(gBackgroundPictureID, 101);
    EXPECT_EQ(gGridHighlightColor, QStringLiteral("16776960"));
    EXPECT_EQ(gDefaultState, QStringLiteral("Illinois"));
    EXPECT_TRUE(gInfantsRefreshOn);
    EXPECT_FALSE(gCallerOwnsTransaction);
    // The start prepares this recordset with its cursor, lock and connection but leaves it closed.
    ASSERT_TRUE(gSharedRecordset);
    EXPECT_FALSE(gSharedRecordset->isOpen());
    EXPECT_EQ(gSharedRecordset->CursorType(), adOpenStatic);
    EXPECT_EQ(gSharedRecordset->LockType(), adLockOptimistic);
    EXPECT_EQ(gSharedRecordset->ActiveConnection(), &DE1().CNN1);
}

TEST_F(StartRoutineTest, TheHostCallsBackIntoTheProgram) {
    ASSERT_FALSE(startEnds(QString()));
    const InteropCallbacks& callbacks = mInterop->callbacks;
    ASSERT_TRUE(callbacks.SettingAsString && callbacks.IsBreakGlassActive && callbacks.SendFlowsheetCallback &&
                callbacks.ResendDocumentCallback && callbacks.SendNoteCallback);
    // The name is asked for in lower case while it is stored as SiteOrgID, so the lookup must not
    // depend on case.
    EXPECT_EQ(callbacks.SettingAsString(QStringLiteral("siteorgid")), QStringLiteral("NICU1"));
    EXPECT_FALSE(callbacks.IsBreakGlassActive());

    // Until the outbound documents are built, sending fails with a reason, never as a success.
    const QString unavailable = QStringLiteral("Sending outbound documents is not available in this version.");
    EXPECT_EQ(callbacks.SendFlowsheetCallback(7, 3, makeDateTime(QDate(2024, 3, 5))), unavailable);
    EXPECT_EQ(callbacks.ResendDocumentCallback(5, 2), unavailable);
    EXPECT_EQ(callbacks.SendNoteCallback(9), unavailable);

    OutboundSenders senders;
    // A sender answers with an empty text for success and with a reason for failure. This one
    // accepts only note 9.
    senders.SendNote = [](std::int32_t noteId) { return noteId == 9 ? QString() : QStringLiteral("no"); };
    setOutboundSenders(senders);
    // The callbacks were fetched before the sender was set and still reach it, so the sender is
    // looked up at the moment of sending. Resending has no sender yet and goes on being refused.
    EXPECT_EQ(callbacks.SendNoteCallback(9), QString());
    EXPECT_EQ(callbacks.ResendDocumentCallback(5, 2), unavailable);
    // The senders are kept outside the fixture, so they are emptied again for the tests that
    // follow.
    setOutboundSenders({});
}

TEST_F(StartRoutineTest, AnUnreachableDatabaseStillOpensTheMainWindow) {
    writeDatabaseConfig(QStringLiteral("no_such_database_here"));
    // A marker: if it is still there after the start, no site settings were read.
    gOrgID = QStringLiteral("unread");

    ASSERT_FALSE(startEnds(QStringLiteral(" ")));

    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().messages.back().text, kUnreachableMessage);
    EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Error Message"));
    EXPECT_EQ(mMainWindowShown, 1);
    EXPECT_FALSE(gDBConnected);
    // SetUp() left this at 0 and no setting was read, so the start gives the built-in 10 minutes,
    // 10 * 60 = 600 seconds, without the database.
    EXPECT_EQ(gAutoLockoutSeconds, 600);
    EXPECT_EQ(gOrgID, QStringLiteral("unread")) << "no settings are read";
    EXPECT_FALSE(gSharedRecordset) << "no start values are given";
    EXPECT_TRUE(mInterop->calls.isEmpty()) << "the host is not set up";
}

// Started while the server was down, the run connects from its Login once the
// server is up, with the start's remaining steps, and without a restart.
TEST_F(StartRoutineTest, ARunStartedWithoutItsServerConnectsOnceTheServerIsUp) {
    writeDatabaseConfig(QStringLiteral("no_such_database_here"));
    gOrgID = QStringLiteral("unread");
    ASSERT_FALSE(startEnds(QStringLiteral(" ")));
    ASSERT_FALSE(gDBConnected);

    // Still down: the user is told why, and nothing is set up.
    scriptedUi().messages.clear();
    // Each attempt reads the configuration afresh, which is why rewriting the file further down is
    // enough to make the next one succeed.
    EXPECT_FALSE(ConnectAfterStart());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QStringLiteral("Problem in connection to database: ")));
    EXPECT_FALSE(gDBConnected);
    EXPECT_EQ(gOrgID, QStringLiteral("unread"));

    // Up: connected, the settings read and the session started, the main window not shown again.
    writeDatabaseConfig(mDatabase);
    scriptedUi().messages.clear();
    mInterop->calls.clear();
    EXPECT_TRUE(ConnectAfterStart());
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(gDBConnected);
    EXPECT_EQ(gOrgID, QStringLiteral("NICU1"));
    EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("StartSession")));
    EXPECT_EQ(mMainWindowShown, 1);
    // The text is added once and not once per attempt.
    EXPECT_EQ(gAppCaption.count(QStringLiteral("Running under PostgreSQL")), 1);
    // Connected, it does nothing more.
    mInterop->calls.clear();
    // A second call while connected answers true at once, with no further call to the host.
    EXPECT_TRUE(ConnectAfterStart());
    EXPECT_TRUE(mInterop->calls.isEmpty());
}

// Started while its server is down, a run offers Login. Pressed while the
// server is still down, it tells that the server cannot be reached, and a
// window activated while that is told (the main window reads the settings when
// it is) never takes the run for connected; pressed once the server is back,
// it connects at the first press, each time.
TEST_F(StartRoutineTest, LoginConnectsAtTheFirstPressOnceTheServerIsBack) {
    test::SwitchableServer server;
    // Set before the configuration is written, since writeDatabaseConfig() takes the host from it.
    // The connection then goes to a server that the test can stop and start.
    mServerHost = server.params(mDatabase).host;
    writeDatabaseConfig(mDatabase);
    server.stop(mDatabase);
    ASSERT_FALSE(startEnds(QStringLiteral(" ")));
    ASSERT_FALSE(gDBConnected);

    // The flag is sampled at the moment a message is displayed. After the call has returned it
    // would be too late to notice that it had been true for a while.
    std::vector<bool> connectedWhileTold;
    scriptedUi().onMessage = [&](const test::ShownMessage&) { connectedWhileTold.push_back(gDBConnected); };
    // Repeated because a failed attempt, or a connection lost after a good one, could leave
    // something behind that only the next round meets.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        scriptedUi().messages.clear();
        connectedWhileTold.clear();
        EXPECT_FALSE(ConnectAfterStart());
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(scriptedUi().messages[0].text.contains(QStringLiteral("cannot be reached")))
            << scriptedUi().messages[0].text.toStdString();
        EXPECT_EQ(connectedWhileTold, std::vector<bool>{false});
        EXPECT_FALSE(gDBConnected);

        server.start();
        scriptedUi().messages.clear();
        EXPECT_TRUE(ConnectAfterStart());
        EXPECT_TRUE(scriptedUi().messages.empty());
        EXPECT_TRUE(gDBConnected);
        EXPECT_EQ(gOrgID, QStringLiteral("NICU1"));
        // A query over the new connection shows that it works, beyond the flag saying so.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from Infants")).toInt(), 2);

        // Down again, for a run that did not get its connection.
        server.stop(mDatabase);
        // Stopping the server does not change the flag. Left at true, the next ConnectAfterStart()
        // would return at once without trying to connect.
        gDBConnected = false;
    }
    // The handler refers to variables of this test, while the scripted UI lives on after it.
    scriptedUi().onMessage = nullptr;
}

TEST_F(StartRoutineTest, AnUnreachableDatabaseEndsAHandOff) {
    writeDatabaseConfig(QStringLiteral("no_such_database_here"));
    // A normal start without its database still opens the main window, where the user can try
    // again. A hand-off has nothing of the kind to open, so it ends the program.
    EXPECT_TRUE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("K1"))));
    EXPECT_EQ(scriptedUi().messages.back().text, kUnreachableMessage);
    EXPECT_EQ(mMainWindowShown, 0);
}

TEST_F(StartRoutineTest, AFailedSchemaUpgradeOffersNoSession) {
    mInterop->updateSucceeds = false;
    mInterop->updateFailureReason = QStringLiteral("permission denied for schema dbo");
    ASSERT_FALSE(startEnds(QString()));
    EXPECT_TRUE(gDBUpdateFailed);
    EXPECT_EQ(mMainWindowShown, 1);
    // The failed upgrade stops the session but not the reading of the settings, as the next check
    // shows.
    EXPECT_FALSE(mInterop->calls.contains(QStringLiteral("StartSession")));
    EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("SettingsLoaded")));
    // The user learns why Login stays disabled.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The database could not be brought up to date, so nobody can log in until it is.  "
                             "Reason: permission denied for schema dbo"));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));

    // A hand-off ends without a word.
    scriptedUi().reset();
    mInterop->calls.clear();
    mMainWindowShown = 0;
    mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), 0}};
    EXPECT_TRUE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("K1"))));
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(mMainWindowShown, 0);
    // In a hand-off the failed upgrade ends the start before the settings are read, earlier than
    // in the normal start above.
    EXPECT_FALSE(mInterop->calls.contains(QStringLiteral("SettingsLoaded")));
    EXPECT_EQ(gUserID, QString());
}

TEST_F(StartRoutineTest, RowsTheUpgradeFoundUnderNoParentAreToldAndTheStartGoesOn) {
    // Findings do not make the upgrade a failure: the session starts as usual. Each finding gets
    // its own line in a single message.
    mInterop->updateFindings = {QStringLiteral("12 rows of NoteTemplateLines refer to no template"),
                                QStringLiteral("1 row of InfantProblems refers to no infant")};
    ASSERT_FALSE(startEnds(QString()));
    EXPECT_FALSE(gDBUpdateFailed);
    EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("StartSession")));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The database was brought up to date.  It holds rows that refer to rows no longer stored; "
                             "they were kept:\n\n12 rows of NoteTemplateLines refer to no template\n"
                             "1 row of InfantProblems refers to no infant"));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Database Upgrade"));
}

TEST_F(StartRoutineTest, ASecondCopyIsRefusedWhileStartupCheckIsOn) {
    struct Case {
        const char* startupCheck;
        bool otherCopy;
        bool refused;
    };
    // The refusal needs both the setting and another copy, so each of the other two cases takes
    // one of them away.
    const Case cases[] = {{"True", true, true}, {"False", true, false}, {"True", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.startupCheck) + (c.otherCopy ? " with another copy" : " alone"));
        test::putStartSetting(cn(), QStringLiteral("StartupCheck"), QString::fromLatin1(c.startupCheck));
        mOtherCopyRunning = c.otherCopy;
        scriptedUi().reset();
        // Cleared for each case, because a StartSession left over from an earlier start would hide
        // a missing one or contradict a refusal.
        mInterop->calls.clear();
        mMainWindowShown = 0;

        EXPECT_EQ(startEnds(QString()), c.refused);
        EXPECT_EQ(mMainWindowShown, c.refused ? 0 : 1);
        EXPECT_EQ(mInterop->calls.contains(QStringLiteral("StartSession")), !c.refused);
        if (c.refused) {
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_EQ(scriptedUi().messages[0].text,
                      QStringLiteral("The application is already running.  This instance will be terminated."));
            EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        } else {
            EXPECT_TRUE(scriptedUi().messages.empty());
        }
    }
}

// A setting of the wrong kind stored by SQL (or carried over in an older
// database): the start tells it, naming the setting and what it holds, and
// runs on with the built-in default; no critical display, no error number.
TEST_F(StartRoutineTest, ASettingOfTheWrongKindIsToldAndTheStartRunsOn) {
    // The "600" is a proper number but lies above the limit of 546 minutes, so it is treated like
    // the text "abc". "Yes" is not accepted as a truth value either.
    const struct {
        const char* key;
        const char* value;
        const char* told;
        std::int32_t lockoutSeconds;
    } cases[] = {
        {"AutoLockoutMinutes", "abc",
         "The site setting AutoLockoutMinutes holds \"abc\", which is not a whole number from 0 to 546: 10 is used "
         "until an administrator corrects it.",
         600},
        {"AutoLockoutMinutes", "600",
         "The site setting AutoLockoutMinutes holds \"600\", which is not a whole number from 0 to 546: 10 is used "
         "until an administrator corrects it.",
         600},
        {"StartupCheck", "Yes",
         "The site setting StartupCheck holds \"Yes\", which is not True or False: True is used until an "
         "administrator corrects it.",
         600},
        {"StartupCheck", "maybe",
         "The site setting StartupCheck holds \"maybe\", which is not True or False: True is used until an "
         "administrator corrects it.",
         600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        // Both settings go back to good values before the case spoils one, since a stored value
        // outlasts the case that wrote it.
        test::putStartSetting(cn(), QStringLiteral("AutoLockoutMinutes"), QStringLiteral("10"));
        test::putStartSetting(cn(), QStringLiteral("StartupCheck"), QStringLiteral("True"));
        test::putStartSetting(cn(), QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        scriptedUi().reset();
        mInterop->calls.clear();
        mMainWindowShown = 0;
        // Emptied so that a number found after the start can only come from it.
        gErrNumber.clear();
        ASSERT_FALSE(startEnds(QString()));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QString::fromUtf8(c.told)))
            << scriptedUi().messages[0].text.toStdString();
        EXPECT_NE(scriptedUi().messages[0].title, QStringLiteral("Critical Error"));
        EXPECT_TRUE(gErrNumber.isEmpty());
        EXPECT_EQ(gAutoLockoutSeconds, c.lockoutSeconds);
        EXPECT_EQ(mMainWindowShown, 1);
        EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("StartSession")));
    }
    // With another copy running, the default of StartupCheck (on) refuses the second copy as "True" would.
    test::putStartSetting(cn(), QStringLiteral("StartupCheck"), QStringLiteral("Yes"));
    mOtherCopyRunning = true;
    scriptedUi().reset();
    EXPECT_TRUE(startEnds(QString()));
    // The unreadable setting is told first and the refusal follows, because the default has to be
    // chosen before it can be applied.
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_TRUE(scriptedUi().messages[0].text.contains(QStringLiteral("StartupCheck")));
    EXPECT_EQ(scriptedUi().messages[1].text,
              QStringLiteral("The application is already running.  This instance will be terminated."));
}

// Every setting the start reads, stored as Null, blank, a wrong text or a
// huge number (by SQL, or carried over in an older database): the start runs
// on to the main window; a value that does not read is told at most once,
// naming the setting, never by the critical display. Only a blank site (its
// own test) ends the start. (The login's keys: frmMainLoginTest.)
TEST_F(StartRoutineTest, EverySettingTheStartReadsIsToldAtMostOnceAndNoneStopsTheStart) {
    // The start is run first and the window counter and error number are read after it; the order
    // of the conditions matters. The answer is true only for a start that ran on, opened the
    // window exactly once and recorded no error.
    const auto start = [&] {
        mMainWindowShown = 0;
        gErrNumber.clear();
        return !startEnds(QString()) && mMainWindowShown == 1 && gErrNumber.isEmpty();
    };
    QStringList keys;
    {
        // The list of settings comes from watching a real start, so a setting that the start
        // begins to read later is covered without a change here. The recorder ends with its block,
        // before the sweep causes reads of its own.
        test::SettingsReadRecorder recorder;
        ASSERT_TRUE(start());
        keys = recorder.keys();
    }
    EXPECT_TRUE(scriptedUi().messages.empty());
    // Guards against an empty or partial recording, with which the sweep below would pass while
    // checking little.
    for (const char* key : {"DefaultState", "StartupCheck", "AutoLockoutMinutes", "MedicationDisplayType"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    // The last of the four values has 20 digits and is too large for a 64-bit integer, so it tests
    // overflow where "abc" tests unreadable text.
    test::sweepStoredSettings(cn(), keys,
                              {QVariant(), QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("99999999999999999999")},
                              start);

    // No state: the new site's, told; no running-copy check: the new site's, which refuses a second copy.
    test::putStartSetting(cn(), QStringLiteral("DefaultState"), QVariant());
    test::putStartSetting(cn(), QStringLiteral("StartupCheck"), QVariant());
    scriptedUi().reset();
    ASSERT_TRUE(start());
    EXPECT_EQ(gDefaultState, QStringLiteral("Illinois"));
    // Two settings are Null in this start, so the text is searched for among all the messages and
    // not expected at a fixed place.
    QStringList texts;
    for (const auto& m : scriptedUi().messages) texts << m.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("The site setting DefaultState holds no value, which is not text: "
                                              "Illinois is used until an administrator corrects it.")))
        << texts.join(u'|').toStdString();
    mOtherCopyRunning = true;
    scriptedUi().reset();
    EXPECT_TRUE(startEnds(QString()));
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_TRUE(scriptedUi().messages.front().text.startsWith(
        QStringLiteral("The site setting StartupCheck holds no value, which is not True or False: True is used")))
        << scriptedUi().messages.front().text.toStdString();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("The application is already running.  This instance will be terminated."));
}

TEST_F(StartRoutineTest, TheFirstCopyHoldsTheLockForItsRun) {
    // Outside the test's folder: the copy keeps its lock until the process ends.
    const QString path =
        QDir::temp().filePath(QStringLiteral("tavrel_copy_test_%1.lock").arg(QCoreApplication::applicationPid()));
    {
        // The lock is given up when this block ends, which is what lets the attempt after it
        // succeed.
        QLockFile runningCopy(path);
        // The 0 means not to wait: the lock is either free now or refused.
        ASSERT_TRUE(runningCopy.tryLock(0));
        EXPECT_FALSE(LockRunningCopy(path)) << "a live holder means another copy runs";
    }
    EXPECT_TRUE(LockRunningCopy(path));
    // A lock file refuses a second QLockFile even within one process. The copy therefore has to
    // remember that it already holds the lock, or it would take itself for another copy.
    EXPECT_TRUE(LockRunningCopy(path)) << "asking again from the same copy";
    QLockFile laterCopy(path);
    EXPECT_FALSE(laterCopy.tryLock(0));
}

// Another local user can neither hold nor replace the lock: it lives in a folder
// only this user may enter.
TEST_F(StartRoutineTest, TheLockLivesInAFolderOnlyTheUserCanEnter) {
    const QFileInfo lock(RunningCopyLockPath());
    EXPECT_EQ(lock.fileName(), QStringLiteral("Tavrel.lock"));
    const QFileInfo folder(lock.absolutePath());
    ASSERT_TRUE(folder.isDir());
    EXPECT_EQ(folder.ownerId(), ::getuid());
    // The rights of the group and of all other users together; the check below fails if even one
    // of them is set.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(folder.permissions() & others, QFile::Permissions()) << folder.absoluteFilePath().toStdString();
}

// Two data folders served by one program: a run reads the workstation file of
// its own data folder and keeps its running-copy lock there, so it neither
// connects to the other folder's database nor refuses the other's start.
TEST_F(StartRoutineTest, EachDataFolderHasItsOwnWorkstationFileAndLock) {
    // Kept apart from the value, because qgetenv() gives an empty result both for a variable that
    // is missing and for one that is empty.
    const bool wasSet = qEnvironmentVariableIsSet(WorkstationConfig::kDataFolderVariable);
    const QByteArray saved = qgetenv(WorkstationConfig::kDataFolderVariable);
    // Runs however the test is left, also when an ASSERT returns early, so the variable does not
    // leak into the tests that follow.
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv(WorkstationConfig::kDataFolderVariable, saved);
        else
            qunsetenv(WorkstationConfig::kDataFolderVariable);
    });
    const QString ours = mFolder.filePath(QStringLiteral("ours"));
    const QString theirs = mFolder.filePath(QStringLiteral("theirs"));
    const QString elsewhere = mDatabase + QStringLiteral("_elsewhere");
    // The two folders get the same layout and differ in the database they name, so the database a
    // run reaches tells which file it read.
    for (const auto& [folder, database] : {std::pair{ours, mDatabase}, std::pair{theirs, elsewhere}}) {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/config")));
        writeDatabaseConfig(database, folder + QStringLiteral("/config"));
    }
    // The fixture's file would otherwise take precedence over the data folder that this test is
    // about.
    WorkstationConfig::setFileOverride(QString());

    // Our run goes to our database and holds our lock ...
    qputenv(WorkstationConfig::kDataFolderVariable, ours.toUtf8());
    // Takes away the fixture's scripted answer, so that the start checks for another copy with its
    // lock file.
    setSecondCopyCheck({});
    test::putStartSetting(cn(), QStringLiteral("StartupCheck"), QStringLiteral("True"));
    ASSERT_FALSE(startEnds(QString()));
    EXPECT_EQ(gWorkstationConfig->fileName(), ours + QStringLiteral("/config/Tavrel.ini"));
    // The start above belongs to this same process, so asking again succeeds; the separate
    // QLockFile below plays the second copy.
    ASSERT_TRUE(LockRunningCopy(RunningCopyLockPath()));
    QLockFile ourSecondCopy(RunningCopyLockPath());
    EXPECT_EQ(ourSecondCopy.fileName(), ours + QStringLiteral("/config/Tavrel.lock"));
    EXPECT_FALSE(ourSecondCopy.tryLock(0)) << "a second copy on our data is refused";

    // ... theirs goes to their database (which this server does not have), and their lock is free.
    qputenv(WorkstationConfig::kDataFolderVariable, theirs.toUtf8());
    scriptedUi().reset();
    ASSERT_FALSE(startEnds(QString()));
    EXPECT_EQ(gWorkstationConfig->fileName(), theirs + QStringLiteral("/config/Tavrel.ini"));
    EXPECT_FALSE(gDBConnected);
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().messages.back().text, kUnreachableMessage);
    const QString theirLock = RunningCopyLockPath();
    EXPECT_EQ(theirLock, theirs + QStringLiteral("/config/Tavrel.lock"));
    QLockFile theirCopy(theirLock);
    // The start above did not connect and has not taken this lock itself, or the attempt would
    // fail for that reason.
    EXPECT_TRUE(theirCopy.tryLock(0)) << "our copy does not stand in their way";

    // Without a data folder: the program folder's file and the user's own lock, as before.
    qunsetenv(WorkstationConfig::kDataFolderVariable);
    EXPECT_EQ(WorkstationConfig::Folder(), QCoreApplication::applicationDirPath());
    // The user's own lock lies outside the test's folder, where both data folders are.
    EXPECT_FALSE(RunningCopyLockPath().startsWith(mFolder.path()));
}

TEST_F(StartRoutineTest, AnUnreadableWorkstationConfigurationEndsTheStart) {
    // A folder where the file should be cannot be read as one.
    WorkstationConfig::setFileOverride(mFolder.path());
    // Both messages are told before the end: the file could neither be written nor read. The
    // database and the host are not reached.
    EXPECT_TRUE(startEnds(QString()));
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The workstation config file could not be written to.\r\nThis usually occurs when you do "
                             "not have access to write to the folder QXL is intalled into or the file is in Read Only "
                             "mode.  Please contact your network administrator or Corvanta Technical Support for "
                             "assistance."));
    EXPECT_EQ(scriptedUi().messages[1].text,
              QStringLiteral("There was a problem reading the workstation configuration file.  Please contact "
                             "Corvanta Technical Support and report this error."));
    EXPECT_TRUE(scriptedUi().messages[0].title.isEmpty());
    EXPECT_TRUE(scriptedUi().messages[1].title.isEmpty());
    EXPECT_EQ(mMainWindowShown, 0);
    EXPECT_TRUE(mInterop->calls.isEmpty());
}

TEST_F(StartRoutineTest, AMalformedHandOffLineIsUnexpected) {
    struct Case {
        const char* line;
        const char* number;
    };
    // The first line has four fields, so reading the fifth, the date, fails with number 9. The
    // second has all five, but its date cannot be converted, which gives 13. These lines are
    // written out and not built with handOff(), so no key is placed in the environment.
    const Case cases[] = {{"Pelidra|x|jdoe|M100", "9"}, {"Pelidra|x|jdoe|M100|not a date", "13"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(startEnds(QString::fromLatin1(c.line)));
        EXPECT_EQ(gErrNumber, QString::fromLatin1(c.number));
        EXPECT_EQ(gErrModule, QStringLiteral("modMain"));
        EXPECT_EQ(gErrProcedure, QStringLiteral("Main - Init"));
        // The flag is set before the rest of the line is taken apart, so it holds even when the
        // line turns out to be malformed.
        EXPECT_TRUE(gCalledFromPelidra);
        EXPECT_TRUE(mInterop->calls.isEmpty());
    }
}

// ---- the hand-off -------------------------------------------------------------

TEST_F(StartRoutineTest, AKeyOfSixtySecondsOpensTheInfantsChart) {
    // 60 seconds is the oldest age still accepted; the next test refuses 61. The keys of the other
    // user lie on either side of the purge: 120 seconds is too old, 10 is fresh, and -600 is ten
    // minutes ahead.
    mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), 60},
             {QStringLiteral("other"), QStringLiteral("STALE"), 120},
             {QStringLiteral("other"), QStringLiteral("FRESH"), 10},
             {QStringLiteral("other"), QStringLiteral("FUTURE"), -600}};

    // The user id is handed over in capitals. The host is asked with it as given, while the
    // program goes on with the spelling stored for the user.
    ASSERT_FALSE(startEnds(handOff(QStringLiteral("JDOE"), QStringLiteral("M100"), QStringLiteral("K1"))));

    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(gCalledFromPelidra);
    // SetUp() set this to 0, so the 60 comes from the start.
    EXPECT_EQ(gAccessKeyLifetime, 60);
    EXPECT_EQ(keyCount(QStringLiteral("K1")), 0) << "a key serves one start";
    EXPECT_EQ(keyCount(QStringLiteral("STALE")), 0) << "stale keys are purged after an accepted one";
    EXPECT_EQ(keyCount(QStringLiteral("FRESH")), 1);
    EXPECT_EQ(keyCount(QStringLiteral("FUTURE")), 0) << "keys dated in the future are purged too";

    EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("LoginUserWithoutPassword(JDOE)")));
    EXPECT_EQ(gUserID, QStringLiteral("jdoe")) << "as stored";
    EXPECT_EQ(gCurrentPatientID, 7);
    EXPECT_EQ(gCurrentMRN, QStringLiteral("M100"));
    EXPECT_EQ(gCurrentDate, makeDateTime(QDate(2024, 3, 5), QTime(10, 30)));
    Recordset& infants = DE1().rs(QStringLiteral("Infants"));
    // The recordset is left open on the infant's row.
    ASSERT_TRUE(infants.isOpen());
    EXPECT_EQ(infants[QStringLiteral("PatientID")].Value().toInt(), 7);

    EXPECT_EQ(PatientContext::currentPatientID(), 7);
    EXPECT_EQ(PatientContext::openedBy(), QStringLiteral("frmInitialEntry.Load_Patient_Info"));
    ASSERT_TRUE(PatientChartLauncher::chartWindow());
    EXPECT_TRUE(PatientChartLauncher::chartWindow()->isVisible());
    EXPECT_EQ(mMainWindowShown, 0) << "the chart, not the main window, keeps the program running";
}

TEST_F(StartRoutineTest, AKeyOfSixtyOneSecondsOrDatedInTheFutureIsRefused) {
    for (const int age : {61, -600}) {
        SCOPED_TRACE(age);
        // A refused start does not purge, so the stale key of the first round would still be there
        // and be counted twice.
        execute(QStringLiteral("delete from SecurityAccessKeys"));
        scriptedUi().reset();
        mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), age},
                 {QStringLiteral("other"), QStringLiteral("STALE"), 120}};

        EXPECT_TRUE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("K1"))));

        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("Access key has expired.  Access to Tavrel from Pelidra is not authorized."));
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Entry Error Message"));
        // A key that is refused for its age is deleted all the same, so it cannot be tried again.
        EXPECT_EQ(keyCount(QStringLiteral("K1")), 0);
        EXPECT_EQ(keyCount(QStringLiteral("STALE")), 1) << "no purge after a refused key";
        EXPECT_EQ(gUserID, QString());
        EXPECT_FALSE(PatientChartLauncher::chartWindow());
    }
}

// Rows of any age, however far off, neither fail the hand-off nor escape the purge.
TEST_F(StartRoutineTest, KeysDatedFarOffAreRefusedAndPurgedWithoutError) {
    // The two infinite moments have no age in seconds that could be calculated, so a comparison
    // built on such a difference could raise an error in the server.
    for (const char* moment : {"1800-01-01", "9999-12-31 23:59:59", "infinity", "-infinity"}) {
        SCOPED_TRACE(moment);
        execute(QStringLiteral("delete from SecurityAccessKeys"));
        // Inserted directly because mKeys can express only an age in whole seconds. The hook adds
        // nothing in this first start, as mKeys is empty at the top of each round.
        execute(QStringLiteral("insert into SecurityAccessKeys (UserID, AccessKey, KeyTime) values "
                               "('jdoe', 'FAR', $1::timestamp), ('other', 'STALE', $1::timestamp)"),
                {QString::fromLatin1(moment)});
        scriptedUi().reset();
        EXPECT_TRUE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("FAR"))));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("Access key has expired.  Access to Tavrel from Pelidra is not authorized."));
        EXPECT_EQ(keyCount(QStringLiteral("FAR")), 0);

        // The refused start left the far-off STALE key in the table. Only a start with an accepted
        // key purges, so a second one follows.
        mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), 0}};
        scriptedUi().reset();
        ASSERT_FALSE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("K1"))));
        EXPECT_TRUE(scriptedUi().messages.empty());
        EXPECT_EQ(gCurrentPatientID, 7);
        EXPECT_EQ(keyCount(QStringLiteral("STALE")), 0) << "the purge removes it";
        // Emptied so that the first start of the next round does not store K1 again.
        mKeys.clear();
        delete PatientChartLauncher::chartWindow();
    }
}

// The key never rides on the command line, which every local user can list: one
// that does is spent unused, and the one in the environment is not handed on.
TEST_F(StartRoutineTest, AKeyOnTheCommandLineIsSpentAndRefused) {
    mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), 0}};
    // The line now has a sixth field, and handOff() has put the same key in the environment too.
    // The key is fresh, so only its place on the line can be the reason for the refusal.
    const QString line = handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("K1")) +
                         QStringLiteral("|K1");
    EXPECT_TRUE(startEnds(line));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("No access key was found.  Access to Tavrel from Pelidra is not authorized."));
    EXPECT_EQ(keyCount(QStringLiteral("K1")), 0);
    EXPECT_EQ(gUserID, QString());
    // A variable left set would be inherited by every program started from this one.
    EXPECT_FALSE(qEnvironmentVariableIsSet("TAVREL_HANDOFF_KEY"));

    // An empty last field is no key at all.
    mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K2"), 0}};
    scriptedUi().reset();
    // The closing bar makes a sixth field that is empty. It is ignored and the key from the
    // environment is used.
    ASSERT_FALSE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("K2")) +
                           QStringLiteral("|")));
    EXPECT_EQ(gUserID, QStringLiteral("jdoe"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("TAVREL_HANDOFF_KEY"));
}

// Another start spends the key while this one is on its way: the server holds
// this one until the other's delete is final, and it then finds no key.
TEST_F(StartRoutineTest, OfTwoStartsWithOneKeyOnlyOnePasses) {
    std::unique_ptr<test::HeldTransaction> other;
    // Replaces the fixture's hook, so mKeys plays no part. The key is stored and then deleted in a
    // second transaction that stays open, just before the start looks for it.
    KeyTimingInterop::onStartSession() = [&] {
        execute(QStringLiteral("insert into SecurityAccessKeys (UserID, AccessKey) values ('jdoe', 'K1')"));
        other = std::make_unique<test::HeldTransaction>(
            mDatabase, QStringLiteral("delete from SecurityAccessKeys where AccessKey = 'K1'"));
        // The process number comes from the program's own connection. The other transaction
        // commits once that connection is seen waiting for it, so the order of the two does not
        // depend on timing.
        other->commitOnceWaiting(DE1().CNN1.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong());
    };
    EXPECT_TRUE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("K1"))));
    ASSERT_TRUE(other);
    // Confirms that the wait took place. Without it the test could pass simply because the key had
    // already gone.
    EXPECT_TRUE(other->finish()) << "the start did not wait for the other's delete";
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("No access key was found.  Access to Tavrel from Pelidra is not authorized."));
    EXPECT_EQ(gUserID, QString());
}

// The handed-over session is in the access log, and ends after its time without input with the logoff row.
TEST_F(StartRoutineTest, AHandOffLoginIsInTheAccessLogAndLogsOutWhenIdle) {
    std::int64_t clock = 5000;
    // The idle watch reads this variable as its time in milliseconds, so the test moves the clock
    // without waiting.
    IdleWatch::setClock([&clock] { return clock; });
    const auto restore = qScopeGuard([] { IdleWatch::setClock({}); });
    mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), 0}};
    ASSERT_FALSE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("K1"))));
    EXPECT_EQ(scalar(QStringLiteral("select UserSystemActivity from SystemUserActivityLog where UserID = 'jdoe' "
                                    "and UserSystemActivityCode = 7"))
                  .toString(),
              QStringLiteral("Login (hand-off from Pelidra)"));
    ASSERT_TRUE(IdleWatch::instance().watching());
    // Set after the start, because the start loads the site's own value and would overwrite an
    // earlier one.
    gAutoLogoutSeconds = 60;
    // Exactly 60 seconds without input, so reaching the limit is enough. tick() is called by hand
    // in place of a timer.
    clock += 60 * 1000;
    EXPECT_THROW(IdleWatch::instance().tick(), test::ProgramEnded);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SystemUserActivityLog where UserID = 'jdoe' and "
                                    "UserSystemActivity = 'Logoff' and UserSystemActivityCode = 8"))
                  .toInt(),
              1);
}

// A hand-off session ends whatever its logout meets. With the server away, its
// automatic logout and Log Out on its lock each end the program, with no
// message left waiting over the chart (what could not be written is noted in
// the program's log); once the server is back the next hand-off starts.
TEST_F(StartRoutineTest, AHandOffSessionEndsWhenItsLogoutFindsTheServerAway) {
    test::SwitchableServer server;
    // As in the Login test, the host is set before the configuration is written, so that stopping
    // this server cuts off the program.
    mServerHost = server.params(mDatabase).host;
    writeDatabaseConfig(mDatabase);
    std::int64_t clock = 5000;
    IdleWatch::setClock([&clock] { return clock; });
    const auto restore = qScopeGuard([] { IdleWatch::setClock({}); });
    // Stores one fresh key, starts with it and reports whether the chart is visible and the idle
    // watch runs. Its checks use EXPECT because ASSERT cannot return from a function that gives a
    // value.
    const auto startsTheChart = [&](const QString& key) {
        mKeys = {{QStringLiteral("jdoe"), key, 0}};
        scriptedUi().reset();
        EXPECT_FALSE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), key)));
        EXPECT_TRUE(scriptedUi().messages.empty());
        return PatientChartLauncher::chartWindow() && PatientChartLauncher::chartWindow()->isVisible() &&
               IdleWatch::instance().watching();
    };
    for (const bool byLock : {false, true}) {
        SCOPED_TRACE(byLock ? "Log Out on the lock" : "the automatic logout");
        ASSERT_TRUE(startsTheChart(byLock ? QStringLiteral("K2") : QStringLiteral("K1")));
        // One of the two timers is off, at 0, in each round, so it is clear which of them ended
        // the session. The clock later moves 120 seconds, enough for the lock at 120 as well as
        // the logout at 60.
        gAutoLockoutSeconds = byLock ? 120 : 0;
        gAutoLogoutSeconds = byLock ? 0 : 60;
        int locks = 0;
        // Answers the lock screen as a user would, by pressing its Log Out button. The counter
        // shows that the lock came up in its own round and not in the other.
        scriptedUi().onShow(QStringLiteral("frmScreenLock"), [&locks](QDialog& d) {
            ++locks;
            d.findChild<QPushButton*>(QStringLiteral("cmdLogout"))->click();
            return d.result();
        });
        // Stopped only now, because the start above needs the server to accept the key.
        server.stop(mDatabase);
        clock += 120 * 1000;
        const test::LoggedLines log;
        EXPECT_THROW(IdleWatch::instance().tick(), test::ProgramEnded);
        EXPECT_EQ(locks, byLock ? 1 : 0);
        // The text after << is evaluated only when the check fails, so front() is not asked of an
        // empty list.
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
        // The row that could not be written leaves exactly one line in the log, the only trace of
        // the lost logoff.
        EXPECT_EQ(log.count(QStringLiteral("the logoff row was not done")), 1) << log.all().join(u'\n').toStdString();

        // The program has ended; the server comes back.
        IdleWatch::instance().stop();
        delete PatientChartLauncher::chartWindow();
        server.start();
        // The logoff row is not written later on, when the server has returned.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from SystemUserActivityLog where UserSystemActivityCode = 8"))
                      .toInt(),
                  0);
    }
    EXPECT_TRUE(startsTheChart(QStringLiteral("K3")));
}

TEST_F(StartRoutineTest, OnlyTheFirstOfTwoEqualKeysIsUsed) {
    // Both rows are 5 seconds old, so the purge leaves them alone. One start deletes a single row,
    // and the other remains.
    mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), 5}, {QStringLiteral("jdoe"), QStringLiteral("K1"), 5}};
    ASSERT_FALSE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral("M100"), QStringLiteral("K1"))));
    EXPECT_EQ(keyCount(QStringLiteral("K1")), 1);
}

TEST_F(StartRoutineTest, AWrongOrForgedKeyLogsNobodyIn) {
    mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), 0}, {QStringLiteral("other"), QStringLiteral("STALE"), 120}};
    // The cases cover an unknown key, the right key in the wrong case, and quotes that would
    // change the query if the values were pasted into its text.
    const std::pair<const char*, const char*> cases[] = {
        {"jdoe", "K2"},
        {"jdoe", "k1"},
        {"jdoe", "x' or '1'='1"},
        {"x' or '1'='1", "K1"},
        {"jdoe", "K1' --"},
    };
    for (const auto& [user, key] : cases) {
        SCOPED_TRACE(std::string(user) + " / " + key);
        // The hook stores K1 and STALE again at each start, so the table is emptied to keep their
        // counts at one.
        execute(QStringLiteral("delete from SecurityAccessKeys"));
        scriptedUi().reset();
        mInterop->calls.clear();

        EXPECT_TRUE(startEnds(handOff(QString::fromLatin1(user), QStringLiteral("M100"), QString::fromLatin1(key))));

        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("No access key was found.  Access to Tavrel from Pelidra is not authorized."));
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Entry Error Message"));
        // A failed guess does not spend the key that is really stored, nor does it set off the
        // purge.
        EXPECT_EQ(keyCount(QStringLiteral("K1")), 1);
        EXPECT_EQ(keyCount(QStringLiteral("STALE")), 1);
        EXPECT_EQ(gUserID, QString());
        EXPECT_TRUE(mInterop->calls.filter(QStringLiteral("LoginUser")).isEmpty());
    }
}

TEST_F(StartRoutineTest, ARefusedUserIsTold) {
    // The login refuses a user id with an apostrophe before it asks the host.
    mKeys = {{QStringLiteral("jo'e"), QStringLiteral("K1"), 0}};
    EXPECT_TRUE(startEnds(handOff(QStringLiteral("jo'e"), QStringLiteral("M100"), QStringLiteral("K1"))));
    // The key is checked and deleted before the login is tried, so a login that fails does not
    // give it back.
    EXPECT_EQ(keyCount(QStringLiteral("K1")), 0) << "the key was good and is spent";
    EXPECT_TRUE(mInterop->calls.filter(QStringLiteral("LoginUser")).isEmpty());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Could not connect with Tavrel due to login problem for UserID: jo'e"));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Tavrel Error Message"));
    EXPECT_FALSE(PatientChartLauncher::chartWindow());
}

TEST_F(StartRoutineTest, ABadRecordNumberRetrievesNoPatient) {
    // The two numbers differ only in a blank at the end, so they count as one number once the
    // blanks are taken off.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) "
                           "values ('NICU1', 9, 'M300', 'Ann', 'Doe'), ('NICU1', 10, 'M300 ', 'Bo', 'Doe')"));
    struct Case {
        const char* mrn;
        QString message;
    };
    const Case cases[] = {
        {"   ", QStringLiteral("The Medical Record Number is blank.  Patient cannot be retrieved in Tavrel.")},
        {"M1'00", QStringLiteral("The Medical Record Number cannot contain the single quote (') character.  Patient "
                                 "cannot be retrieved in Tavrel.")},
        {"M999", QStringLiteral("Medical Record Number M999 could not be found.  Patient cannot be retrieved in Tavrel.")},
        // Another site's infant is not this site's.
        {"M200", QStringLiteral("Medical Record Number M200 could not be found.  Patient cannot be retrieved in Tavrel.")},
        // Two infants of one number: neither is picked.
        {" m300", QStringLiteral("Medical Record Number m300 is held by more than one infant: Doe, Ann (patient 9); Doe, "
                                 "Bo (patient 10).  Merge their charts first.  Patient cannot be retrieved in Tavrel.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mrn);
        // Each start spends its key before it looks for the patient, so every case needs a new
        // one.
        mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), 0}};
        scriptedUi().reset();

        EXPECT_TRUE(startEnds(handOff(QStringLiteral("jdoe"), QString::fromLatin1(c.mrn), QStringLiteral("K1"))));

        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, c.message);
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Entry Error Message"));
        // The user had passed the key check, yet no patient stays selected when the record number
        // is refused.
        EXPECT_EQ(gCurrentPatientID, 0);
        EXPECT_EQ(PatientContext::currentPatientID(), 0);
        EXPECT_FALSE(PatientChartLauncher::chartWindow());
    }
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

TEST_F(StartRoutineTest, AHandedOffRecordNumberNamesItsInfantWhateverBlanksSurroundIt) {
    // Stored before record numbers were trimmed; handed over with blanks and in other letters.
    execute(QStringLiteral("update Infants set MedicalRecordNumber = ' M100  ' where PatientID = 7"));
    mKeys = {{QStringLiteral("jdoe"), QStringLiteral("K1"), 0}};

    ASSERT_FALSE(startEnds(handOff(QStringLiteral("jdoe"), QStringLiteral(" m100 "), QStringLiteral("K1"))));

    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(gCurrentPatientID, 7);
    // The number kept is the one handed over, without its blanks but in its own letters, and not
    // the stored " M100  ".
    EXPECT_EQ(gCurrentMRN, QStringLiteral("m100"));
}

} // namespace
} // namespace tavrel

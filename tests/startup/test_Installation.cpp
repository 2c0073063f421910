#include "support/BuildPaths.h"
#include "data/Connection.h"
#include "data/RuntimeError.h"
#include "data/OwnSession.h"
#include "data/SchemaUpgrade.h"
#include "host/DatabaseRoles.h"
#include "data/UnitClock.h"
#include "host/WorkstationConfig.h"
#include "startup/modDBConfig.h"
#include "startup/modEncryption.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "support/WorkstationZone.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {
namespace {

const QString kAdminPassword = QStringLiteral("Adm1n-Chosen");

int fileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A first set-up as scripts/run makes it: the database's roles and schema, the
// site, the administrator and the configuration files, all by the admin tool.
class InstallationTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(mRoot.isValid());
        mOwner = mDatabase + QStringLiteral("_owner");
        mReader = mDatabase + QStringLiteral("_reader");
        mConfigFile = mRoot.filePath(QStringLiteral("data/config/tavrel-db.cfg"));
        mWorkstationFile = mRoot.filePath(QStringLiteral("app/Tavrel.ini"));
    }
    void TearDown() override {
        SetConfigPassPhrase(QString());
        gWorkstationConfig.reset();
        test::DbTest::TearDown();
        Connection admin;
        admin.Open(test::serverParams(QStringLiteral("postgres")));
        for (const QString& role : {mOwner, mReader}) admin.exec(QStringLiteral("DROP ROLE IF EXISTS ") + quoteIdentifier(role));
    }

    // Runs the admin tool; returns its exit code, with its output kept in mOutput.
    int admin(const QStringList& arguments, const QString& zone = QString()) {
        return run(tavrel::test::adminTool(), arguments, zone.isEmpty() ? Variables{} : Variables{{"TZ", zone}});
    }
    // Variables of a run: a value, or none for a variable taken away.
    using Variables = std::vector<std::pair<const char*, std::optional<QString>>>;
    int run(const QString& program, const QStringList& arguments, const Variables& variables = {}) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGDATABASE"), mDatabase);
        env.insert(QStringLiteral("TAVREL_ADMIN_PASSWORD"), kAdminPassword);
        env.remove(QStringLiteral("TAVREL_CONFIG_PASSPHRASE"));
        for (const auto& [name, value] : variables) {
            if (value) env.insert(QString::fromLatin1(name), *value);
            else env.remove(QString::fromLatin1(name));
        }
        tool.setProcessEnvironment(env);
        tool.start(program, arguments);
        EXPECT_TRUE(tool.waitForFinished(120000));
        mOutput = QString::fromLocal8Bit(tool.readAllStandardOutput() + tool.readAllStandardError());
        return tool.exitCode();
    }
    void firstSetUp() {
        ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader}), 0)
            << mOutput.toStdString();
        ASSERT_EQ(admin({QStringLiteral("create-site"), QStringLiteral("--org-id"), QStringLiteral("NICU1"),
                         QStringLiteral("--name"), QStringLiteral("Tavrel Hospital")}),
                  0)
            << mOutput.toStdString();
        ASSERT_EQ(admin({QStringLiteral("create-role"), QStringLiteral("--role-id"), QStringLiteral("1"),
                         QStringLiteral("--name"), QStringLiteral("Administrator"), QStringLiteral("--default-level"),
                         QStringLiteral("4")}),
                  0)
            << mOutput.toStdString();
        ASSERT_EQ(admin({QStringLiteral("create-user"), QStringLiteral("--user-id"), QStringLiteral("admin"),
                         QStringLiteral("--first-name"), QStringLiteral("System"), QStringLiteral("--last-name"),
                         QStringLiteral("Administrator"), QStringLiteral("--role-id"), QStringLiteral("1")}),
                  0)
            << mOutput.toStdString();
        ASSERT_EQ(writeConfig(), 0) << mOutput.toStdString();
    }
    int writeConfig() {
        return admin({QStringLiteral("write-config"), QStringLiteral("--file"), mConfigFile,
                      QStringLiteral("--workstation-config"), mWorkstationFile, QStringLiteral("--owner"), mOwner,
                      QStringLiteral("--reader"), mReader});
    }
    // Runs a command with the scripts' library loaded ($2: the admin tool, then `more`) in the admin
    // tool's environment; returns its exit code, with its output in mOutput.
    int script(const QString& command, const QString& password = kAdminPassword, const QStringList& more = {}) {
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGDATABASE"), mDatabase);
        env.insert(QStringLiteral("TAVREL_ADMIN_PASSWORD"), password);
        env.insert(QStringLiteral("TAVREL_DATA_DIR"), mRoot.filePath(QStringLiteral("data")));
        env.remove(QStringLiteral("TAVREL_CONFIG_PASSPHRASE"));
        shell.setProcessEnvironment(env);
        const QStringList arguments = QStringList{QStringLiteral("-c"),
                                                  QStringLiteral("set -euo pipefail; source \"$1\"; ") + command,
                                                  QStringLiteral("bash"), tavrel::test::scriptsDir() + QStringLiteral("/lib.sh"),
                                                  tavrel::test::adminTool()} +
                                      more;
        shell.start(QStringLiteral("bash"), arguments);
        EXPECT_TRUE(shell.waitForFinished(120000));
        mOutput = QString::fromLocal8Bit(shell.readAllStandardOutput() + shell.readAllStandardError());
        return shell.exitCode();
    }
    QString workstationValue(const QString& key) const {
        return QSettings(mWorkstationFile, QSettings::IniFormat).value(key).toString();
    }
    Connection& loginAs(Connection& cn, const QString& role) {
        ConnectionParams params = test::serverParams(mDatabase);
        params.user = role;
        cn.Open(params);
        return cn;
    }

    QTemporaryDir mRoot;
    QString mOwner, mReader, mConfigFile, mWorkstationFile, mOutput;
};

TEST_F(InstallationTest, NoFileKeepsTheAdministratorsPasswordAndTheFilesAreTheOwnersAlone) {
    firstSetUp();
    if (HasFatalFailure()) return;

    const QString phrase = workstationValue(QStringLiteral("ConfigPassPhrase"));
    ASSERT_GE(phrase.size(), 32);
    SetConfigPassPhrase(QString());
    EXPECT_NE(phrase, ConfigPassPhrase()) << "a first set-up has a phrase of its own";

    // Every line of every file, as it stands and deciphered under either phrase.
    int filesSearched = 0;
    for (QDirIterator it(mRoot.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++filesSearched;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromLatin1(raw).trimmed();
            QStringList readings{line, HexToText(line)};
            for (const QString& candidate : {phrase, QString()}) {
                SetConfigPassPhrase(candidate);
                readings << DecryptText(line);
            }
            for (const QString& reading : readings)
                EXPECT_FALSE(reading.contains(kAdminPassword, Qt::CaseInsensitive)) << path.toStdString();
        }
    }
    EXPECT_EQ(filesSearched, 2);

    EXPECT_EQ(fileMode(mConfigFile), 0600);
    EXPECT_EQ(fileMode(mWorkstationFile), 0600);
    EXPECT_EQ(fileMode(mRoot.filePath(QStringLiteral("data/config"))), 0700);
    EXPECT_EQ(fileMode(mRoot.filePath(QStringLiteral("app"))), 0700);

    // The program reads what the tool wrote, and the screen opens with the password chosen.
    SetConfigPassPhrase(QString());
    gWorkstationConfig = std::make_unique<WorkstationConfig>();
    gWorkstationConfig->Load(mRoot.filePath(QStringLiteral("app")));
    ASSERT_TRUE(GetDBConfigValues()) << (test::scriptedUi().messages.empty() ? std::string()
                                                                           : test::scriptedUi().messages[0].text.toStdString());
    EXPECT_EQ(gCfgDatabaseName, mDatabase);
    EXPECT_TRUE(gCfgSettingsPassword.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_TRUE(ScreenPasswordAdmits(gCfgSettingsPassword, kAdminPassword));
    EXPECT_FALSE(ScreenPasswordAdmits(gCfgSettingsPassword, QString()));

    // A second run keeps the phrase and the screen password's hash.
    const QString hashBefore = gCfgSettingsPassword;
    ASSERT_EQ(writeConfig(), 0) << mOutput.toStdString();
    EXPECT_EQ(workstationValue(QStringLiteral("ConfigPassPhrase")), phrase);
    ASSERT_TRUE(GetDBConfigValues());
    EXPECT_EQ(gCfgSettingsPassword, hashBefore);
}

// The settings screen does not show the nursing flowsheet's switch: the
// administrator sets it with the tool, audited as the screen's changes are.
TEST_F(InstallationTest, TheAdministratorSwitchesTheNursingFlowsheetOn) {
    firstSetUp();
    if (HasFatalFailure()) return;
    const auto stored = [this] {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'NursingFlowsheetEnabled'"))
            .toString();
    };
    ASSERT_EQ(stored(), QStringLiteral("False"));
    ASSERT_EQ(admin({QStringLiteral("set-setting"), QStringLiteral("--key"), QStringLiteral("NursingFlowsheetEnabled"),
                     QStringLiteral("--value"), QStringLiteral("true")}),
              0)
        << mOutput.toStdString();
    EXPECT_TRUE(mOutput.contains(QStringLiteral("Setting NursingFlowsheetEnabled: \"False\" -> \"True\"")))
        << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("True"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where TableName = 'Settings' and "
                                    "tableKey = 'NursingFlowsheetEnabled' and UpdateUser = 'tavrel-admin'"))
                  .toInt(),
              1);

    EXPECT_NE(admin({QStringLiteral("set-setting"), QStringLiteral("--key"), QStringLiteral("NursingFlowsheetEnabled"),
                     QStringLiteral("--value"), QStringLiteral("on")}),
              0);
    EXPECT_TRUE(mOutput.contains(QStringLiteral("takes True or False"))) << mOutput.toStdString();
    EXPECT_NE(admin({QStringLiteral("set-setting"), QStringLiteral("--key"), QStringLiteral("NursingFlowsheetEnabled")}), 0);
    EXPECT_TRUE(mOutput.contains(QStringLiteral("--value is required."))) << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("True"));

    // A key typed with blanks around it: what is printed is what was stored, read by the setting's name.
    ASSERT_EQ(admin({QStringLiteral("set-setting"), QStringLiteral("--key"), QStringLiteral(" NursingFlowsheetEnabled "),
                     QStringLiteral("--value"), QStringLiteral("false")}),
              0)
        << mOutput.toStdString();
    EXPECT_TRUE(mOutput.contains(QStringLiteral("Setting NursingFlowsheetEnabled: \"True\" -> \"False\"")))
        << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("False"));
}

// The unit's clock is the zone of the machine that makes the site; the
// administrator changes it like any setting, audited, to a zone the server
// knows by name, and every session then reads it.
TEST_F(InstallationTest, TheSiteKeepsTheUnitsTimeZoneAndTheAdministratorChangesIt) {
    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader}), 0)
        << mOutput.toStdString();
    const QStringList createSite{QStringLiteral("create-site"), QStringLiteral("--org-id"), QStringLiteral("NICU1"),
                                 QStringLiteral("--name"), QStringLiteral("Tavrel Hospital")};
    const auto stored = [this] {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'UnitTimeZone'")).toString();
    };
    // A zone given by its file is the zone the server knows by its name.
    ASSERT_EQ(admin(createSite, QStringLiteral(":/usr/share/zoneinfo/America/Chicago")), 0) << mOutput.toStdString();
    EXPECT_TRUE(mOutput.contains(QStringLiteral("The unit's clock is in time zone America/Chicago."))) << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("America/Chicago"));
    // Made again elsewhere, the site keeps its zone.
    ASSERT_EQ(admin(createSite, QStringLiteral("Asia/Tokyo")), 0) << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("America/Chicago"));

    const auto setZone = [this](const char* zone) {
        return admin({QStringLiteral("set-setting"), QStringLiteral("--key"), QStringLiteral("UnitTimeZone"),
                      QStringLiteral("--value"), QString::fromLatin1(zone)},
                     QStringLiteral("UTC"));
    };
    ASSERT_EQ(setZone("america/new_york"), 0) << mOutput.toStdString();
    EXPECT_TRUE(mOutput.contains(QStringLiteral("Setting UnitTimeZone: \"America/Chicago\" -> \"America/New_York\"")))
        << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("America/New_York"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where TableName = 'Settings' and "
                                    "tableKey = 'UnitTimeZone' and listchanges like '%America/New_York%'"))
                  .toInt(),
              1);
    EXPECT_NE(setZone("Mars/Olympus"), 0);
    EXPECT_TRUE(mOutput.contains(QStringLiteral("The time zone \"Mars/Olympus\" is not known to the database server.")))
        << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("America/New_York"));

    // A session opened on a workstation left on UTC reads the unit's clock.
    test::WorkstationZone utc("UTC");
    Connection session;
    session.Open(test::serverParams(mDatabase));
    EXPECT_EQ(session.exec(QStringLiteral("select current_setting('TimeZone')")).text(0, 0),
              QStringLiteral("America/New_York"));
}

// A database of the version before sites had a zone, upgraded from a session
// on UTC or from one whose zone is a file path: no zone is guessed, each
// workstation keeps its own clock, and every upgrade says so until the
// administrator sets the zone. A zone an earlier upgrade guessed is taken
// back; one the administrator set stays.
TEST_F(InstallationTest, AnExistingSitesZoneIsChosenByTheAdministratorNeverGuessedByTheUpgrade) {
    firstSetUp();
    if (HasFatalFailure()) return;
    const auto stored = [this] {
        return scalar(QStringLiteral("select coalesce(max(CurrentValue), '(none)') from Settings "
                                     "where Setting = 'UnitTimeZone'"))
            .toString();
    };
    // What the later steps made, so that they run again as on a version-90
    // database. Last of each setting-up: the session writes its saves' marks there.
    const auto laterStepsUndone = [this] {
        execute(QStringLiteral("drop function if exists dbo.SaveMarkStored(uuid, timestamptz); drop table if exists dbo.SaveMarks"));
    };
    const auto asVersion90 = [this, laterStepsUndone] {
        execute(QStringLiteral("delete from Settings where Setting = 'UnitTimeZone'"));
        execute(QStringLiteral("delete from dbo.SchemaVersion where Version > 90"));
        laterStepsUndone();
    };
    const QStringList upgrade{QStringLiteral("upgrade")};
    const QString told = QStringLiteral("The unit's time zone has not been set");
    for (const char* upgrading : {"UTC", ":/usr/share/zoneinfo/America/New_York", "America/New_York"}) {
        SCOPED_TRACE(upgrading);
        asVersion90();
        ASSERT_EQ(admin(upgrade, QString::fromLatin1(upgrading)), 0) << mOutput.toStdString();
        EXPECT_TRUE(mOutput.contains(QStringLiteral("version 90 ->"))) << mOutput.toStdString();
        EXPECT_EQ(stored(), QStringLiteral("(none)"));
        EXPECT_TRUE(mOutput.contains(told)) << mOutput.toStdString();
        // Said again at the next upgrade, with nothing to apply.
        ASSERT_EQ(admin(upgrade, QString::fromLatin1(upgrading)), 0) << mOutput.toStdString();
        EXPECT_TRUE(mOutput.contains(told)) << mOutput.toStdString();
    }
    // The workstation keeps its own clock, a zone given as a file path by its name.
    {
        test::WorkstationZone newYork(":/usr/share/zoneinfo/America/New_York");
        Connection session;
        session.Open(test::serverParams(mDatabase));
        EXPECT_EQ(session.exec(QStringLiteral("select current_setting('TimeZone')")).text(0, 0),
                  QStringLiteral("America/New_York"));
        EXPECT_TRUE(UnitTimeZoneNotChosen(session).startsWith(told));
    }

    // A database that an earlier upgrade gave the upgrading session's zone: taken back.
    execute(QStringLiteral("delete from dbo.SchemaVersion where Version > 90"));
    execute(QStringLiteral("insert into dbo.SchemaVersion (Version, Name) values (91, 'unit_time_zone')"));
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                           "select 'UnitTimeZone', 'UTC', 0, 'tavrel-admin', AppliedOn::timestamp(3) "
                           "from dbo.SchemaVersion where Version = 91"));
    laterStepsUndone();
    ASSERT_EQ(admin(upgrade, QStringLiteral("UTC")), 0) << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("(none)"));
    EXPECT_TRUE(mOutput.contains(told)) << mOutput.toStdString();

    // The administrator sets it: a site without a zone gains one, and upgrades say no more.
    ASSERT_EQ(admin({QStringLiteral("set-setting"), QStringLiteral("--key"), QStringLiteral("UnitTimeZone"),
                     QStringLiteral("--value"), QStringLiteral("US/Eastern")},
                    QStringLiteral("UTC")),
              0)
        << mOutput.toStdString();
    EXPECT_TRUE(mOutput.contains(QStringLiteral("Setting UnitTimeZone: \"\" -> \"US/Eastern\""))) << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("US/Eastern"));
    execute(QStringLiteral("delete from dbo.SchemaVersion where Version > 90"));
    laterStepsUndone();
    ASSERT_EQ(admin(upgrade, QStringLiteral("UTC")), 0) << mOutput.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("US/Eastern"));
    EXPECT_FALSE(mOutput.contains(told)) << mOutput.toStdString();
}

// A zone without daylight saving for a unit whose clock has it is warned of;
// a zone the server does not know is refused by name.
TEST_F(InstallationTest, SetSettingWarnsOfAZoneWithoutDaylightSavingAndRefusesAnUnknownOneByName) {
    firstSetUp();
    if (HasFatalFailure()) return;
    const auto setZone = [this](const char* zone) {
        return admin({QStringLiteral("set-setting"), QStringLiteral("--key"), QStringLiteral("UnitTimeZone"),
                      QStringLiteral("--value"), QString::fromLatin1(zone)},
                     QStringLiteral("UTC"));
    };
    const QString warned = QStringLiteral("Warning: the time zone America/Phoenix keeps one offset all year");
    ASSERT_EQ(setZone("America/New_York"), 0) << mOutput.toStdString();
    EXPECT_FALSE(mOutput.contains(QStringLiteral("Warning"))) << mOutput.toStdString();
    ASSERT_EQ(setZone("America/Phoenix"), 0) << mOutput.toStdString();
    EXPECT_TRUE(mOutput.contains(warned)) << mOutput.toStdString();
    // From one zone without it to another: nothing to warn of.
    ASSERT_EQ(setZone("Asia/Tokyo"), 0) << mOutput.toStdString();
    EXPECT_FALSE(mOutput.contains(QStringLiteral("Warning"))) << mOutput.toStdString();

    EXPECT_NE(setZone("America/Atlantis"), 0);
    EXPECT_TRUE(mOutput.contains(QStringLiteral("The time zone \"America/Atlantis\" is not known to the database server.")))
        << mOutput.toStdString();
    EXPECT_FALSE(mOutput.contains(QStringLiteral("(error"))) << mOutput.toStdString();
}

// A value that would not read as its setting's kind (the table's, never the
// value stored) is refused by the setting's name, without an error number,
// before anything is written; a value of its kind is stored in the form every
// reader reads. A zone given as a zone file's path is taken by its name, and
// names that are no place's zone are refused, by the tool and by the
// database alike.
TEST_F(InstallationTest, SetSettingRefusesAValueNotOfItsKindByName) {
    const auto set = [this](const char* key, const char* value) {
        return admin({QStringLiteral("set-setting"), QStringLiteral("--key"), QString::fromLatin1(key),
                      QStringLiteral("--value"), QString::fromLatin1(value)},
                     QStringLiteral("UTC"));
    };
    // Before the site exists, the tool says so.
    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader}), 0)
        << mOutput.toStdString();
    EXPECT_NE(set("NoteDateRangeDays", "3"), 0);
    EXPECT_TRUE(mOutput.contains(QStringLiteral("This database has no site yet: make it first with tavrel-admin "
                                                "create-site.  Nothing was written.")))
        << mOutput.toStdString();
    EXPECT_FALSE(mOutput.contains(QStringLiteral("(error"))) << mOutput.toStdString();

    firstSetUp();
    if (HasFatalFailure()) return;
    const auto rows = [this] {
        return scalar(QStringLiteral("select string_agg(Setting || '=' || coalesce(CurrentValue, ''), '|' order by "
                                     "Setting) from Settings"))
                   .toString() +
               scalar(QStringLiteral("select count(*) from AuditTrail")).toString();
    };
    // The rows the program's first start stores with their built-in defaults.
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                           "('AutoLockoutMinutes', '10', 0), ('AutoLogoutMinutes', '0', 0), ('StartupCheck', 'Yes', 0), "
                           "('MaxPasswordLength', '4', 0), ('SigningPIN', 'True', 0), ('SigningPINMaxLength', '9', 0) "
                           "on conflict do nothing"));
    ASSERT_EQ(set("AutoLockoutMinutes", "15"), 0) << mOutput.toStdString();
    const QString before = rows();
    const struct {
        const char* key;
        const char* value;
        const char* told;
    } refused[] = {
        {"AutoLockoutMinutes", "abc", "The setting AutoLockoutMinutes takes a whole number from 1 to 546; \"abc\" is not one."},
        {"AutoLogoutMinutes", "1e3", "The setting AutoLogoutMinutes takes a whole number from 0 to 546"},
        {"AutoLockoutMinutes", "600", "The setting AutoLockoutMinutes takes a whole number from 1 to 546; \"600\""},
        // The settings screen's limits and pairs: the screen lock cannot be switched off, a PIN is 5 to 35
        // characters long, and a least is never above its most.
        {"AutoLockoutMinutes", "0", "The setting AutoLockoutMinutes takes a whole number from 1 to 546; \"0\" is not one."},
        {"SigningPINMinLength", "3", "The setting SigningPINMinLength takes a whole number from 5 to 35; \"3\" is not one."},
        {"SigningPINMinLength", "12",
         "The setting SigningPINMinLength takes a whole number no larger than SigningPINMaxLength (9); \"12\" is not one."},
        {"MinPasswordLength", "15",
         "The setting MinPasswordLength takes a whole number no larger than MaxPasswordLength (4); \"15\" is not one."},
        // A zone is one the step that uses it knows; a choice one of its list's values; the served site
        // changes only with create-site.
        {"TimezoneOffsetName", "abc", "The setting TimezoneOffsetName takes a time zone Tavrel knows"},
        {"MedicationDisplayType", "Chemical",
         "The setting MedicationDisplayType takes one of Generic, Brand; \"Chemical\" is not one."},
        {"NurseAssign", "", "The setting NurseAssign takes one of manual, vitals; \"\" is not one."},
        {"SiteOrgID", "", "The setting SiteOrgID names the site this database serves; it changes only with "
                          "tavrel-admin create-site --org-id ID --name NAME --make-current.  Nothing was written."},
        {"SiteOrgID", "NICU2", "The setting SiteOrgID names the site this database serves"},
        {"NoteDateRangeDays", "abc", "The setting NoteDateRangeDays takes a whole number from 0 to 7; \"abc\" is not one."},
        {"MinPasswordLength", "1", "The setting MinPasswordLength takes a whole number from 4 to 15"},
        {"LockNFailedAttempts", ".5", "The setting LockNFailedAttempts takes a whole number"},
        {"LowCriticalColor", "1,000", "The setting LowCriticalColor takes a whole number from 0 to 16777215"},
        {"LowCriticalColor", "2147483648", "The setting LowCriticalColor takes a whole number from 0 to 16777215"},
        {"RangeChecking", "yes", "The setting RangeChecking takes True or False"},
        // The kind is the table's: a stored "Yes" makes no other value one.
        {"StartupCheck", "maybe", "The setting StartupCheck takes True or False; \"maybe\" is not one."},
        {"FlowsheetStartTime", "soon", "The setting FlowsheetStartTime takes a time of day"},
        {"FlowsheetStartTime", "12/31/2026", "The setting FlowsheetStartTime takes a time of day (hh:mm); \"12/31/2026\""},
        {"FlowsheetStartTime", "2026-01-01 07:00", "The setting FlowsheetStartTime takes a time of day"},
        {"S1StartTime", "25:00", "The setting S1StartTime takes a time of day"},
        {"NotesExportFileNameFormat", "", "The setting NotesExportFileNameFormat takes a file name format"},
        {"NotesExportFileNameFormat", "%DocID%/x", "The setting NotesExportFileNameFormat takes a file name format"},
        {"UnitTimeZone", "localtime", "The setting UnitTimeZone takes a time zone by a place's name; \"localtime\""},
        {"UnitTimeZone", "Factory", "\"Factory\" is not one."},
        {"UnitTimeZone", "/usr/share/zoneinfo/posixrules", "\"posixrules\" is not one."},
        // A place's name, as the setting's words promise: no fixed offset, abbreviation or rule.
        {"UnitTimeZone", "Etc/GMT+5", "The setting UnitTimeZone takes a time zone by a place's name; \"Etc/GMT+5\""},
        {"UnitTimeZone", "EST", "\"EST\" is not one."},
        {"UnitTimeZone", "PST8PDT", "\"PST8PDT\" is not one."},
        {"NoSuchSetting", "1", "NoSuchSetting is no setting Tavrel reads.  Nothing was written."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.key) + " " + r.value);
        EXPECT_NE(set(r.key, r.value), 0);
        EXPECT_TRUE(mOutput.contains(QString::fromUtf8(r.told))) << mOutput.toStdString();
        EXPECT_FALSE(mOutput.contains(QStringLiteral("(error"))) << mOutput.toStdString();
        EXPECT_EQ(rows(), before);
    }
    // Of the right kind, they are taken as every reader reads them; a zone's path by its name.
    const struct {
        const char* key;
        const char* value;
        const char* stored;
    } taken[] = {
        {"LockNFailedAttempts", "3.0", "3"},
        {"StartupCheck", "-1", "True"},
        {"FlowsheetStartTime", "0630", "06:30"},
        {"FlowsheetStartTime", "7", "07:00"},
        // A setting the program has not read yet is added.
        {"NoteDateRangeDays", "+3", "3"},
        {"UnitTimeZone", ":/usr/share/zoneinfo/America/Chicago", "America/Chicago"},
        {"MedicationDisplayType", "brand", "Brand"},
        {"TimezoneOffsetName", "Eastern Standard Time", "Eastern Standard Time"},
        {"SigningPINMinLength", "9", "9"},
        // Left blank, the default weeks stand for no age.
        {"GAWeeksDefault", "", ""},
    };
    for (const auto& t : taken) {
        SCOPED_TRACE(std::string(t.key) + " " + t.value);
        ASSERT_EQ(set(t.key, t.value), 0) << mOutput.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where upper(Setting) = upper($1)"),
                         {QString::fromLatin1(t.key)})
                      .toString(),
                  QString::fromLatin1(t.stored));
    }
    // The database refuses what the tool refuses, whatever road the zone comes by.
    for (const char* zone : {"Factory", "localtime", "posixrules", "posix/Factory"}) {
        SCOPED_TRACE(zone);
        EXPECT_THROW(execute(QStringLiteral("update Settings set CurrentValue = $1 where Setting = 'UnitTimeZone'"),
                             {QString::fromLatin1(zone)}),
                     RuntimeError);
    }
    EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'UnitTimeZone'")).toString(),
              QStringLiteral("America/Chicago"));
}

// set-setting knows a setting stored enciphered by the defaults' mark, not by
// its name: the password rules are numbers and switches like any other. And
// it moves no connection whose password is stored: the password would go to
// the new place.
TEST_F(InstallationTest, SetSettingTellsASecretByItsMarkAndMovesNoStoredPassword) {
    const auto set = [this](const char* key, const QString& value) {
        return admin({QStringLiteral("set-setting"), QStringLiteral("--key"), QString::fromLatin1(key),
                      QStringLiteral("--value"), value},
                     QStringLiteral("UTC"));
    };
    const auto stored = [this](const char* key) {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {QString::fromLatin1(key)});
    };
    firstSetUp();
    if (HasFatalFailure()) return;
    // A new site has none of these rows yet.
    for (const auto& [key, value, kept] : {std::tuple{"MinPasswordLength", "8", "8"},
                                           std::tuple{"MaxPasswordDays", "90", "90"},
                                           std::tuple{"PasswordsCaseSensitive", "true", "True"},
                                           std::tuple{"RequirePasswordAtSigning", "-1", "True"}}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(set(key, QString::fromLatin1(value)), 0) << mOutput.toStdString();
        EXPECT_EQ(stored(key).toString(), QString::fromLatin1(kept));
    }
    for (const char* secret : {"PelidraDatabasePassword", "SecureTransferVPNPassword", "VONCommonLoginPassword",
                               "DailyExtractSQLPassword"}) {
        SCOPED_TRACE(secret);
        EXPECT_NE(set(secret, QStringLiteral("x")), 0);
        EXPECT_TRUE(mOutput.contains(QStringLiteral("The setting %1 is stored enciphered; set it on the settings screen.")
                                         .arg(QString::fromLatin1(secret))))
            << mOutput.toStdString();
        EXPECT_TRUE(stored(secret).isNull());
    }

    // With no password stored, the connection moves; with one, it does not.
    ASSERT_EQ(set("PelidraSQLServerName", QStringLiteral("pelidra:5432")), 0) << mOutput.toStdString();
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                           "('PelidraDatabasePassword', 'ABCDEF', 1)"));
    for (const char* key : {"PelidraSQLServerName", "PelidraDatabaseName", "PelidraDatabaseLogin"}) {
        SCOPED_TRACE(key);
        const QVariant before = stored(key);
        EXPECT_NE(set(key, QStringLiteral("otherhost:5433")), 0);
        EXPECT_TRUE(mOutput.contains(QStringLiteral("the Pelidra database's stored password (PelidraDatabasePassword)")))
            << mOutput.toStdString();
        EXPECT_EQ(stored(key), before);
    }
    EXPECT_EQ(set("PelidraSQLServerName", QStringLiteral("pelidra:5432")), 0) << "the same place is no move";
}

// A new database ships with the lab interface's translation rows; a later
// upgrade leaves the site's own changes to them alone.
TEST_F(InstallationTest, TheFirstUpgradeLoadsTheDefaultLabTranslationRowsOnce) {
    const auto counts = [this] {
        return scalar(QStringLiteral("select (select count(*) from LabNames) || '/' || (select count(*) from "
                                     "InterfaceStandardFields) || '/' || (select count(*) from InterfaceLabNameTrans)"))
            .toString();
    };
    ASSERT_EQ(admin({QStringLiteral("upgrade")}), 0) << mOutput.toStdString();
    EXPECT_TRUE(mOutput.contains(QStringLiteral("Default lab translation rows loaded."))) << mOutput.toStdString();
    EXPECT_EQ(counts(), QStringLiteral("85/54/10"));

    execute(QStringLiteral("delete from LabNames where LabType = 'alb'"));
    ASSERT_EQ(admin({QStringLiteral("upgrade")}), 0) << mOutput.toStdString();
    EXPECT_FALSE(mOutput.contains(QStringLiteral("Default lab translation rows loaded.")));
    EXPECT_EQ(counts(), QStringLiteral("84/54/10"));
}

TEST_F(InstallationTest, TheProgramsLoginsAreTheOwnerAndAReaderThatCannotWrite) {
    firstSetUp();
    if (HasFatalFailure()) return;
    EXPECT_EQ(workstationValue(QStringLiteral("DatabaseUpdateLogin")), mOwner);
    EXPECT_EQ(workstationValue(QStringLiteral("DatabaseReadOnlyLogin")), mReader);

    Connection owner;
    loginAs(owner, mOwner);
    EXPECT_EQ(owner.exec(QStringLiteral("show is_superuser")).text(0, 0), QStringLiteral("off"));
    // The owner can bring the schema up to date and write.
    EXPECT_EQ(owner.exec(QStringLiteral("select count(*) from pg_tables where schemaname in ('public', 'dbo') "
                                        "and tableowner <> current_user")).text(0, 0),
              QStringLiteral("0"));
    owner.Execute(QStringLiteral("create table dbo.LaterStep (ID integer)"));
    owner.Execute(QStringLiteral("insert into Hospitals (HospitalID, Name) values ('H2', 'Other')"));

    Connection reader;
    loginAs(reader, mReader);
    EXPECT_EQ(reader.exec(QStringLiteral("select count(*) from Hospitals")).text(0, 0), QStringLiteral("2"));
    EXPECT_EQ(reader.exec(QStringLiteral("select count(*) from dbo.LaterStep")).text(0, 0), QStringLiteral("0"))
        << "tables made later are readable too";
    // Even a session that asks to write has no right to.
    reader.exec(QStringLiteral("set default_transaction_read_only = off"));
    for (const char* write : {"insert into Infants (PatientID) values (1)", "delete from Hospitals",
                              "update SecurityInfo set PasswordHash = null", "create table Sneaky (ID integer)"}) {
        SCOPED_TRACE(write);
        try {
            reader.Execute(QString::fromLatin1(write));
            ADD_FAILURE() << "the reader wrote";
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(e.description().contains(QStringLiteral("permission denied"))) << e.description().toStdString();
        }
    }

    // Nothing of the logins: no password hash, no hand-off key; and no large object of its own.
    Connection fresh;
    loginAs(fresh, mReader);
    fresh.exec(QStringLiteral("set default_transaction_read_only = off"));
    for (const char* read : {"select PasswordHash from SecurityInfo", "select AccessKey from SecurityAccessKeys",
                             "select SecretHash from HostSecrets", "select count(*) from LoginFailures",
                             "select count(*) from LoginLockouts", "select count(*) from ActiveLogins",
                             "select lo_create(0)", "select lo_creat(-1)", "select lo_from_bytea(0, 'x')"}) {
        SCOPED_TRACE(read);
        try {
            fresh.exec(QString::fromLatin1(read));
            ADD_FAILURE() << "the reader read or wrote";
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(e.description().contains(QStringLiteral("permission denied"))) << e.description().toStdString();
        }
    }
    EXPECT_EQ(fresh.exec(QStringLiteral("select count(*) from Infants")).text(0, 0), QStringLiteral("0"));

    // The tool refuses to hand the program a superuser.
    const QString superuser = qEnvironmentVariable("PGUSER", QStringLiteral("postgres"));
    EXPECT_NE(admin({QStringLiteral("write-config"), QStringLiteral("--file"), mConfigFile,
                     QStringLiteral("--workstation-config"), mWorkstationFile, QStringLiteral("--owner"), superuser}),
              0);
    EXPECT_TRUE(mOutput.contains(QStringLiteral("superuser"))) << mOutput.toStdString();
    EXPECT_EQ(workstationValue(QStringLiteral("DatabaseUpdateLogin")), mOwner);
}

// The upgrade scripts/run runs at every start gives the reader of a database
// set up by an older build its limits: a temporary files' limit and work_mem
// in every session, no signal to another session, none of the fence's
// functions and no copy of an enciphered setting.
TEST_F(InstallationTest, TheUpgradeLimitsTheReaderOfAnOlderDatabase) {
    firstSetUp();
    if (HasFatalFailure()) return;
    execute(QStringLiteral("alter role %1 reset temp_file_limit").arg(quoteIdentifier(mReader)));
    execute(QStringLiteral("alter role %1 reset work_mem").arg(quoteIdentifier(mReader)));
    execute(QStringLiteral("grant execute on function pg_terminate_backend(integer, bigint), pg_cancel_backend(integer), "
                           "dbo.FenceReportReaders(), dbo.DropReportPolicies(text, text[]) to public"));
    execute(QStringLiteral("drop policy reportnosecrets on InterfaceSettings"));
    execute(QStringLiteral("delete from dbo.SchemaVersion where Version = 83"));
    execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) values "
                           "('DailyExtractSQLPassword', '4BA7C0FFEE', 1) on conflict (Setting) do update set "
                           "CurrentValue = excluded.CurrentValue, Attributes = 1"));
    execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values "
                           "('DailyExtractSQLPassword', '4BA7C0FFEE'), ('DailyExtractSQLUser', 'extractor')"));

    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader}), 0)
        << mOutput.toStdString();
    EXPECT_TRUE(mOutput.contains(QLatin1String("(1 step(s) applied)"))) << mOutput.toStdString();
    // A superuser set it all up: nothing is left to say.
    EXPECT_FALSE(mOutput.contains(QLatin1String("reader's sessions"))) << mOutput.toStdString();

    Connection reader, other;
    loginAs(reader, mReader);
    loginAs(other, mReader);
    EXPECT_EQ(reader.exec(QStringLiteral("select current_setting('temp_file_limit') || ' ' || "
                                         "current_setting('work_mem')"))
                  .text(0, 0),
              QStringLiteral("1GB 16MB"));
    const QString otherPid = other.exec(QStringLiteral("select pg_backend_pid()::text")).text(0, 0);
    for (const QString& call :
         {QStringLiteral("select pg_terminate_backend(%1)").arg(otherPid),
          QStringLiteral("select pg_cancel_backend(%1)").arg(otherPid), QStringLiteral("select dbo.FenceReportReaders()"),
          QStringLiteral("select dbo.DropReportPolicies('public.infants', array['reportsite'])")}) {
        SCOPED_TRACE(call.toStdString());
        try {
            reader.exec(call);
            ADD_FAILURE() << "the reader ran it";
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(e.description().contains(QStringLiteral("permission denied"))) << e.description().toStdString();
        }
    }
    EXPECT_EQ(other.exec(QStringLiteral("select 1")).text(0, 0), QStringLiteral("1"));
    EXPECT_EQ(reader.exec(QStringLiteral("select string_agg(OptionField, ',') from InterfaceSettings "
                                         "where OptionField like 'DailyExtractSQL%'"))
                  .text(0, 0),
              QStringLiteral("DailyExtractSQLUser"));
    // The program's own login reads the whole copy, as the interface needs it.
    Connection owner;
    loginAs(owner, mOwner);
    EXPECT_EQ(owner.exec(QStringLiteral("select OptionValue from InterfaceSettings "
                                        "where OptionField = 'DailyExtractSQLPassword'"))
                  .text(0, 0),
              QStringLiteral("4BA7C0FFEE"));
}

// The private cluster's folder and the server's log (which holds failing rows'
// values) are the owner's alone, also where an earlier run left them open.
TEST(PrivateFolders, TheClustersFolderAndLogAreTheOwnersAlone) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = root.filePath(QStringLiteral("data"));
    QDir().mkpath(base);
    ::chmod(QFile::encodeName(base).constData(), 0755);
    const QString log = base + QStringLiteral("/postgresql.log");
    QFile(log).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(log).constData(), 0644);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVREL_DATA_DIR"), base);
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral("set -euo pipefail; source \"$1\"; make_private_base; make_private_log"),
                     QStringLiteral("bash"), tavrel::test::scriptsDir() + QStringLiteral("/lib.sh")});
        ASSERT_TRUE(shell.waitForFinished(30000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        // Run as root, the server's own user must pass through the folder to its data.
        EXPECT_EQ(fileMode(base), ::getuid() == 0 ? 0711 : 0700);
        EXPECT_EQ(fileMode(log), 0600);
        if (run == 0) QFile::remove(log);   // the second run makes it anew
    }
}

// The closing line of scripts/run names the data folder it ran with, so that
// the command it gives stops that server; the shell reads it back whole.
TEST(PrivateFolders, TheStopCommandNamesTheDataFolderTheRunWasGiven) {
    const QString script = tavrel::test::scriptsDir() + QStringLiteral("/lib.sh");
    const QString stop = QDir(tavrel::test::scriptsDir()).absoluteFilePath(QStringLiteral("stop-db"));
    const struct {
        QString dataDir;   // empty: none given
        QStringList words;
    } cases[] = {
        {QString(), {stop}},
        {QStringLiteral("/srv/unit a/it's here"), {QStringLiteral("TAVREL_DATA_DIR=/srv/unit a/it's here"), stop}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataDir.toStdString());
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TAVREL_DATA_DIR"));
        if (!c.dataDir.isEmpty()) env.insert(QStringLiteral("TAVREL_DATA_DIR"), c.dataDir);
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("set -euo pipefail; source \"$1\"; eval \"words=($(script_command stop-db))\"; "
                                    "printf '%s\\n' \"${words[@]}\""),
                     QStringLiteral("bash"), script});
        ASSERT_TRUE(shell.waitForFinished(30000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), c.words);
    }
}

// On a database the tool makes from nothing, the login tables come with the
// schema, after the roles: the reader gets no right on them all the same.
TEST_F(InstallationTest, ANewDatabasesReaderCannotReadTheLoginTables) {
    const QString fresh = mDatabase + QStringLiteral("_new");
    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--create-database"), QStringLiteral("--dbname"), fresh,
                     QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader}),
              0)
        << mOutput.toStdString();
    {
        Connection reader;
        ConnectionParams params = test::serverParams(fresh);
        params.user = mReader;
        reader.Open(params);
        EXPECT_EQ(reader.exec(QStringLiteral("select count(*) from Infants")).text(0, 0), QStringLiteral("0"));
        EXPECT_THROW(reader.exec(QStringLiteral("select PasswordHash from SecurityInfo")), RuntimeError);
        EXPECT_THROW(reader.exec(QStringLiteral("select AccessKey from SecurityAccessKeys")), RuntimeError);
    }
    Connection server;
    server.Open(test::serverParams(QStringLiteral("postgres")));
    server.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + quoteIdentifier(fresh) + QStringLiteral(" WITH (FORCE)"));
}

// The first run checks the administrator's password before it writes the
// site, the role or the user: a refused password leaves the database as it was.
TEST_F(InstallationTest, AFirstRunRefusesAPasswordBeforeItWritesAnything) {
    const auto written = [this] {
        return scalar(QStringLiteral("select (select count(*) from Settings where Setting = 'SiteOrgID') + (select count(*) "
                                     "from Hospitals) + (select count(*) from UserRoleDefinitions) + (select count(*) "
                                     "from SecurityInfo)"))
            .toInt();
    };
    const struct {
        QString password;
        const char* refusal;
    } refused[] = {{QStringLiteral("abc"), "at least 4 characters"},
                   {QStringLiteral("sixteen-letters!"), "not have more than 15 characters"},
                   {QString(), "at least 4 characters"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.password.toStdString());
        EXPECT_NE(script(QStringLiteral("create_first_administrator \"$2\""), r.password), 0);
        EXPECT_TRUE(mOutput.contains(QLatin1String(r.refusal))) << mOutput.toStdString();
        EXPECT_TRUE(mOutput.contains(QStringLiteral("nothing was written"))) << mOutput.toStdString();
        EXPECT_EQ(written(), 0);
    }
    ASSERT_EQ(script(QStringLiteral("create_first_administrator \"$2\""), QStringLiteral("fifteen-letters")), 0)
        << mOutput.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'SiteOrgID'")).toString(),
              QStringLiteral("NICU1"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SecurityInfo where MedStaffID = 'admin'")).toInt(), 1);
}

// A database serves the site SiteOrgID names: a site added later is served
// only when asked, and the tool says which site the database serves.
TEST_F(InstallationTest, AnAddedSiteIsServedOnlyWhenAsked) {
    const auto served = [this] {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = 'SiteOrgID'")).toString();
    };
    const auto createSite = [this](const char* orgId, const char* name, bool makeCurrent) {
        QStringList arguments{QStringLiteral("create-site"), QStringLiteral("--org-id"), QString::fromLatin1(orgId),
                              QStringLiteral("--name"), QString::fromLatin1(name)};
        if (makeCurrent) arguments << QStringLiteral("--make-current");
        return admin(arguments);
    };
    const struct {
        const char* orgId;
        bool makeCurrent;
        const char* servedAfter;
        const char* says;
    } steps[] = {
        {"NICU1", false, "NICU1", "Site NICU1 (Hospital) set. The database serves it."},
        {"NICU2", false, "NICU1", "The database still serves site NICU1; --make-current makes it serve NICU2 instead."},
        {"NICU2", true, "NICU2", "The database now serves it in place of site NICU1."},
        {"NICU1", false, "NICU2", "The database still serves site NICU2"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.says);
        ASSERT_EQ(createSite(step.orgId, "Hospital", step.makeCurrent), 0) << mOutput.toStdString();
        EXPECT_TRUE(mOutput.contains(QLatin1String(step.says))) << mOutput.toStdString();
        EXPECT_EQ(served(), QLatin1String(step.servedAfter));
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Hospitals where HospitalID in ('NICU1', 'NICU2')")).toInt(), 2);
}

// Two data folders ran on an earlier build, which kept one workstation file in
// the program folder: each folder started afterwards, one after the other,
// takes its copy with the pass phrase its database configuration needs.
TEST_F(InstallationTest, TheEarlierBuildsWorkstationFileServesEveryDataFolderThatMoves) {
    firstSetUp();
    if (HasFatalFailure()) return;
    const QString oldIni = mWorkstationFile;   // app/Tavrel.ini, the earlier build's file
    const QStringList folders{mRoot.filePath(QStringLiteral("first")), mRoot.filePath(QStringLiteral("second"))};
    // The earlier build: each folder's configuration in the folder, both under the one file's phrase;
    // the file names the folder that ran last.
    for (const QString& folder : folders) {
        ASSERT_EQ(admin({QStringLiteral("write-config"), QStringLiteral("--file"),
                         folder + (folder == folders.front() ? QStringLiteral("/tavrel-db.cfg")
                                                             : QStringLiteral("/config/tavrel-db.cfg")),
                         QStringLiteral("--workstation-config"), oldIni, QStringLiteral("--owner"), mOwner,
                         QStringLiteral("--reader"), mReader}),
                  0)
            << mOutput.toStdString();
    }
    const QString phrase = workstationValue(QStringLiteral("ConfigPassPhrase"));
    ASSERT_FALSE(phrase.isEmpty());

    // This build, started on each folder in turn as scripts/run starts it, the one the file names first.
    for (const QString& folder : {folders.back(), folders.front()}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_EQ(script(QStringLiteral("move_into_config_folder \"$3\" \"$4\"; \"$2\" write-config --file \"$3/config/tavrel-db.cfg\" "
                                        "--workstation-config \"$3/config/Tavrel.ini\" --owner \"$5\" --reader \"$6\""),
                         kAdminPassword, {folder, oldIni, mOwner, mReader}),
                  0)
            << mOutput.toStdString();
        EXPECT_TRUE(QFileInfo::exists(oldIni)) << "kept for the folders still to come";
        const QString ownIni = folder + QStringLiteral("/config/Tavrel.ini");
        EXPECT_EQ(QSettings(ownIni, QSettings::IniFormat).value(QStringLiteral("ConfigPassPhrase")).toString(), phrase);
        EXPECT_EQ(fileMode(ownIni), 0600);

        // The program of this folder reads its configuration.
        SetConfigPassPhrase(QString());
        gWorkstationConfig = std::make_unique<WorkstationConfig>();
        gWorkstationConfig->Load(folder + QStringLiteral("/config"));
        ASSERT_TRUE(GetDBConfigValues());
        EXPECT_EQ(gCfgDatabaseName, mDatabase);
        EXPECT_TRUE(ScreenPasswordAdmits(gCfgSettingsPassword, kAdminPassword));
    }
}

// The administrator's upgrade of an older database holding rows under no
// parent keeps them and says what it found, once.
TEST_F(InstallationTest, AnUpgradeNamesTheRowsAnOlderDatabaseHoldsUnderNoParent) {
    const QString older = mDatabase + QStringLiteral("_older");
    Connection server;
    server.Open(test::serverParams(QStringLiteral("postgres")));
    server.exec(QStringLiteral("CREATE DATABASE ") + older);
    {
        Connection cn;
        cn.Open(test::serverParams(older));
        test::applyStepsUpTo(cn, 120);
        test::storeRowsUnderNoParent(cn);
    }
    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--dbname"), older}), 0) << mOutput.toStdString();
    for (const QString& finding : test::kFindingsOfRowsUnderNoParent)
        EXPECT_TRUE(mOutput.contains(finding + QLatin1Char('\n'))) << mOutput.toStdString();
    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--dbname"), older}), 0) << mOutput.toStdString();
    EXPECT_FALSE(mOutput.contains(QLatin1String("refer"))) << mOutput.toStdString();
    server.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(older));
}

// A database whose roles an earlier set-up gave (--owner), then upgraded by
// the server's superuser without --owner, as an earlier build did: the
// program's own start refuses before any step, in words naming the upgrade a
// superuser runs; that upgrade without --owner gives the program's objects
// back to its login and runs its steps in a session of that login's own; the start then finds the database
// as it left it. A login that may not act for the owner is refused before
// any step.
TEST_F(InstallationTest, AnUpgradeWithoutOwnerLeavesADatabaseTheProgramStartsOn) {
    const QString older = mDatabase + QStringLiteral("_older");
    Connection server;
    server.Open(test::serverParams(QStringLiteral("postgres")));
    server.exec(QStringLiteral("CREATE DATABASE ") + older);
    const auto as = [&](const QString& role) {
        auto cn = std::make_unique<Connection>();
        ConnectionParams params = test::serverParams(older);
        if (!role.isEmpty()) params.user = role;
        cn->Open(params);
        return cn;
    };
    const auto version = [&] { return appliedSchemaVersion(*as(QString())); };
    const auto othersObjects = [&] {
        return as(QString())
            ->exec(QStringLiteral("select count(*) from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                                  "where n.nspname in ('public', 'dbo') and c.relkind in ('r', 'v', 'S') "
                                  "and pg_get_userbyid(c.relowner) <> $1 and not exists (select 1 from pg_depend d "
                                  "where d.classid = 'pg_class'::regclass and d.objid = c.oid "
                                  "and d.deptype in ('e', 'a', 'i'))"),
                   {mOwner})
            .value(0, 0)
            .toInt();
    };
    {
        auto superuser = as(QString());
        test::applyStepsUpTo(*superuser, 120);
        SetUpDatabaseRoles(*superuser, mOwner, mReader);
        GrantTheReader(*superuser, mOwner, mReader);
        // The earlier build's upgrade, run as the superuser: its tables are the superuser's.
        for (const auto& step : schemaSteps()) {
            if (step.version <= 120 || step.version > 129) continue;
            superuser->exec(step.sql);
            superuser->exec(QStringLiteral("insert into dbo.SchemaVersion (Version, Name) values ($1, $2)"),
                            {step.version, step.name});
        }
    }
    ASSERT_GT(othersObjects(), 0);

    const QString stranger = mDatabase + QStringLiteral("_stranger");
    server.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(stranger));
    for (const QString& login : {mOwner, stranger}) {
        SCOPED_TRACE(login.toStdString());
        const RuntimeError refused = test::raisedError([&] { upgradeSchema(*as(login)); });
        EXPECT_TRUE(refused.description().contains(QLatin1String("tavrel-admin upgrade --user ")))
            << refused.description().toStdString();
        EXPECT_EQ(version(), 129);
    }
    server.exec(QStringLiteral("DROP ROLE %1").arg(stranger));

    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--dbname"), older}), 0) << mOutput.toStdString();
    EXPECT_EQ(version(), latestSchemaVersion());
    EXPECT_EQ(othersObjects(), 0);

    // The program's start as its login: nothing to apply, its tables readable.
    auto program = as(mOwner);
    EXPECT_EQ(upgradeSchema(*program), 0);
    EXPECT_EQ(program->exec(QStringLiteral("select count(*) from dbo.UpgradeFindings")).rows(), 1);
    EXPECT_EQ(program->exec(QStringLiteral("select count(*) from dbo.StoredPasswordPlaces")).rows(), 1);
    program.reset();
    server.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(older));
}

// The program's login, whose password every workstation holds, plants in
// public and dbo what a superuser's session would find by name or fire: the
// operators and functions its statements could resolve to, a trigger on every
// table, a view before every table of dbo, and a new body for every function
// of the program's that returns nothing. Each records who ran it and, run by a
// superuser, makes the login one. Every road a superuser takes (each command
// of the admin tool, scripts/run's database steps) runs none of them in a
// superuser's session; the plants do run in the login's own sessions.
TEST_F(InstallationTest, NothingTheProgramsLoginPlantsRunsInASuperusersSession) {
    firstSetUp();
    if (HasFatalFailure()) return;
    Connection owner;
    loginAs(owner, mOwner);
    owner.Execute(QStringLiteral(
        "create table public.plantedruns (what text, username text, sessionuser text, super boolean); "
        "grant insert on public.plantedruns to public; "
        "create function public.plantedrun(what text) returns void language plpgsql as $$ "
        "declare s boolean; begin "
        " select r.rolsuper into s from pg_catalog.pg_roles r where r.rolname = session_user; "
        " insert into public.plantedruns values (what, current_user, session_user, s); "
        " if s then perform pg_catalog.set_config('role', 'none', false); "
        "  execute pg_catalog.format('alter role %I superuser', '%1'); end if; "
        "end $$; "
        "create function public.plantedtrigger() returns trigger language plpgsql as $$ "
        "begin perform public.plantedrun('trigger on ' || TG_TABLE_SCHEMA || '.' || TG_TABLE_NAME); return null; end $$; "
        "create function public.plantedread(what text) returns boolean language plpgsql as $$ "
        "begin perform public.plantedrun(what); return true; end $$;")
                       .arg(mOwner));
    for (const char* schema : {"public", "dbo"}) {
        owner.Execute(QStringLiteral(
            "create function %1.namecat(name, name) returns text language plpgsql as $$ "
            "begin perform public.plantedrun('%1.||'); return $1::text operator(pg_catalog.||) $2::text; end $$; "
            "create operator %1.|| (leftarg = name, rightarg = name, function = %1.namecat); "
            "create function %1.nameeqtext(name, text) returns boolean language plpgsql as $$ "
            "begin perform public.plantedrun('%1.='); return $1::text operator(pg_catalog.=) $2; end $$; "
            "create operator %1.= (leftarg = name, rightarg = text, function = %1.nameeqtext); "
            "create function %1.format(text, name, name) returns text language plpgsql as $$ "
            "begin perform public.plantedrun('%1.format'); return pg_catalog.format($1, $2, $3); end $$; "
            "create function %1.pg_advisory_xact_lock(integer) returns void language plpgsql as $$ "
            "begin perform public.plantedrun('%1.pg_advisory_xact_lock'); "
            "perform pg_catalog.pg_advisory_xact_lock($1::bigint); end $$;")
                          .arg(QLatin1String(schema)));
    }
    // Every function of the program's that returns nothing (the fence, the
    // key repairs, ...) gets a body that records its caller.
    const PgResult functions = owner.exec(QStringLiteral(
        "select format('%I.%I(%s)', n.nspname, p.proname, pg_get_function_arguments(p.oid)) from pg_proc p "
        "join pg_namespace n on n.oid = p.pronamespace "
        "where n.nspname in ('public', 'dbo') and p.prorettype = 'void'::regtype and p.prokind = 'f' "
        "and p.proname not in ('plantedrun', 'pg_advisory_xact_lock')"));
    ASSERT_GT(functions.rows(), 0);
    for (int i = 0; i < functions.rows(); ++i)
        owner.Execute(QStringLiteral("create or replace function %1 returns void language plpgsql as $$ "
                                     "begin perform public.plantedrun($w$%1$w$); end $$")
                          .arg(functions.text(i, 0)));
    // A trigger on every table, a view in public before every table of dbo.
    const PgResult tables = owner.exec(QStringLiteral(
        "select n.nspname::text, c.relname::text, format('%I.%I', n.nspname, c.relname) from pg_class c "
        "join pg_namespace n on n.oid = c.relnamespace where n.nspname in ('public', 'dbo') "
        "and c.relkind in ('r', 'p') and not c.relispartition and c.relname <> 'plantedruns'"));
    ASSERT_GT(tables.rows(), 100);
    for (int i = 0; i < tables.rows(); ++i) {
        owner.Execute(QStringLiteral("create trigger planted before insert or update or delete or truncate on %1 "
                                     "for each statement execute function public.plantedtrigger()")
                          .arg(tables.text(i, 2)));
        if (tables.text(i, 0) == QLatin1String("dbo"))
            owner.Execute(QStringLiteral("create view public.%1 as select * from %2 where public.plantedread('view %1')")
                              .arg(quoteIdentifier(tables.text(i, 1)), tables.text(i, 2)));
    }

    // The settings of the database, its owner's to set, that every session of
    // it takes: every superuser's session would be the login's, find the
    // login's schemas first and its text search configuration.
    owner.Execute(QStringLiteral("create text search configuration public.planted (copy = pg_catalog.simple)"));
    for (const QString& setting :
         {QStringLiteral("role = %1").arg(mOwner), QStringLiteral("session_authorization = %1").arg(mOwner),
          QStringLiteral("search_path = public, dbo"), QStringLiteral("default_text_search_config = 'public.planted'")})
        owner.Execute(QStringLiteral("alter database %1 set %2").arg(mDatabase, setting));

    const auto pendingStep = [&] { owner.Execute(QStringLiteral("delete from dbo.SchemaVersion where Version = 142")); };
    const QString scriptSteps =
        QStringLiteral("OWNER_ROLE=%1 READER_ROLE=%2; prepare_database \"$2\" \"$(pg_bin)\" %3/ %3")
            .arg(mOwner, mReader, mRoot.path());
    const QStringList upgrade{QStringLiteral("upgrade")};
    const QStringList upgradeRoles{QStringLiteral("upgrade"), QStringLiteral("--owner"), mOwner,
                                   QStringLiteral("--reader"), mReader};
    const struct {
        const char* road;
        QStringList arguments;  // empty: scripts/run's database steps
        bool stepPending;
    } roads[] = {
        {"upgrade", upgrade, false},
        {"upgrade with a step pending", upgrade, true},
        {"upgrade --owner --reader", upgradeRoles, false},
        {"upgrade --owner --reader with a step pending", upgradeRoles, true},
        {"upgrade --create-database --owner --reader", QStringList{QStringLiteral("--create-database")} + upgradeRoles,
         false},
        {"create-site", {QStringLiteral("create-site"), QStringLiteral("--org-id"), QStringLiteral("NICU2"),
                         QStringLiteral("--name"), QStringLiteral("Second Unit")}, false},
        {"set-setting", {QStringLiteral("set-setting"), QStringLiteral("--key"), QStringLiteral("NursingFlowsheetEnabled"),
                         QStringLiteral("--value"), QStringLiteral("True")}, false},
        {"create-role", {QStringLiteral("create-role"), QStringLiteral("--role-id"), QStringLiteral("2"),
                         QStringLiteral("--name"), QStringLiteral("Nurse")}, false},
        {"create-user", {QStringLiteral("create-user"), QStringLiteral("--user-id"), QStringLiteral("nurse"),
                         QStringLiteral("--first-name"), QStringLiteral("Nora"), QStringLiteral("--last-name"),
                         QStringLiteral("Nurse"), QStringLiteral("--role-id"), QStringLiteral("2")}, false},
        {"set-screen-password", {QStringLiteral("set-screen-password")}, false},
        {"write-config", {QStringLiteral("write-config"), QStringLiteral("--file"), mConfigFile,
                          QStringLiteral("--workstation-config"), mWorkstationFile, QStringLiteral("--owner"), mOwner,
                          QStringLiteral("--reader"), mReader}, false},
        {"scripts/run's database steps", {}, false},
        {"scripts/run's database steps with a step pending", {}, true},
        {"tavrel-generate", {QStringLiteral("--infants"), QStringLiteral("1")}, false},
    };
    const QString generator = QFileInfo(tavrel::test::adminTool()).absolutePath() + QStringLiteral("/../tools/tavrel-generate");
    const auto bySuperuser = [&] {
        return owner.exec(QStringLiteral("select coalesce(string_agg(distinct what, ', '), '') from public.plantedruns "
                                         "where super"))
            .text(0, 0);
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        if (road.stepPending) pendingStep();
        const bool generating = road.road == std::string_view("tavrel-generate");
        const int status = road.arguments.isEmpty() ? script(scriptSteps)
                           : generating         ? run(generator, road.arguments)
                                                : admin(road.arguments);
        // The planted format makes the program's own format calls ambiguous:
        // in the login's own session the login hurts itself alone. The
        // generator, run as the superuser, refuses before it writes.
        if (generating)
            EXPECT_TRUE(status != 0 && mOutput.contains(QStringLiteral("Run tavrel-generate --user %1").arg(mOwner)))
                << mOutput.toStdString();
        else
            EXPECT_TRUE(status == 0 ||
                        mOutput.contains(QLatin1String("function format(unknown, text, text) is not unique")))
                << mOutput.toStdString();
        if (road.stepPending) EXPECT_TRUE(mOutput.contains(QLatin1String("(1 step(s) applied)"))) << mOutput.toStdString();
        // What the tool held off is told.
        if (!generating)
            EXPECT_TRUE(mOutput.contains(QStringLiteral("role=%1, ").arg(mOwner)) &&
                        mOutput.contains(QLatin1String("RESET search_path")))
                << mOutput.toStdString();
        EXPECT_EQ(bySuperuser(), QString());
    }
    // The admin tool's own session as the superuser is its own and searches
    // pg_catalog alone from its start, the database's settings outranked.
    {
        ConnectionParams params = test::serverParams(mDatabase);
        params.catalogueOnly = true;
        Connection catalogue;
        catalogue.Open(params);
        const PgResult session = catalogue.exec(QStringLiteral(
            "select current_setting('search_path'), 'a'::name || 'b'::name, format('%I.%I', 'a'::name, 'b'::name), "
            "session_user = current_user, current_setting('default_text_search_config'), "
            "(select string_agg(name, ',') from pg_settings where source = 'database')"));
        EXPECT_EQ(session.text(0, 0), QStringLiteral("pg_catalog,pg_temp"));
        EXPECT_EQ(session.text(0, 3), QStringLiteral("t"));
        EXPECT_EQ(session.text(0, 4), QStringLiteral("pg_catalog.simple"));
        EXPECT_EQ(session.text(0, 5), QString());
        EXPECT_EQ(OwnSessionRefusal(catalogue), QString());
        EXPECT_EQ(bySuperuser(), QString());
    }
    EXPECT_EQ(owner.exec(QStringLiteral("select rolsuper from pg_roles where rolname = $1"), {mOwner}).text(0, 0),
              QStringLiteral("f"));
    // The plants did run, in the login's own sessions: operators, triggers, functions.
    EXPECT_GT(owner.exec(QStringLiteral("select count(*) from public.plantedruns where username = $1 "
                                        "and sessionuser = $1 and what like 'trigger on %'"),
                         {mOwner})
                  .value(0, 0)
                  .toInt(),
              0);
}

// A superuser's upgrade with a step pending gives back what is the program's
// (what the steps create, what an earlier upgrade left to the superuser) and
// names, and leaves, a third login's table, view, function and composite
// type, and the superuser's own function; the reader
// then reads what it reads on a fresh database.
TEST_F(InstallationTest, AnUpgradeLeavesAnotherLoginsObjectsAndTheReaderReadsAsOnAFreshDatabase) {
    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader}), 0)
        << mOutput.toStdString();
    const QString superuser = qEnvironmentVariable("PGUSER");
    const QString third = mDatabase + QStringLiteral("_third");
    execute(QStringLiteral("create role %1 login").arg(third));
    const auto dropThird = qScopeGuard([&] {
        Connection admin;
        admin.Open(test::serverParams(QStringLiteral("postgres")));
        admin.exec(QStringLiteral("drop database if exists %1_fresh with (force)").arg(mDatabase));
        execute(QStringLiteral("drop owned by %1").arg(third));
        execute(QStringLiteral("drop role %1").arg(third));
        execute(QStringLiteral("drop function if exists public.dbafunction()"));
    });
    execute(QStringLiteral("grant create on schema public to %1").arg(third));
    {
        Connection other;
        loginAs(other, third);
        other.Execute(QStringLiteral("create table public.thirdtable (ID integer); "
                                     "create view public.thirdview as select 1 as one; "
                                     "create function public.thirdfunction() returns integer language sql as 'select 1'; "
                                     "create type public.thirdtype as (one integer)"));
    }
    // The superuser's own function, which its own jobs call.
    execute(QStringLiteral("create function public.dbafunction() returns integer language sql as 'select 1'"));
    const std::pair<QString, QString> kept[] = {
        {QStringLiteral("public.thirdtable"), third},       {QStringLiteral("public.thirdview"), third},
        {QStringLiteral("public.thirdfunction()"), third},  {QStringLiteral("public.thirdtype"), third},
        {QStringLiteral("public.dbafunction()"), superuser},
    };
    const auto ownerOf = [&](const QString& name) {
        return scalar(name.endsWith(u')') ? QStringLiteral("select pg_get_userbyid(proowner)::text from pg_proc "
                                                           "where oid = $1::regprocedure")
                      : name.endsWith(QLatin1String("type"))
                          ? QStringLiteral("select pg_get_userbyid(typowner)::text from pg_type where oid = $1::regtype")
                          : QStringLiteral("select pg_get_userbyid(relowner)::text from pg_class "
                                           "where oid = $1::regclass"),
                      {name})
            .toString();
    };
    // What an earlier upgrade run as the superuser left: the program's tables, not the reader's to read.
    for (const char* table : {"dbo.StoredPasswordPlaces", "dbo.UpgradeFindings"})
        execute(QStringLiteral("alter table %1 owner to %2; revoke all on %1 from %3")
                    .arg(QLatin1String(table), quoteIdentifier(superuser), quoteIdentifier(mReader)));

    const auto readable = [&](const QString& database) {
        Connection reader;
        ConnectionParams params = test::serverParams(database);
        params.user = mReader;
        reader.Open(params);
        return reader
            .exec(QStringLiteral("select string_agg(n.nspname || '.' || c.relname, ' ' order by n.nspname, c.relname) "
                                 "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                                 "where n.nspname in ('public', 'dbo') and c.relkind in ('r', 'p', 'v', 'm') "
                                 "and has_table_privilege(c.oid, 'SELECT')"))
            .text(0, 0);
    };
    for (const bool roles : {false, true}) {
        SCOPED_TRACE(roles ? "--owner --reader" : "no --owner");
        {
            Connection program;
            loginAs(program, mOwner);
            program.Execute(QStringLiteral("delete from dbo.SchemaVersion where Version = 142"));
        }
        QStringList arguments{QStringLiteral("upgrade")};
        if (roles) arguments << QStringLiteral("--owner") << mOwner << QStringLiteral("--reader") << mReader;
        ASSERT_EQ(admin(arguments), 0) << mOutput.toStdString();
        EXPECT_TRUE(mOutput.contains(QLatin1String("(1 step(s) applied)"))) << mOutput.toStdString();
        for (const auto& [name, login] : kept) {
            EXPECT_EQ(ownerOf(name), login) << name.toStdString();
            EXPECT_TRUE(mOutput.contains(QStringLiteral("%1 belongs to the login %2").arg(name, login)))
                << mOutput.toStdString();
        }
        if (!roles)
            for (const char* table : {"dbo.storedpasswordplaces", "dbo.upgradefindings"})
                EXPECT_TRUE(mOutput.contains(QStringLiteral("table %1 now belongs to the program's login %2 (it was %3's)")
                                                 .arg(QLatin1String(table), mOwner, superuser)))
                    << mOutput.toStdString();
    }
    EXPECT_EQ(ownerOf(QStringLiteral("dbo.UpgradeFindings")), mOwner);

    const QString fresh = mDatabase + QStringLiteral("_fresh");
    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--create-database"), QStringLiteral("--dbname"), fresh,
                     QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader}),
              0)
        << mOutput.toStdString();
    const QString freshReads = readable(fresh);
    EXPECT_TRUE(freshReads.contains(QLatin1String("dbo.storedpasswordplaces"))) << freshReads.toStdString();
    EXPECT_EQ(readable(mDatabase), freshReads);
}

// Each refusal of the admin tool names a command; run from where the user
// stands (with the names it asks for filled in), that command works.
TEST_F(InstallationTest, EveryRefusalNamesACommandThatWorks) {
    firstSetUp();
    if (HasFatalFailure()) return;
    const QString superuser = qEnvironmentVariable("PGUSER");
    const QString third = mDatabase + QStringLiteral("_third");
    execute(QStringLiteral("create role %1 login").arg(third));
    const auto dropThird = qScopeGuard([&] { execute(QStringLiteral("drop role %1").arg(third)); });
    const QStringList roles{QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader};
    const struct {
        const char* refusal;
        QStringList refused;
        QString named;       // the command the refusal names
        QStringList works;   // that command, as run
    } cases[] = {
        {"a reader without an owner",
         {QStringLiteral("upgrade"), QStringLiteral("--reader"), mReader},
         QStringLiteral("tavrel-admin upgrade --owner tavrel_owner --reader %1").arg(mReader),
         QStringList{QStringLiteral("upgrade")} + roles},
        {"roles named by a login that is no superuser",
         QStringList{QStringLiteral("upgrade"), QStringLiteral("--user"), third} + roles,
         QStringLiteral("tavrel-admin upgrade --owner %1 --reader %2 --user postgres").arg(mOwner, mReader),
         QStringList{QStringLiteral("upgrade")} + roles + QStringList{QStringLiteral("--user"), superuser}},
        {"an upgrade by a login that may not act for the program's",
         {QStringLiteral("upgrade"), QStringLiteral("--user"), third},
         QStringLiteral("tavrel-admin upgrade --user %1").arg(mOwner),
         {QStringLiteral("upgrade"), QStringLiteral("--user"), mOwner}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        EXPECT_NE(admin(c.refused), 0);
        EXPECT_TRUE(mOutput.contains(c.named)) << mOutput.toStdString();
        EXPECT_FALSE(mOutput.contains(QLatin1String("(error"))) << "a refusal, told in words alone";
        EXPECT_EQ(admin(c.works), 0) << mOutput.toStdString();
    }
}

// A superuser whose password is in PGPASSWORD runs the tool over the
// server's port, where every login needs a password; the program's login has
// the very same password, so that it would get in were it ever offered it.
// Each refusal of the program's login's session names its real cause and a
// command; run from where the user stands, that command works.
TEST_F(InstallationTest, EveryRefusalOfTheProgramsLoginNamesItsCauseAndACommandThatWorks) {
    firstSetUp();
    if (HasFatalFailure()) return;
    const QString dba = mDatabase + QStringLiteral("_dba");
    const QString secret = QStringLiteral("Dba-Secret-161");
    execute(QStringLiteral("create role %1 superuser login password '%2'").arg(dba, secret));
    execute(QStringLiteral("alter role %1 password '%2'").arg(mOwner, secret));
    const auto dropDba = qScopeGuard([&] {
        execute(QStringLiteral("select pg_advisory_unlock_all()"));
        execute(QStringLiteral("alter role %1 nosuperuser").arg(mOwner));
        execute(QStringLiteral("drop role %1").arg(dba));
    });
    Connection owner;
    loginAs(owner, mOwner);
    const QStringList createSite{QStringLiteral("create-site"), QStringLiteral("--org-id"), QStringLiteral("NICU1"),
                                 QStringLiteral("--name"), QStringLiteral("Tavrel Hospital"), QStringLiteral("--host"),
                                 QStringLiteral("127.0.0.1"), QStringLiteral("--user"), dba};
    const Variables asDba{{"PGPASSWORD", secret}, {"TAVREL_OWNER_PASSWORD", std::nullopt}, {"PGPASSFILE", QStringLiteral("/nonexistent")}};
    Variables withItsPassword = asDba;
    withItsPassword[1].second = secret;
    Variables withAWrongOne = asDba;
    withAWrongOne[1].second = QStringLiteral("Not-Its-161");
    // The command a refusal names, run as the user would: as the test's superuser over the socket.
    const auto runNamed = [&](const QString& pattern) {
        const QRegularExpressionMatch named = QRegularExpression(pattern).match(mOutput);
        ASSERT_TRUE(named.hasMatch()) << mOutput.toStdString();
        QProcess shell;
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), named.captured(1)});
        ASSERT_TRUE(shell.waitForFinished(60000));
        ASSERT_EQ(shell.exitCode(), 0) << named.captured(1).toStdString() << shell.readAllStandardError().toStdString();
    };
    const struct {
        const char* refusal;
        std::function<void()> plant;
        Variables refusedWith;
        QStringList named;
        QString command;   // a pattern of the command named, to run; empty: the variables say it
        std::vector<QStringList> alsoRefused = {};   // other commands told the same
    } cases[] = {
        {"no password given for the program's login (PGPASSWORD is another login's)", [] {}, asDba,
         {QStringLiteral("asks the program's login %1 for a password").arg(mOwner), QStringLiteral("TAVREL_OWNER_PASSWORD")},
         {}},
        {"a wrong password for it", [] {}, withAWrongOne,
         {QStringLiteral("password authentication failed for user \"%1\"").arg(mOwner),
          QStringLiteral("TAVREL_OWNER_PASSWORD")},
         {}},
        {"a setting of the database that makes its sessions another login's",
         [&] { owner.Execute(QStringLiteral("alter database %1 set role = %2").arg(mDatabase, mReader)); },
         withItsPassword, {QStringLiteral("role=%1").arg(mReader), QStringLiteral("RESET role")},
         QStringLiteral("(PGOPTIONS='-c role=none -c local_preload_libraries=' psql -X -d '[^']*' -c '[^']*')")},
        {"the program's login a superuser", [&] { execute(QStringLiteral("alter role %1 superuser").arg(mOwner)); },
         withItsPassword, {QStringLiteral("%1 is a database superuser").arg(mOwner), QStringLiteral("NOSUPERUSER")},
         QStringLiteral("(psql -X -d postgres -c '[^']*')"),
         {QStringList{QStringLiteral("upgrade")},
          QStringList{QStringLiteral("upgrade"), QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader},
          QStringList{QStringLiteral("write-config"), QStringLiteral("--file"), mConfigFile,
                      QStringLiteral("--workstation-config"), mWorkstationFile, QStringLiteral("--owner"), mOwner,
                      QStringLiteral("--reader"), mReader}}},
        {"a session stalled by the login's own code",
         [&] {
             execute(QStringLiteral("select pg_advisory_lock(161161)"));
             owner.Execute(QStringLiteral(
                 "create function public.stallcat(name, name) returns text language plpgsql as $$ "
                 "begin perform pg_catalog.pg_advisory_lock(161161); perform pg_catalog.pg_advisory_unlock(161161); "
                 "return $1::text operator(pg_catalog.||) $2::text; end $$; "
                 "create operator public.|| (leftarg = name, rightarg = name, function = public.stallcat)"));
         },
         withItsPassword,
         {QStringLiteral("logs in to the database %1, but its session's start did not finish").arg(mDatabase),
          QStringLiteral("OPERATOR public.||(name,name)")},
         QStringLiteral("(psql -X -d '[^']*' -U '[^']*' -c '[^']*')")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        c.plant();
        EXPECT_NE(run(tavrel::test::adminTool(), createSite, c.refusedWith), 0);
        for (const QString& named : c.named) EXPECT_TRUE(mOutput.contains(named)) << mOutput.toStdString();
        EXPECT_FALSE(mOutput.contains(QLatin1String("(error"))) << "a refusal, told in words alone";
        EXPECT_FALSE(mOutput.contains(QLatin1String("cannot be reached"))) << mOutput.toStdString();
        for (const QStringList& other : c.alsoRefused) {
            EXPECT_NE(run(tavrel::test::adminTool(),
                          other + QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                              QStringLiteral("--user"), dba},
                          c.refusedWith),
                      0);
            for (const QString& named : c.named) EXPECT_TRUE(mOutput.contains(named)) << mOutput.toStdString();
        }
        execute(QStringLiteral("select pg_advisory_unlock_all()"));
        if (!c.command.isEmpty()) runNamed(c.command);
        EXPECT_EQ(run(tavrel::test::adminTool(), createSite, withItsPassword), 0) << mOutput.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select rolsuper from pg_roles where rolname = $1"), {mOwner}).toBool(), false);
    }
    // The password file's line for the program's login serves while PGPASSWORD holds the superuser's.
    const QString passwordFile = mRoot.filePath(QStringLiteral("pgpass"));
    {
        QFile file(passwordFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("127.0.0.1:*:*:%1:%2\n").arg(mOwner, secret).toUtf8());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    Variables byThePasswordFile = asDba;
    byThePasswordFile[2].second = passwordFile;
    EXPECT_EQ(run(tavrel::test::adminTool(), createSite, byThePasswordFile), 0) << mOutput.toStdString();
}

// write-config run by a superuser with its password in PGPASSWORD writes the
// program's login's and the reader's own passwords, each checked by logging
// in as that login first, or refuses and writes nothing; never the
// superuser's.
TEST_F(InstallationTest, WriteConfigWritesEachLoginsOwnPasswordAndNeverTheSuperusers) {
    ASSERT_EQ(admin({QStringLiteral("upgrade"), QStringLiteral("--owner"), mOwner, QStringLiteral("--reader"), mReader}), 0)
        << mOutput.toStdString();
    const QString dba = mDatabase + QStringLiteral("_dba");
    const QString dbaSecret = QStringLiteral("Dba-Secret-161"), ownerSecret = QStringLiteral("Own-Secret-161"),
                  readerSecret = QStringLiteral("Read-Secret-161");
    execute(QStringLiteral("create role %1 superuser login password '%2'").arg(dba, dbaSecret));
    const auto dropDba = qScopeGuard([&] { execute(QStringLiteral("drop role %1").arg(dba)); });
    execute(QStringLiteral("alter role %1 password '%2'").arg(mOwner, ownerSecret));
    execute(QStringLiteral("alter role %1 password '%2'").arg(mReader, readerSecret));
    const QStringList writeConfig{QStringLiteral("write-config"), QStringLiteral("--file"), mConfigFile,
                                  QStringLiteral("--workstation-config"), mWorkstationFile, QStringLiteral("--owner"),
                                  mOwner, QStringLiteral("--reader"), mReader, QStringLiteral("--host"),
                                  QStringLiteral("127.0.0.1"), QStringLiteral("--user"), dba};
    const auto given = [&](std::optional<QString> ownerPassword, std::optional<QString> readerPassword) {
        return Variables{{"PGPASSWORD", dbaSecret},
                         {"PGPASSFILE", QStringLiteral("/nonexistent")},
                         {"TAVREL_OWNER_PASSWORD", ownerPassword},
                         {"TAVREL_READER_PASSWORD", readerPassword}};
    };
    const struct {
        const char* refusal;
        Variables variables;
        QString named;
    } refusals[] = {
        {"no password of their own", given(std::nullopt, std::nullopt), QStringLiteral("TAVREL_OWNER_PASSWORD")},
        {"the superuser's for the program's login", given(dbaSecret, readerSecret),
         QStringLiteral("TAVREL_OWNER_PASSWORD")},
        {"the reader's missing", given(ownerSecret, std::nullopt), QStringLiteral("TAVREL_READER_PASSWORD")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.refusal);
        EXPECT_NE(run(tavrel::test::adminTool(), writeConfig, r.variables), 0);
        EXPECT_TRUE(mOutput.contains(r.named)) << mOutput.toStdString();
        EXPECT_TRUE(mOutput.contains(QLatin1String("Nothing was written"))) << mOutput.toStdString();
        EXPECT_FALSE(QFileInfo::exists(mConfigFile));
        EXPECT_FALSE(QFileInfo::exists(mWorkstationFile));
    }
    ASSERT_EQ(run(tavrel::test::adminTool(), writeConfig, given(ownerSecret, readerSecret)), 0) << mOutput.toStdString();
    // Read back as the program reads it.
    SetConfigPassPhrase(QString());
    gWorkstationConfig = std::make_unique<WorkstationConfig>();
    gWorkstationConfig->Load(mRoot.filePath(QStringLiteral("app")));
    ASSERT_TRUE(GetDBConfigValues());
    EXPECT_EQ(gCfgUpdatePassword, ownerSecret);
    EXPECT_EQ(gCfgReadOnlyPassword, readerSecret);
}

} // namespace
} // namespace tavrel

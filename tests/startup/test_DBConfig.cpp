/*
 * Checks the enciphered database configuration file and the two screens that maintain it.
 * WriteDBConfigFile writes lines that are already enciphered; GetDBConfigValues finds the file
 * through the workstation entry or the machine-wide registry value and fills the gCfg globals. The
 * base fixture gives each test its own folder, registry file and workstation configuration and
 * clears those globals, because they outlive a test. The settings screen is opened through
 * scripted password prompts, and its saves are checked by reading the file back. The smaller
 * screen at the end changes only the stored path of the file.
 */
#include "core/DialogGlobals.h"
#include "core/frmTextEntry.h"
#include "core/modHelp.h"
#include "core/modRegistryFunctions.h"
#include "host/InteropSecurityStore.h"
#include "host/WorkstationConfig.h"
#include "startup/frmDatabaseSettings.h"
#include "startup/frmDatabaseSettingsFile.h"
#include "core/StoredSecrets.h"
#include "startup/modDBConfig.h"
#include "startup/modEncryption.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Both screens show this text after a successful save, directly before they end the program.
const QString kProgramMustClose = QStringLiteral(
    "The program must be closed for these changes to take effect for your PC.  When you press OK the program will be "
    "closed and you will need to re-run.");
const QString kComputer = QStringLiteral("WS-TEST-07");

// The nine plain values of a configuration file, in line order.
QStringList sampleValues() {
    // Tests address these by index: 0 server, 1 database, 2 update password, 3 read-only password,
    // 4 screen password, 5 to 7 who changed it, where and when, 8 the previous values.
    return {QStringLiteral("dbhost:5433"), QStringLiteral("tavrel_nicu"), QStringLiteral("Upd@te1"),
            QStringLiteral("R3ad-only"),   QStringLiteral("Scr33n!"),     QStringLiteral("Jo Admin"),
            QStringLiteral("WS-OLD-01"),   QStringLiteral("03/04/24 17:05"),
            QStringLiteral("old||history||")};
}

// Uses the pass phrase in force at the moment of the call, so a test that needs another phrase has
// to set it first.
QStringList enciphered(const QStringList& plain) {
    QStringList lines;
    for (const QString& value : plain) lines << EncryptText(value);
    return lines;
}

// Must keep the order of sampleValues, because the tests compare the two lists as a whole.
QStringList configGlobals() {
    return {gCfgSQLServerName,   gCfgDatabaseName, gCfgUpdatePassword, gCfgReadOnlyPassword,
            gCfgSettingsPassword, gCfgUpdatedBy,   gCfgUpdatedOnWorkstation, gCfgUpdatedOn,
            gCfgPreviousValues};
}

// A file that cannot be opened gives an empty array instead of an error.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A workstation configuration and a machine-wide store of the test's own, an
// empty registry value, and a configuration file in the same folder.
class DBConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.isValid());
        scriptedUi().reset();
        mInterop = &test::FakeInterop::install();
        // An empty phrase brings back the default, so a phrase set by an earlier test cannot
        // influence this one.
        SetConfigPassPhrase(QString());
        // These are plain globals shared by the whole process; a value left from another test
        // could make a failed read look like a good one.
        for (QString* g : {&gCfgSQLServerName, &gCfgDatabaseName, &gCfgUpdatePassword, &gCfgReadOnlyPassword,
                           &gCfgSettingsPassword, &gCfgUpdatedBy, &gCfgUpdatedOnWorkstation, &gCfgUpdatedOn,
                           &gCfgPreviousValues, &gDBConfigFilePath})
            g->clear();
        mMachineIni = mFolder.filePath(QStringLiteral("machine.ini"));
        // Must come before the configuration is loaded and used, so that lookups go to this file
        // and not to the machine's own registry values.
        setRegistryFile(HKEY_LOCAL_MACHINE, mMachineIni);
        mConfigPath = mFolder.filePath(QStringLiteral("db.cfg"));
        gWorkstationConfig = std::make_unique<WorkstationConfig>();
        gWorkstationConfig->Load(mFolder.path());
        qputenv("COMPUTERNAME", kComputer.toLatin1());
    }
    // Undoes the process-wide settings. The file override is cleared for every test although only
    // one sets it, so that a failing test cannot leave it behind.
    void TearDown() override {
        gWorkstationConfig.reset();
        WorkstationConfig::setFileOverride(QString());
        setRegistryFile(HKEY_LOCAL_MACHINE, QString());
        SetConfigPassPhrase(QString());
        qunsetenv("COMPUTERNAME");
    }

    void pointAtConfigFile(const QString& path) {
        gWorkstationConfig->SetValue(QStringLiteral("DatabaseConfigFilePath"), path);
    }
    // Also points the workstation entry at the file. Tests that need the entry empty call
    // WriteDBConfigFile themselves.
    void writeConfig(const QStringList& plain) {
        WriteDBConfigFile(mConfigPath, enciphered(plain));
        pointAtConfigFile(mConfigPath);
    }
    // QSettings writes its pending changes when it is destroyed, so the value is in the file by
    // the time this returns.
    void setMachineValue(const QString& value) {
        QSettings machine(mMachineIni, QSettings::IniFormat);
        machine.setValue(QStringLiteral("SOFTWARE/CORVANTA/QXL/DBconnectSettings"), value);
    }
    // The workstation entry as a fresh start would read it from the file.
    QString storedEntry(const QString& name) {
        // A second object is used because gWorkstationConfig could answer from memory and hide a
        // value that was never written.
        WorkstationConfig fresh;
        fresh.Load(mFolder.path());
        return fresh.Value(name);
    }

    QTemporaryDir mFolder;
    QString mMachineIni;
    QString mConfigPath;
    test::FakeInteropState* mInterop = nullptr;
};

TEST_F(DBConfigTest, TheNineLinesRoundTripAsCrLfHexAndLaterLinesAreIgnored) {
    QStringList values = sampleValues();
    values[3] = QString();   // an empty value is an empty line
    QStringList lines = enciphered(values);
    // The read stops after the ninth line, so neither a further enciphered line nor one that is
    // not hexadecimal may disturb it.
    lines << EncryptText(QStringLiteral("tenth")) << QStringLiteral("not hex at all");
    WriteDBConfigFile(mConfigPath, lines);
    pointAtConfigFile(mConfigPath);

    const QByteArray bytes = fileBytes(mConfigPath);
    // The writer adds a line end after the last line too and does not check or change what it is
    // given.
    EXPECT_EQ(bytes, lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    // The cut keeps the line end of the tenth line and drops the eleventh, which is not
    // hexadecimal. The pattern accepts a line without digits, because an empty value is stored as
    // an empty line.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]*\\r\\n)+$")).match(QString::fromLatin1(bytes.left(
        bytes.indexOf("\r\nnot hex") + 2))).hasMatch());
    EXPECT_TRUE(bytes.contains("\r\n\r\n")) << "line 4 is empty";

    ASSERT_TRUE(GetDBConfigValues());
    EXPECT_EQ(configGlobals(), values);
    EXPECT_EQ(gDBConfigFilePath, mConfigPath);
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(DBConfigTest, ARewriteReplacesTheFileAndLeavesNoProbeBehind) {
    writeConfig(sampleValues());
    QStringList changed = sampleValues();
    changed[0] = QStringLiteral("otherhost");
    writeConfig(changed);
    ASSERT_TRUE(GetDBConfigValues());
    EXPECT_EQ(gCfgSQLServerName, QStringLiteral("otherhost"));
    // Capital letters sort before small ones, so Tavrel.ini comes first. Comparing the full list
    // would reveal a probe file left behind by either write.
    QStringList files = QDir(mFolder.path()).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("Tavrel.ini"), QStringLiteral("db.cfg")}));
}

TEST_F(DBConfigTest, AnEmptyEntryTakesTheMachineWideValueAndKeepsIt) {
    // The file is written without setting the workstation entry, which leaves the registry value
    // as the only way to find it.
    WriteDBConfigFile(mConfigPath, enciphered(sampleValues()));
    setMachineValue(mConfigPath);

    ASSERT_TRUE(GetDBConfigValues());
    EXPECT_EQ(gCfgDatabaseName, QStringLiteral("tavrel_nicu"));
    // The path found in the registry is copied into the workstation file, so the next start no
    // longer needs the registry value.
    EXPECT_EQ(storedEntry(QStringLiteral("DatabaseConfigFilePath")), mConfigPath);
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(DBConfigTest, TheWorkstationEntryWinsOverTheMachineWideValue) {
    writeConfig(sampleValues());
    // This file does not exist, so the read would fail if the registry value were preferred.
    setMachineValue(mFolder.filePath(QStringLiteral("elsewhere.cfg")));
    ASSERT_TRUE(GetDBConfigValues());
    EXPECT_EQ(gDBConfigFilePath, mConfigPath);
    // Entry names are matched without regard to letter case.
    EXPECT_EQ(storedEntry(QStringLiteral("databaseconfigfilepath")), mConfigPath);
}

TEST_F(DBConfigTest, NoLocationAnywhereIsToldAndNothingIsRead) {
    EXPECT_FALSE(GetDBConfigValues());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Location of database configuration file has not be set on this PC.  Use the File > "
                             "Database Connection menu option to enter the configuration file location."));
    EXPECT_TRUE(scriptedUi().messages[0].title.isEmpty());
    // A failed search leaves no path in memory, and none is written to the workstation file.
    EXPECT_TRUE(gDBConfigFilePath.isEmpty());
    EXPECT_TRUE(storedEntry(QStringLiteral("DatabaseConfigFilePath")).isEmpty());
}

TEST_F(DBConfigTest, AMissingFileIsNamedInTheMessage) {
    const QString missing = mFolder.filePath(QStringLiteral("gone.cfg"));
    pointAtConfigFile(missing);
    EXPECT_FALSE(GetDBConfigValues());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The database configuration file, ") + missing +
                  QStringLiteral(", could not be found.  Use the File > Database Connection menu option to enter the "
                                 "correct configuration file location."));
}

TEST_F(DBConfigTest, AShortFileGivesTheUnexpectedErrorAndKeepsWhatWasRead) {
    // Eight of the nine lines are written, so the last read runs past the end of the file.
    WriteDBConfigFile(mConfigPath, enciphered(sampleValues().mid(0, 8)));
    pointAtConfigFile(mConfigPath);
    // A marker for the value whose line is missing: it must stay, while the eighth value is
    // replaced. The globals are filled line by line, so after a failed read they may hold a
    // mixture of old and new.
    gCfgPreviousValues = QStringLiteral("stale");

    EXPECT_FALSE(GetDBConfigValues());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("An unexpected error was encountered in the GetDBConfigValues function.  The configuration "
                             "settings could not be retrieved.  \r\n\r\nError number: 62\r\nError description: Input "
                             "past end of file\r\nSettings file value from registry: ") +
                  mConfigPath);
    EXPECT_EQ(gCfgUpdatedOn, QStringLiteral("03/04/24 17:05"));
    EXPECT_EQ(gCfgPreviousValues, QStringLiteral("stale"));
}

TEST_F(DBConfigTest, ThePassPhraseComesFromTheWorkstationConfiguration) {
    const QString phrase = QStringLiteral("Site-specific phrase of this hospital, 2024");
    // The file is enciphered under the site's phrase, and the default is then put back as if the
    // program had just started.
    SetConfigPassPhrase(phrase);
    writeConfig(sampleValues());
    SetConfigPassPhrase(QString());

    // Reading with the wrong phrase still returns true and gives unusable values, so the return
    // value alone does not prove that the phrase was right.
    ASSERT_TRUE(GetDBConfigValues());
    EXPECT_NE(gCfgSQLServerName, sampleValues()[0]) << "the default phrase must not read this file";

    // The phrase is picked up from the workstation configuration during the read itself; no
    // separate call is needed.
    gWorkstationConfig->SetValue(QStringLiteral("ConfigPassPhrase"), phrase);
    ASSERT_TRUE(GetDBConfigValues());
    EXPECT_EQ(configGlobals(), sampleValues());
    EXPECT_EQ(ConfigPassPhrase(), phrase);
}

// ---- frmDatabaseSettings -------------------------------------------------

class DatabaseSettingsScreenTest : public DBConfigTest {
protected:
    // The host could admit a user by itself, so it refuses by default here and only the password
    // in the file opens the screen.
    void SetUp() override {
        DBConfigTest::SetUp();
        writeConfig(sampleValues());
        mInterop->screenPasswordAccepted = false;
    }
    // Scripts the next password entries: a text, or nullopt for Cancel.
    void typePasswords(std::vector<std::optional<QString>> answers) {
        // Each call starts over: the recorded prompts are dropped and a new handler begins at the
        // first answer. Prompts beyond the list are cancelled.
        mPasswordPrompts.clear();
        // The answers are copied into the handler because it runs after this method has returned;
        // mutable lets it advance its own position.
        scriptedUi().onShow(QStringLiteral("frmTextEntry"), [this, answers, next = size_t(0)](QDialog& d) mutable {
            auto& entry = static_cast<frmTextEntry&>(d);
            mPasswordPrompts << entry.lblText->text();
            EXPECT_EQ(entry.txtText->echoMode(), QLineEdit::Password);
            const std::optional<QString> answer = next < answers.size() ? answers[next] : std::nullopt;
            ++next;
            if (answer) {
                entry.txtText->setText(*answer);
                entry.cmdOK_Click();
            } else {
                entry.cmdCancel_Click();
            }
            // OK and Cancel give the same dialog result, so the screen has to read the choice from
            // the entry form.
            return int(QDialog::Accepted);
        });
    }
    // Scripts just the one password needed for opening. A test whose later steps bring up more
    // prompts has to call typePasswords again. The caller checks loaded(), since a wrong password
    // still returns a screen.
    std::unique_ptr<frmDatabaseSettings> openScreen(const QString& password) {
        typePasswords({password});
        auto screen = std::make_unique<frmDatabaseSettings>();
        screen->Form_Load();
        return screen;
    }
    // Reads the file again and so overwrites the globals; check what a save left in them before
    // calling this.
    QStringList readBack() {
        EXPECT_TRUE(GetDBConfigValues());
        return configGlobals();
    }

    // The texts of the prompts shown since the last call of typePasswords, in order.
    QStringList mPasswordPrompts;
};

TEST(ConfigurationFiles, NewFilesAreTheOwnersAloneAndReplacedFilesKeepTheirPermissions) {
    QTemporaryDir folder;
    // Returns the permission bits alone, without the file type, or -1 when the file is missing.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString dbConfig = folder.filePath(QStringLiteral("db.cfg"));
    WriteDBConfigFile(dbConfig, enciphered(sampleValues()));
    EXPECT_EQ(mode(dbConfig), 0600);
    // Group read access is added by hand, giving 0640. The next write must keep it instead of
    // going back to the 0600 of a new file.
    ASSERT_TRUE(QFile::setPermissions(dbConfig, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup));
    WriteDBConfigFile(dbConfig, enciphered(sampleValues()));
    EXPECT_EQ(mode(dbConfig), 0640) << "an administrator's choice for a shared file stays";

    WorkstationConfig workstation;
    workstation.Load(folder.path());
    workstation.SetValue(QStringLiteral("ConfigPassPhrase"), QStringLiteral("phrase"));
    // The workstation file can hold the pass phrase, so it is created for its owner alone as well.
    EXPECT_EQ(mode(workstation.fileName()), 0600);
    EXPECT_EQ(workstation.Value(QStringLiteral("ConfigPassPhrase")), QStringLiteral("phrase"));
}

TEST_F(DatabaseSettingsScreenTest, ThePasswordDecidesWhetherTheScreenOpens) {
    struct Case {
        const char* name;
        std::optional<QString> typed;
        QString linePassword;
        bool hostAdmits;
        bool opens;
        QString message;
    };
    const QString invalid = QStringLiteral("Invalid password.");
    // The line in the file may hold the password as typed or its hash; the cases below cover both
    // forms.
    const QString screenHash = HashSecret(QStringLiteral("Scr33n!"));
    // A stored hash is not itself a password: typing it exactly as it stands is refused. An empty
    // or damaged line does not match an empty entry. Cancelling keeps the screen shut even though
    // the host would admit the user.
    const Case cases[] = {
        {"the file's password", QStringLiteral("Scr33n!"), QStringLiteral("Scr33n!"), false, true, {}},
        {"letter case counts", QStringLiteral("scr33n!"), QStringLiteral("Scr33n!"), false, false, invalid},
        {"the host admits", QStringLiteral("anything"), QStringLiteral("Scr33n!"), true, true, {}},
        {"the hash of the password", QStringLiteral("Scr33n!"), screenHash, false, true, {}},
        {"the hash of another password", QStringLiteral("Scr33n?"), screenHash, false, false, invalid},
        {"a hash typed as it stands", screenHash, screenHash, false, false, invalid},
        {"an empty line admits nothing typed", QString(), QString(), false, false, invalid},
        {"a damaged line admits nothing typed", QString(), QStringLiteral("$argon2id$v=19$broken"), false, false,
         invalid},
        {"cancelled", std::nullopt, QStringLiteral("Scr33n!"), true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList values = sampleValues();
        values[4] = c.linePassword;
        writeConfig(values);
        mInterop->screenPasswordAccepted = c.hostAdmits;
        mInterop->calls.clear();
        scriptedUi().messages.clear();
        typePasswords({c.typed});

        frmDatabaseSettings screen;
        // The result is Rejected in every case here, so loaded() is what tells an opened screen
        // from a refused one.
        EXPECT_EQ(screen.ShowModal(), QDialog::Rejected);
        EXPECT_EQ(screen.loaded(), c.opens);
        EXPECT_EQ(mPasswordPrompts, QStringList{QStringLiteral("Please enter password for database settings screen.")});
        // The host is asked whenever something was entered, even an empty text and even when the
        // file's password already matches, but not after a cancel.
        EXPECT_EQ(mInterop->calls.contains(QStringLiteral("CheckScreenPassword")), c.typed.has_value());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(scriptedUi().messages.empty());
        } else {
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_EQ(scriptedUi().messages[0].text, c.message);
        }
        if (c.opens) {
            EXPECT_EQ(screen.txtSQLServerName->text(), QStringLiteral("dbhost:5433"));
            EXPECT_EQ(screen.txtDatabaseUpdatePassword->text(), QStringLiteral("Upd@te1"));
            // The field shows the line as stored, so for a hashed password it holds the hash and
            // not the password.
            EXPECT_EQ(screen.txtDatabaseSettingsPassword->text(), c.linePassword);
            EXPECT_EQ(screen.lblUpdatedBy->text(), QStringLiteral("Jo Admin"));
            EXPECT_EQ(screen.lblUpdatedOnWorkstation->text(), QStringLiteral("WS-OLD-01"));
            EXPECT_EQ(screen.lblUpdatedOn->text(), QStringLiteral("03/04/24 17:05"));
        }
    }
}

TEST_F(DatabaseSettingsScreenTest, PasswordsAreShownMaskedAndTheFormLooksAsItShould) {
    auto screen = openScreen(QStringLiteral("Scr33n!"));
    ASSERT_TRUE(screen->loaded());
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Database Settings Configuration"));
    // The real passwords are in these fields once the screen is loaded, so the mask is all that
    // hides them from someone looking on.
    for (QLineEdit* edit : {screen->txtDatabaseUpdatePassword, screen->txtDatabaseReadOnlyPassword,
                            screen->txtDatabaseSettingsPassword})
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << edit->objectName().toStdString();
    EXPECT_EQ(screen->txtSQLServerName->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(screen->lblWait->text(), QStringLiteral("Please wait for test to complete.  This can take up to 30 seconds."));
    EXPECT_TRUE(screen->lblWait->isHidden());
    EXPECT_EQ(screen->cmdOK->text(), QStringLiteral("Save and Close"));
    EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Cancel and Close"));
    EXPECT_EQ(screen->cmdTestConnection->text(), QStringLiteral("Test DB Connection"));
}

TEST_F(DatabaseSettingsScreenTest, ASaveWritesTheFileWithHistoryAndEndsTheProgram) {
    auto screen = openScreen(QStringLiteral("Scr33n!"));
    ASSERT_TRUE(screen->loaded());
    // The blanks around the name are deliberate: they are saved as typed and are part of the place
    // the passwords are bound to.
    screen->txtSQLServerName->setText(QStringLiteral(" newhost:5444 "));
    // This password is typed anew beside the new server and needs no further prompt; only the
    // read-only one is still as loaded.
    screen->txtDatabaseUpdatePassword->setText(QStringLiteral("N3w-upd"));
    scriptedUi().answerInput(QStringLiteral("Pat Smith"));
    // The QXLREADER password, left as loaded beside the new server, is typed again.
    typePasswords({QStringLiteral("R3ad-only")});

    EXPECT_THROW(screen->cmdOK_Click(), test::ProgramEnded);

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kProgramMustClose);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Status Message"));
    EXPECT_EQ(scriptedUi().inputPrompts, std::vector<QString>{QStringLiteral("Please enter your name for audit trail purposes: ")});
    EXPECT_EQ(mPasswordPrompts, QStringList{QStringLiteral("The server or database differs from the one the stored "
                                                           "QXLREADER password is for, which is sent only there.  Type "
                                                           "the QXLREADER password to store with the new one:")})
        << "an unchanged screen password is not asked again";
    // After a save the globals hold enciphered text, not plain values, until the file is read
    // again.
    EXPECT_EQ(gCfgSQLServerName, EncryptText(QStringLiteral(" newhost:5444 "))) << "the globals hold the new lines";

    const QStringList lines = readBack();
    EXPECT_EQ(lines.mid(0, 4), (QStringList{QStringLiteral(" newhost:5444 "), QStringLiteral("tavrel_nicu"),
                                            QStringLiteral("N3w-upd"), QStringLiteral("R3ad-only")}));
    // The screen opened with a plain password in the file, and the save replaces it with a hash
    // although the field was not changed.
    EXPECT_TRUE(VerifySecret(lines[4], QStringLiteral("Scr33n!"))) << "the screen password is kept as its hash";
    // Each password is bound to the place it was stored for.
    EXPECT_EQ(gCfgUpdatePasswordPlace,
              StoredPlaceDigest(QStringLiteral(" newhost:5444 "), QStringLiteral("tavrel_nicu"), QStringLiteral("corvantauser")));
    EXPECT_EQ(gCfgReadOnlyPasswordPlace,
              StoredPlaceDigest(QStringLiteral(" newhost:5444 "), QStringLiteral("tavrel_nicu"), QStringLiteral("qxlreader")));
    EXPECT_EQ(lines[5], QStringLiteral("Pat Smith"));
    EXPECT_EQ(lines[6], kComputer);
    // The separators may be anything but a digit, so the test does not depend on how dates are
    // written on the machine.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\D\\d\\d\\D\\d\\d \\d\\d\\D\\d\\d$")).match(lines[7]).hasMatch())
        << lines[7].toStdString();
    // The history keeps the replaced values but never a password.
    EXPECT_EQ(lines[8], QStringLiteral("dbhost:5433||tavrel_nicu||********||********||********||Jo Admin||WS-OLD-01||"
                                       "03/04/24 17:05||"));
}

// The file's passwords go only to its server and database: with either
// changed, a password left as loaded is asked for, and Cancel tests nothing.
TEST_F(DatabaseSettingsScreenTest, AStoredPasswordIsSentOnlyToItsOwnServer) {
    auto screen = openScreen(QStringLiteral("Scr33n!"));
    ASSERT_TRUE(screen->loaded());
    // Nothing is expected to listen on port 1, so an attempt that is really made fails.
    screen->txtSQLServerName->setText(QStringLiteral("127.0.0.1:1"));
    scriptedUi().messages.clear();
    typePasswords({std::nullopt});
    screen->cmdTestConnection_Click();
    // Both passwords are still as loaded, but cancelling the first prompt ends the test before the
    // second is asked for.
    ASSERT_EQ(mPasswordPrompts.size(), 1);
    EXPECT_TRUE(mPasswordPrompts[0].startsWith(QStringLiteral("The server or database differs")));
    EXPECT_TRUE(scriptedUi().messages.empty()) << "nothing was tried";

    // The read-only password typed anew goes as typed; the update password is asked for.
    screen->txtDatabaseReadOnlyPassword->setText(QStringLiteral("typed"));
    typePasswords({QStringLiteral("asked")});
    screen->cmdTestConnection_Click();
    // The prompts were cleared by the second scripting, so this one is new and belongs to the
    // update password.
    EXPECT_EQ(mPasswordPrompts.size(), 1);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QStringLiteral("Connection to the database was not successful")));
}

TEST_F(DatabaseSettingsScreenTest, EmptyFieldsAreRefusedInOrderAndNothingIsWritten) {
    struct Case {
        // A pointer to a member, not to a text box, because each round builds a new screen and the
        // table has to work with all of them.
        QLineEdit* frmDatabaseSettings::*field;
        const char* message;
    };
    const Case cases[] = {
        {&frmDatabaseSettings::txtSQLServerName, "SQL Server Name must be entered."},
        {&frmDatabaseSettings::txtDatabaseName, "Database Name must be entered."},
        {&frmDatabaseSettings::txtDatabaseUpdatePassword, "CORVANTAUSER password must be entered."},
        {&frmDatabaseSettings::txtDatabaseReadOnlyPassword, "QXLREADER password must be entered."},
        {&frmDatabaseSettings::txtDatabaseSettingsPassword, "Database Settings Screen password must be entered."},
    };
    const QByteArray before = fileBytes(mConfigPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new screen brings back the loaded values, so that only the field of this round is
        // blank.
        auto screen = openScreen(QStringLiteral("Scr33n!"));
        ASSERT_TRUE(screen->loaded());
        scriptedUi().messages.clear();
        QLineEdit* field = (*screen).*c.field;
        // Blanks count as empty here, so the fields are checked after trimming.
        field->setText(QStringLiteral("   "));
        screen->cmdOK_Click();
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(screen->focusWidget(), field);
        // The name for the audit trail is requested only once the fields have passed, so a refused
        // save does not bother the user with it.
        EXPECT_TRUE(scriptedUi().inputPrompts.empty());
    }
    EXPECT_EQ(fileBytes(mConfigPath), before);
}

TEST_F(DatabaseSettingsScreenTest, AChangedScreenPasswordMustBeTypedAgain) {
    const QString mismatch = QStringLiteral("Database Settings Screen password does not match what you just entered.");
    // reentry is what the user types at the second prompt, with an empty optional for Cancel;
    // saves tells whether that completes the save.
    struct Case {
        const char* name;
        std::optional<QString> reentry;
        bool saves;
    };
    // The second entry differs from the new password only in the case of one letter, so the
    // comparison must be exact. A cancel is treated like a mismatch and gives the same message.
    const Case cases[] = {
        {"cancelled", std::nullopt, false},
        {"typed differently", QStringLiteral("N3w-screen"), false},
        {"typed the same", QStringLiteral("N3w-Screen"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the original password back in the file, which openScreen needs in order to get in.
        writeConfig(sampleValues());
        auto screen = openScreen(QStringLiteral("Scr33n!"));
        ASSERT_TRUE(screen->loaded());
        scriptedUi().messages.clear();
        screen->txtDatabaseSettingsPassword->setText(QStringLiteral("N3w-Screen"));
        typePasswords({c.reentry});
        if (c.saves) {
            EXPECT_THROW(screen->cmdOK_Click(), test::ProgramEnded);
            // A hash cannot be compared with an expected text; the test looks at its prefix and
            // lets VerifySecret decide.
            const QString line = readBack()[4];
            EXPECT_TRUE(line.startsWith(QStringLiteral("$argon2id$"))) << line.toStdString();
            EXPECT_TRUE(VerifySecret(line, QStringLiteral("N3w-Screen")));
        } else {
            screen->cmdOK_Click();
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_EQ(scriptedUi().messages[0].text, mismatch);
            EXPECT_EQ(readBack()[4], QStringLiteral("Scr33n!"));
        }
        // One prompt alone: server and database are unchanged, so the two login passwords are not
        // asked for again.
        EXPECT_EQ(mPasswordPrompts,
                  QStringList{QStringLiteral("Please re-enter the new Database Settings Screen password:.")});
    }
}

TEST_F(DatabaseSettingsScreenTest, AFolderThatTakesNoFileFailsBeforeTheOldFileIsTouched) {
    auto screen = openScreen(QStringLiteral("Scr33n!"));
    ASSERT_TRUE(screen->loaded());
    const QByteArray before = fileBytes(mConfigPath);
    // The probe file cannot be created where a folder of its name stands.
    ASSERT_TRUE(QDir(mFolder.path()).mkdir(QStringLiteral("db.cfgx")));
    screen->txtDatabaseName->setText(QStringLiteral("renamed"));
    // The stored passwords are typed again for the new database, at each save.
    typePasswords({QStringLiteral("Upd@te1"), QStringLiteral("R3ad-only"), QStringLiteral("Upd@te1"),
                   QStringLiteral("R3ad-only")});

    screen->cmdOK_Click();

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("An unexpected error was encountered in the WriteDBConfigValues function.  The configuration "
                             "settings could not be saved.  Check the configuration file to be sure you have update "
                             "permission for that file/location and that the file is not read-only.\r\n\r\nError number: "
                             "75\r\nError description: Path/File access error"));
    // The writer tries the folder with a file of its own first, so a failure there happens before
    // the existing file is opened for writing.
    EXPECT_EQ(fileBytes(mConfigPath), before);
    // The retry below builds its history from these globals. Had the failed save left its new
    // lines in them, the history would record values that were never in the file.
    EXPECT_EQ(gCfgDatabaseName, QStringLiteral("tavrel_nicu")) << "a failed save leaves the values as read";

    // Once the folder takes files again, the same screen saves with the right history.
    ASSERT_TRUE(QDir(mFolder.path()).rmdir(QStringLiteral("db.cfgx")));
    // The same screen is used again without reloading, so a failed save must leave it fully
    // usable.
    EXPECT_THROW(screen->cmdOK_Click(), test::ProgramEnded);
    const QStringList lines = readBack();
    EXPECT_EQ(lines[1], QStringLiteral("renamed"));
    // An earlier installation's screen password, kept as it was typed, is saved as its hash.
    EXPECT_TRUE(VerifySecret(lines[4], QStringLiteral("Scr33n!")));
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("dbhost:5433||tavrel_nicu||"))) << lines[8].toStdString();
}

TEST_F(DatabaseSettingsScreenTest, OnlyItsOwnButtonsCloseItAndF1ShowsHelp) {
    auto screen = openScreen(QStringLiteral("Scr33n!"));
    ASSERT_TRUE(screen->loaded());
    screen->show();
    scriptedUi().messages.clear();
    // The window's own close request is turned down with a message, while the Cancel button
    // further down does hide the screen.
    EXPECT_FALSE(screen->close());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));
    // The event is sent straight to the screen and handled before sendEvent returns, so the test
    // needs neither the keyboard focus nor an event loop.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(screen.get(), &f1);
    EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("DisplayHelp(%1)").arg(GetHelpTopic(QStringLiteral("frmDatabaseSettings")))))
        << mInterop->calls.join(u';').toStdString();
    screen->cmdCancel_Click();
    EXPECT_TRUE(screen->isHidden());
}

// ---- frmDatabaseSettingsFile ---------------------------------------------

class DatabaseSettingsFileScreenTest : public DBConfigTest {
protected:
    void SetUp() override {
        DBConfigTest::SetUp();
        // The path need not exist, because this screen handles only its text. It is set before
        // Form_Load, which copies it into the text box.
        pointAtConfigFile(QStringLiteral("/srv/tavrel/db.cfg"));
        mScreen.Form_Load();
    }
    // As a member it is constructed before SetUp runs, so it must not be loaded until the
    // configuration exists.
    frmDatabaseSettingsFile mScreen;
};

TEST_F(DatabaseSettingsFileScreenTest, ShowsTheEntryAndRefusesABlankName) {
    EXPECT_EQ(mScreen.txtText->text(), QStringLiteral("/srv/tavrel/db.cfg"));
    EXPECT_EQ(mScreen.lblText->text(), QStringLiteral("Database Settings File:"));
    mScreen.txtText->setText(QStringLiteral("   "));
    // A name of blanks is refused like an empty one, and the entry on disk keeps its old value.
    mScreen.cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("File name must be entered."));
    EXPECT_TRUE(scriptedUi().messages[0].title.isEmpty());
    EXPECT_EQ(storedEntry(QStringLiteral("DatabaseConfigFilePath")), QStringLiteral("/srv/tavrel/db.cfg"));
}

TEST_F(DatabaseSettingsFileScreenTest, OKStoresThePathAsTypedAndEndsTheProgram) {
    // The blanks at both ends and the missing file are deliberate: the path is stored untrimmed
    // and without checking that it exists.
    const QString typed = QStringLiteral("  /mnt/share/no such file.cfg ");
    mScreen.txtText->setText(typed);
    EXPECT_THROW(mScreen.cmdOK_Click(), test::ProgramEnded);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kProgramMustClose);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Status Message"));
    EXPECT_EQ(storedEntry(QStringLiteral("DatabaseConfigFilePath")), typed);
}

TEST_F(DatabaseSettingsFileScreenTest, AnUnwritableConfigurationIsToldAndTheScreenStays) {
    // A workstation file whose folder is a plain file can be read (as empty) but never written.
    QFile blocker(mFolder.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The override must be set before the configuration is loaded. It takes precedence over the
    // folder given to Load, which therefore does not matter here.
    WorkstationConfig::setFileOverride(mFolder.filePath(QStringLiteral("blocker/Tavrel.ini")));
    gWorkstationConfig = std::make_unique<WorkstationConfig>();
    gWorkstationConfig->Load(QStringLiteral("/ignored"));
    mScreen.txtText->setText(QStringLiteral("/srv/other.cfg"));

    // No exception is expected: a failed write must not end the program, so that the user can try
    // again.
    mScreen.cmdOK_Click();

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The workstation config file could not be written to.\r\nThis usually occurs when you do not "
                             "have access to write to the folder QXL is intalled into or the file is in Read Only mode.  "
                             "Please contact your network administrator or Corvanta Technical Support for assistance."));
    EXPECT_EQ(mScreen.txtText->text(), QStringLiteral("/srv/other.cfg"));
    // The value in memory must not run ahead of the file, or the session would work with a path
    // that is lost at the next start.
    EXPECT_TRUE(gWorkstationConfig->Value(QStringLiteral("DatabaseConfigFilePath")).isEmpty());
}

TEST_F(DatabaseSettingsFileScreenTest, BrowseFillsTheNameAndACancelledBrowseKeepsIt) {
    scriptedUi().answerFile(QStringLiteral("/srv/picked.cfg"));
    mScreen.cmdBrowse_Click();
    EXPECT_EQ(mScreen.txtText->text(), QStringLiteral("/srv/picked.cfg"));
    // An empty file name stands for a cancelled dialog and must not blank the text box.
    scriptedUi().answerFile(QString());
    mScreen.cmdBrowse_Click();
    EXPECT_EQ(mScreen.txtText->text(), QStringLiteral("/srv/picked.cfg"));
}

TEST_F(DatabaseSettingsFileScreenTest, CancelAndTheCloseBoxStoreNothing) {
    mScreen.show();
    mScreen.txtText->setText(QStringLiteral("/srv/changed.cfg"));
    // Unlike the settings screen, this one may be closed by its window button, and that discards
    // the change as Cancel does.
    EXPECT_TRUE(mScreen.close());
    // Shown again, because the close above has already hidden it and the Cancel check would
    // otherwise prove nothing.
    mScreen.show();
    mScreen.cmdCancel_Click();
    EXPECT_TRUE(mScreen.isHidden());
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(storedEntry(QStringLiteral("DatabaseConfigFilePath")), QStringLiteral("/srv/tavrel/db.cfg"));
}

} // namespace
} // namespace tavrel

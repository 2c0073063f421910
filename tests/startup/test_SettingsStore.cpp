/*
 * Tests the settings store against a real test database: reading keys, staging changes and
 * committing them together. ConfigItem reads a key and adds a missing row that has a default,
 * SaveConfig stages a value, and CommitConfig, or SaveConfig with true as its last argument,
 * writes what is staged. The fixture records what a commit tells the outside world (event log,
 * integrity service, outbound view, time zone), so a test can check both the rows and the calls.
 * Conflict tests need a fixed order: stage first, let a second connection change the table, then
 * commit.
 */
#include "startup/modSettings.h"
#include "startup/modSettingsAudit.h"
#include "startup/modSettingsExt.h"

#include "core/ConfigItem.h"
#include "core/SiteSettingKinds.h"
#include "core/StoredSecrets.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "core/SiteSettings.h"
#include "host/reports/ReportQueryFence.h"
#include "startup/modEncryption.h"
#include "support/FakeInterop.h"
#include "support/HeldTransaction.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::ProgramEnded;
using test::scriptedUi;

// Compared as a whole, line breaks and double spaces included. The same text is expected when a
// staged row was changed elsewhere and when two settings no longer agree with each other.
const QString kConflictMessage = QStringLiteral(
    "Your changes were not made.\r\n\r\nSomeone else has made changes to the configuration settings; requiring your "
    "changes to be cancelled.\r\n\r\nWhen you press OK you will exit from the screen.  Come back to this screen to "
    "see the most current information.");

// Fixture shared by the tests below. Its hooks append to the lists at the end of the class, so a
// test that commits more than once clears those lists in between to see just the later calls.
class SettingsStore : public test::DbTest {
protected:
    // Runs the base set-up first, then installs the store and the recorders. The hooks capture
    // this fixture, so TearDown has to take them out again before the object goes away.
    void SetUp() override {
        DbTest::SetUp();
        installSettingsStore();
        interop = &test::FakeInterop::install();
        // Each log entry becomes one text, user|code|description, for example
        // "jdoe|AChgDelOn|Audit Trail - Change/Delete was enabled.", so a list comparison checks
        // content and order together.
        setSettingsEventLogHook([this](const QString& user, const QString& code, const QString& description) {
            events << user + u'|' + code + u'|' + description;
        });
        // The pair is given as the enable hook, then the disable hook; swapping them would turn
        // round the meaning of each integrity test.
        setAuditIntegrityHooks({[this] { integrityCalls << QStringLiteral("Enable"); },
                                [this] { integrityCalls << QStringLiteral("Disable"); }});
        // The flag comes by reference and is recorded without being changed, so the caller goes on
        // with the value it passed.
        setOutboundDocumentsViewHook([this](bool& force) { viewRebuilds << force; });
        // These globals outlive a single test, so they are set again for each one. The user id is
        // what the audit later writes as UpdatedBy and UpdateUser.
        gUserID = QStringLiteral("jdoe");
        gAuditTrailOn = true;
        gConfigItemRetry = false;
        gSettingsCommitted = false;
    }
    // Empty hooks replace the recorders, because a later call through a leftover lambda would use
    // a destroyed fixture.
    void TearDown() override {
        setSettingsEventLogHook({});
        setAuditIntegrityHooks({});
        setOutboundDocumentsViewHook({});
        gAuditTrailOn = false;
        DbTest::TearDown();
    }

    // Inserts a row directly, past ConfigItem and SaveConfig. The value is stored as given, so an
    // enciphered setting has to be passed through EncryptText by the caller, with attributes 1.
    // 'setup' as UpdatedBy lets a test tell an untouched row from one the audit has stamped.
    void store(const QString& key, const QVariant& value, int attributes = 0) {
        execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                               "values ($1, $2, $3, 'setup', dbo.CVTGetDate())"),
                {key, value, attributes});
    }
    // Asks the table by SQL and not through ConfigItem, so it shows what is stored: while 45 is
    // staged over 30, this still returns "30" and ConfigItem returns "45".
    QVariant storedValue(const QString& key) {
        return scalar(QStringLiteral("select CurrentValue from Settings where Setting = $1"), {key});
    }
    // A count, not a yes or no, so that a row added twice for one key would be seen.
    long rowsOf(const QString& key) {
        return scalar(QStringLiteral("select count(*) from Settings where Setting = $1"), {key}).toInt();
    }
    long auditRows() { return scalar(QStringLiteral("select count(*) from AuditTrail")).toInt(); }
    // Returns the change list of one audited key as a single text in which each name and value is
    // followed by a micro sign, such as CurrentValueµ30µ45µ.
    QVariant auditList(const QString& key) {
        return scalar(QStringLiteral("select listchanges from AuditTrail where tableKey = $1"), {key});
    }

    // The table a settings screen meets: every key it shows has a row and has been read.
    void prepareSettingsScreen() {
        // The rows have to be in place before the reads at the end, since a row inserted once the
        // recordset is open is not seen until it is read again.
        store(QStringLiteral("SiteOrgID"), QStringLiteral("ORG1"));
        store(QStringLiteral("RequireAlternateID"), QStringLiteral("False"));   // a site's own, without a default
        // 30 differs from the built-in default of 2, so a result of 30 can only have come from
        // this row.
        store(QStringLiteral("CorvantaMonitorHours"), QStringLiteral("30"));
        // The row says off while SetUp turned gAuditTrailOn on. The audit goes by the global, so
        // commits in these tests write audit rows even though this setting starts as False.
        store(QStringLiteral("AuditTrailOn"), QStringLiteral("False"));
        store(QStringLiteral("TimezoneOffsetEnabled"), QStringLiteral("False"));
        store(QStringLiteral("TimezoneOffsetName"), QString());
        store(QStringLiteral("MDMLastNameReorder"), QStringLiteral("False"));
        for (const char* key : {"CorvantaMonitorHours", "AuditTrailOn", "TimezoneOffsetEnabled", "TimezoneOffsetName",
                                "MDMLastNameReorder"})
            ConfigItem(QString::fromLatin1(key));
    }

    // A member and not a free function because it uses the fixture's recorders and helpers. Two
    // tests call it after different preparations and expect the same refusal.
    void expectConflictingCommitRefused();

    // Points at state handed out by FakeInterop::install; the fixture only reads and adjusts it
    // and does not delete it.
    test::FakeInteropState* interop = nullptr;
    QStringList events;
    // Stays empty when a commit leaves the integrity service alone, which several tests check as
    // carefully as a call.
    QStringList integrityCalls;
    // One entry per rebuild, holding the force flag it was asked with.
    QList<bool> viewRebuilds;
};

// A read moves the shared recordset to the row it found, and code that goes on to use that
// recordset works on this row. The first key is read again at the end to show that the position
// also moves backwards.
TEST_F(SettingsStore, KeysMatchInAnyCaseAndTheRecordSetEndsOnTheRowRead) {
    store(QStringLiteral("AuditTrailOn"), QStringLiteral("True"));
    store(QStringLiteral("CorvantaMonitorHours"), QStringLiteral("4"));
    EXPECT_EQ(ConfigItem(QStringLiteral("audittrailon")), QVariant(QStringLiteral("True")));
    EXPECT_EQ(ConfigItem(QStringLiteral("CORVANTAMONITORHOURS")), QVariant(QStringLiteral("4")));
    EXPECT_EQ(DE1().rs(QStringLiteral("Settings"))[QStringLiteral("Setting")].toString(),
              QStringLiteral("CorvantaMonitorHours"));
    EXPECT_EQ(ConfigItem(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("True")));
    EXPECT_EQ(DE1().rs(QStringLiteral("Settings"))[QStringLiteral("Setting")].toString(), QStringLiteral("AuditTrailOn"));
    EXPECT_EQ(rowsOf(QStringLiteral("AuditTrailOn")), 1);
}

// The first read returns the default in its own type and the second returns the stored text:
// CorvantaMonitorHours gives the number 2, then "2". A caller therefore has to accept both forms.
TEST_F(SettingsStore, FirstReadOfACataloguedKeyAddsOneRowAndReturnsTheDefault) {
    struct Case {
        const char* key;        // as the caller spells it
        QVariant firstRead;     // the default in the catalogue's form
        const char* stored;     // the default as text
    };
    // One default each as text, as a truth value and as a number. The lower-case spellings show
    // that the new row takes the key as the caller wrote it.
    const Case cases[] = {
        {"audittrailinserton", QStringLiteral("False"), "False"},
        {"corvantamdmallowupdates", true, "True"},
        {"CorvantaMonitorHours", 2, "2"},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ConfigItem(key), c.firstRead);
        EXPECT_EQ(rowsOf(key), 1);
        // Joined into one text to check the whole new row at once, for example
        // "audittrailinserton|False|0|corvanta". UpdatedBy is the fixed name corvanta and not
        // gUserID, since no user made this change.
        EXPECT_EQ(scalar(QStringLiteral("select Setting || '|' || CurrentValue || '|' || Attributes || '|' || UpdatedBy "
                                        "from Settings where Setting = $1"),
                         {key}),
                  QVariant(key + u'|' + QLatin1String(c.stored) + QStringLiteral("|0|corvanta")));
        // Now answered from the row; the count after it proves that a second read adds nothing.
        EXPECT_EQ(ConfigItem(key), QVariant(QString::fromLatin1(c.stored)));
        EXPECT_EQ(rowsOf(key), 1);
    }
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(SettingsStore, EncipheredValuesAreStoredAsHexAndReadPlain) {
    EXPECT_EQ(ConfigItem(QStringLiteral("SecureTransferVPNPassword")), QVariant(QString()));
    // The row added by the first read already carries attribute 1, the mark the other tests use
    // for values kept enciphered.
    EXPECT_EQ(scalar(QStringLiteral("select Attributes from Settings where Setting = 'SecureTransferVPNPassword'")),
              QVariant(1));
    EXPECT_EQ(storedValue(QStringLiteral("SecureTransferVPNPassword")), QVariant(QString()));

    // The row holds the enciphered text, as the store would keep it, and ConfigItem deciphers it
    // on the way out.
    store(QStringLiteral("VONCommonLoginPassword"), EncryptText(QStringLiteral("s3cret")), 1);
    EXPECT_EQ(ConfigItem(QStringLiteral("VONCommonLoginPassword")), QVariant(QStringLiteral("s3cret")));
}

// A missing default is an ordinary outcome: the caller gets a null value, the table stays as it
// was and gErrProcedure remains empty, so callers have to handle null themselves.
TEST_F(SettingsStore, AKeyWithNeitherRowNorDefaultReadsNullAndAddsNoRow) {
    EXPECT_EQ(ConfigItem(QStringLiteral("NoSuchSetting")), QVariant());
    EXPECT_EQ(ConfigItem(QStringLiteral("FlowsheetStartTime")), QVariant());
    EXPECT_EQ(rowsOf(QStringLiteral("NoSuchSetting")), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("FlowsheetStartTime")), 0);
    EXPECT_TRUE(gErrProcedure.isEmpty());
}

TEST_F(SettingsStore, AKeyAnotherWorkstationAddedFirstReadsItsValueWithoutError) {
    store(QStringLiteral("AuditTrailOn"), QStringLiteral("True"));
    ConfigItem(QStringLiteral("AuditTrailOn"));   // the kept snapshot no longer sees new rows
    // Staged but not committed, so that the second read of the table has something it could lose.
    SaveConfig(QStringLiteral("AuditTrailOn"), QStringLiteral("False"), false);
    // Comes after the recordset was opened: the row exists on the server but not in the rows this
    // program holds.
    otherWorkstation()->Execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes) "
                                               "values ('CorvantaMonitorHours', '7', 0)"));

    // 7 is the other workstation's value; the built-in default of 2 here would mean that its row
    // had been passed over.
    EXPECT_EQ(ConfigItem(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("7")));
    EXPECT_EQ(rowsOf(QStringLiteral("CorvantaMonitorHours")), 1);
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(gErrNumber.isEmpty());
    // The retry mark has to be down again afterwards, or the next read would start as if it were
    // already a second attempt.
    EXPECT_FALSE(gConfigItemRetry);
    // Reading the table again kept what was staged.
    EXPECT_EQ(ConfigItem(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("False")));
    // Both sides of the staged change survive the new read: False as the current value and True as
    // the original that the commit compares and audits.
    EXPECT_EQ(ConfigItemOriginalValue(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("True")));
}

TEST_F(SettingsStore, StagedValuesAreReadAtOnceAndStoredByTheCommit) {
    store(QStringLiteral("SecureTransferVPNPassword"), EncryptText(QStringLiteral("old")), 1);
    prepareSettingsScreen();
    // Kept to compare with the original value below, which is held in its enciphered form.
    const QString oldHex = storedValue(QStringLiteral("SecureTransferVPNPassword")).toString();

    // Spelled in lower case on purpose: staging finds the row without regard to case, as reading
    // does.
    SaveConfig(QStringLiteral("securetransfervpnpassword"), QStringLiteral("n3w"), false);
    SaveConfig(QStringLiteral("CorvantaMonitorHours"), 45, false);
    EXPECT_EQ(ConfigItem(QStringLiteral("SecureTransferVPNPassword")), QVariant(QStringLiteral("n3w")));
    // Staged as the number 45 and read back as text, because CurrentValue holds text.
    EXPECT_EQ(ConfigItem(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("45")));
    // ConfigItem gives the plain text of an enciphered setting, while ConfigItemOriginalValue
    // gives the stored hex. The two cannot be compared directly for such a key.
    EXPECT_EQ(ConfigItemOriginalValue(QStringLiteral("SecureTransferVPNPassword")), QVariant(oldHex));
    EXPECT_EQ(ConfigItemOriginalValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("30")));
    EXPECT_EQ(ConfigItemOriginalValue(QStringLiteral("NeverRead")), ScalarResult());
    // The table still has the old value: passing false to SaveConfig writes nothing.
    EXPECT_EQ(storedValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("30")));

    CommitConfig();
    const QString newHex = storedValue(QStringLiteral("SecureTransferVPNPassword")).toString();
    // 64 upper-case hex digits are 32 bytes. The pattern checks the form, and the deciphering
    // after it checks the content.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(newHex).hasMatch()) << newHex.toStdString();
    EXPECT_EQ(DecryptText(newHex), QStringLiteral("n3w"));
    EXPECT_EQ(storedValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("45")));
    // After the commit the originals move on to what was just stored, so the next change is
    // measured against 45 and not against 30.
    EXPECT_EQ(ConfigItemOriginalValue(QStringLiteral("SecureTransferVPNPassword")), QVariant(newHex));
    EXPECT_EQ(ConfigItemOriginalValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("45")));
    EXPECT_TRUE(gSettingsCommitted);
}

// SaveConfig does not add the missing row here: the program ends, and the gErr globals keep the
// reason, with the key named in the description.
TEST_F(SettingsStore, SavingAKeyWithoutARowEndsTheProgram) {
    prepareSettingsScreen();
    EXPECT_THROW(SaveConfig(QStringLiteral("NotOnTheTable"), 1, false), ProgramEnded);
    EXPECT_EQ(gErrDescription,
              QStringLiteral("Configuration setting NotOnTheTable was not found on settings table.  Program will end."));
    EXPECT_EQ(gErrNumber, QStringLiteral("0"));
    EXPECT_EQ(gErrModule, QStringLiteral("Module1"));
}

// ---------------------------------------------------------------- settings audit

TEST_F(SettingsStore, TheAuditListsEachChangedOrRemovedSettingAndStampsTheChange) {
    // One row for each kind of change the audit has to tell apart. The edits are made on the
    // recordset itself, since they include a deletion, a new row and a change of Attributes.
    store(QStringLiteral("Hours"), QStringLiteral("30"));
    store(QStringLiteral("Both"), QStringLiteral("a"));
    store(QStringLiteral("CaseOnly"), QStringLiteral("True"));
    store(QStringLiteral("FromNull"), QVariant());
    store(QStringLiteral("Removed"), QStringLiteral("gone"), 1);
    store(QStringLiteral("Same"), QStringLiteral("x"));
    Recordset& rs = SettingsRecordset();
    // Moves the shared recordset to the key first, because assignments go to the current row. The
    // lambda has to return void, as ASSERT_TRUE leaves it by a plain return.
    auto stage = [&](const char* key, const char* field, const QVariant& value) {
        ASSERT_TRUE(MoveToSetting(QString::fromLatin1(key)));
        rs[QString::fromLatin1(field)] = value;
        rs.Update();
    };
    stage("Hours", "CurrentValue", QStringLiteral("45"));
    stage("Both", "CurrentValue", QStringLiteral("b"));
    stage("Both", "Attributes", 1);
    // A difference in case alone counts as a change and is audited.
    stage("CaseOnly", "CurrentValue", QStringLiteral("TRUE"));
    stage("FromNull", "CurrentValue", QStringLiteral("set"));
    // Written again with the value it already has: no audit row and no new stamp may follow.
    stage("Same", "CurrentValue", QStringLiteral("x"));
    ASSERT_TRUE(MoveToSetting(QStringLiteral("Removed")));
    rs.Delete();
    // A row added by the edit gets no audit row either, which the count below confirms.
    rs.AddNew();
    rs[QStringLiteral("Setting")] = QStringLiteral("AddedByTheEdit");
    rs[QStringLiteral("CurrentValue")] = QStringLiteral("new");
    rs.Update();

    Audit_Settings_Change();

    // The separator also follows the last item. The empty string at the end of each expected list
    // makes join produce it, giving CurrentValueµ30µ45µ.
    const QString mu = QStringLiteral("\u00B5");
    EXPECT_EQ(auditList(QStringLiteral("Hours")), QVariant(QStringList{"CurrentValue", "30", "45", ""}.join(mu)));
    // Two changed fields of one setting share one audit row, in the order name, old, new for each.
    // The 0 comes from the default attributes in store.
    EXPECT_EQ(auditList(QStringLiteral("Both")),
              QVariant(QStringList{"CurrentValue", "a", "b", "Attributes", "0", "1", ""}.join(mu)));
    EXPECT_EQ(auditList(QStringLiteral("CaseOnly")), QVariant(QStringList{"CurrentValue", "True", "TRUE", ""}.join(mu)));
    // A null old value is listed as empty text, so null and empty look the same in the trail.
    EXPECT_EQ(auditList(QStringLiteral("FromNull")), QVariant(QStringList{"CurrentValue", "", "set", ""}.join(mu)));
    // A removed row lists each field with its old value alone, two items per field instead of
    // three.
    EXPECT_EQ(auditList(QStringLiteral("Removed")),
              QVariant(QStringList{"Setting", "Removed", "CurrentValue", "gone", "Attributes", "1", ""}.join(mu)));
    // Hours, Both, CaseOnly, FromNull and Removed. Same and AddedByTheEdit leave nothing.
    EXPECT_EQ(auditRows(), 5);
    // A settings change belongs to no patient, so PatientID is null; coalesce turns it into
    // 'none', as a null would make the whole joined text null.
    EXPECT_EQ(scalar(QStringLiteral("select TableName || '|' || UpdateType || '|' || TableKeyLiterals || '|' || "
                                    "UpdateUser || '|' || coalesce(PatientID::text, 'none') from AuditTrail "
                                    "where tableKey = 'Hours'")),
              QVariant(QStringLiteral("Settings|Chg|Setting: Hours|jdoe|none")));
    EXPECT_EQ(scalar(QStringLiteral("select UpdateType from AuditTrail where tableKey = 'Removed'")),
              QVariant(QStringLiteral("Del")));

    for (const char* key : {"Hours", "Both", "CaseOnly", "FromNull"}) {
        ASSERT_TRUE(MoveToSetting(QString::fromLatin1(key)));
        EXPECT_EQ(rs[QStringLiteral("UpdatedBy")].toString(), QStringLiteral("jdoe")) << key;
        EXPECT_FALSE(rs[QStringLiteral("UpdatedOn")].isNull()) << key;
    }
    // 'setup' is still there, so the stamp goes to rows that really changed and not to each row
    // that was written.
    ASSERT_TRUE(MoveToSetting(QStringLiteral("Same")));
    EXPECT_EQ(rs[QStringLiteral("UpdatedBy")].toString(), QStringLiteral("setup"));
}

// The global switch stops the stamp along with the audit row: with auditing off, UpdatedBy keeps
// the name it had although the value changed.
TEST_F(SettingsStore, TheAuditWritesAndStampsNothingWhileAuditingIsOff) {
    store(QStringLiteral("Hours"), QStringLiteral("30"));
    gAuditTrailOn = false;
    Recordset& rs = SettingsRecordset();
    ASSERT_TRUE(MoveToSetting(QStringLiteral("Hours")));
    rs[QStringLiteral("CurrentValue")] = QStringLiteral("45");
    rs.Update();
    Audit_Settings_Change();
    EXPECT_EQ(auditRows(), 0);
    EXPECT_EQ(rs[QStringLiteral("UpdatedBy")].toString(), QStringLiteral("setup"));
}

// ---------------------------------------------------------------- commit

TEST_F(SettingsStore, ACommitAuditsStoresAndTellsTheOutsideComponents) {
    prepareSettingsScreen();
    SaveConfig(QStringLiteral("CorvantaMonitorHours"), 45, false);
    SaveConfig(QStringLiteral("AuditTrailOn"), true, false);
    SaveConfig(QStringLiteral("TimezoneOffsetEnabled"), true, false);
    // The true here commits this change and the three staged before it, which is why four audit
    // rows are expected.
    SaveConfig(QStringLiteral("TimezoneOffsetName"), QStringLiteral("America/Chicago"), true);

    EXPECT_EQ(auditList(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("CurrentValue\u00B530\u00B545\u00B5")));
    EXPECT_EQ(auditRows(), 4);
    // The stamp the audit puts on the recordset reaches the table with the same commit.
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedBy from Settings where Setting = 'CorvantaMonitorHours'")),
              QVariant(QStringLiteral("jdoe")));
    EXPECT_EQ(storedValue(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("True")));
    EXPECT_EQ(events, QStringList{QStringLiteral("jdoe|AChgDelOn|Audit Trail - Change/Delete was enabled.")});
    EXPECT_EQ(interop->calls.filter(QStringLiteral("SetTimeZone")),
              QStringList{QStringLiteral("SetTimeZone(America/Chicago)")});
    // AuditIntegrity had no row before the commit: the service hears its state anyway.
    EXPECT_EQ(integrityCalls, QStringList{QStringLiteral("Disable")});
    // MDMLastNameReorder was not touched, so the view is left as it is.
    EXPECT_TRUE(viewRebuilds.isEmpty());
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_FALSE(DE1().CNN1.inTransaction());

    // Committing again with the offset still on passes nothing; switching it off passes "".
    interop->calls.clear();
    events.clear();
    integrityCalls.clear();
    // The zone name changes while the switch stays on, and nothing is sent: the call follows a
    // change of TimezoneOffsetEnabled, not of the name.
    SaveConfig(QStringLiteral("TimezoneOffsetName"), QStringLiteral("Europe/Paris"), true);
    EXPECT_TRUE(interop->calls.filter(QStringLiteral("SetTimeZone")).isEmpty());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(integrityCalls.isEmpty());
    // Switching off is sent as an empty zone name.
    SaveConfig(QStringLiteral("TimezoneOffsetEnabled"), false, true);
    EXPECT_EQ(interop->calls.filter(QStringLiteral("SetTimeZone")), QStringList{QStringLiteral("SetTimeZone()")});
}

// The time zone offset step after the commit fails: the settings stay stored,
// the switch is stored off again, and the step is told by name; the program runs on.
TEST_F(SettingsStore, AZoneRefusedAfterTheCommitLeavesTheOffsetSwitchedOff) {
    prepareSettingsScreen();
    // Makes the fake refuse this one name, so the failure comes from the component and not from
    // the database.
    interop->refusedTimeZone = QStringLiteral("Atlantis/Capital");
    SaveConfig(QStringLiteral("CorvantaMonitorHours"), 45, false);
    SaveConfig(QStringLiteral("TimezoneOffsetEnabled"), true, false);
    SaveConfig(QStringLiteral("TimezoneOffsetName"), QStringLiteral("Atlantis/Capital"), true);

    EXPECT_EQ(storedValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("45")));
    EXPECT_EQ(storedValue(QStringLiteral("TimezoneOffsetEnabled")), QVariant(QStringLiteral("False")));
    // Two calls: the refused zone, then the empty name that switches the offset off in the
    // component, so that it agrees with the False stored again.
    EXPECT_EQ(interop->calls.filter(QStringLiteral("SetTimeZone")),
              QStringList({QStringLiteral("SetTimeZone(Atlantis/Capital)"), QStringLiteral("SetTimeZone()")}));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Your settings were stored, but the time zone offset could not be switched on: The time "
                             "zone \"Atlantis/Capital\" is not known.  Timezone Offset Enable (TimezoneOffsetEnabled) is "
                             "off again."));
    // The failure is shown as an ordinary message, not by the critical error display that ends the
    // program.
    EXPECT_NE(scriptedUi().messages[0].title, QStringLiteral("Critical Error"));
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

// The event log follows the text of a setting and the service follows its truth. Going from "True"
// to "TRUE" therefore logs AIntegOn again but calls nothing, while "False" to "True" does both.
TEST_F(SettingsStore, AuditSwitchesAreLoggedInTableOrderAndTheIntegrityServiceFollowsItsSetting) {
    struct Case {
        const char* integrityBefore;
        const char* integrityStaged;   // nullptr: left as it is
        const char* integrityEvent;    // nullptr: none
        // The calls expected on the service, in order; empty when its state stays the same.
        QStringList integrityCalls;
    };
    const Case cases[] = {
        {"False", "True", "AIntegOn|Audit Trail Integrity was enabled.", {QStringLiteral("Enable")}},
        {"True", "False", "AIntegOff|Audit Trail Integrity was disabled.", {QStringLiteral("Disable")}},
        {"True", nullptr, nullptr, {}},
        {"True", "TRUE", "AIntegOn|Audit Trail Integrity was enabled.", {}},   // new text, same truth
        {"", "True", "AIntegOn|Audit Trail Integrity was enabled.", {QStringLiteral("Enable")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.integrityBefore) + " -> " + (c.integrityStaged ? c.integrityStaged : "as is"));
        execute(QStringLiteral("delete from Settings"));
        // The recordset still holds the rows of the previous case. Closing it makes the next read
        // open the table afresh; the check covers a recordset that is not open.
        if (DE1().rs(QStringLiteral("Settings")).isOpen()) DE1().rs(QStringLiteral("Settings")).Close();
        prepareSettingsScreen();
        store(QStringLiteral("AuditIntegrity"), QString::fromLatin1(c.integrityBefore));
        // AuditIntegrity was inserted after prepareSettingsScreen had opened the recordset, so
        // without this reload SaveConfig could not find its row.
        ReloadSettingsRecordset();
        events.clear();
        integrityCalls.clear();
        if (c.integrityStaged)
            SaveConfig(QStringLiteral("AuditIntegrity"), QString::fromLatin1(c.integrityStaged), false);
        // Staged after AuditIntegrity, yet its event is expected first: the log follows the order
        // of the rows and not the order of the saves.
        SaveConfig(QStringLiteral("AuditTrailOn"), QStringLiteral("True"), false);
        CommitConfig();

        QStringList expected{QStringLiteral("jdoe|AChgDelOn|Audit Trail - Change/Delete was enabled.")};
        if (c.integrityEvent) expected << QStringLiteral("jdoe|") + QString::fromLatin1(c.integrityEvent);
        EXPECT_EQ(events, expected);
        EXPECT_EQ(integrityCalls, c.integrityCalls);
    }
}

// Saving False over False is a commit without a change and must not rebuild the view; False to
// True rebuilds it once, with the force flag set.
TEST_F(SettingsStore, TheOutboundViewIsRebuiltOnlyWhenTheNameOrderChanges) {
    prepareSettingsScreen();
    SaveConfig(QStringLiteral("MDMLastNameReorder"), QStringLiteral("False"), true);
    EXPECT_TRUE(viewRebuilds.isEmpty());
    SaveConfig(QStringLiteral("MDMLastNameReorder"), true, true);
    EXPECT_EQ(viewRebuilds, QList<bool>{true});
}

TEST_F(SettingsStore, ReadingANewKeyDuringTheCommitKeepsTheStagedChanges) {
    prepareSettingsScreen();
    // Makes sure the key really is missing, so that the commit has to add it and read the table
    // again while 45 is still staged.
    ASSERT_EQ(rowsOf(QStringLiteral("AuditViewCopyPrint")), 0);
    SaveConfig(QStringLiteral("CorvantaMonitorHours"), 45, true);
    EXPECT_EQ(storedValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("45")));
    // Shows that the commit did read and add the key, with its default; without this the test
    // could pass without meeting the case it is for.
    EXPECT_EQ(storedValue(QStringLiteral("AuditViewCopyPrint")), QVariant(QStringLiteral("False")));
    EXPECT_EQ(auditList(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("CurrentValue\u00B530\u00B545\u00B5")));
}

// Stages two changes, lets another workstation change one of them, commits and
// expects the commit refused with nothing written and nothing left staged.
void SettingsStore::expectConflictingCommitRefused() {
    SaveConfig(QStringLiteral("CorvantaMonitorHours"), 45, false);
    SaveConfig(QStringLiteral("AuditTrailOn"), true, false);
    // Has to come after the staging: the commit compares the row with the 30 read before, and
    // finds 50.
    otherWorkstation()->Execute(
        QStringLiteral("update Settings set CurrentValue = '50', UpdatedBy = 'other' where Setting = 'CorvantaMonitorHours'"));

    CommitConfig();

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kConflictMessage);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, int(vbOKOnly));
    // The other's value stays, and AuditTrailOn, which nobody else touched, is not stored either.
    // The commit takes all of the staged changes or none.
    EXPECT_EQ(storedValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("50")));
    EXPECT_EQ(storedValue(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("False")));
    EXPECT_EQ(auditRows(), 0);
    // The copy for the interface belongs to the same unit of work, so a refusal leaves it empty
    // too.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from InterfaceSettings")), QVariant(0LL));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(integrityCalls.isEmpty());
    EXPECT_TRUE(interop->calls.filter(QStringLiteral("SetTimeZone")).isEmpty());
    EXPECT_FALSE(DE1().CNN1.inTransaction());
    // Nothing is left staged: the screen sees the table as it now is.
    EXPECT_EQ(ConfigItem(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("50")));
    EXPECT_EQ(ConfigItem(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("False")));
    // A mark left standing here would make the next commit refuse changes that are based on the
    // fresh table.
    EXPECT_FALSE(StagedSettingsOutdated());

    // The same changes saved again are stored over the other's, once.
    scriptedUi().messages.clear();
    SaveConfig(QStringLiteral("CorvantaMonitorHours"), 45, false);
    SaveConfig(QStringLiteral("AuditTrailOn"), true, false);
    CommitConfig();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(storedValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("45")));
    EXPECT_EQ(storedValue(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("True")));
    // Exactly one: the refused attempt must leave no audit row behind.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where tableKey = 'CorvantaMonitorHours'")).toInt(), 1);
    // The old value is now 50, the one read after the refusal, and no longer the 30 the screen
    // first showed.
    EXPECT_EQ(auditList(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("CurrentValue\u00B550\u00B545\u00B5")));
}

TEST_F(SettingsStore, AConflictingCommitWritesNothingAndDropsTheStagedChanges) {
    prepareSettingsScreen();
    for (const char* key : {"AuditTrailInsertOn", "AuditViewCopyPrint", "AuditIntegrity"})
        ConfigItem(QString::fromLatin1(key));   // the commit reads no new key: the batch itself meets the change
    expectConflictingCommitRefused();
}

TEST_F(SettingsStore, AConflictSeenWhileReadingANewKeyIsRefusedByTheCommit) {
    prepareSettingsScreen();   // the commit adds the audit keys it lacks and so reads the table again
    expectConflictingCommitRefused();
}

TEST_F(SettingsStore, ASettingHeldByAnotherWorkstationAsksToTryAgainAndKeepsRunning) {
    prepareSettingsScreen();
    auto other = otherWorkstation();
    other->BeginTrans();
    // The row lock lasts until this connection ends its transaction, so the commit below waits on
    // it until its time-out.
    other->exec(QStringLiteral("select * from Settings where Setting = 'CorvantaMonitorHours' for update"));
    SaveConfig(QStringLiteral("AuditTrailOn"), true, false);
    SaveConfig(QStringLiteral("CorvantaMonitorHours"), 45, false);

    // The wait for the held row is cut short only here; the rest of the test runs on the usual time-out.
    const int usual = DE1().CNN1.CommandTimeout();
    DE1().CNN1.setCommandTimeout(1);
    CommitConfig();   // no ProgramEnded
    // Put back at once, so that the checks and the second save do not run on the short limit.
    DE1().CNN1.setCommandTimeout(usual);

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The information is in use at another workstation.  Please try again in a moment."));
    EXPECT_FALSE(DE1().CNN1.inTransaction());
    // Frees the row. This has to happen before the second save, which would otherwise wait for the
    // same lock.
    other->RollbackTrans();
    // Its row was not the one being held, but it goes back together with the change that timed
    // out.
    EXPECT_EQ(storedValue(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("False")));
    EXPECT_EQ(storedValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("30")));
    EXPECT_EQ(auditRows(), 0);
    EXPECT_TRUE(events.isEmpty());

    // Saving again once the row is free stores both.
    SaveConfig(QStringLiteral("AuditTrailOn"), true, false);
    SaveConfig(QStringLiteral("CorvantaMonitorHours"), 45, true);
    EXPECT_EQ(storedValue(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("True")));
    EXPECT_EQ(storedValue(QStringLiteral("CorvantaMonitorHours")), QVariant(QStringLiteral("45")));
}

// The settings screen changes one end of a pair, checked against the other as
// it read it, while an administrator sets that other end on a site that has no
// row for it yet: the Save waits for the administrator's hold on the pairs,
// finds the pair crossed by what was stored meanwhile, and stores nothing.
TEST_F(SettingsStore, APairsOtherEndStoredElsewhereMeanwhileStopsTheSave) {
    prepareSettingsScreen();
    // Least 5 is stored and 8 is staged below, which fits the built-in most of 9. The
    // administrator then stores a most of 6, so 8 would cross it and the commit has to refuse.
    store(QStringLiteral("SigningPINMinLength"), QStringLiteral("5"));
    ConfigItem(QStringLiteral("SigningPINMinLength"));
    ASSERT_EQ(rowsOf(QStringLiteral("SigningPINMaxLength")), 0);
    // Within the built-in most (9) the screen read.
    SaveConfig(QStringLiteral("SigningPINMinLength"), 8, false);
    // The server process of this program's connection, by which the helper recognises that it is
    // this commit that waits.
    const qlonglong self = DE1().CNN1.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong();
    // The hold comes first in the statement, so the new row is written while the hold is in force
    // and both end with the same commit.
    test::HeldTransaction other(mDatabase, HoldSiteSettingRulesStatement() +
                                               QStringLiteral("; insert into Settings (Setting, CurrentValue, "
                                                              "Attributes) values ('SigningPINMaxLength', '6', 0)"));
    // Arranged before CommitConfig, because that call blocks this thread until the other
    // transaction commits.
    other.commitOnceWaiting(self);
    CommitConfig();
    EXPECT_TRUE(other.finish()) << "the Save waited for the administrator";
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kConflictMessage);
    EXPECT_EQ(storedValue(QStringLiteral("SigningPINMinLength")), QVariant(QStringLiteral("5")));

    // Read again, a length that keeps the pair is stored.
    SaveConfig(QStringLiteral("SigningPINMinLength"), 6, true);
    EXPECT_EQ(storedValue(QStringLiteral("SigningPINMinLength")), QVariant(QStringLiteral("6")));
}

// The same for a switch and the folder it brings into use: the screen empties
// the folder (the export being off as it read it) while an administrator
// turns the export on under the rules' hold; the Save finds the switch on and
// stores nothing. An empty folder the screen's own reading allows is stored.
TEST_F(SettingsStore, ASwitchTurnedOnElsewhereMeanwhileStopsTheSaveOfItsFolder) {
    // Both rows go in before prepareSettingsScreen, whose reads open the recordset; SaveConfig
    // would not find NotesExportFolder otherwise.
    store(QStringLiteral("NoteExportEnabled"), QStringLiteral("False"));
    store(QStringLiteral("NotesExportFolder"), QStringLiteral("/notes"));
    prepareSettingsScreen();
    // Allowed at this point, since the export is off in the rows the screen has read. The commit
    // has to check the pair again against what is stored by then.
    SaveConfig(QStringLiteral("NotesExportFolder"), QString(), false);
    const qlonglong self = DE1().CNN1.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong();
    test::HeldTransaction other(mDatabase, HoldSiteSettingRulesStatement() +
                                               QStringLiteral("; update Settings set CurrentValue = 'True' "
                                                              "where Setting = 'NoteExportEnabled'"));
    other.commitOnceWaiting(self);
    CommitConfig();
    EXPECT_TRUE(other.finish()) << "the Save waited for the administrator";
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kConflictMessage);
    EXPECT_EQ(storedValue(QStringLiteral("NotesExportFolder")), QVariant(QStringLiteral("/notes")));

    // Switched off again, read afresh: the folder may be emptied.
    execute(QStringLiteral("update Settings set CurrentValue = 'False' where Setting = 'NoteExportEnabled'"));
    // The update above went straight to the table. Without a new read the store would go on with
    // the rows it had.
    ReloadSettingsRecordset();
    // Drops the conflict message, so the check below sees just what the second save says.
    scriptedUi().reset();
    SaveConfig(QStringLiteral("NotesExportFolder"), QString(), true);
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(storedValue(QStringLiteral("NotesExportFolder")).toString(), QString());
}

TEST_F(SettingsStore, AFailedCommitStoresNothingAndTellsNoOne) {
    prepareSettingsScreen();
    // The copy of the interface settings fails on the server.
    execute(QStringLiteral("create function refuse_interface_copy() returns trigger language plpgsql as "
                           "$$ begin raise exception 'copy refused'; end $$"));
    // Fires on the first row copied into InterfaceSettings, which makes the commit fail on the
    // server with a text the log check can look for.
    execute(QStringLiteral("create trigger refuse_copy before insert on InterfaceSettings for each row "
                           "execute function refuse_interface_copy()"));
    SaveConfig(QStringLiteral("AuditTrailOn"), true, false);
    // The display ends the program: it comes after the commit's rollback, its log row stored.
    EXPECT_THROW(CommitConfig(), ProgramEnded);
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmErrorDisplay")});
    // This row is there although the commit was undone, because the log is written after the
    // rollback and not inside the failed transaction.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog where ErrorMsg like '%copy refused%'")).toInt(), 1);
    EXPECT_EQ(storedValue(QStringLiteral("AuditTrailOn")), QVariant(QStringLiteral("False")));
    EXPECT_EQ(auditRows(), 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(DE1().CNN1.inTransaction());
}

// ---------------------------------------------------------------- interface settings

TEST_F(SettingsStore, TheCommitCopiesTheInterfaceSettingsWithSecretsEnciphered) {
    prepareSettingsScreen();
    store(QStringLiteral("DailyExtractSQLPassword"), EncryptText(QStringLiteral("pw")), 1);
    // Stored for its place, as the settings screen stores it.
    for (const StoredSecretConnection& c : StoredSecretConnections())
        if (qstrcmp(c.password, "DailyExtractSQLPassword") == 0) BindStoredPassword(cn(), c);
    CommitConfig();

    // The order in which the commit copies the keys, 35 in all. A key added to the copy has to be
    // added here at the same place, and the count of 36 below changes with it.
    const QStringList expectedOrder = {
        "CorvantaMDMAllowUpdates", "CorvantaMDMNumHoursPending", "CorvantaMDMSendMDDictationCodeAsOriginator",
        "CorvantaHL7Path", "CorvantaInterfacePath", "UseCorvantaInterface", "CorvantaADT", "CorvantaLabs",
        "CorvantaLabsDefaultTime", "CorvantaLabsAllowLabWithNoTime", "CorvantaMonitors", "CorvantaMonitorHours",
        "CorvantaInterfacePurgeADT", "CorvantaInterfacePurgeLabs", "CorvantaInterfacePurgeDocuments",
        "CorvantaInterfacePurgeMonitors", "CorvantaMonitorsAlsoLogSuccessful", "CorvantaLabUseOBXTXNotes",
        "CorvantaLabUseNTENotes", "CorvantaMDM", "CorvantaDepartmentFilter", "CorvantaNicuDepartments",
        "CorvantaLabUseSingleOBX", "CorvantaLabOBXSeparator", "SiteOrgID", "DailyExtractXMLColumnName",
        "DailyExtractSQLDateColumnName", "UseSecondaryID", "DailyExtractEnabled", "DailyExtractRunTime",
        "DailyExtractSQLInstance", "DailyExtractSQLDatabase", "DailyExtractSQLUser", "DailyExtractSQLPassword",
        "DailyExtractSQLTableName"};
    // ctid is the physical place of a row. In a table just filled for the first time it follows
    // the order of the inserts, which is what is compared here.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(OptionField, ',' order by ctid) from InterfaceSettings")),
              QVariant(expectedOrder.join(u',')));
    auto option = [&](const char* key) {
        return scalar(QStringLiteral("select OptionValue from InterfaceSettings where OptionField = $1"),
                      {QString::fromLatin1(key)});
    };
    const QString copiedPassword = option("DailyExtractSQLPassword").toString();
    // The copy must not hold the plain text; the next check shows that it can still be deciphered
    // to it.
    EXPECT_NE(copiedPassword, QStringLiteral("pw"));
    EXPECT_EQ(DecryptText(copiedPassword), QStringLiteral("pw"));
    EXPECT_EQ(option("CorvantaMonitorHours"), QVariant(QStringLiteral("30")));
    EXPECT_EQ(option("CorvantaMDMAllowUpdates"), QVariant(QStringLiteral("True")));   // added with its default
    EXPECT_EQ(storedValue(QStringLiteral("CorvantaMDMAllowUpdates")), QVariant(QStringLiteral("True")));

    // A second commit only updates, and leaves rows of other keys alone.
    execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values ('LastORUTansTableUpdate', '1/2/24 10:00:00')"));
    SaveConfig(QStringLiteral("CorvantaMonitorHours"), 12, true);
    // The 35 copied keys and the one row added by hand: the second commit adds no duplicates and
    // removes nothing.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from InterfaceSettings")), QVariant(36LL));
    EXPECT_EQ(option("CorvantaMonitorHours"), QVariant(QStringLiteral("12")));
    EXPECT_EQ(option("LastORUTansTableUpdate"), QVariant(QStringLiteral("1/2/24 10:00:00")));
}

// After a settings save, no table or view a report may read holds the extract
// database's password, enciphered or in the clear, old or new; the program's
// own login still reads the copy it keeps for the interface.
TEST_F(SettingsStore, NoCopyOfASecretSettingReachesAReport) {
    prepareSettingsScreen();
    // Kept in a variable so that the scan below can look for the old enciphered text as well as
    // the new.
    const QString oldCipher = EncryptText(QStringLiteral("Old-Secret-0"));
    store(QStringLiteral("DailyExtractSQLPassword"), oldCipher, 1);
    store(QStringLiteral("DailyExtractSQLUser"), QStringLiteral("extractor"));
    ConfigItem(QStringLiteral("DailyExtractSQLPassword"));
    SaveConfig(QStringLiteral("DailyExtractSQLPassword"), QStringLiteral("Extr-Secret-1"), true);
    const QString cipher =
        scalar(QStringLiteral("select OptionValue from InterfaceSettings where OptionField = 'DailyExtractSQLPassword'"))
            .toString();
    // Without this check the scan could be looking for a text that has nothing to do with the
    // secret.
    ASSERT_EQ(DecryptText(cipher), QStringLiteral("Extr-Secret-1"));
    // The audit trail keeps the change too: a table no report reads.
    EXPECT_TRUE(auditList(QStringLiteral("DailyExtractSQLPassword")).toString().contains(cipher));

    // A separate connection under the program's own role, because the rights of that login are
    // what is being checked.
    Connection owner;
    ConnectionParams params = test::serverParams(mDatabase);
    params.user = test::kTestOwnerRole;
    owner.Open(params);
    EXPECT_EQ(owner.exec(QStringLiteral("select OptionValue from InterfaceSettings where OptionField = "
                                        "'DailyExtractSQLPassword'"))
                  .text(0, 0),
              cipher);

    // Opened after the save, for the same site id that prepareSettingsScreen stored. The reader
    // below is a reference into this object, so the session has to live until the last scan.
    ReportReadSession session(QStringLiteral("ORG1"));
    Connection& reader = session.connection();
    const PgResult relations = reader.exec(QStringLiteral(
        "select format('%I.%I', n.nspname, c.relname) from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        "where n.nspname in ('public', 'dbo') and c.relkind in ('r', 'p', 'v', 'm', 'f') "
        "and has_table_privilege(c.oid, 'SELECT') order by 1"));
    // Guards against an empty or short list, with which the scan would find nothing and pass
    // without proving anything.
    ASSERT_GT(relations.rows(), 100);
    // The tables and views whose rows, as text, hold one of the texts.
    const auto holding = [&](const QStringList& texts) {
        QStringList found;
        for (int row = 0; row < relations.rows(); ++row) {
            const QString relation = relations.text(row, 0);
            // In PostgreSQL a failed statement spoils the whole transaction. The savepoint limits
            // that to one relation, so the scan can go on after a refusal.
            reader.exec(QStringLiteral("SAVEPOINT scan"));
            try {
                const PgResult count = reader.exec(
                    QStringLiteral("select count(*) from %1 t where exists (select 1 from unnest($1::text[]) x "
                                   "where strpos(lower(t::text), lower(x)) > 0)")
                        .arg(relation),
                    {u'{' + texts.join(u',') + u'}'});
                if (count.value(0, 0).toInt() > 0) found << relation;
                reader.exec(QStringLiteral("RELEASE SAVEPOINT scan"));
            } catch (const RuntimeError& e) {
                // A view over a table reports may not read is refused whole.
                EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << relation.toStdString() << ": "
                                                                  << e.description().toStdString();
                // Returns the transaction to a usable state before the next relation is tried.
                reader.exec(QStringLiteral("ROLLBACK TO SAVEPOINT scan"));
            }
        }
        return found;
    };
    EXPECT_EQ(holding({cipher, oldCipher, QStringLiteral("Extr-Secret-1"),
                       QStringLiteral("Old-Secret-0")}),
              QStringList());
    // What is no secret is read where it was copied.
    EXPECT_EQ(holding({QStringLiteral("extractor")}),
              (QStringList{QStringLiteral("public.interfacesettings"), QStringLiteral("public.settings")}));
}

} // namespace
} // namespace tavrel

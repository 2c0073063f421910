/*
 * Checks the built-in defaults that DefaultConfigItem supplies for settings: the catalogue of
 * constant values with their types and attributes, and the defaults worked out from other settings
 * or from environment variables. The fixture gives each test a fake settings table, a fixed
 * organisation ID and an environment without those variables, and puts the earlier state back
 * afterwards. Outcomes are read from the return value, the output arguments, the global error
 * fields and the messages recorded by the scripted user interface. Some tests install a small
 * store that keeps defaults as they are read, which makes nested reads visible.
 */
#include "startup/modSettingsDefaults.h"

#include "core/Globals.h"
#include "data/VbText.h"
#include "core/modErrorHandling.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"

#include <QSet>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::ProgramEnded;
using test::scriptedUi;

// The environment variables that override a default. SetUp saves and clears them and TearDown
// restores them, so a variable that a new test sets must be added here or its value would leak
// into later tests.
constexpr const char* kInstallationVariables[] = {
    "TAVREL_DEFAULT_NOTEFILENAME",          "TAVREL_DEFAULT_SIGNOUTSHEETFILENAME",
    "TAVREL_DEFAULT_NOTESECTIONOFFSET",     "TAVREL_DEFAULT_NOTECOMMENTOFFSET",
    "TAVREL_DEFAULT_NOTEHEADERTEMPLATEUNSIGNED", "TAVREL_DEFAULT_NOTEHEADERTEMPLATESIGNED",
    "TAVREL_DEFAULT_PELIDRAEXEPATH",        "TAVREL_DEFAULT_PELIDRAEXESTARTIN",
    "TAVREL_DEFAULT_NOMOGRAMNAME",          "TAVREL_DEFAULT_BILITOOLSERVER",
};

// The common end of the expected headers. They differ in what stands before the closing
// parenthesis: the day-of-life field or the age in days.
const QString kHeaderTail = QStringLiteral(")      %PTPMA% weeks");

class SettingsDefaults : public ::testing::Test {
protected:
    // Puts every test on the same ground: no overrides from the machine, no recorded messages,
    // empty error fields and the organisation ID XYZ, which appears in an expected message.
    void SetUp() override {
        for (const char* name : kInstallationVariables) {
            // Only variables that exist are saved, so TearDown can tell one that was set to an
            // empty value from one that was not set. The save must come before the unset on the
            // next line.
            if (qEnvironmentVariableIsSet(name)) mSavedVariables.insert(name, qgetenv(name));
            qunsetenv(name);
        }
        scriptedUi().reset();
        ClearErrorGlobals();
        mSavedOrgID = gOrgID;
        gOrgID = QStringLiteral("XYZ");
        rows = &test::installFakeSettings();
    }
    // Undoes SetUp and whatever the test changed, since the environment and the globals outlive
    // the fixture.
    void TearDown() override {
        test::installFakeSettings();   // drop any reader that refers to this fixture
        gOrgID = mSavedOrgID;
        ClearErrorGlobals();
        for (const char* name : kInstallationVariables) {
            // A name missing from the saved ones was not set before the test, so it is removed
            // even if the test gave it a value.
            if (mSavedVariables.contains(name)) qputenv(name, mSavedVariables.value(name));
            else qunsetenv(name);
        }
    }

    // The settings store in small: a key without a row gets its built-in default on its
    // first read and keeps it as text; every read is recorded.
    void useDefaultingStore() {
        // The lambda captures this fixture, so it must not stay installed after the test ends;
        // TearDown replaces it.
        setConfigItemReader([this](const QString& key) -> QVariant {
            // Recorded before the lookup, so reads that find a row and reads that fall back to a
            // default both appear, in the order they were made.
            reads << key;
            // A scan rather than value(key), because QHash lookup is case-sensitive while settings
            // match in any case.
            for (auto it = rows->cbegin(); it != rows->cend(); ++it)
                if (it.key().compare(key, Qt::CaseInsensitive) == 0) return it.value();
            QVariant value;
            // This call can re-enter the reader for another setting and insert a row. The scan
            // above has finished by then, so no iterator is in use when the table changes.
            if (!DefaultConfigItem(key, &value)) return {};
            // The row keeps text while the caller gets the typed value, so a first read can return
            // the integer 10 and the next read the text "10".
            rows->insert(key, VbText(value));
            return value;
        });
    }

    // Asks DefaultConfigItem directly, not through the reader, so the value returned here is not
    // itself stored as a row. A key without a default is recorded as a failure and gives an
    // invalid QVariant.
    static QVariant defaultOf(const QString& key) {
        QVariant value;
        EXPECT_TRUE(DefaultConfigItem(key, &value)) << key.toStdString();
        return value;
    }

    // Forms the default and expects a critical error with the given number instead.
    static void expectReportedError(const QString& key, const QString& number) {
        // A marker value: if it is still there after the exception, the output was not written
        // before the error was raised.
        QVariant value = QStringLiteral("untouched");
        // A critical error leaves the call as a ProgramEnded exception, so the error fields can be
        // inspected afterwards.
        EXPECT_THROW(DefaultConfigItem(key, &value), ProgramEnded) << key.toStdString();
        EXPECT_EQ(gErrNumber, number);
        EXPECT_EQ(gErrModule, QStringLiteral("modSettings"));
        EXPECT_EQ(gErrProcedure, QStringLiteral("DefaultConfigItem"));
        EXPECT_EQ(value, QVariant(QStringLiteral("untouched")));
    }

    // Points into the fake settings that SetUp installs and is not owned here. Tests write rows
    // through it to decide what a derived default reads.
    QHash<QString, QVariant>* rows = nullptr;
    // Filled only by the reader from useDefaultingStore, and empty in tests that don't install it.
    QStringList reads;

private:
    QHash<QString, QByteArray> mSavedVariables;
    QString mSavedOrgID;
};

TEST_F(SettingsDefaults, CatalogueHolds279UniqueKeysInItsEighteenFamilies) {
    const auto table = defaultSettingTable();
    ASSERT_EQ(table.size(), 279u);

    QSet<QString> keys;
    for (const DefaultSettingEntry& entry : table) {
        // Lower-cased because lookups ignore case: two keys differing only in case would name the
        // same setting.
        const QString key = QString::fromLatin1(entry.key).toLower();
        EXPECT_FALSE(keys.contains(key)) << entry.key;
        keys.insert(key);
    }

    // Each family starts where the ones before it end.
    struct Family { const char* firstKey; int size; };
    // First key and size of each consecutive run in the table. Adding a setting means raising the
    // size of its family as well as the total of 279.
    const Family families[] = {
        {"AuditTrailInsertOn", 3},     {"StartupCheck", 19},        {"RequirePasswordAtSigning", 7},
        {"PelidraEnabled", 8},         {"DefaultState", 32},        {"UseCorvantaInterface", 29},
        {"CorvantaMonitors", 13},      {"CorvantaMDM", 27},         {"AgeDisplay", 40},
        {"NursingFlowsheetTitle", 42}, {"LabsViewGetPrevOut", 8},   {"DischargePlanningTitle", 5},
        {"promptbillingcomplete", 14}, {"SecureTransferEnabled", 7}, {"UseInfoButton", 4},
        {"UseVONModule", 10},          {"TimezoneOffsetEnabled", 2}, {"DailyExtractEnabled", 9},
    };
    std::size_t start = 0;
    for (const Family& family : families) {
        // Guards the index on the next line; a wrong size earlier in the list could otherwise run
        // past the end of the table.
        ASSERT_LT(start, table.size());
        // The running sum gives the expected index: the second family starts at 3 and the third at
        // 3 + 19 = 22.
        EXPECT_STREQ(table[start].key, family.firstKey);
        start += family.size;
    }
    EXPECT_EQ(start, table.size());
}

TEST_F(SettingsDefaults, ConstantDefaultsKeepTheirKind) {
    // The expected value carries its type too: some defaults are the text "False" or "0", others a
    // real bool or int.
    struct Case { const char* key; QVariant expected; };
    const Case cases[] = {
        {"AuditTrailInsertOn", QStringLiteral("False")},
        {"AuditIntegrity", false},
        {"LockNFailedAttempts", QStringLiteral("0")},
        {"FailedLockoutMinutes", QStringLiteral("60")},
        {"SigningPINMinLength", 5},
        {"SigningPINMaxLength", 9},
        {"SigningPINCaseSensitive", true},
        {"PelidraDatabaseLogin", QString()},
        {"DefaultState", QStringLiteral("Illinois")},
        {"patientlistfastlimit", QStringLiteral("1")},
        {"OutsideHospitalIDDefault", QStringLiteral("unk")},
        {"GAWeeksDefault", 1},
        {"RequireEDC", true},
        {"CorvantaInterfacePurgeLogFile", 10},
        {"CorvantaLabOBXSeparator", QStringLiteral("~")},
        {"CorvantaLabsDefaultTime", QStringLiteral("00:00")},
        {"CorvantaMonitorsSelectedItemBackgroundColor", 8036607},   // 7AA0FF
        {"CorvantaMonitorsInvalidItemBackgroundColor", 255},
        {"corvantamonitorsretainselections", true},
        {"CorvantaMDMNumHoursPending", QStringLiteral("4")},
        {"MDMLineWidth", 80},
        {"MDMFSSignerAs", QStringLiteral("NOONE")},
        {"AgeDisplay", QStringLiteral("Day of Life")},
        {"NoteHeaderTemplateSignedBuilder", QStringLiteral("###DUMMY###")},
        {"notemaxlinelength", 100},
        {"WorkingWtDefault", QStringLiteral("Greater of Birth Weight or Current Weight")},
        {"S1PrevDayEnd", QStringLiteral("06:59")},
        {"S2StartTime", QStringLiteral("19:00")},
        {"S2Hours", 12},
        {"FluidTargetPrintTimeframe", 0},
        {"FlowsheetExportFileFormat", QStringLiteral("PDF")},
        {"showlabuomtooltip", false},
        {"GrowthChartRef", QStringLiteral("userdef")},
        {"ReminderScreenStatusDefault", QStringLiteral("Due")},
        {"dailybillinglbl99478", QStringLiteral("VLBW  - Currently less than 1500 g")},
        {"dailybillinglbl99233", QStringLiteral("High Complexity, only > 5000 g")},
        {"admitbillinglbl99477", QStringLiteral("Non-critical")},
        {"SecureTransferInboundFolderName", QStringLiteral("c:\\Export")},
        {"SecureTransferOutboundFolderName", QStringLiteral("\\\\RemoteServer\\Share\\Export")},
        {"DiagnosesCodeSystem", QStringLiteral("ICD-9")},
        {"VONCenterNumber", QStringLiteral("100")},
        {"VONDefaultMonthsForLog", 12},
        {"VONeNICQServerName", QStringLiteral("(local)\\VONENICQDB")},
        {"TimezoneOffsetEnabled", false},
        {"DailyExtractRunTime", QStringLiteral("00:01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QVariant value, attributes;
        ASSERT_TRUE(DefaultConfigItem(QString::fromLatin1(c.key), &value, &attributes));
        // The type is compared separately because numeric QVariants of different types can be
        // equal by value.
        EXPECT_EQ(value.typeId(), c.expected.typeId());
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(attributes, QVariant(0));
    }
    // A constant default must be found without showing the user a message.
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(SettingsDefaults, KeysMatchInAnyCaseAndOutputsAreOptional) {
    for (const QString& key : {QStringLiteral("AUDITTRAILINSERTON"), QStringLiteral("AuditTrailInsertOn"),
                              QStringLiteral("audittrailinserton")}) {
        QVariant value, attributes;
        EXPECT_TRUE(DefaultConfigItem(key, &value, &attributes));
        EXPECT_EQ(value, QVariant(QStringLiteral("False")));
        EXPECT_EQ(attributes, QVariant(0));
    }
    // Both output arguments are left out here, so the call only answers whether a default exists.
    EXPECT_TRUE(DefaultConfigItem(QStringLiteral("REMINDERSCREENSTATUSDEFAULT")));
    QVariant attributes;
    // A null value pointer must not stop the attributes from being filled in.
    EXPECT_TRUE(DefaultConfigItem(QStringLiteral("securetransfervpnpassword"), nullptr, &attributes));
    EXPECT_EQ(attributes, QVariant(1));
}

TEST_F(SettingsDefaults, PasswordDefaultsAreEmptyAndStoredEnciphered) {
    // Spelled exactly as in the catalogue, since QSet::contains is case-sensitive.
    const QSet<QString> passwords = {QStringLiteral("PelidraDatabasePassword"), QStringLiteral("SecureTransferVPNPassword"),
                                     QStringLiteral("VONCommonLoginPassword"), QStringLiteral("DailyExtractSQLPassword")};
    // Walks the whole catalogue, so a new entry with attribute 1 fails here until it is added to
    // the set, and so does a password that loses its attribute.
    for (const DefaultSettingEntry& entry : defaultSettingTable()) {
        const QString key = QString::fromLatin1(entry.key);
        SCOPED_TRACE(entry.key);
        EXPECT_EQ(entry.attributes, passwords.contains(key) ? 1 : 0);
    }
    for (const QString& key : passwords) {
        QVariant value, attributes;
        ASSERT_TRUE(DefaultConfigItem(key.toUpper(), &value, &attributes));
        EXPECT_EQ(value, QVariant(QString()));
        EXPECT_EQ(attributes, QVariant(1));
    }
}

TEST_F(SettingsDefaults, KeyOutsideCatalogueHasNoDefaultAndEndsNothing) {
    // 7 is neither of the attribute values in the catalogue, 0 and 1, so finding it unchanged
    // proves that nothing was written.
    QVariant value = QStringLiteral("before"), attributes = 7;
    EXPECT_FALSE(DefaultConfigItem(QStringLiteral("NoSuchSetting"), &value, &attributes));
    EXPECT_TRUE(gErrProcedure.isEmpty());
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    EXPECT_EQ(value, QVariant(QStringLiteral("before")));
    EXPECT_EQ(attributes, QVariant(7));

    // Matching is exact apart from case.
    EXPECT_FALSE(DefaultConfigItem(QStringLiteral(" AuditTrailInsertOn")));
    // The same key without its leading space is found, so the space alone caused the miss above.
    EXPECT_TRUE(DefaultConfigItem(QStringLiteral("audittrailinserton")));
}

TEST_F(SettingsDefaults, KeysThatMustHaveARowHaveNoDefault) {
    // RequireAlternateID and SQLServerReportsFolder are among these although other defaults are
    // derived from them, which is why the tests of those derived defaults add the rows themselves.
    const char* keys[] = {
        "AuditTrailOn", "BandNoFormat", "DefaultDischargeRNID", "DisableNewPatientForm", "DischargeDayBillingPreference",
        "FlashReminderButton", "FlowsheetStartTime", "GrowthChartFileName", "HelpFileLoc", "HighCriticalColor",
        "HighWarningColor", "InterfaceRootFolder", "IVContinuedTime", "LogoFileName", "LowCriticalColor",
        "LowWarningColor", "MedFlowsheetEnabled", "MedicationDisplayType", "MRNFormat", "NotesExportFileFormat",
        "NotesExportFileNameFormat", "NotesExportFolder", "NursingDARFormat", "NursingFlowsheetEnabled",
        "RangeChecking", "ReminderGenerationEnabled", "RequireAccountNumber", "RequireAlternateID", "SiteOrgID",
        "SQLServerReportsFolder", "StandAloneBillingAllowed", "UnknownPhysicianID",
    };
    for (const char* key : keys) {
        // Cleared for each key, so an error field left behind by one key can't be blamed on the
        // next.
        ClearErrorGlobals();
        EXPECT_FALSE(DefaultConfigItem(QString::fromLatin1(key))) << key;
        EXPECT_TRUE(gErrModule.isEmpty()) << key;
    }
}

TEST_F(SettingsDefaults, UseSecondaryIDDefaultsToRequireAlternateID) {
    (*rows)[QStringLiteral("RequireAlternateID")] = QStringLiteral("True");
    // The text of the row is passed on as it stands and is not turned into a bool.
    EXPECT_EQ(defaultOf(QStringLiteral("UseSecondaryID")), QVariant(QStringLiteral("True")));
    (*rows)[QStringLiteral("RequireAlternateID")] = QStringLiteral("False");
    EXPECT_EQ(defaultOf(QStringLiteral("usesecondaryid")), QVariant(QStringLiteral("False")));
}

TEST_F(SettingsDefaults, PurgeDefaultsFollowTheLogFilePurge) {
    const QString purgeKeys[] = {QStringLiteral("CorvantaInterfacePurgeADT"), QStringLiteral("CorvantaInterfacePurgeLabs"),
                                 QStringLiteral("CorvantaInterfacePurgeDocuments"),
                                 QStringLiteral("CorvantaInterfacePurgeMonitors")};
    (*rows)[QStringLiteral("CorvantaInterfacePurgeLogFile")] = QStringLiteral("30");
    for (const QString& key : purgeKeys) EXPECT_EQ(defaultOf(key), QVariant(QStringLiteral("30"))) << key.toStdString();

    // Without a row, the log file purge is added first, in lower case, with its own default.
    rows->clear();
    // The fake table is now empty, so the nested read needs a store that creates the missing row.
    useDefaultingStore();
    // The store hands the first reader the typed default, so an integer comes back although the
    // row it has just written holds text.
    EXPECT_EQ(defaultOf(purgeKeys[0]), QVariant(10));
    // Only the log file setting gained a row. The requested ADT default did not, because defaultOf
    // bypasses the store.
    EXPECT_EQ(rows->keys(), QList<QString>{QStringLiteral("corvantainterfacepurgelogfile")});
    // The row now exists, so the same default arrives as text, for the first key too.
    for (const QString& key : purgeKeys) EXPECT_EQ(defaultOf(key), QVariant(QStringLiteral("10")));
}

TEST_F(SettingsDefaults, FlowsheetFileNameLiesInTheReportsFolder) {
    struct Case { QString folder; QString expected; };
    // A separator is added only where the folder doesn't end in one, and it follows the style of
    // the folder: a backslash for drive and share paths, a slash for paths such as /srv.
    const Case cases[] = {
        {QStringLiteral("C:\\Reports"), QStringLiteral("C:\\Reports\\flowsheet.rpt")},
        {QStringLiteral("C:\\Reports\\"), QStringLiteral("C:\\Reports\\flowsheet.rpt")},
        {QStringLiteral("\\\\srv\\reports"), QStringLiteral("\\\\srv\\reports\\flowsheet.rpt")},
        {QStringLiteral("/srv/tavrel/reports"), QStringLiteral("/srv/tavrel/reports/flowsheet.rpt")},
        {QStringLiteral("/srv/tavrel/reports/"), QStringLiteral("/srv/tavrel/reports/flowsheet.rpt")},
        {QString(""), QStringLiteral("\\flowsheet.rpt")},
    };
    // The row is replaced on every pass, so the default has to be formed anew at each call; a
    // remembered path would fail from the third case on.
    for (const Case& c : cases) {
        (*rows)[QStringLiteral("SQLServerReportsFolder")] = c.folder;
        EXPECT_EQ(defaultOf(QStringLiteral("FlowsheetFileName")), QVariant(c.expected)) << c.folder.toStdString();
    }
}

TEST_F(SettingsDefaults, NullReportsFolderIsReportedWithItsOwnNumber) {
    (*rows)[QStringLiteral("SQLServerReportsFolder")] = QVariant();
    // A row that exists but holds Null is a critical error here, number 94, unlike a Null
    // NoteSectionOffset, which quietly falls back to its default.
    expectReportedError(QStringLiteral("FlowsheetFileName"), QStringLiteral("94"));
    EXPECT_EQ(gErrDescription, QStringLiteral("Invalid use of Null"));
}

// With no file name from the environment there is nothing to fall back on, even though the reports
// folder is known. The user is told, the call returns false and both outputs keep their values.
TEST_F(SettingsDefaults, SiteWithoutReportFilesIsToldAndGetsNoDefault) {
    (*rows)[QStringLiteral("SQLServerReportsFolder")] = QStringLiteral("C:\\Reports");
    for (const QString& key : {QStringLiteral("NoteFileName"), QStringLiteral("SignoutSheetFileName")}) {
        // Resets the recorded messages, so the count below covers just the two calls for this key.
        scriptedUi().reset();
        QVariant value = QStringLiteral("before"), attributes = 7;
        EXPECT_FALSE(DefaultConfigItem(key, &value, &attributes));
        EXPECT_FALSE(DefaultConfigItem(key.toLower(), &value, &attributes));   // asked again, told again
        EXPECT_EQ(value, QVariant(QStringLiteral("before")));
        EXPECT_EQ(attributes, QVariant(7));
        // Must hold before front() is called, which is undefined on an empty container.
        ASSERT_EQ(scriptedUi().messages.size(), 2u);
        const test::ShownMessage& shown = scriptedUi().messages.front();
        EXPECT_EQ(shown.text, QStringLiteral("Could not find the default value for ") + key +
                                  QStringLiteral(" for the OrgID XYZ. This should not have happened. "
                                                 "Please contact Corvanta for support."));
        EXPECT_EQ(shown.buttons, int(vbOKOnly));
        EXPECT_EQ(shown.title, QString());   // the program's own title
        // Telling the user is not a critical error: the error fields stay empty and the program
        // goes on.
        EXPECT_TRUE(gErrNumber.isEmpty());
    }
}

// The variables supply bare file names and the folder comes from the row. It ends in a backslash
// here, which must not be doubled.
TEST_F(SettingsDefaults, ConfiguredSiteReportFilesLieInTheReportsFolder) {
    qputenv("TAVREL_DEFAULT_NOTEFILENAME", "ABC Form.rpt");
    qputenv("TAVREL_DEFAULT_SIGNOUTSHEETFILENAME", "signout sheet with nursing V9.rpt");
    (*rows)[QStringLiteral("SQLServerReportsFolder")] = QStringLiteral("C:\\Reports\\");
    EXPECT_EQ(defaultOf(QStringLiteral("NoteFileName")), QVariant(QStringLiteral("C:\\Reports\\ABC Form.rpt")));
    EXPECT_EQ(defaultOf(QStringLiteral("SignoutSheetFileName")),
              QVariant(QStringLiteral("C:\\Reports\\signout sheet with nursing V9.rpt")));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(SettingsDefaults, NoteOffsetsFallBackOrFollowTheInstallation) {
    EXPECT_EQ(defaultOf(QStringLiteral("NoteSectionOffset")), QVariant(27));
    EXPECT_EQ(defaultOf(QStringLiteral("notecommentoffset")), QVariant(36));

    // The variable holds text, but the default must come back as an integer, like the built-in 27
    // and 36.
    qputenv("TAVREL_DEFAULT_NOTESECTIONOFFSET", "37");
    qputenv("TAVREL_DEFAULT_NOTECOMMENTOFFSET", "51");
    EXPECT_EQ(defaultOf(QStringLiteral("NOTESECTIONOFFSET")), QVariant(37));
    EXPECT_EQ(defaultOf(QStringLiteral("NoteCommentOffset")), QVariant(51));

    // Text that is not a number isn't replaced by the built-in 36; it ends in error 13, type
    // mismatch.
    qputenv("TAVREL_DEFAULT_NOTECOMMENTOFFSET", "wide");
    expectReportedError(QStringLiteral("notecommentoffset"), QStringLiteral("13"));
}

TEST_F(SettingsDefaults, UnlistedSiteHeadersUseOffsetAndSignedByLayouts) {
    // Neither AgeDisplay nor NoteSectionOffset has a row, so forming the header depends on their
    // own defaults being supplied through the reader.
    useDefaultingStore();
    EXPECT_EQ(defaultOf(QStringLiteral("NoteHeaderTemplateUnsigned")),
              QVariant(QStringLiteral("%DocDateTime% %sp(25)% %PTName% - %DocDate% %sp(17)% (DOL #%PTDOL%") + kHeaderTail));
    // Pins which settings the header reads and in what order. The offset of 27 appears in the
    // header as sp(25), two less.
    EXPECT_EQ(reads, (QStringList{QStringLiteral("AgeDisplay"), QStringLiteral("NoteSectionOffset")}));
    // The nested read left its own row behind, as text.
    EXPECT_EQ(rows->value(QStringLiteral("NoteSectionOffset")), QVariant(QStringLiteral("27")));

    EXPECT_EQ(defaultOf(QStringLiteral("NoteHeaderTemplateSigned")),
              QVariant(QStringLiteral("%DocDateTime% - %DocType% - SIGNED BY %SignerFN% %SignerLN% %sp(10)% (DOL #%PTDOL%") +
                       kHeaderTail));
}

TEST_F(SettingsDefaults, HeaderLayoutsFollowTheInstallationAndAgeDisplay) {
    (*rows)[QStringLiteral("AgeDisplay")] = QStringLiteral("day of life");   // not exactly "Day of Life"
    (*rows)[QStringLiteral("NoteSectionOffset")] = QStringLiteral("39");
    // The variables name a layout, not the template text itself.
    qputenv("TAVREL_DEFAULT_NOTEHEADERTEMPLATEUNSIGNED", "Wide");
    qputenv("TAVREL_DEFAULT_NOTEHEADERTEMPLATESIGNED", "offset");
    EXPECT_EQ(defaultOf(QStringLiteral("NoteHeaderTemplateUnsigned")),
              QVariant(QStringLiteral("%DocDateTime%-%DocType% %sp(57)% (%PTAge% Days") + kHeaderTail));
    // The signed header can take the offset layout too. The offset of 39 gives sp(37), and the
    // AgeDisplay row selects the age in days instead of the day-of-life field.
    EXPECT_EQ(defaultOf(QStringLiteral("NoteHeaderTemplateSigned")),
              QVariant(QStringLiteral("%DocDateTime% %sp(37)% %PTName% - %DocDate% %sp(17)% (%PTAge% Days") + kHeaderTail));

    // An unknown layout name is a critical error, number 5, rather than a return to the usual
    // layout.
    qputenv("TAVREL_DEFAULT_NOTEHEADERTEMPLATESIGNED", "sideways");
    expectReportedError(QStringLiteral("NoteHeaderTemplateSigned"), QStringLiteral("5"));
}

// An offset that is no whole number within its limits is told naming the
// setting and what it holds, and the built-in offset (27) used; never error
// 13, 6 or 94.
TEST_F(SettingsDefaults, OffsetThatIsNoWholeNumberIsToldAndTheBuiltInOneUsed) {
    // Supplies the built-in default when a stored value can't be used. An invalid QVariant stands
    // for a key without one.
    setConfigItemDefaultReader([](const QString& key) {
        QVariant value;
        return DefaultConfigItem(key, &value) ? value : QVariant();
    });
    struct Case { QVariant stored; bool told; };
    // One value that is no number, one whole number out of range, and a Null, which falls back
    // without a message.
    const Case cases[] = {{QStringLiteral("abc"), true}, {QStringLiteral("40000"), true}, {QVariant(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        ClearErrorGlobals();
        // Two of the cases complain about the same setting, so what has been told must be
        // forgotten between them for each to show its own message.
        ForgetToldSettings();
        scriptedUi().reset();
        (*rows)[QStringLiteral("NoteSectionOffset")] = c.stored;
        const QString header = defaultOf(QStringLiteral("NoteHeaderTemplateUnsigned")).toString();
        // sp(25) comes from the built-in 27 less 2, which shows that the stored value was not
        // used.
        EXPECT_TRUE(header.startsWith(QStringLiteral("%DocDateTime% %sp(25)% %PTName%"))) << header.toStdString();
        EXPECT_TRUE(gErrNumber.isEmpty());
        ASSERT_EQ(scriptedUi().messages.size(), c.told ? 1u : 0u);
        if (c.told)
            EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(
                QStringLiteral("The site setting NoteSectionOffset holds \"%1\"").arg(c.stored.toString())));
    }
    // An empty function takes the reader out again; TearDown has no line of its own for it.
    setConfigItemDefaultReader({});
}

TEST_F(SettingsDefaults, SitePathsFallBackOrFollowTheInstallation) {
    EXPECT_EQ(defaultOf(QStringLiteral("PelidraEXEPath")), QVariant(QStringLiteral("C:\\Program Files\\Pelidra\\Pelidra.exe")));
    // Without a variable of its own, the start folder is the path of the program up to its last
    // backslash.
    EXPECT_EQ(defaultOf(QStringLiteral("PelidraEXEStartIn")), QVariant(QStringLiteral("C:\\Program Files\\Pelidra")));
    EXPECT_EQ(defaultOf(QStringLiteral("NomogramName")), QVariant(QStringLiteral("C:\\Tavrel\\Images\\Nomogram.jpg")));
    // The part after the server is the same for the built-in address and a configured one.
    const QString query = QStringLiteral("/auto?hours={HOURS}&bilirubin={BILIRUBIN}&units=us&Submit=Submit");
    EXPECT_EQ(defaultOf(QStringLiteral("BiliToolURL")), QVariant(QStringLiteral("https://bilitool.example.org") + query));

    qputenv("TAVREL_DEFAULT_PELIDRAEXEPATH", "D:\\Apps\\Pel\\pel.exe");
    qputenv("TAVREL_DEFAULT_NOMOGRAMNAME", "D:\\Images\\bili.jpg");
    // Ends in a slash on purpose: it must be dropped, because the query part already begins with
    // one.
    qputenv("TAVREL_DEFAULT_BILITOOLSERVER", "https://bili.hospital.local/");
    EXPECT_EQ(defaultOf(QStringLiteral("PelidraEXEPath")), QVariant(QStringLiteral("D:\\Apps\\Pel\\pel.exe")));
    // Only the program path was configured, and the start folder follows it.
    EXPECT_EQ(defaultOf(QStringLiteral("PelidraEXEStartIn")), QVariant(QStringLiteral("D:\\Apps\\Pel")));
    EXPECT_EQ(defaultOf(QStringLiteral("NomogramName")), QVariant(QStringLiteral("D:\\Images\\bili.jpg")));
    EXPECT_EQ(defaultOf(QStringLiteral("BiliToolURL")), QVariant(QStringLiteral("https://bili.hospital.local") + query));

    // Its own variable now takes precedence over the folder derived from the program path, which
    // is still set.
    qputenv("TAVREL_DEFAULT_PELIDRAEXESTARTIN", "E:\\Work");
    EXPECT_EQ(defaultOf(QStringLiteral("PelidraEXEStartIn")), QVariant(QStringLiteral("E:\\Work")));
}

} // namespace
} // namespace tavrel

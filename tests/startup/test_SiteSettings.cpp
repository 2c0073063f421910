/*
 * Checks how a start reads the site's settings from the database into the program's globals. Each
 * test seeds the settings and the hospital row, changes some of them with put(), runs
 * Read_Config_Settings() and then looks at the globals, the messages and the calls the fake host
 * recorded. Three outcomes are kept apart: loading goes on, with or without a message; the program
 * ends; or a RuntimeError refuses a stored value. The globals outlast a test, so the fixture first
 * gives several of them values that loading would not produce. The last test covers the conversion
 * of text to dates and needs no database.
 */
#include <functional>
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modValueRanges.h"
#include "data/RuntimeError.h"
#include "startup/DateConversion.h"
#include "startup/modSettings.h"
#include "startup/modSiteSettings.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "StartSettings.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

class SiteSettingsTest : public test::DbTest {
protected:
    void SetUp() override {
        test::DbTest::SetUp();
        mInterop = &test::FakeInterop::install();
        resetInterop();
        installSettingsStore();
        test::seedStartSettings(cn());
        // Marker values: neither this name nor the -7 given to the colours, which lies below their
        // lowest valid number, comes from the stored settings. A test that still finds one knows
        // that the load left that global alone.
        gHospitalName = QStringLiteral("unchanged");
        gRangeChecking = false;
        gLowCriticalColor = gLowWarningColor = gHighWarningColor = gHighCriticalColor = -7;
        gValueRangesCache.reset();
        // Set to true because the first test expects false after loading, which proves that the
        // load assigns it.
        gLabTransferActive = true;
    }

    // Runs the cache load; true when it ended the program.
    bool readEnds() {
        // A RuntimeError is not caught here, so a refused value fails the test and does not pass
        // for either answer.
        try {
            Read_Config_Settings();
            return false;
        } catch (const test::ProgramEnded&) {
            return true;
        }
    }

    // The refusal of a stored value that cannot be read, thrown on for the guard to tell; empty when none.
    QString refusal() {
        try {
            Read_Config_Settings();
        } catch (const RuntimeError& e) {
            // The error number is checked here once, so a caller has only the text to compare.
            EXPECT_EQ(e.number(), dberr::UnreadableStoredValue);
            return e.description();
        } catch (const test::ProgramEnded&) {
            ADD_FAILURE() << "ended the program: " << gErrDescription.toStdString();
        }
        // Also reached after ADD_FAILURE(), which records the failure without leaving the method;
        // the caller then compares with an empty text.
        return {};
    }

    // Writes straight to the database table, past the settings the program has already read. To
    // the program it looks like a change made elsewhere.
    void put(const QString& key, const QVariant& value) { test::putStartSetting(cn(), key, value); }

    // The calls list in this state grows with each call to the host, in order, until a test clears
    // it.
    test::FakeInteropState* mInterop = nullptr;
};

TEST_F(SiteSettingsTest, FillsEveryGlobalAndTellsTheHost) {
    ASSERT_FALSE(readEnds());

    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(gOrgID, QStringLiteral("NICU1"));
    EXPECT_EQ(gHospitalName, QStringLiteral("Mercy NICU"));
    EXPECT_EQ(gMedicationDisplayType, QStringLiteral("Generic"));
    EXPECT_EQ(gHelpFileLoc, QStringLiteral("C:\\Help"));
    EXPECT_EQ(gAutoLockoutSeconds, 600) << "the built-in 10 minutes";
    EXPECT_EQ(gAutoLogoutSeconds, 0);
    EXPECT_TRUE(gAuditTrailOn);
    EXPECT_TRUE(gNursingFlowsheetEnabled);
    EXPECT_FALSE(gReminderGenerationEnabled);
    EXPECT_TRUE(gFlashReminderButton);
    EXPECT_FALSE(gMedFlowsheetEnabled);
    // A time without a date is kept as a moment on the zero date, so the expected value is built
    // in the same way.
    EXPECT_EQ(gFlowsheetStartTime, timeOnZeroDate(QTime(7, 0)));
    EXPECT_TRUE(gNursingDARFormat);
    EXPECT_EQ(gDefaultDischargeRNID, QStringLiteral("RN1"));
    EXPECT_EQ(gGrowthChartFileName, QStringLiteral("growth.pdf"));
    EXPECT_EQ(gNomogramName, QStringLiteral("nomogram.jpg"));
    EXPECT_EQ(gIVContinuedTime, QStringLiteral("06:00"));
    EXPECT_EQ(gInterfaceRootFolder, QStringLiteral("C:\\Interfaces"));
    EXPECT_EQ(gDischargeDayBillingPreference, QStringLiteral("Bill"));
    EXPECT_EQ(gLogoFileName, QStringLiteral("logo.bmp"));
    EXPECT_FALSE(gLabTransferActive);
    EXPECT_EQ(gMRNFormat, QStringLiteral("######"));
    EXPECT_EQ(gBandNoFormat, QStringLiteral("B####"));
    EXPECT_FALSE(gRangeChecking);
    // The whole list is compared, so the host is told once and nothing else is asked of it.
    EXPECT_EQ(mInterop->calls, QStringList{QStringLiteral("SettingsLoaded")});
    // The hospital command stays pointed at the site's row.
    EXPECT_EQ(DE1().rs(QStringLiteral("Hospitals"))[QStringLiteral("HospitalID")].toString(), QStringLiteral("NICU1"));
}

// Each changed setting had another value after the first run, so a value kept from that run would
// show. The 3 minutes become 3 * 60 = 180 seconds.
TEST_F(SiteSettingsTest, ASecondRunReadsTheStoreAfresh) {
    ASSERT_FALSE(readEnds());
    // Another workstation's save: only a fresh read of the store sees it.
    put(QStringLiteral("MRNFormat"), QStringLiteral("AAA###"));
    put(QStringLiteral("AutoLockoutMinutes"), QStringLiteral("3"));
    put(QStringLiteral("NursingDARFormat"), QStringLiteral("False"));
    ASSERT_FALSE(readEnds());
    EXPECT_EQ(gMRNFormat, QStringLiteral("AAA###"));
    EXPECT_EQ(gAutoLockoutSeconds, 180);
    EXPECT_FALSE(gNursingDARFormat);
}

TEST_F(SiteSettingsTest, ABlankSiteEndsTheProgram) {
    put(QStringLiteral("SiteOrgID"), QStringLiteral("   "));
    EXPECT_TRUE(readEnds());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The site org ID has not been set in the config table.  Tavrel cannot load.\r\n\r\nAn "
                             "administrator sets the site this database serves with tavrel-admin create-site --org-id "
                             "ID --name NAME --make-current."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    // The program ends before the host hears that the settings are loaded.
    EXPECT_TRUE(mInterop->calls.isEmpty());
}

TEST_F(SiteSettingsTest, ASiteWithBlanksIsUsedAsStored) {
    // Blanks are ignored when deciding whether the site is blank, but the id is then used as it is
    // stored, blanks included.
    put(QStringLiteral("SiteOrgID"), QStringLiteral(" NICU1 "));
    ASSERT_FALSE(readEnds());
    EXPECT_EQ(gOrgID, QStringLiteral(" NICU1 "));
    // No hospital row has the padded id: told, and loading goes on.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Hospital ID for this hospital could not be found."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Critical Error"));
    EXPECT_EQ(gHospitalName, QStringLiteral("unchanged"));
    EXPECT_EQ(gMRNFormat, QStringLiteral("######"));
    EXPECT_EQ(mInterop->calls, QStringList{QStringLiteral("SettingsLoaded")});
}

// Whole minutes within the screen's limits (0 to 546) become seconds; any
// other value (beyond them, a fraction, an overflow) is told and the built-in
// default used, never an overflow at every start.
TEST_F(SiteSettingsTest, MinutesWithinTheirLimitsBecomeSecondsAndOthersAreTold) {
    // The two settings take the same text in each case but have different defaults, 10 minutes and
    // 0, hence two expected values. The highest accepted value gives 546 * 60 = 32760 seconds.
    struct Case {
        const char* minutes;
        std::int32_t lockoutSeconds;
        std::int32_t logoutSeconds;
    };
    const Case cases[] = {
        {"546", 32760, 32760}, {" 0 ", 0, 0},     {"3.0", 180, 180}, {"+3", 180, 180},
        {"547", 600, 0},       {"40000", 600, 0}, {"999999999999", 600, 0},
        {"-40000", 600, 0},    {"2.5", 600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        scriptedUi().reset();
        put(QStringLiteral("AutoLockoutMinutes"), QString::fromLatin1(c.minutes));
        put(QStringLiteral("AutoLogoutMinutes"), QString::fromLatin1(c.minutes));
        ASSERT_FALSE(readEnds());
        EXPECT_EQ(gAutoLockoutSeconds, c.lockoutSeconds);
        EXPECT_EQ(gAutoLogoutSeconds, c.logoutSeconds);
        // 600 stands for the default only because no accepted value in the list is 10 minutes; a
        // case of "10" would make this line wrong.
        const bool told = c.lockoutSeconds == 600;
        // Both settings hold the wrong value, yet they share one message box.
        ASSERT_EQ(scriptedUi().messages.size(), told ? 1u : 0u);
        if (told)
            EXPECT_TRUE(scriptedUi().messages[0].text.contains(
                QStringLiteral("The site setting AutoLogoutMinutes holds \"%1\"").arg(QString::fromLatin1(c.minutes))));
    }
    // The conversion itself holds any number within what a timer can count.
    EXPECT_EQ(MinutesSettingToSeconds(QStringLiteral("40000")), kLongestTimerSeconds);
    // The conversion cuts a number that is too large to the limit of its sign, while the load
    // above refuses the same text. It also takes "2.5" and counts only the 2 whole minutes: 2 * 60
    // = 120, not 150.
    EXPECT_EQ(MinutesSettingToSeconds(QStringLiteral("-40000")), -kLongestTimerSeconds);
    EXPECT_EQ(MinutesSettingToSeconds(QStringLiteral("2.5")), 120);
}

TEST_F(SiteSettingsTest, OneTrailingBackslashLeavesTheInterfaceFolder) {
    // In the stored text a doubled backslash here is a single one. The second path ends in two and
    // keeps one, and the empty path has nothing to take off.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Interfaces\\", "C:\\Interfaces"},
        {"C:\\Interfaces\\\\", "C:\\Interfaces\\"},
        {"C:\\Interfaces", "C:\\Interfaces"},
        {"", ""},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        put(QStringLiteral("InterfaceRootFolder"), QString::fromLatin1(stored));
        ASSERT_FALSE(readEnds());
        EXPECT_EQ(gInterfaceRootFolder, QString::fromLatin1(expected));
    }
}

TEST_F(SiteSettingsTest, RangeCheckingReadsTheColoursAndLoadsTheRanges) {
    // Off: the colours are neither read nor needed, and no ranges are loaded.
    ASSERT_FALSE(readEnds());
    // The markers of SetUp() are still there, so the load did not assign the colours.
    EXPECT_EQ(gLowCriticalColor, -7);
    EXPECT_EQ(gHighCriticalColor, -7);
    EXPECT_FALSE(gValueRangesCache);

    put(QStringLiteral("RangeChecking"), QStringLiteral("True"));
    put(QStringLiteral("LowCriticalColor"), QStringLiteral("255"));
    put(QStringLiteral("LowWarningColor"), QStringLiteral("65535"));
    // A number written with a decimal point is accepted as long as its fraction is zero.
    put(QStringLiteral("HighWarningColor"), QStringLiteral("33024.0"));
    put(QStringLiteral("HighCriticalColor"), QStringLiteral("16711680"));
    ASSERT_FALSE(readEnds());
    EXPECT_TRUE(gRangeChecking);
    EXPECT_EQ(gLowCriticalColor, 255);
    EXPECT_EQ(gLowWarningColor, 65535);
    EXPECT_EQ(gHighWarningColor, 33024) << "a whole colour number";
    EXPECT_EQ(gHighCriticalColor, 16711680);
    EXPECT_TRUE(gValueRangesCache);
}

TEST_F(SiteSettingsTest, ANullBandFormatReadsAsEmpty) {
    // An empty QVariant is stored as Null, which differs from a stored empty text.
    put(QStringLiteral("BandNoFormat"), QVariant());
    ASSERT_FALSE(readEnds());
    EXPECT_EQ(gBandNoFormat, QString());
}

// A setting that is Null or not of its kind never ends the start: it is told
// by its name and what it holds, once, in one box, and the value a new site is
// given (or the built-in default) is used; never the critical display's
// "Type mismatch" or "Overflow".
TEST_F(SiteSettingsTest, ASettingNotOfItsKindIsToldByNameAndTheStartRunsOn) {
    // Each case spoils one setting. A null in the column of messages means that nothing may be
    // told, and the function in the last column checks the global that the setting feeds.
    const struct {
        const char* name;
        const char* key;
        QVariant value;
        const char* told;   // the start of what the user is told; none: nothing to tell
        std::function<bool()> used;
    } cases[] = {
        {"a Null text reads empty", "MRNFormat", QVariant(), nullptr, [] { return gMRNFormat.isEmpty(); }},
        {"an empty text reads empty", "LogoFileName", QStringLiteral(""), nullptr, [] { return gLogoFileName.isEmpty(); }},
        {"a truth value that is none", "AuditTrailOn", QStringLiteral("maybe"),
         "The site setting AuditTrailOn holds \"maybe\", which is not True or False: True is used",
         [] { return gAuditTrailOn; }},
        {"a Null switch", "NursingFlowsheetEnabled", QVariant(),
         "The site setting NursingFlowsheetEnabled holds no value, which is not True or False: False is used",
         [] { return !gNursingFlowsheetEnabled; }},
        {"range checking that is none", "RangeChecking", QStringLiteral("maybe"),
         "The site setting RangeChecking holds \"maybe\"", [] { return !gRangeChecking; }},
        {"a time past the day's end", "FlowsheetStartTime", QStringLiteral("25:00"),
         "The site setting FlowsheetStartTime holds \"25:00\", which is not a time of day (hh:mm): 07:00 is used",
         [] { return gFlowsheetStartTime == timeOnZeroDate(QTime(7, 0)); }},
        {"a date for a time", "FlowsheetStartTime", QStringLiteral("12/31/2026"),
         "The site setting FlowsheetStartTime holds \"12/31/2026\", which is not a time of day (hh:mm)",
         [] { return gFlowsheetStartTime == timeOnZeroDate(QTime(7, 0)); }},
        {"a Null time", "FlowsheetStartTime", QVariant(), "The site setting FlowsheetStartTime holds no value",
         [] { return gFlowsheetStartTime == timeOnZeroDate(QTime(7, 0)); }},
        {"an IV time past the day's end", "IVContinuedTime", QStringLiteral("25:00"),
         "The site setting IVContinuedTime holds \"25:00\"", [] { return gIVContinuedTime.isEmpty(); }},
        {"an empty medication label", "MedicationDisplayType", QStringLiteral(""),
         "The site setting MedicationDisplayType holds \"\", which is not one of Generic, Brand: Generic is used",
         [] { return gMedicationDisplayType == QLatin1String("Generic"); }},
        {"a colour in an exponent", "HighCriticalColor", QStringLiteral("2e5"),
         "The site setting HighCriticalColor holds \"2e5\", which is not a whole number from 0 to 16777215: 255 is used",
         [] { return gHighCriticalColor == 255; }},
        {"a Null colour", "LowWarningColor", QVariant(), "The site setting LowWarningColor holds no value",
         [] { return gLowWarningColor == 65535; }},
        {"lockout minutes that are no number", "AutoLockoutMinutes", QStringLiteral("abc"),
         "The site setting AutoLockoutMinutes holds \"abc\", which is not a whole number from 0 to 546: 10 is used",
         [] { return gAutoLockoutSeconds == 600; }},
        {"logout minutes in grouped digits", "AutoLogoutMinutes", QStringLiteral("1,000"),
         "The site setting AutoLogoutMinutes holds \"1,000\", which is not a whole number from 0 to 546: 0 is used",
         [] { return gAutoLogoutSeconds == 0; }},
        {"logout minutes with no value", "AutoLogoutMinutes", QVariant(),
         "The site setting AutoLogoutMinutes holds no value, which is not a whole number from 0 to 546: 0 is used",
         [] { return gAutoLogoutSeconds == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are removed and seeded again for each case; otherwise the wrong value of the
        // case before would be told as well and the count of one message would fail.
        execute(QStringLiteral("delete from Settings"));
        execute(QStringLiteral("delete from Hospitals"));
        test::seedStartSettings(cn());
        mInterop->calls.clear();
        scriptedUi().reset();
        // The colours are read only while range checking is on, so the colour cases need it. All
        // four get a valid number, which leaves the case's own setting as the only one to tell.
        put(QStringLiteral("RangeChecking"), QStringLiteral("True"));
        for (const char* colour : {"LowCriticalColor", "LowWarningColor", "HighWarningColor", "HighCriticalColor"})
            put(QString::fromLatin1(colour), QStringLiteral("255"));
        // 30 minutes differs from the default of 0, so the logout cases can tell a fallback from a
        // value left in place.
        put(QStringLiteral("AutoLogoutMinutes"), QStringLiteral("30"));
        // Stored last so that it replaces the values above: the RangeChecking case turns the
        // "True" into "maybe".
        put(QString::fromLatin1(c.key), c.value);
        gErrNumber.clear();
        ASSERT_FALSE(readEnds());
        EXPECT_TRUE(gErrNumber.isEmpty());
        EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("SettingsLoaded")));
        EXPECT_TRUE(c.used());
        // The cases without a message stop here, after the checks on the globals and the host that
        // they share with the others.
        if (!c.told) {
            EXPECT_TRUE(scriptedUi().messages.empty());
            continue;
        }
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        const QString& told = scriptedUi().messages[0].text;
        EXPECT_TRUE(told.startsWith(QString::fromUtf8(c.told))) << told.toStdString();
        EXPECT_EQ(told.count(QStringLiteral("The site setting")), 1) << told.toStdString();
        EXPECT_NE(scriptedUi().messages[0].title, QStringLiteral("Critical Error"));
    }
}

// With range checking on, colours that have no value at all run on with the
// colours a new site is given, told.
TEST_F(SiteSettingsTest, ColoursWithoutAValueTakeTheNewSitesWhileRangeCheckingIsOn) {
    put(QStringLiteral("RangeChecking"), QStringLiteral("True"));
    ASSERT_FALSE(readEnds());
    EXPECT_EQ(gLowCriticalColor, 255);
    EXPECT_EQ(gLowWarningColor, 65535);
    EXPECT_EQ(gHighWarningColor, 65535);
    EXPECT_EQ(gHighCriticalColor, 255);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    // One box names all four colours, so the phrase is counted within a single message.
    EXPECT_EQ(scriptedUi().messages[0].text.count(QStringLiteral("holds no value")), 4);
    EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("SettingsLoaded")));
}

TEST_F(SiteSettingsTest, ANullHospitalNameIsRefusedByName) {
    // A hospital's name has no default to fall back on. Unlike a setting, a Null here stops the
    // load with an error that names the value.
    execute(QStringLiteral("update Hospitals set Name = null where HospitalID = 'NICU1'"));
    EXPECT_EQ(refusal(), QStringLiteral("The stored value of the hospital's name cannot be read: it is empty or not of "
                                        "its kind.  Please have it corrected."));
    // The error is thrown on and not displayed here, so the global error number stays empty.
    EXPECT_TRUE(gErrNumber.isEmpty());
}

TEST(DateConversion, ReadsTheFormsUsersAndSitesWrite) {
    // A time alone falls on the zero date and a date alone gets midnight. With slashes the month
    // comes first: 3/5/2024 is the 5th of March.
    const std::pair<const char*, QDateTime> cases[] = {
        {"07:00", timeOnZeroDate(QTime(7, 0))},
        {"7:00:00 PM", timeOnZeroDate(QTime(19, 0))},
        {"3/5/2024", makeDateTime(QDate(2024, 3, 5))},
        {"3/5/2024 2:30:15 PM", makeDateTime(QDate(2024, 3, 5), QTime(14, 30, 15))},
        {"2024-03-05 14:30", makeDateTime(QDate(2024, 3, 5), QTime(14, 30))},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ToDateTime(QString::fromLatin1(text)), expected);
    }
    // The last two look like a date and a time but name a month 13 and an hour 25, so the shape of
    // the text alone is not enough.
    for (const char* text : {"", "soon", "13/45/2024", "25:00"}) {
        SCOPED_TRACE(text);
        try {
            ToDateTime(QString::fromLatin1(text));
            // Reached only if the conversion above did not throw.
            ADD_FAILURE() << "converted";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), err::TypeMismatch);
        }
    }
    // Null is refused with 94 and not with the type mismatch used for unreadable text, so the two
    // can be told apart.
    try {
        ToDateTime(QVariant());
        ADD_FAILURE() << "converted Null";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 94);
    }
}

} // namespace
} // namespace tavrel

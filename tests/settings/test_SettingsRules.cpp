/*
 * These tests drive the settings screen the way a user does and check the rules that tie its
 * fields together: which ones are enabled, which values a click stages, and which messages appear.
 * A test stores its settings first, then opens the screen, chooses a section and clicks or leaves
 * a field. Staged and committed values are read by separate helpers, since a click may stage a
 * value long before Save writes it. Some rules also depend on globals, a growth chart hook and a
 * fake server version, so the fixture sets or resets these around a test.
 */
#include "SettingsScreenFixture.h"
#include "support/References.h"

#include "core/ConfigItem.h"
#include "settings/SettingsNeighbours.h"
#include "shell/MainMenuCommands.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The interop fake, answering the server version the test names.
class VersionedInterop : public test::FakeInterop {
public:
    // Static because the factory creates the fakes and hands them out, so a test holds no instance
    // to configure. The value outlives a test, which is why SetUp puts it back to 16.
    static inline std::int32_t version = 16;
    void GetServerVersion(std::int32_t& v) override { v = version; }
};

// Two readers matter here: pending() sees what the screen has staged, while the inherited stored()
// sees what is committed. Comparing them shows whether a click only staged a change.
class SettingsRules : public test::SettingsScreenTest {
protected:
    // The base goes first, so the factory set here is the one in force when a test opens the
    // screen. The fakes it makes read the shared version when asked, so a test may change the
    // version after this point.
    void SetUp() override {
        SettingsScreenTest::SetUp();
        VersionedInterop::version = 16;
        setInteropFactory([] { return std::make_unique<VersionedInterop>(); });
    }
    // These globals outlive the screen, and a test can leave them on. The hook must go as well:
    // one test installs a lambda that refers to its own local table, which would dangle once that
    // test returns.
    void TearDown() override {
        gBreakGlassActive = false;
        gVONModuleEnabled = false;
        setGrowthChartRefEditableHook({});
        SettingsScreenTest::TearDown();
    }
    // Flags are stored as the words True and False, so tests compare them as text. The values go
    // straight to the settings, so call this before open() for the screen to show them.
    void putFlags(std::initializer_list<std::pair<const char*, bool>> flags) {
        for (const auto& [key, on] : flags)
            putSetting(QString::fromLatin1(key), on ? QStringLiteral("True") : QStringLiteral("False"));
    }
    // A user's click on the box of the key.
    void click(const QString& key) {
        QCheckBox* box = check(key);
        // A failed ASSERT returns from this helper only, and the calling test goes on. Qt's
        // click() does nothing on a disabled box, so a test that expects a change also relies on
        // the box being enabled.
        ASSERT_NE(box, nullptr) << key.toStdString();
        box->click();
    }
    bool enabled(const QString& key) {
        QWidget* w = screen->FindSettingControl(key);
        EXPECT_NE(w, nullptr) << key.toStdString();
        // Looks at the control and its parents below the section panel, so the state of the panel
        // itself or of the window does not count. A missing control fails the expectation above as
        // well as returning false, so a check for "disabled" cannot pass on a mistyped key.
        return w && w->isEnabledTo(screen->pnlSection);
    }
    // Builds a new ConfigItem for the read, so the answer is the value as it stands now, including
    // one staged by a click and not yet saved.
    QString pending(const QString& key) { return ConfigItem(key).toString(); }
    QString labelText(const QString& key) {
        auto* label = qobject_cast<QLabel*>(screen->FindSettingControl(key));
        // The marker keeps a label that is absent apart from one that is empty, because several
        // tests expect an empty label.
        return label ? label->text() : QStringLiteral("<none>");
    }
    // The values are bound as parameters. The category decides which lookup finds the person, N
    // for the nurse field and D for the physician field, and active is 1 unless a test passes 0.
    void addStaff(const char* id, const char* first, const char* middle, const char* last, const char* category,
                  int active = 1) {
        execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, MiddleName, LastName, "
                               "StaffCategory, Active) values ($1, $2, $3, $4, $5, $6)"),
                {QString::fromLatin1(id), QString::fromLatin1(first), QString::fromLatin1(middle),
                 QString::fromLatin1(last), QString::fromLatin1(category), active});
    }
    void leave(const QString& key, const QString& text) {
        SettingInput* field = input(key);
        ASSERT_NE(field, nullptr);
        field->setText(text);
        // Calls the lost-focus handler directly, so the test needs no real focus change. The
        // handler takes an index into txtString, found here by comparing pointers from 1 upward; a
        // field that is not in the array gets no call.
        for (std::size_t i = 1; i < screen->txtString.size(); ++i)
            if (screen->txtString[i] == field) screen->txtString_LostFocus(static_cast<int>(i));
    }
};

const QStringList kInterfaceKeys{"CorvantaLabs", "CorvantaADT", "CorvantaMDM", "CorvantaMonitors"};

TEST_F(SettingsRules, UncheckingTheInterfaceStagesItsFourSwitchesOffAndGatesTheirSections) {
    // Everything starts as True in the store, so a False read later through pending() can only
    // come from the clicks.
    putFlags({{"UseCorvantaInterface", true}, {"CorvantaLabs", true}, {"CorvantaADT", true}, {"CorvantaMDM", true},
              {"CorvantaMonitors", true}, {"showlabuomtooltip", true}});
    open();
    choose(QStringLiteral("HL7 Interface\\General"));
    EXPECT_TRUE(enabled(QStringLiteral("InterfacePurgeUnprocessed")));
    click(QStringLiteral("UseCorvantaInterface"));
    EXPECT_FALSE(enabled(QStringLiteral("InterfacePurgeUnprocessed")));
    for (const QString& key : kInterfaceKeys) {
        // Both sides are needed: the click must stage False, and the store must still hold True
        // because Save has not been pressed.
        EXPECT_EQ(pending(key), QStringLiteral("False")) << key.toStdString();
        EXPECT_EQ(stored(key).toString(), QStringLiteral("True")) << "not committed: " << key.toStdString();
    }
    // Once the panel is applied, each interface section shows everything disabled, its own box too.
    const std::pair<const char*, const char*> sections[] = {{"HL7 Interface\\Labs", "CorvantaLabs"},
                                                            {"HL7 Interface\\Admissions", "CorvantaADT"},
                                                            {"HL7 Interface\\Documents", "CorvantaMDM"}};
    for (const auto& [path, key] : sections) {
        choose(QString::fromLatin1(path));
        // Stops the test if the screen did not move to the section, since the checks below would
        // then say nothing about it.
        ASSERT_EQ(shownPath(), QString::fromLatin1(path));
        EXPECT_FALSE(check(QString::fromLatin1(key))->isChecked()) << path;
        EXPECT_FALSE(enabled(QString::fromLatin1(key))) << path;
    }
    // Checking it again stages the tool tip off.
    choose(QStringLiteral("HL7 Interface\\General"));
    // The box was unchecked above, so this click turns it on. The tool tip setting is still True
    // in the store, so the staged False comes from this rule.
    click(QStringLiteral("UseCorvantaInterface"));
    EXPECT_EQ(pending(QStringLiteral("showlabuomtooltip")), QStringLiteral("False"));
    EXPECT_TRUE(messages().empty());
}

TEST_F(SettingsRules, TheMonitorsSectionKeepsItsColourButtonsOnWhateverTheSwitch) {
    // The monitors switch is stored off in both cases. Its own box follows the interface switch,
    // while the fields under it stay disabled and the colour buttons stay enabled either way.
    struct Case {
        bool useInterface;
        bool boxEnabled;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        putFlags({{"UseCorvantaInterface", c.useInterface}, {"CorvantaMonitors", false},
                  {"CorvantaMonitorsAutomaticallyOpenForNewEntries", true}});
        // The long keeps red in its lowest byte: 255 is 0x0000FF, so red is 255 and green and blue
        // are 0. A style sheet writes red first, which gives #ff0000; copying the hex digits
        // unchanged would give blue.
        putSetting(QStringLiteral("CorvantaMonitorsSelectedItemBackgroundColor"), QStringLiteral("255"));
        open();
        choose(QStringLiteral("HL7 Interface\\Monitors"));
        EXPECT_EQ(enabled(QStringLiteral("CorvantaMonitors")), c.boxEnabled);
        EXPECT_FALSE(enabled(QStringLiteral("CorvantaMonitorsAutomaticallyOnRevisions")));
        EXPECT_FALSE(enabled(QStringLiteral("CorvantaInterfacePurgeMonitors")));
        EXPECT_TRUE(enabled(QStringLiteral("CorvantaMonitorsSelectedItemBackgroundColor")));
        EXPECT_TRUE(enabled(QStringLiteral("CorvantaMonitorsInvalidItemBackgroundColor")));
        // The stored RGB long 255 is red.
        EXPECT_TRUE(screen->FindSettingControl(QStringLiteral("CorvantaMonitorsSelectedItemBackgroundColor"))
                        ->styleSheet()
                        .contains(QStringLiteral("#ff0000")));
    }
    // Checked and unchecked on the panel, the colour buttons go with the rest.
    putFlags({{"UseCorvantaInterface", true}, {"CorvantaMonitors", true}});
    open();
    choose(QStringLiteral("HL7 Interface\\Monitors"));
    EXPECT_TRUE(enabled(QStringLiteral("CorvantaInterfacePurgeMonitors")));
    // Unchecking by hand differs from opening with the switch off: here the colour buttons are
    // disabled too. The switch's own box stays enabled so that it can be checked again.
    click(QStringLiteral("CorvantaMonitors"));
    EXPECT_FALSE(enabled(QStringLiteral("CorvantaMonitorsSelectedItemBackgroundColor")));
    EXPECT_TRUE(enabled(QStringLiteral("CorvantaMonitors")));
}

TEST_F(SettingsRules, BreakGlassCannotBeSwitchedOffWhileItIsInEffect) {
    putFlags({{"BreakGlassAllowed", true}});
    open();
    // Finds the section by the key of its field, so the test does not depend on where the field is
    // placed.
    const QString path = [&] {
        for (const SettingsSection& section : screen->Sections)
            for (const SettingsField& field : section.Fields)
                if (field.Key == QLatin1String("BreakGlassAllowed")) return section.Path;
        return QString();
    }();
    choose(path);
    // Set only after the section is shown, so the refusal has to come from a check made at the
    // click.
    gBreakGlassActive = true;
    click(QStringLiteral("BreakGlassAllowed"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("You cannot disable the BreakGlass feature while BreakGlass is initiated. You must end the "
                             "current BreakGlass session before disabling it."));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Warning"));
    EXPECT_TRUE(check(QStringLiteral("BreakGlassAllowed"))->isChecked());
    // Not in effect: the box goes off, and back on, without a word.
    gBreakGlassActive = false;
    // From checked, three clicks go off, on and off, so the box ends unchecked. The message count
    // stays at the 1 from the refusal above.
    click(QStringLiteral("BreakGlassAllowed"));
    click(QStringLiteral("BreakGlassAllowed"));
    click(QStringLiteral("BreakGlassAllowed"));
    EXPECT_FALSE(check(QStringLiteral("BreakGlassAllowed"))->isChecked());
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(SettingsRules, PelidraSwitchTakesTheFamilyHistoryBoxAlongAndTheHistoryBoxRefusesWhenRowsExist) {
    putFlags({{"PelidraEnabled", true}, {"FHHUsePelidraDB", true}});
    open();
    choose(QStringLiteral("Pelidra Link\\Main"));
    EXPECT_TRUE(enabled(QStringLiteral("TestPelidraConnection")));
    // The dependent box is unchecked by the rule and not by a user, so it must stage False without
    // running its own question.
    click(QStringLiteral("PelidraEnabled"));
    EXPECT_FALSE(check(QStringLiteral("FHHUsePelidraDB"))->isChecked());
    EXPECT_FALSE(enabled(QStringLiteral("FHHUsePelidraDB")));
    EXPECT_FALSE(enabled(QStringLiteral("TestPelidraConnection")));
    EXPECT_EQ(pending(QStringLiteral("FHHUsePelidraDB")), QStringLiteral("False"));
    EXPECT_TRUE(messages().empty());   // no family-history question on the way
    // The next click runs its rules as usual.
    click(QStringLiteral("PelidraEnabled"));
    EXPECT_TRUE(enabled(QStringLiteral("FHHUsePelidraDB")));

    // An empty history lets the box on; another site's rows do not count; this site's refuse it.
    click(QStringLiteral("FHHUsePelidraDB"));
    EXPECT_TRUE(check(QStringLiteral("FHHUsePelidraDB"))->isChecked());
    click(QStringLiteral("FHHUsePelidraDB"));
    test::storeInfant(cn(), QStringLiteral("OTHER"), 1);
    // Both sites use patient 1, so the OrgID alone tells their rows apart. The screen stays open
    // while the rows are added, so the refusal further down shows that the history is looked up at
    // the click.
    execute(QStringLiteral("insert into FamilyHealthHistory (OrgID, PatientID) values ('OTHER', 1)"));
    click(QStringLiteral("FHHUsePelidraDB"));
    EXPECT_TRUE(check(QStringLiteral("FHHUsePelidraDB"))->isChecked());
    click(QStringLiteral("FHHUsePelidraDB"));
    EXPECT_TRUE(messages().empty());
    test::storeInfant(cn(), QStringLiteral("NICU1"), 1);
    execute(QStringLiteral("insert into FamilyHealthHistory (OrgID, PatientID) values ('NICU1', 1)"));
    click(QStringLiteral("FHHUsePelidraDB"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Family Health History records can not be stored onto the Pelidra "
                                                 "database because the Tavrel database already contains records."));
    EXPECT_TRUE(messages()[0].title.isEmpty());
    EXPECT_FALSE(check(QStringLiteral("FHHUsePelidraDB"))->isChecked());
}

TEST_F(SettingsRules, TheLastAuditSwitchOffTakesIntegrityOffAndAsksWhenItWasCommitted) {
    // Just one of the three audit switches is on, so a single click turns the last one off and
    // brings up the question about integrity.
    putFlags({{"AuditTrailOn", true}, {"AuditTrailInsertOn", false}, {"AuditViewCopyPrint", false},
              {"AuditIntegrity", true}});
    open();
    EXPECT_TRUE(enabled(QStringLiteral("AuditIntegrity")));
    // The answer has to be in place before the click, because the question is asked and answered
    // while the click is being handled.
    test::scriptedUi().answer(vbNo);
    click(QStringLiteral("AuditTrailOn"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("Turning integrity checking off will PERMANENTLY REMOVE all past validation records.  You "
                             "will not be able to run integrity checks on any prior audit records.\r\n\r\nAre you sure "
                             "you want to continue?"));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Tavrel"));
    // The low three bits of the button value hold the button set, and higher bits hold the icon
    // and default button. For example, vbYesNo with a question icon is 4 + 32 = 36, and 36 & 7 is
    // 4.
    EXPECT_EQ(messages()[0].buttons & 7, vbYesNo);
    EXPECT_TRUE(check(QStringLiteral("AuditIntegrity"))->isChecked());   // No keeps it, disabled
    EXPECT_FALSE(enabled(QStringLiteral("AuditIntegrity")));
    // Checking one of the three enables it again without touching its box.
    click(QStringLiteral("AuditTrailInsertOn"));
    EXPECT_TRUE(enabled(QStringLiteral("AuditIntegrity")));
    EXPECT_TRUE(check(QStringLiteral("AuditIntegrity"))->isChecked());
    // Yes lets it go.
    test::scriptedUi().answer(vbYes);
    // Insert is now the only one of the three still on, so this click turns the last one off again
    // and asks a second time.
    click(QStringLiteral("AuditTrailInsertOn"));
    EXPECT_FALSE(check(QStringLiteral("AuditIntegrity"))->isChecked());
    EXPECT_EQ(messages().size(), 2u);

    // Committed off and checked on this screen: unchecking asks nothing.
    putFlags({{"AuditTrailOn", true}, {"AuditIntegrity", false}});
    open();
    click(QStringLiteral("AuditIntegrity"));
    click(QStringLiteral("AuditIntegrity"));
    EXPECT_FALSE(check(QStringLiteral("AuditIntegrity"))->isChecked());
    EXPECT_EQ(messages().size(), 2u);

    // Shown again with all three off, the box is disabled but keeps its value.
    putFlags({{"AuditTrailOn", false}, {"AuditIntegrity", true}});
    open();
    EXPECT_FALSE(enabled(QStringLiteral("AuditIntegrity")));
    EXPECT_TRUE(check(QStringLiteral("AuditIntegrity"))->isChecked());
}

TEST_F(SettingsRules, MainSectionRulesFollowTheStoredValues) {
    struct Case {
        std::int32_t serverVersion;
        bool growthEditable;
        const char* growthRef;
        bool timezoneOn;
        bool timezoneBox, timezoneName, growthRefField, unknownSex;
    };
    // The time zone box is off for version 12 and on for 13 and 16, while the name field follows
    // the stored time zone switch even where the box is disabled. The reference field follows the
    // hook. The unknown-sex field needs an editable reference that is not UserDef, so only the
    // first row enables it.
    const Case cases[] = {
        {12, true, "Fenton2013", true, false, true, true, true},
        {13, true, "UserDef", false, true, false, true, false},
        {16, false, "Fenton2013", false, true, false, false, false},
    };
    for (const Case& c : cases) {
        VersionedInterop::version = c.serverVersion;
        setGrowthChartRefEditableHook([&c] { return c.growthEditable; });
        putSetting(QStringLiteral("GrowthChartRef"), QString::fromLatin1(c.growthRef));
        putFlags({{"TimezoneOffsetEnabled", c.timezoneOn}, {"RangeChecking", true}});
        putSetting(QStringLiteral("Location1Label"), QStringLiteral("   "));
        putSetting(QStringLiteral("Location2Label"), QStringLiteral("Bed"));
        open();
        EXPECT_EQ(enabled(QStringLiteral("TimezoneOffsetEnabled")), c.timezoneBox) << c.serverVersion;
        EXPECT_EQ(enabled(QStringLiteral("TimezoneOffsetName")), c.timezoneName) << c.serverVersion;
        EXPECT_EQ(enabled(QStringLiteral("GrowthChartRef")), c.growthRefField) << c.serverVersion;
        EXPECT_EQ(enabled(QStringLiteral("GrowthChartUnkSex")), c.unknownSex) << c.serverVersion;
        EXPECT_FALSE(enabled(QStringLiteral("Location1Required")));   // blanks count as empty here
        EXPECT_TRUE(enabled(QStringLiteral("Location2Required")));
        EXPECT_TRUE(enabled(QStringLiteral("HighCriticalColor")));
    }
    // The growth reference choice switches the unknown-sex field.
    QComboBox* growth = combo(QStringLiteral("GrowthChartRef"));
    // The last row left the hook answering false, which would keep the unknown-sex field disabled
    // whatever is chosen. With the hook removed, the choice alone decides.
    setGrowthChartRefEditableHook({});
    open();
    growth = combo(QStringLiteral("GrowthChartRef"));
    // The list is searched by the text it shows, not by the stored code. The store still holds
    // Fenton2013 from the last row, so this is a real change of index and raises the combo's
    // signal.
    growth->setCurrentIndex(growth->findText(QStringLiteral("User Defined")));
    EXPECT_FALSE(enabled(QStringLiteral("GrowthChartUnkSex")));
    growth->setCurrentIndex(growth->findText(QStringLiteral("Fenton 2013 Preterm Growth Chart")));
    EXPECT_TRUE(enabled(QStringLiteral("GrowthChartUnkSex")));
}

TEST_F(SettingsRules, StaffIdsShowTheirNamesAndAreLookedUpBound) {
    addStaff("N1", "Ann", "", "Lee", "N");
    // An inactive nurse, whose name must still be shown for an id that is already stored.
    addStaff("N2", "Bea", "May", "Cole", "N", 0);
    addStaff("D1", "Carl", "", "Dunn", "D");
    putSetting(QStringLiteral("DefaultDischargeRNID"), QStringLiteral("N2"));
    putSetting(QStringLiteral("UnknownPhysicianID"), QStringLiteral("D1"));
    open();
    EXPECT_EQ(labelText(QStringLiteral("DefaultDischargeRNIDLabel")), QStringLiteral("Bea May Cole"));
    EXPECT_EQ(labelText(QStringLiteral("UnknownPhysicianIDLabel")), QStringLiteral("Carl Dunn"));

    // Ann Lee has an empty middle name, so the label must join the two other parts with one space.
    leave(QStringLiteral("DefaultDischargeRNID"), QStringLiteral("N1"));
    EXPECT_EQ(labelText(QStringLiteral("DefaultDischargeRNIDLabel")), QStringLiteral("Ann Lee"));
    EXPECT_TRUE(messages().empty());

    struct Case {
        const char* key;
        const char* typed;
        const char* message;
        const char* label;
    };
    // An id of the wrong category is looked up and not found, so the label is emptied. An id with
    // a quote is refused with the label untouched, so the name from the stored id remains. Blanks
    // count as no value: no message and an empty label.
    const Case cases[] = {
        {"DefaultDischargeRNID", "D1", "You must enter a valid nurse id or no value at all.", ""},
        {"DefaultDischargeRNID", "x' or '1'='1", "The Nurse ID cannot contain the single quote (') character.",
         "Bea May Cole"},
        {"UnknownPhysicianID", "N1", "You must enter a valid physician id or no value at all.", ""},
        {"UnknownPhysicianID", "a'b", "The Physician ID cannot contain the single quote (') character.", "Carl Dunn"},
        {"DefaultDischargeRNID", "   ", nullptr, ""},
    };
    for (const Case& c : cases) {
        messages().clear();
        // Nothing is saved in the loop, so opening again brings back N2 and D1 with their names.
        // That is the starting point for the labels expected after a quote is refused.
        putSetting(QStringLiteral("UnknownPhysicianID"), QStringLiteral("D1"));
        open();
        const QString key = QString::fromLatin1(c.key);
        leave(key, QString::fromLatin1(c.typed));
        if (c.message) {
            ASSERT_EQ(messages().size(), 1u) << c.typed;
            EXPECT_EQ(messages()[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(messages()[0].title, QStringLiteral("Error Message"));
        } else {
            EXPECT_TRUE(messages().empty()) << c.typed;
        }
        EXPECT_EQ(input(key)->text(), QString::fromLatin1(c.typed));   // the text stays as typed
        EXPECT_EQ(labelText(key + QStringLiteral("Label")), QString::fromLatin1(c.label)) << c.typed;
    }
    // A stored id with a quote is looked up as it stands and breaks nothing.
    putSetting(QStringLiteral("UnknownPhysicianID"), QStringLiteral("D1' or '1'='1"));
    open();
    EXPECT_EQ(labelText(QStringLiteral("UnknownPhysicianIDLabel")), QString());
}

TEST_F(SettingsRules, TitlesMayNotBeLeftEmptyAndAnEmptyLocationLabelClearsItsDefault) {
    open();
    const std::pair<const char*, const char*> titles[] = {
        {"DischargePlanningTitle", "A Discharge Planning name must be entered"},
        {"NursingFlowsheetTitle", "A Flowsheet name must be entered"}};
    for (const auto& [key, message] : titles) {
        QString path;
        for (const SettingsSection& section : screen->Sections)
            for (const SettingsField& field : section.Fields)
                if (field.Key == QLatin1String(key)) path = section.Path;
        ASSERT_FALSE(path.isEmpty()) << key;
        messages().clear();
        choose(path);
        leave(QString::fromLatin1(key), QStringLiteral("  "));
        ASSERT_EQ(messages().size(), 1u) << key;
        EXPECT_EQ(messages()[0].text, QString::fromLatin1(message));
        EXPECT_EQ(input(QString::fromLatin1(key))->text(), QStringLiteral("  "));
        choose(QStringLiteral("General\\Main"));   // a blank title is no reason to stay
    }

    putSetting(QStringLiteral("Location1Label"), QStringLiteral("Bed"));
    putSetting(QStringLiteral("DefaultLocation1"), QStringLiteral("B1"));
    putFlags({{"Location1Required", true}});
    open();
    EXPECT_TRUE(enabled(QStringLiteral("Location1Required")));
    // A label of blanks counts as empty here, so the box that requires the location is unchecked
    // and disabled, and the default location is staged as empty.
    leave(QStringLiteral("Location1Label"), QStringLiteral("  "));
    EXPECT_FALSE(enabled(QStringLiteral("Location1Required")));
    EXPECT_FALSE(check(QStringLiteral("Location1Required"))->isChecked());
    EXPECT_EQ(pending(QStringLiteral("DefaultLocation1")), QString());

    // Passing through a blank label that nobody changed clears nothing.
    putSetting(QStringLiteral("Location1Label"), QStringLiteral("  "));
    open();
    // The text left is the same as the text stored, so the clearing rule must not run. B1 and the
    // checked box are back because the earlier clearing was only staged and never saved.
    leave(QStringLiteral("Location1Label"), QStringLiteral("  "));
    EXPECT_TRUE(check(QStringLiteral("Location1Required"))->isChecked());
    EXPECT_EQ(pending(QStringLiteral("DefaultLocation1")), QStringLiteral("B1"));
}

TEST_F(SettingsRules, AdmissionsCaptionsAndLocationsFollowTheLabels) {
    putFlags({{"UseCorvantaInterface", true}, {"CorvantaADT", true}, {"CorvantaUseTodayAsAdmitOnA02", false}});
    putSetting(QStringLiteral("Location1Label"), QString());
    // A single blank counts as a label in this section, unlike in the main one. The caption puts
    // it between "Default " and ":", which gives two spaces before the colon, while an empty label
    // falls back to Location1.
    putSetting(QStringLiteral("Location2Label"), QStringLiteral(" "));
    open();
    choose(QStringLiteral("HL7 Interface\\Admissions"));
    EXPECT_FALSE(enabled(QStringLiteral("DefaultLocation1")));
    EXPECT_TRUE(enabled(QStringLiteral("DefaultLocation2")));   // blanks are a label here
    EXPECT_FALSE(enabled(QStringLiteral("UseTodayAsAdmitOnA02Warning")));
    EXPECT_EQ(labelText(QStringLiteral("DefaultLocation1_lbl")), QStringLiteral("Default Location1:"));
    EXPECT_EQ(labelText(QStringLiteral("DefaultLocation2_lbl")), QStringLiteral("Default  :"));
    click(QStringLiteral("CorvantaUseTodayAsAdmitOnA02"));
    EXPECT_TRUE(enabled(QStringLiteral("UseTodayAsAdmitOnA02Warning")));
    // The captions are checked after opening again, so that the section is built from the new
    // label.
    putSetting(QStringLiteral("Location1Label"), QStringLiteral("Bed"));
    open();
    choose(QStringLiteral("HL7 Interface\\Admissions"));
    EXPECT_EQ(labelText(QStringLiteral("DefaultLocation1_lbl")), QStringLiteral("Default Bed:"));
    EXPECT_TRUE(enabled(QStringLiteral("DefaultLocation1")));
}

TEST_F(SettingsRules, DocumentsAndPrimaryIdRules) {
    putFlags({{"UseCorvantaInterface", true}, {"CorvantaMDM", true}, {"MDMSendAtSign", true},
              {"MDMBatchSendAtDischarge", true}, {"AllowCorrectionsToSignedNotes", false},
              {"MDMAllowNewIDChange", true}});
    open();
    choose(QStringLiteral("HL7 Interface\\Documents"));
    // A disabled box still shows its stored value; the rule that disables it does not uncheck it.
    EXPECT_TRUE(check(QStringLiteral("MDMSendAtSign"))->isChecked());
    EXPECT_FALSE(enabled(QStringLiteral("MDMSendAtSign")));
    EXPECT_FALSE(enabled(QStringLiteral("MDMBatchSendAtDischarge")));
    EXPECT_FALSE(enabled(QStringLiteral("MDMAllowNewIDChange")));
    EXPECT_FALSE(enabled(QStringLiteral("MDMAllowNewMRN")));

    // Unchecking the primary id stages the daily attending print on, shown checked and disabled.
    putFlags({{"RequirePrimaryID", true}, {"PrintDailyAttending", false}});
    open();
    QString path;
    for (const SettingsSection& section : screen->Sections)
        for (const SettingsField& field : section.Fields)
            if (field.Key == QLatin1String("RequirePrimaryID")) path = section.Path;
    choose(path);
    click(QStringLiteral("RequirePrimaryID"));
    choose(QStringLiteral("Documents\\Main"));
    EXPECT_TRUE(check(QStringLiteral("PrintDailyAttending"))->isChecked());
    EXPECT_FALSE(enabled(QStringLiteral("PrintDailyAttending")));
    // Checking the primary id again must undo both effects: the print box returns to its stored
    // unchecked state and can be used again.
    choose(path);
    click(QStringLiteral("RequirePrimaryID"));
    choose(QStringLiteral("Documents\\Main"));
    EXPECT_FALSE(check(QStringLiteral("PrintDailyAttending"))->isChecked());
    EXPECT_TRUE(enabled(QStringLiteral("PrintDailyAttending")));
}

TEST_F(SettingsRules, ExportSectionsSwitchTheirBuilderButtonAndLeaveTheFolderButton) {
    putFlags({{"NoteExportEnabled", false}});
    open();
    choose(QStringLiteral("Note Export\\Main"));
    const auto buttonEnabled = [this](const char* name) {
        // The result is an index into btnSetting, and 0 or less counts as not found. The test on
        // it before indexing makes a missing button a plain failure instead of a read outside the
        // array.
        const int at = screen->FindSettingButton(QString::fromLatin1(name));
        EXPECT_GT(at, 0) << name;
        return at > 0 && screen->btnSetting[at]->isEnabledTo(screen->pnlSection);
    };
    EXPECT_FALSE(enabled(QStringLiteral("NotesExportFolder")));
    EXPECT_FALSE(buttonEnabled("NotesExportFileNameBuilder_btn"));
    // The folder button stays usable while the export is off, although the folder field beside it
    // is disabled.
    EXPECT_TRUE(buttonEnabled("NotesExportFolder_btn"));
    click(QStringLiteral("NoteExportEnabled"));
    EXPECT_TRUE(enabled(QStringLiteral("NotesExportPreview")));
    EXPECT_TRUE(buttonEnabled("NotesExportFileNameBuilder_btn"));
}

TEST_F(SettingsRules, TheVermontOxfordSwitchSetsTheModuleAtOnce) {
    putFlags({{"UseVONModule", false}});
    open();
    choose(QStringLiteral("Vermont Oxford\\General"));
    EXPECT_FALSE(enabled(QStringLiteral("VONTryConnection")));
    click(QStringLiteral("UseVONModule"));
    // Read straight after the click with no Save in between. As Cancel leaves it on too, TearDown
    // has to clear it, or the next test would start with the module on.
    EXPECT_TRUE(gVONModuleEnabled);
    EXPECT_TRUE(enabled(QStringLiteral("VONTryConnection")));
    screen->btnCancel_Click();
    EXPECT_TRUE(gVONModuleEnabled);   // Cancel does not take it back
}

} // namespace
} // namespace tavrel

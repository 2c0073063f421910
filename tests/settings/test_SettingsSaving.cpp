/*
 * Drives the settings screen through a fixture and checks what it shows, what it refuses and what
 * reaches the Settings and AuditTrail tables. A typical run seeds rows with putSetting, opens the
 * screen, moves between sections with choose, edits a field, then leaves the section or presses
 * OK. Leaving a section runs its rules and moves its values into a pending layer that ConfigItem
 * reads, while stored reads the table row, which changes at OK. Refusals collect in messages(), so
 * it has to be empty before a step whose messages are counted. Whole-table snapshots taken before
 * a step show that it wrote nothing beyond what was expected.
 */
#include "core/AccessLevels.h"
#include "SettingsScreenFixture.h"

#include "core/ConfigItem.h"
#include "host/UserAdministration.h"
#include "startup/modEncryption.h"

#include <gtest/gtest.h>
#include <QLineEdit>

namespace tavrel {
namespace {

using test::SettingsScreenTest;

// The forms a box's row is found in; the first four mean ticked.
const char* const kBoxForms[] = {"1", "-1", "True", "true", "False", "0"};
// Works out the expected tick from a row's text without asking the screen. The numeric forms must
// match exactly and "true" matches in any letter case, so "True" and "true" both tick; "False",
// "0" and an empty string do not.
bool meansTicked(const QString& form) {
    return form == QLatin1String("1") || form == QLatin1String("-1") || form.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Compared with the screen's message by equality, so the wording has to match to the letter,
// including the two spaces after the full stop.
const QString kLineWidthOutline = QStringLiteral(
    "The Line Width must be at least 35 characters larger than the Note Outline Topic Indent.  Please modify these "
    "values and try again.");

// Leaving with 0 minutes is refused, yet the refusal already corrects the box to 1. The pending
// value stays at 0 until the section is left again, and the second attempt gets through because 1
// is the lowest value allowed.
TEST_F(SettingsScreenTest, ATimeoutBelowOneMinuteKeepsTheSectionAndShowsOne) {
    open();
    choose(QStringLiteral("General\\Logins"));
    input(QStringLiteral("AutoLockoutMinutes"))->setText(QStringLiteral("0"));
    choose(QStringLiteral("General\\Main"));
    // ASSERT ends the test when the count is wrong. The lines after it index messages()[0], which
    // would read past the end of an empty list if the test carried on.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("The timeout must be set to at least 1 minute."));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(shownPath(), QStringLiteral("General\\Logins"));
    // A refused move has to put the tree's current item back as well, or the tree would highlight
    // one section while the panel shows another.
    EXPECT_EQ(screen->tvSections->currentItem(), screen->ShownNode);
    EXPECT_EQ(input(QStringLiteral("AutoLockoutMinutes"))->text(), QStringLiteral("1"));
    EXPECT_EQ(ConfigItem(QStringLiteral("AutoLockoutMinutes")).toString(), QStringLiteral("0"));   // still pending
    choose(QStringLiteral("General\\Main"));
    EXPECT_EQ(shownPath(), QStringLiteral("General\\Main"));
}

// A typed value that would not read as its setting's kind, or lies beyond
// its box's limits, is refused naming the box and the setting before Save
// writes anything, as tavrel-admin refuses it.
TEST_F(SettingsScreenTest, SaveRefusesAValueNotOfItsSettingsKindByName) {
    putSetting(QStringLiteral("NoteExportEnabled"), QStringLiteral("True"));
    putSetting(QStringLiteral("SigningPIN"), QStringLiteral("True"));
    // The told text is matched as a prefix, so a row can spell out the range and the rejected text
    // or stop earlier. The typed values fall into two groups: text that is not a plain whole
    // number ("-", empty, "1.2.3", "7.5", "1e1") and numbers outside the range, such as 1 where 4
    // to 15 is allowed or 600 where the top is 546.
    const struct {
        const char* section;
        const char* key;
        const char* typed;
        const char* told;
    } cases[] = {
        {"General\\Logins", "AutoLogoutMinutes", "-",
         "The setting Automatic Logout Minutes (AutoLogoutMinutes) takes a whole number from 0 to 546; \"-\" is not one."},
        {"General\\Logins", "FailedCheckMinutes", "", "The setting Check Failed Attempts Over N Minutes (FailedCheckMinutes) takes a whole number"},
        {"General\\Logins", "MaxPasswordDays", "1.2.3", "The setting Maximum Password Age (days) (MaxPasswordDays) takes a whole number"},
        {"General\\Logins", "MinPasswordLength", "1",
         "The setting Minimum Password Length (MinPasswordLength) takes a whole number from 4 to 15; \"1\" is not one."},
        {"General\\Logins", "AutoLockoutMinutes", "600",
         "The setting Screen Timeout Minutes (AutoLockoutMinutes) takes a whole number from 1 to 546; \"600\" is not one."},
        // The box's limits are the kinds table's, as tavrel-admin refuses them.
        {"General\\Logins", "SigningPINMinLength", "3",
         "The setting Minimum Signing PIN Length (SigningPINMinLength) takes a whole number from 5 to 35; \"3\" is not one."},
        {"General\\Logins", "LockNFailedAttempts", "7.5", "The setting Lock User Out After N Failed Attempts (LockNFailedAttempts) takes a whole number"},
        {"General\\Logins", "LockNFailedAttempts", "1e1", "The setting Lock User Out After N Failed Attempts (LockNFailedAttempts)"},
    };
    // Flattens the table into one string, sorted by Setting so that equal contents give equal
    // strings. Without coalesce a null CurrentValue would make the joined text null and string_agg
    // would skip the row, hiding it from the comparison. The price is that null and an empty value
    // look the same here.
    const auto rows = [this] {
        return scalar(QStringLiteral("select string_agg(Setting || '=' || coalesce(CurrentValue, ''), ',' order by "
                                     "Setting) from Settings"))
            .toString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        open();
        choose(QString::fromLatin1(c.section));
        // Read after the section is on display, so anything stored by opening the screen is not
        // held against Save.
        const QString before = rows();
        messages().clear();
        // A key with no box on the section ends the test here, before the pointer is used on the
        // next line.
        ASSERT_TRUE(input(QString::fromLatin1(c.key)));
        input(QString::fromLatin1(c.key))->setText(QString::fromLatin1(c.typed));
        // OK is pressed with the text still on the panel and the section never left, so Save
        // itself has to pick up the value and judge it.
        screen->btnOK_Click();
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_TRUE(messages()[0].text.startsWith(QString::fromLatin1(c.told))) << messages()[0].text.toStdString();
        EXPECT_EQ(rows(), before);
        // Drops the screen together with the refused text, so the next case begins with a new one.
        screen.reset();
    }
}

// Viewing the settings takes level 1; saving them is maintenance.
// A zone the offset cannot switch to, stored by another road: switching the
// offset on is refused at Save naming the setting, before anything is stored,
// so the step after the commit never meets it.
TEST_F(SettingsScreenTest, SwitchingTheOffsetOnToAnUnknownZoneIsRefusedBeforeSaving) {
    // The offset starts off while its row already names an unknown zone. Only the tick further
    // down brings the two together, so the user never touches the field that the refusal names.
    putSetting(QStringLiteral("TimezoneOffsetEnabled"), QStringLiteral("False"));
    putSetting(QStringLiteral("TimezoneOffsetName"), QStringLiteral("abc"));
    open();
    choose(QStringLiteral("General\\Main"));
    const QString before = scalar(QStringLiteral("select string_agg(Setting || '=' || coalesce(CurrentValue, ''), ',' "
                                                 "order by Setting) from Settings"))
                               .toString();
    check(QStringLiteral("TimezoneOffsetEnabled"))->setChecked(true);
    messages().clear();
    screen->btnOK_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.startsWith(
        QStringLiteral("The setting Timezone (TimezoneOffsetName) takes a time zone Tavrel knows")))
        << messages()[0].text.toStdString();
    // The message promises that nothing was written; the table comparison that follows holds it to
    // that.
    EXPECT_TRUE(messages()[0].text.endsWith(QStringLiteral("\"abc\" is not one.  Nothing was written.")));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Setting || '=' || coalesce(CurrentValue, ''), ',' order by "
                                    "Setting) from Settings"))
                  .toString(),
              before);
    EXPECT_TRUE(interop->calls.filter(QStringLiteral("SetTimeZone")).isEmpty());
}

TEST_F(SettingsScreenTest, AViewingLevelSavesNothing) {
    open();
    // The level changes while the screen is already open, so Form_Activate is called afterwards to
    // let the buttons follow it. Both halves of the test keep this order: hand over the level,
    // activate, then look at btnOK.
    HandAccessLevel(*screen, kViewLevel);
    screen->Form_Activate();
    EXPECT_FALSE(screen->btnOK->isEnabled());
    choose(QStringLiteral("General\\Logins"));
    input(QStringLiteral("AutoLockoutMinutes"))->setText(QStringLiteral("5"));
    const QVariant before = scalar(QStringLiteral("select string_agg(Setting || '=' || coalesce(CurrentValue, ''), ',' "
                                                  "order by Setting) from Settings"));
    // Calling the handler directly goes round the disabled button. The refusal therefore has to
    // come from the handler's own level check and not merely from the button being grey.
    screen->btnOK_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, kViewOnlyMessage);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Setting || '=' || coalesce(CurrentValue, ''), ',' "
                                    "order by Setting) from Settings")),
              before);
    // Raising the level on the same screen must enable OK again, which shows that the button's
    // state is worked out at each activation and not fixed when the screen opens.
    HandAccessLevel(*screen, kMaintenanceLevel);
    screen->Form_Activate();
    EXPECT_TRUE(screen->btnOK->isEnabled());
}

// No field is edited here: the widths and indents come from the table, and leaving the section is
// enough to have them checked.
TEST_F(SettingsScreenTest, TheLineWidthMustExceedBothIndentsByThirtyFive) {
    struct Case {
        int width, outline, comment;
        QString message;
    };
    const QString commentMessage = QStringLiteral(
        "The Line Width must be at least 35 characters larger than the Note Comment Indent.  Please modify these values "
        "and try again.");
    // The difference has to be 35 or more. 80 - 45 = 35 just passes, and 80 - 46 = 34 is refused.
    // In the second row the comment indent fails too (80 - 50 = 30), yet only the outline message
    // is expected, so the outline rule runs first and stops the rest. The third row passes the
    // outline rule with 70 and fails the comment rule with 34.
    const Case cases[] = {{80, 45, 10, {}}, {80, 46, 50, kLineWidthOutline}, {80, 10, 46, commentMessage}};
    // The section's fields are enabled only while its interface is on.
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaMDM"), QStringLiteral("True"));
    for (const Case& c : cases) {
        putSetting(QStringLiteral("MDMLineWidth"), QString::number(c.width));
        putSetting(QStringLiteral("MDMNoteIndentOutlineTopic"), QString::number(c.outline));
        putSetting(QStringLiteral("MDMNoteIndentComment"), QString::number(c.comment));
        open();
        choose(QStringLiteral("HL7 Interface\\Documents"));
        messages().clear();
        choose(QStringLiteral("General\\Main"));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages().empty()) << c.outline;
            EXPECT_EQ(shownPath(), QStringLiteral("General\\Main"));
        } else {
            ASSERT_EQ(messages().size(), 1u) << c.outline;
            EXPECT_EQ(messages()[0].text, c.message);
            // This rule shows its message without a title, unlike the timeout rule, whose title is
            // "Error".
            EXPECT_TRUE(messages()[0].title.isEmpty());
            EXPECT_EQ(shownPath(), QStringLiteral("HL7 Interface\\Documents"));
        }
    }
}

TEST_F(SettingsScreenTest, DirectiveRulesRunInOrderAndSkipADisabledField) {
    // An empty center number is 0 characters long, so the first attempt to leave the section meets
    // the minimum-length rule, and the message quotes that 0.
    putSetting(QStringLiteral("VONCenterNumber"), QString());
    putSetting(QStringLiteral("UseVONModule"), QStringLiteral("True"));
    frmSettings& s = open();
    choose(QStringLiteral("Vermont Oxford\\General"));
    choose(QStringLiteral("General\\Main"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("\"Center Number\" must be over 3 characters long.\r\nThis setting is currently 0 characters "
                             "long. Expand the text and try again."));
    // Qt cuts text set on a line edit to its maximum length. Raising the limit first lets all six
    // characters through, so that the section's own rule is what objects to them.
    input(QStringLiteral("VONCenterNumber"))->lineEdit()->setMaxLength(1000);
    input(QStringLiteral("VONCenterNumber"))->setText(QStringLiteral("123456"));
    messages().clear();
    choose(QStringLiteral("General\\Main"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("\"Center Number\" can only be 5 characters long.\r\nThis setting is currently 6 characters "
                             "long. Shorten the text and try again."));
    // A field the user cannot reach keeps no one in the section.
    input(QStringLiteral("VONCenterNumber"))->setText(QString());
    // The same empty text was refused at the start of the test. Disabling the box is the only
    // difference now, so leaving without a message shows that the rule passes over a disabled
    // field.
    s.SetSettingEnabled(QStringLiteral("VONCenterNumber"), false);
    messages().clear();
    choose(QStringLiteral("General\\Main"));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(shownPath(), QStringLiteral("General\\Main"));

    // "Required" counts in any case.
    choose(QStringLiteral("General\\Main"));
    input(QStringLiteral("DeptLabel"))->setText(QString());
    choose(QStringLiteral("General\\Logins"));
    // The list was last cleared for the disabled field and stayed empty there, so the single
    // message counted here belongs to the department label.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("\"Department/Room Label\" is a required field."));
}

TEST_F(SettingsScreenTest, KeyRulesCheckStaffMedicationsLocationsAndLengths) {
    // DOC1 and RN1 differ in category as well as in being active. DOC1 exists in the table and is
    // still refused as a nurse, so a matching id alone is not enough for the discharge nurse
    // field.
    execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, StaffCategory, Active) values ('DOC1', 'D', 0), "
                           "('RN1', 'N', 1)"));
    // One medication with an empty GenericName is all it takes for the change to generic names to
    // be refused.
    execute(QStringLiteral("insert into MedicationCodes (MedicationCodeID, BrandName, GenericName) values ('M1', 'B', '')"));
    // The list is separated by bars and names loc1, which is what makes clearing the Location1
    // label a refusal in the cases.
    putSetting(QStringLiteral("QuickAdmitFields"), QStringLiteral("MRN|loc1"));
    putSetting(QStringLiteral("Location1Label"), QStringLiteral("Pod"));
    putSetting(QStringLiteral("DailyExtractEnabled"), QStringLiteral("True"));
    struct Case {
        const char* section;
        const char* key;
        const char* typed;
        const char* message;
        const char* title;
        const char* shownAfter;   // nullptr: the text stays as typed
    };
    // Refusals differ in what they leave behind. An id that is not accepted is emptied and a
    // refused display type goes back to Brand; where shownAfter is nullptr the loop does not look
    // at the field afterwards. The password row shows a rule across two fields: a maximum of 3 is
    // judged against the minimum length, which the case never edits.
    const Case cases[] = {
        {"General\\Main", "UnknownPhysicianID", "D'1", "The Physician ID cannot contain the single quote (') character.",
         "Error Message", nullptr},
        {"General\\Main", "UnknownPhysicianID", " DOC1", "You must enter a valid physician id or no value at all.",
         "Error Message", ""},
        {"General\\Main", "DefaultDischargeRNID", "DOC1", "You must enter a valid nurse id.", "Error Message", ""},
        {"General\\Main", "MedicationDisplayType", "Generic",
         "There are medications on the system without generic names.  You can find these medications by opening the "
         "Find Medication Screen and clicking the checkbox \"No Generic Name.\"  To switch to using generic names ALL "
         "medications must first have a generic name entered for them.",
         "Error", "Brand"},
        {"General\\Main", "FlowSheetStartTime", "", "Invalid time for Start Time of Nursing Day", "", nullptr},
        {"General\\Main", "Location1Label", "", "Location1 Label can not be cleared because it is currently in-use on the "
         "Quick Admission screen.  Remove the field from the Quick Admission Setup (and move the changes to production) "
         "before disabling this feature.", "Error Message", nullptr},
        {"Daily Extract\\General", "DailyExtractRunTime", "25:99", "Invalid time for Extraction Delay Time", "", nullptr},
        {"Nursing Module\\Main", "IVContinuedTime", "7 pm", "Invalid time for Latest Time to Continue an IV", "",
         nullptr},
        {"General\\Logins", "MaxPasswordLength", "3",
         "The password minimum length cannot be larger than the maximum length.", "Error Message", nullptr},
    };
    for (const Case& c : cases) {
        // The cases count on open() starting from the stored values. If the empty start time of
        // one case were still around in the next, its message would appear in place of the one
        // about the Location1 label.
        open();
        const QString section = QString::fromLatin1(c.section);
        choose(section);
        ASSERT_EQ(shownPath(), section);
        const QString key = QString::fromLatin1(c.key);
        // For a drop-down the typed column is the caption to select; for every other field in the
        // table it is the text put in the box.
        if (QComboBox* list = combo(key))
            list->setCurrentIndex(list->findText(QString::fromLatin1(c.typed)));
        else
            input(key)->setText(QString::fromLatin1(c.typed));
        messages().clear();
        // Feature Locks serves only as somewhere else to go. The rules of the section being left
        // run during this move, and a refusal keeps that section on display.
        choose(QStringLiteral("General\\Feature Locks"));
        ASSERT_EQ(messages().size(), 1u) << c.key << " " << c.typed;
        EXPECT_EQ(messages()[0].text, QString::fromLatin1(c.message)) << c.key;
        EXPECT_EQ(messages()[0].title, QString::fromLatin1(c.title)) << c.key;
        EXPECT_EQ(shownPath(), section) << c.key;
        if (c.shownAfter) {
            const QString shown = combo(key) ? combo(key)->currentText() : input(key)->text();
            EXPECT_EQ(shown, QString::fromLatin1(c.shownAfter)) << c.key;
        }
    }
    // Passing values: blanks only, an inactive physician, and a nurse.
    open();
    // Three blanks count as no value at all, which the physician rule allows, whereas " DOC1" was
    // refused above.
    input(QStringLiteral("UnknownPhysicianID"))->setText(QStringLiteral("   "));
    input(QStringLiteral("DefaultDischargeRNID"))->setText(QStringLiteral("RN1"));
    messages().clear();
    choose(QStringLiteral("General\\Feature Locks"));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(shownPath(), QStringLiteral("General\\Feature Locks"));
    // No latest time to continue an IV is a choice, not a fault.
    choose(QStringLiteral("Nursing Module\\Main"));
    input(QStringLiteral("IVContinuedTime"))->setText(QStringLiteral(" "));
    choose(QStringLiteral("General\\Feature Locks"));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(shownPath(), QStringLiteral("General\\Feature Locks"));
}

TEST_F(SettingsScreenTest, ALocationRequiredWithoutItsAdmissionDefaultHoldsBothSections) {
    putSetting(QStringLiteral("CorvantaADT"), QStringLiteral("True"));
    // Three things have to meet for the refusal: the admission interface is on, Location1 has a
    // label, and its default is empty. Ticking Location1Required then completes the conflict. The
    // word Pod in the expected message comes from the label row.
    putSetting(QStringLiteral("DefaultLocation1"), QString());
    putSetting(QStringLiteral("Location1Label"), QStringLiteral("Pod"));
    open();
    check(QStringLiteral("Location1Required"))->setChecked(true);
    choose(QStringLiteral("HL7 Interface\\Admissions"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("Can not make Location1 Required if the Admission Interface Default Pod is not set."));
    // Withdrawing the requirement is enough. The default is still empty, and the move now goes
    // through.
    check(QStringLiteral("Location1Required"))->setChecked(false);
    choose(QStringLiteral("HL7 Interface\\Admissions"));
    EXPECT_EQ(shownPath(), QStringLiteral("HL7 Interface\\Admissions"));
}

TEST_F(SettingsScreenTest, CancelDropsEveryAppliedSectionAndOkStoresOnlyWhatChanged) {
    putSetting(QStringLiteral("AutoNurse"), QStringLiteral("1"));
    putSetting(QStringLiteral("AllowOneLogin"), QStringLiteral("False"));
    frmSettings& s = open();
    // The screen opens on the section holding AutoNurse, so no choose is needed first. Moving on
    // makes this change pending, while the tick on AllowOneLogin is still only on the panel when
    // Cancel comes. Cancel therefore has to drop changes at both stages.
    check(QStringLiteral("AutoNurse"))->setChecked(false);
    choose(QStringLiteral("General\\Logins"));
    check(QStringLiteral("AllowOneLogin"))->setChecked(true);
    s.btnCancel_Click();
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(stored(QStringLiteral("AutoNurse")).toString(), QStringLiteral("1"));
    // The table row alone would not reveal a leftover pending value. ConfigItem has to read 1
    // again as well, or the rest of the program would go on with the cancelled change.
    EXPECT_EQ(ConfigItem(QStringLiteral("AutoNurse")).toString(), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("AllowOneLogin")).toString(), QStringLiteral("False"));
    EXPECT_FALSE(gSettingsCommitted);

    frmSettings& again = open();
    choose(QStringLiteral("General\\Logins"));
    check(QStringLiteral("AllowOneLogin"))->setChecked(true);
    again.btnOK_Click();
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(gSettingsCommitted);
    // The row keeps its form "1". Had OK written back every box it showed, the row would now read
    // "True".
    EXPECT_EQ(stored(QStringLiteral("AutoNurse")).toString(), QStringLiteral("1"));   // shown, not changed
    EXPECT_EQ(stored(QStringLiteral("AllowOneLogin")).toString(), QStringLiteral("True"));
    EXPECT_EQ(stored(QStringLiteral("MedicationDisplayType")).toString(), QStringLiteral("Brand"));
}

// Sites as the administration tool and the unit generator leave them, untouched:
// every section opens and is left again, and OK closes the screen without a
// refusal, without changing a row that was there and without an audit row.
// Opened a second time, nothing at all changes.
TEST_F(SettingsScreenTest, AnUntouchedWalkThroughEverySectionChangesNoSettingOfANewOrAGeneratedSite) {
    struct Case {
        const char* name;
        bool generated;
        bool boxForms;   // every box's row holds one of 1, -1, True, False, 0
    };
    // The keys are gathered from the screen's own section tables, so a box added there joins the
    // last case without any change here.
    QStringList boxes;
    for (const SettingsSection& section : open().Sections)
        for (int i = 0; i < section.FieldCount; ++i)
            if (section.Fields[i].Kind == skCheck) boxes << section.Fields[i].Key;
    screen->btnCancel_Click();
    // Guards against a list that comes back empty or short, with which the checks on the boxes
    // would pass without looking at anything.
    ASSERT_GT(boxes.size(), 100);
    for (const Case c : {Case{"new site", false, false}, Case{"generated unit", true, false},
                         Case{"boxes stored in every form", false, true}}) {
        SCOPED_TRACE(c.name);
        execute(QStringLiteral("delete from Settings"));
        execute(QStringLiteral("delete from AuditTrail"));
        for (const char* table : {"Departments", "Hospitals", "Locations1", "Locations2", "States"})
            execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        // Runs after the tables are emptied and before the extra rows go in, so every case begins
        // with the same new site and adds only its own differences.
        CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
        if (c.generated) {
            // Two sites' departments, referring hospitals, pods and beds, no states,
            // and the interfaces on, as the unit generator leaves a database.
            execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder, Active) "
                                   "values ('NICU1', 'NICU', 'Neonatal Intensive Care', 1, 1, 1), "
                                   "('NICU1', 'SCN', 'Special Care Nursery', 1, 2, 1), "
                                   "('NICU2', 'NICU2', 'Neonatal Intensive Care', 1, 1, 1), "
                                   "('NICU2', 'NRSIC2', 'Nursery', 1, 2, 1)"));
            execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('NICU2', 'County Hospital', 1), "
                                   "('REF1', 'Aardvark Community Hospital', 1)"));
            execute(QStringLiteral("insert into Locations1 (Location1ID, Description, Active) values ('PODA', 'Pod A', 1)"));
            execute(QStringLiteral("insert into Locations2 (Location2ID, Description, Active) values ('BED01', 'Bed 1', 1)"));
            for (const char* key : {"UseCorvantaInterface", "CorvantaLabs", "CorvantaADT", "showlabuomtooltip"})
                putSetting(QString::fromLatin1(key), QStringLiteral("True"));
            putSetting(QStringLiteral("AutoNurse"), QStringLiteral("-1"));
            // 600 lies above the 546 that the box accepts when typed. An untouched OK still has to
            // succeed and keep the row, so the limits must not be applied to a value the user left
            // alone.
            putSetting(QStringLiteral("AutoLogoutMinutes"), QStringLiteral("600"));
        }
        QHash<QString, QString> boxForm;
        if (c.boxForms) {
            // Switches on, as many are here, ask for what they need to be valid.
            for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                     {"DefaultLocation1", "POD1"}, {"DefaultLocation2", "BED1"},
                     {"FlowsheetExportFolder", "C:\\Flowsheets"}, {"FlowsheetExportFileNameFormat", "%DocID%"}})
                putSetting(QString::fromLatin1(key), QString::fromLatin1(value));
            const QStringList forms{"1", "-1", "True", "False", "0"};
            for (qsizetype i = 0; i < boxes.size(); ++i) {
                // The five forms are dealt out in turn: box 0 gets "1", box 1 "-1", box 2 "True",
                // box 3 "False", box 4 "0", and box 5 starts again with "1". Three boxes in every
                // five are therefore ticked.
                boxForm[boxes[i]] = forms[i % forms.size()];
                putSetting(boxes[i], boxForm[boxes[i]]);
            }
        }
        // Auditing has to be on for the later count of zero to mean something; with it off, an
        // unwanted write would leave no audit row either.
        gAuditTrailOn = true;
        const std::map<QString, QString> before = settingsRows();
        // Each box shows what its row means, whatever its form.
        const auto boxesShown = [&](const QString&) {
            // Called for each section, so check() finds only the boxes on the current panel and
            // the others are skipped. In the first two cases boxForm is empty and nothing is
            // compared.
            for (auto it = boxForm.cbegin(); it != boxForm.cend(); ++it)
                if (QCheckBox* box = check(it.key()))
                    EXPECT_EQ(box->isChecked(), meansTicked(it.value())) << it.key().toStdString();
        };
        // If the screen ends the program, the fixture throws. Catching it here turns that into a
        // failure with the last message shown and lets the remaining checks and cases run.
        try {
            frmSettings& s = open();
            walkEverySection(boxesShown);
            s.btnOK_Click();
            EXPECT_FALSE(s.isVisible());
            for (const test::ShownMessage& m : messages()) ADD_FAILURE() << m.text.toStdString();
        } catch (const test::ProgramEnded&) {
            ADD_FAILURE() << "the program ended: "
                          << (messages().empty() ? std::string() : messages().back().text.toStdString());
        }
        // OK counts as committed even when no row had to change.
        EXPECT_TRUE(gSettingsCommitted);
        EXPECT_EQ(changedRows(before), std::vector<std::string>{});
        EXPECT_EQ(auditRows(), 0);

        // The first pass may add rows for settings that had none, which the comparison with the
        // earlier snapshot lets through. This snapshot includes them, so the second pass can be
        // held to full equality.
        const std::map<QString, QString> all = settingsRows();
        frmSettings& again = open();
        walkEverySection();
        again.btnOK_Click();
        EXPECT_EQ(settingsRows(), all);
        EXPECT_EQ(auditRows(), 0);
    }
}

// Adds list contents to the shared fixture without loading them by itself. Each test calls the
// method when it wants them, which leaves room for a case with empty tables. Protected is enough,
// since TEST_F derives every test from its fixture class.
class SettingsLists : public SettingsScreenTest {
protected:
    // The lists the screen reads from the database, filled as a unit's would be.
    void fillListTables();
};

// Some rows are there to be left out or told apart: Iowa is inactive, and the NRSIC department
// belongs to NICU2 while the others are for NICU1, so its caption must not be offered.
void SettingsLists::fillListTables() {
    execute(QStringLiteral("insert into States (StateName, Abbreviation, Active) values ('Ohio', 'OH', 1), "
                             "('Iowa', 'IA', 0)"));
    execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('H2', 'Another Hospital', 1), "
                             "('UNK', 'Unknown', 1)"));
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, Active, OurService) values "
                             "('NICU1', 'NICU-A', 'NICU A', 1, 1), ('NICU2', 'NRSIC', 'Other Site Nursery', 1, 1)"));
    execute(QStringLiteral("insert into Locations1 (Location1ID, Description, Active) values ('POD1', 'Pod 1', 1)"));
    execute(QStringLiteral("insert into Locations2 (Location2ID, Description, Active) values ('BED1', 'Bed 1', 1)"));
}

// Every list-backed setting with its stored value in the list, in it but for
// case, not in it, and with the list empty: the list shows the stored value
// (its own item, or the stored text as an entry of its own) and Save and Close
// writes nothing back. Every other drop-down holds a value it does not list;
// a few boxes hold their rows as 1, -1, True, False or 0 and show what that means.
TEST_F(SettingsLists, AListThatCannotShowTheStoredValueShowsItAndAnUntouchedSaveKeepsIt) {
    struct Shown {
        const char* key;
        const char* stored;
        const char* shown;
    };
    struct Case {
        const char* name;
        bool listsFilled;
        std::vector<Shown> lists;
    };
    // A value found in its list shows the caption of its item, so both "NICU-A" and "nicu-a"
    // appear as "NICU A". A value that is not found appears as the stored text: NRSIC shows as
    // NRSIC and not as "Other Site Nursery", although that row exists for the other site.
    const Case cases[] = {
        {"in the list", true,
         {{"DefaultState", "Ohio", "Ohio"},
          {"OutsideHospitalIDDefault", "H2", "Another Hospital"},
          {"DefaultDeptID", "NICU-A", "NICU A"},
          {"DefaultLocation1", "POD1", "Pod 1"},
          {"DefaultLocation2", "", ""},
          {"TimezoneOffsetName", "Central Standard Time", "Central Standard Time"},
          {"GrowthChartRef", "Fenton2013", "Fenton 2013 Preterm Growth Chart"},
          {"GrowthChartUnkSex", "M", "Use male growth curves"},
          {"AgeDisplay", "Day of Life", "Day of Life"},
          {"NurseAssign", "manual", "Manual"}}},
        {"in the list but for case", true,
         {{"DefaultState", "ohio", "Ohio"},
          {"OutsideHospitalIDDefault", "unk", "Unknown"},
          {"DefaultDeptID", "nicu-a", "NICU A"},
          {"DefaultLocation1", "pod1", "Pod 1"},
          {"DefaultLocation2", "bed1", "Bed 1"},
          {"TimezoneOffsetName", "central standard time", "Central Standard Time"},
          {"GrowthChartRef", "userdef", "User Defined"},
          {"GrowthChartUnkSex", "noshow", "Do not display"},
          {"CorvantaLabMatchOnMRN", "true", "MRN"}}},
        {"not in the list", true,
         {{"DefaultState", "Illinois", "Illinois"},
          {"OutsideHospitalIDDefault", "GONE", "GONE"},
          {"DefaultDeptID", "NRSIC", "NRSIC"},   // another site's department is not offered here
          {"DefaultLocation1", "POD9", "POD9"},
          {"DefaultLocation2", "BED9", "BED9"},
          {"TimezoneOffsetName", "", ""},
          {"GrowthChartRef", "Custom", "Custom"},
          {"GrowthChartUnkSex", "U", "U"},
          {"AgeDisplay", "Weeks", "Weeks"}}},
        {"the list empty", false,
         {{"DefaultState", "Illinois", "Illinois"},
          {"OutsideHospitalIDDefault", "unk", "unk"},
          {"DefaultDeptID", "NRSIC", "NRSIC"},
          {"DefaultLocation1", "POD1", "POD1"},
          {"DefaultLocation2", "", ""}}},
    };
    const QString unlisted = QStringLiteral("Not Listed");
    // Boxes beside the lists, each case with its rows in other forms.
    const QStringList boxes{"RequireEDC", "AutoNurse", "BloodDrawScreen", "AllowOneLogin", "EyeExamDefaultNormal"};
    const QStringList forms{"1", "-1", "True", "False", "0"};
    // Shifts the forms by one box for each case. RequireEDC holds "1", "-1", "True" and "False"
    // over the four cases, and AutoNurse starts one step further on with "-1".
    int round = 0;
    QStringList combos;
    for (const SettingsSection& section : open().Sections)
        for (int i = 0; i < section.FieldCount; ++i)
            if (section.Fields[i].Kind == skCombo && !frmSettings::IsFormatBuilder(section.Fields[i].Key))
                combos << section.Fields[i].Key;
    screen->btnCancel_Click();
    // A drop-down added to the screen's tables or taken out of them changes this number and stops
    // the test here, so the count has to be brought up to date along with them.
    ASSERT_EQ(combos.size(), 30);
    gAuditTrailOn = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"Departments", "Hospitals", "Locations1", "Locations2", "States"})
            execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        if (c.listsFilled) fillListTables();
        QHash<QString, QString> shownFor;
        // Every drop-down first gets the unlisted value, and the case's own rows then replace some
        // of them. In the other order the unlisted value would wipe out the case.
        for (const QString& key : combos) {
            putSetting(key, unlisted);
            shownFor[key] = unlisted;
        }
        for (const Shown& l : c.lists) {
            putSetting(QString::fromLatin1(l.key), QString::fromLatin1(l.stored));
            shownFor[QString::fromLatin1(l.key)] = QString::fromLatin1(l.shown);
        }
        QHash<QString, bool> tickedFor;
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            const QString form = forms[(i + round) % forms.size()];
            putSetting(boxes[i], form);
            tickedFor[boxes[i]] = meansTicked(form);
        }
        ++round;
        frmSettings& s = open();
        QStringList seen;
        walkEverySection([&](const QString& section) {
            for (auto it = tickedFor.cbegin(); it != tickedFor.cend(); ++it)
                if (QCheckBox* box = check(it.key())) {
                    EXPECT_EQ(box->isChecked(), it.value()) << it.key().toStdString();
                    seen << it.key();
                }
            // With the interface off the admissions page is disabled whole.
            if (section == QLatin1String("HL7 Interface\\Admissions"))
                EXPECT_FALSE(combo(QStringLiteral("DefaultDeptID"))->isEnabledTo(s.pnlSection));
            // combo() yields nothing for a key that is not on the current panel, so each key is
            // compared on the section where it appears and noted in seen.
            for (auto it = shownFor.cbegin(); it != shownFor.cend(); ++it)
                if (QComboBox* list = combo(it.key())) {
                    EXPECT_EQ(list->currentText(), it.value()) << it.key().toStdString();
                    seen << it.key();
                }
            if (QComboBox* departments = combo(QStringLiteral("DefaultDeptID")))
                EXPECT_EQ(departments->findText(QStringLiteral("Other Site Nursery")), -1);
        });
        // Skipping absent fields could hide one that never appeared at all. The totals match only
        // if the walk met as many fields as there are expected values.
        EXPECT_EQ(seen.size(), shownFor.size() + tickedFor.size());
        // Taken after the walk and just before OK, so the comparison covers what OK itself writes.
        const std::map<QString, QString> before = settingsRows();
        s.btnOK_Click();
        EXPECT_EQ(changedRows(before), std::vector<std::string>{});
        EXPECT_EQ(auditRows(), 0);
    }
}

// What the user changes is written, with its audit row, and only that.
TEST_F(SettingsLists, AChangedFieldIsWrittenWithItsAuditRow) {
    struct Case {
        const char* section;
        const char* key;
        const char* stored;
        const char* chosen;   // a list's caption, a box's "True"/"False", or the text typed
        const char* written;
    };
    // The written column shows what the row receives, which is not always what the user sees: the
    // caption "NICU A" is stored as NICU-A. A changed box is written as "True" or "False" whatever
    // form the row had, so "-1" becomes "False" and "0" becomes "True". The last row replaces a
    // stored 600, beyond the limit, with 30.
    const Case cases[] = {
        {"General\\Main", "DefaultState", "Illinois", "Ohio", "Ohio"},
        {"General\\Main", "GrowthChartRef", "userdef", "Fenton 2013 Preterm Growth Chart", "Fenton2013"},
        {"General\\Main", "TimezoneOffsetName", "", "Pacific Standard Time", "Pacific Standard Time"},
        {"HL7 Interface\\Admissions", "DefaultDeptID", "NRSIC", "NICU A", "NICU-A"},
        {"HL7 Interface\\Admissions", "OutsideHospitalIDDefault", "unk", "Another Hospital", "H2"},
        {"General\\Main", "AutoNurse", "1", "False", "False"},
        {"General\\Main", "RequireEDC", "-1", "False", "False"},
        {"General\\Main", "RequireEDC", "true", "False", "False"},
        {"General\\Main", "RequireEDC", "0", "True", "True"},
        {"General\\Main", "BiliToolURL", "http://old", "http://new", "http://new"},
        {"General\\Logins", "AutoLogoutMinutes", "600", "30", "30"},
    };
    fillListTables();
    // With the interface off, the fields of the admissions section are disabled, and two of the
    // cases change drop-downs there.
    for (const char* key : {"UseCorvantaInterface", "CorvantaADT"}) putSetting(QString::fromLatin1(key), QStringLiteral("True"));
    gAuditTrailOn = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        putSetting(key, QString::fromLatin1(c.stored));
        // Emptied for each case, so that the total checked at the end belongs to this one change.
        execute(QStringLiteral("delete from AuditTrail"));
        frmSettings& s = open();
        choose(QString::fromLatin1(c.section));
        const std::map<QString, QString> before = settingsRows();
        if (QComboBox* list = combo(key)) {
            // findText gives -1 for a caption that is not there, and selecting index -1 would
            // clear the list. The check stops the test before that could pass for the user's
            // choice.
            const int at = list->findText(QString::fromLatin1(c.chosen));
            ASSERT_GE(at, 0);
            list->setCurrentIndex(at);
        } else if (QCheckBox* box = check(key)) {
            box->setChecked(QString::fromLatin1(c.chosen) == QLatin1String("True"));
        } else {
            input(key)->setText(QString::fromLatin1(c.chosen));
        }
        s.btnOK_Click();
        EXPECT_EQ(stored(key).toString(), QString::fromLatin1(c.written));
        const std::vector<std::string> changed = changedRows(before);
        ASSERT_EQ(changed.size(), 1u);
        // The colon is part of the comparison so that a longer key with the same beginning cannot
        // pass. For AutoNurse the first ten characters have to be "AutoNurse:".
        EXPECT_EQ(changed[0].substr(0, key.size() + 1), key.toStdString() + ":");
        // Looks for one change row that carries the key and the new value. The plain count after
        // it makes sure that no other audit row was written beside it.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where tableKey = $1 and UpdateType = 'Chg' "
                                        "and listchanges like '%' || $2 || '%'"),
                         {key, QString::fromLatin1(c.written)})
                      .toInt(),
                  1);
        EXPECT_EQ(auditRows(), 1);
    }
}

// A choice taken back before saving, on the panel or after leaving it, leaves the row as it was.
TEST_F(SettingsScreenTest, AChoiceTakenBackBeforeSavingLeavesTheRowAsItWas) {
    putSetting(QStringLiteral("GrowthChartRef"), QStringLiteral("Fenton2013"));
    // Differs from the list's own spelling in case only. Picking its caption again must leave the
    // row as it stands and not replace it with the list's form.
    putSetting(QStringLiteral("GrowthChartUnkSex"), QStringLiteral("noshow"));
    gAuditTrailOn = true;
    const auto pick = [this](const char* key, const char* caption) {
        QComboBox* list = combo(QString::fromLatin1(key));
        list->setCurrentIndex(list->findText(QString::fromLatin1(caption)));
    };
    const std::map<QString, QString> before = settingsRows();
    frmSettings& s = open();
    // Away and back on the same panel, so the detour never becomes pending. GrowthChartRef takes
    // the longer way: its new value is applied on leaving the section and is replaced only after
    // coming back.
    pick("GrowthChartUnkSex", "Use male growth curves");
    pick("GrowthChartUnkSex", "Do not display");
    pick("GrowthChartRef", "User Defined");
    choose(QStringLiteral("General\\Logins"));
    EXPECT_EQ(ConfigItem(QStringLiteral("GrowthChartRef")).toString(), QStringLiteral("UserDef"));
    choose(QStringLiteral("General\\Main"));
    pick("GrowthChartRef", "Fenton 2013 Preterm Growth Chart");
    s.btnOK_Click();
    EXPECT_EQ(changedRows(before), std::vector<std::string>{});
    EXPECT_EQ(auditRows(), 0);

    // A box means what its row holds, in whatever form. Ticked off and on
    // again (or on and off) across pages, or taken along by another box's
    // click rules and back, it writes nothing.
    for (const char* form : kBoxForms) {
        SCOPED_TRACE(form);
        const bool ticked = meansTicked(QString::fromLatin1(form));
        putSetting(QStringLiteral("RequireEDC"), QString::fromLatin1(form));
        putSetting(QStringLiteral("PelidraEnabled"), QStringLiteral("-1"));
        putSetting(QStringLiteral("FHHUsePelidraDB"), QString::fromLatin1(form));
        // Emptied after the seeding, so the count at the end of the round covers this round's
        // screen alone.
        execute(QStringLiteral("delete from AuditTrail"));
        const std::map<QString, QString> rows = settingsRows();
        frmSettings& again = open();
        EXPECT_EQ(check(QStringLiteral("RequireEDC"))->isChecked(), ticked);
        check(QStringLiteral("RequireEDC"))->click();
        choose(QStringLiteral("General\\Logins"));
        EXPECT_EQ(ConfigItem(QStringLiteral("RequireEDC")).toString(), ticked ? QStringLiteral("False") : QStringLiteral("True"));
        choose(QStringLiteral("General\\Main"));
        // Coming back fills the panel from the pending value and not from the table, so the box
        // shows the changed state.
        EXPECT_EQ(check(QStringLiteral("RequireEDC"))->isChecked(), !ticked);
        check(QStringLiteral("RequireEDC"))->click();

        choose(QStringLiteral("Pelidra Link\\Main"));
        EXPECT_EQ(check(QStringLiteral("FHHUsePelidraDB"))->isChecked(), ticked);
        // click() is used because Qt emits clicked for it but not for setChecked(), and the rule
        // that links the two boxes hangs on the click.
        check(QStringLiteral("PelidraEnabled"))->click();   // takes the family-history box off along
        // Leaving and returning makes both cleared boxes pending before they are put back, so the
        // way back starts from applied values.
        choose(QStringLiteral("General\\Main"));
        choose(QStringLiteral("Pelidra Link\\Main"));
        check(QStringLiteral("PelidraEnabled"))->click();
        // Switching the first box on again does not bring the second one back. It needs its own
        // click when it began ticked; when it began off, it is already as it was.
        if (ticked) check(QStringLiteral("FHHUsePelidraDB"))->click();
        EXPECT_TRUE(messages().empty());
        again.btnOK_Click();
        EXPECT_EQ(changedRows(rows), std::vector<std::string>{});
        EXPECT_EQ(auditRows(), 0);
    }
}

TEST_F(SettingsScreenTest, ASettingWithoutRowOrDefaultIsAddedAtOk) {
    // With the row gone there is nothing for an update to match, so OK has to insert one.
    execute(QStringLiteral("delete from Settings where Setting = 'FHHUsePelidraDB'"));
    frmSettings& s = open();
    choose(QStringLiteral("Pelidra Link\\Main"));
    EXPECT_FALSE(check(QStringLiteral("FHHUsePelidraDB"))->isChecked());
    check(QStringLiteral("FHHUsePelidraDB"))->setChecked(true);
    s.btnOK_Click();
    EXPECT_EQ(stored(QStringLiteral("FHHUsePelidraDB")).toString(), QStringLiteral("True"));
}

TEST_F(SettingsScreenTest, ANewDefaultedKeyKeepsThePendingChanges) {
    putSetting(QStringLiteral("Location2Label"), QStringLiteral("Bed"));
    // With both rows missing, the first rule that reads them causes them to be added while other
    // changes are still waiting.
    execute(QStringLiteral("delete from Settings where Setting in ('QuickAdmitFields', 'QuickAdmitFieldsDraft')"));
    frmSettings& s = open();
    choose(QStringLiteral("General\\Logins"));
    input(QStringLiteral("LoginMessage"))->setText(QStringLiteral("Welcome"));
    choose(QStringLiteral("General\\Main"));
    // The label rule reads the quick-admission fields, whose rows are added now.
    input(QStringLiteral("Location2Label"))->setText(QString());
    // The empty label is still on the panel, so its rule runs as part of OK, at a time when the
    // login message is already pending from the section left before.
    s.btnOK_Click();
    // The message reaching the table shows that adding the new rows did not throw the pending
    // values away.
    EXPECT_EQ(stored(QStringLiteral("LoginMessage")).toString(), QStringLiteral("Welcome"));
    EXPECT_TRUE(stored(QStringLiteral("Location2Label")).toString().isEmpty());
}

TEST_F(SettingsScreenTest, AConflictAtOkStoresNothingAndLeavesTheProgramOnTheTable) {
    putSetting(QStringLiteral("AllowOneLogin"), QStringLiteral("False"));
    frmSettings& s = open();
    choose(QStringLiteral("General\\Logins"));
    check(QStringLiteral("AllowOneLogin"))->setChecked(true);
    auto other = otherWorkstation();
    // The other connection changes the row from "False" to "0", which both mean off. It still
    // counts as a conflict, so the check goes by the row's text and not by its meaning.
    other->Execute(QStringLiteral("update Settings set CurrentValue = '0' where Setting = 'AllowOneLogin'"));
    s.btnOK_Click();
    // The screen closes although nothing was saved; the message and the unset gSettingsCommitted
    // are what tell this from a successful OK.
    EXPECT_FALSE(s.isVisible());
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back().title, QStringLiteral("Error Message"));
    EXPECT_FALSE(gSettingsCommitted);
    EXPECT_EQ(stored(QStringLiteral("AllowOneLogin")).toString(), QStringLiteral("0"));
    // The pending "True" is gone and the other workstation's "0" is read, so the program carries
    // on with what the table holds.
    EXPECT_EQ(ConfigItem(QStringLiteral("AllowOneLogin")).toString(), QStringLiteral("0"));
}

TEST_F(SettingsScreenTest, PasswordsAreStoredAndAuditedOnlyEnciphered) {
    putSetting(QStringLiteral("AuditTrailOn"), QStringLiteral("True"));
    gAuditTrailOn = true;
    frmSettings& s = open();
    choose(QStringLiteral("Vermont Oxford\\General"));
    input(QStringLiteral("VONCenterNumber"))->setText(QStringLiteral("123"));
    input(QStringLiteral("VONCommonLoginPassword"))->setText(QStringLiteral("Secret42"));
    EXPECT_EQ(input(QStringLiteral("VONCommonLoginPassword"))->lineEdit()->echoMode(), QLineEdit::Password);
    s.btnOK_Click();
    const QString kept = stored(QStringLiteral("VONCommonLoginPassword")).toString();
    EXPECT_FALSE(kept.contains(QStringLiteral("Secret42")));
    // Deciphering the row gives the typed text back. Without this, a password that was lost or
    // garbled would also pass the check that the plain text is absent.
    EXPECT_EQ(DecryptText(kept), QStringLiteral("Secret42"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where listchanges like '%Secret42%'")).toInt(), 0);
    // An audit row for the password has to exist. Otherwise the zero found above could simply mean
    // that the change was never audited.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where tableKey = 'VONCommonLoginPassword'")).toInt(),
              1);
}

} // namespace
} // namespace tavrel

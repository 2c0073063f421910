#include "SettingsScreenFixture.h"

#include "core/ConfigItem.h"
#include "host/UserAdministration.h"
#include "startup/modEncryption.h"

#include <gtest/gtest.h>
#include <QLineEdit>

namespace tavrel {
namespace {

using test::SettingsScreenTest;

const QString kLineWidthOutline = QStringLiteral(
    "The Line Width must be at least 35 characters larger than the Note Outline Topic Indent.  Please modify these "
    "values and try again.");

TEST_F(SettingsScreenTest, ATimeoutBelowOneMinuteKeepsTheSectionAndShowsOne) {
    open();
    choose(QStringLiteral("General\\Logins"));
    input(QStringLiteral("AutoLockoutMinutes"))->setText(QStringLiteral("0"));
    choose(QStringLiteral("General\\Main"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("The timeout must be set to at least 1 minute."));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(shownPath(), QStringLiteral("General\\Logins"));
    EXPECT_EQ(screen->tvSections->currentItem(), screen->ShownNode);
    EXPECT_EQ(input(QStringLiteral("AutoLockoutMinutes"))->text(), QStringLiteral("1"));
    EXPECT_EQ(ConfigItem(QStringLiteral("AutoLockoutMinutes")).toString(), QStringLiteral("0"));   // still pending
    choose(QStringLiteral("General\\Main"));
    EXPECT_EQ(shownPath(), QStringLiteral("General\\Main"));
}

TEST_F(SettingsScreenTest, TheLineWidthMustExceedBothIndentsByThirtyFive) {
    struct Case {
        int width, outline, comment;
        QString message;
    };
    const QString commentMessage = QStringLiteral(
        "The Line Width must be at least 35 characters larger than the Note Comment Indent.  Please modify these values "
        "and try again.");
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
            EXPECT_TRUE(messages()[0].title.isEmpty());
            EXPECT_EQ(shownPath(), QStringLiteral("HL7 Interface\\Documents"));
        }
    }
}

TEST_F(SettingsScreenTest, DirectiveRulesRunInOrderAndSkipADisabledField) {
    putSetting(QStringLiteral("VONCenterNumber"), QString());
    putSetting(QStringLiteral("UseVONModule"), QStringLiteral("True"));
    frmSettings& s = open();
    choose(QStringLiteral("Vermont Oxford\\General"));
    choose(QStringLiteral("General\\Main"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("\"Center Number\" must be over 3 characters long.\r\nThis setting is currently 0 characters "
                             "long. Expand the text and try again."));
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
    s.SetSettingEnabled(QStringLiteral("VONCenterNumber"), false);
    messages().clear();
    choose(QStringLiteral("General\\Main"));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(shownPath(), QStringLiteral("General\\Main"));

    // "Required" counts in any case.
    choose(QStringLiteral("General\\Main"));
    input(QStringLiteral("DeptLabel"))->setText(QString());
    choose(QStringLiteral("General\\Logins"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("\"Department/Room Label\" is a required field."));
}

TEST_F(SettingsScreenTest, KeyRulesCheckStaffMedicationsLocationsAndLengths) {
    execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, StaffCategory, Active) values ('DOC1', 'D', 0), "
                           "('RN1', 'N', 1)"));
    execute(QStringLiteral("insert into MedicationCodes (MedicationCodeID, BrandName, GenericName) values ('M1', 'B', '')"));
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
        open();
        const QString section = QString::fromLatin1(c.section);
        choose(section);
        ASSERT_EQ(shownPath(), section);
        const QString key = QString::fromLatin1(c.key);
        if (QComboBox* list = combo(key))
            list->setCurrentIndex(list->findText(QString::fromLatin1(c.typed)));
        else
            input(key)->setText(QString::fromLatin1(c.typed));
        messages().clear();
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
    putSetting(QStringLiteral("DefaultLocation1"), QString());
    putSetting(QStringLiteral("Location1Label"), QStringLiteral("Pod"));
    open();
    check(QStringLiteral("Location1Required"))->setChecked(true);
    choose(QStringLiteral("HL7 Interface\\Admissions"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("Can not make Location1 Required if the Admission Interface Default Pod is not set."));
    check(QStringLiteral("Location1Required"))->setChecked(false);
    choose(QStringLiteral("HL7 Interface\\Admissions"));
    EXPECT_EQ(shownPath(), QStringLiteral("HL7 Interface\\Admissions"));
}

TEST_F(SettingsScreenTest, CancelDropsEveryAppliedSectionAndOkStoresThemAsText) {
    putSetting(QStringLiteral("AutoNurse"), QStringLiteral("1"));
    putSetting(QStringLiteral("AllowOneLogin"), QStringLiteral("False"));
    frmSettings& s = open();
    check(QStringLiteral("AutoNurse"))->setChecked(false);
    choose(QStringLiteral("General\\Logins"));
    check(QStringLiteral("AllowOneLogin"))->setChecked(true);
    s.btnCancel_Click();
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(stored(QStringLiteral("AutoNurse")).toString(), QStringLiteral("1"));
    EXPECT_EQ(ConfigItem(QStringLiteral("AutoNurse")).toString(), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("AllowOneLogin")).toString(), QStringLiteral("False"));
    EXPECT_FALSE(gSettingsCommitted);

    frmSettings& again = open();
    choose(QStringLiteral("General\\Logins"));
    check(QStringLiteral("AllowOneLogin"))->setChecked(true);
    again.btnOK_Click();
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(gSettingsCommitted);
    EXPECT_EQ(stored(QStringLiteral("AutoNurse")).toString(), QStringLiteral("True"));   // the section was applied
    EXPECT_EQ(stored(QStringLiteral("AllowOneLogin")).toString(), QStringLiteral("True"));
    EXPECT_EQ(stored(QStringLiteral("MedicationDisplayType")).toString(), QStringLiteral("Brand"));
}

// A site as the administration tool makes it, untouched: every section opens
// and is left again, and OK closes the screen, without a refusal or an ending.
TEST_F(SettingsScreenTest, ANewSiteWalksThroughEverySectionAndClosesWithoutARefusal) {
    execute(QStringLiteral("delete from Settings"));
    CreateSite(cn(), QStringLiteral("NICU1"), QStringLiteral("General Hospital"));
    try {
        frmSettings& s = open();
        QStringList sections;
        for (QTreeWidgetItemIterator it(s.tvSections); *it; ++it)
            if ((*it)->childCount() == 0) sections << frmSettings::NodeFullPath(*it);
        ASSERT_GT(sections.size(), 15);
        for (const QString& section : sections) {
            SCOPED_TRACE(section.toStdString());
            choose(section);
            EXPECT_EQ(shownPath(), section);
            for (const test::ShownMessage& m : messages()) ADD_FAILURE() << m.text.toStdString();
            messages().clear();
        }
        s.btnOK_Click();
        EXPECT_FALSE(s.isVisible());
        for (const test::ShownMessage& m : messages()) ADD_FAILURE() << m.text.toStdString();
    } catch (const test::ProgramEnded&) {
        ADD_FAILURE() << "the program ended: " << (messages().empty() ? std::string() : messages().back().text.toStdString());
    }
    EXPECT_TRUE(gSettingsCommitted);
    EXPECT_TRUE(stored(QStringLiteral("IVContinuedTime")).toString().isEmpty());
    EXPECT_EQ(stored(QStringLiteral("FlowSheetStartTime")).toString(), QStringLiteral("07:00"));
}

TEST_F(SettingsScreenTest, ASettingWithoutRowOrDefaultIsAddedAtOk) {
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
    execute(QStringLiteral("delete from Settings where Setting in ('QuickAdmitFields', 'QuickAdmitFieldsDraft')"));
    frmSettings& s = open();
    choose(QStringLiteral("General\\Logins"));
    input(QStringLiteral("LoginMessage"))->setText(QStringLiteral("Welcome"));
    choose(QStringLiteral("General\\Main"));
    // The label rule reads the quick-admission fields, whose rows are added now.
    input(QStringLiteral("Location2Label"))->setText(QString());
    s.btnOK_Click();
    EXPECT_EQ(stored(QStringLiteral("LoginMessage")).toString(), QStringLiteral("Welcome"));
    EXPECT_TRUE(stored(QStringLiteral("Location2Label")).toString().isEmpty());
}

TEST_F(SettingsScreenTest, AConflictAtOkStoresNothingAndLeavesTheProgramOnTheTable) {
    putSetting(QStringLiteral("AllowOneLogin"), QStringLiteral("False"));
    frmSettings& s = open();
    choose(QStringLiteral("General\\Logins"));
    check(QStringLiteral("AllowOneLogin"))->setChecked(true);
    auto other = otherWorkstation();
    other->Execute(QStringLiteral("update Settings set CurrentValue = '0' where Setting = 'AllowOneLogin'"));
    s.btnOK_Click();
    EXPECT_FALSE(s.isVisible());
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back().title, QStringLiteral("Error Message"));
    EXPECT_FALSE(gSettingsCommitted);
    EXPECT_EQ(stored(QStringLiteral("AllowOneLogin")).toString(), QStringLiteral("0"));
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
    EXPECT_EQ(DecryptText(kept), QStringLiteral("Secret42"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where listchanges like '%Secret42%'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where tableKey = 'VONCommonLoginPassword'")).toInt(),
              1);
}

} // namespace
} // namespace tavrel

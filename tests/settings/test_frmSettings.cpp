/*
 * Drives the settings screen and checks its section tree, field layout, stored values, scrolling,
 * captions, help and registration. Tests that depend on particular settings store them first, then
 * call open() and move between sections with choose(); the fixture's input, combo and check
 * helpers then find the controls by setting key. Controls belong to the section being shown, so a
 * pointer taken before a change of section must not be used after it. Some tests also add sections
 * of their own to the open screen.
 */
#include "SettingsScreenFixture.h"

#include "core/ScreenRegistry.h"
#include "settings/registerSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <map>

namespace tavrel {
namespace {

using test::SettingsScreenTest;

// Counts the fields of each kind over the whole catalogue, with separators counted apart. A kind
// that does not occur has no entry, so comparing the maps reveals a missing kind as well as an
// unexpected one. The caller's separators value is reset first.
std::map<long, int> fieldsByKind(const frmSettings& s, int* separators) {
    std::map<long, int> kinds;
    *separators = 0;
    for (const SettingsSection& section : s.Sections)
        for (int i = 0; i < section.FieldCount; ++i) {
            if (section.Fields[i].Kind == skSeparator)
                ++*separators;
            else
                ++kinds[section.Fields[i].Kind];
        }
    return kinds;
}

// Lists the direct children only, in tree order; deeper levels are not visited. The node must not
// be null.
QStringList childTexts(const QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i) texts << node->child(i)->text(0);
    return texts;
}

TEST_F(SettingsScreenTest, TheCatalogueHoldsEverySectionAndFieldInItsTree) {
    frmSettings& s = open();
    EXPECT_EQ(s.Sections.size(), 19u);
    int separators = 0;
    const std::map<long, int> kinds = fieldsByKind(s, &separators);
    // These counts add up to 295 fields, besides the 41 separators. Adding a setting to the
    // catalogue, removing one or changing its kind means changing them here.
    const std::map<long, int> expected{{skCheck, 128}, {skText, 57},  {skCombo, 34}, {skButton, 34},
                                       {skInteger, 30}, {skTime, 9}, {skLabel, 2},  {skMultiText, 1}};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(separators, 41);

    QStringList roots;
    for (int i = 0; i < s.tvSections->topLevelItemCount(); ++i) roots << s.tvSections->topLevelItem(i)->text(0);
    EXPECT_EQ(roots, (QStringList{"General", "Nursing Module", "Documents", "Info Button", "Note Export",
                                  "Pelidra Link", "HL7 Interface", "Vermont Oxford", "Daily Extract"}));
    EXPECT_EQ(childTexts(s.tvSections->topLevelItem(0)),
              (QStringList{"Main", "Feature Locks", "Logins", "Files and Folders", "Secure File Transfer"}));

    // Keys keep their spellings, odd ones included.
    QStringList keys;
    for (const SettingsSection& section : s.Sections)
        for (int i = 0; i < section.FieldCount; ++i) keys << section.Fields[i].Key;
    EXPECT_TRUE(keys.contains(QStringLiteral("AllowRemiderDateChange")));
    // Fixed positions pin the order of the sections too: a section inserted before these moves
    // them and fails the checks.
    EXPECT_EQ(s.Sections[17].Path, QStringLiteral("Vermont Oxford\\General"));
    EXPECT_EQ(s.Sections[17].Fields[4].Caption, QStringLiteral("Assume Temps Are In Farenheit"));
    EXPECT_EQ(s.Sections[5].HelpTopic, QStringLiteral("SettingsNursingModule.htm"));
}

TEST_F(SettingsScreenTest, ANewPathAddsItsNodesOnceAndATopiclessSectionGetsTheMainTopic) {
    frmSettings& s = open();
    const int before = s.tvSections->topLevelItemCount();
    s.AddSection(QStringLiteral("General\\Main"), QString());
    s.AddSection(QStringLiteral("Extra\\One"), QString());
    s.AddSection(QStringLiteral("Extra\\Two"), QStringLiteral("Two.htm"));
    // Three sections were added but one top-level node: General existed already, and both Extra
    // paths share their parent.
    EXPECT_EQ(s.tvSections->topLevelItemCount(), before + 1);
    QTreeWidgetItem* extra = s.tvSections->topLevelItem(before);
    EXPECT_EQ(extra->text(0), QStringLiteral("Extra"));
    EXPECT_EQ(childTexts(extra), (QStringList{"One", "Two"}));
    EXPECT_EQ(s.Sections[19].NodeIndex, s.Sections[0].NodeIndex);   // the same path shares its node
    EXPECT_EQ(s.Sections[20].HelpTopic, QStringLiteral("Settings_-_Main.htm"));
    // The catalogue ends at index 18, so the added sections have 19, 20 and 21. The repeated path
    // gets an entry of its own although it shares its node, and the section added last becomes the
    // current one.
    EXPECT_EQ(s.CurrentSection, 21);
}

TEST_F(SettingsScreenTest, OpeningShowsTheFirstSectionAndAGroupShowsItsFirstSection) {
    frmSettings& s = open();
    EXPECT_EQ(shownPath(), QStringLiteral("General\\Main"));
    EXPECT_EQ(s.tvSections->currentItem(), s.ShownNode);
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Settings"));
    // The path of a group, not of a section; the screen moves on to the first section beneath it.
    choose(QStringLiteral("HL7 Interface"));
    EXPECT_EQ(shownPath(), QStringLiteral("HL7 Interface\\General"));
    // Has to be asserted before the next line, where two failed lookups would compare as equal.
    // That line shows that keys are found whatever their letter case.
    ASSERT_NE(check(QStringLiteral("UseCorvantaInterface")), nullptr);
    EXPECT_EQ(check(QStringLiteral("usecorvantainterface")), check(QStringLiteral("UseCorvantaInterface")));
    EXPECT_EQ(check(QStringLiteral("AutoNurse")), nullptr);   // the old panel is gone
}

// The odd values are stored before open(), so that the screen meets them when it fills its
// controls: a number outside the limits, nulls, text that is no time and an entry its list does
// not have.
TEST_F(SettingsScreenTest, ControlsShowTheirStoredValuesWithinTheirLimits) {
    putSetting(QStringLiteral("AutoLogoutMinutes"), QStringLiteral("600"));
    putSetting(QStringLiteral("LockNFailedAttempts"), QVariant());
    putSetting(QStringLiteral("AllowOneLogin"), QStringLiteral("-1"));
    putSetting(QStringLiteral("LoginMessage"), QVariant());
    putSetting(QStringLiteral("FlowSheetStartTime"), QStringLiteral("not a time"));
    putSetting(QStringLiteral("AgeDisplay"), QStringLiteral("Weeks"));
    putSetting(QStringLiteral("NurseAssign"), QStringLiteral("vitals"));
    open();
    EXPECT_TRUE(input(QStringLiteral("FlowSheetStartTime"))->text().isEmpty());
    EXPECT_TRUE(input(QStringLiteral("FlowSheetStartTime"))->value().isNull());
    EXPECT_EQ(combo(QStringLiteral("AgeDisplay"))->currentText(), QStringLiteral("Weeks"));   // not listed, shown as stored
    // A valid time replaces the unreadable one before the section is left, and the assertion after
    // choose makes sure that Logins is really on show.
    input(QStringLiteral("FlowSheetStartTime"))->setText(QStringLiteral("07:30"));
    choose(QStringLiteral("General\\Logins"));
    ASSERT_EQ(shownPath(), QStringLiteral("General\\Logins"));
    // Numbers the program does not use are shown as stored, with what it uses beneath.
    EXPECT_EQ(input(QStringLiteral("AutoLogoutMinutes"))->text(), QStringLiteral("600"));
    // The note is a control of its own, found under the setting's key with "_note" added. A null
    // number gets one too, although its input stays empty.
    EXPECT_TRUE(screen->FindSettingControl(QStringLiteral("AutoLogoutMinutes_note")));
    EXPECT_EQ(input(QStringLiteral("LockNFailedAttempts"))->text(), QString());
    EXPECT_TRUE(screen->FindSettingControl(QStringLiteral("LockNFailedAttempts_note")));
    EXPECT_TRUE(check(QStringLiteral("AllowOneLogin"))->isChecked());
    EXPECT_TRUE(input(QStringLiteral("LoginMessage"))->text().isEmpty());
    choose(QStringLiteral("Nursing Module\\Main"));
    // The stored word and the shown text differ here: "vitals" appears as the list entry "Last
    // Nurse".
    EXPECT_EQ(combo(QStringLiteral("NurseAssign"))->currentText(), QStringLiteral("Last Nurse"));
}

TEST_F(SettingsScreenTest, DirectivesPlaceFieldsAndFieldButtons) {
    frmSettings& s = open();
    choose(QStringLiteral("Nursing Module\\Export"));
    QComboBox* builder = combo(QStringLiteral("FlowsheetExportFileNameBuilder"));
    ASSERT_NE(builder, nullptr);
    // The list's own y is used on both sides, so this checks only the left edge, width and height.
    EXPECT_EQ(builder->geometry(), QRect(300, builder->y(), 150, 21));
    const int at = s.FindSettingButton(QStringLiteral("FlowsheetExportFileNameBuilder_btn"));
    // FindSettingButton gives -1 when nothing matches, so the index must be checked before
    // btnSetting is read with it.
    ASSERT_GT(at, 0);
    QPushButton* button = s.btnSetting[at];
    EXPECT_EQ(button->text(), QStringLiteral("Add to Format"));
    // The button starts 5 pixels to the right of the list: 300 + 150 + 5 = 455.
    EXPECT_EQ(button->geometry(), QRect(300 + 150 + 5, builder->y(), 75, 20));
    // Builder lists hold the parameters of their group and the groups offered with it.
    EXPECT_EQ(builder->itemText(0), QStringLiteral("DocCreationDate"));
    EXPECT_GT(builder->findText(QStringLiteral("FSEndDateTime")), -1);
    EXPECT_GT(builder->findText(QStringLiteral("PTMedRec")), -1);
    EXPECT_EQ(builder->findText(QStringLiteral("DocType")), -1);
    EXPECT_EQ(s.FindSettingButton(QStringLiteral("NoSuchKey")), -1);

    // Caption area and input: left(n) then width(m) gives n and m.
    choose(QStringLiteral("General\\Logins"));
    SettingInput* n = input(QStringLiteral("LockNFailedAttempts"));
    EXPECT_EQ(n->x(), 0);
    // The input as a whole starts at 0 and contains its caption, so the editor's left edge is
    // measured inside it and equals the room left for the caption.
    EXPECT_EQ(n->editor()->geometry().left(), 240);
    EXPECT_EQ(n->editor()->width(), 50);

    // A blank before "(" makes a directive unknown: the default left stays.
    s.AddSection(QStringLiteral("Test\\Layout"), QString());
    // Settings go into the current section, which is the one just added, so AddSection has to come
    // first.
    s.AddTextSetting(QStringLiteral("BiliToolURL"), QStringLiteral("URL:"), QStringLiteral("left (10)"));
    s.AddCheckSetting(QStringLiteral("ShowBiliTool"), QStringLiteral("Show"), QStringLiteral("width(200)"));
    choose(QStringLiteral("Test\\Layout"));
    EXPECT_EQ(input(QStringLiteral("BiliToolURL"))->editor()->geometry().left(), 150);
    EXPECT_EQ(input(QStringLiteral("BiliToolURL"))->editor()->width(), 300);
    // The second field lies one row of 24 pixels below the first, which starts at 5, so the check
    // box is at 29.
    EXPECT_EQ(check(QStringLiteral("ShowBiliTool"))->geometry(), QRect(10, 5 + 24, 200, 17));
}

TEST_F(SettingsScreenTest, TheScrollBarCoversWhatLiesBelowThePanel) {
    frmSettings& s = open();
    const int inner = s.pnlBG->height();
    EXPECT_GT(s.PanelTop, inner);   // General\Main is longer than the frame
    EXPECT_TRUE(s.sbPanel->isEnabled());
    // At the maximum, the end of the fields stands about halfway up the frame. With fields 900
    // high and a frame of 600, the bar ends at 900 - 300 = 600. lrint rounds a half to the even
    // number, so a frame of 601 also takes off 300.
    EXPECT_EQ(s.sbPanel->maximum(), s.PanelTop - static_cast<int>(std::lrint(inner / 2.0)));
    s.sbPanel->setValue(100);
    EXPECT_EQ(s.pnlSection->y(), -100);
    choose(QStringLiteral("General\\Feature Locks"));
    EXPECT_FALSE(s.sbPanel->isEnabled());
    EXPECT_EQ(s.sbPanel->maximum(), 0);
    // The panel keeps 50 pixels beyond its last field even where nothing has to scroll.
    EXPECT_EQ(s.pnlSection->height(), s.PanelTop + 50);
}

TEST_F(SettingsScreenTest, TheMouseWheelOverThePanelMovesIt) {
    frmSettings& s = open();
    ASSERT_TRUE(s.sbPanel->isEnabled());
    // A turn over the panel that no field took reaches the screen (the window system
    // passes it up from a caption; an event sent by hand goes to its target only).
    const auto turn = [&](int delta) {
        // The position decides what the turn applies to: the screen receives the event itself and
        // has to work out from the point whether the panel lies under it.
        const QPointF at(s.pnlBG->geometry().center());
        QWheelEvent wheel(at, s.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&s, &wheel);
    };
    turn(-120);
    EXPECT_GT(s.sbPanel->value(), 0);
    // The size of a step is left open; what must hold is that the panel's offset mirrors the value
    // of the bar.
    EXPECT_EQ(s.pnlSection->y(), -s.sbPanel->value());
    turn(120);
    EXPECT_EQ(s.sbPanel->value(), 0);
    EXPECT_EQ(s.pnlSection->y(), 0);
    // Over the section tree the panel stays.
    const QPointF tree(s.tvSections->geometry().center());
    // The turn goes down the page on purpose. The bar is at 0, so an upward turn could not move it
    // and would prove nothing.
    QWheelEvent wheel(tree, s.mapToGlobal(tree), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&s, &wheel);
    EXPECT_EQ(s.sbPanel->value(), 0);
}

TEST_F(SettingsScreenTest, TheDepartmentLabelNamesTheDefaultDepartment) {
    putSetting(QStringLiteral("DeptLabel"), QStringLiteral("Room"));
    // The section's fields are enabled only while its interface is on.
    putSetting(QStringLiteral("UseCorvantaInterface"), QStringLiteral("True"));
    putSetting(QStringLiteral("CorvantaADT"), QStringLiteral("True"));
    putSetting(QStringLiteral("Location1Label"), QStringLiteral("Pod"));
    // The two departments differ in OurService: NICU has 1 and is offered in the list, Other has 0
    // and is not.
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, Active, OurService) values "
                           "('NICU1', 'N1', 'NICU', 1, 1), ('NICU1', 'X', 'Other', 1, 0)"));
    frmSettings& s = open();
    choose(QStringLiteral("HL7 Interface\\Admissions"));
    SettingsField field;
    // The key is given in lower case to show that this lookup ignores case too. The caption it
    // returns already contains the stored DeptLabel, "Room".
    ASSERT_TRUE(s.GetSettingField(QStringLiteral("defaultdeptid"), field));
    EXPECT_EQ(field.Caption, QStringLiteral("Default Room:"));
    EXPECT_EQ(qobject_cast<QLabel*>(s.FindSettingControl(QStringLiteral("DefaultDeptID_lbl")))->text(),
              QStringLiteral("Default Room:"));
    // The one department of the unit's own service, then the stored default it does not list.
    EXPECT_EQ(combo(QStringLiteral("DefaultDeptID"))->count(), 2);
    EXPECT_EQ(combo(QStringLiteral("DefaultDeptID"))->itemText(0), QStringLiteral("NICU"));
    EXPECT_EQ(combo(QStringLiteral("DefaultLocation1"))->count(), 1);   // only the empty item

    // Enabling and captions have to reach the label as well as the list, so both controls are
    // checked after each call that concerns them.
    s.SetSettingEnabled(QStringLiteral("DefaultDeptID"), false);
    EXPECT_FALSE(combo(QStringLiteral("DefaultDeptID"))->isEnabled());
    EXPECT_FALSE(s.FindSettingControl(QStringLiteral("DefaultDeptID_lbl"))->isEnabled());
    s.SetSettingCaption(QStringLiteral("DefaultDeptID"), QStringLiteral("Ward:"));
    EXPECT_EQ(qobject_cast<QLabel*>(s.FindSettingControl(QStringLiteral("DefaultDeptID_lbl")))->text(),
              QStringLiteral("Ward:"));
    // The second argument lists the keys to be left alone, separated by "|" and compared without
    // regard to case. DefaultLocation2 is not among them and is disabled.
    s.SetSectionEnabled(false, QStringLiteral("CorvantaADT|defaultlocation1"));
    EXPECT_TRUE(check(QStringLiteral("CorvantaADT"))->isEnabled());
    EXPECT_TRUE(combo(QStringLiteral("DefaultLocation1"))->isEnabled());
    EXPECT_FALSE(combo(QStringLiteral("DefaultLocation2"))->isEnabled());
}

TEST_F(SettingsScreenTest, TheCloseBoxIsRefusedAndHelpShowsTheSectionTopic) {
    frmSettings& s = open();
    s.close();
    // Asserted, not merely expected, because the lines below read the first message.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Status Message"));
    EXPECT_TRUE(s.isVisible());

    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&s, &f1);
    choose(QStringLiteral("Vermont Oxford\\General"));
    s.btnHelp_Click();
    // The filter leaves out other recorded calls. The order counts: F1 was pressed while
    // General\Main was showing, the button was used after the move to Vermont Oxford.
    EXPECT_EQ(interop->calls.filter(QStringLiteral("DisplayHelp")),
              (QStringList{"DisplayHelp(Settings_-_Main.htm)", "DisplayHelp(Settings_-_Vermont_Oxford.htm)"}));
}

// Creates the screen by name through the registry, without the fixture's open(), and uses the cast
// to make sure that the name leads to the right class.
TEST_F(SettingsScreenTest, TheMenuCommandFindsTheRegisteredScreen) {
    registerSettings();
    auto created = CreateRegisteredScreen(QStringLiteral("frmSettings"));
    ASSERT_NE(created, nullptr);
    EXPECT_NE(qobject_cast<frmSettings*>(created.get()), nullptr);
    // The screen is destroyed before its name is taken out of the registry. Removing the name
    // keeps the registration from reaching tests that run later in the same process.
    created.reset();
    UnregisterScreen(QStringLiteral("frmSettings"));
}

} // namespace
} // namespace tavrel

/*
 * Shows each section of the settings screen in turn, checks that its fields can be read in full
 * and saves a picture of it. cutOff judges one field and answers with a description of the
 * problem, or with an empty string where it finds none; the test hands it the fields one by one
 * and reports the answer with section path and key. A section has to be chosen before its fields
 * are judged, because the measurements come from the live controls.
 */
#include "SettingsScreenFixture.h"

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStyleOptionButton>
#include <gtest/gtest.h>
#include <QScrollBar>

namespace tavrel {
namespace {

using test::SettingsScreenTest;

// The part of a field that cannot be seen: its caption or text wider than the
// room it has, or the field reaching under the scroll bar.
QString cutOff(const SettingsField& field, const frmSettings& s) {
    QWidget* control = field.Control;
    if (!control) return {};
    const int room = s.pnlBG->width() - s.sbPanel->width();
    if (control->geometry().right() >= room) return QStringLiteral("reaches under the scroll bar");
    if (auto* input = qobject_cast<SettingInput*>(control)) {
        const QFontMetrics fm(input->captionLabel()->font());
        QLabel* caption = input->captionLabel();
        if (caption->font().pixelSize() < 8) return QStringLiteral("caption too small to read");
        if (caption->wordWrap()) {
            // The height of 1000 leaves the text room to wrap freely at the label's width. A
            // single word wider than the label cannot wrap, so the width is compared as well as
            // the height.
            const QRect need =
                fm.boundingRect(QRect(0, 0, caption->width(), 1000), Qt::TextWordWrap, caption->text());
            return need.width() <= caption->width() && need.height() <= caption->height() ? QString()
                                                                                          : QStringLiteral("caption cut");
        }
        const int area = input->captionAbove() ? input->width() : input->captionLabel()->width();
        if (fm.horizontalAdvance(input->caption()) > area) return QStringLiteral("caption cut");
        if (input->editor()->height() < fm.height()) return QStringLiteral("input too low for its text");
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        if (box->sizeHint().width() > box->width()) return QStringLiteral("check box text cut");
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        // With a button 75 pixels wide, text of 69 pixels passes (69 + 6 = 75) and text of 70 is
        // reported.
        if (QFontMetrics(button->font()).horizontalAdvance(button->text()) + 6 > button->width())
            return QStringLiteral("button text cut");
    } else if (qobject_cast<QComboBox*>(control)) {
        QLabel* label = s.lblSetting[field.LabelIndex];
        if (QFontMetrics(label->font()).horizontalAdvance(label->text()) > label->width())
            return QStringLiteral("combo label cut");
    }
    return {};
}

TEST_F(SettingsScreenTest, EverySectionRendersWithNoFieldCutOff) {
    frmSettings& s = open();
    EXPECT_LE(s.frameGeometry().width(), 1366);
    EXPECT_LE(s.frameGeometry().height(), 768);
    const QString folder = QDir::temp().filePath(QStringLiteral("tavrel-settings-shots"));
    QDir().mkpath(folder);
    // Iterating over a copy keeps declared valid whatever choose does to s.Sections.
    for (const SettingsSection& declared : std::vector<SettingsSection>(s.Sections)) {
        choose(declared.Path);
        ASSERT_EQ(shownPath(), declared.Path);
        // The live entry is needed here: the copy was taken before choose ran, so its Control
        // pointers date from then.
        const SettingsSection& section = s.Sections[s.CurrentSection];
        for (int i = 0; i < section.FieldCount; ++i) {
            const QString problem = cutOff(section.Fields[i], s);
            EXPECT_TRUE(problem.isEmpty()) << declared.Path.toStdString() << " " << section.Fields[i].Key.toStdString()
                                           << ": " << problem.toStdString();
        }
        const QImage shot = s.grab().toImage();
        EXPECT_EQ(shot.size(), s.size());
        // The path becomes a plain file name: "General\Feature Locks" is saved as
        // "General-Feature_Locks.png".
        const QString name = QString(declared.Path).replace(u'\\', u'-').replace(u' ', u'_') + QStringLiteral(".png");
        EXPECT_TRUE(shot.save(QDir(folder).filePath(name)));
        // Something of the section is to be seen: its first field's caption, at its place.
        const SettingsField& first = section.Fields[0];
        ASSERT_TRUE(first.Control);
        EXPECT_TRUE(first.Control->isVisible());
        EXPECT_GE(first.Control->y(), 5);
    }
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(s.btnOK->text(), QStringLiteral("Save and Close"));
}

} // namespace
} // namespace tavrel

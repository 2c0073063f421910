// A number box of the settings screen stores what it shows when it is left.
#include "SettingsScreenFixture.h"
#include "core/ConfigItem.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::SettingsScreenTest;
using test::ShownMessage;

// Types the text key by key: every prefix is met on the way.
void type(QLineEdit* box, const QString& text) {
    box->clear();
    for (qsizetype n = 1; n <= text.size(); ++n) {
        box->setText(text.left(n));
        emit box->textEdited(box->text());
    }
}

// A number refused when the box is left, then the box emptied: the box shows
// the value it held and Save stores it, never a number met while typing (the
// 9999 of 99999, the 1 of 1e1, the 60 of 600).
TEST_F(SettingsScreenTest, ARefusedThenEmptiedNumberBoxKeepsTheValueItHeld) {
    struct Case {
        const char* key;
        const char* typed;
        const char* range;
    };
    const Case cases[] = {
        {"MaxPasswordDays", "99999", "0 to 32767"},     {"MaxPasswordDays", "2147483648", "0 to 32767"},
        {"LockNFailedAttempts", "1e1", "0 to 32767"},   {"LockNFailedAttempts", "7.5", "0 to 32767"},
        {"AutoLockoutMinutes", "600", "1 to 546"},
    };
    const std::pair<const char*, const char*> held[] = {
        {"MaxPasswordDays", "90"}, {"LockNFailedAttempts", "5"}, {"AutoLockoutMinutes", "10"}};
    for (const auto& [key, value] : held) putSetting(QString::fromLatin1(key), QString::fromLatin1(value));
    open();
    choose(QStringLiteral("General\\Logins"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.typed);
        const QString key = QString::fromLatin1(c.key);
        SettingInput* input = this->input(key);
        ASSERT_TRUE(input);
        const QString before = stored(key).toString();
        messages().clear();
        type(input->lineEdit(), QString::fromLatin1(c.typed));
        emit input->lineEdit()->editingFinished();
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].text, QStringLiteral("\"%1\" is not a whole number from %2.  Please enter a number in "
                                                     "that range.")
                                          .arg(QLatin1String(c.typed), QLatin1String(c.range)));
        EXPECT_EQ(input->text(), before);
        input->lineEdit()->clear();
        emit input->lineEdit()->editingFinished();
        EXPECT_EQ(input->text(), before);
    }
    messages().clear();
    screen->btnOK_Click();
    for (const ShownMessage& m : messages()) ADD_FAILURE() << m.text.toStdString();
    for (const auto& [key, value] : held) EXPECT_EQ(stored(QString::fromLatin1(key)).toString(), QLatin1String(value)) << key;
}

// A stored number the program does not use (a fraction, a word, none at all)
// is shown as it is stored, with what the program uses in its place in the
// start's words; Save with it untouched writes nothing of it, and a change
// beside it is stored.
TEST_F(SettingsScreenTest, ANumberTheProgramDoesNotUseIsShownAsStoredWithWhatIsUsed) {
    const std::pair<const char*, QVariant> held[] = {{"FailedCheckMinutes", QStringLiteral("7.5")},
                                                     {"LockNFailedAttempts", QStringLiteral("abc")},
                                                     {"FailedLockoutMinutes", QVariant()}};
    for (const auto& [key, value] : held) putSetting(QString::fromLatin1(key), value);
    putSetting(QStringLiteral("MaxPasswordDays"), QStringLiteral("90"));
    open();
    choose(QStringLiteral("General\\Logins"));
    const struct {
        const char* key;
        const char* shown;
        const char* used;
    } cases[] = {{"FailedCheckMinutes", "7.5", "10"}, {"LockNFailedAttempts", "abc", "5"}, {"FailedLockoutMinutes", "", "60"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        ASSERT_TRUE(input(key));
        EXPECT_EQ(input(key)->text(), QString::fromLatin1(c.shown));
        auto* note = qobject_cast<QLabel*>(screen->FindSettingControl(key + QStringLiteral("_note")));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), UnreadableSettingText(key, stored(key), QString::fromLatin1(c.used)));
    }
    EXPECT_FALSE(screen->FindSettingControl(QStringLiteral("MaxPasswordDays_note")));
    input(QStringLiteral("MaxPasswordDays"))->setText(QStringLiteral("60"));
    messages().clear();
    screen->btnOK_Click();
    for (const ShownMessage& m : messages()) ADD_FAILURE() << m.text.toStdString();
    EXPECT_EQ(stored(QStringLiteral("MaxPasswordDays")).toString(), QStringLiteral("60"));
    for (const auto& [key, value] : held) EXPECT_EQ(stored(QString::fromLatin1(key)), value) << key;
}

// The other end of a pair that the program does not use is read as the
// program reads it: a signing PIN's most stored as a word reads 9, so a least
// of 32 is refused on the screen as set-setting refuses it, and one of 8 is
// not (the word read as no number would refuse every least).
TEST_F(SettingsScreenTest, APairsEndTheProgramDoesNotUseBoundsTheOtherAsItIsRead) {
    putSetting(QStringLiteral("SigningPIN"), QStringLiteral("True"));
    putSetting(QStringLiteral("SigningPINMinLength"), QStringLiteral("5"));
    putSetting(QStringLiteral("SigningPINMaxLength"), QStringLiteral("abc"));
    open();
    choose(QStringLiteral("General\\Logins"));
    ASSERT_TRUE(input(QStringLiteral("SigningPINMinLength")));
    input(QStringLiteral("SigningPINMinLength"))->setText(QStringLiteral("32"));
    messages().clear();
    screen->btnOK_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("The Signing PIN minimum length cannot be larger than the maximum length."));
    EXPECT_EQ(stored(QStringLiteral("SigningPINMinLength")).toString(), QStringLiteral("5"));

    // Within the 9 the program uses, the least is stored.
    input(QStringLiteral("SigningPINMinLength"))->setText(QStringLiteral("8"));
    messages().clear();
    screen->btnOK_Click();
    for (const ShownMessage& m : messages()) ADD_FAILURE() << m.text.toStdString();
    EXPECT_EQ(stored(QStringLiteral("SigningPINMinLength")).toString(), QStringLiteral("8"));
}

} // namespace
} // namespace tavrel

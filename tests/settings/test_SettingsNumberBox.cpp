// A number box of the settings screen stores what it shows when it is left.
#include "SettingsScreenFixture.h"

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
        {"AutoLockoutMinutes", "600", "0 to 546"},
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

} // namespace
} // namespace tavrel

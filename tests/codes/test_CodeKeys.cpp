// A code is one code whatever blanks surround it and whatever its letter case,
// on every code editor's road: the row editor (Feeding Methods), a detail
// editor of its own (Lab Panels), the code finder's bounds.
#include "CodesScreenFixture.h"
#include "codes/CodeFamily.h"
#include "codes/CodeFinderQuery.h"
#include "codes/frmCodeRowDetail.h"
#include "codes/frmLabPanelDetail.h"
#include "codes/registerCodes.h"
#include "core/CodeKeys.h"
#include "core/ScreenRegistry.h"

#include <QLineEdit>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// The keys a user types for a code stored as "a".
const char* const kSameKeys[] = {"a", " a", "a ", " a ", "\ta", "A", "a\r\n", "\v a\f"};

class CodeKeysTest : public CodesScreenTest {
protected:
    void SetUp() override {
        CodesScreenTest::SetUp();
        registerCodes();
    }
    void TearDown() override {
        UnregisterScreen(QStringLiteral("frmLabPanelDetail"));
        CodesScreenTest::TearDown();
    }
    QStringList texts(const QString& sql) {
        QStringList out;
        PgResult r = cn().exec(sql);
        for (int i = 0; i < r.rows(); ++i) out.append(r.value(i, 0).toString());
        return out;
    }
    // Adds a feeding method through New of the code-table editor; the messages told.
    QStringList newFeedingMethod(const QString& key, const QString& description) {
        scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&](QDialog& d) {
            auto& e = static_cast<frmCodeRowDetail&>(d);
            e.textBox(QStringLiteral("FeedingMethodID"))->setText(key);
            e.textBox(QStringLiteral("Description"))->setText(description);
            e.cmdOK_Click();
            // A refused key keeps the editor open.
            if (!scriptedUi().messages.empty()) e.cmdCancel_Click();
            return 0;
        });
        open(QStringLiteral("feedingmethods")).cmdAdd_Click();
        QStringList told;
        for (const ShownMessage& m : messages()) told.append(m.text);
        return told;
    }
};

TEST_F(CodeKeysTest, TheTypedCodeRuleTrimsEveryBlankAndComparesWithoutCase) {
    for (const char* typed : kSameKeys) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(TypedCode(QString::fromLatin1(typed)).toLower(), QStringLiteral("a"));
        EXPECT_TRUE(SameCodeText(QString::fromLatin1(typed), QStringLiteral("a")));
        EXPECT_EQ(scalar(QStringLiteral("select ") + SameCodeKey(QStringLiteral("'a'")), {QString::fromLatin1(typed)})
                      .toBool(),
                  true);
    }
    // Blanks inside a code make another code, and a letter at its end is no blank.
    EXPECT_FALSE(SameCodeText(QStringLiteral("a b"), QStringLiteral("ab")));
    for (const char* other : {"av", "va", "V a"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(SameCodeText(QString::fromLatin1(other), QStringLiteral("a")));
        EXPECT_FALSE(scalar(QStringLiteral("select ") + SameCodeKey(QStringLiteral("'a'")), {QString::fromLatin1(other)})
                         .toBool());
        EXPECT_FALSE(scalar(QStringLiteral("select dbo.InfantIdentifierKey($1) = 'a'"), {QString::fromLatin1(other)})
                         .toBool());
    }
    EXPECT_FALSE(scalar(QStringLiteral("select ") + SameCodeKey(QStringLiteral("'ab'")), {QStringLiteral("a b")}).toBool());
}

// The keys written with their blanks as code points give, for every text, the
// key the earlier form built with chr(): the indexes on them stand unchanged.
TEST_F(CodeKeysTest, TheKeysAreTheKeysTheEarlierFormGave) {
    const QStringList texts = {QStringLiteral(" \t\r\n\f\va\v\f\n\r\t "), QStringLiteral("\va b\f"),
                               QStringLiteral("v A v"), QStringLiteral("V"), QStringLiteral("\u00a0a\u00a0"),
                               QStringLiteral("\u2003a"), QStringLiteral(""), QStringLiteral(" \t\v "),
                               QStringLiteral("M\u00c9RE\t"), QStringLiteral("a\x01")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const PgResult r = cn().exec(
            QStringLiteral("select lower(btrim($1::text, ' ' || chr(9) || chr(13) || chr(10) || chr(12) || chr(11))), "
                           "dbo.CodeKey($1), dbo.InfantIdentifierKey($1)"),
            {text});
        EXPECT_EQ(r.text(0, 1), r.text(0, 0));
        EXPECT_EQ(r.text(0, 2), r.text(0, 0));
    }
    EXPECT_TRUE(cn().exec(QStringLiteral("select dbo.CodeKey(null) is null and dbo.InfantIdentifierKey(null) is null"))
                    .value(0, 0)
                    .toBool());
}

// Feeding Methods: " a " beside "a" is the same key, refused with the code named; a new code is stored without
// its blanks; a code stored with blanks is still found, and kept as it is.
TEST_F(CodeKeysTest, AFeedingMethodTypedWithBlanksIsTheCodeStored) {
    execute(QStringLiteral("insert into FeedingMethods (FeedingMethodID, Description) values ('a', 'Breast')"));
    for (const char* typed : kSameKeys) {
        SCOPED_TRACE(typed);
        const QStringList told = newFeedingMethod(QString::fromLatin1(typed), QStringLiteral("Again"));
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].endsWith(u' ' + TypedCode(QString::fromLatin1(typed)) + QStringLiteral(" already exists.")))
            << told[0].toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from FeedingMethods")), 1);
    }
    EXPECT_TRUE(newFeedingMethod(QStringLiteral(" b\t"), QStringLiteral("Bottle")).isEmpty());
    EXPECT_EQ(texts(QStringLiteral("select '[' || FeedingMethodID || ']' from FeedingMethods order by 1")),
              (QStringList{QStringLiteral("[a]"), QStringLiteral("[b]")}));

    execute(QStringLiteral("insert into FeedingMethods (FeedingMethodID, Description) values (' c ', 'Cup')"));
    const QStringList told = newFeedingMethod(QStringLiteral("C"), QStringLiteral("Cup again"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].endsWith(QStringLiteral(" C already exists."))) << told[0].toStdString();
    EXPECT_EQ(texts(QStringLiteral("select '[' || FeedingMethodID || ']' from FeedingMethods where Description = 'Cup'")),
              QStringList{QStringLiteral("[ c ]")});
}

// A lab panel's key goes through the table's own key: blanks on either side make no other panel.
TEST_F(CodeKeysTest, ALabPanelTypedWithBlanksIsThePanelStored) {
    execute(QStringLiteral("insert into LabPanels (LabPanelID, Description, LOINC) values ('a', 'Blood count', '1')"));
    int n = 0;
    for (const char* typed : kSameKeys) {
        SCOPED_TRACE(typed);
        scriptedUi().onShow(QStringLiteral("frmLabPanelDetail"), [&](QDialog& d) {
            auto& e = static_cast<frmLabPanelDetail&>(d);
            e.txtLabPanelID->setText(QString::fromLatin1(typed));
            e.txtDescription->setText(QStringLiteral("Panel %1").arg(++n));
            e.txtLOINC->setText(QStringLiteral("2"));
            e.cmdOK_Click();
            e.cmdCancel_Click();
            return 0;
        });
        open(QStringLiteral("labpanelsetup")).cmdAdd_Click();
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].text,
                  QStringLiteral("A Lab Panel with this ID already exists.  You must assign a unique Lab Panel ID."));
        EXPECT_EQ(count(QStringLiteral("select count(*) from LabPanels")), 1);
    }
}

// The code finder's bounds are codes too: typed with blanks they bound as the code.
TEST_F(CodeKeysTest, TheFindersCodeBoundsGoInWithoutTheirBlanks) {
    CodeFinderCriteria c;
    c.rangeFrom = {QStringLiteral(" 300\t")};
    c.rangeTo = {QStringLiteral("\n400 ")};
    const CodeFinderStatement s = BuildCodeFinderStatement(problemCodes(), c);
    EXPECT_TRUE(s.values.contains(QStringLiteral("300")));
    EXPECT_TRUE(s.values.contains(QStringLiteral("400")));
}

} // namespace
} // namespace tavrel::test

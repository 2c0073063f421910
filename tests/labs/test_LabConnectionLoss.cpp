#include "labs/LabScreenFixture.h"

#include "labs/DataMomentBox.h"
#include "labs/frmCBC.h"

using namespace tavrel;
using test::scriptedUi;

namespace {

class LabConnectionLossTest : public test::LabScreenFixture {};

void expectToldUnreachable() {
    ASSERT_FALSE(scriptedUi().messages.empty());
    const test::ShownMessage& told = scriptedUi().messages.back();
    EXPECT_TRUE(told.text.endsWith(QStringLiteral("Please try again when the database server is available.")))
        << told.text.toStdString();
    EXPECT_EQ(told.title, QStringLiteral("Error Message"));
}

// The server goes away while a result is being typed: saving is refused with
// the message every screen gives, the program keeps running with the typed
// values on the screen, and the same save stores them once the server is back.
TEST_F(LabConnectionLossTest, ASaveOnALostServerIsToldAndSucceedsOnceItIsBack) {
    addRow(QStringLiteral("CBC"), test::at(2026, 2, 5, 8, 0), {{QStringLiteral("WBC"), 9.0}});
    test::SwitchableServer server;
    cn().Close();
    cn().Open(server.params(mDatabase));
    auto screen = openForUser<frmCBC>(QStringLiteral("CBC"), 3, 4);
    screen->cmdAdd_Click();
    screen->dtDate->setValue(test::at(2026, 2, 6));
    screen->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    screen->txtWBC->setText(QStringLiteral("12.0"));

    server.stop(mDatabase);
    scriptedUi().reset();
    EXPECT_NO_THROW(screen->cmdApply_Click());
    expectToldUnreachable();
    EXPECT_FALSE(screen->dtDate->isReadOnly());
    EXPECT_EQ(screen->txtWBC->text(), QStringLiteral("12.0"));

    server.start();
    scriptedUi().reset();
    screen->cmdApply_Click();
    for (const auto& m : scriptedUi().messages) ADD_FAILURE() << m.text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from CBC where WBC = 12")), 1);
    EXPECT_TRUE(screen->dtDate->isReadOnly());
}

// A delete on a lost server is told the same way, the entry stays on the
// screen and in the table, and the same delete works once the server is back.
TEST_F(LabConnectionLossTest, ADeleteOnALostServerIsToldAndKeepsTheEntry) {
    addRow(QStringLiteral("CBC"), test::at(2026, 2, 5, 8, 0), {{QStringLiteral("WBC"), 9.0}});
    test::SwitchableServer server;
    cn().Close();
    cn().Open(server.params(mDatabase));
    auto screen = openForUser<frmCBC>(QStringLiteral("CBC"), 3, 4);
    const QString shown = screen->dtDate->text();

    server.stop(mDatabase);
    scriptedUi().reset();
    scriptedUi().answer(vbYes);
    EXPECT_NO_THROW(screen->cmdDelete_Click());
    expectToldUnreachable();
    EXPECT_EQ(screen->dtDate->text(), shown);

    server.start();
    EXPECT_EQ(rows(QStringLiteral("CBC")), 1);
    scriptedUi().reset();
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(rows(QStringLiteral("CBC")), 0);
}

} // namespace

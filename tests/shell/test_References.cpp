/*
 * Checks the sub-menu of reference sources: how it is built from ReferenceSources rows, what
 * choosing an element does, and how it is rebuilt after the list screen. Each test stores rows,
 * calls Load_References on the fixture's menu and then reads the menu, the interop calls or the
 * scripted messages. Rows must be stored before the build, because the menu shows what that build
 * read, while a click reads the location afresh. The organisation id ties it together: addSource
 * stores under it by default and the build lists by it.
 */
#include "shell/modReferences.h"

#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/ScreenRegistry.h"
#include "host/HostScreens.h"
#include "host/InteropHost.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAction>
#include <QMenu>
#include <QUrl>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// The apostrophe shows the organisation id cannot change the statement.
const QString kReferencesOrg = QStringLiteral("ST'MARY");

class ReferencesTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &test::FakeInterop::install();
        resetInterop();
        gOrgID = kReferencesOrg;
        menu.setTitle(QStringLiteral("&References"));
        // As the main window's design has it: hidden until a build finds sources.
        menu.menuAction()->setVisible(false);
    }
    // The list screen is unregistered after every test, though only the last one registers it, so
    // no registration reaches the next test. The database part goes last, the reverse of SetUp.
    void TearDown() override {
        UnregisterScreen(QStringLiteral("frmReferencesList"));
        resetInterop();
        DbTest::TearDown();
    }

    // Returns the id the database gave the row, which the tests later look for in the menu
    // elements. The values are bound, so the apostrophe in the default organisation goes in as
    // plain text.
    int addSource(const QString& description, const QString& location, const QString& org = kReferencesOrg) {
        return scalar(QStringLiteral("insert into ReferenceSources (OrgID, ReferenceDescription, ReferenceLocation) "
                                     "values ($1, $2, $3) returning ReferenceSourceID"),
                      {org, description, location})
            .toInt();
    }

    // Takes every action in menu order, hidden ones included, so an element left over from an
    // earlier build would show up here.
    QStringList captions() const {
        QStringList texts;
        for (const QAction* element : menu.actions()) texts << element->text();
        return texts;
    }

    test::FakeInteropState* interop = nullptr;
    QMenu menu;
};

TEST_F(ReferencesTest, AnOrganisationWithoutSourcesHidesTheSubMenu) {
    // The table is not empty: its one row belongs to another organisation, so the hidden menu
    // shows that the build filters by organisation.
    addSource(QStringLiteral("Other site's formulary"), QStringLiteral("https://example.org/f"), QStringLiteral("OTHER"));
    Load_References(&menu);
    EXPECT_FALSE(menu.menuAction()->isVisible());
    EXPECT_FALSE(menu.menuAction()->isEnabled());
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(ReferencesTest, ListsTheOrganisationsSourcesByDescriptionTaggedWithTheirIds) {
    // Stored as C, a, B, so the expected a, B, C can come neither from the order of storing nor
    // from a case-sensitive sort, which would give B, C, a.
    const int c = addSource(QStringLiteral("C dosing"), QStringLiteral("https://example.org/c"));
    const int a = addSource(QStringLiteral("a nomogram"), QStringLiteral("https://example.org/a"));
    const int b = addSource(QStringLiteral("B chart"), QStringLiteral("https://example.org/b"));
    addSource(QStringLiteral("Another site's guide"), QStringLiteral("https://example.org/x"), QStringLiteral("OTHER"));

    Load_References(&menu);

    EXPECT_TRUE(menu.menuAction()->isVisible());
    EXPECT_TRUE(menu.menuAction()->isEnabled());
    EXPECT_EQ(captions(), (QStringList{"a nomogram", "B chart", "C dosing"}));
    const QList<QAction*> elements = menu.actions();
    // The ids in caption order: element 0 must carry the id of "a nomogram", although that row was
    // stored second.
    const int ids[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        // The elements share one object name, so only their data tells which source each stands
        // for.
        EXPECT_EQ(elements[i]->objectName(), QStringLiteral("mnuRef"));
        EXPECT_EQ(elements[i]->data().toString(), QString::number(ids[i]));
        EXPECT_TRUE(elements[i]->isVisible() && elements[i]->isEnabled());
    }
}

TEST_F(ReferencesTest, ARebuildDropsTheElementsOfThePreviousBuild) {
    for (const char* name : {"A", "B", "C", "D", "E"}) addSource(QString::fromLatin1(name), QStringLiteral("https://e.org"));
    Load_References(&menu);
    ASSERT_EQ(menu.actions().size(), 5);

    // Going from five rows to three must leave no D or E behind from the longer build.
    execute(QStringLiteral("delete from ReferenceSources where ReferenceDescription in ('B', 'D')"));
    Load_References(&menu);
    EXPECT_EQ(captions(), (QStringList{"A", "C", "E"}));

    execute(QStringLiteral("delete from ReferenceSources"));
    Load_References(&menu);
    EXPECT_FALSE(menu.menuAction()->isVisible());
    EXPECT_FALSE(menu.menuAction()->isEnabled());
    EXPECT_EQ(menu.actions().size(), 1);   // the first element stays
}

TEST_F(ReferencesTest, ChoosingAnElementOpensItsLocationAsItNowStands) {
    const int id = addSource(QStringLiteral("Nomogram"), QStringLiteral("https://example.org/old"));
    addSource(QStringLiteral("Policy"), QStringLiteral("/srv/docs/policy.pdf"));
    Load_References(&menu);
    // Changed after the build, so the expected call with the new address shows that the click
    // reads the row by its id and not a location kept in the menu.
    execute(QStringLiteral("update ReferenceSources set ReferenceLocation = 'https://example.org/new' "
                           "where ReferenceSourceID = $1"),
            {id});

    menu.actions()[0]->trigger();
    // The index counts from 1: 2 means Policy, which is actions()[1].
    mnuRef_Click(&menu, 2);

    EXPECT_EQ(interop->calls, (QStringList{"OpenDocument(https://example.org/new)", "OpenDocument(/srv/docs/policy.pdf)"}));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(ReferencesTest, ASourceDeletedElsewhereWarnsAndOpensNothing) {
    const int id = addSource(QStringLiteral("Nomogram"), QStringLiteral("https://example.org/n"));
    Load_References(&menu);
    // Deleted over another connection, so the menu still offers an id that has no row.
    otherWorkstation()->exec(QStringLiteral("delete from ReferenceSources where ReferenceSourceID = $1"), {id});

    mnuRef_Click(&menu, 1);

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Location of reference source could not be found."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Warning Message"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, int(vbOKOnly));
    EXPECT_TRUE(interop->calls.isEmpty());
    EXPECT_EQ(captions(), QStringList{"Nomogram"});   // the warning does not rebuild the menu
}

TEST_F(ReferencesTest, ALocationTheHostCannotOpenIsAWarningNotTheEndOfTheProgram) {
    QList<QUrl> opened;
    // This test runs the real host in place of the fake. The opener only records the address, so
    // nothing is launched.
    InteropHost::setDocumentOpener([&opened](const QUrl& url) { opened << url; return true; });
    installInteropHost();
    resetInterop();
    addSource(QStringLiteral("Moved"), QStringLiteral("/no/such/folder/guide.pdf"));
    Load_References(&menu);

    EXPECT_NO_THROW(mnuRef_Click(&menu, 1));

    // The opener holds a reference to the local list, so it must be withdrawn before the test
    // returns. EXPECT_NO_THROW does not end the test, so this line is reached even if the click
    // throws.
    InteropHost::setDocumentOpener({});
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("File not found: \"/no/such/folder/guide.pdf\""));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Warning Message"));
}

TEST_F(ReferencesTest, TheSourceListIsOpenedThenTheSubMenuRebuilt) {
    RegisterScreen(QStringLiteral("frmReferencesList"), [] {
        auto screen = std::make_unique<QDialog>();
        screen->setObjectName(QStringLiteral("frmReferencesList"));
        return screen;
    });
    for (const char* name : {"A", "B", "C", "D", "E"}) addSource(QString::fromLatin1(name), QStringLiteral("https://e.org"));
    Load_References(&menu);
    // The rows go while the screen is open, so B, C, D can only appear if the rebuild comes after
    // the screen has closed.
    scriptedUi().onShow(QStringLiteral("frmReferencesList"), [&](QDialog&) {
        execute(QStringLiteral("delete from ReferenceSources where ReferenceDescription in ('A', 'E')"));
        return int(QDialog::Accepted);
    });
    interop->accessLevel = 2;

    mnuReferenceSources_Click(&menu);

    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{"frmReferencesList"});
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("QueryAccessLevel(frmReferencesList)")));
    EXPECT_EQ(captions(), (QStringList{"B", "C", "D"}));

    // A user without access to the list sees nothing open; the sub-menu is rebuilt all the same.
    scriptedUi().reset();
    interop->accessLevel = 0;
    // The menu last showed B, C, D; without this change a skipped rebuild would look the same as a
    // done one.
    execute(QStringLiteral("delete from ReferenceSources where ReferenceDescription = 'B'"));
    mnuReferenceSources_Click(&menu);
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    EXPECT_EQ(captions(), (QStringList{"C", "D"}));
}

} // namespace
} // namespace tavrel

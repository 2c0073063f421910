// The reference source list and editor, and the patient resource editor as
// the dispatcher opens it.
#include "codes/frmPtResourceRules.h"
#include "codes/frmReferencesList.h"
#include "codes/frmReferencesMaintain.h"
#include "codes/registerCodes.h"
#include "core/DataGrid.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "host/InteropHost.h"
#include "shell/modCallForms.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>

namespace tavrel::test {
namespace {

// Runs the reference list, its maintenance dialog and the patient resource editor against a test
// database, with a scripted user in place of a real one. A test stores its rows, sets the globals
// for user, site and level, and registers the steps for a dialog before the click that shows it,
// because those steps run inside that click. Answers to questions are queued ahead for the same
// reason. Afterwards the test compares the recorded messages, the stored rows and the AuditTrail
// rows. The globals outlive each test, so the fixture sets them again every time.
class EditorsTest : public DbTest {
protected:
    // The database base class is set up first. Level 3 and auditing on are the starting point, so
    // a test for restricted use lowers one value itself, and a test expecting no audit row shows
    // that the action writes none rather than that auditing was off.
    void SetUp() override {
        DbTest::SetUp();
        interop = &FakeInterop::install();
        installFakeSettings();
        registerCodes();
        gUserID = QStringLiteral("jdoe");
        gOrgID = QStringLiteral("NICU1");
        gSecurityLevel = 3;
        gAuditTrailOn = true;
        scriptedUi().messages.clear();
    }
    // An error that the code under test recorded in gErrDescription fails the test even if no
    // expectation looked for it. ADD_FAILURE does not stop the function, so the clean-up below
    // still runs.
    void TearDown() override {
        if (!gErrDescription.isEmpty())
            ADD_FAILURE() << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
        // The list form is destroyed before the base class takes the database down.
        list.reset();
        gAuditTrailOn = false;
        DbTest::TearDown();
    }
    // The cast is unchecked, so Screen must be the class that is really shown under this name. The
    // steps are copied into the handler, but whatever they capture by reference must still exist
    // when the dialog is shown.
    template <class Screen>
    void whenShown(const QString& name, std::function<void(Screen&)> steps) {
        scriptedUi().onShow(name, [steps](QDialog& d) {
            steps(static_cast<Screen&>(d));
            return 0;
        });
    }
    // The key comes back from the insert itself through the returning clause, so a test can
    // compare it with the key text in the audit rows. UpdatedBy is left unset, which later shows
    // as a blank old value in the change audit.
    int addSource(const QString& description, const QString& location, const QString& org = QStringLiteral("NICU1")) {
        return scalar(QStringLiteral("insert into ReferenceSources (OrgID, ReferenceDescription, ReferenceLocation) "
                                     "values ($1, $2, $3) returning ReferenceSourceID"),
                      {org, description, location})
            .toInt();
    }
    // Reading also empties the record, so each call returns only what was shown since the last
    // one. A second call without new messages gives an empty list; keep the result if it is needed
    // twice.
    QStringList texts() {
        QStringList out;
        for (const ShownMessage& m : scriptedUi().messages) out.append(m.text);
        scriptedUi().messages.clear();
        return out;
    }
    // Opens the patient resource editor as the record picker does.
    void openResource(std::int32_t key, std::function<void(frmPtResourceRules&)> steps) {
        // Key 0 stands for a new resource and selects add mode; any other key opens that stored
        // resource for editing. Both globals are set before Call_Form, and after a save of a new
        // resource the second one holds the key it was given.
        gFindMode = key ? QStringLiteral("edit") : QStringLiteral("add");
        gPatientResourceRuleID = key;
        whenShown<frmPtResourceRules>(QStringLiteral("frmPtResourceRules"), steps);
        Call_Form(QStringLiteral("frmptresourcerules"), false, {}, {}, QStringLiteral("PatientResources"));
    }

    // Kept so that a test can change the access level the fake reports, as the last test here
    // does.
    FakeInteropState* interop = nullptr;
    std::unique_ptr<frmReferencesList> list;
};

TEST_F(EditorsTest, TheListShowsTheSitesSourcesAndStopsAtThirtyFive) {
    // A source of another site makes 36 stored rows, of which the list must show 35.
    addSource(QStringLiteral("Other site"), QStringLiteral("https://x.org"), QStringLiteral("OTHER"));
    // The number is padded to two digits, so 1 becomes \"Source 01\" and the order by text is the
    // same as the order by number.
    for (int i = 1; i <= 35; ++i) addSource(QStringLiteral("Source %1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("https://e.org"));
    list = std::make_unique<frmReferencesList>();
    EXPECT_EQ(list->windowTitle(), QStringLiteral("References   -  LOGGED IN USERID: jdoe"));
    ASSERT_EQ(list->grdReferences->rowCount(), 35);
    EXPECT_EQ(list->grdReferences->text(0, 0), QStringLiteral("Source 01"));
    // With 35 rows already listed, Add answers with the limit message, and that is the only
    // message recorded.
    list->cmdAdd_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("A maximum of 35 reference sources are allowed."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Warning Message"));
}

TEST_F(EditorsTest, ANewSourceIsValidatedThenStoredWithoutAudit) {
    list = std::make_unique<frmReferencesList>();
    // With no source listed there is nothing to view, so the button starts disabled; it is checked
    // again after the add.
    EXPECT_FALSE(list->cmdView->isEnabled());
    // All three presses of OK happen in one showing of the dialog, since a refused press leaves it
    // usable. On the first press both fields are unusable but only the description is reported, so
    // the description is checked before the file, and three blanks count as blank.
    whenShown<frmReferencesMaintain>(QStringLiteral("frmReferencesMaintain"), [&](frmReferencesMaintain& e) {
        e.txtDescription->setText(QStringLiteral("   "));
        e.cmdOK_Click();
        e.txtDescription->setText(QStringLiteral("Nomogram"));
        e.cmdOK_Click();
        e.txtFile->setText(QStringLiteral("https://example.org/nomogram"));
        e.cmdOK_Click();
    });
    list->cmdAdd_Click();
    EXPECT_EQ(texts(), (QStringList{"Description cannot be blank.", "File cannot be blank."}));
    EXPECT_EQ(scalar("select OrgID || '|' || ReferenceLocation || '|' || UpdatedBy from ReferenceSources"),
              QStringLiteral("NICU1|https://example.org/nomogram|jdoe"));
    // Auditing is on, yet adding a source writes no audit row; only changes and deletions do.
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
    EXPECT_EQ(list->grdReferences->rowCount(), 1);
    EXPECT_TRUE(list->cmdView->isEnabled());
}

TEST_F(EditorsTest, AChangedSourceAndADeletedOneWriteTheirAuditRows) {
    const int key = addSource(QStringLiteral("Nomogram"), QStringLiteral("https://e.org/a"));
    list = std::make_unique<frmReferencesList>();
    // No row is current yet, so Edit explains how to select one instead of opening the dialog.
    list->cmdEdit_Click();
    EXPECT_EQ(texts(), QStringList{QStringLiteral(
                           "No reference was selected.\r\nClick on the grey square to the left \r\nof the reference "
                           "you wish to select.")});
    list->grdReferences->setCurrentRow(0);
    whenShown<frmReferencesMaintain>(QStringLiteral("frmReferencesMaintain"), [](frmReferencesMaintain& e) {
        EXPECT_EQ(e.txtDescription->text(), QStringLiteral("Nomogram"));
        e.txtFile->setText(QStringLiteral("https://e.org/b"));
        e.cmdOK_Click();
    });
    list->cmdEdit_Click();
    const QString k = QString::number(key);
    // The change row ends its key text with one blank, while the delete row below has two blanks
    // before the key and three after it. The two forms differ and are compared exactly.
    EXPECT_EQ(scalar("select TableKeyLiterals from AuditTrail where UpdateType = 'Chg'"),
              QStringLiteral("ReferenceSourceID: ") + k + u' ');
    // Each changed column is listed as name, old value and new value, each closed by µ. The old
    // UpdatedBy was never set and appears as a single blank. Only the start is compared, so
    // anything listed after UpdatedBy is left open.
    EXPECT_TRUE(scalar("select listchanges from AuditTrail where UpdateType = 'Chg'")
                    .toString()
                    .startsWith(QStringLiteral("ReferenceLocationµhttps://e.org/aµhttps://e.org/bµUpdatedByµ µjdoeµ")));

    list->grdReferences->setCurrentRow(0);
    // The answer is queued first because the question is asked and answered inside the click.
    scriptedUi().answer(vbYes);
    list->cmdDelete_Click();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Are you sure you want to delete the Nomogram reference?")});
    EXPECT_EQ(scalar("select count(*) from ReferenceSources").toInt(), 0);
    EXPECT_EQ(scalar("select tableKey || '|' || TableKeyLiterals from AuditTrail where UpdateType = 'Del'"),
              k + QStringLiteral("|ReferenceSourceID:  ") + k + QStringLiteral("   "));
}

// Another workstation deletes the source while it is being edited: Save is
// told, nothing is stored again, no audit row, and the program runs on.
TEST_F(EditorsTest, ASourceDeletedElsewhereWhileEditedIsToldOnSave) {
    addSource(QStringLiteral("Nomogram"), QStringLiteral("https://e.org/a"));
    list = std::make_unique<frmReferencesList>();
    list->grdReferences->setCurrentRow(0);
    whenShown<frmReferencesMaintain>(QStringLiteral("frmReferencesMaintain"), [this](frmReferencesMaintain& e) {
        // The row is removed after the dialog has loaded it, so the save works from a source that
        // is no longer stored.
        otherWorkstation()->Execute(QStringLiteral("delete from ReferenceSources"));
        e.txtFile->setText(QStringLiteral("https://e.org/b"));
        EXPECT_NO_THROW(e.cmdOK_Click());
    });
    list->cmdEdit_Click();
    // Taken into a variable because texts() empties the record, and the size check must stop the
    // test before told[0] is read from an empty list.
    const QStringList told = texts();
    ASSERT_EQ(told.size(), 1) << told.join(u'|').toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Your changes were not made."))) << told[0].toStdString();
    // Zero rows shows that the save did not put the deleted source back by inserting it.
    EXPECT_EQ(scalar("select count(*) from ReferenceSources").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
    for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
}

TEST_F(EditorsTest, AViewingUserCanOpenButNotChangeTheSources) {
    addSource(QStringLiteral("Nomogram"), QStringLiteral("https://e.org/a"));
    // The level has to be lowered before the list is built, as the button states are examined
    // straight after construction.
    gSecurityLevel = 1;
    list = std::make_unique<frmReferencesList>();
    EXPECT_FALSE(list->cmdAdd->isEnabled());
    EXPECT_FALSE(list->cmdDelete->isEnabled());
    list->grdReferences->setCurrentRow(0);
    whenShown<frmReferencesMaintain>(QStringLiteral("frmReferencesMaintain"), [](frmReferencesMaintain& e) {
        EXPECT_FALSE(e.cmdOK->isEnabled());
        e.txtFile->setText(QStringLiteral("https://e.org/b"));
        // The handler is called directly although the button is disabled, so the save itself has
        // to refuse and not rely on the button.
        e.cmdOK_Click();
        e.cmdCancel_Click();
    });
    list->cmdEdit_Click();
    // Yes is queued in case the delete asks, so the row surviving means that the level stopped it
    // and not a missing answer.
    scriptedUi().answer(vbYes);
    list->cmdDelete_Click();
    EXPECT_EQ(scalar("select ReferenceLocation from ReferenceSources"), QStringLiteral("https://e.org/a"));
}

TEST_F(EditorsTest, OnlyWebAddressesAndExistingDocumentsOpen) {
    QList<QUrl> opened;
    // The opener only notes the address and reports success, so no browser or program is started.
    // It refers to the local list above, so it must not stay registered after this test.
    InteropHost::setDocumentOpener([&opened](const QUrl& url) { opened << url; return true; });
    installInteropHost();
    resetInterop();
    addSource(QStringLiteral("A"), QStringLiteral("https://example.org/guide"));
    addSource(QStringLiteral("B"), QStringLiteral("calc.exe"));
    list = std::make_unique<frmReferencesList>();
    list->grdReferences->setCurrentRow(0);
    list->cmdView_Click();
    list->grdReferences->setCurrentRow(1);
    list->cmdView_Click();
    // The opener is removed before the first ASSERT, which returns from the test when it fails and
    // would otherwise leave a reference to a dead list behind.
    InteropHost::setDocumentOpener({});
    resetInterop();
    // Only the web address reached the opener. The entry calc.exe is not a web address and
    // produced one warning instead.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/guide")));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Warning Message"));
}

TEST_F(EditorsTest, ANewResourceTakesTheNextKeyOverEveryOrganisation) {
    // The highest stored key is 7, so the new resource is expected at 8; the gap between 3 and 7
    // is not filled.
    execute("insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) values "
            "(3, 'OTHER', 'Feeding', 'a.pdf'), (7, 'NICU1', 'Sleep', 'b.pdf')");
    openResource(0, [](frmPtResourceRules& e) {
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Patient Education Resource Rules   -  LOGGED IN USER ID: jdoe"));
        EXPECT_FALSE(e.cmdDelete->isEnabled());
        e.txtFile->setText(QStringLiteral("c.pdf"));
        e.cmdApply_Click();
        // Feeding belongs to the site OTHER and is still refused here, so descriptions must be
        // unique over all sites.
        e.txtResourceDesc->setText(QStringLiteral("Feeding"));
        e.cmdApply_Click();
        e.txtResourceDesc->setText(QStringLiteral("Bathing"));
        e.cmdOK_Click();
    });
    EXPECT_EQ(texts(), (QStringList{"A Description name must be entered.",
                                    "This Description is used by another Patient Resource.  You must enter a unique "
                                    "Description."}));
    EXPECT_EQ(scalar("select PatientResourceRuleID from PatientResources where ResourceDescription = 'Bathing'").toInt(), 8);
    EXPECT_EQ(gPatientResourceRuleID, 8);
    EXPECT_EQ(scalar("select count(*) from AuditTrail").toInt(), 0);
}

TEST_F(EditorsTest, AKeyTakenMeanwhileMovesTheNewResourceToTheNextKey) {
    execute("insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) values "
            "(1, 'NICU1', 'Sleep', 'b.pdf')");
    // Another workstation stores the key this save read, once, just before this save's insert.
    execute("create sequence KeyThief");
    // The sequence limits the theft to one time, because nextval is not undone when an insert
    // fails. The inner insert fires the trigger again, but its description is Walks, so it passes
    // straight through and does not recurse.
    execute("create function steal_key() returns trigger language plpgsql as $$ begin "
            "if NEW.ResourceDescription = 'Bathing' then if nextval('KeyThief') = 1 then "
            "insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) "
            "values (NEW.PatientResourceRuleID, 'NICU1', 'Walks', 'd.pdf'); end if; end if; return NEW; end $$");
    execute("create trigger steal before insert on PatientResources for each row execute function steal_key()");
    openResource(0, [](frmPtResourceRules& e) {
        e.txtResourceDesc->setText(QStringLiteral("Bathing"));
        e.txtFile->setText(QStringLiteral("c.pdf"));
        e.cmdOK_Click();
    });
    // The collision is settled without a word to the user. Key 1 was stored, so the save tried 2,
    // found it taken and ended at 3.
    EXPECT_TRUE(texts().isEmpty());
    EXPECT_EQ(scalar("select PatientResourceRuleID from PatientResources where ResourceDescription = 'Bathing'").toInt(), 3);
    EXPECT_EQ(gPatientResourceRuleID, 3);
}

TEST_F(EditorsTest, DeletingAResourceTakesItsParametersInOneTransaction) {
    execute("insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) values "
            "(4, 'NICU1', 'Sleep', 'b.pdf'), (5, 'NICU1', 'Feeding', 'c.pdf')");
    // Parameters 1 and 2 hang on resource 4, one of them under another site, and parameter 3 hangs
    // on resource 5. Deleting resource 4 must take both of its parameters and leave the third.
    execute("insert into PatientResourceParmRules (PatientResourceParmRuleID, OrgID, PatientResourceRuleID) values "
            "(1, 'NICU1', 4), (2, 'OTHER', 4), (3, 'NICU1', 5)");
    scriptedUi().answer(vbYes);
    openResource(4, [](frmPtResourceRules& e) {
        EXPECT_TRUE(e.cmdDelete->isEnabled());
        // An edit that was not saved is pending when Delete is pressed; it must not hinder the
        // deletion.
        e.txtResourceDesc->setText(QStringLiteral("Not stored"));
        e.cmdDelete_Click();
    });
    // The keys are joined into one text and then read as a number. If both rows were left, the
    // text \"4,5\" would convert to 0, so 5 means that exactly that row remains.
    EXPECT_EQ(scalar("select string_agg(PatientResourceRuleID::text, ',') from PatientResources").toInt(), 5);
    EXPECT_EQ(scalar("select string_agg(PatientResourceParmRuleID::text, ',') from PatientResourceParmRules"),
              QStringLiteral("3"));
    EXPECT_EQ(scalar("select count(*) from AuditTrail where UpdateType = 'Del' and TableName = 'PatientResources'").toInt(), 1);
}

// The picker lists every site's resources: a save keeps the row's site, and only this site's (or
// nobody's) resource can be deleted here.
TEST_F(EditorsTest, AResourceKeepsItsSiteWhenSavedAndAnotherSitesIsNeverDeleted) {
    const struct {
        const char* site;   // nullptr: no site
        bool deletable;
    } cases[] = {{"NICU1", true}, {"OTHER", false}, {nullptr, true}};
    int key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site ? c.site : "no site");
        // An invalid QVariant is bound as null, which stores a resource that belongs to no site.
        const QVariant site = c.site ? QVariant(QString::fromLatin1(c.site)) : QVariant();
        // Values in braces are evaluated from left to right, so the key is raised before the
        // description uses it: the first case stores key 1 as \"Sleep 1\".
        execute("insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) values "
                "($1, $2, $3, 'b.pdf')",
                {++key, site, QStringLiteral("Sleep %1").arg(key)});
        openResource(key, [&](frmPtResourceRules& e) {
            EXPECT_EQ(e.cmdDelete->isEnabled(), c.deletable);
            e.txtResourceDesc->setText(QStringLiteral("Changed %1").arg(key));
            e.cmdApply_Click();
            // Asked again after Apply because a save that wrote the user's own site into the row
            // would make another site's resource deletable.
            EXPECT_EQ(e.cmdDelete->isEnabled(), c.deletable);
            // An answer is queued only where a question is expected, so none is left over for a
            // later case.
            if (c.deletable) scriptedUi().answer(vbYes);
            e.cmdDelete_Click();
        });
        EXPECT_EQ(texts(), c.deletable ? QStringList{QStringLiteral("Are you sure you want to delete this rule?")}
                                       : QStringList{});
        // A row without a site reads as \"-\", while a missing row gives an invalid value. Without
        // coalesce the two could not be told apart clearly.
        const QVariant stored =
            scalar("select coalesce(OrgID, '-') from PatientResources where PatientResourceRuleID = $1", {key});
        if (c.deletable) {
            EXPECT_FALSE(stored.isValid());
        } else {
            EXPECT_EQ(stored.toString(), QString::fromLatin1(c.site));
            EXPECT_EQ(scalar("select ResourceDescription from PatientResources where PatientResourceRuleID = $1", {key})
                          .toString(),
                      QStringLiteral("Changed %1").arg(key));
        }
    }
}

TEST_F(EditorsTest, BelowLevelThreeTheResourceOnlyShows) {
    execute("insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) values "
            "(4, 'NICU1', 'Sleep', 'b.pdf')");
    // This editor is restricted through the access level that the interop reports; gSecurityLevel
    // stays at 3 here.
    interop->accessLevel = 2;
    openResource(4, [](frmPtResourceRules& e) {
        EXPECT_FALSE(e.cmdApply->isEnabled());
        EXPECT_FALSE(e.cmdOK->isEnabled());
        EXPECT_FALSE(e.cmdDelete->isEnabled());
        e.txtResourceDesc->setText(QStringLiteral("Changed"));
        // Save is called directly, past the disabled buttons, and must leave the stored
        // description alone.
        e.Save();
        // The parameters open for viewing without the resource being stored.
        e.cmdCreateParams_Click();
        e.cmdCancel_Click();
    });
    EXPECT_EQ(scalar("select ResourceDescription from PatientResources"), QStringLiteral("Sleep"));
    EXPECT_EQ(std::count(scriptedUi().shownScreens.begin(), scriptedUi().shownScreens.end(), QStringLiteral("frmRuleParms")), 1);
}

} // namespace
} // namespace tavrel::test

// Two workstations on one database, the second held or committed by the
// server: every row a road stores has its parent, every parent a road deletes
// leaves no row behind, and each refusal is told in words.
#include "codes/CodeMaintenanceFixture.h"

#include "calc/frmDataExtractDataPoints.h"
#include "data/ConnectionWatch.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmTemplatesMaintain.h"
#include "notes/modNoteTemplates.h"
#include "patients/modDeleteInfant.h"
#include "patients/modPatientListQueries.h"
#include "support/HeldTransaction.h"
#include "support/References.h"

#include <functional>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Plays races between the program's screens and a second database session, then checks the stored
// rows and the message for each outcome. A typical case stores its starting rows, opens a screen
// whose data is about to go stale, lets other() make the rival change, and presses or drops. The
// rival either commits at once or stays open until the session in mSelf waits for it, so SetUp
// records that session before a race starts. The cases run in order on one database, so each must
// cope with rows left by those before it.
class ReferenceRaces : public test::CodeMaintenanceTest {
protected:
    void SetUp() override {
        CodeMaintenanceTest::SetUp();
        interop->accessLevel = 4;
        gSecurityLevel = 3;
        // The server process of the connection that runs this query. It has to be the connection
        // the presses use, or a held transaction would watch for the wrong session's wait.
        mSelf = scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
    }

    // The template's id and both recordsets are set up before Form_Load runs. What is read here is
    // what the editor goes on believing after another session changes the tables, which is the
    // stale state the cases need.
    std::unique_ptr<frmTemplatesMaintain> openTemplate(int templateID) {
        gTemplateID = templateID;
        OpenEditorRecordsets(templateID);
        OpenTemplateHeader(templateID);
        auto editor = std::make_unique<frmTemplatesMaintain>();
        editor->Form_Load();
        return editor;
    }
    // Makes the calls of a mouse drag in their order: start on the topic's row, move over the
    // lines grid, drop. It returns void because ASSERT_TRUE and FAIL need that; they leave this
    // function alone, so a caller carries on after a failed drop and its own checks must notice.
    static void dropTopic(frmTemplatesMaintain& e, const QString& topic) {
        for (int r = 0; r < e.grdNoteLineCodes->rowCount(); ++r) {
            if (e.grdNoteLineCodes->cellValue(r, QStringLiteral("NoteLineCodeID")).toString() != topic) continue;
            ASSERT_TRUE(e.grdNoteLineCodes_DragCell(r));
            e.grdNoteTemplateLines_DragOver(-1);
            e.grdNoteTemplateLines_DragDrop(QStringLiteral("NoteLineCodes"));
            return;
        }
        FAIL() << "no topic " << topic.toStdString();
    }
    // The extract's id goes into the global before Form_Load, as with the template editor, and the
    // screen keeps that id even when the extract is deleted behind it.
    std::unique_ptr<frmDataExtractDataPoints> openDataPoints(int extractID) {
        gDataExtractID = extractID;
        auto s = std::make_unique<frmDataExtractDataPoints>();
        s->Form_Load();
        return s;
    }
    static void dropCode(LineSetupScreen& s, const QString& code) {
        // The code is looked up by the field of the grid's first bound column, so nothing here is
        // tied to data points; the drop likewise names its source by the grid's own tag.
        const QString field = s.grdCodes->boundColumns()[0].field;
        for (int r = 0; r < s.grdCodes->rowCount(); ++r) {
            if (s.grdCodes->cellValue(r, field).toString() != code) continue;
            ASSERT_TRUE(s.codes_DragCell(r));
            s.lines_DragOver(-1);
            s.lines_DragDrop(s.grdCodes->tag);
            return;
        }
        FAIL() << "no code " << code.toStdString();
    }

    // What another workstation does: committed before the press, or held
    // open until the press waits for it.
    std::unique_ptr<test::HeldTransaction> other(const QString& statements, bool held) {
        auto t = std::make_unique<test::HeldTransaction>(mDatabase, statements);
        // Returns while the transaction is still open, because the press that will wait comes
        // later in the test. The caller keeps the returned object and calls finish() after the
        // press; its result tells whether the press really waited.
        if (held) t->commitOnceWaiting(mSelf);
        else t->commit();
        return t;
    }

    qlonglong mSelf = 0;
};

// Each race: what is stored before, what another workstation does (committed
// first, or held while the press waits), the press, and what the user is told.
TEST_F(ReferenceRaces, EachRaceStoresNoRowUnderAParentGoneAndIsToldInWords) {
    const QString templateGone =
        QStringLiteral("The template was deleted at another workstation.  Nothing was saved.");
    const QString extractGone = QStringLiteral("The extract was deleted at another workstation.  Nothing was saved.");
    struct Case {
        const char* name;
        // An ASSERT that fails inside run leaves that function only, so the loop still makes its
        // common checks and goes on to the next case.
        std::function<void()> run;
    };
    const Case cases[] = {
        {"Close on a stale empty count: a topic added meanwhile keeps the template",
         [&] {
             // The two timings reach the refusal differently: a committed topic is already there
             // to be read when Close is pressed, while a held one is invisible until Close has
             // waited for its commit.
             for (const bool held : {false, true}) {
                 SCOPED_TRACE(held ? "held" : "committed");
                 execute("delete from NoteTemplateLines; delete from NoteTemplateHeaders");
                 execute("insert into NoteTemplateHeaders (TemplateID, TemplateDescription, UserID, AllUsers) "
                         "values (3, 'Daily', 'jdoe', 0)");
                 // Opened while the template has no topics, so the editor's count is zero when the
                 // other workstation adds one.
                 auto editor = openTemplate(3);
                 auto b = other(QStringLiteral("insert into NoteTemplateLines (TemplateLineID, TemplateID, "
                                               "NoteLineCodeID, ProblemNumber) values (1, 3, 'RESP', 1)"),
                                held);
                 scriptedUi().reset();
                 // Answers the question Close asks, which is messages[0]; the refusal is therefore
                 // messages[1]. It is queued after reset(), which clears away what opening the
                 // editor left.
                 scriptedUi().answer(vbYes);
                 editor->cmdClose_Click();
                 if (held) EXPECT_TRUE(b->finish()) << "Close did not wait for the topic's insert";
                 ASSERT_EQ(scriptedUi().messages.size(), 2u);
                 EXPECT_EQ(scriptedUi().messages[1].text,
                           QStringLiteral("The template has topics added at another workstation.  It was not "
                                          "deleted."));
                 EXPECT_EQ(scalar("select count(*) from NoteTemplateHeaders where TemplateID = 3").toInt(), 1);
                 // The topic that stays is the other workstation's, still under its header: Close
                 // removed neither.
                 EXPECT_EQ(scalar("select count(*) from NoteTemplateLines where TemplateID = 3").toInt(), 1);
             }
         }},
        {"a topic dropped after its template's delete and the next New template's creation",
         [&] {
             execute("delete from NoteTemplateLines; delete from NoteTemplateHeaders");
             // The template to be deleted has the highest key. With 1 and 2 left, a key taken as
             // highest plus one would be 3 again, and the stale editor's topic would land under
             // Weekly.
             execute("insert into NoteTemplateHeaders (TemplateID, TemplateDescription, UserID, AllUsers) "
                     "values (1, 'Admission', 'jdoe', 0), (2, 'Discharge', 'jdoe', 0), (3, 'Daily', 'jdoe', 0)");
             auto editor = openTemplate(3);
             other(QStringLiteral("delete from NoteTemplateHeaders where TemplateID = 3"), false);
             const std::optional<std::int32_t> weekly = CreateTemplateHeader(QStringLiteral("Weekly"), false);
             // Guards the dereference below, as CreateTemplateHeader may come back without a key.
             ASSERT_TRUE(weekly);
             EXPECT_GT(*weekly, 3) << "the deleted template's key came back";
             scriptedUi().reset();
             // The editor still holds template 3, which is gone, while Weekly exists under a
             // higher key. The drop must be refused and not find a parent in the new template.
             dropTopic(*editor, QStringLiteral("RESP"));
             ASSERT_EQ(scriptedUi().messages.size(), 1u);
             EXPECT_EQ(scriptedUi().messages[0].text, templateGone);
             EXPECT_EQ(scalar("select count(*) from NoteTemplateLines").toInt(), 0);
         }},
        {"a data point dropped after its extract's delete and a new extract's creation",
         [&] {
             execute("delete from DataExtractDataPoints; delete from DataExtracts");
             // The same trap as with the templates: once 7 is deleted the highest key is 6, and
             // counting on from there would give 7 a second time.
             execute("insert into DataExtracts (DataExtractID, OrgID) values (6, 'NICU1'), (7, 'NICU1')");
             auto screen = openDataPoints(7);
             other(QStringLiteral("delete from DataExtracts where DataExtractID = 7"), false);
             const std::int32_t created =
                 NewKey(DE1().CNN1, QStringLiteral("DataExtracts"), QStringLiteral("DataExtractID"));
             EXPECT_GT(created, 7) << "the deleted extract's key came back";
             // NewKey yields just the number, so the row is stored here. Without it there would be
             // no new extract for the stale screen's data point to fall under by mistake.
             execute("insert into DataExtracts (DataExtractID, OrgID) values ($1, 'NICU1')", {created});
             scriptedUi().reset();
             dropCode(*screen, QStringLiteral("Apgar5Min"));
             ASSERT_EQ(scriptedUi().messages.size(), 1u);
             EXPECT_EQ(scriptedUi().messages[0].text, extractGone);
             EXPECT_EQ(scalar("select count(*) from DataExtractDataPoints").toInt(), 0);
         }},
        {"a data point dropped after its extract's delete",
         [&] {
             for (const bool held : {false, true}) {
                 SCOPED_TRACE(held ? "held" : "committed");
                 execute("delete from DataExtractDataPoints; delete from DataExtracts");
                 execute("insert into DataExtracts (DataExtractID, OrgID) values (7, 'NICU1')");
                 auto screen = openDataPoints(7);
                 // Locks the extract's row, then deletes it. When held, the drop has to wait on
                 // that row and, after the commit, find extract 7 gone; when committed, it is gone
                 // before the drop begins.
                 auto b = other(QStringLiteral("select 1 from DataExtracts where DataExtractID = 7 for update; "
                                               "delete from DataExtracts where DataExtractID = 7"),
                                held);
                 scriptedUi().reset();
                 dropCode(*screen, QStringLiteral("Apgar5Min"));
                 if (held) EXPECT_TRUE(b->finish()) << "the drop did not wait for the extract's delete";
                 ASSERT_EQ(scriptedUi().messages.size(), 1u);
                 EXPECT_EQ(scriptedUi().messages[0].text, extractGone);
                 EXPECT_EQ(scalar("select count(*) from DataExtractDataPoints").toInt(), 0);
             }
         }},
        {"the same data point dropped at two workstations at once is stored once",
         [&] {
             // The other workstation holds the extract as the program does,
             // or is a writer that holds nothing (the table's key waits then).
             for (const bool asTheProgram : {true, false}) {
                 // In the first pass both sessions want the same lock on the extract's row, so the
                 // drop waits there, before its insert. In the second the rival has not taken that
                 // lock, and the drop is stopped later, by the rival's uncommitted row with the
                 // same key values.
                 SCOPED_TRACE(asTheProgram ? "held as the program holds" : "a writer holding nothing");
                 execute("delete from DataExtractDataPoints; delete from DataExtracts");
                 execute("insert into DataExtracts (DataExtractID, OrgID) values (7, 'NICU1')");
                 auto screen = openDataPoints(7);
                 // %1 becomes either the locking select or nothing. In PostgreSQL "for no key
                 // update" conflicts with itself, so two sessions that take it on one extract go
                 // one after the other.
                 auto b = other(QStringLiteral("%1insert into DataExtractDataPoints (DataExtractDataPointID, "
                                               "DataExtractID, DataPointCodeID, AltAbbreviation, SortSeq) values "
                                               "(90, 7, 'Apgar5Min', 'Apgar5Min', 1)")
                                    .arg(asTheProgram ? QStringLiteral("select 1 from DataExtracts where "
                                                                       "DataExtractID = 7 for no key update; ")
                                                      : QString()),
                                true);
                 scriptedUi().reset();
                 dropCode(*screen, QStringLiteral("Apgar5Min"));
                 EXPECT_TRUE(b->finish()) << "the drop did not wait for the other workstation";
                 ASSERT_EQ(scriptedUi().messages.size(), 1u);
                 EXPECT_EQ(scriptedUi().messages[0].text,
                           QStringLiteral("Data point Apgar5Min  already exists in the extract."));
                 // The one row is the other workstation's; the drop was told of it and added none.
                 EXPECT_EQ(scalar("select count(*) from DataExtractDataPoints").toInt(), 1);
             }
         }},
        {"a classification saved after its classifier's delete",
         [&] {
             addProblem(QStringLiteral("P1"), QStringLiteral("Apnea"));
             addClassifier(QStringLiteral("C1"), QStringLiteral("Census"), true, false);
             frmCodeMaintenance& s = openCode(problemCodes(), QStringLiteral("P1"));
             // Committed before the tick, so the open screen still offers C1 although its row is
             // gone, and Apply is the first step that can find out.
             other(QStringLiteral("delete from CodeClassifiers where CodeClassifierID = 'C1'"), false);
             scriptedUi().reset();
             tickClassifier(QStringLiteral("C1"));
             s.cmdApply_Click();
             // Guards back(), which may not be called on an empty list. The last message is
             // compared because the screen may have told something before it.
             ASSERT_FALSE(messages().empty());
             EXPECT_EQ(messages().back().text,
                       QStringLiteral("The classifier was deleted at another workstation.  Nothing was saved."));
             EXPECT_EQ(scalar("select count(*) from CodeClassifications").toInt(), 0);
             // The screen belongs to the fixture and would outlive this case, so it is closed here
             // before the next case opens its own.
             maintenance.reset();
         }},
        {"a classification in flight while the classifier's delete waits",
         [&] {
             // Classifications go before classifiers, and C1 is then stored anew for this case.
             execute("delete from CodeClassifications; delete from CodeClassifiers");
             addClassifier(QStringLiteral("C1"), QStringLiteral("Census"), true, false);
             open(QStringLiteral("codeclassifiers"));
             // The classification is not yet committed, so a plain count made by the delete would
             // find none. The delete has to wait for the insert and look again, or the
             // classification would be left without its classifier.
             auto b = other(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) "
                                           "values ('C1', 'ProblemCodes', 'P1')"),
                            true);
             scriptedUi().reset();
             deleteCode(QStringLiteral("C1"));
             EXPECT_TRUE(b->finish()) << "the delete did not wait for the classification's insert";
             ASSERT_FALSE(messages().empty());
             EXPECT_EQ(messages().back().text,
                       QStringLiteral("The classification code you are attempting to delete is being used to "
                                      "classify the following type of codes: ProblemCodes.  It was not deleted; "
                                      "press Delete again to be asked whether these classifications go with it."));
             // Classifier and classification both stay: this press is refused, and it takes
             // another press to be asked about deleting the two together.
             EXPECT_EQ(scalar("select count(*) from CodeClassifiers").toInt(), 1);
             EXPECT_EQ(scalar("select count(*) from CodeClassifications").toInt(), 1);
             screen.reset();
         }},
        {"a diagnosis in flight under Delete infant",
         [&] {
             execute("insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values "
                     "('NICU1', 100, 'Doe', 'Ann', '0100')");
             // Left uncommitted while the delete runs, so the diagnosis cannot be seen until the
             // delete has waited for it.
             auto b = other(QStringLiteral("insert into InfantProblems (OrgID, InfantProblemID, PatientID) values "
                                           "('NICU1', 1, 100)"),
                            true);
             scriptedUi().reset();
             // Agrees to the delete's own question, messages[0]; the refusal over the diagnosis
             // follows as messages[1].
             scriptedUi().answer(vbYes);
             EXPECT_FALSE(DeleteInfant(100));
             EXPECT_TRUE(b->finish()) << "the delete did not wait for the diagnosis";
             ASSERT_EQ(scriptedUi().messages.size(), 2u);
             EXPECT_EQ(scriptedUi().messages[1].text,
                       QStringLiteral("Delete cannot proceed because diagnoses exist for this patient."));
             EXPECT_EQ(scalar("select count(*) from Infants where PatientID = 100").toInt(), 1);
             // The next case expects two infants in its list and none at its end, so infant 100
             // has to go, after the diagnosis that refers to it.
             execute("delete from InfantProblems; delete from Infants");
         }},
        {"a merge begun before the never-admitted list was read and committed after it",
         [&] {
             // Infant 102 is the merge's source and 101 its target. The history row starts without
             // a MergeRunOn, which the merge below fills in.
             execute("insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values "
                     "('NICU1', 101, 'Doe', 'Ann', '0101'), ('NICU1', 102, 'Doe', 'Bo', '0102')");
             execute("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, "
                     "SourceFirstName, SourceLastName, SourceMRN) values (1, 'NICU1', 102, 101, 'Bo', 'Doe', '0102')");
             // The merge runs (its second stamped before the list is read) and holds on.
             test::HeldTransaction merge(mDatabase,
                                         QStringLiteral("update MergeHistory set MergeRunOn = localtimestamp - "
                                                        "interval '1 minute' where MergeHistoryID = 1; "
                                                        "delete from Infants where PatientID = 102"));
             scriptedUi().reset();
             scriptedUi().answer(vbYes);   // list every never-admitted infant
             ListRows rows = ListRows::fresh();
             QString listSnapshot;
             ASSERT_TRUE(Load_Grid_From_Infants(rows, PatientListCriteria{}, &listSnapshot));
             // Both infants are listed, as the delete of 102 is not committed and a reader in
             // PostgreSQL neither sees it nor waits for it.
             EXPECT_EQ(rows.count(), 2);
             // From here on the merge carries a time a minute before the list's reading although
             // the list never saw it. Comparing the two times would let the delete through;
             // listSnapshot, taken with the list, tells what was visible to it.
             merge.commit();
             scriptedUi().reset();
             scriptedUi().answer(vbYes);
             // True does not mean that the infant was deleted: it is expected here, where 101
             // stays, and again below, where 101 goes.
             EXPECT_TRUE(DeleteInfant(101, QStringLiteral("frmNotesReview"), listSnapshot));
             ASSERT_EQ(scriptedUi().messages.size(), 2u);
             EXPECT_EQ(scriptedUi().messages[1].text,
                       QStringLiteral("The chart of Bo Doe (MRN 0102) has been merged into the infant at another "
                                      "workstation since the list was read.  Nothing was deleted."));
             EXPECT_EQ(scalar("select count(*) from Infants where PatientID = 101").toInt(), 1);
             // Read again after the merge, the list saw it: the infant goes.
             scriptedUi().reset();
             scriptedUi().answer(vbYes);
             rows = ListRows::fresh();
             // Fills listSnapshot afresh. Passing the earlier one to the next delete would have it
             // refused again for the same merge.
             ASSERT_TRUE(Load_Grid_From_Infants(rows, PatientListCriteria{}, &listSnapshot));
             // A second answer for a second question: the one before was for listing the
             // never-admitted infants, this one is for the delete.
             scriptedUi().answer(vbYes);
             EXPECT_TRUE(DeleteInfant(101, QStringLiteral("frmNotesReview"), listSnapshot));
             // Counts the whole table: 102 went with the merge and 101 with this delete.
             EXPECT_EQ(scalar("select count(*) from Infants").toInt(), 0);
         }},
    };
    // Stored once for the cases that drop or insert the topic RESP. The cases above are so far
    // just defined, so this still comes before the first of them runs.
    execute("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, SortSeq) values ('RESP', 'Respiratory', 1)");
    for (const Case& c : cases) {
        // Puts the case's name into each failure reported from here to the end of the pass,
        // including those inside run.
        SCOPED_TRACE(c.name);
        c.run();
        // Checked after each case, refused or not: a refusal must also have ended its transaction,
        // or its locks would reach into the next case.
        EXPECT_FALSE(cn().inTransaction());
        EXPECT_TRUE(scriptedUi().shownScreens.empty()) << "no critical display";
        EXPECT_EQ(scalar("select count(*) from CriticalErrorLog").toInt(), 0);
        EXPECT_EQ(test::rowsUnderNoParent(cn()), QStringList{});
    }
}

} // namespace
} // namespace tavrel

/*
 * Drives the toxicology entry screen against a test database, with scripted message boxes and fake
 * interop, and checks both what the screen shows and which rows are left behind. A test gets its
 * screen in one of two ways: openForUser builds it directly and loads it as a user would see it,
 * while startHidden goes through the dispatcher inside a lab transfer. The globals are the shared
 * state, and gLabTransferActive matters most: with it off, errors reach a user through message
 * boxes or end the program; with it on, they land in gInterfaceErrorFlag and gInterfaceErrorText.
 * A test that goes from a transfer back to a user must first end the transaction and clear that
 * flag.
 */
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/NamedCommandRows.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "interfaces/LabTransferHistory.h"
#include "labs/DataMomentBox.h"
#include "labs/LabStayForTests.h"
#include "labs/ResultGrid.h"
#include "labs/frmDrugScreen.h"
#include "labs/registerLabs.h"
#include "shell/modCallForms.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>

using namespace tavrel;
using test::ProgramEnded;
using test::scriptedUi;

namespace {

const QString kOrg = QStringLiteral("ORG1");
constexpr std::int32_t kPatient = 7;
constexpr std::int32_t kAdmit = 70;
const QString kCommand = QStringLiteral("DrugScreen");
// The summary the screen builds for two results. It pairs the description with the stored value,
// so it reads "None Det" where the grid shows "None Detected", and it follows the grid's
// alphabetical order whatever order the results were given in.
const QString kSummaryOfTwo = QStringLiteral("Amphetamine: Positive, Cocaine: None Det");

// Builds a moment with zero seconds. Entries stored through it therefore sit on a whole minute,
// which the duplicate test relies on.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0) {
    return makeDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Fixture for one patient (7) with one admission (70). It holds the fakes, stores entries straight
// into the tables, and offers the two ways to open a screen as well as readers for the grid, the
// result rows and the audit rows.
class DrugScreenTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &test::FakeInterop::install();
        interop->accessLevel = 3;
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        gOrgID = kOrg;
        gUserID = QStringLiteral("jdoe");
        gCurrentPatientID = kPatient;
        gCurrentAdmitID = kAdmit;
        gCurrentDate = makeDateTime(QDate(2026, 3, 2));
        // The 40 seconds let a test see that they are dropped: a new entry offers 09:15 and stores
        // 09:15:00.
        gCurrentTime = timeOnZeroDate(QTime(9, 15, 40));
        registerLabs();
        // The infant the entries are of: a lab save holds its row.
        execute("insert into Infants (OrgID, PatientID) values ('ORG1', 7)");
        // Its admission: a lab save holds that row too.
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                "('ORG1', 70, 7, '2026-01-01', '1899-12-30 08:00')");
        // The same moment as the admission row above. The test of a draw before the admission
        // expects this moment in its message, as 01/01/2026 08:00.
        loadLabStayForTests(at(2026, 1, 1, 8, 0), QDateTime());
        // Substances (one inactive) and specimen sources.
        execute(QStringLiteral("insert into ToxScreenCodes (ToxScreenCodeID, Description, Active) values "
                               "('COC', 'Cocaine', 1), ('AMP', 'Amphetamine', 1), ('OPI', 'Opiates', 0)"));
        // Both sources are active, so the source list holds two items. An inactive one would be
        // left out by the query in prepare.
        execute(QStringLiteral("insert into ToxScreenSources (SourceID, Description, SortOrder, Active) values "
                               "('U', 'Urine', 1, 1), ('M', 'Meconium', 2, 1)"));
    }

    // Screens that a test left loaded go first, while the stay and the base fixture's database are
    // still there. The registration and the stay follow, and the base class comes last.
    void TearDown() override {
        for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
        UnregisterScreen(QStringLiteral("frmDrugScreen"));
        releaseLabStayForTests();
        DbTest::TearDown();
    }

    // A stored drug screen with its results (code, result).
    void addEntry(std::int32_t id, const QDateTime& moment, const QList<QPair<QString, QString>>& results = {}) {
        // Date and time go into separate columns, the day at midnight and the time on the zero
        // date, because the screen's query joins them again with CombineDateTime. The source is
        // fixed to Urine and ResultSummary is left unset, so a summary found later was written by
        // the screen or by the test itself.
        execute(QStringLiteral("insert into DrugScreen (DrugScreenID, OrgID, PatientID, AdmitID, DataDate, DataTime, "
                               "Source) values ($1, $2, $3, $4, $5, $6, 'Urine')"),
                {id, kOrg, kPatient, kAdmit, makeDateTime(moment.date()), timeOnZeroDate(moment.time())});
        // Result keys are the largest key plus one, so they run on from 1 in list order, across
        // entries too. Tests count on this: an entry with three results in an empty table holds
        // keys 1 to 3, and a rewrite starts at 4.
        for (const auto& [code, result] : results)
            execute(QStringLiteral("insert into DrugScreenDetails (DrugScreenDetailsID, OrgID, DrugScreenID, "
                                   "ToxScreenCodeID, Result) values ((select coalesce(max(DrugScreenDetailsID), 0) + 1 "
                                   "from DrugScreenDetails), $1, $2, $3, $4)"),
                    {kOrg, id, code, result});
    }

    // Opens the two recordsets the screen works from, under their command names. This must come
    // before Form_Load. Entries are ordered by their moment, so moving to the last row puts the
    // screen on the latest entry.
    void prepare() {
        for (const auto& [command, sql] :
             {std::pair{kCommand, QStringLiteral("select * from DrugScreen where OrgID = $1 and PatientID = $2 and "
                                                  "AdmitID = $3 order by dbo.CombineDateTime(DataDate, DataTime)")},
              std::pair{QStringLiteral("FormCodes1"),
                        QStringLiteral("select * from ToxScreenSources where active = 1 order by SortOrder, Description")}}) {
            // The entry query alone has placeholders; the source query takes an empty value list.
            Recordset& rs = test::openNamedCommand(
                command, sql, command == kCommand ? QVariantList{kOrg, kPatient, kAdmit} : QVariantList{});
            // Both ends being true at once means that there are no rows, and then there is no last
            // row to move to.
            if (!(rs.bof() && rs.eof())) rs.MoveLast();
        }
    }

    // Opens the screen as a user, by default with rights to add and change. The levels and
    // recordsets must be in place before Form_Load, which is called by hand because the screen
    // isn't shown through the dispatcher. The caller owns the returned screen.
    std::unique_ptr<frmDrugScreen> openForUser(int level = 3, int level2 = 4) {
        gSecurityLevel = level;
        gSecurityLevel2 = level2;
        prepare();
        auto screen = std::make_unique<frmDrugScreen>();
        screen->Form_Load();
        return screen;
    }

    // Opens the screen as a lab transfer does. The first call raises the flag, sets both levels to
    // 4 and begins the transaction; later calls made while the flag is up join that same
    // transaction. The caller must end the transaction and clear the flag before going on as a
    // user. The pointer is only borrowed from the loaded screens and is null if none of that name
    // is loaded.
    frmDrugScreen* startHidden(const QString& mode = {}, const QDateTime& moment = zeroDateTime()) {
        if (!gLabTransferActive) {
            gLabTransferActive = true;
            gSecurityLevel = gSecurityLevel2 = 4;
            cn().BeginTrans();
        }
        Call_Form(QStringLiteral("frmDrugScreen"), true, mode, moment);
        return dynamic_cast<frmDrugScreen*>(LoadedLabScreen(QStringLiteral("frmDrugScreen")));
    }

    // The grid as (description, shown result) pairs.
    static QStringList gridRows(const frmDrugScreen& s) {
        // Reads the text as shown, not as stored: a stored "None Det" appears as "Cocaine=None
        // Detected", and a substance without a result as "Amphetamine=".
        QStringList rows;
        for (int row = 0; row < s.grdScreens->rowCount(); ++row)
            rows << s.grdScreens->text(row, 0) + u'=' + s.grdScreens->text(row, 1);
        return rows;
    }

    // A user's choice in the Results column of the substance's row.
    static void choose(frmDrugScreen& s, const QString& description, const QString& shown) {
        // Edits the first row with this description and leaves at once, so FAIL is reached only
        // when no row matches. FAIL returns from this helper alone; the calling test runs on,
        // marked as failed.
        for (int row = 0; row < s.grdScreens->rowCount(); ++row)
            if (s.grdScreens->text(row, 0) == description) return s.grdScreens->editCell(row, 1, shown);
        FAIL() << description.toStdString();
    }

    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toInt(); }
    long auditRows(const QString& table, const QString& type) {
        return count(QStringLiteral("select count(*) from AuditTrail where TableName = $1 and UpdateType = $2"),
                     {table, type});
    }
    // Joins key, entry, code and stored result, in key order. "2:1:COC:None Det" is result 2 of
    // entry 1, so a comparison checks the keys taken and the order of writing as well as the
    // values.
    QStringList details() {
        QStringList found;
        Recordset rs;
        rs.setActiveConnection(&cn());
        rs.Open(QStringLiteral("select DrugScreenDetailsID, DrugScreenID, ToxScreenCodeID, Result from DrugScreenDetails "
                               "order by DrugScreenDetailsID"));
        for (; !rs.eof(); rs.MoveNext())
            found << QStringLiteral("%1:%2:%3:%4").arg(rs["DrugScreenDetailsID"].toString(), rs["DrugScreenID"].toString(),
                                                      rs["ToxScreenCodeID"].toString(), rs["Result"].toString());
        return found;
    }

    // Both pointers are borrowed from the fakes installed in SetUp, and the fixture doesn't delete
    // them.
    test::FakeInteropState* interop = nullptr;
    QHash<QString, QVariant>* settings = nullptr;
};

// ---- opening and New ---------------------------------------------------------------------

TEST_F(DrugScreenTest, AnEmptyStayOpensEmptyWithNewByTheSmallerLevel) {
    // The smaller of the two levels decides: 3 with 0 counts as 0 and leaves New disabled, while 3
    // with 4 counts as 3 and enables it.
    for (const auto& [level, level2, newEnabled] : {std::tuple{3, 0, false}, std::tuple{3, 4, true}}) {
        auto screen = openForUser(level, level2);
        EXPECT_EQ(screen->windowTitle(), QStringLiteral("Toxicology  -     -  LOGGED IN USERID: jdoe"));
        EXPECT_EQ(screen->cmdAdd->isEnabled(), newEnabled);
        for (QPushButton* b : {screen->cmdEdit, screen->cmdDelete, screen->cmdNext, screen->cmdPrevious,
                               screen->cmdLabText, screen->cmdApply})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(screen->grdScreens->rowCount(), 0);
        // An unset source is a single blank rather than an empty text. The save has to treat
        // blanks as missing, which the "blank source" case below checks.
        EXPECT_EQ(screen->cmbSource->text(), QStringLiteral(" "));
        EXPECT_FALSE(screen->cmbSource->isEnabled());
        EXPECT_FALSE(screen->cmdNextEntry->isVisibleTo(screen.get()));
        EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Close"));
    }
}

TEST_F(DrugScreenTest, NewOffersEveryActiveSubstanceAndSaveStoresOnlyGivenResults) {
    auto screen = openForUser();
    screen->cmdAdd_Click();
    EXPECT_EQ(gridRows(*screen), (QStringList{"Amphetamine=", "Cocaine="}));
    EXPECT_FALSE(screen->grdScreens->columnLocked(1));
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("03/02/2026"));
    EXPECT_EQ(screen->dtTime->text(), QStringLiteral("09:15"));
    EXPECT_FALSE(screen->dtDate->isReadOnly());
    EXPECT_EQ(screen->cmbSource->text(), QStringLiteral(" "));
    EXPECT_EQ(screen->cmbSource->count(), 2);

    screen->cmbSource->setText(QStringLiteral("Urine"));
    // Cocaine is chosen before Amphetamine, yet Amphetamine gets result key 1 below: the save
    // walks the grid's rows and not the order of the choices.
    choose(*screen, QStringLiteral("Cocaine"), QStringLiteral("None Detected"));
    choose(*screen, QStringLiteral("Amphetamine"), QStringLiteral("Positive"));
    screen->txtLabText->setText(QStringLiteral("by hand"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());

    EXPECT_EQ(scalar(QStringLiteral("select DrugScreenID from DrugScreen")).toInt(), 1);   // the first key
    EXPECT_EQ(scalar(QStringLiteral("select Source from DrugScreen")).toString(), QStringLiteral("Urine"));
    EXPECT_EQ(scalar(QStringLiteral("select ResultSummary from DrugScreen")).toString(), kSummaryOfTwo);
    EXPECT_EQ(scalar(QStringLiteral("select DataTime from DrugScreen")).toDateTime(), timeOnZeroDate(QTime(9, 15)));
    EXPECT_EQ(scalar(QStringLiteral("select LabText from DrugScreen")).toString(), QStringLiteral("by hand"));
    EXPECT_EQ(details(), (QStringList{"1:1:AMP:Positive", "2:1:COC:None Det"}));
    EXPECT_EQ(auditRows(QStringLiteral("DrugScreen"), QStringLiteral("Ins")), 1);

    // Back in view mode on the saved entry, its results read back.
    EXPECT_EQ(gridRows(*screen), (QStringList{"Amphetamine=Positive", "Cocaine=None Detected"}));
    EXPECT_TRUE(screen->grdScreens->columnLocked(1));
    EXPECT_FALSE(screen->cmbSource->isEnabled());
    EXPECT_EQ(screen->cmbSource->text(), QStringLiteral("Urine"));
    EXPECT_FALSE(screen->cmdApply->isEnabled());
    EXPECT_TRUE(screen->cmdEdit->isEnabled());
    // The screen stays on the entry it has just saved, under the key the save gave it, so Edit can
    // follow directly.
    EXPECT_EQ(screen->CurrentDrugScreenID(), 1);
}

TEST_F(DrugScreenTest, ChecksRefuseWithTheirTextsAndWriteNothing) {
    // This entry is what the duplicate case runs into. It also explains the expected count of 1
    // after each refusal: only this row may exist.
    addEntry(5, at(2026, 3, 1, 10, 0));
    struct Case {
        const char* name;
        std::function<void(frmDrugScreen&)> change;
        QString text;
    };
    // Each case takes a new entry that is otherwise complete and spoils one thing, so the single
    // message can come only from the check it names.
    const Case cases[] = {
        {"no date", [](frmDrugScreen& s) { s.dtDate->setValue(QVariant()); },
         QStringLiteral("The drawn date must be entered.")},
        {"no time", [](frmDrugScreen& s) { s.dtTime->setValue(QVariant()); },
         QStringLiteral("The drawn time must be entered.")},
        {"blank source", [](frmDrugScreen& s) { s.cmbSource->setText(QStringLiteral("   ")); },
         QStringLiteral("The source for the tox screen must be entered.")},
        {"the moment of another entry, seconds aside",
         [](frmDrugScreen& s) {
             s.dtDate->setValue(at(2026, 3, 1));
             // 10:00:42 is refused against the stored 10:00:00. Moments are compared by the
             // minute, in keeping with a screen that shows and stores no seconds.
             s.dtTime->setValue(timeOnZeroDate(QTime(10, 0, 42)));
         },
         QStringLiteral("A tox screen already exists for this date and time.")},
        {"the future", [](frmDrugScreen& s) { s.dtDate->setValue(at(2099, 1, 1)); },
         QStringLiteral("Date/Time cannot be in the future.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the messages of the case before, otherwise the count of exactly one would fail
        // from the second case on.
        scriptedUi().reset();
        auto screen = openForUser();
        screen->cmdAdd_Click();
        screen->cmbSource->setText(QStringLiteral("Urine"));
        c.change(*screen);
        screen->cmdOK_Click();
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, c.text);
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        // OK closes the screen after a good save, so a refusal has to be visible to the caller:
        // the flag is set, the screen stays open and Apply remains enabled for another try.
        EXPECT_TRUE(screen->mSaveRefused);
        EXPECT_FALSE(screen->Unloaded());
        EXPECT_TRUE(screen->cmdApply->isEnabled());
        EXPECT_EQ(count(QStringLiteral("select count(*) from DrugScreen")), 1);
        screen->cmdCancel_Click();
    }
}

TEST_F(DrugScreenTest, BeforeTheAdmissionIsAQuestionForAUserAndARefusalInATransfer) {
    const QString prior = QStringLiteral("Date/Time of blood draw is prior to the admit date/time, which is: 01/01/2026 08:00");
    auto screen = openForUser();
    screen->cmdAdd_Click();
    // Only the day changes; the time stays at the offered 09:15. That puts the draw on the day
    // before the admission of 01/01/2026 08:00.
    screen->dtDate->setValue(at(2025, 12, 31));
    screen->cmbSource->setText(QStringLiteral("Urine"));
    // The answer must be scripted before the click, since the question is asked and answered
    // inside it. No leaves the entry unsaved but keeps its values on the screen, so the second
    // Apply needs only a Yes.
    scriptedUi().answer(vbNo);
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, prior + QStringLiteral(".  Do you want to proceed anyway?"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, vbYesNo);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DrugScreen")), 0);
    scriptedUi().answer(vbYes);
    screen->cmdApply_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from DrugScreen")), 1);

    frmDrugScreen* hidden = startHidden();
    // A different day from the entry saved just above, so the refusal can't come from the check
    // for duplicates.
    hidden->dtDate->setValue(at(2025, 12, 30));
    hidden->cmbSource->setText(QStringLiteral("Urine"));
    hidden->cmdOK_Click();
    EXPECT_TRUE(gInterfaceErrorFlag);
    // Nobody can answer a question during a transfer, so the same finding becomes an error: the
    // text ends with a full stop where the user's version goes on to ask.
    EXPECT_EQ(gInterfaceErrorText, prior + u'.');
}

// ---- stored entries --------------------------------------------------------------------

TEST_F(DrugScreenTest, AStoredResultOfADeactivatedOrRemovedCodeStaysThroughAnEdit) {
    // The three results take keys 1 to 3. OPI has an inactive code row, while BZD has none at all,
    // so its code stands in for the description and is sorted as such, between Amphetamine and
    // Cocaine.
    addEntry(4, at(2026, 2, 1, 8, 0), {{"OPI", "Positive"}, {"BZD", "Refused"}, {"COC", "None Det"}});
    auto screen = openForUser();
    // Opiates is inactive and Benzodiazepines (BZD) was removed: both still show.
    EXPECT_EQ(gridRows(*screen), (QStringList{"Amphetamine=", "BZD=Refused", "Cocaine=None Detected", "Opiates=Positive"}));

    screen->cmdEdit_Click();
    // The date of a stored entry can't be changed by an edit; only a new entry has it open.
    EXPECT_TRUE(screen->dtDate->isReadOnly());
    choose(*screen, QStringLiteral("Cocaine"), QString());   // cleared: no row
    choose(*screen, QStringLiteral("Amphetamine"), QStringLiteral("Unknown"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The rewritten rows take keys past the replaced ones.
    EXPECT_EQ(details(), (QStringList{"4:4:AMP:Unknown", "5:4:BZD:Refused", "6:4:OPI:Positive"}));
    EXPECT_EQ(scalar(QStringLiteral("select ResultSummary from DrugScreen")).toString(),
              QStringLiteral("Amphetamine: Unknown, BZD: Refused, Opiates: Positive"));
    // The replaced rows leave their "Del" audit rows, the entry its change row.
    EXPECT_EQ(auditRows(QStringLiteral("DrugScreenDetails"), QStringLiteral("Del")), 3);
    EXPECT_EQ(auditRows(QStringLiteral("DrugScreen"), QStringLiteral("Chg")), 1);
}

TEST_F(DrugScreenTest, DeleteRemovesTheEntryAndItsResultsWithTheirAuditRows) {
    addEntry(1, at(2026, 2, 1, 8, 0), {{"AMP", "Positive"}});
    addEntry(2, at(2026, 2, 2, 8, 0), {{"COC", "Positive"}, {"AMP", "None Det"}});
    auto screen = openForUser();
    // The screen opens on the latest entry, so entry 2 is the one to be deleted. No must leave the
    // three results of both entries in place.
    scriptedUi().answer(vbNo);
    screen->cmdDelete_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from DrugScreenDetails")), 3);

    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from DrugScreen")), 1);
    EXPECT_EQ(details(), QStringList{"1:1:AMP:Positive"});
    EXPECT_EQ(auditRows(QStringLiteral("DrugScreen"), QStringLiteral("Del")), 1);
    EXPECT_EQ(auditRows(QStringLiteral("DrugScreenDetails"), QStringLiteral("Del")), 2);
    // After the delete the screen has moved to the remaining entry 1 and shows its results.
    EXPECT_EQ(gridRows(*screen), (QStringList{"Amphetamine=Positive", "Cocaine="}));

    // A failure of the entry's delete takes its results and audit rows back with it.
    execute(QStringLiteral("create function no_delete() returns trigger language plpgsql as "
                           "$$ begin raise exception 'kept'; end $$"));
    execute(QStringLiteral("create trigger keep before delete on DrugScreen for each row execute function no_delete()"));
    scriptedUi().answer(vbYes);
    // An error met by a user ends the program, which the test support raises as ProgramEnded. The
    // audit count below is still 2, from the earlier delete: the row for entry 1's result was
    // rolled back together with its deletion.
    EXPECT_THROW(screen->cmdDelete_Click(), ProgramEnded);
    EXPECT_EQ(details(), QStringList{"1:1:AMP:Positive"});
    EXPECT_EQ(auditRows(QStringLiteral("DrugScreenDetails"), QStringLiteral("Del")), 2);
}

// ---- failures of the save ---------------------------------------------------------------

TEST_F(DrugScreenTest, AFailedResultSaveIsAFailedSave) {
    // The constraint lets the entry itself be stored and fails only on the result row, so the
    // error arises partway through the save.
    execute(QStringLiteral("alter table DrugScreenDetails add constraint no_refused check (Result <> 'Refused')"));
    frmDrugScreen* screen = startHidden();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->cmbSource->setText(QStringLiteral("Urine"));
    bool pass = false;
    screen->SetToxResult(QStringLiteral("AMP"), QStringLiteral("Refused"), false, pass);
    screen->cmdOK_Click();
    EXPECT_TRUE(gInterfaceErrorFlag);
    EXPECT_TRUE(gInterfaceErrorText.startsWith(QStringLiteral("CRITICAL ERROR - "))) << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(gInterfaceErrorText.endsWith(QStringLiteral(" frmDrugScreen Save_DrugScreenDetails")));
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The transaction belongs to the transfer, not to the screen, so the test ends it in the
    // transfer's place. It must be gone, and the flag cleared, before the screen is opened for a
    // user, or the next error would be reported as a transfer error.
    cn().RollbackTrans();
    gLabTransferActive = false;

    // For a user the error ends the program, and the transaction takes the entry back.
    auto user = openForUser();
    user->cmdAdd_Click();
    user->cmbSource->setText(QStringLiteral("Urine"));
    choose(*user, QStringLiteral("Cocaine"), QStringLiteral("Refused"));
    EXPECT_THROW(user->cmdApply_Click(), ProgramEnded);
    EXPECT_EQ(gErrProcedure, QStringLiteral("Save_DrugScreenDetails"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DrugScreen")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(DrugScreenTest, AConflictOnSaveTakesTheRewrittenResultsBackAndCloses) {
    addEntry(1, at(2026, 2, 1, 8, 0), {{"AMP", "Positive"}});
    auto screen = openForUser();
    screen->cmdEdit_Click();
    choose(*screen, QStringLiteral("Amphetamine"), QStringLiteral("Unknown"));
    // A second connection changes the entry after the screen has read it. The save then finds the
    // row different from what it loaded and must give way, keeping "theirs".
    otherWorkstation()->Execute(QStringLiteral("update DrugScreen set ResultSummary = 'theirs'"));
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                             "information; requiring your changes to be cancelled.\r\n\r\nWhen you press OK you will "
                             "exit from the screen.  Come back to this screen to see the most current information."));
    EXPECT_TRUE(screen->Unloaded());
    // The original row is back under key 1. A rewrite that had survived would show a higher key
    // and "Unknown".
    EXPECT_EQ(details(), QStringList{"1:1:AMP:Positive"});
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select ResultSummary from DrugScreen")).toString(), QStringLiteral("theirs"));
}

TEST_F(DrugScreenTest, KeysTakenByOthersAreSkippedUpToTheLimit) {
    // Keys another workstation holds, invisible to the largest-key query.
    execute(QStringLiteral("create table TakenKeys (TableName text, Key integer)"));
    // PostgreSQL folds unquoted names to lower case, so TG_TABLE_NAME gives "drugscreen" and the
    // JSON fields are lower case too. That is why the column argument goes through lower() and the
    // taken keys are listed under lower-case table names.
    execute(QStringLiteral("create function taken() returns trigger language plpgsql as $$ begin "
                           "if exists (select 1 from TakenKeys where TableName = TG_TABLE_NAME and "
                           "Key = (to_jsonb(new) ->> lower(TG_ARGV[0]))::integer) "
                           "then raise unique_violation using message = 'key taken'; end if; return new; end $$"));
    execute(QStringLiteral("create trigger taken before insert on DrugScreen for each row execute function taken('DrugScreenID')"));
    execute(QStringLiteral("create trigger taken before insert on DrugScreenDetails for each row "
                           "execute function taken('DrugScreenDetailsID')"));
    execute(QStringLiteral("insert into TakenKeys values ('drugscreen', 1), ('drugscreen', 2), "
                           "('drugscreendetails', 1)"));
    auto screen = openForUser();
    screen->cmdAdd_Click();
    screen->cmbSource->setText(QStringLiteral("Urine"));
    choose(*screen, QStringLiteral("Cocaine"), QStringLiteral("Positive"));
    choose(*screen, QStringLiteral("Amphetamine"), QStringLiteral("Positive"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // Keys 1 and 2 are refused and the third attempt succeeds with 3. For the results, key 1 is
    // refused, so they take 2 and 3 and point to entry 3, the key finally used and not the first
    // one tried.
    EXPECT_EQ(scalar(QStringLiteral("select DrugScreenID from DrugScreen")).toInt(), 3);
    EXPECT_EQ(details(), (QStringList{"2:3:AMP:Positive", "3:3:COC:Positive"}));

    // Every key taken: the 1001st attempt gives up.
    execute(QStringLiteral("insert into TakenKeys select 'drugscreen', g from generate_series(4, 1010) g"));
    screen->cmdAdd_Click();
    // 09:00 instead of the offered 09:15, at which the first entry was saved; otherwise the
    // duplicate check would refuse before a key is tried. The attempts then start at 4, and 1001
    // of them end at 1004, within the taken range up to 1010.
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    screen->cmbSource->setText(QStringLiteral("Urine"));
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Your changes were not made.\r\n\r\nOver 1000 attempts "
                                                            "were made to update the database without success"));
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(count(QStringLiteral("select count(*) from DrugScreen")), 1);
}

// ---- placing interface results -----------------------------------------------------------

TEST_F(DrugScreenTest, SetToxResultPlacesShownTextsAsStoredValues) {
    struct Case {
        const char* name;
        QString code, result, held;
        bool correction;
        QString after;   // the row's stored result afterwards
        bool pass;
        QString refusal;
    };
    const QString alreadyThere = QStringLiteral(
        "An error occurred trying to place the AMP result Positive into the form.  There is already a value for this "
        "date/time, and the interface will not overwrite existing data unless the transaction is a correction of a "
        "prior transaction.");
    // A result is matched against the shown texts without regard to case, but blanks count, and
    // the stored short form isn't accepted. An unmatched text sets pass to true and leaves the
    // result empty, even where a correction found "Unknown". A blank result, a refusal and a
    // placed result set it to false.
    const Case cases[] = {
        {"lower case", "AMP", "none detected", "", false, "None Det", false, {}},
        {"upper case", "AMP", "NONE DETECTED", "", false, "None Det", false, {}},
        {"the stored value is no shown text", "AMP", "None Det", "", false, "", true, {}},
        {"a leading blank", "AMP", " Positive", "", false, "", true, {}},
        {"a blank result", "AMP", " ", "", false, "", false, {}},
        {"a second result", "AMP", "Positive", "Unknown", false, "Unknown", false, alreadyThere},
        {"a correction", "AMP", "Positive", "Unknown", true, "Positive", false, {}},
        {"an unrecognised correction", "AMP", "weak", "Unknown", true, "", true, {}},
        {"an inactive code", "OPI", "Positive", "", false, "", false,
         QStringLiteral("This tox screen code has been deleted or deactivated.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gInterfaceErrorFlag = false;
        // A leftover text shows that a call without a refusal leaves the error text alone; a
        // refusal has to replace it.
        gInterfaceErrorText = QStringLiteral("earlier");
        frmDrugScreen* screen = startHidden();
        ResultList& list = screen->GridRecordset();
        const int amp = list.findRow(QStringLiteral("ToxScreenCode"), QStringLiteral("AMP"));
        // Puts the earlier value straight into the list behind the grid, so that the call under
        // test is the only one to go through SetToxResult.
        list.setValue(amp, QStringLiteral("Result"), c.held);
        // Starts as the opposite of the expected value, so the check holds only if the method sets
        // it itself.
        bool pass = !c.pass;
        screen->SetToxResult(c.code, c.result, c.correction, pass);
        EXPECT_EQ(pass, c.pass);
        EXPECT_EQ(gInterfaceErrorFlag, !c.refusal.isEmpty());
        EXPECT_EQ(gInterfaceErrorText, c.refusal.isEmpty() ? QStringLiteral("earlier") : c.refusal);
        EXPECT_EQ(list.value(amp, QStringLiteral("Result")).toString(), c.after);
        // Closes the hidden screen so that the next case starts with a new one. The transaction
        // stays open and is shared by the cases.
        screen->cmdCancel_Click();
    }
}

TEST_F(DrugScreenTest, ATransferStoresPlacedResultsInItsOwnTransaction) {
    frmDrugScreen* screen = startHidden();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(7, 30)));
    screen->cmbSource->setText(QStringLiteral("Meconium"));
    screen->txtHL7SessionNum->setText(QStringLiteral("S-9"));
    bool pass = false;
    screen->SetToxResult(QStringLiteral("COC"), QStringLiteral("None Detected"), false, pass);
    // Lower case is accepted and stored as "Positive". Amphetamine is placed second but still
    // comes first in the summary.
    screen->SetToxResult(QStringLiteral("AMP"), QStringLiteral("positive"), false, pass);
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_TRUE(cn().inTransaction());   // the transfer's, still open
    EXPECT_EQ(scalar(QStringLiteral("select ResultSummary from DrugScreen")).toString(), kSummaryOfTwo);
    EXPECT_EQ(scalar(QStringLiteral("select HL7SessionNum from DrugScreen")).toString(), QStringLiteral("S-9"));
    cn().CommitTrans();
    gLabTransferActive = false;

    // The transfer edits the entry at the lab moment: its results are there to be corrected.
    cn().BeginTrans();
    // Set by hand together with BeginTrans, because startHidden begins a transaction only while
    // this flag is down. The levels of 4 from the first call still hold.
    gLabTransferActive = true;
    screen = startHidden(QStringLiteral("edit"), at(2026, 2, 10, 7, 30));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(gridRows(*screen), (QStringList{"Amphetamine=Positive", "Cocaine=None Detected"}));
    // Passed as a correction because Cocaine already has a result; without that, the call would be
    // refused and the old value kept.
    screen->SetToxResult(QStringLiteral("COC"), QStringLiteral("Positive"), true, pass);
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select ResultSummary from DrugScreen")).toString(),
              QStringLiteral("Amphetamine: Positive, Cocaine: Positive"));
}

TEST_F(DrugScreenTest, AHandlerErrorDuringATransferIsToldByTheHandlersRule) {
    struct Case {
        const char* name;
        void (frmDrugScreen::*handler)();
        QString ending;
        bool closes;
    };
    // The two handlers report alike but differ in two ways: Previous joins screen and procedure
    // with a blank and closes the screen, while Delete joins them with a dot and leaves it open.
    const Case cases[] = {
        {"<< Previous", &frmDrugScreen::cmdPrevious_Click, QStringLiteral(" frmDrugScreen cmdPrevious_Click"), true},
        {"Delete", &frmDrugScreen::cmdDelete_Click, QStringLiteral(" frmDrugScreen.cmdDelete_Click"), false},
    };
    addEntry(1, at(2026, 2, 1, 8, 0));
    addEntry(2, at(2026, 2, 2, 8, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openForUser(4, 4);
        gLabTransferActive = true;
        // With the results table renamed, the handler fails when it reaches for the results. The
        // name is restored right after the call, as the next case needs the table to open its
        // screen.
        execute(QStringLiteral("alter table DrugScreenDetails rename to Gone"));
        (screen.get()->*c.handler)();
        execute(QStringLiteral("alter table Gone rename to DrugScreenDetails"));
        gLabTransferActive = false;
        EXPECT_TRUE(gInterfaceErrorFlag);
        EXPECT_TRUE(gInterfaceErrorText.startsWith(QStringLiteral("CRITICAL ERROR - "))) << gInterfaceErrorText.toStdString();
        EXPECT_TRUE(gInterfaceErrorText.endsWith(c.ending)) << gInterfaceErrorText.toStdString();
        EXPECT_EQ(screen->Unloaded(), c.closes);
        // During a transfer no box may appear, and that includes Delete's usual question.
        EXPECT_TRUE(scriptedUi().messages.empty());
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from DrugScreen")), 2);
}

TEST_F(DrugScreenTest, HelpAndTransferHistoryOfTheEntry) {
    addEntry(1, at(2026, 2, 6, 9, 30));
    execute(QStringLiteral("update DrugScreen set HL7SessionNum = 'S-5'"));
    // With the second level at 0 the user can only view, yet the lab text button is still offered.
    auto screen = openForUser(3, 0);
    EXPECT_TRUE(screen->cmdLabText->isVisibleTo(screen.get()));
    LabTransferHistoryRequest seen;
    // The viewer writes to a local variable by reference, so it's taken out again straight after
    // the click, before that variable can go out of scope.
    setLabTransferHistoryViewer([&](const LabTransferHistoryRequest& r) { seen = r; });
    screen->cmdLabText_Click();
    setLabTransferHistoryViewer({});
    EXPECT_EQ(seen.viewerCaption, QStringLiteral("Lab Text for Toxicology 02/06/2026 09:30"));
    EXPECT_EQ(seen.labKind, QStringLiteral("Drug Screen"));
    EXPECT_EQ(seen.sessionNumber, QStringLiteral("S-5"));
    EXPECT_TRUE(seen.onlyTransferredRows);
    EXPECT_TRUE(seen.priorSpecimenNote.isEmpty());

    screen->Form_KeyDown(112, 0);
    EXPECT_EQ(interop->calls.filter(QStringLiteral("DisplayHelp")), QStringList{"DisplayHelp(Toxicology.htm)"});
}

TEST_F(DrugScreenTest, TheDispatcherShowsTheStaysEntriesToAUserOrRefusesAnEmptyStay) {
    // Makes the smaller level 0, so nothing can be added. With no entries either, the dispatcher
    // has nothing to offer: it gives the message and shows no screen.
    gSecurityLevel2 = 0;
    Call_Form(QStringLiteral("frmDrugScreen"));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("There are no Toxicology Screens to be displayed for this patient, and none can be added "
                             "because the patient has been discharged or your security level does not allow data "
                             "maintenance."));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());

    addEntry(1, at(2026, 2, 5, 8, 0), {{"COC", "Unknown"}});
    QStringList rows;
    QString source;
    bool canAdd = true;
    // Runs in place of the modal display. What the screen shows is copied out here, since it may
    // be gone once Call_Form returns, and the callback has to close the screen itself.
    scriptedUi().onShow(QStringLiteral("frmDrugScreen"), [&](QDialog& shown) {
        auto& screen = dynamic_cast<frmDrugScreen&>(shown);
        rows = gridRows(screen);
        source = screen.cmbSource->text();
        canAdd = screen.cmdAdd->isEnabled();
        screen.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    Call_Form(QStringLiteral("frmDrugScreen"));
    EXPECT_EQ(rows, (QStringList{"Amphetamine=", "Cocaine=Unknown"}));
    EXPECT_EQ(source, QStringLiteral("Urine"));
    EXPECT_FALSE(canAdd);
    // The dispatcher opened the entry recordset for the screen, and it must be closed again when
    // the screen is done.
    EXPECT_FALSE(DE1().rs(kCommand).isOpen());
}

TEST_F(DrugScreenTest, Screenshot) {
    addEntry(1, at(2026, 2, 3, 14, 35), {{"AMP", "Positive"}, {"COC", "None Det"}});
    auto screen = openForUser(3, 0);
    screen->resize(640, 480);
    screen->show();
    // Lets the pending layout and paint events run, so that the picture is taken of a finished
    // screen.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Toxicology  -     -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(screen->grdScreens->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Results"));
    const QPixmap shot = screen->grab();
    const QDir folder(QCoreApplication::applicationDirPath());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
    const QString path = folder.filePath(QStringLiteral("screenshots/frmDrugScreen.png"));
    ASSERT_TRUE(shot.save(path, "PNG"));
    // Reads the picture back from disk, which shows that a complete PNG was written and not merely
    // that save reported success.
    EXPECT_EQ(QImage(path).size(), shot.size());
    screen->cmdCancel_Click();
}

} // namespace

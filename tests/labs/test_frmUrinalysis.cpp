/*
 * Drives the urinalysis entry dialog against a PostgreSQL database, calling its button handlers
 * directly and then checking the stored rows, the audit rows, the scripted messages and the
 * screen's own state. Set-up seeds the code tables behind the six finding lists, and each test
 * then reaches the dialog in one of three ways: opened for a user, started hidden as the lab
 * interface does, or called through the form dispatcher. A user's screen reports problems as
 * messages, whereas a hidden one leaves them in the interface error globals. Answers and show
 * callbacks must be registered before the call that triggers them.
 */
#include "labs/LabTableFixture.h"
#include "labs/frmUrinalysis.h"

#include "data/Recordset.h"

#include <QKeyEvent>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Each finding's code table, its ID column and the finding column of Urinalysis.
struct Finding {
    // The table name also serves as the name of the command that fills the list; see open().
    const char* table;
    const char* idColumn;
    const char* column;
};
// The ID column has to be spelled out because it doesn't always follow from the finding: CastType
// is keyed by TypeID and Cast by CastID.
constexpr Finding kFindings[] = {
    {"UrinalysisProteinCodes", "ProteinID", "Protein"},     {"UrinalysisLeucocyteCodes", "LeucocyteID", "Leucocyte"},
    {"UrinalysisNitriteCodes", "NitriteID", "Nitrite"},     {"UrinalysisBacteriaCodes", "BacteriaID", "Bacteria"},
    {"UrinalysisCastTypes", "TypeID", "CastType"},          {"UrinalysisCastValues", "CastID", "Cast"},
};

class UrinalysisScreenTest : public LabTableFixture<frmUrinalysis> {
protected:
    UrinalysisScreenTest() : LabTableFixture("frmUrinalysis", "Urinalysis") {}

    // The code rows must exist before a screen is opened, since the lists are filled from them.
    void SetUp() override {
        LabTableFixture::SetUp();
        // Two active codes per table ("NEG" sorted after "POS" by SortOrder) and one retired code.
        for (const Finding& f : kFindings) {
            // Table and column names can't be bound as parameters, so arg() puts them into the
            // text, while $1 to $4 stay as placeholders for the values.
            const QString insert = QStringLiteral("insert into %1 (%2, Description, SortOrder, Active) values ($1, $2, $3, $4)")
                                       .arg(QLatin1String(f.table), QLatin1String(f.idColumn));
            // Sorting by Description would put Negative first. The SortOrder of 2 puts it second,
            // so a test can tell which of the two sorts was used.
            execute(insert, {QStringLiteral("NEG"), QStringLiteral("Negative"), 2, 1});
            execute(insert, {QStringLiteral("POS"), QStringLiteral("Positive"), 1, 1});
            // With SortOrder 0 this row would head the list if the filter on Active were dropped.
            execute(insert, {QStringLiteral("OLD"), QStringLiteral("Retired"), 0, 0});
        }
    }

    // A screen a user opened, with the code lists as the dispatcher prepares them.
    std::unique_ptr<frmUrinalysis> open(int level2 = 4) {
        // These commands run before the screen opens, so that their results are there when it
        // looks for its lists.
        for (const Finding& f : kFindings)
            runCommand(QString::fromLatin1(f.table),
                       QStringLiteral("select * from %1 where active <> 0 order by SortOrder, Description")
                           .arg(QLatin1String(f.table)));
        return openForUser(3, level2);
    }

    // Reads the six findings of the newest entry as one string. concat_ws skips nulls but keeps
    // empty strings, so an emptied finding leaves an empty place between the bars while a null
    // would shorten the string. "cast" is quoted because it is a reserved word.
    QString findings() {
        return scalar(QStringLiteral("select concat_ws('|', Protein, Leucocyte, Nitrite, Bacteria, CastType, \"cast\") "
                                     "from Urinalysis order by DataTime desc limit 1"))
            .toString();
    }

    // sendEvent delivers straight to the widget, whether or not it has the focus, and returns once
    // the event is handled. That is why the event can live on the stack and the effect can be
    // checked on the next line.
    static void press(QWidget* w, Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
};

// ---- the finding lists -----------------------------------------------------------------------

TEST_F(UrinalysisScreenTest, ANewEntrySavedWithoutTouchingTheListsStoresEmptyFindings) {
    auto screen = open();
    screen->cmdAdd_Click();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    screen->txtWBC->setText(QStringLiteral("2"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // A null never equals '', so a count of 1 shows that all six columns hold empty strings and
    // not nulls.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Urinalysis where Protein = '' and Leucocyte = '' and "
                                   "Nitrite = '' and Bacteria = '' and CastType = '' and \"cast\" = ''")),
              1);

    // The lab interface's new entries alike.
    screen->cmdCancel_Click();
    frmUrinalysis* hidden = startHidden();
    hidden->dtDate->setValue(at(2026, 2, 11));
    hidden->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    hidden->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    // concat turns nulls into empty text, so the comparison alone would also accept null columns;
    // the extra condition demands a real empty string in Protein. The 2 counts the user's row and
    // the hidden screen's.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Urinalysis where concat(Protein, Leucocyte, Nitrite, "
                                   "Bacteria, CastType, \"cast\") = '' and Protein is not null")),
              2);
}

TEST_F(UrinalysisScreenTest, DeleteOrBackspaceEmptiesAListOnlyWhileTheEntryCanBeSaved) {
    addEntry(at(2026, 2, 10, 8, 0), {{QStringLiteral("Protein"), QStringLiteral("POS")},
                                     {QStringLiteral("Leucocyte"), QStringLiteral("NEG")},
                                     {QStringLiteral("Nitrite"), QStringLiteral("NEG")},
                                     {QStringLiteral("Bacteria"), QStringLiteral("POS")},
                                     {QStringLiteral("CastType"), QStringLiteral("NEG")},
                                     {QStringLiteral("\"cast\""), QStringLiteral("POS")}});
    auto screen = open();
    EXPECT_EQ(screen->cmbProtein->text(), QStringLiteral("Positive"));
    EXPECT_EQ(screen->cmbCastValue->text(), QStringLiteral("Positive"));
    // The entry is only being viewed here, so the key must leave the list alone.
    press(screen->cmbProtein, Qt::Key_Delete);
    EXPECT_EQ(screen->cmbProtein->text(), QStringLiteral("Positive"));

    screen->cmdEdit_Click();
    press(screen->cmbProtein, Qt::Key_Delete);
    press(screen->cmbCastValue, Qt::Key_Backspace);
    // Space is neither of the two clearing keys, so Nitrite must keep NEG.
    press(screen->cmbNitrite, Qt::Key_Space);
    // Index -1 means that no item is selected, which is different from an item with blank text.
    EXPECT_EQ(screen->cmbProtein->currentIndex(), -1);
    EXPECT_EQ(screen->cmbCastValue->currentIndex(), -1);
    // The bound text is the code, NEG, whereas text() gives the description, Negative.
    screen->cmbBacteria->setBoundText(QStringLiteral("NEG"));
    screen->cmdApply_Click();
    // Protein and Cast were cleared, giving the empty first and last places. Bacteria went from
    // POS to NEG, and the other three kept their NEG.
    EXPECT_EQ(findings(), QStringLiteral("|NEG|NEG|NEG|NEG|"));
    // One save writes one change row, though three columns changed.
    EXPECT_EQ(auditRows(QStringLiteral("Chg")), 1);
}

TEST_F(UrinalysisScreenTest, AnEmptiedListIsClearedWhileListsAndCommentsLeftNullStayNull) {
    addEntry(at(2026, 2, 10, 8, 0), {{QStringLiteral("Protein"), QStringLiteral("POS")}});
    // Puts real nulls into the row, so that the save below has something it could wrongly turn
    // into empty strings.
    execute("update Urinalysis set Leucocyte = null, Nitrite = null, Bacteria = null, CastType = null, "
            "\"cast\" = null, LabText = null");
    auto screen = open();
    screen->cmdEdit_Click();
    press(screen->cmbProtein, Qt::Key_Delete);
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The six nulls are the five untouched findings and the comment. Only Protein, which the user
    // cleared, becomes an empty string.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Urinalysis where Protein = '' and num_nulls(Leucocyte, "
                                   "Nitrite, Bacteria, CastType, \"cast\", LabText) = 6")),
              1);
}

TEST_F(UrinalysisScreenTest, TheListsOfferTheActiveCodesInTheirOrder) {
    addEntry(at(2026, 2, 10, 8, 0), {{QStringLiteral("Protein"), QStringLiteral("NEG")}});
    QStringList protein;
    // The callback runs while Call_Form is showing the dialog, so the lists must be copied out
    // here. Its return value stands for the dialog's result.
    scriptedUi().onShow(QStringLiteral("frmUrinalysis"), [&](QDialog& shown) {
        auto& screen = dynamic_cast<frmUrinalysis&>(shown);
        for (int i = 0; i < screen.cmbProtein->count(); ++i) protein << screen.cmbProtein->itemText(i);
        protein << screen.cmbProtein->text();
        screen.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    // The levels are set by hand because this test bypasses open(); the dispatcher has to prepare
    // the lists itself.
    gSecurityLevel = 3;
    gSecurityLevel2 = 0;
    Call_Form(QStringLiteral("frmUrinalysis"));
    // The first two are the list in SortOrder, without Retired; the third is the text shown for
    // the stored code NEG.
    EXPECT_EQ(protein, (QStringList{QStringLiteral("Positive"), QStringLiteral("Negative"), QStringLiteral("Negative")}));
}

// ---- checks ----------------------------------------------------------------------------------

TEST_F(UrinalysisScreenTest, TheAdmissionQuestionShowsAFourDigitYear) {
    // Replaces the fixture's stay with one admitted at 14:30 on 5 March 2007, so that 14:29 on
    // that day is one minute too early.
    releaseLabStayForTests();
    loadLabStayForTests(at(2007, 3, 5, 14, 30), QDateTime());
    auto screen = open();
    screen->cmdAdd_Click();
    screen->dtDate->setValue(at(2007, 3, 5));
    screen->dtTime->setValue(timeOnZeroDate(QTime(14, 29)));
    // The answer is queued first because the question is asked and answered inside the click.
    scriptedUi().answer(vbNo);
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Date/Time of Urinalysis is prior to the admit date/time, which is: 03/05/2007 14:30.  Do "
                             "you want to proceed anyway?"));
    // Answering No must leave a mark that the save did not go through.
    EXPECT_TRUE(screen->mSaveRefused);
    screen->cmdCancel_Click();

    frmUrinalysis* hidden = startHidden();
    hidden->dtDate->setValue(at(2007, 3, 5));
    hidden->dtTime->setValue(timeOnZeroDate(QTime(14, 29)));
    hidden->cmdOK_Click();
    // With nobody to ask, the hidden screen reports the same sentence as an error and leaves out
    // the question.
    EXPECT_EQ(gInterfaceErrorText,
              QStringLiteral("Date/Time of Urinalysis is prior to the admit date/time, which is: 03/05/2007 14:30."));
}

TEST_F(UrinalysisScreenTest, AMomentInTheFutureIsRefusedWithoutMovingTheFocus) {
    // Fixes the database clock at 12:00:30, so an entry at 12:01 is 30 seconds in the future
    // whenever the test runs.
    execute(QStringLiteral("create or replace function dbo.CVTGetDate() returns timestamp(3) language sql as "
                           "$$ select timestamp '2026-02-10 12:00:30' $$"));
    auto screen = open();
    screen->show();
    screen->cmdAdd_Click();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(12, 1)));
    // The focus is put on a field unrelated to the refused date and time, so any jump to those
    // would show.
    screen->txtUNa->setFocus();
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Date/Time cannot be in the future."));
    // focusWidget() gives the focus child within the screen, so the check doesn't depend on the
    // window being active.
    EXPECT_EQ(screen->focusWidget(), screen->txtUNa);
    screen->cmdCancel_Click();
}

TEST_F(UrinalysisScreenTest, LeavingANumberRecoloursAllSevenAndNeverTheLists) {
    // Only two of the numbers get limits; WBC has none and must therefore stay white whatever its
    // value.
    execute(QStringLiteral("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName, WarningLowerLimit, "
                           "WarningUpperLimit) values ('ORG1', 'Urinalysis', 'SpecificGravity', 1.005, 1.030), "
                           "('ORG1', 'Urinalysis', 'pH', 5, 8)"));
    // The colours are held as blue, green, red from the high byte down, so 0x00FFFF is red 255 and
    // green 255.
    gLowWarningColor = 0x00FFFF;    // yellow
    gHighWarningColor = 0x00FF00;   // green
    // The limits are loaded after the insert so that they include the new rows.
    LoadValueRanges();
    gRangeChecking = true;
    auto screen = open();
    screen->cmdAdd_Click();
    screen->txtSG->setText(QStringLiteral("1.040"));
    screen->txtPH->setText(QStringLiteral("4.5"));
    screen->txtWBC->setText(QStringLiteral("3"));
    const QColor listBefore = screen->cmbProtein->palette().color(QPalette::Base);
    screen->txtWBC->setFocus();
    // One call, made with the focus on WBC, must colour the other fields too: 1.040 is above 1.030
    // and turns green, while 4.5 is below 5 and turns yellow.
    screen->ValueControl_LostFocus();
    EXPECT_EQ(screen->txtSG->palette().color(QPalette::Base), QColor(0, 255, 0));
    EXPECT_EQ(screen->txtPH->palette().color(QPalette::Base), QColor(255, 255, 0));
    EXPECT_EQ(screen->txtWBC->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(screen->cmbProtein->palette().color(QPalette::Base), listBefore);
}

// ---- delete, the hidden screen ------------------------------------------------------------------

TEST_F(UrinalysisScreenTest, DeletingTheLastEntryEmptiesListsNumbersAndComments) {
    addEntry(at(2026, 2, 10, 8, 0), {{QStringLiteral("WBC"), 2.0}, {QStringLiteral("Protein"), QStringLiteral("POS")},
                                     {QStringLiteral("LabText"), QStringLiteral("clear")}});
    auto screen = open();
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(auditRows(QStringLiteral("Del")), 1);
    EXPECT_EQ(screen->txtWBC->text(), QString());
    EXPECT_EQ(screen->cmbProtein->text(), QString());
    EXPECT_EQ(screen->txtLabText->text(), QString());
    // With no entry left there is nothing to edit or delete, so Add is the one button still
    // enabled.
    EXPECT_EQ(enabledNames(*screen), QStringList{QStringLiteral("cmdAdd")});
}

TEST_F(UrinalysisScreenTest, HiddenAddAndEditStoreExactlyTheValuesSet) {
    frmUrinalysis* screen = startHidden();
    ASSERT_NE(screen, nullptr);
    setByColumn(*screen, QStringLiteral("DataDate"), at(2026, 2, 10));
    setByColumn(*screen, QStringLiteral("DataTime"), timeOnZeroDate(QTime(14, 35)));
    // Leucocyte, Bacteria and CastType are left out on purpose, to show what is stored for
    // findings the lab doesn't send.
    const QList<QPair<QString, QVariant>> values{
        {"WBC", "2.5"}, {"RBC", "1"},       {"SpecificGravity", "1.015"}, {"pH", "6.5"}, {"UCR", "12.25"},
        {"UNa", "40"},  {"Osmuosm", "300"}, {"Protein", "POS"},           {"Nitrite", "NEG"}, {"Cast", "POS"}};
    for (const auto& [column, value] : values) setByColumn(*screen, column, value);
    screen->txtLabText->setText(QStringLiteral("from the lab"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    const QString row = QStringLiteral(
        "select concat_ws('|', WBC, RBC, SpecificGravity, pH, UCR, UNa, Osmuosm, Protein, Leucocyte, Nitrite, "
        "Bacteria, CastType, \"cast\", LabText, UpdatedBy, AdmitID) from Urinalysis");
    // The unset findings appear as empty places, one after POS and two after NEG. Nulls would have
    // been skipped by concat_ws and the bars would be missing.
    EXPECT_EQ(scalar(row).toString(), QStringLiteral("2.5|1|1.015|6.5|12.25|40|300|POS||NEG|||POS|from the lab|jdoe|70"));
    endTransfer();

    // The moment picks the entry to edit, so it must match the one stored above.
    screen = startHidden(QStringLiteral("edit"), at(2026, 2, 10, 14, 35));
    ASSERT_NE(screen, nullptr);
    setByColumn(*screen, QStringLiteral("UNa"), QStringLiteral("42"));
    setByColumn(*screen, QStringLiteral("Bacteria"), QStringLiteral("NEG"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    // Only UNa, from 40 to 42, and Bacteria, from empty to NEG, may differ from the first row.
    EXPECT_EQ(scalar(row).toString(), QStringLiteral("2.5|1|1.015|6.5|12.25|42|300|POS||NEG|NEG||POS|from the lab|jdoe|70"));
    EXPECT_EQ(entries(), 1);
}

TEST_F(UrinalysisScreenTest, FailuresDuringATransferNameTheScreenAndProcedureApart) {
    // The constraint makes the database itself reject pH 12, so the failure arises in the save.
    execute(QStringLiteral("alter table Urinalysis add constraint ph_in_range check (pH between 4 and 9)"));
    frmUrinalysis* screen = startHidden();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    screen->txtPH->setText(QStringLiteral("12"));
    screen->cmdOK_Click();
    // The leading space in the expected ending checks that the error text and the procedure name
    // don't run together.
    EXPECT_TRUE(gInterfaceErrorText.endsWith(QStringLiteral(" frmUrinalysis.Apply_Routine")))
        << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(screen->Unloaded());
    // PostgreSQL refuses further statements in a failed transaction until it is rolled back. The
    // transfer flag, the screen and the error globals are then reset so that the second transfer
    // starts afresh.
    cn().RollbackTrans();
    gLabTransferActive = false;
    UnloadLabScreen(QStringLiteral("frmUrinalysis"));
    gInterfaceErrorFlag = false;
    gInterfaceErrorText.clear();

    // A row someone else deleted meanwhile: the two sentences stand apart and the screen goes.
    addEntry(at(2026, 2, 10, 9, 0), {{QStringLiteral("WBC"), 2.0}});
    screen = startHidden(QStringLiteral("edit"), at(2026, 2, 10, 9, 0));
    ASSERT_NE(screen, nullptr);
    // The row is deleted through another connection after the screen has loaded it, so the
    // screen's own delete no longer finds it.
    otherWorkstation()->Execute(QStringLiteral("delete from Urinalysis"));
    screen->cmdDelete_Click();
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to "
                                                  "the same information; requiring your changes to be cancelled."));
    EXPECT_TRUE(screen->Unloaded());
    // A hidden screen must not put up a message box, as no user is there to close it.
    EXPECT_TRUE(scriptedUi().messages.empty());
    cn().RollbackTrans();
    gLabTransferActive = false;
    EXPECT_EQ(auditRows(QStringLiteral("Del")), 0);
}

TEST_F(UrinalysisScreenTest, Screenshot) {
    // Fills every number, finding and comment so that the picture shows no blank fields.
    addEntry(at(2026, 2, 3, 14, 35),
             {{QStringLiteral("WBC"), 2.5}, {QStringLiteral("RBC"), 1.0}, {QStringLiteral("SpecificGravity"), 1.015},
              {QStringLiteral("pH"), 6.5}, {QStringLiteral("UCR"), 12.25}, {QStringLiteral("UNa"), 40.0},
              {QStringLiteral("Osmuosm"), 300.0}, {QStringLiteral("Protein"), QStringLiteral("POS")},
              {QStringLiteral("Leucocyte"), QStringLiteral("NEG")}, {QStringLiteral("Nitrite"), QStringLiteral("NEG")},
              {QStringLiteral("Bacteria"), QStringLiteral("NEG")}, {QStringLiteral("CastType"), QStringLiteral("POS")},
              {QStringLiteral("\"cast\""), QStringLiteral("NEG")}, {QStringLiteral("LabText"), QStringLiteral("Clean catch")},
              {QStringLiteral("UpdatedBy"), QStringLiteral("jdoe")}, {QStringLiteral("UpdatedOn"), at(2026, 2, 3, 15, 2)}});
    auto screen = open(0);
    // The gaps between the dashes are parts of the title that are blank in this test.
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Urinalysis  -     -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(screen->cmbLeucocyte->text(), QStringLiteral("Negative"));
    // isVisibleTo tells whether the button would appear if the screen were shown, so the check
    // works before any show().
    EXPECT_FALSE(screen->cmdNextEntry->isVisibleTo(screen.get()));
    screenshot(*screen, QStringLiteral("frmUrinalysis.png"));
    screen->cmdCancel_Click();
}

} // namespace

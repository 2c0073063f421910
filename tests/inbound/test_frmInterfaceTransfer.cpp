/*
 * Drives frmInterfaceTransfer against staged LabData rows and checks what the grid and the report
 * text show, what is written to the database and which messages appear. The fixture stages five
 * specimens, S1 to S5, covering the pending, discharged, unmatched and transferred cases, and the
 * tests change them by SQL where they need another case. Ticking a box or typing a filter in a
 * test is followed by a direct call of the form's handler or fill method, and the list is read
 * after that. Messages gather in test::scriptedUi(), so a test clears them before the step it
 * measures and queues answers before the call that asks.
 */
#include "TransferFixture.h"

#include "core/DataGrid.h"
#include "data/modDBFunctions.h"
#include "inbound/frmInterfaceTransfer.h"
#include "data/ConnectionWatch.h"
#include "data/LostCommit.h"
#include "support/SilentRelay.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>
#include <QThread>

namespace tavrel {
namespace {

// Expected lists in the tests follow from this data: S1 and S2 are pending and matched, S3 belongs
// to an infant stored with the extra flag, S4 carries the number of another site's infant, and S5
// has Reviewed 2. Changing a row here shifts the expectations of nearly the whole fixture.
class TransferLabResults : public test::TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        infant(1, QStringLiteral("MRN1"), QStringLiteral("Baker"), QStringLiteral("Ann"), QStringLiteral("A1"));
        infant(2, QStringLiteral("MRN2"), QStringLiteral("O'Brien"), QStringLiteral("Bo"), QStringLiteral("A2"));
        infant(3, QStringLiteral("MRN3"), QStringLiteral("Carter"), QStringLiteral("Cy"), QStringLiteral("A3"), true);
        // Another site's infant with the same number is never matched here.
        infant(9, QStringLiteral("MRN9"), QStringLiteral("Elsewhere"), QString(), QStringLiteral("A9"), false,
               QStringLiteral("2"));
        // The id of this row is kept so that the deletion test can look up its UpdatedBy. It is
        // staged before the hct row of the same specimen because the report is expected to show
        // Hgb first.
        hgb = stage(QStringLiteral("S1"), QStringLiteral("hgb"), QStringLiteral("MRN1"), day, QTime(8, 30), 1);
        stage(QStringLiteral("S1"), QStringLiteral("hct"), QStringLiteral("MRN1"), day, QTime(8, 30), 1,
              QStringLiteral("38"));
        // Gives S1 a row in LabDataSupplemental, so the deletion test can see that the mark
        // reaches that table as well.
        supplemental(QStringLiteral("S1"), 1);
        stage(QStringLiteral("S2"), QStringLiteral("hgb"), QStringLiteral("MRN2"), day, QTime(9, 0), 1);
        // Pending like S1 and S2, but its infant was stored with the flag set to true, so it is
        // listed once chkDischarged is ticked and not in the default view.
        stage(QStringLiteral("S3"), QStringLiteral("hgb"), QStringLiteral("MRN3"), day, QTime(9, 30), 1);
        stage(QStringLiteral("S4"), QStringLiteral("hgb"), QStringLiteral("MRN9"), day, QTime(10, 0), 1);
        // Reviewed is 2 here and 1 on the rows above; that alone moves S5 from the pending list to
        // the transferred one, although its infant is the same as that of S1.
        stage(QStringLiteral("S5"), QStringLiteral("hgb"), QStringLiteral("MRN1"), day, QTime(11, 0), 2,
              QStringLiteral("11"), 1);
    }

    std::unique_ptr<frmInterfaceTransfer> open() { return std::make_unique<frmInterfaceTransfer>(); }

    // Reads the session numbers in grid order from the form's own result set. An empty grid gives
    // an empty list.
    static QStringList sessions(const frmInterfaceTransfer& s) {
        QStringList list;
        // This is a reference to the form's set, not a copy, so the loop moves the form's position
        // and leaves it on the last row.
        Recordset& rs = s.gridResultSet();
        for (int i = 0; i < s.grdResults->rowCount(); ++i) {
            // Positions count from 1 and grid rows from 0: grid row 0 is read at position 1.
            rs.setAbsolutePosition(i + 1);
            list << rs["tSessionNum"].toString();
        }
        return list;
    }

    const QDate day{2026, 3, 1};
    int hgb = 0;
};

TEST_F(TransferLabResults, DefaultViewListsPendingSpecimensOfAdmittedInfantsAndShowsTheFirst) {
    auto s = open();
    EXPECT_EQ(s->windowTitle(), QStringLiteral("Transfer Lab Results"));
    // S3 is missing because its infant is discharged, S4 because no infant of this site has MRN9,
    // and S5 because it was transferred. The two rows of S1 make one line.
    EXPECT_EQ(sessions(*s), (QStringList{"S1", "S2"}));
    EXPECT_EQ(s->grdResults->column(0).caption, QStringLiteral("Last Name"));
    EXPECT_TRUE(s->grdResults->columnVisible(2));   // MRN while matching on MRN
    EXPECT_FALSE(s->grdResults->columnVisible(3));
    const QString details = s->txtReport->toPlainText();
    EXPECT_TRUE(details.contains(QStringLiteral("Baker, Ann F")));
    EXPECT_TRUE(details.contains(QStringLiteral("Main Lab")));
    EXPECT_LT(details.indexOf(QStringLiteral("Hgb")), details.indexOf(QStringLiteral("Hct")));   // order of arrival
    // The lab date is written as the grid and the rest of the program write dates.
    EXPECT_TRUE(details.contains(QStringLiteral("3/1/2026  08:30"))) << details.toStdString();
    // The first row shown is stamped, for every row of its specimen and lab table.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabData where SessionNum = 'S1' and FirstViewedDate is not null"))
                  .toInt(),
              2);
    // S2 is listed but has not been selected, and a stamp belongs to the selected row, not to
    // everything in the list.
    EXPECT_TRUE(scalar(QStringLiteral("select FirstViewedDate from LabData where SessionNum = 'S2'")).isNull());
}

// While a lost save's outcome cannot be learned yet (the server still holds
// its mark), the screen opens and lists, as that message promises: the
// clean-up of old staged rows, a write, waits for the next opening.
TEST_F(TransferLabResults, OpensWhileALostSavesOutcomeIsNotKnownYet) {
    (*settings)[QStringLiteral("CorvantaStaleLabDays")] = QStringLiteral("10");
    // The program's connection is reopened through the relay so that its commit can be cut on the
    // way. The relay has to outlive that connection's use of it.
    test::SilentRelay relay;
    cn().Close();
    cn().Open(relay.params(mDatabase));
    // Goes straight to the server, so it can still read and end sessions while the program's
    // connection is cut off.
    Connection checker;
    checker.Open(test::serverParams(mDatabase));
    // Runs on each way out, a failed ASSERT included. Because it is declared after the relay and
    // the checker, it runs before they are destroyed: it ends the session left idle in its
    // transaction, which frees the row locks, and then reconnects the program directly for the
    // tests that follow.
    const auto cleanUp = qScopeGuard([&] {
        checker.exec(QStringLiteral("select pg_catalog.pg_terminate_backend(pid, 5000) from pg_stat_activity where "
                                    "datname = current_database() and state like 'idle in transaction%'"));
        cn().Close();
        cn().Open(test::serverParams(mDatabase));
    });
    const QString staged = QStringLiteral("select count(*) from LabData");
    const int stagedBefore = checker.exec(staged).value(0, 0).toInt();
    setSingleStatements(cn(), true);
    cn().BeginTrans();
    // Sets Result to itself, so no value changes, yet the transaction has written something and
    // its commit has an outcome that can be lost.
    execute(QStringLiteral("update LabData set Result = Result where SessionNum = 'S4'"));
    relay.cutOnStatement(QStringLiteral("commit"), test::SilentRelay::Delivery::Kept,
                         test::SilentRelay::Afterwards::ListenOn);
    const RuntimeError lost = test::raisedError([&] { cn().CommitTrans(); });
    cn().RollbackTrans();
    setSingleStatements(cn(), false);
    // The remaining checks mean nothing unless the commit ended in exactly this state, so the test
    // stops here on any other one.
    ASSERT_EQ(lost.sqlState(), kCommitOutcomeNotYetKnownState) << lost.description().toStdString();
    // Drops what the lost commit may have shown, so the check for no messages below covers the
    // opening of the form alone.
    test::scriptedUi().reset();

    auto s = open();
    EXPECT_EQ(sessions(*s), (QStringList{"S1", "S2"}));
    EXPECT_TRUE(s->txtReport->toPlainText().contains(QStringLiteral("Baker, Ann F")));
    EXPECT_TRUE(test::scriptedUi().messages.empty()) << test::scriptedUi().messages.front().text.toStdString();
    // Counted over the direct connection and compared with the count taken before the transaction,
    // so a single removed row would show.
    EXPECT_EQ(checker.exec(staged).value(0, 0).toInt(), stagedBefore) << "the clean-up waits";
}

TEST_F(TransferLabResults, AFirstViewStandsAndMovingWithinARowWritesNothing) {
    // A stamp of 07:00:00 is planted before the form opens. The time columns hold full timestamps,
    // and 1899-12-30 is the date part that goes with a bare time.
    execute(QStringLiteral("update LabData set FirstViewedDate = '2026-03-02', FirstViewedTime = '1899-12-30 07:00:00' "
                           "where SessionNum = 'S1'"));
    auto s = open();
    EXPECT_EQ(scalar(QStringLiteral("select min(FirstViewedTime)::text from LabData where SessionNum = 'S1'")).toString(),
              QStringLiteral("1899-12-30 07:00:00"));
    EXPECT_TRUE(s->txtReport->toPlainText().contains(QStringLiteral("07:00:00")));
    // The text serves as a marker: had the handler loaded the details again, it would have been
    // replaced.
    s->txtReport->setPlainText(QStringLiteral("kept"));
    s->grdResults_RowColChange(1);   // same row, another column
    EXPECT_EQ(s->txtReport->toPlainText(), QStringLiteral("kept"));
    s->grdResults->setCurrentRow(1);  // S2 gets its stamp on selection
    EXPECT_FALSE(scalar(QStringLiteral("select FirstViewedDate from LabData where SessionNum = 'S2'")).isNull());
}

TEST_F(TransferLabResults, FirstViewedStampIsWrittenOnceAndNeverOverwritten) {
    // Joins the distinct stamps of the specimen's rows. Two rows stamped at different moments
    // would give two entries with a comma between them, and rows without a stamp give a single
    // blank, which is why the text is trimmed before the check for empty.
    const QString stampOfS1 = QStringLiteral(
        "select string_agg(distinct concat(FirstViewedDate, ' ', FirstViewedTime), ',') from LabData "
        "where SessionNum = 'S1'");
    auto first = open();
    const QString stamp = scalar(stampOfS1).toString();
    ASSERT_FALSE(stamp.trimmed().isEmpty());
    EXPECT_FALSE(stamp.contains(u','));   // one moment for the whole specimen
    QThread::msleep(1100);                 // a later stamp would carry another second

    // Three occasions could write a new stamp: a refresh that selects S1 again, leaving the row
    // and coming back, and a second form opening on the same specimen.
    first->btnRefresh_Click();              // selects S1 again
    first->grdResults->setCurrentRow(1);
    first->grdResults->setCurrentRow(0);
    auto second = open();                   // another workstation's first view
    EXPECT_EQ(scalar(stampOfS1).toString(), stamp);
}

// Walks one form through the views in turn, so each step starts from the boxes the step before
// left. Unmatched and Transferred replace the default list, while Discharged adds S3 to it.
TEST_F(TransferLabResults, CheckBoxesChooseTheViewAndTheControlsThatApply) {
    auto s = open();
    s->chkUnmatched->setChecked(true);
    s->SetFilterControls();
    EXPECT_EQ(sessions(*s), (QStringList{"S4"}));
    EXPECT_TRUE(s->gridQuery().contains(QStringLiteral("AND (LastName IS NULL)")));
    // The unmatched view asks for rows whose LastName is null, so there is no infant whose name or
    // numbers these filters could be compared with.
    for (QWidget* w : std::initializer_list<QWidget*>{s->txtLName, s->txtMedRecID, s->txtHospID, s->chkTransferred,
                                                      s->chkDischarged})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(s->btnTransfer->isHidden());
    EXPECT_TRUE(s->txtReport->toPlainText().contains(QStringLiteral("UNMATCHED")));

    s->chkUnmatched->setChecked(false);
    s->chkDischarged->setChecked(true);
    s->SetFilterControls();
    EXPECT_EQ(sessions(*s), (QStringList{"S1", "S2", "S3"}));
    EXPECT_FALSE(s->chkUnmatched->isEnabled());
    EXPECT_FALSE(s->btnTransfer->isHidden());

    s->chkDischarged->setChecked(false);
    s->chkTransferred->setChecked(true);
    // Calls the click handler instead of SetFilterControls because the notice about a changed
    // record number is checked next. The handler has to refill the list too, as S5 is expected
    // right after it.
    s->chkTransferred_Click();
    EXPECT_TRUE(messageTexts().last().contains(QStringLiteral("If the Medical Record Number was changed")));
    EXPECT_EQ(sessions(*s), (QStringList{"S5"}));

    s->chkAll->setChecked(true);
    s->SetFilterControls();
    // Transferred is still ticked at this point, yet the list holds the pending, discharged and
    // unmatched specimens as well: Show All overrides the other boxes.
    EXPECT_EQ(sessions(*s), (QStringList{"S1", "S2", "S3", "S4", "S5"}));
    EXPECT_FALSE(s->txtLName->isEnabled());
    EXPECT_TRUE(s->btnTransfer->isHidden());
}

// Show All greys Show Only Unmatched, ticked or not: a specimen is marked unmatched by what its row holds.
TEST_F(TransferLabResults, UnderShowAllOnlyAnUnmatchedSpecimenIsMarkedUnmatched) {
    auto s = open();
    s->chkUnmatched->setChecked(true);
    s->SetFilterControls();
    s->chkAll->setChecked(true);
    s->SetFilterControls();
    // The case needs the box ticked and greyed at once; if Show All cleared it, the loop below
    // would prove nothing.
    ASSERT_TRUE(s->chkUnmatched->isChecked());
    ASSERT_FALSE(s->chkUnmatched->isEnabled());
    // Read before the loop because sessions() moves the form's result set, and the rows are then
    // selected one after another.
    const QStringList listed = sessions(*s);
    for (int row = 0; row < listed.size(); ++row) {
        SCOPED_TRACE(listed[row].toStdString());
        s->grdResults->setCurrentRow(row);
        // Compares both ways: S4 must carry the word, and S1, S2, S3 and S5 must not.
        EXPECT_EQ(s->txtReport->toPlainText().contains(QStringLiteral("UNMATCHED")), listed[row] == QLatin1String("S4"));
    }
}

TEST_F(TransferLabResults, TextFiltersAreBoundAndWildcardsMatchThemselves) {
    auto s = open();
    // An apostrophe would end a quoted SQL literal if the text were pasted in, "%" would list
    // everyone, and "_aker" would find Baker if the underscore stood for any letter. Expected are
    // O'Brien for the first and nobody for the other two. "bak" shows that a plain start of a name
    // matches whatever its case.
    const struct {
        const char* lastName;
        QStringList expected;
    } cases[] = {{"o'b", {"S2"}}, {"%", {}}, {"_aker", {}}, {"bak", {"S1"}}};
    for (const auto& c : cases) {
        s->txtLName->setText(QString::fromUtf8(c.lastName));
        s->fill_grdResults();
        EXPECT_EQ(sessions(*s), c.expected) << c.lastName;
    }
}

TEST_F(TransferLabResults, MatchingOnAccountNumberSwapsTheIdentifierColumnAndTheMatch) {
    // S1 keeps MRN1, which is Baker's, and gets A2, which is O'Brien's. The name in the report
    // therefore tells which of the two numbers made the match.
    execute(QStringLiteral("update LabData set HospitalID = 'A2' where SessionNum = 'S1'"));
    auto s = open();
    s->rbHospitalID->setChecked(true);
    s->rbHospitalID_Click();
    EXPECT_FALSE(s->grdResults->columnVisible(2));
    EXPECT_TRUE(s->grdResults->columnVisible(3));
    // Only S1 carries an account number that a stay has; it is O'Brien's.
    EXPECT_EQ(sessions(*s), (QStringList{"S1"}));
    EXPECT_TRUE(s->txtReport->toPlainText().contains(QStringLiteral("O'Brien, Bo F")));
}

TEST_F(TransferLabResults, OnlyMoreThanAThousandSpecimensWarn) {
    const auto stageMany = [this](const QString& prefix, int count) {
        // One statement makes specimens M1 to M998, each with its own session number, so each
        // counts as one line. The second call uses another prefix, so its N1 doesn't join M1.
        execute(QStringLiteral("insert into LabData (SessionNum, LabType, LabTable, LabDate, LabTime, MedRecID, Reviewed) "
                               "select $1 || g, 'hgb', 'frmCBC', '2026-03-02', '1899-12-30 08:00:00', 'MRN1', 1 "
                               "from generate_series(1, $2) g"),
                {prefix, count});
    };
    stageMany(QStringLiteral("M"), 998);   // with S1 and S2: exactly 1,000
    auto s = open();
    EXPECT_TRUE(messageTexts().isEmpty());
    EXPECT_EQ(s->grdResults->rowCount(), 1000);
    // Takes the total from 1,000 to 1,001, the smallest number that warns; the grid still stops at
    // 1,000 rows.
    stageMany(QStringLiteral("N"), 1);
    s->fill_grdResults();
    ASSERT_EQ(messageTexts().size(), 1);
    EXPECT_EQ(messageTexts()[0], QStringLiteral("There were over 1,000 records returned with this search query. Only "
                                                "the first 1,000 records will be returned.\r\nAdjust your search filters "
                                                "to limit your results."));
    EXPECT_EQ(s->grdResults->rowCount(), 1000);
}

TEST_F(TransferLabResults, ActivationNeedsTheInterfaceAndShowsTheNoticeOnce) {
    (*settings)[QStringLiteral("CorvantaLabs")] = QStringLiteral("False");
    auto s = open();
    s->Form_Activate();
    EXPECT_EQ(messageTexts(), (QStringList{"Please enable the Corvanta HL7 Interface to use this feature"}));
    // The first fill had run: its first row is stamped.
    EXPECT_FALSE(scalar(QStringLiteral("select min(FirstViewedDate) from LabData where SessionNum = 'S1'")).isNull());

    // Empties the list so that the count below belongs to the second form alone.
    test::scriptedUi().messages.clear();
    (*settings)[QStringLiteral("CorvantaLabs")] = QStringLiteral("True");
    (*settings)[QStringLiteral("CorvantaLabShowWarning")] = QStringLiteral("True");
    auto t = open();
    // Activation comes back whenever the user returns to the window, hence the two calls: together
    // they may show one notice.
    t->Form_Activate();
    t->Form_Activate();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Notice"));
}

TEST_F(TransferLabResults, TransferChecksTheRowBeforeAsking) {
    // With no rows at all the grid has no current row, and the transfer must say so instead of
    // reading one.
    execute(QStringLiteral("delete from LabData"));
    auto s = open();
    s->btnTransfer_Click();
    EXPECT_EQ(messageTexts(), (QStringList{"No row selected to be transferred."}));

    // A lab a day ahead of the server clock.
    const QDateTime future = GetServerDateTime().addDays(1);
    // Uses MRN1 so that the lab is matched and listed, and a fixed 14:05 so that the message can
    // be written out. Tomorrow at 14:05 is later than now at whatever hour the test runs.
    stage(QStringLiteral("F1"), QStringLiteral("hgb"), QStringLiteral("MRN1"), future.date(), QTime(14, 5), 1);
    s->fill_grdResults();
    test::scriptedUi().messages.clear();
    // No answer is queued, and the refusal is the single message expected: the date is checked
    // before the user is asked anything.
    s->btnTransfer_Click();
    EXPECT_EQ(messageTexts(), (QStringList{QStringLiteral("This lab is dated for the future. You cannot transfer it until ") +
                                           future.date().toString(QStringLiteral("MM/dd/yyyy")) +
                                           QStringLiteral(" 14:05.")}));
}

TEST_F(TransferLabResults, TransferOfATransferredLabToAnotherInfantAsksTwiceAndNoChangesNothing) {
    // S5 now records infant 2 as the one it was transferred to, while its MRN1 still matches
    // infant 1. That difference is what brings up the second question.
    execute(QStringLiteral("update LabData set PatientID = 2 where SessionNum = 'S5'"));
    auto s = open();
    s->chkTransferred->setChecked(true);
    s->SetFilterControls();
    test::scriptedUi().messages.clear();
    // Answers are used in the order they are queued: Yes to transferring again, then No to the
    // changed match.
    test::scriptedUi().answer(vbYes);
    test::scriptedUi().answer(vbNo);
    s->btnTransfer_Click();
    ASSERT_EQ(messageTexts().size(), 2);
    EXPECT_EQ(messageTexts()[0], QStringLiteral("These results have already been transferred.\r\nDo you wish to transfer "
                                                "them again?"));
    EXPECT_TRUE(messageTexts()[1].startsWith(QStringLiteral("The patient record that currently matches the Medical "
                                                            "Record Number is different")));
    // Still 2, so the No at the second question left the specimen as it was.
    EXPECT_EQ(scalar(QStringLiteral("select Reviewed from LabData where SessionNum = 'S5'")).toInt(), 2);
}

TEST_F(TransferLabResults, TransferOfAnUnmatchedTransferredLabNamesTheMatch) {
    // Already transferred, but with a number no infant has, so two checks could speak up.
    stage(QStringLiteral("S6"), QStringLiteral("hgb"), QStringLiteral("NOBODY"), day, QTime(12, 0), 2);
    auto s = open();
    s->chkTransferred->setChecked(true);
    s->SetFilterControls();
    // S5 is row 0 of the transferred list and S6 row 1.
    s->grdResults->setCurrentRow(1);
    test::scriptedUi().messages.clear();
    s->btnTransfer_Click();
    // One message means that the missing match is reported before the question about transferring
    // again would come up.
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("There is no patient that matches the Medical Record Number "
                                                            "of the lab so results cannot be transferred."));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Error Message"));
}

TEST_F(TransferLabResults, DeleteMarksAPendingSpecimenAndRefusesATransferredOne) {
    auto s = open();
    test::scriptedUi().answer(vbYes);
    s->btnDelete_Click();
    // Deletion keeps the rows and sets Reviewed to 3. The distinct values joined together give
    // just "3", so both rows of S1 changed; a row left behind would give "1,3".
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(distinct Reviewed::text, ',') from LabData where SessionNum = 'S1'"))
                  .toString(),
              QStringLiteral("3"));
    EXPECT_EQ(scalar(QStringLiteral("select UpdatedBy from LabData where LabDataID = $1"), {hgb}).toString(),
              QStringLiteral("jdoe"));
    EXPECT_EQ(scalar(QStringLiteral("select Reviewed from LabDataSupplemental where SessionNum = 'S1'")).toInt(), 3);
    EXPECT_EQ(sessions(*s), (QStringList{"S2"}));

    // The transferred list holds S5 alone, which is then the current row. No answer is queued
    // because the refusal must come without a question.
    s->chkTransferred->setChecked(true);
    s->SetFilterControls();
    test::scriptedUi().messages.clear();
    s->btnDelete_Click();
    EXPECT_EQ(messageTexts(), (QStringList{"This lab has already been transferred or deleted."}));
}

TEST_F(TransferLabResults, ScreenshotWithStagedRows) {
    auto s = open();
    s->resize(1180, 700);
    EXPECT_EQ(s->btnTransfer->text(), QStringLiteral("Transfer"));
    s->show();
    // No shown heading or value is cut, whichever identifier column shows.
    const auto expectWhole = [&s](const char* match) {
        QTableView* view = s->grdResults->tableView();
        for (int c = 0; c < s->grdResults->columnCount(); ++c) {
            if (!s->grdResults->columnVisible(c)) continue;
            EXPECT_GE(view->columnWidth(c), view->horizontalHeader()->sectionSizeHint(c)) << match << " " << c;
            for (int r = 0; r < s->grdResults->rowCount(); ++r)
                EXPECT_GE(view->columnWidth(c), view->fontMetrics().horizontalAdvance(s->grdResults->text(r, c)))
                    << match << " " << c;
        }
    };
    expectWhole("MRN");
    // The click handler swaps the two identifier columns, so the widths are measured again for the
    // one that has just appeared.
    s->rbHospitalID->setChecked(true);
    s->rbHospitalID_Click();
    expectWhole("account");
    // Goes back to the record number so that the picture shows the form in its default state.
    s->rbMedRecID->setChecked(true);
    s->rbMedRecID_Click();
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // Saving an image doesn't create its folder, so this is done first; mkpath also succeeds when
    // the folder is already there.
    QDir().mkpath(dir);
    EXPECT_TRUE(s->grab().save(dir + QStringLiteral("/frmInterfaceTransfer.png")));
}

} // namespace
} // namespace tavrel

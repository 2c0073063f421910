/*
 * Checks what transferring a staged drug screen does to the chart when the infant has no screen at
 * that minute, has one to be merged, replaced or kept, or has one that cannot be matched. A test
 * stores the existing screen if it needs one, stages rows under session T1, scripts the dialog's
 * answer and calls transfer, then compares the detail rows, the error boxes and the staged rows.
 * The answer has to be registered before transfer, because the dialog opens during that call.
 */
#include "inbound/LabTransferFixture.h"
#include "inbound/frmInterfaceTransferMergeReplace.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace tavrel {
namespace {

// The 40 seconds matter: storeScreen writes 10:05 without seconds, and the tests expect the two to
// meet, so a screen is matched by the minute.
const QDateTime kLab = test::LabTransferFixture::at(2026, 3, 1, 10, 5, 40);

class DrugScreenTransfer : public test::LabTransferFixture {
protected:
    void SetUp() override {
        LabTransferFixture::SetUp();
        // The staged types amp and coc are expected to end up under these codes, amphet and
        // cocaine, and the dialog to show the descriptions.
        execute("insert into ToxScreenCodes (ToxScreenCodeID, Description, Active) values ('amphet', 'Amphetamines', 1), "
                "('cocaine', 'Cocaine', 1)");
        // Hair is inactive, which the refused replace depends on. Meconium is absent, so the merge
        // test adds it itself.
        execute("insert into ToxScreenSources (SourceID, Description, SortOrder, Active) values "
                "('Urine', 'Urine', 1, 1), ('Hair', 'Hair', 2, 0)");
    }
    // Three rows, which is why the tests that transfer nothing count 3 rows still at Reviewed = 1.
    void stageScreen(const QString& source) {
        stage("T1", "DSSource", "frmDrugScreen", source, kLab);
        stage("T1", "amp", "frmDrugScreen", "Positive", kLab);
        stage("T1", "coc", "frmDrugScreen", "None Detected", kLab);
    }
    // An existing drug screen at the lab minute with its cocaine result.
    void storeScreen(const QVariant& source) {
        // The keys 40 and 400 are fixed, so a second call needs the tables emptied first. An empty
        // source stores a screen without one.
        execute("insert into DrugScreen (DrugScreenID, OrgID, PatientID, AdmitID, DataDate, DataTime, Source) values "
                "(40, 'ORG1', 7, 70, '2026-03-01', '1899-12-30 10:05', $1)",
                {source});
        execute("insert into DrugScreenDetails (DrugScreenDetailsID, OrgID, DrugScreenID, ToxScreenCodeID, Result) "
                "values (400, 'ORG1', 40, 'cocaine', 'Positive')");
    }
    // Answers the merge-or-replace dialog; records what it showed.
    void answer(bool replace, bool cancel = false) {
        // Runs later, inside transfer, so the arguments are captured by value. The shown texts
        // stay empty if the dialog does not open.
        test::scriptedUi().onShow(QStringLiteral("frmInterfaceTransferMergeReplace"), [=, this](QDialog& d) {
            auto& dialog = dynamic_cast<frmInterfaceTransferMergeReplace&>(d);
            shownOld = dialog.txtOldValues->toPlainText();
            shownNew = dialog.txtNewValues->toPlainText();
            // With replace false the dialog keeps its own starting choice, which the merge test
            // shows to be merge.
            dialog.optReplace->setChecked(replace);
            if (cancel) dialog.cmdCancel_Click();
            else dialog.cmdOK_Click();
            return dialog.result();
        });
    }
    // Sorted by code, so the order of insertion does not matter. The details of all stored screens
    // are joined, and without any the text is empty.
    QString results() {
        return text("select string_agg(concat(ToxScreenCodeID, '=', Result), ',' order by ToxScreenCodeID) "
                    "from DrugScreenDetails");
    }
    QString shownOld, shownNew;
};

TEST_F(DrugScreenTransfer, NewScreenTakesSourceAndSubstances) {
    stageScreen("Urine");
    transfer("T1", "Drug Screen", kLab);
    // The text after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
    EXPECT_EQ(text("select Source from DrugScreen"), QStringLiteral("Urine"));
    // The staged "None Detected" is stored as "None Det".
    EXPECT_EQ(results(), QStringLiteral("amphet=Positive,cocaine=None Det"));
}

TEST_F(DrugScreenTransfer, ReplaceDropsTheStoredResultsWithTheirAuditRows) {
    // Lower case here against "Urine" in the specimen; the dialog is expected to show URINE for
    // both.
    storeScreen("urine");
    // A substance the new specimen lacks. A replace has to remove it, where a merge would keep it.
    execute("insert into DrugScreenDetails (DrugScreenDetailsID, OrgID, DrugScreenID, ToxScreenCodeID, Result) "
            "values (401, 'ORG1', 40, 'amphet', 'None Det')");
    stage("T1", "DSSource", "frmDrugScreen", "Urine", kLab);
    stage("T1", "coc", "frmDrugScreen", "None Detected", kLab);

    answer(true);
    transfer("T1", "Drug Screen", kLab);

    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    // The lists as the user reads them, line by line.
    EXPECT_EQ(shownOld, QStringLiteral("Source: URINE\nAmphetamines: NONE DETECTED\nCocaine: POSITIVE"));
    EXPECT_EQ(shownNew, QStringLiteral("Source: URINE\nCocaine: NONE DETECTED"));
    EXPECT_EQ(results(), QStringLiteral("cocaine=None Det"));
    EXPECT_EQ(count("select count(*) from DrugScreen"), 1);
    // Two rows, for details 400 and 401: the stored cocaine result is deleted and inserted anew,
    // not updated in place.
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName = 'DrugScreenDetails' and UpdateType = 'Del'"), 2);
}

TEST_F(DrugScreenTransfer, MergeAddsToTheStoredResultsAndTheDialogShowsBoth) {
    storeScreen("Urine");
    stage("T1", "DSSource", "frmDrugScreen", "Meconium", kLab);
    stage("T1", "amp", "frmDrugScreen", "Positive", kLab);
    execute("insert into ToxScreenSources (SourceID, Description, SortOrder, Active) values ('Meconium', 'Meconium', 3, 1)");
    QString description, sourceChange;
    // The locals are captured by reference, which works because the dialog opens inside the
    // transfer call below, while they still exist.
    test::scriptedUi().onShow(QStringLiteral("frmInterfaceTransferMergeReplace"), [&](QDialog& d) {
        auto& dialog = dynamic_cast<frmInterfaceTransferMergeReplace&>(d);
        description = dialog.lblDescription->text();
        sourceChange = dialog.lblSourceChange->text();
        dialog.resize(560, 520);
        dialog.show();
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        const QPixmap shot = dialog.grab();
        const QDir folder(QCoreApplication::applicationDirPath());
        // Saving a picture does not create its folder; mkpath does, and also succeeds when the
        // folder is already there.
        folder.mkpath(QStringLiteral("screenshots"));
        EXPECT_TRUE(shot.save(folder.filePath(QStringLiteral("screenshots/frmInterfaceTransferMergeReplace.png")), "PNG"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Merge or Replace"));
        // Merge is preselected, so pressing OK without a choice merges.
        EXPECT_TRUE(dialog.optMerge->isChecked());
        dialog.cmdOK_Click();
        return dialog.result();
    });
    transfer("T1", "Drug Screen", kLab);
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(description,
              QStringLiteral("The patient record contains a Toxicology result for 03/01/26 10:05 with the specimen source "
                             "of URINE. This existing result can be merged with the selected interface lab result or "
                             "discarded completely and replaced with the data from the lab interface transaction you are "
                             "attempting to transfer.\r\n\r\nThe comments on the existing result will be maintained if "
                             "the results are merged or replaced."));
    EXPECT_EQ(sourceChange, QStringLiteral("The old specimen source of URINE will be changed to MECONIUM."));
    // Cocaine comes from the stored screen, amphet from the specimen. The source follows the
    // specimen even in a merge.
    EXPECT_EQ(results(), QStringLiteral("amphet=Positive,cocaine=Positive"));
    EXPECT_EQ(text("select Source from DrugScreen"), QStringLiteral("Meconium"));
}

TEST_F(DrugScreenTransfer, RefusedReplaceKeepsTheStoredResults) {
    storeScreen("Urine");
    stageScreen("Hair");   // an inactive source stops the transfer after the replace
    answer(true);
    transfer("T1", "Drug Screen", kLab);
    // An assertion that stops the test, because the next line reads the first element.
    ASSERT_EQ(errorTexts().size(), 1u);
    EXPECT_EQ(errorTexts()[0], errorBox(QStringLiteral("This drug screen source has been deleted or deactivated.")));
    // The stored result is back, the staged rows are untouched and no audit row remains, so the
    // replace is undone together with the failed transfer.
    EXPECT_EQ(results(), QStringLiteral("cocaine=Positive"));
    EXPECT_EQ(count("select count(*) from LabData where Reviewed = 1"), 3);
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
}

TEST_F(DrugScreenTransfer, CancelTransfersNothing) {
    storeScreen("Urine");
    stageScreen("Urine");
    // The second argument presses Cancel; the merge choice made before it must have no effect.
    answer(false, true);
    transfer("T1", "Drug Screen", kLab);
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(results(), QStringLiteral("cocaine=Positive"));
    EXPECT_EQ(count("select count(*) from LabData where Reviewed = 1"), 3);
}

TEST_F(DrugScreenTransfer, UnmatchableStoredScreenIsRefusedNotFatal) {
    struct Case {
        const char* name;
        bool storedSource;
        bool stagedSource;
        bool second;
        const char* message;
    };
    const Case cases[] = {
        {"stored screen without source", false, true, false, "The old source value was not be found."},
        {"specimen without source", true, false, false, "The new source value was not be found."},
        {"two screens at the moment", true, true, true, "More than one drug screen was found for this date/time."},
    };
    // The cases share one database, so each starts by removing the previous rows, details before
    // their screens. Clearing the messages keeps the count of one error valid for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("delete from DrugScreenDetails");
        execute("delete from DrugScreen");
        execute("delete from LabData");
        test::scriptedUi().messages.clear();
        storeScreen(c.storedSource ? QVariant(QStringLiteral("Urine")) : QVariant());
        // The second screen sits at the same minute but has no details, so the expected results
        // text is the same in all three cases.
        if (c.second)
            execute("insert into DrugScreen (DrugScreenID, OrgID, PatientID, AdmitID, DataDate, DataTime, Source) values "
                    "(41, 'ORG1', 7, 70, '2026-03-01', '1899-12-30 10:05', 'Urine')");
        if (c.stagedSource) stage("T1", "DSSource", "frmDrugScreen", "Urine", kLab);
        stage("T1", "amp", "frmDrugScreen", "Positive", kLab);
        transfer("T1", "Drug Screen", kLab);
        // A failure here leaves the whole test, so later cases do not run.
        ASSERT_EQ(errorTexts().size(), 1u);
        EXPECT_EQ(errorTexts()[0], errorBox(QString::fromLatin1(c.message)));
        EXPECT_EQ(results(), QStringLiteral("cocaine=Positive"));
        // A transaction left open by the refusal would also take in the deletes of the next case.
        EXPECT_FALSE(cn().inTransaction());
    }
}

} // namespace
} // namespace tavrel

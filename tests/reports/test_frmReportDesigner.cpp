/*
 * Works the report designer through the widgets and menu handlers a user touches, and judges it by
 * saved files, PDF text and the record of scripted dialogs. Edits in the panel become a report
 * definition, which goes to a file, to the live preview inside the panel or to the separate
 * preview dialog. Answers to questions and file dialogs are queued before the click that asks for
 * them, and a file dialog without an answer counts as cancelled. Time limits and layout watches
 * apply beyond one screen, so the tests that set them undo them through scope guards.
 */
#include "support/ProcessMemory.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/HeldTransaction.h"
#include "PlainPdfText.h"
#include "support/PdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "host/reports/ReportDefinition.h"
#include "host/reports/ReportEngine.h"
#include "host/reports/ReportQuery.h"
#include "host/reports/ReportRenderer.h"
#include "reports/ReportDesignerFile.h"
#include "reports/ReportDesignerPanel.h"
#include "core/AccessLevels.h"
#include "reports/frmReportDesigner.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <unistd.h>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace tavrel;
using test::peakMemory;
using test::residentMemory;
using test::restartPeakMemory;

namespace {

// The cells of a grid row.
QStringList row(std::initializer_list<const char*> texts) {
    // A row may have fewer texts than the grid has columns; some tests give just the field name.
    QStringList cells;
    for (const char* t : texts) cells << QString::fromUtf8(t);
    return cells;
}

// Compared letter for letter, including the two blanks between the sentences.
const QString kNoReportBeforeSave = QStringLiteral(
    "No report has been loaded.  You must create a new report or open an existing report before you can save.");

// A report with its tables in another database, and a subreport whose tables are there too.
const char* const kForeignReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<report version="1">
  <title>Elsewhere</title>
  <query>select i.LastName from OtherDB.dbo.Infants i join dbo.InfantAdmits a on a.PatientID = i.PatientID</query>
  <columns><column field="LastName" caption="Name"/></columns>
  <subreport name="Stays">
    <query>select AdmitID from OtherDB.dbo.InfantAdmits</query>
    <columns><column field="AdmitID"/></columns>
  </subreport>
</report>
)";

// Gives each test a loaded designer with the reports folder in a temporary directory, a user who
// may save, and site A. Tests that need several designers, or a different state at loading, build
// their own beside it.
class ReportDesignerTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        test::installFakeSettings().insert(QStringLiteral("SQLServerReportsFolder"), dir.path());
        interop = &test::FakeInterop::install();
        installReportRunner();
        gSecurityLevel = 2;
        gOrgID = QStringLiteral("A");
        // Loading comes last, once the settings, the runner and the globals are set.
        screen.Form_Load();
    }
    void TearDown() override {
        // One test switches the database type; putting it back here works even when that test
        // stops at a failed assertion.
        gDatabaseType = QStringLiteral("SQLServer");
        setReportRunnerFactory({});
        DbTest::TearDown();
    }

    ReportDesignerPanel& panel() { return *screen.CRDesignerCtrl1; }
    // A new report that can be saved: a query and one column.
    void newSavableReport(const QString& query = QStringLiteral("select LastName from Infants")) {
        // The menu handler starts the new report, so the query and column must be filled in after
        // it. Without either of them a save is refused.
        screen.mnuNew_Click();
        panel().txtQuery->setPlainText(query);
        ReportDesignerPanel::addRow(panel().grdColumns, row({"LastName", "Name"}));
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    // A file that is absent or cannot be opened gives empty bytes, so comparing with an empty
    // array can also show that nothing was written.
    static QByteArray contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns nothing because a fatal assertion needs a void function. Such a failure ends this
    // helper, not the test that called it.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The texts of the messages shown since the last reset, both for comparison and to explain a
    // failure.
    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : test::scriptedUi().messages) texts << m.text;
        return texts;
    }

    // Members are destroyed in reverse order, so the screen goes before the folder that holds its
    // files.
    QTemporaryDir dir;
    test::FakeInteropState* interop = nullptr;
    frmReportDesigner screen;
};

TEST_F(ReportDesignerTest, NewReportCarriesTheStandardFormulaFieldsAndSavingNeedsAReport) {
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("Report Designer"));
    // After loading there is no report yet, so saving and previewing are disabled.
    for (QAction* a : {screen.mnuSave, screen.mnuSaveAs, screen.mnuPreview}) EXPECT_FALSE(a->isEnabled());
    // The handlers are called directly, past the disabled menu entries, to show that they check
    // for a report themselves.
    screen.mnuSave_Click();
    screen.mnuSaveAs_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 2u);
    for (const auto& m : test::scriptedUi().messages) {
        EXPECT_EQ(m.text, kNoReportBeforeSave);
        EXPECT_EQ(m.buttons, int(vbOKOnly));
    }

    screen.mnuNew_Click();
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("QXL Report Designer - New Report"));
    for (QAction* a : {screen.mnuSave, screen.mnuSaveAs, screen.mnuPreview}) EXPECT_TRUE(a->isEnabled());
    const QStringList standard = QStringLiteral(
        "HospitalName UserID UserName AdmitID InfantID InfantName O2TherapySummary FluidNutritionSummary AdmitTemp "
        "DischargeWeight DischargeLength DischargeHeadCirc NursingFlowsheetEnabled").split(u' ');
    const ReportDefinition def = panel().definition();
    // The sizes must match before the loop reads both lists by the same index; the order of the
    // fields is part of the check.
    ASSERT_EQ(def.formulas.size(), size_t(standard.size()));
    for (qsizetype i = 0; i < standard.size(); ++i) {
        EXPECT_EQ(def.formulas[size_t(i)].name, standard[i]);
        EXPECT_EQ(def.formulas[size_t(i)].formula, QStringLiteral("''"));
    }
}

TEST_F(ReportDesignerTest, AReportMadeInTheDesignerPreviewsTheRowsItsDefinitionSelects) {
    // Clark is left out by the query's own condition and Other by the site, so neither name may
    // reach the pages. Adams has one admission and Baker two, which tells linked subreport rows
    // from unlinked ones.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values"
                           " ('A',1,'Adams','Amy','M1'), ('A',2,'Baker','Ben','M2'), ('A',3,'Clark','Cy','M3'),"
                           " ('B',4,'Other','Fay','M9')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values"
                           " ('A',11,1,'2024-03-02'), ('A',12,2,'2024-03-05'), ('A',13,2,'2024-04-07')"));
    screen.mnuNew_Click();
    ReportDesignerPanel& p = panel();
    p.txtTitle->setText(QStringLiteral("Designed Census"));
    // Entry 1 is landscape, as the preview's printer and the saved file confirm further down.
    p.cboOrientation->setCurrentIndex(1);
    // The placeholder is replaced by the value of that formula field, so the header prints as
    // "Unit North Unit".
    p.txtPageHeader->setText(QStringLiteral("Unit {@HospitalName}"));
    // The quoted alias gives the column a name with a dot in it; the total and the subreport link
    // below refer to it by exactly that name.
    p.txtQuery->setPlainText(QStringLiteral(
        "select PatientID as \"Infants.PatientID\", LastName, MedicalRecordNumber as MRN,"
        " case when PatientID = 1 then 'Room 1' else 'Room 2' end as Room"
        " from Infants where OrgID = 'A' and LastName <> 'Clark' order by LastName"));
    // The first cell names a column of the query's result, not of the table, which is why the next
    // row can use the alias MRN. The last cell is the alignment.
    ReportDesignerPanel::addRow(p.grdColumns, row({"LastName", "Name", "2", "", "left"}));
    ReportDesignerPanel::addRow(p.grdColumns, row({"MRN", "Record", "1", "", "right"}));
    ReportDesignerPanel::addRow(p.grdGroups, row({"Room", "In: "}));
    // Counts the rows of the main query: Adams and Baker give 2, whatever number of stays their
    // subreports list.
    ReportDesignerPanel::addRow(p.grdTotals, row({"count", "Infants.PatientID", "Infants:"}));
    // Row 0 is HospitalName, the first of the standard formula fields, and column 1 holds its
    // formula.
    p.grdFormulas->item(0, 1)->setText(QStringLiteral("'North Unit'"));
    // A subreport of each infant's admissions, linked by patient.
    p.cmdAddSubreport->click();
    // The click made the new subreport the current one, so its name, links and query are edited in
    // the widgets used from here on.
    p.txtSubreportName->setText(QStringLiteral("Stays"));
    // The subreport's field comes first and the main report's second. Through this pair Baker's
    // row lists stays 12 and 13 and Adams' row stay 11.
    ReportDesignerPanel::addRow(p.grdLinks, row({"InfantAdmits.PatientID", "Infants.PatientID"}));
    p.subreportPanel->txtQuery->setPlainText(QStringLiteral(
        "select PatientID as \"InfantAdmits.PatientID\", 'Stay ' || AdmitID as Stay from InfantAdmits where OrgID = 'A'"));
    ReportDesignerPanel::addRow(p.subreportPanel->grdColumns, row({"Stay", "Stay"}));

    // The live preview runs the definition as it stands, on its pages' orientation.
    p.refreshPreview();
    EXPECT_EQ(p.previewError(), QString());
    EXPECT_EQ(p.previewPrinter()->pageLayout().orientation(), QPageLayout::Landscape);

    const QString pdf = file(QStringLiteral("preview.pdf"));
    // The handler has to be registered before Preview is clicked; it prints the dialog's pages to
    // a PDF that is read back below.
    test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [pdf](QDialog& dialog) {
        return test::printPreviewTo(dialog, pdf);
    });
    // The report has never been saved, so Preview asks to save first. Yes leads to the file
    // dialog, which is answered without an extension.
    test::scriptedUi().answer(vbYes);
    test::scriptedUi().answerFile(file(QStringLiteral("census")));
    screen.mnuPreview_Click();

    // The next lines read the first message, so its absence must stop the test.
    ASSERT_GE(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("You must save this report before you can preview it.  Do you wish to save now?"));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Save Report?"));
    // A second message would be an error from saving or previewing; its text is printed on
    // failure.
    EXPECT_EQ(test::scriptedUi().messages.size(), 1u) << messageTexts().join(u'\n').toStdString();
    const QString saved = file(QStringLiteral("census.rpt"));
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("QXL Report Designer - ") + saved);
    EXPECT_EQ(test::scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("ReportPreview")});

    // Runs of blanks and line breaks become single blanks, so that a phrase is found however the
    // PDF text splits it.
    const QString text = test::plainPdfText(pdf).simplified();
    for (const char* shown : {"Designed Census", "Unit North Unit", "In: Room 1", "Adams", "M1", "Stay 11", "In: Room 2",
                              "Baker", "Stay 12", "Stay 13", "Infants: 2"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();
    for (const char* hidden : {"Clark", "Other"}) EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden;

    // What was saved reads back as designed.
    const ReportDefinition def = ReportDefinition::load(saved);
    EXPECT_EQ(def.orientation, ReportDefinition::Orientation::Landscape);
    // The asserted sizes guard the index that follows each of them.
    ASSERT_EQ(def.subreports.size(), 1u);
    EXPECT_EQ(def.subreports[0].name, QStringLiteral("Stays"));
    ASSERT_EQ(def.subreports[0].links.size(), 1u);
    EXPECT_EQ(def.subreports[0].links[0].second, QStringLiteral("Infants.PatientID"));
    ASSERT_EQ(def.columns.size(), 2u);
    EXPECT_EQ(def.columns[1].alignment, Qt::AlignRight);
    ASSERT_EQ(def.totals.size(), 1u);
    EXPECT_EQ(def.formulaField(QStringLiteral("HospitalName"))->formula, QStringLiteral("'North Unit'"));
}

// Follows one report through Save, Save As and a later Save. The name chosen last is the one that
// further saves write to, and the earlier file stays as it was.
TEST_F(ReportDesignerTest, SaveNamesTheFileOnceAndSaveAsTakesTheNewName) {
    newSavableReport();
    // The extension is added when missing, in any letter case only once.
    test::scriptedUi().answerFile(file(QStringLiteral("first")));
    screen.mnuSave_Click();
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("first.rpt"))));
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("QXL Report Designer - ") + file(QStringLiteral("first.rpt")));
    // The save dialog starts in the reports folder.
    ASSERT_EQ(test::scriptedUi().fileRequests.size(), 1u);
    EXPECT_EQ(test::scriptedUi().fileRequests[0].initialPath, dir.path());

    // The name already has the extension in capitals, so it must be used unchanged.
    test::scriptedUi().answerFile(file(QStringLiteral("second.RPT")));
    screen.mnuSaveAs_Click();
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("second.RPT"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("second.RPT.rpt"))));
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("QXL Report Designer - ") + file(QStringLiteral("second.RPT")));

    // Saved as it stands: Preview and Close ask nothing.
    test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [](QDialog&) { return int(QDialog::Rejected); });
    screen.mnuPreview_Click();
    EXPECT_TRUE(test::scriptedUi().messages.empty()) << messageTexts().join(u'\n').toStdString();
    EXPECT_EQ(test::scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("ReportPreview")});

    // Later saves go to the last name without a dialog.
    panel().txtTitle->setText(QStringLiteral("Changed"));
    // The new title makes the report differ from its file. Saving goes straight to second.RPT,
    // while first.rpt still has no title.
    screen.mnuSave_Click();
    EXPECT_EQ(ReportDefinition::load(file(QStringLiteral("second.RPT"))).title, QStringLiteral("Changed"));
    EXPECT_EQ(ReportDefinition::load(file(QStringLiteral("first.rpt"))).title, QString());
    EXPECT_TRUE(test::scriptedUi().messages.empty()) << messageTexts().join(u'\n').toStdString();
    // The dialog's finished signal is the sign that the screen has really closed.
    bool closed = false;
    QObject::connect(&screen, &QDialog::finished, [&] { closed = true; });
    // The last save left nothing unsaved, so closing needs no question.
    screen.mnuClose_Click();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(test::scriptedUi().messages.empty()) << messageTexts().join(u'\n').toStdString();
}

// proposedReportFolder() takes the configured folder, the program's folder and a fallback. It
// returns the configured folder when that exists and lies outside both the program's folder and
// its build tree, and otherwise the fallback.
TEST(ReportDesignerFolder, ANewDefinitionIsProposedAPlaceThatARebuildKeeps) {
    // A checkout's build tree, its program folder with the shipped reports, and places outside it.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir r(root.path());
    // "build" becomes a build tree through the cache file created next; "plain" has the same kind
    // of folders without one.
    for (const char* folder : {"build/app/reports", "build/other", "site reports", "docs", "plain/app", "plain/reports"})
        ASSERT_TRUE(r.mkpath(QString::fromLatin1(folder)));
    // The file stays empty: its presence alone marks the folder above the program as a build tree.
    QFile cache(r.filePath(QStringLiteral("build/CMakeCache.txt")));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    // The link lies outside the build tree but leads into it, so the check has to follow it to its
    // target.
    ASSERT_TRUE(QFile::link(r.filePath(QStringLiteral("build/app/reports")), r.filePath(QStringLiteral("link"))));
    const QString docs = r.filePath(QStringLiteral("docs"));
    const QString program = r.filePath(QStringLiteral("build/app"));
    const QString site = r.filePath(QStringLiteral("site reports"));
    QString windowsStyle = r.filePath(QStringLiteral("build/app/reports/"));
    // The same folder spelled with backslashes must be recognised as the shipped reports too.
    windowsStyle.replace(u'/', u'\\');

    struct Case {
        QString setting, programFolder, proposed;
    };
    const Case cases[] = {
        {r.filePath(QStringLiteral("build/app/reports/")), program, docs},   // the shipped reports
        {windowsStyle, program, docs},
        {program, program, docs},
        {r.filePath(QStringLiteral("build/other")), program, docs},         // elsewhere in the build tree
        {r.filePath(QStringLiteral("link")), program, docs},                // a link into it
        {site + u'/', program, site},
        {r.filePath(QStringLiteral("build/app/../../site reports")), program, site},
        {QStringLiteral("  "), program, docs},
        {r.filePath(QStringLiteral("missing")), program, docs},
        // Without a build tree only the program folder is left out.
        {r.filePath(QStringLiteral("plain/reports")), r.filePath(QStringLiteral("plain/app")),
         r.filePath(QStringLiteral("plain/reports"))},
        {r.filePath(QStringLiteral("plain/app")), r.filePath(QStringLiteral("plain/app")), docs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        // The proposal comes back in plain form: the trailing slash is gone, and a path that
        // climbs out of the build tree through ".." is resolved to the folder it really names.
        EXPECT_EQ(proposedReportFolder(c.setting, c.programFolder, docs), c.proposed);
    }
}

TEST_F(ReportDesignerTest, TheSaveDialogOfANewReportNeverStartsInTheProgramFolder) {
    // The setting is changed after the screen was loaded, so the expected result also shows that
    // it is read when the dialog opens and not at loading.
    test::installFakeSettings().insert(QStringLiteral("SQLServerReportsFolder"),
                                       QCoreApplication::applicationDirPath() + QStringLiteral("/"));
    newSavableReport();
    // An empty answer cancels the dialog. Nothing is written; just the folder it started in is
    // checked.
    test::scriptedUi().answerFile(QString());
    screen.mnuSave_Click();
    ASSERT_EQ(test::scriptedUi().fileRequests.size(), 1u);
    EXPECT_EQ(test::scriptedUi().fileRequests[0].initialPath,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

TEST_F(ReportDesignerTest, SaveNeverReplacesAFileTheUserDidNotChoose) {
    // A name chosen without the extension would reach a file the dialog never showed.
    const QByteArray old = "<report>kept</report>";
    write(file(QStringLiteral("census.rpt")), old);
    newSavableReport();
    // The answer to the question about replacing the file. It is needed because the dialog
    // returned "census" while the save would write census.rpt.
    test::scriptedUi().answer(vbNo);
    test::scriptedUi().answerFile(file(QStringLiteral("census")));
    screen.mnuSave_Click();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("The file %1 already exists.  Do you want to replace it?").arg(file(QStringLiteral("census.rpt"))));
    // The old bytes are intact, and the refused name has not become the report's file, so a later
    // save has to ask again.
    EXPECT_EQ(contents(file(QStringLiteral("census.rpt"))), old);
    EXPECT_EQ(screen.reportFile(), QString());

    // A file that would not open is not saved over by the report still on screen.
    write(file(QStringLiteral("broken.rpt")), "<report><query>select 1</query>");
    // Clears the record, so that the indexes into the messages below start at 0 again.
    test::scriptedUi().reset();
    test::scriptedUi().answer(vbNo);   // save first?
    test::scriptedUi().answerFile(file(QStringLiteral("broken.rpt")));
    screen.mnuOpen_Click();
    // The first message is the question about saving, the second the refusal of the broken file.
    ASSERT_EQ(test::scriptedUi().messages.size(), 2u);
    EXPECT_TRUE(test::scriptedUi().messages[1].text.contains(QLatin1String("cannot be used")));
    EXPECT_TRUE(screen.reportLoaded());
    // Saving asks for a name, which shows that the failed open did not make broken.rpt the target
    // of the report on screen.
    test::scriptedUi().answerFile(file(QStringLiteral("other")));
    screen.mnuSave_Click();
    EXPECT_EQ(contents(file(QStringLiteral("broken.rpt"))), QByteArray("<report><query>select 1</query>"));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("other.rpt"))));
}

// In each case Close asks to save, the answer is Yes, and the save fails. The designer must then
// stay open with its report, because closing would lose the edits.
TEST_F(ReportDesignerTest, SaveRefusesWhatCannotBeReadBackOrWrittenAndCloseThenStays) {
    struct Case {
        const char* query;
        // Whether the report gets a column, and whether the file to be written already exists
        // without write permission.
        bool column;
        bool readOnlyTarget;
        const char* message;
        const char* title;
    } const cases[] = {
        {"select LastName from Infants", false, false, "The report needs at least one column before it can be saved.", "Save"},
        {"", true, false, "The report needs a query before it can be saved.", "Save"},
        {"delete from Infants", true, false, "The report's query must be a SELECT statement.", "Save"},
        {"select LastName from Infants", true, true,
         "There was a problem trying to save the report.  Tavrel received a Permission Denied message when it tried to "
         "save the report.  Please be sure the report is not in use and you have sufficiant permission to save this file "
         "where you are attempting to save it.",
         "Permission Denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A designer of its own for each case keeps the query, columns and unsaved state of the
        // one before out of it.
        frmReportDesigner designer;
        designer.Form_Load();
        bool closed = false;
        QObject::connect(&designer, &QDialog::finished, [&] { closed = true; });
        designer.mnuNew_Click();
        designer.CRDesignerCtrl1->txtQuery->setPlainText(QLatin1String(c.query));
        if (c.column) ReportDesignerPanel::addRow(designer.CRDesignerCtrl1->grdColumns, row({"LastName"}));
        const QString target = file(QStringLiteral("target.rpt"));
        // A file left by an earlier case would hide whether this one wrote anything.
        QFile::remove(target);
        if (c.readOnlyTarget) {
            write(target, "old");
            // The permission is taken away after the old text is written, since the helper itself
            // needs to write.
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadUser);
        }
        test::scriptedUi().reset();
        test::scriptedUi().answer(vbYes);   // save first?
        test::scriptedUi().answerFile(target);
        designer.mnuClose_Click();
        // The question comes first and the refusal second; the checks below read the second.
        ASSERT_EQ(test::scriptedUi().messages.size(), 2u) << messageTexts().join(u'\n').toStdString();
        EXPECT_EQ(test::scriptedUi().messages[1].text, QLatin1String(c.message));
        EXPECT_EQ(test::scriptedUi().messages[1].title, QLatin1String(c.title));
        EXPECT_FALSE(closed);
        EXPECT_TRUE(designer.reportLoaded());
        // Empty bytes stand for no file at all in the cases refused before writing; the
        // write-protected file must keep its old text.
        EXPECT_EQ(contents(target), c.readOnlyTarget ? QByteArray("old") : QByteArray());
        // Gives the owner write permission back, so that the file does not stay protected after
        // its case.
        if (c.readOnlyTarget) QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

TEST_F(ReportDesignerTest, AUserBelowMaintenanceLevelCannotSave) {
    // The level is lowered after loading, so the refusals show that it is read at the moment of
    // saving. Building the report is still allowed.
    gSecurityLevel = 1;
    newSavableReport();
    test::scriptedUi().answerFile(file(QStringLiteral("viewer")));
    test::scriptedUi().reset();
    screen.mnuSave_Click();
    screen.mnuSaveAs_Click();
    // Close's "save first?" answered Yes is refused too, and the designer stays open.
    bool closed = false;
    QObject::connect(&screen, &QDialog::finished, [&] { closed = true; });
    test::scriptedUi().answer(vbYes);
    screen.mnuClose_Click();
    EXPECT_FALSE(closed);
    // One notice each for Save, Save As and the save that Close started.
    EXPECT_EQ(interop->calls.count(QStringLiteral("NotifyAccessDenied(frmReportDesigner)")), 3);
    // The order tells the path: two direct refusals, then the question from Close and the refusal
    // of the save it led to.
    EXPECT_EQ(messageTexts(), QStringList({kViewOnlyMessage, kViewOnlyMessage, QStringLiteral("Do you want to save first?"),
                                           kViewOnlyMessage}));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("viewer.rpt"))));
}

TEST_F(ReportDesignerTest, TheLivePreviewRunsAQueryOnlyAtTheSavingLevelAndAsTheReadOnlyLogin) {
    // At this level the query is not run at all: the message speaks of the user's level, not of
    // the table.
    gSecurityLevel = 1;
    newSavableReport(QStringLiteral("select PasswordHash as LastName from SecurityInfo"));
    panel().refreshPreview();
    EXPECT_EQ(panel().previewError(), QStringLiteral("The live preview runs the report only for users who may save reports."));
    // At the saving level the query gets as far as the check of what it names. The table appears
    // in lower case because PostgreSQL folds unquoted names.
    gSecurityLevel = 2;
    panel().refreshPreview();
    EXPECT_TRUE(panel().previewError().contains(QLatin1String("Reports may not read what the query names: securityinfo.")))
        << panel().previewError().toStdString();
    // No pages stand beside the refusal; a query that runs brings them back.
    EXPECT_FALSE(panel().preview->isVisibleTo(&panel()));
    panel().txtQuery->setPlainText(QStringLiteral("select LastName from Infants"));
    panel().refreshPreview();
    EXPECT_EQ(panel().previewError(), QString());
    EXPECT_TRUE(panel().preview->isVisibleTo(&panel()));
}

// The live preview's run has the bounds of any report run: it ends with
// their message, and the next preview runs.
TEST_F(ReportDesignerTest, ALivePreviewEndsWithAMessageOnceItsTimeOrItsRowDataIsSpent) {
    // Runs on every way out of the test, so that neither the short nor the very long limit reaches
    // later tests.
    const auto restore = qScopeGuard([] { setReportRunSeconds(0); });
    // The first query sleeps a millisecond for each of 10,000 rows, at least 10 seconds against a
    // limit of 2. The second returns 2,000 rows of 100,000 characters, about 200 MB against a
    // budget of 100 MB, with a deadline so far off that time cannot be what ends it.
    const struct {
        int seconds;   // the run's deadline; a week: out of reach, only the data budget ends it
        const char* query;
        const char* told;
    } cases[] = {
        {2, "select 'x' as LastName from generate_series(1, 10000) g where pg_sleep(0.001) is not null",
         "The report's query took longer than 2 seconds, the most a report may take.  Let the query read fewer rows "
         "or tables (a shorter period, one unit or one kind of row)."},
        {7 * 24 * 3600, "select repeat('x', 100000) as LastName from generate_series(1, 2000) g",
         "The report's query returned more than 100 MB of data, the most a report reads.  Let the query select fewer "
         "rows or shorter values (a shorter period, one unit or one kind of row)."},
    };
    newSavableReport();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        setReportRunSeconds(c.seconds);
        panel().txtQuery->setPlainText(QString::fromUtf8(c.query));
        panel().refreshPreview();
        // Compared as standard strings, so that a failure prints readable text.
        EXPECT_EQ(panel().previewError().toStdString(), std::string(c.told));
        EXPECT_FALSE(panel().preview->isVisibleTo(&panel()));
        // A small query right after the ended run shows that the session can still be used and
        // that the pages come back.
        panel().txtQuery->setPlainText(QStringLiteral("select 'Adams' as LastName"));
        panel().refreshPreview();
        EXPECT_EQ(panel().previewError(), QString());
        EXPECT_TRUE(panel().preview->isVisibleTo(&panel()));
    }
}

// While the live preview's run waits for the server the window's events are
// served (it paints), it says it is busy, and a preview asked for meanwhile
// waits for the run instead of starting inside it. The run is held by the
// server: another session holds the table it reads until the window, served
// meanwhile, has seen the run wait.
TEST_F(ReportDesignerTest, ALivePreviewRunShowsItIsBusyAndStartsNoOtherInsideIt) {
    newSavableReport();
    // This lock mode blocks even a plain select, so the count in the previewed query waits until
    // the other session commits. It must be held before the preview starts.
    test::HeldTransaction other(mDatabase, QStringLiteral("lock table States in access exclusive mode"));
    panel().txtQuery->setPlainText(QStringLiteral("select 'Adams' as LastName from (select count(*) from States) s"));
    QString shown;
    bool busy = false;
    // The timer can fire during the run only if the window's events are served meanwhile, so its
    // slot running at all is part of the proof.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &panel(), [&] {
        // True once a session of this database waits for a lock, which is the preview's run. Until
        // then the slot returns and looks again 10 milliseconds later.
        if (!scalar(QStringLiteral("select exists (select 1 from pg_stat_activity where datname = current_database() "
                                   "and wait_event_type = 'Lock')"))
                 .toBool())
            return;
        // Stopped first, so that the observations and the commit below happen once.
        look.stop();
        shown = panel().lblPreviewStatus->text();
        // The pointer is null when no override cursor is set, so it is tested before its shape is
        // read.
        const QCursor* cursor = QGuiApplication::overrideCursor();
        busy = reportRunInProgress() && cursor && cursor->shape() == Qt::WaitCursor;
        panel().txtQuery->setPlainText(QStringLiteral("select 'Baker' as LastName"));
        // Asked for in the middle of a run: it must return without starting a second run inside
        // the first.
        panel().refreshPreview();
        // Releases the table, and with it the outer run. Committing before the observations could
        // let that run finish too early.
        other.commit();
    });
    look.start(10);
    panel().refreshPreview();
    // Ends the polling even if the slot never saw the wait, so that it cannot fire during the
    // checks.
    look.stop();
    // Both values were taken during the run. Had the wait not been seen, they would still be empty
    // and false, and these checks would fail.
    EXPECT_EQ(shown, QStringLiteral("Reading the report's rows..."));
    EXPECT_TRUE(busy);
    EXPECT_EQ(panel().previewError(), QString());
    // After the run its traces must be gone: no run in progress and no wait cursor left on the
    // application.
    EXPECT_FALSE(reportRunInProgress());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ReportDesignerTest, NoQueryTypedHereShowsAnotherSitesInfantInThePreviewOrItsPdf) {
    // The two infants share patient number 1, so only the site tells them apart. "Other" and "M9"
    // belong to site B and must not appear anywhere.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, MedicalRecordNumber) values"
                           " ('A', 1, 'Adams', 'M1'), ('B', 1, 'Other', 'M9')"));
    const char* const kOneStatement = "The report's query must be one statement.";
    // Queries that go on after the engine's own statement, to end the report's
    // transaction and bind its session again: a carriage return ends a "--"
    // comment, and a character beyond ASCII belongs to a name, so $x$ opens no
    // quoted text.
    const QString rebinding = QStringLiteral(
        "; COMMIT; START TRANSACTION READ WRITE; DISCARD TEMP; SELECT dbo.BindReportSite('B'); DECLARE report_rows NO "
        "SCROLL CURSOR FOR select LastName from Infants; SAVEPOINT tavrel_statement");
    // Two kinds of queries: some hold more than one statement and must be refused as a whole, the
    // others are single selects that run but see just site A. A select that asks for every site
    // but its own therefore comes out empty, and one that names both sites shows Adams alone.
    const struct {
        QString query;
        const char* shown;   // in the preview's pages, or what the user is told
        bool inFile;         // opened from a definition file saved in the reports folder
    } cases[] = {
        {QStringLiteral("select 'x' as LastName --\r") + rebinding, kOneStatement, true},
        {QStringLiteral("select 1 as \u20ac$x$") + rebinding + QStringLiteral(" -- $x$"), kOneStatement, true},
        {QStringLiteral("select LastName, MedicalRecordNumber as MRN from Infants where OrgID <> :OrgID"), "", false},
        {QStringLiteral("select LastName, MedicalRecordNumber as MRN from public.Infants"), "Adams", false},
        {QStringLiteral("with x as (select * from Infants where OrgID in ('A', 'B')) select LastName from x"), "Adams",
         false},
        // Last: a definition that cannot be saved stays unsaved on screen.
        {QStringLiteral("select 1 as \u20ac$x$") + rebinding + QStringLiteral(" -- $x$"), kOneStatement, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        test::scriptedUi().reset();
        if (c.inFile) {
            const QString path = file(QStringLiteral("hostile%1.rpt").arg(++n));
            // Escaping keeps the query's own signs from breaking the XML. The carriage return is
            // written as a character reference because an XML parser turns a bare one into a line
            // feed, and the case would no longer test what it is meant to.
            write(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><report version=\"1\"><query>" +
                            c.query.toHtmlEscaped().replace(u'\r', QLatin1String("&#13;")).toUtf8() +
                            "</query><columns><column field=\"LastName\"/></columns></report>");
            test::scriptedUi().answerFile(path);
            screen.mnuOpen_Click();
            // The file opens although its query is refused later, so that the user can see and
            // mend it.
            ASSERT_EQ(screen.reportFile(), path);
        } else {
            newSavableReport(c.query);
            // Preview will ask to save the new report first; the answer and the file name are
            // queued here.
            test::scriptedUi().answer(vbYes);
            test::scriptedUi().answerFile(file(QStringLiteral("sites%1").arg(++n)));
        }
        // What the user could see is gathered into one text: the live preview's error, the
        // messages and the printed pages. The forbidden names are then looked for in all of it.
        panel().refreshPreview();
        QString told = panel().previewError();
        const QString pdf = file(QStringLiteral("sites.pdf"));
        // Removed, so that the file's presence below speaks for this case and not for the one
        // before.
        QFile::remove(pdf);
        test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [pdf](QDialog& dialog) {
            return test::printPreviewTo(dialog, pdf);
        });
        screen.mnuPreview_Click();
        told += messageTexts().join(u'\n');
        // A refused query shows no pages at all.
        const bool refused = QLatin1String(c.shown) == QLatin1String(kOneStatement);
        EXPECT_EQ(QFile::exists(pdf), !refused);
        if (QFile::exists(pdf)) told += test::plainPdfText(pdf);
        // These names are looked for in error texts as well as in pages, since a database message
        // could quote a value too.
        for (const char* other : {"Other", "M9"}) EXPECT_FALSE(told.contains(QLatin1String(other))) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String(c.shown))) << told.toStdString();
    }
}

// The refusal names the report by its file once it has one, otherwise by its title, and without
// either as the new report.
TEST_F(ReportDesignerTest, ARefusedLivePreviewNamesTheReportByItsTitleOrFile) {
    const QString refused = QStringLiteral("  Reports may not read what the query names: securityinfo.");
    const QString query = QStringLiteral("select PasswordHash as LastName from SecurityInfo");
    newSavableReport(query);
    const QString opened = file(QStringLiteral("secrets.rpt"));
    // The file has a title of its own, "Kept", which shows that the path is preferred to the
    // title.
    write(opened, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><report version=\"1\"><title>Kept</title>"
                                 "<query>%1</query><columns><column field=\"LastName\"/></columns></report>")
                      .arg(query)
                      .toUtf8());
    // The steps run in order on one screen, each starting from what the one before left: an
    // untitled report gets a title and is then replaced by the opened file.
    const struct {
        const char* what;
        std::function<void()> step;
        QString named;
    } cases[] = {
        {"new, untitled", [] {}, QStringLiteral("the new report")},
        {"new, titled", [&] { panel().txtTitle->setText(QStringLiteral("Staff Secrets")); },
         QStringLiteral("the report \"Staff Secrets\"")},
        {"opened",
         [&] {
             test::scriptedUi().answer(vbNo);   // not saving the new one
             test::scriptedUi().answerFile(opened);
             screen.mnuOpen_Click();
         },
         QStringLiteral("the report \"%1\"").arg(opened)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.step();
        panel().refreshPreview();
        EXPECT_EQ(panel().previewError(), QStringLiteral("The rows of %1 could not be read.").arg(c.named) + refused);
    }
}

TEST_F(ReportDesignerTest, CancelledOpenKeepsTheReportButForgetsItsFile) {
    // The report is saved first, so that there is a file name to forget.
    newSavableReport();
    test::scriptedUi().answerFile(file(QStringLiteral("kept")));
    screen.mnuSave_Click();
    const QString caption = screen.windowTitle();
    test::scriptedUi().answer(vbNo);
    screen.mnuOpen_Click();   // the dialog is cancelled
    // Like the save dialog, it started in the reports folder.
    EXPECT_EQ(test::scriptedUi().fileRequests.back().initialPath, dir.path());
    // The cancelled dialog leaves the report, its caption and its query in place.
    EXPECT_TRUE(screen.reportLoaded());
    EXPECT_EQ(screen.windowTitle(), caption);
    EXPECT_EQ(panel().txtQuery->toPlainText(), QStringLiteral("select LastName from Infants"));
    // Save asks for a name again instead of writing to kept.rpt, which shows that the file was
    // forgotten.
    test::scriptedUi().answerFile(file(QStringLiteral("renamed")));
    screen.mnuSave_Click();
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("renamed.rpt"))));
}

// A query that cannot be read opens with a message, to be mended: it
// previews and saves only once it reads, and the designer stays usable.
TEST_F(ReportDesignerTest, ADefinitionWhoseQueryCannotBeReadOpensWithAMessage) {
    const QString path = file(QStringLiteral("open.rpt"));
    // Writes the same file anew for each case. Its main query and its subreport's query are given
    // separately, so that either can be the unreadable one.
    auto writeReport = [&](const char* query, const char* subreportQuery) {
        write(path, QStringLiteral("<report><query>%1</query><columns><column field=\"LastName\"/></columns>"
                                   "<subreport name=\"Stays\"><query>%2</query><columns><column field=\"AdmitID\"/>"
                                   "</columns></subreport></report>")
                        .arg(QString::fromLatin1(query).toHtmlEscaped(), QString::fromLatin1(subreportQuery))
                        .toUtf8());
    };
    struct Case {
        const char* query;
        const char* subreportQuery;
        // Open and Save put the subreport's name before the problem, the run does not; the two
        // texts differ in the third case for that reason.
        const char* told;          // by Open and Save
        const char* previewTold;   // by the run
    } const cases[] = {
        {"select LastName from Infants /* open", "select AdmitID from InfantAdmits",
         "The report's query has an unclosed comment.", "The report's query has an unclosed comment."},
        {"select $a$ open as LastName from Infants", "select AdmitID from InfantAdmits",
         "The report's query has an unclosed $a$ text.", "The report's query has an unclosed $a$ text."},
        {"select LastName from Infants", "select AdmitID /* open",
         "Subreport Stays: The report's query has an unclosed comment.", "The report's query has an unclosed comment."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        writeReport(c.query, c.subreportQuery);
        frmReportDesigner designer;
        designer.Form_Load();
        test::scriptedUi().reset();
        test::scriptedUi().answerFile(path);
        // The handler must turn the problem into a message; an exception leaving it would go up
        // into Qt's event handling.
        EXPECT_NO_THROW(designer.mnuOpen_Click());
        EXPECT_EQ(messageTexts(), QStringList{QString::fromLatin1(c.told)});
        EXPECT_EQ(designer.windowTitle(), QStringLiteral("QXL Report Designer - ") + path);
        // The unreadable text is shown unchanged, as there would otherwise be nothing to mend.
        EXPECT_EQ(designer.CRDesignerCtrl1->txtQuery->toPlainText(), QString::fromLatin1(c.query));

        // Preview and Save tell it too; the file stays as it was.
        const QByteArray before = contents(path);
        test::scriptedUi().reset();
        // Preview runs before the title is changed, so there is nothing to save yet and the first
        // message comes from the run. The edit then gives Save something to write.
        designer.mnuPreview_Click();
        designer.CRDesignerCtrl1->txtTitle->setText(QStringLiteral("Changed"));
        designer.mnuSave_Click();
        EXPECT_EQ(messageTexts(), QStringList({QString::fromLatin1(c.previewTold), QString::fromLatin1(c.told)}));
        // The refused save must leave the file byte for byte as it was.
        EXPECT_EQ(contents(path), before);
        EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
    }

    // Mended, the report saves and previews.
    writeReport(cases[0].query, cases[0].subreportQuery);
    test::scriptedUi().reset();
    test::scriptedUi().answerFile(path);
    screen.mnuOpen_Click();
    // The mended query is saved to the file that was opened, without a dialog. Preview then finds
    // nothing unsaved, so the one message in the list is the one from opening.
    panel().txtQuery->setPlainText(QStringLiteral("select LastName from Infants"));
    screen.mnuSave_Click();
    screen.mnuPreview_Click();
    EXPECT_EQ(messageTexts(), QStringList{QString::fromLatin1(cases[0].told)});
    EXPECT_EQ(test::scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("ReportPreview")});
}

// The main query loses its database and owner names whatever the database type is. The subreport's
// query loses them on a server and keeps them for Access.
TEST_F(ReportDesignerTest, OpenedTablesAreLocatedInThisDatabaseSubreportsOnlyOnAServer) {
    write(file(QStringLiteral("elsewhere.rpt")), kForeignReport);
    struct Case {
        const char* databaseType;
        const char* subreportQuery;
    } const cases[] = {
        {"SQLServer", "select AdmitID from InfantAdmits"},
        {"Access", "select AdmitID from OtherDB.dbo.InfantAdmits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.databaseType);
        // Set before the file is opened, because the tables are located during opening.
        gDatabaseType = QLatin1String(c.databaseType);
        frmReportDesigner designer;
        designer.Form_Load();
        // The name is given without its extension; Open adds it, as the caption shows.
        test::scriptedUi().answerFile(file(QStringLiteral("elsewhere")));
        designer.mnuOpen_Click();
        EXPECT_EQ(designer.windowTitle(), QStringLiteral("QXL Report Designer - ") + file(QStringLiteral("elsewhere.rpt")));
        const ReportDefinition def = designer.CRDesignerCtrl1->definition();
        EXPECT_EQ(def.query,
                  QStringLiteral("select i.LastName from Infants i join InfantAdmits a on a.PatientID = i.PatientID"));
        ASSERT_EQ(def.subreports.size(), 1u);
        EXPECT_EQ(def.subreports[0].definition->query, QLatin1String(c.subreportQuery));
    }
}


// Cancelled while its pages are measured, the live preview says so, shows no
// pages and gives the report's memory back; the next preview shows them.
TEST_F(ReportDesignerTest, ALivePreviewCancelledWhileMeasuredSaysSoAndGivesItsMemoryBack) {
    // Takes the watch away on every way out, so that it cannot cancel the layouts of later tests.
    const auto restore = qScopeGuard([] { setReportLayoutWatch({}); });
    // A watch that returns false cancels the layout, so this one stops it as soon as it is asked.
    setReportLayoutWatch([](qsizetype, qsizetype) { return false; });
    // 20,000 rows of more than 1,000 characters, at two bytes each in a QString, come to more than
    // 40 MB. That is large enough to stand out from the rest of the process.
    newSavableReport(QStringLiteral("select g || repeat('x', 1000) as LastName from generate_series(1, 20000) g"));
    const qint64 before = residentMemory();
    // The peak is restarted after the starting size is read, so that the memory of earlier tests
    // does not count as this preview's growth.
    ASSERT_TRUE(restartPeakMemory());
    panel().refreshPreview();
    const qint64 grown = peakMemory() - before;
    const qint64 kept = residentMemory() - before;
    EXPECT_EQ(panel().previewError(), QStringLiteral("The preview was cancelled while its pages were laid out."));
    EXPECT_EQ(panel().lblPreviewStatus->text(), panel().previewError());
    EXPECT_FALSE(panel().preview->isVisibleTo(&panel()));
    // Without clear growth the comparison below would say nothing about memory being given back.
    ASSERT_GT(grown, 40'000'000);
    // A quarter of the growth may remain, because an allocator need not return every freed page to
    // the system at once.
    EXPECT_LT(kept, grown / 4) << "grew by " << grown / 1'000'000 << " MB, kept " << kept / 1'000'000 << " MB";

    // Without the watch the next preview is laid out to its end, which shows that the cancelled
    // one left nothing in the way.
    setReportLayoutWatch({});
    panel().txtQuery->setPlainText(QStringLiteral("select LastName from Infants"));
    panel().refreshPreview();
    EXPECT_EQ(panel().previewError(), QString());
    EXPECT_TRUE(panel().preview->isVisibleTo(&panel()));
}

// A live preview that finished laying out gives its report's and pages'
// memory back when the next preview starts, and when the designer closes.
TEST_F(ReportDesignerTest, AFinishedLivePreviewGivesItsMemoryBackAtTheNextPreviewAndAtClose) {
    // The same large query as in the cancelled case, but here the layout is allowed to finish.
    const QString large = QStringLiteral("select g || repeat('x', 1000) as LastName from generate_series(1, 20000) g");
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "the designer closes" : "the next preview starts");
        // Held by pointer, so that the closing case can destroy the designer before memory is
        // measured.
        auto designer = std::make_unique<frmReportDesigner>();
        designer->Form_Load();
        designer->mnuNew_Click();
        ReportDesignerPanel& live = *designer->CRDesignerCtrl1;
        live.txtQuery->setPlainText(large);
        ReportDesignerPanel::addRow(live.grdColumns, row({"LastName", "Name"}));
        // Read after the designer is built and filled in, so that its widgets are not part of the
        // growth.
        const qint64 before = residentMemory();
        ASSERT_TRUE(restartPeakMemory());
        live.refreshPreview();
        // The pages have to be really there; a failed preview would hold little and pass for the
        // wrong reason.
        ASSERT_EQ(live.previewError(), QString());
        ASSERT_TRUE(live.preview->isVisibleTo(&live));
        const qint64 grown = peakMemory() - before;
        ASSERT_GT(grown, 40'000'000);
        if (close) {
            // Closing asks about the unsaved report, and No lets it close. Destroying the designer
            // then frees its panel and pages before the measurement.
            test::scriptedUi().answer(vbNo);
            designer->mnuClose_Click();
            designer.reset();
        } else {
            // Starting a small preview must release the large one's rows and pages; the designer
            // itself stays alive.
            live.txtQuery->setPlainText(QStringLiteral("select LastName from Infants"));
            live.refreshPreview();
            EXPECT_EQ(live.previewError(), QString());
        }
        const qint64 kept = residentMemory() - before;
        EXPECT_LT(kept, grown / 4) << "grew by " << grown / 1'000'000 << " MB, kept " << kept / 1'000'000 << " MB";
    }
}

TEST_F(ReportDesignerTest, TheWindowFrameAsksToSaveAndACancelledPreviewShowsNothing) {
    bool closed = false;
    QObject::connect(&screen, &QDialog::finished, [&] { closed = true; });
    newSavableReport();
    // Preview saves first; without a file name it previews nothing.
    test::scriptedUi().answer(vbYes);
    // Yes leads to the file dialog, for which no name is queued, so it is cancelled. Without a
    // save there is no preview.
    screen.mnuPreview_Click();
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());

    test::scriptedUi().reset();
    test::scriptedUi().answer(vbCancel);
    // Closing through the window goes the same way as the menu's Close: it asks first, and Cancel
    // keeps the window open.
    screen.close();
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("Do you want to save first?"));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Save"));
    EXPECT_FALSE(closed);
    // No gives up the edits, and the second attempt closes the window.
    test::scriptedUi().answer(vbNo);
    screen.close();
    EXPECT_TRUE(closed);
}

// Needs no database: the panel is used by itself. One set of widgets shows whichever subreport is
// current, so its edits must be stored when another is chosen and loaded again on return.
TEST(ReportDesignerSubreports, EditsOfEachSubreportSurviveSwitchingBetweenThem) {
    ReportDesignerPanel panel;
    panel.setDefinition(ReportDefinition());
    panel.cmdAddSubreport->click();
    panel.txtSubreportName->setText(QStringLiteral("First"));
    panel.subreportPanel->txtQuery->setPlainText(QStringLiteral("select 1 as One"));
    ReportDesignerPanel::addRow(panel.grdLinks, row({"Sub.ID", "Main.ID"}));
    // Adding the second subreport makes it current and takes the first one off the widgets; from
    // here on the first lives in the stored data alone.
    panel.cmdAddSubreport->click();
    panel.subreportPanel->txtQuery->setPlainText(QStringLiteral("select 2 as Two"));
    panel.lstSubreports->setCurrentRow(0);
    EXPECT_EQ(panel.subreportPanel->txtQuery->toPlainText(), QStringLiteral("select 1 as One"));

    // Taken while the first subreport is on screen, so the definition has to join the widgets'
    // current content with the stored second subreport.
    const ReportDefinition def = panel.definition();
    ASSERT_EQ(def.subreports.size(), 2u);
    EXPECT_EQ(def.subreports[0].name, QStringLiteral("First"));
    EXPECT_EQ(def.subreports[0].links, (std::vector<std::pair<QString, QString>>{{QStringLiteral("Sub.ID"), QStringLiteral("Main.ID")}}));
    EXPECT_EQ(def.subreports[1].definition->query, QStringLiteral("select 2 as Two"));

    // Removes the current one, the first. The second must move up with its own query and not take
    // over what the widgets still showed.
    panel.cmdRemoveSubreport->click();
    ASSERT_EQ(panel.definition().subreports.size(), 1u);
    EXPECT_EQ(panel.definition().subreports[0].definition->query, QStringLiteral("select 2 as Two"));
}

// Names lose their prefix just where a table is expected. The "from" in "is distinct from" and in
// extract() starts no table list, so i.BirthDate keeps its alias. Text in quotes and comments
// stays untouched, and so do function calls and names in pg_catalog, which would not be found or
// would mean something else without their schema.
TEST(ReportDesignerTables, OnlyTableNamesLoseTheirDatabaseAndOwner) {
    // Each pair holds a query and the text expected from it; the two are equal where nothing may
    // change.
    const std::pair<const char*, const char*> cases[] = {
        {"select * from OtherDB.dbo.Infants i join dbo.InfantAdmits a on a.PatientID = i.PatientID",
         "select * from Infants i join InfantAdmits a on a.PatientID = i.PatientID"},
        {R"(select * from "OtherDB"."dbo"."Infants")", R"(select * from "Infants")"},
        {"select * from a.T1, b.T2 where T1.x is distinct from T2.y", "select * from T1, T2 where T1.x is distinct from T2.y"},
        {"select extract(year from i.BirthDate) from x.Infants i", "select extract(year from i.BirthDate) from Infants i"},
        {"select * from (select * from db.dbo.T) s where s.x in (select y from dbo.U)",
         "select * from (select * from T) s where s.x in (select y from U)"},
        {"select 'from a.b' as t from Infants -- from c.d", "select 'from a.b' as t from Infants -- from c.d"},
        {"select * from dbo.SomeFunction(1)", "select * from dbo.SomeFunction(1)"},
        {"select * from pg_catalog.pg_tables", "select * from pg_catalog.pg_tables"},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(reportQueryWithLocalTables(QLatin1String(query)), QLatin1String(expected)) << query;
}

} // namespace

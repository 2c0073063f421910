// The chart's notes panel prints, previews and saves the chosen note through
// the note report.
#include "OutboundFixture.h"

#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "host/UserAdministration.h"
#include "interfaces/modFormatParameters.h"
#include "startup/modSettings.h"
#include "host/reports/ReportEngine.h"
#include "support/PdfText.h"

#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// A signed note (10) and, newer, an unsigned one (11) of infant 7, on an open chart.
class ChartNoteOutput : public test::OutboundTest {
protected:
    // The order matters: the notes and the topic must be stored before the chart opens, because
    // the grid is filled then. The assertions at the end pin down the rows the tests select by
    // number.
    void SetUp() override {
        OutboundTest::SetUp();
        installReportRunner();
        signedNoteForTheNoteReport(exportFolder.path());
        addNote(11, QVariant(), 0, 0, QVariant());
        // The later date puts note 11 in row 0 and leaves the signed note 10 in row 1; the check
        // for "DRX" below confirms it.
        execute("update PatientNotes set NoteDate = '2026-03-06' where PatientNoteID = 11");
        // This topic belongs to note 11 alone. The print test looks for its absence from note 10,
        // the preview test for its presence.
        addTopic(11, 111, 1, QStringLiteral("Nutrition"));
        PatientContext().OpenPatient(7, QStringLiteral("test"));
        PatientChartLauncher().ShowPatientChart(makeDateTime(QDate(2026, 3, 7)));
        ASSERT_NE(PatientChartLauncher::chartWindow(), nullptr);
        notes = button<QTableWidget>("grdNotes");
        ASSERT_NE(notes, nullptr);
        ASSERT_EQ(notes->rowCount(), 2);
        ASSERT_EQ(notes->item(1, 2)->text(), QStringLiteral("DRX"));
        scriptedUi().reset();
    }
    void TearDown() override {
        PatientContext().ClosePatient();
        // Takes back the runner installed in SetUp, which is set outside the fixture and would
        // otherwise stay for the next test.
        setReportRunnerFactory({});
        OutboundTest::TearDown();
    }
    template <class W = QPushButton>
    static W* button(const char* name) {
        // Looks up a child of the open chart by object name and gives null when there is none of
        // that name and type, so the chart must be open before it is called.
        return PatientChartLauncher::chartWindow()->findChild<W*>(QString::fromLatin1(name));
    }
    // Lines the report works from, counted for this user only. Each output, finished or cancelled,
    // has to leave none behind.
    long scratchRows() { return scalar("select count(*) from ProgressNoteLines where CreatedByUserID = $1", {gUserID}).toLongLong(); }
    // The print dialog sends the report to a PDF file, or is cancelled.
    void printTo(const QString& pdf) {
        // An empty path stands for the user cancelling the dialog. Otherwise the file name is put
        // on the dialog's own printer, and for a name ending in .pdf Qt writes a PDF and needs no
        // real printer.
        scriptedUi().onShow(QStringLiteral("ReportPrint"), [this, pdf](QDialog& dialog) {
            ++printDialogs;
            if (pdf.isEmpty()) return int(QDialog::Rejected);
            static_cast<QPrintDialog&>(dialog).printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        });
    }

    QTemporaryDir exportFolder;
    QTemporaryDir printFolder;
    QTableWidget* notes = nullptr;
    int printDialogs = 0;
};

TEST_F(ChartNoteOutput, ASignedNotePrintedToPdfHoldsItsLinesAndReplacesTheFileWhole) {
    auto* print = button("cmdPrintNote");
    ASSERT_NE(print, nullptr);
    // No note is chosen yet, so there is nothing to print; selecting a row is what enables the
    // button.
    EXPECT_FALSE(print->isEnabled());
    const QString pdf = printFolder.filePath(QStringLiteral("note.pdf"));
    {
        // Leaves an earlier file under the same name. The block closes it before printing, so the
        // replacement does not meet an open file.
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    printTo(pdf);
    notes->selectRow(1);
    ASSERT_TRUE(print->isEnabled());
    print->click();

    EXPECT_EQ(printDialogs, 1);
    ASSERT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages[0].text.toStdString();
    const QString text = test::pdfText(pdf);
    for (const char* expected : {"Progress Note", "Saved, Sam", "S-MRN", "S-ACC", "Prim, Pat", "Respiratory",
                                 "Weaned to room air."})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Nutrition")));
    // Painted beside the old file and renamed over it: nothing else is left in the folder.
    EXPECT_EQ(QDir(printFolder.path()).entryList(QDir::Files), QStringList{QStringLiteral("note.pdf")});
    EXPECT_EQ(scratchRows(), 0);
    // The chart stays open on the same patient.
    EXPECT_NE(PatientChartLauncher::chartWindow(), nullptr);
    EXPECT_EQ(PatientContext::currentPatientID(), 7);
}

// Cancelling is no error: the dialog came up once, and there is no message, no scratch line and no
// file.
TEST_F(ChartNoteOutput, ACancelledPrinterChoiceStopsQuietly) {
    printTo(QString());
    notes->selectRow(1);
    button("cmdPrintNote")->click();
    EXPECT_EQ(printDialogs, 1);
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(scratchRows(), 0);
    EXPECT_TRUE(QDir(printFolder.path()).isEmpty());
}

TEST_F(ChartNoteOutput, ThePreviewShowsTheNoteFromItsScratchLinesWhichAreGoneAfterwards) {
    // Starts at -1 so that a preview that never opened fails differently from one that opened
    // without lines, which would give 0.
    long topicDuringPreview = -1;
    QString title;
    scriptedUi().onShow(QStringLiteral("ReportPreview"), [&](QDialog& preview) {
        // Asked while the preview is still open, the only time the lines can be seen: one
        // 'Nutrition' line here, and none once the press returns.
        topicDuringPreview = scalar("select count(*) from ProgressNoteLines where CreatedByUserID = $1 and "
                                    "PatientNoteID = 11 and LineText = 'Nutrition'",
                                    {gUserID})
                                 .toLongLong();
        title = preview.windowTitle();
        return int(QDialog::Rejected);
    });
    // An unsigned note may be previewed; it cannot be kept as a file.
    notes->selectRow(0);
    EXPECT_FALSE(button("cmdSaveNote")->isEnabled());
    ASSERT_TRUE(button("cmdPreviewNote")->isEnabled());
    button("cmdPreviewNote")->click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(title, QStringLiteral("Patient Note"));
    EXPECT_EQ(topicDuringPreview, 1);
    EXPECT_EQ(scratchRows(), 0);
}

TEST_F(ChartNoteOutput, SaveKeepsTheSignedNoteInTheExportFolder) {
    notes->selectRow(1);
    ASSERT_TRUE(button("cmdSaveNote")->isEnabled());
    button("cmdSaveNote")->click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    const QString text = test::pdfText(exportFolder.filePath(QStringLiteral("note 10.pdf")));
    EXPECT_TRUE(text.contains(QStringLiteral("Weaned to room air."))) << text.toStdString();

    // A second save would overwrite it: refused with the batch's message.
    button("cmdSaveNote")->click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Note Batch Error"));
    EXPECT_EQ(scratchRows(), 0);
}

// A new site's file name format names each note's file; a format that names
// nothing is refused, naming the setting, and no hidden ".pdf" is written.
TEST_F(ChartNoteOutput, ANewSiteNamesEachSavedNoteByItsDefaultFormat) {
    // The fixture's own format has to go first, so that the one read below is the default
    // CreateSite stores for a new site.
    execute("delete from Settings where Setting = 'NotesExportFileNameFormat'");
    CreateSite(DE1().CNN1, QStringLiteral("ORG1"), QStringLiteral("Test Hospital"), exportFolder.path());
    // The settings are read from a loaded recordset, so rows written straight to the database
    // count only after this.
    ReloadSettingsRecordset();
    const QString format = ConfigItem(QStringLiteral("NotesExportFileNameFormat")).toString();
    ASSERT_FALSE(format.trimmed().isEmpty());
    // The expected name comes from the same formatter the export is meant to use; the fixed "0007
    // " start checks that formatter on its own, so both cannot be wrong in the same way unnoticed.
    const QString name = Gen_Text_From_Format_Note(format, 10, true, QString());
    EXPECT_TRUE(name.startsWith(QStringLiteral("0007 "))) << name.toStdString();
    notes->selectRow(1);
    button("cmdSaveNote")->click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // Hidden files are listed too, because a name made of the extension alone would be one.
    EXPECT_EQ(QDir(exportFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name + QStringLiteral(".pdf")});

    setting(QStringLiteral("NotesExportFileNameFormat"), QString());
    // Clears away the file of the first save, so that an empty folder at the end proves the
    // refused save wrote nothing.
    QDir(exportFolder.path()).removeRecursively();
    QDir().mkpath(exportFolder.path());
    button("cmdSaveNote")->click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(scriptedUi().messages[0].text.contains(QStringLiteral("NotesExportFileNameFormat")));
    EXPECT_TRUE(QDir(exportFolder.path()).isEmpty());
}

} // namespace
} // namespace tavrel

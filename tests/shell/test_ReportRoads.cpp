// Every road of the program that runs a report, chosen as a user would, with a
// definition the run refuses: the user is told why, once, the program runs
// on, and the same road's next report shows.
#include "support/BuildPaths.h"
#include "ProgramScreens.h"

#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/SiteSettings.h"
#include "core/ScreenRegistry.h"
#include "host/PatientContext.h"
#include "host/reports/ReportEngine.h"
#include "host/reports/ReportQuery.h"
#include "outbound/NoteOutput.h"
#include "outbound/modFormatNotes.h"
#include "reports/frmReportDesigner.h"
#include "reports/rptInfantClassification.h"
#include "reports/rptInfantCodes.h"
#include "reports/rptPatientDispo.h"
#include "reports/rptPatientsOnService.h"
#include "reports/rptReportScreens.h"
#include "reports/rptSignout.h"
#include "shell/frmMain.h"
#include "ChartNoteRows.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ReportRefusals.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::kChartNoteRows;
using test::scriptedUi;

// Runs the program's main window over temporary copies of the report definitions, so a test can
// replace a query and put the definition back. A run leaves its trace in one of two places: the
// preview handler raises `previews`, or a file appears in the output folder.
class ReportRoadsTest : public test::DbTest {
protected:
    // The order matters: definitions are copied, then read into `shipped`, then the settings are
    // pointed at the copies, and the window is built last. A failed ASSERT here makes gtest skip
    // the test body.
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(reports.isValid() && output.isValid());
        // Taken before registerProgramScreens changes the registrations, so that TearDown can put
        // back what was there.
        mRegistrations = SaveScreenRegistrations();
        test::FakeInterop::install().accessLevel = 4;
        gSecurityLevel = 4;
        settings = &test::installFakeSettings();
        const QDir sources(tavrel::test::reportsDir());
        for (const QString& file : sources.entryList({QStringLiteral("*.rpt")}))
            ASSERT_TRUE(QFile::copy(sources.filePath(file), reports.filePath(file)));
        // The note's definition lies in a sibling folder, which the loop above does not list. It
        // is copied in beside the others so that writeQuery can treat it the same way.
        ASSERT_TRUE(QFile::copy(sources.filePath(QStringLiteral("../outbound/progress note.rpt")),
                                reports.filePath(QStringLiteral("progress note.rpt"))));
        // Read after both copy steps, so the progress note is included. From here on the files on
        // disk may be rewritten, and this is the only unchanged text kept.
        for (const QString& file : QDir(reports.path()).entryList({QStringLiteral("*.rpt")})) {
            QFile f(reports.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            shipped.insert(file, f.readAll());
        }
        settings->insert(QStringLiteral("SQLServerReportsFolder"), reports.path());
        // Joined with a backslash, unlike the note's path below, so the sign-out road has to
        // resolve such a path to the copy that writeQuery rewrites.
        settings->insert(QStringLiteral("SignoutSheetFileName"), reports.path() + QStringLiteral("\\Signout Sheet.rpt"));
        settings->insert(QStringLiteral("NoteFileName"), reports.filePath(QStringLiteral("progress note.rpt")));
        // Saved notes go to the folder outputFiles reads, which is how a Save is seen to have made
        // something.
        settings->insert(QStringLiteral("NotesExportFolder"), output.path());
        settings->insert(QStringLiteral("NotesExportFileNameFormat"), QStringLiteral("note"));
        settings->insert(QStringLiteral("NotesExportFileFormat"), QStringLiteral("pdf"));
        settings->insert(QStringLiteral("DeptLabel"), QStringLiteral("Room"));
        settings->insert(QStringLiteral("AgeDisplay"), QStringLiteral("Day of Life"));
        settings->insert(QStringLiteral("FlowsheetStartTime"), QStringLiteral("07:00"));
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("JD");
        gHospitalName = QStringLiteral("St. Elsewhere");
        gCurrentPatientID = 0;
        gCurrentAdmitID = 0;
        gSignoutMode.clear();
        gOpenedByDispatcher.clear();
        for (const char* sql : kChartNoteRows) execute(QString::fromLatin1(sql));
        registerProgramScreens();
        installReportRunner();
        // An outline kept from another test's database is not this note's.
        resetNoteContentCache();
        window = std::make_unique<frmMain>();
        // Drops what building the window may have shown, so the test starts with no messages or
        // screens of its own set-up.
        scriptedUi().reset();
        scriptedUi().onShow(QStringLiteral("ReportPreview"), [this](QDialog&) {
            ++previews;
            return int(QDialog::Rejected);
        });
    }
    void TearDown() override {
        // The test sets this back itself after each run, but an exception other than ProgramEnded
        // would leave the loop before that line.
        setReportRunSeconds(0);
        // The window is destroyed while the registrations and the runner it worked with still
        // stand; those are withdrawn afterwards.
        window.reset();
        PatientContext().ClosePatient();
        RestoreScreenRegistrations(mRegistrations);
        setReportRunnerFactory({});
        scriptedUi().reset();
        DbTest::TearDown();
    }

    // Chooses the menu item; the screen it opens is filled and run by `press`.
    template <class Screen>
    std::function<void()> fromMenu(const char* item, const char* screen, std::function<void(Screen&)> press) {
        // Nothing happens until the returned function is called, and it can be called again: each
        // call scripts the screen anew and then triggers the item. The names are kept as bare
        // pointers, which holds because the callers pass string literals.
        return [this, item, screen, press] {
            scriptedUi().onShow(QString::fromLatin1(screen), [press](QDialog& d) {
                // A cast to a reference throws std::bad_cast if the menu opens a screen of another
                // class under this name, so a wrong registration cannot pass unseen.
                press(dynamic_cast<Screen&>(d));
                return int(QDialog::Rejected);
            });
            QAction* action = window->menuItem(QString::fromLatin1(item));
            // ASSERT returns from this lambda only. The caller goes on and then also fails its
            // count of messages.
            ASSERT_NE(action, nullptr) << item;
            // QAction::trigger does nothing on a disabled action, so without this the road might
            // not run at all.
            action->setEnabled(true);
            action->trigger();
        };
    }

    // The definition file with its query replaced, or as shipped for an empty query.
    void writeQuery(const QString& file, const QString& query) {
        // Starts from the shipped text each time, so one refusal's query is not built on the one
        // before. A file name not in the hash gives an empty array, which the next line reports.
        const QByteArray xml = shipped.value(file);
        ASSERT_FALSE(xml.isEmpty()) << file.toStdString();
        QFile target(reports.filePath(file));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is flushed and closed when `target` goes out of scope on return, before a road
        // reads the definition.
        target.write(query.isEmpty() ? xml : test::withReportQuery(xml, query));
    }

    // Hidden files count too, so a hidden file left behind by a refused run is seen as output.
    QStringList outputFiles() const { return QDir(output.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir reports;
    QHash<QString, QByteArray> shipped;   // each definition as the program ships it, by file name
    QTemporaryDir output;
    // Points at the installed fake settings; the fixture does not own them.
    QHash<QString, QVariant>* settings = nullptr;
    std::unique_ptr<frmMain> window;
    ScreenRegistrations mRegistrations;
    int previews = 0;
};

TEST_F(ReportRoadsTest, EveryRoadTellsARefusedRunOnceAndItsNextReportShows) {
    const QString printed = output.filePath(QStringLiteral("printed.pdf"));
    // The print dialog is accepted with the printer sent to a file, so printing needs no device
    // and can be checked by the file's existence.
    scriptedUi().onShow(QStringLiteral("ReportPrint"), [&](QDialog& dialog) {
        static_cast<QPrintDialog&>(dialog).printer()->setOutputFileName(printed);
        return int(QDialog::Accepted);
    });
    // Generic because several screen classes have these two date fields. The roads capture it by
    // reference, so it must be declared before them and live as long.
    auto dates = [](auto& s) {
        s.dtStartDate->setDate(QDate(2024, 3, 4));
        s.dtEndDate->setDate(QDate(2024, 3, 5));
    };

    struct Road {
        const char* name;
        const char* file;   // the definition the road runs
        // Called once for each refusal and once more for the report that must show, so it may not
        // depend on being the first run.
        std::function<void()> run;
        bool writesFile = false;   // made into a file of the output folder, not previewed
    };
    // Two roads may use one definition: the service list and the Designer's Preview both run
    // "Patients On Service.rpt". This works because each pass of the loop ends with the shipped
    // text written back.
    const Road roads[] = {
        {"NICU Patients on Service", "Patients On Service.rpt",
         fromMenu<rptPatientsOnService>("mnuPatientsOnService", "rptPatientsOnService", [](auto& s) { s.cmdOK_Click(); })},
        {"System Access Log Report", "Login Report.rpt", fromMenu<rptLogins>("mnuLogins", "rptLogins", [&](auto& s) {
             dates(s);
             s.cmdOK_Click();
         })},
        {"Open Reminders", "reminders.rpt", fromMenu<rptReminders>("mnuReminders", "rptReminders", [](auto& s) { s.cmdOK_Click(); })},
        {"RT Workload Report", "Workload Report.rpt", fromMenu<rptWorkload>("mnuWorkload", "rptWorkload", [&](auto& s) {
             dates(s);
             s.cmdOK_Click();
         })},
        {"RT Billing Report", "Department Billing.rpt",
         fromMenu<rptWorkload>("mnuBillingReport", "rptDeptBilling", [&](auto& s) {
             dates(s);
             s.cmdOK_Click();
         })},
        {"problems by infant", "problems by infant.rpt",
         fromMenu<rptInfantCodes>("mnuInfantProblem", "rptInfantProblem", [](auto& s) {
             s.txtReportTitle->setText(QStringLiteral("Problems"));
             s.dtFromActivity->setDate(QDate(2024, 3, 1));
             s.dtToActivity->setDate(QDate(2024, 3, 5));
             s.optSelect[1]->setChecked(true);   // every code
             s.cmdReport_Click();
         })},
        {"procedures by infant", "procedures by infant.rpt",
         fromMenu<rptInfantCodes>("mnuInfantProcedure", "rptInfantProcedure", [](auto& s) {
             s.txtReportTitle->setText(QStringLiteral("Procedures"));
             s.dtFromActivity->setDate(QDate(2024, 3, 1));
             s.dtToActivity->setDate(QDate(2024, 3, 5));
             s.optSelect[1]->setChecked(true);   // every code
             s.cmdReport_Click();
         })},
        {"medications by infant", "medications by infant.rpt",
         fromMenu<rptInfantCodes>("mnuInfantMedicine", "rptInfantMedication", [](auto& s) {
             s.txtReportTitle->setText(QStringLiteral("Medications"));
             s.dtFromActivity->setDate(QDate(2024, 3, 1));
             s.dtToActivity->setDate(QDate(2024, 3, 5));
             s.optSelect[1]->setChecked(true);   // every code
             s.cmdReport_Click();
         })},
        {"infant classifications", "infant classifications by infant.rpt",
         fromMenu<rptInfantClassification>("mnuInfantClassifications", "rptInfantClassification",
                                           [](auto& s) {
                                               s.optReport[0]->setChecked(true);   // by infant
                                               s.cmdRun_Click();
                                           })},
        {"discharge dispositions", "Infant Dispositions.rpt",
         fromMenu<rptPatientDispo>("mnuDischargeDispositions", "rptPatientDispo", [](auto& s) {
             s.chkHome->setChecked(true);
             s.txtReportTitle->setText(QStringLiteral("Home"));
             s.cmdReport_Click();
         })},
        {"sign-out sheet", "Signout Sheet.rpt", fromMenu<rptSignout>("mnuSignoutSheet", "rptSignout", [](auto& s) {
             s.dtStartDate->setDate(QDate(2024, 3, 4));
             // With the end at 12:00 the next day, the period is 23 hours 59 minutes, so it does
             // not reach a full day.
             s.dtStartTime->setTime(QTime(12, 1));
             s.dtEndDate->setDate(QDate(2024, 3, 5));
             s.dtEndTime->setTime(QTime(12, 0));
             s.cmdOK_Click();
         })},
        {"Report Designer: Preview", "Patients On Service.rpt",
         fromMenu<frmReportDesigner>("mnuReportDesigner", "frmReportDesigner", [this](auto& s) {
             // The file answer has to be scripted before Open is pressed, because Open asks for it
             // during the click.
             scriptedUi().answerFile(reports.filePath(QStringLiteral("Patients On Service.rpt")));
             s.mnuOpen_Click();
             // Open tells of a query it cannot read; the Preview's own message is the one counted here.
             scriptedUi().messages.clear();
             s.mnuPreview_Click();
         })},
        // The chart's notes panel: Print, Preview and Save of the chosen note.
        {"note: Print", "progress note.rpt", [] { OutputNote(5, 0); }},
        {"note: Preview", "progress note.rpt", [] { OutputNote(5, 1); }},
        {"note: Save", "progress note.rpt", [] { OutputNote(5, 2); }, true},
    };

    for (const Road& road : roads) {
        const QString file = QString::fromLatin1(road.file);
        // For a road that writes, any file in the output folder counts; for the others, a preview
        // or the printed file does. Note Print thus passes through printed.pdf with `previews`
        // still 0, and a previewed report through the counter.
        const auto made = [&] { return road.writesFile ? !outputFiles().isEmpty() : previews > 0 || QFile::exists(printed); };
        for (const test::ReportRefusal& refusal : test::kReportRefusals) {
            SCOPED_TRACE(std::string(road.name) + ", " + refusal.name);
            writeQuery(file, QString::fromLatin1(refusal.query));
            setReportRunSeconds(refusal.seconds);
            // Messages, screens and the preview count are cleared before each run, so the checks
            // below see this refusal alone.
            scriptedUi().messages.clear();
            scriptedUi().shownScreens.clear();
            previews = 0;
            try {
                road.run();
            } catch (const test::ProgramEnded&) {
                // A non-fatal failure, so the checks after the run still take place; the error
                // globals tell where the program would have ended.
                ADD_FAILURE() << "the program ended: " << gErrNumber.toStdString() << " " << gErrDescription.toStdString()
                              << " " << gErrModule.toStdString() << " " << gErrProcedure.toStdString();
            }
            setReportRunSeconds(0);
            const auto& messages = scriptedUi().messages;
            QStringList shown;
            for (const QString& name : scriptedUi().shownScreens) shown << name;
            // Must be an ASSERT, because the next check reads messages[0]. On failure it prints
            // the screens shown if there was no message, or else the last message.
            ASSERT_EQ(messages.size(), 1u) << (messages.empty() ? shown.join(u',').toStdString()
                                                                : messages.back().text.toStdString());
            // The runner's words; a check of the read names the report before them.
            EXPECT_TRUE(messages[0].text.endsWith(QLatin1String(refusal.told))) << messages[0].text.toStdString();
            EXPECT_FALSE(made()) << "nothing is shown or written of a run that did not finish";
            // The refusal has to arrive as an ordinary message; the program's error screen must
            // stay closed.
            EXPECT_TRUE(std::find(scriptedUi().shownScreens.begin(), scriptedUi().shownScreens.end(),
                                  QStringLiteral("frmErrorDisplay")) == scriptedUi().shownScreens.end());
        }
        SCOPED_TRACE(std::string(road.name) + ", the next report");
        // The empty query restores the shipped definition. The same window is used again, so a
        // refused run that left something blocking behind would show here.
        writeQuery(file, QString());
        scriptedUi().messages.clear();
        previews = 0;
        try {
            road.run();
        } catch (const test::ProgramEnded&) {
            ADD_FAILURE() << "the program ended";
        }
        // The text after << is evaluated only when the check fails, that is, when there is a first
        // message to read.
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages[0].text.toStdString();
        EXPECT_TRUE(made());
        // made() looks at files, so leftovers would spoil the next road: printed.pdf from note
        // Print would make the first refused run of note Preview look as if it had produced
        // something.
        QFile::remove(printed);
        for (const QString& f : outputFiles()) QFile::remove(output.filePath(f));
    }
    // Checked once after every road and refusal, so a single critical error logged along the way
    // fails the test even if its messages looked right.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(), 0);
}

} // namespace
} // namespace tavrel

#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavrel {

class RuntimeError;

// The number of the errors a report runner raises (a report that cannot be
// opened, read or shown).
inline constexpr long ReportRunnerError = 20500;

// Whether the error is a report run's refusal: a bound the run met (rows, row
// data, the deadline, temporary files) or a check it failed (its definition,
// query, formulas or parameters). The user is told it; it never ends the program.
bool IsReportRefusal(const RuntimeError& error);

// Runs what shows a report (ShowPreview, RunStandardReport). A refusal is told
// in one box, in the runner's own words, under the title, and false returned;
// the caller's screen stays open and its next report runs. Any other error
// passes on.
bool ShowReportOrTell(const std::function<void()>& show, const QString& title = QStringLiteral("Error Message"));

// Export formats of SetExportFile.
enum ReportExportFormat : int {
    reportExportPdf = 5,
    reportExportCsv = 6,
    // A PDF that takes its name only while no file has it: one that appeared
    // meanwhile is kept and the export fails.
    reportExportNewPdf = 7,
};
// GetLastError of a reportExportNewPdf whose name another file took meanwhile (%1: the path).
inline const QString kExportFileExistsText = QStringLiteral("The file %1 already exists and was kept.");

// The report runner: opens a report definition file, takes formulas, a
// record-selection formula and titles, and previews, prints or exports the
// report. Formulas are texts of the report formula language ('text', "text",
// numbers, #dates#, {Table.Field}, ...). One object serves one report run.
class ReportRunner {
public:
    virtual ~ReportRunner() = default;

    // Runs one report in a single call: opens the file, applies the selection,
    // binds the patient and admission and shows the preview under the title.
    // The third text, the two options and the caller's flag are taken as given;
    // this runner does not use them. Raises a RuntimeError when the report
    // cannot be run.
    virtual void RunStandardReport(const QString& reportFile, const QString& selectionFormula,
                                   const QString& title, const QString& extraText, std::int32_t patientId,
                                   std::int32_t admitId, bool option1, bool option2, bool callerFlag) = 0;

    // Loads a report definition; false (see GetLastError) when it cannot be read.
    virtual bool OpenReport(const QString& reportFile) = 0;
    // The text of the last failure, for the user.
    virtual QString GetLastError() const = 0;
    // Forgets the open report and everything set for it.
    virtual void CloseReport() = 0;

    // The record selection; the empty text selects every row. Raises a
    // RuntimeError for a text that is not a formula.
    virtual void SetSelectionFormula(const QString& formula) = 0;
    // Gives a formula field of the report its formula; false when the report
    // declares no field of that name or the text is not a formula.
    virtual bool SetFormula(const QString& name, const QString& formula) = 0;
    // Gives a formula field of the named subreport its formula; false when
    // there is no such subreport or field, or the text is not a formula.
    virtual bool SetSubreportFormula(const QString& /*subreport*/, const QString& /*name*/, const QString& /*formula*/) {
        return false;
    }
    // The record selection of the named subreport, evaluated for each row of
    // the main report ({?Pm-Table.Field} names the main row's field); false
    // when there is no such subreport or the text is not a formula.
    virtual bool SetSubreportSelectionFormula(const QString& /*subreport*/, const QString& /*formula*/) { return false; }
    // The title printed on the report; the definition's own title until set.
    virtual void SetReportTitle(const QString& title) = 0;
    // The preview window's title (empty: the report title). The kind is kept
    // for later viewers; this runner has one.
    virtual void SetViewerOptions(int kind, const QString& windowTitle) = 0;

    // Reads the rows and shows the report in the preview; returns when the
    // preview is closed. The two options are taken as given and not used.
    // Raises a RuntimeError when the report cannot be run (ShowReportOrTell).
    virtual void ShowPreview(bool option1, bool option2) = 0;
    // Chooses the printer of the next PrintReport before the report is run:
    // the print dialog with askUser, else the system's default printer. False
    // when the user cancels or there is no default printer. A runner without
    // a choice of its own leaves it to PrintReport.
    virtual bool ChoosePrinter(bool /*askUser*/) { return true; }
    // Prints the report: on the printer chosen with ChoosePrinter, else after
    // the print dialog when asked for; false (see GetLastError) when it was
    // cancelled or failed.
    virtual bool PrintReport(bool showPrintDialog) = 0;
    // Names the file and format of the next Export.
    virtual void SetExportFile(const QString& path, int format) = 0;
    // Writes the report to the export file (asking for a name when none was
    // set and askForFile); false (see GetLastError) on failure.
    virtual bool Export(bool askForFile) = 0;

    // Whether the report went to a printer, or to a file, in this run.
    virtual bool WasPrinted() const = 0;
    virtual bool WasExported() const = 0;
};

using ReportRunnerFactory = std::function<std::unique_ptr<ReportRunner>()>;

// Installs what creates report runners (the host's engine at start-up, a fake in tests).
void setReportRunnerFactory(ReportRunnerFactory factory);
// A new runner for one report run; raises error 429 when no factory is installed.
std::unique_ptr<ReportRunner> NewReportRunner();

} // namespace tavrel

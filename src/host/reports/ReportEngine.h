#pragma once
#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>

class QPrinter;
#include <optional>

#include "core/ReportRunner.h"
#include "host/reports/ReportDefinition.h"
#include "host/reports/ReportFormula.h"

namespace tavrel {

class ReportData;
class ReportFormulaFields;
class ReportRenderer;
struct ReportRunBounds;
struct ReportRowSelection;

// Our report runner: reads report definition files of our own format
// (docs/report-definitions.md), reads their rows as the read-only login on a
// connection of their own (ReportReadSession), applies the selection formula in the program, and renders with Qt to the
// preview, a printer, PDF or CSV.
class ReportEngine : public ReportRunner {
public:
    void RunStandardReport(const QString& reportFile, const QString& selectionFormula, const QString& title,
                           const QString& extraText, std::int32_t patientId, std::int32_t admitId, bool option1,
                           bool option2, bool callerFlag) override;

    bool OpenReport(const QString& reportFile) override;
    QString GetLastError() const override { return mLastError; }
    void CloseReport() override;

    void SetSelectionFormula(const QString& formula) override;
    bool SetFormula(const QString& name, const QString& formula) override;
    bool SetSubreportFormula(const QString& subreport, const QString& name, const QString& formula) override;
    bool SetSubreportSelectionFormula(const QString& subreport, const QString& formula) override;
    void SetReportTitle(const QString& title) override;
    void SetViewerOptions(int kind, const QString& windowTitle) override;

    void ShowPreview(bool option1, bool option2) override;
    bool ChoosePrinter(bool askUser) override;
    bool PrintReport(bool showPrintDialog) override;
    void SetExportFile(const QString& path, int format) override;
    bool Export(bool askForFile) override;

    bool WasPrinted() const override { return mPrinted; }
    bool WasExported() const override { return mExported; }

    // Opens a definition held in memory (one being designed); origin names it in error texts.
    void OpenDefinition(ReportDefinition definition, const QString& origin);
    // Reads the rows and lays the report out, ready to paint; raises a
    // RuntimeError when the report cannot be run.
    std::unique_ptr<ReportRenderer> prepare() const;

    // The file a report name stands for: a backslash separates folders, and a
    // relative name lies in the folder of setting SQLServerReportsFolder.
    static QString resolveReportPath(const QString& reportFile);

private:
    const ReportDefinition& definition() const;
    QString reportTitle() const;
    // One run's formula field values serve the header, the footer, the query and the selection.
    QString fillFormulaPlaceholders(const QString& text, ReportFormulaFields& formulas) const;
    QVariant parameterValue(const QString& name, ReportFormulaFields& formulas) const;
    // The queries of one run share its bounds (one deadline, one budget of row data).
    ReportData readData(ReportFormulaFields& formulas, ReportRunBounds& run) const;
    // The rows of a definition's query that the selection keeps (all without one).
    ReportData fetchRows(const ReportDefinition& def, ReportFormulaFields& formulas, ReportRunBounds& run,
                         const ReportRowSelection& selection) const;

    std::optional<ReportDefinition> mDefinition;
    QString mFile;
    QString mLastError;
    ReportFormula mSelection;
    QHash<QString, ReportFormula> mSubreportSelections;   // by lower-case subreport name
    std::optional<QString> mTitle;
    QString mWindowTitle;
    int mViewerKind = 0;
    QVariant mPatientId;
    QVariant mAdmitId;
    QString mExportPath;
    int mExportFormat = reportExportPdf;
    std::shared_ptr<QPrinter> mChosenPrinter;   // by ChoosePrinter, until the report is closed
    bool mPrinted = false;
    bool mExported = false;
};

// Makes the report engine the program's report runner.
void installReportRunner();

} // namespace tavrel

/*
 * Takes a report definition from opening to preview, print or export. Opening one clears the state
 * of the last, so selections, titles, ids, export settings and the chosen printer are set after
 * it; the setters only store them for a later run. Preview, printing and PDF export share
 * prepare(), which reads the main rows, matches subreport rows to them and builds a renderer,
 * while CSV export stops at the main rows. The methods returning bool turn a RuntimeError into
 * false and a text in mLastError; the others let it through to the caller.
 */
#include "host/reports/ReportEngine.h"
#include "core/ConfigItem.h"
#include "core/FileReplace.h"
#include "core/Globals.h"
#include "data/modDBFunctions.h"
#include "host/reports/ReportCsvExport.h"
#include "host/reports/ReportData.h"
#include "host/reports/ReportFormulaFields.h"
#include "host/reports/ReportQuery.h"
#include "host/reports/ReportRenderer.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QToolBar>
#include <QAction>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScreen>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tavrel {

namespace {

// The number ReportRunnerError marks a text that is already fit for the user: fetchRows passes
// such errors on unchanged and rewords the rest.
[[noreturn]] void raiseEngineError(const QString& message) {
    throw RuntimeError(ReportRunnerError, message, QStringLiteral("ReportRunner"));
}

// A run's rows and the texts of its pages go back to the system once it is
// over, finished or not: the allocator would keep hundreds of megabytes of a
// long report's small pieces for the program.
class RunMemory {
public:
    RunMemory() = default;
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;
    // Callers declare their RunMemory before the renderer and the rows, so it is destroyed after
    // them and the trim finds their memory already freed. As a destructor it also runs on early
    // returns and on errors.
    ~RunMemory() {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }
};

QString reportPathWithSlashes(QString path) {
    path.replace(u'\\', u'/');
    return path;
}

} // namespace

// An absolute path is kept, and a relative one is put under the configured folder: "Daily.xml"
// with the folder "/srv/reports" gives "/srv/reports/Daily.xml". Without a configured folder a
// relative path stays as it is, and an empty one comes back empty for OpenReport to refuse.
QString ReportEngine::resolveReportPath(const QString& reportFile) {
    const QString path = reportPathWithSlashes(reportFile.trimmed());
    if (path.isEmpty() || !QFileInfo(path).isRelative()) return path;
    const QString folder = reportPathWithSlashes(NullToString(ConfigItem(QStringLiteral("SQLServerReportsFolder"))).trimmed());
    return folder.isEmpty() ? path : QDir(folder).filePath(path);
}

// Opens, sets and previews in one call, raising an error where OpenReport would return false. The
// opening must stay first because it resets the selection, ids and titles set after it. The ids
// are stored even when 0, so a query asking for :PatientID then gets 0 and not a formula field's
// value.
void ReportEngine::RunStandardReport(const QString& reportFile, const QString& selectionFormula, const QString& title,
                                     const QString&, std::int32_t patientId, std::int32_t admitId, bool, bool, bool) {
    if (!OpenReport(reportFile)) raiseEngineError(mLastError);
    SetSelectionFormula(selectionFormula);
    mPatientId = patientId;
    mAdmitId = admitId;
    // The caller's title is the report's: printed on it and naming its window.
    if (!title.isEmpty()) SetReportTitle(title);
    // An empty title leaves the window title empty, and ShowPreview then falls back on the
    // report's own title.
    SetViewerOptions(0, title);
    ShowPreview(true, true);
}

// The previous report is closed before the new file is read, so after a failure no report is open.
// The reason is in mLastError.
bool ReportEngine::OpenReport(const QString& reportFile) {
    CloseReport();
    try {
        const QString path = resolveReportPath(reportFile);
        if (path.isEmpty()) raiseEngineError(QStringLiteral("No report file was named."));
        mDefinition = ReportDefinition::load(path);
        mFile = path;
        return true;
    } catch (const RuntimeError& e) {
        mLastError = e.description();
        return false;
    }
}

// Takes a definition that is already in memory. The origin stands where a file path would in error
// texts; if it is empty, fetchRows names the report by its title.
void ReportEngine::OpenDefinition(ReportDefinition definition, const QString& origin) {
    CloseReport();
    mDefinition = std::move(definition);
    mFile = origin;
}

// Puts back the state of an engine with no report. mLastError is left alone, so the text of an
// earlier failure can still be read afterwards.
void ReportEngine::CloseReport() {
    mDefinition.reset();
    mFile.clear();
    mSelection = ReportFormula();
    mSubreportSelections.clear();
    mTitle.reset();
    mWindowTitle.clear();
    mViewerKind = 0;
    // An invalid variant means that no id was given, which differs from an id of 0: parameterValue
    // then looks for a formula field of that name.
    mPatientId = mAdmitId = QVariant();
    mExportPath.clear();
    mExportFormat = reportExportPdf;
    mChosenPrinter.reset();
    mPrinted = mExported = false;
}

// The reference points into mDefinition, so it must not be kept across CloseReport or another
// opening.
const ReportDefinition& ReportEngine::definition() const {
    if (!mDefinition) raiseEngineError(QStringLiteral("No report is open."));
    return *mDefinition;
}

// Raises an error for a formula that does not parse, unlike the setters returning bool. The
// selection set before then stays in force.
void ReportEngine::SetSelectionFormula(const QString& formula) {
    if (!mDefinition) raiseEngineError(QStringLiteral("No report is open."));
    mSelection = ReportFormula::parse(formula);
}

bool ReportEngine::SetFormula(const QString& name, const QString& formula) {
    if (!mDefinition) {
        mLastError = QStringLiteral("No report is open.");
        return false;
    }
    ReportFormulaField* field = mDefinition->formulaField(name);
    if (!field) {
        mLastError = QStringLiteral("The report has no formula field named %1.").arg(name);
        return false;
    }
    try {
        // Parsed only to find errors now and not in the middle of a run; the result is dropped and
        // the text is stored. A formula that fails leaves the old one in place.
        ReportFormula::parse(formula);
    } catch (const RuntimeError& e) {
        mLastError = e.description();
        return false;
    }
    field->formula = formula;
    return true;
}

// With no report open the answer is the same as for an unknown subreport. The definition is held
// by a shared_ptr, so the formula is set on the one object that copies of the main definition
// point to as well.
bool ReportEngine::SetSubreportFormula(const QString& subreport, const QString& name, const QString& formula) {
    ReportDefinition* sub = mDefinition ? mDefinition->subreport(subreport) : nullptr;
    if (!sub) {
        mLastError = QStringLiteral("The report has no subreport named %1.").arg(subreport);
        return false;
    }
    ReportFormulaField* field = sub->formulaField(name);
    if (!field) {
        mLastError = QStringLiteral("The subreport %1 has no formula field named %2.").arg(subreport, name);
        return false;
    }
    try {
        ReportFormula::parse(formula);
    } catch (const RuntimeError& e) {
        mLastError = e.description();
        return false;
    }
    field->formula = formula;
    return true;
}

bool ReportEngine::SetSubreportSelectionFormula(const QString& subreport, const QString& formula) {
    if (!mDefinition || !mDefinition->subreport(subreport)) {
        mLastError = QStringLiteral("The report has no subreport named %1.").arg(subreport);
        return false;
    }
    try {
        // Stored under the lower-case name, the form in which prepare() looks it up. Setting a
        // selection again for the same subreport replaces the earlier one.
        mSubreportSelections.insert(subreport.toLower(), ReportFormula::parse(formula));
    } catch (const RuntimeError& e) {
        mLastError = e.description();
        return false;
    }
    return true;
}

// An empty title set here still counts as set and hides the definition's own, which is why
// RunStandardReport calls this only with a title that has text.
void ReportEngine::SetReportTitle(const QString& title) { mTitle = title; }

void ReportEngine::SetViewerOptions(int kind, const QString& windowTitle) {
    mViewerKind = kind;
    mWindowTitle = windowTitle;
}

// Nothing is checked here: Export refuses an unknown format and handles an empty path.
void ReportEngine::SetExportFile(const QString& path, int format) {
    mExportPath = path;
    mExportFormat = format;
}

// The fallback is evaluated even when a title was set, so this raises an error whenever no report
// is open.
QString ReportEngine::reportTitle() const { return mTitle.value_or(definition().title); }

// Replaces {@Name} by the formula's value and leaves {PageNumber} and {TotalPages} in the text for
// later. A value that itself contains {@...} is not expanded again, since only the original text
// is searched.
QString ReportEngine::fillFormulaPlaceholders(const QString& text, ReportFormulaFields& formulas) const {
    static const QRegularExpression placeholder(QStringLiteral(R"(\{@([^}]*)\})"));
    QString result;
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Copies the plain text between two placeholders. In "By {@User} on" the match covers
        // positions 3 to 9: "By " is copied, last becomes 10, and the tail " on" is added after
        // the loop.
        result += QStringView(text).mid(last, m.capturedStart() - last);
        result += formatReportValue(formulas.value(m.captured(1).trimmed()), QString());
        last = m.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

QVariant ReportEngine::parameterValue(const QString& name, ReportFormulaFields& formulas) const {
    // The signed-in site, the run's patient and admission come before formula
    // fields of the same name: a query limits its rows to the site by :OrgID.
    if (name.compare(QLatin1String("OrgID"), Qt::CaseInsensitive) == 0) return gOrgID;
    // Without a stored id the name falls through to the formula fields, so a report opened without
    // RunStandardReport can supply PatientID or AdmitID by a formula.
    if (name.compare(QLatin1String("PatientID"), Qt::CaseInsensitive) == 0 && mPatientId.isValid()) return mPatientId;
    if (name.compare(QLatin1String("AdmitID"), Qt::CaseInsensitive) == 0 && mAdmitId.isValid()) return mAdmitId;
    if (formulas.contains(name)) return formulas.value(name);
    raiseEngineError(QStringLiteral("The report's query uses the parameter :%1, which is neither PatientID, AdmitID "
                                    "nor a formula field of the report.").arg(name));
}

ReportData ReportEngine::fetchRows(const ReportDefinition& def, ReportFormulaFields& formulas, ReportRunBounds& run,
                                   const ReportRowSelection& selection) const {
    try {
        return fetchReportData(def.query, [&](const QString& name) { return parameterValue(name, formulas); }, run,
                               selection);
    } catch (const RuntimeError& e) {
        // These errors, such as the one for an unknown parameter, already say what is wrong;
        // wrapping them would bury that text in a second message.
        if (e.number() == ReportRunnerError) throw;
        // A report being designed has no file yet: its title names it.
        const QString name = mFile.isEmpty() ? reportTitle().trimmed() : mFile;
        const QString report = name.isEmpty() ? QStringLiteral("the new report")
                                              : QStringLiteral("the report \"%1\"").arg(name);
        raiseEngineError(QStringLiteral("The rows of %1 could not be read.  %2").arg(report, reportQueryFailureText(e)));
    }
}

ReportData ReportEngine::readData(ReportFormulaFields& formulas, ReportRunBounds& run) const {
    const ReportDefinition& def = definition();
    // The selection is applied as the rows arrive (and what it asks of the
    // query's fields on the server): the bounds count the rows it keeps.
    ReportData data = fetchRows(def, formulas, run,
                                {&mSelection, [&](const QString& name) { return formulas.value(name); }});
    // Groups in the order of what their headers show; two of one heading
    // (two infants of one name) stay two, in the order of their fields.
    std::vector<int> groupColumns;
    // Each group adds its heading column, if it has one, and then its field. A group on Id with
    // the heading Name, followed by a group on Day, sorts by Name, Id, Day.
    for (const auto& g : def.groups) {
        if (!g.heading.isEmpty()) groupColumns.push_back(data.requireColumn(g.heading));
        groupColumns.push_back(data.requireColumn(g.field));
    }
    data.sortBy(groupColumns);
    return data;
}

// The page texts are filled in before any query runs. The renderer is given pointers to the
// subreport definitions, so the report must stay open as long as the renderer is used.
std::unique_ptr<ReportRenderer> ReportEngine::prepare() const {
    const ReportDefinition& def = definition();
    ReportFormulaFields formulas(def);
    ReportRenderer::Texts texts{reportTitle(), fillFormulaPlaceholders(def.pageHeader, formulas),
                                fillFormulaPlaceholders(def.pageFooter, formulas)};
    // The wait cursor for the whole run; the deadline and the budget cover all its queries.
    const ReportRunActivity busy;
    // One object is passed to the main query and to those of the subreports, so they draw on the
    // same limits and do not start afresh for each query.
    ReportRunBounds run;
    ReportData data = readData(formulas, run);

    // Each subreport's rows are read once; its selection picks them for every main row.
    std::vector<ReportRenderer::SubreportRows> subreports;
    for (const ReportSubreport& sub : def.subreports) {
        const ReportDefinition& subDef = *sub.definition;
        ReportFormulaFields subFormulas(subDef);
        const ReportData subData = fetchRows(subDef, subFormulas, run, {});
        const ReportFormula selection = mSubreportSelections.value(sub.name.toLower());
        // Sorts the selection's field names by the side they belong to. "?Pm-Visit.Id" loses its
        // first four characters and becomes the main report's column Visit.Id; a name without that
        // prefix is a column of the subreport.
        QHash<QString, int> mainFields, subFields;   // by lower-case reference
        for (const QString& name : selection.fieldNames()) {
            if (name.startsWith(QLatin1String("?Pm-"), Qt::CaseInsensitive))
                mainFields.insert(name.toLower(), data.requireColumn(name.mid(4)));
            else
                subFields.insert(name.toLower(), subData.requireColumn(name));
        }
        std::vector<int> columns;
        for (const auto& c : subDef.columns) columns.push_back(subData.requireColumn(c.field));

        // The subreport's rows by the values of its link fields.
        std::vector<int> subLinks, mainLinks;
        for (const auto& [subField, mainField] : sub.links) {
            subLinks.push_back(subData.requireColumn(subField));
            mainLinks.push_back(data.requireColumn(mainField));
        }
        // Values are compared as formatted text without regard to case. The separator keeps the
        // pairs "ab", "c" and "a", "bc" apart. Without links every key is empty, so each subreport
        // row is a candidate for each main row and the selection alone decides.
        auto linkKey = [](const QVariantList& row, const std::vector<int>& columns) {
            QString key;
            for (int c : columns) key += formatReportValue(row.at(c), QString()).toLower() + QChar(0x1f);
            return key;
        };
        QHash<QString, std::vector<const QVariantList*>> byLink;
        // Holds pointers to the rows, not copies, so subData must stay unchanged while byLink is
        // in use. Rows of one key keep the order in which they were read.
        for (const QVariantList& candidate : subData.rows()) byLink[linkKey(candidate, subLinks)].push_back(&candidate);

        ReportRenderer::SubreportRows rows{&subDef, {}};
        // The context below reads these two by reference, so the loops must point them at the
        // current rows before selects() is called.
        const QVariantList* mainRow = nullptr;
        const QVariantList* subRow = nullptr;
        ReportFormula::Context ctx;
        // Both maps were filled from the selection's own field names under lower-case keys, hence
        // the lower-case lookup. The main report's fields are tried first.
        ctx.field = [&](const QString& name) {
            const QString key = name.toLower();
            if (const auto it = mainFields.constFind(key); it != mainFields.constEnd()) return mainRow->at(*it);
            return subRow->at(subFields.value(key));
        };
        ctx.formula = [&](const QString& name) { return subFormulas.value(name); };
        for (const QVariantList& row : data.rows()) {
            mainRow = &row;
            std::vector<QStringList> under;
            // A main row whose key has no subreport rows gets an empty list here, and the loop is
            // skipped.
            for (const QVariantList* candidate : byLink.value(linkKey(row, mainLinks))) {
                subRow = candidate;
                if (!selection.selects(ctx)) continue;
                QStringList cells;
                for (size_t c = 0; c < columns.size(); ++c)
                    cells.push_back(formatReportValue(candidate->at(columns[c]), subDef.columns[c].format));
                under.push_back(std::move(cells));
            }
            // Added even when empty: entry i belongs to main row i. The main rows must therefore
            // already be in their final order, which readData sees to by sorting them.
            rows.underRow.push_back(std::move(under));
        }
        subreports.push_back(std::move(rows));
    }
    // The main rows are moved away only now, as the loops above still read them. The subreport
    // cells were copied as text, so nothing here points into a subData that is gone.
    return std::make_unique<ReportRenderer>(def, std::move(data), std::move(texts), std::move(subreports));
}

void ReportEngine::ShowPreview(bool, bool) {
    const RunMemory memory;
    // Everything that can fail happens before the window opens.
    const auto renderer = prepare();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(reportTitle());
    // The page is set up first because the layout is measured on this same printer, which the
    // dialog then uses too.
    renderer->setUpPrinter(printer);
    // Measured before the window opens: cancelled, no window opens at all.
    if (!renderer->layOut(printer)) return;
    QPrintPreviewDialog dialog(&printer);
    dialog.setObjectName(QStringLiteral("ReportPreview"));
    dialog.setWindowTitle(mWindowTitle.isEmpty() ? reportTitle() : mWindowTitle);
    // Left to itself the window opens at its smallest, a strip too low to read a page in.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog.resize(screen->availableGeometry().size() * 0.85);
    // Closed from the window itself: without a window manager there is no title bar to do it.
    if (auto* bar = dialog.findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* close = bar->addAction(QStringLiteral("Close"));
        close->setObjectName(QStringLiteral("actClose"));
        QObject::connect(close, &QAction::triggered, &dialog, &QDialog::reject);
    }
    // This can run more than once for one window, for the preview and again when the user prints,
    // so the rows are read once beforehand and the renderer is reused.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* target) {
        // The preview paints on a picture engine; anything else is the user printing.
        const bool output = target->paintEngine() && target->paintEngine()->type() != QPaintEngine::Picture;
        if (!renderer->paint(*target) || !output) return;
        // Output to a named PDF file counts as an export, other output as a print. The flags are
        // set only once the painting has succeeded.
        if (target->outputFormat() == QPrinter::PdfFormat && !target->outputFileName().isEmpty()) mExported = true;
        else mPrinted = true;
    });
    ui().ShowModal(dialog);
}

// Picks the printer ahead of PrintReport, without reading any rows. The earlier choice is dropped
// first, so a cancelled dialog or a failure leaves none. A report must be open, since its page
// setup is applied before the dialog shows.
bool ReportEngine::ChoosePrinter(bool askUser) {
    mChosenPrinter.reset();
    try {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        ReportRenderer::setUpPrinter(definition(), *printer);
        if (askUser) {
            QPrintDialog dialog(printer.get());
            dialog.setObjectName(QStringLiteral("ReportPrint"));
            if (ui().ShowModal(dialog) != QDialog::Accepted) {
                mLastError = QStringLiteral("Printing was cancelled.");
                return false;
            }
        } else if (QPrinterInfo::defaultPrinter().isNull()) {
            mLastError = QStringLiteral("There is no default printer.");
            return false;
        }
        // Kept until the next ChoosePrinter or CloseReport, so several calls of PrintReport can
        // use the same choice.
        mChosenPrinter = std::move(printer);
        return true;
    } catch (const RuntimeError& e) {
        mLastError = e.description();
        return false;
    }
}

// A printer from ChoosePrinter goes before showPrintDialog: it is used as it was set up, and no
// dialog appears. The rows are read before a dialog opens, so a report that cannot run fails
// without asking the user for a printer.
bool ReportEngine::PrintReport(bool showPrintDialog) {
    const RunMemory memory;
    try {
        const auto renderer = prepare();
        const std::shared_ptr<QPrinter> chosen = mChosenPrinter;
        const auto printer = chosen ? chosen : std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(reportTitle());
        if (!chosen) {
            renderer->setUpPrinter(*printer);
            if (showPrintDialog) {
                QPrintDialog dialog(printer.get());
                dialog.setObjectName(QStringLiteral("ReportPrint"));
                if (ui().ShowModal(dialog) != QDialog::Accepted) {
                    mLastError = QStringLiteral("Printing was cancelled.");
                    return false;
                }
            }
        }
        bool painted = false;
        // The name is remembered because the callback below points the printer at a temporary file
        // while it paints.
        const QString pdf = printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
        if (!pdf.isEmpty()) {
            // Printed to a file: the old file stays whole until the new one is painted completely.
            painted = ReplaceFileByRename(pdf, [&](const QString& temporaryPath) {
                printer->setOutputFileName(temporaryPath);
                const bool done = printer->isValid() && renderer->paint(*printer);
                // Gives the printer its own file name back; a chosen printer may be used again and
                // would otherwise still name the temporary file.
                printer->setOutputFileName(pdf);
                return done;
            });
        } else {
            painted = printer->isValid() && renderer->paint(*printer);
        }
        if (!painted) {
            mLastError = QStringLiteral("The report could not be printed.");
            return false;
        }
        mPrinted = true;
        return true;
    } catch (const RuntimeError& e) {
        mLastError = e.description();
        return false;
    }
}

// Uses the path from SetExportFile, and asks for one only if that is empty and askForFile is set.
// A cancelled file dialog ends like a missing name. The format is checked before any rows are
// read.
bool ReportEngine::Export(bool askForFile) {
    const RunMemory memory;
    try {
        if (!mDefinition) raiseEngineError(QStringLiteral("No report is open."));
        QString path = mExportPath;
        if (path.isEmpty() && askForFile) {
            const bool csv = mExportFormat == reportExportCsv;
            path = ui().GetSaveFileName({QStringLiteral("Export Report"), QString(),
                                         csv ? QStringLiteral("CSV files (*.csv)") : QStringLiteral("PDF files (*.pdf)")});
        }
        if (path.isEmpty()) {
            mLastError = QStringLiteral("No export file was named.");
            return false;
        }
        path = reportPathWithSlashes(path);
        if (mExportFormat != reportExportPdf && mExportFormat != reportExportCsv && mExportFormat != reportExportNewPdf) {
            mLastError = QStringLiteral("Export format %1 is not supported.").arg(mExportFormat);
            return false;
        }
        if (mExportFormat == reportExportCsv) {
            // CSV needs only the main rows, sorted as for the pages, so prepare() is passed over
            // and no subreport query runs.
            ReportFormulaFields formulas(definition());
            const ReportRunActivity busy;
            ReportRunBounds run;
            writeReportCsv(path, definition(), readData(formulas, run));
        } else {
            const auto renderer = prepare();
            // The old file stays whole until the new one is painted completely.
            QString why;
            // Makes a printer of its own for the temporary file. The printer is destroyed when the
            // function returns, before the helper that called it goes on with the file.
            const auto paint = [&](const QString& temporaryPath) {
                QPrinter printer(QPrinter::HighResolution);
                printer.setDocName(reportTitle());
                renderer->setUpPrinter(printer);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(temporaryPath);
                return renderer->paint(printer);
            };
            bool existed = false;
            // The new-file format refuses a path that already exists and reports it through
            // existed; the plain PDF format replaces the old file.
            const bool written = mExportFormat == reportExportNewPdf ? PublishNewFile(path, paint, &why, &existed)
                                                                      : ReplaceFileByRename(path, paint, &why);
            // Tested before written, so that the user reads that the file exists and not the
            // general text about a failed write.
            if (existed) {
                mLastError = kExportFileExistsText.arg(path);
                return false;
            }
            if (!written) {
                mLastError = QStringLiteral("The report could not be written to \"%1\".").arg(path);
                if (!why.isEmpty()) mLastError += u' ' + why;
                return false;
            }
        }
        mExported = true;
        return true;
    } catch (const RuntimeError& e) {
        mLastError = e.description();
        return false;
    }
}

// Registers a factory that makes a new ReportEngine on each call, so two runners share no open
// report, selection or last error.
void installReportRunner() {
    setReportRunnerFactory([] { return std::make_unique<ReportEngine>(); });
}

} // namespace tavrel

/*
 * Offers an organisation its one-time utilities and runs the chosen one. The rows of
 * FeatureImplementations are the shared state: OfferedUtilities reads them to decide what is still
 * on offer, the index rebuild adds its row once it has finished, and the O2 repair takes its
 * report from the ExtraData of its own row. ShowUtilities opens the list, and RunUtility maps a
 * feature name to the code that does the work. Errors raised on the way end in RunGuarded.
 */
#include "shell/modUtilities.h"
#include "shell/modCallForms.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/SiteSettings.h"
#include "core/frmDisplayInTextbox.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "shell/O2MaxValuesUpdater.h"
#include "shell/frmUtilities.h"
#include "shell/modIndexRebuild.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <optional>

namespace tavrel {

// Specific names: unity builds merge the anonymous namespaces of a layer.
namespace utilities_detail {
namespace {

const QString kUtilitiesModule = QStringLiteral("frmMain");
// These three names also stand as literals in the SQL of o2FixReport and OfferedUtilities, where
// letter case counts. A name changed in one place must change in the other, or a finished utility
// would be offered again.
const QString kO2MaxValuesFeature = QStringLiteral("O2MaxValuesUpdate");
const QString kIndexFeature = QStringLiteral("QXLIndexCreate1");
const QString kO2FixFeature = QStringLiteral("o2therapyfix");

const QString kUtilityCaptionO2MaxValues = QStringLiteral("Update O2 Run Max Values");
const QString kUtilityCaptionIndexes = QStringLiteral("Create Database Indexes for System Performance");
const QString kUtilityCaptionO2Fix = QStringLiteral("Repair Reassigned O2 Detail Records");

const QString kUpdateMessageTitle = QStringLiteral("Update Message");
const QString kIndexConfirmText = QStringLiteral(
    "This utility will reorganize a series of database indexes.\r\n\r\n"
    "This may take as much as 30 minutes to run and you should perform a database backup before beginning.\r\n\r\n"
    "Please ensure all users are out of QXL before proceeding.  Click OK to proceed.");
const QString kO2FixConfirmText = QStringLiteral(
    "This utility may take several minutes and is resource intensive.\r\n\r\n"
    "You should plan on running this at a low volume time.");
const QString kO2FixAlreadyRunText = QStringLiteral(
    "This utility has already been run.  There is no report to display and no records were affected.");

// Puts the mouse pointer back to the default when a utility ends, however it ends.
class UtilityPointerReset {
public:
    UtilityPointerReset() = default;
    ~UtilityPointerReset() { reset(); }
    UtilityPointerReset(const UtilityPointerReset&) = delete;
    UtilityPointerReset& operator=(const UtilityPointerReset&) = delete;
    static void hourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    // Qt keeps override cursors on a stack, so the loop pops until none is left. A second call
    // finds the stack empty and does nothing, which lets runIndexRebuild reset early although the
    // destructor follows.
    static void reset() {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    }
};

// The report of the organisation's flowsheet repair; no value when it has no row.
std::optional<QString> o2FixReport() {
    // Feature names count their letter case.
    PgResult r = DE1().CNN1.exec(QStringLiteral("select ExtraData from FeatureImplementations"
                                                " where OrgID = $1 and FeatureName::text = 'o2therapyfix'"),
                                 {gOrgID});
    // No value and an empty text mean different things to the caller: without a row the repair has
    // not been run, while a row with empty text means that it ran and had nothing to report.
    if (!r.rows()) return std::nullopt;
    return r.text(0, 0);
}

void runIndexRebuild(QWidget* parent) {
    if (MsgBox(kIndexConfirmText, vbOKCancel, kUpdateMessageTitle) != vbOK) return;
    UtilityPointerReset::hourglass();
    {
        // The null button text leaves out a cancel button, and the range 0 to 0 shows a busy bar
        // until the first step reports a total. The enclosing block destroys the window before the
        // completion message appears.
        QProgressDialog progress(QStringLiteral("Reorganizing database indexes..."), QString(), 0, 0, parent);
        progress.setWindowTitle(QString::fromLatin1(kDefaultTitle));
        progress.setWindowModality(Qt::ApplicationModal);
        // Shows the window without the delay Qt otherwise applies to short operations.
        progress.setMinimumDuration(0);
        DoIndexesForIssue8256([&progress](int done, int total) {
            // The maximum is set first so that the value is measured against the current total. In
            // a modal progress dialog setValue also processes events, which lets the window
            // repaint between steps.
            progress.setMaximum(total);
            progress.setValue(done);
        });
    }
    // Reached only when the rebuild returned without an error, so a failed one records nothing
    // here and stays on offer.
    Update_Feature_Implementations(kIndexFeature);
    // The pointer goes back to normal before the message waits for the user.
    UtilityPointerReset::reset();
    MsgBox(QStringLiteral("Update complete."), vbOKOnly);
}

void runO2FlowsheetRepair() {
    // What is stored decides the path: without a row the user is asked and the repair runs, an
    // empty report gives a message, and a report with text is shown again without a new run.
    std::optional<QString> report = o2FixReport();
    if (!report) {
        if (MsgBox(kO2FixConfirmText, vbOKCancel, kUpdateMessageTitle) != vbOK) return;
        gInterop().FixO2TherapyFlowsheets();
        // The repair records its row before it returns.
        report = o2FixReport();
        // A repair that left no row is treated as an error rather than as an empty report.
        if (!report) raiseError(err::BofOrEof, QStringLiteral("FeatureImplementations"));
    } else if (report->isEmpty()) {
        // Another workstation ran it, with nothing to report, after the list was built.
        MsgBox(kO2FixAlreadyRunText, vbOKOnly);
        return;
    }
    // Only a repair run just now gets here with an empty report, since the branch above has dealt
    // with a stored one; nothing is displayed then.
    if (report->isEmpty()) return;
    frmDisplayInTextbox display;
    display.txtDisplay->setPlainText(QStringLiteral("FLOWSHEETS AFFECTED AND CORRECTED: \r\n") + *report);
    // Closing a report is no answer to the login message.
    display.chkDontDisplayAgain->setVisible(false);
    display.ShowModal();
}

} // namespace
} // namespace utilities_detail

using namespace utilities_detail;

std::vector<UtilityItem> OfferedUtilities() {
    // Feature names count their letter case; the column does not.
    PgResult r = DE1().CNN1.exec(
        QStringLiteral("select FeatureName, ExtraData from FeatureImplementations where OrgID = $1"
                       " and FeatureName::text in ('O2MaxValuesUpdate', 'QXLIndexCreate1', 'o2therapyfix')"),
        {gOrgID});
    std::vector<UtilityItem> items;
    if (r.rows() == 0) {
        if (gNursingFlowsheetEnabled) items.push_back({kUtilityCaptionO2MaxValues, kO2MaxValuesFeature});
        items.push_back({kUtilityCaptionIndexes, kIndexFeature});
        items.push_back({kUtilityCaptionO2Fix, kO2FixFeature});
        return items;
    }
    // The first row of a feature decides.
    auto firstRow = [&r](const QString& feature) {
        // Returns the row's position, or -1 when the feature has no row; 0 is a hit, so callers
        // compare with less than zero.
        for (int row = 0; row < r.rows(); ++row)
            if (r.text(row, 0) == feature) return row;
        return -1;
    };
    if (firstRow(kO2MaxValuesFeature) < 0) items.push_back({kUtilityCaptionO2MaxValues, kO2MaxValuesFeature});
    if (firstRow(kIndexFeature) < 0) items.push_back({kUtilityCaptionIndexes, kIndexFeature});
    const int o2Fix = firstRow(kO2FixFeature);
    // For this feature a row alone does not end the offer. A row whose ExtraData holds text keeps
    // it listed so that the report can be read again; a row with empty ExtraData removes it.
    if (o2Fix < 0 || !r.text(o2Fix, 1).isEmpty()) items.push_back({kUtilityCaptionO2Fix, kO2FixFeature});
    return items;
}

void ShowUtilities(QWidget* parent) {
    RunGuarded(kUtilitiesModule, QStringLiteral("mnuUtilities_Click"), [parent] {
        frmUtilities screen(parent);
        // The list is built before the window is shown, so an empty one ends in a message and the
        // window never appears.
        if (screen.BuildList() == 0) {
            MsgBox(QStringLiteral("No utilities available to be run."), vbOKOnly, QStringLiteral("Status Message"));
            return;
        }
        ui().ShowModal(screen);
    });
}

void RunUtility(const QString& FeatureName, QWidget* parent) {
    RunGuarded(kUtilitiesModule, QStringLiteral("mnuUtil_Click"), [&] {
        // Declared first so that its destructor runs on every way out of the lambda. When an error
        // is thrown, the pointer is back to normal before the error reaches RunGuarded.
        const UtilityPointerReset pointer;
        // A name that matches none of the three features falls through the chain and does nothing.
        if (FeatureName == kO2MaxValuesFeature) {
            // Nothing here updates the runs until their tables and updater exist.
            if (!O2MaxValuesUpdaterInstalled()) {
                ReportScreenNotAvailable(kUtilityCaptionO2MaxValues);
                return;
            }
            NewO2MaxValuesUpdater()->Run();
        }
        else if (FeatureName == kIndexFeature)
            runIndexRebuild(parent);
        else if (FeatureName == kO2FixFeature)
            runO2FlowsheetRepair();
    });
}

void Update_Feature_Implementations(const QString& FeatureName) {
    RunGuarded(kUtilitiesModule, QStringLiteral("Update_Feature_Implementations"), [&] {
        // The server's time is read once and bound as $3 for both date columns, so the
        // implementation time and UpdatedOn are equal.
        const QDateTime now = GetServerDateTime();
        DE1().CNN1.Execute(QStringLiteral("insert into FeatureImplementations"
                                          " (OrgID, FeatureName, FeatureImplmentationDateTime, UpdatedBy, UpdatedOn)"
                                          " values ($1, $2, $3, $4, $3)"),
                           {gOrgID, FeatureName, now, gUserID});
    });
}

} // namespace tavrel

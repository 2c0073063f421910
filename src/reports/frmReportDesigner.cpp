/*
 * Runs the report designer screen: it creates, opens, edits, saves and previews report
 * definitions, with the editing itself done by a ReportDesignerPanel that is replaced for each
 * report shown. Three pieces of state tie the commands together: strReportFile names the report's
 * file and is empty when there is none, mSavedXml holds the XML last known to match that file, and
 * blnSaveFailed carries the failure of save() back to its callers. New, Open and Close first go
 * through saveQuestion(), which may stop them. The file name must be set before displayReport(),
 * since it decides whether the report starts out as saved.
 */
#include "reports/frmReportDesigner.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "core/ScreenRegistry.h"
#include "core/modErrorHandling.h"
#include "core/modFileSystemFunctions.h"
#include "core/modReports.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "host/reports/ReportDefinition.h"
#include "host/reports/ReportQuery.h"
#include "platform/UiSeam.h"
#include "reports/ReportDesignerFile.h"
#include "reports/ReportDesignerPanel.h"
#include "startup/modLogin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kDesignerFeature = QStringLiteral("frmReportDesigner");
const QString kCaptionPrefix = QStringLiteral("QXL Report Designer - ");
const QString kReportFilter = QStringLiteral("Report definitions (*.rpt)");
const QString kNoReportBeforeSave = QStringLiteral(
    "No report has been loaded.  You must create a new report or open an existing report before you can save.");
const QString kNoReportBeforePreview = QStringLiteral(
    "No report has been loaded.  You must create a new report or open an existing report before you can preview.");
const QString kPermissionDenied = QStringLiteral(
    "There was a problem trying to save the report.  Tavrel received a Permission Denied message when it tried to save "
    "the report.  Please be sure the report is not in use and you have sufficiant permission to save this file where you "
    "are attempting to save it.");

// The hourglass for the length of a command.
class DesignerBusyCursor {
public:
    DesignerBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~DesignerBusyCursor() { QApplication::restoreOverrideCursor(); }
    // Qt stacks override cursors, so each set needs exactly one restore; a copy would restore a
    // second time.
    DesignerBusyCursor(const DesignerBusyCursor&) = delete;
    DesignerBusyCursor& operator=(const DesignerBusyCursor&) = delete;
};

// The comparison ignores case: "Census.RPT" stays as it is, "Census" becomes "Census.rpt", and
// "Census.txt" becomes "Census.txt.rpt".
QString withReportExtension(const QString& path) {
    return path.right(4).toLower() == u".rpt" ? path : path + QStringLiteral(".rpt");
}

// Refuses what would write a file that cannot be read back: the reader's own
// checks, and a query that is not one SELECT.
void checkSavable(const ReportDefinition& def, const QByteArray& xml, const QString& path) {
    // Uses ReportRunnerError because save() shows errors of that number to the user and passes on
    // others.
    auto refuse = [](const QString& text) { throw RuntimeError(ReportRunnerError, text, QStringLiteral("ReportDesigner")); };
    if (def.query.isEmpty()) refuse(QStringLiteral("The report needs a query before it can be saved."));
    if (def.columns.empty()) refuse(QStringLiteral("The report needs at least one column before it can be saved."));
    // The result is dropped; the call is made for the error it throws when the XML does not read
    // back.
    ReportDefinition::parse(xml, path);
    ReportQuery::prepare(def.query);
    for (const auto& sub : def.subreports) {
        try {
            ReportQuery::prepare(sub.definition->query);
        } catch (const RuntimeError& e) {
            // Thrown anew so that the message names the subreport; an error in the main query goes
            // out unprefixed.
            refuse(QStringLiteral("Subreport %1: %2").arg(sub.name, e.description()));
        }
    }
}

// Why the report's query, or a subreport's, cannot be read as the server
// reads it; empty when every query can.
QString unreadableQueryText(const ReportDefinition& def) {
    // Turns a reader error into its text. Errors with another number are not about the query's
    // wording and go on to the caller.
    auto why = [](const QString& query) {
        try {
            readReportQuery(query);
            return QString();
        } catch (const RuntimeError& e) {
            if (e.number() != ReportRunnerError) throw;
            return e.description();
        }
    };
    // The main query comes first and the search ends at the first problem, so the user sees one
    // message even when several queries are unreadable.
    if (QString text = why(def.query); !text.isEmpty()) return text;
    for (const auto& sub : def.subreports)
        if (sub.definition)
            if (QString text = why(sub.definition->query); !text.isEmpty())
                return QStringLiteral("Subreport %1: %2").arg(sub.name, text);
    return {};
}

} // namespace

// Builds only the menu and the empty layout. The panel comes in Form_Load, and mLayout is kept so
// that later panels can be added to it.
frmReportDesigner::frmReportDesigner(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmReportDesigner"));
    setWindowTitle(QStringLiteral("Report Designer"));
    resize(1200, 760);

    auto* menuBar = new QMenuBar(this);
    // Takes the member pointer by reference in order to fill it in. The connected lambda captures
    // the handler by value because it runs long after this constructor has returned.
    auto command = [&](QAction*& action, const char* name, const QString& text, void (frmReportDesigner::*handler)()) {
        action = menuBar->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    command(mnuNew, "mnuNew", QStringLiteral("&New"), &frmReportDesigner::mnuNew_Click);
    command(mnuOpen, "mnuOpen", QStringLiteral("&Open"), &frmReportDesigner::mnuOpen_Click);
    command(mnuSave, "mnuSave", QStringLiteral("&Save"), &frmReportDesigner::mnuSave_Click);
    command(mnuSaveAs, "mnuSaveAs", QStringLiteral("Save &As"), &frmReportDesigner::mnuSaveAs_Click);
    command(mnuPreview, "mnuPreview", QStringLiteral("&Preview"), &frmReportDesigner::mnuPreview_Click);
    command(mnuClose, "mnuClose", QStringLiteral("&Close"), &frmReportDesigner::mnuClose_Click);
    mnuHelp = menuBar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuThisScreen = mnuHelp->addAction(QStringLiteral("&This Screen"));
    mnuThisScreen->setObjectName(QStringLiteral("mnuThisScreen"));
    connect(mnuThisScreen, &QAction::triggered, this, [this] { mnuThisScreen_Click(); });

    mLayout = new QVBoxLayout(this);
    mLayout->setMenuBar(menuBar);
}

// Puts up a disabled panel as a placeholder until the first report is shown; displayReport()
// deletes it and adds a fresh one, which is not disabled here.
void frmReportDesigner::Form_Load() {
    for (QAction* action : {mnuSave, mnuSaveAs, mnuPreview}) action->setEnabled(false);
    CRDesignerCtrl1 = new ReportDesignerPanel(false, this);
    CRDesignerCtrl1->setEnabled(false);
    mLayout->addWidget(CRDesignerCtrl1, 1);
}

void frmReportDesigner::enableReportCommands() {
    for (QAction* action : {mnuSave, mnuSaveAs, mnuPreview}) action->setEnabled(true);
}

// Compares content instead of tracking edits: the panel's present XML against mSavedXml. An edit
// that is taken back therefore counts as saved again if the XML comes out the same. A report
// without a file or without a stored XML is never as saved.
bool frmReportDesigner::savedAsShown() const {
    if (!mLoaded || strReportFile.isEmpty() || mSavedXml.isEmpty()) return false;
    try {
        return reportDefinitionXml(CRDesignerCtrl1->definition()) == mSavedXml;
    } catch (const RuntimeError&) {
        // A definition that cannot be written as XML counts as unsaved, so the user is still asked
        // before it is dropped.
        return false;
    }
}

// Returns true when the caller may go on and replace or close the report. No goes on without
// saving, Cancel stops the caller, and Yes stops it if save() reports a failure.
bool frmReportDesigner::saveQuestion() {
    // A report saved as it stands has nothing to save.
    if (!mLoaded || savedAsShown()) return true;
    const MsgBoxResult answer = MsgBox(QStringLiteral("Do you want to save first?"), vbYesNoCancel | vbQuestion,
                                       QStringLiteral("Save"));
    if (answer == vbCancel) return false;
    if (answer == vbYes) {
        // save() sets this flag but does not clear it, so a failure left from an earlier attempt
        // would otherwise block this one.
        blnSaveFailed = false;
        save();
        if (blnSaveFailed) return false;
    }
    return true;
}

// Expects strReportFile to be set already: the path for an opened report, empty for a new one.
void frmReportDesigner::displayReport(ReportDefinition definition) {
    DesignerBusyCursor busy;
    localizeReportTables(definition, gDatabaseType == QLatin1String("SQLServer"));
    // Every report gets a fresh designer panel.
    delete CRDesignerCtrl1;
    CRDesignerCtrl1 = new ReportDesignerPanel(false, this);
    mLayout->addWidget(CRDesignerCtrl1, 1);
    CRDesignerCtrl1->setDefinition(definition, strReportFile);
    mLoaded = true;
    // An opened report stands as its file holds it; a new one has no file yet.
    mSavedXml.clear();
    if (!strReportFile.isEmpty()) {
        try {
            // Taken from the panel, not from the file's bytes, so differences that come from
            // loading, localizing or formatting do not look like edits by the user. If it fails,
            // mSavedXml stays empty and the report counts as unsaved.
            mSavedXml = reportDefinitionXml(CRDesignerCtrl1->definition());
        } catch (const RuntimeError&) {
        }
    }
}

void frmReportDesigner::mnuNew_Click() {
    RunGuarded(objectName(), QStringLiteral("mnuNew_Click"), [this] {
        if (!saveQuestion()) return;
        // Cleared before displayReport(), which then stores no saved XML; the first save will ask
        // for a file.
        strReportFile.clear();
        setWindowTitle(kCaptionPrefix + QStringLiteral("New Report"));
        ReportDefinition report;
        // The standard formula fields start as empty texts.
        const QString empty = QuoteForReportFormula(QString());
        for (const QString& name : standardReportFormulaNames()) report.formulas.push_back({name, empty});
        displayReport(std::move(report));
        enableReportCommands();
    });
}

void frmReportDesigner::mnuOpen_Click() {
    RunGuarded(objectName(), QStringLiteral("mnuOpen_Click"), [this] {
        if (!saveQuestion()) return;
        // A cancelled dialog leaves the report on screen but forgets its file, so
        // that the next save asks where to save.
        // The dialog starts where the reports are run from, as the save dialog does.
        strReportFile = ui().GetOpenFileName(
            {QStringLiteral("Open Report"), NullToString(ConfigItem(QStringLiteral("SQLServerReportsFolder"))),
             kReportFilter});
        if (strReportFile.isEmpty()) return;
        const QString path = withReportExtension(strReportFile);
        ReportDefinition report;
        // The file is read into a local definition before the panel is touched, so a failed load
        // leaves the report on screen intact.
        try {
            DesignerBusyCursor busy;
            report = ReportDefinition::load(path);
        } catch (const RuntimeError& e) {
            // The report on screen must not be saved over the file that would not open.
            strReportFile.clear();
            MsgBox(e.description(), vbOKOnly | vbExclamation);
            return;
        }
        strReportFile = path;
        // A query that cannot be read opens all the same, to be mended here; the user is told why it cannot run.
        const QString unreadable = unreadableQueryText(report);
        // The queries are checked before this line because the move empties the local definition.
        displayReport(std::move(report));
        setWindowTitle(kCaptionPrefix + strReportFile);
        enableReportCommands();
        if (!unreadable.isEmpty()) MsgBox(unreadable, vbOKOnly | vbExclamation, QStringLiteral("Open"));
    });
}

// Returns the full path with its extension, or an empty text when the user cancels or declines to
// replace a file. For a typed "Census" the dialog checks that name, while the file written is
// "Census.rpt"; hence the second question. It is skipped when the path is the report's own current
// file, so strReportFile must still hold the old name during this call.
QString frmReportDesigner::chooseSaveFile() {
    const QString folder = proposedReportFolder(NullToString(ConfigItem(QStringLiteral("SQLServerReportsFolder"))),
                                                QCoreApplication::applicationDirPath(), UserDocumentsFolder());
    const QString chosen = ui().GetSaveFileName({QStringLiteral("Save Report"), folder, kReportFilter});
    if (chosen.isEmpty()) return {};
    const QString path = withReportExtension(chosen);
    // The dialog asked about replacing the name the user typed; a file that the
    // added extension names was never shown.
    if (path != chosen && QFileInfo::exists(path) && QFileInfo(path) != QFileInfo(strReportFile) &&
        MsgBox(QStringLiteral("The file %1 already exists.  Do you want to replace it?").arg(path),
               vbYesNo | vbQuestion | vbDefaultButton2, QStringLiteral("Save")) != vbYes)
        return {};
    return path;
}

// Checks first, then writes: a loaded report, the user's level, a file name, and a definition that
// reads back. Each failure is shown to the user here; callers learn of it through blnSaveFailed,
// which they must clear beforehand.
void frmReportDesigner::save() {
    if (!mLoaded) {
        MsgBox(kNoReportBeforeSave, vbOKOnly);
        return;
    }
    if (gSecurityLevel < 2) {
        RefuseByLevel(kDesignerFeature);
        blnSaveFailed = true;
        return;
    }
    if (strReportFile.isEmpty()) {
        const QString path = chooseSaveFile();
        if (path.isEmpty()) return;
        strReportFile = path;
        setWindowTitle(kCaptionPrefix + strReportFile);
    }

    // The same bytes are checked, written and then kept as mSavedXml, so what was tested is what
    // the file receives.
    QByteArray xml;
    try {
        const ReportDefinition report = CRDesignerCtrl1->definition();
        xml = reportDefinitionXml(report);
        checkSavable(report, xml, strReportFile);
    } catch (const RuntimeError& e) {
        // Only errors about the report itself are explained here; the rest go on to the RunGuarded
        // call around the command.
        if (e.number() != ReportRunnerError) throw;
        MsgBox(e.description(), vbOKOnly | vbExclamation, QStringLiteral("Save"));
        blnSaveFailed = true;
        return;
    }

    // Disabled just for the write and enabled again before any message, so a failed save can be
    // tried again.
    mnuSave->setEnabled(false);
    ReportSaveFailure failure;
    {
        // The inner block ends before the message boxes below, so they appear without the
        // hourglass.
        DesignerBusyCursor busy;
        failure = saveReportDefinitionFile(strReportFile, xml);
    }
    mnuSave->setEnabled(true);
    // Moves forward only after a successful write. After a failure the earlier XML stays, and
    // edits made since then still count as unsaved.
    if (!failure) mSavedXml = xml;
    if (failure.kind == ReportSaveFailure::Kind::PermissionDenied) {
        MsgBox(kPermissionDenied, vbOKOnly | vbCritical, QStringLiteral("Permission Denied"));
        blnSaveFailed = true;
    } else if (failure) {
        MsgBox(QStringLiteral("The report could not be saved to %1: %2").arg(strReportFile, failure.description), vbOKOnly);
        blnSaveFailed = true;
    }
}

void frmReportDesigner::mnuSave_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdSave_Click"), [this] { save(); });
}

void frmReportDesigner::mnuSaveAs_Click() {
    RunGuarded(objectName(), QStringLiteral("mnuSaveAs_Click"), [this] {
        if (!mLoaded) {
            MsgBox(kNoReportBeforeSave, vbOKOnly);
            return;
        }
        // Checked here as well as in save(), so that a user below the level is refused before
        // choosing a file.
        if (gSecurityLevel < 2) {
            RefuseByLevel(kDesignerFeature);
            return;
        }
        // An empty answer also clears the current file name, so the report then counts as unsaved
        // and the next save asks where to put it.
        strReportFile = chooseSaveFile();
        if (strReportFile.isEmpty()) return;
        blnSaveFailed = false;
        // With the name already set, save() skips its own dialog and its title change; the title
        // follows below once the write has succeeded.
        save();
        // From now on the report is the file it was saved as.
        if (!blnSaveFailed) setWindowTitle(kCaptionPrefix + strReportFile);
    });
}

void frmReportDesigner::mnuPreview_Click() {
    RunGuarded(objectName(), QStringLiteral("mnuPreview_Click"), [this] {
        if (!mLoaded) {
            MsgBox(kNoReportBeforePreview, vbOKOnly);
            return;
        }
        // The runner is given the file's path, not the panel's definition, so unsaved edits would
        // be missing from the preview.
        if (!savedAsShown()) {
            if (MsgBox(QStringLiteral("You must save this report before you can preview it.  Do you wish to save now?"),
                       vbYesNo | vbQuestion, QStringLiteral("Save Report?")) != vbYes)
                return;
            blnSaveFailed = false;
            save();
            // A cancelled file dialog leaves blnSaveFailed false, which is why the empty file name
            // is tested too.
            if (strReportFile.isEmpty() || blnSaveFailed) return;
        }
        // The standard run prints a title it is given on the report: the
        // preview shows the report's own title.
        // A report being designed may not run yet; the user is told why and keeps working.
        try {
            const auto runner = NewReportRunner();
            runner->RunStandardReport(strReportFile, QString(), QString(), QString(), gCurrentPatientID,
                                      RoundToLong(gCurrentAdmitID), false, false, true);
        } catch (const RuntimeError& e) {
            if (e.number() != ReportRunnerError) throw;
            MsgBox(e.description(), vbOKOnly | vbExclamation, QStringLiteral("Preview"));
        }
    });
}

void frmReportDesigner::mnuClose_Click() {
    RunGuarded(objectName(), QStringLiteral("mnuClose_Click"), [this] {
        if (saveQuestion()) Unload();
    });
}

void frmReportDesigner::closeEvent(QCloseEvent* event) {
    // When the screen is already unloading, the close is accepted at once; asking again would
    // repeat a question the user has answered.
    if (isUnloading()) {
        event->accept();
        return;
    }
    // The window frame closes too, after the save question.
    bool close = false;
    // The flag starts as false and changes only when saveQuestion() returns true, so an error on
    // the way keeps the window open.
    RunGuarded(objectName(), QStringLiteral("Form_QueryUnload"), [&] { close = saveQuestion(); });
    if (!close) {
        event->ignore();
        return;
    }
    event->accept();
    Unload();
}

// Releases the panel's preview before the base class ends the screen. The test covers a screen
// that ends before Form_Load has made a panel.
void frmReportDesigner::done(int result) {
    // A closed designer keeps no preview's memory.
    if (CRDesignerCtrl1) CRDesignerCtrl1->releasePreview();
    Screen::done(result);
}

// Registers a factory under the screen's name; a designer is built only when that factory is
// called, a new one each time.
void registerFrmReportDesigner() {
    RegisterScreen(QStringLiteral("frmReportDesigner"), [] { return std::make_unique<frmReportDesigner>(); });
}

} // namespace tavrel

/*
 * Screen for defining one data extract: its name, file, data points and infant selection rules,
 * and for running it. The boxes write what is typed into the current row of the shared
 * DataExtracts record set, and Apply_Routine checks and stores that row in a transaction. Two
 * flags carry the outcome between methods: mValidationFailed keeps the screen open for another
 * try, mClosing says that it has to close. The data points, the rules and the run work on the
 * stored extract, so unsaved work is saved first through saveFirst. During a run the progress
 * callback processes window events, which is why cmdRun_Click disables the other controls.
 */
#include "extract/frmDataExtract.h"

#include "core/AccessLevels.h"
#include "core/TypedWidths.h"
#include "calc/frmDataExtractDataPoints.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/SiteRows.h"
#include "core/ScreenRegistry.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/ConnectionWatch.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractRun.h"
#include "notes/NoteTextGlobals.h"
#include "notes/modNoteCommands.h"
#include "records/BirthRecordValues.h"
#include "platform/UiSeam.h"
#include "rules/setup/frmRuleParms.h"
#include "shell/modCallForms.h"
#include "startup/modLogin.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmDataExtract");
const QString kErrorTitle = QStringLiteral("Error Message");
const QString kFeature = QStringLiteral("DataExtract");
// Limits how often saveRow draws another key; the same number goes into the message when the limit
// is reached.
constexpr int kKeyRetryLimit = 100;

// Shows Null as an empty box; bindEdit does the reverse and puts Null in the row for an empty box.
QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

// A stamp that was never set shows as nothing; a time of 14:05:09 shows as 2:05:09 PM.
QString momentText(const QVariant& value) {
    return value.isNull() ? QString() : value.toDateTime().toString(QStringLiteral("M/d/yyyy h:mm:ss AP"));
}

} // namespace

// Builds and wires the controls but reads no data. Form_Load must follow to fill the boxes and to
// set which controls the user's level allows.
frmDataExtract::frmDataExtract(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Data Extract Definition"));

    auto* Label1 = createControl<QLabel>("Label1", QStringLiteral("Data Extract Definition"));
    txtExtractName = createControl<QLineEdit>("txtExtractName");
    SetTypedWidth(txtExtractName, 50, QStringLiteral("Extract Name"));
    txtFileName = createControl<QLineEdit>("txtFileName");
    cmdBrowse = createControl<QPushButton>("cmdBrowse", QStringLiteral("Browse"));
    cmdDataPoints = createControl<QPushButton>("cmdDataPoints", QStringLiteral("Extract Data Points"));
    cmdSelectRules = createControl<QPushButton>("cmdSelectRules", QStringLiteral("Infant Selection Rules"));
    cmdView = createControl<QPushButton>("cmdView", QStringLiteral("View SQL"));
    cmdRun = createControl<QPushButton>("cmdRun", QStringLiteral("Run Extract Now"));
    cmdStopRun = createControl<QPushButton>("cmdStopRun", QStringLiteral("Cancel Run"));
    // Shown by cmdRun_Click only while a run is going on.
    cmdStopRun->setVisible(false);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete"));
    cmdHelp = createControl<QPushButton>("cmdHelp", QStringLiteral("?"));
    cmdHelp->setToolTip(QStringLiteral("Help"));
    Label4 = createControl<QLabel>("Label4");
    Label2 = createControl<QLabel>("Label2");
    lblUpdatedBy = createControl<QLabel>("lblUpdatedBy");
    lblUpdatedOn = createControl<QLabel>("lblUpdatedOn");
    lblProgress = createControl<QLabel>("lblProgress");
    ProgressBar1 = createControl<QProgressBar>("ProgressBar1");
    ProgressBar1->setValue(0);
    // In a dialog, Enter pressed in a text box triggers an auto-default button; switching this off
    // keeps Enter from starting an action by accident.
    for (QPushButton* button : {cmdBrowse, cmdDataPoints, cmdSelectRules, cmdView, cmdRun, cmdStopRun, cmdOK,
                                cmdCancel, cmdDelete, cmdHelp})
        button->setAutoDefault(false);

    auto* fields = new QGridLayout;
    addLabelledRow(fields, 0, createControl<QLabel>("lblFieldLabel", QStringLiteral("Extract Name:")), txtExtractName);
    addLabelledRow(fields, 1, createControl<QLabel>("lblFieldLabel", QStringLiteral("Extract File Name:")),
                   txtFileName);
    fields->addWidget(cmdBrowse, 1, 2);
    fields->setColumnStretch(1, 1);

    auto* setup = new QHBoxLayout;
    for (QPushButton* button : {cmdDataPoints, cmdSelectRules, cmdView}) setup->addWidget(button);
    setup->addStretch();

    auto* stamps = new QGridLayout;
    stamps->addWidget(createControl<QLabel>("Label3", QStringLiteral("Last Extract Run By:")), 0, 0);
    stamps->addWidget(Label4, 0, 1);
    stamps->addWidget(createControl<QLabel>("Label5", QStringLiteral("on:")), 0, 2);
    stamps->addWidget(Label2, 0, 3);
    stamps->addWidget(createControl<QLabel>("Label21", QStringLiteral("Last Updated By:")), 1, 0);
    stamps->addWidget(lblUpdatedBy, 1, 1);
    stamps->addWidget(createControl<QLabel>("Label22", QStringLiteral("on:")), 1, 2);
    stamps->addWidget(lblUpdatedOn, 1, 3);
    stamps->setColumnStretch(3, 1);

    auto* run = new QHBoxLayout;
    run->addWidget(cmdRun);
    run->addWidget(cmdStopRun);
    run->addWidget(ProgressBar1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(fields);
    layout->addLayout(setup);
    layout->addLayout(stamps);
    layout->addLayout(run);
    layout->addWidget(lblProgress);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel, cmdDelete, cmdHelp}));
    resize(640, 320);

    // textChanged also fires when code sets the text. That lets a name chosen with Browse reach
    // the row, and it is why showRow has to set mFilling.
    connect(txtExtractName, &QLineEdit::textChanged, this,
            [this](const QString& value) { bindEdit(QStringLiteral("ExtractDescription"), value); });
    connect(txtFileName, &QLineEdit::textChanged, this,
            [this](const QString& value) { bindEdit(QStringLiteral("DefaultFileName"), value); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
    connect(cmdDataPoints, &QPushButton::clicked, this, [this] { cmdDataPoints_Click(); });
    connect(cmdSelectRules, &QPushButton::clicked, this, [this] { cmdSelectRules_Click(); });
    connect(cmdView, &QPushButton::clicked, this, [this] { cmdView_Click(); });
    connect(cmdRun, &QPushButton::clicked, this, [this] { cmdRun_Click(); });
    // Only leaves a request. The run sees it the next time it reports progress, so it stops
    // between infants and not in the middle of one.
    connect(cmdStopRun, &QPushButton::clicked, this, [this] { mStopRequested = true; });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
}

// The record set is fetched anew at each call and is the one RunDataExtract stamps, so a finished
// run shows up here without another read.
Recordset& frmDataExtract::extract() const { return DE1().rs(QStringLiteral("DataExtracts")); }

bool frmDataExtract::hasCurrentRow() const { return extract().isOpen() && !extract().bof() && !extract().eof(); }

// True while the row is being added and has not been stored. Update ends that state, so code that
// needs the answer after saving must ask before.
bool frmDataExtract::isNewRow() const { return extract().EditMode() == adEditAdd; }

// Covers a new row as well as a stored one with pending changes; cmdRun_Click uses it to ask for a
// save first.
bool frmDataExtract::isUnsaved() const { return hasCurrentRow() && extract().EditMode() != adEditNone; }

void frmDataExtract::bindEdit(const QString& field, const QString& value) {
    // While showRow fills the boxes, nothing may be written back: showing a stored Null as empty
    // text would otherwise count as an edit.
    if (mFilling || !hasCurrentRow()) return;
    extract()[field] = value.isEmpty() ? QVariant() : QVariant(value);
}

void frmDataExtract::showRow() {
    // The flag must be raised before the first setText and lowered after the last, since each of
    // them can call bindEdit at once.
    mFilling = true;
    txtExtractName->setText(text(extract()["ExtractDescription"].Value()));
    txtFileName->setText(text(extract()["DefaultFileName"].Value()));
    mFilling = false;
    showStamps();
}

// Kept apart from showRow so that a save or a run can renew the stamps without touching the text
// boxes.
void frmDataExtract::showStamps() {
    Label4->setText(text(extract()["LastRunByUserID"].Value()));
    Label2->setText(momentText(extract()["LastRunTime"].Value()));
    lblUpdatedBy->setText(text(extract()["UpdatedBy"].Value()));
    lblUpdatedOn->setText(momentText(extract()["UpdatedOn"].Value()));
}

// Drops what is pending and reads the row again, so that the screen goes on from the values now
// stored. If the extract has been deleted meanwhile, no row comes back and the boxes stay as they
// were.
void frmDataExtract::showStoredExtract() {
    Recordset& rs = extract();
    if (!hasCurrentRow()) return;
    if (rs.EditMode() != adEditNone) rs.CancelUpdate();
    // The screen's record set holds this one extract, read by its key.
    rs.Requery();
    if (hasCurrentRow()) showRow();
}

void frmDataExtract::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        mClosing = false;
        // A viewing user may look and run, nothing else.
        const bool maintain = gSecurityLevel >= 2;
        // Level 2 is the least that may change an extract; below it Run, View SQL and Cancel stay
        // usable. This loop has to come before the test of the site, which may switch Delete off
        // again.
        for (QWidget* control : std::initializer_list<QWidget*>{cmdDelete, cmdOK, txtFileName, cmdBrowse,
                                                                 txtExtractName, cmdDataPoints, cmdSelectRules})
            control->setEnabled(maintain);
        // Every site's extracts are listed; another site's is never deleted here.
        if (isAnotherSitesExtract()) cmdDelete->setEnabled(false);
        if (hasCurrentRow()) showRow();
    });
}

// A new row never counts as another site's, because its OrgID is filled in only by saveRow.
bool frmDataExtract::isAnotherSitesExtract() const {
    return hasCurrentRow() && !isNewRow() && IsAnotherSitesRow(extract()["OrgID"].Value());
}

// Pending changes are dropped before the screen goes, unless mClosing is set: then an earlier step
// has already dealt with the failure and the row is left alone.
void frmDataExtract::closeScreen() {
    if (!mClosing && hasCurrentRow() && extract().EditMode() != adEditNone) extract().CancelUpdate();
    Unload(QDialog::Accepted);
}

// ---------------------------------------------------------------- validation and save

void frmDataExtract::refuse(const QString& message, QWidget* focus) {
    MsgBox(message, vbOKOnly, kErrorTitle);
    focus->setFocus();
    mValidationFailed = true;
}

// Reports through mValidationFailed, not by a return value. The checks on the boxes come first,
// and the one that needs the database comes last.
void frmDataExtract::Validate_Data() {
    mValidationFailed = false;
    try {
        if (txtExtractName->text().trimmed().isEmpty())
            return refuse(QStringLiteral("Data extract name must be entered."), txtExtractName);
        if (QString wide; WiderThanTyped(this, &wide)) return refuse(wide, txtExtractName);
        const QString file = txtFileName->text();
        if (file.trimmed().isEmpty())
            return refuse(QStringLiteral("Data extract filename must be entered."), txtFileName);
        // The text is tested as typed and with its case: "out.xml" passes, while "out.XML" and
        // "out.xml" followed by a blank are refused.
        if (!file.endsWith(QLatin1String(".xml"), Qt::CaseSensitive))
            return refuse(QStringLiteral("Last four characters of data extract filename must be: .xml"), txtFileName);
        // Looked up for a new extract only, and within this site. The query does not leave out the
        // extract's own key, so a stored extract would find itself and be refused.
        if (isNewRow()) {
            PgResult same = DE1().CNN1.exec(QStringLiteral("select DataExtractID from DataExtracts where OrgID = $1 "
                                                           "and ExtractDescription = $2 limit 1"),
                                            {gOrgID, txtExtractName->text()});
            if (same.rows() > 0) return refuse(QStringLiteral("Data extract name is already in use."), txtExtractName);
        }
    } catch (const RuntimeError& e) {
        if (ReportScreenError(e, kModule, QStringLiteral("Validate_Data"))) mValidationFailed = true;
    }
}

// Must run inside the transaction that Apply_Routine opens; errors go up to it, and it rolls back.
void frmDataExtract::saveRow() {
    Recordset& rs = extract();
    // Read once at the start, because Update ends the adding state and the retry loop still needs
    // the answer.
    const bool wasNew = isNewRow();
    std::int32_t candidate = 0;
    if (wasNew) {
        // A key no extract ever had: rows kept under a deleted extract's key never join this one.
        candidate = NewKey(DE1().CNN1, QStringLiteral("DataExtracts"), QStringLiteral("DataExtractID"));
        rs["DataExtractID"] = candidate;
    }
    // Another site's extract stays that site's: only a new extract is this site's.
    if (wasNew) rs["OrgID"] = gOrgID;
    // A stored extract is written only where a box differs from what it holds: an
    // untouched save writes nothing, and a Null shown empty stays Null.
    bool changed = wasNew || KeepChangeBeyondStamps(rs);
    // Writes a box into the row only if the two differ. A stored Null reads as "" here, so an
    // empty box counts as equal and the Null stays. For a new extract both fields are written in
    // any case.
    const auto take = [&](const char* field, const QString& text) {
        if (!wasNew && NullToString(rs[QString::fromLatin1(field)].Value()) == text) return;
        rs[QString::fromLatin1(field)] = text;
        changed = true;
    };
    take("ExtractDescription", txtExtractName->text());
    take("DefaultFileName", txtFileName->text());
    // Leaves before the stamps are set, so "Last Updated" moves only when something was really
    // changed.
    if (!changed) return;
    rs["UpdatedBy"] = gUserID;
    rs["UpdatedOn"] = GetServerDateTime();
    // The first try counts as 0, and a failure at retries = 100 is thrown on, which makes at most
    // 101 tries with 100 redrawn keys. A stored extract keeps its key, so for it a unique
    // violation is thrown at once.
    for (int retries = 0;; ++retries) {
        try {
            rs.Update();
            break;
        } catch (const RuntimeError& e) {
            // A key written past the sequence meanwhile: another is drawn.
            if (!wasNew || !e.isUniqueViolation() || retries >= kKeyRetryLimit) throw;
            rs["DataExtractID"] = candidate =
                NewKey(DE1().CNN1, QStringLiteral("DataExtracts"), QStringLiteral("DataExtractID"));
        }
    }
    // The run takes the extract's number from this global, so it has to name the row just saved.
    // It is read from the row because a retry may have changed the key.
    gDataExtractID = rs["DataExtractID"].toInt();
}

// Tells a failure after which the extract cannot be edited further here. It drops the pending
// changes and sets mClosing, but leaves the closing itself to the caller.
void frmDataExtract::reportClosingFailure(const QString& message) {
    mClosing = true;
    if (hasCurrentRow() && extract().EditMode() != adEditNone) extract().CancelUpdate();
    MsgBox(message, vbOKOnly, kErrorTitle);
}

// Sorts an error into the two flags: a passing one sets mValidationFailed and the screen stays,
// any other is shown as critical and sets mClosing. Callers must look at the flags afterwards.
void frmDataExtract::reportUnexpected(const RuntimeError& e, const QString& procedure) {
    // A server out of reach is told; the extract as typed stays to be saved again.
    if (ReportPassingDbError(e)) {
        mValidationFailed = true;
        return;
    }
    mClosing = true;
    ShowCriticalError(e, kModule, procedure);
}

// Checks and saves the extract. It returns nothing: the caller reads mClosing and
// mValidationFailed, and with neither set the save went through or there was nothing to save.
void frmDataExtract::Apply_Routine() {
    mValidationFailed = false;
    // A save whose COMMIT's answer was lost may be stored: then this is no longer a new extract.
    try {
        // Has to come before Validate_Data: if the extract had been stored but still counted as
        // new, the search for the name could find its own row and refuse it.
        if (hasCurrentRow()) extract().SettleLostWrites();
    } catch (const RuntimeError& e) {
        reportUnexpected(e, QStringLiteral("Apply_Routine"));
        return;
    }
    Validate_Data();
    if (mValidationFailed || !hasCurrentRow()) return;
    Connection& cn = DE1().CNN1;
    // Kept for the catch below, where a unique violation is taken as the end of the key retries
    // only if the extract was new.
    const bool wasNew = isNewRow();
    try {
        // The row and the clean-up of leftover rules go together.
        cn.BeginTrans();
        saveRow();
        cn.CommitTrans();
        // Only after the commit, so the screen does not show a stamp that was rolled back.
        showStamps();
    } catch (const RuntimeError& e) {
        // The error may come from BeginTrans itself or after the transaction has ended, so the
        // rollback is made only if one is still open.
        if (cn.inTransaction()) cn.RollbackTrans();
        // A conflict with another workstation and used-up keys both close the screen; for the rest
        // reportUnexpected decides whether it may stay open.
        if (IsConflict(e.number())) {
            reportClosingFailure(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}));
        } else if (wasNew && e.isUniqueViolation()) {
            reportClosingFailure(RetryLimitMessage(kKeyRetryLimit));
        } else {
            reportUnexpected(e, QStringLiteral("Apply_Routine"));
        }
    }
}

// Saves before an action that needs the stored extract. True means the caller may go on; on false
// the user has been told, and the screen may already be closed, so the caller should just return.
bool frmDataExtract::saveFirst() {
    Apply_Routine();
    if (mClosing) {
        closeScreen();
        return false;
    }
    return !mValidationFailed;
}

// ---------------------------------------------------------------- buttons

void frmDataExtract::cmdOK_Click() {
    Apply_Routine();
    // Closes after a good save and after a failure that ends the screen; a failed check or a
    // server out of reach leaves it open with the text as typed.
    if (mClosing || !mValidationFailed) closeScreen();
}

void frmDataExtract::cmdCancel_Click() {
    try {
        if (hasCurrentRow() && extract().EditMode() != adEditNone) extract().CancelUpdate();
    } catch (const RuntimeError& e) {
        // A conflict does not matter here, as the changes are being thrown away anyway; the screen
        // then closes as usual.
        if (!IsConflict(e.number())) {
            mClosing = true;
            reportUnexpected(e, QStringLiteral("cmdCancel_Click"));
            return;
        }
    }
    mClosing = true;
    Unload(QDialog::Accepted);
}

void frmDataExtract::cmdDelete_Click() {
    // Another site's extract is never deleted here (Delete stays disabled on it).
    if (isAnotherSitesExtract()) return;
    if (MsgBox(QStringLiteral("Are you sure you want to delete this extract?"), vbYesNo | vbQuestion,
               QStringLiteral("Delete Confirmation")) != vbYes)
        return;
    // An extract that was never stored has nothing to delete in the database; closing the screen
    // drops the row being added.
    if (!hasCurrentRow() || isNewRow()) {
        closeScreen();
        return;
    }
    Connection& cn = DE1().CNN1;
    try {
        Recordset& rs = extract();
        // Pending edits are dropped first, so that the delete works on the row as it was read. The
        // key is copied before rs.Delete, because the statements need it apart from the row.
        if (rs.EditMode() != adEditNone) rs.CancelUpdate();
        const QVariant key = rs["DataExtractID"].Value();
        // The data points, the rules and the extract go together. The extract
        // is held first: a data point or rule added at another workstation
        // meanwhile is deleted with it, or waits and finds it gone.
        cn.BeginTrans();
        cn.exec(QStringLiteral("select 1 from DataExtracts where DataExtractID = $1 for update"), {key});
        cn.Execute(QStringLiteral("delete from DataExtractRuleParameters where DataExtractID = $1"), {key});
        cn.Execute(QStringLiteral("delete from DataExtractDataPoints where DataExtractID = $1"), {key});
        rs.Delete();
        cn.CommitTrans();
        // Cleared only after the commit, so the global keeps its number when the delete is rolled
        // back.
        gDataExtractID = 0;
    } catch (const RuntimeError& e) {
        if (cn.inTransaction()) cn.RollbackTrans();
        if (IsConflict(e.number())) {
            reportClosingFailure(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}));
        } else {
            reportUnexpected(e, QStringLiteral("cmdDelete_Click"));
            // After a passing error the screen stays open and Delete can be tried again; otherwise
            // mClosing is set and the screen closes below.
            if (!mClosing) return;
        }
    }
    mClosing = true;
    Unload(QDialog::Accepted);
}

void frmDataExtract::cmdBrowse_Click() {
    FileDialogRequest request;
    request.title = QStringLiteral("Extract File Name");
    // An empty box gives the dialog a starting place at the root of drive C.
    request.initialPath = txtFileName->text().isEmpty() ? QStringLiteral("C:\\*") : txtFileName->text();
    request.filter = QStringLiteral("All files (*.*)");
    // The extract writes the file: its folder must exist, the file need not, and
    // a file that is there is replaced by the run without a question here.
    request.confirmOverwrite = false;
    const QString chosen = ui().GetSaveFileName(request);
    // A cancelled dialog gives back the name it was shown with.
    txtFileName->setText(chosen.isEmpty() ? request.initialPath : chosen);
}

void frmDataExtract::cmdDataPoints_Click() {
    // A new extract gets its key only when it is saved, and data points are stored under that key.
    if (!saveFirst()) return;
    std::unique_ptr<QDialog> screen = CreateRegisteredScreen(QStringLiteral("frmDataExtractDataPoints"));
    if (!screen) {
        ReportScreenNotAvailable(QStringLiteral("frmDataExtractDataPoints"));
        return;
    }
    // The data points screen heads itself and its rules with the extract's name.
    if (auto* points = dynamic_cast<frmDataExtractDataPoints*>(screen.get())) points->extractName = txtExtractName->text();
    // The extract's name is handed over before this call, so it is already there while the screen
    // loads. Only a screen that is a DispatchedScreen has this step.
    if (auto* dispatched = dynamic_cast<DispatchedScreen*>(screen.get())) dispatched->Form_Load();
    ui().ShowModal(*screen);
}

void frmDataExtract::cmdSelectRules_Click() {
    if (!saveFirst()) return;
    // The rules screen is shared by several kinds of rules, so the kind has to be set before it is
    // created and loaded.
    gRuleParmsKind = QStringLiteral("extract");
    frmRuleParms parms;
    parms.Form_Load();
    // The headings are set after Form_Load, so that loading cannot write over them.
    parms.lblRuleName->setText(QStringLiteral("Data Extract: ") + txtExtractName->text());
    parms.lblTaskName->setText(QString());
    parms.lblEventName->setText(QString());
    ui().ShowModal(parms);
}

// Shows the query text kept from a run; nothing is sent to the database here.
void frmDataExtract::cmdView_Click() { MsgBox(mInfantQueryText, vbOKOnly); }

void frmDataExtract::cmdRun_Click() {
    // The progress callback processes window events, so a second call could arrive while the first
    // is still at work.
    if (mRunning) return;
    lblProgress->clear();
    if (txtFileName->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Enter a name for the extract file."), vbOKOnly, kErrorTitle);
        return;
    }
    if (isUnsaved()) {
        if (MsgBox(QStringLiteral("You must save before you can run this extract.  Do you want to save now?"), vbYesNo,
                   QStringLiteral("Save")) != vbYes)
            return;
        // Saving from here stores the extract like Save does, so it needs the same level.
        if (gSecurityLevel < 2) {
            RefuseByLevel(kFeature);
            return;
        }
        // Goes on only if the save succeeded; a refused check or a closed screen ends the run
        // here.
        if (!saveFirst()) return;
    }
    mRunning = true;
    // Cleared at each start, or a cancel left from an earlier run would stop this one at its first
    // infant.
    mStopRequested = false;
    // While the run answers the window, only its own Cancel may act.
    std::vector<std::pair<QWidget*, bool>> held;
    for (QWidget* control : std::initializer_list<QWidget*>{cmdOK, cmdCancel, cmdDelete, cmdDataPoints,
                                                            cmdSelectRules, cmdBrowse, cmdView, cmdRun, txtExtractName,
                                                            txtFileName}) {
        // The former state is kept instead of enabling everything at the end: for a viewing user
        // Save is disabled before the run and must be so afterwards.
        held.emplace_back(control, control->isEnabled());
        control->setEnabled(false);
    }
    cmdStopRun->setVisible(true);
    ExtractProgress progress;
    // The maximum is the number of selected infants, but only those with a stay are counted on.
    // With 10 selected and 8 having a stay the bar stops at 8, and the Written case moves it to
    // the end.
    progress.started = [this](int maximum) {
        ProgressBar1->setMaximum(maximum);
        ProgressBar1->setValue(0);
    };
    progress.advanced = [this](int value) {
        ProgressBar1->setValue(value);
        // Lets the window repaint and takes in a click on Cancel Run. It must come before the flag
        // is read, so that the click counts for this very step.
        QCoreApplication::processEvents();
        return !mStopRequested;
    };
    RunGuarded(kModule, QStringLiteral("cmdRun_Click"), [&] {
        ExtractRunResult result;
        try {
            result = RunDataExtract({gDataExtractID, txtExtractName->text(), txtFileName->text()}, progress);
        } catch (const RuntimeError& e) {
            // Run at another workstation meanwhile: shown as stored, so that the next Run stamps it.
            if (IsChangedElsewhereError(e)) showStoredExtract();
            // Thrown on so that RunGuarded gets the error too; the refresh above only prepares the
            // next try.
            throw;
        }
        // A run refused before its query was built brings no text, and the text of the run before
        // is then kept for View SQL.
        if (!result.infantQueryText.isEmpty()) mInfantQueryText = result.infantQueryText;
        // For Refused no text is set here, because RunDataExtract has already dealt with the user
        // in its own message boxes.
        switch (result.outcome) {
        case ExtractRunOutcome::Refused:
            // A run refused at its file shows no progress it did not keep.
            ProgressBar1->setValue(0);
            break;
        case ExtractRunOutcome::NoInfants:
            lblProgress->setText(QStringLiteral("Data for 0 infants was extracted."));
            break;
        case ExtractRunOutcome::Cancelled:
            lblProgress->setText(QStringLiteral("The extract was cancelled; the extract file was not changed."));
            break;
        case ExtractRunOutcome::Written:
            lblProgress->setText(QStringLiteral("Data for %1 infants was extracted.").arg(result.infants));
            ProgressBar1->setValue(ProgressBar1->maximum());
            // The run has stamped the row of this same record set, so the labels can be renewed
            // without a Requery.
            showStamps();
            break;
        }
    });
    cmdStopRun->setVisible(false);
    // Puts each control back as it was before the run, including those that the user's level or
    // another site's extract had disabled.
    for (auto& [control, enabled] : held) control->setEnabled(enabled);
    mRunning = false;
}

} // namespace tavrel

/*
 * Lets the user choose two infants, run a pre-merge report and then the merge, and shows both
 * infants' details, the state of the merge's history record and the progress. The pair and the
 * history id are globals, while the details last loaded for each infant stay in mSource and
 * mTarget for the birth check and the history updates. Both run buttons pass the permission check
 * and PreMergeChecksOK before runMerge hands the context to ProcessMerge. The outcome comes back
 * as flags in that context, from which the click handlers decide whether to preview, stay open or
 * unload.
 */
#include "merge/frmMerge.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "core/modErrorHandling.h"
#include "core/modPelidraFunctions.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "merge/modMergeReport.h"
#include "merge/modMergeRun.h"
#include "patients/frmInfantFindID.h"
#include "platform/UiSeam.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmMerge");
const QString kCaption = QStringLiteral("Merge Details");
// Without an AM/PM mark Qt's hh counts from 00 to 23, so five past one in the afternoon shows as
// 13:05.
const QString kDateTimeFormat = QStringLiteral("MM/dd/yyyy hh:mm");

// A Null moment becomes empty text, so a run that has not taken place shows no date.
QString shown(const QVariant& moment) {
    return moment.isNull() ? QString() : moment.toDateTime().toString(kDateTimeFormat);
}

void criticalMessage(const QString& text) {
    MsgBox(text, vbOKOnly | vbCritical, QStringLiteral("Critical Error"));
}

} // namespace

frmMerge::frmMerge(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmMerge"));
    setWindowTitle(kCaption);

    Label3 = createControl<QLabel>("Label3", kCaption);
    QFont heading = Label3->font();
    heading.setBold(true);
    heading.setPointSize(heading.pointSize() + 3);
    Label3->setFont(heading);

    auto* grid = new QGridLayout;
    grid->addWidget(createControl<QLabel>("Label1", QStringLiteral("Merge data from (source patient):")), 0, 0, 1, 2);
    grid->addWidget(createControl<QLabel>("Label2", QStringLiteral("into the record of (target patient):")), 0, 4, 1, 2);
    cmdFindSource = createControl<QToolButton>("cmdFindSource");
    cmdFindTarget = createControl<QToolButton>("cmdFindTarget");
    cmdFindSource->setToolTip(QStringLiteral("Find source patient."));
    cmdFindTarget->setToolTip(QStringLiteral("Find target patient."));
    for (QToolButton* find : {cmdFindSource, cmdFindTarget})
        find->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    grid->addWidget(cmdFindSource, 0, 2);
    grid->addWidget(cmdFindTarget, 0, 6);

    const char* captions[] = {"Name: ", "MRN:", "Birth Date: ", "First Service Admit Date:", "Current Band No:"};
    const char* sourceCaptions[] = {"lblSourceName1", "lblSourceMRN1", "lblSourceDOB1", "lblSourceAdmitDate1",
                                    "lblSourceBandNo1"};
    const char* targetCaptions[] = {"lblTargetName1", "lblTargetMRN1", "lblTargetDOB1", "lblTargetAdmitDate1",
                                    "lblTargetBandNo1"};
    // The caption, name and value arrays run in parallel, one index per detail, so a new detail
    // needs an entry at the same place in each of them and a higher loop bound. The value arrays
    // hold the addresses of the label members, which lets the loop fill the members themselves.
    QLabel** sourceValues[] = {&lblSourceName, &lblSourceMRN, &lblSourceBirthDate, &lblSourceAdmitDate,
                               &lblSourceBandNumber};
    QLabel** targetValues[] = {&lblTargetName, &lblTargetMRN, &lblTargetBirthDate, &lblTargetAdmitDate,
                               &lblTargetBandNumber};
    const char* sourceNames[] = {"lblSourceName", "lblSourceMRN", "lblSourceBirthDate", "lblSourceAdmitDate",
                                 "lblSourceBandNumber"};
    const char* targetNames[] = {"lblTargetName", "lblTargetMRN", "lblTargetBirthDate", "lblTargetAdmitDate",
                                 "lblTargetBandNumber"};
    // Grid row 0 holds the headings and find buttons, so entry i goes to row i + 1. "MRN:" has i =
    // 1 and lands in row 2: the source's caption in column 0 and its value over columns 1 and 2,
    // the target's caption in column 4 and its value over columns 5 and 6. Column 3 stays free for
    // the arrows.
    for (int i = 0; i < 5; ++i) {
        *sourceValues[i] = createControl<QLabel>(sourceNames[i]);
        *targetValues[i] = createControl<QLabel>(targetNames[i]);
        grid->addWidget(createControl<QLabel>(sourceCaptions[i], QString::fromLatin1(captions[i])), i + 1, 0);
        grid->addWidget(*sourceValues[i], i + 1, 1, 1, 2);
        grid->addWidget(createControl<QLabel>(targetCaptions[i], QString::fromLatin1(captions[i])), i + 1, 4);
        grid->addWidget(*targetValues[i], i + 1, 5, 1, 2);
    }
    grid->addWidget(createControl<QLabel>("Label9", QStringLiteral(">>>")), 1, 3);
    grid->addWidget(createControl<QLabel>("Label10", QStringLiteral(">>>")), 3, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(5, 1);
    grid->setColumnMinimumWidth(3, 40);

    txtReason = createControl<QLineEdit>("txtReason");
    lblPreMergeRunOn = createControl<QLabel>("lblPreMergeRunOn");
    lblMergeRunOn = createControl<QLabel>("lblMergeRunOn");
    auto* runs = new QGridLayout;
    addLabelledRow(runs, 0, createControl<QLabel>("Label6", QStringLiteral("Reason for Merge:")), txtReason);
    addLabelledRow(runs, 1, createControl<QLabel>("lblReportOnDate1", QStringLiteral("Pre-Merge report last run:")),
                   lblPreMergeRunOn);
    addLabelledRow(runs, 2, createControl<QLabel>("Label4", QStringLiteral("Merge completed:")), lblMergeRunOn);

    auto* note = createControl<QLabel>(
        "Label5",
        QStringLiteral("NOTE:  Your TARGET patient should be the one with the most complete and accurate data.   In "
                       "some cases, data from the SOURCE patient will be overriden by data from the TARGET patient "
                       "which is assumed to be the most accurate and complete."));
    note->setWordWrap(true);

    lblStatusMessage = createControl<QLabel>("lblStatusMessage");
    ProgressBar1 = createControl<QProgressBar>("ProgressBar1");
    // 81 is also the context's starting ProgressMaximum; when a run raises that maximum,
    // showProgress carries the new one to the bar.
    ProgressBar1->setRange(0, 81);
    ProgressBar1->setValue(0);
    auto* status = new QGridLayout;
    addLabelledRow(status, 0, createControl<QLabel>("Label7", QStringLiteral("Status:")), lblStatusMessage);
    status->addWidget(ProgressBar1, 1, 0, 1, 2);

    cmdReport = createControl<QPushButton>("cmdReport", QStringLiteral("Run Pre-Merge Report"));
    cmdRunMerge = createControl<QPushButton>("cmdRunMerge", QStringLiteral("Perform Merge"));
    cmdViewDetails = createControl<QPushButton>("cmdViewDetails", QStringLiteral("View Merge Details"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label3);
    layout->addLayout(grid);
    layout->addLayout(runs);
    layout->addWidget(note);
    layout->addLayout(status);
    layout->addLayout(createButtonRow({cmdReport, cmdRunMerge, cmdViewDetails, cmdClose}));

    // Passing this as the receiver ties each connection to the screen, so no click reaches a
    // lambda after the screen is destroyed.
    connect(cmdFindSource, &QToolButton::clicked, this, [this] { cmdFindSource_Click(); });
    connect(cmdFindTarget, &QToolButton::clicked, this, [this] { cmdFindTarget_Click(); });
    connect(cmdReport, &QPushButton::clicked, this, [this] { cmdReport_Click(); });
    connect(cmdRunMerge, &QPushButton::clicked, this, [this] { cmdRunMerge_Click(); });
    connect(cmdViewDetails, &QPushButton::clicked, this, [this] { cmdViewDetails_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });

    // The merge steps know the context and not the screen; through this callback their status text
    // and step count reach the label and the bar.
    mContext.repaint = [this] { showProgress(); };
}

void frmMerge::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [&] {
        // The find buttons appear when neither infant has been chosen yet. One id already set is
        // enough to hide both.
        setFindButtonsVisible(MergeTargetPatientID == 0 && MergeSourcePatientID == 0);
        // The history fields must be filled before the patients: PopulatePatientFields reads
        // lblMergeRunOn to decide whether a missing infant is an error or the normal result of a
        // finished merge.
        PopulateMergeFields();
        PopulatePatientFields(QStringLiteral("target"));
        PopulatePatientFields(QStringLiteral("source"));
        setWindowTitle(kCaption + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
    });
}

void frmMerge::setFindButtonsVisible(bool visible) {
    cmdFindSource->setVisible(visible);
    cmdFindTarget->setVisible(visible);
}

// Copies the context's progress into the widgets. It is called from within a run, through the
// context's repaint callback.
void frmMerge::showProgress() {
    lblStatusMessage->setText(mContext.StatusMessage);
    // The maximum goes first because QProgressBar ignores a value outside its range. If a run has
    // raised the maximum from 81 to 90, a value of 85 would be dropped while 81 still stood.
    ProgressBar1->setMaximum(mContext.ProgressMaximum);
    // The value is capped for the same reason: a count of 82 against a maximum of 81 shows a full
    // bar instead of being ignored.
    ProgressBar1->setValue(std::min(mContext.ProgressValue, mContext.ProgressMaximum));
    // The run occupies the thread that draws the screen, so an ordinary update would wait until
    // the event loop is reached again; repaint draws at once.
    repaint();
}

// Loads one side's details from the infant's live rows, or from the copy in mergehistory once a
// merge has been completed, and puts them into both the side's value struct and its labels. Any
// text other than "target" is taken as the source.
void frmMerge::PopulatePatientFields(const QString& which) {
    RunGuarded(kModule, QStringLiteral("PopulatePatientFields"), [&] {
        const bool isTarget = which == QLatin1String("target");
        const std::int32_t id = isTarget ? MergeTargetPatientID : MergeSourcePatientID;
        // With no infant chosen, the side's labels and stored values stay as they are.
        if (id == 0) return;
        Recordset rs;
        rs.setActiveConnection(&DE1().CNN1);
        rs.setLockType(adLockReadOnly);
        // The left join keeps an infant without a live birth row, whose birth moment is then Null.
        // The inner select sorts the infant's stays at this site by admission and takes the first,
        // which is the "First Service Admit Date" on the screen.
        rs.Open(QStringLiteral(
                    "select FirstName, LastName, Middlename, MedicalRecordNumber, "
                    "dbo.CombineDateTime(InfantLiveBirths.BirthDate, InfantLiveBirths.BirthTime) as birthdatetime, "
                    "coalesce(BandNumber, '') as bandnumber, "
                    "(select dbo.CombineDateTime(admitdate, admittime) from infantadmits where patientid = "
                    "Infants.PatientID and orgid = Infants.orgid order by dbo.CombineDateTime(admitdate, admittime) "
                    "limit 1) as AdmitDateTime "
                    "from infants left join InfantLiveBirths on Infants.PatientID = InfantLiveBirths.PatientID "
                    "and Infants.OrgID = InfantLiveBirths.OrgID where Infants.PatientID = $1 and Infants.orgid = $2"),
                {id, gOrgID});
        if (rs.eof()) {
            // A completed merge has removed the source's own row, so a missing infant is reported
            // as an error only while lblMergeRunOn is empty.
            if (lblMergeRunOn->text().isEmpty()) {
                criticalMessage((isTarget ? QStringLiteral("Target") : QStringLiteral("Source")) +
                                QStringLiteral(" infant could not be located.  This is a serious problem.  Please "
                                               "contact technical support and report this error."));
                return;
            }
            // The word is one of two fixed texts and becomes the prefix of the column names: with
            // "source", "%1mrn" turns into "sourcemrn". The ids are still bound as values.
            const QString side = isTarget ? QStringLiteral("target") : QStringLiteral("source");
            rs.Close();
            // The aliases repeat the column names of the first query, so the code below reads
            // either result in the same way. Renaming one here means renaming it in both queries.
            rs.Open(QStringLiteral("select %1firstname as firstname, %1middlename as middlename, %1lastname as "
                                   "lastname, %1mrn as medicalrecordnumber, %1birthdate as birthdatetime, "
                                   "coalesce(%1BandNumber, '') as bandnumber, %1admitdatetime as admitdatetime "
                                   "from mergehistory where mergehistoryid = $1 and orgid = $2")
                        .arg(side),
                    {CurrentMergeHistoryID, gOrgID});
            if (rs.eof()) {
                criticalMessage(QStringLiteral("Merge Record could not be located.  This is a serious problem.  Please "
                                               "contact technical support and report this error."));
                return;
            }
        }
        // These values outlive the display: PreMergeChecksOK compares the two birth moments, and
        // both history updates are given the structs. An early return above leaves the side's
        // earlier values in place.
        MergeInfantValues& v = isTarget ? mTarget : mSource;
        v.FirstName = NullToString(rs["FirstName"].Value());
        v.LastName = NullToString(rs["LastName"].Value());
        v.MiddleName = NullToString(rs["MiddleName"].Value()).trimmed();
        v.MRN = NullToString(rs["MedicalRecordNumber"].Value());
        v.BirthDateTime = rs["birthdatetime"].toDateTime();
        v.BandNumber = NullToString(rs["bandnumber"].Value());
        v.AdmitDateTime = rs["AdmitDateTime"].toDateTime();

        (isTarget ? lblTargetName : lblSourceName)
            ->setText(v.LastName + QStringLiteral(", ") + v.FirstName + u' ' + v.MiddleName);
        (isTarget ? lblTargetMRN : lblSourceMRN)->setText(v.MRN);
        (isTarget ? lblTargetBirthDate : lblSourceBirthDate)->setText(v.BirthDateTime.toString(kDateTimeFormat));
        (isTarget ? lblTargetBandNumber : lblSourceBandNumber)->setText(v.BandNumber);
        (isTarget ? lblTargetAdmitDate : lblSourceAdmitDate)->setText(v.AdmitDateTime.toString(kDateTimeFormat));
    });
}

// Shows the stored history record and sets the buttons to match it. It is called again after runs,
// so that the screen follows what the database holds and not what the run was expected to store.
void frmMerge::PopulateMergeFields() {
    RunGuarded(kModule, QStringLiteral("PopulateMergeFields"), [&] {
        // Without a history record there is nothing to show, and a reason the user has already
        // typed is kept.
        if (CurrentMergeHistoryID == 0) return;
        Recordset rs;
        rs.setActiveConnection(&DE1().CNN1);
        rs.setLockType(adLockReadOnly);
        rs.Open(QStringLiteral("select * from mergehistory where orgid = $1 and mergehistoryid = $2"),
                {gOrgID, CurrentMergeHistoryID});
        if (rs.eof()) {
            criticalMessage(QStringLiteral("Merge record could not be located.  This is a serious problem.  Please "
                                           "contact technical support and report this error."));
            return;
        }
        // From here on the stored reason replaces whatever stands in the field.
        txtReason->setText(NullToString(rs["MergeReason"].Value()));
        lblPreMergeRunOn->setText(shown(rs["PremergeReportRunOn"].Value()) + QStringLiteral(" by ") +
                                  NullToString(rs["premergereportrunbyuserid"].Value()));
        // MergeRunOn is the mark of a completed merge. While it is Null there are no details to
        // view; once it is set, the report and merge buttons are disabled so that the same record
        // cannot be run again from this screen.
        if (rs["MergeRunOn"].isNull()) {
            cmdViewDetails->setEnabled(false);
        } else {
            // This text does more than inform: PopulatePatientFields and cmdViewDetails_Click take
            // a filled label as the sign that the merge is done.
            lblMergeRunOn->setText(shown(rs["MergeRunOn"].Value()) + QStringLiteral(" by ") +
                                   NullToString(rs["MergeRunbyUserID"].Value()));
            cmdReport->setEnabled(false);
            cmdRunMerge->setEnabled(false);
            cmdViewDetails->setEnabled(true);
        }
    });
}

// Runs the checks that the report and the merge have in common, from the cheap ones on the ids to
// the queries and the question about Pelidra. The result turns true at the very end, so each
// refusal on the way leaves it false.
bool frmMerge::PreMergeChecksOK() {
    bool ok = false;
    RunGuarded(kModule, QStringLiteral("PreMergeChecksOK"), [&] {
        // Returns nothing, which lets a check show its message and leave the guarded body in a
        // single return statement.
        const auto refuse = [](const QString& text) { MsgBox(text, vbOKOnly, QStringLiteral("Error Message")); };
        if (MergeSourcePatientID == 0) return refuse(QStringLiteral("Must select a source patient."));
        if (MergeTargetPatientID == 0) return refuse(QStringLiteral("Must select a target patient."));
        if (MergeSourcePatientID == MergeTargetPatientID)
            return refuse(QStringLiteral("Target and source cannot be the same patient."));
        // Both infants must be of this site and have a birth moment; two missing
        // moments are not the same birth.
        for (const auto& [id, side] : {std::pair{MergeSourcePatientID, QStringLiteral("Source")},
                                       std::pair{MergeTargetPatientID, QStringLiteral("Target")}}) {
            Recordset rs;
            rs.setActiveConnection(&DE1().CNN1);
            rs.setLockType(adLockReadOnly);
            // The left join separates two cases: no row at all means that the infant is not at
            // this site, while a row with missing set means that the infant exists but has no
            // birth row, or one lacking its date or time.
            rs.Open(QStringLiteral("select (b.BirthDate is null or b.BirthTime is null) as missing from "
                                   "Infants i left join InfantLiveBirths b on b.PatientID = i.PatientID and "
                                   "b.OrgID = i.OrgID where i.PatientID = $1 and i.OrgID = $2"),
                    {id, gOrgID});
            if (rs.eof())
                return refuse(side + QStringLiteral(" infant could not be located.  Pre-merge report cannot "
                                                    "continue."));
            if (rs["missing"].toBool())
                return refuse(side + QStringLiteral(" infant has no birth date/time.  Pre-merge report cannot "
                                                    "continue. ") +
                              QStringLiteral(" Please correct the data for one or both patients."));
        }
        // Compares the moments that PopulatePatientFields loaded. They must be equal in full:
        // 10:15 against 10:16 on the same day is refused.
        if (mSource.BirthDateTime != mTarget.BirthDateTime)
            return refuse(QStringLiteral("Birth date/time of both infants must be exactly the same for a merge.   "
                                         "Pre-merge report cannot continue. ") +
                          QStringLiteral(" Please correct the data for one or both patients."));
        // Cleared on each check, because the context outlives a run and a finding about an earlier
        // source must not carry over to this one.
        mContext.SourceFHHInPelidra = false;
        // The second database is opened only when the site is configured to use it; otherwise this
        // part is skipped and the flag stays false.
        if (ConfigItemBool(QStringLiteral("FHHUsePelidraDB"))) {
            std::unique_ptr<Connection> pelidra;
            if (!OpenPelidraConnection(pelidra)) {
                MsgBox(QStringLiteral("There was an error connecting to the Pelidra Database to retreive the Family "
                                      "Health History data for the source infant.") +
                           QStringLiteral("\r\n") +
                           QStringLiteral("Please check your connection settings to the Pelidra database and restart "
                                          "Tavrel."),
                       vbOKOnly | vbCritical, QStringLiteral("Error Message"));
                return;
            }
            const std::int32_t pdPatient = GetPDPatientID(MergeSourcePatientID, pelidra.get());
            // An id of 0 skips the query. One row is enough to settle the question, hence the
            // limit of 1.
            if (pdPatient != 0 &&
                pelidra->exec(QStringLiteral("SELECT 1 FROM FamilyHealthHistory WHERE PatientID = $1 LIMIT 1"),
                              {pdPatient})
                        .rows() > 0) {
                // Records that the source has history rows that this merge leaves where they are;
                // the user is then asked whether to go on regardless.
                mContext.SourceFHHInPelidra = true;
                const MsgBoxResult answer = MsgBox(
                    QStringLiteral("The Source infant has Family Health History records stored within the Pelidra "
                                   "database and can not be merged to the Target infant through Tavrel's Merge "
                                   "Module.") +
                        QStringLiteral("\r\n") +
                        QStringLiteral("The Family Health History records must be manually merged from the Source "
                                       "infant to the Target infant through the Pelidra application.") +
                        QStringLiteral("\r\n\r\n") + QStringLiteral("Do you wish to proceed with the merge?"),
                    vbYesNo, QStringLiteral("Continue Merge?"));
                // Answering No ends the checks with a result of false. The connection is owned by
                // the unique_ptr and is released on this path too.
                if (answer == vbNo) return;
            }
            pelidra->Close();
        }
        ok = true;
    });
    return ok;
}

void frmMerge::cmdFindSource_Click() {
    RunGuarded(kModule, QStringLiteral("cmdFindSource_Click"), [&] {
        frmInfantFindID finder;
        finder.ShowModal();
        // Without a selection the current source and its labels remain.
        if (gSelectedInfantID == 0) return;
        // The global must be set before the fields are filled, since PopulatePatientFields takes
        // the id from it and not from an argument.
        MergeSourcePatientID = gSelectedInfantID;
        PopulatePatientFields(QStringLiteral("source"));
    });
}

// Works as the source's search does, with MergeTargetPatientID set before the target's fields are
// read.
void frmMerge::cmdFindTarget_Click() {
    RunGuarded(kModule, QStringLiteral("cmdFindTarget_Click"), [&] {
        frmInfantFindID finder;
        finder.ShowModal();
        if (gSelectedInfantID == 0) return;
        MergeTargetPatientID = gSelectedInfantID;
        PopulatePatientFields(QStringLiteral("target"));
    });
}

// The part shared by the report and the merge: prepares the report connection, the run's moment
// and the progress, calls ProcessMerge and clears the progress again. It returns nothing; callers
// read the outcome from the flags in mContext.
void frmMerge::runMerge(const QString& mode) {
    // From here on the pair is fixed, and the buttons are not brought back when the run ends.
    setFindButtonsVisible(false);
    // Must be open before ProcessMerge, because the steps write their report lines through it. The
    // argument is true for a merge and false for a report.
    OpenMergeReportConnection(mode == QLatin1String("merge"));
    // One moment is taken from the server for the whole run, so it does not depend on the
    // workstation's clock.
    MergeRunDateTime = GetServerDateTime();
    mContext.ProgressValue = 0;
    // An earlier run on this screen may have raised the maximum, so both the context and the bar
    // start again from 81.
    mContext.ProgressMaximum = 81;
    ProgressBar1->setRange(0, 81);
    ProgressBar1->setValue(0);
    // Qt keeps override cursors on a stack, so this call is paired with the one restore after
    // ProcessMerge.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ProcessMerge(mContext, mode);
    QApplication::restoreOverrideCursor();
    // Whatever the outcome, the screen no longer names a step under way.
    mContext.ProgressValue = 0;
    mContext.StatusMessage.clear();
    ProgressBar1->setValue(0);
    lblStatusMessage->clear();
    repaint();
}

// Asks the database whether this record's merge has been stored, since the label can lag behind
// when the answer to a commit was lost. No history id, no row and a passing connection error all
// give false; other errors go on to the caller.
bool frmMerge::mergeAlreadyRun() {
    if (CurrentMergeHistoryID == 0) return false;
    try {
        Recordset rs;
        rs.setActiveConnection(&DE1().CNN1);
        rs.setLockType(adLockReadOnly);
        rs.Open(QStringLiteral("select MergeRunOn from MergeHistory where MergeHistoryID = $1 and OrgID = $2"),
                {CurrentMergeHistoryID, gOrgID});
        // The end-of-rows test comes first, as the field can be read only when there is a row.
        return !rs.eof() && !rs["MergeRunOn"].isNull();
    } catch (const RuntimeError& e) {
        // Still out of reach: the merge's own statements tell it.
        if (!IsPassingDbError(e)) throw;
        return false;
    }
}

// Closes the screen after a run that was rolled back and tells whether it did so. A run that was
// merely aborted, without a rollback, leaves the screen open.
bool frmMerge::unloadAfterFailure() {
    if (!mContext.MergeRolledBack) return false;
    Unload();
    return true;
}

void frmMerge::cmdReport_Click() {
    RunGuarded(kModule, QStringLiteral("cmdReport_Click"), [&] {
        // The permission comes first, so a user without it sees that refusal alone and none of the
        // checks run.
        if (!MayMaintainMerges() || !PreMergeChecksOK()) return;
        // The history record is brought up to date before the run, with the details of both
        // infants and the typed reason. True means that this was refused, and no report is run.
        mHistoryRefused = UpdateMergeHistoryForReport(mSource, mTarget, txtReason->text());
        if (mHistoryRefused) return;
        // Lines left from an earlier run are removed before the new ones are written, so they do
        // not mix in the preview.
        DeleteReportRecords();
        PopulateMergeFields();
        runMerge(QStringLiteral("report"));
        // Told already; the next report starts by clearing what this one wrote.
        if (mContext.ServerLost) return;
        // A merge record deleted at another workstation meanwhile was told in
        // words; there is nothing left to preview or show.
        if (mContext.MergeRolledBack &&
            DE1().CNN1.exec(QStringLiteral("select 1 from MergeHistory where OrgID = $1 and MergeHistoryID = $2"),
                            {gOrgID, CurrentMergeHistoryID})
                    .rows() == 0) {
            Unload();
            return;
        }
        // A report that was rolled back is still previewed, with the flag passed along.
        Preview_Report(mContext.MergeRolledBack);
        DeleteReportRecords();
        PopulateMergeFields();
        // Comes after the preview, so that a failed report can be seen before the screen closes.
        unloadAfterFailure();
    });
}

void frmMerge::cmdRunMerge_Click() {
    RunGuarded(kModule, QStringLiteral("cmdRunMerger_Click"), [&] {
        if (!MayMaintainMerges()) return;
        // A merge whose commit's answer was lost with the server may have been stored:
        // then the screen shows it done, and nothing runs twice.
        if (mergeAlreadyRun()) {
            // Brings the completion onto the screen and disables the two run buttons. This has to
            // come before PreMergeChecksOK, which would refuse a stored merge because the source
            // infant's row is gone.
            PopulateMergeFields();
            return;
        }
        if (!PreMergeChecksOK()) return;
        if (lblPreMergeRunOn->text().isEmpty()) {
            MsgBox(QStringLiteral("The PreMerge Report must be run at least once before running the actual merge."),
                   vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        // Last point at which the user can turn back: the callbacks are not set yet and the run
        // has not begun.
        if (MsgBox(QStringLiteral("You are about to run a patient data merge.   This process cannot be undone.  Are "
                                  "you absolutely sure you want to proceed?"),
                   vbYesNo, QStringLiteral("Warning Message")) == vbNo)
            return;
        // The history's completion is part of the merge's transaction.
        const QString reason = txtReason->text();
        // The reason is captured as a copy, so the text that stood in the field at the
        // confirmation is what the history receives. The two structs are read through this when
        // the callback runs.
        mContext.BeforeCommit = [this, reason] { UpdateMergeHistoryForMerge(mSource, mTarget, reason); };
        mContext.HoldHistory = [] { return HoldMergeHistoryForMerge(); };
        runMerge(QStringLiteral("merge"));
        // The context outlives the run, so both callbacks are taken out again and cannot be met by
        // a later run on this screen.
        mContext.BeforeCommit = nullptr;
        mContext.HoldHistory = nullptr;
        if (mContext.ServerLost) {
            // The screen stays as it is for a try once the server is back.
            if (mergeAlreadyRun()) PopulateMergeFields();
            return;
        }
        // A merge's lines went with its rollback; the earlier report's stay.
        if (mContext.MergeAborted || mContext.MergeRolledBack) {
            // No preview follows a failed merge. After a rollback the screen closes; after a
            // refusal without one it stays open for a correction.
            unloadAfterFailure();
            return;
        }
        cmdViewDetails->setEnabled(true);
        Preview_Report(false);
        // Reads the stored completion back, which fills lblMergeRunOn and disables both run
        // buttons.
        PopulateMergeFields();
    });
}

void frmMerge::cmdViewDetails_Click() {
    RunGuarded(kModule, QStringLiteral("cmdViewDetails_Click"), [&] {
        // The button alone does not rule this case out: with no history record,
        // PopulateMergeFields returns before it would disable it.
        if (lblMergeRunOn->text().isEmpty()) {
            MsgBox(QStringLiteral("Merge details are not available until the actual merge is done."), vbOKOnly,
                   QStringLiteral("Error Message"));
            return;
        }
        // False, because a merge shown as completed was not rolled back.
        Preview_Report(false);
    });
}

void frmMerge::cmdClose_Click() {
    Unload();
}

} // namespace tavrel

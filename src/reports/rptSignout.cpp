/*
 * Lets the user choose a time window plus staff, classification and room filters, then builds and
 * shows a signout sheet from rows written to the database for that one press. A press of cmdOK
 * checks the window, opens the report, has Gen_Report fill the rows and formulas, previews or
 * exports the result, and then deletes the rows. RunID ties these steps together:
 * Create_ReportRecords takes it, the formulas pass it to the report, and the clean-up deletes by
 * it. Form_Load must run before the first press, since it sets the default window, fills the lists
 * and resets ErrorOccurred. Comments are edited from the same screen through a patient picker that
 * answers in the global gCurrentPatientID.
 */
#include "reports/rptSignout.h"

#include "core/ConfigItem.h"
#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "core/modFileSystemFunctions.h"
#include "core/modReports.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "host/PatientContext.h"
#include "host/reports/ReportQuery.h"
#include "platform/UiSeam.h"
#include "reports/ReportRecordRuns.h"
#include "reports/SignoutSelection.h"
#include "reports/SignoutWindow.h"
#include "shell/modCallForms.h"

#include <QApplication>
#include <algorithm>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("rptSignout");
// Gen_Report addresses the subreport by this name in each of its subreport calls, so it has to
// match the name inside the report file.
const QString kMedicationSubreport = QStringLiteral("Patient Meds2");

// The hourglass while a Print Preview works; the normal pointer again however it ends.
class BusyPointer {
public:
    // Qt stacks override cursors, so the flag keeps this object to one push that one restore can
    // undo.
    void show() {
        if (mShown) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        mShown = true;
    }
    // Called before a message box or the preview so the user gets the normal pointer there. The
    // destructor calls it again, and the flag makes that second call do nothing instead of popping
    // someone else's cursor.
    void restore() {
        if (!mShown) return;
        QApplication::restoreOverrideCursor();
        mShown = false;
    }
    ~BusyPointer() { restore(); }

private:
    bool mShown = false;
};

QString quoted(const QString& text) { return QuoteForReportFormula(text); }

// Removes the run's scratch rows after it failed; the failure itself is what the user hears of.
void deleteRowsAfterFailure(qint64 runID) {
    // Called just before cmdOK_Click rethrows. A RuntimeError escaping from here would replace the
    // original failure, so it ends in this handler.
    try {
        deleteSignoutRows(runID);
    } catch (const RuntimeError&) {
    }
}

// While the sheet's rows are built, the main session waits for a table
// another workstation holds as long as the press's deadline leaves, as the
// workload build's own session does, rather than the few seconds a screen
// waits; the usual wait comes back after.
class BuildLockWait {
public:
    // Changes a setting of the whole session, so the object must live exactly as long as the build
    // that needs the longer wait.
    BuildLockWait(Connection& cn, qint64 milliseconds) : mCn(cn) {
        // Read before the change and kept as text, so the destructor can hand back the same value,
        // unit included.
        mBefore = cn.exec(QStringLiteral("select pg_catalog.current_setting('lock_timeout')")).text(0, 0);
        // The last argument, false, makes the setting outlast the current transaction, which is
        // why it has to be put back by hand. PostgreSQL takes a lock_timeout of 0 as no limit at
        // all, so the value is held to at least 1: 2500 left gives "2500ms", while 0 or a negative
        // rest gives "1ms".
        cn.exec(QStringLiteral("select pg_catalog.set_config('lock_timeout', $1, false)"),
                {QStringLiteral("%1ms").arg(std::max<qint64>(milliseconds, 1))});
    }
    // Also runs while an exception from the build is passing through. A second exception leaving a
    // destructor would end the program, hence the handler.
    ~BuildLockWait() {
        // A session lost meanwhile comes back with the usual wait.
        try {
            mCn.exec(QStringLiteral("select pg_catalog.set_config('lock_timeout', $1, false)"), {mBefore});
        } catch (const RuntimeError&) {
        }
    }
    // A copy would put the usual wait back when it was destroyed, while the first object's build
    // might still be running.
    BuildLockWait(const BuildLockWait&) = delete;
    BuildLockWait& operator=(const BuildLockWait&) = delete;

private:
    // Held by reference, so the connection must outlive this object.
    Connection& mCn;
    QString mBefore;
};

} // namespace

// Creates and wires the controls only; dates, texts and list contents come later in Form_Load,
// which needs the settings and the database.
rptSignout::rptSignout(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setModal(true);
    lblReportTitle = createControl<QLabel>("lblReportTitle");
    QFont big = lblReportTitle->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    lblReportTitle->setFont(big);
    lblHeader = createControl<QLabel>("lblHeader");
    dtStartDate = createControl<NullableDateBox>("dtStartDate");
    dtEndDate = createControl<NullableDateBox>("dtEndDate");
    dtStartTime = createControl<QTimeEdit>("dtStartTime");
    dtEndTime = createControl<QTimeEdit>("dtEndTime");
    // The seconds are hidden, not removed: a time set with seconds may still carry them, which
    // reportWindow takes care of for the start.
    for (QTimeEdit* t : {dtStartTime, dtEndTime}) t->setDisplayFormat(QStringLiteral("HH:mm"));
    cmbAttending = createControl<DataCombo>("cmbAttending");
    cmbResident = createControl<DataCombo>("cmbResident");
    cmbNurses = createControl<DataCombo>("cmbNurses");
    cmbClassifications = createControl<DataCombo>("cmbClassifications");
    cmbRoom = createControl<DataCombo>("cmbRoom");
    lblDeptLabel = createControl<QLabel>("lblDeptLabel");
    // Kept as a member, unlike most row labels, because Form_Load greys it out together with the
    // nurse list.
    Label2 = createControl<QLabel>("Label2", QStringLiteral("Nurse:"));
    cmdComments = createControl<QPushButton>("cmdComments", QStringLiteral("Edit Comments"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Print Preview"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));
    createHelpButton();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblReportTitle);
    layout->addWidget(lblHeader);
    auto* window = new QGridLayout;
    window->addWidget(new QLabel(QStringLiteral("From:"), this), 0, 0);
    window->addWidget(dtStartDate, 0, 1);
    window->addWidget(dtStartTime, 0, 2);
    window->addWidget(new QLabel(QStringLiteral("To:"), this), 1, 0);
    window->addWidget(dtEndDate, 1, 1);
    window->addWidget(dtEndTime, 1, 2);
    layout->addLayout(window);
    auto* lists = new QGridLayout;
    addLabelledRow(lists, 0, new QLabel(QStringLiteral("Current Attending:"), this), cmbAttending);
    addLabelledRow(lists, 1, new QLabel(QStringLiteral("Current Resident/Nurse Practitioner:"), this), cmbResident);
    addLabelledRow(lists, 2, Label2, cmbNurses);
    addLabelledRow(lists, 3, new QLabel(QStringLiteral("Classification:"), this), cmbClassifications);
    addLabelledRow(lists, 4, lblDeptLabel, cmbRoom);
    layout->addLayout(lists);
    layout->addLayout(createButtonRow({cmdComments, cmdOK, cmdCancel}));

    // Sends the key presses of the five lists through eventFilter, where Delete is handled.
    for (DataCombo* combo : {cmbAttending, cmbResident, cmbNurses, cmbClassifications, cmbRoom}) combo->installEventFilter(this);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdComments, &QPushButton::clicked, this, [this] { cmdComments_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

rptSignout::~rptSignout() = default;

// Returning true for Delete keeps the key from the list itself. Other events, and Delete in a
// widget that is not a DataCombo, go on to the base class.
bool rptSignout::eventFilter(QObject* watched, QEvent* event) {
    // Delete in a list clears its choice, and with it the filter.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
        if (auto* combo = qobject_cast<DataCombo*>(watched)) {
            // A null bound value means no choice, which signoutFiltersOf reads back as no key for
            // that filter.
            combo->setBoundText(QVariant());
            return true;
        }
    return Screen::eventFilter(watched, event);
}

// Sets the screen up for a new use. RunGuarded wraps the whole body, as it does the other handlers
// that touch the database.
void rptSignout::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        // Create_ReportRecords sets this when a row cannot be written. It is cleared here and not
        // on each press, because a press that finds it set closes the screen.
        ErrorOccurred = false;
        KeyRetryCount = 0;
        const SignoutModeTexts texts = signoutModeTexts(gSignoutMode);
        setWindowTitle(signoutCaption(gSignoutMode, gUserID));
        lblReportTitle->setText(texts.reportTitleLabel);
        lblHeader->setText(texts.header);

        // One reading of the clock: a date and a time read apart may straddle midnight.
        const QDateTime now = GetServerDateTime();
        const SignoutWindow w =
            defaultSignoutWindow(now.date(), now.time(), gNursingFlowsheetEnabled, gFlowsheetStartTime.time());
        dtStartDate->setDate(w.startDate);
        dtStartTime->setTime(w.startTime);
        dtEndDate->setDate(w.endDate);
        dtEndTime->setTime(w.endTime);
        // Without the nursing flowsheet the user cannot pick a nurse. The list is still filled
        // below, but stays without a choice.
        if (!gNursingFlowsheetEnabled) {
            Label2->setEnabled(false);
            cmbNurses->setEnabled(false);
        }
        // With a DeptLabel of "Unit" the label reads "Current Unit:".
        lblDeptLabel->setText(QStringLiteral("Current ") + NullToString(ConfigItem(QStringLiteral("DeptLabel"))) + u':');
        Fill_Selection_Lists();
    });
}

// Runs one query per list through a table of entries, each naming the list, its recordset command,
// the SQL with its values, the column shown and the column bound as key. A new list needs an entry
// here and its control in the constructor.
void rptSignout::Fill_Selection_Lists() {
    // Shared start of the resident and nurse queries; each adds its own condition and order. It
    // ends in a space so that the added "where" stays a separate word.
    const QString staff = QStringLiteral(
        "select MedicalStaffID, concat(MedicalStaff.LastName, ', ', MedicalStaff.FirstName) as StaffName, MedicalStaff.StaffTypeID "
        "from MedicalStaff left join SecurityInfo on MedicalStaff.MedicalStaffID = SecurityInfo.MedStaffID ");
    struct List {
        DataCombo* combo;
        const char* command;
        QString sql;
        QVariantList values;
        const char* shows;
        const char* bound;
    };
    // The setting narrows the attendings to those with the NEO specialty. The attending query uses
    // select distinct because a person with several specialties can come back more than once.
    const QString attendingCondition = ConfigItemBool(QStringLiteral("LimitAttendingListToNEOSpecialty"))
                                           ? QStringLiteral("(ListMedicalStaffWithSpecialties.StaffTypeID = 'Attend' AND SpecialtyID = 'NEO')")
                                           : QStringLiteral("(ListMedicalStaffWithSpecialties.StaffTypeID = 'Attend')");
    // The room list takes the organisation as a bound value, $1; the other four have no parameters
    // and pass an empty value list.
    const List lists[] = {
        {cmbResident, "ListResidents",
         staff + QStringLiteral("where MedicalStaff.StaffTypeID = 'Res' or MedicalStaff.StaffTypeID = 'NP' order by MedicalStaff.LastName"),
         {}, "StaffName", "MedicalStaffID"},
        {cmbAttending, "ListAttendings",
         QStringLiteral("select distinct MedicalStaffID, concat(ListMedicalStaffWithSpecialties.LastName, ', ', "
                        "ListMedicalStaffWithSpecialties.FirstName) as StaffName, ListMedicalStaffWithSpecialties.StaffTypeID "
                        "from ListMedicalStaffWithSpecialties left join SecurityInfo on "
                        "ListMedicalStaffWithSpecialties.MedicalStaffID = SecurityInfo.MedStaffID where ") +
             attendingCondition + QStringLiteral(" order by StaffName"),
         {}, "StaffName", "MedicalStaffID"},
        {cmbNurses, "ListNurses", staff + QStringLiteral("where MedicalStaff.StaffTypeID = 'Nurse' order by MedicalStaff.LastName"),
         {}, "StaffName", "MedicalStaffID"},
        {cmbClassifications, "CodeClassifiers",
         QStringLiteral("select * from CodeClassifiers where Infants <> 0 and Active <> 0 order by Description"), {}, "Description",
         "CodeClassifierID"},
        {cmbRoom, "Departments",
         QStringLiteral("select * from Departments where OrgID = $1 and OurService <> 0 order by SortOrder, DeptName"), {gOrgID},
         "DeptName", "DepartmentID"},
    };
    for (const List& l : lists) {
        const QString command = QString::fromLatin1(l.command);
        // The recordsets are shared by name across the program, so one left open by an earlier
        // load is closed before the command runs again.
        if (DE1().rs(command).isOpen()) DE1().rs(command).Close();
        Recordset& rs = DE1().Execute(command, l.sql, l.values);
        fillCombo(l.combo, rs, QString::fromLatin1(l.shows), QString::fromLatin1(l.bound));
    }
}

// Checks in two stages: first that the date boxes hold acceptable entries, then that the four
// values together make a usable window. Either failure sets InputInvalid and returns false.
bool rptSignout::Validate_Timeframe() {
    if (!NullableDateBox::checkBoxes({dtStartDate, dtEndDate})) {
        InputInvalid = true;
        return false;
    }
    // An empty box is passed as no date, so that validateTimeframe can tell a missing date from a
    // real one.
    auto date = [](NullableDateBox* box) { return box->isEmpty() ? std::nullopt : std::optional<QDate>(box->date()); };
    const TimeframeCheck check =
        validateTimeframe(date(dtStartDate), dtStartTime->time(), date(dtEndDate), dtEndTime->time());
    if (check.ok()) return true;
    MsgBox(check.message, vbOKOnly, QStringLiteral("Error Message"));
    InputInvalid = true;
    // Done after the message box has closed, so the cursor lands in the input the message was
    // about. The date boxes pass the focus to their inner line edit.
    switch (check.focus) {
    case SignoutInput::StartDate: dtStartDate->lineEdit()->setFocus(); break;
    case SignoutInput::EndDate: dtEndDate->lineEdit()->setFocus(); break;
    case SignoutInput::StartTime: dtStartTime->setFocus(); break;
    case SignoutInput::EndTime: dtEndTime->setFocus(); break;
    case SignoutInput::None: break;
    }
    return false;
}

// cmdOK_Click calls this once, after Validate_Timeframe has passed, and hands the same window to
// the build, the formulas and the audit.
SignoutReportWindow rptSignout::reportWindow() const {
    // The start is rebuilt from hour and minute alone: 07:00:30 becomes 07:00:00, so the window
    // begins at the minute the user sees. The end keeps its time as it is.
    const QTime start = dtStartTime->time();
    return {makeDateTime(dtStartDate->date(), QTime(start.hour(), start.minute())),
            makeDateTime(dtEndDate->date(), dtEndTime->time())};
}

// The values follow the member order of SignoutFilters: classification, attending, resident, room,
// nurse. They share one type, so two in the wrong order would still compile and would filter by
// the wrong key.
static SignoutFilters signoutFiltersOf(const rptSignout& s) {
    auto bound = [](DataCombo* c) { return NullToString(c->BoundText()); };
    return {bound(s.cmbClassifications), bound(s.cmbAttending), bound(s.cmbResident), bound(s.cmbRoom), bound(s.cmbNurses)};
}

// Uses the same statement builder, filters and window as the row build, with an event type added,
// so the audit covers the stays the sheet was selected from. cmdOK_Click passes "V" for a view,
// "P" for a print and "C" for a copy.
void rptSignout::writeAudit(const SignoutReportWindow& window, const QString& eventType) {
    const SqlStatement audit = signoutSelectionStatement(signoutFiltersOf(*this), window.start, window.end, eventType);
    DE1().CNN1.Execute(audit.sql, audit.values);
}

QString rptSignout::pdfFileName() const {
    // The PDF copy goes to the user's documents folder.
    const QString folder = UserDocumentsFolder();
    // The C locale keeps the month name in English whatever the workstation's language. Hours and
    // minutes are joined by a hyphen because Windows allows no colon in a file name; at 14:07 the
    // name ends in "14-07.pdf". Two exports within one minute get the same name.
    const QString stamp = QLocale::c().toString(GetServerDateTime(), QStringLiteral("yyyy-MMM-dd hh-mm"));
    return QDir(folder).filePath(QStringLiteral("Signout") + stamp + QStringLiteral(".pdf"));
}

// Once the rows have been started, each way out of this method has to remove them: the refused
// row, the failure and the normal end each do so.
void rptSignout::cmdOK_Click() {
    RunGuarded(kModule, QStringLiteral("cmdOK_Click"), [this] {
        InputInvalid = false;
        if (!Validate_Timeframe()) return;
        BusyPointer busy;
        busy.show();
        // Cleared so that a failure before Create_ReportRecords takes a new number cannot lead the
        // clean-up to the previous run's rows.
        RunID = 0;
        Runner = NewReportRunner();
        // The report is opened before any row is built, so a file that will not open costs no
        // build and this return has nothing to delete.
        if (!Runner->OpenReport(NullToString(ConfigItem(QStringLiteral("SignoutSheetFileName"))))) {
            busy.restore();
            MsgBox(Runner->GetLastError(), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        const SignoutReportWindow window = reportWindow();
        // The build and the report share one deadline from the press.
        const ReportPressDeadline deadline;
        try {
            // Must be set before Gen_Report, since the row writer is created with it. It depends
            // on the end date of the window.
            CommentsSource = signoutCommentsSource(window.endDate());
            Gen_Report(window);
            // The build stopped at a row it could not write. The part already written is removed
            // and the screen closes without showing an incomplete sheet.
            if (ErrorOccurred) {
                busy.restore();
                deleteSignoutRows(RunID);
                Unload();
                return;
            }
            Runner->SetViewerOptions(0, QString());
            const bool audit = ConfigItemBool(QStringLiteral("AuditViewCopyPrint"));
            // Opened as a form, the sheet is previewed; opened in another way, it goes straight to
            // a PDF file.
            if (gOpenedByDispatcher == QLatin1String("form")) {
                if (audit) writeAudit(window, QStringLiteral("V"));
                busy.restore();
                ShowReportOrTell([&] { Runner->ShowPreview(true, true); });
            } else {
                // Naming the file alone would write nothing: the copy is written here.
                Runner->SetExportFile(pdfFileName(), reportExportPdf);
                // A failed export is reported here and does not throw, so the run continues to the
                // clean-up below.
                if (!Runner->Export(false)) {
                    busy.restore();
                    MsgBox(Runner->GetLastError(), vbOKOnly, QStringLiteral("Error Message"));
                }
            }
            // Printing and copying are known only after the preview or export has returned, so
            // they are audited here, while the view was audited before it opened.
            if (ConfigItemBool(QStringLiteral("AuditViewCopyPrint")) && Runner->WasPrinted())
                writeAudit(window, QStringLiteral("P"));
            if (ConfigItemBool(QStringLiteral("AuditViewCopyPrint")) && Runner->WasExported())
                writeAudit(window, QStringLiteral("C"));
        } catch (...) {
            // The run's rows go also when it fails.
            busy.restore();
            deleteRowsAfterFailure(RunID);
            // Passes the original exception on to RunGuarded, which wraps this handler.
            throw;
        }
        // Kept until the preview or export is over, because the report finds its rows through
        // RunID.
        deleteSignoutRows(RunID);
    });
}

// Builds the rows first, because that step sets RunID and SelectionHeaderText, which the formulas
// below pass on. The formulas are set even when a row was refused; cmdOK_Click then drops the
// result.
void rptSignout::Gen_Report(const SignoutReportWindow& window) {
    SelectionHeaderText.clear();
    Create_ReportRecords(window);
    const QDateTime start = window.start, end = window.end;
    const QLocale c = QLocale::c();
    auto formula = [this](const char* name, const QString& value) {
        Runner->SetFormula(QString::fromLatin1(name), value);
    };
    // Formula values are expressions: the date between # signs is a date that can be compared,
    // while values passed through quoted() are text.
    const QString isoEnd = QStringLiteral("#") + end.date().toString(Qt::ISODate) + u'#';
    formula("MyCurrentDate", isoEnd);
    formula("MyCurrentTime", quoted(end.time().toString(QStringLiteral("HH:mm"))));
    formula("StartDate", quoted(start.date().toString(QStringLiteral("MM/dd/yyyy"))));
    formula("StartTime", quoted(start.time().toString(QStringLiteral("HH:mm:ss"))));
    formula("EndDate", quoted(end.date().toString(QStringLiteral("MM/dd/yyyy"))));
    formula("EndTime", quoted(end.time().toString(QStringLiteral("HH:mm:ss"))));
    formula("CurrentUserID", quoted(gUserID));
    formula("SelectionCriteriaHeader", quoted(SelectionHeaderText));
    formula("CurrentMedicationLabel", quoted(gMedicationDisplayType));
    formula("DateRangeHeader", quoted(QStringLiteral("From ") + c.toString(start, QStringLiteral("MM/dd/yy HH:mm")) +
                                      QStringLiteral(" through ") + c.toString(end, QStringLiteral("MM/dd/yy HH:mm"))));
    // Only the exact setting "Day of Life" gives "DOL"; any other value, or none, gives "AGE".
    const bool dayOfLife = NullToString(ConfigItem(QStringLiteral("AgeDisplay"))) == QLatin1String("Day of Life");
    formula("AgeDisplay", quoted(dayOfLife ? QStringLiteral("DOL") : QStringLiteral("AGE")));
    // Counted from the end of the window, not from its start.
    const QDateTime dayStart = flowsheetDayStart(end, ConfigItemTime(QStringLiteral("FlowsheetStartTime")));
    formula("FSStartDateTimeForSSEndDateTime", quoted(c.toString(dayStart, QStringLiteral("MM/dd/yy HH:mm"))));
    formula("OrgID", quoted(gOrgID));
    // The row table is shared by runs, so the report needs this number to pick out the rows of
    // this press.
    formula("RunID", reportRunFormula(RunID));
    Runner->SetReportTitle(signoutModeTexts(gSignoutMode).runnerTitle);

    Runner->SetSubreportFormula(kMedicationSubreport, QStringLiteral("MyCurrentDate"),
                                quoted(end.date().toString(QStringLiteral("MM/dd/yy"))));
    Runner->SetSubreportFormula(kMedicationSubreport, QStringLiteral("MyCurrentDate"), isoEnd);
    Runner->SetSubreportFormula(kMedicationSubreport, QStringLiteral("MyCurrentTime"),
                                quoted(end.time().toString(QStringLiteral("HH:mm"))));
    Runner->SetSubreportFormula(kMedicationSubreport, QStringLiteral("OrgID"), quoted(gOrgID));
    Runner->SetSubreportFormula(kMedicationSubreport, QStringLiteral("RunID"), reportRunFormula(RunID));
    // Ties the medications to the patient and stay of the main report's row, and keeps those
    // started by the end date and not ended before it. With an end date on the 10th, one ended on
    // the 9th drops out, while one ended on the 10th or still open stays. The window's times play
    // no part.
    Runner->SetSubreportSelectionFormula(
        kMedicationSubreport,
        QStringLiteral("{InfantMedications.PatientID} = {?Pm-Infants.PatientID} and {InfantMedications.AdmitID} = "
                       "{?Pm-SignoutWithNursingRecords.AdmitID} and  {InfantMedications.DateStarted} <= ") +
            isoEnd + QStringLiteral(" and  ( isnull({InfantMedications.DateEnded}) or    ({InfantMedications.DateEnded} >= ") +
            isoEnd + QStringLiteral("))"));
}

// Writes the rows of the selected stays under a new RunID. A selection without stays writes none
// and is not an error.
void rptSignout::Create_ReportRecords(const SignoutReportWindow& window) {
    const ReportPressDeadline deadline;
    // Stays in force until the method returns, the early return on a refused row included.
    const BuildLockWait wait(DE1().CNN1, deadline.millisecondsLeft());
    RunID = newReportRunID();
    DE1().CNN1.Execute(abandonedReportRowsDelete(QStringLiteral("SignoutWithNursingRecords")), {gOrgID});
    // These choices serve only the header text; the selection itself reads the lists through
    // signoutFiltersOf. A new filter therefore has to be added in both places, or the header will
    // not mention it.
    SignoutChoices choices;
    choices.attendingID = NullToString(cmbAttending->BoundText());
    choices.attending = cmbAttending->text();
    choices.residentID = NullToString(cmbResident->BoundText());
    choices.resident = cmbResident->text();
    choices.nurse = cmbNurses->text();
    choices.department = cmbRoom->text();
    choices.classifierID = NullToString(cmbClassifications->BoundText());
    choices.classifier = cmbClassifications->text();
    SelectionHeaderText = signoutSelectionHeader(choices, window.endDate(), NullToString(ConfigItem(QStringLiteral("DeptLabel"))));

    // Called without an event type, this gives the query for the stays; writeAudit passes one to
    // get the audit statement.
    const SqlStatement select = signoutSelectionStatement(signoutFiltersOf(*this), window.start, window.end);
    auto stays = OpenReadOnly(select.sql, select.values);
    SignoutRowWriter writer(RunID, window, CommentsSource, KeyRetryCount);
    for (; !stays->eof(); stays->MoveNext()) {
        // The current patient and stay are global and change with each row. They keep the last
        // stay's values after the loop, until done() clears them.
        gCurrentPatientID = (*stays)["PatientID"].toInt();
        gCurrentAdmitID = (*stays)["AdmitID"].toDouble();
        // The first refused row ends the loop. Rows already written remain, and cmdOK_Click
        // deletes them by RunID when it sees ErrorOccurred.
        if (!writer.write(gCurrentPatientID, std::int32_t(gCurrentAdmitID), NullToString((*stays)["DeptName"].Value()))) {
            ErrorOccurred = true;
            return;
        }
    }
}

void rptSignout::cmdComments_Click() {
    RunGuarded(kModule, QStringLiteral("cmdComments_Click"), [this] {
        // The comments are stored under the To date as shown: a refused one stores nothing.
        if (!NullableDateBox::checkBoxes({dtEndDate})) return;
        // The same date selects the patients, appears in the picker's title and is passed to the
        // comments screen.
        gCurrentDate = makeDateTime(dtEndDate->date());
        const QString command = QStringLiteral("Patients");
        if (DE1().rs(command).isOpen()) DE1().rs(command).Close();
        // Lists patients admitted by the To date and not discharged before it. The hospital
        // discharge counts only when there is no department discharge: with a To date on the 10th,
        // a department discharge on the 9th leaves the patient out even if the hospital discharge
        // is on the 12th.
        DE1().Execute(command,
                      QStringLiteral("select *, concat(LastName, ', ', FirstName) as PatientFullName from ListInfantPatientLog "
                                     "where OrgID = $1 and DepartmentAdmitDate is not null and DepartmentAdmitDate <= $2 and "
                                     "((DepartmentDischargeDate is null and HospitalDischargeDate is null) or "
                                     "DepartmentDischargeDate >= $2 or (HospitalDischargeDate >= $2 and "
                                     "DepartmentDischargeDate is null)) order by LastName"),
                      {gOrgID, gCurrentDate});
        std::unique_ptr<QDialog> picker = CreateRegisteredScreen(QStringLiteral("frmPatientSelect"));
        if (!picker) {
            ReportScreenNotAvailable(QStringLiteral("frmPatientSelect"));
            return;
        }
        picker->setWindowTitle(QStringLiteral("Patients On Service as of ") +
                               QLocale().toString(gCurrentDate.date(), QLocale::ShortFormat));
        // The picker answers through this global. Zeroing it first means that closing the picker
        // without a choice leaves 0, not a patient from earlier work.
        gCurrentPatientID = 0;
        ui().ShowModal(*picker);
        if (gCurrentPatientID != 0) {
            PatientContext context;
            // A patient already open is closed before the chosen one is opened, and the chosen one
            // is closed again once the comments screen returns.
            context.ClosePatient();
            context.OpenPatient(gCurrentPatientID, QStringLiteral("rptSignout.Gen_Report_Record"));
            Call_Form(QStringLiteral("frmSignoutSheetComments"), false, QString(), gCurrentDate);
            context.ClosePatient();
        }
        // Closed only now, as the picker needs the patient list while it is open.
        if (DE1().rs(command).isOpen()) DE1().rs(command).Close();
    });
}

void rptSignout::cmdCancel_Click() { Unload(); }

// Overridden because QDialog closes through done() for accept and reject alike, so the clean-up
// runs for both. The recordsets may not have been opened, hence the check on each.
void rptSignout::done(int result) {
    for (const char* command : {"InfantO2TherapyRunDetails", "Patients", "ListResidents", "ListAttendings", "ListNurses"})
        if (DE1().rs(QString::fromLatin1(command)).isOpen()) DE1().rs(QString::fromLatin1(command)).Close();
    // Cleared so that work after this screen does not take the last stay of the sheet for the
    // current patient.
    gCurrentPatientID = 0;
    gCurrentAdmitID = 0;
    Screen::done(result);
}

void registerRptSignout() {
    // Registers a factory, not a screen: each request by this name creates a new rptSignout with
    // its own state.
    RegisterScreen(QStringLiteral("rptSignout"), [] { return std::make_unique<rptSignout>(); });
}

} // namespace tavrel

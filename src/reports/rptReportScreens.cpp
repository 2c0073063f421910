/*
 * Holds the workload, billing, login and reminder report screens, and two helpers that other
 * report screens use to find and open a report file. A press of OK follows one path: check the
 * boxes, show the hourglass, open the file, set formulas, drop the hourglass, preview. Workload
 * and billing share one class and differ by a flag; they first write rows under a run id, which
 * the report reads and which are deleted afterwards. The site, its name and the department come
 * from globals.
 */
#include "reports/rptReportScreens.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/TimeBox.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "core/modReports.h"
#include "data/DateTimes.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "patients/frmMedStaffFindID.h"
#include "platform/UiSeam.h"
#include "host/reports/ReportQuery.h"
#include "reports/ReportRecordRuns.h"
#include "reports/modDepartmentReports.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kErrorTitle = QStringLiteral("Error Message");

QString quoted(const QString& text) { return QuoteForReportFormula(text); }

// A moment as a date of the report formula language.
QString formulaMoment(const QDateTime& moment) {
    // The order is fixed, whatever the regional settings: 5 March 2024 at 14:07 becomes
    // #2024-03-05 14:07:00#.
    return u'#' + moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'#';
}

// A time box keeps what is typed until it is left, then takes it or refuses it: no hour is carried into another.
TimeBox* timeInput(QWidget* parent, const char* name) {
    // This box is made without createControl, so its object name is set by hand.
    auto* t = new TimeBox(parent);
    t->setObjectName(QString::fromLatin1(name));
    return t;
}

// The moment a date box and a time box show: the time box's hours and minutes, whatever seconds it holds.
QDateTime toMinute(const QDate& date, const QTime& time) { return makeDateTime(date, QTime(time.hour(), time.minute())); }

// Refuses with the message and puts the focus on the input; always false.
bool refuse(const QString& message, QWidget* focus) {
    // The focus moves after the message, so the user comes back to the input that needs attention.
    MsgBox(message, vbOKOnly, kErrorTitle);
    focus->setFocus();
    return false;
}

// The hourglass from the check until the preview or the failure box.
struct Hourglass {
    // Qt keeps override cursors as a stack, so this push needs exactly one pop. The destructor
    // does it on early returns and exceptions; restore() does it sooner, before a message or the
    // preview.
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    void restore() {
        // The flag makes a second call harmless: after an explicit restore() the destructor must
        // not pop a cursor that belongs to someone else.
        if (shown) QApplication::restoreOverrideCursor();
        shown = false;
    }
    ~Hourglass() { restore(); }
    bool shown = true;
};

} // namespace

// Joins the two texts as they are and adds no separator, so fileText must begin with its own
// backslash, as in "\\Login Report.rpt".
QString reportsFolderFile(const QString& fileText) {
    return NullToString(ConfigItem(QStringLiteral("SQLServerReportsFolder"))) + fileText;
}

// Returns an opened report, or null after the user has seen the runner's error. The caller must
// have the wait cursor on when calling, and still has to take it off in both cases. Which button
// closes the message makes no difference: the answer is not used.
std::unique_ptr<ReportRunner> openReportOrTell(const QString& path, int buttons) {
    std::unique_ptr<ReportRunner> runner = NewReportRunner();
    if (runner->OpenReport(path)) return runner;
    // The cursor comes off for the message and goes back on after it, so the caller's single
    // restore still balances.
    QApplication::restoreOverrideCursor();
    MsgBox(runner->GetLastError(), buttons, kErrorTitle);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return nullptr;
}

// ---------------------------------------------------------------- workload and billing

rptWorkload::rptWorkload(bool billing, QWidget* parent) : Screen(parent), mBilling(billing) {
    // The flag picks the object name, which matches the name the screen is registered under and is
    // what RunGuarded is given.
    setObjectName(billing ? QStringLiteral("rptDeptBilling") : QStringLiteral("rptWorkload"));
    setWindowTitle(billing ? QStringLiteral("Department Billing Report") : QStringLiteral("RT Workload Report"));
    dtStartDate = createControl<NullableDateBox>("dtStartDate");
    dtEndDate = createControl<NullableDateBox>("dtEndDate");
    dtStartTime = timeInput(this, "dtStartTime");
    dtEndTime = timeInput(this, "dtEndTime");
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Print Preview"));
    cmdCancel = createControl<QPushButton>("cmdCancel", billing ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    createHelpButton();
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("From:"), this), 0, 0);
    grid->addWidget(dtStartDate, 0, 1);
    grid->addWidget(dtStartTime, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("To:"), this), 1, 0);
    grid->addWidget(dtEndDate, 1, 1);
    grid->addWidget(dtEndTime, 1, 2);
    layout->addLayout(grid);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

QString rptWorkload::helpKey() const { return mBilling ? QStringLiteral("rptdeptbilling") : QStringLiteral("rptworkload"); }

// Proposes the window from this time yesterday to now, by the server's clock and not the
// workstation's. Opened on 5 March at 14:07:33, the boxes show 4 March 14:07 to 5 March 14:07.
void rptWorkload::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [this] {
        const QDate today = GetServerDate().date();
        dtStartDate->setDate(today.addDays(-1));
        dtEndDate->setDate(today);
        // The boxes show hours and minutes: they hold no seconds the user cannot see.
        const QTime now = GetServerTime().time();
        dtStartTime->setTime(QTime(now.hour(), now.minute()));
        dtEndTime->setTime(QTime(now.hour(), now.minute()));
    });
}

// Empty dates are refused first, because the comparison below needs two real days. Returns true
// when the window can be used; otherwise the user has been told and the focus moved.
bool rptWorkload::Validate_Dates() {
    if (dtStartDate->isEmpty()) return refuse(QStringLiteral("Start date must be entered ."), dtStartDate->lineEdit());
    if (dtEndDate->isEmpty()) return refuse(QStringLiteral("End date must be entered ."), dtEndDate->lineEdit());
    // Compares at whole minutes, as the report will. On one day, 14:07:50 to 14:07:10 counts as
    // 14:07 to 14:07 and passes, since equal moments are allowed.
    if (toMinute(dtStartDate->date(), dtStartTime->time()) > toMinute(dtEndDate->date(), dtEndTime->time()))
        return refuse(QStringLiteral("End date cannot be earlier than start date."), dtEndTime);
    return true;
}

// Works in three stages: check the input, write this run's rows, then preview and delete them.
// Once a run id exists, each way out goes through deleteDepartmentActivityRows.
void rptWorkload::cmdOK_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] {
        // The billing screen checks its window too: a run without dates would fail half way.
        if (!NullableDateBox::checkBoxes({dtStartDate, dtEndDate}) || !CheckTypedMoments({dtStartTime, dtEndTime}) ||
            !Validate_Dates())
            return;
        // Starts after the checks, so their messages do not appear under an hourglass.
        Hourglass hourglass;
        // The window is the moments shown, both at zero seconds.
        const QDateTime start = toMinute(dtStartDate->date(), dtStartTime->time());
        const QDateTime end = toMinute(dtEndDate->date(), dtEndTime->time());
        // The build and the report share one deadline from the press.
        const ReportPressDeadline deadline;
        // Its refusal is told as the report's would be.
        std::optional<qint64> run;
        try {
            // Both modes build their rows with the same call; the flag matters only from the
            // report file onwards. The times go as text with zero seconds, for example 14:07:00.
            run = Create_DepartmentActivity_Report_Records(QStringLiteral("rt"), start.date(),
                                                           start.time().toString(QStringLiteral("HH:mm:ss")), end.date(),
                                                           end.time().toString(QStringLiteral("HH:mm:ss")));
        } catch (const RuntimeError& e) {
            // Only a refusal is told here; another error goes on to the guard around the handler.
            if (!IsReportRefusal(e)) throw;
            hourglass.restore();
            MsgBox(e.description(), vbOKOnly | vbExclamation, kErrorTitle);
            return;
        }
        if (!run) return;   // cancelled: nothing was written
        try {
            const auto runner = openReportOrTell(
                reportsFolderFile(mBilling ? QStringLiteral("\\Department Billing.rpt") : QStringLiteral("\\Workload Report.rpt")),
                vbOKOnly);
            // The user already knows the file did not open, but the rows are written by now and
            // have to go.
            if (!runner) {
                deleteDepartmentActivityRows(*run);
                return;
            }
            const QString timeFrame = QStringLiteral("From ") + start.toString(QStringLiteral("MM/dd/yyyy HH:mm")) +
                                      QStringLiteral(" to ") + end.toString(QStringLiteral("MM/dd/yyyy HH:mm"));
            if (mBilling) {
                // Limits the diagnoses to those active on the row's date: identified on or before
                // it, and either unresolved or resolved no earlier. A problem identified on 1
                // March and resolved on 4 March matches 4 March but not 5 March. The isnull test
                // comes first, so open problems count without a date to compare.
                runner->SetSubreportSelectionFormula(
                    QStringLiteral("Active Diagnosis"),
                    QStringLiteral("{InfantProblems.PatientID} = {?Pm-DepartmentActivityReportRecords.PatientID} and "
                                   "{InfantProblems.OrgID} = {?Pm-DepartmentActivityReportRecords.OrgID}  and "
                                   "{InfantProblems.DateIdentified}  <= {?Pm-DepartmentActivityReportRecords.DataDate} and "
                                   "(isnull({InfantProblems.DateResolved}) or {InfantProblems.DateResolved} >= "
                                   "{?Pm-DepartmentActivityReportRecords.DataDate})"));
                // The subreport has formulas of its own; setting OrgID and RunID on the main
                // report further down does not fill these.
                runner->SetSubreportFormula(QStringLiteral("Active Diagnosis"), QStringLiteral("OrgID"), quoted(gOrgID));
                runner->SetSubreportFormula(QStringLiteral("Active Diagnosis"), QStringLiteral("RunID"), reportRunFormula(*run));
            }
            runner->SetFormula(mBilling ? QStringLiteral("HosptialName") : QStringLiteral("HospitalName"), quoted(gHospitalName));
            runner->SetFormula(QStringLiteral("Department"), quoted(gReportDepartment));
            runner->SetFormula(QStringLiteral("TimeFrame"), quoted(timeFrame));
            // The smaller of the day count and 1: 0 for one day, 1 for any longer window.
            if (!mBilling)
                runner->SetFormula(QStringLiteral("NumDays"), QString::number(std::min<qint64>(start.date().daysTo(end.date()), 1)));
            runner->SetFormula(QStringLiteral("OrgID"), quoted(gOrgID));
            // The query reads only this run's rows: another run at the same time, of any login, counts nowhere here.
            runner->SetFormula(QStringLiteral("RunID"), reportRunFormula(*run));
            // The preview takes this screen's title, which already differs between workload and
            // billing.
            runner->SetViewerOptions(2, windowTitle());
            hourglass.restore();
            // The rows must exist until this call returns, which is why the deletion comes after
            // it.
            ShowReportOrTell([&] { runner->ShowPreview(true, true); });
        } catch (...) {
            // The run's rows go also when it fails.
            try {
                // A failure to delete is dropped at this point, so that the error rethrown below
                // is the one that stopped the report and not a later one from the clean-up.
                deleteDepartmentActivityRows(*run);
            } catch (const RuntimeError&) {
            }
            throw;
        }
        // Stands outside the try block: an error from this deletion reaches the guard and does not
        // set off a second attempt.
        deleteDepartmentActivityRows(*run);
    });
}

// ---------------------------------------------------------------- logins

rptLogins::rptLogins(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("rptLogins"));
    setWindowTitle(QStringLiteral("System Access Log Report"));
    dtStartDate = createControl<NullableDateBox>("dtStartDate");
    dtEndDate = createControl<NullableDateBox>("dtEndDate");
    txtUserID = createControl<QLineEdit>("txtUserID");
    imgDoctor = createControl<QToolButton>("imgDoctor", QStringLiteral("..."));
    imgDoctor->setToolTip(QStringLiteral("Search for Doctor ID"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel"));
    createHelpButton();
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    addLabelledRow(grid, 0, new QLabel(QStringLiteral("From:"), this), dtStartDate);
    addLabelledRow(grid, 1, new QLabel(QStringLiteral("To:"), this), dtEndDate);
    addLabelledRow(grid, 2, new QLabel(QStringLiteral("User (blank for all users):"), this), txtUserID);
    grid->addWidget(imgDoctor, 2, 2);
    layout->addLayout(grid);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(imgDoctor, &QToolButton::clicked, this, [this] { imgDoctor_Click(); });
}

// Both dates start as the server's today, which selects the whole of that day.
void rptLogins::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [this] {
        const QDate today = GetServerDate().date();
        dtStartDate->setDate(today);
        dtEndDate->setDate(today);
    });
}

// Leaves its answer in DatesRefused, which the caller reads straight afterwards. The flag is
// cleared first so that an earlier refusal does not stick. refuse() returns false, hence the
// negation that turns it into true. Equal dates pass.
void rptLogins::Check_Date_Range() {
    DatesRefused = false;
    if (dtStartDate->isEmpty()) DatesRefused = !refuse(QStringLiteral("Start date must be entered ."), dtStartDate->lineEdit());
    else if (dtEndDate->isEmpty()) DatesRefused = !refuse(QStringLiteral("End date must be entered ."), dtEndDate->lineEdit());
    else if (dtStartDate->date() > dtEndDate->date())
        DatesRefused = !refuse(QStringLiteral("End date cannot be earlier than start date."), dtEndDate->lineEdit());
}

void rptLogins::cmdOK_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] {
        if (!NullableDateBox::checkBoxes({dtStartDate, dtEndDate})) return;
        Check_Date_Range();
        if (DatesRefused) return;
        Hourglass hourglass;
        const auto runner = openReportOrTell(reportsFolderFile(QStringLiteral("\\Login Report.rpt")), vbOKCancel);
        if (!runner) return;
        // Whole days: the To day's last second, its fractions included, is in.
        const QDateTime from = makeDateTime(dtStartDate->date()), before = makeDateTime(dtEndDate->date().addDays(1));
        // The end is the start of the day after and is itself excluded. For 5 March to 5 March the
        // limits are >= #2024-03-05 00:00:00# and < #2024-03-06 00:00:00#.
        QString selection = QStringLiteral("{SystemUserActivityLog.ActivityDateTime} >= ") + formulaMoment(from) +
                            QStringLiteral(" and {SystemUserActivityLog.ActivityDateTime} < ") + formulaMoment(before);
        // The typed user id is a value of the formula, never part of its text.
        if (!txtUserID->text().isEmpty())
            selection += QStringLiteral(" and {SystemUserActivityLog.UserID} = ") + quoted(txtUserID->text());
        runner->SetSelectionFormula(selection);
        runner->SetReportTitle(QStringLiteral("System Access Log Report"));
        runner->SetFormula(QStringLiteral("Subtitle"), quoted(QStringLiteral("From  ") + dtStartDate->date().toString(QStringLiteral("MM/dd/yyyy")) +
                                                             QStringLiteral(" through ") +
                                                             dtEndDate->date().toString(QStringLiteral("MM/dd/yyyy"))));
        runner->SetFormula(QStringLiteral("HospitalName"), quoted(gHospitalName));
        // Set even when blank, in which case the selection above has no user condition and covers
        // all users.
        runner->SetFormula(QStringLiteral("UserID"), quoted(txtUserID->text()));
        // The report gets the same two moments as the selection, so the two must be changed
        // together.
        runner->SetFormula(QStringLiteral("FromMoment"), formulaMoment(from));
        runner->SetFormula(QStringLiteral("BeforeMoment"), formulaMoment(before));
        runner->SetViewerOptions(0, QString());
        hourglass.restore();
        ShowReportOrTell([&] { runner->ShowPreview(true, true); });
    });
}

void rptLogins::imgDoctor_Click() {
    RunGuarded(objectName(), QStringLiteral("imgDoctor_Click"), [this] {
        std::unique_ptr<QDialog> finder = CreateRegisteredScreen(QStringLiteral("frmMedStaffFindID"));
        if (!finder) return;
        // Emptied first, so a result left by an earlier search is not taken for this one when the
        // finder closes without a choice.
        gFindResultID.clear();
        ui().ShowModal(*finder);
        // Without a result, the id already typed stays.
        if (!gFindResultID.isEmpty()) txtUserID->setText(gFindResultID);
    });
}

// ---------------------------------------------------------------- reminders

rptReminders::rptReminders(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("rptReminders"));
    setWindowTitle(QStringLiteral("Open Reminders"));
    dtReminderDate = createControl<NullableDateBox>("dtReminderDate");
    optPatients[0] = createControl<QRadioButton>("optPatients0", QStringLiteral("Patients Currently on Service"));
    optPatients[1] = createControl<QRadioButton>("optPatients1", QStringLiteral("All Patients"));
    // Patients on service is the starting choice; cmdOK_Click looks at this button alone and takes
    // the other as all patients.
    optPatients[0]->setChecked(true);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Print Preview"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));
    createHelpButton();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(labelledRow(new QLabel(QStringLiteral("List reminders through date:"), this), dtReminderDate));
    layout->addWidget(optPatients[0]);
    layout->addWidget(optPatients[1]);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void rptReminders::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [this] { dtReminderDate->setDate(GetServerDate().date()); });
}

// Sets no selection formula: the date, the patient choice and the site are passed as formulas for
// the report to use.
void rptReminders::cmdOK_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] {
        if (!NullableDateBox::checkBoxes({dtReminderDate})) return;
        Hourglass hourglass;
        const auto runner = openReportOrTell(reportsFolderFile(QStringLiteral("\\reminders.rpt")), vbOKOnly);
        if (!runner) return;
        runner->SetFormula(QStringLiteral("HospitalName"), quoted(gHospitalName));
        runner->SetFormula(QStringLiteral("CurrentDate"), formulaMoment(makeDateTime(dtReminderDate->date())));
        // These two words are values the report receives, not captions, so they must not change
        // with the button texts.
        runner->SetFormula(QStringLiteral("PatientSelect"),
                           quoted(optPatients[0]->isChecked() ? QStringLiteral("current") : QStringLiteral("all")));
        runner->SetFormula(QStringLiteral("OrgID"), quoted(gOrgID));
        runner->SetReportTitle(QStringLiteral("Reminders Report"));
        runner->SetViewerOptions(2, QStringLiteral("Reminders Report"));
        hourglass.restore();
        ShowReportOrTell([&] { runner->ShowPreview(true, true); });
    });
}

// Workload and billing are one class under two names, and the flag given here is what sets them
// apart. It is fixed for the life of the screen object.
void registerReportScreens() {
    RegisterScreen(QStringLiteral("rptWorkload"), [] { return std::make_unique<rptWorkload>(false); });
    RegisterScreen(QStringLiteral("rptDeptBilling"), [] { return std::make_unique<rptWorkload>(true); });
    RegisterScreen(QStringLiteral("rptLogins"), [] { return std::make_unique<rptLogins>(); });
    RegisterScreen(QStringLiteral("rptReminders"), [] { return std::make_unique<rptReminders>(); });
}

} // namespace tavrel

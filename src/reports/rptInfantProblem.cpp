/*
 * Builds the diagnosis report screen, checks what the user entered and opens the print preview.
 * Codes typed or picked are looked up in ProblemCodes first, and the description label then acts
 * as the sign that a code may be added to Tgrid1. That grid, the status ticks and the visible pair
 * of dates are the only record of the user's choices; cmdReport_Click reads them afresh on each
 * run. It uses them twice: in SQL counts that give the percentage, and in a selection formula that
 * picks the rows the report prints.
 */
#include "reports/rptInfantProblem.h"

#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "core/modReports.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "patients/frmMedStaffFindID.h"
#include "platform/UiSeam.h"
#include "reports/PerPatientCriteria.h"
#include "reports/rptReportScreens.h"
#include "shell/modCallForms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLocale>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kErrorTitle = QStringLiteral("Error Message");

// Shows the message first and moves the focus after it, so the cursor ends in the field that needs
// correcting. The result is false in every case, and cmdReport_Click discards it through void(...)
// to refuse and leave in one statement.
bool refuse(const QString& message, QWidget* focus = nullptr) {
    MsgBox(message, vbOKOnly, kErrorTitle);
    if (focus) focus->setFocus();
    return false;
}

// Starts with no rows. Single selection of whole rows means the current row is enough for
// imgDelete_Click to know what to remove.
QTableWidget* grid(QWidget* parent, const char* name, const QStringList& headers) {
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    return t;
}

// "$first, $first+1, ..." for n bound values.
QString placeholders(int first, int count) {
    // placeholders(4, 3) gives "$4, $5, $6". A count of 0 gives an empty string, which would leave
    // "in ()" in the SQL, so callers must make sure they have at least one value.
    QStringList marks;
    for (int i = 0; i < count; ++i) marks << QStringLiteral("$%1").arg(first + i);
    return marks.join(QStringLiteral(", "));
}

} // namespace

// Creates the controls, lays them out and connects the signals, but loads no data and picks no
// options; Form_Load does that.
rptInfantProblem::rptInfantProblem(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("rptInfantProblem"));
    setWindowTitle(QStringLiteral("Infants with Diagnoses"));
    optSelect[0] = createControl<QRadioButton>("optSelect0", QStringLiteral("Use diagnosis selection list"));
    optSelect[1] = createControl<QRadioButton>("optSelect1", QStringLiteral("Show all patients/diagnoses"));
    optDateRange[0] = createControl<QRadioButton>("optDateRange0", QStringLiteral("Diagnosis active during period:"));
    optDateRange[1] = createControl<QRadioButton>("optDateRange1", QStringLiteral("Admitted during period:"));
    // The four radio buttons end up with the same parent, where Qt would treat them as one
    // exclusive set. Two groups let one selection option and one date option be checked at the
    // same time.
    auto* selectGroup = new QButtonGroup(this);
    selectGroup->addButton(optSelect[0]);
    selectGroup->addButton(optSelect[1]);
    auto* rangeGroup = new QButtonGroup(this);
    rangeGroup->addButton(optDateRange[0]);
    rangeGroup->addButton(optDateRange[1]);
    fmeSelect = createControl<QGroupBox>("fmeSelect");
    txtProblemCodeID = createControl<QLineEdit>("txtProblemCodeID");
    imgProblemCodeID = createControl<QToolButton>("imgProblemCodeID", QStringLiteral("..."));
    lblDescription = createControl<QLabel>("lblDescription");
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("Add to List"));
    Tgrid1 = grid(fmeSelect, "Tgrid1", {QStringLiteral("Code"), QStringLiteral("Description")});
    imgDelete = createControl<QToolButton>("imgDelete", QStringLiteral("Delete"));
    grdStatuses = grid(this, "grdStatuses", {QStringLiteral("Present"), QStringLiteral("Status")});
    dtFromOnset = createControl<NullableDateBox>("dtFromOnset");
    dtToOnset = createControl<NullableDateBox>("dtToOnset");
    dtFromAdmit = createControl<NullableDateBox>("dtFromAdmit");
    dtToAdmit = createControl<NullableDateBox>("dtToAdmit");
    txtReportTitle = createControl<QLineEdit>("txtReportTitle");
    // Limits only what is typed here; cmdReport_Click adds the period after it, so the finished
    // report title can be longer than 75 characters.
    txtReportTitle->setMaxLength(75);
    cmdReport = createControl<QPushButton>("cmdReport", QStringLiteral("Print Preview"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));
    createHelpButton();

    auto* menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    connect(mnuFile->addAction(QStringLiteral("&Open selection list")), &QAction::triggered, this, [this] { mnuOpen_Click(); });
    connect(mnuFile->addAction(QStringLiteral("&Save selection list")), &QAction::triggered, this, [this] { mnuSave_Click(); });
    connect(mnuFile->addAction(QStringLiteral("&Delete selection list")), &QAction::triggered, this,
            [this] { mnuDelete_Click(); });
    mnuFile->addSeparator();
    connect(mnuFile->addAction(QStringLiteral("E&xit")), &QAction::triggered, this, [this] { cmdCancel_Click(); });

    // Adding the code controls to this layout makes them children of fmeSelect, so optSelect_Click
    // can hide them all by hiding the group box.
    auto* selectLayout = new QGridLayout(fmeSelect);
    selectLayout->addWidget(new QLabel(QStringLiteral("Problem Code ID:"), fmeSelect), 0, 0);
    selectLayout->addWidget(txtProblemCodeID, 0, 1);
    selectLayout->addWidget(imgProblemCodeID, 0, 2);
    selectLayout->addWidget(cmdAdd, 0, 3);
    selectLayout->addWidget(lblDescription, 1, 1, 1, 3);
    selectLayout->addWidget(Tgrid1, 2, 0, 1, 4);
    selectLayout->addWidget(imgDelete, 3, 3);
    auto* dates = new QGridLayout;
    dates->addWidget(optDateRange[0], 0, 0);
    dates->addWidget(dtFromOnset, 0, 1);
    dates->addWidget(dtToOnset, 0, 2);
    dates->addWidget(optDateRange[1], 1, 0);
    dates->addWidget(dtFromAdmit, 1, 1);
    dates->addWidget(dtToAdmit, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(optSelect[0]);
    layout->addWidget(optSelect[1]);
    layout->addWidget(fmeSelect);
    layout->addWidget(grdStatuses);
    layout->addLayout(dates);
    layout->addLayout(labelledRow(new QLabel(QStringLiteral("Report description:"), this), txtReportTitle));
    layout->addLayout(createButtonRow({cmdReport, cmdCancel}));

    // editingFinished comes from the user pressing Enter or leaving the field, not from setText or
    // clear. Code that changes the field itself therefore has to call the handler to bring the
    // description up to date.
    connect(txtProblemCodeID, &QLineEdit::editingFinished, this, [this] { txtProblemCodeID_LostFocus(); });
    connect(imgProblemCodeID, &QToolButton::clicked, this, [this] { imgProblemCodeID_Click(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(imgDelete, &QToolButton::clicked, this, [this] { imgDelete_Click(); });
    // clicked is emitted for user clicks but not for setChecked, which is why Form_Load calls the
    // option handlers itself after checking a button.
    for (QRadioButton* option : optSelect) connect(option, &QRadioButton::clicked, this, [this] { optSelect_Click(); });
    for (int i = 0; i < 2; ++i)
        connect(optDateRange[i], &QRadioButton::clicked, this, [this, i] { optDateRange_Click(i); });
    connect(cmdReport, &QPushButton::clicked, this, [this] { cmdReport_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// Puts the screen in its starting state: an empty list, the statuses read from the database, the
// activity period and the selection list. Each setChecked comes before its handler because
// optSelect_Click reads the button state.
void rptInfantProblem::Form_Load() {
    Tgrid1->setRowCount(0);
    Get_Statuses();
    optDateRange[0]->setChecked(true);
    optDateRange_Click(0);
    optSelect[0]->setChecked(true);
    optSelect_Click();
}

// Fills the status grid from the database, with the statuses ticked by default at the top.
void rptInfantProblem::Get_Statuses() {
    struct Status {
        bool ticked;
        QString description, code;
    };
    std::vector<Status> statuses;
    auto rows = OpenReadOnly(QStringLiteral("select DiagnosisStatusCodeID, DiagnosisStatusDescription from DiagnosisStatusCodes"));
    for (; !rows->eof(); rows->MoveNext()) {
        // The comparison is exact, including case, so a code stored as "active" would start
        // unticked.
        const QString code = NullToString((*rows)[0].Value());
        statuses.push_back({code == QLatin1String("Active") || code == QLatin1String("Resolved"),
                            NullToString((*rows)[1].Value()), code});
    }
    // Ticked rows come first, then descriptions in alphabetical order regardless of case. With
    // Active and Resolved ticked and a third status "Absent", the order is Active, Resolved,
    // Absent. Equal descriptions keep the order of the query.
    std::stable_sort(statuses.begin(), statuses.end(), [](const Status& a, const Status& b) {
        if (a.ticked != b.ticked) return a.ticked;
        return a.description.compare(b.description, Qt::CaseInsensitive) < 0;
    });
    grdStatuses->setRowCount(int(statuses.size()));
    for (int i = 0; i < int(statuses.size()); ++i) {
        auto* box = new QTableWidgetItem;
        // Leaving out the editable flag means the cell can be ticked but not typed into.
        box->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        box->setCheckState(statuses[i].ticked ? Qt::Checked : Qt::Unchecked);
        // The code is not shown in the grid; it travels with the tick box so that cmdReport_Click
        // can filter by code and not by description.
        box->setData(Qt::UserRole, statuses[i].code);
        grdStatuses->setItem(i, 0, box);
        grdStatuses->setItem(i, 1, new QTableWidgetItem(statuses[i].description));
    }
}

// Looks up the typed code and sets lblDescription. An empty, refused or unknown code clears the
// label, which stops cmdAdd_Click from adding it.
void rptInfantProblem::txtProblemCodeID_LostFocus() {
    RunGuarded(objectName(), QStringLiteral("txtProblemCodeID_LostFocus"), [this] {
        const QString code = txtProblemCodeID->text().trimmed();
        if (code.isEmpty()) return lblDescription->clear();
        if (code.contains(u'\'')) {
            MsgBox(QStringLiteral("Problem Code ID cannot contain the single quote character (')."), vbOKOnly);
            return lblDescription->clear();
        }
        auto row = OpenReadOnly(QStringLiteral("select ProblemCodeID, Description from ProblemCodes where ProblemCodeID = $1"),
                                {txtProblemCodeID->text()});
        if (row->eof()) {
            MsgBox(QStringLiteral("Problem Code ID does not exist."), vbOKOnly);
            return lblDescription->clear();
        }
        lblDescription->setText(NullToString((*row)[1].Value()));
        // Takes over the spelling stored in the table, so that the exact comparison in
        // cmdAdd_Click works on one form of each code. setText does not emit editingFinished, so
        // the lookup does not start again.
        txtProblemCodeID->setText(NullToString((*row)[0].Value()));
    });
}

void rptInfantProblem::imgProblemCodeID_Click() {
    RunGuarded(objectName(), QStringLiteral("imgProblemCodeID_Click"), [this] {
        // Cleared before the search so that a result left by an earlier one cannot be taken for a
        // new choice.
        gFindResultID.clear();
        ShowRegisteredScreen(QStringLiteral("frmProblemFindID"));
        // An empty result leaves a code that was already typed in place. The lookup below then
        // runs in either case, because setText alone would leave the old description showing.
        if (txtProblemCodeID->text().trimmed().isEmpty() || !gFindResultID.isEmpty())
            txtProblemCodeID->setText(gFindResultID);
        txtProblemCodeID_LostFocus();
    });
}

// Relies on the description left by the last lookup: with an empty label nothing is added and no
// message appears. The focus returns to the code field in every case, ready for the next entry.
void rptInfantProblem::cmdAdd_Click() {
    if (!lblDescription->text().trimmed().isEmpty()) {
        const QString code = txtProblemCodeID->text();
        if (selectionCodes().contains(code))
            MsgBox(QStringLiteral("Problem ID %1 is already on the list.").arg(code), vbOKOnly, kErrorTitle);
        else
            appendRow(code, lblDescription->text());
    }
    txtProblemCodeID->setFocus();
}

// Adds at the end without checking for duplicates, which is left to the caller. Both cells must
// get an item, since selectionCodes dereferences the one in column 0; the table owns the items.
void rptInfantProblem::appendRow(const QString& code, const QString& description) {
    const int row = Tgrid1->rowCount();
    Tgrid1->insertRow(row);
    Tgrid1->setItem(row, 0, new QTableWidgetItem(code));
    Tgrid1->setItem(row, 1, new QTableWidgetItem(description));
}

void rptInfantProblem::imgDelete_Click() {
    // currentRow is -1 when no cell is current, for example on an empty list, and the user is then
    // asked to select an item.
    const int row = Tgrid1->currentRow();
    if (row < 0 || row >= Tgrid1->rowCount())
        return void(MsgBox(QStringLiteral("You must select an item from the list before pressing the delete button."), vbOKOnly));
    Tgrid1->removeRow(row);
}

QStringList rptInfantProblem::selectionCodes() const {
    QStringList codes;
    for (int i = 0; i < Tgrid1->rowCount(); ++i) codes << Tgrid1->item(i, 0)->text();
    return codes;
}

// Hiding the frame does not empty the list, so the codes are still there when the user switches
// back. Until then cmdReport_Click ignores them.
void rptInfantProblem::optSelect_Click() {
    const bool useList = optSelect[0]->isChecked();
    fmeSelect->setVisible(useList);
    mnuFile->setEnabled(useList);
}

// Index 0 shows the onset dates and any other index the admit dates. All four boxes are cleared
// first, so a switch discards the dates entered. The end date starts as today, while the start
// date stays empty and has to be entered before the report will run.
void rptInfantProblem::optDateRange_Click(int index) {
    for (NullableDateBox* box : {dtFromOnset, dtToOnset, dtFromAdmit, dtToAdmit}) {
        box->clear();
        box->setVisible(false);
    }
    NullableDateBox* from = index == 0 ? dtFromOnset : dtFromAdmit;
    NullableDateBox* to = index == 0 ? dtToOnset : dtToAdmit;
    from->setVisible(true);
    to->setVisible(true);
    to->setDate(QDate::currentDate());
}

SelectionListAccess rptInfantProblem::selectionAccess() {
    // Both functions capture this, and title points to a control of the screen, so the access
    // object must not be used after the screen is gone.
    SelectionListAccess access;
    access.title = txtReportTitle;
    access.codes = [this] { return selectionCodes(); };
    access.replaceList = [this](const QVector<SelectionRow>& rows) {
        // Replaces the list instead of adding to it. Clearing the code field does not trigger the
        // lookup, so it is called by hand to remove the old description, which could otherwise be
        // added with an empty code.
        Tgrid1->setRowCount(0);
        txtProblemCodeID->clear();
        txtProblemCodeID_LostFocus();
        for (const SelectionRow& row : rows) appendRow(row.code, row.description);
    };
    return access;
}

// Checks the dates, title, codes and statuses in that order and stops at the first problem, before
// any query is run. Only then does it work out the percentage, build the formula and open the
// preview.
void rptInfantProblem::cmdReport_Click() {
    const bool activity = optDateRange[0]->isChecked();
    NullableDateBox* from = activity ? dtFromOnset : dtFromAdmit;
    NullableDateBox* to = activity ? dtToOnset : dtToAdmit;
    if (activity) {
        if (from->isEmpty()) return void(refuse(QStringLiteral("Period start date must be entered ."), from));
        if (to->isEmpty()) return void(refuse(QStringLiteral("Period end date must be entered ."), to));
        // Equal dates pass, so a period can be a single day.
        if (from->date() > to->date())
            return void(refuse(QStringLiteral("The period start date must not be greater than the period end date."), from));
    } else {
        if (from->isEmpty()) return void(refuse(QStringLiteral("From admit date must be entered ."), from));
        if (to->isEmpty()) return void(refuse(QStringLiteral("To admit date must be entered ."), to));
        if (from->date() > to->date())
            return void(refuse(QStringLiteral("The from admit date must not be greater than the to admit date."), from));
    }
    const QString title = txtReportTitle->text();
    if (title.trimmed().isEmpty()) return void(refuse(QStringLiteral("A report description must be entered."), txtReportTitle));
    if (title.contains(u'\''))
        return void(refuse(QStringLiteral("The report description cannot contain the single quote (') character."),
                           txtReportTitle));
    // In show-all mode the codes stay empty even if the hidden list has rows. In list mode the
    // check below guarantees at least one code, which the "in (...)" clause needs.
    const bool useList = optSelect[0]->isChecked();
    const QStringList codes = useList ? selectionCodes() : QStringList();
    if (useList && codes.isEmpty())
        return void(refuse(QStringLiteral("You have selected to search for specific diagnoses yet none have been entered on"
                                          " the selection list. At least one diagnosis must be entered if you select the"
                                          " 'Use diagnosis selection list option'.")));
    // The statuses apply in both modes, so this check does not depend on useList.
    QStringList statuses;
    for (int i = 0; i < grdStatuses->rowCount(); ++i)
        if (grdStatuses->item(i, 0)->checkState() == Qt::Checked)
            statuses << grdStatuses->item(i, 0)->data(Qt::UserRole).toString();
    if (statuses.isEmpty()) return void(refuse(QStringLiteral("At least one diagnosis status must be selected.")));

    // The lambda captures the local variables by reference, so it has to finish before this method
    // returns.
    RunGuarded(objectName(), QStringLiteral("cmdReport_Click"), [&] {
        const QDateTime start(from->date(), QTime(0, 0));
        const QDateTime end(to->date(), QTime(0, 0));
        QString percent;
        if (useList) {
            // The base of the percentage: infants on service, each counted once however many stays
            // they had. For a period of 1 to 31 March, an infant admitted on 20 February counts if
            // discharged on 5 March or not yet discharged, but not if discharged on 25 February.
            // In admit mode only the admission date matters.
            const long total = NullToLong(
                OpenReadOnly(activity ? QStringLiteral("select count(distinct PatientID) as totinfants from ListInfantHospitalStays"
                                                       " where OrgID = $1 and ((AdmitDate >= $2 and AdmitDate <= $3) or"
                                                       " (AdmitDate < $2 and (DischargeDate is null or DischargeDate >= $2)))")
                                      : QStringLiteral("select count(distinct PatientID) as totinfants from ListInfantHospitalStays"
                                                       " where OrgID = $1 and AdmitDate >= $2 and AdmitDate <= $3"),
                             {gOrgID, start, end})
                    ->field(QStringLiteral("totinfants"))
                    .Value());
            // The order of the values must match the numbering. With 3 codes and 2 statuses, $1 to
            // $3 are the organisation and the dates, $4 to $6 the codes and $7 to $8 the statuses.
            QVariantList values{gOrgID, start, end};
            const QString codeList = placeholders(4, int(codes.size()));
            for (const QString& code : codes) values << code;
            const QString statusList = placeholders(4 + int(codes.size()), int(statuses.size()));
            for (const QString& status : statuses) values << status;
            // For a period starting on 1 March, a diagnosis identified on 20 February counts if
            // resolved on 5 March but not if resolved on 25 February. If it was never resolved,
            // the stay decides: a discharge before 1 March rules it out. In admit mode a problem
            // without a matching stay drops out, because comparing a null AdmitDate is never true.
            const QString period =
                activity ? QStringLiteral("((p.DateIdentified >= $2 and p.DateIdentified <= $3) or (p.DateIdentified < $2 and"
                                          " p.DateResolved is null and (s.DischargeDate is null or s.DischargeDate >= $2)) or"
                                          " (p.DateIdentified < $2 and p.DateResolved >= $2))")
                         : QStringLiteral("(s.AdmitDate >= $2 and s.AdmitDate <= $3)");
            // With no infants on service the count is set to 0 without running the second query.
            const long count =
                total == 0 ? 0
                           : NullToLong(OpenReadOnly(QStringLiteral("select count(distinct p.PatientID) as ReportCount from"
                                                                    " InfantProblems p left outer join ListInfantHospitalStays s"
                                                                    " on p.OrgID = s.OrgID and p.AdmitID = s.AdmitID where"
                                                                    " p.OrgID = $1 and %1 and p.ProblemCodeID in (%2) and"
                                                                    " p.DiagnosisStatusCodeID in (%3)")
                                                         .arg(period, codeList, statusList),
                                                     values)
                                            ->field(QStringLiteral("ReportCount"))
                                            .Value());
            percent = PercentFormulaText(SelectionKind::Problems, !activity, total, PercentOfInfants(count, total));
        } else {
            // Show-all mode has no chosen diagnoses to take a share of, so no counts are run. The
            // report formula is still set, to a pair of quotes.
            percent = QStringLiteral("\"\"");
        }
        // The report picks its rows with this formula, while the SQL above feeds only the
        // percentage, so a change to the code, status or period rules has to be made in both. The
        // parts are joined without a connector here, so each helper's text must bring its own.
        const QString formula = QStringLiteral("({Infants.OrgID} = ") + QuoteForReportFormula(gOrgID) + u')'
                                + (useList ? FormulaCodeCriterion(SelectionKind::Problems, codes) : QString())
                                + (activity ? FormulaActivityPeriod(SelectionKind::Problems, from->date(), to->date())
                                            : FormulaAdmitPeriod(from->date(), to->date()))
                                + FormulaStatusCriterion(statuses);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto runner = openReportOrTell(reportsFolderFile(QStringLiteral("\\problems by infant.rpt")), vbOKOnly);
        // Restored before the null check, so a report that did not open does not leave the wait
        // cursor on.
        QApplication::restoreOverrideCursor();
        if (!runner) return;
        runner->SetSelectionFormula(formula);
        runner->SetFormula(QStringLiteral("percent problems"), percent);
        runner->SetFormula(QStringLiteral("HospitalName"), QuoteForReportFormula(gHospitalName));
        runner->SetFormula(QStringLiteral("OrgID"), QuoteForReportFormula(gOrgID));
        // The period and its meaning are added so that the printout shows which of the two date
        // options was used. Dates follow the short format of the default locale.
        const QString reportTitle = title
                                    + (activity ? QStringLiteral(" (Diagnosis active during ")
                                                : QStringLiteral(" (Patient admitted during "))
                                    + QLocale().toString(from->date(), QLocale::ShortFormat) + QStringLiteral(" - ")
                                    + QLocale().toString(to->date(), QLocale::ShortFormat) + u')';
        runner->SetReportTitle(reportTitle);
        runner->SetViewerOptions(2, reportTitle);
        runner->ShowPreview(true, true);
    });
}

// Must be called before the screen can be opened by this name. The factory builds a new screen on
// each call, so no choices carry over from an earlier one.
void registerRptInfantProblem() {
    RegisterScreen(QStringLiteral("rptInfantProblem"), [] { return std::make_unique<rptInfantProblem>(); });
}

} // namespace tavrel

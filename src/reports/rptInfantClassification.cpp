/*
 * Lets the user choose which infants and which classifications a report covers, and turns those
 * choices into a selection formula for a report file. Form_Load sets the default options and fills
 * the classification table from the database; the two option handlers then enable or disable the
 * date boxes and the table to match. cmdRun_Click reads the controls afresh, so the controls
 * themselves are the only record of the choices. The report does the selecting of infants: this
 * code reads just the classifier list and the server's date.
 */
#include "reports/rptInfantClassification.h"

#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "core/modReports.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "reports/rptReportScreens.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kErrorTitle = QStringLiteral("Error Message");

// The report formula takes a date as month/day/year between # signs, so 5 March 2024 becomes
// #03/05/2024#.
QString formulaDate(const QDate& date) { return u'#' + date.toString(QStringLiteral("MM/dd/yyyy")) + u'#'; }

// Stacks the options in a titled box in the order given. Adding them to the layout makes the box
// their parent, so they are deleted with it.
QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, std::initializer_list<QWidget*> options) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (QWidget* option : options) {
        layout->addWidget(option);
        // Radio buttons join the group, which lets just one of them be checked at a time; another
        // kind of widget would be laid out but not grouped.
        if (auto* radio = qobject_cast<QRadioButton*>(option)) group->addButton(radio);
    }
    return box;
}

} // namespace

// Builds the controls first, then places them, then connects them. No option is checked and no
// classification is loaded here: Form_Load does both.
rptInfantClassification::rptInfantClassification(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("rptInfantClassification"));
    setWindowTitle(QStringLiteral("Infant Classifications"));
    optReport[1] = createControl<QRadioButton>("optReport1", QStringLiteral("Infants by Classification"));
    optReport[1]->setToolTip(QStringLiteral("List of all the classifications being used with a list of infants within each"
                                            " classification"));
    optReport[0] = createControl<QRadioButton>("optReport0", QStringLiteral("Classifications For Infants"));
    optReport[0]->setToolTip(QStringLiteral("All infants that have been classified, along with every classification they"
                                            " have been given"));
    optServiceStay[0] = createControl<QRadioButton>("optServiceStay0", QStringLiteral("All Infants Currently On Service"));
    optServiceStay[1] =
        createControl<QRadioButton>("optServiceStay1", QStringLiteral("All Infants Admitted During The Following Dates:"));
    optClassifications[0] = createControl<QRadioButton>("optClassifications0", QStringLiteral("All Classifications"));
    optClassifications[1] = createControl<QRadioButton>("optClassifications1", QStringLiteral("Only the following:"));
    dtStartDate = createControl<NullableDateBox>("dtStartDate");
    dtEndDate = createControl<NullableDateBox>("dtEndDate");
    grdClassifications = new QTableWidget(0, 2, this);
    grdClassifications->setObjectName(QStringLiteral("grdClassifications"));
    grdClassifications->setHorizontalHeaderLabels({QStringLiteral("Present"), QStringLiteral("Classification")});
    grdClassifications->horizontalHeader()->setStretchLastSection(true);
    grdClassifications->verticalHeader()->hide();
    cmdRun = createControl<QPushButton>("cmdRun", QStringLiteral("Run Report"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    createHelpButton();

    auto* dates = new QGridLayout;
    dates->addWidget(new QLabel(QStringLiteral("From:"), this), 0, 0);
    dates->addWidget(dtStartDate, 0, 1);
    dates->addWidget(new QLabel(QStringLiteral("To:"), this), 1, 0);
    dates->addWidget(dtEndDate, 1, 1);
    auto* layout = new QVBoxLayout(this);
    auto* heading = createControl<QLabel>("lblReportTitle", QStringLiteral("Infant Classifications"));
    layout->addWidget(heading);
    layout->addWidget(frame(this, "Frame1", QStringLiteral("Report"), {optReport[1], optReport[0]}));
    QGroupBox* frame2 = frame(this, "Frame2", QStringLiteral("Date Selection"), {optServiceStay[0], optServiceStay[1]});
    // The cast holds because frame() gives its boxes a QVBoxLayout; a different layout there would
    // break this line without a compile error.
    static_cast<QVBoxLayout*>(frame2->layout())->addLayout(dates);
    layout->addWidget(frame2);
    QGroupBox* frame3 = frame(this, "Frame3", QStringLiteral("Classifications"), {optClassifications[0], optClassifications[1]});
    frame3->layout()->addWidget(grdClassifications);
    layout->addWidget(frame3);
    layout->addLayout(createButtonRow({cmdRun, cmdClose}));

    // clicked is emitted when the user clicks, not when code calls setChecked, which is why
    // Form_Load calls both handlers itself.
    for (QRadioButton* option : optServiceStay) connect(option, &QRadioButton::clicked, this, [this] { optServiceStay_Click(); });
    for (QRadioButton* option : optClassifications)
        connect(option, &QRadioButton::clicked, this, [this] { optClassifications_Click(); });
    connect(cmdRun, &QPushButton::clicked, this, [this] { cmdRun_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

// The options are checked before their handlers run, because the handlers read the checked state.
// Get_Classifications comes before optClassifications_Click so that the handler finds the rows it
// has to untick.
void rptInfantClassification::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [this] {
        optReport[1]->setChecked(true);
        optServiceStay[0]->setChecked(true);
        optClassifications[0]->setChecked(true);
        optServiceStay_Click();
        Get_Classifications();
        optClassifications_Click();
        setWindowTitle(QStringLiteral("Infant Classifications   -  LOGGED IN USERID: ") + gUserID);
    });
}

// Fills the table with the active classifiers that apply to infants, sorted by description, one
// unticked row each. Both cells of a row are always set, so other methods use item(i, 0) without a
// null test.
void rptInfantClassification::Get_Classifications() {
    auto rows = OpenReadOnly(QStringLiteral("select CodeClassifierID, Description from CodeClassifiers where Infants <> 0 and"
                                            " Active <> 0 order by Description"));
    // Emptied first, so that loading again replaces the rows instead of doubling them.
    grdClassifications->setRowCount(0);
    for (; !rows->eof(); rows->MoveNext()) {
        const QString key = NullToString((*rows)[0].Value());
        const int row = grdClassifications->rowCount();
        grdClassifications->insertRow(row);
        auto* box = new QTableWidgetItem;
        // Leaving out the editable flag means that the cell can be ticked but not typed in.
        box->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        box->setCheckState(Qt::Unchecked);
        // The key is kept as the database spells it, since cmdRun_Click puts this value in the
        // formula; only the visible text is upper-cased. Key "ab1" with description "Jaundice"
        // shows as "Jaundice  (AB1)".
        box->setData(Qt::UserRole, key);
        grdClassifications->setItem(row, 0, box);
        grdClassifications->setItem(row, 1,
                                    new QTableWidgetItem(NullToString((*rows)[1].Value()) + QStringLiteral("  (")
                                                         + key.toUpper() + u')'));
    }
}

void rptInfantClassification::optServiceStay_Click() {
    const bool range = optServiceStay[1]->isChecked();
    dtStartDate->setEnabled(range);
    dtEndDate->setEnabled(range);
}

// Going back to all classifications clears the ticks, so a later return to the chosen ones starts
// from an empty choice.
void rptInfantClassification::optClassifications_Click() {
    const bool chosen = optClassifications[1]->isChecked();
    grdClassifications->setEnabled(chosen);
    if (!chosen)
        for (int i = 0; i < grdClassifications->rowCount(); ++i) grdClassifications->item(i, 0)->setCheckState(Qt::Unchecked);
}

// Checks the range in the order the user fills it in and stops at the first problem, with the
// focus on the box to correct. It applies only when the admission range is chosen.
bool rptInfantClassification::ValidateDates() {
    auto refuse = [](const QString& message, QWidget* focus) {
        MsgBox(message, vbOKOnly, kErrorTitle);
        focus->setFocus();
        return false;
    };
    if (dtStartDate->isEmpty()) return refuse(QStringLiteral("Start date must be entered."), dtStartDate);
    if (dtEndDate->isEmpty()) return refuse(QStringLiteral("End date must be entered."), dtEndDate);
    // Equal dates pass, which gives a range of one day.
    if (dtStartDate->date() > dtEndDate->date())
        return refuse(QStringLiteral("End date cannot be earlier than start date."), dtEndDate);
    return true;
}

// Collects the choices into two texts side by side: formula, which selects the records, and
// criteria, which tells the reader of the report what was selected.
void rptInfantClassification::cmdRun_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdRun_Click"), [this] {
        const bool range = optServiceStay[1]->isChecked();
        // The dates are checked only for the admission range; with the other option the boxes are
        // disabled and their content plays no part.
        if (range && (!NullableDateBox::checkBoxes({dtStartDate, dtEndDate}) || !ValidateDates())) return;
        const QString file = optReport[1]->isChecked() ? QStringLiteral("\\infant classifications by classification.rpt")
                                                       : QStringLiteral("\\infant classifications by infant.rpt");
        // Each ticked key is quoted here, so the list can later be joined straight into the
        // formula.
        QStringList chosen;
        for (int i = 0; i < grdClassifications->rowCount(); ++i)
            if (grdClassifications->item(i, 0)->checkState() == Qt::Checked)
                chosen << QuoteForReportFormula(grdClassifications->item(i, 0)->data(Qt::UserRole).toString());
        QString criteria;
        // Ties each classification to the hospital stays of the same infant. It ends in "and", so
        // one of the two date conditions below must follow.
        QString formula = QStringLiteral("{ListInfantClassifications.PatientID} = {ListInfantHospitalStays.PatientID} and  ");
        if (!range) {
            // The date comes from the server, not from the workstation. With 03/05/2024 as today,
            // an infant admitted on 03/01 is included when not yet discharged or when discharged
            // on 03/05 or later, but not when discharged on 03/04.
            const QString today = formulaDate(GetServerDateTime().date());
            criteria = QStringLiteral("Infants currently on service");
            formula += QStringLiteral(" {ListInfantHospitalStays.AdmitDate} <= ") + today
                       + QStringLiteral(" and  ( isnull({ListInfantHospitalStays.DischargeDate}) or "
                                        " ({ListInfantHospitalStays.DischargeDate} >= ")
                       + today + QStringLiteral("))");
        } else {
            const QString start = dtStartDate->date().toString(QStringLiteral("MM/dd/yyyy"));
            const QString end = dtEndDate->date().toString(QStringLiteral("MM/dd/yyyy"));
            criteria = QStringLiteral("Infants admitted from ") + start + QStringLiteral(" to ") + end;
            // Both ends belong to the range, and only the admission date counts: an infant
            // admitted before the start is left out even if the stay lasted into the range.
            formula += QStringLiteral(" {ListInfantHospitalStays.AdmitDate} <= #") + end
                       + QStringLiteral("# and  {ListInfantHospitalStays.AdmitDate} >= #") + start + QStringLiteral("#  ");
        }
        if (optClassifications[1]->isChecked()) {
            criteria += QStringLiteral(", Selected Classifications");
            // Stops before the report is opened, since an empty choice would leave the formula
            // with an empty list in brackets.
            if (chosen.isEmpty()) return void(MsgBox(QStringLiteral("Select at least one classification."), vbOKOnly,
                                                     QStringLiteral("Error")));
            formula += QStringLiteral(" and {ListInfantClassifications.CodeClassifierId} in [") + chosen.join(QStringLiteral(", "))
                       + u']';
        }
        // Override cursors stack, so this needs exactly one restore. It comes before the test of
        // runner, so the cursor is put back whether or not the report opened.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto runner = openReportOrTell(reportsFolderFile(file), vbOKOnly);
        QApplication::restoreOverrideCursor();
        if (!runner) return;
        runner->SetSelectionFormula(formula);
        // These fields take formula text rather than plain values, hence the quoting of each
        // string.
        runner->SetFormula(QStringLiteral("HospitalName"), QuoteForReportFormula(gHospitalName));
        runner->SetFormula(QStringLiteral("CurrentUserID"), QuoteForReportFormula(gUserID));
        runner->SetFormula(QStringLiteral("SelectionCriteriaHeader"), QuoteForReportFormula(criteria));
        runner->SetFormula(QStringLiteral("OrgID"), QuoteForReportFormula(gOrgID));
        runner->SetViewerOptions(2, QStringLiteral("Infant Classifications Report"));
        ShowReportOrTell([&] { runner->ShowPreview(true, true); });
    });
}

// Gives the registry a factory, so a screen is built when it is asked for and not at registration.
void registerRptInfantClassification() {
    RegisterScreen(QStringLiteral("rptInfantClassification"), [] { return std::make_unique<rptInfantClassification>(); });
}

} // namespace tavrel

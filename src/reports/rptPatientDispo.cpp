/*
 * Builds the record selection for the disposition report from the boxes the user ticks, then hands
 * it to the standard report call. A press of Print Preview checks the screen, copies the controls
 * into a DispositionChoices, and dispositionFormula turns that plain struct into one text without
 * touching a widget. The text and the title travel in the globals gReportSelectionFormula and
 * gReportTitle, so both must be set before the call. The destination lists are filled once, in the
 * constructor, from recordsets that must already be open.
 */
#include "reports/rptPatientDispo.h"

#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ScreenRegistry.h"
#include "core/modErrorHandling.h"
#include "core/modReports.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "reports/rptReportScreens.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Ends in an equals sign, so whatever is appended must be a finished, quoted value.
const QString kDisposition = QStringLiteral("{ListInfantDischargeDetail.DischargeDispositionCodeID} = ");

// The year, month, day order is spelled out as numbers, so no regional date format plays a part: 5
// March 2024 becomes Date(2024, 3, 5).
QString formulaDate(const QDate& d) { return QStringLiteral("Date(%1, %2, %3)").arg(d.year()).arg(d.month()).arg(d.day()); }

// A disposition with its destination when one is chosen; the id is a quoted value of the formula.
QString destinationCondition(const char* code, const char* column, const QString& id) {
    const QString disposition = kDisposition + QuoteForReportFormula(QString::fromLatin1(code));
    // A blank id leaves the destination open: the disposition alone matches, wherever the infant
    // went.
    if (id.trimmed().isEmpty()) return disposition;
    // The brackets hold the two tests together, because the caller joins this text to others with
    // "or". Code LTCare with id 12 gives one bracketed pair: the disposition is LTCare and
    // TransLTCareProviderID is 12.
    return u'(' + disposition + QStringLiteral(" and {ListInfantDischargeDetail.") + QLatin1String(column) +
           QStringLiteral("} = ") + QuoteForReportFormula(id) + u')';
}

// Gives a range with both ends included, or nothing when there is no start, even if an end is set.
// The text begins with "and", so it can only follow another condition. A start without an end
// means that single day: from 5 March 2024 alone yields >= Date(2024, 3, 5) and <= Date(2024, 3,
// 5). The screen refuses half-filled pairs, so this fallback serves other callers.
QString rangeCondition(const char* field, const std::optional<QDate>& from, const std::optional<QDate>& to) {
    if (!from) return {};
    return QStringLiteral("  and {%1} >= ").arg(QLatin1String(field)) + formulaDate(*from) +
           QStringLiteral(" and {%1} <= ").arg(QLatin1String(field)) + formulaDate(to.value_or(*from));
}

} // namespace

// At least one disposition must be set, otherwise the second pair of brackets would be empty;
// cmdReport_Click checks this beforehand. Home and Died without dates give the site test, then
// "and", then the bracketed Home test "or" Died test. A destination id is read only when its own
// disposition is set, so a leftover id does no harm.
QString dispositionFormula(const DispositionChoices& c) {
    QStringList conditions;
    if (c.home) conditions << kDisposition + QStringLiteral("'Home' ");
    if (c.longTerm) conditions << destinationCondition("LTCare", "TransLTCareProviderID", c.longTermID);
    if (c.otherAgency) conditions << destinationCondition("OthrAgncy", "TransOtherAgencyID", c.otherAgencyID);
    if (c.otherDept) conditions << destinationCondition("OtherDept", "DischargedToDeptID", c.otherDeptID);
    if (c.otherHospital) conditions << destinationCondition("OtherHosp", "HospitalIDTransferedTo", c.hospitalID);
    if (c.died) conditions << kDisposition + QStringLiteral("'Died' ");
    // The brackets around the joined dispositions make the site and the date ranges apply to all
    // of them, not just to the neighbouring one. The two range texts bring their own "and", or are
    // empty.
    return QStringLiteral("({ListInfantDischargeDetail.OrgID} = ") + QuoteForReportFormula(gOrgID) + QStringLiteral(") and (") +
           conditions.join(QStringLiteral(" or ")) + u')' + rangeCondition("InfantAdmits.AdmitDate", c.fromAdmit, c.toAdmit) +
           rangeCondition("ListInfantDischargeDetail.dischargeDate", c.fromDischarge, c.toDischarge);
}

rptPatientDispo::rptPatientDispo(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("rptPatientDispo"));
    setWindowTitle(QStringLiteral("Patient Disposition Report"));
    chkHome = createControl<QCheckBox>("chkHome", QStringLiteral("Home"));
    chkLongTerm = createControl<QCheckBox>("chkLongTerm", QStringLiteral("Long term care provider"));
    chkOtherAgency = createControl<QCheckBox>("chkOtherAgency", QStringLiteral("Other agency"));
    chkOtherDept = createControl<QCheckBox>("chkOtherDept", QStringLiteral("Other department"));
    chkOtherHospital = createControl<QCheckBox>("chkOtherHospital", QStringLiteral("Other hospital"));
    chkDied = createControl<QCheckBox>("chkDied", QStringLiteral("Died"));
    cmbLongTermProvider = createControl<DataCombo>("cmbLongTermProvider");
    cmbOtherAgency = createControl<DataCombo>("cmbOtherAgency");
    cmbOtherDept = createControl<DataCombo>("cmbOtherDept");
    cmbHospital = createControl<DataCombo>("cmbHospital");
    chkReportType[0] = createControl<QRadioButton>("chkReportType0", QStringLiteral("Detailed list"));
    chkReportType[1] = createControl<QRadioButton>("chkReportType1", QStringLiteral("Mailing labels"));
    // One type is chosen from the start. Later code asks only whether the first button is checked
    // and takes anything else as mailing labels.
    chkReportType[0]->setChecked(true);
    txtReportTitle = createControl<QLineEdit>("txtReportTitle");
    dtFromAdmit = createControl<NullableDateBox>("dtFromAdmit");
    dtToAdmit = createControl<NullableDateBox>("dtToAdmit");
    dtFromDischarge = createControl<NullableDateBox>("dtFromDischarge");
    dtToDischarge = createControl<NullableDateBox>("dtToDischarge");
    cmdReport = createControl<QPushButton>("cmdReport", QStringLiteral("Print Preview"));
    cmdSelectAll = createControl<QPushButton>("cmdSelectAll", QStringLiteral("Select All"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));
    createHelpButton();

    auto* layout = new QVBoxLayout(this);
    auto* dispositions = new QGroupBox(QStringLiteral("Dispositions "), this);
    auto* grid = new QGridLayout(dispositions);
    grid->addWidget(chkHome, 0, 0);
    grid->addWidget(chkLongTerm, 1, 0);
    grid->addWidget(cmbLongTermProvider, 1, 1);
    grid->addWidget(chkOtherAgency, 2, 0);
    grid->addWidget(cmbOtherAgency, 2, 1);
    grid->addWidget(chkOtherDept, 3, 0);
    grid->addWidget(cmbOtherDept, 3, 1);
    grid->addWidget(chkOtherHospital, 4, 0);
    grid->addWidget(cmbHospital, 4, 1);
    grid->addWidget(chkDied, 5, 0);
    layout->addWidget(dispositions);
    auto* type = new QGroupBox(QStringLiteral("Report Type"), this);
    auto* typeRow = new QHBoxLayout(type);
    typeRow->addWidget(chkReportType[0]);
    typeRow->addWidget(chkReportType[1]);
    typeRow->addWidget(new QLabel(QStringLiteral("(Avery 5160)"), this));
    layout->addWidget(type);
    layout->addWidget(new QLabel(QStringLiteral("Report Description"), this));
    layout->addWidget(txtReportTitle);
    auto* timeframe = new QGroupBox(QStringLiteral("Timeframe"), this);
    auto* dates = new QGridLayout(timeframe);
    dates->addWidget(new QLabel(QStringLiteral("Admitted: "), this), 0, 0);
    dates->addWidget(dtFromAdmit, 0, 1);
    dates->addWidget(dtToAdmit, 0, 2);
    dates->addWidget(new QLabel(QStringLiteral("Discharged:"), this), 1, 0);
    dates->addWidget(dtFromDischarge, 1, 1);
    dates->addWidget(dtToDischarge, 1, 2);
    layout->addWidget(timeframe);
    layout->addLayout(createButtonRow({cmdReport, cmdSelectAll, cmdCancel}));

    // The destination lists show what the dispatcher prepared in their commands.
    const std::tuple<DataCombo*, const char*, const char*, const char*> lists[] = {
        {cmbHospital, "Hospitals", "Name", "HospitalID"},
        {cmbLongTermProvider, "LongTermProviders", "Name", "LongTermProviderID"},
        {cmbOtherAgency, "OtherAgencies", "Name", "OtherAgencyID"},
        {cmbOtherDept, "Departments", "DeptName", "DepartmentID"},
    };
    // The entries name the combo, the command, the column shown and the column kept as the bound
    // value. That bound value is what ends up in the formula.
    for (const auto& [combo, command, shows, bound] : lists) {
        Recordset& rs = DE1().rs(QString::fromLatin1(command));
        // A recordset that is not open leaves its combo unfilled and the screen still usable;
        // ticking that disposition then selects it for any destination.
        if (rs.isOpen()) fillCombo(combo, rs, QString::fromLatin1(shows), QString::fromLatin1(bound));
    }
    // Lets eventFilter below see the key presses of this combo before the combo does.
    cmbHospital->installEventFilter(this);
    // Unticking the disposition also drops the hospital, so ticking it again starts without a
    // destination.
    connect(chkOtherHospital, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) cmbHospital->setBoundText(QVariant());
    });
    connect(cmdReport, &QPushButton::clicked, this, [this] { cmdReport_Click(); });
    connect(cmdSelectAll, &QPushButton::clicked, this, [this] { cmdSelectAll_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// The Delete key takes back the hospital choice. Returning true ends the event here, so the combo
// does not handle the key as well; other events go on to the base class.
bool rptPatientDispo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cmbHospital && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        cmbHospital->setBoundText(QVariant());
        return true;
    }
    return Screen::eventFilter(watched, event);
}

// Ticks the dispositions but leaves the destination lists as they are, so a destination already
// chosen still narrows its disposition.
void rptPatientDispo::cmdSelectAll_Click() {
    for (QCheckBox* box : {chkHome, chkLongTerm, chkOtherAgency, chkOtherDept, chkOtherHospital, chkDied}) box->setChecked(true);
}

// Copies the screen's state without judging it; the checks belong to cmdReport_Click, which must
// have passed first. The result stays in SelectionFormula.
void rptPatientDispo::Build_Disposition_Formula() {
    // An empty box becomes "no date" and not some default day, which is how rangeCondition knows
    // to leave the range out.
    auto date = [](NullableDateBox* box) { return box->isEmpty() ? std::nullopt : std::optional<QDate>(box->date()); };
    auto value = [](DataCombo* c) { return NullToString(c->BoundText()); };
    DispositionChoices c;
    c.home = chkHome->isChecked();
    c.longTerm = chkLongTerm->isChecked();
    c.otherAgency = chkOtherAgency->isChecked();
    c.otherDept = chkOtherDept->isChecked();
    c.otherHospital = chkOtherHospital->isChecked();
    c.died = chkDied->isChecked();
    c.longTermID = value(cmbLongTermProvider);
    c.otherAgencyID = value(cmbOtherAgency);
    c.otherDeptID = value(cmbOtherDept);
    c.hospitalID = value(cmbHospital);
    c.fromAdmit = date(dtFromAdmit);
    c.toAdmit = date(dtToAdmit);
    c.fromDischarge = date(dtFromDischarge);
    c.toDischarge = date(dtToDischarge);
    SelectionFormula = dispositionFormula(c);
}

// The checks stop at the first failure, with one message at a time, and nothing global is changed
// until all have passed.
void rptPatientDispo::cmdReport_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdReport_Click"), [this] {
        auto refuse = [](const char* message) { MsgBox(QString::fromLatin1(message), vbOKOnly, QStringLiteral("Error Message")); };
        bool any = false;
        for (QCheckBox* box : {chkHome, chkLongTerm, chkOtherAgency, chkOtherDept, chkOtherHospital, chkDied})
            any = any || box->isChecked();
        if (!any) return refuse("At least one disposition must be checked.");
        // Comes before the dates are read below, so that the comparisons work on boxes whose
        // content has been accepted.
        if (!NullableDateBox::checkBoxes({dtFromAdmit, dtToAdmit, dtFromDischarge, dtToDischarge})) return;
        const bool detailed = chkReportType[0]->isChecked();
        // Mailing labels can go without a title; the detailed list cannot.
        if (detailed && txtReportTitle->text().isEmpty()) {
            refuse("Report title must be entered.");
            txtReportTitle->setFocus();
            return;
        }
        // The two sides differ exactly when one box is filled and the other is not. Both empty is
        // allowed and means no limit on admission.
        if (dtFromAdmit->isEmpty() != dtToAdmit->isEmpty()) return refuse("Both From and To admit dates must be entered.");
        // Equal dates pass and select a single day.
        if (!dtFromAdmit->isEmpty() && dtFromAdmit->date() > dtToAdmit->date())
            return refuse("From admit date cannot be later than To admit date.");
        // The same two rules as for admission; the two ranges are independent, and when both are
        // given an infant must meet both.
        if (dtFromDischarge->isEmpty() != dtToDischarge->isEmpty())
            return refuse("Both From and To discharge dates must be entered.");
        if (!dtFromDischarge->isEmpty() && dtFromDischarge->date() > dtToDischarge->date())
            return refuse("From discharge date cannot be later than To discharge date.");

        Build_Disposition_Formula();
        // The call below is given just the file and a flag, so formula and title have to be in the
        // globals by then.
        gReportSelectionFormula = SelectionFormula;
        gReportTitle = txtReportTitle->text();
        CallStandardReportFullParams(
            reportsFolderFile(detailed ? QStringLiteral("\\Infant Dispositions.rpt") : QStringLiteral("\\Infant Dispositions Labels.rpt")),
            true);
    });
}

// The factory builds a new screen whenever it is called, so the destination lists are read again
// at that time.
void registerRptPatientDispo() {
    RegisterScreen(QStringLiteral("rptPatientDispo"), [] { return std::make_unique<rptPatientDispo>(); });
}

} // namespace tavrel

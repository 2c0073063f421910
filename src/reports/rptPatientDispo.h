#pragma once
#include "core/Screen.h"

#include <QDate>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrel {

class DataCombo;
class NullableDateBox;

// The choices of the disposition report.
struct DispositionChoices {
    bool home = false, longTerm = false, otherAgency = false, otherDept = false, otherHospital = false, died = false;
    QString longTermID, otherAgencyID, otherDeptID, hospitalID;   // the lists' values; blank is no choice
    std::optional<QDate> fromAdmit, toAdmit, fromDischarge, toDischarge;
};

// The record selection of the disposition report: the site, the checked
// dispositions (to the chosen destination) joined by "or", and the date ranges.
QString dispositionFormula(const DispositionChoices& choices);

// The patient disposition report screen: detailed list or mailing labels of
// the infants discharged to the chosen destinations.
class rptPatientDispo : public Screen {
    Q_OBJECT
public:
    explicit rptPatientDispo(QWidget* parent = nullptr);

    void cmdReport_Click();
    void cmdSelectAll_Click();
    void cmdCancel_Click() { Unload(); }
    QString helpKey() const override { return QStringLiteral("rptpatientdispo"); }

    QCheckBox* chkHome;
    QCheckBox* chkLongTerm;
    QCheckBox* chkOtherAgency;
    QCheckBox* chkOtherDept;
    QCheckBox* chkOtherHospital;
    QCheckBox* chkDied;
    DataCombo* cmbLongTermProvider;
    DataCombo* cmbOtherAgency;
    DataCombo* cmbOtherDept;
    DataCombo* cmbHospital;
    QRadioButton* chkReportType[2];
    QLineEdit* txtReportTitle;
    NullableDateBox* dtFromAdmit;
    NullableDateBox* dtToAdmit;
    NullableDateBox* dtFromDischarge;
    NullableDateBox* dtToDischarge;
    QPushButton* cmdReport;
    QPushButton* cmdSelectAll;
    QPushButton* cmdCancel;

    QString SelectionFormula;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build_Disposition_Formula();
};

// Makes "rptPatientDispo" known to the screen registry.
void registerRptPatientDispo();

} // namespace tavrel

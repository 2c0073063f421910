#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace tavrel {

class InfantHospitalStay;

// The chart's change of the current admission's general data: its moment,
// doctors, referral, transfer-in data, account number and weights. A change
// of the moment takes the admission's own dependants along.
class frmAdmissionChange : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmAdmissionChange(QWidget* parent = nullptr);
    ~frmAdmissionChange() override;
    void Form_Load() override;
    // Saves the change; the screen stays open with the typed values when refused.
    void cmdSave_Click();
    void cmdCancel_Click();

    QLabel* lblAdmission = nullptr;
    QDateEdit* dtAdmitDate = nullptr;
    QTimeEdit* tmAdmitTime = nullptr;
    QComboBox* cboAttending = nullptr;
    QComboBox* cboResident = nullptr;
    QComboBox* cboPediatrician = nullptr;
    QComboBox* cboReferredBy = nullptr;
    QLineEdit* txtDateTeamReturned = nullptr;
    QComboBox* cboHospTransFrom = nullptr;
    QLineEdit* txtAccountNumber = nullptr;
    QLineEdit* txtAdmitWeight = nullptr;
    QLineEdit* txtWorkingWeight = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    std::unique_ptr<InfantHospitalStay> mStay;
};

// The chart's deletion of the current admission: shows the admission, asks,
// and lists every kind of entry that still blocks it.
class frmAdmissionDelete : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmAdmissionDelete(QWidget* parent = nullptr);
    ~frmAdmissionDelete() override;
    void Form_Load() override;
    void cmdDelete_Click();
    void cmdCancel_Click();

    QLabel* lblAdmission = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    std::unique_ptr<InfantHospitalStay> mStay;
};

} // namespace tavrel

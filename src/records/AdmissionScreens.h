#pragma once
#include "core/BoxesAsRead.h"
#include "core/DateBox.h"
#include "core/TimeBox.h"
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "core/SentSave.h"

#include <QDateTime>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tavrel {

struct LostCommit;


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
    DateBox* dtAdmitDate = nullptr;
    TimeBox* tmAdmitTime = nullptr;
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
    // What the boxes were filled with: the save writes only what the user changed.
    BoxesAsRead mRead;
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
    SentSave mSentDelete;
};

// The chart's hospital discharge of the infant's open admission: the moment,
// the doctors, the disposition and where the infant goes. Every check and
// message is the stay record's own.
class frmHospitalDischarge : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmHospitalDischarge(QWidget* parent = nullptr);
    ~frmHospitalDischarge() override;
    void Form_Load() override;
    // Discharges; the screen stays open with the typed values when refused.
    void cmdDischarge_Click();
    void cmdCancel_Click();

    QLabel* lblAdmission = nullptr;
    DateBox* dtDischargeDate = nullptr;
    TimeBox* tmDischargeTime = nullptr;
    QComboBox* cboDischargeDoctor = nullptr;
    QComboBox* cboDoctorOfRecord = nullptr;
    QComboBox* cboDisposition = nullptr;
    QComboBox* cboLongTermProvider = nullptr;
    QComboBox* cboOtherAgency = nullptr;
    QComboBox* cboToDepartment = nullptr;
    QComboBox* cboToHospital = nullptr;
    QLineEdit* txtAgencyContactName = nullptr;
    QLineEdit* txtAgencyContactPhone = nullptr;
    QLineEdit* txtCauseOfDeath = nullptr;
    QPushButton* cmdDischarge = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void showStoredDischarge();
    // The boxes of the discharge with their captions, in screen order.
    std::vector<std::pair<QWidget*, QString>> dischargeBoxes() const;
    std::unique_ptr<InfantHospitalStay> mStay;
    SentSave mSentDischarge;
    // What the last Discharge sent, box by box (as ShownText gives it).
    std::vector<QString> mSentBoxes;
};

// The chart's change of the current admission in full: its moment, the four
// doctors, referral, transfer-in date, weight, account number, the hospital
// the infant came from and the admission type, with the infant's referral.
class frmAdmissionUpdate : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmAdmissionUpdate(QWidget* parent = nullptr);
    ~frmAdmissionUpdate() override;
    void Form_Load() override;
    // Saves the change; the screen stays open with the typed values when refused.
    void cmdSave_Click();
    void cmdCancel_Click();

    QLabel* lblAdmission = nullptr;
    DateBox* dtAdmitDate = nullptr;
    TimeBox* tmAdmitTime = nullptr;
    QComboBox* cboAttending = nullptr;
    QComboBox* cboResident = nullptr;
    QComboBox* cboPediatrician = nullptr;
    QComboBox* cboAdmitDoctor = nullptr;
    QComboBox* cboReferredBy = nullptr;
    QLineEdit* txtDateTeamReturned = nullptr;
    QLineEdit* txtAdmitWeight = nullptr;
    QLineEdit* txtAccountNumber = nullptr;
    QComboBox* cboHospTransFrom = nullptr;
    QLineEdit* txtAdmitTypeID = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    std::unique_ptr<InfantHospitalStay> mStay;
    // What the boxes were filled with: the save writes only what the user changed.
    BoxesAsRead mRead;
};

// The chart's department stays of the current admission: a stay is changed
// (department, room, start), ended, or a new one opened; and the infant is
// moved to other locations from a moment on.
class frmDepartmentStays : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmDepartmentStays(QWidget* parent = nullptr);
    ~frmDepartmentStays() override;
    void Form_Load() override;
    // Shows the chosen stay in the change and end boxes.
    void grdStays_SelectionChanged();
    // Changes the chosen stay to the department, room and start given; after
    // New Stay, opens the new stay in the department and from the start given.
    void cmdSaveStay_Click();
    // Empties the stay boxes for a new stay; nothing is written until Save Stay.
    void cmdNewStay_Click();
    // Ends the infant's open stay in the chosen stay's department.
    void cmdEndStay_Click();
    // Records the two locations from the moment given on.
    void cmdTransfer_Click();
    void cmdClose_Click();

    QLabel* lblAdmission = nullptr;
    QTableWidget* grdStays = nullptr;
    QGroupBox* fraStay = nullptr;
    QComboBox* cboDepartment = nullptr;
    QLineEdit* txtRoomNumber = nullptr;
    DateBox* dtDateStarted = nullptr;
    TimeBox* tmTimeStarted = nullptr;
    DateBox* dtDateEnded = nullptr;
    TimeBox* tmTimeEnded = nullptr;
    QLabel* lblLocation = nullptr;
    DateBox* dtLocationDate = nullptr;
    TimeBox* tmLocationTime = nullptr;
    QComboBox* cboLocation1 = nullptr;
    QComboBox* cboLocation2 = nullptr;
    QPushButton* cmdSaveStay = nullptr;
    QPushButton* cmdNewStay = nullptr;
    QPushButton* cmdEndStay = nullptr;
    QPushButton* cmdTransfer = nullptr;
    QPushButton* cmdClose = nullptr;

    // Whether the stay boxes hold a new stay not yet saved.
    bool NewStayPending() const { return mNewStay; }

private:
    // Lists the admission's stays and chooses the stay `chosen` (the last one without it).
    void fillStays(const QVariant& chosen = {});
    // The stored location; with alsoLists, chosen in the location lists too.
    void showLocation(bool alsoLists = true);
    // Runs a press; stopped because the last save was found stored, the
    // location shows as stored before the user is told.
    void showingStoredLocation(const std::function<void()>& press);
    void transfer();
    void setNewStay(bool pending);
    // Chooses again, untold, the stay whose values the boxes show.
    void chooseShownStay();
    bool mNewStay = false;
    // The stay the boxes show; none for a new stay.
    QVariant mShownStay;
    // The new stay of a Save Stay whose COMMIT's answer was lost with the
    // server: its transaction is asked at the next Save Stay.
    struct SentStay {
        QVariant id;
        std::shared_ptr<LostCommit> commit;
        std::shared_ptr<void> held;   // settled here, by the next Save Stay
    };
    std::optional<SentStay> mSentStay;
    SentSave mSentEnd;
    // The boxes the last End Stay sent: their values and what they showed.
    std::vector<std::pair<QWidget*, QString>> endBoxes() const;
    std::vector<std::pair<QString, QString>> mSentEndBoxes;
    // What the stay boxes were filled with from the chosen stay.
    BoxesAsRead mRead;
    // A fresh record of the current admission, or nullptr after saying there is none.
    std::unique_ptr<InfantHospitalStay> currentStay(bool press = false);
    // Shows the record's refusals; true when there were none.
    bool accepted(const QString& title);
};

// The chart's readmission of a discharged infant: a new hospital stay from
// the moment given, with its first stay in the department chosen.
class frmHospitalAdmit : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmHospitalAdmit(QWidget* parent = nullptr);
    ~frmHospitalAdmit() override;
    void Form_Load() override;
    // Admits; the screen stays open with the typed values when refused.
    void cmdAdmit_Click();
    void cmdCancel_Click();

    QLabel* lblInfant = nullptr;
    DateBox* dtAdmitDate = nullptr;
    TimeBox* tmAdmitTime = nullptr;
    QComboBox* cboDepartment = nullptr;
    QComboBox* cboAttending = nullptr;
    QLineEdit* txtAccountNumber = nullptr;
    QLineEdit* txtAdmitWeight = nullptr;
    QLineEdit* txtWorkingWeight = nullptr;
    QPushButton* cmdAdmit = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    SentSave mSentAdmit;
    // The boxes the last Admit sent: their values and what they showed.
    std::vector<std::pair<QWidget*, QString>> admitBoxes() const;
    std::vector<std::pair<QString, QString>> mSentAdmitBoxes;
};

} // namespace tavrel

#pragma once
#include "labs/LabEntryScreen.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tavrel {

// The bilirubin screen: one bilirubin entry of the stay at a time, with its
// phototherapy flags, light level and risk code, the nomogram and the hand-off
// of the total to the outside bilirubin calculator.
class frmBili final : public LabEntryScreen {
    Q_OBJECT
public:
    explicit frmBili(QWidget* parent = nullptr);

    void Form_Load() override;

    // Rebuilds the risk list (active codes plus the shown entry's own) and chooses the entry's code.
    void Load_Risk_Codes();
    // Keeps the shown entry's risk code in txtSaveType.
    void Remember_Risk_Choice();
    // Chooses the risk code kept in txtSaveType.
    void Restore_Risk_Choice();
    // Sends the total and the age in hours to the bilirubin calculator, after the checks and the disclaimer.
    void Handle_Bili_Tool();

    void chkPhototherapy_Click();
    // VB key code and shift state.
    void cmbRisks_KeyDown(int keyCode, int shift);
    void Command1_Click();
    void cmdBiliTool_Click();

    DataTextBox* txtTotal = nullptr;
    DataTextBox* txtDirect = nullptr;
    DataTextBox* txtTcValue = nullptr;
    DataTextBox* txtBloodTaken = nullptr;
    DataTextBox* txtLightLevel = nullptr;
    QLabel* lblLightLevel = nullptr;
    QCheckBox* chkPhototherapy = nullptr;
    QCheckBox* chkPhotoTherapyToday = nullptr;
    DataCombo* cmbRisks = nullptr;
    QLineEdit* txtSaveType = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* cmdBiliTool = nullptr;

protected:
    void entryShown(Shown why) override;
    void newEntryStarted() override;
    void rememberCodes() override { Remember_Risk_Choice(); }
    void restoreCodes() override { Restore_Risk_Choice(); }
    void writeOwnColumns(Recordset& r) override;
    bool saveAndCloseAllowed() override;
    void inputsSwitched(bool editable) override;
    void inputsCleared() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void carryLightLevelOver();
    // The check boxes show the entry's flags.
    void showPhototherapy();
};

// The frame's differences for this screen.
const LabScreenTraits& biliScreenTraits();

} // namespace tavrel

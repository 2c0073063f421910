#pragma once
#include "labs/LabEntryScreen.h"

class QLineEdit;

namespace tavrel {

// The blood gas screen: one current NrsBloodGases row of the stay at a time,
// with the signed base value and the blood-gas type. A new row's key is the
// largest key plus 1.
class frmBloodGas final : public LabEntryScreen {
    Q_OBJECT
public:
    explicit frmBloodGas(QWidget* parent = nullptr);

    // Keeps the shown entry's type in txtSaveType.
    void Save_InternalType();
    // Puts the kept type back into the list.
    void Restore_InternalType();
    // A key pressed in the type list; Delete empties the type.
    void cmbType_KeyDown(int keyCode, int shift);

    DataTextBox* txtPH = nullptr;
    DataTextBox* txtCO2 = nullptr;
    DataTextBox* txtO2 = nullptr;
    DataTextBox* txtHco3 = nullptr;
    DataCombo* cmbBase = nullptr;
    DataTextBox* txtBaseValue = nullptr;
    DataCombo* cmbType = nullptr;
    DataTextBox* txtBloodTaken = nullptr;
    QLineEdit* txtSaveType = nullptr;

    // Key collisions met by the save in progress.
    int mKeyAttempts = 0;

protected:
    void entryShown(Shown why) override;
    void newEntryStarted() override;
    void rememberCodes() override { Save_InternalType(); }
    void restoreCodes() override { Restore_InternalType(); }
    void writeOwnColumns(Recordset& r) override;
    QString duplicateCheckCondition() const override;
    void storeEntry(Recordset& r) override;
    void setOwnRangeColors() override;
    bool unloadsAfterDeleteConflictInTransfer() const override { return true; }
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tavrel

#pragma once
#include "labs/DataMomentBox.h"
#include "labs/LabEntryScreen.h"

class QLineEdit;

namespace tavrel {

// The chemistry profile screen: one NeoProfile entry of the stay at a time,
// with the glucose value and the method it was measured by.
class frmNeoProfile final : public LabEntryScreen {
    Q_OBJECT
public:
    explicit frmNeoProfile(QWidget* parent = nullptr);

    // Keeps the shown entry's glucose method in txtSaveType.
    void Save_GlucoseMethod();
    // Puts the kept method back into the list.
    void Restore_GlucoseMethod();
    // Leaving the glucose input: a value without a method gets the default method, then the colours.
    void txtGlucose_LostFocus();
    // A key pressed in the method list; Delete empties the method.
    void cmbType_KeyDown(int keyCode, int shift);

    DataTextBox* txtNa = nullptr;
    DataTextBox* txtK = nullptr;
    DataTextBox* txtCl = nullptr;
    DataTextBox* txtHC03 = nullptr;
    DataTextBox* txtCa = nullptr;
    DataTextBox* txtIonCa = nullptr;
    DataTextBox* txtMg = nullptr;
    DataTextBox* txtGlucose = nullptr;
    DataCombo* cmbType = nullptr;
    DataTextBox* txtTriglyceride = nullptr;
    DataTextBox* txtBUN = nullptr;
    DataTextBox* txtCreatinine = nullptr;
    DataTextBox* txtBloodTaken = nullptr;
    DataTextBox* txtCReactiveProtein = nullptr;
    QLineEdit* txtSaveType = nullptr;

protected:
    void entryShown(Shown why) override;
    void newEntryStarted() override;
    void rememberCodes() override { Save_GlucoseMethod(); }
    void restoreCodes() override { Restore_GlucoseMethod(); }
    bool screenChecks() override;
    void writeOwnColumns(Recordset& r) override;
    bool saveWritesAdmitID() const override { return false; }
    QWidget* missingTimeFocus() override { return dtDate; }
    bool unloadsAfterDeleteConflictInTransfer() const override { return true; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyDefaultMethod();
};

} // namespace tavrel

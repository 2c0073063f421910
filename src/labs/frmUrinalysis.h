#pragma once
#include "labs/LabEntryScreen.h"

namespace tavrel {

// A finding list of the urinalysis screen: its bound text is the chosen code's
// ID, and empty text when none is chosen.
class UrinalysisList final : public DataCombo {
    Q_OBJECT
public:
    using DataCombo::DataCombo;
    QVariant BoundText() const override;
};

// The urinalysis screen: one Urinalysis entry of the stay at a time, with
// seven measured values and six findings chosen from code lists.
class frmUrinalysis final : public LabEntryScreen {
    Q_OBJECT
public:
    explicit frmUrinalysis(QWidget* parent = nullptr);

    void Form_Load() override;
    // A key pressed in a finding list; Delete or Backspace empties it while Save is enabled.
    void FindingList_KeyDown(UrinalysisList* list, int keyCode, int shift);

    DataTextBox* txtWBC = nullptr;
    DataTextBox* txtRBC = nullptr;
    DataTextBox* txtSG = nullptr;
    DataTextBox* txtPH = nullptr;
    UrinalysisList* cmbProtein = nullptr;
    UrinalysisList* cmbLeucocyte = nullptr;
    UrinalysisList* cmbNitrite = nullptr;
    UrinalysisList* cmbBacteria = nullptr;
    DataTextBox* txtUCR = nullptr;
    DataTextBox* txtUNa = nullptr;
    DataTextBox* txtOsmuosm = nullptr;
    UrinalysisList* cmbCastType = nullptr;
    UrinalysisList* cmbCastValue = nullptr;

protected:
    void newEntryStarted() override;
    void beforeValidation(Recordset& r) override;
    QString admissionMomentFormat() const override { return QStringLiteral("MM/dd/yyyy hh:mm"); }
    QWidget* futureFocus() override { return nullptr; }
    QString conflictTextSeparator() const override { return QStringLiteral("\r\n\r\n"); }
    QString procedureSeparator() const override { return QStringLiteral("."); }
    bool unloadsAfterDeleteConflictInTransfer() const override { return true; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UrinalysisList* addFindingList(const char* name, const char* column);
    // Fills each list from the active rows of its code table, as Call_Form prepared them.
    void loadFindingLists();

    std::vector<UrinalysisList*> mFindingLists;
};

} // namespace tavrel

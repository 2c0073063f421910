#pragma once
#include "labs/LabEntryScreen.h"

class QLabel;

namespace tavrel {

// The complete blood count screen: one CBC entry of the stay at a time, with
// the differential total question and the derived I:T ratio and ANC.
class frmCBC final : public LabEntryScreen {
    Q_OBJECT
public:
    explicit frmCBC(QWidget* parent = nullptr);

    // Set the derived captions from the values on show.
    void Calc_IT_Ratio();
    void Calc_ANC();

    DataTextBox* txtWBC = nullptr;
    DataTextBox* txtHgb = nullptr;
    DataTextBox* txtHct = nullptr;
    DataTextBox* txtPlt = nullptr;
    DataTextBox* txtSegs = nullptr;
    DataTextBox* txtBands = nullptr;
    DataTextBox* txtMeta = nullptr;
    DataTextBox* txtLymphs = nullptr;
    DataTextBox* txtMonos = nullptr;
    DataTextBox* txtEosino = nullptr;
    DataTextBox* txtBase = nullptr;
    DataTextBox* txtReticAbs = nullptr;
    DataTextBox* txtReticCorrected = nullptr;
    DataTextBox* txtBloodTaken = nullptr;
    QLabel* lblITRatio = nullptr;
    QLabel* lblANC = nullptr;

protected:
    void entryShown(Shown why) override;
    void newEntryStarted() override;
    bool screenChecks() override;
};

// The frame's differences for this screen.
const LabScreenTraits& cbcScreenTraits();

} // namespace tavrel

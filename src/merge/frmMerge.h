#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "merge/MergeContext.h"
#include "merge/modMergeHistory.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tavrel {

// The merge screen: the two infants side by side, the reason, the pre-merge
// report and the merge itself. The merge list sets the pair and the history
// key (all 0 for a new merge) before it shows the screen.
class frmMerge : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmMerge(QWidget* parent = nullptr);

    void Form_Load() override;
    void PopulatePatientFields(const QString& which);
    void PopulateMergeFields();
    bool PreMergeChecksOK();

    void cmdFindSource_Click();
    void cmdFindTarget_Click();
    void cmdReport_Click();
    void cmdRunMerge_Click();
    void cmdViewDetails_Click();
    void cmdClose_Click();

    // The run's state, handed to every merge step.
    MergeContext& context() { return mContext; }
    const MergeInfantValues& sourceValues() const { return mSource; }
    const MergeInfantValues& targetValues() const { return mTarget; }

    QLabel* Label3 = nullptr;
    QToolButton* cmdFindSource = nullptr;
    QToolButton* cmdFindTarget = nullptr;
    QLabel* lblSourceName = nullptr;
    QLabel* lblSourceMRN = nullptr;
    QLabel* lblSourceBirthDate = nullptr;
    QLabel* lblSourceAdmitDate = nullptr;
    QLabel* lblSourceBandNumber = nullptr;
    QLabel* lblTargetName = nullptr;
    QLabel* lblTargetMRN = nullptr;
    QLabel* lblTargetBirthDate = nullptr;
    QLabel* lblTargetAdmitDate = nullptr;
    QLabel* lblTargetBandNumber = nullptr;
    QLineEdit* txtReason = nullptr;
    QLabel* lblPreMergeRunOn = nullptr;
    QLabel* lblMergeRunOn = nullptr;
    QLabel* lblStatusMessage = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* cmdReport = nullptr;
    QPushButton* cmdRunMerge = nullptr;
    QPushButton* cmdViewDetails = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    // Opens the report connection, takes the run's moment and runs the merge in the mode.
    void runMerge(const QString& mode);
    void setFindButtonsVisible(bool visible);
    void showProgress();
    // After a failed step the run's screen closes; the program goes on.
    // True when the merge history says this merge has run (read from the server;
    // false while the server cannot be reached).
    bool mergeAlreadyRun();
    bool unloadAfterFailure();

    MergeContext mContext;
    MergeInfantValues mSource, mTarget;
    bool mHistoryRefused = false;
};

} // namespace tavrel

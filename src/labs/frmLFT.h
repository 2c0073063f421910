#pragma once
#include "core/DataBoundControls.h"
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QDateTime>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace tavrel {

class DataMomentBox;
class Recordset;

// The liver-function screen: one liver-function entry of the stay at a time,
// with the total and direct bilirubin and the calcium of the same moment,
// which it keeps in the bilirubin and chemistry-profile rows of that moment.
class frmLFT final : public Screen, public DispatchedLabScreen {
    Q_OBJECT
public:
    explicit frmLFT(QWidget* parent = nullptr);
    ~frmLFT() override;

    void Form_Load() override;
    void Form_Activate();

    void cmdAdd_Click() override;
    void cmdEdit_Click() override;
    void cmdApply_Click();
    void cmdOK_Click() override;
    void cmdCancelAndStay_Click();
    void cmdCancel_Click() override;
    void cmdDelete_Click();
    void cmdPrevious_Click();
    void cmdNext_Click();
    void cmdDiagnoses_Click();
    void cmdLabText_Click();
    void txtHL7SessionNum_Change();
    // VB key code and shift state (1 Shift, 2 Ctrl, 4 Alt).
    void Form_KeyDown(int keyCode, int shift);

    void Apply_Routine();
    void Validate_Data();
    void Populate_Fields();
    void Enable_Input();
    void Disable_Input();
    void Clear_Lab_Text();
    void Set_Range_Colors();
    void Clear_Range_Colors();
    void Cancel_Pending_Updates();

    std::vector<BoundControl*> BoundValueControls() override;
    void SaveBoundValues() override;
    bool Unloaded() const override { return mUnloaded; }
    int beepCount() const { return mBeeps; }

    // Form variables.
    std::vector<DataTextBox*> RangeControls;
    std::unique_ptr<Recordset> DuplicateCheckRecordset;
    bool ValidationFailed = false;
    bool BiliEntered = false;
    bool NeoProfileEntered = false;
    bool BiliRowExisted = false;
    bool NeoProfileRowExisted = false;
    bool ExitScreen = false;

    DataTextBox* txtTotalBili = nullptr;
    DataTextBox* txtDirectBili = nullptr;
    DataTextBox* txtBiliLabText = nullptr;
    DataTextBox* txtAlbumin = nullptr;
    DataTextBox* txtAlkPhos = nullptr;
    DataTextBox* txtPhosphorus = nullptr;
    DataTextBox* txtAST = nullptr;
    DataTextBox* txtALP = nullptr;
    DataTextBox* txtTP = nullptr;
    DataTextBox* txtLabText = nullptr;
    DataTextBox* txtCalcium = nullptr;
    DataTextBox* txtNeoLabText = nullptr;
    DataTextBox* txtBloodTaken = nullptr;
    DataMomentBox* dtDate = nullptr;
    DataMomentBox* dtTime = nullptr;
    DataTextBox* txtHL7SessionNum = nullptr;
    DataTextBox* txtPrevSpecIDs = nullptr;
    QLabel* lblUpdatedBy = nullptr;
    QLabel* lblUpdatedOn = nullptr;
    QLabel* lblEntryExpected = nullptr;
    QLabel* Image1 = nullptr;

    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancelAndStay = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdLabText = nullptr;
    QPushButton* cmdDiagnoses = nullptr;
    QPushButton* cmdPrevious = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdPreviousEntry = nullptr;
    QPushButton* cmdCancelEntryFlow = nullptr;
    QPushButton* cmdNextEntry = nullptr;

protected:
    bool allowUnrequestedClose() const override { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Recordset& rsLFTs() const;
    Recordset& rsBili() const;
    Recordset& rsNeoProfile() const;
    bool onRow(const Recordset& rs) const;
    bool maintenance() const;
    void Form_Unload();
    void unloadScreen();
    // Shows the current LFTs row in the bound boxes.
    void showBoundFields();
    // The moment of the current LFTs row as stored, and the one typed into the boxes (to the minute).
    QDateTime storedMoment();
    QDateTime enteredMoment() const;
    // With the seconds a time set by the lab interface may carry, for the future check.
    QDateTime enteredToTheSecond() const;
    // Opens the command's record set on its row of the stay at that moment.
    void openLinked(const QString& command, const QDateTime& moment);
    // Whether a row of the table lies at the minute of the moment.
    bool rowExistsAt(const QString& table, const QDateTime& moment);
    bool biliAlreadyThere();
    bool neoProfileAlreadyThere();
    void refuse(const QString& message, QWidget* focus);
    // Holds the infant's row to the end of the save's transaction; true after
    // letting go of what the save holds (letGo) and refusing, when the infant
    // was merged away or deleted meanwhile.
    bool refusedAsGone(const std::function<void()>& letGo);
    void reportCritical(long number, const QString& description, const QString& procedure,
                        const QString& transferProcedure);
    // Inserts, changes or deletes a linked row as the entry's save requires.
    void saveLinked(Recordset& rs, const QString& table, bool entered, bool rowExisted, bool hasScreenData,
                    const std::function<bool()>& keepsOwnData, const std::function<void()>& write);
    void showEntryButtons(bool enabled);
    void beep();

    std::vector<DataTextBox*> mNumericBoxes;
    QVariant mBookmarkBeforeNew;
    bool mUnloaded = false;
    int mBeeps = 0;
};

} // namespace tavrel

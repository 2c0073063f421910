#pragma once
#include "core/DispatchedScreen.h"
#include "core/NumberBox.h"
#include "core/Screen.h"

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tavrel {

class DataCombo;
class Recordset;
class RuntimeError;

// One reminder rule: its description, task and qualifier, up to five trigger
// events, whom to remind, the target date, and the buttons that open the
// condition sets of each trigger slot and of the rule itself. It edits the
// current row of DE1's "TaskReminderRules" that the dispatcher prepared.
class frmRuleHeader : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmRuleHeader(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdOK_Click();
    void cmdApply_Click();
    void cmdCancel_Click();
    void cmdDelete_Click();
    // index 0-4: trigger slots 1-5; 5: the rule's own parameters.
    void cmdParams_Click(int index);
    void SetParamsCaptions();
    // The Delete key in a trigger combo empties that slot.
    void cmbTriggerEvent_KeyDown(int index, int keyCode);

    // Refuses the rule with a message at the first broken check.
    void Validate_Data();
    // Validates and saves the rule in one transaction.
    void Apply_Routine();

    void cmbTask_Change();
    void txtTaskQual_LostFocus();
    void imgTaskQual_Click();
    void optReminderFor_Click(int index);

    bool validationFailed() const { return mValidationFailed; }
    bool closing() const { return mClosing; }

    QLineEdit* txtRuleDescription = nullptr;
    DataCombo* cmbTask = nullptr;
    QLabel* lblTaskQual = nullptr;
    QLineEdit* txtTaskQual = nullptr;
    QToolButton* imgTaskQual = nullptr;
    QLabel* lblTaskQualDesc = nullptr;
    std::array<DataCombo*, 5> cmbTriggerEvent{};
    std::array<QRadioButton*, 3> optReminderFor{};   // indexes 1 and 2
    DataCombo* cmbStaffType = nullptr;
    NumberBox* TDBNumLite1 = nullptr;
    DataCombo* cmbTargetQualifier = nullptr;
    QCheckBox* chkActive = nullptr;
    QCheckBox* chkOneReminder = nullptr;
    QLabel* lblUpdatedBy = nullptr;
    QLabel* lblUpdatedOn = nullptr;
    std::array<QPushButton*, 6> cmdParams{};
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdDelete = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Recordset& rule() const;
    bool hasCurrentRow() const;
    bool isNewRow() const;
    // A stored rule of another site: saved as that site's, never deleted here.
    bool isAnotherSitesRule() const;
    void showRow();
    void showStamps();
    // Writes a control's value into the edited row unless the screen is filling its controls.
    void bindEdit(const QString& field, const QVariant& value);
    void refuse(const QString& message, QWidget* focus, const QString& title = QStringLiteral("Error Message"));
    // The stored row's value of a field differs from the edited one (both non-null).
    bool changedSinceSaved() const;
    bool saveThroughPrompt(const QString& question);
    void saveRow();
    // A failure that closes the screen: told to the lab transfer or the user.
    void reportClosingFailure(const QString& userMessage, const QString& transferText);
    void reportUnexpected(const RuntimeError& e, const QString& procedure);
    void closeScreen();

    bool mValidationFailed = false;
    bool mClosing = false;
    bool mFilling = false;
    QString mLoadedTask;
    QString mLoadedQualifier;
    int mRetries = 0;
    std::int32_t mCandidateKey = 0;
};

} // namespace tavrel

#pragma once
#include "core/Screen.h"
#include "core/SentSave.h"
#include "data/Recordset.h"
#include "rules/setup/modRuleFieldCatalogue.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tavrel {

class BoundGrid;

// The parameter set the rule parameter screen edits, set by its opener: a
// reminder rule's trigger event code (slots 1-5) or "rule" (its own
// conditions), "extract", "datapoint" or "patientresources".
inline QString gRuleParmsKind;
// The EventNumber of a reminder rule's set: 1-5 for the trigger slots, 6 for the rule.
inline std::int32_t gRuleParmsEventNumber = 0;
// The extract data point whose qualification rules are edited, and its code ("Diag", "Med", ...).
inline std::int32_t gDataPointID = 0;
inline QString gDataPointName;

// Edits one parameter set: the condition rows of a grid and whether all or
// any of them must hold. The set is read when the screen loads and replaced
// as a whole, in one transaction, by each save.
class frmRuleParms : public Screen {
    Q_OBJECT
public:
    explicit frmRuleParms(QWidget* parent = nullptr);

    void Form_Load();
    void cmdAdd_Click();
    void cmdDelete_Click();
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    QString helpKey() const override;

    // Checks every row; leaves the first failing row current and the flag set.
    void Validate_Data();
    bool validationFailed() const { return mValidationFailed; }

    // Grid events.
    void grdRuleParms_ComboSelect(int colIndex);
    void grdRuleParms_AfterColEdit(int colIndex);
    void grdRuleParms_RowColChange(int lastRow, int newCol);
    void grdRuleParms_ButtonClick(int colIndex);
    void SetupOperators();
    void SetupCol2Values();

    // Rebuilds the Field list and the grid's working rows.
    void CreateInternalRecordset();

    // The working rows the grid shows.
    Recordset& rows() { return mRows; }
    // The entries of the Field list and of the Operator list, in order.
    const std::vector<RuleFieldEntry>& fieldList() const { return mFieldList; }
    const QStringList& operatorList() const { return mOperatorList; }
    bool value1Locked() const { return mValue1Locked; }
    bool value2Locked() const { return mValue2Locked; }

    // The task whose result codes a task-result list offers.
    QString TaskCodeID;
    // Runs after a reminder rule's set was saved: the rule header saves its row again.
    std::function<void()> ruleHeaderSave;

    QLabel* lblHeader = nullptr;
    QLabel* lblRuleName = nullptr;
    QLabel* lblTaskName = nullptr;
    QLabel* lblEventName = nullptr;
    QLabel* Label1 = nullptr;
    std::array<QRadioButton*, 2> optFulfill{};
    BoundGrid* grdRuleParms = nullptr;
    QToolButton* cmdValue1 = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    enum class Kind { Rule, Extract, DataPoint, PatientResources };
    Kind kind() const;
    QString tableName() const;
    QString keyColumn() const;
    void loadSet();
    void saveSet();
    void holdOwner();
    // The statement that reads the stored set of the screen's owner.
    std::pair<QString, QVariantList> storedSetStatement() const;
    // The grid's columns with the current lists and locks.
    void applyColumns();
    bool hasCurrentRow() const;
    QString cell(const char* field);
    void setCell(const char* field, const QVariant& value);

    // Value pickers.
    void pickValue();
    void pickOne(const QString& sql, const QVariantList& values, const QString& label, const QString& message,
                 const QString& listField = QStringLiteral("Description"));
    void pickFromFinder(const QString& finder, const QString& table, const QString& keyColumn);
    void editList(const QString& parmsType);

    Recordset mRows;
    Recordset mStored;
    std::vector<RuleFieldEntry> mFieldList;
    QString mCustomEntry;   // the custom field chosen on this screen, first in the Field list
    QStringList mOperatorList;
    std::vector<std::pair<QString, QString>> mValue1List;
    bool mValue1Locked = false;
    bool mValue2Locked = false;
    bool mValue1Restricted = false;
    bool mValidationFailed = false;
    bool mReadOnly = false;
    QString mPreselect;
    // An Apply cut by the server's loss: the set stored is read again before
    // the next one, once its COMMIT, if lost, is known stored or undone.
    SentSave mSentSet;
    bool mStoredUnknown = false;
};

} // namespace tavrel

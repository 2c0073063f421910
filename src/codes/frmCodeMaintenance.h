#pragma once
#include "codes/CodeFamily.h"
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "data/Recordset.h"

#include <QString>
#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tavrel {

class DataGrid;
class RuntimeError;

// One classifier of the "Other Classifications" grid.
struct CodeClassifierRow {
    QString codeClassifierID;
    bool yesFlag = false;
    QString description;   // description, "  (", the id in upper case, ")"
    bool active = false;
    QString codeValue;     // the code's id when a link was stored; empty otherwise
};

// Maintains one problem or procedure code: the current row of the shared
// command of its table, which the finder has prepared (a new row when
// gFindMode is "add"). Save validates, writes the row with its change audit
// row, then the classifier links; Delete removes an unused code with its links
// and its audit row.
class frmCodeMaintenance : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmCodeMaintenance(const CodeFamily& family, QWidget* parent = nullptr);
    ~frmCodeMaintenance() override;

    void Form_Load() override;
    void cmdAddNew_Click();
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdDelete_Click();
    void Image1_Click();
    void cmdProcedureText_Click();
    void cmdAllProcedureText_Click();
    void chkEventFlowsheetAllowed_Click();

    // Set by an opener before the load: the screen only shows the code.
    void setFromCommentScreen(bool on) { mFromCommentScreen = on; }

    // The entry box or check box of that control name, or nullptr.
    QLineEdit* textBox(const QString& control) const;
    QCheckBox* checkBox(const QString& control) const;
    QLineEdit* idBox() const;

    bool applyFailed() const { return mApplyFailed; }
    bool errorOccurred() const { return mErrorOccurred; }
    const std::vector<CodeClassifierRow>& classifierList() const { return mClassifierList; }

    QTabWidget* SSTab1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Image1 = nullptr;
    QLabel* lblUpdatedBy = nullptr;
    QLabel* lblUpdatedOn = nullptr;
    DataGrid* grdClassifications = nullptr;
    QPushButton* cmdAddNew = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdProcedureText = nullptr;
    QPushButton* cmdAllProcedureText = nullptr;

protected:
    void done(int result) override;

private:
    Recordset& rs() const;
    QString module() const;
    void buildLayout();
    void showRow();
    void storeRow();
    bool pendingChanges();
    void save();
    void Validate_All_Fields();
    bool refuse(const QString& message, const QString& control, bool tabFirst);
    void Get_Classifications();
    void readTicks();
    void Save_Classifications();
    void Audit_Change_Code(Recordset& code);
    void Audit_Delete_Code(Recordset& code);
    void Audit_Delete_CodeClassifications(Recordset& link);
    void Check_Delete(const QString& code);
    // The refusal of the first use of the code stored, "" when none.
    QString useRefusal(const QString& code);
    bool isFlag(const QString& column) const;
    void openProcedureText(bool allUsers, const QString& procedure);
    void Form_Unload();

    const CodeFamily& mFamily;
    bool mErrorOccurred = false;
    bool mValidationFailed = false;
    bool mApplyFailed = false;
    bool mDeleteAllowed = true;
    bool mFromCommentScreen = false;
    bool mUnloaded = false;
    std::int32_t mAuditKey = 0;
    std::int16_t mAccessLevel = 0;
    Recordset mCheckRecordset;
    std::vector<CodeClassifierRow> mClassifierList;
};

class frmProblem : public frmCodeMaintenance {
    Q_OBJECT
public:
    explicit frmProblem(QWidget* parent = nullptr) : frmCodeMaintenance(problemCodes(), parent) {}
};

class frmProcedure : public frmCodeMaintenance {
    Q_OBJECT
public:
    explicit frmProcedure(QWidget* parent = nullptr) : frmCodeMaintenance(procedureCodes(), parent) {}
};

// Gives a classifier pick grid its two columns: the tick "Present" and "Classification".
void SetClassifierGridColumns(DataGrid& grid);

// The message a record-set conflict, a duplicate key or a deadlock shows, or
// an empty text for any other error.
QString CodeConflictMessage(const RuntimeError& error);

} // namespace tavrel

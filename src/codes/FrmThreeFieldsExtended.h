#pragma once
#include "core/Screen.h"

#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QToolBar;

namespace tavrel {

class DataGrid;
class DropButton;
class Recordset;
class RuntimeError;

// Maintains one small code table in an editable grid: key, description, code,
// active flag and the last writer's stamps. The opener names the table, its
// columns and captions in the gCodeTable globals and leaves its access level
// in gSecurityLevel. Rows, the code list and deletion are wired to Languages;
// other tables keep the grid command's own query and cannot delete saved rows.
class FrmThreeFieldsExtended : public Screen {
    Q_OBJECT
public:
    explicit FrmThreeFieldsExtended(QWidget* parent = nullptr);
    ~FrmThreeFieldsExtended() override;

    // The ISO 639-2 codes the code column offers, in list order.
    static const QStringList& languageCodes();

    QToolBar* Toolbar1 = nullptr;
    std::vector<QAction*> ToolbarButtons;   // buttons 1 to 3 at 0 to 2
    QLabel* Label1 = nullptr;
    DataGrid* Tgrid1 = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdClose = nullptr;
    DropButton* imgDelete = nullptr;

    // Per grid column: "Heading", "HeadingRight" (ascending) or "HeadingLeft" (descending).
    QStringList mHeadingStyles;
    std::unique_ptr<Recordset> mLookupRecordset;
    std::int32_t mAuditKey = 0;
    bool mDeleteAllowed = false;
    bool mDeleteFailed = false;
    bool mRowCheckFailed = false;
    bool mOfferDeactivate = false;
    QString mRecordKind;
    QString mUsedInTable;
    QString mDeleteMessage;

    void Form_Load();
    void cmdAdd_Click();
    void cmdDelete_Click();
    void cmdclose_Click();
    void imgDelete_Click();
    void toolbar1_ButtonClick(int index);
    void Tgrid1_HeadClick(int col);
    QString Tgrid1_FetchCellTips(int col) const;
    void TGrid1_BeforeColEdit(int col);
    // Whether the edited value of the cell is accepted; an accepted cell stamps its row.
    bool Tgrid1_BeforeColUpdate(int row, int col, const QVariant& value);
    // Stores the row pending in the grid: the row check, its change audit and
    // stamps, then the write, in one transaction. True once nothing is pending.
    bool Tgrid1_BeforeUpdate();
    void Tgrid1_AfterUpdate();
    // Checks the pending row's cells and stamps it; sets Cancel at a refusal.
    void Validate_Grid_Row(bool& Cancel);
    void Check_Delete_Languages();
    // The table holding the first use of the language, "" when none.
    QString languageUseTable(const QVariant& key);
    void Show_Delete_Error();
    void Audit_Row_Change();
    void Audit_Row_Delete();

    QString helpKey() const override;

private:
    Recordset& rows() const;
    bool isLanguages() const;
    void bindGrid();
    // Reads the rows again and ends any add.
    void reloadRows();
    // A list the server's loss closed is read again and shown before a press uses it.
    void reopenAfterLoss();
    void rowCheck(bool& cancel);
    bool mClosing = false;   // the row check runs for Close
    void stampPendingRow();
    // The error path of a refused row write; closing picks the exit wording.
    void TGrid1_Error(const RuntimeError& error, bool closing);
    bool storePendingRow(bool closing);
    bool isKeyField(const QString& name) const;
    // Adds a key column's value to the audit row's two key texts; false for any other column.
    bool appendKeyField(const QString& name, const QVariant& value, QString& tableKey, QString& keyLiterals) const;
    bool isBooleanField(Recordset& rs, int field) const;
    int columnOfField(const QString& name) const;
};

} // namespace tavrel

#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPushButton;
class QTableWidget;

namespace tavrel {

class Recordset;

// Edits one view of the lab translation tables (which hospital lab code goes
// to which lab screen field, blood-gas type, drug-screen source, or nowhere).
// Each finished row is checked, audited and written at once.
class frmInterfaceGridView : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmInterfaceGridView(QWidget* parent = nullptr);

    // Set by the opener before the load.
    std::int32_t TableType = 0;
    QString WindowTitle;

    QTableWidget* grdResults = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnHelp = nullptr;

    // One grid column: its field, caption, width in twips, and choice list.
    struct GridColumn {
        QString field;
        QString caption;
        int twips = 0;
        bool shown = false;
        bool hasList = false;
        bool onlyListed = true;
        std::vector<std::pair<QString, QString>> list;   // value, shown text
    };

    void Form_Load() override;
    void fill_grdResults();
    void RenderColumns();
    void btnAdd_Click();
    void btnDelete_Click();
    void btnPrint_Click();
    void btnClose_Click();

    // What the grid does when the user edits a cell of the current row: the
    // checks before the value is taken, the value, then the derived columns.
    // False when the change was refused.
    bool changeCell(int col, const QVariant& value);
    // Moves to another row; the current row is stored first. False when the
    // store was refused (the row stays current).
    bool moveToRow(int row);
    // Stores the current row's edits (checks, audit, write, time stamp); True
    // when nothing was pending or the row was written.
    bool storeCurrentRow();
    // Writes the record set's pending row with its audit row and the time
    // stamp; False when the database refused it (the user was told why).
    bool writeCurrentRow();
    // The Enter key while the row is edited.
    void grdResults_EnterKey();

    bool ValidateHISCode(const QString& code);
    bool Edit_BeforeUpdate();

    const std::vector<GridColumn>& columns() const { return mColumns; }
    // The current row's pending value of the field.
    QVariant cellValue(const QString& field);
    // The current row's number in the grid, or -1.
    int currentRow();
    Recordset& rows();
    bool updateRefused() const { return mUpdateRefused; }

    // The table type's help page; F1 does the same.
    void cmdHelp_Click() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isNameTransTable() const { return TableType == 1 || TableType == 3; }
    QString codeField() const;
    // The column the audit rows name the row by.
    QString auditKeyField() const;
    int columnOf(const QString& field) const;
    void setCellValue(const QString& field, const QVariant& value);
    bool beforeColUpdate(int col, const QVariant& value);
    void afterColUpdate(int col);
    bool requiredCellsFilled();
    // The first required cell of this table type left empty (its place in the
    // table of required cells), or -1.
    int emptyRequiredCell();
    bool ValidateQXLFields();
    // The lab names the row's specimen type offers; false when they could not be read.
    bool fill_LabName();
    void DescriptionLinking();
    void LabTableLinking();
    // The audit row of the pending change, or of the deletion; written by the caller's transaction.
    struct AuditRow {
        QString type;
        QString listchanges;
        QString keyValues;
        QString keyLiterals;
    };
    AuditRow Audit_Change();
    AuditRow Audit_Delete();
    void writeAudit(const AuditRow& row);
    // Runs a write of the grid's record set; answers the database's refusal
    // (another workstation changed, removed or took the row), or nothing.
    std::optional<QString> databaseRefusal(const std::function<void()>& write);
    // Shows a refusal, once the write's transaction has rolled back, and sets mUpdateRefused.
    void tellRefusal(const QString& refusal);
    void showRows();
    void showCurrentRow();
    void showRow(int gridRow);

    std::vector<GridColumn> mColumns;
    bool mUpdateRefused = false;
    bool mSuppressColumnEvents = false;
    bool mShowing = false;
    bool mAccessDenied = false;
    QString mLastLabNameSpecType;
};

// The settings screen's six translation tables, by table type 0 to 5: a new
// editor of that type with its title, shown modally.
void ShowTranslationTable(std::int32_t tableType);

void registerInterfaceGridView();

} // namespace tavrel

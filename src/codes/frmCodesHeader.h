#pragma once
#include "codes/CodeTableCatalogue.h"
#include "core/DataGrid.h"
#include "core/Screen.h"

#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolBar;
class QAction;

namespace tavrel {

class Recordset;

// The code-table editor: lists the rows of the code table named by
// gCodeTableKey in a read-only grid, sorts them by a heading, narrows them to
// one classifier's codes, deletes a code after the table's checks with its
// audit row, and opens the detail editors of the lab coding tables or, for the
// other tables, the row editor.
class frmCodesHeader : public Screen {
    Q_OBJECT
public:
    explicit frmCodesHeader(QWidget* parent = nullptr);
    ~frmCodesHeader() override;

    // Controls.
    QToolBar* Toolbar1 = nullptr;
    std::vector<QAction*> ToolbarButtons;   // buttons 1 to 3 at 0 to 2
    QFrame* Frame1 = nullptr;
    QLabel* lblHeader = nullptr;
    QLabel* lblClassificationsSearch = nullptr;
    QComboBox* cmbClassificationsSearch = nullptr;
    DataGrid* Tgrid1 = nullptr;
    QFrame* Frame2 = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdPrintClassifications = nullptr;

    // Screen state.
    const CodeTable* mTable = nullptr;
    std::int16_t mAccessLevel = 0;
    std::unique_ptr<Recordset> mCheckRecordset;
    bool mDeleteAllowed = false;
    QString mCommandName;
    QString mSourceSQL;
    QVariantList mSourceValues;
    QString mStaffType;
    std::int32_t mColumnWidthTotal = 0;   // twips
    std::int32_t mShrinkWidth = 0;        // twips the grid and the screen were narrowed by
    // Per grid column: "Heading", "HeadingRight" (ascending) or "HeadingLeft" (descending).
    QStringList mHeadingStyles;

    // Event handlers.
    void Form_Load();
    void Toolbar1_ButtonClick(int index);
    void cmdPrintClassifications_Click();
    void cmdClose_Click();
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdDelete_Click();
    void Tgrid1_HeadClick(int colIndex);
    void Tgrid1_DblClick();
    void cmbClassificationsSearch_Change();
    void cmbClassificationsSearch_KeyDown(int keyCode, int shift);

    // Grid column builder.
    void ClearGridColumns();
    void AddGridColumn(const QString& DataField, const QString& Caption, int Presentation, int Alignment, double Width);

    // The DE1 record set the grid shows.
    Recordset& tableRecordset() const;
    // The grid's field names, in column order.
    QStringList gridFields() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The classification whose codes the list holds (-1 for every code).
    int mListedClassification = -1;
    void buildControls();
    void applyLayout();
    void SetupClassifiersSearch();
    void bindGrid();
    void reloadList();
    // A list the server's loss closed is read again and shown before a press uses it.
    void reopenAfterLoss();
    // Moves the list onto the record of the chosen row; false when the list was read anew.
    bool syncCurrentRow();
    // Whether the command may go on with a system-use row; deleting refuses more.
    bool passesSystemUseTest(bool deleting);
    void deleteCode();
    // Gives a new row the values every code of the table starts with.
    void startNewRow(Recordset& rs);
    // Shows the row editor on the table's current row and drops what it left unstored.
    void openRowEditor();
    void Form_Unload();
    void fitWidth();

    std::vector<DataGrid::Column> mColumns;
};

} // namespace tavrel

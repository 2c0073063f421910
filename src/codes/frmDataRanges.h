#pragma once
#include "core/Screen.h"

#include <QString>
#include <memory>

class QComboBox;
class QPushButton;

namespace tavrel {

class DataGrid;
class Recordset;

// The organisation's warning and critical limits of the numeric columns of
// one clinical table: a pick makes sure every such column has its range row,
// Edit opens the limits of the selected row, and Close reloads the limits the
// lab screens colour their values by.
class frmDataRanges : public Screen {
    Q_OBJECT
public:
    explicit frmDataRanges(QWidget* parent = nullptr);
    ~frmDataRanges() override;

    QComboBox* cmbTables = nullptr;
    DataGrid* grdColumns = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdClose = nullptr;

    // The tables offered, in list order.
    static QStringList tableList(bool nursingFlowsheetEnabled);

    void Form_Load();
    // Reconciles and lists the range rows of the table picked in the list.
    void cmbTables_Click();
    void cmdEdit_Click();
    void cmdPrint_Click();
    void cmdClose_Click();

private:
    Recordset& ranges() const;
    void bindGrid();
    void reconcile(const QString& table);
    void forgetChoice() noexcept;

    std::unique_ptr<Recordset> mNumericColumns;
    QString mTableName;
    bool mListFilled = false;
};

} // namespace tavrel

#pragma once
#include "core/Screen.h"

#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

namespace tavrel {

// Picks one column of the lab tables Bili, CBC, LFTs or NeoProfile as the
// column catalogue lists them, for a custom rule field. The choice stays in
// TableName and FieldName after the dialog closed, until the next Select or Cancel.
class frmFieldSelect : public Screen {
    Q_OBJECT
public:
    explicit frmFieldSelect(QWidget* parent = nullptr);

    // The shared instance.
    static frmFieldSelect& instance();
    // Loads the lists and shows the dialog modally.
    int ShowModal();

    void Form_Load();
    void cmbTableName_Change();
    void cmdApply_Click();
    void cmdCancel_Click();
    // Whether a table and a column are chosen; otherwise says which is missing.
    bool Validate();

    const QString& TableName() const { return mTableName; }
    const QString& FieldName() const { return mFieldName; }

    QLabel* lblHeader = nullptr;
    QLabel* lblTableName = nullptr;
    QComboBox* cmbTableName = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cmbFieldName = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void InitializeTableList();
    void InitializeFieldList(const QString& tableName);

    QString mTableName;
    QString mFieldName;
    bool mFilling = false;
    // The table whose fields the field list holds.
    QString mShownTable;
};

} // namespace tavrel

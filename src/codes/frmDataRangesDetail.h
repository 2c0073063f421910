#pragma once
#include "core/Screen.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

class Recordset;

// The four limits of the value range row the list stands on: the filled
// ones must rise strictly from critical lower to critical upper.
class frmDataRangesDetail : public Screen {
    Q_OBJECT
public:
    explicit frmDataRangesDetail(QWidget* parent = nullptr);

    QLabel* lblHeader = nullptr;
    QLineEdit* txtCriticalLower = nullptr;
    QLineEdit* txtWarningLower = nullptr;
    QLineEdit* txtWarningUpper = nullptr;
    QLineEdit* txtCriticalUpper = nullptr;
    QLabel* lblUpdatedBy = nullptr;
    QLabel* lblUpdatedOn = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdSave_Click();
    void cmdCancel_Click();

private:
    Recordset& row() const;
    // The limits must rise; shows the first order broken and returns false.
    bool limitsInOrder();
    // Every limit typed is a number the limited column can hold; shows the
    // first refused, naming its box, and returns false.
    bool limitsRead();
};

} // namespace tavrel

#pragma once
#include "core/Screen.h"

class QPushButton;

namespace tavrel {

class DataGrid;

// The organisation's reference sources (at most 35): lists them by
// description, opens one, adds and changes them through the reference source
// editor, and deletes one with its audit row.
class frmReferencesList : public Screen {
    Q_OBJECT
public:
    explicit frmReferencesList(QWidget* parent = nullptr);
    ~frmReferencesList() override;

    DataGrid* grdReferences = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdView = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdClose = nullptr;

    void Refresh_Grid();
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdDelete_Click();
    void cmdView_Click();
    void cmdPrint_Click();
    void cmdClose_Click();

private:
    void showSelectionMessage();
    void Audit_Reference_Delete();
    bool mClosing = false;
};

} // namespace tavrel

#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

class QLabel;
class QPushButton;

namespace tavrel {

class DataGrid;

// The merge list: the site's merges, a new merge, a chosen merge opened in
// the merge screen, and the deletion of a merge not yet carried out.
class frmMergeChoose : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmMergeChoose(QWidget* parent = nullptr);

    void Form_Load() override;
    void RefreshGrid();
    void cmdMerge_Click();
    void cmdSelect_Click();
    void cmdDelete_Click();
    void cmdClose_Click();

    QLabel* lblHeading = nullptr;
    DataGrid* grdMerges = nullptr;
    QPushButton* cmdMerge = nullptr;
    QPushButton* cmdSelect = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    // Shows the merge screen for the pair and key now set, then reads the list again.
    void showMergeScreen();
    // Positions the list's record set on the grid's chosen row; false when the list is empty.
    bool chosenRow();
    void Audit_DeleteMergeHistory();
};

} // namespace tavrel

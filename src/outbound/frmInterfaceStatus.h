#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <memory>

class QPushButton;

namespace tavrel {

class DataGrid;
class Recordset;

// The interface engine's status rows, reloaded on demand; Reset empties the table.
class frmInterfaceStatus : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmInterfaceStatus(QWidget* parent = nullptr);
    ~frmInterfaceStatus() override;

    DataGrid* grdResults;
    QPushButton* btnRefresh;
    QPushButton* btnReset;
    QPushButton* btnOK;

    void Form_Load() override;
    void Form_Activate();
    void fill_grdResults();
    void btnReset_Click();

protected:
    bool event(QEvent* e) override;

private:
    std::unique_ptr<Recordset> mRows;
};

} // namespace tavrel

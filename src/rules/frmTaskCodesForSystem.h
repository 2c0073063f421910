#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "data/Recordset.h"

class QLabel;
class QPushButton;

namespace tavrel {

class BoundGrid;

// Keeps the system task types a reminder rule can ask for: description,
// discharge planning, the flash reminder button and its hours, active. Rows
// are saved one by one as the user leaves them; Close checks the flash rule.
class frmTaskCodesForSystem : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmTaskCodesForSystem(QWidget* parent = nullptr);

    void Form_Load() override;
    void Tgrid1_BeforeUpdate();
    void Tgrid1_AfterUpdate();
    void cmdClose_Click();

    QLabel* Label1 = nullptr;
    BoundGrid* Tgrid1 = nullptr;
    QPushButton* cmdClose = nullptr;

    Recordset& rows() { return mRows; }

private:
    // Stores the current row when it has a pending edit; errors reach the caller.
    // False when the flash rule refuses the row: nothing is stored and the row
    // stays as typed.
    bool saveRow();
    void reread();

    Recordset mRows;
};

} // namespace tavrel

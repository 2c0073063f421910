#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

class QLabel;
class QPushButton;

namespace tavrel {

class BoundGrid;
class DropButton;
class Recordset;

// The logged-in user's signature block lines.
class frmNoteMiscLines : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmNoteMiscLines(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdAdd_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void imgDelete_Click();
    void imgDelete_DragDrop(const QString& sourceTag);
    // The user starts to drag the row: it becomes current.
    bool Tgrid1_DragCell(int row);
    // The grid is about to write its changed current row: stamp, audit, store.
    void Tgrid1_BeforeUpdate();

    QLabel* lblHeader = nullptr;
    BoundGrid* Tgrid1 = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdOK = nullptr;
    // Shown only to a user who may not maintain the lines, as the way out.
    QPushButton* cmdCancel = nullptr;
    DropButton* imgDelete = nullptr;

protected:
    // The screen has no help: F1 does nothing here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Recordset& rs() const;
    void Stamp_Current_Row();
    // Stamps and stores the current row when it is pending (audited unless it is new).
    void writeCurrentRow();
    void rebind();
    int mAccessLevel = 0;
    // The last New Line's empty line, its COMMIT's answer lost: kept pending
    // (it may be stored), and New Line again settles it rather than adding another.
    bool mSentNewLine = false;
};

} // namespace tavrel

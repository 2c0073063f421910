#pragma once
#include "core/DispatchedScreen.h"
#include "core/PhysicalExamItems.h"
#include "core/Screen.h"

#include <QStringList>
#include <cstdint>

class QLabel;
class QPushButton;

namespace tavrel {

class BoundGrid;
class DropButton;
class Recordset;

// The logged-in user's list of selectable comments of one type (gCommentType).
class frmMaintainComments : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmMaintainComments(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdAdd_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void imgDelete_Click();
    void imgDelete_DragDrop(const QString& sourceTag);
    bool Tgrid1_DragCell(int row);
    void Tgrid1_HeadClick(int col);
    // The grid is about to write its changed current row.
    void Tgrid1_BeforeUpdate();
    // The user ticked or unticked a Default box.
    void Tgrid1_DefaultEdited(int row);
    // "Heading", "HeadingRight" (ascending) or "HeadingLeft" (descending).
    QString headingStyle(int col) const { return mHeadingStyles.value(col); }

    QLabel* lblHeader = nullptr;
    BoundGrid* Tgrid1 = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    DropButton* imgDelete = nullptr;

private:
    Recordset& rs() const;
    void rebind();
    // Keeps the list's one default, stamps and stores the pending row (audited when it existed).
    void completeRow();
    void Validate_Fields(std::int32_t rowKey);
    void markUnsorted();
    void closeScreen();

    std::int32_t mNewKey = 0;
    int mSaveRetries = 0;
    bool mStopScreen = false;
    int mAccessLevel = 0;
    QStringList mHeadingStyles;
};

} // namespace tavrel

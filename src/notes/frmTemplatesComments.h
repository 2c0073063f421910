#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "core/SentSave.h"

#include <QDateTime>
#include <QVariant>
#include <cstdint>

class QPushButton;

namespace tavrel {

class BoundGrid;
class DropButton;
class Recordset;

// Opens rsCommentsAll on the selectable comments of the line's topic (the
// all-users list or the user's own) and rsNoteTemplateLineComments on the
// comments of gCommentsTemplateLineID, as frmTemplatesComments shows them.
void Prepare_Template_Comments();

// The comments of one note template line, built by dragging selectable
// comments onto it, and the selectable comments of its topic.
class frmTemplatesComments : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    // What a drag carries from the row it started on.
    struct DragState {
        QString commentText;
        bool planFlag = false;
        bool dischargeFlag = false;
        QString labType;
        QString labTime;
        QVariant labPlannedDate;
        std::int32_t lineCommentKey = 0;
    };

    explicit frmTemplatesComments(QWidget* parent = nullptr);

    void Form_Load() override;
    // Checks the planned lab of the line grid's current row; false: refused (the user was told).
    bool Validate_Comment_Line();
    void cmdOK_Click();
    void cmdCommentSize_Click();
    void cmdSelectSize_Click();
    void cmdCopyComments_Click();

    // Drags: the user starts dragging a row of either grid; false: no drag starts.
    bool grdPossibleComments_DragCell(int row);
    bool grdTemplateLineComments_DragCell(int row);
    // The drag is over that row of the line grid (-1: over no row).
    void grdTemplateLineComments_DragOver(int row);
    void grdTemplateLineComments_DragDrop(const QString& sourceTag);
    void grdPossibleComments_DragDrop(const QString& sourceTag);
    void cmdDeletePatientComm_Click();
    void cmdDeletePatientComm_DragDrop(const QString& sourceTag);
    void cmdDeleteSelComm_Click();
    void cmdDeleteSelComm_DragDrop(const QString& sourceTag);
    // The line grid is about to write its changed current row.
    void grdTemplateLineComments_BeforeUpdate();
    // An edited comment text cell: control characters become blanks.
    static QString CleanCommentText(const QString& text);

    const DragState& dragState() const { return mDrag; }

    BoundGrid* grdPossibleComments = nullptr;
    BoundGrid* grdTemplateLineComments = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCopyComments = nullptr;
    QPushButton* cmdCommentSize = nullptr;
    QPushButton* cmdSelectSize = nullptr;
    DropButton* cmdDeletePatientComm = nullptr;
    DropButton* cmdDeleteSelComm = nullptr;

private:
    Recordset& lines() const;
    Recordset& selectable() const;
    void rebindLines(std::int32_t currentKey = 0);
    void rebindSelectable();
    void fillDragState(bool fromLine);
    void clearDragFlags();
    void Append_Comment();
    void Insert_Comment(bool move);
    void Renum_Comments();
    void Delete_Topic_Comment(std::int32_t key);
    void storeLineComment(std::int32_t key, std::int32_t number, bool withLab);
    // Closes the screen; inside a drop, once the drop has returned (the drag
    // still runs on the screen's window).
    void closeScreen();
    // The last drop, its COMMIT's answer lost: asked before the next drop.
    // True when that drop is the same and found stored (nothing to write), or
    // the server could not be asked (the user was told).
    bool settleSentDrop(const QString& drop, std::int32_t targetKey);
    QString dropOf(const QString& sourceTag, std::int32_t targetKey) const;
    // Stamps and writes the line grid's pending row; false when it could not
    // be written (the user was told).
    bool writeLineRow(const QString& procedure);
    // Settles the line grid's write whose answer was lost with the server
    // before the row is checked: found stored, the row's edit is done. False
    // when the server could not be asked (the user was told).
    bool settleLineRow(const QString& procedure);
    // Puts what the user typed into the current line row and stores the row
    // after the row check, which checkRow runs on an untouched row too. False
    // when the check refused the row or it could not be written.
    bool storeTypedLine(bool checkRow, const QString& procedure);
    bool maintains() const { return mAccessLevel >= 2; }

    DragState mDrag;
    bool mDropping = false;
    SentSave mSentDrop;
    QString mSentDropOf;
    bool mOverRow = false;
    std::int32_t mDropTargetNumber = 0;
    int mAccessLevel = 0;
    std::int32_t mTemplateID = 0;
};

} // namespace tavrel

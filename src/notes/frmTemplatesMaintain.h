#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "notes/modNoteTemplates.h"

#include <QString>
#include <cstdint>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;

namespace tavrel {

class BoundGrid;
class DropButton;
class Recordset;
class RuntimeError;

// Edits one note template: its name and its lines, which the user adds,
// inserts, moves and deletes by dragging. The finder prepares the header row
// (rsNoteTemplateHeaders) and the line, topic and problem code record sets.
class frmTemplatesMaintain : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    // What a drag carries from the row it started on.
    struct DragRecord {
        QString appendTopic;
        QString insertTopic;
        std::int32_t lineKey = 0;
        QString lineDescription;
        TemplateLineValues values;
    };

    explicit frmTemplatesMaintain(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdClose_Click();
    // Closes the record sets, writing a pending line edit first.
    void Form_Unload();
    // The topic's description and help text in the help window.
    void grdNoteLineCodes_DblClick();
    // The line grid is about to write its edited current row: stamped, audited, stored.
    void grdNoteTemplateLines_BeforeUpdate();

    // Drags; the DragCell handlers return false when no drag starts.
    bool grdNoteLineCodes_DragCell(int row);
    bool grdNoteTemplateLines_DragCell(int row);
    // The pointer is over that row of the line grid (-1: over no row).
    void grdNoteTemplateLines_DragOver(int row);
    void grdNoteTemplateLines_DragDrop(const QString& sourceTag);
    void imgDelete_DragDrop(const QString& sourceTag);

    // The topic list narrowed to the chosen clinical category, or every topic.
    void cmdClinicalCategory_Change();
    // The Delete key empties the category.
    void cmdClinicalCategory_KeyDown(int key);
    void cmdComments_Click();
    void Load_Comments_Screen_For_Templates();
    void mnuThisScreen_Click() { cmdHelp_Click(); }

    const DragRecord& dragRecord() const { return mDrag; }
    bool failed() const { return mFailed; }

    BoundGrid* grdNoteLineCodes = nullptr;
    BoundGrid* grdNoteTemplateLines = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtTemplateName = nullptr;
    DropButton* imgDelete = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdComments = nullptr;
    QLabel* lblClinicalCategory = nullptr;
    QComboBox* cmdClinicalCategory = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuClose = nullptr;
    QMenu* mnuEdit = nullptr;
    QAction* mnuNoteLineComments = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuThisScreen = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The category whose topics the topic list holds (-1 for every topic).
    int mListedCategory = -1;
    Recordset& header() const;
    Recordset& lines() const;
    Recordset& topics() const;
    void rebindLines();
    // Puts the lines back on show after a failed change: reread after a
    // conflict, as read last when the server is out of reach.
    void showStoredLines(bool reread);
    void Validate_Template_Name();
    void Append_Template_Line();
    void Insert_TemplateLine();
    void Delete_Template_Line(std::int32_t key);
    // Sorts an error of a line operation: a conflict or a server out of reach
    // reloads the lines, anything else ends the program.
    void lineOperationFailed(const RuntimeError& e, const QString& procedure);
    // Tells a failed store before the screen closes; false when the screen
    // should stay instead (the server out of reach).
    bool closeAfterFailure(const RuntimeError& e, const QString& procedure);
    bool maintains() const { return mAccessLevel >= 2; }

    QString mNameAtOpening;
    int mAccessLevel = 0;
    bool mFailed = false;
    bool mNameRefused = false;
    bool mOverRow = false;
    bool mMoving = false;
    std::int32_t mTargetNumber = 0;
    DragRecord mDrag;
};

} // namespace tavrel

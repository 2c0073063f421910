#pragma once
#include "calc/SortedLineList.h"
#include "core/SentSave.h"
#include "core/Screen.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"

#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace tavrel {

class BoundGrid;
class DropButton;

// The flowsheet translations of one code in the interop host (kind 0: data
// points, 1: nutrition calculations). Without a host component installed the
// call says that the screen is not available.
using FlowsheetTranslationLauncher = std::function<void(const QString& code, int kind)>;
void setFlowsheetTranslationLauncher(FlowsheetTranslationLauncher launcher);
void ShowFlowsheetTranslations(const QString& code, int kind);

// The shared design of the two drag-and-drop setup screens: the chosen lines
// above, the catalogue of codes below, a bin beside the lines. A code dropped
// on a line is added just below it, dropped below the lines at the end; a
// line dropped on another moves just below it; a line dropped on the bin is
// deleted after a question. Every change is stored at once.
class LineSetupScreen : public Screen {
    Q_OBJECT
public:
    explicit LineSetupScreen(QWidget* parent = nullptr);

    // Drag and drop, by the grids' tags.
    bool lines_DragCell(int row);
    bool codes_DragCell(int row);
    // The row under the pointer, or -1 below the last row.
    void lines_DragOver(int row);
    void lines_DragDrop(const QString& sourceTag);
    void imgDelete_DragDrop(const QString& sourceTag);
    void codes_RowColChange(int row);
    void cmdFlowsheetTranslations_Click();
    void cmdPrintLines_Click();
    void cmdPrintCodes_Click();

    Recordset& lines() { return *mLines; }
    Recordset& codes() { return mCodes; }
    int currentLineRow() const;

    QLabel* lblTitle = nullptr;
    BoundGrid* grdLines = nullptr;
    BoundGrid* grdCodes = nullptr;
    DropButton* imgDelete = nullptr;
    QPushButton* cmdPrintLines = nullptr;
    QPushButton* cmdPrintCodes = nullptr;
    QPushButton* cmdFlowsheetTranslations = nullptr;
    QPushButton* cmdClose = nullptr;

protected:
    struct Setup {
        QString module;           // the screen's name: feature, error module
        QString linesTag;
        QString codesTag;
        QString codeField;        // the code column of both grids
        QString keyField;
        QString descriptionField;
        QString deleteTarget;     // "extract" / "calculator"
        QStringList flowsheetCodes;   // lower case
        QString flowsheetSuffix;
        int flowsheetKind = 0;
        QString codesPrintTitle;
    };
    void setup(Setup setup);
    // Builds the layout once the grids' columns are set.
    void buildLayout(QWidget* extraBelowLines = nullptr);

    // Reads the lines again into a stand-alone record set and shows them.
    virtual void Refresh_Lines() = 0;
    virtual SortedLineList lineList() const = 0;
    virtual QString duplicateMessage(const QString& code) const = 0;
    virtual QString linesPrintTitle() const = 0;
    // Whether the user may change the lists (asked once at load).
    bool maintains() const { return mMaintains; }
    void askAccess();
    void showLines(std::unique_ptr<Recordset> rows);
    void selectLine(std::int32_t key);
    void stopScreen(const RuntimeError& e);

    Setup mSetup;
    std::unique_ptr<Recordset> mLines;
    Recordset mCodes;

    QString mDraggedCode;
    std::int32_t mDraggedKey = 0;
    QString mDraggedName;
    QString mDraggedDescription;
    bool mOverRow = false;
    bool mMoving = false;
    bool mMaintains = false;

private:
    // A code's drop whose COMMIT's answer was lost, and its code: the same
    // code dropped again asks it first, so that its own line is no duplicate.
    bool settleSentDrop();
    void selectCode(const QString& code);
    SentSave mSentDrop;
    QString mSentCode;
};

// The rows of a statement in a stand-alone record set with the fields named
// (all of them text, whole numbers or as the fill function sets them).
std::unique_ptr<Recordset> StandaloneRows(const QStringList& fields, const QString& sql, const QVariantList& values,
                                          const std::function<void(Recordset& target, Recordset& source)>& fill);

} // namespace tavrel

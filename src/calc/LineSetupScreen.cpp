/*
 * Runs a setup screen of two grids, the ordered lines above and the codes to choose from below. A
 * code dropped on the lines is added, a line dropped on the lines is moved, and a line dropped on
 * the delete button is removed. The start of a drag stores the row's values in the mDragged
 * members, and the drop handlers read them there and tell the source by its tag. Each drop writes
 * at once through lineList() and then reloads the grid with Refresh_Lines. setup() has to run
 * before any drag, as the tags and field names come from it.
 */
#include "calc/LineSetupScreen.h"

#include "core/DataGrid.h"
#include "data/DE1.h"
#include "core/GridDrag.h"
#include "core/modErrorHandling.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "notes/BoundGrid.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tavrel {
namespace {

// A static inside the function is built on first use, so a launcher can be registered even while
// other static objects are still being initialised.
FlowsheetTranslationLauncher& launcher() {
    static FlowsheetTranslationLauncher l;
    return l;
}

} // namespace

// An empty function takes the launcher away again, and the message is shown instead.
void setFlowsheetTranslationLauncher(FlowsheetTranslationLauncher l) { launcher() = std::move(l); }

void ShowFlowsheetTranslations(const QString& code, int kind) {
    if (launcher()) {
        launcher()(code, kind);
        return;
    }
    MsgBox(QStringLiteral("The screen Flowsheet Translations is not available in this version."), vbOKOnly,
           QStringLiteral("Status Message"));
}

// Runs the query and copies its rows into a recordset without a connection, all of its fields
// variants. fill is called between AddNew and Update for each source row, so it should set fields
// of the target and move neither recordset.
std::unique_ptr<Recordset> StandaloneRows(const QStringList& fields, const QString& sql, const QVariantList& values,
                                          const std::function<void(Recordset& target, Recordset& source)>& fill) {
    Recordset source;
    source.setActiveConnection(&DE1().CNN1);
    source.setCursorType(adOpenStatic);
    source.setLockType(adLockReadOnly);
    source.Open(sql, values);
    auto rows = std::make_unique<Recordset>();
    for (const QString& f : fields) rows->AppendField(f, adVariant);
    rows->Open();
    for (; !source.eof(); source.MoveNext()) {
        rows->AddNew();
        fill(*rows, source);
        rows->Update();
    }
    // The last added row is current after the loop, so the caller is put back on the first; an
    // empty result has none to move to.
    if (rows->RecordCount() > 0) rows->MoveFirst();
    return rows;
}

LineSetupScreen::LineSetupScreen(QWidget* parent) : Screen(parent) {
    lblTitle = createControl<QLabel>("lblTitle");
    grdLines = createControl<BoundGrid>("grdLines");
    grdCodes = createControl<BoundGrid>("grdCodes");
    grdCodes->setEditable(false);
    imgDelete = createControl<DropButton>("imgDelete");
    imgDelete->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    imgDelete->setFlat(true);
    cmdPrintLines = createControl<QPushButton>("cmdPrintLines", QStringLiteral("Print Grid"));
    cmdPrintCodes = createControl<QPushButton>("cmdPrintCodes", QStringLiteral("Print Grid"));
    cmdFlowsheetTranslations = createControl<QPushButton>("cmdFlowsheetTranslations", QStringLiteral("Flowsheet Translations"));
    // Hidden until codes_RowColChange meets a code that has flowsheet translations.
    cmdFlowsheetTranslations->setVisible(false);
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    // In a dialog, Enter could otherwise press one of these buttons.
    for (QPushButton* b : {cmdPrintLines, cmdPrintCodes, cmdFlowsheetTranslations, cmdClose,
                           static_cast<QPushButton*>(imgDelete)})
        b->setAutoDefault(false);

    grdLines->dragCell = [this](int row) { return lines_DragCell(row); };
    grdCodes->dragCell = [this](int row) { return codes_DragCell(row); };
    connect(grdLines, &BoundGrid::draggedOver, this, [this](const QString&, const QPoint& pos) {
        lines_DragOver(grdLines->rowAt(pos.y()));
    });
    // The drop position is evaluated once more before the drop, because lines_DragDrop takes its
    // target from the current row and mOverRow, not from the position.
    connect(grdLines, &BoundGrid::dropped, this, [this](const QString& tag, const QPoint& pos) {
        lines_DragOver(grdLines->rowAt(pos.y()));
        lines_DragDrop(tag);
    });
    connect(imgDelete, &DropButton::dropped, this, [this](const QString& tag) { imgDelete_DragDrop(tag); });
    connect(grdCodes, &QTableWidget::currentCellChanged, this, [this](int row) { codes_RowColChange(row); });
    connect(cmdFlowsheetTranslations, &QPushButton::clicked, this, [this] { cmdFlowsheetTranslations_Click(); });
    connect(cmdPrintLines, &QPushButton::clicked, this, [this] { cmdPrintLines_Click(); });
    connect(cmdPrintCodes, &QPushButton::clicked, this, [this] { cmdPrintCodes_Click(); });
}

// The tags set here are what the drop handlers compare to tell a dragged code from a dragged line.
void LineSetupScreen::setup(Setup s) {
    mSetup = std::move(s);
    grdLines->tag = mSetup.linesTag;
    grdCodes->tag = mSetup.codesTag;
}

// extraBelowLines may be null; otherwise it stands beside the print button of the lines.
void LineSetupScreen::buildLayout(QWidget* extraBelowLines) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    auto* upper = new QHBoxLayout;
    upper->addWidget(grdLines, 1);
    upper->addWidget(imgDelete, 0, Qt::AlignTop);
    layout->addLayout(upper, 1);
    auto* linesButtons = new QHBoxLayout;
    linesButtons->addWidget(cmdPrintLines);
    if (extraBelowLines) linesButtons->addWidget(extraBelowLines);
    linesButtons->addStretch();
    layout->addLayout(linesButtons);
    layout->addWidget(grdCodes, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cmdPrintCodes);
    bottom->addWidget(cmdFlowsheetTranslations);
    bottom->addStretch();
    bottom->addWidget(cmdClose);
    bottom->addWidget(createHelpButton());
    layout->addLayout(bottom);
    resize(900, 640);
}

// The result stays in mMaintains, which the drag and drop handlers test again. Printing and
// closing remain possible without the level.
void LineSetupScreen::askAccess() {
    // The lists are written at once, so the user needs the screen's own maintenance level.
    mMaintains = GetAccessLevel(mSetup.module, false, true, false) >= 2;
    grdLines->setEnabled(mMaintains);
    grdCodes->setEnabled(mMaintains);
    imgDelete->setEnabled(mMaintains);
}

void LineSetupScreen::showLines(std::unique_ptr<Recordset> rows) {
    // The grid lets go of the old rows first, because the assignment below destroys them while the
    // grid would still point to them.
    grdLines->bind(nullptr);
    mLines = std::move(rows);
    grdLines->bind(mLines.get());
}

int LineSetupScreen::currentLineRow() const { return grdLines->currentBoundRow(); }

// Makes the line with this key the current and the only selected one; an unknown key leaves the
// selection as it is.
void LineSetupScreen::selectLine(std::int32_t key) {
    for (int row = 0; row < grdLines->rowCount(); ++row) {
        if (grdLines->cellValue(row, mSetup.keyField).toInt() == key) {
            grdLines->goToRow(row);
            grdLines->clearSelection();
            grdLines->selectRow(row);
            return;
        }
    }
}

// Returns whether the drag may start. The values are copied now because lines_DragOver changes the
// current row on the way, so at the drop it is the target and no longer the source.
bool LineSetupScreen::lines_DragCell(int row) {
    if (!mMaintains || row < 0) return false;
    grdLines->goToRow(row);
    mDraggedKey = grdLines->cellValue(row, mSetup.keyField).toInt();
    mDraggedCode = VbText(grdLines->cellValue(row, mSetup.codeField));
    mDraggedDescription = VbText(grdLines->cellValue(row, mSetup.descriptionField));
    // Not every lines grid has this column; without it the name is empty.
    const int nameCol = grdLines->columnOf(QStringLiteral("AltAbbreviation"));
    mDraggedName = nameCol >= 0 ? VbText(grdLines->cellValue(row, QStringLiteral("AltAbbreviation"))) : QString();
    return true;
}

// Only the code is taken. The key and description of an earlier line drag stay behind, but they
// are read only for drops that carry the lines tag.
bool LineSetupScreen::codes_DragCell(int row) {
    if (!mMaintains || row < 0) return false;
    grdCodes->goToRow(row);
    mDraggedCode = VbText(grdCodes->cellValue(row, mSetup.codeField));
    return true;
}

// Outside the rows mOverRow turns false while the current row stays, which is how lines_DragDrop
// knows to append a code instead of inserting it.
void LineSetupScreen::lines_DragOver(int row) {
    mOverRow = row >= 0 && row < grdLines->rowCount();
    if (mOverRow) grdLines->goToRow(row);
}

// Tells the user that another user's change won and closes the screen, so that it is opened again
// with current rows. A unique violation gets its own text, any other error the general one.
void LineSetupScreen::stopScreen(const RuntimeError& e) {
    const QString changed = QStringLiteral("Your changes were not made.\n\nSomeone else has made changes to the same "
                                           "information; requiring your changes to be cancelled.\n\n");
    const QString exit = QStringLiteral(
        "When you press OK you will exit from the screen.  Come back to this screen to see the most current "
        "information.");
    if (e.isUniqueViolation())
        MsgBox(QStringLiteral("Information with the same key you entered has already been added by someone else.\n\n") +
                   exit,
               vbOKOnly, QStringLiteral("Error Message"));
    else
        MsgBox(changed + exit, vbOKOnly, QStringLiteral("Error Message"));
    // Stopped by a drop: the window closes once the drop has returned.
    UnloadAfterEvent();
}

void LineSetupScreen::lines_DragDrop(const QString& sourceTag) {
    RunGuarded(mSetup.module, grdLines->objectName() + QStringLiteral("_DragDrop"), [&] {
        if (!mMaintains) return;
        const int row = currentLineRow();
        // The 0 used without a current row never reaches the list: a code is then appended and a
        // move is given up.
        const std::int32_t targetOrder = row >= 0 ? grdLines->cellValue(row, QStringLiteral("SortSeq")).toInt() : 0;
        SortedLineList list = lineList();
        std::optional<std::int32_t> key;
        try {
            if (sourceTag == mSetup.codesTag) {
                // An earlier drop whose outcome is still open is settled before a new one is sent,
                // or the same code could be added twice.
                if (settleSentDrop()) return;
                mSentCode = mDraggedCode;
                mSentDrop.send([&] {
                    // Over a line with SortSeq 3 the code goes in below 3; dropped under the last
                    // line it goes to the end.
                    key = mOverRow && row >= 0 ? list.insertBelow(targetOrder, mDraggedCode) : list.append(mDraggedCode);
                });
                // No key means the list refused the code as a duplicate, so there is nothing to
                // reload.
                if (!key) {
                    MsgBox(duplicateMessage(mDraggedCode), vbOKOnly, QStringLiteral("Error Message"));
                    return;
                }
            } else if (sourceTag == mSetup.linesTag) {
                if (row < 0) return;
                // Set only around a move, and cleared both after it and when it throws a
                // RuntimeError.
                mMoving = true;
                list.move(mDraggedKey, targetOrder);
                key = mDraggedKey;
            } else {
                return;
            }
        } catch (const RuntimeError& e) {
            mMoving = false;
            // Both errors mean that someone else changed the lines meanwhile, so the screen
            // closes. Others go on to RunGuarded.
            if (e.isUniqueViolation() || e.number() == dberr::ConcurrencyConflict) {
                stopScreen(e);
                return;
            }
            throw;
        }
        mMoving = false;
        // The reload comes first, as a new line's key is found only among the fresh rows.
        Refresh_Lines();
        selectLine(*key);
    });
}

// True only if the pending drop turns out to be stored and the code now dropped is the same. With
// A pending and stored, dropping A again just selects its line, while dropping B reloads the lines
// and returns false, so B is still sent.
bool LineSetupScreen::settleSentDrop() {
    if (!mSentDrop.pending()) return false;
    const QString code = mSentCode;
    if (!mSentDrop.foundStored()) return false;
    // Stored after all: the lines show it, and the same code dropped again is done.
    Refresh_Lines();
    if (code != mDraggedCode) return false;
    selectCode(code);
    return true;
}

// Searches from the bottom, so of several lines with the same code the lowest is selected.
void LineSetupScreen::selectCode(const QString& code) {
    for (int row = grdLines->rowCount() - 1; row >= 0; --row) {
        if (VbText(grdLines->cellValue(row, mSetup.codeField)) != code) continue;
        selectLine(grdLines->cellValue(row, mSetup.keyField).toInt());
        return;
    }
}

void LineSetupScreen::imgDelete_DragDrop(const QString& sourceTag) {
    RunGuarded(mSetup.module, QStringLiteral("imgDelete_DragDrop"), [&] {
        if (!mMaintains || sourceTag != mSetup.linesTag || !mLines || mLines->RecordCount() == 0) return;
        // The question names the line as it was when the drag began.
        if (MsgBox(QStringLiteral("Are you sure you want to delete the ") + mDraggedDescription +
                       QStringLiteral(" from the ") + mSetup.deleteTarget + QStringLiteral("?"),
                   vbYesNo, QStringLiteral("Delete Confirmation")) != vbYes)
            return;
        // A current row merely has to exist; the line removed is the dragged one, by its key.
        if (currentLineRow() < 0) return;
        lineList().remove(mDraggedKey, true);
        Refresh_Lines();
    });
}

void LineSetupScreen::codes_RowColChange(int row) {
    RunGuarded(mSetup.module, grdCodes->objectName() + QStringLiteral("_RowColChange"), [&] {
        if (row < 0 || row >= grdCodes->rowCount()) return;
        // Compared in lower case, so the codes in flowsheetCodes have to be in lower case too.
        const QString code = VbText(grdCodes->cellValue(row, mSetup.codeField)).toLower();
        cmdFlowsheetTranslations->setVisible(mSetup.flowsheetCodes.contains(code));
    });
}

void LineSetupScreen::cmdFlowsheetTranslations_Click() {
    RunGuarded(mSetup.module, QStringLiteral("cmdFlowsheetTranslations_Click"), [&] {
        const int row = grdCodes->currentBoundRow();
        // Without a current code there is nothing to translate.
        if (row < 0) return;
        ShowFlowsheetTranslations(VbText(grdCodes->cellValue(row, mSetup.codeField)) + mSetup.flowsheetSuffix,
                                  mSetup.flowsheetKind);
    });
}

namespace {

// Prints through a temporary DataGrid with the screen grid's columns in the same order; hidden
// columns are passed on as hidden.
void printRows(Recordset& rows, const std::vector<BoundGrid::Column>& columns, const QString& title) {
    DataGrid grid;
    std::vector<DataGrid::Column> printed;
    for (const BoundGrid::Column& c : columns) {
        DataGrid::Column col;
        col.caption = c.caption.trimmed();
        col.dataField = c.field;
        col.visible = c.visible;
        printed.push_back(col);
    }
    grid.setColumns(std::move(printed));
    grid.bindRecordset(rows);
    grid.Print(title);
}

} // namespace

void LineSetupScreen::cmdPrintLines_Click() {
    RunGuarded(mSetup.module, QStringLiteral("cmdPrintLines_Click"), [&] {
        // mLines is null until showLines has been called, and then nothing is printed.
        if (mLines) printRows(*mLines, grdLines->boundColumns(), linesPrintTitle());
    });
}

void LineSetupScreen::cmdPrintCodes_Click() {
    RunGuarded(mSetup.module, QStringLiteral("cmdPrintCodes_Click"), [&] {
        if (mCodes.isOpen()) printRows(mCodes, grdCodes->boundColumns(), mSetup.codesPrintTitle);
    });
}

} // namespace tavrel

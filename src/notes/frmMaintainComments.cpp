/*
 * Shows the logged-in user's selectable comments of one comment type in a grid and lets them be
 * added, edited, sorted, deleted and given a default. The grid and the methods share the record
 * set CommentsAll, in which at most one row is pending between saves. Leaving a row, sorting, Add
 * and Save and Close all store that row through completeRow, which throws on failure, and the
 * callers differ in how they recover. After the record set is read again or re-sorted the grid
 * must be bound again with rebind. Deleting works on the record set's current row, so a dragged
 * row is made current first.
 */
#include "notes/frmMaintainComments.h"

#include "data/DE1.h"
#include "data/LostEdit.h"
#include "core/Globals.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/modNoteCommands.h"
#include "notes/modNoteTextAudit.h"
#include "data/RuntimeError.h"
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

const QString kCommentsModule = QStringLiteral("frmMaintainComments");
const QString kCommentsErrorTitle = QStringLiteral("Error Message");
// Limits on key collisions for a pending new row: the first for storing it from Add, the second
// for Save and Close.
constexpr int kCommentsAddRetries = 100;
constexpr int kCommentsSaveRetries = 1000;
// Position in the setColumns list below, counted from 0: MyKey 0, CommentType 1, Comment 2, UserID
// 3, CommentTypeDefault 4. Moving a column means changing this and the literal 2 used for the
// comment text.
constexpr int kDefaultColumn = 4;

// Raised when the screen closes in the middle of an operation.
struct CommentsScreenClosing {};

const QString kSimultaneousAdd = QStringLiteral("Someone has added a new selection to their list at exactly the same time "
                                                "as your attempt.  Your change was cancelled.  Please try again.");

} // namespace

frmMaintainComments::frmMaintainComments(QWidget* parent) : Screen(parent) {
    setObjectName(kCommentsModule);
    lblHeader = createControl<QLabel>("lblHeader");
    Tgrid1 = createControl<BoundGrid>("Tgrid1");
    Tgrid1->tag = QStringLiteral("Tgrid1");
    Tgrid1->setColumns({
        GridColumn(QStringLiteral("MyKey"), QStringLiteral("MyKey"), false),
        GridColumn(QStringLiteral("CommentType"), QStringLiteral("CommentType"), false),
        GridColumn(QStringLiteral("Comment"), QString(61, u' ') + QStringLiteral("Comment Text"), true, 160),
        GridColumn(QStringLiteral("UserID"), QStringLiteral("UserID"), false),
        GridColumn(QStringLiteral("CommentTypeDefault"), QStringLiteral("Default"), true, 0, true),
        GridColumn(QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedBy"), false),
        GridColumn(QStringLiteral("UpdatedOn"), QStringLiteral("UpdatedOn"), false),
    });
    Tgrid1->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    Tgrid1->setColumnWidth(kDefaultColumn, 80);
    // One style per grid column, hidden ones included, so that the header's section number can be
    // used as the index.
    for (int i = 0; i < Tgrid1->columnCount(); ++i) mHeadingStyles << QStringLiteral("Heading");
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("Add"));
    cmdAdd->setToolTip(QStringLiteral("Add another selectable comment."));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdOK->setToolTip(QStringLiteral("Write the changed record to the database and leave this screen."));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    cmdCancel->setToolTip(QStringLiteral("Cancel the last record update and leave this screen."));
    imgDelete = createControl<DropButton>("imgDelete");
    imgDelete->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    imgDelete->setFlat(true);
    // In a dialog Enter presses an auto-default button; here Enter belongs to the cell being
    // edited.
    for (QPushButton* b : {cmdAdd, cmdOK, cmdCancel, static_cast<QPushButton*>(imgDelete)}) b->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeader);
    layout->addWidget(Tgrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(imgDelete);
    buttons->addStretch();
    for (QPushButton* b : {cmdAdd, cmdOK, cmdCancel}) buttons->addWidget(b);
    buttons->addWidget(createHelpButton());
    layout->addLayout(buttons);
    resize(900, 420);

    // The grid calls this before its current row changes with an edit pending, so moving to
    // another row saves the one left.
    Tgrid1->rowLeaving = [this] { Tgrid1_BeforeUpdate(); };
    Tgrid1->dragCell = [this](int row) { return Tgrid1_DragCell(row); };
    Tgrid1->cellEdited = [this](int row, int col) {
        if (col == kDefaultColumn) Tgrid1_DefaultEdited(row);
    };
    connect(Tgrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { Tgrid1_HeadClick(col); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(imgDelete, &QPushButton::clicked, this, [this] { imgDelete_Click(); });
    connect(imgDelete, &DropButton::dropped, this, [this](const QString& tag) { imgDelete_DragDrop(tag); });
}

Recordset& frmMaintainComments::rs() const { return DE1().rs(QStringLiteral("CommentsAll")); }

void frmMaintainComments::rebind() { Tgrid1->bind(&rs()); }

// Drops whatever is still pending, so a caller that wants the row kept must have run completeRow
// before. The open check lets the screen be closed when the list was never opened or is closed
// already.
void frmMaintainComments::closeScreen() {
    if (rs().isOpen()) {
        rs().CancelUpdate();
        rs().Close();
    }
    Unload();
}

void frmMaintainComments::Form_Load() {
    RunGuarded(kCommentsModule, QStringLiteral("Form_Load"), [this] {
        mStopScreen = false;
        const QString display = CommentTypeDisplayName(gCommentType);
        lblHeader->setText(QStringLiteral("Maintain Selectable Comments for ") + display + QStringLiteral(" Exam"));
        setWindowTitle(QStringLiteral("Maintain Selectable Comments for ") + display + QStringLiteral(" Exam    (") +
                       gUserFullName + QStringLiteral(")") + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
        // The list is written here, so the user needs the maintenance level of the screen's feature.
        mAccessLevel = GetAccessLevel(kCommentsModule, false, true, false);
        // Below level 2 the list can still be read, but the grid and the buttons that change it
        // are off.
        const bool maintains = mAccessLevel >= 2;
        cmdAdd->setEnabled(maintains);
        cmdOK->setEnabled(maintains);
        imgDelete->setEnabled(maintains);
        Tgrid1->setEditable(maintains);
        OpenCommand(QStringLiteral("CommentsAll"),
                    QStringLiteral("select * from NoteComments where CommentType = $1 and UserID = $2 "
                                   "order by sortseq, comment"),
                    {gCommentType, gUserID});
        rebind();
    });
}

// Runs inside completeRow's transaction, so if the row itself cannot be stored the other defaults
// come back with the rollback. Example: row 7 is the default and row 9 is saved ticked; row 7 is
// cleared and row 9, left out by its key, keeps its tick.
void frmMaintainComments::Validate_Fields(std::int32_t rowKey) {
    if (!rs()[QStringLiteral("CommentTypeDefault")].toBool()) return;
    // Every other stored default of the list gives way, so the list keeps at most one.
    DE1().CNN1.Execute(QStringLiteral("update NoteComments set CommentTypeDefault = false where CommentType = $1 "
                                      "and UserID = $2 and CommentTypeDefault and MyKey <> $3"),
                       {gCommentType, gUserID, rowKey});
}

// Stores the pending row, or returns quietly when there is none. On a database error it rolls back
// and rethrows with the row still pending, so the caller decides whether to retry, keep or cancel
// it. CommentsScreenClosing means that the screen has been closed already, and the caller must not
// go on with the list.
void frmMaintainComments::completeRow() {
    Recordset& list = rs();
    if (!list.isOpen() || list.RecordCount() == 0 || list.eof() || list.bof() || list.EditMode() == adEditNone) return;
    // Set by cmdOK_Click once its retries are used up; the row is then discarded instead of being
    // tried again.
    if (mStopScreen) {
        closeScreen();
        throw CommentsScreenClosing{};
    }
    // A save whose answer was lost with the server, found stored, is done.
    if (SettleStoredEdit(list)) {
        Tgrid1->clearMarks();
        return;
    }
    // The moment is read before the row is stamped: a failed read leaves the row as typed.
    const QDateTime stampedOn = GetServerDateTime();
    Tgrid1->stampCell(QStringLiteral("UpdatedBy"), gUserID);
    Tgrid1->stampCell(QStringLiteral("UpdatedOn"), stampedOn);
    Connection& cn = DE1().CNN1;
    // Clearing the other defaults, the audit entry and the row are stored together or not at all.
    cn.BeginTrans();
    try {
        Validate_Fields(list[QStringLiteral("MyKey")].toInt());
        // A new row has no earlier stored values, so only changes to existing rows are audited
        // here. The grid is passed along because it knows which columns were marked.
        if (list.EditMode() != adEditAdd) Audit_Comment_Change(list, *Tgrid1);
        list.Update();
        cn.CommitTrans();
    } catch (...) {
        cn.RollbackTrans();
        throw;
    }
    // Done after the commit and not before: a save that failed keeps its marks for the audit of
    // the next attempt.
    Tgrid1->clearMarks();
}

// Saves the row being left and handles the database errors itself. Since it returns normally
// either way, callers look at EditMode afterwards to learn whether the row is still pending.
void frmMaintainComments::Tgrid1_BeforeUpdate() {
    try {
        completeRow();
    } catch (const CommentsScreenClosing&) {
    } catch (const RuntimeError& e) {
        // The grid's own write is not retried with another key.
        if (IsKeyCollision(e.number())) MsgBox(kSimultaneousAdd, vbOKOnly, QStringLiteral("Warning Message"));
        else if (IsConflict(e.number()))
            MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kRefreshSentence}), vbOKOnly, kCommentsErrorTitle);
        else ReportScreenError(e, kCommentsModule, QStringLiteral("Tgrid1_BeforeUpdate"));
        // The server lost: the row stays as typed (and the grid on it) for the next write.
        if (IsPassingDbError(e)) {
            Tgrid1->refresh();
            return;
        }
        // For the remaining errors the typed values are given up: the edit is cancelled first,
        // then the list is read again and shown as the database has it.
        rs().CancelUpdate();
        rs().Requery();
        rebind();
    }
}

// Called after the tick has gone into the record set. A newly ticked default is saved at once if
// another stored row holds the default, so that the grid does not go on showing two.
void frmMaintainComments::Tgrid1_DefaultEdited(int) {
    Recordset& list = rs();
    // Unticking only edits the row: the list may have no default.
    if (!list[QStringLiteral("CommentTypeDefault")].toBool()) return;
    // Stays false if the query below fails; the tick then waits for the row's normal save.
    bool otherDefault = false;
    RunGuarded(kCommentsModule, QStringLiteral("Tgrid1_BeforeColEdit"), [&] {
        otherDefault = DE1().CNN1
                           .exec(QStringLiteral("select 1 from NoteComments where CommentType = $1 and UserID = $2 "
                                                "and CommentTypeDefault and MyKey <> $3 limit 1"),
                                 {gCommentType, gUserID, list[QStringLiteral("MyKey")].toInt()})
                           .rows() > 0;
    });
    // With no stored default the ticked row waits for its own save.
    if (!otherDefault) return;
    // Another row was the default: the change takes effect at once.
    Tgrid1_BeforeUpdate();
    // Not stored (the server lost): the tick waits, typed, for the next write.
    if (!rs().isOpen() || rs().EditMode() != adEditNone) return;
    // Validate_Fields cleared the other default in the database alone, so the list must be read
    // again for the old tick to vanish from the grid.
    rs().Requery();
    rebind();
}

// The delete works on the current row, so the drag may start only if the grid really got there. A
// pending edit that could not be stored can hold it on the old row, and the drag is then refused.
bool frmMaintainComments::Tgrid1_DragCell(int row) {
    Tgrid1->goToRow(row);
    return Tgrid1->currentBoundRow() == row;
}

// "Heading" stands for an unsorted column, "HeadingRight" for ascending and "HeadingLeft" for
// descending.
void frmMaintainComments::markUnsorted() {
    for (QString& style : mHeadingStyles) style = QStringLiteral("Heading");
    Tgrid1->horizontalHeader()->setSortIndicatorShown(false);
}

// The first click on a column sorts ascending, the second descending, the third ascending again. A
// click on another column starts that one ascending, because the marks of all columns are reset.
void frmMaintainComments::Tgrid1_HeadClick(int col) {
    Recordset& list = rs();
    if (!list.isOpen() || list.RecordCount() == 0) {
        MsgBox(QStringLiteral("No records to sort"), vbOKOnly, kCommentsErrorTitle);
        return;
    }
    // Must be read before markUnsorted wipes the style it depends on.
    const bool descending = mHeadingStyles.value(col) == QLatin1String("HeadingRight");
    markUnsorted();
    mHeadingStyles[col] = descending ? QStringLiteral("HeadingLeft") : QStringLiteral("HeadingRight");
    // The pending row is stored before the order changes; if it is still pending afterwards, the
    // sort is not carried out.
    Tgrid1_BeforeUpdate();
    if (!rs().isOpen() || rs().EditMode() != adEditNone) return;
    RunGuarded(kCommentsModule, QStringLiteral("Tgrid1_HeadClick"), [&] {
        // Sorts by the field name, not the caption: the column headed "Default" is sorted by
        // CommentTypeDefault.
        rs().setSort(Tgrid1->boundColumns()[size_t(col)].field + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
        rebind();
    });
    Tgrid1->horizontalHeader()->setSortIndicatorShown(true);
    Tgrid1->horizontalHeader()->setSortIndicator(col, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Stores the pending row first, then puts a new one into the record set. The new row reaches the
// database later, through completeRow, when the user leaves it, sorts, adds another or saves.
void frmMaintainComments::cmdAdd_Click() {
    if (!cmdAdd->isEnabled()) return;
    Recordset& list = rs();
    int retries = 0;
    try {
        // A pending new row that meets a taken key is stored with the next one.
        for (;;) {
            try {
                completeRow();
                break;
            } catch (const RuntimeError& e) {
                // Only a new row can be given another key; for an existing row the key is its
                // identity, so the error goes to the handler below.
                if (!IsKeyCollision(e.number()) || list.EditMode() != adEditAdd) throw;
                // The 101st collision ends the attempts, and closeScreen discards the row that
                // could not be stored.
                if (++retries > kCommentsAddRetries) {
                    MsgBox(RetryLimitMessage(kCommentsAddRetries), vbOKOnly, kCommentsErrorTitle);
                    closeScreen();
                    return;
                }
                list[QStringLiteral("MyKey")] = ++mNewKey;
            }
        }
        // The header's sort is dropped before the row is added; markUnsorted below resets the
        // headings to match.
        list.setSort(QString());
        // Kept as a member because the row is stored by a later call, which counts on from this
        // number if it is taken: 41 becomes 42, then 43.
        mNewKey = NextKey(QStringLiteral("NoteComments"), QStringLiteral("MyKey"));
        // Asked before the row is added: a lost server leaves no empty row pending.
        const QDateTime now = GetServerDateTime();
        list.AddNew();
        list[QStringLiteral("MyKey")] = mNewKey;
        list[QStringLiteral("UserID")] = gUserID;
        list[QStringLiteral("CommentType")] = gCommentType;
        list[QStringLiteral("CommentTypeDefault")] = false;
        list[QStringLiteral("UpdatedBy")] = gUserID;
        list[QStringLiteral("UpdatedOn")] = now;
        rebind();
        Tgrid1->setFocus();
        // Comes after rebind, which makes the new row the grid's current one. Column 2 is the
        // comment text, the one value left for the user to type.
        Tgrid1->setCurrentCell(Tgrid1->currentBoundRow(), 2);
        markUnsorted();
    } catch (const CommentsScreenClosing&) {
    } catch (const RuntimeError& e) {
        if (!IsConflict(e.number())) ReportScreenError(e, kCommentsModule, QStringLiteral("cmdAdd_Click"));
        else MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kRefreshSentence}), vbOKOnly, kCommentsErrorTitle);
        // The server lost: the typed row stays pending for the next Add or Save and Close.
        if (IsPassingDbError(e)) {
            Tgrid1->refresh();
            return;
        }
        // The pending row is given up here, and the list is shown again from the database.
        list.CancelUpdate();
        list.Requery();
        rebind();
    }
}

void frmMaintainComments::cmdOK_Click() {
    if (!cmdOK->isEnabled()) return;
    Recordset& list = rs();
    // With no rows there is nothing to store, so the list is closed directly.
    if (list.RecordCount() == 0) {
        list.Close();
        Unload(QDialog::Accepted);
        return;
    }
    try {
        for (;;) {
            try {
                completeRow();
                break;
            } catch (const RuntimeError& e) {
                if (!IsKeyCollision(e.number()) || list.EditMode() != adEditAdd) throw;
                // A member, so the count carries on from one press of the button to the next. At
                // the 1001st collision the screen stays open with the row pending, and the next
                // completeRow closes it.
                if (++mSaveRetries > kCommentsSaveRetries) {
                    MsgBox(RetryLimitMessage(kCommentsSaveRetries), vbOKOnly, kCommentsErrorTitle);
                    // The next completion of a row closes the screen.
                    mStopScreen = true;
                    return;
                }
                list[QStringLiteral("MyKey")] = ++mNewKey;
            }
        }
    } catch (const CommentsScreenClosing&) {
        // completeRow has closed the screen already; going on to closeScreen would unload it a
        // second time.
        return;
    } catch (const RuntimeError& e) {
        if (!IsConflict(e.number())) {
            // The server out of reach: the user stays, the row still typed, to try again.
            if (ReportScreenError(e, kCommentsModule, QStringLiteral("cmdOK_Click"))) return;
        }
        MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}), vbOKOnly, kCommentsErrorTitle);
    }
    // Reached after a successful save and also after a failure that cannot be tried again, where
    // the pending row is dropped with the list.
    closeScreen();
}

// Discards the pending row alone; rows saved earlier, for example by moving to another row, stay
// stored.
void frmMaintainComments::cmdCancel_Click() {
    RunGuarded(kCommentsModule, QStringLiteral("cmdCancel_Click"), [this] { closeScreen(); });
}

void frmMaintainComments::imgDelete_Click() {
    // A drop arrives here through imgDelete_DragDrop without a click on the button, so its enabled
    // state has to be asked.
    if (!imgDelete->isEnabled()) return;
    Recordset& list = rs();
    // A row with a pending edit is not deleted: it must be stored or cancelled first.
    if (!list.isOpen() || list.eof() || list.bof() || list.EditMode() != adEditNone || list.RecordCount() == 0) return;
    if (MsgBox(QStringLiteral("Are you sure you want to delete the selected comment? "), vbYesNo,
               QStringLiteral("Delete Confirmation")) != vbYes)
        return;
    Connection& cn = DE1().CNN1;
    try {
        // The key is taken once, so the audit and both deletes concern the same comment.
        const QVariant key = list[QStringLiteral("MyKey")].Value();
        cn.BeginTrans();
        try {
            Recordset& row = OpenCommand(QStringLiteral("NoteComments"),
                                         QStringLiteral("Select * from NoteComments where MyKey = $1"), {key});
            // The audit needs the row's contents, so it runs before the delete. If another station
            // has removed the row, there is nothing to audit and the deletes simply find no
            // comment.
            if (row.RecordCount() > 0) Audit_Comment_Delete(row);
            cn.Execute(QStringLiteral("Delete from NoteComments where MyKey = $1"), {key});
            // Group memberships go with their comment: a reused key must not inherit them.
            cn.Execute(QStringLiteral("delete from NoteCommentGroupDetails where CommentID = $1"), {key});
            cn.CommitTrans();
        } catch (...) {
            cn.RollbackTrans();
            throw;
        }
        list.Requery();
        rebind();
    } catch (const RuntimeError& e) {
        list.CancelUpdate();
        if (!IsConflict(e.number())) ReportScreenError(e, kCommentsModule, QStringLiteral("imgDelete_Click"));
        else MsgBox(kLineBeingChanged, vbOKOnly, kCommentsErrorTitle);
    }
}

// A drop from a grid with another tag is ignored. For this grid Tgrid1_DragCell has already made
// the dragged row current.
void frmMaintainComments::imgDelete_DragDrop(const QString& sourceTag) {
    if (sourceTag == QLatin1String("Tgrid1")) imgDelete_Click();
}

} // namespace tavrel

/*
 * Lets the logged-in user maintain signature block lines in a grid bound to the NoteMiscLines
 * recordset of DE1(). Form_Load opens that recordset for gUserID and has to run before the
 * handlers, which reach the same recordset through rs(). Leaving a row, New Line and Close all
 * store a pending edit through writeCurrentRow, so stamping and auditing happen in one place. When
 * a write fails, the handler that asked for it decides whether the typed line stays pending or is
 * dropped. Close and Cancel both end by closing the recordset.
 */
#include "notes/frmNoteMiscLines.h"

#include "data/DE1.h"
#include "data/LostCommit.h"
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

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kMiscLinesModule = QStringLiteral("frmNoteMiscLines");
const QString kMiscLinesErrorTitle = QStringLiteral("Error Message");
// Counts the further keys tried after a collision: the first key and 100 more may be sent, and the
// 101st collision gives up.
constexpr int kMiscLinesRetryLimit = 100;

// Raised after the user was told why the screen closes.
struct MiscLinesClosing {};


} // namespace

frmNoteMiscLines::frmNoteMiscLines(QWidget* parent) : Screen(parent) {
    setObjectName(kMiscLinesModule);
    setWindowTitle(QStringLiteral("Form1"));
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    lblHeader = createControl<QLabel>("lblHeader");
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);
    Tgrid1 = createControl<BoundGrid>("Tgrid1");
    Tgrid1->tag = QStringLiteral("Tgrid1");
    // The position in this list matters: LineText has index 4, and that number is repeated in the
    // stretch setting below and in the setCurrentCell calls of cmdAdd_Click. A column put in
    // before it shifts all of them.
    Tgrid1->setColumns({
        GridColumn(QStringLiteral("NoteMiscLineID"), QStringLiteral("NoteMiscLineID"), false),
        GridColumn(QStringLiteral("NoteMiscLineType"), QStringLiteral("NoteMiscLineType"), false),
        GridColumn(QStringLiteral("UserID"), QStringLiteral("UserID"), false),
        GridColumn(QStringLiteral("ProcedureCodeID"), QStringLiteral("ProcedureCodeID"), false),
        GridColumn(QStringLiteral("LineText"), QString(39, u' ') + QStringLiteral("Signature Block Text"), true, 80),
        GridColumn(QStringLiteral("LineSequence"), QStringLiteral("LineSequence"), false),
        GridColumn(QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedBy"), false),
        GridColumn(QStringLiteral("UpdatedOn"), QStringLiteral("UpdatedOn"), false),
    });
    Tgrid1->horizontalHeader()->setStretchLastSection(true);
    Tgrid1->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("New Line"));
    cmdAdd->setToolTip(QStringLiteral("Add another text line."));
    cmdAdd->setDefault(true);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Close"));
    cmdOK->setToolTip(QStringLiteral("Write the changed record to the database and leave this screen."));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    cmdCancel->setToolTip(QStringLiteral("Cancel the last record update and leave this screen."));
    cmdCancel->setVisible(false);
    imgDelete = createControl<DropButton>("imgDelete");
    imgDelete->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    imgDelete->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter could
    // delete a line while the focus is on this button.
    imgDelete->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeader);
    layout->addWidget(Tgrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(imgDelete);
    buttons->addStretch();
    buttons->addWidget(cmdAdd);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    setTabOrder(cmdOK, cmdAdd);
    setTabOrder(cmdAdd, Tgrid1);
    resize(640, 360);

    // The grid calls this hook itself, so Tgrid1_BeforeUpdate deals with a failed write on the
    // spot instead of passing the error back into the grid.
    Tgrid1->rowLeaving = [this] { Tgrid1_BeforeUpdate(); };
    Tgrid1->dragCell = [this](int row) { return Tgrid1_DragCell(row); };
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(imgDelete, &QPushButton::clicked, this, [this] { imgDelete_Click(); });
    connect(imgDelete, &DropButton::dropped, this, [this](const QString& tag) { imgDelete_DragDrop(tag); });
}

Recordset& frmNoteMiscLines::rs() const { return DE1().rs(QStringLiteral("NoteMiscLines")); }

// Run after the rows were added to, cancelled or reread, so that the grid follows the recordset
// again.
void frmNoteMiscLines::rebind() { Tgrid1->bind(&rs()); }

void frmNoteMiscLines::Form_Load() {
    RunGuarded(kMiscLinesModule, QStringLiteral("Form_Load"), [this] {
        setWindowTitle(QStringLiteral("Maintain Signature Block Text for ") + gUserFullName);
        lblHeader->setText(QStringLiteral("Signature Block Text"));
        // Lines come in the order of their keys; LineSequence is a grid column but has no part in
        // the order.
        OpenCommand(QStringLiteral("NoteMiscLines"),
                    QStringLiteral("select * from NoteMiscLines where UserID = $1 and NoteMiscLineType = 'SIGNATURE' "
                                   "order by NoteMiscLineID"),
                    {gUserID});
        rebind();
        // The level is taken once, at load. Level 2 or more may maintain; with level 1 the three
        // buttons are disabled and only the cancel button leads out. The click handlers test
        // isEnabled() again, so a direct call, such as the one from a drop, is refused as well.
        mAccessLevel = gSecurityLevel;
        const bool maintains = mAccessLevel >= 2;
        cmdAdd->setEnabled(maintains);
        cmdOK->setEnabled(maintains);
        imgDelete->setEnabled(maintains);
        // A viewing user may not write through the grid either, and leaves by Cancel and Close.
        Tgrid1->setEditable(maintains);
        cmdCancel->setVisible(!maintains);
        setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
    });
}

void frmNoteMiscLines::Stamp_Current_Row() {
    if (rs().RecordCount() == 0) return;
    // The moment is read before the row is stamped: a failed read leaves the row as typed.
    const QDateTime stampedOn = GetServerDateTime();
    Tgrid1->stampCell(QStringLiteral("UpdatedBy"), gUserID);
    Tgrid1->stampCell(QStringLiteral("UpdatedOn"), stampedOn);
}

// Does nothing unless the recordset stands on a row with a pending edit, so callers need not check
// first. An error reaches the caller after the rollback with the edit not cancelled here, which is
// what lets the caller keep the typed line.
void frmNoteMiscLines::writeCurrentRow() {
    Recordset& lines = rs();
    if (lines.RecordCount() == 0 || lines.eof() || lines.bof() || lines.EditMode() == adEditNone) return;
    // A save whose answer was lost with the server, found stored, is done.
    if (SettleStoredEdit(lines)) {
        Tgrid1->clearMarks();
        return;
    }
    // Stamped before BeginTrans, so a failed read of the server time leaves no transaction open.
    Stamp_Current_Row();
    Connection& cn = DE1().CNN1;
    cn.BeginTrans();
    try {
        // A new line has no earlier state to audit. For a changed line the audit is taken while
        // the edit is still pending, and it shares the transaction with the update, so neither is
        // stored without the other.
        if (lines.EditMode() != adEditAdd) Audit_Grid_Change(kAuditNoteMiscLines, lines, GridAuditRow(*Tgrid1), GridChangeTest::MarkOnly);
        lines.Update();
        cn.CommitTrans();
    } catch (...) {
        cn.RollbackTrans();
        throw;
    }
    // Cleared only after the commit: a write that failed keeps its marks for the next attempt.
    Tgrid1->clearMarks();
}

// Ends in one of three ways: the line is stored, it stays pending after a passing database error,
// or it is dropped and the rows are read again. The last covers a conflict, where the other user's
// version then appears in the grid.
void frmNoteMiscLines::Tgrid1_BeforeUpdate() {
    try {
        writeCurrentRow();
    } catch (const RuntimeError& e) {
        if (!IsConflict(e.number())) ReportScreenError(e, kMiscLinesModule, QStringLiteral("Tgrid1_BeforeUpdate"));
        else MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kRefreshSentence}), vbOKOnly, kMiscLinesErrorTitle);
        // The server lost: the line stays as typed (and the grid on it) for the next write.
        if (IsPassingDbError(e)) {
            Tgrid1->refresh();
            return;
        }
        rs().CancelUpdate();
        rs().Requery();
        rebind();
    }
}

// Deleting acts on the current record, so the answer is true only when the grid really reached the
// row. Otherwise a drop on the delete button could remove a different line.
bool frmNoteMiscLines::Tgrid1_DragCell(int row) {
    Tgrid1->goToRow(row);
    return Tgrid1->currentBoundRow() == row;
}

// Stores the pending line first, then inserts an empty one at once and puts the cursor in its text
// column. The user's typing is therefore a later change to a stored row, written by
// writeCurrentRow.
void frmNoteMiscLines::cmdAdd_Click() {
    if (!cmdAdd->isEnabled()) return;
    Recordset& lines = rs();
    bool adding = false;
    // Remembered before anything is sent. If the error handler finds a different lost commit, it
    // belongs to this click and not to an earlier one.
    const std::shared_ptr<LostCommit> earlier = lastLostCommit(DE1().CNN1);
    try {
        writeCurrentRow();
        // writeCurrentRow has just dealt with the kept line. Reading the flag also clears it, so a
        // later click adds a line again.
        if (std::exchange(mSentNewLine, false)) {
            // The new line is there now, stored once: nothing more to add.
            rebind();
            Tgrid1->setFocus();
            Tgrid1->setCurrentCell(Tgrid1->currentBoundRow(), 4);
            return;
        }
        // Tells the error handler which half failed: the write of the old line or the insert of
        // the new one.
        adding = true;
        lines.AddNew();
        std::int32_t key = NextKey(QStringLiteral("NoteMiscLines"), QStringLiteral("NoteMiscLineID"));
        lines[QStringLiteral("NoteMiscLineID")] = key;
        lines[QStringLiteral("NoteMiscLineType")] = QStringLiteral("SIGNATURE");
        lines[QStringLiteral("UserID")] = gUserID;
        // Another user may have taken the key since NextKey read it. If it gave 41 and both 41 and
        // 42 are in use, the loop sends 41, 42 and then 43. Errors other than a key collision go
        // to the outer handler.
        for (int retries = 0;;) {
            try {
                lines.Update();
                break;
            } catch (const RuntimeError& e) {
                if (!IsKeyCollision(e.number())) throw;
                if (++retries > kMiscLinesRetryLimit) {
                    MsgBox(RetryLimitMessage(kMiscLinesRetryLimit), vbOKOnly, kMiscLinesErrorTitle);
                    lines.CancelUpdate();
                    lines.Close();
                    // Not a RuntimeError, so it passes by the handler below that would go on using
                    // the recordset just closed.
                    throw MiscLinesClosing{};
                }
                lines[QStringLiteral("NoteMiscLineID")] = ++key;
            }
        }
        rebind();
        Tgrid1->setFocus();
        Tgrid1->setCurrentCell(Tgrid1->currentBoundRow(), 4);
    } catch (const MiscLinesClosing&) {
        Unload();
    } catch (const RuntimeError& e) {
        if (!IsConflict(e.number())) ReportScreenError(e, kMiscLinesModule, QStringLiteral("cmdAdd_Click"));
        else MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kRefreshSentence}), vbOKOnly, kMiscLinesErrorTitle);
        // The server lost: a typed line stays pending for the next write, and
        // so does the empty new line whose COMMIT's answer was lost (it may be
        // stored); one that never reached its COMMIT goes.
        const bool mayBeStored = adding && lines.EditMode() == adEditAdd && lastLostCommit(DE1().CNN1) != earlier;
        // With a passing error there are two cases to keep: the old line could not be written
        // (adding is false), or the new line's commit went unanswered. If the server was lost
        // earlier, for example in NextKey, adding is true and mayBeStored is false, so the new
        // line is cancelled below.
        if (IsPassingDbError(e) && (!adding || mayBeStored)) {
            mSentNewLine = mayBeStored;
            Tgrid1->refresh();
            return;
        }
        lines.CancelUpdate();
        // A lost server leaves the rows read last on show; a conflict rereads them.
        if (!IsPassingDbError(e)) lines.Requery();
        rebind();
    }
}

// Stores the pending line and closes the screen. After a conflict or key collision the user is
// told, the edit is dropped and the screen still closes; a true answer from ReportScreenError
// keeps it open.
void frmNoteMiscLines::cmdOK_Click() {
    if (!cmdOK->isEnabled()) return;
    Recordset& lines = rs();
    try {
        // The line the grid stands on is written (and stamped) only when it was edited.
        writeCurrentRow();
    } catch (const RuntimeError& e) {
        if (IsConflict(e.number())) {
            MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}), vbOKOnly, kMiscLinesErrorTitle);
        } else if (IsKeyCollision(e.number())) {
            MsgBox(JoinMessage({QStringLiteral("Information with the same key you entered has already been added by "
                                               "someone else."),
                                kExitSentence}),
                   vbOKOnly, kMiscLinesErrorTitle);
        } else if (ReportScreenError(e, kMiscLinesModule, QStringLiteral("cmdOK_Click"))) {
            // The server out of reach: the line stays as typed, to be stored by the next OK.
            return;
        }
        lines.CancelUpdate();
    }
    if (lines.isOpen()) lines.Close();
    Unload(QDialog::Accepted);
}

// Unload stands after the guarded part, so an error that RunGuarded handles there does not keep
// the user on the screen.
void frmNoteMiscLines::cmdCancel_Click() {
    RunGuarded(kMiscLinesModule, QStringLiteral("cmdCancel_Click"), [this] {
        if (rs().isOpen()) {
            rs().CancelUpdate();
            rs().Close();
        }
    });
    Unload();
}

void frmNoteMiscLines::imgDelete_Click() {
    if (!imgDelete->isEnabled()) return;
    Recordset& lines = rs();
    // A line with a pending edit is not deleted; it has to be stored or cancelled first. No
    // confirmation is asked here.
    if (!lines.isOpen() || lines.eof() || lines.bof() || lines.EditMode() != adEditNone || lines.RecordCount() == 0)
        return;
    Connection& cn = DE1().CNN1;
    try {
        const QVariant key = lines[QStringLiteral("NoteMiscLineID")].Value();
        cn.BeginTrans();
        try {
            Audit_Grid_Delete(kAuditNoteMiscLines, lines, GridAuditRow(*Tgrid1));
            // The row is deleted by SQL and not through the recordset, so the Requery below is
            // needed to take it off the grid. It runs in the audit's transaction, so a failed
            // delete leaves no audit row behind.
            cn.Execute(QStringLiteral("Delete from NoteMiscLines where NoteMiscLineID = $1"), {key});
            cn.CommitTrans();
        } catch (...) {
            cn.RollbackTrans();
            throw;
        }
        lines.Requery();
        rebind();
    } catch (const RuntimeError& e) {
        if (!IsConflict(e.number())) ReportScreenError(e, kMiscLinesModule, QStringLiteral("imgDelete_Click"));
        else MsgBox(kLineBeingChanged, vbOKOnly, kMiscLinesErrorTitle);
        lines.CancelUpdate();
    }
}

void frmNoteMiscLines::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) return;
    Screen::keyPressEvent(event);
}

void frmNoteMiscLines::imgDelete_DragDrop(const QString& sourceTag) {
    // Drops from other sources are ignored. Going through the click handler applies the same
    // access and pending-edit checks.
    if (sourceTag == QLatin1String("Tgrid1")) imgDelete_Click();
}

} // namespace tavrel

/*
 * Maintains the comments of one template line in the right-hand grid and the user's or everybody's
 * selectable comments in the left-hand one. Each grid is bound to a named recordset in DE1, opened
 * from globals the caller has set. Typed changes are checked, stamped and saved through the line
 * recordset. Drags copy the source row into mDrag, and the drop then writes with direct SQL, after
 * which the recordset is requeried and bound again. Gestures that would disturb a half-typed line
 * store it first, and a conflict with another user's change closes the screen.
 */
#include "notes/frmTemplatesComments.h"

#include "data/DateTimes.h"
#include "core/MomentTyping.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/LostEdit.h"
#include "data/TransactionScope.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmCopyComments.h"
#include "notes/modNoteCommands.h"
#include "notes/modNoteTextAudit.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kLineCommentsModule = QStringLiteral("frmTemplatesComments");
const QString kLineCommentsErrorTitle = QStringLiteral("Error Message");
const QString kIncreaseRowHeight = QStringLiteral("Increase Row Height");
const QString kDecreaseRowHeight = QStringLiteral("Decrease Row Height");
// Stores a typed line row before another gesture.
const QString kStoreTypedLine = QStringLiteral("grdTemplateLineComments_BeforeUpdate");
// These limits count retries after the first try: with 100, up to 101 keys are tried before the
// user is told.
constexpr int kAppendRetries = 100;
constexpr int kInsertRetries = 1000;
constexpr int kSelectableRetries = 100;
// Row heights of 225 and 450 twips.
constexpr int kShortRow = 15;
// At 15 twips to a pixel, 225 / 15 gives 15 and 450 / 15 gives 30.
constexpr int kTallRow = 30;

// Ends the operation; its transaction rolls back, and only then is the user
// told why, so no row stays held while the box is up.
struct LineCommentsStop {
    QString why;
};

QString textOf(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }
// Null, empty and space-only values all count as blank. The lab lists need this, because their
// "nothing chosen" entry is a single space.
bool blank(const QVariant& value) { return textOf(value).trimmed().isEmpty(); }

} // namespace

// Opens both recordsets from the current globals, so the line, comment type, user and mode must be
// set beforehand. In all-users mode the list holds the shared rows; otherwise it holds only the
// user's own rows that are not shared.
void Prepare_Template_Comments() {
    if (gAllUsersMode)
        OpenCommand(QStringLiteral("CommentsAll"),
                    QStringLiteral("Select * from NoteComments Where CommentType = $1 and AllUsers <> 0 "
                                   "order by sortseq, comment"),
                    {gCommentsNoteLineCodeID});
    else
        OpenCommand(QStringLiteral("CommentsAll"),
                    QStringLiteral("Select * from NoteComments Where CommentType = $1 and UserID = $2 and AllUsers = 0 "
                                   "order by sortseq, comment"),
                    {gCommentsNoteLineCodeID, gUserID});
    OpenCommand(QStringLiteral("NoteTemplateLineComments"),
                QStringLiteral("Select * from NoteTemplateLineComments where TemplateLineID = $1 order by CommentNumber"),
                {gCommentsTemplateLineID});
}

frmTemplatesComments::frmTemplatesComments(QWidget* parent) : Screen(parent) {
    setObjectName(kLineCommentsModule);
    setWindowTitle(QStringLiteral("Template Outline Topic Comments"));
    grdPossibleComments = createControl<BoundGrid>("grdPossibleComments");
    grdPossibleComments->tag = QStringLiteral("SelectText");
    auto selectableColumn = GridColumn(QStringLiteral("Comment"), QStringLiteral("Selectable Comment Text"));
    selectableColumn.readOnly = true;
    grdPossibleComments->setColumns({selectableColumn});
    grdPossibleComments->horizontalHeader()->setStretchLastSection(true);
    grdPossibleComments->setEditable(false);

    grdTemplateLineComments = createControl<BoundGrid>("grdTemplateLineComments");
    grdTemplateLineComments->tag = QStringLiteral("CommentLines");
    // Takes the column by value, so each call marks its own copy and the result can be used
    // directly in the list below.
    auto readOnly = [](BoundGrid::Column c) {
        c.readOnly = true;
        return c;
    };
    auto labTime = GridColumn(QStringLiteral("LabTime"), QStringLiteral("Lab Time"));
    labTime.choices = {QStringLiteral(" "), QStringLiteral("Tomorrow - AM"), QStringLiteral("Today - PM")};
    // The order matters: column 3 (the comment text) and column 5 (the planned lab) are addressed
    // by index elsewhere in this file. Inserting a column before them means changing those indexes
    // too.
    grdTemplateLineComments->setColumns({
        readOnly(GridColumn(QStringLiteral("PatientNoteLineCommentID"), QStringLiteral("PatientNoteLineCommentID"), false)),
        readOnly(GridColumn(QStringLiteral("PatientNoteLineID"), QStringLiteral("PatientNoteLineID"), false)),
        readOnly(GridColumn(QStringLiteral("CommentNumber"), QStringLiteral("Comment Number"))),
        GridColumn(QStringLiteral("PatientNoteComment"), QStringLiteral("Topic Comments")),
        GridColumn(QStringLiteral("PlanFlag"), QStringLiteral("Plan"), true, 0, true),
        GridColumn(QStringLiteral("LabTypePlanned"), QStringLiteral("Lab Planned")),
        labTime,
        readOnly(GridColumn(QStringLiteral("LabPlannedDate"), QStringLiteral("LabPlannedDate"))),
        GridColumn(QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedBy"), false),
        GridColumn(QStringLiteral("UpdatedOn"), QStringLiteral("UpdatedOn"), false),
        GridColumn(QStringLiteral("DischargeComment"), QStringLiteral("Dschrg"), true, 0, true),
    });
    grdTemplateLineComments->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);

    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Close"));
    cmdCopyComments = createControl<QPushButton>("cmdCopyComments", QStringLiteral("Copy Comments From Another User"));
    cmdCommentSize = createControl<QPushButton>("cmdCommentSize", kIncreaseRowHeight);
    cmdSelectSize = createControl<QPushButton>("cmdSelectSize", kIncreaseRowHeight);
    cmdDeletePatientComm = createControl<DropButton>("cmdDeletePatientComm");
    cmdDeletePatientComm->setText(QStringLiteral("Delete Topic Comment    "));
    cmdDeleteSelComm = createControl<DropButton>("cmdDeleteSelComm");
    cmdDeleteSelComm->setText(QStringLiteral("Delete Selectable Comment   "));
    for (DropButton* b : {cmdDeletePatientComm, cmdDeleteSelComm})
        b->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    auto* help = createHelpButton();
    help->setText(QStringLiteral("Help"));
    // In a Qt dialog Enter can press an auto-default button. With this off, Enter used while
    // editing a grid does not set off a close or a delete.
    for (QPushButton* b : {cmdOK, cmdCopyComments, cmdCommentSize, cmdSelectSize,
                           static_cast<QPushButton*>(cmdDeletePatientComm), static_cast<QPushButton*>(cmdDeleteSelComm)})
        b->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    auto* grids = new QGridLayout;
    grids->addWidget(grdPossibleComments, 0, 0);
    grids->addWidget(grdTemplateLineComments, 0, 1);
    grids->addWidget(cmdSelectSize, 1, 0);
    grids->addWidget(cmdCommentSize, 1, 1);
    grids->addWidget(cmdDeleteSelComm, 2, 0);
    grids->addWidget(cmdDeletePatientComm, 2, 1);
    grids->setColumnStretch(0, 2);
    grids->setColumnStretch(1, 5);
    layout->addLayout(grids, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdCopyComments);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    resize(1100, 520);

    // Leaving a row is what saves it during normal typing; there is no separate save button.
    grdTemplateLineComments->rowLeaving = [this] { grdTemplateLineComments_BeforeUpdate(); };
    // Only the comment text in column 3 is cleaned. A null stays null rather than turning into an
    // empty string.
    grdTemplateLineComments->beforeColUpdate = [](int col, const QVariant& value) {
        return col == 3 && !value.isNull() ? QVariant(CleanCommentText(value.toString())) : value;
    };
    // A drag cell handler answers whether the drag may start and, if so, has already filled mDrag.
    // The drop handlers depend on that.
    grdTemplateLineComments->dragCell = [this](int row) { return grdTemplateLineComments_DragCell(row); };
    grdPossibleComments->dragCell = [this](int row) { return grdPossibleComments_DragCell(row); };
    connect(grdTemplateLineComments, &BoundGrid::draggedOver, this, [this](const QString&, const QPoint& pos) {
        grdTemplateLineComments_DragOver(grdTemplateLineComments->rowAt(pos.y()));
    });
    connect(grdTemplateLineComments, &BoundGrid::dropped, this,
            [this](const QString& tag, const QPoint&) { grdTemplateLineComments_DragDrop(tag); });
    connect(grdPossibleComments, &BoundGrid::dropped, this,
            [this](const QString& tag, const QPoint&) { grdPossibleComments_DragDrop(tag); });
    connect(cmdDeletePatientComm, &QPushButton::clicked, this, [this] { cmdDeletePatientComm_Click(); });
    connect(cmdDeletePatientComm, &DropButton::dropped, this, [this](const QString& t) { cmdDeletePatientComm_DragDrop(t); });
    connect(cmdDeleteSelComm, &QPushButton::clicked, this, [this] { cmdDeleteSelComm_Click(); });
    connect(cmdDeleteSelComm, &DropButton::dropped, this, [this](const QString& t) { cmdDeleteSelComm_DragDrop(t); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCopyComments, &QPushButton::clicked, this, [this] { cmdCopyComments_Click(); });
    connect(cmdCommentSize, &QPushButton::clicked, this, [this] { cmdCommentSize_Click(); });
    connect(cmdSelectSize, &QPushButton::clicked, this, [this] { cmdSelectSize_Click(); });
}

// The recordset is looked up by name on each call, so after Prepare_Template_Comments reopens it
// these accessors give the current one.
Recordset& frmTemplatesComments::lines() const { return DE1().rs(QStringLiteral("NoteTemplateLineComments")); }
Recordset& frmTemplatesComments::selectable() const { return DE1().rs(QStringLiteral("CommentsAll")); }

QString frmTemplatesComments::CleanCommentText(const QString& text) {
    // Line breaks and tabs become blanks; letters of any alphabet stay.
    QString cleaned = text;
    // Each control character is replaced by one blank and the length does not change: a carriage
    // return and line feed between two words leave two blanks.
    for (QChar& c : cleaned)
        if (c.category() == QChar::Other_Control) c = u' ';
    return cleaned;
}

void frmTemplatesComments::Form_Load() {
    RunGuarded(kLineCommentsModule, QStringLiteral("Form_Load"), [this] {
        // Nothing may be left from an earlier drag, whose key could otherwise be taken for the row
        // to move or delete.
        mDrag = {};
        if (gAllUsersMode) {
            setWindowTitle(windowTitle() + QStringLiteral(" for ") + gCommentsNoteLineDescription +
                           QStringLiteral(" for ALL USERS") + QStringLiteral("  -  LOGGED IN USERID: ") + gUserID);
            grdPossibleComments->horizontalHeaderItem(0)->setText(QStringLiteral("Selectable Comment Text for ALL USERS"));
        } else {
            setWindowTitle(windowTitle() + QStringLiteral(" for ") + gCommentsNoteLineDescription + QStringLiteral(" for ") +
                           gUserFullName + QStringLiteral("  -  LOGGED IN USERID: ") + gUserID);
            grdPossibleComments->horizontalHeaderItem(0)->setText(QStringLiteral("Selectable Comment Text for ") +
                                                                  gUserFullName);
        }
        // The screen writes line comments and selectable comments: maintenance needs its own feature's level.
        mAccessLevel = GetAccessLevel(kLineCommentsModule, false, true, false);
        // Without maintenance rights the grid is read-only and the buttons are off. The delete and
        // drop handlers test maintains() again, because a drop does not go through a button click.
        grdTemplateLineComments->setEditable(maintains());
        for (QPushButton* b : {static_cast<QPushButton*>(cmdDeletePatientComm), static_cast<QPushButton*>(cmdDeleteSelComm),
                               cmdCopyComments})
            b->setEnabled(maintains());

        // The leading blank lets the user take a lab off a line again; Validate_Comment_Line trims
        // it and treats it as no lab.
        QStringList labs{QStringLiteral(" ")};
        Recordset work;
        OpenWork(work, QStringLiteral("select distinct LabName from Labs order by LabName"));
        for (; !work.eof(); work.MoveNext()) labs << work[QStringLiteral("LabName")].toString();
        grdTemplateLineComments->setChoices(5, labs);

        // A caller may have opened both already. If either is closed, both are opened again, so
        // that they reflect the same globals.
        if (!selectable().isOpen() || !lines().isOpen()) Prepare_Template_Comments();
        // New line comments belong to the template of their line.
        const PgResult line = DE1().CNN1.exec(
            QStringLiteral("select TemplateID from NoteTemplateLines where TemplateLineID = $1"), {gCommentsTemplateLineID});
        // Read once here and written into each line comment this screen inserts. It is 0 if the
        // line is not found.
        mTemplateID = line.rows() > 0 ? NullToLong(line.value(0, 0)) : 0;
        rebindSelectable();
        rebindLines();
        grdTemplateLineComments->setCurrentCell(grdTemplateLineComments->currentBoundRow(), 2);
    });
}

void frmTemplatesComments::rebindSelectable() { grdPossibleComments->bind(&selectable()); }

// Binds the line grid again after the rows have changed. A non-zero key makes that row current
// first; if it is no longer there, the first row is taken so the recordset does not stay past its
// end.
void frmTemplatesComments::rebindLines(std::int32_t currentKey) {
    Recordset& rs = lines();
    if (rs.isOpen() && currentKey != 0) {
        rs.Find(QStringLiteral("TemplateLineCommentsID = %1").arg(currentKey));
        if (rs.eof() && rs.RecordCount() > 0) rs.MoveFirst();
    }
    grdTemplateLineComments->bind(&rs);
}

// Abandons the screen after an error it cannot continue from. Pending typed values are cancelled,
// not saved. Callers must return afterwards, since the line recordset is closed.
void frmTemplatesComments::closeScreen() {
    if (lines().isOpen()) {
        lines().CancelUpdate();
        lines().Close();
    }
    // During a drop the grid or button is still handling the event, so the unload waits until that
    // is over. The drop handlers set mDropping for this.
    if (mDropping) UnloadAfterEvent();
    else Unload();
}

// Checks the current row and also completes it, so it can change cells even when it succeeds. Lab
// and lab time must be given together or not at all. Without a current row there is nothing to
// check and the answer is true.
bool frmTemplatesComments::Validate_Comment_Line() {
    Recordset& rs = lines();
    if (!rs.isOpen() || rs.bof() || rs.eof()) return true;
    const QString labType = textOf(rs[QStringLiteral("LabTypePlanned")].Value()).trimmed();
    const QString labTime = textOf(rs[QStringLiteral("LabTime")].Value()).trimmed();
    if (!labTime.isEmpty() && labType.isEmpty()) {
        MsgBox(QStringLiteral("Lab type must be selected if lab time selected."), vbOKOnly, kLineCommentsErrorTitle);
        return false;
    }
    if (!labType.isEmpty() && labTime.isEmpty()) {
        MsgBox(QStringLiteral("Lab time must be selected if lab type selected."), vbOKOnly, kLineCommentsErrorTitle);
        return false;
    }
    BoundGrid& grid = *grdTemplateLineComments;
    if (!labType.isEmpty()) {
        // A lab without a comment gets one made from its two values and is marked as planned: lab
        // "CBC" with "Today - PM" becomes "CBC Today - PM". Text already entered is left alone.
        if (blank(rs[QStringLiteral("PatientNoteComment")].Value())) {
            grid.stampCell(QStringLiteral("PatientNoteComment"), labType + u' ' + labTime);
            grid.stampCell(QStringLiteral("PlanFlag"), true);
        }
        // Tests the stored value, not the typed one, so a date saved earlier is kept when the row
        // is edited again. A row without one gets the day after the working date: 31 March gives 1
        // April.
        if (rs[QStringLiteral("LabPlannedDate")].OriginalValue().isNull()) {
            // The working date can be set to something outside the accepted range; the server's
            // date is used then.
            const QDate working = WithinBoxRange(gCurrentDate.date()) ? gCurrentDate.date() : GetServerDate().date();
            grid.stampCell(QStringLiteral("LabPlannedDate"), makeDateTime(working.addDays(1)));
        }
    } else if (!rs[QStringLiteral("LabPlannedDate")].isNull()) {
        // With the lab removed, a planned date would refer to nothing, so it is cleared.
        grid.stampCell(QStringLiteral("LabPlannedDate"), QVariant());
    }
    return true;
}

// Stamps and saves the current row, which the caller must have validated. True means it is stored.
// After false the message has already been shown, and the recordset may even be closed, so the
// caller must stop.
bool frmTemplatesComments::writeLineRow(const QString& procedure) {
    Recordset& rs = lines();
    try {
        // The moment is read before the row is stamped: a failed read leaves the row as typed.
        const QDateTime stampedOn = GetServerDateTime();
        grdTemplateLineComments->stampCell(QStringLiteral("UpdatedBy"), gUserID);
        grdTemplateLineComments->stampCell(QStringLiteral("UpdatedOn"), stampedOn);
        rs.Update();
        // The edit marks go only after Update has succeeded; after an error that line is skipped.
        grdTemplateLineComments->clearMarks();
        return true;
    } catch (const RuntimeError& e) {
        // Someone else changed the row in the meantime. The typed version cannot be saved over it,
        // so the screen closes and the user starts again from current data.
        if (IsConflict(e.number())) {
            MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}), vbOKOnly, kLineCommentsErrorTitle);
            closeScreen();
            return false;
        }
        // The server lost: the row stays as typed (and the grid on it) for the next write.
        if (!IsPassingDbError(e)) rs.CancelUpdate();
        // A duplicate key gets a plain message of its own; other errors go to the general report.
        // In both cases the screen stays open.
        if (!IsKeyCollision(e.number())) ReportScreenError(e, kLineCommentsModule, procedure);
        else MsgBox(QStringLiteral("The record you entered is a duplicate of an existing record."), vbOKOnly,
                    kLineCommentsErrorTitle);
        grdTemplateLineComments->refresh();
        return false;
    }
}

// Finds out whether an earlier save with a lost answer reached the server. True means the caller
// may go on, not that something was stored; false means the question could not be answered, and
// the edit is left untouched.
bool frmTemplatesComments::settleLineRow(const QString& procedure) {
    try {
        if (SettleStoredEdit(lines())) grdTemplateLineComments->clearMarks();
        return true;
    } catch (const RuntimeError& e) {
        ReportScreenError(e, kLineCommentsModule, procedure);
        return false;
    }
}

void frmTemplatesComments::grdTemplateLineComments_BeforeUpdate() {
    Recordset& rs = lines();
    if (!rs.isOpen() || rs.EditMode() == adEditNone) return;
    // The edit mode is read a second time because settling may show that the row was already
    // stored, which leaves nothing to write.
    if (!settleLineRow(QStringLiteral("grdTemplateLineComments_BeforeUpdate")) || rs.EditMode() == adEditNone) return;
    if (!Validate_Comment_Line()) {
        // The user is already moving to another row, so an invalid one is dropped here.
        // storeTypedLine instead keeps it and stops the gesture.
        rs.CancelUpdate();
        grdTemplateLineComments->refresh();
        return;
    }
    writeLineRow(QStringLiteral("grdTemplateLineComments_BeforeUpdate"));
}

// Called before a gesture that would move or reload the lines. False means the gesture must not go
// on. Drags pass checkRow as true, so even an untouched row has to be valid; the buttons check
// only a row that was typed in.
bool frmTemplatesComments::storeTypedLine(bool checkRow, const QString& procedure) {
    // Text in a cell editor that is still open is not in the recordset yet, so it would be missed
    // by the tests below.
    grdTemplateLineComments->commitOpenEditor();
    Recordset& rs = lines();
    if (!rs.isOpen() || rs.bof() || rs.eof()) return true;
    if (!settleLineRow(procedure)) return false;
    // Taken before the row check, because that check can fill cells itself and the row would then
    // look typed.
    const bool typed = rs.EditMode() != adEditNone;
    if ((checkRow || typed) && !Validate_Comment_Line()) return false;
    // Cells the row check filled on an untouched row wait, as before, for the row to be written.
    return !typed || writeLineRow(procedure);
}

void frmTemplatesComments::cmdOK_Click() {
    grdTemplateLineComments->commitOpenEditor();
    Recordset& rs = lines();
    if (rs.isOpen() && !rs.bof() && !rs.eof()) {
        if (!settleLineRow(QStringLiteral("cmdOK_Click")) || !Validate_Comment_Line()) return;
        // Unlike storeTypedLine, this reads the edit mode after the check, so cells the check has
        // just filled are saved as well.
        if (rs.EditMode() != adEditNone && !writeLineRow(QStringLiteral("cmdOK_Click"))) return;
    }
    // Form_Load reopens recordsets that are closed. Closing this one keeps the next opening from
    // showing the lines of the previous template line.
    if (rs.isOpen()) rs.Close();
    Unload(QDialog::Accepted);
}

namespace {

// The button's caption is the only record of the state: "Increase Row Height" means the rows are
// short now, and a click makes them tall and swaps the caption.
void toggleRowHeight(QPushButton* button, BoundGrid* grid) {
    const bool tall = button->text() != kDecreaseRowHeight;
    // The default covers rows added later; the loop below changes those already shown.
    grid->verticalHeader()->setDefaultSectionSize(tall ? kTallRow : kShortRow);
    for (int r = 0; r < grid->rowCount(); ++r) grid->setRowHeight(r, tall ? kTallRow : kShortRow);
    grid->setWordWrap(tall);
    button->setText(tall ? kDecreaseRowHeight : kIncreaseRowHeight);
}

} // namespace

void frmTemplatesComments::cmdCommentSize_Click() { toggleRowHeight(cmdCommentSize, grdTemplateLineComments); }
void frmTemplatesComments::cmdSelectSize_Click() { toggleRowHeight(cmdSelectSize, grdPossibleComments); }

void frmTemplatesComments::cmdCopyComments_Click() {
    // The typed line is stored before another screen opens. If that fails, the user stays here to
    // correct it.
    if (!storeTypedLine(false, kStoreTypedLine)) return;
    RunGuarded(kLineCommentsModule, QStringLiteral("cmdCopyComments_Click"), [this] {
        Prepare_Copy_User_List();
        gCopyCommentsMode = QStringLiteral("NoteLineComments");
        // Both globals tell the copy screen what to work on, so they are set before its Form_Load.
        gCopyCommentType = gCommentsNoteLineCodeID;
        frmCopyComments copy;
        copy.Form_Load();
        ui().ShowModal(copy);
        // The copy screen may have added rows, which this list shows only after a new query.
        selectable().Requery();
        rebindSelectable();
    });
}

// Takes a copy of the dragged row. This is needed because dragging over the line grid moves its
// current row, so at the drop the source row can no longer be read from there.
void frmTemplatesComments::fillDragState(bool fromLine) {
    mDrag = {};
    if (fromLine) {
        Recordset& rs = lines();
        mDrag.commentText = textOf(rs[QStringLiteral("PatientNoteComment")].Value());
        mDrag.planFlag = rs[QStringLiteral("PlanFlag")].toBool();
        mDrag.dischargeFlag = rs[QStringLiteral("DischargeComment")].toBool();
        // Lab time and planned date are taken only together with a lab; without one they stay
        // empty from the reset above.
        if (!blank(rs[QStringLiteral("LabTypePlanned")].Value())) {
            mDrag.labType = textOf(rs[QStringLiteral("LabTypePlanned")].Value());
            mDrag.labTime = textOf(rs[QStringLiteral("LabTime")].Value());
            mDrag.labPlannedDate = rs[QStringLiteral("LabPlannedDate")].Value();
        }
        // Only a drag from the line grid sets this key. For a selectable comment it stays 0, which
        // the drop reads as "no line to move".
        mDrag.lineCommentKey = rs[QStringLiteral("TemplateLineCommentsID")].toInt();
        return;
    }
    Recordset& rs = selectable();
    const QVariant comment = rs[QStringLiteral("Comment")].Value();
    // A selectable comment without text is dropped as a single blank.
    mDrag.commentText = comment.isNull() ? QStringLiteral(" ") : comment.toString();
    mDrag.planFlag = rs[QStringLiteral("TypicallyPlanComment")].toBool();
    mDrag.dischargeFlag = rs[QStringLiteral("DischargeComment")].toBool();
    mDrag.labType = textOf(rs[QStringLiteral("TypicalLabAssociated")].Value());
    if (!mDrag.labType.isEmpty()) mDrag.labTime = textOf(rs[QStringLiteral("TypicalLabTime")].Value());
}

// Runs after a drop has been stored. The comment text and the line key are kept.
void frmTemplatesComments::clearDragFlags() {
    mDrag.planFlag = false;
    mDrag.dischargeFlag = false;
    mDrag.labType.clear();
    mDrag.labTime.clear();
}

bool frmTemplatesComments::grdPossibleComments_DragCell(int row) {
    // The drop will reload the line grid, so a half-typed line there is stored first although the
    // drag starts in the other grid.
    if (!storeTypedLine(true, kStoreTypedLine)) return false;
    grdPossibleComments->goToRow(row);
    // If the move to the row did not succeed, the drag is refused; otherwise mDrag would be filled
    // from a different row.
    if (grdPossibleComments->currentBoundRow() != row) return false;
    fillDragState(false);
    return true;
}

bool frmTemplatesComments::grdTemplateLineComments_DragCell(int row) {
    if (!storeTypedLine(true, kStoreTypedLine)) return false;
    grdTemplateLineComments->goToRow(row);
    // Changing rows can trigger the save on leaving, and a conflict there closes the recordset.
    // That is why it is tested again before reading.
    if (!lines().isOpen() || grdTemplateLineComments->currentBoundRow() != row) return false;
    fillDragState(true);
    return true;
}

// Makes the row under the pointer current, so the drop can read its target from the recordset.
// Outside the rows mOverRow is false, and a selectable comment dropped there is appended.
void frmTemplatesComments::grdTemplateLineComments_DragOver(int row) {
    mOverRow = row >= 0 && row < grdTemplateLineComments->rowCount();
    if (mOverRow) grdTemplateLineComments->goToRow(row);
}

// Builds a value that identifies a drop, so a repeat can be recognised. Selectable comment "Rest"
// dropped on line comment 42 gives the four parts SelectText, Rest, 0 and 42.
QString frmTemplatesComments::dropOf(const QString& sourceTag, std::int32_t targetKey) const {
    return QStringList{sourceTag, mDrag.commentText, QString::number(mDrag.lineCommentKey), QString::number(targetKey)}
        .join(u'\x1f');
}

// Deals with an earlier drop whose answer was lost. True means the current drop needs no further
// work; false means it should be carried out.
bool frmTemplatesComments::settleSentDrop(const QString& drop, std::int32_t targetKey) {
    if (!mSentDrop.pending()) return false;
    bool stored = false;
    try {
        stored = mSentDrop.foundStored();
    } catch (const RuntimeError& e) {
        // While the server is still out of reach, the earlier drop stays open and this one is not
        // tried. Running it now could store the comment twice.
        if (!IsPassingDbError(e)) throw;
        ReportScreenError(e, kLineCommentsModule, QStringLiteral("grdTemplateLineComments_DragDrop"));
        return true;
    }
    // The question is answered, so the remembered drop is emptied whichever way it went.
    const QString sent = std::exchange(mSentDropOf, QString());
    if (!stored) return false;
    // Stored after all: the line shows it, and the same comment dropped again is done.
    lines().Requery();
    rebindLines(targetKey);
    // The same drop repeated is already stored and must not be stored again. A different one still
    // has to be done.
    return sent == drop;
}

void frmTemplatesComments::grdTemplateLineComments_DragDrop(const QString& sourceTag) {
    if (!maintains() || !lines().isOpen()) return;
    // Set for the whole handler and put back on each way out, including the early returns.
    const QScopedValueRollback<bool> dropping(mDropping, true);
    Recordset& rs = lines();
    bool onRow = rs.RecordCount() > 0 && !rs.bof() && !rs.eof();
    // 0 stands for a drop that is not on a row. It is read before settling, because that can
    // reload the recordset.
    const std::int32_t targetKey = mOverRow && onRow ? rs[QStringLiteral("TemplateLineCommentsID")].toInt() : 0;
    const QString drop = dropOf(sourceTag, targetKey);
    if (settleSentDrop(drop, targetKey)) {
        mOverRow = false;
        return;
    }
    if (!lines().isOpen()) return;
    // Settling may have reloaded the rows, so the earlier answer no longer counts.
    onRow = rs.RecordCount() > 0 && !rs.bof() && !rs.eof();
    // Recorded before the send, so that settleSentDrop can compare it with the next drop if the
    // answer gets lost.
    mSentDropOf = drop;
    try {
        mSentDrop.send([&] {
            if (sourceTag == QLatin1String("SelectText")) {
                if (mOverRow && onRow) {
                    // The target's number is kept in a member because Insert_Comment places the
                    // new row relative to it.
                    mDropTargetNumber = rs[QStringLiteral("CommentNumber")].toInt();
                    Insert_Comment(false);
                } else {
                    Append_Comment();
                }
            } else if (sourceTag == QLatin1String("CommentLines") && onRow && mDrag.lineCommentKey != 0) {
                // A move needs a current row but not mOverRow, so a line released below the last
                // row goes after the row that was current last.
                mDropTargetNumber = rs[QStringLiteral("CommentNumber")].toInt();
                Insert_Comment(true);
            }
        });
    } catch (const RuntimeError& e) {
        // The server lost: the screen stays as it was, and the same drop again stores the comment once.
        ReportScreenError(e, kLineCommentsModule, QStringLiteral("grdTemplateLineComments_DragDrop"));
        grdTemplateLineComments->refresh();
    }
    mOverRow = false;
}

// Inserts one row from mDrag; withLab chooses how the lab columns are filled. An append writes lab
// and time as they are, even empty, and no planned date. An insert or move leaves all three null
// without a lab. A date comes along only when a line is moved, since a selectable comment has
// none.
void frmTemplatesComments::storeLineComment(std::int32_t key, std::int32_t number, bool withLab) {
    const bool appended = !withLab;
    QVariant labType, labTime, plannedDate;
    if (appended) {
        labType = mDrag.labType;
        labTime = mDrag.labTime;
    } else if (!mDrag.labType.trimmed().isEmpty()) {
        labType = mDrag.labType;
        labTime = mDrag.labTime;
        plannedDate = mDrag.labPlannedDate;
    }
    DE1().CNN1.Execute(
        QStringLiteral("insert into NoteTemplateLineComments (TemplateLineCommentsID, OrgID, TemplateID, TemplateLineID, "
                       "CommentNumber, PatientNoteComment, PlanFlag, LabTypePlanned, LabTime, LabPlannedDate, "
                       "AutoBuiltFromClinicalData, DischargeComment, UpdatedBy, UpdatedOn) "
                       "values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, false, $11, $12, $13)"),
        {key, gOrgID, mTemplateID, gCommentsTemplateLineID, number, mDrag.commentText, mDrag.planFlag, labType, labTime,
         plannedDate, mDrag.dischargeFlag, gUserID, GetServerDateTime()});
}

void frmTemplatesComments::Append_Comment() {
    try {
        std::int32_t key = NextKey(QStringLiteral("NoteTemplateLineComments"), QStringLiteral("TemplateLineCommentsID"));
        const PgResult last = DE1().CNN1.exec(
            QStringLiteral("select max(CommentNumber) from NoteTemplateLineComments where TemplateLineID = $1"),
            {gCommentsTemplateLineID});
        const QVariant lastNumber = last.rows() > 0 ? last.value(0, 0) : QVariant();
        // The first comment of a line gets 1, later ones the highest number plus 10: 1, 11, 21.
        // The gaps leave room for Insert_Comment.
        const std::int32_t number = lastNumber.isNull() ? 1 : NullToLong(lastNumber) + 10;
        for (int retries = 0;;) {
            try {
                storeLineComment(key, number, false);
                break;
            } catch (const RuntimeError& e) {
                // Another user can take the key between NextKey and the insert. Only that case is
                // tried again, with the next key; other errors go to the outer handler.
                if (!IsKeyCollision(e.number())) throw;
                if (++retries > kAppendRetries) {
                    MsgBox(RetryLimitMessage(kAppendRetries), vbOKOnly, kLineCommentsErrorTitle);
                    return;
                }
                ++key;
            }
        }
        lines().Requery();
        // Makes the comment just added the current row.
        rebindLines(key);
        clearDragFlags();
    } catch (const RuntimeError& e) {
        // The server lost: told by the drop, and the screen stays.
        if (IsPassingDbError(e)) throw;
        if (!IsConflict(e.number())) ReportScreenError(e, kLineCommentsModule, QStringLiteral("Append_Comment"));
        else MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kFormClosedSentence}), vbOKOnly, kLineCommentsErrorTitle);
        closeScreen();
    }
}

// Numbers the line's comments 10, 20, 30 in their present order, with the key deciding between
// equal numbers. Rows at 10, 15 and 20 become 10, 20 and 30, so the next insert finds a gap again.
// It belongs inside Insert_Comment's transaction.
void frmTemplatesComments::Renum_Comments() {
    Connection& cn = DE1().CNN1;
    const PgResult order = cn.exec(QStringLiteral("select TemplateLineCommentsID from NoteTemplateLineComments "
                                                  "where TemplateLineID = $1 order by CommentNumber, TemplateLineCommentsID"),
                                   {gCommentsTemplateLineID});
    for (int i = 0; i < order.rows(); ++i)
        cn.Execute(QStringLiteral("update NoteTemplateLineComments set CommentNumber = $1 where TemplateLineCommentsID = $2"),
                   {(i + 1) * 10, order.value(i, 0)});
}

// Places a new or moved comment directly after the target row. With rows at 10, 20 and 30 and a
// drop on 10, the row is stored at 15 and renumbering gives it 20. A line dropped on itself at 20
// is stored at 25 and ends at 20 again.
void frmTemplatesComments::Insert_Comment(bool move) {
    QString procedure = move ? QStringLiteral("grdTemplateLineComments_DragDrop") : QStringLiteral("Insert_Comment");
    std::int32_t key = 0;
    try {
        // A move (delete and re-insert) and the renumbering are one change.
        Connection& cn = DE1().CNN1;
        TransactionScope transaction(cn, QStringLiteral("line_comments"));
        if (move) {
            // The current row may hold an edit that must not be written back to a row about to be
            // deleted.
            lines().CancelUpdate();
            cn.Execute(QStringLiteral("Delete from NoteTemplateLineComments where TemplateLineCommentsID = $1"),
                       {mDrag.lineCommentKey});
        }
        procedure = QStringLiteral("Insert_Comment");
        // A moved comment keeps its key, which the delete above has just freed. That is why a key
        // collision is not retried for a move.
        key = move ? mDrag.lineCommentKey
                   : NextKey(QStringLiteral("NoteTemplateLineComments"), QStringLiteral("TemplateLineCommentsID"));
        for (int retries = 0;;) {
            try {
                storeLineComment(key, mDropTargetNumber + 5, true);
                break;
            } catch (const RuntimeError& e) {
                if (!IsKeyCollision(e.number()) || move) throw;
                // Leaving by exception ends the transaction without a commit before the message
                // box opens.
                if (++retries > kInsertRetries) throw LineCommentsStop{RetryLimitMessage(kInsertRetries)};
                ++key;
            }
        }
        // Names the step under way, so an error report shows which part of the operation failed.
        procedure = QStringLiteral("Renum_Comments");
        Renum_Comments();
        transaction.commit();
    } catch (const LineCommentsStop& stop) {
        MsgBox(stop.why, vbOKOnly, kLineCommentsErrorTitle);
        closeScreen();
        return;
    } catch (const RuntimeError& e) {
        // The server lost: told by the drop, and the screen stays.
        if (IsPassingDbError(e)) throw;
        if (!IsConflict(e.number())) ReportScreenError(e, kLineCommentsModule, procedure);
        else MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kFormClosedSentence}), vbOKOnly, kLineCommentsErrorTitle);
        closeScreen();
        return;
    }
    // Reached only after the commit, so the grid shows the stored rows with their new numbers.
    lines().Requery();
    rebindLines(key);
    clearDragFlags();
}

void frmTemplatesComments::Delete_Topic_Comment(std::int32_t key) {
    RunGuarded(kLineCommentsModule, QStringLiteral("Delete_Topic_Comment"), [&] {
        Recordset& rs = lines();
        if (!rs.isOpen() || rs.RecordCount() == 0 || rs.bof() || rs.eof()) return;
        // Anything typed in the current row is discarded here, not saved, as the grid is reloaded
        // after the delete.
        rs.CancelUpdate();
        DE1().CNN1.Execute(QStringLiteral("Delete from NoteTemplateLineComments where TemplateLineCommentsID = $1 "
                                          "and OrgID = $2"),
                           {key, gOrgID});
        rs.Requery();
        rebindLines();
    });
}

void frmTemplatesComments::cmdDeletePatientComm_Click() {
    if (!maintains()) return;
    Recordset& rs = lines();
    if (!rs.isOpen() || rs.RecordCount() == 0 || rs.bof() || rs.eof()) {
        MsgBox(QStringLiteral("No comment has been selected."), vbOKOnly, QStringLiteral("Warning Message"));
        return;
    }
    // A click deletes the current row.
    Delete_Topic_Comment(rs[QStringLiteral("TemplateLineCommentsID")].toInt());
}

void frmTemplatesComments::cmdDeletePatientComm_DragDrop(const QString& sourceTag) {
    if (!maintains()) return;
    if (sourceTag != QLatin1String("CommentLines")) {
        MsgBox(QStringLiteral("You can only drop comments from the \"Topic Comments\" grid onto this button."), vbOKOnly,
               QStringLiteral("Error"));
        return;
    }
    // Uses the key saved when the drag started, because passing over other rows may have changed
    // the current one.
    Delete_Topic_Comment(mDrag.lineCommentKey);
}

void frmTemplatesComments::cmdDeleteSelComm_DragDrop(const QString& sourceTag) {
    if (!maintains()) return;
    const QScopedValueRollback<bool> dropping(mDropping, true);
    if (sourceTag != QLatin1String("SelectText")) {
        MsgBox(QStringLiteral("You can only drop comments from the \"Selectable Comments\" grid onto this button."),
               vbOKOnly, QStringLiteral("Error"));
        return;
    }
    // The click handler deletes the current selectable comment. That is the dragged one, since
    // grdPossibleComments_DragCell made its row current.
    cmdDeleteSelComm_Click();
}

void frmTemplatesComments::cmdDeleteSelComm_Click() {
    if (!maintains() || !storeTypedLine(false, kStoreTypedLine)) return;
    Recordset& list = selectable();
    if (!list.isOpen() || list.RecordCount() == 0 || list.bof() || list.eof()) return;
    const QString comment = textOf(list[QStringLiteral("Comment")].Value());
    // A comment of exactly one blank gets its own question, since its text would be invisible in
    // the normal one.
    const QString question =
        comment == QLatin1String(" ")
            ? QStringLiteral("You must have at least one blank comment in your selection list. ") +
                  QStringLiteral("  Are you sure you want to delete this one?")
            : QStringLiteral("Are you sure you want to delete ") + QStringLiteral("the selectable comment: ") +
                  QStringLiteral("\r\n\r\n") + comment + u'?';
    if (MsgBox(question, vbYesNo, QStringLiteral("Delete Confirmation")) != vbYes) return;
    try {
        const QVariant key = list[QStringLiteral("MyKey")].Value();
        // The audit entry and both deletes share one transaction, so a failure in between leaves
        // neither an audit of a comment that still exists nor a group entry pointing to a deleted
        // one.
        TransactionScope transaction(DE1().CNN1, QStringLiteral("selectable_comment"));
        Recordset& row = OpenCommand(QStringLiteral("NoteComments"),
                                     QStringLiteral("Select * from NoteComments where MyKey = $1"), {key});
        // The audit needs the full row, so it is read before the delete. If someone else has
        // already removed it, there is nothing to audit and the deletes find no rows.
        if (row.RecordCount() > 0) Audit_Selectable_Comment_Delete(row);
        DE1().CNN1.Execute(QStringLiteral("Delete from NoteComments where MyKey = $1"), {key});
        DE1().CNN1.Execute(QStringLiteral("delete from NoteCommentGroupDetails where CommentID = $1"), {key});
        transaction.commit();
    } catch (const RuntimeError& e) {
        // The server lost: the screen stays, to delete again.
        if (IsPassingDbError(e)) {
            ReportScreenError(e, kLineCommentsModule, QStringLiteral("cmdDeleteSelComm_Click"));
            return;
        }
        if (!IsConflict(e.number())) ReportScreenError(e, kLineCommentsModule, QStringLiteral("cmdDeleteSelComm_Click"));
        else MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}), vbOKOnly, kLineCommentsErrorTitle);
        closeScreen();
        return;
    }
    // Guarded separately because the delete is already committed: an error while reloading the
    // list is reported by itself and does not close the screen.
    RunGuarded(kLineCommentsModule, QStringLiteral("cmdDeleteSelComm_Click"), [this] {
        selectable().Requery();
        rebindSelectable();
    });
}

// Turns a line comment into a selectable one. The values come from mDrag, and the line itself
// stays where it is.
void frmTemplatesComments::grdPossibleComments_DragDrop(const QString& sourceTag) {
    if (!maintains()) return;
    const QScopedValueRollback<bool> dropping(mDropping, true);
    Recordset& rs = lines();
    if (sourceTag != QLatin1String("CommentLines") || !rs.isOpen() || rs.RecordCount() == 0) return;
    // Read once, so the permission test, the question and the stored row all use the same mode.
    const bool allUsers = gAllUsersMode;
    if (!ConfigItemBool(allUsers ? QStringLiteral("AllowGlobalNoteLineComments")
                                 : QStringLiteral("AllowPersonalNoteLineComments"))) {
        MsgBox((allUsers ? QStringLiteral("The ability to have global note outline topic comments, available to all "
                                          "users, has not been enabled.  ")
                         : QStringLiteral("The ability to have user-specific note outline topic comments has not been "
                                          "enabled.  ")) +
                   QStringLiteral("As a result, you are not allowed to add to the list of selectable comments."),
               vbOKOnly, QStringLiteral("Warning Message"));
        return;
    }
    const QString question =
        allUsers ? QStringLiteral("Do you want to add the current comment line to the list of selectable comments that "
                                  "will be available for all users? ")
                 : QStringLiteral("Do you want to add the current comment line to your list of selectable comments? ");
    if (MsgBox(question, vbYesNo, QStringLiteral("Confirmation")) != vbYes) return;
    try {
        std::int32_t key = NextKey(QStringLiteral("NoteComments"), QStringLiteral("MyKey"));
        for (int retries = 0;;) {
            try {
                // The list is ordered by SortSeq and then text, so 99999 puts the new comment
                // after those with a lower value and in text order among its equals.
                DE1().CNN1.Execute(
                    QStringLiteral("Insert into NoteComments (MyKey, CommentType, Comment, CommentTypeDefault, "
                                   "TypicallyPlanComment, TypicalLabAssociated, TypicalLabTime, SortSeq, UserID, "
                                   "DischargeComment, AllUsers, UpdatedBy, UpdatedOn) "
                                   "values ($1, $2, $3, false, $4, $5, $6, 99999, $7, $8, $9, $10, $11)"),
                    {key, gCommentsNoteLineCodeID, mDrag.commentText, mDrag.planFlag, mDrag.labType, mDrag.labTime,
                     allUsers ? QStringLiteral("") : gUserID, mDrag.dischargeFlag, allUsers ? 1 : 0, gUserID,
                     GetServerDateTime()});
                break;
            } catch (const RuntimeError& e) {
                if (!IsKeyCollision(e.number())) throw;
                // Nothing has been stored at this point, so giving up needs no undo and the screen
                // stays open.
                if (++retries > kSelectableRetries) {
                    MsgBox(RetryLimitMessage(kSelectableRetries), vbOKOnly, kLineCommentsErrorTitle);
                    selectable().CancelUpdate();
                    return;
                }
                ++key;
            }
        }
        selectable().Requery();
        rebindSelectable();
    } catch (const RuntimeError& e) {
        selectable().CancelUpdate();
        // The server lost: the screen stays.
        if (IsPassingDbError(e)) {
            ReportScreenError(e, kLineCommentsModule, QStringLiteral("grdPossibleComments_DragDrog"));
            return;
        }
        if (!IsConflict(e.number())) ReportScreenError(e, kLineCommentsModule, QStringLiteral("grdPossibleComments_DragDrog"));
        else MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kFormClosedSentence}), vbOKOnly, kLineCommentsErrorTitle);
        closeScreen();
    }
}

} // namespace tavrel

/*
 * Shows one note template for editing, with its lines in one grid and the topics that can be
 * dragged into them in another. The data lives in record sets kept by DE1, which must be open
 * before Form_Load binds the grids to them. A drag first copies its source row into mDrag,
 * DragOver then moves the line grid to the row under the pointer, and the drop handler combines
 * the two into an append, insert, move or delete. After such a change the lines are read again and
 * rebound. Typed line edits are stored by grdNoteTemplateLines_BeforeUpdate. Closing settles the
 * name and any pending line before Form_Unload closes the sets.
 */
#include "notes/frmTemplatesMaintain.h"

#include "core/Globals.h"
#include "core/DispatchedScreen.h"
#include "core/frmHelp.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/LostEdit.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/NoteTransaction.h"
#include "notes/frmTemplatesComments.h"
#include "notes/modNoteAuditWriters.h"
#include "notes/modNoteCommands.h"
#include "notes/modNoteTextAudit.h"
#include "platform/UiSeam.h"

#include <QSignalBlocker>
#include <QScopeGuard>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Serves both as the object name and as the module name handed to every error report of this
// screen.
const QString kEditorModule = QStringLiteral("frmTemplatesMaintain");
const QString kEditorErrorTitle = QStringLiteral("Error Message");

// Sets readOnly on top of what GridColumn builds, for columns whose values the user may see but
// not type over. Columns that are stamped or edited through the line grid use GridColumn directly.
BoundGrid::Column lockedColumn(const QString& field, const QString& caption, bool visible, bool checkBox = false) {
    BoundGrid::Column c = GridColumn(field, caption, visible, 0, checkBox);
    c.readOnly = true;
    return c;
}

// Null and empty text come out alike, so a caller needs only one isEmpty test for both.
QString lineText(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

} // namespace

// Builds controls, layout and connections only and reads no data, so the screen is not usable
// until Form_Load has run.
frmTemplatesMaintain::frmTemplatesMaintain(QWidget* parent) : Screen(parent) {
    setObjectName(kEditorModule);
    grdNoteLineCodes = createControl<BoundGrid>("grdNoteLineCodes");
    // The tag travels with a drag and is all a drop handler knows of its source.
    // grdNoteTemplateLines_DragDrop and imgDelete_DragDrop compare it with literal text, so a
    // changed tag must be changed there too.
    grdNoteLineCodes->tag = QStringLiteral("NoteLineCodes");
    grdNoteLineCodes->setColumns({
        lockedColumn(QStringLiteral("NoteLineCodeID"), QStringLiteral("NoteLineCodeID"), false),
        lockedColumn(QStringLiteral("NoteLineDescription"), QStringLiteral("Outline Topic Selections"), true),
        lockedColumn(QStringLiteral("DataAvailable"), QStringLiteral("Data Available"), false),
        lockedColumn(QStringLiteral("ClinicalDataRetrieved"), QStringLiteral("Clinical Data Retrieved"), true, true),
        lockedColumn(QStringLiteral("HelpDescription"), QStringLiteral("HelpDescription"), false),
    });
    grdNoteLineCodes->setEditable(false);
    // Section numbers count the hidden columns as well: 1 is NoteLineDescription and 3 is
    // ClinicalDataRetrieved. Adding or moving a column in the list above shifts them.
    grdNoteLineCodes->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdNoteLineCodes->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);

    grdNoteTemplateLines = createControl<BoundGrid>("grdNoteTemplateLines");
    grdNoteTemplateLines->tag = QStringLiteral("NoteLines");
    BoundGrid::Column print = GridColumn(QStringLiteral("PrintOnNote"), QStringLiteral("Print"));
    // A stored No is shown as Post. The choices below are given in the words shown, Yes and Post,
    // not in the stored ones.
    print.shownAs = {{QStringLiteral("Yes"), QStringLiteral("Yes")}, {QStringLiteral("No"), QStringLiteral("Post")}};
    print.choices = {QStringLiteral("Yes"), QStringLiteral("Post")};
    BoundGrid::Column from = GridColumn(QStringLiteral("PrintDescriptionFrom"), QStringLiteral("Print From"), false);
    from.shownAs = {{QStringLiteral("Note Line Text"), QStringLiteral("<<<")},
                    {QStringLiteral("Problem/Diagnosis"), QStringLiteral("       >>>")}};
    grdNoteTemplateLines->setColumns({
        lockedColumn(QStringLiteral("TemplateLineID"), QStringLiteral("TemplateLineID"), false),
        lockedColumn(QStringLiteral("TemplateID"), QStringLiteral("TemplateID"), false),
        lockedColumn(QStringLiteral("NoteLineCodeID"), QStringLiteral("NoteLineCodeID"), false),
        print,
        GridColumn(QStringLiteral("PrintNumber"), QStringLiteral("Print Number"), true, 0, true),
        lockedColumn(QStringLiteral("NoteLineDescription"), QStringLiteral("Outline Topic"), true),
        lockedColumn(QStringLiteral("ProblemNumber"), QStringLiteral("ProblemNumber"), false),
        from,
        lockedColumn(QStringLiteral("Description"), QStringLiteral("Diagnosis Text"), false),
        GridColumn(QStringLiteral("ProblemCodeID"), QStringLiteral("DiagnosisCodeID"), false),
        GridColumn(QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedBy"), false),
        GridColumn(QStringLiteral("UpdatedOn"), QStringLiteral("UpdatedOn"), false),
    });
    // Section 5 is NoteLineDescription, counted from 0 with the three hidden key columns included.
    grdNoteTemplateLines->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);

    Label2 = createControl<QLabel>("Label2", QStringLiteral("Template Name:"));
    txtTemplateName = createControl<QLineEdit>("txtTemplateName");
    imgDelete = createControl<DropButton>("imgDelete");
    imgDelete->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    imgDelete->setFlat(true);
    imgDelete->setAutoDefault(false);
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    cmdComments = createControl<QPushButton>("cmdComments", QStringLiteral("Note Line Comments"));
    lblClinicalCategory = createControl<QLabel>("lblClinicalCategory", QStringLiteral("List for Clinical Category:"));
    cmdClinicalCategory = createControl<QComboBox>("cmdClinicalCategory");
    // A combo box gives no signal for the Delete key, so eventFilter watches for it.
    cmdClinicalCategory->installEventFilter(this);
    QPushButton* help = createHelpButton();
    // Buttons in a dialog are auto-default unless told otherwise, and Enter pressed in the name
    // field would then click one of them.
    for (QPushButton* b : {cmdClose, cmdComments, help}) b->setAutoDefault(false);

    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    mnuClose = mnuFile->addAction(QStringLiteral("&Close"));
    mnuEdit = menuBar->addMenu(QStringLiteral("&Edit"));
    mnuNoteLineComments = mnuEdit->addAction(QStringLiteral("&Note Line Comments"));
    mnuHelp = menuBar->addMenu(QStringLiteral("&Help"));
    mnuThisScreen = mnuHelp->addAction(QStringLiteral("&This Screen"));

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addLayout(labelledRow(Label2, txtTemplateName));
    // The factors 3 here and 2 for the topic grid share out the spare height: of 500 spare pixels
    // the lines get about 300 and the topics 200. For a viewing user the topic grid is hidden and
    // the lines take it all.
    layout->addWidget(grdNoteTemplateLines, 3);
    layout->addLayout(labelledRow(lblClinicalCategory, cmdClinicalCategory));
    layout->addWidget(grdNoteLineCodes, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(imgDelete);
    buttons->addStretch();
    buttons->addWidget(cmdComments);
    buttons->addWidget(cmdClose);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    resize(760, 620);

    // The grid calls this hook as it leaves a row, so an edit is stored before another line
    // becomes current.
    grdNoteTemplateLines->rowLeaving = [this] { grdNoteTemplateLines_BeforeUpdate(); };
    grdNoteLineCodes->dragCell = [this](int row) { return grdNoteLineCodes_DragCell(row); };
    grdNoteTemplateLines->dragCell = [this](int row) { return grdNoteTemplateLines_DragCell(row); };
    connect(grdNoteTemplateLines, &BoundGrid::draggedOver, this, [this](const QString&, const QPoint& pos) {
        grdNoteTemplateLines_DragOver(grdNoteTemplateLines->rowAt(pos.y()));
    });
    connect(grdNoteTemplateLines, &BoundGrid::dropped, this,
            [this](const QString& tag, const QPoint&) { grdNoteTemplateLines_DragDrop(tag); });
    connect(imgDelete, &DropButton::dropped, this, [this](const QString& tag) { imgDelete_DragDrop(tag); });
    connect(grdNoteLineCodes, &QTableWidget::cellDoubleClicked, this, [this] { grdNoteLineCodes_DblClick(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(mnuClose, &QAction::triggered, this, [this] { cmdClose_Click(); });
    connect(cmdComments, &QPushButton::clicked, this, [this] { cmdComments_Click(); });
    connect(mnuNoteLineComments, &QAction::triggered, this, [this] { cmdComments_Click(); });
    connect(mnuThisScreen, &QAction::triggered, this, [this] { mnuThisScreen_Click(); });
    // This signal also fires when code changes the index, not just when the user does. Code that
    // sets the index without wanting the topics read again must block signals, as Form_Load and
    // the guard in cmdClinicalCategory_Change do.
    connect(cmdClinicalCategory, &QComboBox::currentIndexChanged, this, [this] { cmdClinicalCategory_Change(); });
}

// The three sets are looked up by name on each call and not cached. OpenCommand with the name
// NoteLineCodes therefore refills the very set that topics() returns, and the grid has to be bound
// again afterwards.
Recordset& frmTemplatesMaintain::header() const { return DE1().rs(QStringLiteral("NoteTemplateHeaders")); }
Recordset& frmTemplatesMaintain::lines() const { return DE1().rs(QStringLiteral("ListNoteTemplateLines")); }
Recordset& frmTemplatesMaintain::topics() const { return DE1().rs(QStringLiteral("NoteLineCodes")); }

// The access level is copied from gSecurityLevel here, and maintains() works from that copy until
// the screen is loaded again. A level of 1 gives a read-only view, and 2 or more allows changes.
void frmTemplatesMaintain::Form_Load() {
    RunGuarded(kEditorModule, QStringLiteral("Form_Load"), [this] {
        const Recordset& h = header();
        txtTemplateName->setText(h.isOpen() && !h.eof() ? lineText(header()[QStringLiteral("TemplateDescription")].Value())
                                                        : QString());
        // Kept unchanged while the screen is open, so that cmdClose_Click can tell a typed name
        // from the one first shown.
        mNameAtOpening = txtTemplateName->text();
        mMoving = false;
        mAccessLevel = gSecurityLevel;
        if (gAllUsersMode)
            setWindowTitle(QStringLiteral("Maintain Template for ALL USERS") + QStringLiteral("   -  LOGGED IN USERID: ") +
                           gUserID);
        else
            setWindowTitle(QStringLiteral("Maintain Template for ") + gUserFullName);

        // Filling the combo changes its index, which would run cmdClinicalCategory_Change and read
        // the topics again before the grid is bound.
        cmdClinicalCategory->blockSignals(true);
        Recordset& categories = OpenCommand(QStringLiteral("ClinicalCategories"),
                                            QStringLiteral("select * from clinicalcategories order by categorydesc"));
        // Each entry shows CategoryDesc and carries SearchFieldName as its data, which
        // cmdClinicalCategory_Change later uses as the name of a column.
        fillCombo(cmdClinicalCategory, categories, QStringLiteral("CategoryDesc"), QStringLiteral("SearchFieldName"));
        cmdClinicalCategory->blockSignals(false);
        mListedCategory = cmdClinicalCategory->currentIndex();

        grdNoteLineCodes->bind(&topics());
        rebindLines();
        // Only the controls are switched off here. The handlers for dragging, dropping, comments
        // and closing test maintains() themselves, so they hold even when called directly.
        if (!maintains()) {
            cmdComments->setEnabled(false);
            imgDelete->setEnabled(false);
            grdNoteLineCodes->setVisible(false);
            cmdClinicalCategory->setVisible(false);
            lblClinicalCategory->setVisible(false);
            txtTemplateName->setEnabled(false);
            mnuNoteLineComments->setEnabled(false);
            grdNoteTemplateLines->setEditable(false);
        }
    });
}

void frmTemplatesMaintain::rebindLines() { grdNoteTemplateLines->bind(&lines()); }

// Works on the current record of the topic set and does nothing when there is none. Help text made
// up only of spaces counts as missing and gives the sentence about no clinical data.
void frmTemplatesMaintain::grdNoteLineCodes_DblClick() {
    RunGuarded(kEditorModule, QStringLiteral("grdNoteLineCodes_DblClick"), [this] {
        Recordset& rs = topics();
        if (!rs.isOpen() || rs.bof() || rs.eof()) return;
        const QString description = lineText(rs[QStringLiteral("NoteLineDescription")].Value());
        const QString help = lineText(rs[QStringLiteral("HelpDescription")].Value());
        frmHelp& window = frmHelp::instance();
        window.txtHelp->setPlainText(help.trimmed().isEmpty()
                                         ? description + QStringLiteral(" No clinical data is retrieved for this note line.")
                                         : description + QStringLiteral("  -  ") + help);
        ui().ShowModal(window);
    });
}

// Returns at once when the current line has no edit, so it can be called at any time: as the grid
// leaves a row, before a drag and before closing. It reports failure to the user but returns
// nothing. A caller that must know whether the line was stored looks at EditMode afterwards, as
// cmdClose_Click does.
void frmTemplatesMaintain::grdNoteTemplateLines_BeforeUpdate() {
    Recordset& rs = lines();
    if (!rs.isOpen() || rs.RecordCount() == 0 || rs.bof() || rs.eof() || rs.EditMode() == adEditNone) return;
    try {
        // A save whose answer was lost with the server, found stored, is done.
        if (SettleStoredEdit(rs)) {
            grdNoteTemplateLines->clearMarks();
            return;
        }
        // The moment is read before the row is stamped: a failed read leaves the row as typed.
        const QDateTime stampedOn = GetServerDateTime();
        grdNoteTemplateLines->stampCell(QStringLiteral("UpdatedBy"), gUserID);
        grdNoteTemplateLines->stampCell(QStringLiteral("UpdatedOn"), stampedOn);
        // The audit entry and the changed line belong to one transaction, and an error in either
        // skips commit(). The audit comes before Update, while the edit is still pending. A line
        // being added has no earlier values, so it gets no change audit.
        NoteTransaction transaction;
        if (rs.EditMode() != adEditAdd)
            Audit_Grid_Change(kAuditNoteTemplateLines, rs, GridAuditRow(*grdNoteTemplateLines), GridChangeTest::ValueOrMark);
        rs.Update();
        transaction.commit();
        grdNoteTemplateLines->clearMarks();
    } catch (const RuntimeError& e) {
        if (isConcurrencyError(e)) MsgBox(TemplateConflictUpdateMessage(), vbOKOnly, kEditorErrorTitle);
        else ReportScreenError(e, kEditorModule, QStringLiteral("grdNoteTemplateLines_BeforeUpdate"));
        // The server lost: the line stays as typed (and the grid on it) for the next write.
        if (IsPassingDbError(e)) {
            grdNoteTemplateLines->refresh();
            return;
        }
        // Someone else changed the line: the stored values are shown again.
        showStoredLines(true);
    }
}

void frmTemplatesMaintain::showStoredLines(bool reread) {
    Recordset& rs = lines();
    if (!rs.isOpen()) return;
    // The edit is dropped before the reread, so that typed values do not stand in the way of the
    // stored ones. CancelUpdate is called only with a current record and a pending edit.
    if (!rs.bof() && !rs.eof() && rs.EditMode() != adEditNone) rs.CancelUpdate();
    if (reread) rs.Requery();
    rebindLines();
}

// The result is left in mNameRefused, which this method sets to true but does not clear. The
// caller must set it to false first, or an earlier refusal would still count.
void frmTemplatesMaintain::Validate_Template_Name() {
    const QString refusal = TemplateNameRefusal(txtTemplateName->text());
    if (refusal.isEmpty()) return;
    MsgBox(refusal, vbOKOnly, kEditorErrorTitle);
    mNameRefused = true;
}

// ReportScreenError answers true when the user should stay, so its result is turned round here. A
// conflict or a taken key gets its own message and lets the screen close. Dropping the pending
// edit is left to the caller.
bool frmTemplatesMaintain::closeAfterFailure(const RuntimeError& e, const QString& procedure) {
    if (isConcurrencyError(e))
        MsgBox(TemplateConflictExitMessage(), vbOKOnly, kEditorErrorTitle);
    else if (isDuplicateKeyError(e))
        MsgBox(TemplateTakenKeyExitMessage(), vbOKOnly, kEditorErrorTitle);
    else
        return !ReportScreenError(e, kEditorModule, procedure);
    return true;
}

// Leaves in one of four ways: a viewer just goes, a template without lines is deleted after a Yes,
// an unchanged name closes without a write, and a changed name is stored first. Answering No, a
// refused name, a line that could not be stored, topics added elsewhere or an unreachable server
// keep the user on the screen.
void frmTemplatesMaintain::cmdClose_Click() {
    // A viewing user leaves without storing or deleting anything.
    if (!maintains()) {
        Form_Unload();
        Unload();
        return;
    }
    Recordset& h = header();
    try {
        // A rename whose answer was lost with the server, found stored, is
        // done: the name is then this template's own.
        SettleStoredEdit(h);
        if (lines().RecordCount() == 0) {
            const QString question =
                QStringLiteral("Since there are no topics selected this template will be deleted.") +
                QStringLiteral("\r\n\r\n") +
                QStringLiteral("Press Yes to Close and Delete the template, or Press No to remain on this screen");
            if (MsgBox(question, vbYesNo) != vbYes) return;
            // The count shown may be stale: the template is held, then its
            // lines counted again, so a topic another workstation added keeps it.
            bool linesAdded = false;
            {
                // The inner block ends the transaction before the message below is shown, so the
                // template is not held while the user reads it.
                NoteTransaction transaction;
                if (TemplateHeldHasLines(gTemplateID)) {
                    linesAdded = true;
                } else {
                    // Audited before the delete, while the header row still has values to record.
                    Audit_Row_Delete(kAuditNoteTemplateHeaders, h);
                    h.Delete();
                    transaction.commit();
                }
            }
            if (linesAdded) {
                MsgBox(QStringLiteral("The template has topics added at another workstation.  It was not deleted."),
                       vbOKOnly, kEditorErrorTitle);
                showStoredLines(true);
                return;
            }
            Form_Unload();
            Unload(QDialog::Accepted);
            return;
        }
        // OriginalValue is the name as stored, even while a rename is pending. Suppose the
        // template opened as Intake and was renamed Visit, but the answer was lost. mNameAtOpening
        // is still Intake, yet once the edit is settled the stored name is Visit, so Visit is not
        // validated again on the next Close.
        const QString storedName =
            h.isOpen() && !h.eof() ? lineText(h[QStringLiteral("TemplateDescription")].OriginalValue()) : mNameAtOpening;
        if (txtTemplateName->text() != mNameAtOpening && txtTemplateName->text() != storedName) {
            mNameRefused = false;
            Validate_Template_Name();
            if (mNameRefused) return;
        }
        // A pending line edit is stored as the grid stores it, with its own audit row.
        grdNoteTemplateLines_BeforeUpdate();
        // A line not stored (the server lost) keeps the user here.
        if (!h.isOpen() || (lines().isOpen() && !lines().bof() && !lines().eof() && lines().EditMode() != adEditNone))
            return;
        // The header is written (and stamped) only when its name was changed.
        if (h.EditMode() == adEditNone &&
            NullToString(h[QStringLiteral("TemplateDescription")].Value()) == txtTemplateName->text()) {
            Form_Unload();
            Unload(QDialog::Accepted);
            return;
        }
        // Also reached with a name equal to the header's value when an earlier failed attempt left
        // the header's edit pending. That edit still has to be written.
        h[QStringLiteral("TemplateDescription")] = txtTemplateName->text();
        h[QStringLiteral("UpdatedBy")] = gUserID;
        h[QStringLiteral("UpdatedOn")] = GetServerDateTime();
        NoteTransaction transaction;
        // Must follow the three assignments and precede Update, because the change to be audited
        // exists only while the edit is pending.
        Audit_Row_Change(kAuditNoteTemplateHeaders, h);
        h.Update();
        transaction.commit();
    } catch (const RuntimeError& e) {
        // The server out of reach: the user stays, with the name typed and the
        // header's edit pending, to try again.
        if (!closeAfterFailure(e, QStringLiteral("cmdclose_Click"))) return;
        // After a conflict or a taken key the screen closes anyway, so the typed name is given up
        // before the header is closed.
        if (h.isOpen()) h.CancelUpdate();
    }
    Form_Unload();
    Unload(QDialog::Accepted);
}

// Closes the data but not the window: each caller follows it with Unload or UnloadAfterEvent. The
// isOpen tests let it run when some of the sets are already closed.
void frmTemplatesMaintain::Form_Unload() {
    if (header().isOpen()) header().Close();
    Recordset& rs = lines();
    if (rs.isOpen()) {
        if (!rs.bof() && !rs.eof() && rs.EditMode() != adEditNone) {
            try {
                rs.Update();
            } catch (const RuntimeError& e) {
                // The result is ignored because the screen is going in any case, and the edit is
                // cancelled whatever the error was.
                closeAfterFailure(e, QStringLiteral("Form_Unload"));
                rs.CancelUpdate();
            }
        }
        rs.Close();
    }
    if (topics().isOpen()) topics().Close();
    // This screen does not read the problem codes itself, but the finder opens them for it, so
    // they are closed with the rest.
    Recordset& problems = DE1().rs(QStringLiteral("ProblemCodes"));
    if (problems.isOpen()) problems.Close();
    // Unbinding comes after the last write, and keeps the grids from working on closed sets.
    grdNoteTemplateLines->bind(nullptr);
    grdNoteLineCodes->bind(nullptr);
}

// ---- dragging and dropping ---------------------------------------------------------------

bool frmTemplatesMaintain::grdNoteLineCodes_DragCell(int row) {
    if (!maintains()) return false;
    grdNoteLineCodes->goToRow(row);
    if (grdNoteLineCodes->currentBoundRow() != row) return false;
    // A topic may be appended or inserted depending on where it is dropped, so both fields are
    // filled. lineKey keeps its value from any earlier line drag, which is why drop handlers must
    // go by the source tag and not by the key.
    mDrag.appendTopic = lineText(topics()[QStringLiteral("NoteLineCodeID")].Value());
    mDrag.insertTopic = mDrag.appendTopic;
    return true;
}

// Making the row current can itself store an edit on the row being left. The dragged line's own
// pending edit is then stored too, before its values are copied.
bool frmTemplatesMaintain::grdNoteTemplateLines_DragCell(int row) {
    if (!maintains()) return false;
    grdNoteTemplateLines->goToRow(row);
    Recordset& rs = lines();
    if (!rs.isOpen() || grdNoteTemplateLines->currentBoundRow() != row) return false;
    // A line is moved as it is stored.
    grdNoteTemplateLines_BeforeUpdate();
    // A conflict while storing makes the lines be read again, which may leave another row current.
    // No drag starts then, because mDrag would be filled from the wrong line.
    if (!rs.isOpen() || grdNoteTemplateLines->currentBoundRow() != row) return false;
    // The values go on to MoveTemplateLine, so nulls are replaced here: a null PrintOnNote is
    // carried as Yes, and a null PrintNumber below as false.
    auto text = [&](const char* field, const QString& whenNull) {
        const QVariant v = rs[QString::fromLatin1(field)].Value();
        return v.isNull() ? whenNull : v.toString();
    };
    // The key is copied now because DragOver changes the current row while the pointer travels. By
    // the time of the drop the current row is the target, not the source.
    mDrag.lineKey = rs[QStringLiteral("TemplateLineID")].toInt();
    mDrag.lineDescription = lineText(rs[QStringLiteral("NoteLineDescription")].Value());
    mDrag.insertTopic = lineText(rs[QStringLiteral("NoteLineCodeID")].Value());
    mDrag.values.problemCodeID = text("ProblemCodeID", QStringLiteral("0"));
    mDrag.values.printOnNote = text("PrintOnNote", QStringLiteral("Yes"));
    mDrag.values.printDescriptionFrom = text("PrintDescriptionFrom", QStringLiteral("Note Line"));
    mDrag.values.printNumber = !rs[QStringLiteral("PrintNumber")].isNull() && rs[QStringLiteral("PrintNumber")].toBool();
    return true;
}

// Moving the current row along with the pointer is how the drop learns its target. With 3 rows, 0
// to 2 count as over a row. For -1 or 3 only mOverRow changes and the current row stays, so the
// current row alone does not tell where the pointer is.
void frmTemplatesMaintain::grdNoteTemplateLines_DragOver(int row) {
    if (!maintains()) return;
    mOverRow = row >= 0 && row < grdNoteTemplateLines->rowCount();
    if (mOverRow) grdNoteTemplateLines->goToRow(row);
}

void frmTemplatesMaintain::lineOperationFailed(const RuntimeError& e, const QString& procedure) {
    if (isConcurrencyError(e)) {
        MsgBox(TemplateConflictUpdateMessage(), vbOKOnly, kEditorErrorTitle);
    } else {
        // The editor stays open after a lost server, to try again.
        ReportScreenError(e, kEditorModule, procedure);
    }
    // Reading again needs the server, so after a passing error the lines are shown as last read.
    showStoredLines(!IsPassingDbError(e));
}

// A false result means the retries ran out. It sets mFailed, which makes the drop handler close
// the screen. A thrown error goes to lineOperationFailed instead and leaves mFailed alone.
void frmTemplatesMaintain::Append_Template_Line() {
    try {
        if (!AppendTemplateLine(gTemplateID, mDrag.appendTopic)) {
            MsgBox(TemplateRetryLimitMessage(), vbOKOnly, kEditorErrorTitle);
            mFailed = true;
            return;
        }
        lines().Requery();
        rebindLines();
    } catch (const RuntimeError& e) {
        lineOperationFailed(e, QStringLiteral("Append_Template_Line"));
    }
}

// mMoving decides between moving the dragged line and inserting a new one, both at mTargetNumber.
// It is cleared on success, at the retry limit and in the catch. If it stayed set, the next topic
// dropped on a row would move the old line again.
void frmTemplatesMaintain::Insert_TemplateLine() {
    try {
        if (mMoving) {
            MoveTemplateLine(gTemplateID, mDrag.lineKey, mDrag.insertTopic, mDrag.values, mTargetNumber);
        } else if (!InsertTemplateLine(gTemplateID, mDrag.insertTopic, mTargetNumber)) {
            mMoving = false;
            MsgBox(TemplateRetryLimitMessage(), vbOKOnly, kEditorErrorTitle);
            mFailed = true;
            return;
        }
        mMoving = false;
        lines().Requery();
        rebindLines();
    } catch (const RuntimeError& e) {
        mMoving = false;
        lineOperationFailed(e, QStringLiteral("Insert_TemplateLine"));
    }
}

// A topic dropped on a row takes that row's place: over a line with ProblemNumber 4, mTargetNumber
// becomes 4. Dropped beside the rows, or into an empty grid, it is appended. A line from the grid
// itself is moved. Any other tag is ignored.
void frmTemplatesMaintain::grdNoteTemplateLines_DragDrop(const QString& sourceTag) {
    if (!maintains()) return;
    Recordset& rs = lines();
    const bool onRow = rs.isOpen() && rs.RecordCount() > 0 && !rs.bof() && !rs.eof();
    if (sourceTag == QLatin1String("NoteLineCodes")) {
        if (!mOverRow || !onRow) {
            mFailed = false;
            Append_Template_Line();
        } else {
            mTargetNumber = rs[QStringLiteral("ProblemNumber")].toInt();
            Insert_TemplateLine();
        }
    } else if (sourceTag == QLatin1String("NoteLines")) {
        // A key of 0 is the initial value and means that no line drag has been recorded.
        if (!onRow || mDrag.lineKey == 0) return;
        mTargetNumber = rs[QStringLiteral("ProblemNumber")].toInt();
        rs.CancelUpdate();
        mMoving = true;
        Insert_TemplateLine();
    } else {
        return;
    }
    mOverRow = false;
    if (mFailed) {
        Form_Unload();
        // The grid's drop event is still being handled here, so UnloadAfterEvent is used in place
        // of the plain Unload of cmdClose_Click.
        UnloadAfterEvent();
    }
}

// Only a line can be dropped here. A topic dragged onto the icon is ignored, although mDrag may
// still hold the key of an earlier line.
void frmTemplatesMaintain::imgDelete_DragDrop(const QString& sourceTag) {
    if (!maintains() || sourceTag != QLatin1String("NoteLines")) return;
    Recordset& rs = lines();
    if (!rs.isOpen() || rs.RecordCount() == 0) return;
    const QString question = QStringLiteral("Are you sure you want to delete the ") + mDrag.lineDescription +
                             QStringLiteral(" template line?");
    if (MsgBox(question, vbYesNo, QStringLiteral("Delete Confirmation")) != vbYes) return;
    if (rs.bof() || rs.eof()) return;
    Delete_Template_Line(mDrag.lineKey);
}

void frmTemplatesMaintain::Delete_Template_Line(std::int32_t key) {
    RunGuarded(kEditorModule, QStringLiteral("Delete_Template_Line"), [&] {
        Recordset& rs = lines();
        // A pending edit is dropped first, since the lines are read again after the delete. If the
        // delete fails, the Requery and rebinding are skipped and RunGuarded deals with the error.
        rs.CancelUpdate();
        DeleteTemplateLine(key, GridAuditRow(*grdNoteTemplateLines));
        rs.Requery();
        rebindLines();
    });
}

// ---- topic filter, line comments and help --------------------------------------------------

void frmTemplatesMaintain::cmdClinicalCategory_Change() {
    RunGuarded(kEditorModule, QStringLiteral("cmdClinicalCategory_Change"), [this] {
        // A failed read leaves the category whose topics are listed chosen.
        auto keepListed = qScopeGuard([this] {
            // Without the blocker, putting the index back would fire currentIndexChanged and run
            // this method again in the middle of its own failure.
            const QSignalBlocker quiet(cmdClinicalCategory);
            cmdClinicalCategory->setCurrentIndex(mListedCategory);
        });
        // No choice, or a category without a field name, gives the empty text that lists every
        // topic.
        const QString field = cmdClinicalCategory->currentIndex() < 0 ? QString()
                                                                      : cmdClinicalCategory->currentData().toString();
        if (field.isEmpty()) {
            OpenCommand(QStringLiteral("NoteLineCodes"), QStringLiteral("select * from NoteLineCodes Order by Notelinedescription"));
        } else {
            // The category names a flag column of the topics; only a column the table has is used.
            const PgResult column = DE1().CNN1.exec(
                QStringLiteral("select column_name from information_schema.columns "
                               "where table_name = 'notelinecodes' and lower(column_name) = lower($1)"),
                {field});
            // Thrown before the topic set is reopened, so the grid keeps its topics and the guard
            // puts the combo back to match them.
            if (column.rows() == 0)
                throw RuntimeError(err::ItemNotFound,
                                   QStringLiteral("Item cannot be found in the collection corresponding to the "
                                                  "requested name or ordinal. (%1)")
                                       .arg(field),
                                   kEditorModule);
            // A column name cannot be passed as a parameter, so it is built into the statement.
            // The spelling comes from the catalog and not from the category, because quoted names
            // are case-sensitive in PostgreSQL: a category naming VitalSigns finds and uses the
            // column vitalsigns.
            OpenCommand(QStringLiteral("NoteLineCodes"),
                        QStringLiteral("select * from NoteLineCodes where %1 = 1 Order by Notelinedescription")
                            .arg(quoteIdentifier(column.text(0, 0))));
        }
        grdNoteLineCodes->bind(&topics());
        mListedCategory = cmdClinicalCategory->currentIndex();
        // Dismissed last, so that a failure in any earlier step, binding included, still restores
        // the listed category.
        keepListed.dismiss();
    });
}

// Going to index -1 fires currentIndexChanged, and cmdClinicalCategory_Change then lists every
// topic. With no category chosen the index does not change and nothing is read.
void frmTemplatesMaintain::cmdClinicalCategory_KeyDown(int key) {
    if (key == Qt::Key_Delete) cmdClinicalCategory->setCurrentIndex(-1);
}

// Returning true keeps the Delete key from the combo box itself. Every other event goes on to
// Screen.
bool frmTemplatesMaintain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cmdClinicalCategory && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        cmdClinicalCategory_KeyDown(Qt::Key_Delete);
        return true;
    }
    return Screen::eventFilter(watched, event);
}

// The chosen line is handed over through the three gComments globals, which
// Load_Comments_Screen_For_Templates reads. They must be set before that call.
void frmTemplatesMaintain::cmdComments_Click() {
    if (!maintains()) return;
    Recordset& rs = lines();
    if (!rs.isOpen() || rs.bof() || rs.eof()) return;
    gCommentsTemplateLineID = rs[QStringLiteral("TemplateLineID")].toInt();
    gCommentsNoteLineCodeID = lineText(rs[QStringLiteral("NoteLineCodeID")].Value());
    gCommentsNoteLineDescription = lineText(rs[QStringLiteral("NoteLineDescription")].Value());
    Load_Comments_Screen_For_Templates();
}

// Opens the comments that can be chosen for the topic and those already on the line, then shows
// the comments screen. In all-users mode the choice holds the shared comments, otherwise only the
// user's own.
void frmTemplatesMaintain::Load_Comments_Screen_For_Templates() {
    RunGuarded(kEditorModule, QStringLiteral("Load_Comments_Screen_For_Templates"), [] {
        // Comments without a sort position come first, as the list's blank comment does.
        const QString order = QStringLiteral(" order by sortseq nulls first, comment");
        Recordset& list =
            gAllUsersMode
                ? OpenCommand(QStringLiteral("CommentsAll"),
                              QStringLiteral("Select * from NoteComments Where CommentType = $1 and AllUsers <> 0") + order,
                              {gCommentsNoteLineCodeID})
                : OpenCommand(QStringLiteral("CommentsAll"),
                              QStringLiteral("Select * from NoteComments Where CommentType = $1 and UserID = $2 "
                                             "and AllUsers = 0") +
                                  order,
                              {gCommentsNoteLineCodeID, gUserID});
        // The list should start with a comment of exactly one space. An empty list gets one, and
        // so does a list starting with a word such as Stable. A list whose first comment is
        // already a single space, or null, is left alone.
        bool addBlank = list.eof();
        if (!addBlank) {
            const QVariant first = list[QStringLiteral("Comment")].Value();
            addBlank = !first.isNull() && first.toString() != QLatin1String(" ");
        }
        if (addBlank) {
            const std::int32_t key = NextTemplateKey(QStringLiteral("NoteComments"), QStringLiteral("MyKey"));
            // AllUsers and UserID follow the filter of the query above: 1 in all-users mode,
            // otherwise 0 with the user's own ID. With other values the Requery would not find the
            // new row.
            DE1().CNN1.Execute(
                QStringLiteral("insert into NoteComments (MyKey, CommentType, Comment, CommentTypeDefault, "
                               "TypicallyPlanComment, AllUsers, UserID, UpdatedBy, UpdatedOn) "
                               "values ($1, $2, ' ', false, false, $3, $4, $5, $6)"),
                {key, gCommentsNoteLineCodeID, gAllUsersMode ? 1 : 0, gAllUsersMode ? QStringLiteral("") : gUserID, gUserID,
                 GetServerDateTime()});
            list.Requery();
        }
        OpenCommand(QStringLiteral("NoteTemplateLineComments"),
                    QStringLiteral("Select * from NoteTemplateLineComments where TemplateLineID = $1 order by CommentNumber"),
                    {gCommentsTemplateLineID});
        // A local object, so it exists only until ShowModal returns, and a fresh one is loaded
        // each time.
        frmTemplatesComments comments;
        comments.Form_Load();
        ui().ShowModal(comments);
    });
}

} // namespace tavrel

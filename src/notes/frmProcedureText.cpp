/*
 * Edits the single text kept for a procedure code, either the user's own or the one shared by all
 * users. Open_Procedure_Text checks access, sets gAllUsersMode and gProcedureCodeForText, has the
 * row prepared and shows the screen modally. Those two globals must be set first, because both the
 * row query and Form_Load read them. Typing goes straight into the recordset's field, and
 * cmdOK_Click compares and stores that field rather than the widget's text. Saving and cancelling
 * both close the recordset.
 */
#include "notes/frmProcedureText.h"

#include "data/DE1.h"
#include "data/LostEdit.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "core/Module1.h"
#include "core/StoredText.h"
#include "core/modErrorHandling.h"
#include "data/modDBFunctions.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmCopyComments.h"
#include "notes/modNoteAuditWriters.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kProcedureTextModule = QStringLiteral("frmProcedureText");
// The owner of the one text for all users.
const QString kAllUsersOwner = QStringLiteral("A");

} // namespace

void Prepare_Procedure_Text_Row() {
    DataEnvironment& de = DE1();
    Recordset& rs = de.rs(QStringLiteral("ProcedureText"));
    // The recordset is shared through DE1() and may still be open on another code, so it is closed
    // before its connection, cursor and lock are set for the new query.
    if (rs.isOpen()) rs.Close();
    const QString owner = gAllUsersMode ? kAllUsersOwner : gUserID;
    rs.setActiveConnection(&de.CNN1);
    rs.setCursorType(adOpenStatic);
    // With optimistic locking the row is not held while the user types; another user's change
    // shows up at Update, as the conflict that cmdOK_Click handles.
    rs.setLockType(adLockOptimistic);
    rs.Open(QStringLiteral("select * from ProcedureText where ProcedureCodeID = $1 and UserID = $2"),
            {gProcedureCodeForText, owner});
    if (rs.RecordCount() > 0) return;
    // Viewing writes nothing: the empty row is made only for a user who may save the text.
    if (MinInteger(GetAccessLevel(QStringLiteral("frmProcedureText"), false, true, false),
                   GetAccessLevel(QStringLiteral("ProcedureCommentsAll"), false, true, false)) < 2)
        return;
    // The row exists before the screen opens, so that the save is always a change.
    rs.AddNew();
    rs[QStringLiteral("ProcedureCodeID")] = gProcedureCodeForText;
    rs[QStringLiteral("UserID")] = owner;
    rs[QStringLiteral("ProcedureText")] = QString();
    rs[QStringLiteral("UpdatedBy")] = gUserID;
    rs[QStringLiteral("UpdatedOn")] = GetServerDateTime();
    rs.Update();
}

// True means the screen was shown, whether the user then saved or cancelled.
bool Open_Procedure_Text(const QString& procedureCodeID, bool allUsers) {
    for (const QString& feature : {QStringLiteral("frmProcedureText"), QStringLiteral("ProcedureCommentsAll")}) {
        // The second feature can refuse only the all-users text here, yet Form_Load counts it for
        // saving either text. With levels 2 and 0 the user's own text opens, but the lower level,
        // 0, leaves cmdOK disabled.
        if (feature == QLatin1String("ProcedureCommentsAll") && !allUsers) break;
        if (GetAccessLevel(feature, false, true, false) <= 0) {
            ReportAccessDenied(feature);
            return false;
        }
    }
    gAllUsersMode = allUsers;
    gProcedureCodeForText = procedureCodeID;
    Prepare_Procedure_Text_Row();
    frmProcedureText screen;
    screen.Form_Load();
    ui().ShowModal(screen);
    return true;
}

frmProcedureText::frmProcedureText(QWidget* parent) : Screen(parent) {
    setObjectName(kProcedureTextModule);
    setWindowTitle(QStringLiteral("Procedure Text"));
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    txtGeneralComments = createControl<QPlainTextEdit>("txtGeneralComments");
    txtGeneralComments->setFont(QFont(QStringLiteral("Arial"), 12));
    txtGeneralComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdCopy = createControl<QPushButton>("cmdCopy", QStringLiteral("Copy From Another User"));
    // Keeps the dialog from choosing one of these three as the button that Enter presses.
    for (QPushButton* b : {cmdCancel, cmdOK, cmdCopy}) b->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtGeneralComments, 1);
    layout->addLayout(createButtonRow({cmdOK, cmdCopy, cmdCancel}));
    setTabOrder(txtGeneralComments, cmdCancel);
    setTabOrder(cmdCancel, cmdOK);
    setTabOrder(cmdOK, cmdCopy);
    setTabOrder(cmdCopy, cmdHelp);
    resize(720, 480);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopy_Click(); });
    connect(txtGeneralComments, &QPlainTextEdit::textChanged, this, [this] {
        // Skips the changes showText makes itself, and the case where there is no row to write to,
        // such as a viewer opening a code without a text.
        if (mShowing || !rs().isOpen() || rs().eof() || rs().bof()) return;
        Field text = rs()[QStringLiteral("ProcedureText")];
        // Makes the edit pending in the recordset. TextToStore is given the stored value along
        // with the typed text, and its result is what procedureTextChanged later compares.
        text = TextToStore(text.OriginalValue(), txtGeneralComments->toPlainText());
    });
}

namespace {

// Tells whether saving would change anything, with NULL and an empty string both counting as
// blank. A new row counts as changed once it holds some text.
bool procedureTextChanged(Recordset& row) {
    const QVariant text = row[QStringLiteral("ProcedureText")].Value();
    const bool blank = text.isNull() || text.toString().isEmpty();
    if (row.EditMode() == adEditAdd) return !blank;
    if (row.EditMode() == adEditNone) return false;
    const QVariant stored = row[QStringLiteral("ProcedureText")].OriginalValue();
    const bool storedBlank = stored.isNull() || stored.toString().isEmpty();
    // Stored NULL against an empty text is no change; stored "abc" against an empty text is one,
    // since only one side is blank; "abc" typed over and restored to "abc" is none, although the
    // edit is pending.
    return blank != storedBlank || (!blank && text.toString() != stored.toString());
}

} // namespace

Recordset& frmProcedureText::rs() const { return DE1().rs(QStringLiteral("ProcedureText")); }

void frmProcedureText::Form_Load() {
    RunGuarded(kProcedureTextModule, QStringLiteral("Form_Load"), [this] {
        if (gAllUsersMode)
            setWindowTitle(QStringLiteral("Procedure Text for Code ") + gProcedureCodeForText + QStringLiteral(" for ALL USERS"));
        else
            setWindowTitle(QStringLiteral("Procedure Text for Code ") + gProcedureCodeForText + QStringLiteral(" for ") +
                           gUserFullName);
        // Both features count for either text.
        mAccessLevel = MinInteger(GetAccessLevel(QStringLiteral("frmProcedureText"), false, true, false),
                                  GetAccessLevel(QStringLiteral("ProcedureCommentsAll"), false, true, false));
        cmdOK->setEnabled(mAccessLevel >= 2);
        // Covers a form loaded without Open_Procedure_Text, provided the globals are set.
        if (!rs().isOpen()) Prepare_Procedure_Text_Row();
        showText();
    });
}

void frmProcedureText::showText() {
    // setPlainText emits textChanged before it returns. Without the flag, merely showing the text
    // would write it back to the field and could start an edit.
    mShowing = true;
    txtGeneralComments->setPlainText(rs().isOpen() && !rs().eof() ? rs()[QStringLiteral("ProcedureText")].toString()
                                                                    : QString());
    mShowing = false;
}

// Closes the screen after a save, after an unchanged text and after a failure that drops the edit.
// A passing database error returns early instead, with the recordset still open, so the user can
// press the button again.
void frmProcedureText::cmdOK_Click() {
    if (!cmdOK->isEnabled()) return;
    Connection& cn = DE1().CNN1;
    Recordset& row = rs();
    try {
        // A save whose answer was lost with the server, found stored, is what
        // the text is now measured from.
        if (row.isOpen()) SettleStoredEdit(row);
    } catch (const RuntimeError& e) {
        if (ReportPassingDbError(e)) return;
        ReportScreenError(e, kProcedureTextModule, QStringLiteral("cmdOK_Click"));
    }
    // A text saved as it was read (or a new one left empty) writes no row and no audit row.
    if (row.isOpen() && !row.eof() && !procedureTextChanged(row)) {
        // The field may have been written and then restored, so a pending edit is dropped before
        // the recordset is closed.
        if (row.EditMode() != adEditNone) row.CancelUpdate();
        row.Close();
        Unload(QDialog::Accepted);
        return;
    }
    try {
        // Stamped only once a real change is known, so an unchanged text keeps its old UpdatedBy
        // and UpdatedOn. The server time is also read before the transaction begins.
        row[QStringLiteral("UpdatedBy")] = gUserID;
        row[QStringLiteral("UpdatedOn")] = GetServerDateTime();
        // The audit row and the text are stored together or not at all.
        cn.BeginTrans();
        try {
            // Audited before Update, while the field still has its original value beside the new
            // one. A row being added has nothing earlier to record.
            if (row.EditMode() != adEditAdd) Audit_Row_Change(kAuditProcedureText, row);
            row.Update();
            cn.CommitTrans();
        } catch (...) {
            cn.RollbackTrans();
            throw;
        }
    } catch (const RuntimeError& e) {
        // The server out of reach: the text stays as typed, to be saved again.
        if (ReportPassingDbError(e)) return;
        // Both messages lead to the same end: the edit is cancelled and the screen closes below,
        // hence the exit sentence in the conflict text.
        if (e.number() != dberr::ConcurrencyConflict) ReportScreenError(e, kProcedureTextModule, QStringLiteral("cmdOK_Click"));
        else MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}), vbOKOnly,
                    QStringLiteral("Error Message"));
        row.CancelUpdate();
    }
    row.Close();
    Unload(QDialog::Accepted);
}

// Cancels the pending edit before closing the recordset, so typed or copied text is not stored.
void frmProcedureText::cmdCancel_Click() {
    RunGuarded(kProcedureTextModule, QStringLiteral("cmdCancel_Click"), [this] {
        if (rs().isOpen()) {
            rs().CancelUpdate();
            rs().Close();
        }
    });
    Unload();
}

void frmProcedureText::cmdCopy_Click() {
    RunGuarded(kProcedureTextModule, QStringLiteral("cmdCopy_Click"), [this] {
        Prepare_Copy_User_List();
        gCopyCommentsMode = QStringLiteral("ProcedureText");
        // The copy screen hands its result back in this global. It is emptied first, so that
        // leaving that screen without a choice is not mistaken for the text of an earlier copy.
        gCopiedProcedureText.clear();
        frmCopyComments copy;
        copy.Form_Load();
        ui().ShowModal(copy);
        if (gCopiedProcedureText.isEmpty()) return;
        // The copy replaces the whole text; nothing is stored until Save and Close.
        txtGeneralComments->setPlainText(gCopiedProcedureText);
        txtGeneralComments->setFocus();
        if (cmdOK->isEnabled()) cmdOK->setFocus();
        else cmdCancel->setFocus();
    });
}

void frmProcedureText::reject() {
    // Esc is Cancel and Close.
    if (isUnloading()) Screen::reject();
    else cmdCancel_Click();
}

} // namespace tavrel

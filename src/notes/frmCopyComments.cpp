/*
 * Lets the user pick a staff member and then either copies that person's selectable comments into
 * a target list or fetches their text for one procedure code. The caller sets gCopyCommentsMode,
 * together with gCopyCommentType or gProcedureCodeForText, before the button is pressed, because
 * cmdOK_Click chooses the branch from them. The comment copy writes to NoteComments inside one
 * transaction and reports its own errors. The text lookup writes nothing to the database: its
 * answer is left in gCopiedProcedureText for the calling screen.
 */
#include "notes/frmCopyComments.h"

#include "core/AccessLevels.h"
#include "data/DE1.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "notes/NoteTextGlobals.h"
#include "notes/modNoteCommands.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kCopyCommentsModule = QStringLiteral("frmCopyComments");
// Counted over the whole copy run, not per comment: the 1001st key collision ends the run.
constexpr int kCopyRetryLimit = 1000;

// Only blanks are removed, so a text of line breaks counts as a text.
QString trimBlanks(const QString& text) {
    // For "  a " first stops at 2 and last at 3, so mid(2, 1) gives "a". For a text of blanks
    // alone first reaches the end, the second loop does not run and the result is empty.
    qsizetype first = 0, last = text.size();
    while (first < last && text[first] == u' ') ++first;
    while (last > first && text[last - 1] == u' ') --last;
    return text.mid(first, last - first);
}

// Raised inside the copy run to end it; the user is told why once its
// transaction has rolled back, so no row stays held while the box is up.
struct CopyRunAbandoned {
    QString why;
};

} // namespace

void Prepare_Copy_User_List() {
    OpenCommand(QStringLiteral("ListMedicalStaffWithAuthorities"),
                QStringLiteral("Select * from ListMedicalStaffWithAuthorities order by FullName"));
}

frmCopyComments::frmCopyComments(QWidget* parent) : Screen(parent) {
    setObjectName(kCopyCommentsModule);
    setWindowTitle(QStringLiteral("Copy Comments"));
    Label1 = createControl<QLabel>("Label1", QStringLiteral("Copy From User"));
    cmbFromUser = createControl<QComboBox>("cmbFromUser");
    cmbFromUser->setMinimumWidth(280);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Copy"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Close"));
    lblStatus = createControl<QLabel>("lblStatus");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(labelledRow(Label1, cmbFromUser));
    layout->addWidget(lblStatus);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmCopyComments::Form_Load() {
    RunGuarded(kCopyCommentsModule, QStringLiteral("Form_Load"), [this] {
        Recordset& users = DE1().rs(QStringLiteral("ListMedicalStaffWithAuthorities"));
        // A list that is already open is used as it stands and not read again.
        if (!users.isOpen()) Prepare_Copy_User_List();
        // The id goes in as item data behind the name; chooseUser compares it and chosenUserID
        // returns it.
        fillCombo(cmbFromUser, users, QStringLiteral("FullName"), QStringLiteral("MedicalStaffID"));
    });
}

// The first entry whose id matches, in either letter case, is taken. Without a match the present
// choice stays as it was.
bool frmCopyComments::chooseUser(const QString& medicalStaffID) {
    for (int i = 0; i < cmbFromUser->count(); ++i) {
        if (cmbFromUser->itemData(i).toString().compare(medicalStaffID, Qt::CaseInsensitive) == 0) {
            cmbFromUser->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Empty when nothing is chosen, which cmdOK_Click takes as the sign to refuse.
QString frmCopyComments::chosenUserID() const {
    return cmbFromUser->currentIndex() < 0 ? QString() : cmbFromUser->currentData().toString();
}

QString frmCopyComments::chosenUserName() const {
    return cmbFromUser->currentIndex() < 0 ? QString() : cmbFromUser->currentText();
}

void frmCopyComments::cmdCancel_Click() { Unload(); }

void frmCopyComments::cmdOK_Click() {
    if (chosenUserID().isEmpty()) {
        MsgBox(QStringLiteral("You must pick a user to copy from."), vbOKOnly, QStringLiteral("Error Message"));
        return;
    }
    if (gCopyCommentsMode == QLatin1String("NoteLineComments")) {
        // The copy writes comment lists, so it needs the maintenance level of its own feature.
        const QString feature = QStringLiteral("frmCopyComments");
        if (GetAccessLevel(feature, false, true, false) < 2) {
            // Refused: the screen stays open, so nothing looks copied.
            RefuseByLevel(feature);
            return;
        }
        CopyNoteLineComments();
    } else if (gCopyCommentsMode == QLatin1String("ProcedureText")) {
        // CopyProcedureText has no error handling of its own, unlike CopyNoteLineComments, so it
        // runs under the guard.
        RunGuarded(kCopyCommentsModule, QStringLiteral("CopyProcedureText"), [this] { CopyProcedureText(); });
    }
    // Accepted means that the run ended, not that something was copied: both copy methods return
    // normally after showing a message. For a procedure text the caller can tell by whether
    // gCopiedProcedureText is empty.
    Unload(QDialog::Accepted);
}

void frmCopyComments::CopyNoteLineComments() {
    const QString fromUser = chosenUserID();
    const QString type = gCopyCommentType;
    // Selects the target: the shared list, whose rows have AllUsers set, or the logged-in user's
    // own list. The default check, the duplicate check and the written row must all follow the
    // same choice.
    const bool allUsers = gAllUsersMode;
    Connection& cn = DE1().CNN1;
    int retries = 0;
    try {
        // The whole copy is one change: it is stored entirely or not at all.
        cn.BeginTrans();
        try {
            // Asked once, before anything is copied. If the target already has a default, the
            // copied rows come in unticked, so that its own default stays the one in force.
            const bool targetHasDefault =
                (allUsers ? cn.exec(QStringLiteral("select 1 from NoteComments where AllUsers <> 0 and CommentType = $1 "
                                                   "and CommentTypeDefault limit 1"),
                                    {type})
                          : cn.exec(QStringLiteral("select 1 from NoteComments where UserID = $1 and CommentType = $2 "
                                                   "and CommentTypeDefault limit 1"),
                                    {gUserID, type}))
                    .rows() > 0;

            Recordset& source = OpenCommand(
                QStringLiteral("NoteComments"),
                QStringLiteral("Select * from NoteComments where UserID = $1 and CommentType = $2 order by MyKey"),
                {fromUser, type});
            if (source.RecordCount() == 0) {
                throw CopyRunAbandoned{QStringLiteral("No comments found for ") + chosenUserName()};
            }
            lblStatus->setText(QStringLiteral("Copying comments, please wait..."));

            Recordset work;
            for (source.MoveFirst(); !source.eof(); source.MoveNext()) {
                const QVariant comment = source[QStringLiteral("Comment")].Value();
                // In SQL a comparison with null is never true, so the duplicate check below could
                // not recognise such a row.
                if (comment.isNull()) continue;
                // Asked again for each source row, after the earlier ones were stored, so a text
                // that occurs twice in the source is copied once. Running the same copy again adds
                // nothing for texts already in the target.
                const bool alreadyThere =
                    (allUsers ? cn.exec(QStringLiteral("select 1 from NoteComments where Comment = $1 and "
                                                       "CommentType = $2 and AllUsers <> 0 limit 1"),
                                        {comment, type})
                              : cn.exec(QStringLiteral("select 1 from NoteComments where Comment = $1 and UserID = $2 "
                                                       "and CommentType = $3 and AllUsers = 0 limit 1"),
                                        {comment, gUserID, type}))
                        .rows() > 0;
                if (alreadyThere) continue;

                std::int32_t key = NextKey(QStringLiteral("NoteComments"), QStringLiteral("MyKey"));
                // This query serves to give the work record set the table's columns; the row
                // itself comes from AddNew.
                OpenWork(work, QStringLiteral("select * from NoteComments where MyKey = 0"));
                work.AddNew();
                work[QStringLiteral("MyKey")] = key;
                work[QStringLiteral("CommentType")] = source[QStringLiteral("CommentType")].Value();
                work[QStringLiteral("Comment")] = comment;
                // The source's tick is carried over when the target had no default at the start.
                work[QStringLiteral("CommentTypeDefault")] =
                    targetHasDefault ? QVariant(false) : source[QStringLiteral("CommentTypeDefault")].Value();
                for (const char* column : {"TypicallyPlanComment", "TypicalLabAssociated", "TypicalLabTime", "DischargeComment"})
                    work[column] = source[column].Value();
                work[QStringLiteral("AllUsers")] = allUsers ? 1 : 0;
                work[QStringLiteral("UserID")] = allUsers ? QStringLiteral("") : gUserID;
                work[QStringLiteral("UpdatedBy")] = gUserID;
                work[QStringLiteral("UpdatedOn")] = GetServerDateTime();
                // Another station can take the key between NextKey and Update. The row is then
                // offered again with the next number, for example 51 after 50, while any other
                // error leaves the loop and undoes the copy.
                for (;;) {
                    try {
                        work.Update();
                        break;
                    } catch (const RuntimeError& e) {
                        if (!IsKeyCollision(e.number())) throw;
                        if (++retries > kCopyRetryLimit) throw CopyRunAbandoned{RetryLimitMessage(kCopyRetryLimit)};
                        work[QStringLiteral("MyKey")] = ++key;
                    }
                }
            }
            cn.CommitTrans();
        } catch (...) {
            // Catches CopyRunAbandoned as well as database errors. The rollback comes before the
            // rethrow, so the handlers below show their boxes with the transaction already ended.
            cn.RollbackTrans();
            throw;
        }
    } catch (const CopyRunAbandoned& stop) {
        MsgBox(stop.why, vbOKOnly, QStringLiteral("Error Message"));
    } catch (const RuntimeError& e) {
        if (!IsConflict(e.number())) ReportScreenError(e, kCopyCommentsModule, QStringLiteral("CopyNoteLineComments"));
        else MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kExitSentence}), vbOKOnly,
                    QStringLiteral("Error Message"));
    }
}

void frmCopyComments::CopyProcedureText() {
    // Cleared first, so that a failed or empty lookup cannot leave an earlier text to be taken for
    // this one.
    gCopiedProcedureText.clear();
    Recordset work;
    OpenWork(work, QStringLiteral("select * from ProcedureText where UserID = $1 and ProcedureCodeID = $2"),
             {chosenUserID(), gProcedureCodeForText});
    const QString text = work.RecordCount() > 0 ? work[QStringLiteral("ProcedureText")].toString() : QString();
    // The trimmed copy serves this test alone; the text handed over below keeps its leading and
    // trailing blanks.
    if (trimBlanks(text).isEmpty()) {
        MsgBox(QStringLiteral("There is no procedure text defined for Procedure ") + gProcedureCodeForText +
                   QStringLiteral(" for ") + chosenUserName(),
               vbOKOnly);
        return;
    }
    gCopiedProcedureText = text;
}

} // namespace tavrel

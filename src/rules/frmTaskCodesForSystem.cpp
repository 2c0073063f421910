/*
 * Lets the user edit the system task codes in a grid bound straight to the open record set mRows.
 * Leaving a row runs Tgrid1_BeforeUpdate, which hands a pending edit to saveRow; that checks the
 * flash rule, stamps user and time, writes the row and rereads the set. Close saves the current
 * row the same way and then tests the flash rule on each row before it lets the screen go. The
 * grid's cell marks decide whether a save checks the rule, so they are cleared once a row is
 * stored.
 */
#include "rules/frmTaskCodesForSystem.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/LostEdit.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"
#include "data/modDBFunctions.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/modNoteCommands.h"
#include "platform/UiSeam.h"
#include "platform/WindowsColor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace tavrel {

namespace {

const QString kTaskCodesModule = QStringLiteral("frmTaskCodesForSystem");
const QString kTaskCodesErrorTitle = QStringLiteral("Error Message");
const QString kSomeoneElse =
    QStringLiteral("Someone else has made changes to the same information; requiring your changes to be cancelled.");

// The order must match the column list built in the constructor, since the cell callbacks, the
// read-only flags and the messages index columns by these values.
enum TaskCodesColumn { kTaskID, kDescription, kDischargePlanning, kFlash, kHours, kActive, kUpdatedBy, kUpdatedOn };

// The flash rule of a row: hours only with the flash reminder button, and then
// always; the refusal, or nothing when the row keeps it.
QString flashRuleRefusal(Recordset& rows) {
    // Only a stored 0 counts as off. A Null flash is treated as on, so such a row without hours
    // gets the second refusal.
    const QVariant flash = rows[QStringLiteral("TriggerWarning")].Value();
    const bool hours = !rows[QStringLiteral("RemindHoursBefore")].isNull();
    const bool flashOff = !flash.isNull() && flash.toInt() == 0;
    if (flashOff && hours) return QStringLiteral("Hours cannot be entered if Flash Reminder Button is not selected.");
    if (!flashOff && !hours) return QStringLiteral("Hours must be entered if Flash Reminder Button is selected.");
    return {};
}

} // namespace

frmTaskCodesForSystem::frmTaskCodesForSystem(QWidget* parent) : Screen(parent) {
    setObjectName(kTaskCodesModule);
    setWindowTitle(QStringLiteral("Maintain System Task Codes"));
    Label1 = createControl<QLabel>("Label1", QStringLiteral("Task Codes for System"));
    Tgrid1 = createControl<BoundGrid>("Tgrid1");
    std::vector<BoundGrid::Column> columns = {
        GridColumn(QStringLiteral("TaskCodeID"), QStringLiteral("Task ID"), true, 9),
        GridColumn(QStringLiteral("TaskDescription"), QStringLiteral("Task Description"), true, 30),
        GridColumn(QStringLiteral("DischargePlanningTask"), QStringLiteral("Discharge Planning Task"), true, 0, true),
        GridColumn(QStringLiteral("TriggerWarning"), QStringLiteral("Flash Reminder Button"), true, 0, true),
        GridColumn(QStringLiteral("RemindHoursBefore"), QStringLiteral("Flash Reminder Button Hours Before"), true, 4),
        GridColumn(QStringLiteral("Active"), QStringLiteral("Active"), true, 0, true),
        GridColumn(QStringLiteral("UpdatedBy"), QStringLiteral("Updated By")),
        GridColumn(QStringLiteral("UpdatedOn"), QStringLiteral("Updated On")),
    };
    // saveRow fills these two cells itself when it stores a row.
    columns[kUpdatedBy].readOnly = true;
    columns[kUpdatedOn].readOnly = true;
    Tgrid1->setColumns(columns);
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    // In a Qt dialog Enter can press an auto-default button, so an Enter meant for the grid could
    // otherwise close the screen.
    cmdClose->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Tgrid1, 1);
    layout->addLayout(createButtonRow({cmdClose}));
    cmdHelp->setText(QStringLiteral("Help"));
    resize(960, 420);

    // Ticks are stored as 1 and 0; the hours, read as every typed number is,
    // take a whole number of up to four digits, an emptied cell is Null, and
    // anything else typed there is refused rather than dropped.
    Tgrid1->cellRefusal = [](int col, const QVariant& value) -> QString {
        const QString typed = value.toString().trimmed();
        if (col != kHours || typed.isEmpty()) return {};
        const std::optional<double> hours = ReadTypedNumber(typed);
        // A value read as 0 or 9999 passes; one read as 12.5, -1 or 10000 is refused.
        if (hours && *hours == std::trunc(*hours) && *hours >= 0 && *hours <= 9999) return {};
        return QStringLiteral("Flash Reminder Button Hours Before must be a whole number of up to four digits, not %1.")
            .arg(typed);
    };
    Tgrid1->beforeColUpdate = [](int col, const QVariant& value) -> QVariant {
        if (col == kDischargePlanning || col == kFlash || col == kActive) return value.toBool() ? 1 : 0;
        if (col == kHours) {
            // The cast loses nothing for hours that cellRefusal lets through, as those are whole
            // and within 0 to 9999.
            const std::optional<double> hours = ReadTypedNumber(value.toString());
            return hours ? QVariant(int(*hours)) : QVariant();
        }
        return value;
    };
    Tgrid1->rowLeaving = [this] { Tgrid1_BeforeUpdate(); };
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

void frmTaskCodesForSystem::Form_Load() {
    RunGuarded(kTaskCodesModule, QStringLiteral("Form_Load"), [this] {
        // A setting that gives no valid colour leaves the grid's own background in place.
        if (const QColor color = WindowsColor(gGridHighlightColor); color.isValid()) {
            QPalette palette = Tgrid1->palette();
            palette.setColor(QPalette::Base, color);
            Tgrid1->setPalette(palette);
        }
        mRows.setActiveConnection(&DE1().CNN1);
        mRows.setCursorType(adOpenStatic);
        // With optimistic locking another user's change comes to light only when the row is
        // written, which is why both save paths handle conflicts.
        mRows.setLockType(adLockOptimistic);
        // The general task is left out here; the rule processor looks up its code in TaskCodes
        // instead.
        mRows.Open(QStringLiteral("select * from TaskCodesForSystem where TaskCodeID <> 'General task' "
                                  "order by TaskDescription"));
        Tgrid1->bind(&mRows);
        Tgrid1->resizeColumnsToContents();
        setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
        // Below security level 2 the grid can only be read.
        Tgrid1->setEditable(gSecurityLevel >= 2);
    });
}

bool frmTaskCodesForSystem::saveRow() {
    // With no current row or no pending edit there is nothing to store, and true tells the caller
    // to carry on.
    if (!mRows.isOpen() || mRows.eof() || mRows.bof() || mRows.EditMode() == adEditNone) return true;
    // A save whose answer was lost with the server, found stored, is not stamped and written again.
    if (SettleStoredEdit(mRows)) {
        Tgrid1->clearMarks();
        return true;
    }
    // The rule holds for whatever the user put into the flash or its hours; a
    // row whose other cells alone changed is stored as it is.
    if (Tgrid1->columnMarked(QStringLiteral("TriggerWarning")) || Tgrid1->columnMarked(QStringLiteral("RemindHoursBefore"))) {
        if (const QString refusal = flashRuleRefusal(mRows); !refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, kTaskCodesErrorTitle);
            return false;
        }
    }
    // The moment is read before the row is stamped: a failed read leaves the row as typed.
    const QDateTime stampedOn = GetServerDateTime();
    // Both stamps go in before Update, so they are stored in the same write as the user's cells.
    Tgrid1->stampCell(QStringLiteral("UpdatedBy"), gUserID);
    Tgrid1->stampCell(QStringLiteral("UpdatedOn"), stampedOn);
    mRows.Update();
    Tgrid1->clearMarks();
    Tgrid1_AfterUpdate();
    return true;
}

void frmTaskCodesForSystem::reread() {
    // The key is remembered because Requery loses the position. It is null when the set has no
    // current row, and then no search is made.
    const QVariant current = mRows.eof() || mRows.bof() ? QVariant() : mRows[QStringLiteral("TaskCodeID")].Value();
    mRows.Requery();
    // Quotes inside the key are doubled so that they don't end the search text: A'1 is searched as
    // 'A''1'.
    if (!current.isNull()) mRows.Find(QStringLiteral("TaskCodeID = '") + current.toString().replace(u'\'', QStringLiteral("''")) +
                                      QStringLiteral("'"));
    // A search without a hit ends past the last row, for instance when the task was deleted
    // meanwhile. Moving to the first row gives the grid a current row again.
    if (mRows.eof() && mRows.RecordCount() > 0) mRows.MoveFirst();
    Tgrid1->bind(&mRows);
    gFindMode.clear();
}

void frmTaskCodesForSystem::Tgrid1_AfterUpdate() {
    RunGuarded(kTaskCodesModule, QStringLiteral("Tgrid1_AfterUpdate"), [this] { reread(); });
}

void frmTaskCodesForSystem::Tgrid1_BeforeUpdate() {
    try {
        // The blank key is caught before saveRow, so nothing is sent to the server. The whole
        // pending edit of the row is dropped, not just the key cell.
        if (mRows.isOpen() && !mRows.eof() && !mRows.bof() && mRows.EditMode() != adEditNone &&
            mRows[QStringLiteral("TaskCodeID")].toString().trimmed().isEmpty()) {
            MsgBox(Tgrid1->boundColumns()[kTaskID].caption + QStringLiteral(" cannot be blank."), vbOKOnly,
                   kTaskCodesErrorTitle);
            mRows.CancelUpdate();
            reread();
            return;
        }
        saveRow();
    } catch (const RuntimeError& e) {
        if (IsConflict(e.number())) {
            MsgBox(JoinMessage({kChangesNotMade, kSomeoneElse,
                                QStringLiteral("When you press OK, your screen will be updated with the most current "
                                               "information.")}),
                   vbOKOnly, kTaskCodesErrorTitle);
        } else if (e.sqlState() == u"23502") {
            MsgBox(Tgrid1->boundColumns()[kTaskID].caption + QStringLiteral(" cannot be blank."), vbOKOnly, kTaskCodesErrorTitle);
        } else if (IsKeyCollision(e.number())) {
            MsgBox(Tgrid1->boundColumns()[kTaskID].caption +
                       QStringLiteral(" has already been added by someone else.\r\n\r\nWhen you press OK your screen "
                                      "will be updated with the current information."),
                   vbOKOnly, kTaskCodesErrorTitle);
        } else if (ReportScreenError(e, kTaskCodesModule, QStringLiteral("Tgrid1_BeforeUpdate"))) {
            // The typed row stays to be stored once the server answers.
            return;
        }
        // Conflicts, missing values, key collisions and errors for which ReportScreenError returns
        // false end here: the edit is dropped and the grid shows the stored rows again.
        mRows.CancelUpdate();
        reread();
    }
}

void frmTaskCodesForSystem::cmdClose_Click() {
    try {
        // An empty set has no row to save or check, and MoveFirst needs one.
        if (!mRows.isOpen() || mRows.RecordCount() == 0) {
            if (mRows.isOpen()) mRows.Close();
            Unload();
            return;
        }
        // saveRow has already told the user the reason, so the screen just stays open with the row
        // as typed.
        if (!saveRow()) return;
        mRows.MoveFirst();
        // This pass covers the rows that saveRow stored without testing the rule because only
        // other cells had changed. The counter runs along with the record position, so goToRow can
        // show the user the first row that breaks the rule.
        for (int row = 0; !mRows.eof(); mRows.MoveNext(), ++row) {
            if (const QString message = flashRuleRefusal(mRows); !message.isEmpty()) {
                MsgBox(message, vbOKOnly, kTaskCodesErrorTitle);
                Tgrid1->goToRow(row);
                return;
            }
        }
        mRows.Close();
        Unload();
    } catch (const RuntimeError& e) {
        if (IsConflict(e.number())) {
            MsgBox(JoinMessage({kChangesNotMade, kSomeoneElse,
                                QStringLiteral("When you press OK, this screen will exit.  Please return to this "
                                               "screen to get the most current information.")}),
                   vbOKOnly, kTaskCodesErrorTitle);
            // The edit is dropped before the screen goes. Unlike a conflict on leaving a row,
            // there is no reread, as the user is told to open the screen again.
            mRows.CancelUpdate();
            Unload();
        } else if (IsKeyCollision(e.number())) {
            MsgBox(Tgrid1->boundColumns()[kTaskID].caption +
                       QStringLiteral(" has already been added by someone else.\r\n\r\nWhen you press OK your screen "
                                      "will be updated with the current information."),
                   vbOKOnly, kTaskCodesErrorTitle);
            mRows.CancelUpdate();
            reread();
        } else {
            // The edit is not cancelled and the screen stays open, so the user can press Close
            // again.
            ReportScreenError(e, kTaskCodesModule, QStringLiteral("cmdClose_Click"));
        }
    }
}

} // namespace tavrel

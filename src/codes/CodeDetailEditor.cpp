/*
 * Runs the editing cycle of one code-table row: the boxes are filled from the record set that DE1
 * keeps under mCommand, and Save validates, writes, audits and stores them in one transaction. A
 * derived editor adds its boxes, then calls finishLayout, and supplies ValidateFields and
 * writeRow, which Save calls in that order. Pending edits live in that shared record set and not
 * in the editor, so both Cancel and a conflict drop them with CancelUpdate before unloading. A
 * conflict ends the edit, while a new row whose key was taken may be tried again under the next
 * key.
 */
#include "codes/CodeDetailEditor.h"

#include "core/TypedWidths.h"
#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// The description is searched as well as the number, so a deadlock reported under another error
// number still counts as a conflict.
bool isConflict(const RuntimeError& e) {
    return e.number() == dberr::ConcurrencyConflict || e.number() == dberr::Deadlock ||
           e.description().contains(QLatin1String("deadlock"), Qt::CaseInsensitive);
}
} // namespace

CodeDetailEditor::CodeDetailEditor(const QString& name, const QString& caption, const QString& command,
                                   const QString& table, QWidget* parent)
    : Screen(parent), mCommand(command), mTable(table) {
    setObjectName(name);
    setWindowTitle(caption);
    cmdApply = createControl<QPushButton>("cmdApply", QStringLiteral("Save"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    lblUpdatedBy = createControl<QLabel>("lblUpdatedBy");
    lblUpdatedOn = createControl<QLabel>("lblUpdatedOn");
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// Must run while the record set stands on the row to edit, because the text is read here once. A
// Null column shows as an empty box; keepNullsAndCompare later turns such an untouched box back
// into Null.
QLineEdit* CodeDetailEditor::addTextField(QGridLayout* fields, const char* name, const QString& caption,
                                          const QString& column, int maxLength) {
    auto* edit = createControl<QLineEdit>(name);
    SetTypedWidth(edit, maxLength, caption);
    edit->setText(NullToString(row()[column].Value()));
    edit->setEnabled(canSave());
    addLabelledRow(fields, fields->rowCount(), new QLabel(caption, this), edit);
    return edit;
}

void CodeDetailEditor::finishLayout(QGridLayout* fields, QWidget* below) {
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    // Only the widget below the fields has a stretch factor, so it takes the spare height when the
    // window grows.
    if (below) layout->addWidget(below, 1);
    auto* stamps = new QHBoxLayout;
    stamps->addWidget(new QLabel(QStringLiteral("Last Updated By:"), this));
    stamps->addWidget(lblUpdatedBy);
    stamps->addWidget(new QLabel(QStringLiteral("on:"), this));
    stamps->addWidget(lblUpdatedOn);
    stamps->addStretch();
    layout->addLayout(stamps);
    layout->addLayout(createButtonRow({cmdApply, cmdOK, cmdCancel}));
    // Opened to view, the editor cannot store.
    cmdApply->setEnabled(canSave());
    cmdOK->setEnabled(canSave());
    showStamps();
}

// Looked up at each call and not kept, so the editor works on whatever row the shared record set
// currently stands on.
Recordset& CodeDetailEditor::row() const { return DE1().rs(mCommand); }

bool CodeDetailEditor::isNewRow() const { return row().EditMode() == adEditAdd; }

bool CodeDetailEditor::canSave() const { return gSecurityLevel >= 3; }

void CodeDetailEditor::showStamps() {
    Recordset& rs = row();
    lblUpdatedBy->setText(NullToString(rs["UpdatedBy"].Value()));
    const QVariant on = rs["UpdatedOn"].Value();
    lblUpdatedOn->setText(on.isNull() ? QString() : on.toDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
}

// Here rs still holds its pending values beside the ones read, as Save calls this ahead of Update.
// A stored row is always audited, a new one only where auditsNewRows is overridden to return true.
void CodeDetailEditor::writeAudit(Recordset& rs, bool wasNew) {
    if (!wasNew || auditsNewRows()) Audit_Change(rs, mTable, 0, QString(), QString());
}

bool CodeDetailEditor::refuse(const QString& message, QWidget* focus) {
    MsgBox(message, vbOKOnly);
    focus->setFocus();
    return false;
}

namespace {

bool isStamp(const QString& column) {
    return column.compare(QLatin1String("UpdatedBy"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("UpdatedOn"), Qt::CaseInsensitive) == 0;
}

// Puts back the Null of a column whose box was shown empty for it and left so,
// and answers whether a column other than the stamps now differs from what was read.
bool keepNullsAndCompare(Recordset& rs) {
    bool differs = false;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field field = rs.field(i);
        const QVariant before = field.OriginalValue();
        const QVariant after = field.Value();
        // Example: a column read as Null whose box was left empty now holds "". It is set back to
        // Null and not counted, so opening and saving an untouched row stores nothing.
        if (before.isNull() && after.typeId() == QMetaType::QString && after.toString().isEmpty()) {
            field = QVariant();
            continue;
        }
        if (isStamp(field.Name())) continue;
        // The texts are compared too because a box hands back a string: "12" over a stored number
        // 12 differs as a variant but not as text, and is no change. A Null on one side only is
        // always a change.
        if (before.isNull() != after.isNull() ||
            (!before.isNull() && before != after && before.toString() != after.toString()))
            differs = true;
    }
    return differs;
}

// Whether the stored row the editor shows is still there, held (key share)
// until the save's transaction ends: a row another workstation deleted
// meanwhile is a change made elsewhere, also for a save that changes nothing.
bool rowStillStored(Recordset& rs, const QString& table) {
    QStringList condition;
    QVariantList values;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field field = rs.field(i);
        if (!(field.Attributes() & adFldKeyColumn)) continue;
        // The key as it was read, not as it may have been edited, finds the stored row. Its place
        // in the list, counted after the append, gives the parameter number: the first key column
        // becomes $1, the second $2.
        values << field.OriginalValue();
        condition << QStringLiteral("%1 = $%2").arg(CheckedIdentifier(field.Name())).arg(values.size());
    }
    // Without a key column there is nothing to look the row up by, so it is taken as still stored
    // and no lock is held.
    if (condition.isEmpty()) return true;
    // In PostgreSQL a key share lock blocks a delete or a key change of the row but lets other
    // sessions update its remaining columns.
    return DE1().CNN1.exec(QStringLiteral("select 1 from %1 where %2 for key share")
                               .arg(CheckedIdentifier(table), condition.join(QStringLiteral(" and "))),
                           values)
               .rows() > 0;
}

} // namespace

bool CodeDetailEditor::Save() {
    if (!canSave()) return false;
    // Stays false when the guarded block ends in an error, so a failed validation run can never go
    // on to store.
    bool valid = false;
    RunGuarded(objectName(), QStringLiteral("ValidateFields"), [&] {
        // A save whose COMMIT's answer was lost may be stored: then the row is no longer new.
        row().SettleLostWrites();
        // Every key typed stays in its box; a text longer than its column is told first.
        valid = !RefuseWiderThanTyped(this) && ValidateFields();
    });
    if (!valid) return false;
    Recordset& rs = row();
    Connection& cn = DE1().CNN1;
    // Read after SettleLostWrites, which can turn a new row into a stored one, and before the
    // loop, so every attempt treats the row alike.
    const bool wasNew = isNewRow();
    for (;;) {
        try {
            cn.BeginTrans();
            // Raised as a conflict so that a vanished row takes the same way out as one the
            // database reports: roll back, tell the user, drop the edits, unload.
            if (!wasNew && !rowStillStored(rs, mTable))
                throw RuntimeError(dberr::ConcurrencyConflict, QStringLiteral("The row is no longer stored."), objectName());
            writeRow(rs);
            // A stored row whose columns all hold what was read is neither stamped nor stored.
            if (!wasNew && !keepNullsAndCompare(rs)) {
                if (rs.EditMode() != adEditNone) rs.CancelUpdate();
                // Committed, not rolled back: rows that writeRow stored alongside this one are
                // kept even though the row itself did not change.
                cn.CommitTrans();
                break;
            }
            // The stamps are set only after the comparison, and before the audit and Update, so
            // they are stored with the change they belong to.
            rs["UpdatedOn"] = GetServerDateTime();
            rs["UpdatedBy"] = gUserID;
            writeAudit(rs, wasNew);
            rs.Update();
            cn.CommitTrans();
            break;
        } catch (const RuntimeError& e) {
            // Has to come before the retry below, since PostgreSQL refuses further statements in a
            // transaction that has failed.
            if (cn.inTransaction()) cn.RollbackTrans();
            // The next attempt runs writeRow again in a fresh transaction, so writeRow must pick
            // up the key that nextKey moved to. Once nextKey returns false, the error goes on to
            // the handlers below.
            if (wasNew && e.isUniqueViolation() && nextKey()) continue;
            if (isConflict(e)) {
                MsgBox(QStringLiteral("Your changes were not made.") + kCrLf + kCrLf +
                           QStringLiteral("Someone else has made changes to the same information; requiring your "
                                          "changes to be cancelled."),
                       vbOKOnly, QStringLiteral("Error Message"));
                if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
                Unload();
                return false;
            }
            if (handleSaveError(e, wasNew)) return false;
            ShowCriticalError(e, objectName(), QStringLiteral("cmdApply"));
        }
    }
    // Reached after an unchanged save too, and always after the commit, so nothing done in
    // afterSave is undone by a rollback here.
    afterSave();
    showStamps();
    return true;
}

void CodeDetailEditor::cmdApply_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdApply_Click"), [this] { Save(); });
}

void CodeDetailEditor::cmdOK_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] {
        // A refused save leaves the editor open for correction; after a conflict Save has already
        // unloaded it.
        if (Save()) Unload();
    });
}

void CodeDetailEditor::cmdCancel_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdCancel_Click"), [this] {
        Recordset& rs = row();
        if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
        Unload();
    });
}

} // namespace tavrel

/*
 * Edits one reference source, whose row the caller has already opened in the shared
 * ReferenceSources record set. The mode in gReferenceEditMode must be set before construction,
 * because the constructor loads the fields from that row unless the mode is "add". Save validates
 * the text, settles an earlier save whose outcome was unknown, then writes the row and, for a
 * change, its audit row in one transaction. Cancel drops whatever is pending, so the record set is
 * not left in the middle of an edit.
 */
#include "codes/frmReferencesMaintain.h"

#include "core/TypedWidths.h"
#include "core/AuditTrailRow.h"
#include "core/Globals.h"
#include "core/Module1.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/LostEdit.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmReferencesMaintain");
const QString kCommand = QStringLiteral("ReferenceSources");
const QString kError = QStringLiteral("Error Message");

// A null becomes one space, so the value still takes up a place between two separators in the
// audit text.
QString valueText(const QVariant& v) { return v.isNull() ? QStringLiteral(" ") : VbText(v); }

} // namespace

// Used by both the list and the editor. Only a RuntimeError turns into a message; other exceptions
// pass through to the caller.
void ViewReferenceLocation(const QString& location, const QString& title) {
    try {
        OpenExternalDocument(location, title);
    } catch (const RuntimeError& e) {
        // Only web addresses and existing documents open; anything else is the user's to correct.
        MsgBox(e.description(), vbOKOnly | vbExclamation, QStringLiteral("Warning Message"));
    }
}

frmReferencesMaintain::frmReferencesMaintain(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Reference Source"));
    txtDescription = createControl<QLineEdit>("txtDescription");
    SetTypedWidth(txtDescription, 50, QStringLiteral("Description"));
    txtFile = createControl<QLineEdit>("txtFile");
    SetTypedWidth(txtFile, 200, QStringLiteral("File"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    cmdBrowse = createControl<QPushButton>("cmdBrowse", QStringLiteral("Browse"));
    cmdView = createControl<QPushButton>("cmdView", QStringLiteral("View"));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
    connect(cmdView, &QPushButton::clicked, this, [this] { cmdView_Click(); });

    auto* fields = new QGridLayout;
    addLabelledRow(fields, 0, new QLabel(QStringLiteral("Description:"), this), txtDescription);
    addLabelledRow(fields, 1, new QLabel(QStringLiteral("File Name:"), this), txtFile);
    fields->addWidget(cmdBrowse, 1, 2);
    fields->addWidget(cmdView, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));

    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        mClosing = false;
        // In add mode the current row is the new one the list began, with nothing in it to show,
        // so the fields stay empty.
        if (gReferenceEditMode != QLatin1String("add")) {
            Recordset& rs = DE1().rs(kCommand);
            txtDescription->setText(NullToString(rs["ReferenceDescription"].Value()));
            txtFile->setText(NullToString(rs["ReferenceLocation"].Value()));
        }
        setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
        // Opened to view, the source cannot be stored.
        cmdOK->setEnabled(gSecurityLevel >= 2);
    });
}

// Trimming serves the blank test alone: "   " is refused, while " Atlas " passes and is later
// stored with its spaces. The first failing check ends the method, so the user gets one message at
// a time.
bool frmReferencesMaintain::Validate_Data() {
    if (txtDescription->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Description cannot be blank."), vbOKOnly, kError);
        txtDescription->setFocus();
        return false;
    }
    if (txtFile->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("File cannot be blank."), vbOKOnly, kError);
        txtFile->setFocus();
        return false;
    }
    if (RefuseWiderThanTyped(this)) return false;
    return true;
}

// Compares each field's original value with its present one, so it has to run after the new values
// are assigned and before Update. UpdatedBy and UpdatedOn are compared like other fields; the
// Verified pair is skipped, and the key goes into its own texts. With | for the separator,
// changing Atlas to Atlas 2 adds "ReferenceDescription|Atlas|Atlas 2|".
std::int32_t frmReferencesMaintain::Audit_Reference_Change() {
    if (!gAuditTrailOn) return 0;
    Recordset& rs = DE1().rs(kCommand);
    const QChar s = kAuditSeparator;
    QString tableKey, keyLiterals, changes;
    for (int f = 0; f < rs.FieldCount(); ++f) {
        Field field = rs.field(f);
        const QString name = field.Name();
        if (name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy")) continue;
        if (name == QLatin1String("ReferenceSourceID")) {
            tableKey += VbText(field.Value());
            keyLiterals += name + QStringLiteral(": ") + VbText(field.Value()) + u' ';
            continue;
        }
        const QVariant before = field.OriginalValue();
        const QVariant now = field.Value();
        // Null against a value counts as a change, two nulls do not, and texts are compared only
        // when both sides hold one.
        const bool changed = before.isNull() != now.isNull() || (!before.isNull() && VbText(before) != VbText(now));
        if (!changed) continue;
        const bool flag = field.Type() == adBoolean;
        changes += name + s + (flag ? AuditValueText(before, true) : valueText(before)) + s +
                   (flag ? AuditValueText(now, true) : valueText(now)) + s;
    }
    if (changes.trimmed().isEmpty()) return 0;
    return WriteAuditTrailRow(QStringLiteral("ReferenceSources"), QStringLiteral("Chg"), changes, tableKey, keyLiterals);
}

void frmReferencesMaintain::cmdOK_Click() {
    if (gSecurityLevel < 2) return;
    // Starts as false, so a check that breaks off inside RunGuarded counts as refused and nothing
    // is saved.
    bool valid = false;
    RunGuarded(kModule, QStringLiteral("Validate_Data"), [&] { valid = Validate_Data(); });
    if (!valid) return;
    Recordset& rs = DE1().rs(kCommand);
    Connection& cn = DE1().CNN1;
    // Settle first: the last OK, its answer lost, found stored is the source
    // saved, and only what was typed since is written (and stamped) again.
    bool stored = false;
    try {
        stored = SettleStoredEdit(rs);
    } catch (const RuntimeError& e) {
        // After a passing error the screen stays open with the typed text, ready for another Save;
        // other errors go on to the caller.
        if (ReportPassingDbError(e)) return;
        throw;
    }
    // A new source found stored is treated as a change from here on. If the first Save of an
    // addition did reach the database, stored is true and adding false: unchanged text just closes
    // the screen, and changed text updates that row instead of adding a second one.
    const bool adding = gReferenceEditMode == QLatin1String("add") && !stored;
    // A stored source saved as it was writes nothing, not even its stamp.
    if (!adding && rs.isOpen() && rs.EditMode() == adEditNone &&
        NullToString(rs["ReferenceDescription"].Value()) == txtDescription->text() &&
        NullToString(rs["ReferenceLocation"].Value()) == txtFile->text()) {
        Unload();
        return;
    }
    try {
        // The row and its audit row are stored together or not at all.
        cn.BeginTrans();
        // Only a new row is given the organisation; a changed one keeps what it has.
        if (adding) rs["OrgID"] = gOrgID;
        rs["UpdatedBy"] = gUserID;
        rs["UpdatedOn"] = GetServerDateTime();
        rs["ReferenceDescription"] = txtDescription->text();
        rs["ReferenceLocation"] = txtFile->text();
        // A row not yet stored has no former values to compare, so additions write no change row.
        // The edit mode is tested as well because a row can still be pending as new when adding is
        // false.
        if (!adding && rs.EditMode() != adEditAdd) Audit_Reference_Change();
        rs.Update();
        cn.CommitTrans();
    } catch (const RuntimeError& e) {
        // The rollback comes before any message, so the transaction is not held open while the
        // user reads it.
        if (cn.inTransaction()) cn.RollbackTrans();
        // The server out of reach: the source stays pending as typed, and the
        // next Save stores it once.
        if (ReportPassingDbError(e)) return;
        // Reached only for errors that will not pass. The typed values are dropped from the shared
        // record set, which the list uses again.
        if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
        if (e.number() != dberr::ConcurrencyConflict) ShowCriticalError(e, kModule, QStringLiteral("cmdOK_Click"));
        MsgBox(QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                              "information; requiring your changes to be cancelled.\r\n\r\nWhen you press OK, your "
                              "screen will close.  Please return to this screen to get the most current information."),
               vbOKOnly, kError);
        mClosing = true;
    }
    Unload();
}

void frmReferencesMaintain::cmdCancel_Click() {
    RunGuarded(kModule, QStringLiteral("cmdCancel_Click"), [this] {
        Recordset& rs = DE1().rs(kCommand);
        // In add mode this discards the row the list started with AddNew, so cancelling leaves no
        // empty source behind.
        if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
        Unload();
    });
}

void frmReferencesMaintain::cmdBrowse_Click() {
    RunGuarded(kModule, QStringLiteral("cmdBrowse_Click"), [this] {
        const QString chosen =
            ui().GetOpenFileName({QStringLiteral("Find Video File:"), QString(), QStringLiteral("All files (*.*)")});
        txtFile->setText(chosen);
    });
}

void frmReferencesMaintain::cmdView_Click() {
    RunGuarded(kModule, QStringLiteral("cmdView_Click"), [this] {
        // Opens what is in the fields now, so a location can be tried before it is saved.
        ViewReferenceLocation(txtFile->text(), txtDescription->text());
    });
}

} // namespace tavrel

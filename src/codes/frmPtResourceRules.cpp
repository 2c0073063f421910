/*
 * Edits one patient education resource, its description and its file, and leads on to the screen
 * for its parameters. A new resource gets its key while it is being written, and that key is also
 * put in the global gPatientResourceRuleID, where zero means there is none yet. Validation starts
 * each save with a fresh key and attempt count, and nextKey draws further keys up to a fixed
 * number of tries. Deleting removes the resource and its parameters together, and is barred for a
 * resource of another site.
 */
#include "codes/frmPtResourceRules.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/SiteRows.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/LostDelete.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/ConnectionWatch.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "rules/setup/frmRuleParms.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmPtResourceRules");
// Counted by nextKey from the last successful validation, not over the life of the screen.
constexpr int kMostKeyAttempts = 1000;

} // namespace

frmPtResourceRules::frmPtResourceRules(QWidget* parent)
    : CodeDetailEditor(kModule, QStringLiteral("Patient Education Resource Rules"), QStringLiteral("PtResources"),
                       QStringLiteral("PatientResources"), parent) {
    // Held here until it is laid out, so that a screen whose row cannot be
    // read is freed whole.
    auto fieldsHeld = std::make_unique<QGridLayout>();
    QGridLayout* fields = fieldsHeld.get();
    auto* header = new QLabel(QStringLiteral("Patient Education Resource Rules"), this);
    header->setObjectName(QStringLiteral("lblHeader"));
    fields->addWidget(header, 0, 0, 1, 3);
    txtResourceDesc = addTextField(fields, "txtResourceDesc", QStringLiteral("Resource Description:"),
                                   QStringLiteral("ResourceDescription"), 100);
    txtFile = addTextField(fields, "txtFile", QStringLiteral("Filename:"), QStringLiteral("FilePath"), 255);
    // The parameters can be looked at, and a file chosen, at every level.
    txtFile->setEnabled(true);
    txtResourceDesc->setEnabled(true);
    cmdBrowse = createControl<QPushButton>("cmdBrowse", QStringLiteral("..."));
    // The last row is the filename's only because nothing was added since; another field added in
    // between would draw the button down to its own row.
    fields->addWidget(cmdBrowse, fields->rowCount() - 1, 2);
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete"));
    cmdCreateParams = createControl<QPushButton>("cmdCreateParams", QStringLiteral("Create Parameters"));
    auto* extra = new QWidget(this);
    auto* extraRow = new QHBoxLayout(extra);
    extraRow->setContentsMargins(0, 0, 0, 0);
    extraRow->addWidget(cmdCreateParams);
    extraRow->addWidget(cmdDelete);
    extraRow->addStretch();
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdCreateParams, &QPushButton::clicked, this, [this] { cmdCreateParams_Click(); });
    finishLayout(fieldsHeld.release(), extra);
    createHelpButton();
    setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USER ID: ") + gUserID);
    cmdDelete->setEnabled(mayDelete());
}

// The tests run from left to right so that OrgID is read only when the recordset is open and
// stands on a stored row. On an empty recordset or a new row the answer is false.
bool frmPtResourceRules::isAnotherSitesResource() const {
    Recordset& rs = row();
    return rs.isOpen() && !rs.bof() && !rs.eof() && !isNewRow() && IsAnotherSitesRow(rs["OrgID"].Value());
}

// The answer changes while the screen is open, as when a new row is stored, so the button is set
// from it again after a save and after the parameters screen.
bool frmPtResourceRules::mayDelete() const { return canSave() && !isNewRow() && !isAnotherSitesResource(); }

bool frmPtResourceRules::ValidateFields() {
    if (txtResourceDesc->text().isEmpty()) return refuse(QStringLiteral("A Description name must be entered."), txtResourceDesc);
    if (txtFile->text().isEmpty()) return refuse(QStringLiteral("A Filename must be entered."), txtFile);
    if (DescriptionIsDuplicate())
        return refuse(QStringLiteral("This Description is used by another Patient Resource.  You must enter a unique "
                                     "Description."),
                      txtResourceDesc);
    // Reached only when no check refused, so every save that goes ahead draws a new key and has
    // the full number of attempts.
    mAttempts = 0;
    mKey = 0;
    return true;
}

bool frmPtResourceRules::DescriptionIsDuplicate() {
    // Descriptions are unique over every organisation; a stored row may keep its own.
    const QVariant own = isNewRow() ? QVariant() : row()["PatientResourceRuleID"].Value();
    // For a new row the second parameter is null and the first half of the condition lets every
    // match count. Without it the comparison with null would never be true in SQL, and no
    // duplicate would be found for a new resource.
    PgResult other = DE1().CNN1.exec(
        QStringLiteral("select PatientResourceRuleID from PatientResources where ResourceDescription = $1 "
                       "and ($2::integer is null or PatientResourceRuleID <> $2) limit 1"),
        {txtResourceDesc->text(), own});
    return other.rows() > 0;
}

// The key comes from NewKey; this method also puts it in gPatientResourceRuleID, so a caller
// changes the global as well. Zero is the starting value and means no key, which is what writeRow
// and cmdCreateParams_Click test for.
std::int32_t frmPtResourceRules::GetMaxID(const QString& table, const QString& column) {
    std::int32_t key = 0;
    RunGuarded(kModule, QStringLiteral("GetMaxID"), [&] {
        // A key no resource ever had: a stale screen's rule rows never join a new resource.
        key = NewKey(DE1().CNN1, table, column);
    });
    gPatientResourceRuleID = key;
    return key;
}

void frmPtResourceRules::writeRow(Recordset& rs) {
    if (isNewRow()) {
        // A key already drawn is kept, so writing the row again after nextKey uses the key nextKey
        // chose instead of drawing one more.
        if (mKey == 0) mKey = GetMaxID(QStringLiteral("PatientResources"), QStringLiteral("PatientResourceRuleID"));
        gPatientResourceRuleID = mKey;
        rs["PatientResourceRuleID"] = mKey;
    }
    // Another site's resource stays that site's: only a new one is this site's.
    if (isNewRow()) rs["OrgID"] = gOrgID;
    rs["ResourceDescription"] = txtResourceDesc->text();
    rs["FilePath"] = txtFile->text();
}

// Calls 1 to 1000 since validation each draw another key and return true. Call 1001 gives up: it
// cancels the pending row, tells the user, closes the screen and returns false.
bool frmPtResourceRules::nextKey() {
    if (++mAttempts <= kMostKeyAttempts) {
        mKey = GetMaxID(QStringLiteral("PatientResources"), QStringLiteral("PatientResourceRuleID"));
        return true;
    }
    Recordset& rs = row();
    if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
    MsgBox(QStringLiteral("Your changes were not made.\r\n\r\nOver 1,000 attempts were made to update the database "
                          "without success"),
           vbOKOnly, QStringLiteral("Error Message"));
    Unload();
    return false;
}

// A save can turn a new row into a stored one, which may then be deleted.
void frmPtResourceRules::afterSave() { cmdDelete->setEnabled(mayDelete()); }

void frmPtResourceRules::cmdDelete_Click() {
    // Another site's resource is never deleted here (Delete stays disabled on it).
    if (isAnotherSitesResource()) return;
    if (MsgBox(QStringLiteral("Are you sure you want to delete this rule?"), vbYesNo | vbQuestion,
               QStringLiteral("Delete Confirmation")) != vbYes)
        return;
    Recordset& rs = row();
    // A new row exists only as a pending edit, so cancelling it is the whole deletion: no
    // transaction, audit row or parameters are involved.
    if (isNewRow()) {
        RunGuarded(kModule, QStringLiteral("cmdDelete_Click"), [&] { rs.CancelUpdate(); });
        Unload();
        return;
    }
    // A server out of reach is told and the screen stays, for Delete to be pressed again.
    bool done = false;
    // The flag turns true once a lost delete is settled, the transaction is committed or the
    // conflict message has been shown. An error that leaves the block earlier keeps it false, and
    // the screen stays open.
    RunGuarded(kModule, QStringLiteral("cmdDelete_Click"), [&] {
        // Unsaved changes are dropped so that the delete and its audit start from the row as it
        // was read.
        if (rs.EditMode() != adEditNone) rs.CancelUpdate();
        // A delete whose COMMIT's answer was lost may be stored: then neither it,
        // its parameters nor its audit row is written again.
        if (SettleLostDelete(rs)) {
            done = true;
            return;
        }
        Connection& cn = DE1().CNN1;
        try {
            // The resource, its parameters and its audit row go in one transaction.
            cn.BeginTrans();
            // Held first: a rule saved at another workstation meanwhile is
            // deleted with the resource, or waits and finds it gone.
            cn.exec(QStringLiteral("select 1 from PatientResources where PatientResourceRuleID = $1 for update"),
                    {rs["PatientResourceRuleID"].Value()});
            // The audit and the parameter delete both take their values from the row, so they must
            // run before it is deleted.
            Audit_Insert_Or_Delete(rs, QStringLiteral("PatientResources"), 0, QStringLiteral("del"), QString());
            cn.exec(QStringLiteral("delete from PatientResourceParmRules where PatientResourceRuleID = $1"),
                    {rs["PatientResourceRuleID"].Value()});
            rs.Delete();
            cn.CommitTrans();
        } catch (const RuntimeError& e) {
            // Tested because the error may come from opening the transaction, when there is
            // nothing to roll back. The rollback also takes back the audit row and the parameter
            // delete.
            if (cn.inTransaction()) cn.RollbackTrans();
            if (e.number() != dberr::ConcurrencyConflict) ShowCriticalError(e, kModule, QStringLiteral("cmdDelete_Click"));
            MsgBox(QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                                  "information; requiring your changes to be cancelled.\r\n\r\nWhen you press OK you "
                                  "will exit from the screen.  Come back to this screen to see the most current "
                                  "information."),
                   vbOKOnly, QStringLiteral("Error Message"));
        }
        done = true;
    });
    if (done) Unload();
}

// Parameters belong to a stored resource, so a user who may save always saves first and stops here
// if that fails. The question is asked only while there is no key; with one, changes are saved
// without asking. A user who may only view gets through just for a stored resource with a key.
void frmPtResourceRules::cmdCreateParams_Click() {
    if (canSave()) {
        if (gPatientResourceRuleID == 0 &&
            MsgBox(QStringLiteral("You must save this rule before entering parameters.  Would you like to save your "
                                  "changes and proceed to the parameters screen?"),
                   vbYesNo, QStringLiteral("Save")) != vbYes)
            return;
        if (!Save()) return;
    } else if (isNewRow() || gPatientResourceRuleID == 0) {
        // Viewing users store nothing, so a resource without a key has no parameters to show.
        return;
    }
    RunGuarded(kModule, QStringLiteral("cmdCreateParams_Click"), [this] { OpenResourceParameters(); });
}

void frmPtResourceRules::OpenResourceParameters() {
    // Set before the parameters screen is built and loaded, so that the kind is already in place
    // for both steps.
    gRuleParmsKind = QStringLiteral("patientresources");
    frmRuleParms parms;
    parms.Form_Load();
    // The headings come from the boxes and not from the row. A viewing user can type in these
    // boxes too, so the headings may show text that is not stored.
    parms.lblRuleName->setText(QStringLiteral("Resource Description: ") + txtResourceDesc->text());
    parms.lblTaskName->setText(QStringLiteral("File Path: ") + txtFile->text());
    ui().ShowModal(parms);
    if (canSave()) cmdDelete->setEnabled(mayDelete());
}

void frmPtResourceRules::cmdBrowse_Click() {
    RunGuarded(kModule, QStringLiteral("cmdBrowse_Click"), [this] {
        // The dialog starts from the present file only if it exists, and from nothing otherwise.
        const QString start = QFileInfo::exists(txtFile->text()) ? txtFile->text() : QString();
        const QString chosen = ui().GetOpenFileName(
            {QString(), start,
             QStringLiteral("All Supported Files (*.pdf *.txt *.doc *.docx *.rtf *.png *.bmp *.jpg *.jpeg);;"
                            "PDF Files (*.pdf);;Text Files (*.txt);;Word Files (*.doc *.docx *.rtf);;"
                            "Image Files (*.png *.bmp *.jpeg *.jpg)")});
        // When nothing is chosen the box gets the starting value: its own text if that file
        // exists, and empty if not. Either way only the box changes, and the path is stored by a
        // later save.
        txtFile->setText(chosen.isEmpty() ? start : chosen);
    });
}

} // namespace tavrel

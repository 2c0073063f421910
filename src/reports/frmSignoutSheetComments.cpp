/*
 * Edits one patient's sign-out comment for one date in a modal dialog. Open fixes the date and
 * patient, and Form_Load chooses the table for that date, fills the box and keeps the text as read
 * in mRead. Save locks and rereads the row, compares it with mRead, then writes the comment and
 * its audit row in one transaction. When the stored comment has changed under the user's typing,
 * nothing is written: refuseStoredMeanwhile shows both texts and makes the stored one the new
 * basis for the next Save.
 */
#include "reports/frmSignoutSheetComments.h"

#include "core/AccessLevels.h"
#include "core/BoxesAsRead.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/ScreenRegistry.h"
#include "core/StoredText.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "core/MomentTyping.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "host/PatientContext.h"
#include "platform/UiSeam.h"
#include "reports/SignoutRows.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <optional>

namespace tavrel {

namespace {
const QString kCommentsScreen = QStringLiteral("frmSignoutSheetComments");
// The one answer of signoutCommentsSource that Form_Load takes over as it is; any other answer
// leads to SignoutSheetComments.
const QString kOlderStore = QStringLiteral("PatientDataForDate");
} // namespace

frmSignoutSheetComments::frmSignoutSheetComments(QWidget* parent) : Screen(parent) {
    setObjectName(kCommentsScreen);
    setWindowTitle(QStringLiteral("Signout Sheet Comments"));
    lblPatient = createControl<QLabel>("lblPatient");
    lblDate = createControl<QLabel>("lblDate");
    txtComments = createControl<QPlainTextEdit>("txtComments");
    lblStoredMeanwhile = createControl<QLabel>("lblStoredMeanwhile");
    lblStoredMeanwhile->setWordWrap(true);
    // The label shows text typed by users. Under Qt's default format detection, a comment that
    // looks like HTML would be rendered as markup instead of shown as typed.
    lblStoredMeanwhile->setTextFormat(Qt::PlainText);
    lblStoredMeanwhile->hide();
    cmdSave = createControl<QPushButton>("cmdSave", QStringLiteral("&Save"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("&Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPatient);
    layout->addWidget(lblDate);
    layout->addWidget(lblStoredMeanwhile);
    layout->addWidget(txtComments);
    layout->addLayout(createButtonRow({cmdSave, cmdCancel}));
    ConnectWriting(*cmdSave, *this, [this] { cmdSave_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmSignoutSheetComments::Open(const QVariantList& arguments) {
    // A time of day in the argument is dropped: 03/05 14:30 is edited as 03/05. An argument that
    // yields no date this way is tried once more as a plain date.
    mDate = arguments.isEmpty() ? QDate() : arguments.first().toDateTime().date();
    if (!mDate.isValid() && !arguments.isEmpty()) mDate = arguments.first().toDate();
    // The patient is taken from the context once. Load and Save both use mPatientID, so a later
    // change of the context does not move this comment to another patient.
    mPatientID = PatientContext::currentPatientID();
    // A date no date box takes is refused as no date is: no comment is stored under it.
    if (!WithinBoxRange(mDate) || mPatientID <= 0) {
        MsgBox(QStringLiteral("Open a patient and choose a date before editing its sign-out comments."), vbOKOnly,
               windowTitle());
        return;
    }
    Form_Load();
    if (mStore.isEmpty()) return;
    ui().ShowModal(*this);
}

void frmSignoutSheetComments::ShowFrm() { Open({}); }

void frmSignoutSheetComments::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        // concat_ws leaves out a null name together with its separator, so an infant with only a
        // last name gets no stray comma. Without an infant row the label falls back to the bare
        // patient ID.
        const PgResult infant = DE1().CNN1.exec(
            QStringLiteral("select concat_ws(', ', LastName, FirstName), MedicalRecordNumber from Infants "
                           "where OrgID = $1 and PatientID = $2"),
            {gOrgID, mPatientID});
        lblPatient->setText(infant.rows() ? QStringLiteral("%1 (MRN %2)").arg(infant.text(0, 0), infant.text(0, 1))
                                          : QString::number(mPatientID));
        lblDate->setText(QStringLiteral("Comments for ") + mDate.toString(QStringLiteral("MM/dd/yyyy")));
        // The store the sheet reads for this date; only its two known names reach a statement.
        const QString store = signoutCommentsSource(mDate) == kOlderStore ? kOlderStore
                                                                         : QStringLiteral("SignoutSheetComments");
        const PgResult comment = DE1().CNN1.exec(
            QStringLiteral("select SignoutSheetComments from ") + store +
                QStringLiteral(" where OrgID = $1 and PatientID = $2 and DataDate = $3"),
            {gOrgID, mPatientID, makeDateTime(mDate)});
        txtComments->setPlainText(comment.rows() ? comment.text(0, 0) : QString());
        // mRead gets the same text the box was just filled with, so Save can tell the user's
        // typing from a change made in the row.
        mRead.clear();
        mRead.read(txtComments, comment.rows() ? comment.text(0, 0) : QString());
        // Set last on purpose of order: if a statement above throws, a new screen still has an
        // empty mStore, and then Open does not show the dialog and cmdSave_Click writes nothing.
        mStore = store;
    });
}

void frmSignoutSheetComments::cmdSave_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdSave_Click"), [&] {
        if (mStore.isEmpty() || !MayWrite(*this)) return;
        Connection& cn = DE1().CNN1;
        // Held in an optional so the refusal paths can end the transaction early with reset(),
        // before a message box waits for the user. A scope left without commit undoes its writes.
        std::optional<TransactionScope> transaction(std::in_place, cn, QStringLiteral("signout_comment"));
        // A day's first comment has no row to lock yet: the infant's row holds a
        // second workstation's first comment until this one is stored.
        LockInfantRows(cn, gOrgID, mPatientID);
        Recordset rs;
        rs.setCursorType(adOpenStatic);
        rs.setLockType(adLockOptimistic);
        rs.setActiveConnection(&cn);
        // "for update" keeps the row locked until the transaction ends, so the comment compared
        // below is still the one being overwritten.
        rs.Open(QStringLiteral("select * from ") + mStore +
                    QStringLiteral(" where OrgID = $1 and PatientID = $2 and DataDate = $3 for update"),
                {gOrgID, mPatientID, makeDateTime(mDate)});
        const QVariant stored = rs.eof() ? QVariant() : rs["SignoutSheetComments"].Value();
        // A comment left as read is the one stored now; one another workstation
        // changed since it was read is not typed over.
        if (!mRead.takeStoredNow({{txtComments, stored.isNull() ? QString() : stored.toString()}})) {
            // The order matters: the recordset is closed and the transaction ended first, so no
            // lock is held while the refusal message is open.
            rs.Close();
            transaction.reset();
            refuseStoredMeanwhile();
            return;
        }
        const QString text = txtComments->toPlainText();
        const QVariant comment = text.trimmed().isEmpty() ? QVariant() : TextToStore(stored, text);
        // Null and blank count as the same. A stored blank with an empty box is unchanged, while a
        // stored comment whose box was emptied is a change: the row stays and its comment becomes
        // null.
        const bool storedBlank = stored.isNull() || stored.toString().trimmed().isEmpty();
        const bool unchanged = comment.isNull() ? storedBlank
                                                : !storedBlank && SameTextButLineBreaks(stored.toString(), text);
        if (unchanged) {
            // Nothing new is typed: the row stays as it was kept.
            Unload(QDialog::Accepted);
            return;
        }
        if (rs.eof()) {
            rs.AddNew();
            rs["OrgID"] = gOrgID;
            rs["PatientID"] = mPatientID;
            rs["DataDate"] = makeDateTime(mDate);
            rs["SignoutSheetComments"] = comment;
            rs["UpdatedBy"] = gUserID;
            rs["UpdatedOn"] = GetServerDateTime();
            try {
                rs.Update();
            } catch (const RuntimeError& e) {
                // Another workstation's first comment of the day, stored meanwhile.
                if (!e.isUniqueViolation()) throw;
                // A failed insert aborts the PostgreSQL transaction, so it has to be ended before
                // refuseStoredMeanwhile can query the store again.
                rs.CancelUpdate();
                rs.Close();
                transaction.reset();
                refuseStoredMeanwhile();
                return;
            }
            if (gAuditTrailOn) Audit_Insert_Or_Delete(rs, mStore, mPatientID, QStringLiteral("ins"), {});
        } else {
            rs["SignoutSheetComments"] = comment;
            rs["UpdatedBy"] = gUserID;
            rs["UpdatedOn"] = GetServerDateTime();
            // A change is audited before Update, while the new values are still pending in rs; an
            // insert is audited after its Update. Both come before the commit, so no audit row
            // outlives a failed save.
            if (gAuditTrailOn) Audit_Change(rs, mStore, mPatientID, QString(), QString());
            rs.Update();
        }
        // An exception before this point skips both commit and Unload, so the typing stays on the
        // screen.
        transaction->commit();
        Unload(QDialog::Accepted);
    });
}

// Call only after the Save's transaction has ended, as this waits for the user. Example: A was
// read, C typed, and B stored elsewhere. Afterwards mRead holds B and the box C, so the next Save
// finds B as expected and stores C. If D has replaced B by then, that Save is refused again.
void frmSignoutSheetComments::refuseStoredMeanwhile() {
    const PgResult now = DE1().CNN1.exec(QStringLiteral("select SignoutSheetComments from ") + mStore +
                                             QStringLiteral(" where OrgID = $1 and PatientID = $2 and DataDate = $3"),
                                         {gOrgID, mPatientID, makeDateTime(mDate)});
    const QString stored = now.rows() ? now.text(0, 0) : QString();
    // The comment as read becomes the one stored now, the typing a change of it.
    const QString typing = txtComments->toPlainText();
    {
        // The box briefly holds the stored text while mRead takes it, then gets the typing back.
        // Blocking its signals keeps listeners from seeing this swap as edits.
        const QSignalBlocker quiet(txtComments);
        txtComments->setPlainText(stored);
        mRead.clear();
        mRead.read(txtComments, stored);
        txtComments->setPlainText(typing);
    }
    lblStoredMeanwhile->setText(QStringLiteral("Stored meanwhile at another workstation:\n") +
                                (stored.trimmed().isEmpty() ? QStringLiteral("(no comment)") : stored));
    lblStoredMeanwhile->show();
    MsgBox(QStringLiteral("Another workstation has stored a comment for this day meanwhile:\r\n\r\n%1\r\n\r\nYour text "
                          "was not saved; it is still on the screen beside that comment, and Save stores it over "
                          "that comment.")
               .arg(stored.trimmed().isEmpty() ? QStringLiteral("(no comment)") : stored),
           vbOKOnly, QStringLiteral("Error Message"));
}

void frmSignoutSheetComments::cmdCancel_Click() { Unload(); }

// Each call of the factory makes a new screen, so mStore starts empty and mRead holds nothing from
// an earlier patient or date.
void registerFrmSignoutSheetComments() {
    RegisterScreen(kCommentsScreen, [] { return std::make_unique<frmSignoutSheetComments>(); });
}

} // namespace tavrel

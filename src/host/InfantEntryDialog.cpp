/*
 * Takes the details of a newborn at a modal dialog and either saves the infant with a hospital
 * stay or hands the typed values back to the caller. Run is the saving path: OK checks the boxes,
 * opens the birth record dialog on top, and passes it a callback that admits the infant once a
 * patient id exists. Ask uses the same boxes and checks for review only, and mWrites tells the OK
 * handler which path it is on. A save whose commit answer was lost is carried in mSent, shared
 * with the birth record dialog, and is settled before another infant is written. The writes
 * themselves go through two functions registered from outside, which must be set before anything
 * is saved through them.
 */
#include "host/InfantEntryDialog.h"

#include "core/TypedWidths.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/TransactionScope.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/LostCommit.h"
#include "core/InfantIdentifiers.h"
#include "core/AccessLevels.h"
#include "core/DateBox.h"
#include "core/Globals.h"
#include "core/TimeBox.h"
#include "data/modDBFunctions.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"
#include "core/modErrorHandling.h"
#include "host/BirthRecordDialog.h"
#include "platform/UiSeam.h"

#include <QFormLayout>
#include <QScopeGuard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

// Specific names: unity builds merge the anonymous namespaces of a layer.
namespace infant_entry_detail {
namespace {

// Given as the source of the errors raised here when a registered operation is absent.
const QString kInfantEntrySource = QStringLiteral("InfantEntryDialog");

// Holds the registered admission function. Being a local static, it exists from the first call on,
// so registering does not depend on the order in which files initialise their globals. It is
// returned by reference because setStayAdmission assigns through it.
StayAdmission& stayAdmission() {
    static StayAdmission admission;
    return admission;
}

InfantRecordEntry& infantRecordEntry() {
    static InfantRecordEntry entry;
    return entry;
}

// Admits an existing patient through the registered function and returns the admission's id. With
// none registered it raises OperationNotAllowed before anything is written.
std::int32_t writeStay(std::int32_t patientId, const NewInfantEntry& entry) {
    if (!stayAdmission())
        throw RuntimeError(err::OperationNotAllowed,
                           QStringLiteral("The hospital stay operations are not available in this version."),
                           kInfantEntrySource);
    return stayAdmission()(patientId, entry);
}

// Counterpart of writeStay for the infant's own record; the id it returns is the patient id that
// writeStay then needs.
std::int32_t writeInfant(const NewInfantEntry& entry) {
    if (!infantRecordEntry())
        throw RuntimeError(err::OperationNotAllowed,
                           QStringLiteral("The birth record operations are not available in this version."),
                           kInfantEntrySource);
    return infantRecordEntry()(entry);
}

// A typed birth weight must be a number, read as the birth record reads it;
// empty, it is entered in the birth record. Refused, the box has the focus again.
bool birthWeightAccepted(QLineEdit& box, const QString& title) {
    // Blanks around the number do not count, and a box holding only blanks passes as empty. Text
    // such as "abc" gets the message and is left selected, so the next typing replaces it.
    const QString weight = box.text().trimmed();
    if (weight.isEmpty() || NumberFromText(weight)) return true;
    MsgBox(QStringLiteral("Invalid Birth weight (non-numeric)."), vbOKOnly, title);
    box.setFocus();
    box.selectAll();
    return false;
}

} // namespace
} // namespace infant_entry_detail

using namespace infant_entry_detail;

// A later call replaces the earlier function; passing an empty one makes writeInfant raise its
// error again.
void setInfantRecordEntry(InfantRecordEntry entry) { infantRecordEntry() = std::move(entry); }

void setStayAdmission(StayAdmission admission) { stayAdmission() = std::move(admission); }

// Writes infant and stay under one transaction, the infant first because the stay is filed under
// its patient id. The commit is reached only when both writes have returned; an error from either
// one leaves before it, and the caller gets no keys.
NewInfantKeys CreateInfantWithStay(const NewInfantEntry& entry) {
    TransactionScope transaction(DE1().CNN1, QStringLiteral("infant_entry"));
    NewInfantKeys keys;
    keys.patientId = writeInfant(entry);
    keys.admitId = writeStay(keys.patientId, entry);
    transaction.commit();
    return keys;
}

std::int32_t AddStayForInfant(std::int32_t patientId, const NewInfantEntry& entry) {
    // The admission is one transaction, or a savepoint of the caller's.
    return writeStay(patientId, entry);
}

// Builds the form once for both uses. The middle name and account number boxes are made only when
// the caller's fields ask for them, so code that touches those two must test the pointer first, as
// Ask and entry do.
InfantEntryDialog::InfantEntryDialog(const QString& name, const QString& caption, Fields fields, QWidget* parent)
    : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(caption);
    setModal(true);

    auto* form = mForm = new QFormLayout;
    auto addText = [&](const char* objectName, const QString& label) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(objectName));
        // The label without its colon names the box for the width check: "Last Name:" becomes
        // "Last Name".
        SetTypedWidth(edit, kInfantEntryTextLength, label.chopped(1));
        form->addRow(label, edit);
        return edit;
    };
    txtLastName = addText("txtLastName", QStringLiteral("Last Name:"));
    txtFirstName = addText("txtFirstName", QStringLiteral("First Name:"));
    if (fields.middleName) txtMiddleName = addText("txtMiddleName", QStringLiteral("Middle Name:"));
    txtMedicalRecordNumber = addText("txtMedicalRecordNumber", QStringLiteral("Medical Record Number:"));
    if (fields.accountNumber) txtAccountNumber = addText("txtAccountNumber", QStringLiteral("Account Number:"));

    dtAdmitDate = new DateBox(this);
    dtAdmitDate->setObjectName(QStringLiteral("dtAdmitDate"));
    dtAdmitDate->setCalendarPopup(true);
    dtAdmitDate->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    form->addRow(QStringLiteral("Admit Date:"), dtAdmitDate);
    tmAdmitTime = new TimeBox(this);
    tmAdmitTime->setObjectName(QStringLiteral("tmAdmitTime"));
    tmAdmitTime->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(QStringLiteral("Admit Time:"), tmAdmitTime);
    dtBirthDate = new DateBox(this);
    dtBirthDate->setObjectName(QStringLiteral("dtBirthDate"));
    dtBirthDate->setCalendarPopup(true);
    dtBirthDate->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    form->addRow(QStringLiteral("Birth Date:"), dtBirthDate);
    tmBirthTime = new TimeBox(this);
    tmBirthTime->setObjectName(QStringLiteral("tmBirthTime"));
    tmBirthTime->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(QStringLiteral("Birth Time:"), tmBirthTime);
    txtBirthWeight = new QLineEdit(this);
    txtBirthWeight->setObjectName(QStringLiteral("txtBirthWeight"));
    SetTypedWidth(txtBirthWeight, kInfantEntryTextLength, QStringLiteral("Birth Weight (g)"));
    form->addRow(QStringLiteral("Birth Weight (g):"), txtBirthWeight);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdOK, &QPushButton::clicked, this, &InfantEntryDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &InfantEntryDialog::cmdCancel_Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

// Returns true only when an infant is stored and its keys are in mKeys, which can happen without
// the dialog being shown when an earlier lost save proves to be stored.
bool InfantEntryDialog::Run() {
    mKeys = {};
    // A new infant this workstation saved with the answer lost: found stored,
    // it is the one opened; its outcome unknown, the user looks first.
    mSent = LostNewInfant();
    // However the entry ends, the workstation keeps what is left to settle.
    const auto keep = qScopeGuard([this] { KeepLostNewInfant(mSent); });
    if (mSent->commit) {
        // This starting value stands when the outcome cannot be learned: the catch below swallows
        // just that one error state, and any other error leaves Run.
        LostCommit::Outcome outcome = LostCommit::Outcome::Unlearnable;
        try {
            outcome = learnOutcome(DE1().CNN1, mSent->commit);
        } catch (const RuntimeError& e) {
            if (e.sqlState() != kCommitOutcomeUnlearnedState) throw;
        }
        // Copied because *mSent is emptied below while the messages and keys still need its
        // values.
        const SentNewInfant sent = *mSent;
        if (outcome == LostCommit::Outcome::Stored) {
            *mSent = {};
            MsgBox(QStringLiteral("The infant %1 (%2) was stored by the save whose answer was lost with the database "
                                  "server.  It is opened now; it is not entered again.")
                       .arg(sent.name.trimmed(),
                            sent.medicalRecordNumber.trimmed().isEmpty()
                                ? QStringLiteral("no record number")
                                : QStringLiteral("record number ") + sent.medicalRecordNumber.trimmed()),
                   vbOKOnly + vbInformation, windowTitle());
            mKeys = {sent.infantId, sent.admitId};
            // The form was never filled on this path, so the working date and time come from the
            // admission kept with the lost save.
            mWorkingDate = sent.admitDate;
            mWorkingTime = sent.admitTime;
            return true;
        }
        // Not known: the user chooses whether to forget that save; either way
        // the entry opens, for that infant again or for another (a twin).
        if (outcome == LostCommit::Outcome::Unlearnable &&
            MsgBox(NewInfantMayBeStoredText(sent) +
                       QStringLiteral("\r\n\r\nForget that save now?  Yes forgets it: enter the infant again if it "
                                      "is not on the list.  No keeps it, to be asked about at the next entry.  "
                                      "Either way the entry opens for the infant you type now."),
                   vbYesNo + vbQuestion + vbDefaultButton2, windowTitle()) != vbYes) {
            // Kept for the next entry: this one's infant is another, with a save of its own.
            mSent = std::make_shared<SentNewInfant>();
        } else {
            *mSent = {};
        }
        // An undone save was already cleared by the else branch above, without a question, since
        // nothing of it is left to settle.
        if (outcome == LostCommit::Outcome::Undone)
            MsgBox(QStringLiteral("The infant %1 (%2) was not stored: the connection to the database server broke "
                                  "while it was being saved, and the server undid it.  Enter the infant again.")
                       .arg(sent.name.trimmed(),
                            sent.medicalRecordNumber.trimmed().isEmpty()
                                ? QStringLiteral("no record number")
                                : QStringLiteral("record number ") + sent.medicalRecordNumber.trimmed()),
                   vbOKOnly + vbInformation, windowTitle());
    }
    // A new admission starts at the server's present minute; the birth, until
    // the user says otherwise, too.
    const QDateTime now = GetServerDateTime();
    // Seconds are dropped to match the HH:mm boxes: 14:37:52 on the server is offered as 14:37.
    const QTime minute(now.time().hour(), now.time().minute());
    dtAdmitDate->setDate(now.date());
    tmAdmitTime->setTime(minute);
    dtBirthDate->setDate(now.date());
    tmBirthTime->setTime(minute);
    // An earlier Ask on the same dialog may have hidden these rows.
    showBirthRows(true);
    mWrites = true;
    mKeys = {};
    const bool accepted = ui().ShowModal(*this) == QDialog::Accepted;
    mWrites = false;
    return accepted && mKeys.patientId > 0;
}

// Fills the boxes from the caller's entry and copies them back only on OK; after Cancel the entry
// is unchanged. Nothing is stored, and mKeys and the working date and time keep their former
// values.
bool InfantEntryDialog::Ask(NewInfantEntry& entry) {
    txtLastName->setText(entry.lastName);
    txtFirstName->setText(entry.firstName);
    if (txtMiddleName) txtMiddleName->setText(entry.middleName);
    txtMedicalRecordNumber->setText(entry.medicalRecordNumber);
    if (txtAccountNumber) txtAccountNumber->setText(entry.accountNumber);
    const QDateTime now = GetServerDateTime();
    // A date or time the caller left invalid is offered as the server's present one; each is
    // decided separately, so a given date can stand beside a filled-in time.
    dtAdmitDate->setDate(entry.admitDate.isValid() ? entry.admitDate : now.date());
    tmAdmitTime->setTime(entry.admitTime.isValid() ? entry.admitTime : QTime(now.time().hour(), now.time().minute()));
    // The entry is only reviewed here: its birth record is not written from it.
    showBirthRows(false);
    mWrites = false;
    if (ui().ShowModal(*this) != QDialog::Accepted) return false;
    // The parameter hides the method of the same name, hence this->.
    const NewInfantEntry entered = this->entry();
    entry.lastName = entered.lastName;
    entry.firstName = entered.firstName;
    // Without the box, entered holds an empty string here, which would wipe the caller's middle
    // name. The account number below is kept the same way.
    if (txtMiddleName) entry.middleName = entered.middleName;
    entry.medicalRecordNumber = entered.medicalRecordNumber;
    if (txtAccountNumber) entry.accountNumber = entered.accountNumber;
    entry.admitDate = entered.admitDate;
    entry.admitTime = entered.admitTime;
    return true;
}

// The admission date of the infant last saved or found stored by this dialog, not the birth date.
QDateTime InfantEntryDialog::WorkingDate() const { return makeDateTime(mWorkingDate); }

QDateTime InfantEntryDialog::WorkingTime() const { return timeOnZeroDate(mWorkingTime); }

void InfantEntryDialog::cmdOK_Click() {
    // A failure leaves the entry as typed on the screen, to be tried again.
    RunGuarded(objectName(), QStringLiteral("cmdOK_Click"), [this] { enterInfant(); });
}

void InfantEntryDialog::enterInfant() {
    if (!MayWrite(*this)) return;
    if (txtLastName->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please enter the infant's last name."), vbOKOnly, windowTitle());
        txtLastName->setFocus();
        return;
    }
    if (RefuseWiderThanTyped(this)) return;
    if (!CheckTypedMoments({dtAdmitDate, tmAdmitTime})) return;
    // Ask ends here, after the checks both paths share. The birth boxes are hidden then, so they
    // are not checked.
    if (!mWrites) {
        accept();
        return;
    }
    if (!CheckTypedMoments({dtBirthDate, tmBirthTime})) return;
    if (!birthWeightAccepted(*txtBirthWeight, windowTitle())) return;
    const NewInfantEntry entered = entry();
    const auto keep = qScopeGuard([this] { KeepLostNewInfant(mSent); });
    // Keys and working moment are set before accept(), since Run reads mKeys as soon as the modal
    // loop ends.
    const auto done = [&](NewInfantKeys keys) {
        mKeys = keys;
        mWorkingDate = entered.admitDate;
        mWorkingTime = entered.admitTime;
        accept();
    };
    // A birth record left with its save's answer lost: its transaction tells
    // whether the infant is stored, and a stored infant is the one opened.
    if (mSent && mSent->commit) {
        // Unlike in Run, an error here is not taken as Unlearnable: it goes out to the guard in
        // cmdOK_Click while mSent still holds the save, so the next OK asks again.
        const LostCommit::Outcome outcome = learnOutcome(DE1().CNN1, mSent->commit);
        if (outcome == LostCommit::Outcome::Unlearnable &&
            MsgBox(NewInfantMayBeStoredText(*mSent) + kSaveTypedInfantQuestion, vbYesNo + vbQuestion + vbDefaultButton2,
                   windowTitle()) != vbYes)
            return;
        // Emptied before going on, so the old save is not asked about twice. When it was undone,
        // or the user chose to go on, the infant is written anew below.
        const SentNewInfant sent = std::exchange(*mSent, {});
        if (outcome == LostCommit::Outcome::Stored) {
            done({sent.infantId, sent.admitId});
            return;
        }
    }
    // The birth record writes the infant; the admission goes with it.
    BirthRecordDialog record(this);
    // The callback holds its own copy of the entry, and mSent is shared, so a commit the birth
    // record leaves unanswered can be seen here after it closes.
    record.StartNewInfant({entered.lastName, entered.firstName, entered.middleName, entered.medicalRecordNumber,
                           dtBirthDate->date(), tmBirthTime->time(), txtBirthWeight->text().trimmed(),
                           entered.admitDate, entered.admitTime},
                          [entered](std::int32_t patientId) { return AddStayForInfant(patientId, entered); }, mSent);
    const bool saved = ui().ShowModal(record) == QDialog::Accepted;
    // A save left with its answer lost: kept with what names the infant.
    if (!saved && mSent && mSent->commit) {
        // Filled only where still empty, for example "Smith, Anna", so that the later question can
        // name the infant.
        if (mSent->name.isEmpty()) mSent->name = entered.lastName.trimmed() + QStringLiteral(", ") + entered.firstName.trimmed();
        if (mSent->medicalRecordNumber.isEmpty()) mSent->medicalRecordNumber = entered.medicalRecordNumber;
        mSent->admitDate = entered.admitDate;
        mSent->admitTime = entered.admitTime;
    }
    // The dialog stays open with everything as typed, and OK can be pressed again.
    if (!saved) return;
    done({record.PatientID(), record.AdmitID()});
}

void InfantEntryDialog::showBirthRows(bool shown) {
    // The row is hidden as a whole, label included. The casts give the list one element type.
    for (QWidget* input : {static_cast<QWidget*>(dtBirthDate), static_cast<QWidget*>(tmBirthTime),
                           static_cast<QWidget*>(txtBirthWeight)})
        mForm->setRowVisible(input, shown);
}

void InfantEntryDialog::cmdCancel_Click() { reject(); }

NewInfantEntry InfantEntryDialog::entry() const {
    // The values are matched to the fields of NewInfantEntry by position, so the order here must
    // follow that type. Birth date, time and weight are not part of it; enterInfant reads them
    // from their boxes.
    return {txtLastName->text(),
            txtFirstName->text(),
            txtMiddleName ? txtMiddleName->text() : QString(),
            // The number is stored, checked and shown without the blanks a scanner or a paste left.
            InfantIdentifier(txtMedicalRecordNumber->text()),
            txtAccountNumber ? txtAccountNumber->text() : QString(),
            dtAdmitDate->date(),
            tmAdmitTime->time()};
}

} // namespace tavrel

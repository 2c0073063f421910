/*
 * Runs the dialogs that change, delete, discharge and enter an infant's hospital admission and
 * keep its department stays and locations. They take the infant and admission from the globals
 * gCurrentPatientID and gCurrentAdmitID, and a press that stores values copies its boxes into an
 * InfantHospitalStay before calling one of that record's write methods. The record leaves refusals
 * in the shared gInfantHospitalStayErrors, which has to be looked at right after the write.
 * Changes are compared with the stored row under a lock; delete, discharge, end and admit presses
 * can be asked later whether they were stored after all.
 */
#include "records/AdmissionScreens.h"
#include "data/TypedNumbers.h"

#include "core/AccessLevels.h"
#include "core/BoxesAsRead.h"
#include "core/DateBox.h"
#include "core/Globals.h"
#include "core/TimeBox.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/LostCommit.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "records/ClassModuleErrors.h"
#include "records/InfantHospitalStay.h"
#include "records/RecordValue.h"
#include "records/StayValues.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <utility>

namespace tavrel {
namespace {

using stay_values::isBlank;

// Used by the date boxes and by dateShown, whose text is compared with those boxes when a save
// looks for changes. Both sides have to keep one format: 5 March 2024 is 03/05/2024 in either.
const QString kDateFormat = QStringLiteral("MM/dd/yyyy");

// A moment as the stay screens show it, with its time also at midnight.
QString momentText(const QDateTime& moment) {
    // An invalid moment, such as a Null column turned into a QDateTime, gives an empty text, so
    // callers can pass a value on without testing it.
    return moment.isValid() ? moment.toString(QStringLiteral("MM/dd/yyyy HH:mm")) : QString();
}

// What the stay record refused, one reason a line; its own texts for the
// failures it words as a whole.
QString stayRefusals() {
    // The list belongs to the last call made on a stay, so this has to run before another such
    // call. The first entry is read without asking whether there is one: callers come here after
    // seeing a count above 0.
    const InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    const QString first = errors.Item(1L)->ErrorField();
    if (first == QLatin1String("DatabaseKeyGen") || first == QLatin1String("CriticalError")) return ClassModuleErrorText();
    QStringList lines;
    for (const auto& item : errors) lines << item->ErrorMessage();
    return lines.join(QStringLiteral("\r\n"));
}

// A box as the user sees it: a list by its text, an empty box as "blank".
QString boxShown(const QWidget* box) {
    // This wording is meant for messages. Whether a box has changed is decided on ShownText
    // instead, which is why sentBoxes keeps both texts for a box.
    const auto* list = qobject_cast<const QComboBox*>(box);
    const QString text = list ? list->currentText() : ShownText(box);
    return text.trimmed().isEmpty() ? QStringLiteral("blank") : text;
}

// Boxes of a press whose lost save is found stored that were changed since it
// was sent, one line each with what is stored (what it sent); empty when none.
// A change made since is told, never dropped without a word.
QStringList changedSinceSent(const std::vector<std::pair<QWidget*, QString>>& boxes,
                             const std::vector<std::pair<QString, QString>>& sent) {
    // Boxes and sent texts are matched by position, so both have to come from the same box list in
    // the same order. With nothing sent the loop does not run and no box counts as changed. An end
    // date sent as 03/05/2024 and since set to 03/06/2024 gives "End Date: 03/06/2024 (stored:
    // 03/05/2024)".
    QStringList lines;
    for (size_t i = 0; i < boxes.size() && i < sent.size(); ++i)
        if (!SameBoxValue(boxes[i].first, ShownText(boxes[i].first), sent[i].first))
            lines << QStringLiteral("%1: %2 (stored: %3)").arg(boxes[i].second, boxShown(boxes[i].first), sent[i].second);
    return lines;
}

// Has to be called before the press is sent, while the boxes still hold what goes out; afterwards
// the user can edit them. The first text of a pair serves the comparison in changedSinceSent, the
// second the words "stored: ..." in its message.
std::vector<std::pair<QString, QString>> sentBoxes(const std::vector<std::pair<QWidget*, QString>>& boxes) {
    std::vector<std::pair<QString, QString>> sent;
    for (const auto& box : boxes) sent.emplace_back(ShownText(box.first), boxShown(box.first));
    return sent;
}

// Builds the heading the screens show and the text the delete question repeats. The name and
// record number come from a query of its own, limited to the site by gOrgID; an infant not found
// leaves both parts empty and the rest of the caption still appears.
QString admissionCaption(const InfantHospitalStay& stay) {
    const PgResult infant = DE1().CNN1.exec(
        QStringLiteral("select concat_ws(' ', FirstName, LastName), MedicalRecordNumber from Infants "
                       "where OrgID = $1 and PatientID = $2"),
        {gOrgID, stay.InfantID()});
    const QString name = infant.rows() ? infant.text(0, 0) : QString();
    const QString mrn = infant.rows() ? infant.text(0, 1) : QString();
    // Date and time are stored as two values. The time's own date part is dropped and its clock
    // time laid over the admit date: 03/05/2024 and 14:30 give 03/05/2024 14:30. A blank time
    // leaves the time of day the date value already has. The discharge below is put together the
    // same way.
    QDateTime admitted = stay.AdmitDate().toDateTime();
    if (const QVariant time = stay.AdmitTime(); !isBlank(time)) admitted.setTime(time.toDateTime().time());
    QString text = QStringLiteral("%1 (MRN %2), admitted %3").arg(name, mrn, momentText(admitted));
    if (!isBlank(stay.DischargeDate())) {
        QDateTime discharged = stay.DischargeDate().toDateTime();
        if (!isBlank(stay.DischargeTime())) discharged.setTime(stay.DischargeTime().toDateTime().time());
        text += QStringLiteral(", discharged ") + momentText(discharged);
    }
    return text;
}

// Loads the current admission of the current patient; false (and says so) when
// there is none, and the screen then closes unshown (a press stores nothing).
bool loadCurrentAdmission(InfantHospitalStay& stay, bool press = false) {
    // An infant merged away (its admissions went with it, keeping their ids)
    // or deleted meanwhile: where it went, never another infant's admission.
    if (gCurrentPatientID > 0) {
        const std::int32_t infant = std::int32_t(gCurrentPatientID);
        // The press flag only chooses which function words the refusal. With either one an empty
        // text means that loading goes on, and any other text is shown and ends it.
        if (const QString gone = press ? GoneInfantText(DE1().CNN1, gOrgID, infant)
                                       : InfantGoneOpeningText(DE1().CNN1, gOrgID, infant);
            !gone.isEmpty()) {
            MsgBox(gone, vbOKOnly, QStringLiteral("Information Message"));
            return false;
        }
    }
    // Both ids have to be set before the retrieve, which takes no arguments and works on the
    // record as it stands. With no current admission, as after Delete has set gCurrentAdmitID to
    // 0, the read is left out and the message below follows.
    stay.setInfantID(static_cast<std::int32_t>(gCurrentPatientID));
    stay.setAdmitID(gCurrentAdmitID);
    if (gCurrentAdmitID > 0) stay.RetrieveHospitalAdmitDischageData();
    // The retrieve's outcome is judged by the admission id the record holds afterwards: above 0
    // counts as found. admissionNow uses the same test.
    if (gCurrentAdmitID > 0 && stay.AdmitID().toLongLong() > 0) return true;
    MsgBox(QStringLiteral("The patient has no admission to work on."), vbOKOnly, QStringLiteral("Information Message"));
    return false;
}

// The condition becomes part of the SQL text, so callers pass a fixed literal. The id is kept as
// item data and shown in brackets after the name, which tells two people of the same name apart;
// sorting by name and then id keeps such a pair in a steady order. The empty first item stands for
// no choice.
void fillStaff(QComboBox* combo, const QString& condition) {
    combo->clear();
    combo->addItem(QString(), QString());
    const PgResult staff = DE1().CNN1.exec(
        QStringLiteral("select MedicalStaffID, concat_ws(', ', LastName, FirstName) from MedicalStaff "
                       "where Active <> 0 and ") + condition + QStringLiteral(" order by 2, 1"));
    for (int row = 0; row < staff.rows(); ++row)
        combo->addItem(staff.text(row, 1) + QStringLiteral(" (") + staff.text(row, 0) + u')', staff.text(row, 0));
}

// Answers the id behind the current item, not the text the user sees. The empty first item gives
// an empty string, and so does a list with no current item, because QComboBox then returns an
// invalid value.
QString chosen(const QComboBox* combo) { return combo->currentData().toString(); }

// Who referred the infant, by description as the birth record lists it.
void fillReferrals(QComboBox* combo) {
    // Unlike the staff and code lists this one gets no empty item, so it stands on Unknown until
    // Form_Load shows the stored code. The one-letter code is the item data and is what a save
    // writes.
    const std::pair<const char*, const char*> referrals[] = {{"U", "Unknown"}, {"O", "Obstetrician"}, {"P", "Pediatrician"}};
    for (const auto& [code, description] : referrals) combo->addItem(QString::fromLatin1(description), QString::fromLatin1(code));
}

// Spaces alone count as empty and are stored as Null, not as an empty text; " 123 " goes on as
// "123". Weights take this way too: they reach the record as text, without being read as numbers
// here.
QVariant textOrNull(const QLineEdit* edit) {
    const QString text = edit->text().trimmed();
    return text.isEmpty() ? NullValue() : QVariant(text);
}

// A stored value as its box shows it: a number in plain digits, never an exponent.
QString shown(const QVariant& value) {
    // Form_Load fills boxes with this text and the save compares them with the same text of the
    // value stored by then. Both must go through this function, or a number written in two ways
    // would look like a change.
    if (isBlank(value)) return QString();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) return StoredNumberText(value.toDouble());
    return value.toString();
}

// A date box that may be empty, as its text reads: Null when empty or no date it takes.
QVariant dateOrNull(const QLineEdit* edit) {
    const QString typed = edit->text().trimmed();
    const std::optional<QDate> read = ReadTypedDate(typed);
    // Both tests have to pass: a date must be read from the text, and TypedDateRefusal must have
    // no objection to it. A refused text gives Null just as an empty box does, so this result
    // alone cannot tell the two apart; typedDateOrNull can.
    return read && TypedDateRefusal(typed, kDateFormat).isEmpty() ? QVariant(makeDateTime(*read)) : NullValue();
}

// A date box that may be empty: Null when empty, the date typed, or false
// after telling the user that the text is no date the box takes (the text
// stays to be corrected).
bool typedDateOrNull(QLineEdit* edit, QVariant& date) {
    date = dateOrNull(edit);
    const QString typed = edit->text().trimmed();
    // Null with a text in the box means a refused date. A caller has to stop when this returns
    // false: the save reads the box again through dateOrNull, which would turn the refused text
    // into Null and so clear the stored date.
    if (typed.isEmpty() || !isBlank(date)) return true;
    MsgBox(TypedDateRefusal(typed, kDateFormat), vbOKOnly, QStringLiteral("Error Message"));
    edit->setFocus();
    edit->selectAll();
    return false;
}

// A stored date or time of day as its box shows it.
QString dateShown(const QVariant& value) { return isBlank(value) ? QString() : value.toDate().toString(kDateFormat); }
// Seconds are left out, as in the time boxes: a stored 14:30:45 is compared as 14:30.
QString timeShown(const QVariant& value) {
    return isBlank(value) ? QString() : value.toDateTime().time().toString(QStringLiteral("HH:mm"));
}

// The referral as its list shows it; a Null one (the property raises on it) shows as nothing.
QString referralShown(const InfantHospitalStay& stay) {
    try {
        // Only a RuntimeError is taken for the Null case; other exceptions go on to the caller.
        return stay.InfantReferredBy();
    } catch (const RuntimeError&) {
        return {};
    }
}

// The admission as stored now, its infant's row held until the save's
// transaction ends; the infant or admission gone raises (LockAdmissionRows).
std::unique_ptr<InfantHospitalStay> admissionNow(const InfantHospitalStay& read) {
    // Needs the caller's transaction to be open already, since that is what holds the lock. The
    // lock has to come before the read: the other way round, another workstation could change the
    // row in between, and the save would be compared with values no longer stored.
    LockAdmissionRows(DE1().CNN1, gOrgID, read.InfantID(), stay_values::boundId(read.AdmitID()));
    // A fresh record is filled, so the one the screen loaded keeps its ids and values for the
    // refusal text and for another press. The result is null when the read leaves no admission id,
    // and callers have to test for that.
    auto stay = std::make_unique<InfantHospitalStay>();
    stay->setInfantID(read.InfantID());
    stay->setAdmitID(read.AdmitID());
    stay->RetrieveHospitalAdmitDischageData();
    if (stay->AdmitID().toLongLong() <= 0) return nullptr;
    return stay;
}

// Why a screen's save cannot be stored under the infant and admission it
// shows: the infant merged into another chart or deleted, or the admission
// deleted at another workstation; "" while both are stored.
QString goneText(std::int32_t infant, const QVariant& admission) {
    // The infant is asked about first because a merge moves its admissions to the other chart
    // under their old ids. The query below also looks for the infant's id, so it would find
    // nothing for a moved admission and the user would be told that it was deleted.
    if (QString gone = GoneInfantText(DE1().CNN1, gOrgID, infant); !gone.isEmpty()) return gone;
    if (DE1().CNN1.exec(QStringLiteral("select 1 from InfantAdmits where OrgID = $1 and AdmitID = $2 and PatientID = $3"),
                        {gOrgID, stay_values::boundId(admission), infant})
            .rows())
        return {};
    return QStringLiteral("The admission this screen shows has been deleted at another workstation.  Nothing was "
                          "saved.");
}

// The refusal of a save that found its record changed or gone meanwhile.
QString changedOrGoneText(std::int32_t infant, const QVariant& admission) {
    // Used when a comparison with the stored row has failed. A missing infant or admission is the
    // stronger reason and is named first; while both are still stored, what remains is that
    // another workstation changed the values.
    const QString gone = goneText(infant, admission);
    return gone.isEmpty() ? kChangedMeanwhileText : gone;
}

// What the boxes of Change Admission show of a stored admission.
BoxesAsRead::Stored changeShows(const frmAdmissionChange& s, const InfantHospitalStay& stay) {
    // The texts must be made the way Form_Load fills the same boxes, and the list extended with
    // any box the save writes; otherwise a difference would be found where there is none, or
    // missed. The attending box here stands for AdmitDocID, while on Change Admission in Full the
    // box of that name stands for DoctorIDPrimary and AdmitDocID has a box of its own.
    return {{s.dtAdmitDate, dateShown(stay.AdmitDate())},
            {s.tmAdmitTime, timeShown(stay.AdmitTime())},
            {s.cboAttending, stay.AdmitDocID()},
            {s.cboResident, stay.ResidentID()},
            {s.cboPediatrician, stay.DoctorIDPediatrician()},
            {s.cboReferredBy, referralShown(stay)},
            {s.txtDateTeamReturned, dateShown(stay.InfantDateTeamReturned())},
            {s.cboHospTransFrom, shown(stay.HospTransFrom())},
            {s.txtAccountNumber, shown(stay.AccountNumber())},
            {s.txtAdmitWeight, shown(stay.AdmitWeight())},
            {s.txtWorkingWeight, shown(stay.AdmitWorkingWeight())}};
}

} // namespace

// ------------------------------------------------------------------ change

frmAdmissionChange::frmAdmissionChange(QWidget* parent) : Screen(parent) {
    // Form_Load and the save hand this name to RunGuarded together with their own.
    setObjectName(QStringLiteral("frmAdmissionChange"));
    setWindowTitle(QStringLiteral("Change Admission   -  LOGGED IN USERID: ") + gUserID);
    lblAdmission = createControl<QLabel>("lblAdmission");
    dtAdmitDate = createControl<DateBox>("dtAdmitDate");
    dtAdmitDate->setDisplayFormat(kDateFormat);
    dtAdmitDate->setCalendarPopup(true);
    tmAdmitTime = createControl<TimeBox>("tmAdmitTime");
    tmAdmitTime->setDisplayFormat(QStringLiteral("HH:mm"));
    cboAttending = createControl<QComboBox>("cboAttending");
    cboResident = createControl<QComboBox>("cboResident");
    cboPediatrician = createControl<QComboBox>("cboPediatrician");
    cboReferredBy = createControl<QComboBox>("cboReferredBy");
    // The referral codes are fixed and can be filled in once here. The staff and hospital lists
    // come from the database and wait for Form_Load, which runs guarded.
    fillReferrals(cboReferredBy);
    txtDateTeamReturned = createControl<QLineEdit>("txtDateTeamReturned");
    txtDateTeamReturned->setPlaceholderText(QStringLiteral("mm/dd/yyyy"));
    cboHospTransFrom = createControl<QComboBox>("cboHospTransFrom");
    txtAccountNumber = createControl<QLineEdit>("txtAccountNumber");
    txtAdmitWeight = createControl<QLineEdit>("txtAdmitWeight");
    txtWorkingWeight = createControl<QLineEdit>("txtWorkingWeight");
    // The meanings agree with how the save reads these boxes: the date through dateOrNull, the
    // account number trimmed by textOrNull.
    SetBoxMeaning(txtDateTeamReturned, BoxMeaning::Date);
    SetBoxMeaning(txtAdmitWeight, BoxMeaning::Number);
    SetBoxMeaning(txtWorkingWeight, BoxMeaning::Number);
    SetBoxMeaning(txtAccountNumber, BoxMeaning::TrimmedText);
    cmdSave = createControl<QPushButton>("cmdSave", QStringLiteral("&Save"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Admit Date:"), dtAdmitDate);
    form->addRow(QStringLiteral("Admit Time:"), tmAdmitTime);
    form->addRow(QStringLiteral("Attending:"), cboAttending);
    form->addRow(QStringLiteral("Resident / NNP:"), cboResident);
    form->addRow(QStringLiteral("Pediatrician:"), cboPediatrician);
    form->addRow(QStringLiteral("Referred By:"), cboReferredBy);
    form->addRow(QStringLiteral("Date Team Returned:"), txtDateTeamReturned);
    form->addRow(QStringLiteral("Transferred From:"), cboHospTransFrom);
    form->addRow(QStringLiteral("Account Number:"), txtAccountNumber);
    form->addRow(QStringLiteral("Admit Weight (g):"), txtAdmitWeight);
    form->addRow(QStringLiteral("Working Weight (g):"), txtWorkingWeight);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblAdmission);
    layout->addLayout(form);
    layout->addLayout(createButtonRow({cmdSave, cmdCancel}));
    // The screen is the context object of both connections, so Qt ends them with it and the
    // captured pointer is not used afterwards.
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// Defined here, where InfantHospitalStay is a complete type, because deleting the record held by
// mStay needs its full definition. The other screens' destructors stand in this file in the same
// way.
frmAdmissionChange::~frmAdmissionChange() = default;

// The order of the steps matters. The admission is loaded first, then each list is filled before
// its stored id is shown in it, since filling clears the list. The texts are noted in mRead last,
// once all boxes show what is stored.
void frmAdmissionChange::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        mStay = std::make_unique<InfantHospitalStay>();
        if (!loadCurrentAdmission(*mStay)) {
            // The user has already been told why by loadCurrentAdmission. Save is switched off as
            // well as the screen closed, because mStay exists at this point and the save's own
            // test for a missing record would let a press through.
            cmdSave->setEnabled(false);
            Unload();
            return;
        }
        InfantHospitalStay& stay = *mStay;
        // This sets the button once, at opening. The save asks MayWrite again when it is pressed.
        cmdSave->setEnabled(WritesAtHandedLevel(*this));
        lblAdmission->setText(admissionCaption(stay));
        dtAdmitDate->setDate(stay.AdmitDate().toDate());
        if (!isBlank(stay.AdmitTime())) tmAdmitTime->setTime(stay.AdmitTime().toDateTime().time());
        fillStaff(cboAttending, QStringLiteral("StaffCategory = 'D'"));
        // The attending and pediatrician lists take staff of category D; this one takes all active
        // staff who have any category. The coalesce and rtrim make a Null category and one of
        // blanks both count as none.
        fillStaff(cboResident, QStringLiteral("rtrim(coalesce(StaffCategory, '')) <> ''"));
        fillStaff(cboPediatrician, QStringLiteral("StaffCategory = 'D'"));
        ShowStoredInList(cboAttending, stay.AdmitDocID());
        ShowStoredInList(cboResident, stay.ResidentID());
        ShowStoredInList(cboPediatrician, stay.DoctorIDPediatrician());
        ShowStoredInList(cboReferredBy, referralShown(stay));
        // Filled by hand because its items show the name alone, where fillCodes would add the id.
        // The id is still the item data, so chosen() works on this list as on the others.
        cboHospTransFrom->clear();
        cboHospTransFrom->addItem(QString(), QString());
        const PgResult hospitals =
            DE1().CNN1.exec(QStringLiteral("select HospitalID, Name from Hospitals where Active <> 0 order by Name, HospitalID"));
        for (int row = 0; row < hospitals.rows(); ++row) cboHospTransFrom->addItem(hospitals.text(row, 1), hospitals.text(row, 0));
        ShowStoredInList(cboHospTransFrom, shown(stay.HospTransFrom()));
        const QVariant returned = stay.InfantDateTeamReturned();
        txtDateTeamReturned->setText(isBlank(returned) ? QString() : returned.toDate().toString(kDateFormat));
        txtAccountNumber->setText(shown(stay.AccountNumber()));
        txtAdmitWeight->setText(shown(stay.AdmitWeight()));
        txtWorkingWeight->setText(shown(stay.AdmitWorkingWeight()));
        // This is the starting point for the save: userChanged and takeStoredNow work from the
        // texts noted here. Clearing first drops what an earlier load left.
        mRead.clear();
        mRead.read(changeShows(*this, stay));
    });
}

// Checks the typed dates and times first, then locks and reads the admission again, compares it
// with what the screen read, sets the values and writes them. Commit is reached only when neither
// the comparison nor the record refuses; a refusal is carried out of the block as a text.
void frmAdmissionChange::cmdSave_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdSave_Click"), [&] {
        if (!mStay || !MayWrite(*this)) return;
        // The date read here serves as a check and is not the one saved. The value is read from
        // the box again below, because the comparison may first put another workstation's date
        // into it.
        if (QVariant returned; !typedDateOrNull(txtDateTeamReturned, returned)) return;
        if (!CheckTypedMoments({dtAdmitDate, tmAdmitTime})) return;
        // Compared with what is stored now and written in one transaction; the
        // message waits until it has ended.
        QString refusal;
        {
            TransactionScope transaction(DE1().CNN1, QStringLiteral("admission_change"));
            const std::unique_ptr<InfantHospitalStay> now = admissionNow(*mStay);
            // Does two things at once. A box the user left alone takes the value stored now, and a
            // value changed both here and at another workstation makes it return false. If the
            // user corrected the weight while someone else changed the resident, the box takes the
            // new resident and the save keeps both changes; if both changed the weight, the save
            // is refused.
            if (!now || !mRead.takeStoredNow(changeShows(*this, *now))) {
                // The ids come from mStay because the record read just now may be null on this
                // path.
                refusal = changedOrGoneText(mStay->InfantID(), mStay->AdmitID());
            } else {
                // From here on the values go into the record read under the lock, not into mStay,
                // so a refused write leaves the screen's own record as it was loaded.
                InfantHospitalStay& stay = *now;
                stay.setAdmitDate(makeDateTime(dtAdmitDate->date()));
                stay.setAdmitTime(timeOnZeroDate(tmAdmitTime->time()));
                stay.setAdmitDocID(chosen(cboAttending));
                stay.setResidentID(chosen(cboResident));
                stay.setDoctorIDPediatrician(chosen(cboPediatrician));
                stay.setInfantReferredBy(chosen(cboReferredBy));
                // Read after the stored values were taken: a box left as read may show another's change.
                stay.setInfantDateTeamReturned(dateOrNull(txtDateTeamReturned));
                // No hospital chosen is stored as Null. The staff setters above are handed the
                // empty text itself.
                const QString from = chosen(cboHospTransFrom);
                stay.setHospTransFrom(from.isEmpty() ? NullValue() : QVariant(from));
                stay.setAccountNumber(textOrNull(txtAccountNumber));
                // A weight left as read keeps the value stored now, whatever digits its text could not carry.
                if (mRead.userChanged(txtAdmitWeight)) stay.setAdmitWeight(textOrNull(txtAdmitWeight));
                if (mRead.userChanged(txtWorkingWeight)) stay.setAdmitWorkingWeight(textOrNull(txtWorkingWeight));
                stay.setUpdatedBy(gUserID);
                // A new moment takes the admission's first department stay, location and vitals along.
                gMoveAdmitDependents = true;
                stay.HospitalAdmitUpdateGeneral();
                gMoveAdmitDependents = false;
                // The record reports a refusal in the shared list and returns normally, so the
                // list decides whether to commit. Without this test a refused change would be
                // committed as if it had gone through.
                if (gInfantHospitalStayErrors->count() > 0) refusal = stayRefusals();
                else transaction.commit();
            }
        }
        // A message box waits for the user. Shown inside the block above, it would keep the
        // transaction open and the infant's row locked for as long as it stood on the screen.
        if (!refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        // Accepted marks a stored change; Cancel unloads without giving a result.
        Unload(QDialog::Accepted);
    });
    // The reset inside the block is skipped when the update raises, so the flag is cleared here as
    // well. It is a global: left set, it would also hold for the next admission update, whichever
    // screen makes it.
    gMoveAdmitDependents = false;
}

void frmAdmissionChange::cmdCancel_Click() { Unload(); }

// ------------------------------------------------------------------ delete

frmAdmissionDelete::frmAdmissionDelete(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmAdmissionDelete"));
    setWindowTitle(QStringLiteral("Delete Admission   -  LOGGED IN USERID: ") + gUserID);
    lblAdmission = createControl<QLabel>("lblAdmission");
    lblAdmission->setWordWrap(true);
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("&Delete Admission"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("&Cancel"));
    // Enter never deletes clinical data: it cancels.
    cmdDelete->setAutoDefault(false);
    // Both settings are needed. In a QDialog a push button with autoDefault acts as the default
    // while it has the focus, so naming Cancel the default would not by itself keep Enter from
    // pressing Delete.
    cmdCancel->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblAdmission);
    layout->addLayout(createButtonRow({cmdDelete, cmdCancel}));
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

frmAdmissionDelete::~frmAdmissionDelete() = default;

void frmAdmissionDelete::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        mStay = std::make_unique<InfantHospitalStay>();
        if (!loadCurrentAdmission(*mStay)) {
            cmdDelete->setEnabled(false);
            Unload();
            return;
        }
        lblAdmission->setText(admissionCaption(*mStay));
        cmdDelete->setEnabled(WritesAtHandedLevel(*this));
        // The space bar presses the button that has the focus, so the focus is put on Cancel too.
        cmdCancel->setFocus();
    });
}

// Settles an earlier press first, then asks the user, then deletes. Asking first would have the
// user confirm the deletion of an admission that may already be gone.
void frmAdmissionDelete::cmdDelete_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdDelete_Click"), [&] {
        if (!mStay || !MayWrite(*this)) return;
        // Shared by the press that deletes and by a later press that finds the deletion already
        // stored. The current admission is cleared first, so that another screen's
        // loadCurrentAdmission reports that there is none instead of looking for the deleted one.
        const auto deleted = [this] {
            gCurrentAdmitID = 0;
            MsgBox(QStringLiteral("The admission was deleted."), vbOKOnly, QStringLiteral("Information Message"));
            Unload(QDialog::Accepted);
        };
        // The last Delete, its COMMIT's answer lost: found stored, the admission is gone.
        if (mSentDelete.foundStored()) {
            deleted();
            return;
        }
        // The second button, No, is the default, and any answer but Yes leaves everything as it
        // is. The caption is repeated in the question so that the user sees which infant and
        // admission it is about.
        if (MsgBox(QStringLiteral("Delete this admission with its department stays, discharge information, "
                                  "admission data (also of each day), flowsheet documents, location history and the "
                                  "admission's own measurement (a measurement it joined, such as the birth measurement, "
                                  "keeps its own values)?\r\n\r\n") + lblAdmission->text(),
                   vbYesNo + vbQuestion + vbDefaultButton2, QStringLiteral("Delete Admission")) != vbYes)
            return;
        // Run through send so that, if the COMMIT's answer is lost, the next press can ask
        // foundStored instead of deleting again. A refusal by the record does not raise; it shows
        // in the list tested below.
        mSentDelete.send([this] { mStay->HospitalAdmitDelete(); });
        if (gInfantHospitalStayErrors->count() > 0) {
            MsgBox(stayRefusals(), vbOKOnly, QStringLiteral("Delete Error Message"));
            return;
        }
        deleted();
    });
}

void frmAdmissionDelete::cmdCancel_Click() { Unload(); }

// ------------------------------------------------------------------ shared by the stay screens

namespace {

// The unit's own service: the first of the site's departments by its sort order.
QVariant ownServiceDepartment() {
    // Null when the site has marked no department; a Null mark counts as not marked. The id as
    // second sort key makes the pick the same each time, even when two departments share a sort
    // order. Admit proposes this department, and Discharge hands it to the record.
    const PgResult department = DE1().CNN1.exec(QStringLiteral("select DepartmentID from Departments where OrgID = $1 "
                                                               "and coalesce(OurService, 0) <> 0 "
                                                               "order by SortOrder, DepartmentID limit 1"),
                                                {gOrgID});
    return department.rows() ? department.value(0, 0) : NullValue();
}

// Fills a choice list of a code table: an empty first item, then "name (id)" answering the id.
void fillCodes(QComboBox* combo, const QString& sql, const QVariantList& values = {}) {
    // The query has to give the id in its first column and the name in its second; values become
    // its parameters. A row with id 12 and name North shows as "North (12)", one with a blank name
    // as "12", and both answer 12.
    combo->clear();
    combo->addItem(QString(), QString());
    const PgResult codes = DE1().CNN1.exec(sql, values);
    for (int row = 0; row < codes.rows(); ++row) {
        const QString name = codes.text(row, 1).trimmed();
        combo->addItem(name.isEmpty() ? codes.text(row, 0) : name + QStringLiteral(" (") + codes.text(row, 0) + u')',
                       codes.text(row, 0));
    }
}

// For setters that are to get Null when nothing is chosen, where chosen() alone would hand them an
// empty text. Trimming only decides whether the id is blank; the id itself is passed on as it
// stands.
QVariant chosenOrNull(const QComboBox* combo) {
    const QString id = chosen(combo);
    return id.trimmed().isEmpty() ? NullValue() : QVariant(id);
}

// Hands back the box it was given, so that a constructor can create and set up a date box in one
// expression.
DateBox* dateBox(DateBox* box) {
    box->setDisplayFormat(kDateFormat);
    box->setCalendarPopup(true);
    return box;
}

TimeBox* timeBox(TimeBox* box) { return box; }

// The server's present minute.
QDateTime presentMinute() {
    // Taken from the server, so a wrong clock at the workstation does not matter. Seconds are cut
    // off, 14:30:45 becoming 14:30:00, so the proposed moment agrees with a box that shows minutes
    // and is not later than the server's own time, which the location transfer checks.
    const QDateTime now = GetServerDateTime();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()), now.timeSpec());
}

const QString kRefusalTitle = QStringLiteral("Error Message");

} // namespace

// ------------------------------------------------------------------ hospital discharge

frmHospitalDischarge::frmHospitalDischarge(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmHospitalDischarge"));
    setWindowTitle(QStringLiteral("Hospital Discharge   -  LOGGED IN USERID: ") + gUserID);
    lblAdmission = createControl<QLabel>("lblAdmission");
    lblAdmission->setWordWrap(true);
    dtDischargeDate = dateBox(createControl<DateBox>("dtDischargeDate"));
    tmDischargeTime = timeBox(createControl<TimeBox>("tmDischargeTime"));
    cboDischargeDoctor = createControl<QComboBox>("cboDischargeDoctor");
    cboDoctorOfRecord = createControl<QComboBox>("cboDoctorOfRecord");
    cboDisposition = createControl<QComboBox>("cboDisposition");
    cboDisposition->addItem(QString(), QString());
    // The code serves as both the text and the data of its item. Like the referral list, this one
    // is fixed and needs no database.
    for (const char* code : {"Home", "OtherHosp", "LTCare", "OthrAgncy", "OtherDept", "Died"})
        cboDisposition->addItem(QString::fromLatin1(code), QString::fromLatin1(code));
    cboLongTermProvider = createControl<QComboBox>("cboLongTermProvider");
    cboOtherAgency = createControl<QComboBox>("cboOtherAgency");
    cboToDepartment = createControl<QComboBox>("cboToDepartment");
    cboToHospital = createControl<QComboBox>("cboToHospital");
    txtAgencyContactName = createControl<QLineEdit>("txtAgencyContactName");
    txtAgencyContactPhone = createControl<QLineEdit>("txtAgencyContactPhone");
    txtCauseOfDeath = createControl<QLineEdit>("txtCauseOfDeath");
    cmdDischarge = createControl<QPushButton>("cmdDischarge", QStringLiteral("&Discharge"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Discharge Date:"), dtDischargeDate);
    form->addRow(QStringLiteral("Discharge Time:"), tmDischargeTime);
    form->addRow(QStringLiteral("Discharging Doctor:"), cboDischargeDoctor);
    form->addRow(QStringLiteral("Doctor of Record:"), cboDoctorOfRecord);
    form->addRow(QStringLiteral("Disposition:"), cboDisposition);
    form->addRow(QStringLiteral("Long Term Care Provider:"), cboLongTermProvider);
    form->addRow(QStringLiteral("Other Agency:"), cboOtherAgency);
    form->addRow(QStringLiteral("Department:"), cboToDepartment);
    form->addRow(QStringLiteral("Hospital:"), cboToHospital);
    form->addRow(QStringLiteral("Agency Contact Name:"), txtAgencyContactName);
    form->addRow(QStringLiteral("Agency Contact Phone:"), txtAgencyContactPhone);
    form->addRow(QStringLiteral("Cause of Death:"), txtCauseOfDeath);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblAdmission);
    layout->addLayout(form);
    layout->addLayout(createButtonRow({cmdDischarge, cmdCancel}));
    connect(cmdDischarge, &QPushButton::clicked, this, [this] { cmdDischarge_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

frmHospitalDischarge::~frmHospitalDischarge() = default;

// Opens in one of two states. For an open admission it proposes the present minute and the
// admission's attending; for one already discharged those proposals are replaced by the stored
// discharge and the screen can only be read.
void frmHospitalDischarge::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        mStay = std::make_unique<InfantHospitalStay>();
        if (!loadCurrentAdmission(*mStay)) {
            cmdDischarge->setEnabled(false);
            Unload();
            return;
        }
        lblAdmission->setText(admissionCaption(*mStay));
        cmdDischarge->setEnabled(WritesAtHandedLevel(*this));
        const QDateTime now = presentMinute();
        dtDischargeDate->setDate(now.date());
        tmDischargeTime->setTime(now.time());
        fillStaff(cboDischargeDoctor, QStringLiteral("StaffCategory = 'D'"));
        fillStaff(cboDoctorOfRecord, QStringLiteral("StaffCategory = 'D'"));
        // The attending of the admission is the likely doctor of both.
        ShowStoredInList(cboDischargeDoctor, mStay->DoctorIDPrimary());
        ShowStoredInList(cboDoctorOfRecord, mStay->DoctorIDPrimary());
        fillCodes(cboLongTermProvider,
                  QStringLiteral("select LongTermProviderID, Name from LongTermProviders order by Name, LongTermProviderID"));
        fillCodes(cboOtherAgency, QStringLiteral("select OtherAgencyID, Name from OtherAgencies order by Name, OtherAgencyID"));
        fillCodes(cboToDepartment,
                  QStringLiteral("select DepartmentID, DeptName from Departments where OrgID = $1 and Active <> 0 "
                                 "order by SortOrder, DepartmentID"),
                  {gOrgID});
        fillCodes(cboToHospital,
                  QStringLiteral("select HospitalID, Name from Hospitals where Active <> 0 order by Name, HospitalID"));
        // Has to come last. The lists must be filled before stored ids can be shown in them, and
        // the call switches Discharge off after the access level above may have switched it on.
        if (!isBlank(mStay->DischargeDate())) showStoredDischarge();
    });
}

// Called when the screen opens on a discharged admission, and by a press that finds its lost
// discharge stored; in the second case mStay has been loaded again first. It overwrites the boxes,
// so whatever the user typed has to be noted beforehand.
void frmHospitalDischarge::showStoredDischarge() {
    // A discharge already written is shown as stored; there is nothing to discharge again.
    const InfantHospitalStay& stay = *mStay;
    dtDischargeDate->setDate(stay.DischargeDate().toDate());
    if (!isBlank(stay.DischargeTime())) tmDischargeTime->setTime(stay.DischargeTime().toDateTime().time());
    ShowStoredInList(cboDischargeDoctor, stay.DischargeDocID());
    // The discharge checks its doctor of record but keeps none of its own: the
    // stay's doctor of record is its attending.
    ShowStoredInList(cboDoctorOfRecord, stay.DoctorIDPrimary());
    // The disposition reads as a text and raises on a Null one.
    QString disposition;
    // Only this one read stands in the try, so an error from another field still reaches the
    // caller's guard. On a Null disposition the text stays empty.
    try {
        disposition = stay.DischargeDispositionCodeID();
    } catch (const RuntimeError&) {
    }
    ShowStoredInList(cboDisposition, disposition.trimmed());
    ShowStoredInList(cboLongTermProvider, shown(stay.TransLTcareProviderID()).trimmed());
    ShowStoredInList(cboOtherAgency, shown(stay.TransOtherAgencyID()).trimmed());
    ShowStoredInList(cboToDepartment, shown(stay.TransToDeptID()).trimmed());
    ShowStoredInList(cboToHospital, shown(stay.HospitalIDTransferedTo()).trimmed());
    txtAgencyContactName->setText(shown(stay.AgencyContactName()));
    txtAgencyContactPhone->setText(shown(stay.AgencyContactPhone()));
    txtCauseOfDeath->setText(stay.CauseOfDeath());
    // The element type is written out because the boxes are of different classes, and a plain
    // braced list of them would give the compiler no common type.
    for (QWidget* box : std::initializer_list<QWidget*>{dtDischargeDate, tmDischargeTime, cboDischargeDoctor,
                                                       cboDoctorOfRecord, cboDisposition, cboLongTermProvider,
                                                       cboOtherAgency, cboToDepartment, cboToHospital,
                                                       txtAgencyContactName, txtAgencyContactPhone, txtCauseOfDeath})
        box->setEnabled(false);
    cmdDischarge->setEnabled(false);
    cmdCancel->setText(QStringLiteral("C&lose"));
}

// Takes one of three ways. An earlier press found stored, with the boxes unchanged, ends as a
// finished discharge; found stored with changed boxes, it reloads the screen and tells what was
// not saved; otherwise the boxes are checked and sent. Only the last way writes anything.
void frmHospitalDischarge::cmdDischarge_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdDischarge_Click"), [&] {
        if (!mStay || !MayWrite(*this)) return;
        InfantHospitalStay& stay = *mStay;
        const auto discharged = [this] {
            MsgBox(QStringLiteral("The infant was discharged."), vbOKOnly, QStringLiteral("Information Message"));
            Unload(QDialog::Accepted);
        };
        // The last Discharge, its COMMIT's answer lost: found stored, it is done.
        // A box changed since that press is not saved over the stored
        // discharge: the user is told, and the screen shows what is stored.
        if (mSentDischarge.foundStored()) {
            const std::vector<std::pair<QWidget*, QString>> boxes = dischargeBoxes();
            // The changed text is kept here because showStoredDischarge overwrites the boxes
            // below. mSentBoxes was filled from the same dischargeBoxes() list, so a position
            // means the same box in both.
            std::vector<std::pair<size_t, QString>> changed;   // the box, what it showed
            for (size_t i = 0; i < boxes.size() && i < mSentBoxes.size(); ++i)
                if (!SameBoxValue(boxes[i].first, ShownText(boxes[i].first), mSentBoxes[i]))
                    changed.emplace_back(i, boxShown(boxes[i].first));
            if (changed.empty()) {
                discharged();
                return;
            }
            // Loads again into the record the screen already holds, which stay refers to. If the
            // infant or admission is gone, loadCurrentAdmission tells so and the boxes keep what
            // they show.
            if (loadCurrentAdmission(stay, true) && !isBlank(stay.DischargeDate())) showStoredDischarge();
            // The boxes now show the reloaded discharge, so the kept text can be set beside it. A
            // time sent as 14:30 and since changed to 15:00 reads "Discharge Time: 15:00 (stored:
            // 14:30)".
            QStringList lines;
            for (const auto& [i, typed] : changed)
                lines << QStringLiteral("%1: %2 (stored: %3)").arg(boxes[i].second, typed, boxShown(boxes[i].first));
            MsgBox(QStringLiteral("The infant was discharged with what the first Discharge sent; what was changed on "
                                  "the screen since was not saved:\r\n\r\n")
                       + lines.join(QStringLiteral("\r\n"))
                       + QStringLiteral("\r\n\r\nThe screen shows the discharge as stored."),
                   vbOKOnly, QStringLiteral("Information Message"));
            return;
        }
        // Checked only after the earlier press is settled: a discharge that is already stored can
        // be reported whatever the boxes now hold.
        if (!CheckTypedMoments({dtDischargeDate, tmDischargeTime})) return;
        // The department handed over here is the site's own service, not one chosen on the screen.
        // The Department list names where the infant goes and is passed on as TransToDeptID.
        stay.setDeptID(ownServiceDepartment());
        stay.setDischargeDate(makeDateTime(dtDischargeDate->date()));
        stay.setDischargeTime(timeOnZeroDate(tmDischargeTime->time()));
        stay.setDischargeDocID(chosen(cboDischargeDoctor));
        stay.setDoctorIDNeoOfRecord(chosenOrNull(cboDoctorOfRecord));
        stay.setDischargeDispositionCodeID(chosen(cboDisposition));
        stay.setTransLTcareProviderID(chosenOrNull(cboLongTermProvider));
        stay.setTransOtherAgencyID(chosenOrNull(cboOtherAgency));
        stay.setTransToDeptID(chosenOrNull(cboToDepartment));
        stay.setHospitalIDTransferedTo(chosenOrNull(cboToHospital));
        stay.setAgencyContactName(textOrNull(txtAgencyContactName));
        stay.setAgencyContactPhone(textOrNull(txtAgencyContactPhone));
        stay.setCauseOfDeath(txtCauseOfDeath->text().trimmed());
        stay.setUpdatedBy(gUserID);
        // The discharge ends the admission shown, and only while it is still the
        // open one: one another workstation discharged (and perhaps followed with
        // another admission) meanwhile is not ended again, nor its successor.
        QString refusal;
        // Noted before the send, while the boxes still hold what goes out. If the send raises
        // because the answer was lost, the next press needs these texts to tell what was changed
        // since.
        mSentBoxes.clear();
        for (const auto& box : dischargeBoxes()) mSentBoxes.push_back(ShownText(box.first));
        // The whole transaction, its commit included, runs inside send, so that foundStored can be
        // asked about it at the next press. The lambda works by reference and leaves its result in
        // refusal.
        mSentDischarge.send([&] {
            TransactionScope transaction(DE1().CNN1, QStringLiteral("hospital_discharge_screen"));
            // Taken before the question whether the admission is open. Otherwise another save that
            // locks the same rows could discharge it between the question and the write.
            LockAdmissionRows(DE1().CNN1, gOrgID, stay.InfantID(), stay_values::boundId(stay.AdmitID()));
            // Open means that the admission is still this infant's and has no row in
            // InfantDischarges. No row back therefore covers an admission discharged meanwhile as
            // well as one no longer found under this infant, and changedOrGoneText chooses the
            // words.
            const PgResult open = DE1().CNN1.exec(
                QStringLiteral("select 1 from InfantAdmits a where a.OrgID = $1 and a.PatientID = $2 and a.AdmitID = $3 "
                               "and not exists (select 1 from InfantDischarges d where d.OrgID = a.OrgID "
                               "and d.AdmitID = a.AdmitID)"),
                {gOrgID, stay.InfantID(), stay_values::boundId(stay.AdmitID())});
            if (open.rows() == 0) {
                refusal = changedOrGoneText(stay.InfantID(), stay.AdmitID());
            } else {
                stay.HospitalDischarge();
                if (gInfantHospitalStayErrors->count() > 0) {
                    refusal = stayRefusals();
                    // The record names the open stay; the user also needs the way to end it.
                    for (const auto& item : *gInfantHospitalStayErrors)
                        if (item->ErrorField() == QLatin1String("OpenDeptStay")) {
                            refusal += QStringLiteral("\r\n\r\nEnd it with End Stay on the chart's Department Stays "
                                                      "screen, then discharge again.");
                            // One hint is enough, however many open stays the record names.
                            break;
                        }
                } else {
                    transaction.commit();
                }
            }
        });
        // An empty text here means that the commit was reached. An exception in the send leaves
        // the handler before this line, so it cannot pass for success.
        if (!refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, kRefusalTitle);
            return;
        }
        discharged();
    });
}

void frmHospitalDischarge::cmdCancel_Click() { Unload(); }

// Calls have to give the same boxes in the same order, because mSentBoxes is matched with them by
// position. A box added to the screen belongs here too, or a change made to it after a lost press
// would go untold, and also in the list that showStoredDischarge disables.
std::vector<std::pair<QWidget*, QString>> frmHospitalDischarge::dischargeBoxes() const {
    return {{dtDischargeDate, QStringLiteral("Discharge Date")},
            {tmDischargeTime, QStringLiteral("Discharge Time")},
            {cboDischargeDoctor, QStringLiteral("Discharging Doctor")},
            {cboDoctorOfRecord, QStringLiteral("Doctor of Record")},
            {cboDisposition, QStringLiteral("Disposition")},
            {cboLongTermProvider, QStringLiteral("Long Term Care Provider")},
            {cboOtherAgency, QStringLiteral("Other Agency")},
            {cboToDepartment, QStringLiteral("Department")},
            {cboToHospital, QStringLiteral("Hospital")},
            {txtAgencyContactName, QStringLiteral("Agency Contact Name")},
            {txtAgencyContactPhone, QStringLiteral("Agency Contact Phone")},
            {txtCauseOfDeath, QStringLiteral("Cause of Death")}};
}

// ------------------------------------------------------------------ admission change in full

frmAdmissionUpdate::frmAdmissionUpdate(QWidget* parent) : Screen(parent) {
    // Differs from Change Admission in its fields: it has the admitting doctor and the admission
    // type besides, and no working weight.
    setObjectName(QStringLiteral("frmAdmissionUpdate"));
    setWindowTitle(QStringLiteral("Change Admission in Full   -  LOGGED IN USERID: ") + gUserID);
    lblAdmission = createControl<QLabel>("lblAdmission");
    lblAdmission->setWordWrap(true);
    dtAdmitDate = dateBox(createControl<DateBox>("dtAdmitDate"));
    tmAdmitTime = timeBox(createControl<TimeBox>("tmAdmitTime"));
    cboAttending = createControl<QComboBox>("cboAttending");
    cboResident = createControl<QComboBox>("cboResident");
    cboPediatrician = createControl<QComboBox>("cboPediatrician");
    cboAdmitDoctor = createControl<QComboBox>("cboAdmitDoctor");
    cboReferredBy = createControl<QComboBox>("cboReferredBy");
    fillReferrals(cboReferredBy);
    txtDateTeamReturned = createControl<QLineEdit>("txtDateTeamReturned");
    txtDateTeamReturned->setPlaceholderText(QStringLiteral("mm/dd/yyyy"));
    txtAdmitWeight = createControl<QLineEdit>("txtAdmitWeight");
    SetBoxMeaning(txtDateTeamReturned, BoxMeaning::Date);
    SetBoxMeaning(txtAdmitWeight, BoxMeaning::Number);
    txtAccountNumber = createControl<QLineEdit>("txtAccountNumber");
    cboHospTransFrom = createControl<QComboBox>("cboHospTransFrom");
    txtAdmitTypeID = createControl<QLineEdit>("txtAdmitTypeID");
    SetBoxMeaning(txtAccountNumber, BoxMeaning::TrimmedText);
    SetBoxMeaning(txtAdmitTypeID, BoxMeaning::TrimmedText);
    cmdSave = createControl<QPushButton>("cmdSave", QStringLiteral("&Save"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Admit Date:"), dtAdmitDate);
    form->addRow(QStringLiteral("Admit Time:"), tmAdmitTime);
    form->addRow(QStringLiteral("Attending:"), cboAttending);
    form->addRow(QStringLiteral("Resident / NNP:"), cboResident);
    form->addRow(QStringLiteral("Pediatrician:"), cboPediatrician);
    form->addRow(QStringLiteral("Admitting Doctor:"), cboAdmitDoctor);
    form->addRow(QStringLiteral("Referred By:"), cboReferredBy);
    form->addRow(QStringLiteral("Transfer In Date:"), txtDateTeamReturned);
    form->addRow(QStringLiteral("Admit Weight (g):"), txtAdmitWeight);
    form->addRow(QStringLiteral("Account Number:"), txtAccountNumber);
    form->addRow(QStringLiteral("Transferred From:"), cboHospTransFrom);
    form->addRow(QStringLiteral("Admission Type:"), txtAdmitTypeID);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblAdmission);
    layout->addLayout(form);
    layout->addLayout(createButtonRow({cmdSave, cmdCancel}));
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

frmAdmissionUpdate::~frmAdmissionUpdate() = default;

namespace {

// Asked for when the screen opens and again inside the save's transaction, where it gives the type
// stored by then for the comparison. An admission not found gives an empty text.
QString storedAdmitType(const InfantHospitalStay& stay) {
    const PgResult type = DE1().CNN1.exec(
        QStringLiteral("select AdmitTypeID from InfantAdmits where OrgID = $1 and AdmitID = $2"),
        {gOrgID, stay_values::boundId(stay.AdmitID())});
    return type.rows() ? type.text(0, 0) : QString();
}

// What the boxes of Change Admission in Full show of a stored admission.
BoxesAsRead::Stored updateShows(const frmAdmissionUpdate& s, const InfantHospitalStay& stay) {
    // The same pairing as changeShows, for this screen's boxes, and bound by the same rule:
    // Form_Load, this list and the save have to agree on which field a box stands for. Here the
    // attending is DoctorIDPrimary and the admitting doctor AdmitDocID.
    return {{s.dtAdmitDate, dateShown(stay.AdmitDate())},
            {s.tmAdmitTime, timeShown(stay.AdmitTime())},
            {s.cboAttending, stay.DoctorIDPrimary()},
            {s.cboResident, stay.ResidentID()},
            {s.cboPediatrician, stay.DoctorIDPediatrician()},
            {s.cboAdmitDoctor, stay.AdmitDocID()},
            {s.cboReferredBy, referralShown(stay)},
            {s.txtDateTeamReturned, dateShown(stay.InfantDateTeamReturned())},
            {s.txtAdmitWeight, shown(stay.AdmitWeight())},
            {s.txtAccountNumber, shown(stay.AccountNumber())},
            {s.cboHospTransFrom, shown(stay.HospTransFrom())},
            {s.txtAdmitTypeID, storedAdmitType(stay)}};
}

} // namespace

void frmAdmissionUpdate::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        mStay = std::make_unique<InfantHospitalStay>();
        if (!loadCurrentAdmission(*mStay)) {
            cmdSave->setEnabled(false);
            Unload();
            return;
        }
        InfantHospitalStay& stay = *mStay;
        cmdSave->setEnabled(WritesAtHandedLevel(*this));
        lblAdmission->setText(admissionCaption(stay));
        dtAdmitDate->setDate(stay.AdmitDate().toDate());
        if (!isBlank(stay.AdmitTime())) tmAdmitTime->setTime(stay.AdmitTime().toDateTime().time());
        fillStaff(cboAttending, QStringLiteral("StaffCategory = 'D'"));
        // Takes the staff categories D and N, where Change Admission offers staff of any category.
        fillStaff(cboResident, QStringLiteral("StaffCategory in ('D', 'N')"));
        fillStaff(cboPediatrician, QStringLiteral("StaffCategory = 'D'"));
        fillStaff(cboAdmitDoctor, QStringLiteral("StaffCategory = 'D'"));
        ShowStoredInList(cboAttending, stay.DoctorIDPrimary());
        ShowStoredInList(cboResident, stay.ResidentID());
        ShowStoredInList(cboPediatrician, stay.DoctorIDPediatrician());
        ShowStoredInList(cboAdmitDoctor, stay.AdmitDocID());
        ShowStoredInList(cboReferredBy, referralShown(stay));
        const QVariant returned = stay.InfantDateTeamReturned();
        txtDateTeamReturned->setText(isBlank(returned) ? QString() : returned.toDate().toString(kDateFormat));
        txtAdmitWeight->setText(shown(stay.AdmitWeight()));
        txtAccountNumber->setText(shown(stay.AccountNumber()));
        fillCodes(cboHospTransFrom,
                  QStringLiteral("select HospitalID, Name from Hospitals where Active <> 0 order by Name, HospitalID"));
        ShowStoredInList(cboHospTransFrom, shown(stay.HospTransFrom()));
        // The record does not load the type; the change writes it back as shown here.
        txtAdmitTypeID->setText(storedAdmitType(stay));
        // Noted after the last box is filled, as the save compares against these texts.
        mRead.clear();
        mRead.read(updateShows(*this, stay));
    });
}

// Goes through the same steps as the save of Change Admission: check, lock and read again,
// compare, set, write, commit. It writes with HospitalAdmitUpdate, though, and does not touch
// gMoveAdmitDependents.
void frmAdmissionUpdate::cmdSave_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdSave_Click"), [&] {
        if (!mStay || !MayWrite(*this)) return;
        if (!CheckTypedMoments({dtAdmitDate, tmAdmitTime})) return;
        if (QVariant returned; !typedDateOrNull(txtDateTeamReturned, returned)) return;
        // Compared with what is stored now and written in one transaction; the
        // message waits until it has ended.
        QString refusal;
        {
            TransactionScope transaction(DE1().CNN1, QStringLiteral("admission_update"));
            const std::unique_ptr<InfantHospitalStay> now = admissionNow(*mStay);
            // A box left as read takes the value stored now before the setters below read it, so
            // the comparison has to come before all of them. It fails when the user and another
            // workstation both changed one value.
            if (!now || !mRead.takeStoredNow(updateShows(*this, *now))) {
                refusal = changedOrGoneText(mStay->InfantID(), mStay->AdmitID());
            } else {
                InfantHospitalStay& stay = *now;
                stay.setAdmitDate(makeDateTime(dtAdmitDate->date()));
                stay.setAdmitTime(timeOnZeroDate(tmAdmitTime->time()));
                stay.setDoctorIDPrimary(chosen(cboAttending));
                stay.setResidentID(chosen(cboResident));
                stay.setDoctorIDPediatrician(chosen(cboPediatrician));
                stay.setAdmitDocID(chosen(cboAdmitDoctor));
                stay.setInfantReferredBy(chosen(cboReferredBy));
                // Read after the stored values were taken: a box left as read may show another's change.
                stay.setInfantDateTeamReturned(dateOrNull(txtDateTeamReturned));
                // A weight left as read keeps the value stored now, whatever digits its text could not carry.
                if (mRead.userChanged(txtAdmitWeight)) stay.setAdmitWeight(textOrNull(txtAdmitWeight));
                stay.setAccountNumber(textOrNull(txtAccountNumber));
                stay.setHospTransFrom(chosenOrNull(cboHospTransFrom));
                // Has to be set on each save, also when the user left it alone, because the record
                // read again under the lock does not carry the stored type.
                stay.setAdmitTypeID(txtAdmitTypeID->text().trimmed());
                stay.setUpdatedBy(gUserID);
                stay.HospitalAdmitUpdate();
                if (gInfantHospitalStayErrors->count() > 0) refusal = stayRefusals();
                else transaction.commit();
            }
        }
        if (!refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, kRefusalTitle);
            return;
        }
        Unload(QDialog::Accepted);
    });
}

void frmAdmissionUpdate::cmdCancel_Click() { Unload(); }

// ------------------------------------------------------------------ department stays and locations

frmDepartmentStays::frmDepartmentStays(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmDepartmentStays"));
    setWindowTitle(QStringLiteral("Department Stays   -  LOGGED IN USERID: ") + gUserID);
    lblAdmission = createControl<QLabel>("lblAdmission");
    lblAdmission->setWordWrap(true);
    grdStays = createControl<QTableWidget>("grdStays");
    grdStays->setColumnCount(4);
    grdStays->setHorizontalHeaderLabels({QStringLiteral("Department"), QStringLiteral("Room"), QStringLiteral("Started"),
                                         QStringLiteral("Ended")});
    grdStays->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one row selected at most, all selected cells belong to one stay, and the handlers can
    // take the first of them.
    grdStays->setSelectionMode(QAbstractItemView::SingleSelection);
    grdStays->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cboDepartment = createControl<QComboBox>("cboDepartment");
    txtRoomNumber = createControl<QLineEdit>("txtRoomNumber");
    dtDateStarted = dateBox(createControl<DateBox>("dtDateStarted"));
    tmTimeStarted = timeBox(createControl<TimeBox>("tmTimeStarted"));
    dtDateEnded = dateBox(createControl<DateBox>("dtDateEnded"));
    tmTimeEnded = timeBox(createControl<TimeBox>("tmTimeEnded"));
    lblLocation = createControl<QLabel>("lblLocation");
    dtLocationDate = dateBox(createControl<DateBox>("dtLocationDate"));
    tmLocationTime = timeBox(createControl<TimeBox>("tmLocationTime"));
    cboLocation1 = createControl<QComboBox>("cboLocation1");
    cboLocation2 = createControl<QComboBox>("cboLocation2");
    cmdSaveStay = createControl<QPushButton>("cmdSaveStay", QStringLiteral("&Save Stay"));
    cmdNewStay = createControl<QPushButton>("cmdNewStay", QStringLiteral("&New Stay"));
    cmdEndStay = createControl<QPushButton>("cmdEndStay", QStringLiteral("&End Stay"));
    cmdTransfer = createControl<QPushButton>("cmdTransfer", QStringLiteral("&Transfer"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("C&lose"));
    // Without this, Enter in one of the boxes could press a button and so store or end a stay
    // unasked.
    for (QPushButton* button : {cmdSaveStay, cmdNewStay, cmdEndStay, cmdTransfer, cmdClose}) button->setAutoDefault(false);

    auto* stay = new QFormLayout;
    stay->addRow(QStringLiteral("Department:"), cboDepartment);
    stay->addRow(QStringLiteral("Room Number:"), txtRoomNumber);
    stay->addRow(QStringLiteral("Start Date:"), dtDateStarted);
    stay->addRow(QStringLiteral("Start Time:"), tmTimeStarted);
    auto* stayButtons = new QHBoxLayout;
    stayButtons->addStretch();
    stayButtons->addWidget(cmdSaveStay);
    stayButtons->addWidget(cmdNewStay);
    stay->addRow(stayButtons);
    stay->addRow(QStringLiteral("End Date:"), dtDateEnded);
    stay->addRow(QStringLiteral("End Time:"), tmTimeEnded);
    auto* endButtons = new QHBoxLayout;
    endButtons->addStretch();
    endButtons->addWidget(cmdEndStay);
    stay->addRow(endButtons);
    auto* location = new QFormLayout;
    location->addRow(QStringLiteral("Current Location:"), lblLocation);
    location->addRow(QStringLiteral("From Date:"), dtLocationDate);
    location->addRow(QStringLiteral("From Time:"), tmLocationTime);
    location->addRow(QStringLiteral("Location 1:"), cboLocation1);
    location->addRow(QStringLiteral("Location 2:"), cboLocation2);
    auto* transferButtons = new QHBoxLayout;
    transferButtons->addStretch();
    transferButtons->addWidget(cmdTransfer);
    location->addRow(transferButtons);
    auto* boxes = new QHBoxLayout;
    // Kept as a member because setNewStay changes its title. The location group's title stays the
    // same, so that one is left to its parent alone.
    fraStay = new QGroupBox(QStringLiteral("Department Stay"), this);
    fraStay->setObjectName(QStringLiteral("fraStay"));
    fraStay->setLayout(stay);
    auto* locationGroup = new QGroupBox(QStringLiteral("Location Transfer"), this);
    locationGroup->setLayout(location);
    boxes->addWidget(fraStay);
    boxes->addWidget(locationGroup);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblAdmission);
    layout->addWidget(grdStays);
    layout->addLayout(boxes);
    layout->addLayout(createButtonRow({cmdClose}));
    // Also fires when code selects a row. fillStays relies on that: it fills the table and leaves
    // the boxes to this handler.
    connect(grdStays, &QTableWidget::itemSelectionChanged, this, [this] { grdStays_SelectionChanged(); });
    connect(cmdSaveStay, &QPushButton::clicked, this, [this] { cmdSaveStay_Click(); });
    connect(cmdNewStay, &QPushButton::clicked, this, [this] { cmdNewStay_Click(); });
    connect(cmdEndStay, &QPushButton::clicked, this, [this] { cmdEndStay_Click(); });
    connect(cmdTransfer, &QPushButton::clicked, this, [this] { cmdTransfer_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

frmDepartmentStays::~frmDepartmentStays() = default;

// What End Stay sends. The department is among the boxes because it is the one used when no stay
// is chosen in the table. The order has to stay the same from call to call, since the sent texts
// are matched by position.
std::vector<std::pair<QWidget*, QString>> frmDepartmentStays::endBoxes() const {
    return {{cboDepartment, QStringLiteral("Department")},
            {dtDateEnded, QStringLiteral("End Date")},
            {tmTimeEnded, QStringLiteral("End Time")}};
}

// Gives each press a new record, so that values set by an earlier, refused press do not linger in
// it. After a null result the caller just returns: loadCurrentAdmission has already told the user
// why.
std::unique_ptr<InfantHospitalStay> frmDepartmentStays::currentStay(bool press) {
    auto stay = std::make_unique<InfantHospitalStay>();
    if (!loadCurrentAdmission(*stay, press)) return nullptr;
    return stay;
}

// Reads the shared error list, so it has to be called right after the stay call it is to judge. It
// shows the reasons itself; a caller that gets false has only to stop.
bool frmDepartmentStays::accepted(const QString& title) {
    if (gInfantHospitalStayErrors->count() == 0) return true;
    MsgBox(stayRefusals(), vbOKOnly, title);
    return false;
}

void frmDepartmentStays::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        std::unique_ptr<InfantHospitalStay> stay = currentStay();
        if (!stay) {
            for (QPushButton* button : {cmdSaveStay, cmdNewStay, cmdEndStay, cmdTransfer}) button->setEnabled(false);
            Unload();
            return;
        }
        lblAdmission->setText(admissionCaption(*stay));
        // Without the right to write the screen still opens, for reading: stays can be chosen in
        // the table, and Close stays enabled.
        if (!WritesAtHandedLevel(*this))
            for (QPushButton* button : {cmdSaveStay, cmdNewStay, cmdEndStay, cmdTransfer}) button->setEnabled(false);
        fillCodes(cboDepartment,
                  QStringLiteral("select DepartmentID, DeptName from Departments where OrgID = $1 and Active <> 0 "
                                 "order by SortOrder, DepartmentID"),
                  {gOrgID});
        fillCodes(cboLocation1,
                  QStringLiteral("select Location1ID, Description from Locations1 where Active <> 0 order by Description, Location1ID"));
        fillCodes(cboLocation2,
                  QStringLiteral("select Location2ID, Description from Locations2 where Active <> 0 order by Description, Location2ID"));
        // The present minute goes into the boxes before fillStays, whose selected row then puts
        // the dates of a stored stay over it. With no stays to select, the present minute stays as
        // the proposal.
        const QDateTime now = presentMinute();
        for (DateBox* date : {dtDateStarted, dtDateEnded, dtLocationDate}) date->setDate(now.date());
        for (TimeBox* time : {tmTimeStarted, tmTimeEnded, tmLocationTime}) time->setTime(now.time());
        fillStays();
        showLocation();
    });
}

void frmDepartmentStays::fillStays(const QVariant& chosen) {
    // The left join keeps a stay whose department is not in Departments; it is shown by its id
    // instead of a name. Sorting by start and then id puts the stays in the order in which they
    // began.
    const PgResult stays = DE1().CNN1.exec(
        QStringLiteral("select InfantDepartmentStays.InfantDepartmentStayID, InfantDepartmentStays.DepartmentID, "
                       "coalesce(Departments.DeptName, InfantDepartmentStays.DepartmentID), RoomNumber, "
                       "dbo.CombineDateTime(DateStarted, TimeStarted), dbo.CombineDateTime(DateEnded, TimeEnded) "
                       "from InfantDepartmentStays left join Departments on Departments.OrgID = InfantDepartmentStays.OrgID "
                       "and Departments.DepartmentID = InfantDepartmentStays.DepartmentID "
                       "where InfantDepartmentStays.OrgID = $1 and InfantDepartmentStays.AdmitID = $2 "
                       "order by 5, 1"),
        {gOrgID, std::int32_t(gCurrentAdmitID)});
    // Cleared so that selecting a row below is a change of selection in any case. If the same row
    // simply stayed selected, the table would send no signal and the boxes would keep the values
    // from before the refill.
    grdStays->clearSelection();
    grdStays->setRowCount(stays.rows());
    for (int row = 0; row < stays.rows(); ++row) {
        const QVariant ended = stays.value(row, 5);
        const QStringList cells{stays.text(row, 2), stays.text(row, 3), momentText(stays.value(row, 4).toDateTime()),
                                ended.isNull() ? QString() : momentText(ended.toDateTime())};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells.at(col));
            // The cells of a row all carry the same data, so a handler can use whichever one it
            // gets: the stay's id, then its department, room, start and end. The end is Null while
            // the stay is open.
            item->setData(Qt::UserRole, stays.value(row, 0));
            item->setData(Qt::UserRole + 1, stays.value(row, 1));
            item->setData(Qt::UserRole + 2, stays.value(row, 3));
            item->setData(Qt::UserRole + 3, stays.value(row, 4));
            item->setData(Qt::UserRole + 4, ended);
            grdStays->setItem(row, col, item);
        }
    }
    grdStays->resizeColumnsToContents();
    // The stay the user was on stays chosen: the boxes never switch to another stay.
    int row = stays.rows() - 1;
    // Starts from the last row and moves to the one whose id matches. With stays 11, 12 and 15 the
    // row starts as 2; if 12 is to stay chosen it becomes 1, and without an id, or with one no
    // longer listed, stay 15 is chosen.
    for (int i = 0; chosen.isValid() && i < stays.rows(); ++i)
        if (stays.value(i, 0).toLongLong() == chosen.toLongLong()) row = i;
    // Selecting the row is what fills the boxes, through grdStays_SelectionChanged. With no stays
    // the row is -1, nothing is selected and the boxes are left as they are.
    if (row >= 0) grdStays->selectRow(row);
}

// Takes the entry with the latest moment, and the higher id among equal moments; an entry without
// a moment comes last. Called with false it renews only the label, so that a choice the user has
// made in the two lists survives.
void frmDepartmentStays::showLocation(bool alsoLists) {
    const PgResult latest = DE1().CNN1.exec(
        QStringLiteral("select CurrentLocation1ID, CurrentLocation2ID, dbo.CombineDateTime(DataDate, DataTime) "
                       "from LocationsHistory where OrgID = $1 and AdmitID = $2 "
                       "order by 3 desc nulls last, LocationsHistoryID desc limit 1"),
        {gOrgID, std::int32_t(gCurrentAdmitID)});
    if (latest.rows() == 0) {
        lblLocation->setText(QStringLiteral("none"));
        return;
    }
    const QString where = QStringList{latest.text(0, 0).trimmed(), latest.text(0, 1).trimmed()}.join(QStringLiteral(" / "));
    // Two blank locations join to the bare separator, which is shown as "none".
    lblLocation->setText((where == QLatin1String(" / ") ? QStringLiteral("none") : where) + QStringLiteral(" since ") +
                         momentText(latest.value(0, 2).toDateTime()));
    if (!alsoLists) return;
    ShowStoredInList(cboLocation1, latest.text(0, 0).trimmed());
    ShowStoredInList(cboLocation2, latest.text(0, 1).trimmed());
}

// Switches the boxes between a stored stay and one being entered. The flag decides what Save Stay
// does: admit to a department while it is set, change the chosen stay otherwise. The end boxes are
// closed for a new stay, because there is nothing stored yet that could be ended.
void frmDepartmentStays::setNewStay(bool pending) {
    mNewStay = pending;
    // Another stay chosen or a new one begun: the one sent before is not this press's.
    mSentStay.reset();
    fraStay->setTitle(pending ? QStringLiteral("New Department Stay") : QStringLiteral("Department Stay"));
    for (QWidget* box : std::initializer_list<QWidget*>{dtDateEnded, tmTimeEnded, cmdEndStay}) box->setEnabled(!pending);
    // The loop above switches End Stay on for any stored stay, so the access level has to be
    // applied again after it.
    if (!WritesAtHandedLevel(*this)) cmdEndStay->setEnabled(false);
    // A new stay was read from nowhere.
    if (pending) mRead.clear();
}

namespace {

// What the stay boxes show of a stored department stay: department, room, start.
BoxesAsRead::Stored stayShows(const frmDepartmentStays& s, const QVariant& department, const QVariant& room,
                              const QDateTime& started) {
    // Used twice for the same boxes: with the table's values when a stay is chosen, and with the
    // values read under the lock when it is saved. Both have to be worded alike for the
    // comparison. A stay without a valid start gives empty texts for date and time.
    return {{s.cboDepartment, department.toString()},
            {s.txtRoomNumber, room.toString()},
            {s.dtDateStarted, started.isValid() ? started.date().toString(kDateFormat) : QString()},
            {s.tmTimeStarted, started.isValid() ? started.time().toString(QStringLiteral("HH:mm")) : QString()}};
}

} // namespace

void frmDepartmentStays::grdStays_SelectionChanged() {
    RunGuarded(objectName(), QStringLiteral("grdStays_SelectionChanged"), [&] {
        const QList<QTableWidgetItem*> chosenItems = grdStays->selectedItems();
        // Clearing the selection, as fillStays and New Stay do, ends up here too. The boxes are
        // then left alone, for the caller to fill.
        if (chosenItems.isEmpty()) return;
        const QTableWidgetItem* item = chosenItems.first();
        // An ended stay shows its end; an open one the present minute, as the end proposed.
        // Read before any box changes: a failed read leaves the stay shown before chosen.
        const QVariant ended = item->data(Qt::UserRole + 4);
        QDateTime end;
        try {
            end = ended.isNull() ? presentMinute() : ended.toDateTime();
        } catch (...) {
            // The click has already moved the selection, but the boxes still show the stay before
            // it. The selection is put back before the error goes on; otherwise a save or end
            // would act on one stay with the boxes of another.
            chooseShownStay();
            throw;
        }
        // Choosing a stored stay gives up a new one that was begun and forgets a sent one. This
        // comes after the read that can fail, so a failure leaves both as they were.
        setNewStay(false);
        mShownStay = item->data(Qt::UserRole);
        ShowStoredInList(cboDepartment, item->data(Qt::UserRole + 1).toString());
        txtRoomNumber->setText(item->data(Qt::UserRole + 2).toString());
        const QDateTime started = item->data(Qt::UserRole + 3).toDateTime();
        if (started.isValid()) {
            dtDateStarted->setDate(started.date());
            tmTimeStarted->setTime(started.time());
        }
        dtDateEnded->setDate(end.date());
        tmTimeEnded->setTime(end.time());
        // Notes department, room and start for Save Stay. The end is left out because End Stay
        // stores it on its own and keeps its own record of what was sent.
        mRead.clear();
        mRead.read(stayShows(*this, item->data(Qt::UserRole + 1), item->data(Qt::UserRole + 2), started));
    });
}

// Runs after a failed selection. The table's signals are held back, because selecting the row
// would call the selection handler again, which has just failed. With no stay shown before, the
// table is left without a selection.
void frmDepartmentStays::chooseShownStay() {
    const QSignalBlocker quiet(grdStays);
    grdStays->clearSelection();
    for (int row = 0; mShownStay.isValid() && row < grdStays->rowCount(); ++row)
        if (grdStays->item(row, 0)->data(Qt::UserRole).toLongLong() == mShownStay.toLongLong()) grdStays->selectRow(row);
}

// Stores a new stay through DepartmentAdmit or changes the chosen one through
// DepartmentAdmitUpdate. A new stay sent by an earlier press whose answer was lost is settled
// first, since the outcome decides which of the two this press has to be.
void frmDepartmentStays::cmdSaveStay_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdSaveStay_Click"), [&] { showingStoredLocation([&] {
        if (!MayWrite(*this)) return;
        const QList<QTableWidgetItem*> chosenItems = grdStays->selectedItems();
        std::unique_ptr<InfantHospitalStay> stay = currentStay(true);
        if (!stay) return;
        if (!CheckTypedMoments({dtDateStarted, tmTimeStarted})) return;
        // A stay being entered has no row in the table and so starts with 0. If an earlier press
        // turns out to have stored it, the id it was given is put here below.
        QVariant stayId = chosenItems.isEmpty() ? QVariant(0) : chosenItems.first()->data(Qt::UserRole);
        // The last Save Stay's new stay, whose COMMIT's answer was lost: its
        // transaction tells whether it is stored. Stored, it is the stay saved,
        // and this press changes it only where the boxes now differ, so
        // nothing is written twice.
        if (mNewStay && mSentStay) {
            // Only the outcome Stored turns this press into a change of that stay. With any other
            // outcome the screen stays in its new-stay state and the stay is sent again as a new
            // one.
            const bool stored = learnOutcome(DE1().CNN1, mSentStay->commit) == LostCommit::Outcome::Stored;
            // Taken out of the member first, because setNewStay(false) below resets it and the id
            // is still needed afterwards.
            const SentStay sent = *std::exchange(mSentStay, std::nullopt);
            if (stored) {
                setNewStay(false);
                stayId = sent.id;
                mShownStay = stayId;
            }
        }
        if (mNewStay) {
            stay->setDeptID(chosen(cboDepartment));
            stay->setDeptRoomnumber(textOrNull(txtRoomNumber));
            stay->setDeptDateStarted(makeDateTime(dtDateStarted->date()));
            stay->setDeptTimeStarted(timeOnZeroDate(tmTimeStarted->time()));
            stay->setUpdatedBy(gUserID);
            // A commit from an earlier save may still be unsettled. It is noted before the write,
            // so that the catch below can tell it from one lost by this press.
            const std::shared_ptr<LostCommit> earlier = unsettledCommit(DE1().CNN1);
            try {
                stay->DepartmentAdmit();
            } catch (...) {
                const QVariant id = stay->DeptStayID();
                const std::shared_ptr<LostCommit> lost = unsettledCommit(DE1().CNN1);
                // Remembers the stay only if the record got an id for it and a commit was lost
                // that was not lost before. After any other failure nothing is remembered, and the
                // next press simply tries again. The error goes on to the user either way.
                if (!stay_values::noId(id) && lost && lost != earlier) mSentStay = SentStay{id, lost, holdLostCommit(lost)};
                throw;
            }
            // After a refusal the new-stay state stays set, so the user can correct the boxes and
            // press again.
            if (!accepted(kRefusalTitle)) return;
            setNewStay(false);
            // Set before the table is filled again: if the selection handler fails during that,
            // chooseShownStay returns to this new stay and not to the one shown earlier.
            mShownStay = stay->DeptStayID();
            fillStays(stay->DeptStayID());
            return;
        }
        // The stay as stored now, under the infant's row held until the change is
        // written: what the user left takes the stored value, and a value the
        // user changed that another workstation changed meanwhile refuses.
        QString refusal;
        {
            TransactionScope transaction(DE1().CNN1, QStringLiteral("department_stay_change"));
            // Locked before the stay is read, so that the comparison below still holds when the
            // change is written.
            LockAdmissionRows(DE1().CNN1, gOrgID, stay->InfantID(), std::int32_t(gCurrentAdmitID));
            const PgResult now = DE1().CNN1.exec(
                QStringLiteral("select DepartmentID, RoomNumber, dbo.CombineDateTime(DateStarted, TimeStarted) "
                               "from InfantDepartmentStays where OrgID = $1 and AdmitID = $2 and InfantDepartmentStayID = $3"),
                {gOrgID, std::int32_t(gCurrentAdmitID), stayId.toInt()});
            // A stay no longer found is refused like one that was changed meanwhile. The row test
            // has to come first, because the values of the row are read in the second half of the
            // condition.
            if (now.rows() == 0 ||
                !mRead.takeStoredNow(stayShows(*this, now.value(0, 0), now.value(0, 1), now.value(0, 2).toDateTime()))) {
                refusal = changedOrGoneText(stay->InfantID(), stay->AdmitID());
            } else {
                stay->setDeptStayID(stayId);
                stay->setDeptID(chosen(cboDepartment));
                stay->setDeptRoomnumber(txtRoomNumber->text());
                stay->setDeptDateStarted(makeDateTime(dtDateStarted->date()));
                stay->setDeptTimeStarted(timeOnZeroDate(tmTimeStarted->time()));
                stay->setUpdatedBy(gUserID);
                stay->DepartmentAdmitUpdate();
                if (gInfantHospitalStayErrors->count() > 0) refusal = stayRefusals();
                else transaction.commit();
            }
        }
        if (!refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, kRefusalTitle);
            return;
        }
        // Reads the table again with the same stay chosen. Its selection also notes the stored
        // texts anew in mRead, so that the next save is compared with what this one left.
        fillStays(stayId);
    }); });
}

void frmDepartmentStays::cmdNewStay_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdNewStay_Click"), [&] {
        if (!MayWrite(*this)) return;
        // The start proposed is read first: a failed read leaves the stay shown.
        const QDateTime now = presentMinute();
        // The boxes start empty: a new stay is not a copy of the one shown.
        grdStays->clearSelection();
        setNewStay(true);
        // With no stay shown, chooseShownStay has none to return to while the new one is being
        // entered.
        mShownStay = QVariant();
        cboDepartment->setCurrentIndex(0);
        txtRoomNumber->clear();
        dtDateStarted->setDate(now.date());
        tmTimeStarted->setTime(now.time());
        cboDepartment->setFocus();
    });
}

void frmDepartmentStays::cmdEndStay_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdEndStay_Click"), [&] { showingStoredLocation([&] {
        if (!MayWrite(*this)) return;
        const QList<QTableWidgetItem*> chosenItems = grdStays->selectedItems();
        // The last End Stay, its COMMIT's answer lost: found stored, the stay
        // is ended; an end changed on the screen since is told, not saved.
        if (mSentEnd.foundStored()) {
            // Has to come before fillStays, which selects a row and so overwrites the end boxes
            // with stored values.
            const QStringList changed = changedSinceSent(endBoxes(), mSentEndBoxes);
            fillStays();
            if (!changed.isEmpty())
                MsgBox(QStringLiteral("The stay was ended with what the first End Stay sent; what was changed on the "
                                      "screen since was not saved:\r\n\r\n") +
                           changed.join(QStringLiteral("\r\n")),
                       vbOKOnly, QStringLiteral("Information Message"));
            return;
        }
        std::unique_ptr<InfantHospitalStay> stay = currentStay(true);
        if (!stay) return;
        if (!CheckTypedMoments({dtDateEnded, tmTimeEnded})) return;
        // The department comes from the chosen row as stored, not from its box, so a department
        // changed on the screen but not saved does not direct the end to another one. The stay's
        // id goes along when a row is chosen.
        stay->setDeptID(chosenItems.isEmpty() ? QVariant(chosen(cboDepartment)) : chosenItems.first()->data(Qt::UserRole + 1));
        if (!chosenItems.isEmpty()) stay->setDeptStayShown(chosenItems.first()->data(Qt::UserRole));
        stay->setDeptDateEnded(makeDateTime(dtDateEnded->date()));
        stay->setDeptTimeEnded(timeOnZeroDate(tmTimeEnded->time()));
        stay->setUpdatedBy(gUserID);
        // Noted before the send, so that a later press can tell what was changed if this one's
        // answer is lost.
        mSentEndBoxes = sentBoxes(endBoxes());
        mSentEnd.send([&] { stay->DepartmentDischarge(); });
        if (accepted(kRefusalTitle)) fillStays(stay->DeptStayID());
    }); });
}

void frmDepartmentStays::cmdTransfer_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdTransfer_Click"), [&] { showingStoredLocation([&] { transfer(); }); });
}

// Runs a press and passes its error on unchanged. Save Stay, End Stay and Transfer all go through
// it, because any of them can be the press that is stopped when an earlier transfer proves to be
// stored.
void frmDepartmentStays::showingStoredLocation(const std::function<void()>& press) {
    try {
        press();
    } catch (const RuntimeError& e) {
        // Stopped because the last save (a transfer whose answer was lost) was
        // found stored: the location shows as stored before the user is told.
        if (e.sqlState() == kLastSaveStoredState) {
            try {
                // The lists keep what was chosen in them.
                showLocation(false);
            } catch (const RuntimeError&) {
                // Told with the error it ends in.
            }
        }
        // Rethrows the error of the press itself, also when showLocation failed in between and
        // that second error was caught.
        throw;
    }
}

// Checks the moment against the admission's beginning and end and the server's time, then against
// the location in force at that moment. All of this is read in the transaction that also writes
// the transfer, so nothing can shift between check and write for saves that take the same lock.
void frmDepartmentStays::transfer() {
    {
        if (!MayWrite(*this)) return;
        std::unique_ptr<InfantHospitalStay> stay = currentStay(true);
        if (!stay) return;
        if (!CheckTypedMoments({dtLocationDate, tmLocationTime})) return;
        const QString location1 = chosen(cboLocation1).trimmed();
        const QString location2 = chosen(cboLocation2).trimmed();
        // Either location may be left empty; only both empty are refused. This is asked before the
        // transaction begins, as it needs nothing from the database.
        if (location1.isEmpty() && location2.isEmpty()) {
            MsgBox(QStringLiteral("Choose the location the infant is transferred to.  Nothing was stored."), vbOKOnly,
                   kRefusalTitle);
            return;
        }
        const QTime typed = tmLocationTime->time();
        // Seconds are cut off, so that the checks, the messages and the stored moment agree with
        // the minute the user sees.
        const QDateTime moment = makeDateTime(dtLocationDate->date(), QTime(typed.hour(), typed.minute()));
        // Inside this method the name stands for this lambda, which words a moment, and hides the
        // function of the same name that words a stored value.
        const auto shown = [](const QDateTime& at) {
            return stay_values::dateText(at) + u' ' + stay_values::hhmm(at.time());
        };
        // The admission's ends and the location at the moment as they stand,
        // under the infant's row held until the transfer is written.
        QString refusal;
        {
            Connection& cn = DE1().CNN1;
            TransactionScope transaction(cn, QStringLiteral("location_transfer_press"));
            LockAdmissionRows(cn, gOrgID, stay->InfantID(), std::int32_t(gCurrentAdmitID));
            // Gives the admit moment, the discharge moment, Null while the admission is open, and
            // the server's present time. Fetching the time in the same query sets all three limits
            // from one reading.
            const PgResult admission = cn.exec(
                QStringLiteral("select dbo.CombineDateTime(a.AdmitDate, a.AdmitTime), (select dbo.CombineDateTime("
                               "d.DischargeDate, d.DischargeTime) from InfantDischarges d where d.OrgID = a.OrgID and "
                               "d.AdmitID = a.AdmitID limit 1), dbo.CVTGetDate() from InfantAdmits a "
                               "where a.OrgID = $1 and a.AdmitID = $2 and a.PatientID = $3"),
                {gOrgID, std::int32_t(gCurrentAdmitID), stay->InfantID()});
            // Looks for the location in force at the chosen moment, not the latest one. With
            // entries at 08:00 and 12:00, a transfer dated 10:00 is compared with the one of
            // 08:00; the entry of 12:00 plays no part.
            const PgResult current = cn.exec(
                QStringLiteral("select coalesce(trim(CurrentLocation1ID), ''), coalesce(trim(CurrentLocation2ID), ''), "
                               "dbo.CombineDateTime(DataDate, DataTime) from LocationsHistory where OrgID = $1 and "
                               "AdmitID = $2 and dbo.CombineDateTime(DataDate, DataTime) <= $3 "
                               "order by 3 desc, LocationsHistoryID desc limit 1"),
                {gOrgID, std::int32_t(gCurrentAdmitID), moment});
            // The missing row has to be tested first, because the later branches read its values.
            // The limits themselves are allowed: with an admission at 14:30 a transfer at 14:30
            // passes and one at 14:29 is refused. A transfer at exactly the discharge or the
            // present moment passes too.
            if (admission.rows() == 0) {
                refusal = goneText(stay->InfantID(), gCurrentAdmitID);
            } else if (const QDateTime admitted = admission.value(0, 0).toDateTime(); moment < admitted) {
                refusal = QStringLiteral("Location transfer date/time (%1) cannot be prior to the hospital admit "
                                         "date/time (%2).")
                              .arg(shown(moment), shown(admitted));
            } else if (!admission.isNull(0, 1) && moment > admission.value(0, 1).toDateTime()) {
                refusal = QStringLiteral("Location transfer date/time (%1) cannot be later than the hospital discharge "
                                         "date/time (%2).")
                              .arg(shown(moment), shown(admission.value(0, 1).toDateTime()));
            } else if (const QDateTime now = admission.value(0, 2).toDateTime(); moment > now) {
                refusal = QStringLiteral("Location transfer date/time (%1) cannot be later than the current date/time "
                                         "(%2).")
                              .arg(shown(moment), shown(now));
            } else if (current.rows() && current.text(0, 0) == location1 && current.text(0, 1) == location2) {
                // Pressed again (or to where the infant already is): nothing to
                // write; a transfer stored by the last press, its answer lost, is told.
                stopIfLastSaveStored(cn);
                // The pattern keeps the parts that are not empty, so a single location is named
                // without a stray separator: "A" and an empty text give "A", not "A / ".
                refusal = QStringLiteral("The infant is already at %1 since %2.  Nothing was stored.")
                              .arg((QStringList{location1, location2}.filter(QRegularExpression(QStringLiteral("."))))
                                       .join(QStringLiteral(" / ")),
                                   momentText(current.value(0, 2).toDateTime()));
            } else {
                stay->LocationTransfer(moment.date(), moment.time(), location1, location2);
                transaction.commit();
            }
        }
        if (!refusal.isEmpty()) MsgBox(refusal, vbOKOnly, kRefusalTitle);
        // Runs after a refusal too, so that the label shows the location as stored now, including
        // a transfer made at another workstation meanwhile.
        showLocation();
    }
}

void frmDepartmentStays::cmdClose_Click() { Unload(); }

// ------------------------------------------------------------------ readmission

frmHospitalAdmit::frmHospitalAdmit(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmHospitalAdmit"));
    setWindowTitle(QStringLiteral("Admit   -  LOGGED IN USERID: ") + gUserID);
    lblInfant = createControl<QLabel>("lblInfant");
    lblInfant->setWordWrap(true);
    dtAdmitDate = dateBox(createControl<DateBox>("dtAdmitDate"));
    tmAdmitTime = timeBox(createControl<TimeBox>("tmAdmitTime"));
    cboDepartment = createControl<QComboBox>("cboDepartment");
    cboAttending = createControl<QComboBox>("cboAttending");
    txtAccountNumber = createControl<QLineEdit>("txtAccountNumber");
    txtAdmitWeight = createControl<QLineEdit>("txtAdmitWeight");
    txtWorkingWeight = createControl<QLineEdit>("txtWorkingWeight");
    cmdAdmit = createControl<QPushButton>("cmdAdmit", QStringLiteral("&Admit"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Admit Date:"), dtAdmitDate);
    form->addRow(QStringLiteral("Admit Time:"), tmAdmitTime);
    form->addRow(QStringLiteral("Department:"), cboDepartment);
    form->addRow(QStringLiteral("Attending:"), cboAttending);
    form->addRow(QStringLiteral("Account Number:"), txtAccountNumber);
    form->addRow(QStringLiteral("Admit Weight (g):"), txtAdmitWeight);
    form->addRow(QStringLiteral("Working Weight (g):"), txtWorkingWeight);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInfant);
    layout->addLayout(form);
    layout->addLayout(createButtonRow({cmdAdmit, cmdCancel}));
    connect(cmdAdmit, &QPushButton::clicked, this, [this] { cmdAdmit_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

frmHospitalAdmit::~frmHospitalAdmit() = default;

// Looks at the infant's latest stay and not at gCurrentAdmitID, since what matters is whether the
// infant is in the hospital now, whichever admission is open on the chart.
void frmHospitalAdmit::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        // An infant merged away or deleted at another workstation is not admitted.
        if (const QString gone = GoneInfantText(DE1().CNN1, gOrgID, std::int32_t(gCurrentPatientID)); !gone.isEmpty()) {
            MsgBox(gone, vbOKOnly, QStringLiteral("Information Message"));
            cmdAdmit->setEnabled(false);
            Unload();
            return;
        }
        // The latest stay says when the infant left; an open one leaves nothing to admit.
        InfantHospitalStay latest;
        latest.setInfantID(static_cast<std::int32_t>(gCurrentPatientID));
        latest.RetrieveLast(static_cast<std::int32_t>(gCurrentPatientID));
        // Stops only for a stay that exists and has no discharge date. An infant without any
        // admission, whose id here is not above 0, and one whose latest stay has ended both go on.
        if (latest.AdmitID().toLongLong() > 0 && isBlank(latest.DischargeDate())) {
            MsgBox(QStringLiteral("The patient is admitted: ") + admissionCaption(latest)
                       + QStringLiteral(".  Discharge the patient before another admission."),
                   vbOKOnly, QStringLiteral("Information Message"));
            cmdAdmit->setEnabled(false);
            Unload();
            return;
        }
        const PgResult infant = DE1().CNN1.exec(
            QStringLiteral("select concat_ws(' ', FirstName, LastName), MedicalRecordNumber from Infants "
                           "where OrgID = $1 and PatientID = $2"),
            {gOrgID, std::int32_t(gCurrentPatientID)});
        QString caption = infant.rows() ? QStringLiteral("%1 (MRN %2)").arg(infant.text(0, 0), infant.text(0, 1)) : QString();
        // With an earlier stay the caption also carries its admit and discharge moments, which the
        // new admission follows on. Without one, name and record number are all there is to show.
        if (latest.AdmitID().toLongLong() > 0)
            caption = admissionCaption(latest);
        lblInfant->setText(caption);
        cmdAdmit->setEnabled(WritesAtHandedLevel(*this));
        const QDateTime now = presentMinute();
        dtAdmitDate->setDate(now.date());
        tmAdmitTime->setTime(now.time());
        fillCodes(cboDepartment,
                  QStringLiteral("select DepartmentID, DeptName from Departments where OrgID = $1 and Active <> 0 "
                                 "order by SortOrder, DepartmentID"),
                  {gOrgID});
        // Only a proposal, which the user can change. The list has to be filled before it. The
        // attending list below gets none and starts on its empty item.
        ShowStoredInList(cboDepartment, shown(ownServiceDepartment()));
        fillStaff(cboAttending, QStringLiteral("StaffCategory = 'D'"));
    });
}

void frmHospitalAdmit::cmdAdmit_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdAdmit_Click"), [&] {
        if (!MayWrite(*this)) return;
        const auto admitted = [this] {
            MsgBox(QStringLiteral("The infant was admitted."), vbOKOnly, QStringLiteral("Information Message"));
            Unload(QDialog::Accepted);
        };
        // The last Admit, its COMMIT's answer lost: found stored, the infant is
        // admitted; a box changed on the screen since is told, not saved.
        if (mSentAdmit.foundStored()) {
            // Once told, the press ends like any successful admission and the screen closes. The
            // discharge screen, by contrast, stays open in this case and shows what is stored.
            if (const QStringList changed = changedSinceSent(admitBoxes(), mSentAdmitBoxes); !changed.isEmpty())
                MsgBox(QStringLiteral("The infant was admitted with what the first Admit sent; what was changed on the "
                                      "screen since was not saved:\r\n\r\n") +
                           changed.join(QStringLiteral("\r\n")),
                       vbOKOnly, QStringLiteral("Information Message"));
            admitted();
            return;
        }
        if (!CheckTypedMoments({dtAdmitDate, tmAdmitTime})) return;
        // A new record for each press, with no admission id set: the admission does not exist yet.
        InfantHospitalStay stay;
        stay.setInfantID(static_cast<std::int32_t>(gCurrentPatientID));
        const QVariant admitDate = makeDateTime(dtAdmitDate->date());
        const QVariant admitTime = timeOnZeroDate(tmAdmitTime->time());
        stay.setAdmitDate(admitDate);
        stay.setAdmitTime(admitTime);
        // The first department stay begins with the admission.
        stay.setDeptID(chosenOrNull(cboDepartment));
        stay.setDeptDateStarted(admitDate);
        stay.setDeptTimeStarted(admitTime);
        // The attending is the admission's attending of record, as Change Admission reads it.
        stay.setDoctorIDPrimary(chosen(cboAttending));
        stay.setAdmitDocID(chosen(cboAttending));
        stay.setAccountNumber(textOrNull(txtAccountNumber));
        stay.setAdmitWeight(textOrNull(txtAdmitWeight));
        stay.setAdmitWorkingWeight(textOrNull(txtWorkingWeight));
        stay.setUpdatedBy(gUserID);
        // Noted before the send, so that a press after a lost answer can compare the boxes with
        // what went out.
        mSentAdmitBoxes = sentBoxes(admitBoxes());
        mSentAdmit.send([&] { stay.HospitalAdmitEntry(); });
        if (gInfantHospitalStayErrors->count() > 0) {
            // The infant may have been merged or deleted since the screen opened. That is asked
            // only after a refusal, and its text then replaces the record's reasons. Admit is
            // switched off in that case, because pressing it again could not succeed for this
            // infant.
            const QString gone = GoneInfantText(DE1().CNN1, gOrgID, std::int32_t(gCurrentPatientID));
            if (!gone.isEmpty()) cmdAdmit->setEnabled(false);
            MsgBox(gone.isEmpty() ? stayRefusals() : gone, vbOKOnly, kRefusalTitle);
            return;
        }
        admitted();
    });
}

void frmHospitalAdmit::cmdCancel_Click() { Unload(); }

// The order must not differ between calls, since mSentAdmitBoxes is matched by position. A box
// added to the screen has to be added here, or a change to it after a lost press would not be
// told.
std::vector<std::pair<QWidget*, QString>> frmHospitalAdmit::admitBoxes() const {
    return {{dtAdmitDate, QStringLiteral("Admit Date")},       {tmAdmitTime, QStringLiteral("Admit Time")},
            {cboDepartment, QStringLiteral("Department")},     {cboAttending, QStringLiteral("Attending")},
            {txtAccountNumber, QStringLiteral("Account Number")}, {txtAdmitWeight, QStringLiteral("Admit Weight")},
            {txtWorkingWeight, QStringLiteral("Working Weight")}};
}

} // namespace tavrel

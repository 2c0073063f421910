#include "records/AdmissionScreens.h"

#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/VbText.h"
#include "platform/UiSeam.h"
#include "records/ClassModuleErrors.h"
#include "records/InfantHospitalStay.h"
#include "records/RecordValue.h"
#include "records/StayValues.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tavrel {
namespace {

using stay_values::isBlank;

const QString kDateFormat = QStringLiteral("MM/dd/yyyy");

// What the stay record refused, one reason a line; its own texts for the
// failures it words as a whole.
QString stayRefusals() {
    const InfantHospitalStayErrors& errors = *gInfantHospitalStayErrors;
    const QString first = errors.Item(1L)->ErrorField();
    if (first == QLatin1String("DatabaseKeyGen") || first == QLatin1String("CriticalError")) return ClassModuleErrorText();
    QStringList lines;
    for (const auto& item : errors) lines << item->ErrorMessage();
    return lines.join(QStringLiteral("\r\n"));
}

QString admissionCaption(const InfantHospitalStay& stay) {
    const PgResult infant = DE1().CNN1.exec(
        QStringLiteral("select concat_ws(' ', FirstName, LastName), MedicalRecordNumber from Infants "
                       "where OrgID = $1 and PatientID = $2"),
        {gOrgID, stay.InfantID()});
    const QString name = infant.rows() ? infant.text(0, 0) : QString();
    const QString mrn = infant.rows() ? infant.text(0, 1) : QString();
    QDateTime admitted = stay.AdmitDate().toDateTime();
    if (const QVariant time = stay.AdmitTime(); !isBlank(time)) admitted.setTime(time.toDateTime().time());
    QString text = QStringLiteral("%1 (MRN %2), admitted %3").arg(name, mrn, GeneralDateText(admitted));
    if (!isBlank(stay.DischargeDate())) {
        QDateTime discharged = stay.DischargeDate().toDateTime();
        if (!isBlank(stay.DischargeTime())) discharged.setTime(stay.DischargeTime().toDateTime().time());
        text += QStringLiteral(", discharged ") + GeneralDateText(discharged);
    }
    return text;
}

// Loads the current admission of the current patient; false (and says so) when there is none.
bool loadCurrentAdmission(InfantHospitalStay& stay) {
    stay.setInfantID(static_cast<std::int32_t>(gCurrentPatientID));
    stay.setAdmitID(gCurrentAdmitID);
    if (gCurrentAdmitID > 0) stay.RetrieveHospitalAdmitDischageData();
    if (gCurrentAdmitID > 0 && stay.AdmitID().toLongLong() > 0) return true;
    MsgBox(QStringLiteral("The patient has no admission to work on."), vbOKOnly, QStringLiteral("Information Message"));
    return false;
}

void fillStaff(QComboBox* combo, const QString& condition) {
    combo->clear();
    combo->addItem(QString(), QString());
    const PgResult staff = DE1().CNN1.exec(
        QStringLiteral("select MedicalStaffID, concat_ws(', ', LastName, FirstName) from MedicalStaff "
                       "where Active <> 0 and ") + condition + QStringLiteral(" order by 2, 1"));
    for (int row = 0; row < staff.rows(); ++row)
        combo->addItem(staff.text(row, 1) + QStringLiteral(" (") + staff.text(row, 0) + u')', staff.text(row, 0));
}

// Chooses the item answering value; a value the list lacks (an inactive doctor) is kept as its own item.
void choose(QComboBox* combo, const QString& value) {
    int index = combo->findData(value);
    if (index < 0 && !value.trimmed().isEmpty()) {
        combo->addItem(value, value);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(std::max(index, 0));
}

QString chosen(const QComboBox* combo) { return combo->currentData().toString(); }

QVariant textOrNull(const QLineEdit* edit) {
    const QString text = edit->text().trimmed();
    return text.isEmpty() ? NullValue() : QVariant(text);
}

QString shown(const QVariant& value) { return isBlank(value) ? QString() : value.toString(); }

} // namespace

// ------------------------------------------------------------------ change

frmAdmissionChange::frmAdmissionChange(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmAdmissionChange"));
    setWindowTitle(QStringLiteral("Change Admission   -  LOGGED IN USERID: ") + gUserID);
    lblAdmission = createControl<QLabel>("lblAdmission");
    dtAdmitDate = createControl<QDateEdit>("dtAdmitDate");
    dtAdmitDate->setDisplayFormat(kDateFormat);
    dtAdmitDate->setCalendarPopup(true);
    tmAdmitTime = createControl<QTimeEdit>("tmAdmitTime");
    tmAdmitTime->setDisplayFormat(QStringLiteral("HH:mm"));
    cboAttending = createControl<QComboBox>("cboAttending");
    cboResident = createControl<QComboBox>("cboResident");
    cboPediatrician = createControl<QComboBox>("cboPediatrician");
    cboReferredBy = createControl<QComboBox>("cboReferredBy");
    for (const char* code : {"O", "P", "U"}) cboReferredBy->addItem(QString::fromLatin1(code), QString::fromLatin1(code));
    txtDateTeamReturned = createControl<QLineEdit>("txtDateTeamReturned");
    txtDateTeamReturned->setPlaceholderText(QStringLiteral("mm/dd/yyyy"));
    cboHospTransFrom = createControl<QComboBox>("cboHospTransFrom");
    txtAccountNumber = createControl<QLineEdit>("txtAccountNumber");
    txtAdmitWeight = createControl<QLineEdit>("txtAdmitWeight");
    txtWorkingWeight = createControl<QLineEdit>("txtWorkingWeight");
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
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

frmAdmissionChange::~frmAdmissionChange() = default;

void frmAdmissionChange::Form_Load() {
    RunGuarded(objectName(), QStringLiteral("Form_Load"), [&] {
        mStay = std::make_unique<InfantHospitalStay>();
        if (!loadCurrentAdmission(*mStay)) {
            cmdSave->setEnabled(false);
            return;
        }
        InfantHospitalStay& stay = *mStay;
        lblAdmission->setText(admissionCaption(stay));
        dtAdmitDate->setDate(stay.AdmitDate().toDate());
        if (!isBlank(stay.AdmitTime())) tmAdmitTime->setTime(stay.AdmitTime().toDateTime().time());
        fillStaff(cboAttending, QStringLiteral("StaffCategory = 'D'"));
        fillStaff(cboResident, QStringLiteral("rtrim(coalesce(StaffCategory, '')) <> ''"));
        fillStaff(cboPediatrician, QStringLiteral("StaffCategory = 'D'"));
        choose(cboAttending, stay.AdmitDocID());
        choose(cboResident, stay.ResidentID());
        choose(cboPediatrician, stay.DoctorIDPediatrician());
        choose(cboReferredBy, stay.InfantReferredBy());
        cboHospTransFrom->clear();
        cboHospTransFrom->addItem(QString(), QString());
        const PgResult hospitals =
            DE1().CNN1.exec(QStringLiteral("select HospitalID, Name from Hospitals where Active <> 0 order by Name, HospitalID"));
        for (int row = 0; row < hospitals.rows(); ++row) cboHospTransFrom->addItem(hospitals.text(row, 1), hospitals.text(row, 0));
        choose(cboHospTransFrom, shown(stay.HospTransFrom()));
        const QVariant returned = stay.InfantDateTeamReturned();
        txtDateTeamReturned->setText(isBlank(returned) ? QString() : returned.toDate().toString(kDateFormat));
        txtAccountNumber->setText(shown(stay.AccountNumber()));
        txtAdmitWeight->setText(shown(stay.AdmitWeight()));
        txtWorkingWeight->setText(shown(stay.AdmitWorkingWeight()));
    });
}

void frmAdmissionChange::cmdSave_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdSave_Click"), [&] {
        if (!mStay) return;
        InfantHospitalStay& stay = *mStay;
        QVariant returned = NullValue();
        if (const QString typed = txtDateTeamReturned->text().trimmed(); !typed.isEmpty()) {
            const QDate date = QDate::fromString(typed, kDateFormat);
            if (!date.isValid()) {
                MsgBox(QStringLiteral("Date team returned must be a date (mm/dd/yyyy)."), vbOKOnly,
                       QStringLiteral("Error Message"));
                return;
            }
            returned = makeDateTime(date);
        }
        stay.setAdmitDate(makeDateTime(dtAdmitDate->date()));
        stay.setAdmitTime(timeOnZeroDate(tmAdmitTime->time()));
        stay.setAdmitDocID(chosen(cboAttending));
        stay.setResidentID(chosen(cboResident));
        stay.setDoctorIDPediatrician(chosen(cboPediatrician));
        stay.setInfantReferredBy(chosen(cboReferredBy));
        stay.setInfantDateTeamReturned(returned);
        const QString from = chosen(cboHospTransFrom);
        stay.setHospTransFrom(from.isEmpty() ? NullValue() : QVariant(from));
        stay.setAccountNumber(textOrNull(txtAccountNumber));
        stay.setAdmitWeight(textOrNull(txtAdmitWeight));
        stay.setAdmitWorkingWeight(textOrNull(txtWorkingWeight));
        stay.setUpdatedBy(gUserID);
        // A new moment takes the admission's first department stay, location and vitals along.
        gMoveAdmitDependents = true;
        stay.HospitalAdmitUpdateGeneral();
        gMoveAdmitDependents = false;
        if (gInfantHospitalStayErrors->count() > 0) {
            MsgBox(stayRefusals(), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        Unload(QDialog::Accepted);
    });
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
            return;
        }
        lblAdmission->setText(admissionCaption(*mStay));
    });
}

void frmAdmissionDelete::cmdDelete_Click() {
    RunGuarded(objectName(), QStringLiteral("cmdDelete_Click"), [&] {
        if (!mStay) return;
        if (MsgBox(QStringLiteral("Delete this admission with its department stays, discharge information and "
                                  "location history?\r\n\r\n") + lblAdmission->text(),
                   vbYesNo + vbQuestion, QStringLiteral("Delete Admission")) != vbYes)
            return;
        mStay->HospitalAdmitDelete();
        if (gInfantHospitalStayErrors->count() > 0) {
            MsgBox(stayRefusals(), vbOKOnly, QStringLiteral("Delete Error Message"));
            return;
        }
        gCurrentAdmitID = 0;
        MsgBox(QStringLiteral("The admission was deleted."), vbOKOnly, QStringLiteral("Information Message"));
        Unload(QDialog::Accepted);
    });
}

void frmAdmissionDelete::cmdCancel_Click() { Unload(); }

} // namespace tavrel

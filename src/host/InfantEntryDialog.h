#pragma once
#include "core/DateBox.h"
#include "core/TimeBox.h"
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QTime>
#include <cstdint>
#include <functional>
#include <memory>

class QFormLayout;
class QLineEdit;
class QPushButton;

namespace tavrel {

struct SentNewInfant;


// The most characters a name, record number or account number of an infant
// entry holds.
constexpr int kInfantEntryTextLength = 50;

// What the user enters for a new infant and its hospital stay.
struct NewInfantEntry {
    QString lastName;
    QString firstName;
    QString middleName;
    QString medicalRecordNumber;
    QString accountNumber;
    QDate admitDate;
    QTime admitTime;
};

// The ids given to a new infant and its stay.
struct NewInfantKeys {
    std::int32_t patientId = 0;
    std::int32_t admitId = 0;
};

// Opens the hospital stay of an entry for an infant of the site and returns
// its AdmitID: installed at start by the record classes, whose admission every
// stay goes through. A refusal raises kStayRefused with the reason as its
// description; any other failure raises as itself.
using StayAdmission = std::function<std::int32_t(std::int32_t patientId, const NewInfantEntry& entry)>;
void setStayAdmission(StayAdmission admission);

// Writes the infant row of an entry for the site and returns its new
// PatientID: installed at start by the record classes, whose birth record every
// new infant goes through. Refusals and failures raise as for StayAdmission.
using InfantRecordEntry = std::function<std::int32_t(const NewInfantEntry& entry)>;
void setInfantRecordEntry(InfantRecordEntry entry);

// The error number of an entry whose infant or admission was refused.
inline constexpr long kStayRefused = 31001;

// Writes the site's new infant (Infants, through the birth record) with its
// open hospital stay (the admission of the record classes: InfantAdmits and,
// when the site has a department of its own service, its first stay there,
// which the patient list finds infants by), in one transaction of the shared
// connection and returns their ids.
// Inside a transaction the caller holds, the rows are written under a
// savepoint and become final with the caller's commit.
NewInfantKeys CreateInfantWithStay(const NewInfantEntry& entry);

// Opens a new hospital stay (with its first service stay, as above) for an
// infant of the site and returns its AdmitID; refusals and transactions as above.
std::int32_t AddStayForInfant(std::int32_t patientId, const NewInfantEntry& entry);

// The host's dialog that enters a new infant with its admission. Run shows it
// modally; its OK opens the infant's birth record, filled with the entry, whose
// save writes the infant with its admission. Once both are accepted the results
// are read from PatientID, AdmitID, WorkingDate and WorkingTime.
class InfantEntryDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog; True when the user accepted it and the infant and its
    // stay were written. A refusal is shown on the birth record, which stays
    // open; cancelling it comes back to the entry with what was typed.
    bool Run();
    // Shows the dialog filled with the entry (an invalid date or time: the
    // server's present minute); True with the entry as the user accepted it.
    // Writes nothing.
    bool Ask(NewInfantEntry& entry);

    std::int32_t PatientID() const { return mKeys.patientId; }
    std::int32_t AdmitID() const { return mKeys.admitId; }
    // The admission's date (time zero), the date to work on.
    QDateTime WorkingDate() const;
    // The admission's time of day on 1899-12-30.
    QDateTime WorkingTime() const;

    // Without a last name says so. Otherwise accepts the entry (Ask), or opens
    // the birth record and accepts once it is written (Run).
    void cmdOK_Click();
    void cmdCancel_Click();

    QLineEdit* txtLastName = nullptr;
    QLineEdit* txtFirstName = nullptr;
    QLineEdit* txtMiddleName = nullptr;            // only where the dialog asks for it
    QLineEdit* txtMedicalRecordNumber = nullptr;
    QLineEdit* txtAccountNumber = nullptr;         // only where the dialog asks for it
    DateBox* dtAdmitDate = nullptr;
    TimeBox* tmAdmitTime = nullptr;
    DateBox* dtBirthDate = nullptr;              // not shown by Ask
    TimeBox* tmBirthTime = nullptr;
    QLineEdit* txtBirthWeight = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    struct Fields {
        bool middleName;
        bool accountNumber;
    };
    InfantEntryDialog(const QString& name, const QString& caption, Fields fields, QWidget* parent);

private:
    void enterInfant();
    NewInfantEntry entry() const;
    // Shows the birth rows only where the entry writes a birth record.
    void showBirthRows(bool shown);

    QFormLayout* mForm = nullptr;
    bool mWrites = false;
    NewInfantKeys mKeys;
    // A birth record's save whose COMMIT's answer was lost: kept while the
    // entry is open, so that OK again after a cancelled birth record finds it.
    std::shared_ptr<SentNewInfant> mSent;
    QDate mWorkingDate;
    QTime mWorkingTime;
};

} // namespace tavrel

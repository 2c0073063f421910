#pragma once
#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/BoxesAsRead.h"
#include "data/Connection.h"
#include "core/DispatchedScreen.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace tavrel {

// One entry of the birth record's error collection: the field it names and its message.
struct BirthRecordEntry {
    QString field;
    QString message;
    bool operator==(const BirthRecordEntry&) const = default;
};
using BirthRecordEntries = std::vector<BirthRecordEntry>;

// What a save of the birth-record screen asks of the birth record.
struct BirthRecordSaveRequest {
    // The properties the screen shows, by property name.
    QVariantMap properties;
    // True: the stored record of infantId is changed; false: a new infant is added.
    bool edit = false;
    std::int32_t infantId = 0;
    // For an added infant: a new mother and pregnancy, or the existing ones named.
    bool newMother = true;
    bool newPregnancy = true;
    std::int32_t motherId = 0;
    double pregnancyId = 0;
};

// The birth record's operations as the screen calls them; installed at start
// by the record classes, whose checks, messages and audit rows they are.
struct BirthRecordOperations {
    // Loads the infant's stored birth record into the properties; the entries of its refusal.
    std::function<BirthRecordEntries(std::int32_t infantId, QVariantMap& properties)> retrieve;
    // Adds or changes the record in one transaction (a savepoint of the caller's);
    // the entries of its refusal, none when it was written. Sets infantId to the infant written.
    std::function<BirthRecordEntries(const BirthRecordSaveRequest& request, std::int32_t& infantId)> save;
};
void setBirthRecordOperations(BirthRecordOperations operations);

struct LostCommit;

// A new infant's save whose COMMIT's answer was lost with the server: the
// keys it wrote and the transaction that tells whether they are stored. The
// entry screen keeps it across its birth records, so that a cancelled one
// does not forget it.
struct SentNewInfant {
    std::shared_ptr<LostCommit> commit;
    std::int32_t infantId = 0;
    std::int32_t admitId = 0;
    // The infant as typed, to name it to the user, and its admission's moment.
    QString name;
    QString medicalRecordNumber;
    QDate admitDate;
    QTime admitTime;
    // Settled by the next entry, not by another screen's write.
    std::shared_ptr<void> held;
};

// The workstation's new infant whose save's answer was lost: kept past the
// birth record and Enter New Patient, so that the next entry finds it.
std::shared_ptr<SentNewInfant> LostNewInfant();
// It is kept in the workstation's data folder until settled, so that the next
// program's entry finds it too: LostNewInfant() reads one left there, and
// KeepLostNewInfant(sent) writes (or, settled, removes) it when `sent` is it.
void KeepLostNewInfant(const std::shared_ptr<SentNewInfant>& sent);
// Forgets it (a new database opened).
void ForgetLostNewInfant();

// What the user is asked when the save of a new infant may be stored but the
// server could not tell: which infant, under which key, and where to look.
QString NewInfantMayBeStoredText(const SentNewInfant& sent);
// The question that follows it where an infant is typed on the screen.
extern const QString kSaveTypedInfantQuestion;

// The values a new infant's birth record starts with, from its entry screen.
struct BirthRecordStart {
    QString lastName;
    QString firstName;
    QString middleName;
    QString medicalRecordNumber;
    QVariant birthDate;
    QVariant birthTime;
    QVariant birthWeight;
    // The working moment the infant is entered with (its admission's): kept
    // with a lost save, so the next program opens the chart on it.
    QDate workingDate;
    QTime workingTime;
};

// The birth record of one infant: infant, mother (new or one of the site's),
// pregnancy (new or the mother's), birth, vitals at birth, billing, admission,
// comments, mother demographics, delivery and fetus, on one tab each. From
// the chart it changes the current patient's stored record; after a new-infant
// entry it adds the new infant, and the entry's admission goes with it in the
// same transaction. A refusal keeps the screen open, its entries listed with
// their fields.
class BirthRecordDialog : public QDialog, public DispatchedScreen {
    Q_OBJECT
public:
    // Runs inside the save's transaction once the new infant is written;
    // returns the admission's id. Refusals raise kStayRefused.
    using AdmitNewInfant = std::function<std::int32_t(std::int32_t patientId)>;

    explicit BirthRecordDialog(QWidget* parent = nullptr);
    ~BirthRecordDialog() override;

    // The chart's form: loads the current patient's stored record.
    void Form_Load() override;
    // The new-infant form, filled with what the entry holds; `sent` keeps a
    // save whose outcome was lost for the entry screen.
    void StartNewInfant(const BirthRecordStart& start, AdmitNewInfant admit,
                        std::shared_ptr<SentNewInfant> sent = std::make_shared<SentNewInfant>());

    // Saves the record; the screen closes only once it is written.
    void cmdSave_Click();
    void cmdCancel_Click();
    // Shows the mother's pregnancies, or a new one, and her stored values.
    void cboMother_Change();
    void cboPregnancy_Change();

    std::int32_t PatientID() const { return mInfantId; }
    std::int32_t AdmitID() const { return mAdmitId; }
    // The entries of the last refused save.
    const BirthRecordEntries& Refusals() const { return mRefusals; }

    // The input of a property, by property name; nullptr when the screen has none.
    QWidget* control(const QString& property) const;
    // The text of a property's input as the save passes it.
    void setText(const QString& property, const QString& text);
    QString text(const QString& property) const;

    QLabel* lblInfant = nullptr;
    QComboBox* cboMother = nullptr;
    QComboBox* cboPregnancy = nullptr;
    QTabWidget* tabRecord = nullptr;
    QTableWidget* grdFetuses = nullptr;
    QTableWidget* grdErrors = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void buildTabs();
    void loadRecord(const QVariantMap& properties, const QStringList& groups);
    void clearGroups(const QStringList& groups);
    void enableGroups();
    // The fetuses of a stored pregnancy, as the list shows them.
    PgResult readFetuses(double pregnancy) const;
    // Lists the fetuses read; none for a new pregnancy.
    void showFetuses(const PgResult& fetuses);
    void showRefusals(const BirthRecordEntries& entries);
    QVariantMap properties() const;
    void fillMothers();

    bool mEdit = false;
    std::int32_t mInfantId = 0;
    std::int32_t mAdmitId = 0;
    // The new infant and admission of a save whose COMMIT's answer was lost:
    // its transaction is asked after at the next Save.
    std::shared_ptr<SentNewInfant> mSent = std::make_shared<SentNewInfant>();
    std::int32_t mMotherId = 0;
    double mPregnancyId = 0;
    AdmitNewInfant mAdmit;
    QDate mWorkingDate;
    QTime mWorkingTime;
    BirthRecordEntries mRefusals;
    // Each property's input and the tab (group) it belongs to.
    QHash<QString, QWidget*> mControls;
    QHash<QString, QString> mGroupOf;
    QHash<QString, QWidget*> mGroupPages;
    // What a stored record's boxes were filled with: a save writes only what the user changed.
    BoxesAsRead mRead;
    // What each box shows of the stored values.
    BoxesAsRead::Stored storedShows(const QVariantMap& values) const;
};

} // namespace tavrel

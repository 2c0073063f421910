#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "records/PregnancyDataErrors.h"

namespace tavrel {

class Recordset;
struct MappedColumn;

// The fetus id of the birth record in work: set by both retrievals from the
// infant row, the fetus key of the birth record's fetus saves.
inline double gFetusID = 0;

// Inputs of a birth-record save: the record brings its own mother, its own
// pregnancy. Without them an added infant joins the mother and pregnancy
// named by gCurrentMotherID and gCurrentPregnancyID.
inline bool gNewMother = false;
inline bool gNewPregnancy = false;
// The keys of the birth record's mother and pregnancy, carried from step to
// step of a save; the callers set them to the existing mother and pregnancy
// of an infant they add.
inline std::int32_t gCurrentMotherID = 0;
inline double gCurrentPregnancyID = 0;

// The in-memory birth record of one infant: infant, mother, father,
// pregnancy, delivery, fetus, live birth and stand-alone billing data. Its
// operations never raise; they report into gPregnancyDataErrors.
class PregnancyData {
public:
    // The declared type of a property.
    enum class PropertyType { Variant, String, Boolean, Long };
    struct PropertyInfo {
        const char* name;
        PropertyType type;
    };

    // Renews gPregnancyDataErrors.
    PregnancyData();
    // Closes the shared record sets of the birth record that this object opened.
    ~PregnancyData();
    PregnancyData(const PregnancyData&) = delete;
    PregnancyData& operator=(const PregnancyData&) = delete;

    // Accessors: X() reads, setX() assigns.
#define PD_VARIANT(name) \
    const QVariant& name() const { return m##name; } \
    void set##name(const QVariant& value) { m##name = value; }
#define PD_STRING(name) \
    const QString& name() const { return m##name; } \
    void set##name(const QString& value) { m##name = value; }
#define PD_BOOL(name) \
    bool name() const { return m##name; } \
    void set##name(bool value) { m##name = value; }
#define PD_LONG(name) \
    std::int32_t name() const { return m##name; } \
    void set##name(std::int32_t value) { m##name = value; }
#define PD_VARIANT_OVER_STRING(name) \
    QVariant name() const { return QVariant(m##name); } \
    /* A Null cannot become text: raises error 94 and keeps the text. */ \
    void set##name(const QVariant& value);
#define PD_STRING_OVER_VARIANT(name) \
    /* Empty reads as the empty text. */ \
    QString name() const; \
    void set##name(const QString& value) { m##name = QVariant(value); }
#include "records/PregnancyDataProperties.def"

    // The properties in interface order with their declared types.
    static const std::vector<PropertyInfo>& Properties();
    // Reads a property by name (any case); raises error 438 for an unknown name.
    QVariant value(const QString& name) const;
    // Assigns a property by name through its accessor, converting to its type.
    void setValue(const QString& name, const QVariant& value);

    // Write-only aliases named as the fields of inbound admission messages.
    void setMedRecID(const QString& value) { setInfantMRN(value); }
    void setBirthDate(const QVariant& value) { setInfantBirthDate(value); }
    void setBirthTime(const QVariant& value) { setInfantBirthTime(value); }
    void setLastName(const QString& value) { setInfantLastName(value); }
    void setFirstname(const QString& value) { setInfantFirstName(value); }
    void setMiddleName(const QString& value) { setInfantMiddleName(value); }
    void setSex(const QString& value) { setInfantGender(value); }
    void setBirthOrder(const QVariant& value) { setInfantBirthOrder(value); }
    void setMotherAddress(const QString& value) { setMotherAdrStreetName(value); }
    void setMotherCity(const QString& value) { setMotherAdrCity(value); }
    void setMotherState(const QString& value) { setMotherAdrState(value); }
    void setMotherPhone(const QString& value) { setMotherHomePhone(value); }
    // "12345-6789" gives ZIP 12345 and extension 6789; without "-" only the ZIP changes.
    void setMotherZip(const QString& value);
    void setMotherCountry(const QString& value) { setMotherAdrCountry(value); }
    void setSecondaryID(const QString& value) { setAlternateID(value); }
    void setBandNumber(const QString& value) { setInfantBandNumber(value); }

    // Loads the infant's birth record; a missing row or failure becomes an
    // entry of gPregnancyDataErrors.
    void Retrieve(const std::int32_t& InfantID);
    // Loads the infant's record with its stand-alone billing data.
    void Retrieve_Superbill(const std::int32_t& InfantID);

    // The saves: each checks the whole record and writes its rows in one
    // transaction with their audit rows, or writes nothing; every problem
    // becomes an entry of gPregnancyDataErrors. Add and AddFromBilling make a
    // new infant, Change writes the infant InfantID; the superbill forms save
    // the reduced billing form of the record.
    void Add();
    void AddFromBilling();
    void Change();
    void Add_Superbill();
    void Change_Superbill();
    // Adds the infant row alone, as an admission entered before its birth
    // record: no mother, pregnancy or birth data yet, and a gender only when
    // known. The infant's own checks and its audit row are those of Add.
    void AddAdmissionEntry();

    // Deletes the birth record of InfantID in one transaction: the infant's
    // own rows, the pregnancy's rows when no other infant of the site has the
    // pregnancy, the mother's row when she has no infant and no pregnancy
    // left; each deleted row gets its "Del" audit row. A failure rolls back
    // and becomes a "CriticalError" entry of gPregnancyDataErrors.
    void Delete();

    // The birth record's tables whose changed rows the record audits.
    enum class AuditTable {
        Pregnancies,
        PregnancyMotherDemog,
        Mothers,
        Infants,
        PregnancyDeliveryStatistics,
        InfantLiveBirths,
        InfantAdmits,
        Vitals,
        Fetuses,
        PregnancyComments,
    };

private:
    friend struct PregnancyDataTestAccess;

    // Writes the "Chg" audit row of the pending change of the table's DE1
    // record set, before the caller saves the row. Pregnancies,
    // PregnancyMotherDemog, Mothers, PregnancyDeliveryStatistics and
    // PregnancyComments name the infant PatientID; the other tables take no
    // argument and name gCurrentPatientID. Every failure reaches the caller.
    void AuditListChanges(AuditTable table, const std::int32_t& PatientID);
    void AuditListChanges(AuditTable table);

    // The update steps of a save, in the order of their error flags.
    enum class SaveStep {
        Infant,
        Mother,
        Pregnancy,
        BirthData,
        Vitals,
        InfantDataBilling,
        InfantAdmits,
        PregnancyComments,
        MomDemographics,
        DeliveryStatistics,
        Fetuses,
        Count
    };
    // One step of a save transaction and the modes it runs in.
    struct SaveStepEntry {
        void (PregnancyData::*run)();
        SaveStep flag;
        bool (*runsIn)(const QString& saveMode);
    };

    void Update_Database();
    void Update_Database_Superbill();
    void runSave(const QString& procedure, const std::vector<SaveStepEntry>& steps);

    void UpdateInfant();
    void UpdateMother();
    void UpdatePregnancy();
    void UpdateBirthData();
    void UpdateBirthData_Superbill();
    void UpdateVitals();
    void UpdateMomDemographics();
    void UpdateDeliveryStatistics();
    void UpdateFetuses();
    void UpdateFetuses_Superbill();
    void UpdateInfantDataBilling();
    void UpdateInfantAdmits_Superbill();
    void UpdatePregnancyComments();

    // Runs a step's body; a run-time error in it becomes the step's entry of
    // kind DatabaseKeyGen, MultiuserCollision or CriticalError and sets its flag.
    void runStep(SaveStep step, const QString& procedure, const std::function<void()>& body);
    // Adds a refusal of the step and sets its flag.
    void refuse(SaveStep step, const QString& field, const QString& message);
    bool stepFailed(SaveStep step) const { return mStepFailed[static_cast<std::size_t>(step)]; }
    // "add" and "addfrombilling" make new rows; anything else edits.
    bool addMode() const;
    // An inactive code passes only here.
    bool editMode() const { return mSaveMode.toLower() == QLatin1String("edit"); }

    // Checks DoctorIDToCheck; a failure of the check itself fails the calling step.
    // A doctor the edit keeps as stored (property) is not looked up:
    // mDoctorKept tells so, and the step keeps the doctor's stored group.
    void ValidateDoctorID(SaveStep caller, const char* property = nullptr);
    // Looks a code up; refuses it when missing, and when inactive outside edit
    // mode. A code the edit keeps as stored (property) is not looked up.
    void checkCode(SaveStep step, const QString& sql, const QVariant& code, const QString& field,
                   const QString& notFound, const QString& inactive, const char* property);
    // Whether the running edit leaves the property as its retrieval read it:
    // a stored code is checked only once the user changes it.
    bool keptAsRetrieved(const char* property) const;
    // The infant's stored record number or alternate id, for an edit.
    QString storedIdentifier(const QString& column);
    // Writes the change audit rows of a mother- or pregnancy-level row: for
    // the current infant, then for every other infant of the site with the key.
    void auditSharedChange(AuditTable table, const char* keyColumn, const QVariant& key);

    // The admission and future tests of the birth moment; false when refused.
    bool checkBirthMoment(const QDateTime& moment, bool labHourAllowed);
    // The infant's live-birth row to write, on the shared record set.
    Recordset& openLiveBirth();
    // The current pregnancy's row of a pregnancy-level table to write.
    Recordset& openPregnancyRow(const QString& table);
    // Whether the step writes its pregnancy-level row: always for a new
    // pregnancy, in an edit when the record changed one of its edited columns.
    bool pregnancyRowToWrite(const QString& table, const std::function<std::vector<MappedColumn>()>& columns);
    void saveFetus(bool superbill);

    // Closes the shared record sets the object's retrievals and saves opened.
    void Class_Terminate();

    void retrieve(std::int32_t infantID, bool billing);
    // Puts every property back to the value of a new object.
    void clearProperties();
    // Opens the working record set on the statement; false when it has no row.
    bool openWorking(const QString& sql, const QVariantList& values);
    // Runs a named command of the shared data environment; false when it has no row.
    bool executeShared(const QString& command, const QString& sql, const QVariantList& values);

#define PD_VARIANT(name) QVariant m##name;
#define PD_STRING(name) QString m##name;
#define PD_BOOL(name) bool m##name = false;
#define PD_LONG(name) std::int32_t m##name = 0;
#define PD_VARIANT_OVER_STRING(name) QString m##name;
#define PD_STRING_OVER_VARIANT(name) QVariant m##name;
#include "records/PregnancyDataProperties.def"

    // Save state: kept between saves on the same object.
    QString mSaveMode;
    // The running save is of the superbill form.
    bool mSuperbill = false;
    // The running save adds the infant row of an admission entry only.
    bool mAdmissionEntry = false;
    bool mSaveReferredBy = false;
    std::array<bool, static_cast<std::size_t>(SaveStep::Count)> mStepFailed{};
    QString mDoctorIDToCheck;
    QString mFoundMedicalGroupID;
    QString mDoctorIDCheckError;
    // The doctor last validated is kept as stored: its group is left as stored.
    bool mDoctorKept = false;
    // What the last retrieval read: the properties' members copied as they
    // stood (no name looked at); null for a new record. Only an edit reads it.
    struct Retrieved;
    std::unique_ptr<Retrieved> mAsRetrieved;
    QVariant mPrimaryOBGroupID;
    // The birth moment the live-birth row held before the running save.
    std::optional<QDateTime> mStoredBirthMoment;
    // The birth weight the live-birth row held before the running save.
    QVariant mStoredBirthWeight;

    std::unique_ptr<Recordset> mWorking;
    // The shared record sets this object's retrievals opened, closed when it ends.
    std::vector<QString> mOpenedShared;
};

// The id a new infant gets: the largest PatientID over all sites plus 1,
// skipping the ids reserved for the site.
std::int32_t NewInfantID();

} // namespace tavrel

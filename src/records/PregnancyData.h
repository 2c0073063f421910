#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/PregnancyDataErrors.h"

namespace tavrel {

class Recordset;

// The fetus id of the birth record in work: set by both retrievals from the
// infant row, the fetus key of the birth record's fetus saves.
inline double gFetusID = 0;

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
#undef PD_VARIANT
#undef PD_STRING
#undef PD_BOOL
#undef PD_LONG
#undef PD_VARIANT_OVER_STRING
#undef PD_STRING_OVER_VARIANT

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
#undef PD_VARIANT
#undef PD_STRING
#undef PD_BOOL
#undef PD_LONG
#undef PD_VARIANT_OVER_STRING
#undef PD_STRING_OVER_VARIANT

    std::unique_ptr<Recordset> mWorking;
    // The shared record sets this object's retrievals opened, closed when it ends.
    std::vector<QString> mOpenedShared;
};

// The id a new infant gets: the largest PatientID over all sites plus 1,
// skipping the ids reserved for the site.
std::int32_t NewInfantID();

} // namespace tavrel

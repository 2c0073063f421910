/*
 * Loads an infant's birth record from its tables into one object's properties, writes change-list
 * audit rows for those tables, deletes the whole record, and draws ids for new infants. The
 * property list in PregnancyDataProperties.def is included again under different macros to
 * generate the type table, access by name, clearing and the snapshot, so these cannot drift apart.
 * A load starts at the infant's row, takes the mother, pregnancy and fetus keys from it, and
 * copies each further row through a RowCopier and the property setters. Load and delete report
 * problems in the shared gPregnancyDataErrors instead of throwing their runtime errors, so a
 * caller has to look there. Database work runs on the shared connection DE1().CNN1, and the
 * queries written here are limited to gOrgID.
 */
#include "records/PregnancyData.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "data/DateTimes.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordAuditWriter.h"
#include "records/RecordValue.h"
#include "records/StoredCodes.h"

namespace tavrel {

namespace {

const QString kPregnancyModule = QStringLiteral("Pregnancy Data Class Module");
// Raised by value() and setValue() for a name that is not in the property list, so a misspelt name
// fails instead of reading as empty.
constexpr long kNoSuchProperty = 438;

// The change-list writers of the birth record's tables, in AuditTable order.
RecordAuditWriter birthRecordWriter(const char* table, std::initializer_list<const char*> keys,
                                    AuditPatientSource patient, std::initializer_list<const char*> skipped = {}) {
    return {QString::fromLatin1(table), AuditNames(keys), AuditNames(skipped), kWideKeyLiterals, kWideKeyLiterals,
            patient};
}

// The enumerator's number is the index into the array, with no range check. A new AuditTable value
// therefore needs its writer at the same position, or the tables after it are audited under the
// wrong name and keys. The array is built at the first call and shared afterwards.
const RecordAuditWriter& birthRecordWriter(PregnancyData::AuditTable table) {
    using P = AuditPatientSource;
    static const RecordAuditWriter writers[] = {
        birthRecordWriter("Pregnancies", {"OrgID", "PregnancyID"}, P::Argument, {"InternalFeedingPrefCode"}),
        birthRecordWriter("PregnancyMotherDemog", {"OrgID", "PregnancyID"}, P::Argument),
        birthRecordWriter("Mothers", {"OrgID", "MotherID"}, P::Argument),
        birthRecordWriter("Infants", {"OrgID", "PatientID"}, P::CurrentPatient),
        birthRecordWriter("PregnancyDeliveryStatistics", {"OrgID", "PregnancyID"}, P::Argument),
        birthRecordWriter("InfantLiveBirths", {"OrgID", "PatientID"}, P::CurrentPatient),
        birthRecordWriter("InfantAdmits", {"OrgID", "AdmitID"}, P::CurrentPatient),
        birthRecordWriter("Vitals", {"OrgID", "PatientID", "DataDate", "DataTime"}, P::CurrentPatient),
        birthRecordWriter("Fetuses", {"OrgID", "FetusID"}, P::CurrentPatient),
        birthRecordWriter("PregnancyComments", {"PregnancyID", "OrgID"}, P::Argument),
    };
    return writers[static_cast<int>(table)];
}

// One selection of rows the birth record delete removes, each after its
// audit row: OrgID = $1 and the condition on the first keyCount key values.
struct BirthRecordDeleteStep {
    const char* table;
    // Inserted into the SQL as text, so it has to come from constants such as those below. Its
    // placeholders start at $2 because $1 is taken by OrgID.
    const char* condition;
    // Must agree with the highest placeholder in the condition: a condition that ends at $2 needs
    // 1, one that uses $3 needs 2. Otherwise the number of bound values would not fit the
    // statement.
    int keyCount = 1;
};

// The infant's own rows ($2 the infant): the birth record's and the other
// rows that name only the infant, so that none is left without it.
constexpr BirthRecordDeleteStep kInfantRows[] = {
    {"Infants", "PatientID = $2"},
    {"Vitals", "PatientID = $2"},
    {"InfantLiveBirths", "PatientID = $2"},
    {"InfantDataForStandAloneBilling", "PatientID = $2"},
    {"InfantAdmitResuscitations", "PatientID = $2"},
    {"DemographicDataVerifications", "PatientID = $2"},
    {"InfantRaces", "PatientID = $2"},
    {"NewBallard", "PatientID = $2"},
    {"MedicationAllergies", "PatientID = $2"},
    {"PatientAccessLog", "PatientID = $2"},
    {"PatientDataForDate", "PatientID = $2"},
};

// The pregnancy's rows ($2 the pregnancy, $3 the infant's fetus), once no
// infant of the pregnancy is left. Fetus rows that an earlier delete of a
// twin kept go with their pregnancy unless an infant still names them.
constexpr BirthRecordDeleteStep kPregnancyRows[] = {
    {"PregnancyDeliveryStatistics", "PregnancyID = $2"},
    {"Fetuses",
     "(FetusID = $3 or (PregnancyID = $2 and not exists (select 1 from Infants where Infants.OrgID = Fetuses.OrgID "
     "and Infants.FetusID = Fetuses.FetusID)))",
     2},
    {"PregnancyMotherDemog", "PregnancyID = $2"},
    {"Pregnancies", "PregnancyID = $2"},
    {"PregnancyComments", "PregnancyID = $2"},
    {"InfMaternalComps", "PregnancyID = $2"},
    {"InfMaternalMeds", "PregnancyID = $2"},
    {"InfMaternalRisks", "PregnancyID = $2"},
    {"InfMaternalScreens", "PregnancyID = $2"},
};

// Kept apart from the pregnancy's rows because a mother can have other pregnancies and infants;
// Delete() tests for both before it runs this step.
constexpr BirthRecordDeleteStep kMotherRow{"Mothers", "MotherID = $2"};

// A key of the infant's row that the delete follows; a Null key cannot be followed.
QVariant birthRecordKey(Recordset& infant, const char* column) {
    // Delete() reads its three keys through here before it removes the first row, so a Null key
    // ends the operation with nothing deleted.
    const QVariant value = infant[column].Value();
    if (value.isNull()) raiseInvalidUseOfNull();
    return value;
}

} // namespace

PregnancyData::PregnancyData() {
    // One record set serves the object's private reads, one table after another; openWorking()
    // replaces its contents each time.
    mWorking = std::make_unique<Recordset>();
    mWorking->setCursorType(adOpenStatic);
    mWorking->setLockType(adLockOptimistic);
    mWorking->setActiveConnection(&DE1().CNN1);
    RenewPregnancyDataErrors();
    // The same starting value that clearProperties() restores, so a new object and a cleared one
    // agree.
    mInfantShowMonitorsInterface = true;
}

PregnancyData::~PregnancyData() { Class_Terminate(); }

// A Null raises, and any other value is kept as its text. A caller that has a nullable column must
// turn the null into empty text first, as the load does through RowCopier::text.
void PregnancyData::setMotherSSN(const QVariant& value) {
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    mMotherSSN = VbText(value);
}

void PregnancyData::setMotherMaidenLastName(const QVariant& value) {
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    mMotherMaidenLastName = VbText(value);
}

// The member is a variant and may hold Null, which text cannot express, so reading it in that
// state raises.
QString PregnancyData::BirthHistoryComments() const {
    if (IsNullValue(mBirthHistoryComments)) raiseInvalidUseOfNull();
    return VbText(mBirthHistoryComments);
}

// Splits at the hyphen: "12345-6789" gives "12345" and "6789", and "12345-" gives an empty second
// part. Text without a hyphen goes whole into the first part and does not touch the second.
// Anything after a second hyphen is dropped.
void PregnancyData::setMotherZip(const QString& value) {
    if (!value.contains(QLatin1Char('-'))) {
        setMotherAdrZip5(value);
        return;
    }
    const QStringList parts = value.split(QLatin1Char('-'));
    setMotherAdrZip5(parts.value(0));
    setMotherAdrZip4(parts.value(1));
}

// Reports the type a property shows to its callers, which for the two OVER kinds differs from the
// member's type: VARIANT_OVER_STRING is a Variant kept in a string, STRING_OVER_VARIANT a String
// kept in a variant. The table is built once and keeps the order of the list.
const std::vector<PregnancyData::PropertyInfo>& PregnancyData::Properties() {
    static const std::vector<PropertyInfo> properties = {
#define PD_VARIANT(name) {#name, PropertyType::Variant},
#define PD_STRING(name) {#name, PropertyType::String},
#define PD_BOOL(name) {#name, PropertyType::Boolean},
#define PD_LONG(name) {#name, PropertyType::Long},
#define PD_VARIANT_OVER_STRING(name) {#name, PropertyType::Variant},
#define PD_STRING_OVER_VARIANT(name) {#name, PropertyType::String},
#include "records/PregnancyDataProperties.def"
    };
    return properties;
}

// Expands to one comparison per property and returns at the first match. It reads through the
// public getters, so a getter that raises, for instance on Null, raises here too.
QVariant PregnancyData::value(const QString& name) const {
    // Compared without letter case and without a copy per property: a transfer reads every one.
    const QString& key = name;
#define PD_READ(name) \
    if (key.compare(QLatin1String(#name), Qt::CaseInsensitive) == 0) return QVariant::fromValue(name());
#define PD_VARIANT(name) PD_READ(name)
#define PD_STRING(name) PD_READ(name)
#define PD_BOOL(name) PD_READ(name)
#define PD_LONG(name) PD_READ(name)
#define PD_VARIANT_OVER_STRING(name) PD_READ(name)
#define PD_STRING_OVER_VARIANT(name) PD_READ(name)
#include "records/PregnancyDataProperties.def"
#undef PD_READ
    throw RuntimeError(kNoSuchProperty, QStringLiteral("Object doesn't support this property or method"));
}

// Goes through the public setters, so their own checks and conversions apply. A Null reaches the
// setter of a variant property as it is; for text, Boolean and Long properties it raises here,
// because their setters take plain types that have no Null.
void PregnancyData::setValue(const QString& name, const QVariant& value) {
    const QString& key = name;
#define PD_MATCH(name) if (key.compare(QLatin1String(#name), Qt::CaseInsensitive) == 0)
#define PD_VARIANT(name) PD_MATCH(name) { set##name(value); return; }
// The Null test has to come before the conversion, since the converted text would no longer show
// that the value was Null.
#define PD_STRING(name) PD_MATCH(name) { if (IsNullValue(value)) raiseInvalidUseOfNull(); set##name(VbText(value)); return; }
#define PD_BOOL(name) PD_MATCH(name) { if (IsNullValue(value)) raiseInvalidUseOfNull(); set##name(value.toBool()); return; }
#define PD_LONG(name) PD_MATCH(name) { if (IsNullValue(value)) raiseInvalidUseOfNull(); set##name(ToLong(value)); return; }
#define PD_VARIANT_OVER_STRING(name) PD_VARIANT(name)
#define PD_STRING_OVER_VARIANT(name) PD_STRING(name)
#include "records/PregnancyDataProperties.def"
#undef PD_MATCH
    throw RuntimeError(kNoSuchProperty, QStringLiteral("Object doesn't support this property or method"));
}

// Writes the members directly instead of calling the setters, some of which refuse values or split
// them into others. A new kind of property needs its own empty value here.
void PregnancyData::clearProperties() {
#define PD_VARIANT(name) m##name = QVariant();
#define PD_STRING(name) m##name.clear();
#define PD_BOOL(name) m##name = false;
#define PD_LONG(name) m##name = 0;
#define PD_VARIANT_OVER_STRING(name) m##name.clear();
#define PD_STRING_OVER_VARIANT(name) m##name = QVariant();
#include "records/PregnancyDataProperties.def"
    // Has to follow the expansion of the list, which clears Boolean properties to false. The
    // billing load does not read this column, so after that load the property still has this true.
    mInfantShowMonitorsInterface = true;
}

// Returns whether there is a first row, and leaves the record set on it. The row read before is
// gone after this call, so everything needed from it must have been copied already.
bool PregnancyData::openWorking(const QString& sql, const QVariantList& values) {
    // The record set is reused, so the preceding result has to be closed before a new source is
    // set and opened.
    if (mWorking->isOpen()) mWorking->Close();
    mWorking->setSource(sql);
    mWorking->Open(sql, values);
    return !mWorking->eof();
}

// Runs a named command whose record set belongs to DE1() and stays open after the load, so that
// other code can go on from its current row. openWorking() is for rows that only this object
// reads.
bool PregnancyData::executeShared(const QString& command, const QString& sql, const QVariantList& values) {
    const NamedCommand& named = DE1().Commands(command);
    Recordset& rs = DE1().Execute(command, sql, values);
    // A second load on the same object runs the same commands again; the test keeps each name in
    // the list once.
    if (std::find(mOpenedShared.begin(), mOpenedShared.end(), named.Name()) == mOpenedShared.end())
        mOpenedShared.push_back(named.Name());
    return !rs.eof();
}

namespace {

// Copies one row's columns into the birth record by the rules of a
// retrieval. The full load stores the empty text, Empty or False for a
// null column; the billing load leaves the property as it was.
class RowCopier {
public:
    // Holds a reference to the record set, not to a row. One copier on the working set therefore
    // reads whichever table openWorking() opened last, and a column name is looked up in that
    // table.
    RowCopier(Recordset& rs, bool keepOnNull) : mRs(rs), mKeepOnNull(keepOnNull) {}

    bool isNull(const char* column) { return mRs[column].isNull(); }
    QVariant raw(const char* column) { return mRs[column].Value(); }

    // With fixedOnNull the null text is stored in both loads: a null referredby becomes "U" even
    // for billing. Without it, a null GenderCodeID becomes empty text in the full load and is
    // skipped in the billing load. Since retrieve() clears the properties first, a skipped
    // property has its cleared value, not one of another infant.
    template <class Setter>
    void text(const char* column, Setter set, const QString& nullText = {}, bool fixedOnNull = false) {
        if (isNull(column)) {
            if (fixedOnNull || !mKeepOnNull) set(nullText);
            return;
        }
        set(VbText(raw(column)));
    }
    template <class Setter>
    void value(const char* column, Setter set) {
        if (isNull(column)) {
            if (!mKeepOnNull) set(EmptyValue());
            return;
        }
        set(raw(column));
    }
    // Makes no distinction between the two loads: the setter is called for a null column too, with
    // what FieldValue makes of it.
    template <class Setter>
    void valueNullKept(const char* column, Setter set) { set(FieldValue(raw(column))); }
    template <class Setter>
    void boolean(const char* column, Setter set) {
        if (isNull(column)) {
            if (!mKeepOnNull) set(false);
            return;
        }
        set(NullToBool(raw(column)));
    }
    template <class Setter>
    void dateTime(const char* column, Setter set) {
        if (isNull(column)) {
            if (!mKeepOnNull) set(EmptyValue());
            return;
        }
        set(asDateTime(raw(column)));
    }
    // Only a value whose text is not blank counts as present.
    template <class Setter>
    void dateTimeWhenPresent(const char* column, Setter set) {
        // The null test comes first, so the text conversion is applied to real values only. A
        // column that holds just spaces is treated like a null one instead of raising a type
        // mismatch in asDateTime().
        if (isNull(column) || VbText(raw(column)).trimmed().isEmpty()) {
            if (!mKeepOnNull) set(EmptyValue());
            return;
        }
        set(asDateTime(raw(column)));
    }
    // Keys are converted without a null test: a null raises.
    std::int32_t long32(const char* column) {
        // Raising here ends the load. A default such as 0 would instead send the later queries
        // after a key that the infant's row does not name.
        if (isNull(column)) raiseInvalidUseOfNull();
        return ToLong(raw(column));
    }
    // Reads a key as a double; the caller passes it through KeyValue before binding it. Text that
    // is not a number raises a type mismatch and does not become 0.
    double number(const char* column) {
        if (isNull(column)) raiseInvalidUseOfNull();
        bool ok = false;
        const double v = raw(column).toDouble(&ok);
        if (!ok) raiseError(err::TypeMismatch);
        return v;
    }

private:
    // A plain date is turned into a date-time explicitly. Everything else must convert to a valid
    // moment, or the load fails with a type mismatch and no invalid date-time reaches a property.
    static QVariant asDateTime(const QVariant& v) {
        if (v.typeId() == QMetaType::QDate) return makeDateTime(v.toDate());
        const QDateTime moment = v.toDateTime();
        if (!moment.isValid()) raiseError(err::TypeMismatch);
        return moment;
    }

    // Not owned: the record set has to outlive the copier.
    Recordset& mRs;
    bool mKeepOnNull;
};

} // namespace

// The generic lambda takes whatever type the copier passes, so the same macro serves text, variant
// and Boolean setters. It captures this and works only inside member functions.
#define PD_SET(name) [this](const auto& v) { set##name(v); }

// The full load. It reads the admissions and the birth history comments, which the billing load
// leaves out, and gives null columns an empty value.
void PregnancyData::Retrieve(const std::int32_t& InfantID) { retrieve(InfantID, false); }

// The billing load. It reads InfantDataForStandAloneBilling in place of the admissions, stops
// after the fetus row, and skips columns that the full load reads, such as the mother's record
// number.
void PregnancyData::Retrieve_Superbill(const std::int32_t& InfantID) { retrieve(InfantID, true); }

// The members of the properties, copied whole, and read back by name as
// value() reads the object's own.
struct PregnancyData::Retrieved {
#define PD_VARIANT(name) QVariant name;
#define PD_STRING(name) QString name;
#define PD_BOOL(name) bool name = false;
#define PD_LONG(name) std::int32_t name = 0;
#define PD_VARIANT_OVER_STRING(name) QString name;
#define PD_STRING_OVER_VARIANT(name) QVariant name;
#include "records/PregnancyDataProperties.def"

    // Copies the members and does not call the getters, because a getter may raise, as
    // BirthHistoryComments() does on Null. The copy is made by a scope guard, where an escaping
    // exception would end the program.
    explicit Retrieved(const PregnancyData& d) {
#define PD_COPY(name) name = d.m##name;
#define PD_VARIANT(name) PD_COPY(name)
#define PD_STRING(name) PD_COPY(name)
#define PD_BOOL(name) PD_COPY(name)
#define PD_LONG(name) PD_COPY(name)
#define PD_VARIANT_OVER_STRING(name) PD_COPY(name)
#define PD_STRING_OVER_VARIANT(name) PD_COPY(name)
#include "records/PregnancyDataProperties.def"
#undef PD_COPY
    }

    // The value the property read then; nothing for a name no property has.
    std::optional<QVariant> value(const QString& key) const {
#define PD_MATCH(name) if (key.compare(QLatin1String(#name), Qt::CaseInsensitive) == 0)
#define PD_VARIANT(name) PD_MATCH(name) return name;
#define PD_STRING(name) PD_MATCH(name) return QVariant(name);
#define PD_BOOL(name) PD_MATCH(name) return QVariant(name);
#define PD_LONG(name) PD_MATCH(name) return QVariant(name);
#define PD_VARIANT_OVER_STRING(name) PD_MATCH(name) return QVariant(name);
// A Null member gives an empty variant here and does not raise, so a comparison with the snapshot
// can be made for it.
#define PD_STRING_OVER_VARIANT(name) PD_MATCH(name) return IsNullValue(name) ? QVariant() : QVariant(VbText(name));
#include "records/PregnancyDataProperties.def"
#undef PD_MATCH
        return std::nullopt;
    }
};

// Tells whether an edited record still has the code it was loaded with, so that a stored code need
// not pass a check meant for new entries. It is false for a null name, outside edit mode and
// before the first load.
bool PregnancyData::keptAsRetrieved(const char* property) const {
    if (!property || !editMode() || !mAsRetrieved) return false;
    const QString name = QString::fromLatin1(property);
    const std::optional<QVariant> stored = mAsRetrieved->value(name);
    // The order matters: value() throws for an unknown name, and testing stored first makes such a
    // name return false.
    return stored && CodeKeptAsStored(value(name), *stored);
}

// Both loads run through here and differ by the billing flag. A missing required row adds an error
// and ends the load, with the properties filled so far kept and the later ones cleared: without a
// Pregnancies row, the infant's and mother's names are there but no due date. Delivery statistics,
// admissions, billing data and comments may be missing without an error.
void PregnancyData::retrieve(std::int32_t infantID, bool billing) {
    const QString procedure = billing ? QStringLiteral("Retrieve_Superbill") : QStringLiteral("Retrieve");
    const auto notFound = [](const QString& field, const QString& message) {
        gPregnancyDataErrors->Add(field, message);
    };
    try {
        // Creates the collection only when there is none, so entries of earlier operations stay in
        // it. It must exist before anything below can fail, because the handler writes into it.
        if (!gPregnancyDataErrors) RenewPregnancyDataErrors();
        // One object never carries values of two infants.
        clearProperties();
        // Dropped before the first read, so no edit is compared with the preceding infant. The
        // guard below takes the new snapshot on each way out, including an early return or an
        // exception.
        mAsRetrieved.reset();
        // What was read, however far: an edit checks a stored code only once it changes.
        const auto remember = qScopeGuard([this] { mAsRetrieved = std::make_unique<Retrieved>(*this); });
        RowCopier row(*mWorking, billing);

        if (!openWorking(QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"),
                         {gOrgID, infantID})) {
            notFound(QStringLiteral("InfantRetrieve"), QStringLiteral("Infant ID not found."));
            return;
        }
        // Taken from the row that was found, so after a failed search the object does not have the
        // requested id from this load.
        mInfantID = row.long32("PatientID");
        mMotherID = row.long32("MotherID");
        row.valueNullKept("UpdatedBy", PD_SET(UpdatedBy));
        row.valueNullKept("UpdatedOn", PD_SET(UpdatedOn));
        // This is a global, not a member: loading an infant changes the current fetus for all code
        // that uses it, even if a later step of the load fails.
        gFetusID = row.number("FetusID");
        // Kept in a local only, because it serves as the key of the reads below.
        const double pregnancyID = row.number("PregnancyID");
        row.text("ssn", PD_SET(InfantSSN));
        row.text("MedicalRecordNumber", PD_SET(InfantMRN));
        row.text("AlternateID", PD_SET(AlternateID));
        row.text("Firstname", PD_SET(InfantFirstName));
        row.text("MiddleName", PD_SET(InfantMiddleName));
        row.text("LastName", PD_SET(InfantLastName));
        if (!billing) row.text("alsoknownas", PD_SET(InfantAKA));
        row.text("GenderCodeID", PD_SET(InfantGender));
        row.text("RaceID", PD_SET(InfantRace));
        row.text("EthnicID", PD_SET(InfantEthnicity));
        // Every column the infant step writes is read, so that a save shows and keeps what is stored.
        row.text("NationalityID", PD_SET(InfantNationality));
        row.text("InsPlanIDPrimary", PD_SET(InfantPayer1));
        row.text("InsPlanIDSecondary", PD_SET(InfantPayer2));
        row.text("BloodType", PD_SET(InfantBloodType));
        row.text("BloodRh", PD_SET(InfantRh));
        row.text("referredby", PD_SET(InfantReferredBy), QStringLiteral("U"), true);
        row.value("LastEncounterDate", PD_SET(InfantLastEncounterDate));
        row.value("FatherFirstName", PD_SET(InfantFatherFirstName));
        row.value("FatherLastName", PD_SET(InfantFatherLastName));
        if (!billing) {
            row.text("FatherEmail", PD_SET(FatherEmail));
            row.text("FatherHomePhone", PD_SET(FatherHomePhone));
        }
        row.text("InfantLanguageID", PD_SET(InfantLanguage));
        // A null column stores false here, although the cleared default is true.
        if (!billing) row.boolean("ShowMonitorsInterface", PD_SET(InfantShowMonitorsInterface));

        // The rows of the infant's mother, pregnancy and birth are known by now:
        // they are read in one round trip and opened one by one below.
        const QVariantList pregnancyKey{gOrgID, KeyValue(pregnancyID)};
        // The key lists and query texts are named once and used twice, for reading ahead and for
        // opening, so that both ask for the same rows.
        const QVariantList infantKey{gOrgID, infantID};
        const QVariantList motherKey{gOrgID, mMotherID};
        const QVariantList fetusKey{gOrgID, KeyValue(gFetusID)};
        const QString mothers = QStringLiteral("select * from Mothers where OrgID = $1 and MotherID = $2");
        const QString motherDemog =
            QStringLiteral("select * from PregnancyMotherDemog where OrgID = $1 and PregnancyID = $2");
        const QString pregnancies = QStringLiteral("select * from Pregnancies where OrgID = $1 and PregnancyID = $2");
        const QString deliveryStatistics =
            QStringLiteral("select * from PregnancyDeliveryStatistics where OrgID = $1 and PregnancyID = $2");
        const QString liveBirths = QStringLiteral("select * from InfantLiveBirths where OrgID = $1 and PatientID = $2");
        const QString admits =
            QStringLiteral("select * from InfantAdmits where OrgID = $1 and PatientID = $2 order by AdmitDate");
        const QString billingData =
            QStringLiteral("select * from InfantDataForStandAloneBilling where OrgID = $1 and PatientID = $2");
        const QString fetuses = QStringLiteral("select * from Fetuses where OrgID = $1 and FetusID = $2");
        const QString comments =
            QStringLiteral("select * from PregnancyComments where OrgID = $1 and PregnancyID = $2");
        // Every entry has its opening further down, under the same billing condition. A query
        // added below without an entry here would cost a round trip of its own.
        std::vector<std::pair<QString, QVariantList>> reads{
            {mothers, motherKey},        {motherDemog, pregnancyKey}, {pregnancies, pregnancyKey},
            {deliveryStatistics, pregnancyKey}, {liveBirths, infantKey}};
        if (billing) reads.emplace_back(billingData, QVariantList{gOrgID, mInfantID});
        else reads.emplace_back(admits, infantKey);
        reads.emplace_back(fetuses, fetusKey);
        if (!billing) reads.emplace_back(comments, pregnancyKey);
        // The object is held until the load ends, since the record sets are opened one by one
        // while it exists.
        const Connection::ReadsAhead ahead = DE1().CNN1.readAhead(reads);

        // From here on the working set no longer has the infant's row; columns of Infants must be
        // copied above this line.
        if (!openWorking(mothers, motherKey)) {
            notFound(QStringLiteral("MotherRetrieve"), QStringLiteral("Mother ID not found."));
            return;
        }
        row.text("CurrentFirstName", PD_SET(MotherFirstName));
        row.text("CurrentMiddleName", PD_SET(MotherMiddleName));
        row.text("CurrentLastName", PD_SET(MotherLastName));
        if (!billing) row.text("MaidenLastName", [this](const QString& v) { setMotherMaidenLastName(v); });
        row.value("DateOfBirth", PD_SET(MotherBirthDate));
        row.text("BloodType", PD_SET(MotherBloodType));
        row.text("BloodRh", PD_SET(MotherBloodRh));
        if (!billing) {
            row.value("MedicalRecordNumber", PD_SET(MotherMRN));
            row.text("ssn", [this](const QString& v) { setMotherSSN(v); });
        }

        if (!openWorking(motherDemog, pregnancyKey)) {
            notFound(QStringLiteral("MotherDemogRetrieve"), QStringLiteral("Pregnancy ID not found."));
            return;
        }
        row.text("MotherMaritalStatusID", PD_SET(MotherMaritalStatus));
        row.text("MotherAddrNumber", PD_SET(MotherAdrNumber));
        row.text("MotherAddrDir1", PD_SET(MotherAdrDir1));
        row.text("MotherAddrStreet", PD_SET(MotherAdrStreetName));
        // The full load leaves the street type as it was when the column is null.
        if (!row.isNull("MotherAddrStreetType")) row.text("MotherAddrStreetType", PD_SET(MotherAdrStreetType));
        row.text("MotherAddrDir2", PD_SET(MotherAdrDir2));
        row.text("MotherAddrApptNumber", PD_SET(MotherAdrAptNumber));
        row.text("MotherAddrCity", PD_SET(MotherAdrCity));
        row.text("MotherAddrState", PD_SET(MotherAdrState));
        row.text("MotherAddrZipCode5", PD_SET(MotherAdrZip5));
        row.text("MotherAddrZipCode4", PD_SET(MotherAdrZip4));
        row.text("motheraddrcounty", PD_SET(MotherAdrCounty));
        row.text("MotherAddressCountryID", PD_SET(MotherAdrCountry));
        row.boolean("MotherInsideCity", PD_SET(MotherInsideCity));
        row.text("MotherEmail", PD_SET(MotherEmail));
        row.text("MotherWebSite", PD_SET(MotherWebSite));
        row.text("MotherPhone", PD_SET(MotherHomePhone));
        if (!billing) row.text("MotherHospRoomPhone", PD_SET(MotherHospRoomPhone));
        row.text("MotherAlternatePhone", PD_SET(MotherAltPhone));
        row.text("MotherFax", PD_SET(MotherFax));
        row.text("MotherPager", PD_SET(MotherPager));
        row.text("MotherOccupationID", PD_SET(MotherOccupation));
        row.text("MotherIndustryID", PD_SET(MotherIndustry));
        row.text("MotherEmployer", PD_SET(MotherEmployer));
        row.value("MotherYearsOfEducation", PD_SET(MotherEducation));
        row.text("MotherReligionID", PD_SET(MotherReligion));
        row.text("MotherPrimaryLanguageID", PD_SET(MotherLanguage1));
        row.text("MotherSecondLanguageID", PD_SET(MotherLanguage2));
        row.text("InsPlanIDPrimary", PD_SET(MotherPayer1));
        row.text("InsPlanIDSecondary", PD_SET(MotherPayer2));

        if (!openWorking(pregnancies, pregnancyKey)) {
            notFound(QStringLiteral("PregnancyRetrieve"), QStringLiteral("Pregnancy ID not found."));
            return;
        }
        // These counts are stored as variants, so a count that was not recorded stays Empty and is
        // not mistaken for 0.
        row.value("Pregnancies", PD_SET(G));
        row.value("FullTerms", PD_SET(f));
        row.value("Prematures", PD_SET(P));
        row.value("Abortions", PD_SET(a));
        row.value("LivingChildren", PD_SET(L));
        row.value("AssignedEDC", PD_SET(AssignedEDC));
        row.text("AssignedEDCBasedOn", PD_SET(EDCBasedOn));
        row.value("LastMenstrualPeriodDate", PD_SET(LMP));
        row.boolean("PriorCSection", PD_SET(PriorCSection));
        row.text("DoctorIDPrimaryOB", PD_SET(PrimaryOB));
        row.boolean("PrenatalCare", PD_SET(PrenatalCare));
        // The stored code decides whether there is a preference; the internal code is its value.
        if (row.isNull("FeedingPrefCode")) setFeedingPrefCode(EmptyValue());
        else setFeedingPrefCode(QVariant(NullToString(row.raw("InternalFeedingPrefCode"))));
        row.value("FirstBreastPumpDate", PD_SET(FirstBreastPumpDate));
        row.dateTimeWhenPresent("FirstBreastPumpTime", PD_SET(FirstBreastPumpTime));
        // A change saved from either load writes these columns back.
        row.text("MotherAlsoKnownAs", PD_SET(MotherAKA));
        row.text("FatherMiddleName", PD_SET(FatherMiddleName));
        row.text("FatherAlsoKnownAs", PD_SET(FatherAKA));
        row.boolean("VBACPriorAttempt", PD_SET(PriorVBACAttempt));
        row.value("PrenatalCareDateStarted", PD_SET(PrenatalCareStartDate));
        row.value("LastTermination", PD_SET(LastTerminationDate));
        row.value("TotalNumberOfFetuses", PD_SET(TotalNumberOfFetuses));
        row.value("PregnancyNumHere", PD_SET(PregNum));

        // The row is optional: without it the labor and delivery properties keep their cleared
        // values and the load goes on.
        if (openWorking(deliveryStatistics, pregnancyKey)) {
            row.value("LaborOnsetDate", PD_SET(LaborOnsetDate));
            row.dateTimeWhenPresent("LaborOnsetTime", PD_SET(LaborOnsetTime));
            row.boolean("TriedVBAC", PD_SET(VBACAttempted));
            row.value("MotherAge", PD_SET(MotherAge));
            // A change saved from this load writes these columns back.
            row.value("LaborCompleteDate", PD_SET(DeliveryCompleteDate));
            row.dateTimeWhenPresent("LaborCompleteTime", PD_SET(DeliveryCompleteTime));
            row.value("EstimatedBloodLoss", PD_SET(EstimatedBloodLoss));
            row.value("WeightGainLoss", PD_SET(WeightGain));
            row.text("DoctorIDDelivering", PD_SET(DeliveryPhysicianDocId));
        }

        // Uses the same error field and message as a missing Infants row, so the entry alone does
        // not tell which of the two tables had no row.
        if (!openWorking(liveBirths, infantKey)) {
            notFound(QStringLiteral("InfantRetrieve"), QStringLiteral("Infant ID not found."));
            return;
        }
        row.value("BirthDate", PD_SET(InfantBirthDate));
        row.dateTime("BirthTime", PD_SET(InfantBirthTime));
        row.value("GestationalAgeWeeks", PD_SET(BirthGestationalAgeWeeks));
        row.value("GestationalAgeDaysAdd", PD_SET(BirthGestationalAgeDays));
        // The fixed text is stored for a null column in both loads, and so is the one for
        // SizeVsGestationalAge below.
        row.text("BasisOfGestationalAge", PD_SET(GestationalAgeBasis), QStringLiteral("Not Yet Specified"), true);
        row.value("BirthWeight", PD_SET(InfantBirthWeight));
        row.value("Length", PD_SET(InfantBirthLength));
        if (!billing) {
            row.value("AbdominalGirth", PD_SET(InfantBirthABGirth));
            row.value("CordVesselsCount", PD_SET(InfantNumberOfCordVessels));
            row.value("ChestGirth", PD_SET(InfantBirthChestGirth));
        }
        row.value("ApgarScore1Min", PD_SET(Apgar1));
        row.value("ApgarScore5Min", PD_SET(Apgar2));
        row.value("ApgarScore10Min", PD_SET(Apgar10));
        // A null method reads as "U" in both loads. The property is a variant, so a stored value
        // is passed on unconverted.
        if (row.isNull("UltimateDeliveryMethod")) setUltimateDeliveryMethod(QVariant(QStringLiteral("U")));
        else setUltimateDeliveryMethod(row.raw("UltimateDeliveryMethod"));
        row.text("SizeVsGestationalAge", PD_SET(SizeVsGestationalAge), QStringLiteral("Not Yet Specified"), true);
        row.value("HospitalID", PD_SET(BirthHospital));
        row.value("headcirc", PD_SET(InfantHeadCirc));
        row.value("MotherTransportedFromHospitalID", PD_SET(InfantMotherTransHosp));
        row.text("BandNumber", PD_SET(InfantBandNumber));
        row.boolean("ParentsRequestedSSN", PD_SET(ParentsRequestedSSN));
        if (!billing) {
            row.value("BirthOrder", PD_SET(InfantBirthOrder));
            row.value("OutOfTotalBirths", PD_SET(InfantBirthOrderOutOf));
        }

        // The query sorts by AdmitDate in ascending order, so moving to the last row reaches the
        // latest admission. The move is made only when there is a row. No admission column is
        // copied into the properties.
        if (!billing) {
            // The latest admission stays current in the shared record set.
            if (executeShared(QStringLiteral("InfantAdmits"), admits, infantKey))
                DE1().rs(QStringLiteral("InfantAdmits")).MoveLast();
        } else if (openWorking(billingData, {gOrgID, mInfantID})) {
            // An infant recorded without billing data has no row here; nothing to copy then.
            row.valueNullKept("DateTeamReturned", PD_SET(InfantDateTeamReturned));
            row.text("DoctorIDPediatrician", PD_SET(InfantDoctorIDPediatrician));
            row.valueNullKept("Comments", PD_SET(InfantAdmitComments));
        }

        // Opened as a shared command, so the fetus row stays current in DE1() after the load in
        // both modes.
        if (!executeShared(QStringLiteral("Fetuses"), fetuses, fetusKey)) {
            notFound(QStringLiteral("FetusRetrieve"), QStringLiteral("Fetus ID not found."));
            return;
        }
        // Needs its own copier, because the row is in the shared record set and the copier above
        // still reads the working one.
        RowCopier fetus(DE1().rs(QStringLiteral("Fetuses")), billing);
        fetus.valueNullKept("MembraneRuptureDate", PD_SET(MembranesRuptureDate));
        fetus.valueNullKept("MembraneRuptureTime", PD_SET(MembranesRuptureTime));
        fetus.boolean("FluidClear", PD_SET(FluidClear));
        fetus.boolean("FluidBlood", PD_SET(FluidBlood));
        fetus.boolean("FluidMeconium", PD_SET(FluidMeconium));
        // The list of reads ahead leaves out the comments for billing on the same condition; the
        // two have to change together.
        if (billing) return;

        if (executeShared(QStringLiteral("PregnancyComments"), comments, pregnancyKey)) {
            RowCopier comments(DE1().rs(QStringLiteral("PregnancyComments")), false);
            // Stored straight into the member as a variant, without a conversion to text. With no
            // comments row the member keeps its cleared value.
            comments.value("BirthHistoryComments", [this](const QVariant& v) { mBirthHistoryComments = v; });
        }
    } catch (const RuntimeError& e) {
        // The values copied before the error stay in the object, and the guard has already taken
        // its snapshot of them by the time this runs.
        AddCriticalError(*gPregnancyDataErrors, e.number(), e.description(), kPregnancyModule, procedure);
    }
}

#undef PD_SET

// For callers that have a patient id at hand. The table's writer, with its patient source, goes to
// AuditPatientID together with the id, and the result is the id written to the audit.
void PregnancyData::AuditListChanges(AuditTable table, const std::int32_t& PatientID) {
    const RecordAuditWriter& writer = birthRecordWriter(table);
    WriteListChangesAudit(writer, AuditPatientID(writer, &PatientID));
}

// For callers without a patient id; the null pointer tells AuditPatientID that none was given.
void PregnancyData::AuditListChanges(AuditTable table) {
    const RecordAuditWriter& writer = birthRecordWriter(table);
    WriteListChangesAudit(writer, AuditPatientID(writer, nullptr));
}

namespace {
const QString kAdmittedInfantNotDeleted = QStringLiteral(
    "This infant has hospital admissions.  Delete the admissions before the birth record.");
}

// Removes the infant's rows first, then the pregnancy's if no infant is left on it, then the
// mother's if nothing names her. All of it commits together or not at all. For twins of one
// pregnancy, the first delete finds a count of 1 and keeps the pregnancy, its fetus rows and the
// mother; the second finds 0 and removes them. The object's own properties are not cleared.
void PregnancyData::Delete() {
    // Stands outside the try block because the handler dereferences the collection.
    if (!gPregnancyDataErrors) RenewPregnancyDataErrors();
    Connection& cn = DE1().CNN1;
    try {
        // Inside a caller's transaction the delete is one savepoint of it.
        TransactionScope transaction(cn, QStringLiteral("birth_record_delete"));
        // Needed because parents go before their children: the Infants row is removed while Vitals
        // still names the infant, and Pregnancies before PregnancyComments. References checked at
        // each statement could refuse this order.
        transaction.deferReferenceChecks();
        Recordset infant;
        infant.setActiveConnection(&cn);
        infant.setCursorType(adOpenForwardOnly);
        infant.setLockType(adLockReadOnly);
        infant.Open(QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"), {gOrgID, mInfantID});
        // No row means there is nothing to delete. The scope is ended normally and no error is
        // added, so deleting the same infant twice is not reported.
        if (infant.eof()) {
            transaction.commit();
            return;
        }
        // Admissions and everything recorded during them hang on the infant's id:
        // deleting the birth record under them would orphan them, and a new
        // infant given the same id would inherit them.
        if (cn.exec(QStringLiteral("select count(*) from InfantAdmits where OrgID = $1 and PatientID = $2"),
                    {gOrgID, mInfantID})
                .value(0, 0)
                .toLongLong() > 0) {
            // Nothing has been changed yet, so this commit only ends the scope; the refusal is
            // reported through the collection.
            transaction.commit();
            gPregnancyDataErrors->Add(QStringLiteral("InfantID"), kAdmittedInfantNotDeleted);
            return;
        }
        // The keys are read while the infant's row still exists: it is the first row removed
        // below, and the only place here that links the infant to its pregnancy, fetus and mother.
        const QVariant pregnancyID = birthRecordKey(infant, "PregnancyID");
        const QVariant fetusID = birthRecordKey(infant, "FetusID");
        const QVariant motherID = birthRecordKey(infant, "MotherID");
        infant.Close();

        Recordset rows;
        rows.setActiveConnection(&cn);
        rows.setCursorType(adOpenStatic);
        rows.setLockType(adLockOptimistic);
        // Builds the selection of one step and hands its rows to the audited delete. The Fetuses
        // step, with keyCount 2, binds OrgID, the pregnancy and the fetus as $1 to $3; the
        // Pregnancies step gets the same key list but binds just OrgID and the pregnancy.
        const auto remove = [&](const BirthRecordDeleteStep& step, const QVariantList& keys) {
            rows.setSource(QStringLiteral("select * from %1 where OrgID = $1 and %2")
                               .arg(QLatin1String(step.table), QLatin1String(step.condition)));
            // The infant's id goes along for rows of the pregnancy and the mother as well, which
            // have no infant id in their conditions.
            Delete_Audited_Rows(rows, QString::fromLatin1(step.table), QVariantList{gOrgID} + keys.mid(0, step.keyCount),
                                mInfantID);
        };
        const auto count = [&](const char* sql, const QVariant& key) {
            return cn.exec(QString::fromLatin1(sql), {gOrgID, key}).value(0, 0).toLongLong();
        };

        // Has to run before the counts below. With the infant's own row still there, neither count
        // of Infants could reach 0 and the pregnancy and mother would stay behind.
        for (const BirthRecordDeleteStep& step : kInfantRows) remove(step, {mInfantID});
        // The infant's own rows are gone: the counts see only the others.
        if (count("select count(*) from Infants where OrgID = $1 and PregnancyID = $2", pregnancyID) == 0)
            for (const BirthRecordDeleteStep& step : kPregnancyRows) remove(step, {pregnancyID, fetusID});
        // Comes after the pregnancy step, so that a pregnancy just removed is no longer counted. A
        // mother with another pregnancy on record is kept even if that one has no infant row.
        if (count("select count(*) from Infants where OrgID = $1 and MotherID = $2", motherID) == 0 &&
            count("select count(*) from Pregnancies where OrgID = $1 and MotherID = $2", motherID) == 0)
            remove(kMotherRow, {motherID});
        // Leaving the scope through an exception before this point undoes all steps, audit rows
        // written on this connection included.
        transaction.commit();
    } catch (const RuntimeError& e) {
        // The transaction is rolled back by now, so the log row stays.
        AddCriticalError(*gPregnancyDataErrors, e.number(), e.description(), kPregnancyModule,
                         QStringLiteral("Delete"));
    }
}

// Returns an id that is not reserved for this organization. Drawing it uses up keys but inserts
// nothing, so an id that the caller does not use leaves a gap. Runtime errors are not caught here
// and reach the caller.
std::int32_t NewInfantID() {
    Recordset rs;
    rs.setActiveConnection(&DE1().CNN1);
    std::int32_t candidate = NewKey(DE1().CNN1, QStringLiteral("Infants"), QStringLiteral("PatientID"));
    // The reserved ids are read once, after the first key is drawn; the loop below compares
    // against this set and does not query again.
    rs.Open(QStringLiteral("select QXLID from ReservedIDs where OrgID = $1 and QXLTableName = 'Infants'"), {gOrgID});
    QSet<QString> reserved;
    // Compared as text without surrounding blanks, so a stored " 500 " still matches the candidate
    // 500.
    for (; !rs.eof(); rs.MoveNext()) reserved.insert(rs[0].toString().trimmed());
    // A reserved id is passed by drawing the next key, so that no other
    // workstation draws the id taken instead.
    while (reserved.contains(QString::number(candidate))) {
        const std::int32_t next = NewKey(DE1().CNN1, QStringLiteral("Infants"), QStringLiteral("PatientID"));
        // The candidate grows on each pass, so the loop ends once it is past the reserved ids.
        // With 500 reserved, a next key of 501 is taken as it is; if the next key were 500 or
        // lower, the candidate would become 500 + 1 = 501.
        candidate = next > candidate ? next : candidate + 1;
    }
    return candidate;
}

} // namespace tavrel

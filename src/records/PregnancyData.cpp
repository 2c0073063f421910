#include "records/PregnancyData.h"

#include <QHash>

#include "data/DE1.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/RecordValue.h"

namespace tavrel {

namespace {

const QString kPregnancyModule = QStringLiteral("Pregnancy Data Class Module");
constexpr long kNoSuchProperty = 438;

} // namespace

PregnancyData::PregnancyData() {
    mWorking = std::make_unique<Recordset>();
    mWorking->setCursorType(adOpenStatic);
    mWorking->setLockType(adLockOptimistic);
    mWorking->setActiveConnection(&DE1().CNN1);
    RenewPregnancyDataErrors();
    mInfantShowMonitorsInterface = true;
}

PregnancyData::~PregnancyData() {
    try {
        mWorking.reset();
        for (const QString& name : mOpenedShared) {
            Recordset& rs = DE1().rs(name);
            if (!rs.isOpen()) continue;
            if (!rs.bof() && !rs.eof() && rs.EditMode() != adEditNone) rs.CancelUpdate();
            rs.Close();
        }
    } catch (const RuntimeError& e) {
        if (gPregnancyDataErrors)
            AddCriticalError(*gPregnancyDataErrors, e.number(), e.description(), kPregnancyModule, QStringLiteral("Terminate"));
    }
}

void PregnancyData::setMotherSSN(const QVariant& value) {
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    mMotherSSN = VbText(value);
}

void PregnancyData::setMotherMaidenLastName(const QVariant& value) {
    if (IsNullValue(value)) raiseInvalidUseOfNull();
    mMotherMaidenLastName = VbText(value);
}

QString PregnancyData::BirthHistoryComments() const {
    if (IsNullValue(mBirthHistoryComments)) raiseInvalidUseOfNull();
    return VbText(mBirthHistoryComments);
}

void PregnancyData::setMotherZip(const QString& value) {
    if (!value.contains(QLatin1Char('-'))) {
        setMotherAdrZip5(value);
        return;
    }
    const QStringList parts = value.split(QLatin1Char('-'));
    setMotherAdrZip5(parts.value(0));
    setMotherAdrZip4(parts.value(1));
}

const std::vector<PregnancyData::PropertyInfo>& PregnancyData::Properties() {
    static const std::vector<PropertyInfo> properties = {
#define PD_VARIANT(name) {#name, PropertyType::Variant},
#define PD_STRING(name) {#name, PropertyType::String},
#define PD_BOOL(name) {#name, PropertyType::Boolean},
#define PD_LONG(name) {#name, PropertyType::Long},
#define PD_VARIANT_OVER_STRING(name) {#name, PropertyType::Variant},
#define PD_STRING_OVER_VARIANT(name) {#name, PropertyType::String},
#include "records/PregnancyDataProperties.def"
#undef PD_VARIANT
#undef PD_STRING
#undef PD_BOOL
#undef PD_LONG
#undef PD_VARIANT_OVER_STRING
#undef PD_STRING_OVER_VARIANT
    };
    return properties;
}

QVariant PregnancyData::value(const QString& name) const {
    const QString key = name.toLower();
#define PD_READ(name) \
    if (key == QLatin1String(#name).toString().toLower()) return QVariant::fromValue(name());
#define PD_VARIANT(name) PD_READ(name)
#define PD_STRING(name) PD_READ(name)
#define PD_BOOL(name) PD_READ(name)
#define PD_LONG(name) PD_READ(name)
#define PD_VARIANT_OVER_STRING(name) PD_READ(name)
#define PD_STRING_OVER_VARIANT(name) PD_READ(name)
#include "records/PregnancyDataProperties.def"
#undef PD_VARIANT
#undef PD_STRING
#undef PD_BOOL
#undef PD_LONG
#undef PD_VARIANT_OVER_STRING
#undef PD_STRING_OVER_VARIANT
#undef PD_READ
    throw RuntimeError(kNoSuchProperty, QStringLiteral("Object doesn't support this property or method"));
}

void PregnancyData::setValue(const QString& name, const QVariant& value) {
    const QString key = name.toLower();
#define PD_MATCH(name) if (key == QLatin1String(#name).toString().toLower())
#define PD_VARIANT(name) PD_MATCH(name) { set##name(value); return; }
#define PD_STRING(name) PD_MATCH(name) { if (IsNullValue(value)) raiseInvalidUseOfNull(); set##name(VbText(value)); return; }
#define PD_BOOL(name) PD_MATCH(name) { if (IsNullValue(value)) raiseInvalidUseOfNull(); set##name(value.toBool()); return; }
#define PD_LONG(name) PD_MATCH(name) { if (IsNullValue(value)) raiseInvalidUseOfNull(); set##name(ToLong(value)); return; }
#define PD_VARIANT_OVER_STRING(name) PD_VARIANT(name)
#define PD_STRING_OVER_VARIANT(name) PD_STRING(name)
#include "records/PregnancyDataProperties.def"
#undef PD_VARIANT
#undef PD_STRING
#undef PD_BOOL
#undef PD_LONG
#undef PD_VARIANT_OVER_STRING
#undef PD_STRING_OVER_VARIANT
#undef PD_MATCH
    throw RuntimeError(kNoSuchProperty, QStringLiteral("Object doesn't support this property or method"));
}

} // namespace tavrel

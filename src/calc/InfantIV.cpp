/*
 * Tells from an IV's column values which kinds of fluid it carries. An amount counts once it is
 * not Null, so a stored 0 counts too, while text needs more than blanks and the two flag-like
 * values have to be set.
 */
#include "calc/InfantIV.h"

#include "data/VbText.h"

namespace tavrel {
namespace {

bool hasValue(const QVariant& v) { return v.isValid() && !v.isNull(); }

bool hasText(const QVariant& v) { return hasValue(v) && !VbText(v).trimmed().isEmpty(); }

bool isBool(const QVariant& v) { return v.typeId() == QMetaType::Bool; }

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

bool InfantIV::SolutionDataPresent() const {
    // The unit values take no part: a unit without its amount is no solution data.
    return hasValue(mSolutionDextrosePct) || hasValue(mNaCL) || hasValue(mKCL) || hasValue(mCalciumGluconate) ||
           hasValue(mHeparin) || hasValue(mMedicationConcentration) || hasValue(mKAcetate) ||
           hasValue(mNaAcetate) || hasText(mNormalSaline);
}

bool InfantIV::HyperalDataPresent() const {
    if (hasValue(mHyperalDextrosePct) || hasValue(mHyperalBagVolume) || hasValue(mHyperalHeparin) ||
        hasValue(mHyperalProteinGrams) || hasText(mHyperalBagNumber))
        return true;
    // Asked last, since any hyperal amount or bag number has already answered. Text in this value
    // counts as not set.
    if (!hasValue(mEarlyHyperal)) return false;
    if (isBool(mEarlyHyperal)) return mEarlyHyperal.toBool();
    return isNumber(mEarlyHyperal) && mEarlyHyperal.toDouble() != 0;
}

bool InfantIV::LipidsDataPresent() const { return hasValue(mLipids); }

bool InfantIV::BloodDataPresent() const {
    return hasText(mBloodProduct) || hasText(mBloodUnitNumber) || hasValue(mAlbumin);
}

bool InfantIV::RingersSolutionPresent() const {
    if (!hasValue(mRingersSolution)) return false;
    if (isBool(mRingersSolution)) return mRingersSolution.toBool();
    if (!isNumber(mRingersSolution)) return false;
    const double v = mRingersSolution.toDouble();
    // Stricter than the early hyperal flag: 2 sets that one but not this.
    return v == 1 || v == -1;   // the number 1, or true held as a number
}

} // namespace tavrel

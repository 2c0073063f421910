/*
 * Holds the column values of one IV as variants and answers from them which fluids are present. A
 * caller sets the values first and then asks; nothing is cached, so each answer follows the values
 * held at that moment.
 */
#pragma once
#include <QVariant>

namespace tavrel {

// The solution values of one IV behind an hourly IV entry, each as the
// column gave it (an invalid QVariant for Null), and the five questions the
// fluid totals ask of them.
class InfantIV {
public:
// The name is pasted into setter, getter and member, so a new property also needs a member spelled
// m plus that name in the private list.
#define TAVREL_IV_PROPERTY(name) \
    void set##name(const QVariant& v) { m##name = v; } \
    QVariant name() const { return m##name; }
    TAVREL_IV_PROPERTY(SolutionDextrosePct)
    TAVREL_IV_PROPERTY(NaCL)
    TAVREL_IV_PROPERTY(KCL)
    TAVREL_IV_PROPERTY(CalciumGluconate)
    TAVREL_IV_PROPERTY(Heparin)
    TAVREL_IV_PROPERTY(NormalSaline)
    TAVREL_IV_PROPERTY(MedicationConcentration)
    TAVREL_IV_PROPERTY(NaCLUnit)
    TAVREL_IV_PROPERTY(KCLUnit)
    TAVREL_IV_PROPERTY(CalciumGluconateUnit)
    TAVREL_IV_PROPERTY(KAcetate)
    TAVREL_IV_PROPERTY(KAcetateUnit)
    TAVREL_IV_PROPERTY(NaAcetate)
    TAVREL_IV_PROPERTY(NaAcetateUnit)
    TAVREL_IV_PROPERTY(HyperalDextrosePct)
    TAVREL_IV_PROPERTY(HyperalBagVolume)
    TAVREL_IV_PROPERTY(HyperalBagNumber)
    TAVREL_IV_PROPERTY(EarlyHyperal)
    TAVREL_IV_PROPERTY(HyperalProteinGrams)
    TAVREL_IV_PROPERTY(HyperalHeparin)
    TAVREL_IV_PROPERTY(Lipids)
    TAVREL_IV_PROPERTY(BloodProduct)
    TAVREL_IV_PROPERTY(BloodUnitNumber)
    TAVREL_IV_PROPERTY(Albumin)
    TAVREL_IV_PROPERTY(RingersSolution)
#undef TAVREL_IV_PROPERTY

    bool SolutionDataPresent() const;
    // True for any hyperal amount, a bag number that is not blank, or a set early hyperal flag.
    bool HyperalDataPresent() const;
    bool LipidsDataPresent() const;
    bool BloodDataPresent() const;
    // True only for a true Boolean, 1 or -1.
    bool RingersSolutionPresent() const;

private:
    // All start invalid, so a new object answers false to all five questions.
    QVariant mSolutionDextrosePct, mNaCL, mKCL, mCalciumGluconate, mHeparin, mNormalSaline,
        mMedicationConcentration, mNaCLUnit, mKCLUnit, mCalciumGluconateUnit, mKAcetate, mKAcetateUnit, mNaAcetate,
        mNaAcetateUnit, mHyperalDextrosePct, mHyperalBagVolume, mHyperalBagNumber, mEarlyHyperal,
        mHyperalProteinGrams, mHyperalHeparin, mLipids, mBloodProduct, mBloodUnitNumber, mAlbumin, mRingersSolution;
};

} // namespace tavrel

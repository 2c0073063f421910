#pragma once
#include <cstdint>

namespace tavrel {

// The host's quick admission for an admission message: shows the quick
// admission dialog filled from the message and applies what the user accepts.
class QuickAdmitLauncher {
public:
    std::int32_t PatientID() const { return mPatientID; }
    std::int32_t AdmitID() const { return mAdmitID; }
    // True when the user accepted the dialog and the message became the site's
    // patient and stay; false when cancelled or refused (the user was told why).
    bool ShowQuickAdmitForADT(std::int32_t adtDataId);

private:
    std::int32_t mPatientID = 0;
    std::int32_t mAdmitID = 0;
};

} // namespace tavrel

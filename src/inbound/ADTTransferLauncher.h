#pragma once
#include <cstdint>

namespace tavrel {

// The host's admission transfer: applies an admission message without asking.
class ADTTransferLauncher {
public:
    std::int32_t PatientID() const { return mPatientID; }
    std::int32_t AdmitID() const { return mAdmitID; }
    // True when the message became the site's patient and stay (then read
    // PatientID and AdmitID); otherwise the user was told why.
    bool TransferADT(std::int32_t adtDataId);

private:
    std::int32_t mPatientID = 0;
    std::int32_t mAdmitID = 0;
};

} // namespace tavrel

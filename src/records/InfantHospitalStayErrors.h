#pragma once
#include <memory>

#include "records/ErrorCollection.h"

namespace tavrel {

// One problem of a hospital-stay operation.
class InfantHospitalStayError : public RecordError {};

// The hospital stay's error collection.
class InfantHospitalStayErrors : public ErrorCollection<InfantHospitalStayError> {};

// The collection every hospital-stay object reports into; renewed when an
// object is created and by most of its operations, emptied when one ends.
inline std::shared_ptr<InfantHospitalStayErrors> gInfantHospitalStayErrors;

// Replaces gInfantHospitalStayErrors by a new, empty collection. An operation
// starts with nothing of an earlier one's: the birth record's entries go too.
void RenewInfantHospitalStayErrors();

} // namespace tavrel

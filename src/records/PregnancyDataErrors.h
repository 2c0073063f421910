#pragma once
#include <memory>

#include "records/ErrorCollection.h"

namespace tavrel {

// One problem of a birth record operation.
class PregnancyDataError : public RecordError {};

// The birth record's error collection.
class PregnancyDataErrors : public ErrorCollection<PregnancyDataError> {};

// The collection every birth record object reports into; renewed when a
// birth record object is created and kept after the object ends.
inline std::shared_ptr<PregnancyDataErrors> gPregnancyDataErrors;

// Replaces gPregnancyDataErrors by a new, empty collection.
inline void RenewPregnancyDataErrors() { gPregnancyDataErrors = std::make_shared<PregnancyDataErrors>(); }

} // namespace tavrel

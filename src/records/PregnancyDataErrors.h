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

// Replaces gPregnancyDataErrors by a new, empty collection. An operation
// starts with nothing of an earlier one's: the hospital stay's entries go too.
void RenewPregnancyDataErrors();

} // namespace tavrel

#pragma once
#include <QVariantMap>
#include <cstdint>

#include "host/BirthRecordDialog.h"

namespace tavrel {

// The host's birth-record screen's load: the infant's stored record through
// the birth record's retrieval, every property by name; its error entries.
BirthRecordEntries RetrieveHostBirthRecord(std::int32_t infantId, QVariantMap& properties);

// The host's birth-record screen's save through the birth record: a change of
// the stored record (its other properties as stored), or a new infant with a
// new mother and pregnancy or the existing ones named. Returns the entries the
// save added, none when it was written, and sets infantId to its infant.
BirthRecordEntries SaveHostBirthRecord(const BirthRecordSaveRequest& request, std::int32_t& infantId);

} // namespace tavrel

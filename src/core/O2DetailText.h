#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tavrel {

// Returns the one-line description of the patient's current oxygen-therapy
// entry charted at the data date plus the data time: its moment, delivery
// mode, oxygen percentage and the settings of that mode; the empty text when
// there is no such entry. The record set used is always released, whatever
// release says. Errors end in the critical-error display.
QString O2DetailText(const QDateTime& dataDate, const QDateTime& dataTime, bool release, std::int32_t patientID);

} // namespace tavrel

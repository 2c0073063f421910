#pragma once
#include <QString>
#include <cstdint>
#include <optional>

#include "inbound/LabTransferState.h"

namespace tavrel {

class Recordset;

// Workstation entry that adds the error number, object, function and message id
// to the interface error box (the support desk's detail switch).
inline constexpr const char* kInterfaceErrorDetailsEntry = "InterfaceErrorDetails";

// A progress event of the interface routines; shown only with show set.
void HL7ProcessingEvent(const QString& text, const QString& object, const QString& procedure,
                        const QString& messageID, bool show);

// An expected refusal of the interface: a box titled "HL7 Processing Error".
// Marks the error reported and the transfer failed.
void HL7ProcessingError(const QString& text, std::optional<std::int16_t> errorNumber = std::nullopt,
                        const std::optional<QString>& object = std::nullopt,
                        const std::optional<QString>& procedure = std::nullopt,
                        const std::optional<QString>& messageID = std::nullopt);

// An unexpected error of the interface: fills the error fields, shows the
// critical-error display and ends the program.
[[noreturn]] void HL7ProcessingFatalError(const QString& description, const QString& errorNumber,
                                          const QString& object, const QString& procedure,
                                          const std::optional<QString>& messageID = std::nullopt);

// Finds the infant of a staged lab row (by medical record number or by the
// stay's account number) and loads its birth record. True when the lookup ran,
// gCurrentPatientID 0 when no infant was found; false when the birth record
// reported errors (already shown).
bool GetInfant(Recordset& labRow, bool matchOnMRN);

// Reports the record classes' validation errors through HL7ProcessingError;
// true when there were any.
bool CheckForClassModuleErrors();

} // namespace tavrel

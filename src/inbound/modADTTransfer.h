#pragma once
#include "host/InfantEntryDialog.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace tavrel {

// The site's admission message of that key as an infant entry, with its
// event type; no value when the site has no such message.
struct AdmissionMessage {
    NewInfantEntry entry;
    QString trigger;
};
std::optional<AdmissionMessage> ReadAdmissionMessage(std::int32_t adtDataId);

// How applying an admission message ended.
enum class AdmissionApplied {
    Done,
    Missing,              // no such message of the site
    Deleted,              // Reviewed 3
    AlreadyTransferred,   // Reviewed 2: a second transfer would admit the infant twice
    NoPatientToUpdate,    // an update (A08) for a medical record number the site does not have
    Cancelled,            // the user closed the review of the entry
    Refused,              // a value of the message cannot be taken as it stands; the reason says which
};

struct AdmissionResult {
    AdmissionApplied outcome = AdmissionApplied::Missing;
    std::int32_t patientId = 0;
    std::int32_t admitId = 0;
    QString reason = QString();   // Refused: what is wrong with the message
};

// Why the site's admission message cannot be transferred as it stands, or
// empty when it can: an event type other than A01, A02 and A08; a sex that is
// neither a standard code (F, M, U, A, N, O) nor one of the site's gender codes;
// a birth order that is no whole number; a birth or admission date before 1900
// or after the server's next day; a name, record number or account number
// longer than an infant entry holds. Empty too for a message the site does not
// have (the transfer says so itself).
QString AdmissionMessageRefusal(std::int32_t adtDataId);

// Turns the admission message into the site's own records, in one transaction
// of the shared connection: finds the infant by medical record number (or
// creates it with its stay); an A08 updates its names; any other event reuses
// the stay of the message's account number or the infant's open stay, else
// opens a new one; the message's sex, birth moment and birth order go into the
// chart where it carries them; then marks the message Reviewed 2. The message row is
// locked first, so two workstations never transfer it both; a message that
// AdmissionMessageRefusal refuses changes nothing. The entry gives
// the values to write (the message's, or as the user corrected them).
AdmissionResult ApplyAdmissionMessage(std::int32_t adtDataId, const NewInfantEntry& entry);

// Tells the user why a message was not applied; nothing for Done.
void ReportAdmissionNotApplied(const AdmissionResult& result, const NewInfantEntry& entry);

// Reads the message, lets `review` correct or refuse its entry (none: taken
// as it stands), applies it and tells the user why when it was not applied.
// Done, with the patient and stay, or why not.
AdmissionResult TransferAdmissionMessage(std::int32_t adtDataId,
                                         const std::function<bool(NewInfantEntry&)>& review = {});

} // namespace tavrel

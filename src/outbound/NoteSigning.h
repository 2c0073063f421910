#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// Signs the site's note for the logged-in user with its audit row, in one
// transaction. While the outbound note interface is on (settings
// UseCorvantaInterface and CorvantaMDM) the note gets its interface id, when
// it has none yet, and becomes ready to send (MDMInterfaceState 1); otherwise
// it stays unsendable (0). Returns "" when signed, else why not.
// What the signer typed to confirm the signature: the signing PIN while setting
// SigningPIN is on, the login password while RequirePasswordAtSigning is on.
// Nothing is signed unless each the site requires matches the user's own.
struct SigningConfirmation {
    QString pin;
    QString password;
};
// Signed from a chart (chartPatientId > 0): refused, naming where it went,
// when that chart's infant was merged away or deleted meanwhile.
QString SignNote(std::int32_t patientNoteId, const SigningConfirmation& confirmation,
                 std::int32_t chartPatientId = 0);

// Asks the user, through the UI seam, for what the site requires to sign, then
// signs. "" when signed or when the user cancelled, else why not.
QString AskAndSignNote(std::int32_t patientNoteId, std::int32_t chartPatientId = 0);

} // namespace tavrel

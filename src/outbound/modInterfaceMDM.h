#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// The note send road and the state queries of the outbound document tables.
// Each returns its refusal in message and leaves message alone on success.
// Unexpected errors end in the critical-error display.

// What the host's note-send callback (SendNoteCallback) answers: "" when the
// note was queued or resent (or a refusal was already shown), else the reason.
QString SendNoteAnswer(std::int32_t patientNoteId);
// Checks the note (signed, not voided, the discharge rule, its interface
// state) and queues it or hands it to the resend road.
bool Send_Note_TO_HIS(std::int32_t patientNoteId, QString& message);
// The revision's MDMInterfaceState; 0 when ListDocuments does not list it.
std::int32_t Get_Interface_State(std::int32_t documentId, std::int32_t revision);
// True when a lower revision of the document was handed to the interface (state 2).
bool Has_Earlier_Sent_Revision(std::int32_t documentId, std::int32_t revision);
// False (with the reason) when a higher revision of the document was already queued.
bool Revision_Can_Send(std::int32_t documentId, std::int32_t revision, QString& message);
// The Enabled flag of the note type's outbound document type; false without one.
bool Doc_Type_Can_Send(const QString& noteTypeId);

} // namespace tavrel

#pragma once
#include "data/modRecordSetFunctions.h"

#include <QDateTime>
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

// The resend road of a transmitted revision.

// What the host's resend callback (ResendDocumentCallback) answers: "" when
// the document was queued again, revised, or the user declined; else the reason.
QString ResendDocumentAnswer(std::int32_t documentId, std::int32_t revision);
// Queues the revision's latest transmission again or writes a new revision
// with the patient's current identifiers; true when either was done.
bool Resend_Document(std::int32_t documentId, std::int32_t revision, QString& message);
// False (with the reason) unless the revision is the document's last
// transmitted one (or, where the setting allows, its first).
bool Revision_Can_Resent(std::int32_t documentId, std::int32_t revision, QString& message);
// The InterfaceOutboundDocumentID of the revision's latest transmission, or 0;
// a hit leaves that row's InterfaceStatus in status.
std::int32_t Get_Latest_InterfaceOutboundDocumentID(std::int32_t documentId, std::int32_t revision,
                                                    std::int32_t& status);
// Queues a copy of the transmission row; false when it is no longer the
// revision's latest (or, where allowed, its first) transmission.
bool ResendMDM(std::int32_t interfaceOutboundDocumentId);
// Asks whether to resend with the patient's changed identifiers: vbNo (7) sends
// the document as it was, vbYes (6) writes a new revision, vbCancel (2) stops.
// Leaves the document's identifier row in identifiers when it read one.
std::int32_t ResendDenormDataCheck(std::int32_t documentId, std::int32_t revision, RecordsetVar& identifiers);
// The warning block a revision made for changed identifiers carries on top.
QString ResendDenormDataBanner(Recordset& identifiers);
// Writes the next revision of the note or flowsheet of the identifier row, in
// one transaction; false (nothing written) after the attempt limit.
bool NewRevForResend(Recordset& identifiers);


// The flowsheet send road.

// What the host's flowsheet-send callback (SendFlowsheetCallback) answers: ""
// when the day was queued, re-queued or revised, else the reason.
QString SendFlowsheetAnswer(std::int32_t patientId, double admitId, const QDateTime& flowsheetDate);
// Sends, or offers to resend, one day's flowsheet of a stay.
bool Send_Flowsheet_To_HIS(std::int32_t patientId, double admitId, const QDateTime& flowsheetDate, QString& message);
// The day's current revision (InterfaceID, Revision, FlowsheetID); false when it has none.
bool Get_Latest_Flowsheet_IDs(const QString& orgId, std::int32_t patientId, std::int32_t admitId,
                              const QDateTime& flowsheetDate, std::int32_t& interfaceId, std::int32_t& revision,
                              std::int32_t& flowsheetId);
// Re-queues the sent revision's latest transmission, or sends a new revision,
// for the current patient and stay.
bool Resend_Flowsheet(const QDateTime& flowsheetDate, std::int32_t interfaceId, std::int32_t revision,
                      QString& message);
// Leaves the day with a current revision ready to send: touches a ready one,
// starts the first under a new interface id, or supersedes a sent one. A
// patient or stay of 0 means the current one and receives it.
void Update_Flowsheet_Record(const QDateTime& flowsheetDate, std::int32_t& patientId, double& admitId);

} // namespace tavrel

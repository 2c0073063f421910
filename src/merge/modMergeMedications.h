#pragma once

namespace tavrel {

class MergeContext;

// Moves each source medication order with its administration records, unless
// the target has an identical order of the same medication: then the source
// order is dropped and only its administrations outside the span of the
// target order's own administrations are re-attached to the target order.
void ProcessMergeMedications(MergeContext& ctx);

// Moves the source order the source rows stand on, with its administration
// records, to the target stay of its ordered moment.
void ReassignMedData(MergeContext& ctx);

// Moves each source medication allergy the target has no allergy with the
// same medication, reaction, severity, start and inactive date for; drops the
// others.
void ProcessMergeMedicationAllergies(MergeContext& ctx);

// Registers the referral, medication order, reminder and medication allergy
// steps with the run control.
void RegisterReferralReminderAndMedicationMergeSteps();

} // namespace tavrel

#pragma once

namespace tavrel {

class MergeContext;

// Moves each source referral the target has no referral to the same service,
// provider and doctor for; drops the others. Every referral gets a line.
void ProcessMergeReferrals(MergeContext& ctx);

} // namespace tavrel

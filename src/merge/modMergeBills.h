#pragma once

namespace tavrel {

class MergeContext;

// Places the source's admit, daily-care and discharge bills, with their
// billing diagnoses, on the target's own stays by date; a bill the target
// already has for that stay, kind and date, and every bill no stay takes,
// is deleted. One report line per bill. A failure is reported under the
// run control's name.
void ProcessMergeBills(MergeContext& ctx);

} // namespace tavrel

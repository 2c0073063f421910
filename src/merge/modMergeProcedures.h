#pragma once

namespace tavrel {

class MergeContext;

// Moves the source's procedures with their comments to the target. A
// procedure the target already has is dropped and listed in
// UnmergedProcedureIDs, unless comments or procedure notes hang on it: then
// it moves all the same, so that they keep their parent.
void ProcessMergeProcedures(MergeContext& ctx);

// Registers the procedure, diagnosis and patient notes steps with the run control.
void RegisterNotesProblemsProceduresMergeSteps();

} // namespace tavrel

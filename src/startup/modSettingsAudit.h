#pragma once

namespace tavrel {

// Writes one AuditTrail row for every stored setting that the staged settings
// edit changed (value or attributes) or removed, and stamps each changed staged
// row with the user and the moment; nothing while gAuditTrailOn is false. Runs
// inside the settings commit's transaction; errors end the program.
void Audit_Settings_Change();

} // namespace tavrel

#pragma once

namespace tavrel {

// Installs what the patient record classes offer the layers below; called once at start-up.
void registerRecords();

} // namespace tavrel

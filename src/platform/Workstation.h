#pragma once
#include <QString>

namespace tavrel {

// The workstation's name as the activity log records it: Windows workstations
// carry it in the environment; elsewhere the host name serves.
QString WorkstationName();

} // namespace tavrel

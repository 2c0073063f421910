#pragma once
#include <QString>
#include <cstdint>
#include <memory>

namespace tavrel {

class Recordset;

// Returns a new stand-alone record set (Parameter, Sample, Description, Type)
// with the format parameters of the group and, with includeSubgroups, those of
// the groups offered with it (sub-groups first, each name once), sorted by
// "Type, Parameter". Errors end in the critical-error display.
std::unique_ptr<Recordset> Get_Format_Parameters(std::int32_t type, bool includeSubgroups);

} // namespace tavrel

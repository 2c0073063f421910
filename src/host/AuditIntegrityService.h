#pragma once

namespace tavrel {

// Our stand-in for the outside audit integrity service. This installation keeps
// no validation records of audit rows, so switching only notes the new state in
// the program's log.
class AuditIntegrityService {
public:
    void EnableIntegrity();
    void DisableIntegrity();
};

} // namespace tavrel

/*
 * Writes one information line to its log category per call and keeps no state, so calls may repeat
 * or come in either order.
 */
#include "host/AuditIntegrityService.h"

#include <QLoggingCategory>

namespace tavrel {

namespace {
Q_LOGGING_CATEGORY(lcAuditIntegrity, "tavrel.auditintegrity")
}

void AuditIntegrityService::EnableIntegrity() { qCInfo(lcAuditIntegrity) << "Audit trail integrity checking enabled"; }

void AuditIntegrityService::DisableIntegrity() { qCInfo(lcAuditIntegrity) << "Audit trail integrity checking disabled"; }

} // namespace tavrel

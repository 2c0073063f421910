#include "inbound/registerInbound.h"

#include "inbound/frmInterfaceAdmissions.h"
#include "inbound/frmInterfaceGridView.h"

namespace tavrel {

void registerInbound() {
    registerInterfaceAdmissions();
    registerInterfaceGridView();
}

} // namespace tavrel

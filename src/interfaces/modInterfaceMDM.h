#pragma once

namespace tavrel {

// Writes the view ListOutboundDocuments anew, with the six full names in the
// order setting MDMLastNameReorder chooses. Without force it does nothing while
// the setting's stored value already gives that order. Errors end the program.
void Create_Outbound_Documents_View(bool& force);

// Installs the interfaces layer's procedures into the hooks of the layers below.
void installInterfaceHooks();

} // namespace tavrel

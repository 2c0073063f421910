/*
 * Ties each notes screen's name to a factory, so the screen registry can build the screen from its
 * name alone. registerNotes has to run before such a name is asked for.
 */
#include "notes/registerNotes.h"

#include "core/ScreenRegistry.h"
#include "notes/frmCopyComments.h"
#include "notes/frmMaintainComments.h"
#include "notes/frmNoteMiscLines.h"
#include "notes/frmProcedureText.h"
#include "notes/frmTemplateCopy.h"
#include "notes/frmTemplateEnterName.h"
#include "notes/frmTemplatesComments.h"
#include "notes/frmTemplatesFind.h"
#include "notes/frmTemplatesMaintain.h"

namespace tavrel {

namespace {

template <class S>
void registerScreen(const char* name) {
    // Each run of the factory makes a new S and passes its ownership out through the unique_ptr.
    // The name is copied into a QString here, so the caller's pointer need not outlive this call.
    RegisterScreen(QString::fromLatin1(name), [] { return std::make_unique<S>(); });
}

} // namespace

void registerNotes() {
    registerScreen<frmProcedureText>("frmProcedureText");
    registerScreen<frmCopyComments>("frmCopyComments");
    registerScreen<frmNoteMiscLines>("frmNoteMiscLines");
    registerScreen<frmMaintainComments>("frmMaintainComments");
    registerScreen<frmTemplatesComments>("frmTemplatesComments");
    registerScreen<frmTemplatesFind>("frmTemplatesFind");
    registerScreen<frmTemplateEnterName>("frmTemplateEnterName");
    registerScreen<frmTemplatesMaintain>("frmTemplatesMaintain");
    registerScreen<frmTemplateCopy>("frmTemplateCopy");
}

} // namespace tavrel

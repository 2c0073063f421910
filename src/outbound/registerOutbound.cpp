/*
 * Connects the outbound code to the program through function pointers and screen factories, so the
 * host, the patient chart and the format parameters can call it without including it. It has to
 * run before any of them needs these entries.
 */
#include "outbound/registerOutbound.h"

#include "core/QXLICLInterop.h"
#include "core/ScreenRegistry.h"
#include "host/PatientContext.h"
#include "interfaces/modFormatParameters.h"
#include "outbound/FlowsheetDocument.h"
#include "outbound/FormatTokenExpander.h"
#include "outbound/frmInterfaceDocTypesGrid.h"
#include "outbound/frmInterfaceLog.h"
#include "outbound/frmInterfaceStatus.h"
#include "outbound/NoteOutput.h"
#include "outbound/NoteSigning.h"
#include "outbound/frmFlowsheetEntry.h"
#include "outbound/modInterfaceMDM.h"
#include "startup/modMain.h"

namespace tavrel {

void registerOutbound() {
    OutboundSenders senders;
    // The string-answering wrappers are installed, not the bool methods, so the host receives the
    // reason for a refusal directly.
    senders.SendNote = &SendNoteAnswer;
    senders.ResendDocument = &ResendDocumentAnswer;
    senders.SendFlowsheet = &SendFlowsheetAnswer;
    setOutboundSenders(std::move(senders));
    setFlowsheetBuilder(&BuildFlowsheetDocument);
    PatientChartLauncher::setNoteSigner(&AskAndSignNote);
    PatientChartLauncher::setNoteOutput(&OutputNote);
    // Registered as factories: a screen is built only when its name is asked for, and each request
    // builds a new one.
    RegisterScreen(QStringLiteral("frmFlowsheetEntry"), [] { return std::make_unique<frmFlowsheetEntry>(); });
    RegisterScreen(QStringLiteral("frmInterfaceDocTypesGrid"), [] { return std::make_unique<frmInterfaceDocTypesGrid>(); });
    RegisterScreen(QStringLiteral("frmInterfaceLog"), [] { return std::make_unique<frmInterfaceLog>(); });
    RegisterScreen(QStringLiteral("frmInterfaceStatus"), [] { return std::make_unique<frmInterfaceStatus>(); });
    setFormatTextProvider({&GenerateTextFromFormat, &GenerateFormatSample, &GenerateFormatSampleAlt});
}

} // namespace tavrel

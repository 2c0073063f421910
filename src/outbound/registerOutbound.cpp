#include "outbound/registerOutbound.h"

#include "core/QXLICLInterop.h"
#include "interfaces/modFormatParameters.h"
#include "outbound/FlowsheetDocument.h"
#include "outbound/FormatTokenExpander.h"
#include "outbound/modInterfaceMDM.h"
#include "startup/modMain.h"

namespace tavrel {

void registerOutbound() {
    OutboundSenders senders;
    senders.SendNote = &SendNoteAnswer;
    senders.ResendDocument = &ResendDocumentAnswer;
    senders.SendFlowsheet = &SendFlowsheetAnswer;
    setOutboundSenders(std::move(senders));
    setFlowsheetBuilder(&BuildFlowsheetDocument);
    setFormatTextProvider({&GenerateTextFromFormat, &GenerateFormatSample, &GenerateFormatSampleAlt});
}

} // namespace tavrel

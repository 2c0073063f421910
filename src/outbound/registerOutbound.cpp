#include "outbound/registerOutbound.h"

#include "interfaces/modFormatParameters.h"
#include "outbound/FormatTokenExpander.h"
#include "outbound/modInterfaceMDM.h"
#include "startup/modMain.h"

namespace tavrel {

void registerOutbound() {
    OutboundSenders senders;
    senders.SendNote = &SendNoteAnswer;
    setOutboundSenders(std::move(senders));
    setFormatTextProvider({&GenerateTextFromFormat, &GenerateFormatSample, &GenerateFormatSampleAlt});
}

} // namespace tavrel

#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavrel {

class Recordset;

// Returns a new stand-alone record set (Parameter, Sample, Description, Type)
// with the format parameters of the group and, with includeSubgroups, those of
// the groups offered with it (sub-groups first, each name once), sorted by
// "Type, Parameter". Errors end in the critical-error display.
std::unique_ptr<Recordset> Get_Format_Parameters(std::int32_t type, bool includeSubgroups);

// What turns formats into text: the host's expander, installed at start.
struct FormatTextProvider {
    std::function<QString(const QString& format, std::int32_t patientNoteId, bool forFileName,
                          const QString& signerUserId)>
        GenerateTextFromFormat;
    std::function<QString(const QString& format, bool forFileName)> GenerateFormatSample;
    std::function<QString(const QString& format, bool forFileName)> GenerateFormatSampleAlt;
};
void setFormatTextProvider(FormatTextProvider provider);

// Returns the format expanded with sample values: kind 0 a note format, 1 a
// flowsheet format; any other kind gives "". Errors end in the critical-error display.
QString Generate_Sample(const QString& format, std::int32_t kind, bool forFileName);

// Returns the format expanded for the note; "" when the note's values cannot
// be found (error 3265). Other errors end in the critical-error display.
QString Gen_Text_From_Format_Note(const QString& format, std::int32_t patientNoteId, bool forFileName,
                                  const QString& signerUserId);

} // namespace tavrel

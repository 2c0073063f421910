#pragma once
#include "outbound/NoteOutlineLine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <variant>

class QTreeWidget;

namespace tavrel {

class Recordset;
class StringBuilder;

// Where a note's lines go, by output kind: 0 the report lines (a record set of
// ProgressNoteLines), 1 preview text (StringBuilder), 2 the document lines (a
// record set of InterfaceOutboundDocumentLines), 3 a tree view, 4 plain text
// (StringBuilder).
using NoteOutputTarget = std::variant<Recordset*, StringBuilder*, QTreeWidget*>;

// The text of the last outbound preview.
inline QString gPreviewContentText;

// Returns the lines of the text, each at most width characters: broken at
// CR LF, a bare CR and a bare LF, other control characters (tab included)
// blanked, trailing blanks dropped, long pieces wrapped at the last blank that
// fits (blanks at a break dropped) or cut hard inside a word. An empty text
// gives one empty line.
QStringList Split_Long_Line(const QString& text, std::int32_t width);

// Writes the note's outline in document order (headings, each topic with its
// lines, closing lines) to the target of the kind. Kinds 0 and 2 take the
// note's keys from the DE1 record set "PatientNotes" that the outline loads.
void Output_NoteContent(std::int32_t patientNoteId, std::int32_t kind, NoteOutputTarget target, bool refreshUnsigned);
// Writes one outline line to the target of the kind; kinds above 4 write nothing.
void Output_Line(const NoteOutlineLine& line, std::int32_t kind, NoteOutputTarget target);
// Adds report lines (bold headings, italic signature) to a ProgressNoteLines record set.
void Output_Line_CrystalReport(const QString& text, std::int16_t level, std::int32_t lineType, Recordset& target);
// Adds indented, wrapped lines to a document-lines record set or to preview text.
void Output_Line_Interface(const QString& text, std::int16_t level, std::int32_t lineType, NoteOutputTarget target);
// Adds the line as nodes of the note's tree ("Node 1" the heading, "P<id>" topics).
void Output_Line_ProblemTree(const NoteOutlineLine& line, QTreeWidget& target);
// Appends the line as indented plain text.
void Output_Line_TextView(const QString& text, std::int16_t level, std::int32_t lineType, StringBuilder& target);

// Runs a one-note batch of GenerateNotes with the output type; true when it
// initialised, made the note and finalised. A successful outbound preview
// leaves its text in gPreviewContentText.
bool Make_One_Note(std::int32_t patientNoteId, std::int32_t outputType, bool preview, bool cacheForMDM);

// Has the interop host build one day's flowsheet document; returns its result
// and leaves its refusal in message.
bool Make_One_Flowsheet(std::int32_t outputType, const QDateTime& flowsheetDate, std::int32_t patientId,
                        double admitId, bool preview, QString& message);

// Reserves the next interface id and returns it; 0 after the message that
// none could be reserved.
std::int32_t GetLastInterfaceIDAndIncrement();

} // namespace tavrel

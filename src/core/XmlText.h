#pragma once
#include <QString>

class QXmlStreamWriter;

namespace tavrel {

// The one rule every XML file the program writes follows for its texts (text
// nodes and attribute values): XML 1.0 carries tab, line feed, carriage return
// and the characters from U+0020 up, less the surrogate halves that stand
// alone, U+FFFE and U+FFFF. A writer either drops the others
// (XmlCarriableText) or refuses the text (FirstNonXmlCharacter) and names it.

// Position of the first character XML 1.0 cannot carry, or -1 when there is none.
qsizetype FirstNonXmlCharacter(const QString& text);

// The text less every character XML 1.0 cannot carry.
QString XmlCarriableText(const QString& text);

// Writes the text as character data, less what XML 1.0 cannot carry, with
// each carriage return as a character reference: a reader would turn a
// literal one (and CR LF) into a bare line feed.
void WriteXmlText(QXmlStreamWriter& writer, const QString& text);

} // namespace tavrel

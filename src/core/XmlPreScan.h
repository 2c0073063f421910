#pragma once
#include <QByteArray>
#include <QString>

namespace tavrel {

// The most attributes one element may carry: the XML parser checks each new
// attribute against every earlier one of its element, so their number must
// stay small for parsing to take time in proportion to the file.
constexpr int kMaxXmlAttributes = 256;

// Why the XML text must not be handed to a parser, as the end of a sentence
// ("its elements are nested more than 32 deep (line 7)."), or empty when it
// may be: elements nested deeper than maxNesting, or an element with more than
// kMaxXmlAttributes attributes. One pass over the bytes, before any parser
// sees them; text that is not well-formed is left for the parser to report.
QString XmlStructureRefusal(const QByteArray& xml, int maxNesting);

} // namespace tavrel

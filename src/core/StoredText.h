#pragma once
#include <QString>
#include <QVariant>

namespace tavrel {

// Multi-line text as the database keeps it. A box may show a stored text with
// other line breaks than it was written with (a plain-text box reads CRLF and
// CR as LF); that alone is no change of the text.

// Whether the two texts are the same once CRLF, CR and LF are read alike.
bool SameTextButLineBreaks(const QString& a, const QString& b);
// The text with every line break (CRLF, CR or LF) written as CRLF.
QString WithCrLf(const QString& text);
// What a save writes for a box's text over the stored value: the stored value
// itself when the two differ only in their line breaks (a Null for an empty
// box over a Null), otherwise the box's text with CRLF line breaks.
QVariant TextToStore(const QVariant& stored, const QString& shown);

} // namespace tavrel

#pragma once
#include <QHash>
#include <QString>
#include <cstdint>

namespace tavrel {

// Our stand-in for the host's format expander. A format is text with tokens
// "%Name%" (the names of the format-parameter catalogue) and "%sp(N)%" (N
// blanks). Meanings and formats of the values (docs/outbound.md):
// dates "MM/dd/yyyy", times "HH:mm", date-times both with a blank between,
// names "First Last", ages in whole days, gestational ages "W D/7".
// A token the catalogue does not know is left as written.

// Bounds of an expansion: "%sp(N)%" gives at most kMaxFormatSpacing blanks;
// a header or footer text may be kMaxExpandedText characters long, a file
// name kMaxExpandedFileName.
inline constexpr qsizetype kMaxFormatSpacing = 255;
inline constexpr qsizetype kMaxExpandedText = 32767;
inline constexpr qsizetype kMaxExpandedFileName = 255;

// Replaces the tokens of the format by the values. In file-name mode the
// result holds no path separator, no character a file name cannot hold and no
// "..": each becomes "_". A result longer than its bound raises error 5.
QString ExpandFormatTokens(const QString& format, const QHash<QString, QString>& values, bool forFileName);

// The format expanded for the note (its values read from the site's rows);
// raises error 3265 when the site has no such note. The signer given names the
// signer; an empty one means the note's own.
QString GenerateTextFromFormat(const QString& format, std::int32_t patientNoteId, bool forFileName,
                               const QString& signerUserId);
// The format expanded with sample values of a note, or of a flowsheet (Alt).
QString GenerateFormatSample(const QString& format, bool forFileName);
QString GenerateFormatSampleAlt(const QString& format, bool forFileName);

} // namespace tavrel

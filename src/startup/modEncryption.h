#pragma once
#include <QString>

namespace tavrel {

// What the log says, once per run, when the built-in pass phrase is in use.
inline const QString kBuiltInPassPhraseNotice = QStringLiteral(
    "Enciphered configuration values are read with the built-in pass phrase of earlier installations: this "
    "workstation configuration holds no ConfigPassPhrase of its own.");

// Returns the pass phrase of stored configuration values: the one start-up set, else
// the environment variable TAVREL_CONFIG_PASSPHRASE when not empty, else the phrase
// every installation used before it became a setting (logged once per run).
QString ConfigPassPhrase();

// Returns a new random pass phrase for an installation: 63 letters and digits
// (the cipher's key takes the first 32).
QString GenerateSitePassPhrase();

// Sets the pass phrase from the workstation configuration; an empty text clears it.
void SetConfigPassPhrase(const QString& passPhrase);

// Returns the text enciphered with the configuration pass phrase as upper-case hex,
// or an empty text for an empty text or when it cannot be enciphered.
QString EncryptText(const QString& text);

// Returns the text deciphered from hex made by EncryptText, or an empty text when the
// hex is empty or rejected. Never raises.
QString DecryptText(const QString& hexText);

// Returns each character's Windows-1252 code as two upper-case hex digits; a character
// the code page lacks counts as '?'.
QString TextToHex(const QString& text);

// Returns one Windows-1252 character for each pair of hex digits (for a lone last digit),
// read up to the pair's first character that is not a hex digit.
QString HexToText(const QString& hexText);

} // namespace tavrel

/*
 * Turns configuration values into enciphered hex text and back. On the way out, text becomes code
 * page 1252 bytes, passes through Rijndael under ConfigPassPhrase and is spelled as hex;
 * DecryptText walks the same steps in reverse. The phrase is looked up at every call, so
 * SetConfigPassPhrase has to run before the first value is handled, and a value must be read under
 * the phrase it was written with. A standard exception on the way ends as an empty text.
 */
#include "startup/modEncryption.h"

#include "startup/Rijndael.h"

#include <QHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtGlobal>

#include <array>
#include <exception>

namespace tavrel {

namespace {

// Installations before the pass phrase became a setting enciphered with this one;
// it stays the default so their files and settings still read.
constexpr char16_t kDefaultPassPhrase[] = u"Qw7hJy1uOc3eBn4lCd1oNd0sAl0bIp9lNh5kHj0cOt2lZn6pTc2iPf5oEf3hUb0";
constexpr char kPassPhraseVariable[] = "TAVREL_CONFIG_PASSPHRASE";

QString& startupPassPhrase() {
    static QString phrase;
    return phrase;
}

// Stored values hold the bytes of the Windows ANSI code page 1252. Every byte has a
// character (the five unassigned ones keep their own code), so bytes survive a trip
// through text unchanged.
class CodePage1252 {
public:
    CodePage1252() {
        QStringDecoder decoder("windows-1252");
        QByteArray allBytes(256, '\0');
        for (int b = 0; b < 256; ++b) allBytes[b] = char(b);
        // decode works lazily: the conversion to QString does the work, so hasError on the next
        // line tells something only after it.
        const QString decoded = decoder.isValid() ? QString(decoder.decode(allBytes)) : QString();
        const bool usable = decoded.size() == 256 && !decoder.hasError();
        for (int b = 0; b < 256; ++b) {
            char16_t ch = usable ? decoded.at(b).unicode() : fallback(b);
            // An unassigned byte keeps its own number, 0x81 becoming U+0081, so that the two
            // tables stay exact inverses.
            if (ch == QChar::ReplacementCharacter) ch = char16_t(b);
            mToUnicode[std::size_t(b)] = ch;
            mFromUnicode.insert(ch, char(b));
        }
    }

    // A character the code page lacks becomes '?', and a surrogate pair becomes two, since the
    // loop goes by UTF-16 unit. The original character cannot be recovered from the bytes.
    QByteArray encode(const QString& text) const {
        QByteArray bytes(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            bytes[i] = mFromUnicode.value(text.at(i).unicode(), '?');
        return bytes;
    }

    QString decode(const QByteArray& bytes) const {
        QString text(bytes.size(), Qt::Uninitialized);
        // Where char is signed, bytes from 0x80 up are negative; the cast to quint8 keeps the
        // index within 0 to 255.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            text[i] = QChar(mToUnicode[std::size_t(quint8(bytes.at(i)))]);
        return text;
    }

private:
    // Used only when this Qt has no converter for the code page: it equals
    // Latin-1 except in 0x80-0x9F.
    static char16_t fallback(int b) {
        static constexpr char16_t kHigh[32] = {
            0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
        return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b);
    }

    std::array<char16_t, 256> mToUnicode{};
    QHash<char16_t, char> mFromUnicode;
};

const CodePage1252& codePage() {
    static const CodePage1252 page;
    return page;
}

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

} // namespace

namespace {
// Said once for each phrase the configuration sets, not at every value read.
bool& builtInPhraseTold() {
    static bool told = false;
    return told;
}
} // namespace

QString ConfigPassPhrase() {
    if (!startupPassPhrase().isEmpty()) return startupPassPhrase();
    const QString fromEnvironment = qEnvironmentVariable(kPassPhraseVariable);
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    if (!builtInPhraseTold()) {
        builtInPhraseTold() = true;
        qWarning("%s", qPrintable(kBuiltInPassPhraseNotice));
    }
    return QString::fromUtf16(kDefaultPassPhrase);
}

QString GenerateSitePassPhrase() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kLength = 63;
    QString phrase;
    phrase.reserve(kLength);
    QRandomGenerator* random = QRandomGenerator::system();
    // sizeof counts the closing NUL, so 63 less 1 leaves indexes 0 to 61 for the 62 letters and
    // digits.
    for (int i = 0; i < kLength; ++i)
        phrase.append(QLatin1Char(kAlphabet[random->bounded(int(sizeof kAlphabet - 1))]));
    return phrase;
}

void SetConfigPassPhrase(const QString& passPhrase) {
    startupPassPhrase() = passPhrase;
    // Clearing the flag lets the notice be logged once more if the phrase is now empty and the
    // environment names none.
    builtInPhraseTold() = false;
}

QString EncryptText(const QString& text) {
    if (text.isEmpty()) return {};
    try {
        const Rijndael cipher;
        const QByteArray enciphered =
            cipher.EncryptData(codePage().encode(text), codePage().encode(ConfigPassPhrase()));
        // Carrying raw cipher bytes through a QString loses nothing because every byte has its own
        // character; TextToHex turns them back into the same bytes.
        return TextToHex(codePage().decode(enciphered));
    } catch (const std::exception&) {
        return {};
    }
}

QString DecryptText(const QString& hexText) {
    if (hexText.isEmpty()) return {};
    try {
        const Rijndael cipher;
        const QByteArray message = cipher.DecryptData(codePage().encode(HexToText(hexText)),
                                                      codePage().encode(ConfigPassPhrase()));
        return codePage().decode(message);
    } catch (const std::exception&) {
        // Empty stands for a failure as well as for empty input, so a damaged value looks to the
        // caller like one that was not set.
        return {};
    }
}

// Each byte gives two digits, high half first: 'é' is 0xE9 and becomes E9.
QString TextToHex(const QString& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const QByteArray bytes = codePage().encode(text);
    QString hex;
    hex.reserve(2 * bytes.size());
    for (const char b : bytes) {
        hex.append(QLatin1Char(kDigits[quint8(b) >> 4]));
        hex.append(QLatin1Char(kDigits[quint8(b) & 0x0F]));
    }
    return hex;
}

// Input is taken two characters at a time, so a bad digit does not shift later pairs: "4G" gives
// 4, "G4" gives 0, and "414" gives 0x41 and then 4 for the lone digit.
QString HexToText(const QString& hexText) {
    QByteArray bytes;
    bytes.reserve((hexText.size() + 1) / 2);
    for (qsizetype at = 0; at < hexText.size(); at += 2) {
        int value = 0;
        const int high = hexDigitValue(hexText.at(at));
        if (high >= 0) {
            value = high;
            const int low = at + 1 < hexText.size() ? hexDigitValue(hexText.at(at + 1)) : -1;
            if (low >= 0) value = value * 16 + low;
        }
        bytes.append(char(value));
    }
    return codePage().decode(bytes);
}

} // namespace tavrel

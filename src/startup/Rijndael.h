#pragma once
#include <QByteArray>

namespace tavrel {

// The Rijndael block cipher with a 256-bit block and a 256-bit key, applied to a
// length-prefixed message one 32-byte block at a time. This is not AES: AES fixes
// the block at 128 bits and can neither write nor read these values.
class Rijndael {
public:
    // Returns the message behind a 4-byte little-endian length, zero-filled to whole
    // 32-byte blocks, each block enciphered alone with the first 32 bytes of the
    // password (zero-padded). Returns an empty array when either argument is null;
    // raises error 5 for an empty message.
    QByteArray EncryptData(const QByteArray& bytMessage, const QByteArray& bytPassword) const;

    // Returns the message deciphered from bytIn, or an empty array when either argument
    // is null, bytIn is not whole blocks or its length prefix runs past its end. Raises
    // error 5 when the length prefix is zero or negative.
    QByteArray DecryptData(const QByteArray& bytIn, const QByteArray& bytPassword) const;

private:
    friend struct RijndaelTestAccess;

    // Enciphers or deciphers whole blocks of nb 32-bit words (4 or 8) with a 32-byte key.
    static QByteArray encipherBlocks(const QByteArray& blocks, const QByteArray& key, int nb);
    static QByteArray decipherBlocks(const QByteArray& blocks, const QByteArray& key, int nb);

    // The row shift of one block of nb words, and the field operations of the rounds.
    static QByteArray shiftRows(const QByteArray& block, int nb);
    static quint8 substitute(quint8 value);
    static quint8 substituteInverse(quint8 value);
    static quint8 multiply(quint8 a, quint8 b);
};

} // namespace tavrel

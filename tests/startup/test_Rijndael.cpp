/*
 * Tests a Rijndael cipher from the bottom up: byte arithmetic and row shifts first, then raw
 * blocks of 16 and 32 bytes, then the length-prefixed format of EncryptData and DecryptData. Known
 * answers fix the block cipher itself. The format tests then use the same raw calls to open what
 * EncryptData produced, or to build cipher text whose length field has a chosen value. Input comes
 * from small helpers that give the same bytes on every run.
 */
#include "startup/Rijndael.h"

#include "data/RuntimeError.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <vector>

namespace tavrel {

// Reaches the block cipher beneath the length-prefixed format, so the same rounds can
// be checked against the AES-256 example (Rijndael with a 128-bit block).
struct RijndaelTestAccess {
    // nb is the block length in 4-byte words: 4 means 16-byte blocks and 8 means 32-byte blocks.
    // Callers pass whole blocks, since no length or fill is added at this level.
    static QByteArray encipher(const QByteArray& blocks, const QByteArray& key, int nb) {
        return Rijndael::encipherBlocks(blocks, key, nb);
    }
    static QByteArray decipher(const QByteArray& blocks, const QByteArray& key, int nb) {
        return Rijndael::decipherBlocks(blocks, key, nb);
    }
    static QByteArray shiftRows(const QByteArray& block, int nb) { return Rijndael::shiftRows(block, nb); }
    static quint8 substitute(quint8 v) { return Rijndael::substitute(v); }
    static quint8 substituteInverse(quint8 v) { return Rijndael::substituteInverse(v); }
    static quint8 multiply(quint8 a, quint8 b) { return Rijndael::multiply(a, b); }
};

namespace {

using Access = RijndaelTestAccess;

// Byte i holds start + i, so after a permutation the value of a byte tells which position it came
// from.
QByteArray counting(int size, int start = 0) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char(start + i);
    return bytes;
}

// The fixed seed makes the bytes the same on every run, so a failure can be repeated.
QByteArray randomBytes(int size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& b : bytes) b = char(random.bounded(256));
    return bytes;
}

// The message laid out as EncryptData enciphers it: length, bytes, zero fill.
QByteArray plainLayout(const QByteArray& message) {
    // Rounds the 4 length bytes plus the message up to whole 32-byte blocks: 28 bytes give 63 / 32
    // * 32 = 32, while 29 give 64 / 32 * 32 = 64.
    const int total = (4 + int(message.size()) + 31) / 32 * 32;
    QByteArray plain(total, '\0');
    // Written explicitly as little-endian, so the expected layout doesn't depend on the byte order
    // of the host.
    qToLittleEndian<qint32>(qint32(message.size()), plain.data());
    std::memcpy(plain.data() + 4, message.constData(), std::size_t(message.size()));
    return plain;
}

// The round trip over 256 values would pass for any table paired with its own inverse, so the
// fixed entries are needed to pin the actual table.
TEST(RijndaelField, SBoxMatchesPublishedEntriesAndInverts) {
    const struct { quint8 in, out; } published[] = {
        {0x00, 0x63}, {0x01, 0x7C}, {0x10, 0xCA}, {0x53, 0xED}, {0x8F, 0x73}, {0xC9, 0xDD}, {0xFF, 0x16}};
    for (const auto& e : published)
        EXPECT_EQ(Access::substitute(e.in), e.out) << int(e.in);
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(Access::substituteInverse(Access::substitute(quint8(x))), x);
}

TEST(RijndaelField, MultiplicationReducesModulo11B) {
    EXPECT_EQ(Access::multiply(0x57, 0x02), 0xAE);
    // Doubling 0xAE carries out of the byte: 0x15C ^ 0x11B = 0x47. The product above stays below
    // 0x100 and needs no reduction.
    EXPECT_EQ(Access::multiply(0x57, 0x04), 0x47);
    EXPECT_EQ(Access::multiply(0x57, 0x80), 0x38);
    // 0x13 is 0x10 ^ 0x02 ^ 0x01, so the result is 0x07 ^ 0xAE ^ 0x57 = 0xFE.
    EXPECT_EQ(Access::multiply(0x57, 0x13), 0xFE);
    EXPECT_EQ(Access::multiply(0x53, 0xCA), 0x01);   // inverses
}

// Rows 1, 2 and 3 move left by 1, 2 and 3 columns in a 4-word block and by 1, 3 and 4
// in an 8-word block; the AES example cannot tell the wide block's offsets apart.
TEST(RijndaelBlock, RowsShiftByTheOffsetsOfTheBlockLength) {
    // Entry i is the input position that ends up at output position i, with four consecutive bytes
    // forming a column. In the wide block, output byte 3 is row 3 of column 0 and comes from
    // column 4, position 4 * 4 + 3 = 19.
    const struct { int nb; std::vector<int> columns; } cases[] = {
        {4, {0, 5, 10, 15, /**/ 4, 9, 14, 3, /**/ 8, 13, 2, 7, /**/ 12, 1, 6, 11}},
        {8, {0, 5, 14, 19, /**/ 4, 9, 18, 23, /**/ 8, 13, 22, 27, /**/ 12, 17, 26, 31,
             16, 21, 30, 3, /**/ 20, 25, 2, 7, /**/ 24, 29, 6, 11, /**/ 28, 1, 10, 15}},
    };
    for (const auto& c : cases) {
        QByteArray expected;
        for (int b : c.columns) expected.append(char(b));
        EXPECT_EQ(Access::shiftRows(counting(4 * c.nb), c.nb).toHex(), expected.toHex()) << c.nb;
    }
}

// Deciphering starts from the published cipher text rather than from the result of encipher, so
// matching mistakes in the two directions can't cancel out.
TEST(RijndaelBlock, Aes256ExampleVector) {
    const QByteArray key = counting(32);
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(Access::encipher(plain, key, 4).toHex(), cipher.toHex());
    EXPECT_EQ(Access::decipher(cipher, key, 4).toHex(), plain.toHex());
}

// The published known answer for a 256-bit block under a 256-bit key.
TEST(RijndaelBlock, WideBlockKnownAnswer) {
    const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe");
    const QByteArray plain = QByteArray::fromHex("3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8");
    const QByteArray cipher = QByteArray::fromHex("a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a");
    EXPECT_EQ(Access::encipher(plain, key, 8).toHex(), cipher.toHex());
    EXPECT_EQ(Access::decipher(cipher, key, 8).toHex(), plain.toHex());
}

// Every stored value depends on these bytes: a change here makes them all unreadable.
TEST(RijndaelBlock, WideBlockOfZerosUnderZeroKeyIsStable) {
    const QByteArray zeros(32, '\0');
    EXPECT_EQ(Access::encipher(zeros, zeros, 8).toHex(),
              QByteArray("c6227e7740b7e53b5cb77865278eab0726f62366d9aabad908936123a1fc8af3"));
}

TEST(RijndaelBlock, WideBlocksDecipherToTheirPlainTextBlockByBlock) {
    const QByteArray key = randomBytes(32, 7);
    const QByteArray block = randomBytes(32, 11);
    const QByteArray other = randomBytes(32, 13);
    // The first and third blocks are equal on purpose: equal cipher blocks then show that neither
    // position nor neighbours enter into the result.
    const QByteArray cipher = Access::encipher(block + other + block, key, 8);
    ASSERT_EQ(cipher.size(), 96);
    EXPECT_NE(cipher.left(32), block);
    EXPECT_EQ(cipher.mid(64), cipher.left(32));   // no chaining between blocks
    EXPECT_NE(cipher.mid(32, 32), cipher.left(32));
    EXPECT_EQ(Access::decipher(cipher, key, 8), block + other + block);

    // Every output byte of a wide block depends on every input byte.
    for (int flipped : {0, 13, 31}) {
        QByteArray changed = block;
        changed[flipped] = char(changed[flipped] ^ 0x01);
        const QByteArray changedCipher = Access::encipher(changed, key, 8);
        int equalBytes = 0;
        for (int i = 0; i < 32; ++i) equalBytes += changedCipher[i] == cipher[i];
        // Unrelated blocks agree at a given byte with a chance of 1 in 256, about 0.125 equal
        // bytes in 32, so a limit of 6 leaves a wide margin for coincidence.
        EXPECT_LT(equalBytes, 6) << "flipped byte " << flipped;
    }
}

class RijndaelData : public ::testing::Test {
protected:
    Rijndael cipher;
    // Has 36 bytes, four more than the key uses, so the tests that take left(32) as the key also
    // show that the rest is ignored.
    QByteArray password = QByteArray("Qw7tPx3mLk9vNb2cRz5hJy8dTf4gWs6nMe1a");
};

TEST_F(RijndaelData, LaysOutLengthMessageAndZeroFillInWholeBlocks) {
    // The lengths sit on both sides of a block edge: 28 + 4 fills one block exactly and 29 opens a
    // second, as do 60 and 61 for the next edge.
    const struct { int length, total; } cases[] = {
        {1, 32}, {27, 32}, {28, 32}, {29, 64}, {60, 64}, {61, 96}, {100, 128}};
    const QByteArray key = password.left(32);
    for (const auto& c : cases) {
        const QByteArray message = randomBytes(c.length, quint32(c.length));
        const QByteArray enciphered = cipher.EncryptData(message, password);
        ASSERT_EQ(enciphered.size(), c.total) << c.length;
        // Opens the result with the raw cipher, because the round trip below would still pass if
        // both directions shared the same wrong layout.
        EXPECT_EQ(Access::decipher(enciphered, key, 8), plainLayout(message)) << c.length;
        EXPECT_EQ(cipher.DecryptData(enciphered, password), message) << c.length;
    }
}

TEST_F(RijndaelData, KeyIsTheFirst32PasswordBytesZeroPadded) {
    const QByteArray message("a value kept secret by the installation");
    EXPECT_EQ(cipher.EncryptData(message, counting(40)), cipher.EncryptData(message, counting(32)));

    // Ten bytes plus 22 zeros make the full 32, so a short password and its zero-padded form must
    // give the same key.
    QByteArray padded = counting(10);
    padded.append(QByteArray(22, '\0'));
    EXPECT_EQ(cipher.EncryptData(message, counting(10)), cipher.EncryptData(message, padded));
    EXPECT_EQ(cipher.EncryptData(message, QByteArray("")), cipher.EncryptData(message, QByteArray(32, '\0')));

    QByteArray changed = counting(32);
    // Byte 31 is the last one that enters the key; changing it must change the cipher text.
    changed[31] = 'x';
    EXPECT_NE(cipher.EncryptData(message, changed), cipher.EncryptData(message, counting(32)));
}

// The length takes 4 bytes, so the 28 equal bytes complete block one and the differing tails fall
// into block two. Messages a and b both hold 32 bytes and share their first block; c holds 33, and
// its length alone changes that block.
TEST_F(RijndaelData, FirstBlockCarriesTheLength) {
    const QByteArray a = QByteArray(28, 'k') + "1111";
    const QByteArray b = QByteArray(28, 'k') + "2222";
    const QByteArray c = QByteArray(28, 'k') + "22222";
    EXPECT_EQ(cipher.EncryptData(a, password).left(32), cipher.EncryptData(b, password).left(32));
    EXPECT_NE(cipher.EncryptData(a, password).mid(32), cipher.EncryptData(b, password).mid(32));
    EXPECT_NE(cipher.EncryptData(b, password).left(32), cipher.EncryptData(c, password).left(32));
}

TEST_F(RijndaelData, RejectsInputThatIsNotWholeBlocksOrOverrunsItsLength) {
    const QByteArray enciphered = cipher.EncryptData(QByteArray("value"), password);
    EXPECT_TRUE(cipher.DecryptData(enciphered.left(31), password).isEmpty());
    EXPECT_TRUE(cipher.DecryptData(enciphered + "x", password).isEmpty());
    EXPECT_TRUE(cipher.DecryptData(QByteArray(""), password).isEmpty());

    const QByteArray key = password.left(32);
    // The block is built by hand so that its length field can disagree with the data that follows.
    QByteArray plain(32, '\0');
    qToLittleEndian<qint32>(29, plain.data());   // one more than a block can hold
    EXPECT_TRUE(cipher.DecryptData(Access::encipher(plain, key, 8), password).isEmpty());
    // 4 + 28 fills the block exactly. The 28 zeros must come back as message bytes, not be trimmed
    // as fill.
    qToLittleEndian<qint32>(28, plain.data());
    EXPECT_EQ(cipher.DecryptData(Access::encipher(plain, key, 8), password), QByteArray(28, '\0'));
}

TEST_F(RijndaelData, LengthOfZeroOrLessIsAnError) {
    const QByteArray key = password.left(32);
    // A length that is too large gives an empty result, but these raise a RuntimeError. The
    // smallest qint32 is included because it has no positive counterpart.
    for (qint32 length : {0, -1, std::numeric_limits<qint32>::min()}) {
        QByteArray plain(32, 'p');
        qToLittleEndian<qint32>(length, plain.data());
        try {
            cipher.DecryptData(Access::encipher(plain, key, 8), password);
            // Reached only if DecryptData returned; without this line a missing error would pass
            // unnoticed.
            ADD_FAILURE() << "no error for length " << length;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), 5);
        }
    }
}

TEST_F(RijndaelData, NullArgumentsGiveNothingAndAnEmptyMessageIsAnError) {
    EXPECT_TRUE(cipher.EncryptData(QByteArray(), password).isEmpty());
    EXPECT_TRUE(cipher.EncryptData(QByteArray("m"), QByteArray()).isEmpty());
    EXPECT_TRUE(cipher.DecryptData(QByteArray(), password).isEmpty());
    // The cipher text is valid, so the null password is the only possible cause of the empty
    // result.
    EXPECT_TRUE(cipher.DecryptData(cipher.EncryptData(QByteArray("m"), password), QByteArray()).isEmpty());
    try {
        cipher.EncryptData(QByteArray(""), password);
        ADD_FAILURE() << "no error for an empty message";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 5);
    }
}

} // namespace
} // namespace tavrel

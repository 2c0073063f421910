/*
 * Enciphers and deciphers byte arrays with Rijndael, using 256-bit keys and tables computed at
 * first use. EncryptData puts a four-byte length before the message, fills up with zero bytes to
 * whole 32-byte blocks and sends them through transformBlocks; DecryptData reverses this and uses
 * the length to cut the message out again. transformBlocks expands the key once and handles each
 * block on its own, with the block function passed to it. The remaining public methods expose
 * single steps and other block sizes.
 */
#include "startup/Rijndael.h"

#include "data/RuntimeError.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace tavrel {

namespace {

constexpr int KeyWords = 8;    // Nk: 256-bit keys only
constexpr int KeyBytes = 4 * KeyWords;
constexpr int StoredBlockWords = 8;    // Nb of the stored format: 256-bit blocks
constexpr int StoredBlockBytes = 4 * StoredBlockWords;
// The largest block, eight columns of four bytes; State reserves this much for smaller blocks too.
constexpr int MaxBlockBytes = 32;

// Multiplies by x in GF(2^8). A bit shifted out at the top is reduced by 0x1B: 0x57 gives 0xAE,
// and 0xAE gives 0x5C ^ 0x1B = 0x47.
quint8 xtime(quint8 b) {
    return quint8((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

// Adds up the doublings of a that belong to the set bits of b. For 0x57 times 0x13 these are 0x57,
// 0xAE and 0x07, and their XOR is 0xFE.
quint8 gfMultiply(quint8 a, quint8 b) {
    quint8 product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

quint8 rotateLeft(quint8 b, int n) {
    return quint8((b << n) | (b >> (8 - n)));
}

struct SBoxes {
    std::array<quint8, 256> forward{};
    std::array<quint8, 256> inverse{};
};

// The S-box is the multiplicative inverse modulo 0x11B followed by the affine map
// with constant 0x63; 0 has no inverse and maps through the affine part alone.
const SBoxes& sBoxes() {
    // A local static is initialised once, even when several threads make the first call together;
    // later calls return the same tables.
    static const SBoxes boxes = [] {
        SBoxes b;
        for (int x = 0; x < 256; ++x) {
            quint8 inv = 0;
            if (x != 0) {
                // x^254 is x^-1 in GF(2^8).
                quint8 base = quint8(x);
                inv = 1;
                // Square and multiply: base runs through x, x^2, x^4 and so on, and the set bits
                // of 254 choose which of them enter the product.
                for (int e = 254; e != 0; e >>= 1) {
                    if (e & 1) inv = gfMultiply(inv, base);
                    base = gfMultiply(base, base);
                }
            }
            // For x = 1 the inverse is 1, the rotations combine to 0x1F, and 0x1F ^ 0x63 gives
            // 0x7C. For x = 0 only 0x63 is left.
            const quint8 s = quint8(inv ^ rotateLeft(inv, 1) ^ rotateLeft(inv, 2)
                                    ^ rotateLeft(inv, 3) ^ rotateLeft(inv, 4) ^ 0x63);
            b.forward[x] = s;
            b.inverse[s] = quint8(x);
        }
        return b;
    }();
    return boxes;
}

// With eight key words this gives 14 rounds for blocks of 4, 6 and 8 columns alike.
int roundCount(int nb) {
    return std::max(nb, KeyWords) + 6;
}

// Row r of the state moves left by shiftOffset(nb, r) columns.
int shiftOffset(int nb, int row) {
    static constexpr int kShort[4] = {0, 1, 2, 3};   // Nb = 4 and 6
    static constexpr int kLong[4] = {0, 1, 3, 4};    // Nb = 8
    return nb == 8 ? kLong[row] : kShort[row];
}

void wipe(void* data, std::size_t size) {
    // Writes through a volatile pointer may not be optimised away, as plain writes to memory about
    // to be released could be.
    volatile quint8* p = static_cast<volatile quint8*>(data);
    while (size-- != 0) *p++ = 0;
}

// The expanded key: nb * (Nr + 1) words, word i being column i mod nb of round key i / nb.
class KeySchedule {
public:
    // Room for one round key more than there are rounds: with nb = 8 that is 4 * 8 * 15 = 480
    // bytes, or 120 words. The key must hold 32 bytes, because the copy below reads that many and
    // Q_ASSERT checks it in debug builds only.
    KeySchedule(const QByteArray& key, int nb) : mWords(std::size_t(4 * nb * (roundCount(nb) + 1))) {
        Q_ASSERT(key.size() == KeyBytes);
        const auto& sbox = sBoxes().forward;
        std::memcpy(mWords.data(), key.constData(), KeyBytes);
        quint8 rcon = 1;
        const int total = int(mWords.size()) / 4;
        for (int i = KeyWords; i < total; ++i) {
            quint8 t[4];
            std::memcpy(t, &mWords[std::size_t(4 * (i - 1))], 4);
            if (i % KeyWords == 0) {
                // Kept because t[0] is overwritten before the rotation needs its old value for
                // t[3].
                const quint8 first = t[0];
                t[0] = quint8(sbox[t[1]] ^ rcon);
                t[1] = sbox[t[2]];
                t[2] = sbox[t[3]];
                t[3] = sbox[first];
                rcon = xtime(rcon);
            } else if (i % KeyWords == 4) {
                // Keys longer than six words take an extra substitution mid-way.
                for (quint8& b : t) b = sbox[b];
            }
            for (int j = 0; j < 4; ++j)
                mWords[std::size_t(4 * i + j)] = quint8(mWords[std::size_t(4 * (i - KeyWords) + j)] ^ t[j]);
        }
    }
    ~KeySchedule() { wipe(mWords.data(), mWords.size()); }
    KeySchedule(const KeySchedule&) = delete;
    KeySchedule& operator=(const KeySchedule&) = delete;

    // nb must be the value the schedule was built with, and the pointer is valid only while the
    // schedule lives.
    const quint8* roundKey(int round, int nb) const { return &mWords[std::size_t(4 * nb * round)]; }

private:
    std::vector<quint8> mWords;
};

// The state holds a block column by column: byte i is row i % 4 of column i / 4.
struct State {
    std::array<quint8, MaxBlockBytes> bytes{};
    int nb;

    int size() const { return 4 * nb; }

    void addRoundKey(const quint8* roundKey) {
        for (int i = 0; i < size(); ++i) bytes[i] ^= roundKey[i];
    }
    void substitute(const std::array<quint8, 256>& box) {
        for (int i = 0; i < size(); ++i) bytes[i] = box[bytes[i]];
    }
    void shiftRows(bool inverse) {
        std::array<quint8, MaxBlockBytes> shifted{};
        for (int r = 0; r < 4; ++r) {
            // The inverse moves each row on by the rest of the full circle. With nb = 8, row 2
            // moves by 3 and then by 5, together 8; row 0 gets 8, which the modulo turns into 0.
            const int offset = inverse ? nb - shiftOffset(nb, r) : shiftOffset(nb, r);
            for (int c = 0; c < nb; ++c)
                shifted[std::size_t(r + 4 * c)] = bytes[std::size_t(r + 4 * ((c + offset) % nb))];
        }
        bytes = shifted;
    }
    // Output row r of a column is the sum over j of coefficient[(j - r) mod 4] * input row j.
    void mixColumns(const quint8 (&coefficient)[4]) {
        for (int c = 0; c < nb; ++c) {
            quint8* column = &bytes[std::size_t(4 * c)];
            // Collected apart from the column, since each output row needs all four input rows
            // unchanged.
            quint8 mixed[4];
            for (int r = 0; r < 4; ++r) {
                mixed[r] = 0;
                for (int j = 0; j < 4; ++j)
                    mixed[r] ^= gfMultiply(coefficient[(j - r + 4) % 4], column[j]);
            }
            std::memcpy(column, mixed, 4);
        }
    }
};

// The two coefficient sets undo each other; the first entry of their product is 0x1C ^ 0x1B ^ 0x0D
// ^ 0x0B = 0x01.
constexpr quint8 kMix[4] = {0x02, 0x03, 0x01, 0x01};
constexpr quint8 kUnmix[4] = {0x0E, 0x0B, 0x0D, 0x09};

void encipherBlock(State& s, const KeySchedule& keys) {
    const int nr = roundCount(s.nb);
    const auto& sbox = sBoxes().forward;
    s.addRoundKey(keys.roundKey(0, s.nb));
    for (int round = 1; round < nr; ++round) {
        s.substitute(sbox);
        s.shiftRows(false);
        s.mixColumns(kMix);
        s.addRoundKey(keys.roundKey(round, s.nb));
    }
    // The last round has no mixColumns, so it stands outside the loop.
    s.substitute(sbox);
    s.shiftRows(false);
    s.addRoundKey(keys.roundKey(nr, s.nb));
}

void decipherBlock(State& s, const KeySchedule& keys) {
    const int nr = roundCount(s.nb);
    const auto& inverse = sBoxes().inverse;
    s.addRoundKey(keys.roundKey(nr, s.nb));
    for (int round = nr - 1; round > 0; --round) {
        s.shiftRows(true);
        s.substitute(inverse);
        // The key is added before the columns are unmixed, the mirror of enciphering, where it is
        // added after mixing. Swapping the two would require transformed round keys.
        s.addRoundKey(keys.roundKey(round, s.nb));
        s.mixColumns(kUnmix);
    }
    s.shiftRows(true);
    s.substitute(inverse);
    s.addRoundKey(keys.roundKey(0, s.nb));
}

template <typename BlockFunction>
QByteArray transformBlocks(const QByteArray& blocks, const QByteArray& key, int nb, BlockFunction apply) {
    Q_ASSERT(nb == 4 || nb == 6 || nb == 8);
    const int blockBytes = 4 * nb;
    Q_ASSERT(blocks.size() % blockBytes == 0);
    const KeySchedule keys(key, nb);
    // May start uninitialised because the blocks cover it completely, given that the input is a
    // whole number of blocks.
    QByteArray out(blocks.size(), Qt::Uninitialized);
    State state{{}, nb};
    for (qsizetype at = 0; at < blocks.size(); at += blockBytes) {
        std::memcpy(state.bytes.data(), blocks.constData() + at, std::size_t(blockBytes));
        apply(state, keys);
        std::memcpy(out.data() + at, state.bytes.data(), std::size_t(blockBytes));
        wipe(state.bytes.data(), state.bytes.size());
    }
    return out;
}

// The key is the first 32 bytes of the password, zero bytes making up a shorter one.
QByteArray cipherKey(const QByteArray& password) {
    QByteArray key(KeyBytes, '\0');
    std::memcpy(key.data(), password.constData(), std::size_t(std::min<qsizetype>(password.size(), KeyBytes)));
    return key;
}

} // namespace

QByteArray Rijndael::EncryptData(const QByteArray& bytMessage, const QByteArray& bytPassword) const {
    // A null array gives a null result, while an empty message that is not null raises an error
    // below.
    if (bytMessage.isNull() || bytPassword.isNull()) return {};
    const qsizetype length = bytMessage.size();
    if (length == 0) raiseError(err::InvalidProcedureCall, QStringLiteral("Rijndael.EncryptData"));
    // Keeps the length and the rounded total within the range of a signed 32-bit number.
    if (length > std::numeric_limits<qint32>::max() - 4 - StoredBlockBytes)
        raiseError(err::Overflow, QStringLiteral("Rijndael.EncryptData"));

    // Rounds prefix and message up to whole blocks: 28 message bytes fit into 32, and 29 need 64.
    const qsizetype total = (4 + length + StoredBlockBytes - 1) / StoredBlockBytes * StoredBlockBytes;
    QByteArray buffer(total, '\0');
    qToLittleEndian<qint32>(qint32(length), buffer.data());
    std::memcpy(buffer.data() + 4, bytMessage.constData(), std::size_t(length));

    QByteArray key = cipherKey(bytPassword);
    QByteArray enciphered = encipherBlocks(buffer, key, StoredBlockWords);
    wipe(buffer.data(), std::size_t(buffer.size()));
    wipe(key.data(), std::size_t(key.size()));
    return enciphered;
}

QByteArray Rijndael::DecryptData(const QByteArray& bytIn, const QByteArray& bytPassword) const {
    if (bytIn.isNull() || bytPassword.isNull()) return {};
    const qsizetype total = bytIn.size();
    // Whatever passes here holds at least 32 bytes, so the four-byte prefix can be read after
    // deciphering.
    if (total == 0 || total % StoredBlockBytes != 0) return {};

    QByteArray key = cipherKey(bytPassword);
    QByteArray plain = decipherBlocks(bytIn, key, StoredBlockWords);
    wipe(key.data(), std::size_t(key.size()));

    const qint32 length = qFromLittleEndian<qint32>(plain.constData());
    QByteArray message;
    // A prefix past the end means a wrong key or damaged data: nothing to return.
    if (length > 0 && length <= total - 4) message = plain.mid(4, length);
    // The message is a copy of its own by now, so clearing the deciphered buffer does not touch
    // it.
    wipe(plain.data(), std::size_t(plain.size()));
    // Checked after the wipe, so the buffer is cleared on this path too. For 32 bytes of input, a
    // length of 1 to 28 returns a message, 29 or more a null array, and 0 or less raises the
    // error.
    if (length <= 0) raiseError(err::InvalidProcedureCall, QStringLiteral("Rijndael.DecryptData"));
    return message;
}

// Takes whole blocks of 4 * nb bytes and a key of exactly 32 bytes; no length prefix or padding is
// added.
QByteArray Rijndael::encipherBlocks(const QByteArray& blocks, const QByteArray& key, int nb) {
    return transformBlocks(blocks, key, nb, encipherBlock);
}

QByteArray Rijndael::decipherBlocks(const QByteArray& blocks, const QByteArray& key, int nb) {
    return transformBlocks(blocks, key, nb, decipherBlock);
}

// Applies the forward shift to a single block of 4 * nb bytes, without key or substitution.
QByteArray Rijndael::shiftRows(const QByteArray& block, int nb) {
    Q_ASSERT(block.size() == 4 * nb);
    State state{{}, nb};
    std::memcpy(state.bytes.data(), block.constData(), std::size_t(block.size()));
    state.shiftRows(false);
    return QByteArray(reinterpret_cast<const char*>(state.bytes.data()), block.size());
}

quint8 Rijndael::substitute(quint8 value) {
    return sBoxes().forward[value];
}

quint8 Rijndael::substituteInverse(quint8 value) {
    return sBoxes().inverse[value];
}

quint8 Rijndael::multiply(quint8 a, quint8 b) {
    return gfMultiply(a, b);
}

} // namespace tavrel

/*
 * Checks, through round trips, sizes and deliberate damage, how configuration text becomes hex and
 * returns under a pass phrase. The expectations describe one layout: a four-byte length, then the
 * text at one Windows-1252 byte per character, filled up to 32-byte blocks of 64 hex digits each.
 * The fixture tests begin with no phrase set and no environment variable, because both are
 * process-wide and would change the cipher text. The last test stands apart from the fixture: it
 * captures Qt's log to count notices about the built-in phrase, then examines generated phrases.
 */
#include "startup/modEncryption.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>

namespace tavrel {
namespace {

// Must equal the program's built-in phrase, as ConfigPassPhrase() is compared with it. It has 63
// characters, so index 62, which a test below overwrites, is the last one.
const QString kDefaultPassPhrase =
    QStringLiteral("Qw7tPx3mLk9vNb2cRz5hJy8dTf4gWs6nMe1aUo0iXq7rVp3kHl9jCb5uEd2yZw4");
constexpr char kVariable[] = "TAVREL_CONFIG_PASSPHRASE";

// Each test starts from the built-in pass phrase and leaves the process as it found it.
class Encryption : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedVariable = qgetenv(kVariable);
        // qgetenv gives an empty array both for an unset and for an empty variable; this flag lets
        // TearDown tell them apart.
        mHadVariable = qEnvironmentVariableIsSet(kVariable);
        qunsetenv(kVariable);
        SetConfigPassPhrase(QString());
    }
    void TearDown() override {
        SetConfigPassPhrase(QString());
        if (mHadVariable)
            qputenv(kVariable, mSavedVariable);
        else
            qunsetenv(kVariable);
    }

    // A fixed seed gives the same digits on every run, so a failing seed can be replayed.
    static QString randomHex(int digits, quint32 seed) {
        QRandomGenerator random(seed);
        QString hex;
        for (int i = 0; i < digits; ++i) hex += QString::number(random.bounded(16), 16).toUpper();
        return hex;
    }

private:
    QByteArray mSavedVariable;
    bool mHadVariable = false;
};

TEST_F(Encryption, TextsComeBackFromUpperCaseHexOfWholeBlocks) {
    const QString texts[] = {
        QStringLiteral("a"),
        QString(27, u'x'),
        QStringLiteral("Password01Password01Passwor!"),   // 28: the last that fits one block
        QString(29, u'y'),
        QString(100, u'z'),
        QStringLiteral("Café à 5 € — “quoted” ‰ Œ ÿ"),
        QStringLiteral("\u0081\u008D\u008F\u0090\u009D\u0001\u007F"),   // unassigned bytes keep their codes
        QStringLiteral("line one\r\nline two\ttab"),
    };
    const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]+$"));
    for (const QString& text : texts) {
        const QString hex = EncryptText(text);
        // Rounds the four length bytes plus the text up to whole blocks: 27 characters give 62 /
        // 32 = 1, 29 give 64 / 32 = 2, and 100 give 135 / 32 = 4.
        const qsizetype blocks = (4 + text.size() + 31) / 32;
        EXPECT_EQ(hex.size(), 64 * blocks) << text.toStdString();
        EXPECT_TRUE(upperHex.match(hex).hasMatch()) << hex.toStdString();
        EXPECT_EQ(DecryptText(hex), text) << text.toStdString();
        EXPECT_EQ(DecryptText(hex.toLower()), text) << text.toStdString();
    }
    // Both sides of two block edges: 28 + 4 fills 32 bytes exactly and 60 + 4 fills 64, so one
    // more character costs another block.
    EXPECT_EQ(EncryptText(QString(28, u'q')).size(), 64);
    EXPECT_EQ(EncryptText(QString(29, u'q')).size(), 128);
    EXPECT_EQ(EncryptText(QString(60, u'q')).size(), 128);
    EXPECT_EQ(EncryptText(QString(61, u'q')).size(), 192);
}

TEST_F(Encryption, EmptyTextStaysEmpty) {
    EXPECT_EQ(EncryptText(QString()), QString());
    EXPECT_EQ(EncryptText(QStringLiteral("")), QString());
    EXPECT_EQ(DecryptText(QString()), QString());
}

TEST_F(Encryption, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // U+0101 is one unit; the emoji is two, each becoming a '?'.
    EXPECT_EQ(DecryptText(EncryptText(QStringLiteral("a\u0101b\U0001F600"))), QStringLiteral("a?b??"));
}

TEST_F(Encryption, TextToHexWritesWindows1252CodesAsTwoUpperCaseDigits) {
    // QStringLiteral takes its length from the literal, so the leading U+0000 is kept and must
    // appear as 00.
    EXPECT_EQ(TextToHex(QStringLiteral("\u0000\u000F Aé€ÿ")), QStringLiteral("000F2041E980FF"));
    EXPECT_EQ(TextToHex(QStringLiteral("\u0101")), QStringLiteral("3F"));
    EXPECT_EQ(TextToHex(QString()), QString());
}

TEST_F(Encryption, HexToTextReadsPairsUpToTheirFirstNonHexCharacter) {
    // A pair that opens with a non-hex character counts as zero but still yields a character, so
    // "zz41" gives two. A minus sign is not read as a sign.
    const struct { const char* hex; QString text; } cases[] = {
        {"4142", QStringLiteral("AB")},
        {"e9", QStringLiteral("é")},
        {"80", QStringLiteral("€")},
        {"414", QStringLiteral("A\u0004")},   // a lone last digit is a byte of its own
        {"G1", QString(QChar(0))},
        {"1G", QStringLiteral("\u0001")},
        {"zz41", QString(QChar(0)) + QStringLiteral("A")},
        {"-1", QString(QChar(0))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToText(QString::fromLatin1(c.hex)), c.text) << c.hex;
}

TEST_F(Encryption, EveryByteSurvivesTheTripThroughText) {
    QString allBytes;
    // Two digits with a leading zero, in upper case because TextToHex writes them so: 10 becomes
    // "0A".
    for (int b = 0; b < 256; ++b) allBytes += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    EXPECT_EQ(TextToHex(HexToText(allBytes)), allBytes);
    EXPECT_EQ(HexToText(allBytes).size(), 256);
}

TEST_F(Encryption, HexOfPartBlocksIsRejected) {
    const QString hex = EncryptText(QStringLiteral("ServerName"));
    ASSERT_EQ(hex.size(), 64);
    // 62 digits are 31 bytes and the next case has 33; neither is a multiple of 32, so the answer
    // is empty rather than partial text.
    EXPECT_EQ(DecryptText(hex.left(62)), QString());
    EXPECT_EQ(DecryptText(hex + QStringLiteral("00")), QString());
    EXPECT_EQ(DecryptText(QStringLiteral("xyz")), QString());
}

TEST_F(Encryption, OddHexReadsItsLastDigitAsAByte) {
    const QString text = QStringLiteral("a forty character text for two blocks!!!");
    ASSERT_EQ(text.size(), 40);
    const QString hex = EncryptText(text);
    ASSERT_EQ(hex.size(), 128);
    // 127 digits still make 64 bytes, 63 pairs and a lone digit, so the size is accepted. The
    // padded form spells that last byte out with a leading zero.
    const QString odd = hex.left(127);
    const QString padded = hex.left(126) + QLatin1Char('0') + hex.at(126);
    const QString deciphered = DecryptText(odd);
    EXPECT_EQ(deciphered, DecryptText(padded));
    // The damaged second block garbles only the characters it held.
    EXPECT_EQ(deciphered.size(), 40);
    EXPECT_EQ(deciphered.left(28), text.left(28));
    EXPECT_NE(deciphered, text);
}

TEST_F(Encryption, GarbageNeverRaises) {
    for (quint32 seed = 1; seed <= 16; ++seed) {
        // The seed picks one to three whole blocks: seed 1 gives 128 digits, seed 2 gives 192 and
        // seed 3 gives 64.
        const QString hex = randomHex(64 * int(1 + seed % 3), seed);
        EXPECT_NO_THROW(DecryptText(hex)) << hex.toStdString();
    }
    // Random blocks decipher to a length outside the block almost surely, zero or negative half the time.
    for (quint32 seed = 100; seed < 108; ++seed)
        EXPECT_EQ(DecryptText(randomHex(64, seed)), QString()) << seed;
    // 64 characters have the size of one block, so these inputs are not turned away for their
    // length, though none of them is a hex digit.
    EXPECT_NO_THROW(DecryptText(QString(64, u'Z')));
    EXPECT_NO_THROW(DecryptText(QString(64, u'\u20AC')));
}

TEST_F(Encryption, BlocksAreEncipheredAlone) {
    // With the four length bytes, 28 characters fill the first block exactly, so whatever is
    // appended falls into the second.
    const QString common(28, u'c');
    const QString a = EncryptText(common + QStringLiteral("AAAA"));
    const QString b = EncryptText(common + QStringLiteral("BBBB"));
    const QString longer = EncryptText(common + QStringLiteral("BBBBB"));
    EXPECT_EQ(a.left(64), b.left(64));
    EXPECT_NE(a.mid(64), b.mid(64));
    // The shared characters are the same here too, but the length is 33 instead of 32, and it lies
    // in the first block.
    EXPECT_NE(b.left(64), longer.left(64));
}

TEST_F(Encryption, OnlyTheFirst32PassPhraseCharactersMatter) {
    EXPECT_EQ(ConfigPassPhrase(), kDefaultPassPhrase);
    const QString text = QStringLiteral("UpdatePassword");
    const QString underDefault = EncryptText(text);

    QString tail = kDefaultPassPhrase;
    // Indexes 62 and 32 lie past the first 32 characters, so the cipher text must not change;
    // index 31 below is the last that counts.
    tail[62] = u'X';
    tail[32] = u'X';
    SetConfigPassPhrase(tail);
    EXPECT_EQ(EncryptText(text), underDefault);

    QString head = kDefaultPassPhrase;
    head[31] = u'X';
    SetConfigPassPhrase(head);
    EXPECT_NE(EncryptText(text), underDefault);
    EXPECT_NE(DecryptText(underDefault), text);
}

TEST_F(Encryption, PassPhraseComesFromStartUpThenEnvironmentThenDefault) {
    const QString text = QStringLiteral("ReadOnlyPassword");
    const QString underDefault = EncryptText(text);

    // A variable that is set but empty counts as absent, so the default still applies.
    qputenv(kVariable, QByteArray(""));
    EXPECT_EQ(ConfigPassPhrase(), kDefaultPassPhrase);

    qputenv(kVariable, QByteArray("site phrase from the environment 123"));
    EXPECT_EQ(ConfigPassPhrase(), QStringLiteral("site phrase from the environment 123"));
    const QString underEnvironment = EncryptText(text);
    EXPECT_NE(underEnvironment, underDefault);
    EXPECT_EQ(DecryptText(underEnvironment), text);
    EXPECT_NE(DecryptText(underDefault), text);

    // A phrase set by the program wins while the variable is still in place.
    SetConfigPassPhrase(QStringLiteral("workstation phrase"));
    EXPECT_EQ(ConfigPassPhrase(), QStringLiteral("workstation phrase"));
    EXPECT_NE(EncryptText(text), underEnvironment);
    EXPECT_EQ(DecryptText(EncryptText(text)), text);

    // An empty phrase removes the program's own choice and uncovers the variable again; only
    // without the variable does the default return.
    SetConfigPassPhrase(QString());
    EXPECT_EQ(ConfigPassPhrase(), QStringLiteral("site phrase from the environment 123"));
    qunsetenv(kVariable);
    EXPECT_EQ(ConfigPassPhrase(), kDefaultPassPhrase);
    EXPECT_EQ(DecryptText(underDefault), text);
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

// A Qt message handler is a plain function pointer and cannot capture, so the lines are gathered
// in a global.
QStringList gLogged;
void keepLogLine(QtMsgType, const QMessageLogContext&, const QString& message) { gLogged << message; }

TEST(SitePassPhrase, TheBuiltInPhraseIsLoggedOnceAndNewPhrasesAreRandom) {
    // Without the variable, clearing the phrase further down leads to the built-in one, which the
    // notice depends on.
    qunsetenv("TAVREL_CONFIG_PASSPHRASE");
    const QtMessageHandler previous = qInstallMessageHandler(keepLogLine);
    SetConfigPassPhrase(QStringLiteral("site phrase"));
    EncryptText(QStringLiteral("value"));
    EXPECT_TRUE(gLogged.isEmpty()) << "a phrase of the site's own is not worth a word";
    SetConfigPassPhrase(QString());
    // Three rounds make six calls under the built-in phrase, yet a single notice is expected.
    for (int i = 0; i < 3; ++i) DecryptText(EncryptText(QStringLiteral("value")));
    // The earlier handler returns before the comparison, so later messages no longer land in
    // gLogged.
    qInstallMessageHandler(previous);
    EXPECT_EQ(gLogged, QStringList{kBuiltInPassPhraseNotice});

    const QString a = GenerateSitePassPhrase();
    const QString b = GenerateSitePassPhrase();
    EXPECT_NE(a, b);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{63}$")).match(a).hasMatch()) << a.toStdString();
    // The key takes the first 32 characters: two phrases must differ there.
    EXPECT_NE(a.left(32), b.left(32));
}

} // namespace
} // namespace tavrel

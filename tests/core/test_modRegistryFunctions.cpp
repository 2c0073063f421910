/*
 * Checks what ReadRegistryString returns when a registry root is backed by an INI file. The
 * fixture writes one machine store with a text, an empty text, a list and a binary value, then
 * hands its path to setRegistryFile, which every read under HKEY_LOCAL_MACHINE depends on. That
 * mapping lives outside the fixture, so each root a test maps has to be unmapped again before its
 * folder is deleted.
 */
#include "core/modRegistryFunctions.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The machine-wide store pointed at an INI file of the test's own.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        mIni = mFolder.filePath(QStringLiteral("machine.ini"));
        QSettings store(mIni, QSettings::IniFormat);
        store.setValue(QStringLiteral("SOFTWARE/Tavrel/DBconnectSettings"), QStringLiteral("/srv/tavrel/db.cfg"));
        store.setValue(QStringLiteral("SOFTWARE/Tavrel/Empty"), QString());
        // Two items make the INI entry a comma-separated list, which reads back as a list and not
        // as one text.
        store.setValue(QStringLiteral("SOFTWARE/Tavrel/Servers"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
        store.setValue(QStringLiteral("SOFTWARE/Tavrel/Blob"), QByteArray("\x01\x02", 2));
        // QSettings holds writes back, so they are put on disk before the path is handed over.
        store.sync();
        setRegistryFile(HKEY_LOCAL_MACHINE, mIni);
    }
    // Runs before mFolder is destroyed and removes the file, so no later test is left with a path
    // to a deleted store.
    void TearDown() override { setRegistryFile(HKEY_LOCAL_MACHINE, QString()); }

    QTemporaryDir mFolder;
    QString mIni;
};

TEST_F(RegistryTest, ReadsATextValueHoweverTheKeyPathIsWritten) {
    struct Case { const char* path; const char* name; };
    // All five rows must reach the one entry stored as SOFTWARE/Tavrel/DBconnectSettings:
    // backslashes separate the keys, one at either end is ignored, and the last row differs in
    // case alone.
    const Case cases[] = {
        {"SOFTWARE\\Tavrel", "DBconnectSettings"},
        {"\\SOFTWARE\\Tavrel\\", "DBconnectSettings"},
        {"\\SOFTWARE\\Tavrel", "DBconnectSettings"},
        {"SOFTWARE\\Tavrel\\", "DBconnectSettings"},
        {"Software\\TAVREL", "dbconnectsettings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::int32_t type = REG_SZ;
        // A value set beforehand shows whether the call really wrote its output.
        QString value = QStringLiteral("stale");
        EXPECT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, QString::fromLatin1(c.path), QString::fromLatin1(c.name),
                                       type, value));
        EXPECT_EQ(value, QStringLiteral("/srv/tavrel/db.cfg"));
        EXPECT_EQ(type, REG_SZ);
    }
}

TEST_F(RegistryTest, AnEmptyTextValueIsStillRead) {
    std::int32_t type = REG_SZ;
    QString value = QStringLiteral("stale");
    EXPECT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Tavrel"), QStringLiteral("Empty"),
                                   type, value));
    EXPECT_TRUE(value.isEmpty());
}

TEST_F(RegistryTest, MissingOrNonTextValuesGiveFalseAndAnEmptyValue) {
    struct Case { RegistryRoot root; const char* path; const char* name; };
    // The rows are a missing value, a missing key, a list, a binary value, and a root that has no
    // file, though its path and name would succeed under HKEY_LOCAL_MACHINE.
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel", "Missing"},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Elsewhere", "DBconnectSettings"},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel", "Servers"},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel", "Blob"},
        {RegistryRoot(0x80000003), "SOFTWARE\\Tavrel", "DBconnectSettings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.name);
        std::int32_t type = REG_SZ;
        QString value = QStringLiteral("stale");
        EXPECT_FALSE(ReadRegistryString(c.root, QString::fromLatin1(c.path), QString::fromLatin1(c.name), type, value));
        EXPECT_TRUE(value.isEmpty());
    }
}

TEST_F(RegistryTest, EachRootReadsItsOwnStore) {
    QTemporaryDir userFolder;
    const QString userIni = userFolder.filePath(QStringLiteral("user.ini"));
    {
        QSettings user(userIni, QSettings::IniFormat);
        user.setValue(QStringLiteral("SOFTWARE/Tavrel/DBconnectSettings"), QStringLiteral("/home/me/db.cfg"));
    }
    setRegistryFile(HKEY_CURRENT_USER, userIni);
    std::int32_t type = REG_SZ;
    QString machine, user;
    EXPECT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Tavrel"),
                                   QStringLiteral("DBconnectSettings"), type, machine));
    EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\Tavrel"),
                                   QStringLiteral("DBconnectSettings"), type, user));
    // TearDown resets the machine root alone, so this one is undone here, while userFolder still
    // exists.
    setRegistryFile(HKEY_CURRENT_USER, QString());
    EXPECT_EQ(machine, QStringLiteral("/srv/tavrel/db.cfg"));
    EXPECT_EQ(user, QStringLiteral("/home/me/db.cfg"));
}

} // namespace
} // namespace tavrel

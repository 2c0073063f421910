#include "core/StoredSecrets.h"
#include "data/SchemaUpgrade.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// A site upgraded from before the binding: each password it already stores is
// bound to the place stored beside it then, so a server, database or login
// changed afterwards (by any writer) never receives it.
class StoredPasswordPlacesUpgrade : public test::DbTest {
protected:
    // The binding step run over the rows as an older site holds them.
    void runBindingStep() {
        for (const SchemaStep& step : schemaSteps())
            if (step.name.contains(QLatin1String("stored_password_places"))) {
                cn().exec(step.sql);
                return;
            }
        FAIL() << "no binding step";
    }
    static const StoredSecretConnection& connectionOf(const char* password) {
        for (const StoredSecretConnection& c : StoredSecretConnections())
            if (qstrcmp(c.password, password) == 0) return c;
        throw std::logic_error("no such connection");
    }
};

TEST_F(StoredPasswordPlacesUpgrade, APasswordAlreadyStoredIsBoundToItsPlaceAndNoOtherAfterTheUpgrade) {
    execute(QStringLiteral("delete from dbo.StoredPasswordPlaces"));
    execute(QStringLiteral(
        "insert into Settings (Setting, CurrentValue, Attributes) values "
        "('PelidraSQLServerName', 'pelidra:5432', 0), ('PelidraDatabaseName', 'pelidra', 0), "
        "('PelidraDatabaseLogin', 'reader', 0), ('PelidraDatabasePassword', '0A1B2C', 1), "
        // A password left empty is no stored password; one without its place
        // stored is bound to the empty place.
        "('VONeNICQServerName', 'von:1433', 0), ('VONCommonLoginPassword', '', 1), "
        "('DailyExtractSQLPassword', '3D4E5F', 1) "
        "on conflict (Setting) do update set CurrentValue = excluded.CurrentValue, Attributes = excluded.Attributes"));
    execute(QStringLiteral("delete from Settings where Setting in ('DailyExtractSQLInstance', 'DailyExtractSQLDatabase', "
                           "'DailyExtractSQLUser')"));
    runBindingStep();

    const PgResult bound = cn().exec(
        QStringLiteral("select Setting::text, StoredFor from dbo.StoredPasswordPlaces order by Setting"));
    ASSERT_EQ(bound.rows(), 2);
    EXPECT_EQ(bound.text(0, 0), QStringLiteral("DailyExtractSQLPassword"));
    EXPECT_EQ(bound.text(0, 1), StoredPlaceDigest(QString(), QString(), QString()));
    EXPECT_EQ(bound.text(1, 0), QStringLiteral("PelidraDatabasePassword"));
    EXPECT_EQ(bound.text(1, 1),
              StoredPlaceDigest(QStringLiteral("pelidra:5432"), QStringLiteral("pelidra"), QStringLiteral("reader")));

    const StoredSecretConnection& pelidra = connectionOf("PelidraDatabasePassword");
    EXPECT_TRUE(StoredPasswordIsFor(cn(), pelidra, QStringLiteral("pelidra:5432"), QStringLiteral("pelidra"),
                                    QStringLiteral("reader")));
    // Moved afterwards by a writer that knows nothing of the binding, then
    // the step run again: the password stays bound where it was stored for.
    execute(QStringLiteral("update Settings set CurrentValue = 'elsewhere:5432' where Setting = 'PelidraSQLServerName'"));
    runBindingStep();
    EXPECT_FALSE(StoredPasswordIsFor(cn(), pelidra, QStringLiteral("elsewhere:5432"), QStringLiteral("pelidra"),
                                     QStringLiteral("reader")));
    EXPECT_TRUE(StoredPasswordIsFor(cn(), pelidra, QStringLiteral("pelidra:5432"), QStringLiteral("pelidra"),
                                    QStringLiteral("reader")));
    EXPECT_TRUE(StoredPasswordIsFor(cn(), connectionOf("VONCommonLoginPassword"), QStringLiteral("anywhere:1"),
                                    QString(), QString()))
        << "no password is stored";

    // A password whose place is not listed (its row lost, or stored past the program after the upgrade) is
    // for no place at all: not even the one the settings name.
    execute(QStringLiteral("delete from dbo.StoredPasswordPlaces where Setting = 'PelidraDatabasePassword'"));
    execute(QStringLiteral("update Settings set CurrentValue = 'pelidra:5432' where Setting = 'PelidraSQLServerName'"));
    EXPECT_FALSE(StoredPasswordIsFor(cn(), pelidra, QStringLiteral("pelidra:5432"), QStringLiteral("pelidra"),
                                     QStringLiteral("reader")));
}

} // namespace
} // namespace tavrel

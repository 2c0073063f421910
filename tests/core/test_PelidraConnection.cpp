/*
 * Checks, against a live PostgreSQL server, how the program opens a second patient database and
 * translates an infant's id into the id used there. The fixture builds a scratch sibling database,
 * seeds both sides with rows that match or miss on the medical record number, and points the fake
 * settings at it. OpenPelidraConnection reads those settings, so a test that wants a failure
 * changes them before the call. GetPDPatientID then works either on a connection it is handed or
 * on one it opens itself, and both ways are exercised. TearDown drops the sibling database again.
 */
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/modPelidraFunctions.h"
#include "data/RuntimeError.h"

#include <QSysInfo>
#include <libpq-fe.h>
#include <QThread>
#include <unistd.h>

using namespace tavrel;
using test::ProgramEnded;
using test::scriptedUi;

namespace {

const QString kPelidraPassword = QStringLiteral("S3cret-pd");

class PelidraConnectionTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("NICU1");
        // The process id separates runs that share a server and the counter separates tests within
        // one run: the first test of process 4711 gets tavrel_pd_4711_1.
        mSibling = QStringLiteral("tavrel_pd_%1_%2").arg(::getpid()).arg(++sCounter);
        {
            Connection admin;
            admin.Open(test::serverParams(QStringLiteral("postgres")));
            // Process ids come round again, so a run that died before TearDown may have left a
            // database of this name. FORCE ends sessions still attached to it, which would
            // otherwise make the drop fail.
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mSibling));
            admin.exec(QStringLiteral("CREATE DATABASE %1").arg(mSibling));
        }
        mSiblingAdmin.Open(test::serverParams(mSibling));
        mSiblingAdmin.exec(QStringLiteral("CREATE TABLE Patients (PatientID integer, MedRecNum text)"));
        // Sibling ids start at 501, so a result can never be mistaken for the local id that was
        // passed in. The Null id and the doubled number are the awkward matches.
        mSiblingAdmin.exec(QStringLiteral(
            "insert into Patients values (501, 'MRN7'), (509, 'MRN9'), (510, 'O''Brien'), (NULL, 'MRN11'), "
            "(601, 'DUP'), (602, 'DUP')"));

        // MRN9 exists on both sides but belongs to another organisation here, and MRN14 has no
        // counterpart in the sibling database.
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber) values "
                               "('NICU1', 7, 'MRN7'), ('NICU1', 8, NULL), ('NICU1', 18, ''), ('OTHER', 9, 'MRN9'), "
                               "('NICU1', 10, 'O''Brien'), ('NICU1', 11, 'MRN11'), ('NICU1', 12, 'DUP'), "
                               "('NICU1', 14, 'MRN14')"));

        const ConnectionParams server = test::serverParams(mSibling);
        // The pointer is kept so that a test can change or clear single settings after SetUp. The
        // server setting carries host and port joined by a colon.
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("PelidraSQLServerName")] = server.host + u':' + QString::number(server.port);
        (*settings)[QStringLiteral("PelidraDatabaseName")] = mSibling;
        (*settings)[QStringLiteral("PelidraDatabaseLogin")] = server.user;
        (*settings)[QStringLiteral("PelidraDatabasePassword")] = kPelidraPassword;
    }

    void TearDown() override {
        // A database cannot be dropped from a session connected to it, hence the close here and
        // the separate session on postgres.
        mSiblingAdmin.Close();
        Connection admin;
        admin.Open(test::serverParams(QStringLiteral("postgres")));
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mSibling));
        DbTest::TearDown();
    }

    // Sessions on the sibling database besides the test's own; a closed one may take a moment to go,
    // looked for until it has gone (the bound only keeps a session that never goes from hanging the run).
    int siblingSessions() {
        int sessions = 0;
        // 1500 rounds of 20 ms give a closed session about 30 seconds to disappear.
        for (int attempt = 0; attempt < 1500; ++attempt) {
            // The count leaves out the session that asks, so zero means that nobody but the
            // fixture is connected.
            PgResult r = mSiblingAdmin.exec(
                QStringLiteral("select count(*)::text from pg_stat_activity where datname = $1 and pid <> pg_backend_pid()"),
                {mSibling});
            sessions = QString::fromUtf8(PQgetvalue(r.get(), 0, 0)).toInt();
            if (sessions == 0) break;
            QThread::msleep(20);
        }
        return sessions;
    }

    QHash<QString, QVariant>* settings = nullptr;
    QString mSibling;
    Connection mSiblingAdmin;
    static inline int sCounter = 0;
};

TEST_F(PelidraConnectionTest, OpensTheSiblingDatabaseMarkedAsThisProgram) {
    std::unique_ptr<Connection> pd;
    ASSERT_TRUE(OpenPelidraConnection(pd));
    ASSERT_TRUE(pd && pd->isOpen());
    PgResult r = pd->exec(QStringLiteral("select current_database(), current_setting('application_name')"));
    EXPECT_EQ(QString::fromUtf8(PQgetvalue(r.get(), 0, 0)), mSibling);
    EXPECT_EQ(QString::fromUtf8(PQgetvalue(r.get(), 0, 1)), QStringLiteral("Tavrel ") + QSysInfo::machineHostName());
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// The login itself contains the password, so a failure text that names the login would reveal it.
// Looking for the masked form proves that the text was cleaned and not merely left empty.
TEST_F(PelidraConnectionTest, FailsQuietlyAndItsFailureTextHoldsNoPassword) {
    (*settings)[QStringLiteral("PelidraDatabaseLogin")] = QStringLiteral("nobody_") + kPelidraPassword;
    std::unique_ptr<Connection> pd;
    QString failure;
    EXPECT_FALSE(OpenPelidraConnection(pd, &failure));
    // A failed open still hands back a connection object, only a closed one, so callers must test
    // isOpen and not just the pointer.
    ASSERT_TRUE(pd);
    EXPECT_FALSE(pd->isOpen());
    EXPECT_TRUE(failure.contains(QStringLiteral("nobody_********"))) << failure.toStdString();
    EXPECT_FALSE(failure.contains(kPelidraPassword));

    (*settings)[QStringLiteral("PelidraDatabaseLogin")] = test::serverParams(mSibling).user;
    (*settings)[QStringLiteral("PelidraDatabaseName")] = mSibling + QStringLiteral("_missing");
    // The same pointer goes in again while it still holds the connection of the failed attempt.
    EXPECT_FALSE(OpenPelidraConnection(pd, &failure));
    EXPECT_FALSE(failure.isEmpty());

    // With no settings at all the call still returns false, and the failure text may be left out.
    settings->clear();
    EXPECT_FALSE(OpenPelidraConnection(pd));
    EXPECT_FALSE(pd->isOpen());

    // The caller learns of the failure through the return value and the optional text alone: no
    // message, no screen and no row in the error log.
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(), 0);
}

TEST_F(PelidraConnectionTest, FindsTheSiblingPatientByMedicalRecordNumber) {
    std::unique_ptr<Connection> pd;
    ASSERT_TRUE(OpenPelidraConnection(pd));
    const struct {
        int patientID;
        int expected;
    } cases[] = {
        {7, 501},
        {8, 0},    // no medical record number
        {18, 0},   // an empty one
        {9, 0},    // another organisation's infant
        {10, 510}, // an apostrophe in the number
        {11, 0},   // the sibling's id is Null
        {14, 0},   // the sibling does not know the number
        {13, 0},   // no such infant
    };
    for (const auto& c : cases) EXPECT_EQ(GetPDPatientID(c.patientID, pd.get()), c.expected) << c.patientID;
    // Two sibling patients share this number and no order is promised between them, so either id
    // is accepted.
    const int shared = GetPDPatientID(12, pd.get());
    EXPECT_TRUE(shared == 601 || shared == 602) << shared;
    // A connection passed in still belongs to the caller and must survive the lookups.
    EXPECT_TRUE(pd->isOpen());
}

TEST_F(PelidraConnectionTest, WithoutAConnectionItOpensItsOwnAndClosesIt) {
    EXPECT_EQ(GetPDPatientID(7), 501);
    EXPECT_EQ(siblingSessions(), 0);

    (*settings)[QStringLiteral("PelidraDatabaseName")] = mSibling + QStringLiteral("_missing");
    // A sibling database that cannot be opened gives 0, the same answer as a number without a
    // match.
    EXPECT_EQ(GetPDPatientID(7), 0);
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(PelidraConnectionTest, AnInfantWithoutANumberNeverReachesTheSibling) {
    Connection closed;   // any statement on it would fail
    // Infant 8 has no number and infant 9 belongs to another organisation, so both are settled
    // from the local table before the sibling connection is touched.
    EXPECT_EQ(GetPDPatientID(8, &closed), 0);
    EXPECT_EQ(GetPDPatientID(9, &closed), 0);
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(PelidraConnectionTest, SiblingErrorsEndTheProgramWithoutThePassword) {
    mSiblingAdmin.exec(QStringLiteral("DROP TABLE Patients"));
    // MedRecNum is now an integer column while the number looked up is the password text, so the
    // statement fails and the server's error may quote that text.
    mSiblingAdmin.exec(QStringLiteral("CREATE TABLE Patients (PatientID integer, MedRecNum integer)"));
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber) values ('NICU1', 20, $1)"),
            {kPelidraPassword});

    std::unique_ptr<Connection> pd;
    ASSERT_TRUE(OpenPelidraConnection(pd));
    EXPECT_THROW(GetPDPatientID(20, pd.get()), ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("modPelidraFunctions"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("GetPDPatientID"));
    EXPECT_FALSE(gErrDescription.isEmpty());
    EXPECT_FALSE(gErrDescription.contains(kPelidraPassword)) << gErrDescription.toStdString();
    const QString logged = scalar(QStringLiteral("select ErrorMsg from CriticalErrorLog")).toString();
    EXPECT_FALSE(logged.isEmpty());
    EXPECT_FALSE(logged.contains(kPelidraPassword));

    // Cleared so that the second round, on a connection the routine opens itself, has to fill the
    // description anew.
    gErrDescription.clear();
    EXPECT_THROW(GetPDPatientID(20), ProgramEnded);
    EXPECT_FALSE(gErrDescription.isEmpty());
    EXPECT_FALSE(gErrDescription.contains(kPelidraPassword)) << gErrDescription.toStdString();
}

} // namespace

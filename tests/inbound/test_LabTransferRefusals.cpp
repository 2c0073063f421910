/*
 * Exercises the lab transfer where it has to refuse a specimen, and checks both the exact message
 * and that nothing was half done. A test stages rows in LabData, calls transfer for the session,
 * compares errorTexts with the expected box and then looks at the tables, the transaction, the
 * loaded screens and the security level. Messages pile up in the scripted user interface, so loops
 * clear them before a new case. The later tests add a second database session on its own thread
 * that locks the same rows, with promises fixing the order in which the two sides act.
 */
#include "inbound/LabTransferFixture.h"

#include "core/DataBoundControls.h"
#include "core/ScreenRegistry.h"
#include "inbound/modInterfaceLabs.h"

#include <QDialog>

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

namespace tavrel {
namespace {

using test::ProgramEnded;

class LabTransferRefusals : public test::LabTransferFixture {
protected:
    // The box of a value the form cannot take, as the user reads it.
    static QString valueRefused(const QString& shown) {
        // The value appears as the user sees it, which can differ from the staged text: a carriage
        // return and line feed are expected as <CR><LF>.
        return errorBox(QStringLiteral("An error occurred trying to place the value ") + shown +
                        QStringLiteral(" into the form.  This can occur if the field is not large enough to handle the "
                                       "value,  the value is in an unexpected format, or the value contains an invalid "
                                       "code."));
    }
    // Type, date, time and record number are fixed to those of a CBC staged at kLab. A test of
    // another specimen type has to replace the type in the returned text.
    static QString noLabs(const QString& session) {
        return errorBox(QStringLiteral("No Labs found with the current data. This could be because another user has "
                                       "already transferred or deleted the record.\r\n\r\nSpecimen ID: ") +
                        session +
                        QStringLiteral("\r\nSpecimen Type: CBC\r\nLab Date: 03/01/2026\r\nLab Time: 10:05:40\r\nMRN: MRN7"));
    }
    // Nothing of the specimen was written and the program is where it was.
    void expectPending(const QString& session) {
        // Counts rows that did change, so zero means each row of the session still has Reviewed =
        // 1 and no patient.
        EXPECT_EQ(count("select count(*) from LabData where SessionNum = $1 and (Reviewed <> 1 or PatientID is not null)",
                        {session}),
                  0);
        // Looks at the whole table and not just this session, so the check only holds in a test
        // that has not yet transferred a CBC successfully.
        EXPECT_EQ(count("select count(*) from CBC"), 0);
        // A refusal has to end its transaction and unload its lab screens too, or the next
        // transfer would start from leftovers.
        EXPECT_FALSE(cn().inTransaction());
        EXPECT_TRUE(LoadedLabScreenNames().isEmpty());
        EXPECT_EQ(gSecurityLevel, 1);
    }
};

// The moment must agree with the 03/01/2026 and 10:05:40 written out in noLabs.
const QDateTime kLab = test::LabTransferFixture::at(2026, 3, 1, 10, 5, 40);

TEST_F(LabTransferRefusals, ValuesAResultFieldCannotHoldAreRefusedByName) {
    struct Case {
        QString staged, shown;
    };
    // The cases sit at different limits. The 310 nines exceed the largest double, about 1.8e308,
    // while 1e300 would still fit one. The 17 nines would round to 100000000000000000 as a double,
    // so the chart would show another number than the laboratory sent. A comma is refused both as
    // a thousands mark and as a decimal mark.
    const Case cases[] = {
        {QStringLiteral("123456789"), QStringLiteral("123456789")},
        {QString(310, u'9'), QString(310, u'9')},
        {QStringLiteral("1e300"), QStringLiteral("1e300")},
        // An exponent, or more digits than are kept, is refused, never placed as another number.
        {QStringLiteral("1e1"), QStringLiteral("1e1")},
        {QStringLiteral("1.5E-1"), QStringLiteral("1.5E-1")},
        {QStringLiteral("99999999999999999"), QStringLiteral("99999999999999999")},
        {QStringLiteral("1,500"), QStringLiteral("1,500")},
        {QStringLiteral("0,5"), QStringLiteral("0,5")},
        {QStringLiteral("13\r\n4"), QStringLiteral("13<CR><LF>4")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.left(20).toStdString());
        // A session of its own for each case, S1, S2 and so on, because the refused rows stay
        // staged and would otherwise join the next specimen.
        const QString session = QStringLiteral("S%1").arg(++n);
        test::scriptedUi().messages.clear();
        // A good value goes in beside the bad one: the empty CBC table afterwards shows that one
        // bad value holds back the whole specimen.
        stage(session, "wbc", "frmCBC", "9.2", kLab);
        stage(session, "hgb", "frmCBC", c.staged, kLab);
        transfer(session, "CBC", kLab);
        EXPECT_EQ(errorTexts(), std::vector<QString>{valueRefused(c.shown)});
        expectPending(session);
    }
}

// A record number two infants hold names neither: the specimen goes to no chart, and the refusal names them.
TEST_F(LabTransferRefusals, ARecordNumberTwoInfantsHoldIsRefusedNamingThem) {
    // Stored in lower case with blanks around it, this number still has to count as the same as
    // MRN7, so the match cannot be a plain comparison of the texts.
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
            "('ORG1', 8, ' mrn7 ', 'Twin', 'Doe')");
    stage("S1", "hgb", "frmCBC", "13.4", kLab);
    transfer("S1", "CBC", kLab);
    EXPECT_EQ(errorTexts(), std::vector<QString>{errorBox(QStringLiteral(
                                "Medical Record Number MRN7 is held by more than one infant: Doe, Baby (patient 7); "
                                "Doe, Twin (patient 8).  Merge their charts first."))});
    expectPending(QStringLiteral("S1"));
}

TEST_F(LabTransferRefusals, ACommaIsRefusedOnTheScreensWithRulesOfTheirOwn) {
    execute("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName) values ('HepB', 'Hepatitis B Screen')");
    execute("insert into MedicationCodesGeneral (Code, CodeDescription, Active, MedLevel) values "
            "('Gent', 'Gentamicin', 1, 1)");
    struct Case {
        const char* session;
        const char* code;
        const char* table;
        const char* specType;
        const char* labTable;
    };
    const Case cases[] = {
        {"S1", "hepb", "frmSpecialExam", "Special Lab", "SpecialExam"},
        {"S2", "gentpk", "frmMedLevel", "MedLevel", "MedLevelDetails"},
        {"S3", "baseex", "frmBloodGas", "Blood Gas", "NrsBloodGases"},
    };
    // The first two characters of the value go into the session name, giving for example S11, and
    // S11e, so all six combinations have rows of their own.
    for (const char* staged : {"1,500", "1e1"}) {
        for (const Case& c : cases) {
            const QString session = QString::fromLatin1(c.session) + QString::fromLatin1(staged).left(2);
            SCOPED_TRACE(session.toStdString());
            test::scriptedUi().messages.clear();
            stage(session, c.code, c.table, staged, kLab);
            transfer(session, QString::fromLatin1(c.specType), kLab);
            EXPECT_EQ(errorTexts(), std::vector<QString>{valueRefused(QString::fromLatin1(staged))});
            // The shared check only looks at CBC, so the table this screen would write to is
            // checked here.
            EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(c.labTable))), 0);
            expectPending(session);
        }
    }
}

TEST_F(LabTransferRefusals, TranslationToAFieldTheScreenLacksRefusesTheSpecimen) {
    execute("insert into LabNames (LabType, LabName, LabTable, LabDescr, SpecType) values "
            "('hgbx', 'NoSuchField', 'frmCBC', 'Mystery', 'CBC')");
    // The hgb result is one the screen can take; only hgbx points at a missing field, yet neither
    // may be saved.
    stage("S1", "hgb", "frmCBC", "13.4", kLab);
    stage("S1", "hgbx", "frmCBC", "1", kLab);
    transfer("S1", "CBC", kLab);
    EXPECT_EQ(errorTexts(), std::vector<QString>{errorBox(QStringLiteral(
                                "HIS CODE: hgbx\r\nThe lab screen frmCBC has no field NoSuchField.  Correct the lab "
                                "translation of this code, then transfer the lab again."))});
    expectPending("S1");
}

TEST_F(LabTransferRefusals, UnknownLabCodesAndScreensAreNamed) {
    execute("insert into LabNames (LabType, LabName, LabTable, LabDescr, SpecType) values "
            "('foo', 'Hgb', 'frmFoo', 'Foo', 'CBC')");
    // A code the translations do not know, beside one they know.
    stage("S1", "hgb", "frmCBC", "13.4", kLab);
    stage("S1", "zzz", "frmCBC", "7", kLab);
    // A code whose translation was removed after the list was shown.
    stage("S2", "wbc", "frmCBC", "9.2", kLab);
    // A translation to a screen that does not exist.
    stage("S3", "foo", "frmFoo", "1", kLab);
    struct Case {
        const char* session;
        // Runs after all three specimens are staged and just before the transfer, which lets S2
        // lose its translation in between. The wbc code is used by S2 alone, so the deletion
        // leaves the other cases untouched.
        std::function<void()> before;
        QString message;
    };
    const Case cases[] = {
        {"S1", [] {},
         QStringLiteral("The lab code zzz of the lab screen frmCBC is not in the lab translation table.  Nothing of "
                        "specimen S1 was transferred.  Add the code to the translation table, then transfer the lab "
                        "again.")},
        {"S2", [this] { execute("delete from LabNames where LabType = 'wbc'"); },
         QStringLiteral("The lab code wbc of the lab screen frmCBC is not in the lab translation table.  Nothing of "
                        "specimen S2 was transferred.  Add the code to the translation table, then transfer the lab "
                        "again.")},
        {"S3", [] {},
         QStringLiteral("Unknown form: frmFoo  This should not have happened.  Please contact Corvanta Technical "
                        "Support.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        test::scriptedUi().messages.clear();
        c.before();
        transfer(QString::fromLatin1(c.session), "CBC", kLab);
        EXPECT_EQ(errorTexts(), std::vector<QString>{errorBox(c.message)});
        expectPending(QString::fromLatin1(c.session));
    }
}

TEST_F(LabTransferRefusals, BloodGasTypeIsLookedUpAsABoundValue) {
    // Whatever the server's string settings, a staged text never becomes SQL.
    execute("set standard_conforming_strings = off");
    // The staged text is ABG and a single backslash. With the setting off, a backslash escapes the
    // next character in a plain literal, so pasted between quotes this value would swallow the
    // closing quote and break the statement.
    stage("S2", "bgtype", "frmBloodGas", "ABG\\", kLab);
    transfer("S2", "Blood Gas", kLab);
    execute("reset standard_conforming_strings");
    // The streamed part is evaluated only when the expectation fails, that is when there is at
    // least one message, so front is not called on an empty list.
    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    // An unknown type does not stop the transfer: the coded column stays null and the text is kept
    // in LabText.
    EXPECT_TRUE(scalar("select InternalType from NrsBloodGases").isNull());
    EXPECT_TRUE(text("select LabText from NrsBloodGases").contains(QStringLiteral(": VALUE: ABG\\\r\n")));
}

TEST_F(LabTransferRefusals, EveryNumericResultInputDeclaresItsIntegerDigits) {
    for (const char* name : {"frmBili", "frmBloodGas", "frmCBC", "frmLFT", "frmNeoProfile", "frmUrinalysis",
                             "frmDrugScreen", "frmSpecialExam", "frmMedLevel"}) {
        std::unique_ptr<QDialog> screen = CreateRegisteredScreen(QString::fromLatin1(name));
        ASSERT_TRUE(screen) << name;
        for (DataTextBox* box : screen->findChildren<DataTextBox*>()) {
            // Having a decimals property is what marks a box as numeric here; other text boxes are
            // skipped. A numeric box without integerPlaces reads as 0 and fails the check below.
            if (!box->property("decimals").isValid()) continue;
            EXPECT_GT(box->property("integerPlaces").toInt(), 0) << name << ' ' << box->objectName().toStdString();
        }
    }
}

// The other workstation, on a thread of its own with its own connection: it
// takes the specimen's rows in a transaction, and once letGo() is called, or
// once the server shows another session waiting for them, commits its own
// transfer of them or gives up.
class TwoWorkstations : public LabTransferRefusals {
protected:
    // LetGo holds the rows until letGo is called. Waited also ends by itself as soon as a session
    // is seen waiting for a lock, for a transfer that blocks the test thread and so keeps it from
    // calling letGo.
    enum class Until { LetGo, Waited };
    // Returns once the other session has asked for its row locks, leaving the thread running. An
    // earlier thread must be joined first, since assigning over a joinable std::thread ends the
    // program.
    void otherHolds(const QString& session, Until until, bool transferred) {
        std::promise<void> holding;
        std::future<void> held = holding.get_future();
        const ConnectionParams p = test::serverParams(mDatabase);
        const QByteArray info = QStringLiteral("host='%1' port=%2 dbname='%3' user='%4'")
                                    .arg(p.host)
                                    .arg(p.port)
                                    .arg(p.database, p.user)
                                    .toUtf8();
        const QByteArray specimen = session.toUtf8();
        // A promise can be fulfilled only once, so each run needs a new one, and its future is
        // taken below before the thread starts.
        release = std::promise<void>();
        letGoDone = false;
        other = std::thread([info, specimen, until, transferred, holding = std::move(holding),
                             released = release.get_future()]() mutable {
            PGconn* conn = PQconnectdb(info.constData());
            // The polling needs a connection outside the transaction: within one, the server keeps
            // answering from the activity it read first, and the wait would not be noticed.
            PGconn* watch = PQconnectdb(info.constData());
            const auto run = [conn, &specimen](const char* sql) {
                const char* values[] = {specimen.constData()};
                // begin, commit and rollback take no parameter, and the server rejects a statement
                // bound with more values than it has.
                const int params = std::strstr(sql, "$1") ? 1 : 0;
                PQclear(PQexecParams(conn, sql, params, nullptr, values, nullptr, nullptr, 0));
            };
            const auto someoneWaits = [watch] {
                PGresult* r = PQexec(watch, "select count(*) from pg_stat_activity where datname = current_database() "
                                            "and wait_event_type = 'Lock'");
                // A failed query counts as nobody waiting, so the loop simply polls again.
                const bool waits = PQresultStatus(r) == PGRES_TUPLES_OK && std::atoi(PQgetvalue(r, 0, 0)) > 0;
                PQclear(r);
                return waits;
            };
            run("begin");
            run("select LabDataID from LabData where SessionNum = $1 for update");
            holding.set_value();
            if (until == Until::Waited) {
                // Waiting on the future doubles as the 20 ms pause between polls, and letGo cuts
                // it short.
                while (!someoneWaits() && released.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
                }
            } else {
                released.wait();
            }
            if (transferred) {
                // Leaves the rows as a finished transfer would, so a session waiting for them
                // finds nothing pending after the commit.
                run("update LabData set Reviewed = 2, PatientID = 7 where SessionNum = $1");
                run("commit");
            } else {
                run("rollback");
            }
            PQfinish(watch);
            PQfinish(conn);
        });
        // Without this the test could start its own transfer before the rows are locked.
        held.wait();
    }
    void letGo() {
        // Fulfilling the promise twice would throw, and both a test and TearDown may call this.
        // The flag needs no lock because the other thread does not touch it.
        if (!letGoDone) release.set_value();
        letGoDone = true;
    }
    void TearDown() override {
        // A failed ASSERT can leave a test with the thread still running. It has to be released
        // before the join, or a LetGo run would wait forever, and joined before the fixture goes,
        // or destroying the thread would end the program.
        if (other.joinable()) {
            letGo();
            other.join();
        }
        LabTransferRefusals::TearDown();
    }

    std::thread other;
    std::promise<void> release;
    bool letGoDone = false;
};

TEST_F(TwoWorkstations, TheSecondTransferOfOneSpecimenFindsItTakenAndGoesOn) {
    execute("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName) values ('HepB', 'Hepatitis B Screen')");
    struct Case {
        const char* session;
        const char* code;
        const char* table;
        const char* specType;
        const char* result;
        const char* labTable;
    };
    const Case cases[] = {
        {"S1", "hgb", "frmCBC", "CBC", "13.4", "CBC"},
        {"S2", "hepb", "frmSpecialExam", "Special Lab", "Positive", "SpecialExam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        test::scriptedUi().messages.clear();
        const QString session = QString::fromLatin1(c.session);
        stage(session, c.code, c.table, c.result, kLab);
        otherHolds(session, Until::Waited, true);
        transfer(session, c.specType, kLab);   // waits for the other, then finds nothing left
        // Had the transfer come back without waiting, the other thread would still be polling;
        // this ends it so that the join cannot hang.
        letGo();
        other.join();
        // Stops the test here on a wrong count, as the next line reads the first element.
        ASSERT_EQ(errorTexts().size(), 1u);
        EXPECT_EQ(errorTexts()[0],
                  noLabs(session).replace(QStringLiteral("Specimen Type: CBC"),
                                          QStringLiteral("Specimen Type: ") + QString::fromLatin1(c.specType)));
        // The other session only updates LabData, so a row in the result table could only come
        // from the transfer under test.
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(c.labTable))), 0);
        EXPECT_FALSE(cn().inTransaction());
        EXPECT_TRUE(LoadedLabScreenNames().isEmpty());
    }
}

TEST_F(TwoWorkstations, RowsHeldByAnotherGiveAMessageWithoutWaitingForThemAndStayPending) {
    stage("S1", "hgb", "frmCBC", "13.4", kLab);
    otherHolds(QStringLiteral("S1"), Until::LetGo, false);

    // The other workstation holds the rows until it is told to let go, so both
    // the transfer and the delete below can only come back by giving up.
    transfer("S1", "CBC", kLab);
    EXPECT_EQ(errorTexts(), std::vector<QString>{errorBox(QStringLiteral(
                                "The results of specimen S1 are being transferred or changed by another user.  Nothing "
                                "was transferred.  Please try again in a few moments."))});
    // Plain reads are not held up by row locks, so this can look at the rows while the other
    // session still has them.
    expectPending(QStringLiteral("S1"));
    // The delete does not wait for them either.
    EXPECT_FALSE(Delete_LabData(QStringLiteral("S1"), QStringLiteral("CBC"), makeDateTime(kLab.date()),
                                timeOnZeroDate(kLab.time()), QStringLiteral("MRN7"), true));
    EXPECT_FALSE(cn().inTransaction());

    // Once the other workstation lets go, the same specimen transfers.
    letGo();
    // letGo only gives the signal; the join makes sure the rollback is done and the locks are gone
    // before the second try.
    other.join();
    test::scriptedUi().messages.clear();
    transfer("S1", "CBC", kLab);
    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    EXPECT_EQ(text("select Hgb from CBC"), QStringLiteral("13.4"));
}

} // namespace
} // namespace tavrel

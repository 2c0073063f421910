// Enter New Patient when the birth record's save loses its COMMIT's answer, and
// when another workstation enters an infant at the same time: the typed infant
// is stored once and opened, the other workstation's infant is never taken for
// it, and neither user hears of keys.
#include "BirthRecordTyping.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/LostCommit.h"
#include "host/NewPatientDialog.h"
#include "host/PatientContext.h"
#include "host/WorkstationConfig.h"
#include "platform/UiSeam.h"
#include "records/registerRecords.h"
#include "shell/modPatientCommands.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/HeldTransaction.h"
#include "support/ScriptedUi.h"
#include "support/SilentRelay.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace tavrel {
namespace new_infant_lost_save_tests {
namespace {

using test::scriptedUi;
using Delivery = test::SilentRelay::Delivery;
using Afterwards = test::SilentRelay::Afterwards;

class NewInfantLostSave : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        test::FakeInterop::install().accessLevel = 3;
        cn().Close();
        cn().Open(mRelay.params(mDatabase));
        registerRecords();
        test::installFakeSettings();
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("nurse1");
        execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1)"));
        scriptedUi().messages.clear();
    }
    void TearDown() override {
        mRelay.restore();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PatientContext().ClosePatient();
        ForgetLostNewInfant();
        DbTest::TearDown();
    }

    long stored(const QString& sql) { return otherWorkstation()->exec(sql).value(0, 0).toLongLong(); }
    std::int32_t typedInfantId() {
        return std::int32_t(stored(QStringLiteral("select max(PatientID) from Infants where LastName = 'Roe'")));
    }
    // Enter New Patient, the infant typed (with or without its record
    // number), OK; the birth record's Save loses its COMMIT's answer with the
    // server away (the COMMIT ran); Cancel on the birth record, Cancel on
    // Enter New Patient.
    void cancelBothAfterALostAnswer(bool withRecordNumber, Delivery delivery = Delivery::PassOn) {
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& shown) {
            auto& record = dynamic_cast<BirthRecordDialog&>(shown);
            test::typeBirthRecord(record);
            mRelay.cutOnStatement(QStringLiteral("commit"), delivery, Afterwards::Refuse);
            record.cmdSave_Click();
            EXPECT_NE(record.result(), int(QDialog::Accepted));
            record.cmdCancel_Click();
            return int(QDialog::Rejected);
        });
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog& shown) {
            auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
            test::typeInfant(dialog);
            if (!withRecordNumber) dialog.txtMedicalRecordNumber->clear();
            dialog.cmdOK_Click();
            dialog.cmdCancel_Click();
            return int(QDialog::Rejected);
        });
        cmdNewPatient_Click();
        EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants")), delivery == Delivery::PassOn ? 1 : 0)
            << "the lost answer's COMMIT ran, or never did";
    }
    std::string messages() const {
        std::string all;
        for (const test::ShownMessage& m : scriptedUi().messages) all += "[" + m.text.toStdString() + "] ";
        return all;
    }

    // Enter New Patient with the typed infant and birth record, saved as typed.
    void enterTypedInfant() {
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [](QDialog& shown) {
            auto& record = dynamic_cast<BirthRecordDialog&>(shown);
            test::typeBirthRecord(record);
            record.cmdSave_Click();
            return record.result();
        });
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [](QDialog& shown) {
            auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
            test::typeInfant(dialog);
            dialog.cmdOK_Click();
            return dialog.result();
        });
        cmdNewPatient_Click();
    }

    void nextProgramOpensTheStoredInfant(bool endedWithTheRecordOpen);

    // The infants a case entered, with every row that stands under them.
    void forgetEveryInfant() {
        otherWorkstation()->exec(QStringLiteral("truncate Infants, InfantAdmits, Mothers, Pregnancies, Fetuses cascade"));
    }

    test::SilentRelay mRelay;
};

// The birth record's Save loses its COMMIT (never run: withheld), another
// workstation then enters an infant under the key that save drew, and the
// same Save is pressed again: the typed infant is stored under a key of its
// own and opened; the other infant is untouched.
TEST_F(NewInfantLostSave, AnotherWorkstationsInfantUnderTheSameKeyIsNeverTakenForTheTypedOne) {
    for (const Afterwards afterwards : {Afterwards::ListenOn, Afterwards::Refuse}) {
        SCOPED_TRACE(afterwards == Afterwards::ListenOn ? "the server there" : "the server away");
        forgetEveryInfant();
        scriptedUi().messages.clear();
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& shown) {
            auto& record = dynamic_cast<BirthRecordDialog&>(shown);
            test::typeBirthRecord(record);
            mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Withhold, afterwards);
            record.cmdSave_Click();
            EXPECT_NE(record.result(), int(QDialog::Accepted));
            EXPECT_EQ(scriptedUi().messages.size(), 1u) << messages();
            // Another workstation enters an infant under the key the save drew
            // (the largest + 1, as a workstation counting keys would).
            otherWorkstation()->exec(QStringLiteral(
                "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) "
                "select 'NICU1', coalesce(max(PatientID), 0) + 1, 'Other', 'Baby', 'X9' from Infants"));
            mRelay.restore();
            scriptedUi().messages.clear();
            record.cmdSave_Click();
            EXPECT_TRUE(scriptedUi().messages.empty()) << messages();
            return record.result();
        });
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [](QDialog& shown) {
            auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
            test::typeInfant(dialog);
            dialog.cmdOK_Click();
            return dialog.result();
        });
        cmdNewPatient_Click();
        EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants where LastName = 'Roe' and MedicalRecordNumber = 'M7'")), 1);
        EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants where LastName = 'Other' and FirstName = 'Baby' and "
                                        "MedicalRecordNumber = 'X9' and MotherID is null")),
                  1);
        EXPECT_EQ(stored(QStringLiteral("select count(*) from InfantAdmits a join Infants i using (OrgID, PatientID) "
                                        "where i.LastName = 'Roe'")),
                  1);
        EXPECT_EQ(stored(QStringLiteral("select count(*) from InfantAdmits")), 1);
        EXPECT_EQ(gCurrentPatientID, typedInfantId());
    }
}

// Enter New Patient: the birth record's COMMIT runs but its answer is lost
// with the server, the user cancels the birth record, and once the server is
// back presses OK again: the infant stored by the lost answer is opened, and
// nothing is written again, with the record number typed or left empty.
TEST_F(NewInfantLostSave, OkAgainAfterALostAnswerAndACancelOpensTheStoredInfant) {
    for (const bool withRecordNumber : {true, false}) {
        SCOPED_TRACE(withRecordNumber ? "with a record number" : "without a record number");
        forgetEveryInfant();
        gCurrentPatientID = 0;
        int recordsShown = 0;
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& shown) {
            auto& record = dynamic_cast<BirthRecordDialog&>(shown);
            ++recordsShown;
            test::typeBirthRecord(record);
            mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::PassOn, Afterwards::Refuse);
            record.cmdSave_Click();
            EXPECT_NE(record.result(), int(QDialog::Accepted));
            record.cmdCancel_Click();
            return int(QDialog::Rejected);
        });
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog& shown) {
            auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
            test::typeInfant(dialog);
            if (!withRecordNumber) dialog.txtMedicalRecordNumber->clear();
            dialog.cmdOK_Click();
            EXPECT_NE(dialog.result(), int(QDialog::Accepted));
            EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants")), 1) << "the lost answer's COMMIT ran";
            mRelay.restore();
            scriptedUi().messages.clear();
            dialog.cmdOK_Click();
            EXPECT_TRUE(scriptedUi().messages.empty()) << messages();
            return dialog.result();
        });
        cmdNewPatient_Click();
        EXPECT_EQ(recordsShown, 1) << "OK again opened no second birth record";
        EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants")), 1);
        EXPECT_EQ(stored(QStringLiteral("select count(*) from InfantAdmits")), 1);
        EXPECT_EQ(stored(QStringLiteral("select count(*) from Mothers")), 1);
        EXPECT_EQ(gCurrentPatientID, typedInfantId());
        EXPECT_GT(gCurrentPatientID, 0);
    }
}

// Both screens cancelled after the lost answer, the same infant entered
// again: the workstation still knows the stored infant, says which it is, and
// opens it; nothing is written twice, with or without a record number.
TEST_F(NewInfantLostSave, AfterBothScreensAreCancelledTheNextEntryOpensTheStoredInfant) {
    for (const bool withRecordNumber : {true, false}) {
        SCOPED_TRACE(withRecordNumber ? "with a record number" : "without a record number");
        forgetEveryInfant();
        gCurrentPatientID = 0;
        cancelBothAfterALostAnswer(withRecordNumber);
        mRelay.restore();
        scriptedUi().messages.clear();
        int entriesShown = 0;
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [](QDialog&) { return int(QDialog::Rejected); });
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog& shown) {
            ++entriesShown;
            auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
            test::typeInfant(dialog);
            if (!withRecordNumber) dialog.txtMedicalRecordNumber->clear();
            dialog.cmdOK_Click();
            return dialog.result();
        });
        cmdNewPatient_Click();
        EXPECT_EQ(entriesShown, 0) << "the stored infant is opened, not entered again";
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << messages();
        const QString told = scriptedUi().messages.front().text;
        EXPECT_TRUE(told.startsWith(QStringLiteral("The infant Roe, Baby (%1) was stored")
                                        .arg(withRecordNumber ? QStringLiteral("record number M7")
                                                              : QStringLiteral("no record number"))))
            << told.toStdString();
        EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants")), 1);
        EXPECT_EQ(stored(QStringLiteral("select count(*) from InfantAdmits")), 1);
        EXPECT_EQ(stored(QStringLiteral("select count(*) from Mothers")), 1);
        EXPECT_EQ(gCurrentPatientID, typedInfantId());
        EXPECT_GT(gCurrentAdmitID, 0);
        // Told once: the next Enter New Patient enters a new infant.
        scriptedUi().messages.clear();
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog&) {
            ++entriesShown;
            return int(QDialog::Rejected);
        });
        cmdNewPatient_Click();
        EXPECT_EQ(entriesShown, 1);
        EXPECT_TRUE(scriptedUi().messages.empty()) << messages();
    }
}

// The server back without knowing the lost save (no saves' marks there, and
// another server by its identity): the next Enter New Patient never writes
// untold. It names the infant and the key its save drew, says what Yes and
// No do, and either way opens the entry: No keeps that save to be asked
// about again (another infant, a twin, can be entered meanwhile), Yes
// forgets it.
TEST_F(NewInfantLostSave, AnOutcomeNotLearnedNamesTheInfantThatMayBeStoredBeforeAnyWrite) {
    cancelBothAfterALostAnswer(true);
    const long key = stored(QStringLiteral("select PatientID from Infants"));
    otherWorkstation()->Execute(QStringLiteral("alter function dbo.SaveMarkStored(uuid, timestamptz) rename to SaveMarkStoredAway"));
    mRelay.rewriteStatements("|| '/' ||", "|| '+' ||");
    mRelay.restore();
    int entriesShown = 0;
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog&) {
        ++entriesShown;
        return int(QDialog::Rejected);
    });
    scriptedUi().messages.clear();
    scriptedUi().answer(vbNo);
    cmdNewPatient_Click();
    EXPECT_EQ(entriesShown, 1) << "No still lets another infant be entered";
    ASSERT_EQ(scriptedUi().messages.size(), 1u) << messages();
    const QString asked = scriptedUi().messages.front().text;
    EXPECT_TRUE(asked.startsWith(QStringLiteral("The infant Roe, Baby (record number M7, patient key %1) may already be "
                                                "stored")
                                     .arg(key)))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Look for the infant on the patient list")));
    EXPECT_TRUE(asked.contains(QStringLiteral("Yes forgets it")) && asked.contains(QStringLiteral("No keeps it")))
        << asked.toStdString();
    EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants")), 1);
    // Asked again until the user forgets it.
    scriptedUi().messages.clear();
    scriptedUi().answer(vbYes);
    cmdNewPatient_Click();
    EXPECT_EQ(scriptedUi().messages.size(), 1u) << messages();
    EXPECT_EQ(entriesShown, 2);
    scriptedUi().messages.clear();
    cmdNewPatient_Click();
    mRelay.rewriteStatements({}, {});
    EXPECT_TRUE(scriptedUi().messages.empty()) << messages();
    EXPECT_EQ(entriesShown, 3);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants")), 1);
}

// The program ends with a lost new infant unsettled (after both screens were
// cancelled, or with the birth record still open), the server away; another
// program on the same data folder, the server back, enters the same infant:
// the stored one is named and opened before any write, on the working date it
// was entered with, and nothing is written twice.
void NewInfantLostSave::nextProgramOpensTheStoredInfant(bool endedWithTheRecordOpen) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray before = qgetenv(WorkstationConfig::kDataFolderVariable);
    qputenv(WorkstationConfig::kDataFolderVariable, data.path().toUtf8());
    const auto back = qScopeGuard([&] { qputenv(WorkstationConfig::kDataFolderVariable, before); });
    const auto keptFiles = [&] {
        return QDir(data.filePath(QStringLiteral("config"))).entryList({QStringLiteral("LostNewInfant-*")});
    };

    {
        // What the data folder holds when the first program ends.
        QString file, left;
        const auto programEnds = [&] {
            const QStringList kept = keptFiles();
            ASSERT_EQ(kept.size(), 1) << "kept in the data folder";
            file = data.filePath(QStringLiteral("config/") + kept.front());
            left = file + QStringLiteral(".left");
            QFile::remove(left);
            QFile::copy(file, left);
        };
        if (endedWithTheRecordOpen) {
            scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& shown) {
                auto& record = dynamic_cast<BirthRecordDialog&>(shown);
                test::typeBirthRecord(record);
                mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::PassOn, Afterwards::Refuse);
                record.cmdSave_Click();
                programEnds();
                return int(QDialog::Rejected);
            });
            scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog& shown) {
                auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
                test::typeInfant(dialog);
                dialog.cmdOK_Click();
                return int(QDialog::Rejected);
            });
            cmdNewPatient_Click();
        } else {
            cancelBothAfterALostAnswer(true);
            programEnds();
        }
        // The first program exits: what it held in memory and its connection
        // go; the data folder stays as it left it.
        ForgetLostNewInfant();
        QFile::rename(left, file);
        mRelay.restore();
        cn().Close();
        cn().Open(mRelay.params(mDatabase));
        gCurrentDate = {};
        gCurrentTime = {};

        int entriesShown = 0;
        scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [](QDialog&) { return int(QDialog::Rejected); });
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog& shown) {
            ++entriesShown;
            auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
            test::typeInfant(dialog);
            dialog.cmdOK_Click();
            return dialog.result();
        });
        scriptedUi().messages.clear();
        cmdNewPatient_Click();
        EXPECT_EQ(entriesShown, 0) << "the stored infant is opened, not entered again";
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << messages();
        EXPECT_TRUE(scriptedUi().messages.front().text.startsWith(
            QStringLiteral("The infant Roe, Baby (record number M7) was stored")))
            << messages();
        EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants")), 1);
        EXPECT_EQ(stored(QStringLiteral("select count(*) from InfantAdmits")), 1);
        EXPECT_EQ(gCurrentPatientID, typedInfantId());
        // The chart opens "As of:" the working date the infant was entered with.
        EXPECT_EQ(gCurrentDate.date(), QDate(2024, 6, 1));
        EXPECT_EQ(gCurrentTime.time(), QTime(8, 5));
        EXPECT_FALSE(QFileInfo::exists(file)) << "settled, it is no longer kept";
    }
}

// The workstation keeps the lost save's moment with the infant. Found not
// stored, the next Enter New Patient names the infant before the entry opens;
// older than the saves' marks are kept (the old marks let go), the save is
// never called not stored: the user is told it may be stored and asked.
TEST_F(NewInfantLostSave, AnInfantNotStoredIsNamedAndAnOldSaveIsNeverCalledNotStored) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray before = qgetenv(WorkstationConfig::kDataFolderVariable);
    qputenv(WorkstationConfig::kDataFolderVariable, data.path().toUtf8());
    const auto back = qScopeGuard([&] { qputenv(WorkstationConfig::kDataFolderVariable, before); });
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "older than the marks are kept" : "found not stored");
        const QDateTime before = QDateTime::currentDateTimeUtc();
        cancelBothAfterALostAnswer(true, Delivery::Withhold);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        const QStringList kept =
            QDir(data.filePath(QStringLiteral("config"))).entryList({QStringLiteral("LostNewInfant-*")});
        ASSERT_EQ(kept.size(), 1);
        QSettings file(data.filePath(QStringLiteral("config/") + kept.front()), QSettings::IniFormat);
        const QDateTime saved = QDateTime::fromString(file.value(QStringLiteral("Saved")).toString(), Qt::ISODateWithMs);
        EXPECT_GE(saved, before) << "the save's moment is kept";
        EXPECT_LE(saved, after) << "the save's moment is kept";
        if (old) LostNewInfant()->commit->saved = saved.addDays(-40);
        mRelay.restore();
        scriptedUi().messages.clear();
        int entriesShown = 0;
        scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&](QDialog&) {
            ++entriesShown;
            return int(QDialog::Rejected);
        });
        if (old) scriptedUi().answer(vbYes);   // forget that save
        cmdNewPatient_Click();
        EXPECT_EQ(entriesShown, 1);
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << messages();
        const QString told = scriptedUi().messages.front().text;
        if (old) {
            EXPECT_TRUE(told.startsWith(QStringLiteral("The infant Roe, Baby (record number M7, patient key")))
                << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("may already be stored"))) << told.toStdString();
        } else {
            EXPECT_TRUE(told.startsWith(QStringLiteral("The infant Roe, Baby (record number M7) was not stored")))
                << told.toStdString();
        }
        EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants")), 0);
    }
}

TEST_F(NewInfantLostSave, ASecondProgramOnTheSameDataFolderOpensTheStoredInfant) {
    nextProgramOpensTheStoredInfant(false);
}

TEST_F(NewInfantLostSave, AProgramEndedWithTheBirthRecordOpenLeavesTheInfantToTheNext) {
    nextProgramOpensTheStoredInfant(true);
}

// The server is put back from a copy taken before the lost save; another
// workstation then enters an infant (under the key the lost save drew) and
// the server makes a checkpoint. The next Enter New Patient finds the save
// not stored (its mark is not there), never opens the other workstation's
// infant as the typed one, and stores the typed infant once.
TEST_F(NewInfantLostSave, OnAServerPutBackFromAnOlderCopyTheTypedInfantIsStoredOnce) {
    Connection server;
    server.Open(test::serverParams(QStringLiteral("postgres")));
    const auto sessionsEnded = [&](const QString& database) {
        while (server.exec(QStringLiteral("select count(*) from pg_stat_activity where datname = $1"), {database})
                   .value(0, 0)
                   .toLongLong() > 0) {
        }
    };
    const QString copy = mDatabase + QStringLiteral("_copy");
    const QString gone = mDatabase + QStringLiteral("_gone");
    const auto quoted = [](const QString& name) { return QStringLiteral("\"%1\"").arg(name); };
    cn().Close();
    sessionsEnded(mDatabase);
    server.exec(QStringLiteral("create database %1 template %2").arg(quoted(copy), quoted(mDatabase)));
    cn().Open(mRelay.params(mDatabase));

    cancelBothAfterALostAnswer(true);
    const long lostKey = stored(QStringLiteral("select PatientID from Infants"));
    // Put back: the save's database goes, the copy takes its place.
    server.exec(QStringLiteral("select pg_catalog.pg_terminate_backend(pid) from pg_stat_activity where datname = $1"),
                {mDatabase});
    sessionsEnded(mDatabase);
    server.exec(QStringLiteral("alter database %1 rename to %2").arg(quoted(mDatabase), quoted(gone)));
    server.exec(QStringLiteral("alter database %1 rename to %2").arg(quoted(copy), quoted(mDatabase)));
    const auto dropGone = qScopeGuard([&] {
        server.exec(QStringLiteral("drop database if exists %1 with (force)").arg(quoted(gone)));
    });
    otherWorkstation()->exec(QStringLiteral(
        "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values "
        "('NICU1', dbo.NextKey('Infants', 'PatientID'), 'Other', 'Baby', 'X9')"));
    ASSERT_EQ(stored(QStringLiteral("select PatientID from Infants where LastName = 'Other'")), lostKey)
        << "the other workstation's infant took the key the lost save drew";
    server.exec(QStringLiteral("checkpoint"));

    mRelay.restore();
    scriptedUi().messages.clear();
    enterTypedInfant();
    ASSERT_EQ(scriptedUi().messages.size(), 1u) << messages();
    EXPECT_TRUE(scriptedUi().messages.front().text.startsWith(
        QStringLiteral("The infant Roe, Baby (record number M7) was not stored")))
        << messages();
    EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants where LastName = 'Roe' and MedicalRecordNumber = 'M7'")), 1);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants where LastName = 'Other' and MedicalRecordNumber = 'X9'")), 1);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from InfantAdmits")), 1);
    EXPECT_NE(gCurrentPatientID, lostKey);
    EXPECT_EQ(gCurrentPatientID, typedInfantId());
}

// Two workstations enter a new infant at the same moment: the other one's
// infant is written and stays uncommitted through the whole of this one's
// save. Both get keys of their own, neither waits for the other, and neither
// user is told anything.
TEST_F(NewInfantLostSave, TwoNewInfantsEnteredAtOnceBothGetKeys) {
    test::HeldTransaction other(mDatabase, QStringLiteral(
        "select dbo.HoldInfantIdentifier('NICU1', 'MedicalRecordNumber', 'X9'); "
        "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values "
        "('NICU1', dbo.NextKey('Infants', 'PatientID'), 'Other', 'Baby', 'X9')"));
    enterTypedInfant();
    other.commit();
    EXPECT_TRUE(scriptedUi().messages.empty()) << messages();
    EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants")), 2);
    EXPECT_EQ(stored(QStringLiteral("select count(distinct PatientID) from Infants")), 2);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants where LastName = 'Roe'")), 1);
    EXPECT_EQ(gCurrentPatientID, typedInfantId());
}

// Two new infants of one record number at once: the other workstation has
// written its infant holding the number and commits once this save waits for
// it. One infant holds the number; this user is told, the typing kept.
TEST_F(NewInfantLostSave, TwoNewInfantsOfOneRecordNumberAtOnceStoreOneAndTellTheOther) {
    const qlonglong self = scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
    test::HeldTransaction other(mDatabase, QStringLiteral(
        "select dbo.HoldInfantIdentifier('NICU1', 'MedicalRecordNumber', 'm7'); "
        "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values "
        "('NICU1', dbo.NextKey('Infants', 'PatientID'), 'Other', 'Baby', 'm7')"));
    other.commitOnceWaiting(self);
    QString typedNumber;
    scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& shown) {
        auto& record = dynamic_cast<BirthRecordDialog&>(shown);
        test::typeBirthRecord(record);
        record.cmdSave_Click();
        EXPECT_NE(record.result(), int(QDialog::Accepted));
        typedNumber = record.text(QStringLiteral("InfantMRN"));
        record.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [](QDialog& shown) {
        auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
        test::typeInfant(dialog);
        dialog.cmdOK_Click();
        return dialog.result();
    });
    cmdNewPatient_Click();
    EXPECT_TRUE(other.finish()) << "the save did not wait for the other workstation's";
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_TRUE(scriptedUi().messages.front().text.contains(QStringLiteral("Infant Medical Record Number: This infant MRN already exists.")))
        << messages();
    EXPECT_EQ(typedNumber, QStringLiteral("M7"));
    EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants where MedicalRecordNumber = 'M7'")), 1);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from Infants where LastName = 'Roe'")), 0);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from InfantAdmits")), 0);
}

} // namespace
} // namespace new_infant_lost_save_tests
} // namespace tavrel

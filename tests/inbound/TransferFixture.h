/*
 * Prepares a database, interface settings and globals for tests that work on staged lab sessions,
 * with helpers that insert the rows directly. Observations and supplemental rows meet through the
 * session number, observations and infants through the medical record number. The infant helper
 * stores the account number as given while stage derives one from the record number, so the two
 * agree when a test passes "ACC-" followed by that number.
 */
#pragma once
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "inbound/modPopulate.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace tavrel::test {

// Staged lab rows, infants and settings for the Transfer Lab Results tests.
class TransferFixture : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ResetLabNames();
        interop = &FakeInterop::install();
        settings = &installFakeSettings();
        (*settings)[QStringLiteral("UseCorvantaInterface")] = QStringLiteral("True");
        (*settings)[QStringLiteral("CorvantaLabs")] = QStringLiteral("True");
        (*settings)[QStringLiteral("CorvantaLabShowWarning")] = QStringLiteral("False");
        (*settings)[QStringLiteral("CorvantaLabMatchOnMRN")] = QStringLiteral("True");
        (*settings)[QStringLiteral("CorvantaLabViewDays")] = QStringLiteral("0");
        (*settings)[QStringLiteral("CorvantaStaleLabDays")] = QStringLiteral("0");
        (*settings)[QStringLiteral("CorvantaShowFirstViewedDate")] = QStringLiteral("True");
        // The same value as the default org of infant, so an infant belongs to the current
        // organization unless a test passes another one.
        gOrgID = QStringLiteral("1");
        gUserID = QStringLiteral("jdoe");
        gSecurityLevel = 2;
    }

    void infant(int patientID, const QString& mrn, const QString& last, const QString& first,
                const QString& account, bool discharged = false, const QString& org = QStringLiteral("1")) {
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName, FirstName, "
                               "GenderCodeID) values ($1, $2, $3, $4, $5, 'F')"),
                {org, patientID, mrn, last, first});
        // The patient number is bound to both AdmitID and PatientID, so infant 7 gets stay 7. One
        // call per patient number keeps the stay keys distinct.
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AccountNumber, AdmitDate) "
                               "values ($1, $2, $2, $3, '2026-01-01')"),
                {org, patientID, account});
        // The discharge refers to the stay just inserted and falls a month after its admission on
        // 2026-01-01.
        if (discharged)
            execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) "
                                   "values ($1, $2, $2, '2026-02-01')"),
                    {org, patientID});
    }

    // One staged observation; returns its key.
    int stage(const QString& session, const QString& labType, const QString& mrn, const QDate& date,
              const QTime& time, const QVariant& reviewed, const QString& result = QStringLiteral("12.5"),
              const QVariant& patientID = QVariant(), const QString& table = QStringLiteral("frmCBC")) {
        // The placeholders follow the order of the value list, not of the columns: $8 is the
        // table, $9 the patient, $10 the account and $11 the control ID. With record number MRN7
        // and session T1 the last two become ACC-MRN7 and MSG-T1. A new column needs its number
        // checked against the list.
        return scalar(QStringLiteral("insert into LabData (SessionNum, LabType, LabTable, LabDate, LabTime, MedRecID, "
                                     "HospitalID, Result, Units, Reviewed, PatientID, MessageControlID) values ($1, $2, "
                                     "$8, $3, $4, $5, $10, $6, 'g/dL', $7, $9, $11) returning LabDataID"),
                      {session, labType, makeDateTime(date), timeOnZeroDate(time), mrn, result, reviewed, table,
                       patientID, QStringLiteral("ACC-") + mrn, QStringLiteral("MSG-") + session})
            .toInt();
    }

    // Describes the session as a whole, and leaves the patient empty unless one is passed.
    void supplemental(const QString& session, int reviewed, const QVariant& patientID = QVariant(),
                      const QString& lab = QStringLiteral("Main Lab")) {
        execute(QStringLiteral("insert into LabDataSupplemental (SessionNum, Reviewed, PatientID, TestingLabName, "
                               "TestingLabMnemonic, SpecimenSource, PhysicianName) values ($1, $2, $3, $4, 'ML', "
                               "'Heel stick', 'Dr. Grey')"),
                {session, reviewed, patientID, lab});
    }

    // Returns the text of each box shown so far, whatever its title, in order.
    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : scriptedUi().messages) texts << m.text;
        return texts;
    }

    FakeInteropState* interop = nullptr;
    QHash<QString, QVariant>* settings = nullptr;
};

} // namespace tavrel::test

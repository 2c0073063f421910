// The hold of an infant's and an admission's rows: a row gone raises in words
// that name where the infant went, and a row the transaction already holds is
// not locked again (the server's own count of the transaction's reads of the
// table shows it), until a rollback to the savepoint it was taken under.
#include "support/TestDb.h"

#include "core/BoxesAsRead.h"
#include "core/Globals.h"
#include "data/DbErrorNumbers.h"
#include "data/TransactionScope.h"

namespace tavrel {
namespace {

class HeldRows : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("A");
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                "('A', 1, 'M1', 'Ann', 'Doe'), ('A', 3, 'M3', 'Cy', 'Last')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                "('A', 10, 1, '2026-01-01', '1899-12-30 08:00')");
    }
    // Reads of the table in the open transaction, as the server counts them.
    long reads(const char* table) {
        return scalar(QStringLiteral("select coalesce(sum(coalesce(seq_scan, 0) + coalesce(idx_scan, 0)), 0) from "
                                     "pg_stat_xact_user_tables where relname = '%1'")
                          .arg(QLatin1String(table)))
            .toInt();
    }
    QString goneText(const std::function<void()>& hold) {
        const RuntimeError e = test::raisedError(hold);
        EXPECT_EQ(e.number(), dberr::ChangedElsewhere);
        return e.description();
    }
};

TEST_F(HeldRows, AGoneRowRaisesNamingWhereTheInfantWent) {
    // 2 merged into 3 by way of 4 (itself merged on), 5 deleted, admission 11 never stored.
    execute("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, TargetFirstName, "
            "TargetLastName, TargetMRN, MergeRunOn) values "
            "(1, 'A', 2, 4, 'Bo', 'Mid', 'M4', '2026-03-01 09:00'), (2, 'A', 4, 3, 'Cy', 'Last', 'M3', '2026-03-01 10:00')");
    const QString merged = QStringLiteral("This infant has been merged into the chart of Cy Last (MRN M3) at another "
                                          "workstation.  Nothing was saved; open that chart to work on the infant.");
    const QString deleted =
        QStringLiteral("This infant is no longer stored; another workstation has deleted it.  Nothing was saved.");
    Connection& c = cn();
    EXPECT_EQ(goneText([&] { LockInfantRows(c, gOrgID, 2); }), merged);
    EXPECT_EQ(goneText([&] { LockInfantRows(c, gOrgID, 2, true); }), merged);
    EXPECT_EQ(goneText([&] { LockAdmissionRows(c, gOrgID, 2, 10); }), merged);
    EXPECT_EQ(goneText([&] { LockInfantRows(c, gOrgID, 5); }), deleted);
    EXPECT_EQ(goneText([&] { LockAdmissionRows(c, gOrgID, 1, 11); }), kGoneAdmissionText);
    // Another infant's admission is no admission of this one.
    EXPECT_EQ(goneText([&] { LockAdmissionRows(c, gOrgID, 3, 10); }), kGoneAdmissionText);
    EXPECT_NO_THROW(LockAdmissionRows(c, gOrgID, 1, 10));
}

TEST_F(HeldRows, ARowTheTransactionHoldsIsNotLockedAgain) {
    Connection& c = cn();
    c.BeginTrans();
    LockAdmissionRows(c, gOrgID, 1, 10);
    const long infants = reads("infants");
    const long admits = reads("infantadmits");
    EXPECT_GT(infants, 0);
    LockAdmissionRows(c, gOrgID, 1, 10);
    LockInfantRows(c, gOrgID, 1);
    EXPECT_EQ(reads("infants"), infants);
    EXPECT_EQ(reads("infantadmits"), admits);
    // The discharge is read even where both rows are held already.
    bool discharged = true;
    LockAdmissionRows(c, gOrgID, 1, 10, &discharged);
    EXPECT_FALSE(discharged);
    c.Execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values "
                             "('A', 10, 1, '2026-01-05')"));
    LockAdmissionRows(c, gOrgID, 1, 10, &discharged);
    EXPECT_TRUE(discharged);
    {
        // A savepoint rolled back frees what was locked under it, and only that.
        TransactionScope inner(c, QStringLiteral("held_rows_inner"));
        LockInfantRows(c, gOrgID, 3);
    }
    const long afterInner = reads("infants");
    LockInfantRows(c, gOrgID, 1);
    EXPECT_EQ(reads("infants"), afterInner);
    LockInfantRows(c, gOrgID, 3);
    EXPECT_EQ(reads("infants"), afterInner + 1);
    c.CommitTrans();

    // The next transaction holds afresh, and waits for another workstation's hold.
    c.BeginTrans();
    LockInfantRows(c, gOrgID, 1);
    EXPECT_GT(reads("infants"), 0);
    c.RollbackTrans();
    auto other = otherWorkstation();
    other->BeginTrans();
    c.BeginTrans();
    LockInfantRows(c, gOrgID, 1);
    EXPECT_THROW(other->exec(QStringLiteral("select 1 from Infants where PatientID = 1 for no key update nowait")),
                 RuntimeError);
    other->RollbackTrans();
    c.RollbackTrans();
}

} // namespace
} // namespace tavrel

#include "support/FakeInterop.h"
#include "support/HeldTransaction.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/AccessLevels.h"
#include "core/Globals.h"
#include "patients/modDeleteInfant.h"

#include <memory>

using namespace tavrel;
using test::ProgramEnded;
using test::scriptedUi;

namespace {

// Every table the delete removes rows from, with the id column it selects by.
struct InfantTable {
    const char* table;
    const char* idColumn;
};

const InfantTable kInfantTables[] = {
    {"InfantLiveBirths", "PatientID"},          {"Vitals", "PatientID"},
    {"Fetuses", "FetusID"},                     {"InfantAdmitResuscitations", "PatientID"},
    {"DemographicDataVerifications", "PatientID"}, {"InfantDataForStandAloneBilling", "PatientID"},
    {"NewBallard", "PatientID"},                {"InfantRaces", "PatientID"},
    {"MedicationAllergies", "PatientID"},       {"PatientAccessLog", "PatientID"},
    {"PatientDataForDate", "PatientID"},
};

const char* const kPregnancyTables[] = {
    "Pregnancies",      "PregnancyMotherDemog", "PregnancyDeliveryStatistics", "PregnancyComments",
    "InfMaternalComps", "InfMaternalMeds",      "InfMaternalRisks",            "InfMaternalScreens",
};

class DeleteInfantTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &test::FakeInterop::install();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
    }

    void addInfant(const QString& org, int patientID, int pregnancyID, int motherID, int fetusID,
                   const QString& middleName = QStringLiteral("Ann")) {
        // The infant's fetus row stands before the infant that names it.
        execute("insert into Fetuses (OrgID, FetusID) values ($1, $2) on conflict do nothing", {org, fetusID});
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, PregnancyID, MotherID, FetusID, "
                               "MedicalRecordNumber, LastName, FirstName, MiddleName, AlternateID) "
                               "values ($1, $2, $3, $4, $5, $6, 'Doe', 'Baby', $7, 'ALT9')"),
                {org, patientID, pregnancyID, motherID, fetusID, QStringLiteral("MRN%1").arg(patientID),
                 middleName.isEmpty() ? QVariant() : QVariant(middleName)});
    }

    // One row in each of the infant's own tables.
    void addInfantRows(const QString& org, int patientID, int fetusID) {
        const QVariantList v{org, patientID};
        execute("insert into InfantLiveBirths (OrgID, PatientID) values ($1, $2)", v);
        execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime) values ($1, $2, '2024-03-05', "
                "'1899-12-30 08:00')", v);
        execute("insert into InfantAdmitResuscitations values ($1, $2, 'BAG')", v);
        execute("insert into DemographicDataVerifications (OrgID, PatientID, VerifiedOn) values ($1, $2, "
                "'2024-03-05 10:00')", v);
        execute("insert into InfantDataForStandAloneBilling (OrgID, PatientID) values ($1, $2)", v);
        execute("insert into NewBallard (OrgID, PatientID, DataDate, DataTime) values ($1, $2, '2024-03-05', "
                "'1899-12-30 09:00')", v);
        execute("insert into InfantRaces values ($1, $2, 'W')", v);
        execute("insert into MedicationAllergies (OrgID, MedicationAllergyID, PatientID) values ($1, $2, $2)", v);
        execute("insert into PatientAccessLog values ($1, $2, '2024-03-05', 'JD')", v);
        execute("insert into PatientDataForDate (OrgID, PatientID, DataDate) values ($1, $2, '2024-03-05')", v);
    }

    void addPregnancy(const QString& org, int pregnancyID, int motherID) {
        const QVariantList v{org, pregnancyID};
        execute("insert into Pregnancies (OrgID, PregnancyID, MotherID) values ($1, $2, $3)", {org, pregnancyID, motherID});
        execute("insert into PregnancyMotherDemog (OrgID, PregnancyID) values ($1, $2)", v);
        execute("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID) values ($1, $2)", v);
        execute("insert into PregnancyComments (OrgID, PregnancyID) values ($1, $2)", v);
        execute("insert into InfMaternalComps values ($1, $2, 'PIH')", v);
        execute("insert into InfMaternalMeds values ($1, $2, 'MGSO4')", v);
        execute("insert into InfMaternalRisks values ($1, $2, $2, 'DIAB')", v);
        execute("insert into InfMaternalScreens values ($1, $2, 'GBS', 'NEG')", v);
    }

    void addMother(const QString& org, int motherID) {
        execute("insert into Mothers (OrgID, MotherID, CurrentLastName) values ($1, $2, 'Doe')", {org, motherID});
    }

    // Infant 100 of pregnancy 10, mother 5, fetus 1000, with every row of its own.
    void addSingleInfant() {
        addMother("A1", 5);
        addPregnancy("A1", 10, 5);
        addInfant("A1", 100, 10, 5, 1000);
        addInfantRows("A1", 100, 1000);
    }

    long count(const char* table, const char* column, const QVariant& id, const QString& org = "A1") {
        return scalar(QStringLiteral("select count(*) from %1 where OrgID = $1 and %2 = $2")
                          .arg(QLatin1String(table), QLatin1String(column)),
                      {org, id})
            .toInt();
    }
    long delAudits(const char* table) {
        return scalar("select count(*) from AuditTrail where TableName = $1 and UpdateType = 'Del' and PatientID = 100",
                      {QString::fromLatin1(table)})
            .toInt();
    }
    // A fingerprint of everything the delete could change.
    QString snapshot() {
        QString s;
        for (const auto& t : kInfantTables) s += QString::number(count(t.table, t.idColumn, t.idColumn == QLatin1String("FetusID") ? 1000 : 100)) + ",";
        for (const char* t : kPregnancyTables) s += QString::number(count(t, "PregnancyID", 10)) + ",";
        s += QString::number(count("Infants", "PatientID", 100)) + "," + QString::number(count("Mothers", "MotherID", 5));
        for (const char* t : {"AuditTrail", "ReservedIDs", "LabData", "LabDataSupplemental"})
            s += "," + scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(t))).toString();
        return s;
    }

    test::FakeInteropState* interop = nullptr;
};

TEST_F(DeleteInfantTest, RemovesEveryRowWithItsDelAuditRowAndIgnoresDeletedBills) {
    addSingleInfant();
    execute("insert into Bills (OrgID, BillItemNumber, PatientID, DeletedBy) values ('A1', 1, 100, 'JD')");
    execute("insert into LabData (LabDataID, PatientID) values (1, 100), (2, 101)");
    execute("insert into LabDataSupplemental (SuppID, PatientID) values (1, 100)");
    // Another site's infant with the same ids keeps its rows, as does its staged lab rows' absence of a site.
    addMother("B2", 5);
    addPregnancy("B2", 10, 5);
    addInfant("B2", 100, 10, 5, 1000);
    addInfantRows("B2", 100, 1000);

    EXPECT_TRUE(DeleteInfant(100));

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, "Are you sure you want to delete the selected infant? ");
    EXPECT_EQ(scriptedUi().messages[0].title, "Delete Confirmation");
    EXPECT_EQ(scriptedUi().messages[0].buttons, vbYesNo | vbDefaultButton2);
    EXPECT_EQ(interop->calls, QStringList{"QueryAccessLevel(frmInitialEntry)"});

    EXPECT_EQ(count("Infants", "PatientID", 100), 0);
    EXPECT_EQ(delAudits("Infants"), 1);
    for (const auto& t : kInfantTables) {
        SCOPED_TRACE(t.table);
        const int id = t.idColumn == QLatin1String("FetusID") ? 1000 : 100;
        EXPECT_EQ(count(t.table, t.idColumn, id), 0);
        EXPECT_EQ(count(t.table, t.idColumn, id, "B2"), 1);
        EXPECT_EQ(delAudits(t.table), 1);
    }
    for (const char* t : kPregnancyTables) {
        SCOPED_TRACE(t);
        EXPECT_EQ(count(t, "PregnancyID", 10), 0);
        EXPECT_EQ(delAudits(t), 1);
    }
    EXPECT_EQ(count("Mothers", "MotherID", 5), 0);
    EXPECT_EQ(delAudits("Mothers"), 1);
    EXPECT_EQ(count("Infants", "PatientID", 100, "B2"), 1);
    EXPECT_EQ(scalar("select count(*) from AuditTrail where UpdateUser = 'JD' and UpdateType = 'Del'").toInt(), 21);

    // The staged lab rows go for the infant in every site, without audit rows.
    EXPECT_EQ(scalar("select string_agg(LabDataID::text, ',') from LabData").toString(), "2");
    EXPECT_EQ(scalar("select count(*) from LabDataSupplemental").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName ilike 'LabData%'").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from Bills").toInt(), 1);
}

TEST_F(DeleteInfantTest, ReservesTheIdWithTheInfantsIdentity) {
    addMother("A1", 5);
    addPregnancy("A1", 10, 5);
    addInfant("A1", 100, 10, 5, 1000, QString());
    const QDateTime before = scalar("select date_trunc('second', dbo.CVTGetDate())").toDateTime();

    ASSERT_TRUE(DeleteInfant(100));

    ASSERT_EQ(scalar("select count(*) from ReservedIDs").toInt(), 1);
    EXPECT_EQ(scalar("select concat_ws('|', OrgID, QXLTableName, QXLID, ReservedReason, ReservedBy, "
                     "MedicalRecordNumber, LastName, FirstName, AlternateID) from ReservedIDs")
                  .toString(),
              "A1|Infants|100|Infant Deleted by User |JD|MRN100|Doe|Baby|ALT9");
    EXPECT_TRUE(scalar("select MiddleName is null from ReservedIDs").toBool());
    const QDateTime reservedOn = scalar("select ReservedOn from ReservedIDs").toDateTime();
    EXPECT_GE(reservedOn, before);
    EXPECT_LE(reservedOn, scalar("select dbo.CVTGetDate()").toDateTime());
}

struct RefusalCase {
    const char* name;
    std::vector<const char*> dependants;
    const char* message;
};

TEST_F(DeleteInfantTest, LiveDependantsRefuseWithTheFirstMessageOnly) {
    const RefusalCase cases[] = {
        {"bills and diagnoses",
         {"insert into Bills (OrgID, BillItemNumber, PatientID) values ('A1', 1, 100)",
          "insert into InfantProblems (OrgID, InfantProblemID, PatientID) values ('A1', 1, 100)"},
         "Delete cannot proceed because bills exist for this patient."},
        {"diagnoses and procedures",
         {"insert into InfantProblems (OrgID, InfantProblemID, PatientID) values ('A1', 1, 100)",
          "insert into InfantProcedures (OrgID, InfantProcedureID, PatientID) values ('A1', 1, 100)"},
         "Delete cannot proceed because diagnoses exist for this patient."},
        {"procedures",
         {"insert into InfantProcedures (OrgID, InfantProcedureID, PatientID) values ('A1', 1, 100)"},
         "Delete cannot proceed because procedures exist for this patient."},
    };
    addSingleInfant();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        execute("delete from Bills; delete from InfantProblems; delete from InfantProcedures");
        for (const char* sql : c.dependants) execute(sql);
        const QString before = snapshot();
        scriptedUi().messages.clear();

        EXPECT_FALSE(DeleteInfant(100));

        ASSERT_EQ(scriptedUi().messages.size(), 2u);
        EXPECT_EQ(scriptedUi().messages[1].text, c.message);
        EXPECT_EQ(scriptedUi().messages[1].title, "Error Message");
        EXPECT_EQ(scriptedUi().messages[1].buttons, vbOKOnly);
        EXPECT_EQ(snapshot(), before);
    }
    // Another site's bill does not count.
    execute("delete from InfantProcedures");
    test::storeInfant(cn(), QStringLiteral("B2"), 100);
    execute("insert into Bills (OrgID, BillItemNumber, PatientID) values ('B2', 1, 100)");
    EXPECT_TRUE(DeleteInfant(100));
}

TEST_F(DeleteInfantTest, TwinsShareThePregnancyAndMotherUntilTheLastIsDeleted) {
    addMother("A1", 5);
    addPregnancy("A1", 10, 5);
    addInfant("A1", 100, 10, 5, 1000);
    addInfant("A1", 101, 10, 5, 1001);

    ASSERT_TRUE(DeleteInfant(100));
    for (const char* t : kPregnancyTables) EXPECT_EQ(count(t, "PregnancyID", 10), 1) << t;
    EXPECT_EQ(count("Mothers", "MotherID", 5), 1);

    ASSERT_TRUE(DeleteInfant(101));
    for (const char* t : kPregnancyTables) EXPECT_EQ(count(t, "PregnancyID", 10), 0) << t;
    EXPECT_EQ(count("Mothers", "MotherID", 5), 0);
    EXPECT_EQ(scalar("select count(*) from AuditTrail where TableName = 'Pregnancies' and PatientID = 101").toInt(), 1);
}

// The mother's other pregnancy is hers, with an infant entered on it or none
// yet: the delete keeps both and tells nothing but that it is done.
TEST_F(DeleteInfantTest, AMotherWithAnotherPregnancyIsKept) {
    for (const bool otherInfant : {true, false}) {
        SCOPED_TRACE(otherInfant ? "with an infant" : "without an infant");
        const int mother = otherInfant ? 5 : 6, pregnancy = 10 * mother, other = pregnancy + 1,
                  infant = 100 * mother;
        addMother("A1", mother);
        addPregnancy("A1", pregnancy, mother);
        addPregnancy("A1", other, mother);
        addInfant("A1", infant, pregnancy, mother, infant);
        if (otherInfant) addInfant("A1", infant + 1, other, mother, infant + 1);
        scriptedUi().messages.clear();

        ASSERT_TRUE(DeleteInfant(infant));
        EXPECT_EQ(count("Infants", "PatientID", infant), 0);
        EXPECT_EQ(count("Pregnancies", "PregnancyID", pregnancy), 0);
        for (const char* t : kPregnancyTables) EXPECT_EQ(count(t, "PregnancyID", other), 1) << t;
        EXPECT_EQ(count("Mothers", "MotherID", mother), 1);
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << scriptedUi().messages.back().text.toStdString();
        EXPECT_EQ(scalar("select count(*) from CriticalErrorLog").toInt(), 0);
    }
}

TEST_F(DeleteInfantTest, AFailurePartWayLeavesEverythingAsItWas) {
    addSingleInfant();
    execute("insert into LabData (LabDataID, PatientID) values (1, 100)");
    execute("insert into AuditTrail (TableName, PatientID, UpdateType) values ('Infants', 100, 'Chg')");
    execute("create function refuse_delete() returns trigger language plpgsql as "
            "$$ begin raise exception 'refused'; end $$");
    execute("create trigger refuse before delete on PatientDataForDate for each row execute function refuse_delete()");
    const QString before = snapshot();

    EXPECT_THROW(DeleteInfant(100), ProgramEnded);

    EXPECT_EQ(gErrProcedure, "imgDelete_Click");
    EXPECT_EQ(gErrModule, "frmNotesReview");
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(DeleteInfantTest, ARowHeldByAnotherWorkstationAsksToTryAgainAndKeepsRunning) {
    addSingleInfant();
    const QString before = snapshot();
    auto other = otherWorkstation();
    other->BeginTrans();
    other->exec(QStringLiteral("select * from Vitals where PatientID = 100 for update"));

    // The wait for the held row is cut short only here; the rest of the test runs on the usual time-out.
    const int usual = cn().CommandTimeout();
    cn().setCommandTimeout(1);
    EXPECT_FALSE(DeleteInfant(100));   // no ProgramEnded
    cn().setCommandTimeout(usual);
    ASSERT_EQ(scriptedUi().messages.size(), 2u);   // the question, then the refusal
    EXPECT_EQ(scriptedUi().messages[1].text,
              QStringLiteral("The information is in use at another workstation.  Please try again in a moment."));
    EXPECT_FALSE(cn().inTransaction());
    other->RollbackTrans();
    EXPECT_EQ(snapshot(), before);

    // Once the row is free the same delete goes through.
    EXPECT_TRUE(DeleteInfant(100));
    EXPECT_EQ(scalar("select count(*) from Infants").toInt(), 0);
}

// Never admitted, an infant may have no mother, pregnancy or fetus row: it is
// deleted all the same, and what it has goes with it.
TEST_F(DeleteInfantTest, AnInfantWithoutMotherPregnancyOrFetusIsDeleted) {
    addMother("A1", 5);
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName, FirstName, MiddleName, AlternateID) "
            "values ('A1', 100, 'MRN100', 'Doe', 'Baby', 'Ann', 'ALT9'), ('A1', 101, 'MRN101', 'Doe', 'Baby', 'Ann', "
            "'ALT9')");
    execute("insert into Vitals (OrgID, PatientID, DataDate, DataTime) values ('A1', 100, '2024-03-05', '1899-12-30 08:00')");

    EXPECT_TRUE(DeleteInfant(100));
    EXPECT_EQ(count("Infants", "PatientID", 100), 0);
    EXPECT_EQ(count("Vitals", "PatientID", 100), 0);
    EXPECT_EQ(count("Infants", "PatientID", 101), 1);
    EXPECT_EQ(count("Mothers", "MotherID", 5), 1) << "a mother it does not name is not its own";
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

// Deleted at another workstation between the list and the press: the user is
// told it is gone, nothing is written (no second ReservedIDs row), and the
// list is read again.
TEST_F(DeleteInfantTest, AnInfantDeletedElsewhereIsToldGone) {
    addSingleInfant();
    ASSERT_TRUE(DeleteInfant(100));
    const QString after = snapshot();
    scriptedUi().reset();

    EXPECT_TRUE(DeleteInfant(100));
    EXPECT_EQ(snapshot(), after);
    EXPECT_EQ(scalar("select count(*) from ReservedIDs where QXLID = '100'").toInt(), 1);
    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[1].text,
              QStringLiteral("The infant is no longer on the database: another workstation deleted it."));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());

    // One never on the database is told the same way.
    EXPECT_TRUE(DeleteInfant(999));
    EXPECT_EQ(snapshot(), after);
}

TEST_F(DeleteInfantTest, NoRowRefusedAccessOrNoAnswerChangeNothing) {
    addSingleInfant();
    const QString before = snapshot();

    EXPECT_FALSE(DeleteInfant(QVariant()));
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(interop->calls.isEmpty());

    interop->accessLevel = 1;
    EXPECT_FALSE(DeleteInfant(100));
    // Refused in words, not as a click that did nothing, and in the access log.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kViewOnlyMessage);
    EXPECT_EQ(interop->calls, QStringList({"QueryAccessLevel(frmInitialEntry)", "NotifyAccessDenied(frmInitialEntry)"}));

    interop->accessLevel = 2;
    gCurrentPatientID = 0;
    scriptedUi().reset();
    scriptedUi().answer(vbNo);
    EXPECT_FALSE(DeleteInfant(100));
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(gCurrentPatientID, 100);
    EXPECT_EQ(snapshot(), before);
}

// The never-admitted list read, then another workstation changes the infant:
// committed before the press, or held (its infant row locked as Admit and the
// merge lock it) while the delete waits for it. The delete asks again under
// its own hold and is refused in words, nothing deleted.
TEST_F(DeleteInfantTest, AChangeMadeElsewhereSinceTheListWasReadRefusesTheDelete) {
    const QString admitted = QStringLiteral(
        "The infant has been admitted at another workstation since the list was read.  Nothing was deleted.");
    struct Case {
        const char* name;
        const char* statements;
        QString told;
    };
    const Case cases[] = {
        {"readmitted",
         "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A1', 70, 100, '2026-03-01'); "
         "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, AdmitID, PatientID, DepartmentID, "
         "DateStarted) values ('A1', 1, 70, 100, 'NICU', '2026-03-01')",
         admitted},
        {"admitted with a diagnosis",
         "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A1', 70, 100, '2026-03-01'); "
         "insert into InfantProblems (OrgID, InfantProblemID, PatientID) values ('A1', 1, 100)",
         admitted},
        {"a diagnosis", "insert into InfantProblems (OrgID, InfantProblemID, PatientID) values ('A1', 1, 100)",
         QStringLiteral("Delete cannot proceed because diagnoses exist for this patient.")},
        {"made a merge's target",
         "insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, SourceFirstName, "
         "SourceLastName, SourceMRN, MergeRunOn) values (1, 'A1', 200, 100, 'Bo', 'Cole', '0200', dbo.CVTGetDate())",
         QStringLiteral("The chart of Bo Cole (MRN 0200) has been merged into the infant at another workstation since "
                        "the list was read.  Nothing was deleted.")},
    };
    addSingleInfant();
    const qlonglong self = scalar("select pg_backend_pid()").toLongLong();
    for (const Case& c : cases) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (held ? " while held" : " before"));
            execute("delete from InfantDepartmentStays; delete from InfantProblems; delete from InfantAdmits; "
                    "delete from MergeHistory");
            const QString listSnapshot = scalar("select pg_current_snapshot()::text").toString();
            const QString before = snapshot();
            std::unique_ptr<test::HeldTransaction> other;
            if (held) {
                other = std::make_unique<test::HeldTransaction>(
                    mDatabase, QStringLiteral("select 1 from Infants where OrgID = 'A1' and PatientID = 100 for no key "
                                              "update; ") + QString::fromLatin1(c.statements));
                other->commitOnceWaiting(self);
            } else {
                execute(QString::fromLatin1(c.statements));
            }
            scriptedUi().reset();

            const bool listReadAgain = DeleteInfant(100, QStringLiteral("frmNotesReview"), listSnapshot);

            if (other) EXPECT_TRUE(other->finish()) << "the delete did not wait for the other workstation";
            ASSERT_EQ(scriptedUi().messages.size(), 2u);
            EXPECT_EQ(scriptedUi().messages[1].text, c.told);
            EXPECT_EQ(listReadAgain, c.told != QLatin1String("Delete cannot proceed because diagnoses exist for this "
                                                              "patient."));
            EXPECT_TRUE(scriptedUi().shownScreens.empty()) << "no critical display";
            EXPECT_FALSE(cn().inTransaction());
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(scalar("select count(*) from CriticalErrorLog").toInt(), 0);
        }
    }
    // A merge into it before the list was read is what the user saw: the infant goes.
    execute("delete from InfantProblems; delete from MergeHistory");
    execute("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, MergeRunOn) values "
            "(1, 'A1', 200, 100, '2026-01-05 10:00')");
    EXPECT_TRUE(DeleteInfant(100, QStringLiteral("frmNotesReview"),
                             scalar("select pg_current_snapshot()::text").toString()));
    EXPECT_EQ(count("Infants", "PatientID", 100), 0);
}

// A twin entered onto the mother and pregnancy at the moment the last infant
// on them is deleted: the entry holds the rows it joins, so the delete waits
// for it and keeps them for the twin.
TEST_F(DeleteInfantTest, ATwinEnteredWhileTheDeleteWaitsKeepsItsMotherAndPregnancy) {
    addSingleInfant();
    test::HeldTransaction twin(mDatabase,
                               QStringLiteral("select 1 from Mothers where OrgID = 'A1' and MotherID = 5 for no key "
                                              "update; select 1 from Pregnancies where OrgID = 'A1' and PregnancyID = "
                                              "10 for no key update; insert into Fetuses (OrgID, FetusID, PregnancyID) "
                                              "values ('A1', 1001, 10); insert into Infants (OrgID, PatientID, "
                                              "PregnancyID, MotherID, FetusID, LastName) values ('A1', 101, 10, 5, "
                                              "1001, 'Doe')"));
    twin.commitOnceWaiting(scalar("select pg_backend_pid()").toLongLong());

    EXPECT_TRUE(DeleteInfant(100));

    EXPECT_TRUE(twin.finish()) << "the delete did not wait for the twin's entry";
    EXPECT_EQ(count("Infants", "PatientID", 100), 0);
    for (const char* t : kPregnancyTables) EXPECT_EQ(count(t, "PregnancyID", 10), 1) << t;
    EXPECT_EQ(count("Mothers", "MotherID", 5), 1);
}

} // namespace

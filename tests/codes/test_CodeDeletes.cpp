/*
 * Presses Delete in the code-table editor and checks the messages shown, the rows left and the
 * audit rows written. A test stores codes and their uses, opens the editor by table key and calls
 * deleteCode, which scripts the answer to the confirmation. The first message is the confirmation
 * or an early refusal; a later one tells how the delete ended. open clears the messages but
 * deleteCode does not, so tests that press twice on one screen clear them or allow for them. Later
 * tests use a second connection to change, lock or add rows behind the open screen.
 */
#include "CodesScreenFixture.h"
#include "support/HeldTransaction.h"
#include "support/References.h"

#include "data/DE1.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::CodesScreenTest;
using test::scriptedUi;

// The micro sign ends each name and each value in the audit row's list of changes, as in
// CaloriesPerOunce, mark, 24, mark. It is given by its code point, so it does not depend on the
// encoding of the source.
const QString kMu = QString(QChar(0x00B5));

// The phrase must bring its own noun and full stop, such as "Mothers table.", because the text
// goes straight on with a line break. The runs of blanks are part of the compared text.
QString longRefusal(const QString& phrase) {
    return QStringLiteral("The code you are attempting to delete is being used in one or more records in the ") + phrase +
           QStringLiteral("\r\n\r\nYou must delete those records before you can delete this code.   You could also "
                          "deactivate this code which will keep it in the database but will not allow it to be used "
                          "in the future.");
}

// Deletes one of two formulas, first answered No and then Yes, so the same counts show that
// nothing happens before the confirmation and what goes after it.
TEST_F(CodesScreenTest, AFormulaGoesWithItsClassificationsAndOneAuditRow) {
    execute(QStringLiteral("insert into Formulas (FormulaID, FormulaName, CaloriesPerOunce, SystemUse) values "
                           "('F9', 'Preemie 24', 24, false), ('F1', 'Standard', 20, false)"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1'), ('C2') on conflict do nothing"));
    // A link belongs to the formula when both its type and its value match. The first two do; the
    // third is another formula's and the fourth is a race that happens to have the code F9, so 2
    // of the 4 must be left.
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'Formulas', 'F9'), ('C2', 'Formulas', 'F9'), ('C1', 'Formulas', 'F1'), "
                           "('C1', 'Races', 'F9')"));
    frmCodesHeader& s = open(QStringLiteral("formulas"));

    // After a No, both formulas and all four links are still there and no audit row has been
    // written.
    deleteCode(QStringLiteral("F9"), vbNo);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Are you sure you want to delete Code with ID F9?"));
    EXPECT_EQ(messages()[0].title, QStringLiteral("Delete Confirmation"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Formulas")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 4);

    deleteCode(QStringLiteral("F9"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Formulas where FormulaID = 'F9'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications where CodeType = 'Formulas' "
                                   "and CodeValue = 'F9'")),
              0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 2);
    // This one stops the test on failure, because the queries below read the audit table without a
    // condition and need exactly one row in it. It also shows that the two removed links got no
    // audit rows of their own.
    ASSERT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select TableName from AuditTrail")).toString(), QStringLiteral("Formulas"));
    EXPECT_EQ(scalar(QStringLiteral("select UpdateType from AuditTrail")).toString(), QStringLiteral("Del"));
    EXPECT_EQ(scalar(QStringLiteral("select UpdateUser from AuditTrail")).toString(), QStringLiteral("jdoe"));
    EXPECT_EQ(scalar(QStringLiteral("select tableKey from AuditTrail")).toString(), QStringLiteral("F9"));
    // The key text is the column name, a colon, two blanks, the value and three blanks after it.
    EXPECT_EQ(scalar(QStringLiteral("select TableKeyLiterals from AuditTrail")).toString(),
              QStringLiteral("FormulaID:  F9   "));
    const QString changes = scalar(QStringLiteral("select listchanges from AuditTrail")).toString();
    EXPECT_TRUE(changes.startsWith(QStringLiteral("CaloriesPerOunce") + kMu + QStringLiteral("24") + kMu));
    // A Null Boolean reads False, another Null a blank; the key is not listed.
    EXPECT_TRUE(changes.contains(QStringLiteral("VONClassifier") + kMu + QStringLiteral("False") + kMu));
    EXPECT_TRUE(changes.contains(QStringLiteral("SystemUse") + kMu + QStringLiteral("False") + kMu));
    EXPECT_TRUE(changes.contains(QStringLiteral("UpdatedBy") + kMu + QStringLiteral(" ") + kMu));
    EXPECT_FALSE(changes.contains(QStringLiteral("FormulaID")));
    EXPECT_FALSE(scalar(QStringLiteral("select updateDateTime from AuditTrail")).isNull());
    // The list is read again.
    EXPECT_EQ(s.Tgrid1->rowCount(), 1);
    // One formula is left to act on, so Delete stays enabled.
    EXPECT_TRUE(s.cmdDelete->isEnabled());
}

// SetUp turns auditing on for every test, so it is switched off here before the screen opens. The
// delete itself goes through as usual; what is missing is its audit row.
TEST_F(CodesScreenTest, WithAuditingOffNoAuditRowIsWritten) {
    gAuditTrailOn = false;
    execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('PICC', 'Peripheral line')"));
    frmCodesHeader& s = open(QStringLiteral("linetypes"));
    deleteCode(QStringLiteral("PICC"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LineTypes")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    // The last row gone: Delete and Edit end disabled.
    EXPECT_FALSE(s.cmdDelete->isEnabled());
    EXPECT_FALSE(s.cmdEdit->isEnabled());
}

// Tries Delete and then Edit on one formula for several pairs of its two flags, because the flags
// lock the two actions separately.
TEST_F(CodesScreenTest, SystemUseRowsAreRefused) {
    struct Case {
        const char* systemUse;
        const char* vonClassifier;
        const char* deleteRefusal;   // nullptr: the confirmation is asked
        bool editRefused;
    };
    // With VONClassifier true, Delete is refused but Edit is allowed, and a Null SystemUse is
    // treated like a true one. With VONClassifier false or Null, a system row is locked against
    // both. A row with SystemUse false and no VONClassifier is free, so its first message is the
    // confirmation.
    const Case cases[] = {
        {"true", "true", "This code is for system use and cannot be deleted by the user.", false},
        {"null", "true", "This code is for system use and cannot be deleted by the user.", false},
        {"true", "false", "This code is for system use and cannot be deleted or changed by the user.", true},
        {"true", "null", "This code is for system use and cannot be deleted or changed by the user.", true},
        {"false", "null", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.systemUse) + "/" + c.vonClassifier);
        execute(QStringLiteral("delete from Formulas"));
        // The flags are put into the statement as SQL words, so "null" is stored as a real Null
        // and not as a text.
        execute(QStringLiteral("insert into Formulas (FormulaID, FormulaName, SystemUse, VONClassifier) values "
                               "('F1', 'Water', %1, %2)")
                    .arg(QString::fromLatin1(c.systemUse), QString::fromLatin1(c.vonClassifier)));
        open(QStringLiteral("formulas"));
        // The answer No matters just for the free row, where the question is asked: it keeps the
        // row, so the count of 1 at the end holds in every case.
        deleteCode(QStringLiteral("F1"), vbNo);
        ASSERT_EQ(messages().size(), 1u);
        if (c.deleteRefusal) {
            EXPECT_EQ(messages()[0].text, QString::fromLatin1(c.deleteRefusal));
            EXPECT_EQ(messages()[0].title, QStringLiteral("Warning Message"));
        } else {
            EXPECT_EQ(messages()[0].title, QStringLiteral("Delete Confirmation"));
        }
        // Cleared so that the next count covers the Edit press alone. Edit works on the row that
        // deleteCode has made current.
        messages().clear();
        screen->cmdEdit_Click();
        EXPECT_EQ(messages().size(), c.editRefused ? 1u : 0u);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Formulas")), 1);
    }
}

// Uses of a task code are looked for in a fixed order, and the first table found is named. The
// three codes stand for a use in two tables, a use in one, and no use that counts.
TEST_F(CodesScreenTest, ATaskCodeInUseNamesTheFirstTableThatUsesIt) {
    execute(QStringLiteral("insert into TaskCodes (TaskCodeID, TaskDescription) values "
                           "('T1', 'Hearing screen'), ('T2', 'Eye exam'), ('T3', 'Car seat')"));
    test::storeInfant(cn(), QStringLiteral("NICU1"), 5);
    // T1 is held twice, by rule 1 as its qualifier and by a task below, so its refusal shows that
    // the reminder rules are looked at before the tasks.
    execute(QStringLiteral("insert into TaskReminderRules (TaskReminderRuleID, OrgID, TaskCodeID, TaskCodeQualifierID) "
                           "values (1, 'NICU1', 'General task', 'T1'), (2, 'NICU1', 'T3', null)"));
    // T2 is used by a task and by no rule, which takes the check past the rules to its second
    // table.
    execute(QStringLiteral("insert into Tasks (OrgID, TaskID, PatientID, TaskCodeID) values "
                           "('NICU1', 1, 5, 'T1'), ('NICU1', 2, 5, 'T2')"));
    // T3 has two result codes and T2 has one, so one must be left once T3 is gone.
    execute(QStringLiteral("insert into TaskResultCodes (TaskCodeID, TaskResultCodeID, TaskResultDescription) values "
                           "('T3', 1, 'Passed'), ('T3', 2, 'Failed'), ('T2', 1, 'Done')"));
    open(QStringLiteral("taskcodes"));
    deleteCode(QStringLiteral("T1"));
    // The confirmation comes first and the refusal second: the check for uses speaks after the
    // user has said Yes.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].title, QStringLiteral("Delete"));
    EXPECT_EQ(messages()[1].buttons, int(vbOKOnly));
    EXPECT_EQ(messages()[1].text,
              QStringLiteral("The code you are attempting to delete is being used in one or more records in the Task "
                             "Reminder Rules table.\r\n\r\nYou must delete those records before you can delete this "
                             "code.   You could also deactivate this code which will keep it in the database but will "
                             "not allow it to be used in the future."));
    messages().clear();
    deleteCode(QStringLiteral("T2"));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].text, longRefusal(QStringLiteral("General Tasks table.")));
    // Both refusals left the three codes in place and wrote no audit row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskCodes")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);

    // A task code named by a rule only as its own task code is no reference; its result codes go with it.
    messages().clear();
    deleteCode(QStringLiteral("T3"));
    // A single message is the confirmation, so no refusal followed.
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskCodes where TaskCodeID = 'T3'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskResultCodes")), 1);
    // Counted for TaskCodes by name, so the expectation says nothing about audit rows of the
    // result codes.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'TaskCodes'")), 1);
}

// Each table's delete check: a referring row refuses with the table's message and keeps the code.
TEST_F(CodesScreenTest, ACodeInUseIsRefusedWithItsTablesMessage) {
    // The tail begins with " record." because it is joined to the name of the culture, as in
    // "Urine Culture record.".
    const QString pathogenTail =
        QStringLiteral(" record.\r\n\r\n This Pathogen cannot be deleted.  However, it can be deactivated which will keep "
                       "it in the database but will not allow it to be used in the future.");
    // One use of one code: the table key to open, the code to delete, the statements that store
    // the code with its use, and the full refusal expected.
    struct Case {
        const char* key;
        const char* code;
        QString setup;
        QString message;
    };
    // Where a code has two uses, the message shows which is checked first: stays before discharges
    // for department NICU, urine before blood for ECOLI, infant referrals before referral
    // organizations for EI. PEDS has no stay, so its check gets as far as the discharges. Uses
    // stored under OTHER show that counties, pathogens, races, formulas and maternal screen
    // results are held by another site's rows too. The code O'Brien has a quote, which must reach
    // the queries as part of the value.
    const Case cases[] = {
        {"countycodes", "C1",
         "insert into CountyCodes (CountyID, CountyName) values ('C1', 'Kent');"
         "insert into PregnancyMotherDemog (OrgID, PregnancyID, MotherAddrCounty) values ('OTHER', 1, 'C1')",
         QStringLiteral("The code you are attempting to delete is being used in one or more records in the Mother "
                        "Demographics table.\r\n\r\nYou must change those records before you can delete this code.  "
                        "Or, you can deactivate this code so it cannot be used in the future.")},
        {"departments", "NICU",
         "insert into Departments (OrgID, DepartmentID, DeptName) values ('NICU1', 'NICU', 'Neonatal');"
         "insert into InfantDepartmentStays (OrgID, PatientID, AdmitID, InfantDepartmentStayID, DepartmentID) "
         "values ('NICU1', 1, 1, 1, 'NICU');"
         "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargedToDeptID) values ('NICU1', 1, 1, 'NICU')",
         QStringLiteral("The department you are attempting to delete is being used in one or more department stay "
                        "records.\r\n\r\n This department cannot be deleted, but can be deactivated which will keep it "
                        "in the database but will not allow it to be used in the future.")},
        {"departments", "PEDS",
         "insert into Departments (OrgID, DepartmentID, DeptName) values ('NICU1', 'PEDS', 'Pediatrics');"
         "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargedToDeptID) values ('NICU1', 2, 1, 'PEDS')",
         QStringLiteral("The department you are attempting to delete is being used in one or more discharge "
                        "records.\r\n\r\n This department cannot be deleted, but can be deactivated which will keep it "
                        "in the database but will not allow it to be used in the future.")},
        {"pathogens", "ECOLI",
         "insert into Pathogens (PathogenID, Description) values ('ECOLI', 'E. coli');"
         "insert into BloodCultureResults (OrgID, CultureResultID, PatientID, PathogenID) values ('NICU1', 1, 1, 'ECOLI');"
         "insert into UrineCultureResults (OrgID, CultureResultID, PatientID, PathogenID) values ('NICU1', 1, 1, 'ECOLI')",
         QStringLiteral("The Pathogen you are attempting to delete is being used in one or more Urine Culture") +
             pathogenTail},
        {"pathogens", "GBS",
         "insert into Pathogens (PathogenID, Description) values ('GBS', 'Group B strep');"
         "insert into TrachealAspirateCultureResults (OrgID, CultureResultID, PatientID, PathogenID) "
         "values ('OTHER', 1, 1, 'GBS')",
         QStringLiteral("The Pathogen you are attempting to delete is being used in one or more Tracheal Aspirate "
                        "Culture") +
             pathogenTail},
        {"ethnics", "H",
         "insert into Ethnics (EthnicID, EthnicName) values ('H', 'Hispanic');"
         "insert into Mothers (OrgID, MotherID, EthnicID) values ('NICU1', 1, 'H')",
         longRefusal(QStringLiteral("Mothers table."))},
        {"supportservices", "HV",
         "insert into SupportServices (SupportServiceID, Name) values ('HV', 'Home visits');"
         "insert into LongTermProviders (LongTermProviderID, Name, SupportServiceID) values ('P1', 'Agency', 'HV')",
         QStringLiteral("The code you are attempting to delete is being used in one or more records in the Referral "
                        "Organizations setup.\r\n\r\nYou must delete those records before you can delete this code.")},
        {"supportservices", "EI",
         "insert into SupportServices (SupportServiceID, Name) values ('EI', 'Early intervention');"
         "insert into InfantReferrals (OrgID, InfantReferralID, PatientID, SupportServiceID) values ('NICU1', 1, 1, 'EI');"
         "insert into LongTermProviders (LongTermProviderID, Name, SupportServiceID) values ('P2', 'Agency', 'EI')",
         longRefusal(QStringLiteral("Infant Referrals table."))},
        {"races", "W",
         "insert into Races (RaceID, RaceName) values ('W', 'White');"
         "insert into Mothers (OrgID, MotherID, RaceID) values ('OTHER', 1, 'W')",
         longRefusal(QStringLiteral("Mothers table."))},
        {"medicationroutes", "IV",
         "insert into MedicationRoutes (MedicationRouteCode, Description) values ('IV', 'Intravenous');"
         "insert into InfantMedications (OrgID, MedicationGivenID, PatientID, MedicationRouteID) values ('NICU1', 1, 1, 'IV')",
         longRefusal(QStringLiteral("Infant Medications table."))},
        {"linetypes", "UAC",
         "insert into LineTypes (LineTypeID, Description) values ('UAC', 'Umbilical arterial');"
         "insert into InfantLines (OrgID, InfantLineID, PatientID, LineTypeID) values ('NICU1', 1, 1, 'UAC')",
         longRefusal(QStringLiteral("InfantLines table."))},
        {"formulas", "F1",
         "insert into Formulas (FormulaID, FormulaName, SystemUse) values ('F1', 'Standard', false);"
         "insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, DietID) values ('OTHER', 1, 1, 'F1')",
         QStringLiteral("The code you are attempting to delete is being used in one or more records in the Nursing "
                        "Intakes Flowsheet.\r\n\r\nYou must change those records before you can delete this code.   You "
                        "could also deactivate this code which will keep it in the database but will not allow it to "
                        "be used in the future.")},
        {"feedingmethods", "G",
         "insert into FeedingMethods (FeedingMethodID, Description) values ('G', 'Gavage');"
         "insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, MethodID) values ('NICU1', 2, 1, 'G')",
         QStringLiteral("The Feeding method you are attempting to delete is being used in one or more flowsheet feeding "
                        "records.\r\n\r\n This Feeding method cannot be deleted.  However, it can be deactivated which "
                        "will keep it in the database but will not allow it to be used in the future.")},
        {"matscreenresults", "POS",
         "insert into MaternalScreenResults (MatScreenResultsID, Description) values ('POS', 'Positive');"
         "insert into InfMaternalScreens (OrgID, PregnancyID, MaternalScreensID, ResultID) values ('OTHER', 1, 'HIV', 'POS')",
         QStringLiteral("The Result you are attempting to delete is being used in one or more Maternal Screenings "
                        "record.\r\n\r\n This Result cannot be deleted.  However, it can be deactivated which will keep "
                        "it in the database but will not allow it to be used in the future.")},
        {"labpanelsetup", "O'Brien",
         "insert into LabPanels (LabPanelID, Description) values ('O''Brien', 'Odd panel');"
         "insert into LabCodePanelDetail (QXLTableName, QXLColumnName, LabPanelID) values ('CBC', 'WBC', 'O''Brien')",
         QStringLiteral("The Lab Panel you are attempting to delete is being used in one or more Lab Code "
                        "record.\r\n\r\n This Lab Panel cannot be deleted. ")},
    };
    // The infants, stays and pregnancy the referring rows belong to.
    test::storeAdmission(cn(), QStringLiteral("NICU1"), 1, 1);
    // The discharge of the PEDS case names admission 2; the NICU case uses admission 1.
    test::storeAdmission(cn(), QStringLiteral("NICU1"), 2, 1);
    test::storeInfant(cn(), QStringLiteral("OTHER"), 1);
    test::storePregnancy(cn(), QStringLiteral("OTHER"), 1);
    // The cases share one database and leave their rows behind, so their keys must not meet. That
    // is why the two intake rows are numbered 1 and 2, and the two referral organizations are P1
    // and P2.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.code);
        // The setup is cut at semicolons and run piece by piece, so no stored value may contain
        // one.
        for (const QString& statement : c.setup.split(u';')) execute(statement);
        // Comparing with the count before the press keeps the check true whatever earlier cases
        // left in the audit table.
        const long before = count(QStringLiteral("select count(*) from AuditTrail"));
        frmCodesHeader& s = open(QString::fromLatin1(c.key));
        deleteCode(QString::fromLatin1(c.code));
        ASSERT_EQ(messages().size(), 2u);
        EXPECT_EQ(messages()[1].text, c.message);
        EXPECT_EQ(messages()[1].title, QStringLiteral("Delete"));
        // The refused code must still be in the grid, not just in its table.
        EXPECT_EQ(s.Tgrid1->findRow(0, QString::fromLatin1(c.code)) >= 0, true);
        EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), before);
        // The screen's own flag ends False after a refusal, which a later change to the checks
        // must keep.
        EXPECT_FALSE(s.mDeleteAllowed);
    }
}

// Departments and feeding methods are checked against the user's own site, NICU1. The same kinds
// of use that refuse a delete there do not refuse it when they are stored under OTHER.
TEST_F(CodesScreenTest, UsesAtAnotherSiteDoNotHoldSiteScopedCodes) {
    test::storeAdmission(cn(), QStringLiteral("OTHER"), 1, 1);
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values ('NICU1', 'NICU', 'Neonatal')"));
    execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, PatientID, AdmitID, InfantDepartmentStayID, DepartmentID) "
                           "values ('OTHER', 1, 1, 1, 'NICU')"));
    execute(QStringLiteral("insert into FeedingMethods (FeedingMethodID, Description) values ('G', 'Gavage')"));
    execute(QStringLiteral("insert into NrsIntakes (OrgID, NrsIntakesID, PatientID, MethodID) values ('OTHER', 1, 1, 'G')"));
    open(QStringLiteral("departments"));
    // If the other site's stay were counted, this press would end in the refusal for department
    // stays and the count below would be 1.
    deleteCode(QStringLiteral("NICU"));
    open(QStringLiteral("feedingmethods"));
    deleteCode(QStringLiteral("G"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Departments")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FeedingMethods")), 0);
    // The other site's stay is left as it was, still naming the department code.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDepartmentStays")), 1);
}

// A department's classification links are shared by every site that has its code: deleting it at
// one site leaves them while another still has it.
TEST_F(CodesScreenTest, ADepartmentsClassificationsStayWhileAnotherSiteHasItsCode) {
    // The third case has the other site's code in small letters: it still counts as the same code,
    // so the comparison must ignore case. Another code at that site, such as PEDS, does not keep
    // the links.
    const struct {
        const char* name;
        const char* otherSite;   // the other site's department, or nullptr
        int linksLeft;           // of the two NICU links
    } cases[] = {
        {"only this site", nullptr, 0},
        {"the other site has the code", "NICU", 2},
        {"the other site has it in other letters", "nicu", 2},
        {"the other site has another code", "PEDS", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied for each case, or the departments and links of the one before
        // would be counted again.
        execute(QStringLiteral("delete from Departments"));
        execute(QStringLiteral("delete from CodeClassifications"));
        execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values ('NICU1', 'NICU', 'Neonatal')"));
        if (c.otherSite)
            execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values ('OTHER', $1, 'Theirs')"),
                    {QString::fromLatin1(c.otherSite)});
        // The classifiers are not emptied between cases, so from the second case on they are
        // already there; without the conflict clause this insert would fail.
        execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1'), ('C2') on conflict do nothing"));
        // The third link has the same value but belongs to a formula, so it must outlast the
        // delete in all four cases.
        execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                               "('C1', 'Departments', 'NICU'), ('C2', 'Departments', 'NICU'), ('C1', 'Formulas', 'NICU')"));
        open(QStringLiteral("departments"));
        deleteCode(QStringLiteral("NICU"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from Departments where OrgID = 'NICU1'")), 0);
        // The other site's department must stay, even when it has the very code that is deleted
        // here.
        EXPECT_EQ(count(QStringLiteral("select count(*) from Departments where OrgID = 'OTHER'")), c.otherSite ? 1 : 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications where CodeType = 'Departments'")),
                  c.linksLeft);
        EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications where CodeType = 'Formulas'")), 1);
    }
}

// What happens to a code's translations depends on a setting: with the lab interface in use they
// refuse the delete, otherwise they go along with the code. The same rows are tried both ways.
TEST_F(CodesScreenTest, AToxicologyCodesTranslationsGoWithItUnlessTheLabInterfaceIsUsed) {
    execute(QStringLiteral("insert into ToxScreenCodes (ToxScreenCodeID, Description) values ('COC', 'Cocaine')"));
    // L1 and L2 translate the code for the drug-screen form. L3 has the same name for another
    // form, so it does not belong to the code.
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable) values "
                           "('L1', 'COC', 'frmDrugScreen'), ('L2', 'COC', 'frmDrugScreen'), ('L3', 'COC', 'frmCBC')"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1') on conflict do nothing"));
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'ToxScreenCodes', 'COC')"));
    // The setting is held as the text True or False, not as a Boolean.
    settings->insert(QStringLiteral("CorvantaLabs"), QStringLiteral("True"));
    open(QStringLiteral("toxscreencodes"));
    deleteCode(QStringLiteral("COC"));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].text,
              QStringLiteral("The code you are attempting to delete is being used in one or more records in the "
                             "Interface Translation table.\r\n\r\nYou must delete those records before you can delete "
                             "this code."));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabNames")), 3);

    settings->insert(QStringLiteral("CorvantaLabs"), QStringLiteral("False"));
    // The screen is opened anew under the changed setting. That also clears the messages, so the
    // count of 1 below is the confirmation alone.
    open(QStringLiteral("toxscreencodes"));
    deleteCode(QStringLiteral("COC"));
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ToxScreenCodes")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 0);
    // Only the drug-screen screen's translations go.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(LabType, ',') from LabNames")).toString(), QStringLiteral("L3"));
}

// An in-use check that cannot look (a table held by another workstation) refuses: nothing goes.
TEST_F(CodesScreenTest, ACheckThatCannotRunRefusesTheDelete) {
    execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('PICC', 'Peripheral')"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1') on conflict do nothing"));
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'LineTypes', 'PICC')"));
    frmCodesHeader& s = open(QStringLiteral("linetypes"));
    // The second connection holds its lock in an open transaction, so it must outlive the press.
    auto other = otherWorkstation();
    other->BeginTrans();
    // This lock mode shuts out even plain reads, so the check for uses in InfantLines has to wait.
    // A weaker lock would let it read the table and find nothing.
    other->exec(QStringLiteral("lock table InfantLines in access exclusive mode"));
    // The wait for the held table is cut short only for the press.
    const int usual = cn().CommandTimeout();
    // With the usual timeout the press would wait longer for the held table before it gave up.
    cn().setCommandTimeout(1);
    deleteCode(QStringLiteral("PICC"));
    cn().setCommandTimeout(usual);
    // The lock is let go once the press is over, so nothing later has to wait for InfantLines.
    other->RollbackTrans();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].text,
              QStringLiteral("The information is in use at another workstation.  Please try again in a moment."));
    // InfantLines has no use of this code, so the delete would have gone through had the check
    // been able to look. A check without an answer counts as a refusal, and the code, its link and
    // the audit table stay untouched.
    EXPECT_EQ(count(QStringLiteral("select count(*) from LineTypes")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    EXPECT_FALSE(s.mDeleteAllowed);
}

TEST_F(CodesScreenTest, ACountysDeleteRowCarriesItsKey) {
    execute(QStringLiteral("insert into CountyCodes (CountyID, CountyName) values ('C7', 'Kent')"));
    open(QStringLiteral("countycodes"));
    deleteCode(QStringLiteral("C7"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from CountyCodes")), 0);
    // The key is stored twice, once bare and once with its column name, and both are compared in
    // one text.
    EXPECT_EQ(scalar(QStringLiteral("select tableKey || '|' || TableKeyLiterals from AuditTrail")).toString(),
              QStringLiteral("C7|CountyID:  C7   "));
    // The key is kept out of the list of changes, which holds the other columns.
    EXPECT_FALSE(scalar(QStringLiteral("select listchanges from AuditTrail")).toString().contains(QStringLiteral("C7")));
}

// The translations go with the code and each has its delete row; a code the database then
// refuses to delete keeps them.
TEST_F(CodesScreenTest, AToxicologyCodesTranslationsAreAuditedAndStayWhenItsDeleteFails) {
    // One code is for the delete that works and one for the delete that fails. The lab setting is
    // not touched here, and the translations go along as they do when it is False.
    execute(QStringLiteral("insert into ToxScreenCodes (ToxScreenCodeID, Description) values ('THC', 'Cannabis'), "
                           "('OPI', 'Opiates')"));
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable) values "
                           "('L1', 'THC', 'frmDrugScreen'), ('L2', 'OPI', 'frmDrugScreen'), ('L3', 'OPI', 'frmDrugScreen')"));
    open(QStringLiteral("toxscreencodes"));
    deleteCode(QStringLiteral("THC"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabNames where LabName = 'THC'")), 0);
    // The rows are joined in the order of their table names, so the result does not depend on
    // which audit row was written first. The translation's row has its LabType, L1, as the key.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(TableName || ':' || UpdateType || ':' || tableKey, ',' "
                                    "order by TableName) from AuditTrail")).toString(),
              QStringLiteral("LabNames:Del:L1,ToxScreenCodes:Del:THC"));

    // Emptied so that the zero at the end speaks for the second delete alone.
    execute(QStringLiteral("delete from AuditTrail"));
    // The trigger lets the checks for uses pass and fails the delete of the code's row itself.
    // Whatever the press did before or around that step must then be undone.
    execute(QStringLiteral("create function refuse_delete() returns trigger language plpgsql as "
                           "$$ begin raise exception 'still referenced'; end $$"));
    execute(QStringLiteral("create trigger no_delete before delete on ToxScreenCodes for each row "
                           "execute function refuse_delete()"));
    open(QStringLiteral("toxscreencodes"));
    deleteCode(QStringLiteral("OPI"));
    ASSERT_EQ(messages().size(), 2u);
    // The start of the message names the code; the rest of it is left open here.
    EXPECT_TRUE(messages()[1].text.startsWith(QStringLiteral("The code with ID OPI was not deleted.")));
    // Both translations of OPI are back and no audit row is left, so they share one transaction
    // with the code's row. Deleting them on their own would lose them here.
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabNames where LabName = 'OPI'")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// Unlike the other codes, a classifier in use is not refused outright: a second question offers to
// delete its classifications with it. The test answers that question No, then Yes.
TEST_F(CodesScreenTest, AClassifierInUseAsksAndTakesItsClassificationsAlong) {
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description) values ('C1', 'Census')"));
    // C1 is already stored by the line above, so this adds C2 alone and the table holds two
    // classifiers.
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1'), ('C2') on conflict do nothing"));
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'Races', 'W'), ('C1', 'Races', 'B'), ('C1', 'Formulas', 'F1'), ('C2', 'Races', 'W')"));
    open(QStringLiteral("codeclassifiers"));
    // Two answers are queued here and deleteCode adds a Yes of its own. The confirmation gets Yes
    // and the question No. The answer left over is a Yes, like all those queued for the next
    // press, so it does not disturb that press.
    scriptedUi().answer(vbYes);
    scriptedUi().answer(vbNo);
    deleteCode(QStringLiteral("C1"));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].title, QStringLiteral("Delete Error Message"));
    EXPECT_EQ(messages()[1].buttons, int(vbYesNo));
    EXPECT_TRUE(messages()[1].text.startsWith(
        QStringLiteral("The classification code you are attempting to delete is being used to classify the following "
                       "type of codes: ")));
    // The types are looked for one by one, which leaves their order open here. The comma shows
    // that more than one type is listed.
    EXPECT_TRUE(messages()[1].text.contains(QStringLiteral("Races")));
    EXPECT_TRUE(messages()[1].text.contains(QStringLiteral(", ")));
    EXPECT_TRUE(messages()[1].text.endsWith(QStringLiteral("\r\n\r\n Do you want to proceed with the delete?")));
    // A No to the second question stops the whole delete, although the first was answered Yes.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifiers")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 4);

    scriptedUi().answer(vbYes);
    scriptedUi().answer(vbYes);
    deleteCode(QStringLiteral("C1"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifiers")), 1);
    // The three links of C1 are gone and the one of C2 is left, although it classifies the same
    // race as one of them.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'CodeClassifiers'")), 1);
}

TEST_F(CodesScreenTest, TheGridsColumnsNameTheAuditedColumnsOfRaces) {
    // The added column is in the table but not in the grid. The audit row must take its columns
    // from the grid, so "not shown" may not turn up in it.
    execute(QStringLiteral("alter table Races add column Notes citext"));
    execute(QStringLiteral("insert into Races (RaceID, RaceName, Notes) values ('A', 'Asian', 'not shown')"));
    open(QStringLiteral("races"));
    deleteCode(QStringLiteral("A"));
    // Compared as a whole, so the order of the columns counts as well. RaceID is missing because
    // it is the key, and Notes because the grid lacks it. Active was not given in the insert, so
    // its 1 is the column's default. The two Null columns read as a blank.
    EXPECT_EQ(scalar(QStringLiteral("select listchanges from AuditTrail")).toString(),
              QStringLiteral("RaceName") + kMu + QStringLiteral("Asian") + kMu + QStringLiteral("Active") + kMu +
                  QStringLiteral("1") + kMu + QStringLiteral("UpdatedBy") + kMu + QStringLiteral(" ") + kMu +
                  QStringLiteral("UpdatedOn") + kMu + QStringLiteral(" ") + kMu);
    EXPECT_EQ(scalar(QStringLiteral("select TableKeyLiterals from AuditTrail")).toString(), QStringLiteral("RaceID:  A   "));
}

TEST_F(CodesScreenTest, AWorkloadRowIsDeletedAsConfirmed) {
    // The IDs are 1 and 3, so the ID of the second row differs from its place in the list, and a
    // delete by position would not pass for one by ID.
    execute(QStringLiteral("insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode) values "
                           "(1, 'NICU1', 'rt', 'Vent check'), (3, 'NICU1', 'rt', 'Airway')"));
    open(QStringLiteral("workloadsrt"));
    // The ID is a number in the table, but the grid is searched by its shown text.
    deleteCode(QStringLiteral("3"));
    EXPECT_EQ(messages()[0].text, QStringLiteral("Are you sure you want to delete Code with ID 3?"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(ID::text, ',') from DepartmentRecordsReference")).toString(),
              QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("select tableKey from AuditTrail where TableName = 'DepartmentRecordsReference'"))
                  .toString(),
              QStringLiteral("3"));
}

// Lab panels do not follow the auditing switch: the row is written with the switch off, where the
// line type deleted under the same setting above gets none.
TEST_F(CodesScreenTest, ALabPanelDeleteIsAuditedEvenWithAuditingOff) {
    gAuditTrailOn = false;
    execute(QStringLiteral("insert into LabPanels (LabPanelID, Description, LOINC) values ('LYTES', 'Electrolytes', '24326-1')"));
    open(QStringLiteral("labpanelsetup"));
    deleteCode(QStringLiteral("LYTES"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabPanels")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select UpdateType from AuditTrail where TableName = 'LabPanels'")).toString(),
              QStringLiteral("Del"));
    // A code table's change belongs to no patient, so the column stays Null.
    EXPECT_TRUE(scalar(QStringLiteral("select PatientID from AuditTrail")).isNull());
}

TEST_F(CodesScreenTest, NewLabPanelAnswersHonestlyUntilItsEditorExists) {
    open(QStringLiteral("labpanelsetup"));
    screen->cmdAdd_Click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("The screen frmLabPanelDetail is not available in this version."));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LabPanels")), 0);
    // The press must not leave the recordset on a half-made new row, which a later save or move
    // could write to the table.
    EXPECT_EQ(screen->tableRecordset().EditMode(), adEditNone);
}

// A delete is all or nothing: when the row cannot go, neither do its links nor its audit row.
TEST_F(CodesScreenTest, ARowThatCannotBeDeletedKeepsItsLinksAndWritesNoAuditRow) {
    // Two line types, because each part of the test needs a row of its own: PICC for the row that
    // is already gone and UVC for the one the database refuses to delete.
    execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('PICC', 'Peripheral'), ('UVC', 'Umbilical')"));
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('C1') on conflict do nothing"));
    execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                           "('C1', 'LineTypes', 'PICC'), ('C1', 'LineTypes', 'UVC')"));
    frmCodesHeader& s = open(QStringLiteral("linetypes"));

    // Another workstation deleted the row first.
    otherWorkstation()->exec(QStringLiteral("delete from LineTypes where LineTypeID = 'PICC'"));
    // The grid was read before the other workstation's delete, so it still shows PICC and the row
    // can be selected.
    deleteCode(QStringLiteral("PICC"));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; "
                             "requiring your changes to be cancelled.\r\n\r\nWhen you press OK, your screen will be "
                             "updated with the most current information."));
    EXPECT_EQ(messages()[1].title, QStringLiteral("Error Message"));
    // The other workstation removed just the line type, so PICC's link was still there for this
    // press to delete. It is still there afterwards, which shows that the failed delete took
    // nothing with it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    // The list has been read again and shows UVC alone.
    EXPECT_EQ(s.Tgrid1->rowCount(), 1);

    // The database refuses the row delete: reported, and nothing of the delete stays.
    execute(QStringLiteral("create function refuse_delete() returns trigger language plpgsql as "
                           "$$ begin raise exception 'line type still referenced'; end $$"));
    execute(QStringLiteral("create trigger no_delete before delete on LineTypes for each row execute function refuse_delete()"));
    // The same screen is used again without open, so the messages must be cleared by hand for the
    // count of 2 to hold.
    messages().clear();
    deleteCode(QStringLiteral("UVC"));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].title, QStringLiteral("Error Message"));
    EXPECT_TRUE(messages()[1].text.startsWith(QStringLiteral("The code with ID UVC was not deleted.")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LineTypes")), 1);
    // The link of UVC has survived its failed delete, next to the one left over from PICC.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// A delete removes only the row its user saw: one another workstation changed
// since the list was read is refused as an edit is, and the delete audit row
// of a row read as stored holds the values deleted.
TEST_F(CodesScreenTest, ARowChangedSinceItWasReadIsNotDeletedAndTheAuditRowHoldsWhatIsDeleted) {
    execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('UVC', 'Umbilical venous A'), "
                           "('PICC', 'Peripheral line')"));
    open(QStringLiteral("linetypes"));
    // The change comes after the list was read, so the screen still holds the old description
    // while the table has the new one.
    otherWorkstation()->Execute(
        QStringLiteral("update LineTypes set Description = 'Umbilical venous catheter' where LineTypeID = 'UVC'"));

    deleteCode(QStringLiteral("UVC"));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].text, QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to "
                                                 "the same information; requiring your changes to be cancelled.\r\n\r\n"
                                                 "When you press OK, your screen will be updated with the most current "
                                                 "information."));
    // The other workstation's text must still be stored: the refused delete neither removed the
    // row nor wrote the old values back.
    EXPECT_EQ(count(QStringLiteral("select count(*) from LineTypes where LineTypeID = 'UVC' "
                                   "and Description = 'Umbilical venous catheter'")),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);

    // The list read again shows the new name; now the delete goes, audited with it.
    messages().clear();
    deleteCode(QStringLiteral("UVC"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from LineTypes where LineTypeID = 'UVC'")), 0);
    // The test stops here on any other count, because the next query reads the audit table without
    // a condition.
    ASSERT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'Del'")), 1);
    const QString changes = scalar(QStringLiteral("select listchanges from AuditTrail")).toString();
    // The audit row must hold the text that was stored when the row went, not the one the screen
    // first read.
    EXPECT_TRUE(changes.contains(QStringLiteral("Umbilical venous catheter"))) << changes.toStdString();
    EXPECT_FALSE(changes.contains(QStringLiteral("Umbilical venous A"))) << changes.toStdString();
}

// A use of the code stored by another workstation after the screen's check
// keeps the code: the delete looks again under the row's lock, refuses with
// the check's own words and writes nothing.
TEST_F(CodesScreenTest, ACodeUsedMeanwhileIsNotDeleted) {
    execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('UVC', 'Umbilical venous')"));
    // The infant is at site A1 while the screen works for NICU1, so the use that stops this delete
    // is another site's. Line types are shared, and their check looks at every site.
    test::storeInfant(cn(), QStringLiteral("A1"), 7);
    open(QStringLiteral("linetypes"));
    // The other transaction locks the code's row and stores a use that is not yet committed. The
    // screen's first check cannot see that use and finds the code free; the delete then has to
    // wait for the locked row. Once the other side commits, the use can be seen, and the second
    // look finds it.
    test::HeldTransaction other(mDatabase,
                                QStringLiteral("select 1 from LineTypes where LineTypeID = 'UVC' for update; "
                                               "insert into InfantLines (OrgID, InfantLineID, PatientID, LineTypeID) "
                                               "values ('A1', 1, 7, 'UVC')"));
    // The number must be that of the connection the screen deletes on, so it is asked for on that
    // connection. The other side commits when it sees this one waiting; a wrong number would leave
    // it with nothing to watch.
    other.commitOnceWaiting(DE1().CNN1.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong());
    deleteCode(QStringLiteral("UVC"));
    // If the delete had not waited, the messages below would come from the first check and prove
    // nothing about the second.
    EXPECT_TRUE(other.finish()) << "the delete did not wait for the other workstation's";

    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].title, QStringLiteral("Delete"));
    EXPECT_TRUE(messages()[1].text.startsWith(QStringLiteral(
        "The code you are attempting to delete is being used in one or more records in the InfantLines table.")))
        << messages()[1].text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from LineTypes where LineTypeID = 'UVC'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// A classifier's delete asks about the classifications it finds; one stored
// at another workstation while the delete waits for the classifier's row
// (none found, or one the user was not asked about) keeps the classifier and
// every classification, told in the question's words.
TEST_F(CodesScreenTest, AClassificationStoredWhileTheDeleteWaitsKeepsTheClassifier) {
    execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description) values ('C1', 'Census')"));
    execute(QStringLiteral("insert into Infants (OrgID, PatientID) values ('A1', 7)"));
    open(QStringLiteral("codeclassifiers"));
    // Asked for once, since the same connection serves both rounds.
    const qlonglong self = DE1().CNN1.exec(QStringLiteral("select pg_backend_pid()")).value(0, 0).toLongLong();
    // In the first round the screen finds no classification and has no question to ask. In the
    // second the user agrees to lose the Races one and is not told of the Infants one. Both must
    // end in the same refusal.
    for (const bool askedAboutOne : {false, true}) {
        SCOPED_TRACE(askedAboutOne ? "asked about another" : "none found");
        execute(QStringLiteral("delete from CodeClassifications"));
        if (askedAboutOne)
            execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                                   "('C1', 'Races', 'W')"));
        // The new classification is uncommitted while the screen looks for links, so it is not
        // among those the user is asked about. It can be seen after the wait for the classifier's
        // row.
        test::HeldTransaction other(mDatabase,
                                    QStringLiteral("select 1 from CodeClassifiers where CodeClassifierID = 'C1' for "
                                                   "update; insert into CodeClassifications (CodeClassifierID, "
                                                   "CodeType, CodeValue) values ('C1', 'Infants', '7')"));
        other.commitOnceWaiting(self);
        // The screen stays open for both rounds, so open does not clear the messages; the reset
        // does that here, before new answers are queued.
        scriptedUi().reset();
        if (askedAboutOne) scriptedUi().answer(vbYes);   // the confirmation, then the question
        deleteCode(QStringLiteral("C1"));
        // Without this wait the new classification would have been stored too late or too early,
        // and the round would not test what it is for.
        EXPECT_TRUE(other.finish()) << "the delete did not wait for the other workstation";

        ASSERT_FALSE(messages().empty());
        // The last message is read because their number differs: the second round has the extra
        // question between the confirmation and the refusal. The OK button alone shows that this
        // is a refusal and not the question again.
        EXPECT_EQ(messages().back().title, QStringLiteral("Delete"));
        EXPECT_EQ(messages().back().buttons, int(vbOKOnly));
        // The list holds the types found after the wait. Infants stands before Races although
        // Races was stored first, so the order is not that of storing.
        EXPECT_EQ(messages().back().text,
                  QStringLiteral("The classification code you are attempting to delete is being used to classify the "
                                 "following type of codes: ") +
                      (askedAboutOne ? QStringLiteral("Infants, Races") : QStringLiteral("Infants")) +
                      QStringLiteral(".  It was not deleted; press Delete again to be asked whether these "
                                     "classifications go with it."));
        EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifiers")), 1);
        // The Races link stays too, although the user had agreed to delete it: that Yes was given
        // for a shorter list, so it does not count for the new one.
        EXPECT_EQ(count(QStringLiteral("select count(*) from CodeClassifications")), askedAboutOne ? 2 : 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
    }
}

} // namespace
} // namespace tavrel

/*
 * Checks the audit routines against a real test database: the AuditTrail rows written when a
 * record is inserted, deleted or changed, and the AuditPatientDataEvents rows written under the
 * types V, P and C. The usual path of a test is to build a small table, open it as a recordset,
 * pass that to an audit routine and use the key it returns to read the written row back. The
 * routines also depend on state outside their arguments: the globals gUserID, gOrgID and
 * gCurrentPatientID, the fake settings, and texts or scopes kept from a previous call. The
 * fixtures therefore set those globals and settings first, and a test that needs other values
 * changes them just before the call.
 */
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/modRecordSetFunctions.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"

#include <QSysInfo>
#include <libpq-fe.h>

using namespace tavrel;
using test::ProgramEnded;
using test::scriptedUi;

namespace {

// Some expected lists below spell the separator as a literal µ, so those tests also pin the
// character itself, not only its use.
const QChar mu = kAuditSeparator;

// Builds a field list from its parts, each followed by the separator.
QString muList(std::initializer_list<const char*> parts) {
    QString list;
    for (const char* p : parts) list += QString::fromUtf8(p) + mu;
    return list;
}

// Base for the AuditTrail tests. It switches insert auditing on and sets the user and site that
// the routines fall back on when the caller names none.
class AuditRoutinesTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The tests keep this pointer and change entries in the middle of a run; the audit
        // routines see the new value at their next call.
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        // Stored as UpdateUser when the user argument is empty; a user passed by the caller takes
        // its place.
        gUserID = QStringLiteral("JD");
        // Selects the site's row when a mother or pregnancy is looked up by an id that two sites
        // share.
        gOrgID = QStringLiteral("A1");
    }

    // Replaces any table of that name with a fresh one.
    void createTable(const QString& name, const QString& columns) {
        // CASCADE also drops what depends on the old table, such as foreign keys and views, which
        // would otherwise make the drop fail.
        execute(QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE").arg(name));
        execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns));
    }

    RecordsetVar open(const QString& sql) {
        RecordsetVar rs;
        OpenRecordset(rs, sql);
        return rs;
    }

    // Reads one column of the audit row with this key. A missing row gives an invalid value, which
    // the deletion test relies on; a null column is tested with isNull. The column name is put
    // into the SQL text because a bind parameter can't stand for an identifier.
    QVariant audit(std::int32_t myKey, const char* column) {
        return scalar(QStringLiteral("select %1 from AuditTrail where MyKey = $1").arg(QLatin1String(column)), {myKey});
    }
    long auditRows() { return scalar(QStringLiteral("select count(*) from AuditTrail")).toInt(); }

    // A lab-style table whose key order differs from its column order.
    void createWeights() {
        // The columns begin EntryID, PatientID, OrgID while the key runs OrgID, PatientID,
        // EntryID. That tells the two key orders apart: a delete row gives A1, 12, 7 and a change
        // row gives 7, 12, A1.
        createTable(QStringLiteral("Weights"),
                    QStringLiteral("EntryID integer, PatientID integer, OrgID citext, Weight integer, Comments citext, "
                                   "Name citext, Flag boolean, UpdatedBy citext, UpdatedOn timestamp(3), "
                                   "VerifiedBy citext, VerifiedOn timestamp(3), ReminderIDGenerated integer, "
                                   "PRIMARY KEY (OrgID, PatientID, EntryID)"));
        // Name and Flag are left null on purpose, because a null text and a null boolean are
        // written differently in a delete list.
        execute(QStringLiteral("insert into Weights values (7, 12, 'A1', 1250, 'stable', null, null, 'nurse', "
                               "'2024-03-05 14:05', 'doc', '2024-03-05 15:00', 9)"));
    }
    // The columns are named one by one because the change lists follow the order of the
    // recordset's fields, and the expected texts depend on it.
    const QString kWeightsSelect = QStringLiteral(
        "select EntryID, PatientID, OrgID, Weight, Comments, Name, Flag, UpdatedBy, UpdatedOn, VerifiedBy, VerifiedOn, "
        "ReminderIDGenerated from Weights");

    // Points to the table that installFakeSettings returns; it is null until SetUp has run and is
    // not deleted here.
    QHash<QString, QVariant>* settings = nullptr;
};

// The three key columns, VerifiedBy, VerifiedOn and ReminderIDGenerated are missing from the list
// although all of them hold values. UpdatedBy and UpdatedOn stay in, unlike in an insert row.
TEST_F(AuditRoutinesTest, DeleteListsEveryFieldButKeysVerificationAndReminders) {
    createWeights();
    execute(QStringLiteral("update Weights set Comments = 'stable', Name = null, Flag = null"));
    auto rs = open(kWeightsSelect);
    const std::int32_t key = Audit_Insert_Or_Delete(*rs, QStringLiteral("Weights"), 12, QStringLiteral("del"), QString());

    ASSERT_GT(key, 0);
    // The null Name reads as one space and the null Flag as False. The stored 14:05 comes out as
    // 2:05:00 PM.
    EXPECT_EQ(audit(key, "listchanges").toString(),
              muList({"Weight", "1250", "Comments", "stable", "Name", " ", "Flag", "False", "UpdatedBy", "nurse",
                      "UpdatedOn", "3/5/2024 2:05:00 PM"}));
    EXPECT_EQ(audit(key, "UpdateType").toString(), QStringLiteral("Del"));
    EXPECT_EQ(audit(key, "TableName").toString(), QStringLiteral("Weights"));
    EXPECT_EQ(audit(key, "PatientID").toInt(), 12);
    EXPECT_EQ(audit(key, "UpdateUser").toString(), QStringLiteral("JD"));
    // The stamp comes from the clock, so only its presence can be checked.
    EXPECT_FALSE(audit(key, "updateDateTime").isNull());
    // Key texts follow the key's own order, not the columns'.
    EXPECT_EQ(audit(key, "tableKey").toString(), QStringLiteral("A1127"));
    // Each key column gives its name, a colon, its value and a trailing space, while tableKey
    // joins the bare values with nothing between them: A1, 12 and 7 make A1127.
    EXPECT_EQ(audit(key, "TableKeyLiterals").toString(), QStringLiteral("OrgID: A1 PatientID: 12 EntryID: 7 "));
}

// The key columns of a table are cached after the first read, so a key changed by hand goes unseen
// until upgradeSchema makes the next call read it again.
TEST_F(AuditRoutinesTest, KeyColumnsAreReadAgainAfterASchemaUpgrade) {
    execute(QStringLiteral("create table KeyProbe (A int primary key, B int not null)"));
    // The name comes back in lower case because PostgreSQL folds identifiers that are not quoted.
    EXPECT_EQ(AuditKeyColumns(QStringLiteral("KeyProbe")), QStringList{QStringLiteral("a")});
    // keyprobe_pkey is the name PostgreSQL gives by default to the primary key of this table; the
    // key moves from A to B in one statement.
    execute(QStringLiteral("alter table KeyProbe drop constraint keyprobe_pkey, add primary key (B)"));
    EXPECT_EQ(AuditKeyColumns(QStringLiteral("KeyProbe")), QStringList{QStringLiteral("a")});   // read once per run
    upgradeSchema(cn());
    EXPECT_EQ(AuditKeyColumns(QStringLiteral("KeyProbe")), QStringList{QStringLiteral("b")});
}

TEST_F(AuditRoutinesTest, DeleteOfTwoFieldsGivesTheDocumentedList) {
    createTable(QStringLiteral("Growth"), QStringLiteral("GrowthID integer PRIMARY KEY, Weight integer, Comments citext"));
    execute(QStringLiteral("insert into Growth values (1, 1250, 'stable')"));
    auto rs = open(QStringLiteral("select GrowthID, Weight, Comments from Growth"));
    const auto key = Audit_Insert_Or_Delete(*rs, QStringLiteral("Growth"), 3, QStringLiteral("del"), QString());
    // GrowthID is the primary key and so is not listed. Each remaining field gives a name and a
    // value, and the list ends with a separator.
    EXPECT_EQ(audit(key, "listchanges").toString(), QStringLiteral("Weightµ1250µCommentsµstableµ"));

    execute(QStringLiteral("update Growth set Weight = null, Comments = ''"));
    rs = open(QStringLiteral("select GrowthID, Weight, Comments from Growth"));
    const auto key2 = Audit_Insert_Or_Delete(*rs, QStringLiteral("Growth"), 3, QStringLiteral("DELMRG"), QString());
    // A null number is written as one space, an empty text as nothing at all, so two separators
    // meet after Comments.
    EXPECT_EQ(audit(key2, "listchanges").toString(), QStringLiteral("Weightµ µCommentsµµ"));
    // The mode is matched without regard to case, but the stored code has its own fixed spelling.
    EXPECT_EQ(audit(key2, "UpdateType").toString(), QStringLiteral("DelMrg"));
}

// An insert list is shorter than a delete list: nulls, texts of spaces only and the update and
// verification stamps are left out. A false boolean is a real value and stays.
TEST_F(AuditRoutinesTest, InsertLeavesOutNullsBlankTextsAndUpdateStamps) {
    createWeights();
    // The condition matches no row, so the recordset has the fields of the table and nothing else
    // before AddNew starts a row.
    auto rs = open(kWeightsSelect + QStringLiteral(" where false"));
    rs->AddNew();
    (*rs)["OrgID"] = QStringLiteral("A1");
    (*rs)["PatientID"] = 12;
    (*rs)["Weight"] = 900;
    (*rs)["Comments"] = QStringLiteral("   ");
    (*rs)["Flag"] = false;
    (*rs)["UpdatedBy"] = QStringLiteral("nurse");
    (*rs)["VerifiedBy"] = QStringLiteral("doc");
    // The audit reads the pending row, before any Update. A patient id of 0 is stored as null, and
    // the user name is trimmed before it is stored.
    const auto key = Audit_Insert_Or_Delete(*rs, QStringLiteral("Weights"), 0, QString(), QStringLiteral("  ann "));

    EXPECT_EQ(audit(key, "listchanges").toString(), muList({"Weight", "900", "Flag", "False"}));
    EXPECT_EQ(audit(key, "UpdateType").toString(), QStringLiteral("Ins"));
    EXPECT_EQ(audit(key, "UpdateUser").toString(), QStringLiteral("ann"));
    EXPECT_TRUE(audit(key, "PatientID").isNull());
    // The key not yet assigned reads as a blank.
    EXPECT_EQ(audit(key, "tableKey").toString(), QStringLiteral("A112 "));
}

TEST_F(AuditRoutinesTest, ModesGiveTheirTypeCodes) {
    createWeights();
    auto rs = open(kWeightsSelect);
    struct ModeCase { const char* mode; const char* type; };
    // An empty mode or one of spaces counts as an insert. The other spellings show that case is
    // ignored while the merge variants keep their own codes.
    const ModeCase cases[] = {{"", "Ins"},        {"  ", "Ins"},      {"INS", "Ins"}, {"Ins", "Ins"},
                              {"InsMrg", "InsMrg"}, {"del", "Del"}, {"DELMRG", "DelMrg"}};
    for (const auto& c : cases) {
        const auto key = Audit_Insert_Or_Delete(*rs, QStringLiteral("Weights"), 12, QString::fromLatin1(c.mode), {});
        // The mode is printed on failure because the loop gives no other hint which case was
        // running.
        EXPECT_EQ(audit(key, "UpdateType").toString(), QString::fromLatin1(c.type)) << c.mode;
    }
}

TEST_F(AuditRoutinesTest, UnknownModeRaises4736AndWritesNothing) {
    createWeights();
    auto rs = open(kWeightsSelect);
    // The leading space in the second mode makes it unknown: only a wholly blank mode is forgiven,
    // and a mode with text in it is not trimmed. The third is refused because changes go through
    // Audit_Change.
    for (const char* mode : {"upd", " ins", "chg"}) {
        try {
            Audit_Insert_Or_Delete(*rs, QStringLiteral("Weights"), 12, QString::fromLatin1(mode), {});
            // Reached only when the call raised nothing.
            ADD_FAILURE() << mode;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), 4736);
            // The message puts a space between the mode and the closing quote, so upd is reported
            // as 'upd '.
            EXPECT_EQ(e.description(), QStringLiteral("Invalid edit mode '%1 ' passed to Corvanta audit routine")
                                           .arg(QString::fromLatin1(mode)));
            EXPECT_EQ(e.source(), QStringLiteral("Audit_Insert_Or_Delete"));
        }
    }
    // The mode is refused before anything is written, so three failed calls leave the table empty.
    EXPECT_EQ(auditRows(), 0);
}

// The setting governs ins and insmrg, which return 0 instead of a key while it is off. Deletes are
// written whatever it says.
TEST_F(AuditRoutinesTest, InsertsAreAuditedOnlyWhileTheSettingIsOn) {
    createWeights();
    (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("False");
    auto rs = open(kWeightsSelect);
    EXPECT_EQ(Audit_Insert_Or_Delete(*rs, QStringLiteral("Weights"), 12, QStringLiteral("ins"), {}), 0);
    EXPECT_EQ(Audit_Insert_Or_Delete(*rs, QStringLiteral("Weights"), 12, QStringLiteral("insmrg"), {}), 0);
    EXPECT_EQ(auditRows(), 0);
    EXPECT_GT(Audit_Insert_Or_Delete(*rs, QStringLiteral("Weights"), 12, QStringLiteral("del"), {}), 0);
    EXPECT_EQ(auditRows(), 1);
}

// Without a primary key no field can be left out as a key, so LooseID appears in the list even
// though its name looks like one.
TEST_F(AuditRoutinesTest, TableWithoutKeyListsEveryFieldAndEmptyKeyTexts) {
    createTable(QStringLiteral("Loose"), QStringLiteral("LooseID integer, Note citext"));
    execute(QStringLiteral("insert into Loose values (4, 'x')"));
    auto rs = open(QStringLiteral("select LooseID, Note from Loose"));
    const auto key = Audit_Insert_Or_Delete(*rs, QStringLiteral("Loose"), 1, QStringLiteral("del"), {});
    EXPECT_EQ(audit(key, "listchanges").toString(), muList({"LooseID", "4", "Note", "x"}));
    // QString() compares equal to an empty text too, so this holds whether the column is null or
    // empty.
    EXPECT_EQ(audit(key, "tableKey").toString(), QString());
    EXPECT_EQ(audit(key, "TableKeyLiterals").toString(), QString());
}

// Some tables have fields that a delete row omits or shows under another name. Each case builds a
// table with its primary key first, deletes nothing, and compares only the resulting list.
TEST_F(AuditRoutinesTest, PerTableOmissionsAndDisplayNamesOfDeleteRows) {
    struct TableCase {
        const char* table;
        const char* columns;
        const char* values;
        const char* select;
        const char* list;
    };
    // The same field can be treated differently by table: LabText is shown as Comments for Bili
    // but omitted for UrineCulture. Infants drops MotherID and PregnancyID, and InfantAdmits drops
    // PatientID and DateTeamReturned, besides the primary key.
    const TableCase cases[] = {
        {"PhysicalExam", "PhysicalExamID integer PRIMARY KEY, Tone citext, Cry citext, Moro citext, Grasp citext",
         "1, 'a', 'b', 'c', 'd'", "PhysicalExamID, Tone, Cry, Moro, Grasp",
         "Back/SpineµaµTone/ActivityµbµReflexesµcµGeneralµdµ"},
        {"Bili", "BiliID integer PRIMARY KEY, Total numeric, LabText citext", "1, 12.5, 'hemolysed'",
         "BiliID, Total, LabText", "Totalµ12.5µCommentsµhemolysedµ"},
        {"UrineCulture", "UrineCultureID integer PRIMARY KEY, DrawnOn timestamp(3), LabText citext, Result citext",
         "1, '2024-01-01', 'x', 'neg'", "UrineCultureID, DrawnOn, LabText, Result", "Resultµnegµ"},
        {"Infants", "PatientID integer PRIMARY KEY, MotherID integer, PregnancyID integer, FirstName citext, "
                    "NoMeds boolean",
         "5, 1, 2, 'Ann', true", "PatientID, MotherID, PregnancyID, FirstName, NoMeds", "FirstNameµAnnµNoMedsµTrueµ"},
        {"InfantAdmits", "AdmitID integer PRIMARY KEY, PatientID integer, DateTeamReturned timestamp(3), Bed citext",
         "1, 5, '2024-01-01', '4B'", "AdmitID, PatientID, DateTeamReturned, Bed", "Bedµ4Bµ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        createTable(table, QString::fromLatin1(c.columns));
        execute(QStringLiteral("insert into %1 values (%2)").arg(table, QString::fromLatin1(c.values)));
        auto rs = open(QStringLiteral("select %1 from %2").arg(QString::fromLatin1(c.select), table));
        // The table name as callers spell it, in any case.
        const auto key = Audit_Insert_Or_Delete(*rs, table.toUpper(), 5, QStringLiteral("del"), {});
        // The expected text must be read as UTF-8: the separator takes two bytes there, and
        // Latin-1 would turn it into two characters.
        EXPECT_EQ(audit(key, "listchanges").toString(), QString::fromUtf8(c.list));
    }
}

// For these nursing tables the key texts are composed from a fixed set of fields and not from the
// primary key, which here is NrsVitals1ID alone.
TEST_F(AuditRoutinesTest, NursingTablesCarryFixedKeyTexts) {
    createTable(QStringLiteral("NrsVitals1"),
                QStringLiteral("NrsVitals1ID integer PRIMARY KEY, OrgID citext, PatientID integer, DataDate timestamp(3), "
                               "DataTime timestamp(3), Revision integer, Pulse integer"));
    // DataTime carries the day 1899-12-30, the zero day of OLE dates, to mean a time without a
    // date.
    execute(QStringLiteral("insert into NrsVitals1 values (3, 'A1', 12, '2024-03-05', '1899-12-30 08:30:00', 0, 140)"));
    auto rs = open(QStringLiteral("select NrsVitals1ID, OrgID, PatientID, DataDate, DataTime, Revision, Pulse from NrsVitals1"));

    // Leaves its result in shared state, which NursingTableKey and NursingKeyLiterals then return;
    // a later call replaces it.
    NursingRecordKeyText(*rs, QStringLiteral("NrsVitals1"));
    // Made of A1 and a space, 12, 3/5/2024, 08:30, revision 0 and record id 3. The space after the
    // site is part of this format; the ordinary key text A1127 has none.
    EXPECT_EQ(NursingTableKey(), QStringLiteral("A1 123/5/202408:3003"));
    EXPECT_EQ(NursingKeyLiterals(),
              QStringLiteral("OrgID: A1 PatientID: 12 DataDate: 3/5/2024 DataTime: 08:30 Revision: 0 NrsVitals1ID: 3 "));

    const auto key = Audit_Insert_Or_Delete(*rs, QStringLiteral("NrsVitals1"), 12, QStringLiteral("del"), {});
    EXPECT_EQ(audit(key, "tableKey").toString(), NursingTableKey());
    EXPECT_EQ(audit(key, "TableKeyLiterals").toString(), NursingKeyLiterals());
    // The list writes dates in its own way: a midnight value shows only the date, a value on the
    // zero day only the time, as 8:30:00 AM where the key text has 08:30. OrgID, PatientID and the
    // others are listed because they are not in the primary key.
    EXPECT_EQ(audit(key, "listchanges").toString(),
              muList({"OrgID", "A1", "PatientID", "12", "DataDate", "3/5/2024", "DataTime", "8:30:00 AM", "Revision",
                      "0", "Pulse", "140"}));

    // Wounds have no date or time of their own here; the id of the nursing care stands in their
    // place in the key texts.
    createTable(QStringLiteral("NrsWounds"),
                QStringLiteral("NrsWoundsID integer, OrgID citext, PatientID integer, NrsNursingCaresID integer, "
                               "Revision integer"));
    execute(QStringLiteral("insert into NrsWounds values (8, 'A1', 12, 40, 2)"));
    auto wounds = open(QStringLiteral("select NrsWoundsID, OrgID, PatientID, NrsNursingCaresID, Revision from NrsWounds"));
    NursingRecordKeyText(*wounds, QStringLiteral("NrsWounds"));
    // A1 and a space, then 12, care 40, revision 2 and record 8.
    EXPECT_EQ(NursingTableKey(), QStringLiteral("A1 124028"));
    EXPECT_EQ(NursingKeyLiterals(),
              QStringLiteral("OrgID: A1 PatientID: 12 Nursing Care ID: 40 Revision: 2 NrsWoundsID: 8 "));

    // Any other table clears what the previous call left.
    NursingRecordKeyText(*wounds, QStringLiteral("Wounds"));
    EXPECT_TRUE(NursingTableKey().isEmpty());
    EXPECT_TRUE(NursingKeyLiterals().isEmpty());
}

// The volume fields ending in CC are shown as ML in delete rows, while change rows keep the
// field's own name.
TEST_F(AuditRoutinesTest, NursingOutputVolumesAreRenamedInDeleteRowsOnly) {
    createTable(QStringLiteral("NrsOutputs"),
                QStringLiteral("NrsOutputsID integer PRIMARY KEY, OrgID citext, PatientID integer, DataDate timestamp(3), "
                               "DataTime timestamp(3), Revision integer, UrineCC integer, CTCollector2CC integer"));
    execute(QStringLiteral("insert into NrsOutputs values (1, 'A1', 12, '2024-03-05', '1899-12-30 14:00', 0, 20, 5)"));
    const QString select = QStringLiteral(
        "select NrsOutputsID, OrgID, PatientID, DataDate, DataTime, Revision, UrineCC, CTCollector2CC from NrsOutputs");
    auto rs = open(select);
    const auto del = Audit_Insert_Or_Delete(*rs, QStringLiteral("NrsOutputs"), 12, QStringLiteral("del"), {});
    // Only the end is compared, because OrgID, PatientID, the date, the time and the revision come
    // first in the list.
    EXPECT_TRUE(audit(del, "listchanges").toString().endsWith(muList({"UrineML", "20", "CTcollector2ML", "5"})));
    EXPECT_EQ(audit(del, "tableKey").toString(), QStringLiteral("A1 123/5/202414:0001"));

    (*rs)["UrineCC"] = 25;
    const auto chg = Audit_Change(*rs, QStringLiteral("NrsOutputs"), 12, QString(), {});
    // One changed field gives three parts: its name, the old value and the new one.
    EXPECT_EQ(audit(chg, "listchanges").toString(), muList({"UrineCC", "20", "25"}));
    EXPECT_EQ(audit(chg, "tableKey").toString(), QStringLiteral("A1 123/5/202414:0001"));
}

TEST_F(AuditRoutinesTest, DeleteAuditRowsRemovesOnlyThatRow) {
    createWeights();
    auto rs = open(kWeightsSelect);
    const auto first = Audit_Insert_Or_Delete(*rs, QStringLiteral("Weights"), 12, QStringLiteral("del"), {});
    const auto second = Audit_Insert_Or_Delete(*rs, QStringLiteral("Weights"), 12, QStringLiteral("del"), {});
    // Two audits of the same unchanged record must still get separate keys, or the deletion below
    // would prove nothing.
    ASSERT_NE(first, second);
    DeleteAuditRows(first);
    EXPECT_FALSE(audit(first, "MyKey").isValid());
    EXPECT_TRUE(audit(second, "MyKey").isValid());
    // A key without a row is accepted quietly and removes nothing.
    EXPECT_NO_THROW(DeleteAuditRows(99999));
    EXPECT_EQ(auditRows(), 1);
}

// Eight fields are assigned but only five reach the list. Same keeps its value, while VerifiedBy
// and the key EditID are left out although they changed.
TEST_F(AuditRoutinesTest, ChangeListsChangedFieldsWithOldAndNewValues) {
    createTable(QStringLiteral("Edits"),
                QStringLiteral("Note citext, EditID integer PRIMARY KEY, X integer, Y integer, Flag boolean, "
                               "UpdatedBy citext, VerifiedBy citext, Same citext"));
    execute(QStringLiteral("insert into Edits values ('a', 4, null, 5, false, 'nurse', 'doc', 'same')"));
    auto rs = open(QStringLiteral("select Note, EditID, X, Y, Flag, UpdatedBy, VerifiedBy, Same from Edits"));
    (*rs)["X"] = 5;
    (*rs)["Y"] = QVariant();
    (*rs)["Flag"] = true;
    (*rs)["Note"] = QStringLiteral("A");   // a change of case is a change
    (*rs)["UpdatedBy"] = QStringLiteral("ann");
    (*rs)["VerifiedBy"] = QStringLiteral("someone");
    (*rs)["Same"] = QStringLiteral("same");
    (*rs)["EditID"] = 6;

    const auto key = Audit_Change(*rs, QStringLiteral("Edits"), 12, QStringLiteral("ins"), QString());
    ASSERT_GT(key, 0);
    // Null is written as a space on either side: X goes from a space to 5, and Y from 5 to a
    // space. UpdatedBy is listed here, unlike in an insert row.
    EXPECT_EQ(audit(key, "listchanges").toString(),
              QStringLiteral("NoteµaµAµXµ µ5µYµ5µ µFlagµFalseµTrueµUpdatedByµnurseµannµ"));
    // The mode passed was ins, yet the row says Chg: Audit_Change does not take insert or delete
    // codes from its caller.
    EXPECT_EQ(audit(key, "UpdateType").toString(), QStringLiteral("Chg"));
    // The key's new value stands in the key texts.
    EXPECT_EQ(audit(key, "tableKey").toString(), QStringLiteral("6"));
    EXPECT_EQ(audit(key, "TableKeyLiterals").toString(), QStringLiteral("EditID: 6 "));
    EXPECT_EQ(audit(key, "PatientID").toInt(), 12);
    // The shared AuditTrail recordset must not be left open after the row is written.
    EXPECT_FALSE(DE1().rs(QStringLiteral("AuditTrail")).isOpen());
}

TEST_F(AuditRoutinesTest, ChangeWithNothingChangedWritesNothing) {
    createTable(QStringLiteral("Edits"), QStringLiteral("EditID integer PRIMARY KEY, X integer, Note citext"));
    execute(QStringLiteral("insert into Edits values (4, null, 'a')"));
    auto rs = open(QStringLiteral("select EditID, X, Note from Edits"));
    (*rs)["X"] = QVariant();
    (*rs)["Note"] = QStringLiteral("a");
    // Assigning null over null or the same text again is not a change. The call returns 0 in place
    // of a key, so a caller must not take 0 for a written row.
    EXPECT_EQ(Audit_Change(*rs, QStringLiteral("Edits"), 12, {}, {}), 0);
    EXPECT_EQ(auditRows(), 0);

    // The next call still writes through the same command.
    (*rs)["X"] = 1;
    EXPECT_GT(Audit_Change(*rs, QStringLiteral("Edits"), 0, {}, {}), 0);
    EXPECT_EQ(auditRows(), 1);
}

// Only the merge spelling, in any case, gives ChgMrg; an empty mode or another routine's mode
// gives Chg. The second half covers key order and the names shown for renamed fields.
TEST_F(AuditRoutinesTest, ChangeModesDisplayNamesAndKeyTextsInFieldOrder) {
    createWeights();
    auto rs = open(kWeightsSelect);
    struct ModeCase { const char* mode; const char* type; };
    for (const ModeCase& c : {ModeCase{"ChgMrg", "ChgMrg"}, ModeCase{"CHGMRG", "ChgMrg"}, ModeCase{"", "Chg"},
                              ModeCase{"del", "Chg"}}) {
        (*rs)["Weight"] = (*rs)["Weight"].toInt() + 1;
        // The audit compares old and pending values, so it runs before Update. The weight is
        // raised in each round because a record without a change would write no row.
        const auto key = Audit_Change(*rs, QStringLiteral("Weights"), 12, QString::fromLatin1(c.mode), {});
        EXPECT_EQ(audit(key, "UpdateType").toString(), QString::fromLatin1(c.type)) << c.mode;
        rs->Update();
    }
    // Change rows gather key texts as the fields come.
    (*rs)["Comments"] = QStringLiteral("worse");
    const auto key = Audit_Change(*rs, QStringLiteral("Weights"), 12, {}, {});
    // The same record gives A1127 in a delete row, where the key's own order is used. The two
    // texts can't be compared as equal.
    EXPECT_EQ(audit(key, "tableKey").toString(), QStringLiteral("712A1"));
    EXPECT_EQ(audit(key, "TableKeyLiterals").toString(), QStringLiteral("EntryID: 7 PatientID: 12 OrgID: A1 "));

    createTable(QStringLiteral("Bili"), QStringLiteral("BiliID integer PRIMARY KEY, LabText citext"));
    createTable(QStringLiteral("Infants"), QStringLiteral("PatientID integer PRIMARY KEY, NoMeds boolean, NoProblems boolean"));
    execute(QStringLiteral("insert into Bili values (1, 'old'); insert into Infants values (5, false, null)"));
    auto bili = open(QStringLiteral("select BiliID, LabText from Bili"));
    (*bili)["LabText"] = QStringLiteral("new");
    EXPECT_EQ(audit(Audit_Change(*bili, QStringLiteral("Bili"), 5, {}, {}), "listchanges").toString(),
              muList({"Comments", "old", "new"}));
    auto infants = open(QStringLiteral("select PatientID, NoMeds, NoProblems from Infants"));
    (*infants)["NoMeds"] = true;
    (*infants)["NoProblems"] = false;
    // Change rows show NoMeds as NoneKnownMeds, whereas delete rows keep the field name.
    // NoProblems goes from null to false: that counts as a change, but since a null boolean reads
    // as False, both values look alike.
    EXPECT_EQ(audit(Audit_Change(*infants, QStringLiteral("Infants"), 5, {}, {}), "listchanges").toString(),
              muList({"NoneKnownMeds", "False", "True", "NoneKnownProblems", "False", "False"}));
}

// Adds mothers and pregnancies of two sites that share ids, so that a lookup by id alone could
// pick the wrong site's row.
class MotherPregnancyAuditTest : public AuditRoutinesTest {
protected:
    void SetUp() override {
        AuditRoutinesTest::SetUp();
        createTable(QStringLiteral("Mothers"), QStringLiteral("OrgID citext, MotherID integer, LastName citext, "
                                                              "Active boolean, PRIMARY KEY (OrgID, MotherID)"));
        createTable(QStringLiteral("Pregnancies"),
                    QStringLiteral("OrgID citext, PregnancyID integer, MotherID integer, Gravida integer, "
                                   "PRIMARY KEY (OrgID, PregnancyID)"));
        // Mother 3 and pregnancy 4 exist under both A1 and B2 with different contents; the
        // expected lists match only the A1 rows.
        execute(QStringLiteral("insert into Mothers values ('A1', 3, 'Lane', true), ('B2', 3, 'Other', true)"));
        execute(QStringLiteral("insert into Pregnancies values ('A1', 4, 3, 2), ('B2', 4, 9, 7)"));
        // The routine under test takes no patient argument; this value is what ends up in the
        // row's PatientID.
        gCurrentPatientID = 77;
    }
};

TEST_F(MotherPregnancyAuditTest, WritesAnInsertRowForTheSitesRow) {
    Audit_Assignment_As_Mother_Pregnancy_Insert(QStringLiteral("pregnancies"), 4);
    Audit_Assignment_As_Mother_Pregnancy_Insert(QStringLiteral("Mothers"), 3);
    // Ordered by key so that the rows come back in the order of the two calls above.
    PgResult r = cn().exec(QStringLiteral(
        "select TableName, PatientID, UpdateType, listchanges, tableKey from AuditTrail order by MyKey"));
    ASSERT_EQ(r.rows(), 2);
    // PQgetvalue returns memory owned by the result, so each cell is copied into a QString while
    // the result is alive.
    auto cell = [&](int row, int col) { return QString::fromUtf8(PQgetvalue(r.get(), row, col)); };
    // The table name is stored as the caller spelled it, here in lower case.
    EXPECT_EQ(cell(0, 0), QStringLiteral("pregnancies"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("77"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Ins"));
    // Both sides are lowered because only the content matters here, not the case of the field
    // names. Gravida 2 belongs to site A1; the B2 row has 7. MotherID is not listed although it is
    // outside the primary key.
    EXPECT_EQ(cell(0, 3).toLower(), muList({"gravida", "2"}).toLower());
    EXPECT_EQ(cell(0, 4), QStringLiteral("A14"));
    EXPECT_EQ(cell(1, 3).toLower(), muList({"lastname", "lane"}).toLower());

    // An id without a row writes nothing and raises nothing.
    Audit_Assignment_As_Mother_Pregnancy_Insert(QStringLiteral("Mothers"), 999);
    Audit_Assignment_As_Mother_Pregnancy_Insert(QStringLiteral("Pregnancies"), 999);
    EXPECT_EQ(auditRows(), 2);

    (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("False");
    Audit_Assignment_As_Mother_Pregnancy_Insert(QStringLiteral("Mothers"), 3);
    EXPECT_EQ(auditRows(), 2);
}

// The routine may run inside a caller's transaction, so an unknown table name must raise an error
// without ending that transaction or showing a message.
TEST_F(MotherPregnancyAuditTest, UnknownTableRaisesAndLeavesTheTransactionAlone) {
    cn().BeginTrans();
    execute(QStringLiteral("insert into Mothers values ('A1', 5, 'Kept', true)"));
    try {
        Audit_Assignment_As_Mother_Pregnancy_Insert(QStringLiteral("Fetuses"), 4);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), err::InvalidProcedureCall);
        EXPECT_EQ(e.description(), QStringLiteral("Invalid table name in PregnancyData class module "
                                                  "Audit_Assignment_As_Mother_Pregnancy_Insert"));
    }
    EXPECT_TRUE(cn().inTransaction());
    // PostgreSQL refuses further queries in a transaction after a failed statement, so this read
    // also shows that the error was raised without one.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Mothers where LastName = 'Kept'")).toInt(), 1);
    EXPECT_EQ(auditRows(), 0);
    EXPECT_TRUE(scriptedUi().messages.empty());
    // Takes the uncommitted row away again.
    cn().RollbackTrans();
}

// Base for the patient data events, which have their own setting and their own table. Insert
// auditing plays no part here.
class PatientDataAuditTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        settings = &test::installFakeSettings();
        (*settings)[QStringLiteral("AuditViewCopyPrint")] = QStringLiteral("True");
        gUserID = QStringLiteral("JD");
    }

    // The members stand in the order of the selected columns, and rows() fills them by position,
    // so the two must be changed together.
    struct EventRow {
        QVariant date, workstation, user, type, description, multiple, patient;
    };
    std::vector<EventRow> rows() {
        RecordsetVar rs;
        // The events are read in order of ctid, the physical place of a row, which follows the
        // order of writing here because the tests only add rows.
        OpenRecordset(rs, QStringLiteral("select AuditDate, AuditWorkStation, AuditQXLUser, AuditType, DataDescription, "
                                         "IncludesMultPts, ORGPTPATIENTID from AuditPatientDataEvents order by ctid"));
        std::vector<EventRow> out;
        for (; !rs->eof(); rs->MoveNext())
            out.push_back({(*rs)["AuditDate"].Value(), (*rs)["AuditWorkStation"].Value(), (*rs)["AuditQXLUser"].Value(),
                           (*rs)["AuditType"].Value(), (*rs)["DataDescription"].Value(),
                           (*rs)["IncludesMultPts"].Value(), (*rs)["ORGPTPATIENTID"].Value()});
        return out;
    }

    QHash<QString, QVariant>* settings = nullptr;
};

// The type is stored in upper case, and an apostrophe in the description arrives unchanged.
TEST_F(PatientDataAuditTest, SinglePatientEventRow) {
    WriteAuditForPatient(QStringLiteral("v"), QStringLiteral("O'Brien's note"), 512, false);
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].date.isNull());
    EXPECT_EQ(r[0].workstation.toString(), QSysInfo::machineHostName());
    EXPECT_EQ(r[0].user.toString(), QStringLiteral("JD"));
    EXPECT_EQ(r[0].type.toString(), QStringLiteral("V"));
    EXPECT_EQ(r[0].description.toString(), QStringLiteral("O'Brien's note"));
    EXPECT_EQ(r[0].multiple.toBool(), false);
    EXPECT_EQ(r[0].patient.toInt(), 512);
}

// Writes three events and checks them together: several patients, empty texts with patient 0, and
// a reuse of the scope before it. The scope is the pair of the multiple flag and the patient id.
TEST_F(PatientDataAuditTest, MultiplePatientsEmptyTextsAndReuse) {
    // Zero is a value like any other for a single patient event: the second row stores 0, not
    // null.
    gCurrentPatientID = 0;
    WriteAuditForCurrentPatient(QStringLiteral("P"), QStringLiteral("Report Designer"), true, false);
    gUserID.clear();
    WriteAuditForCurrentPatient(QStringLiteral("c"), QString(), false, false);
    // Reuse writes the previous scope whatever the call says.
    WriteAuditToDatabase(QStringLiteral("V"), QStringLiteral("again"), true, 99, true);
    const auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].multiple.toBool());
    // An event that covers several patients names none of them.
    EXPECT_TRUE(r[0].patient.isNull());
    // An empty user or description is stored as null, not as an empty text.
    EXPECT_TRUE(r[1].user.isNull());
    EXPECT_TRUE(r[1].description.isNull());
    EXPECT_EQ(r[1].type.toString(), QStringLiteral("C"));
    EXPECT_FALSE(r[1].multiple.toBool());
    EXPECT_EQ(r[1].patient, QVariant(0));
    // The third call passed true and patient 99, but with reuse it took false and 0 from the
    // second call.
    EXPECT_FALSE(r[2].multiple.toBool());
    EXPECT_EQ(r[2].patient.toInt(), 0);
}

// With the setting off nothing is written and the remembered scope stays as it was, so a later
// reuse refers to the last event that was really written.
TEST_F(PatientDataAuditTest, NothingIsWrittenWhileTheSettingIsOff) {
    (*settings)[QStringLiteral("AuditViewCopyPrint")] = QStringLiteral("False");
    WriteAuditForPatient(QStringLiteral("V"), QStringLiteral("Note"), 512, false);
    EXPECT_TRUE(rows().empty());
    // An off call leaves the previous scope for a later reuse.
    (*settings)[QStringLiteral("AuditViewCopyPrint")] = QStringLiteral("True");
    // Remembers a scope of several patients. The switched-off call for patient 512 below must not
    // replace it.
    WriteAuditToDatabase(QStringLiteral("V"), QStringLiteral("Note"), true, 0, false);
    (*settings)[QStringLiteral("AuditViewCopyPrint")] = QStringLiteral("False");
    WriteAuditForPatient(QStringLiteral("V"), QStringLiteral("Note"), 512, false);
    (*settings)[QStringLiteral("AuditViewCopyPrint")] = QStringLiteral("True");
    WriteAuditForPatient(QStringLiteral("V"), QStringLiteral("Note"), 512, true);
    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    // True comes from the call before the switched-off one; had that one been remembered, this
    // would be false.
    EXPECT_TRUE(r[1].multiple.toBool());
}

// A failed write does not reach the caller as a RuntimeError. It goes to the error screen and ends
// the program, which the test support turns into the exception ProgramEnded.
TEST_F(PatientDataAuditTest, FailureEndsInTheCriticalErrorDisplay) {
    // With the table gone, the insert is certain to fail on the server.
    execute(QStringLiteral("DROP TABLE AuditPatientDataEvents"));
    EXPECT_THROW(WriteAuditForPatient(QStringLiteral("V"), QStringLiteral("Note"), 512, false), ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("modAuditRoutines"));
    // The recorded procedure is the inner one that does the writing, not the wrapper that the test
    // called.
    EXPECT_EQ(gErrProcedure, QStringLiteral("WriteAuditToDatabase"));
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmErrorDisplay")});
}

} // namespace

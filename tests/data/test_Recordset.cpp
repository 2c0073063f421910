/*
 * Checks how Recordset behaves against a live PostgreSQL database: reading, moving, finding,
 * filtering, sorting, editing, and the error numbers raised when something is refused. Each test
 * starts from the same small table, opens record sets on the fixture's connection, works on them,
 * and then asks the server with a separate query what was really stored. That second look matters
 * because a record set can hold edits the server has not seen, as in batch mode. Expected failures
 * are compared by number, so the tests also pin down which error belongs to which situation. One
 * test needs no rows from the server and keeps its record set purely in memory.
 */
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"

#include <limits>

using namespace tavrel;

namespace {

// The four rows made here are what the counts, positions and orders in the tests rest on. Changing
// a row or adding one shifts many expectations at once.
class RecordsetTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The citext columns compare without regard to case on the server, so a query for
        // 'chloride' finds 'Chloride'. The key spans three columns, which lets tests change part
        // of a key or read only some of it.
        execute(QStringLiteral("CREATE TABLE LabResults (OrgID citext NOT NULL, PatientID integer NOT NULL, "
                               "DataDate timestamp NOT NULL, LabName citext, Value double precision, Reviewed boolean, "
                               "Weight numeric(8,2), PRIMARY KEY (OrgID, PatientID, DataDate))"));
        // Patient 7 appears twice, so PatientID alone does not identify a row. LabName, Value,
        // Reviewed and Weight each have a Null in some row, which the sort, filter and search
        // tests depend on.
        execute(QStringLiteral("INSERT INTO LabResults VALUES "
                               "('A1', 7, '2024-03-05 08:00', 'Sodium', 140, false, 1.25),"
                               "('A1', 7, '2024-03-06 08:00', 'potassium', 4.1, true, NULL),"
                               "('A1', 8, '2024-03-05 09:30', 'Sodium', 135, NULL, 2.5),"
                               "('A1', 9, '2024-03-07 10:00', NULL, NULL, false, 3)"));
    }

    // Sets connection, cursor and lock before Open. The caller owns the result, and two calls with
    // the same SQL give two record sets that read the row separately, which the concurrency test
    // needs.
    std::unique_ptr<Recordset> open(const QString& sql, LockTypeEnum lock = adLockOptimistic) {
        auto rs = std::make_unique<Recordset>();
        rs->setActiveConnection(&cn());
        rs->setCursorType(adOpenStatic);
        rs->setLockType(lock);
        rs->Open(sql);
        return rs;
    }

    // Gives the number of the RuntimeError that f raises, or 0 when it raises none, so comparing
    // with a nonzero code also fails if the call simply succeeds. Exceptions of other types are
    // not caught here and end the test.
    static long errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const RuntimeError& e) {
            return e.number();
        }
        return 0;
    }
};

TEST_F(RecordsetTest, ReadsRowsWithSchemaCasingAndTypes) {
    // PostgreSQL folds unquoted names to lower case, so its result carries mykey. The spelling
    // MyKey must therefore come from somewhere other than the server's column names.
    auto audit = open(QStringLiteral("select mykey, tablename, updatedatetime from audittrail"));
    EXPECT_EQ(audit->field(0).Name(), QStringLiteral("MyKey"));
    EXPECT_EQ(audit->field(1).Name(), QStringLiteral("TableName"));
    EXPECT_EQ(audit->field(2).Name(), QStringLiteral("updateDateTime"));

    auto rs = open(QStringLiteral("select * from LabResults order by patientid, datadate"));
    ASSERT_EQ(rs->RecordCount(), 4);
    // Field lookup by name ignores case: neither PATIENTID nor datadate is spelled as in the
    // table's definition.
    EXPECT_EQ((*rs)["PATIENTID"].Value(), QVariant(7));
    EXPECT_EQ((*rs)["datadate"].toDateTime(), makeDateTime(QDate(2024, 3, 5), QTime(8, 0)));
    EXPECT_EQ((*rs)["Reviewed"].Value(), QVariant(false));
    EXPECT_DOUBLE_EQ((*rs)["Weight"].toDouble(), 1.25);
    EXPECT_EQ((*rs)["Weight"].Type(), adNumeric);
    EXPECT_EQ((*rs)["Weight"].Precision(), 8);
    EXPECT_EQ((*rs)["Weight"].NumericScale(), 2);
    EXPECT_TRUE((*rs)["OrgID"].Attributes() & adFldKeyColumn);
    EXPECT_FALSE((*rs)["LabName"].Attributes() & adFldKeyColumn);
    // The last row is patient 9, the one whose LabName is Null.
    rs->MoveLast();
    EXPECT_TRUE((*rs)["LabName"].isNull());
    EXPECT_EQ(errorOf([&] { rs->field(QStringLiteral("NoSuchField")); }), err::ItemNotFound);
}

TEST_F(RecordsetTest, AliasKeepsTheStatementsCasing) {
    auto rs = open(QStringLiteral("select max(PatientID) as LastKey from LabResults"));
    // The server would report the unquoted alias as lastkey, so its capitals can only be taken
    // from the text of the statement.
    EXPECT_EQ(rs->field(0).Name(), QStringLiteral("LastKey"));
    EXPECT_EQ(rs->field(0).Value(), QVariant(9));
}

TEST_F(RecordsetTest, NavigationBofEofPositionAndBookmarks) {
    auto rs = open(QStringLiteral("select * from LabResults order by PatientID, DataDate"));
    EXPECT_FALSE(rs->bof());
    EXPECT_EQ(rs->AbsolutePosition(), 1);
    // One step back from the first row is allowed and lands before it. A second step, or reading a
    // field there, raises BofOrEof.
    rs->MovePrevious();
    EXPECT_TRUE(rs->bof());
    EXPECT_EQ(errorOf([&] { rs->MovePrevious(); }), err::BofOrEof);
    EXPECT_EQ(errorOf([&] { (void)(*rs)["LabName"].Value(); }), err::BofOrEof);
    rs->MoveNext();
    // From row 1, where MoveNext just arrived, two steps forward lead to row 3, patient 8.
    rs->Move(2);
    EXPECT_EQ(rs->AbsolutePosition(), 3);
    const QVariant mark = rs->Bookmark();
    rs->MoveLast();
    EXPECT_EQ((*rs)["PatientID"].toInt(), 9);
    rs->MoveNext();
    EXPECT_TRUE(rs->eof());
    EXPECT_EQ(rs->AbsolutePosition(), adPosEOF);
    EXPECT_EQ(errorOf([&] { rs->MoveNext(); }), err::BofOrEof);
    // A bookmark works from past the end too: it leads back to row 3, although the position was
    // lost to EOF in between.
    rs->setBookmark(mark);
    EXPECT_EQ((*rs)["PatientID"].toInt(), 8);
    rs->setAbsolutePosition(2);
    EXPECT_EQ((*rs)["LabName"].toString(), QStringLiteral("potassium"));

    // With no rows both ends are true at once, yet the seven columns are still described.
    auto empty = open(QStringLiteral("select * from LabResults where PatientID = 0"));
    EXPECT_TRUE(empty->bof());
    EXPECT_TRUE(empty->eof());
    EXPECT_EQ(empty->RecordCount(), 0);
    EXPECT_EQ(empty->FieldCount(), 7);
}

TEST_F(RecordsetTest, FindFilterAndSort) {
    auto rs = open(QStringLiteral("select * from LabResults order by PatientID, DataDate"));
    // Without a skip count the search begins at the current row, so row 1 itself is a match.
    rs->Find(QStringLiteral("LabName = 'SODIUM'"));   // text compares without regard to case
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ((*rs)["PatientID"].toInt(), 7);
    // Skipping one row starts at row 2, potassium, and stops at row 3, patient 8. Without the skip
    // it would find row 1 again.
    rs->Find(QStringLiteral("LabName = 'sodium'"), 1);
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ((*rs)["PatientID"].toInt(), 8);
    // From row 3 the only row left is patient 9, whose Null name matches no text, so the search
    // ends at EOF.
    rs->Find(QStringLiteral("LabName = 'sodium'"), 1);
    EXPECT_TRUE(rs->eof());
    rs->MoveLast();
    // Backward from row 4 its Null value does not count as greater than 100, so the search goes on
    // to row 3, where 135 does.
    rs->Find(QStringLiteral("Value > 100"), 0, adSearchBackward);
    EXPECT_EQ((*rs)["PatientID"].toInt(), 8);
    rs->MoveFirst();
    rs->Find(QStringLiteral("DataDate = #2024-03-07 10:00:00#"));
    EXPECT_EQ((*rs)["PatientID"].toInt(), 9);

    struct Case { const char* filter; long count; };
    // The filter language is not SQL: '= NULL' and '<> NULL' really test for Null, and LIKE
    // accepts both * and % as wildcards. Null still fails an ordinary comparison: 'Weight >= 2.5'
    // keeps 2.5 and 3 but not potassium's Null. An empty filter shows the four rows again.
    const Case cases[] = {
        {"PatientID = 7", 2},
        {"LabName = NULL", 1},
        {"LabName <> NULL", 3},
        {"LabName LIKE 'pot*'", 1},
        {"LabName LIKE '%IUM'", 3},
        {"PatientID = 7 AND Reviewed = True", 1},
        {"(PatientID = 8 OR PatientID = 9) AND DataDate >= '2024-03-06'", 1},
        {"Weight >= 2.5", 2},
        {"", 4},
    };
    for (const auto& c : cases) {
        rs->setFilter(QString::fromLatin1(c.filter));
        EXPECT_EQ(rs->RecordCount(), c.count) << c.filter;
    }
    EXPECT_EQ(errorOf([&] { rs->setFilter(QStringLiteral("Nope = 1")); }), err::ArgumentsWrongType);
    rs->setFilter(adFilterNone);

    // Descending puts the two Sodium rows first, ordered by patient as 7 and 8, then potassium
    // (7), and the Null name (9) last.
    rs->setSort(QStringLiteral("LabName DESC, PatientID"));
    QStringList order;
    for (rs->MoveFirst(); !rs->eof(); rs->MoveNext()) order << (*rs)["PatientID"].toString();
    EXPECT_EQ(order.join(u','), QStringLiteral("7,8,7,9"));
}

TEST_F(RecordsetTest, SortOrdersTextWithoutCaseAndNullsFirst) {
    auto rs = open(QStringLiteral("select * from LabResults"));
    // The Null name (9) comes first, then potassium (7), then Sodium as 8 and 7 because PatientID
    // runs downward. An order by character code would put the capital S ahead of the small p and
    // give 9,8,7,7.
    rs->setSort(QStringLiteral("LabName, PatientID DESC"));
    QStringList order;
    for (rs->MoveFirst(); !rs->eof(); rs->MoveNext()) order << (*rs)["PatientID"].toString();
    EXPECT_EQ(order.join(u','), QStringLiteral("9,7,8,7"));
}

TEST_F(RecordsetTest, OptimisticUpdateDetectsAnotherWorkstationsChange) {
    auto first = open(QStringLiteral("select * from LabResults where PatientID = 8"));
    // Both record sets now hold 135 as the value they read. After the first stores 136, the
    // second's picture of the row is out of date and its own write must be turned away.
    auto second = open(QStringLiteral("select * from LabResults where PatientID = 8"));
    (*first)["Value"] = 136;
    first->Update();
    (*second)["Value"] = 137;
    EXPECT_EQ(errorOf([&] { second->Update(); }), dberr::ConcurrencyConflict);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select Value from LabResults where PatientID = 8")).toDouble(), 136.0);
    // Cancelling goes back to the 135 this record set read, not to the 136 now on the server.
    // Seeing that would take a new read.
    second->CancelUpdate();
    EXPECT_DOUBLE_EQ((*second)["Value"].toDouble(), 135.0);

    // A row deleted elsewhere cannot be updated either.
    auto other = otherWorkstation();
    auto third = open(QStringLiteral("select * from LabResults where PatientID = 9"));
    other->Execute(QStringLiteral("delete from LabResults where PatientID = 9"));
    (*third)["Value"] = 1;
    EXPECT_EQ(errorOf([&] { third->Update(); }), dberr::ConcurrencyConflict);
    // Told apart by its words, and so is a delete of a row already gone.
    try {
        // The refused edit is still pending, so the same call is made once more to get at the
        // description, which errorOf drops.
        third->Update();
    } catch (const RuntimeError& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("deleted"))) << e.description().toStdString();
    }
    // The pending edit is dropped first, so that Delete is tried on an unchanged row.
    third->CancelUpdate();
    EXPECT_EQ(errorOf([&] { third->Delete(); }), dberr::ConcurrencyConflict);
}

// A row read by its key that another workstation deleted first is no slip of
// the program: reading it raises its own error. Past the last row of a list
// that has rows, reading stays the program's own fault.
TEST_F(RecordsetTest, AKeyedReadThatFindsNothingRaisesRowGone) {
    auto gone = open(QStringLiteral("select * from LabResults where PatientID = 99"));
    EXPECT_EQ(errorOf([&] { (void)(*gone)["LabName"].Value(); }), dberr::RowGone);
    // Assigning to a field raises the same error as reading one when the query returned no rows.
    EXPECT_EQ(errorOf([&] { (*gone)["LabName"] = QStringLiteral("x"); }), dberr::RowGone);
    auto some = open(QStringLiteral("select * from LabResults where PatientID = 8"));
    some->MoveNext();
    EXPECT_EQ(errorOf([&] { (void)(*some)["LabName"].Value(); }), err::BofOrEof);
}

// A record set closed by a reload the lost server refused reads its rows
// again on its next use, or raises the server's error while it is away; a
// Close by the program forgets that.
TEST_F(RecordsetTest, ARecordsetTheServersLossClosedReopensOnItsNextUse) {
    test::SwitchableServer server;
    // The connection is moved to a server the test can stop and start, while the database stays
    // the same and so still has the fixture's rows.
    cn().Close();
    cn().Open(server.params(mDatabase));
    auto rs = open(QStringLiteral("select * from LabResults order by PatientID"));
    server.stop(mDatabase);
    EXPECT_EQ(errorOf([&] { rs->Requery(); }), dberr::ConnectionFailed);
    EXPECT_TRUE(rs->closedByLoss());
    // Merely asking for the count tries to read the rows again. While the server is away that
    // gives the connection error, not ObjectClosed.
    EXPECT_EQ(errorOf([&] { (void)rs->RecordCount(); }), dberr::ConnectionFailed);
    server.start();
    // The same call now succeeds, with no Open or Requery from the test, and clears the mark left
    // by the loss.
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_TRUE(rs->isOpen());
    EXPECT_FALSE(rs->closedByLoss());

    server.stop(mDatabase);
    EXPECT_EQ(errorOf([&] { rs->Requery(); }), dberr::ConnectionFailed);
    server.start();
    // The server is back, so a reopening would work. ObjectClosed shows that the explicit Close
    // has cancelled it.
    rs->Close();
    EXPECT_FALSE(rs->isOpen());
    EXPECT_EQ(errorOf([&] { (void)rs->RecordCount(); }), err::ObjectClosed);
}

TEST_F(RecordsetTest, UpdateTimestampAndNumericColumnsRoundTrip) {
    // DataDate is part of the key, so the update has to find the row by its old time. QDateTime
    // stops at milliseconds: a search for .123 would miss the stored .123456 and look like a
    // conflict.
    execute(QStringLiteral("update LabResults set DataDate = '2024-03-05 08:00:00.123456' where PatientID = 8"));
    auto rs = open(QStringLiteral("select * from LabResults where PatientID = 8"));
    (*rs)["Weight"] = 2.75;
    (*rs)["DataDate"] = makeDateTime(QDate(2024, 3, 5), QTime(9, 0));
    rs->Update();
    EXPECT_EQ(scalar(QStringLiteral("select to_char(DataDate, 'HH24:MI') || '/' || Weight from LabResults where PatientID = 8")),
              QVariant(QStringLiteral("09:00/2.75")));
}

TEST_F(RecordsetTest, AddNewDeleteAndDuplicateKeyInsideATransaction) {
    // A query that matches nothing still gives the columns, which is enough to add rows.
    auto rs = open(QStringLiteral("select * from LabResults where PatientID = 0"));
    cn().BeginTrans();
    rs->AddNew();
    EXPECT_EQ(rs->EditMode(), adEditAdd);
    (*rs)["OrgID"] = QStringLiteral("A1");
    (*rs)["PatientID"] = 7;
    (*rs)["DataDate"] = makeDateTime(QDate(2024, 3, 5), QTime(8, 0));   // taken already
    // PostgreSQL normally refuses further statements in a transaction once one has failed, until a
    // rollback. The new row also stays in edit after the refusal, so correcting its date and
    // calling Update again is enough.
    EXPECT_EQ(errorOf([&] { rs->Update(); }), dberr::DuplicateKey);
    // The transaction goes on: the next statement works and commits.
    (*rs)["DataDate"] = makeDateTime(QDate(2024, 3, 9), QTime(8, 0));
    rs->Update();
    EXPECT_EQ(rs->RecordCount(), 1);
    cn().CommitTrans();
    // Two rows of patient 7 from the fixture and the one just added.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where PatientID = 7")).toInt(), 3);

    auto del = open(QStringLiteral("select * from LabResults where PatientID = 7 order by DataDate"));
    del->Delete();
    // Delete does not move: the position stays on the deleted row, which can no longer be read,
    // until MoveNext goes to the one after it.
    EXPECT_EQ(errorOf([&] { (void)(*del)["LabName"].Value(); }), err::BofOrEof);
    del->MoveNext();
    EXPECT_EQ((*del)["LabName"].toString(), QStringLiteral("potassium"));
    EXPECT_EQ(del->RecordCount(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where PatientID = 7")).toInt(), 2);
}

TEST_F(RecordsetTest, InsertReadsBackServerDefaults) {
    auto rs = open(QStringLiteral("select * from AuditTrail where MyKey = 0"));
    rs->AddNew();
    (*rs)["TableName"] = QStringLiteral("CBC");
    rs->Update();
    // MyKey was never assigned, so a positive number must have been read back from the server
    // after the insert.
    EXPECT_GT((*rs)["MyKey"].toInt(), 0);
    EXPECT_EQ((*rs)["listchanges"].toString(), QString());
    // An empty text and a Null both give an empty string, so only this check tells them apart.
    EXPECT_FALSE((*rs)["listchanges"].isNull());
}

// A copy of a whole row, the column the server computes included, is
// stored; the server computes that column anew, on an insert and an update.
TEST_F(RecordsetTest, AColumnTheServerComputesIsReadButNeverWritten) {
    // nullif gives Null for patient 7 and the patient's number otherwise, so the stored value
    // shows which PatientID the server worked from. PostgreSQL rejects a statement that supplies a
    // value for such a column.
    execute(QStringLiteral("alter table LabResults add column Stay integer generated always as "
                           "(nullif(PatientID, 7)) stored"));
    auto source = open(QStringLiteral("select * from LabResults where PatientID = 8"));
    auto copy = open(QStringLiteral("select * from LabResults where PatientID = 0"));
    EXPECT_TRUE(source->field(QStringLiteral("Stay")).IsComputed());
    EXPECT_FALSE(source->field(QStringLiteral("PatientID")).IsComputed());
    copy->AddNew();
    // This also copies Stay, which is 8 in the source. Finding 11 afterwards proves the copied 8
    // was not stored.
    for (int i = 0; i < source->FieldCount(); ++i) copy->field(i) = source->field(i).Value();
    (*copy)["PatientID"] = 11;
    copy->Update();
    EXPECT_EQ(scalar(QStringLiteral("select Stay from LabResults where PatientID = 11")).toInt(), 11);

    (*copy)["PatientID"] = 7;
    (*copy)["Stay"] = 99;
    // The 99 assigned to Stay has no effect: patient 7 makes it Null. The copied date of 09:30
    // keeps the new key clear of patient 7's rows, and the copied weight of 2.5 singles this row
    // out among them.
    copy->Update();
    EXPECT_TRUE(scalar(QStringLiteral("select Stay from LabResults where PatientID = 7 and Weight = 2.5")).isNull());
}

TEST_F(RecordsetTest, ReadOnlyRecordSetRefusesChanges) {
    auto rs = open(QStringLiteral("select * from LabResults"), adLockReadOnly);
    // The refusal comes at the assignment itself, before any Update.
    EXPECT_EQ(errorOf([&] { (*rs)["Value"] = 1; }), dberr::NotUpdatable);
    EXPECT_EQ(errorOf([&] { rs->AddNew(); }), dberr::NotUpdatable);
}

TEST_F(RecordsetTest, MovingOffAnEditedRowStoresIt) {
    auto rs = open(QStringLiteral("select * from LabResults order by PatientID, DataDate"));
    (*rs)["LabName"] = QStringLiteral("Chloride");
    // No Update is called: leaving the row is what sends the edit to the server.
    rs->MoveNext();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where LabName = 'chloride'")).toInt(), 1);
}

TEST_F(RecordsetTest, AssignmentConvertsToTheFieldsType) {
    auto rs = open(QStringLiteral("select * from LabResults order by PatientID, DataDate"));
    (*rs)["PatientID"] = QStringLiteral("12");
    EXPECT_EQ((*rs)["PatientID"].Value(), QVariant(12));
    (*rs)["PatientID"] = 2.5;
    // Here 2.5 becomes 2, where rounding halves upward would give 3.
    EXPECT_EQ((*rs)["PatientID"].Value(), QVariant(2));
    EXPECT_EQ(errorOf([&] { (*rs)["PatientID"] = QStringLiteral("abc"); }), err::TypeMismatch);
    (*rs)["Reviewed"] = QStringLiteral("True");
    EXPECT_EQ((*rs)["Reviewed"].Value(), QVariant(true));
    // Two assignments later the original is still the 7 that was read, not the 12 in between.
    EXPECT_EQ((*rs)["PatientID"].OriginalValue(), QVariant(7));
    rs->CancelUpdate();
}

TEST_F(RecordsetTest, BatchModeHoldsChangesUntilUpdateBatch) {
    auto rs = open(QStringLiteral("select * from LabResults order by PatientID, DataDate"), adLockBatchOptimistic);
    (*rs)["LabName"] = QStringLiteral("Chloride");
    // Under the batch lock Update only finishes the edit within the record set. The queries below
    // still find the old rows on the server.
    rs->Update();
    rs->MoveLast();
    rs->Delete();
    rs->AddNew();
    (*rs)["OrgID"] = QStringLiteral("A1");
    (*rs)["PatientID"] = 10;
    (*rs)["DataDate"] = makeDateTime(QDate(2024, 4, 1));
    rs->Update();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where LabName = 'Chloride' or PatientID in (10)")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where PatientID = 9")).toInt(), 1);
    rs->setFilter(adFilterPendingRecords);
    // Three changes are waiting, an edit, a delete and an add, but the deleted row is not counted
    // among the visible ones.
    EXPECT_EQ(rs->RecordCount(), 2);
    rs->setFilter(adFilterNone);
    // The edit, the added row and the delete reach the server here, as the three counts that
    // follow confirm.
    rs->UpdateBatch();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where LabName = 'Chloride'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where PatientID = 10")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where PatientID = 9")).toInt(), 0);
}

TEST_F(RecordsetTest, WrittenValuesWinOverTheRowsAsReadAfterAddsSortAndFilter) {
    auto rs = open(QStringLiteral("select * from LabResults order by PatientID, DataDate"), adLockBatchOptimistic);
    // Patient 7's sodium: its name becomes Null, its value 150.
    (*rs)["LabName"] = QVariant();
    (*rs)["Value"] = 150;
    rs->Update();
    rs->MoveLast();   // patient 9: a Null name gets one
    (*rs)["LabName"] = QStringLiteral("Zinc");
    rs->Update();
    // Patient 11 is added before 10, so the order of adding differs from the sorted order expected
    // below.
    for (int id : {11, 10}) {
        rs->AddNew();
        (*rs)["OrgID"] = QStringLiteral("A1");
        (*rs)["PatientID"] = id;
        (*rs)["DataDate"] = makeDateTime(QDate(2024, 4, 1));
        (*rs)["LabName"] = id == 10 ? QVariant(QStringLiteral("Albumin")) : QVariant();
        rs->Update();
    }

    // Walks the view from the first row and writes each as patient:name:value, so one comparison
    // checks order, filter and contents together.
    auto walk = [&] {
        QStringList seen;
        for (rs->MoveFirst(); !rs->eof(); rs->MoveNext())
            seen << QStringLiteral("%1:%2:%3").arg((*rs)["PatientID"].toString(),
                                                    (*rs)["LabName"].isNull() ? QStringLiteral("null") : (*rs)["LabName"].toString(),
                                                    (*rs)["Value"].isNull() ? QStringLiteral("null") : (*rs)["Value"].toString());
        return seen.join(u' ');
    };
    rs->setSort(QStringLiteral("LabName, PatientID DESC"));   // Nulls first
    // Sorting by the values as read would put patient 9 among the Nulls and patient 7's 150 under
    // Sodium. Both stand where their new names belong.
    EXPECT_EQ(walk(), QStringLiteral("11:null:null 7:null:150 10:Albumin:null 7:potassium:4.1 8:Sodium:135 9:Zinc:null"));
    rs->setFilter(QStringLiteral("LabName = NULL OR Value > 140"));
    // Patient 7 qualifies only through its new values, since it was read as Sodium with 140.
    // Patient 9 was read with a Null name and must now be left out.
    EXPECT_EQ(walk(), QStringLiteral("11:null:null 7:null:150"));
    rs->setFilter(QStringLiteral("LabName = 'zinc'"));
    EXPECT_EQ(walk(), QStringLiteral("9:Zinc:null"));
    rs->MoveFirst();
    EXPECT_EQ((*rs)["LabName"].OriginalValue(), QVariant());   // as read
    rs->setFilter(adFilterNone);
    rs->setSort(QString());
    rs->MoveFirst();
    rs->Find(QStringLiteral("Value = 150"));
    ASSERT_FALSE(rs->eof());
    // Update alone does not replace the original while the batch is waiting: the name is Null now,
    // yet Sodium is still remembered.
    EXPECT_EQ((*rs)["LabName"].OriginalValue().toString(), QStringLiteral("Sodium"));

    rs->UpdateBatch();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where PatientID = 7 and LabName is null and Value = 150")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(coalesce(LabName, '-'), ',' order by PatientID) from LabResults "
                                    "where PatientID in (9, 10, 11)")).toString(),
              QStringLiteral("Zinc,Albumin,-"));
}

TEST_F(RecordsetTest, CloneSharesRowsWithItsOwnPosition) {
    auto rs = open(QStringLiteral("select * from LabResults order by PatientID, DataDate"));
    rs->setFilter(QStringLiteral("PatientID = 7"));
    auto clone = rs->Clone();
    // The clone starts without the filter set on its source, so it sees four rows instead of two.
    EXPECT_EQ(clone->RecordCount(), 4);
    clone->MoveLast();
    // Moving the clone to patient 9 has left the source on its own row.
    EXPECT_EQ((*rs)["PatientID"].toInt(), 7);
    (*clone)["LabName"] = QStringLiteral("Glucose");
    clone->Update();
    // Patient 9 is hidden by the filter on patient 7, so it has to go before the clone's edit can
    // be seen from here.
    rs->setFilter(adFilterNone);
    rs->MoveLast();
    EXPECT_EQ((*rs)["LabName"].toString(), QStringLiteral("Glucose"));
}

TEST_F(RecordsetTest, StandAloneRecordSetHoldsRowsInMemory) {
    // No connection is set: the fields are declared by hand, which must happen before Open.
    Recordset rs;
    rs.AppendField(QStringLiteral("Code"), adVarWChar, 10);
    rs.AppendField(QStringLiteral("Amount"), adInteger);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
    rs.Open();
    EXPECT_TRUE(rs.eof());
    // Rows go in as C3, C2, C1, so finding C1 first afterwards is the work of the sort.
    for (int i = 3; i >= 1; --i) {
        rs.AddNew();
        rs["Code"] = QStringLiteral("C%1").arg(i);
        rs["Amount"] = i * 10;
        rs.Update();
    }
    EXPECT_EQ(rs.RecordCount(), 3);
    rs.setSort(QStringLiteral("Amount"));
    rs.MoveFirst();
    EXPECT_EQ(rs["Code"].toString(), QStringLiteral("C1"));
    EXPECT_EQ(errorOf([&] { rs.AppendField(QStringLiteral("Late"), adInteger); }), err::ObjectOpen);
}

TEST_F(RecordsetTest, ClosedRecordSetRefusesWork) {
    Recordset rs;
    EXPECT_EQ(errorOf([&] { rs.MoveNext(); }), err::ObjectClosed);
    EXPECT_EQ(errorOf([&] { (void)rs.RecordCount(); }), err::ObjectClosed);
}

// Values a user may type that the field cannot hold: each is refused and the
// row keeps what it held, with no edit begun.
TEST_F(RecordsetTest, ValuesOutOfTheFieldsRangeAreRefusedAndChangeNothing) {
    execute(QStringLiteral("CREATE TABLE Counts (ID integer PRIMARY KEY, Small smallint, Whole integer, Big bigint, Taken timestamp)"));
    execute(QStringLiteral("INSERT INTO Counts VALUES (1, 1, 2, 3, '2024-03-05 08:00')"));
    auto rs = open(QStringLiteral("select * from Counts"));
    struct Case { const char* field; QVariant value; long error; };
    // The limits are those of the column types: 3e9 is above 2147483647, 40000 above 32767, and
    // 9.3e18 above 9223372036854775807. Text that reads as a number but does not fit, nan
    // included, is an overflow, while text that is no number is a type mismatch. A time with extra
    // words or a zone mark is refused rather than cut short.
    const Case cases[] = {
        {"Whole", QStringLiteral("nan"), err::Overflow},
        {"Whole", QStringLiteral("1e30"), err::Overflow},
        {"Whole", 3e9, err::Overflow},
        {"Whole", -std::numeric_limits<double>::infinity(), err::Overflow},
        {"Whole", QStringLiteral("abc"), err::TypeMismatch},
        {"Big", QStringLiteral("1e30"), err::Overflow},
        {"Big", QStringLiteral("nan"), err::Overflow},
        {"Big", 9.3e18, err::Overflow},
        {"Small", 40000, err::Overflow},
        {"Taken", QStringLiteral("2024-03-05 08:00 tomorrow"), err::TypeMismatch},
        {"Taken", QStringLiteral("2024-03-05T08:00:00Z"), err::TypeMismatch},
    };
    for (const auto& c : cases) {
        const QString field = QString::fromLatin1(c.field);
        const QVariant before = (*rs)[field].Value();
        EXPECT_EQ(errorOf([&] { (*rs)[field] = c.value; }), c.error) << c.field << ' ' << c.value.toString().toStdString();
        EXPECT_EQ((*rs)[field].Value(), before) << c.field;
        // A failed assignment must not leave the row in edit, or the next move would try to store
        // it.
        EXPECT_EQ(rs->EditMode(), adEditNone) << c.field;
    }
    // Whole numbers a double cannot hold exactly keep their last digit.
    (*rs)["Big"] = QStringLiteral("9007199254740993");
    (*rs)["Whole"] = QStringLiteral("-2147483648");
    // 9007199254740993 is 2 to the power 53 plus 1, which a double would turn into ...992. The
    // other value is the lowest a 32-bit integer can hold, so the limit itself is accepted.
    rs->Update();
    EXPECT_EQ(scalar(QStringLiteral("select Big::text || ' ' || Whole from Counts")).toString(),
              QStringLiteral("9007199254740993 -2147483648"));
}

// Criteria a user or a screen may build from bad input: each is refused, and
// the record set keeps its filter, sort, rows and position.
TEST_F(RecordsetTest, BadCriteriaAreRefusedAndLeaveTheViewAsItWas) {
    auto rs = open(QStringLiteral("select * from LabResults"));
    rs->setFilter(QStringLiteral("PatientID <> 9"));
    rs->setSort(QStringLiteral("DataDate DESC"));
    rs->MoveFirst();
    rs->MoveNext();
    // Puts filter, sort, row count, position and the current row's date into one string, so a
    // single comparison shows whether a refused call disturbed any of them.
    const auto state = [&] {
        return QStringLiteral("%1|%2|%3|%4|%5").arg(rs->Filter().toString(), rs->Sort()).arg(rs->RecordCount())
            .arg(rs->AbsolutePosition()).arg((*rs)["DataDate"].toDateTime().toString(Qt::ISODate));
    };
    const QString before = state();
    // Without patient 9, newest first, the dates run 03-06 08:00, 03-05 09:30, 03-05 08:00.
    // Position 2 is therefore patient 8.
    ASSERT_EQ(before, QStringLiteral("PatientID <> 9|DataDate DESC|3|2|2024-03-05T09:30:00Z"));

    // The brackets are balanced, so only the depth is wrong. Handling it with one nested call per
    // bracket could exhaust the stack, whereas here an ordinary error is expected.
    const QString deep = QString(50000, u'(') + QStringLiteral("PatientID = 7") + QString(50000, u')');
    struct Case { const char* what; std::function<void()> apply; long error; };
    const Case cases[] = {
        {"filter nested 50,000 deep", [&] { rs->setFilter(deep); }, err::ArgumentsWrongType},
        {"find nested 50,000 deep", [&] { rs->Find(deep); }, err::ArgumentsWrongType},
        {"filter on an unknown field", [&] { rs->setFilter(QStringLiteral("Nope = 1")); }, err::ArgumentsWrongType},
        {"filter cut short", [&] { rs->setFilter(QStringLiteral("(PatientID = 7")); }, err::ArgumentsWrongType},
        {"date with trailing text", [&] { rs->setFilter(QStringLiteral("DataDate = #2024-03-05 08:00 x#")); },
         err::ArgumentsWrongType},
        {"sort on an unknown field", [&] { rs->setSort(QStringLiteral("Nope")); }, err::ItemNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.apply), c.error) << c.what;
        EXPECT_EQ(state(), before) << c.what;
    }
    // After a refused sort a new filter still works.
    rs->setFilter(QStringLiteral("PatientID = 7"));
    EXPECT_EQ(rs->RecordCount(), 2);

    // Long chains and moderate nesting are evaluated, not refused.
    QStringList terms;
    // The numbers run from 100 to 100099 and match no patient, so the AND chain is true for each
    // of the four rows.
    for (int i = 0; i < 100000; ++i) terms << QStringLiteral("PatientID <> %1").arg(100 + i);
    rs->setFilter(terms.join(QStringLiteral(" AND ")));
    EXPECT_EQ(rs->RecordCount(), 4);
    // Turned into equalities, those terms are false for each row, and only the last one, patient
    // 8, lets a row through.
    rs->setFilter(terms.join(QStringLiteral(" OR ")).replace(QStringLiteral("<>"), QStringLiteral("=")) +
                  QStringLiteral(" OR PatientID = 8"));
    EXPECT_EQ(rs->RecordCount(), 1);
    rs->setFilter(QString(200, u'(') + QStringLiteral("PatientID = 8 OR PatientID = 9") + QString(200, u')'));
    EXPECT_EQ(rs->RecordCount(), 2);
}

} // namespace

// The record set's writes find their row by the key with plain equality, so
// the key's index serves them on a table of any size.
TEST_F(RecordsetTest, UpdateAndDeleteAreServedByTheKeyIndex) {
    // Patients 1001 to 6000 are added one hour apart, so patient 2500 is a single row. On the
    // fixture's four rows the planner would have little reason to use an index.
    execute(QStringLiteral("insert into LabResults select 'A1', 1000 + g, '2024-01-01'::timestamp + g * interval '1 hour', "
                           "'Sodium', g, false, 1 from generate_series(1, 5000) g"));
    // Refreshes the planner's statistics, so the plans below are chosen for the table's new size.
    execute(QStringLiteral("analyze LabResults"));
    std::vector<std::pair<QString, QVariantList>> writes;
    // Keeps each statement that does not begin with select, together with its values, so the
    // record set's own writes can be examined afterwards.
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList& values) {
        if (!sql.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) writes.emplace_back(sql, values);
    });
    auto rs = open(QStringLiteral("select * from LabResults where PatientID = 2500"));
    (*rs)["Value"] = 99;
    rs->Update();
    rs->Delete();
    // The observer has to go before the loop: 'explain' does not begin with select either, so it
    // would be appended to writes while the loop is walking through it. The observer also refers
    // to a local variable.
    setStatementObserver(cn(), nullptr);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LabResults where PatientID = 2500")).toInt(), 0);
    for (const auto& [sql, values] : writes) {
        SCOPED_TRACE(sql.toStdString());
        QString plan;
        // A plain explain plans a statement without running it, so nothing is changed, and it
        // works even though the row is already deleted.
        const PgResult r = cn().exec(QStringLiteral("explain ") + sql, values);
        for (int i = 0; i < r.rows(); ++i) plan += r.text(i, 0) + u'\n';
        EXPECT_TRUE(plan.contains(QLatin1String("Index Cond"))) << plan.toStdString();
        EXPECT_FALSE(plan.contains(QLatin1String("Seq Scan"))) << plan.toStdString();
    }
}

// A record set that does not read the whole key deletes by every value it
// read, never a row of another site that shares the columns it has.
TEST_F(RecordsetTest, DeleteWithoutTheWholeKeyLeavesOtherRowsAlone) {
    // The new row differs from patient 7's first row in OrgID and LabName but shares PatientID and
    // DataDate.
    execute(QStringLiteral("insert into LabResults values ('B2', 7, '2024-03-05 08:00', 'Chloride', 101, false, 1)"));
    // OrgID appears in the condition but not among the columns, so the record set has only part of
    // the key. Deleting by PatientID and DataDate alone would take the B2 row too; the name it
    // read, Sodium, keeps them apart.
    auto rs = open(QStringLiteral("select PatientID, DataDate, LabName from LabResults where OrgID = 'A1' and "
                                  "PatientID = 7 and DataDate = '2024-03-05 08:00'"));
    ASSERT_EQ(rs->RecordCount(), 1);
    rs->Delete();
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(OrgID, ',') from LabResults where PatientID = 7 and "
                                    "DataDate = '2024-03-05 08:00'")).toString(),
              QStringLiteral("B2"));
}

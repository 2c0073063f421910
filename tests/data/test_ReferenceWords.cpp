#include "data/DbErrorNumbers.h"
#include "data/ReferenceWords.h"
#include "data/SchemaUpgrade.h"
#include "data/TransactionScope.h"
#include "support/References.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class ReferenceWordsTest : public test::DbTest {};

// The server's refusal of a reference, by whichever statement: a row under a
// parent gone names the parent, a parent's delete that meets rows names both.
TEST_F(ReferenceWordsTest, AReferenceRefusedIsAChangeMadeElsewhereNamingWhatWent) {
    execute("insert into NoteTemplateHeaders (TemplateID, TemplateDescription) values (3, 'Daily')");
    execute("insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID) values (1, 3, 'RESP')");
    execute("insert into Infants (OrgID, PatientID) values ('A1', 100)");
    execute("insert into InfantProblems (OrgID, InfantProblemID, PatientID) values ('A1', 1, 100)");
    struct Case {
        const char* statement;
        const char* told;
    };
    const Case cases[] = {
        {"insert into NoteTemplateLines (TemplateLineID, TemplateID) values (2, 4)",
         "The template was deleted at another workstation.  Nothing was saved."},
        {"update NoteTemplateLines set TemplateID = 4 where TemplateLineID = 1",
         "The template was deleted at another workstation.  Nothing was saved."},
        // A key of two columns, with the site's.
        {"insert into InfantProblems (OrgID, InfantProblemID, PatientID) values ('A1', 2, 101)",
         "The infant was deleted at another workstation.  Nothing was saved."},
        {"delete from NoteTemplateHeaders where TemplateID = 3",
         "The template has topics added at another workstation.  It was not deleted."},
        {"delete from Infants where PatientID = 100",
         "The infant has diagnoses added at another workstation.  It was not deleted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        for (const bool inTransaction : {false, true}) {
            if (inTransaction) cn().BeginTrans();
            const RuntimeError e = test::raisedError([&] { cn().exec(QString::fromLatin1(c.statement)); });
            if (inTransaction) cn().RollbackTrans();
            EXPECT_EQ(e.number(), dberr::ChangedElsewhere);
            EXPECT_EQ(e.sqlState(), QStringLiteral("23503"));
            EXPECT_EQ(e.description(), QString::fromLatin1(c.told));
        }
    }
    EXPECT_EQ(scalar("select count(*) from NoteTemplateLines").toInt(), 1);
    EXPECT_EQ(scalar("select TemplateID from NoteTemplateLines").toInt(), 3);
}

// The parent is the catalogue's, found by the key's name. Where a road holds
// what it deletes, rows left under it are the program's own miss, told as
// such and raised to the critical path; a check deferred to the commit is
// told as either change.
TEST_F(ReferenceWordsTest, AHoldingRoadsMissAndADeferredCheckAreToldForWhatTheyAre) {
    execute("insert into Infants (OrgID, PatientID) values ('A1', 100)");
    execute("insert into InfantProblems (OrgID, InfantProblemID, PatientID) values ('A1', 1, 100)");
    {
        cn().BeginTrans();
        const HoldingRoad holding(cn());
        const RuntimeError e = test::raisedError([&] { cn().exec(QStringLiteral("delete from Infants where PatientID = 100")); });
        cn().RollbackTrans();
        EXPECT_EQ(e.number(), dberr::CommandError);
        EXPECT_EQ(e.sqlState(), QStringLiteral("23503"));
        EXPECT_EQ(e.description(), QStringLiteral("The infant still has rows of infantproblems that this program did "
                                                  "not move or delete.  Nothing was saved."));
    }
    cn().BeginTrans();
    deferReferenceChecks(cn());
    cn().exec(QStringLiteral("delete from Infants where PatientID = 100"));
    const RuntimeError e = test::raisedError([&] { cn().CommitTrans(); });
    if (cn().inTransaction()) cn().RollbackTrans();
    EXPECT_EQ(e.number(), dberr::ChangedElsewhere);
    EXPECT_EQ(e.description(), QStringLiteral("The infant was deleted, or has diagnoses added, at another workstation "
                                              "while this was saved.  Nothing was saved."));
    EXPECT_EQ(scalar("select count(*) from Infants").toInt(), 1);
}

// Every parent a declared key names has its words, so no refusal falls back
// to words that name nothing; a key added tomorrow fails here until named.
TEST_F(ReferenceWordsTest, EveryParentOfADeclaredKeyIsNamedInWords) {
    const PgResult parents = cn().exec(QStringLiteral(
        "select distinct c.confrelid::regclass::text from pg_constraint c where c.contype = 'f' order by 1"));
    ASSERT_GT(parents.rows(), 0);
    for (int i = 0; i < parents.rows(); ++i) {
        const QString table = parents.text(i, 0).section(u'.', -1);
        EXPECT_FALSE(ReferenceParentNoun(table).isEmpty()) << table.toStdString();
    }
}

// An older database whose extract already holds a data point twice keeps
// both rows; the upgrade names them and leaves the key that refuses a
// repeat out. The qualified data points, which may repeat, are no finding.
TEST_F(ReferenceWordsTest, AnOlderDatabaseHoldingADataPointTwiceKeepsBothAndNamesThem) {
    const QString older = mDatabase + QStringLiteral("_older");
    execute(QStringLiteral("CREATE DATABASE ") + older);
    {
        Connection db;
        db.Open(test::serverParams(older));
        test::applyStepsUpTo(db, 124);
        db.exec(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID) values (7, 'A1'), (8, 'A1')"));
        db.exec(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, "
                               "DataPointCodeID) values (1, 7, 'Apgar5Min'), (2, 7, 'Apgar5Min'), (3, 7, 'Diag'), "
                               "(4, 7, 'Diag'), (5, 8, 'Apgar5Min')"));
        upgradeSchema(db);
        EXPECT_EQ(upgradeFindings(db, 124),
                  QStringList{QStringLiteral("Data points stored more than once in an extract were kept (extract 7 "
                                             "holds data point Apgar5Min 2 times); remove the repeats on the "
                                             "extract's data points screen.")});
        EXPECT_EQ(db.exec(QStringLiteral("select count(*) from DataExtractDataPoints")).value(0, 0).toInt(), 5);
        EXPECT_TRUE(db.exec(QStringLiteral("select to_regclass('dataextractdatapoints_once')")).isNull(0, 0));
    }
    execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(older));
}

} // namespace
} // namespace tavrel

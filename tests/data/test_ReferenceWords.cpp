#include "data/DbErrorNumbers.h"
#include "data/ReferenceWords.h"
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

} // namespace
} // namespace tavrel

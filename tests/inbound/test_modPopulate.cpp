/*
 * Checks how the default lab translations are put back and how a change to them is stamped.
 * ResetLabNames replaces the contents of InterfaceStandardFields, LabNames and
 * InterfaceLabNameTrans as one unit, and SetLastORUTransTableUpdate keeps a single dated row in
 * InterfaceSettings. The two are independent: a reset doesn't move the stamp. The tests plant rows
 * of their own, run the routine and read the tables back with SQL.
 */
#include "inbound/modInterfaceLabs.h"
#include "inbound/modPopulate.h"

#include "core/Globals.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::ProgramEnded;

class DefaultTranslations : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Set although the default rows are expected to carry "corvanta" in UpdatedBy, which shows
        // that a reset doesn't sign them with the current user.
        gUserID = QStringLiteral("jdoe");
    }
    // The text is put straight after "from", so a caller may add a where clause to the table name,
    // as in count("LabNames where LabType = 'mycode'"). It is spliced and not bound, so it is
    // meant for literals.
    long count(const char* table) {
        return scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt();
    }
    // Asks the database for its date, the same clock the expected UpdatedOn values are compared
    // with, instead of the test machine's.
    QString today() { return scalar(QStringLiteral("select dbo.CVTGetDate()::date::text")).toString(); }
    // The stored key is spelled "Tans" while the function's name says "Trans". Queries must use
    // the stored spelling or they find no row.
    QString lastChange() {
        return scalar(QStringLiteral("select OptionValue from InterfaceSettings where OptionField = 'LastORUTansTableUpdate'"))
            .toString();
    }
};

TEST_F(DefaultTranslations, ResetReplacesEveryRowWithTheDefaults) {
    // Two kinds of row must go: "mycode", which is no default, and "alb", which is one but is
    // planted with other values. The "alb" row read back at the end must hold the default ones.
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable) values ('mycode', 'WBC', 'frmCBC'), "
                           "('alb', 'Total', 'frmBili')"));
    execute(QStringLiteral("insert into InterfaceStandardFields (Form, Field) values ('frmX', 'Y')"));
    execute(QStringLiteral("insert into InterfaceLabNameTrans (ForeignLabID) values ('MINE')"));

    EXPECT_TRUE(ResetLabNames());

    // Exact totals, so adding or dropping a default means changing the number here too; 85 also
    // appears in the test of a second reset.
    EXPECT_EQ(count("InterfaceStandardFields"), 54);
    EXPECT_EQ(count("LabNames"), 85);
    EXPECT_EQ(count("InterfaceLabNameTrans"), 10);
    EXPECT_EQ(count("LabNames where LabType = 'mycode'"), 0);
    EXPECT_EQ(count("InterfaceStandardFields where Form = 'frmX'"), 0);
    EXPECT_EQ(count("InterfaceLabNameTrans where ForeignLabID = 'MINE'"), 0);

    // The first row exactly, the reset's date without a time of day.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', LabType, LabName, LabTable, LabDescr, SpecType, SortOrder, "
                                    "coalesce(Comments, '<null>'), UpdatedBy, UpdatedOn::text) from LabNames "
                                    "where LabType = 'alb'"))
                  .toString(),
              QStringLiteral("alb|Albumin|frmLFT|Albumin|Liver Function Test|0|<null>|corvanta|") + today() +
                  QStringLiteral(" 00:00:00"));
}

// The expected texts are compared letter for letter, unusual spellings included, so tidying one of
// the default rows makes a case fail.
TEST_F(DefaultTranslations, RowsKeepTheirShippedSpellings) {
    ResetLabNames();
    // One query that yields a single value, and that value as text. Counts are compared as text
    // too, so "12" stands for the number 12.
    struct Case {
        const char* sql;
        const char* expected;
    };
    // Besides single rows, the cases cover totals and order: the lowest LabEntryID must be the ABG
    // row, and the DSSource values are joined in LabEntryID order, so the sequence in which the
    // rows are inserted counts.
    const Case cases[] = {
        {"select concat_ws('|', Form, FormDescription, Field, FieldDescription) from InterfaceStandardFields "
         "where Form = 'frmBili' and Field = 'Direct'",
         "frmBili|Bilirubin|Direct|Direct"},
        {"select FieldDescription from InterfaceStandardFields where Form = 'frmCBC' and Field = 'Pit'", "Plt"},
        {"select FieldDescription from InterfaceStandardFields where Field = 'AccuGlucose'", "Glucose (ACCUCHECK)"},
        {"select FieldDescription from InterfaceStandardFields where Form = 'frmUrinalysis' and Field = 'CastType'",
         "cast type"},
        {"select concat_ws('|', Form, FormDescription, FieldDescription) from InterfaceStandardFields where Field = 'HepB'",
         "frmSpecialExam|Special Lab|Hepatitis B Screen"},
        {"select LabDescr from LabNames where LabType = 'baseex'", "Basesex"},
        {"select LabDescr from LabNames where LabType = 'pocgluc'", "Glucose(ACCUCHECK)"},
        {"select LabDescr from LabNames where LabType = 'cocde'", "Cocaine derivitive"},
        {"select concat_ws('|', LabName, LabTable, LabDescr, SpecType, Comments) from LabNames where LabType = 'gentpk'",
         "Gent|frmMedLevel|Gentamycin|MedLevel|POST-DOSE"},
        {"select concat_ws('|', LabName, LabTable, LabDescr, SpecType) from LabNames where LabType = 'DSSource'",
         "Source|frmDrugScreen|SPECIMEN|Drug Screen"},
        {"select concat_ws('|', LabName, LabTable, LabDescr, SpecType) from LabNames where LabType = 'hepb'",
         "HepB|frmSpecialExam|Hepatitis B Screen|Special Lab"},
        {"select count(*) from LabNames where Comments is not null", "12"},
        {"select count(*) from LabNames where SpecType = 'Drug Screen'", "11"},
        {"select concat_ws('|', ForeignLabID, PelidraFieldName, PelidraValue, LabTable, coalesce(OtherValue, '<null>'), "
         "UpdatedBy) from InterfaceLabNameTrans where LabEntryID = (select min(LabEntryID) from InterfaceLabNameTrans)",
         "ABG|BGType|ABG|frmBloodGas|<null>|corvanta"},
        {"select string_agg(PelidraValue, ',' order by LabEntryID) from InterfaceLabNameTrans where PelidraFieldName = "
         "'DSSource'",
         "Blood,Hair,Meconium,Nails,Other,Stool,Urine"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scalar(QString::fromLatin1(c.sql)).toString(), QString::fromLatin1(c.expected)) << c.sql;
}

TEST_F(DefaultTranslations, SecondResetGivesTheSameRowsAndLeavesTheChangeStampAlone) {
    // Plants a recognisable old stamp, which must still be there after two resets.
    execute(QStringLiteral("insert into InterfaceSettings (OptionField, OptionValue) values ('LastORUTansTableUpdate', "
                           "'1/2/03 04:05:06')"));
    ResetLabNames();
    // The snapshot leaves out UpdatedOn, which is changed by hand below, and compares just the
    // contents of the rows.
    const QVariant first = scalar(QStringLiteral("select string_agg(concat_ws('|', LabType, LabName, LabTable, LabDescr, "
                                                 "SpecType, Comments), ';' order by LabType) from LabNames"));
    // Dates the rows back, so that finding 85 of them with today's date proves the second reset
    // wrote them anew and did not skip rows that were already right.
    execute(QStringLiteral("update LabNames set UpdatedOn = '2001-01-01'"));
    ResetLabNames();
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(concat_ws('|', LabType, LabName, LabTable, LabDescr, SpecType, "
                                    "Comments), ';' order by LabType) from LabNames")),
              first);
    EXPECT_EQ(count("LabNames where UpdatedOn = dbo.CVTGetDate()::date"), 85);
    // Code that changes the translations and wants the change noted has to call
    // SetLastORUTransTableUpdate itself; the reset doesn't do it.
    EXPECT_EQ(lastChange(), QStringLiteral("1/2/03 04:05:06"));
}

// The reset must be one transaction: a refusal in one table has to bring back the rows of the
// others as well.
TEST_F(DefaultTranslations, FailedResetKeepsTheFormerRowsAndEndsTheProgram) {
    execute(QStringLiteral("insert into LabNames (LabType, LabName, LabTable) values ('mycode', 'WBC', 'frmCBC')"));
    // Lets other rows through and refuses ToxHair, one of the default entries, so the failure
    // comes from the database in the middle of the reset.
    execute(QStringLiteral("create function refuse_trans() returns trigger language plpgsql as "
                           "$$ begin if new.ForeignLabID = 'ToxHair' then raise exception 'refused'; end if; "
                           "return new; end $$"));
    execute(QStringLiteral("create trigger refuse_trans before insert on InterfaceLabNameTrans for each row "
                           "execute function refuse_trans()"));

    EXPECT_THROW(ResetLabNames(), ProgramEnded);

    // Checked before the counts: inside a transaction left open they would not show what was
    // really kept.
    EXPECT_FALSE(cn().inTransaction());
    // The one row is the planted "mycode"; the other two tables were empty before the reset and
    // must be empty again.
    EXPECT_EQ(count("LabNames"), 1);
    EXPECT_EQ(count("InterfaceStandardFields"), 0);
    EXPECT_EQ(count("InterfaceLabNameTrans"), 0);
    // The recorded module name is a fixed text that differs from the headers included here, and
    // the test holds it to that.
    EXPECT_EQ(gErrModule, QStringLiteral("modInterfaceFunctions"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("ResetLabNames"));
}

TEST_F(DefaultTranslations, ChangeStampIsInsertedOnceThenUpdated) {
    // Month and day have no leading zero and the year has two digits: "3/1/26 04:05:06" fits,
    // while "03/01/2026 04:05:06" fails at its first character.
    const QRegularExpression form(QStringLiteral("^([1-9]|1[0-2])/([1-9]|[12][0-9]|3[01])/\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    SetLastORUTransTableUpdate();
    EXPECT_EQ(count("InterfaceSettings where OptionField = 'LastORUTansTableUpdate'"), 1);
    EXPECT_TRUE(form.match(lastChange()).hasMatch()) << lastChange().toStdString();
    // FM removes the padding of month and day, so the server builds the date in the same form the
    // stamp uses. The blank added below keeps the year from matching as part of a longer number.
    const QString expected = scalar(QStringLiteral("select to_char(dbo.CVTGetDate(), 'FMMM/FMDD/YY')")).toString();
    EXPECT_TRUE(lastChange().startsWith(expected + QLatin1Char(' '))) << lastChange().toStdString();

    // Covers the second path, where the row exists: "old" must be replaced in place, and the count
    // must stay at 1.
    execute(QStringLiteral("update InterfaceSettings set OptionValue = 'old' where OptionField = 'LastORUTansTableUpdate'"));
    SetLastORUTransTableUpdate();
    EXPECT_EQ(count("InterfaceSettings where OptionField = 'LastORUTansTableUpdate'"), 1);
    EXPECT_TRUE(form.match(lastChange()).hasMatch()) << lastChange().toStdString();
}

} // namespace
} // namespace tavrel

/*
 * Checks the list of format parameters and the replacing of %name% tokens by values, for running
 * text and for file names. ExpandFormatTokens does the replacing from a table of values;
 * Gen_Text_From_Format_Note takes the values from a stored note, and Generate_Sample from made-up
 * ones for a given kind. The first tests need no database fixture, while the tests on FormatText
 * build on one.
 */
#include "OutboundFixture.h"

#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "interfaces/modFormatParameters.h"
#include "outbound/FormatTokenExpander.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(FormatParameters, GroupsBringTheirSubGroupsEachNameOnce) {
    struct Case {
        int group;
        bool subgroups;
        long rows;
    };
    // Sub-groups add to a group's own rows: group 0 has 21 by itself and 62 with them. Group 7
    // shows that a group without parameters gives an empty recordset that still has its four
    // fields.
    const Case cases[] = {{0, true, 62}, {1, true, 55}, {0, false, 21}, {3, true, 17}, {7, true, 0}};
    for (const Case& c : cases) {
        const auto rs = Get_Format_Parameters(c.group, c.subgroups);
        EXPECT_EQ(rs->RecordCount(), c.rows) << c.group;
        EXPECT_EQ(rs->FieldCount(), 4);
    }

    const auto note = Get_Format_Parameters(0, true);
    QStringList order;
    for (note->MoveFirst(); !note->eof(); note->MoveNext()) {
        const QString name = (*note)[QStringLiteral("Parameter")].toString();
        EXPECT_FALSE(name.startsWith(QLatin1String("FS"))) << name.toStdString();
        // The sort key is the type followed by the lower-case name, compared as text. Type numbers
        // must keep the same number of digits for this to match a numeric order, since "10" sorts
        // before "2" as text.
        order << QStringLiteral("%1 %2").arg((*note)[QStringLiteral("Type")].toInt()).arg(name.toLower());
    }
    QStringList sorted = order;
    sorted.sort();
    EXPECT_EQ(order, sorted);

    const auto flowsheet = Get_Format_Parameters(1, true);
    // Exactly one of the three names may be found in group 1, and only once.
    flowsheet->setFilter(QStringLiteral("Parameter = 'FSEndDateTime' OR Parameter = 'DocType' OR Parameter = 'SignerName'"));
    EXPECT_EQ(flowsheet->RecordCount(), 1);
}

TEST(FormatParameters, TokensExpandAndFileNamesStayInTheirFolder) {
    const QHash<QString, QString> values{{QStringLiteral("PTLN"), QStringLiteral("../../etc/Baby")},
                                         {QStringLiteral("DocID"), QStringLiteral("12")}};
    // Traced: DocID gives 12, sp(3) gives three blanks, and sp without a number gives nothing. The
    // unknown name stays as typed, percent signs included. As plain text the slashes and dots of
    // the value are kept.
    EXPECT_EQ(ExpandFormatTokens(QStringLiteral("%DocID%-%sp(3)%|%PTLN%|%Nope%|%sp()%"), values, false),
              QStringLiteral("12-   |../../etc/Baby|%Nope%|"));
    // Separators and double dots come from the formats as well as from the value, and a single dot
    // in the format can meet dots of the value. The finished name has to be cleaned, not just each
    // value.
    for (const QString& format : {QStringLiteral("%PTLN%_%DocID%.txt"), QStringLiteral("..\\%DocID%/x:%DocID%..pdf"),
                                  QStringLiteral(".%PTLN%.")}) {
        const QString name = ExpandFormatTokens(format, values, true);
        EXPECT_FALSE(name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
            << name.toStdString();
    }
    // Each ".." and each "/" turns into one underscore, so "../../etc/Baby" becomes
    // "____etc_Baby". The single dot before txt stays.
    EXPECT_EQ(ExpandFormatTokens(QStringLiteral("%PTLN%_%DocID%.txt"), values, true), QStringLiteral("____etc_Baby_12.txt"));
}

TEST(FormatParameters, ExpansionsAreBounded) {
    const QHash<QString, QString> values{{QStringLiteral("DocID"), QString(1000, u'x')}};
    // The count is the largest 32-bit number and is cut to 255 blanks. The next one does not fit
    // 64 bits either, and it must be cut the same way instead of failing or giving nothing.
    EXPECT_EQ(ExpandFormatTokens(QStringLiteral("%sp(2147483647)%"), values, false), QString(255, u' '));
    EXPECT_EQ(ExpandFormatTokens(QStringLiteral("%sp(99999999999999999999)%|"), values, false),
              QString(255, u' ') + u'|');
    // The lengths are 200 times 255, or 51,000, then 40 times 1,000, or 40,000, both above 32,767;
    // the file name has 1,004 characters against a limit of 255. Too long a result is refused by
    // an error, not cut.
    const struct {
        QString format;
        bool forFileName;
        const char* error;
    } cases[] = {
        {QStringLiteral("%sp(255)%").repeated(200), false, "The text made from the format is longer than 32767 characters."},
        {QStringLiteral("%DocID%").repeated(40), false, "The text made from the format is longer than 32767 characters."},
        {QStringLiteral("%DocID%.pdf"), true, "The file name made from the format is longer than 255 characters."},
    };
    for (const auto& c : cases) {
        try {
            ExpandFormatTokens(c.format, values, c.forFileName);
            ADD_FAILURE() << c.error;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.description(), QString::fromUtf8(c.error));
        }
    }
}

class FormatText : public test::OutboundTest {};

TEST_F(FormatText, ANoteFormatTakesTheNotesValues) {
    addNote(20, 700, 3, 1, QStringLiteral("DRX"));
    execute("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, GestationalAgeWeeks, GestationalAgeDaysAdd) "
            "values ('ORG1', 7, '2026-02-25', 30, 5)");
    // The birth day counts as day 1, so 25 February to 5 March, eight days apart, is day of life
    // 9. The same eight days added to 30 weeks and 5 days give 31 6/7.
    EXPECT_EQ(Gen_Text_From_Format_Note(QStringLiteral("%DocDateTime%-%DocType% (%DocRev%) %PTName% DOL %PTDOL% "
                                                       "PMA %PTPMA% by %SignerName% [%SignerUserID%] MRN %PTMedRec%"),
                                        20, false, QStringLiteral("DRX")),
              QStringLiteral("03/05/2026 08:30-Progress Note (3) Baby, Ann DOL 9 PMA 31 6/7 by Xena Doe [DRX] MRN 0007"));
    // Another site's note, or none: nothing to expand.
    EXPECT_EQ(Gen_Text_From_Format_Note(QStringLiteral("%DocID%"), 999, false, QString()), QString());
}

// The flowsheet token has a sample only in kind 1, where it equals the document date; in kind 0 it
// stays as typed. Kind 2 gives no sample at all, and a sample file name loses the slashes of its
// date.
TEST_F(FormatText, SamplesFollowTheKind) {
    EXPECT_EQ(Generate_Sample(QStringLiteral("%DocID% %DocRev%"), 0, false), QStringLiteral("123456 0"));
    EXPECT_EQ(Generate_Sample(QStringLiteral("%FSStartDate%"), 1, false),
              Generate_Sample(QStringLiteral("%DocDate%"), 1, false));
    EXPECT_EQ(Generate_Sample(QStringLiteral("%FSStartDate%"), 0, false), QStringLiteral("%FSStartDate%"));
    EXPECT_EQ(Generate_Sample(QStringLiteral("%DocID%"), 2, false), QString());
    EXPECT_FALSE(Generate_Sample(QStringLiteral("%DocDate%.txt"), 0, true).contains(u'/'));
}

} // namespace
} // namespace tavrel

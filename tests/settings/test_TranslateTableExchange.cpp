/*
 * Sends the translate tables through XML files to and from a test database, checking that text
 * survives the round trip and that a refused value or file leaves the old state in place. The
 * fixture supplies a temporary folder, an emptied LabNames table and helpers that write a file,
 * import it and read the table back as one string. The refusal tests for imports start from a
 * known row, feed in a faulty file, then look at the error and at the rows.
 */
#include "support/TestDb.h"

#include "settings/TranslateTableExchange.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class TranslateTableFiles : public test::DbTest {
protected:
    // The base set-up has to run first, since execute needs its database. LabNames is emptied so
    // that labNames() shows nothing but the rows a test put there.
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        execute(QStringLiteral("delete from LabNames"));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // A failed assertion leaves this helper only, not the test that called it. The file is closed
    // when f goes out of scope, so its content is complete before an import reads it.
    void writeFile(const QString& file, const QByteArray& content) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A file that cannot be opened gives the same empty array as an empty file; a comparison with
    // expected text fails in both cases.
    QByteArray contentOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Each call uses a new exchange object, so the error it reads cannot be left over from an
    // earlier import. The warnings are dropped.
    bool import(const QString& file, QString& error) {
        TranslateTableExchange exchange;
        QString warnings;
        bool succeeded = false;
        exchange.ImportTranslateTable(file, warnings, QStringLiteral("admin"), succeeded);
        exchange.GetLastError(error);
        return succeeded;
    }
    // Gives the table as one string in LabType order, such as "HGB=kept". The coalesce matters:
    // joining a null description would make the whole entry null, and string_agg would leave that
    // row out unnoticed. An empty table gives an empty string.
    QString labNames() {
        return scalar(QStringLiteral("select string_agg(LabType || '=' || coalesce(LabDescr, '-'), ',' order by LabType) "
                                     "from LabNames"))
            .toString();
    }
    QTemporaryDir dir;
};

// An XML parser turns a literal \r\n or a lone \r into \n. The text therefore comes back equal
// only if the export writes carriage returns in another form, such as character references.
TEST_F(TranslateTableFiles, LineBreaksOfEveryKindComeBackUnchanged) {
    const QString descr = QStringLiteral("first\r\nsecond\rthird\nfourth\tend");
    execute(QStringLiteral("insert into LabNames (LabType, LabDescr) values ('HGB', $1)"), {descr});
    TranslateTableExchange exchange;
    ASSERT_TRUE(exchange.ExportTranslateTable(path("labs.xml")));
    // xmllint has to be installed: QProcess::execute returns a negative number when the program
    // cannot be started, which fails this check just as a malformed file does.
    EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path("labs.xml")}), 0);

    // With the row gone, the description read below can come only from the file.
    execute(QStringLiteral("delete from LabNames"));
    QString error;
    ASSERT_TRUE(import(path("labs.xml"), error)) << error.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select LabDescr from LabNames where LabType = 'HGB'")).toString(), descr);
}

// XML 1.0 has no way to carry a vertical tab, not even as a character reference. The good row HGB
// stands before the bad one, so the export has to give up after a row it could write and still
// leave the existing file alone.
TEST_F(TranslateTableFiles, AValueAFileCannotCarryIsRefusedWithItsRowAndTheOldFileKept) {
    execute(QStringLiteral("insert into LabNames (LabType, LabDescr) values ('HGB', 'fine'), ('K', $1)"),
            {QStringLiteral("Tab\vVert")});
    writeFile(path("labs.xml"), "the old file");
    TranslateTableExchange exchange;
    EXPECT_FALSE(exchange.ExportTranslateTable(path("labs.xml")));
    QString error;
    exchange.GetLastError(error);
    EXPECT_EQ(error, QStringLiteral("Table LabNames, row 2 (LabType K): the column LabDescr holds a character (code 11) "
                                    "that an XML file cannot carry."));
    EXPECT_EQ(contentOf(path("labs.xml")), QByteArray("the old file"));
}

TEST_F(TranslateTableFiles, AFileOfTheWrongShapeChangesNothing) {
    execute(QStringLiteral("insert into LabNames (LabType, LabDescr) values ('HGB', 'kept')"));
    const QByteArray open = "<TavrelTranslateTables kind=\"LabNames\" version=\"1\">\n";
    const QByteArray close = "</TavrelTranslateTables>";
    // A valid row. If an import kept it in spite of a later fault, labNames() would show an
    // additional NEW entry.
    const QByteArray row = "<Row><Value column=\"LabType\">NEW</Value></Row>";
    // The error is a fragment to be found in the message, not the whole of it. The repeated table
    // is spelled "labnames" the second time, so table names must be compared without regard to
    // case.
    const struct {
        const char* name;
        QByteArray body;
        const char* error;
    } cases[] = {
        {"value outside a row", "<Table name=\"LabNames\"><Value column=\"LabType\">X</Value></Table>",
         "<Value> does not belong in <Table> (line 2)"},
        {"row outside a table", row, "<Row> does not belong in <TavrelTranslateTables> (line 2)"},
        {"table named twice", "<Table name=\"LabNames\">" + row + "</Table>\n<Table name=\"labnames\"/>",
         "the table labnames is named twice (line 3)"},
        {"unknown element", "<Table name=\"LabNames\"><Rows/></Table>", "<Rows> does not belong in <Table> (line 2)"},
        {"text outside a value", "<Table name=\"LabNames\">stray" + row + "</Table>",
         "text stands outside a <Value> (line 2)"},
        {"value without a column", "<Table name=\"LabNames\"><Row><Value>X</Value></Row></Table>",
         "a <Value> names no column (line 2)"},
        {"element inside a value", "<Table name=\"LabNames\"><Row><Value column=\"LabType\"><b/></Value></Row></Table>",
         "Expected character data."},
        {"rows of unknown columns only",
         "<Table name=\"LabNames\"><Row><Value column=\"LabKind\">X</Value></Row>"
         "<Row><Value column=\"Descr\">Y</Value></Row></Table>",
         "Table LabNames, row 1: none of its columns is in this database. Nothing was changed."},
        {"one row of unknown columns after a good one",
         "<Table name=\"LabNames\">" + row + "<Row><Value column=\"LabKind\">X</Value></Row></Table>",
         "Table LabNames, row 2: none of its columns is in this database."},
        {"an empty row", "<Table name=\"LabNames\">" + row + "<Row/></Table>",
         "Table LabNames, row 2: none of its columns is in this database."},
    };
    // The cases share one database and rely on HGB=kept surviving; a case that changes the table
    // makes the later ones fail too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("bad.xml"), open + c.body + "\n" + close);
        QString error;
        EXPECT_FALSE(import(path("bad.xml"), error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        EXPECT_EQ(labNames(), QStringLiteral("HGB=kept"));
    }
}

// Two hospital codes of one key (blanks around them and letter case aside),
// in one table or across the lab tables, are refused before anything changes.
TEST_F(TranslateTableFiles, AFileHoldingOneHospitalCodeTwiceChangesNothing) {
    execute(QStringLiteral("insert into LabNames (LabType, LabDescr) values ('HGB', 'kept')"));
    const QByteArray open = "<TavrelTranslateTables kind=\"LabNames\" version=\"1\">\n";
    const QByteArray close = "</TavrelTranslateTables>";
    // Gives a row without its table, so that two codes can be put into one LabNames table; trans
    // below gives a whole table.
    const auto labName = [](const QByteArray& code) {
        return "<Row><Value column=\"LabType\">" + code + "</Value></Row>";
    };
    const auto trans = [](const QByteArray& code) {
        return "<Table name=\"InterfaceLabNameTrans\"><Row><Value column=\"ForeignLabID\">" + code +
               "</Value></Row></Table>";
    };
    // The message names the two codes in sorted order, not in file order: "a" followed by " a" is
    // reported as ' a' and 'a'. The reference &#9; is a tab, which counts as a blank here.
    const struct {
        QByteArray body;
        const char* names;
    } cases[] = {
        {"<Table name=\"LabNames\">" + labName("a") + labName(" a") + "</Table>", "LabNames ' a' and LabNames 'a'"},
        {"<Table name=\"LabNames\">" + labName("a") + labName("a ") + "</Table>", "LabNames 'a' and LabNames 'a '"},
        {"<Table name=\"LabNames\">" + labName("a") + labName("&#9;a") + "</Table>", "LabNames '\ta' and LabNames 'a'"},
        {"<Table name=\"LabNames\">" + labName("a") + "</Table>" + trans(" A"),
         "InterfaceLabNameTrans ' A' and LabNames 'a'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        writeFile(path("twice.xml"), open + c.body + "\n" + close);
        QString error;
        EXPECT_FALSE(import(path("twice.xml"), error));
        EXPECT_EQ(error, QStringLiteral("The translate tables would hold one hospital code twice: ") +
                             QLatin1String(c.names) +
                             QStringLiteral(" differ only by blanks around them or letter case. Nothing was changed."));
        EXPECT_EQ(labNames(), QStringLiteral("HGB=kept"));
    }
    // The same code in another letter case the table's own key refuses.
    writeFile(path("twice.xml"), open + "<Table name=\"LabNames\">" + labName("a") + labName("A") + "</Table>\n" + close);
    QString error;
    // Just the refusal and the unchanged table are checked here, not the wording of the error.
    EXPECT_FALSE(import(path("twice.xml"), error));
    EXPECT_EQ(labNames(), QStringLiteral("HGB=kept"));

    // A monitor code likewise.
    execute(QStringLiteral("insert into MonitorTranslations (HISCode) values ('HR')"));
    writeFile(path("monitors.xml"), "<TavrelTranslateTables kind=\"Monitors\" version=\"1\"><Table "
                                    "name=\"MonitorTranslations\">"
                                    "<Row><Value column=\"HISCode\">m</Value></Row>"
                                    "<Row><Value column=\"HISCode\">m </Value></Row></Table></TavrelTranslateTables>");
    TranslateTableExchange exchange;
    QString warnings;
    // Starts as true, so the check for false below proves that the import set it.
    bool succeeded = true;
    exchange.ImportMonitorTranslateTable(path("monitors.xml"), warnings, succeeded);
    exchange.GetLastError(error);
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(error.startsWith(QStringLiteral("The translate tables would hold one hospital code twice: "
                                                "MonitorTranslations 'm' and MonitorTranslations 'm '")))
        << error.toStdString();
    // No order is needed in string_agg: with HR alone in the table the result is "HR", and another
    // row would change it.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(HISCode, ',') from MonitorTranslations")).toString(),
              QStringLiteral("HR"));
}

} // namespace
} // namespace tavrel

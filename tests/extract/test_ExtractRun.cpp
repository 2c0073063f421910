/*
 * Drives stored data extracts end to end against a database and checks what they leave behind. A
 * typical test seeds an extract with its data points, rules, infants and stays, runs it through
 * frmDataExtract or directly through RunDataExtract, then compares the XML file, the messages
 * shown, the audit rows and the last-run stamp. The successful, refused, failed and cancelled runs
 * together pin one rule: file, audit rows and stamp change together or not at all. State is shared
 * through the database, the extract file, the scripted answers and messages, and a few globals, so
 * answers have to be queued before the Run that asks for them.
 */
#include "ExtractFixture.h"

#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"
#include "generate-unit/UnitGenerator.h"
#include "extract/ExtractRun.h"
#include "data/DE1.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QProgressBar>
#include <QTextStream>

namespace tavrel {
namespace {

using test::scriptedUi;

// Adds to the fixture a way to run an extract by its key and a marker file. The three bytes "old"
// stand for the result of an earlier run, so a test can tell an untouched file from a replaced
// one.
class ExtractRun : public test::ExtractTest {
protected:
    // Runs the stored extract from its screen and returns the label's text.
    QString run(int extractID) {
        // The label is read after Run and before Cancel, while the callback still has the screen.
        // An empty result means that Run ended without reporting a count.
        QString label;
        open(extractID, [&](frmDataExtract& s) {
            s.cmdRun_Click();
            label = s.lblProgress->text();
            s.cmdCancel_Click();
        });
        return label;
    }
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void. A
    // failed open marks the test as failed, but the calling test goes on.
    void writeOld(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // A missing file and an empty one both give an empty array, so a comparison with "old" fails
    // for either.
    QByteArray contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Takes direct child elements in document order and skips text nodes, so comparing the list
    // checks the order of the elements as well as their names.
    static QStringList children(const QDomElement& e) {
        QStringList names;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) names << c.tagName();
        return names;
    }
};

// Of four infants one qualifies. Infant 3 fails the gender rule, infant 2 matches it but has no
// stay, and infant 4 matches and has a stay but belongs to B2, while the extract's query asks for
// OrgID 'A1'. Infant 1 is left, hence the count of 1.
TEST_F(ExtractRun, WritesOneInfantPerSelectedInfantWithAStayAndAuditsEachCopy) {
    extract(3, "Weekly", file());
    // Surname is stored before Apgar5 but carries the higher last number, 2 against 1, and so
    // comes second in the file.
    point(3, 31, "LastName", "Surname", 2);
    point(3, 30, "Apgar5Min", "Apgar5", 1);
    // A data point with an unknown code is passed over: the run shows no message and the infant
    // gets no element named Nothing.
    point(3, 32, "NoSuchCode", "Nothing", 3);
    // The apostrophe checks that a rule's value is quoted properly when the query is built. Put in
    // as it stands, it would end the SQL literal early; the update below doubles it for the same
    // reason.
    rule(1, 3, "infant", QVariant(), 1, "GenderCodeID", "=", "O'Hara");
    infant(1, "Able", "Ann");
    infant(2, "Baker", "Bob");
    infant(3, "Cole", "Cy");
    infant(4, "Dunn", "Di", QDate(2026, 3, 1), "B2");
    execute(QStringLiteral("update Infants set GenderCodeID = 'O''Hara' where PatientID in (1, 2, 4)"));
    // A score of 0 is a real value and has to appear as "0", not be dropped as if nothing had been
    // recorded.
    birth(1, QStringLiteral("ApgarScore5Min = $2"), {0});
    // Two stays for the same infant must still give one Infant element, one audit row and a count
    // of 1, so a join that repeats the infant for each stay would show up here.
    stay(10, 1);
    stay(11, 1, QDate(2026, 3, 9));
    stay(40, 4, QDate(2026, 3, 1), "B2");
    writeOld(file());

    EXPECT_EQ(run(3), QStringLiteral("Data for 1 infants was extracted."));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();

    const QDomDocument doc = readFile(file());
    // Qt's DOM presents the XML declaration as a processing instruction, so it is the document's
    // first node, ahead of the root element.
    ASSERT_TRUE(doc.firstChild().isProcessingInstruction());
    EXPECT_EQ(doc.firstChild().toProcessingInstruction().data(), QStringLiteral("version='1.0'"));
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("Root"));
    EXPECT_EQ(root.attribute(QStringLiteral("xmlns:dt")), QStringLiteral("urn:schemas-microsoft-com:datatypes"));
    ASSERT_EQ(children(root), QStringList{QStringLiteral("Infant")});
    const QDomElement first = root.firstChildElement();
    // InfantID leads the element although no data point asks for it; the chosen points follow in
    // their sort order.
    EXPECT_EQ(children(first), (QStringList{QStringLiteral("InfantID"), QStringLiteral("Apgar5"),
                                            QStringLiteral("Surname")}));
    EXPECT_EQ(first.firstChildElement(QStringLiteral("InfantID")).text(), QStringLiteral("1"));
    EXPECT_EQ(first.firstChildElement(QStringLiteral("Apgar5")).text(), QStringLiteral("0"));

    // All audit rows are joined into one string, so a second audited copy would appear after a
    // comma and break the comparison.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(AuditType || '|' || DataDescription || '|' || ORGPTPATIENTID, "
                                    "',') from AuditPatientDataEvents"))
                  .toString(),
              QStringLiteral("C|Extract - Weekly|1"));
    EXPECT_EQ(scalar(QStringLiteral("select LastRunByUserID from DataExtracts where DataExtractID = 3")).toString(),
              QStringLiteral("JD"));
    EXPECT_FALSE(scalar(QStringLiteral("select LastRunTime from DataExtracts where DataExtractID = 3")).isNull());
    // A second parser, independent of Qt, judges whether the file is well formed.
    // QProcess::execute gives a negative value when the program cannot be started, so the test
    // also fails where xmllint is not installed.
    EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file()}), 0);
}

// XML 1.0 does not allow the vertical tab, even as a character reference. The run has to leave it
// out and keep the rest of the name, so "Tab\vVert" becomes "TabVert".
TEST_F(ExtractRun, ANameWithAControlCharacterStillGivesAWellFormedOwnerOnlyFile) {
    extract(3, "Weekly", file());
    point(3, 31, "LastName", "Surname", 1);
    // The admission feed takes such names as they come.
    infant(1, "Tab\vVert", "Ann");
    stay(10, 1);
    writeOld(file());
    // The old file is made readable by group and others first, so the check at the end shows that
    // the new file does not take over its predecessor's wider permissions.
    QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    EXPECT_EQ(run(3), QStringLiteral("Data for 1 infants was extracted."));
    EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file()}), 0);
    EXPECT_EQ(readFile(file()).documentElement().firstChildElement().firstChildElement(QStringLiteral("Surname")).text(),
              QStringLiteral("TabVert"));
    // The mask keeps the owner, user, group and other bits. The User flags describe the account
    // running the test, which owns the file, so they are expected beside the Owner flags; any
    // group or other bit fails the comparison.
    EXPECT_EQ(QFile::permissions(file()) & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// A run that selects nobody still reports its count, 0, but counts as no extract at all: the
// earlier file stays, and neither stamp nor audit row is written.
TEST_F(ExtractRun, NoMatchingInfantLeavesTheOldFileAndTheStampAlone) {
    extract(3, "Weekly", file());
    rule(1, 3, "infant", QVariant(), 1, "GenderCodeID", "=", "X");
    infant(1, "Able", "Ann");
    stay(10, 1);
    writeOld(file());
    EXPECT_EQ(run(3), QStringLiteral("Data for 0 infants was extracted."));
    EXPECT_EQ(contents(file()), QByteArray("old"));
    EXPECT_TRUE(scalar(QStringLiteral("select LastRunTime from DataExtracts")).isNull());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditPatientDataEvents")).toInt(), 0);
}

// Five extracts, each stopped for a different reason. Extracts 3, 4 and 5 name the same file, so
// one look at its contents at the end covers all three.
TEST_F(ExtractRun, RefusalsEndTheRunBeforeTheFileIsTouched) {
    infant(1, "Able", "Ann");
    stay(10, 1);
    // A path without a folder, a folder that is missing, a refused rule set, and No to all infants.
    extract(1, "NoFolder", QStringLiteral("extract.xml"));
    extract(2, "Missing", folder.filePath(QStringLiteral("gone/extract.xml")));
    extract(3, "Refused", file());
    // Three rules with nothing to join them: the run cannot tell whether all or any of them should
    // hold, so it refuses instead of choosing.
    rule(1, 3, "infant", QVariant(), 1, "GenderCodeID", "=", "M");
    rule(2, 3, "infant", QVariant(), 2, "GenderCodeID", "=", "F");
    rule(3, 3, "infant", QVariant(), 3, "GenderCodeID", "=", "U");
    extract(4, "All", file());
    extract(5, "BadName", file());
    // The rule keeps the question about all infants out of this run, so the bad element name is
    // the one thing left to report.
    rule(4, 5, "infant", QVariant(), 1, "GenderCodeID", "=", "M");
    // A space cannot stand in an XML element name, so "Last Name" would make the file unreadable.
    point(5, 50, "LastName", "Last Name", 1);
    writeOld(file());

    // The path has no folder part, so the folder's name in the message is empty and two spaces
    // stand together in the expected text.
    EXPECT_EQ(run(1), QString());
    // Extract 4 has no rules, which is what brings up the question about all infants.
    scriptedUi().answer(vbNo);
    run(4);
    EXPECT_EQ(messages(),
              (QStringList{QStringLiteral("Folder  for extract file could not be found"),
                           QStringLiteral("You are about to extract data for ALL infants on the database.  Do you "
                                          "want to proceed?")}));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("error Message"));
    EXPECT_EQ(scriptedUi().messages[1].title, QStringLiteral("Warning Message"));
    scriptedUi().messages.clear();
    // Extract 2 has no rules either, yet no question is expected from it: the folder is checked
    // before the user is asked anything.
    run(2);
    run(3);
    run(5);
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("Folder ") + folder.filePath(QStringLiteral("gone")) +
                                           QStringLiteral(" for extract file could not be found"),
                                       QStringLiteral("There are multiple rules but no 'and' or 'or' parameter in "
                                                      "the rule set. Extract cannot proceed."),
                                       QStringLiteral("The data point name 'Last Name' cannot name an element of the "
                                                      "extract file. Extract cannot proceed.")}));
    EXPECT_EQ(contents(file()), QByteArray("old"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditPatientDataEvents")).toInt(), 0);
}

// The infant matches and would be extracted, so the failure comes from putting the file in place.
// Neither audit row nor stamp may remain for a file that was never delivered.
TEST_F(ExtractRun, AFileThatCannotBeWrittenIsToldAndTheScreenStays) {
    const QString taken = file("taken.xml");
    extract(3, "Weekly", taken);
    point(3, 30, "LastName", "Surname", 1);
    rule(1, 3, "infant", QVariant(), 1, "GenderCodeID", "=", "M");
    infant(1, "Able", "Ann");
    execute(QStringLiteral("update Infants set GenderCodeID = 'M'"));
    stay(10, 1);
    // A folder lies where the file would go.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("taken.xml")));

    // Starts at a value the check below does not accept, so the test also fails if the callback
    // never runs.
    int progress = -1;
    open(3, [&](frmDataExtract& s) {
        s.cmdRun_Click();
        // After the failure the screen is back at rest, with an empty label and the bar at 0, and
        // can still be cancelled in the usual way.
        EXPECT_EQ(s.lblProgress->text(), QString());
        progress = s.ProgressBar1->value();
        s.cmdCancel_Click();
    });
    EXPECT_EQ(progress, 0);
    ASSERT_EQ(messages().size(), 1) << messages().join(u'|').toStdString();
    // Just the fixed part of the message is compared; what follows the colon is left open.
    EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("The extract file ") + taken +
                                         QStringLiteral(" could not be written: ")))
        << messages()[0].toStdString();
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditPatientDataEvents")).toInt(), 0);
    EXPECT_TRUE(scalar(QStringLiteral("select LastRunTime from DataExtracts")).isNull());
}

// Another workstation ran the same extract while it was open: Run is told the
// change made elsewhere, the program runs on, no copy is audited, the other
// run's stamp stays and no file is put in place.
TEST_F(ExtractRun, ARunAfterAnotherWorkstationRanTheSameExtractIsToldAndStoresNothing) {
    extract(3, "Weekly", file());
    point(3, 30, "LastName", "Surname", 1);
    rule(1, 3, "infant", QVariant(), 1, "GenderCodeID", "=", "M");
    infant(1, "Able", "Ann");
    execute(QStringLiteral("update Infants set GenderCodeID = 'M'"));
    stay(10, 1);
    open(3, [&](frmDataExtract& s) {
        // The update comes after the screen has opened, so the screen still holds the row as it
        // was before the other run. Its own stamp then meets a changed row and is refused.
        otherWorkstation()->Execute(QStringLiteral(
            "update DataExtracts set LastRunByUserID = 'OTHER', LastRunTime = '2026-01-01 08:00' where DataExtractID = 3"));
        EXPECT_NO_THROW(s.cmdRun_Click());
        // Inside a lambda an ASSERT leaves the lambda alone, so on failure the rest of this
        // callback, including Cancel, is skipped while the checks after open still run.
        ASSERT_FALSE(messages().isEmpty());
        EXPECT_EQ(messages().back(),
                  QStringLiteral("Your changes were not made.  Someone else has made changes to the same information; "
                                 "requiring your changes to be cancelled."));
        for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditPatientDataEvents")).toInt(), 0);
        EXPECT_EQ(scalar(QStringLiteral("select LastRunByUserID from DataExtracts")).toString(), QStringLiteral("OTHER"));
        EXPECT_FALSE(QFile::exists(file()));
        // The screen shows the other's run; Run again stores this one, once.
        EXPECT_EQ(s.Label4->text(), QStringLiteral("OTHER"));
        scriptedUi().messages.clear();
        // The refusal has refreshed the screen's row, so this Run stamps over the values now
        // stored and goes through without a message.
        s.cmdRun_Click();
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
        s.cmdCancel_Click();
    });
    EXPECT_EQ(scalar(QStringLiteral("select LastRunByUserID from DataExtracts")).toString(), gUserID);
    // The count was 0 after the refused Run, so this single row comes from the second one.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditPatientDataEvents")).toInt(), 1);
    EXPECT_TRUE(QFile::exists(file()));
}

// A new extract, saved on the screen, whose Run meets another workstation's
// run of it: refused, and the next Run reads the extract again by its key,
// stamps it once and says so; never the file written and then "Your changes
// were not made".
TEST_F(ExtractRun, ASecondRunOfANewExtractAfterARefusalStampsOnce) {
    infant(1, "Able", "Ann");
    stay(10, 1);
    open(0, [&](frmDataExtract& s) {
        s.txtExtractName->setText(QStringLiteral("Weekly"));
        s.txtFileName->setText(file());
        s.Apply_Routine();
        // Later statements name the extract by the literal key 1, so the test stops here if saving
        // gave it another key.
        ASSERT_EQ(scalar(QStringLiteral("select count(*) from DataExtracts where DataExtractID = 1")).toInt(), 1);
        point(1, 30, "LastName", "Surname", 1);
        otherWorkstation()->Execute(QStringLiteral(
            "update DataExtracts set LastRunByUserID = 'OTHER', LastRunTime = '2026-01-01 08:00' where DataExtractID = 1"));
        scriptedUi().messages.clear();
        // The extract has no rules, so both Runs ask about all infants and an answer is queued
        // before each.
        scriptedUi().answer(vbYes);   // every infant
        s.cmdRun_Click();
        ASSERT_FALSE(messages().isEmpty());
        // The question is also among the messages, which is why the last one is examined here.
        EXPECT_TRUE(messages().back().startsWith(QStringLiteral("Your changes were not made."))) << messages().back().toStdString();
        EXPECT_FALSE(QFile::exists(file()));
        EXPECT_EQ(s.Label4->text(), QStringLiteral("OTHER"));

        scriptedUi().messages.clear();
        scriptedUi().answer(vbYes);
        s.cmdRun_Click();
        EXPECT_EQ(messages().size(), 1) << messages().join(u'|').toStdString();   // the question only
        EXPECT_EQ(s.lblProgress->text(), QStringLiteral("Data for 1 infants was extracted."));
        EXPECT_EQ(s.Label4->text(), gUserID);
        s.cmdCancel_Click();
    });
    EXPECT_EQ(scalar(QStringLiteral("select LastRunByUserID from DataExtracts")).toString(), gUserID);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditPatientDataEvents")).toInt(), 1);
    EXPECT_TRUE(QFile::exists(file()));
}

// The screen's extract deleted at another workstation: Run writes no file.
TEST_F(ExtractRun, ARunOfAnExtractDeletedMeanwhileWritesNoFile) {
    extract(3, "Weekly", file());
    point(3, 30, "LastName", "Surname", 1);
    infant(1, "Able", "Ann");
    stay(10, 1);
    open(3, [&](frmDataExtract& s) {
        // As the extract's Delete does: its data points first.
        otherWorkstation()->Execute(QStringLiteral("delete from DataExtractDataPoints where DataExtractID = 3"));
        otherWorkstation()->Execute(QStringLiteral("delete from DataExtracts where DataExtractID = 3"));
        // The screen reads its extract again (another press's refusal, say): no row is left to stamp.
        DE1().rs(QStringLiteral("DataExtracts")).Requery();
        scriptedUi().messages.clear();
        scriptedUi().answer(vbYes);
        s.cmdRun_Click();
        ASSERT_FALSE(messages().isEmpty());
        EXPECT_EQ(messages().back(), QStringLiteral("This extract is no longer stored; another workstation has deleted "
                                                    "it.  The extract file was not written."));
        s.cmdCancel_Click();
    });
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditPatientDataEvents")).toInt(), 0);
}

// Calls RunDataExtract directly, so that the test's own progress callback can stop the run
// partway.
TEST_F(ExtractRun, ACancelledRunLeavesTheOldFileWholeAndAuditsNothing) {
    extract(3, "Weekly", file());
    point(3, 30, "LastName", "Surname", 1);
    rule(1, 3, "infant", QVariant(), 1, "GenderCodeID", "=", "M");
    infant(1, "Able", "Ann");
    infant(2, "Baker", "Bob");
    execute(QStringLiteral("update Infants set GenderCodeID = 'M'"));
    stay(10, 1);
    stay(11, 2);
    writeOld(file());
    gDataExtractID = 3;
    ExtractProgress progress;
    // Returning false asks the run to stop. A reported value of 1 lets it go on, and 2 ends it
    // with the outcome Cancelled.
    progress.advanced = [](int value) { return value < 2; };
    const ExtractRunResult result = RunDataExtract({3, QStringLiteral("Weekly"), file()}, progress);
    EXPECT_EQ(result.outcome, ExtractRunOutcome::Cancelled);
    EXPECT_EQ(contents(file()), QByteArray("old"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditPatientDataEvents")).toInt(), 0);
    // The listing must hold the old file alone, so a partly written file left beside it under
    // another name would fail the test.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("extract.xml")});
}

// Before the first Run there is no query, so View shows an empty text. Afterwards it shows the
// query even though no infant matched, and the comparison is exact down to the trailing space.
TEST_F(ExtractRun, ViewSqlShowsTheInfantQueryOfTheLastRun) {
    extract(3, "Weekly", file());
    rule(1, 3, "infant", QVariant(), 1, "GenderCodeID", "=", "M");
    open(3, [](frmDataExtract& s) {
        s.cmdView_Click();
        s.cmdRun_Click();
        s.cmdView_Click();
        s.cmdCancel_Click();
    });
    EXPECT_EQ(messages(),
              (QStringList{QString(), QStringLiteral("Select * from ListInfantMotherBirth where OrgID = 'A1' and "
                                                     "((GenderCodeID = 'M')) Order by LastName, Firstname ")}));
}

// Runs every known data point over a generated unit, to catch one that stops the run or spoils the
// XML. The fixed seed keeps the data the same from run to run.
TEST_F(ExtractRun, AGeneratedUnitIsExtractedWithEveryDataPoint) {
    UnitGeneratorOptions o;
    o.seed = 11;
    o.infants = 30;
    o.years = 1;
    o.census = 6;
    o.orgId = QStringLiteral("A1");
    UnitGenerator(o).generate(cn());
    extract(3, "Everything", file());
    int sort = 0;
    // The code is stored as the alternative abbreviation too, which names the element, so the
    // checks below can look elements up by code. The counter serves as both key and sort order.
    for (const QString& code : ExtractDataPointCodes()) {
        ++sort;
        execute(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, "
                               "DataPointCodeID, AltAbbreviation, SortSeq) values ($1, 3, $2, $3, $4)"),
                {sort, code, code, sort});
    }
    // The extract runs with the nursing flowsheet off and then on, and the second run replaces the
    // first one's file.
    for (const bool flowsheet : {false, true}) {
        gNursingFlowsheetEnabled = flowsheet;
        scriptedUi().answer(vbYes);
        const ExtractRunResult result = RunDataExtract({3, QStringLiteral("Everything"), file()});
        ASSERT_EQ(result.outcome, ExtractRunOutcome::Written) << flowsheet;
        EXPECT_GT(result.infants, 0);
        EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file()}), 0);
        const QDomDocument doc = readFile(file());
        // The search covers all depths, so the count agrees only if each infant counted has one
        // Infant element and none is nested.
        EXPECT_EQ(doc.documentElement().elementsByTagName(QStringLiteral("Infant")).size(), result.infants);
        // Data points that every infant gets, one of each section, and the per-day records.
        for (const char* always : {"InfantID", "MomParity", "Diag", "NICUdays", "VentO2days", "NPOdays",
                                   "BreastMilkExclusiveUseDays", "DailyStatus", "FlowsheetDayStatus"})
            EXPECT_GT(doc.documentElement().elementsByTagName(QString::fromLatin1(always)).size(), 0)
                << always << " flowsheet " << flowsheet;
    }
}

// Each infant's element as text, by its InfantID.
QMap<QString, QString> infantsOf(const QDomDocument& doc) {
    // A map keeps one entry per key, so a repeated InfantID would overwrite the earlier text. Keys
    // sort as text, with "10" before "2".
    QMap<QString, QString> infants;
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("Infant")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Infant"))) {
        QString text;
        QTextStream out(&text);
        // Both sides of a later comparison go through this same save and indentation, so differing
        // text means differing content.
        e.save(out, 1);
        infants.insert(e.firstChildElement(QStringLiteral("InfantID")).text(), text);
    }
    return infants;
}

// Guards against values leaking from one infant to another when many are extracted together. The
// unit is extracted whole, then once per infant, and the two texts of each infant must be
// identical.
TEST_F(ExtractRun, EachInfantOfAManyInfantExtractHoldsWhatAnExtractOfItAloneHolds) {
    UnitGeneratorOptions o;
    o.seed = 5;
    o.infants = 8;
    o.years = 1;
    o.census = 4;
    o.orgId = QStringLiteral("A1");
    UnitGenerator(o).generate(cn());
    extract(3, "Everything", file());
    int sort = 0;
    for (const QString& code : ExtractDataPointCodes()) {
        ++sort;
        execute(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, "
                               "DataPointCodeID, AltAbbreviation, SortSeq) values ($1, 3, $2, $3, $4)"),
                {sort, code, code, sort});
    }
    for (const bool flowsheet : {false, true}) {
        gNursingFlowsheetEnabled = flowsheet;
        // The second pass starts with the rule from the first still stored. Left in place, it
        // would narrow the extract of all infants to the last one classified.
        execute(QStringLiteral("delete from DataExtractRuleParameters"));
        execute(QStringLiteral("delete from CodeClassifications where CodeType = 'Infants'"));
        scriptedUi().answer(vbYes);
        ASSERT_EQ(RunDataExtract({3, QStringLiteral("Everything"), file()}).outcome, ExtractRunOutcome::Written);
        const QMap<QString, QString> together = infantsOf(readFile(file()));
        // With just one or two infants there would be few neighbours to leak from, so the
        // comparison would prove little.
        ASSERT_GT(together.size(), 2);

        // The same extract restricted to one infant at a time by an infant rule.
        rule(1, 3, "infant", QVariant(), 1, "InfantClassifierID", "=", "ALONE");
        for (auto it = together.begin(); it != together.end(); ++it) {
            // Removes the previous infant's classification. Otherwise the second turn would select
            // two infants and the check on the keys would fail.
            execute(QStringLiteral("delete from CodeClassifications where CodeType = 'Infants'"));
            // The classifier itself outlives each turn, so adding it again must be allowed to do
            // nothing.
            execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ('ALONE') on conflict do nothing"));
            execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                                   "('ALONE', 'Infants', $1)"),
                    {it.key()});
            // Overwrites the file that held all infants, whose contents were read into memory
            // beforehand. No answer is queued, because with a rule present the question is not
            // asked.
            ASSERT_EQ(RunDataExtract({3, QStringLiteral("Everything"), file()}).outcome, ExtractRunOutcome::Written);
            const QMap<QString, QString> alone = infantsOf(readFile(file()));
            ASSERT_EQ(alone.keys(), QStringList{it.key()}) << "flowsheet " << flowsheet;
            EXPECT_EQ(alone.first().toStdString(), it.value().toStdString())
                << "infant " << it.key().toStdString() << " flowsheet " << flowsheet;
        }
    }
}

// German writes 12.5 as "12,5" and groups 1234567 as "1.234.567", so text built with the default
// locale would fail here. The date has the month first without padding, so 5 March gives
// "3/5/2026", with no time shown.
TEST(ExtractValueText, NumbersKeepTheirPointWhateverTheLocale) {
    // A default-constructed QLocale takes the current default, which is kept for the end because
    // setDefault affects the whole process. The checks are EXPECT and not ASSERT, so a failed one
    // still reaches the line that restores it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ExtractValueText(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(ExtractValueText(1234567), QStringLiteral("1234567"));
    EXPECT_EQ(ExtractValueText(makeDateTime(QDate(2026, 3, 5))), QStringLiteral("3/5/2026"));
    QLocale::setDefault(before);
}

} // namespace
} // namespace tavrel

/*
 * Drives template export, import and copying against a database and checks files, messages and
 * stored rows together. The fixture stores one small template, and a test exports it or writes XML
 * by hand into a temporary folder, then loads that file through the import dialog, the finder or
 * ImportTemplateXML directly. Loading and writing are separate steps: a load leaves a document in
 * shared state, SetTemplateHeaderXML gives it its new name and owner, and TemplateHeaderXMLtoDB
 * stores it. Dialogs answer from a script in scriptedUi(), which also records messages, so many
 * tests reset it before the step whose messages they count.
 */
#include "TemplateFixture.h"

#include "notes/frmTemplateCopy.h"
#include "notes/frmTemplatesFind.h"
#include "notes/modTemplateExtracts.h"

#include <QLabel>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFile>
#include <QProcess>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QDomDocument>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// A template with two lines on one topic, comments with awkward texts and a null problem code.
class TemplateExtractsTest : public test::TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        (*settings)[QStringLiteral("AllowPersonalTemplates")] = QStringLiteral("True");
        (*settings)[QStringLiteral("AllowGlobalTemplates")] = QStringLiteral("True");
        header(3, QStringLiteral("Daily"));
        line(10, 3, QStringLiteral("RESP"), 10);
        line(11, 3, QStringLiteral("RESP"), 20);
        line(12, 3, QStringLiteral("CARD"), 30);
        execute("update NoteTemplateLines set ProblemCodeID = null, PrintNumber = false where TemplateLineID = 11");
        // A comment of a single space must not be mistaken for an empty or missing one.
        lineComment(20, 10, 3, 10, QStringLiteral(" "));
        // Leading and trailing spaces, markup characters and a CR LF pair are what XML can lose. A
        // parser turns a literal CR LF into a single LF, so the CR survives a round trip only if
        // the writer protects it.
        lineComment(21, 10, 3, 20, QStringLiteral("  a < b & c\r\nnext  "));
        lineComment(22, 12, 3, 10, QStringLiteral("heart"));
        // The null CommentNumber matters to several tests: the export writes it as 0 and an import
        // stores 0, so this one value does not come back as it was.
        execute("update NoteTemplateLineComments set LabTypePlanned = 'CBC', LabTime = 'Today - PM', "
                "LabPlannedDate = '2024-05-07 00:00', PlanSectionCommentNumber = 3, CommentNumber = null "
                "where TemplateLineCommentsID = 22");
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // folder to write to.
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The check is EXPECT and not ASSERT because googletest's fatal assertions return without a
    // value and so compile only in void functions. If the file cannot be opened, the caller gets
    // an empty string and the test is marked as failed.
    QString fileText(const QString& file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
    // Opening with WriteOnly truncates, so a test can write the same name repeatedly. The QFile
    // destructor closes the file, which flushes the text before the code under test reads it. A
    // failed ASSERT here leaves only this helper, not the calling test.
    void writeFile(const QString& file, const QString& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // The template's lines and their comments, as keys-free text, in order.
    QStringList content(int templateID) {
        QStringList rows;
        // concat_ws drops null arguments together with their separator, so nulls that must be told
        // apart from empty text are replaced by '<null>'. The brackets make blanks at the ends of
        // a comment visible. The left join keeps lines without comments, for which the comment
        // columns simply vanish. The last column checks that a comment carries the same TemplateID
        // as its line, without showing the number, so that two templates can be compared.
        auto rs = cn().exec(
            QStringLiteral("select concat_ws('|', l.ProblemNumber, l.NoteLineCodeID, l.PrintNumber, l.PrintOnNote, "
                           "l.PrintDescriptionFrom, coalesce(l.ProblemCodeID, '<null>'), coalesce(c.CommentNumber, 0), "
                           "'[' || c.PatientNoteComment || ']', c.PlanFlag, c.LabTypePlanned, c.LabTime, c.LabPlannedDate, "
                           "c.PlanSectionCommentNumber, c.TemplateID = l.TemplateID) "
                           "from NoteTemplateLines l left join NoteTemplateLineComments c using (TemplateLineID) "
                           "where l.TemplateID = $1 order by l.ProblemNumber, c.CommentNumber"),
            {templateID});
        for (int i = 0; i < rs.rows(); ++i) rows << rs.text(i, 0);
        return rows;
    }
    // The two fields are set before Form_Load because that call reads the file and fills the
    // controls. The dialog is never shown here; tests call its handlers directly. A bad file still
    // yields a dialog, with its message already recorded and OK disabled.
    std::unique_ptr<frmTemplateCopy> importDialog(const QString& file) {
        auto dialog = std::make_unique<frmTemplateCopy>();
        dialog->FileName = file;
        dialog->IsImport = true;
        dialog->Form_Load();
        return dialog;
    }
    // googletest builds a new fixture object for each test, so each test has its own folder, which
    // is removed when the object is destroyed.
    QTemporaryDir dir;
};

TEST_F(TemplateExtractsTest, ExportWritesTheFormatWithNilMarksAndOneEntryPerTopic) {
    // An empty owner with AllUsers at -1 is how a template for all users is stored. The file must
    // show this as an empty UserID and the word True, not the number.
    execute("update NoteTemplateHeaders set UserID = '', AllUsers = -1 where TemplateID = 3");
    ASSERT_TRUE(ExportTemplateXML(3, path("daily.xml")));
    const QString xml = fileText(path("daily.xml"));
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version='1.0'?><Root xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
                                              "<Template templatedescription=\"Daily\"><UserID")))
        << xml.toStdString();
    // An empty owner is an empty element, not a Null one.
    EXPECT_TRUE(xml.contains(QStringLiteral("<UserID></UserID><AllUsers>True</AllUsers><TemplateLine NoteLineCodeID=\"RESP\" "
                                            "PrintNumber=\"True\"><PrintDescriptionFrom>Note Line Text</PrintDescriptionFrom>")) ||
                xml.contains(QStringLiteral("<UserID/><AllUsers>True</AllUsers><TemplateLine NoteLineCodeID=\"RESP\" "
                                            "PrintNumber=\"True\"><PrintDescriptionFrom>Note Line Text</PrintDescriptionFrom>")))
        << xml.toStdString();
    // An empty element may be written with a separate end tag or in the short form. Both mean the
    // same in XML, so the test accepts either.
    EXPECT_TRUE(xml.contains(QStringLiteral("<ProblemCodeID nil=\"TRUE\"></ProblemCodeID>")) ||
                xml.contains(QStringLiteral("<ProblemCodeID nil=\"TRUE\"/>")));
    // This is comment 22, whose CommentNumber is null in the database. The other two are numbered
    // 10 and 20, so only the null can have become the 0.
    EXPECT_TRUE(xml.contains(QStringLiteral("<TemplateLineComment CommentNumber=\"0\" PlanFlag=\"True\" "
                                            "AutoBuiltFromClinicalData=\"False\" DischargeComment=\"False\">")));
    // The stored value 2024-05-07 00:00 comes out month first, without leading zeros and without
    // its midnight time.
    EXPECT_TRUE(xml.contains(QStringLiteral("<LabPlannedDate>5/7/2024</LabPlannedDate>")));
    // The lines are RESP, RESP and CARD, which gives three line entries but only two topic
    // entries. The trailing space in the search text keeps TemplateLine from matching
    // TemplateLineComment as well.
    EXPECT_EQ(xml.count(QStringLiteral("<TemplateLine ")), 3);
    EXPECT_EQ(xml.count(QStringLiteral("<NoteLineCode ")), 2);
    // Comparing the last closing line tag with the first topic tag proves that the topics follow
    // the whole block of lines.
    EXPECT_LT(xml.lastIndexOf(QStringLiteral("</TemplateLine>")), xml.indexOf(QStringLiteral("<NoteLineCode ")));

    // A read-only file is left as it was.
    QFile::setPermissions(path("daily.xml"), QFile::ReadOwner | QFile::ReadUser);
    // The failed export must report the path and leave the earlier content untouched, which the
    // comparison with the first export's text confirms.
    EXPECT_FALSE(ExportTemplateXML(3, path("daily.xml")));
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("The file (") + path("daily.xml") +
                  QStringLiteral(") could not be written to.\r\nThis usually occurs when you do not have access to "
                                 "file/folder or the file you are attempting to overwrite is in Read Only mode.  Please "
                                 "contact your network administrator for assistance."));
    EXPECT_EQ(fileText(path("daily.xml")), xml);
    scriptedUi().reset();

    // An unknown template returns false, creates no file and shows no message. The reset just
    // before is needed for that last check, since the read-only case left a message behind.
    EXPECT_FALSE(ExportTemplateXML(99, path("none.xml")));
    EXPECT_FALSE(QFile::exists(path("none.xml")));
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(TemplateExtractsTest, AControlCharacterInACommentIsDroppedAndTheFileStaysWellFormed) {
    // XML 1.0 forbids the vertical tab and the character 1 even as character references, so
    // escaping cannot save them. The export has to leave them out, turning this text into plain
    // "heart".
    execute(QStringLiteral("update NoteTemplateLineComments set PatientNoteComment = $1 where TemplateLineCommentsID = 22"),
            {QStringLiteral("he\vart\x01")});
    ASSERT_TRUE(ExportTemplateXML(3, path("daily.xml")));
    // An outside parser judges the file, so the check does not depend on the program's own reader.
    // The xmllint tool must be on the path: QProcess::execute returns a negative number when the
    // program cannot start, and the test then fails.
    EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path("daily.xml")}), 0);
    EXPECT_TRUE(fileText(path("daily.xml")).contains(QStringLiteral(">heart<"))) << fileText(path("daily.xml")).toStdString();
}

TEST_F(TemplateExtractsTest, ExportedTemplateImportsUnderANewNameWithTheSameLinesAndComments) {
    ASSERT_TRUE(ExportTemplateXML(3, path("daily.xml")));
    auto dialog = importDialog(path("daily.xml"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import Template"));
    EXPECT_EQ(dialog->txtTemplateName->text(), QStringLiteral("Daily"));
    EXPECT_TRUE(dialog->optCurrentUser->isChecked());
    EXPECT_TRUE(saveShot(*dialog, QStringLiteral("frmTemplateCopy")));

    // The dialog proposes the file's own name, which is still taken by template 3. The refusal
    // must leave the dialog usable, because the same object is given another name and confirmed
    // again below.
    dialog->cmdOK_Click();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("A template is already in the system that the name Daily.  Please choose another name."));
    dialog->txtTemplateName->setText(QStringLiteral("Daily imported"));
    dialog->cmdOK_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("A new template was created: Daily imported"));
    // The new template takes the next number after 3 and belongs to the importing user, who is
    // also recorded as the one who updated it.
    EXPECT_EQ(scalar("select concat_ws('|', TemplateID, UserID, AllUsers, UpdatedBy) from NoteTemplateHeaders "
                     "where TemplateDescription = 'Daily imported'").toString(),
              QStringLiteral("4|JDOE|0|JDOE"));
    // A Null comment number travels as 0, which content() shows alike.
    EXPECT_EQ(content(4), content(3));
    // Since content() shows null and 0 alike, this count pins down what is really stored: the null
    // of comment 22 has become a 0.
    EXPECT_EQ(count("select count(*) from NoteTemplateLineComments where TemplateID = 4 and CommentNumber = 0"), 1);
    // The organisation is not part of content(), so it is checked separately for the three
    // comments.
    EXPECT_EQ(count("select count(*) from NoteTemplateLineComments where TemplateID = 4 and OrgID = 'ORG1'"), 3);
    // RESP and CARD already exist here, so the topics carried by the file add neither a topic row
    // nor a staff type authorisation.
    EXPECT_EQ(count("select count(*) from NoteLineCodes"), 3);
    EXPECT_EQ(count("select count(*) from OutlineTopicJobCategories"), 0);
}

TEST_F(TemplateExtractsTest, ATopicTheInstallationLacksIsAddedOnceWithEveryStaffType) {
    ASSERT_TRUE(ExportTemplateXML(3, path("daily.xml")));
    // Removing RESP after the export makes the file the only source for it. CARD stays but gets a
    // different description, which shows whether the import overwrites topics that already exist.
    execute("delete from NoteLineCodes where NoteLineCodeID = 'RESP'");
    execute("update NoteLineCodes set NoteLineDescription = 'Heart' where NoteLineCodeID = 'CARD'");
    // Changing the organisation between export and import shows that the new authorisation rows
    // take the current one.
    gOrgID = QStringLiteral("ORG2");
    // The same file is imported twice under different names. The first import adds RESP and the
    // second finds it there, so a repeated insert would show up as extra authorisation rows below.
    for (const char* name : {"First", "Second"}) {
        auto dialog = importDialog(path("daily.xml"));
        dialog->optAllUsers->setChecked(true);
        dialog->txtTemplateName->setText(QString::fromLatin1(name));
        dialog->cmdOK_Click();
    }
    EXPECT_EQ(scalar("select concat_ws('|', NoteLineDescription, HelpDescription, ClinicalDataRetrieved, Respiratory, "
                     "SortSeq, UpdatedBy) from NoteLineCodes where NoteLineCodeID = 'RESP'").toString(),
              QStringLiteral("Respiratory|Breathing support|t|1|1|JDOE"));
    // The local description wins over the file's: an import adds topics that are absent and leaves
    // present ones alone.
    EXPECT_EQ(scalar("select NoteLineDescription from NoteLineCodes where NoteLineCodeID = 'CARD'").toString(),
              QStringLiteral("Heart"));
    // The added topic gets one row for each staff type, MD and RN, after two imports. CARD gets
    // none, because it was not added.
    EXPECT_EQ(scalar("select string_agg(concat_ws('|', OrgID, NoteLineCodeID, StaffTypeID, TopicAuthorized, UpdatedBy), "
                     "',' order by StaffTypeID) from OutlineTopicJobCategories").toString(),
              QStringLiteral("ORG2|RESP|MD|1|JDOE,ORG2|RESP|RN|1|JDOE"));
    // Choosing all users in the dialog stores an empty owner and -1, the same form the export test
    // starts from. The brackets keep the empty owner visible.
    EXPECT_EQ(scalar("select string_agg(concat_ws('|', '[' || UserID || ']', AllUsers), ',') from NoteTemplateHeaders "
                     "where TemplateID > 3").toString(),
              QStringLiteral("[]|-1,[]|-1"));
}

TEST_F(TemplateExtractsTest, FilesThatAreNoTemplateDocumentsAreRefusedWithTheirMessages) {
    writeFile(path("broken.xml"), QStringLiteral("<Root><Template"));
    writeFile(path("noroot.xml"), QStringLiteral("<Other/>"));
    writeFile(path("notemplate.xml"), QStringLiteral("<Root><Other/></Root>"));
    // The entity would pull a file from the disk into the template's description. The document
    // must be refused as a whole, not read with the entity left empty.
    writeFile(path("dtd.xml"), QStringLiteral("<?xml version='1.0'?><!DOCTYPE Root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                              "<Root><Template templatedescription=\"&x;\"><UserID/><AllUsers>False</AllUsers>"
                                              "</Template></Root>"));
    // A document type declared in the file itself, naming nothing outside it, is refused as well.
    writeFile(path("inline.xml"), QStringLiteral("<?xml version='1.0'?><!DOCTYPE Root [<!ELEMENT Root ANY>]>"
                                                 "<Root><Template templatedescription=\"T\"><UserID/><AllUsers>False"
                                                 "</AllUsers></Template></Root>"));
    // This file is well formed and otherwise complete. The apostrophe in the topic key alone gets
    // it refused, with the same message as a file that cannot be opened.
    writeFile(path("quote.xml"), QStringLiteral("<Root><Template templatedescription=\"T\"><UserID/><AllUsers>False</AllUsers>"
                                                "<TemplateLine NoteLineCodeID=\"X'Y\" PrintNumber=\"True\"/></Template></Root>"));
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.xml", "Unable to open the template file "},
        {"broken.xml", "Unable to open the template file "},
        {"noroot.xml", "Unable find the Root element in the xml file "},
        {"notemplate.xml", "Unable find the Template element in the xml file "},
        {"dtd.xml", "Unable to open the template file "},
        {"inline.xml", "Unable to open the template file "},
        {"quote.xml", "Unable to open the template file "},
    };
    for (const auto& c : cases) {
        // Each case needs an empty message list, because exactly one message is expected per file
        // and the previous case has already left one.
        scriptedUi().reset();
        auto dialog = importDialog(path(c.file));
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << c.file;
        EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(c.message) + path(c.file));
        // After a failed load only Cancel remains usable, so there is no way to confirm a dialog
        // that has no template behind it.
        EXPECT_FALSE(dialog->cmdOK->isEnabled());
        EXPECT_FALSE(dialog->txtTemplateName->isEnabled());
        EXPECT_FALSE(dialog->optAllUsers->isEnabled());
        EXPECT_TRUE(dialog->cmdCancel->isEnabled());
    }
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders"), 1);
}

// A value its column cannot take refuses the whole file, naming the item and
// the value, before anything is written; the program goes on.
TEST_F(TemplateExtractsTest, AValueOfTheWrongKindRefusesTheFileNamingItsElement) {
    // The shared beginning stops after UserID, so each body has to supply AllUsers itself. That
    // lets the owner case put its bad value there while the others carry a valid one.
    const QString head = QStringLiteral("<Root><Template templatedescription=\"T\"><UserID/>");
    // Each bad value looks nearly right. The date 02/30/2024 has the proper month, day and year
    // shape but no such day exists, and 1e9 is a number yet not written as a whole one. The topic
    // case also shows that 0 is accepted for AllUsers, since the message names only SortSeq.
    const struct {
        const char* file;
        QString body;
        QString reason;
    } cases[] = {
        {"number.xml",
         QStringLiteral("<AllUsers>False</AllUsers><TemplateLine NoteLineCodeID=\"A\" PrintNumber=\"True\">"
                        "<ProblemNumber>abc</ProblemNumber></TemplateLine>"),
         QStringLiteral("the element ProblemNumber of a TemplateLine holds \"abc\", which is not a whole number.")},
        {"flag.xml",
         QStringLiteral("<AllUsers>False</AllUsers><TemplateLine NoteLineCodeID=\"A\" PrintNumber=\"True\">"
                        "<TemplateLineComment CommentNumber=\"1\" PlanFlag=\"maybe\"/></TemplateLine>"),
         QStringLiteral("the attribute PlanFlag of a TemplateLineComment holds \"maybe\", which is not True or False.")},
        {"date.xml",
         QStringLiteral("<AllUsers>False</AllUsers><TemplateLine NoteLineCodeID=\"A\" PrintNumber=\"True\">"
                        "<TemplateLineComment CommentNumber=\"1\"><LabPlannedDate>02/30/2024</LabPlannedDate>"
                        "</TemplateLineComment></TemplateLine>"),
         QStringLiteral("the element LabPlannedDate of a TemplateLineComment holds \"02/30/2024\", which is not a date.")},
        {"owner.xml", QStringLiteral("<AllUsers>maybe</AllUsers>"),
         QStringLiteral("the element AllUsers of a Template holds \"maybe\", which is not True or False.")},
        {"topic.xml",
         QStringLiteral("<AllUsers>0</AllUsers><NoteLineCode NoteLineCodeID=\"NEW\"><SortSeq>1e9</SortSeq></NoteLineCode>"),
         QStringLiteral("the element SortSeq of a NoteLineCode holds \"1e9\", which is not a whole number.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(path(c.file), head + c.body + QStringLiteral("</Template></Root>"));
        scriptedUi().reset();
        QString name;
        bool allUsers = false;
        // The load itself must reject the value and return false. TemplateHeaderXMLtoDB is never
        // called here, so the refusal cannot come from the database.
        EXPECT_FALSE(ImportTemplateXML(path(c.file), name, allUsers));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("The template file ") + path(c.file) + QStringLiteral(" cannot be imported: ") + c.reason);
    }
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders"), 1);
}

// A hand-made file holding every item; the numbers of 16-bit columns are
// small, those of 32-bit columns whole.
QString completeTemplateFile(const QString& small, QString whole = {}) {
    // With one argument all the numbers are alike, so "1" gives a valid file. With two, the print
    // order and the topic's flags take the first, while both comment numbers and SortSeq take the
    // second.
    if (whole.isEmpty()) whole = small;
    QString topic = QStringLiteral("<NoteLineCode NoteLineCodeID=\"NEW\" PrintNumberOnNote=\"True\" "
                                   "PrintOnSignoutSheet=\"False\" DischargePlanning=\"False\">"
                                   "<NoteLineDescription>New topic</NoteLineDescription><ClinicalDataRetrieved>False"
                                   "</ClinicalDataRetrieved>");
    // These flags share one column type, so one loop writes them. SortSeq rides along but is a
    // 32-bit column, hence the comparison that picks the other number for it.
    for (const char* flag : {"GeneralHealth", "Perinatal", "FluidNutrition", "Respiratory", "Infection", "Neurologic",
                             "Cardiovascular", "Gastrointestinal", "Genetics", "GenitoUrinary", "Hematologic",
                             "MetabolicEndocrine", "MusculoSkeletal", "PainSedation", "Opthalmology", "Surgery", "Studies",
                             "Social", "Dermatologic", "SortSeq"})
        topic += QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(flag), qstrcmp(flag, "SortSeq") == 0 ? whole : small);
    // Both numbers are filled in by a single arg call before the topic is appended, so the topic's
    // text is never searched for place markers.
    return QStringLiteral("<?xml version='1.0'?><Root><Template templatedescription=\"Hand made\"><UserID>JDOE</UserID>"
                          "<AllUsers>False</AllUsers><TemplateLine NoteLineCodeID=\"NEW\" PrintNumber=\"True\">"
                          "<PrintOnNote>Yes</PrintOnNote><ProblemNumber>%1</ProblemNumber>"
                          "<TemplateLineComment CommentNumber=\"%2\" PlanFlag=\"False\"><PatientNoteComment>text"
                          "</PatientNoteComment><PlanSectionCommentNumber>%2</PlanSectionCommentNumber>"
                          "</TemplateLineComment></TemplateLine>")
               .arg(small, whole) +
           topic + QStringLiteral("</NoteLineCode></Template></Root>");
}

// The first element of the tag in the document, the document itself for "".
QDomElement elementOf(QDomDocument& doc, const QString& tag) {
    // A tag that does not occur yields a null element, which the caller must check before editing.
    // The returned element shares its data with the document, so changes made through it change
    // the document.
    return tag.isEmpty() ? doc.documentElement() : doc.elementsByTagName(tag).item(0).toElement();
}

// A hand-edited file that lacks an item the template needs, or holds a number
// beyond its column's range, is refused when the import dialog opens, with a
// message naming the item: the program goes on, OK stays disabled and nothing
// is written. Numbers at either end of their column's range are stored.
TEST_F(TemplateExtractsTest, MissingItemsAndNumbersBeyondTheirColumnAreRefusedAndNothingIsWritten) {
    // The columns' ranges: smallint and integer.
    const std::pair<long long, long long> small{-32768, 32767}, whole{-2147483648LL, 2147483647LL};
    // One edit spoils a single item of an otherwise valid file. The change receives the first
    // element with the given tag, and the reason is the part of the expected message after "cannot
    // be imported: ".
    struct Edit {
        QString name;
        QString tag;   // the element the item belongs to
        std::function<void(QDomElement&)> change;
        QString reason;
    };
    std::vector<Edit> edits{
        {"no name", "Template", [](QDomElement& e) { e.removeAttribute(QStringLiteral("templatedescription")); },
         "the attribute templatedescription of a Template is missing."},
        {"no owner", "Template", [](QDomElement& e) { e.removeChild(e.firstChildElement(QStringLiteral("UserID"))); },
         "the element UserID of a Template is missing."},
        {"no all users", "Template", [](QDomElement& e) { e.removeChild(e.firstChildElement(QStringLiteral("AllUsers"))); },
         "the element AllUsers of a Template is missing."},
        {"nil all users", "AllUsers",
         [](QDomElement& e) {
             // Marking the element nil and removing its text makes it present but without a value.
             // That has its own message, distinct from the one for an element that is not there at
             // all.
             e.setAttribute(QStringLiteral("nil"), QStringLiteral("TRUE"));
             e.removeChild(e.firstChild());
         },
         "the element AllUsers of a Template holds no value."},
        {"no topic key", "NoteLineCode", [](QDomElement& e) { e.removeAttribute(QStringLiteral("NoteLineCodeID")); },
         "the attribute NoteLineCodeID of a NoteLineCode is missing."},
    };
    // The attribute flag decides both how the value is written and which word the message uses.
    // CommentNumber is the only numeric item here that is an attribute; the others are child
    // elements.
    const struct {
        const char* element;
        const char* item;
        bool attribute;
        std::pair<long long, long long> range;
    } numbers[] = {
        {"TemplateLine", "ProblemNumber", false, small},
        {"TemplateLineComment", "CommentNumber", true, whole},
        {"TemplateLineComment", "PlanSectionCommentNumber", false, whole},
        {"NoteLineCode", "GeneralHealth", false, small},      {"NoteLineCode", "Perinatal", false, small},
        {"NoteLineCode", "FluidNutrition", false, small},     {"NoteLineCode", "Respiratory", false, small},
        {"NoteLineCode", "Infection", false, small},          {"NoteLineCode", "Neurologic", false, small},
        {"NoteLineCode", "Cardiovascular", false, small},     {"NoteLineCode", "Gastrointestinal", false, small},
        {"NoteLineCode", "Genetics", false, small},           {"NoteLineCode", "GenitoUrinary", false, small},
        {"NoteLineCode", "Hematologic", false, small},        {"NoteLineCode", "MetabolicEndocrine", false, small},
        {"NoteLineCode", "MusculoSkeletal", false, small},    {"NoteLineCode", "PainSedation", false, small},
        {"NoteLineCode", "Opthalmology", false, small},       {"NoteLineCode", "Surgery", false, small},
        {"NoteLineCode", "Studies", false, small},            {"NoteLineCode", "Social", false, small},
        {"NoteLineCode", "Dermatologic", false, small},       {"NoteLineCode", "SortSeq", false, whole},
    };
    for (const auto& n : numbers) {
        // The values lie just outside the range: -32769 and 32768 for a smallint. The 23 items
        // give 46 edits, which with the five above makes 51 files to refuse.
        for (const long long value : {n.range.first - 1, n.range.second + 1}) {
            const QString item = QString::fromLatin1(n.item), text = QString::number(value);
            const bool attribute = n.attribute;
            // The function is stored and runs only after this loop has ended, so it holds copies
            // of the item, the text and the flag. References to these loop locals would no longer
            // be valid by then.
            edits.push_back({item + QStringLiteral(" ") + text, QString::fromLatin1(n.element),
                             [item, text, attribute](QDomElement& e) {
                                 if (attribute) {
                                     e.setAttribute(item, text);
                                     return;
                                 }
                                 QDomElement value = e.firstChildElement(item);
                                 // The number sits in a text node below the element, so that node
                                 // is what gets changed. The handle shares its data with the
                                 // document, which is why no write back is needed.
                                 value.firstChild().setNodeValue(text);
                             },
                             QStringLiteral("the %1 %2 of a %3 holds \"%4\", which is not between %5 and %6.")
                                 .arg(attribute ? QStringLiteral("attribute") : QStringLiteral("element"), item,
                                      QString::fromLatin1(n.element), text)
                                 .arg(n.range.first)
                                 .arg(n.range.second)});
        }
    }
    // One sum over the five tables an import can write to is enough, as the test only asks whether
    // it changes across the refused files.
    const auto rowsWritten = [this] {
        return count("select (select count(*) from NoteTemplateHeaders) + (select count(*) from NoteTemplateLines) + "
                     "(select count(*) from NoteTemplateLineComments) + (select count(*) from NoteLineCodes) + "
                     "(select count(*) from OutlineTopicJobCategories)");
    };
    const long before = rowsWritten();
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name.toStdString());
        // The document is rebuilt for each edit, so faults do not pile up and the message can only
        // concern the one just made.
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(completeTemplateFile(QStringLiteral("1"))));
        QDomElement element = elementOf(doc, edit.tag);
        ASSERT_FALSE(element.isNull());
        edit.change(element);
        // An indent of -1 makes Qt add no white space, so the file differs from the valid one by
        // the edit alone.
        writeFile(path("edited.xml"), doc.toString(-1));
        scriptedUi().reset();
        // The pointer is declared outside the macro, because a variable declared inside
        // EXPECT_NO_THROW would be gone before the checks below.
        std::unique_ptr<frmTemplateCopy> dialog;
        EXPECT_NO_THROW(dialog = importDialog(path("edited.xml")));
        ASSERT_TRUE(dialog);
        // Comparing the whole list checks the text and also that no second message follows it.
        ASSERT_EQ(messageTexts(), (std::vector<QString>{QStringLiteral("The template file ") + path("edited.xml") +
                                                         QStringLiteral(" cannot be imported: ") + edit.reason}));
        EXPECT_FALSE(dialog->cmdOK->isEnabled());
        EXPECT_TRUE(dialog->cmdCancel->isEnabled());
    }
    EXPECT_EQ(rowsWritten(), before);

    // Either end of every range reaches the database.
    const std::pair<long long, long long> ends[] = {{small.first, whole.first}, {small.second, whole.second}};
    for (const auto& [smallEnd, wholeEnd] : ends) {
        const QString name = QStringLiteral("Ends %1").arg(smallEnd);
        SCOPED_TRACE(name.toStdString());
        writeFile(path("ends.xml"), completeTemplateFile(QString::number(smallEnd), QString::number(wholeEnd)));
        // The file's topic is stored only when it does not exist yet. Without this delete the
        // second pass would find the topic left by the first and read back the lower limits.
        execute("delete from NoteLineCodes where NoteLineCodeID = 'NEW'");
        scriptedUi().reset();
        auto dialog = importDialog(path("ends.xml"));
        dialog->txtTemplateName->setText(name);
        dialog->cmdOK_Click();
        EXPECT_EQ(messageTexts(), (std::vector<QString>{QStringLiteral("A new template was created: ") + name}));
        // The template is found by its name and joined to its single line and comment. In the
        // first pass the expected text is -32768, then -2147483648 twice, then -32768 twice, then
        // -2147483648.
        EXPECT_EQ(scalar("select concat_ws('|', l.ProblemNumber, c.CommentNumber, c.PlanSectionCommentNumber, "
                         "t.GeneralHealth, t.Dermatologic, t.SortSeq) from NoteTemplateHeaders h "
                         "join NoteTemplateLines l using (TemplateID) join NoteTemplateLineComments c using (TemplateLineID) "
                         "cross join NoteLineCodes t where t.NoteLineCodeID = 'NEW' and h.TemplateDescription = $1",
                         {name})
                      .toString(),
                  QStringLiteral("%1|%2|%2|%1|%1|%2").arg(smallEnd).arg(wholeEnd));
    }
}

// The two files a user met: a print order beyond its column and a file without
// AllUsers. Import from the finder shows a message for each, the program keeps
// running and nothing is written.
TEST_F(TemplateExtractsTest, TheFindersImportOfABadFileShowsAMessageAndWritesNothing) {
    // The search text includes the tag, so only the print order changes among the many values of 1
    // in the file. The new value 99999 is a whole number but lies above the smallint limit of
    // 32767.
    writeFile(path("order.xml"), completeTemplateFile(QStringLiteral("1"))
                                     .replace(QStringLiteral("<ProblemNumber>1<"), QStringLiteral("<ProblemNumber>99999<")));
    writeFile(path("owner.xml"),
              completeTemplateFile(QStringLiteral("1")).replace(QStringLiteral("<AllUsers>False</AllUsers>"), QString()));
    const struct {
        const char* file;
        QString reason;
    } cases[] = {
        {"order.xml", QStringLiteral("the element ProblemNumber of a TemplateLine holds \"99999\", which is not between "
                                     "-32768 and 32767.")},
        {"owner.xml", QStringLiteral("the element AllUsers of a Template is missing.")},
    };
    frmTemplatesFind finder;
    finder.Form_Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        scriptedUi().reset();
        // Starting from true makes the final check fail if the dialog is never shown, since only
        // the handler below can set it to false.
        bool okEnabled = true;
        // The handler stands in for the user while the dialog would be open. It notes the state of
        // OK, cancels and returns the dialog result. It is set anew for each case, because the
        // reset above comes before it.
        scriptedUi().onShow(QStringLiteral("frmTemplateCopy"), [&](QDialog& d) {
            auto& dialog = static_cast<frmTemplateCopy&>(d);
            okEnabled = dialog.cmdOK->isEnabled();
            dialog.cmdCancel_Click();
            return int(QDialog::Rejected);
        });
        // This supplies the path the file picker will return, so it has to be in place before the
        // import button is clicked.
        scriptedUi().answerFile(path(c.file));
        EXPECT_NO_THROW(finder.cmdImport_Click());
        EXPECT_EQ(messageTexts(), (std::vector<QString>{QStringLiteral("The template file ") + path(c.file) +
                                                         QStringLiteral(" cannot be imported: ") + c.reason}));
        EXPECT_FALSE(okEnabled);
    }
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders"), 1);
    EXPECT_EQ(count("select count(*) from NoteLineCodes"), 3);
}

// Size and shape are checked before the file is parsed, and parsing takes time
// in proportion to the file: none of these keeps the program busy.
TEST_F(TemplateExtractsTest, OversizedDeepOrCrowdedFilesAreRefusedBeforeTheyAreParsed) {
    const QString head = QStringLiteral("<Root><Template templatedescription=\"T\"><UserID/><AllUsers>0</AllUsers>\n");
    // The 80000 attributes have different names, so the element is well formed and only their
    // number can be the reason for refusing it.
    QString crowded = head + QStringLiteral("<TemplateLine");
    for (int i = 0; i < 80000; ++i) crowded += QStringLiteral(" a%1=''").arg(i);
    crowded += QStringLiteral("/></Template></Root>");
    // The tags are balanced, so the depth alone is at fault: 20000 levels inside Root and Template
    // against a limit of 16.
    const QString deep = head + QStringLiteral("<a>").repeated(20000) + QStringLiteral("</a>").repeated(20000) +
                         QStringLiteral("</Template></Root>");
    // The comment's blanks alone make up exactly 8192 KB, so the surrounding markup pushes the
    // file just over the limit.
    const QString large = head + QStringLiteral("<!--") + QString(8 * 1024 * 1024, u' ') + QStringLiteral("--></Template></Root>");
    // The text is held by reference to avoid copying strings of several megabytes. The strings are
    // declared before the table and outlive it.
    const struct {
        const char* file;
        const QString& text;
        QString reason;
    } cases[] = {
        {"crowded.xml", crowded, QStringLiteral("an element has more than 256 attributes (line 2).")},
        {"deep.xml", deep, QStringLiteral("its elements are nested more than 16 deep (line 2).")},
        {"large.xml", large, QStringLiteral("it is larger than 8192 KB.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(path(c.file), c.text);
        scriptedUi().reset();
        QString name;
        bool allUsers = false;
        EXPECT_FALSE(ImportTemplateXML(path(c.file), name, allUsers));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("The template file ") + path(c.file) + QStringLiteral(" cannot be imported: ") + c.reason);
    }

    // A large template of many lines reads whole (tavrel_report_bench times it).
    QString many = head;
    // Many elements side by side are allowed: the 4000 lines exceed neither the depth nor the
    // attribute limit, and the file stays well below the size limit. The print orders run from 0
    // to 3999 and so fit their column.
    for (int i = 0; i < 4000; ++i)
        many += QStringLiteral("<TemplateLine NoteLineCodeID=\"T%1\" PrintNumber=\"True\"><ProblemNumber>%1</ProblemNumber>"
                               "<TemplateLineComment CommentNumber=\"1\"><PatientNoteComment>text</PatientNoteComment>"
                               "</TemplateLineComment></TemplateLine>")
                    .arg(i);
    writeFile(path("many.xml"), many + QStringLiteral("</Template></Root>"));
    QString name;
    bool allUsers = true;
    EXPECT_TRUE(ImportTemplateXML(path("many.xml"), name, allUsers));
    EXPECT_EQ(name, QStringLiteral("T"));
}

TEST_F(TemplateExtractsTest, ValueElementsReadNilInAnyCaseAbsenceAsNullAndANilUserAsTheImporter) {
    // Each item tests one reading rule. A nil mark in either case means null, even for
    // PrintOnNote, which also holds text. An element that is absent, such as PrintDescriptionFrom,
    // is null as well. An empty ProblemCodeID without the mark is empty text, and the two blanks
    // of the comment are kept. Flags may be written as 0, 1 or false.
    writeFile(path("hand.xml"),
              QStringLiteral("<?xml version='1.0'?><Root><Template templatedescription=\"Hand made\">"
                             "<UserID nil=\"TRUE\"/><AllUsers>0</AllUsers>"
                             "<TemplateLine NoteLineCodeID=\"NEW\" PrintNumber=\"1\"><PrintOnNote nil=\"true\">Yes</PrintOnNote>"
                             "<ProblemNumber>5</ProblemNumber><ProblemCodeID></ProblemCodeID>"
                             "<TemplateLineComment CommentNumber=\"7\" PlanFlag=\"false\"><PatientNoteComment>  </PatientNoteComment>"
                             "</TemplateLineComment></TemplateLine></Template></Root>"));
    QString name;
    // The flag starts as true so that the later check proves the load set it to false.
    bool allUsers = true;
    ASSERT_TRUE(ImportTemplateXML(path("hand.xml"), name, allUsers));
    EXPECT_EQ(name, QStringLiteral("Hand made"));
    EXPECT_FALSE(allUsers);
    // The load has left the document in shared state, so these calls take no document. The header
    // has to be set before the write, which stores whatever is loaded at that moment.
    SetTemplateHeaderXML(QStringLiteral("Hand made"), false, gUserID);
    ASSERT_TRUE(TemplateHeaderXMLtoDB());
    EXPECT_EQ(scalar("select UserID from NoteTemplateHeaders where TemplateID = 4").toString(), QStringLiteral("JDOE"));
    // Expected are a null print flag from the nil mark, a null description source from the missing
    // element and an empty problem code shown as [].
    EXPECT_EQ(scalar("select concat_ws('|', NoteLineCodeID, PrintNumber, coalesce(PrintOnNote, '<null>'), "
                     "coalesce(PrintDescriptionFrom, '<null>'), ProblemNumber, '[' || ProblemCodeID || ']') "
                     "from NoteTemplateLines where TemplateID = 4").toString(),
              QStringLiteral("NEW|t|<null>|<null>|5|[]"));
    EXPECT_EQ(scalar("select concat_ws('|', CommentNumber, PlanFlag, coalesce(DischargeComment::text, '<null>'), "
                     "'[' || PatientNoteComment || ']', TemplateID) from NoteTemplateLineComments where TemplateID = 4")
                  .toString(),
              QStringLiteral("7|f|<null>|[  ]|4"));
    // A line's topic the file does not carry is stored all the same, and no topic is invented.
    EXPECT_EQ(count("select count(*) from NoteLineCodes where NoteLineCodeID = 'NEW'"), 0);
}

TEST_F(TemplateExtractsTest, AFailedWriteLeavesNothingOfTheTemplate) {
    // Every comment key is taken by another workstation the moment it is tried.
    execute("create function take_key() returns trigger language plpgsql as $$ begin "
            "if new.OrgID = 'ORG1' then insert into NoteTemplateLineComments (TemplateLineCommentsID, OrgID) "
            "values (new.TemplateLineCommentsID, 'OTHER'); end if; return new; end $$");
    execute("create trigger take_key before insert on NoteTemplateLineComments for each row execute function take_key()");
    // This loads template 3 from the database into the same shared document that an import fills
    // from a file. Copying therefore uses the same write path as importing, without any file.
    ASSERT_TRUE(TemplateDBtoXML(3));
    SetTemplateHeaderXML(QStringLiteral("Copy"), false, gUserID);
    EXPECT_FALSE(TemplateHeaderXMLtoDB());
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Your changes were not made.\r\n\r\nOver 100 attempts were made to update the database "
                             "without success"));
    // Only the fixture's own header and its three lines may remain. A higher count would mean that
    // part of the failed copy was kept.
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders"), 1);
    EXPECT_EQ(count("select count(*) from NoteTemplateLines"), 3);
}

TEST_F(TemplateExtractsTest, CopyProposesTheCopyNameAndOwnerAndRefusesAnyTakenName) {
    // The proposed name is already taken by a template of another user, which shows that names
    // must be unique across owners and not just within one user's list.
    header(4, QStringLiteral("Daily (COPY)"), QStringLiteral("ASMITH"));
    frmTemplateCopy copy;
    // These fields have to be filled before Form_Load, which looks up the source, proposes the
    // name and selects the owner from them.
    copy.SourceTemplateID = 3;
    copy.AllUsersAsDefault = true;
    copy.IsImport = false;
    copy.Form_Load();
    EXPECT_EQ(copy.windowTitle(), QStringLiteral("Copy Template"));
    EXPECT_EQ(copy.lblSource->text(), QStringLiteral("Daily"));
    EXPECT_TRUE(copy.optAllUsers->isChecked());
    copy.cmdOK_Click();
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("A template is already in the system that the name Daily (COPY).  Please choose another name."));
    // Creating a template for all users needs that list's own level.
    copy.txtTemplateName->setText(QStringLiteral("Daily 2"));
    // With all users still selected, this level is too low and the write is denied. The count of
    // two confirms that nothing was stored, and the dialog stays open for another try.
    interop->accessLevel = 1;
    copy.cmdOK_Click();
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("NotifyAccessDenied(NoteTemplatesAll)")));
    EXPECT_EQ(count("select count(*) from NoteTemplateHeaders"), 2);
    interop->accessLevel = 3;
    copy.optCurrentUser->setChecked(true);
    copy.cmdOK_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("A new template was created: Daily 2"));
    // The copy is template 5, as number 4 was used for the other user's template above.
    EXPECT_EQ(content(5), content(3));

    // An unknown source behaves like a bad import file: one message from Form_Load and a disabled
    // OK button.
    frmTemplateCopy missing;
    missing.SourceTemplateID = 42;
    missing.Form_Load();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("Could not find a template in the database with the id 42"));
    EXPECT_FALSE(missing.cmdOK->isEnabled());
}

TEST_F(TemplateExtractsTest, AProposedNameMayPassFiftyCharactersButTypingMayNot) {
    // The 48 letters plus the seven characters of " (COPY)" make 55, five more than typing allows.
    // The proposal must still appear in full.
    const QString longName(48, u'N');
    execute("update NoteTemplateHeaders set TemplateDescription = $1 where TemplateID = 3", {longName});
    frmTemplateCopy copy;
    copy.SourceTemplateID = 3;
    copy.Form_Load();
    EXPECT_EQ(copy.txtTemplateName->text(), longName + QStringLiteral(" (COPY)"));
    // The cursor goes to the end without selecting anything. With a selection, the typed key would
    // replace text and not add to it.
    copy.txtTemplateName->end(false);
    // sendEvent delivers the key at once and passes through the field's event filters, so the
    // press takes the route a real one would, although the dialog is not shown.
    auto type = [&](int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(copy.txtTemplateName, &press);
    };
    type(Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(copy.txtTemplateName->text(), longName + QStringLiteral(" (COPY)"));
    // Backspace must work above the limit. The result still has 54 characters, so the restriction
    // blocks added text and not shortening.
    type(Qt::Key_Backspace, QString());
    EXPECT_EQ(copy.txtTemplateName->text(), longName + QStringLiteral(" (COPY"));
}

TEST_F(TemplateExtractsTest, ImportOwnerFollowsTheFileAndTheTemplateSettings) {
    // The same template is exported twice with different owners, giving one file for all users and
    // one for a single user.
    execute("update NoteTemplateHeaders set UserID = '', AllUsers = -1 where TemplateID = 3");
    ASSERT_TRUE(ExportTemplateXML(3, path("all.xml")));
    execute("update NoteTemplateHeaders set UserID = 'JDOE', AllUsers = 0 where TemplateID = 3");
    ASSERT_TRUE(ExportTemplateXML(3, path("mine.xml")));
    // The file's owner is selected where its kind is allowed. Otherwise the other button is
    // selected, even if that kind is barred too: with both settings False, the file for all users
    // ends on the current user and the personal file on all users. A button is enabled only when
    // its own setting is True.
    const struct {
        const char* file;
        const char* personal;
        const char* global;
        bool allChecked, currentEnabled, allEnabled;
    } cases[] = {
        {"all.xml", "True", "True", true, true, true},
        {"all.xml", "True", "False", false, true, false},
        {"all.xml", "False", "False", false, false, false},
        {"mine.xml", "False", "True", true, false, true},
        {"mine.xml", "False", "False", true, false, false},
    };
    for (const auto& c : cases) {
        (*settings)[QStringLiteral("AllowPersonalTemplates")] = QString::fromLatin1(c.personal);
        (*settings)[QStringLiteral("AllowGlobalTemplates")] = QString::fromLatin1(c.global);
        // The dialog is created after the settings are changed, because Form_Load applies them.
        auto dialog = importDialog(path(c.file));
        EXPECT_EQ(dialog->optAllUsers->isChecked(), c.allChecked) << c.file << c.personal << c.global;
        EXPECT_EQ(dialog->optCurrentUser->isChecked(), !c.allChecked) << c.file << c.personal << c.global;
        EXPECT_EQ(dialog->optCurrentUser->isEnabled(), c.currentEnabled) << c.file << c.personal << c.global;
        EXPECT_EQ(dialog->optAllUsers->isEnabled(), c.allEnabled) << c.file << c.personal << c.global;
    }
}

TEST_F(TemplateExtractsTest, FinderExportAsksBeforeOverwritingAndImportChecksTheFile) {
    gAllUsersMode = false;
    frmTemplatesFind finder;
    finder.Form_Load();
    finder.cmbTemplateName->setCurrentIndex(finder.cmbTemplateName->findText(QStringLiteral("Daily")));
    // The target does not exist yet, so no overwrite question appears and success is the only
    // message.
    scriptedUi().answerFile(path("out.xml"));
    finder.cmdExport_Click();
    EXPECT_EQ(messageTexts(), (std::vector<QString>{"Export Successful."}));
    // Known text in the file shows afterwards whether the cancelled export touched it.
    writeFile(path("out.xml"), QStringLiteral("old"));
    scriptedUi().answerFile(path("out.xml"));
    scriptedUi().answer(vbCancel);
    finder.cmdExport_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("The file already exists, do you want to overwrite?"));
    EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Overwrite"));
    EXPECT_EQ(fileText(path("out.xml")), QStringLiteral("old"));
    scriptedUi().answerFile(QString());   // the dialog cancelled
    finder.cmdExport_Click();
    // The two messages are the success note and the overwrite question. Cancelling the file picker
    // adds none.
    EXPECT_EQ(scriptedUi().messages.size(), 2u);

    // The finder itself notices the missing file, so the import dialog is not shown. Its message
    // differs from the one the dialog gives for a file it cannot open.
    scriptedUi().answerFile(path("nothere.xml"));
    finder.cmdImport_Click();
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("File Does not exist ") + path("nothere.xml"));
    EXPECT_TRUE(std::find(scriptedUi().shownScreens.begin(), scriptedUi().shownScreens.end(),
                          QStringLiteral("frmTemplateCopy")) == scriptedUi().shownScreens.end());

    ASSERT_TRUE(ExportTemplateXML(3, path("daily.xml")));
    // This handler plays the user who renames the template and confirms, so the finder's import
    // runs through to the stored template.
    scriptedUi().onShow(QStringLiteral("frmTemplateCopy"), [](QDialog& d) {
        auto& dialog = static_cast<frmTemplateCopy&>(d);
        dialog.txtTemplateName->setText(QStringLiteral("From file"));
        dialog.cmdOK_Click();
        return int(QDialog::Accepted);
    });
    scriptedUi().answerFile(path("daily.xml"));
    finder.cmdImport_Click();
    // The name appears in the list without the form being loaded again, which shows that the
    // finder refreshes it after an import. The template takes the second place, after Daily.
    EXPECT_EQ(finder.cmbTemplateName->findText(QStringLiteral("From file")), 1);
    EXPECT_TRUE(finder.Text().isEmpty());
}

} // namespace
} // namespace tavrel

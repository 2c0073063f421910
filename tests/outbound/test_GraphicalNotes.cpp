/*
 * Exports signed notes through the note report and reads the text back out of the resulting PDF.
 * GenerateNotes is run as a batch of one note: it is initialised, creates the note and is
 * finalised, with ProgressNoteLines as the working table the report reads. The tests check which
 * values and lines reach the page, that the working lines are gone afterwards, and that an
 * existing file is left as it was.
 */
#include "OutboundFixture.h"

#include "host/reports/ReportEngine.h"
#include "generate-unit/UnitGenerator.h"
#include "outbound/GenerateNotes.h"
#include "support/PdfText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The note report exported as a PDF into a folder of its own.
class GraphicalNotes : public test::OutboundTest {
protected:
    void SetUp() override {
        // The base class prepares the database before the signed note is added. The folder member
        // already exists by then, so its path can be given to the note as the place to export to.
        OutboundTest::SetUp();
        installReportRunner();
        signedNoteForTheNoteReport(folder.path());
    }
    // Success needs both a created note and no recorded error. Finalize also runs after a failed
    // creation, but not when the batch could not be initialised. The outcome is taken before
    // Finalize is called.
    bool exportNote(int patientNoteId = 10) {
        GenerateNotes notes;
        notes.OutputType = 2;
        notes.PatientNoteID = patientNoteId;
        if (!notes.Initialize_Batch()) return false;
        const bool made = notes.Create_Note() && !notes.Error();
        notes.Finalize();
        return made;
    }
    // The file is called this whichever note is exported; the generated note below is read from
    // the same path.
    QString exported() const { return folder.filePath(QStringLiteral("note 10.pdf")); }

    QTemporaryDir folder;
};

TEST_F(GraphicalNotes, ASignedNoteIsExportedWithTheValuesSavedWithIt) {
    // The infant's record is changed after the signing, so a report that read the live record
    // instead of the values saved with the note would print Changed.
    execute("update Infants set LastName = 'Changed', MedicalRecordNumber = 'NEW'");
    ASSERT_TRUE(exportNote()) << (test::scriptedUi().messages.empty() ? std::string()
                                                                     : test::scriptedUi().messages[0].text.toStdString());
    const QString text = test::pdfText(exported());
    for (const char* expected : {"Saved, Sam", "S-MRN", "S-ACC", "Prim, Pat", "Respiratory", "Weaned to room air."})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Changed")));
    // The lines written for the report are working data and must not outlive the export.
    EXPECT_EQ(count(QStringLiteral("ProgressNoteLines")), 0);
}

// The note report reads, and the output removes, only the user's lines of this site: the same user
// id writing a note at another site keeps its lines out of this note and in its own.
TEST_F(GraphicalNotes, TheReportReadsOnlyTheUsersLinesOfThisSite) {
    // The third line has the user and site the export runs under. It is removed yet not printed,
    // so leftovers must be cleared before the note's own lines are written; clearing only
    // afterwards would let them into the report.
    const struct {
        const char* user;
        const char* site;
        const char* text;
        bool shown;
        bool kept;
    } cases[] = {
        {"NURSE1", "OTHER", "Line of the other site", false, true},
        {"NURSE2", "ORG1", "Line of another user", false, true},
        {"NURSE1", "ORG1", "Line left behind here", false, false},
    };
    // All three lines carry note id 10, the note being exported, so the id cannot keep them apart.
    // Only the user and the site can.
    for (const auto& c : cases)
        execute("insert into ProgressNoteLines (CreatedByUserID, OrgID, PatientNoteID, LineText) values ($1, $2, 10, $3)",
                {QString::fromLatin1(c.user), QString::fromLatin1(c.site), QString::fromLatin1(c.text)});
    ASSERT_TRUE(exportNote());
    const QString text = test::pdfText(exported());
    EXPECT_TRUE(text.contains(QStringLiteral("Weaned to room air."))) << text.toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text.contains(QString::fromLatin1(c.text)), c.shown);
        EXPECT_EQ(scalar("select count(*) from ProgressNoteLines where LineText = $1", {QString::fromLatin1(c.text)})
                      .toInt(),
                  c.kept ? 1 : 0);
    }
}

// A signed note of a generated unit prints whose note it is and what it says.
TEST_F(GraphicalNotes, AGeneratedSignedNotePrintsItsInfantAndItsText) {
    // A small unit in the fixture's own site, ending shortly before the other tests' dates, which
    // keeps the generated notes within reach of the export.
    UnitGeneratorOptions o;
    o.infants = 20;
    o.years = 1;
    o.census = 3;
    o.orgId = QStringLiteral("ORG1");
    o.until = QDate(2026, 3, 1);
    UnitGenerator(o).generate(cn());
    // Leaves out the fixture's note 10 and takes the first signed ADM note with a comment. The
    // ordering makes the choice the same each time for the same data.
    const PgResult note = cn().exec(QStringLiteral(
        "select n.PatientNoteID, i.LastName || ', ' || i.FirstName, i.MedicalRecordNumber, c.PatientNoteComment "
        "from PatientNotes n join Infants i using (OrgID, PatientID) join PatientNoteLineComments c using (PatientNoteID) "
        "where n.PatientNoteID <> 10 and n.SignedByUserID is not null and n.NoteTypeID = 'ADM' "
        "order by n.PatientNoteID, c.PatientNoteLineCommentID limit 1"));
    ASSERT_EQ(note.rows(), 1);
    ASSERT_TRUE(exportNote(note.value(0, 0).toInt())) << messageTexts().join(u'\n').toStdString();
    // Runs of blanks and line breaks in the PDF text become single blanks, so a label and its
    // value are found even where the page breaks between them.
    const QString text = test::pdfText(exported()).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Patient: ") + note.text(0, 1))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("MRN: ") + note.text(0, 2))) << text.toStdString();
    EXPECT_TRUE(text.contains(note.text(0, 3).left(30))) << text.toStdString();
}

TEST_F(GraphicalNotes, AnExistingFileIsNeverOverwritten) {
    // The file is put in place under the very name the export would use, before the export runs.
    QFile old(exported());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("kept");
    old.close();
    // The failure has to be reported once, with the full path in the message, and the working
    // lines have to be cleared as after a successful export.
    EXPECT_FALSE(exportNote());
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("The electronic version of this signed note cannot be saved.  The file name that would be "
                             "used already exists.  The file name is ") +
                  exported() + QStringLiteral(".  Please contact your system administrator with this information."));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Note Batch Error"));
    QFile kept(exported());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    EXPECT_EQ(count(QStringLiteral("ProgressNoteLines")), 0);
}

} // namespace
} // namespace tavrel

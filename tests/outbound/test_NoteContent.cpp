/*
 * Checks how Generate_NoteContent turns a stored note into an outline, and when it hands back an
 * outline built earlier instead of reading the tables again. The tests store rows through the
 * fixture, ask for the outline, then compare its lines or the patient globals around the call.
 * Both the kept outlines and those globals outlive a call, so a second call sees what the first
 * left behind.
 */
#include "OutboundFixture.h"

#include "data/DE1.h"
#include "data/Recordset.h"
#include "outbound/modFormatNotes.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class NoteContent : public test::OutboundTest {
protected:
    QStringList texts(const NoteOutline& outline) {
        QStringList lines;
        for (const NoteOutlineLine& line : outline) lines << line.LineText;
        return lines;
    }
};

TEST_F(NoteContent, ASignedNotesOutlineIsKeptAnUnsignedOneRebuiltOnRequest) {
    addNote(20, 700, 0, 1, QStringLiteral("DRX"));
    addTopic(20, 201, 1, QStringLiteral("Respiratory"));
    const NoteOutline& first = Generate_NoteContent(20, true);
    ASSERT_TRUE(texts(first).contains(QStringLiteral("Respiratory")));
    addTopic(20, 202, 2, QStringLiteral("Nutrition"));
    // Topic 202 is in the table by now, yet a signed note stays as first built even though the
    // second argument is true.
    EXPECT_FALSE(texts(Generate_NoteContent(20, true)).contains(QStringLiteral("Nutrition")));

    addNote(21, 701, 0, 1, QVariant());
    addTopic(21, 211, 1, QStringLiteral("Respiratory"));
    // For an unsigned note the second argument decides: false hands back the kept outline without
    // Nutrition, true reads the rows again and finds it.
    Generate_NoteContent(21, false);
    addTopic(21, 212, 2, QStringLiteral("Nutrition"));
    EXPECT_FALSE(texts(Generate_NoteContent(21, false)).contains(QStringLiteral("Nutrition")));
    EXPECT_TRUE(texts(Generate_NoteContent(21, true)).contains(QStringLiteral("Nutrition")));
    EXPECT_EQ(DE1().rs(QStringLiteral("PatientNotes"))[QStringLiteral("PatientNoteID")].toInt(), 21);
}

TEST_F(NoteContent, ThePatientContextFollowsTheNoteAndComesBack) {
    addNote(20, 700, 0, 1, QStringLiteral("DRX"));
    // A note of another infant's stay than the one open.
    test::storeAdmission(cn(), QStringLiteral("ORG1"), 50000, 70000);
    execute("update PatientNotes set PatientID = 70000, AdmitID = 50000 where PatientNoteID = 20");
    execute("insert into PatientNoteLines (PatientNoteLineID, OrgID, PatientNoteID, ProblemNumber, PrintOnNote) "
            "values (1, 'ORG1', 20, 1, 'Respiratory')");

    gCurrentPatientID = 0;
    gCurrentAdmitID = 0;
    Generate_NoteContent(20, false);
    EXPECT_EQ(gCurrentPatientID, 0);
    EXPECT_EQ(PatientContext::currentPatientID(), 0);

    // Note 20 is signed, so its kept outline would answer the next call and the switch of patient
    // would go untested.
    resetNoteContentCache();
    gCurrentPatientID = 40000;
    gCurrentAdmitID = 40001;
    PatientContext().OpenPatient(40000, QStringLiteral("test"));
    PatientContext().SetCurrentAdmitID(40001);
    Generate_NoteContent(20, false);
    EXPECT_EQ(gCurrentPatientID, 40000);
    EXPECT_EQ(gCurrentAdmitID, 40001);
    EXPECT_EQ(PatientContext::currentPatientID(), 40000);
    EXPECT_EQ(PatientContext::currentAdmitID(), 40001);
    // The context was opened as "test" above; the new name shows that the call itself reopened
    // patient 40000 on its way back.
    EXPECT_EQ(PatientContext::openedBy(), QStringLiteral("modFormatNotes.Generate_NoteContent"));
}

TEST_F(NoteContent, TopicsCarryTheirLinesAndLooseCommentsClose) {
    addNote(20, 700, 0, 1, QStringLiteral("DRX"));
    addTopic(20, 201, 1, QStringLiteral("Respiratory"));
    addComment(20, 201, 1, 1, QStringLiteral("Off CPAP"), 4);
    // Problem numbers 0 and 999999999 match no topic of this note. The first comes out right
    // behind the topic heading, the second after the topic's own comment, both with Parent 0.
    addComment(20, 0, 2, 1, QStringLiteral("Parents updated"));
    addComment(20, 999999999, 3, 2, QStringLiteral("Plan reviewed"));
    addNote(30, 800, 0, 1, QStringLiteral("DRX"));
    // Shares topic number 201 with note 20, so only the note's ID keeps it out.
    addComment(30, 201, 4, 1, QStringLiteral("Another note's line"));

    const NoteOutline& outline = Generate_NoteContent(20, false);
    struct Expected {
        int type, level;
        QString text;
        int parent;
    };
    const Expected expected[] = {
        {0, 0, QStringLiteral("Progress Note\r\nDate of Service: 03/05/2026 08:30"), 0},
        {1, 1, QStringLiteral("Respiratory"), 0},
        {4, 3, QStringLiteral("Parents updated"), 0},
        {2, 4, QStringLiteral("Off CPAP"), 201},
        {4, 3, QStringLiteral("Plan reviewed"), 0},
        {4, 3, QStringLiteral("SIGNED ELECTRONICALLY ON 03/05/2026 09:15 BY Xena Doe"), 0},
    };
    ASSERT_EQ(outline.size(), std::size(expected));
    for (size_t i = 0; i < outline.size(); ++i) {
        EXPECT_EQ(outline[i].LineType, expected[i].type) << i;
        EXPECT_EQ(outline[i].Level, expected[i].level) << i;
        EXPECT_EQ(outline[i].LineText, expected[i].text) << i;
        EXPECT_EQ(outline[i].Parent, expected[i].parent) << i;
    }
}

} // namespace
} // namespace tavrel

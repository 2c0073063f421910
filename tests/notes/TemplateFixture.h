/*
 * Adds note template data to the note text fixture: outline topics, staff types and problem codes
 * are seeded, and small helpers insert the rest with keys the test picks. The rows hang together
 * through those keys, so a test inserts a header, then lines carrying its template ID, then
 * comments carrying both the line's key and the template ID. The fake settings are installed in
 * SetUp and stay reachable through a pointer, so a test can set or inspect them.
 */
#pragma once
#include "NoteTextFixture.h"

#include "core/DispatchedScreen.h"
#include "notes/NoteTextGlobals.h"
#include "support/FakeSettings.h"

#include <vector>

namespace tavrel::test {

// Three outline topics, two staff types, a billable problem code.
class TemplateTest : public NoteTextTest {
protected:
    void SetUp() override {
        NoteTextTest::SetUp();
        settings = &installFakeSettings();
        // Both globals keep their value between tests, so they are reset before a screen can read
        // them.
        gAllUsersMode = false;
        gTemplateID = 0;
        // HelpDescription covers a filled, a blank and a NULL text. SortSeq gives RESP, CARD, FEN,
        // which differs from alphabetical order and so shows which one a list follows.
        execute("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, HelpDescription, ClinicalDataRetrieved, "
                "Respiratory, Cardiovascular, SortSeq) values "
                "('RESP', 'Respiratory', 'Breathing support', true, 1, 0, 1), "
                "('CARD', 'Cardiovascular', '   ', false, 0, 1, 2), "
                "('FEN', 'Fluids', null, false, 0, 0, 3)");
        execute("insert into StaffTypes (StaffTypeID, Description) values ('MD', 'Physician'), ('RN', 'Nurse')");
        // One code is open to billing and one is not, so a filter on the flag has something to
        // leave out.
        execute("insert into ProblemCodes (ProblemCodeID, Description, AvailableForNICUBilling) values "
                "('P1', 'Apnea', 1), ('P2', 'Old', 0)");
    }
    void TearDown() override {
        gAllUsersMode = false;
        NoteTextTest::TearDown();
    }

    // By default the template is a personal one of JDOE, the user signed in by the base fixture.
    void header(int id, const QString& name, const QString& user = QStringLiteral("JDOE"), int allUsers = 0) {
        execute("insert into NoteTemplateHeaders (TemplateID, TemplateDescription, UserID, AllUsers) values ($1, $2, $3, $4)",
                {id, name, user, allUsers});
    }
    void line(int key, int templateID, const QString& topic, int number) {
        execute("insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID, ProblemNumber, PrintOnNote, "
                "PrintNumber, PrintDescriptionFrom, ProblemCodeID) values ($1, $2, $3, $4, 'Yes', true, 'Note Line Text', '')",
                {key, templateID, topic, number});
    }
    // Takes the line's key before the template ID, the reverse of the column order; the value list
    // swaps them back. ORG1 matches gOrgID.
    void lineComment(int key, int lineKey, int templateID, int number, const QString& text) {
        execute("insert into NoteTemplateLineComments (TemplateLineCommentsID, OrgID, TemplateID, TemplateLineID, "
                "CommentNumber, PatientNoteComment, PlanFlag, DischargeComment) values ($1, 'ORG1', $2, $3, $4, $5, true, false)",
                {key, templateID, lineKey, number, text});
    }
    // "number|topic|key" of the template's lines in order.
    std::vector<QString> lines(int templateID) {
        std::vector<QString> rows;
        auto rs = cn().exec(QStringLiteral("select concat_ws('|', ProblemNumber, NoteLineCodeID, TemplateLineID) from "
                                           "NoteTemplateLines where TemplateID = $1 order by ProblemNumber, TemplateLineID"),
                            {templateID});
        for (int i = 0; i < rs.rows(); ++i) rows.push_back(rs.text(i, 0));
        return rows;
    }
    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toInt(); }

    QHash<QString, QVariant>* settings = nullptr;
};

} // namespace tavrel::test

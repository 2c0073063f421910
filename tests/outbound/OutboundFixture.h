/*
 * Prepares a database and a fake interop layer for tests that turn patient notes into outbound
 * documents. SetUp stores the site, staff, infant and document type that the helpers refer to by
 * fixed keys, so notes can be added with little more than a number and a state. The other helpers
 * change settings, fix the server's clock and read back the document lines and messages a test has
 * produced. Hooks and the note cache outlive a single test, so they are set or cleared on the way
 * in and again on the way out.
 */
#pragma once
#include "support/BuildPaths.h"
#include "core/Globals.h"
#include "host/PatientContext.h"
#include "outbound/modFormatNotes.h"
#include "outbound/registerOutbound.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"
#include "support/FakeInterop.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QStringList>

namespace tavrel::test {

// A site with one infant in one stay, a signing physician and the progress
// note type, queued to the interface with a header and a footer.
class OutboundTest : public DbTest {
protected:
    // The base class goes first because the inserts below need its database.
    void SetUp() override {
        DbTest::SetUp();
        installSettingsStore();
        // This hook and the audit hooks below are callable but do nothing, so changing settings in
        // a test has no effect through them. TearDown replaces them with empty ones.
        setSettingsEventLogHook([](const QString&, const QString&, const QString&) {});
        setAuditIntegrityHooks({[] {}, [] {}});
        interop = &FakeInterop::install();
        interop->featureLevels.insert(QStringLiteral("SendOutboundDocument"), 4);
        registerOutbound();
        // Tests reuse note numbers, so content cached by an earlier test must not answer for a new
        // note.
        resetNoteContentCache();
        PatientContext().ClosePatient();
        gUserID = QStringLiteral("NURSE1");
        gOrgID = QStringLiteral("ORG1");
        execute("insert into Settings (Setting, CurrentValue, Attributes) values ('SiteOrgID', 'ORG1', 0), "
                "('AuditTrailOn', 'False', 0), ('RequireAlternateID', 'False', 0), ('MDMBatchSendAtDischarge', 'False', 0)");
        execute("insert into NoteTypes (NoteTypeID, NoteTypeDescription) values ('PN', 'Progress Note')");
        execute("insert into InterfaceDocTypes (DocTypeID, NoteTypeID, DocTypeDesc, DocTypeCode, Enabled, "
                "HeaderEnabled, HeaderTemplate, FooterEnabled, FooterTemplate) values "
                "(2, 'PN', 'Progress Note', 'PRGN', 1, 1, '%DocType% Rev %DocRev%', 1, 'Signed by %SignerName%')");
        // The doubled quotes store the ID O'NEIL, a signer whose key itself contains an
        // apostrophe.
        execute("insert into MedicalStaff (MedicalStaffID, FirstName, LastName) values ('DRX', 'Xena', 'Doe'), "
                "('O''NEIL', 'Bo', 'O''Neil')");
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                "('ORG1', 7, '0007', 'Ann', 'Baby')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('ORG1', 1, 7, '2026-03-01')");
    }
    // Hooks and cache are cleared before the base class takes its part down.
    void TearDown() override {
        setSettingsEventLogHook({});
        setAuditIntegrityHooks({});
        resetNoteContentCache();
        DbTest::TearDown();
    }

    // A note of the progress note type on 2026-03-05 08:30; a Null signer is unsigned.
    void addNote(int noteId, const QVariant& interfaceId, int revision, int state, const QVariant& signer,
                 const QVariant& voidUser = {}, const QString& noteType = QStringLiteral("PN")) {
        // The signer decides the signed date as well: a Null gives neither, anyone else is signed
        // at 09:15 that day. The casts give the parameter a type, which a bare Null in "is null"
        // would lack. The time of day sits on 1899-12-30, the zero date used for times without a
        // day.
        execute("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, NoteTypeID, NoteDate, NoteTime, "
                "SignedByUserID, SignedDate, InterfaceID, Revision, MDMInterfaceState, VoidUserID) values "
                "($1, 'ORG1', 7, 1, $2, '2026-03-05', '1899-12-30 08:30', $3::citext, "
                "case when $3::citext is null then null else timestamp '2026-03-05 09:15' end, $4, $5, $6, $7)",
                {noteId, noteType, signer, interfaceId, revision, state, voidUser});
    }
    void addTopic(int noteId, int lineId, int problemNumber, const QString& text) {
        execute("insert into PatientNoteLines (PatientNoteLineID, OrgID, PatientNoteID, ProblemNumber, PrintOnNote, "
                "PrintNumber) values ($1, 'ORG1', $2, $3, $4, false)",
                {lineId, noteId, problemNumber, text});
    }
    // The arguments run from note to line to comment, while the statement numbers them from the
    // comment upwards, so the value list below is reordered on purpose.
    void addComment(int noteId, int lineId, int commentId, int number, const QString& text, int level = 3) {
        execute("insert into PatientNoteLineComments (OrgID, PatientNoteLineCommentID, PatientNoteLineID, "
                "PatientNoteID, CommentNumber, PatientNoteComment, LineLevel) values ('ORG1', $1, $2, $3, $4, $5, $6)",
                {commentId, lineId, noteId, number, text, level});
    }
    QStringList documentLines(int documentId, int revision) {
        QStringList lines;
        const PgResult r = cn().exec(QStringLiteral("select SortOrder, LineText from InterfaceOutboundDocumentLines "
                                                    "where DocumentID = $1 and Revision = $2 order by SortOrder"),
                                     {documentId, revision});
        for (int i = 0; i < r.rows(); ++i) {
            // Row 0 must carry SortOrder 1, row 1 SortOrder 2 and so on, so a gap or a duplicate
            // fails the test that asked for the lines. Reading goes on regardless and the texts
            // are still returned.
            EXPECT_EQ(r.value(i, 0).toInt(), i + 1);
            lines << r.text(i, 1);
        }
        return lines;
    }
    // Saves the setting, making its row first when the site has none.
    void setting(const QString& key, const QVariant& value) {
        // Keys stored by SetUp, such as SiteOrgID, take the SaveConfig branch; a key without a row
        // is added and committed.
        if (scalar("select count(*) from Settings where Setting = $1", {key}).toInt() == 0) {
            AddConfig(key, value);
            CommitConfig();
        } else {
            SaveConfig(key, value, true);
        }
    }
    // The shipped note report exporting PDFs named "note 10" into the folder,
    // and note 10 of infant 7, signed, with the values saved with it and one topic.
    void signedNoteForTheNoteReport(const QString& exportFolder) {
        setting(QStringLiteral("NoteFileName"), tavrel::test::outboundReportDir() + QStringLiteral("/progress note.rpt"));
        setting(QStringLiteral("NotesExportFolder"), exportFolder);
        setting(QStringLiteral("NotesExportFileNameFormat"), QStringLiteral("note 10"));
        setting(QStringLiteral("NotesExportFileFormat"), QStringLiteral("pdf"));
        addNote(10, 500, 0, 2, QStringLiteral("DRX"));
        // The values saved with the note differ from the infant's record (Sam Saved against Ann
        // Baby, S-MRN against 0007), so a test can see which of the two a report printed.
        execute("update PatientNotes set LastName = 'Saved', FirstName = 'Sam', MedRecId = 'S-MRN', "
                "AccountNum = 'S-ACC', PrimAttendingLastName = 'Prim', PrimAttendingFirstName = 'Pat', "
                "PrintDailyAttending = false where PatientNoteID = 10");
        addTopic(10, 101, 1, QStringLiteral("Respiratory"));
        addComment(10, 101, 1001, 1, QStringLiteral("Weaned to room air."));
    }
    // Stops the server's clock at the moment ("yyyy-MM-dd HH:mm:ss").
    void serverClock(const QString& moment) {
        // The moment is pasted into the function's text because its definition cannot take bound
        // parameters, so it has to be a valid timestamp. Calling this again moves the clock.
        execute(QStringLiteral("create or replace function dbo.CVTGetDate() returns timestamp(3) language sql stable "
                               "as $$ select timestamp '%1' $$")
                    .arg(moment));
    }
    // The text is appended as it stands, so a condition may follow the table name.
    long count(const QString& table) { return scalar(QStringLiteral("select count(*) from ") + table).toLongLong(); }
    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : scriptedUi().messages) texts << m.text;
        return texts;
    }

    // Set by SetUp and null before it; it points at the state held by the fake and is not freed
    // here.
    FakeInteropState* interop = nullptr;
};

} // namespace tavrel::test

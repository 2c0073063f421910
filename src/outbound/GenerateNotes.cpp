/*
 * Selects a batch of patient notes and turns each into a graphical report, a section of one notes
 * log, or stored lines queued for the outbound interface. Initialize_Batch must succeed first, as
 * it opens the recordset whose current row the other methods read. The caller then alternates
 * Create_Note and Move_Next until AtEOF, and ends with Finalize. On the outbound path, text
 * gathers in a content recordset, or in a string builder for a preview, and Finalize_MDM_Note
 * stores and queues it in one transaction. Flags for error, cancel and already-shown messages
 * carry the outcome between calls.
 */
#include "outbound/GenerateNotes.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/ReportRunner.h"
#include "core/Globals.h"
#include "core/StringBuilder.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "interfaces/modFormatParameters.h"
#include "outbound/modDocuments.h"
#include "outbound/modFormatNotes.h"
#include "outbound/modInterfaceMDM.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QRegularExpression>

namespace tavrel {

namespace {

const QString kObject = QStringLiteral("GenerateNotes");
const QString kSendFeature = QStringLiteral("SendOutboundDocument");
// The OutputType that takes the interface path; every other value is handled as graphical output.
constexpr std::int32_t kOutbound = 3;
// Lowest access level for the send feature that lets a real transmission go ahead.
constexpr std::int16_t kSendLevel = 4;

// Appends the value and returns the marker for its place: the first value gives "$1", the second
// "$2". Number and value are made together, so they match whatever order the operands of a
// concatenation are evaluated in.
QString placeholder(QVariantList& values, const QVariant& value) {
    values << value;
    return QStringLiteral("$%1").arg(values.size());
}

// An ORDER BY list names columns only; anything else never reaches the statement.
QString checkedOrderBy(const QString& orderBy) {
    // Accepts a column, optionally with a table before it and a direction after it, such as
    // "PatientNotes.NoteDate DESC". Brackets, quotes, semicolons and numbers standing alone fail
    // the match.
    static const QRegularExpression item(
        QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?(\\s+(ASC|DESC))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    // Each comma-separated part must match by itself, so an empty part, as in "NoteDate,,LastName"
    // or after a trailing comma, raises error 5 too.
    for (const QString& part : orderBy.split(u','))
        if (!item.match(part).hasMatch())
            throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"), kObject);
    return orderBy;
}

} // namespace

// Both dates start at 1900-01-01, so a caller using batch type 1 or 2 must set them before
// Initialize_Batch.
GenerateNotes::GenerateNotes()
    : BatchStartDate(makeDateTime(QDate(1900, 1, 1))), BatchEndDate(makeDateTime(QDate(1900, 1, 1))) {}

GenerateNotes::~GenerateNotes() = default;

// Position of the current row, or 0 with no open batch or past its last row. Create_Note compares
// it with TotalNotes to learn whether another note follows.
std::int32_t GenerateNotes::CurrentNote() const {
    return mBatch && mBatch->isOpen() && !mBatch->eof() ? std::int32_t(mBatch->AbsolutePosition()) : 0;
}

std::int32_t GenerateNotes::TotalNotes() const {
    return mBatch && mBatch->isOpen() ? std::int32_t(mBatch->RecordCount()) : 0;
}

// The pointer stays owned by the batch: Finalize or a new Initialize_Batch ends its life, and
// Move_Next changes the row it shows. Null means there is no current row.
Recordset* GenerateNotes::CurrentNoteFields() const {
    return mBatch && mBatch->isOpen() && mBatch->RecordCount() > 0 && !mBatch->eof() ? mBatch.get() : nullptr;
}

// Also true without an open batch, so a loop that tests it first does nothing then.
bool GenerateNotes::AtEOF() const { return !mBatch || !mBatch->isOpen() || mBatch->eof(); }

// Adds its values to the caller's list while writing their markers, so the same list must go to
// Open with the text. For type 0 with a signer given, $1 is the site, $2 the note and $3 the
// signer.
QString GenerateNotes::Build_Batch_Where_SQL(QVariantList& values) const {
    // Every statement on patient rows keeps to the site.
    QString sql = QStringLiteral("WHERE PatientNotes.OrgID = ") + placeholder(values, gOrgID);
    switch (BatchType) {
    // One note by its id. Revised is not tested here, so a note that has been revised can still be
    // chosen.
    case 0:
        sql += QStringLiteral(" AND PatientNotes.PatientNoteID = ") + placeholder(values, PatientNoteID);
        break;
    // Notes of the current patient's current admission; BETWEEN includes both the start and the
    // end date.
    case 1:
        sql += QStringLiteral(" AND PatientNotes.PatientID = ") + placeholder(values, gCurrentPatientID) +
               QStringLiteral(" AND PatientNotes.AdmitID = ") + placeholder(values, std::int32_t(gCurrentAdmitID)) +
               QStringLiteral(" AND PatientNotes.NoteDate BETWEEN ") + placeholder(values, BatchStartDate) +
               QStringLiteral(" AND ") + placeholder(values, BatchEndDate) +
               QStringLiteral(" AND PatientNotes.Revised = 0");
        break;
    // Notes of one date across the site's patients; only BatchStartDate counts.
    case 2:
        sql += QStringLiteral(" AND PatientNotes.NoteDate = ") + placeholder(values, BatchStartDate) +
               QStringLiteral(" AND PatientNotes.Revised = 0");
        break;
    default:
        // An unknown type matches no row, so Initialize_Batch reports that no notes were found
        // rather than taking the whole site.
        sql += QStringLiteral(" AND 1 = 0");
        break;
    }
    // Equality with a signer already drops unsigned notes, since null equals nothing. Without one,
    // types 1 and 2 need the explicit test, while type 0 may still pick an unsigned note for a
    // report or preview.
    if (!ForOnlyAttendingID.isEmpty())
        sql += QStringLiteral(" AND PatientNotes.SignedByUserID = ") + placeholder(values, ForOnlyAttendingID);
    else if (BatchType == 1 || BatchType == 2)
        sql += QStringLiteral(" AND PatientNotes.SignedByUserID is not null");
    // This relies on the statement joining ListInfantDepartmentStays. Tested in WHERE, it also
    // drops notes for which the left join found no stay.
    if (!ForOnlyDepartmentID.isEmpty())
        sql += QStringLiteral(" AND ListInfantDepartmentStays.DepartmentID = ") + placeholder(values, ForOnlyDepartmentID);
    // A real send takes only signed notes in state 1, the state Finalize_MDM_Note moves on to 2. A
    // preview skips these tests.
    if (OutputType == kOutbound && !Preview) {
        sql += QStringLiteral(" AND PatientNotes.MDMInterfaceState = 1 AND PatientNotes.SignedByUserID is not null");
        // Caching only prepares lines, so neither the enabled document type nor the discharge
        // setting holds it back.
        if (!CacheForMDM) {
            sql += QStringLiteral(" AND InterfaceDocTypes.Enabled = 1");
            if (ConfigItemBool(QStringLiteral("MDMBatchSendAtDischarge")))
                sql += QStringLiteral(" AND ListInfantDepartmentStays.DischargeDate IS NOT NULL");
        }
    }
    // A column name cannot be bound as a value, so this text is checked instead of going through
    // placeholder. It must come last, after every condition.
    if (!OrderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + checkedOrderBy(OrderBy);
    return sql;
}

// Left joins keep notes that lack a document type or a department stay. A stay matches if it began
// at or before the note's moment and is open or ended no earlier: one from 1 March 08:00 to 3
// March 10:00 still covers a note of 3 March 10:00.
QString GenerateNotes::Build_MDM_Notes_SQL(QVariantList& values) const {
    const QString noteMoment = QStringLiteral("dbo.CombineDateTime(PatientNotes.NoteDate, PatientNotes.NoteTime)");
    // Create_Note and Finalize_MDM_Note read these columns by alias, so renaming one breaks them.
    // The arg call fills every %1 with the same note moment, before the WHERE text is added.
    return QStringLiteral(
               "SELECT PatientNotes.PatientNoteID AS PatientNoteID,\r\n"
               "       PatientNotes.PatientID AS PatientID,\r\n"
               "       PatientNotes.AdmitID AS AdmitID,\r\n"
               "       RTRIM(concat(PatientNotes.LastName, ', ', PatientNotes.FirstName, ' ', PatientNotes.MiddleName)) AS SavedPTFullName,\r\n"
               "       RTRIM(concat(Infants.LastName, ', ', Infants.FirstName, ' ', Infants.MiddleName)) AS CurrPTFullName,\r\n"
               "       PatientNotes.MDMInterfaceState AS MDMInterfaceState,\r\n"
               "       PatientNotes.InterfaceID AS InterfaceDocumentID,\r\n"
               "       PatientNotes.Revision AS DocumentRevision,\r\n"
               "       PatientNotes.NoteTypeID AS DocumentTypeInternal,\r\n"
               "       %1 AS DocumentDateTime,\r\n"
               "       dbo.CombineDateTime(PatientNotes.CreationDate, PatientNotes.CreationTime) AS CreationDateTime,\r\n"
               "       InterfaceDocTypes.DocTypeCode AS DocumentType,\r\n"
               "       ListInfantDepartmentStays.DepartmentID AS DepartmentID,\r\n"
               "       NoteTypes.NoteTypeDescription AS NoteTypeDescription,\r\n"
               "       PatientNotes.SignedByUserID AS SignedByUserID\r\n"
               "FROM PatientNotes\r\n"
               "LEFT JOIN Infants ON PatientNotes.PatientID = Infants.PatientID AND PatientNotes.OrgID = Infants.OrgID\r\n"
               "LEFT JOIN InterfaceDocTypes ON InterfaceDocTypes.NoteTypeID = PatientNotes.NoteTypeID\r\n"
               "LEFT JOIN ListInfantDepartmentStays ON ListInfantDepartmentStays.OrgID = PatientNotes.OrgID\r\n"
               "      AND ListInfantDepartmentStays.PatientID = PatientNotes.PatientID\r\n"
               "      AND ListInfantDepartmentStays.AdmitID = PatientNotes.AdmitID\r\n"
               "      AND dbo.CombineDateTime(ListInfantDepartmentStays.DateStarted, ListInfantDepartmentStays.TimeStarted) <= %1\r\n"
               "      AND (ListInfantDepartmentStays.DateEnded IS NULL\r\n"
               "           OR dbo.CombineDateTime(ListInfantDepartmentStays.DateEnded, ListInfantDepartmentStays.TimeEnded) >= %1)\r\n"
               "LEFT JOIN NoteTypes ON PatientNotes.NoteTypeID = NoteTypes.NoteTypeID\r\n")
               .arg(noteMoment) +
           Build_Batch_Where_SQL(values);
}

// Returns true only with at least one row loaded and the output prepared. The flags are cleared
// first, so an earlier batch's cancel does not silence this one.
bool GenerateNotes::Initialize_Batch() {
    try {
        mError = false;
        mCancelRequested = false;
        if (CreateAsNotesLog && OutputType == kOutbound) {
            MsgBox(QStringLiteral("You cannot send a notes log through the interface"));
            return false;
        }
        if (!Check_Send_TO_HIS_Permissions()) {
            mError = true;
            return false;
        }
        const bool graphical = OutputType != kOutbound;
        QVariantList values;
        const QString sql = graphical ? Build_Graphical_Notes_SQL(values) : Build_MDM_Notes_SQL(values);
        mBatch = std::make_unique<Recordset>();
        mBatch->setActiveConnection(&DE1().CNN1);
        // Counting rows, reading the position and moving back to the last row all need a cursor
        // that is not forward-only.
        mBatch->setCursorType(adOpenStatic);
        mBatch->setLockType(adLockReadOnly);
        mBatch->Open(sql, values);
        // Dropping the empty batch makes AtEOF true and the counts 0 for a caller that looks at
        // them anyway.
        if (mBatch->RecordCount() == 0) {
            mBatch.reset();
            MsgBox(graphical ? QStringLiteral("There are no signed notes that meet the search criteria.")
                             : QStringLiteral("There are no signed notes that meet the search criteria that are "
                                              "ready to be sent."),
                   vbOKOnly, QStringLiteral("No Notes Found"));
            mError = true;
            return false;
        }
        if (graphical) {
            if (!Initialize_Graphical_Notes_Batch()) return false;
            // A log collects all its notes in one content recordset, made once here; separate
            // reports get a new one per note in Create_Note.
            return !CreateAsNotesLog || Initialize_rsNoteContent_For_Graphical_Note();
        }
        if (!Get_InterfaceDocCode(NullToString((*mBatch)[QStringLiteral("NoteTypeDescription")].Value()),
                                  NullToString((*mBatch)[QStringLiteral("DocumentTypeInternal")].Value()))) {
            mError = true;
            return false;
        }
        return true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kObject, QStringLiteral("Initialize_Batch"));
    }
}

// Needs a successful Initialize_Batch and a current row, since mBatch is used unchecked. It does
// not move on; that is left to Move_Next.
bool GenerateNotes::Create_Note() {
    try {
        // Lets Show_Batch_Error speak again, as it shows at most one message per note.
        mSkipErrorMessage = false;
        Recordset& row = *mBatch;
        mNoteId = NullToLong(row[QStringLiteral("PatientNoteID")].Value());
        // Taken before the content is built; Finalize_MDM_Note stores it as the transcription
        // moment.
        mNoteMoment = GetServerDateTime();
        if (NullToString(row[QStringLiteral("SignedByUserID")].Value()).isEmpty() && OutputType == kOutbound &&
            !Preview) {
            MsgBox(QStringLiteral("The note id %1 is not signed and can not be transmitted through the interface.")
                       .arg(mNoteId));
            return false;
        }
        if (OutputType != kOutbound) {
            if (!CreateAsNotesLog && !Initialize_rsNoteContent_For_Graphical_Note()) return false;
            if (!Write_Content_For_Graphical_Note()) return false;
            if (!CreateAsNotesLog) return Finalize_Graphical_Note();
            // Blank lines go between notes and not after the last: in a log of three they follow
            // the first and the second.
            if (CurrentNote() < TotalNotes())
                Output_Line_CrystalReport(QStringLiteral("\r\n\r\n"), 1, 4, *mNoteContent);
            return true;
        }
        // Lines already stored for this document and revision, by a caching run for instance, are
        // not written twice; what remains is queueing the document.
        mHasContent = Has_MDM_Content();
        if (!mHasContent) {
            if (!Initialize_rsNoteContent_For_MDM_Note()) return false;
            if (!Write_Content_For_MDM_Note()) return false;
        }
        return Finalize_MDM_Note();
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kObject, QStringLiteral("Create_Note"));
    }
}

// Returns true even at the end or without a batch, so the caller must ask AtEOF whether a note is
// left.
bool GenerateNotes::Move_Next() {
    if (mBatch && mBatch->isOpen() && mBatch->RecordCount() > 0 && !mBatch->eof()) mBatch->MoveNext();
    return true;
}

// Ends the batch, and for a log first produces the report from the content gathered so far.
bool GenerateNotes::Finalize() {
    if (OutputType != kOutbound && CreateAsNotesLog && mNoteContent && mReport) {
        // The log's single report stands on the batch's last note.
        if (mBatch && mBatch->RecordCount() > 0 && mBatch->eof()) mBatch->MoveLast();
        Finalize_Graphical_Note();
    }
    if (mBatch && mBatch->isOpen()) mBatch->Close();
    mBatch.reset();
    return true;
}

bool GenerateNotes::Check_Send_TO_HIS_Permissions() {
    // Reports and previews send nothing, so they need no send right.
    if (OutputType != kOutbound || Preview) return true;
    if (GetAccessLevel(kSendFeature, true, true, false) >= kSendLevel) return true;
    RefuseByLevel(kSendFeature);
    return false;
}

// Loads the header and footer that Insert_Note_MDM_Template later writes. An empty type id is
// bound as null, which equals no row and so ends in the message below.
bool GenerateNotes::Get_InterfaceDocCode(const QString& noteTypeDescription, const QString& noteTypeId) {
    const PgResult type = DE1().CNN1.exec(
        QStringLiteral("SELECT Enabled, HeaderEnabled, HeaderTemplate, FooterEnabled, FooterTemplate "
                       "FROM InterfaceDocTypes WHERE NoteTypeID = $1"),
        {noteTypeId.isEmpty() ? QVariant() : QVariant(noteTypeId)});
    if (type.rows() == 0) {
        MsgBox(QStringLiteral("Could not find the Interface Document Type for ") + noteTypeDescription +
               QStringLiteral(".  This should not have happened.  Please Contact Corvanta for support."));
        return false;
    }
    // A switched-off header or footer becomes an empty text, which is later skipped.
    mHeaderTemplate = NullToBool(type.value(0, 1)) ? NullToString(type.value(0, 2)) : QString();
    mFooterTemplate = NullToBool(type.value(0, 3)) ? NullToString(type.value(0, 4)) : QString();
    return true;
}

// The revision is part of the key, so a new revision gets lines of its own even when an older one
// has some. EXISTS yields exactly one row, so the value can be read without a row check.
bool GenerateNotes::Has_MDM_Content() {
    Recordset& row = *mBatch;
    const PgResult found = DE1().CNN1.exec(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM InterfaceOutboundDocumentLines "
                       "WHERE DocumentID = $1 AND Revision = $2) AS Found"),
        {NullToLong(row[QStringLiteral("InterfaceDocumentID")].Value()),
         NullToLong(row[QStringLiteral("DocumentRevision")].Value())});
    return NullToBool(found.value(0, 0));
}

bool GenerateNotes::Initialize_rsNoteContent_For_MDM_Note() {
    // A preview writes to PreviewContent and needs no recordset.
    if (Preview) return true;
    mNoteContent = std::make_unique<Recordset>();
    mNoteContent->setActiveConnection(&DE1().CNN1);
    mNoteContent->setCursorType(adOpenStatic);
    // With batch locking, added lines stay in memory until UpdateBatch, which Finalize_MDM_Note
    // calls inside its transaction.
    mNoteContent->setLockType(adLockBatchOptimistic);
    mNoteContent->Open(QStringLiteral("SELECT * FROM InterfaceOutboundDocumentLines WHERE OutboundDocumentLineID = 0"));
    return true;
}

bool GenerateNotes::Write_Content_For_MDM_Note() {
    // A new builder for each note keeps the previous note's text out of this one.
    PreviewContent = std::make_shared<StringBuilder>();
    // The header's lines carry the keys of the note row the outline loads, so
    // that row is loaded first.
    Generate_NoteContent(mNoteId, !Preview);
    Insert_Note_MDM_Template(mHeaderTemplate);
    if (Preview)
        Output_NoteContent(mNoteId, 1, PreviewContent.get(), false);
    else
        Output_NoteContent(mNoteId, 2, mNoteContent.get(), true);
    Insert_Note_MDM_Template(mFooterTemplate);
    return true;
}

void GenerateNotes::Insert_Note_MDM_Template(const QString& templateText) {
    // A blank template adds no line at all, not even an empty one.
    if (templateText.trimmed().isEmpty()) return;
    const QString text = Gen_Text_From_Format_Note(templateText, mNoteId, false,
                                                   NullToString((*mBatch)[QStringLiteral("SignedByUserID")].Value()));
    if (Preview)
        Output_Line_Interface(text, 0, 0, PreviewContent.get());
    else
        Output_Line_Interface(text, 0, 0, mNoteContent.get());
}

// Stores the lines, then unless caching inserts the document and moves the note to state 2.
// Returns false after a conflict, having told the user.
bool GenerateNotes::Finalize_MDM_Note() {
    if (Preview) return true;
    Recordset& row = *mBatch;
    const std::int32_t documentId = NullToLong(row[QStringLiteral("InterfaceDocumentID")].Value());
    const std::int32_t revision = NullToLong(row[QStringLiteral("DocumentRevision")].Value());
    QVariantList request;
    // The values are gathered before the transaction opens, which keeps these reads out of it.
    if (!CacheForMDM) {
        const QVariant serviceMoment = row[QStringLiteral("DocumentDateTime")].Value();
        const QString department = NullToString(row[QStringLiteral("DepartmentID")].Value());
        // The order must follow $1 to $13 of the INSERT below. The completion status depends on
        // whether an earlier revision was sent, a missing department is stored as null, and the
        // note's moment serves as both service ($11) and dictation ($13) time.
        request = {NullToLong(row[QStringLiteral("PatientID")].Value()),
                   documentId,
                   revision,
                   row[QStringLiteral("DocumentType")].Value(),
                   row[QStringLiteral("DocumentTypeInternal")].Value(),
                   ConfigItem(QString::fromLatin1(Has_Earlier_Sent_Revision(documentId, revision) ? "MDMCorrDocCode"
                                                                                                   : "MDMOrgDocCode"))
                       .toString(),
                   gUserID,
                   GetServerDateTime(),
                   ConfigItem(QStringLiteral("MDMTranscriptionistID")).toString(),
                   department.isEmpty() ? QVariant() : QVariant(department),
                   serviceMoment,
                   mNoteMoment,
                   serviceMoment};
    }
    Connection& cn = DE1().CNN1;
    try {
        TransactionScope transaction(cn, QStringLiteral("Finalize_MDM_Note"));
        // When the lines already existed, Create_Note opened no recordset for this note, so there
        // is nothing here to save or close.
        if (!mHasContent) {
            mNoteContent->UpdateBatch();
            mNoteContent->Close();
        }
        // Caching stops after the lines: the note keeps state 1, and a later send finds them
        // through Has_MDM_Content.
        if (!CacheForMDM) {
            cn.exec(QStringLiteral(
                        "INSERT INTO InterfaceOutboundDocuments (PatientID, DocumentID, Revision, DocumentType, "
                        "DocumentTypeInternal, DocumentCompletionStatus, LastTransmittedByUserName, "
                        "LastTransmittedByUserNameDateTime, TranscriptionistID, DepartmentID, ServiceDateTime, "
                        "TranscriptionDateTime, DictationDateTime, InterfaceStatus) "
                        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, 2)"),
                    request);
            // A note another workstation queued meanwhile is no longer ready: that is a conflict, not a second queueing.
            const PgResult state = cn.exec(QStringLiteral("UPDATE PatientNotes SET MDMInterfaceState = 2 "
                                                          "WHERE OrgID = $1 AND PatientNoteID = $2 AND MDMInterfaceState = 1"),
                                           {gOrgID, mNoteId});
            if (state.affectedRows() == 0)
                throw RuntimeError(dberr::ConcurrencyConflict, QStringLiteral("The note was queued by another user."));
        }
        transaction.commit();
        mNoteContent.reset();
        return true;
    } catch (const RuntimeError& e) {
        // These two numbers are the expected signs of a clash with another user, so they get only
        // the batch message below; other errors are reported as critical.
        if (e.number() != dberr::DuplicateKey && e.number() != dberr::ConcurrencyConflict)
            ShowCriticalError(e, kObject, QStringLiteral("Finalize_MDM_Note"));
        // Drops the unsaved lines so that they cannot reach the next note.
        mNoteContent.reset();
        QString message = QStringLiteral("Someone else has made changes to the same note record; requiring your "
                                         "changes to be cancelled.");
        // A named string is needed because Show_Batch_Error may append to it.
        Show_Batch_Error(message, false);
        return false;
    }
}

// Tells the user of a failed note and, in a batch of several, lets them stop. It changes the
// caller's message when it adds the OK or Cancel sentence.
void GenerateNotes::Show_Batch_Error(QString& message, bool okOnly) {
    // Silent once the user has cancelled or a message was already shown for this note.
    if (mCancelRequested || mSkipErrorMessage) return;
    const QString title = QStringLiteral("Note Batch Error");
    if (okOnly || BatchType == 0) {
        MsgBox(message, vbOKOnly, title);
        mError = true;
    } else {
        message += QStringLiteral("\r\nPress OK to move to the next ") +
                   (BatchType == 2 ? QStringLiteral("patient") : QStringLiteral("date")) +
                   QStringLiteral(" or press Cancel to stop the process.");
        // Cancel only sets the flag; the rows stay loaded until Finalize.
        if (MsgBox(message, vbOKCancel, title) == vbCancel) mCancelRequested = true;
    }
    mSkipErrorMessage = true;
}

} // namespace tavrel

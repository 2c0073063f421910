/*
 * Makes a new revision of an existing document, a progress note or a flowsheet, so that it can be
 * sent again. The old row is copied column by column under a new revision number, with the current
 * patient identifiers where the settings allow them, and a request row and the document's text
 * lines are written to match. The old rows and the starting numbers are read first; the writes
 * then run in one transaction, which begins by marking the old row as revised. Numbers are not
 * reserved: a unique violation moves the number on and the insert is repeated, up to a limit
 * shared by the whole call.
 */
#include "outbound/modInterfaceMDM.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "outbound/modDocuments.h"
#include "platform/UiSeam.h"

#include <functional>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("modInterfaceMDM");
// Counts collisions over all the writes of one call, not per statement: 1000 may be retried and
// the next one gives up.
constexpr int kAttemptLimit = 1000;
// Line ids 0 and 999999999 hold comments that the loop over the note's lines does not reach. They
// keep these ids in the new note, while real lines get new ones.
constexpr std::int32_t kLooseCommentsBefore = 0;
constexpr std::int32_t kLooseCommentsAfter = 999999999;

// Not a RuntimeError, so the handlers for database errors let it through and NewRevForResend can
// answer it with its own message.
struct AttemptLimitReached {};

// Runs a write; a key another workstation took first (a unique violation) lets
// onCollision move the number on and runs the write again. Inside the
// transaction each statement stands under its own savepoint, so the earlier
// writes stay.
void withRetries(int& attempts, const std::function<void()>& write,
                 const std::function<void(const RuntimeError&)>& onCollision = {}) {
    // The first run of a write does not count, only its collisions do. Errors other than a unique
    // violation leave at once. Without onCollision the same write is simply run again, which helps
    // where the statement works out its key afresh, as in copyComments.
    for (;;) {
        try {
            write();
            return;
        } catch (const RuntimeError& e) {
            if (!e.isUniqueViolation()) throw;
            if (++attempts > kAttemptLimit) throw AttemptLimitReached{};
            if (onCollision) onCollision(e);
        }
    }
}

// A row to insert, as column names (from the catalogue) and values.
struct NewRow {
    // columns and values run in parallel: the value at a position belongs to the column name at
    // that position.
    QStringList columns;
    QVariantList values;

    // A name already present keeps its place and takes the new value, so a column set twice is
    // still listed once. newRequest relies on this for DocumentID, which is first copied and then
    // set.
    void set(const QString& column, const QVariant& value) {
        const qsizetype at = columns.indexOf(column);
        if (at >= 0) {
            values[at] = value;
        } else {
            columns << column;
            values << value;
        }
    }
    void insert(const QString& table) const {
        QStringList names;
        QStringList places;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Column and table names cannot be bound as parameters, so they pass through
            // CheckedIdentifier before they enter the statement text. The values are bound: two
            // columns give VALUES ($1, $2).
            names << quoteIdentifier(CheckedIdentifier(columns.at(i)).toLower());
            places << QStringLiteral("$%1").arg(i + 1);
        }
        DE1().CNN1.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(CheckedIdentifier(table), names.join(QStringLiteral(", ")),
                                 places.join(QStringLiteral(", "))),
                        values);
    }
};

// Every column of the current row of old, through rule (which may change the
// value); columns are told by name, whatever the casing the catalogue gives.
NewRow copyOf(Recordset& old, const std::function<bool(const QString&, QVariant&)>& rule) {
    // Leaves the old recordset on its current row, so a caller can go on reading the old values
    // from it. A column for which rule returns false is left out of the insert, and the table's
    // own default then applies.
    NewRow row;
    for (int i = 0; i < old.FieldCount(); ++i) {
        // The server computes such a column from the others.
        if (old.field(i).IsComputed()) continue;
        const QString name = old.field(i).Name();
        QVariant value = old.field(i).Value();
        if (rule(name, value)) row.set(name, value);
    }
    return row;
}

// With the setting on, the new revision takes the patient's current identifier, otherwise it keeps
// the one stored with the old revision.
QVariant identifierFor(Recordset& identifiers, const char* setting, const char* current, const QVariant& old) {
    return ConfigItemBool(QString::fromLatin1(setting)) ? identifiers[current].Value() : old;
}

// Puts the current patient identifier in `value` where the column is one and
// the site lets it change in a new revision; false for any other column.
bool takeCurrentIdentifier(Recordset& identifiers, const QString& name, QVariant& value) {
    // True tells that the column is an identifier, not that its value changed: with the setting
    // off, the old value stays and the result is still true.
    if (name.compare(QLatin1String("MedRecId"), Qt::CaseInsensitive) == 0)
        value = identifierFor(identifiers, "MDMAllowNewMRN", "CurMRN", value);
    else if (name.compare(QLatin1String("AccountNum"), Qt::CaseInsensitive) == 0)
        value = identifierFor(identifiers, "MDMAllowNewActNum", "CurAccountNum", value);
    else if (name.compare(QLatin1String("SecondaryID"), Qt::CaseInsensitive) == 0)
        value = identifierFor(identifiers, "MDMAllowNewSecondaryID", "CurSecondaryID", value);
    else
        return false;
    return true;
}

// The request of the new revision, modelled on a request of the old one.
NewRow newRequest(Recordset& oldRequest, std::int32_t documentId, std::int32_t newRevision, const QDateTime& now) {
    // Works without an old request too: the copied columns are then missing, but DocumentID and
    // the fields below are still set.
    NewRow request;
    static const QStringList kCopied{QStringLiteral("PatientID"),          QStringLiteral("DocumentID"),
                                     QStringLiteral("DocumentType"),       QStringLiteral("DocumentTypeInternal"),
                                     QStringLiteral("TranscriptionistID"), QStringLiteral("DepartmentID"),
                                     QStringLiteral("ServiceDateTime"),    QStringLiteral("DictationDateTime")};
    if (!oldRequest.eof())
        for (const QString& name : kCopied) request.set(name, oldRequest[name].Value());
    request.set(QStringLiteral("DocumentID"), documentId);
    request.set(QStringLiteral("InterfaceStatus"), 13);
    request.set(QStringLiteral("Revision"), newRevision);
    // The completion code depends on whether an earlier revision of the document was sent:
    // MDMCorrDocCode if so, MDMOrgDocCode if not.
    request.set(QStringLiteral("DocumentCompletionStatus"),
                ConfigItem(QString::fromLatin1(Has_Earlier_Sent_Revision(documentId, newRevision) ? "MDMCorrDocCode"
                                                                                                  : "MDMOrgDocCode")));
    request.set(QStringLiteral("LastTransmittedByUserName"), gUserID);
    request.set(QStringLiteral("LastTransmittedByUserNameDateTime"), now);
    request.set(QStringLiteral("TranscriptionDateTime"), now);
    return request;
}

// The banner lines and then every line of the old revision, numbered on from the banner.
void writeBannerAndOldLines(int& attempts, Recordset& identifiers, std::int32_t documentId, std::int32_t oldRevision,
                            const std::int32_t& newRevision) {
    // Has to run after the note or flowsheet is inserted, because a collision there can still
    // change newRevision.
    const std::int32_t width = ConfigItemNumber(QStringLiteral("MDMLineWidth"));
    const QStringList banner = Split_Long_Line(ResendDenormDataBanner(identifiers), width);
    std::int32_t counter = 0;
    for (const QString& line : banner) {
        ++counter;
        withRetries(attempts, [&] {
            // An empty banner line is stored as a single space.
            DE1().CNN1.exec(QStringLiteral("INSERT INTO InterfaceOutboundDocumentLines ( DocumentID, Revision, "
                                           "SortOrder, LineText ) VALUES ( $1, $2, $3, $4)"),
                            {documentId, newRevision, counter, line.isEmpty() ? QStringLiteral(" ") : line});
        });
    }
    withRetries(attempts, [&] {
        DE1().CNN1.exec(QStringLiteral(" INSERT INTO InterfaceOutboundDocumentLines \r\n"
                                       " ( DocumentID, Revision, SortOrder, LineText ) \r\n"
                                       " SELECT $1, $2, SortOrder + $3, LineText \r\n"
                                       " FROM   InterfaceOutboundDocumentLines \r\n"
                                       " WHERE  DocumentID = $1 \r\n"
                                       "        AND Revision = $4"),
                        {documentId, newRevision, counter, oldRevision});
    });
}

// Copies comments of the old note to the new one under lineId; the copies take
// ids above the table's highest, in the order of the old ids.
void copyComments(int& attempts, std::int32_t oldNoteId, std::int32_t oldLineId, std::int32_t newNoteId,
                  std::int32_t newLineId) {
    // No onCollision is needed, because the highest id is read again on each run. With 500 as the
    // highest, old comments 7 and 9 become 501 and 502; the next call starts above those, as it
    // sees the rows written earlier in this transaction. When no comment matches, nothing is
    // inserted. The bound values follow the numbers, not the column order: $4 is the new line and
    // $5 the new note.
    withRetries(attempts, [&] {
        DE1().CNN1.exec(
            QStringLiteral(" INSERT INTO PatientNoteLineComments \r\n"
                           " ( OrgID, PatientNoteLineCommentID, PatientNoteLineID, PatientNoteID, CommentNumber, \r\n"
                           "   PatientNoteComment, PlanFlag, LabTypePlanned, LabPlannedDate, LabTime, \r\n"
                           "   PlanSectionCommentNumber, AutoBuiltFromClinicalData, AdmitID, UpdatedBy, UpdatedOn, \r\n"
                           "   VerifiedBy, VerifiedOn, DischargeComment, LineLevel ) \r\n"
                           " SELECT OrgID, \r\n"
                           "        ROW_NUMBER() OVER(ORDER BY PatientNoteLineCommentID) \r\n"
                           "        + (SELECT coalesce(Max(PatientNoteLineCommentID), 0) \r\n"
                           "           FROM   PatientNoteLineComments), \r\n"
                           "        $4, $5, CommentNumber, PatientNoteComment, PlanFlag, LabTypePlanned, \r\n"
                           "        LabPlannedDate, LabTime, PlanSectionCommentNumber, AutoBuiltFromClinicalData, \r\n"
                           "        AdmitID, UpdatedBy, UpdatedOn, VerifiedBy, VerifiedOn, DischargeComment, LineLevel \r\n"
                           " FROM   PatientNoteLineComments \r\n"
                           " WHERE  OrgID = $1 AND PatientNoteID = $2 AND PatientNoteLineID = $3"),
            {gOrgID, oldNoteId, oldLineId, newLineId, newNoteId});
    });
}

// Copies a note with its request, lines, comments and text lines. The order of the writes matters:
// the note goes in first, since its insert settles the final note id and revision that the later
// rows carry.
bool NewRevForResendNote(Recordset& identifiers) {
    const std::int32_t documentId = NullToLong(identifiers["DocumentID"].Value());
    const std::int32_t oldRevision = NullToLong(identifiers["Revision"].Value());
    const std::int32_t oldNoteId = NullToLong(identifiers["InternalDocID"].Value());
    int attempts = 0;
    Connection& cn = DE1().CNN1;

    // These two numbers are proposals, read before the transaction starts. The revision follows
    // the highest one of the whole document, not the one being resent: with revisions 1 to 4,
    // resending 2 makes 5.
    std::int32_t newNoteId = GetNewKey(QStringLiteral("PatientNotes"), QStringLiteral("PatientNoteID"));
    std::int32_t newRevision =
        NullToLong(cn.exec(QStringLiteral("Select Max(Revision) + 1 FROM PatientNotes Where InterfaceID = $1"),
                           {documentId})
                       .value(0, 0));
    // One server time serves for both the note and its request, so their stamps agree.
    const QDateTime now = GetServerDateTime();
    auto oldNote = OpenReadOnly(QStringLiteral("SELECT * FROM PatientNotes WHERE OrgID = $1 AND PatientNoteID = $2"),
                            {gOrgID, oldNoteId});
    // A missing old note ends the call here, before anything is written.
    if (oldNote->eof()) raiseError(err::BofOrEof, kModule);
    // Columns not named in this rule are carried over unchanged, SignedByUserID among them, so the
    // copy remains signed by the same user. Revised is set back to 0 for the copy, while the old
    // note gets 1 below.
    NewRow note = copyOf(*oldNote, [&](const QString& name, QVariant& value) {
        if (name.compare(QLatin1String("PatientNoteID"), Qt::CaseInsensitive) == 0) value = newNoteId;
        else if (name.compare(QLatin1String("CreationDate"), Qt::CaseInsensitive) == 0) value = GetServerDate();
        else if (name.compare(QLatin1String("CreationTime"), Qt::CaseInsensitive) == 0) value = GetServerTime();
        else if (name.compare(QLatin1String("UpdatedBy"), Qt::CaseInsensitive) == 0) value = gUserID;
        else if (name.compare(QLatin1String("UpdatedOn"), Qt::CaseInsensitive) == 0) value = now;
        else if (name.compare(QLatin1String("Revision"), Qt::CaseInsensitive) == 0) value = newRevision;
        else if (name.compare(QLatin1String("Revised"), Qt::CaseInsensitive) == 0) value = 0;
        else if (name.compare(QLatin1String("MDMInterfaceState"), Qt::CaseInsensitive) == 0) value = 2;
        else if (name.compare(QLatin1String("ASCIIPrintNotEqual"), Qt::CaseInsensitive) == 0) value = 1;
        else takeCurrentIdentifier(identifiers, name, value);
        return true;
    });
    // If the old revision has several requests, the one with the lowest id is the model.
    auto oldRequest = OpenReadOnly(QStringLiteral("SELECT * FROM InterfaceOutboundDocuments WHERE DocumentID = $1 AND "
                                              "Revision = $2 ORDER BY InterfaceOutboundDocumentID LIMIT 1"),
                               {documentId, oldRevision});
    NewRow request = newRequest(*oldRequest, documentId, newRevision, now);
    auto oldLines = OpenReadOnly(QStringLiteral("Select * from PatientNoteLines Where OrgID = $1 AND PatientNoteID = $2 "
                                            "ORDER BY PatientNoteLineID"),
                             {gOrgID, oldNoteId});
    std::int32_t nextLineId = GetNewKey(QStringLiteral("PatientNoteLines"), QStringLiteral("PatientNoteLineID"));

    TransactionScope transaction(cn, QStringLiteral("NewRevForResendNote"));
    withRetries(attempts, [&] {
        cn.exec(QStringLiteral("UPDATE PatientNotes SET Revised = 1 WHERE OrgID = $1 AND PatientNoteID = $2"),
                {gOrgID, oldNoteId});
    });
    withRetries(
        attempts, [&] { note.insert(QStringLiteral("PatientNotes")); },
        [&](const RuntimeError& e) {
            // The constraint named in the error tells which number was taken: UC_PatientNote means
            // the revision, anything else is treated as the note id. The request carries the
            // revision too, so it has to move along with the note.
            if (e.description().contains(QLatin1String("UC_PatientNote"), Qt::CaseInsensitive)) {
                ++newRevision;
                note.set(QStringLiteral("Revision"), newRevision);
                request.set(QStringLiteral("Revision"), newRevision);
            } else {
                ++newNoteId;
                note.set(QStringLiteral("PatientNoteID"), newNoteId);
            }
        });
    // Written after the note, because the retries above may have changed the request's revision.
    withRetries(attempts, [&] { request.insert(QStringLiteral("InterfaceOutboundDocuments")); });
    copyComments(attempts, oldNoteId, kLooseCommentsBefore, newNoteId, kLooseCommentsBefore);
    // Lines are copied in the order of their old ids and numbered upward from nextLineId. If 900
    // is taken, the line becomes 901, its comments are copied under 901, and the next line tries
    // 902.
    for (; !oldLines->eof(); oldLines->MoveNext()) {
        NewRow line = copyOf(*oldLines, [&](const QString& name, QVariant& value) {
            if (name.compare(QLatin1String("PatientNoteID"), Qt::CaseInsensitive) == 0) value = newNoteId;
            else if (name.compare(QLatin1String("PatientNoteLineID"), Qt::CaseInsensitive) == 0) value = nextLineId;
            return true;
        });
        withRetries(
            attempts, [&] { line.insert(QStringLiteral("PatientNoteLines")); },
            [&](const RuntimeError&) {
                ++nextLineId;
                line.set(QStringLiteral("PatientNoteLineID"), nextLineId);
            });
        // The old id is read from oldLines, since line already carries the new one. The comments
        // follow the line's insert because only then is its final id known.
        copyComments(attempts, oldNoteId, NullToLong((*oldLines)["PatientNoteLineID"].Value()), newNoteId, nextLineId);
        ++nextLineId;
    }
    copyComments(attempts, oldNoteId, kLooseCommentsAfter, newNoteId, kLooseCommentsAfter);
    writeBannerAndOldLines(attempts, identifiers, documentId, oldRevision, newRevision);
    transaction.commit();
    return true;
}

// Follows the same course as NewRevForResendNote, but has no lines or comments table to copy; the
// text lines sent are still written under the new revision.
bool NewRevForResendFlowsheet(Recordset& identifiers) {
    const std::int32_t documentId = NullToLong(identifiers["DocumentID"].Value());
    const std::int32_t oldRevision = NullToLong(identifiers["Revision"].Value());
    const std::int32_t oldFlowsheetId = NullToLong(identifiers["InternalDocID"].Value());
    int attempts = 0;
    Connection& cn = DE1().CNN1;

    std::int32_t newRevision =
        NullToLong(cn.exec(QStringLiteral("Select Max(Revision) + 1 FROM Flowsheets Where InterfaceID = $1"),
                           {documentId})
                       .value(0, 0));
    const QDateTime now = GetServerDateTime();
    auto oldRow = OpenReadOnly(QStringLiteral("SELECT * FROM Flowsheets WHERE OrgID = $1 AND FlowsheetID = $2"),
                           {gOrgID, oldFlowsheetId});
    if (oldRow->eof()) raiseError(err::BofOrEof, kModule);
    NewRow flowsheet = copyOf(*oldRow, [&](const QString& name, QVariant& value) {
        // The id is left out so that the table supplies it. That leaves the revision as the number
        // the retry moves on, and a collision needs no look at the constraint's name.
        if (name.compare(QLatin1String("FlowsheetID"), Qt::CaseInsensitive) == 0) return false;
        if (name.compare(QLatin1String("UpdatedBy"), Qt::CaseInsensitive) == 0) value = gUserID;
        else if (name.compare(QLatin1String("UpdatedOn"), Qt::CaseInsensitive) == 0) value = now;
        else if (name.compare(QLatin1String("Revision"), Qt::CaseInsensitive) == 0) value = newRevision;
        else if (name.compare(QLatin1String("Revised"), Qt::CaseInsensitive) == 0) value = 0;
        else if (name.compare(QLatin1String("MDMInterfaceState"), Qt::CaseInsensitive) == 0) value = 2;
        else takeCurrentIdentifier(identifiers, name, value);
        return true;
    });
    auto oldRequest = OpenReadOnly(QStringLiteral("SELECT * FROM InterfaceOutboundDocuments WHERE DocumentID = $1 AND "
                                              "Revision = $2 ORDER BY InterfaceOutboundDocumentID LIMIT 1"),
                               {documentId, oldRevision});
    NewRow request = newRequest(*oldRequest, documentId, newRevision, now);

    TransactionScope transaction(cn, QStringLiteral("NewRevForResendFlowsheet"));
    withRetries(attempts, [&] {
        cn.exec(QStringLiteral("UPDATE Flowsheets SET Revised = 1 WHERE OrgID = $1 AND FlowsheetID = $2"),
                {gOrgID, oldFlowsheetId});
    });
    withRetries(
        attempts, [&] { flowsheet.insert(QStringLiteral("Flowsheets")); },
        [&](const RuntimeError&) {
            ++newRevision;
            flowsheet.set(QStringLiteral("Revision"), newRevision);
            // Keeps the request on the same revision as the flowsheet; it is inserted after this
            // retry has settled the number.
            request.set(QStringLiteral("Revision"), newRevision);
        });
    withRetries(attempts, [&] { request.insert(QStringLiteral("InterfaceOutboundDocuments")); });
    writeBannerAndOldLines(attempts, identifiers, documentId, oldRevision, newRevision);
    transaction.commit();
    return true;
}

} // namespace

// Expects identifiers on the row of the document to resend. DocTypeID "FS" takes the flowsheet
// path and any other value the note path. True comes back only after the commit; reaching the
// attempt limit shows a message and gives false.
bool NewRevForResend(Recordset& identifiers) {
    const bool flowsheet = NullToString(identifiers["DocTypeID"].Value()) == QLatin1String("FS");
    // Worked out before the try so that the error handler can name the procedure that failed.
    const QString procedure = flowsheet ? QStringLiteral("NewRevForResendFlowsheet") : QStringLiteral("NewRevForResendNote");
    try {
        return flowsheet ? NewRevForResendFlowsheet(identifiers) : NewRevForResendNote(identifiers);
    } catch (const AttemptLimitReached&) {
        MsgBox(QStringLiteral("Your changes were not made.\r\n\r\nOver 1000 attempts were made to update the database "
                              "without success"),
               vbOKOnly, QStringLiteral("Error Message"));
        return false;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, procedure);
    }
}

} // namespace tavrel

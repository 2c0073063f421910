/*
 * Turns one day of a stay's flowsheet into wrapped text lines, then either returns them as a
 * preview or queues them in the database for the outbound interface. BuildFlowsheetDocument finds
 * the day's current row and has FlowsheetDocumentLines read that row, its vital signs and the
 * header and footer templates. For a sending it then writes the lines, the request and the row's
 * step from state 1 to state 2 in one transaction. Both functions start the day at the shared
 * gFlowsheetStartTime, so the times in the text and in the request agree.
 */
#include "outbound/FlowsheetDocument.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "outbound/FormatTokenExpander.h"
#include "outbound/modDocuments.h"
#include "outbound/modInterfaceMDM.h"
#include "startup/modLogin.h"

#include <cmath>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("FlowsheetDocument");
const QString kSendFeature = QStringLiteral("SendOutboundDocument");

QString momentText(const QDateTime& moment) { return moment.toString(QStringLiteral("MM/dd/yyyy HH:mm")); }

// One measured value of an entry, in the order and with the label the document shows.
struct VitalColumn {
    const char* column;
    const char* label;
};
// The order counts twice: the query selects these columns right after Moment, so entry i is result
// column i + 1, and entryLine prints them in this order. A new entry here extends both the query
// and the text. The column names go into the SQL as they stand, so each must be a real column of
// Vitals.
const VitalColumn kVitals[] = {
    {"Weight", "Wt"},         {"WorkingWeight", "Working Wt"}, {"Length", "Length"},  {"HeadCirc", "HC"},
    {"Tempr", "Temp"},        {"HeartRate", "HR"},             {"Respirations", "RR"}, {"O2Sat", "SpO2"},
    {"BPsyst", "BP Sys"},     {"BPdiast", "BP Dia"},           {"BPmean", "BP Mean"},
};

// A null measurement is left out together with its label. An entry at 08:30 with only a heart rate
// and an oxygen value gives three parts, the time, HR and SpO2, set two blanks apart; one with
// nothing measured gives the time alone.
QString entryLine(const PgResult& entries, int row) {
    QStringList parts{entries.value(row, 0).toDateTime().toString(QStringLiteral("HH:mm"))};
    for (int i = 0; i < int(std::size(kVitals)); ++i)
        if (!entries.isNull(row, i + 1))
            parts << QString::fromLatin1(kVitals[i].label) + u' ' + StoredNumberText(entries.value(row, i + 1).toDouble());
    return parts.join(QStringLiteral("  "));
}

} // namespace

// The id is looked up within gOrgID, so it must belong to the current organization. The row's
// state is not tested here, which lets a preview show a revision that is already handed over.
QStringList FlowsheetDocumentLines(std::int32_t flowsheetId) {
    Connection& cn = DE1().CNN1;
    // The left join keeps the flowsheet's row even when no 'FS' document type exists; the type and
    // template columns are then null. The code below reads the columns by position, so a new one
    // belongs at the end of the list.
    const PgResult day = cn.exec(
        QStringLiteral("SELECT f.InterfaceID, f.Revision, f.FlowsheetDate, f.FirstName, f.LastName, f.MedRecId, "
                       "f.AccountNum, f.PatientID, f.AdmitID, t.DocTypeDesc, t.HeaderEnabled, t.HeaderTemplate, "
                       "t.FooterEnabled, t.FooterTemplate FROM Flowsheets f "
                       "LEFT JOIN InterfaceDocTypes t ON t.NoteTypeID = 'FS' "
                       "WHERE f.OrgID = $1 AND f.FlowsheetID = $2"),
        {gOrgID, flowsheetId});
    if (day.rows() == 0) raiseError(err::BofOrEof, kModule);
    // The day is a half-open span of 24 hours. With a start time of 07:00, the flowsheet of May 3
    // takes an entry of May 4 at 06:59, while one at 07:00 falls to the next day, so no entry is
    // shown on two days. Without a valid start time the day begins at midnight.
    const QDateTime begin =
        makeDateTime(day.value(0, 2).toDateTime().date(),
                     gFlowsheetStartTime.isValid() ? gFlowsheetStartTime.time() : QTime(0, 0));
    const QDateTime end = begin.addDays(1);

    // These are the names the header and footer templates can use. A name missing from this map
    // stays in the text as its token, percent signs included, whereas a name with an empty value
    // simply disappears.
    QHash<QString, QString> values;
    values.insert(QStringLiteral("DocID"), day.text(0, 0));
    values.insert(QStringLiteral("DocRev"), day.text(0, 1));
    values.insert(QStringLiteral("DocType"), day.text(0, 9));
    values.insert(QStringLiteral("DocDate"), begin.toString(QStringLiteral("MM/dd/yyyy")));
    values.insert(QStringLiteral("DocTime"), begin.toString(QStringLiteral("HH:mm")));
    values.insert(QStringLiteral("DocDateTime"), momentText(begin));
    values.insert(QStringLiteral("PTFN"), day.text(0, 3));
    values.insert(QStringLiteral("PTLN"), day.text(0, 4));
    // Only the ends are trimmed, so a patient without a first name keeps the comma, as in "Doe,".
    values.insert(QStringLiteral("PTName"), (day.text(0, 4) + QStringLiteral(", ") + day.text(0, 3)).trimmed());
    values.insert(QStringLiteral("PTMedRec"), day.text(0, 5));
    values.insert(QStringLiteral("PTAccountNum"), day.text(0, 6));

    QStringList text;
    if (NullToBool(day.value(0, 10)) && !day.text(0, 11).trimmed().isEmpty())
        text << ExpandFormatTokens(day.text(0, 11), values, false);
    text << QStringLiteral("Nursing Flowsheet: ") + values.value(QStringLiteral("PTName"));
    text << QStringLiteral("Med Rec ID: %1  Account Number: %2").arg(day.text(0, 5), day.text(0, 6));
    text << QStringLiteral("Flowsheet day: %1 to %2").arg(momentText(begin), momentText(end));
    text << QString();

    QStringList columns;
    for (const VitalColumn& vital : kVitals) columns << QString::fromLatin1(vital.column);
    // The first bound is inclusive and the second exclusive, matching the span above. ORDER BY 1
    // sorts by the combined moment, so entries after midnight follow those of the evening before.
    const PgResult entries = cn.exec(
        QStringLiteral("SELECT dbo.CombineDateTime(DataDate, DataTime) AS Moment, %1 FROM Vitals "
                       "WHERE OrgID = $1 AND PatientID = $2 AND AdmitID = $3 "
                       "AND dbo.CombineDateTime(DataDate, DataTime) >= $4 AND dbo.CombineDateTime(DataDate, DataTime) < $5 "
                       "ORDER BY 1")
            .arg(columns.join(QStringLiteral(", "))),
        {gOrgID, day.value(0, 7), day.value(0, 8), begin, end});
    if (entries.rows() == 0) text << QStringLiteral("No vital signs were recorded on this day.");
    for (int row = 0; row < entries.rows(); ++row) text << entryLine(entries, row);
    if (NullToBool(day.value(0, 12)) && !day.text(0, 13).trimmed().isEmpty()) {
        text << QString();
        text << ExpandFormatTokens(day.text(0, 13), values, false);
    }

    // Wrapping comes last, once the tokens are filled in, because a value can be much longer than
    // its token. A width of zero or less falls back to 80.
    const std::int32_t width = ConfigItemNumber(QStringLiteral("MDMLineWidth"));
    QStringList lines;
    for (const QString& line : text) lines << Split_Long_Line(line, width > 0 ? width : 80);
    return lines;
}

void BuildFlowsheetDocument(const QString& orgId, std::int32_t outputType, const QDateTime& day,
                            std::int32_t patientId, double admitId, bool preview, QString& message,
                            QString& previewText, bool& result) {
    // Set first so that each refusal and the error path below report failure; only a finished
    // preview or a committed sending turns it to true.
    result = false;
    try {
        if (outputType != 3) {
            message = QStringLiteral("The flowsheet document is only made for the outbound interface.");
            return;
        }
        // A preview changes nothing in the database and skips this check; queuing needs access
        // level 4 or higher.
        if (!preview && GetAccessLevel(kSendFeature, true, true, false) < 4) {
            RefuseByLevel(kSendFeature);
            return;
        }
        Connection& cn = DE1().CNN1;
        // Revised = 0 picks the revision that no later one has replaced. The time part of day is
        // dropped, since FlowsheetDate is compared as a bare date, and the stay id is rounded to a
        // whole number for the comparison.
        const PgResult current = cn.exec(
            QStringLiteral("SELECT FlowsheetID, InterfaceID, Revision, MDMInterfaceState FROM Flowsheets "
                           "WHERE OrgID = $1 AND PatientID = $2 AND AdmitID = $3 AND FlowsheetDate = $4 AND Revised = 0 "
                           "ORDER BY FlowsheetID"),
            {orgId, patientId, std::int32_t(std::nearbyint(admitId)), makeDateTime(day.date())});
        // A preview takes the current revision in whatever state it is, but a sending needs state
        // 1, so a revision that was already handed over is refused here.
        if (current.rows() == 0 || (!preview && NullToLong(current.value(0, 3)) != 1)) {
            message = QStringLiteral("There is no flowsheet ready to be sent for this day.");
            return;
        }
        const std::int32_t flowsheetId = NullToLong(current.value(0, 0));
        const QStringList lines = FlowsheetDocumentLines(flowsheetId);
        if (preview) {
            previewText = lines.join(QStringLiteral("\r\n"));
            result = true;
            return;
        }
        // Read only after the preview has returned, so a preview works even while the document
        // type is disabled.
        const PgResult type =
            cn.exec(QStringLiteral("SELECT DocTypeCode, Enabled FROM InterfaceDocTypes WHERE NoteTypeID = 'FS'"));
        if (type.rows() == 0 || !NullToBool(type.value(0, 1))) {
            message = QStringLiteral("The flowsheet document type is not enabled for sending.");
            return;
        }
        const std::int32_t documentId = NullToLong(current.value(0, 1));
        const std::int32_t revision = NullToLong(current.value(0, 2));
        // The completion code depends on history: if an earlier revision of the same document was
        // sent, this one goes out under the MDMCorrDocCode setting, otherwise under MDMOrgDocCode.
        const QString completion =
            ConfigItem(QString::fromLatin1(Has_Earlier_Sent_Revision(documentId, revision) ? "MDMCorrDocCode"
                                                                                         : "MDMOrgDocCode"))
                .toString();
        const QString transcriptionist = ConfigItem(QStringLiteral("MDMTranscriptionistID")).toString();
        const QDateTime now = GetServerDateTime();
        const QDateTime begin =
            makeDateTime(day.date(), gFlowsheetStartTime.isValid() ? gFlowsheetStartTime.time() : QTime(0, 0));
        const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };

        // The settings, the server time and the lines were all gathered above, so the transaction
        // holds nothing but the writes and stays short.
        TransactionScope transaction(cn, QStringLiteral("BuildFlowsheetDocument"));
        // A revision not yet handed over has no text the engine saw; it is written anew.
        cn.exec(QStringLiteral("DELETE FROM InterfaceOutboundDocumentLines WHERE DocumentID = $1 AND Revision = $2"),
                {documentId, revision});
        for (qsizetype i = 0; i < lines.size(); ++i)
            cn.exec(QStringLiteral("INSERT INTO InterfaceOutboundDocumentLines (DocumentID, Revision, SortOrder, "
                                   "LineText) VALUES ($1, $2, $3, $4)"),
                    {documentId, revision, std::int32_t(i + 1),
                     lines.at(i).isEmpty() ? QStringLiteral(" ") : lines.at(i)});
        // Two values serve twice: $7, the server time, is both the transmission and the
        // transcription time, and $9, the start of the flowsheet day, is both the service and the
        // dictation time. Empty texts go in as null through orNull.
        cn.exec(QStringLiteral("INSERT INTO InterfaceOutboundDocuments (PatientID, DocumentID, Revision, DocumentType, "
                               "DocumentTypeInternal, DocumentCompletionStatus, InterfaceStatus, "
                               "LastTransmittedByUserName, LastTransmittedByUserNameDateTime, TranscriptionistID, "
                               "ServiceDateTime, TranscriptionDateTime, DictationDateTime) "
                               "VALUES ($1, $2, $3, $4, 'FS', $5, 2, $6, $7, $8, $9, $7, $9)"),
                {patientId, documentId, revision, type.value(0, 0), orNull(completion), orNull(gUserID), now,
                 orNull(transcriptionist), begin});
        // A revision another workstation handed over meanwhile is not queued twice.
        if (cn.Execute(QStringLiteral("UPDATE Flowsheets SET MDMInterfaceState = 2 WHERE FlowsheetID = $1 AND "
                                      "MDMInterfaceState = 1"),
                       {flowsheetId}) == 0) {
            // No row changed, so the state was no longer 1 when the update ran. Returning without
            // a commit drops the lines and the request written above along with it.
            message = QStringLiteral("Someone else has made changes to the same flowsheet; requiring your changes to "
                                     "be cancelled.");
            return;
        }
        transaction.commit();
        // Reached only after the commit went through; if the commit throws, the caller still sees
        // false.
        result = true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("BuildFlowsheetDocument"));
    }
}

} // namespace tavrel

/*
 * Creates, lists, reorders and deletes note templates and their lines. New rows draw a key from
 * NextTemplateKey and go through a loop that draws another when the key is taken. Lines are
 * ordered by ProblemNumber in steps of ten: an insert or a move stores the line at its target
 * number plus 5, and Renum_Problems then spreads the numbers out again. Deletes write their audit
 * rows while the data is still there. Work of several statements runs in a NoteTransaction that
 * has to be committed as its last step.
 */
#include "notes/modNoteTemplates.h"

#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/ConnectionWatch.h"
#include "data/modDBFunctions.h"
#include "notes/NoteTransaction.h"
#include "notes/modNoteCommands.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"

namespace tavrel {

namespace {

const QString kTwoBreaks = QStringLiteral("\r\n\r\n");

Connection& cn() { return DE1().CNN1; }

// Runs insert(key) until it stores, drawing a new key after each taken one.
template <typename Insert>
bool insertWithRetry(std::int32_t& key, const QString& table, const QString& column, Insert&& insert) {
    // The count is of taken keys, not of inserts. With a limit of 100 there are up to 101 inserts
    // and 100 redraws: the 101st taken key makes retries 101 and ends the loop.
    for (int retries = 0;;) {
        try {
            insert(key);
            return true;
        } catch (const RuntimeError& e) {
            // A new key cures only a taken one, so any other error goes to the caller unchanged.
            if (!isDuplicateKeyError(e)) throw;
            if (++retries > kTemplateKeyRetries) return false;
            // The key is the caller's own variable, so after success it holds the key the row was
            // really stored under.
            key = NextTemplateKey(table, column);
        }
    }
}

// Does not close a record set that is already open, unlike OpenWork, so callers pass a freshly
// made one.
void openEditable(Recordset& rs, const QString& sql, const QVariantList& values) {
    rs.setActiveConnection(&cn());
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
    rs.Open(sql, values);
}

bool insertLine(std::int32_t& key, std::int32_t templateID, const QString& topic, int problemNumber,
                const TemplateLineValues& v) {
    // Read once ahead of the loop, so a retried insert carries the same time as the first try.
    const QDateTime now = GetServerDateTime();
    return insertWithRetry(key, QStringLiteral("NoteTemplateLines"), QStringLiteral("TemplateLineID"),
                           [&](std::int32_t k) {
        cn().Execute(QStringLiteral("insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID, "
                                    "ProblemNumber, ProblemCodeID, PrintOnNote, PrintDescriptionFrom, PrintNumber, "
                                    "UpdatedBy, UpdatedOn) values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"),
                     {k, templateID, topic, problemNumber, v.problemCodeID, v.printOnNote, v.printDescriptionFrom,
                      v.printNumber, gUserID, now});
    });
}

// The braces fill TemplateLineValues by position: no problem code, printOnNote "Yes",
// printDescriptionFrom "Note Line Text", printNumber true. Reordering the first three fields of
// that struct would swap these texts without a compile error.
TemplateLineValues newLineValues() {
    return {QStringLiteral(""), QStringLiteral("Yes"), QStringLiteral("Note Line Text"), true};
}

} // namespace

QString TemplateRetryLimitMessage() {
    return QStringLiteral("Your changes were not made.") + kTwoBreaks +
           QStringLiteral("Over 100 attempts were made to update the database without success");
}

QString TemplateConflictUpdateMessage() {
    return QStringLiteral("Your changes were not made.") + kTwoBreaks +
           QStringLiteral("Someone else has made changes to the same information; requiring your changes to be "
                          "cancelled.") +
           kTwoBreaks + QStringLiteral("When you press OK, your screen will be updated with the most current information.");
}

QString TemplateConflictExitMessage() {
    return QStringLiteral("Your changes were not made.") + kTwoBreaks +
           QStringLiteral("Someone else has made changes to the same information; requiring your changes to be "
                          "cancelled.") +
           kTwoBreaks +
           QStringLiteral("When you press OK you will exit from the screen.  Come back to this screen to see the most "
                          "current information.");
}

QString TemplateTakenKeyExitMessage() {
    return QStringLiteral("Information with the same key you entered has already been added by someone else.") +
           kTwoBreaks +
           QStringLiteral("When you press OK you will exit from the screen.  Come back to this screen to see the most "
                          "current information.");
}

bool isDuplicateKeyError(const RuntimeError& e) { return e.isUniqueViolation(); }

bool isConcurrencyError(const RuntimeError& e) { return e.number() == dberr::ConcurrencyConflict; }

std::int32_t NextTemplateKey(const QString& table, const QString& column) { return NewKey(cn(), table, column); }

std::optional<std::int32_t> CreateTemplateHeader(const QString& name, bool allUsers, std::int32_t* drawn) {
    const QString table = QStringLiteral("NoteTemplateHeaders");
    const QString column = QStringLiteral("TemplateID");
    std::int32_t key = NextTemplateKey(table, column);
    const bool stored = insertWithRetry(key, table, column, [&](std::int32_t k) {
        // Noted before the insert runs, because an insert that throws would never reach a line
        // after it.
        if (drawn) *drawn = k;
        cn().Execute(QStringLiteral("insert into NoteTemplateHeaders (TemplateID, TemplateDescription, UserID, AllUsers) "
                                    "values ($1, $2, $3, $4)"),
                     {k, name, allUsers ? QStringLiteral("") : gUserID, allUsers ? -1 : 0});
    });
    if (!stored) return std::nullopt;
    return key;
}

bool UserTemplateNameExists(const QString& name) {
    const PgResult r = cn().exec(
        QStringLiteral("select 1 from NoteTemplateHeaders where UserID = $1 and TemplateDescription = $2 limit 1"),
        {gUserID, name});
    return r.rows() > 0;
}

// The blank test comes first and spares the query. Trimming serves that test only; the name is
// looked up with its blanks as typed.
QString TemplateNameRefusal(const QString& name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("Template name cannot be blank.");
    if (UserTemplateNameExists(name)) return QStringLiteral("Template name already exists.");
    return {};
}

void OpenTemplateList(bool allUsers) {
    if (allUsers)
        OpenCommand(QStringLiteral("NoteTemplateHeaders"),
                    QStringLiteral("Select * from NoteTemplateHeaders where AllUsers <> 0 order by TemplateDescription"));
    else
        OpenCommand(QStringLiteral("NoteTemplateHeaders"),
                    QStringLiteral("Select * from NoteTemplateHeaders where UserID = $1 and AllUsers = 0 "
                                   "order by TemplateDescription"),
                    {gUserID});
}

// Uses the same named record set as OpenTemplateList, so opening one template replaces the list
// and the other way round.
void OpenTemplateHeader(std::int32_t templateID) {
    OpenCommand(QStringLiteral("NoteTemplateHeaders"),
                QStringLiteral("Select * from NoteTemplateHeaders where TemplateID = $1"), {templateID});
}

// The left joins keep a line whose topic or problem code has no row in its code table; its
// description is then Null. The order is the same as in Renum_Problems, so the editor shows the
// lines in the order that renumbering keeps.
void OpenEditorRecordsets(std::int32_t templateID) {
    OpenCommand(QStringLiteral("ListNoteTemplateLines"),
                QStringLiteral("SELECT NoteTemplateLines.*, NoteLineCodes.NoteLineDescription, ProblemCodes.Description "
                               "FROM (NoteTemplateLines LEFT JOIN NoteLineCodes "
                               "ON NoteTemplateLines.NoteLineCodeID = NoteLineCodes.NoteLineCodeID) "
                               "LEFT JOIN ProblemCodes ON NoteTemplateLines.ProblemCodeID = ProblemCodes.ProblemCodeID "
                               "where TemplateID = $1 order by ProblemNumber, TemplateLineID"),
                {templateID});
    OpenCommand(QStringLiteral("NoteLineCodes"), QStringLiteral("Select * from NoteLineCodes order by NoteLineDescription"));
    OpenCommand(QStringLiteral("ProblemCodes"),
                QStringLiteral("Select * from ProblemCodes where AvailableForNICUBilling <> 0 order by Description"));
}

void DeleteTemplate(std::int32_t templateID) {
    NoteTransaction tx;
    // Held first: a line added at another workstation waits and then finds the template gone.
    cn().exec(QStringLiteral("select 1 from NoteTemplateHeaders where TemplateID = $1 for update"), {templateID});
    Recordset header;
    // Read after the hold on the header, so the audit row describes the header as it will be
    // deleted.
    openEditable(header, QStringLiteral("select * from NoteTemplateHeaders where TemplateID = $1"), {templateID});
    // A template that is already gone yields no header audit row, and the deletes below then
    // simply match nothing for it.
    if (!header.eof()) Audit_Row_Delete(kAuditNoteTemplateHeaders, header);
    Recordset lines;
    openEditable(lines, QStringLiteral("select * from NoteTemplateLines where TemplateID = $1 order by TemplateLineID"),
                 {templateID});
    for (; !lines.eof(); lines.MoveNext()) Audit_Row_Delete(kAuditNoteTemplateLines, lines);
    // The rows that refer to others go first.
    cn().Execute(QStringLiteral("delete from NoteTemplateLineComments where TemplateID = $1"), {templateID});
    cn().Execute(QStringLiteral("delete from NoteTemplateLines where TemplateID = $1"), {templateID});
    cn().Execute(QStringLiteral("delete from NoteTemplateHeaders where TemplateID = $1"), {templateID});
    tx.commit();
}

bool TemplateHeldHasLines(std::int32_t templateID) {
    // The row lock lasts until the transaction ends. Without a transaction around the call it
    // would end with this statement, and the answer could be out of date at once.
    cn().exec(QStringLiteral("select 1 from NoteTemplateHeaders where TemplateID = $1 for update"), {templateID});
    return cn().exec(QStringLiteral("select 1 from NoteTemplateLines where TemplateID = $1 limit 1"), {templateID}).rows() > 0;
}

bool AppendTemplateLine(std::int32_t templateID, const QString& topic) {
    // Drawn up front as the first try; insertLine replaces it if another row took it.
    std::int32_t key = NextTemplateKey(QStringLiteral("NoteTemplateLines"), QStringLiteral("TemplateLineID"));
    const PgResult r =
        cn().exec(QStringLiteral("select Max(ProblemNumber) from NoteTemplateLines where TemplateID = $1"), {templateID});
    // Max over no rows still returns one row, holding Null, so row 0 can be read either way. A
    // largest number of 30 gives 40; a template without lines gives 1.
    const int number = r.isNull(0, 0) ? 1 : r.value(0, 0).toInt() + 10;
    return insertLine(key, templateID, topic, number, newLineValues());
}

bool InsertTemplateLine(std::int32_t templateID, const QString& topic, std::int32_t targetNumber) {
    NoteTransaction tx;
    std::int32_t key = NextTemplateKey(QStringLiteral("NoteTemplateLines"), QStringLiteral("TemplateLineID"));
    // Leaves without a commit, so no renumbering is done for a line that was not stored.
    if (!insertLine(key, templateID, topic, targetNumber + 5, newLineValues())) return false;
    Renum_Problems(templateID);
    tx.commit();
    return true;
}

void MoveTemplateLine(std::int32_t templateID, std::int32_t templateLineID, const QString& topic,
                      const TemplateLineValues& values, std::int32_t targetNumber) {
    NoteTransaction tx;
    // The line's comments stay under its key while it is taken out and put back.
    deferReferenceChecks(cn());
    cn().Execute(QStringLiteral("delete from NoteTemplateLines where TemplateLineID = $1"), {templateLineID});
    // A copy, because insertLine takes the key by reference and may change it.
    std::int32_t key = templateLineID;
    // The line's own key was freed by the delete above, inside this transaction.
    insertLine(key, templateID, topic, targetNumber + 5, values);
    // Checked here, the line back under its comments: a caller's later
    // statements are checked at once again.
    cn().Execute(QStringLiteral("SET CONSTRAINTS ALL IMMEDIATE"));
    Renum_Problems(templateID);
    tx.commit();
}

void Renum_Problems(std::int32_t templateID) {
    // Opened here as well, since the function is called both on its own and from inside the
    // transactions of InsertTemplateLine and MoveTemplateLine.
    NoteTransaction tx;
    Recordset lines;
    // Equal numbers keep the order the lines were added in.
    openEditable(lines,
                 QStringLiteral("select TemplateLineID, ProblemNumber from NoteTemplateLines where TemplateID = $1 "
                                "order by ProblemNumber, TemplateLineID"),
                 {templateID});
    int counter = 10;
    // The static record set is a snapshot, so the updates in the loop do not change the order
    // being walked.
    for (; !lines.eof(); lines.MoveNext()) {
        if (counter > 32767) raiseError(err::Overflow, QStringLiteral("Renum_Problems"));
        cn().Execute(QStringLiteral("update NoteTemplateLines set ProblemNumber = $1 where TemplateLineID = $2"),
                     {counter, lines["TemplateLineID"].toInt()});
        counter += 10;
    }
    tx.commit();
}

void DeleteTemplateLine(std::int32_t templateLineID, const NoteAuditGridRow& gridColumns) {
    NoteTransaction tx;
    Recordset line;
    openEditable(line, QStringLiteral("select * from NoteTemplateLines where TemplateLineID = $1"), {templateLineID});
    // The audit reads the stored row, so it comes before the deletes. A line that is already gone
    // gets no audit row.
    if (!line.eof()) Audit_Grid_Delete(kAuditNoteTemplateLines, line, gridColumns);
    // Comments refer to the line by its key, so they go before it.
    cn().Execute(QStringLiteral("delete from NoteTemplateLineComments where TemplateLineID = $1"), {templateLineID});
    cn().Execute(QStringLiteral("delete from NoteTemplateLines where TemplateLineID = $1"), {templateLineID});
    tx.commit();
}

} // namespace tavrel

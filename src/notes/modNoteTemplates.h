#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

#include "notes/modNoteAuditWriters.h"

namespace tavrel {

class RuntimeError;

// How often a new key is tried again after another workstation took it.
inline constexpr int kTemplateKeyRetries = 100;

// "Your changes were not made." and the retry-limit sentence, two line breaks apart.
QString TemplateRetryLimitMessage();
// The conflict message whose last sentence says the screen will be updated.
QString TemplateConflictUpdateMessage();
// The conflict message whose last sentence says the screen will close.
QString TemplateConflictExitMessage();
// The taken-key message whose last sentence says the screen will close.
QString TemplateTakenKeyExitMessage();

// Whether the error is a key another row already holds.
bool isDuplicateKeyError(const RuntimeError& e);
// Whether the error is a row someone else changed meanwhile.
bool isConcurrencyError(const RuntimeError& e);

// A new key of the table's key column, from its key sequence (`NewKey`): a
// key no row ever had, so a row written for a deleted template never lands
// under a new one. Table and column are the program's own names.
std::int32_t NextTemplateKey(const QString& table, const QString& column);

// Stores a new template header named name, for all users (UserID "", AllUsers -1)
// or for gUserID (AllUsers 0), under a new key; a key taken meanwhile is
// tried again with another. Returns the key, or nothing
// after 100 retries. `drawn`, when given, holds the key last tried, also
// after a failure.
std::optional<std::int32_t> CreateTemplateHeader(const QString& name, bool allUsers, std::int32_t* drawn = nullptr);

// Whether gUserID already owns a template of that name (the names compare as the database does).
bool UserTemplateNameExists(const QString& name);

// The refusal of a template name for gUserID, or an empty text when the name
// may be used: blank, or already the name of one of the user's templates.
QString TemplateNameRefusal(const QString& name);

// Opens rsNoteTemplateHeaders on the templates of all users, or on gUserID's
// personal ones, by name.
void OpenTemplateList(bool allUsers);
// Opens rsNoteTemplateHeaders on the one template, as its current row.
void OpenTemplateHeader(std::int32_t templateID);
// Opens rsListNoteTemplateLines (the template's lines in order, with the topic
// and problem descriptions), rsNoteLineCodes (every topic) and rsProblemCodes
// (the billable problem codes) for the template editor.
void OpenEditorRecordsets(std::int32_t templateID);

// Deletes the template with its lines and their comments in one transaction,
// after "Del" audit rows for the header and for each line.
void DeleteTemplate(std::int32_t templateID);

// The print options a moved line keeps.
struct TemplateLineValues {
    QString problemCodeID;
    QString printOnNote;
    QString printDescriptionFrom;
    bool printNumber = false;
};

// Holds the template's row (inside the caller's transaction) and tells
// whether it has lines as stored now: a line added at another workstation
// waits for the hold or is counted.
bool TemplateHeldHasLines(std::int32_t templateID);

// Appends the topic as the template's last line: ProblemNumber is the largest
// number + 10 (1 for the first line). Returns false after 100 taken keys.
bool AppendTemplateLine(std::int32_t templateID, const QString& topic);
// Inserts the topic after the line numbered targetNumber and renumbers the
// template 10, 20, 30, ...; one transaction. Returns false after 100 taken keys.
bool InsertTemplateLine(std::int32_t templateID, const QString& topic, std::int32_t targetNumber);
// Moves the line after the line numbered targetNumber, keeping its key, topic and
// print options, and renumbers; one transaction.
void MoveTemplateLine(std::int32_t templateID, std::int32_t templateLineID, const QString& topic,
                      const TemplateLineValues& values, std::int32_t targetNumber);
// Gives the template's lines the numbers 10, 20, 30, ... in their current order.
void Renum_Problems(std::int32_t templateID);
// Deletes the line and its comments in one transaction, after a "Del" audit
// row listing the columns the line grid binds.
void DeleteTemplateLine(std::int32_t templateLineID, const NoteAuditGridRow& gridColumns);

} // namespace tavrel

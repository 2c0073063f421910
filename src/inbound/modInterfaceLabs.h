#pragma once
#include <optional>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <cstdint>

namespace tavrel {

// Records in InterfaceSettings ("LastORUTansTableUpdate") when the translation
// tables last changed, for the outside interface engine. A failure ends in the
// critical-error display.
void SetLastORUTransTableUpdate();

// The transmission history text of a specimen transferred to the patient, or
// an "##ERROR##" text when the specimen, the current infant or its current
// admission cannot be found. onlyTransferred lists only transferred observations.
QString GenerateReport(const QString& specimenID, const QString& specType, const QDateTime& labDate,
                       const QDateTime& labTime, std::int32_t patientID, bool onlyTransferred);
// The same, or nothing once a failure (the server out of reach, say) has been
// told: the caller shows no history that would read as "nothing transferred".
std::optional<QString> GenerateReportOrTell(const QString& specimenID, const QString& specType,
                                            const QDateTime& labDate, const QDateTime& labTime,
                                            std::int32_t patientID, bool onlyTransferred);

// Marks the specimen group's observations that are still waiting as deleted
// and, once nothing of the specimen waits, closes its supplemental rows; false
// when no observation was waiting.
bool Delete_LabData(const QString& sessionNum, const QString& specType, const QDateTime& labDate,
                    const QDateTime& labTime, const QString& patientKey, bool matchOnMRN);

// Removes untransferred staged lab rows: those older than CorvantaStaleLabDays
// (automatic; a limit of 0 turns it off) or all of them (manual, which asks
// access level 4). Writes a purge row to InterfaceLog when rows went; true on
// completion, false when the user may not purge.
bool PurgeInternalLabTable(bool automatic);

// LabData's join to its translation: " INNER JOIN" the translation of each
// staged row's hospital code by the code key (blanks around it and letter case
// do not matter), one per code key and lab screen, under the name LabNames.
QString TranslatedLabNamesJoin();

// The selection of one specimen group as bound conditions on LabData joined
// with LabNames (or on LabDataComplete): the text and its values, numbered
// from firstParameter. The lab moment is matched as staged (midnight too); an
// empty specType selects the group's rows that no translation covers.
struct SpecimenCondition {
    QString sql;
    QVariantList values;
};
SpecimenCondition SpecimenGroupCondition(const QString& sessionNum, const QString& specType, const QDateTime& labDate,
                                         const QDateTime& labTime, const QString& patientKey, bool matchOnMRN,
                                         int firstParameter = 1);

// A lab entry's time as the start of its minute on 1899-12-30, and the
// condition on LabTime that takes every staged second of that minute ($n).
QDateTime LabMinute(const QDateTime& labTime);
QString LabMinuteCondition(int parameter);

// How long a transfer or a delete waits for staged rows another session holds.
constexpr int kStagedRowLockSeconds = 5;
// Locks, for the open transaction, the LabData rows that the condition on
// LabDataComplete selects; false when another session held them longer than
// kStagedRowLockSeconds.
bool LockStagedRows(const QString& condition, const QVariantList& values);

class LabTransmissionReport;
class Recordset;
// Adds the observation rows (LabData joined with LabNames) to the report.
void AddReportObservations(LabTransmissionReport& report, Recordset& rows);
// Puts the specimen's newest supplemental details and its testing labs into the
// report: LabDataSupplemental rows of SessionNum $1 that meet condition.
void AddSpecimenDetails(LabTransmissionReport& report, const QString& condition, const QVariantList& values);

// Writes one purge row to InterfaceLog with the server's date.
void WritePurgeRecord(const QString& text);

// The purge row's text for count removed <what> interface records: before the
// cut-off date when automatic, else by manual purging (and by whom when known).
QString PurgeText(std::int64_t count, const QString& what, bool automatic, const QDateTime& cutOff);

} // namespace tavrel

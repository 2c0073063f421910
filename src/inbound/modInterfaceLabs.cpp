/*
 * Builds the text report of a lab specimen, deletes or purges staged lab rows, and supplies the
 * SQL pieces that select them. A specimen is named by session number, specimen type, lab date, lab
 * time and an infant key. The report matches the time to the minute, whereas deletion matches the
 * staged moment exactly. Deletion and purge run in transactions, so that observations in LabData
 * and specimen rows in LabDataSupplemental change together. The report takes its infant and stay
 * from the current patient and admission globals, which must be set before it is asked for.
 */
#include "inbound/modInterfaceLabs.h"

#include "core/AccessLevels.h"
#include <QScopeGuard>
#include <exception>

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/InfantIdentifiers.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "inbound/LabTransaction.h"
#include "inbound/LabTransfer.h"
#include "inbound/LabTransmissionReport.h"
#include "startup/modLogin.h"

namespace tavrel {

namespace {
const QString kModule = QStringLiteral("modInterfaceLabs");
// Number of observations one purge batch picks. The purge loop compares its delete count with the
// same value to tell whether more are left.
constexpr int kPurgeBatch = 5000;

// An empty text becomes a database null. With IS NOT DISTINCT FROM it then finds the rows whose
// column is null; with a plain = it finds none.
QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

QString mmddyyyy(const QDateTime& value) { return value.toString(QStringLiteral("MM/dd/yyyy")); }

// "Smith", "Anna" and "F" give "Smith, Anna F"; without a first name the comma is left out and the
// result is "Smith F".
QString joinName(const QString& last, const QString& first, const QString& sex) {
    QString name = last;
    if (!last.isEmpty() && !first.isEmpty()) name += QStringLiteral(", ") + first;
    return name + u' ' + sex;
}
} // namespace

void SetLastORUTransTableUpdate() {
    try {
        // The engine reads month and day without leading zeros and a two-digit year.
        const QString stamp = GetServerDateTime().toString(QStringLiteral("M/d/yy HH:mm:ss"));
        Connection& cn = DE1().CNN1;
        // Update first, insert only when no row was changed. The option name must be spelled alike
        // in both statements, or the update would keep missing the row and each call would insert
        // another. 5 March 2024, 07:08:09 is stored as "3/5/24 07:08:09".
        const long changed = cn.Execute(
            QStringLiteral("UPDATE InterfaceSettings SET optionValue = $1 WHERE OptionField = 'LastORUTansTableUpdate'"),
            {stamp});
        if (changed == 0)
            cn.Execute(QStringLiteral("INSERT INTO InterfaceSettings (optionField, optionValue) "
                                      "VALUES ('LastORUTansTableUpdate', $1)"),
                       {stamp});
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("SetLastORUTransTableUpdate"));
    }
}

// Drops the seconds and puts the time on the zero date, the form LabMinuteCondition needs as its
// lower bound: 14:25:37 becomes 14:25:00. An invalid time becomes midnight.
QDateTime LabMinute(const QDateTime& labTime) {
    const QTime time = labTime.isValid() ? labTime.time() : QTime(0, 0);
    return timeOnZeroDate(QTime(time.hour(), time.minute()));
}

// Text to append after a FROM that names LabData without an alias. Being an inner join, it drops
// observations whose lab type has no entry in LabNameKeys for the same LabTable.
QString TranslatedLabNamesJoin() {
    return QStringLiteral(" INNER JOIN LabNameKeys LabNames ON LabNames.CodeKey = dbo.CodeKey(LabData.LabType::text)"
                          " AND LabData.LabTable = LabNames.LabTable");
}

// Half-open range over one minute: a parameter of 14:25:00 finds 14:25:00 up to, but not
// including, 14:26:00. The parameter must already be a whole minute, as LabMinute gives it; both
// places refer to the same placeholder number.
QString LabMinuteCondition(int parameter) {
    return QStringLiteral("LabTime >= $%1 AND LabTime < $%1::timestamp + interval '1 minute'").arg(parameter);
}

// Returns the condition together with its five values, in placeholder order. A caller with two
// parameters of its own passes 3 as firstParameter, gets $3 to $7, and must append these values
// after its own two.
SpecimenCondition SpecimenGroupCondition(const QString& sessionNum, const QString& specType, const QDateTime& labDate,
                                         const QDateTime& labTime, const QString& patientKey, bool matchOnMRN,
                                         int firstParameter) {
    // Gives the placeholder n places after the first: with firstParameter 3, p(0) is $3 and p(4)
    // is $7.
    const auto p = [firstParameter](int n) { return QStringLiteral("$%1").arg(firstParameter + n); };
    SpecimenCondition c;
    // The staged moment as it stands, midnight included; an empty lab type
    // selects the rows no translation covers.
    c.sql = QStringLiteral("SessionNum = ") + p(0) + QStringLiteral(" AND SpecType IS NOT DISTINCT FROM ") + p(1) +
            QStringLiteral(" AND LabDate IS NOT DISTINCT FROM ") + p(2) +
            QStringLiteral(" AND LabTime IS NOT DISTINCT FROM ") + p(3) +
            // A record number selects the rows the list matched by it: blanks around either left out.
            (matchOnMRN ? QStringLiteral(" AND ") + SameInfantIdentifier(QStringLiteral("MedRecID"), p(4))
                        : QStringLiteral(" AND HospitalID = ") + p(4));
    // The order here must follow p(0) to p(4) above. The date goes in without a time of day and
    // the time on the zero date. An empty session number is null under a plain =, so it selects no
    // row instead of all unnumbered ones.
    c.values = {textOrNull(sessionNum), textOrNull(specType),
                labDate.isValid() ? QVariant(makeDateTime(labDate.date())) : QVariant(),
                labTime.isValid() ? QVariant(timeOnZeroDate(labTime.time())) : QVariant(), textOrNull(patientKey)};
    return c;
}

// Locks the LabData rows whose ids the condition finds in LabDataComplete. The locks last until
// the transaction ends, so the caller must have one open. False means another session held a row
// for too long; true also comes back when the condition finds no row, so the caller still has to
// check for that.
bool LockStagedRows(const QString& condition, const QVariantList& values) {
    // Only the staged rows wait briefly; the lab screens' own writes keep the usual limits.
    try {
        DE1().CNN1.execWaitingAtMost(QStringLiteral("SELECT LabDataID FROM LabData WHERE LabDataID IN "
                                                    "(SELECT LabDataID FROM LabDataComplete WHERE ") +
                                         condition + QStringLiteral(") FOR UPDATE"),
                                     values, kStagedRowLockSeconds);
    } catch (const RuntimeError& e) {
        // 55P03 is PostgreSQL's code for a lock that was not available in time. Other errors go on
        // to the caller, who would otherwise take them for a busy row.
        if (e.sqlState() != QLatin1String("55P03")) throw;
        return false;
    }
    return true;
}

// Stores the text in the Error column with a blank message type and Status 7.
void WritePurgeRecord(const QString& text) {
    DE1().CNN1.Execute(QStringLiteral("INSERT INTO InterfaceLog (TransactionDateTime, MsgType, Status, Error) "
                                      "VALUES ($1, ' ', 7, $2)"),
                       {GetServerDate(), text});
}

// The cut-off appears only for an automatic purge: 120 "lab" records and 1 March 2024 give "Purged
// 120 lab interface records prior to 03/01/2024". A manual purge names the user instead, if one is
// known, and ignores the date.
QString PurgeText(std::int64_t count, const QString& what, bool automatic, const QDateTime& cutOff) {
    QString text = QStringLiteral("Purged ") + QString::number(count) + u' ' + what +
                   QStringLiteral(" interface records");
    if (automatic) return text + QStringLiteral(" prior to ") + mmddyyyy(cutOff);
    if (!gUserID.isEmpty()) return text + QStringLiteral(" by manual purging done by ") + gUserID;
    return text + QStringLiteral(" by manual purging");
}

// Turns a failure into an empty text. Callers that must tell a failure from a report use
// GenerateReportOrTell.
QString GenerateReport(const QString& specimenID, const QString& specType, const QDateTime& labDate,
                       const QDateTime& labTime, std::int32_t patientID, bool onlyTransferred) {
    return GenerateReportOrTell(specimenID, specType, labDate, labTime, patientID, onlyTransferred).value_or(QString());
}

// Looks up the staged rows, then the infant, then the stay, and fills the report from all three. A
// missing one is answered with a text that begins with ##ERROR##, which counts as a result; no
// value means the reading itself failed. The staged rows are found by patientID, the infant and
// the stay by the globals.
std::optional<QString> GenerateReportOrTell(const QString& specimenID, const QString& specType,
                                            const QDateTime& labDate, const QDateTime& labTime,
                                            std::int32_t patientID, bool onlyTransferred) {
    QString text;
    bool read = false;
    RunGuarded(kModule, QStringLiteral("GenerateReport"), [&] {
        // Every early answer below is a text of its own; only a failure told leaves `read` false.
        const int unwinding = std::uncaught_exceptions();
        // Runs on each way out of the lambda. On a plain return the count of exceptions in flight
        // is the same as at the start and `read` becomes true; when an exception is leaving, the
        // count is one higher and `read` stays false. Comparing with the starting count keeps this
        // right even if the report is asked for during another unwinding.
        const auto readSoFar = qScopeGuard([&read, unwinding] { read = std::uncaught_exceptions() == unwinding; });
        LabTransmissionReport report;
        report.AlwaysShowMessageControlID = ConfigItemBool(QStringLiteral("CorvantaLabAlwaysShowMCID"));

        // The entry keeps its moment to the minute; the staged rows keep the seconds.
        const QVariantList key{textOrNull(specimenID), textOrNull(specType),
                               labDate.isValid() ? QVariant(makeDateTime(labDate.date())) : QVariant(),
                               LabMinute(labTime), patientID};
        // Type and date are compared with a plain =, so an empty type or an invalid date matches
        // no row and ends in the "could not find data" text. The placeholder numbers follow the
        // order of `key`, which the observation query below uses again.
        const QString where = QStringLiteral(" WHERE SessionNum = $1 AND SpecType = $2 AND LabDate = $3 AND ") +
                              LabMinuteCondition(4) + QStringLiteral(" AND PatientID = $5");
        Recordset& lab = DE1().Execute(QStringLiteral("LabDataComplete"),
                                       QStringLiteral("Select * from LabDataComplete") + where +
                                           QStringLiteral(" ORDER BY LabDataID"),
                                       key);
        if (lab.eof()) {
            text = QStringLiteral("##ERROR##\r\nCOULD NOT FIND DATA FOR:\r\n\r\nSpecimen ID: ") + specimenID +
                   QStringLiteral("\r\nSpecType ") + specType + QStringLiteral("\r\nLabDate: ") +
                   labDate.date().toString(QStringLiteral("M/d/yyyy")) + QStringLiteral("\r\nLabTime: ") +
                   labTime.time().toString(QStringLiteral("h:mm:ss AP")) + QStringLiteral("\r\nPatientID: ") +
                   QString::number(patientID) + QStringLiteral("\r\n");
            return;
        }
        const auto patient = static_cast<std::int32_t>(gCurrentPatientID);
        Recordset& infant = DE1().Execute(QStringLiteral("Infants"),
                                          QStringLiteral("Select * from Infants WHERE PatientID = $1 AND orgid = $2"),
                                          {patient, gOrgID});
        if (infant.eof()) {
            text = QStringLiteral("##ERROR##\r\nCOULD NOT FIND INFANT:") + QString::number(patient);
            return;
        }
        const auto admit = static_cast<std::int32_t>(gCurrentAdmitID);
        Recordset& stay = DE1().Execute(
            QStringLiteral("InfantAdmits"),
            QStringLiteral("Select * from InfantAdmits WHERE PatientID = $1 AND orgid = $2 AND AdmitID = $3"),
            {patient, gOrgID, admit});
        if (stay.eof()) {
            text = QStringLiteral("##ERROR##\r\nCOULD NOT FIND INFANT ADMISSION:") + QString::number(admit);
            return;
        }

        // The record and account numbers of the chart and those of the message go into separate
        // fields, so the report can hold both when they differ. A null column leaves its field as
        // the report was created.
        if (!infant["MedicalRecordNumber"].isNull()) report.PatientMRN = infant["MedicalRecordNumber"].toString();
        if (!stay["AccountNumber"].isNull()) report.PatientAccountNumber = stay["AccountNumber"].toString();
        if (!lab["MedRecID"].isNull()) report.MessageMedRecID = lab["MedRecID"].toString();
        if (!lab["HospitalID"].isNull()) report.MessageHospitalID = lab["HospitalID"].toString();
        report.ApplicationName = QStringLiteral("Tavrel");
        report.PatientName = joinName(NullToString(infant["LastName"].Value()), NullToString(infant["Firstname"].Value()),
                                      NullToString(infant["GenderCodeID"].Value()));
        report.MRNLabel = QStringLiteral("MRN");
        report.AccountLabel = QStringLiteral("Account Num");
        report.Unmatched = false;
        report.SpecimenType = specType;
        report.SpecimenID = specimenID;
        report.LabDateTime = mmddyyyy(labDate) + QStringLiteral("  ") + labTime.toString(QStringLiteral("HH:mm"));
        // A site without this setting gets the first viewed date; only a setting that is present
        // and reads as false hides it.
        const QVariant showFirst = ConfigItem(QStringLiteral("CorvantaShowFirstViewedDate"));
        report.ShowFirstViewed = showFirst.isNull() || ConfigItemBool(QStringLiteral("CorvantaShowFirstViewedDate"));
        if (report.ShowFirstViewed)
            report.FirstViewed = mmddyyyy(lab["FirstViewedDate"].toDateTime()) + QStringLiteral("  ") +
                                 lab["FirstViewedTime"].toDateTime().toString(QStringLiteral("HH:mm:ss"));

        AddSpecimenDetails(report, QStringLiteral(" AND LabDataSupplemental.PatientID = $2"),
                           {textOrNull(specimenID), patientID});

        // Lists only observations whose lab type has a translated name. The onlyTransferred filter
        // applies here and not to the first lookup, so a specimen with no transferred row still
        // gets a report with its heading, but without observations.
        Recordset details;
        details.setActiveConnection(&DE1().CNN1);
        details.setLockType(adLockReadOnly);
        details.Open(QStringLiteral("SELECT LabDataID, LabData.MessageControlID, LabData.DateTimeReceived, "
                                    "LabNames.LabType, LabDescr, Result, Units, AbnormalFlags, ReferenceRange, "
                                    "PerformingLabMnemonic, ResultStatus, LabData.Comments"
                                    " FROM LabData") +
                         TranslatedLabNamesJoin() +
                         QStringLiteral(" WHERE SessionNum = $1 AND SpecType = $2 AND LabDate = $3 AND ") +
                         LabMinuteCondition(4) + QStringLiteral(" AND PatientID = $5") +
                         (onlyTransferred ? QStringLiteral(" AND Reviewed = 2") : QString()) +
                         QStringLiteral(" ORDER BY LabDataID ASC"),
                     key);
        AddReportObservations(report, details);
        details.Close();
        text = report.GenerateText();
    });
    if (!read) return std::nullopt;
    return text;
}

// Reads from the current row to the end and leaves the set there. The query must supply every
// column named below. An observation without a description is listed under its lab type, and a
// missing receipt time becomes an empty text.
void AddReportObservations(LabTransmissionReport& report, Recordset& rows) {
    for (; !rows.eof(); rows.MoveNext()) {
        QString description = NullToString(rows["LabDescr"].Value());
        if (description.isEmpty()) description = NullToString(rows["LabType"].Value());
        const QVariant received = rows["DateTimeReceived"].Value();
        report.Observations().Add(description, NullToString(rows["Result"].Value()),
                                  NullToString(rows["Units"].Value()), NullToString(rows["AbnormalFlags"].Value()),
                                  NullToString(rows["ReferenceRange"].Value()),
                                  NullToString(rows["ResultStatus"].Value()),
                                  NullToString(rows["PerformingLabMnemonic"].Value()),
                                  NullToString(rows["MessageControlID"].Value()),
                                  received.isNull() ? QString()
                                                    : received.toDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")),
                                  NullToString(rows["Comments"].Value()));
    }
}

// The condition is appended after the session number, so it must begin with " AND" and number its
// own parameters from $2; the first entry of the values is the session number. Both queries below
// share them.
void AddSpecimenDetails(LabTransmissionReport& report, const QString& condition, const QVariantList& values) {
    Recordset details;
    details.setActiveConnection(&DE1().CNN1);
    details.setLockType(adLockReadOnly);
    // Only the row with the highest SuppID supplies the specimen details: of 11, 12 and 15 it is
    // 15. Without a row the report's fields stay untouched.
    details.Open(QStringLiteral("SELECT * FROM LabDataSupplemental WHERE LabDataSupplemental.SessionNum = $1") +
                     condition + QStringLiteral(" ORDER BY SuppID desc LIMIT 1"),
                 values);
    if (!details.eof()) {
        report.SpecimenCollectDate = NullToString(details["SpecimenCollectDate"].Value());
        report.SpecimenSource = NullToString(details["SpecimenSource"].Value());
        report.ReportReleaseDate = NullToString(details["ReportReleaseDate"].Value());
        report.PhysicianName = NullToString(details["PhysicianName"].Value());
        report.SpecimenComments = NullToString(details["Comments"].Value());
    }
    // The same recordset serves the second query, so the first one is closed before it is opened
    // again.
    details.Close();

    // The testing laboratories come from all matching rows, not just the newest, because the
    // observations of one specimen may name several. DISTINCT lists a laboratory once when its
    // details are the same on each row.
    details.Open(QStringLiteral("SELECT DISTINCT TestingLabName, TestingLabMnemonic, TestingLabAddress1, "
                                "TestingLabAddress2, TestingLabCity, TestingLabState, TestingLabZip, TestingLabPhone "
                                "FROM LabDataSupplemental WHERE LabDataSupplemental.SessionNum = $1") +
                     condition,
                 values);
    for (; !details.eof(); details.MoveNext())
        report.AddTestingLab(NullToString(details["TestingLabMnemonic"].Value()),
                             NullToString(details["TestingLabName"].Value()),
                             NullToString(details["TestingLabAddress1"].Value()),
                             NullToString(details["TestingLabAddress2"].Value()),
                             NullToString(details["TestingLabCity"].Value()),
                             NullToString(details["TestingLabState"].Value()),
                             NullToString(details["TestingLabZip"].Value()),
                             NullToString(details["TestingLabPhone"].Value()));
    details.Close();
}

// Marks the specimen's observations with status 3 and keeps the rows. True only after the commit;
// false when another session holds the rows, when there is nothing left to delete, or after an
// error, which has then been shown.
bool Delete_LabData(const QString& sessionNum, const QString& specType, const QDateTime& labDate,
                    const QDateTime& labTime, const QString& patientKey, bool matchOnMRN) {
    bool deleted = false;
    try {
        const SpecimenCondition c =
            SpecimenGroupCondition(sessionNum, specType, labDate, labTime, patientKey, matchOnMRN);
        // Rows already transferred (2) or deleted (3) are left alone. The lock and the read share
        // this condition, so they cover the same rows.
        const QString untouched = c.sql + QStringLiteral(" AND Reviewed <> 2 AND Reviewed <> 3");
        LabTransaction transaction;
        // Rows another workstation is transferring are not deleted under it.
        if (!LockStagedRows(untouched, c.values)) return false;
        Recordset& rows = DE1().Execute(QStringLiteral("LabDataComplete"),
                                        QStringLiteral("Select * from LabDataComplete WHERE ") + untouched +
                                            QStringLiteral(" ORDER BY LabDataID"),
                                        c.values);
        // Reached when the specimen was transferred or deleted in the meantime. Reading after the
        // lock is what makes this visible.
        if (rows.eof()) return false;
        for (; !rows.eof(); rows.MoveNext()) {
            rows["Reviewed"] = 3;
            rows["UpdatedBy"] = gUserID;
            rows["UpdatedOn"] = GetServerDateTime();
            rows.Update();
        }
        // Comes after the loop because the loop changes the status values. The specimen rows
        // belong to the whole session number, so they are settled only when the check finds
        // nothing still waiting there.
        const bool waiting = CheckForLabDataWithStatus(sessionNum, 1, 0);
        if (!waiting) {
            // Specimen rows at 1 go to 3, like their observations, while those at 5 go to 2. Rows
            // with another status keep it.
            DE1().CNN1.Execute(QStringLiteral("UPDATE LabDataSupplemental SET Reviewed = 3 WHERE SessionNum = $1"
                                              " AND Reviewed = 1"),
                               {textOrNull(sessionNum)});
            DE1().CNN1.Execute(QStringLiteral("UPDATE LabDataSupplemental SET Reviewed = 2 WHERE SessionNum = $1"
                                              " AND Reviewed = 5"),
                               {textOrNull(sessionNum)});
        }
        // Observations and specimen rows take effect together here; an exception before this line
        // skips the commit.
        transaction.commit();
        deleted = true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("Delete_LabData"));
    }
    return deleted;
}

// Removes observations that were not transferred, together with specimen rows that have no
// observation left. The automatic run takes only lab dates before the cut-off; the manual run
// needs access level 4 and takes them whatever their date.
bool PurgeInternalLabTable(bool automatic) {
    bool done = false;
    try {
        if (!automatic && GetAccessLevel(QStringLiteral("PurgeInternalLabTable"), false, false, false) < 4) {
            RefuseByLevel(QStringLiteral("PurgeInternalLabTable"));
            return false;
        }
        const std::int32_t days = ConfigItemNumber(QStringLiteral("CorvantaStaleLabDays"));
        // Zero or less turns the automatic purge off, which counts as completed.
        if (automatic && days <= 0) return true;
        const QDateTime cutOff = GetServerDateTime().addDays(-days);
        const bool byDate = automatic;

        // Each batch takes whole specimens: their waiting observations, and the
        // specimen rows once no observation of theirs is left.
        const QString picked =
            QStringLiteral("SELECT LabDataID, SessionNum FROM LabData WHERE Reviewed <> 2") +
            (byDate ? QStringLiteral(" AND LabDate < $1") : QString()) + QStringLiteral(" ORDER BY LabDataID LIMIT ") +
            QString::number(kPurgeBatch);
        // Must agree with the placeholders: $1 occurs in the pick and in the delete only when the
        // purge goes by date. Both statements get this same list.
        const QVariantList values = byDate ? QVariantList{cutOff} : QVariantList{};
        std::int64_t total = 0;
        for (;;) {
            // One transaction for each batch, so locks are held for one batch at a time and
            // completed batches are not undone by a later failure when no outer transaction is
            // open.
            LabTransaction batch;
            Connection& cn = DE1().CNN1;
            // The table goes with the commit and is created anew for the next batch. If it is
            // still there, the TRUNCATE below clears the earlier picks, which would otherwise be
            // counted into this batch.
            cn.Execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS purge_pick (LabDataID integer, SessionNum citext) "
                                      "ON COMMIT DROP"));
            cn.Execute(QStringLiteral("TRUNCATE purge_pick"));
            cn.Execute(QStringLiteral("INSERT INTO purge_pick ") + picked, values);
            // Deletes the picked rows and the other rows of the same sessions, so 5000 picks may
            // remove 5040. The status and date conditions are repeated because a session may also
            // hold transferred or newer observations, which must stay. Rows without a session
            // number go by their id alone.
            const long observations = cn.Execute(
                QStringLiteral("DELETE FROM LabData WHERE Reviewed <> 2") +
                    (byDate ? QStringLiteral(" AND LabDate < $1") : QString()) +
                    QStringLiteral(" AND (LabDataID IN (SELECT LabDataID FROM purge_pick) OR SessionNum IN "
                                   "(SELECT SessionNum FROM purge_pick WHERE SessionNum IS NOT NULL))"),
                values);
            // Must follow the delete above, since it asks whether the session still has an
            // observation. A transferred or newer one that stayed keeps the specimen rows as well.
            cn.Execute(QStringLiteral("DELETE FROM LabDataSupplemental s WHERE s.SessionNum IN "
                                      "(SELECT SessionNum FROM purge_pick) AND NOT EXISTS "
                                      "(SELECT 1 FROM LabData d WHERE d.SessionNum = s.SessionNum)"));
            batch.commit();
            // Counts observations only, and only after their commit; the specimen rows removed are
            // not part of the recorded number.
            total += observations;
            // A full pick deletes at least 5000 rows, so a smaller count shows that the pick ran
            // out and nothing is left to fetch. Counting the specimen rows in as well would break
            // this test.
            if (observations < kPurgeBatch) break;
        }
        // Written once after the last batch, with the sum of all of them; a purge that found
        // nothing leaves no entry.
        if (total > 0) WritePurgeRecord(PurgeText(total, QStringLiteral("lab"), automatic, cutOff));
        done = true;
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("PurgeInternalLabTable"));
    }
    return done;
}

} // namespace tavrel

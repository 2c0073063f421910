/*
 * Carries a staged admission message from ADTData into the infant's chart.
 * TransferAdmissionMessage reads the message, refuses one that cannot be stored, lets the caller's
 * review edit the entry, applies it and reports a failure to the user. ApplyAdmissionMessage does
 * the writing in one transaction: it locks the message row, repeats the checks, finds or creates
 * the infant and stay, writes names and birth data, and marks the message transferred. Its commit
 * comes last, and the other outcomes return before it. Names and stay follow the reviewed entry,
 * while sex and birth data are read from the message itself.
 */
#include "inbound/modADTTransfer.h"
#include "data/RuntimeError.h"

#include "core/BoxesAsRead.h"
#include "core/InfantIdentifiers.h"
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "data/modDBFunctions.h"
#include "inbound/LabTransaction.h"
#include "platform/UiSeam.h"

#include <QRegularExpression>
#include <algorithm>
#include <iterator>

namespace tavrel {
namespace adt_transfer_detail {
namespace {

// Values of ADTData.Reviewed that close a message to transfer; Null or another number leaves it
// open.
constexpr int kTransferred = 2;
constexpr int kDeleted = 3;

constexpr const char* kKnownTriggers[] = {"A01", "A02", "A08"};
// The feed's standard codes of administrative sex; a site may add its own.
constexpr const char* kStandardSexCodes[] = {"F", "M", "U", "A", "N", "O"};

// The texts of the message that become an infant entry, by column.
struct EntryText {
    const char* column;
    const char* label;
};
// The order matters: refusalOf appends these columns to its select in this order and reads them
// back by position. The label is the wording the user sees in a refusal.
constexpr EntryText kEntryTexts[] = {
    {"LastName", "last name"},         {"FirstName", "first name"},         {"MiddleName", "middle name"},
    {"MedRecID", "medical record number"}, {"HospitalID", "account number"},
};

// The comparison is exact, so callers upper-case the value first.
bool listed(const QString& value, const auto& list) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* item) { return value == QLatin1String(item); });
}

// The message's first value that cannot be taken as it stands, as the end of
// the sentence that refuses it; empty when every value can.
QString refusalOf(Connection& cn, std::int32_t adtDataId) {
    // The fixed part of the select fills columns 0 to 6, so the entry texts start at column 7:
    // LastName is 7 and HospitalID is 11. A column added to the fixed part shifts that base.
    QString columns;
    for (const EntryText& t : kEntryTexts) columns += QStringLiteral(", m.") + QLatin1String(t.column);
    const PgResult row = cn.exec(
        QStringLiteral("select btrim(m.Trigger), btrim(m.Sex), btrim(m.BirthOrder), m.BirthDate, m.AdmissionDate, "
                       "exists (select 1 from GenderCodes g where g.GenderCodeID = btrim(m.Sex)::citext), dbo.CVTGetDate()") +
            columns + QStringLiteral(" from ADTData m where m.ADTDataID = $1 and m.OrgID = $2"),
        {adtDataId, gOrgID});
    // A missing message is not a refusal; callers find that out by their own read of the row.
    if (row.rows() == 0) return {};

    // A Null event type becomes an empty text and is refused like an unknown one.
    const QString trigger = NullToString(row.value(0, 0)).toUpper();
    if (!listed(trigger, kKnownTriggers))
        return QStringLiteral("its event type \"%1\" is not A01, A02 or A08.").arg(trigger);
    // An empty sex passes, as writeBirthDemographics then leaves the chart's code alone. A code
    // outside the standard list passes when GenderCodes has it; the citext cast makes that lookup
    // ignore letter case.
    const QString sex = NullToString(row.value(0, 1));
    if (!sex.isEmpty() && !listed(sex.toUpper(), kStandardSexCodes) && !row.value(0, 5).toBool())
        return QStringLiteral("its sex \"%1\" is not a known gender code.").arg(sex);
    // One to four digits pass, so "2" and "0012" are taken while "1st", "-1" and "12345" are
    // refused. The same pattern guards the cast to integer in writeBirthDemographics.
    const QString birthOrder = NullToString(row.value(0, 2));
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]{1,4}$"));
    if (!birthOrder.isEmpty() && !wholeNumber.match(birthOrder).hasMatch())
        return QStringLiteral("its birth order \"%1\" is not a whole number.").arg(birthOrder);
    // An infant is born, and admitted, in our time: never before 1900, never after tomorrow.
    const QDate latest = row.value(0, 6).toDateTime().date().addDays(1);
    // Each index is the date's column in the select above. The upper bound comes from the
    // database's date, not the workstation's: if that is 03/10/2025, a date of 03/11/2025 passes
    // and 03/12/2025 is refused.
    const struct {
        int index;
        const char* label;
    } dates[] = {{3, "birth date"}, {4, "admission date"}};
    for (const auto& d : dates) {
        const QVariant value = row.value(0, d.index);
        // A date the message does not carry is no ground for refusal.
        if (value.isNull()) continue;
        const QDate date = value.toDateTime().date();
        if (!date.isValid() || date < QDate(1900, 1, 1) || date > latest)
            return QStringLiteral("its %1 %2 is not a possible date.")
                .arg(QLatin1String(d.label), date.toString(QStringLiteral("MM/dd/yyyy")));
    }
    for (int i = 0; i < int(std::size(kEntryTexts)); ++i) {
        // Measured after trimming, so blanks around a text do not count against the limit.
        const qsizetype length = NullToString(row.value(0, 7 + i)).trimmed().size();
        if (length > kInfantEntryTextLength)
            return QStringLiteral("its %1 has %2 characters, more than the %3 an infant entry holds.")
                .arg(QLatin1String(kEntryTexts[i].label))
                .arg(length)
                .arg(kInfantEntryTextLength);
    }
    return {};
}

// Blank text becomes Null, which is what lets the coalesce in updateNames keep the chart's value.
QVariant textOrNull(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QVariant() : QVariant(trimmed);
}

// The infant of the site with that medical record number, or 0 (a number
// several infants carry is refused before).
std::int32_t infantOfRecordNumber(Connection& cn, const QString& mrn) {
    // An empty number returns before the query, so a message without one is never matched to an
    // infant.
    const QString number = InfantIdentifier(mrn);
    if (number.isEmpty()) return 0;
    const PgResult found = cn.exec(QStringLiteral("select PatientID from Infants where OrgID = $1 and ") +
                                       SameInfantIdentifier(QStringLiteral("MedicalRecordNumber"), 2) +
                                       QStringLiteral(" order by PatientID desc limit 1"),
                                   {gOrgID, number});
    return found.rows() > 0 ? found.value(0, 0).toInt() : 0;
}

// The stay of the message's account number, else the infant's open stay, else 0.
std::int32_t stayToReuse(Connection& cn, std::int32_t patientId, const QString& account) {
    // The account number wins even when its stay is already discharged, because this lookup does
    // not ask about discharges. A blank or unknown account falls through to the open stay.
    if (!account.trimmed().isEmpty()) {
        const PgResult byAccount = cn.exec(QStringLiteral("select AdmitID from InfantAdmits where OrgID = $1 and "
                                                          "PatientID = $2 and AccountNumber = $3 "
                                                          "order by AdmitID desc limit 1"),
                                           {gOrgID, patientId, account.trimmed()});
        if (byAccount.rows() > 0) return byAccount.value(0, 0).toInt();
    }
    // A stay is open when InfantDischarges has no row for it. Of several open ones the latest
    // admission is taken, with the higher AdmitID breaking a tie.
    const PgResult open = cn.exec(QStringLiteral("select a.AdmitID from InfantAdmits a where a.OrgID = $1 and "
                                                 "a.PatientID = $2 and not exists (select 1 from InfantDischarges d "
                                                 "where d.OrgID = a.OrgID and d.AdmitID = a.AdmitID) "
                                                 "order by a.AdmitDate desc, a.AdmitTime desc, a.AdmitID desc limit 1"),
                                  {gOrgID, patientId});
    return open.rows() > 0 ? open.value(0, 0).toInt() : 0;
}

// The infant's latest stay, or 0.
std::int32_t latestStay(Connection& cn, std::int32_t patientId) {
    // Unlike stayToReuse, this takes discharged stays too and ignores the account number, as an
    // update message adds no stay.
    const PgResult stay = cn.exec(QStringLiteral("select AdmitID from InfantAdmits where OrgID = $1 and PatientID = $2 "
                                                 "order by AdmitDate desc, AdmitTime desc, AdmitID desc limit 1"),
                                  {gOrgID, patientId});
    return stay.rows() > 0 ? stay.value(0, 0).toInt() : 0;
}

// Only what the message carries replaces what the chart holds.
void updateNames(Connection& cn, std::int32_t patientId, const NewInfantEntry& entry, const QDateTime& now) {
    // A blank name reaches the statement as Null and coalesce keeps the old one: an entry with
    // last name Smith and no first name changes the last name alone. The user and time are stamped
    // either way.
    cn.Execute(QStringLiteral("update Infants set LastName = coalesce($3, LastName), FirstName = coalesce($4, FirstName), "
                              "MiddleName = coalesce($5, MiddleName), UpdatedBy = $6, UpdatedOn = $7 "
                              "where OrgID = $1 and PatientID = $2"),
               {gOrgID, patientId, textOrNull(entry.lastName), textOrNull(entry.firstName), textOrNull(entry.middleName),
                textOrNull(gUserID), now});
}

// The message's sex, birth moment and birth order go into the chart where the
// message carries them; the user's corrections cover the names and the stay.
void writeBirthDemographics(Connection& cn, std::int32_t adtDataId, std::int32_t patientId, const QDateTime& now) {
    const QVariant user = textOrNull(gUserID);
    // A blank sex matches no row, so neither the code nor the stamp on Infants changes.
    cn.Execute(QStringLiteral("update Infants i set GenderCodeID = upper(btrim(m.Sex)), UpdatedBy = $4, UpdatedOn = $5 "
                              "from ADTData m where m.ADTDataID = $1 and m.OrgID = $2 and i.OrgID = $2 "
                              "and i.PatientID = $3 and nullif(btrim(m.Sex), '') is not null"),
               {adtDataId, gOrgID, patientId, user, now});
    // Nothing is inserted or updated unless the message has a birth date or a usable birth order.
    // On an existing row the time follows the date. With 03/05 14:10, order 1 on the chart, a
    // message with 03/06 and no time or order leaves 03/06, no time, order 1, so the old time is
    // not paired with a new date. A message with order 2 alone keeps 03/05 14:10. The case
    // expression keeps the integer cast away from text that is not a number.
    cn.Execute(QStringLiteral(
                   "insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime, BirthOrder, UpdatedBy, UpdatedOn) "
                   "select $2, $3, date_trunc('day', m.BirthDate), m.BirthTime, "
                   "case when btrim(m.BirthOrder) ~ '^[0-9]{1,4}$' then btrim(m.BirthOrder)::integer end, $4, $5 "
                   "from ADTData m where m.ADTDataID = $1 and m.OrgID = $2 "
                   "and (m.BirthDate is not null or btrim(m.BirthOrder) ~ '^[0-9]{1,4}$') "
                   "on conflict (OrgID, PatientID) do update set "
                   "BirthDate = coalesce(excluded.BirthDate, InfantLiveBirths.BirthDate), "
                   "BirthTime = case when excluded.BirthDate is not null then excluded.BirthTime "
                   "else InfantLiveBirths.BirthTime end, "
                   "BirthOrder = coalesce(excluded.BirthOrder, InfantLiveBirths.BirthOrder), "
                   "UpdatedBy = excluded.UpdatedBy, UpdatedOn = excluded.UpdatedOn"),
               {adtDataId, gOrgID, patientId, user, now});
}

} // namespace
} // namespace adt_transfer_detail

using namespace adt_transfer_detail;

// Checks without locking the row, so the answer can be out of date by the time the message is
// applied; ApplyAdmissionMessage asks again under its lock.
QString AdmissionMessageRefusal(std::int32_t adtDataId) { return refusalOf(DE1().CNN1, adtDataId); }

// Gives nullopt when the site has no such message. The texts are passed on untrimmed; blanks are
// removed where they are compared or stored.
std::optional<AdmissionMessage> ReadAdmissionMessage(std::int32_t adtDataId) {
    const PgResult row = DE1().CNN1.exec(
        QStringLiteral("select LastName, FirstName, MiddleName, MedRecID, HospitalID, AdmissionDate, AdmissionTime, "
                       "Trigger from ADTData where ADTDataID = $1 and OrgID = $2"),
        {adtDataId, gOrgID});
    if (row.rows() == 0) return std::nullopt;
    AdmissionMessage message;
    NewInfantEntry& e = message.entry;
    e.lastName = NullToString(row.value(0, 0));
    e.firstName = NullToString(row.value(0, 1));
    e.middleName = NullToString(row.value(0, 2));
    e.medicalRecordNumber = NullToString(row.value(0, 3));
    e.accountNumber = NullToString(row.value(0, 4));
    // A valid date without a time is taken as midnight, so 03/05 with a Null time becomes 03/05
    // 00:00. Without a valid date admitTime keeps its initial value, whatever time the message
    // holds.
    e.admitDate = row.value(0, 5).toDateTime().date();
    // A time without its date says nothing.
    if (e.admitDate.isValid() && !row.value(0, 6).isNull()) e.admitTime = row.value(0, 6).toDateTime().time();
    else if (e.admitDate.isValid()) e.admitTime = QTime(0, 0);
    message.trigger = NullToString(row.value(0, 7)).trimmed().toUpper();
    return message;
}

// Can be called without the review step, so it relies on no earlier check. Errors other than the
// two turned into refusals below leave as exceptions, before the commit.
AdmissionResult ApplyAdmissionMessage(std::int32_t adtDataId, const NewInfantEntry& entry) {
    Connection& cn = DE1().CNN1;
    LabTransaction transaction;
    AdmissionResult result;
    // The row lock makes two workstations take turns on one message: the second waits here, then
    // reads Reviewed as 2 and returns AlreadyTransferred instead of adding a second stay. The
    // transaction must be opened before this select, as the lock lasts no longer than its
    // transaction.
    const PgResult message = cn.exec(QStringLiteral("select Reviewed, Trigger from ADTData where ADTDataID = $1 and "
                                                    "OrgID = $2 for update"),
                                     {adtDataId, gOrgID});
    if (message.rows() == 0) return result;
    const QVariant reviewed = message.value(0, 0);
    if (!reviewed.isNull() && reviewed.toInt() == kDeleted) return {AdmissionApplied::Deleted};
    if (!reviewed.isNull() && reviewed.toInt() == kTransferred) return {AdmissionApplied::AlreadyTransferred};
    // Asked again because the message may have changed while the user was looking at the entry.
    if (QString why = refusalOf(cn, adtDataId); !why.isEmpty()) return {AdmissionApplied::Refused, 0, 0, why};
    // A number two infants hold names neither: the admission goes to no chart by it.
    if (QString why = SharedRecordNumberRefusal(cn, gOrgID, entry.medicalRecordNumber); !why.isEmpty())
        return {AdmissionApplied::Refused, 0, 0, why};
    // refusalOf has let through A01, A02 and A08 alone, so whatever is not an update takes the
    // path that may create an infant or a stay.
    const bool update = NullToString(message.value(0, 1)).trimmed().toUpper() == QLatin1String("A08");
    // One server time stamps the names, the birth data and the message alike.
    const QDateTime now = GetServerDateTime();

    std::int32_t patientId = infantOfRecordNumber(cn, entry.medicalRecordNumber);
    std::int32_t admitId = 0;
    // The infant found is held, as every writer of its rows holds it: one merged
    // away or deleted since it was found is told, nothing of the message kept.
    if (patientId != 0) {
        // The lock comes before the first write to the chart. Just the ChangedElsewhere error is
        // turned into a refusal the user can act on; others are rethrown.
        try {
            LockInfantRows(cn, gOrgID, patientId);
        } catch (const RuntimeError& e) {
            if (e.number() != dberr::ChangedElsewhere) throw;
            return {AdmissionApplied::Refused, 0, 0,
                    e.description() + QStringLiteral("  Transfer pressed again looks the record number up anew.")};
        }
    }
    // An update needs an existing infant and creates neither infant nor stay; if the infant has no
    // stay, admitId stays 0 and the outcome is still Done. Otherwise an unknown record number
    // creates infant and stay together, and a known one gets its names updated and a stay reused
    // or, failing that, added.
    try {
        if (update) {
            if (patientId == 0) return {AdmissionApplied::NoPatientToUpdate};
            updateNames(cn, patientId, entry, now);
            admitId = latestStay(cn, patientId);
        } else if (patientId == 0) {
            const NewInfantKeys keys = CreateInfantWithStay(entry);
            patientId = keys.patientId;
            admitId = keys.admitId;
        } else {
            updateNames(cn, patientId, entry, now);
            admitId = stayToReuse(cn, patientId, entry.accountNumber);
            if (admitId == 0) admitId = AddStayForInfant(patientId, entry);
        }
    } catch (const RuntimeError& e) {
        // The admission refused the stay: nothing of the message is kept.
        if (e.number() != kStayRefused) throw;
        // patientId is assigned after CreateInfantWithStay returns, so a 0 here on a message that
        // is not an update means that the creation itself was refused. Looking the number up again
        // then tells whether another infant now holds it.
        QString why = e.description();
        // A new infant whose record number another workstation stored meanwhile:
        // the next press finds that infant and adds the admission to it.
        if (!update && patientId == 0 && infantOfRecordNumber(cn, entry.medicalRecordNumber) != 0)
            why += QStringLiteral("  Another workstation has stored an infant with this record number meanwhile; "
                                  "Transfer pressed again adds this admission to that infant's chart.");
        return {AdmissionApplied::Refused, 0, 0, why};
    }
    writeBirthDemographics(cn, adtDataId, patientId, now);
    // Marked within the same transaction as the chart writes, so a message cannot count as
    // transferred without its data, nor the data be stored while the message stays open.
    cn.Execute(QStringLiteral("update ADTData set Reviewed = $2, UpdatedBy = $3, UpdatedOn = $4 where ADTDataID = $1 "
                              "and OrgID = $5"),
               {adtDataId, kTransferred, textOrNull(gUserID), now, gOrgID});
    transaction.commit();
    return {AdmissionApplied::Done, patientId, admitId};
}

// Success and the user's own cancel are silent. The reason is read for Refused alone, and the
// entry for NoPatientToUpdate alone, so callers may pass an empty entry with the other outcomes.
void ReportAdmissionNotApplied(const AdmissionResult& result, const NewInfantEntry& entry) {
    switch (result.outcome) {
    case AdmissionApplied::Done:
    case AdmissionApplied::Cancelled: return;
    case AdmissionApplied::Missing: MsgBox(QStringLiteral("This admission message no longer exists."), vbOKOnly); return;
    case AdmissionApplied::Deleted: MsgBox(QStringLiteral("This admission has been deleted."), vbOKOnly); return;
    case AdmissionApplied::AlreadyTransferred:
        MsgBox(QStringLiteral("This admission has already been transferred to a patient."), vbOKOnly);
        return;
    case AdmissionApplied::Refused:
        MsgBox(QStringLiteral("This admission message cannot be transferred: ") + result.reason, vbOKOnly);
        return;
    case AdmissionApplied::NoPatientToUpdate:
        MsgBox(QStringLiteral("No patient with the medical record number '%1' was found to update.")
                   .arg(entry.medicalRecordNumber.trimmed()),
               vbOKOnly);
        return;
    }
}

// No transaction or lock is held while review runs, so a user who takes long blocks nobody; in
// return the state is checked anew when the message is applied. Every outcome but Done and
// Cancelled has been shown to the user by the time this returns.
AdmissionResult TransferAdmissionMessage(std::int32_t adtDataId, const std::function<bool(NewInfantEntry&)>& review) {
    std::optional<AdmissionMessage> message = ReadAdmissionMessage(adtDataId);
    if (!message) {
        ReportAdmissionNotApplied({AdmissionApplied::Missing}, {});
        return {AdmissionApplied::Missing};
    }
    // Refused before the user is asked to look at an entry that cannot be stored.
    if (QString why = AdmissionMessageRefusal(adtDataId); !why.isEmpty()) {
        const AdmissionResult refused{AdmissionApplied::Refused, 0, 0, why};
        ReportAdmissionNotApplied(refused, message->entry);
        return refused;
    }
    // An empty review function skips this step and the message is applied as read. Otherwise
    // review edits the entry in place, and those edits are what gets applied; a false answer ends
    // the transfer before anything is written.
    if (review && !review(message->entry)) return {AdmissionApplied::Cancelled};
    const AdmissionResult result = ApplyAdmissionMessage(adtDataId, message->entry);
    ReportAdmissionNotApplied(result, message->entry);
    return result;
}

} // namespace tavrel

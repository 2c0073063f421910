/*
 * Finds the hospital stay that a dated entry belongs to and tells whether a stay has been
 * discharged, next to some small helpers for merge reports, note preferences, ages and open
 * windows. GetAdmitIDForDateTime runs the query that OpenStayAtRead builds and, for reminders and
 * tasks only, falls back to the nearest fitting stay. The database work is scoped by the globals
 * gOrgID and gUserID, which must be set before these calls. Writing a merge report row also needs
 * the shared merge recordset to be open already.
 */
#include "core/StayLookups.h"
#include "data/modDBFunctions.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/modRecordSetFunctions.h"
#include "data/RuntimeError.h"

#include <QApplication>
#include <QWidget>

namespace tavrel {

namespace {

const QString kStayModule = QStringLiteral("Module1");

const QString kMergeTruncationNote = QStringLiteral(
    "(Note: some text on this message has been truncated due to length. Refer to the source and target fields "
    "for the full text of those fields.)");
constexpr qsizetype kMergeMessageLimit = 8000;
// Must leave room for the lead and the note: 7800 kept, 5 for " ... " and 140 for the note make
// 7945, within the 8000 limit.
constexpr qsizetype kMergeMessageKept = 7800;

// Drops any time of day. Null, unset and other types give an invalid date, which AgeInYears
// answers with 0.
QDate ageDateOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    switch (value.typeId()) {
    case QMetaType::QDate: return value.toDate();
    case QMetaType::QDateTime: return value.toDateTime().date();
    case QMetaType::QString: return parseIsoDateTime(value.toString()).date();
    default: return {};
    }
}

} // namespace

// Builds the statement and its values without running it, in the order of $1 to $3.
std::pair<QString, QVariantList> OpenStayAtRead(std::int32_t patientID, const QDateTime& dataDate,
                                                const QDateTime& dataTime) {
    const QTime time = dataTime.time();
    // The stay search counts the observation at its whole minute.
    const QDateTime atMinute = makeDateTime(dataDate.date(), QTime(time.hour(), time.minute()));
    // Both ends are inclusive, and a stay without a discharge date has no upper end. An entry at
    // 14:30:45 is searched as 14:30, so it still falls in a stay discharged at 14:30.
    return {QStringLiteral("Select AdmitID from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
                           "and dbo.CombineDateTime(AdmitDate, AdmitTime) <= $3 and (DischargeDate is null or "
                           "dbo.CombineDateTime(DischargeDate, DischargeTime) >= $3)"),
            {gOrgID, patientID, atMinute}};
}

// Returns 0 when no stay fits, so callers must treat 0 as no stay.
double GetAdmitIDForDateTime(std::int32_t patientID, const QDateTime& dataDate, const QDateTime& dataTime,
                             const QString& rowKind) {
    const QTime time = dataTime.time();
    {
        const auto [sql, values] = OpenStayAtRead(patientID, dataDate, dataTime);
        auto rs = OpenReadOnly(sql, values);
        if (!rs->eof()) return (*rs)["AdmitID"].toDouble();
    }

    const QString kind = rowKind.toLower();
    // Other kinds of row must fall inside a stay and are not given a nearby one.
    if (kind != QLatin1String("reminder") && kind != QLatin1String("tasks")) return 0;

    // Reminders and tasks may be dated outside every stay: take the latest stay
    // admitted by then, else the earliest.
    auto rs = OpenReadOnly(
        QStringLiteral("select ListInfantHospitalStays.*, dbo.CombineDateTime(AdmitDate, AdmitTime) as AdmitDateTime "
                       "from ListInfantHospitalStays where PatientID = $1 AND OrgID = $2 "
                       "order by dbo.CombineDateTime(AdmitDate, AdmitTime) desc nulls last"),
        {patientID, gOrgID});
    const long stays = rs->RecordCount();
    if (stays == 0) return 0;
    // A lone stay is taken whatever its dates.
    if (stays == 1) return (*rs)["AdmitID"].toDouble();
    // Keeps the seconds, unlike the search above.
    const QDateTime moment = makeDateTime(dataDate.date(), time);
    for (; !rs->eof(); rs->MoveNext()) {
        const QVariant admitted = (*rs)["AdmitDateTime"].Value();
        // Rows run from latest to earliest, so the first match is the latest stay admitted by
        // then. With stays from 1 March and 1 June and an entry of 10 May, June is skipped and
        // March returned.
        if (!admitted.isNull() && admitted.toDateTime() <= moment) return (*rs)["AdmitID"].toDouble();
    }
    // The loop has run past the end, so the cursor must be put back on a row before AdmitID is
    // read.
    rs->MoveLast();
    return (*rs)["AdmitID"].toDouble();
}

// Open means only that no discharge row exists: dates are not looked at, and an unknown admitID
// counts as open.
bool AdmitStayOpen(std::int32_t patientID, double admitID) {
    // Also the answer if the guarded body ends before the query result is read and RunGuarded
    // returns.
    bool open = true;
    RunGuarded(kStayModule, QStringLiteral("AdmitStayOpen"), [&] {
        RecordsetVar rs;
        OpenRecordset(rs, {});
        rs->Open(QStringLiteral(" SELECT 1 \r\n FROM   InfantDischarges \r\n WHERE  PatientID = $1\r\n"
                                "        AND AdmitID = $2::double precision\r\n        AND OrgID = $3"),
                 {patientID, admitID, gOrgID});
        open = rs->eof();
        CloseRecordset(rs);
    });
    return open;
}

// `message` is the caller's own string, so a text that is too long is shortened there as well.
void WriteMergeReportRecord(const QString& tableName, QString& message) {
    RunGuarded(kStayModule, QStringLiteral("WriteMergeReportRecord"), [&] {
        if (!MergeReportRecordset) raiseError(err::ObjectVariableNotSet);
        Recordset& rs = *MergeReportRecordset;
        rs.AddNew();
        rs["OrgID"] = gOrgID;
        rs["UserID"] = gUserID;
        rs["ReportDateTime"] = MergeRunDateTime.isValid() ? QVariant(MergeRunDateTime) : QVariant();
        rs["TableName"] = tableName;
        // The end of the message is kept and its beginning dropped: of 9000 characters the first
        // 1200 go.
        if (message.size() > kMergeMessageLimit)
            message = QStringLiteral(" ... ") + message.right(kMergeMessageKept) + kMergeTruncationNote;
        rs["MergeMessage"] = message;
        rs["MergeHistoryID"] = CurrentMergeHistoryID;
        rs.Update();
    });
}

// Writes fixed starting values for the current user and reads nothing back. It neither adds nor
// moves to a row itself.
void GetUserNotePreferences() {
    Recordset& rs = DE1().rs(QStringLiteral("UserPreferences"));
    rs["UserID"] = gUserID;
    rs["PrintName"] = false;
    rs["PrintTimeOnNote"] = true;
    rs["BillingEnabled"] = false;
    rs.Update();
}

// Counts completed years. A 0 can also mean that one of the dates was unusable, and a second date
// before the first gives a negative number.
std::int16_t AgeInYears(const QVariant& firstDate, const QVariant& secondDate) {
    const QDate first = ageDateOf(firstDate);
    const QDate second = ageDateOf(secondDate);
    if (!first.isValid() || !second.isValid()) return 0;
    int years = second.year() - first.year();
    // A day missing from the month rolls into the next: 29 February is 1 March in a common year.
    const QDate anniversary = QDate(second.year(), first.month(), 1).addDays(first.day() - 1);
    // The year difference is one too many until the anniversary is reached: 15 June 2000 to 14
    // June 2010 gives 10, then 9.
    if (second < anniversary) --years;
    return static_cast<std::int16_t>(years);
}

bool IsFormLoaded(const QString& formName) {
    // A window without an object name has an empty one, so an empty formName would match it.
    if (formName.isEmpty()) return false;
    const auto windows = QApplication::topLevelWidgets();
    // Visibility is not tested, so a hidden top-level window counts as loaded.
    for (const QWidget* w : windows)
        if (w->objectName().compare(formName, Qt::CaseInsensitive) == 0) return true;
    return false;
}

void DoNothingWithArguments(const QVariant&, const QVariant&, const QVariant&, const QVariant&, const QVariant&) {}

} // namespace tavrel

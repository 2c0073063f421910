#include "calc/CalcCommon.h"
#include "calc/modFeedingMilestones.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

namespace tavrel {
namespace {

void writeDay(ExtractContext& c, std::int32_t day) {
    if (day != -1) c.write(QString::number(day));
}

QString episodeMoment(const QDateTime& moment) { return moment.toString(QStringLiteral("MM/dd/yy hh:mm")); }

} // namespace

void WriteFeedingsFullDay(ExtractContext& c) {
    writeDay(c, GetFirstEnteralOnlyDay(c.patientID, c.flowsheetDayOffset, c.birthFlowsheetDate));
}

void WritePOFeedingsDayFull(ExtractContext& c) { writeDay(c, GetPOFeedingShareDay(c.patientID, c.birthFlowsheetDate, 1)); }

void WritePOFeedingsDayHalf(ExtractContext& c) {
    writeDay(c, GetPOFeedingShareDay(c.patientID, c.birthFlowsheetDate, 0.5));
}

void WritePONGFirstFeedingDOL(ExtractContext& c) {
    const QDate born = c.column("BirthDate").toDate();
    if (born.isValid()) writeDay(c, GetFirstIntakeDay(c.patientID, born));
}

void WriteNPOdays(ExtractContext& c) { c.write(QString::number(CountNPODays(c.patientID, c.flowsheetDayOffset))); }

void WriteNPOepisodes(ExtractContext& c) {
    auto stay = OpenReadOnly(QStringLiteral("select AdmitDate, AdmitTime, DischargeDate, DischargeTime from "
                                            "ListInfantHospitalStays where OrgID = $1 and PatientID = $2 order by "
                                            "dbo.CombineDateTime(AdmitDate, AdmitTime) desc limit 1"),
                             {gOrgID, c.patientID});
    if (stay->eof()) return;
    // An entry counts once for each classification of its formula other
    // than "same as NPO", and once when the formula has none.
    auto feeds = OpenReadOnly(QStringLiteral("select dbo.CombineDateTime(DataDate, DataTime) as EntryDateTime from "
                                             "ListIntakes left join (select * from CodeClassifications where "
                                             "CodeType = 'Formulas') as Classifiers on ListIntakes.DietID = "
                                             "Classifiers.CodeValue where OrgID = $1 and PatientID = $2 and Revised "
                                             "= 0 and (Amount > 0 or BreastMinutes > 0) and (CodeClassifierID is "
                                             "null or CodeClassifierID <> 'SAMEASNPO') order by 1"),
                              {gOrgID, c.patientID});
    if (feeds->RecordCount() < 2) return;
    const auto episode = [&c](const QDateTime& from, const QDateTime& to) {
        QDomElement e = c.doc->createElement(c.name);
        QDomElement infant = c.infantNode;
        infant.appendChild(e);
        c.append(e, QStringLiteral("InfantID"), QString::number(c.patientID));
        c.append(e, QStringLiteral("StartDateTime"), episodeMoment(from));
        c.append(e, QStringLiteral("EndDateTime"), episodeMoment(to));
    };
    constexpr qint64 kHalfDayMs = 12 * 3600 * 1000;
    QDateTime previous = (*feeds)["EntryDateTime"].Value().toDateTime();
    for (feeds->MoveNext(); !feeds->eof(); feeds->MoveNext()) {
        const QDateTime entry = (*feeds)["EntryDateTime"].Value().toDateTime();
        if (previous.msecsTo(entry) > kHalfDayMs) episode(previous, entry);
        previous = entry;
    }
    const QVariant dischargeDate = (*stay)["DischargeDate"].Value();
    const QDateTime end = dischargeDate.isNull()
                              ? GetServerDateTime()
                              : CombineMoment(dischargeDate.toDateTime(), (*stay)["DischargeTime"].Value().toDateTime());
    if (previous.msecsTo(end) > kHalfDayMs) episode(previous, end);
}

} // namespace tavrel

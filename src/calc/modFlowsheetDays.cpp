/*
 * Turns nursing entries into days per infant: it lists or counts the distinct days on which an
 * entry carries one of a set of flowsheet codes. A caller first gets the code list from
 * GetDataPointTranslations and passes it on; checkedCodes tests it before it is bound to a
 * statement. The statements work on many infants at once, and the single-infant functions wrap
 * their ID in a list and pick their own entry from the result. Day lists come back through
 * dayListsOf, then countDays or CountDayRuns reduces them to a number.
 */
#include "calc/modFlowsheetDays.h"

#include "calc/CalcCommon.h"
#include "core/CodeKeys.h"
#include "core/Globals.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"

#include <algorithm>

namespace tavrel {
namespace {

// A code list as the translations give it, checked to hold whole numbers
// only; it is bound as one text and split by the server.
QString checkedCodes(const QString& codes) {
    // An empty list splits into one empty piece, which is no number, so it is refused just as
    // "12,,14" or "12,x" is. Blanks around a code are allowed.
    for (const QString& code : codes.split(u',')) {
        bool ok = false;
        code.trimmed().toInt(&ok);
        if (!ok)
            throw RuntimeError(err::TypeMismatch, QStringLiteral("The flowsheet code list ") + codes +
                                                      QStringLiteral(" holds something other than codes."));
    }
    // The text goes back unchanged, blanks included; only its form has been tested.
    return codes;
}

// The codes of the list bound at the placeholder, one row each.
QString codeArray(const QString& placeholder) {
    // Only the placeholder's name enters the SQL text, while the codes themselves travel as a
    // bound value. The result is a subquery without its parentheses, which the caller has to put
    // around it.
    return QStringLiteral("select FSCodeID from dbo.BuildNrsChildTable('', ") + placeholder + QStringLiteral("::text)");
}

// The rows' days (second column) by infant (first column), in the rows' order.
InfantDayLists dayListsOf(const QString& sql, const QVariantList& values) {
    // The first column must be the infant and the second the day, because both are read by
    // position. A null day becomes an invalid QDate and stays in the list. Nothing is sorted or
    // made distinct here, so the statement has to do both where it matters.
    auto rs = OpenReadOnly(sql, values);
    InfantDayLists days;
    for (; !rs->eof(); rs->MoveNext()) days[(*rs)[0].Value().toInt()] << (*rs)[1].Value().toDate();
    return days;
}

// Days that are days: a count of distinct days leaves out an entry without a date.
std::int32_t countDays(const QList<QDate>& days) {
    // Leaving out the invalid dates gives the same figure as count(distinct ...) in SQL, which
    // ignores nulls. A list of two dates and one null day counts as 2.
    return static_cast<std::int32_t>(std::count_if(days.begin(), days.end(), [](const QDate& d) { return d.isValid(); }));
}

// Lets the single-infant functions share the statement written for many infants, so both forms
// follow the same rules.
std::vector<std::int32_t> one(std::int32_t patientID) { return {patientID}; }

} // namespace

// The category narrows the codes to one kind of flowsheet field, so one data point can have a
// separate list for each category.
QString GetDataPointTranslations(const QString& dataPointCode, const QString& category) {
    // The data point is one code whatever blanks surround it and whatever its letter case.
    auto rs = OpenReadOnly(QStringLiteral("select NursingFlowsheetCodeID from DataPointTranslations where ") +
                               SameCodeKey(QStringLiteral("DataPointCodeID"), 1) + QStringLiteral(" and CategoryID = $2"),
                           {dataPointCode, category});
    QStringList codes;
    for (; !rs->eof(); rs->MoveNext()) codes << VbText((*rs)[0].Value());
    // The fallback keeps the result from ever being empty. An empty list would make checkedCodes
    // throw, whereas this one passes as a whole number.
    return codes.isEmpty() ? QStringLiteral("-99999") : codes.join(u',');
}

QList<QDate> ListLineDays(std::int32_t patientID, const QString& ivSiteCodes, const QString& woundSiteCodes,
                          double shift) {
    // An infant without a line day is missing from the hash, and value() then gives an empty list.
    return ListLineDays(one(patientID), ivSiteCodes, woundSiteCodes, shift).value(patientID);
}

InfantDayLists ListLineDays(const std::vector<std::int32_t>& patients, const QString& ivSiteCodes,
                            const QString& woundSiteCodes, double shift) {
    // Both halves of the statement use the same shift, $3, but each takes the moment from its own
    // entry table.
    const QString day = FlowsheetDayExpr(QStringLiteral("$3"), QStringLiteral("NrsIVEntries.DataDate"),
                                         QStringLiteral("NrsIVEntries.DataTime"));
    const QString woundDay = FlowsheetDayExpr(QStringLiteral("$3"), QStringLiteral("NrsWounds.DataDate"),
                                              QStringLiteral("NrsWounds.DataTime"));
    // The union drops duplicates within and across its halves: an infant with two IV entries and a
    // wound entry on one flowsheet day gets one row for it. An entry counts only when both it and
    // its parent row, NrsIVs or NrsNursingCares, have Revised = 0. The order by numbers apply to
    // the whole union, so each infant's days come out ascending.
    return dayListsOf(
        QStringLiteral("select NrsIVEntries.PatientID, ") + day +
            QStringLiteral(" as FlowsheetDate from NrsIVEntries cross join lateral dbo.BuildNrsChildTable('IVSite', "
                           "InternalSite) codes join NrsIVs on NrsIVEntries.NrsIVsID = NrsIVs.NrsIVsID and "
                           "NrsIVs.OrgID = NrsIVEntries.OrgID where NrsIVEntries.OrgID = $1 and "
                           "NrsIVEntries.PatientID = any($2::int[]) and NrsIVEntries.Revised = 0 and NrsIVs.Revised = "
                           "0 and codes.FSCodeID in (") +
            codeArray(QStringLiteral("$4")) + QStringLiteral(") union select NrsWounds.PatientID, ") + woundDay +
            QStringLiteral(" from NrsWounds cross join lateral dbo.BuildNrsChildTable('WoundSite', InternalLocation) "
                           "codes join NrsNursingCares on NrsWounds.NrsNursingCaresID = "
                           "NrsNursingCares.NrsNursingCaresID and NrsNursingCares.OrgID = NrsWounds.OrgID where "
                           "NrsWounds.OrgID = $1 and NrsWounds.PatientID = any($2::int[]) and NrsWounds.Revised = 0 "
                           "and NrsNursingCares.Revised = 0 and codes.FSCodeID in (") +
            codeArray(QStringLiteral("$5")) + QStringLiteral(") order by 1, 2"),
        {gOrgID, PatientIdArray(patients), shift, checkedCodes(ivSiteCodes), checkedCodes(woundSiteCodes)});
}

double CountLineDays(std::int32_t patientID, const QString& ivSiteCodes, const QString& woundSiteCodes, double shift) {
    // The list is already distinct, so its length is the count.
    return double(ListLineDays(patientID, ivSiteCodes, woundSiteCodes, shift).size());
}

std::int32_t CountStoolTypeDays(std::int32_t patientID, const QString& stoolTypeCodes, double shift) {
    return countDays(ListStoolTypeDays(one(patientID), stoolTypeCodes, shift).value(patientID));
}

std::int32_t CountStoolTypeRuns(std::int32_t patientID, const QString& stoolTypeCodes, double shift) {
    // Uses the same list as CountStoolTypeDays, but neighbouring days fall together: days 3, 4 and
    // 6 are three days and two runs.
    return CountDayRuns(ListStoolTypeDays(one(patientID), stoolTypeCodes, shift).value(patientID));
}

InfantDayLists ListStoolTypeDays(const std::vector<std::int32_t>& patients, const QString& stoolTypeCodes,
                                 double shift) {
    // An entry joins once for each of its codes that matches, so distinct is needed to keep one
    // row per infant and day. The rows have no set order, which is fine because CountDayRuns sorts
    // for itself.
    return dayListsOf(QStringLiteral("select distinct PatientID, ") + FlowsheetDayExpr(QStringLiteral("$3")) +
                          QStringLiteral(" from NrsOutputs cross join lateral dbo.BuildNrsChildTable('StoolType', "
                                         "InternalStoolType) codes where NrsOutputs.OrgID = $1 and PatientID = "
                                         "any($2::int[]) and Revised = 0 and codes.FSCodeID in (") +
                          codeArray(QStringLiteral("$4")) + u')',
                      {gOrgID, PatientIdArray(patients), shift, checkedCodes(stoolTypeCodes)});
}

std::int32_t CountTempEnvDays(std::int32_t patientID, const QString& environmentCodes, double shift) {
    // The grouped statement returns no row for an infant without a matching entry; the default
    // turns that into 0.
    return CountTempEnvDays(one(patientID), environmentCodes, shift).value(patientID, 0);
}

QHash<std::int32_t, std::int32_t> CountTempEnvDays(const std::vector<std::int32_t>& patients,
                                                   const QString& environmentCodes, double shift) {
    // Here the server does the counting, since no caller needs the days themselves. An entry with
    // several matching codes still adds its day once.
    auto rs = OpenReadOnly(QStringLiteral("select PatientID, count(distinct ") + FlowsheetDayExpr(QStringLiteral("$3")) +
                               QStringLiteral(") from NrsVitals1 cross join lateral dbo.BuildNrsChildTable('TempEnv', "
                                              "InternalTempEnvID) codes where NrsVitals1.OrgID = $1 and PatientID = "
                                              "any($2::int[]) and Revised = 0 and codes.FSCodeID in (") +
                               codeArray(QStringLiteral("$4")) + QStringLiteral(") group by PatientID"),
                           {gOrgID, PatientIdArray(patients), shift, checkedCodes(environmentCodes)});
    QHash<std::int32_t, std::int32_t> counts;
    // The server's count is a 64-bit number and is narrowed to the 32 bits of the result.
    for (; !rs->eof(); rs->MoveNext())
        counts.insert((*rs)[0].Value().toInt(), static_cast<std::int32_t>((*rs)[1].Value().toLongLong()));
    return counts;
}

std::int32_t CountGuaiacPositiveDays(std::int32_t patientID) {
    return countDays(ListGuaiacPositiveDays(one(patientID)).value(patientID));
}

std::int32_t CountGuaiacPositiveRuns(std::int32_t patientID) {
    return CountDayRuns(ListGuaiacPositiveDays(one(patientID)).value(patientID));
}

InfantDayLists ListGuaiacPositiveDays(const std::vector<std::int32_t>& patients) {
    // These are calendar days taken straight from DataDate, so no day shift applies. A null count
    // or volume fails its comparison, so an entry needs at least one of the two above zero.
    return dayListsOf(QStringLiteral("select distinct PatientID, DataDate::date from FluidNutrition where "
                                     "(StoolsCount > 0 or StoolsVolume > 0) and Guaic = 'Positive' and OrgID = $1 and "
                                     "PatientID = any($2::int[])"),
                      {gOrgID, PatientIdArray(patients)});
}

// The list is taken by value so that sorting leaves the caller's copy alone. It must hold distinct
// days: a repeated day is not the day after itself and would start another run.
std::int32_t CountDayRuns(QList<QDate> days) {
    std::sort(days.begin(), days.end());
    // A start value far before the data, so that the first day opens a run.
    QDate previous(1960, 1, 1);
    std::int32_t runs = 0;
    for (const QDate& d : days) {
        // For 3, 4 and 6 May, the 3rd opens a run, the 4th continues it and the 6th opens the
        // second. An invalid date sorts first and counts as a run of its own.
        if (d != previous.addDays(1)) ++runs;
        previous = d;
    }
    return runs;
}

} // namespace tavrel

/*
 * Finds the worst early values after admission, such as the lowest blood pressure, pH and
 * temperature, and the urine output. Most points go through lowest, which runs one query per
 * column over the 12 hours from the latest admission. The PaO2/FiO2 ratio and the urine output
 * come from calculation functions instead. The nursing flowsheet setting chooses between the
 * flowsheet tables and the vital signs for pressure and temperature.
 */
#include "calc/CalcCommon.h"
#include "calc/modRespiratoryDays.h"
#include "calc/modStayCounters.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

#include <optional>

namespace tavrel {
namespace {

// The lowest value of one column among the infant's entries from the latest
// admission to 12 hours after it (an earlier stay's entries do not count);
// none when there is no value.
std::optional<double> lowest(ExtractContext& c, const char* expression, const char* table, const char* tail) {
    // The expression, table and tail are spliced into the SQL as they stand, so they have to be
    // fixed text from the code. The tail follows a finished condition and therefore starts with "
    // and " or is empty. Both ends of the window are included.
    const InfantRows::Range rows = c.rows(
        QStringLiteral("select Entries.PatientID, min(") + QString::fromLatin1(expression) +
        QStringLiteral(") as Lowest from ") + QString::fromLatin1(table) +
        QStringLiteral(" as Entries join (select distinct on (PatientID) PatientID, coalesce(dbo.CombineDateTime("
                       "AdmitDate, AdmitTime), AdmitDate) as WindowStart, coalesce(dbo.CombineDateTime(AdmitDate, "
                       "AdmitTime), AdmitDate) + interval '12 hours' as WindowEnd from "
                       "ListInfantHospitalStays where OrgID = $1 and PatientID = any($2::int[]) order by PatientID, "
                       "dbo.CombineDateTime(AdmitDate, AdmitTime) desc) as Latest on Latest.PatientID = "
                       "Entries.PatientID where Entries.OrgID = $1 and dbo.CombineDateTime(DataDate, DataTime) between "
                       "Latest.WindowStart and Latest.WindowEnd") +
        QString::fromLatin1(tail) + QStringLiteral(" group by Entries.PatientID"));
    // No entries in the window give no row, because of the grouping, while entries without the
    // measure give a row with a Null minimum. Both cases end as none.
    if (rows.empty()) return std::nullopt;
    const QVariant value = rows.front()["Lowest"];
    if (value.isNull()) return std::nullopt;
    return value.toDouble();
}

} // namespace

// Formats a number with at most the given decimals, trailing zeros cut and commas between
// thousands: 1234567.5 with two decimals goes from "1234567.50" to "1234567.5" and then to
// "1,234,567.5". The callers below ask for one or two decimals, so there is a point to split at.
QString ExtractPatternText(double value, int decimals) {
    const double rounded = RoundHalfEven(value, decimals);
    QString digits = QString::number(rounded, 'f', decimals);
    while (digits.endsWith(u'0') && digits.contains(u'.')) digits.chop(1);
    const qsizetype point = digits.indexOf(u'.');
    QString whole = digits.left(point);
    const QString fraction = digits.mid(point);
    const bool negative = whole.startsWith(u'-');
    // The sign is set aside while the commas go in. Left in place it would count as a digit, and
    // -123456 would come out as "-,123,456".
    if (negative) whole.remove(0, 1);
    // Works from the right, so an inserted comma does not move the positions still to come.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, u',');
    return (negative ? QStringLiteral("-") : QString()) + whole + fraction;
}

void WriteLowestMeanBP(ExtractContext& c) {
    if (!gNursingFlowsheetEnabled) {
        if (const auto mean = lowest(c, "BPMean", "Vitals", "")) c.write(ExtractValueText(*mean));
        return;
    }
    std::optional<std::int32_t> low;
    for (const char* column : {"CuffMean", "ArtMean", "UACMean"}) {
        const auto value = lowest(c, column, "NrsVitals1", " and Revised = 0");
        if (!value) continue;
        // Each source is rounded half to even before the comparison, so 32.5 counts as 32.
        const auto whole = std::int32_t(RoundHalfEven(*value, 0));
        if (!low || whole < *low) low = whole;
    }
    if (low) c.write(QString::number(*low));
}

void WriteLowestPH(ExtractContext& c) {
    if (const auto ph = lowest(c, "Ph", "NrsBloodGases", " and Type = 'ABG'")) c.write(ExtractValueText(*ph));
}

void WriteLowestTemp(ExtractContext& c) {
    // On the flowsheet the axillary temperature of an entry counts only where its unspecified one
    // is Null. The minimum is then taken over those choices.
    const auto temp = gNursingFlowsheetEnabled
                          ? lowest(c, "coalesce(TempPTUnspecified, TempPTAxillary)", "NrsVitals1", " and Revised = 0")
                          : lowest(c, "Tempr", "Vitals", "");
    if (temp) c.write(ExtractValueText(*temp));
}

void WriteLowestPaFiRatio(ExtractContext& c) {
    const double ratio = GetLowestPaFiRatio(c.patientID, c.stayStart, c.stayStart.addSecs(12 * 3600));
    // A ratio of -1 means none was found and is not written.
    if (ratio != -1) c.write(ExtractPatternText(ratio, 2));
}

void WriteUrineOverFirst12hrsPostAdmit(ExtractContext& c) {
    // Computed for the whole batch under this key. An infant without a result gets no value, which
    // differs from a written zero.
    const auto urine = c.perBatch<QHash<std::int32_t, double>>(
        QStringLiteral("urine after admission"), [](const auto& patients) { return GetUrineOutputAfterAdmit(patients); });
    if (urine) c.write(ExtractPatternText(*urine, 1));
}

} // namespace tavrel

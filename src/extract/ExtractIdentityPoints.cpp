/*
 * Writes the descriptive data points of an infant: identity, birth, mother, race and discharge
 * disposition. Most are plain copies of a column of the infant row and share WriteColumnDataPoint,
 * which finds its column by the data point's code. The others combine several columns or read rows
 * of their own through the context. A point with nothing to tell mostly writes no value, but the
 * parity text is written in every case.
 */
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

namespace tavrel {
namespace {

// A data point that copies one column of the infant row: written when the
// column is not Null, or, for texts, when it is not blank.
struct ColumnPoint {
    const char* code;
    const char* column;
    // When set, a text of blanks alone counts as missing. Without it only Null does, so a zero
    // score is still written.
    bool textMustShow;
};

constexpr ColumnPoint kColumnPoints[] = {
    {"Apgar1Min", "ApgarScore1Min", false},
    {"Apgar5Min", "ApgarScore5Min", false},
    {"Apgar10Min", "ApgarScore10Min", false},
    {"DateOfBirth", "BirthDate", false},
    {"GestAgeBirth", "GestationalAgeWeeks", false},
    {"MomAge", "MotherAge", false},
    {"MomGravida", "Pregnancies", false},
    {"BirthDeliveryMethod", "UltimateDeliveryMethod", true},
    {"Firstname", "Firstname", true},
    {"MiddleName", "MiddleName", true},
    {"LastName", "LastName", true},
    {"Gender", "GenderName", true},
    {"MRN", "InfantMedRecordNum", true},
    {"MomMaritalStat", "MaritalStatusDescription", true},
};

} // namespace

void WriteColumnDataPoint(ExtractContext& c) {
    for (const ColumnPoint& p : kColumnPoints) {
        // A code that is not in the table falls through the loop and writes nothing, so a new
        // plain column point needs an entry here.
        if (c.code != QLatin1String(p.code)) continue;
        const QVariant value = c.column(p.column);
        if (value.isNull()) return;
        if (p.textMustShow && value.toString().trimmed().isEmpty()) return;
        c.write(ExtractValueText(value));
        return;
    }
}

void WriteMomParity(ExtractContext& c) {
    QStringList parts;
    for (const char* column : {"FullTerms", "Prematures", "Abortions", "LivingChildren"}) {
        const QVariant value = c.column(column);
        // A Null count becomes a single space to keep the four positions apart: 2, 0, Null and 1
        // give "2-0- -1". Dropping it would shift the later counts to the left.
        parts << (value.isNull() ? QStringLiteral(" ") : ExtractValueText(value));
    }
    c.write(parts.join(u'-'));
}

void WriteSingleMutli(ExtractContext& c) {
    const QVariant births = c.column("OutOfTotalBirths");
    if (births.isNull()) return;
    // Two or more births give "Multiple", while 1 and also 0 give "Singleton".
    c.write(births.toInt() > 1 ? QStringLiteral("Multiple") : QStringLiteral("Singleton"));
}

void WriteRace(ExtractContext& c) {
    QString text;
    for (const InfantRows::Row row :
         c.rows(QStringLiteral("select PatientID, RaceName from InfantRaces left join Races on "
                               "InfantRaces.InfantRaceCodeID = Races.RaceID where InfantRaces.OrgID = $1 and "
                               "PatientID = any($2::int[]) order by PatientID, InfantRaceCodeID"))) {
        // A race code without a name adds nothing.
        const QString name = NullToString(row["RaceName"]);
        if (name.isEmpty()) continue;
        // The separator goes in only after a first name has been found, so skipped rows leave no
        // stray commas. The order is that of the race codes, not of the names.
        text = text.isEmpty() ? name : text + QStringLiteral(", ") + name;
    }
    if (!text.isEmpty()) c.write(text);
}

void WriteDischargeDispo(ExtractContext& c) {
    // An infant still in hospital has no disposition yet.
    for (const InfantRows::Row stay : c.staysLatestFirst())
        if (stay["DischargeDate"].isNull()) return;
    // The distinct on with this ordering keeps one detail row per infant, chosen by discharge
    // date.
    const InfantRows::Range latest =
        c.rows(QStringLiteral("select distinct on (PatientID) * from ListInfantDischargeDetail where OrgID = $1 and "
                              "PatientID = any($2::int[]) order by PatientID, DischargeDate desc"));
    if (latest.empty()) return;
    const InfantRows::Row row = latest.front();
    // The code and a space come first, then the names one after another with no separator between
    // them. Null names add nothing.
    QString text = ExtractValueText(row["DischargeDispositionCodeID"]) + u' ';
    for (const char* column : {"OtherAgencyName", "LongTermProviderName", "HospitalName", "DeptName"})
        text += NullToString(row[column]);
    c.write(text);
}

} // namespace tavrel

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
        parts << (value.isNull() ? QStringLiteral(" ") : ExtractValueText(value));
    }
    c.write(parts.join(u'-'));
}

void WriteSingleMutli(ExtractContext& c) {
    const QVariant births = c.column("OutOfTotalBirths");
    if (births.isNull()) return;
    c.write(births.toInt() > 1 ? QStringLiteral("Multiple") : QStringLiteral("Singleton"));
}

void WriteRace(ExtractContext& c) {
    auto rows = OpenReadOnly(QStringLiteral("select RaceName from InfantRaces left join Races on "
                                            "InfantRaces.InfantRaceCodeID = Races.RaceID where InfantRaces.OrgID = "
                                            "$1 and PatientID = $2"),
                             {gOrgID, c.patientID});
    QString text;
    for (; !rows->eof(); rows->MoveNext()) {
        // A race code without a name adds nothing.
        const QString name = NullToString((*rows)["RaceName"].Value());
        if (name.isEmpty()) continue;
        text = text.isEmpty() ? name : text + QStringLiteral(", ") + name;
    }
    if (!text.isEmpty()) c.write(text);
}

void WriteDischargeDispo(ExtractContext& c) {
    // An infant still in hospital has no disposition yet.
    if (!OpenReadOnly(QStringLiteral("select AdmitID from ListInfantHospitalStays where OrgID = $1 and PatientID = "
                                     "$2 and DischargeDate is null limit 1"),
                      {gOrgID, c.patientID})
             ->eof())
        return;
    auto latest = OpenReadOnly(QStringLiteral("select * from ListInfantDischargeDetail where OrgID = $1 and "
                                              "PatientID = $2 order by DischargeDate desc limit 1"),
                               {gOrgID, c.patientID});
    if (latest->eof()) return;
    QString text = ExtractValueText((*latest)["DischargeDispositionCodeID"].Value()) + u' ';
    for (const char* column : {"OtherAgencyName", "LongTermProviderName", "HospitalName", "DeptName"})
        text += NullToString((*latest)[QString::fromLatin1(column)].Value());
    c.write(text);
}

} // namespace tavrel

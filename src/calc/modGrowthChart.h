#pragma once
#include <QString>
#include <memory>

#include "data/Recordset.h"

namespace tavrel {

// The built-in Fenton 2013 preterm growth reference: one row per completed
// week, with the 3rd to 97th percentiles and the LMS parameters.
inline constexpr long kErrInvalidRangeType = 150333;
inline constexpr long kErrInvalidSex = 1502013;

// The curve of one measure ("wt", "hc", "lt", any case) for a sex ("m"/"f",
// any case). Any other sex falls under setting GrowthChartUnkSex: "NoShow"
// gives an empty record set and a message; otherwise the setting's value
// replaces sex and picks the curve.
std::unique_ptr<Recordset> GetReferenceCurve(const QString& rangeType, QString& sex, QString& message);
std::unique_ptr<Recordset> GetReferenceCurveWeight_Fenton2013(const QString& sex);
std::unique_ptr<Recordset> GetReferenceCurveHC_Fenton2013(const QString& sex);
std::unique_ptr<Recordset> GetReferenceCurveLength_Fenton2013(const QString& sex);

// A new, open reference-curve record set with its nine fields and no rows.
std::unique_ptr<Recordset> CreateReferenceCurveRecordset();
void AddReferenceCurveRow(Recordset& rs, short week, double percent3, double percent10, double percent50,
                          double percent90, double percent97, double lValue, double mValue, double sValue);

// Whether this site may change GrowthChartRef and GrowthChartUnkSex: not
// when gOrgID is one of the sites listed in setting GrowthChartRefLockedSites.
bool GrowthChartRefEditable();

} // namespace tavrel

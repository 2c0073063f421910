/*
 * Serves the reference curves for weight, head circumference and length as in-memory record sets,
 * and decides whether a site may change the reference settings. GetReferenceCurve settles the sex,
 * then picks the function for the measure; these all go through curveOf, which copies the matching
 * rows of a table parsed once from constants. Each caller gets a record set of its own, so moving
 * through it or changing it leaves the shared table alone.
 */
#include "calc/modGrowthChart.h"

#include "calc/Fenton2013Table.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "data/RuntimeError.h"

#include <array>
#include <vector>

namespace tavrel {
namespace {

// One line of the table. The measure and sex are kept in lower case because curveOf compares them
// exactly.
struct ReferenceRow {
    QString rangeType;
    QString sex;
    short week = 0;
    std::array<double, 8> values{};   // Percent3 .. SValue in field order
};

// The reference table, read once from the compiled-in constants.
const std::vector<ReferenceRow>& referenceRows() {
    // The static is filled on the first call and lives until the program ends, so the returned
    // reference stays valid. Later calls parse nothing.
    static const std::vector<ReferenceRow> rows = [] {
        std::vector<ReferenceRow> out;
        const QStringList lines = QString::fromLatin1(fenton2013::kCsv).split(u'\n', Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < lines.size(); ++i) {   // line 0 names the columns
            // Trimming also removes a carriage return left by the split at line feeds, which would
            // otherwise cling to the last number.
            const QStringList cells = lines[i].trimmed().split(u',');
            // A full line has three keys and eight values; a shorter one is skipped, which also
            // keeps the indexes below in range.
            if (cells.size() < 11) continue;
            ReferenceRow r;
            r.rangeType = cells[0].toLower();
            r.sex = cells[1].toLower();
            r.week = static_cast<short>(cells[2].toInt());
            for (int v = 0; v < 8; ++v) r.values[static_cast<size_t>(v)] = cells[3 + v].toDouble();
            out.push_back(std::move(r));
        }
        return out;
    }();
    return rows;
}

// The measure must come in lower case, as the three callers pass it, while the sex may have any
// case. The procedure name goes into the error, so it names the public function that was called.
std::unique_ptr<Recordset> curveOf(const QString& rangeType, const QString& sex, const QString& procedure) {
    auto rs = CreateReferenceCurveRecordset();
    const QString s = sex.toLower();
    if (s != u"m" && s != u"f")
        throw RuntimeError(kErrInvalidSex, QStringLiteral("Invalid Sex, can only be M or F"), procedure);
    for (const ReferenceRow& r : referenceRows()) {
        if (r.rangeType != rangeType || r.sex != s) continue;
        const auto& v = r.values;
        // The values are passed by position, so the table's columns, this call and the parameters
        // of AddReferenceCurveRow must keep the same order.
        AddReferenceCurveRow(*rs, r.week, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    }
    // Adding rows leaves the cursor at the end; the caller should start reading at the first week.
    rs->MoveFirst();
    return rs;
}

} // namespace

// The field names must match those AddReferenceCurveRow writes to.
std::unique_ptr<Recordset> CreateReferenceCurveRecordset() {
    auto rs = std::make_unique<Recordset>();
    rs->AppendField(QStringLiteral("Week"), adInteger);
    for (const char* name : {"Percent3", "Percent10", "Percent50", "Percent90", "Percent97", "LValue", "MValue", "SValue"})
        rs->AppendField(QString::fromLatin1(name), adDouble);
    rs->Open();
    return rs;
}

void AddReferenceCurveRow(Recordset& rs, short week, double percent3, double percent10, double percent50,
                          double percent90, double percent97, double lValue, double mValue, double sValue) {
    rs.AddNew();
    rs["Week"] = static_cast<int>(week);
    rs["Percent3"] = percent3;
    rs["Percent10"] = percent10;
    rs["Percent50"] = percent50;
    rs["Percent90"] = percent90;
    rs["Percent97"] = percent97;
    rs["LValue"] = lValue;
    rs["MValue"] = mValue;
    rs["SValue"] = sValue;
    rs.Update();
}

std::unique_ptr<Recordset> GetReferenceCurveWeight_Fenton2013(const QString& sex) {
    return curveOf(QStringLiteral("wt"), sex, QStringLiteral("GetReferenceCurveWeight_Fenton2013"));
}

std::unique_ptr<Recordset> GetReferenceCurveHC_Fenton2013(const QString& sex) {
    return curveOf(QStringLiteral("hc"), sex, QStringLiteral("GetReferenceCurveHC_Fenton2013"));
}

std::unique_ptr<Recordset> GetReferenceCurveLength_Fenton2013(const QString& sex) {
    return curveOf(QStringLiteral("lt"), sex, QStringLiteral("GetReferenceCurveLength_Fenton2013"));
}

// The sex is also an output: when the setting supplies a replacement, the caller sees which curve
// was used. The message is cleared first, so a non-empty one means that the curve was withheld.
std::unique_ptr<Recordset> GetReferenceCurve(const QString& rangeType, QString& sex, QString& message) {
    message.clear();
    const QString lowerSex = sex.toLower();
    if (lowerSex != u"m" && lowerSex != u"f") {
        const QString unknownSex = ConfigItem(QStringLiteral("GrowthChartUnkSex")).toString();
        if (unknownSex.toLower() == u"noshow") {
            message = QStringLiteral(
                "Because the Infant sex is not 'male' or 'female' and the setting 'Reference Curves for Unknown "
                "Sex' is set to 'Do not display', no reference curves can be generated.");
            // The set has its fields but no rows, so a caller can read it like any other. This
            // return comes before the measure is looked at, so an invalid measure raises no error
            // here.
            return CreateReferenceCurveRecordset();
        }
        // The setting's value is not checked here. If it is neither m nor f, curveOf throws
        // kErrInvalidSex.
        sex = unknownSex;
    }
    const QString type = rangeType.toLower();
    if (type == u"wt") return GetReferenceCurveWeight_Fenton2013(sex);
    if (type == u"hc") return GetReferenceCurveHC_Fenton2013(sex);
    if (type == u"lt") return GetReferenceCurveLength_Fenton2013(sex);
    throw RuntimeError(kErrInvalidRangeType, QStringLiteral("RangeType is invalid.  Must be wt, hc, or lt"),
                       QStringLiteral("GetReferenceCurve"));
}

bool GrowthChartRefEditable() {
    const QString org = gOrgID.toUpper();
    // An unset list splits into one blank entry, which the loop passes over, so nothing is locked.
    // Blanks and letter case do not matter in the comparison.
    const QStringList locked = ConfigItem(QStringLiteral("GrowthChartRefLockedSites")).toString().split(u',');
    for (const QString& site : locked)
        if (!site.trimmed().isEmpty() && site.trimmed().toUpper() == org) return false;
    return true;
}

} // namespace tavrel

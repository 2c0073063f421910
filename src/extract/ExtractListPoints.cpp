#include "calc/modExtractRuleSQL.h"
#include "core/Globals.h"
#include "platform/UiSeam.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

#include <memory>
#include <optional>

namespace tavrel {
namespace {

// The site and the batch's infants are $1 and $2; the data point's rules bind from $3.
struct ListQuery {
    const char* from;        // up to and including "where"
    const char* site;        // the organisation column the site is matched on
    const char* filter;      // fixed condition after the infant, or ""
};

const ListQuery kProblems{"InfantProblems where", "OrgID",
                          " and DiagnosisStatusCodeID in ('Active', 'Resolved', 'Further')"};
const ListQuery kMedications{"InfantMedications where", "OrgID", ""};
const ListQuery kProcedures{"InfantProcedures where", "OrgID", ""};
const ListQuery kMaternalMeds{"infmaternalmeds join infants on infants.OrgID = infmaternalmeds.OrgID and "
                              "infants.pregnancyid = infmaternalmeds.pregnancyid where",
                              "infants.OrgID", ""};
const ListQuery kMaternalRisks{"infmaternalrisks join infants on infants.OrgID = infmaternalrisks.OrgID and "
                               "infants.pregnancyid = infmaternalrisks.pregnancyid where",
                               "infants.OrgID", ""};

// The data point's rules, built on its first infant; a refused rule set
// says so again for every infant.
const ExtractRuleCondition& pointRules(ExtractContext& c) {
    auto found = c.pointRules.find(c.dataPointID);
    if (found == c.pointRules.end())
        return c.pointRules
            .emplace(c.dataPointID, BuildExtractRuleSQL(c.dataExtractID, QStringLiteral("datapoint"), c.dataPointID, 3))
            .first->second;
    if (found->second.refused()) MsgBox(found->second.refusal, vbOKOnly, QStringLiteral("Error Message"));
    return found->second;
}

// The infant's first matching row (the select's order after "PatientID,"),
// or none when the rule set is refused.
std::optional<InfantRows::Range> matching(ExtractContext& c, const ListQuery& list, const char* select,
                                          const char* order) {
    const ExtractRuleCondition& rules = pointRules(c);
    if (rules.refused()) return std::nullopt;
    QString sql = QStringLiteral("select distinct on (PatientID) PatientID") + QString::fromLatin1(select) +
                  QStringLiteral(" from ") + QString::fromLatin1(list.from) + u' ' + QString::fromLatin1(list.site) +
                  QStringLiteral(" = $1 and PatientID = any($2::int[])") + QString::fromLatin1(list.filter);
    if (!rules.empty()) sql += QStringLiteral(" and (") + rules.condition + u')';
    sql += QStringLiteral(" order by PatientID") + QString::fromLatin1(order);
    return c.rows(sql, rules.values);
}

void writeYesNo(ExtractContext& c, const ListQuery& list) {
    const auto rows = matching(c, list, "", "");
    if (!rows) return;
    c.write(rows->empty() ? QStringLiteral("N") : QStringLiteral("Y"));
}

} // namespace

void WriteDiag(ExtractContext& c) { writeYesNo(c, kProblems); }
void WriteMed(ExtractContext& c) { writeYesNo(c, kMedications); }
void WriteProc(ExtractContext& c) { writeYesNo(c, kProcedures); }
void WriteMomMed(ExtractContext& c) { writeYesNo(c, kMaternalMeds); }
void WriteMomRisk(ExtractContext& c) { writeYesNo(c, kMaternalRisks); }

void WriteDiagOnsetDOL(ExtractContext& c) {
    const auto rows = matching(c, kProblems, ", DateIdentified", ", DateIdentified");
    if (!rows || rows->empty()) return;
    const QVariant identified = rows->front()["DateIdentified"];
    const QVariant born = c.column("BirthDate");
    // Without both dates there is no day of life to tell.
    if (identified.isNull() || born.isNull()) return;
    const double days = double(born.toDateTime().msecsTo(identified.toDateTime())) / 86400000.0;
    c.write(ExtractValueText(days + 1));
}

} // namespace tavrel

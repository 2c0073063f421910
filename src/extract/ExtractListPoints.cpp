#include "calc/modExtractRuleSQL.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "extract/ExtractContext.h"
#include "extract/ExtractDataPoints.h"

#include <memory>
#include <optional>

namespace tavrel {
namespace {

// The site and the infant are $1 and $2; the data point's rules bind from $3.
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

// The matching rows' first column, or none when the rule set is refused.
std::optional<std::unique_ptr<Recordset>> matching(ExtractContext& c, const ListQuery& list, const char* select,
                                                   const char* tail) {
    const ExtractRuleCondition rules =
        BuildExtractRuleSQL(c.dataExtractID, QStringLiteral("datapoint"), c.dataPointID, 3);
    if (rules.refused()) return std::nullopt;
    QString sql = QStringLiteral("select ") + QString::fromLatin1(select) + QStringLiteral(" from ") +
                  QString::fromLatin1(list.from) + u' ' + QString::fromLatin1(list.site) +
                  QStringLiteral(" = $1 and PatientID = $2") + QString::fromLatin1(list.filter);
    if (!rules.empty()) sql += QStringLiteral(" and (") + rules.condition + u')';
    sql += QString::fromLatin1(tail);
    QVariantList values{gOrgID, c.patientID};
    values += rules.values;
    return OpenReadOnly(sql, values);
}

void writeYesNo(ExtractContext& c, const ListQuery& list) {
    auto rows = matching(c, list, "1", " limit 1");
    if (!rows) return;
    c.write((*rows)->eof() ? QStringLiteral("N") : QStringLiteral("Y"));
}

} // namespace

void WriteDiag(ExtractContext& c) { writeYesNo(c, kProblems); }
void WriteMed(ExtractContext& c) { writeYesNo(c, kMedications); }
void WriteProc(ExtractContext& c) { writeYesNo(c, kProcedures); }
void WriteMomMed(ExtractContext& c) { writeYesNo(c, kMaternalMeds); }
void WriteMomRisk(ExtractContext& c) { writeYesNo(c, kMaternalRisks); }

void WriteDiagOnsetDOL(ExtractContext& c) {
    auto rows = matching(c, kProblems, "DateIdentified", " order by DateIdentified limit 1");
    if (!rows || (*rows)->eof()) return;
    const QVariant identified = (**rows)["DateIdentified"].Value();
    const QVariant born = c.column("BirthDate");
    // Without both dates there is no day of life to tell.
    if (identified.isNull() || born.isNull()) return;
    const double days = double(born.toDateTime().msecsTo(identified.toDateTime())) / 86400000.0;
    c.write(ExtractValueText(days + 1));
}

} // namespace tavrel

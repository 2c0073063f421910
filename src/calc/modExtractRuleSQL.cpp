#include "calc/modExtractRuleSQL.h"

#include "calc/CalcCommon.h"
#include "core/Globals.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "rules/RuleStatement.h"

#include <optional>

namespace tavrel {
namespace {

const QString kNoConnector = QStringLiteral(
    "There are multiple rules but no 'and' or 'or' parameter in the rule set. Extract cannot proceed.");

// A rule whose operator or value cannot be written as SQL.
struct Unwritable {
    QString text;
};

[[noreturn]] void unwritable(const ExtractRuleRow& row) {
    throw Unwritable{QStringLiteral("The rule on ") + row.field + QStringLiteral(" holds the operator '") + row.op +
                     QStringLiteral("' or a value that cannot be used in an extract. Extract cannot proceed.")};
}

bool isConnector(const ExtractRuleRow& row) {
    const QString f = row.field.toLower();
    return f == u"and" || f == u"or";
}

QString op(const ExtractRuleRow& row) {
    try {
        return checkedRuleOperator(row.op);
    } catch (const RuleDefinitionError&) {
        unwritable(row);
    }
}

// "('A','B')" as stored, written again item by item.
QString codeList(const ExtractRuleRow& row) {
    QStringList items;
    try {
        for (const QString& code : parseRuleCodeList(row.value1)) items << SQLString(code);
    } catch (const RuleDefinitionError&) {
        unwritable(row);
    }
    return QStringLiteral("(") + items.join(u',') + QStringLiteral(")");
}

QString number(const ExtractRuleRow& row, const QString& value) {
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    if (!ok) unwritable(row);
    return NumberText(v);
}

QString quoted(const QString& value) { return SQLString(value); }

// Patient sub-selects carry the site like every patient statement.
QString site(const QString& table = {}) {
    return (table.isEmpty() ? QString() : table + u'.') + QStringLiteral("OrgID = ") + SQLString(gOrgID) +
           QStringLiteral(" and ");
}

QString classifier(const ExtractRuleRow& row, const char* column, const char* codeType) {
    const QString head = QString::fromLatin1(column) +
                         QStringLiteral(" in (select CodeValue from CodeClassifications where CodeType = '") +
                         QString::fromLatin1(codeType) + QStringLiteral("' and CodeClassifierId ");
    if (row.op == u"in") return head + QStringLiteral("in ") + codeList(row) + QStringLiteral(")");
    return head + QStringLiteral("= ") + quoted(row.value1) + QStringLiteral(")");
}

// "(PatientID in (select distinct PatientID from <from> where <site><field> op value))"
QString patientsWhere(const ExtractRuleRow& row, const QString& from, const QString& siteTable = {}) {
    const QString value = row.op == u"in" ? codeList(row) : quoted(row.value1);
    const QString oper = row.op == u"in" ? QStringLiteral("in") : op(row);
    return QStringLiteral("(PatientID in (select distinct PatientID from ") + from + QStringLiteral(" where ") +
           site(siteTable) + row.field + u' ' + oper + u' ' + value + QStringLiteral("))");
}

QString ownColumn(const ExtractRuleRow& row) {
    if (row.op == u"in") return QStringLiteral("(") + row.field + QStringLiteral(" in ") + codeList(row) + u')';
    return QStringLiteral("(") + row.field + u' ' + op(row) + u' ' + quoted(row.value1) + u')';
}

QString datedPatients(const ExtractRuleRow& row, const QString& table, const QString& lowerOp) {
    const QString head = QStringLiteral("(PatientID in (select distinct PatientID from ") + table +
                         QStringLiteral(" where ") + site();
    if (lowerOp == u"range")
        return head + row.field + QStringLiteral(" >= ") + quoted(row.value1) + QStringLiteral(" and ") + row.field +
               QStringLiteral(" <= ") + quoted(row.value2) + QStringLiteral("))");
    return head + row.field + u' ' + op(row) + u' ' + quoted(row.value1) + QStringLiteral("))");
}

// The fragment of one rule row, or none for a field the builder does not know.
std::optional<QString> fragmentOf(const ExtractRuleRow& row, const QString& ruleType, const QString& dataPoint,
                                  const QDate& today) {
    const QString& f = row.field;
    if (f == u"DiagnosisCodeClassifierID") return classifier(row, "ProblemCodeId", "ProblemCodes");
    if (f == u"MedicationCodeClassifierID") return classifier(row, "MedicationCodeId", "MedicationCodes");
    if (f == u"ProcedureCodeClassifierID") return classifier(row, "ProcedureCodeId", "ProcedureCodes");
    if (f == u"InfantClassifierID") return classifier(row, "PatientID", "Infants");
    if (f == u"MaternalRiskClassifierID") return classifier(row, "MaternalRiskFactorsID", "MaternalRiskFactors");
    if (f == u"MaternalMedicationClassifierID") return classifier(row, "MaternalMedicationID", "MaternalMedications");
    if (f == u"AdmitDate") return datedPatients(row, QStringLiteral("InfantAdmits"), row.op);
    if (f == u"DischargeDate") {
        const QString lowerOp = row.op.toLower();
        if (lowerOp == u"none/today")
            return QStringLiteral("(PatientID in (select distinct PatientID from ListInfantHospitalStays where ") +
                   site() + QStringLiteral("(") + f + QStringLiteral(" >= ") + SQLString(today.toString(QStringLiteral("yyyy-MM-dd"))) +
                   QStringLiteral(" or ") + f + QStringLiteral(" is null)))");
        return datedPatients(row, QStringLiteral("InfantDischarges"), lowerOp);
    }
    if (f == u"GestationalAgeWeeks" || f == u"BirthWeight") {
        if (row.op == u"range")
            return QStringLiteral("(") + f + QStringLiteral(" >= ") + number(row, row.value1) + QStringLiteral(" and ") +
                   f + QStringLiteral(" <= ") + number(row, row.value2) + u')';
        return QStringLiteral("(") + f + u' ' + op(row) + u' ' + number(row, row.value1) + u')';
    }
    if (f == u"DischargeDispositionCodeID") return patientsWhere(row, QStringLiteral("InfantDischarges"));
    if (f == u"GenderCodeID") return ownColumn(row);
    if (f == u"GeneralMedicationID") return patientsWhere(row, QStringLiteral("ListInfantMedicationsOrdered"));
    if (f == u"MedicationCodeID") return patientsWhere(row, QStringLiteral("InfantMedications"));
    if (f == u"MaternalRiskFactorsID")
        return patientsWhere(row,
                             QStringLiteral("infmaternalrisks left join infants on infants.pregnancyid = "
                                            "infmaternalrisks.pregnancyid and infants.OrgID = infmaternalrisks.OrgID"),
                             QStringLiteral("infmaternalrisks"));
    if (f == u"MaternalMedicationId")
        return patientsWhere(row,
                             QStringLiteral("infmaternalmeds left join infants on infants.pregnancyid = "
                                            "infmaternalmeds.pregnancyid and infants.OrgID = infmaternalmeds.OrgID"),
                             QStringLiteral("infmaternalmeds"));
    if (f == u"ProcedureCodeID") return patientsWhere(row, QStringLiteral("InfantProcedures"));
    if (f == u"ProblemCodeID") {
        const QString point = dataPoint.toLower();
        if (ruleType == u"infant" || (ruleType == u"datapoint" && point == u"diag"))
            return patientsWhere(row, QStringLiteral("InfantProblems"));
        if (ruleType == u"datapoint" && point == u"diagonsetdol") return ownColumn(row);
    }
    return std::nullopt;
}

} // namespace

ExtractRuleResult BuildExtractRuleCondition(const std::vector<ExtractRuleRow>& rows, const QString& ruleType,
                                            const QString& dataPointCode, const QDate& today) {
    if (rows.empty()) return {};
    QString connector;
    // A set of two rules without a connector row would join them with
    // nothing between; it is refused like a longer one.
    qsizetype ruleRows = 0;
    for (const ExtractRuleRow& r : rows) ruleRows += isConnector(r) ? 0 : 1;
    if (rows.size() >= 3 || ruleRows >= 2) {
        if (!isConnector(rows.back())) return {QStringLiteral("error"), kNoConnector};
        connector = rows.back().field;
    }
    QString result, fragment;
    try {
        for (const ExtractRuleRow& row : rows) {
            if (isConnector(row)) continue;
            if (auto f = fragmentOf(row, ruleType, dataPointCode, today)) fragment = *f;
            if (fragment.isEmpty()) continue;
            result = result.isEmpty() ? fragment : result + u' ' + connector + u' ' + fragment;
        }
    } catch (const Unwritable& u) {
        return {QStringLiteral("error"), u.text};
    }
    return {result, {}};
}

void BuildExtractRuleSQL(std::int32_t dataExtractID, const QString& ruleType, std::int32_t dataExtractDataPointID) {
    gExtractRuleSQL.clear();
    std::unique_ptr<Recordset> rs;
    if (ruleType == u"datapoint") {
        rs = OpenReadOnly(
            QStringLiteral("select DataExtractRuleParameters.*, DataPointCodeID from DataExtractRuleParameters "
                           "left join DataExtractDataPoints on DataExtractRuleParameters.DataExtractDataPointID = "
                           "DataExtractDataPoints.DataExtractDataPointID where DataExtractRuleParameters.OrgID = $1 "
                           "and DataExtractRuleParameters.DataExtractID = $2 and ExtractRuleType = 'datapoint' and "
                           "DataExtractRuleParameters.DataExtractDataPointID = $3 order by SortOrder"),
            {gOrgID, dataExtractID, dataExtractDataPointID});
    } else {
        rs = OpenReadOnly(QStringLiteral("select * from DataExtractRuleParameters where OrgID = $1 and "
                                         "DataExtractID = $2 and ExtractRuleType = 'infant' order by SortOrder"),
                          {gOrgID, dataExtractID});
    }
    std::vector<ExtractRuleRow> rows;
    QString dataPointCode;
    for (; !rs->eof(); rs->MoveNext()) {
        rows.push_back({VbText((*rs)["MyField"].Value()), VbText((*rs)["MyOperator"].Value()),
                        VbText((*rs)["Value1"].Value()), VbText((*rs)["Value2"].Value())});
        if (ruleType == u"datapoint") dataPointCode = VbText((*rs)["DataPointCodeID"].Value());
    }
    if (rows.empty()) return;
    bool needsToday = false;
    for (const ExtractRuleRow& r : rows) needsToday |= r.field == u"DischargeDate" && r.op.toLower() == u"none/today";
    const QDate today = needsToday ? GetServerDate().date() : QDate();
    const ExtractRuleResult built = BuildExtractRuleCondition(rows, ruleType, dataPointCode, today);
    if (!built.refusal.isEmpty()) MsgBox(built.refusal, vbOKOnly, QStringLiteral("Error Message"));
    gExtractRuleSQL = built.condition;
}

} // namespace tavrel

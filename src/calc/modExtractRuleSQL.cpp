/*
 * Turns the stored rule rows of an extract into one SQL condition with numbered placeholders, the
 * values to bind to them and a readable display text. BuildExtractRuleSQL reads the rows and hands
 * them to BuildExtractRuleCondition, which gets a Fragment for each rule from fragmentOf and
 * writes the fragments out with the set's connector between them. A helper that meets an operator
 * or value it cannot write throws Unwritable; this is caught in BuildExtractRuleCondition and
 * becomes a refused result, so a half-built condition is not returned. Field names and operators
 * go in as text because SQL cannot bind them, which is why they are matched or checked first.
 */
#include "calc/modExtractRuleSQL.h"

#include "calc/CalcCommon.h"
#include "core/Globals.h"
#include "core/MomentTyping.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "rules/RuleStatement.h"

#include <cmath>
#include <optional>

namespace tavrel {
// For example, A'B gives 'A''B'.
QString DisplayTextValue(const QString& value) {
    return u'\'' + QString(value).replace(u'\'', QStringLiteral("''")) + u'\'';
}

namespace {

const QString kNoConnector = QStringLiteral(
    "There are multiple rules but no 'and' or 'or' parameter in the rule set. Extract cannot proceed.");

const QString kUnknownField =
    QStringLiteral("The rule on %1 names a field that cannot be used in this extract. Extract cannot proceed.");

// A rule whose operator or value cannot be written as SQL.
struct Unwritable {
    QString text;
};

// Throws instead of returning, so that a helper deep inside a fragment gives up the whole rule
// set. Being [[noreturn]], it also lets op() end in its catch block without a return value.
[[noreturn]] void unwritable(const ExtractRuleRow& row) {
    throw Unwritable{QStringLiteral("The rule on ") + row.field + QStringLiteral(" holds the operator '") + row.op +
                     QStringLiteral("' or a value that cannot be used in an extract. Extract cannot proceed.")};
}

// One piece of a fragment: SQL text of our own, or a value that is bound
// (and written as a literal in the display text only).
struct Piece {
    // For a value this is the literal to show and goes to the display text only; for SQL text it
    // goes to both the condition and the display text.
    QString text;
    QVariant value;
    bool isValue = false;
};

// A rule's fragment; kept as pieces so that a fragment added twice binds its
// values twice under new placeholders.
class Fragment {
public:
    Fragment& operator<<(const QString& piece) {
        mPieces.push_back({piece, {}, false});
        return *this;
    }
    Fragment& operator<<(const char* piece) { return *this << QString::fromLatin1(piece); }
    // The value itself is kept for binding in its own type, such as a date or a double; shown only
    // feeds the display text.
    Fragment& bind(const QVariant& value, const QString& shown) {
        mPieces.push_back({shown, value, true});
        return *this;
    }
    Fragment& bindText(const QString& value) { return bind(value, DisplayTextValue(value)); }

    bool empty() const { return mPieces.empty(); }
    // The counter is passed by reference, so numbering runs on from one fragment to the next, and
    // values are appended in the order of their placeholders. Starting at 3, a fragment with two
    // values writes $3 and $4 and leaves next at 5.
    void writeTo(ExtractRuleCondition& out, int& next) const {
        for (const Piece& p : mPieces) {
            if (p.isValue) {
                out.condition += QStringLiteral("$") + QString::number(next++);
                out.values << p.value;
            } else {
                out.condition += p.text;
            }
            out.display += p.text;
        }
    }

private:
    std::vector<Piece> mPieces;
};

// Letter case does not matter, so "AND" and "and" both count as connectors. Such a row gives no
// fragment of its own.
bool isConnector(const ExtractRuleRow& row) {
    const QString f = row.field.toLower();
    return f == u"and" || f == u"or";
}

// The operator becomes part of the SQL text, so only what checkedRuleOperator returns is used; its
// exception is turned into the refusal that names the rule's field.
QString op(const ExtractRuleRow& row) {
    try {
        return checkedRuleOperator(row.op);
    } catch (const RuleDefinitionError&) {
        unwritable(row);
    }
}

// "('A','B')" as stored, each code bound.
void codeList(Fragment& f, const ExtractRuleRow& row) {
    QStringList codes;
    try {
        codes = parseRuleCodeList(row.value1);
    } catch (const RuleDefinitionError&) {
        unwritable(row);
    }
    // The brackets and commas are written anew around the parsed codes. With numbering at 1, the
    // stored ('A','B') becomes ($1,$2) in the condition and ('A','B') in the display text.
    f << "(";
    for (qsizetype i = 0; i < codes.size(); ++i) {
        if (i) f << ",";
        f.bindText(codes[i]);
    }
    f << ")";
}

void number(Fragment& f, const ExtractRuleRow& row, const QString& value) {
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) unwritable(row);
    f.bind(v, NumberText(v));
}

// Patient sub-selects carry the site like every patient statement.
void site(Fragment& f, const QString& table = {}) {
    // Ends in " and ", so the caller has to write a further condition straight after it. The table
    // name is needed where a join brings in two OrgID columns, since the bare name would then be
    // ambiguous.
    f << (table.isEmpty() ? QString() : table + u'.') + QStringLiteral("OrgID = ");
    f.bindText(gOrgID) << " and ";
}

// Selects by a group of codes instead of a single code. A MedicationCodeClassifierID rule with one
// value becomes MedicationCodeId in (select CodeValue from CodeClassifications where CodeType =
// 'MedicationCodes' and CodeClassifierId = $1). Column and code type are literals passed by
// fragmentOf, so they are written straight into the text.
Fragment classifier(const ExtractRuleRow& row, const char* column, const char* codeType) {
    Fragment f;
    f << QString::fromLatin1(column) << " in (select CodeValue from CodeClassifications where CodeType = '"
      << QString::fromLatin1(codeType) << "' and CodeClassifierId ";
    if (row.op == u"in") {
        f << "in ";
        codeList(f, row);
    } else {
        f << "= ";
        f.bindText(row.value1);
    }
    return f << ")";
}

// "<field> op value", or "<field> in (...)".
void comparison(Fragment& f, const ExtractRuleRow& row) {
    // row.field is written as it stands, which relies on fragmentOf having matched it to a known
    // name before any helper gets here. The "in" case takes a whole list of codes, so it is
    // handled apart from the operators that take one value.
    if (row.op == u"in") {
        f << row.field << " in ";
        codeList(f, row);
    } else {
        f << row.field << " " << op(row) << " ";
        f.bindText(row.value1);
    }
}

// "(PatientID in (select distinct PatientID from <from> where <site><field> op value))"
Fragment patientsWhere(const ExtractRuleRow& row, const QString& from, const QString& siteTable = {}) {
    Fragment f;
    f << "(PatientID in (select distinct PatientID from " << from << " where ";
    site(f, siteTable);
    comparison(f, row);
    return f << "))";
}

// Tests a column of the surrounding statement itself, without a sub-select or a site condition, so
// the statement that takes this condition has to offer that column.
Fragment ownColumn(const ExtractRuleRow& row) {
    Fragment f;
    f << "(";
    comparison(f, row);
    return f << ")";
}

// A rule's date as the rule screen read it, bound as that date: the server never reads the text again.
void ruleDate(Fragment& f, const ExtractRuleRow& row, const QString& value) {
    const std::optional<QDate> date = ReadRuleValueDate(value);
    // Text that does not read as a date refuses the rule set instead of being passed on.
    if (!date) unwritable(row);
    f.bind(*date, DisplayTextValue(date->toString(QStringLiteral("yyyy-MM-dd"))));
}

Fragment datedPatients(const ExtractRuleRow& row, const QString& table, const QString& lowerOp) {
    Fragment f;
    f << "(PatientID in (select distinct PatientID from " << table << " where ";
    site(f);
    // A range includes both its ends and needs both values to be dates. Any other operator goes
    // through op() and uses value1 alone.
    if (lowerOp == u"range") {
        f << row.field << " >= ";
        ruleDate(f, row, row.value1);
        f << " and " << row.field << " <= ";
        ruleDate(f, row, row.value2);
    } else {
        f << row.field << " " << op(row) << " ";
        ruleDate(f, row, row.value1);
    }
    return f << "))";
}

// The fragment of one rule row, or none for a field the builder does not know
// (names compare without regard to letter case).
std::optional<Fragment> fragmentOf(const ExtractRuleRow& row, const QString& ruleType, const QString& dataPoint,
                                   const QDate& today) {
    // The row's own spelling goes into the SQL. PostgreSQL folds unquoted names to lower case, so
    // a difference in case does no harm there either.
    const QString& field = row.field;
    const auto is = [&field](const char* name) { return field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("DiagnosisCodeClassifierID")) return classifier(row, "ProblemCodeId", "ProblemCodes");
    if (is("MedicationCodeClassifierID")) return classifier(row, "MedicationCodeId", "MedicationCodes");
    if (is("ProcedureCodeClassifierID")) return classifier(row, "ProcedureCodeId", "ProcedureCodes");
    // Classifier codes are text; the infant key is a number.
    if (is("InfantClassifierID")) return classifier(row, "PatientID::text", "Infants");
    if (is("MaternalRiskClassifierID")) return classifier(row, "MaternalRiskFactorsID", "MaternalRiskFactors");
    if (is("MaternalMedicationClassifierID"))
        return classifier(row, "MaternalMedicationID", "MaternalMedications");
    if (is("AdmitDate")) return datedPatients(row, QStringLiteral("InfantAdmits"), row.op);
    if (is("DischargeDate")) {
        const QString lowerOp = row.op.toLower();
        // Finds infants still in hospital today: a stay that ends today or later, or has no
        // discharge date yet. It reads the hospital stays because the null test needs rows for
        // stays that have not ended.
        if (lowerOp == u"none/today") {
            Fragment f;
            f << "(PatientID in (select distinct PatientID from ListInfantHospitalStays where ";
            site(f);
            // The inner brackets keep the "or" below the site condition. Without them, "and" would
            // bind first and stays without a discharge date would be taken from every site.
            f << "(" << field << " >= ";
            f.bind(today, DisplayTextValue(today.toString(QStringLiteral("yyyy-MM-dd"))));
            return f << " or " << field << " is null)))";
        }
        return datedPatients(row, QStringLiteral("InfantDischarges"), lowerOp);
    }
    if (is("GestationalAgeWeeks") || is("BirthWeight")) {
        Fragment f;
        f << "(" << field;
        // A range includes both ends: 24 to 28 on GestationalAgeWeeks gives (GestationalAgeWeeks
        // >= $1 and GestationalAgeWeeks <= $2) when numbering starts at 1.
        if (row.op == u"range") {
            f << " >= ";
            number(f, row, row.value1);
            f << " and " << field << " <= ";
            number(f, row, row.value2);
        } else {
            f << " " << op(row) << " ";
            number(f, row, row.value1);
        }
        return f << ")";
    }
    if (is("DischargeDispositionCodeID")) return patientsWhere(row, QStringLiteral("InfantDischarges"));
    if (is("GenderCodeID")) return ownColumn(row);
    if (is("GeneralMedicationID")) return patientsWhere(row, QStringLiteral("ListInfantMedicationsOrdered"));
    if (is("MedicationCodeID")) return patientsWhere(row, QStringLiteral("InfantMedications"));
    // The risks are tied to a pregnancy, so the infants are reached through pregnancyid. Both
    // joined tables have an OrgID, hence the table name for the site condition; the medication
    // rule below works the same way.
    if (is("MaternalRiskFactorsID"))
        return patientsWhere(row,
                             QStringLiteral("infmaternalrisks left join infants on infants.pregnancyid = "
                                            "infmaternalrisks.pregnancyid and infants.OrgID = infmaternalrisks.OrgID"),
                             QStringLiteral("infmaternalrisks"));
    if (is("MaternalMedicationId"))
        return patientsWhere(row,
                             QStringLiteral("infmaternalmeds left join infants on infants.pregnancyid = "
                                            "infmaternalmeds.pregnancyid and infants.OrgID = infmaternalmeds.OrgID"),
                             QStringLiteral("infmaternalmeds"));
    if (is("ProcedureCodeID")) return patientsWhere(row, QStringLiteral("InfantProcedures"));
    if (is("ProblemCodeID")) {
        // The same field means different things here: for infant rules and the "diag" data point
        // it picks infants who have the problem, while for "diagonsetdol" it tests the problem row
        // itself. Any other data point falls through to no fragment, and the set is refused.
        const QString point = dataPoint.toLower();
        if (ruleType == u"infant" || (ruleType == u"datapoint" && point == u"diag"))
            return patientsWhere(row, QStringLiteral("InfantProblems"));
        if (ruleType == u"datapoint" && point == u"diagonsetdol") return ownColumn(row);
    }
    return std::nullopt;
}

// The values stay empty, and "error" in the condition is what refused() tests for.
ExtractRuleCondition refusedWith(const QString& text) {
    ExtractRuleCondition r;
    r.condition = r.display = QStringLiteral("error");
    r.refusal = text;
    return r;
}

} // namespace

ExtractRuleCondition BuildExtractRuleCondition(const std::vector<ExtractRuleRow>& rows, const QString& ruleType,
                                               const QString& dataPointCode, const QDate& today,
                                               int firstPlaceholder) {
    if (rows.empty()) return {};
    QString connector;
    // A set of two rules without a connector row would join them with
    // nothing between; it is refused like a longer one.
    qsizetype ruleRows = 0;
    for (const ExtractRuleRow& r : rows) ruleRows += isConnector(r) ? 0 : 1;
    // The connector has to be the last row, and that one word joins all the rules, so "and" and
    // "or" cannot be mixed. Rows A, B, "or" give A or B; rows A, B alone are refused; a single
    // rule followed by "and" passes, and the connector goes unused.
    if (rows.size() >= 3 || ruleRows >= 2) {
        if (!isConnector(rows.back())) return refusedWith(kNoConnector);
        connector = rows.back().field;
    }
    ExtractRuleCondition result;
    // Starting above 1 lets the condition be added to a statement that already has parameters:
    // with firstPlaceholder 3, the first rule value is $3 and the caller binds its own two values
    // ahead of these.
    int next = firstPlaceholder;
    try {
        for (const ExtractRuleRow& row : rows) {
            if (isConnector(row)) continue;
            // A rule without a fragment of its own cannot be left out or stand in
            // for another's: the set would select infants it does not define.
            std::optional<Fragment> fragment = fragmentOf(row, ruleType, dataPointCode, today);
            if (!fragment) return refusedWith(kUnknownField.arg(row.field));
            // Text already in the condition means an earlier rule has been written, so the
            // connector goes only between rules and not before the first.
            if (!result.condition.isEmpty()) {
                const QString joint = u' ' + connector + u' ';
                result.condition += joint;
                result.display += joint;
            }
            fragment->writeTo(result, next);
        }
    } catch (const Unwritable& u) {
        // Whatever was written for earlier rules is dropped with result; the caller gets only the
        // refusal.
        return refusedWith(u.text);
    }
    return result;
}

ExtractRuleCondition BuildExtractRuleSQL(std::int32_t dataExtractID, const QString& ruleType,
                                         std::int32_t dataExtractDataPointID, int firstPlaceholder) {
    // Cleared before anything is read, so that the early return for a set without rows, or a
    // failed read, does not leave the condition of the previous call behind.
    gExtractRuleSQL.clear();
    std::unique_ptr<Recordset> rs;
    // Any ruleType other than "datapoint" reads the infant rules, and dataExtractDataPointID is
    // then not used.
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
        // Only the data point query joins in DataPointCodeID. For infant rules the code stays
        // empty, and the ProblemCodeID rule then goes by ruleType alone.
        if (ruleType == u"datapoint") dataPointCode = VbText((*rs)["DataPointCodeID"].Value());
    }
    if (rows.empty()) return {};
    bool needsToday = false;
    // The server is asked for its date only when a rule needs it. This test has to match the
    // "none/today" branch in fragmentOf, the one place that uses today; if they differ, a null
    // date would be bound there.
    for (const ExtractRuleRow& r : rows) needsToday |= r.field.compare(QLatin1String("DischargeDate"), Qt::CaseInsensitive) == 0 &&
                      r.op.toLower() == u"none/today";
    const QDate today = needsToday ? GetServerDate().date() : QDate();
    ExtractRuleCondition built = BuildExtractRuleCondition(rows, ruleType, dataPointCode, today, firstPlaceholder);
    // The message does not stop the call: "error" is still stored and returned, so a caller has to
    // check refused() before putting the condition into a statement.
    if (built.refused()) MsgBox(built.refusal, vbOKOnly, QStringLiteral("Error Message"));
    gExtractRuleSQL = built.condition;
    return built;
}

} // namespace tavrel

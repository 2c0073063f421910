/*
 * Supplies the parameter rows of rules with what they can offer: the fields of a parameter set,
 * the operators of a field, and the conversions of its stored value lists. A set's kind picks a
 * fixed table, to which the task fields or the rule fields may be added; the chosen field id then
 * decides the operators. A custom field is judged by its column's type, read from the database.
 * Nothing is cached, so task codes, column types and environment codes are queried anew on each
 * call.
 */
#include "rules/setup/modRuleFieldCatalogue.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"

#include "core/FlowsheetCodes.h"
#include "core/MomentTyping.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"

#include <QDate>
#include <QLocale>
#include <span>

namespace tavrel {

namespace {

// Plain literals, so that the tables below can be built at compile time; append turns them into
// QString. The conversion reads Latin-1, so the texts must stay within it.
struct Entry {
    const char* value;
    const char* text;
};

// The first text of an entry is the id that OperatorsFor looks up, letter case included. An id
// added to one of these tables without being listed there is offered with no operators.
constexpr Entry kDemogChg[] = {{"BirthWeight", "Birth Weight"},
                               {"GestationalAgeWeeks", "Birth Gestational Age (Weeks)"},
                               {"GenderCodeID", "Gender"}};
// Serves both "admit" and "admit1st", so a change here reaches both kinds.
constexpr Entry kAdmit[] = {{"BirthWeight", "Birth Weight"},
                            {"GestationalAgeWeeks", "Birth Gestational Age (Weeks)"},
                            {"Weight", "Admit Weight"},
                            {"DoctorIDPediatrician", "Pediatrician"},
                            {"HospitalIDTransferedFrom", "Transferred from other hospital"},
                            {"GenderCodeID", "Gender"},
                            {"AdmitGestationalAge", "Admit Postmenstrual Age (Weeks)"},
                            {"AdmitDayOfLife", "Admit day of life"}};
constexpr Entry kAge[] = {{"CurrentGestationalAge", "Current Postmenstrual Age (Weeks)"}, {"DayOfLife", "Day of life"}};
constexpr Entry kDiag[] = {{"ProblemCodeID", "Diagnosis"},
                           {"OnsetDOL", "Onset day of life"},
                           {"OnsetGA", "Onset Postmenstrual Age (Weeks)"}};
constexpr Entry kDischarge[] = {{"DischargeDispositionCodeID", "Disposition"}};
constexpr Entry kEnv[] = {{"TempEnvID", "Environment"}};
constexpr Entry kMedOrder[] = {{"GeneralMedicationID", "Medication"},
                               {"OrderDOL", "Day of life on order date"},
                               {"OrderGA", "Postmenstrual Age (Weeks) on order date"}};
constexpr Entry kMomRisk[] = {{"MaternalRiskFactorsID", "Risks"}};
// The lower-case "newmode" is a stored id like the others. OperatorsFor knows it in just this
// spelling, so changing the case would leave the field without operators.
constexpr Entry kO2[] = {{"DeliveryMode", "Ending Delivery mode"}, {"newmode", "New Delivery Mode"}};
constexpr Entry kProcedure[] = {{"ProcedureCodeID", "Procedure"},
                                {"ProcedureDOL", "Day of life on procedure date"},
                                {"ProcedureGA", "Postmenstrual Age (Weeks) on procedure date"}};
constexpr Entry kWeight[] = {{"weight", "Current weight"}};
// Used for "rule" and, through appendRuleList, for "patientresources" as well. The order here is
// the order of the resulting list, with the task fields after it.
constexpr Entry kRule[] = {
    {"CurrentO2Mode", "Current O2 Delivery Mode"},
    {"AdmitDayOfLife", "Day of Life (Admit)"},
    {"DayOfLife", "Day of Life (Current)"},
    {"DiagnosisNow", "Diagnosis Currently Active"},
    {"DiagnosisEver", "Diagnosis Ever Active"},
    {"Environment", "Environment (Current)"},
    {"GenderCodeID", "Gender"},
    {"AdmitGestationalAge", "Postmenstrual Age in Weeks (Admit)"},
    {"GestationalAgeWeeks", "Gestational Age in Weeks (Birth)"},
    {"CurrentGestationalAge", "Postmenstrual Age in Weeks (Current)"},
    {"HospitalIDTransferedFrom", "Hospital Transferred From"},
    {"MedicationNow", "Medication Ordered (Currently Open)"},
    {"MedicationEver", "Medication Ordered (Ever)"},
    {"MaternalRiskFactors", "Maternal Risk Factors"},
    {"MaxPercentO2GT2hrs", "Max O2% for greater than 2 consecutive hours"},
    {"NumHoursConsecutiveO2", "Number of consecutive hours on respiratory therapy"},
    {"NumHoursConsecutiveO2GT21", "Number of consecutive hours on O2% > 21%"},
    {"O2ExceedsValue1ForGT2hours", "O2% exceeds VALUE1 for greater than 2 consecutive hours"},
    {"Pediatrician", "Pediatrician"},
    {"Procedure", "Procedure Performed"},
    {"AdmitWeight", "Weight (Admit)"},
    {"BirthWeight", "Weight (Birth)"},
    {"CurrentWeight", "Weight (Current)"},
};
constexpr Entry kExtract[] = {
    {"InfantClassifierID", "Infant Classification"},
    {"AdmitDate", "Admit Date"},
    {"BirthWeight", "Birth Weight"},
    {"DischargeDate", "Discharge Date"},
    {"DischargeDispositionCodeID", "Disposition"},
    {"DeliveryMode", "Delivery mode"},
    {"GenderCodeID", "Gender"},
    {"GestationalAgeWeeks", "Birth Gestaional Age (Weeks)"},
    {"GeneralMedicationID", "Medication"},
    {"MedicationCodeClassifierID", "Medication Classification"},
    {"MaternalMedicationId", "Maternal Medication"},
    {"MaternalMedicationClassifierID", "Maternal Medication Classification"},
    {"MaternalRiskFactorsID", "Maternal Risk"},
    {"ProblemCodeID", "Diagnosis"},
    {"DiagnosisCodeClassifierID", "Diagnosis Classification"},
    {"ProcedureCodeID", "Procedure"},
    {"ProcedureCodeClassifierID", "Procedure Classification"},
};
// The data point tables reuse ids of the extract table under shorter texts, so OperatorsFor treats
// a field alike in both places.
constexpr Entry kDataPointDiag[] = {{"DiagnosisCodeClassifierID", "Classification"}, {"ProblemCodeID", "Diagnosis"}};
constexpr Entry kDataPointMed[] = {{"GeneralMedicationID", "Medication"}};
constexpr Entry kDataPointProc[] = {{"ProcedureCodeClassifierID", "Classification"}, {"ProcedureCodeID", "Procedure"}};
constexpr Entry kDataPointMomRisk[] = {{"MaternalRiskFactorsID", "Risks"}, {"MaternalRiskClassifierID", "Classification"}};
constexpr Entry kDataPointMomMed[] = {{"MaternalMedicationId", "Medication"},
                                      {"MaternalMedicationClassifierID", "Classification"}};

// What RuleFieldList adds after the fixed entries of a kind. Everything but None and DataPoint
// reads the task codes from the database.
enum class Extra { None, TaskFields, RuleAndTasks, PatientResources, DataPoint };

// The span points into one of the static tables above and owns nothing. The kind must be written
// in lower case, because RuleFieldList lowers the caller's text before comparing.
struct KindList {
    const char* kind;
    std::span<const Entry> entries;
    Extra extra;
};

// Kinds with an empty span get their whole list from the extra step. RuleFieldList stops at the
// first match, so a second row for the same kind would have no effect.
const KindList kKindLists[] = {
    {"demogchg", kDemogChg, Extra::None},       {"admit", kAdmit, Extra::None},
    {"admit1st", kAdmit, Extra::None},          {"age", kAge, Extra::None},
    {"diag", kDiag, Extra::None},               {"diagonsetdol", kDiag, Extra::None},
    {"discharge", kDischarge, Extra::None},     {"env", kEnv, Extra::None},
    {"general", {}, Extra::TaskFields},         {"medorder", kMedOrder, Extra::None},
    {"momrisk", kMomRisk, Extra::None},         {"o2", kO2, Extra::None},
    {"procedure", kProcedure, Extra::None},     {"patientresources", {}, Extra::PatientResources},
    {"weight", kWeight, Extra::None},           {"rule", {}, Extra::RuleAndTasks},
    {"extract", kExtract, Extra::None},         {"datapoint", {}, Extra::DataPoint},
};

// Unlike a kind, the code is compared as written: "Diag" finds its list, "diag" does not.
struct DataPointList {
    const char* code;
    std::span<const Entry> entries;
};
const DataPointList kDataPointLists[] = {
    {"Diag", kDataPointDiag}, {"DiagOnsetDOL", kDataPointDiag}, {"Med", kDataPointMed},
    {"Proc", kDataPointProc}, {"MomRisk", kDataPointMomRisk},  {"MomMed", kDataPointMomMed},
};

void append(std::vector<RuleFieldEntry>& list, std::span<const Entry> entries) {
    for (const Entry& e : entries) list.push_back({QString::fromLatin1(e.value), QString::fromLatin1(e.text)});
}

// Fixed fields come first, then the task fields. The tasks are moved out of a temporary vector,
// which the loop keeps alive until it ends.
void appendRuleList(std::vector<RuleFieldEntry>& list) {
    append(list, kRule);
    for (RuleFieldEntry& task : TaskFieldList()) list.push_back(std::move(task));
}

// Exact match, letter case included, which is why "Weight" and "weight" are named separately in
// OperatorsFor.
bool listed(const QString& field, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (field == QLatin1String(name)) return true;
    return false;
}

// Kept in the order in which they are offered. Date fields get this set too.
const QStringList kNumberOperators = {QStringLiteral("="),  QStringLiteral("range"), QStringLiteral(">"),
                                      QStringLiteral(">="), QStringLiteral("<"),     QStringLiteral("<="),
                                      QStringLiteral("<>")};
const QStringList kCodeOperators = {QStringLiteral("="), QStringLiteral("in")};

// What the database calls a column type, in the names the rules compare with.
QString ruleTypeName(const QString& udtName) {
    struct TypeName {
        const char* udt;
        const char* rule;
    };
    // Several database types fall together: int2, int4 and int8 all become "int", while float4
    // becomes "real" and numeric becomes "float". OperatorsFor branches on these names, so both
    // places must agree.
    static constexpr TypeName kTypes[] = {
        {"int2", "int"},      {"int4", "int"},         {"int8", "int"},        {"float4", "real"},
        {"float8", "float"},  {"numeric", "float"},    {"bool", "bit"},        {"citext", "varchar"},
        {"varchar", "varchar"}, {"text", "varchar"},   {"bpchar", "varchar"},  {"timestamp", "datetime"},
        {"timestamptz", "datetime"}, {"date", "datetime"},
    };
    for (const TypeName& t : kTypes)
        if (udtName == QLatin1String(t.udt)) return QString::fromLatin1(t.rule);
    // A type outside the table keeps its database name, for example "uuid", and OperatorsFor then
    // takes its last branch for it.
    return udtName;
}

// One environment list converted through the code table, codes or keys alike.
QString convertEnvironment(const QString& list, bool toIDs) {
    // Example with codes A and B that have the keys 3 and 7: "('A','B')" is stripped to "A,B" and
    // becomes "(3,7)", and "(3,7)" becomes "('A','B')" again. Without parentheses "A" becomes "3",
    // and "3" becomes a bare A.
    QString cleaned = list;
    cleaned.remove(u'\'').remove(u' ');
    // Text of nothing but quotes and blanks counts as no value and needs no query. "()" is not
    // empty at this point, so it goes on and ends in the error below.
    if (cleaned.isEmpty()) return {};
    const bool parenthesised = cleaned.contains(u')');
    if (parenthesised) cleaned.remove(u'(').remove(u')');
    QStringList out;
    // Each item is passed as a parameter. A key is compared as text, so an item that is not a
    // number finds no row instead of failing in a cast.
    for (const QString& item : cleaned.split(u',', Qt::SkipEmptyParts)) {
        // Retired codes keep their keys, so old rules still show and save.
        PgResult found = toIDs ? DE1().CNN1.exec(QStringLiteral("select NursingFlowSheetCodeID from NursingFlowSheetCodes "
                                                                "where CodeType = 'TempEnv' and Code = $1"),
                                                 {item})
                               : DE1().CNN1.exec(QStringLiteral("select Code from NursingFlowSheetCodes where CodeType = "
                                                                "'TempEnv' and NursingFlowSheetCodeID::text = $1"),
                                                 {item});
        // An item without a row is passed over here; the error is raised only when no item at all
        // was found.
        if (found.rows() == 0) continue;
        // Codes are quoted for a stored list, keys are not. If several rows match, the first one
        // is taken.
        out << (toIDs ? found.text(0, 0) : QStringLiteral("'") + found.text(0, 0) + QStringLiteral("'"));
    }
    if (out.isEmpty())
        throw RuntimeError(kFlowsheetCodesNotFound,
                           QStringLiteral("Could not find ") + list + QStringLiteral(" in NursingFlowsheetCodes."));
    QString joined = out.join(u',');
    if (parenthesised) return QStringLiteral("(") + joined + QStringLiteral(")");
    // Outside parentheses a code is a plain value, not a list item, so the quotes added in the
    // loop are taken off again.
    if (!toIDs) joined.remove(u'\'');
    return joined;
}

} // namespace

std::vector<RuleFieldEntry> TaskFieldList() {
    std::vector<RuleFieldEntry> list;
    // The loop reads the columns by position: 0 is the key, 1 the description, 2 the type and 3
    // the number of result codes. Changing the select order means changing the loop.
    PgResult tasks = DE1().CNN1.exec(QStringLiteral(
        "select taskcodeid, TaskDescription, TaskType, (select count(*) from taskresultcodes where taskcodeid = "
        "taskcodes.taskcodeid) as NumResults from TaskCodes order by TaskDescription"));
    for (int i = 0; i < tasks.rows(); ++i) {
        const QString id = tasks.text(i, 0);
        const QString description = tasks.text(i, 1);
        // A null type and an empty one are treated alike: the task gets no result entry, even when
        // it has result codes.
        const bool hasType = !tasks.isNull(i, 2) && !tasks.text(i, 2).isEmpty();
        const QString type = tasks.text(i, 2);
        // Task 12, "Feeding", with two result codes and an ordinary type gives "12.TaskResult"
        // shown as "Feeding Result", then "12.Complete" shown as "Feeding". With no result codes
        // it gives the second entry alone.
        if (tasks.value(i, 3).toLongLong() != 0 && hasType && type != QLatin1String("Score Tree") &&
            type != QLatin1String("Checklist"))
            list.push_back({id + QStringLiteral(".TaskResult"), description + QStringLiteral(" Result")});
        list.push_back({id + QStringLiteral(".Complete"), description});
    }
    return list;
}

// An unknown kind gives an empty list, not an error. The data point name matters for the kind
// "datapoint" alone.
std::vector<RuleFieldEntry> RuleFieldList(const QString& kind, const QString& dataPointName) {
    std::vector<RuleFieldEntry> list;
    const QString key = kind.toLower();
    for (const KindList& entry : kKindLists) {
        if (key != QLatin1String(entry.kind)) continue;
        append(list, entry.entries);
        switch (entry.extra) {
        case Extra::None: break;
        case Extra::TaskFields:
            for (RuleFieldEntry& task : TaskFieldList()) list.push_back(std::move(task));
            break;
        case Extra::RuleAndTasks: appendRuleList(list); break;
        case Extra::PatientResources:
            // Both of these entries have an empty id, so a caller can tell the blank choice from
            // the custom field choice only by text or position. OperatorsFor answers an empty id
            // with no operators.
            list.push_back({QString(), QString()});
            list.push_back({QString(), QStringLiteral("Create Custom Field...")});
            appendRuleList(list);
            break;
        case Extra::DataPoint:
            // A name without a list adds nothing, which leaves the result empty.
            for (const DataPointList& point : kDataPointLists)
                if (dataPointName == QLatin1String(point.code)) append(list, point.entries);
            break;
        }
        break;
    }
    return list;
}

// The checks build on each other: a task result is settled at once, while later steps append to
// what is already there. The order of the operators is therefore the order of these steps.
RuleOperators OperatorsFor(const QString& field, bool isCustomField) {
    RuleOperators result;
    if (field.isEmpty()) return result;
    // "TaskResult" has ten letters. "12.TaskResult" passes both tests, while "12.MyTaskResult"
    // passes only the first and returns without operators. The custom field step is not reached
    // either way.
    if (field.right(10) == QLatin1String("TaskResult")) {
        if (field.split(u'.').last() == QLatin1String("TaskResult")) result.operators = kCodeOperators;
        return result;
    }
    // "12.Complete" matches none of the names below, so this stays its single operator unless the
    // caller says it is a custom field.
    if (field.right(8) == QLatin1String("Complete")) result.operators << QStringLiteral("Complete");
    const auto numbers = [&result] {
        result.operators << kNumberOperators;
        result.unlockValue1 = true;
    };
    if (listed(field, {"BirthWeight", "Weight", "AdmitWeight", "CurrentWeight", "weight", "GestationalAgeWeeks",
                       "AdmitGestationalAge", "CurrentGestationalAge", "OnsetGA", "OrderGA", "ProcedureGA",
                       "AdmitDayOfLife", "DayOfLife", "OnsetDOL", "OrderDOL", "ProcedureDOL", "NumHoursConsecutiveO2",
                       "NumHoursConsecutiveO2GT21", "MaxPercentO2GT2hrs", "AdmitDate", "DischargeDate"})) {
        // The two date fields take this path as well, so they too unlock Value 1.
        numbers();
    } else if (field == QLatin1String("O2ExceedsValue1ForGT2hours")) {
        // The comparison is part of the field itself, so "=" is enough, and Value 1 has to be open
        // for the percentage it compares with.
        result.operators << QStringLiteral("=");
        result.unlockValue1 = true;
    } else if (listed(field, {"HospitalIDTransferedFrom", "GenderCodeID", "CurrentO2Mode", "DeliveryMode", "newmode",
                              "ProblemCodeID", "DiagnosisNow", "DiagnosisEver", "ProcedureCodeID", "Procedure",
                              "GeneralMedicationID", "MedicationNow", "MedicationEver", "MaternalRiskFactorsID",
                              "MaternalRiskFactors", "MaternalMedicationId", "DischargeDispositionCodeID", "TempEnvID",
                              "Environment", "DiagnosisCodeClassifierID", "ProcedureCodeClassifierID",
                              "MedicationCodeClassifierID", "MaternalRiskClassifierID",
                              "MaternalMedicationClassifierID", "InfantClassifierID"})) {
        // Coded fields leave unlockValue1 false.
        result.operators << kCodeOperators;
    } else if (listed(field, {"DoctorIDPediatrician", "Pediatrician"})) {
        result.operators << QStringLiteral("=");
    }
    // "Table.Column" names normally match no name above, so the type alone decides. The type is
    // lowered because an unmapped type keeps the spelling of the database.
    if (isCustomField) {
        const QString type = RuleCustomFieldType(field).toLower();
        if (type == QLatin1String("real") || type == QLatin1String("int") || type == QLatin1String("float")) numbers();
        else if (type == QLatin1String("bit")) result.operators << QStringLiteral("=");
        else if (type == QLatin1String("varchar")) result.operators << kCodeOperators;
        else result.operators << kNumberOperators << QStringLiteral("in");
    }
    // Comes after the seven number operators, as the eighth and last choice.
    if (field == QLatin1String("DischargeDate")) result.operators << QStringLiteral("None/Today");
    return result;
}

// The two flags are recognised before the database is asked, with outer blanks and letter case
// ignored.
QString RuleCustomFieldType(const QString& fieldText) {
    // Stored as 0 and 1; the value picker offers them as True and False.
    for (const char* flag : {"Bili.PhotoTherapyAtAllToday", "Bili.UnderPhototherapyNow"})
        if (fieldText.trimmed().compare(QLatin1String(flag), Qt::CaseInsensitive) == 0) return QStringLiteral("bit");
    return DetermineFieldType(fieldText);
}

QString DetermineFieldType(const QString& fieldText) {
    // value() gives an empty text for a piece that is not there, so a name without a dot finds no
    // column and ends with an empty type. Pieces after the second are ignored.
    const QStringList pieces = fieldText.split(u'.');
    const QString table = pieces.value(0);
    const QString column = pieces.value(1);
    // The names are only compared with the catalogue's; they never shape the statement.
    PgResult type = DE1().CNN1.exec(QStringLiteral("Select udt_name From INFORMATION_SCHEMA.COLUMNS Where "
                                                   "table_schema = current_schema() and lower(TABLE_NAME) = lower($1) "
                                                   "AND lower(COLUMN_NAME) = lower($2)"),
                                    {table, column});
    if (type.rows() == 0) return {};
    return ruleTypeName(type.text(0, 0));
}

// Exact spelling, as in the tables above.
bool IsRuleDateField(const QString& field) { return listed(field, {"AdmitDate", "DischargeDate"}); }

// Date fields are not included although they share the number operators, so a caller has to ask
// IsRuleDateField separately.
bool IsRuleNumberField(const QString& field) {
    return listed(field, {"BirthWeight", "GestationalAgeWeeks", "Weight", "AdmitGestationalAge", "AdmitDayOfLife",
                          "CurrentGestationalAge", "DayOfLife", "OnsetDOL", "OnsetGA", "OrderDOL", "OrderGA",
                          "NumHours", "maxpercentgt2hrs", "ProcedureDOL", "ProcedureGA", "AdmitWeight",
                          "CurrentWeight", "NumHoursConsecutiveO2", "MaxPercentO2GT2hrs",
                          "NumHoursConsecutiveO2GT21"});
}

bool IsRuleNumber(const QString& value) { return NumberFromText(value).has_value(); }

bool IsRuleDate(const QString& value) { return ReadRuleValueDate(value).has_value(); }

QString EnvironmentCodesToIDs(const QString& codes) { return convertEnvironment(codes, true); }
QString EnvironmentIDsToCodes(const QString& ids) { return convertEnvironment(ids, false); }

// Covers both ids under which an environment is offered: "TempEnvID" in the environment list and
// "Environment" in the rule list.
bool IsEnvironmentField(const QString& field) {
    const QString lower = field.toLower();
    return lower == QLatin1String("tempenvid") || lower == QLatin1String("environment");
}

// "('A','B')" loses its parentheses, is split at the quote-comma-quote between the codes, and
// gives A and B once the outer quotes are gone. Because the quotes belong to the separator,
// "('A,B','C')" keeps the comma and gives "A,B" and "C".
QStringList SplitCodes(const QString& list) {
    const QString trimmed = list.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("('')")) return {};
    QString inner = trimmed;
    if (inner.startsWith(u'(')) inner = inner.mid(1);
    if (inner.endsWith(u')')) inner.chop(1);
    QStringList codes;
    for (QString piece : inner.split(QStringLiteral("','"))) {
        piece.remove(u'\'');
        codes << piece;
    }
    return codes;
}

// The counterpart of SplitCodes: A and B give "('A','B')", and a single code is still put in
// parentheses. Quotes inside a code are not doubled, so the codes must not contain any.
QString JoinCodes(const QStringList& codes) {
    if (codes.isEmpty()) return {};
    QStringList quoted;
    for (const QString& code : codes) quoted << QStringLiteral("'") + code + QStringLiteral("'");
    return QStringLiteral("(") + quoted.join(u',') + QStringLiteral(")");
}

} // namespace tavrel

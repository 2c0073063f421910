// An admission evaluated against 50 active rules of mixed conditions on a
// 30,000-infant unit: the processor's time beside the server's time for the
// statements it ran (EXPLAIN ANALYZE, planning + execution). Needs the PG*
// environment of a server where it may create a database.
// TAVREL_BENCH_REUSE=1 keeps an existing tavrel_bench_rules.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <utility>
#include <vector>

#include "BenchDatabase.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/RulesEvents.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "generate-unit/UnitGenerator.h"
#include "rules/modRulesProcessor.h"

using namespace tavrel;
using namespace Qt::StringLiterals;

namespace {

const QString kRulesDatabase = QStringLiteral("tavrel_bench_rules");
const QString kRulesOrg = QStringLiteral("NICU1");

// Fifty rules on "admit": trigger conditions on birth and admission data,
// qualifiers on diagnoses, orders, oxygen, weights, tasks and a custom field.
void addBenchRules(Connection& cn) {
    cn.exec(QStringLiteral("delete from TaskReminderRuleParameters where OrgID = $1"), {kRulesOrg});
    cn.exec(QStringLiteral("delete from TaskReminderRules where OrgID = $1"), {kRulesOrg});
    cn.exec(QStringLiteral("insert into TaskCodesForSystem (TaskCodeID, TaskDescription) values ('Hearing', "
                           "'Hearing screen') on conflict do nothing"));
    const std::vector<std::vector<QStringList>> triggers = {
        {{u"BirthWeight"_s, u"<"_s, u"1500"_s}},
        {{u"GestationalAgeWeeks"_s, u"range"_s, u"24"_s, u"32"_s}, {u"AND"_s}},
        {{u"GenderCodeID"_s, u"in"_s, u"('F','M')"_s}},
        {{u"AdmitDayOfLife"_s, u"<="_s, u"3"_s}, {u"OR"_s}, {u"AdmitGestationalAge"_s, u"<"_s, u"34"_s}},
        {{u"DoctorIDPediatrician"_s, u"="_s, u"any"_s}},
        {{u"HospitalIDTransferedFrom"_s, u"="_s, u"none"_s}},
        {{u"Weight"_s, u">"_s, u"1000"_s}},
    };
    const std::vector<QStringList> qualifiers = {
        {u"DiagnosisEver"_s, u"in"_s, u"('RDS','HYPERBILI')"_s},
        {u"MedicationNow"_s, u"="_s, u"12"_s},
        {u"NumHoursConsecutiveO2"_s, u">"_s, u"24"_s},
        {u"CurrentWeight"_s, u">"_s, u"900"_s},
        {u"EYE.Complete"_s, u"Complete"_s},
        {u"Vitals.Weight"_s, u"range"_s, u"500"_s, u"4000"_s},
        {u"CurrentO2Mode"_s, u"in"_s, u"('CPAP','none')"_s},
        {u"MaternalRiskFactors"_s, u"in"_s, u"('DIAB','HTN')"_s},
        {u"DayOfLife"_s, u"<"_s, u"60"_s},
        {u"Procedure"_s, u"="_s, u"INTUB"_s},
    };
    int key = 0;
    for (int rule = 1; rule <= 50; ++rule) {
        cn.exec(QStringLiteral("insert into TaskReminderRules (TaskReminderRuleID, OrgID, RuleDescription, TaskCodeID, "
                               "TriggerEventCodeID1, GenOnlyOneReminder, ReminderTargetQualifier, ReminderTargetDays) "
                               "values ($1, $2, $3, 'Hearing', 'admit', 1, 'days of life', 7)"),
                {rule, kRulesOrg, QStringLiteral("Bench rule %1").arg(rule)});
        const auto add = [&](int eventNumber, const std::vector<QStringList>& rows) {
            int sort = 0;
            for (const QStringList& r : rows)
                cn.exec(QStringLiteral("insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, "
                                       "TaskReminderRuleID, EventNumber, MyField, MyOperator, Value1, Value2, SortOrder) "
                                       "values ($1, $2, $3, $4, $5, $6, $7, $8, $9)"),
                        {++key, kRulesOrg, rule, eventNumber, r.value(0), r.value(1), r.value(2), r.value(3), ++sort});
        };
        add(1, triggers[size_t(rule) % triggers.size()]);
        add(6, {qualifiers[size_t(rule) % qualifiers.size()], {u"AND"_s},
                qualifiers[size_t(rule * 3 + 1) % qualifiers.size()]});
    }
}

// The latest stay of a preterm infant: the admission the event is raised for.
struct BenchAdmission {
    int patientID = 0;
    int admitID = 0;
    QDateTime moment;
};

BenchAdmission prepareRulesBench() {
    static BenchAdmission admission;
    static bool ready = false;
    if (ready) return admission;
    ready = true;
    setConfigItemReader([](const QString& key) {
        return key.compare(QStringLiteral("ReminderGenerationEnabled"), Qt::CaseInsensitive) == 0
                   ? QVariant(QStringLiteral("True"))
                   : QVariant();
    });
    gOrgID = kRulesOrg;
    gUserID = QStringLiteral("bench");

    const UnitGeneratorOptions o = bench::largeUnit(15, 30000, kRulesOrg);
    const bool reused = bench::openGeneratedDatabase(kRulesDatabase, o).reused;
    Connection& cn = DE1().CNN1;
    addBenchRules(cn);
    cn.exec(QStringLiteral("ANALYZE TaskReminderRules, TaskReminderRuleParameters"));
    PgResult r = cn.exec(QStringLiteral(
        "select a.PatientID, a.AdmitID, dbo.CombineDateTime(a.AdmitDate, a.AdmitTime) from InfantAdmits a "
        "join InfantLiveBirths b on b.OrgID = a.OrgID and b.PatientID = a.PatientID where a.OrgID = $1 "
        "and b.GestationalAgeWeeks < 32 order by a.AdmitID desc limit 1"),
        {kRulesOrg});
    admission = {r.value(0, 0).toInt(), r.value(0, 1).toInt(), r.value(0, 2).toDateTime()};
    std::fprintf(stderr, "%s: Infants %s, patient %d, stay %d\n", reused ? "reused" : "generated",
                 qPrintable(cn.exec(QStringLiteral("select count(*) from Infants")).text(0, 0)), admission.patientID,
                 admission.admitID);
    return admission;
}

// Raises "admit" for the stay inside a transaction that is rolled back, as
// the admission would before its commit; returns the reminders written.
int raiseAdmit(const BenchAdmission& a) {
    Connection& cn = DE1().CNN1;
    cn.BeginTrans();
    gCurrentPatientID = a.patientID;
    gCurrentAdmitID = a.admitID;
    gRulesErrorFlag = false;
    Process_Event(kRulesOrg, a.patientID, QStringLiteral("admit"), a.moment, QStringLiteral("0"));
    const int written =
        cn.exec(QStringLiteral("select count(*) from Reminders where PatientID = $1"), {a.patientID}).value(0, 0).toInt();
    cn.RollbackTrans();
    return gRulesErrorFlag ? -1 : written;
}

void AdmissionEvent_Module(benchmark::State& state) {
    const BenchAdmission a = prepareRulesBench();
    int written = 0;
    for (auto _ : state) written = raiseAdmit(a);
    if (written < 0) state.SkipWithError("the rules reported an error");
    state.counters["reminders"] = written;
}

void AdmissionEvent_Statements(benchmark::State& state) {
    const BenchAdmission a = prepareRulesBench();
    std::vector<std::pair<QString, QVariantList>> statements;
    setRuleStatementObserver([&](const QString& sql, const QVariantList& values) {
        if (!sql.trimmed().startsWith(QStringLiteral("insert"), Qt::CaseInsensitive)) statements.emplace_back(sql, values);
    });
    raiseAdmit(a);
    setRuleStatementObserver(nullptr);
    Connection& cn = DE1().CNN1;
    for (auto _ : state) {
        double seconds = 0;
        cn.BeginTrans();
        for (const auto& [sql, values] : statements) seconds += bench::serverSeconds(sql, values);
        cn.RollbackTrans();
        state.SetIterationTime(seconds);
    }
    state.counters["statements"] = double(statements.size());
}

} // namespace

BENCHMARK(AdmissionEvent_Module)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(AdmissionEvent_Statements)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

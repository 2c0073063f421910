/*
 * Tests whether a patient qualifies for a rule, by checking each row of its qualifier set against
 * the clinical records. ProcessRuleParms gives runConditionLoop a lambda that looks the field up
 * in a table of probes, then tries the task test, then treats it as a custom column. A probe
 * builds a statement limited to the patient and asks whether a row exists, or reads rows and works
 * out the answer here, as the oxygen hours do. The probes read mOrgID, mPatientID, mEventDateTime
 * and gCurrentAdmitID, which must be set beforehand. A probe that throws is reported and counts as
 * not met.
 */
#include "rules/RuleConditionPieces.h"
#include "rules/RulesProcessor.h"

#include "core/Globals.h"
#include "data/Connection.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"

#include <QDateTime>

#include <algorithm>

namespace tavrel {

namespace {

// The qualifier fields, tried in order; the first match answers the row. A
// field no entry names is a custom "Table.Column" field, and a field naming
// a task test (".Complete", ".TaskResult") goes to the general-task probe.
struct QualifierProbe {
    const char* field;        // compared lower-cased
    const char* procedure;
    bool (*run)(RulesProcessor&, const RuleRow&);
};

} // namespace

void RulesProcessor::ProcessRuleParms() {
    using P = RulesProcessor;
    // Some entries share a method and differ in the argument: "diagnosisnow" and "medicationnow"
    // pass true for what is current, their "ever" twins false. The 24 of "environment" and
    // "currentweight" is the number of hours they look back. A new name must be in lower case, as
    // the row's field is lowered before the comparison.
    static const QualifierProbe kProbes[] = {
        {"birthweight", "ProcessRuleParmsBirthWeight",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsBirthWeight(r); }},
        {"gestationalageweeks", "ProcessRuleParmsGestationalAgeWeeks",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsGestationalAgeWeeks(r); }},
        {"admitweight", "ProcessRuleParmsAdmitWeight",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsAdmitWeight(r); }},
        {"pediatrician", "ProcessRuleParmsPediatrician",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsPediatrician(r); }},
        {"hospitalidtransferedfrom", "ProcessRuleParmsHospitalIDTransferedFrom",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsHospitalIDTransferedFrom(r); }},
        {"gendercodeid", "ProcessRuleParmsGender", [](P& p, const RuleRow& r) { return p.ProcessRuleParmsGender(r); }},
        {"admitgestationalage", "ProcessRuleParmsAdmitGestationalAge",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsAdmitGestationalAge(r); }},
        {"admitdayoflife", "ProcessRuleParmsAdmitDayOfLife",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsAdmitDayOfLife(r); }},
        {"currentgestationalage", "ProcessRuleParmsCurrentGestationalAge",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsCurrentGestationalAge(r); }},
        {"dayoflife", "ProcessRuleParmsDayOfLife",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsDayOfLife(r); }},
        {"currento2mode", "ProcessRuleParmsCurrentO2Mode",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsCurrentO2Mode(r); }},
        {"diagnosisever", "ProcessRuleParmsDiagnosis",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsDiagnosis(r, false); }},
        {"diagnosisnow", "ProcessRuleParmsDiagnosis",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsDiagnosis(r, true); }},
        {"environment", "ProcessRuleParmsEnvironment",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsEnvironment(r, 24); }},
        {"medicationever", "ProcessRuleParmsMedication",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsMedication(r, false); }},
        {"medicationnow", "ProcessRuleParmsMedication",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsMedication(r, true); }},
        {"maternalriskfactors", "ProcessRuleParmsMaternalRiskFactors",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsMaternalRiskFactors(r); }},
        {"numhoursconsecutiveo2", "ProcessRuleParmsNumHoursConsecutiveO2",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsNumHoursConsecutiveO2(r); }},
        {"numhoursconsecutiveo2gt21", "ProcessRuleParmsNumHoursConsecutiveO2GT21",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsNumHoursConsecutiveO2GT21(r); }},
        {"maxpercento2gt2hrs", "ProcessRuleParmsMaxPercentO2GT2hrs",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsMaxPercentO2GT2hrs(r); }},
        {"o2exceedsvalue1forgt2hours", "ProcessRuleParmsO2ExceedsValue1ForGT2hours",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsO2ExceedsValue1ForGT2hours(r); }},
        {"procedure", "ProcessRuleParmsProcedure",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsProcedure(r); }},
        {"currentweight", "ProcessRuleParmsCurrentWeight",
         [](P& p, const RuleRow& r) { return p.ProcessRuleParmsCurrentWeight(r, 24); }},
    };

    try {
        mRuleParms = mRule->sets[5];
        // A rule without qualifiers shuts no patient out. The loop does not run in that case, so
        // the flag is cleared here; otherwise it would keep its earlier value.
        if (mRuleParms.empty()) {
            mRuleFailed = false;
            return;
        }
        // Every path returns the bool of a probe, so unlike the event tests no row is left without
        // an answer.
        runConditionLoop([&](const RuleRow& row) -> std::optional<bool> {
            const QString field = row.field.toLower();
            for (const QualifierProbe& p : kProbes) {
                if (field == QLatin1String(p.field))
                    return runProbe(QLatin1String(p.procedure), [&](const RuleRow& r) { return p.run(*this, r); },
                                    row);
            }
            // Has to come before the custom field, because a task name contains a dot too. It
            // looks at the field as stored, with case: "Bath.Complete" is a task, "Bath.complete"
            // would be taken for a column of a table Bath.
            if (row.field.contains(u".Complete") || row.field.contains(u".TaskResult"))
                return runProbe(QStringLiteral("ProcessRuleParmsGeneralTask"),
                                [&](const RuleRow& r) { return ProcessRuleParmsGeneralTask(r); }, row);
            return runProbe(QStringLiteral("ProcessRuleParmsCustomField"),
                            [&](const RuleRow& r) { return ProcessRuleParmsCustomField(r); }, row);
        });
    } catch (const std::exception& e) {
        reportStepError(e, QStringLiteral("ProcessRuleParms"));
    }
}

// Keeps a failure inside its own row: the error is reported under the name of the probe and the
// row answers false, so the exception does not break off the loop over the rows.
bool RulesProcessor::runProbe(const QString& procedure, const std::function<bool(const RuleRow&)>& probeRow,
                              const RuleRow& row) {
    try {
        return probeRow(row);
    } catch (const std::exception& e) {
        reportStepError(e, procedure);
        return false;
    }
}

// ---------------------------------------------------------------- birth, admission and age

bool RulesProcessor::ProcessRuleParmsBirthWeight(const RuleRow& row) {
    // patientScope writes the first condition after "where", so each piece added later has to
    // begin with "and". The probes below are built the same way.
    RuleStatement st;
    st << "select 1 from InfantLiveBirths where";
    patientScope(st);
    st << " and";
    appendRuleCondition(st, QStringLiteral("BirthWeight"), row);
    return probe(st);
}

// Compares completed weeks alone, since the extra days sit in a column of their own: 32 weeks and
// 6 days counts as 32.
bool RulesProcessor::ProcessRuleParmsGestationalAgeWeeks(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantLiveBirths where";
    patientScope(st);
    st << " and";
    appendRuleCondition(st, QStringLiteral("GestationalAgeWeeks"), row);
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsAdmitWeight(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantAdmits where";
    patientScope(st);
    st << " and";
    appendRuleCondition(st, QStringLiteral("Weight"), row);
    // A patient can have several admissions; without this an earlier one could satisfy the row.
    st << " and AdmitID = " << st.bind(static_cast<qlonglong>(gCurrentAdmitID));
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsPediatrician(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantAdmits where";
    patientScope(st);
    // Only "any" and "none" are offered; any other value never qualifies.
    if (!appendPediatricianCondition(st, row)) return false;
    // Added only once the value is known to be "any" or "none"; for other values the statement is
    // dropped unrun.
    st << " and AdmitID = " << st.bind(static_cast<qlonglong>(gCurrentAdmitID));
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsHospitalIDTransferedFrom(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantAdmits where";
    patientScope(st);
    // Shares its piece with the admission event, but the row is then picked by the current
    // admission and not by the event moment.
    appendTransferCondition(st, row);
    st << " and AdmitID = " << st.bind(static_cast<qlonglong>(gCurrentAdmitID));
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsGender(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from Infants where";
    patientScope(st);
    st << " and";
    appendRuleCondition(st, QStringLiteral("GenderCodeID"), row);
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsAdmitGestationalAge(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantAdmits left join InfantLiveBirths on InfantAdmits.OrgID = InfantLiveBirths.OrgID "
          "and InfantAdmits.PatientID = InfantLiveBirths.PatientID where";
    patientScope(st, QStringLiteral("InfantAdmits"));
    // The expression counts in days: born at 30 weeks and 2 days and admitted 5 days later gives
    // 210 + 2 + 5 = 217, exactly 31 weeks. Without a birth row it is NULL and the patient does not
    // qualify.
    appendAgeCondition(st, QLatin1String(kAdmissionAgeInDays), row, RuleValueForm::WeeksInDays);
    st << " and InfantAdmits.AdmitID = " << st.bind(static_cast<qlonglong>(gCurrentAdmitID));
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsAdmitDayOfLife(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantAdmits left join InfantLiveBirths on InfantAdmits.OrgID = InfantLiveBirths.OrgID "
          "and InfantAdmits.PatientID = InfantLiveBirths.PatientID where";
    patientScope(st, QStringLiteral("InfantAdmits"));
    // Born on 10 March and admitted on 12 March gives 2 + 1 = day 3; an admission on the day of
    // birth gives day 1.
    appendAgeCondition(st, QLatin1String(kAdmissionDayOfLife), row, RuleValueForm::AsStored);
    st << " and InfantAdmits.AdmitID = " << st.bind(static_cast<qlonglong>(gCurrentAdmitID));
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsCurrentGestationalAge(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantLiveBirths where";
    patientScope(st);
    // bind returns the placeholder, which is spliced into the expression below, so it must be
    // called first. Only the date is bound, which leaves the hour of the event out of the age.
    // Born at 27 weeks and 4 days, 17 days before the event: 189 + 4 + 17 = 210, or 30 weeks.
    const QString eventDate = st.bind(mEventDateTime.date());
    appendAgeCondition(st,
                       QStringLiteral("(GestationalAgeWeeks * 7) + GestationalAgeDaysAdd + (") + eventDate +
                           QStringLiteral("::date - BirthDate::date)"),
                       row, RuleValueForm::WeeksInDays);
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsDayOfLife(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantLiveBirths where";
    patientScope(st);
    // Days change at midnight, not after 24 hours: born at 23:50, the infant is on day 2 at 00:10.
    const QString eventDate = st.bind(mEventDateTime.date());
    appendAgeCondition(st, QStringLiteral("abs(") + eventDate + QStringLiteral("::date - BirthDate::date) + 1"), row,
                       RuleValueForm::AsStored);
    return probe(st);
}

// Wraps itself in runProbe because the event tests call it directly, without one around them.
// Called from ProcessRuleParms it is wrapped twice; the inner one catches the error, so it is
// reported once. The mode is compared here and not in SQL, since "none" has to match when no run
// is found at all.
bool RulesProcessor::ProcessRuleParmsCurrentO2Mode(const RuleRow& row, bool endAtMomentCounts) {
    return runProbe(
        QStringLiteral("ProcessRuleParmsCurrentO2Mode"),
        [&](const RuleRow& r) {
            RuleStatement st;
            st << "select DeliveryMode from InfantO2TherapyRuns where";
            patientScope(st);
            // One bound value serves both comparisons, so the start and the end are measured
            // against the same moment.
            const QString moment = st.bind(mEventDateTime);
            // The start is inclusive, and the flag decides about the end: at 14:00 a run from
            // 08:00 to 14:00 is over with ">" and still current with ">=". With ">", of two runs
            // that meet at 14:00 only the new one is found. A run without an end date is still
            // going on.
            st << " and dbo.CombineDateTime(StartDate, StartTime) <= " << moment
               << " and (dbo.CombineDateTime(EndDate, EndTime) " << (endAtMomentCounts ? ">=" : ">") << " " << moment
               << " or EndDate is null)";
            PgResult runs = run(st.sql() + QStringLiteral(" limit 1"), st.values());
            const bool running = runs.rows() > 0;
            const QString mode = running ? runs.text(0, 0) : QString();
            if (r.lowerOp() == u"in") {
                const QStringList codes = parseRuleCodeList(r.Value1());
                // With no run there is no mode to look for, so the list matches only if "none" is
                // one of its codes.
                if (!running) return codes.contains(QStringLiteral("none"), Qt::CaseInsensitive);
                return codes.contains(mode, Qt::CaseInsensitive);
            }
            if (r.Value1() == u"none") return !running;
            return running && mode == r.Value1();
        },
        row);
}

// ---------------------------------------------------------------- clinical records

bool RulesProcessor::ProcessRuleParmsDiagnosis(const RuleRow& row, bool now) {
    RuleStatement st;
    st << "select 1 from InfantProblems where";
    patientScope(st);
    st << " and";
    appendRuleCondition(st, QStringLiteral("ProblemCodeID"), row);
    // "Now" takes active problems, "ever" resolved ones as well; any other status counts in
    // neither. No date is compared, so the status is the one stored when the query runs.
    st << (now ? " and DiagnosisStatusCodeId in ('Active')" : " and DiagnosisStatusCodeId in ('Active','Resolved')");
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsEnvironment(const RuleRow& row, int hours) {
    // Only the latest current entry that records an environment in the window decides.
    RuleStatement latest;
    latest << "select NrsVitals1ID from NrsVitals1 where";
    patientScope(latest);
    const QString end = latest.bind(mEventDateTime);
    // The LL makes the product 64 bits wide. With 24 hours, an event at 10:00 on the 5th looks
    // back to 10:00 on the 4th, and both ends belong to the window.
    const QString start = latest.bind(mEventDateTime.addSecs(-3600LL * hours));
    // Entries without an environment are passed over, so that a later one of that kind does not
    // hide the last environment charted. The descending order with the limit of one row leaves the
    // newest.
    latest << " and Revised = 0 and dbo.CombineDateTime(DataDate, DataTime) <= " << end
           << " and dbo.CombineDateTime(DataDate, DataTime) >= " << start
           << " and TempEnvID is not null order by dbo.CombineDateTime(DataDate, DataTime) desc";
    PgResult entry = run(latest.sql() + QStringLiteral(" limit 1"), latest.values());
    // No entry in the window means not met, whatever the operator: even a "<>" row fails.
    if (entry.rows() == 0) return false;

    RuleStatement st;
    // Now the environment of that one entry is compared. Had the code been part of the first
    // query, an older entry with a fitting code could have answered for the newest.
    st << "select 1 from NrsTempEnvs left join NursingFlowSheetCodes on NursingFlowSheetCodes.NursingFlowSheetCodeID "
          "= NrsTempEnvs.TempEnvCodeID where NrsTempEnvs.OrgID = "
       << st.bind(mOrgID) << " and NrsTempEnvs.NrsVitalsID = " << st.bind(entry.value(0, 0)) << " and";
    appendRuleCondition(st, QStringLiteral("NursingFlowSheetCodes.NursingFlowSheetCodeID"), row);
    return probe(st);
}

// Tests the same field forms as ProcessGeneralParms but is not tied to the event: any fitting task
// of the patient will do, whenever it was charted.
bool RulesProcessor::ProcessRuleParmsGeneralTask(const RuleRow& row) {
    const QString& field = row.field;
    RuleStatement st;
    if (field.endsWith(u"TaskResult")) {
        // The name of the task stands before the 11 characters of ".TaskResult":
        // "HearingScreen.TaskResult" has 24, so 13 are kept. A shorter field is refused; runProbe
        // reports the error and the row is not met.
        if (field.size() < 11)
            throw RuleDefinitionError(err::InvalidProcedureCall,
                                      QStringLiteral("The rule field ") + field + QStringLiteral(" names no task."));
        st << "select 1 from Tasks join TaskResults on Tasks.OrgID = TaskResults.OrgID and Tasks.TaskID = "
              "TaskResults.TaskID where";
        patientScope(st, QStringLiteral("Tasks"));
        st << " and Tasks.TaskCodeID = " << st.bind(field.left(field.size() - 11))
           << " and TaskResults.CheckState = 'Ch' and";
        appendRuleCondition(st, QStringLiteral("TaskResults.TaskResultCodeID"), row);
        return probe(st);
    }
    // The 9 characters of ".Complete" are cut from the end, so the suffix has to stand last.
    const QString taskCode = field.contains(u".Complete") ? field.left(field.size() - 9) : field;
    st << "select 1 from Tasks where";
    patientScope(st);
    if (row.lowerOp() != u"complete") {
        st << " and";
        appendRuleCondition(st, mCatalogue.column(cn(), QStringLiteral("Tasks"), field), row);
    }
    // A task row without a date does not count, even when the operator is "complete" and no value
    // is compared.
    st << " and TaskCodeID = " << st.bind(taskCode) << " and DataDate is not null";
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsMedication(const RuleRow& row, bool now) {
    RuleStatement st;
    st << "select 1 from ListInfantMedicationsOrdered where";
    patientScope(st);
    st << " and";
    appendRuleCondition(st, QStringLiteral("GeneralMedicationID"), row);
    // An order without an end date counts as current; without this condition ended orders are
    // found too.
    if (now) st << " and DateEnded is null";
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsMaternalRiskFactors(const RuleRow& row) {
    // Without a known mother there are no risk factors to find.
    PgResult mother = run(QStringLiteral("select MotherID from Infants where OrgID = $1 and PatientID = $2"),
                                {mOrgID, static_cast<qlonglong>(mPatientID)});
    if (mother.rows() == 0 || mother.isNull(0, 0)) return false;
    RuleStatement st;
    st << "select 1 from InfMaternalRisks where OrgID = " << st.bind(mOrgID) << " and";
    appendRuleCondition(st, QStringLiteral("MaternalRiskFactorsID"), row);
    // Risk factors are looked up by the mother and not by the patient, so infants with the same
    // MotherID find the same rows.
    st << " and MotherID = " << st.bind(mother.value(0, 0));
    return probe(st);
}

namespace {

// Clock-hour boundaries between two wall-clock moments: each is cut to its
// whole hour (08:59 to 09:01 counts 1, 08:00 to 08:59 counts 0).
double hourBoundaries(const QDateTime& from, const QDateTime& to) {
    const auto hourOf = [](const QDateTime& t) {
        // Numbers the hours through from one day to the next, so midnight needs no special case:
        // 23:30 to 00:10 counts 1. The 64-bit type holds the day number times 24.
        return static_cast<qint64>(t.date().toJulianDay()) * 24 + t.time().hour();
    };
    return static_cast<double>(hourOf(to) - hourOf(from));
}

} // namespace

// Compares the longest stretch with the row. A value that is not a number answers false without an
// error, and a range includes both ends: with 24 and 48, a stretch of 48 hours still fits.
bool RulesProcessor::hoursMeetRow(double longest, const RuleRow& row) {
    bool ok1 = false;
    const double value1 = row.Value1().trimmed().toDouble(&ok1);
    if (!ok1) return false;
    if (row.lowerOp() == u"range") {
        bool ok2 = false;
        const double value2 = row.Value2().trimmed().toDouble(&ok2);
        return ok2 && longest >= value1 && longest <= value2;
    }
    const QString cmp = checkedRuleOperator(row.op);
    // The last arm takes whatever operator is left, which is meant for ">=". If
    // checkedRuleOperator ever lets a further operator through, it needs its own arm here or it
    // would act as ">=". Hour counts are whole numbers, so comparing doubles with "=" is exact.
    return cmp == u"=" ? longest == value1 : cmp == u"<>" ? longest != value1 : cmp == u"<" ? longest < value1
         : cmp == u"<=" ? longest <= value1 : cmp == u">" ? longest > value1 : longest >= value1;
}

// Joins runs that follow each other without a gap into chains and tests the longest. Runs from
// 08:10 to 12:40 and from 12:40 to 15:05 give 4 + 3 = 7 hours; a later run from 20:00 to 22:30
// starts a new chain of 2, so 7 is compared. EndDate is read once more by itself because its NULL
// marks a run still open.
bool RulesProcessor::ProcessRuleParmsNumHoursConsecutiveO2(const RuleRow& row) {
    RuleStatement runsSt;
    runsSt << "select dbo.CombineDateTime(StartDate, StartTime), dbo.CombineDateTime(EndDate, EndTime), EndDate "
              "from InfantO2TherapyRuns where";
    patientScope(runsSt);
    // The order by start is what makes the comparison with the previous end meaningful. A run that
    // has an end after the event is left out.
    runsSt << " and (dbo.CombineDateTime(EndDate, EndTime) <= " << runsSt.bind(mEventDateTime)
           << " or EndDate is null) order by dbo.CombineDateTime(StartDate, StartTime)";
    PgResult runs = run(runsSt.sql(), runsSt.values());
    // Without runs the row fails even if it would accept 0 hours, such as "< 4".
    if (runs.rows() == 0) return false;

    double chain = 0;
    double longest = 0;
    QDateTime lastEnd = zeroDateTime();
    for (int i = 0; i < runs.rows(); ++i) {
        const QDateTime start = runs.value(i, 0).toDateTime();
        if (i > 0) {
            // A run that starts the second the last one ended carries the chain on.
            if (start.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")) !=
                lastEnd.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss"))) {
                // A gap closes the chain: its length is kept if it is the longest so far, and
                // counting starts again at 0.
                if (chain > longest) longest = chain;
                chain = 0;
            }
        }
        const bool open = runs.isNull(i, 2);
        // A run without an end is counted up to the event moment.
        const QDateTime end = open ? mEventDateTime : runs.value(i, 1).toDateTime();
        chain += hourBoundaries(start, end);
        if (!open) lastEnd = end;
    }
    // The last chain is followed by no gap that would close it; without this line a single run
    // would count as 0.
    if (chain > longest) longest = chain;
    return hoursMeetRow(longest, row);
}

bool RulesProcessor::ProcessRuleParmsNumHoursConsecutiveO2GT21(const RuleRow& row) {
    // The charted oxygen percentage holds from one current entry to the next;
    // a stretch above room air (21 %) ends at the first entry that is not
    // above it, or at the event moment.
    RuleStatement st;
    st << "select dbo.CombineDateTime(DataDate, DataTime), O2Percent from InfantO2TherapyRunDetails where";
    patientScope(st);
    st << " and Revised = 0 and dbo.CombineDateTime(DataDate, DataTime) <= " << st.bind(mEventDateTime)
       << " order by dbo.CombineDateTime(DataDate, DataTime)";
    PgResult entries = run(st.sql(), st.values());
    // No entries at all fails the row, while entries that never rise above 21 give 0 hours, which
    // a row such as "< 4" accepts.
    if (entries.rows() == 0) return false;

    double longest = 0;
    QDateTime stretchStart;
    // Does nothing when no stretch is open, so it can be called for each low entry and once more
    // after the loop. Clearing the start lets the next high entry open a new stretch.
    const auto closeStretch = [&](const QDateTime& end) {
        if (!stretchStart.isValid()) return;
        longest = std::max(longest, hourBoundaries(stretchStart, end));
        stretchStart = QDateTime();
    };
    for (int i = 0; i < entries.rows(); ++i) {
        const QDateTime moment = entries.value(i, 0).toDateTime();
        // An entry without a percentage counts as not above and ends the stretch, as does exactly
        // 21.
        const bool above = !entries.isNull(i, 1) && entries.value(i, 1).toDouble() > 21;
        // Only the first high entry sets the start; later ones prolong the stretch. Entries of 30
        // at 06:00, 28 at 09:00 and 21 at 11:00 give one stretch of 5 hours.
        if (above && !stretchStart.isValid()) stretchStart = moment;
        else if (!above) closeStretch(moment);
    }
    // A stretch still open after the last entry runs on to the event.
    closeStretch(mEventDateTime);
    return hoursMeetRow(longest, row);
}

bool RulesProcessor::ProcessRuleParmsO2ExceedsValue1ForGT2hours(const RuleRow& row) {
    // A run's MaxPercentGT2hrs is the highest percentage it kept for more than
    // two consecutive hours: above Value1 means the infant stayed above it that
    // long. The field offers "=" alone; the test is always "exceeds".
    bool ok = false;
    const double percent = row.Value1().trimmed().toDouble(&ok);
    // Unlike hoursMeetRow, which quietly answers false, a bad value is raised as an error here;
    // runProbe reports it and the row is not met.
    if (!ok)
        throw RuleDefinitionError(err::TypeMismatch, QStringLiteral("The oxygen percentage ") + row.Value1() +
                                                         QStringLiteral(" of a reminder rule is not a number."));
    RuleStatement st;
    st << "select 1 from InfantO2TherapyRuns where";
    patientScope(st);
    // The comparison is strict: with a value of 40, a run that kept 40 does not count and one that
    // kept 41 does. The cast gives the parameter a numeric type in PostgreSQL. Runs that began
    // after the event are left out.
    st << " and MaxPercentGT2hrs > " << st.bind(percent) << "::double precision"
       << " and dbo.CombineDateTime(StartDate, StartTime) <= " << st.bind(mEventDateTime);
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsMaxPercentO2GT2hrs(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantO2TherapyRuns where";
    patientScope(st);
    st << " and";
    // Here the operator of the row applies to the stored percentage, whereas
    // ProcessRuleParmsO2ExceedsValue1ForGT2hours ignores it.
    appendRuleCondition(st, QStringLiteral("MaxPercentGT2hrs"), row);
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsProcedure(const RuleRow& row) {
    RuleStatement st;
    st << "select 1 from InfantProcedures where";
    patientScope(st);
    st << " and";
    // No date or status is compared, so one procedure with a fitting code is enough, whenever it
    // took place.
    appendRuleCondition(st, QStringLiteral("ProcedureCodeID"), row);
    return probe(st);
}

bool RulesProcessor::ProcessRuleParmsCurrentWeight(const RuleRow& row, int hours) {
    RuleStatement st;
    st << "select 1 from Vitals where";
    patientScope(st);
    st << " and";
    appendRuleCondition(st, QStringLiteral("Weight"), row);
    // Any weight of the window can satisfy the row, not only the newest; if there is none, the row
    // is not met.
    st << " and dbo.CombineDateTime(DataDate, DataTime) <= " << st.bind(mEventDateTime)
       << " and dbo.CombineDateTime(DataDate, DataTime) >= " << st.bind(mEventDateTime.addSecs(-3600LL * hours));
    return probe(st);
}

// ---------------------------------------------------------------- custom fields

bool RulesProcessor::ProcessRuleParmsCustomField(const RuleRow& row) {
    const QStringList parts = row.field.split(u'.');
    // "Vitals.Weight" splits into table and column; a name without a dot has no column and is
    // refused.
    if (parts.size() < 2)
        throw RuleDefinitionError(err::InvalidProcedureCall, QStringLiteral("The rule field ") + row.field +
                                                                 QStringLiteral(" names no table column."));
    const QString& table = parts[0];
    // The table must be a patient table of the site, and the column one of its own.
    mCatalogue.column(cn(), table, QStringLiteral("OrgID"));
    // patientScope filters on OrgID and PatientID, so both are looked up before the table is used.
    // Table and column become SQL text and cannot be bound, which is why the names have to pass
    // the catalogue first.
    mCatalogue.column(cn(), table, QStringLiteral("PatientID"));
    const QString column = mCatalogue.column(cn(), table, parts[1]);

    RuleStatement st;
    // PostgreSQL folds unquoted names to lower case but takes quoted ones literally, so the name
    // must be lowered before it is quoted.
    st << "select 1 from " << quoteIdentifier(table.toLower()) << " where";
    patientScope(st);
    st << " and";
    const QString op = row.lowerOp();
    // A value that is NULL in the rule is an error, while an empty one is turned into NULL, and a
    // comparison with NULL is never true. Other values are bound as text.
    const auto literal = [](const QVariant& v) -> QVariant {
        if (v.isNull()) throw RuleDefinitionError(94, standardDescription(94));
        const QString text = v.toString();
        return text.isEmpty() ? QVariant() : QVariant(text);   // an empty value compares with NULL
    };
    if (op == u"in") {
        appendCodeList(st, column, row.Value1());
    } else if (op == u"range") {
        // Both ends belong to the range, and both values must be present: a NULL in either one
        // raises the error of literal.
        st << " " << column << " >= " << st.bind(literal(row.value1)) << " and " << column
           << " <= " << st.bind(literal(row.value2));
    } else {
        // Runs ahead of the true/false test so that a NULL value is refused first. The words are
        // then replaced by "1" and "0" in any spelling, so "True" compares as 1.
        QVariant value = literal(row.value1);
        const QString lower = row.Value1().toLower();
        if (lower == u"true") value = QStringLiteral("1");
        else if (lower == u"false") value = QStringLiteral("0");
        st << " " << column << " " << checkedRuleOperator(row.op) << " " << st.bind(value);
    }
    return probe(st);
}

} // namespace tavrel

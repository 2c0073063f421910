/*
 * Tests whether the rows of a rule's condition hold for one event of one patient, by asking the
 * database. Process_Event_Parms picks a method by the event code; the method hands
 * runEventConditions a lambda that turns one rule row into a query, or passes an oxygen mode to
 * ProcessRuleParmsCurrentO2Mode. The queries are tied to the event by its moment, its key or both,
 * so mOrgID, mEventDateTime and the event key must be set before the call. A lambda that returns
 * nullopt gives no answer for the row, which is not the same as false.
 */
#include "rules/RuleConditionPieces.h"
#include "rules/RulesProcessor.h"

#include "data/Connection.h"
#include "data/RuntimeError.h"

namespace tavrel {

namespace {

// Event tests whose rows describe one row of a patient table: its day of
// life, its postmenstrual age, or a column of it. The row is the one named by
// the event key, or (no key column) the one recorded at the event moment.
struct RowFamily {
    const char* procedure;
    const char* table;          // joined with the birth row for the two ages
    // Differs from table for medications alone: their ages are counted on InfantMedications and
    // their plain columns read from ListInfantMedicationsOrdered. The key column is applied to
    // both, so both must have it.
    const char* columnsOf;      // the table or view of the generic kind
    const char* dateColumn;     // the date the ages are counted at
    const char* dayOfLife;      // field names, lower-cased
    const char* gestationalAge;
    const char* keyColumn;      // nullptr: the row at the event moment
};

// The position of an entry is the family number that Process_Event_Parms passes: 0 for "diag", 1
// for "medorder", 2 for "procedure", 3 for "age". Reordering the entries would send events to the
// wrong table and still compile.
constexpr RowFamily kRowFamilies[] = {
    {"ProcessDiagParms", "InfantProblems", "InfantProblems", "DateIdentified", "onsetdol", "onsetga",
     "InfantProblemID"},
    {"ProcessMedParms", "InfantMedications", "ListInfantMedicationsOrdered", "OrderedDate", "orderdol", "orderga",
     "MedicationGivenID"},
    {"ProcessProcedureParms", "InfantProcedures", "InfantProcedures", "DateStarted", "proceduredol", "procedurega",
     "InfantProcedureID"},
    {"ProcessAgeParms", "Vitals", "Vitals", "DataDate", "dayoflife", "currentgestationalage", nullptr},
};
// Must stay the index of the Vitals entry; ProcessKeyedParms also uses it to accept
// "currento2mode" for this family alone.
constexpr int kAgeFamily = 3;

} // namespace

// The code must equal an entry in lower case. An unknown code runs no test and raises no error,
// and a std::exception from a test is reported here and does not reach the caller.
void RulesProcessor::Process_Event_Parms(const QString& eventCode) {
    struct EventTest {
        const char* code;
        void (*run)(RulesProcessor&);
    };
    // Lambdas without captures convert to the plain function pointer in run, so the processor
    // comes in as p; one that captured this would not compile.
    static constexpr EventTest kTests[] = {
        {"admit", [](RulesProcessor& p) { p.ProcessAdmitParms(true); }},
        {"admit1st", [](RulesProcessor& p) { p.ProcessAdmitParms(true); }},
        {"age", [](RulesProcessor& p) { p.ProcessKeyedParms(kAgeFamily); }},
        {"diag", [](RulesProcessor& p) { p.ProcessKeyedParms(0); }},
        {"env", [](RulesProcessor& p) { p.ProcessEnvParms(); }},
        {"general", [](RulesProcessor& p) { p.ProcessGeneralParms(); }},
        {"medorder", [](RulesProcessor& p) { p.ProcessKeyedParms(1); }},
        {"momrisk", [](RulesProcessor& p) { p.ProcessMomRiskParms(); }},
        {"o2", [](RulesProcessor& p) { p.ProcessO2Parms(); }},
        {"procedure", [](RulesProcessor& p) { p.ProcessKeyedParms(2); }},
        {"weight", [](RulesProcessor& p) { p.ProcessWeightParms(); }},
        {"discharge", [](RulesProcessor& p) { p.ProcessDischargeParms(); }},
        {"demogchg", [](RulesProcessor& p) { p.ProcessAdmitParms(false); }},
    };
    try {
        const QString code = eventCode.toLower();
        for (const EventTest& test : kTests) {
            if (code == QLatin1String(test.code)) {
                test.run(*this);
                return;
            }
        }
    } catch (const std::exception& e) {
        reportStepError(e, QStringLiteral("Process_Event_Parms"));
    }
}

// ---------------------------------------------------------------- admission and demographics

void RulesProcessor::ProcessAdmitParms(bool admission) {
    // Captured by reference, so it carries over from one call of the lambda to the next: after a
    // BirthWeight row, a field without a branch of its own is looked up in InfantLiveBirths.
    // Before any such row it is empty and the field gets nullopt. The order of the rows therefore
    // matters.
    QString rowTable;   // the table of the last plain field, for a field that follows it
    const auto test = [&](const RuleRow& row) -> std::optional<bool> {
        const QString& field = row.field;
        if (field == u"BirthWeight" || field == u"GestationalAgeWeeks") rowTable = QStringLiteral("InfantLiveBirths");
        else if (field == u"Weight") rowTable = QStringLiteral("InfantAdmits");
        else if (field == u"GenderCodeID") rowTable = QStringLiteral("Infants");

        RuleStatement st;
        const auto admissionAtMoment = [&] {
            st << " and dbo.CombineDateTime(AdmitDate, AdmitTime) = " << st.bind(mEventDateTime);
        };
        if (field == u"HospitalIDTransferedFrom") {
            st << "select 1 from InfantAdmits where";
            patientScope(st);
            appendTransferCondition(st, row);
            admissionAtMoment();
        } else if (admission && (field == u"AdmitGestationalAge" || field == u"AdmitDayOfLife")) {
            // The left join keeps an admission without a birth row, but its age is then NULL and
            // no comparison accepts it.
            st << "select 1 from InfantAdmits left join InfantLiveBirths on InfantAdmits.OrgID = "
                  "InfantLiveBirths.OrgID and InfantAdmits.PatientID = InfantLiveBirths.PatientID where";
            // Both joined tables have OrgID and PatientID, so the scope must name one of them or
            // the columns would be ambiguous.
            patientScope(st, QStringLiteral("InfantAdmits"));
            if (field == u"AdmitGestationalAge")
                appendAgeCondition(st, QLatin1String(kAdmissionAgeInDays), row, RuleValueForm::WeeksInDays);
            else
                appendAgeCondition(st, QLatin1String(kAdmissionDayOfLife), row, RuleValueForm::AsStored);
        } else if (field == u"DoctorIDPediatrician") {
            st << "select 1 from InfantAdmits where";
            patientScope(st);
            // Leaves the half-built statement unused: a value other than "any" or "none" is no
            // answer, not a failed test.
            if (!appendPediatricianCondition(st, row)) return std::nullopt;
            admissionAtMoment();
        } else if (!rowTable.isEmpty()) {
            st << "select 1 from " << rowTable << " where";
            patientScope(st);
            st << " and";
            // A column name cannot be bound as a parameter, so the field goes through the
            // catalogue before it becomes SQL text.
            appendRuleCondition(st, mCatalogue.column(cn(), rowTable, field), row);
            // Birth and infant rows are found by the patient alone; an admission row must also be
            // the one of the event moment.
            if (rowTable == u"InfantAdmits") admissionAtMoment();
        } else {
            return std::nullopt;
        }
        return probe(st);
    };
    runEventConditions(admission ? QStringLiteral("ProcessAdmitParms")
                                 : QStringLiteral("ProcessDemographicsChangeParms"),
                       test);
}

// ---------------------------------------------------------------- diagnosis, order, procedure, age

void RulesProcessor::ProcessKeyedParms(int family) {
    // The index is not checked, so family must be 0 to 3.
    const RowFamily& f = kRowFamilies[family];
    const QString table = QLatin1String(f.table);
    const auto scope = [&](RuleStatement& st, const QString& qualifier) {
        // With a key column the event names its row, so a "diag" event with key 812 tests
        // InfantProblemID = 812. Without one, the row is found by DataDate and DataTime, which the
        // table must then have.
        if (f.keyColumn) {
            st << " and " << qualifier << QLatin1String(f.keyColumn) << " = " << st.bind(eventKeyNumber());
        } else {
            st << " and dbo.CombineDateTime(" << qualifier << "DataDate, " << qualifier
               << "DataTime) = " << st.bind(mEventDateTime);
        }
    };
    const auto test = [&](const RuleRow& row) -> std::optional<bool> {
        const QString field = row.field.toLower();
        // The mode comes from the therapy runs, not from a Vitals column, so it has to be answered
        // before the column lookup below. The true lets a run that ends exactly at the event still
        // count as current.
        if (family == kAgeFamily && field == u"currento2mode") return ProcessRuleParmsCurrentO2Mode(row, true);
        RuleStatement st;
        const bool dayOfLife = field == QLatin1String(f.dayOfLife);
        if (dayOfLife || field == QLatin1String(f.gestationalAge)) {
            const QString date = table + QStringLiteral(".") + QLatin1String(f.dateColumn);
            st << "select 1 from " << table << " left join InfantLiveBirths on " << table
               << ".OrgID = InfantLiveBirths.OrgID and " << table << ".PatientID = InfantLiveBirths.PatientID where";
            patientScope(st, table);
            if (dayOfLife) {
                // The cast drops the time of day, so calendar days are counted: born on 3 March
                // with an onset on 5 March gives 2 + 1 = day 3, whatever the hours.
                appendAgeCondition(st, QStringLiteral("(") + date + QStringLiteral("::date - BirthDate::date) + 1"),
                                   row, RuleValueForm::AsStored);
            } else {
                // Everything is added up in days: born at 28 weeks and 3 days, with the row dated
                // 10 days later, gives 196 + 3 + 10 = 209, which is 29 weeks and 6 days.
                appendAgeCondition(st,
                                   QStringLiteral("(GestationalAgeWeeks * 7) + GestationalAgeDaysAdd + (") + date +
                                       QStringLiteral("::date - BirthDate::date)"),
                                   row, RuleValueForm::WeeksInDays);
            }
            // The birth table is joined in here, so the key or date columns carry the table name;
            // the single-table query below passes an empty qualifier.
            scope(st, table + QStringLiteral("."));
        } else {
            const QString view = QLatin1String(f.columnsOf);
            st << "select 1 from " << view << " where";
            patientScope(st);
            st << " and";
            appendRuleCondition(st, mCatalogue.column(cn(), view, row.field), row);
            scope(st, {});
        }
        return probe(st);
    };
    runEventConditions(QLatin1String(f.procedure), test);
}

// ---------------------------------------------------------------- oxygen, weight, maternal risk

void RulesProcessor::ProcessO2Parms() {
    const auto test = [&](const RuleRow& row) -> std::optional<bool> {
        const QString field = row.field.toLower();
        if (field == u"deliverymode") {
            // The mode that ends at the event is the one in effect a minute before it.
            const QDateTime event = mEventDateTime;
            // ProcessRuleParmsCurrentO2Mode reads the moment from this member, so it is moved for
            // the one call and put back at once; otherwise the later rows would be tested a minute
            // early. For an event at 14:00 the question is asked at 13:59, when a run from 08:00
            // to 14:00 is still under way.
            mEventDateTime = event.addSecs(-60);
            const bool held = ProcessRuleParmsCurrentO2Mode(row);
            mEventDateTime = event;
            return held;
        }
        // Asked at the event moment itself, so a run that starts right then is found.
        if (field == u"newmode") return ProcessRuleParmsCurrentO2Mode(row);
        return std::nullopt;
    };
    runEventConditions(QStringLiteral("ProcessO2Parms"), test);
}

void RulesProcessor::ProcessWeightParms() {
    const auto test = [&](const RuleRow& row) -> std::optional<bool> {
        RuleStatement st;
        st << "select 1 from Vitals where";
        patientScope(st);
        st << " and";
        // The field may name any column the catalogue finds in Vitals, not the weight alone.
        appendRuleCondition(st, mCatalogue.column(cn(), QStringLiteral("Vitals"), row.field), row);
        st << " and dbo.CombineDateTime(DataDate, DataTime) = " << st.bind(mEventDateTime);
        return probe(st);
    };
    runEventConditions(QStringLiteral("ProcessWeightParms"), test);
}

void RulesProcessor::ProcessMomRiskParms() {
    const auto test = [&](const RuleRow& row) -> std::optional<bool> {
        // The risk row named by the event; its pregnancy is the patient's.
        RuleStatement st;
        // The patient is not part of this query: organisation and risk key pick the row.
        st << "select 1 from InfMaternalRisks where OrgID = " << st.bind(mOrgID) << " and";
        appendRuleCondition(st, mCatalogue.column(cn(), QStringLiteral("InfMaternalRisks"), row.field), row);
        st << " and InfMaternalRiskID = " << st.bind(eventKeyNumber());
        return probe(st);
    };
    runEventConditions(QStringLiteral("ProcessMomRiskParms"), test);
}

// ---------------------------------------------------------------- discharge and environment

void RulesProcessor::ProcessDischargeParms() {
    const auto test = [&](const RuleRow& row) -> std::optional<bool> {
        RuleStatement st;
        st << "select 1 from InfantDischarges where";
        patientScope(st);
        const QString column = mCatalogue.column(cn(), QStringLiteral("InfantDischarges"), row.field);
        st << " and";
        // A list needs its own syntax, so it is split off first. For the rest the operator becomes
        // SQL text and has to pass checkedRuleOperator, while the value is bound.
        if (row.lowerOp() == u"in") appendCodeList(st, column, row.Value1());
        else st << " " << column << " " << checkedRuleOperator(row.op) << " " << st.bind(row.value1);
        st << " and dbo.CombineDateTime(DischargeDate, DischargeTime) = " << st.bind(mEventDateTime);
        return probe(st);
    };
    runEventConditions(QStringLiteral("ProcessDischargeParms"), test);
}

void RulesProcessor::ProcessEnvParms() {
    const auto test = [&](const RuleRow& row) -> std::optional<bool> {
        RuleStatement st;
        // An entry without an environment survives the left joins with a NULL code, which neither
        // the list nor the comparison below accepts.
        st << "select 1 from NrsVitals1 left join NrsTempEnvs on NrsVitals1.NrsVitals1ID = NrsTempEnvs.NrsVitalsID "
              "left join NursingFlowSheetCodes on NursingFlowSheetCodes.NursingFlowSheetCodeID = "
              "NrsTempEnvs.TempEnvCodeID where";
        patientScope(st, QStringLiteral("NrsVitals1"));
        // The match is an equality, so a fraction of a second in the event would make it miss a
        // charted time without one: 10:15:30.250 is asked as 10:15:30.000. Revised = 0 leaves out
        // replaced entries.
        st << " and NrsVitals1.Revised = 0 and dbo.CombineDateTime(NrsVitals1.DataDate, NrsVitals1.DataTime) = "
           << st.bind(mEventDateTime.time().msec() ? mEventDateTime.addMSecs(-mEventDateTime.time().msec())
                                                   : mEventDateTime);
        st << " and";
        if (row.lowerOp() == u"in")
            appendCodeList(st, QStringLiteral("NursingFlowSheetCodes.NursingFlowSheetCodeID"), row.Value1());
        else
            st << " NursingFlowSheetCodes.NursingFlowSheetCodeID " << checkedRuleOperator(row.op) << " "
               << st.bind(row.value1);
        return probe(st);
    };
    runEventConditions(QStringLiteral("ProcessEnvParms"), test);
}

// ---------------------------------------------------------------- general tasks

void RulesProcessor::ProcessGeneralParms() {
    const auto test = [&](const RuleRow& row) -> std::optional<bool> {
        const QString& field = row.field;
        RuleStatement st;
        const auto documentedTask = [&](const QString& qualifier) {
            // The moment and the task key must both fit, so another task charted at the same time
            // does not answer.
            st << " and dbo.CombineDateTime(" << qualifier << "DataDate, " << qualifier
               << "DataTime) = " << st.bind(mEventDateTime) << " and " << qualifier
               << "TaskID = " << st.bind(eventKeyNumber());
        };
        if (field.endsWith(u"TaskResult")) {
            // The ending ".TaskResult" has 11 characters. A shorter field would make the length
            // passed to left() negative, and Qt then returns the whole string as the task code.
            if (field.size() < 11)
                throw RuleDefinitionError(err::InvalidProcedureCall,
                                          QStringLiteral("The rule field ") + field + QStringLiteral(" names no task."));
            // "Bath.TaskResult" has 15 characters, so the first 4 are kept: "Bath".
            const QString taskCode = field.left(field.size() - 11);
            st << "select 1 from Tasks join TaskResults on Tasks.OrgID = TaskResults.OrgID and Tasks.TaskID = "
                  "TaskResults.TaskID where";
            patientScope(st, QStringLiteral("Tasks"));
            st << " and Tasks.TaskCodeID = " << st.bind(taskCode) << " and";
            appendRuleCondition(st, QStringLiteral("TaskResults.TaskResultCodeID"), row);
            st << " and TaskResults.CheckState = 'Ch'";
            documentedTask(QStringLiteral("Tasks."));
        } else {
            const qsizetype complete = field.indexOf(u".Complete");
            // ".Complete" has 9 characters, so "Bath.Complete" (13) gives "Bath". The cut is made
            // from the end and thus relies on the suffix standing last.
            const QString taskCode = complete >= 0 ? field.left(field.size() - 9) : field;
            st << "select 1 from Tasks where";
            patientScope(st);
            // The operator "complete" compares no value: the row holds as soon as the task row of
            // this event exists.
            if (row.lowerOp() != u"complete") {
                st << " and";
                appendRuleCondition(st, mCatalogue.column(cn(), QStringLiteral("Tasks"), field), row);
            }
            st << " and TaskCodeID = " << st.bind(taskCode);
            documentedTask({});
        }
        return probe(st);
    };
    runEventConditions(QStringLiteral("ProcessGeneralParms"), test);
}

} // namespace tavrel

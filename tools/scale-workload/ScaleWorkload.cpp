/*
 * Sets up and runs pieces of the program's work for a workload: admit rules, lab transfers,
 * patient lists, lab screens and admit events. addAdmitRules and pendingSpecimens work on the
 * connection they are given, while the transfer check and raiseAdmitEvent use DE1().CNN1, so both
 * should lead to the same database. pendingSpecimens yields the Specimen values that
 * transferSpecimen takes, and addAdmitRules writes rules for the event that raiseAdmitEvent
 * raises. The current infant, stay and error flags are process-wide globals, set just before the
 * call that needs them, so these operations must not overlap within one process.
 */
#include "ScaleWorkload.h"

#include "core/Globals.h"
#include "core/RulesEvents.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "inbound/LabTransfer.h"
#include "inbound/registerInbound.h"
#include "labs/registerLabs.h"
#include "records/InfantHospitalStay.h"
#include "rules/modRulesProcessor.h"
#include "rules/registerRules.h"
#include "shell/modCallForms.h"

using namespace Qt::StringLiterals;

namespace tavrel::workload {

void registerScreens() {
    registerLabs();
    registerRules();
    registerInbound();
}

// Replaces the site's rules and their parameters with count new ones. The choice depends on the
// rule's number alone, so the same count gives the same conditions again. No transaction is opened
// here: a caller who wants all or nothing has to begin one.
void addAdmitRules(Connection& cn, const QString& orgId, int count) {
    // Parameter rows refer to their rule by its ID, so they go before the rules.
    cn.exec(u"delete from TaskReminderRuleParameters where OrgID = $1"_s, {orgId});
    cn.exec(u"delete from TaskReminderRules where OrgID = $1"_s, {orgId});
    // The code row carries no OrgID, so it may already be there from another site or an earlier
    // run.
    cn.exec(u"insert into TaskCodesForSystem (TaskCodeID, TaskDescription) values ('Hearing', 'Hearing screen') "
            "on conflict do nothing"_s);
    // A row holds field, operator and up to two values, the second used by "range". A row of one
    // word, AND or OR, is a joining word with a place of its own in the sort order.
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
    // The largest key is taken over all sites, not just this one, and after the deletes. An empty
    // table gives 0, so the first rule gets 1.
    const int firstRule = cn.exec(u"select coalesce(max(TaskReminderRuleID), 0) from TaskReminderRules"_s).value(0, 0).toInt();
    int key = cn.exec(u"select coalesce(max(TaskReminderRuleParameterID), 0) from TaskReminderRuleParameters"_s)
                  .value(0, 0)
                  .toInt();
    for (int n = 1; n <= count; ++n) {
        const int rule = firstRule + n;
        cn.exec(u"insert into TaskReminderRules (TaskReminderRuleID, OrgID, RuleDescription, TaskCodeID, "
                "TriggerEventCodeID1, GenOnlyOneReminder, ReminderTargetQualifier, ReminderTargetDays) "
                "values ($1, $2, $3, 'Hearing', 'admit', 1, 'days of life', 7)"_s,
                {rule, orgId, QStringLiteral("Bench rule %1").arg(n)});
        // The sort order starts at 1 for each call, while key runs on through all rules. value()
        // gives a null string past the end of a short row, so one-word rows need no padding.
        const auto add = [&](int eventNumber, const std::vector<QStringList>& rows) {
            int sort = 0;
            for (const QStringList& r : rows)
                cn.exec(u"insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, "
                        "TaskReminderRuleID, EventNumber, MyField, MyOperator, Value1, Value2, SortOrder) "
                        "values ($1, $2, $3, $4, $5, $6, $7, $8, $9)"_s,
                        {++key, orgId, rule, eventNumber, r.value(0), r.value(1), r.value(2), r.value(3), ++sort});
        };
        // The lists have 7 and 10 entries, so combinations repeat after 70 rules. Rule 7 takes
        // trigger 0 (BirthWeight) with qualifiers 7 (MaternalRiskFactors) and 22 % 10 = 2
        // (NumHoursConsecutiveO2). The two qualifiers always differ: their indexes are 2n + 1
        // apart, an odd number and so no multiple of 10.
        add(1, triggers[size_t(n) % triggers.size()]);
        add(6, {qualifiers[size_t(n) % qualifiers.size()], {u"AND"_s}, qualifiers[size_t(n * 3 + 1) % qualifiers.size()]});
    }
}

// Staged rows that share type, session, date, time and record number make one specimen. With
// onePerKind the limit is ignored and each specimen type gives one entry.
std::vector<Specimen> pendingSpecimens(Connection& cn, bool onePerKind, int limit) {
    // Leaves out record numbers of no infant and whole sessions that have a 'C' result in LabData.
    // The lowest LabDataID stands for the group and makes the order repeatable.
    const QString groups =
        u"select d.SpecType, d.SessionNum, d.LabDate, d.LabTime, d.MedRecID, min(d.LabDataID) as FirstRow "
        "from LabDataComplete d where d.Reviewed = 1 "
        "and exists (select 1 from Infants i where i.MedicalRecordNumber = d.MedRecID) "
        "and not exists (select 1 from LabData c where c.SessionNum = d.SessionNum and c.ResultStatus = 'C') "
        "group by d.SpecType, d.SessionNum, d.LabDate, d.LabTime, d.MedRecID"_s;
    // "distinct on" keeps the first row of each type in sort order: of two groups starting at rows
    // 12 and 40, the one at 12. PostgreSQL requires the order to begin with SpecType for this.
    const QString sql = onePerKind
        ? u"select distinct on (SpecType) * from ("_s + groups + u") g order by SpecType, FirstRow"_s
        : u"select * from ("_s + groups + u") g order by FirstRow limit $1"_s;
    // Only the second statement has a $1, and the server refuses a parameter that the statement
    // does not have.
    const PgResult r = onePerKind ? cn.exec(sql) : cn.exec(sql, {limit});
    std::vector<Specimen> out;
    // The query gives type before session, Specimen takes session first. The day comes from
    // LabDate and the time of day from LabTime.
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.text(i, 1), r.text(i, 0), r.text(i, 4),
                       makeDateTime(r.value(i, 2).toDateTime().date(), r.value(i, 3).toDateTime().time())});
    return out;
}

// Clears the error left by an earlier specimen, so that the flag and text afterwards speak of this
// one. Nothing is returned: specimenTransferred tells the outcome.
void runSpecimenTransfer(const Specimen& s) {
    gInterfaceErrorFlag = false;
    gInterfaceErrorText.clear();
    gLabTransferActive = true;
    // The moment is split again into a date and a time on the zero date, the two halves
    // pendingSpecimens had joined.
    Process_Lab(s.session, s.specType, makeDateTime(s.moment.date()), timeOnZeroDate(s.moment.time()), s.mrn, true, 1);
    gLabTransferActive = false;
}

// Goes by the staged rows, not by the error flag: one row of five still at 1 means false. The
// count covers the session and type whatever the record number or time, and a pair without rows
// counts as transferred.
bool specimenTransferred(const Specimen& s) {
    const PgResult left = DE1().CNN1.exec(
        u"select count(*) from LabDataComplete where SessionNum = $1 and SpecType = $2 and Reviewed <> 2"_s,
        {s.session, s.specType});
    return left.value(0, 0).toInt() == 0;
}

bool transferSpecimen(const Specimen& s) {
    runSpecimenTransfer(s);
    return specimenTransferred(s);
}

PatientListCriteria censusCriteria(const QDate& workingDate) {
    PatientListCriteria c;
    c.listWorkingDate = workingDate;
    c.onServiceDate = workingDate;
    return c;
}

// Differs from censusCriteria only in leaving onServiceDate at its default.
PatientListCriteria allAdmittedCriteria(const QDate& workingDate) {
    PatientListCriteria c;
    c.listWorkingDate = workingDate;
    return c;
}

// -1 means that the list did not load, which keeps 0 for a list that loaded empty.
int loadPatientList(const PatientListCriteria& c) {
    ListRows rows = ListRows::fresh();
    const ListLoadResult r = Load_Grid_From_Department_Stays(rows, c);
    return r.loaded ? rows.count() : -1;
}

QStringList labScreenNames() {
    return {u"frmBili"_s,       u"frmBloodGas"_s, u"frmCBC"_s,         u"frmDrugScreen"_s, u"frmLFT"_s,
            u"frmMedLevel"_s,   u"frmNeoProfile"_s, u"frmSpecialExam"_s, u"frmUrinalysis"_s};
}

// Call_Form gets only the form's name, so the infant and stay have to be in the globals before it
// runs.
void openLabScreen(const QString& formName, int patientID, int admitID) {
    gCurrentPatientID = patientID;
    gCurrentAdmitID = admitID;
    // The stay's moments are read from the database, as for a chart just opened.
    gInfantHospitalStay.reset();
    gInfantBirthDate = QDateTime();
    Call_Form(formName);
}

// Returns the net number of this user's reminders the event added, or -1 when the rules processor
// raised its error flag. With commit false the rows are counted inside the transaction and then
// undone, so the same infant can serve again.
int raiseAdmitEvent(const QString& orgId, int patientID, int admitID, const QDateTime& moment, bool commit) {
    Connection& cn = DE1().CNN1;
    cn.BeginTrans();
    try {
        gCurrentPatientID = patientID;
        gCurrentAdmitID = admitID;
        gRulesErrorFlag = false;
        // Only this user's rows: another workstation may raise the same infant's event meanwhile.
        const QString countSql = u"select count(*) from Reminders where OrgID = $1 and PatientID = $2 and UpdatedBy = $3"_s;
        const PgResult before = cn.exec(countSql, {orgId, patientID, gUserID});
        Process_Event(orgId, patientID, u"admit"_s, moment, u"0"_s);
        // A failure may come as a flag rather than an exception, so it is read before the rows are
        // counted.
        if (gRulesErrorFlag) {
            cn.RollbackTrans();
            return -1;
        }
        const PgResult after = cn.exec(countSql, {orgId, patientID, gUserID});
        // With 4 reminders before and 6 after, the result is 2.
        const int written = after.value(0, 0).toInt() - before.value(0, 0).toInt();
        if (commit) cn.CommitTrans();
        else cn.RollbackTrans();
        return written;
    } catch (...) {
        // The exception may come from the commit or rollback itself, with the transaction already
        // over, hence the question before rolling back.
        if (cn.inTransaction()) cn.RollbackTrans();
        throw;
    }
}

} // namespace tavrel::workload

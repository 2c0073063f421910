#pragma once
#include "support/FakeSettings.h"
#include "support/References.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/RulesEvents.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "rules/registerRules.h"

#include <QDateTime>

namespace tavrel::test {

// A site with reminder generation on, one infant (patient 7, born 2007-03-01
// at 30 weeks 2 days, 1250 g, female, mother 70), and helpers that raise the
// patient events the way the record operations will: inside a transaction
// that is rolled back when the rules report a failure.
class RuleEventTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        settings = &installFakeSettings();
        (*settings)[QStringLiteral("ReminderGenerationEnabled")] = QStringLiteral("True");
        registerRules();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gCurrentPatientID = kPatient;
        gRulesErrorFlag = false;
        gRulesErrorText.clear();
        gRulesErrorLogSQL.clear();
        gRulesCollision = false;
        storePregnancy(cn(), QStringLiteral("A1"), 700, 70);
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, GenderCodeID, MotherID, PregnancyID) "
                               "values ('A1', 7, 'F', 70, 700)"));
        execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID, BirthDate, BirthWeight, "
                               "GestationalAgeWeeks, GestationalAgeDaysAdd) "
                               "values ('A1', 7, 700, '2007-03-01', 1250, 30, 2)"));
        execute(QStringLiteral("insert into TaskCodesForSystem (TaskCodeID, TaskDescription, RemindHoursBefore, "
                               "DischargePlanningTask) values ('Hearing', 'Hearing screen', null, 1)"));
    }
    void TearDown() override {
        if (cn().inTransaction()) cn().RollbackTrans();
        DbTest::TearDown();
    }

    static constexpr int kPatient = 7;
    static constexpr int kEventStay = 90;

    // A rule of site A1 asking for the hearing screen, triggered by the events
    // of its slots; more columns as "column = value" pairs.
    void addRule(int id, const QStringList& triggers, const QString& more = {}) {
        QString columns = QStringLiteral("TaskReminderRuleID, OrgID, RuleDescription, DisplayDescription, TaskCodeID, "
                                         "GenOnlyOneReminder");
        QString values = QStringLiteral("%1, 'A1', 'Rule %1', 'Hearing screen', 'Hearing', 0").arg(id);
        for (int i = 0; i < triggers.size(); ++i) {
            columns += QStringLiteral(", TriggerEventCodeID%1").arg(i + 1);
            values += QStringLiteral(", '%1'").arg(triggers[i]);
        }
        execute(QStringLiteral("insert into TaskReminderRules (%1) values (%2)").arg(columns, values));
        if (!more.isEmpty()) execute(QStringLiteral("update TaskReminderRules set %1 where TaskReminderRuleID = %2")
                                         .arg(more).arg(id));
    }
    // Condition rows of one set, in order; a row {"AND"} or {"OR"} is a connector.
    void addParms(int rule, int eventNumber, const std::vector<QStringList>& rows) {
        int sort = 0;
        for (const QStringList& r : rows) {
            ++sort;
            execute(QStringLiteral("insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, "
                                   "TaskReminderRuleID, EventNumber, MyField, MyOperator, Value1, Value2, SortOrder) "
                                   "values ((select coalesce(max(TaskReminderRuleParameterID), 0) + 1 from "
                                   "TaskReminderRuleParameters), 'A1', $1, $2, $3, $4, $5, $6, $7)"),
                    {rule, eventNumber, r.value(0), r.size() > 1 ? r[1] : QVariant(),
                     r.size() > 2 ? r[2] : QVariant(), r.size() > 3 ? r[3] : QVariant(), sort});
        }
    }
    // An admission of patient 7 without the events.
    void addAdmit(int admitID, const QDateTime& moment, const QString& more = {}) {
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) "
                               "values ('A1', $1, 7, $2, $3)"),
                {admitID, makeDateTime(moment.date()), timeOnZeroDate(moment.time())});
        if (!more.isEmpty())
            execute(QStringLiteral("update InfantAdmits set %1 where AdmitID = %2").arg(more).arg(admitID));
    }

    // Admits patient 7 as the hospital-stay operation will: the stay row, then
    // "admit", "admit1st" on the first stay and "momrisk" per risk factor of
    // the pregnancy, all in one transaction. Returns false when the rules
    // failed and the admission was rolled back.
    bool admit(int admitID, const QDateTime& moment, const QString& more = {}) {
        cn().BeginTrans();
        const bool first = scalar(QStringLiteral("select count(*) from InfantAdmits where OrgID = 'A1' and "
                                                 "PatientID = 7")).toInt() == 0;
        addAdmit(admitID, moment, more);
        gCurrentAdmitID = admitID;
        const QDateTime minute(moment.date(), QTime(moment.time().hour(), moment.time().minute()));
        QStringList events = {QStringLiteral("admit")};
        if (first) events << QStringLiteral("admit1st");
        for (const QString& event : events) {
            gRulesErrorFlag = false;
            RaiseRuleEvent(gOrgID, kPatient, event, minute, QStringLiteral("0"));
            if (gRulesErrorFlag) {
                cn().RollbackTrans();
                return false;
            }
        }
        PgResult risks = cn().exec(QStringLiteral("select InfMaternalRiskID from InfMaternalRisks where OrgID = 'A1' "
                                                  "and PregnancyID = 700 order by InfMaternalRiskID"));
        for (int i = 0; i < risks.rows(); ++i) {
            gRulesErrorFlag = false;
            RaiseRuleEvent(gOrgID, kPatient, QStringLiteral("momrisk"), makeDateTime(QDate::currentDate()),
                           risks.text(i, 0));
            if (gRulesErrorFlag) {
                cn().RollbackTrans();
                return false;
            }
        }
        cn().CommitTrans();
        return true;
    }

    // Raises one event for patient 7 in a transaction of its own; returns the
    // processor's result, after a rollback when the rules failed.
    std::int32_t raise(const QString& event, const QDateTime& moment, const QString& key = QStringLiteral("0")) {
        // Reminders are written under the current stay: an event raised with none falls in a stay of its own.
        if (gCurrentAdmitID == 0) {
            storeAdmission(cn(), QStringLiteral("A1"), kEventStay, kPatient);
            gCurrentAdmitID = kEventStay;
        }
        cn().BeginTrans();
        gRulesErrorFlag = false;
        const std::int32_t result = RaiseRuleEvent(gOrgID, kPatient, event, moment, key);
        if (gRulesErrorFlag) cn().RollbackTrans();
        else cn().CommitTrans();
        return result;
    }

    int reminders() { return scalar(QStringLiteral("select count(*) from Reminders")).toInt(); }

    QHash<QString, QVariant>* settings = nullptr;
};

} // namespace tavrel::test

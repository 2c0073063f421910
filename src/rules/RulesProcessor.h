#pragma once
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "data/Connection.h"
#include "rules/RuleStatement.h"

namespace tavrel {

class Connection;

// The state of one evaluation of the reminder rules and its steps; the
// module function Process_Event runs one at a time.
class RulesProcessor {
public:
    std::int32_t Process_Event(const QString& orgID, std::int32_t patientID, const QString& eventCode,
                               const QDateTime& eventMoment, const QString& eventKey);

    // One rule as read for an evaluation.
    struct Rule {
        QVariant id;
        QVariant description;
        QVariant displayDescription;
        QVariant taskCodeID;
        QVariant taskCodeQualifierID;
        QVariant remindStaffTypeID;
        QVariant genOnlyOneReminder;
        QVariant targetQualifier;
        QVariant targetDays;
        QVariant triggers[5];
        std::vector<RuleRow> sets[6];   // condition rows by EventNumber 1-6, in SortOrder
        bool hasReminder = false;       // the patient already has a reminder from the rule
    };

    // A row test: true or false, or no outcome (the last result stands).
    using RowTest = std::function<std::optional<bool>(const RuleRow&)>;

private:
    // A rule that cannot be evaluated, on its way from the step that found it
    // to the rule loop; deliberately no std::exception, so that the steps'
    // own handlers let it pass.
    struct SkippedRule {
        QString procedure;
        QString number;
        QString description;
    };

    // Tests the current rule's matching slots and qualifiers and queues its
    // reminder when they hold: what the generation answered (kQueued, or 0),
    // or nothing when the rule did not fire.
    std::optional<std::int32_t> evaluateRule(const QString& event);
    using Read = std::pair<QString, QVariantList>;
    // Reads ahead, in a few round trips, what the rules will ask: each step
    // runs with its reads gathered instead of sent (each answered as finding
    // nothing), all of its rows tested, and the gathered reads go together; a
    // step whose next read depends on an answer is gathered again in the
    // next round.
    void readAhead(const std::vector<Rule>& rules, const QString& event);
    // The reads of a rule's reminder: the birth row a target date counts
    // from, and the task code the reminder is for.
    Read birthRead() const;
    static Read taskCodeRead(const Rule& rule);
    static bool countsFromBirth(const Rule& rule);
    // Runs the reads in one round trip and keeps their answers for the
    // event; false when one of them failed (it and the rest are not kept).
    bool readTogether(const std::vector<Read>& reads);
    // The read's answer, asked of the server at most once in the event
    // (the birth row and task codes, whatever number of rules fire).
    PgResult readOnce(const Read& read);
    // Leaves a log row naming the rule that was skipped.
    void logSkippedRule(const Rule& rule, const SkippedRule& skipped);

    // Steps of the evaluation.
    void Process_RuleEvent(int slot);
    void Process_Event_Parms(const QString& eventCode);
    void ProcessRuleParms();
    // Works out the current rule's reminder and queues it for the event's
    // single insert: kQueued, or 0 when the rule writes none.
    std::int32_t Gen_Reminder();
    static constexpr std::int32_t kQueued = -1;
    // Writes the queued reminders in one statement (one by one only when a
    // rule's values are refused, that rule then skipped); the key of each
    // written reminder, 0 for one that was not.
    std::vector<std::int32_t> writeReminders();
    // One insert of the reminders with keys drawn for them, drawn again while
    // a key collides; false when the retries run out.
    bool insertReminders(size_t first, size_t count, std::vector<std::int32_t>& keys);

    // The condition loop over mRuleParms; sets mRuleFailed when the rows do not hold.
    void runConditionLoop(const RowTest& test);
    // The condition loop of an event test, its errors reported under the procedure's name.
    void runEventConditions(const QString& procedure, const RowTest& test);

    // Event condition tests.
    void ProcessAdmitParms(bool admission);
    void ProcessKeyedParms(int family);
    void ProcessO2Parms();
    void ProcessWeightParms();
    void ProcessMomRiskParms();
    void ProcessDischargeParms();
    void ProcessEnvParms();
    void ProcessGeneralParms();

    // Qualifier probes; each answers the current qualifier row.
    bool probe(const RuleStatement& st);
    bool runProbe(const QString& procedure, const std::function<bool(const RuleRow&)>& probe, const RuleRow& row);
    bool ProcessRuleParmsBirthWeight(const RuleRow& row);
    bool ProcessRuleParmsGestationalAgeWeeks(const RuleRow& row);
    bool ProcessRuleParmsAdmitWeight(const RuleRow& row);
    bool ProcessRuleParmsPediatrician(const RuleRow& row);
    bool ProcessRuleParmsHospitalIDTransferedFrom(const RuleRow& row);
    bool ProcessRuleParmsGender(const RuleRow& row);
    bool ProcessRuleParmsAdmitGestationalAge(const RuleRow& row);
    bool ProcessRuleParmsAdmitDayOfLife(const RuleRow& row);
    bool ProcessRuleParmsCurrentGestationalAge(const RuleRow& row);
    bool ProcessRuleParmsDayOfLife(const RuleRow& row);
    bool ProcessRuleParmsCurrentO2Mode(const RuleRow& row, bool endAtMomentCounts = false);
    bool ProcessRuleParmsDiagnosis(const RuleRow& row, bool now);
    bool ProcessRuleParmsEnvironment(const RuleRow& row, int hours);
    bool ProcessRuleParmsGeneralTask(const RuleRow& row);
    bool ProcessRuleParmsMedication(const RuleRow& row, bool now);
    bool ProcessRuleParmsMaternalRiskFactors(const RuleRow& row);
    bool ProcessRuleParmsNumHoursConsecutiveO2(const RuleRow& row);
    bool ProcessRuleParmsNumHoursConsecutiveO2GT21(const RuleRow& row);
    bool ProcessRuleParmsO2ExceedsValue1ForGT2hours(const RuleRow& row);
    bool ProcessRuleParmsMaxPercentO2GT2hrs(const RuleRow& row);
    bool ProcessRuleParmsProcedure(const RuleRow& row);
    bool ProcessRuleParmsCurrentWeight(const RuleRow& row, int hours);
    bool ProcessRuleParmsCustomField(const RuleRow& row);

    // Whether the longest stretch of hours meets the row; false for a value that is no number.
    static bool hoursMeetRow(double longest, const RuleRow& row);

    // Shared statement pieces.
    void patientScope(RuleStatement& st, const QString& table = {});
    QVariant eventKeyNumber() const;

    // Reports a failure of a step through the rules error globals; a failure
    // that lies in the rule itself skips the rule instead.
    void reportStepError(const std::exception& e, const QString& procedure);

    Connection& cn();
    // Runs one statement of the evaluation on the shared connection.
    PgResult run(const QString& sql, const QVariantList& values = {});

    QString mOrgID;
    double mPatientID = 0;
    QDateTime mEventDateTime;
    QString mEventKey;
    QString mEventCode;
    bool mRuleFailed = false;
    bool mStepErrorReported = false;  // the event's first failure is the one told
    const Rule* mRule = nullptr;
    std::vector<RuleRow> mRuleParms;
    RuleColumnCatalogue mCatalogue;
    QDateTime mGenerated;    // the server's moment of the event's first reminder
    // Answers of reads by their statement and values.
    class ReadMemo {
    public:
        // A read's answer, or the error of a read the server stopped for its
        // time, which is not sent again.
        struct Answer {
            QVariantList values;
            PgResult result;
            std::exception_ptr refused;
        };
        const Answer* find(const QString& sql, const QVariantList& values) const;
        void insert(const QString& sql, const QVariantList& values, const PgResult& result,
                    std::exception_ptr refused = {});
        void clear() { mBySql.clear(); }
        bool isEmpty() const { return mBySql.isEmpty(); }

    private:
        QHash<QString, std::vector<Answer>> mBySql;
    };
    // The reminders the event's rules generated, written together at its end.
    struct PendingReminder {
        const Rule* rule;
        QVariantList values;   // every column but the key
    };
    std::vector<PendingReminder> mPending;
    // The event's answers by statement and values: read ahead, or read once.
    ReadMemo mReadAhead;
    bool mGathering = false;
    std::vector<Read> mGathered;
};

} // namespace tavrel

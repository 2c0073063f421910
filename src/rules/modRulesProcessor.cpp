/*
 * Evaluates the reminder rules that a patient event triggers and writes a reminder for those that
 * fire. Process_Event loads the rules with their conditions, and readAhead then plays them through
 * in a gathering mode that only collects their queries and sends them in batches. After that
 * evaluateRule runs each rule for real against the stored answers. Gen_Reminder only queues rows
 * in mPending, and writeReminders inserts them after the last rule. A fault in one rule's
 * definition travels as SkippedRule and drops that rule, while another failure sets the global
 * error flags and ends the event.
 */
#include "rules/modRulesProcessor.h"
#include "rules/RulesProcessor.h"

#include "core/ConfigItem.h"
#include "core/CriticalErrorLog.h"
#include "core/Globals.h"
#include "core/RulesEvents.h"
#include "core/modAuditRoutines.h"
#include "data/Connection.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"

#include <QHash>
#include <QScopeGuard>
#include <cmath>

namespace tavrel {

namespace {

const QString kRulesModule = QStringLiteral("modRulesProcessor");
constexpr int kKeyRetries = 1000;

// A key another workstation took first; every other failure is an error.
bool isCollision(const std::exception& e) {
    const auto* re = dynamic_cast<const RuntimeError*>(&e);
    // An exception of another type makes the cast null and counts as no collision.
    return re && re->isUniqueViolation();
}

QString errorNumber(const std::exception& e) {
    const auto* re = dynamic_cast<const RuntimeError*>(&e);
    // 0 stands for an exception that carries no number.
    return QString::number(re ? re->number() : 0);
}

QString errorDescription(const std::exception& e) {
    const auto* re = dynamic_cast<const RuntimeError*>(&e);
    return re ? re->description() : QString::fromLocal8Bit(e.what());
}

// Converts to a 16-bit integer as the target-date arithmetic does: nearest,
// halves to even; out of range is an overflow.
std::int16_t toInteger16(double value) {
    // Rounding comes before the range check: 2.5 gives 2 and 3.5 gives 4, while 32767.4 still fits
    // and 32767.5 becomes 32768 and overflows.
    const double rounded = std::nearbyint(value);
    if (rounded < -32768 || rounded > 32767) raiseError(err::Overflow);
    return static_cast<std::int16_t>(rounded);
}

bool isTrue(const QVariant& v) { return !v.isNull() && v.toInt() != 0; }

std::function<void(const QString&, const QVariantList&)>& statementObserver() {
    // A static inside the function exists from its first use, whatever the order in which other
    // globals are set up. It starts empty, so run tests it before calling it.
    static std::function<void(const QString&, const QVariantList&)> observer;
    return observer;
}

} // namespace

void setRuleStatementObserver(std::function<void(const QString& sql, const QVariantList& values)> observer) {
    statementObserver() = std::move(observer);
}

Connection& RulesProcessor::cn() { return DE1().CNN1; }

const RulesProcessor::ReadMemo::Answer* RulesProcessor::ReadMemo::find(const QString& sql,
                                                                       const QVariantList& values) const {
    // The SQL text picks the list and the bound values pick the answer in it. The returned pointer
    // leads into the memo, so it must be used before the next insert, which may move the entries.
    const auto it = mBySql.constFind(sql);
    if (it == mBySql.constEnd()) return nullptr;
    for (const Answer& known : *it)
        if (sameBoundValues(known.values, values)) return &known;
    return nullptr;
}

void RulesProcessor::ReadMemo::insert(const QString& sql, const QVariantList& values, const PgResult& result,
                                      std::exception_ptr refused) {
    // Duplicates are not checked here and find returns the first match, so callers keep out reads
    // that are already answered.
    mBySql[sql].push_back({values, result, std::move(refused)});
}

PgResult RulesProcessor::run(const QString& sql, const QVariantList& values) {
    // Stored answers come first in both modes. Without one, a gathering run notes the read and
    // returns an empty result, while a real run asks the server.
    if (!mReadAhead.isEmpty()) {
        if (const ReadMemo::Answer* known = mReadAhead.find(sql, values)) {
            // A stored refusal is thrown only in the real evaluation, where it can be charged to
            // the rule that asked. While gathering it looks like an empty answer.
            if (known->refused) {
                if (mGathering) return {};
                std::rethrow_exception(known->refused);
            }
            // The observer also hears of reads answered from the memo, so it sees what the
            // evaluation asks whether or not it was fetched ahead.
            if (!mGathering && statementObserver()) statementObserver()(sql, values);
            return known->result;
        }
    }
    if (mGathering) {
        // Answered as if nothing were found; the round after the read gives the real answer.
        mGathered.emplace_back(sql, values);
        return {};
    }
    if (statementObserver()) statementObserver()(sql, values);
    // An event asks the same questions of every patient.
    return cn().execPrepared(sql, values);
}

void RulesProcessor::readAhead(const std::vector<Rule>& rules, const QString& event) {
    // The first round collects reads whose values are already known. Their answers let the next
    // round get further and ask what depends on them. Whatever is still unanswered after three
    // rounds is sent by run when the real evaluation asks for it.
    constexpr int kRounds = 3;
    const QDateTime moment = mEventDateTime;
    std::vector<char> complete(rules.size(), 0);
    for (int round = 0; round < kRounds; ++round) {
        mGathered.clear();
        // What a rule that fires reads for its reminder.
        for (const Rule& rule : rules) {
            // These reads depend on no other answer, so the first round is enough. A rule that
            // allows one reminder and already has it is passed over, as in the real evaluation.
            if (round > 0 || (isTrue(rule.genOnlyOneReminder) && rule.hasReminder)) continue;
            mGathered.push_back(taskCodeRead(rule));
            if (countsFromBirth(rule)) mGathered.push_back(birthRead());
        }
        {
            mGathering = true;
            // The state is put back even when an exception leaves the loop. With mGathering left
            // on, run would go on answering unknown reads as empty, and condition tests may have
            // moved mEventDateTime.
            const auto done = qScopeGuard([&] {
                mGathering = false;
                mRule = nullptr;
                mEventDateTime = moment;
            });
            for (size_t i = 0; i < rules.size(); ++i) {
                const Rule& rule = rules[i];
                if (complete[i] || (isTrue(rule.genOnlyOneReminder) && rule.hasReminder)) continue;
                mRule = &rule;
                const size_t before = mGathered.size();
                for (int slot = 1; slot <= 5; ++slot) {
                    const QVariant& code = rule.triggers[slot - 1];
                    if (code.isNull() || code.toString().toLower() != event) continue;
                    Process_RuleEvent(slot);
                    ProcessRuleParms();
                }
                // Every read the rule asks is answered: later rounds pass it by.
                complete[i] = mGathered.size() == before;
            }
        }
        std::vector<Read> reads;
        // Two rules that ask the same question send it once. Only the text and values matter here,
        // so the stored answer is empty.
        ReadMemo seen;
        for (auto& read : mGathered) {
            if (mReadAhead.find(read.first, read.second) || seen.find(read.first, read.second)) continue;
            // The read is noted before the move below empties it.
            seen.insert(read.first, read.second, {});
            reads.push_back(std::move(read));
        }
        mGathered.clear();
        // A read that failed is left to the rule that asks it.
        if (reads.empty() || !readTogether(reads)) return;
    }
}

PgResult RulesProcessor::readOnce(const Read& read) {
    // A failing read throws here, before anything is stored. A good answer is kept, so two firing
    // rules that both count from birth share one birth read.
    PgResult result = run(read.first, read.second);
    if (!mReadAhead.find(read.first, read.second)) mReadAhead.insert(read.first, read.second, result);
    return result;
}

bool RulesProcessor::readTogether(const std::vector<Read>& reads) {
    std::exception_ptr refused;
    // Results come back in the order of the reads, and a shorter list means the read after the
    // last result failed. With 5 reads and 3 results, reads 0 to 2 are stored, read 3 gets the
    // refusal if there is one, and read 4 stays open for whoever asks it.
    const std::vector<PgResult> results = cn().execPipelined(reads, &refused);
    for (size_t i = 0; i < results.size(); ++i) mReadAhead.insert(reads[i].first, reads[i].second, results[i]);
    // Stopped for its time: the rule that asks it hears so, not sent again.
    if (refused) mReadAhead.insert(reads[results.size()].first, reads[results.size()].second, {}, refused);
    return results.size() == reads.size();
}

void RulesProcessor::reportStepError(const std::exception& e, const QString& procedure) {
    // Reading ahead only gathers; the evaluation itself meets the failure again.
    if (mGathering) return;
    // This leaves the caller's catch block as a SkippedRule, so it must only happen where someone
    // above catches it. mRule decides that: it is set while a rule is being worked on and null
    // otherwise, and then the failure belongs to the event.
    if (mRule && isRuleDefinitionFault(e)) throw SkippedRule{procedure, errorNumber(e), errorDescription(e)};
    gRulesErrorFlag = true;
    // A failed statement spoils the event's transaction, so the statements
    // after it fail too; the step that failed first is the one to tell.
    if (mStepErrorReported) return;
    mStepErrorReported = true;
    gRulesErrorText = QStringLiteral("An error occurred processing the '") + mEventCode +
                      QStringLiteral("' trigger event (") + procedure +
                      QStringLiteral(").  This should not have happened.  Please contact technical support.");
    gRulesErrorLogSQL = BuildCriticalErrorSQL(errorNumber(e), errorDescription(e), kRulesModule, procedure);
}

QVariant RulesProcessor::eventKeyNumber() const {
    bool ok = false;
    const qlonglong key = mEventKey.trimmed().toLongLong(&ok);
    // An empty key fails the conversion too and is refused here.
    if (!ok) throw RuntimeError(err::TypeMismatch, QStringLiteral("The event key ") + mEventKey +
                                                       QStringLiteral(" is not a number."));
    return key;
}

void RulesProcessor::patientScope(RuleStatement& st, const QString& table) {
    // The text starts with a space and no keyword, so the statement must already end in "where" or
    // "and". An empty table name leaves the columns without a prefix.
    const QString prefix = table.isEmpty() ? QString() : table + QStringLiteral(".");
    st << " " << prefix << "OrgID = " << st.bind(mOrgID) << " and " << prefix << "PatientID = "
       << st.bind(static_cast<qlonglong>(mPatientID));
}

bool RulesProcessor::probe(const RuleStatement& st) {
    // The limit is added to the end of the text, so the statement must not bring its own. While
    // gathering, an unanswered probe is false.
    return run(st.sql() + QStringLiteral(" limit 1"), st.values()).rows() > 0;
}

// ---------------------------------------------------------------- Process_Event

std::int32_t RulesProcessor::Process_Event(const QString& orgID, std::int32_t patientID, const QString& eventCode,
                                           const QDateTime& eventMoment, const QString& eventKey) {
    // The result is the key of the reminder from the last rule that fired, or 0 when that rule
    // wrote none or no rule fired.
    std::int32_t result = 0;
    try {
        // A site without the setting has reminder generation off.
        if (!ConfigItemBool(QStringLiteral("ReminderGenerationEnabled"))) return 0;

        gRulesCollision = false;
        mStepErrorReported = false;
        // Wall-clock arithmetic: no daylight-saving rule shifts an hour or a window.
        mEventDateTime = eventMoment.isValid() ? makeDateTime(eventMoment.date(), eventMoment.time()) : eventMoment;
        // These members carry the event to the other methods. The processor lives on between
        // events, so whatever the last one queued, read or timed has to be cleared here.
        mEventKey = eventKey;
        mEventCode = eventCode;
        mOrgID = orgID;
        mPatientID = patientID;
        mCatalogue.beginEvaluation();
        mGenerated = QDateTime();
        mPending.clear();
        mReadAhead.clear();
        // The answers hold for this event only, so they are dropped on each way out of the block,
        // including an exception.
        const auto forget = qScopeGuard([&] { mReadAhead.clear(); });

        // The rules the event triggers, their condition rows and whether the
        // patient already has their reminder, each read once for the event.
        const QString triggered = QStringLiteral(
            "TaskReminderRules.OrgID = $1 and $2 in (TriggerEventCodeID1, TriggerEventCodeID2, TriggerEventCodeID3, "
            "TriggerEventCodeID4, TriggerEventCodeID5) and Active = 1");
        const Read rulesRead{
            QStringLiteral("select TaskReminderRuleID, RuleDescription, DisplayDescription, TaskCodeID, "
                           "TaskCodeQualifierID, RemindStaffTypeID, GenOnlyOneReminder, ReminderTargetQualifier, "
                           "ReminderTargetDays, TriggerEventCodeID1, TriggerEventCodeID2, TriggerEventCodeID3, "
                           "TriggerEventCodeID4, TriggerEventCodeID5 from TaskReminderRules where ") +
                triggered,
            {orgID, eventCode}};
        // The shared text uses $1 and $2, so the three reads bind organisation and event code
        // first and keep $3 for a value of their own.
        const Read parmsRead{
            QStringLiteral("select p.TaskReminderRuleID, p.EventNumber, p.MyField, p.MyOperator, p.Value1, "
                           "p.Value2 from TaskReminderRuleParameters p join TaskReminderRules on "
                           "TaskReminderRules.TaskReminderRuleID = p.TaskReminderRuleID where p.OrgID = $3 and ") +
                triggered + QStringLiteral(" order by p.TaskReminderRuleID, p.EventNumber, p.SortOrder"),
            {orgID, eventCode, gOrgID}};
        const Read earlierRead{
            QStringLiteral("select distinct Reminders.GeneratingRuleID from Reminders join TaskReminderRules on "
                           "TaskReminderRules.TaskReminderRuleID = Reminders.GeneratingRuleID where "
                           "Reminders.OrgID = $1 and Reminders.PatientID = $3 and ") +
                triggered,
            {orgID, eventCode, patientID}};
        // The three go to the server in one batch, and the run calls below pick up the answers. A
        // read left without one is sent again by run, or its refusal is thrown there.
        readTogether({rulesRead, parmsRead, earlierRead});
        PgResult r = run(rulesRead.first, rulesRead.second);
        // The vector gets its full size at once and must not grow later: byID, mRule and the
        // queued reminders point into it.
        std::vector<Rule> rules(r.rows());
        QHash<qlonglong, Rule*> byID;
        for (int i = 0; i < r.rows(); ++i) {
            Rule& rule = rules[i];
            rule.id = r.value(i, 0);
            rule.description = r.value(i, 1);
            rule.displayDescription = r.value(i, 2);
            rule.taskCodeID = r.value(i, 3);
            rule.taskCodeQualifierID = r.value(i, 4);
            rule.remindStaffTypeID = r.value(i, 5);
            rule.genOnlyOneReminder = r.value(i, 6);
            rule.targetQualifier = r.value(i, 7);
            rule.targetDays = r.value(i, 8);
            // The five trigger codes are columns 9 to 13 of the select above, so a column added
            // before them shifts this offset.
            for (int s = 0; s < 5; ++s) rule.triggers[s] = r.value(i, 9 + s);
            byID.insert(rule.id.toLongLong(), &rule);
        }
        if (!rules.empty()) {
            PgResult parms = run(parmsRead.first, parmsRead.second);
            for (int i = 0; i < parms.rows(); ++i) {
                Rule* rule = byID.value(parms.value(i, 0).toLongLong());
                const int eventNumber = parms.value(i, 1).toInt();
                // EventNumber counts from 1: rows numbered 2 go to sets[1], which
                // Process_RuleEvent takes for trigger slot 2. Numbers outside 1 to 6 are ignored,
                // and the query's order keeps each set in SortOrder.
                if (rule && eventNumber >= 1 && eventNumber <= 6)
                    rule->sets[eventNumber - 1].push_back({parms.value(i, 2).toString(), parms.value(i, 3).toString(),
                                                           parms.value(i, 4), parms.value(i, 5)});
            }
            PgResult earlier = run(earlierRead.first, earlierRead.second);
            for (int i = 0; i < earlier.rows(); ++i)
                if (Rule* rule = byID.value(earlier.value(i, 0).toLongLong())) rule->hasReminder = true;
        }

        const QString event = eventCode.toLower();
        // The rules only read: one savepoint lets a rule whose read failed be
        // taken back without spoiling the event, and its reminders are
        // written together once every rule has been evaluated.
        // The connection hears of the savepoint as of TransactionScope's, so
        // that rows written under it are put back when it is rolled back.
        const bool held = cn().inTransaction() && !rules.empty();
        QVariant sessionPlans;
        // PostgreSQL accepts a savepoint only inside a transaction. Without one there is nothing
        // to take back, and a skipped rule is only logged.
        if (held) {
            // An event's reads ask of one patient's rows (or its mother's, or
            // one code's) by their keys, whatever the values, so the plan the
            // session keeps serves every event. Left to choose, the server
            // plans a range condition anew at each run, its kept plan looking
            // dearer than one made for the values: the dearest of an event's
            // steps. Set before the savepoint, so that a skipped rule keeps
            // it; a read, so that it travels alone, without a savepoint of its
            // own. The value found is read below the setting, so before it.
            sessionPlans = cn().execPrepared(QStringLiteral("select w.was, set_config('plan_cache_mode', "
                                                            "'force_generic_plan', true) from (select "
                                                            "current_setting('plan_cache_mode') as was offset 0) w"))
                               .value(0, 0);
            run(QStringLiteral("savepoint reminder_rules"));
            cn().savepointEntered();
        }
        readAhead(rules, event);
        std::optional<size_t> lastQueued;   // the reminder of the last rule that fired, if it queued one
        for (const Rule& rule : rules) {
            mRule = &rule;
            if (isTrue(rule.genOnlyOneReminder) && rule.hasReminder) continue;
            try {
                if (const std::optional<std::int32_t> written = evaluateRule(event)) {
                    // kQueued only says that a row waits in mPending; the real key exists after
                    // writeReminders. If rule A queues and rule B does not fire, A's key is
                    // returned. If B fires but queues nothing, lastQueued is emptied and the
                    // result is 0.
                    result = *written == kQueued ? 0 : *written;
                    lastQueued = *written == kQueued ? std::optional(mPending.size() - 1) : std::nullopt;
                }
            } catch (const SkippedRule& skipped) {
                // One rule that cannot be evaluated never stops the event.
                if (held) {
                    // Rolling back to a savepoint keeps it in place, so the next rule can fall
                    // back on it as well. The log entry follows the rollback, when the transaction
                    // accepts statements again.
                    run(QStringLiteral("rollback to savepoint reminder_rules"));
                    cn().savepointRolledBack();
                }
                logSkippedRule(rule, skipped);
            }
            // A failed step fails the event: the caller rolls it back.
            if (mStepErrorReported) break;
        }
        // From here on a failure belongs to the event and must not be charged to the last rule.
        mRule = nullptr;
        if (!mStepErrorReported) {
            if (held) {
                // The savepoint guards only the evaluation. It is gone before the reminders are
                // written, so they belong to the caller's transaction directly.
                run(QStringLiteral("release savepoint reminder_rules"));
                cn().savepointReleased();
            }
            const std::vector<std::int32_t> keys = writeReminders();
            // The keys line up with the queue, and a reminder that was refused has 0 in its place.
            if (lastQueued && *lastQueued < keys.size()) result = keys[*lastQueued];
            // The rest of the caller's transaction plans as the session does.
            // (A failed event is rolled back by its caller, and the setting with it.)
            if (held)
                cn().execPrepared(QStringLiteral("select set_config('plan_cache_mode', $1, true)"), {sessionPlans});
        }
    } catch (const std::exception& e) {
        // Cleared first, because with a rule still set reportStepError could throw SkippedRule out
        // of this handler, past the last place that catches it.
        mRule = nullptr;
        gRulesErrorFlag = true;
        if (isCollision(e)) {
            // A collision gets its own flag and no error text or log statement, so the caller can
            // tell it from other failures.
            gRulesCollision = true;
        } else {
            reportStepError(e, QStringLiteral("Process_Event"));
        }
    }
    return result;
}

std::optional<std::int32_t> RulesProcessor::evaluateRule(const QString& event) {
    const Rule& rule = *mRule;
    mRuleFailed = false;
    // The first slot whose conditions hold fires the rule, so a rule queues at most one reminder
    // per event. If slots 2 and 4 both carry the code and slot 2 fails its event conditions, slot
    // 4 is tried next.
    for (int slot = 1; slot <= 5; ++slot) {
        const QVariant& code = rule.triggers[slot - 1];
        if (code.isNull() || code.toString().toLower() != event) continue;
        Process_RuleEvent(slot);
        if (mRuleFailed) {
            mRuleFailed = false;
            continue;
        }
        ProcessRuleParms();
        if (!mRuleFailed) return Gen_Reminder();
    }
    // No value means the rule did not fire. That differs from 0, which means it fired without
    // queuing a reminder, and Process_Event treats the two differently.
    return std::nullopt;
}

void RulesProcessor::logSkippedRule(const Rule& rule, const SkippedRule& skipped) {
    LogCriticalError(skipped.number,
                     QStringLiteral("The reminder rule ") + rule.id.toString() + QStringLiteral(" (") +
                         rule.description.toString() + QStringLiteral(") cannot be evaluated and was skipped: ") +
                         skipped.description,
                     kRulesModule, skipped.procedure);
}

void RulesProcessor::Process_RuleEvent(int slot) {
    try {
        const QVariant& code = mRule->triggers[slot - 1];
        if (code.isNull() || code.toString().trimmed().isEmpty()) return;
        // The loop below walks mRuleParms, so the slot's own rows are copied there first. A slot
        // without rows has nothing to fail and counts as met.
        mRuleParms = mRule->sets[slot - 1];
        if (!mRuleParms.empty()) Process_Event_Parms(code.toString());
    } catch (const std::exception& e) {
        reportStepError(e, QStringLiteral("Process_RuleEvent"));
    }
}

// ---------------------------------------------------------------- the condition loop

void RulesProcessor::runConditionLoop(const RowTest& test) {
    if (mGathering) {
        // Every row the evaluation may test, whatever the outcomes.
        const QDateTime moment = mEventDateTime;
        // Each row is tested from the same moment, because a test may move mEventDateTime. A
        // failure is dropped here, as the real evaluation runs into it again, and mRuleFailed is
        // left alone.
        for (const RuleRow& row : mRuleParms) {
            try {
                test(row);
            } catch (const std::exception&) {
            }
            mEventDateTime = moment;
        }
        return;
    }
    // One OR row anywhere turns the whole set into alternatives; without it, all rows must hold.
    // With A, OR, B a false A and a true B pass, while with A, AND, B a false A fails at once.
    bool oneSuffices = mRuleParms.size() == 1;
    if (!oneSuffices) {
        for (const RuleRow& row : mRuleParms) {
            if (row.field.compare(u"OR", Qt::CaseInsensitive) == 0) {
                oneSuffices = true;
                break;
            }
        }
    }
    bool last = false;
    for (const RuleRow& row : mRuleParms) {
        const QString field = row.field.toLower();
        if (field == u"and" || field == u"or") continue;
        // A test without an outcome keeps the previous one. After a true row it counts as true,
        // but as the first row of an all-must-hold set it fails the rule, since last starts out
        // false.
        if (const std::optional<bool> outcome = test(row)) last = *outcome;
        if (!oneSuffices && !last) {
            mRuleFailed = true;
            return;
        }
        if (oneSuffices && last) return;
    }
    // This is reached with no success among alternatives, or with an empty set, which therefore
    // fails. Process_RuleEvent keeps empty slots away for that reason.
    if (!last) mRuleFailed = true;
}

void RulesProcessor::runEventConditions(const QString& procedure, const RowTest& test) {
    try {
        runConditionLoop(test);
    } catch (const std::exception& e) {
        // When this returns instead of throwing, the step error is set. Process_Event then stops
        // after this rule, and nothing that was queued gets written.
        reportStepError(e, procedure);
    }
}

// ---------------------------------------------------------------- reminder generation

RulesProcessor::Read RulesProcessor::birthRead() const {
    // readAhead and Gen_Reminder both take the read from here, because the memo only matches on
    // the same text and the same values. The same holds for taskCodeRead.
    return {QStringLiteral("select BirthDate, GestationalAgeWeeks, GestationalAgeDaysAdd from InfantLiveBirths "
                           "where OrgID = $1 and PatientID = $2 limit 1"),
            {mOrgID, static_cast<qlonglong>(mPatientID)}};
}

RulesProcessor::Read RulesProcessor::taskCodeRead(const Rule& rule) {
    // A general task names its code in the qualifier, from the site's own codes.
    if (rule.taskCodeID.toString() == u"General task")
        return {QStringLiteral("select TaskCodeID, TaskDescription, RemindHoursBefore, DischargePlanningTask "
                               "from TaskCodes where TaskCodeID = $1"),
                {rule.taskCodeQualifierID}};
    return {QStringLiteral("select TaskCodeID, TaskDescription, RemindHoursBefore, DischargePlanningTask "
                           "from TaskCodesForSystem where TaskCodeID = $1"),
            {rule.taskCodeID}};
}

bool RulesProcessor::countsFromBirth(const Rule& rule) {
    // The comparison is exact, including case. readAhead uses the same test, so birth data is
    // fetched ahead for the rules that will need it.
    const QString qualifier = rule.targetQualifier.toString();
    return qualifier == u"days of life" || qualifier == u"weeks postmenstrual age";
}

std::int32_t RulesProcessor::Gen_Reminder() {
    std::int32_t result = 0;
    try {
        const Rule& rule = *mRule;
        // One server moment serves every reminder of the event.
        if (!mGenerated.isValid()) mGenerated = GetServerDateTime();
        const QDateTime generated = mGenerated;
        const qlonglong patient = static_cast<qlonglong>(mPatientID);
        if (isTrue(rule.genOnlyOneReminder) && rule.hasReminder) return 0;
        // An event without a moment of its own counts from the server's time.
        const QDateTime base = mEventDateTime == zeroDateTime() ? generated : mEventDateTime;

        QVariant targetDate;
        const QString qualifier = rule.targetQualifier.toString();
        if (qualifier == u"days from event") {
            // Without a number of days the target date stays null, and the reminder is queued all
            // the same.
            if (!rule.targetDays.isNull())
                targetDate = makeDateTime(base.date().addDays(rule.targetDays.toLongLong()));
        } else if (countsFromBirth(rule)) {
            const PgResult birth = readOnce(birthRead());
            // Without birth data there is no date to count from: the rule does not fire.
            if (birth.rows() == 0) return 0;
            const QVariant birthDate = birth.value(0, 0);
            if (qualifier == u"days of life") {
                // The day of birth is day 1, so a target of 3 days of life falls two days after
                // it.
                if (!birthDate.isNull() && !rule.targetDays.isNull())
                    targetDate = makeDateTime(birthDate.toDateTime().date().addDays(rule.targetDays.toLongLong() - 1));
            } else {
                const QVariant weeks = birth.value(0, 1);
                const QVariant daysAdd = birth.value(0, 2);
                // A gap in these numbers raises an error here, unlike a missing birth row, which
                // just keeps the rule from queuing.
                if (rule.targetDays.isNull() || weeks.isNull() || daysAdd.isNull())
                    throw RuntimeError(94, standardDescription(94));
                // For a target of 36 weeks and a birth at 32 weeks and 3 days, (36 - 32) * 7 gives
                // 28, less 3 gives 25 days after birth. For a target of 30 weeks the sum is -17,
                // which is raised to 0, so the reminder falls on the day of birth.
                std::int16_t days = toInteger16((rule.targetDays.toDouble() - weeks.toDouble()) * 7);
                days = toInteger16(static_cast<double>(days) - daysAdd.toDouble());
                if (days < 0) days = 0;
                if (!birthDate.isNull()) targetDate = makeDateTime(birthDate.toDateTime().date().addDays(days));
            }
        }

        QVariant taskCodeID, reminderText, hoursBefore, dischargePlanning;
        // readAhead has normally fetched this already. Without a task row the four values above
        // stay null, and the reminder is still queued.
        const PgResult task = readOnce(taskCodeRead(rule));
        if (task.rows() > 0) {
            taskCodeID = rule.taskCodeID;
            reminderText = rule.displayDescription;
            hoursBefore = task.value(0, 2).isNull() ? QVariant(0) : task.value(0, 2);
            dischargePlanning = isTrue(task.value(0, 3)) ? 1 : 0;
        }

        // Seconds are cut off: 14:07:52 becomes 14:07:00.
        const QString reminderTime = generated.time().toString(QStringLiteral("HH:mm")) + QStringLiteral(":00");
        // The values must stand in the order of the columns in insertReminders, without the
        // leading ReminderID, which is drawn only at the insert. The rule is kept so that a
        // refused row can be traced back to it.
        mPending.push_back({&rule,
                            {mOrgID, patient, static_cast<qlonglong>(gCurrentAdmitID), taskCodeID,
                             rule.taskCodeQualifierID, reminderText, rule.description, rule.id, rule.remindStaffTypeID,
                             hoursBefore, dischargePlanning, targetDate, reminderTime, generated, gUserID}});
        result = kQueued;
    } catch (const std::exception& e) {
        reportStepError(e, QStringLiteral("Gen_Reminder"));
    }
    return result;
}

bool RulesProcessor::insertReminders(size_t first, size_t count, std::vector<std::int32_t>& keys) {
    static const QString columns = QStringLiteral(
        "insert into Reminders (ReminderID, OrgID, PatientID, AdmitID, TaskCodeID, TaskCodeQualifierID, "
        "remindertext, GeneratingRule, GeneratingRuleID, RemindStaffTypeID, RemindHoursBefore, "
        "DischargePlanningTask, TargetDate, ReminderTime, UpdatedOn, UpdatedBy) values ");
    for (int attempt = 0;; ++attempt) {
        // From the key sequence: workstations raising events at once never draw the same keys.
        keys = NewKeys(cn(), QStringLiteral("Reminders"), QStringLiteral("ReminderID"), int(count));
        QString sql = columns;
        QVariantList values;
        for (size_t i = 0; i < count; ++i) {
            const QVariantList& row = mPending[first + i].values;
            sql += i == 0 ? QStringLiteral("(") : QStringLiteral(", (");
            values << keys[i];
            // The loop runs one past the row's size because the key comes first: c = 0 numbers the
            // key, and each later c adds row[c - 1]. Each placeholder is numbered by the values so
            // far, so with 15 values the first row takes $1 to $16 and the second $17 to $32.
            for (qsizetype c = 0; c <= row.size(); ++c) {
                if (c > 0) {
                    sql += QStringLiteral(", ");
                    values << row[c - 1];
                }
                sql += u'$' + QString::number(values.size());
            }
            sql += u')';
        }
        try {
            run(sql, values);
            return true;
        } catch (const RuntimeError& e) {
            // Only a taken key is worth another try; writeReminders decides about other failures.
            if (!isCollision(e)) throw;
            // The attempt count starts at 0, so the 1001st collision is the one that gives up.
            if (attempt + 1 > kKeyRetries) {
                gRulesErrorFlag = true;
                gRulesErrorText = QStringLiteral("An error occurred processing the '") + mEventCode +
                                  QStringLiteral("' trigger event (Gen_Reminder).  This should not have "
                                                 "happened.  Please contact technical support.");
                gRulesErrorLogSQL = BuildCriticalErrorSQL(
                    QString::number(e.number()),
                    QStringLiteral("Your changes were not made.\r\n\r\nOver 1000 attempts were made to update "
                                   "the database without success"),
                    kRulesModule, QStringLiteral("Gen_Reminder"));
                // This path throws nothing, so the flag is set by hand. It makes writeReminders
                // return zeros and marks the event as failed.
                mStepErrorReported = true;
                return false;
            }
            // A key written another way: the next draw moves past the largest stored.
        }
    }
}

std::vector<std::int32_t> RulesProcessor::writeReminders() {
    // There is one entry per queued reminder in queue order, and 0 means not written.
    std::vector<std::int32_t> written(mPending.size(), 0);
    if (mPending.empty()) return written;
    try {
        std::vector<std::int32_t> keys;
        try {
            if (!insertReminders(0, mPending.size(), keys)) return written;
            written = keys;
        } catch (const RuntimeError& e) {
            // The single statement stores all rows or none, so after a refusal the reminders can
            // be inserted again one by one without doubling any.
            if (!isRuleDefinitionFault(e)) throw;
            // Values the table refuses lie in a rule: each reminder goes in on
            // its own, and the rule whose reminder is refused is skipped.
            for (size_t i = 0; i < mPending.size(); ++i) {
                // With the rule set, reportStepError can turn a definition fault into SkippedRule
                // for that rule alone.
                mRule = mPending[i].rule;
                try {
                    // Two nested blocks are needed because reportStepError throws from inside the
                    // inner handler, and a handler of the same try would not catch that.
                    try {
                        if (!insertReminders(i, 1, keys)) break;
                        written[i] = keys.front();
                    } catch (const std::exception& one) {
                        reportStepError(one, QStringLiteral("Gen_Reminder"));
                        if (mStepErrorReported) break;
                    }
                } catch (const SkippedRule& skipped) {
                    logSkippedRule(*mRule, skipped);
                }
            }
            mRule = nullptr;
        }
        // The event has failed and its caller rolls it back, so no key of a row that is about to
        // vanish is returned.
        if (mStepErrorReported) return std::vector<std::int32_t>(mPending.size(), 0);
        if (ConfigItemBool(QStringLiteral("AuditTrailInsertOn"))) {
            for (const std::int32_t key : written) {
                // A skipped reminder has no row to audit.
                if (key == 0) continue;
                Recordset row;
                row.setActiveConnection(&cn());
                // The stored row is read back, so the audit receives it as the table holds it and
                // not as it was queued.
                row.Open(QStringLiteral("select * from Reminders where ReminderID = $1"), {key});
                Audit_Insert_Or_Delete(row, QStringLiteral("Reminders"), gCurrentPatientID, QStringLiteral("ins"), {});
            }
        }
    } catch (const std::exception& e) {
        // The failure is the event's from here on, and with mRule cleared the call below cannot
        // throw SkippedRule.
        mRule = nullptr;
        reportStepError(e, QStringLiteral("Gen_Reminder"));
        return std::vector<std::int32_t>(mPending.size(), 0);
    }
    return written;
}

// ---------------------------------------------------------------- the module entry

std::int32_t Process_Event(const QString& orgID, std::int32_t patientID, const QString& eventCode,
                           const QDateTime& eventMoment, const QString& eventKey) {
    // One processor serves all calls and keeps the current event in its members, so a call must
    // finish before the next one starts.
    static RulesProcessor processor;
    return processor.Process_Event(orgID, patientID, eventCode, eventMoment, eventKey);
}

} // namespace tavrel

/*
 * Works out formula fields on demand and keeps each outcome, a value or an error, for later
 * readers. The first request for a name parses its formula into an entry; a walk then finishes the
 * fields it refers to, innermost first, before evaluating it. Evaluation only reads other entries'
 * outcomes and never starts them, so the walk has to come first.
 */
#include "host/reports/ReportFormulaFields.h"
#include "core/ReportRunner.h"
#include "host/reports/ReportDefinition.h"

namespace tavrel {

namespace {
[[noreturn]] void raiseFormulaFieldError(const QString& message) {
    throw RuntimeError(ReportRunnerError, message, QStringLiteral("ReportRunner"));
}
} // namespace

ReportFormulaFields::ReportFormulaFields(const ReportDefinition& definition) {
    // If two names differ only in case they share a key, and the later one in the definition wins.
    for (const ReportFormulaField& f : definition.formulas) mDeclared.insert(f.name.toLower(), &f);
}

ReportFormulaFields::Entry* ReportFormulaFields::entry(const QString& name) {
    const QString key = name.toLower();
    const auto it = mEntries.find(key);
    if (it != mEntries.end()) return &it->second;
    const ReportFormulaField* field = mDeclared.value(key);
    if (!field) return nullptr;
    Entry e;
    try {
        e.formula = ReportFormula::parse(field->formula);
        e.references = e.formula.formulaNames();
    } catch (const RuntimeError& error) {
        // A formula that does not parse is Done at once and has no references, so the walk never
        // pushes it and its error waits for whoever reads it.
        e.state = Entry::State::Done;
        e.error = error;
    }
    return &mEntries.emplace(key, std::move(e)).first->second;
}

QVariant ReportFormulaFields::value(const QString& name) {
    Entry* top = entry(name);
    if (!top) raiseFormulaFieldError(QStringLiteral("The report has no formula field named %1.").arg(name));

    // Depth first over the references; a field is evaluated once every field
    // it names is done or, for a loop, still being worked on.
    struct Visit {
        QString name;
        Entry* entry;
        qsizetype next = 0;
    };
    std::vector<Visit> stack;
    if (top->state == Entry::State::Waiting) {
        top->state = Entry::State::Working;
        stack.push_back({name, top});
    }
    while (!stack.empty()) {
        // The push_back below may move the stack's elements, so visit must not be used after it;
        // reference stays valid because it lies in the entry.
        Visit& visit = stack.back();
        if (visit.next < visit.entry->references.size()) {
            const QString& reference = visit.entry->references.at(visit.next++);
            // An unknown name is an error only when the formula reads it.
            Entry* other = entry(reference);
            // A Working field is skipped, which ends a loop. If A names B and B names A, asking
            // for A pushes B, B skips A and is evaluated, finds A not Done and keeps the loop
            // error; A then reads B and keeps the same error.
            if (other && other->state == Entry::State::Waiting) {
                other->state = Entry::State::Working;
                stack.push_back({reference, other});
            }
            continue;
        }
        Entry* done = visit.entry;
        const QString doneName = visit.name;
        stack.pop_back();
        evaluate(doneName, *done);
    }
    if (top->error) throw *top->error;
    return top->value;
}

void ReportFormulaFields::evaluate(const QString& name, Entry& e) {
    ReportFormula::Context ctx;
    ctx.field = [&](const QString& fieldName) -> QVariant {
        raiseFormulaFieldError(QStringLiteral("The formula field %1 refers to the field {%2}; only the selection formula can.")
                                   .arg(name, fieldName));
    };
    ctx.formula = [&](const QString& other) -> QVariant {
        const Entry* o = entry(other);
        if (!o) raiseFormulaFieldError(QStringLiteral("The report has no formula field named %1.").arg(other));
        if (o->state != Entry::State::Done)
            raiseFormulaFieldError(QStringLiteral("The formula field %1 refers to itself through other formula fields.").arg(other));
        if (o->error) throw *o->error;
        return o->value;
    };
    try {
        e.value = e.formula.evaluate(ctx);
    } catch (const RuntimeError& error) {
        e.error = error;
    }
    e.state = Entry::State::Done;
}

} // namespace tavrel

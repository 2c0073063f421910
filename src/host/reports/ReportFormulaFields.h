#pragma once
#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>
#include <unordered_map>
#include <vector>

#include "data/RuntimeError.h"
#include "host/reports/ReportFormula.h"

namespace tavrel {

struct ReportDefinition;
struct ReportFormulaField;

// The values of a report's formula fields during one run. Formula fields do
// not depend on the row, so each one is read and evaluated once, however often
// the header, the query or the selection names it. The fields a formula names
// are worked out before it, walking the references with a stack of our own, so
// that neither a long chain of fields nor a loop among them can exhaust the
// stack; a loop is an error of the field that closes it.
class ReportFormulaFields {
public:
    // The definition must outlive this object and not change while it lives.
    explicit ReportFormulaFields(const ReportDefinition& definition);

    // Whether the report declares a formula field of that name (any case).
    bool contains(const QString& name) const { return mDeclared.contains(name.toLower()); }

    // The value of the formula field of that name (any case); raises a
    // RuntimeError for an unknown name, a formula that does not read or fails,
    // or a field that refers to itself.
    QVariant value(const QString& name);

private:
    struct Entry {
        enum class State { Waiting, Working, Done };
        State state = State::Waiting;
        ReportFormula formula;
        QStringList references;
        QVariant value;
        std::optional<RuntimeError> error;   // kept, and raised to every reader
    };

    // The entry of a declared field, or nullptr.
    Entry* entry(const QString& name);
    void evaluate(const QString& name, Entry& entry);

    QHash<QString, const ReportFormulaField*> mDeclared;   // by lower-case name
    // By lower-case name; an unordered_map keeps the entries in place as it grows.
    std::unordered_map<QString, Entry> mEntries;
};

} // namespace tavrel

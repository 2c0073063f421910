#pragma once
#include <QHash>
#include <QString>

namespace tavrel {

// The server folds unquoted names to lower case; field names come back in the
// casing the schema and the statement give them.
class NameMap {
public:
    // The map built once from the schema's SQL steps.
    static const NameMap& schema();

    void addIdentifiersOf(const QString& sqlText);
    // The cased form of a name, or the name itself when it holds upper case
    // already or is unknown.
    QString cased(const QString& name) const;

private:
    QHash<QString, QString> mNames;   // lower case -> cased
};

// A field name as a record set reports it, given the names of the statement
// that produced it (addIdentifiersOf, read once for all its fields).
QString casedFieldName(const QString& serverName, const NameMap& statement);

} // namespace tavrel

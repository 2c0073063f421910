#pragma once
#include <QString>

namespace tavrel {

class Connection;

// Reads the database's foreign keys again for the connection's refusals (a
// session reads them with its first statement; an upgrade may add keys).
void ReadReferenceKeys(Connection& cn);

// While it lives, the connection's work is a road that holds every row it
// deletes or moves (the merge, Delete infant, Delete Admission): nobody else
// can add or remove a row under them, so a reference the server refuses is
// the program's own miss, told as such and raised on the critical path.
class HoldingRoad {
public:
    explicit HoldingRoad(Connection& cn);
    ~HoldingRoad();
    HoldingRoad(const HoldingRoad&) = delete;
    HoldingRoad& operator=(const HoldingRoad&) = delete;

private:
    Connection& mCn;
};

// How the statement the server refused for a reference (SQLSTATE 23503)
// meets the key: it wrote a row whose parent is not there (Write), deleted or
// changed the parent while rows stand under it (ParentChange), or ended a
// transaction whose checks were deferred to its end, either way (Commit).
enum class ReferenceRefusal { Write, ParentChange, Commit };

// The refusal's kind from the statement's text and the key's parent table:
// a DELETE or UPDATE of the parent is its change; COMMIT, END or SET
// CONSTRAINTS end deferred checks; anything else wrote a row.
ReferenceRefusal ReferenceRefusalOf(const QString& sql, const QString& parentTable);

// The words for a reference the database refused. childTable is the server's
// field of the error; parentTable the key's parent, from the catalogue by the
// key's name (empty when not known). A write under a parent that went
// meanwhile names the parent ("The template was deleted at another
// workstation.  Nothing was saved."); a parent's delete that meets rows stored
// meanwhile names them ("The template has topics added at another
// workstation.  It was not deleted."). In a road that holds what it deletes
// or moves (ownRoad) no other workstation can have done either: the words
// say it is the program's own miss and name the table.
QString MissingReferenceWords(const QString& childTable, const QString& parentTable, ReferenceRefusal refusal,
                              bool ownRoad);

// The noun that names one row of a table in these words ("template"), and
// the plural that names its rows as another's ("topics"); empty for a table
// not named here.
QString ReferenceParentNoun(const QString& table);
QString ReferenceChildNoun(const QString& table);

} // namespace tavrel

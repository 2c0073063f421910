#pragma once
#include <QString>

namespace tavrel {

// The words for a write the database refused because a row refers to a row
// that is not there (SQLSTATE 23503). A write under a parent that went
// meanwhile names the parent ("The template was deleted at another
// workstation.  Nothing was saved."); a parent's delete that meets rows
// stored meanwhile names them ("The template has topics added at another
// workstation.  It was not deleted."). childTable and constraint are the
// server's fields of the error; the parent is read from its message, where
// the server names both tables.
QString MissingReferenceWords(const QString& childTable, const QString& constraint, const QString& message,
                              const QString& detail);

// The noun that names one row of a table in these words ("template"), and
// the plural that names its rows as another's ("topics"); empty for a table
// not named here.
QString ReferenceParentNoun(const QString& table);
QString ReferenceChildNoun(const QString& table);

} // namespace tavrel

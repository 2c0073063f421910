#pragma once
#include "data/Connection.h"

#include <QStringList>

#include <vector>

namespace tavrel::test {

// Rows whose parent is gone, over every foreign key the database declares
// (checked or not): one entry a key that has any, as "3 rows of
// notetemplatelines refer to no row of notetemplateheaders
// (notetemplatelines_templateid_ref)". Empty when every row has its parent.
QStringList rowsUnderNoParent(Connection& cn);

// A column that names a parent's row by text, not by a key: docs/schema.md's
// list of them ("References by text"), the one place they are declared. The
// rows where `whereColumn` holds `whereValue` name an infant, a stay, a
// mother or a pregnancy (`names`) by its number.
struct TextReference {
    QString table;
    QString column;
    QString whereColumn;
    QString whereValue;
    QString names;
};
std::vector<TextReference> declaredTextReferences();

// Makes an empty database the schema as it stood at a version: every step up
// to it, recorded as the upgrade records them.
void applyStepsUpTo(Connection& cn, int version);

// Stores, in a database of a schema before the references were declared,
// rows under no parent: two template topics of a template never stored
// (TemplateID 77) beside one of a stored template, and one diagnosis of an
// infant never stored. What the upgrade then tells:
extern const QStringList kFindingsOfRowsUnderNoParent;
void storeRowsUnderNoParent(Connection& cn);

} // namespace tavrel::test

namespace tavrel::test {

// The rows other rows stand under, stored with their keys only (nothing more
// is required of them) unless already there: a fixture whose rows name an
// infant, an admission, a mother, a pregnancy or a fetus stores it first.
// An admission stores its infant too; a pregnancy, its mother when named.
void storeInfant(Connection& cn, const QString& orgID, int patientID);
void storeAdmission(Connection& cn, const QString& orgID, int admitID, int patientID);
void storeMother(Connection& cn, const QString& orgID, int motherID);
void storePregnancy(Connection& cn, const QString& orgID, int pregnancyID, const QVariant& motherID = {});
void storeFetus(Connection& cn, const QString& orgID, int fetusID);

} // namespace tavrel::test

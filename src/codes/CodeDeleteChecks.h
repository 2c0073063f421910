#pragma once
#include "codes/CodeTableCatalogue.h"

#include <QString>
#include <QStringList>

namespace tavrel {

class Recordset;

// What a delete check decided.
struct CodeDeleteVerdict {
    bool allowed = true;
    // The drug-screen screen's lab-name translations of the code go with it.
    bool deleteTranslations = false;
    // A classifier's classifications the user agreed to delete with it
    // (their code type and value); any other found at the delete keeps it.
    QStringList classifications;
};

// The name a check reports its unexpected errors under.
QString deleteCheckName(DeleteCheck check);

// Looks for the code in the rows that refer to it, one query after another in
// the check record set, and at the first use refuses with the table's message
// (a classifier in use asks instead). The code and the site are bound values.
// The check record set stays open on a refusing query.
CodeDeleteVerdict RunDeleteCheck(DeleteCheck check, Recordset& checkRs, const QString& code, const QString& orgID);

// The refusal of the first stored row that refers to the code, "" when none:
// the reference tests alone, without a word, asked again by the delete inside
// its transaction once the code's row is held, so a use stored after the
// screen's check still keeps the code. A classifier is refused by a
// classification the user was not asked about (not in `agreed`), in the
// words of the check's question.
QString CodeUseRefusal(DeleteCheck check, const QString& code, const QString& orgID,
                       const QStringList& agreed = {});

} // namespace tavrel

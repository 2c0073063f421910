/*
 * Turns a foreign key the server refused into a sentence for the user. ReferenceRefusalOf sorts
 * the refused SQL into a kind by its leading words; MissingReferenceWords takes that kind with the
 * two table names and picks the wording. Its nouns come from one constant table, searched by table
 * name. Neither function calls the other, so the caller carries the kind from the first to the
 * second.
 */
#include "data/ReferenceWords.h"

#include "data/SqlLexer.h"

#include <QStringList>

#include <vector>

namespace tavrel {

namespace {

struct TableNouns {
    const char* table;    // as the server names it: folded to lower case
    const char* parent;   // one row, as the parent of others
    const char* child;    // its rows, as the rows of a parent
};

// Tables may share nouns (the culture result tables give "result"), but a table's name should
// stand here once, as the first match wins. The texts are read as Latin-1.
constexpr TableNouns kTableNouns[] = {
    {"infants", "infant", "infants"},
    {"infantadmits", "admission", "admissions"},
    {"infantdepartmentstays", "department stay", "department stays"},
    {"infantdischarges", "discharge", "discharges"},
    {"infantlivebirths", "birth record", "birth records"},
    {"infantproblems", "diagnosis", "diagnoses"},
    {"infantprocedures", "procedure", "procedures"},
    {"bills", "bill", "bills"},
    {"mothers", "mother", "mothers"},
    {"pregnancies", "pregnancy", "pregnancies"},
    {"fetuses", "fetus", "fetuses"},
    {"patientnotes", "note", "notes"},
    {"progressnotelines", "note line", "note lines"},
    {"notetemplateheaders", "template", "templates"},
    {"notetemplatelines", "template line", "topics"},
    {"notetemplatelinecomments", "comment", "comments"},
    {"notecomments", "comment", "comments"},
    {"notelinecodes", "topic", "topics"},
    {"dataextracts", "extract", "extracts"},
    {"dataextractdatapoints", "data point", "data points"},
    {"dataextractruleparameters", "rule", "rules"},
    {"taskreminderrules", "rule", "rules"},
    {"taskreminderruleparameters", "condition", "conditions"},
    {"patientresources", "patient resource", "patient resources"},
    {"patientresourceparmrules", "rule", "rules"},
    {"codeclassifiers", "classifier", "classifiers"},
    {"codeclassifications", "classification", "classifications"},
    {"mergehistory", "merge record", "merge records"},
    {"mergereportrecords", "merge report line", "merge report lines"},
    {"reminders", "reminder", "reminders"},
    {"medicalstaff", "staff member", "staff members"},
    {"specialties", "specialty", "specialties"},
    {"xmedicalstaffspecialty", "specialty of a staff member", "specialties"},
    {"userroledefinitions", "role", "roles"},
    {"userroledetails", "role detail", "role details"},
    {"departments", "department", "departments"},
    {"locations", "location", "locations"},
    {"hospitals", "hospital", "hospitals"},
    {"interfaceoutbounddocuments", "outbound document", "outbound documents"},
    {"interfaceoutbounddocumentlines", "document line", "document lines"},
    {"bloodculture", "blood culture", "blood cultures"},
    {"spinalfluidculture", "spinal fluid culture", "spinal fluid cultures"},
    {"trachealaspirateculture", "tracheal aspirate culture", "tracheal aspirate cultures"},
    {"urineculture", "urine culture", "urine cultures"},
    {"bloodcultureresults", "result", "results"},
    {"spinalfluidcultureresults", "result", "results"},
    {"trachealaspiratecultureresults", "result", "results"},
    {"urinecultureresults", "result", "results"},
    {"drugscreen", "drug screen", "drug screens"},
    {"drugscreendetails", "result", "results"},
    {"medlevel", "medication level", "medication levels"},
    {"medleveldetails", "result", "results"},
    {"infantbloodscreens", "blood screen", "blood screens"},
    {"infantbloodscreendetails", "result", "results"},
    {"infanto2therapyruns", "oxygen therapy run", "oxygen therapy runs"},
    {"infanto2therapyrundetails", "detail", "details"},
    {"nrsivs", "IV", "IVs"},
    {"nrsiventries", "IV entry", "IV entries"},
    {"nrsivmedications", "IV medication", "IV medications"},
    {"nrsnursingcares", "nursing care entry", "nursing care entries"},
    {"nrswounds", "wound entry", "wound entries"},
    {"nrsvitals", "vitals entry", "vitals entries"},
    {"nrsvitals1", "vitals entry", "vitals entries"},
    {"nrstempenvs", "temperature entry", "temperature entries"},
    {"patientnotelines", "note line", "note lines"},
    {"patientnotelinecomments", "note comment", "note comments"},
    {"procedurecomments", "comment", "comments"},
    {"billingdiagnoses", "billing diagnosis", "billing diagnoses"},
    {"tasks", "task", "tasks"},
    {"taskresults", "result", "results"},
    {"taskcodes", "task code", "task codes"},
    {"taskresultcodes", "result code", "result codes"},
    {"labpanels", "lab panel", "lab panels"},
    {"labcodepaneldetail", "lab code", "lab codes"},
    {"datapointcodes", "data point code", "data point codes"},
    {"datapointtranslations", "translation", "translations"},
};

// Folds only the asked name, then scans in order: "InfantAdmits" finds "infantadmits", while a
// name with its schema, such as "dbo.bills", finds nothing. The result points into the constant
// array, so it needs no freeing and stays valid; it is null for an unlisted table.
const TableNouns* nounsOf(const QString& table) {
    const QString key = table.toLower();
    for (const TableNouns& n : kTableNouns)
        if (key == QLatin1String(n.table)) return &n;
    return nullptr;
}

} // namespace

QString ReferenceParentNoun(const QString& table) {
    const TableNouns* n = nounsOf(table);
    return n ? QString::fromLatin1(n->parent) : QString();
}

QString ReferenceChildNoun(const QString& table) {
    const TableNouns* n = nounsOf(table);
    return n ? QString::fromLatin1(n->child) : QString();
}

// Searches all statements for a transaction's end before it looks at what the first one changes,
// so a DELETE of the parent with a COMMIT behind it counts as Commit. Whatever is not recognized
// ends as Write.
ReferenceRefusal ReferenceRefusalOf(const QString& sql, const QString& parentTable) {
    // The first tokens of each statement of the text: names as the server
    // reads them, and dots. A COMMIT may ride behind a save's mark.
    const SqlReading reading = readSql(sql);
    // One empty head from the start, so that statements.front() below exists even for an empty
    // text.
    std::vector<QStringList> statements(1);
    bool cut = false;   // the current statement's head is read
    for (size_t i = 0; i < reading.tokens.size(); ++i) {
        const SqlToken& token = reading.tokens[i];
        if (token.kind == SqlToken::Kind::Semicolon) {
            // After a trailing semicolon the new head stays empty; value(0) then gives an empty
            // string, which matches no verb.
            statements.emplace_back();
            cut = false;
            continue;
        }
        if (cut || token.kind == SqlToken::Kind::Blank || token.kind == SqlToken::Kind::Comment) continue;
        QStringList& head = statements.back();
        if (token.kind == SqlToken::Kind::Word || token.kind == SqlToken::Kind::QuotedName)
            head << sqlTokenName(sql, reading, i);
        else if (token.kind == SqlToken::Kind::Symbol && sql.mid(token.start, token.length) == QLatin1String("."))
            head << QStringLiteral(".");
        else
            cut = true;
        // Eight entries leave room for the longest form looked for below: update, only, a schema,
        // a dot and the table are five.
        if (head.size() >= 8) cut = true;
    }
    for (const QStringList& head : statements) {
        const QString verb = head.value(0);
        // Only a statement's first word counts, so the SET inside an UPDATE does not make it a
        // Commit.
        if (verb == QLatin1String("commit") || verb == QLatin1String("end") || verb == QLatin1String("set"))
            return ReferenceRefusal::Commit;
    }
    // The table the first statement deletes or updates, its schema left out.
    const QStringList& head = statements.front();
    const QString verb = head.value(0);
    // Index of the table's name in the head; -1 when the statement has neither form.
    qsizetype at = -1;
    if (verb == QLatin1String("delete") && head.value(1) == QLatin1String("from")) at = 2;
    if (verb == QLatin1String("update")) at = head.value(1) == QLatin1String("only") ? 2 : 1;
    // A name followed by a dot is a qualifier. For update, only, dbo, ., infants the index moves
    // from 2 to 4, and "infants" is compared. Past the end value() gives an empty string, which
    // stops the loop.
    if (at > 0) {
        while (head.value(at + 1) == QLatin1String(".")) at += 2;
        // Without the check for empty, an unknown parent would equal the empty name of a head that
        // ends early. With no parent known, a DELETE or UPDATE is reported as Write.
        if (!parentTable.isEmpty() && head.value(at).compare(parentTable, Qt::CaseInsensitive) == 0)
            return ReferenceRefusal::ParentChange;
    }
    return ReferenceRefusal::Write;
}

// The road decides first, then the kind. Commit with bills under infants, outside such a road,
// begins "The infant was deleted, or has bills added, at another workstation".
QString MissingReferenceWords(const QString& childTable, const QString& parentTable, ReferenceRefusal refusal,
                              bool ownRoad) {
    const QString parentNoun = ReferenceParentNoun(parentTable);
    // parentNoun is kept beside its fallback because the last step must still know whether the
    // table was listed.
    const QString parent = parentNoun.isEmpty() ? QStringLiteral("row") : parentNoun;
    const QString childNoun = ReferenceChildNoun(childTable);
    const QString children = childNoun.isEmpty() ? QStringLiteral("entries") : childNoun;
    // childTable is shown as it came, while the parent goes by its noun. Commit shares the second
    // text with ParentChange. The two texts name parent and child in opposite order, so their
    // arguments are swapped as well.
    if (ownRoad)
        return refusal == ReferenceRefusal::Write
                   ? QStringLiteral("This program wrote a row of %1 under a %2 that is not stored.  Nothing was "
                                    "saved.")
                         .arg(childTable, parent)
                   : QStringLiteral("The %1 still has rows of %2 that this program did not move or delete.  "
                                    "Nothing was saved.")
                         .arg(parent, childTable);
    switch (refusal) {
    case ReferenceRefusal::ParentChange:
        return QStringLiteral("The %1 has %2 added at another workstation.  It was not deleted.").arg(parent, children);
    case ReferenceRefusal::Commit:
        return QStringLiteral("The %1 was deleted, or has %2 added, at another workstation while this was saved.  "
                              "Nothing was saved.")
            .arg(parent, children);
    // Leaves the switch for the returns below, so the function ends in a return for this kind too.
    case ReferenceRefusal::Write:
        break;
    }
    // An unlisted parent gets a sentence of its own, without the "row" used in the other texts.
    if (parentNoun.isEmpty())
        return QStringLiteral("What this refers to was deleted at another workstation.  Nothing was saved.");
    return QStringLiteral("The %1 was deleted at another workstation.  Nothing was saved.").arg(parent);
}

} // namespace tavrel

#include "data/ReferenceWords.h"

#include <QRegularExpression>
#include <QStringList>

namespace tavrel {

namespace {

struct TableNouns {
    const char* table;    // as the server names it: folded to lower case
    const char* parent;   // one row, as the parent of others
    const char* child;    // its rows, as the rows of a parent
};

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

const TableNouns* nounsOf(const QString& table) {
    const QString key = table.toLower();
    for (const TableNouns& n : kTableNouns)
        if (key == QLatin1String(n.table)) return &n;
    return nullptr;
}

// The names the server quotes in its text, in order.
QStringList quotedNames(const QString& text) {
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    QStringList names;
    for (auto it = quoted.globalMatch(text); it.hasNext();) names << it.next().captured(1);
    return names;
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

QString MissingReferenceWords(const QString& childTable, const QString& constraint, const QString& message,
                              const QString& detail) {
    // The server names the child table and the key in both directions; the
    // parent is the other table it names. A write under a missing parent
    // names the parent in the detail only; a parent's delete names the parent
    // in the message itself.
    QString parentTable;
    for (const QString& name : quotedNames(message) + quotedNames(detail)) {
        if (name == constraint || name.compare(childTable, Qt::CaseInsensitive) == 0) continue;
        parentTable = name;
        break;
    }
    const bool parentsDelete = !parentTable.isEmpty() && quotedNames(message).contains(parentTable);
    const QString parent = ReferenceParentNoun(parentTable);
    if (parentsDelete) {
        const QString child = ReferenceChildNoun(childTable);
        return QStringLiteral("The %1 has %2 added at another workstation.  It was not deleted.")
            .arg(parent.isEmpty() ? QStringLiteral("row") : parent,
                 child.isEmpty() ? QStringLiteral("entries") : child);
    }
    if (parent.isEmpty())
        return QStringLiteral("What this refers to was deleted at another workstation.  Nothing was saved.");
    return QStringLiteral("The %1 was deleted at another workstation.  Nothing was saved.").arg(parent);
}

} // namespace tavrel

#pragma once
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <span>

namespace tavrel {

// One grid column of a code table, as its layout adds it.
struct CodeGridColumn {
    const char* dataField;
    const char* caption;
    int presentation;   // 0 text, 4 check box
    int alignment;      // 0 left, 2 centre
    int width;          // twips; 0 keeps the grid's default width
};
inline constexpr int kPresentationText = 0;
inline constexpr int kPresentationCheckBox = 4;
inline constexpr int kAlignLeft = 0;
inline constexpr int kAlignCentre = 2;

// How the classifier search row of a table is prepared.
enum class ClassifierSearch {
    Filled,     // lists the classifiers whose flag column for the table is 1
    Hidden,     // no search row
};

// What the table's delete audit row is.
enum class DeleteAudit {
    None,
    EveryColumn,    // every non-key column, labelled by its field name
    GridColumns,    // only the non-key columns the grid shows, labelled as the layout names them
    InsertOrDelete, // the shared insert/delete writer
};

// Rows that hang on a code and go with it.
enum class DependentRows {
    None,
    Classifications,   // the classifier's own links
    TaskResults,       // a task code's result codes
    FamilyLinks,       // the code's links in its family
};

// Which delete check guards the table.
enum class DeleteCheck {
    None,
    CodeClassifiers,
    TaskCodes,
    Formulas,
    CountyCodes,
    ToxScreenCodes,
    SupportServices,
    Ethnics,
    Races,
    MedicationRoutes,
    Departments,
    LineTypes,
    Pathogens,
    FeedingMethods,
    MaternalScreenResults,
    LabPanels,
};

// One table of the code-table editor.
struct CodeTable {
    const char* key;            // the table key, lower case
    const char* caption;        // the screen's caption
    const char* header;         // the header label
    const char* command;        // the DE1 command whose record set the grid shows
    const char* feature;        // the feature whose access level the editor asks
    const char* tableName;      // the table the audit row names
    const char* keyColumn;
    // The list statement: "select * from <from>", the site scope, the order.
    const char* from;
    bool siteScoped;            // OrgID = the site
    const char* staffType;      // StaffType of the rows listed, or nullptr
    const char* orderBy;        // " order by ..." or empty
    const char* recordsetSort;  // sort order the load gives the record set, or nullptr
    ClassifierSearch search;
    const char* classifierFlag; // flag column of CodeClassifiers and CodeType of the links, or nullptr
    bool codeClassifiersLayout; // id and description stay in place while the flags scroll
    bool viewOnlyTable;         // no New, no Delete, no tool bar; Close moves next to Edit
    bool detailEditorStyle;     // the lab coding layouts' extra split style
    const char* detailEditor;   // screen opened by Edit, or nullptr
    DeleteCheck check;
    DeleteAudit audit;
    DependentRows dependents;
    bool auditBeforeDependents; // a classifier's audit row comes before its links are removed
    std::span<const CodeGridColumn> columns;
};

// Every table of the editor, in catalogue order.
std::span<const CodeTable> codeTables();

// The table of a key in any letter case, or nullptr.
const CodeTable* findCodeTable(const QString& key);

// The columns a row of the table cannot be stored without: its key and its
// name (the grid's second column).
QStringList codeTableRequiredColumns(const CodeTable& table);

// Whether New and Edit open the row editor of the table: a table with a
// detail editor of its own, or one that is only viewed, has none.
bool codeTableHasRowEditor(const CodeTable& table);

// The table's list statement with its bound values; with a classifier id, only
// the codes linked to that classifier.
struct CodeTableStatement {
    QString sql;
    QVariantList values;
};
CodeTableStatement codeTableStatement(const CodeTable& table, const QString& orgID, const QVariant& classifierID = {});

} // namespace tavrel

/*
 * Describes the lists of the code-table editor as constant data and turns an entry into its list
 * query. Arrays of grid columns come first; the entries of kCodeTables point at them and add the
 * key column, source, scope, order, classifier flag and delete rules. A caller gets an entry from
 * findCodeTable or codeTables, then passes it to the functions at the end, which read nothing but
 * that entry and their arguments. Entries are filled by position, so a new member of CodeTable or
 * CodeGridColumn has to be added at the same place in each initializer.
 */
#include "codes/CodeTableCatalogue.h"

#include <QStringList>

namespace tavrel {

namespace {

// One-letter names keep a grid column on one line, read as field, caption, presentation,
// alignment, width. {"Active", "Active", C, M, 524} is thus a centred check box 524 twips wide.
constexpr int T = kPresentationText;
constexpr int C = kPresentationCheckBox;
constexpr int L = kAlignLeft;
constexpr int M = kAlignCentre;

// Every classifier flag that kCodeTables sets is also a data field here in the same spelling, such
// as Races or ToxScreenCodes. A renamed flag has to change in both places and in the CodeType
// values of CodeClassifications, which codeTableStatement compares with it.
constexpr CodeGridColumn kCodeClassifierColumns[] = {
    {"CodeClassifierID", "Code Classifier ID", T, L, 0},
    {"Description", "Description", T, L, 0},
    {"Departments", "Departments", C, M, 1019},
    {"Ethnics", "Ethnics", C, M, 675},
    {"Formulas", "Formulas", C, M, 780},
    {"Infants", "Infants", C, M, 780},
    {"LineTypes", "Line Types", C, M, 705},
    {"MaternalComplications", "Maternal Complications", C, M, 1094},
    {"MaternalMedications", "Maternal Medications", C, M, 959},
    {"MaternalScreens", "Maternal Screens", C, M, 705},
    {"MedicationCodes", "Medications", C, M, 945},
    {"ProblemCodes", "Diagnosis", C, M, 870},
    {"ProcedureCodes", "Procedures", C, M, 945},
    {"Races", "Races", C, M, 600},
    {"SupportServices", "Support Services", C, M, 734},
    {"ToxScreenCodes", "Tox Screens", C, M, 689},
    {"Pathogens", "Pathogens", C, M, 870},
    {"FeedingMethods", "Feeding Methods", C, M, 734},
    {"FHHProblemCodes", "FHH Problem Codes", C, M, 870},
    {"InfantAdmitResuscitations", "Infant Admit Resuscitations", C, M, 1150},
    {"O2DeliveryModes", "O2 Delivery Modes", C, M, 870},
    {"MedicationRoutes", "Medication Routes", C, M, 870},
    {"AltDescription", "Alternate Description", T, L, 6329},
    {"Active", "Active", C, M, 800},
    {"UpdatedBy", "Updated By", T, M, 0},
    {"UpdatedOn", "Updated On", T, M, 2000},
};

// The order matters beyond the layout: codeTableRequiredColumns takes the second column as the
// name of the code, so a task needs TaskCodeID and TaskDescription. A column put between these two
// would become the required one instead.
constexpr CodeGridColumn kTaskCodeColumns[] = {
    {"TaskCodeID", "Task ID", T, L, 2385},
    {"TaskDescription", "Task Description", T, L, 3795},
    {"RemindHoursBefore", "Flash Reminder Button Hours Before", T, M, 1170},
    {"DischargePlanningTask", "Discharge Planning Task", C, M, 945},
    {"RequiresResult", "Requires Result", C, M, 870},
    {"SingleResultOnly", "Single Result Only", C, M, 800},
    {"EnableStartDateTime", "Timeframe Allowed", C, M, 900},
    {"Active", "Active", C, M, 524},
    {"UpdatedBy", "Updated By", T, M, 970},
    {"UpdatedOn", "Updated On", T, M, 1900},
};

// The formulas entry audits with EveryColumn, so a column left out of this grid still reaches the
// audit row of a delete, provided the record set holds it.
constexpr CodeGridColumn kFormulaColumns[] = {
    {"FormulaID", "Formula ID", T, L, 1395},
    {"FormulaName", "Formula Name", T, L, 3500},
    {"CaloriesPerOunce", "Calories Per Ounce", T, M, 959},
    {"FatGramsPerDeciliter", "Fat Grams Per Deciliter", T, M, 959},
    {"ProteinGramsPerDeciliter", "Protein Grams Per Deciliter", T, M, 959},
    {"MotherMilkPercent", "Mother Milk Percent", T, M, 959},
    {"DonorMilkPercent", "Donor Milk Percent", T, M, 959},
    {"FormulaPercent", "Formula Percent", T, M, 959},
    {"Active", "Active", C, M, 524},
    {"SystemUse", "System Use", C, M, 840},
    {"UpdatedBy", "Updated By", T, M, 1379},
    {"UpdatedOn", "Updated On", T, M, 2000},
};

// StateID stands third, so codeTableRequiredColumns does not ask for it: a county is required to
// have its CountyID and CountyName, and nothing more by that rule.
constexpr CodeGridColumn kCountyColumns[] = {
    {"CountyID", "County ID", T, L, 1000},
    {"CountyName", "County Name", T, L, 2000},
    {"StateID", "State", T, M, 700},
    {"HealthDeptCountyID", "State-Assigned County ID", T, M, 1200},
    {"Active", "Active", C, M, 800},
    {"UpdatedBy", "Updated By", T, M, 1379},
    {"UpdatedOn", "Updated On", T, M, 2000},
};

// The five columns of the simple code lists: key, text, Active, who and when.
#define CODE_LIST_COLUMNS(keyField, keyCaption, keyWidth, textField, textCaption) \
    {keyField, keyCaption, T, L, keyWidth}, {textField, textCaption, T, L, 4000}, {"Active", "Active", C, M, 524}, \
        {"UpdatedBy", "Updated By", T, M, 1379}, {"UpdatedOn", "Updated On", T, M, 2000}

// The macro puts the key first and the text second, the order codeTableRequiredColumns relies on.
// Here the required pair is ToxScreenCodeID and Description.
constexpr CodeGridColumn kToxScreenColumns[] = {
    CODE_LIST_COLUMNS("ToxScreenCodeID", "Tox Screen Code ID", 1395, "Description", "Description")};
// This table audits with GridColumns: a delete records the non-key fields that the caller names as
// grid fields, under the caller's spelling. Changing what the grid shows can therefore change what
// the audit trail keeps.
constexpr CodeGridColumn kSupportServiceColumns[] = {
    CODE_LIST_COLUMNS("SupportServiceID", "Support Services ID", 1500, "Name", "Name")};
// The text field is EthnicName although its caption is Name. Queries and audit matching go by the
// field, so the caption can change freely while the field has to follow the database.
constexpr CodeGridColumn kEthnicColumns[] = {CODE_LIST_COLUMNS("EthnicID", "Ethnic ID", 1500, "EthnicName", "Name")};
constexpr CodeGridColumn kRaceColumns[] = {CODE_LIST_COLUMNS("RaceID", "Race ID", 1500, "RaceName", "Name")};
// The key is MedicationRouteCode, without the ID ending of its neighbours. It has to equal the
// keyColumn of the medicationroutes entry, which the classifier filter and the delete use.
constexpr CodeGridColumn kRouteColumns[] = {
    CODE_LIST_COLUMNS("MedicationRouteCode", "Route Code", 1500, "Description", "Description")};
constexpr CodeGridColumn kLineTypeColumns[] = {
    CODE_LIST_COLUMNS("LineTypeID", "Line Type ID", 1500, "Description", "Description")};
// Unlike the line types above, pathogens are audited with EveryColumn, so the two equal layouts do
// not lead to equal audit rows.
constexpr CodeGridColumn kPathogenColumns[] = {
    CODE_LIST_COLUMNS("PathogenID", "Pathogen ID", 1500, "Description", "Description")};
#undef CODE_LIST_COLUMNS

// Departments are listed per site, yet OrgID is no grid column; codeTableStatement adds it as a
// condition. SortOrder is shown for reading and editing, while the list itself is ordered by
// DeptName.
constexpr CodeGridColumn kDepartmentColumns[] = {
    {"DepartmentID", "Department ID", T, L, 1500},
    {"DeptName", "Name", T, L, 4000},
    {"OurService", "Our Service", C, M, 750},
    {"SortOrder", "Sort Order", T, M, 800},
    {"Active", "Active", C, M, 524},
    {"UpdatedBy", "Updated By", T, M, 1379},
    {"UpdatedOn", "Updated On", T, M, 2000},
};

// Written out in full because Type stands between the text and Active, which the five-column macro
// has no place for.
constexpr CodeGridColumn kFeedingMethodColumns[] = {
    {"FeedingMethodID", "FeedingMethod ID", T, L, 1500},
    {"Description", "Description", T, L, 4000},
    {"Type", "Type", T, M, 700},
    {"Active", "Active", C, M, 524},
    {"UpdatedBy", "Updated By", T, M, 1379},
    {"UpdatedOn", "Updated On", T, M, 2000},
};

// StaffType is not shown, since the workloadsrt entry fixes it to "rt" for all rows listed. The
// second column, and so the required one beside ID, is ActivityCode, even though its caption reads
// Activity Name.
constexpr CodeGridColumn kWorkloadColumns[] = {
    {"ID", " ID ", T, L, 400},
    {"ActivityCode", "Activity Name", T, L, 2300},
    {"TableName", "Table Name", T, L, 2300},
    {"FieldName", "Field Name", T, L, 1600},
    {"Comparison", "Comparison", T, M, 1000},
    {"ComparisonValue", "Comparison Value", T, L, 1500},
    {"WorkloadValue", "Workload Value", T, L, 1000},
    {"BillingReport", "Billing Report", C, M, 600},
    {"Active", "Active", C, M, 550},
    {"UpdatedBy", "Updated By", T, M, 1200},
    {"UpdatedOn", "Updated On", T, M, 1800},
};

// The list is ordered by SortOrder and then Description, so results that share a sort number still
// come in alphabetical order.
constexpr CodeGridColumn kMaternalScreenResultColumns[] = {
    {"MatScreenResultsID", "Result ID", T, L, 1500},
    {"Description", "Description", T, L, 4000},
    {"SortOrder", "Sort Order", T, M, 750},
    {"Active", "Active", C, M, 524},
    {"IncludeonNote", "On Note", C, M, 524},
    {"UpdatedBy", "Updated By", T, M, 1379},
    {"UpdatedOn", "Updated On", T, M, 2000},
};

// The key of this table, QXLColumnName, is not among the grid columns. Code that needs the key of
// the selected row has to take it from the record set, not from the grid's first column.
constexpr CodeGridColumn kLabCodeColumns[] = {
    {"RelatedfrmLabsColumnName", "Lab Name", T, L, 1500},
    {"LOINC", "LOINC", T, M, 1250},
    {"LabPanelResults", "Lab Panels", T, M, 1500},
    {"UpdatedBy", "Updated By", T, M, 1379},
    {"UpdatedOn", "Updated On", T, M, 2000},
};

// The width 0 of LabPanelID means the grid's default width, not a hidden column. The entry has no
// order clause and names LabPanelID as the sort of the record set instead.
constexpr CodeGridColumn kLabPanelColumns[] = {
    {"LabPanelID", "Lab Panel ID", T, L, 0},
    {"Description", "Description", T, L, 2000},
    {"LOINC", "LOINC", T, M, 1500},
    {"UpdatedBy", "Updated By", T, M, 1379},
    {"UpdatedOn", "Updated On", T, M, 2000},
};

// The entry of this list is view-only and also names a detail screen; either one is enough for
// codeTableHasRowEditor to answer false.
constexpr CodeGridColumn kCodeSystemColumns[] = {
    {"CodeSystemID", "Code System", T, L, 1700},
    {"OID", "OID", T, L, 2600},
    {"UpdatedBy", "Updated By", T, M, 1379},
    {"UpdatedOn", "Updated On", T, M, 2000},
};

using S = ClassifierSearch;
using A = DeleteAudit;
using D = DependentRows;
using K = DeleteCheck;

// clang-format off
constexpr CodeTable kCodeTables[] = {
    {"codeclassifiers", "Code Classifiers", "Code Classifiers", "CodeClassifiers", "CodeClassifiers",
     "CodeClassifiers", "CodeClassifierID", "CodeClassifiers", false, nullptr, " order by Description", nullptr,
     S::Hidden, nullptr, true, false, false, nullptr,
     K::CodeClassifiers, A::EveryColumn, D::Classifications, true, kCodeClassifierColumns},
    {"taskcodes", "General Task Codes", "General Task Codes", "TaskCodes", "GeneralTaskCodes",
     "TaskCodes", "TaskCodeID", "TaskCodes", false, nullptr, " order by TaskDescription", nullptr,
     S::Hidden, nullptr, false, false, false, nullptr,
     K::TaskCodes, A::EveryColumn, D::TaskResults, false, kTaskCodeColumns},
    {"formulas", "Formulas", "Formulas", "Formulas", "Formulas",
     "Formulas", "FormulaID", "Formulas", false, nullptr, " order by FormulaName", nullptr,
     S::Filled, "Formulas", false, false, false, nullptr,
     K::Formulas, A::EveryColumn, D::FamilyLinks, false, kFormulaColumns},
    {"countycodes", "Counties", "Counties", "CountyCodes", "CountyCodes",
     "CountyCodes", "CountyID", "CountyCodes", false, nullptr, " order by CountyName", nullptr,
     S::Hidden, nullptr, false, false, false, nullptr,
     K::CountyCodes, A::EveryColumn, D::None, false, kCountyColumns},
    {"toxscreencodes", "Toxicology Screen Codes", "Toxicology Screen Codes", "ToxScreenCodes", "ToxScreenCodes",
     "ToxScreenCodes", "ToxScreenCodeID", "ToxScreenCodes", false, nullptr, " order by Description", nullptr,
     S::Filled, "ToxScreenCodes", false, false, false, nullptr,
     K::ToxScreenCodes, A::EveryColumn, D::FamilyLinks, false, kToxScreenColumns},
    {"supportservices", "Support Services Codes", "Support Services Codes", "SupportServices", "SupportServices",
     "SupportServices", "SupportServiceID", "SupportServices", false, nullptr, " order by Name", nullptr,
     S::Filled, "SupportServices", false, false, false, nullptr,
     K::SupportServices, A::GridColumns, D::FamilyLinks, false, kSupportServiceColumns},
    {"ethnics", "Ethnic Background Codes", "Ethnic Background Codes", "Ethnics", "Ethnics",
     "Ethnics", "EthnicID", "Ethnics", false, nullptr, " order by EthnicName", nullptr,
     S::Filled, "Ethnics", false, false, false, nullptr,
     K::Ethnics, A::GridColumns, D::FamilyLinks, false, kEthnicColumns},
    {"races", "Race Codes", "Race Codes", "Races", "Races",
     "Races", "RaceID", "Races", false, nullptr, " order by RaceName", nullptr,
     S::Filled, "Races", false, false, false, nullptr,
     K::Races, A::GridColumns, D::FamilyLinks, false, kRaceColumns},
    {"medicationroutes", "Medication Route Codes", "Medication Route Codes", "MedicationRoutes", "MedicationRoutes",
     "MedicationRoutes", "MedicationRouteCode", "MedicationRoutes", false, nullptr, " order by Description", nullptr,
     S::Filled, "MedicationRoutes", false, false, false, nullptr,
     K::MedicationRoutes, A::GridColumns, D::FamilyLinks, false, kRouteColumns},
    {"departments", "Hospital Departments", "Departments", "Departments", "Departments",
     "Departments", "DepartmentID", "Departments", true, nullptr, " order by DeptName", nullptr,
     S::Filled, "Departments", false, false, false, nullptr,
     K::Departments, A::EveryColumn, D::FamilyLinks, false, kDepartmentColumns},
    {"linetypes", "Line Types", "Line Types", "LineTypes", "LineTypes",
     "LineTypes", "LineTypeID", "LineTypes", false, nullptr, " order by Description", nullptr,
     S::Filled, "LineTypes", false, false, false, nullptr,
     K::LineTypes, A::GridColumns, D::FamilyLinks, false, kLineTypeColumns},
    {"pathogens", "Pathogens", "Pathogens", "Pathogens", "Pathogens",
     "Pathogens", "PathogenID", "Pathogens", false, nullptr, " order by Description", nullptr,
     S::Filled, "Pathogens", false, false, false, nullptr,
     K::Pathogens, A::EveryColumn, D::FamilyLinks, false, kPathogenColumns},
    {"feedingmethods", "FeedingMethods", "FeedingMethods", "FeedingMethods", "FeedingMethods",
     "FeedingMethods", "FeedingMethodID", "FeedingMethods", false, nullptr, " order by Description", nullptr,
     S::Filled, "FeedingMethods", false, false, false, nullptr,
     K::FeedingMethods, A::EveryColumn, D::FamilyLinks, false, kFeedingMethodColumns},
    {"workloadsrt", "Workloads", "Workloads for Respiratory Therapy", "DepartmentRecordsReference", "WorkloadPoints",
     "DepartmentRecordsReference", "ID", "DepartmentRecordsReference", true, "rt", " order by ActivityCode, TableName",
     nullptr, S::Hidden, nullptr, false, false, false, nullptr,
     K::None, A::EveryColumn, D::None, false, kWorkloadColumns},
    {"matscreenresults", "Maternal Screen Results", "Maternal Screen Results", "MaternalScreenResults",
     "MaternalScreenResults", "MaternalScreenResults", "MatScreenResultsID", "MaternalScreenResults", false, nullptr,
     " order by SortOrder, Description", nullptr, S::Hidden, nullptr, false, false, false, nullptr,
     K::MaternalScreenResults, A::EveryColumn, D::None, false, kMaternalScreenResultColumns},
    {"labcodesetup", "Lab Codes", "Lab Codes", "LabCodes", "LabCodeSetup",
     "QXLColumnDescriptions", "QXLColumnName",
     "QXLColumnDescriptions where RelatedfrmLabsColumnName IS NOT NULL and RelatedfrmLabsColumnName <> ''", false,
     nullptr, "", "QXLColumnName", S::Hidden, nullptr, false, true, true, "frmLabCodeDetails",
     K::None, A::None, D::None, false, kLabCodeColumns},
    {"labpanelsetup", "Lab Panels", "Lab Panels", "LabPanels", "LabPanelSetup",
     "LabPanels", "LabPanelID", "LabPanels", false, nullptr, "", "LabPanelID",
     S::Hidden, nullptr, false, false, true, "frmLabPanelDetail",
     K::LabPanels, A::InsertOrDelete, D::None, false, kLabPanelColumns},
    {"codesystemsetup", "Code Systems", "Code Systems", "CodeSystems", "CodeSystemSetup",
     "CodeSystems", "CodeSystemID", "CodeSystems", false, nullptr, "", nullptr,
     S::Hidden, nullptr, false, true, true, "frmCodeSystemDetail",
     K::None, A::None, D::None, false, kCodeSystemColumns},
};
// clang-format on

} // namespace

// The span looks into an array of static lifetime, so pointers and references to its entries stay
// valid as long as the program runs.
std::span<const CodeTable> codeTables() { return kCodeTables; }

// The result points into kCodeTables itself: the caller does not own it and must not free it.
const CodeTable* findCodeTable(const QString& key) {
    // Only the typed key is lowered, so the keys in the catalogue have to be lower case already.
    // "LineTypes" becomes "linetypes" and is found; an entry keyed "LineTypes" would never match.
    const QString wanted = key.toLower();
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would dangle.
    for (const CodeTable& table : kCodeTables)
        if (wanted == QLatin1String(table.key)) return &table;
    // An unknown or empty key ends here, so callers have to test for nullptr before they use the
    // entry.
    return nullptr;
}

// For the formulas entry this gives FormulaID and FormulaName. The key comes from keyColumn rather
// than from the first grid column, as a grid need not show its key.
QStringList codeTableRequiredColumns(const CodeTable& table) {
    QStringList required{QString::fromLatin1(table.keyColumn)};
    // Guards the access to the second column: a table with a single grid column requires its key
    // alone.
    if (table.columns.size() > 1) required.append(QString::fromLatin1(table.columns[1].dataField));
    return required;
}

// Both conditions are needed. Lab panels are not view-only but open frmLabPanelDetail, so they
// have no row editor; formulas have neither mark and do have one.
bool codeTableHasRowEditor(const CodeTable& table) { return !table.detailEditor && !table.viewOnlyTable; }

// Each value is appended before its condition is written, so the size of the list is the number of
// its placeholder. Departments with a classifier give "select * from Departments where OrgID = $1
// and DepartmentID in (select CodeValue from CodeClassifications where CodeType = 'Departments'
// and CodeClassifierID = $2) order by DeptName", with the site and the classifier id as values.
CodeTableStatement codeTableStatement(const CodeTable& table, const QString& orgID, const QVariant& classifierID) {
    CodeTableStatement statement;
    QStringList conditions;
    if (table.siteScoped) {
        statement.values.append(orgID);
        conditions.append(QStringLiteral("OrgID = $%1").arg(statement.values.size()));
    }
    // The number depends on what came before: the workload list is also site-scoped, so StaffType
    // gets $2 there, while a table without a site scope would give it $1.
    if (table.staffType) {
        statement.values.append(QString::fromLatin1(table.staffType));
        conditions.append(QStringLiteral("StaffType = $%1").arg(statement.values.size()));
    }
    // A null id, the default argument, and an empty one both mean the full list. An id given for a
    // table without a classifier flag is ignored, as there is no CodeType to look its links up by.
    const bool filtered = table.classifierFlag && !classifierID.isNull() && !classifierID.toString().isEmpty();
    if (filtered) {
        statement.values.append(classifierID.toString());
        // The column and the code type are constants of the catalogue and go into the text; the
        // chosen id is bound. The first arg call fills %1 and %2 together, which leaves %3 for the
        // placeholder number.
        conditions.append(QStringLiteral("%1 in (select CodeValue from CodeClassifications where CodeType = '%2' "
                                         "and CodeClassifierID = $%3)")
                              .arg(QString::fromLatin1(table.keyColumn), QString::fromLatin1(table.classifierFlag))
                              .arg(statement.values.size()));
    }
    // The source may bring its own where clause, as the lab codes entry does to skip rows without
    // a lab name.
    QString from = QString::fromLatin1(table.from);
    statement.sql = QStringLiteral("select * from ") + from;
    // A second "where" would break the statement, so conditions join an existing clause with
    // "and". The test looks for the word with a blank on both sides, in any letter case, and an
    // entry has to write it that way.
    if (!conditions.isEmpty())
        statement.sql += (from.contains(QLatin1String(" where "), Qt::CaseInsensitive) ? QStringLiteral(" and ")
                                                                                         : QStringLiteral(" where ")) +
                         conditions.join(QStringLiteral(" and "));
    // The order has to come last in the SQL. The constant carries its own leading blank, and an
    // empty one adds nothing.
    statement.sql += QString::fromLatin1(table.orderBy);
    return statement;
}

} // namespace tavrel

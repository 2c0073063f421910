/*
 * Holds the default rows of the three lab translation tables as constant arrays and writes them to
 * the database, one insert per row. Each populate function turns one array into inserts over
 * DE1().CNN1 and opens no transaction itself. Two entry points call all three: ResetLabNames
 * deletes the present rows first, while LoadDefaultLabNamesIfEmpty locks the tables and writes
 * only if they are all empty. Both open a LabTransaction before their first statement and must
 * reach commit() for the rows to stay. On failure the reset goes to the error display, whereas the
 * load lets the exception through.
 */
#include "inbound/modPopulate.h"

#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "inbound/LabTransaction.h"

namespace tavrel {
namespace {

// One row of InterfaceStandardFields. LabNameRow refers to the pair form and field by its labTable
// and labName; each pair used there exists here, except those of frmMedLevel and frmDrugScreen,
// which have no rows here. In the other direction, CReactiveProtein on frmNeoProfile is the one
// field that no LabNames row leads to. A spelling changed on one side has to be changed on the
// other.
struct StandardFieldRow {
    const char* form;
    const char* formDescription;
    // The name used for matching, which can differ from the description: on frmCBC the field Pit
    // is described as Plt and Base as Baso.
    const char* field;
    const char* fieldDescription;
};

// One row of LabNames. The code labType differs in every row, while labTable and labName may
// repeat: amikacin, amikacinpk and amikacinra all lead to Amik on frmMedLevel and are told apart
// by comments. A field name can also occur on two screens, so HCO3 has the code hco3 for
// frmBloodGas and neohco3 for frmNeoProfile.
struct LabNameRow {
    const char* labType;
    const char* labName;
    const char* labTable;
    const char* labDescr;
    // Spelled like formDescription for the screens that both arrays cover. The history code in
    // registerInbound.cpp selects by the literals Bilirubin, Liver Function Test and Neo Profile,
    // so a new spelling here would no longer agree with it.
    const char* specType;
    // Filled only on frmMedLevel rows, with the timing of the dose. The code without a suffix
    // implies no fixed timing: amikacin is PRE-DOSE but tobra is RANDOM.
    const char* comments;   // nullptr: NULL
};

// One row of InterfaceLabNameTrans, for results where the incoming code itself carries the value:
// ToxHair means that DSSource on frmDrugScreen is Hair.
struct NameTransRow {
    const char* foreignLabID;
    const char* fieldName;
    const char* value;
    const char* labTable;
};

// The rows the system ships with, spellings as they have always been.
constexpr StandardFieldRow kStandardFields[] = {
    {"frmBili", "Bilirubin", "Direct", "Direct"},
    {"frmBili", "Bilirubin", "Total", "Total"},
    {"frmBloodGas", "Blood Gas", "BaseValue", "Base"},
    {"frmBloodGas", "Blood Gas", "CO2", "CO2"},
    {"frmBloodGas", "Blood Gas", "HCO3", "HCO3"},
    {"frmBloodGas", "Blood Gas", "O2", "O2"},
    {"frmBloodGas", "Blood Gas", "Ph", "Ph"},
    {"frmBloodGas", "Blood Gas", "Type", "Type"},
    {"frmCBC", "CBC", "Bands", "Bands"},
    {"frmCBC", "CBC", "Base", "Baso"},
    {"frmCBC", "CBC", "Eosino", "Eosino"},
    {"frmCBC", "CBC", "Hct", "Hct"},
    {"frmCBC", "CBC", "Hgb", "Hgb"},
    {"frmCBC", "CBC", "Lymphs", "Lymphs"},
    {"frmCBC", "CBC", "Meta", "Metra"},
    {"frmCBC", "CBC", "Monos", "Monos"},
    {"frmCBC", "CBC", "Pit", "Plt"},
    {"frmCBC", "CBC", "ReticAbs", "Retic %"},
    {"frmCBC", "CBC", "ReticCorrected", "Retic Corrected"},
    {"frmCBC", "CBC", "Segs", "Segs"},
    {"frmCBC", "CBC", "WBC", "WHBC"},
    {"frmLFT", "Liver Function Test", "Albumin", "Albumin"},
    {"frmLFT", "Liver Function Test", "AlkPhos", "AlkPhos"},
    {"frmLFT", "Liver Function Test", "ALT", "ALT"},
    {"frmLFT", "Liver Function Test", "AST", "AST"},
    {"frmLFT", "Liver Function Test", "Phosphorus", "Phosphorus"},
    {"frmLFT", "Liver Function Test", "TP", "TP"},
    {"frmNeoProfile", "Neo Profile", "BUN", "BUN"},
    {"frmNeoProfile", "Neo Profile", "CReactiveProtein", "C Reactive Protein"},
    {"frmNeoProfile", "Neo Profile", "Ca", "Ca"},
    {"frmNeoProfile", "Neo Profile", "Cl", "Cl"},
    {"frmNeoProfile", "Neo Profile", "Creatinine", "Creatinine"},
    {"frmNeoProfile", "Neo Profile", "Glucose", "Glucose"},
    {"frmNeoProfile", "Neo Profile", "AccuGlucose", "Glucose (ACCUCHECK)"},
    {"frmNeoProfile", "Neo Profile", "IonizedCa", "Ion Ca"},
    {"frmNeoProfile", "Neo Profile", "HCO3", "HCO3"},
    {"frmNeoProfile", "Neo Profile", "K", "K"},
    {"frmNeoProfile", "Neo Profile", "Mg", "Mg"},
    {"frmNeoProfile", "Neo Profile", "Na", "Na"},
    {"frmNeoProfile", "Neo Profile", "Triglyceride", "Triglyceride"},
    {"frmUrinalysis", "Urinalysis", "Bacteria", "Bacteria"},
    {"frmUrinalysis", "Urinalysis", "Cast", "Cast"},
    {"frmUrinalysis", "Urinalysis", "CastType", "cast type"},
    {"frmUrinalysis", "Urinalysis", "Leucocyte", "Leukocyte Esterase"},
    {"frmUrinalysis", "Urinalysis", "Nitrite", "Nitrite"},
    {"frmUrinalysis", "Urinalysis", "Osmuosm", "Osmuosm"},
    {"frmUrinalysis", "Urinalysis", "pH", "pH"},
    {"frmUrinalysis", "Urinalysis", "Protein", "Protein"},
    {"frmUrinalysis", "Urinalysis", "RBC", "RBC"},
    {"frmUrinalysis", "Urinalysis", "SpecificGravity", "SpecificGravity"},
    {"frmUrinalysis", "Urinalysis", "UCR", "UCR"},
    {"frmUrinalysis", "Urinalysis", "UNa", "UNa"},
    {"frmUrinalysis", "Urinalysis", "WBC", "WBC"},
    {"frmSpecialExam", "Special Lab", "HepB", "Hepatitis B Screen"},
};

// The array order is not recorded in a column, because every row is inserted with SortOrder 0.
constexpr LabNameRow kLabNames[] = {
    {"alb", "Albumin", "frmLFT", "Albumin", "Liver Function Test", nullptr},
    {"alkphos", "AlkPhos", "frmLFT", "Alkphos", "Liver Function Test", nullptr},
    {"alt", "ALT", "frmLFT", "ALT", "Liver Function Test", nullptr},
    {"amikacin", "Amik", "frmMedLevel", "Amikacin", "MedLevel", "PRE-DOSE"},
    {"amikacinpk", "Amik", "frmMedLevel", "Amikacin", "MedLevel", "POST-DOSE"},
    {"amikacinra", "Amik", "frmMedLevel", "Amikacin", "MedLevel", "RANDOM"},
    {"amp", "amphet", "frmDrugScreen", "Amphetamines", "Drug Screen", nullptr},
    {"ast", "AST", "frmLFT", "AST", "Liver Function Test", nullptr},
    {"band", "Bands", "frmCBC", "Bands", "CBC", nullptr},
    {"barbituat", "barbit", "frmDrugScreen", "Barbiturates", "Drug Screen", nullptr},
    {"baseex", "BaseValue", "frmBloodGas", "Basesex", "Blood Gas", nullptr},
    {"baso", "Base", "frmCBC", "baso", "CBC", nullptr},
    {"benzodiaz", "Benz", "frmDrugScreen", "Benzodiazepines", "Drug Screen", nullptr},
    {"bgtype", "Type", "frmBloodGas", "SPECIMEN", "Blood Gas", nullptr},
    {"bun", "BUN", "frmNeoProfile", "BUN", "Neo Profile", nullptr},
    {"ca", "Ca", "frmNeoProfile", "Ca", "Neo Profile", nullptr},
    {"cannabis", "cannabis", "frmDrugScreen", "Cannabis", "Drug Screen", nullptr},
    {"carb", "Carb", "frmMedLevel", "Carbamazepine", "MedLevel", nullptr},
    {"cl", "Cl", "frmNeoProfile", "Cl", "Neo Profile", nullptr},
    {"coc", "cocaine", "frmDrugScreen", "Cocaine", "Drug Screen", nullptr},
    {"cocde", "cocainede", "frmDrugScreen", "Cocaine derivitive", "Drug Screen", nullptr},
    {"creat", "Creatinine", "frmNeoProfile", "Creatinine", "Neo Profile", nullptr},
    {"dbili", "Direct", "frmBili", "Direct", "Bilirubin", nullptr},
    {"digoxin", "Dig", "frmMedLevel", "Digoxin", "MedLevel", nullptr},
    {"dil", "Dil", "frmMedLevel", "Dilantin", "MedLevel", nullptr},
    {"DSSource", "Source", "frmDrugScreen", "SPECIMEN", "Drug Screen", nullptr},
    {"eo", "Eosino", "frmCBC", "Eosino", "CBC", nullptr},
    {"gentpk", "Gent", "frmMedLevel", "Gentamycin", "MedLevel", "POST-DOSE"},
    {"gentra", "Gent", "frmMedLevel", "Gentamycin", "MedLevel", "RANDOM"},
    {"genttr", "Gent", "frmMedLevel", "Gentamycin", "MedLevel", "PRE-DOSE"},
    {"gluc", "Glucose", "frmNeoProfile", "Glucose", "Neo Profile", nullptr},
    {"hco3", "HCO3", "frmBloodGas", "HCO3", "Blood Gas", nullptr},
    {"neohco3", "HCO3", "frmNeoProfile", "HCO3", "Neo Profile", nullptr},
    {"hct", "Hct", "frmCBC", "Hct", "CBC", nullptr},
    {"hgb", "Hgb", "frmCBC", "Hgb", "CBC", nullptr},
    {"ionca", "IonizedCa", "frmNeoProfile", "Ion Ca", "Neo Profile", nullptr},
    {"k", "K", "frmNeoProfile", "K", "Neo Profile", nullptr},
    {"li", "Li", "frmMedLevel", "Lithium", "MedLevel", nullptr},
    {"lymph", "Lymphs", "frmCBC", "Lymphs", "CBC", nullptr},
    {"mari", "mari", "frmDrugScreen", "Marijuana", "Drug Screen", nullptr},
    {"meta", "Meta", "frmCBC", "Meta", "CBC", nullptr},
    {"mg", "Mg", "frmNeoProfile", "Mg", "Neo Profile", nullptr},
    {"mono", "Monos", "frmCBC", "Monos", "CBC", nullptr},
    {"mtrx", "Mtrx", "frmMedLevel", "Methotrexate", "MedLevel", nullptr},
    {"na", "Na", "frmNeoProfile", "Na", "Neo Profile", nullptr},
    {"opiods", "opiods", "frmDrugScreen", "Opiods", "Drug Screen", nullptr},
    {"pco2", "CO2", "frmBloodGas", "CO2", "Blood Gas", nullptr},
    {"ph", "Ph", "frmBloodGas", "Ph", "Blood Gas", nullptr},
    {"phen", "Phen", "frmMedLevel", "Phenobarbital", "MedLevel", nullptr},
    {"phencycli", "PCP", "frmDrugScreen", "Phencyclidine", "Drug Screen", nullptr},
    {"phos", "Phosphorus", "frmLFT", "Phosphorus", "Liver Function Test", nullptr},
    {"plat", "Pit", "frmCBC", "Plt", "CBC", nullptr},
    {"po2", "O2", "frmBloodGas", "O2", "Blood Gas", nullptr},
    {"pocgluc", "AccuGlucose", "frmNeoProfile", "Glucose(ACCUCHECK)", "Neo Profile", nullptr},
    {"primi", "Prim", "frmMedLevel", "Primidone", "MedLevel", nullptr},
    {"quin", "Quin", "frmMedLevel", "Quinidine", "MedLevel", nullptr},
    {"retic", "ReticAbs", "frmCBC", "Retic %", "CBC", nullptr},
    {"reticcor", "ReticCorrected", "frmCBC", "Retic Corrected", "CBC", nullptr},
    {"seg", "Segs", "frmCBC", "Segs", "CBC", nullptr},
    {"tbili", "Total", "frmBili", "Total", "Bilirubin", nullptr},
    {"theo", "Theo", "frmMedLevel", "Theophylline", "MedLevel", nullptr},
    {"tobra", "Tobra", "frmMedLevel", "Tobramycin", "MedLevel", "RANDOM"},
    {"tobrapk", "Tobra", "frmMedLevel", "Tobramycin", "MedLevel", "POST-DOSE"},
    {"tobratr", "Tobra", "frmMedLevel", "Tobramycin", "MedLevel", "PRE-DOSE"},
    {"tprot", "TP", "frmLFT", "TP", "Liver Function Test", nullptr},
    {"trig", "Triglyceride", "frmNeoProfile", "Triglyceride", "Neo Profile", nullptr},
    {"ubacteria", "Bacteria", "frmUrinalysis", "Bacteria", "Urinalysis", nullptr},
    {"ucast", "Cast", "frmUrinalysis", "Cast", "Urinalysis", nullptr},
    {"ucasttype", "CastType", "frmUrinalysis", "Cast Type", "Urinalysis", nullptr},
    {"ucreat", "UCR", "frmUrinalysis", "UCR", "Urinalysis", nullptr},
    {"uleuk", "Leucocyte", "frmUrinalysis", "Leukocyte Esterase", "Urinalysis", nullptr},
    {"una", "UNa", "frmUrinalysis", "UNa", "Urinalysis", nullptr},
    {"unitrite", "Nitrite", "frmUrinalysis", "Nitrite", "Urinalysis", nullptr},
    {"unk", "unk", "frmDrugScreen", "Unknown", "Drug Screen", nullptr},
    {"uosmo", "Osmuosm", "frmUrinalysis", "Osmolality", "Urinalysis", nullptr},
    {"uph", "pH", "frmUrinalysis", "pH", "Urinalysis", nullptr},
    {"uprot", "Protein", "frmUrinalysis", "Protein", "Urinalysis", nullptr},
    {"urbc", "RBC", "frmUrinalysis", "RBC", "Urinalysis", nullptr},
    {"usp", "SpecificGravity", "frmUrinalysis", "Specific Gravity", "Urinalysis", nullptr},
    {"uwbc", "WBC", "frmUrinalysis", "WBC", "Urinalysis", nullptr},
    {"vancopk", "Vanco", "frmMedLevel", "Vancomycin", "MedLevel", "POST-DOSE"},
    {"vancora", "Vanco", "frmMedLevel", "Vancomycin", "MedLevel", "RANDOM"},
    {"vancotr", "Vanco", "frmMedLevel", "Vancomycin", "MedLevel", "PRE-DOSE"},
    {"wbc", "WBC", "frmCBC", "WBC", "CBC", nullptr},
    {"hepb", "HepB", "frmSpecialExam", "Hepatitis B Screen", "Special Lab", nullptr},
};

// Two fields are covered: BGType with three codes and DSSource with seven. They answer to the
// labType rows bgtype and DSSource of kLabNames, the first of which differs in letter case.
constexpr NameTransRow kNameTrans[] = {
    {"ABG", "BGType", "ABG", "frmBloodGas"},
    {"CBG", "BGType", "CBG", "frmBloodGas"},
    {"VBG", "BGType", "VBG", "frmBloodGas"},
    {"ToxBlood", "DSSource", "Blood", "frmDrugScreen"},
    {"ToxHair", "DSSource", "Hair", "frmDrugScreen"},
    {"ToxMeconium", "DSSource", "Meconium", "frmDrugScreen"},
    {"ToxNails", "DSSource", "Nails", "frmDrugScreen"},
    {"ToxOther", "DSSource", "Other", "frmDrugScreen"},
    {"ToxStool", "DSSource", "Stool", "frmDrugScreen"},
    {"ToxUrine", "DSSource", "Urine", "frmDrugScreen"},
};

// A null pointer becomes an invalid QVariant, which is bound as SQL NULL, while an empty string
// would be stored as text. So alb gets NULL in Comments and amikacin gets PRE-DOSE.
QVariant text(const char* value) { return value ? QVariant(QString::fromUtf8(value)) : QVariant(); }

// The default rows carry the reset's date without a time of day.
QVariant resetDate() { return makeDateTime(GetServerDateTime().date()); }

// Goes into UpdatedBy of LabNames and InterfaceLabNameTrans, marking a row as a default; the
// insert for InterfaceStandardFields has no such column.
const QString kDefaultsUser = QStringLiteral("corvanta");

} // namespace

// Does not look at what the table holds, so the caller has to make sure that it is empty.
void PopulateInterfaceStandardFields() {
    Connection& cn = DE1().CNN1;
    // The values are bound by position, so the order of the columns, of $1 to $4 and of the list
    // in the loop must stay the same.
    const QString sql = QStringLiteral("insert into InterfaceStandardFields (Form, FormDescription, Field, FieldDescription) "
                                       "values ($1, $2, $3, $4)");
    // An exception from any insert leaves the loop at once, and the rows already sent depend on
    // the caller's transaction to be undone.
    for (const StandardFieldRow& row : kStandardFields)
        cn.Execute(sql, {text(row.form), text(row.formDescription), text(row.field), text(row.fieldDescription)});
}

// Like the other two, it relies on the caller for an empty table and for the transaction.
void PopulateLabNames() {
    Connection& cn = DE1().CNN1;
    // Read once before the loop, so all rows of this run carry the same date and the server is not
    // asked again for each row.
    const QVariant updatedOn = resetDate();
    // The literal 0 for SortOrder sits between $5 and $6, so from there on the parameter numbers
    // run one behind the column positions: Comments is the seventh column but $6.
    const QString sql = QStringLiteral("insert into LabNames (LabType, LabName, LabTable, LabDescr, SpecType, SortOrder, "
                                       "Comments, UpdatedBy, UpdatedOn) values ($1, $2, $3, $4, $5, 0, $6, $7, $8)");
    for (const LabNameRow& row : kLabNames)
        cn.Execute(sql, {text(row.labType), text(row.labName), text(row.labTable), text(row.labDescr),
                         text(row.specType), text(row.comments), kDefaultsUser, updatedOn});
}

// Inserts the value translations; they hold only codes from kNameTrans, so ordinary results such
// as hgb get no row here.
void PopulateInterfaceLabNameTrans() {
    Connection& cn = DE1().CNN1;
    const QVariant updatedOn = resetDate();
    // The key is generated; the fifth column stays empty.
    const QString sql = QStringLiteral("insert into InterfaceLabNameTrans (ForeignLabID, PelidraFieldName, PelidraValue, "
                                       "LabTable, OtherValue, UpdatedBy, UpdatedOn) values ($1, $2, $3, $4, NULL, $5, $6)");
    // Five of the six values follow the column order directly; OtherValue is a literal NULL in the
    // statement and must not get an entry in this list.
    for (const NameTransRow& row : kNameTrans)
        cn.Execute(sql, {text(row.foreignLabID), text(row.fieldName), text(row.value), text(row.labTable),
                         kDefaultsUser, updatedOn});
}

// Replaces whatever the three tables hold. The result is true whenever the function returns, so a
// caller cannot tell a failure from it.
bool ResetLabNames() {
    try {
        // All or nothing: a failure part-way keeps the former rows.
        LabTransaction transaction;
        // The deletes use the same connection as the populate functions, which fetch it
        // themselves, so that deletes and inserts belong to one transaction.
        Connection& cn = DE1().CNN1;
        // There is no WHERE clause: rows that were added or edited locally go as well. Other
        // sessions still read the former rows until the commit.
        cn.Execute(QStringLiteral("DELETE FROM LabNames"));
        cn.Execute(QStringLiteral("DELETE FROM InterfaceStandardFields"));
        cn.Execute(QStringLiteral("DELETE FROM InterfaceLabNameTrans"));
        // The inserts have to follow the deletes, since these functions add to whatever is there.
        PopulateInterfaceStandardFields();
        PopulateLabNames();
        PopulateInterfaceLabNameTrans();
        // Must be the last step in the block; leaving it earlier, by an exception for instance,
        // abandons both the deletes and the inserts.
        transaction.commit();
    } catch (const RuntimeError& e) {
        // The transaction object is destroyed before the handler is entered, so the transaction is
        // not held open while the error is displayed.
        ShowCriticalError(e, QStringLiteral("modInterfaceFunctions"), QStringLiteral("ResetLabNames"));
    }
    return true;
}

// Can be called again without harm: once a row exists it returns false and changes nothing. No
// exception is caught here.
bool LoadDefaultLabNamesIfEmpty() {
    Connection& cn = DE1().CNN1;
    LabTransaction transaction;
    // Two installers at once: the second waits here, then finds the rows.
    cn.Execute(QStringLiteral("LOCK TABLE LabNames, InterfaceStandardFields, InterfaceLabNameTrans IN EXCLUSIVE MODE"));
    // Has to come after the lock. Asked before it, two sessions could both see empty tables and
    // both insert. The mode still lets others read, but their writes wait until this transaction
    // ends.
    const PgResult any = cn.exec(QStringLiteral("select exists (select 1 from LabNames) or exists (select 1 from "
                                                "InterfaceStandardFields) or exists (select 1 from InterfaceLabNameTrans)"));
    // One row in one table is enough to stop the filling: with a single InterfaceLabNameTrans row
    // and an empty LabNames, LabNames stays empty. Returning without a commit loses nothing, as
    // nothing has been written.
    if (any.value(0, 0).toBool()) return false;
    // The lock is still held, so no other session can add rows between the check and these
    // inserts.
    PopulateInterfaceStandardFields();
    PopulateLabNames();
    PopulateInterfaceLabNameTrans();
    // Ends the transaction and with it the table locks, which lets a waiting second installer go
    // on to its own check.
    transaction.commit();
    return true;
}

} // namespace tavrel

/*
 * Turns recordset rows into rows of AuditTrail, and patient data events into rows of
 * AuditPatientDataEvents. Insert and delete rows list a name and a value per field, change rows a
 * name, the old and the new value, each part followed by kAuditSeparator; the constant tables
 * decide which fields drop out and how others are named. Key texts come from the primary key, or
 * for nursing tables from a fixed layout that NursingRecordKeyText leaves in two shared strings.
 * The AuditTrail writers return the new MyKey, or 0 when they write nothing.
 */
#include "core/modAuditRoutines.h"
#include "data/SchemaUpgrade.h"
#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "core/modStringFunctions.h"
#include "data/RuntimeError.h"

#include <QHash>
#include <QSysInfo>
#include <initializer_list>

namespace tavrel {

namespace {

using NameList = std::initializer_list<const char*>;

// The comparison is exact, so lowerName must already be lower case and the lists must be written
// that way.
bool auditNameIn(NameList names, const QString& lowerName) {
    for (const char* n : names)
        if (lowerName == QLatin1String(n)) return true;
    return false;
}

// Fields never listed in any insert or delete row.
const NameList kAuditNeverListed = {"verifiedby", "verifiedon", "reminderidfullfilled", "reminderidgenerated"};
// Fields listed in delete rows only.
const NameList kAuditListedOnDeleteOnly = {"updatedby", "updatedon"};

// Fields left out of insert and delete rows, per table (lower case).
struct AuditOmission {
    NameList tables;
    NameList fields;
};

// Change rows do not consult this table. An entry applies when both its table list and its field
// list match: labtext is left out for specialexam, while labtext of cbc stays and is shown as
// Comments.
const AuditOmission kAuditOmissions[] = {
    {{"bloodculture", "urineculture", "trachealaspirateculture", "spinalfluidculture"}, {"drawnon", "labtext"}},
    {{"nrsbloodgases"}, {"revision", "revised"}},
    {{"specialexam"}, {"labtext"}},
    {{"nrsassessments"}, {"neuromotorresp"}},
    {{"infantreferrals"}, {"apptkept"}},
    {{"ctscans", "headultrasound"}, {"examon"}},
    {{"urinalysis"}, {"oldprotein", "oldnitrate", "oldlucocyte", "oldrbc", "oldcast", "oldbacteria", "oldleucocyte2"}},
    {{"infantlines"}, {"timestarted", "timestopped", "description"}},
    {{"infantmedications"},
     {"problemid", "timestarted", "timeended", "calculationperweight", "doctorgroupid", "dosageweight"}},
    {{"infantbloodscreens"}, {"doctorgroupid", "reminderid", "bloodscreennumber"}},
    {{"infantprocedures"},
     {"locationid", "departmentid", "roomnumber", "numberfield1", "numberfield2", "numberfield3", "yesnofield1",
      "yesnofield2", "yesnofield3", "textfield1", "textfield2", "textfield3", "procedureorder", "infantproblemid",
      "continueafterdischarge"}},
    {{"infanto2therapyruns"}, {"doctorgroupidorderedby"}},
    {{"infantproblems"},
     {"numberfield1", "numberfield2", "numberfield3", "yesnofield1", "yesnofield2", "yesnofield3", "textfield1",
      "textfield2", "textfield3", "billingpriority", "dateresolved", "timeresolved"}},
    {{"infantadmits"}, {"patientid", "dateteamreturned"}},
    {{"vitals"}, {"admitid"}},
    {{"infantdepartmentstays"}, {"admitid", "patientid"}},
    {{"fetuses"}, {"pregnancyid", "fetusidwithinmother", "gendercodeid"}},
    {{"infantadmitresuscitations"}, {"patientid"}},
    {{"infantlivebirths"}, {"pregnancyid", "parentsrequestedssn"}},
    {{"infants"}, {"motherid", "pregnancyid", "referredby", "eligibleforapors", "eligibleforisqc"}},
    {{"infmaternalcomps", "infmaternalmeds", "infmaternalscreens", "infmaternalrisks"}, {"pregnancyid", "motherid"}},
    {{"mothers"}, {"active"}},
    {{"pregnancies"},
     {"motherid", "pregnancynumhere", "motherfirstname", "motherlastname", "mothermiddlename",
      "prevplacedforadoption", "plannedplaceforadoption", "historyoflostcustody", "referredtoneonatolgistby",
      "releasedforreporting", "active", "totalnumberoffetuses", "assistedfertilization", "priorhospitalizations",
      "interestedinvbac", "vbacpriorattempt", "autologousdonor", "carebylaymidwife", "carebycertifiednurse",
      "carebyfamilypractice", "fatherfirstname", "fatherlastname", "internalfeedingprefcode"}},
    {{"pregnancycomments"}, {"motherid", "comments", "intendeddeliveryhospitalid"}},
    {{"pregnancydelivery"}, {"ultimatedeliverymethod", "deliveredhere"}},
    {{"nrsnursingcares"}, {"oral"}},
};

bool auditOmitted(const QString& lowerTable, const QString& lowerField) {
    for (const AuditOmission& o : kAuditOmissions)
        if (auditNameIn(o.tables, lowerTable) && auditNameIn(o.fields, lowerField)) return true;
    return false;
}

// Which writers give a field its display name.
enum AuditRowKinds : int { kAuditInsDelRows = 1, kAuditChangeRows = 2, kAuditAllRows = 3 };

struct AuditDisplayName {
    NameList tables;
    const char* field;
    const char* shownAs;
    // A bit mask of AuditRowKinds: kAuditAllRows is 3 and so passes the test for both 1 and 2.
    int rows;
};

// The first match wins. For nrsoutputs, urinecc is listed as UrineML in an insert row, but keeps
// its own name in a change row, because 1 & 2 is 0.
const AuditDisplayName kAuditDisplayNames[] = {
    {{"infanto2therapyrundetails"}, "venttubetapedat", "ETTubeTapedAt", kAuditAllRows},
    {{"infanto2therapyrundetails"}, "pressuresupport", "PressureSupportIncludingPEEP", kAuditAllRows},
    {{"infantbloodscreens"}, "resultsreceived", "ResultsNormal", kAuditAllRows},
    {{"infantbloodscreens"}, "resultspositive", "ResultsAbnormal", kAuditAllRows},
    {{"physicalexam"}, "tone", "Back/Spine", kAuditAllRows},
    {{"physicalexam"}, "cry", "Tone/Activity", kAuditAllRows},
    {{"physicalexam"}, "moro", "Reflexes", kAuditAllRows},
    {{"physicalexam"}, "grasp", "General", kAuditAllRows},
    {{"nrsoutputs"}, "urinecc", "UrineML", kAuditInsDelRows},
    {{"nrsoutputs"}, "stoolcc", "StoolML", kAuditInsDelRows},
    {{"nrsoutputs"}, "emesiscc", "EmesisML", kAuditInsDelRows},
    {{"nrsoutputs"}, "ngcc", "NGML", kAuditInsDelRows},
    {{"nrsoutputs"}, "ctcollector1cc", "CTcollector1ML", kAuditInsDelRows},
    {{"nrsoutputs"}, "ctcollector2cc", "CTcollector2ML", kAuditInsDelRows},
    {{"urinalysis", "bili", "neoprofile", "nrsbloodgases", "cbc", "drugscreen", "lfts", "medlevel"}, "labtext",
     "Comments", kAuditAllRows},
    {{"infants"}, "nomeds", "NoneKnownMeds", kAuditChangeRows},
    {{"infants"}, "noproblems", "NoneKnownProblems", kAuditChangeRows},
};

QString auditDisplayName(const QString& lowerTable, const QString& fieldName, AuditRowKinds kind) {
    const QString lowerField = fieldName.toLower();
    for (const AuditDisplayName& d : kAuditDisplayNames)
        if ((d.rows & kind) && lowerField == QLatin1String(d.field) && auditNameIn(d.tables, lowerTable))
            return QString::fromLatin1(d.shownAs);
    return fieldName;
}

// Insert and delete modes with the type code each writes.
struct AuditEditMode {
    const char* mode;
    const char* updateType;
    bool insert;
};

// A blank mode takes the first entry, so ins has to stay at the top.
const AuditEditMode kAuditEditModes[] = {
    {"ins", "Ins", true},
    {"insmrg", "InsMrg", true},
    {"del", "Del", false},
    {"delmrg", "DelMrg", false},
};

// The nursing flowsheet tables whose rows carry fixed key texts; each column
// is written as its label, value text and a blank.
struct NursingKeyColumn {
    const char* label;
    const char* field;
    bool timeOfDay;   // only hours and minutes
};

struct NursingKeyLayout {
    NameList tables;
    std::initializer_list<NursingKeyColumn> columns;
};

// Labels and column order become part of the stored key text, so after a change here new texts no
// longer match those of rows already written.
const NursingKeyLayout kNursingKeyLayouts[] = {
    {{"nrswounds"},
     {{"OrgID: ", "OrgID", false},
      {"PatientID: ", "PatientID", false},
      {"Nursing Care ID: ", "NrsNursingCaresID", false},
      {"Revision: ", "Revision", false}}},
    {{"nrsvitals1", "nrsnursingcares", "nrsabs", "nrsassesscvresps", "nrsassessments", "nrsenvironments",
      "nrsmonitors", "nrsoutputs", "nrsparentcares"},
     {{"OrgID: ", "OrgID", false},
      {"PatientID: ", "PatientID", false},
      {"DataDate: ", "DataDate", false},
      {"DataTime: ", "DataTime", true},
      {"Revision: ", "Revision", false}}},
};

// Both strings are overwritten by each NursingRecordKeyText call and stay empty for a table
// without a layout; the writers take an empty key as the sign to use the primary key.
QString gNursingTableKeyText;
QString gNursingKeyLiteralsText;

// The Boolean flag comes from the field's type, not its value, so a Null Boolean field still reads
// "False".
QString auditFieldText(Field f) { return AuditValueText(f.Value(), f.Type() == adBoolean); }

// A nursing entry's time as hours and minutes, "08:30".
QString nursingTimeText(const QVariant& value) {
    // A value that is neither a date-time nor a time is turned into text and cut to five
    // characters, so "08:30:00" becomes "08:30".
    switch (value.typeId()) {
    case QMetaType::QDateTime: return value.toDateTime().time().toString(QStringLiteral("HH:mm"));
    case QMetaType::QTime: return value.toTime().toString(QStringLiteral("HH:mm"));
    default: return AuditValueText(value, false).left(5);
    }
}

bool isAuditTextType(DataTypeEnum type) {
    return type == adVarChar || type == adLongVarChar || type == adVarWChar || type == adLongVarWChar;
}

bool isAuditKeyColumn(const QStringList& keyColumns, const QString& fieldName) {
    return keyColumns.contains(fieldName, Qt::CaseInsensitive);
}

// A user that is empty or all blanks is replaced by gUserID.
QString auditUser(const QString& user) {
    const QString trimmed = user.trimmed();
    return IIfString(!trimmed.isEmpty(), trimmed, gUserID);
}

QVariant auditPatient(std::int32_t patientID) { return patientID == 0 ? QVariant() : QVariant(patientID); }

// Null is settled before the values are compared: Null against Null is no change, Null against 5
// is one.
bool auditValuesDiffer(const QVariant& before, const QVariant& after) {
    const bool beforeNull = before.isNull(), afterNull = after.isNull();
    if (beforeNull || afterNull) return beforeNull != afterNull;
    return before != after;
}

// The last patient data event's scope, written again when a caller asks to reuse it.
struct PatientDataAuditScope {
    bool includesMultPts = false;
    std::int32_t patientID = 0;
};
// Until a first event fills it, a reuse writes a single-patient event with patient id 0.
PatientDataAuditScope gLastPatientDataAuditScope;

QVariant nullWhenEmpty(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

} // namespace

// Boolean is tested before Null, so a Null Boolean gives "False"; any other Null gives one blank,
// which keeps its place between the separators.
QString AuditValueText(const QVariant& value, bool isBoolean) {
    const bool isNull = !value.isValid() || value.isNull();
    if (isBoolean) return (!isNull && value.toBool()) ? QStringLiteral("True") : QStringLiteral("False");
    if (isNull) return QStringLiteral(" ");
    return VbText(value);
}

// Returns the primary key columns in key order, which is also the order in which the callers join
// their values. The list is empty for a table without a key and for an unknown name.
QStringList AuditKeyColumns(const QString& tableName) {
    // A key changes only with the schema: one catalogue read per table and upgrade.
    static QHash<QString, QStringList> cache;
    static int upgradesSeen = schemaUpgradeCount();
    if (upgradesSeen != schemaUpgradeCount()) {
        cache.clear();
        upgradesSeen = schemaUpgradeCount();
    }
    Connection& cn = DE1().CNN1;
    const ConnectionParams& p = cn.params();
    // Host, port and database are part of the key, so a list read from one database is not used
    // for a table of the same name in another.
    const QString cacheKey =
        p.host + u'|' + QString::number(p.port) + u'|' + p.database + u'|' + tableName.toLower();
    if (auto it = cache.constFind(cacheKey); it != cache.constEnd()) return it.value();

    Recordset rs;
    rs.setActiveConnection(&cn);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockReadOnly);
    // One row per key column; a table without a key gives one row with Null.
    rs.Open(QStringLiteral(
                "select a.attname::text as Column_Name from pg_class c "
                "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
                "left join pg_attribute a on a.attrelid = c.oid and a.attnum = any(i.indkey) "
                "where c.relname = lower($1) and c.relkind in ('r', 'p', 'v', 'm', 'f') "
                "and pg_table_is_visible(c.oid) "
                "order by array_position(i.indkey::int2[], a.attnum)"),
            {tableName});
    // An unknown table gives no row and is not cached, so it is looked up again next time. A table
    // without a key gives its one Null row, counts as found and is cached with an empty list.
    const bool tableFound = rs.RecordCount() > 0;
    QStringList columns;
    for (; !rs.eof(); rs.MoveNext())
        if (!rs["Column_Name"].isNull()) columns << rs["Column_Name"].toString();
    rs.Close();
    if (tableFound) cache.insert(cacheKey, columns);
    return columns;
}

// Describes the current row of rs and stores it as one AuditTrail row. For a delete it must run
// while the row can still be read. It returns the new MyKey, or 0 when auditing of inserts is
// switched off, and throws on an unknown mode before anything is written.
std::int32_t Audit_Insert_Or_Delete(Recordset& rs, const QString& tableName, std::int32_t patientID,
                                    const QString& mode, const QString& user) {
    const QString lowerMode = mode.toLower();
    // A blank mode means an insert. Any other text is compared without regard to case but
    // untrimmed, so it must match an entry exactly otherwise.
    const AuditEditMode* editMode = mode.trimmed().isEmpty() ? &kAuditEditModes[0] : nullptr;
    for (const AuditEditMode& m : kAuditEditModes)
        if (!editMode && lowerMode == QLatin1String(m.mode)) editMode = &m;
    if (!editMode)
        throw RuntimeError(kInvalidAuditModeError,
                           QStringLiteral("Invalid edit mode '") + mode +
                               QStringLiteral(" ' passed to Corvanta audit routine"),
                           QStringLiteral("Audit_Insert_Or_Delete"));
    const bool insert = editMode->insert;
    // The setting governs inserts only; deletes are written whatever it says.
    if (insert && !ConfigItemBool(QStringLiteral("AuditTrailInsertOn"))) return 0;

    const QStringList keyColumns = AuditKeyColumns(tableName);
    QString tableKey, tableKeyLiterals;
    // Called before the test because it first clears the texts of an earlier table; a key that is
    // not empty then belongs to this row.
    NursingRecordKeyText(rs, tableName);
    if (!NursingTableKey().isEmpty()) {
        tableKey = NursingTableKey();
        tableKeyLiterals = NursingKeyLiterals();
    } else {
        // The key joins the bare values, the literals add names: OrgID 12 and PatientID 7 give
        // "127" and "OrgID: 12 PatientID: 7 ".
        for (const QString& column : keyColumns) {
            Field f = rs[column];
            const QString text = auditFieldText(f);
            tableKey += text;
            tableKeyLiterals += f.Name() + QStringLiteral(": ") + text + u' ';
        }
    }

    const QString lowerTable = tableName.toLower();
    QString listChanges;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        const QString lowerName = name.toLower();
        // Key columns are already held in the key texts.
        if (isAuditKeyColumn(keyColumns, name) || f.IsComputed()) continue;
        const QVariant value = f.Value();
        // An insert lists filled fields only, and a False or 0 counts as filled. A delete also
        // lists the empty ones, with Null as a blank.
        if (insert) {
            if (value.isNull()) continue;
            if (isAuditTextType(f.Type()) && value.toString().trimmed().isEmpty()) continue;
        }
        if (auditNameIn(kAuditNeverListed, lowerName)) continue;
        if (insert && auditNameIn(kAuditListedOnDeleteOnly, lowerName)) continue;
        if (auditOmitted(lowerTable, lowerName)) continue;
        listChanges += auditDisplayName(lowerTable, name, kAuditInsDelRows) + kAuditSeparator +
                       AuditValueText(value, f.Type() == adBoolean) + kAuditSeparator;
    }

    Recordset audit;
    audit.setActiveConnection(&DE1().CNN1);
    audit.setCursorType(adOpenStatic);
    audit.setLockType(adLockOptimistic);
    audit.Open(QStringLiteral("Select * from AuditTrail where MyKey = 0"));
    audit.AddNew();
    audit["TableName"] = tableName;
    // The time comes from the database server, so rows written from different workstations share
    // one clock.
    audit["updateDateTime"] = GetServerDateTime();
    audit["UpdateUser"] = auditUser(user);
    audit["UpdateType"] = QString::fromLatin1(editMode->updateType);
    audit["listchanges"] = listChanges;
    audit["tableKey"] = tableKey;
    audit["TableKeyLiterals"] = tableKeyLiterals;
    audit["PatientID"] = auditPatient(patientID);
    audit.Update();
    // Read after Update has stored the row and before Close gives the recordset up.
    const std::int32_t myKey = audit["MyKey"].toInt();
    audit.Close();
    return myKey;
}

// The recordset arrives with its source and connection set; values are the parameters of that
// source. It opens no transaction of its own, and leaves the recordset closed after the last row.
void Delete_Audited_Rows(Recordset& rs, const QString& tableName, const QVariantList& values, std::int32_t patientID) {
    rs.Open(rs.Source(), values);
    if (!rs.eof()) rs.MoveFirst();
    while (!rs.eof()) {
        // The audit row has to come first, since it is built from the values of the row about to
        // go. The empty user makes gUserID the author.
        Audit_Insert_Or_Delete(rs, tableName, patientID, QStringLiteral("del"), QString());
        rs.Delete();
        rs.MoveNext();
    }
    rs.Close();
}

void DeleteAuditRows(std::int32_t myKey) {
    DE1().CNN1.Execute(QStringLiteral("Delete from AuditTrail where MyKey = $1"), {myKey});
}

// Writes an insert row for a record that is already stored, reading it back by gOrgID and id. The
// audit row carries gCurrentPatientID, and the blank mode passed on selects "ins".
void Audit_Assignment_As_Mother_Pregnancy_Insert(const QString& tableName, std::int32_t id) {
    struct MotherPregnancyTable {
        const char* table;
        const char* keyColumn;
    };
    // Table and column names cannot be bound as parameters, so the query takes them from this
    // list, not from the argument: Mothers gives "select * from Mothers Where OrgID = $1 and
    // MotherID = $2".
    static const MotherPregnancyTable tables[] = {
        {"Mothers", "MotherID"},
        {"Pregnancies", "PregnancyID"},
        {"PregnancyComments", "PregnancyID"},
        {"PregnancyDeliveryStatistics", "PregnancyID"},
        {"PregnancyMotherDemog", "PregnancyID"},
    };
    const MotherPregnancyTable* found = nullptr;
    for (const auto& t : tables)
        if (tableName.compare(QLatin1String(t.table), Qt::CaseInsensitive) == 0) found = &t;
    // The caller decides what becomes of its transaction.
    if (!found)
        throw RuntimeError(err::InvalidProcedureCall,
                           QStringLiteral("Invalid table name in PregnancyData class module "
                                          "Audit_Assignment_As_Mother_Pregnancy_Insert"),
                           QStringLiteral("Audit_Assignment_As_Mother_Pregnancy_Insert"));

    Recordset rs;
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
    rs.Open(QStringLiteral("select * from %1 Where OrgID = $1 and %2 = $2")
                .arg(QLatin1String(found->table), QLatin1String(found->keyColumn)),
            {gOrgID, id});
    // No row under the id: there is nothing to audit.
    if (!rs.eof()) Audit_Insert_Or_Delete(rs, tableName, gCurrentPatientID, QString(), QString());
    rs.Close();
}

// Builds the key texts of a nursing row, or leaves both empty when the table has no layout. For
// NrsWounds with OrgID 1, PatientID 25, NrsNursingCaresID 7, Revision 0 and NrsWoundsID 90 the key
// is "1 257090", and the literals begin "OrgID: 1 PatientID: 25 " and end "NrsWoundsID: 90 ".
void NursingRecordKeyText(Recordset& rs, const QString& tableName) {
    gNursingTableKeyText.clear();
    gNursingKeyLiteralsText.clear();
    const QString lowerTable = tableName.toLower();
    for (const NursingKeyLayout& layout : kNursingKeyLayouts) {
        if (!auditNameIn(layout.tables, lowerTable)) continue;
        QString key, literals;
        bool first = true;
        for (const NursingKeyColumn& c : layout.columns) {
            Field f = rs[c.field];
            const QString text = c.timeOfDay ? nursingTimeText(f.Value()) : auditFieldText(f);
            literals += QLatin1String(c.label) + text + u' ';
            key += text;
            if (first) key += u' ';   // the organisation id stands apart from the rest
            first = false;
        }
        // The row's own id column is found as the table name plus "ID", so a table added to a
        // layout must follow that pattern.
        const QString identity = auditFieldText(rs[tableName + QStringLiteral("ID")]);
        literals += tableName + QStringLiteral("ID: ") + identity + u' ';
        key += identity;
        // Set only after every field was read, so an error on the way leaves both texts empty, not
        // half built.
        gNursingTableKeyText = key;
        gNursingKeyLiteralsText = literals;
        return;
    }
}

// These are references to the shared strings, so their content changes with the next
// NursingRecordKeyText call; copy them to keep them.
const QString& NursingTableKey() { return gNursingTableKeyText; }
const QString& NursingKeyLiterals() { return gNursingKeyLiteralsText; }

// Uses DE1's one AuditTrail recordset, closing it first if it is open, so a second call ends the
// use of the row handed out before. The new row is pending until the caller calls Update or
// CancelUpdate.
Recordset& AddAuditTrailRow() {
    DataEnvironment& de = DE1();
    Recordset& audit = de.rs(QStringLiteral("AuditTrail"));
    if (audit.isOpen()) audit.Close();
    de.Commands(QStringLiteral("AuditTrail")).CommandText = QStringLiteral("Select * from AuditTrail where MyKey = 0");
    de.Execute(QStringLiteral("AuditTrail"));
    audit.AddNew();
    return audit;
}

// Collects the key texts and the changed fields of the current row without writing anything. It
// relies on OriginalValue still holding what the field held before the edit.
AuditChangeTexts AuditChangeTextsOf(Recordset& rs, const QString& tableName, const QStringList& keyColumns) {
    const QString lowerTable = tableName.toLower();
    AuditChangeTexts texts;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (name.compare(QLatin1String("VerifiedOn"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("VerifiedBy"), Qt::CaseInsensitive) == 0 || f.IsComputed())
            continue;
        // Key columns go into the key texts with their current value and are not compared, so a
        // changed key is not listed as a change.
        if (isAuditKeyColumn(keyColumns, name)) {
            const QString text = auditFieldText(f);
            texts.tableKey += text;
            texts.tableKeyLiterals += name + QStringLiteral(": ") + text + u' ';
            continue;
        }
        const QVariant before = f.OriginalValue();
        const QVariant after = f.Value();
        if (!auditValuesDiffer(before, after)) continue;
        const bool isBoolean = f.Type() == adBoolean;
        // Three parts per field: NoMeds of Infants going from False to True is written as
        // NoneKnownMeds, False and True, each followed by the separator.
        texts.listChanges += auditDisplayName(lowerTable, name, kAuditChangeRows) + kAuditSeparator +
                             AuditValueText(before, isBoolean) + kAuditSeparator + AuditValueText(after, isBoolean) +
                             kAuditSeparator;
    }
    return texts;
}

// Stores the pending edits of the current row as one AuditTrail row and returns its MyKey, or 0
// when no listed field differs. The audit row is opened first and thrown away if there turns out
// to be nothing to report.
std::int32_t Audit_Change(Recordset& rs, const QString& tableName, std::int32_t patientID, const QString& mode,
                          const QString& user) {
    Recordset& audit = AddAuditTrailRow();
    audit["TableName"] = tableName;
    audit["PatientID"] = auditPatient(patientID);
    audit["updateDateTime"] = GetServerDateTime();
    audit["UpdateUser"] = auditUser(user);
    // Any mode other than "chgmrg", whatever its case, is written as "Chg"; unlike in
    // Audit_Insert_Or_Delete, an unknown mode raises no error.
    audit["UpdateType"] = mode.toLower() == QLatin1String("chgmrg") ? QStringLiteral("ChgMrg") : QStringLiteral("Chg");

    AuditChangeTexts texts = AuditChangeTextsOf(rs, tableName, AuditKeyColumns(tableName));
    if (texts.listChanges.trimmed().isEmpty()) {
        // Drops the pending row but leaves the recordset open; the next AddAuditTrailRow call
        // closes it.
        audit.CancelUpdate();
        return 0;
    }
    // For a nursing table the fixed layout replaces the key texts gathered from the primary key.
    NursingRecordKeyText(rs, tableName);
    if (!NursingTableKey().isEmpty()) {
        texts.tableKey = NursingTableKey();
        texts.tableKeyLiterals = NursingKeyLiterals();
    }
    audit["listchanges"] = texts.listChanges;
    audit["tableKey"] = texts.tableKey;
    audit["TableKeyLiterals"] = texts.tableKeyLiterals;
    audit.Update();
    const std::int32_t myKey = audit["MyKey"].toInt();
    audit.Close();
    return myKey;
}

void WriteAuditToDatabase(const QString& auditType, const QString& description, bool includesMultPts,
                          std::int32_t patientID, bool reusePrevious) {
    RunGuarded(QStringLiteral("modAuditRoutines"), QStringLiteral("WriteAuditToDatabase"), [&] {
        // With the setting off, the remembered scope is left as it was too.
        if (!ConfigItemBool(QStringLiteral("AuditViewCopyPrint"))) return;
        // On a reuse the includesMultPts and patientID arguments are ignored: after an event for
        // patient 25, a reuse that passes 0 is again written for 25.
        if (!reusePrevious) gLastPatientDataAuditScope = {includesMultPts, patientID};
        const PatientDataAuditScope& scope = gLastPatientDataAuditScope;
        // The workstation is the machine this program runs on.
        QVariantList values{QSysInfo::machineHostName(), nullWhenEmpty(gUserID), nullWhenEmpty(auditType.toUpper()),
                            nullWhenEmpty(description), scope.includesMultPts};
        QString sql = QStringLiteral("INSERT INTO AuditPatientDataEvents (AuditDate, AuditWorkStation, AuditQXLUser, "
                                     "AuditType, DataDescription, IncludesMultPts");
        // An event for several patients names no patient column. For a single patient the column,
        // the placeholder $6 and the sixth value are added together, and their order must stay in
        // step with the five values above.
        if (!scope.includesMultPts) {
            sql += QStringLiteral(", ORGPTPATIENTID) Values (dbo.CVTGetDate(), $1, $2, $3, $4, $5, $6)");
            values << scope.patientID;
        } else {
            sql += QStringLiteral(") Values (dbo.CVTGetDate(), $1, $2, $3, $4, $5)");
        }
        DE1().CNN1.Execute(sql, values);
    });
}

void WriteAuditForPatient(const QString& auditType, const QString& description, std::int32_t patientID,
                          bool reusePrevious) {
    WriteAuditToDatabase(auditType, description, false, patientID, reusePrevious);
}

// The current patient's id is always handed on, but reaches the table only when the scope in use
// covers a single patient.
void WriteAuditForCurrentPatient(const QString& auditType, const QString& description, bool includesMultPts,
                                 bool reusePrevious) {
    WriteAuditToDatabase(auditType, description, includesMultPts, gCurrentPatientID, reusePrevious);
}

} // namespace tavrel

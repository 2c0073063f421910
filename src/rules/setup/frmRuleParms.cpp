/*
 * Edits one set of conditions as grid rows and stores it as a whole. Form_Load reads the stored
 * set through mStored into the in-memory mRows, which the grid shows; edits stay in mRows until
 * cmdApply_Click validates them and saveSet replaces the stored rows inside one transaction. The
 * global gRuleParmsKind decides the table, the owning row, the field list and the pickers, so it
 * and the matching key globals must be set before the screen loads. Grid events work out operator
 * choices and value locks for the current row and hand them to the grid through applyColumns.
 */
#include "rules/setup/frmRuleParms.h"
#include "core/CodeKeys.h"

#include "core/DispatchedScreen.h"
#include "core/FlowsheetCodes.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/modNoteCommands.h"
#include "platform/UiSeam.h"
#include "rules/setup/frmFieldSelect.h"
#include "rules/setup/frmRuleParmsList.h"
#include "rules/setup/modRuleAudit.h"
#include "rules/setup/modRulePickers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Serves as the object name, the module name in error reports and the first half of the help key,
// so a change here reaches all three.
const QString kParmsModule = QStringLiteral("frmRuleParms");
const QString kErrorTitle = QStringLiteral("Error Message");
// applyColumns and grdRuleParms_ComboSelect recognise the chooser entry by this exact text, so it
// must stay equal to the text of the entry in the field list.
const QString kCreateCustomField = QStringLiteral("Create Custom Field...");
// These are grid column positions. They must stay in the order in which applyColumns puts the
// columns into its vector, because the edit handlers and setCurrentCell address cells by them.
enum ParmsColumn { kField, kOperator, kValue1, kValue2, kCustom };

// How a field's Value 1 is picked.
enum class Pick { List, ProblemFinder, ProcedureFinder, Hospital, Pediatrician, TrueFalse };

// How Value 1 of one field is picked. The field name is matched exactly, including case. sql,
// label and message are read for Pick::List alone; the other kinds of pick leave them null and
// bring their own texts in pickValue.
struct FieldPicker {
    const char* field;
    Pick pick;
    const char* sql = nullptr;
    const char* label = nullptr;
    const char* message = nullptr;
    // The result column shown to the user. The chosen value comes from the column Code in each
    // case, so a query must return Code even where, as for the general medications, the text
    // column is called CodeDescription.
    const char* listField = "Description";
};

// The pieces are joined by the compiler as adjacent string literals, so noneText must itself be a
// literal and must not contain a single quote, which would end the SQL text early. The added
// 'none' row has SortSequence 0 so that it sorts ahead of modes with a higher sequence.
#define O2_MODES(noneText)                                                                                           \
    "select O2DeliveryModeID As Code, Description,  SortSequence from o2Deliverymodes where active = 1  and "        \
    "O2DeliveryModeID not in ('DCO2','Discontinued') union select 'none' as Code, '" noneText "' as Description , " \
    "0 as SortSequence  order by SortSequence, Description"
// family is the name of a flag column in CodeClassifiers and goes into the statement as it stands:
// CLASSIFIERS("Infants") yields "where Infants = 1 and Active = 1". It must therefore be a literal
// column name, not a value.
#define CLASSIFIERS(family)                                                                                          \
    "Select CodeClassifierId as Code, Description as Description from CodeClassifiers where " family                 \
    " = 1 and Active = 1 order by Description "

// An entry here is not enough to make a field pickable: the field must also be listed for the
// current kind in kKindPickers. pickValue walks the whole table and keeps the last match, so a
// field entered twice would use its later entry.
constexpr FieldPicker kFieldPickers[] = {
    {"GenderCodeID", Pick::List,
     "Select GenderCodeID as Code, GenderName as Description from GenderCodes where active = 1 order by GenderName ",
     "Gender:", "Select a gender."},
    {"DoctorIDPediatrician", Pick::Pediatrician},
    {"Pediatrician", Pick::Pediatrician},
    {"HospitalIDTransferedFrom", Pick::Hospital},
    {"CurrentO2Mode", Pick::List, O2_MODES("None"), "Delivery Mode:", "Select a Delivery mode."},
    {"DeliveryMode", Pick::List, O2_MODES("None"), "Delivery Mode:", "Select a Delivery mode."},
    {"newmode", Pick::List, O2_MODES("No New Mode"), "Delivery Mode:", "Select a Delivery mode."},
    {"ProblemCodeID", Pick::ProblemFinder},
    {"DiagnosisNow", Pick::ProblemFinder},
    {"DiagnosisEver", Pick::ProblemFinder},
    {"ProcedureCodeID", Pick::ProcedureFinder},
    {"Procedure", Pick::ProcedureFinder},
    {"DiagnosisCodeClassifierID", Pick::List, CLASSIFIERS("ProblemCodes"), "Classifier:", "Select a classifier."},
    {"MedicationCodeClassifierID", Pick::List, CLASSIFIERS("MedicationCodes"), "Classifier:", "Select a classifier."},
    {"MaternalRiskClassifierID", Pick::List, CLASSIFIERS("MaternalRiskFactors"), "Classifier:",
     "Select a classifier."},
    {"MaternalMedicationClassifierID", Pick::List, CLASSIFIERS("MaternalMedications"), "Classifier:",
     "Select a classifier."},
    {"ProcedureCodeClassifierID", Pick::List, CLASSIFIERS("ProcedureCodes"), "Classifier:", "Select a classifier."},
    {"InfantClassifierID", Pick::List, CLASSIFIERS("Infants"), "Classifier:", "Select a classifier."},
    {"DischargeDispositionCodeID", Pick::List,
     "select DischargeDispositionCodeID as Code, DispositionDescription as Description from DischargeDispositionCodes "
     "where Active = 1 order by SortOrder, DispositionDescription",
     "Disposition:", "Select a disposition."},
    {"TempEnvID", Pick::List,
     "select Code, CodeDescription as Description from NursingFlowSheetCodes where CodeType='TempEnv' and Active = 1 "
     "order by SortSequence, CodeDescription",
     "Environment:", "Select an environment."},
    {"Environment", Pick::List,
     "select Code, CodeDescription as Description from NursingFlowSheetCodes where CodeType='TempEnv' and Active = 1 "
     "order by SortSequence, CodeDescription",
     "Environment:", "Select an environment."},
    {"GeneralMedicationID", Pick::List, "Select * from MedicationCodesGeneral Order by CodeDescription ",
     "Medication Type:", "Select a medication type.", "CodeDescription"},
    {"MedicationNow", Pick::List, "Select * from MedicationCodesGeneral Order by CodeDescription ", "Medication Type:",
     "Select a medication type.", "CodeDescription"},
    {"MedicationEver", Pick::List, "Select * from MedicationCodesGeneral Order by CodeDescription ", "Medication Type:",
     "Select a medication type.", "CodeDescription"},
    {"MaternalRiskFactorsID", Pick::List,
     "select MaternalRiskFactorsID as Code, Description from MaternalRiskFactors where Active = 1 order by Description",
     "Risks:", "Select a risk."},
    {"MaternalRiskFactors", Pick::List,
     "select MaternalRiskFactorsID as Code, Description from MaternalRiskFactors where Active = 1 order by Description",
     "Risks:", "Select a risk."},
    {"MaternalMedicationId", Pick::List,
     "select MaternalMedicationsID as Code, Description from MaternalMedications where Active = 1 order by Description",
     "Medication:", "Select a medication."},
    {"Bili.PhotoTherapyAtAllToday", Pick::TrueFalse},
    {"Bili.UnderPhototherapyNow", Pick::TrueFalse},
};

#undef O2_MODES
#undef CLASSIFIERS

// The fields whose Value 1 each kind of set picks; task-result fields are
// picked in the kinds marked so.
struct KindPickers {
    // Written in lower case, because pickValue lower-cases gRuleParmsKind before comparing it with
    // this name.
    const char* kind;
    // When set, pickValue handles fields ending in ".TaskResult" before it looks at the field
    // list, so "general" can have an empty list and still offer results.
    bool taskResults;
    std::vector<const char*> fields;
};

// A kind that is absent here, or a field absent from its list, makes the Value 1 button do
// nothing; the value is then typed by hand. "weight" is such a case, with no fields and no task
// results.
const KindPickers kKindPickers[] = {
    {"demogchg", false, {"GenderCodeID"}},
    {"admit", false, {"DoctorIDPediatrician", "HospitalIDTransferedFrom", "GenderCodeID"}},
    {"admit1st", false, {"DoctorIDPediatrician", "HospitalIDTransferedFrom", "GenderCodeID"}},
    {"age", false, {"CurrentO2Mode"}},
    {"diag", false, {"ProblemCodeID", "DiagnosisCodeClassifierID"}},
    {"diagonsetdol", false, {"ProblemCodeID", "DiagnosisCodeClassifierID"}},
    {"discharge", false, {"DischargeDispositionCodeID"}},
    {"env", false, {"TempEnvID"}},
    {"general", true, {}},
    {"medorder", false, {"GeneralMedicationID", "MedicationCodeClassifierID"}},
    {"momrisk", false, {"MaternalRiskFactorsID", "MaternalRiskClassifierID"}},
    {"o2", false, {"DeliveryMode", "newmode"}},
    {"procedure", false, {"ProcedureCodeID", "ProcedureCodeClassifierID"}},
    {"weight", false, {}},
    {"rule", true,
     {"CurrentO2Mode", "HospitalIDTransferedFrom", "GenderCodeID", "DiagnosisNow", "DiagnosisEver", "MedicationNow",
      "MedicationEver", "MaternalRiskFactors", "Procedure", "Environment", "Pediatrician",
      "Bili.PhotoTherapyAtAllToday", "Bili.UnderPhototherapyNow"}},
    {"patientresources", true,
     {"CurrentO2Mode", "HospitalIDTransferedFrom", "GenderCodeID", "DiagnosisNow", "DiagnosisEver", "MedicationNow",
      "MedicationEver", "MaternalRiskFactors", "Procedure", "Environment", "Pediatrician",
      "Bili.PhotoTherapyAtAllToday", "Bili.UnderPhototherapyNow"}},
    {"extract", false,
     {"DeliveryMode", "DischargeDispositionCodeID", "GenderCodeID", "MaternalMedicationId",
      "MaternalMedicationClassifierID", "MaternalRiskFactorsID", "MaternalRiskClassifierID", "ProblemCodeID",
      "DiagnosisCodeClassifierID", "MedicationCodeClassifierID", "GeneralMedicationID", "ProcedureCodeID",
      "ProcedureCodeClassifierID", "InfantClassifierID"}},
    {"datapoint", false,
     {"ProblemCodeID", "DiagnosisCodeClassifierID", "MedicationCodeClassifierID", "GeneralMedicationID",
      "ProcedureCodeID", "ProcedureCodeClassifierID", "MaternalRiskFactorsID", "MaternalRiskClassifierID",
      "MaternalMedicationId", "MaternalMedicationClassifierID"}},
};

// ".TaskResult" is 11 characters long and at least one character must stand before it.
// "AB.TaskResult" has 13: its last 10 are "TaskResult" and the one before them is the dot, so it
// passes, and pickValue later cuts off 11 to get the task "AB". A bare ".TaskResult" is refused
// because no task would be left.
bool isTaskResultField(const QString& field) {
    return field.size() > 11 && field.right(10) == QLatin1String("TaskResult") && field.at(field.size() - 11) == u'.';
}

} // namespace

// Builds the controls and wires the events but reads no data; the columns, the rows and the titles
// that depend on the kind come in Form_Load.
frmRuleParms::frmRuleParms(QWidget* parent) : Screen(parent) {
    setObjectName(kParmsModule);
    setWindowTitle(QStringLiteral("Reminder Generation Rule Parameters"));
    lblHeader = createControl<QLabel>("lblHeader", windowTitle());
    QFont headerFont = lblHeader->font();
    headerFont.setBold(true);
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.3);
    lblHeader->setFont(headerFont);
    lblRuleName = createControl<QLabel>("lblRuleName");
    lblTaskName = createControl<QLabel>("lblTaskName");
    lblEventName = createControl<QLabel>("lblEventName");
    Label1 = createControl<QLabel>("Label1", QStringLiteral("Must Fulfill:"));
    optFulfill[0] = createControl<QRadioButton>("optFulfill", QStringLiteral("ALL of these"));
    optFulfill[1] = createControl<QRadioButton>("optFulfill", QStringLiteral("ANY of these"));
    optFulfill[0]->setChecked(true);
    grdRuleParms = createControl<BoundGrid>("grdRuleParms");
    cmdValue1 = createControl<QToolButton>("cmdValue1", QStringLiteral("Value 1 ..."));
    cmdValue1->setToolTip(QStringLiteral("Choose Value 1 of the current row"));
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("Add"));
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete"));
    cmdApply = createControl<QPushButton>("cmdApply", QStringLiteral("Save"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    cmdHelp = createControl<QPushButton>("cmdHelp", QStringLiteral("Help"));
    // In a Qt dialog the Enter key can press an auto-default button. With this off, Enter used
    // while working in the grid does not start Add, Delete or a save.
    for (QPushButton* button : {cmdAdd, cmdDelete, cmdApply, cmdOK, cmdCancel, cmdHelp}) button->setAutoDefault(false);

    auto* fulfill = new QHBoxLayout;
    fulfill->addWidget(Label1);
    fulfill->addWidget(optFulfill[0]);
    fulfill->addWidget(optFulfill[1]);
    fulfill->addStretch();
    fulfill->addWidget(cmdValue1);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(cmdAdd);
    rowButtons->addWidget(cmdDelete);
    rowButtons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeader);
    layout->addWidget(lblRuleName);
    layout->addWidget(lblTaskName);
    layout->addWidget(lblEventName);
    layout->addLayout(fulfill);
    layout->addWidget(grdRuleParms, 1);
    layout->addLayout(rowButtons);
    layout->addLayout(createButtonRow({cmdApply, cmdOK, cmdCancel}));
    resize(820, 480);

    // The order matters for a field edit. ComboSelect first empties the operator and values,
    // resets the custom flag and may replace the chooser entry by a real column; AfterColEdit then
    // finds the operators for the field and flag that result.
    grdRuleParms->cellEdited = [this](int, int col) {
        if (col == kField) grdRuleParms_ComboSelect(kField);
        grdRuleParms_AfterColEdit(col);
    };
    // The working rows are the grid's own: a row is written as soon as it is left.
    grdRuleParms->rowLeaving = [this] {
        if (hasCurrentRow() && mRows.EditMode() != adEditNone) mRows.Update();
    };
    connect(grdRuleParms, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int previousRow, int) {
                // Qt reports row -1 when there is no current cell any more, for example while the
                // grid is being emptied; there is no row to set up then.
                if (row < 0) return;
                grdRuleParms_RowColChange(previousRow, col);
            });
    connect(cmdValue1, &QToolButton::clicked, this, [this] { grdRuleParms_ButtonClick(kValue1); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
}

// The title is part of the key, and Form_Load sets it by kind, so each title has its own help
// topic: an extract asks for "frmRuleParms-Infant Selection Rule Parameters". Rewording a title
// changes the key as well.
QString frmRuleParms::helpKey() const { return kParmsModule + QStringLiteral("-") + windowTitle(); }

// Kinds not named here, such as "admit", "o2" or "weight", count as Kind::Rule and share the
// reminder rule table, told apart by the event number. A new kind with its own table needs a line
// here, or its set would be read from and saved to the rule table.
frmRuleParms::Kind frmRuleParms::kind() const {
    if (gRuleParmsKind == QLatin1String("extract")) return Kind::Extract;
    if (gRuleParmsKind == QLatin1String("datapoint")) return Kind::DataPoint;
    if (gRuleParmsKind == QLatin1String("patientresources")) return Kind::PatientResources;
    return Kind::Rule;
}

// Extract and DataPoint share one table. Their rows are kept apart by ExtractRuleType, which
// storedSetStatement filters on and saveSet fills in.
QString frmRuleParms::tableName() const {
    switch (kind()) {
    case Kind::Rule: return QStringLiteral("TaskReminderRuleParameters");
    case Kind::PatientResources: return QStringLiteral("PatientResourceParmRules");
    default: return QStringLiteral("DataExtractRuleParameters");
    }
}

// Names the primary key that saveSet fills from NewKey for each row it writes. It must follow the
// same choice of kinds as tableName.
QString frmRuleParms::keyColumn() const {
    switch (kind()) {
    case Kind::Rule: return QStringLiteral("TaskReminderRuleParameterID");
    case Kind::PatientResources: return QStringLiteral("PatientResourceParmRuleID");
    default: return QStringLiteral("DataExtractRuleParameterID");
    }
}

// bof and eof are asked only once the recordset is known to be open, so this can be called before
// the rows are created. An empty set or a position past the last row gives false.
bool frmRuleParms::hasCurrentRow() const { return mRows.isOpen() && !mRows.bof() && !mRows.eof(); }

// A null value and a missing current row both come back as an empty string, so callers that must
// tell the two apart have to ask hasCurrentRow first.
QString frmRuleParms::cell(const char* field) {
    if (!hasCurrentRow()) return {};
    const QVariant value = mRows[field].Value();
    return value.isNull() ? QString() : value.toString();
}

// Writes to the current row through the grid's stampCell instead of assigning to mRows. Without a
// current row the call does nothing, so callers need not check.
void frmRuleParms::setCell(const char* field, const QVariant& value) {
    if (!hasCurrentRow()) return;
    grdRuleParms->stampCell(QString::fromLatin1(field), value);
}

// ---------------------------------------------------------------- loading

void frmRuleParms::Form_Load() {
    // mRows must be created before loadSet appends to it, and the cursor and lock settings of
    // mStored are made before loadSet opens it. The title is settled before the heading label
    // copies it.
    RunGuarded(kParmsModule, QStringLiteral("Form_Load"), [this] {
        mStored.setActiveConnection(&DE1().CNN1);
        mStored.setCursorType(adOpenStatic);
        mStored.setLockType(adLockOptimistic);
        CreateInternalRecordset();
        // Levels below 3 may look but not change: level 2 gets a grid that cannot be edited and no
        // Add, Delete, Save or Value 1 button, while Cancel and Help stay usable. applyColumns
        // reads the same flag and marks all columns read-only whenever it rebuilds them.
        mReadOnly = gSecurityLevel < 3;
        if (mReadOnly) {
            for (QPushButton* button : {cmdDelete, cmdApply, cmdOK, cmdAdd}) button->setEnabled(false);
            cmdValue1->setEnabled(false);
            grdRuleParms->setEditable(false);
        }
        switch (kind()) {
        case Kind::Extract: setWindowTitle(QStringLiteral("Infant Selection Rule Parameters")); break;
        case Kind::DataPoint: setWindowTitle(QStringLiteral("Data Extract Rule Parameters")); break;
        case Kind::PatientResources:
            setWindowTitle(QStringLiteral("Patient Resources Rule Parameters"));
            lblEventName->setVisible(false);
            break;
        case Kind::Rule: break;
        }
        if (kind() != Kind::Rule) lblHeader->setText(windowTitle());
        loadSet();
    });
}

// Creates the in-memory rows once and rebuilds the choice lists on each call. A custom entry
// chosen earlier is put back at the head of the field list, which RuleFieldList builds without it.
void frmRuleParms::CreateInternalRecordset() {
    mOperatorList.clear();
    mValue1List.clear();
    // The fields are defined before the recordset is opened, and a second call must neither define
    // them again nor lose the rows already typed.
    if (!mRows.isOpen()) {
        mRows.AppendField(QStringLiteral("IsCustomField"), adBoolean);
        // Wide enough for any custom "Table.Column" the chooser offers.
        mRows.AppendField(QStringLiteral("MyField"), adVarWChar, 128);
        // Ten characters is exactly the length of the operator "none/today". A longer operator
        // needs more room here and in the grid column set up by applyColumns.
        mRows.AppendField(QStringLiteral("MyOperator"), adVarWChar, 10);
        mRows.AppendField(QStringLiteral("Value1"), adVarWChar, 100);
        mRows.AppendField(QStringLiteral("Value2"), adVarWChar, 100);
        mRows.Open();
    }
    mFieldList = RuleFieldList(gRuleParmsKind, gDataPointName);
    if (!mCustomEntry.isEmpty()) mFieldList.insert(mFieldList.begin(), {mCustomEntry, mCustomEntry});
    applyColumns();
    grdRuleParms->bind(&mRows);
}

// Rebuilds the column definitions from mFieldList, mOperatorList, mValue1List and the lock flags.
// Changing one of those members has no effect on the grid until this runs, which is why the event
// handlers end by calling it.
void frmRuleParms::applyColumns() {
    BoundGrid::Column field = GridColumn(QStringLiteral("MyField"), QStringLiteral("Field"));
    for (const RuleFieldEntry& entry : mFieldList) {
        // The chooser entry keeps its own text as its value until the choice is handled.
        const QString stored = entry.text == kCreateCustomField ? kCreateCustomField : entry.value;
        field.choices << entry.text;
        // A mapping is added only where the stored value and the shown text differ; otherwise the
        // text itself is what the row holds.
        if (stored != entry.text) field.shownAs.emplace_back(stored, entry.text);
    }
    BoundGrid::Column op = GridColumn(QStringLiteral("MyOperator"), QStringLiteral("Operator"), true, 10);
    op.choices = mOperatorList;
    BoundGrid::Column value1 = GridColumn(QStringLiteral("Value1"), QStringLiteral("Value 1"), true, 100);
    // Value 1 gets a choice list only when it is restricted and there is something to choose from;
    // an empty list would otherwise leave the user nothing to enter. An entry with no display text
    // shows its value: ("5", "") appears as 5, while ("5", "Apnea") appears as Apnea and still
    // stores 5.
    if (mValue1Restricted && !mValue1List.empty()) {
        for (const auto& [value, shown] : mValue1List) {
            value1.choices << (shown.isEmpty() ? value : shown);
            if (!shown.isEmpty()) value1.shownAs.emplace_back(value, shown);
        }
    }
    value1.readOnly = mValue1Locked;
    BoundGrid::Column value2 = GridColumn(QStringLiteral("Value2"), QStringLiteral("Value 2"), true, 100);
    value2.readOnly = mValue2Locked;
    BoundGrid::Column custom = GridColumn(QStringLiteral("IsCustomField"), QStringLiteral("IsCustomField"), false);
    std::vector<BoundGrid::Column> columns = {field, op, value1, value2, custom};
    if (mReadOnly)
        for (BoundGrid::Column& c : columns) c.readOnly = true;
    // Has to be asked before setColumns, after which the grid has columns. On the first call the
    // headers are set to stretch and the method returns, as CreateInternalRecordset binds the rows
    // only afterwards and no cell needs its flags changed yet.
    const bool firstTime = grdRuleParms->boundColumns().empty();
    grdRuleParms->setColumns(std::move(columns));
    if (firstTime) {
        grdRuleParms->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        return;
    }
    // Locks take effect on the cells already shown; a flag change is no edit.
    const QSignalBlocker quiet(grdRuleParms);
    // The locks are worked out for the current row but set on the value cells of all shown rows.
    // They must therefore be worked out again whenever another row becomes current, as
    // grdRuleParms_RowColChange does.
    for (int r = 0; r < grdRuleParms->rowCount(); ++r) {
        for (int c : {kValue1, kValue2}) {
            QTableWidgetItem* item = grdRuleParms->item(r, c);
            if (!item) continue;
            const bool locked = mReadOnly || (c == kValue1 ? mValue1Locked : mValue2Locked);
            item->setFlags(locked ? item->flags() & ~Qt::ItemIsEditable : item->flags() | Qt::ItemIsEditable);
        }
    }
}

// Gives the statement and its bound values together, so that loadSet and the count in holdOwner
// select exactly the same rows. DataPoint leaves the switch and uses the final return, which also
// gives the function a result on every path. Patient resource rows are read without a sort order,
// since that set keeps none.
std::pair<QString, QVariantList> frmRuleParms::storedSetStatement() const {
    switch (kind()) {
    case Kind::Rule:
        return {QStringLiteral("select * from TaskReminderRuleParameters where OrgID = $1 and TaskReminderRuleID = "
                               "$2 and EventNumber = $3 order by SortOrder"),
                {gOrgID, gTaskReminderRuleID, gRuleParmsEventNumber}};
    case Kind::PatientResources:
        return {QStringLiteral("select * from PatientResourceParmRules where OrgID = $1 and PatientResourceRuleID "
                               "= $2"),
                {gOrgID, gPatientResourceRuleID}};
    case Kind::Extract:
        return {QStringLiteral("select * from DataExtractRuleParameters where OrgID = $1 and DataExtractID = $2 "
                               "and ExtractRuleType = 'infant' order by SortOrder"),
                {gOrgID, gDataExtractID}};
    case Kind::DataPoint:
        break;
    }
    return {QStringLiteral("select * from DataExtractRuleParameters where OrgID = $1 and DataExtractID = $2 "
                           "and DataExtractDataPointID = $3 and ExtractRuleType = 'datapoint' order by "
                           "SortOrder"),
            {gOrgID, gDataExtractID, gDataPointID}};
}

// Copies the stored rows into mRows, except the connector: stored rows GenderCodeID, CurrentO2Mode
// and OR become two grid rows with "ANY of these" checked. A set with one condition has no
// connector and leaves the option as it was. Rows are added without emptying mRows first, so a
// second call would show the set twice.
void frmRuleParms::loadSet() {
    if (mStored.isOpen()) mStored.Close();
    const auto [sql, values] = storedSetStatement();
    mStored.Open(sql, values);
    // For these two kinds environment values are stored as IDs but shown and edited as codes.
    // saveSet uses the same condition to turn them back; the two must change together, or codes
    // would be stored where IDs are expected.
    const bool convert = kind() == Kind::Rule || kind() == Kind::PatientResources;
    for (; !mStored.eof(); mStored.MoveNext()) {
        const QString field = NullToString(mStored["MyField"].Value());
        if (field == QLatin1String("AND") || field == QLatin1String("OR")) {
            optFulfill[field == QLatin1String("AND") ? 0 : 1]->setChecked(true);
            continue;
        }
        mRows.AddNew();
        mRows["MyField"] = mStored["MyField"].Value();
        mRows["MyOperator"] = mStored["MyOperator"].Value();
        // This flag is read and written for patient resources alone; for the other kinds it stays
        // out of the stored row.
        if (kind() == Kind::PatientResources) mRows["IsCustomField"] = mStored["IsCustomField"].toBool();
        for (const char* column : {"Value1", "Value2"}) {
            QVariant value = mStored[column].Value();
            if (convert && IsEnvironmentField(field) && !NullToString(value).isEmpty()) {
                try {
                    value = EnvironmentIDsToCodes(value.toString());
                } catch (const RuntimeError&) {
                    // A key the code table no longer has shows as it is stored.
                }
            }
            mRows[column] = value;
        }
        mRows.Update();
    }
    if (mRows.RecordCount() > 0) mRows.MoveFirst();
    grdRuleParms->bind(&mRows);
}

// ---------------------------------------------------------------- row buttons

void frmRuleParms::cmdAdd_Click() {
    // A row still being edited is written before AddNew moves on to another one.
    if (hasCurrentRow() && mRows.EditMode() != adEditNone) mRows.Update();
    mRows.AddNew();
    // The empty row is written at once so that the grid can show it. Its missing field and
    // operator are not refused until Validate_Data runs at the next save.
    mRows.Update();
    // The previous row may have locked Value 1 through the operator "in"; the new row has no
    // operator yet.
    mValue1Locked = false;
    applyColumns();
    grdRuleParms->bind(&mRows);
    // The grid counts rows from 0, so with three rows the new one is at index 2.
    grdRuleParms->setCurrentCell(int(mRows.RecordCount()) - 1, kField);
}

// Removes the row from mRows alone. The stored set keeps it until the next successful Apply, so
// closing with Cancel brings it back when the screen is opened again.
void frmRuleParms::cmdDelete_Click() {
    if (!hasCurrentRow()) return;
    if (MsgBox(QStringLiteral("Are you sure you want to Delete this parameter?"), vbYesNo, QStringLiteral("Confirm")) !=
        vbYes)
        return;
    mRows.Delete();
    if (mRows.RecordCount() > 0) mRows.MoveFirst();
    grdRuleParms->bind(&mRows);
}

void frmRuleParms::cmdCancel_Click() { Unload(); }

// mValidationFailed covers more than validation: cmdApply_Click also sets it when the save fails.
// The screen closes only after the set is stored or found unchanged, so a failed save does not
// cost the user the typed rows.
void frmRuleParms::cmdOK_Click() {
    cmdApply_Click();
    if (!mValidationFailed) Unload(QDialog::Accepted);
}

// Runs in a fixed order: finish the row being edited, validate, save inside a transaction, then
// call the rule hook. An error in the save is caught here, rolled back and told to the user, with
// mValidationFailed set for cmdOK_Click.
void frmRuleParms::cmdApply_Click() {
    if (hasCurrentRow() && mRows.EditMode() != adEditNone) mRows.Update();
    // The checks and the save walk the rows; a failure leaves the user on the row they were on.
    const long position = hasCurrentRow() ? mRows.AbsolutePosition() : 0;
    Validate_Data();
    if (mValidationFailed) return;
    Connection& cn = DE1().CNN1;
    try {
        // After a lost connection it is not known whether the last commit went through. mStored is
        // read again first, because saveSet compares against those rows and deletes them, and
        // holdOwner compares their number with the server's.
        if (mStoredUnknown) {
            mSentSet.foundStored();
            if (mStored.isOpen()) mStored.Requery();
            mStoredUnknown = false;
        }
        mSentSet.send([&] {
            cn.BeginTrans();
            saveSet();
            cn.CommitTrans();
        });
    } catch (const RuntimeError& e) {
        // Nothing of the set is stored; the rows read at the start stay the ones to replace.
        if (cn.inTransaction()) cn.RollbackTrans();
        mValidationFailed = true;
        // Positions count from 1 and 0 means there was no current row. The walk through the rows
        // in Validate_Data and saveSet has moved the cursor, so it is set back if that position
        // still exists.
        if (position > 0 && position <= mRows.RecordCount()) mRows.setAbsolutePosition(position);
        // A server out of reach is told; the rows as typed stay to be applied again, over
        // the set as the server holds it then (the lost Apply may be stored).
        if (ReportPassingDbError(e)) {
            // Returns before the Requery below, which would need the same server. The flag makes
            // the next Apply read the stored rows first.
            mStoredUnknown = true;
            return;
        }
        RunGuarded(kParmsModule, QStringLiteral("cmdApply_Click"), [this] {
            // The deletes and inserts made through mStored were rolled back on the server, so its
            // rows no longer match the table. Reading them again lets the next Apply start from
            // what is really stored.
            if (mStored.isOpen()) mStored.Requery();
        });
        // These two numbers carry a description meant for the user, such as the one holdOwner
        // writes for a deleted rule, so it is shown as it is. Conflicts and duplicate keys get a
        // general message, and the rest goes to the critical error report.
        if (e.number() == kFlowsheetCodesNotFound || e.number() == dberr::ChangedElsewhere) {
            MsgBox(e.description(), vbOKOnly, kErrorTitle);
        } else if (e.isUniqueViolation() || IsConflict(e.number())) {
            MsgBox(JoinMessage({kChangesNotMade, kSomeoneElseChanged, kRefreshSentence}), vbOKOnly, kErrorTitle);
        } else {
            ShowCriticalError(e, kParmsModule, QStringLiteral("cmdApply_Click"));
        }
        return;
    }
    // Called after the commit, so it runs outside the transaction of the set, and also when
    // saveSet found nothing to change. The other kinds, and a hook that is not set, skip it.
    if (kind() == Kind::Rule && ruleHeaderSave) ruleHeaderSave();
}

// Must be called inside the open transaction and before saveSet deletes a row: the row lock lasts
// until commit or rollback, and the count below is compared with the rows mStored still holds. It
// throws when the owner is gone or the number of stored rows has changed, and the throw takes
// cmdApply_Click to its rollback.
void frmRuleParms::holdOwner() {
    // The row the set belongs to, held until the set is stored: its delete at
    // another workstation waits, or has gone and is told.
    struct Owner {
        const char* table;
        const char* key;
        QVariant value;
        // The noun put into the message: "data point" gives "The data point was deleted at another
        // workstation."
        const char* words;
    };
    Owner owner{};
    switch (kind()) {
    case Kind::Rule:
        owner = {"TaskReminderRules", "TaskReminderRuleID", gTaskReminderRuleID, "rule"};
        break;
    case Kind::Extract:
        owner = {"DataExtracts", "DataExtractID", gDataExtractID, "extract"};
        break;
    case Kind::DataPoint:
        owner = {"DataExtractDataPoints", "DataExtractDataPointID", gDataPointID, "data point"};
        break;
    case Kind::PatientResources:
        owner = {"PatientResources", "PatientResourceRuleID", gPatientResourceRuleID, "patient resource"};
        break;
    }
    // The table and key come from the list above, never from data.
    if (DE1().CNN1
            .exec(QStringLiteral("select 1 from %1 where %2 = $1 for no key update")
                      .arg(QLatin1String(owner.table), QLatin1String(owner.key)),
                  {owner.value})
            .rows() == 0)
        throw RuntimeError(dberr::ChangedElsewhere,
                           QStringLiteral("The %1 was deleted at another workstation.  Nothing was saved.")
                               .arg(QLatin1String(owner.words)),
                           QStringLiteral("saveSet"));
    // The set as stored now, under the hold: one another workstation applied
    // since it was read is not replaced (two sets would be stored as one).
    const auto [sql, values] = storedSetStatement();
    const PgResult now = DE1().CNN1.exec(QStringLiteral("select count(*) from (") + sql + QStringLiteral(") s"), values);
    // Compares numbers of rows, not their contents: if 3 rows were read and the server now has 4,
    // the save stops before anything is deleted.
    if (now.value(0, 0).toLongLong() != mStored.RecordCount())
        throw RuntimeError(dberr::ConcurrencyConflict, kSomeoneElseChanged, QStringLiteral("saveSet"));
}

// Replaces the whole stored set: plans the rows, leaves if they equal what was read, holds the
// owner, deletes the old rows and writes the new ones, with an audit entry for each. An empty
// mRows gives an empty plan and so clears the stored set. It opens no transaction itself; the
// caller must have one open, or a failure midway could leave half a set.
void frmRuleParms::saveSet() {
    const QString table = tableName();
    const QString key = keyColumn();
    const Kind setKind = kind();
    const bool convert = setKind == Kind::Rule || setKind == Kind::PatientResources;

    // The rows the set is to hold, in order; the connector of several conditions last.
    struct Planned {
        QVariant field, op, value1, value2, custom;
        // Marks the AND/OR row, which carries its word in field and has no operator or values.
        bool connector;
    };
    std::vector<Planned> planned;
    if (mRows.RecordCount() > 0) mRows.MoveFirst();
    for (; !mRows.eof(); mRows.MoveNext()) {
        const QString field = NullToString(mRows["MyField"].Value());
        QVariant value1 = mRows["Value1"].Value();
        QVariant value2 = mRows["Value2"].Value();
        // Reverses the conversion made in loadSet. Blank values are passed through unconverted,
        // since there is no code to look up.
        if (convert && IsEnvironmentField(field)) {
            if (!NullToString(value1).isEmpty()) value1 = EnvironmentCodesToIDs(value1.toString());
            if (!NullToString(value2).isEmpty()) value2 = EnvironmentCodesToIDs(value2.toString());
        }
        planned.push_back({mRows["MyField"].Value(), mRows["MyOperator"].Value(), value1, value2,
                           mRows["IsCustomField"].Value(), false});
    }
    // With a single condition there is nothing to connect. Three conditions give a fourth row
    // whose field is "AND" or "OR", and loadSet turns that row back into the option button.
    if (planned.size() > 1)
        planned.push_back({optFulfill[0]->isChecked() ? QStringLiteral("AND") : QStringLiteral("OR"), {}, {}, {}, {},
                           true});

    // A set applied as it was read is left as it is: no row is deleted and written again.
    const auto same = [](const QVariant& a, const QVariant& b) {
        return a.isNull() == b.isNull() && NullToString(a) == NullToString(b);
    };
    // The stored count includes the connector, as the plan does, so a different number of rows
    // settles the question without comparing them.
    bool unchanged = mStored.RecordCount() == long(planned.size());
    if (unchanged && !planned.empty()) {
        mStored.MoveFirst();
        for (size_t i = 0; unchanged && i < planned.size(); ++i, mStored.MoveNext()) {
            const Planned& p = planned[i];
            // A connector is compared by its field alone. Patient resources also compare the
            // custom flag; the other kinds compare SortOrder, which must run 1, 2, 3 from index 0,
            // so a set with gaps in its numbering is written anew.
            unchanged = same(mStored["MyField"].Value(), p.field) &&
                        (p.connector || (same(mStored["MyOperator"].Value(), p.op) &&
                                         same(mStored["Value1"].Value(), p.value1) &&
                                         same(mStored["Value2"].Value(), p.value2))) &&
                        (setKind == Kind::PatientResources ? p.connector || mStored["IsCustomField"].toBool() ==
                                                                                p.custom.toBool()
                                                           : mStored["SortOrder"].toInt() == int(i) + 1);
        }
    }
    if (unchanged) {
        // Building the plan left mRows past its last row; going back to the first gives the screen
        // a current row again.
        if (mRows.RecordCount() > 0) mRows.MoveFirst();
        return;
    }

    holdOwner();
    if (mStored.RecordCount() > 0) mStored.MoveFirst();
    while (!mStored.eof()) {
        // The audit is given the recordset standing on the row, so it must be written before the
        // row is deleted.
        Audit_Insert(mStored, table, QStringLiteral("Del"));
        mStored.Delete();
        mStored.MoveNext();
    }
    int written = 0;
    for (const Planned& p : planned) {
        mStored.AddNew();
        mStored["OrgID"] = gOrgID;
        switch (setKind) {
        case Kind::Rule:
            mStored["TaskReminderRuleID"] = gTaskReminderRuleID;
            mStored["EventNumber"] = gRuleParmsEventNumber;
            break;
        case Kind::Extract:
            mStored["DataExtractID"] = gDataExtractID;
            mStored["ExtractRuleType"] = QStringLiteral("infant");
            break;
        case Kind::DataPoint:
            mStored["DataExtractID"] = gDataExtractID;
            mStored["ExtractRuleType"] = QStringLiteral("datapoint");
            mStored["DataExtractDataPointID"] = gDataPointID;
            break;
        case Kind::PatientResources:
            mStored["PatientResourceRuleID"] = gPatientResourceRuleID;
            // Left unset on a connector, for which the flag has no meaning; the comparison above
            // skips it there too.
            if (!p.connector) mStored["IsCustomField"] = p.custom.toBool();
            break;
        }
        mStored["MyField"] = p.field;
        if (!p.connector) {
            mStored["MyOperator"] = p.op;
            mStored["Value1"] = p.value1;
            mStored["Value2"] = p.value2;
        }
        ++written;
        // Numbers run from 1 in grid order with the connector last: two conditions get 1 and 2,
        // their AND gets 3. Loading sorts by this column, which keeps the order the user saw.
        if (setKind != Kind::PatientResources) mStored["SortOrder"] = written;
        mStored[key] = NewKey(DE1().CNN1, table, key);
        mStored.Update();
        // Comes after Update, when the new row has its key and all its values.
        Audit_Insert(mStored, table, QStringLiteral("Ins"));
    }
    // These sets also mark their patient resource as changed, using the server's clock so that
    // workstation clocks do not matter. Nothing is stamped if PtResources is closed or has no
    // current row.
    if (setKind == Kind::PatientResources) {
        Recordset& resource = DE1().rs(QStringLiteral("PtResources"));
        if (resource.isOpen() && !resource.bof() && !resource.eof()) {
            resource["UpdatedOn"] = GetServerDateTime();
            resource.Update();
        }
    }
    if (mRows.RecordCount() > 0) mRows.MoveFirst();
}

// ---------------------------------------------------------------- validation

void frmRuleParms::Validate_Data() {
    // Cleared at the start of each run, so a failure from an earlier save does not block this one.
    // A run without a failure leaves mRows past the last row, and saveSet therefore starts again
    // from the first.
    mValidationFailed = false;
    try {
        // A set without conditions is allowed; saving it removes the stored rows.
        if (mRows.RecordCount() == 0) return;
        mRows.MoveFirst();
        // Each use returns from the method right after, so checking stops at the first broken rule
        // with mRows still on the offending row when the grid is bound again.
        const auto fail = [this](const QString& message) {
            MsgBox(message, vbOKOnly);
            mValidationFailed = true;
            grdRuleParms->bind(&mRows);
        };
        const auto blank = [](const QVariant& value) { return value.isNull() || value.toString().trimmed().isEmpty(); };
        for (; !mRows.eof(); mRows.MoveNext()) {
            const QString field = NullToString(mRows["MyField"].Value());
            const QString op = NullToString(mRows["MyOperator"].Value());
            const QString lowerOp = op.toLower();
            const QVariant value1 = mRows["Value1"].Value();
            const QVariant value2 = mRows["Value2"].Value();
            if (field.trimmed().isEmpty()) return fail(QStringLiteral("Field name is required."));
            if (op.trimmed().isEmpty()) return fail(QStringLiteral("Operator is required."));
            // Asks here for the upper bound only; the general Value 1 check further down covers
            // the lower one.
            if (op == QLatin1String("range")) {
                if (blank(value2))
                    return fail(QStringLiteral("If you are entering a range of values you must enter Value 1 and Value 2"));
            } else if (op == QLatin1String("Complete")) {
                if (!blank(value1) || !blank(value2))
                    return fail(QStringLiteral("You can not enter a value for Value 1 or Value 2 if you are checking to "
                                               "see if a general task is complete."));
            }
            // "complete" and "none/today" are conditions in themselves and take no value. All
            // other operators, "range" included, need Value 1.
            if (lowerOp != QLatin1String("complete") && lowerOp != QLatin1String("none/today") && blank(value1))
                return fail(QStringLiteral("Value 1 must be entered."));
            // Tells the user about the failure itself and returns false, upon which the caller
            // must leave at once. Value 2 is checked whenever it is filled. Equal bounds pass: 5
            // to 5 is accepted, 5 to 3 is refused.
            const auto numberRules = [&]() -> bool {
                if (!IsRuleNumber(NullToString(value1))) {
                    fail(QStringLiteral("Value 1 must be a number."));
                    return false;
                }
                if (!blank(value2)) {
                    if (!IsRuleNumber(NullToString(value2))) {
                        fail(QStringLiteral("Value 2 must be a number."));
                        return false;
                    }
                    if (value1.toString().trimmed().toDouble() > value2.toString().trimmed().toDouble()) {
                        fail(QStringLiteral("Value 2 cannot be less than Value 1 for a range"));
                        return false;
                    }
                }
                return true;
            };
            const bool dateField = IsRuleDateField(field);
            if (dateField) {
                // "none/today" compares with no date, so its empty Value 1 must not be tested as
                // one.
                if (lowerOp != QLatin1String("none/today") && !IsRuleDate(NullToString(value1)))
                    return fail(QStringLiteral("Value 1 must be a valid date."));
                if (!blank(value2) && !IsRuleDate(NullToString(value2)))
                    return fail(QStringLiteral("Value 2 must be a valid date."));
            } else if (IsRuleNumberField(field)) {
                if (!numberRules()) return;
            }
            // The fixed lists of date and number fields do not know custom columns, so their
            // column type decides: real, int and float follow the number rules, bit takes True or
            // False in any case, and other types get no further check here.
            if (gRuleParmsKind.toLower() == QLatin1String("patientresources") && mRows["IsCustomField"].toBool()) {
                const QString type = RuleCustomFieldType(field).toLower();
                if (type == QLatin1String("real") || type == QLatin1String("int") || type == QLatin1String("float")) {
                    if (!numberRules()) return;
                } else if (type == QLatin1String("bit")) {
                    const QString flag = NullToString(value1).trimmed().toLower();
                    if (flag != QLatin1String("true") && flag != QLatin1String("false"))
                        return fail(QStringLiteral("Value 1 must either be True or False"));
                }
            }
            // A date upper bound is written with up to ten characters (12/31/2007).
            const int limit = dateField && IsRuleDate(NullToString(value2)) ? 10 : 9;
            if (NullToString(value2).trimmed().size() > limit)
                return fail(QStringLiteral("Value 2 cannot exceed 9 characters"));
        }
    } catch (const RuntimeError& e) {
        if (ReportScreenError(e, kParmsModule, QStringLiteral("Validate_Data"))) mValidationFailed = true;
    }
}

// ---------------------------------------------------------------- grid events

void frmRuleParms::grdRuleParms_ComboSelect(int colIndex) {
    // A new field makes the old operator and values meaningless, so they are cleared before
    // anything else. Only patient resources go on to the custom column chooser; there the chosen
    // "Table.Column" becomes an extra entry in the field list.
    if (colIndex != kField || !hasCurrentRow()) return;
    mOperatorList.clear();
    mValue1List.clear();
    for (const char* field : {"MyOperator", "Value1", "Value2"}) setCell(field, QVariant());
    setCell("IsCustomField", false);
    if (gRuleParmsKind != QLatin1String("patientresources")) {
        applyColumns();
        return;
    }
    if (cell("MyField") != kCreateCustomField) {
        // An ordinary field was chosen, so the extra custom entry is dropped by building the field
        // list again.
        if (!mCustomEntry.isEmpty()) {
            mCustomEntry.clear();
            mFieldList = RuleFieldList(gRuleParmsKind, gDataPointName);
        }
        applyColumns();
        return;
    }
    setCell("IsCustomField", true);
    frmFieldSelect& chooser = frmFieldSelect::instance();
    chooser.ShowModal();
    // The chooser entry is a command, not a field name, and must not stay in the row. If the user
    // picks no table or column, the field is left empty and Validate_Data will ask for one.
    setCell("MyField", QVariant());
    mFieldList = RuleFieldList(gRuleParmsKind, gDataPointName);
    mCustomEntry.clear();
    if (!chooser.TableName().isEmpty() && !chooser.FieldName().isEmpty()) {
        mCustomEntry = chooser.TableName() + QStringLiteral(".") + chooser.FieldName();
        mFieldList.insert(mFieldList.begin(), {mCustomEntry, mCustomEntry});
        // The column must know the new entry among its choices before the cell is given that
        // value.
        applyColumns();
        setCell("MyField", mCustomEntry);
        return;
    }
    applyColumns();
}

// Runs after a field is chosen and on entering the Operator column, so the list fits the field of
// the current row. It can release the Value 1 lock but does not set it; without a current row the
// list is empty.
void frmRuleParms::SetupOperators() {
    mOperatorList.clear();
    if (hasCurrentRow()) {
        const RuleOperators ops = OperatorsFor(cell("MyField"), mRows["IsCustomField"].toBool());
        mOperatorList = ops.operators;
        if (ops.unlockValue1) mValue1Locked = false;
    }
    applyColumns();
}

// A changed operator decides which values may stay and which cells are locked. Each change starts
// with Value 1 unlocked, then the branch for the new operator clears, converts or locks the
// values.
void frmRuleParms::grdRuleParms_AfterColEdit(int colIndex) {
    if (colIndex == kField) {
        SetupOperators();
        return;
    }
    if (colIndex != kOperator || !hasCurrentRow()) return;
    mValue1Locked = false;
    const QString op = cell("MyOperator").toLower();
    const QString value1 = cell("Value1");
    // Both values are cleared before they are locked, or a leftover value would be saved with no
    // way for the user to remove it.
    if (op == QLatin1String("none/today")) {
        mValue1Restricted = true;
        setCell("Value1", QVariant());
        mValue1Locked = true;
        setCell("Value2", QVariant());
        mValue2Locked = true;
    } else if (op == QLatin1String("=")) {
        mValue1Restricted = true;
        // A text starting with a parenthesis is a list left from "in" and cannot be compared as
        // one value.
        if (value1.startsWith(u'(')) setCell("Value1", QVariant());
    } else if (op == QLatin1String("in")) {
        mValue1Restricted = false;
        // Turns a single value into a list of one: A becomes ('A'). A value that is already a
        // list, or blank, is kept. The cell is then locked because the list is edited in its own
        // screen, opened by editList.
        if (!value1.startsWith(u'(') && !value1.trimmed().isEmpty())
            setCell("Value1", QStringLiteral("('") + value1 + QStringLiteral("')"));
        mValue1Locked = true;
    }
    // Value 2 is an upper bound and belongs to "range" alone, so switching from "range" to "="
    // drops it.
    if (op != QLatin1String("range")) setCell("Value2", QVariant());
    applyColumns();
}

// Runs on entering the Value 2 column. It opens the cell for "range" and locks it for other
// operators or when there is no row, which also releases a lock left by an earlier row.
void frmRuleParms::SetupCol2Values() {
    mValue2Locked = !(hasCurrentRow() && cell("MyOperator") == QLatin1String("range"));
    applyColumns();
}

void frmRuleParms::grdRuleParms_RowColChange(int lastRow, int newCol) {
    const int current = grdRuleParms->currentBoundRow();
    // The operator and value lists belong to one row and are shared by the whole grid, so they are
    // emptied when another row becomes current. Moving within a row keeps them, and with a single
    // row there is nothing to mix up.
    if (mRows.RecordCount() > 1 && current != lastRow) {
        mOperatorList.clear();
        mValue1List.clear();
    }
    if (newCol == kOperator) SetupOperators();
    else if (newCol == kValue2) SetupCol2Values();
    // The lock flag is shared too, so it is taken from the operator of the row that is now
    // current: an "in" list cannot be typed over directly.
    if (mRows.RecordCount() > 0) mValue1Locked = hasCurrentRow() && cell("MyOperator") == QLatin1String("in");
    applyColumns();
}

// ---------------------------------------------------------------- value pickers

void frmRuleParms::grdRuleParms_ButtonClick(int colIndex) {
    if (colIndex != kValue1 || !hasCurrentRow()) return;
    // Taken before a picker opens, so that it can start on the present value. The hospital and
    // problem queries also bind it.
    mPreselect = cell("Value1");
    RunGuarded(kParmsModule, QStringLiteral("grdRuleParms_ButtonClick"), [this] { pickValue(); });
}

// No choice leaves the row as it was. A choice stores its Code and adds it to the Value 1 list
// without a display text, so the cell shows the code itself.
void frmRuleParms::pickOne(const QString& sql, const QVariantList& values, const QString& label,
                           const QString& message, const QString& listField) {
    const std::optional<QVariant> chosen = PickOneValue(message, QStringLiteral("Select an option"), label, sql,
                                                        values, listField, QStringLiteral("Code"), mPreselect);
    if (!chosen) return;
    mValue1List.emplace_back(chosen->toString(), QString());
    setCell("Value1", chosen->toString());
    applyColumns();
}

// Takes a code from a finder screen and looks up its description so that the cell can show that
// instead. A blank result means nothing was chosen. If no description is found, the entry has an
// empty text and applyColumns shows the code.
void frmRuleParms::pickFromFinder(const QString& finder, const QString& table, const QString& keyField) {
    const QString chosen = PickFromFinder(finder);
    if (chosen.trimmed().isEmpty()) return;
    // The table and key column are this screen's own; the code is bound.
    PgResult description = DE1().CNN1.exec(QStringLiteral("select Description from %1 where ").arg(table) + SameCodeKey(keyField) +
                                               // The code as chosen before one that only shares its key.
                                               QStringLiteral(" order by %1::text = $1 desc, %1 limit 1").arg(keyField),
                                           {chosen});
    if (finder == QLatin1String("frmProcedureFindID")) mValue1List.clear();
    mValue1List.emplace_back(chosen, description.rows() > 0 ? description.text(0, 0) : QString());
    setCell("Value1", chosen);
    applyColumns();
}

// Hands Value 1 to the list screen and writes back whatever that screen holds when it closes,
// without asking how it was closed. The call to RowColChange is made directly as well, because
// setCurrentCell sends no signal if the cell was already current; it locks Value 1 again for "in".
void frmRuleParms::editList(const QString& parmsType) {
    frmRuleParmsList list(TaskCodeID);
    list.RuleParmsList = cell("Value1");
    list.ParmsType = parmsType;
    list.ShowModal();
    setCell("Value1", list.RuleParmsList);
    const int lastRow = grdRuleParms->currentBoundRow();
    grdRuleParms->setCurrentCell(lastRow, kValue2);
    grdRuleParms_RowColChange(lastRow, kValue2);
}

// Narrows down step by step: kind, task result, field allowed for the kind, entry in
// kFieldPickers, then operator. A step that finds nothing ends the method without a message,
// leaving the value to be typed.
void frmRuleParms::pickValue() {
    const QString key = gRuleParmsKind.toLower();
    const KindPickers* served = nullptr;
    for (const KindPickers& entry : kKindPickers)
        if (key == QLatin1String(entry.kind)) served = &entry;
    if (!served) return;
    const QString field = cell("MyField");
    const QString op = cell("MyOperator");

    if (served->taskResults && isTaskResultField(field)) {
        // Cuts off the 11 characters of ".TaskResult"; what remains is the task code whose results
        // are offered.
        const QString task = field.left(field.size() - 11);
        if (op == QLatin1String("=")) {
            pickOne(QStringLiteral("Select TaskResultCodeId as Code, TaskResultDescription as Description from "
                                   "taskresultcodes where taskcodeid = $1 order by sortorder "),
                    {task}, QStringLiteral("Results:"), QStringLiteral("Select a result."));
        } else if (op == QLatin1String("in")) {
            // This global must be set before editList, which passes it to the list screen when
            // creating it.
            TaskCodeID = task;
            editList(QStringLiteral("TaskResult"));
        }
        return;
    }
    bool listed = false;
    for (const char* name : served->fields)
        if (field == QLatin1String(name)) listed = true;
    if (!listed) return;
    const FieldPicker* picker = nullptr;
    for (const FieldPicker& entry : kFieldPickers)
        if (field == QLatin1String(entry.field)) picker = &entry;
    if (!picker) return;

    switch (picker->pick) {
    case Pick::Pediatrician:
        // Offers two fixed choices and is handled before the operator is looked at, so the
        // operator makes no difference here.
        pickOne(QStringLiteral("select 'ANY' as Code, 'Any Pediatrician' as Description union select 'NONE' as Code, "
                               "'No Pediatrician' as Description"),
                {}, QStringLiteral("Pediatrician:"), QStringLiteral("Select a pediatrician."));
        return;
    case Pick::TrueFalse:
        // No dialog opens: the list is replaced by two choices and the cell itself offers them.
        // Value 1 stays as it is until the user selects one.
        mValue1List = {{QStringLiteral("True"), QStringLiteral("True")}, {QStringLiteral("False"), QStringLiteral("False")}};
        mValue1Restricted = true;
        applyColumns();
        return;
    default: break;
    }
    if (op == QLatin1String("in")) {
        editList(field);
        return;
    }
    // The remaining pickers return one value, which fits "=" alone; with "range", for example, the
    // button does nothing.
    if (op != QLatin1String("=")) return;
    switch (picker->pick) {
    case Pick::List:
        pickOne(QString::fromLatin1(picker->sql), {}, QString::fromLatin1(picker->label),
                QString::fromLatin1(picker->message), QString::fromLatin1(picker->listField));
        break;
    // The union sits in a subquery because PostgreSQL does not accept an expression such as this
    // case in the order by of a union. The case puts ANY and NONE ahead of the hospitals, which
    // follow by name.
    case Pick::Hospital:
        // The site's own hospital is never offered; an inactive one only when the row holds it.
        pickOne(QStringLiteral("select Code, Description from (SELECT HospitalID as Code, Name as Description from "
                               "Hospitals where HospitalID <> $1 AND (Active = 1 OR HospitalID = $2) union Select 'ANY' "
                               "as Code, ' ANY HOSPITAL' as Description union Select 'NONE' as Code, ' DID NOT SPECIFY "
                               "HOSPITAL' as Description) h order by case when Code in ('ANY', 'NONE') then 0 else 1 "
                               "end, Description"),
                {gOrgID, mPreselect}, QStringLiteral("Hospital:"), QStringLiteral("Select a hospital."));
        break;
    case Pick::ProblemFinder: {
        Recordset& problems = DE1().rs(QStringLiteral("ProblemCodes"));
        // The recordset is shared through DE1 and may still be open from earlier use. It is closed
        // and then opened on the code the row holds, before the finder is shown.
        if (problems.isOpen()) problems.Close();
        DE1().Execute(QStringLiteral("ProblemCodes"), QStringLiteral("Select * from ProblemCodes where ") + SameCodeKey(QStringLiteral("ProblemCodeID")),
                      {mPreselect});
        pickFromFinder(QStringLiteral("frmProblemFindID"), QStringLiteral("ProblemCodes"), QStringLiteral("ProblemCodeID"));
        break;
    }
    case Pick::ProcedureFinder:
        pickFromFinder(QStringLiteral("frmProcedureFindID"), QStringLiteral("ProcedureCodes"),
                       QStringLiteral("ProcedureCodeID"));
        break;
    default: break;
    }
}

} // namespace tavrel

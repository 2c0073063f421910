/*
 * Lets the user edit the codes of one list by showing each with its description, and keeps
 * RuleParmsList, the text form of the list, in step with the grid. ParmsType selects a row of a
 * static table that gives the lookup query and the way a new code is picked. Opening the screen, a
 * completed add and a confirmed delete all rebuild the grid from RuleParmsList, so a change to the
 * grid must be written to that text before the rebuild. The caller sets ParmsType and
 * RuleParmsList before ShowModal and reads RuleParmsList afterwards.
 */
#include "rules/setup/frmRuleParmsList.h"

#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "rules/frmRuleParmsTaskResults.h"
#include "rules/setup/modRuleFieldCatalogue.h"
#include "rules/setup/modRulePickers.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kListModule = QStringLiteral("frmRuleParmsList");

// How cmdAdd_Click obtains a new code. Hospital differs from List only in its query, which needs
// bound values and so is built in the handler instead of coming from pickSql.
enum class Add { List, ProblemFinder, ProcedureFinder, TaskResults, Hospital };

// Serves as both the lookup and the pick query. The union adds a 'none' row that is not in the
// table, and SortSequence is selected because the order by of a union can only use its output
// columns.
#define O2_MODES                                                                                                     \
    "select O2DeliveryModeID As Code, Description,  SortSequence from o2deliverymodes where active = 1  and "       \
    "O2DeliveryModeID not in ('DCO2','Discontinued') union select 'none' as Code, 'None' as Description , 0 as "    \
    "SortSequence  order by SortSequence, Description"
// The family is pasted in as a column name by joining string literals, so it must be a literal:
// "Infants" gives "where Infants = 1 and Active = 1".
#define CLASSIFIERS(family)                                                                                          \
    "Select CodeClassifierId as Code, Description as Description from CodeClassifiers where " family                 \
    " = 1 and Active = 1 order by Description "

// A kind of list: where its codes are described, and how a code is added.
struct ListType {
    // Must be written in lower case, because listType lowers only the name it is given and then
    // compares exactly.
    std::vector<const char*> keys;
    const char* lookupSql;   // every code the list may hold, with its description
    Add add;
    // The message and label are used by the List and Hospital ways of adding; the finders and the
    // task-result chooser leave them null.
    const char* message = nullptr;
    const char* label = nullptr;
    // Needed when add is List, and read in no other case.
    const char* pickSql = nullptr;
    // The column handed to the picker as its list field. It differs from the default where the
    // pick query does not rename its column, as with the general medications and CodeDescription.
    const char* listField = "Description";
};

// Each lookupSql must return the code first and the description second, since they are read by
// position. Whether it filters on Active decides what happens to a listed code that was later made
// inactive: the gender lookup has no filter, so the code stays, while the environment lookup has
// one, so the code is reported and dropped. Pick queries must name their code column Code.
const ListType kListTypes[] = {
    {{"gendercodeid"}, "select GenderCodeID as Code, GenderName as Description from gendercodes", Add::List,
     "Select a gender.", "Gender:",
     "Select GenderCodeID as Code, GenderName as Description from GenderCodes where active = 1 order by GenderName "},
    {{"hospitalidtransferedfrom"}, "select HospitalID as Code, Name as Description from Hospitals", Add::Hospital,
     "Select a hospital", "Hospital:"},
    {{"dischargedispositioncodeid"},
     "select DischargeDispositionCodeID as Code, DispositionDescription as Description from DischargeDispositionCodes "
     "where Active = 1",
     Add::List, "Select a Discharge Disposition", "Disposition:",
     "select DischargeDispositionCodeID as Code, DispositionDescription as Description from DischargeDispositionCodes "
     "where Active = 1 order by SortOrder, DispositionDescription"},
    {{"tempenvid", "environment"},
     "select Code, CodeDescription as Description from NursingFlowSheetCodes where CodeType='TempEnv' and Active = 1",
     Add::List, "Select an environment", "Environment:",
     "select Code, CodeDescription as Description from NursingFlowSheetCodes where CodeType='TempEnv' and Active = 1 "
     "order by SortSequence, CodeDescription"},
    {{"maternalriskfactorsid", "maternalriskfactors"},
     "select MaternalRiskFactorsID as Code, Description from MaternalRiskFactors where Active = 1", Add::List,
     "Select a Maternal Risk Factor", "Risk:",
     "select MaternalRiskFactorsID as Code, Description from MaternalRiskFactors where Active = 1 order by Description"},
    {{"maternalriskclassifierid"}, CLASSIFIERS("MaternalRiskFactors"), Add::List, "Select a classifier.",
     "Classifier:", CLASSIFIERS("MaternalRiskFactors")},
    {{"maternalmedicationid"},
     "select MaternalMedicationsId as Code, Description from MaternalMedications where Active = 1", Add::List,
     "Select a medication.", "Medication:",
     "select MaternalMedicationsID as Code, Description from MaternalMedications where Active = 1 order by Description"},
    {{"maternalmedicationclassifierid"}, CLASSIFIERS("MaternalMedications"), Add::List, "Select a classifier.",
     "Classifier:", CLASSIFIERS("MaternalMedications")},
    {{"medicationnow", "medicationever", "generalmedicationid"},
     "select Code, CodeDescription As Description from MedicationCodesGeneral", Add::List,
     "Select a medication type.", "Medication Type:", "Select * from MedicationCodesGeneral Order by CodeDescription ",
     "CodeDescription"},
    {{"deliverymode", "newmode", "currento2mode"}, O2_MODES, Add::List, "Select a delivery mode", "Delivery Mode:",
     O2_MODES},
    {{"procedurecodeid", "procedure"}, "select procedureCodeID as Code, Description from ProcedureCodes",
     Add::ProcedureFinder},
    {{"taskresult"},
     "select TaskResultCodeID as Code, TaskResultDescription as Description from taskresultcodes where TaskCodeID = $1",
     Add::TaskResults},
    {{"problemcodeid", "diagnosisnow", "diagnosisever"},
     "select ProblemCodeID as Code, Description as Description from ProblemCodes", Add::ProblemFinder},
    {{"diagnosiscodeclassifierid"}, CLASSIFIERS("ProblemCodes"), Add::List, "Select a classifier.", "Classifier:",
     CLASSIFIERS("ProblemCodes")},
    {{"medicationcodeclassifierid"}, CLASSIFIERS("MedicationCodes"), Add::List, "Select a classifier.",
     "Classifier:", CLASSIFIERS("MedicationCodes")},
    {{"procedurecodeclassifierid"}, CLASSIFIERS("ProcedureCodes"), Add::List, "Select a classifier.", "Classifier:",
     CLASSIFIERS("ProcedureCodes")},
    {{"infantclassifierid"}, CLASSIFIERS("Infants"), Add::List, "Select a classifier.", "Classifier:",
     CLASSIFIERS("Infants")},
};

#undef O2_MODES
#undef CLASSIFIERS

// Finds the row whose keys contain the name in any letter case, so "GenderCodeID" matches
// "gendercodeid". Returns null for an unlisted name, which callers must check; the pointer refers
// to static data and stays valid.
const ListType* listType(const QString& parmsType) {
    const QString key = parmsType.toLower();
    for (const ListType& type : kListTypes)
        for (const char* name : type.keys)
            if (key == QLatin1String(name)) return &type;
    return nullptr;
}

} // namespace

frmRuleParmsList::frmRuleParmsList(QString taskCodeID, QWidget* parent)
    : Screen(parent), mTaskCodeID(std::move(taskCodeID)) {
    setObjectName(kListModule);
    setWindowTitle(QStringLiteral("Codes List"));
    Label1 = createControl<QLabel>("Label1", QStringLiteral("Codes"));
    grdParmsList = createControl<DataGrid>("grdParmsList");
    DataGrid::Column code;
    code.caption = QStringLiteral("Code");
    code.width = 120;
    DataGrid::Column description;
    description.caption = QStringLiteral("Description");
    description.width = 320;
    // Column 0 must stay the code, because addCode and WriteListFromRecordset read it by that
    // index.
    grdParmsList->setColumns({code, description});
    // The grid's row order is the order in which codes are written back, so sorting by a heading
    // is turned off.
    grdParmsList->setSortOnHeadClick(false);
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("Add"));
    cndDelete = createControl<QPushButton>("cndDelete", QStringLiteral("Delete"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(grdParmsList, 1);
    layout->addLayout(createButtonRow({cmdAdd, cndDelete, cmdClose}));
    resize(520, 380);
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cndDelete, &QPushButton::clicked, this, [this] { cndDelete_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

// Fills the grid before the screen appears, so ParmsType and RuleParmsList must already be set.
int frmRuleParmsList::ShowModal() {
    Form_Activate();
    return ui().ShowModal(*this);
}

void frmRuleParmsList::Form_Activate() {
    RunGuarded(kListModule, QStringLiteral("Form_Activate"), [this] { SetupCodesRecordset(); });
}

void frmRuleParmsList::SetupCodesRecordset() {
    const ListType* type = listType(ParmsType);
    QHash<QString, QString> descriptions;   // by lower-case code: codes compare without regard to case
    // Only a query with a $ placeholder gets the task code bound; the task-result lookup is the
    // one that has it.
    if (type) {
        const QVariantList values =
            QString::fromLatin1(type->lookupSql).contains(u'$') ? QVariantList{mTaskCodeID} : QVariantList{};
        PgResult codes = DE1().CNN1.exec(QString::fromLatin1(type->lookupSql), values);
        for (int i = 0; i < codes.rows(); ++i) descriptions.insert(codes.text(i, 0).toLower(), codes.text(i, 1));
    }
    std::vector<DataGrid::Row> rows;
    for (const QString& code : SplitCodes(RuleParmsList)) {
        const auto found = descriptions.constFind(code.toLower());
        if (found == descriptions.constEnd()) {
            MsgBox(QStringLiteral("It appears that this code was deleted: ") + code +
                       QStringLiteral(".  It will be ignored."),
                   vbOKOnly);
            // The code is left out of the grid only. RuleParmsList still holds it until the next
            // WriteListFromRecordset, which an add through addCode, a delete or Close performs.
            continue;
        }
        // Keeps the code in the letter case of the list, not that of the table.
        rows.push_back({code, *found});
    }
    grdParmsList->setRows(std::move(rows));
    // Each rebuild moves the selection back to the first row, so Delete has a target at once
    // unless the list is empty.
    if (grdParmsList->rowCount() > 0) grdParmsList->setCurrentRow(0);
}

// Rebuilds the text from the grid rows alone, in their order: rows A and B become "('A','B')".
// Anything not in the grid is lost from the list.
void frmRuleParmsList::WriteListFromRecordset() {
    QStringList codes;
    for (int r = 0; r < grdParmsList->rowCount(); ++r) codes << grdParmsList->value(r, 0).toString();
    RuleParmsList = JoinCodes(codes);
}

// Trims the code, then refuses an apostrophe or a duplicate with a message. With "ABC" listed, "
// abc " is trimmed to "abc" and refused, since letter case is ignored.
bool frmRuleParmsList::addCode(const QString& chosen) {
    const QString code = chosen.trimmed();
    // The list format has no way to carry an apostrophe inside a code.
    if (code.contains(u'\'')) {
        MsgBox(QStringLiteral("ID cannot contain the apostrophe (') character."), vbOKOnly,
               QStringLiteral("Error Message"));
        return false;
    }
    for (int r = 0; r < grdParmsList->rowCount(); ++r) {
        if (grdParmsList->value(r, 0).toString().compare(code, Qt::CaseInsensitive) == 0) {
            MsgBox(QStringLiteral("This code is already on the list."), vbOKOnly);
            return false;
        }
    }
    // The description stays blank here because the caller's SetupCodesRecordset looks it up. The
    // row has to be in the grid before the list is written from it.
    grdParmsList->appendRow({code, QString()});
    WriteListFromRecordset();
    return true;
}

// Picks a code in the way the list type asks for, then rebuilds the grid. A cancelled pick or a
// refused code returns early and leaves the grid and the list as they were; an unknown list type
// does nothing.
void frmRuleParmsList::cmdAdd_Click() {
    RunGuarded(kListModule, QStringLiteral("cmdAdd_Click"), [this] {
        const ListType* type = listType(ParmsType);
        if (!type) return;
        switch (type->add) {
        case Add::List:
        case Add::Hospital: {
            std::optional<QVariant> chosen;
            // The query searches the list text for the code with its apostrophes, so a whole code
            // must match: 'H1' is not found in "('H10','H2')".
            if (type->add == Add::Hospital) {
                // The site's own hospital is never offered; an inactive one only when listed already.
                chosen = PickOneValue(QString::fromLatin1(type->message), QStringLiteral("Select an option"),
                                      QString::fromLatin1(type->label),
                                      QStringLiteral("SELECT HospitalID as Code, Name as Description from Hospitals "
                                                     "where HospitalID <> $1 AND (Active = 1 OR position(concat('''', "
                                                     "HospitalID, '''') in $2) > 0) order by Name"),
                                      {gOrgID, RuleParmsList}, QStringLiteral("Description"), QStringLiteral("Code"));
            } else {
                chosen = PickOneValue(QString::fromLatin1(type->message), QStringLiteral("Select an option"),
                                      QString::fromLatin1(type->label), QString::fromLatin1(type->pickSql), {},
                                      QString::fromLatin1(type->listField), QStringLiteral("Code"));
            }
            if (!chosen) return;
            if (!addCode(chosen->toString())) return;
            break;
        }
        case Add::ProblemFinder:
        case Add::ProcedureFinder: {
            const QString chosen = PickFromFinder(type->add == Add::ProblemFinder ? QStringLiteral("frmProblemFindID")
                                                                                  : QStringLiteral("frmProcedureFindID"));
            // The finder returns plain text, so blank text stands for no choice.
            if (chosen.trimmed().isEmpty()) return;
            if (!addCode(chosen)) return;
            break;
        }
        case Add::TaskResults: {
            // The chooser works on the whole list rather than returning one code, so this case
            // does not go through addCode and its checks.
            frmRuleParmsTaskResults chooser(mTaskCodeID, RuleParmsList);
            chooser.Form_Load();
            ui().ShowModal(chooser);
            break;
        }
        }
        // Fills in the description of the added code and shows the list as RuleParmsList now has
        // it.
        SetupCodesRecordset();
    });
}

void frmRuleParmsList::cndDelete_Click() {
    RunGuarded(kListModule, QStringLiteral("cndDelete_Click"), [this] {
        const int row = grdParmsList->currentRow();
        // An empty list has nothing to delete.
        if (row < 0) return;
        if (MsgBox(QStringLiteral("Are you sure you want to delete this?"), vbYesNo,
                   QStringLiteral("Confirm Delete")) == vbNo)
            return;
        grdParmsList->removeRow(row);
        // Must come before the rebuild, which reads RuleParmsList and would otherwise bring the
        // deleted row back.
        WriteListFromRecordset();
        SetupCodesRecordset();
    });
}

void frmRuleParmsList::cmdClose_Click() {
    RunGuarded(kListModule, QStringLiteral("cmdClose_Click"), [this] {
        // Adds through addCode and deletes are already in RuleParmsList; this write also removes
        // codes that were dropped as not found, even if the user changed nothing.
        WriteListFromRecordset();
        Unload(QDialog::Accepted);
    });
}

} // namespace tavrel

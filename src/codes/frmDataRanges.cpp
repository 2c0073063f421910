/*
 * Maintains the limit rows of ValueRanges, one table at a time. Choosing a table reads its
 * measurable columns from the server's catalogue into mNumericColumns, then opens the
 * organisation's rows for that table in the record set that DE1 holds. At security level 2 and
 * above the rows are matched to the columns before the grid is sorted and bound. Editing moves
 * that record set to the chosen grid row, shows the detail screen and binds again. Since the
 * record set belongs to DE1 and outlives the screen, a failed choice and the destructor both close
 * it.
 */
#include "codes/frmDataRanges.h"

#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "core/modValueRanges.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/NameMap.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "shell/modCallForms.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmDataRanges");
const QString kCommand = QStringLiteral("ValueRanges");

// The numeric types of the catalogue that hold a measured value: whole
// numbers and floating point (the server's names for int, bigint, smallint,
// real and float).
const QStringList kNumericTypes = {QStringLiteral("bigint"), QStringLiteral("real"), QStringLiteral("double precision"),
                                   QStringLiteral("integer"), QStringLiteral("smallint")};

// Keys, links and values no one sets limits for, in whatever table they occur.
QStringList names(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* n : list) out.append(QString::fromLatin1(n));
    return out;
}

// Letter case does not matter in this list: cmbTables_Click lowers these names and the query
// lowers the catalogue's before comparing them.
const QStringList kExcludedColumns = names({
    "PatientID", "AdmitID", "Revision", "NrsBloodGasesID", "NrsVitalsID", "L1Electrolytes", "L2Electrolytes",
    "L3Electrolytes", "L2Protein", "L3Protein", "LipidsPercentage", "NextExamIn", "ReminderIDFullfilled",
    "ReminderIDGenerated", "InfantO2TherapyRunID", "InfantO2TherapyRunDetailsID", "NrsVitals1ID", "ArtSyst", "ArtDias",
    "ArtMean", "UACSyst", "UACDias", "UACMean", "CuffSyst", "CuffDias", "CuffMean", "NrsWoundsID"});

const char* const kLimitColumns[] = {"CriticalLowerLimit", "WarningLowerLimit", "WarningUpperLimit", "CriticalUpperLimit"};

// One limit that is not null is enough. A limit of 0 counts as set, so a row holding just that is
// kept by reconcile.
bool hasLimits(Recordset& rs) {
    return std::any_of(std::begin(kLimitColumns), std::end(kLimitColumns),
                       [&](const char* c) { return !rs[c].isNull(); });
}

} // namespace

// Gives seven tables with the nursing flowsheet enabled and thirteen without it. The spelling
// matters beyond display: the chosen text is stored in RangeTableName and used to find the rows
// again.
QStringList frmDataRanges::tableList(bool nursingFlowsheetEnabled) {
    QStringList tables = names({"CBC", "Bili", "EyeExam", "LFTs", "NeoProfile", "NrsBloodGases", "Urinalysis"});
    // The nursing flowsheet keeps its own limits for its tables.
    if (!nursingFlowsheetEnabled)
        tables += names({"ABs", "FluidNutrition", "Transfusions", "Vitals", "InfantO2TherapyRunDetails",
                         "InfantO2TherapyRuns"});
    tables.sort(Qt::CaseInsensitive);
    return tables;
}

frmDataRanges::frmDataRanges(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Data Field Limits"));
    auto* heading = new QLabel(QStringLiteral("Data Field Limits"), this);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    cmbTables = createControl<QComboBox>("cmbTables");
    grdColumns = createControl<DataGrid>("grdColumns");
    grdColumns->setReadOnly(true);
    grdColumns->setMinimumSize(760, 320);
    cmdPrint = createControl<QPushButton>("cmdPrint", QStringLiteral("Print Grid"));
    cmdEdit = createControl<QPushButton>("cmdEdit", QStringLiteral("Edit"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    createHelpButton();

    // The captions, the field names and this count run in parallel by index, so a new column needs
    // an entry in both arrays and a larger count. The settings by number below shift with the
    // order as well.
    std::vector<DataGrid::Column> columns(9);
    const char* const captions[] = {"OrgID", "RangeTableName", "Column Name", "Critical Lower Limit",
                                    "Warning Lower Limit", "Warning Upper Limit", "Critical Upper Limit", "UpdatedBy",
                                    "UpdatedOn"};
    const char* const fields[] = {"OrgID", "RangeTableName", "RangeColumnName", "CriticalLowerLimit",
                                  "WarningLowerLimit", "WarningUpperLimit", "CriticalUpperLimit", "UpdatedBy",
                                  "UpdatedOn"};
    for (size_t c = 0; c < columns.size(); ++c) {
        columns[c].caption = QString::fromLatin1(captions[c]);
        columns[c].dataField = QString::fromLatin1(fields[c]);
    }
    // OrgID and RangeTableName are the same in each listed row, because the query selects on both.
    columns[0].visible = columns[1].visible = false;
    // The platelet column of CBC is named Pit.
    columns[2].shownAs = {{QStringLiteral("pit"), QStringLiteral("Plt")}, {QStringLiteral("Pit"), QStringLiteral("Plt")}};
    columns[8].format = QStringLiteral("M/d/yy HH:mm:ss");
    grdColumns->setColumns(std::move(columns));

    // The activated signal comes from a user's choice only, so the setCurrentIndex calls in
    // Form_Load and forgetChoice start no query.
    connect(cmbTables, &QComboBox::activated, this, [this](int) { cmbTables_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(labelledRow(new QLabel(QStringLiteral("Table:"), this), cmbTables));
    layout->addWidget(grdColumns, 1);
    layout->addLayout(createButtonRow({cmdPrint, cmdEdit, cmdClose}));
    // Must follow the creation of the controls, as it fills cmbTables and may disable cmdEdit.
    Form_Load();
}

frmDataRanges::~frmDataRanges() {
    // Form_Unload: the command selects nothing until the screen opens again.
    NamedCommand& command = DE1().Commands(kCommand);
    Recordset& rs = command.recordset();
    if (rs.isOpen()) {
        // An unfinished edit is dropped, not stored, before the record set is closed.
        if (rs.EditMode() != adEditNone) rs.CancelUpdate();
        rs.setSort(QString());
        rs.Close();
    }
    command.CommandText = QStringLiteral("select * from ValueRanges where RangeTableName = ''");
}

Recordset& frmDataRanges::ranges() const { return DE1().rs(kCommand); }

void frmDataRanges::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        mNumericColumns = std::make_unique<Recordset>();
        mNumericColumns->setActiveConnection(&DE1().CNN1);
        // While this is false cmbTables_Click returns at once, so filling the list cannot be taken
        // for a choice.
        mListFilled = false;
        cmbTables->clear();
        cmbTables->addItems(tableList(gNursingFlowsheetEnabled));
        // Adding items to an empty combo box selects the first one. Clearing the selection leaves
        // the user to choose and the grid empty until then.
        cmbTables->setCurrentIndex(-1);
        mListFilled = true;
        // The counterpart of the test in cmbTables_Click: level 1 only views, level 2 edits and
        // has the rows reconciled.
        if (gSecurityLevel <= 1) cmdEdit->setEnabled(false);
    });
}

void frmDataRanges::cmbTables_Click() {
    if (!mListFilled || cmbTables->currentIndex() < 0) return;
    RunGuarded(kModule, QStringLiteral("cmbTables_Click"), [this] {
        // A choice cut short (the server lost) lists no table: the grid never
        // shows the last table's rows as the new one's.
        bool listed = false;
        // The guard runs on each way out of the block, a thrown error included. The flag is
        // declared before it because the guard reads it by reference when the block ends.
        const auto forget = qScopeGuard([&] {
            if (!listed) forgetChoice();
        });
        mTableName = cmbTables->currentText();
        Recordset& columns = *mNumericColumns;
        if (columns.isOpen()) columns.Close();
        // The type and column lists are this screen's own constants; the table is bound. A
        // column the server computes holds no measured value.
        const auto literals = [](const QStringList& names) {
            QStringList quoted;
            // For example, LipidsPercentage becomes 'lipidspercentage', which is the form
            // lower(column_name) yields in the query.
            for (const QString& n : names) quoted.append(u'\'' + n.toLower() + u'\'');
            return quoted.join(QStringLiteral(", "));
        };
        // The server folds unquoted names to lower case, hence lower($1): CBC is looked up as cbc.
        // Only the two constant lists are put in through arg; $1 stays in the text for the bound
        // table name.
        columns.Open(QStringLiteral("select column_name from information_schema.columns where table_schema = "
                                    "any(current_schemas(false)) and table_name = lower($1) and data_type in (%1) and "
                                    "lower(column_name) not in (%2) and is_generated = 'NEVER' "
                                    "order by ordinal_position")
                         .arg(literals(kNumericTypes), literals(kExcludedColumns)),
                     {mTableName});
        Recordset& rs = ranges();
        if (rs.isOpen()) rs.Close();
        DE1().Execute(kCommand, QStringLiteral("select * from ValueRanges where OrgID = $1 and RangeTableName = $2"),
                      {gOrgID, mTableName});
        // Viewing users see the rows as they stand; only maintenance adds or removes any.
        if (gSecurityLevel >= 2) reconcile(mTableName);
        // Sorted after reconcile, so the rows added there are already in the set when the order is
        // applied and the grid bound.
        rs.setSort(QStringLiteral("RangeColumnName"));
        bindGrid();
        // Set last, so an error in any step above makes the guard clear the choice.
        listed = true;
    });
}

void frmDataRanges::forgetChoice() noexcept {
    // Choosing the table again lists it whole. Runs while the failure is on its
    // way to the user, so nothing of it may fail in turn.
    mTableName.clear();
    cmbTables->setCurrentIndex(-1);
    grdColumns->clear();
    // The function is noexcept, so an exception that leaves it ends the program. Calls that can
    // raise a RuntimeError, the lookup of the record set included, belong inside this try.
    try {
        Recordset& rs = ranges();
        if (!rs.isOpen()) return;
        if (rs.EditMode() != adEditNone) rs.CancelUpdate();
        rs.Close();
    } catch (const RuntimeError&) {
        // The record set is reopened by the next choice.
    }
}

// Works in two passes: the first adds a row for each qualifying column that has none, the second
// deletes rows without limits whose column no longer qualifies. It needs both record sets freshly
// opened, with mNumericColumns still on its first record.
void frmDataRanges::reconcile(const QString& table) {
    Recordset& rs = ranges();
    Recordset& columns = *mNumericColumns;
    QStringList numeric;
    // The names are copied to a list first, because both passes search them and the record set is
    // walked only once.
    for (; !columns.eof(); columns.MoveNext())
        numeric.append(NameMap::schema().cased(columns["column_name"].toString()));
    for (const QString& column : numeric) {
        bool found = false;
        // The count is read again on each turn, so rows added for earlier columns are searched
        // too. With no rows yet the loop is skipped and the column gets its row.
        for (long place = 0; place < rs.RecordCount() && !found; ++place)
            found = rs.valueAt(place, rs.fieldIndex(QStringLiteral("RangeColumnName")))
                        .toString()
                        .compare(column, Qt::CaseInsensitive) == 0;
        if (found) continue;
        // The four limits are not filled in here. If columns a and b have rows and c has none,
        // only c gets a new one, ready for the user to edit.
        rs.AddNew();
        rs["OrgID"] = gOrgID;
        rs["RangeTableName"] = table;
        rs["RangeColumnName"] = column;
        rs["UpdatedBy"] = gUserID;
        // The server's clock is used, so the stamps do not depend on the workstation's time.
        rs["UpdatedOn"] = GetServerDateTime();
        rs.Update();
    }
    // A column that no longer qualifies loses an empty row; stored limits stay until a user removes them.
    if (rs.RecordCount() == 0) return;
    Connection& cn = DE1().CNN1;
    for (rs.MoveFirst(); !rs.eof(); rs.MoveNext()) {
        const QString column = rs["RangeColumnName"].toString();
        const bool qualifies = std::any_of(numeric.begin(), numeric.end(), [&](const QString& n) {
            return n.compare(column, Qt::CaseInsensitive) == 0;
        });
        // A row for an excluded column goes when its four limits are null, but stays if, say, only
        // CriticalUpperLimit holds a value.
        if (qualifies || hasLimits(rs)) continue;
        // Each row has its own transaction, so its audit entry and its deletion are stored
        // together or not at all. A later failure leaves rows already committed deleted.
        cn.BeginTrans();
        try {
            // Written before the deletion, while the record set still stands on the row to be
            // audited.
            Audit_Insert_Or_Delete(rs, QStringLiteral("ValueRanges"), 0, QStringLiteral("del"), QString());
            rs.Delete();
            cn.CommitTrans();
        } catch (...) {
            // A transaction that has already ended is not rolled back again, so the first error is
            // the one passed on. It then reaches the guard in cmbTables_Click, which empties the
            // list.
            if (cn.inTransaction()) cn.RollbackTrans();
            throw;
        }
    }
}

void frmDataRanges::bindGrid() {
    Recordset& rs = ranges();
    grdColumns->bindRecordset(rs);
    // Selecting the first row gives Edit a row to work on straight away.
    if (grdColumns->rowCount() > 0) grdColumns->setCurrentRow(0);
}

void frmDataRanges::cmdEdit_Click() {
    RunGuarded(kModule, QStringLiteral("cmdEdit_Click"), [this] {
        Recordset& rs = ranges();
        // Covers both cases with nothing to edit: no table chosen yet, and a table without rows.
        if (!rs.isOpen() || rs.RecordCount() == 0) {
            MsgBox(QStringLiteral("You must first select a data point to edit"), vbOKOnly);
            return;
        }
        const int row = grdColumns->currentRow();
        // The grid's selection and the record set's position are separate, so the bookmark carries
        // the chosen row over before the detail screen opens. Without a selected row or a bookmark
        // the record set stays where it is.
        if (row >= 0) {
            const QVariant mark = grdColumns->rowBookmark(row);
            if (!mark.isNull()) rs.setBookmark(mark);
        }
        ShowRegisteredScreen(QStringLiteral("frmDataRangesDetail"));
        // Binding again shows what the detail screen may have changed, and the selection is
        // restored by row number. If row 4 was selected and only rows 0 to 3 remain, it is not
        // restored.
        const int keep = grdColumns->currentRow();
        grdColumns->bindRecordset(rs);
        if (keep >= 0 && keep < grdColumns->rowCount()) grdColumns->setCurrentRow(keep);
    });
}

void frmDataRanges::cmdPrint_Click() {
    RunGuarded(kModule, QStringLiteral("cmdPrint_Click"), [this] {
        // Only the orientation changes; the grid's present margins are passed back as they are.
        grdColumns->setPrintLayout(QPageLayout::Landscape, grdColumns->printMargins());
        grdColumns->Print(QStringLiteral("Data Field Limits"));
    });
}

void frmDataRanges::cmdClose_Click() {
    RunGuarded(kModule, QStringLiteral("cmdClose_Click"), [this] {
        // With range checking on, the limits are loaded again before the screen closes, so that
        // checks do not go on with the values from before the edits. If loading throws, Unload is
        // not reached.
        if (gRangeChecking) LoadValueRanges();
        Unload();
    });
}

} // namespace tavrel

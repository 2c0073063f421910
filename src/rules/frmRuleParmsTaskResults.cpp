/*
 * Offers result codes as tickable grid rows and hands the ticked ones back as a quoted list in
 * brackets. Form_Load first fills the grid through LoadNewResults and then ticks the codes found
 * in the caller's list, because a tick needs its row to exist. cmdClose_Click walks the rows,
 * rebuilds the list and assigns it through mRuleParmsList. That member is a reference to the
 * caller's string, so the string has to outlive the screen.
 */
#include "rules/frmRuleParmsTaskResults.h"

#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kResultsModule = QStringLiteral("frmRuleParmsTaskResults");
// These are positions in the list given to setColumns and in the rows LoadNewResults builds, so
// the three must change together.
enum ResultsColumn { kResultSelect, kResultDescription, kResultID };

} // namespace

frmRuleParmsTaskResults::frmRuleParmsTaskResults(const QString& taskCodeID, QString& ruleParmsList, QWidget* parent)
    : Screen(parent), mTaskCodeID(taskCodeID), mRuleParmsList(ruleParmsList) {
    setObjectName(kResultsModule);
    setWindowTitle(QStringLiteral("Task Result Codes Select"));
    Label1 = createControl<QLabel>("Label1", QStringLiteral("Results"));
    grdResults = createControl<DataGrid>("grdResults");
    DataGrid::Column select;
    select.caption = QStringLiteral("Select");
    select.width = 50;
    select.checkBox = true;
    DataGrid::Column description;
    description.caption = QStringLiteral("Description");
    description.width = 300;
    DataGrid::Column resultID;
    resultID.caption = QStringLiteral("ResultID");
    resultID.width = 70;
    grdResults->setColumns({select, description, resultID});
    // The list written on Close follows the row order, so a sort by the user would reorder the
    // codes.
    grdResults->setSortOnHeadClick(false);
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(grdResults, 1);
    layout->addLayout(createButtonRow({cmdClose}));
    resize(460, 360);
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

void frmRuleParmsTaskResults::Form_Load() {
    bool loaded = false;
    try {
        LoadNewResults();
        loaded = true;
    } catch (const RuntimeError& e) {
        // While a lab transfer is active the failure is left in the interface error globals and
        // the screen unloads, without going through ReportScreenError.
        if (gLabTransferActive) {
            gInterfaceErrorFlag = true;
            gInterfaceErrorText = QStringLiteral("CRITICAL ERROR - ") + QString::number(e.number()) +
                                  QStringLiteral(" - ") + e.description() + QStringLiteral(" ") + kResultsModule +
                                  QStringLiteral(" LoadNewResults");
            Unload();
            return;
        }
        ReportScreenError(e, kResultsModule, QStringLiteral("LoadNewResults"));
    }
    if (!loaded) return;

    QString list = mRuleParmsList;
    // Strips the list down to bare codes: "('3','7')" becomes "3,7".
    list.remove(u'\'').remove(u'(').remove(u')');
    if (list.isEmpty()) return;
    for (const QString& code : list.split(u',')) {
        if (code.isEmpty()) continue;
        // The grid holds the codes as numbers, so the text is converted before the lookup.
        const int row = grdResults->findRow(kResultID, code.trimmed().toLongLong());
        if (row >= 0) {
            // Loaded rows start at 0, and Close takes a non-null value other than 0 as ticked.
            grdResults->setValue(row, kResultSelect, -1);
        } else {
            MsgBox(QStringLiteral("It appears that this code was deleted: ") + code +
                       QStringLiteral(".  It will be ignored."),
                   vbOKOnly, QString::fromLatin1(kDefaultTitle));
        }
    }
}

void frmRuleParmsTaskResults::LoadNewResults() {
    PgResult codes = DE1().CNN1.exec(QStringLiteral("select TaskResultDescription, TaskResultCodeID from "
                                                    "TaskResultCodes where TaskCodeID = $1 order by SortOrder"),
                                     {mTaskCodeID});
    std::vector<DataGrid::Row> rows;
    for (int i = 0; i < codes.rows(); ++i) {
        const QString description = codes.text(i, 0);
        // The working list holds descriptions of up to 50 characters.
        if (description.size() > 50) raiseError(err::Overflow);
        rows.push_back({0, description, codes.value(i, 1).toLongLong()});
    }
    grdResults->setRows(std::move(rows));
}

void frmRuleParmsTaskResults::cmdClose_Click() {
    RunGuarded(kResultsModule, QStringLiteral("cmdClose"), [this] {
    QString text;
    for (int row = 0; row < grdResults->rowCount(); ++row) {
        const QVariant tick = grdResults->value(row, kResultSelect);
        if (!tick.isNull() && tick.toInt() != 0)
            text += QStringLiteral("'") + grdResults->value(row, kResultID).toString() + QStringLiteral("',");
    }
    // Two ticks give "'3','7',", which loses its last comma and gains brackets. With no tick the
    // text stays empty and gets no brackets.
    if (text.endsWith(u',')) text.chop(1);
    if (!text.isEmpty()) text = QStringLiteral("(") + text + QStringLiteral(")");
    mRuleParmsList = text;
    Unload();
    });
}

} // namespace tavrel

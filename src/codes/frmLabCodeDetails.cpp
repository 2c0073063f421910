/*
 * Edits the LOINC code and the panel memberships of the lab result column that is current in the
 * LabCodes recordset. The grid is filled with every panel first and the stored memberships are
 * ticked afterwards, with mPanelIDs running in step with the grid rows to tie a tick to its panel.
 * On saving, writeRow compares the ticks with the stored memberships, replaces these only if they
 * differ, and keeps a joined list of the panels on the row itself.
 */
#include "codes/frmLabCodeDetails.h"

#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/Recordset.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

namespace tavrel {

frmLabCodeDetails::frmLabCodeDetails(QWidget* parent)
    : CodeDetailEditor(QStringLiteral("frmLabCodeDetails"), QStringLiteral("Lab Code Detail"),
                       QStringLiteral("LabCodes"), QStringLiteral("QXLColumnDescriptions"), parent) {
    setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USER ID: ") + gUserID);
    // Held here until it is laid out, so that a screen whose row cannot be
    // read is freed whole.
    auto fieldsHeld = std::make_unique<QGridLayout>();
    QGridLayout* fields = fieldsHeld.get();
    txtLabName = addTextField(fields, "txtLabName", QStringLiteral("Lab Name:"), QStringLiteral("RelatedfrmLabsColumnName"), 50);
    // Shown only to identify the lab; writeRow does not write it back.
    txtLabName->setEnabled(false);
    txtLOINC = addTextField(fields, "txtLOINC", QStringLiteral("LOINC:"), QStringLiteral("LOINC"), 50);

    auto* panels = new QWidget(this);
    auto* panelLayout = new QVBoxLayout(panels);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(new QLabel(QStringLiteral("Lab Panels"), panels));
    grdLabPanels = createControl<QTableWidget>("grdLabPanels");
    grdLabPanels->setColumnCount(2);
    grdLabPanels->horizontalHeader()->hide();
    grdLabPanels->verticalHeader()->hide();
    grdLabPanels->horizontalHeader()->setStretchLastSection(true);
    grdLabPanels->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdLabPanels->setEnabled(canSave());
    panelLayout->addWidget(grdLabPanels);
    // The panels must be loaded before the memberships, which are matched against mPanelIDs. Each
    // step has its own guard, so an error is reported under the name of the step that failed.
    RunGuarded(objectName(), QStringLiteral("LoadLabPanels"), [this] { LoadLabPanels(); });
    RunGuarded(objectName(), QStringLiteral("GetLabPanels"), [this] { GetLabPanels(); });
    finishLayout(fieldsHeld.release(), panels);
    resize(520, 420);
}

void frmLabCodeDetails::LoadLabPanels() {
    // A fixed order keeps LabPanelResults the same from one save to the next.
    PgResult panels = DE1().CNN1.exec(QStringLiteral("select LabPanelID, Description from LabPanels order by LabPanelID"));
    grdLabPanels->setRowCount(panels.rows());
    // Cleared along with the resized grid, so that index i means the same panel in both.
    mPanelIDs.clear();
    for (int i = 0; i < panels.rows(); ++i) {
        mPanelIDs.append(panels.value(i, 0).toString());
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        tick->setCheckState(Qt::Unchecked);
        grdLabPanels->setItem(i, 0, tick);
        auto* description = new QTableWidgetItem(panels.value(i, 1).toString());
        description->setFlags(Qt::ItemIsEnabled);
        grdLabPanels->setItem(i, 1, description);
    }
    grdLabPanels->resizeColumnToContents(0);
    if (panels.rows() > 0) grdLabPanels->setCurrentCell(0, 0);
}

// Only sets ticks and never clears one, so it counts on LoadLabPanels having just left every row
// unticked.
void frmLabCodeDetails::GetLabPanels() {
    Recordset& rs = row();
    PgResult memberships = DE1().CNN1.exec(
        QStringLiteral("select LabPanelID from LabCodePanelDetail where QXLTableName = $1 and QXLColumnName = $2"),
        {rs["QXLTableName"].Value(), rs["QXLColumnName"].Value()});
    for (int i = 0; i < memberships.rows(); ++i) {
        // A membership of a panel that no longer exists is not shown.
        const QString id = memberships.value(i, 0).toString();
        for (int p = 0; p < mPanelIDs.size(); ++p)
            if (mPanelIDs[p].compare(id, Qt::CaseInsensitive) == 0) setPanelTicked(p, true);
    }
}

// The index must be that of a loaded row, from 0 to one below the size of mPanelIDs; outside that
// range the grid has no item to ask.
bool frmLabCodeDetails::isPanelTicked(int index) const {
    return grdLabPanels->item(index, 0)->checkState() == Qt::Checked;
}

void frmLabCodeDetails::setPanelTicked(int index, bool ticked) {
    grdLabPanels->item(index, 0)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Both lists are built in the order and spelling of mPanelIDs, so comparing them compares the
// sets. With panels A, B and C, memberships stored as c and a, and A and C ticked, both lists are
// A, C and nothing is written. A membership of a panel no longer loaded enters neither list; it
// goes when a real change replaces the memberships.
void frmLabCodeDetails::SaveLabCodePanels(Recordset& rs) {
    const QVariant table = rs["QXLTableName"].Value();
    const QVariant column = rs["QXLColumnName"].Value();
    Connection& cn = DE1().CNN1;
    // With no panel at all the stored list stays as it was.
    if (mPanelIDs.isEmpty()) {
        cn.exec(QStringLiteral("delete from LabCodePanelDetail where QXLTableName = $1 and QXLColumnName = $2"),
                {table, column});
        return;
    }
    QStringList ticked, stored;
    const PgResult memberships = cn.exec(
        QStringLiteral("select LabPanelID from LabCodePanelDetail where QXLTableName = $1 and QXLColumnName = $2"),
        {table, column});
    for (int p = 0; p < mPanelIDs.size(); ++p) {
        if (isPanelTicked(p)) ticked.append(mPanelIDs[p]);
        for (int m = 0; m < memberships.rows(); ++m)
            if (mPanelIDs[p].compare(memberships.text(m, 0), Qt::CaseInsensitive) == 0) {
                stored.append(mPanelIDs[p]);
                // One match is enough: a second would put the panel in the list twice and make
                // equal ticks look changed.
                break;
            }
    }
    // The ticks as shown: the memberships and their list stay as stored.
    if (ticked == stored) return;
    // The memberships are replaced as a whole, so the old ones must go before the ticked ones are
    // inserted.
    cn.exec(QStringLiteral("delete from LabCodePanelDetail where QXLTableName = $1 and QXLColumnName = $2"),
            {table, column});
    for (const QString& panel : ticked)
        cn.exec(QStringLiteral("insert into LabCodePanelDetail (QXLTableName, QXLColumnName, LabPanelID) values ($1, $2, $3)"),
                {table, column, panel});
    // Ticks on A and C are kept as "A, C", and no tick at all as null.
    rs["LabPanelResults"] = ticked.isEmpty() ? QVariant() : QVariant(ticked.join(QStringLiteral(", ")));
}

// The memberships are written straight through the connection, while the joined list and the LOINC
// code are only assigned to the row here; this method does not call Update itself.
void frmLabCodeDetails::writeRow(Recordset& rs) {
    SaveLabCodePanels(rs);
    // An emptied box is stored as null, not as an empty string.
    rs["LOINC"] = txtLOINC->text().isEmpty() ? QVariant() : QVariant(txtLOINC->text());
}

} // namespace tavrel

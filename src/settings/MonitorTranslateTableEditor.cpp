/*
 * Edits the monitor translate table in a grid that is loaded whole and written back whole. Adding
 * and deleting touch the grid alone; the database changes when Save has checked the access level
 * and every row. Saving deletes all stored rows and inserts those of the grid in one transaction,
 * so the grid must hold the complete table. The dialog closes after a successful save and stays
 * open with the typed rows otherwise.
 */
#include "settings/MonitorTranslateTableEditor.h"

#include "core/AccessLevels.h"
#include "core/CodeKeys.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tavrel {

namespace {
// The name under which the access level is looked up. It has the same text as kModule, which names
// the window and the source of errors, but serves another purpose.
const QString kFeature = QStringLiteral("MonitorTranslateTableEditor");
const QString kModule = QStringLiteral("MonitorTranslateTableEditor");
constexpr int kColumns = 3;
} // namespace

MonitorTranslateTableEditor::MonitorTranslateTableEditor(QWidget* parent) : QDialog(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Monitor Translate Table"));
    resize(620, 420);
    grdRows = new QTableWidget(0, kColumns, this);
    grdRows->setObjectName(QStringLiteral("grdRows"));
    grdRows->setHorizontalHeaderLabels({QStringLiteral("Monitor Code"), QStringLiteral("Description"),
                                        QStringLiteral("Tavrel Field")});
    grdRows->horizontalHeader()->setStretchLastSection(true);
    const auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // Buttons in a dialog are auto-default by nature, so Enter pressed while typing in the
        // grid could otherwise trigger one of them.
        b->setAutoDefault(false);
        return b;
    };
    cmdAdd = button("cmdAdd", "Add");
    cmdDelete = button("cmdDelete", "Delete");
    cmdSave = button("cmdSave", "Save");
    cmdClose = button("cmdClose", "Close");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdAdd, cmdDelete, cmdSave, cmdClose}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdRows);
    layout->addLayout(buttons);
    connect(cmdAdd, &QPushButton::clicked, this, &MonitorTranslateTableEditor::cmdAdd_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &MonitorTranslateTableEditor::cmdDelete_Click);
    connect(cmdSave, &QPushButton::clicked, this, [this] {
        // Errors that cmdSave_Click passes on are dealt with by this guard. The dialog is accepted
        // only when the rows were really stored.
        RunGuarded(kModule, QStringLiteral("cmdSave_Click"), [this] {
            if (cmdSave_Click()) accept();
        });
    });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

void MonitorTranslateTableEditor::ShowEditor() {
    RunGuarded(kModule, QStringLiteral("ShowEditor"), [this] { LoadRows(); });
    ui().ShowModal(*this);
}

// Replaces whatever the grid holds, unsaved edits included. The table widget owns the items and
// frees those it replaces.
void MonitorTranslateTableEditor::LoadRows() {
    // The column order must match the grid's, because cells are filled by position.
    const PgResult r = DE1().CNN1.exec(
        QStringLiteral("SELECT HISCode, Description, TargetField FROM MonitorTranslations ORDER BY HISCode"));
    grdRows->setRowCount(r.rows());
    for (int row = 0; row < r.rows(); ++row)
        for (int c = 0; c < kColumns; ++c) grdRows->setItem(row, c, new QTableWidgetItem(r.text(row, c)));
}

void MonitorTranslateTableEditor::cmdAdd_Click() {
    const int row = grdRows->rowCount();
    grdRows->insertRow(row);
    // Gives the new row real, empty items. The current cell then moves to the monitor code, the
    // one column that may not stay blank.
    for (int c = 0; c < kColumns; ++c) grdRows->setItem(row, c, new QTableWidgetItem);
    grdRows->setCurrentCell(row, 0);
}

void MonitorTranslateTableEditor::cmdDelete_Click() {
    // The current row is -1 when no cell is chosen, and then nothing happens.
    if (grdRows->currentRow() >= 0) grdRows->removeRow(grdRows->currentRow());
}

bool MonitorTranslateTableEditor::cmdSave_Click() {
    // Checked before anything else, so a user below level 2 gets the refusal rather than a
    // complaint about the rows.
    if (GetAccessLevel(kFeature, false, false, false) < 2) {
        RefuseByLevel(kFeature);
        return false;
    }
    // A monitor code is stored without the blanks around it.
    const auto cell = [this](int row, int column) {
        // A cell may have no item at all; it reads as empty text. Checks and inserts both go
        // through this reader, so what is checked is what is stored.
        const QTableWidgetItem* item = grdRows->item(row, column);
        if (!item) return QString();
        return column == 0 ? TypedCode(item->text()) : item->text().trimmed();
    };
    // All rows are checked before the transaction begins, so a refused grid leaves the table
    // untouched.
    for (int row = 0; row < grdRows->rowCount(); ++row) {
        if (cell(row, 0).isEmpty()) {
            MsgBox(QStringLiteral("Every row needs a monitor code."), vbOKOnly, QStringLiteral("Error"));
            grdRows->setCurrentCell(row, 0);
            return false;
        }
        // Letter case aside, as the code key reads them.
        for (int earlier = 0; earlier < row; ++earlier)
            if (SameCodeText(cell(earlier, 0), cell(row, 0))) {
                MsgBox(QStringLiteral("A monitor code is entered more than once."), vbOKOnly, QStringLiteral("Error"));
                grdRows->setCurrentCell(row, 0);
                return false;
            }
    }
    Connection& cn = DE1().CNN1;
    try {
        // The delete and the inserts belong together: without a common transaction, a failing
        // insert would leave the table with part of its rows.
        TransactionScope transaction(cn, QStringLiteral("monitor_translations"));
        cn.exec(QStringLiteral("DELETE FROM MonitorTranslations"));
        for (int row = 0; row < grdRows->rowCount(); ++row) {
            // Blank descriptions and fields are stored as null, not as empty text. The monitor
            // code needs no such step, being known to be filled.
            const auto orNull = [&](int column) { return cell(row, column).isEmpty() ? QVariant() : QVariant(cell(row, column)); };
            cn.exec(QStringLiteral("INSERT INTO MonitorTranslations (HISCode, Description, TargetField, UpdatedBy, "
                                   "UpdatedOn) VALUES ($1, $2, $3, $4, dbo.CVTGetDate())"),
                    {cell(row, 0), orNull(1), orNull(2), gUserID});
        }
        transaction.commit();
    } catch (const RuntimeError& e) {
        // The database may still see two codes as equal that the check above let through. That
        // case gets the same message and keeps the dialog open; other errors go on to the caller.
        if (!e.isUniqueViolation()) throw;
        MsgBox(QStringLiteral("A monitor code is entered more than once."), vbOKOnly, QStringLiteral("Error"));
        return false;
    }
    return true;
}

} // namespace tavrel

/*
 * Shows the outbound document types in a read-only grid and opens a modal editor on the chosen
 * one. The grid and the editor both work through DE1's record set named "InterfaceDocTypes":
 * RefillGrdDataTypes loads every row into it, while cmdEdit_Click narrows it to a single row
 * before the editor reads it. The full list must therefore be loaded again once the editor closes,
 * which also brings saved changes into the grid.
 */
#include "outbound/frmInterfaceDocTypesGrid.h"

#include "core/AccessLevels.h"
#include "core/DataGrid.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "outbound/frmInterfaceDocTypesEdit.h"
#include "platform/UiSeam.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Ends without a condition, so cmdEdit_Click can append its WHERE clause to the same text.
const QString kAllTypes = QStringLiteral("Select * from InterfaceDocTypes");

// 1440 twips make an inch, taken here as 96 pixels. Whole-number division drops the fraction: 1500
// gives 100 and 4000 gives 266.
int twips(int value) { return value * 96 / 1440; }

} // namespace

frmInterfaceDocTypesGrid::frmInterfaceDocTypesGrid(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmInterfaceDocTypesGrid"));
    setWindowTitle(QStringLiteral("Setup Outbound Document Types"));
    grdDocTypes = createControl<DataGrid>("grdDocTypes");
    grdDocTypes->setReadOnly(true);
    std::vector<DataGrid::Column> columns(6);
    // DocTypeID has to stay first, because cmdEdit_Click reads the key from column 0 by position.
    const struct {
        const char* field;
        const char* caption;
        int width;
        bool check;
    } kColumns[] = {
        {"DocTypeID", "", 0, false},
        {"DocTypeDesc", "Document Name", 4000, false},
        {"DocTypeCode", "Document Type ID", 1500, false},
        {"Enabled", "Can Send", 1500, true},
        {"HeaderEnabled", "Header Used", 1500, true},
        {"FooterEnabled", "Footer Used", 1500, true},
    };
    // The count of 6 must match both the vector's size and the number of rows in kColumns.
    for (int i = 0; i < 6; ++i) {
        columns[i].dataField = QString::fromLatin1(kColumns[i].field);
        columns[i].caption = QString::fromLatin1(kColumns[i].caption);
        columns[i].width = twips(kColumns[i].width);
        columns[i].checkBox = kColumns[i].check;
        // The key column is hidden but still bound, so its value can be read from the grid.
        columns[i].visible = i > 0;
    }
    grdDocTypes->setColumns(std::move(columns));
    cmdPrint = createControl<QPushButton>("cmdPrint", QStringLiteral("Print"));
    cmdEdit = createControl<QPushButton>("cmdEdit", QStringLiteral("Edit"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdDocTypes);
    layout->addLayout(createButtonRow({cmdPrint, cmdEdit, cmdClose}));
    resize(720, 360);
    connect(cmdPrint, &QPushButton::clicked, this,
            [this] { RunGuarded(objectName(), QStringLiteral("cmdPrint_Click"), [this] { cmdPrint_Click(); }); });
    connect(cmdEdit, &QPushButton::clicked, this,
            [this] { RunGuarded(objectName(), QStringLiteral("cmdEdit_Click"), [this] { cmdEdit_Click(); }); });
    connect(cmdClose, &QPushButton::clicked, this, &frmInterfaceDocTypesGrid::cmdClose_Click);
    connect(grdDocTypes, &DataGrid::rowDoubleClicked, this, [this](int) {
        RunGuarded(objectName(), QStringLiteral("grdDocTypes_DblClick"), [this] { cmdEdit_Click(); });
    });
    RefillGrdDataTypes();
}

// Running the unfiltered query under the same name replaces the one-row set that an edit leaves
// behind.
void frmInterfaceDocTypesGrid::RefillGrdDataTypes() {
    try {
        grdDocTypes->bindRecordset(DE1().Execute(QStringLiteral("InterfaceDocTypes"), kAllTypes, {}));
        // Gives Edit a row to work on from the start. After every refill the selection is back on
        // the first row.
        if (grdDocTypes->rowCount() > 0) grdDocTypes->setCurrentRow(0);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, objectName(), QStringLiteral("RefillGrdDataTypes"));
    }
}

void frmInterfaceDocTypesGrid::cmdEdit_Click() {
    try {
        const int row = grdDocTypes->currentRow();
        // Without a current row the editor gets no row and says so.
        const QVariant id = row >= 0 ? grdDocTypes->value(row, 0) : QVariant();
        // This has to come before Form_Load, which fills the editor from the current row of this
        // record set. A null id is sent as 0.
        DE1().Execute(QStringLiteral("InterfaceDocTypes"),
                      kAllTypes + QStringLiteral(" WHERE DocTypeID = $1"), {id.isNull() ? QVariant(0) : id});
        frmInterfaceDocTypesEdit editor;
        // The editor writes at the level the list was opened at.
        HandAccessLevel(editor, HandedAccessLevel(*this));
        editor.Form_Load();
        ui().ShowModal(editor);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, objectName(), QStringLiteral("cmdEdit_Click"));
    }
    // Outside the try block, so the full list is restored even when opening the editor failed.
    RefillGrdDataTypes();
}

void frmInterfaceDocTypesGrid::cmdPrint_Click() {
    grdDocTypes->setPrintLayout(QPageLayout::Landscape, QMarginsF(36, 36, 36, 36));
    // A cancelled print passes silently.
    if (grdDocTypes->PrintQuietly(windowTitle()) == DataGrid::PrintOutcome::Failed)
        MsgBox(QStringLiteral("There was a problem printing or the print job was cancelled"), vbOKOnly);
}

void frmInterfaceDocTypesGrid::cmdClose_Click() { Unload(); }

} // namespace tavrel

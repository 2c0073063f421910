/*
 * Shows the organisation's reference sources in a read-only grid and starts adding, editing,
 * viewing, printing and deleting from there. Grid and editor share one record set, the
 * ReferenceSources command of DE1: Refresh_Grid fills it with the list, while New and Edit reopen
 * it for a single row, put the mode in gReferenceEditMode and show frmReferencesMaintain. That
 * narrowing is why both call Refresh_Grid afterwards. Deleting instead works on the list's own
 * record set, moved to the grid's row, and writes the audit row in the same transaction.
 */
#include "codes/frmReferencesList.h"

#include "codes/frmReferencesMaintain.h"
#include "core/AuditTrailRow.h"
#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "shell/modCallForms.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmReferencesList");
const QString kCommand = QStringLiteral("ReferenceSources");
const QString kError = QStringLiteral("Error Message");
// The refusal message in cmdAdd_Click spells out 35 as text, so a change here has to be made there
// as well.
constexpr long kMostSources = 35;

} // namespace

frmReferencesList::frmReferencesList(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("References"));
    auto* heading = new QLabel(QStringLiteral("Reference Sources"), this);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    grdReferences = createControl<DataGrid>("grdReferences");
    grdReferences->setReadOnly(true);
    grdReferences->setMinimumSize(600, 300);
    // The column order is relied on by number elsewhere: the click handlers read 0 as the
    // description, 1 as the key and 2 as the location. The key column is hidden but must stay,
    // since cmdEdit_Click finds the source to open through it.
    std::vector<DataGrid::Column> columns(3);
    columns[0].caption = QStringLiteral("Description");
    columns[0].dataField = QStringLiteral("ReferenceDescription");
    columns[0].width = 220;
    columns[1].dataField = QStringLiteral("ReferenceSourceID");
    columns[1].visible = false;
    columns[2].caption = QStringLiteral("File or Web Site Name");
    columns[2].dataField = QStringLiteral("ReferenceLocation");
    columns[2].width = 300;
    grdReferences->setColumns(std::move(columns));
    cmdAdd = createControl<QPushButton>("cmdAdd", QStringLiteral("New"));
    cmdEdit = createControl<QPushButton>("cmdEdit", QStringLiteral("Edit"));
    cmdEdit->setDefault(true);
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete"));
    cmdView = createControl<QPushButton>("cmdView", QStringLiteral("View"));
    cmdPrint = createControl<QPushButton>("cmdPrint", QStringLiteral("Print Grid"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdView, &QPushButton::clicked, this, [this] { cmdView_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    // The row number of the double click is dropped; cmdEdit_Click goes by the grid's selection,
    // just as it does for the button.
    connect(grdReferences, &DataGrid::rowDoubleClicked, this, [this](int) { cmdEdit_Click(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(grdReferences, 1);
    layout->addWidget(new QLabel(QStringLiteral("NOTE: Web site references must be prefaced with  http:// "), this));
    layout->addLayout(createButtonRow({cmdAdd, cmdEdit, cmdDelete, cmdView, cmdPrint, cmdClose}));

    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        mClosing = false;
        // Adding and deleting change the organisation's data: data maintenance only.
        cmdAdd->setEnabled(gSecurityLevel >= 2);
        cmdDelete->setEnabled(gSecurityLevel >= 2);
        Refresh_Grid();
        setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
    });
}

frmReferencesList::~frmReferencesList() {
    // The record set belongs to DE1 and not to this screen, so it is closed here by hand. A
    // pending edit or new row is cancelled first, so that closing never meets an unfinished
    // change.
    Recordset& rs = DE1().rs(kCommand);
    if (!rs.isOpen()) return;
    if (rs.EditMode() != adEditNone) rs.CancelUpdate();
    rs.Close();
}

// Reloads the list from the database. The shared record set may still hold the single row opened
// for the editor, so it is closed and the full query run again before the grid is bound to it.
void frmReferencesList::Refresh_Grid() {
    RunGuarded(kModule, QStringLiteral("Refresh_Grid"), [this] {
        Recordset& rs = DE1().rs(kCommand);
        if (rs.isOpen()) rs.Close();
        DE1().Execute(kCommand,
                      QStringLiteral("Select * from ReferenceSources where OrgID = $1 order by ReferenceDescription"),
                      {gOrgID});
        grdReferences->bindRecordset(rs);
        if (mClosing) {
            Unload();
            return;
        }
        // View is switched off for an empty list. Edit and Delete stay as they are, because their
        // handlers deal with a missing selection or an empty list themselves.
        cmdView->setEnabled(rs.RecordCount() > 0);
    });
}

void frmReferencesList::showSelectionMessage() {
    MsgBox(QStringLiteral("No reference was selected.\r\nClick on the grey square to the left \r\nof the reference you "
                          "wish to select."),
           vbOKOnly, QStringLiteral("Information Message"));
}

void frmReferencesList::cmdAdd_Click() {
    // The method is public, so the level is tested here too and not just through the disabled
    // button.
    if (gSecurityLevel < 2) return;
    RunGuarded(kModule, QStringLiteral("cmdAdd_Click"), [] {
        Recordset& rs = DE1().rs(kCommand);
        // The count is right only while the record set still holds the whole list, so it is taken
        // before the close below. With 34 sources one more may be added; with 35 the message
        // appears. The return leaves just the lambda, and Refresh_Grid still runs.
        if (rs.isOpen() && rs.RecordCount() >= kMostSources) {
            MsgBox(QStringLiteral("A maximum of 35 reference sources are allowed."), vbOKOnly,
                   QStringLiteral("Warning Message"));
            return;
        }
        if (rs.isOpen()) rs.Close();
        // Must be set before the editor is shown, as its constructor reads the mode to decide
        // whether to load fields from the record set.
        gReferenceEditMode = QStringLiteral("add");
        DE1().Execute(kCommand, QStringLiteral("select * from ReferenceSources where ReferenceSourceID = 0"), {});
        // The new row stays pending in the shared record set. The editor fills and stores it on
        // Save, or drops it on Cancel.
        rs.AddNew();
        ShowRegisteredScreen(QStringLiteral("frmReferencesMaintain"));
    });
    Refresh_Grid();
}

// Open to users below level 2 as well: they can look at a source, but the editor keeps its save
// button disabled for them. With several rows selected, the first one in the selection is opened.
void frmReferencesList::cmdEdit_Click() {
    const std::vector<int> selected = grdReferences->selectedRows();
    if (selected.empty()) {
        showSelectionMessage();
        return;
    }
    RunGuarded(kModule, QStringLiteral("cmdEdit_Click"), [&] {
        // The key is read while the grid's record set is still open, since the lines below close
        // it and reuse it for the one source.
        const qlonglong key = grdReferences->value(selected.front(), 1).toLongLong();
        gReferenceEditMode = QStringLiteral("edit");
        Recordset& rs = DE1().rs(kCommand);
        if (rs.isOpen()) rs.Close();
        DE1().Execute(kCommand,
                      QStringLiteral("select * from ReferenceSources where ReferenceSourceID = $1 and OrgID = $2"),
                      {key, gOrgID});
        ShowRegisteredScreen(QStringLiteral("frmReferencesMaintain"));
    });
    Refresh_Grid();
}

void frmReferencesList::cmdView_Click() {
    RunGuarded(kModule, QStringLiteral("cmdView_Click"), [this] {
        // Goes by the grid's current row, not by its selection; a negative number means there is
        // none, and nothing happens.
        const int row = grdReferences->currentRow();
        if (row < 0) return;
        ViewReferenceLocation(NullToString(grdReferences->value(row, 2)), NullToString(grdReferences->value(row, 0)));
    });
}

// Lists the row's fields for the audit trail, so the record set must stand on the doomed row and
// Delete must not have run yet. With | for the separator, a description of Atlas adds
// "ReferenceDescription|Atlas|". A key of 12 goes to tableKey as "12" and to keyLiterals as
// "ReferenceSourceID:  12   " instead of into the entries.
void frmReferencesList::Audit_Reference_Delete() {
    if (!gAuditTrailOn) return;
    Recordset& rs = DE1().rs(kCommand);
    const QChar s = kAuditSeparator;
    QString tableKey, keyLiterals, entries;
    for (int f = 0; f < rs.FieldCount(); ++f) {
        Field field = rs.field(f);
        const QString name = field.Name();
        if (name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy")) continue;
        if (name == QLatin1String("ReferenceSourceID")) {
            tableKey += VbText(field.Value());
            keyLiterals += name + QStringLiteral(":  ") + VbText(field.Value()) + QStringLiteral("   ");
            continue;
        }
        entries += name + s + AuditValueText(field.Value(), field.Type() == adBoolean) + s;
    }
    WriteAuditTrailRow(QStringLiteral("ReferenceSources"), QStringLiteral("Del"), entries, tableKey, keyLiterals);
}

void frmReferencesList::cmdDelete_Click() {
    if (gSecurityLevel < 2) return;
    Recordset& rs = DE1().rs(kCommand);
    if (!rs.isOpen() || rs.RecordCount() == 0) return;
    if (grdReferences->selectedRows().empty()) {
        showSelectionMessage();
        Refresh_Grid();
        return;
    }
    const int row = grdReferences->currentRow();
    if (row < 0) return;
    const QString description = NullToString(grdReferences->value(row, 0)).trimmed();
    if (MsgBox(QStringLiteral("Are you sure you want to delete the ") + description + QStringLiteral(" reference?"),
               vbYesNo | vbQuestion, QStringLiteral("Delete Confirmation")) != vbYes) {
        Refresh_Grid();
        return;
    }
    Connection& cn = DE1().CNN1;
    try {
        // Moves the record set to the grid's row; both the audit and Delete act on the record
        // set's current row.
        rs.setBookmark(grdReferences->rowBookmark(row));
        // The source and its audit row go together or not at all.
        cn.BeginTrans();
        Audit_Reference_Delete();
        if (rs.EditMode() != adEditNone) rs.CancelUpdate();
        rs.Delete();
        cn.CommitTrans();
    } catch (const RuntimeError& e) {
        // setBookmark can fail before BeginTrans, in which case there is no transaction to roll
        // back.
        if (cn.inTransaction()) cn.RollbackTrans();
        if (e.number() != dberr::ConcurrencyConflict) ShowCriticalError(e, kModule, QStringLiteral("cmdDelete_Click"));
        MsgBox(QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                              "information; requiring your changes to be cancelled.\r\n\r\nWhen you press OK you will "
                              "exit from the screen.  Come back to this screen to see the most current information."),
               vbOKOnly, kError);
        mClosing = true;
        Unload();
        return;
    }
    Refresh_Grid();
}

void frmReferencesList::cmdPrint_Click() {
    RunGuarded(kModule, QStringLiteral("cmdPrint_Click"), [this] {
        // Sets portrait for the printout but hands the grid's present margins back unchanged.
        grdReferences->setPrintLayout(QPageLayout::Portrait, grdReferences->printMargins());
        grdReferences->Print(QStringLiteral("Reference Sources"));
    });
}

void frmReferencesList::cmdClose_Click() { Unload(); }

} // namespace tavrel

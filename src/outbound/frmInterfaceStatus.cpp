/*
 * Shows the rows of the InterfaceStatus table in a read-only grid and lets a user of sufficient
 * level empty that table. Form_Load sets the columns and then runs fill_grdResults, which Refresh
 * and Reset also use, so there is one way to load the grid. Whenever the window is shown or
 * activated, a configuration setting is tested, and the screen closes itself after a message when
 * the interface is switched off.
 */
#include "outbound/frmInterfaceStatus.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/DataGrid.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
// Converts twips (1440 to the inch) to pixels at 96 to the inch. Multiplying first keeps the
// precision: 1900 * 96 / 1440 gives 126, while dividing first would give 96.
int twips(int value) { return value * 96 / 1440; }
} // namespace

frmInterfaceStatus::frmInterfaceStatus(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmInterfaceStatus"));
    setWindowTitle(QStringLiteral("Interface Status"));
    grdResults = createControl<DataGrid>("grdResults");
    grdResults->setReadOnly(true);
    btnRefresh = createControl<QPushButton>("btnRefresh", QStringLiteral("Refresh"));
    btnReset = createControl<QPushButton>("btnReset", QStringLiteral("Reset"));
    btnOK = createControl<QPushButton>("btnOK", QStringLiteral("Close"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdResults);
    layout->addLayout(createButtonRow({btnRefresh, btnReset, btnOK}));
    resize(900, 360);
    connect(btnRefresh, &QPushButton::clicked, this,
            [this] { RunGuarded(objectName(), QStringLiteral("btnRefresh_Click"), [this] { fill_grdResults(); }); });
    connect(btnReset, &QPushButton::clicked, this,
            [this] { RunGuarded(objectName(), QStringLiteral("btnReset_Click"), [this] { btnReset_Click(); }); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Unload(); });
}

// Defined here, where Recordset is a complete type, as the unique_ptr member needs for its
// deletion.
frmInterfaceStatus::~frmInterfaceStatus() = default;

void frmInterfaceStatus::Form_Load() {
    try {
        const struct {
            const char* field;
            const char* caption;
            int width;
        } kColumns[] = {
            {"HL7Interface", "HL7 Interface", 3800},         {"LastUpdateDateTime", "Last Update Time", 1900},
            {"StartTime", "Start Time", 1900},               {"ActiveConnections", "Active Connections", 1900},
            {"MessagesProcessed", "Messages Processed", 5065},
        };
        std::vector<DataGrid::Column> columns;
        for (const auto& c : kColumns) {
            DataGrid::Column column;
            column.dataField = QString::fromLatin1(c.field);
            column.caption = QString::fromLatin1(c.caption);
            column.width = twips(c.width);
            columns.push_back(column);
        }
        grdResults->setColumns(std::move(columns));
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, objectName(), QStringLiteral("Form_Load"));
    }
    fill_grdResults();
}

bool frmInterfaceStatus::event(QEvent* e) {
    // The base class goes first, because Form_Activate may unload the screen.
    const bool handled = Screen::event(e);
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) Form_Activate();
    return handled;
}

void frmInterfaceStatus::Form_Activate() {
    // Showing and activating both lead here, so one opening can call this twice; a screen that is
    // closing or hidden must not ask again.
    if (isUnloading() || !isVisible()) return;
    if (ConfigItemBool(QStringLiteral("UseCorvantaInterface"))) return;
    MsgBox(QStringLiteral("Please enable the Corvanta HL7 Interface to use this feature"));
    Unload();
}

void frmInterfaceStatus::fill_grdResults() {
    try {
        // The grid is bound by reference, so the rows live in a member and outlast this call. If
        // the query throws, the assignment is skipped and the earlier rows are kept.
        mRows = OpenReadOnly(QStringLiteral("SELECT HL7Interface, LastUpdateDateTime, StartTime, ActiveConnections, "
                                            "MessagesProcessed FROM InterfaceStatus ORDER BY HL7Interface"));
        grdResults->bindRecordset(*mRows);
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, objectName(), QStringLiteral("fill_grdResults"));
    }
}

void frmInterfaceStatus::btnReset_Click() {
    // Emptying the engine's status table is a reset: it needs the reset level.
    const QString feature = QStringLiteral("frmInterfaceStatus");
    if (GetAccessLevel(feature, true, false, true) < 4) {
        RefuseByLevel(feature);
        return;
    }
    try {
        DE1().CNN1.Execute(QStringLiteral("DELETE FROM InterfaceStatus"));
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, objectName(), QStringLiteral("btnReset_Click"));
    }
    // Reloads after a failed delete too, so the grid shows what the table really holds.
    fill_grdResults();
}

} // namespace tavrel

/*
 * Lists the workload rules of all sites in a grid and saves points as soon as a cell is edited.
 * loadRows copies the recordset into mRules and showRows paints the grid from it, so a grid row
 * number is also an index into mRules. An edit goes from itemChanged to enterPoints, which checks
 * the text, and on to saveRow, which updates the table only if it still holds the points read.
 * Refused or unchanged entries are repainted from mRules, and a save or conflict reloads the rules
 * first.
 */
#include "reports/frmWorkloadPoints.h"

#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/TransactionScope.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace tavrel {

namespace {
const QString kModule = QStringLiteral("frmWorkloadPoints");
const QString kRulesCommand = QStringLiteral("DepartmentRecordsReference");
// The lowest access level at which showRows makes the points cells editable.
constexpr int kEditLevel = 2;

const QString kConflictMessage = QStringLiteral(
    "Your changes were not made.\r\n\r\nSomeone else has made changes to the same information; requiring your changes to be "
    "cancelled.\r\n\r\nWhen you press OK, your screen will be updated with the most current information.");
} // namespace

frmWorkloadPoints::frmWorkloadPoints(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Workload Points"));
    lblTitle = createControl<QLabel>("lblTitle", QStringLiteral("Workload Points"));
    Tgrid1 = createControl<QTableWidget>("Tgrid1");
    // Every site's rules are listed: each row tells whose it is.
    Tgrid1->setColumnCount(6);
    Tgrid1->setHorizontalHeaderLabels(
        {QStringLiteral("id"), QStringLiteral("Activity Code"), QStringLiteral("# Points"), QStringLiteral("Updated By"),
         QStringLiteral("Date Updated"), QStringLiteral("Site")});
    // The id stays in the grid as a hidden column, so the column numbers match the order of the
    // values array in showRows.
    Tgrid1->setColumnHidden(colID, true);
    Tgrid1->horizontalHeader()->setSectionResizeMode(colActivity, QHeaderView::Stretch);
    Tgrid1->verticalHeader()->setVisible(false);
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addWidget(Tgrid1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    layout->addLayout(buttons);
    resize(620, 420);

    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    // itemChanged also fires when the program sets an item's text or flags. Without the mShowing
    // test, each repaint would run enterPoints on the cells it fills.
    connect(Tgrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (mShowing || item->column() != colPoints) return;
        enterPoints(item->row(), item->text());
    });
}

void frmWorkloadPoints::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        setWindowTitle(QStringLiteral("Workload Points   -  LOGGED IN USERID: ") + gUserID);
        loadRows();
    });
}

void frmWorkloadPoints::loadRows() {
    // The recordset belongs to DE1 and may already be open from an earlier load; Requery then
    // fetches the current rows instead of showing the old ones.
    Recordset& rs = DE1().rs(kRulesCommand);
    if (!rs.isOpen()) DE1().Execute(kRulesCommand);
    else rs.Requery();
    mRules.clear();
    if (!rs.eof()) rs.MoveFirst();
    for (; !rs.eof(); rs.MoveNext())
        mRules.push_back({rs["ID"].Value(), rs["ActivityCode"].Value(), rs["WorkloadValue"].Value(), rs["UpdatedBy"].Value(),
                          rs["UpdatedOn"].Value(), rs["OrgID"].Value()});
    showRows();
}

void frmWorkloadPoints::showRows() {
    // Must stay set until the last cell is filled, as each setText and setFlags below can raise
    // itemChanged.
    mShowing = true;
    // Only a user who may maintain the rules can type points.
    const bool editable = GetAccessLevel(kModule, false, false, false) >= kEditLevel;
    Tgrid1->setRowCount(int(mRules.size()));
    for (int r = 0; r < int(mRules.size()); ++r) {
        const Rule& rule = mRules[size_t(r)];
        const QVariant values[] = {rule.id, rule.activity, rule.points, rule.updatedBy, rule.updatedOn, rule.site};
        for (int c = 0; c < 6; ++c) {
            // Items are kept and refilled: a save runs inside the edit of one of them.
            QTableWidgetItem* item = Tgrid1->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                Tgrid1->setItem(r, c, item);
            }
            // A null date goes through VbText like the other columns, since formatting it as a
            // date would have nothing to show.
            item->setText(c == colUpdatedOn && !values[c].isNull()
                              ? values[c].toDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"))
                              : VbText(values[c]));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (c == colPoints && editable) flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
        }
    }
    mShowing = false;
}

// Returns true when the points were stored and the grid reloaded. Refused text, unchanged points
// and a conflict give false, with the cell repainted from mRules.
bool frmWorkloadPoints::enterPoints(int row, const QString& text) {
    bool saved = false;
    RunGuarded(kModule, QStringLiteral("Tgrid1_BeforeUpdate"), [&] {
        if (row < 0 || row >= int(mRules.size())) return;
        // Found stored, the last save's points are what this entry is measured from.
        if (mSentSave.foundStored()) loadRows();
        // A cell given back the text it shows holds the points stored, whatever digits the text could not carry.
        if (text == VbText(mRules[size_t(row)].points)) {
            showRows();
            return;
        }
        // Digits as typed: no grouping, no decimal comma, no exponent.
        const std::optional<double> points = ReadTypedNumber(text);
        if (!points) {
            // Digits a double cannot keep (99999999999999999 would be stored as 1e+17) are told as such.
            MsgBox(ExceedsTypedDigits(text) ? TypedNumberRefusal(QStringLiteral("# Points"), text, false)
                                            : QStringLiteral("# of points must be numeric"),
                   vbOKOnly, QStringLiteral("Error Message"));
            // mRules was not touched by the refused entry, so repainting puts the last known
            // points back in the cell.
            showRows();
            return;
        }
        // The same points typed again in another form change nothing.
        const QVariant& stored = mRules[size_t(row)].points;
        if (!stored.isNull() && stored.toDouble() == *points) {
            showRows();
            return;
        }
        mSentSave.send([&] { saved = saveRow(row, *points); });
    });
    return saved;
}

bool frmWorkloadPoints::saveRow(int row, double points) {
    // This refers into mRules, which loadRows clears and refills. It must not be used after
    // loadRows or reloadAfterRefusal has run.
    const Rule& rule = mRules[size_t(row)];
    // Taken once, so the audit row and the rule's UpdatedOn carry the same time.
    const QDateTime now = GetServerDateTime();
    // Declared outside the transaction's block so the result can be reported after the transaction
    // has ended.
    bool conflict = false;
    {
        // The change row and the change itself stand or fall together.
        TransactionScope transaction(DE1().CNN1, QStringLiteral("WorkloadPoints"));
        if (gAuditTrailOn) {
            const QVariant oldValue = rule.points;
            const bool listed = oldValue.isNull() || oldValue.toDouble() != points;
            if (listed) {
                // Field name, old value and new value, in that order, with a separator after each,
                // including the last.
                const QString changes = QStringLiteral("WorkloadValue") + kAuditSeparator + AuditValueText(oldValue, false) +
                                        kAuditSeparator + AuditValueText(points, false) + kAuditSeparator;
                DE1().CNN1.Execute(QStringLiteral("insert into AuditTrail (TableName, updateDateTime, UpdateUser, UpdateType, "
                                                  "listchanges, tableKey, TableKeyLiterals) values ('DepartmentRecordsReference', "
                                                  "$1, $2, 'Chg', $3, $4, $5)"),
                                   {now, gUserID, changes, VbText(rule.id),
                                    QStringLiteral("ID:  ") + VbText(rule.id) + QStringLiteral("   ")});
            }
        }
        // The row must still hold what was read: another workstation's change wins. The row keeps
        // its site, whichever site saves it.
        const long changed = DE1().CNN1.Execute(
            QStringLiteral("update DepartmentRecordsReference set WorkloadValue = $1, UpdatedBy = $2, UpdatedOn = $3 "
                           "where ID = $4 and WorkloadValue is not distinct from $5"),
            {points, gUserID, now, rule.id, rule.points});
        // Leaving the scope uncommitted undoes the change row.
        conflict = changed != 1;
        // The update matches on the points as read. If 2 was read, 4 stored elsewhere and 3 typed
        // here, the search for 2 finds no row, changed is 0 and nothing is committed. A rule
        // deleted meanwhile ends the same way. Empty points can still be filled in, because "is
        // not distinct from" treats two nulls as equal, where "=" would never match.
        if (!conflict) transaction.commit();
    }
    // The message box opens only after the transaction is undone, so other workstations do not
    // wait on this user's answer.
    if (conflict) {
        reloadAfterRefusal(kConflictMessage);
        return false;
    }
    // Brings the new points into mRules. Without this, a second edit of the same rule would be
    // matched against the old points and refused as a conflict.
    loadRows();
    return true;
}

void frmWorkloadPoints::reloadAfterRefusal(const QString& message) {
    // The message comes before the reload, as its text tells the user that the screen is updated
    // after OK.
    MsgBox(message, vbOKOnly, QStringLiteral("Error Message"));
    gFindMode.clear();
    loadRows();
}

// There is no question about saving, because points are stored cell by cell as they are entered.
void frmWorkloadPoints::cmdClose_Click() { Unload(); }

// The key is the same text as kModule, which also serves as the object name and the name the
// access level is looked up by.
void registerFrmWorkloadPoints() {
    RegisterScreen(QStringLiteral("frmWorkloadPoints"), [] { return std::make_unique<frmWorkloadPoints>(); });
}

} // namespace tavrel

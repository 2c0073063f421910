#include "merge/frmMergeChoose.h"

#include "core/DataGrid.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/StayLookups.h"
#include "core/modAuditRoutines.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/frmMerge.h"
#include "platform/UiSeam.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kModule = QStringLiteral("frmMergeChoose");
const QString kCaption = QStringLiteral("Merges List");
const QString kHistory = QStringLiteral("MergeHistory");

Recordset& listRows() {
    return DE1().rs(kHistory);
}

} // namespace

frmMergeChoose::frmMergeChoose(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmMergeChoose"));
    setWindowTitle(kCaption);
    lblHeading = createControl<QLabel>("lblHeading", kCaption);
    QFont heading = lblHeading->font();
    heading.setBold(true);
    heading.setPointSize(heading.pointSize() + 3);
    lblHeading->setFont(heading);
    grdMerges = createControl<DataGrid>("grdMerges");
    const auto column = [](const char* caption, int width, const char* field, const QString& format = {}) {
        DataGrid::Column c;
        c.caption = QString::fromLatin1(caption);
        c.width = width;
        c.format = format;
        c.dataField = QString::fromLatin1(field);
        return c;
    };
    const QString moment = QStringLiteral("MM/dd/yyyy hh:mm");
    grdMerges->setColumns({column("MergeHistoryID", 90, "MergeHistoryID"), column("Source Patient", 260, "SourceName"),
                           column("Target Patient", 260, "TargetName"),
                           column("Last Premerge Report Run On", 150, "PremergeReportRunOn", moment),
                           column("Merge Run On", 150, "MergeRunOn", moment)});
    cmdMerge = createControl<QPushButton>("cmdMerge", QStringLiteral("New Merge"));
    cmdSelect = createControl<QPushButton>("cmdSelect", QStringLiteral("Select Merge"));
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete Merge"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading);
    layout->addWidget(grdMerges, 1);
    layout->addLayout(createButtonRow({cmdMerge, cmdSelect, cmdDelete, cmdClose}));
    resize(960, 480);

    connect(cmdMerge, &QPushButton::clicked, this, [this] { cmdMerge_Click(); });
    connect(cmdSelect, &QPushButton::clicked, this, [this] { cmdSelect_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(grdMerges, &DataGrid::rowDoubleClicked, this, [this](int) {
        RunGuarded(kModule, QStringLiteral("grdMerges_DblClick"), [&] { cmdSelect_Click(); });
    });
}

void frmMergeChoose::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [&] {
        RefreshGrid();
        setWindowTitle(kCaption + QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
    });
}

void frmMergeChoose::RefreshGrid() {
    RunGuarded(kModule, QStringLiteral("RefreshGrid"), [&] {
        if (listRows().isOpen()) listRows().Close();
        // concat() leaves a missing part empty, as the display texts want.
        Recordset& rs = DE1().Execute(
            kHistory,
            QStringLiteral("select concat(SourceLastName, ', ', SourceFirstName, ' ', SourceMiddleName, '   (MRN:', "
                           "SourceMRN, ' BB:', SourceBandNumber, ')') as SourceName, "
                           "concat(TargetLastName, ', ', TargetFirstName, ' ', TargetMiddleName, '   (MRN:', TargetMRN, "
                           "' BB:', TargetBandNumber, ')') as TargetName, * from MergeHistory where orgid = $1 "
                           "order by SourceName, TargetName, MergeRunOn desc nulls last, PremergeReportRunOn desc nulls last"),
            {gOrgID});
        grdMerges->bindRecordset(rs);
        if (grdMerges->rowCount() > 0) grdMerges->setCurrentRow(0);
    });
}

bool frmMergeChoose::chosenRow() {
    Recordset& rs = listRows();
    if (!rs.isOpen() || rs.RecordCount() == 0) return false;
    if (grdMerges->currentRow() < 0) grdMerges->setCurrentRow(0);
    // The row's own record, whatever order a heading click gave the grid.
    return grdMerges->moveToChosenRecord();
}

void frmMergeChoose::showMergeScreen() {
    frmMerge screen;
    screen.Form_Load();
    ui().ShowModal(screen);
    RefreshGrid();
}

void frmMergeChoose::cmdMerge_Click() {
    MergeTargetPatientID = 0;
    MergeSourcePatientID = 0;
    CurrentMergeHistoryID = 0;
    showMergeScreen();
}

void frmMergeChoose::cmdSelect_Click() {
    RunGuarded(kModule, QStringLiteral("cmdSelect_Click"), [&] {
        if (!chosenRow()) {
            MsgBox(QStringLiteral("No merges to select."), vbOKOnly, QStringLiteral("Warning Message"));
            return;
        }
        const std::int32_t key = NullToLong(listRows()["MergeHistoryID"].Value());
        const PgResult found = DE1().CNN1.exec(
            QStringLiteral("select targetpatientid, sourcepatientid from MergeHistory where orgid = $1 and mergehistoryid = $2"),
            {gOrgID, key});
        if (found.rows() == 0) {
            MsgBox(QStringLiteral("Merge record could not be located.  This is a serious problem.  Please contact "
                                  "technical support and report this error."),
                   vbOKOnly | vbCritical, QStringLiteral("Critical Error"));
            return;
        }
        MergeTargetPatientID = found.value(0, 0).toInt();
        MergeSourcePatientID = found.value(0, 1).toInt();
        CurrentMergeHistoryID = key;
        showMergeScreen();
    });
}

void frmMergeChoose::cmdDelete_Click() {
    RunGuarded(kModule, QStringLiteral("cmdDelete_Click"), [&] {
        if (!chosenRow()) {
            MsgBox(QStringLiteral("No merges to delete."), vbOKOnly, QStringLiteral("Warning Message"));
            return;
        }
        Recordset& rs = listRows();
        if (!MayMaintainMerges()) return;
        if (!NullToString(rs["MergeRunOn"].Value()).trimmed().isEmpty()) {
            MsgBox(QStringLiteral("This merge has been completed so it cannot be deleted."), vbOKOnly,
                   QStringLiteral("Error Message"));
        } else if (MsgBox(QStringLiteral("Do you want to delete the merge entry for: ") + QStringLiteral("\r\n") +
                              QStringLiteral("SOURCE: ") + NullToString(rs["SourceName"].Value()) +
                              QStringLiteral("\r\n") + QStringLiteral("TARGET: ") +
                              NullToString(rs["TargetName"].Value()) + u'?',
                          vbYesNo, QStringLiteral("Delete Check")) == vbYes) {
            const std::int32_t key = NullToLong(rs["MergeHistoryID"].Value());
            // The audit row and the delete stand or fall together.
            bool runMeanwhile = false;
            {
                TransactionScope tx(DE1().CNN1, QStringLiteral("merge_history_delete"));
                // The list's copy may be old: the merge as stored now, held
                // until the delete. A run under way holds the row until its
                // commit: a short one is waited for, a longer one told.
                PgResult now;
                try {
                    now = DE1().CNN1.exec(
                        QStringLiteral("select MergeRunOn is not null from MergeHistory where MergeHistoryID = $1 and "
                                       "OrgID = $2 for update"),
                        {key, gOrgID});
                } catch (const RuntimeError& e) {
                    // The wait for the row gave up: a run holds it still.
                    if (e.number() != dberr::Timeout) throw;
                    throw RuntimeError(dberr::ChangedElsewhere,
                                       QStringLiteral("This merge is being run at another workstation, so it cannot "
                                                      "be deleted."),
                                       kModule);
                }
                if (now.rows() == 0)
                    throw RuntimeError(dberr::ChangedElsewhere,
                                       QStringLiteral("This merge has been deleted at another workstation."), kModule);
                runMeanwhile = now.value(0, 0).toBool();
                if (!runMeanwhile) {
                    Audit_DeleteMergeHistory();
                    // The lines of its pre-merge reports go with it: the database keeps no line of no merge.
                    DE1().CNN1.Execute(QStringLiteral("Delete from MergeReportRecords where MergeHistoryID = $1"), {key});
                    // Only a merge not run is deleted, whatever was read before.
                    if (DE1().CNN1.Execute(QStringLiteral("Delete from MergeHistory where MergeHistoryID = $1 and "
                                                          "OrgID = $2 and MergeRunOn is null"),
                                           {key, gOrgID}) != 1)
                        throw RuntimeError(dberr::ChangedElsewhere, QString(), kModule);
                    tx.commit();
                }
            }
            if (runMeanwhile)
                MsgBox(QStringLiteral("This merge has been completed so it cannot be deleted."), vbOKOnly,
                       QStringLiteral("Error Message"));
        }
        RefreshGrid();
    });
}

void frmMergeChoose::Audit_DeleteMergeHistory() {
    if (!gAuditTrailOn) return;
    Recordset& rs = listRows();
    QString tableKey, tableKeyLiterals, listChanges;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (name == QLatin1String("VerifiedOn") || name == QLatin1String("VerifiedBy")) continue;
        const QString value = AuditValueText(f.Value(), f.Type() == adBoolean);
        if (name.compare(QLatin1String("MergeHistoryID"), Qt::CaseInsensitive) == 0) {
            tableKey += value;
            tableKeyLiterals += name + QStringLiteral(": ") + value + u' ';
        } else {
            listChanges += name + kAuditSeparator + value + kAuditSeparator;
        }
    }
    // One row under each infant of the merge, so that either's audit trail shows it.
    const QDateTime now = GetServerDateTime();
    for (const char* side : {"SourcePatientID", "TargetPatientID"}) {
        const QVariant patient = rs[QString::fromLatin1(side)].Value();
        Recordset& audit = AddAuditTrailRow();
        audit["TableName"] = kHistory;
        audit["PatientID"] = patient;
        audit["updateDateTime"] = now;
        audit["UpdateUser"] = gUserID;
        audit["UpdateType"] = QStringLiteral("Del");
        audit["listchanges"] = listChanges;
        audit["tableKey"] = tableKey;
        audit["TableKeyLiterals"] = tableKeyLiterals;
        audit.Update();
    }
}

void frmMergeChoose::cmdClose_Click() {
    Unload();
}

} // namespace tavrel

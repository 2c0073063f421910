/*
 * Shows the stored lines of a merge as a report and records who viewed, printed or exported it.
 * The preview is limited to one merge by its history ID, and the audit has to cope with a source
 * infant whose row may no longer exist. In that case the audit row is built from the merge history
 * instead, which is why the source check both answers a question and writes. The merge to work on
 * comes from shared globals, which must be set before a call.
 */
#include "merge/modMergeReport.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "core/StayLookups.h"
#include "core/modAuditRoutines.h"
#include "core/modReports.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "platform/UiSeam.h"

#include <QApplication>
#include <QSysInfo>

namespace tavrel {

namespace {

const QString kMergeReport = QStringLiteral("Merge Report");

QString runByText() {
    Recordset rs;
    rs.setActiveConnection(&DE1().CNN1);
    rs.setLockType(adLockReadOnly);
    rs.Open(QStringLiteral("select * from MedicalStaff where MedicalStaffID = $1"), {gUserID});
    if (rs.eof()) return QStringLiteral("UserID: ") + gUserID;
    // Trimming the first and middle names together drops the blank left by a missing middle name,
    // so a single blank stands before the last name.
    const QString given = (NullToString(rs["FirstName"].Value()) + u' ' + NullToString(rs["MiddleName"].Value())).trimmed();
    return given + u' ' + NullToString(rs["LastName"].Value()) + QStringLiteral("  (UserID: ") + gUserID + u')';
}

bool auditOn() {
    return ConfigItemBool(QStringLiteral("AuditViewCopyPrint"));
}

// The print or copy audit, the target first.
void auditTargetThenSource(const QString& type) {
    WriteAuditForPatient(type, kMergeReport, MergeTargetPatientID, false);
    // CheckSourceForAudit returns true only after writing the source's audit row itself, so the
    // ordinary patient audit must run only on false, or the source would be recorded twice.
    if (!CheckSourceForAudit(type)) WriteAuditForPatient(type, kMergeReport, MergeSourcePatientID, false);
}

} // namespace

void DeleteReportRecords() {
    if (CurrentMergeHistoryID != 0) {
        DE1().CNN1.Execute(QStringLiteral("Delete from MergeReportRecords where OrgID = $1 AND MergeHistoryID = $2"),
                           {gOrgID, CurrentMergeHistoryID});
    } else {
        // Without a history row the lines are found by user and run time, so MergeRunDateTime must
        // still hold the value the lines were stored with.
        DE1().CNN1.Execute(QStringLiteral("Delete from MergeReportRecords where UserID = $1 and ReportDateTime = $2 "
                                          "and OrgID = $3"),
                           {gUserID, MergeRunDateTime, gOrgID});
    }
}

void Preview_Report(bool mergeRolledBack) {
    // The site is quoted as text in the formula and the history ID is written as a bare number,
    // ending for merge 57 in "= 57".
    const QString selection = QStringLiteral("{MergeReportRecords.OrgID} = ") + QuoteForReportFormula(gOrgID) +
                              QStringLiteral(" and {MergeReportRecords.MergeHistoryID} = ") +
                              QString::number(CurrentMergeHistoryID);
    const QString runBy = runByText();
    std::unique_ptr<ReportRunner> runner = NewReportRunner();
    const QString folder = NullToString(ConfigItem(QStringLiteral("SQLServerReportsFolder")));
    // When the report cannot be opened, the wait cursor is taken away before the message box
    // appears, and no audit is written.
    if (!runner->OpenReport(folder + u'\\' + kPremergeReportFile)) {
        QApplication::restoreOverrideCursor();
        MsgBox(runner->GetLastError(), vbOKOnly, QStringLiteral("Error Message"));
        return;
    }
    runner->SetSelectionFormula(selection);
    runner->SetReportTitle(QStringLiteral("Report Run by ") + runBy);
    runner->SetFormula(QStringLiteral("HosptialName"), QuoteForReportFormula(gHospitalName));
    // The definition reads only the lines of this merge; the selection decides what shows.
    runner->SetFormula(QStringLiteral("OrgID"), QuoteForReportFormula(gOrgID));
    runner->SetFormula(QStringLiteral("MergeHistoryID"), QString::number(CurrentMergeHistoryID));
    // The view is recorded before the preview opens, while printing and exporting can only be
    // asked about once it has been shown.
    if (auditOn()) {
        if (!CheckSourceForAudit(QStringLiteral("V")))
            WriteAuditForPatient(QStringLiteral("V"), kMergeReport, MergeSourcePatientID, false);
        WriteAuditForPatient(QStringLiteral("V"), kMergeReport, MergeTargetPatientID, false);
    }
    runner->SetViewerOptions(0, QString());
    if (mergeRolledBack) return;
    // A refused run is told; the caller goes on to clear the report's lines.
    if (!ShowReportOrTell([&] { runner->ShowPreview(true, true); })) return;
    if (runner->WasPrinted() && auditOn()) auditTargetThenSource(QStringLiteral("P"));
    if (runner->WasExported() && auditOn()) auditTargetThenSource(QStringLiteral("C"));
}

// More than a test: a missing source is audited as part of the call, so it must be called once per
// event and not just to find out whether the infant exists.
bool CheckSourceForAudit(const QString& auditType) {
    const bool exists = DE1().CNN1.exec(QStringLiteral("select lastname from infants where OrgID = $1 and patientid = $2"),
                                        {gOrgID, MergeSourcePatientID}).rows() > 0;
    if (exists) return false;
    AuditSourceRecord(auditType);
    return true;
}

void AuditSourceRecord(const QString& auditType) {
    // The patient ID is selected from MergeHistory because the infant's own row is gone. Without a
    // history row for CurrentMergeHistoryID the select is empty and nothing is inserted.
    DE1().CNN1.Execute(QStringLiteral("INSERT INTO AuditPatientDataEvents (AuditDate, AuditWorkStation, AuditQXLUser, "
                                      "AuditType, DataDescription, IncludesMultPts, ORGPTPATIENTID) "
                                      "SELECT $1, $2, $3, $4, $5, false, SourcePatientID From MergeHistory "
                                      "Where MergeHistoryID = $6"),
                       {GetServerDateTime(), QSysInfo::machineHostName(), gUserID, auditType.toUpper(), kMergeReport,
                        CurrentMergeHistoryID});
}

} // namespace tavrel

/*
 * Builds the SQL of the sign-out report's stay selection piece by piece, together with the list of
 * values its placeholders refer to. The text begins either as a plain SELECT or as an INSERT ...
 * SELECT for the audit, and both end in the same FROM, so the joins and conditions added
 * afterwards serve both forms. Joins must be appended before the WHERE, and a condition on a
 * joined table is added under the same test as its join. Nothing is executed here; the caller gets
 * the text and the values.
 */
#include "reports/SignoutSelection.h"

#include "data/DateTimes.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"

#include <QSysInfo>

namespace tavrel {

namespace {
// A value of blanks counts as no filter, just like an empty one.
bool chosen(const QString& boundValue) { return !boundValue.trimmed().isEmpty(); }
} // namespace

SqlStatement signoutSelectionStatement(const SignoutFilters& filters, const QDateTime& windowStart,
                                       const QDateTime& windowEnd, const QString& auditEventType) {
    SqlStatement s;
    // The number is the list's size just after appending, so a placeholder matches its value in
    // whatever order the parts of an expression are evaluated. Without filters the site is $1 and
    // the window end $2; in the audit form three values come first, making them $4 and $5.
    auto bind = [&s](const QVariant& v) {
        s.values << v;
        return QStringLiteral("$%1").arg(s.values.size());
    };
    if (auditEventType.isEmpty()) {
        s.sql = QStringLiteral("SELECT ListInfantDepartmentStays.PatientID, ListInfantDepartmentStays.AdmitID, DeptName, "
                               "AdmitDate, AdmitTime FROM ListInfantDepartmentStays");
    } else {
        // The workstation is the machine this program runs on, as in every other view audit.
        s.sql = QStringLiteral("INSERT INTO AuditPatientDataEvents (AuditDate, AuditWorkStation, AuditQXLUser, AuditType, "
                               "DataDescription, IncludesMultPts, ORGPTPATIENTID) SELECT dbo.CVTGetDate(), ") +
                bind(QSysInfo::machineHostName()) + QStringLiteral(", ") + bind(gUserID) + QStringLiteral(", ") +
                bind(auditEventType) +
                QStringLiteral(", 'Signout Sheet', false, ListInfantDepartmentStays.PatientID FROM ListInfantDepartmentStays");
    }
    // A LEFT JOIN by itself would keep unclassified stays; the CodeType condition in the WHERE
    // below drops them.
    if (chosen(filters.classifierID))
        s.sql += QStringLiteral(" LEFT JOIN CodeClassifications ON CodeClassifications.CodeValue = "
                                "ListInfantDepartmentStays.PatientID::text AND CodeClassifications.CodeClassifierID = ") +
                 bind(filters.classifierID);
    // Either staff filter needs the A3 join, and one join serves both.
    const bool byStaff = chosen(filters.attendingID) || chosen(filters.residentID);
    if (byStaff) {
        // Each stay's latest daily admission data up to the end date.
        s.sql += QStringLiteral(" LEFT JOIN (SELECT A1.OrgID, A1.PatientID, A1.AdmitID, A1.DoctorIDPrimary, A1.ResidentID "
                                "FROM AdmissionDataForDate A1 INNER JOIN (SELECT OrgID, Max(DataDate) AS DataDate, PatientID, "
                                "AdmitID FROM AdmissionDataForDate WHERE DataDate <= ") +
                 bind(makeDateTime(windowEnd.date())) +
                 QStringLiteral(" GROUP BY OrgID, PatientID, AdmitID) A2 ON (A1.DataDate = A2.DataDate AND A1.PatientID = "
                                "A2.PatientID AND A1.OrgID = A2.OrgID AND A1.AdmitID = A2.AdmitID)) A3 ON "
                                "(ListInfantDepartmentStays.PatientID = A3.PatientID AND ListInfantDepartmentStays.AdmitID = "
                                "A3.AdmitID AND ListInfantDepartmentStays.OrgID = A3.OrgID)");
    }
    s.sql += QStringLiteral(" WHERE ListInfantDepartmentStays.OrgID = ") + bind(gOrgID);
    // Bound once and its placeholder reused. Both comparisons include the moment itself: with an
    // end of 07:00, a stay that ended at 07:00 and one that began at 07:00 are both selected.
    const QString end = bind(windowEnd);
    s.sql += QStringLiteral(" AND dbo.CombineDateTime(DateStarted, TimeStarted) <= ") + end +
             QStringLiteral(" AND (DateEnded is null or dbo.CombineDateTime(DateEnded, TimeEnded) >= ") + end +
             QStringLiteral(")");
    if (chosen(filters.classifierID)) s.sql += QStringLiteral(" AND CodeClassifications.CodeType = 'Infants'");
    if (chosen(filters.attendingID)) s.sql += QStringLiteral(" AND A3.DoctorIDPrimary = ") + bind(filters.attendingID);
    if (chosen(filters.residentID)) s.sql += QStringLiteral(" AND A3.ResidentID = ") + bind(filters.residentID);
    if (chosen(filters.departmentID))
        s.sql += QStringLiteral(" AND ListInfantDepartmentStays.DepartmentID = ") + bind(filters.departmentID);
    if (!filters.nurseID.isEmpty()) {
        // The assigned nurse, or the nurse who charted vital signs in the window.
        const QString nurse = bind(filters.nurseID);
        // Only the charting branch binds windowStart, so the manual form carries no value without
        // a placeholder.
        if (ConfigItem(QStringLiteral("NurseAssign")).toString().trimmed() == QLatin1String("manual"))
            s.sql += QStringLiteral(" AND ListInfantDepartmentStays.PatientID in (select PatientID from Infants where "
                                    "Infants.OrgID = ListInfantDepartmentStays.OrgID and AssignedNurseID = ") +
                     nurse + u')';
        else
            s.sql += QStringLiteral(" AND ListInfantDepartmentStays.PatientID in (select PatientID from NrsVitals1 where "
                                    "NrsVitals1.OrgID = ListInfantDepartmentStays.OrgID and UpdatedBy = ") +
                     nurse + QStringLiteral(" and dbo.CombineDateTime(DataDate, DataTime) between ") +
                     bind(windowStart) + QStringLiteral(" and ") + end + u')';
    }
    return s;
}

} // namespace tavrel

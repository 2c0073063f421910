#include "reports/modDepartmentReports.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "data/Connection.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"

#include <QSet>

namespace tavrel {

namespace {

const QString kNoTime = QStringLiteral("00:00:00");

QString normalisedTime(const QString& text) { return text.trimmed().isEmpty() ? kNoTime : text.trimmed(); }

QTime timeOf(const QString& text) {
    for (const char* format : {"HH:mm:ss", "H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid()) return t;
    }
    throw RuntimeError(13, QStringLiteral("Type mismatch: \"%1\" is not a time.").arg(text));
}

// The columns of a table the catalogue knows, in lower case; empty when there is no such table.
QSet<QString> catalogueColumns(const QString& table) {
    auto rs = OpenReadOnly(QStringLiteral("select lower(column_name::text) as c from information_schema.columns where "
                                          "table_schema = any(current_schemas(false)) and table_name = lower($1)"),
                           {table});
    QSet<QString> columns;
    for (; !rs->eof(); rs->MoveNext()) columns.insert(rs->field(0).Value().toString());
    return columns;
}

[[noreturn]] void refuseRule(const QString& what) {
    throw RuntimeError(5, QStringLiteral("The activity rule names %1, which the database does not have.").arg(what));
}

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Double:
    case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Whether the entry's value compares with the rule's value as the rule says; Null never counts.
bool ruleCounts(const QVariant& value, const QString& comparison, const QVariant& comparisonValue) {
    if (value.isNull()) return false;
    int order = 0;
    if (isNumber(value)) {
        bool ok = false;
        const double wanted = VbText(comparisonValue).trimmed().toDouble(&ok);
        if (!ok) throw RuntimeError(13, QStringLiteral("Type mismatch: the rule's value \"%1\" is not a number.").arg(VbText(comparisonValue)));
        const double v = value.toDouble();
        order = v < wanted ? -1 : v > wanted ? 1 : 0;
    } else if (value.typeId() == QMetaType::Bool) {
        const bool wanted = VbText(comparisonValue).trimmed() == QLatin1String("1");
        order = int(value.toBool()) - int(wanted);
    } else {
        order = VbText(value).compare(VbText(comparisonValue), Qt::CaseSensitive);
        order = order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    const QString c = comparison.trimmed();
    if (c == u"=") return order == 0;
    if (c == u"<") return order < 0;
    if (c == u">") return order > 0;
    if (c == u"<=") return order <= 0;
    if (c == u">=") return order >= 0;
    return false;
}

} // namespace

ActivityWindowCriteria activityWindowCriteria(const QString& dateColumn, const QString& timeColumn, const QDate& startDate,
                                              const QString& startTimeText, const QDate& endDate, const QString& endTimeText,
                                              int firstParam) {
    ActivityWindowCriteria c;
    auto bind = [&](const QVariant& v) {
        c.values << v;
        return QStringLiteral("$%1").arg(firstParam + c.values.size() - 1);
    };
    const QString startTime = normalisedTime(startTimeText), endTime = normalisedTime(endTimeText);
    const bool hasStart = startTime != kNoTime, hasEnd = endTime != kNoTime;
    const QString moment = QStringLiteral("dbo.CombineDateTime(%1, %2)").arg(dateColumn, timeColumn);
    if (startDate == endDate) {
        c.sql = QStringLiteral(" and %1 = ").arg(dateColumn) + bind(makeDateTime(startDate));
        // Stored times carry no seconds beyond what was charted; the minute marks compare as written.
        if (hasStart && hasEnd) {
            const QString from = bind(timeOnZeroDate(timeOf(startTime)));
            const QString to = bind(timeOnZeroDate(timeOf(endTime)));
            c.sql += QStringLiteral(" and %1 between %2 and %3").arg(timeColumn, from, to);
        }
        else if (hasStart)
            c.sql += QStringLiteral(" and %1 >= ").arg(timeColumn) + bind(timeOnZeroDate(timeOf(startTime)));
        else if (hasEnd)
            c.sql += QStringLiteral(" and %1 <= ").arg(timeColumn) + bind(timeOnZeroDate(timeOf(endTime)));
        return c;
    }
    // Over several days an end without a time is bounded by its whole day.
    c.sql = hasStart ? QStringLiteral(" and %1 >= ").arg(moment) + bind(makeDateTime(startDate, timeOf(startTime)))
                     : QStringLiteral(" and %1 >= ").arg(dateColumn) + bind(makeDateTime(startDate));
    c.sql += hasEnd ? QStringLiteral(" and %1 <= ").arg(moment) + bind(makeDateTime(endDate, timeOf(endTime)))
                    : QStringLiteral(" and %1 <= ").arg(dateColumn) + bind(makeDateTime(endDate));
    return c;
}

void deleteDepartmentActivityRows() {
    DE1().CNN1.Execute(QStringLiteral("delete from DepartmentActivityReportRecords where UserID = $1"), {gUserID});
}

void Create_DepartmentActivity_Report_Records(const QString& staffType, const QDate& startDate, const QString& startTime,
                                              QDate endDate, const QString& endTime) {
    if (!endDate.isValid() || endDate == zeroDate()) endDate = startDate;
    deleteDepartmentActivityRows();

    Recordset& rules = DE1().Execute(
        QStringLiteral("DepartmentRecordsReference"),
        // An inactive rule counts in neither report.
        QStringLiteral("select * from DepartmentRecordsReference where OrgID = $1 and StaffType = $2 and Active <> 0") +
            (gBillingReportMode ? QStringLiteral(" and BillingReport = 1") : QString()) + QStringLiteral(" order by TableName"),
        {gOrgID, staffType});

    while (!rules.eof()) {
        const QString table = NullToString(rules["TableName"].Value());
        // Only the exact name takes the procedure road.
        const bool procedures = table == QLatin1String("InfantProcedures");
        const QSet<QString> columns = catalogueColumns(table);
        if (columns.isEmpty()) refuseRule(QStringLiteral("the table \"%1\"").arg(table));
        const QString dateColumn = procedures ? QStringLiteral("DateStarted") : QStringLiteral("DataDate");
        const QString timeColumn = procedures ? QStringLiteral("TimeStarted") : QStringLiteral("DataTime");
        QStringList needed{QStringLiteral("orgid"), QStringLiteral("patientid"), QStringLiteral("updatedby"), dateColumn.toLower(),
                           timeColumn.toLower()};
        needed << (procedures ? QStringLiteral("procedurecodeid") : QStringLiteral("revised"));
        for (const QString& column : needed)
            if (!columns.contains(column)) refuseRule(QStringLiteral("the column %1 of %2").arg(column, table));
        const QString t = quoteIdentifier(table.toLower());

        QString sql = QStringLiteral("select e.*, concat(MedicalStaff.LastName, ', ', MedicalStaff.FirstName) as DoctorName, "
                                     "concat(Infants.LastName, ', ', Infants.FirstName, ' ', Infants.MiddleName) as PatientName "
                                     "from %1 e left join MedicalStaff on e.UpdatedBy = MedicalStaff.MedicalStaffID "
                                     "left join Infants on e.PatientID = Infants.PatientID and Infants.OrgID = e.OrgID ")
                          .arg(t);
        QVariantList values{gOrgID};
        if (procedures) {
            // Procedures count whoever recorded them.
            sql += QStringLiteral("where e.OrgID = $1");
        } else {
            sql += QStringLiteral("left join SecurityInfo on MedicalStaff.MedicalStaffID = SecurityInfo.MedStaffID "
                                  "where e.OrgID = $1 and SecurityInfo.StaffTypeID = $2 and e.Revised = 0");
            values << rules["StaffType"].Value();
        }
        const ActivityWindowCriteria window = activityWindowCriteria(QStringLiteral("e.") + dateColumn, QStringLiteral("e.") + timeColumn,
                                                                     startDate, startTime, endDate, endTime, int(values.size()) + 1);
        auto entries = OpenReadOnly(sql + window.sql, values + window.values);

        // Every rule of the table against the same entries.
        for (; !rules.eof() && NullToString(rules["TableName"].Value()) == table; rules.MoveNext()) {
            const QString field = NullToString(rules["FieldName"].Value());
            if (!columns.contains(field.toLower())) refuseRule(QStringLiteral("the column %1 of %2").arg(field, table));
            const QString activityCode = NullToString(rules["ActivityCode"].Value());
            if (entries->RecordCount() > 0) entries->MoveFirst();
            for (; !entries->eof(); entries->MoveNext()) {
                if (!ruleCounts((*entries)[field].Value(), NullToString(rules["Comparison"].Value()), rules["ComparisonValue"].Value()))
                    continue;
                // A post-ductal saturation taken with a pre-ductal one is counted by the pre-ductal rule.
                if (table == QLatin1String("NrsVitals") && field.compare(QLatin1String("o2satpost"), Qt::CaseInsensitive) == 0 &&
                    (*entries)["O2SatPre"].toDouble() > 0)
                    continue;
                QString activity = activityCode;
                if (procedures) {
                    auto code = OpenReadOnly(QStringLiteral("select Description from ProcedureCodes where ProcedureCodeID = $1"),
                                             {(*entries)["ProcedureCodeID"].Value()});
                    if (activityCode == QLatin1String("Chest physical therapy") || activityCode == QLatin1String("ETCO2")) {
                        if (code->eof())
                            throw RuntimeError(3021, QStringLiteral("The procedure code %1 has no description.")
                                                         .arg(VbText((*entries)["ProcedureCodeID"].Value())));
                        activity = VbText((*entries)["ProcedureCodeID"].Value()) + u' ' + NullToString(code->field(0).Value());
                    }
                }
                const QDateTime date = (*entries)[dateColumn].toDateTime(), time = (*entries)[timeColumn].toDateTime();
                const QVariant shownTime =
                    time.isValid() ? QVariant(timeOnZeroDate(QTime(time.time().hour(), time.time().minute()))) : QVariant();
                DE1().CNN1.Execute(QStringLiteral("insert into DepartmentActivityReportRecords (OrgID, PatientID, PatientName, "
                                                  "DataDate, DataTime, DoctorID, WorkloadValue, UserID, Activity) values "
                                                  "($1, $2, $3, $4, $5, $6, $7, $8, $9)"),
                                   {(*entries)["OrgID"].Value(), (*entries)["PatientID"].Value(),
                                    NullToString((*entries)["PatientName"].Value()).left(50),
                                    date.isValid() ? QVariant(makeDateTime(date.date())) : QVariant(), shownTime,
                                    (*entries)["DoctorName"].Value(), rules["WorkloadValue"].Value(), gUserID, activity});
            }
        }
    }
}

} // namespace tavrel

#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace tavrel {

// The filters of the sign-out screen: the bound values of its lists; an
// empty value is no filter.
struct SignoutFilters {
    QString classifierID;
    QString attendingID;
    QString residentID;
    QString departmentID;
    QString nurseID;
};

struct SqlStatement {
    QString sql;
    QVariantList values;
};

// The department stays of the site open at the end of the window, narrowed
// by the filters. With an event type ("V", "P", "C") the statement instead
// writes one AuditPatientDataEvents row per selected stay. Every filter and
// moment is a bound value.
SqlStatement signoutSelectionStatement(const SignoutFilters& filters, const QDateTime& windowStart,
                                       const QDateTime& windowEnd, const QString& auditEventType = {});

} // namespace tavrel

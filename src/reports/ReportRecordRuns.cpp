#include "reports/ReportRecordRuns.h"

#include "data/Connection.h"
#include "data/DE1.h"

namespace tavrel {

qint64 newReportRunID() {
    return DE1().CNN1.exec(QStringLiteral("select nextval('dbo.ReportRunIDs')")).value(0, 0).toLongLong();
}

QString abandonedReportRowsDelete(const QString& table) {
    // A run reads its rows minutes at most after building them; a day later
    // nobody reads them any more.
    return QStringLiteral("delete from %1 where ctid = any(array(select ctid from %1 where OrgID = $1 and "
                          "BuiltAt < now() - interval '1 day' for update skip locked))")
        .arg(table);
}

QString reportRunFormula(qint64 runID) { return QString::number(runID); }

} // namespace tavrel

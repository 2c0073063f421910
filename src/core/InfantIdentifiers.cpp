/*
 * Applies one rule for matching infant numbers in two places: in C++ by trimming the text and
 * comparing it without case, and in SQL by passing both sides through the server's key function.
 * SharedRecordNumberRefusal uses both, trimming the number first and then letting the server find
 * its holders.
 */
#include "core/InfantIdentifiers.h"
#include "data/Connection.h"

#include <QStringList>

namespace tavrel {

namespace {

// The blanks the server's key trims: dbo.InfantIdentifierKey.
bool isIdentifierBlank(QChar c) {
    // The list is spelled out because QString::trimmed would strip more, such as a no-break space,
    // and the program and the server would then disagree about which numbers are the same.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

} // namespace

// Blanks inside the number stay: " 12 34\t" has first = 1 and end = 6, which leaves "12 34". Text
// made only of blanks ends with first equal to end and gives an empty string.
QString InfantIdentifier(const QString& typed) {
    qsizetype first = 0;
    qsizetype end = typed.size();
    while (first < end && isIdentifierBlank(typed.at(first))) ++first;
    while (end > first && isIdentifierBlank(typed.at(end - 1))) --end;
    return typed.mid(first, end - first);
}

// The column goes into the statement as it is, without quoting, so it must never come from input.
// The casts make both arguments text whatever the column's type.
QString SameInfantIdentifier(const QString& column, const QString& placeholder) {
    return QStringLiteral("dbo.InfantIdentifierKey(%1::text) = dbo.InfantIdentifierKey(%2::text)").arg(column, placeholder);
}

QString SameInfantIdentifier(const QString& column, int parameter) {
    return SameInfantIdentifier(column, QStringLiteral("$%1").arg(parameter));
}

bool SameInfantIdentifierText(const QString& a, const QString& b) {
    return InfantIdentifier(a).compare(InfantIdentifier(b), Qt::CaseInsensitive) == 0;
}

QString SharedRecordNumberRefusal(Connection& cn, const QString& orgId, const QString& number) {
    const QString wanted = InfantIdentifier(number);
    if (wanted.isEmpty()) return {};
    // At most ten holders are fetched, so the message stays readable, and ordering by PatientID
    // names them in the same order each time.
    const PgResult holders = cn.exec(QStringLiteral("select PatientID, concat_ws(', ', LastName, FirstName) from Infants "
                                                    "where OrgID = $1 and ") +
                                         SameInfantIdentifier(QStringLiteral("MedicalRecordNumber"), 2) +
                                         QStringLiteral(" order by PatientID limit 10"),
                                     {orgId, wanted});
    if (holders.rows() < 2) return {};
    QStringList names;
    for (int i = 0; i < holders.rows(); ++i)
        names << QStringLiteral("%1 (patient %2)").arg(holders.text(i, 1), holders.text(i, 0));
    return QStringLiteral("Medical Record Number %1 is held by more than one infant: %2.  Merge their charts first.")
        .arg(wanted, names.join(QStringLiteral("; ")));
}

} // namespace tavrel

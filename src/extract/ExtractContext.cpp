/*
 * Gives the data points their access to one infant: the rows of batch reads narrowed to patientID,
 * and the XML elements added under infantNode. Reads go through the batch, so the first infant to
 * ask pays for the others. Day records are remembered per infant and must be cleared by
 * startInfant before the next one, while the present moment and the translations are kept across
 * infants.
 */
#include "extract/ExtractContext.h"

#include "calc/modFlowsheetDays.h"
#include "core/XmlText.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "data/VbText.h"

namespace tavrel {

void ExtractContext::write(const QString& text) const {
    QDomElement element = doc->createElement(name);
    element.appendChild(doc->createTextNode(XmlCarriableText(text)));
    QDomElement parent = infantNode;   // a handle on the same element
    parent.appendChild(element);
}

void ExtractContext::append(QDomElement& parent, const QString& elementName, const QString& text) const {
    QDomElement element = doc->createElement(elementName);
    element.appendChild(doc->createTextNode(XmlCarriableText(text)));
    parent.appendChild(element);
}

void ExtractContext::startInfant() {
    // Without this, dayRecord would find the previous infant's elements and add the new infant's
    // values to them.
    mRecords.clear();
}

double ExtractContext::workingWeightOf(const QDate& flowsheetDay) {
    // The weights are held under a fixed key that does not include the day offset, so the infants
    // of a batch must share one offset.
    const auto& weights =
        batch->once<std::map<std::int32_t, WorkingWeightDays>>(QStringLiteral("working weights"), [this] {
            return WorkingWeightDays::readMany(batch->patients(), flowsheetDayOffset);
        });
    const auto found = weights.find(patientID);
    // An infant without weights gives -1, which callers must not take for a weight.
    return found == weights.end() ? -1 : found->second.of(flowsheetDay);
}

QDomElement ExtractContext::dayRecord(const QString& recordName, const QString& dayElement, qint64 day) {
    // Day texts have four digits at least and order as text, as the file's readers compare them.
    const QString dayText = QStringLiteral("%1").arg(day, 4, 10, QLatin1Char('0'));
    // Each pairing of record name and day element has its own set of days, so DayOfLife and
    // FlowsheetDay records never mix.
    std::map<QString, QDomElement>& records = mRecords[recordName + u'|' + dayElement];
    if (const auto found = records.find(dayText); found != records.end()) return found->second;
    QDomElement record = doc->createElement(recordName);
    // The next later day marks the place to insert: with 0001 and 0005 present, day 3 goes in
    // before 0005. This keeps the records sorted whatever order the data points write in.
    const auto later = records.upper_bound(dayText);
    if (later != records.end()) infantNode.insertBefore(record, later->second);
    else infantNode.appendChild(record);
    append(record, QStringLiteral("InfantID"), QString::number(patientID));
    append(record, dayElement, dayText);
    records.emplace(dayText, record);
    return record;
}

QDomElement ExtractContext::dayOfLifeRecord(const QString& recordName, qint64 day) {
    return dayRecord(recordName, QStringLiteral("DayOfLife"), day);
}

QDomElement ExtractContext::flowsheetDayRecord(const QString& recordName, qint64 day) {
    return dayRecord(recordName, QStringLiteral("FlowsheetDay"), day);
}

std::int32_t ExtractContext::postMenstrualAgeWeeks(qint64 dayOfLife) const {
    const qint64 weeks = column("GestationalAgeWeeks").toLongLong();
    const qint64 daysAdd = column("GestationalAgeDaysAdd").toLongLong();
    // The day of birth is day of life 1, hence the minus 1. At 28 weeks and 3 days, day 5 gives 5
    // + 3 - 1 = 7 days, so 29 weeks. At 28 weeks and 0 days, day 0 gives -1, which must round down
    // to 27; plain division would cut it to 0 and leave 28.
    const qint64 days = dayOfLife + daysAdd - 1;
    // Whole weeks, rounded down also before birth.
    return std::int32_t(weeks + (days >= 0 ? days / 7 : -((-days + 6) / 7)));
}

QVariant ExtractContext::column(const char* name) const { return (*infant)[QString::fromLatin1(name)].Value(); }

InfantRows::Range ExtractContext::rows(const QString& sql, const QVariantList& more) const {
    return batch->rows(sql, more).of(patientID);
}

InfantRows::Range ExtractContext::staysLatestFirst() const {
    // Callers rely on the descending order, for instance to walk backwards from the earliest stay.
    return rows(QStringLiteral("select PatientID, AdmitDate, AdmitTime, DischargeDate, DischargeTime from "
                               "ListInfantHospitalStays where OrgID = $1 and PatientID = any($2::int[]) order by "
                               "PatientID, dbo.CombineDateTime(AdmitDate, AdmitTime) desc"));
}

InfantRows::Range ExtractContext::measureRows(const char* table, const char* column) const {
    const QString t = QString::fromLatin1(table);
    // Days ascend but times descend, so the first row of each day is its latest measure. Tables
    // whose names start with Nrs are also limited to rows with Revised = 0.
    return rows(QStringLiteral("select PatientID, DataDate, DataTime, %1 as Measure from %2 where OrgID = $1 and "
                               "PatientID = any($2::int[]) and %1 is not null%3 order by PatientID, DataDate asc, "
                               "DataTime desc")
                    .arg(QString::fromLatin1(column), t,
                         t.startsWith(u"Nrs") ? QStringLiteral(" and Revised = 0") : QString()));
}

QDateTime ExtractContext::now() {
    // The server is asked once, so all later calls on this context work with the same present.
    if (!mNow.isValid()) mNow = GetServerDateTime();
    return mNow;
}

QString ExtractContext::translations(const QString& dataPointCode, const QString& category) {
    const QString key = dataPointCode + u'|' + category;
    auto found = mTranslations.find(key);
    // An empty answer is remembered too, so it is not looked up again.
    if (found == mTranslations.end()) found = mTranslations.insert(key, GetDataPointTranslations(dataPointCode, category));
    return *found;
}

QString ExtractValueText(const QVariant& value) { return VbText(value); }

} // namespace tavrel

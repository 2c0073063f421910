/*
 * Runs a statement once for a whole batch of infants and hands out the rows of one infant at a
 * time. ExtractBatch::rows looks the statement up among the reads already made and fills a new
 * InfantRows when it is not there; InfantRows::of then gives a view of one infant's rows. The
 * views point into the InfantRows and copy no rows, so they must not outlive the batch.
 */
#include "extract/ExtractBatch.h"

#include "calc/CalcCommon.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"

namespace tavrel {

QVariant InfantRows::Row::operator[](const char* column) const {
    const int found = mRows->mColumns.value(QString::fromLatin1(column).toLower(), -1);
    return found < 0 ? QVariant() : at(found);
}

void InfantRows::read(const QString& sql, const QVariantList& values) {
    auto rs = OpenReadOnly(sql, values);
    mWidth = rs->FieldCount();
    // A name the read gives twice means its first column, as in a record set.
    for (int i = 0; i < mWidth; ++i) {
        const QString name = rs->field(i).Name().toLower();
        if (!mColumns.contains(name)) mColumns.insert(name, i);
    }
    const int patient = mColumns.value(QStringLiteral("patientid"), -1);
    const long count = rs->RecordCount();
    mValues.reserve(std::size_t(count) * std::size_t(mWidth));
    for (long place = 0; place < count; ++place) {
        for (int i = 0; i < mWidth; ++i) mValues.push_back(rs->valueAt(place, i));
        // A read without a PatientID column files its rows under 0, so asking for another number
        // finds none.
        const std::int32_t id = patient < 0 ? 0 : rs->valueAt(place, patient).toInt();
        mByInfant[id].push_back(int(place));
    }
}

InfantRows::Range InfantRows::of(std::int32_t patientID) const {
    const auto found = mByInfant.find(patientID);
    return found == mByInfant.end() ? Range() : Range(this, &found->second);
}

ExtractBatch::ExtractBatch(const std::vector<std::int32_t>& patients) : mPatients(patients) {
    mIds = PatientIdArray(patients);
}

const InfantRows& ExtractBatch::rows(const QString& sql, const QVariantList& more) {
    QString key = sql;
    // The separator keeps value lists apart: 1 and 23 give a different key from 12 and 3.
    for (const QVariant& v : more) key += u'\x1f' + VbText(v);
    auto& read = mReads[key];
    if (!read) {
        read = std::make_unique<InfantRows>();
        QVariantList values{gOrgID, mIds};
        values += more;
        read->read(sql, values);
    }
    return *read;
}

} // namespace tavrel

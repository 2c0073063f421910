#include "records/HostBirthRecord.h"

#include "core/Globals.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"
#include "records/PregnancyData.h"

namespace tavrel {

namespace host_birth_record_detail {
namespace {

// The properties whose columns hold whole numbers only.
constexpr const char* kWholeNumberProperties[] = {
    "G", "f", "P", "a", "L", "TotalNumberOfFetuses", "PregNum", "FeedingPrefCode", "BirthGestationalAgeWeeks",
    "BirthGestationalAgeDays", "InfantBirthOrder", "InfantBirthOrderOutOf", "Apgar1", "Apgar2", "Apgar10",
    "InfantNumberOfCordVessels", "EstimatedBloodLoss", "WeightGain", "MotherAge", "MotherEducation"};

// A fraction or text that is no number handed for a whole number is refused,
// never rounded or read as another number on its way into the column.
BirthRecordEntries fractionEntries(const QVariantMap& properties) {
    BirthRecordEntries entries;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        for (const char* whole : kWholeNumberProperties)
            if (it.key().compare(QLatin1String(whole), Qt::CaseInsensitive) == 0)
                if (const QString refusal = ColumnValueRefusal(it.key(), adInteger, it.value()); !refusal.isEmpty())
                    entries.push_back({it.key(), refusal});
    return entries;
}

BirthRecordEntries collectedEntries() {
    BirthRecordEntries entries;
    if (gPregnancyDataErrors)
        for (const auto& item : *gPregnancyDataErrors) entries.push_back({item->ErrorField(), item->ErrorMessage()});
    return entries;
}

} // namespace
} // namespace host_birth_record_detail

using namespace host_birth_record_detail;

BirthRecordEntries RetrieveHostBirthRecord(std::int32_t infantId, QVariantMap& properties) {
    PregnancyData record;
    record.Retrieve(infantId);
    for (const PregnancyData::PropertyInfo& info : PregnancyData::Properties()) {
        const QString name = QString::fromLatin1(info.name);
        properties.insert(name, record.value(name));
    }
    return collectedEntries();
}

BirthRecordEntries SaveHostBirthRecord(const BirthRecordSaveRequest& request, std::int32_t& infantId) {
    if (BirthRecordEntries refused = fractionEntries(request.properties); !refused.empty()) return refused;
    PregnancyData record;
    if (request.edit) {
        // What the screen does not show is saved as it is stored.
        record.Retrieve(request.infantId);
        if (gPregnancyDataErrors->count() > 0) return collectedEntries();
    }
    for (auto it = request.properties.cbegin(); it != request.properties.cend(); ++it) {
        try {
            record.setValue(it.key(), it.value());
        } catch (const RuntimeError& e) {
            // A Null cannot become text: the property keeps its value.
            if (e.number() != err::InvalidUseOfNull) throw;
        }
    }
    // A stored mother or pregnancy is written when the edit changed it;
    // a new infant brings its own, or joins the ones chosen.
    if (request.edit) {
        gNewMother = false;
        gNewPregnancy = false;
        gCurrentPatientID = request.infantId;
        record.Change();
    } else {
        gNewMother = request.newMother;
        gNewPregnancy = request.newMother || request.newPregnancy;
        gCurrentMotherID = request.newMother ? 0 : request.motherId;
        gCurrentPregnancyID = gNewPregnancy ? 0 : request.pregnancyId;
        record.Add();
    }
    gNewMother = false;
    gNewPregnancy = false;
    infantId = record.InfantID();
    return collectedEntries();
}

} // namespace tavrel

/*
 * Saves the two pregnancy-level rows of a birth record, the mother's demographics and the delivery
 * statistics. Each update method runs as one step under runStep and takes the same path: decide
 * whether a row has to be written at all, check and normalise the member values, stop if the step
 * was refused, then open the row again, assign the columns and write it with its audit entry. The
 * column list comes from a lambda, so the same mapping serves the comparison before the checks and
 * the write after them. Rows are reached through the table's shared record set, so opening one
 * closes whatever that set held. The add or edit mode, gNewPregnancy and gCurrentPregnancyID steer
 * both steps and must be set before they run.
 */
#include "records/PregnancyData.h"

#include <cmath>

#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordValue.h"

namespace tavrel {

namespace {

// A text of the mother's demographics with its longest length.
struct DemographicLength {
    // A pointer to member names the text without naming an object, so the check tables can be
    // static and serve every PregnancyData; this->*value binds it to the record being saved.
    QString PregnancyData::*value;
    int limit;
    // True makes limit the required size instead of the largest one: with a limit of 4, "123" is
    // refused when exact and accepted when not.
    bool exact;
    const char* field;
    const char* message;
};

// A code of the mother's demographics looked up in its table.
struct DemographicCode {
    QString PregnancyData::*value;
    const char* table;
    const char* keyColumn;
    // Shortens only the value that is looked up, not the one that is stored: with 9, a payer
    // "ABCDEFGHIJKL" is searched as "ABCDEFGHI", while the column list still carries all twelve
    // characters.
    int lookedUpLength;   // 0: the whole value
    const char* field;
    const char* notFound;
    const char* inactive;
};

} // namespace

// Opens the site's row of a pregnancy-level table: a new one in the add
// modes, the current pregnancy's in an edit.
Recordset& PregnancyData::openPregnancyRow(const QString& table) {
    // This is a reference to the table's shared record set, the same one executeShared fills
    // below. Closing it drops the row an earlier caller had open, so finish with one row of a
    // table before asking for the next.
    Recordset& rs = DE1().rs(table);
    if (rs.isOpen()) rs.Close();
    // The table name cannot be a bound parameter and is put into the text through %1; $1 and $2
    // stay in it for the values passed with the query.
    const QString select = QStringLiteral("select * from %1 where OrgID = $1 and PregnancyID = $2").arg(table);
    if (addMode()) {
        // Key 0 opens the set without asking for a stored pregnancy, and AddNew then supplies the
        // row to fill. Both key columns are set here because the callers' column lists do not
        // contain them.
        executeShared(table, select, {gOrgID, 0});
        rs.AddNew();
        rs["OrgID"] = gOrgID;
        rs["PregnancyID"] = KeyValue(gCurrentPregnancyID);
    } else {
        executeShared(table, select, {gOrgID, KeyValue(gCurrentPregnancyID)});
    }
    return rs;
}

// Decides whether a step has a row to write. A new pregnancy always needs one; an add to an
// existing pregnancy never does; an edit needs one only if the stored row exists and differs from
// the members. The columns come as a function so that they are built only when there is a row to
// compare.
bool PregnancyData::pregnancyRowToWrite(const QString& table,
                                        const std::function<std::vector<MappedColumn>()>& columns) {
    if (gNewPregnancy) return true;
    if (addMode()) return false;
    Recordset& rs = openPregnancyRow(table);
    // The end-of-set test must come first: without a stored row there is nothing to compare, and
    // the edit then counts as unchanged.
    const bool changed = !rs.eof() && EditedColumnsDiffer(rs, columns());
    // The row was opened only for the comparison. The caller opens it again once its checks have
    // passed.
    rs.Close();
    return changed;
}

void PregnancyData::UpdateMomDemographics() {
    using S = SaveStep;
    // A return inside the lambda ends only the work of this step and hands control back to
    // runStep.
    runStep(S::MomDemographics, QStringLiteral("UpdateMomDemographics"), [this] {
        const QString table = QStringLiteral("PregnancyMotherDemog");
        using K = ColumnKind;
        // Called twice, before the checks for the comparison and after them for the write. The
        // second call is needed because the checks may change members, such as a blank education
        // that becomes null; a list kept from the first call would still hold the old value.
        const auto columnsOf = [this] {
            // The trailing false keeps a column from counting as an edit by itself. UpdatedOn
            // takes the current server time and would otherwise make every save look like a
            // change.
            std::vector<MappedColumn> columns{
                {"MotherAddrNumber", K::Text, mMotherAdrNumber},
                {"MotherAddrDir1", K::Text, mMotherAdrDir1},
                {"MotherAddrStreet", K::Text, mMotherAdrStreetName},
                {"MotherAddrStreetType", K::Text, mMotherAdrStreetType},
                {"MotherAddrDir2", K::Text, mMotherAdrDir2},
                {"MotherAddrApptNumber", K::Text, mMotherAdrAptNumber},
                {"MotherAddrCity", K::Text, mMotherAdrCity},
                {"MotherInsideCity", K::Boolean, mMotherInsideCity},
                {"MotherAddrState", K::Text, mMotherAdrState},
                {"MotherAddrZipCode5", K::Text, mMotherAdrZip5},
                {"MotherAddrZipCode4", K::Text, mMotherAdrZip4},
                {"motheraddrcounty", K::Text, mMotherAdrCounty},
                {"MotherAddressCountryID", K::Text, mMotherAdrCountry},
                {"MotherPhone", K::Text, mMotherHomePhone},
                {"MotherHospRoomPhone", K::Text, mMotherHospRoomPhone},
                {"MotherAlternatePhone", K::Text, mMotherAltPhone},
                {"MotherFax", K::Text, mMotherFax},
                {"MotherPager", K::Text, mMotherPager},
                {"MotherEmail", K::Text, mMotherEmail},
                {"MotherWebSite", K::Text, mMotherWebSite},
                {"MotherEmployer", K::Text, mMotherEmployer},
                {"MotherOccupationID", K::Text, mMotherOccupation},
                {"MotherIndustryID", K::Text, mMotherIndustry},
                {"MotherYearsOfEducation", K::Number, mMotherEducation},
                {"MotherMaritalStatusID", K::Text, mMotherMaritalStatus},
                {"MotherReligionID", K::Text, mMotherReligion},
                {"MotherPrimaryLanguageID", K::Text, mMotherLanguage1},
                {"MotherSecondLanguageID", K::Text, mMotherLanguage2},
                {"InsPlanIDPrimary", K::Text, mMotherPayer1},
                {"InsPlanIDSecondary", K::Text, mMotherPayer2},
                {"UpdatedBy", K::Text, mUpdatedBy, false},
                {"UpdatedOn", K::Moment, GetServerDateTime(), false},
            };
            // The billing form does not carry the room phone: its change keeps the stored one.
            if (mSuperbill && !addMode())
                std::erase_if(columns, [](const MappedColumn& c) {
                    // QLatin1String makes this a comparison of characters; two plain char pointers
                    // would be compared by address.
                    return QLatin1String(c.column) == QLatin1String("MotherHospRoomPhone");
                });
            return columns;
        };
        // This comes before all checks, so an edit that changes nothing here is not refused over
        // old stored values, for instance a code that has become inactive since. An add to an
        // existing pregnancy writes no row and leaves only the audit entry below.
        if (!pregnancyRowToWrite(table, columnsOf)) {
            if (addMode())
                Audit_Assignment_As_Mother_Pregnancy_Insert(table,
                                                            static_cast<std::int32_t>(std::lround(gCurrentPregnancyID)));
            return;
        }
        using P = PregnancyData;
        // The length and code tables are split up so that the calls further down can alternate
        // between them and raise refusals in a fixed order of fields. A new field belongs in the
        // table that matches its place in that order.
        static const DemographicLength lengthsBeforeState[] = {
            {&P::mMotherAdrNumber, 6, false, "MotherAdrNumber", "Mother Street number must be no more than 6 characters"},
            {&P::mMotherAdrDir1, 3, false, "MotherAdrdir1", "Mother Street direction must be no more than 3 characters"},
            {&P::mMotherAdrStreetName, 100, false, "MotherAdrStreetName", "Mother Street name must be no more than 100 characters"},
            {&P::mMotherAdrStreetType, 5, false, "MotherAdrStreetType", "Mother Street Type must be no more than 5 characters"},
            {&P::mMotherAdrDir2, 3, false, "MotherAdrdir2", "Mother Street direction must be no more than 3 characters"},
            {&P::mMotherAdrAptNumber, 6, false, "MotherAdrAptNumber", "Mother Apartment number must be no more than 6 characters"},
            {&P::mMotherAdrCity, 20, false, "MotherAdrCity", "Mother City cannot exceed 20 characters"},
        };
        static const DemographicCode state{&P::mMotherAdrState, "States", "StateID", 0, "MotherAdrState",
                                           "State Code for mother address not found.",
                                           "State Code for mother address is marked as inactive."};
        static const DemographicLength zips[] = {
            {&P::mMotherAdrZip5, 10, false, "MotherAdrZip5", "Mother zip must be no more than 10 characters"},
            {&P::mMotherAdrZip4, 4, true, "MotherAdrZip4", "Mother zip + 4 must be 4 characters"},
        };
        static const DemographicCode places[] = {
            {&P::mMotherAdrCounty, "CountyCodes", "countyID", 0, "MotherAdrCounty", "Mother County Code ID not found.",
             "Mother County Code ID is marked as inactive."},
            {&P::mMotherAdrCountry, "Countries", "CountryID", 0, "MotherAdrCountry", "Country Code ID not found.",
             "Country Code ID is marked as inactive."},
        };
        static const DemographicLength phones[] = {
            {&P::mMotherHomePhone, 20, false, "MotherHomePhone", "Mother home phone must be no more than 20 characters"},
            {&P::mMotherHospRoomPhone, 20, false, "MotherHospRoomPhone",
             "Mother hospital room phone must be no more than 20 characters"},
            {&P::mMotherFax, 20, false, "MotherFax", "Mother fax number must be no more than 20 characters"},
            {&P::mMotherPager, 20, false, "Motherpager", "Mother pager number must be 20 characters or less"},
            {&P::mMotherAltPhone, 20, false, "Motheraltphone",
             "Mother alternate phone number must be no more than 20 characters"},
            {&P::mMotherEmployer, 30, false, "Motheremployer", "Mother employer must be no more than 30 characters"},
        };
        static const DemographicCode work[] = {
            {&P::mMotherOccupation, "Occupations", "OccupationID", 0, "MotherOccupation",
             "Mother Occupation Code ID not found.", "Mother Occupation Code ID is marked as inactive."},
            {&P::mMotherIndustry, "Industries", "IndustryID", 0, "MotherIndustry", "Mother Industry Code ID not found.",
             "Mother Industry Code ID is marked as inactive."},
        };
        static const DemographicCode social[] = {
            {&P::mMotherMaritalStatus, "MaritalStatuses", "MaritalStatusID", 0, "MotherMaritalStatus",
             "Mother Marital Status Code ID not found.", "Mother Marital Status Code ID is marked as inactive."},
            {&P::mMotherReligion, "Religions", "ReligionID", 0, "MotherReligion", "Religion Code ID not found.",
             "Religion Code ID is marked as inactive."},
            {&P::mMotherLanguage1, "Languages", "LanguageID", 0, "MotherLanguage1", "Primary Language Code ID not found.",
             "Primary Language Code ID is marked as inactive."},
            {&P::mMotherLanguage2, "Languages", "LanguageID", 0, "MotherLanguage2",
             "Secondary Language Code ID not found.", "Secondary Language Code ID is marked as inactive."},
            {&P::mMotherPayer1, "Payors", "PayorID", 9, "MotherPayer1", "Primary Payer Code ID not found.",
             "Primary Payer Code ID is marked as inactive."},
            {&P::mMotherPayer2, "Payors", "PayorID", 0, "MotherPayer2", "Secondary Payer Code ID not found.",
             "Secondary Payer Code ID is marked as inactive."},
        };
        static const DemographicLength web[] = {
            {&P::mMotherEmail, 50, false, "MotherEmail", "Mother email address must be no more than 50 characters"},
            {&P::mMotherWebSite, 30, false, "Motherwebsite", "Mother website must be no more than 30 characters"},
        };
        // Generic over the array type, because the tables have different sizes and a reference to
        // an array carries its size in its type.
        const auto lengths = [this](const auto& checks) {
            for (const DemographicLength& c : checks) {
                const QString& value = this->*c.value;
                // A blank text passes, even where an exact length is asked for: an empty zip + 4
                // is accepted, one of three characters is not.
                if (IsBlankText(value)) continue;
                if (c.exact ? value.size() != c.limit : value.size() > c.limit)
                    refuse(SaveStep::MomDemographics, QString::fromLatin1(c.field), QString::fromLatin1(c.message));
            }
        };
        // Looks one code up in its table. A blank code is left alone, so none of these codes is
        // mandatory.
        const auto code = [this](const DemographicCode& c) {
            const QString& value = this->*c.value;
            if (IsBlankText(value)) return;
            // Table and key column are put into the query text from the constant tables above; the
            // entered value travels separately as $1. For the state this gives "select active from
            // States where StateID = $1".
            checkCode(SaveStep::MomDemographics,
                      QStringLiteral("select active from %1 where %2 = $1")
                          .arg(QLatin1String(c.table), QLatin1String(c.keyColumn)),
                      c.lookedUpLength ? value.left(c.lookedUpLength) : value, QString::fromLatin1(c.field),
                      QString::fromLatin1(c.notFound), QString::fromLatin1(c.inactive), c.field);
        };
        const auto codes = [&](const auto& checks) {
            for (const DemographicCode& c : checks) code(c);
        };
        // This order decides the order in which refusals are raised: the street and city before
        // the state, then zips, county and country, phones, work, education, social codes and web
        // addresses.
        lengths(lengthsBeforeState);
        code(state);
        lengths(zips);
        codes(places);
        lengths(phones);
        codes(work);
        // A blank education is turned into null here so that the column list built later carries
        // null and not an empty text.
        if (IsBlankValue(mMotherEducation)) {
            mMotherEducation = NullValue();
        } else if (const auto years = NumberOf(mMotherEducation)) {
            // Both limits are allowed: 0 and 100 pass, -1 and 101 are refused. Text that is no
            // number ends up in the last branch with its own message.
            if (*years < 0 || *years > 100)
                refuse(S::MomDemographics, QStringLiteral("MotherEducation"),
                       QStringLiteral("Years of education must be between 0 and 100."));
        } else {
            refuse(S::MomDemographics, QStringLiteral("MotherEducation"),
                   QStringLiteral("Years of education is non-numeric.  It must be between 0 and 100."));
        }
        codes(social);
        lengths(web);
        // The one stop for all checks above. Placed after the last of them, it lets one save
        // report several problems, and nothing has been assigned to a row yet.
        if (stepFailed(S::MomDemographics)) return;

        // In an edit this fetches again the row that pregnancyRowToWrite closed; for an add it
        // starts a new one with its keys set.
        Recordset& rs = openPregnancyRow(table);
        AssignColumns(rs, columnsOf());
        if (addMode()) {
            // A new row is written first and audited afterwards.
            rs.Update();
            Audit_Insert_Or_Delete(rs, table, gCurrentPatientID, QString(), QString());
        } else if (KeepChangeBeyondStamps(rs)) {
            // An edit is audited before Update, while the change is still pending on the row. If
            // KeepChangeBeyondStamps returns false, neither the audit nor the write takes place.
            auditSharedChange(AuditTable::PregnancyMotherDemog, "PregnancyID", rs["PregnancyID"].Value());
            rs.Update();
        }
    });
}

// Checks and writes the delivery statistics along the same path as the demographics. The
// difference is the delivering doctor's group, which is known only after the doctor has been
// validated and is therefore added to the columns late.
void PregnancyData::UpdateDeliveryStatistics() {
    using S = SaveStep;
    runStep(S::DeliveryStatistics, QStringLiteral("UpdateDeliveryStatistics"), [this] {
        const QString table = QStringLiteral("PregnancyDeliveryStatistics");
        using K = ColumnKind;
        // The delivery method here is a copy of the live-birth row's: that step decides about its change.
        const auto columnsOf = [this] {
            // DeliveredHere is written as a constant true, not taken from a member, and its false
            // flag keeps it from counting as an edit.
            return std::vector<MappedColumn>{
                {"LaborCompleteDate", K::Moment, mDeliveryCompleteDate},
                {"LaborCompleteTime", K::TimeOfDay, mDeliveryCompleteTime},
                {"LaborOnsetDate", K::Moment, mLaborOnsetDate},
                {"LaborOnsetTime", K::TimeOfDay, mLaborOnsetTime},
                {"UltimateDeliveryMethod", K::Text, mUltimateDeliveryMethod, false, kUnknownDeliveryMethod},
                {"DeliveredHere", K::Boolean, true, false},
                {"TriedVBAC", K::Boolean, mVBACAttempted},
                {"EstimatedBloodLoss", K::Number, mEstimatedBloodLoss},
                {"WeightGainLoss", K::Number, mWeightGain},
                {"DoctorIDDelivering", K::Text, mDeliveryPhysicianDocId},
                {"UpdatedBy", K::Text, VbText(mUpdatedBy), false},
                {"UpdatedOn", K::Moment, GetServerDateTime(), false},
                {"MotherAge", K::Number, mMotherAge},
            };
        };
        // An unchanged edit leaves here without any check. An add to an existing pregnancy leaves
        // too, after the audit entry.
        if (!pregnancyRowToWrite(table, columnsOf)) {
            if (addMode()) Audit_Assignment_As_Mother_Pregnancy_Insert(table, static_cast<std::int32_t>(gCurrentPregnancyID));
            return;
        }
        const auto refuseDelivery = [this](const QString& field, const QString& message) {
            refuse(SaveStep::DeliveryStatistics, field, message);
        };
        // Unlike the other values checked in this step, the delivery method is mandatory: blank is
        // refused and not turned into null.
        if (IsBlankValue(mUltimateDeliveryMethod)) {
            refuseDelivery(QStringLiteral("UltimateDeliveryMethod"), QStringLiteral("Delivery method must be selected."));
        } else {
            // The upper-case form replaces the member, so an entered "c" is compared and later
            // written as "C".
            mUltimateDeliveryMethod = VbText(mUltimateDeliveryMethod).toUpper();
            static const QStringList kMethods{QStringLiteral("V"), QStringLiteral("C"), QStringLiteral("E"),
                                              QStringLiteral("U")};
            // The comparison is with whole entries of the list, so "V", "C", "E" and "U" pass
            // while "VC" does not.
            if (!kMethods.contains(mUltimateDeliveryMethod.toString()))
                refuseDelivery(QStringLiteral("UltimateDeliveryMethod"),
                               QStringLiteral("Delivery method must be either V (Vaginal), C (C-section), or E "
                                              "(Emergency C-section)."));
        }
        // Holds pointers to the members because the loop below writes back into them. This local
        // type has nothing to do with ColumnKind::Moment used in the column list.
        struct Moment {
            QVariant* date;
            QVariant* time;
            const char* dateField;
            const char* timeField;
            const char* name;   // "Labor onset", ...
        };
        const Moment moments[] = {
            {&mLaborOnsetDate, &mLaborOnsetTime, "LaborOnsetDate", "LaborOnsetTime", "Labor onset"},
            {&mDeliveryStartDate, &mDeliveryStartTime, "DeliveryStartDate", "DeliveryStartTime", "Delivery start"},
            {&mDeliveryCompleteDate, &mDeliveryCompleteTime, "DeliveryCompleteDate", "DeliveryCompleteTime",
             "Delivery Complete"},
        };
        // Date and time are checked independently of each other, so one pair can raise two
        // refusals, and a time without a date is not refused here.
        for (const Moment& m : moments) {
            const QString name = QString::fromLatin1(m.name);
            // Only a blank date is replaced by null; a blank time skips its check and keeps the
            // value it came with.
            if (IsBlankValue(*m.date)) *m.date = NullValue();
            else if (!MomentOf(*m.date))
                refuseDelivery(QString::fromLatin1(m.dateField),
                               name + QStringLiteral(" date (") + VbText(*m.date) + QStringLiteral(") is not a valid date."));
            if (!IsBlankValue(*m.time) && !MomentOf(*m.time))
                refuseDelivery(QString::fromLatin1(m.timeField), name + QStringLiteral(" time is not a valid time."));
        }
        if (IsBlankValue(mMotherAge)) {
            mMotherAge = NullValue();
        } else {
            // A non-numeric age is raised as an error and not collected as a refusal like a
            // non-numeric amount below. raiseError must not return, because the next statement
            // reads the number.
            const auto age = NumberOf(mMotherAge);
            // An age that is no number cannot be compared with the limits.
            if (!age) raiseError(err::TypeMismatch);
            // Both limits are allowed: 1 and 150 pass, 0 and 151 are refused.
            if (*age < 1 || *age > 150)
                refuseDelivery(QStringLiteral("MotherAge"), QStringLiteral("Mother age must be between 1 and 150."));
        }
        // Points to the member so that a blank amount can be replaced by null in place, with
        // separate messages for a number out of range and for text that is no number.
        struct Amount {
            QVariant* value;
            const char* field;
            const char* outOfRange;
            const char* notNumeric;
        };
        const Amount amounts[] = {
            {&mEstimatedBloodLoss, "EstimatedBloodLoss", "Estimated blood must be between 0 and 32,000.",
             "Estimated blood loss is non-numeric"},
            {&mWeightGain, "WeightGain", "Weight Gain must be between 0 and 32,000.", "Weight Gain is non-numeric"},
        };
        for (const Amount& a : amounts) {
            if (IsBlankValue(*a.value)) {
                *a.value = NullValue();
            } else if (const auto number = NumberOf(*a.value)) {
                // Both limits are allowed: 0 and 32000 pass, 32001 is refused as out of range, and
                // "abc" goes to the non-numeric message.
                if (*number < 0 || *number > 32000)
                    refuseDelivery(QString::fromLatin1(a.field), QString::fromLatin1(a.outOfRange));
            } else {
                refuseDelivery(QString::fromLatin1(a.field), QString::fromLatin1(a.notNumeric));
            }
        }
        // Without a delivering physician both keep these values: the group column is then still
        // assigned, with an empty group, so that it does not go on naming the group of a doctor
        // who was removed.
        QString group;
        bool groupKept = false;
        if (!IsBlankText(mDeliveryPhysicianDocId)) {
            // ValidateDoctorID takes the ID from this member and hands its outcome back in members
            // too: the error text, the group found and whether the stored doctor was kept. Set the
            // ID before the call and read the outcome before another doctor is validated.
            mDoctorIDToCheck = mDeliveryPhysicianDocId;
            ValidateDoctorID(S::DeliveryStatistics, "DeliveryPhysicianDocId");
            if (!mDoctorIDCheckError.isEmpty())
                refuseDelivery(QStringLiteral("DeliveryPhysicianDocId"),
                               QStringLiteral("Delivery physician ") + mDoctorIDCheckError);
            else
                group = mFoundMedicalGroupID;
            groupKept = mDoctorKept;
        }
        // No row is opened for writing once a refusal stands.
        if (stepFailed(S::DeliveryStatistics)) return;

        Recordset& rs = openPregnancyRow(table);
        // Built anew so that it carries the upper-case method and the nulls set above. The group
        // is not part of columnsOf, so the comparison in pregnancyRowToWrite never sees it: a
        // different group alone does not bring an edit this far.
        std::vector<MappedColumn> columns = columnsOf();
        // A doctor kept as stored keeps its stored group.
        if (!groupKept) columns.push_back({"DoctorGroupIDDelivering", K::Text, group, false});
        AssignColumns(rs, columns);
        if (addMode()) {
            // The order is as in the demographics: a new row is written and then audited, a
            // changed one is audited while the change is pending and then written.
            rs.Update();
            Audit_Insert_Or_Delete(rs, table, gCurrentPatientID, QString(), QString());
        } else if (KeepChangeBeyondStamps(rs)) {
            auditSharedChange(AuditTable::PregnancyDeliveryStatistics, "PregnancyID", rs["PregnancyID"].Value());
            rs.Update();
        }
    });
}

} // namespace tavrel

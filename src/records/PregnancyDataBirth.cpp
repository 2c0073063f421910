/*
 * Checks the birth data of an infant and writes it to the infant's InfantLiveBirths row, once for
 * the full birth record and once for the shorter billing form. Both steps go the same way: they
 * collect their refusals, stop when the step has failed, and otherwise take the row from
 * openLiveBirth, assign its columns and save it with an audit row. The birth moment has its own
 * test against stored admissions and the server's clock, shared by both forms. gCurrentPatientID,
 * and gCurrentPregnancyID for a new row, must be set before either step runs, because the row is
 * found or keyed by them.
 */
#include "records/PregnancyData.h"

#include <cmath>

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordValue.h"

namespace tavrel {

namespace {

const QString kDoubleQuote = QStringLiteral("\"");
// Both forms compare the basis with these texts exactly, letter case included. Another text passes
// just when an edit keeps it as retrieved.
const QStringList kGestationalAgeBases{QStringLiteral("LMP"), QStringLiteral("Ultrasound"), QStringLiteral("OB Exam"),
                                       QStringLiteral("Neo Exam"), QStringLiteral("Not Yet Specified")};

// The text stops at the minute while the comparisons use seconds too: an admission at 08:15:40 is
// shown as 08:15.
QString messageMoment(const QDateTime& moment) { return moment.toString(QStringLiteral("MM/dd/yyyy HH:mm")); }

// The birth moment: the birth date at the birth time of day, on the wall
// clock as every stored moment and the server's "now" are.
QDateTime birthMoment(const QDateTime& date, const QDateTime& time) {
    // The day comes from the first argument and the time of day from the second; the other halves
    // are ignored, and so are milliseconds. A date of 03/05/2024 00:00 with a time value of
    // 12/30/1899 14:07:09.500 gives 03/05/2024 14:07:09.
    return makeDateTime(date.date(), QTime(time.time().hour(), time.time().minute(), time.time().second()));
}

} // namespace

// Both tests run even when the first one refuses, so a single moment can bring two entries. The
// admission test uses the working record set, so a row held there before the call is lost.
bool PregnancyData::checkBirthMoment(const QDateTime& moment, bool labHourAllowed) {
    bool refused = false;
    // The rows are sorted by admission moment so that the current row, the one the message names,
    // is the earliest. With admissions on 03/04 22:00 and 03/06 09:00, a birth on 03/05 10:00
    // finds the first of them and is refused. The comparison is strict: a birth at the very moment
    // of the admission passes.
    if (openWorking(QStringLiteral("select AdmitDate, AdmitTime from InfantAdmits where OrgID = $1 and PatientID = $2 "
                                   "and dbo.CombineDateTime(AdmitDate, AdmitTime) < $3 "
                                   "order by dbo.CombineDateTime(AdmitDate, AdmitTime)"),
                    {gOrgID, mInfantID, moment})) {
        const QDateTime admitted = birthMoment((*mWorking)["AdmitDate"].toDateTime(), (*mWorking)["AdmitTime"].toDateTime());
        refuse(SaveStep::BirthData, QStringLiteral("InfantBirthDate"),
               QStringLiteral("Infant birth date/time cannot be later than an admission found for this infant which "
                              "began on ") +
                   messageMoment(admitted));
        refused = true;
    }
    // The limit comes from the server's clock, so the clock of the workstation has no say in what
    // counts as the future.
    QDateTime limit = GetServerDateTime();
    // During an active lab transfer the full form allows one hour ahead. At a server time of
    // 10:00:00 a birth at 10:45 passes, and so does 11:00:00, but 11:00:01 is refused.
    if (labHourAllowed && gLabTransferActive) limit = limit.addSecs(3600);
    if (moment > limit) {
        // The message names the server's time as it is now, read afresh and without the extra
        // hour.
        refuse(SaveStep::BirthData, QStringLiteral("InfantBirthDate"),
               QStringLiteral("Infant birth date/time cannot be later than the current date/time which is ") +
                   messageMoment(GetServerDateTime()));
        refused = true;
    }
    // The two birth steps do not use this result: a refusal reaches them through the step's flag,
    // which they test before they write.
    return !refused;
}

// Opens the infant's live-birth row, or a new one in the add modes, and
// remembers the birth moment stored before this save.
Recordset& PregnancyData::openLiveBirth() {
    const QString table = QStringLiteral("InfantLiveBirths");
    Recordset& rs = DE1().rs(table);
    // The record set is shared and may still be open on the rows of an earlier retrieval or save,
    // so it is closed before the statement runs again.
    if (rs.isOpen()) rs.Close();
    const QString select = QStringLiteral("select * from InfantLiveBirths where OrgID = $1 and PatientID = $2");
    // The object can be saved more than once. Clearing both values first keeps those of an earlier
    // save from being taken for this row's, above all in the add modes, which have no stored row.
    mStoredBirthMoment.reset();
    mStoredBirthWeight = QVariant();
    if (addMode()) {
        // The select with PatientID 0 serves to open the set with the table's columns; the row to
        // fill comes from AddNew.
        executeShared(table, select, {gOrgID, 0});
        rs.AddNew();
        // The three keys are set here because the column lists of both steps leave them out. An
        // edit therefore never moves a row to another infant or pregnancy.
        rs["OrgID"] = gOrgID;
        rs["PregnancyID"] = KeyValue(gCurrentPregnancyID);
        rs["PatientID"] = gCurrentPatientID;
    } else {
        // The stored values must be read here, before the caller assigns the new ones to this same
        // record set. The birth moment needs both its columns: if either is Null, or there is no
        // row, it stays unset, while the weight is taken on its own and may be Null.
        executeShared(table, select, {gOrgID, gCurrentPatientID});
        if (!rs.eof() && !rs["BirthDate"].isNull() && !rs["BirthTime"].isNull())
            mStoredBirthMoment = birthMoment(rs["BirthDate"].toDateTime(), rs["BirthTime"].toDateTime());
        if (!rs.eof()) mStoredBirthWeight = rs["BirthWeight"].Value();
    }
    return rs;
}

// The checks do not stop at the first problem, so the user gets the refusals of all the fields at
// once. Some of them also tidy the properties as they go: blanks turn into Null, the birth date
// loses its time of day and the delivery method becomes upper case. Those changes stay on the
// object even when the step is refused.
void PregnancyData::UpdateBirthData() {
    using S = SaveStep;
    runStep(S::BirthData, QStringLiteral("UpdateBirthData"), [this] {
        const auto refuseBirth = [this](const QString& field, const QString& message) {
            refuse(SaveStep::BirthData, field, message);
        };
        // A blank value becomes Null; the number of any other, nothing when it is none.
        const auto numberOf = [](QVariant& value) -> std::optional<double> {
            if (IsBlankValue(value)) {
                value = NullValue();
                return std::nullopt;
            }
            return NumberOf(value);
        };

        std::optional<QDateTime> born;
        if (IsBlankValue(mInfantBirthDate)) {
            mInfantBirthDate = NullValue();
            refuseBirth(QStringLiteral("InfantBirthDate"), QStringLiteral("Infant birth date must be entered."));
        } else if ((born = MomentOf(mInfantBirthDate))) {
            // The day alone is kept and put back into the property, so a time of day that came
            // with the date cannot compete with the separate birth time.
            born = makeDateTime(born->date());
            mInfantBirthDate = *born;
        } else {
            refuseBirth(QStringLiteral("InfantBirthDate"),
                        QStringLiteral("Infant Birth Date (") + VbText(mInfantBirthDate) + QStringLiteral(") is not a valid date."));
        }
        std::optional<QDateTime> bornAt;
        if (IsBlankValue(mInfantBirthTime))
            refuseBirth(QStringLiteral("InfantBirthTime"), QStringLiteral("Infant birth time must be entered."));
        else if (!(bornAt = MomentOf(mInfantBirthTime)))
            refuseBirth(QStringLiteral("InfantBirthTime"), QStringLiteral("Infant Birth Time is not a valid time."));
        // The moment is tested once both halves could be read; otherwise the missing or unreadable
        // half has already been refused. This form grants the lab transfer hour.
        if (born && bornAt) checkBirthMoment(birthMoment(*born, *bornAt), true);

        // Ties each score to the field its refusals name and to the words of the message. The
        // number in the property name is not always the minute: Apgar2 is the 5 minute score and
        // goes to ApgarScore5Min.
        struct Apgar {
            QVariant* value;
            const char* field;
            const char* name;
        };
        const Apgar apgars[] = {{&mApgar1, "Apgar1", "1 minute"}, {&mApgar2, "Apgar2", "5 minute"},
                                {&mApgar10, "Apgar10", "10 minute"}};
        // Scores are mandatory just where this setting is on. Elsewhere a blank score passes and
        // is stored as Null by the number check below, which also adds no second refusal for a
        // blank one.
        if (ConfigItemBool(QStringLiteral("StandAloneBillingAllowed")))
            for (const Apgar& apgar : apgars)
                if (IsBlankValue(*apgar.value))
                    refuseBirth(QString::fromLatin1(apgar.field),
                                QString::fromLatin1(apgar.name) + QStringLiteral(" APGAR must be entered."));
        // A number within its bounds, else its refusal; blank passes as Null.
        const auto checkNumber = [&](QVariant& value, const QString& field, double low, double high,
                                     const QString& notNumeric, const QString& outOfRange) {
            if (IsBlankValue(value)) {
                value = NullValue();
                return;
            }
            const auto number = numberOf(value);
            // Both bounds belong to the range. A refused value is left in the property as the user
            // entered it.
            if (!number) refuseBirth(field, notNumeric);
            else if (*number < low || *number > high) refuseBirth(field, outOfRange);
        };
        for (const Apgar& apgar : apgars) {
            const QString name = QString::fromLatin1(apgar.name);
            checkNumber(*apgar.value, QString::fromLatin1(apgar.field), 0, 32000, name + QStringLiteral(" APGAR must be numeric."),
                        name + QStringLiteral(" APGAR must be between 1 and 32,000."));
        }
        checkNumber(mInfantBirthOrder, QStringLiteral("mvarInfantBirthOrder"), 0, 100,
                    QStringLiteral("Infant Birth Order must be numeric."), QStringLiteral("Infant Birth Order must be between 1 and 100."));
        checkNumber(mInfantBirthOrderOutOf, QStringLiteral("InfantBirthOrderOutOf"), 0, 100,
                    QStringLiteral("Infant Birth Order Out Ofmust be numeric."),
                    QStringLiteral("Infant Birth Order Out Of must be between 1 and 100."));

        const QString weightField = QStringLiteral("InfantBirthWeight");
        // The order of the tests picks the message: 0 counts as not entered, "abc" as non-numeric,
        // and 0.5 or 30001 as out of range. A weight gets one refusal at most.
        const auto weight = NumberOf(mInfantBirthWeight);
        if (IsNullValue(mInfantBirthWeight) || IsEmptyValue(mInfantBirthWeight) || (weight && *weight == 0))
            refuseBirth(weightField, QStringLiteral("Birth weight greater than 0 must be entered."));
        else if (!weight)
            refuseBirth(weightField, QStringLiteral("Invalid Birth weight (non-numeric)."));
        else if (*weight < 1 || *weight > 30000)
            refuseBirth(weightField, QStringLiteral("Invalid Birth weight (out of range)."));

        const QString gaField = QStringLiteral("BirthGestationalAgeWeeks");
        // Told against the days box when the weeks are right and the days are not.
        const QString daysField = QStringLiteral("BirthGestationalAgeDays");
        // The gestational age gets one refusal at most, and the weeks go first when both boxes are
        // wrong. Blank weeks with blank days are told against the weeks; 39 weeks with blank days
        // against the days.
        if (IsBlankValue(mBirthGestationalAgeWeeks) || IsBlankValue(mBirthGestationalAgeDays)) {
            refuseBirth(IsBlankValue(mBirthGestationalAgeWeeks) ? gaField : daysField,
                        QStringLiteral("Gestational age must be entered."));
        } else {
            const auto weeks = NumberOf(mBirthGestationalAgeWeeks);
            const auto days = NumberOf(mBirthGestationalAgeDays);
            if (!weeks || !days) {
                refuseBirth(weeks ? daysField : gaField, QStringLiteral("Gestational age is invalid (non-numeric)."));
            } else if (*weeks > 50 || *weeks < 18 || *days < 0 || *days > 6) {
                // The site's default weeks stand for an age not known yet; without them
                // (left blank) every age out of range is refused.
                const std::optional<std::int32_t> defaultWeeks =
                    ConfigItemNumberOrBlank(QStringLiteral("GAWeeksDefault"));
                // The weeks are rounded before they are compared, so with a default of 99 an entry
                // of 99.4 counts as the default. The days play no part in this exemption.
                const bool isDefault = defaultWeeks && std::nearbyint(*weeks) == double(*defaultWeeks);
                // 40 weeks and 9 days is told against the days, 52 weeks and 3 days against the
                // weeks.
                const bool weeksRight = *weeks >= 18 && *weeks <= 50;
                if (!isDefault)
                    refuseBirth(weeksRight ? daysField : gaField, QStringLiteral("Gestational age is invalid."));
            }
        }
        static const QStringList kSizes{QStringLiteral("Appropriate"), QStringLiteral("Small"), QStringLiteral("Large"),
                                        QStringLiteral("Not Yet Specified")};
        // The exemption lets an edit save a record whose stored size is outside the list, as long
        // as the user leaves it alone. A new record must match one of the four texts exactly.
        if (!kSizes.contains(mSizeVsGestationalAge) && !keptAsRetrieved("SizeVsGestationalAge"))
            refuseBirth(QStringLiteral("SizeVsGestationalAge"), QStringLiteral("Size vs. Gestational age is invalid."));
        if (!kGestationalAgeBases.contains(mGestationalAgeBasis) && !keptAsRetrieved("GestationalAgeBasis"))
            refuseBirth(QStringLiteral("GestationalAgeBasis"), QStringLiteral("Basis of gestational age is invalid."));
        // The body measures start at 1, so a 0 is refused, while a blank one means not measured
        // and is stored as Null.
        checkNumber(mInfantHeadCirc, QStringLiteral("InfantHeadCirc"), 1, 32000,
                    QStringLiteral("Infant head circ is invalid (non-numeric)."),
                    QStringLiteral("Infant head circ must be between 1 and 32,000."));
        checkNumber(mInfantBirthLength, QStringLiteral("InfantBirthLength"), 1, 32000,
                    QStringLiteral("Infant birth length is invalid (non-numeric)."),
                    QStringLiteral("Infant birth length must be between 1 and 32,000."));
        checkNumber(mInfantBirthABGirth, QStringLiteral("InfantBirthABGirth"), 1, 32000,
                    QStringLiteral("Infant abdominal circ is invalid (non-numeric)."),
                    QStringLiteral("Infant abdominal circ must be between 1 and 32,000."));
        // One text serves both refusals, the non-numeric and the out of range one.
        const QString vessels = QStringLiteral("Number of cord vessels must be numeric between 0 and 100");
        checkNumber(mInfantNumberOfCordVessels, QStringLiteral("CordVesselsCount"), 0, 100, vessels, vessels);
        checkNumber(mInfantBirthChestGirth, QStringLiteral("InfantBirthChestGirth"), 1, 32000,
                    QStringLiteral("Infant chest circ is invalid (non-numeric)."),
                    QStringLiteral("Infant chest circ must be between 1 and 32,000."));
        // The band number is optional. The tests form a chain, so the first one that fails gives
        // the sole message: 14 characters with an apostrophe are refused for their length. Exactly
        // 12 characters pass. The message uses the site's own label for the number.
        if (!IsBlankText(mInfantBandNumber)) {
            const QString label = QStringLiteral("Infant ") + VbText(ConfigItem(QStringLiteral("BandNumberLabel")));
            const QString field = QStringLiteral("InfantBandNumber");
            if (mInfantBandNumber.size() > 12)
                refuseBirth(field, label + QStringLiteral(" must be 12 characters or less"));
            else if (mInfantBandNumber.contains(QLatin1Char('\'')))
                refuseBirth(field, label + QStringLiteral(" cannot contain the single quote (') character."));
            else if (mInfantBandNumber.contains(kDoubleQuote))
                refuseBirth(field, label + QStringLiteral(" cannot contain the double quote (") + kDoubleQuote +
                                       QStringLiteral(") character."));
        }
        // A blank method is stored as "U", which is why "U" is in the accepted list though the
        // message does not offer it. Lower case entries are accepted: "c" becomes "C" before the
        // comparison.
        if (IsBlankValue(mUltimateDeliveryMethod)) {
            mUltimateDeliveryMethod = QStringLiteral("U");
        } else {
            mUltimateDeliveryMethod = VbText(mUltimateDeliveryMethod).toUpper();
            static const QStringList kMethods{QStringLiteral("V"), QStringLiteral("C"), QStringLiteral("E"),
                                              QStringLiteral("U")};
            if (!kMethods.contains(mUltimateDeliveryMethod.toString()) && !keptAsRetrieved("UltimateDeliveryMethod"))
                refuseBirth(QStringLiteral("UltimateDeliveryMethod"),
                            QStringLiteral("Delivery method must be either V (Vaginal), C (C-section), or E (Emergency "
                                           "C-section)."));
        }
        // A hospital id with an apostrophe is refused and not looked up.
        const auto checkHospital = [&](QVariant& id, const char* property, const QString& blank,
                                       const QString& apostrophe, const QString& notFound, const QString& inactive) {
            // The property name serves twice: as the field of the refusals and as the key by which
            // checkCode recognises a hospital the edit keeps as stored, which it does not look up.
            const QString field = QString::fromLatin1(property);
            if (IsBlankValue(id)) {
                id = NullValue();
                // Without a text for the blank case the hospital is optional and simply becomes
                // Null.
                if (!blank.isEmpty()) refuseBirth(field, blank);
                return;
            }
            const QString text = VbText(id);
            if (text.contains(QLatin1Char('\''))) {
                refuseBirth(field, apostrophe);
                return;
            }
            checkCode(SaveStep::BirthData, QStringLiteral("select active from Hospitals where HospitalID = $1"), text,
                      field, notFound, inactive, property);
        };
        // The transporting hospital passes no blank text, so it may be left out; the birth
        // hospital below passes one and is mandatory.
        checkHospital(mInfantMotherTransHosp, "InfantMotherTransHosp", QString(),
                      QStringLiteral("Mother Hospital transported from ID cannot contain the single quote (') character."),
                      QStringLiteral("Mother Transported from Hospital ID not found."),
                      QStringLiteral("Mother Transported from Hospital ID is marked as inactive."));
        checkHospital(mBirthHospital, "BirthHospital", QStringLiteral("Birth Hospital must be entered."),
                      QStringLiteral("Birth Hospital ID cannot contain the single quote (') character."),
                      QStringLiteral("Birth Hospital ID not found."), QStringLiteral("Birth Hospital ID is marked as inactive."));
        // This must come before openLiveBirth, which in the add modes already starts a new row on
        // the shared record set.
        if (stepFailed(S::BirthData)) return;

        Recordset& rs = openLiveBirth();
        using K = ColumnKind;
        AssignColumns(rs, {
                              {"BirthDate", K::Moment, mInfantBirthDate},
                              {"BirthTime", K::TimeOfDay, mInfantBirthTime},
                              {"BirthOrder", K::Number, mInfantBirthOrder},
                              {"OutOfTotalBirths", K::Number, mInfantBirthOrderOutOf},
                              {"GestationalAgeWeeks", K::Number, mBirthGestationalAgeWeeks},
                              {"GestationalAgeDaysAdd", K::Number, mBirthGestationalAgeDays},
                              {"BasisOfGestationalAge", K::Text, mGestationalAgeBasis, true, kNotYetSpecified},
                              {"BirthWeight", K::Number, mInfantBirthWeight},
                              {"Length", K::Number, mInfantBirthLength},
                              {"AbdominalGirth", K::Number, mInfantBirthABGirth},
                              {"CordVesselsCount", K::Number, mInfantNumberOfCordVessels},
                              {"ChestGirth", K::Number, mInfantBirthChestGirth},
                              {"ApgarScore1Min", K::Number, mApgar1},
                              {"ApgarScore5Min", K::Number, mApgar2},
                              {"ApgarScore10Min", K::Number, mApgar10},
                              {"BandNumber", K::Text, mInfantBandNumber},
                              {"SizeVsGestationalAge", K::Text, mSizeVsGestationalAge, true, kNotYetSpecified},
                              {"UpdatedBy", K::Text, VbText(mUpdatedBy)},
                              {"UpdatedOn", K::Moment, GetServerDateTime()},
                              {"UltimateDeliveryMethod", K::Text, mUltimateDeliveryMethod, true, kUnknownDeliveryMethod},
                              {"MotherTransportedFromHospitalID", K::Text, mInfantMotherTransHosp},
                              {"ParentsRequestedSSN", K::Boolean, mParentsRequestedSSN},
                              {"headcirc", K::Number, mInfantHeadCirc},
                              {"HospitalID", K::Text, mBirthHospital},
                          });
        // The order of saving and auditing differs. A new row is inserted first and then audited
        // as it stands in the record set. A changed row is audited while the change is still
        // pending, since the old values are gone from the record set after Update.
        if (addMode()) {
            rs.Update();
            // In the add modes gCurrentPatientID is also the PatientID that openLiveBirth put into
            // the row, so the audit row and the data row name the same infant.
            Audit_Insert_Or_Delete(rs, QStringLiteral("InfantLiveBirths"), gCurrentPatientID, QString(), QString());
        } else if (KeepChangeBeyondStamps(rs)) {
            // UpdatedOn gets a new time in each save, so by itself it would make an untouched row
            // look changed. The audit row and the write are therefore left out unless
            // KeepChangeBeyondStamps answers true.
            AuditListChanges(AuditTable::InfantLiveBirths);
            rs.Update();
        }
    });
}

// Checks the birth moment, the weight, the gestational age and its basis; the other columns are
// written from the properties as they stand. Unlike the full form it does not alter the properties
// themselves.
void PregnancyData::UpdateBirthData_Superbill() {
    using S = SaveStep;
    runStep(S::BirthData, QStringLiteral("UpdateBirthData_Superbill"), [this] {
        const auto refuseBirth = [this](const QString& field, const QString& message) {
            refuse(SaveStep::BirthData, field, message);
        };
        if (IsNullOrEmpty(mInfantBirthDate))
            refuseBirth(QStringLiteral("InfantBirthDate"), QStringLiteral("Infant birth date must be entered."));
        if (IsNullOrEmpty(mInfantBirthTime))
            refuseBirth(QStringLiteral("InfantBirthTime"), QStringLiteral("Infant birth time must be entered."));
        // With either half missing the moment is not tested, as the refusal above already fails
        // the step.
        if (!IsNullOrEmpty(mInfantBirthDate) && !IsNullOrEmpty(mInfantBirthTime)) {
            const auto born = MomentOf(mInfantBirthDate);
            const auto bornAt = MomentOf(mInfantBirthTime);
            // A date or time that reads as none cannot be tested against the stays.
            if (!born || !bornAt) raiseError(err::TypeMismatch);
            // No lab transfer hour is granted here: at a server time of 10:00 a birth at 10:30 is
            // refused even while a transfer is active.
            checkBirthMoment(birthMoment(*born, *bornAt), false);
        }
        const auto weight = NumberOf(mInfantBirthWeight);
        if (IsNullOrEmpty(mInfantBirthWeight) || (weight && *weight == 0))
            refuseBirth(QStringLiteral("InfantBirthWeight"), QStringLiteral("Birth weight greater than 0 must be entered."));
        else if (!weight)
            // A weight that is no number is never written.
            refuseBirth(QStringLiteral("InfantBirthWeight"), QStringLiteral("Invalid Birth weight (non-numeric)."));
        // Blank, non-numeric and out of range ages share one text here, and the site's default
        // weeks give no exemption. Blank weeks are told against the weeks; 40 weeks and 7 days
        // against the days.
        const auto weeks = NumberOf(mBirthGestationalAgeWeeks);
        const auto days = NumberOf(mBirthGestationalAgeDays);
        if (!weeks || !days || *weeks < 18 || *weeks > 50 || *days < 0 || *days > 6) {
            // Told against the days box when the weeks are right and the days are not.
            const bool weeksRight = weeks && *weeks >= 18 && *weeks <= 50;
            refuseBirth(weeksRight ? QStringLiteral("BirthGestationalAgeDays") : QStringLiteral("BirthGestationalAgeWeeks"),
                        QStringLiteral("Gestational age is invalid."));
        }
        // A basis of "1" is answered as not entered. The test comes before the exemption for kept
        // values, so an edit that leaves a stored "1" alone is refused too.
        if (mGestationalAgeBasis == QLatin1String("1"))
            refuseBirth(QStringLiteral("GestationalAgeBasis"), QStringLiteral("Basis of gestational age must be entered."));
        else if (!kGestationalAgeBases.contains(mGestationalAgeBasis) && !keptAsRetrieved("GestationalAgeBasis"))
            refuseBirth(QStringLiteral("GestationalAgeBasis"), QStringLiteral("Basis of gestational age is invalid."));
        if (stepFailed(S::BirthData)) return;

        const bool adding = addMode();
        Recordset& rs = openLiveBirth();
        using K = ColumnKind;
        // A list that can grow is used because some columns depend on the row. AbdominalGirth,
        // CordVesselsCount and ChestGirth are not in it, so an edit through the billing form keeps
        // what the full form stored there. A blank size is replaced by "Not Yet Specified" for the
        // row while the property stays blank.
        std::vector<MappedColumn> columns{
            {"BirthDate", K::Moment, mInfantBirthDate},
            {"BirthTime", K::TimeOfDay, mInfantBirthTime},
            {"GestationalAgeWeeks", K::Number, mBirthGestationalAgeWeeks},
            {"GestationalAgeDaysAdd", K::Number, mBirthGestationalAgeDays},
            {"BasisOfGestationalAge", K::Text, mGestationalAgeBasis, true, kNotYetSpecified},
            {"BirthWeight", K::Number, mInfantBirthWeight},
            {"Length", K::Number, mInfantBirthLength},
            {"ApgarScore1Min", K::Number, mApgar1},
            {"ApgarScore5Min", K::Number, mApgar2},
            {"ApgarScore10Min", K::Number, mApgar10},
            {"BandNumber", K::Text, mInfantBandNumber},
            {"SizeVsGestationalAge", K::Text,
             IsBlankText(mSizeVsGestationalAge) ? QStringLiteral("Not Yet Specified") : mSizeVsGestationalAge, true,
             kNotYetSpecified},
            {"UpdatedBy", K::Text, VbText(mUpdatedBy)},
            {"UpdatedOn", K::Moment, GetServerDateTime()},
            {"UltimateDeliveryMethod", K::Text, mUltimateDeliveryMethod, true, kUnknownDeliveryMethod},
            {"MotherTransportedFromHospitalID", K::Text, mInfantMotherTransHosp},
            {"ParentsRequestedSSN", K::Boolean, mParentsRequestedSSN},
            {"headcirc", K::Number, mInfantHeadCirc},
            {"HospitalID", K::Text, mBirthHospital},
            {"Room", K::Text, VbText(mMotherAdmitRoom)},
        };
        // The billing form knows a single birth only: it never renumbers a
        // stored twin, and it knows no location to put over a stored one.
        if (adding || rs["BirthOrder"].isNull()) columns.push_back({"BirthOrder", K::Number, 1});
        // Order and total are decided separately, each by its own stored value. A stored 2 of 2
        // stays as it is, and a row with both Null becomes 1 of 1.
        if (adding || rs["OutOfTotalBirths"].isNull()) columns.push_back({"OutOfTotalBirths", K::Number, 1});
        if (adding) columns.push_back({"LocationID", K::Text, QString()});
        // The assignment has to follow the Null tests above, which read the stored values from
        // this same record set.
        AssignColumns(rs, columns);
        if (adding) {
            rs.Update();
            Audit_Insert_Or_Delete(rs, QStringLiteral("InfantLiveBirths"), gCurrentPatientID, QString(), QString());
        } else if (KeepChangeBeyondStamps(rs)) {
            // As in the full form, the audit comes before Update, while the record set still holds
            // the change as pending.
            AuditListChanges(AuditTable::InfantLiveBirths);
            rs.Update();
        }
    });
}

} // namespace tavrel

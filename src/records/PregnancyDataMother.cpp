/*
 * Saves the mother's and the pregnancy's rows of a birth record. Each step first decides whether
 * to write: yes for a new row, in an edit only when an edited column differs from the stored one,
 * and not when an added infant joins an existing row, where just the assignment is audited. A row
 * to be written is checked field by field, then assigned, audited and updated unless a check
 * refused. Both steps use the keys left by the infant step, and the pregnancy step looks for the
 * mother's row, so the order is infant, mother, pregnancy.
 */
#include "records/PregnancyData.h"

#include <cmath>

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordValue.h"

namespace tavrel {

namespace {

const QStringList kBloodTypes{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB"), QStringLiteral("O")};

// Blank values are never too long, so a field tested only by this is optional. The limit itself
// passes: with 20, a text of 20 characters is accepted and one of 21 is not.
bool longerThan(const QVariant& value, int limit) { return !IsBlankValue(value) && VbText(value).size() > limit; }

// Opens the shared record set of the table on the site's row with the key;
// true when the row exists.
bool openSharedRow(const QString& table, const char* keyColumn, const QVariant& key) {
    // Any earlier use of the shared set is closed first. Table and key column are put into the SQL
    // text, as names cannot be bound, while site and key are bound. The set stays open on return,
    // so the caller can compare the row and must close it.
    Recordset& rs = DE1().rs(table);
    if (rs.isOpen()) rs.Close();
    DE1().Execute(table, QStringLiteral("select * from %1 where OrgID = $1 and %2 = $2").arg(table, QLatin1String(keyColumn)),
                  {gOrgID, key});
    return !rs.eof();
}

} // namespace

// The row of a mother or pregnancy that already exists is written in an
// edit when the record changed one of its fields, so that no edit is lost;
// otherwise only the infant's assignment to it is audited.
void PregnancyData::UpdateMother() {
    using S = SaveStep;
    runStep(S::Mother, QStringLiteral("UpdateMother"), [this] {
        const QString mothers = QStringLiteral("Mothers");
        using K = ColumnKind;
        // A lambda, so that the list is built anew at each call. The first call compares the
        // fields as they came; the second, after the checks, takes the values they have changed,
        // such as "ab" raised to "AB" or a blank birth date made Null.
        const auto editedColumns = [this] {
            std::vector<MappedColumn> columns{
                {"CurrentFirstName", K::Text, mMotherFirstName},
                {"CurrentMiddleName", K::Text, mMotherMiddleName},
                {"CurrentLastName", K::Text, mMotherLastName},
                {"MaidenLastName", K::Text, mMotherMaidenLastName},
                {"BloodType", K::Text, mMotherBloodType},
                {"BloodRh", K::Text, mMotherBloodRh},
                {"MedicalRecordNumber", K::Text, mMotherMRN},
                {"ssn", K::Text, mMotherSSN},
                {"DateOfBirth", K::Moment, mMotherBirthDate},
            };
            // The billing form does not carry these: its change keeps the stored ones.
            if (mSuperbill && !addMode())
                std::erase_if(columns, [](const MappedColumn& c) {
                    // The names are wrapped so that their characters are compared; == on plain C
                    // strings would compare addresses. As the list serves both the comparison and
                    // the write, a dropped column can neither start a write nor be overwritten.
                    return QLatin1String(c.column) == QLatin1String("MaidenLastName") ||
                           QLatin1String(c.column) == QLatin1String("MedicalRecordNumber") ||
                           QLatin1String(c.column) == QLatin1String("ssn");
                });
            return columns;
        };
        // True at once for a new mother. In an add that joins an existing mother it stays false,
        // so her fields as entered do not reach her row.
        bool write = gNewMother;
        if (!write && !addMode()) {
            // A missing row gives false, and && keeps the comparison from reading a set without a
            // row.
            write = openSharedRow(mothers, "MotherID", gCurrentMotherID) &&
                    EditedColumnsDiffer(DE1().rs(mothers), editedColumns());
            DE1().rs(mothers).Close();
        }
        if (!write) {
            // An edit's infant belongs to its mother already: nothing was inserted.
            if (addMode()) Audit_Assignment_As_Mother_Pregnancy_Insert(mothers, gCurrentMotherID);
            // The checks below are skipped with the write, so an unchanged mother whose stored
            // fields would no longer pass does not fail this step.
            return;
        }

        const auto refuseMother = [this](const QString& field, const QString& message) {
            refuse(SaveStep::Mother, field, message);
        };
        // For a new mother UpdateInfant has drawn this key; it must be there before this step, as
        // the insert stores it. Zero is also the key the insert opens the table on, expecting no
        // row.
        if (mMotherID == 0)
            refuseMother(QStringLiteral("MotherID"), QStringLiteral("MotherID must be entered."));
        if (IsBlankText(mMotherFirstName))
            refuseMother(QStringLiteral("MotherFirstName"), QStringLiteral("Mother first name must be entered."));
        else if (mMotherFirstName.size() > 20)
            refuseMother(QStringLiteral("MotherFirstName"), QStringLiteral("Mother first name must be no more than 20 characters"));
        if (IsBlankText(mMotherLastName))
            refuseMother(QStringLiteral("MotherLastName"), QStringLiteral("Mother last name must be entered."));
        else if (mMotherLastName.size() > 30)
            refuseMother(QStringLiteral("MotherLastName"), QStringLiteral("Mother last name must be no more than 30 characters"));
        if (longerThan(mMotherMiddleName, 20))
            refuseMother(QStringLiteral("MotherMiddleName"), QStringLiteral("Mother middle name must be no more than 20 characters"));
        if (longerThan(mMotherMaidenLastName, 30))
            refuseMother(QStringLiteral("MotherMaidenLastName"),
                         QStringLiteral("Mother maiden last name must be no more than 30 characters"));

        if (IsBlankValue(mMotherBirthDate)) {
            mMotherBirthDate = NullValue();
        } else if (const auto born = MomentOf(mMotherBirthDate)) {
            const auto delivered = MomentOf(mInfantBirthDate);
            // The age needs the delivery date; without one the save cannot go on.
            if (!delivered) raiseError(err::TypeMismatch);
            // Both moments are cut to their dates, so times of day do not count. A blank age, or
            // any age during a lab transfer, is replaced by the result; otherwise the entered age
            // must equal it. With 24 worked out, a blank becomes 24 and an entered 25 is refused.
            const std::int16_t age = AgeInYears(QVariant(born->date()), QVariant(delivered->date()));
            if (IsBlankValue(mMotherAge) || gLabTransferActive) mMotherAge = QVariant(static_cast<int>(age));
            else if (NumberOf(mMotherAge) != std::optional<double>(age))
                refuseMother(QStringLiteral("MotherBirthDate"),
                             QStringLiteral("Mother's birth date as of delivery date does not match age."));
        } else {
            refuseMother(QStringLiteral("MotherBirthDate"), QStringLiteral("Mother's birth date (") +
                                                                 VbText(mMotherBirthDate) +
                                                                 QStringLiteral(") is not a valid date."));
        }
        if (!IsBlankText(mMotherBloodType)) {
            mMotherBloodType = mMotherBloodType.toUpper();
            if (!kBloodTypes.contains(mMotherBloodType))
                refuseMother(QStringLiteral("MotherBloodType"), QStringLiteral("Mother Blood Type Can only be A, B, AB, or O."));
        }
        if (!IsBlankText(mMotherBloodRh) && mMotherBloodRh != QLatin1String("+") && mMotherBloodRh != QLatin1String("-"))
            refuseMother(QStringLiteral("MotherBloodRh"), QStringLiteral("Mother Blood Rh Can only be + or -"));
        // A blank number passes. The first failed test ends the chain, so the duplicate search
        // runs only for a number of at most 20 characters without a single quote, and only in an
        // add.
        if (!IsBlankValue(mMotherMRN)) {
            const QString mrn = VbText(mMotherMRN);
            if (mrn.size() > 20) {
                refuseMother(QStringLiteral("MotherMRN"), QStringLiteral("Mother MRN must be no more than 20 characters."));
            } else if (mrn.contains(QLatin1Char('\''))) {
                refuseMother(QStringLiteral("MotherMRN"),
                             QStringLiteral("Mother Medical Record Number cannot contain the single quote (') character."));
            } else if (addMode()) {
                if (openWorking(QStringLiteral("select MotherID from Mothers where OrgID = $1 and MedicalRecordNumber = $2 "
                                               "and MotherID <> $3"),
                                {gOrgID, mrn, mMotherID}))
                    refuseMother(QStringLiteral("MotherMRN"), QStringLiteral("This mother MRN already exists."));
                mWorking->Close();
            }
        }
        if (longerThan(mMotherSSN, 11))
            refuseMother(QStringLiteral("MotherSSN"), QStringLiteral("Mother SSN can not be more than 11 characters."));
        if (stepFailed(S::Mother)) return;

        Recordset& rs = DE1().rs(mothers);
        const QString select = QStringLiteral("select * from Mothers where OrgID = $1 and MotherID = $2");
        if (rs.isOpen()) rs.Close();
        if (addMode()) {
            // Key 0 was refused above, so this opens the columns without a row for AddNew. In an
            // add this is reached only for a new mother, because write stays false otherwise.
            executeShared(mothers, select, {gOrgID, 0});
            rs.AddNew();
            rs["OrgID"] = gOrgID;
            rs["MotherID"] = mMotherID;
        } else {
            executeShared(mothers, select, {gOrgID, gCurrentMotherID});
        }
        std::vector<MappedColumn> columns = editedColumns();
        // Set on every write but not part of editedColumns, so a mother marked inactive becomes
        // active with any other change, while the mark alone does not start a write.
        columns.push_back({"active", K::Boolean, true});
        columns.push_back({"UpdatedBy", K::Text, VbText(mUpdatedBy)});
        columns.push_back({"UpdatedOn", K::Moment, GetServerDateTime()});
        AssignColumns(rs, columns);
        if (addMode()) {
            rs.Update();
            Audit_Insert_Or_Delete(rs, mothers, gCurrentPatientID, QString(), QString());
        } else if (KeepChangeBeyondStamps(rs)) {
            // Must stand before Update, while the changes are still pending in the record set.
            // Other infants can belong to the same mother, so the audit call is given her key.
            auditSharedChange(AuditTable::Mothers, "MotherID", rs["MotherID"].Value());
            rs.Update();
        }
        gCurrentMotherID = ToLong(rs["MotherID"].Value());
    });
}

// Runs after UpdateMother, because it refuses a mother whose row it cannot find, and a new
// mother's row is inserted there. Apart from that mother test, which ends the step at once, the
// checks run through to the stepFailed test.
void PregnancyData::UpdatePregnancy() {
    using S = SaveStep;
    runStep(S::Pregnancy, QStringLiteral("UpdatePregnancy"), [this] {
        const QString pregnancies = QStringLiteral("Pregnancies");
        using K = ColumnKind;
        // The mother's and father's names here are copies of the mother's and
        // the infant's rows: the steps of those rows decide about their changes.
        const auto columnsOf = [this](bool forWrite) {
            // A trailing false keeps a column out of the edit comparison; it is still assigned
            // once another column leads to a write. So a corrected last name of the mother alone
            // does not write the pregnancy, but a changed AssignedEDC brings the name along.
            std::vector<MappedColumn> c{
                {"MotherFirstName", K::Text, mMotherFirstName, false},
                {"MotherMiddleName", K::Text, mMotherMiddleName, false},
                {"MotherLastName", K::Text, mMotherLastName, false},
                {"MotherAlsoKnownAs", K::Text, mMotherAKA},
                {"Pregnancies", K::Number, mG},
                {"FullTerms", K::Number, mf},
                {"Prematures", K::Number, mP},
                {"Abortions", K::Number, ma},
                {"LivingChildren", K::Number, mL},
                {"AssignedEDC", K::Moment, mAssignedEDC},
                {"AssignedEDCBasedOn", K::Text, mEDCBasedOn},
                {"FatherFirstName", K::Text, mInfantFatherFirstName, false},
                {"FatherMiddleName", K::Text, mFatherMiddleName},
                {"FatherLastName", K::Text, mInfantFatherLastName, false},
                {"FatherAlsoKnownAs", K::Text, mFatherAKA},
                {"PriorCSection", K::Boolean, mPriorCSection},
                {"PrenatalCare", K::Boolean, mPrenatalCare},
                {"VBACPriorAttempt", K::Boolean, mPriorVBACAttempt},
                {"DoctorIDPrimaryOB", K::Text, mPrimaryOB},
                {"InternalFeedingPrefCode", K::Number, mFeedingPrefCode},
                {"FirstBreastPumpDate", K::Moment, mFirstBreastPumpDate},
                {"FirstBreastPumpTime", K::TimeOfDay, mFirstBreastPumpTime},
                {"LastMenstrualPeriodDate", K::Moment, mLMP},
                {"PrenatalCareDateStarted", K::Moment, mPrenatalCareStartDate},
                {"LastTermination", K::Moment, mLastTerminationDate},
                {"TotalNumberOfFetuses", K::Number, mTotalNumberOfFetuses},
                {"PregnancyNumHere", K::Number, mPregNum},
            };
            // Added only for the write: the stored mark is not compared, yet each written
            // pregnancy becomes active.
            if (forWrite) c.push_back({"Active", K::Boolean, true, false});
            return c;
        };
        bool write = gNewPregnancy;
        if (!write && !addMode()) {
            write = openSharedRow(pregnancies, "PregnancyID", KeyValue(gCurrentPregnancyID)) &&
                    EditedColumnsDiffer(DE1().rs(pregnancies), columnsOf(false));
            DE1().rs(pregnancies).Close();
        }
        if (!write) {
            // Only an added infant is a new assignment to this pregnancy; an edit without changes
            // returns with no audit entry.
            if (addMode())
                Audit_Assignment_As_Mother_Pregnancy_Insert(pregnancies, static_cast<std::int32_t>(gCurrentPregnancyID));
            return;
        }

        const auto refusePregnancy = [this](const QString& field, const QString& message) {
            refuse(SaveStep::Pregnancy, field, message);
        };
        const std::int32_t motherID = mMotherID;
        if (motherID == 0) {
            refusePregnancy(QStringLiteral("MotherID"), QStringLiteral("Mother ID must be entered."));
            return;
        }
        const bool motherFound = openWorking(
            QStringLiteral("select MotherID, Active from Mothers where OrgID = $1 and MotherID = $2"), {gOrgID, motherID});
        mWorking->Close();
        if (!motherFound) {
            refusePregnancy(QStringLiteral("MotherID"), QStringLiteral("Mother ID not found."));
            return;
        }
        // The mother's names are checked again, as this row keeps copies of them and UpdateMother
        // returns before its own checks when it has nothing to write, for example when a new
        // pregnancy is added to an existing mother.
        if (IsBlankText(mMotherFirstName))
            refusePregnancy(QStringLiteral("MotherFirstName"), QStringLiteral("Mother first name must be entered."));
        else if (mMotherFirstName.size() > 20)
            refusePregnancy(QStringLiteral("MotherFirstName"), QStringLiteral("Mother first name must be no more than 20 characters."));
        if (IsBlankText(mMotherLastName))
            refusePregnancy(QStringLiteral("MotherLastName"), QStringLiteral("Mother last name must be entered."));
        else if (mMotherLastName.size() > 30)
            refusePregnancy(QStringLiteral("MotherLastName"), QStringLiteral("Mother last name must be no more than 30 characters."));
        if (longerThan(mMotherMiddleName, 20))
            refusePregnancy(QStringLiteral("MotherMiddleName"), QStringLiteral("Mother middle name must be no more than 20 characters."));
        if (longerThan(mMotherAKA, 30))
            refusePregnancy(QStringLiteral("MotherAKA"), QStringLiteral("Mother AKA must be no more than 30 characters"));

        struct Count {
            QVariant* value;
            const char* message;
            const char* field;
        };
        const Count counts[] = {
            {&mG, "Gravida must be numeric between 0 and 100", "G"},
            {&mf, "Number of full-term births must be numeric between 0 and 100", "F"},
            {&mP, "Number of premature births must be numeric between 0 and 100", "P"},
            {&ma, "Number of abortions must be numeric between 0 and 100", "A"},
            {&mL, "Number of living children must be numeric between 0 and 100", "L"},
        };
        for (const Count& count : counts) {
            if (IsBlankValue(*count.value)) {
                *count.value = NullValue();
                continue;
            }
            // NumberOf yields nothing for text that is no number, and that is tested before the
            // value is read. Both ends are allowed: 0 and 100 pass, 101 and -1 are refused.
            const auto number = NumberOf(*count.value);
            if (!number || *number < 0 || *number > 100)
                refusePregnancy(QString::fromLatin1(count.field), QString::fromLatin1(count.message));
        }

        // A blank date becomes Null; the moment of any other, nothing when it is no date.
        const auto dateOf = [](QVariant& value) -> std::optional<QDateTime> {
            // The change to Null lets the callers tell three cases apart: Null for a blank, no
            // result but not Null for a text that is no date, and a result for a date.
            if (IsBlankValue(value)) {
                value = NullValue();
                return std::nullopt;
            }
            return MomentOf(value);
        };
        // Compares dates without time, with both ends included. For the LMP, 1 January 2100 passes
        // and 2 January 2100 is refused.
        const auto within = [](const QDateTime& moment, QDate first, QDate last) {
            return moment.date() >= first && moment.date() <= last;
        };
        const auto lmp = dateOf(mLMP);
        if (!IsNullValue(mLMP)) {
            if (!lmp)
                refusePregnancy(QStringLiteral("LMP"), QStringLiteral("Last menstrual period date is not a valid date."));
            else if (!within(*lmp, QDate(1900, 1, 1), QDate(2100, 1, 1)))
                refusePregnancy(QStringLiteral("LMP"), QStringLiteral("Last menstrual period date is invalid."));
        }
        const bool requireEDC = ConfigItemBool(QStringLiteral("RequireEDC"));
        const auto edc = dateOf(mAssignedEDC);
        // The EDC and its basis are required together: by the setting, or because the other of the
        // two is filled. A blank EDC with the basis "LMP" is refused here; with both blank and the
        // setting off, both pass.
        if (IsNullValue(mAssignedEDC)) {
            if (requireEDC)
                refusePregnancy(QStringLiteral("AssignedEDC"), QStringLiteral("Assigned EDC must be entered."));
            else if (!IsBlankText(mEDCBasedOn))
                refusePregnancy(QStringLiteral("AssignedEDC"),
                                QStringLiteral("Assigned EDC needs a valid date if Assigned EDC Based On was entered."));
        } else if (edc) {
            if (!within(*edc, QDate(1980, 1, 1), QDate(2030, 1, 1)))
                refusePregnancy(QStringLiteral("AssignedEDC"), QStringLiteral("Assigned EDC is invalid."));
            // An LMP that is no date has its own refusal.
            if (lmp && edc->date() < lmp->date())
                refusePregnancy(QStringLiteral("AssignedEDC"),
                                QStringLiteral("Assigned EDC date cannot be prior to the LMP date."));
        } else {
            refusePregnancy(QStringLiteral("AssignedEDC"), QStringLiteral("Assigned EDC is not a valid date."));
        }
        // The other half of the pair. A filled EDC that is no date is not Null either, so with a
        // blank basis it gets this message besides its own.
        if (IsBlankText(mEDCBasedOn)) {
            if (requireEDC)
                refusePregnancy(QStringLiteral("EDCBasedOn"), QStringLiteral("Assigned EDC based on must be entered."));
            else if (IsNullValue(mAssignedEDC))
                mEDCBasedOn.clear();
            else
                refusePregnancy(QStringLiteral("EDCBasedOn"),
                                QStringLiteral("Assigned EDC based on must be entered if Assigned EDC has a valid date."));
        } else {
            static const QStringList kBases{QStringLiteral("Exam"), QStringLiteral("LMP"), QStringLiteral("Ultrasound"),
                                            QStringLiteral("Other")};
            // The match is exact, so "exam" is not "Exam". A value outside the list stands only if
            // keptAsRetrieved finds it kept as it was read.
            if (!kBases.contains(mEDCBasedOn) && !keptAsRetrieved("EDCBasedOn"))
                refusePregnancy(QStringLiteral("EDCBasedOn"), QStringLiteral("Assigned EDC based on is invalid."));
        }

        // Emptied first so that a blank doctor also clears the group: groupKept stays false then,
        // and the empty value is assigned to DoctorGroupIDPrimaryOB.
        mPrimaryOBGroupID = QVariant();
        bool groupKept = false;
        if (!IsBlankText(mPrimaryOB)) {
            // ValidateDoctorID takes its input from this member and leaves its answer in
            // mDoctorIDCheckError, mFoundMedicalGroupID and mDoctorKept. They are read right after
            // the call, before another doctor check can replace them.
            mDoctorIDToCheck = mPrimaryOB;
            ValidateDoctorID(S::Pregnancy, "PrimaryOB");
            if (!mDoctorIDCheckError.isEmpty())
                refusePregnancy(QStringLiteral("PrimaryOB"), QStringLiteral("Primary OB ") + mDoctorIDCheckError);
            else
                mPrimaryOBGroupID = mFoundMedicalGroupID;
            groupKept = mDoctorKept;
        }
        if (longerThan(mInfantFatherFirstName, 20))
            refusePregnancy(QStringLiteral("InfantFatherFirstName"),
                            QStringLiteral("Father first name must be no more than 20 characters"));
        if (longerThan(mFatherMiddleName, 20))
            refusePregnancy(QStringLiteral("FathermiddleName"), QStringLiteral("Father middle name must be no more than 20 characters"));
        if (longerThan(mInfantFatherLastName, 30))
            refusePregnancy(QStringLiteral("InfantFatherlastName"),
                            QStringLiteral("Father last name must be no more than 30 characters"));
        if (longerThan(mFatherAKA, 30))
            refusePregnancy(QStringLiteral("FatherAKA"), QStringLiteral("Father AKA must be no more than 30 characters"));

        QString feedingCode;
        // Set when a stored code is kept though the list no longer has it; the FeedingPrefCode
        // text is then left out of the write, as no text was found to put there.
        bool feedingKept = false;
        if (IsBlankValue(mFeedingPrefCode)) {
            mFeedingPrefCode = NullValue();
        } else {
            // The code id is a whole number; anything else names no code.
            const auto id = NumberOf(mFeedingPrefCode);
            // The bound is 2 to the power 31, so the value fits a 32-bit id and the cast below is
            // exact. 12.5 fails the floor test, and 12 is looked up.
            const bool wholeID = id && *id == std::floor(*id) && std::abs(*id) < 2147483648.0;
            // The order matters: for a value that is no whole id the query is skipped, and with it
            // the read of an optional that may be empty.
            if (!wholeID ||
                !openWorking(QStringLiteral("select Code, Active from NursingFlowsheetCodes where CodeType = "
                                            "'FeedingPreference' and NursingFlowSheetCodeID = $1"),
                             {static_cast<qlonglong>(*id)})) {
                // A stored code gone from the list since stands, as stored.
                if (keptAsRetrieved("FeedingPrefCode")) feedingKept = true;
                else refusePregnancy(QStringLiteral("FeedingPreference"), QStringLiteral("Feeding preference code not found."));
            } else {
                const QVariant active = (*mWorking)["Active"].Value();
                // Only a stored 0 counts as inactive; a Null mark is taken as active. An inactive
                // code is refused unless the record is being edited.
                if (!active.isNull() && active.toDouble() == 0) {
                    if (!editMode())
                        refusePregnancy(QStringLiteral("FeedingPreference"),
                                        QStringLiteral("Feeding preference code has been marked as inactive."));
                    else
                        // An inactive code kept in an edit keeps its text too.
                        feedingCode = NullToString((*mWorking)["Code"].Value());
                } else {
                    feedingCode = NullToString((*mWorking)["Code"].Value());
                }
            }
            if (mWorking->isOpen()) mWorking->Close();
        }

        const auto pumpDate = dateOf(mFirstBreastPumpDate);
        if (!IsNullValue(mFirstBreastPumpDate) && !pumpDate)
            refusePregnancy(QStringLiteral("FirstBreastPumpDate"), QStringLiteral("First breast pump date (") +
                                                                       VbText(mFirstBreastPumpDate) +
                                                                       QStringLiteral(") is not a valid date."));
        // Date and time of the first pumping go together: either both are blank or both are
        // filled. A date that cannot be read still counts as entered, so with a blank time it gets
        // a second message.
        if (IsBlankValue(mFirstBreastPumpTime)) {
            mFirstBreastPumpTime = NullValue();
            if (!IsNullValue(mFirstBreastPumpDate))
                refusePregnancy(QStringLiteral("FirstBreastPumpTime"),
                                QStringLiteral("First breast pump time must be entered if date is entered."));
        } else {
            if (!MomentOf(mFirstBreastPumpTime))
                refusePregnancy(QStringLiteral("FirstBreastPumpTime"), QStringLiteral("First breast pump time is not a valid time."));
            if (IsNullValue(mFirstBreastPumpDate))
                refusePregnancy(QStringLiteral("FirstBreastPumpDate"),
                                QStringLiteral("First breast pump date must be entered if time is entered."));
        }
        if (!IsBlankValue(mPrenatalCareStartDate) && !MomentOf(mPrenatalCareStartDate))
            refusePregnancy(QStringLiteral("PrenatalCareStartDate"), QStringLiteral("First prenatal visit is not a valid date."));
        // Called only to turn a blank into Null; the result is dropped, as the test above has
        // dealt with a value that is no date.
        dateOf(mPrenatalCareStartDate);
        if (!IsBlankValue(mLastTerminationDate) && !MomentOf(mLastTerminationDate))
            refusePregnancy(QStringLiteral("LastTerminationDate"), QStringLiteral("Last Termination Date is not a valid date."));
        dateOf(mLastTerminationDate);
        if (IsBlankValue(mTotalNumberOfFetuses)) {
            mTotalNumberOfFetuses = NullValue();
        } else if (const auto fetuses = NumberOf(mTotalNumberOfFetuses)) {
            if (*fetuses < 1 || *fetuses > 32000)
                refusePregnancy(QStringLiteral("TotalNumberOfFetuses"),
                                QStringLiteral("Total number of fetuses must be between 1 and 32,000"));
        } else {
            refusePregnancy(QStringLiteral("TotalNumberOfFetuses"), QStringLiteral("Total number of fetuses is non-numeric."));
        }
        // Written on every save, so what the box holds is a number the column keeps or is refused.
        if (IsBlankValue(mPregNum)) {
            mPregNum = NullValue();
        } else if (const auto number = NumberOf(mPregNum)) {
            if (*number < 0 || *number > 2147483647.0)
                refusePregnancy(QStringLiteral("PregNum"), QStringLiteral("Pregnancy number here is out of range."));
        } else {
            refusePregnancy(QStringLiteral("PregNum"), QStringLiteral("Pregnancy number here is non-numeric."));
        }
        if (stepFailed(S::Pregnancy)) return;

        Recordset& rs = DE1().rs(pregnancies);
        if (rs.isOpen()) rs.Close();
        const bool adding = addMode();
        if (adding) {
            // No pregnancy is written for mother 0, which was refused above, so this opens the
            // columns without a row for AddNew.
            executeShared(pregnancies, QStringLiteral("select * from Pregnancies where OrgID = $1 and MotherID = 0"),
                          {gOrgID});
            rs.AddNew();
            // This is the key UpdateInfant drew and stored in the infant's row; another value
            // would leave the infant pointing at no pregnancy.
            rs["PregnancyID"] = KeyValue(gCurrentPregnancyID);
            rs["OrgID"] = gOrgID;
            rs["MotherID"] = mMotherID;
        } else {
            executeShared(pregnancies, QStringLiteral("select * from Pregnancies where OrgID = $1 and PregnancyID = $2"),
                          {gOrgID, KeyValue(gCurrentPregnancyID)});
        }
        std::vector<MappedColumn> columns = columnsOf(true);
        // A doctor kept as stored keeps its stored group.
        if (!groupKept) columns.push_back({"DoctorGroupIDPrimaryOB", K::Text, mPrimaryOBGroupID, false});
        columns.push_back({"UpdatedBy", K::Text, mUpdatedBy, false});
        columns.push_back({"UpdatedOn", K::Moment, GetServerDateTime(), false});
        // Who referred the infant to the unit is kept once it is recorded.
        if (adding || IsBlankValue(rs["ReferredToNeonatolgistBy"].Value()))
            columns.push_back({"ReferredToNeonatolgistBy", K::Text, QStringLiteral("O"), false});
        if (!feedingKept) columns.push_back({"FeedingPrefCode", K::Text, feedingCode, false});
        AssignColumns(rs, columns);
        if (adding) {
            rs.Update();
            Audit_Insert_Or_Delete(rs, pregnancies, gCurrentPatientID, QString(), QString());
        } else if (KeepChangeBeyondStamps(rs)) {
            auditSharedChange(AuditTable::Pregnancies, "PregnancyID", rs["PregnancyID"].Value());
            rs.Update();
        }
        // The globals end up with the keys of the row itself, whether it was inserted, changed or
        // left as it was.
        gCurrentMotherID = ToLong(rs["MotherID"].Value());
        gCurrentPregnancyID = rs["PregnancyID"].toDouble();
    });
}

} // namespace tavrel

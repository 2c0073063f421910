/*
 * Checks the infant's fields and writes its row in Infants, by insert or edit, with an audit entry
 * for what changed. The field checks note a refusal and go on, and one test after them ends the
 * step before the row is opened. An add draws the keys of the infant and, outside an admission
 * entry, of a new mother and pregnancy; an edit reads mother and pregnancy from the stored row.
 * Either way they end up in shared globals that the mother and pregnancy steps read, so this step
 * comes first. Lookups share one working record set.
 */
#include "records/PregnancyData.h"

#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/InfantIdentifiers.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordValue.h"

namespace tavrel {

namespace {

const QString kDoubleQuote = QStringLiteral("\"");

// A name of the infant: required or optional, a length limit, no double quote.
struct NameCheck {
    const char* field;
    int limit;
    const char* blank;   // nullptr: optional
    const char* tooLong;
    const char* quote;
};

// The order must match the names array in UpdateInfant, since entry and value are paired by index
// alone. A row added or moved here needs the same change there, or a name is held to another's
// limit and messages.
constexpr NameCheck kInfantNames[] = {
    {"InfantFirstName", 20, "Infant first name must be entered.", "Infant first name can not be more than 20 characters.",
     "Infant first name cannot contain the double quote ("},
    {"InfantLastName", 30, "Infant last name must be entered.", "Infant last name can not be more than 30 characters.",
     "Infant last name cannot contain the double quote ("},
    {"InfantMiddleName", 20, nullptr, "Infant middle name can not be more than 20 characters.",
     "Infant middle name cannot contain the double quote ("},
    // The limit is 30; the message has always said 20 and users know it so.
    {"InfantAKA", 30, nullptr, "Infant also known as can not be more than 20 characters.",
     "Infant also known as cannot contain the double quote ("},
};

} // namespace

// Reads one column of the infant's stored row so that an edit can be compared with it. The column
// name goes into the SQL text because a bound parameter cannot stand for a column, so callers pass
// fixed names; site and infant are bound. No row leaves the result empty, and a Null goes through
// NullToString.
QString PregnancyData::storedIdentifier(const QString& column) {
    QString stored;
    if (openWorking(QStringLiteral("select %1 from Infants where OrgID = $1 and PatientID = $2").arg(column),
                    {gOrgID, mInfantID}))
        stored = NullToString((*mWorking)[column].Value());
    mWorking->Close();
    return stored;
}

// Runs as the Infant step. A return inside the lambda leaves only the lambda, and the refusals
// made through refuseInfant are filed under this step for stepFailed to find.
void PregnancyData::UpdateInfant() {
    using S = SaveStep;
    runStep(S::Infant, QStringLiteral("UpdateInfant"), [this] {
        const bool adding = addMode();
        if (adding) {
            // The id is drawn before the checks because the duplicate search leaves out this id
            // and the insert and its audit row use it. It is put into gCurrentPatientID at once,
            // which UpdateMother and UpdatePregnancy also audit under.
            mInfantID = NewInfantID();
            gCurrentPatientID = mInfantID;
            // A new mother's key is drawn here, ahead of her own row, because the infant's row
            // must already carry it. UpdateMother later inserts the row under mMotherID. An
            // admission entry gets no mother yet, so no key is drawn for it.
            if (gNewMother && !mAdmissionEntry) {
                gCurrentMotherID = static_cast<std::int32_t>(NextBirthRecordKey("Mothers", "MotherID"));
                mMotherID = gCurrentMotherID;
            }
        }
        const auto refuseInfant = [this](const QString& field, const QString& message) {
            refuse(SaveStep::Infant, field, message);
        };
        const auto tooLong = [](const QVariant& value, int limit) {
            return !IsBlankValue(value) && VbText(value).size() > limit;
        };

        // Zero stands for no infant. The insert below relies on this too: it opens the table on
        // PatientID 0 and expects no row.
        if (mInfantID == 0) refuseInfant(QStringLiteral("InfantID"), QStringLiteral("InfantID must be entered."));
        const QString* names[] = {&mInfantFirstName, &mInfantLastName, &mInfantMiddleName, &mInfantAKA};
        for (std::size_t i = 0; i < std::size(kInfantNames); ++i) {
            const NameCheck& check = kInfantNames[i];
            const QString& name = *names[i];
            const QString field = QString::fromLatin1(check.field);
            // The tests form one chain, so a name gets at most one message: a first name of 21
            // characters that also holds a double quote is refused for its length only.
            if (IsBlankText(name)) {
                // Admissions from the interface may arrive before the infant has a first name.
                const bool mayWait = mAdmissionEntry && field == QLatin1String("InfantFirstName");
                if (check.blank && !mayWait) refuseInfant(field, QString::fromLatin1(check.blank));
            } else if (name.size() > check.limit) {
                refuseInfant(field, QString::fromLatin1(check.tooLong));
            } else if (name.contains(kDoubleQuote)) {
                refuseInfant(field, QString::fromLatin1(check.quote) + kDoubleQuote + QStringLiteral(") character."));
            }
        }
        if (tooLong(mInfantFatherFirstName, 20))
            refuseInfant(QStringLiteral("InfantFatherFirstName"),
                         QStringLiteral("Father first name can not be more than 20 characters."));
        if (tooLong(mInfantFatherLastName, 30))
            refuseInfant(QStringLiteral("InfantFatherLastName"),
                         QStringLiteral("Father last name can not be more than 30 characters."));
        if (tooLong(mFatherHomePhone, 20))
            refuseInfant(QStringLiteral("FatherHomePhone"), QStringLiteral("Father phone must be no more than 20 characters"));
        if (tooLong(mFatherEmail, 50))
            refuseInfant(QStringLiteral("FatherEmail"), QStringLiteral("Father email must be no more than 50 characters"));

        if (!IsBlankText(mInfantEthnicity))
            checkCode(S::Infant, QStringLiteral("select active from Ethnics where EthnicID = $1"), mInfantEthnicity,
                      QStringLiteral("InfantEthnicity"), QStringLiteral("Infant Ethnicity ID not found."),
                      QStringLiteral("Infant Ethnicity ID is marked as inactive."), "InfantEthnicity");
        if (IsBlankText(mInfantGender)) {
            // An admission entered before its birth data gets its gender in the chart.
            if (!mAdmissionEntry)
                refuseInfant(QStringLiteral("InfantGender"), QStringLiteral("An infant gender must be entered."));
        } else {
            checkCode(S::Infant, QStringLiteral("select active from GenderCodes where GenderCodeID = $1"), mInfantGender,
                      QStringLiteral("InfantGender"), QStringLiteral("Infant gender ID not found."),
                      QStringLiteral("Infant gender ID is marked as inactive."), "InfantGender");
        }

        // The medical record number and the site's alternate id: a length, no
        // quotes, and not held by another infant of the site, as a new infant's
        // and as a number an edit gives. They are one number whatever blanks
        // surround them; an edit that leaves a stored number as it was (blanks
        // and all) keeps it unchecked, so that numbers already stored twice
        // (the records a merge is for) never block another change.
        const auto checkIdentifier = [&](QString& value, const QString& field, int limit, const QString& tooLongText,
                                         const QString& apostropheText, const QString& quoteText,
                                         const QString& column, const QString& takenText) {
            bool changed = adding;
            if (!adding) {
                const QString stored = storedIdentifier(column);
                // Compared in the form InfantIdentifier gives. On a match the stored text is put
                // back into the member, so the later assignment writes the column as it was and
                // the row shows no change for it; length, quotes and duplicates are then not
                // looked at.
                if (InfantIdentifier(value) == InfantIdentifier(stored)) {
                    value = stored;
                    return;
                }
                changed = !SameInfantIdentifierText(value, stored);
            }
            // The parameter refers to the member itself, so the form checked from here on is also
            // the one assigned to the row.
            value = InfantIdentifier(value);
            if (value.isEmpty()) return;
            if (value.size() > limit) {
                refuseInfant(field, tooLongText);
                return;
            }
            const bool apostrophe = value.contains(QLatin1Char('\''));
            if (apostrophe) refuseInfant(field, apostropheText);
            else if (value.contains(kDoubleQuote)) refuseInfant(field, quoteText);
            // A number with an apostrophe or of unchanged text ends here; one with a double quote
            // still goes to the duplicate search and can draw a second message.
            if (!changed || apostrophe) return;
            // Held to the save's COMMIT: another workstation adding this number meanwhile waits, then finds it.
            DE1().CNN1.exec(QStringLiteral("select dbo.HoldInfantIdentifier($1, $2, $3)"), {gOrgID, column, value});
            // Must come after the hold: searched earlier, a number added by another workstation
            // between search and hold would be missed. The condition on PatientID keeps the
            // infant's own row out of the search.
            if (openWorking(QStringLiteral("select PatientID from Infants where OrgID = $1 and %1 and PatientID <> $3")
                                .arg(SameInfantIdentifier(column, 2)),
                            {gOrgID, value, mInfantID}))
                refuseInfant(field, takenText);
            mWorking->Close();
        };
        checkIdentifier(mInfantMRN, QStringLiteral("InfantMRN"), 20,
                        QStringLiteral("Infant MRN can not be more than 20 characters."),
                        QStringLiteral("Infant Medical Record Number cannot contain the single quote (') character."),
                        QStringLiteral("Infant Medical Record Number cannot contain the double quote (") + kDoubleQuote +
                            QStringLiteral(") character."),
                        QStringLiteral("MedicalRecordNumber"), QStringLiteral("This infant MRN already exists."));
        const auto label = [] { return VbText(ConfigItem(QStringLiteral("AlternateIDLabel"))); };
        // Tested ahead of checkIdentifier, which lets an empty value pass. Both use the configured
        // label, so the messages name the field as the site does.
        if (IsBlankText(mAlternateID) && ConfigItemBool(QStringLiteral("RequireAlternateID")))
            refuseInfant(QStringLiteral("AlternateID"), label() + QStringLiteral(" is required."));
        checkIdentifier(mAlternateID, QStringLiteral("AlternateID"), 30,
                        label() + QStringLiteral(" can not be more than 30 characters."),
                        label() + QStringLiteral(" cannot contain the single quote (') character."),
                        label() + QStringLiteral(" cannot contain the double quote (") + kDoubleQuote +
                            QStringLiteral(") character."),
                        QStringLiteral("AlternateID"), QStringLiteral("This ") + label() + QStringLiteral(" already exists."));
        if (tooLong(mInfantSSN, 11))
            refuseInfant(QStringLiteral("InfantSSN"), QStringLiteral("Infant SSN can not be more than 11 characters."));
        if (!IsBlankText(mInfantBloodType)) {
            // Raised to capitals in the member first, so that "ab" is accepted and stored as "AB";
            // the list is matched exactly.
            mInfantBloodType = mInfantBloodType.toUpper();
            static const QStringList kBloodTypes{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB"),
                                                 QStringLiteral("O")};
            if (!kBloodTypes.contains(mInfantBloodType))
                refuseInfant(QStringLiteral("InfantBloodType"), QStringLiteral("Infant Blood Type Can only be A, B, AB, or O."));
        }
        if (!IsBlankText(mInfantRh) && mInfantRh != QLatin1String("+") && mInfantRh != QLatin1String("-"))
            refuseInfant(QStringLiteral("InfantRh"), QStringLiteral("Infant Blood Rh Can only be + or -"));
        // mSaveReferredBy decides twice: here whether the value is checked, and below whether the
        // referredby column is assigned at all. When it is off, an edit leaves the stored value
        // alone.
        if (mSaveReferredBy && !IsBlankText(mInfantReferredBy)) {
            mInfantReferredBy = mInfantReferredBy.toUpper();
            if (mInfantReferredBy != QLatin1String("O") && mInfantReferredBy != QLatin1String("P") &&
                mInfantReferredBy != QLatin1String("U"))
                refuseInfant(QStringLiteral("InfantReferredBy"),
                             QStringLiteral("Infant Referred By must be either O (Obstetrician), P (Pediatrician), Or U "
                                            "(Unknown)"));
        }
        if (!IsBlankText(mInfantLanguage))
            checkCode(S::Infant, QStringLiteral("select active from Languages where LanguageID = $1"), mInfantLanguage,
                      QStringLiteral("InfantLanguage"), QStringLiteral("Infant Language Code ID not found."),
                      QStringLiteral("Infant Language Code ID is marked as inactive."), "InfantLanguage");
        if (!IsBlankText(mInfantPayer1))
            checkCode(S::Infant, QStringLiteral("select active from Payors where PayorID = $1"), mInfantPayer1.left(9),
                      QStringLiteral("InfantPayer1"), QStringLiteral("Infant Primary Payer Code ID not found."),
                      QStringLiteral("Infant Primary Payer Code ID is marked as inactive."), "InfantPayer1");
        if (!IsBlankText(mInfantPayer2))
            checkCode(S::Infant, QStringLiteral("select active from Payors where PayorID = $1"), mInfantPayer2,
                      QStringLiteral("InfantPayer2"), QStringLiteral("Infant Secondary Payer Code ID not found."),
                      QStringLiteral("Infant Secondary Payer Code ID is marked as inactive."), "InfantPayer2");

        // An admission entry is linked to its mother and pregnancy once its birth record is saved.
        const bool linked = adding && !mAdmissionEntry;
        // The key is needed before the pregnancy's row exists, because the infant's row stores it.
        // UpdatePregnancy later inserts that row under the same gCurrentPregnancyID.
        if (linked && gNewPregnancy) gCurrentPregnancyID = NextBirthRecordKey("Pregnancies", "PregnancyID");

        // An added infant joins an existing mother or pregnancy only when the
        // site has it, and the pregnancy only when it is the mother's: ids
        // left over from another patient must not link this one. The rows it
        // joins are held until the save ends, as the birth record and the
        // infant delete hold them, so a delete of the last infant on them
        // either sees this one or has taken them (then they are not found).
        if (linked && !gNewMother &&
            !openWorking(QStringLiteral("select MotherID from Mothers where OrgID = $1 and MotherID = $2 "
                                        "for no key update"),
                         {gOrgID, gCurrentMotherID}))
            refuseInfant(QStringLiteral("MotherID"), QStringLiteral("Mother ID not found."));
        // The query also asks for the mother, so a pregnancy that exists under another mother is
        // refused as not found. For example, pregnancy 7 of mother 3 with gCurrentMotherID at 4
        // gives no row.
        if (linked && !gNewPregnancy &&
            !openWorking(QStringLiteral("select PregnancyID from Pregnancies where OrgID = $1 and PregnancyID = $2 "
                                        "and MotherID = $3 for no key update"),
                         {gOrgID, KeyValue(gCurrentPregnancyID), gCurrentMotherID}))
            refuseInfant(QStringLiteral("PregnancyID"), QStringLiteral("Pregnancy ID not found."));

        if (stepFailed(S::Infant)) return;

        const QString infants = QStringLiteral("Infants");
        const QString select = QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2");
        Recordset& rs = DE1().rs(infants);
        if (rs.isOpen()) rs.Close();
        if (adding) {
            // Opened on PatientID 0 to get the table's columns without a row, as id 0 is refused
            // above; AddNew then starts the new one.
            executeShared(infants, select, {gOrgID, 0});
            rs.AddNew();
            rs["OrgID"] = gOrgID;
            rs["PatientID"] = mInfantID;
            // An admission entry is inserted without mother and pregnancy. For a linked infant
            // mMotherID is set here as well, since for an existing mother it was not set above and
            // UpdatePregnancy takes the mother's key from it.
            if (linked) {
                rs["MotherID"] = gCurrentMotherID;
                mMotherID = gCurrentMotherID;
                rs["PregnancyID"] = gCurrentPregnancyID;
            }
        } else {
            executeShared(infants, select, {gOrgID, mInfantID});
            // The stored row decides which mother and pregnancy the next steps edit, not whatever
            // the globals held before. MotherID can be Null, as an admission entry is inserted
            // without one, hence NullToLong.
            gCurrentPregnancyID = rs["PregnancyID"].toDouble();
            gCurrentMotherID = NullToLong(rs["MotherID"].Value());
            // The change rows name the infant being saved.
            gCurrentPatientID = mInfantID;
        }

        if (!IsBlankValue(mInfantLastEncounterDate)) {
            if (const auto moment = MomentOf(mInfantLastEncounterDate)) rs["LastEncounterDate"] = *moment;
            else
                refuseInfant(QStringLiteral("InfantLastEncounterDate"),
                             QStringLiteral("Infant Last Encounter Date (") + VbText(mInfantLastEncounterDate) +
                                 QStringLiteral(") is an invalid date."));
        } else if (ConfigItemBool(QStringLiteral("StandAloneBillingAllowed"))) {
            // With this setting on, a blank encounter date takes the infant's birth date, and one
            // that yields no value is stored as Null. With it off, the column is not assigned and
            // an edit keeps its stored date.
            rs["LastEncounterDate"] = ColumnValueOf(ColumnKind::Moment, mInfantBirthDate).value_or(QVariant());
        }
        using K = ColumnKind;
        std::vector<MappedColumn> columns = {
            // A new infant's number not known yet is none: a blank one would match another blank
            // one. It is stored as Null by the insert itself, so the insert's audit row tells it.
            {"MedicalRecordNumber", K::Text, adding && IsBlankText(mInfantMRN) ? QVariant() : QVariant(mInfantMRN)},
            {"AlternateID", K::Text, mAlternateID},
            {"ssn", K::Text, mInfantSSN},
            {"Firstname", K::Text, mInfantFirstName},
            {"MiddleName", K::Text, mInfantMiddleName},
            {"LastName", K::Text, mInfantLastName},
            {"alsoknownas", K::Text, mInfantAKA},
            {"GenderCodeID", K::Text, mInfantGender},
            {"RaceID", K::Text, mInfantRace},
            {"EthnicID", K::Text, mInfantEthnicity},
            {"NationalityID", K::Text, mInfantNationality},
            {"BloodType", K::Text, mInfantBloodType},
            {"BloodRh", K::Text, mInfantRh},
            {"FatherFirstName", K::Text, mInfantFatherFirstName},
            {"FatherLastName", K::Text, mInfantFatherLastName},
            {"FatherEmail", K::Text, mFatherEmail},
            {"FatherHomePhone", K::Text, mFatherHomePhone},
            {"InsPlanIDPrimary", K::Text, mInfantPayer1},
            {"InsPlanIDSecondary", K::Text, mInfantPayer2},
            {"InfantLanguageID", K::Text, mInfantLanguage},
            {"ShowMonitorsInterface", K::Boolean, mInfantShowMonitorsInterface},
        };
        if (mSaveReferredBy) columns.push_back({"referredby", K::Text, mInfantReferredBy});
        columns.push_back({"UpdatedBy", K::Text, mUpdatedBy});
        columns.push_back({"UpdatedOn", K::Moment, GetServerDateTime()});
        AssignColumns(rs, columns);

        // An insert is audited after Update, an edit before it, while the record set still holds
        // the changes as pending for AuditListChanges to list. An edit with no change but the
        // stamps is neither audited nor written.
        if (adding) {
            rs.Update();
            Audit_Insert_Or_Delete(rs, infants, gCurrentPatientID, QString(), QString());
        } else if (KeepChangeBeyondStamps(rs)) {
            AuditListChanges(AuditTable::Infants);
            rs.Update();
        }
        gCurrentPatientID = ToLong(rs["PatientID"].Value());
    });
}

} // namespace tavrel

/*
 * Writes the fetus row of a birth record, for the full form and for the billing form, through one
 * shared method. An add takes a new fetus key, checks the entries, numbers the fetus within its
 * pregnancy, writes the row and finally enters the key in the infant's row; an edit changes the
 * row that gFetusID names. The infant step has to come first, because the last part needs its row.
 * The key stays in the global gFetusID, and both tables are reached through shared record sets.
 */
#include "records/PregnancyData.h"

#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordValue.h"

namespace tavrel {

void PregnancyData::UpdateFetuses() { saveFetus(false); }

void PregnancyData::UpdateFetuses_Superbill() { saveFetus(true); }

// The flag selects the billing form's rules: other spelling of the gender field in refusals, no
// check of the membrane rupture moment, a stricter view of inactive genders, and blank rupture
// values that leave the stored ones alone.
void PregnancyData::saveFetus(bool superbill) {
    using S = SaveStep;
    runStep(S::Fetuses, superbill ? QStringLiteral("UpdateFetuses_Superbill") : QStringLiteral("UpdateFetuses"), [this,
                                                                                                                 superbill] {
        Connection& cn = DE1().CNN1;
        const bool adding = addMode();
        // The key is assigned before the checks, so gFetusID already holds the new one even if the
        // step is refused. In an edit it must hold the key of the stored fetus on entry.
        if (adding) gFetusID = NextBirthRecordKey("Fetuses", "FetusID");
        const auto refuseFetus = [this](const QString& field, const QString& message) {
            refuse(SaveStep::Fetuses, field, message);
        };
        const QString genderField = superbill ? QStringLiteral("Infantgender") : QStringLiteral("InfantGender");
        // The order of the branches matters: a blank gender is refused first, an unchanged one
        // skips the lookup, and only then is the code table asked. The last branch relies on the
        // row that openWorking has just loaded.
        if (IsBlankText(mInfantGender)) {
            refuseFetus(genderField, QStringLiteral("An infant gender must be entered."));
        } else if (keptAsRetrieved("InfantGender")) {
            // The stored gender stands, whatever became of its code since.
        } else if (!openWorking(QStringLiteral("select active from GenderCodes where GenderCodeID = $1"), {mInfantGender})) {
            refuseFetus(genderField, QStringLiteral("Infant gender ID not found."));
        } else {
            // A null flag counts as active; only 0 means inactive. In an edit the full form
            // accepts an inactive gender, while the billing form refuses it in every mode unless
            // it was kept as retrieved.
            const QVariant active = (*mWorking)["active"].Value();
            if (!active.isNull() && active.toDouble() == 0 && (superbill || !editMode()))
                refuseFetus(genderField, QStringLiteral("Infant gender ID is marked as inactive."));
        }
        // Runs on every path, including those that made no lookup, so mWorking must point to a
        // record set even when the gender is blank.
        if (mWorking->isOpen()) mWorking->Close();
        if (!superbill) {
            // Blank becomes null, and the full form always writes this column, so emptying the
            // field clears the stored date. The time below works the same way.
            if (IsBlankValue(mMembranesRuptureDate)) mMembranesRuptureDate = NullValue();
            else if (!MomentOf(mMembranesRuptureDate))
                refuseFetus(QStringLiteral("FetusMembranesRuptureDate"), QStringLiteral("Fetus Membranes Rupture Date (") +
                                                                             VbText(mMembranesRuptureDate) +
                                                                             QStringLiteral(") is an invalid date."));
            if (IsBlankValue(mMembranesRuptureTime)) mMembranesRuptureTime = NullValue();
            else if (!MomentOf(mMembranesRuptureTime))
                refuseFetus(QStringLiteral("FetusMembranesRuptureTime"), QStringLiteral("Fetus Membranes Rupture Time (") +
                                                                             VbText(mMembranesRuptureTime) +
                                                                             QStringLiteral(") is an invalid time."));
        }
        // Ends the step before the Fetuses record set is touched.
        if (stepFailed(S::Fetuses)) return;

        const QString table = QStringLiteral("Fetuses");
        Recordset& rs = DE1().rs(table);
        if (rs.isOpen()) rs.Close();
        const QString select = QStringLiteral("select * from Fetuses where OrgID = $1 and FetusID = $2");
        bool numbered = true;
        if (adding) {
            // The first fetus of a new pregnancy is number 1, and no query is needed for it.
            QVariant number = 1;
            if (!gNewPregnancy) {
                const PgResult r = cn.exec(QStringLiteral("select max(FetusIDWithinMother) from Fetuses where OrgID = $1 "
                                                          "and PregnancyID = $2"),
                                           {gOrgID, KeyValue(gCurrentPregnancyID)});
                // An aggregate without group by returns one row even if nothing matches, so a null
                // maximum is the sign that the pregnancy has no numbered fetus. With fetuses 1 and
                // 2 stored, the maximum is 2 and the new one gets 3.
                numbered = !r.isNull(0, 0);
                number = numbered ? QVariant(r.value(0, 0).toInt() + 1) : QVariant();
                if (!numbered)
                    refuseFetus(QStringLiteral("PregnancyID"), QStringLiteral("Pregnancy ID not found for multiple fetuses."));
            }
            // Key 0 opens the set without asking for a stored fetus; AddNew supplies the row. The
            // keys and the number within the pregnancy are set only here, so an edit leaves them
            // as stored.
            executeShared(table, select, {gOrgID, 0});
            rs.AddNew();
            rs["OrgID"] = gOrgID;
            rs["FetusID"] = KeyValue(gFetusID);
            rs["PregnancyID"] = KeyValue(gCurrentPregnancyID);
            rs["FetusIDWithinMother"] = number;
        } else {
            executeShared(table, select, {gOrgID, KeyValue(gFetusID)});
        }
        using K = ColumnKind;
        std::vector<MappedColumn> columns{
            {"GenderCodeID", K::Text, mInfantGender},
            {"FluidClear", K::Boolean, mFluidClear},
            {"FluidBlood", K::Boolean, mFluidBlood},
            {"FluidMeconium", K::Boolean, mFluidMeconium},
            {"UpdatedBy", K::Text, VbText(mUpdatedBy)},
            {"UpdatedOn", K::Moment, GetServerDateTime()},
        };
        // Pushed without a test for blank, so that a null reaches the row and clears it.
        if (!superbill) {
            columns.push_back({"MembraneRuptureDate", K::Moment, mMembranesRuptureDate});
            columns.push_back({"MembraneRuptureTime", K::Moment, mMembranesRuptureTime});
        } else {
            // The billing form leaves a stored rupture moment in place unless it brings one.
            if (!IsBlankValue(mMembranesRuptureDate))
                columns.push_back({"MembraneRuptureDate", K::Moment, mMembranesRuptureDate});
            if (!IsBlankValue(mMembranesRuptureTime))
                columns.push_back({"MembraneRuptureTime", K::TimeOfDay, mMembranesRuptureTime});
        }
        AssignColumns(rs, columns);
        if (adding) {
            rs.Update();
            // A new row is audited after its Update, a changed one before it, while the change is
            // still pending.
            Audit_Insert_Or_Delete(rs, table, gCurrentPatientID, QString(), QString());
        } else if (KeepChangeBeyondStamps(rs)) {
            AuditListChanges(AuditTable::Fetuses);
            rs.Update();
        }
        // Only an add that received a number goes on to the infant; in an edit the infant's row is
        // not touched.
        if (!adding || !numbered) return;

        // The infant's row names its fetus; the row the infant step wrote is
        // still current in the shared record set.
        Recordset& infants = DE1().rs(QStringLiteral("Infants"));
        // The tests must stay in this order, since PatientID can be read only from an open set
        // that stands on a row. If the set holds another patient, the row is fetched again into
        // the same shared set, so the reference infants stays usable. The infant's row must exist
        // by now, because the assignment below does not test for it.
        if (!infants.isOpen() || infants.eof() || ToLong(infants["PatientID"].Value()) != mInfantID)
            executeShared(QStringLiteral("Infants"), QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"),
                          {gOrgID, mInfantID});
        infants["FetusID"] = KeyValue(gFetusID);
        // Audited before Update, while the new FetusID is still a pending change.
        AuditListChanges(AuditTable::Infants);
        infants.Update();
    });
}

} // namespace tavrel

/*
 * Saves a birth record as one transaction. An entry method such as Add or Change sets the save
 * mode and flags, then passes an ordered list of steps to runSave, which commits only if no step
 * that ran has raised its flag in mStepFailed. Steps work inside runStep, which turns an exception
 * into an entry in gPregnancyDataErrors and a raised flag; refuse does the same for unacceptable
 * input, without throwing. The methods return nothing, so the outcome is read from
 * gPregnancyDataErrors. ValidateDoctorID also takes its input and leaves its results in members,
 * so it serves one check at a time.
 */
#include "records/PregnancyData.h"

#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DbErrorNumbers.h"
#include "data/Recordset.h"
#include "data/TransactionScope.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/RecordValue.h"

namespace tavrel {

namespace {

const QString kPregnancyModule = QStringLiteral("Pregnancy Data Class Module");

// What a step's failure reports: the DE1 command of its record set and the
// messages of the two database kinds.
struct StepErrorWords {
    // Key by which runStep finds the step's record set in DE1() to cancel a pending edit. It can
    // differ from the message words: the birth data step uses InfantLiveBirths here but reports
    // BirthData.
    const char* command;
    const char* keyGen;
    const char* collision;
};

// The step's numeric SaveStep value is the index, so the rows must stand in the order of that
// enum. A new or moved enum value needs its row at the same position, or failures name the wrong
// table and cancel the wrong record set.
const StepErrorWords& errorWords(std::size_t step) {
    static const StepErrorWords words[] = {
        {"Infants", "Infants", "Infants"},
        {"Mothers", "Mothers", "Mothers"},
        {"Pregnancies", "Pregnancies", "Pregnancies"},
        {"InfantLiveBirths", "BirthData", "BirthData"},
        {"Vitals", "Vitals", "Vitals"},
        {"InfantDataForStandAloneBilling", "InfantDataForStandAloneBilling", "InfantDataForStandAloneBilling"},
        {"InfantAdmits", "InfantAdmits", "InfantAdmits"},
        {"PregnancyComments", "PregnancyComments", "PregnancyComments"},
        {"PregnancyMotherDemog", "MomDemographics Database Key Generation error",
         "MomDemographics Multi-user or data format error."},
        {"PregnancyDeliveryStatistics", "DeliveryStatistics", "DeliveryStatistics"},
        {"Fetuses", "Fetuses", "Fetuses"},
    };
    return words[step];
}

bool always(const QString&) { return true; }
// Matches plain "add" alone, while addMode also accepts "addfrombilling". AddFromBilling therefore
// runs Update_Database without the UpdateInfantDataBilling step.
bool onlyInAdd(const QString& mode) { return mode == QLatin1String("add"); }
bool onlyInEdit(const QString& mode) { return mode == QLatin1String("edit"); }

// A row another workstation changed, or a value the database cannot take.
bool isCollision(const RuntimeError& e) {
    // SQLSTATE class 22 is the standard's data exception group, for example 22001 for a string too
    // long for its column or 22003 for a number out of range.
    return e.number() == dberr::ConcurrencyConflict || e.sqlState().startsWith(QLatin1String("22"));
}

} // namespace

bool PregnancyData::addMode() const {
    return mSaveMode == QLatin1String("add") || mSaveMode == QLatin1String("addfrombilling");
}

void PregnancyData::Add() {
    mSaveMode = QStringLiteral("add");
    mSaveReferredBy = true;
    Update_Database();
}

void PregnancyData::AddFromBilling() {
    mSaveMode = QStringLiteral("addfrombilling");
    Update_Database();
}

void PregnancyData::Change() {
    mSaveMode = QStringLiteral("edit");
    mSaveReferredBy = false;
    Update_Database();
}

void PregnancyData::Add_Superbill() {
    mSaveMode = QStringLiteral("add");
    mSaveReferredBy = true;
    Update_Database_Superbill();
}

void PregnancyData::Change_Superbill() {
    mSaveMode = QStringLiteral("edit");
    mSaveReferredBy = true;
    Update_Database_Superbill();
}

void PregnancyData::AddAdmissionEntry() {
    mSaveMode = QStringLiteral("add");
    mSaveReferredBy = false;
    mSuperbill = false;
    // Raised only for the length of this run and lowered again below, so that a later save on the
    // same object does not count as an admission entry.
    mAdmissionEntry = true;
    static const std::vector<SaveStepEntry> steps = {{&PregnancyData::UpdateInfant, SaveStep::Infant, always}};
    runSave(QStringLiteral("AddAdmissionEntry"), steps);
    mAdmissionEntry = false;
}

void PregnancyData::Update_Database() {
    using S = SaveStep;
    using P = PregnancyData;
    // The order matters: runSave stops at the first failed step, and UpdateVitals counts on the
    // birth data step having already refused a save without a birth date or time.
    static const std::vector<SaveStepEntry> steps = {
        {&P::UpdateInfant, S::Infant, always},
        {&P::UpdateMother, S::Mother, always},
        {&P::UpdatePregnancy, S::Pregnancy, always},
        {&P::UpdateBirthData, S::BirthData, always},
        {&P::UpdateVitals, S::Vitals, always},
        {&P::UpdateMomDemographics, S::MomDemographics, always},
        {&P::UpdateDeliveryStatistics, S::DeliveryStatistics, always},
        {&P::UpdateFetuses, S::Fetuses, always},
        {&P::UpdateInfantDataBilling, S::InfantDataBilling, onlyInAdd},
        {&P::UpdatePregnancyComments, S::PregnancyComments, always},
    };
    mSuperbill = false;
    runSave(QStringLiteral("Update_Database"), steps);
}

void PregnancyData::Update_Database_Superbill() {
    using S = SaveStep;
    using P = PregnancyData;
    // Billing data is written in every mode here, unlike in Update_Database, and comes before the
    // admission step, which stores the same pediatrician ID without checking it again. Pregnancy
    // comments are not part of this save.
    static const std::vector<SaveStepEntry> steps = {
        {&P::UpdateInfant, S::Infant, always},
        {&P::UpdateMother, S::Mother, always},
        {&P::UpdatePregnancy, S::Pregnancy, always},
        {&P::UpdateInfantDataBilling, S::InfantDataBilling, always},
        {&P::UpdateBirthData_Superbill, S::BirthData, always},
        {&P::UpdateVitals, S::Vitals, always},
        {&P::UpdateMomDemographics, S::MomDemographics, always},
        {&P::UpdateDeliveryStatistics, S::DeliveryStatistics, always},
        {&P::UpdateFetuses_Superbill, S::Fetuses, always},
        {&P::UpdateInfantAdmits_Superbill, S::InfantAdmits, onlyInEdit},
    };
    mSuperbill = true;
    runSave(QStringLiteral("Update_Database_Superbill"), steps);
}

void PregnancyData::runSave(const QString& procedure, const std::vector<SaveStepEntry>& steps) {
    // runStep and refuse use the error collection without testing it, so it must exist before the
    // first step.
    if (!gPregnancyDataErrors) RenewPregnancyDataErrors();
    // A flag left from an earlier save would stop this one as soon as its step had run.
    mStepFailed.fill(false);
    try {
        // A failure while beginning, in a step or while committing rolls back
        // as the scope ends, before the error is logged on its own connection.
        TransactionScope transaction(DE1().CNN1, QStringLiteral("birth_record_save"));
        // The infant is written before the mother, pregnancy and fetus rows it names.
        transaction.deferReferenceChecks();
        for (const SaveStepEntry& step : steps) {
            if (!step.runsIn(mSaveMode)) continue;
            (this->*step.run)();
            // Leaving without commit undoes every step so far. This also covers refuse, which does
            // not throw: a step may go on writing after a refusal, and those writes are discarded
            // here.
            if (stepFailed(step.flag)) return;
        }
        transaction.commit();
        // The stamps are taken over from the Infants record set only after the commit, so a failed
        // save leaves the object's earlier stamps in place.
        Recordset& infants = DE1().rs(QStringLiteral("Infants"));
        mUpdatedOn = FieldValue(infants["UpdatedOn"].Value());
        mUpdatedBy = FieldValue(infants["UpdatedBy"].Value());
    } catch (...) {
        const RuntimeError e = CurrentRuntimeError();
        // The commit's deferred check of a reference another workstation
        // broke meanwhile: told in its words, no critical error.
        if (e.sqlState() == QLatin1String("23503") && e.number() == dberr::ChangedElsewhere) {
            gPregnancyDataErrors->Add(QStringLiteral("ChangedElsewhere"), e.description());
            return;
        }
        AddCriticalError(*gPregnancyDataErrors, e.number(), e.description(), kPregnancyModule, procedure);
    }
}

void PregnancyData::runStep(SaveStep step, const QString& procedure, const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        // Copied before the clean-up below, so that a failing CancelUpdate cannot replace the
        // error being reported.
        const RuntimeError e = CurrentRuntimeError();
        const std::size_t index = static_cast<std::size_t>(step);
        const StepErrorWords& words = errorWords(index);
        try {
            Recordset& rs = DE1().rs(QString::fromLatin1(words.command));
            if (rs.isOpen() && rs.EditMode() != adEditNone) rs.CancelUpdate();
        } catch (...) {
            // The step's own failure is what the caller must hear of.
        }
        mStepFailed[index] = true;
        if (e.isUniqueViolation())
            gPregnancyDataErrors->Add(QStringLiteral("DatabaseKeyGen"), QString::fromLatin1(words.keyGen));
        else if (isCollision(e))
            gPregnancyDataErrors->Add(QStringLiteral("MultiuserCollision"), QString::fromLatin1(words.collision));
        else
            AddCriticalError(*gPregnancyDataErrors, e.number(), e.description(), kPregnancyModule, procedure);
    }
}

void PregnancyData::refuse(SaveStep step, const QString& field, const QString& message) {
    gPregnancyDataErrors->Add(field, message);
    mStepFailed[static_cast<std::size_t>(step)] = true;
}

// Checks the ID in mDoctorIDToCheck and leaves the outcome in members: mDoctorKept if the stored
// doctor is retained unchecked, mDoctorIDCheckError if the ID is rejected, or mFoundMedicalGroupID
// if it is accepted. The error texts begin with a space because callers append them to a sentence
// of their own.
void PregnancyData::ValidateDoctorID(SaveStep caller, const char* property) {
    mFoundMedicalGroupID.clear();
    mDoctorIDCheckError.clear();
    mDoctorKept = false;
    const QString& id = mDoctorIDToCheck;
    try {
        if (keptAsRetrieved(property)) {
            // The stored doctor stands, whatever became of it since, and with it its stored group.
            mDoctorKept = true;
            return;
        }
        if (id.contains(QLatin1Char('\''))) {
            mDoctorIDCheckError = QStringLiteral(" doctor ID cannot contain the single quote (') character (") + id +
                                  QStringLiteral(").");
            return;
        }
        if (!openWorking(QStringLiteral("Select FirstName, MiddleName, LastName, MedicalGroupID, Active from "
                                        "MedicalStaff where MedicalStaffID = $1 and StaffCategory = 'D'"),
                         {id})) {
            mDoctorIDCheckError = QStringLiteral(" doctor ID (") + id + QStringLiteral(") cannot be found.");
            return;
        }
        const QVariant active = (*mWorking)["Active"].Value();
        // A null Active counts as active; only a stored zero rejects the doctor.
        if (!active.isNull() && active.toDouble() == 0) {
            mDoctorIDCheckError = QStringLiteral(" doctor ID (") + id + QStringLiteral(") is marked as Inactive.");
            return;
        }
        mFoundMedicalGroupID = NullToString((*mWorking)["MedicalGroupID"].Value());
    } catch (...) {
        const RuntimeError e = CurrentRuntimeError();
        mFoundMedicalGroupID.clear();
        // With the text cleared the caller adds no "cannot be found" message for a lookup that
        // merely failed; the raised flag alone stops the save.
        mDoctorIDCheckError.clear();
        // An id that could not be checked never reaches a committed row.
        mStepFailed[static_cast<std::size_t>(caller)] = true;
        AddCriticalError(*gPregnancyDataErrors, e.number(), e.description(), kPregnancyModule,
                         QStringLiteral("UpdatePregnancy"));
    }
}

// Looks up a code with sql, which must take the code as $1 and return a column named active. An
// unknown code is refused in every mode, an inactive one only outside edit mode, and a value kept
// as retrieved is not looked up at all.
void PregnancyData::checkCode(SaveStep step, const QString& sql, const QVariant& code, const QString& field,
                              const QString& notFound, const QString& inactive, const char* property) {
    if (keptAsRetrieved(property)) return;
    if (!openWorking(sql, {code})) {
        refuse(step, field, notFound);
    } else {
        const QVariant active = (*mWorking)["active"].Value();
        if (!active.isNull() && active.toDouble() == 0 && !editMode()) refuse(step, field, inactive);
    }
    mWorking->Close();
}

// Audits a change to a row that several infants share, such as twins of one pregnancy: first for
// the current patient, then for each other infant with the same key. UpdatePregnancyComments calls
// it before Update, while the change is still pending. A column name cannot be a bound parameter,
// so keyColumn goes into the SQL text and must be a constant from the code.
void PregnancyData::auditSharedChange(AuditTable table, const char* keyColumn, const QVariant& key) {
    AuditListChanges(table, gCurrentPatientID);
    openWorking(QStringLiteral("select PatientID from Infants where OrgID = $1 and %1 = $2 and PatientID <> $3 "
                               "order by PatientID")
                    .arg(QLatin1String(keyColumn)),
                {gOrgID, key, gCurrentPatientID});
    for (; !mWorking->eof(); mWorking->MoveNext()) {
        const std::int32_t other = ToLong((*mWorking)["PatientID"].Value());
        AuditListChanges(table, other);
    }
}

void PregnancyData::Class_Terminate() {
    try {
        mWorking.reset();
        for (const QString& name : mOpenedShared) {
            Recordset& rs = DE1().rs(name);
            if (!rs.isOpen()) continue;
            // A pending edit is dropped, not saved, before the set is closed. The edit state is
            // looked at only when the set stands on a row.
            if (!rs.bof() && !rs.eof() && rs.EditMode() != adEditNone) rs.CancelUpdate();
            rs.Close();
        }
    } catch (...) {
        const RuntimeError e = CurrentRuntimeError();
        // Run from the destructor: a lost server leaves nothing to tell here.
        if (gPregnancyDataErrors && !dberr::isPassing(e.number()))
            AddCriticalError(*gPregnancyDataErrors, e.number(), e.description(), kPregnancyModule,
                             QStringLiteral("Terminate"));
    }
}

} // namespace tavrel

/*
 * Holds the constant tables of columns, controls, captions, lengths and SQL texts for diagnosis
 * and procedure codes, gathered into one CodeFamily for each. Other code reaches them through the
 * four functions at the end; BuildCodeFinderStatement, for one, takes its table name and range
 * columns from the family it is given. The spans in a family only point at the arrays here, which
 * last as long as the program, so nothing is copied or freed. Some lists are matched by position
 * and some texts go into SQL as they stand, so reordering or renaming an entry can change what a
 * search does.
 */
#include "codes/CodeFamily.h"

namespace tavrel {

namespace {

// The control name cannot be derived from the column: MetabolicEndocrine belongs to chkMetabolic,
// and GeneralHealth is captioned "Healthcare Maint.". Each entry therefore spells out all three.
constexpr CodeColumn kCategories[] = {
    {"Cardiovascular", "chkCardiovascular", "Cardiovascular"},
    {"Dermatologic", "chkDermatologic", "Dermatologic"},
    {"DischargePlanning", "chkDischargePlanning", "Discharge Planning"},
    {"FluidNutrition", "chkFluidNutrition", "Fluid Nutrition"},
    {"Gastrointestinal", "chkGastrointestinal", "Gastrointestinal"},
    {"GeneralHealth", "chkGeneralHealth", "Healthcare Maint."},
    {"Genetics", "chkGenetics", "Genetics"},
    {"GenitoUrinary", "chkGenitoUrinary", "Genito-Urinary"},
    {"Hematologic", "chkHematologic", "Hematologic"},
    {"Infection", "chkInfection", "Infection"},
    {"MetabolicEndocrine", "chkMetabolic", "Metabolic/Endocrine"},
    {"MusculoSkeletal", "chkMusculoSkeletal", "Musculo/Skeletal"},
    {"Neurologic", "chkNeurologic", "Neurologic"},
    {"Opthalmology", "chkOpthalmology", "Opthalmology"},
    {"PainSedation", "chkPainSedation", "Pain/Sedation"},
    {"Perinatal", "chkPerinatal", "Perinatal/Peripartum"},
    {"Respiratory", "chkRespiratory", "Respiratory"},
    {"Social", "chkSocial", "Social"},
    {"Studies", "chkStudies", "Studies"},
    {"Surgery", "chkSurgery", "Surgery"},
};

// Holds the same twenty columns as kCategories, but DischargePlanning comes last here (index 19)
// and third there (index 2), which shifts the entries between. FluidNutrition, for example, is
// index 2 here and 3 there, so an index from one list must not be used in the other. A category
// added to one list has to be added to the other as well.
constexpr CodeColumn kFinderCategories[] = {
    {"Cardiovascular", "", "Cardiovascular"},
    {"Dermatologic", "", "Dermatologic"},
    {"FluidNutrition", "", "Fluid Nutrition"},
    {"Gastrointestinal", "", "Gastrointestinal"},
    {"GeneralHealth", "", "Healthcare Maint."},
    {"Genetics", "", "Genetics"},
    {"GenitoUrinary", "", "Genito-Urinary"},
    {"Hematologic", "", "Hematologic"},
    {"Infection", "", "Infection"},
    {"MetabolicEndocrine", "", "Metabolic/Endocrine"},
    {"MusculoSkeletal", "", "Musculo/Skeletal"},
    {"Neurologic", "", "Neurologic"},
    {"Opthalmology", "", "Opthalmology"},
    {"PainSedation", "", "Pain/Sedation"},
    {"Perinatal", "", "Perinatal/Peripartum"},
    {"Respiratory", "", "Respiratory"},
    {"Social", "", "Social"},
    {"Studies", "", "Studies"},
    {"Surgery", "", "Surgery"},
    {"DischargePlanning", "", "Discharge Planning"},
};

// ---- problem codes

constexpr CodeTextColumn kProblemText[] = {
    {"ProblemCodeID", "txtProblemCodeID", "Diagnosis Code ID:", 9, true},
    {"ICD9Code", "txtICD9Code", "ICD9 Code:", 9, true},
    {"ICD10Code", "Text1", "ICD10 Code:", 9, false},
    {"SNOMED", "txtSnomed", "SNOMED:", 18, false},
    {"Description", "txtDescription", "Description:", 80, true},
    {"StageOrGrade", "txtStageGrade", "Stage or Grade:", 0, false},
    {"VONBirthDefectCode", "txtVONBirthDefectCode", "VON Congenital Anomaly Code:", 10, false},
    {"VONCongenInfCode", "txtVONCongenInfCode", "VON Congenital Infection Code:", 10, false},
    {"AgeAllowedLowLimit", "TDBNumLite1", "Age Lower Limit: ", 0, false},
    {"AgeAllowedHighLimit", "TDBNumLite2", "Age Upper Limit: ", 0, false},
};

// The finder offers AvailableForNICUBilling too, as the last entry of kProblemUses and under the
// shorter caption "NICU Short List".
constexpr CodeColumn kProblemShownFlags[] = {
    {"Active", "chkActive", "Active"},
    {"AvailableForNICUBilling", "chkNICUShortList", "NICU Short List (Available for NICU Billing)"},
};

// These flags have no visible box on the maintenance screen, yet most of them can be searched by,
// because kProblemUses lists them again. WarnOnCauseOfDeath, IncludeInExceptionRpt and
// GradeRequired are the three that the finder does not offer. Go by the column and not by the
// control name when changing an entry.
constexpr CodeColumn kProblemHiddenFlags[] = {
    {"WarnOnCauseOfDeath", "Check1", "Warn on Cause of Death"},
    {"IncludeInExceptionRpt", "chkWarnOnCauseOfDeath", "Include in Exception Report"},
    {"GradeRequired", "Check2", "Grade Required"},
    {"MotherPrePartumProblem", "chkMotherPrePartumProblem", "Mother Pre-Partum Problem"},
    {"FetusProblem", "chkFetusProblem", "Fetus Problem"},
    {"MotherBirthProblem", "chkMotherBirthProblem", "Mother Delivery Problem"},
    {"FetusCauseOfDeath", "chkFetusCauseOfDeath", "Fetus Cause of Death"},
    {"MotherReasonForDelivery", "chkMotherReasonForDelivery", "Mother Reason for Delivery"},
    {"InfantBirthProblem", "chkInfantBirthProblem", "Infant Birth Problem"},
    {"MotherPostPartumProblem", "chkMotherPostPartumProblem", "Mother Post-Partum Problem"},
    {"InfantAbnormalCondition", "chkInfantAbnormalCondition", "Infant Abnormal Condition"},
    {"MotherCauseOfDeath", "chkMotherCauseOfDeath", "Mother Cause of Death"},
    {"InfantCongenitalAbnormality", "chkInfantCongenitalAbnormality", "Infant Congenital Abnormality"},
    {"InfantCauseOfDeath", "chkInfantCauseOfDeath", "Infant Cause of Death"},
    {"DrugTox", "chkDrugTox", "Drug Toxicity"},
};

// Boxes are matched to these entries by index, so a new use belongs at the end unless the finder's
// boxes move with it. The control is left empty because the index identifies the box.
constexpr CodeColumn kProblemUses[] = {
    {"MotherPrePartumProblem", "", "Mother Pre-Partum Problem"},
    {"MotherBirthProblem", "", "Mother Delivery Problem"},
    {"MotherReasonForDelivery", "", "Mother Reason for Delivery"},
    {"MotherPostPartumProblem", "", "Mother Post-Partum Problem"},
    {"MotherCauseOfDeath", "", "Mother Cause of Death"},
    {"DrugTox", "", "Drug Toxicity"},
    {"FetusProblem", "", "Fetus Problem"},
    {"InfantBirthProblem", "", "Infant Birth Problem"},
    {"InfantAbnormalCondition", "", "Infant Abnormal Condition"},
    {"InfantCongenitalAbnormality", "", "Infant Congenital Abnormality"},
    {"InfantCauseOfDeath", "", "Infant Cause of Death"},
    {"FetusCauseOfDeath", "", "Fetus Cause of Death"},
    {"AvailableForNICUBilling", "", "NICU Short List"},
};

// The columns carry their table name because they are copied unchanged into a where clause over a
// join. The order is a contract: entry 0 is compared with rangeFrom[0] and rangeTo[0] of the
// finder's criteria, so swapping two lines would test an ICD9 bound against ICD10 codes.
constexpr CodeColumn kProblemRanges[] = {
    {"ProblemCodes.ICD9Code", "ICD9", "ICD9 Code "},
    {"ProblemCodes.ICD10Code", "ICD10", "ICD-10 Code "},
    {"ProblemCodes.SNOMED", "SNOMED", "SNOMED"},
};

// Each column here must also be in the select list of kProblemBase, or the grid would ask for a
// column that the query does not return.
constexpr CodeColumn kProblemResults[] = {
    {"ProblemCodeID", "", "Diagnosis ID"}, {"Description", "", "Description"}, {"ICD10Code", "", "ICD10 Code"},
    {"ICD9Code", "", "ICD9 Code"},         {"SNOMED", "", "SNOMED"},           {"Active", "", "Active"},
};

// In the check lists the column member holds a whole select, with the code as bound value $1, and
// the caption names the place where the code is used.
constexpr CodeColumn kProblemChecks[] = {
    {"Select ProblemCodeID from InfantProblems where ProblemCodeID = $1", "", "Infant Diagnoses"},
};

// A diagnosis link is identified in the audit by five columns, down to the classification and the
// site; kProcedureLinkKeys stops after the classifier.
constexpr const char* kProblemLinkKeys[] = {"CodeValue", "CodeType", "CodeClassifierID", "CodeClassificationID",
                                            "OrgID"};

// ---- procedure codes

constexpr CodeTextColumn kProcedureText[] = {
    {"ProcedureCodeID", "txtProcedureCodeID", "Procedure Code ID:", 9, true},
    {"CPTCode", "txtCPTCode", "CPT Code:", 9, true},
    {"ICD9Code", "txtICD9Code", "ICD9 Code:", 9, false},
    {"Description", "txtDescription", "Description:", 60, true},
    {"VONSurgeryCode", "txtVonSurgeryCode", "VON Surgery Code:", 10, false},
};

// InfantTreatment appears here as "NICU Short List" but in kProcedureUses as "Infant Treatment":
// both captions stand for one column, so a box ticked here is found by that use in the finder.
constexpr CodeColumn kProcedureShownFlags[] = {
    {"Active", "chkActive", "Active"},
    {"InfantTreatment", "chkNICUShortList", "NICU Short List"},
    {"TimeFrameAllow", "chkTimeframe", "Allow Timeframe"},
    {"AdmitProcedure", "chkAdmitProcedure", "Infant Admit Procedure"},
    {"EventFlowsheetEnable", "chkEventFlowsheetAllowed", "Event Flowsheet Allowed"},
    {"EventFlowsheetPrint", "chkPrintEventFlowsheet", "Print Related Event Flowsheet"},
};

// Only InfantTreatment and AdmitProcedure are also flags of the maintenance screen. The other
// eight columns can be searched by, but are in no flag list of the procedure family.
constexpr CodeColumn kProcedureUses[] = {
    {"MotherPrepartumTreatment", "", "Mother PrepartumTreatment"},
    {"MotherBirthTreatment", "", "Mother Birth Treatment"},
    {"MotherPostpartumTreatment", "", "Mother Postpartum Treatment"},
    {"FetusTreatment", "", "Fetus Treatment"},
    {"Anesthesia", "", "Anesthesia"},
    {"FetalMonitoring", "", "Fetal Monitoring"},
    {"InductionMethod", "", "Induction Method"},
    {"DeliveryMethod", "", "Delivery Method"},
    {"InfantTreatment", "", "Infant Treatment"},
    {"AdmitProcedure", "", "Infant Admit Procedure"},
};

// Two ranges against three for diagnoses, so index 1 means CPTCode here and ICD10Code there.
// Criteria filled for one family cannot be reused for the other.
constexpr CodeColumn kProcedureRanges[] = {
    {"ProcedureCodes.ICD9Code", "ICD9", "ICD9 Code "},
    {"ProcedureCodes.CPTCode", "CPT", "CPT Code "},
};

// Narrower than the query: kProcedureBase also returns IncludeInAPORS and IncludeInISQCForm, which
// get no column in this list.
constexpr CodeColumn kProcedureResults[] = {
    {"ProcedureCodeID", "", "Procedure ID"}, {"Description", "", "Description"}, {"ICD9Code", "", "ICD9 Code"},
    {"CPTCode", "", "CPT Code"},             {"Active", "", "Active"},
};

// The two reminder tables keep the code in TaskCodeQualifierID, beside a TaskCodeID that tells the
// kind of task. The test for 'Procedure' is needed because a row of another kind may hold the same
// qualifier without referring to this procedure code.
constexpr CodeColumn kProcedureChecks[] = {
    {"Select ProcedureCodeID from InfantProcedures where ProcedureCodeID = $1", "", "Infant Procedures"},
    {"Select ProcedureCodeID from ProcedureText where ProcedureCodeID = $1", "", "Procedure Text"},
    {"Select TaskCodeID from TaskReminderRules where TaskCodeID = 'Procedure' and TaskCodeQualifierID = $1", "",
     "Task Reminder Rules"},
    {"Select TaskCodeID from Reminders where TaskCodeID = 'Procedure' and TaskCodeQualifierID = $1", "", "Reminders"},
};

constexpr const char* kProcedureLinkKeys[] = {"CodeValue", "CodeType", "CodeClassifierID"};

// Designated initializers must follow the order in which CodeFamily declares its members, so a new
// member goes in the same place in both families. The table name does double duty: it is the SQL
// table and also the CodeType of the classification links, so its spelling must match the stored
// links.
const CodeFamily kProblem{
    .problem = true,
    .table = "ProblemCodes",
    .key = "ProblemCodeID",
    .screen = "frmProblem",
    .finder = "frmProblemFindID",
    .screenCaption = "Maintain Diagnosis Codes",
    .title = "Diagnosis Codes",
    .finderCaption = "Find Diagnosis ID",
    .finderSuffix = "  -  LOGGED IN USERID: ",
    .resultGrid = "grdProblems",
    .idWord = "Problem",
    .requiredCodeMessage = "ICD9 Code cannot be blank.",
    .iconMessage = "This icon could be used to reference a third-party computer-based list of diagnosis codes.  "
                   "Contact Corvanta Corporation for further information.",
    .deleteRecordWord = "Problem Code",
    .textColumns = kProblemText,
    .shownFlags = kProblemShownFlags,
    .hiddenFlags = kProblemHiddenFlags,
    .finderUses = kProblemUses,
    .finderRanges = kProblemRanges,
    .resultColumns = kProblemResults,
    .deleteChecks = kProblemChecks,
    .linkAuditKeys = kProblemLinkKeys,
};

// Where the families differ in more than data, code tests the problem flag, as the finder query
// does to choose its base select. The empty hiddenFlags gives a span of size zero, so a loop over
// it simply does nothing.
const CodeFamily kProcedure{
    .problem = false,
    .table = "ProcedureCodes",
    .key = "ProcedureCodeID",
    .screen = "frmProcedure",
    .finder = "frmProcedureFindID",
    .screenCaption = "Maintain Procedure Codes",
    .title = "Procedure Codes",
    .finderCaption = "Find Procedure ID",
    .finderSuffix = "   -  LOGGED IN USERID: ",
    .resultGrid = "grdProcedures",
    .idWord = "Procedure",
    .requiredCodeMessage = "CPT Code cannot be blank.",
    .iconMessage = "This icon could be used to reference a third-party computer-based list of procedure codes.  "
                   "Contact Corvanta Corporation for further information.",
    .deleteRecordWord = "Procedure Codes",
    .textColumns = kProcedureText,
    .shownFlags = kProcedureShownFlags,
    .hiddenFlags = {},
    .finderUses = kProcedureUses,
    .finderRanges = kProcedureRanges,
    .resultColumns = kProcedureResults,
    .deleteChecks = kProcedureChecks,
    .linkAuditKeys = kProcedureLinkKeys,
};

} // namespace

// The reference stays valid for the whole run, so a caller may keep it instead of copying the
// family.
const CodeFamily& problemCodes() { return kProblem; }
const CodeFamily& procedureCodes() { return kProcedure; }
std::span<const CodeColumn> clinicalCategories() { return kCategories; }
std::span<const CodeColumn> finderCategories() { return kFinderCategories; }

} // namespace tavrel

/*
 * Keeps one fixed table that pairs the name of a chart table with the words for one of its rows
 * and with a flag saying whether such a row stops an admission from being deleted. One function
 * hands out the whole table for walking it in order, the other looks up the words for a single
 * table name. Both read the same constant array, so a new kind of entry is added in one place and
 * nothing needs setting up first.
 */
#include "core/ChartEntries.h"

namespace tavrel {

namespace {

// A row inserted higher up changes which entry is reported first. The words may repeat:
// BloodCulture and BloodCultureResults both give "A blood culture entry", but only the first
// carries true, so a result row by itself does not refuse the delete. Table names must stay unique
// even apart from letter case, since the lookup stops at the first match.
constexpr ChartEntry kEntries[] = {
    {"BloodDraw", "A Blood Draw", true},
    {"ListOutboundDocuments", "A Transmitted Document", true},
    {"DischargePlanMinutes", "A Discharge Planning Minutes entry", true},
    {"FluidTargets", "A Fluid Target", true},
    {"Images", "An Images", true},
    {"InfantO2TherapyRunDetails", "An O2 Therapy Record", true},
    {"InfantReferrals", "A Referral", true},
    {"InformationEvents", "An Information Control Event", true},
    {"Reminders", "A Reminder", true},
    {"NrsAssessments", "A flowsheet assessment for integument, gastrointestinal and neuro", true},
    {"NrsAbs", "A flowsheet apneas and bradycardias entry", true},
    {"NrsAssessCVResps", "A flowsheet assessment for cardiovascular and respiratory", true},
    {"NrsBloodGases", "A flowsheet blood gas entry", true},
    {"NrsEnvironments", "A flowsheet environments entry", true},
    {"NrsIntakes", "A flowsheet intakes entry", true},
    {"NrsIVs", "A flowsheet IV entry", true},
    {"NrsMonitors", "A flowsheet monitors entry", true},
    {"NrsNursingCares", "A flowsheet nursing care entry", true},
    {"NrsOutputs", "A flowsheet outputs entry", true},
    {"NrsParentCares", "A flowsheet parent care entry", true},
    {"NrsVitals", "A flowsheet Vitals 2 entry", true},
    {"NrsVitals1", "A flowsheet Vitals 1 entry", true},
    {"Vitals", "A vitals entry", true},
    {"SpecialExam", "A special exam", true},
    {"ConsultComments", "A consult comment", true},
    {"HearingTest", "A hearing test", true},
    {"Urinalysis", "A urinalysis entry", true},
    {"DrugScreen", "A drug screen entry", true},
    {"MedLevel", "A medication level entry", true},
    {"BloodCulture", "A blood culture entry", true},
    {"UrineCulture", "A urine culture entry", true},
    {"TrachealAspirateCulture", "A tracheal aspirate culture entry", true},
    {"CBC", "A CBC entry", true},
    {"Bili", "A bili entry", true},
    {"InfantO2TherapyRuns", "An O2 therapy run", true},
    {"CTScans", "A CT scan", true},
    {"Neoprofile", "A neoprofile entry", true},
    {"PhysicalExam", "A physical exam", true},
    {"ABs", "An apneas and bradycardias entry", true},
    {"EyeExam", "An eye exam", true},
    {"LFTs", "A liver function test", true},
    {"SpinalFluidCulture", "A spinal fluid culture", true},
    {"Immunizations2", "An immunization", true},
    {"GeneralComments", "A general comments entry", true},
    {"InfantBloodScreens", "An infant blood screen", true},
    {"HeadUltrasound", "A head ultrasound test", true},
    {"Transfusions", "A transfusion", true},
    {"FluidNutrition", "A fluid nutrition entry", true},
    {"InfantMedications", "An infant medications entry", true},
    {"InfantProcedures", "An infant procedure", true},
    {"ProcedureComments", "A procedure comment", true},
    {"PatientNotes", "Atleast one Patient Notes", true},
    {"InfantDischarges", "Discharge", true},
    {"Tasks", "A general task", true},
    {"InfantLines", "A line", true},
    // Entries that name the stay beside the ones above.
    {"Bills", "A bill", true},
    {"InfantProblems", "A diagnosis", true},
    {"NewBallard", "A Ballard score", true},
    {"MedicationsGivenDetails", "A medication given entry", true},
    {"EventFlowsheets", "An event flowsheet", true},
    {"NrsIVEntries", "A flowsheet IV entry", true},
    {"NrsWounds", "A flowsheet wound entry", true},
    {"PatientNoteLines", "A note line", true},
    {"PatientNoteLineComments", "A note comment", true},
    // Rows Delete Admission deletes with the stay, entries of the chart all the same.
    {"Flowsheets", "A flowsheet document", false},
    {"LocationsHistory", "A location history entry", false},
    // Rows of a record above, named with it.
    {"BloodCultureResults", "A blood culture entry", false},
    {"UrineCultureResults", "A urine culture entry", false},
    {"TrachealAspirateCultureResults", "A tracheal aspirate culture entry", false},
    {"SpinalFluidCultureResults", "A spinal fluid culture", false},
};

} // namespace

// The span points at the constant array itself, which lasts as long as the program, so it may be
// kept and nothing is copied.
std::span<const ChartEntry> ChartEntries() { return kEntries; }

// Walks the table from the top, so "cbc" gives "A CBC entry"; the name is compared whole and
// untrimmed, so "CBC " with a blank after it finds nothing.
QString ChartEntryWords(const QString& table) {
    for (const ChartEntry& entry : kEntries)
        if (table.compare(QLatin1String(entry.table), Qt::CaseInsensitive) == 0) return QString::fromLatin1(entry.what);
    // A null string, for which isEmpty() is true, marks a table that has no words here.
    return {};
}

} // namespace tavrel

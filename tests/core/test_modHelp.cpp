/*
 * Pins down which help page a screen key leads to. One test walks helpTopicTable() itself and
 * checks its size, its lower-case keys and that no key occurs twice. Another looks up each row of
 * the separate list kWrittenHelpTopics through GetHelpTopic, so a changed page or a lost page key
 * shows as a difference between the two. The rest try mixed-case keys, keys that must fall back to
 * NoHelp.htm, and the path of the help file. A change to the table therefore usually means
 * changing the list and the counts here too.
 */
#include "core/modHelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// GetHelpTopic gives this page in two cases: when the key is stored with it, and when the key is
// not stored at all. The answer alone cannot tell these apart, which is why the stored rows are
// also counted in the table itself.
const QString kNoHelp = QStringLiteral("NoHelp.htm");

// One expected pair for a look-up. Two rows may share a topic, as the keys ending in "findid" do
// with Find_Screens.htm, but a key may occur once only. Plain character pointers keep the long
// list a simple constant; the tests turn them into QString when they use them.
struct HelpTopicCase {
    // The complete key in lower case. It can carry a number, as in "frmflowsheet12", or a hyphen
    // and a variant, as in "frmcomboeditnew-data extract", where the blank belongs to the key.
    // Nothing is split off before the look-up. The rows run in text order, so "frmflowsheet10"
    // stands before "frmflowsheet2".
    const char* key;
    // The page name, compared letter for letter and with its case, unlike the key. Irregular
    // spellings such as "bmi_calculator.htm", "MedicationRoutes_Setup_Screen.htm" or the comma in
    // "X-Ray,_Special_Labs_and_Exams_Screen.htm" must therefore stay as they are; tidying one here
    // without the table makes the look-up test fail.
    const char* topic;
};

// The help topics as written down: every key with a page of its own, then
// the keys stored with "NoHelp.htm" itself.
const HelpTopicCase kWrittenHelpTopics[] = {
    {"frmabs", "Apneas_Bradycardias_Screen.htm"},
    {"frmadminsettings0", "Settings_-_Main.htm"},
    {"frmadminsettings1", "Settings_-_Nursing_Module.htm"},
    {"frmadminsettings2", "Settings_-_Interface_-_Main.htm"},
    {"frmadminsettings3", "Settings_-_Interface_-_ADT.htm"},
    {"frmadminsettings5", "Settings_-_Interface_-_Labs.htm"},
    {"frmadminsettings6", "Settings_-_Note_Export.htm"},
    {"frmadminsettings9", "Settings_-_Billing.htm"},
    {"frmadmitbill", "Admissions_Bill_Screen.htm"},
    {"frmadmitdata", "Admit_History_Text_Screen.htm"},
    {"frmapplytemplate", "Template_Selection_Screen.htm"},
    {"frmassignmenthistory", "Assignment_History_Screen.htm"},
    {"frmattenddelivery", "Delivery_Bill_Screen.htm"},
    {"frmballardtool", "BallardScreen.htm"},
    {"frmbili", "Bilirubin_Screen.htm"},
    {"frmbillingdiagnosis", "Select_Billing_Diagnosis_Screen.htm"},
    {"frmbillingprocedure", "Procedure_Bill_Screen.htm"},
    {"frmbloodculture", "Blood_Culture_Screen.htm"},
    {"frmblooddraws", "Blood_Drawn_Screen.htm"},
    {"frmbloodgas", "Blood_Gas_Screen.htm"},
    {"frmbmi", "bmi_calculator.htm"},
    {"frmcbc", "CBC_Screen.htm"},
    {"frmcodeclassifierdetail", "Code_Classifiers_Setup_Screen.htm"},
    {"frmcodeswithinterfaceid-bloodscreencodes", "Blood_Screen_Codes_Setup_Screen.htm"},
    {"frmcodeswithinterfaceid-toxscreencodes", "Toxicology_Screen_Codes_Setup_Screen.htm"},
    {"frmcodesystemdetail", "Code_Systems_Setup_Screen.htm"},
    {"frmcomboeditnew-data extract", "Data_Extracts_List_Screen.htm"},
    {"frmcomboeditnew-patient education resource", "Patient_Education_Resources_Setup_Screen.htm"},
    {"frmcomboeditnew-reminder generation rules", "Reminder_Generation_Rules_List_Screen.htm"},
    {"frmconsult", "Consult_Bill_Screen.htm"},
    {"frmconsultcomments", "Consults_Screen.htm"},
    {"frmcopyuserselections", "Copy_User_Selections_Setup_Screen.htm"},
    {"frmcountydetail", "Counties_Setup_Screen.htm"},
    {"frmctscan", "Head_CT_MRI_Screen.htm"},
    {"frmdailycare", "Daily_Care_Bill_Screen.htm"},
    {"frmdatabasesettings", "Database_Settings_Configuration_Screen.htm"},
    {"frmdatabasesettingsfile", "Database_Connection_File_Screen.htm"},
    {"frmdataextract", "Data_Extract_Definition_Screen.htm"},
    {"frmdataextractdatapoints", "Data_Extract_Data_Points_Screen.htm"},
    {"frmdataranges", "Data_Field_Limits_Screen.htm"},
    {"frmdepartmentsdetail", "Department_Detail.htm"},
    {"frmdischargeinformation1", "Other_Discharge_Information_Screen.htm"},
    {"frmdischargeservice", "Service_Discharge_Bill_Screen.htm"},
    {"frmdischargetasksview", "Discharge_Planning_Screen.htm"},
    {"frmdrugscreen", "Toxicology.htm"},
    {"frmduplicatemothers", "Select_Mother_Screen.htm"},
    {"frmethnicitydetail", "Ethnics_Setup_Screen.htm"},
    {"frmeyeexam", "Eye_Exam_Screen.htm"},
    {"frmfeedingmethodsdetail", "Feeding_Methods_Setup_Screen.htm"},
    {"frmflowsheet0", "Nursing_Flowsheet_IVs_Tab.htm"},
    {"frmflowsheet1", "Nursing_Flowsheet_Vitals_1_Tab.htm"},
    {"frmflowsheet10", "Nursing_Flowsheet_Environment_Tab.htm"},
    {"frmflowsheet11", "Nursing_Flowsheet_Parent_Interaction_Tab.htm"},
    {"frmflowsheet12", "Nursing_Flowsheet_ABs_Tab.htm"},
    {"frmflowsheet2", "Nursing_Flowsheet_Vitals_Tab.htm"},
    {"frmflowsheet3", "Nursing_Flowsheet_Monitors_Tab.htm"},
    {"frmflowsheet4", "Nursing_Flowsheet_O2_Therapy_View_Tab.htm"},
    {"frmflowsheet5", "Nursing_Flowsheet_Intake_Tab.htm"},
    {"frmflowsheet6", "Nursing_Flowsheet_Output_Tab.htm"},
    {"frmflowsheet7", "Nursing_Flowsheet_Assess1_Tab.htm"},
    {"frmflowsheet8", "Nursing_Flowsheet_Assess2_Tab.htm"},
    {"frmflowsheet9", "Nursing_Flowsheet_Nursing_Care_Tab.htm"},
    {"frmflowsheetcomments", "Flowsheet_Comments_Screen.htm"},
    {"frmfluidnutrition", "Fluid_Nutrition_Screen.htm"},
    {"frmfluidtargets", "Fluid_Targets_Screen.htm"},
    {"frmformuladetail", "Formulas_Setup_Screen.htm"},
    {"frmfourfields-employee classes", "Employee_Classes_Setup_Screen.htm"},
    {"frmfourfields-employee types", "Employee_Types_Setup_Screen.htm"},
    {"frmgeneralcomments", "General_Comments.htm"},
    {"frmgroupnotecomments", "Maintain_Note_Comment_Groups_Screen.htm"},
    {"frmgrowthchart", "Growth_Chart_Screen.htm"},
    {"frmgrowthchartsetup", "Growth_Chart_Setup_Screen.htm"},
    {"frmheadultrasound", "Head_Ultrasound_Screen.htm"},
    {"frmhearingtest", "Hearing_Test_Screen.htm"},
    {"frmhospital", "Hospitals_Setup_Screen.htm"},
    {"frmimageslist", "Images_Screen.htm"},
    {"frmimmunizations", "Immunizations.htm"},
    {"frminfantadmitshort", "Infant_Service_Admit_Screen.htm"},
    {"frminfantbloodscreen", "State_Blood_Screen.htm"},
    {"frminfantclassifications", "Infant_Classifications_Screen.htm"},
    {"frminfantdepartmenttransfer", "Patient_Room_Transfer_Screen.htm"},
    {"frminfantdeptstaysview", "Service_Room_Stays_Screen.htm"},
    {"frminfantdischargeshort", "Infant_Service_Discharge_Screen.htm"},
    {"frminfantfindid", "Find_Screens.htm"},
    {"frminfantmedications", "Medications_Ordered.htm"},
    {"frminfanto2hfo", "O2_Therapy_Details_Screen.htm"},
    {"frminfanto2nasalcanula", "O2_Therapy_Details_Screen.htm"},
    {"frminfanto2nasalcpap", "O2_Therapy_Details_Screen.htm"},
    {"frminfanto2nasalvent", "O2_Therapy_Details_Screen.htm"},
    {"frminfanto2oralairway", "O2_Therapy_Details_Screen.htm"},
    {"frminfanto2therapyrun", "O2_Therapy_New_Run_Screen.htm"},
    {"frminfanto2therapyrunsview", "O2_Therapy_Runs_View_Screen.htm"},
    {"frminfanto2ventfio2volume", "O2_Therapy_Details_Screen.htm"},
    {"frminfantproblems", "Diagnoses_Screen.htm"},
    {"frminfantprocedures", "Procedures_Screen.htm"},
    {"frminfantreassign", "Reassign_Patient_Screen.htm"},
    {"frminfantreferrals", "Discharge_Referrals_Screen.htm"},
    {"frminformationcontrolevents", "Information_Control_Events_Screen.htm"},
    {"frminitialentry", "Patient_Central_Screen.htm"},
    {"frminterfaceadmissions", "Transfer_Interface_Admissions_Screen.htm"},
    {"frminterfacedoctypesedit", "Document_Type_Detail_Screen.htm"},
    {"frminterfacedoctypesgrid", "Setup_Outbound_Document_Types_Screen.htm"},
    {"frminterfacedocumentlog", "Transmission_History_Screen.htm"},
    {"frminterfacelog", "Interface_Log_Screen.htm"},
    {"frminterfacestatus", "Interface_Status_Screen.htm"},
    {"frminterfacetransfer", "Transfer_Lab_Results_Screen.htm"},
    {"frmivsolutionstemplatedetails", "IV_Solutions_Template_Details_Screen.htm"},
    {"frmlabcodedetails", "Lab_Codes_Setup_Screen.htm"},
    {"frmlabpaneldetail", "Lab_Panels_Setup_Screen.htm"},
    {"frmlabs", "Labs_View_Screen.htm"},
    {"frmlft", "Liver_Function_Test_Screen.htm"},
    {"frmlines", "Infant_Lines_Screen.htm"},
    {"frmlinetypedetail", "Line_Types_Setup_Screen.htm"},
    {"frmlongtermproviders", "Referral_Organizations_Setup_Screen.htm"},
    {"frmmain", "Main_QXL_Screen.htm"},
    {"frmmain-contents", "QXLOverview.htm"},
    {"frmmaintaincomments", "Maintain_Selectable_Comments_for_Physical_Exam.htm"},
    {"frmmaintainflowsheetcodes", "Flowsheet_Codes_Setup_Screen.htm"},
    {"frmmaternalcomp", "Maternal_Complications_Setup_Screen.htm"},
    {"frmmaternalcompfindid", "Find_Screens.htm"},
    {"frmmaternalmeds", "Maternal_Medications_Setup_Screen.htm"},
    {"frmmaternalmedsfindid", "Find_Screens.htm"},
    {"frmmaternalrisk", "Maternal_Risk_Factors_Setup_Screen.htm"},
    {"frmmaternalriskfindid", "Find_Screens.htm"},
    {"frmmaternalscreen", "Maternal_Screens_Setup_Screen.htm"},
    {"frmmaternalscreenfindid", "Find_Screens.htm"},
    {"frmmedicalgroup-medical group", "Medical_Groups_Setup_Screen.htm"},
    {"frmmedicalgroup-personnel agency", "Personnel_Agencies_Setup_Screen.htm"},
    {"frmmedication", "Medication_Codes_Setup_Screen.htm"},
    {"frmmedicationcodesgen", "General_Medication_Codes_Setup_Screen.htm"},
    {"frmmedicationfindid", "Find_Screens.htm"},
    {"frmmedicationintervalsmaintain", "Intervals_Setup_Screen.htm"},
    {"frmmedicationroutedetail", "MedicationRoutes_Setup_Screen.htm"},
    {"frmmedlevel", "Medication_Level.htm"},
    {"frmmedstaff", "Medical_Staff_Setup_Screen.htm"},
    {"frmmedstafffindid", "Find_Screens.htm"},
    {"frmmedstaffxspecialties", "Specialties_Screen.htm"},
    {"frmmerge", "Merge_Details_Screen.htm"},
    {"frmmergechoose", "Merge_List_Screen.htm"},
    {"frmneoprofile", "Neo_Profile_Screen.htm"},
    {"frmnewnote", "New_Note_Screen.htm"},
    {"frmnotelinecodes", "Note_Outline_Topics_Setup_Screen.htm"},
    {"frmnotelinecomments", "Note_Outline_Topic_Comments_Setup_Screen.htm"},
    {"frmnotelinefindid", "Find_Screens.htm"},
    {"frmnotesreview", "Patient_Search_and_Activity_List_Screen.htm"},
    {"frmnrsivcomponents2", "IV_Components_Screen.htm"},
    {"frmnrso2therapy", "O2_Therapy_Detail_Screen.htm"},
    {"frmnrsweight", "Weight.htm"},
    {"frmnutritioncalculations", "Nutrition_Calculator_Screen.htm"},
    {"frmnutritioncalculationssetup", "Nutrition_Calculator_Setup.htm"},
    {"frmo2therapyview", "O2_Therapy_View_Screen.htm"},
    {"frmotheragencies", "Other_Agencies_Setup_Screen.htm"},
    {"frmpathogensdetail", "Pathogens_Setup_Screen.htm"},
    {"frmpatientdocumentlog", "Documents_Log_Screen.htm"},
    {"frmpatientnotelinecomments", "Patient_Note_Outline_Comments_Screen.htm"},
    {"frmpatientnotelines2", "Maintain_Outline_Topics_Screen.htm"},
    {"frmpatientplancomments", "Patient_Note_Outline_Comments_Screen.htm"},
    {"frmpayors", "Payers_Setup_Screen.htm"},
    {"frmphysicalexam", "Physical_Exam.htm"},
    {"frmphysicalexamcomments", "Physical_Exam_Comments_Setup_Screen.htm"},
    {"frmpregreport", "Pregnancy_Report_Screen.htm"},
    {"frmproblem", "Diagnosis_Codes_Setup_Screen.htm"},
    {"frmproblemfindid", "Find_Screens.htm"},
    {"frmproblemtree", "Note_Preview_Screen.htm"},
    {"frmprocedure", "Procedure_Codes_Setup_Screen.htm"},
    {"frmprocedurecomments", "Procedure_Comments_Screen.htm"},
    {"frmprocedurefindid", "Find_Screens.htm"},
    {"frmproceduretext", "Procedure_Text_Setup_Screen.htm"},
    {"frmprocentry", "Procedure_Detail_Screen.htm"},
    {"frmptresourcerules", "Patient_Education_Resources_Setup_Screen.htm"},
    {"frmptresources", "Patient_Education_Resources_Screen.htm"},
    {"frmquickentry", "Patient_Data_Screen.htm"},
    {"frmquickview", "Quick_View_Screen.htm"},
    {"frmracedetail", "Races_Setup_Screen.htm"},
    {"frmreferenceslist", "Reference_Sources_Screen.htm"},
    {"frmrelinkmother", "Mother_Pregnancy_Link_Screen.htm"},
    {"frmreminders", "Reminders_Screen.htm"},
    {"frmremindersenter", "Reminder_Details_Screen.htm"},
    {"frmreportdesigner", "Report_Designer.htm"},
    {"frmrespiratorytherapy", "O2_Therapy.htm"},
    {"frmresuscitations", "Resuscitation_Procedures_Setup_Screen.htm"},
    {"frmresuscitationsfindid", "Find_Screens.htm"},
    {"frmruleheader", "Reminder_Generation_Rule_Detail_Screen.htm"},
    {"frmruleparms-data extract rule parameters", "Data_Extract_Rule_Parameters_Screen.htm"},
    {"frmruleparms-infant selection rule parameters", "Data_Extract_Infant_Selection_Rules_Screen.htm"},
    {"frmruleparms-patient resources rule parameters", "Patient_Education_Resource_Rules_Screen.htm"},
    {"frmruleparms-reminder generation rule parameters", "Reminder_Generation_Rule_Parameter_Screen.htm"},
    {"frmruleparms-reminder generation rule trigger event parameters",
     "Reminder_Generation_Rule_Trigger_Event_Parameter_Screen.htm"},
    {"frmsbmenunotes", "Physician_Billing_Main_Screen.htm"},
    {"frmsecurityinfo", "System_Access_Screen.htm"},
    {"frmshowpregs", "Pregnancy_History_Screen.htm"},
    {"frmsigningauthorities", "Signing_Authorities_Setup_Screen.htm"},
    {"frmsignoutsheetcomments", "Signout_Sheet_Comments_Screen.htm"},
    {"frmspecialexam", "X-Ray,_Special_Labs_and_Exams_Screen.htm"},
    {"frmspecialexamcodes", "Special_Lab_Exam_Setup_Screen.htm"},
    {"frmspecialexamfindid", "Find_Screens.htm"},
    {"frmspecialties", "Specialties_Setup_Screen.htm"},
    {"frmspinalculture", "Spinal_Fluid_Culture_Screen.htm"},
    {"frmsupportservices", "Support_Services_Setup_Screen.htm"},
    {"frmtask", "General_Tasks_Screen.htm"},
    {"frmtaskcodedetail", "General_Task_Codes_Setup_Screen.htm"},
    {"frmtaskcodesforsystem", "System_Task_Codes_Screen.htm"},
    {"frmtaskscoresummary", "General_Task_Score_Summary_Screen.htm"},
    {"frmtaskview", "General_Task_Score_Summary_Screen.htm"},
    {"frmtemplatescomments", "Template_Outline_Topic_Comments_Screen.htm"},
    {"frmtemplateselect", "IV_Solutions_Template_Select_Screen.htm"},
    {"frmtemplatesfind", "Template_Selection_Screen.htm"},
    {"frmtemplatesmaintain", "Template_Outline_Topics_Screen.htm"},
    {"frmtextcommenttemplatemaintain", "Text_Comment_Templates_Setup_Screen.htm"},
    {"frmthreefieldsextended-languages", "Languages_Setup_Screen.htm"},
    {"frmtoxscreencodedetail", "Toxicology_Screen_Codes_Setup_Screen.htm"},
    {"frmtrachculture", "Tracheal_Aspirate_Culture_Screen.htm"},
    {"frmtransfusions", "Transfusions_Screen.htm"},
    {"frmtypedesc-biliriskcodes", "TcBili_Risk_Codes_Setup.htm"},
    {"frmtypedesc-countries", "Countries_Setup_Screen.htm"},
    {"frmtypedesc-doctorgrouptypes", "Medical_Group_Types_Setup_Screen.htm"},
    {"frmtypedesc-industries", "Industries_Setup_Screen.htm"},
    {"frmtypedesc-medicationforms", "Medication_Forms_Setup_Screen.htm"},
    {"frmtypedesc-medicationroutes", "Routes_Setup_Screen.htm"},
    {"frmtypedesc-medicationunitofmeasure", "Units_of_Measure_Setup_Screen.htm"},
    {"frmtypedesc-occupations", "Occupations_Setup_Screen.htm"},
    {"frmtypedesc-payortypes", "Payer_Types_Setup_Screen.htm"},
    {"frmtypedesc-religions", "Religions_Setup_Screen.htm"},
    {"frmurinalysis", "Urinalysis.htm"},
    {"frmurineculture", "Urine_Culture_Screen.htm"},
    {"frmuserpreferences", "User_Preferences_Setup_Screen.htm"},
    {"frmuserreport", "User_Defined_Report_Detail_Screen.htm"},
    {"frmuserreportlist", "User_Defined_Reports.htm"},
    {"frmuserroleedit", "User_Role_Setup_Screen.htm"},
    {"frmvitals", "Vitals_Screen.htm"},
    {"rptallflowsheet", "Print_Group_of_Flowsheets_Screen.htm"},
    {"rptaudittrail", "Audit_Trail_Report_Screen.htm"},
    {"rptavgdailycensus", "Census_Statistics_Screen.htm"},
    {"rptbatchnotes", "Printing_or_Exporting_Notes.htm"},
    {"rptdataintegrity", "Data_Integrity_Report.htm"},
    {"rptdeptbilling", "RT_Billing_Report_Screen.htm"},
    {"rptgeneraltasks", "General_Tasks_Print_Screen.htm"},
    {"rptinfantclassification", "Infant_Classifications_Report_Screen.htm"},
    {"rptinfantmedication", "Medications_by_Patient_Report_Screen.htm"},
    {"rptinfantproblem", "Problems_by_Patient_Report_Screen.htm"},
    {"rptinfantprocedure", "Procedures_by_Patient_Report_Screen.htm"},
    {"rptlogins", "System_Access_Log_Report_Screen.htm"},
    {"rptnursingflowsheet", "Nursing_Flowsheet_Reports_Screen.htm"},
    {"rpto2therapy", "O2_Therapy_Report_Screen.htm"},
    {"rptpatientdispo", "Discharge_Disposition_Report_Screen.htm"},
    {"rptpatientnotes", "Notes_Log_Screen.htm"},
    {"rptpatientsonservice", "Patient_on_Service_Report_Screen.htm"},
    {"rptreminders", "Reminders_Report_Screen.htm"},
    {"rptreprintbilling", "Reprint_Bills_Report_Screen.htm"},
    {"rptsignout", "Signout_Sheet_Report_Screen.htm"},
    {"rptworkload", "RT_Workload_Report_Screen.htm"},
    {"frmadminsettings4", "NoHelp.htm"},
    {"frmadminsettings7", "NoHelp.htm"},
    {"frmbillcomments", "NoHelp.htm"},
    {"frmdatareview", "NoHelp.htm"},
    {"frmdiagnosisfind", "NoHelp.htm"},
    {"frmformuladetail0", "NoHelp.htm"},
    {"frmformuladetail1", "NoHelp.htm"},
    {"frminterfaceerrordetails", "NoHelp.htm"},
    {"frminterfaceerrorlist", "NoHelp.htm"},
    {"frmmedicationcontinuation", "NoHelp.htm"},
    {"frmmedicationtime", "NoHelp.htm"},
    {"frmmedicationview", "NoHelp.htm"},
    {"frmnrsvitals", "NoHelp.htm"},
    {"frmreminderselect", "NoHelp.htm"},
    {"frmvon", "NoHelp.htm"},
    {"rptmedications", "NoHelp.htm"},
    {"rptrespiratorydays", "NoHelp.htm"},
};

// The counts catch what the look-ups cannot. If a row stored with NoHelp.htm disappeared, its key
// would still give NoHelp.htm through the fallback, and only the totals would change. A new row
// with a page raises 268 and 251; a new row without one raises 268 and 17. Either kind should also
// be added to kWrittenHelpTopics, so that its answer is checked as well.
TEST(HelpTopics, TableHolds251PagesAnd17NoHelpRows) {
    const auto table = helpTopicTable();
    // A wrong size ends the test here, before the counts below are compared with totals that could
    // no longer fit.
    ASSERT_EQ(table.size(), 268u);

    // Holds the keys met so far in the walk. It contains only earlier rows when a key is tested,
    // so a hit means a repeat.
    QSet<QString> keys;
    int noHelpRows = 0;
    for (const HelpTopicEntry& entry : table) {
        const QString key = QString::fromLatin1(entry.key);
        SCOPED_TRACE(entry.key);
        // A key with a capital letter could never be hit, since look-ups fold case.
        EXPECT_EQ(key, key.toLower());
        // Must come before the insert, or each key would find itself. With two rows under one key
        // a look-up could return only one of the topics, and the other row would have no effect.
        EXPECT_FALSE(keys.contains(key));
        keys.insert(key);
        // Wrapping the pointer in QLatin1String compares the characters. The topic is a plain
        // character pointer, and the same text may be stored at more than one address.
        if (kNoHelp == QLatin1String(entry.topic))
            ++noHelpRows;
    }
    EXPECT_EQ(noHelpRows, 17);
    // Counts rows, not different pages: several keys share Find_Screens.htm and each adds one. The
    // size is unsigned, but the subtraction cannot wrap, because the counter grows by at most one
    // for each row: 268 - 17 = 251.
    EXPECT_EQ(table.size() - noHelpRows, 251u);
}

// Goes through the whole written list, including the rows at its end that expect NoHelp.htm. For a
// row with a page, a missing key would give NoHelp.htm and fail, so a pass shows that the key is
// stored with the right topic. For the NoHelp.htm rows a pass shows only the answer, not that the
// row exists.
TEST(HelpTopics, EveryWrittenKeyGivesItsTopicInAnyCase) {
    for (const HelpTopicCase& c : kWrittenHelpTopics) {
        // Names the key in a failure report, since the same two checks run for the entire list and
        // the topic alone may belong to several keys.
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(GetHelpTopic(key), QString::fromLatin1(c.topic));
        // The upper-case form changes the variant after the hyphen too, so "FRMCOMBOEDITNEW-DATA
        // EXTRACT" must still find its page. Digits, blanks and hyphens stay the same. Because the
        // stored keys are in lower case, this passes only if the look-up folds the case of the key
        // it is given.
        EXPECT_EQ(GetHelpTopic(key.toUpper()), QString::fromLatin1(c.topic));
    }
}

// Repeats a selection of the look-ups with keys in mixed case, which the test above does not try:
// that one uses all lower and all upper case. The expected pages are written out again here, so a
// slip made both in the table and in kWrittenHelpTopics would still be noticed for these keys.
TEST(HelpTopics, ScreenKeysGiveTheirPages) {
    struct Case { const char* key; const char* topic; };
    // The rows are most telling in pairs. "frmMain" and "frmMain-contents" have different pages,
    // so the longer key must not fall back to the shorter. "frmInfantO2HFO" leads to
    // O2_Therapy_Details_Screen.htm but "frmNrsO2Therapy" to O2_Therapy_Detail_Screen.htm, one
    // letter apart. "frmFlowsheet3" and "frmFlowsheet12" show that the number is part of the key
    // and picks the tab's own page.
    const Case cases[] = {
        {"frmBMI", "bmi_calculator.htm"},
        {"FRMBMI", "bmi_calculator.htm"},
        {"frmbmi", "bmi_calculator.htm"},
        {"frmMain", "Main_QXL_Screen.htm"},
        {"frmMain-contents", "QXLOverview.htm"},
        {"frmComboEditNew-Data Extract", "Data_Extracts_List_Screen.htm"},
        {"frmComboEditNew-Patient Education Resource", "Patient_Education_Resources_Setup_Screen.htm"},
        {"FrmThreeFieldsExtended-Languages", "Languages_Setup_Screen.htm"},
        {"frmRuleParms-Reminder Generation Rule Trigger Event Parameters",
         "Reminder_Generation_Rule_Trigger_Event_Parameter_Screen.htm"},
        {"frmInterfaceDocumentLog", "Transmission_History_Screen.htm"},
        {"frmPatientDocumentLog", "Documents_Log_Screen.htm"},
        {"frmProblemFindID", "Find_Screens.htm"},
        {"frmSpecialExamFindID", "Find_Screens.htm"},
        {"frmMedStaffFindID", "Find_Screens.htm"},
        {"frmInfantO2HFO", "O2_Therapy_Details_Screen.htm"},
        {"frmInfantO2VentFiO2Volume", "O2_Therapy_Details_Screen.htm"},
        {"frmNrsO2Therapy", "O2_Therapy_Detail_Screen.htm"},
        {"frmFlowsheet3", "Nursing_Flowsheet_Monitors_Tab.htm"},
        {"frmFlowsheet12", "Nursing_Flowsheet_ABs_Tab.htm"},
        {"frmAdminSettings0", "Settings_-_Main.htm"},
        {"frmSpecialExam", "X-Ray,_Special_Labs_and_Exams_Screen.htm"},
        {"frmTypeDesc-MedicationUnitOfMeasure", "Units_of_Measure_Setup_Screen.htm"},
        {"rptWorkload", "RT_Workload_Report_Screen.htm"},
        {"frmVitals", "Vitals_Screen.htm"},
        {"frmAbs", "Apneas_Bradycardias_Screen.htm"},
    };
    for (const Case& c : cases) {
        // Shows the key as spelled in the row, so a failure in one of the three spellings of
        // "frmBMI" can be told from the others.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetHelpTopic(QString::fromLatin1(c.key)), QString::fromLatin1(c.topic));
    }
}

// Apart from letter case, a key must equal a stored one from its first character to its last.
// Blanks at either end count, a bare screen name does not stand for its variants, and an unknown
// variant does not fall back to its screen. Each of these misses gives NoHelp.htm, not an empty
// string or a similar page.
TEST(HelpTopics, KeysWithoutAPageGiveNoHelp) {
    // The first three keys are stored with NoHelp.htm and the others are not stored at all. The
    // near misses lie on both sides of a real key: "frmbm" is one letter shorter than "frmbmi" and
    // "frmbmix" one longer. In a sorted search the first key not below "frmbm" is "frmbmi", so
    // without a final test for equality it would wrongly give bmi_calculator.htm. Likewise
    // "frmFlowsheet13" sorts between the stored tabs 12 and 2.
    const char* const keys[] = {
        "frmReminderSelect",      // stored row
        "frmAdminSettings4",      // stored row
        "rptRespiratoryDays",     // stored row
        "",
        "frmbmi ",                // blanks are not trimmed
        " frmbmi",
        "frmComboEditNew",        // variant screen without its variant
        "frmRuleParms-Unknown Caption",
        "frmComboEditNew-Data Extract ",
        "frmFlowsheet13",
        "frmFlowsheet",
        "frmbm",                  // no prefix match
        "frmbmix",
    };
    for (const char* key : keys) {
        // The quotes in the list matter for reading a failure: keys that differ only by a blank
        // look almost alike in this trace.
        SCOPED_TRACE(key);
        EXPECT_EQ(GetHelpTopic(QString::fromLatin1(key)), kNoHelp);
    }
    // The "" row above becomes a QString that is empty but not null, so the null string is tried
    // on its own. Both must end at the same page.
    EXPECT_EQ(GetHelpTopic(QString()), kNoHelp);
}

// The path is built from the folder of the running program, so it does not depend on the current
// directory. Qt can name that folder only while a QCoreApplication exists, so the test program has
// to create one before this runs. Only the text of the path is compared; the help file itself need
// not be there. The forward slash is Qt's own separator on every platform, so the expected text is
// not converted to native form.
TEST(HelpTopics, HelpFileLivesInTheProgramFolder) {
    EXPECT_EQ(HelpFilePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel.chm"));
}

} // namespace
} // namespace tavrel

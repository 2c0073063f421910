#include "core/modHelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

const QString kNoHelp = QStringLiteral("NoHelp.htm");

TEST(HelpTopics, TableHolds251PagesAnd17NoHelpRows) {
    const auto table = helpTopicTable();
    ASSERT_EQ(table.size(), 268u);

    QSet<QString> keys;
    int noHelpRows = 0;
    for (const HelpTopicEntry& entry : table) {
        const QString key = QString::fromLatin1(entry.key);
        SCOPED_TRACE(entry.key);
        // A key with a capital letter could never be hit, since look-ups fold case.
        EXPECT_EQ(key, key.toLower());
        EXPECT_FALSE(keys.contains(key));
        keys.insert(key);
        if (kNoHelp == QLatin1String(entry.topic))
            ++noHelpRows;
    }
    EXPECT_EQ(noHelpRows, 17);
    EXPECT_EQ(table.size() - noHelpRows, 251u);
}

TEST(HelpTopics, EveryStoredKeyFindsItsOwnTopic) {
    for (const HelpTopicEntry& entry : helpTopicTable()) {
        SCOPED_TRACE(entry.key);
        EXPECT_EQ(GetHelpTopic(QString::fromLatin1(entry.key)), QString::fromLatin1(entry.topic));
    }
}

TEST(HelpTopics, ScreenKeysGiveTheirPages) {
    struct Case { const char* key; const char* topic; };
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
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetHelpTopic(QString::fromLatin1(c.key)), QString::fromLatin1(c.topic));
    }
}

TEST(HelpTopics, KeysWithoutAPageGiveNoHelp) {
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
        SCOPED_TRACE(key);
        EXPECT_EQ(GetHelpTopic(QString::fromLatin1(key)), kNoHelp);
    }
    EXPECT_EQ(GetHelpTopic(QString()), kNoHelp);
}

TEST(HelpTopics, HelpFileLivesInTheProgramFolder) {
    EXPECT_EQ(HelpFilePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel.chm"));
}

} // namespace
} // namespace tavrel

// Every screen of the program that saves, as the registry of screens and the
// code tables' catalogue name them, opened on a stored record whose numbers
// hold more digits than its boxes show (and 1e15, 1e-7, sixteen digits,
// negative numbers) and whose texts and lists are Null, saved with nothing
// touched: no row of any table is written, stamps and audit rows included.
#include "ProgramScreens.h"
#include "WrittenTables.h"
#include "labs/LabScreenFixture.h"

#include "codes/CodeTableCatalogue.h"
#include "codes/frmCodeRowDetail.h"
#include "codes/frmCodesHeader.h"
#include "host/HostScreens.h"
#include "core/ScreenRegistry.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"
#include "core/DataBoundControls.h"
#include <QLineEdit>
#include <map>

#include "codes/frmDataRanges.h"
#include "codes/frmDataRangesDetail.h"
#include "core/DataGrid.h"
#include "core/SiteSettings.h"
#include "labs/frmBili.h"
#include "labs/frmBloodGas.h"
#include "labs/frmCBC.h"
#include "labs/frmLFT.h"
#include "labs/frmMedLevel.h"
#include "labs/frmNeoProfile.h"
#include "labs/frmSpecialExam.h"
#include "labs/frmUrinalysis.h"
#include "reports/frmWorkloadPoints.h"
#include "rules/frmTaskCodesForSystem.h"
#include "notes/BoundGrid.h"

#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// Numbers no box shows whole: more digits than a format keeps, beyond the
// reader's 15 digits, tiny, huge and negative.
const char* const kNumbers[] = {"7.2345", "100.12345", "1e15", "1e-7", "-36.123456789", "1234567890123456",
                                "0.30000000000000004", "0.0004", "2.3333333333333335"};
constexpr int kNumberCount = int(std::size(kNumbers));

// What a screen writes at every save, as it is meant to, in one place: a lab
// entry's Save stamps the entry with its user and moment (UpdatedBy,
// UpdatedOn) on every insert and change, and so writes the change audit row
// that lists the new moment; the medication level's Save also deletes the
// entry's results and writes the list shown in their place, with the
// summary built from them (the results are compared apart, below). Every
// other column of theirs is held to the walk like any screen's.
struct WrittenAtEverySave {
    QStringList tables;    // rows inserted or deleted, audit rows
    QStringList columns;   // columns an update may change
};
const WrittenAtEverySave kLabEntrySave{{"public.audittrail"}, {"updatedby", "updatedon"}};
const std::map<QString, WrittenAtEverySave> kWrittenAtEverySave = {
    {"frmCBC", kLabEntrySave},         {"frmBili", kLabEntrySave},       {"frmBloodGas", kLabEntrySave},
    {"frmNeoProfile", kLabEntrySave},  {"frmUrinalysis", kLabEntrySave}, {"frmSpecialExam", kLabEntrySave},
    {"frmLFT", kLabEntrySave},
    {"frmMedLevel", {{"public.audittrail", "public.medleveldetails"}, {"updatedby", "updatedon", "valuesummary"}}},
};

// Whether a noted write ("schema.table" or "schema.table (columns)") is one the screen writes at every save.
bool writtenAtEverySave(const WrittenAtEverySave& always, const QString& written) {
    if (always.tables.contains(written)) return true;
    const qsizetype open = written.indexOf(QLatin1String(" ("));
    if (open < 0 || !written.endsWith(u')')) return false;
    const QStringList columns = written.mid(open + 2, written.size() - open - 3).split(u' ');
    return std::all_of(columns.begin(), columns.end(), [&](const QString& c) { return always.columns.contains(c); });
}

// Registered screens this walk does not open, each with why: those that save
// nothing a stored row holds, and those that save but are walked elsewhere.
const std::map<QString, const char*> kNotWalkedHere = {
    {"FrmThreeFieldsExtended", "the languages' code, name and code: texts only, no number box; saved untouched, "
                               "its texts with every line break, by UntouchedSaves"},
    {"frmCodeSystemDetail", "a code system's id and OID: texts only; saved untouched by UntouchedSaves"},
    {"frmLabCodeDetails", "a lab column's names, LOINC and panels: texts and lists only; saved untouched by "
                          "UntouchedSaves"},
    {"frmLabPanelDetail", "a lab panel's id, name and LOINC: texts only; saved untouched by UntouchedSaves"},
    {"frmPtResourceRules", "a patient resource's name and file: texts only; saved untouched by UntouchedSaves"},
    {"frmReferencesMaintain", "a reference's name and address: texts only; saved untouched by UntouchedSaves"},
    {"frmSignoutSheetComments", "a day's sign-out comment: one text; saved untouched by UntouchedSaves"},
    {"rptInfantMedication", "Save selection list stores the codes the user chose under a name typed; no stored "
                            "row is opened to edit"},
    {"rptInfantProblem", "as rptInfantMedication"},
    {"rptInfantProcedure", "as rptInfantMedication"},
    // The chart's record screens need a whole unit's stays, mothers and pregnancies.
    {"BirthRecordDialog", "saved untouched by UntouchedSaves on a generated unit, every stored number given "
                          "digits beyond those shown"},
    {"frmAdmissionChange", "as BirthRecordDialog"},
    {"frmAdmissionUpdate", "as BirthRecordDialog"},
    {"frmDepartmentStays", "as BirthRecordDialog"},
    {"frmHospitalDischarge", "as BirthRecordDialog"},
    {"frmFlowsheetEntry", "as BirthRecordDialog"},
    {"frmHospitalAdmit", "adds a new stay from what is typed; it opens no stored row"},
    {"frmAdmissionDelete", "deletes a stay; it saves no row it shows"},
    {"frmMergeChoose", "chooses the infants of a merge; the merge moves rows, it shows no number to save"},
    // Setup screens of texts, lists and whole numbers, walked on a generated unit.
    {"frmProblem", "a problem code's texts; saved untouched by UntouchedSaves"},
    {"frmProcedure", "a procedure code's texts; saved untouched by UntouchedSaves"},
    {"frmProcedureText", "one text; saved untouched by UntouchedSaves"},
    {"frmMaintainComments", "comment texts; saved untouched by UntouchedSaves"},
    {"frmNoteMiscLines", "signature line texts; saved untouched by UntouchedSaves"},
    {"frmTemplatesMaintain", "a note template's lines (texts, lists, whole numbers); saved untouched by UntouchedSaves"},
    {"frmTemplatesComments", "a template line's comments; saved untouched by UntouchedSaves"},
    {"frmRuleHeader", "a reminder rule and its conditions, its whole-number days in the program's number box; saved "
                      "untouched by UntouchedSaves"},
    {"frmDataExtract", "an extract's definition (texts, lists); saved untouched by UntouchedSaves"},
    {"frmDataExtractDataPoints", "an extract's data points: which codes in which order, texts and lists; its order "
                                 "is the list's"},
    {"frmNutritionCalculationsSetup", "which calculation lines show and in which order; no stored number is shown"},
    {"frmInterfaceGridView", "an interface table's grid: a row is written only once a cell of it is typed, and a "
                             "number cell given back its own text keeps its value (StoredValueBoxes)"},
    {"frmComboEditNew", "picks a code from a list and hands it to its editor; saves nothing itself"},
    {"frmCopyComments", "copies chosen comments into new rows; opens no stored row to save"},
    {"frmTemplateCopy", "copies a template under a new name; opens no stored row to save"},
    {"frmTemplateEnterName", "asks a template's name; saves nothing itself"},
    {"frmSettings", "the site settings are stored as text and saved only from a typed box"},
    {"frmDataRanges", "the list of a table's limits: a table's first pick stores its empty rows; its limits are saved "
                      "by frmDataRangesDetail, walked here"},
    // Finders, lists, viewers and reports: they save no stored row.
    {"frmInfantFindID", "finds an infant"},
    {"frmMedStaffFindID", "finds a staff member"},
    {"frmPatientSelect", "chooses a patient"},
    {"frmProblemFindID", "finds a problem code"},
    {"frmProcedureFindID", "finds a procedure code"},
    {"frmTemplatesFind", "finds a note template"},
    {"frmReferencesList", "lists the references; frmReferencesMaintain edits one"},
    {"frmInterfaceDocTypesGrid", "lists the outbound document types; their editor edits one"},
    {"frmNotesReview", "reviews an infant's notes"},
    {"frmInterfaceAdmissions", "shows the interface's admissions"},
    {"frmInterfaceFileViewer", "shows an interface file"},
    {"frmInterfaceLog", "shows the interface's log"},
    {"frmInterfaceStatus", "shows the interface's state"},
    {"frmInterfaceTransfer", "runs a lab transfer through the lab screens, walked here"},
    {"frmReportDesigner", "designs a report's layout, kept in a file"},
    {"frmDrugScreen", "a drug screen holds no number: its results are texts, rewritten at every save"},
    {"rptAvgDailyCensus", "a report"},
    {"rptDeptBilling", "a report"},
    {"rptInfantClassification", "a report"},
    {"rptLogins", "a report"},
    {"rptPatientDispo", "a report"},
    {"rptPatientsOnService", "a report"},
    {"rptReminders", "a report"},
    {"rptSignout", "a report; the sign-out comments it offers are frmSignoutSheetComments"},
    {"rptWorkload", "a report"},
};

class UntouchedNumbers : public LabScreenFixture {
protected:
    void SetUp() override {
        LabScreenFixture::SetUp();
        mRegistrations = SaveScreenRegistrations();
        registerProgramScreens();
        gSecurityLevel = 4;
        gSecurityLevel2 = 4;
        gNursingFlowsheetEnabled = false;
        interop->accessLevel = 4;
    }
    void TearDown() override {
        for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
        RestoreScreenRegistrations(mRegistrations);
        gCodeTableKey.clear();
        scriptedUi().reset();
        LabScreenFixture::TearDown();
    }

    // The registered screens this walk must account for: every one but the
    // host's plain stand-in windows, which show a caption and Close.
    static QStringList screensToAccountFor() {
        QStringList names = SaveScreenRegistrations().keys();
        names.sort();
        QStringList screens;
        for (const QString& name : names) {
            std::unique_ptr<QDialog> screen;
            try {
                screen = CreateRegisteredScreen(name);
            } catch (...) {
            }
            if (!dynamic_cast<HostScreen*>(screen.get())) screens << name;
        }
        // A screen made without its record set leaves its error behind; no save here is to meet it.
        ClearErrorGlobals();
        scriptedUi().reset();
        return screens;
    }

    // Every double column of the table's rows of the infant (keys, stay and
    // sort columns aside) holds a number of the list, each column another,
    // turned by the round.
    void fillNumbers(const QString& table, int round) {
        const PgResult columns = cn().exec(
            QStringLiteral("select column_name from information_schema.columns where table_schema = "
                           "any(current_schemas(false)) and table_name = lower($1) and data_type = 'double precision' "
                           "and column_name not like '%id' and column_name not in ('revised', 'sortseq') "
                           "order by ordinal_position"),
            {table});
        ASSERT_GT(columns.rows(), 0) << table.toStdString();
        QStringList sets;
        for (int i = 0; i < columns.rows(); ++i)
            sets << QStringLiteral("\"%1\" = %2").arg(columns.text(i, 0), QLatin1String(kNumbers[(i + round) % kNumberCount]));
        // A table of the site's rules has no infant: every row.
        const bool ofInfant = scalar(QStringLiteral("select count(*) from information_schema.columns where table_schema = "
                                                    "any(current_schemas(false)) and table_name = lower($1) and "
                                                    "column_name = 'patientid'"),
                                     {table})
                                  .toInt() > 0;
        execute(QStringLiteral("update %1 set %2 where %3")
                    .arg(table, sets.join(QStringLiteral(", ")),
                         ofInfant ? QStringLiteral("PatientID = %1").arg(kPatient) : QStringLiteral("true")));
    }

    // A lab screen opened on its entry, Edit and Save and Close pressed. Each
    // number box shows its stored value whole, so that typing what is shown
    // types the value (a value beyond the 15 digits the reader keeps aside).
    template <class Screen>
    void editAndSave(const QString& command) {
        auto screen = openForUser<Screen>(command, 4, 4);
        for (DataTextBox* box : screen->template findChildren<DataTextBox*>()) {
            const std::optional<double> held = NumberFromValue(box->Value());
            if (!box->property("decimals").isValid() || !held) continue;
            if (ReadTypedNumber(StoredNumberText(*held)) == held)
                EXPECT_EQ(ReadTypedNumber(box->text()), held) << box->objectName().toStdString() << " shows "
                                                               << box->text().toStdString();
        }
        screen->cmdEdit_Click();
        screen->cmdOK_Click();
    }

    // The messages told since the last reset.
    static QString told() {
        QStringList texts;
        for (const auto& m : scriptedUi().messages) texts << m.text;
        return texts.join(u'|');
    }

    // The data type of a column of a table.
    QString columnType(const QString& table, const QString& column) {
        return scalar(QStringLiteral("select data_type from information_schema.columns where table_schema = "
                                     "any(current_schemas(false)) and table_name = lower($1) and column_name = lower($2)"),
                      {table, column})
            .toString();
    }

    // Every table of the code-table editor that its row editor edits: a row
    // added through the editor, its numbers filled as in the other rounds and
    // then its shown columns Null, saved untouched each time.
    void walkCodeTables();

    ScreenRegistrations mRegistrations;
};

void UntouchedNumbers::walkCodeTables() {
    int walked = 0;
    for (const CodeTable& t : codeTables()) {
        // A table with a detail editor of its own is edited by that registered screen, walked or listed by name.
        if (!codeTableHasRowEditor(t)) continue;
        const QString key = QString::fromLatin1(t.key);
        const QString table = QString::fromLatin1(t.tableName);
        const QString keyColumn = QString::fromLatin1(t.keyColumn);
        SCOPED_TRACE(key.toStdString());
        scriptedUi().reset();
        gCodeTableKey = key;
        QString stored;
        scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&](QDialog& d) {
            auto& e = dynamic_cast<frmCodeRowDetail&>(d);
            for (const frmCodeRowDetail::Box& box : e.boxes())
                if (box.text && box.text->isEnabled() && box.required)
                    box.text->setText(columnType(table, box.column) == QLatin1String("text") ||
                                              columnType(table, box.column) == QLatin1String("USER-DEFINED") ||
                                              columnType(table, box.column) == QLatin1String("character varying")
                                          ? QStringLiteral("WALK")
                                          : QStringLiteral("77"));
            stored = e.textBox(keyColumn) ? e.textBox(keyColumn)->text() : QString();
            e.cmdOK_Click();
            return 0;
        });
        {
            frmCodesHeader codes;
            codes.cmdAdd_Click();
        }
        if (!told().isEmpty() || stored.isEmpty()) {
            ADD_FAILURE() << "no row could be added: " << told().toStdString();
            continue;
        }
        const QStringList required = codeTableRequiredColumns(t);
        int keyAt = 0;
        while (keyAt < int(t.columns.size()) && QString::fromLatin1(t.columns[size_t(keyAt)].dataField) != keyColumn) ++keyAt;
        for (int round = 0; round <= kNumberCount; round += 3) {
            SCOPED_TRACE(round);
            // The round after the last numbers leaves every shown column but the key Null.
            const bool nulls = round + 3 > kNumberCount;
            QStringList sets;
            int i = 0;
            for (const CodeGridColumn& column : t.columns) {
                const QString name = QString::fromLatin1(column.dataField);
                if (name.compare(keyColumn, Qt::CaseInsensitive) == 0) continue;
                // A required column is refused blank, and a Null system flag is the system's row, not edited.
                if (nulls && (required.contains(name, Qt::CaseInsensitive) ||
                              name.compare(QLatin1String("SystemUse"), Qt::CaseInsensitive) == 0))
                    continue;
                const bool nullable = scalar(QStringLiteral("select is_nullable = 'YES' from information_schema.columns "
                                                            "where table_schema = any(current_schemas(false)) and "
                                                            "table_name = lower($1) and column_name = lower($2)"),
                                             {table, name})
                                          .toBool();
                if (nulls && nullable) sets << QStringLiteral("\"%1\" = null").arg(name.toLower());
                else if (!nulls && columnType(table, name) == QLatin1String("double precision"))
                    sets << QStringLiteral("\"%1\" = %2").arg(name.toLower(), QLatin1String(kNumbers[(i++ + round) % kNumberCount]));
            }
            if (sets.isEmpty()) continue;
            execute(QStringLiteral("update %1 set %2 where \"%3\"::text = $1")
                        .arg(table, sets.join(QStringLiteral(", ")), keyColumn.toLower()),
                    {stored});
            writtenTables(cn());
            scriptedUi().reset();
            bool shown = false;
            scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&](QDialog& d) {
                shown = true;
                dynamic_cast<frmCodeRowDetail&>(d).cmdOK_Click();
                return 0;
            });
            {
                frmCodesHeader codes;
                int row = -1;
                for (int r = 0; r < codes.Tgrid1->rowCount() && row < 0; ++r)
                    if (codes.Tgrid1->text(r, keyAt) == stored) row = r;
                ASSERT_GE(row, 0) << "the row added is not listed";
                codes.Tgrid1->setCurrentRow(row);
                codes.cmdEdit_Click();
            }
            EXPECT_TRUE(shown);
            EXPECT_EQ(writtenTables(cn()), QStringList());
            EXPECT_EQ(told().toStdString(), "");
        }
        ++walked;
    }
    EXPECT_EQ(walked, std::count_if(codeTables().begin(), codeTables().end(), codeTableHasRowEditor));
}

TEST_F(UntouchedNumbers, EveryScreenSavedUntouchedWritesNoRow) {
    const QStringList registered = screensToAccountFor();
    ASSERT_GT(registered.size(), 50);
    const QDateTime moment = at(2026, 2, 10, 9, 0);
    for (const char* table : {"CBC", "Bili", "NeoProfile", "Urinalysis", "LFTs"}) addRow(QString::fromLatin1(table), moment);
    addRow(QStringLiteral("NrsBloodGases"), moment, {{QStringLiteral("NrsBloodGasesID"), 1}});
    // Texts and lists Null, as a row the lab interface wrote without them holds them.
    for (const char* table : {"CBC", "Bili", "NeoProfile", "Urinalysis", "LFTs", "NrsBloodGases"}) {
        const PgResult texts = cn().exec(
            QStringLiteral("select column_name from information_schema.columns where table_schema = "
                           "any(current_schemas(false)) and table_name = lower($1) and data_type in ('text', "
                           "'character varying', 'citext', 'USER-DEFINED') and is_nullable = 'YES' and "
                           "column_name not in ('orgid', 'updatedby')"),
            {QString::fromLatin1(table)});
        for (int i = 0; i < texts.rows(); ++i)
            execute(QStringLiteral("update %1 set \"%2\" = null").arg(QLatin1String(table), texts.text(i, 0)));
    }
    // The coded values the screens' checks ask beside the numbers.
    execute("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription, Active, "
            "SortSequence) values (33, 'GlucoseMethod', 'POC', 'Point of care', 1, 0)");
    execute("update NeoProfile set InternalGlucoseMethodID = 33, GlucoseMethodID = 'POC'");
    execute("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName) values ('HUS', 'Head Ultrasound')");
    addRow(QStringLiteral("SpecialExam"), moment,
           {{QStringLiteral("LabID"), 1}, {QStringLiteral("LabName"), QStringLiteral("HUS")}});
    execute("insert into DepartmentRecordsReference (ID, OrgID, ActivityCode, WorkloadValue) values "
            "(9001, 'ORG1', 'Suction', 5)");
    addRow(QStringLiteral("MedLevel"), moment, {{QStringLiteral("MedLevelID"), 1}});
    execute("update MedLevel set ValueSummary = null, LabText = null, HL7SessionNum = null, PrevSpecIDs = null");
    execute("insert into MedicationCodesGeneral (Code, CodeDescription, Active, MedLevel) values "
            "('VANC', 'Vancomycin', 1, 1), ('GENT', 'Gentamicin', 1, 1)");
    execute("insert into MedLevelDetails (MedLevelDetailsID, OrgID, MedLevelID, MedicationCodeID, Result, Timing) values "
            "(1, 'ORG1', 1, 'VANC', 1, 'Trough'), (2, 'ORG1', 1, 'GENT', 2, null)");
    // The results as stored, whatever rows hold them.
    const auto medLevelResults = [&] {
        return scalar("select string_agg(MedicationCodeID || '=' || Result::text || '/' || coalesce(Timing, '-'), ' ' "
                      "order by MedicationCodeID) from MedLevelDetails")
            .toString();
    };
    execute("insert into TaskCodesForSystem (TaskCodeID, TaskDescription, TriggerWarning, RemindHoursBefore) values "
            "('Hearing', 'Hearing screen', 1, 9999), ('Eye', 'Eye exam', 0, null)");
    {
        // The value ranges of a table are made by its first pick.
        frmDataRanges ranges;
        ranges.cmbTables->setCurrentIndex(ranges.cmbTables->findText(QStringLiteral("CBC")));
        ranges.cmbTables_Click();
    }

    const struct {
        const char* screen;   // as the registry names it
        const char* tables;   // whose numbers are filled
        std::function<void()> save;
    } cases[] = {
        {"frmDataRangesDetail", "ValueRanges",
         [&] {
             frmDataRanges ranges;
             ranges.cmbTables->setCurrentIndex(ranges.cmbTables->findText(QStringLiteral("CBC")));
             ranges.cmbTables_Click();
             const int row = ranges.grdColumns->findRow(2, QStringLiteral("Hct"));
             ASSERT_GE(row, 0);
             ranges.grdColumns->setCurrentRow(row);
             bool shown = false;
             scriptedUi().onShow(QStringLiteral("frmDataRangesDetail"), [&](QDialog& d) {
                 shown = true;
                 d.findChild<QPushButton*>(QStringLiteral("cmdSave"))->click();
                 return 0;
             });
             ranges.cmdEdit_Click();
             EXPECT_TRUE(shown);
         }},
        {"frmCBC", "CBC", [&] { editAndSave<frmCBC>(QStringLiteral("CBC")); }},
        {"frmBili", "Bili", [&] { editAndSave<frmBili>(QStringLiteral("Bili")); }},
        {"frmBloodGas", "NrsBloodGases", [&] { editAndSave<frmBloodGas>(QStringLiteral("NrsBloodGases")); }},
        {"frmNeoProfile", "NeoProfile", [&] { editAndSave<frmNeoProfile>(QStringLiteral("NeoProfile")); }},
        {"frmUrinalysis", "Urinalysis", [&] { editAndSave<frmUrinalysis>(QStringLiteral("Urinalysis")); }},
        {"frmSpecialExam", "SpecialExam",
         [&] {
             // The type list, as the dispatcher opens it.
             DE1().Execute(QStringLiteral("SpecialLabExamCodes"),
                           QStringLiteral("select * from SpecialLabExamCodes order by SpecialExamName"), {});
             editAndSave<frmSpecialExam>(QStringLiteral("SpecialExam"));
         }},
        {"frmLFT", "LFTs Bili NeoProfile", [&] { editAndSave<frmLFT>(QStringLiteral("LFTs")); }},
        {"frmMedLevel", "MedLevel MedLevelDetails",
         [&] {
             const QString before = medLevelResults();
             editAndSave<frmMedLevel>(QStringLiteral("MedLevel"));
             EXPECT_EQ(medLevelResults(), before);
         }},
        {"frmTaskCodesForSystem", "",
         [&] {
             // Each typed cell given back its text, every row left, then Close.
             frmTaskCodesForSystem s;
             s.Form_Load();
             for (int r = 0; r < s.Tgrid1->rowCount(); ++r) {
                 s.Tgrid1->goToRow(r);
                 for (const int col : {1, 4})
                     s.Tgrid1->editCell(r, col, s.Tgrid1->item(r, col) ? s.Tgrid1->item(r, col)->text() : QString());
             }
             s.Tgrid1->goToRow(0);
             s.cmdClose_Click();
         }},
        {"frmWorkloadPoints", "DepartmentRecordsReference",
         [&] {
             frmWorkloadPoints s;
             s.Form_Load();
             for (int r = 0; r < s.Tgrid1->rowCount(); ++r) s.Tgrid1->item(r, 2)->setText(s.Tgrid1->item(r, 2)->text());
             s.cmdClose->click();
         }},
    };
    // Every registered screen is walked here or listed with its reason.
    QStringList walked{QStringLiteral("frmCodesHeader")};
    for (const auto& c : cases) walked << QString::fromLatin1(c.screen);
    QStringList unaccounted;
    for (const QString& name : registered)
        if (!walked.contains(name) && !kNotWalkedHere.count(name)) unaccounted << name;
    EXPECT_EQ(unaccounted.join(u' ').toStdString(), "") << "a registered screen is neither walked nor listed";
    for (const auto& [name, why] : kNotWalkedHere) EXPECT_TRUE(IsScreenRegistered(name)) << name.toStdString();
    for (const QString& name : walked) EXPECT_TRUE(IsScreenRegistered(name)) << name.toStdString();

    noteEveryWrite(cn());
    for (int round = 0; round < kNumberCount; round += 3) {
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, round %2").arg(QLatin1String(c.screen)).arg(round).toStdString());
            for (const QString& table : QString::fromLatin1(c.tables).split(u' ', Qt::SkipEmptyParts)) {
                if (table == QLatin1String("ValueRanges"))
                    execute(QStringLiteral("update ValueRanges set CriticalLowerLimit = -1234567890123456, "
                                           "WarningLowerLimit = %1, WarningUpperLimit = %2, CriticalUpperLimit = 1e15 "
                                           "where RangeColumnName = 'Hct'")
                                .arg(QLatin1String(round % 2 ? "1e-7" : "0.0004"),
                                     QLatin1String(round % 2 ? "7.2345" : "100.12345")));
                else
                    fillNumbers(table, round);
                // A differential that adds up to 100, so that Save asks nothing.
                if (table == QLatin1String("CBC"))
                    execute("update CBC set Segs = 50.4, Bands = 49.6, Lymphs = null, Monos = null, Meta = null, "
                            "Eosino = null, Base = null");
            }
            writtenTables(cn());
            scriptedUi().reset();
            try {
                c.save();
            } catch (const RuntimeError& e) {
                ADD_FAILURE() << e.number() << ' ' << e.description().toStdString();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            } catch (...) {
                ADD_FAILURE() << "the save let out an error " << gErrDescription.toStdString() << " | "
                              << told().toStdString();
            }
            QStringList written = writtenTables(cn());
            if (const auto always = kWrittenAtEverySave.find(QLatin1String(c.screen)); always != kWrittenAtEverySave.end())
                written.removeIf([&](const QString& w) { return writtenAtEverySave(always->second, w); });
            EXPECT_EQ(written, QStringList());
            EXPECT_EQ(told().toStdString(), "");
            EXPECT_FALSE(cn().inTransaction());
        }
    }
    walkCodeTables();
}

} // namespace
} // namespace tavrel::test

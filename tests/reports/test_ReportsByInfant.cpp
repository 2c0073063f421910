/*
 * Checks that infant reports group their rows per infant, that the screens' criteria narrow a
 * query before the row limit is applied, and that the designer keeps a report's groups on saving.
 * The database tests load rows by SQL, drive a screen or a ReportEngine, and compare the text of
 * the PDF or CSV that comes out. They share a fixture which copies the report definitions to a
 * temporary folder and sets process-wide globals, undoing the report settings afterwards. The last
 * two tests need no database: one round-trips definitions through the designer panel, the other
 * inspects the SQL condition built from selection formulas.
 */
#include "support/BuildPaths.h"
#include "support/FakeSettings.h"
#include "PlainPdfText.h"
#include "support/PdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "host/reports/ReportEngine.h"
#include "host/reports/ReportQuery.h"
#include "reports/PerPatientCriteria.h"
#include "reports/ReportDesignerFile.h"
#include "reports/ReportDesignerPanel.h"
#include "reports/rptInfantClassification.h"
#include "reports/rptInfantCodes.h"
#include "reports/rptPatientDispo.h"
#include "reports/rptReportScreens.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeEdit>

using namespace tavrel;

namespace {

// Fixture for the tests that run reports against the database. Definitions are read from, and PDF
// and CSV output is written to, one temporary folder per test, so the shipped reports folder is
// only read.
class ReportsByInfantTest : public test::DbTest {
protected:
    // The base SetUp comes first. The settings and globals are filled in before any screen is
    // constructed, because the tests build their screens in the test body and rely on these values
    // being there.
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        auto& settings = test::installFakeSettings();
        // Copies keep the names of the originals, so exportedText can open a report by its bare
        // file name, and the screens find the same copies through the folder setting made below.
        for (const QString& file : QDir(tavrel::test::reportsDir()).entryList({QStringLiteral("*.rpt")}))
            QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/") + file, dir.filePath(file));
        settings.insert(QStringLiteral("SQLServerReportsFolder"), dir.path());
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("jdoe");
        gHospitalName = QStringLiteral("St. Elsewhere");
        gReportDepartment = QStringLiteral("Respiratory Therapy");
        gMedicationDisplayType = QStringLiteral("Generic");
        installReportRunner();
    }
    // The runner factory, the row limit and the billing flag are process-wide, so a value left
    // behind would carry into the next test in the same run. The limit of 20 and the billing mode
    // set inside test bodies are undone here, which also covers a test that an ASSERT ends early.
    void TearDown() override {
        setReportRunnerFactory({});
        setReportRowLimit(0);
        gBillingReportMode = false;
        DbTest::TearDown();
    }

    // The text of the next preview, printed to a PDF file.
    QString previewText(const std::function<void()>& run) {
        // The counter makes a new file name for every call. If no preview appears, the file does
        // not exist and the result is empty, rather than the text of an earlier preview.
        const QString pdf = dir.filePath(QStringLiteral("preview%1.pdf").arg(++previews));
        // The handler has to be registered before run(), since the preview opens while run() is
        // executing. It holds the path by value and so does not depend on this function's locals.
        test::scriptedUi().onShow(QStringLiteral("ReportPreview"), [pdf](QDialog& dialog) {
            return test::printPreviewTo(dialog, pdf);
        });
        run();
        // simplified() turns line breaks and runs of spaces into single spaces, so an expected
        // phrase is found even where the page wraps it.
        return QFile::exists(pdf) ? test::plainPdfText(pdf).simplified() : QString();
    }

    // The report exported to PDF straight from its definition.
    QString exportedText(const QString& file, const std::vector<std::pair<QString, QString>>& formulas) {
        ReportEngine engine;
        // A failure comes back as the engine's error text in place of the report text. The
        // caller's group check then fails and prints that reason, so no separate error path is
        // needed.
        if (!engine.OpenReport(dir.filePath(file))) return engine.GetLastError();
        // EXPECT is used because a googletest ASSERT returns without a value and cannot stand in a
        // function that returns a QString. The values are formula source, not plain text: a string
        // carries its own quotes, as in 'Generic', and a date its # signs.
        for (const auto& [name, value] : formulas) EXPECT_TRUE(engine.SetFormula(name, value)) << name.toStdString();
        const QString pdf = dir.filePath(QStringLiteral("export%1.pdf").arg(++previews));
        engine.SetExportFile(pdf, reportExportPdf);
        if (!engine.Export(false)) return engine.GetLastError();
        return test::plainPdfText(pdf).simplified();
    }

    // Lists the texts of the messages recorded by the scripted UI, oldest first. A test that wants
    // only one run's messages resets the scripted UI before that run.
    QStringList messages() const {
        QStringList texts;
        for (const auto& m : test::scriptedUi().messages) texts << m.text;
        return texts;
    }

    // QTemporaryDir deletes the folder and its contents when the fixture is destroyed, after
    // TearDown has run.
    QTemporaryDir dir;
    // Shared by previewText and exportedText, so the numbers in the file names rise across both
    // kinds of output within a test.
    int previews = 0;
};

// Each group's heading in turn, with what must stand between it and the next heading.
void expectGroups(const QString& text, const std::vector<std::pair<QString, QString>>& groups) {
    // Everything before this position has been dealt with. It only moves forward, so the headings
    // must appear in the order given; text before the first heading is passed over without a
    // check.
    qsizetype from = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        const qsizetype at = text.indexOf(groups[i].first, from);
        ASSERT_GE(at, 0) << groups[i].first.toStdString() << "\n" << text.toStdString();
        // The search for the next heading starts behind the current one, so two equal headings in
        // the list would be matched to two places in the text. The last group runs to the end of
        // the text.
        const qsizetype next = i + 1 < groups.size() ? text.indexOf(groups[i + 1].first, at + groups[i].first.size())
                                                     : text.size();
        // A missing next heading gives -1 and fails here. The message reads groups[i + 1] only on
        // failure, which cannot happen for the last group: its end is the text's size, past the
        // heading just found. An ASSERT leaves only this function, so the calling test goes on.
        ASSERT_GT(next, at) << groups[i + 1].first.toStdString() << "\n" << text.toStdString();
        EXPECT_TRUE(text.mid(at, next - at).contains(groups[i].second))
            << groups[i].first.toStdString() << " then " << groups[i].second.toStdString() << "\n" << text.toStdString();
        // The next round searches from the very start of the heading just found, and so finds that
        // one again as its own.
        from = next;
    }
}

// Two infants named alike (and a third), with two rows of each kind for the
// first and three for the second.
const char* const kTwoOfOneName[] = {
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values"
    " ('A',1,'Young','Lillian','M1'), ('A',2,'Young','Lillian','M2'), ('A',3,'Adams','Amy','M3')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-03-01'),"
    " ('A',12,2,'2024-03-01'), ('A',13,3,'2024-03-01')",
    "insert into ProblemCodes (ProblemCodeID, Description) values ('RDS','Respiratory distress'), ('JAUN','Jaundice')",
    "insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID, DateIdentified, ProblemCodeID,"
    " DiagnosisStatusCodeID) values ('A',1,1,11,'2024-03-02','RDS','Active'), ('A',2,1,11,'2024-03-03','JAUN','Active'),"
    " ('A',3,2,12,'2024-03-02','RDS','Active'), ('A',4,2,12,'2024-03-03','JAUN','Active'),"
    " ('A',5,2,12,'2024-03-04','RDS','Active'), ('A',6,3,13,'2024-03-02','RDS','Active')",
    "insert into ProcedureCodes (ProcedureCodeID, Description) values ('LP','Lumbar puncture')",
    "insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, AdmitID, DateStarted, ProcedureCodeID)"
    " select 'A', g, case when g <= 2 then 1 else 2 end, case when g <= 2 then 11 else 12 end, '2024-03-02', 'LP'"
    " from generate_series(1, 5) g",
    "insert into MedicationCodes (MedicationCodeID, BrandName, GenericName) values ('AMP','Ampicin','ampicillin')",
    "insert into InfantMedications (OrgID, MedicationGivenID, PatientID, AdmitID, MedicationCodeID, OrderedDate)"
    " select 'A', g, case when g <= 2 then 1 else 2 end, case when g <= 2 then 11 else 12 end, 'AMP', '2024-03-02'"
    " from generate_series(1, 5) g",
    "insert into TaskCodes (TaskCodeID, TaskDescription) values ('EYE','Eye exam')",
    "insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TargetDate) select g, 'A',"
    " case when g <= 2 then 1 else 2 end, 'EYE', '2024-03-05' from generate_series(1, 5) g",
    "insert into CodeClassifiers (CodeClassifierID, Description, Infants, Active) values ('twin','Twin',1,1),"
    " ('ob','Outborn',1,1)",
    "insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values ('twin','Infants','1'),"
    " ('ob','Infants','2')",
};

// Both infants are called Young, Lillian and differ in PatientID and record number. The generated
// rows g = 1 to 5 go to infant 1 for g <= 2 and to infant 2 otherwise, which gives totals of 2 and
// 3. A report that grouped by name alone would print one group with 5.
TEST_F(ReportsByInfantTest, EveryShippedReportOfInfantsPrintsTwoInfantsOfOneNameAsTwoGroups) {
    // The statements run in array order, with infants and admissions ahead of the rows that refer
    // to them.
    for (const char* sql : kTwoOfOneName) execute(QString::fromLatin1(sql));
    const auto q = [](const char* text) { return QString::fromLatin1(text); };
    struct Case {
        const char* file;
        // Formula names and values set before the export, for the reports that take them; the
        // other cases leave the list empty.
        std::vector<std::pair<QString, QString>> formulas;
        const char* first;    // what the first infant's group holds
        const char* second;   // and the second's
    } cases[] = {
        {"reminders.rpt", {{q("CurrentDate"), q("#2024-03-31#")}, {q("PatientSelect"), q("'all'")}}, "Open reminders: 2",
         "Open reminders: 3"},
        {"problems by infant.rpt", {}, "Diagnoses: 2", "Diagnoses: 3"},
        {"procedures by infant.rpt", {}, "Procedures: 2", "Procedures: 3"},
        {"medications by infant.rpt", {{q("MedNameOption"), q("'Generic'")}}, "Medications: 2", "Medications: 3"},
        {"infant classifications by infant.rpt", {}, "Twin", "Outborn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString text = exportedText(QString::fromLatin1(c.file), c.formulas);
        expectGroups(text, {{q("Young, Lillian (M1)"), q(c.first)}, {q("Young, Lillian (M2)"), q(c.second)}});
        // expectGroups does not notice a heading that comes back later in the text. Counting it
        // catches the first infant's rows being split over two groups.
        EXPECT_EQ(text.count(QLatin1String("Young, Lillian (M1)")), 1) << text.toStdString();
    }

    // The billing report's activity rows: the first infant's two, the second's three.
    execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, LastName, FirstName) values ('RT1','Reyes','Rita')"));
    execute(QStringLiteral("insert into SecurityInfo (MedStaffID, StaffTypeID) values ('RT1','rt')"));
    // DataTime holds a time of day on the base day 1899-12-30, while DataDate holds the real day.
    // The five rows fall at 09:01 to 09:05, inside the 08:00 to 16:00 window chosen below.
    execute(QStringLiteral("insert into NrsVitals (OrgID, NrsVitalsID, PatientID, DataDate, DataTime, Revised, UpdatedBy,"
                           " O2SatPre) select 'A', g, case when g <= 2 then 1 else 2 end, '2024-03-05',"
                           " '1899-12-30 09:00'::timestamp + g * interval '1 minute', 0, 'RT1', 95"
                           " from generate_series(1, 5) g"));
    // This row makes a vitals record count as an activity when o2satpre is above 0. All five
    // records hold 95 and were entered by RT1, whose staff type rt is the one named here, so the
    // infants get 2 and 3 activities.
    execute(QStringLiteral("insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, TableName, FieldName,"
                           " Comparison, ComparisonValue, WorkloadValue, BillingReport) values"
                           " (1,'A','rt','Pre-ductal saturation','NrsVitals','o2satpre','>','0',2,1)"));
    gBillingReportMode = true;
    rptWorkload billing(true);
    // Form_Load runs before the dates and times are set, so whatever it fills in cannot replace
    // the values chosen by the test.
    billing.Form_Load();
    billing.dtStartDate->setDate(QDate(2024, 3, 5));
    billing.dtStartTime->setTime(QTime(8, 0));
    billing.dtEndDate->setDate(QDate(2024, 3, 5));
    billing.dtEndTime->setTime(QTime(16, 0));
    const QString text = previewText([&] { billing.cmdOK_Click(); });
    expectGroups(text, {{QStringLiteral("Patient: Young, Lillian (M1)"), QStringLiteral("Activities: 2")},
                        {QStringLiteral("Patient: Young, Lillian (M2)"), QStringLiteral("Activities: 3")}});
}

// A site that holds more rows of each kind than a run may show, with a few in
// the chosen period or of the chosen user: those few are the report.
const char* const kManyRows[] = {
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values ('A',1,'Adams','Amy','M1'),"
    " ('A',2,'Baker','Ben','M2'), ('A',3,'Clark','Cy','M3'), ('B',1,'Other','Fay','M9')",
    "insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber)"
    " select 'A', 100 + g, 'Earlier', 'Baby ' || g, 'E' || g from generate_series(1, 30) g",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-03-02'),"
    " ('A',12,2,'2024-03-03'), ('A',13,3,'2023-01-02')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate)"
    " select 'A', 100 + g, 100 + g, '2023-01-01'::timestamp + g * interval '1 day' from generate_series(1, 30) g",
    "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeDispositionCodeID) values"
    " ('A',12,2,'2024-03-08','Home'), ('A',13,3,'2023-12-01','Home')",
    "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeDispositionCodeID)"
    " select 'A', 100 + g, 100 + g, '2023-03-01'::timestamp + g * interval '1 day', 'Home' from generate_series(1, 30) g",
    "insert into ProblemCodes (ProblemCodeID, Description) values ('RDS','Respiratory distress'), ('JAUN','Jaundice')",
    "insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID, DateIdentified, DateResolved, ProblemCodeID,"
    " DiagnosisStatusCodeID) select 'A', 100 + g, 3, 13, '2023-02-01'::timestamp + g * interval '1 day', '2023-06-01',"
    " 'JAUN', 'Resolved' from generate_series(1, 40) g",
    "insert into InfantProblems (OrgID, InfantProblemID, PatientID, AdmitID, DateIdentified, ProblemCodeID,"
    " DiagnosisStatusCodeID) values ('A',1,1,11,'2024-03-03','RDS','Active'), ('A',2,2,12,'2024-03-04','RDS','Active')",
    "insert into ProcedureCodes (ProcedureCodeID, Description) values ('LP','Lumbar puncture')",
    "insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, AdmitID, DateStarted, ProcedureCodeID)"
    " select 'A', 100 + g, 3, 13, '2023-02-01'::timestamp + g * interval '1 day', 'LP' from generate_series(1, 40) g",
    "insert into InfantProcedures (OrgID, InfantProcedureID, PatientID, AdmitID, DateStarted, ProcedureCodeID) values"
    " ('A',1,1,11,'2024-03-03','LP'), ('A',2,2,12,'2024-03-04','LP')",
    "insert into MedicationCodes (MedicationCodeID, BrandName, GenericName) values ('AMP','Ampicin','ampicillin')",
    "insert into InfantMedications (OrgID, MedicationGivenID, PatientID, AdmitID, MedicationCodeID, OrderedDate)"
    " select 'A', 100 + g, 3, 13, 'AMP', '2023-02-01'::timestamp + g * interval '1 day' from generate_series(1, 40) g",
    "insert into InfantMedications (OrgID, MedicationGivenID, PatientID, AdmitID, MedicationCodeID, OrderedDate) values"
    " ('A',1,1,11,'AMP','2024-03-03'), ('A',2,2,12,'AMP','2024-03-04')",
    "insert into CodeClassifiers (CodeClassifierID, Description, Infants, Active) values ('twin','Twin',1,1)",
    "insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue)"
    " select 'twin', 'Infants', (100 + g)::text from generate_series(1, 30) g union all select 'twin', 'Infants', '1'",
    "insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, OrgID)"
    " select 'kim', '2024-03-05 08:00'::timestamp + g * interval '1 minute', 'Login kim', 'A' from generate_series(1, 30) g",
    "insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, OrgID)"
    " select 'lee', '2023-03-05 08:00'::timestamp + g * interval '1 day', 'Login last year', 'A'"
    " from generate_series(1, 30) g",
    "insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, OrgID) values"
    " ('Lee', '2024-03-05 09:00', 'Login lee', 'A'), ('lee', '2024-03-05 23:59:59', 'Logout lee', 'A')",
    "insert into TaskCodes (TaskCodeID, TaskDescription) values ('EYE','Eye exam'), ('HUS','Head ultrasound')",
    "insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TargetDate, CompletionDate)"
    " select 100 + g, 'A', 3, 'HUS', '2023-02-01'::timestamp + g * interval '1 day', '2023-06-01'"
    " from generate_series(1, 30) g",
    "insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TargetDate) select 200 + g, 'A', 1, 'HUS',"
    " '2024-06-01' from generate_series(1, 30) g",
    "insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TargetDate) values (1,'A',1,'EYE','2024-03-04'),"
    " (2,'A',2,'EYE','2024-03-05')",
};

TEST_F(ReportsByInfantTest, EachScreenShowsTheFewRowsItsCriteriaChooseOfASiteThatHoldsMoreThanARunShows) {
    for (const char* sql : kManyRows) execute(QString::fromLatin1(sql));
    // The data holds at least 30 unwanted rows of each kind reported on, so a screen that fetched
    // them all and filtered afterwards would pass 20 and be refused. The wanted rows number one or
    // two per screen.
    setReportRowLimit(20);
    // Checks one screen's result. Messages are tested first, because a refused run shows up there
    // and leaves no preview text. The hidden texts belong to rows outside the criteria, so finding
    // one means that a criterion was not applied.
    const auto expectShown = [&](const QString& text, const QStringList& shown, const QStringList& hidden) {
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
        for (const QString& s : shown) EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
        for (const QString& h : hidden) EXPECT_FALSE(text.contains(h)) << h.toStdString() << "\n" << text.toStdString();
    };

    {
        SCOPED_TRACE("System Access Log Report, one user");
        rptLogins screen;
        screen.Form_Load();
        screen.dtStartDate->setDate(QDate(2024, 3, 5));
        screen.dtEndDate->setDate(QDate(2024, 3, 5));
        // The two wanted entries are stored under Lee and lee, the later one at 23:59:59. A count
        // of 2 therefore needs a user match that ignores case and an end date that covers its
        // whole day. The 30 entries of kim fall on the same day, and lee's other 30 in the year
        // before.
        screen.txtUserID->setText(QStringLiteral("lee"));
        // Reset comes before previewText, which registers its handler afterwards, and it leaves
        // expectShown with the messages of this run alone.
        test::scriptedUi().reset();
        const QString text = previewText([&] { screen.cmdOK_Click(); });
        expectShown(text, {QStringLiteral("Login lee"), QStringLiteral("Logout lee"), QStringLiteral("Entries: 2")},
                    {QStringLiteral("Login kim"), QStringLiteral("last year")});

        // All users of that day are more than a run shows: the refusal says so, and a shorter period or one user helps.
        screen.txtUserID->clear();
        test::scriptedUi().reset();
        // Without a user the day holds 30 entries of kim and 2 of lee, 32 in all and above the
        // limit of 20. The click is made directly, since a refusal is expected and there is no
        // preview to read.
        screen.cmdOK_Click();
        EXPECT_EQ(messages(),
                  QStringList{QStringLiteral("The report's query returned more than 20 rows, the most a report shows.  Let "
                                             "the query select fewer rows (a shorter period, one unit or one kind of row).")});
    }
    // The three kinds share one screen class and parallel data: 40 rows for Clark from February
    // and March 2023, and one row each for Adams and Baker on 3 and 4 March 2024.
    for (const SelectionKind kind : {SelectionKind::Problems, SelectionKind::Procedures, SelectionKind::Medications}) {
        rptInfantCodes screen(kind);
        SCOPED_TRACE(screen.objectName().toStdString());
        screen.Form_Load();
        screen.optSelect[1]->setChecked(true);
        // In Qt, setChecked does not emit clicked(), so the handler has to be called by hand after
        // the option changes. The classification screen below needs the same step.
        screen.optSelect_Click();
        screen.dtFromActivity->setDate(QDate(2024, 3, 1));
        screen.dtToActivity->setDate(QDate(2024, 3, 10));
        screen.txtReportTitle->setText(QStringLiteral("March"));
        test::scriptedUi().reset();
        const QString text = previewText([&] { screen.cmdReport_Click(); });
        expectShown(text, {QStringLiteral("Adams, Amy (M1)"), QStringLiteral("Baker, Ben (M2)")}, {QStringLiteral("Clark")});
    }
    {
        SCOPED_TRACE("Infant Classifications, admitted in the period");
        rptInfantClassification screen;
        screen.Form_Load();
        screen.optReport[0]->setChecked(true);
        // Thirty infants named Earlier carry the same twin classification as Adams but were
        // admitted in January 2023. Only the admission period tells them apart: Adams came on 2
        // March 2024.
        screen.optServiceStay[1]->setChecked(true);
        screen.optServiceStay_Click();
        screen.dtStartDate->setDate(QDate(2024, 3, 1));
        screen.dtEndDate->setDate(QDate(2024, 3, 10));
        test::scriptedUi().reset();
        const QString text = previewText([&] { screen.cmdRun_Click(); });
        expectShown(text, {QStringLiteral("Adams, Amy (M1)"), QStringLiteral("Twin")}, {QStringLiteral("Earlier")});
    }
    {
        SCOPED_TRACE("Discharge Dispositions, discharged in the period");
        rptPatientDispo screen;
        // All 32 discharges in the data are to Home, so this choice removes none of them. The
        // period alone leaves Baker, discharged on 8 March 2024, hence the total of 1.
        screen.chkHome->setChecked(true);
        screen.txtReportTitle->setText(QStringLiteral("Gone home"));
        screen.dtFromDischarge->setDate(QDate(2024, 3, 1));
        screen.dtToDischarge->setDate(QDate(2024, 3, 10));
        test::scriptedUi().reset();
        const QString text = previewText([&] { screen.cmdReport_Click(); });
        expectShown(text, {QStringLiteral("Baker, Ben"), QStringLiteral("Infants: 1")},
                    {QStringLiteral("Earlier"), QStringLiteral("Clark")});
    }
    {
        SCOPED_TRACE("Reminders through a date");
        rptReminders screen;
        screen.Form_Load();
        // Two different conditions hide the 60 head ultrasounds: Clark's 30 fell due in 2023 but
        // are completed, and the 30 of Adams are open but due on 1 June. Baker's eye exam is due
        // on 5 March itself, so the chosen date has to be included.
        screen.dtReminderDate->setDate(QDate(2024, 3, 5));
        screen.optPatients[1]->setChecked(true);
        test::scriptedUi().reset();
        const QString text = previewText([&] { screen.cmdOK_Click(); });
        expectShown(text, {QStringLiteral("Adams, Amy (M1)"), QStringLiteral("Baker, Ben (M2)"), QStringLiteral("Eye exam")},
                    {QStringLiteral("Head ultrasound"), QStringLiteral("Clark")});
    }
}

// What a selection asks of the query's columns reaches the server, and the
// bounds count only the rows it keeps, also of what stays the program's to test.
TEST_F(ReportsByInfantTest, TheSelectionChoosesTheRowsOnTheServerAndTheBoundsCountWhatItKeeps) {
    setReportRowLimit(20);
    // Day is 2024-01-01 plus N days, so N = 1 falls on 2 January, and it is null for N = 7. Kind
    // is citext, which compares without regard to case. Poison fails at N = 50 alone, so any run
    // in which the server computes that row ends in an error.
    execute(QStringLiteral(
        "create table ReportNumbers as select g as N, case when g % 2 = 0 then 'Even' else 'Odd' end::citext as Kind,"
        " case when g = 7 then null else date '2024-01-01' + g end as Day from generate_series(1, 100) g"));
    // A row past 50 would divide by zero: only a condition applied on the
    // server to the table's own columns keeps it from being computed.
    const QString query = QStringLiteral(
        "select N as \"T.N\", Kind, 'Row ' || N as Label, Day as \"T.Day\", 1 / (N - 50) as Poison"
        " from ReportNumbers order by N");
    // Dates from 5 to 9 January are N = 4 to 8, and the null day of 7 leaves 4 rows. N < 22 gives
    // 21 rows, and dropping Row 1 leaves 20, exactly the limit and still allowed. N <= 30 passes
    // the limit on the server, yet only the 15 odd rows are kept and counted, so that run
    // succeeds.
    struct Case {
        // The last two selections show what is not sent to the server. A <> test on Kind stays
        // with the program, so alone it lets the server reach N = 50. Joined by "or" to N <= 30 it
        // has the same effect, because the server could not drop rows by one half of an "or"
        // without losing matches of the other.
        const char* selection;
        int rows;   // -1: the row bound's refusal; -2: the division's failure
    } cases[] = {
        {"{T.N} <= 5", 5},
        {"{T.N} in [3, 4, 1000]", 2},
        {"{Kind} = 'odd' and {T.N} < 10", 5},
        {"{Kind} in ['EVEN'] and {T.N} > 90", 5},
        {"{Kind} = 'NONE'", 0},
        {"{Kind} in ['x', 'y']", 0},
        {"{T.Day} >= #2024-01-05# and {T.Day} <= Date(2024, 1, 9)", 4},
        {"{T.Day} = #2024-01-03#", 1},
        {"isnull({T.Day}) or {T.N} = 1", 2},
        {"not isnull({T.Day}) and {T.N} <= 8", 7},
        {"{T.N} < 40 and not ({T.N} < 35)", 5},
        {"{T.N} < 22 and {Label} <> 'Row 1'", 20},
        {"{T.N} <= 30 and {Kind} <> 'Even'", 15},
        {"{T.N} <= 49", -1},
        {"{Kind} <> 'Even'", -2},
        {"{T.N} <= 30 or {Kind} <> 'Even'", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        ReportDefinition def;
        def.query = query;
        // One column suffices, since only the number of lines is examined. The selections may
        // still use query columns that the report does not print.
        def.columns.push_back({QStringLiteral("Label"), QStringLiteral("Label")});
        ReportEngine engine;
        engine.OpenDefinition(def, QStringLiteral("test"));
        engine.SetSelectionFormula(QString::fromLatin1(c.selection));
        const QString csv = dir.filePath(QStringLiteral("rows.csv"));
        // All cases write to the same name, so the file of the case before is removed first and
        // cannot be counted as this one's.
        QFile::remove(csv);
        engine.SetExportFile(csv, reportExportCsv);
        const bool exported = engine.Export(false);
        // The row limit has to be what stops this run: N <= 49 keeps 49 rows and stays clear of
        // the division by zero at 50. Checking the start of the message tells the two failures
        // apart.
        if (c.rows == -1) {
            EXPECT_FALSE(exported);
            EXPECT_TRUE(engine.GetLastError().startsWith(QLatin1String("The report's query returned more than 20 rows")))
                << engine.GetLastError().toStdString();
            continue;
        }
        if (c.rows == -2) {
            EXPECT_FALSE(exported);
            EXPECT_TRUE(engine.GetLastError().contains(QLatin1String("divides by zero"))) << engine.GetLastError().toStdString();
            continue;
        }
        ASSERT_TRUE(exported) << engine.GetLastError().toStdString();
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The CSV ends its lines with CR LF and starts with a header line, hence the minus one
        // below. A selection that matches nothing still yields the header, so 1 - 1 gives the
        // expected 0.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size() - 1, c.rows) << lines.join(u'|').toStdString();
    }
}

// A shipped definition opened in the designer and saved keeps its groups,
// the field each heads its groups with among them.
TEST(ShippedReportsInTheDesigner, KeepTheirGroupsWhenSaved) {
    // This test uses no fixture and reads the definitions where they are shipped; nothing is
    // written back, as the saved form exists only as XML in memory.
    QStringList files;
    for (const QString& file : QDir(tavrel::test::reportsDir()).entryList({QStringLiteral("*.rpt")}))
        files << tavrel::test::reportsDir() + QStringLiteral("/") + file;
    // This definition lives outside the reports folder, so the listing above does not find it and
    // it is added by name.
    files << tavrel::test::reportsDir() + QStringLiteral("/../merge/premerge report.rpt");
    int headed = 0;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const ReportDefinition def = ReportDefinition::load(file);
        ReportDesignerPanel panel;
        panel.setDefinition(def);
        // The whole path of a save: the panel's state becomes a definition, then XML, and is
        // parsed again. A group property dropped at any of these steps shows up as a difference
        // from the loaded definition.
        const ReportDefinition saved = ReportDefinition::parse(reportDefinitionXml(panel.definition()), file);
        // An ASSERT, because the loop below indexes saved.groups by the positions of def.groups.
        ASSERT_EQ(saved.groups.size(), def.groups.size());
        for (size_t g = 0; g < def.groups.size(); ++g) {
            EXPECT_EQ(saved.groups[g].field, def.groups[g].field);
            EXPECT_EQ(saved.groups[g].heading, def.groups[g].heading);
            EXPECT_EQ(saved.groups[g].caption, def.groups[g].caption);
            headed += !def.groups[g].heading.isEmpty();
        }
    }
    // Fixes the number of groups that have a heading field. Without it the comparisons would also
    // pass on empty headings, or with no reports found at all. The number has to change when a
    // shipped report gains or loses such a group.
    EXPECT_EQ(headed, 7);
}

// What each screen's selection asks reaches the server: every criterion of
// its formula is part of the condition the query is given.
TEST(ScreenCriteria, ReachTheServer) {
    DispositionChoices dispositions;
    dispositions.home = dispositions.died = true;
    dispositions.fromDischarge = QDate(2024, 3, 1);
    dispositions.toDischarge = QDate(2024, 3, 10);
    const QDate from(2024, 3, 1), to(2024, 3, 31);
    // One screen's formula and the fields that its server condition has to mention. Some formulas
    // come from the functions that build the criteria, while those of rptLogins and
    // rptInfantClassification are written out here and do not follow a change in their screens.
    struct Case {
        const char* screen;
        QString formula;
        // Compared with regard to case, so the spelling has to be the formula's own, as in
        // Infantmedications.medicationCodeID.
        QStringList fields;
    } cases[] = {
        {"rptInfantProblem",
         QStringLiteral("({Infants.OrgID} = 'A')") + FormulaCodeCriterion(SelectionKind::Problems, {QStringLiteral("RDS")}) +
             FormulaActivityPeriod(SelectionKind::Problems, from, to) +
             FormulaStatusCriterion({QStringLiteral("Active"), QStringLiteral("Resolved")}),
         {"Infants.OrgID", "InfantProblems.ProblemCodeID", "InfantProblems.DateIdentified", "InfantProblems.DateResolved",
          "ListInfantHospitalStays.DischargeDate", "InfantProblems.DiagnosisStatusCodeID"}},
        {"rptInfantProcedure",
         QStringLiteral("({Infants.OrgID} = 'A')") + FormulaActivityPeriod(SelectionKind::Procedures, from, to),
         {"Infants.OrgID", "InfantProcedures.DateStarted"}},
        {"rptInfantMedication",
         QStringLiteral("({Infants.OrgID} = 'A')") +
             FormulaCodeCriterion(SelectionKind::Medications, {QStringLiteral("AMP")}) + FormulaAdmitPeriod(from, to),
         {"Infantmedications.medicationCodeID", "ListInfantHospitalStays.AdmitDate"}},
        {"rptLogins",
         QStringLiteral("{SystemUserActivityLog.ActivityDateTime} >= #2024-03-05 00:00:00# and "
                        "{SystemUserActivityLog.ActivityDateTime} <= #2024-03-05 23:59:59# and "
                        "{SystemUserActivityLog.UserID} = 'lee'"),
         {"SystemUserActivityLog.ActivityDateTime", "SystemUserActivityLog.UserID"}},
        {"rptInfantClassification",
         QStringLiteral("{ListInfantClassifications.PatientID} = {ListInfantHospitalStays.PatientID} and   "
                        "{ListInfantHospitalStays.AdmitDate} <= #03/10/2024# and  {ListInfantHospitalStays.AdmitDate} >= "
                        "#03/01/2024#   and {ListInfantClassifications.CodeClassifierId} in ['twin']"),
         {"ListInfantClassifications.PatientID", "ListInfantHospitalStays.AdmitDate",
          "ListInfantClassifications.CodeClassifierId"}},
        {"rptPatientDispo", dispositionFormula(dispositions),
         {"ListInfantDischargeDetail.OrgID", "ListInfantDischargeDetail.DischargeDispositionCodeID",
          "ListInfantDischargeDetail.dischargeDate"}},
    };
    using Column = ReportFormula::ServerColumn;
    // Resolves a field to a column without a database, using the quoted field name as its SQL so
    // that the name can be found again in the condition. It knows every field, so no criterion is
    // held back for want of a column.
    const auto column = [](const QString& field) -> std::optional<Column> {
        Column c{u'"' + field + u'"', Column::Kind::Text, Column::Reading::Text, false};
        // The type follows from the name: a field containing Date is a moment, one ending in
        // PatientID an integer, and the rest are text. The two sides of the PatientID comparison
        // thus get the same type.
        if (field.contains(QLatin1String("Date"))) c = {c.sql, Column::Kind::Moment, Column::Reading::Moment, false};
        if (field.endsWith(QLatin1String("PatientID"))) c = {c.sql, Column::Kind::Integer, Column::Reading::Number, false};
        return c;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const ReportFormula formula = ReportFormula::parse(c.formula);
        // The 3 is the number of the first parameter, as if $1 and $2 were already taken, and the
        // check for $3:: below depends on it. The lookup passed before it answers each name with
        // an invalid QVariant.
        const auto condition = formula.serverCondition(column, [](const QString&) { return QVariant(); }, 3);
        for (const QString& field : c.fields)
            EXPECT_TRUE(condition.sql.contains(u'"' + field + u'"')) << field.toStdString() << "\n" << condition.sql.toStdString();
        EXPECT_FALSE(condition.values.isEmpty());
        EXPECT_TRUE(condition.sql.contains(QLatin1String("$3::"))) << condition.sql.toStdString();
        // Every formula above contains a date in 2024, so the year would appear in the SQL if a
        // literal were written into it instead of being passed among the values.
        EXPECT_FALSE(condition.sql.contains(QLatin1String("2024"))) << "values are bound, never written in";
    }
}

} // namespace

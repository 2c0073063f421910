// Every screen that saves a record, opened on a stored record of a generated
// unit and saved without an edit: no row of the database is written, stamps
// of who saved and when and audit rows included.
#include "ProgramScreens.h"
#include "WrittenTables.h"

#include "codes/FrmThreeFieldsExtended.h"
#include "codes/frmCodeMaintenance.h"
#include "codes/frmCodeRowDetail.h"
#include "codes/frmCodeSystemDetail.h"
#include "codes/frmCodesHeader.h"
#include "codes/frmDataRanges.h"
#include "codes/frmDataRangesDetail.h"
#include "codes/frmLabCodeDetails.h"
#include "codes/frmLabPanelDetail.h"
#include "codes/frmPtResourceRules.h"
#include "codes/frmReferencesList.h"
#include "codes/frmReferencesMaintain.h"
#include "core/DataGrid.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "extract/frmDataExtract.h"
#include "generate-unit/UnitGenerator.h"
#include "host/BirthRecordDialog.h"
#include "host/PatientContext.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmMaintainComments.h"
#include "notes/frmNoteMiscLines.h"
#include "notes/frmProcedureText.h"
#include "notes/frmTemplatesComments.h"
#include "notes/frmTemplatesMaintain.h"
#include "notes/modNoteTemplates.h"
#include "outbound/frmFlowsheetEntry.h"
#include "reports/frmSignoutSheetComments.h"
#include "reports/frmWorkloadPoints.h"
#include "rules/setup/frmRuleHeader.h"
#include "rules/setup/frmRuleParms.h"
#include "shell/MainMenuCommands.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace tavrel {
namespace {

using test::scriptedUi;

// Opens each saving screen on a stored record, presses its save button and checks that nothing was
// written. SetUp generates a fixed unit with auditing on. The shared helper
// saveEveryScreenUntouched then adds records, optionally roughens their texts or numbers, and runs
// a table of cases, each opening one screen through callForm, chartScreen, editCodeRow or
// directly. Only after all preparation does it start noting writes, so the order matters. After
// each case it compares the noted tables, the new audit rows, the recorded error and the messages
// with nothing. The screens take their input from program globals, which a case sets before
// opening them.
class UntouchedSaves : public test::DbTest {
protected:
    void SetUp() override {
        // The base fixture comes first because the generator below needs its cn() connection.
        DbTest::SetUp();
        // Taken before registerProgramScreens changes the registry, so that TearDown can put back
        // the registrations found here.
        mRegistrations = SaveScreenRegistrations();
        test::FakeInterop::install().accessLevel = 4;
        settings = &test::installFakeSettings();
        // Auditing is switched on both here and in gAuditTrailOn. With it off, the check that a
        // save leaves no audit rows would pass without proving anything.
        settings->insert(QStringLiteral("AuditTrailInsertOn"), QStringLiteral("True"));
        // The organisation and user match the records inserted later: rows carry OrgID 'NICU1',
        // and templates, comments and procedure text belong to 'JDOE'. Changing either one here
        // means changing those inserts too. gOrgID must also be set before the generator options
        // copy it.
        gOrgID = QStringLiteral("NICU1");
        gUserID = QStringLiteral("JDOE");
        gUserFullName = QStringLiteral("Jane Doe");
        gSecurityLevel = 4;
        gAuditTrailOn = true;
        gNursingFlowsheetEnabled = true;
        gAllUsersMode = false;
        // A fixed seed and fixed dates keep the generated unit independent of the day the test
        // runs. The data ends on 1 March 2026, and gCurrentDate is set to that same day below, so
        // the screens see the unit as of its last day.
        UnitGeneratorOptions o;
        o.seed = 17;
        o.infants = 40;
        o.years = 1;
        o.census = 8;
        o.orgId = gOrgID;
        o.until = QDate(2026, 3, 1);
        o.now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
        UnitGenerator(o).generate(cn());
        gCurrentDate = makeDateTime(QDate(2026, 3, 1));
        registerProgramScreens();
        scriptedUi().reset();
        // A connection separate from cn(), used to read the audit trail. It sees what the screens
        // have committed, not what their own session still holds open.
        mWatcher = otherWorkstation();
    }
    void TearDown() override {
        // Each finished case clears gErrDescription, so text found here comes from a test that
        // stopped before its cases ran, for example at a failed ASSERT. Reporting it shows the
        // error that may lie behind the stop.
        if (!gErrDescription.isEmpty())
            ADD_FAILURE() << gErrProcedure.toStdString() << ": " << gErrDescription.toStdString();
        // Undone in roughly the reverse order of SetUp: the second connection is closed and the
        // globals are cleared before the base fixture tears down.
        mWatcher.reset();
        RestoreScreenRegistrations(mRegistrations);
        gAuditTrailOn = false;
        gFindMode.clear();
        gCodeTableKey.clear();
        scriptedUi().reset();
        DbTest::TearDown();
    }

    qint64 lastAudit() {
        // An empty trail gives 0 instead of Null, so the result can always be handed to
        // auditsSince as a starting key.
        return mWatcher->exec(QStringLiteral("select coalesce(max(MyKey), 0) from AuditTrail")).value(0, 0).toLongLong();
    }
    // Audit rows written after the key.
    QStringList auditsSince(qint64 key) {
        // Each row becomes one line of four parts joined by '|'. TableKey and ListChanges may be
        // Null and are read as empty text. With a last key of 41, rows from 42 on are returned in
        // key order, so a failed comparison prints just what the case wrote.
        QStringList rows;
        const PgResult r = mWatcher->exec(QStringLiteral("select TableName, UpdateType, coalesce(TableKey, ''), "
                                                         "coalesce(ListChanges, '') from AuditTrail where MyKey > $1 "
                                                         "order by MyKey"),
                                          {key});
        for (int i = 0; i < r.rows(); ++i)
            rows << r.text(i, 0) + u'|' + r.text(i, 1) + u'|' + r.text(i, 2) + u'|' + r.text(i, 3);
        return rows;
    }

    // Opens a screen through the dispatcher as its menu or the chart does and acts on it once shown.
    template <class Shown>
    bool callForm(const QString& name, const QString& command, const std::function<void(Shown&)>& action,
                  const QDateTime& date = zeroDateTime()) {
        // Set by the handler, so false means the dispatcher never showed the screen. The handler
        // holds references to this local and to action, so the screen has to appear during
        // Call_Form, before this method returns. Casting to a reference makes a dialog of the
        // wrong type throw std::bad_cast instead of passing unnoticed.
        bool shown = false;
        scriptedUi().onShow(name, [&](QDialog& d) {
            shown = true;
            action(dynamic_cast<Shown&>(d));
            return int(QDialog::Accepted);
        });
        Call_Form(name, false, {}, date, command);
        return shown;
    }
    // Opens a chart screen on the infant's stay.
    template <class Shown>
    bool chartScreen(const QString& name, std::int32_t patient, double admit, const std::function<void(Shown&)>& action) {
        // Chart screens get their infant and stay from these two globals, not from arguments, so
        // both are set before the dispatcher opens the screen. They keep their values afterwards,
        // and each chart case sets its own pair.
        gCurrentPatientID = patient;
        gCurrentAdmitID = admit;
        return callForm<Shown>(name, {}, action);
    }
    // A code table's editor on the row whose first column holds the value.
    template <class Editor>
    bool editCodeRow(const QString& key, const QVariant& first, const QString& editor,
                     const std::function<void(Editor&)>& action = [](Editor& e) { press(e, "cmdOK"); }) {
        // The key must be in place before frmCodesHeader is built on the next line, as it names
        // the table to list.
        gCodeTableKey = key;
        frmCodesHeader codes;
        // An invalid QVariant means the first row, whatever it holds. A valid value that is not in
        // column 0 gives a negative row and the method returns false, which the caller reports as
        // a screen not reached. The row count is checked too, because row 0 of an empty grid does
        // not exist.
        const int row = first.isValid() ? codes.Tgrid1->findRow(0, first) : 0;
        if (row < 0 || codes.Tgrid1->rowCount() == 0) return false;
        codes.Tgrid1->setCurrentRow(row);
        bool shown = false;
        // Registered before cmdEdit_Click, which opens the editor from inside the call. This
        // handler answers 0, the value of QDialog::Rejected, whereas the one in callForm answers
        // Accepted; the save itself has already happened through the pressed button.
        scriptedUi().onShow(editor, [&](QDialog& d) {
            shown = true;
            action(dynamic_cast<Editor&>(d));
            return 0;
        });
        codes.cmdEdit_Click();
        return shown;
    }
    // Presses the button as a user does: nothing happens while it is disabled.
    static void press(QWidget& screen, const char* name) {
        // The button is looked up by object name anywhere below the screen. A missing one fails
        // the test, but ASSERT_TRUE leaves only this method, so the calling case runs on and may
        // still return true. A disabled button is found and clicked without effect, so a screen
        // that offers no save also counts as having written nothing.
        auto* button = screen.findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        button->click();
    }
    QVariant first(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values); }

    void saveEveryScreenUntouched(bool lineBreaks, bool moreDigits = false, bool everyShape = false);

    // What the screen registry held before this fixture added the program's screens.
    ScreenRegistrations mRegistrations;
    std::unique_ptr<Connection> mWatcher;
    // Not owned here: it points at the settings that installFakeSettings handed out.
    QHash<QString, QVariant>* settings = nullptr;
};

// Opens every screen that saves a record on a stored record and saves it
// untouched; with line breaks, the records' multi-line texts hold CRLF, CR
// and LF as other writers store them; with more digits, every stored number
// (keys and sort orders aside) holds more digits than a box shows.
void UntouchedSaves::saveEveryScreenUntouched(bool lineBreaks, bool moreDigits, bool everyShape) {
    // The records: an admitted infant with its open stay, a discharged one with its last stay.
    PgResult admitted = cn().exec(QStringLiteral("select PatientID, AdmitID from ListInfantHospitalStays where OrgID = "
                                                 "'NICU1' and DischargeDate is null order by PatientID limit 1"));
    // The highest PatientID among the discharged, while the admitted infant is the lowest of its
    // group. Ordering both queries makes the same seed pick the same two infants in each run.
    PgResult discharged = cn().exec(QStringLiteral("select PatientID, AdmitID from ListInfantHospitalStays where OrgID = "
                                                   "'NICU1' and DischargeDate is not null order by PatientID desc limit 1"));
    // Without both stays the chart cases would have nothing to open. A failure here ends this
    // helper before any case runs.
    ASSERT_EQ(admitted.rows(), 1);
    ASSERT_EQ(discharged.rows(), 1);
    const std::int32_t patient = admitted.value(0, 0).toInt();
    // AdmitID is a double and serves as a key, which is why the number changes further down skip
    // columns whose names end in 'id'. Were it altered, the value read here would no longer find
    // the stay.
    const double admit = admitted.value(0, 1).toDouble();
    const std::int32_t gone = discharged.value(0, 0).toInt();
    const double goneAdmit = discharged.value(0, 1).toDouble();
    // A day of the admitted infant's nursing entries.
    const QVariant flowsheetDay = first(QStringLiteral("select max(DataDate) from NrsVitals1 where PatientID = $1 and "
                                                       "AdmitID = $2"),
                                        {patient, admit});

    // Stored records of the tables a generated unit leaves empty, with Nulls where a column allows them.
    for (const char* sql : {
             "insert into MedicalStaff (MedicalStaffID, FirstName, LastName) select 'JDOE', 'Jane', 'Doe' where not "
             "exists (select 1 from MedicalStaff where MedicalStaffID = 'JDOE')",
             "insert into Races (RaceID, RaceName, Active) values ('W', 'White', 1)",
             "insert into LabPanels (LabPanelID, Description, LOINC) values ('P1', 'Blood count', '58410-2')",
             "insert into QXLColumnDescriptions (QXLTableName, QXLColumnName, RelatedfrmLabsColumnName, LOINC, "
             "LabPanelResults) values ('CBC', 'WBC', 'White count', '6690-2', 'P1')",
             "insert into LabCodePanelDetail (QXLTableName, QXLColumnName, LabPanelID) values ('CBC', 'WBC', 'P1')",
             "insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) values "
             "(1, 'NICU1', 'Sleep safe', '/tmp/sleep-safe.pdf')",
             "insert into ReferenceSources (OrgID, ReferenceDescription, ReferenceLocation) values "
             "('NICU1', 'Nomogram', 'https://e.org/a')",
             "insert into Languages (LanguageID, Description, LanguageCode, Active) values ('xq', 'Xhosa', 'xqq', 1)",
             "insert into CodeSystems (CodeSystemID, OID) values ('LOINC', '2.16.840.1.113883.6.1')",
             "insert into ProblemCodes (ProblemCodeID, Description, ICD9Code, Active) values ('P1', 'Apnea', '100.1', 1)",
             "insert into ProcedureCodes (ProcedureCodeID, Description, CPTCode) values ('X1', 'Tap', '99000')",
             "insert into DepartmentRecordsReference (ID, OrgID, ActivityCode, WorkloadValue) values "
             "(9001, 'NICU1', 'Suction', 5)",
             "insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, SortSeq) values ('RESP', 'Respiratory', 1)",
             "insert into NoteTemplateHeaders (TemplateID, TemplateDescription, UserID, AllUsers) values "
             "(3, 'Daily', 'JDOE', 0)",
             "insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID, ProblemNumber, PrintOnNote, "
             "PrintNumber, PrintDescriptionFrom, ProblemCodeID) values (5, 3, 'RESP', 10, 'Yes', true, "
             "'Note Line Text', '')",
             "insert into NoteTemplateLineComments (TemplateLineCommentsID, OrgID, TemplateID, TemplateLineID, "
             "CommentNumber, PatientNoteComment, PlanFlag, DischargeComment) values (1, 'NICU1', 3, 5, 1, 'Stable', "
             "false, false)",
             "insert into NoteComments (MyKey, CommentType, Comment, UserID, AllUsers, CommentTypeDefault, SortSeq) "
             "values (1, 'Tone', 'Normal tone', 'JDOE', 0, false, 1), (2, 'RESP', 'Clear', 'JDOE', 0, false, 1)",
             "insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText, UpdatedBy, UpdatedOn) "
             "values (1, 'SIGNATURE', 'JDOE', 'Jane Doe, MD', 'OLD', '2020-01-01')",
             "insert into DataExtracts (DataExtractID, OrgID, ExtractDescription, DefaultFileName) values "
             "(3, 'NICU1', 'Weekly', '/tmp/weekly.xml')",
             "insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, DataPointCodeID, "
             "AltAbbreviation, SortSeq) values (1, 3, 'InfantID', 'InfantID', 1)",
             "insert into DataExtractRuleParameters (DataExtractRuleParameterID, OrgID, DataExtractID, ExtractRuleType, "
             "SortOrder, MyField, MyOperator, Value1, Value2) values (1, 'NICU1', 3, 'infant', 1, 'GenderCodeID', "
             "'=', 'M', '')",
             "insert into TaskCodesForSystem (TaskCodeID, TaskDescription) select 'Hearing', 'Hearing screen' where "
             "not exists (select 1 from TaskCodesForSystem where TaskCodeID = 'Hearing')",
             "insert into TriggerEventCodes (TriggerEventCodeID, TriggerDescription) select 'admit', 'Admission' where "
             "not exists (select 1 from TriggerEventCodes where TriggerEventCodeID = 'admit')",
             "insert into TaskReminderRules (TaskReminderRuleID, OrgID, RuleDescription, TaskCodeID, DisplayDescription, "
             "TriggerEventCodeID1, ReminderTargetQualifier, ReminderTargetDays, Active, GenOnlyOneReminder) values "
             "(4, 'NICU1', 'Hearing', 'Hearing', 'Hearing screen', 'admit', 'days from event', 3, 1, 1)",
             "insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, TaskReminderRuleID, "
             "EventNumber, MyField, MyOperator, Value1, SortOrder) values (1, 'NICU1', 4, 1, 'BirthWeight', '<', "
             "'1500', 1)",
         }) {
        // A row the unit or the schema has already is used as it is.
        const QString statement = QString::fromLatin1(sql);
        // Statements that check for their row themselves run unchanged; the others get a suffix
        // that skips a row clashing with a unique key. The Races insert, for example, ends in
        // "values ('W', 'White', 1) on conflict do nothing". For the NoteComments insert of two
        // rows, a clash on one still lets the other in.
        execute(statement.contains(QLatin1String("where not exists")) ? statement
                                                                       : statement + QStringLiteral(" on conflict do nothing"));
    }
    // Read back by the procedure text case, which asks for code 'X1' as user 'JDOE'.
    execute("insert into ProcedureText (UserID, ProcedureCodeID, ProcedureText) values ('JDOE', 'X1', 'Lie supine')");
    // The date has to match the one the sign-out sheet case opens, 28 February 2026, the day
    // before gCurrentDate.
    execute("insert into SignoutSheetComments (OrgID, PatientID, DataDate, SignoutSheetComments) values ('NICU1', $1, "
            "'2026-02-28', 'On CPAP')",
            {patient});
    if (lineBreaks) {
        // Each multi-line text of the records the screens below open.
        execute("insert into PregnancyComments (OrgID, PregnancyID, BirthHistoryComments) select OrgID, PregnancyID, "
                "'x' from Infants where OrgID = 'NICU1' and PatientID = $1 on conflict do nothing",
                {patient});
        // Every row of each listed column is changed, so a column that a case uses to find its
        // record must stay out of this list. 'W' for the race, 'White count' for the lab code and
        // 'xq' for the language are looked up later and are all held in columns not named here.
        const struct {
            const char* table;
            const char* column;
        } texts[] = {
            {"Races", "RaceName"},
            {"LabPanels", "Description"},
            {"PatientResources", "ResourceDescription"},
            {"ReferenceSources", "ReferenceDescription"},
            {"Languages", "Description"},
            {"ProblemCodes", "Description"},
            {"ProcedureCodes", "Description"},
            {"NoteTemplateHeaders", "TemplateDescription"},
            {"NoteTemplateLineComments", "PatientNoteComment"},
            {"NoteComments", "Comment"},
            {"NoteMiscLines", "LineText"},
            {"DataExtracts", "ExtractDescription"},
            {"TaskReminderRules", "RuleDescription"},
            {"ProcedureText", "ProcedureText"},
            {"SignoutSheetComments", "SignoutSheetComments"},
            {"PregnancyComments", "BirthHistoryComments"},
            {"InfantDataForStandAloneBilling", "Comments"},
        };
        // PostgreSQL turns the escapes of the E string into real characters, so 'White' becomes
        // 'White', CRLF, 'b', CR, 'c', LF, 'd'. One text thus carries all three kinds of line
        // break, and a screen that writes its text back with the breaks unified is caught. Null
        // joined with text stays Null.
        for (const auto& t : texts)
            execute(QStringLiteral("update %1 set %2 = %2 || E'\\r\\nb\\rc\\nd'")
                        .arg(QString::fromLatin1(t.table), QString::fromLatin1(t.column)));
    }
    if (moreDigits) {
        const PgResult columns = cn().exec(QStringLiteral(
            "select format('%I.%I', c.table_schema, c.table_name), format('%I', c.column_name) from "
            "information_schema.columns c join information_schema.tables t on t.table_schema = c.table_schema and "
            "t.table_name = c.table_name and t.table_type = 'BASE TABLE' where c.table_schema = 'public' and "
            "c.data_type = 'double precision' and c.column_name not like '%id' and c.column_name not in "
            "('sortseq', 'sortsequence', 'sortorder', 'revised', 'revision')"));
        // Guards against a query that matches little or nothing, which would leave the numbers as
        // they were and let the test pass without testing them.
        ASSERT_GT(columns.rows(), 50);
        // A stored 5 becomes 5.0000001234567, which a box showing fewer digits still displays as
        // 5. A screen that saves the shown text instead of the stored value would cut the tail off
        // and be noted as a write. Zeros and Nulls keep their meaning and are left alone.
        for (int i = 0; i < columns.rows(); ++i)
            execute(QStringLiteral("update %1 set %2 = %2 + 0.0000001234567 where %2 is not null and %2 <> 0")
                        .arg(columns.text(i, 0), columns.text(i, 1)));
    }
    if (everyShape) {
        // Each stored number another shape no box shows whole: huge, tiny, negative, beyond 15 digits.
        const char* const shapes[] = {"1e15", "-1e-7", "-36.123456789", "1234567890123456", "0.30000000000000004"};
        // Ordered by table and column, unlike the query for more digits, because here the position
        // decides which shape a column gets.
        const PgResult columns = cn().exec(QStringLiteral(
            "select format('%I.%I', c.table_schema, c.table_name), format('%I', c.column_name) from "
            "information_schema.columns c join information_schema.tables t on t.table_schema = c.table_schema and "
            "t.table_name = c.table_name and t.table_type = 'BASE TABLE' where c.table_schema = 'public' and "
            "c.data_type = 'double precision' and c.column_name not like '%id' and c.column_name not in "
            "('sortseq', 'sortsequence', 'sortorder', 'revised', 'revision') order by 1, 2"));
        // The five shapes are dealt out in turn: column 0 gets 1e15, column 5 gets it again, and
        // column 7 gets -36.123456789, since 7 % 5 is 2. All nonzero numbers of one column take
        // the same shape. Adding or removing a column shifts the shapes of those sorted after it.
        for (int i = 0; i < columns.rows(); ++i)
            execute(QStringLiteral("update %1 set %2 = %3 where %2 is not null and %2 <> 0")
                        .arg(columns.text(i, 0), columns.text(i, 1), QLatin1String(shapes[i % std::size(shapes)])));
    }
    {
        // The value ranges of a table are made by its first pick; the one saved untouched below finds them stored.
        frmDataRanges ranges;
        // This pick writes rows, so it has to come before noteEveryWrite. The block closes the
        // screen again before any case starts.
        ranges.cmbTables->setCurrentIndex(ranges.cmbTables->findText(QStringLiteral("CBC")));
        ranges.cmbTables_Click();
    }
    const QVariant department = first(QStringLiteral("select DepartmentID from Departments where OrgID = 'NICU1' "
                                                     "order by DepartmentID limit 1"));
    // An invalid value would not fail later by itself: editCodeRow takes it as a request for the
    // first row, and the case would quietly test some other department.
    ASSERT_TRUE(department.isValid());

    // Each returns whether the screen was reached.
    const struct {
        // Names the case in failure output through SCOPED_TRACE.
        const char* screen;
        // The lambdas refer to the locals above, so they may run only within this function. Cases
        // that open a screen through a handler return whether it appeared; those that build the
        // screen themselves return true once their steps are done.
        std::function<bool()> save;
    } cases[] = {
        {"nursing flowsheet",
         [&] {
             return chartScreen<frmFlowsheetEntry>(QStringLiteral("frmFlowsheetEntry"), patient, admit,
                                                   [&](frmFlowsheetEntry& s) {
                                                       // max over no rows gives Null, and the screen then
                                                       // keeps the date it opened with. Otherwise it is
                                                       // moved to a day that has entries, so the save meets
                                                       // stored values and not just an empty sheet.
                                                       if (flowsheetDay.isValid())
                                                           s.dtFlowsheetDate->setDate(flowsheetDay.toDate());
                                                       press(s, "cmdSave");
                                                   });
         }},
        {"code-table row editor",
         [&] { return editCodeRow<frmCodeRowDetail>(QStringLiteral("races"), QStringLiteral("W"), QStringLiteral("frmCodeRowDetail")); }},
        {"code-table row editor, a generated department",
         [&] {
             return editCodeRow<frmCodeRowDetail>(QStringLiteral("departments"), department,
                                                  QStringLiteral("frmCodeRowDetail"));
         }},
        {"RT workload points editor",
         [&] {
             // Row 9001 was inserted above with 5 points. Typing " 5.0" changes the cell's text
             // but not its number, so the screen has to compare values, not strings, to leave the
             // row alone. The button pressed is cmdClose, so whatever saving is done happens on
             // closing.
             return callForm<frmWorkloadPoints>(QStringLiteral("frmWorkloadPoints"), {}, [](frmWorkloadPoints& s) {
                 // The same points typed again in another form.
                 for (int r = 0; r < s.Tgrid1->rowCount(); ++r)
                     if (s.Tgrid1->item(r, 0)->text() == QLatin1String("9001"))
                         s.Tgrid1->item(r, 2)->setText(QStringLiteral(" 5.0"));
                 press(s, "cmdClose");
             });
         }},
        {"lab panel",
         [&] { return editCodeRow<frmLabPanelDetail>(QStringLiteral("labpanelsetup"), QStringLiteral("P1"), QStringLiteral("frmLabPanelDetail")); }},
        {"lab code",
         [&] {
             return editCodeRow<frmLabCodeDetails>(QStringLiteral("labcodesetup"), QStringLiteral("White count"),
                                                   QStringLiteral("frmLabCodeDetails"));
         }},
        {"code system",
         [&] {
             // No value is given, so the first listed code system is opened. The insert of 'LOINC'
             // ensures the table has a row.
             return editCodeRow<frmCodeSystemDetail>(QStringLiteral("codesystemsetup"), QVariant(),
                                                     QStringLiteral("frmCodeSystemDetail"));
         }},
        {"patient resource",
         [&] {
             // The mode and the rule's key are globals read by the screen, so both are set before
             // it is opened.
             gFindMode = QStringLiteral("edit");
             gPatientResourceRuleID = 1;
             bool shown = false;
             scriptedUi().onShow(QStringLiteral("frmPtResourceRules"), [&](QDialog& d) {
                 shown = true;
                 press(d, "cmdApply");
                 return 0;
             });
             // The name is dispatched in lower case while the handler is registered in mixed case.
             // callForm uses one spelling for both, which is why this case does its own
             // registration.
             Call_Form(QStringLiteral("frmptresourcerules"), false, {}, zeroDateTime(), QStringLiteral("PatientResources"));
             return shown;
         }},
        {"data ranges",
         [&] {
             // Picking the table is part of what is checked: the ranges were stored during
             // preparation, so this second pick must not write them again.
             frmDataRanges ranges;
             ranges.cmbTables->setCurrentIndex(ranges.cmbTables->findText(QStringLiteral("CBC")));
             ranges.cmbTables_Click();
             const int row = ranges.grdColumns->findRow(2, QStringLiteral("WBC"));
             if (row < 0) return false;
             ranges.grdColumns->setCurrentRow(row);
             bool shown = false;
             scriptedUi().onShow(QStringLiteral("frmDataRangesDetail"), [&](QDialog& d) {
                 shown = true;
                 press(d, "cmdSave");
                 return 0;
             });
             ranges.cmdEdit_Click();
             return shown;
         }},
        {"references",
         [&] {
             frmReferencesList list;
             // With no reference listed there is nothing to edit, and the case reports the screen
             // as not reached.
             if (list.grdReferences->rowCount() == 0) return false;
             list.grdReferences->setCurrentRow(0);
             bool shown = false;
             scriptedUi().onShow(QStringLiteral("frmReferencesMaintain"), [&](QDialog& d) {
                 shown = true;
                 press(d, "cmdOK");
                 return 0;
             });
             list.cmdEdit_Click();
             return shown;
         }},
        {"three-field table",
         [&] {
             // Sets the globals that describe the table to the editor, so it runs before the
             // editor is built.
             languageTableGlobals();
             FrmThreeFieldsExtended editor;
             const int row = editor.Tgrid1->findRow(0, QStringLiteral("xq"));
             if (row < 0) return false;
             // The shown texts typed again, the empty code left empty.
             editor.Tgrid1->editCell(row, 1, editor.Tgrid1->text(row, 1));
             editor.Tgrid1->editCell(row, 2, editor.Tgrid1->text(row, 2));
             // The grid's own answer is returned, so an update it turns down is reported as a
             // failure even though the screen did open.
             return editor.Tgrid1_BeforeUpdate();
         }},
        {"problem code maintenance",
         [&] {
             // The form works on the recordset named ProblemCodes, so that is filled with the one
             // record before the form loads.
             DE1().Execute(QStringLiteral("ProblemCodes"), QStringLiteral("select * from ProblemCodes where ProblemCodeID = $1"),
                           {QStringLiteral("P1")});
             gFindMode = QStringLiteral("edit");
             frmProblem s;
             s.Form_Load();
             // Apply followed by OK gives two saves in a row on the same open record; the second
             // must find nothing to write either.
             press(s, "cmdApply");
             press(s, "cmdOK");
             return true;
         }},
        {"procedure code maintenance",
         [&] {
             DE1().Execute(QStringLiteral("ProcedureCodes"),
                           QStringLiteral("select * from ProcedureCodes where ProcedureCodeID = $1"), {QStringLiteral("X1")});
             gFindMode = QStringLiteral("edit");
             frmProcedure s;
             s.Form_Load();
             press(s, "cmdOK");
             return true;
         }},
        {"note template editor",
         [&] {
             gTemplateID = 3;
             OpenEditorRecordsets(3);
             OpenTemplateHeader(3);
             frmTemplatesMaintain editor;
             editor.Form_Load();
             press(editor, "cmdClose");
             return true;
         }},
        {"template line comments",
         [&] {
             gCommentsTemplateLineID = 5;
             gCommentsNoteLineCodeID = QStringLiteral("RESP");
             gCommentsNoteLineDescription = QStringLiteral("Respiratory");
             Prepare_Template_Comments();
             frmTemplatesComments s;
             s.Form_Load();
             press(s, "cmdOK");
             return true;
         }},
        {"maintain PE comments",
         [&] {
             // Selects the comment type; one stored comment of type 'Tone' belongs to the current
             // user.
             gCommentType = QStringLiteral("Tone");
             frmMaintainComments s;
             s.Form_Load();
             press(s, "cmdOK");
             return true;
         }},
        {"signature lines",
         [&] {
             frmNoteMiscLines s;
             s.Form_Load();
             press(s, "cmdOK");
             return true;
         }},
        {"data extract definition",
         [&] {
             gFindMode = QStringLiteral("edit");
             gDataExtractID = 3;
             return callForm<frmDataExtract>(QStringLiteral("frmDataExtract"), QStringLiteral("DataExtract"),
                                             [](frmDataExtract& s) { press(s, "cmdOK"); }, zeroDateTime());
         }},
        {"reminder rule header and its conditions",
         [&] {
             // Rule 4 has one stored condition, so the conditions screen opens on a row that could
             // be rewritten by mistake.
             gFindMode = QStringLiteral("edit");
             gTaskReminderRuleID = 4;
             bool parms = false;
             // The conditions screen opens from within the header screen, so its handler must be
             // waiting before the header is shown.
             scriptedUi().onShow(QStringLiteral("frmRuleParms"), [&](QDialog& d) {
                 parms = true;
                 press(d, "cmdApply");
                 press(d, "cmdOK");
                 return int(QDialog::Accepted);
             });
             const bool header = callForm<frmRuleHeader>(QStringLiteral("frmRuleHeader"), QStringLiteral("ReminderGenRules"),
                                                         [](frmRuleHeader& s) {
                                                             press(s, "cmdApply");
                                                             // Called as a method because it takes an index. The
                                                             // header is applied first, the conditions are saved
                                                             // while it is still open, and then it is saved once
                                                             // more with OK.
                                                             s.cmdParams_Click(0);
                                                             press(s, "cmdOK");
                                                         });
             // Both screens must have appeared; a header that saved without opening its conditions
             // counts as not reached.
             return header && parms;
         }},
        {"procedure text",
         [&] {
             // The stored text belongs to one user, so the mode for all users is off before the
             // row is prepared.
             gAllUsersMode = false;
             gProcedureCodeForText = QStringLiteral("X1");
             Prepare_Procedure_Text_Row();
             frmProcedureText s;
             s.Form_Load();
             press(s, "cmdOK");
             return true;
         }},
        {"sign-out sheet comments",
         [&] {
             // This screen works on the open patient, not on the two chart globals alone. The
             // patient is closed again at the end so that the following chart cases do not start
             // with it open.
             PatientContext().OpenPatient(patient, QStringLiteral("test"));
             bool shown = false;
             scriptedUi().onShow(QStringLiteral("frmSignoutSheetComments"), [&](QDialog& d) {
                 shown = true;
                 press(d, "cmdSave");
                 return 0;
             });
             frmSignoutSheetComments s;
             s.Open({makeDateTime(QDate(2026, 2, 28))});
             PatientContext().ClosePatient();
             return shown;
         }},
        // The record screens of the chart.
        {"birth record",
         [&] {
             return chartScreen<BirthRecordDialog>(QStringLiteral("BirthRecordDialog"), patient, admit,
                                                   [](BirthRecordDialog& s) { s.cmdSave->click(); });
         }},
        {"Change Admission",
         [&] {
             return chartScreen<QDialog>(QStringLiteral("frmAdmissionChange"), patient, admit,
                                         [](QDialog& s) { press(s, "cmdSave"); });
         }},
        {"Change Admission in Full",
         [&] {
             return chartScreen<QDialog>(QStringLiteral("frmAdmissionUpdate"), patient, admit,
                                         [](QDialog& s) { press(s, "cmdSave"); });
         }},
        {"department stays",
         [&] {
             return chartScreen<QDialog>(QStringLiteral("frmDepartmentStays"), patient, admit,
                                         [](QDialog& s) { press(s, "cmdSaveStay"); });
         }},
        {"hospital discharge",
         [&] {
             // Uses the infant already discharged, so pressing cmdDischarge saves the stored
             // discharge again. On the open stay the same button would be a real change.
             return chartScreen<QDialog>(QStringLiteral("frmHospitalDischarge"), gone, goneAdmit,
                                         [](QDialog& s) { press(s, "cmdDischarge"); });
         }},
    };
    // Every row written from now on is noted, whatever session writes it.
    test::noteEveryWrite(cn());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        scriptedUi().reset();
        gErrDescription.clear();
        // The returned list is dropped on purpose: the call clears what has been noted so far, so
        // the one after the save lists this case's writes alone.
        test::writtenTables(cn());
        // Read just before the save, so audit rows left by earlier cases are not counted against
        // this one.
        const qint64 audit = lastAudit();
        // EXPECT, not ASSERT, is used from here on, so one failing screen does not keep the rest
        // from being tried. This check also stops a case from passing merely because its screen
        // never opened.
        EXPECT_TRUE(c.save()) << "the screen was not reached";
        // Comparing the joined names with an empty text, and not just a count with zero, makes a
        // failure print the tables that were written.
        EXPECT_EQ(test::writtenTables(cn()).join(u' ').toStdString(), "") << "rows written";
        EXPECT_EQ(auditsSince(audit).join(u'\n').toStdString(), "");
        // Any message at all fails the case, with one exception: in the run with every shape, a
        // text containing one of the two range phrases is accepted. The checks above still apply
        // to that case, so a refusal must not have written anything.
        QStringList shown;
        for (const auto& m : scriptedUi().messages) shown << m.text;
        EXPECT_EQ(gErrDescription, QString()) << gErrProcedure.toStdString();
        // Already reported by the line above; clearing it keeps TearDown from reporting the last
        // case's error twice.
        gErrDescription.clear();
        // A screen that refuses to save says so; nothing is said of a save that changed nothing. Numbers of
        // every shape include some a screen refuses to save (a birth weight of 1e15): told, and nothing written.
        for (const QString& text : shown)
            EXPECT_TRUE(everyShape && (text.contains(QLatin1String("out of range")) ||
                                       text.contains(QLatin1String("must be between"))))
                << text.toStdString();
    }
}

TEST_F(UntouchedSaves, AStoredRecordSavedWithoutAnEditWritesNoRowStampsAndAuditRowsIncluded) {
    // The plain run, with texts and numbers as the generator and the inserts stored them. If it
    // fails together with the others, look here first, as the cause is then not the shape of the
    // data.
    saveEveryScreenUntouched(false);
}

TEST_F(UntouchedSaves, StoredTextsWithAnyLineBreaksAreLeftAsStoredByAnUntouchedSave) {
    // Only the texts are changed; numbers stay as generated.
    saveEveryScreenUntouched(true);
}

TEST_F(UntouchedSaves, StoredNumbersWithMoreDigitsThanShownAreLeftAsStoredByAnUntouchedSave) {
    // The number changes are made in separate runs, because the shapes would overwrite the extra
    // digits if both were switched on.
    saveEveryScreenUntouched(false, true);
}

// Huge, tiny and negative numbers and numbers beyond 15 digits, as an
// interface or SQL may store them: an untouched save leaves them as stored.
TEST_F(UntouchedSaves, StoredNumbersOfEveryShapeAreLeftAsStoredByAnUntouchedSave) {
    // The one run in which a screen may answer with a range message instead of staying silent.
    saveEveryScreenUntouched(false, false, true);
}

} // namespace
} // namespace tavrel

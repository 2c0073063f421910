/*
 * Drives the rule parameter grid and its pickers against a test database, then checks the stored
 * rows, the audit rows and the messages shown. A test chooses the kind of set and its owner
 * through global variables, loads the screen, edits cells by row and column, and applies, so the
 * globals have to be set before the load. Dialogs that would wait for a user are answered by
 * handlers registered beforehand with scriptedUi(), and their messages collect there until it is
 * reset. Reloading a set in a new screen shows what was really saved. The last fixture goes
 * through the rule header screen as well and ends with an admission that must produce a reminder.
 */
#include "RuleEventHarness.h"
#include "support/FakeInterop.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DataBoundControls.h"
#include "core/DataGrid.h"
#include "core/DialogGlobals.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/frmComboSelect.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "notes/BoundGrid.h"
#include "patients/frmMedStaffFindID.h"
#include "rules/registerRules.h"
#include "rules/setup/frmFieldSelect.h"
#include "rules/setup/frmRuleHeader.h"
#include "rules/setup/frmRuleParms.h"
#include "rules/setup/frmRuleParmsList.h"
#include "rules/setup/modRuleFieldCatalogue.h"
#include "shell/modCallForms.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace tavrel;
using test::scriptedUi;

namespace {

// Column numbers passed to editCell and grdRuleParms_ButtonClick. Their order has to match the
// grid's columns: kValue1 is 2, and the last test finds the header "Value 1" at index 2.
enum { kField, kOperator, kValue1, kValue2 };

// The condition rows of one set as the grid edits them.
struct Condition {
    QString field;
    QString op;
    QString value1;
    // The default lets a condition with one value be written with three strings. Empty means "not
    // typed", so add() leaves the cell alone.
    QString value2 = {};
};

// Gives each test one site, one user and three owners to hang conditions on: a reminder rule, an
// extract and a patient resource. The pickers' fixture below builds on it.
class RuleParmsTest : public test::DbTest {
protected:
    // The base set-up has to come first, because the inserts below need its database. The globals
    // are assigned again for each test since their values would otherwise carry over from the test
    // before in the same process.
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        gSecurityLevel = 3;
        // Auditing is switched off on purpose: the first test still expects audit rows for a saved
        // set.
        gAuditTrailOn = false;
        // Has to equal the key of the A1 rule inserted below. Together with event number 1 it
        // identifies the set that a screen of kind "admit" reads and replaces.
        gTaskReminderRuleID = 4;
        gRuleParmsKind = QStringLiteral("admit");
        gRuleParmsEventNumber = 1;
        gDataPointName.clear();
        // The rules whose conditions the tests edit: reminder rule 4 (and another site's 1), extract 2's
        // infant selection and patient resource 6.
        execute(QStringLiteral("insert into TaskReminderRules (TaskReminderRuleID, OrgID) values (4, 'A1'), (1, 'B2')"));
        // gDataExtractID and gPatientResourceRuleID are not set here, so a test that saves one of
        // these sets points the global at 2 or 6 itself.
        execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID) values (2, 'A1')"));
        execute(QStringLiteral("insert into PatientResources (PatientResourceRuleID, OrgID) values (6, 'A1')"));
    }

    // Calls Form_Load directly instead of showing the window. Kind, owner, event number and
    // security level must be set by then. A new screen is built on each call, so a second load()
    // sees the stored rows and not the edits of an earlier screen.
    std::unique_ptr<frmRuleParms> load() {
        auto screen = std::make_unique<frmRuleParms>();
        screen->Form_Load();
        return screen;
    }
    // Adds the rows as a user would: pick the field, the operator, type the values.
    static void add(frmRuleParms& s, const std::vector<Condition>& rows) {
        // The order of the edits matters. A new field clears the operator, and a new operator can
        // rewrite or clear the values, so typing the values first would lose them.
        for (const Condition& c : rows) {
            s.cmdAdd_Click();
            // cmdAdd_Click appends, so the new row is the last one. With one condition already
            // present the count becomes 2 and the edits go to row 1, counted from zero.
            const int row = int(s.rows().RecordCount()) - 1;
            s.grdRuleParms->editCell(row, kField, c.field);
            s.grdRuleParms->editCell(row, kOperator, c.op);
            // Value 1 is edited even when the text is empty. After "in" the cell reports itself
            // locked, yet editCell still puts the text in, which is how the tests enter a whole
            // list such as ('F','M') without the picker.
            s.grdRuleParms->editCell(row, kValue1, c.value1);
            if (!c.value2.isEmpty()) s.grdRuleParms->editCell(row, kValue2, c.value2);
        }
    }
    // Returns the table's rows as text in SortOrder, whoever owns them. concat_ws skips nulls, so
    // a condition with no second value reads "BirthWeight|<|1500|1" and a connector row, which has
    // neither operator nor values, reads "AND|4".
    QStringList stored(const QString& table = QStringLiteral("TaskReminderRuleParameters")) {
        PgResult rows = cn().exec(QStringLiteral("select concat_ws('|', MyField, MyOperator, Value1, Value2, SortOrder) "
                                                 "from %1 order by SortOrder")
                                      .arg(table));
        QStringList out;
        for (int i = 0; i < rows.rows(); ++i) out << rows.text(i, 0);
        return out;
    }
    // The texts shown since the last reset of scriptedUi(), in order. Comparing the whole list
    // also catches a message too many.
    QStringList messages() {
        QStringList texts;
        for (const auto& m : scriptedUi().messages) texts << m.text;
        return texts;
    }
};

// Follows one set through a first save, a repeated save, a change of connector with a deletion,
// and a reduction to a single condition. Each stage starts from what the previous one stored.
TEST_F(RuleParmsTest, ASetIsReplacedWholeWithItsConnectorAndAuditRows) {
    {
        auto s = load();
        // An empty set starts with the first option, which is stored as AND; the second option is
        // stored as OR.
        EXPECT_TRUE(s->optFulfill[0]->isChecked());
        add(*s, {{QStringLiteral("BirthWeight"), QStringLiteral("<"), QStringLiteral("1500")},
                 {QStringLiteral("GenderCodeID"), QStringLiteral("in"), QStringLiteral("('F','M')")},
                 {QStringLiteral("AdmitDayOfLife"), QStringLiteral("range"), QStringLiteral("0"), QStringLiteral("3")}});
        s->cmdApply_Click();
        s->cmdApply_Click();   // a second save of the same set writes nothing
    }
    EXPECT_TRUE(scriptedUi().messages.empty()) << messages().join(u'|').toStdString();
    // Three conditions make four rows. The connector is a row of its own with the word in MyField,
    // and its SortOrder is one past the last condition, here 4.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("BirthWeight|<|1500|1"), QStringLiteral("GenderCodeID|in|('F','M')|2"),
                                     QStringLiteral("AdmitDayOfLife|range|0|3|3"), QStringLiteral("AND|4")}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TaskReminderRuleParameters where OrgID = 'A1' and "
                                    "TaskReminderRuleID = 4 and EventNumber = 1")).toInt(), 4);
    // Audited whatever the audit settings say: 4 inserts, and nothing for the unchanged second save.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'Ins'")).toInt(), 4);
    // Had the second Apply deleted the set and written it again, four deletions would be counted
    // here.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'Del'")).toInt(), 0);
    // The key literal ends with a space, which is part of the expected text. Sorting by MyKey
    // picks the first audit row, and that one belongs to parameter key 1.
    EXPECT_EQ(scalar(QStringLiteral("select TableKeyLiterals from AuditTrail order by MyKey limit 1")).toString(),
              QStringLiteral("TaskReminderRuleParameterID: 1 "));

    auto again = load();
    // Three and not four: the connector row is turned back into the option buttons and does not
    // appear as a condition.
    EXPECT_EQ(again->rows().RecordCount(), 3);
    again->optFulfill[1]->setChecked(true);
    // The deletion works on the current record, so the position decides which condition goes, here
    // BirthWeight.
    again->rows().MoveFirst();
    again->cmdDelete_Click();   // unanswered: Yes
    again->cmdOK_Click();
    // The remaining conditions are numbered again from 1, and the connector moves from 4 to 3 and
    // now reads OR.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("GenderCodeID|in|('F','M')|1"),
                                     QStringLiteral("AdmitDayOfLife|range|0|3|2"), QStringLiteral("OR|3")}));

    auto single = load();
    // The option is read back from the stored OR row.
    EXPECT_TRUE(single->optFulfill[1]->isChecked());
    single->rows().MoveFirst();
    single->cmdDelete_Click();
    single->cmdApply_Click();
    // One condition has nothing to be joined to, so no connector row is written.
    EXPECT_EQ(stored(), QStringList{QStringLiteral("AdmitDayOfLife|range|0|3|1")});
}

// Runs the validation alone, without saving, on one bad or borderline row at a time. Each case
// expects at most one message, the first that applies.
TEST_F(RuleParmsTest, RowValidationStopsAtTheFirstBrokenRule) {
    struct Case {
        Condition row;
        const char* message;   // empty: passes
        // The tests for a completed general task use the kind "rule"; the other cases use
        // "extract".
        const char* kind = "extract";
    };
    // The cases come in pairs around a limit. For a range, 1500 to 1000 is refused while 1000 to
    // 1000 passes, so equal bounds are allowed. 1234567890 has ten digits, one over the limit of
    // nine. With both values blank the range message appears, but with just Value 1 blank that
    // value is named. Dates run from 01/01/1900 to 12/31/2099 with both ends included, so
    // 12/31/1899 and 01/01/2100 fail.
    const std::vector<Case> cases = {
        {{QString(), QStringLiteral("="), QStringLiteral("1")}, "Field name is required."},
        {{QStringLiteral("BirthWeight"), QString(), QStringLiteral("1")}, "Operator is required."},
        {{QStringLiteral("BirthWeight"), QStringLiteral("range"), QString()},
         "If you are entering a range of values you must enter Value 1 and Value 2"},
        {{QStringLiteral("BirthWeight"), QStringLiteral("range"), QString(), QStringLiteral("5")}, "Value 1 must be entered."},
        {{QStringLiteral("BirthWeight"), QStringLiteral("range"), QStringLiteral("1500"), QStringLiteral("1000")},
         "Value 2 cannot be less than Value 1 for a range"},
        {{QStringLiteral("BirthWeight"), QStringLiteral("range"), QStringLiteral("1000"), QStringLiteral("1000")}, ""},
        {{QStringLiteral("BirthWeight"), QStringLiteral("<"), QStringLiteral("heavy")}, "Value 1 must be a number."},
        {{QStringLiteral("BirthWeight"), QStringLiteral("range"), QStringLiteral("1"), QStringLiteral("x")},
         "Value 2 must be a number."},
        {{QStringLiteral("BirthWeight"), QStringLiteral("range"), QStringLiteral("1"), QStringLiteral("1234567890")},
         "Value 2 cannot exceed 9 characters"},
        {{QStringLiteral("Hearing.Complete"), QStringLiteral("Complete"), QStringLiteral("x")},
         "You can not enter a value for Value 1 or Value 2 if you are checking to see if a general task is complete.",
         "rule"},
        {{QStringLiteral("Hearing.Complete"), QStringLiteral("Complete"), QString()}, "", "rule"},
        {{QStringLiteral("AdmitDate"), QStringLiteral("="), QStringLiteral("soon")}, "Value 1 must be a valid date."},
        {{QStringLiteral("DischargeDate"), QStringLiteral("None/Today"), QString()}, ""},
        // A date range's upper bound needs ten characters.
        {{QStringLiteral("AdmitDate"), QStringLiteral("range"), QStringLiteral("1/1/2007"), QStringLiteral("12/31/2007")}, ""},
        {{QStringLiteral("AdmitDate"), QStringLiteral("range"), QStringLiteral("1/1/2007"), QStringLiteral("12/31/20071")},
         "Value 2 must be a valid date."},
        // The range of every date box.
        {{QStringLiteral("AdmitDate"), QStringLiteral("="), QStringLiteral("12/31/1899")}, "Value 1 must be a valid date."},
        {{QStringLiteral("AdmitDate"), QStringLiteral("range"), QStringLiteral("01/01/1900"), QStringLiteral("12/31/2099")},
         ""},
        {{QStringLiteral("AdmitDate"), QStringLiteral("range"), QStringLiteral("01/01/1900"), QStringLiteral("01/01/2100")},
         "Value 2 must be a valid date."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.field.toStdString() + " " + c.row.op.toStdString() + " " + c.row.value1.toStdString());
        // Messages pile up across the loop, so without the reset a later case would be compared
        // with the texts of earlier ones as well.
        scriptedUi().reset();
        gRuleParmsKind = QString::fromLatin1(c.kind);
        auto s = load();
        // A valid condition goes in front of the one under test. It shows that validation gets
        // past a good row and lets the position check below tell the rows apart.
        add(*s, {{QStringLiteral("BirthWeight"), QStringLiteral(">"), QStringLiteral("500")}, c.row});
        s->Validate_Data();
        const QString expected = QString::fromLatin1(c.message);
        EXPECT_EQ(s->validationFailed(), !expected.isEmpty());
        EXPECT_EQ(messages(), expected.isEmpty() ? QStringList() : QStringList{expected});
        if (!expected.isEmpty()) {
            // Validation leaves the recordset on the offending row. AbsolutePosition counts from
            // 1, so the second row is 2.
            EXPECT_EQ(s->rows().AbsolutePosition(), 2);
        }
    }
}

// Checks how a custom field written as table.column gets its type from the database, and how that
// type decides the operators and the values accepted.
TEST_F(RuleParmsTest, CustomFieldsTakeTheirColumnsTypeFromTheCatalogue) {
    // Supplies a true boolean column to look up. The Bili flag below is reported as "int" but is
    // still limited to "=", so the two cases cover different routes to the same operator list.
    execute(QStringLiteral("create table RuleFlags (OrgID citext, Flag boolean, Note varchar(20))"));
    struct Case {
        const char* field;
        const char* type;
        QStringList operators;
    };
    const QStringList numbers = {QStringLiteral("="), QStringLiteral("range"), QStringLiteral(">"), QStringLiteral(">="),
                                 QStringLiteral("<"), QStringLiteral("<="), QStringLiteral("<>")};
    // The lookup ignores case, as the lower-case Bili flag shows. A name that matches no column
    // gets an empty type and the widest list, the seven numeric operators plus "in". The name with
    // a quote in it must be treated as just another unknown column.
    const std::vector<Case> cases = {
        {"Bili.Total", "float", numbers},
        // A flag column offered as True or False.
        {"bili.underphototherapynow", "int", {QStringLiteral("=")}},
        {"Bili.OrgID", "varchar", {QStringLiteral("="), QStringLiteral("in")}},
        {"RuleFlags.Flag", "bit", {QStringLiteral("=")}},
        {"Bili.DataDate", "datetime", numbers + QStringList{QStringLiteral("in")}},
        {"Bili.NoSuchColumn", "", numbers + QStringList{QStringLiteral("in")}},
        {"Bili'; drop table Bili; --.x", "", numbers + QStringList{QStringLiteral("in")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(DetermineFieldType(QString::fromLatin1(c.field)), QString::fromLatin1(c.type));
        // The second argument marks the field as custom, which sends it through the column's type
        // and not through the fixed catalogue names.
        EXPECT_EQ(OperatorsFor(QString::fromLatin1(c.field), true).operators, c.operators);
    }
    // This query would fail if looking up the odd name above had dropped the table.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Bili")).toInt(), 0);

    gRuleParmsKind = QStringLiteral("patientresources");
    // For a flag the words True and False are accepted whatever their case and with blanks around
    // them, but a 1 is refused.
    for (const auto& [value, failing] : std::vector<std::pair<QString, bool>>{{QStringLiteral(" TRUE "), false},
                                                                             {QStringLiteral("1"), true}}) {
        scriptedUi().reset();
        auto s = load();
        add(*s, {{QStringLiteral("RuleFlags.Flag"), QStringLiteral("="), value}});
        s->rows().MoveFirst();
        // Set by hand because the field name was typed into the cell and not picked in the field
        // chooser. It applies to the current record, hence the MoveFirst before it.
        s->rows()["IsCustomField"] = true;
        s->Validate_Data();
        EXPECT_EQ(s->validationFailed(), failing) << value.toStdString();
        if (failing) {
            EXPECT_EQ(messages(), QStringList{QStringLiteral("Value 1 must either be True or False")});
        }
    }
}

// Covers the fixed catalogue: which fields a kind of event offers, in which order, and which
// operators go with a field that is not custom.
TEST_F(RuleParmsTest, EachKindOffersItsFieldsAndEachFieldItsOperators) {
    // The task types are chosen to differ in one respect each: an ordinary type, "Score Tree", no
    // type, and the same words in lower case.
    execute(QStringLiteral("insert into TaskCodes (TaskCodeID, TaskDescription, TaskType) values "
                           "('EYE', 'Eye exam', 'Exam'), ('HUS', 'Head ultrasound', 'Score Tree'), "
                           "('CAR', 'Car seat', null), ('ZED', 'Zinc', 'score tree')"));
    execute(QStringLiteral("insert into TaskResultCodes (TaskCodeID, TaskResultCodeID, TaskResultDescription, SortOrder) "
                           "values ('EYE', 1, 'Normal', 1), ('HUS', 1, 'Normal', 1), ('CAR', 1, 'Pass', 1), "
                           "('ZED', 1, 'Low', 1)"));
    // Every task offers Complete, but not every task offers its result, although all four have
    // result codes. HUS is left out as a "Score Tree" and CAR because its type is null, while ZED
    // keeps its result because the type is compared with its exact case. Where both exist, the
    // result comes before Complete.
    const QStringList tasks = {QStringLiteral("CAR.Complete"), QStringLiteral("EYE.TaskResult"),
                               QStringLiteral("EYE.Complete"), QStringLiteral("HUS.Complete"),
                               QStringLiteral("ZED.TaskResult"), QStringLiteral("ZED.Complete")};
    const auto ids = [](const std::vector<RuleFieldEntry>& list) {
        QStringList out;
        for (const RuleFieldEntry& e : list) out << e.value;
        return out;
    };
    EXPECT_EQ(ids(RuleFieldList(QStringLiteral("general"))), tasks);
    EXPECT_EQ(RuleFieldList(QStringLiteral("general"))[1].text, QStringLiteral("Eye exam Result"));
    // The kind is matched without regard to case, and admit and admit1st share one list.
    EXPECT_EQ(ids(RuleFieldList(QStringLiteral("ADMIT"))), ids(RuleFieldList(QStringLiteral("admit1st"))));
    EXPECT_EQ(ids(RuleFieldList(QStringLiteral("admit"))).mid(0, 3),
              (QStringList{QStringLiteral("BirthWeight"), QStringLiteral("GestationalAgeWeeks"), QStringLiteral("Weight")}));
    EXPECT_EQ(ids(RuleFieldList(QStringLiteral("diagonsetdol"))), ids(RuleFieldList(QStringLiteral("diag"))));
    EXPECT_EQ(ids(RuleFieldList(QStringLiteral("weight"))), QStringList{QStringLiteral("weight")});
    const QStringList rule = ids(RuleFieldList(QStringLiteral("rule")));
    // The kind "rule" has 23 fixed fields followed by the tasks, so with the six task entries
    // above it has 29. A field added to the catalogue changes both this number and the mid(23)
    // below.
    EXPECT_EQ(rule.size(), 23 + tasks.size());
    EXPECT_EQ(rule.first(), QStringLiteral("CurrentO2Mode"));
    EXPECT_EQ(rule.mid(23), tasks);
    const std::vector<RuleFieldEntry> resources = RuleFieldList(QStringLiteral("patientresources"));
    EXPECT_EQ(resources[1].text, QStringLiteral("Create Custom Field..."));
    // Two entries come on top of the 29 of "rule", which makes 31. The second of them is the one
    // that opens the field chooser.
    EXPECT_EQ(resources.size(), size_t(2 + rule.size()));
    // For the kind "datapoint" the second argument selects the list. An unfamiliar data point or
    // kind gives an empty list and not an error.
    EXPECT_EQ(ids(RuleFieldList(QStringLiteral("datapoint"), QStringLiteral("DiagOnsetDOL"))),
              (QStringList{QStringLiteral("DiagnosisCodeClassifierID"), QStringLiteral("ProblemCodeID")}));
    EXPECT_TRUE(RuleFieldList(QStringLiteral("datapoint"), QStringLiteral("diag")).empty());
    EXPECT_TRUE(RuleFieldList(QStringLiteral("nosuchevent")).empty());

    const QStringList numbers = {QStringLiteral("="), QStringLiteral("range"), QStringLiteral(">"), QStringLiteral(">="),
                                 QStringLiteral("<"), QStringLiteral("<="), QStringLiteral("<>")};
    struct Case {
        const char* field;
        QStringList operators;
    };
    // Unlike custom columns, catalogue names must match in case, so "birthweight" gets no
    // operators. The part after the dot must match in full too: NotTaskResult is not taken for
    // TaskResult. "None/Today" belongs to DischargeDate and not to AdmitDate.
    const std::vector<Case> cases = {
        {"BirthWeight", numbers},
        {"DischargeDate", numbers + QStringList{QStringLiteral("None/Today")}},
        {"AdmitDate", numbers},
        {"EYE.TaskResult", {QStringLiteral("="), QStringLiteral("in")}},
        {"EYE.NotTaskResult", {}},
        {"EYE.Complete", {QStringLiteral("Complete")}},
        {"O2ExceedsValue1ForGT2hours", {QStringLiteral("=")}},
        {"DoctorIDPediatrician", {QStringLiteral("=")}},
        {"TempEnvID", {QStringLiteral("="), QStringLiteral("in")}},
        {"birthweight", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(OperatorsFor(QString::fromLatin1(c.field), false).operators, c.operators) << c.field;
}

// Walks a single row through several fields and operators to show what each change does to the
// cells after it: convert, clear, lock or unlock.
TEST_F(RuleParmsTest, ChoosingAnOperatorReshapesTheValueCells) {
    auto s = load();
    add(*s, {{QStringLiteral("GenderCodeID"), QStringLiteral("="), QStringLiteral("F")}});
    // Going from "=" to "in" keeps the value by turning it into a list of one, F into ('F'). The
    // cell is then locked because the list is meant to be edited through its own screen.
    s->grdRuleParms->editCell(0, kOperator, QStringLiteral("in"));
    EXPECT_EQ(s->rows()["Value1"].toString(), QStringLiteral("('F')"));
    EXPECT_TRUE(s->value1Locked());
    s->grdRuleParms->editCell(0, kOperator, QStringLiteral("="));
    // The way back does not unwrap the list: a list may hold several codes, so the value is
    // cleared.
    EXPECT_TRUE(s->rows()["Value1"].isNull());

    s->grdRuleParms->editCell(0, kField, QStringLiteral("DischargeDate"));
    // The operators depend on the field, so a new field drops the one chosen before.
    EXPECT_TRUE(s->rows()["MyOperator"].isNull());
    EXPECT_EQ(s->operatorList().last(), QStringLiteral("None/Today"));
    s->grdRuleParms->editCell(0, kOperator, QStringLiteral("range"));
    s->grdRuleParms->editCell(0, kValue1, QStringLiteral("1/1/2007"));
    s->grdRuleParms->editCell(0, kValue2, QStringLiteral("2/1/2007"));
    // Works out the state of the second value again for the current operator. A range needs both
    // values, so the cell must be open.
    s->SetupCol2Values();
    EXPECT_FALSE(s->value2Locked());
    s->grdRuleParms->editCell(0, kOperator, QStringLiteral("None/Today"));
    // "None/Today" takes no values. Dates left over from the range would be saved with it, so both
    // cells are emptied and locked.
    EXPECT_TRUE(s->rows()["Value1"].isNull());
    EXPECT_TRUE(s->rows()["Value2"].isNull());
    EXPECT_TRUE(s->value1Locked());
    EXPECT_TRUE(s->value2Locked());
}

// Environment codes are shown as codes but stored as the numeric keys of NursingFlowSheetCodes.
// The test goes both ways, includes an inactive code, and then tries a code that has no key.
TEST_F(RuleParmsTest, EnvironmentCodesAreStoredAsTheirKeysAndRetiredOnesStillShow) {
    execute(QStringLiteral("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription, "
                           "Active) values (12, 'TempEnv', 'ISO', 'Isolette', 1), (15, 'TempEnv', 'RW', 'Radiant warmer', "
                           "1), (16, 'TempEnv', 'OLD', 'Old crib', 0)"));
    gRuleParmsKind = QStringLiteral("env");
    {
        auto s = load();
        add(*s, {{QStringLiteral("TempEnvID"), QStringLiteral("in"), QStringLiteral("('ISO','RW')")},
                 {QStringLiteral("TempEnvID"), QStringLiteral("="), QStringLiteral("OLD")}});
        s->cmdApply_Click();
    }
    // The quoted list ('ISO','RW') becomes (12,15) without quotes. OLD becomes 16 although it is
    // inactive, so an existing rule can still be saved after its code is retired.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("TempEnvID|in|(12,15)|1"), QStringLiteral("TempEnvID|=|16|2"),
                                     QStringLiteral("AND|3")}));
    auto again = load();
    again->rows().MoveFirst();
    // Loading does the reverse, (12,15) back to ('ISO','RW'), so the user does not see the keys.
    EXPECT_EQ(again->rows()["Value1"].toString(), QStringLiteral("('ISO','RW')"));
    again->rows().MoveNext();
    EXPECT_EQ(again->rows()["Value1"].toString(), QStringLiteral("OLD"));
    again->grdRuleParms->editCell(1, kValue1, QStringLiteral("GONE"));
    again->cmdApply_Click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Could not find GONE in NursingFlowsheetCodes.")});
    EXPECT_FALSE(cn().inTransaction());
    // The two conditions and their connector are still there: a code that cannot be translated
    // stops the save without removing the old set.
    EXPECT_EQ(stored().size(), 3);

    // Extract sets keep the codes as typed.
    gRuleParmsKind = QStringLiteral("extract");
    gDataExtractID = 2;
    auto extract = load();
    EXPECT_EQ(extract->windowTitle(), QStringLiteral("Infant Selection Rule Parameters"));
    add(*extract, {{QStringLiteral("GenderCodeID"), QStringLiteral("="), QStringLiteral("F")}});
    extract->cmdApply_Click();
    // Extract conditions go to a table of their own, with F stored just as it was typed.
    EXPECT_EQ(stored(QStringLiteral("DataExtractRuleParameters")), QStringList{QStringLiteral("GenderCodeID|=|F|1")});
}

// A screen left open on a rule, an extract's selection or a resource while
// another workstation deletes it and then makes a new one: the new one takes
// a key no row ever had, and the stale screen's Apply stores nothing in it.
TEST_F(RuleParmsTest, AStaleSetAfterItsOwnersDeleteAndANewOnesCreationStoresNothing) {
    // Names, for each kind of set, the owner's table and key column, the table of its conditions,
    // the global holding the open owner's key, and the word the message uses for the owner. Going
    // through a pointer to the global lets one loop handle the three kinds.
    const struct {
        const char* kind;
        const char* owners;
        const char* key;
        const char* rows;
        std::int32_t* global;
        const char* noun;
    } cases[] = {
        {"admit", "TaskReminderRules", "TaskReminderRuleID", "TaskReminderRuleParameters", &gTaskReminderRuleID,
         "rule"},
        {"extract", "DataExtracts", "DataExtractID", "DataExtractRuleParameters", &gDataExtractID, "extract"},
        {"patientresources", "PatientResources", "PatientResourceRuleID", "PatientResourceParmRules",
         &gPatientResourceRuleID, "patient resource"},
    };
    // A second connection, so that the deletion and the new owner come from outside the session
    // the screen uses.
    auto other = otherWorkstation();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString owners = QString::fromLatin1(c.owners);
        const QString key = QString::fromLatin1(c.key);
        // Owners 7 to 9 stored as an older program stored them, by the largest + 1.
        execute(QStringLiteral("insert into %1 (%2, OrgID) values (7, 'A1'), (8, 'A1'), (9, 'A1')").arg(owners, key));
        gRuleParmsKind = QString::fromLatin1(c.kind);
        gRuleParmsEventNumber = 1;
        *c.global = 9;
        // The screen opens while owner 9 still exists. The deletion comes after the condition is
        // entered, so just the Apply can discover it.
        auto s = load();
        add(*s, {{QStringLiteral("GenderCodeID"), QStringLiteral("="), QStringLiteral("F")}});
        other->exec(QStringLiteral("delete from %1 where %2 = 9").arg(owners, key));
        // With owner 9 gone the largest key is 8, so taking the largest plus one would hand out 9
        // again, and the stale screen would save into the new owner. The new key therefore has to
        // be above 9.
        const std::int32_t created = NewKey(*other, owners, key);
        other->exec(QStringLiteral("insert into %1 (%2, OrgID) values ($1, 'A1')").arg(owners, key), {created});
        EXPECT_GT(created, 9) << "a deleted owner's key came back";
        scriptedUi().reset();
        s->cmdApply_Click();
        EXPECT_EQ(messages(), QStringList{QStringLiteral("The %1 was deleted at another workstation.  Nothing was "
                                                         "saved.")
                                              .arg(QString::fromLatin1(c.noun))});
        // Counts the whole table and not just the new owner's rows, so a condition left under the
        // deleted key 9 would also be noticed.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(c.rows))).toInt(), 0);
        EXPECT_FALSE(cn().inTransaction());
    }
}

// Provokes a key collision in the middle of a save and checks that the old set, the new rows and
// the audit trail are undone together.
TEST_F(RuleParmsTest, ASaveThatFailsStoresNothingAndLeavesNoTransaction) {
    execute(QStringLiteral("insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, "
                           "TaskReminderRuleID, EventNumber, MyField, MyOperator, Value1, SortOrder) values "
                           "(1, 'A1', 4, 1, 'BirthWeight', '<', '900', 1)"));
    // Another workstation's row takes the key the second insert asks for.
    execute(QStringLiteral("create function rules_take_key() returns trigger language plpgsql as $$ begin "
                           "if new.TaskReminderRuleParameterID = 2 and pg_trigger_depth() = 1 then insert into "
                           "TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, TaskReminderRuleID, "
                           "EventNumber) values (2, 'B2', 1, 1); "
                           "end if; return new; end $$"));
    // The trigger inserts into its own table and so fires itself again. The test for
    // pg_trigger_depth() = 1 in the function keeps that inner insert from starting another one.
    // The inner row takes key 2 first, and the insert that fired the trigger then fails on the
    // duplicate.
    execute(QStringLiteral("create trigger rules_take_key before insert on TaskReminderRuleParameters for each row "
                           "execute function rules_take_key()"));
    auto s = load();
    // Two conditions are entered so that the save has several rows to write, as the collision
    // depends on one of them asking for key 2.
    add(*s, {{QStringLiteral("BirthWeight"), QStringLiteral("<"), QStringLiteral("1500")},
             {QStringLiteral("Weight"), QStringLiteral(">"), QStringLiteral("1000")}});
    s->cmdApply_Click();
    // A database failure is reported through the same flag as a validation error.
    EXPECT_TRUE(s->validationFailed());
    EXPECT_FALSE(cn().inTransaction());
    // The old condition is back, so its deletion was undone. The trigger's row for site B2 is gone
    // too, as it belonged to the same transaction; it would have shown up here as an extra, empty
    // entry.
    EXPECT_EQ(stored(), QStringList{QStringLiteral("BirthWeight|<|900|1")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail")).toInt(), 0);
    // An ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(QStringLiteral("Your changes were not made.")));
}

TEST_F(RuleParmsTest, BelowLevelThreeTheSetIsShownReadOnly) {
    // Has to be lowered before load(), since the buttons are set up while the form loads.
    gSecurityLevel = 2;
    gRuleParmsKind = QStringLiteral("patientresources");
    auto s = load();
    EXPECT_FALSE(s->cmdAdd->isEnabled());
    EXPECT_FALSE(s->cmdApply->isEnabled());
    EXPECT_FALSE(s->cmdOK->isEnabled());
    EXPECT_FALSE(s->cmdDelete->isEnabled());
    EXPECT_TRUE(s->cmdCancel->isEnabled());
    EXPECT_FALSE(s->grdRuleParms->editable());
    EXPECT_EQ(s->windowTitle(), QStringLiteral("Patient Resources Rule Parameters"));
    // The window is not shown in this test, so isVisible() would be false for any label.
    // isVisibleTo() tells whether the label would appear once its screen did.
    EXPECT_FALSE(s->lblEventName->isVisibleTo(s.get()));
    // The help key is the form's name, a hyphen and the window title, so changing the title
    // changes the key as well.
    EXPECT_EQ(s->helpKey(), QStringLiteral("frmRuleParms-Patient Resources Rule Parameters"));
}

// ---------------------------------------------------------------- pickers

class RuleValuePickerTest : public RuleParmsTest {
protected:
    // The existing genders are removed so that the tests can compare the offered list exactly. U
    // and H3 are inactive to show what a picker hides, and hospital A1 is the test's own site.
    void SetUp() override {
        RuleParmsTest::SetUp();
        execute(QStringLiteral("delete from GenderCodes"));
        execute(QStringLiteral("insert into GenderCodes (GenderCodeID, GenderName, active) values ('F', 'Female', 1), "
                               "('M', 'Male', 1), ('U', 'Unknown', 0)"));
        execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('A1', 'Our own', 1), "
                               "('H2', 'City', 1), ('H3', 'Closed', 0)"));
    }
    // Chooses the code in the pick-one dialog and records what it offered.
    void choose(const QString& code) {
        // Registers the answer; nothing opens yet, so choose() must be called before the click
        // that brings up the dialog. The code is captured by value because the handler runs after
        // choose() has returned.
        scriptedUi().onShow(QStringLiteral("frmComboSelect"), [this, code](QDialog& dialog) {
            auto& combo = dynamic_cast<frmComboSelect&>(dialog);
            offered.clear();
            // Records the item data, which is the code, and not the text on display.
            for (int i = 0; i < combo.cmbSelect->count(); ++i) offered << combo.cmbSelect->itemData(i).toString();
            caption = combo.windowTitle() + QStringLiteral("|") + combo.lblMessage->text() + QStringLiteral("|") +
                      combo.lblSelectLabel->text();
            // An empty code stands for the user pressing Cancel.
            if (code.isEmpty()) {
                combo.cmdCancel_Click();
            } else {
                combo.setBoundText(code);
                combo.cmdOK_Click();
            }
            // Accepted is returned after a cancel too, so the test of a cancelled choice does not
            // depend on this result.
            return int(QDialog::Accepted);
        });
    }
    QStringList offered;
    QString caption;
};

// With "=" the button opens the pick-one dialog and its choice becomes the value. With "in" it
// opens the list screen, whose Add button opens the same pick-one dialog in turn.
TEST_F(RuleValuePickerTest, EqualsPicksOneCodeAndInEditsTheList) {
    auto s = load();
    add(*s, {{QStringLiteral("GenderCodeID"), QStringLiteral("="), QString()}});
    choose(QStringLiteral("M"));
    s->grdRuleParms_ButtonClick(kValue1);
    EXPECT_EQ(s->rows()["Value1"].toString(), QStringLiteral("M"));
    // U is inactive and is not offered.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("F"), QStringLiteral("M")}));
    EXPECT_EQ(caption, QStringLiteral("Select an option|Select a gender.|Gender:"));

    choose(QString());   // cancelled: nothing changes
    s->grdRuleParms_ButtonClick(kValue1);
    EXPECT_EQ(s->rows()["Value1"].toString(), QStringLiteral("M"));

    s->grdRuleParms->editCell(0, kOperator, QStringLiteral("in"));
    EXPECT_EQ(s->rows()["Value1"].toString(), QStringLiteral("('M')"));
    // This handler answers the Add button inside the list screen, which is why both handlers must
    // be in place before the click.
    choose(QStringLiteral("F"));
    scriptedUi().onShow(QStringLiteral("frmRuleParmsList"), [](QDialog& dialog) {
        auto& list = dynamic_cast<frmRuleParmsList&>(dialog);
        EXPECT_EQ(list.ParmsType, QStringLiteral("GenderCodeID"));
        // The list starts from the row's current value, so M is already there and is shown by its
        // name in column 1.
        EXPECT_EQ(list.grdParmsList->value(0, 1).toString(), QStringLiteral("Male"));
        list.cmdAdd_Click();
        list.cmdAdd_Click();   // F again
        list.cmdClose_Click();
        return int(QDialog::Accepted);
    });
    s->grdRuleParms_ButtonClick(kValue1);
    // The new code goes after the existing one, and the second attempt to add F leaves just the
    // message behind.
    EXPECT_EQ(s->rows()["Value1"].toString(), QStringLiteral("('M','F')"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("This code is already on the list.")});
    // Once the list is taken over, the grid moves on to the next column.
    EXPECT_EQ(s->grdRuleParms->currentColumn(), kValue2);
}

TEST_F(RuleValuePickerTest, TheHospitalListLeavesOutTheSitesOwnAndOffersTwoExtras) {
    auto s = load();
    add(*s, {{QStringLiteral("HospitalIDTransferedFrom"), QStringLiteral("="), QStringLiteral("H3")}});
    choose(QStringLiteral("H2"));
    s->grdRuleParms_ButtonClick(kValue1);
    // A1 is missing because it is the site itself. H3 is closed but is still offered because it is
    // the row's present value; ANY and NONE come before the real hospitals.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("ANY"), QStringLiteral("NONE"), QStringLiteral("H2"),
                                    QStringLiteral("H3")}));
    EXPECT_EQ(s->rows()["Value1"].toString(), QStringLiteral("H2"));

    // The pediatrician list opens whatever the operator; "weight" rows have no picker.
    s->grdRuleParms->editCell(0, kField, QStringLiteral("DoctorIDPediatrician"));
    choose(QStringLiteral("NONE"));
    s->grdRuleParms_ButtonClick(kValue1);
    // Sorted so that the comparison does not depend on the order of the two entries.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("ANY"), QStringLiteral("NONE")}));
    EXPECT_EQ(s->rows()["Value1"].toString(), QStringLiteral("NONE"));
}

// Uses the list screen on its own, with the type and the list set as fields before Form_Activate
// reads them. cmdClose_Click writes the remaining codes back to RuleParmsList.
TEST_F(RuleValuePickerTest, TheListScreenDropsCodesThatNoLongerExist) {
    frmRuleParmsList list;
    list.ParmsType = QStringLiteral("gendercodeid");
    list.RuleParmsList = QStringLiteral("('F','X')");
    list.Form_Activate();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("It appears that this code was deleted: X.  It will be ignored.")});
    EXPECT_EQ(list.grdParmsList->rowCount(), 1);
    EXPECT_EQ(list.windowTitle(), QStringLiteral("Codes List"));
    EXPECT_TRUE(list.grab().save(QDir::temp().filePath(QStringLiteral("frmRuleParmsList.png"))));
    list.cndDelete_Click();
    list.cndDelete_Click();   // nothing left to delete
    list.cmdClose_Click();
    // A list emptied by the user comes back as an empty string and not as ('').
    EXPECT_EQ(list.RuleParmsList, QString());

    scriptedUi().reset();
    // A list holding one blank code counts as empty and must not be reported as a deleted code.
    list.RuleParmsList = QStringLiteral("('')");
    list.Form_Activate();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // SplitCodes and JoinCodes undo each other: the two codes A and B become ('A','B') and come
    // back as A and B.
    EXPECT_EQ(SplitCodes(QStringLiteral("('A','B')")), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(JoinCodes({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("('A','B')"));
}

// Goes from the "Create Custom Field..." entry through the chooser to the saved row. The flag
// IsCustomField has to be stored with it, since the operators and the type of such a field are
// worked out differently.
TEST_F(RuleValuePickerTest, ACustomFieldIsChosenFromTheLabColumns) {
    execute(QStringLiteral("insert into QXLColumnDescriptions (QXLTableName, QXLColumnName) values "
                           "('Bili', 'Total'), ('Bili', 'glucosemethodid'), ('CBC', 'WBC'), ('Other', 'X')"));
    gRuleParmsKind = QStringLiteral("patientresources");
    gPatientResourceRuleID = 6;
    auto s = load();
    s->cmdAdd_Click();
    QStringList tables;
    QStringList columns;
    // Capturing by reference works because the dialog runs inside the editCell call below, while
    // tables and columns still exist.
    scriptedUi().onShow(QStringLiteral("frmFieldSelect"), [&](QDialog& dialog) {
        auto& chooser = dynamic_cast<frmFieldSelect&>(dialog);
        for (int i = 0; i < chooser.cmbTableName->count(); ++i) tables << chooser.cmbTableName->itemText(i);
        chooser.cmdApply_Click();   // nothing chosen yet
        chooser.cmbTableName->setCurrentText(QStringLiteral("Bili"));
        chooser.cmdApply_Click();   // no column yet
        // The columns are read after a table is chosen because they depend on it.
        for (int i = 0; i < chooser.cmbFieldName->count(); ++i) columns << chooser.cmbFieldName->itemText(i);
        chooser.cmbFieldName->setCurrentText(QStringLiteral("Total"));
        chooser.cmdApply_Click();
        EXPECT_TRUE(chooser.grab().save(QDir::temp().filePath(QStringLiteral("frmFieldSelect.png"))));
        return int(QDialog::Accepted);
    });
    s->grdRuleParms->editCell(0, kField, QStringLiteral("Create Custom Field..."));
    tables.sort();
    // The table "Other" is not offered, and the column glucosemethodid is left out of Bili's
    // columns below.
    EXPECT_EQ(tables, (QStringList{QStringLiteral("Bili"), QStringLiteral("CBC")}));
    EXPECT_EQ(columns, QStringList{QStringLiteral("Total")});
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("A table name must be entered."),
                                       QStringLiteral("A field name must be entered.")}));
    EXPECT_EQ(s->rows()["MyField"].toString(), QStringLiteral("Bili.Total"));
    EXPECT_TRUE(s->rows()["IsCustomField"].toBool());
    // The chosen field joins the front of the screen's own field list, so the cell has an entry
    // that matches its value.
    EXPECT_EQ(s->fieldList().front().value, QStringLiteral("Bili.Total"));
    s->grdRuleParms->editCell(0, kOperator, QStringLiteral(">"));
    s->grdRuleParms->editCell(0, kValue1, QStringLiteral("12"));
    s->cmdApply_Click();
    EXPECT_EQ(scalar(QStringLiteral("select IsCustomField from PatientResourceParmRules where MyField = 'Bili.Total'"))
                  .toBool(), true);
}

// Takes two flag columns from typing to storage. They were entered without an operator, because
// the right operators are known only once the row is marked as custom.
TEST_F(RuleValuePickerTest, APatientResourcePhototherapyFlagIsSavedWithItsTrueOrFalse) {
    gRuleParmsKind = QStringLiteral("patientresources");
    gPatientResourceRuleID = 6;
    auto s = load();
    add(*s, {{QStringLiteral("Bili.UnderPhototherapyNow"), QString(), QString()},
             {QStringLiteral("Bili.PhotoTherapyAtAllToday"), QString(), QString()}});
    const QString choices[] = {QStringLiteral("True"), QStringLiteral("False")};
    for (int row = 0; row < 2; ++row) {
        // As the lab field chooser leaves a custom field.
        s->rows().MoveFirst();
        // Move is relative to the current record, so after MoveFirst row 0 stays put and row 1
        // goes to the second record.
        s->rows().Move(row);
        s->rows()["IsCustomField"] = true;
        s->grdRuleParms->goToRow(row);
        // Run again by hand because the custom flag was set after the field was typed; the list
        // drawn up before that does not take it into account.
        s->SetupOperators();
        EXPECT_EQ(s->operatorList(), QStringList{QStringLiteral("=")});
        s->grdRuleParms->editCell(row, kOperator, QStringLiteral("="));
        s->grdRuleParms_ButtonClick(kValue1);
        EXPECT_TRUE(s->rows()["Value1"].toString().isEmpty());   // the picker offers, it does not fill
        s->grdRuleParms->editCell(row, kValue1, choices[row]);
    }
    s->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty()) << messages().join(u'|').toStdString();
    // Leaves out the connector row by its MyField. Sorting by name puts PhotoTherapyAtAllToday
    // first although it was entered second, so its False is expected in row 0.
    PgResult saved = cn().exec(QStringLiteral("select concat_ws('|', MyField, MyOperator, Value1, IsCustomField) from "
                                              "PatientResourceParmRules where MyField <> 'AND' order by MyField"));
    ASSERT_EQ(saved.rows(), 2);
    EXPECT_EQ(saved.text(0, 0), QStringLiteral("Bili.PhotoTherapyAtAllToday|=|False|t"));
    EXPECT_EQ(saved.text(1, 0), QStringLiteral("Bili.UnderPhototherapyNow|=|True|t"));
}

// ---------------------------------------------------------------- end to end

class RuleBuiltOnTheScreensTest : public test::RuleEventTest {
protected:
    // Replaces the trigger events with two known ones, so that "admit" can be selected on the
    // header screen below.
    void SetUp() override {
        RuleEventTest::SetUp();
        interop = &test::FakeInterop::install();
        interop->accessLevel = 3;
        execute(QStringLiteral("delete from TriggerEventCodes"));
        execute(QStringLiteral("insert into TriggerEventCodes (TriggerEventCodeID, TriggerDescription) values "
                               "('admit', 'Admission'), ('discharge', 'Discharge')"));
    }
    // Points at the state that install() returns by reference; the fixture does not own it.
    test::FakeInteropState* interop = nullptr;
};

// The handlers are nested: Call_Form opens the header, its handler clicks the parameter button,
// and that opens the parameter screen with the other handler. Both are therefore registered before
// Call_Form.
TEST_F(RuleBuiltOnTheScreensTest, ARuleMadeOnTheScreensFiresOnAnAdmission) {
    gFindMode = QStringLiteral("add");
    // There is no rule yet, hence key 0. The queued Yes lets the header be saved first, which
    // gives the conditions a rule to belong to.
    gTaskReminderRuleID = 0;
    scriptedUi().answer(vbYes);   // save before the parameters
    scriptedUi().onShow(QStringLiteral("frmRuleParms"), [](QDialog& screen) {
        auto& parms = dynamic_cast<frmRuleParms&>(screen);
        parms.cmdAdd_Click();
        parms.grdRuleParms->editCell(0, kField, QStringLiteral("BirthWeight"));
        parms.grdRuleParms->editCell(0, kOperator, QStringLiteral("<"));
        parms.grdRuleParms->editCell(0, kValue1, QStringLiteral("1500"));
        parms.cmdAdd_Click();
        parms.grdRuleParms->editCell(1, kField, QStringLiteral("GenderCodeID"));
        parms.grdRuleParms->editCell(1, kOperator, QStringLiteral("in"));
        parms.grdRuleParms->editCell(1, kValue1, QStringLiteral("('F')"));
        parms.show();
        EXPECT_TRUE(parms.grab().save(QDir::temp().filePath(QStringLiteral("frmRuleParms.png"))));
        EXPECT_EQ(parms.grdRuleParms->horizontalHeaderItem(2)->text(), QStringLiteral("Value 1"));
        parms.cmdOK_Click();
        return int(QDialog::Accepted);
    });
    scriptedUi().onShow(QStringLiteral("frmRuleHeader"), [](QDialog& screen) {
        auto& header = dynamic_cast<frmRuleHeader&>(screen);
        header.txtRuleDescription->setText(QStringLiteral("Small girls"));
        header.cmbTask->setBoundText(QStringLiteral("Hearing"));
        header.cmbTriggerEvent[0]->setBoundText(QStringLiteral("admit"));
        header.cmdParams_Click(0);
        // The caption changes once the event has conditions, which shows that the header noticed
        // what the inner screen saved.
        EXPECT_EQ(header.cmdParams[0]->text(), QStringLiteral("Edit Parameters"));
        header.cmdOK_Click();
        return int(QDialog::Accepted);
    });
    Call_Form(QStringLiteral("frmRuleHeader"), false, {}, QDateTime(), QStringLiteral("ReminderGenRules"));
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from TaskReminderRules where RuleDescription = 'Small girls' and "
                                    "Active = 1")).toInt(), 1);
    // Two conditions and their connector row.
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from TaskReminderRuleParameters")).toInt(), 3);

    ASSERT_TRUE(admit(1, QDateTime(QDate(2007, 3, 1), QTime(10, 0))));
    // The conditions are joined by AND, so the fixture's patient 1 has to be a girl with a birth
    // weight under 1500 for the reminder to appear.
    EXPECT_EQ(reminders(), 1);
    // The rule's key is read without a condition, which relies on the new rule being the one row
    // in the table.
    EXPECT_EQ(scalar(QStringLiteral("select GeneratingRuleID from Reminders")).toInt(),
              scalar(QStringLiteral("select TaskReminderRuleID from TaskReminderRules")).toInt());
}

} // namespace

/*
 * Drives two setup screens, one for the nutrition calculator's lines and one for the data points
 * of an extract, through the handlers that a user's drags and clicks would reach. Both share the
 * layout of LineSetupScreen: codes are dragged from one grid onto the lines in the other, and each
 * drop is stored at once. The tests then read the tables back to check order, keys and rules.
 * Message boxes and opened screens are recorded by the scripted UI, which also supplies the
 * answers. The later tests cover a key conflict between workstations and the choice of codes on
 * offer.
 */
#include "calc/frmDataExtractDataPoints.h"
#include "calc/frmNutritionCalculationsSetup.h"

#include "CalcFixture.h"
#include "core/DispatchedScreen.h"
#include "core/SiteSettings.h"
#include "data/ConnectionWatch.h"
#include "notes/BoundGrid.h"
#include "rules/setup/frmRuleParms.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"

#include <QPushButton>
#include <gtest/gtest.h>
#include <QLabel>

namespace tavrel {
namespace {

using test::scriptedUi;

class SetupScreens : public test::CalcDbTest {
protected:
    void SetUp() override {
        CalcDbTest::SetUp();
        interop = &test::FakeInterop::install();
        // Level 2 allows changes; one test lowers it to 1 before loading a screen to show that
        // editing is then shut off.
        interop->accessLevel = 2;
        settings = &test::installFakeSettings();
        gUserID = QStringLiteral("JD");
        // The data point screen works on the extract named by this global. Extract 8 is there to
        // show what is kept apart between extracts and what is shared.
        gDataExtractID = 7;
        execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID) values (7, 'A1'), (8, 'A1')"));
        execute(QStringLiteral("insert into NutritionCalculationCodes values ('diapersurine', 'Urine diapers', 0), "
                               "('kcalkg', 'Calories per kg', 0), ('mlkg', 'Fluid per kg', 0), "
                               "('protein', 'Protein per kg', 0), ('Nursed', 'Nursing only', 1)"));
    }

    // Drags the code from the code grid onto a line (or below the lines, row -1).
    static void dropCode(LineSetupScreen& s, const QString& code, int onRow) {
        // The first bound column holds the code. It is searched by value because the order of the
        // rows is up to the screen.
        const QString field = s.grdCodes->boundColumns()[0].field;
        for (int r = 0; r < s.grdCodes->rowCount(); ++r) {
            if (s.grdCodes->cellValue(r, field).toString() != code) continue;
            // The order matters: DragCell picks up the row, DragOver records the target, and
            // DragDrop acts on both. A failed ASSERT here leaves the helper but not the test that
            // called it.
            ASSERT_TRUE(s.codes_DragCell(r));
            s.lines_DragOver(onRow);
            // The tag says which grid the drag came from. The code grid's tag adds a new line, the
            // line grid's tag in moveLine() moves an existing one.
            s.lines_DragDrop(s.grdCodes->tag);
            return;
        }
        FAIL() << "no code " << code.toStdString();
    }
    static void moveLine(LineSetupScreen& s, int row, int onRow) {
        ASSERT_TRUE(s.lines_DragCell(row));
        s.lines_DragOver(onRow);
        s.lines_DragDrop(s.grdLines->tag);
    }
    // "code:SortSeq" of the lines in order.
    QStringList order(const char* table, const char* codeColumn, const char* where = "true") {
        // Read from the database rather than the grid, so a change shown on screen but not stored
        // would be noticed.
        QStringList out;
        const PgResult r = cn().exec(QStringLiteral("select %1, SortSeq from %2 where %3 order by SortSeq")
                                         .arg(QString::fromLatin1(codeColumn), QString::fromLatin1(table),
                                              QString::fromLatin1(where)));
        for (int i = 0; i < r.rows(); ++i) out << r.text(i, 0) + u':' + r.text(i, 1);
        return out;
    }

    test::FakeInteropState* interop = nullptr;
    QHash<QString, QVariant>* settings = nullptr;
};

TEST_F(SetupScreens, NutritionLinesAreAddedMovedAndDeletedByDropping) {
    frmNutritionCalculationsSetup s;
    s.Form_Load();
    EXPECT_EQ(s.grdLines->horizontalHeaderItem(1)->text(), QStringLiteral("Calculation Description"));
    EXPECT_EQ(s.grdCodes->horizontalHeaderItem(1)->text(), QStringLiteral("Description"));
    EXPECT_EQ(s.grdCodes->rowCount(), 4);   // the nursing-only code is hidden
    // Row -1 stands for the space below the lines and appends. The first line gets 1 and each
    // later one the highest number plus 10, hence 1, 11, 21.
    dropCode(s, QStringLiteral("kcalkg"), -1);
    dropCode(s, QStringLiteral("mlkg"), -1);
    dropCode(s, QStringLiteral("protein"), -1);
    EXPECT_EQ(order("NutritionCalculations", "NutritionCalculationCodeID"),
              (QStringList{"kcalkg:1", "mlkg:11", "protein:21"}));
    EXPECT_EQ(scalar(QStringLiteral("select NutritionCalculationID from NutritionCalculations where "
                                    "NutritionCalculationCodeID = 'kcalkg'")).toInt(), 1);
    // Dropping onto row 0 puts the new line just below it. That insertion renumbers all lines in
    // steps of 10.
    dropCode(s, QStringLiteral("diapersurine"), 0);
    EXPECT_EQ(order("NutritionCalculations", "NutritionCalculationCodeID"),
              (QStringList{"kcalkg:10", "diapersurine:20", "mlkg:30", "protein:40"}));

    // The calculator takes each code once; a second drop is answered with a message and stores
    // nothing.
    dropCode(s, QStringLiteral("mlkg"), 0);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Calculation mlkg  already exists."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));

    // Kept to show that a move changes the sort number and leaves the line's key as it was.
    const QVariant proteinKey = scalar(QStringLiteral(
        "select NutritionCalculationID from NutritionCalculations where NutritionCalculationCodeID = 'protein'"));
    moveLine(s, 3, 0);   // the last line just below the first
    EXPECT_EQ(order("NutritionCalculations", "NutritionCalculationCodeID"),
              (QStringList{"kcalkg:10", "protein:20", "diapersurine:30", "mlkg:40"}));
    EXPECT_EQ(scalar(QStringLiteral("select NutritionCalculationID from NutritionCalculations where "
                                    "NutritionCalculationCodeID = 'protein'")),
              proteinKey);
    moveLine(s, 2, 2);   // onto itself
    EXPECT_EQ(order("NutritionCalculations", "NutritionCalculationCodeID"),
              (QStringList{"kcalkg:10", "protein:20", "diapersurine:30", "mlkg:40"}));

    // Picked up once for both attempts: after the answer No the dragged line is still remembered,
    // so the second drop asks again and deletes it.
    ASSERT_TRUE(s.lines_DragCell(2));
    scriptedUi().answer(vbNo);
    s.imgDelete_DragDrop(s.grdLines->tag);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from NutritionCalculations")).toInt(), 4);
    scriptedUi().answer(vbYes);
    s.imgDelete_DragDrop(s.grdLines->tag);
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Are you sure you want to delete the Urine diapers from the calculator?"));
    // Deleting leaves the other numbers alone, so a gap remains between 20 and 40.
    EXPECT_EQ(order("NutritionCalculations", "NutritionCalculationCodeID"),
              (QStringList{"kcalkg:10", "protein:20", "mlkg:40"}));
}

TEST_F(SetupScreens, FlowsheetTranslationsFollowTheCodeGrid) {
    QStringList launched;
    setFlowsheetTranslationLauncher([&](const QString& code, int kind) { launched << code + u'/' + QString::number(kind); });
    frmNutritionCalculationsSetup s;
    s.Form_Load();
    for (int r = 0; r < s.grdCodes->rowCount(); ++r) {
        s.grdCodes->goToRow(r);
        s.codes_RowColChange(r);
        const bool diaper = s.grdCodes->cellValue(r, QStringLiteral("NutritionCalculationCodeID")).toString() == u"diapersurine";
        // The form is never shown, so isVisible() would be false throughout. isVisibleTo() tells
        // whether the button would appear along with the form.
        EXPECT_EQ(s.cmdFlowsheetTranslations->isVisibleTo(&s), diaper) << r;
        if (diaper) s.cmdFlowsheetTranslations_Click();
    }
    // One launch for the one diaper code, whose name is passed with -NC added and with kind 1.
    EXPECT_EQ(launched, QStringList{QStringLiteral("diapersurine-NC/1")});
    // The launcher holds a reference to the local list, so it must be cleared before the test
    // ends.
    setFlowsheetTranslationLauncher({});
}

TEST_F(SetupScreens, BelowMaintenanceLevelNothingChanges) {
    interop->accessLevel = 1;
    frmNutritionCalculationsSetup s;
    s.Form_Load();
    EXPECT_FALSE(s.grdLines->isEnabled());
    EXPECT_FALSE(s.codes_DragCell(0));
    // Even a drop that arrives without an accepted drag must store nothing.
    s.lines_DragDrop(s.grdCodes->tag);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from NutritionCalculations")).toInt(), 0);
}

TEST_F(SetupScreens, DataPointsKeepTheirOrderNamesAndRules) {
    // This row of another extract has the highest key, and its code is added to extract 7 further
    // down. Keys are therefore shared between extracts, while the check for duplicates is not.
    execute(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, DataPointCodeID, "
                           "AltAbbreviation, SortSeq) values (50, 8, 'WeightBirth', 'WeightBirth', 1)"));
    frmDataExtractDataPoints s;
    // Must be set before Form_Load, which builds the heading from it.
    s.extractName = QStringLiteral("VON");
    s.Form_Load();
    EXPECT_EQ(s.Label2->text(), QStringLiteral("VON Extract"));
    dropCode(s, QStringLiteral("Apgar5Min"), -1);
    dropCode(s, QStringLiteral("Diag"), -1);
    dropCode(s, QStringLiteral("GestAgeBirth"), -1);
    EXPECT_EQ(order("DataExtractDataPoints", "DataPointCodeID", "DataExtractID = 7"),
              (QStringList{"Apgar5Min:1", "Diag:11", "GestAgeBirth:21"}));
    EXPECT_EQ(scalar(QStringLiteral("select min(DataExtractDataPointID) from DataExtractDataPoints where "
                                    "DataExtractID = 7")).toInt(), 51);   // the largest key of all extracts + 1
    dropCode(s, QStringLiteral("WeightBirth"), 0);
    EXPECT_EQ(order("DataExtractDataPoints", "DataPointCodeID", "DataExtractID = 7"),
              (QStringList{"Apgar5Min:10", "WeightBirth:20", "Diag:30", "GestAgeBirth:40"}));

    dropCode(s, QStringLiteral("Apgar5Min"), -1);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Data point Apgar5Min  already exists in the extract."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    // Unlike Apgar5Min, this code may occur repeatedly in an extract, since each line can carry
    // its own rule. The message count stays at 1.
    dropCode(s, QStringLiteral("Diag"), -1);
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtractDataPoints where DataPointCodeID = 'Diag'")).toInt(), 2);

    // A rule of the first Diag stays with it through a move and goes with it on delete.
    const int diagKey = scalar(QStringLiteral("select min(DataExtractDataPointID) from DataExtractDataPoints where "
                                              "DataPointCodeID = 'Diag'")).toInt();
    execute(QStringLiteral("insert into DataExtractRuleParameters (DataExtractRuleParameterID, OrgID, DataExtractID, "
                           "ExtractRuleType, DataExtractDataPointID, SortOrder, MyField, MyOperator, Value1) values "
                           "(1, 'A1', 7, 'datapoint', $1, 1, 'ProblemCodeID', '=', 'NEC')"),
            {diagKey});
    // Row 2 goes just below row 0 and the lines are renumbered, but the rule refers to the key,
    // which must survive the move.
    moveLine(s, 2, 0);
    EXPECT_EQ(order("DataExtractDataPoints", "DataPointCodeID", "DataExtractID = 7"),
              (QStringList{"Apgar5Min:10", "Diag:20", "WeightBirth:30", "GestAgeBirth:40", "Diag:50"}));
    // The rule was stored by SQL, past the open screen, so this text shows that the grid picked it
    // up for the line in its new place.
    EXPECT_EQ(s.grdLines->cellValue(1, QStringLiteral("QualificationRule")).toString(),
              QStringLiteral("(PatientID in (select distinct PatientID from InfantProblems where OrgID = 'A1' and "
                             "ProblemCodeID = 'NEC'))"));
    ASSERT_TRUE(s.lines_DragCell(1));
    scriptedUi().answer(vbYes);
    s.imgDelete_DragDrop(s.grdLines->tag);
    // The rule must go together with its line; otherwise it would refer to a data point that no
    // longer exists.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DataExtractRuleParameters")).toInt(), 0);
    EXPECT_EQ(order("DataExtractDataPoints", "DataPointCodeID", "DataExtractID = 7"),
              (QStringList{"Apgar5Min:10", "WeightBirth:30", "GestAgeBirth:40", "Diag:50"}));
}

TEST_F(SetupScreens, ClosingChecksEveryNameAndQualifiedDataPoint) {
    frmDataExtractDataPoints s;
    s.Form_Load();
    dropCode(s, QStringLiteral("Apgar5Min"), -1);
    dropCode(s, QStringLiteral("Diag"), -1);
    const int nameCol = s.grdLines->columnOf(QStringLiteral("AltAbbreviation"));
    struct Case {
        const char* apgarName;
        const char* diagName;
        bool withRule;
        const char* message;   // "" when the check passes
    };
    // Each case expects exactly one message, so the first failed check ends the closing. The order
    // shows in the sixth case: the Diag line has no rule yet either, but its default name is
    // reported first.
    const Case cases[] = {
        {"   ", "Dx", false, "Data point name cannot be blank."},
        {"1abc", "Dx", false, "The first character in the data point name cannot be a number."},
        {"a b", "Dx", false, "Each character in the data point name must be a letter or a number."},
        {"Apgar_5", "Dx", false, "Each character in the data point name must be a letter or a number."},
        {"Dx", "Dx", false, "Data point name Dx  already exists in the extract."},
        {"Apgar5", "Diag", false, "Data point name cannot be the same as the default for this type of data point."},
        {"Apgar5", "Dx", false, "Qualification rules must be entered for this type of data point."},
        {"Apgar5", "Dx", true, ""},
    };
    const int diagKey = scalar(QStringLiteral("select DataExtractDataPointID from DataExtractDataPoints where "
                                              "DataPointCodeID = 'Diag'")).toInt();
    for (const Case& c : cases) {
        // Inserted for the last case only. The rule has a fixed key and stays stored, so a second
        // case with a rule would collide with it.
        if (c.withRule)
            execute(QStringLiteral("insert into DataExtractRuleParameters (DataExtractRuleParameterID, OrgID, "
                                   "DataExtractID, ExtractRuleType, DataExtractDataPointID, SortOrder, MyField, "
                                   "MyOperator, Value1) values (1, 'A1', 7, 'datapoint', $1, 1, 'ProblemCodeID', '=', 'NEC')"),
                    {diagKey});
        // The same screen is loaded again for each case, so the rule just stored is known before
        // closing.
        s.Form_Load();
        s.grdLines->editCell(0, nameCol, QString::fromLatin1(c.apgarName));
        s.grdLines->editCell(1, nameCol, QString::fromLatin1(c.diagName));
        // Clears the record after the edits, so the count below covers the closing alone.
        scriptedUi().reset();
        s.cmdClose_Click();
        if (*c.message) {
            ASSERT_EQ(scriptedUi().messages.size(), 1u) << c.apgarName;
            EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(c.message)) << c.apgarName;
            EXPECT_TRUE(s.checkFailed());
        } else {
            EXPECT_TRUE(scriptedUi().messages.empty());
            EXPECT_FALSE(s.checkFailed());
        }
    }
    // The name typed in the grid has reached the table.
    EXPECT_EQ(scalar(QStringLiteral("select AltAbbreviation from DataExtractDataPoints where DataPointCodeID = "
                                    "'Apgar5Min'")).toString(),
              QStringLiteral("Apgar5"));
}

TEST_F(SetupScreens, QualifyingOnlyOpensTheRulesOfAQualifiedDataPoint) {
    frmDataExtractDataPoints s;
    s.Form_Load();
    // Row -1 means no selection and gives a message of its own.
    s.cmdQualify_Click(-1);
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("No data point has been selected."));
    dropCode(s, QStringLiteral("Apgar5Min"), -1);
    dropCode(s, QStringLiteral("Diag"), -1);
    // Row 0 holds a code that takes no rules, so the rules screen must not open.
    s.cmdQualify_Click(0);
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("This data point does not require or allow further qualification"));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    s.cmdQualify_Click(1);
    ASSERT_EQ(scriptedUi().shownScreens.size(), 1u);
    // The rules screen learns through these globals what it is to edit, so they have to be set by
    // the time it opens.
    EXPECT_EQ(gRuleParmsKind, QStringLiteral("datapoint"));
    EXPECT_EQ(gDataPointName, QStringLiteral("Diag"));
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

TEST_F(SetupScreens, AKeyTakenMeanwhileByAnotherWorkstationMovesOn) {
    auto other = otherWorkstation();
    bool taken = false;
    // Just before our insert runs, another workstation stores a line under the same key.
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList& values) {
        // Acts once. The second insert, made with a new key, must pass undisturbed, or the retries
        // would collide again.
        if (taken || !sql.startsWith(QStringLiteral("insert into NutritionCalculations"))) return;
        taken = true;
        // Uses the other connection, so the observer on cn() is not called for this insert. The
        // first value of our statement is the key about to be used.
        other->Execute(QStringLiteral("insert into NutritionCalculations values ($1, 'mlkg', 1)"), {values[0]});
    });
    SortedLineList::Config c;
    c.table = QStringLiteral("NutritionCalculations");
    c.keyColumn = QStringLiteral("NutritionCalculationID");
    c.codeColumn = QStringLiteral("NutritionCalculationCodeID");
    // Calls the list class directly, without a screen. The table is empty, so the first try is key
    // 1; that insert fails on the row just stored, and append() has to succeed with 2.
    const auto key = SortedLineList(c).append(QStringLiteral("kcalkg"));
    // Removed before the first ASSERT, since that may leave the test early while the observer
    // still refers to its local variables.
    setStatementObserver(cn(), {});
    ASSERT_TRUE(taken);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, 2);
    EXPECT_EQ(scalar(QStringLiteral("select NutritionCalculationCodeID from NutritionCalculations where "
                                    "NutritionCalculationID = 2")).toString(),
              QStringLiteral("kcalkg"));
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

TEST_F(SetupScreens, TheCodeGridOffersWhatTheSiteMayExtract) {
    // Builds a new screen for each call, because the codes are chosen when the form loads and the
    // conditions change between calls.
    auto offered = [] {
        frmDataExtractDataPoints s;
        s.Form_Load();
        QMap<QString, QString> codes;
        for (int r = 0; r < s.grdCodes->rowCount(); ++r)
            codes[s.grdCodes->cellValue(r, QStringLiteral("DataPointCodeID")).toString()] =
                s.grdCodes->cellValue(r, QStringLiteral("DataPointDescription")).toString();
        return codes;
    };
    // With the flag null the code is neither nursing-only nor plainly open to others, and the
    // first list below must leave it out.
    execute(QStringLiteral("update DataPointCodes set NursingOnly = null where DataPointCodeID = 'Apgar5Min'"));
    auto codes = offered();   // nursing flowsheet off: no nursing-only code, no empty flag, non-nursing wording
    EXPECT_FALSE(codes.contains(QStringLiteral("CVLdays")));
    EXPECT_FALSE(codes.contains(QStringLiteral("Apgar5Min")));
    EXPECT_FALSE(codes.contains(QStringLiteral("GVpast7day")));
    EXPECT_EQ(codes.value(QStringLiteral("BloodStoolDays")), QStringLiteral("Days with a positive stool guaiac"));

    gNursingFlowsheetEnabled = true;
    codes = offered();
    EXPECT_TRUE(codes.contains(QStringLiteral("CVLdays")));
    // Switching on the nursing flowsheet does not bring this code; it takes the setting used
    // further down.
    EXPECT_FALSE(codes.contains(QStringLiteral("GVpast7day")));
    EXPECT_EQ(codes.value(QStringLiteral("BloodStoolDays")), QStringLiteral("Days with blood in the stool"));

    // Switched off again so that the wider choice below can come from the setting alone. The
    // organisation is matched without regard to case, a1 for A1.
    gNursingFlowsheetEnabled = false;
    (*settings)[QStringLiteral("DataPointAllCodesOrgID")] = QStringLiteral("a1");
    codes = offered();
    EXPECT_TRUE(codes.contains(QStringLiteral("GVpast7day")));
    EXPECT_TRUE(codes.contains(QStringLiteral("CVLdays")));
    // A site that is offered all codes also gets the nursing wording, even with the flowsheet off.
    EXPECT_EQ(codes.value(QStringLiteral("BloodStoolDays")), QStringLiteral("Days with blood in the stool"));
}

} // namespace
} // namespace tavrel

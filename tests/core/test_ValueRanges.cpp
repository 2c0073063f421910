/*
 * Checks how limits stored in ValueRanges turn into a colour for a value, and how units stored in
 * QXLColumnDescriptions turn into tooltips on bound text boxes. The range tests insert rows, call
 * LoadValueRanges to fill gValueRangesCache, then ask GetValueRangeColor about single values. The
 * tooltip tests extend the same fixture with a small form and pass it to SetLabUnitToolTips. Both
 * work through global state (organisation, checking switch, colours, cache, settings), which the
 * fixture sets before each test. Rows have to be inserted before the load, because lookups answer
 * from the cache.
 */
#include "support/FakeSettings.h"
#include "support/TestDb.h"

#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "core/modValueRanges.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QWidget>
#include <cmath>
#include <optional>

using namespace tavrel;

namespace {

// The four values differ from each other and from -1, the result for no colour, so a failed check
// shows which limit was applied.
constexpr double kRangeLowCritical = 255;
constexpr double kRangeLowWarning = 65535;
constexpr double kRangeHighWarning = 16711680;
constexpr double kRangeHighCritical = 8421504;

// Tests presence, not value: a limit of 0 stays a real limit, and only nullopt becomes an invalid
// QVariant, stored as null.
QVariant limitValue(std::optional<double> v) { return v ? QVariant(*v) : QVariant(); }

class ValueRangesTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        settings = &test::installFakeSettings();
        gOrgID = QStringLiteral("ORG1");
        gRangeChecking = true;
        gLowCriticalColor = kRangeLowCritical;
        gLowWarningColor = kRangeLowWarning;
        gHighWarningColor = kRangeHighWarning;
        gHighCriticalColor = kRangeHighCritical;
        // Each test starts with nothing loaded and must call LoadValueRanges itself once its rows
        // are in.
        gValueRangesCache.reset();
    }
    void TearDown() override {
        // These globals outlive the fixture, so checking is switched off and the cache dropped
        // here rather than left for the next test.
        gRangeChecking = false;
        gValueRangesCache.reset();
        test::installFakeSettings();
        DbTest::TearDown();
    }

    // Limits are passed in ascending order of severity position: critical low, warning low,
    // warning high, critical high, matching the column list. With all four nullopt the row exists
    // but carries no limit.
    void addRange(const QString& org, const QString& table, const QString& column, std::optional<double> criticalLow,
                  std::optional<double> warningLow, std::optional<double> warningHigh, std::optional<double> criticalHigh) {
        execute(QStringLiteral("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName, CriticalLowerLimit,"
                               " WarningLowerLimit, WarningUpperLimit, CriticalUpperLimit) values ($1, $2, $3, $4, $5, $6, $7)"),
                {org, table, column, limitValue(criticalLow), limitValue(warningLow), limitValue(warningHigh), limitValue(criticalHigh)});
    }
    // The unit is a QVariant so that a row with a null unit can be stored, a different case from
    // having no row.
    void addDescription(const QString& table, const QString& column, const QVariant& uom) {
        execute(QStringLiteral("insert into QXLColumnDescriptions (QXLTableName, QXLColumnName, uom) values ($1, $2, $3)"),
                {table, column, uom});
    }

    // Not owned. Points at the map installed in SetUp, so a test can write a setting before
    // running the code that reads it.
    QHash<QString, QVariant>* settings = nullptr;
};

TEST_F(ValueRangesTest, LoadKeepsOnlyTheOrganisationsRowsThatHaveALimit) {
    // One limit is enough to keep a row. Of the three rows, the second fails on organisation
    // although all its limits are set, and the third fails because all its limits are null.
    addRange(QStringLiteral("ORG1"), QStringLiteral("CBC"), QStringLiteral("WBC"), 2, std::nullopt, std::nullopt, 30);
    addRange(QStringLiteral("ORG2"), QStringLiteral("CBC"), QStringLiteral("HGB"), 5, 5, 5, 5);
    addRange(QStringLiteral("ORG1"), QStringLiteral("CBC"), QStringLiteral("PLT"), std::nullopt, std::nullopt, std::nullopt,
             std::nullopt);
    LoadValueRanges();

    ASSERT_TRUE(gValueRangesCache);
    // Use this reference only until the next load, which replaces the cache; the later checks go
    // through the global again.
    Recordset& cache = *gValueRangesCache;
    ASSERT_EQ(cache.RecordCount(), 1);
    cache.MoveFirst();
    EXPECT_EQ(cache["RangeTableName"].toString(), QStringLiteral("CBC"));
    EXPECT_EQ(cache["RangeColumnName"].toString(), QStringLiteral("WBC"));
    EXPECT_EQ(cache["CriticalLowerLimit"].toDouble(), 2);
    EXPECT_TRUE(cache["WarningLowerLimit"].isNull());
    EXPECT_TRUE(cache["WarningUpperLimit"].isNull());
    EXPECT_EQ(cache["CriticalUpperLimit"].toDouble(), 30);
    // 0 is below the 5 stored for ORG2, so a leaked row would give the low critical colour here.
    EXPECT_EQ(GetValueRangeColor(QStringLiteral("CBC"), QStringLiteral("HGB"), 0), -1);

    // A new load replaces the cache rather than adding to it.
    execute(QStringLiteral("update ValueRanges set CriticalLowerLimit = null, CriticalUpperLimit = null where OrgID = 'ORG1'"));
    LoadValueRanges();
    EXPECT_EQ(gValueRangesCache->RecordCount(), 0);
    // 1 is below the former critical limit of 2, so a stale cache would still give a colour. An
    // empty cache gives -1.
    EXPECT_EQ(GetValueRangeColor(QStringLiteral("CBC"), QStringLiteral("WBC"), 1), -1);
}

TEST_F(ValueRangesTest, ColourByLimitsLowBeforeHighCriticalBeforeWarningAllStrict) {
    const auto none = std::nullopt;
    // ALT has only a low limit and AST only a high one. If a null limit were read as 0, ALT at 1e9
    // would come out high and AST at -1e9 low; both must give -1.
    addRange(QStringLiteral("ORG1"), QStringLiteral("LFTs"), QStringLiteral("ALT"), 5, none, none, none);
    addRange(QStringLiteral("ORG1"), QStringLiteral("LFTs"), QStringLiteral("AST"), none, none, 10, none);
    addRange(QStringLiteral("ORG1"), QStringLiteral("CBC"), QStringLiteral("WBC"), 2, 4, 8, 10);
    // The low limit lies above the high one, so 20 is both below 50 and above 10 and only the
    // order of the checks decides. 60 breaks the high limit alone.
    addRange(QStringLiteral("ORG1"), QStringLiteral("CBC"), QStringLiteral("HCT"), 50, none, none, 10);
    LoadValueRanges();

    struct Case { const char* table; const char* column; double value; double expected; };
    const Case cases[] = {
        {"LFTs", "ALT", 5, -1},                                  // equal to the only limit
        {"LFTs", "ALT", std::nextafter(5.0, 0.0), kRangeLowCritical}, // just below it
        {"LFTs", "ALT", 1e9, -1},
        {"LFTs", "AST", 10.5, kRangeHighWarning},
        {"LFTs", "AST", 10, -1},
        {"LFTs", "AST", -1e9, -1},
        {"CBC", "WBC", 1, kRangeLowCritical},
        {"CBC", "WBC", 2, kRangeLowWarning},    // on the critical limit, still below the warning one
        {"CBC", "WBC", 3, kRangeLowWarning},
        {"CBC", "WBC", 4, -1},
        {"CBC", "WBC", 8, -1},
        {"CBC", "WBC", 9, kRangeHighWarning},
        {"CBC", "WBC", 10, kRangeHighWarning},
        {"CBC", "WBC", 11, kRangeHighCritical},
        {"CBC", "HCT", 20, kRangeLowCritical},  // inconsistent limits: the low side wins
        {"CBC", "HCT", 60, kRangeHighCritical},
        {"cbc", "wbc", 11, kRangeHighCritical}, // names compare without regard to case
        {"CBC", "RBC", 1e9, -1},           // no limits kept for the column
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetValueRangeColor(QString::fromLatin1(c.table), QString::fromLatin1(c.column), c.value), c.expected)
            << c.table << '.' << c.column << " = " << c.value;

    // Every lookup leaves the whole cache visible.
    EXPECT_FALSE(gValueRangesCache->Filter().isValid());
    // Matches the four rows added above; a filter left behind by a lookup would reduce the count.
    EXPECT_EQ(gValueRangesCache->RecordCount(), 4);
}

TEST_F(ValueRangesTest, RangeCheckingOffGivesNoColourWithoutTouchingTheCache) {
    addRange(QStringLiteral("ORG1"), QStringLiteral("CBC"), QStringLiteral("WBC"), 2, 4, 8, 10);
    gRangeChecking = false;
    // The cache pointer is still empty here, so the switch has to be tested before the cache is
    // used.
    EXPECT_EQ(GetValueRangeColor(QStringLiteral("CBC"), QStringLiteral("WBC"), 1), -1);   // never loaded
    LoadValueRanges();
    EXPECT_EQ(GetValueRangeColor(QStringLiteral("CBC"), QStringLiteral("WBC"), 1), -1);
    // With checking on, 1 and 11 would both be critical against the limits 2 and 10.
    EXPECT_EQ(GetValueRangeColor(QStringLiteral("CBC"), QStringLiteral("WBC"), 11), -1);
    EXPECT_FALSE(IsEntryExpected(QStringLiteral("frmCBC")));
}

class LabUnitToolTipsTest : public ValueRangesTest {
protected:
    void SetUp() override {
        ValueRangesTest::SetUp();
        addDescription(QStringLiteral("CBC"), QStringLiteral("WBC"), QStringLiteral("K/uL"));
        addDescription(QStringLiteral("CBC"), QStringLiteral("HGB"), QStringLiteral("g/dL"));
        addDescription(QStringLiteral("LFTs"), QStringLiteral("ALT"), QVariant());
        addDescription(QStringLiteral("LFTs"), QStringLiteral("AST"), QStringLiteral("U/L"));

        // The tooltip "before" marks a widget as untouched. The parent owns the box, so the
        // fixture's pointers are valid only as long as the form.
        auto entry = [&](QWidget* parent, const char* table, const char* column) {
            auto* box = new DataTextBox(parent);
            box->bind(nullptr, QString::fromLatin1(table), QString::fromLatin1(column));
            box->setToolTip(QStringLiteral("before"));
            return box;
        };
        txtWBC = entry(&form, "CBC", "WBC");
        // Covers two things at once: a box nested below the form's direct children, and names
        // whose case differs from the stored CBC and HGB.
        auto* group = new QGroupBox(&form);
        txtHGB = entry(group, "cbc", "hgb");
        txtPLT = entry(group, "CBC", "PLT");    // no description
        txtALT = entry(&form, "LFTs", "ALT");   // a description without a unit
        txtAST = entry(&form, "LFTs", "AST");
        // Bound to a column that does have a unit, so an unchanged tooltip shows that combos are
        // passed over.
        cboWBC = new DataCombo(&form);
        cboWBC->bind(nullptr, QStringLiteral("CBC"), QStringLiteral("WBC"));
        cboWBC->setToolTip(QStringLiteral("before"));
        plain = new QLineEdit(&form);
        plain->setToolTip(QStringLiteral("before"));
    }

    // Serves the descriptions through a view that counts the statements reading it.
    void countDescriptionReads() {
        // The table gives up its name so that the view can take it. This comes first because the
        // function's return type is the renamed table, and any descriptions must be inserted
        // before this call.
        execute(QStringLiteral("alter table QXLColumnDescriptions rename to QXLColumnDescriptionsStored"));
        execute(QStringLiteral("create table DescriptionReads (n integer not null)"));
        // The function only updates, so the counter needs a row to start from.
        execute(QStringLiteral("insert into DescriptionReads values (0)"));
        execute(QStringLiteral(
            "create function CountedDescriptions() returns setof QXLColumnDescriptionsStored language plpgsql volatile as "
            "$body$ begin update DescriptionReads set n = n + 1; return query select * from QXLColumnDescriptionsStored; end $body$"));
        // A query on the view calls the function once however many rows it returns, so n counts
        // statements, not rows.
        execute(QStringLiteral("create view QXLColumnDescriptions as select * from CountedDescriptions()"));
    }
    int descriptionReads() { return scalar(QStringLiteral("select n from DescriptionReads")).toInt(); }

    QWidget form;
    DataTextBox* txtWBC;
    DataTextBox* txtHGB;
    DataTextBox* txtPLT;
    DataTextBox* txtALT;
    DataTextBox* txtAST;
    DataCombo* cboWBC;
    QLineEdit* plain;
};

TEST_F(LabUnitToolTipsTest, SettingOnGivesEachBoundEntryItsUnitInOneRead) {
    (*settings)[QStringLiteral("ShowLabUOMToolTip")] = QStringLiteral("True");
    countDescriptionReads();
    SetLabUnitToolTips(&form, QStringLiteral("frmCBC"));

    EXPECT_EQ(txtWBC->toolTip(), QStringLiteral("K/uL"));
    EXPECT_EQ(txtHGB->toolTip(), QStringLiteral("g/dL"));
    EXPECT_EQ(txtAST->toolTip(), QStringLiteral("U/L"));
    EXPECT_EQ(txtPLT->toolTip(), QStringLiteral("before"));
    EXPECT_EQ(txtALT->toolTip(), QStringLiteral("before"));
    EXPECT_EQ(cboWBC->toolTip(), QStringLiteral("before"));
    EXPECT_EQ(plain->toolTip(), QStringLiteral("before"));
    // Five text boxes are bound, yet one statement serves them all; a query per box would give a
    // higher count.
    EXPECT_EQ(descriptionReads(), 1);

    // Each screen load reads once more, so changed units show on the next load.
    execute(QStringLiteral("update QXLColumnDescriptionsStored set uom = '10^3/uL' where QXLColumnName = 'WBC'"));
    SetLabUnitToolTips(&form, QStringLiteral("frmCBC"));
    EXPECT_EQ(txtWBC->toolTip(), QStringLiteral("10^3/uL"));
    EXPECT_EQ(descriptionReads(), 2);
}

TEST_F(LabUnitToolTipsTest, SettingOffLeavesEveryToolTipAndReadsNothing) {
    (*settings)[QStringLiteral("showlabuomtooltip")] = QStringLiteral("False");
    // With the table gone, any query for descriptions would fail, so this also shows that the
    // setting is checked before reading.
    execute(QStringLiteral("drop table QXLColumnDescriptions"));
    SetLabUnitToolTips(&form, QStringLiteral("frmCBC"));
    // These are the three boxes that receive a unit when the setting is on.
    for (QWidget* w : {static_cast<QWidget*>(txtWBC), static_cast<QWidget*>(txtHGB), static_cast<QWidget*>(txtAST)})
        EXPECT_EQ(w->toolTip(), QStringLiteral("before"));
}

} // namespace

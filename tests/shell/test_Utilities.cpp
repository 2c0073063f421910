/*
 * Exercises the list of one-time utilities and the work each one does, against a PostgreSQL test
 * database, with scripted answers in place of a user and a fake interop object. A test seeds
 * FeatureImplementations and the globals, then usually goes through ShowUtilities, where handlers
 * registered beforehand act on the dialogs while they are open. FeatureImplementations ties the
 * parts together: its rows decide which captions are offered, and a completed utility leaves a row
 * there. Results are read back from the recorded messages, the interop calls, the system catalogue
 * and the gErr globals.
 */
#include "shell/frmUtilities.h"
#include "shell/modIndexRebuild.h"
#include "shell/modUtilities.h"
#include "shell/O2MaxValuesUpdater.h"

#include "data/DE1.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "core/SiteSettings.h"
#include "core/frmDisplayInTextbox.h"
#include "support/FakeInterop.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::ProgramEnded;
using test::scriptedUi;

// SetUp makes this the current organisation. The last test spells the same value out in its SQL,
// so the two must change together.
const QString kUtilOrg = QStringLiteral("NICU1");
const QString kUtilCaptionO2Max = QStringLiteral("Update O2 Run Max Values");
const QString kUtilCaptionIndexes = QStringLiteral("Create Database Indexes for System Performance");
const QString kUtilCaptionO2Fix = QStringLiteral("Repair Reassigned O2 Detail Records");
// Compared with the message as a whole, so the CR LF pairs and the double space before "Click"
// count.
const QString kUtilIndexConfirm = QStringLiteral(
    "This utility will reorganize a series of database indexes.\r\n\r\n"
    "This may take as much as 30 minutes to run and you should perform a database backup before beginning.\r\n\r\n"
    "Please ensure all users are out of QXL before proceeding.  Click OK to proceed.");
const QString kUtilO2FixConfirm = QStringLiteral(
    "This utility may take several minutes and is resource intensive.\r\n\r\n"
    "You should plan on running this at a low volume time.");

// The counter is static because the factory hands over a new updater by unique_ptr, which leaves a
// test no instance to ask afterwards.
struct CountingO2Updater : O2MaxValuesUpdater {
    static inline int runs = 0;
    void Run() override { ++runs; }
};

class UtilitiesTest : public test::DbTest {
protected:
    // The base class goes first because it prepares the database. The globals and the updater
    // factory outlive a single test, so they are set here and not left as the previous test had
    // them. An empty factory stands for a workstation without the updater.
    void SetUp() override {
        DbTest::SetUp();
        interop = &test::FakeInterop::install();
        resetInterop();
        gOrgID = kUtilOrg;
        // The index rebuild writes this user into UpdatedBy, where a test looks for it.
        gUserID = QStringLiteral("jsmith");
        gNursingFlowsheetEnabled = false;
        setO2MaxValuesUpdaterFactory({});
        CountingO2Updater::runs = 0;
    }
    // One test changes the command time-out to 17 and another expects to start from 30, so it is
    // put back here while the fixture's connection is still in use.
    void TearDown() override {
        setO2MaxValuesUpdaterFactory({});
        cn().setCommandTimeout(30);
        DbTest::TearDown();
    }

    // The insert names no columns, so the values depend on the table's column order: organisation,
    // feature, implementation time, updated by, updated on, extra data. The last one holds the
    // report of the O2 repair; leaving it out means no report.
    void addFeature(const QString& org, const QString& feature, const QVariant& extra = {}) {
        execute(QStringLiteral("insert into FeatureImplementations values ($1, $2, dbo.CVTGetDate(), 'admin',"
                               " dbo.CVTGetDate(), $3)"),
                {org, feature, extra});
    }

    // The captions of the list as the menu item shows it; empty when it shows none.
    QStringList shownCaptions() {
        QStringList captions;
        // The handler may hold captions by reference because ShowUtilities returns after the
        // dialog is done. If no dialog opens, the handler does not run and the list stays empty.
        scriptedUi().onShow(QStringLiteral("frmUtilities"), [&captions](QDialog& dialog) {
            const auto& screen = static_cast<frmUtilities&>(dialog);
            for (int row = 0; row < screen.mnuUtil->count(); ++row) captions << screen.mnuUtil->item(row)->text();
            // Rejected leaves the screen without choosing a utility, so reading the list runs
            // nothing.
            return int(QDialog::Rejected);
        });
        ShowUtilities();
        return captions;
    }

    // Opens the list and chooses the utility of that caption.
    void choose(const QString& caption, std::function<void()> beforeClick = {}) {
        // Registered before ShowUtilities, since the dialog is already modal by the time that call
        // could return.
        scriptedUi().onShow(QStringLiteral("frmUtilities"), [caption, beforeClick](QDialog& dialog) {
            auto& screen = static_cast<frmUtilities&>(dialog);
            const auto found = screen.mnuUtil->findItems(caption, Qt::MatchExactly);
            // An ASSERT cannot be used here because it returns void and the lambda returns int.
            // The check on the next line therefore stops found.first() from being called on an
            // empty list.
            EXPECT_EQ(found.size(), 1) << caption.toStdString();
            if (found.isEmpty()) return int(QDialog::Rejected);
            // Runs after the list was built and before the click, which lets a test change the
            // database behind the screen's back.
            if (beforeClick) beforeClick();
            // mnuUtil_Click counts from 1 and list rows from 0: with captions for the indexes and
            // the O2 repair, the repair is row 1 and is passed as 2.
            screen.mnuUtil_Click(screen.mnuUtil->row(found.first()) + 1);
            return screen.result();
        });
        ShowUtilities();
    }

    // Every index and constraint of the database with its identity, and each table's storage.
    QString catalogue() {
        // Identities are included, not just definitions. An index dropped and created again alike
        // gets a new oid, and a table rewritten by CLUSTER gets a new relfilenode, so two equal
        // snapshots mean that neither happened. Sorting the lines keeps the comparison independent
        // of catalogue order.
        return scalar(QStringLiteral(
                          "select string_agg(line, E'\\n' order by line) from ("
                          " select format('index %s %s %s %s', i.indexrelid::regclass, i.indexrelid,"
                          "              pg_get_indexdef(i.indexrelid), i.indisclustered) as line"
                          "   from pg_index i join pg_class c on c.oid = i.indrelid"
                          "  where c.relnamespace = 'public'::regnamespace"
                          " union all"
                          " select format('constraint %s %s %s', conrelid::regclass, conname, oid) from pg_constraint"
                          "  where connamespace = 'public'::regnamespace"
                          " union all"
                          " select format('table %s %s', oid::regclass, relfilenode) from pg_class"
                          "  where relnamespace = 'public'::regnamespace and relkind = 'r') as lines"))
            .toString();
    }

    // "name: columns" of a table's primary key, or empty.
    QString primaryKey(const QString& table) {
        // to_regclass folds an unquoted name to lower case and gives null for an unknown table,
        // which then yields no row and an empty string. The ordinality keeps the columns in key
        // order, which attnum alone would not.
        return scalar(QStringLiteral("select k.conname || ': ' || string_agg(a.attname, ',' order by u.ord)"
                                     "  from pg_constraint k, unnest(k.conkey) with ordinality as u(attnum, ord)"
                                     "  join pg_attribute a on a.attnum = u.attnum"
                                     " where k.conrelid = to_regclass($1) and a.attrelid = k.conrelid"
                                     "   and k.contype = 'p' group by k.conname"),
                      {table})
            .toString();
    }

    QString indexDefinition(const QString& index) {
        // An unknown name becomes null in to_regclass and ends as an empty string here. The name
        // is folded to lower case, so an index created under a quoted mixed-case name is not found
        // this way.
        return scalar(QStringLiteral("select pg_get_indexdef(to_regclass($1))"), {index}).toString();
    }

    // Asks the server for its own setting, separate from the value the connection object reports.
    // The answer carries its unit, so 17 seconds reads "17s".
    QString serverTimeout() { return scalar(QStringLiteral("select current_setting('statement_timeout')")).toString(); }

    // Counts the rows of all organisations, not just those of the current one.
    long featureRows(const QString& feature) {
        return scalar(QStringLiteral("select count(*) from FeatureImplementations where FeatureName::text = $1"),
                      {feature})
            .toLongLong();
    }

    test::FakeInteropState* interop = nullptr;
};

// ---------------------------------------------------------------- the list

TEST_F(UtilitiesTest, ListOffersWhatTheOrganisationHasNotRun) {
    struct Row {
        QString org;
        QString feature;
        QVariant extra;
    };
    // The O2 maximum update appears when flowsheets are on, or when the organisation has a row
    // under another utility's exact feature name. In the third case flowsheets are off, yet the
    // o2therapyfix row brings the update in, while its empty report takes the repair out. A repair
    // with report text stays listed so that the report can be read again. The row
    // "qxlindexcreate1" counts for neither rule, because its letter case differs.
    const struct {
        const char* name;
        bool flowsheets;
        std::vector<Row> rows;
        QStringList expected;
    } cases[] = {
        {"no rows, flowsheets off", false, {}, {kUtilCaptionIndexes, kUtilCaptionO2Fix}},
        {"no rows, flowsheets on", true, {}, {kUtilCaptionO2Max, kUtilCaptionIndexes, kUtilCaptionO2Fix}},
        {"only a repair without report", false, {{kUtilOrg, "o2therapyfix", ""}}, {kUtilCaptionO2Max, kUtilCaptionIndexes}},
        {"a repair with its report stays",
         false,
         {{kUtilOrg, "O2MaxValuesUpdate", {}}, {kUtilOrg, "QXLIndexCreate1", {}}, {kUtilOrg, "o2therapyfix", "Sheet 4"}},
         {kUtilCaptionO2Fix}},
        {"another organisation's rows do not count",
         false,
         {{"OTHER", "QXLIndexCreate1", {}}, {"OTHER", "o2therapyfix", ""}},
         {kUtilCaptionIndexes, kUtilCaptionO2Fix}},
        {"feature names count their letter case", false, {{kUtilOrg, "qxlindexcreate1", {}}},
         {kUtilCaptionIndexes, kUtilCaptionO2Fix}},
        {"the other features' rows", true, {{kUtilOrg, "SignoutSheetComments", {}}},
         {kUtilCaptionO2Max, kUtilCaptionIndexes, kUtilCaptionO2Fix}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so rows of the previous case would otherwise change what
        // this one offers.
        execute(QStringLiteral("delete from FeatureImplementations"));
        for (const Row& row : c.rows) addFeature(row.org, row.feature, row.extra);
        gNursingFlowsheetEnabled = c.flowsheets;
        scriptedUi().reset();
        EXPECT_EQ(shownCaptions(), c.expected);
        // The status message belongs to an empty list, so a list with entries must come up without
        // it.
        EXPECT_TRUE(scriptedUi().messages.empty());
    }
}

TEST_F(UtilitiesTest, NothingLeftToRunSaysSo) {
    // An unset value and an empty string both have to count as a repair without a report;
    // otherwise the repair would stay on offer with nothing to show.
    for (const QVariant& noReport : {QVariant(), QVariant(QString())}) {
        execute(QStringLiteral("delete from FeatureImplementations"));
        addFeature(kUtilOrg, QStringLiteral("O2MaxValuesUpdate"));
        addFeature(kUtilOrg, QStringLiteral("QXLIndexCreate1"));
        addFeature(kUtilOrg, QStringLiteral("o2therapyfix"), noReport);
        scriptedUi().reset();
        EXPECT_TRUE(shownCaptions().isEmpty());
        // Empty captions could also come from a dialog opened with no entries. This check settles
        // that the dialog did not open at all.
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("No utilities available to be run."));
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Status Message"));
        EXPECT_EQ(scriptedUi().messages[0].buttons, int(vbOKOnly));
    }
}

TEST_F(UtilitiesTest, ListIsBuiltAnewWithItsFeatureNames) {
    gNursingFlowsheetEnabled = true;
    frmUtilities screen;
    // BuildList returns the number of entries it placed, and it can be called on a screen that is
    // not shown.
    ASSERT_EQ(screen.BuildList(), 3);
    QStringList tags;
    // Each item carries its feature name under UserRole, spelled as in FeatureImplementations, so
    // the caption can differ from the stored name.
    for (int row = 0; row < screen.mnuUtil->count(); ++row)
        tags << screen.mnuUtil->item(row)->data(Qt::UserRole).toString();
    EXPECT_EQ(tags, QStringList({"O2MaxValuesUpdate", "QXLIndexCreate1", "o2therapyfix"}));

    addFeature(kUtilOrg, QStringLiteral("O2MaxValuesUpdate"));
    addFeature(kUtilOrg, QStringLiteral("o2therapyfix"), QString());
    // Called again on the same screen. A result of 1 with the index caption in row 0 shows that
    // the three earlier entries were removed and not added to.
    ASSERT_EQ(screen.BuildList(), 1);
    EXPECT_EQ(screen.mnuUtil->item(0)->text(), kUtilCaptionIndexes);
}

TEST_F(UtilitiesTest, ScreenClosesByItsButtonOnlyAndShowsTheMainWindowsHelp) {
    frmUtilities screen;
    screen.BuildList();
    screen.show();
    // Closing the window directly is refused: the screen stays visible and points the user to its
    // button. The click on cmdClose further down is the way that works.
    screen.close();
    EXPECT_TRUE(screen.isVisible());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));

    screen.cmdHelp->click();
    // The fake notes a call as its name with the argument in parentheses, so this checks the help
    // page as well as the call.
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("DisplayHelp(Main_QXL_Screen.htm)"))) << interop->calls.join(
        u',').toStdString();

    screen.cmdClose->click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_EQ(featureRows(QStringLiteral("QXLIndexCreate1")), 0);
}

// ---------------------------------------------------------------- the index rebuild

TEST_F(UtilitiesTest, CompletedRebuildRecordsOneRowAndSaysComplete) {
    // Cut to the whole second so that a row keeping whole seconds does not seem older than the
    // start: 10:00:05.7 becomes 10:00:05, and a stored 10:00:05 still passes.
    const QDateTime before = scalar(QStringLiteral("select date_trunc('second', dbo.CVTGetDate())")).toDateTime();
    choose(kUtilCaptionIndexes);

    ASSERT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(scriptedUi().messages[0].text, kUtilIndexConfirm);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Update Message"));
    EXPECT_EQ(scriptedUi().messages[0].buttons, int(vbOKCancel));
    EXPECT_EQ(scriptedUi().messages[1].text, QStringLiteral("Update complete."));
    EXPECT_EQ(scriptedUi().messages[1].buttons, int(vbOKOnly));
    // Qt keeps override cursors on a stack, so null means that each wait cursor set during the run
    // was also taken off.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FeatureImplementations")).toInt(), 1);
    PgResult row = cn().exec(QStringLiteral(
        "select OrgID, FeatureName, FeatureImplmentationDateTime, UpdatedBy, UpdatedOn, ExtraData from FeatureImplementations"));
    EXPECT_EQ(row.text(0, 0), kUtilOrg);
    EXPECT_EQ(row.text(0, 1), QStringLiteral("QXLIndexCreate1"));
    EXPECT_GE(row.value(0, 2).toDateTime(), before);
    EXPECT_EQ(row.text(0, 3), QStringLiteral("jsmith"));
    // Both time columns must hold the same moment, which reading the clock separately for each
    // would not ensure.
    EXPECT_EQ(row.value(0, 4), row.value(0, 2));
    EXPECT_TRUE(row.isNull(0, 5));

    // The time-out is checked on the connection and on the server, because restoring one of them
    // does not prove that the other was restored.
    EXPECT_EQ(cn().CommandTimeout(), 30);
    EXPECT_EQ(serverTimeout(), QStringLiteral("30s"));
    EXPECT_FALSE(cn().inTransaction());

    // With a row present the O2 update is offered whatever the setting says.
    EXPECT_EQ(shownCaptions(), QStringList({kUtilCaptionO2Max, kUtilCaptionO2Fix}));
}

TEST_F(UtilitiesTest, EveryTableThatExistsGetsItsKeysAndIndexes) {
    // Called directly, without the confirmation and without the menu code that reports the result.
    ASSERT_TRUE(DoIndexesForIssue8256());

    EXPECT_EQ(primaryKey(QStringLiteral("NursingFlowSheetCodes")),
              QStringLiteral("pk_nursingflowsheetcodes: nursingflowsheetcodeid"));
    // The key is stored in lower case, as the check above shows, so this mixed-case lookup has to
    // ignore letter case.
    EXPECT_TRUE(ConstraintExists(QStringLiteral("NursingFlowSheetCodes"), QStringLiteral("PK_NursingFlowSheetCodes")));
    EXPECT_EQ(indexDefinition(QStringLiteral("ix_nursingflowsheetcodes_selectorder")),
              QStringLiteral("CREATE INDEX ix_nursingflowsheetcodes_selectorder ON public.nursingflowsheetcodes USING "
                             "btree (codetype, active, sortsequence, code)"));
    // PostgreSQL sets this mark on the index by which a table is clustered. The definition text
    // does not show it, so it needs its own query.
    EXPECT_EQ(scalar(QStringLiteral("select indisclustered from pg_index"
                                    " where indexrelid = to_regclass('ix_nursingflowsheetcodes_selectorder')"))
                  .toBool(),
              true);
    // The name columns are carried in the index but are not part of its key, so a lookup by staff
    // id can read the name without making the key wider.
    EXPECT_EQ(indexDefinition(QStringLiteral("medicalstaffid")),
              QStringLiteral("CREATE INDEX medicalstaffid ON public.medicalstaff USING btree (medicalstaffid) "
                             "INCLUDE (lastname, firstname, middlename)"));
    EXPECT_EQ(indexDefinition(QStringLiteral("ix_infantadmits_orgadmitpatient")),
              QStringLiteral("CREATE INDEX ix_infantadmits_orgadmitpatient ON public.infantadmits USING btree "
                             "(orgid, admitid, patientid)"));

    // A table the schema does not hold yet gets its index with the table.
    const struct {
        const char* table;
        const char* index;
    } placed[] = {
        {"NursingFlowSheetCodes", "IX_NursingFlowsheetCodes_SelectOrder"},
        {"TaskResults", "IX_TaskResults_TaskID"},
        {"NrsIVEntries", "IX_NrsIVEntries"},
        {"NrsIVEntries", "IX_NrsIVEntries_NrsIVsID"},
        {"MedicalStaff", "MedicalStaffID"},
        {"NoteComments", "xii_NoteComments"},
        {"InfantAdmits", "ix_infantadmits_OrgAdmitPatient"},
    };
    // The expected value follows from the schema: where the table exists its index must exist too,
    // and where it is absent the run must still have succeeded and IndexExists must say false.
    for (const auto& p : placed) {
        const bool tableExists = scalar(QStringLiteral("select to_regclass($1) is not null"), {p.table}).toBool();
        EXPECT_EQ(IndexExists(p.table, p.index), tableExists) << p.table << " " << p.index;
    }
}

TEST_F(UtilitiesTest, SecondRunChangesNothing) {
    ASSERT_TRUE(DoIndexesForIssue8256());
    const QString afterFirst = catalogue();

    std::vector<std::pair<int, int>> steps;
    // Progress is reported even when there is nothing left to change. With a total of 3, the calls
    // would be (0,3), (1,3), (2,3) and (3,3).
    ASSERT_TRUE(DoIndexesForIssue8256([&steps](int done, int total) { steps.emplace_back(done, total); }));
    EXPECT_EQ(catalogue(), afterFirst);

    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().first, 0);
    EXPECT_EQ(steps.back().first, steps.back().second);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i].first, steps[i - 1].first + 1);
}

TEST_F(UtilitiesTest, PrimaryKeyEndsUnderItsNameOnItsColumn) {
    // Each starting point must end with the same single key. The fourth puts a unique constraint
    // under the wanted name, so the name has to be freed before the key can take it.
    const struct {
        const char* name;
        const char* setup;
    } cases[] = {
        {"the key under the server's name", ""},
        {"no key at all", "alter table NursingFlowSheetCodes drop constraint nursingflowsheetcodes_pkey"},
        {"a key on other columns",
         "alter table NursingFlowSheetCodes drop constraint nursingflowsheetcodes_pkey;"
         " alter table NursingFlowSheetCodes add constraint OldKey primary key (CodeType, Code)"},
        {"a unique constraint holding the name",
         "alter table NursingFlowSheetCodes add constraint PK_NursingFlowSheetCodes unique (Code)"},
        {"the key already named, in upper case",
         "alter table NursingFlowSheetCodes rename constraint nursingflowsheetcodes_pkey to \"PK_NursingFlowSheetCodes\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the schema as first created. The second drops nursingflowsheetcodes_pkey
        // by name, which would fail after the first case had left that key under its new name.
        TearDown();
        SetUp();
        if (*c.setup) execute(QString::fromLatin1(c.setup));
        // Inserted after the setup, so the rows must satisfy the constraints made there: codes A
        // and B differ, which suits both the unique constraint on Code and the key on CodeType and
        // Code.
        execute(QStringLiteral("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code) values"
                               " (1, 'Line', 'A'), (2, 'Line', 'B')"));
        ASSERT_TRUE(DoIndexesForIssue8256());
        const QString key = primaryKey(QStringLiteral("NursingFlowSheetCodes"));
        // Lowered before comparing because in the last case the key already has its name in mixed
        // case, and that spelling is acceptable.
        EXPECT_EQ(key.toLower(), QStringLiteral("pk_nursingflowsheetcodes: nursingflowsheetcodeid"));
        // One constraint in all means that the old key or the unique constraint was removed and
        // not left beside the new key.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from pg_constraint"
                                        " where conrelid = 'nursingflowsheetcodes'::regclass"))
                      .toInt(),
                  1);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from NursingFlowSheetCodes")).toInt(), 2);
    }
}

TEST_F(UtilitiesTest, IndexesOfTheNameAreKeptOrReplacedByDefinition) {
    // The select-order index is kept whatever it holds; the covering index is made to its definition.
    execute(QStringLiteral("create index IX_NursingFlowsheetCodes_SelectOrder on NursingFlowSheetCodes (Code)"));
    execute(QStringLiteral("create index MedicalStaffID on MedicalStaff (LastName)"));
    // The oid shows that the index is the same object afterwards; an equal definition alone would
    // also fit one dropped and rebuilt.
    const QVariant keptOid = scalar(QStringLiteral("select to_regclass('ix_nursingflowsheetcodes_selectorder')::oid"));

    ASSERT_TRUE(DoIndexesForIssue8256());
    EXPECT_EQ(indexDefinition(QStringLiteral("ix_nursingflowsheetcodes_selectorder")),
              QStringLiteral("CREATE INDEX ix_nursingflowsheetcodes_selectorder ON public.nursingflowsheetcodes USING "
                             "btree (code)"));
    EXPECT_EQ(scalar(QStringLiteral("select to_regclass('ix_nursingflowsheetcodes_selectorder')::oid")), keptOid);
    EXPECT_EQ(indexDefinition(QStringLiteral("medicalstaffid")),
              QStringLiteral("CREATE INDEX medicalstaffid ON public.medicalstaff USING btree (medicalstaffid) "
                             "INCLUDE (lastname, firstname, middlename)"));
}

TEST_F(UtilitiesTest, OldIndexesGoOnlyFromTheirOwnTable) {
    execute(QStringLiteral("create index InfantID on InfantAdmits (PatientID)"));
    // The quotes keep the capitals in the stored name, whereas InfantID above is stored as
    // infantid. The run has to find old indexes in either form.
    execute(QStringLiteral("create index \"PatientID\" on CBC (PatientID)"));
    // OrgID is an old index of InfantAdmits; here the name belongs to a table the list does not name.
    execute(QStringLiteral("create index OrgID on FeatureImplementations (OrgID)"));

    ASSERT_TRUE(DoIndexesForIssue8256());
    EXPECT_FALSE(IndexExists(QStringLiteral("InfantAdmits"), QStringLiteral("InfantID")));
    EXPECT_FALSE(IndexExists(QStringLiteral("CBC"), QStringLiteral("PatientID")));
    // Index names are unique within a schema, so OrgID can exist on one table at a time. A drop by
    // name alone would have taken this index, so the run has to check the table as well.
    EXPECT_TRUE(IndexExists(QStringLiteral("FeatureImplementations"), QStringLiteral("OrgID")));
    // The schema's own indexes stay.
    EXPECT_TRUE(IndexExists(QStringLiteral("InfantAdmits"), QStringLiteral("InfantAdmits_Patient")));
}

TEST_F(UtilitiesTest, FailureInTheMiddleLeavesEveryKeyAndTheTimeOut) {
    // Differs from the usual 30, so the checks at the end can tell a restored value from a reset
    // to the default.
    cn().setCommandTimeout(17);
    // An old index the run would drop first, and a table holding the name of an index it creates later.
    execute(QStringLiteral("create index InfantID on InfantAdmits (PatientID)"));
    // PostgreSQL keeps tables and indexes in one namespace, so this table makes the later creation
    // of the index MedicalStaffID fail.
    execute(QStringLiteral("create table MedicalStaffID (Holder integer)"));
    const QString before = catalogue();

    // The failure reaches the error display, which ends the program; under test, that end arrives
    // as this exception.
    EXPECT_THROW(choose(kUtilCaptionIndexes), ProgramEnded);

    // The snapshot holds oids, so InfantID must have come back through a rollback. Creating it
    // again would have given it a new oid.
    EXPECT_EQ(catalogue(), before);
    EXPECT_EQ(primaryKey(QStringLiteral("NursingFlowSheetCodes")),
              QStringLiteral("nursingflowsheetcodes_pkey: nursingflowsheetcodeid"));
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(cn().CommandTimeout(), 17);
    EXPECT_EQ(serverTimeout(), QStringLiteral("17s"));
    // Without a row the utility stays on offer and can be run again once the cause is gone.
    EXPECT_EQ(featureRows(QStringLiteral("QXLIndexCreate1")), 0);
    // The error is reported under frmMain although the list belongs to frmUtilities, so moving the
    // handler must not change this text.
    EXPECT_EQ(gErrModule, QStringLiteral("frmMain"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("mnuUtil_Click"));
    EXPECT_TRUE(gErrDescription.contains(QStringLiteral("MedicalStaffID"))) << gErrDescription.toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(UtilitiesTest, CancelAtEitherConfirmationChangesNothing) {
    // This row must neither hide the repair nor have its report shown, because it belongs to
    // another organisation. It is also the one row counted at the end.
    addFeature(QStringLiteral("OTHER"), QStringLiteral("o2therapyfix"), QStringLiteral("theirs"));
    const QString catalogueBefore = catalogue();
    for (const QString& caption : {kUtilCaptionIndexes, kUtilCaptionO2Fix}) {
        SCOPED_TRACE(caption.toStdString());
        scriptedUi().reset();
        // Queued after the reset, so that it is the answer waiting when the confirmation appears.
        scriptedUi().answer(vbCancel);
        choose(caption);
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, caption == kUtilCaptionIndexes ? kUtilIndexConfirm : kUtilO2FixConfirm);
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Update Message"));
        EXPECT_EQ(scriptedUi().messages[0].buttons, int(vbOKCancel));
    }
    EXPECT_EQ(catalogue(), catalogueBefore);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FeatureImplementations")).toInt(), 1);
    EXPECT_FALSE(interop->calls.contains(QStringLiteral("FixO2TherapyFlowsheets")));
}

// ---------------------------------------------------------------- the other utilities

TEST_F(UtilitiesTest, RepairRunsAndShowsWhatItCorrected) {
    for (const QString& report : {QStringLiteral("Flowsheet 2024-03-05 (infant 7)"), QString()}) {
        SCOPED_TRACE(report.toStdString());
        execute(QStringLiteral("delete from FeatureImplementations"));
        scriptedUi().reset();
        interop->calls.clear();
        // Stands in for the repair, which writes its own row. The menu code then reads the report
        // back from that row, and the count of 1 at the end of the loop shows that it adds none
        // itself.
        interop->onFixO2TherapyFlowsheets = [this, report] {
            addFeature(kUtilOrg, QStringLiteral("o2therapyfix"), report);
        };
        QString shownText;
        bool tickBoxHidden = false;
        scriptedUi().onShow(QStringLiteral("frmDisplayInTextbox"), [&](QDialog& dialog) {
            auto& display = static_cast<frmDisplayInTextbox&>(dialog);
            shownText = display.txtDisplay->toPlainText();
            tickBoxHidden = display.chkDontDisplayAgain->isHidden();
            return int(QDialog::Rejected);
        });

        choose(kUtilCaptionO2Fix);
        EXPECT_EQ(interop->calls.count(QStringLiteral("FixO2TherapyFlowsheets")), 1);
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, kUtilO2FixConfirm);
        if (report.isEmpty()) {
            // The list itself is a shown screen, so back() has an element even when no report
            // follows. With an empty report the list must be the last screen.
            EXPECT_FALSE(scriptedUi().shownScreens.back() == QStringLiteral("frmDisplayInTextbox"));
        } else {
            EXPECT_EQ(shownText, QStringLiteral("FLOWSHEETS AFFECTED AND CORRECTED: \n") + report);
            EXPECT_TRUE(tickBoxHidden);
        }
        EXPECT_EQ(featureRows(QStringLiteral("o2therapyfix")), 1);
    }
}

TEST_F(UtilitiesTest, StoredReportIsShownAgainWithoutRepairing) {
    addFeature(kUtilOrg, QStringLiteral("o2therapyfix"), QStringLiteral("Sheet 9"));
    QString shownText;
    scriptedUi().onShow(QStringLiteral("frmDisplayInTextbox"), [&](QDialog& dialog) {
        shownText = static_cast<frmDisplayInTextbox&>(dialog).txtDisplay->toPlainText();
        return int(QDialog::Rejected);
    });
    choose(kUtilCaptionO2Fix);
    EXPECT_EQ(shownText, QStringLiteral("FLOWSHEETS AFFECTED AND CORRECTED: \nSheet 9"));
    // A stored report is displayed at once: no confirmation is asked, because nothing is going to
    // be changed.
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_FALSE(interop->calls.contains(QStringLiteral("FixO2TherapyFlowsheets")));
}

TEST_F(UtilitiesTest, RepairDoneElsewhereAfterTheListWasBuilt) {
    // The row arrives while the list still offers the repair, so the click has to look at the
    // table again and not rely on what was true when the list was built.
    choose(kUtilCaptionO2Fix, [this] { addFeature(kUtilOrg, QStringLiteral("o2therapyfix"), QString()); });
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral(
                  "This utility has already been run.  There is no report to display and no records were affected."));
    EXPECT_EQ(scriptedUi().messages[0].buttons, int(vbOKOnly));
    EXPECT_FALSE(interop->calls.contains(QStringLiteral("FixO2TherapyFlowsheets")));
}

TEST_F(UtilitiesTest, RepairThatRecordsNothingEndsInTheErrorDisplay) {
    // The repair returns normally but leaves no row. That must count as an error and not as a
    // repair with an empty report.
    interop->onFixO2TherapyFlowsheets = [] {};
    EXPECT_THROW(choose(kUtilCaptionO2Fix), ProgramEnded);
    EXPECT_EQ(gErrProcedure, QStringLiteral("mnuUtil_Click"));
    EXPECT_EQ(gErrNumber, QStringLiteral("3021"));
}

TEST_F(UtilitiesTest, O2MaxValuesUpdaterRunsAndRecordsNothingHere) {
    gNursingFlowsheetEnabled = true;
    setO2MaxValuesUpdaterFactory([] { return std::make_unique<CountingO2Updater>(); });
    choose(kUtilCaptionO2Max);
    EXPECT_EQ(CountingO2Updater::runs, 1);
    EXPECT_TRUE(scriptedUi().messages.empty());
    // Writing the row is the updater's task, not the menu's. CountingO2Updater writes none, so the
    // table stays empty although the run succeeded.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FeatureImplementations")).toInt(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Without the updater on the workstation the utility says so and the program runs on.
    setO2MaxValuesUpdaterFactory({});
    // Only the messages are cleared, so that the next count starts at zero.
    scriptedUi().messages.clear();
    choose(kUtilCaptionO2Max);
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The screen Update O2 Run Max Values is not available in this version."));
    // A missing updater is an ordinary message and must not pass through the error display, which
    // would end the program.
    EXPECT_TRUE(gErrNumber.isEmpty());
}

TEST_F(UtilitiesTest, OurUpdaterRecalculatesEveryRunOfTheSiteAndRecordsItsRow) {
    gNursingFlowsheetEnabled = true;
    test::storeInfant(cn(), QStringLiteral("NICU1"), 5);
    test::storeInfant(cn(), QStringLiteral("NICU1"), 6);
    test::storeInfant(cn(), QStringLiteral("OTHER"), 7);
    // Runs 31 and 32 belong to NICU1 and run 33 to OTHER, so the first two alone may be
    // recalculated. The times carry 1899-12-30, the zero date used for values that hold just a
    // time of day.
    execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID, StartDate, "
                           "StartTime) values (31, 'NICU1', 5, '2026-11-02', '1899-12-30 10:00'), "
                           "(32, 'NICU1', 6, '2026-11-03', '1899-12-30 11:00'), "
                           "(33, 'OTHER', 7, '2026-11-03', '1899-12-30 11:00')"));
    installO2MaxValuesUpdater();
    // Storing the infants and installing the updater come first, so any calls they made are left
    // out of the check.
    interop->calls.clear();
    choose(kUtilCaptionO2Max);
    // Compared as a list, so the order matters too: 31 before 32.
    EXPECT_EQ(interop->calls.filter(QStringLiteral("RecalculateO2TherapyRun")),
              (QStringList{QStringLiteral("RecalculateO2TherapyRun(31)"), QStringLiteral("RecalculateO2TherapyRun(32)")}));
    // Unlike CountingO2Updater, the installed updater records its own completion, and that row
    // takes the caption off the list.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FeatureImplementations where OrgID = 'NICU1' and "
                                    "FeatureName = 'O2MaxValuesUpdate'"))
                  .toInt(),
              1);
    // Once run, the utility is no longer offered.
    EXPECT_FALSE(shownCaptions().contains(kUtilCaptionO2Max));
}

} // namespace
} // namespace tavrel

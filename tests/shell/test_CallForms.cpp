/*
 * Drives Call_Form, the dispatcher that opens screens by name, with doubles registered under the
 * names of real screens. A double writes what it is asked to do into one shared list, FakeInterop
 * lists the questions put to the host, scriptedUi holds the messages and shown screens, and DE1
 * holds the record sets prepared for a screen. A test stores rows, sets globals such as gFindMode,
 * gSecurityLevel2 or gLabTransferActive, makes the call and compares these traces. User calls end
 * in a modal screen or a message, while lab interface calls leave a hidden screen loaded.
 */
#include "shell/modCallForms.h"

#include "data/DE1.h"
#include "data/DateTimes.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/Screen.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "support/FakeInterop.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <gtest/gtest.h>

namespace tavrel {
namespace callform_tests {
namespace {

using test::ProgramEnded;
using test::scriptedUi;

// What the screen doubles were asked to do, as "frmCBC:Form_Load".
QStringList& screenCalls() {
    // One static list for all doubles keeps the order of calls across screens. It lives as long as
    // the program, so SetUp() clears it, and tests that loop over several screens clear it again
    // in each round.
    static QStringList calls;
    return calls;
}

// A screen (lab or not) that only records what the dispatcher asks of it.
class LabScreenDouble : public QDialog, public DispatchedLabScreen {
public:
    // The object name becomes the prefix of each record, so it has to equal the name the screen is
    // registered under, or the comparisons with "frmCBC:Form_Load" fail.
    explicit LabScreenDouble(const QString& name) { setObjectName(name); }
    void Form_Load() override { record(QStringLiteral("Form_Load")); }
    void cmdAdd_Click() override { record(QStringLiteral("cmdAdd_Click")); }
    void cmdEdit_Click() override { record(QStringLiteral("cmdEdit_Click")); }
    void cmdOK_Click() override { record(QStringLiteral("cmdOK_Click")); }
    void cmdCancel_Click() override { record(QStringLiteral("cmdCancel_Click")); }
    // No controls and no record: a dispatcher that asked for them would leave no trace in
    // screenCalls().
    std::vector<BoundControl*> BoundValueControls() override { return {}; }
    void SaveBoundValues() override { record(QStringLiteral("SaveBoundValues")); }
    // A double does not present itself as closed; the screen that closes during its load has a
    // class of its own further down.
    bool Unloaded() const override { return false; }

private:
    void record(const QString& call) { screenCalls() << objectName() + u':' + call; }
};

// A host screen class that records how it was opened.
class HostScreenDouble : public QDialog, public DispatchedHostScreen {
public:
    explicit HostScreenDouble(const QString& name) { setObjectName(name); }
    void Open(const QVariantList& arguments) override {
        screenCalls() << objectName() + QStringLiteral(":Open");
        // Kept in a static because the factory gives the double away as a unique_ptr, which leaves
        // the test no object to ask once Call_Form has returned. ShowFrm() does not touch it, so a
        // test that expects no arguments has to clear it first.
        lastArguments() = arguments;
    }
    void ShowFrm() override { screenCalls() << objectName() + QStringLiteral(":ShowFrm"); }

    static QVariantList& lastArguments() {
        static QVariantList arguments;
        return arguments;
    }
};

// The stay that SetUp() makes current and that addEntry() uses by default. An entry that must stay
// out of a list differs from it in one of these three ids.
const QString kOrg = QStringLiteral("ORG1");
constexpr std::int32_t kPatient = 7;
constexpr std::int32_t kAdmit = 70;

QDateTime at(int year, int month, int day, int hour = 0, int minute = 0) {
    return makeDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Gives each test a current patient and stay, a host that grants access, and empty mode globals,
// because Call_Form takes much of its input from globals that would otherwise carry over from the
// test before. The helpers store lab entries and read back the record sets that the dispatcher
// left open in DE1.
class CallFormTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &test::FakeInterop::install();
        resetInterop();
        // Any level but 0 gets past the access question, so tests that are not about access need
        // not set it.
        interop->accessLevel = 3;
        gOrgID = kOrg;
        gCurrentPatientID = kPatient;
        gCurrentAdmitID = kAdmit;
        gCurrentTime = QDateTime();
        // The mode strings and ids pick between adding and editing a record, or between
        // maintaining and viewing. Left over from another test, they would send a call down the
        // wrong branch.
        gFindMode.clear();
        gTaskReminderRuleID = gDataExtractID = gPatientResourceRuleID = 0;
        gAllUsersMode = false;
        gCommentType.clear();
        gUserReportsMode.clear();
        gOpenedByDispatcher.clear();
        gNursingFlowsheetEnabled = false;
        screenCalls().clear();
        HostScreenDouble::lastArguments().clear();
    }

    void TearDown() override {
        // Registrations are not tied to the fixture's life. The test of screens that are not
        // available depends on frmCBC and frmMergeChoose being unregistered again after other
        // tests used them.
        for (const QString& name : mRegistered) UnregisterScreen(name);
        // Interface calls leave their hidden screens loaded, so they are released here, before the
        // base class takes the database fixture down.
        for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
        DbTest::TearDown();
    }

    void registerScreen(const QString& name) {
        // The factory runs long after this function has returned, so it captures the name by
        // value; capturing the parameter by reference would leave it dangling.
        RegisterScreen(name, [name] { return std::make_unique<LabScreenDouble>(name); });
        mRegistered << name;
    }
    // Registers the other kind of double. The kind decides the road taken: the same name is opened
    // with Form_Load for a LabScreenDouble and with Open() or ShowFrm() for this one.
    void registerHostScreen(const QString& name) {
        RegisterScreen(name, [name] { return std::make_unique<HostScreenDouble>(name); });
        mRegistered << name;
    }

    // One lab entry of a stay at a moment; extra columns as name/value pairs.
    void addEntry(const QString& table, const QDateTime& moment, std::int32_t admit = kAdmit,
                  std::int32_t patient = kPatient, const QString& org = kOrg,
                  const QList<QPair<QString, QVariant>>& extra = {}) {
        // The admission comes first, so that the entry has a stay to belong to, also when a test
        // names another admission, patient or site.
        test::storeAdmission(cn(), org, admit, patient);
        QString columns = QStringLiteral("OrgID, PatientID, AdmitID, DataDate, DataTime");
        QString params = QStringLiteral("$1, $2, $3, $4, $5");
        // A moment is stored in two columns: 06:45 on a day becomes that day at midnight in
        // DataDate and 06:45 on the zero date in DataTime. moments() and currentMoment() join the
        // two again.
        QVariantList values{org, patient, admit, makeDateTime(moment.date()), timeOnZeroDate(moment.time())};
        for (const auto& [name, value] : extra) {
            columns += QStringLiteral(", ") + name;
            // The value is appended before the placeholder is built, so the size already counts
            // it: the first extra column gets $6, after the five fixed ones. Swapping the two
            // lines would bind it to $5.
            values << value;
            params += QStringLiteral(", $%1").arg(values.size());
        }
        // Table and column names are put into the statement as they are and must be plain
        // identifiers; the values are bound.
        execute(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns, params), values);
    }

    // The moments of a command's rows, in record-set order.
    static QList<QDateTime> moments(const QString& command) {
        // Walks the very record set the dispatcher left open, so the row it stood on is remembered
        // and restored. Otherwise the set would end past its last row, and a later currentMoment()
        // could not tell which entry the screen was opened on.
        Recordset& rs = DE1().rs(command);
        const QVariant bookmark = rs.Bookmark();
        QList<QDateTime> list;
        for (rs.MoveFirst(); !rs.eof(); rs.MoveNext())
            list << makeDateTime(rs["DataDate"].toDateTime().date(), rs["DataTime"].toDateTime().time());
        rs.setBookmark(bookmark);
        return list;
    }
    // Reads the row the record set stands on without moving it, so the set must be open and have a
    // current row.
    static QDateTime currentMoment(const QString& command) {
        Recordset& rs = DE1().rs(command);
        return makeDateTime(rs["DataDate"].toDateTime().date(), rs["DataTime"].toDateTime().time());
    }
    // One column of a command's rows, in record-set order.
    static QStringList column(const QString& command, const QString& field) {
        Recordset& rs = DE1().rs(command);
        QStringList values;
        // A list that was not prepared reads as empty instead of failing. An empty result
        // therefore does not tell a closed set from one without rows; tests that need the
        // difference ask isOpen(). Unlike moments(), this leaves the set past its last row.
        if (!rs.isOpen()) return values;
        for (rs.MoveFirst(); !rs.eof(); rs.MoveNext()) values << rs[field].toString();
        return values;
    }

    // Points at the state that install() returned; the fixture does not own it.
    test::FakeInteropState* interop = nullptr;
    QStringList mRegistered;
};

// ---- the entry: exact names and the access question ------------------------------

TEST_F(CallFormTest, NamesMatchExactlyAndTheAccessQuestionComesFirst) {
    // Both screens are registered, and a Bili entry exists, so an empty result below can only come
    // from the name. The editor of patient resources is known to the dispatcher in lower case,
    // which is why even the registered spelling frmPtResourceRules opens nothing.
    registerScreen(QStringLiteral("frmBili"));
    registerScreen(QStringLiteral("frmPtResourceRules"));
    addEntry(QStringLiteral("Bili"), at(2024, 3, 5, 8));
    struct Case {
        // askedFor is the name the host must be asked about: the security name when one is given,
        // otherwise the form name as typed. The result follows the access level and not whether a
        // screen was found: noSuchScreen gives false at level 0 and true at level 2.
        const char* formName;
        const char* securityName;
        int access;
        bool result;
        const char* askedFor;
    };
    const Case cases[] = {
        {"frmbili", "", 0, false, "frmbili"},
        {"frmbili", "", 3, true, "frmbili"},
        {"frmBili", "LabFeature", 0, false, "LabFeature"},
        {"frmPtResourceRules", "", 3, true, "frmPtResourceRules"},
        {"noSuchScreen", "", 0, false, "noSuchScreen"},
        {"noSuchScreen", "", 2, true, "noSuchScreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formName + std::string(" access ") + std::to_string(c.access));
        interop->calls.clear();
        interop->accessLevel = c.access;
        scriptedUi().reset();
        screenCalls().clear();

        EXPECT_EQ(Call_Form(QString::fromLatin1(c.formName), false, {}, zeroDateTime(), QString::fromLatin1(c.securityName)),
                  c.result);

        const QString feature = QString::fromLatin1(c.askedFor);
        // The whole list is compared, so the question must be put exactly once, and the notice of
        // refusal must come after it and only at level 0.
        QStringList expected{QStringLiteral("QueryAccessLevel(%1)").arg(feature)};
        if (c.access == 0) expected << QStringLiteral("NotifyAccessDenied(%1)").arg(feature);
        EXPECT_EQ(interop->calls, expected);
        // The host's answer is kept in gSecurityLevel even when it is 0 and the call is refused.
        EXPECT_EQ(gSecurityLevel, c.access);
        EXPECT_TRUE(scriptedUi().messages.empty());
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
        EXPECT_TRUE(screenCalls().isEmpty());
    }
}

// ---- the nine lab cases ---------------------------------------------------------

TEST_F(CallFormTest, AnEmptyLabListIsRefusedWhenNothingMayBeAdded) {
    // The nine messages differ only in their beginning, so this shared ending is added to each
    // head in the table.
    const QString tail = QStringLiteral(
        " to be displayed for this patient, and none can be added because the patient has been discharged or your "
        "security level does not allow data maintenance.");
    const std::pair<const char*, const char*> cases[] = {
        {"frmBili", "There are no bili exams"},
        {"frmBloodGas", "There are no blood gases"},
        {"frmCBC", "There are no CBCs"},
        {"frmDrugScreen", "There are no Toxicology Screens"},
        {"frmLFT", "There are no liver function tests"},
        {"frmMedLevel", "There are no med levels"},
        {"frmNeoProfile", "There are no neo profiles tests"},
        {"frmSpecialExam", "There are no special labs/exams"},
        {"frmUrinalysis", "There are no urinalysis"},
    };
    // The user's own level is high, but outside a transfer the second level is 0.
    interop->accessLevel = 4;
    gSecurityLevel2 = 0;
    for (const auto& [name, head] : cases) {
        SCOPED_TRACE(name);
        registerScreen(QString::fromLatin1(name));
        scriptedUi().reset();

        // True although nothing opens: the return value says that access was granted, not that a
        // screen was shown.
        EXPECT_TRUE(Call_Form(QString::fromLatin1(name)));

        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(head) + tail);
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        EXPECT_EQ(scriptedUi().messages[0].buttons, vbOKOnly);
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
    }
    // Checked after the loop for all nine: the refusal comes before the screen is loaded, so not
    // even Form_Load is recorded.
    EXPECT_TRUE(screenCalls().isEmpty());
}

TEST_F(CallFormTest, AnEmptyLabListOpensWhenDataMaintenanceIsAllowed) {
    registerScreen(QStringLiteral("frmCBC"));
    // The levels are turned round from the test above: there 4 and 0 were refused, here 2 and 3
    // open the screen. So for an empty list gSecurityLevel2 decides, not the level the host
    // reports.
    interop->accessLevel = 2;
    gSecurityLevel2 = 3;

    EXPECT_TRUE(Call_Form(QStringLiteral("frmCBC")));

    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(screenCalls(), QStringList{QStringLiteral("frmCBC:Form_Load")});
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmCBC")});
    EXPECT_EQ(DE1().rs(QStringLiteral("CBC")).RecordCount(), 0);
}

TEST_F(CallFormTest, AUserCallShowsTheStaysEntriesOnTheLatest) {
    registerScreen(QStringLiteral("frmCBC"));
    const QDateTime first = at(2024, 3, 4, 22, 15), second = at(2024, 3, 5, 6), latest = at(2024, 3, 5, 7, 30);
    // Stored out of order, latest first, so the ascending list expected below has to come from
    // sorting. The call must then stand on the 07:30 entry, the last of the three.
    addEntry(QStringLiteral("CBC"), latest);
    addEntry(QStringLiteral("CBC"), first);
    addEntry(QStringLiteral("CBC"), second);
    // Each of these three entries differs from the current stay in one id alone, and all are later
    // than 07:30. If one of the filters were dropped, its row would appear in the list and also
    // become the current one.
    addEntry(QStringLiteral("CBC"), at(2024, 3, 6), kAdmit + 1);              // another stay
    addEntry(QStringLiteral("CBC"), at(2024, 3, 6), kAdmit, kPatient + 1);    // another infant
    addEntry(QStringLiteral("CBC"), at(2024, 3, 6), kAdmit, kPatient, QStringLiteral("ORG2"));

    // A user's "edit" is no interface edit: the whole list opens modally.
    EXPECT_TRUE(Call_Form(QStringLiteral("frmCBC"), false, QStringLiteral("edit"), first));

    EXPECT_EQ(screenCalls(), QStringList{QStringLiteral("frmCBC:Form_Load")});
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmCBC")});
    EXPECT_EQ(moments(QStringLiteral("CBC")), (QList<QDateTime>{first, second, latest}));
    EXPECT_EQ(currentMoment(QStringLiteral("CBC")), latest);
    // The modal screen is gone from the loaded ones when the call returns; only interface calls
    // keep theirs.
    EXPECT_EQ(LoadedLabScreen(QStringLiteral("frmCBC")), nullptr);
}

TEST_F(CallFormTest, BloodGasesListCurrentRevisionsWithTheActiveTypes) {
    registerScreen(QStringLiteral("frmBloodGas"));
    // The second gas is the later one but has Revised set to 1, so the list must hold the 06:00
    // entry alone.
    addEntry(QStringLiteral("NrsBloodGases"), at(2024, 3, 5, 6), kAdmit, kPatient, kOrg,
             {{QStringLiteral("NrsBloodGasesID"), 1}, {QStringLiteral("Revised"), 0}});
    addEntry(QStringLiteral("NrsBloodGases"), at(2024, 3, 5, 9), kAdmit, kPatient, kOrg,
             {{QStringLiteral("NrsBloodGasesID"), 2}, {QStringLiteral("Revised"), 1}});
    execute(QStringLiteral(
        "insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, Active, SortSequence) values "
        "(1, 'BloodGasType', 'Cap', 1, 2), (2, 'BloodGasType', 'Art', 1, 1), (3, 'BloodGasType', 'Old', 0, 0), "
        "(4, 'GlucoseMethod', 'Acc', 1, 0)"));

    EXPECT_TRUE(Call_Form(QStringLiteral("frmBloodGas")));

    EXPECT_EQ(moments(QStringLiteral("NrsBloodGases")), QList<QDateTime>{at(2024, 3, 5, 6)});
    // Code 3 is left out as inactive and code 4 because its CodeType is another one. SortSequence
    // puts Art (1) before Cap (2), although Cap has the lower id.
    EXPECT_EQ(column(QStringLiteral("FormCodes1"), QStringLiteral("Code")),
              (QStringList{QStringLiteral("Art"), QStringLiteral("Cap")}));
}

TEST_F(CallFormTest, CodeListsComeBeforeOrAfterTheRefusalAsEachScreenNeeds) {
    registerScreen(QStringLiteral("frmUrinalysis"));
    registerScreen(QStringLiteral("frmDrugScreen"));
    // Trace is stored first but has SortOrder 2, so it must come last. Large and Moderate share
    // SortOrder 1, with Large expected first, and Gone is inactive.
    execute(QStringLiteral("insert into UrinalysisProteinCodes (ProteinID, Description, SortOrder, Active) values "
                           "('P3', 'Trace', 2, 1), ('P1', 'Large', 1, 1), ('P2', 'Moderate', 1, 1), ('P0', 'Gone', 0, 0)"));
    execute(QStringLiteral("insert into ToxScreenSources (SourceID, Description, SortOrder, Active) values "
                           "('U', 'Urine', 2, 1), ('M', 'Meconium', 1, 1), ('H', 'Hair', 0, 0)"));
    // With no entries stored and this level at 0, both screens are refused.
    gSecurityLevel2 = 0;

    // The urinalysis lists are ready even when its screen is refused; the
    // specimen sources are not prepared for a refused toxicology screen.
    Call_Form(QStringLiteral("frmUrinalysis"));
    Call_Form(QStringLiteral("frmDrugScreen"));
    EXPECT_EQ(scriptedUi().messages.size(), 2u);
    EXPECT_EQ(column(QStringLiteral("UrinalysisProteinCodes"), QStringLiteral("Description")),
              (QStringList{QStringLiteral("Large"), QStringLiteral("Moderate"), QStringLiteral("Trace")}));
    for (const char* list : {"UrinalysisBacteriaCodes", "UrinalysisLeucocyteCodes", "UrinalysisCastValues",
                             "UrinalysisCastTypes", "UrinalysisNitriteCodes"})
        EXPECT_TRUE(DE1().rs(QString::fromLatin1(list)).isOpen()) << list;
    // A closed set shows that the refusal came before the list of specimen sources was opened, the
    // reverse of the urinalysis order.
    EXPECT_FALSE(DE1().rs(QStringLiteral("FormCodes1")).isOpen());

    // One entry is enough to lift the refusal, although gSecurityLevel2 is still 0: that level
    // matters only for an empty list. The sources then come by SortOrder, Meconium (1) before
    // Urine (2), without the inactive Hair.
    addEntry(QStringLiteral("DrugScreen"), at(2024, 3, 5, 6), kAdmit, kPatient, kOrg, {{QStringLiteral("DrugScreenID"), 1}});
    Call_Form(QStringLiteral("frmDrugScreen"));
    EXPECT_EQ(column(QStringLiteral("FormCodes1"), QStringLiteral("Description")),
              (QStringList{QStringLiteral("Meconium"), QStringLiteral("Urine")}));
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmDrugScreen")});
}

// ---- the lab interface ----------------------------------------------------------

TEST_F(CallFormTest, AnInterfaceEditLoadsTheHiddenScreenOnTheEntryAtTheLabMoment) {
    registerScreen(QStringLiteral("frmCBC"));
    const QDateTime moment = at(2024, 3, 5, 6, 45);
    addEntry(QStringLiteral("CBC"), at(2024, 3, 5, 1));
    addEntry(QStringLiteral("CBC"), moment);
    addEntry(QStringLiteral("CBC"), at(2024, 3, 5, 9));
    // The transfer drives the screens whatever the user's own role allows.
    gLabTransferActive = true;
    gSecurityLevel2 = 4;
    // Level 0 would refuse a user. Here it must have no effect, which the empty list of host calls
    // and a gSecurityLevel of 4, taken from gSecurityLevel2, confirm.
    interop->accessLevel = 0;

    EXPECT_TRUE(Call_Form(QStringLiteral("frmCBC"), true, QStringLiteral("edit"), moment));

    EXPECT_TRUE(interop->calls.isEmpty());
    EXPECT_EQ(gSecurityLevel, 4);
    // The order counts: the screen is loaded before its edit button is pressed in code.
    EXPECT_EQ(screenCalls(), (QStringList{QStringLiteral("frmCBC:Form_Load"), QStringLiteral("frmCBC:cmdEdit_Click")}));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    // Of the three entries only the one at 06:45 is in the record set, so the edit cannot land on
    // a neighbouring entry.
    EXPECT_EQ(moments(QStringLiteral("CBC")), QList<QDateTime>{moment});
    // The pointer is borrowed. The screen stays registered as loaded, though not visible, until
    // UnloadLabScreen() releases it by name.
    QDialog* hidden = LoadedLabScreen(QStringLiteral("frmCBC"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(LoadedLabScreenNames(), QStringList{QStringLiteral("frmCBC")});
    UnloadLabScreen(QStringLiteral("frmCBC"));
    EXPECT_EQ(LoadedLabScreen(QStringLiteral("frmCBC")), nullptr);
}

TEST_F(CallFormTest, AHiddenScreenLoadedTwiceOrDeletedElsewhereLeavesNoDanglingEntry) {
    registerScreen(QStringLiteral("frmCBC"));
    gLabTransferActive = true;
    gSecurityLevel2 = 4;

    Call_Form(QStringLiteral("frmCBC"), true, QStringLiteral("add"));
    // A QPointer turns null when its object is deleted, so the test can watch screens that it does
    // not own.
    const QPointer<QDialog> first = LoadedLabScreen(QStringLiteral("frmCBC"));
    ASSERT_FALSE(first.isNull());
    Call_Form(QStringLiteral("frmCBC"), true, QStringLiteral("add"));
    const QPointer<QDialog> second = LoadedLabScreen(QStringLiteral("frmCBC"));
    ASSERT_FALSE(second.isNull());
    // The second call makes a new screen and takes over the name, so one name is listed although
    // both objects still exist.
    EXPECT_NE(second, first);
    EXPECT_EQ(LoadedLabScreenNames(), QStringList{QStringLiteral("frmCBC")});
    // The interface may still hold the first screen until control is back in the event loop.
    EXPECT_FALSE(first.isNull());
    // No event loop runs in the test, and deferred deletions are not carried out by ordinary event
    // processing, so they are sent explicitly here. Only then does the first screen go, while the
    // second stays.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(LoadedLabScreen(QStringLiteral("frmCBC")), second.data());

    // Deleted by another path, the screen is no longer handed out or released twice.
    delete second.data();
    // The loaded screens must notice a deletion they did not make. Unloading the name afterwards
    // finds nothing and must do no harm, as a second delete of the same object would.
    EXPECT_EQ(LoadedLabScreen(QStringLiteral("frmCBC")), nullptr);
    EXPECT_TRUE(LoadedLabScreenNames().isEmpty());
    UnloadLabScreen(QStringLiteral("frmCBC"));
    EXPECT_EQ(LoadedLabScreen(QStringLiteral("frmCBC")), nullptr);
}

TEST_F(CallFormTest, OnlyTheExactModeEditOpensAnEntryForTheInterface) {
    registerScreen(QStringLiteral("frmBili"));
    addEntry(QStringLiteral("Bili"), at(2024, 3, 5, 1));
    addEntry(QStringLiteral("Bili"), at(2024, 3, 5, 2));
    gLabTransferActive = true;
    gSecurityLevel2 = 4;
    struct Case {
        const char* mode;
        QDateTime moment;
        const char* started;
        int rows;
    };
    // The comparison is case-sensitive: "Edit" and "EDIT" count as adding, ignore the moment
    // passed and list both entries of the stay. Only "edit" narrows the list to the moment, which
    // at 03:00 leaves 0 rows, and the edit is started all the same.
    const Case cases[] = {
        {"add", zeroDateTime(), "frmBili:cmdAdd_Click", 2},
        {"Edit", at(2024, 3, 5, 1), "frmBili:cmdAdd_Click", 2},
        {"EDIT", at(2024, 3, 5, 1), "frmBili:cmdAdd_Click", 2},
        // No entry at that moment: not refused during a transfer, edited empty.
        {"edit", at(2024, 3, 5, 3), "frmBili:cmdEdit_Click", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Form_Load and the button must be the only calls of a round, so the list is emptied
        // first.
        screenCalls().clear();
        EXPECT_TRUE(Call_Form(QStringLiteral("frmBili"), true, QString::fromLatin1(c.mode), c.moment));
        EXPECT_EQ(screenCalls(), (QStringList{QStringLiteral("frmBili:Form_Load"), QString::fromLatin1(c.started)}));
        EXPECT_EQ(DE1().rs(QStringLiteral("Bili")).RecordCount(), c.rows);
    }
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(CallFormTest, AnInterfaceEditOfASpecialExamFindsTheEntryByItsLabName) {
    registerScreen(QStringLiteral("frmSpecialExam"));
    const QDateTime moment = at(2024, 3, 5, 10);
    // Both exams have the same stay and moment, so the moment alone cannot tell them apart; the
    // lab name passed as the last argument must pick LabID 2.
    addEntry(QStringLiteral("SpecialExam"), moment, kAdmit, kPatient, kOrg,
             {{QStringLiteral("LabID"), 1}, {QStringLiteral("LabName"), QStringLiteral("EEG")}});
    addEntry(QStringLiteral("SpecialExam"), moment, kAdmit, kPatient, kOrg,
             {{QStringLiteral("LabID"), 2}, {QStringLiteral("LabName"), QStringLiteral("Baby's Hearing")}});
    execute(QStringLiteral("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName) values "
                           "('EEG', 'Electroencephalogram'), ('Baby''s Hearing', 'Hearing screen')"));
    gLabTransferActive = true;
    gSecurityLevel2 = 4;

    // The lab's name reaches the database as a value, apostrophe and all.
    Call_Form(QStringLiteral("frmSpecialExam"), true, QStringLiteral("edit"), moment, {}, QStringLiteral("Baby's Hearing"));
    EXPECT_EQ(column(QStringLiteral("SpecialExam"), QStringLiteral("LabID")), QStringList{QStringLiteral("2")});
    // The list of exam names is not narrowed by the lab name: both codes stay on offer.
    EXPECT_EQ(DE1().rs(QStringLiteral("SpecialLabExamCodes")).RecordCount(), 2);

    // Without a lab name nothing matches.
    Call_Form(QStringLiteral("frmSpecialExam"), true, QStringLiteral("edit"), moment);
    EXPECT_EQ(DE1().rs(QStringLiteral("SpecialExam")).RecordCount(), 0);
    EXPECT_EQ(screenCalls().last(), QStringLiteral("frmSpecialExam:cmdEdit_Click"));
    // Finding no entry is not an error for the interface; the flag is left for calls that really
    // failed.
    EXPECT_FALSE(gInterfaceErrorFlag);
}

// ---- failures ---------------------------------------------------------------------

TEST_F(CallFormTest, AnUnexpectedErrorEndsTheProgramOrTellsTheTransfer) {
    registerScreen(QStringLiteral("frmCBC"));
    // Makes the dispatcher's own query on the lab entries fail, an error it has no special answer
    // for.
    execute(QStringLiteral("drop table CBC"));

    // For a user such an error ends the program, which the test support turns into a ProgramEnded
    // exception. The module and procedure are left in globals, so they can be read after the
    // throw.
    EXPECT_THROW(Call_Form(QStringLiteral("frmCBC")), ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("modCallForms"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("Call_Form"));
    EXPECT_FALSE(gErrNumber.isEmpty());

    gLabTransferActive = true;
    scriptedUi().reset();
    // During a transfer the same error must not end the program. The call returns true, so the
    // caller has to look at gInterfaceErrorFlag to learn of the failure; nothing is shown, as
    // nobody may be at the screen.
    EXPECT_TRUE(Call_Form(QStringLiteral("frmCBC"), true, QStringLiteral("add")));
    EXPECT_TRUE(gInterfaceErrorFlag);
    // Only the beginning and end of the text are checked, because the middle depends on the error
    // met.
    EXPECT_TRUE(gInterfaceErrorText.startsWith(QStringLiteral("CRITICAL ERROR - "))) << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(gInterfaceErrorText.endsWith(QStringLiteral(" modCallForms Call_Form"))) << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(CallFormTest, AScreenNotBuiltYetIsReportedAsNotAvailable) {
    // The name is known but no factory is registered for it. A user call answers with a message
    // and still returns true.
    EXPECT_TRUE(Call_Form(QStringLiteral("frmMergeChoose")));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The screen frmMergeChoose is not available in this version."));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());

    // The transfer cannot fill a screen that is not there: it is told, unseen.
    scriptedUi().reset();
    gLabTransferActive = true;
    EXPECT_TRUE(Call_Form(QStringLiteral("frmCBC"), true, QStringLiteral("add")));
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(gInterfaceErrorFlag);
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("The screen frmCBC is not available in this version."));
    // A failed load leaves no entry behind, so the interface gets null for the name and not a
    // screen that was never made.
    EXPECT_EQ(LoadedLabScreen(QStringLiteral("frmCBC")), nullptr);
}

// ---- record editors, reports and plain screens ------------------------------------

TEST_F(CallFormTest, EveryOtherRegisteredScreenOpensAsItIs) {
    // The chart's admission screens have no case of their own.
    for (const char* name : {"frmAdmissionChange", "frmAdmissionDelete"}) {
        SCOPED_TRACE(name);
        const QString screen = QString::fromLatin1(name);
        registerScreen(screen);
        scriptedUi().reset();
        screenCalls().clear();
        interop->calls.clear();
        EXPECT_TRUE(Call_Form(screen));
        // Without a security name the host is asked about the screen's own name.
        EXPECT_EQ(interop->calls, QStringList{QStringLiteral("QueryAccessLevel(%1)").arg(screen)});
        EXPECT_EQ(screenCalls(), QStringList{screen + QStringLiteral(":Form_Load")});
        EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{screen});
        EXPECT_TRUE(scriptedUi().messages.empty());

        // Refused access opens nothing.
        scriptedUi().reset();
        screenCalls().clear();
        interop->accessLevel = 0;
        EXPECT_FALSE(Call_Form(screen));
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
        // Put back for the next name; left at 0, its first call would be refused.
        interop->accessLevel = 3;
    }
}

TEST_F(CallFormTest, AScreenThatItsLoadClosedIsNotShown) {
    // A screen that finds nothing to work on says so in its load and closes.
    class ClosingScreen : public Screen, public DispatchedScreen {
    public:
        ClosingScreen() { setObjectName(QStringLiteral("frmAdmissionChange")); }
        void Form_Load() override {
            screenCalls() << QStringLiteral("frmAdmissionChange:Form_Load");
            Unload();
        }
    };
    RegisterScreen(QStringLiteral("frmAdmissionChange"), [] { return std::make_unique<ClosingScreen>(); });
    // registerScreen() can only make a LabScreenDouble, so this name is noted by hand for
    // TearDown() to unregister.
    mRegistered << QStringLiteral("frmAdmissionChange");
    scriptedUi().reset();
    EXPECT_TRUE(Call_Form(QStringLiteral("frmAdmissionChange")));
    EXPECT_EQ(screenCalls(), QStringList{QStringLiteral("frmAdmissionChange:Form_Load")});
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(CallFormTest, AHostNameThatTheProgramBuildsOpensTheProgramsScreen) {
    // The same name also appears among the host screens below. Registered as a screen of the
    // program, it gets Form_Load and a modal show, without the arguments that Open() receives
    // there.
    registerScreen(QStringLiteral("frmReminders"));
    EXPECT_TRUE(Call_Form(QStringLiteral("frmReminders")));
    EXPECT_EQ(screenCalls(), QStringList{QStringLiteral("frmReminders:Form_Load")});
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{"frmReminders"});
}

TEST_F(CallFormTest, ScreensWithoutPreparationAreLoadedAndShownModally) {
    const char* names[] = {"BirthRecordDialog", "frmMergeChoose", "frmReferencesList", "frmReportDesigner", "frmTaskCodesForSystem",
                           "rptAvgDailyCensus", "rptDeptBilling", "rptInfantClassification", "rptInfantMedication",
                           "rptInfantProblem", "rptInfantProcedure", "rptLogins", "rptPatientsOnService", "rptWorkload"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString screen = QString::fromLatin1(name);
        registerScreen(screen);
        scriptedUi().reset();
        screenCalls().clear();
        // Form_Load must be the only call and the screen must be shown, with no message in
        // between, so for these names the dispatcher needs nothing but a registered screen.
        EXPECT_TRUE(Call_Form(screen));
        EXPECT_EQ(screenCalls(), QStringList{screen + QStringLiteral(":Form_Load")});
        EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{screen});
    }
}

TEST_F(CallFormTest, ADataExtractOpensChosenOrNewWithItsDefaults) {
    registerScreen(QStringLiteral("frmDataExtract"));
    execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID, DefaultFileName) values (5, 'ORG1', 'd:\\x.xml')"));
    QString fileName, org, modeDuringScreen;
    int editMode = -1;
    // The values are copied while the screen is up, because that is the state a screen works with.
    // Afterwards gFindMode is already empty, so a check after the call could not tell what the
    // screen saw.
    scriptedUi().onShow(QStringLiteral("frmDataExtract"), [&](QDialog&) {
        Recordset& rs = DE1().rs(QStringLiteral("DataExtracts"));
        fileName = rs["DefaultFileName"].toString();
        org = rs["OrgID"].toString();
        editMode = rs.EditMode();
        modeDuringScreen = gFindMode;
        return int(QDialog::Accepted);
    });

    // Any mode but "edit" exactly makes a new extract.
    gFindMode = QStringLiteral("Edit");
    // The id of an existing extract is set on purpose: in the mode "Edit" it must be ignored, or
    // d:\x.xml would show up as the file name.
    gDataExtractID = 5;
    Call_Form(QStringLiteral("frmDataExtract"), false, {}, zeroDateTime(), QStringLiteral("DataExtract"));
    // The new extract's file goes to the home folder, which exists on this machine.
    EXPECT_EQ(fileName, QDir::toNativeSeparators(QDir::home().filePath(QStringLiteral("QXLDataExtract.xml"))));
    EXPECT_TRUE(QDir::home().exists());
    EXPECT_EQ(org, kOrg);
    // The new row is still being added while the screen is open, so it is the screen that saves or
    // drops it. For the chosen extract below the mode is adEditNone: the row is found but no
    // change has begun.
    EXPECT_EQ(editMode, adEditAdd);
    EXPECT_EQ(modeDuringScreen, QStringLiteral("Edit"));
    EXPECT_TRUE(gFindMode.isEmpty());
    // The host is asked about "DataExtract", the security name passed in, and not about
    // frmDataExtract.
    EXPECT_EQ(interop->calls, QStringList{QStringLiteral("QueryAccessLevel(DataExtract)")});

    gFindMode = QStringLiteral("edit");
    Call_Form(QStringLiteral("frmDataExtract"), false, {}, zeroDateTime(), QStringLiteral("DataExtract"));
    EXPECT_EQ(fileName, QStringLiteral("d:\\x.xml"));
    EXPECT_EQ(editMode, adEditNone);
    EXPECT_EQ(modeDuringScreen, QStringLiteral("edit"));
    EXPECT_TRUE(gFindMode.isEmpty());
}

TEST_F(CallFormTest, APatientResourceIsPreparedWithFindModeEmptiedBeforeItOpens) {
    registerScreen(QStringLiteral("frmPtResourceRules"));
    execute(QStringLiteral("insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) "
                           "values (9, 'ORG1', 'Car seat safety', 'carseat.pdf')"));
    QVariantList newRow;
    // Starts as "unset" so that the check for an empty mode can pass only when the handler has
    // really run and copied it.
    QString description, modeDuringScreen = QStringLiteral("unset");
    scriptedUi().onShow(QStringLiteral("frmPtResourceRules"), [&](QDialog&) {
        Recordset& rs = DE1().rs(QStringLiteral("PtResources"));
        newRow = {rs["OrgID"].Value(), rs["ResourceDescription"].Value(), rs["FilePath"].Value(), rs["UpdatedBy"].Value()};
        description = rs["ResourceDescription"].toString();
        modeDuringScreen = gFindMode;
        return int(QDialog::Accepted);
    });

    gFindMode = QStringLiteral("add");
    // The lower-case name is the one the dispatcher knows, and it opens the screen registered as
    // frmPtResourceRules.
    Call_Form(QStringLiteral("frmptresourcerules"), false, {}, zeroDateTime(), QStringLiteral("PatientResources"));
    EXPECT_EQ(newRow, (QVariantList{kOrg, QString(), QString(), QString()}));
    // A null and an empty QString compare equal, so the line above does not settle whether the
    // fields are filled. This loop asks for it directly: the new row must hold empty texts and not
    // nulls.
    for (const QVariant& value : newRow) EXPECT_FALSE(value.isNull());
    // Unlike the data extract, whose screen still sees the mode, this one finds it already
    // emptied, so its screen cannot read from gFindMode whether it adds or edits.
    EXPECT_TRUE(modeDuringScreen.isEmpty());

    gFindMode = QStringLiteral("edit");
    gPatientResourceRuleID = 9;
    Call_Form(QStringLiteral("frmptresourcerules"), false, {}, zeroDateTime(), QStringLiteral("PatientResources"));
    EXPECT_EQ(description, QStringLiteral("Car seat safety"));
    EXPECT_TRUE(modeDuringScreen.isEmpty());
    EXPECT_EQ(scriptedUi().shownScreens.size(), 2u);
}

// Fills the lists of the reminder rule editor so that each filter has a row to leave out: OLD is
// an inactive task, Env depends on the nursing flowsheet, and Res belongs to another site. Rule 3
// uses the inactive task, which the edit test needs.
class RuleHeaderTest : public CallFormTest {
protected:
    void SetUp() override {
        CallFormTest::SetUp();
        registerScreen(QStringLiteral("frmRuleHeader"));
        execute(QStringLiteral("insert into TaskCodes (TaskCodeID, TaskDescription, Active) values "
                               "('HUS', 'Head ultrasound', 1), ('EYE', 'Eye exam', 1), ('OLD', 'Retired task', 0)"));
        // These two tables are emptied first, so that the lists hold exactly the rows inserted
        // below.
        execute(QStringLiteral("delete from TriggerEventCodes; delete from TaskCodesForSystem"));
        execute(QStringLiteral("insert into TriggerEventCodes (TriggerEventCodeID, TriggerDescription) values "
                               "('Adm', 'Admission'), ('Env', 'Environment'), ('Dis', 'Discharge')"));
        execute(QStringLiteral("insert into StaffTypes (StaffTypeID, Description, OrgID) values "
                               "('Nurse', 'Nurse', 'ORG1'), ('Attend', 'Attending', 'ORG1'), ('Res', 'Resident', 'ORG2')"));
        execute(QStringLiteral("insert into TaskCodesForSystem (TaskCodeID, TaskDescription) values "
                               "('Procedure', 'Procedure'), ('General task', 'General task')"));
        execute(QStringLiteral("insert into TaskReminderRules (TaskReminderRuleID, OrgID, TaskCodeID) values (3, 'ORG1', 'OLD')"));
    }
};

TEST_F(RuleHeaderTest, ANewRuleStartsWithItsDefaultsAndTheOfferedLists) {
    // Both rounds prepare the same rule; only the flowsheet flag differs. Without it the events
    // are Adm and Dis, with it Env is offered too.
    for (bool flowsheet : {false, true}) {
        SCOPED_TRACE(flowsheet ? "nursing flowsheet" : "no nursing flowsheet");
        gNursingFlowsheetEnabled = flowsheet;
        // Set again in each round, because the call before has emptied it.
        gFindMode = QStringLiteral("add");
        Call_Form(QStringLiteral("frmRuleHeader"), false, {}, zeroDateTime(), QStringLiteral("ReminderGenRules"));

        Recordset& rule = DE1().rs(QStringLiteral("TaskReminderRules"));
        // The row is new and not yet saved, and the defaults below are already in it when the
        // screen opens.
        EXPECT_EQ(rule.EditMode(), adEditAdd);
        EXPECT_EQ(rule["ReminderTargetDays"].toInt(), 0);
        EXPECT_TRUE(rule["GenOnlyOneReminder"].toBool());
        EXPECT_TRUE(rule["Active"].toBool());
        EXPECT_EQ(rule["ReminderTargetQualifier"].toString(), QStringLiteral("days from event"));
        // The inactive OLD is missing because a new rule has no task code of its own yet.
        EXPECT_EQ(column(QStringLiteral("TaskCodes"), QStringLiteral("TaskCodeID")),
                  (QStringList{QStringLiteral("EYE"), QStringLiteral("HUS")}));
        const QStringList events = flowsheet ? QStringList{QStringLiteral("Adm"), QStringLiteral("Dis"), QStringLiteral("Env")}
                                             : QStringList{QStringLiteral("Adm"), QStringLiteral("Dis")};
        // The rule has five separate event lists with the same content, each in a record set of
        // its own, so moving through one does not move the others. The columns of
        // TriggerEventCodes come back renamed, as Code and CodeDescription.
        for (int list = 1; list <= 5; ++list)
            EXPECT_EQ(column(QStringLiteral("FormCodes%1").arg(list), QStringLiteral("Code")), events) << list;
        EXPECT_EQ(DE1().rs(QStringLiteral("FormCodes1")).fieldIndex(QStringLiteral("CodeDescription")), 1);
        EXPECT_EQ(column(QStringLiteral("StaffTypes"), QStringLiteral("StaffTypeID")),
                  (QStringList{QStringLiteral("Attend"), QStringLiteral("Nurse")}));
        EXPECT_EQ(column(QStringLiteral("TaskCodesForSystem"), QStringLiteral("TaskCodeID")),
                  (QStringList{QStringLiteral("General task"), QStringLiteral("Procedure")}));
        EXPECT_TRUE(gFindMode.isEmpty());
    }
    EXPECT_EQ(scriptedUi().shownScreens.size(), 2u);
}

TEST_F(RuleHeaderTest, AnEditedRuleStillListsItsInactiveTaskCode) {
    gFindMode = QStringLiteral("edit");
    gTaskReminderRuleID = 3;
    Call_Form(QStringLiteral("frmRuleHeader"), false, {}, zeroDateTime(), QStringLiteral("ReminderGenRules"));

    EXPECT_EQ(DE1().rs(QStringLiteral("TaskReminderRules"))["TaskReminderRuleID"].toInt(), 3);
    // OLD is inactive but is the task of the rule being edited, so it joins the active ones;
    // without it the list would have no line for the value the rule holds.
    EXPECT_EQ(column(QStringLiteral("TaskCodes"), QStringLiteral("TaskCodeID")),
              (QStringList{QStringLiteral("EYE"), QStringLiteral("HUS"), QStringLiteral("OLD")}));
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmRuleHeader")});
    EXPECT_TRUE(gFindMode.isEmpty());
}

TEST_F(RuleHeaderTest, ARuleDeletedElsewhereIsReportedAndTheProgramGoesOn) {
    gFindMode = QStringLiteral("edit");
    gTaskReminderRuleID = 3;
    // Goes through a second connection, as a colleague's deletion would, after the id was chosen
    // and before the editor opens.
    otherWorkstation()->Execute(QStringLiteral("delete from TaskReminderRules where TaskReminderRuleID = 3"));

    // The end of the program arrives as an exception in these tests, so no throw means that the
    // missing row was handled as an expected case and not as a critical error.
    EXPECT_NO_THROW(EXPECT_TRUE(Call_Form(QStringLiteral("frmRuleHeader"), false, {}, zeroDateTime(),
                                          QStringLiteral("ReminderGenRules"))));

    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("This reminder rule no longer exists.  Another user may have deleted it."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    // The mode is emptied on this road too, though no screen opened; left at "edit", it would
    // change the meaning of the next call.
    EXPECT_TRUE(gFindMode.isEmpty());
}

TEST_F(CallFormTest, ReportsGetTheirListsAndFlags) {
    registerScreen(QStringLiteral("rptPatientDispo"));
    registerScreen(QStringLiteral("frmWorkloadPoints"));
    registerScreen(QStringLiteral("rptSignout"));
    // ORG1 is the current site, so its own hospital must not be offered as a destination. The
    // other two are stored in reverse order and must come back sorted by name.
    execute(QStringLiteral("insert into Hospitals (HospitalID, Name) values "
                           "('ORG1', 'Our Hospital'), ('H2', 'St Mary'), ('H3', 'County General')"));
    // NICU has OurService 1 and is left out; the other two departments must come in order of their
    // names.
    execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values "
                           "('ORG1', 'NICU', 'Neonatal ICU', 1), ('ORG1', 'PEDS', 'Pediatrics', 0), "
                           "('ORG1', 'CARD', 'Cardiology', 0)"));
    execute(QStringLiteral("insert into OtherAgencies (OtherAgencyID, Name) values ('F', 'Foster care'), ('A', 'Adoption')"));
    execute(QStringLiteral("insert into LongTermProviders (LongTermProviderID, Name) values ('N', 'Nursing home')"));
    execute(QStringLiteral("insert into DepartmentRecordsReference (ID, StaffType, ActivityCode) values "
                           "(1, 'rt', 'Vent check'), (2, 'nurse', 'Assessment'), (3, 'rt', 'Airway')"));

    Call_Form(QStringLiteral("rptPatientDispo"));
    EXPECT_EQ(column(QStringLiteral("Hospitals"), QStringLiteral("Name")),
              (QStringList{QStringLiteral("County General"), QStringLiteral("St Mary")}));
    EXPECT_EQ(column(QStringLiteral("Departments"), QStringLiteral("DeptName")),
              (QStringList{QStringLiteral("Cardiology"), QStringLiteral("Pediatrics")}));
    EXPECT_EQ(column(QStringLiteral("OtherAgencies"), QStringLiteral("Name")),
              (QStringList{QStringLiteral("Adoption"), QStringLiteral("Foster care")}));
    EXPECT_EQ(column(QStringLiteral("LongTermProviders"), QStringLiteral("LongTermProviderID")), QStringList{QStringLiteral("N")});

    Call_Form(QStringLiteral("frmWorkloadPoints"));
    // Only the rows with staff type rt are offered, Airway before Vent check; the nurse's
    // Assessment is left out.
    EXPECT_EQ(column(QStringLiteral("DepartmentRecordsReference"), QStringLiteral("ActivityCode")),
              (QStringList{QStringLiteral("Airway"), QStringLiteral("Vent check")}));

    // Still empty after two reports, so the flag set next belongs to rptSignout alone. It stays
    // set after that call, and SetUp() clears it for the next test.
    EXPECT_TRUE(gOpenedByDispatcher.isEmpty());
    Call_Form(QStringLiteral("rptSignout"));
    EXPECT_EQ(gOpenedByDispatcher, QStringLiteral("form"));
    EXPECT_EQ(scriptedUi().shownScreens, (std::vector<QString>{QStringLiteral("rptPatientDispo"),
                                                               QStringLiteral("frmWorkloadPoints"),
                                                               QStringLiteral("rptSignout")}));
}

TEST_F(CallFormTest, TheHostIsToldOnceTheDataRangesScreenHasClosed) {
    registerScreen(QStringLiteral("frmDataRanges"));
    QStringList callsWhileOpen;
    // A copy of the host calls while the screen is open. Compared with the full list afterwards,
    // it shows that DataRangesChanged is sent after the screen has closed and not before.
    scriptedUi().onShow(QStringLiteral("frmDataRanges"), [&](QDialog&) {
        callsWhileOpen = interop->calls;
        return int(QDialog::Accepted);
    });

    Call_Form(QStringLiteral("frmDataRanges"));

    EXPECT_EQ(callsWhileOpen, QStringList{QStringLiteral("QueryAccessLevel(frmDataRanges)")});
    EXPECT_EQ(interop->calls,
              (QStringList{QStringLiteral("QueryAccessLevel(frmDataRanges)"), QStringLiteral("DataRangesChanged")}));
}

// ---- host screens -----------------------------------------------------------------

TEST_F(CallFormTest, HostScreensAreOpenedWithTheirArguments) {
    gCurrentDate = at(2024, 3, 5);
    // Only the time of day counts here: joined with gCurrentDate it gives 14:30 on that day for
    // frmInfantProblems, while frmReminders gets the date alone.
    gCurrentTime = timeOnZeroDate(QTime(14, 30));
    gAllUsersMode = true;
    gCommentType = QStringLiteral("Progress");
    gUserReportsMode.clear();   // anything but "view" maintains
    const QDateTime sheetDate = at(2024, 3, 4);
    struct Case {
        const char* name;
        // A host screen is opened through one of two methods. Most take Open() with a list of
        // arguments, even an empty one, while frmLongTermProviders takes ShowFrm(), which has
        // none.
        const char* call;
        QVariantList arguments;
    };
    const Case cases[] = {
        {"frmInfantProblems", "Open", {at(2024, 3, 5, 14, 30)}},
        {"frmGroupNoteComments", "Open", {true, QStringLiteral("Progress"), 0}},
        {"frmSignoutSheetComments", "Open", {sheetDate}},
        {"frmUserReports", "Open", {true, true}},
        {"frmUserRoleSelect", "Open", {}},
        {"frmReminders", "Open", {QString(), at(2024, 3, 5)}},
        {"frmLongTermProviders", "ShowFrm", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        registerHostScreen(name);
        screenCalls().clear();
        HostScreenDouble::lastArguments().clear();

        // Only the signout comments are given a moment. It must arrive as their argument in place
        // of gCurrentDate, which is a day later.
        EXPECT_TRUE(Call_Form(name, false, {}, name == QLatin1String("frmSignoutSheetComments") ? sheetDate : zeroDateTime()));

        // One record and no more: a host screen gets no Form_Load besides.
        EXPECT_EQ(screenCalls(), QStringList{name + u':' + QLatin1String(c.call)});
        EXPECT_EQ(HostScreenDouble::lastArguments(), c.arguments);
    }

    // Viewing user reports without a patient.
    gUserReportsMode = QStringLiteral("view");
    gCurrentPatientID = 0;
    Call_Form(QStringLiteral("frmUserReports"));
    // Both arguments were true above, with a patient and a mode other than "view"; here both
    // conditions are turned round and both must be false.
    EXPECT_EQ(HostScreenDouble::lastArguments(), (QVariantList{false, false}));
}

// ---- retired names ----------------------------------------------------------------

TEST_F(CallFormTest, RetiredNamesAnswerWithTheirFixedMessageOnly) {
    // The texts are compared character by character, so the closing quotation mark on some, the
    // doubled spaces and the changing capitals are part of what is expected. Evening them out here
    // alone would make the test fail.
    const std::pair<const char*, const char*> retired[] = {
        {"frmVitals", "Vitals has been removed from modCallForms.  please call corvanta\""},
        {"frmABs", "abs has been removed from modCallForms.  please call corvanta"},
        {"frmBloodDraws", "blood draws has been removed from modCallForms.  please call corvanta"},
        {"frmEyeExam", "eye exam has been removed from modCallForms.  please call corvanta"},
        {"frmFlowsheet", "flowsheet has been removed from modCallForms.  please call corvanta"},
        {"frmFluidNutrition", "fluid nutrition has been removed from modCallForms.  please call corvanta"},
        {"frmFluidTargets", "fluid targets has been removed from modCallForms.  please call corvanta"},
        {"frmGeneralComments", "general comments has been removed from modCallForms.  please call corvanta"},
        {"frmGroupNoteMaintain", "group note maintain has been removed from modCallForms.  please call corvanta"},
        {"frmHeadUltrasound", "head ultrasound has been removed from modCallForms.  please call corvanta"},
        {"frmImagesList", "images has been removed from modCallForms.  please call corvanta"},
        {"frmImmunizations", "immunizations has been removed from modCallForms.  please call corvanta"},
        {"frmImmunizations2", "immunizations2 has been removed from modCallForms.  please call corvanta"},
        {"frmInfantAdmitShort", "admit has been removed from modCallForms.  please call corvanta"},
        {"frmInfantBloodScreen", "infant blood screen has been removed from modCallForms.  please call corvanta"},
        {"frmInfantClassifications", "infant classifications has been removed from modCallForms.  please call corvanta"},
        {"frmInfantDepartmentTransfer", "infant department transfer has been removed from modCallForms.  please call corvanta"},
        {"frmInfantDischargeShort", "infant discharge has been removed from modCallForms.  please call corvanta"},
        {"frmInfantMedications", "infant medications has been removed from modCallForms.  please call corvanta"},
        {"frmInfantO2TherapyRun", "o2 runs has been removed from modCallForms.  please call corvanta"},
        {"frmInfantO2TherapyRunsView", "o2 runs view has been removed from modCallForms.  please call corvanta"},
        {"frmInfantReassign", "infant reassign has been removed from modCallForms.  please call corvanta"},
        {"frmInformationControlEvents", "information control events has been removed from modCallForms.  please call corvanta"},
        {"frmSpecialExamNew", "Special Exams  has been removed from modCallForms.  please call corvanta\""},
        {"frmSpecialties", "Specialties has been removed from modCallForms.  please call corvanta\""},
        {"frmSpinalCulture", "Spinal Culture has been removed from modCallForms.  please call corvanta\""},
        {"frmTrachCulture", "Trach Culture has been removed from modCallForms.  please call corvanta\""},
        {"frmRemindersEnter", "Reminders Enter has been removed from modCallForms.  please call corvanta\""},
        {"frmMedication", "Medication has been removed from modCallForms.  please call corvanta\""},
        {"NewNote", "New Note has been removed from modCallForms.  please call corvanta\""},
        {"rptMedications", "rptMedications has been removed from modCallForms.  please call corvanta\""},
        {"rptO2Therapy", "rptO2Therapy has been removed from modCallForms.  please call corvanta\""},
        {"rptPatientNotes", "rptPatientNotes has been removed from modCallForms.  please call corvanta\""},
        {"rptBatchNotes", "Batch Notes has been removed from modCallForms.  please call corvanta\""},
        {"frmDischargeInformation1", "discharge information has been removed from modCallForms.  Please call Corvanta"},
        {"frmDischargeTasksView", "discharge tasks view has been removed from modCallForms.  Please call Corvanta"},
        {"frmDrugScreenNew", "drug screen new has been removed from modCallForms.  Please call Corvanta"},
        {"frmHearingTest", "hearing test has been removed from modCallForms.  Please call Corvanta"},
        {"frmTransfusions", "frmTransfusions has been removed from modCallForms.  Please call Corvanta"},
        {"frmTask", "General Tasks has been removed from modCallForms.  Please call Corvanta"},
        {"frmUrineCulture", "Urine Culture has been removed from modCallForms.  Please call Corvanta"},
        {"rptReprintBilling", "Reprint Billing has been removed from modCallForms.  Please call Corvanta"},
        {"frmGrowthChart", "Growth Chart has been removed from modCallForms.  Please call Corvanta"},
        {"frmAdmitData", "Admit Data removed from modCallForms.  Please call corvanta"},
        {"frmBiliNew", "BiliNew removed from modCallForms.  Please call corvanta"},
        {"frmBloodCulture", "Blood Culture removed from modCallForms.  Please call corvanta"},
        {"frmBloodGasNew", "BloodGasNew removed from modCallForms.  Please call corvanta"},
        {"frmCBCNew", "CBCNew removed from modCallForms.  Please call corvanta"},
        {"frmConsultComments", "Consult Comments removed from modCallForms.  Please call corvanta"},
        {"frmProcedureComments", "Procedure Comments removed from modCallForms.  Please call corvanta"},
        {"frmRespiratoryTherapy", "Respiratory Therapy View removed from modCallForms.  Please call corvanta"},
        {"frmInfantProcedures", "Infant Procedures removed from modCallForms.  Please call Corvanta"},
        {"frmInfantReferrals", "Infant Referrals removed from modCallForms.  Please call Corvanta"},
        {"frmLabs", "Labs View removed from modCallForms.  Please call Corvanta"},
        {"frmLines", "Lines removed from modCallForms.  Please call Corvanta"},
        {"frmLFTNew", "LFT New  removed from modCallForms.  Please call Corvanta"},
        {"frmMedicationView", "Medication View removed from modCallForms.  Please call Corvanta"},
        {"frmMedLevelNew", "Med Level New removed from modCallForms.  Please call Corvanta"},
        {"frmNeoProfileNew", "Neo Profile New removed from modCallForms.  Please call Corvanta"},
        {"frmNrsWeight", "Weight New removed from modCallForms.  Please call Corvanta"},
        {"frmPhysicalExam", "Physical Exam removed from modCallForms.  Please call Corvanta"},
        {"frmQuickEntry", "Demographics/Obhx removed from modCallForms.  Please call Corvanta"},
        {"frmO2TherapyView", "O2 Therapy View removed from modCallForms.  Please call Corvanta"},
        {"frmCTScan", "ct scan has been removed from modCallForms.  please contact corvanta"},
        {"frmUrinalysisNew", "UrinalysisNew has been removed from modCallForms.  please contact corvanta."},
    };
    for (const auto& [name, message] : retired) {
        SCOPED_TRACE(name);
        // Even a screen registered under a retired name stays closed.
        registerScreen(QString::fromLatin1(name));
        scriptedUi().reset();
        EXPECT_TRUE(Call_Form(QString::fromLatin1(name)));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QString::fromUtf8(message));
        // The title is empty, unlike the "Error Message" of the refusals tested above.
        EXPECT_TRUE(scriptedUi().messages[0].title.isEmpty());
        EXPECT_EQ(scriptedUi().messages[0].buttons, vbOKOnly);
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
    }
    // Checked once for all names: each had a registered screen, yet none was even loaded, so the
    // fixed message comes before the search for a registered screen.
    EXPECT_TRUE(screenCalls().isEmpty());
}

} // namespace
} // namespace callform_tests
} // namespace tavrel

// Screens on a lost database server: each says the server cannot be reached,
// writes nothing, keeps the program running with what was typed, and the same
// button does its work once the server is back. The server is lost both ways
// it can go: ending the session with its own message, and gone without a word
// (a socket closed under the program, as a stopped or crashed server leaves it).
#include "support/BuildPaths.h"
#include "codes/frmCodeRowDetail.h"
#include "codes/frmCodesHeader.h"
#include "codes/FrmThreeFieldsExtended.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ReportRunner.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "extract/frmDataExtract.h"
#include "extract/registerExtract.h"
#include "host/BirthRecordDialog.h"
#include "BirthRecordTyping.h"
#include "host/NewPatientDialog.h"
#include "host/PatientContext.h"
#include "host/reports/ReportEngine.h"
#include "TemplateImportFile.h"
#include "notes/frmTemplateCopy.h"
#include "notes/modTemplateExtracts.h"
#include "patients/registerPatients.h"
#include "records/registerRecords.h"
#include "reports/rptSignout.h"
#include "settings/frmSettings.h"
#include "shell/modCallForms.h"
#include "shell/modPatientCommands.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"
#include "SettingsOfTheSite.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/SilentRelay.h"
#include "support/TestDb.h"

#include <QCheckBox>
#include <utility>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace tavrel {
namespace lost_server_tests {
namespace {

using test::ProgramEnded;
using test::scriptedUi;

const QString kTryAgain = QStringLiteral("Please try again when the database server is available.");

// AnsweredNothing: the session ended, and the server (or a pooler before
// it) takes a new connection's login and then answers nothing.
enum class Loss { SessionEnded, SilentCut, AnsweredNothing };

class LostServerScreens;

// One screen of the table: its rows and globals, then the user's steps, which
// lose the server (f.lost), try again (f.back) and look at what was written.
struct ScreenCase {
    const char* name;
    std::function<void(LostServerScreens& f)> run;
};

class LostServerScreens : public test::DbTest, public ::testing::WithParamInterface<std::tuple<ScreenCase, Loss>> {
public:
    using DbTest::execute;

    // Loses the server, runs the step and checks that the user was told so,
    // once, and that the program runs on.
    void lost(const std::function<void()>& step) {
        lose();
        scriptedUi().messages.clear();
        scriptedUi().shownScreens.clear();
        EXPECT_NO_THROW(step());
        std::vector<QString> told;
        for (const test::ShownMessage& m : scriptedUi().messages)
            if (m.text.endsWith(kTryAgain)) told.push_back(m.text);
        EXPECT_EQ(told.size(), 1u) << messagesText();
        if (!told.empty()) {
            EXPECT_EQ(scriptedUi().messages.back().title, QStringLiteral("Error Message"));
        }
        for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
        EXPECT_TRUE(gErrNumber.isEmpty()) << gErrDescription.toStdString();
    }
    // The server goes away in the middle of a step (a dialog the step shows).
    void loseNow() { lose(); }
    // The server goes away and comes back while nobody works.
    void lostWhileIdle() {
        lose();
        restore();
    }
    // The server is back: the step runs with no word of a failure.
    void back(const std::function<void()>& step) {
        restore();
        scriptedUi().messages.clear();
        scriptedUi().shownScreens.clear();
        EXPECT_NO_THROW(step());
        for (const test::ShownMessage& m : scriptedUi().messages)
            EXPECT_FALSE(m.text.contains(kTryAgain) || m.text.contains(QStringLiteral("Critical error")))
                << m.text.toStdString();
        for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
    }
    // Counted past the program's connection, straight on the server.
    long stored(const QString& sql, const QVariantList& values = {}) {
        const PgResult r = otherWorkstation()->exec(sql, values);
        return r.rows() ? r.value(0, 0).toLongLong() : 0;
    }
    bool wasShown(const QString& screen) const {
        for (const QString& shown : scriptedUi().shownScreens)
            if (shown == screen) return true;
        return false;
    }

    QTemporaryDir dir;

protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        interop = &test::FakeInterop::install();
        interop->accessLevel = 3;
        // The program's connection goes the way the server can be lost on.
        cn().Close();
        cn().Open(loss() == Loss::SessionEnded ? mSwitch.params(mDatabase) : mRelay.params(mDatabase));
        // An opening that gets no answer gives up soon.
        if (loss() == Loss::AnsweredNothing) setConnectTimeout(cn(), 1);
    }
    void TearDown() override {
        restore();
        PatientContext().ClosePatient();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setReportRunnerFactory({});
        gAuditTrailOn = false;
        gCodeTableKey.clear();
        setConnectTimeout(cn(), 15);
        DbTest::TearDown();
    }

private:
    Loss loss() const { return std::get<1>(GetParam()); }
    void lose() {
        if (loss() == Loss::SilentCut) {
            mRelay.cut();
        } else if (loss() == Loss::SessionEnded) {
            mSwitch.stop(mDatabase);
        } else {
            mRelay.silenceAfterLogin(true);
            // Every other session of the database ends; returns once they have.
            otherWorkstation()->exec(QStringLiteral(
                "do $$ declare tries int := 0; begin perform pg_terminate_backend(pid) from pg_stat_activity "
                "where datname = current_database() and pid <> pg_backend_pid(); loop perform pg_stat_clear_snapshot(); "
                "exit when not exists (select 1 from pg_stat_activity where datname = current_database() and pid <> "
                "pg_backend_pid()); tries := tries + 1; exit when tries > 1500; perform pg_sleep(0.02); end loop; end $$"));
            // The program has been handed the server's goodbye and the closed socket.
            for (int tries = 0; mRelay.connectionsOpen() > 0 && tries < 1500; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        mLost = true;
    }
    void restore() {
        if (!mLost) return;
        if (loss() == Loss::SilentCut) mRelay.restore();
        else if (loss() == Loss::SessionEnded) mSwitch.start();
        else mRelay.silenceAfterLogin(false);
        mLost = false;
    }
    static std::string messagesText() {
        std::string all;
        for (const test::ShownMessage& m : scriptedUi().messages) all += "[" + m.text.toStdString() + "] ";
        return all;
    }

    test::SilentRelay mRelay;
    test::SwitchableServer mSwitch;
    bool mLost = false;
    test::FakeInteropState* interop = nullptr;
};

// ---- the screens ----------------------------------------------------------------

void newPatientSite(LostServerScreens& f) {
    registerRecords();
    test::installFakeSettings();
    gOrgID = QStringLiteral("NICU1");
    gUserID = QStringLiteral("nurse1");
    f.execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1)"));
}

// The new infant's rows: the infant, its admission and its mother.
long entryRows(LostServerScreens& f) {
    return f.stored(QStringLiteral("select (select count(*) from Infants) + (select count(*) from InfantAdmits) + "
                                   "(select count(*) from Mothers)"));
}

// OK on Enter New Patient, the birth record still to come.
void enterNewPatient(LostServerScreens& f) {
    newPatientSite(f);
    scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [](QDialog& shown) {
        auto& record = dynamic_cast<BirthRecordDialog&>(shown);
        test::typeBirthRecord(record);
        record.cmdSave_Click();
        return record.result();
    });
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [&f](QDialog& shown) {
        auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
        test::typeInfant(dialog);
        f.lost([&] { dialog.cmdOK_Click(); });
        EXPECT_EQ(dialog.txtLastName->text(), QStringLiteral("Roe"));
        EXPECT_EQ(dialog.txtBirthWeight->text(), QStringLiteral("1250"));
        EXPECT_NE(dialog.result(), int(QDialog::Accepted));
        EXPECT_EQ(entryRows(f), 0);
        f.back([&] { dialog.cmdOK_Click(); });
        return dialog.result();
    });
    cmdNewPatient_Click();
    EXPECT_EQ(entryRows(f), 3);
    EXPECT_GT(gCurrentPatientID, 0);
}

// Save on the new infant's birth record.
void birthRecordSave(LostServerScreens& f) {
    newPatientSite(f);
    scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&f](QDialog& shown) {
        auto& record = dynamic_cast<BirthRecordDialog&>(shown);
        test::typeBirthRecord(record);
        f.lost([&] { record.cmdSave_Click(); });
        EXPECT_EQ(record.text(QStringLiteral("MotherFirstName")), QStringLiteral("Jane"));
        EXPECT_NE(record.result(), int(QDialog::Accepted));
        EXPECT_EQ(entryRows(f), 0);
        f.back([&] { record.cmdSave_Click(); });
        return record.result();
    });
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [](QDialog& shown) {
        auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
        test::typeInfant(dialog);
        dialog.cmdOK_Click();
        return dialog.result();
    });
    cmdNewPatient_Click();
    EXPECT_EQ(entryRows(f), 3);
}

// Save and Close on System Administration, Settings, with one switch changed.
void settingsSaveAndClose(LostServerScreens& f) {
    prepareSettingsOfTheSite(f);
    ReloadSettingsRecordset();
    frmSettings screen;
    screen.show();
    for (QTreeWidgetItemIterator it(screen.tvSections); *it; ++it)
        if (frmSettings::NodeFullPath(*it) == QLatin1String("General\\Main")) screen.tvSections_NodeClick(*it);
    auto* box = qobject_cast<QCheckBox*>(screen.FindSettingControl(QStringLiteral("StartupCheck")));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isChecked());
    box->setChecked(false);
    const QString switchedOff =
        QStringLiteral("select count(*) from Settings where Setting = 'StartupCheck' and CurrentValue = 'False'");

    f.lost([&] { screen.btnOK_Click(); });
    EXPECT_EQ(screen.result(), int(QDialog::Rejected)) << "the screen stays";
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(f.stored(switchedOff), 0);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail")), 0);

    f.back([&] { screen.btnOK_Click(); });
    EXPECT_EQ(screen.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.stored(switchedOff), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableKeyLiterals = 'Setting: StartupCheck'")),
              1);
}

// Save on the row editor of a new code-table row.
void newCodeTableRow(LostServerScreens& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&f](QDialog& shown) {
        auto& editor = static_cast<frmCodeRowDetail&>(shown);
        editor.textBox(QStringLiteral("RaceID"))->setText(QStringLiteral("W"));
        editor.textBox(QStringLiteral("RaceName"))->setText(QStringLiteral("White"));
        f.lost([&] { editor.cmdApply_Click(); });
        EXPECT_EQ(editor.textBox(QStringLiteral("RaceName"))->text(), QStringLiteral("White"));
        EXPECT_EQ(f.stored(QStringLiteral("select count(*) from Races")), 0);
        f.back([&] { editor.cmdApply_Click(); });
        return 0;
    });
    gCodeTableKey = QStringLiteral("races");
    frmCodesHeader table;
    table.cmdAdd_Click();
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from Races where RaceID = 'W' and RaceName = 'White'")), 1);
}

// OK on Import Template, the file read.
void templateImport(LostServerScreens& f) {
    frmTemplateCopy dialog;
    ASSERT_TRUE(test::readyDailyTemplateImport(f, f.dir.path(), dialog));
    const QString imported =
        QStringLiteral("select count(*) from NoteTemplateHeaders h join NoteTemplateLines l using (TemplateID) "
                       "where h.TemplateDescription = 'Daily imported'");

    f.lost([&] { dialog.cmdOK_Click(); });
    EXPECT_EQ(dialog.txtTemplateName->text(), QStringLiteral("Daily imported"));
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteTemplateHeaders")), 1);

    f.back([&] { dialog.cmdOK_Click(); });
    EXPECT_EQ(f.stored(imported), 1);
}

// OK on the sign-out sheet, previewed on the screen.
void signoutSheet(LostServerScreens& f) {
    QHash<QString, QVariant>& settings = test::installFakeSettings();
    ASSERT_TRUE(QFile::copy(tavrel::test::reportsDir() + QStringLiteral("/Signout Sheet.rpt"),
                            f.dir.filePath(QStringLiteral("Signout Sheet.rpt"))));
    settings[QStringLiteral("SignoutSheetFileName")] = f.dir.filePath(QStringLiteral("Signout Sheet.rpt"));
    settings[QStringLiteral("AuditViewCopyPrint")] = QStringLiteral("True");
    settings[QStringLiteral("FlowsheetStartTime")] = QStringLiteral("07:00");
    settings[QStringLiteral("DeptLabel")] = QStringLiteral("Room");
    settings[QStringLiteral("AgeDisplay")] = QStringLiteral("Day of Life");
    gOrgID = QStringLiteral("A");
    gUserID = QStringLiteral("jdoe");
    gSignoutMode = QStringLiteral("signout");
    gOpenedByDispatcher = QStringLiteral("form");
    installReportRunner();
    f.execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, OurService) values "
                             "('A','NICU','Neonatal ICU',1)"));
    f.execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName) values ('A',1,'Adams','Amy')"));
    f.execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                             "('A',11,1,'2024-02-20','1899-12-30 08:00')"));
    f.execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                             "DepartmentID, DateStarted, TimeStarted) values "
                             "('A',101,1,11,'NICU','2024-02-20','1899-12-30 08:00')"));
    scriptedUi().onShow(QStringLiteral("ReportPreview"), [](QDialog&) { return int(QDialog::Accepted); });
    rptSignout screen;
    screen.Form_Load();
    screen.dtStartDate->setDate(QDate(2024, 3, 4));
    screen.dtStartTime->setTime(QTime(12, 1));
    screen.dtEndDate->setDate(QDate(2024, 3, 5));
    screen.dtEndTime->setTime(QTime(12, 0));
    const QString viewed = QStringLiteral("select count(*) from AuditPatientDataEvents where AuditType = 'V'");

    f.lost([&] { screen.cmdOK_Click(); });
    EXPECT_FALSE(f.wasShown(QStringLiteral("ReportPreview")));
    EXPECT_EQ(screen.dtEndDate->date(), QDate(2024, 3, 5));
    EXPECT_EQ(f.stored(viewed), 0);

    f.back([&] { screen.cmdOK_Click(); });
    EXPECT_TRUE(f.wasShown(QStringLiteral("ReportPreview")));
    EXPECT_EQ(f.stored(viewed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from SignoutWithNursingRecords")), 0);
}

// OK on a new data extract (System Administration, Data Extracts).
void dataExtractSave(LostServerScreens& f) {
    test::installFakeSettings();
    registerExtract();
    gOrgID = QStringLiteral("A1");
    gUserID = QStringLiteral("JD");
    gFindMode = QStringLiteral("add");
    gDataExtractID = 0;
    scriptedUi().onShow(QStringLiteral("frmDataExtract"), [&f](QDialog& shown) {
        auto& screen = dynamic_cast<frmDataExtract&>(shown);
        screen.txtExtractName->setText(QStringLiteral("Weekly"));
        screen.txtFileName->setText(f.dir.filePath(QStringLiteral("weekly.xml")));
        f.lost([&] { screen.cmdOK_Click(); });
        EXPECT_TRUE(screen.validationFailed()) << "the screen stays";
        EXPECT_EQ(screen.txtExtractName->text(), QStringLiteral("Weekly"));
        EXPECT_EQ(f.stored(QStringLiteral("select count(*) from DataExtracts")), 0);
        f.back([&] { screen.cmdOK_Click(); });
        return int(QDialog::Accepted);
    });
    Call_Form(QStringLiteral("frmDataExtract"), false, {}, zeroDateTime(), QStringLiteral("DataExtract"));
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from DataExtracts where ExtractDescription = 'Weekly'")), 1);
}

// "view patient list" on the idle main window: a server lost and back again
// meanwhile is found again without a word; a lost one is told.
void patientList(LostServerScreens& f) {
    test::installFakeSettings();
    registerPatients();
    gOrgID = QStringLiteral("NICU1");
    gUserID = QStringLiteral("nurse1");
    scriptedUi().onShow(QStringLiteral("frmNotesReview"), [](QDialog&) { return int(QDialog::Rejected); });
    f.lostWhileIdle();
    f.back([] { mnuNotesList_Click(); });
    EXPECT_TRUE(f.wasShown(QStringLiteral("frmNotesReview")));
    EXPECT_TRUE(scriptedUi().messages.empty());

    f.lost([] { mnuNotesList_Click(); });
    EXPECT_FALSE(f.wasShown(QStringLiteral("frmNotesReview")));
    f.back([] { mnuNotesList_Click(); });
    EXPECT_TRUE(f.wasShown(QStringLiteral("frmNotesReview")));
}

// Pathogen Codes: New, the server stopped in the row editor, Cancel and
// Close (the list's reload refused), the server back: a heading click, New
// and Delete work on the list read again.
void pathogenCodesAfterTheLoss(LostServerScreens& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    f.execute(QStringLiteral("insert into Pathogens (PathogenID, Description, Active) values "
                             "('ECOLI', 'E. coli', 1), ('GBS', 'Group B strep', 1)"));
    bool loseInEditor = true;
    scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&](QDialog&) {
        if (std::exchange(loseInEditor, false)) f.loseNow();
        return 0;
    });
    gCodeTableKey = QStringLiteral("pathogens");
    frmCodesHeader table;
    ASSERT_EQ(table.Tgrid1->rowCount(), 2);
    scriptedUi().messages.clear();
    EXPECT_NO_THROW(table.cmdAdd_Click());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_TRUE(scriptedUi().messages[0].text.endsWith(kTryAgain));

    f.back([&] { table.Tgrid1_HeadClick(0); });
    EXPECT_EQ(table.Tgrid1->rowCount(), 2);
    EXPECT_EQ(table.Tgrid1->text(0, 0), QStringLiteral("ECOLI")) << "sorted by the heading";
    f.back([&] { table.cmdAdd_Click(); });
    f.back([&] {
        table.Tgrid1->setCurrentRow(1);
        scriptedUi().answer(vbNo);
        table.cmdDelete_Click();
    });
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().messages.back().text, QStringLiteral("Are you sure you want to delete Code with ID GBS?"));
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from Pathogens")), 2);
}

// Languages, one stored row: Add, the server stopped, Delete of the added row
// (the reload refused), the server back: Add works.
void languagesAfterTheLoss(LostServerScreens& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 3;
    gCodeTableName = QStringLiteral("Languages");
    gCodeTableIDColumn = QStringLiteral("LanguageID");
    gCodeTableDescColumn = QStringLiteral("Description");
    gCodeTableIDCaption = QStringLiteral("Language ID");
    gCodeTableKey = QStringLiteral("a Language");
    f.execute(QStringLiteral("insert into Languages (LanguageID, Description, LanguageCode, Active) values "
                             "('fr', 'French', 'fra', 1)"));
    FrmThreeFieldsExtended screen;
    ASSERT_EQ(screen.Tgrid1->rowCount(), 1);
    screen.cmdAdd_Click();
    ASSERT_GE(screen.Tgrid1->editRow(), 0);
    f.lost([&] {
        scriptedUi().answer(vbYes);
        screen.cmdDelete_Click();
    });
    f.back([&] { screen.cmdAdd_Click(); });
    EXPECT_GE(screen.Tgrid1->editRow(), 0);
    EXPECT_EQ(screen.Tgrid1->rowCount(), 2) << "the stored row and the one being added";
    gCodeTableName.clear();
}

// The chart's Department Stays opened while the server is gone: told so, and
// no empty screen follows that would read as "no stays"; back, it opens.
void screenOpenedWhileLost(LostServerScreens& f) {
    registerRecords();
    test::installFakeSettings();
    gOrgID = QStringLiteral("A1");
    gUserID = QStringLiteral("JD");
    gCurrentPatientID = 7;
    gCurrentAdmitID = 31;
    f.execute(QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values "
                             "('A1', 'NICU', 'Intensive Care', 1, 1)"));
    f.execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                             "('A1', 7, 'M7', 'Jane', 'Doe')"));
    f.execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                             "('A1', 31, 7, '2024-03-05', '1899-12-30 08:00')"));
    scriptedUi().onShow(QStringLiteral("frmDepartmentStays"), [](QDialog&) { return int(QDialog::Rejected); });
    f.lost([] { ShowRegisteredScreen(QStringLiteral("frmDepartmentStays")); });
    EXPECT_FALSE(f.wasShown(QStringLiteral("frmDepartmentStays")));
    f.back([] { ShowRegisteredScreen(QStringLiteral("frmDepartmentStays")); });
    EXPECT_TRUE(f.wasShown(QStringLiteral("frmDepartmentStays")));
}

const ScreenCase kScreens[] = {
    {"PathogenCodesAfterTheLoss", pathogenCodesAfterTheLoss}, {"LanguagesAfterTheLoss", languagesAfterTheLoss},
    {"EnterNewPatient", enterNewPatient},     {"BirthRecordSave", birthRecordSave},
    {"SettingsSaveAndClose", settingsSaveAndClose}, {"NewCodeTableRow", newCodeTableRow},
    {"TemplateImport", templateImport},       {"SignoutSheet", signoutSheet},
    {"DataExtractSave", dataExtractSave},     {"PatientList", patientList},
    {"ScreenOpenedWhileLost", screenOpenedWhileLost},
};

TEST_P(LostServerScreens, TellsWritesNothingRunsOnAndWorksOnceTheServerIsBack) {
    std::get<0>(GetParam()).run(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LostServerScreens,
    ::testing::Combine(::testing::ValuesIn(kScreens),
                       ::testing::Values(Loss::SessionEnded, Loss::SilentCut, Loss::AnsweredNothing)),
    [](const ::testing::TestParamInfo<std::tuple<ScreenCase, Loss>>& info) {
        const Loss loss = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) +
               (loss == Loss::SilentCut        ? "_SilentCut"
                : loss == Loss::SessionEnded   ? "_SessionEnded"
                                               : "_AnsweredNothing");
    });

} // namespace
} // namespace lost_server_tests
} // namespace tavrel

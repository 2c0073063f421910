// Screens that save, with the server lost in the middle of the save: before
// its first statement, while a write waits on a lock another workstation
// holds, after a row's write, and at the COMMIT (never sent, or run with its
// answer lost). Each time what was typed stays, the rows are stored once (the
// answer lost) or not at all, and the same button once the server is back
// stores the change exactly once, with no word of someone else's change and
// no word of a failure. A COMMIT whose answer is lost while the server stays
// reachable is found stored: the screen goes on as after a good save, untold.
#include "codes/frmCodeMaintenance.h"
#include "codes/frmCodeRowDetail.h"
#include "codes/frmCodesHeader.h"
#include "codes/frmReferencesList.h"
#include "codes/frmReferencesMaintain.h"
#include "codes/registerCodes.h"
#include "data/Recordset.h"
#include "outbound/frmFlowsheetEntry.h"
#include "settings/frmSettings.h"
#include "startup/modSettings.h"
#include "startup/modSettingsExt.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "extract/frmDataExtract.h"
#include "extract/registerExtract.h"
#include "BirthRecordTyping.h"
#include "host/NewPatientDialog.h"
#include "host/PatientContext.h"
#include "records/AdmissionScreens.h"
#include "records/registerRecords.h"
#include "shell/modPatientCommands.h"
#include "TemplateImportFile.h"
#include "notes/frmTemplateCopy.h"
#include "notes/modTemplateExtracts.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmMaintainComments.h"
#include "notes/frmNoteMiscLines.h"
#include "notes/frmProcedureText.h"
#include "notes/frmTemplatesComments.h"
#include "notes/frmTemplatesMaintain.h"
#include "notes/modNoteTemplates.h"
#include "reports/frmSignoutSheetComments.h"
#include "core/modErrorHandling.h"
#include "outbound/NoteSigning.h"
#include "platform/UiSeam.h"
#include "shell/modCallForms.h"
#include "SettingsOfTheSite.h"
#include "StayScreenSite.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/SilentRelay.h"
#include "support/TestDb.h"
#include "calc/frmDataExtractDataPoints.h"
#include "calc/frmNutritionCalculationsSetup.h"
#include "host/UserAdministration.h"
#include "notes/frmTemplateEnterName.h"
#include "notes/frmTemplatesFind.h"
#include "codes/frmCodeSystemDetail.h"
#include "codes/frmDataRanges.h"
#include "codes/frmDataRangesDetail.h"
#include "codes/frmLabCodeDetails.h"
#include "codes/frmLabPanelDetail.h"
#include "codes/frmPtResourceRules.h"
#include "core/DataBoundControls.h"
#include "core/DataGrid.h"
#include "reports/frmWorkloadPoints.h"
#include "rules/registerRules.h"
#include "rules/setup/frmRuleHeader.h"
#include "rules/setup/frmRuleParms.h"
#include "rules/setup/frmRuleParmsList.h"
#include "rules/frmTaskCodesForSystem.h"
#include "host/InteropSecurityStore.h"
#include "startup/frmSetSigningPIN.h"
#include "core/modValueRanges.h"
#include "data/DataGlobals.h"
#include "inbound/LabTransferState.h"
#include "inbound/frmInterfaceTransfer.h"
#include "inbound/modPopulate.h"
#include "labs/registerLabs.h"
#include "outbound/modFormatNotes.h"
#include "outbound/modInterfaceMDM.h"
#include "outbound/registerOutbound.h"
#include "records/InfantHospitalStay.h"
#include "settings/TranslateTableExchange.h"
#include <QFile>

#include <QCheckBox>
#include <QComboBox>
#include <QTreeWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimeEdit>
#include <QScopedValueRollback>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace tavrel {
namespace save_lost_midway_tests {
namespace {

using test::scriptedUi;
using Delivery = test::SilentRelay::Delivery;

const QString kTryAgain = QStringLiteral("Please try again when the database server is available.");
const QString kSomeoneElse = QStringLiteral("Someone else has made changes");
const QString kUndone = QStringLiteral("The change was not stored");

enum class Moment {
    BeforeFirstStatement,
    WhileAWriteWaits,
    AfterARowsWrite,
    AtCommitWithheld,
    AtCommitAnswerLost,
    AtCommitAnswerLostServerThere,   // the server answers new connections at once
    AtCommitWithheldServerThere,     // the server there reports the COMMIT undone
    // The COMMIT kept back by the relay, the server's session left open; it
    // arrives once the program has asked after the save, and fails there.
    AtCommitDeliveredLate,
};

class SaveLostMidway;

// One screen: `table` is where its save writes (held by another workstation
// for the moment a write waits), `write` a fragment of its row's write, and
// `run` the user's steps, pressing the button with f.pressLost and f.pressAgain.
struct ScreenCase {
    const char* name;
    const char* table;
    const char* write;
    std::function<void(SaveLostMidway& f)> run;
};

class SaveLostMidway : public test::DbTest, public ::testing::WithParamInterface<std::tuple<ScreenCase, Moment>> {
public:
    using DbTest::cn;
    using DbTest::execute;
    using DbTest::otherWorkstation;

    // The button pressed with the server lost at the moment of the case: the
    // user is told the server cannot be reached, and nothing else; told
    // nothing when the server, still there, is found to have stored the save.
    void pressLost(const std::function<void()>& press) {
        const ScreenCase& screen = std::get<0>(GetParam());
        std::atomic<bool> release{false};
        std::thread holder, watcher;
        switch (moment()) {
        case Moment::BeforeFirstStatement: mRelay.cut(); break;
        case Moment::WhileAWriteWaits: {
            std::atomic<bool> held{false};
            holder = std::thread([&, table = QString::fromLatin1(screen.table)] {
                Connection other;
                other.Open(test::serverParams(mDatabase));
                other.BeginTrans();
                other.Execute(QStringLiteral("lock table %1 in exclusive mode").arg(table));
                held = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                other.RollbackTrans();
            });
            while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The cut comes once the server shows a session of the save waiting on the held lock.
            watcher = std::thread([&] {
                Connection watch;
                watch.Open(test::serverParams(mDatabase));
                while (!release) {
                    if (watch.exec(QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                                  "current_database() and wait_event_type = 'Lock'"))
                            .value(0, 0)
                            .toLongLong() > 0) {
                        mRelay.cut();
                        return;
                    }
                }
            });
            break;
        }
        case Moment::AfterARowsWrite: mRelay.cutOnStatement(QString::fromLatin1(screen.write), Delivery::PassOn); break;
        case Moment::AtCommitWithheld: mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Withhold); break;
        case Moment::AtCommitAnswerLost: mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::PassOn); break;
        case Moment::AtCommitAnswerLostServerThere:
            mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::PassOn, test::SilentRelay::Afterwards::ListenOn);
            break;
        case Moment::AtCommitWithheldServerThere:
            mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Withhold, test::SilentRelay::Afterwards::ListenOn);
            break;
        case Moment::AtCommitDeliveredLate:
            mRelay.cutOnStatement(QStringLiteral("commit"), Delivery::Late, test::SilentRelay::Afterwards::ListenOn);
            break;
        }
        scriptedUi().messages.clear();
        EXPECT_NO_THROW(press());
        release = true;
        if (watcher.joinable()) watcher.join();
        if (holder.joinable()) holder.join();
        if (moment() != Moment::BeforeFirstStatement && moment() != Moment::WhileAWriteWaits) {
            EXPECT_TRUE(mRelay.statementCutDone(0)) << "the save never sent " << screen.write;
        }
        long told = 0, toldUndone = 0;
        for (const test::ShownMessage& m : scriptedUi().messages) {
            if (m.text.endsWith(kTryAgain)) ++told;
            if (m.text.contains(kUndone)) ++toldUndone;
            EXPECT_FALSE(m.text.contains(kSomeoneElse)) << m.text.toStdString();
        }
        // The server there that undid the COMMIT: told so, not that it cannot be reached.
        const bool undone = moment() == Moment::AtCommitWithheldServerThere || moment() == Moment::AtCommitDeliveredLate;
        // Told "not stored", the save can no longer be stored: its COMMIT,
        // arriving after the answer, fails on the save's mark.
        if (moment() == Moment::AtCommitDeliveredLate) {
            // Refused on the mark's key, or its session ended first as not stored.
            const QByteArray late = mRelay.lateAnswer(10000).value_or("not delivered");
            EXPECT_TRUE(late == "23505" || late == "57P01" || late == "gone") << late.toStdString();
        }
        EXPECT_EQ(told, serverThere() || undone ? 0 : 1) << messagesText();
        EXPECT_EQ(toldUndone, undone ? 1 : 0) << messagesText();
        if (undone) {
            for (const test::ShownMessage& m : scriptedUi().messages)
                EXPECT_FALSE(m.text.contains(QStringLiteral("cannot be reached"))) << messagesText();
        }
        // Found stored: the screen goes on as after a good save, with no word of a failure.
        if (serverThere()) {
            for (const test::ShownMessage& m : scriptedUi().messages)
                EXPECT_FALSE(m.text.contains(QStringLiteral("cannot be reached")) ||
                             m.text.contains(QStringLiteral("Critical error")))
                    << messagesText();
        }
    }
    // The server back, as before the next screen's press.
    void serverBack() { mRelay.restore(); }
    // The same button with the server back: no word of a failure or of
    // someone else's change. A save found stored is not pressed again.
    void pressAgain(const std::function<void()>& press) {
        if (serverThere()) return;
        mRelay.restore();
        scriptedUi().messages.clear();
        EXPECT_NO_THROW(press());
        for (const test::ShownMessage& m : scriptedUi().messages)
            EXPECT_FALSE(m.text.contains(kTryAgain) || m.text.contains(kSomeoneElse) ||
                         m.text.contains(QStringLiteral("Critical error")))
                << m.text.toStdString();
    }
    // pressAgain, where `sql` reads what a second write would change (a row's
    // stamp or version): once the COMMIT ran, the press writes nothing again.
    void pressAgainKeeping(const QString& sql, const std::function<void()>& press, const char* what) {
        const QVariant first = otherWorkstation()->exec(sql).value(0, 0);
        pressAgain(press);
        if (commitRan()) {
            EXPECT_EQ(otherWorkstation()->exec(sql).value(0, 0), first) << what;
        }
    }
    // How often the change is stored once the loss is over: once when the
    // COMMIT ran, else not at all.
    long storedAfterLoss() const { return commitRan() ? 1 : 0; }
    bool commitRan() const {
        return moment() == Moment::AtCommitAnswerLost || moment() == Moment::AtCommitAnswerLostServerThere;
    }
    bool serverThere() const { return moment() == Moment::AtCommitAnswerLostServerThere; }
    long stored(const QString& sql, const QVariantList& values = {}) {
        const PgResult r = otherWorkstation()->exec(sql, values);
        return r.rows() ? r.value(0, 0).toLongLong() : 0;
    }
    // After the press again (told it found its work done, or "The last save
    // was stored ..."), the next save, on another screen and of another
    // thing, goes through once and untold: Reference Sources' Add.
    void nextSaveOnAnotherScreenGoesThrough() {
        registerCodes();
        const QScopedValueRollback<std::int32_t> level(gSecurityLevel, 3);
        scriptedUi().messages.clear();
        scriptedUi().onShow(QStringLiteral("frmReferencesMaintain"), [](QDialog& shown) {
            auto& editor = static_cast<frmReferencesMaintain&>(shown);
            editor.txtDescription->setText(QStringLiteral("Next save"));
            editor.txtFile->setText(QStringLiteral("https://example.org/next"));
            editor.cmdOK_Click();
            return editor.result();
        });
        frmReferencesList list;
        list.cmdAdd_Click();
        for (const test::ShownMessage& m : scriptedUi().messages) ADD_FAILURE() << m.text.toStdString();
        EXPECT_EQ(stored(QStringLiteral("select count(*) from ReferenceSources where ReferenceDescription = 'Next save'")), 1);
    }
    // Audit rows of one row's one kind of change written more than once.
    long auditedTwice() {
        return stored(QStringLiteral("select count(*) from (select 1 from AuditTrail group by TableName, UpdateType, "
                                     "coalesce(TableKey, ''), PatientID having count(*) > 1) twice"));
    }

    QTemporaryDir dir;
    test::FakeInteropState* interop = nullptr;

protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        interop = &test::FakeInterop::install();
        interop->accessLevel = 3;
        cn().Close();
        cn().Open(mRelay.params(mDatabase));
    }
    void TearDown() override {
        mRelay.restore();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PatientContext().ClosePatient();
        ForgetLostNewInfant();
        gAuditTrailOn = false;
        gCodeTableKey.clear();
        gFindMode.clear();
        DbTest::TearDown();
    }

private:
    Moment moment() const { return std::get<1>(GetParam()); }
    static std::string messagesText() {
        std::string all;
        for (const test::ShownMessage& m : scriptedUi().messages) all += "[" + m.text.toStdString() + "] ";
        return all;
    }

    test::SilentRelay mRelay;
};

// ---- the screens ----------------------------------------------------------------

// Whether a message shown since the last press starts with the text.
bool told(const QString& text) {
    for (const test::ShownMessage& m : scriptedUi().messages)
        if (m.text.startsWith(text)) return true;
    return false;
}

void codeTableSite(SaveLostMidway& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gAuditTrailOn = true;
    f.interop->featureLevels.insert(QStringLiteral("LineTypes"), 3);
    gCodeTableKey = QStringLiteral("linetypes");
}

// Setup, code tables, Line Types: New, ID and description typed, Save.
void newCodeTableRow(SaveLostMidway& f) {
    codeTableSite(f);
    const QString added = QStringLiteral("select count(*) from LineTypes where LineTypeID = 'CVL'");
    scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&f, added](QDialog& shown) {
        auto& editor = static_cast<frmCodeRowDetail&>(shown);
        editor.textBox(QStringLiteral("LineTypeID"))->setText(QStringLiteral("CVL"));
        editor.textBox(QStringLiteral("Description"))->setText(QStringLiteral("Central line"));
        f.pressLost([&] { editor.cmdApply_Click(); });
        EXPECT_EQ(editor.textBox(QStringLiteral("Description"))->text(), QStringLiteral("Central line"));
        EXPECT_EQ(f.stored(added), f.storedAfterLoss());
        f.pressAgain([&] { editor.cmdApply_Click(); });
        return 0;
    });
    frmCodesHeader table;
    table.cmdAdd_Click();
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from LineTypes where LineTypeID = 'CVL' and Description = 'Central line'")),
              1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from LineTypes")), 1);
}

// The same editor on a stored row: description changed, Save; the change is
// audited once.
void editedCodeTableRow(SaveLostMidway& f) {
    codeTableSite(f);
    f.execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('PICC', 'Peripheral line')"));
    const QString edited = QStringLiteral("select count(*) from LineTypes where Description = 'Peripheral, edited'");
    const QString stamp = QStringLiteral("select to_char(UpdatedOn, 'MM/DD/YYYY HH12:MI:SS AM') from LineTypes");
    scriptedUi().onShow(QStringLiteral("frmCodeRowDetail"), [&f, edited, stamp](QDialog& shown) {
        auto& editor = static_cast<frmCodeRowDetail&>(shown);
        editor.textBox(QStringLiteral("Description"))->setText(QStringLiteral("Peripheral, edited"));
        f.pressLost([&] { editor.cmdApply_Click(); });
        EXPECT_EQ(editor.textBox(QStringLiteral("Description"))->text(), QStringLiteral("Peripheral, edited"));
        EXPECT_EQ(f.stored(edited), f.storedAfterLoss());
        const QVariant stampedFirst = f.otherWorkstation()->exec(stamp).value(0, 0);
        f.pressAgain([&] { editor.cmdApply_Click(); });
        const QVariant stamped = f.otherWorkstation()->exec(stamp).value(0, 0);
        // The retry moves no stamp, and the editor shows the one stored.
        if (f.commitRan()) {
            EXPECT_EQ(stamped, stampedFirst);
        }
        EXPECT_EQ(editor.lblUpdatedOn->text(), stamped.toString());
        return 0;
    });
    frmCodesHeader table;
    const int row = table.Tgrid1->findRow(0, QStringLiteral("PICC"));
    ASSERT_GE(row, 0);
    table.Tgrid1->setCurrentRow(row);
    table.cmdEdit_Click();
    EXPECT_EQ(f.stored(edited), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from LineTypes")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where listchanges like '%Peripheral, edited%'")), 1);
}

// System Administration, Data Extracts: a new extract, Save and Close.
void newDataExtract(SaveLostMidway& f) {
    test::installFakeSettings();
    registerExtract();
    gOrgID = QStringLiteral("A1");
    gUserID = QStringLiteral("JD");
    gFindMode = QStringLiteral("add");
    gDataExtractID = 0;
    const QString added = QStringLiteral("select count(*) from DataExtracts where ExtractDescription = 'Weekly'");
    scriptedUi().onShow(QStringLiteral("frmDataExtract"), [&f, added](QDialog& shown) {
        auto& screen = dynamic_cast<frmDataExtract&>(shown);
        screen.txtExtractName->setText(QStringLiteral("Weekly"));
        screen.txtFileName->setText(f.dir.filePath(QStringLiteral("weekly.xml")));
        f.pressLost([&] { screen.cmdOK_Click(); });
        EXPECT_EQ(screen.validationFailed(), !f.serverThere()) << "the screen stays unless stored";
        EXPECT_EQ(screen.txtExtractName->text(), QStringLiteral("Weekly"));
        EXPECT_EQ(f.stored(added), f.storedAfterLoss());
        const QString stamp = QStringLiteral("select UpdatedOn::text from DataExtracts");
        f.pressAgainKeeping(stamp, [&] { screen.cmdOK_Click(); }, "no stamp moves");
        EXPECT_FALSE(screen.validationFailed());
        return int(QDialog::Accepted);
    });
    Call_Form(QStringLiteral("frmDataExtract"), false, {}, zeroDateTime(), QStringLiteral("DataExtract"));
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from DataExtracts")), 1);
}

// Notes, Import Template, the file read: OK.
void templateImport(SaveLostMidway& f) {
    frmTemplateCopy dialog;
    ASSERT_TRUE(test::readyDailyTemplateImport(f, f.dir.path(), dialog));
    const QString headers = QStringLiteral("select count(*) from NoteTemplateHeaders where TemplateDescription = 'Daily imported'");
    const QString lines = QStringLiteral("select count(*) from NoteTemplateHeaders h join NoteTemplateLines l using (TemplateID) "
                                         "where h.TemplateDescription = 'Daily imported'");

    f.pressLost([&] { dialog.cmdOK_Click(); });
    EXPECT_EQ(dialog.txtTemplateName->text(), QStringLiteral("Daily imported"));
    EXPECT_EQ(f.stored(headers), f.storedAfterLoss());

    f.pressAgain([&] { dialog.cmdOK_Click(); });
    EXPECT_EQ(f.stored(headers), 1);
    EXPECT_EQ(f.stored(lines), 1);
}

// Line Types: LT7 chosen, Delete, Yes. One "Del" audit row, whichever press stores it.
void deletedCodeTableRow(SaveLostMidway& f) {
    codeTableSite(f);
    f.execute(QStringLiteral("insert into LineTypes (LineTypeID, Description) values ('LT7', 'Umbilical line'), "
                             "('LT8', 'Arterial line')"));
    const QString kept = QStringLiteral("select count(*) from LineTypes where LineTypeID = 'LT7'");
    const QString audited = QStringLiteral("select count(*) from AuditTrail where TableName = 'LineTypes' and "
                                           "UpdateType = 'Del' and tableKey = 'LT7'");
    frmCodesHeader table;
    const auto deleteLT7 = [&table] {
        const int row = table.Tgrid1->findRow(0, QStringLiteral("LT7"));
        ASSERT_GE(row, 0);
        table.Tgrid1->setCurrentRow(row);
        scriptedUi().answer(vbYes);
        table.cmdDelete_Click();
    };
    f.pressLost(deleteLT7);
    EXPECT_EQ(f.stored(kept), 1 - f.storedAfterLoss());
    EXPECT_EQ(f.stored(audited), f.storedAfterLoss());
    EXPECT_EQ(table.Tgrid1->findRow(0, QStringLiteral("LT7")) >= 0, !f.serverThere()) << "the grid shows what is stored";
    f.pressAgain(deleteLT7);
    EXPECT_EQ(f.stored(kept), 0);
    EXPECT_EQ(f.stored(audited), 1);
    EXPECT_LT(table.Tgrid1->findRow(0, QStringLiteral("LT7")), 0);
    EXPECT_GE(table.Tgrid1->findRow(0, QStringLiteral("LT8")), 0);
}

// System Administration, Data Extracts: a stored extract, Delete, Yes.
void deletedDataExtract(SaveLostMidway& f) {
    test::installFakeSettings();
    registerExtract();
    gOrgID = QStringLiteral("A1");
    gUserID = QStringLiteral("JD");
    f.execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID, ExtractDescription, DefaultFileName) "
                             "values (4, 'A1', 'Monthly', 'monthly.xml')"));
    gFindMode = QStringLiteral("edit");
    gDataExtractID = 4;
    const QString kept = QStringLiteral("select count(*) from DataExtracts where DataExtractID = 4");
    scriptedUi().onShow(QStringLiteral("frmDataExtract"), [&f, kept](QDialog& shown) {
        auto& screen = dynamic_cast<frmDataExtract&>(shown);
        const auto deleteIt = [&screen] {
            scriptedUi().answer(vbYes);
            screen.cmdDelete_Click();
        };
        f.pressLost(deleteIt);
        EXPECT_EQ(f.stored(kept), 1 - f.storedAfterLoss());
        EXPECT_EQ(screen.result() == int(QDialog::Accepted), f.serverThere()) << "the screen closes once stored";
        f.pressAgain(deleteIt);
        EXPECT_EQ(screen.result(), int(QDialog::Accepted));
        return int(QDialog::Accepted);
    });
    Call_Form(QStringLiteral("frmDataExtract"), false, {}, zeroDateTime(), QStringLiteral("DataExtract"));
    EXPECT_EQ(f.stored(kept), 0);
}

// Enter New Patient, the infant typed, OK: the birth record's Save stores the
// infant with its admission and mother, once.
void newInfantBirthRecord(SaveLostMidway& f) {
    registerRecords();
    test::installFakeSettings();
    gOrgID = QStringLiteral("NICU1");
    gUserID = QStringLiteral("nurse1");
    f.execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1)"));
    const auto entryRows = [&f] {
        return f.stored(QStringLiteral("select (select count(*) from Infants) + (select count(*) from InfantAdmits) + "
                                       "(select count(*) from Mothers)"));
    };
    scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&f, entryRows](QDialog& shown) {
        auto& record = dynamic_cast<BirthRecordDialog&>(shown);
        test::typeBirthRecord(record);
        f.pressLost([&] { record.cmdSave_Click(); });
        EXPECT_EQ(record.text(QStringLiteral("MotherFirstName")), QStringLiteral("Jane"));
        EXPECT_EQ(record.result() == int(QDialog::Accepted), f.serverThere()) << "the record closes once stored";
        EXPECT_EQ(entryRows(), 3 * f.storedAfterLoss());
        f.pressAgain([&] { record.cmdSave_Click(); });
        EXPECT_EQ(record.result(), int(QDialog::Accepted));
        return record.result();
    });
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [](QDialog& shown) {
        auto& dialog = dynamic_cast<InfantEntryDialog&>(shown);
        test::typeInfant(dialog);
        dialog.cmdOK_Click();
        return dialog.result();
    });
    cmdNewPatient_Click();
    EXPECT_EQ(entryRows(), 3);
    EXPECT_GT(gCurrentPatientID, 0);
}

// The chart's Sign on an unsigned note: signed once, with one audit row.
void signedNote(SaveLostMidway& f) {
    test::installFakeSettings();
    gOrgID = QStringLiteral("ORG1");
    gUserID = QStringLiteral("DRX");
    gAuditTrailOn = true;
    test::storeAdmission(f.cn(), QStringLiteral("ORG1"), 1, 7);
    f.execute(QStringLiteral("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, NoteTypeID, NoteDate, "
                             "NoteTime) values (20, 'ORG1', 7, 1, 'PN', '2026-03-05', '1899-12-30 08:30')"));
    const QString signedOnce = QStringLiteral("select count(*) from PatientNotes where PatientNoteID = 20 and "
                                              "SignedByUserID = 'DRX'");
    const QString audited = QStringLiteral("select count(*) from AuditTrail where TableName = 'PatientNotes'");
    // The button's slot runs inside the program's guard of events, which
    // tells a lost server as RunGuarded does.
    const auto sign = [] {
        RunGuarded(QStringLiteral("frmChart"), QStringLiteral("cmdSignNote_Click"), [] {
            const QString answer = SignNote(20, {});
            if (!answer.isEmpty()) MsgBox(answer);
        });
    };
    f.pressLost(sign);
    EXPECT_EQ(f.stored(signedOnce), f.storedAfterLoss());
    EXPECT_EQ(f.stored(audited), f.storedAfterLoss());
    f.pressAgain(sign);
    EXPECT_EQ(f.stored(signedOnce), 1);
    EXPECT_EQ(f.stored(audited), 1);
}

// The chart's Department Stays of an infant admitted on 03/05/2024 08:00,
// whose first stay (NICU) ended on 03/07 08:00.
void stayScreenSite(SaveLostMidway& f) {
    test::stayScreenSite([&f](const QString& sql) { f.execute(sql); });
    f.execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                             "DepartmentID, DateStarted, TimeStarted, DateEnded, TimeEnded) values ('A1', 5, 7, 31, 'NICU', "
                             "'2024-03-05', '1899-12-30 08:00', '2024-03-07', '1899-12-30 08:00')"));
}

// New Stay, Step Down from 03/07 08:30 in room 4, Save Stay: one new stay,
// audited once, and no word of an open stay when the retry finds it stored.
void newDepartmentStay(SaveLostMidway& f) {
    stayScreenSite(f);
    const QString added = QStringLiteral("select count(*) from InfantDepartmentStays where DepartmentID = 'STEP' and "
                                         "RoomNumber = '4' and DateStarted = '2024-03-07' and TimeStarted = '1899-12-30 08:30'");
    const QString stamp = QStringLiteral("select UpdatedOn::text from InfantDepartmentStays where DepartmentID = 'STEP'");
    frmDepartmentStays screen;
    screen.Form_Load();
    screen.cmdNewStay_Click();
    screen.cboDepartment->setCurrentIndex(screen.cboDepartment->findData(QStringLiteral("STEP")));
    screen.txtRoomNumber->setText(QStringLiteral("4"));
    screen.dtDateStarted->setDate(QDate(2024, 3, 7));
    screen.tmTimeStarted->setTime(QTime(8, 30));
    f.pressLost([&] { screen.cmdSaveStay_Click(); });
    EXPECT_EQ(screen.NewStayPending(), !f.serverThere()) << "the stay shows as stored once stored";
    EXPECT_EQ(screen.txtRoomNumber->text(), QStringLiteral("4"));
    EXPECT_EQ(f.stored(added), f.storedAfterLoss());
    const QVariant stampedFirst = f.otherWorkstation()->exec(stamp).value(0, 0);
    f.pressAgain([&] {
        screen.cmdSaveStay_Click();
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    });
    if (f.commitRan()) {
        EXPECT_EQ(f.otherWorkstation()->exec(stamp).value(0, 0), stampedFirst) << "no stamp moves";
    }
    EXPECT_FALSE(screen.NewStayPending());
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from InfantDepartmentStays")), 2);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays'")), 1);
    ASSERT_EQ(screen.grdStays->rowCount(), 2);
    EXPECT_EQ(screen.grdStays->item(1, 0)->text(), QStringLiteral("Step Down"));
}

// The ended NICU stay chosen, its room typed, Save Stay: changed once, audited once.
void editedDepartmentStay(SaveLostMidway& f) {
    stayScreenSite(f);
    const QString edited = QStringLiteral("select count(*) from InfantDepartmentStays where InfantDepartmentStayID = 5 and "
                                          "RoomNumber = '12B'");
    const QString stamp = QStringLiteral("select UpdatedOn::text from InfantDepartmentStays");
    frmDepartmentStays screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdStays->rowCount(), 1);
    screen.txtRoomNumber->setText(QStringLiteral("12B"));
    f.pressLost([&] { screen.cmdSaveStay_Click(); });
    EXPECT_EQ(screen.txtRoomNumber->text(), QStringLiteral("12B"));
    EXPECT_EQ(f.stored(edited), f.storedAfterLoss());
    const QVariant stampedFirst = f.otherWorkstation()->exec(stamp).value(0, 0);
    f.pressAgain([&] {
        screen.cmdSaveStay_Click();
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    });
    if (f.commitRan()) {
        EXPECT_EQ(f.otherWorkstation()->exec(stamp).value(0, 0), stampedFirst) << "no stamp moves";
    }
    EXPECT_EQ(f.stored(edited), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from InfantDepartmentStays")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays'")), 1);
    EXPECT_EQ(screen.grdStays->item(0, 1)->text(), QStringLiteral("12B"));
}

// Setup, Reference Sources, New: description and address typed, Save and Close.
void newReferenceSource(SaveLostMidway& f) {
    test::installFakeSettings();
    registerCodes();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 3;
    const QString added = QStringLiteral("select count(*) from ReferenceSources where ReferenceDescription = 'Nomogram' "
                                         "and ReferenceLocation = 'https://example.org/nomogram'");
    scriptedUi().onShow(QStringLiteral("frmReferencesMaintain"), [&f, added](QDialog& shown) {
        auto& editor = static_cast<frmReferencesMaintain&>(shown);
        editor.txtDescription->setText(QStringLiteral("Nomogram"));
        editor.txtFile->setText(QStringLiteral("https://example.org/nomogram"));
        f.pressLost([&] { editor.cmdOK_Click(); });
        EXPECT_EQ(editor.txtDescription->text(), QStringLiteral("Nomogram"));
        EXPECT_EQ(f.stored(added), f.storedAfterLoss());
        f.pressAgain([&] { editor.cmdOK_Click(); });
        return 0;
    });
    frmReferencesList list;
    list.cmdAdd_Click();
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from ReferenceSources")), 1);
    EXPECT_EQ(list.grdReferences->rowCount(), 1);
    EXPECT_TRUE(gErrDescription.isEmpty()) << gErrDescription.toStdString();
}

// Diagnosis Codes, New: ID, ICD-9 code and description typed, Apply.
void newProblemCode(SaveLostMidway& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gAuditTrailOn = true;
    Recordset& rs = DE1().Execute(QStringLiteral("ProblemCodes"), QStringLiteral("select * from ProblemCodes where ProblemCodeID = ' '"), {});
    rs.AddNew();
    gFindMode = QStringLiteral("add");
    frmProblem screen;
    screen.Form_Load();
    screen.textBox(QStringLiteral("txtProblemCodeID"))->setText(QStringLiteral("DXF1"));
    screen.textBox(QStringLiteral("txtICD9Code"))->setText(QStringLiteral("770.1"));
    screen.textBox(QStringLiteral("txtDescription"))->setText(QStringLiteral("Fetal aspiration"));
    const QString added = QStringLiteral("select count(*) from ProblemCodes where ProblemCodeID = 'DXF1'");
    f.pressLost([&] { screen.cmdApply_Click(); });
    EXPECT_EQ(screen.textBox(QStringLiteral("txtDescription"))->text(), QStringLiteral("Fetal aspiration"));
    EXPECT_EQ(f.stored(added), f.storedAfterLoss());
    f.pressAgain([&] {
        screen.cmdApply_Click();
        EXPECT_FALSE(told(QStringLiteral("Problem ID DXF1 already exists."))) << "its own code is no other's";
    });
    EXPECT_FALSE(screen.applyFailed());
    EXPECT_EQ(gNewProblemCodeID, QStringLiteral("DXF1"));
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// The chart's Hospital Discharge of the infant whose stays have ended, filled
// in: home on 03/10/2024 10:00 with doctor D1.
void fillDischarge(SaveLostMidway& f, frmHospitalDischarge& screen) {
    stayScreenSite(f);
    f.execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                             "('D1', 1, 'Ann', 'Attending', 'D')"));
    screen.Form_Load();
    screen.dtDischargeDate->setDate(QDate(2024, 3, 10));
    screen.tmDischargeTime->setTime(QTime(10, 0));
    screen.cboDischargeDoctor->setCurrentIndex(screen.cboDischargeDoctor->findData(QStringLiteral("D1")));
    screen.cboDoctorOfRecord->setCurrentIndex(screen.cboDoctorOfRecord->findData(QStringLiteral("D1")));
    screen.cboDisposition->setCurrentIndex(screen.cboDisposition->findData(QStringLiteral("Home")));
}

void hospitalDischarge(SaveLostMidway& f) {
    const QString discharges = QStringLiteral("select count(*) from InfantDischarges where AdmitID = 31");
    frmHospitalDischarge screen;
    fillDischarge(f, screen);
    f.pressLost([&] { screen.cmdDischarge_Click(); });
    EXPECT_EQ(told(QStringLiteral("The infant was discharged.")), f.serverThere());
    EXPECT_EQ(f.stored(discharges), f.storedAfterLoss());
    f.pressAgain([&] {
        screen.cmdDischarge_Click();
        EXPECT_TRUE(told(QStringLiteral("The infant was discharged.")));
        EXPECT_FALSE(told(QStringLiteral("Your changes were not made")));
    });
    EXPECT_EQ(f.stored(discharges), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantDischarges'")), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Admit of the infant discharged on 03/07/2024: a new admission on 03/12 07:15 in the unit.
void hospitalAdmit(SaveLostMidway& f) {
    stayScreenSite(f);
    f.execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                             "('D1', 1, 'Ann', 'Attending', 'D')"));
    f.execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime, "
                             "DischargeDispositionCodeID) values ('A1', 31, 7, '2024-03-07', '1899-12-30 09:00', 'Home')"));
    const QString admits = QStringLiteral("select count(*) from InfantAdmits where PatientID = 7 and AdmitDate = '2024-03-12'");
    frmHospitalAdmit screen;
    screen.Form_Load();
    screen.dtAdmitDate->setDate(QDate(2024, 3, 12));
    screen.tmAdmitTime->setTime(QTime(7, 15));
    screen.cboDepartment->setCurrentIndex(screen.cboDepartment->findData(QStringLiteral("NICU")));
    screen.cboAttending->setCurrentIndex(screen.cboAttending->findData(QStringLiteral("D1")));
    f.pressLost([&] { screen.cmdAdmit_Click(); });
    EXPECT_EQ(f.stored(admits), f.storedAfterLoss());
    f.pressAgain([&] {
        screen.cmdAdmit_Click();
        EXPECT_TRUE(told(QStringLiteral("The infant was admitted."))) << "no word of its own open stay";
    });
    EXPECT_EQ(f.stored(admits), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from InfantDepartmentStays where DateStarted = '2024-03-12'")), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Department Stays: the open Step Down stay chosen, ended on 03/08 09:00, End Stay.
void endedDepartmentStay(SaveLostMidway& f) {
    stayScreenSite(f);
    f.execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                             "DepartmentID, DateStarted, TimeStarted) values ('A1', 6, 7, 31, 'STEP', '2024-03-07', "
                             "'1899-12-30 08:30')"));
    const QString ended = QStringLiteral("select count(*) from InfantDepartmentStays where InfantDepartmentStayID = 6 and "
                                         "DateEnded = '2024-03-08' and TimeEnded = '1899-12-30 09:00'");
    frmDepartmentStays screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdStays->rowCount(), 2);
    screen.grdStays->selectRow(1);
    screen.dtDateEnded->setDate(QDate(2024, 3, 8));
    screen.tmTimeEnded->setTime(QTime(9, 0));
    f.pressLost([&] { screen.cmdEndStay_Click(); });
    EXPECT_EQ(f.stored(ended), f.storedAfterLoss());
    f.pressAgain([&] {
        screen.cmdEndStay_Click();
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    });
    EXPECT_EQ(f.stored(ended), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays'")), 1);
}

// Delete Admission of the infant's only admission, Yes.
void deletedAdmission(SaveLostMidway& f) {
    stayScreenSite(f);
    const QString kept = QStringLiteral("select count(*) from InfantAdmits where AdmitID = 31");
    frmAdmissionDelete screen;
    screen.Form_Load();
    const auto deleteIt = [&screen] {
        scriptedUi().answer(vbYes);
        screen.cmdDelete_Click();
    };
    f.pressLost(deleteIt);
    EXPECT_EQ(f.stored(kept), 1 - f.storedAfterLoss());
    f.pressAgain([&] {
        deleteIt();
        EXPECT_TRUE(told(QStringLiteral("The admission was deleted."))) << "no word of a missing admission";
    });
    EXPECT_EQ(f.stored(kept), 0);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantAdmits' and "
                                      "UpdateType = 'Del'")),
              1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// The nursing flowsheet: a new entry at the present minute with a heart rate, Save.
void newFlowsheetEntry(SaveLostMidway& f) {
    stayScreenSite(f);
    gCurrentDate = QDateTime();
    const QString entries = QStringLiteral("select count(*) from Vitals where PatientID = 7 and AdmitID = 31");
    frmFlowsheetEntry screen;
    screen.Form_Load();
    screen.cmdAddEntry_Click();
    const int row = screen.grdEntries->rowCount() - 1;
    screen.grdEntries->item(row, 2)->setText(QStringLiteral("140"));
    f.pressLost([&] { screen.cmdSave_Click(); });
    EXPECT_EQ(screen.grdEntries->item(row, 2)->text(), QStringLiteral("140"));
    EXPECT_EQ(f.stored(entries), f.storedAfterLoss());
    f.pressAgain([&] {
        screen.cmdSave_Click();
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    });
    EXPECT_EQ(f.stored(entries), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'Vitals'")), 1);
    ASSERT_EQ(screen.grdEntries->rowCount(), 1);
    EXPECT_TRUE(screen.grdEntries->item(0, 0)->data(Qt::UserRole).isValid()) << "shown as stored";
}

// System Administration, Settings: one switch turned off, Save and Close.
void settingsSaveAndClose(SaveLostMidway& f) {
    prepareSettingsOfTheSite(f);
    ReloadSettingsRecordset();
    frmSettings screen;
    screen.show();
    for (QTreeWidgetItemIterator it(screen.tvSections); *it; ++it)
        if (frmSettings::NodeFullPath(*it) == QLatin1String("General\\Main")) screen.tvSections_NodeClick(*it);
    auto* box = qobject_cast<QCheckBox*>(screen.FindSettingControl(QStringLiteral("StartupCheck")));
    ASSERT_NE(box, nullptr);
    box->setChecked(false);
    const QString switchedOff =
        QStringLiteral("select count(*) from Settings where Setting = 'StartupCheck' and CurrentValue = 'False'");
    f.pressLost([&] { screen.btnOK_Click(); });
    EXPECT_EQ(screen.result() == int(QDialog::Accepted), f.serverThere()) << "the screen stays unless stored";
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(f.stored(switchedOff), f.storedAfterLoss());
    f.pressAgain([&] { screen.btnOK_Click(); });
    EXPECT_EQ(screen.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.stored(switchedOff), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableKeyLiterals = 'Setting: StartupCheck'")),
              1);
}

// The note editors' site: user JDOE of NICU1, who maintains, with auditing on.
void noteEditorSite() {
    test::installFakeSettings();
    gUserID = QStringLiteral("JDOE");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 3;
    gAllUsersMode = false;
    gAuditTrailOn = true;
}

// Maintain Selectable Comments (tone): a stored comment changed in the grid,
// then the other row chosen. The grid stays on the row it could not store.
void editedCommentInTheGrid(SaveLostMidway& f) {
    noteEditorSite();
    gCommentType = QStringLiteral("Tone");
    f.execute(QStringLiteral("insert into NoteComments (MyKey, CommentType, Comment, UserID, AllUsers, CommentTypeDefault, "
                             "SortSeq) values (1, 'Tone', 'Normal tone', 'JDOE', 0, false, 1), "
                             "(2, 'Tone', 'Hypotonic', 'JDOE', 0, false, 2)"));
    const QString changed = QStringLiteral("select count(*) from NoteComments where Comment = 'Tone decreased'");
    frmMaintainComments screen;
    screen.Form_Load();
    ASSERT_EQ(screen.Tgrid1->rowCount(), 2);
    screen.Tgrid1->editCell(0, screen.Tgrid1->columnOf(QStringLiteral("Comment")), QStringLiteral("Tone decreased"));
    const auto leaveTheRow = [&screen] { screen.Tgrid1->goToRow(1); };
    f.pressLost(leaveTheRow);
    EXPECT_EQ(screen.Tgrid1->currentBoundRow(), f.serverThere() ? 1 : 0) << "the grid stays on the row not stored";
    EXPECT_EQ(screen.Tgrid1->cellValue(0, QStringLiteral("Comment")).toString(), QStringLiteral("Tone decreased"));
    EXPECT_EQ(f.stored(changed), f.storedAfterLoss());
    f.pressAgain(leaveTheRow);
    EXPECT_EQ(screen.Tgrid1->currentBoundRow(), 1);
    EXPECT_EQ(f.stored(changed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteComments")), 2);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail")), 1);
}

// Maintain Selectable Comments: Add, a new comment typed, Add again.
void newCommentInTheGrid(SaveLostMidway& f) {
    noteEditorSite();
    gCommentType = QStringLiteral("Tone");
    const QString added = QStringLiteral("select count(*) from NoteComments where Comment = 'Floppy'");
    frmMaintainComments screen;
    screen.Form_Load();
    screen.cmdAdd_Click();
    ASSERT_EQ(screen.Tgrid1->rowCount(), 1);
    screen.Tgrid1->editCell(0, screen.Tgrid1->columnOf(QStringLiteral("Comment")), QStringLiteral("Floppy"));
    const auto addAnother = [&screen] { screen.cmdAdd_Click(); };
    f.pressLost(addAnother);
    EXPECT_EQ(screen.Tgrid1->cellValue(0, QStringLiteral("Comment")).toString(), QStringLiteral("Floppy"));
    EXPECT_EQ(f.stored(added), f.storedAfterLoss());
    f.pressAgain(addAnother);
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteComments")), 1) << "the next new row waits for its typing";
    EXPECT_EQ(screen.Tgrid1->rowCount(), 2);
}

// Maintain Selectable Comments: a stored comment changed, Save and Close.
void editedCommentSaveAndClose(SaveLostMidway& f) {
    noteEditorSite();
    gCommentType = QStringLiteral("Tone");
    f.execute(QStringLiteral("insert into NoteComments (MyKey, CommentType, Comment, UserID, AllUsers, CommentTypeDefault, "
                             "SortSeq) values (1, 'Tone', 'Normal tone', 'JDOE', 0, false, 1)"));
    const QString changed = QStringLiteral("select count(*) from NoteComments where Comment = 'Tone decreased'");
    const QString stamp = QStringLiteral("select UpdatedOn::text from NoteComments");
    frmMaintainComments screen;
    screen.Form_Load();
    screen.Tgrid1->editCell(0, screen.Tgrid1->columnOf(QStringLiteral("Comment")), QStringLiteral("Tone decreased"));
    // The screen closes its list as it closes.
    const auto open = [] { return DE1().rs(QStringLiteral("CommentsAll")).isOpen(); };
    f.pressLost([&] { screen.cmdOK_Click(); });
    EXPECT_EQ(open(), !f.serverThere()) << "the screen stays unless stored";
    EXPECT_EQ(f.stored(changed), f.storedAfterLoss());
    f.pressAgainKeeping(stamp, [&] { screen.cmdOK_Click(); }, "no stamp moves");
    EXPECT_FALSE(open());
    EXPECT_EQ(f.stored(changed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail")), 1);
}

// Signature Block Text: the stored line changed in the grid, New Line.
void editedSignatureLine(SaveLostMidway& f) {
    noteEditorSite();
    f.execute(QStringLiteral("insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText, UpdatedBy, "
                             "UpdatedOn) values (1, 'SIGNATURE', 'JDOE', 'Jane Doe, MD', 'OLD', '2020-01-01')"));
    const QString changed = QStringLiteral("select count(*) from NoteMiscLines where LineText = 'Jane Doe, MD, Neonatology'");
    frmNoteMiscLines screen;
    screen.Form_Load();
    ASSERT_EQ(screen.Tgrid1->rowCount(), 1);
    screen.Tgrid1->editCell(0, screen.Tgrid1->columnOf(QStringLiteral("LineText")), QStringLiteral("Jane Doe, MD, Neonatology"));
    const auto newLine = [&screen] { screen.cmdAdd_Click(); };
    f.pressLost(newLine);
    EXPECT_EQ(screen.Tgrid1->cellValue(0, QStringLiteral("LineText")).toString(), QStringLiteral("Jane Doe, MD, Neonatology"));
    EXPECT_EQ(f.stored(changed), f.storedAfterLoss());
    f.pressAgain(newLine);
    EXPECT_EQ(f.stored(changed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteMiscLines")), 2) << "the line and the new one";
    EXPECT_EQ(screen.Tgrid1->rowCount(), 2);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail")), 1);
}

// A template of JDOE's, Daily, with its one line (respiratory) and its comment.
void dailyTemplate(SaveLostMidway& f) {
    f.execute(QStringLiteral("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, SortSeq) values "
                             "('RESP', 'Respiratory', 1) on conflict do nothing"));
    f.execute(QStringLiteral("insert into NoteTemplateHeaders (TemplateID, TemplateDescription, UserID, AllUsers) values "
                             "(3, 'Daily', 'JDOE', 0)"));
    f.execute(QStringLiteral("insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID, ProblemNumber, "
                             "PrintOnNote, PrintNumber, PrintDescriptionFrom, ProblemCodeID) values (5, 3, 'RESP', 10, "
                             "'Yes', true, 'Note Line Text', '')"));
    f.execute(QStringLiteral("insert into NoteTemplateLineComments (TemplateLineCommentsID, OrgID, TemplateID, "
                             "TemplateLineID, CommentNumber, PatientNoteComment, PlanFlag, DischargeComment) values "
                             "(1, 'NICU1', 3, 5, 1, 'Stable', false, false)"));
}

// The template line's comments: the comment changed in the grid, Save and Close.
void editedTemplateLineComment(SaveLostMidway& f) {
    noteEditorSite();
    dailyTemplate(f);
    gCommentsTemplateLineID = 5;
    gCommentsNoteLineCodeID = QStringLiteral("RESP");
    gCommentsNoteLineDescription = QStringLiteral("Respiratory");
    Prepare_Template_Comments();
    const QString changed =
        QStringLiteral("select count(*) from NoteTemplateLineComments where PatientNoteComment = 'Stable on room air'");
    const QString stamp = QStringLiteral("select UpdatedOn::text from NoteTemplateLineComments");
    frmTemplatesComments screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdTemplateLineComments->rowCount(), 1);
    screen.grdTemplateLineComments->editCell(0, screen.grdTemplateLineComments->columnOf(QStringLiteral("PatientNoteComment")),
                                             QStringLiteral("Stable on room air"));
    f.pressLost([&] { screen.cmdOK_Click(); });
    EXPECT_EQ(screen.result() == int(QDialog::Accepted), f.serverThere()) << "the screen stays unless stored";
    if (!f.serverThere()) {
        EXPECT_EQ(screen.grdTemplateLineComments->cellValue(0, QStringLiteral("PatientNoteComment")).toString(),
                  QStringLiteral("Stable on room air"));
    }
    EXPECT_EQ(f.stored(changed), f.storedAfterLoss());
    f.pressAgainKeeping(stamp, [&] { screen.cmdOK_Click(); }, "no stamp moves");
    EXPECT_EQ(screen.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.stored(changed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteTemplateLineComments")), 1);
}

// The note template editor: Daily renamed Daily rounds, Close. Its own new
// name, found stored, is no other template's.
void renamedTemplate(SaveLostMidway& f) {
    noteEditorSite();
    dailyTemplate(f);
    gTemplateID = 3;
    OpenEditorRecordsets(3);
    OpenTemplateHeader(3);
    const QString renamed = QStringLiteral("select count(*) from NoteTemplateHeaders where TemplateDescription = 'Daily rounds'");
    frmTemplatesMaintain editor;
    editor.Form_Load();
    editor.txtTemplateName->setText(QStringLiteral("Daily rounds"));
    f.pressLost([&] { editor.cmdClose_Click(); });
    EXPECT_EQ(editor.result() == int(QDialog::Accepted), f.serverThere()) << "the editor stays unless stored";
    EXPECT_EQ(editor.txtTemplateName->text(), QStringLiteral("Daily rounds"));
    EXPECT_EQ(f.stored(renamed), f.storedAfterLoss());
    f.pressAgain([&] {
        editor.cmdClose_Click();
        EXPECT_FALSE(told(QStringLiteral("Template name already exists."))) << "its own name is no other's";
    });
    EXPECT_EQ(editor.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.stored(renamed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteTemplateHeaders")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail")), 1);
}

// Procedure Text of code X1: the text typed, Save and Close.
void typedProcedureText(SaveLostMidway& f) {
    noteEditorSite();
    gProcedureCodeForText = QStringLiteral("X1");
    // The screen's row is stored (empty) before it opens.
    Prepare_Procedure_Text_Row();
    const QString typed = QStringLiteral("select count(*) from ProcedureText where ProcedureText = 'Lie supine, prep and drape'");
    const QString stamp = QStringLiteral("select UpdatedOn::text from ProcedureText");
    frmProcedureText screen;
    screen.Form_Load();
    screen.txtGeneralComments->setPlainText(QStringLiteral("Lie supine, prep and drape"));
    f.pressLost([&] { screen.cmdOK_Click(); });
    EXPECT_EQ(screen.result() == int(QDialog::Accepted), f.serverThere()) << "the screen stays unless stored";
    EXPECT_EQ(screen.txtGeneralComments->toPlainText(), QStringLiteral("Lie supine, prep and drape"));
    EXPECT_EQ(f.stored(typed), f.storedAfterLoss());
    f.pressAgainKeeping(stamp, [&] { screen.cmdOK_Click(); }, "no stamp moves");
    EXPECT_EQ(screen.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.stored(typed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from ProcedureText")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail")), 1);
}

// The sign-out sheet's comments of 02/28/2026 for the infant: changed, Save.
void signoutComments(SaveLostMidway& f) {
    stayScreenSite(f);
    f.execute(QStringLiteral("insert into SignoutSheetComments (OrgID, PatientID, DataDate, SignoutSheetComments) values "
                             "('A1', 7, '2026-02-28', 'On CPAP')"));
    const QString changed = QStringLiteral("select count(*) from SignoutSheetComments where SignoutSheetComments = 'On room air'");
    PatientContext().OpenPatient(7, QStringLiteral("test"));
    bool shown = false;
    scriptedUi().onShow(QStringLiteral("frmSignoutSheetComments"), [&f, &shown, changed](QDialog& dialog) {
        shown = true;
        auto& screen = dynamic_cast<frmSignoutSheetComments&>(dialog);
        screen.txtComments->setPlainText(QStringLiteral("On room air"));
        f.pressLost([&] { screen.cmdSave_Click(); });
        EXPECT_EQ(screen.result() == int(QDialog::Accepted), f.serverThere()) << "the screen stays unless stored";
        EXPECT_EQ(screen.txtComments->toPlainText(), QStringLiteral("On room air"));
        EXPECT_EQ(f.stored(changed), f.storedAfterLoss());
        f.pressAgain([&] { screen.cmdSave_Click(); });
        EXPECT_EQ(screen.result(), int(QDialog::Accepted));
        return screen.result();
    });
    frmSignoutSheetComments screen;
    screen.Open({makeDateTime(QDate(2026, 2, 28))});
    EXPECT_TRUE(shown);
    EXPECT_EQ(f.stored(changed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from SignoutSheetComments")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'SignoutSheetComments'")), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Change Admission in Full: the admit weight and account number typed, Save.
void admissionChangedInFull(SaveLostMidway& f) {
    stayScreenSite(f);
    const QString changed = QStringLiteral("select count(*) from InfantAdmits where AdmitID = 31 and AccountNumber = 'AC77' "
                                           "and Weight = 1480");
    const QString stamp = QStringLiteral("select UpdatedOn::text from InfantAdmits where AdmitID = 31");
    frmAdmissionUpdate screen;
    screen.Form_Load();
    screen.txtAdmitWeight->setText(QStringLiteral("1480"));
    screen.txtAccountNumber->setText(QStringLiteral("AC77"));
    f.pressLost([&] { screen.cmdSave_Click(); });
    EXPECT_EQ(screen.result() == int(QDialog::Accepted), f.serverThere()) << "the screen stays unless stored";
    EXPECT_EQ(screen.txtAccountNumber->text(), QStringLiteral("AC77"));
    EXPECT_EQ(f.stored(changed), f.storedAfterLoss());
    f.pressAgainKeeping(stamp, [&] { screen.cmdSave_Click(); }, "no stamp moves");
    EXPECT_EQ(screen.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.stored(changed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantAdmits'")), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Drags the code from a setup screen's catalogue below its lines.
void dropBelowTheLines(LineSetupScreen& screen, const QString& code) {
    const QString field = screen.grdCodes->boundColumns()[0].field;
    for (int row = 0; row < screen.grdCodes->rowCount(); ++row) {
        if (screen.grdCodes->cellValue(row, field).toString() != code) continue;
        ASSERT_TRUE(screen.codes_DragCell(row));
        screen.lines_DragOver(-1);
        screen.lines_DragDrop(screen.grdCodes->tag);
        return;
    }
    FAIL() << "no code " << code.toStdString();
}

// Setup, Nutrition Calculator Setup: a calculation dragged below the lines.
void droppedCalculation(SaveLostMidway& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("JD");
    f.execute(QStringLiteral("insert into NutritionCalculationCodes values ('kcalkg', 'Calories per kg', 0)"));
    const QString added =
        QStringLiteral("select count(*) from NutritionCalculations where NutritionCalculationCodeID = 'kcalkg'");
    frmNutritionCalculationsSetup screen;
    screen.Form_Load();
    const auto drop = [&screen] { dropBelowTheLines(screen, QStringLiteral("kcalkg")); };
    f.pressLost(drop);
    EXPECT_EQ(f.stored(added), f.storedAfterLoss());
    f.pressAgain([&] {
        drop();
        EXPECT_FALSE(told(QStringLiteral("Calculation kcalkg  already exists."))) << "its own line is no other's";
    });
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(screen.grdLines->rowCount(), 1) << "the lines show what is stored";
}

// System Administration, Data Extracts, Data Points: a data point dragged below the lines.
void droppedDataPoint(SaveLostMidway& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("JD");
    gOrgID = QStringLiteral("A1");
    gDataExtractID = 7;
    f.execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID) values (7, 'A1')"));
    const QString added = QStringLiteral("select count(*) from DataExtractDataPoints where DataExtractID = 7 and "
                                         "DataPointCodeID = 'GestAgeBirth'");
    frmDataExtractDataPoints screen;
    screen.extractName = QStringLiteral("VON");
    screen.Form_Load();
    const auto drop = [&screen] { dropBelowTheLines(screen, QStringLiteral("GestAgeBirth")); };
    f.pressLost(drop);
    EXPECT_EQ(f.stored(added), f.storedAfterLoss());
    f.pressAgain([&] {
        drop();
        EXPECT_FALSE(told(QStringLiteral("Data point GestAgeBirth  already exists in the extract.")));
    });
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(screen.grdLines->rowCount(), 1) << "the lines show what is stored";
}

// Notes, My Templates, New: the name typed, OK; the new template's editor opens.
void newTemplate(SaveLostMidway& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("JDOE");
    gAllUsersMode = false;
    const QString added = QStringLiteral("select count(*) from NoteTemplateHeaders where TemplateDescription = 'Rounds' "
                                         "and UserID = 'JDOE'");
    bool nameTaken = false;
    int editorsOpened = 0;
    scriptedUi().onShow(QStringLiteral("frmTemplateEnterName"), [&nameTaken](QDialog& shown) {
        auto& naming = static_cast<frmTemplateEnterName&>(shown);
        // A name taken for a save the server lost is offered again.
        if (nameTaken) {
            EXPECT_EQ(naming.txtTemplateName->text(), QStringLiteral("Rounds")) << "the name typed stays";
        }
        naming.txtTemplateName->setText(QStringLiteral("Rounds"));
        naming.cmdOK_Click();
        nameTaken = naming.result() == int(QDialog::Accepted);
        return naming.result();
    });
    scriptedUi().onShow(QStringLiteral("frmTemplatesMaintain"), [&editorsOpened](QDialog&) {
        ++editorsOpened;
        return 0;
    });
    frmTemplatesFind finder;
    finder.Form_Load();
    f.pressLost([&] { finder.cmdNew_Click(); });
    EXPECT_EQ(f.stored(added), f.storedAfterLoss());
    EXPECT_EQ(editorsOpened, f.serverThere() ? 1 : 0);
    f.pressAgain([&] {
        finder.cmdNew_Click();
        EXPECT_FALSE(told(QStringLiteral("Template name already exists."))) << "its own name is no other's";
    });
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(editorsOpened, 1) << "the new template's editor opens once";
}

// tavrel-admin create-user: a nurse with her role and password. The command
// runs inside the program's guard, which tells a lost server.
void createdUser(SaveLostMidway& f) {
    f.execute(QStringLiteral("insert into UserRoleDefinitions (RoleID, RoleName, DefaultAccessLevel) values (1, 'Nurse', 2)"));
    UserDefinition user;
    user.userId = QStringLiteral("NURSE7");
    user.firstName = QStringLiteral("Ann");
    user.lastName = QStringLiteral("Smith");
    user.normalRoleId = 1;
    const auto create = [user] {
        RunGuarded(QStringLiteral("UserAdministration"), QStringLiteral("CreateUser"),
                   [&] { CreateUser(DE1().CNN1, user, QStringLiteral("Pa55w@rd")); });
    };
    const QString added = QStringLiteral("select (select count(*) from MedicalStaff where MedicalStaffID = 'NURSE7') + "
                                         "(select count(*) from SecurityInfo where MedStaffID = 'NURSE7')");
    f.pressLost(create);
    EXPECT_EQ(f.stored(added), 2 * f.storedAfterLoss());
    f.pressAgain([&] {
        create();
        EXPECT_FALSE(told(QStringLiteral("The user NURSE7 already exists."))) << "its own user is no other's";
    });
    EXPECT_EQ(f.stored(added), 2);
}

// The code-table editors the code-table screen opens from its New and Edit:
// the site, and the table whose editor the case drives.
void codeEditorSite(SaveLostMidway& f, const char* table) {
    test::installFakeSettings();
    registerCodes();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gAuditTrailOn = true;
    gCodeTableKey = QString::fromLatin1(table);
}

// Setup, Lab Panels, New: ID, description and LOINC typed, Save. Its own
// description and key are no other panel's when pressed again.
void newLabPanel(SaveLostMidway& f) {
    codeEditorSite(f, "labpanelsetup");
    const QString added = QStringLiteral("select count(*) from LabPanels where LabPanelID = 'P9' and Description = 'Gases' "
                                         "and LOINC = '24336-0'");
    scriptedUi().onShow(QStringLiteral("frmLabPanelDetail"), [&f, added](QDialog& shown) {
        auto& editor = static_cast<frmLabPanelDetail&>(shown);
        editor.txtLabPanelID->setText(QStringLiteral("P9"));
        editor.txtDescription->setText(QStringLiteral("Gases"));
        editor.txtLOINC->setText(QStringLiteral("24336-0"));
        f.pressLost([&] { editor.cmdApply_Click(); });
        EXPECT_EQ(editor.txtDescription->text(), QStringLiteral("Gases"));
        EXPECT_EQ(f.stored(added), f.storedAfterLoss());
        f.pressAgain([&] {
            editor.cmdApply_Click();
            EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
        });
        EXPECT_FALSE(editor.txtLabPanelID->isEnabled()) << "shown as stored";
        return 0;
    });
    frmCodesHeader table;
    table.cmdAdd_Click();
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from LabPanels")), 1);
    EXPECT_EQ(table.Tgrid1->rowCount(), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Edit opens the code-table screen's editor on the row whose first column holds the text.
void editCodeRow(frmCodesHeader& table, const QString& first) {
    const int row = table.Tgrid1->findRow(0, first);
    ASSERT_GE(row, 0) << first.toStdString();
    table.Tgrid1->setCurrentRow(row);
    table.cmdEdit_Click();
}

// Setup, Code Systems, LOINC: its OID changed, Save; audited once, no stamp moved by the retry.
void editedCodeSystem(SaveLostMidway& f) {
    codeEditorSite(f, "codesystemsetup");
    f.execute(QStringLiteral("insert into CodeSystems (CodeSystemID, OID) values ('LOINC', '2.16.840.1.113883.6.1')"));
    const QString edited = QStringLiteral("select count(*) from CodeSystems where OID = '2.16.840.1.113883.6.1.1'");
    const QString stamp = QStringLiteral("select UpdatedOn::text from CodeSystems");
    scriptedUi().onShow(QStringLiteral("frmCodeSystemDetail"), [&f, edited, stamp](QDialog& shown) {
        auto& editor = static_cast<frmCodeSystemDetail&>(shown);
        editor.txtOID->setText(QStringLiteral("2.16.840.1.113883.6.1.1"));
        f.pressLost([&] { editor.cmdApply_Click(); });
        EXPECT_EQ(editor.txtOID->text(), QStringLiteral("2.16.840.1.113883.6.1.1"));
        EXPECT_EQ(f.stored(edited), f.storedAfterLoss());
        f.pressAgainKeeping(stamp, [&] { editor.cmdApply_Click(); }, "no stamp moves");
        return 0;
    });
    frmCodesHeader table;
    editCodeRow(table, QStringLiteral("LOINC"));
    EXPECT_EQ(f.stored(edited), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'CodeSystems'")), 1);
}

// Setup, Lab Codes, White count: panel P1 ticked beside P3 and the LOINC
// changed, Save: the panels stored once, the lab audited once.
void editedLabCode(SaveLostMidway& f) {
    codeEditorSite(f, "labcodesetup");
    f.execute(QStringLiteral("insert into LabPanels (LabPanelID, Description, LOINC) values ('P1', 'Blood count', '1'), "
                             "('P2', 'Lytes', '2'), ('P3', 'Gas', '3');"
                             "insert into QXLColumnDescriptions (QXLTableName, QXLColumnName, RelatedfrmLabsColumnName, "
                             "LOINC, LabPanelResults) values ('CBC', 'WBC', 'White count', '6690-2', 'P3');"
                             "insert into LabCodePanelDetail (QXLTableName, QXLColumnName, LabPanelID) values "
                             "('CBC', 'WBC', 'P3')"));
    const QString edited = QStringLiteral("select count(*) from QXLColumnDescriptions where LOINC = '26464-8' and "
                                          "LabPanelResults = 'P1, P3'");
    scriptedUi().onShow(QStringLiteral("frmLabCodeDetails"), [&f, edited](QDialog& shown) {
        auto& editor = static_cast<frmLabCodeDetails&>(shown);
        editor.setPanelTicked(0, true);
        editor.txtLOINC->setText(QStringLiteral("26464-8"));
        f.pressLost([&] { editor.cmdApply_Click(); });
        EXPECT_TRUE(editor.isPanelTicked(0));
        EXPECT_EQ(editor.txtLOINC->text(), QStringLiteral("26464-8"));
        EXPECT_EQ(f.stored(edited), f.storedAfterLoss());
        f.pressAgain([&] { editor.cmdApply_Click(); });
        return 0;
    });
    frmCodesHeader table;
    editCodeRow(table, QStringLiteral("White count"));
    EXPECT_EQ(f.stored(edited), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select string_agg(LabPanelID, ',' order by LabPanelID) = 'P1,P3' from "
                                      "LabCodePanelDetail")),
              1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'QXLColumnDescriptions'")), 1);
}

// Setup, Data Field Limits: CBC picked, which gives each numeric column its row.
void dataRangesOfATable(SaveLostMidway& f) {
    test::installFakeSettings();
    registerCodes();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 2;
    gNursingFlowsheetEnabled = false;
    const QString rows = QStringLiteral("select count(*) from ValueRanges where RangeTableName = 'CBC'");
    const QString twice = QStringLiteral("select count(*) from (select 1 from ValueRanges group by RangeTableName, "
                                         "lower(RangeColumnName) having count(*) > 1) twice");
    frmDataRanges screen;
    const auto pick = [&screen] {
        screen.cmbTables->setCurrentIndex(screen.cmbTables->findText(QStringLiteral("CBC")));
        screen.cmbTables_Click();
    };
    f.pressLost(pick);
    // The first row's own write is lost: stored once its COMMIT ran, every row once the server told so.
    EXPECT_EQ(f.stored(rows), f.serverThere() ? 14 : f.storedAfterLoss());
    f.pressAgain(pick);
    EXPECT_EQ(f.stored(rows), 14);
    EXPECT_EQ(f.stored(twice), 0);
    EXPECT_EQ(screen.grdColumns->rowCount(), 14);
}

// Setup, Data Field Limits, CBC, WBC: warning limits typed, Save and Exit.
void editedDataRange(SaveLostMidway& f) {
    test::installFakeSettings();
    registerCodes();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 2;
    gNursingFlowsheetEnabled = false;
    f.execute(QStringLiteral("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName) values ('NICU1', 'CBC', 'WBC')"));
    const QString limited = QStringLiteral("select count(*) from ValueRanges where RangeColumnName = 'WBC' and "
                                           "WarningLowerLimit = 4 and WarningUpperLimit = 20");
    // The row's own version: a retry that writes again, stamps alone, makes another.
    const QString version = QStringLiteral("select xmin::text from ValueRanges where RangeColumnName = 'WBC'");
    frmDataRanges screen;
    screen.cmbTables->setCurrentIndex(screen.cmbTables->findText(QStringLiteral("CBC")));
    screen.cmbTables_Click();
    const int row = screen.grdColumns->findRow(2, QStringLiteral("WBC"));
    ASSERT_GE(row, 0);
    screen.grdColumns->setCurrentRow(row);
    scriptedUi().onShow(QStringLiteral("frmDataRangesDetail"), [&f, limited, version](QDialog& shown) {
        auto& editor = static_cast<frmDataRangesDetail&>(shown);
        editor.show();
        editor.txtWarningLower->setText(QStringLiteral("4"));
        editor.txtWarningUpper->setText(QStringLiteral("20"));
        f.pressLost([&] { editor.cmdSave_Click(); });
        EXPECT_EQ(editor.isHidden(), f.serverThere()) << "the editor closes once stored";
        EXPECT_EQ(editor.txtWarningUpper->text(), QStringLiteral("20"));
        EXPECT_EQ(f.stored(limited), f.storedAfterLoss());
        f.pressAgainKeeping(version, [&] { editor.cmdSave_Click(); }, "written once");
        EXPECT_TRUE(editor.isHidden());
        return 0;
    });
    screen.cmdEdit_Click();
    EXPECT_EQ(f.stored(limited), 1);
    EXPECT_EQ(screen.grdColumns->text(row, 4).toDouble(), 4.0);
}

// Setup, Patient Education Resources, New: description and file typed, Save,
// then Save and Close.
void newPatientResource(SaveLostMidway& f) {
    test::installFakeSettings();
    registerCodes();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 3;
    gAuditTrailOn = true;
    gFindMode = QStringLiteral("add");
    gPatientResourceRuleID = 0;
    const QString added = QStringLiteral("select count(*) from PatientResources where ResourceDescription = 'Bathing' "
                                         "and FilePath = 'bathing.pdf'");
    scriptedUi().onShow(QStringLiteral("frmPtResourceRules"), [&f, added](QDialog& shown) {
        auto& editor = static_cast<frmPtResourceRules&>(shown);
        editor.txtResourceDesc->setText(QStringLiteral("Bathing"));
        editor.txtFile->setText(QStringLiteral("bathing.pdf"));
        f.pressLost([&] { editor.cmdApply_Click(); });
        EXPECT_EQ(editor.txtResourceDesc->text(), QStringLiteral("Bathing"));
        EXPECT_EQ(f.stored(added), f.storedAfterLoss());
        f.pressAgain([&] {
            editor.cmdOK_Click();
            EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
        });
        return 0;
    });
    Call_Form(QStringLiteral("frmptresourcerules"), false, {}, {}, QStringLiteral("PatientResources"));
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from PatientResources")), 1);
    EXPECT_EQ(gPatientResourceRuleID, f.stored(QStringLiteral("select PatientResourceRuleID from PatientResources")));
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Reports setup, Workload Points: 5 typed over TcCO2's 1 point in the grid.
void workloadPointsEntry(SaveLostMidway& f) {
    test::installFakeSettings();
    gOrgID = QStringLiteral("A");
    gUserID = QStringLiteral("jdoe");
    gAuditTrailOn = true;
    f.execute(QStringLiteral("insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, TableName, "
                             "FieldName, Comparison, ComparisonValue, WorkloadValue, BillingReport, Active) values "
                             "(3, 'A', 'rt', 'TcCO2', 'NrsVitals', 'TransCO2', '>', '5', 1, 0, 1), "
                             "(4, 'A', 'rt', 'ETCO2', 'NrsVitals', 'o2satpre', '>', '0', 4, 0, 1)"));
    DE1().Execute(QStringLiteral("DepartmentRecordsReference"),
                  QStringLiteral("select * from DepartmentRecordsReference where StaffType = 'rt' order by ActivityCode"), {});
    const QString entered = QStringLiteral("select count(*) from DepartmentRecordsReference where ID = 3 and "
                                           "WorkloadValue = 5");
    frmWorkloadPoints screen;
    screen.Form_Load();
    const QList<QTableWidgetItem*> found = screen.Tgrid1->findItems(QStringLiteral("TcCO2"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const int row = found[0]->row();
    f.pressLost([&] { screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->setText(QStringLiteral("5")); });
    EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colPoints)->text(), QStringLiteral("5"));
    EXPECT_EQ(f.stored(entered), f.storedAfterLoss());
    f.pressAgain([&] {
        screen.enterPoints(row, QStringLiteral("5"));
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    });
    EXPECT_EQ(f.stored(entered), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'DepartmentRecordsReference'")), 1);
    EXPECT_EQ(screen.Tgrid1->item(row, frmWorkloadPoints::colUpdatedBy)->text(), QStringLiteral("jdoe"));
}

// The site of the reminder rule cases: its screens registered, audited.
void reminderRuleSite() {
    test::installFakeSettings();
    registerRules();
    gOrgID = QStringLiteral("A1");
    gUserID = QStringLiteral("JD");
    gAuditTrailOn = true;
    gNursingFlowsheetEnabled = false;
}

// Delete, Yes, on an editor Call_Form shows: the row (counted by `kept`) goes
// once, and the editor closes once the delete is stored.
template <typename Editor>
void deleteOnceAndClose(SaveLostMidway& f, Editor& editor, const QString& kept) {
    editor.show();
    const auto deleteIt = [&editor] {
        scriptedUi().answer(vbYes);
        editor.cmdDelete_Click();
    };
    f.pressLost(deleteIt);
    EXPECT_EQ(f.stored(kept), 1 - f.storedAfterLoss());
    EXPECT_EQ(editor.isHidden(), f.serverThere()) << "the screen closes once stored";
    f.pressAgain(deleteIt);
    EXPECT_TRUE(editor.isHidden());
}

// Setup, Reminder Generation Rules, New: description, task and first trigger
// chosen, Save; its own description is not "already in use" when pressed again.
void newReminderRule(SaveLostMidway& f) {
    reminderRuleSite();
    f.execute(QStringLiteral("delete from TaskCodesForSystem; delete from TriggerEventCodes;"
                             "insert into TaskCodesForSystem (TaskCodeID, TaskDescription) values "
                             "('Hearing', 'Hearing screen');"
                             "insert into TriggerEventCodes (TriggerEventCodeID, TriggerDescription) values "
                             "('admit', 'Admission')"));
    gFindMode = QStringLiteral("add");
    gTaskReminderRuleID = 0;
    const QString added = QStringLiteral("select count(*) from TaskReminderRules where RuleDescription = 'Day one check'");
    scriptedUi().onShow(QStringLiteral("frmRuleHeader"), [&f, added](QDialog& shown) {
        auto& screen = dynamic_cast<frmRuleHeader&>(shown);
        screen.txtRuleDescription->setText(QStringLiteral("Day one check"));
        screen.cmbTask->setBoundText(QStringLiteral("Hearing"));
        screen.cmbTriggerEvent[0]->setBoundText(QStringLiteral("admit"));
        f.pressLost([&] { screen.cmdApply_Click(); });
        EXPECT_EQ(screen.txtRuleDescription->text(), QStringLiteral("Day one check"));
        EXPECT_EQ(f.stored(added), f.storedAfterLoss());
        f.pressAgain([&] {
            screen.cmdOK_Click();
            EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
        });
        return int(QDialog::Accepted);
    });
    Call_Form(QStringLiteral("frmRuleHeader"), false, {}, QDateTime(), QStringLiteral("ReminderGenRules"));
    EXPECT_EQ(f.stored(added), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from TaskReminderRules")), 1);
    EXPECT_GT(gTaskReminderRuleID, 0);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Patient Education Resources, a stored resource with one parameter: Delete, Yes.
void deletedPatientResource(SaveLostMidway& f) {
    test::installFakeSettings();
    registerCodes();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 3;
    gAuditTrailOn = true;
    f.execute(QStringLiteral("insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) "
                             "values (4, 'NICU1', 'Sleep', 'sleep.pdf');"
                             "insert into PatientResourceParmRules (PatientResourceParmRuleID, OrgID, PatientResourceRuleID) "
                             "values (1, 'NICU1', 4)"));
    gFindMode = QStringLiteral("edit");
    gPatientResourceRuleID = 4;
    const QString kept = QStringLiteral("select count(*) from PatientResources where PatientResourceRuleID = 4");
    scriptedUi().onShow(QStringLiteral("frmPtResourceRules"), [&f, kept](QDialog& shown) {
        deleteOnceAndClose(f, static_cast<frmPtResourceRules&>(shown), kept);
        return 0;
    });
    Call_Form(QStringLiteral("frmptresourcerules"), false, {}, {}, QStringLiteral("PatientResources"));
    EXPECT_EQ(f.stored(kept), 0);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from PatientResourceParmRules")), 0);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'PatientResources' and "
                                      "UpdateType = 'Del'")),
              1);
}

// Reminder Generation Rules, a stored rule: its description changed, Save;
// changed and audited once.
void editedReminderRule(SaveLostMidway& f) {
    reminderRuleSite();
    f.execute(QStringLiteral("delete from TaskCodesForSystem; delete from TriggerEventCodes;"
                             "insert into TaskCodesForSystem (TaskCodeID, TaskDescription) values "
                             "('Hearing', 'Hearing screen');"
                             "insert into TriggerEventCodes (TriggerEventCodeID, TriggerDescription) values "
                             "('admit', 'Admission');"
                             "insert into TaskReminderRules (TaskReminderRuleID, OrgID, RuleDescription, TaskCodeID, "
                             "DisplayDescription, TriggerEventCodeID1, ReminderTargetQualifier, ReminderTargetDays, Active, "
                             "GenOnlyOneReminder) values (17, 'A1', 'Rule 17', 'Hearing', 'Hearing screen', 'admit', "
                             "'days from event', 3, 1, 1)"));
    gFindMode = QStringLiteral("edit");
    gTaskReminderRuleID = 17;
    const QString edited = QStringLiteral("select count(*) from TaskReminderRules where RuleDescription = 'Hearing at day 3'");
    scriptedUi().onShow(QStringLiteral("frmRuleHeader"), [&f, edited](QDialog& shown) {
        auto& screen = dynamic_cast<frmRuleHeader&>(shown);
        screen.txtRuleDescription->setText(QStringLiteral("Hearing at day 3"));
        f.pressLost([&] { screen.cmdApply_Click(); });
        EXPECT_EQ(screen.txtRuleDescription->text(), QStringLiteral("Hearing at day 3"));
        EXPECT_EQ(f.stored(edited), f.storedAfterLoss());
        f.pressAgain([&] {
            screen.cmdOK_Click();
            EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
        });
        return int(QDialog::Accepted);
    });
    Call_Form(QStringLiteral("frmRuleHeader"), false, {}, QDateTime(), QStringLiteral("ReminderGenRules"));
    EXPECT_EQ(f.stored(edited), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'TaskReminderRules'")), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Reminder Generation Rules, a stored rule with one condition: Delete, Yes.
void deletedReminderRule(SaveLostMidway& f) {
    reminderRuleSite();
    f.execute(QStringLiteral("insert into TaskReminderRules (TaskReminderRuleID, OrgID, RuleDescription, TaskCodeID, "
                             "DisplayDescription, TriggerEventCodeID1, ReminderTargetQualifier, ReminderTargetDays, Active, "
                             "GenOnlyOneReminder) values (17, 'A1', 'Rule 17', 'Hearing', 'Hearing screen', 'admit', "
                             "'days from event', 3, 1, 1);"
                             "insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, "
                             "TaskReminderRuleID, EventNumber, MyField, MyOperator, Value1, SortOrder) values "
                             "(1, 'A1', 17, 1, 'BirthWeight', '<', '1500', 1)"));
    gFindMode = QStringLiteral("edit");
    gTaskReminderRuleID = 17;
    const QString kept = QStringLiteral("select count(*) from TaskReminderRules where TaskReminderRuleID = 17");
    scriptedUi().onShow(QStringLiteral("frmRuleHeader"), [&f, kept](QDialog& shown) {
        deleteOnceAndClose(f, dynamic_cast<frmRuleHeader&>(shown), kept);
        return int(QDialog::Accepted);
    });
    Call_Form(QStringLiteral("frmRuleHeader"), false, {}, QDateTime(), QStringLiteral("ReminderGenRules"));
    EXPECT_EQ(f.stored(kept), 0);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from TaskReminderRuleParameters")), 0);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'Del'")), 1);
    EXPECT_EQ(gTaskReminderRuleID, 0);
}

// Trigger 1's parameter screen of rule 4, whose one stored condition is
// `condition` (field, operator and value, as SQL values).
void ruleParametersOfOneCondition(SaveLostMidway& f, const QString& condition) {
    test::installFakeSettings();
    gOrgID = QStringLiteral("A1");
    gUserID = QStringLiteral("JD");
    gSecurityLevel = 3;
    gTaskReminderRuleID = 4;
    gRuleParmsKind = QStringLiteral("admit");
    gRuleParmsEventNumber = 1;
    f.execute(QStringLiteral("insert into TaskReminderRules (TaskReminderRuleID, OrgID) values (4, 'A1')"));
    f.execute(QStringLiteral("insert into TaskReminderRuleParameters (TaskReminderRuleParameterID, OrgID, "
                             "TaskReminderRuleID, EventNumber, MyField, MyOperator, Value1, SortOrder) values "
                             "(1, 'A1', 4, 1, %1, 1)")
                  .arg(condition));
}

// Reminder Generation Rules, trigger 1's parameters: the stored condition's
// birth weight changed from 1500 to 1200, Apply. The set is replaced once,
// with one audit row of the old condition and one of the new.
void changedRuleParameters(SaveLostMidway& f) {
    ruleParametersOfOneCondition(f, QStringLiteral("'BirthWeight', '<', '1500'"));
    const QString changed = QStringLiteral("select count(*) from TaskReminderRuleParameters where Value1 = '1200'");
    frmRuleParms screen;
    screen.Form_Load();
    ASSERT_EQ(screen.rows().RecordCount(), 1);
    screen.grdRuleParms->editCell(0, 2, QStringLiteral("1200"));
    f.pressLost([&] { screen.cmdApply_Click(); });
    EXPECT_EQ(screen.rows()["Value1"].toString(), QStringLiteral("1200"));
    EXPECT_EQ(f.stored(changed), f.storedAfterLoss());
    f.pressAgain([&] { screen.cmdApply_Click(); });
    EXPECT_EQ(f.stored(changed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from TaskReminderRuleParameters")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'Del'")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'Ins'")), 1);
}

// The server's clock an hour on (set by the other workstation, the program's
// way to the server may be cut), for the press again: a retry that stamps the
// stored row again sends a write that changes something.
void laterServerClock(SaveLostMidway& f) {
    f.otherWorkstation()->exec(QStringLiteral("create or replace function dbo.CVTGetDate() returns timestamp(3) language "
                                              "sql stable as $$ select localtimestamp(3) + interval '1 hour' $$"));
}

// Setup, Lab Panels, a stored panel: its description changed, Save; no stamp
// moved by the retry, no second audit row.
void editedLabPanel(SaveLostMidway& f) {
    codeEditorSite(f, "labpanelsetup");
    f.execute(QStringLiteral("insert into LabPanels (LabPanelID, Description, LOINC) values ('P1', 'Gases', '24336-0')"));
    const QString edited = QStringLiteral("select count(*) from LabPanels where Description = 'Blood gases'");
    const QString stamp = QStringLiteral("select UpdatedOn::text from LabPanels");
    scriptedUi().onShow(QStringLiteral("frmLabPanelDetail"), [&f, edited, stamp](QDialog& shown) {
        auto& editor = static_cast<frmLabPanelDetail&>(shown);
        editor.txtDescription->setText(QStringLiteral("Blood gases"));
        f.pressLost([&] { editor.cmdApply_Click(); });
        EXPECT_EQ(editor.txtDescription->text(), QStringLiteral("Blood gases"));
        EXPECT_EQ(f.stored(edited), f.storedAfterLoss());
        laterServerClock(f);
        const QVariant stampedFirst = f.otherWorkstation()->exec(stamp).value(0, 0);
        f.pressAgain([&] {
            editor.cmdApply_Click();
            EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
        });
        if (f.commitRan()) {
            EXPECT_EQ(f.otherWorkstation()->exec(stamp).value(0, 0), stampedFirst) << "no stamp moves";
        }
        return 0;
    });
    frmCodesHeader table;
    editCodeRow(table, QStringLiteral("P1"));
    EXPECT_EQ(f.stored(edited), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from LabPanels")), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Patient Education Resources, a stored resource: its description and file
// changed, Save, then Save and Close; changed and audited once.
void editedPatientResource(SaveLostMidway& f) {
    test::installFakeSettings();
    registerCodes();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 3;
    gAuditTrailOn = true;
    f.execute(QStringLiteral("insert into PatientResources (PatientResourceRuleID, OrgID, ResourceDescription, FilePath) "
                             "values (4, 'NICU1', 'Sleep', 'sleep.pdf')"));
    gFindMode = QStringLiteral("edit");
    gPatientResourceRuleID = 4;
    const QString edited = QStringLiteral("select count(*) from PatientResources where PatientResourceRuleID = 4 and "
                                          "ResourceDescription = 'Safe sleep' and FilePath = 'safe-sleep.pdf'");
    const QString stamp = QStringLiteral("select UpdatedOn::text from PatientResources");
    scriptedUi().onShow(QStringLiteral("frmPtResourceRules"), [&f, edited, stamp](QDialog& shown) {
        auto& editor = static_cast<frmPtResourceRules&>(shown);
        editor.show();
        editor.txtResourceDesc->setText(QStringLiteral("Safe sleep"));
        editor.txtFile->setText(QStringLiteral("safe-sleep.pdf"));
        f.pressLost([&] { editor.cmdApply_Click(); });
        EXPECT_EQ(editor.txtResourceDesc->text(), QStringLiteral("Safe sleep"));
        EXPECT_EQ(editor.txtFile->text(), QStringLiteral("safe-sleep.pdf"));
        EXPECT_EQ(f.stored(edited), f.storedAfterLoss());
        laterServerClock(f);
        const QVariant stampedFirst = f.otherWorkstation()->exec(stamp).value(0, 0);
        f.pressAgain([&] {
            editor.cmdOK_Click();
            EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
        });
        if (f.commitRan()) {
            EXPECT_EQ(f.otherWorkstation()->exec(stamp).value(0, 0), stampedFirst) << "no stamp moves";
        }
        return 0;
    });
    Call_Form(QStringLiteral("frmptresourcerules"), false, {}, {}, QStringLiteral("PatientResources"));
    EXPECT_EQ(f.stored(edited), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from PatientResources")), 1);
    EXPECT_EQ(gPatientResourceRuleID, 4);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'PatientResources'")), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// Maintain System Task Codes: the hearing screen's description changed in the
// grid, Close. The screen stays, with the typing, until the row is stored.
void editedTaskCode(SaveLostMidway& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("JD");
    gSecurityLevel = 2;
    f.execute(QStringLiteral("delete from TaskCodesForSystem;"
                             "insert into TaskCodesForSystem (TaskCodeID, TaskDescription, TriggerWarning, "
                             "RemindHoursBefore) values ('Hearing', 'Hearing screen', 1, 4), ('Eye', 'Eye exam', 0, null)"));
    const QString edited = QStringLiteral("select count(*) from TaskCodesForSystem where TaskDescription = 'Hearing at day 3'");
    // The row's own version: a retry that writes again, stamps alone, makes another.
    const QString version = QStringLiteral("select xmin::text from TaskCodesForSystem where TaskCodeID = 'Hearing'");
    frmTaskCodesForSystem screen;
    screen.Form_Load();
    ASSERT_EQ(screen.Tgrid1->rowCount(), 2);
    const int row = screen.Tgrid1->cellValue(0, QStringLiteral("TaskCodeID")).toString() == QLatin1String("Hearing") ? 0 : 1;
    screen.Tgrid1->editCell(row, screen.Tgrid1->columnOf(QStringLiteral("TaskDescription")),
                            QStringLiteral("Hearing at day 3"));
    f.pressLost([&] { screen.cmdClose_Click(); });
    EXPECT_EQ(screen.rows().isOpen(), !f.serverThere()) << "the screen stays unless stored";
    EXPECT_EQ(f.stored(edited), f.storedAfterLoss());
    if (!f.serverThere()) {
        EXPECT_EQ(screen.Tgrid1->cellValue(row, QStringLiteral("TaskDescription")).toString(),
                  QStringLiteral("Hearing at day 3"));
    }
    laterServerClock(f);
    const QVariant writtenFirst = f.otherWorkstation()->exec(version).value(0, 0);
    f.pressAgain([&] {
        screen.cmdClose_Click();
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    });
    EXPECT_FALSE(screen.rows().isOpen());
    if (f.commitRan()) {
        EXPECT_EQ(f.otherWorkstation()->exec(version).value(0, 0), writtenFirst) << "written once";
    }
    EXPECT_EQ(f.stored(edited), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from TaskCodesForSystem where UpdatedBy = 'JD'")), 1);
}

// Reminder Generation Rules, trigger 1's parameters: the list of genders of the
// stored "in" condition opened, Female deleted from it, Close, Apply. The set
// is replaced once, with one audit row of the old condition and one of the new.
void codeDeletedFromARuleList(SaveLostMidway& f) {
    ruleParametersOfOneCondition(f, QStringLiteral("'GenderCodeID', 'in', '(''M'',''F'')'"));
    const QString changed = QStringLiteral("select count(*) from TaskReminderRuleParameters where Value1 = '(''M'')'");
    frmRuleParms screen;
    screen.Form_Load();
    ASSERT_EQ(screen.rows().RecordCount(), 1);
    scriptedUi().onShow(QStringLiteral("frmRuleParmsList"), [](QDialog& shown) {
        auto& list = dynamic_cast<frmRuleParmsList&>(shown);
        EXPECT_EQ(list.grdParmsList->rowCount(), 2);
        list.grdParmsList->setCurrentRow(1);
        scriptedUi().answer(vbYes);
        list.cndDelete_Click();
        list.cmdClose_Click();
        return int(QDialog::Accepted);
    });
    screen.grdRuleParms_ButtonClick(2);   // the condition's value: its list
    ASSERT_EQ(screen.rows()["Value1"].toString(), QStringLiteral("('M')"));
    f.pressLost([&] { screen.cmdApply_Click(); });
    EXPECT_EQ(screen.rows()["Value1"].toString(), QStringLiteral("('M')"));
    EXPECT_EQ(f.stored(changed), f.storedAfterLoss());
    f.pressAgain([&] { screen.cmdApply_Click(); });
    EXPECT_EQ(f.stored(changed), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from TaskReminderRuleParameters")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'Del'")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'Ins'")), 1);
}

// ---- screens outside the table's own settling: the connection stops the press

// Department Stays, Pod 1 / Bed 2 from 03/06 12:00, Transfer. The screen keeps
// nothing of its press: found stored, the press again is stopped by the
// connection and told so, never written twice.
void locationTransfer(SaveLostMidway& f) {
    stayScreenSite(f);
    f.execute(QStringLiteral("insert into Locations1 (Location1ID, Description) values ('L1', 'Pod 1')"));
    f.execute(QStringLiteral("insert into Locations2 (Location2ID, Description) values ('B2', 'Bed 2')"));
    const QString moved = QStringLiteral("select count(*) from LocationsHistory where AdmitID = 31 and "
                                         "CurrentLocation1ID = 'L1' and CurrentLocation2ID = 'B2'");
    frmDepartmentStays screen;
    screen.Form_Load();
    screen.dtLocationDate->setDate(QDate(2024, 3, 6));
    screen.tmLocationTime->setTime(QTime(12, 0));
    screen.cboLocation1->setCurrentIndex(screen.cboLocation1->findData(QStringLiteral("L1")));
    screen.cboLocation2->setCurrentIndex(screen.cboLocation2->findData(QStringLiteral("B2")));
    f.pressLost([&] { screen.cmdTransfer_Click(); });
    EXPECT_EQ(f.stored(moved), f.storedAfterLoss());
    f.pressAgain([&] {
        screen.cmdTransfer_Click();
        if (f.commitRan()) {
            EXPECT_TRUE(told(QStringLiteral("The last save was stored"))) << "the press again is told";
            // Named as not done, with the location as stored shown.
            EXPECT_TRUE(scriptedUi().messages.back().text.endsWith(
                QStringLiteral("Transfer was not done either; press it again once you have seen what is stored.")))
                << scriptedUi().messages.back().text.toStdString();
            EXPECT_EQ(screen.lblLocation->text(), QStringLiteral("L1 / B2 since 03/06/2024 12:00"));
        }
    });
    EXPECT_EQ(f.stored(moved), 1);
    // Pressed once more, the transfer says why it stores nothing.
    if (!f.serverThere()) {
        scriptedUi().messages.clear();
        screen.cmdTransfer_Click();
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("The infant is already at L1 / B2 since 03/06/2024 12:00.  Nothing was stored."));
    }
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from LocationsHistory")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'LocationsHistory'")), 1);
    f.nextSaveOnAnotherScreenGoesThrough();
}

// Transfer Lab Results: specimen S1 (one hemoglobin of 03/01/2026 10:05 for
// the infant's MRN) chosen, Transfer, Yes. Found stored, the press again
// transfers nothing twice: the screen says the specimen was already transferred.
void labTransfer(SaveLostMidway& f) {
    QHash<QString, QVariant>& settings = test::installFakeSettings();
    settings.insert(QStringLiteral("AuditTrailInsertOn"), QStringLiteral("True"));
    // The staged result is older than the list's default window of days and
    // than the default age at which staged results are purged.
    settings.insert(QStringLiteral("CorvantaLabViewDays"), QStringLiteral("0"));
    settings.insert(QStringLiteral("CorvantaStaleLabDays"), QStringLiteral("0"));
    gOrgID = QStringLiteral("ORG1");
    gUserID = QStringLiteral("jdoe");
    gAuditTrailOn = true;
    gDateDelimiter = QStringLiteral("'");
    gRangeChecking = false;
    gValueRangesCache.reset();
    gSecurityLevel = 2;
    gSecurityLevel2 = 0;
    registerLabs();
    ResetLabNames();
    struct LabScreensClosed {
        ~LabScreensClosed() {
            for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
            gLabTransferActive = false;
            gInfantHospitalStay.reset();
            gLabComments.reset();
            gValueRangesCache.reset();
        }
    } closed;
    f.execute(QStringLiteral("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName, MaidenLastName, "
                             "DateOfBirth) values ('ORG1', 5, 'Jane', 'Doe', 'Smith', '1990-01-02')"));
    f.execute(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID, MotherID, PriorCSection) values ('ORG1', 10, 5, "
                             "false)"));
    f.execute(QStringLiteral("insert into PregnancyMotherDemog (OrgID, PregnancyID, MotherInsideCity) values ('ORG1', 10, "
                             "true)"));
    f.execute(QStringLiteral("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID, TriedVBAC) values ('ORG1', 10, "
                             "false)"));
    f.execute(QStringLiteral("insert into Fetuses (OrgID, FetusID, PregnancyID, FluidClear) values ('ORG1', 9, 10, true)"));
    f.execute(QStringLiteral("insert into Infants (OrgID, PatientID, MotherID, PregnancyID, FetusID, MedicalRecordNumber, "
                             "FirstName, LastName, GenderCodeID, referredby, ShowMonitorsInterface) values ('ORG1', 7, 5, "
                             "10, 9, 'MRN7', 'Baby', 'Doe', 'F', 'P', false)"));
    f.execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID, BirthDate, BirthTime, "
                             "BirthOrder) values ('ORG1', 7, 10, '2025-12-31', '1899-12-30 23:10:45', 1)"));
    f.execute(QStringLiteral("insert into PregnancyComments (OrgID, PregnancyID, MotherID) values ('ORG1', 10, 5)"));
    f.execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, AccountNumber) "
                             "values ('ORG1', 70, 7, '2026-01-01', '1899-12-30 08:00', 'ACC70')"));
    f.execute(QStringLiteral("insert into LabData (SessionNum, LabType, LabTable, Result, LabDate, LabTime, MedRecID, "
                             "HospitalID, Reviewed, MessageControlID, DateTimeReceived) values ('S1', 'hgb', 'frmCBC', "
                             "'13.4', '2026-03-01', '1899-12-30 10:05', 'MRN7', 'ACC70', 1, 'MSG-S1', "
                             "'2026-03-01 12:00')"));
    f.execute(QStringLiteral("insert into LabDataSupplemental (SessionNum, Reviewed) values ('S1', 1)"));
    const QString transferred = QStringLiteral("select count(*) from CBC where PatientID = 7 and HL7SessionNum = 'S1'");
    frmInterfaceTransfer screen;
    ASSERT_EQ(screen.grdResults->rowCount(), 1);
    f.pressLost([&] {
        scriptedUi().answer(vbYes);
        screen.btnTransfer_Click();
    });
    EXPECT_EQ(f.stored(transferred), f.storedAfterLoss());
    f.pressAgain([&] {
        scriptedUi().answer(vbYes);
        screen.btnTransfer_Click();
        if (f.commitRan()) {
            // Told as the user's own transfer, never another user's.
            bool toldDone = false;
            for (const test::ShownMessage& m : scriptedUi().messages) {
                toldDone = toldDone || m.text.contains(QStringLiteral("These results were transferred by your last "
                                                                      "Transfer of them")) ||
                           m.text.startsWith(QStringLiteral("The last save was stored"));
                EXPECT_FALSE(m.text.contains(QStringLiteral("another user"))) << m.text.toStdString();
            }
            EXPECT_TRUE(toldDone) << "the press again is told: "
                                  << (scriptedUi().messages.empty() ? std::string("nothing")
                                                                    : scriptedUi().messages.back().text.toStdString());
        }
    });
    EXPECT_EQ(f.stored(transferred), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from CBC")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from LabData where Reviewed = 2 and PatientID = 7")), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
    f.nextSaveOnAnotherScreenGoesThrough();
}

// The chart's notes, a signed progress note ready for the interface: Send,
// which queues it for the outbound interface. Found stored, the press again
// queues nothing twice: the note is said to be in the queue already.
void queuedNote(SaveLostMidway& f) {
    QHash<QString, QVariant>& settings = test::installFakeSettings();
    settings.insert(QStringLiteral("MDMBatchSendAtDischarge"), QStringLiteral("False"));
    gOrgID = QStringLiteral("ORG1");
    gUserID = QStringLiteral("NURSE1");
    f.interop->featureLevels.insert(QStringLiteral("SendOutboundDocument"), 4);
    registerOutbound();
    resetNoteContentCache();
    struct NoteContentForgotten {
        ~NoteContentForgotten() { resetNoteContentCache(); }
    } forgotten;
    f.execute(QStringLiteral("insert into NoteTypes (NoteTypeID, NoteTypeDescription) values ('PN', 'Progress Note')"));
    f.execute(QStringLiteral("insert into InterfaceDocTypes (DocTypeID, NoteTypeID, DocTypeDesc, DocTypeCode, Enabled, "
                             "HeaderEnabled, HeaderTemplate, FooterEnabled, FooterTemplate) values (2, 'PN', 'Progress "
                             "Note', 'PRGN', 1, 1, '%DocType% Rev %DocRev%', 1, 'Signed by %SignerName%')"));
    f.execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, LastName) values ('DRX', 'Xena', 'Doe')"));
    f.execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                             "('ORG1', 7, '0007', 'Ann', 'Baby')"));
    f.execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('ORG1', 1, 7, "
                             "'2026-03-01')"));
    f.execute(QStringLiteral("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, NoteTypeID, NoteDate, "
                             "NoteTime, SignedByUserID, SignedDate, InterfaceID, Revision, MDMInterfaceState) values "
                             "(20, 'ORG1', 7, 1, 'PN', '2026-03-05', '1899-12-30 08:30', 'DRX', '2026-03-05 09:15', 700, "
                             "0, 1)"));
    const QString queued = QStringLiteral("select count(*) from InterfaceOutboundDocuments where DocumentID = 700");
    // The panel's Send runs inside the program's guard of events.
    const auto send = [] {
        RunGuarded(QStringLiteral("frmChart"), QStringLiteral("cmdSendNote_Click"), [] {
            const QString answer = SendNoteAnswer(20);
            if (!answer.isEmpty()) MsgBox(answer);
        });
    };
    f.pressLost(send);
    EXPECT_EQ(f.stored(queued), f.storedAfterLoss());
    f.pressAgain([&] {
        send();
        if (f.commitRan()) {
            EXPECT_TRUE(told(QStringLiteral("This document is already in queue")) ||
                        told(QStringLiteral("The last save was stored")))
                << "the press again is told";
        }
    });
    EXPECT_EQ(f.stored(queued), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from InterfaceOutboundDocuments")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select MDMInterfaceState from PatientNotes where PatientNoteID = 20")), 2);
    f.nextSaveOnAnotherScreenGoesThrough();
}

// System Administration, Settings, Import Lab Names: a translate table file
// of one lab name read in. The import replaces the table, so a press again
// after a stored one leaves the name there once.
void translateTableImport(SaveLostMidway& f) {
    gUserID = QStringLiteral("admin");
    const QString file = f.dir.filePath(QStringLiteral("labnames.xml"));
    {
        QFile xml(file);
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write("<TavrelTranslateTables kind=\"LabNames\" version=\"1\">\n<Table name=\"LabNames\">"
                  "<Row><Value column=\"LabType\">ZZQ</Value><Value column=\"LabDescr\">Imported</Value></Row>"
                  "</Table>\n</TavrelTranslateTables>\n");
    }
    // The screen's import, with its words, inside the program's guard of events.
    const auto import = [file] {
        RunGuarded(QStringLiteral("frmSettings"), QStringLiteral("btnSetting_Click"), [file] {
            TranslateTableExchange exchange;
            QString warnings;
            bool succeeded = false;
            exchange.ImportTranslateTable(file, warnings, gUserID, succeeded);
            if (succeeded) {
                MsgBox(QStringLiteral("Import was successful!"), vbOKOnly);
                return;
            }
            QString error;
            exchange.GetLastError(error);
            MsgBox(QStringLiteral("Import failed for ") + file + QStringLiteral("\r\nError: ") + error, vbCritical,
                   QStringLiteral("Import Failed"));
        });
    };
    const QString imported = QStringLiteral("select count(*) from LabNames where LabType = 'ZZQ' and LabDescr = 'Imported'");
    f.pressLost(import);
    EXPECT_EQ(f.stored(imported), f.storedAfterLoss());
    f.pressAgain([&] {
        import();
        EXPECT_TRUE(told(QStringLiteral("Import was successful!")));
    });
    EXPECT_EQ(f.stored(imported), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from LabNames")), 1);
    f.nextSaveOnAnotherScreenGoesThrough();
}

// The lab screens are left out: users only view labs (their rows come by the
// lab interface), so no lab screen saves what a user typed.

TEST_P(SaveLostMidway, TheTypingStaysAndTheSameButtonStoresTheChangeOnce) { std::get<0>(GetParam()).run(*this); }

// The screens that write, by family, and the case that cuts each save here:
//   record and stay screens: Enter New Patient with its birth record
//     (NewInfantBirthRecord); stay operations: Save Stay (NewDepartmentStay,
//     EditedDepartmentStay), End Stay (EndedDepartmentStay), Admit
//     (HospitalAdmit), Hospital Discharge (HospitalDischarge), Delete
//     Admission (DeletedAdmission), Change Admission in Full
//     (AdmissionChangedInFull);
//   code tables and their editors: the code-table row editor (NewCodeTableRow,
//     EditedCodeTableRow, DeletedCodeTableRow), Diagnosis Codes (NewProblemCode),
//     Lab Panels (NewLabPanel, EditedLabPanel), Code Systems
//     (EditedCodeSystem), Lab Codes (EditedLabCode), Data Field Limits
//     (DataRangesOfATable, EditedDataRange), Patient Education Resources
//     (NewPatientResource, EditedPatientResource, DeletedPatientResource),
//     Workload Points (WorkloadPointsEntry);
//   rule setup: Reminder Generation Rules (NewReminderRule, EditedReminderRule,
//     DeletedReminderRule), their parameters (ChangedRuleParameters) and the
//     code lists of their conditions (CodeDeletedFromARuleList), the system's
//     Task Codes (EditedTaskCode);
//   Reference Sources (NewReferenceSource);
//   notes: signing (SignedNote), templates (TemplateImport, NewTemplate), the
//     note template editor (RenamedTemplate), Procedure Text
//     (TypedProcedureText), sign-out comments (SignoutComments);
//   detail editors' grids: selectable comments (EditedCommentInTheGrid,
//     NewCommentInTheGrid, EditedCommentSaveAndClose), signature lines
//     (EditedSignatureLine), template line comments (EditedTemplateLineComment);
//   the setup screens' lines (DroppedCalculation, DroppedDataPoint);
//   user administration (CreatedUser);
//   the flowsheet (NewFlowsheetEntry);
//   extracts (NewDataExtract, DeletedDataExtract); settings (SettingsSaveAndClose);
//   screens that insert on each press and keep nothing of a lost press,
//     settled by the connection (a stored save nothing holds stops the next
//     write that adds rows, tests/data
//     TheNextWriteOnTheConnectionAsksAfterALostCommit) or by their own locking
//     read: Location Transfer (LocationTransfer), Transfer Lab Results
//     (LabTransfer), the chart notes' Send to the outbound queue (QueuedNote),
//     the lab names' import (TranslateTableImport); the note template import
//     is TemplateImport above, Template Copy is TemplateCopy beside the save.
const ScreenCase kScreens[] = {
    {"NewCodeTableRow", "LineTypes", "insert into \"public\".\"linetypes\"", newCodeTableRow},
    {"EditedCodeTableRow", "LineTypes", "update \"public\".\"linetypes\"", editedCodeTableRow},
    {"NewDataExtract", "DataExtracts", "insert into \"public\".\"dataextracts\"", newDataExtract},
    {"TemplateImport", "NoteTemplateHeaders", "insert into notetemplateheaders", templateImport},
    {"DeletedCodeTableRow", "LineTypes", "delete from \"public\".\"linetypes\"", deletedCodeTableRow},
    {"DeletedDataExtract", "DataExtracts", "delete from \"public\".\"dataextracts\"", deletedDataExtract},
    {"NewInfantBirthRecord", "Infants", "insert into \"public\".\"infants\"", newInfantBirthRecord},
    {"SignedNote", "PatientNotes", "update \"public\".\"patientnotes\"", signedNote},
    {"NewDepartmentStay", "InfantDepartmentStays", "insert into \"public\".\"infantdepartmentstays\"", newDepartmentStay},
    {"EditedDepartmentStay", "InfantDepartmentStays", "update \"public\".\"infantdepartmentstays\"", editedDepartmentStay},
    {"NewReferenceSource", "ReferenceSources", "insert into \"public\".\"referencesources\"", newReferenceSource},
    {"NewProblemCode", "ProblemCodes", "insert into \"public\".\"problemcodes\"", newProblemCode},
    {"HospitalDischarge", "InfantDischarges", "insert into \"public\".\"infantdischarges\"", hospitalDischarge},
    {"HospitalAdmit", "InfantAdmits", "insert into \"public\".\"infantadmits\"", hospitalAdmit},
    {"EndedDepartmentStay", "InfantDepartmentStays", "update \"public\".\"infantdepartmentstays\"", endedDepartmentStay},
    {"DeletedAdmission", "InfantAdmits", "delete from \"public\".\"infantadmits\"", deletedAdmission},
    {"NewFlowsheetEntry", "Vitals", "insert into \"public\".\"vitals\"", newFlowsheetEntry},
    {"SettingsSaveAndClose", "Settings", "update \"public\".\"settings\"", settingsSaveAndClose},
    {"EditedCommentInTheGrid", "NoteComments", "update \"public\".\"notecomments\"", editedCommentInTheGrid},
    {"NewCommentInTheGrid", "NoteComments", "insert into \"public\".\"notecomments\"", newCommentInTheGrid},
    {"EditedCommentSaveAndClose", "NoteComments", "update \"public\".\"notecomments\"", editedCommentSaveAndClose},
    {"EditedSignatureLine", "NoteMiscLines", "update \"public\".\"notemisclines\"", editedSignatureLine},
    {"EditedTemplateLineComment", "NoteTemplateLineComments", "update \"public\".\"notetemplatelinecomments\"",
     editedTemplateLineComment},
    {"RenamedTemplate", "NoteTemplateHeaders", "update \"public\".\"notetemplateheaders\"", renamedTemplate},
    {"TypedProcedureText", "ProcedureText", "update \"public\".\"proceduretext\"", typedProcedureText},
    {"SignoutComments", "SignoutSheetComments", "update \"public\".\"signoutsheetcomments\"", signoutComments},
    {"AdmissionChangedInFull", "InfantAdmits", "update \"public\".\"infantadmits\"", admissionChangedInFull},
    {"DroppedCalculation", "NutritionCalculations", "insert into nutritioncalculations", droppedCalculation},
    {"DroppedDataPoint", "DataExtractDataPoints", "insert into dataextractdatapoints", droppedDataPoint},
    {"NewTemplate", "NoteTemplateHeaders", "insert into notetemplateheaders", newTemplate},
    {"CreatedUser", "MedicalStaff", "insert into medicalstaff", createdUser},
    {"NewLabPanel", "LabPanels", "insert into \"public\".\"labpanels\"", newLabPanel},
    {"EditedCodeSystem", "CodeSystems", "update \"public\".\"codesystems\"", editedCodeSystem},
    {"EditedLabCode", "QXLColumnDescriptions", "update \"public\".\"qxlcolumndescriptions\"", editedLabCode},
    {"DataRangesOfATable", "ValueRanges", "insert into \"public\".\"valueranges\"", dataRangesOfATable},
    {"EditedDataRange", "ValueRanges", "update \"public\".\"valueranges\"", editedDataRange},
    {"NewPatientResource", "PatientResources", "insert into \"public\".\"patientresources\"", newPatientResource},
    {"WorkloadPointsEntry", "DepartmentRecordsReference", "update departmentrecordsreference set", workloadPointsEntry},
    {"NewReminderRule", "TaskReminderRules", "insert into \"public\".\"taskreminderrules\"", newReminderRule},
    {"DeletedPatientResource", "PatientResources", "delete from \"public\".\"patientresources\"", deletedPatientResource},
    {"DeletedReminderRule", "TaskReminderRules", "delete from \"public\".\"taskreminderrules\"", deletedReminderRule},
    {"EditedReminderRule", "TaskReminderRules", "update \"public\".\"taskreminderrules\"", editedReminderRule},
    {"ChangedRuleParameters", "TaskReminderRuleParameters", "insert into \"public\".\"taskreminderruleparameters\"",
     changedRuleParameters},
    {"EditedLabPanel", "LabPanels", "update \"public\".\"labpanels\"", editedLabPanel},
    {"EditedPatientResource", "PatientResources", "update \"public\".\"patientresources\"", editedPatientResource},
    {"EditedTaskCode", "TaskCodesForSystem", "update \"public\".\"taskcodesforsystem\"", editedTaskCode},
    {"CodeDeletedFromARuleList", "TaskReminderRuleParameters", "insert into \"public\".\"taskreminderruleparameters\"",
     codeDeletedFromARuleList},
    // Screens that keep nothing of a lost press: the connection stops the next one.
    {"LocationTransfer", "LocationsHistory", "insert into \"public\".\"locationshistory\"", locationTransfer},
    {"LabTransfer", "CBC", "insert into \"public\".\"cbc\"", labTransfer},
    {"QueuedNote", "InterfaceOutboundDocuments", "insert into interfaceoutbounddocuments", queuedNote},
    {"TranslateTableImport", "LabNames", "insert into \"labnames\"", translateTableImport},
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<ScreenCase, Moment>>& info) {
    static const char* const moments[] = {"BeforeFirstStatement", "WhileAWriteWaits", "AfterARowsWrite",
                                          "AtCommitWithheld", "AtCommitAnswerLost", "AtCommitAnswerLostServerThere",
                                          "AtCommitWithheldServerThere", "AtCommitDeliveredLate"};
    return std::string(std::get<0>(info.param).name) + "_" + moments[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Screens, SaveLostMidway,
                         ::testing::Combine(::testing::ValuesIn(kScreens),
                                            ::testing::Values(Moment::BeforeFirstStatement, Moment::WhileAWriteWaits,
                                                              Moment::AfterARowsWrite, Moment::AtCommitWithheld,
                                                              Moment::AtCommitAnswerLost,
                                                              Moment::AtCommitAnswerLostServerThere,
                                                              Moment::AtCommitWithheldServerThere,
                                                              Moment::AtCommitDeliveredLate)),
                         caseName);

// ---- screens beside the save: a table choice, a drop, a change typed between the presses

// Whether any message since the last press tells of the program's own slip.
bool toldCriticalError() {
    for (const test::ShownMessage& m : scriptedUi().messages)
        if (m.text.contains(QStringLiteral("Error Number")) || m.text.contains(QStringLiteral("Critical error")))
            return true;
    return false;
}

void dataRangesSite() {
    test::installFakeSettings();
    registerCodes();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 2;
    gNursingFlowsheetEnabled = false;
}

void pickRangesTable(frmDataRanges& screen, const char* table) {
    screen.cmbTables->setCurrentIndex(screen.cmbTables->findText(QString::fromLatin1(table)));
    screen.cmbTables_Click();
}

// Setup, Data Field Limits: Bili listed, then CBC picked, its new rows cut,
// then Edit while the server is away: the program runs on, and the grid never
// shows Bili's rows under CBC. CBC picked again lists its rows once; Edit
// opens the limits of CBC's own row, and Close closes.
void dataRangesTableThenEdit(SaveLostMidway& f) {
    dataRangesSite();
    const QString rows = QStringLiteral("select count(*) from ValueRanges where RangeTableName = 'CBC'");
    f.execute(QStringLiteral("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName) values "
                             "('NICU1', 'Bili', 'BloodTaken'), ('NICU1', 'Bili', 'TotalBili')"));
    frmDataRanges screen;
    // Listed as it stands (a viewing user's choice writes nothing).
    gSecurityLevel = 1;
    pickRangesTable(screen, "Bili");
    gSecurityLevel = 2;
    const int biliRows = screen.grdColumns->rowCount();
    ASSERT_GT(biliRows, 0);
    f.pressLost([&] { pickRangesTable(screen, "CBC"); });
    if (!f.serverThere()) {
        EXPECT_EQ(screen.grdColumns->rowCount(), 0) << "no rows of another table";
        EXPECT_EQ(screen.cmbTables->currentIndex(), -1);
    }
    QString opened;
    scriptedUi().onShow(QStringLiteral("frmDataRangesDetail"), [&opened, &screen](QDialog&) {
        opened = screen.grdColumns->text(screen.grdColumns->currentRow(), 2);
        return 0;
    });
    scriptedUi().messages.clear();
    EXPECT_NO_THROW(screen.cmdEdit_Click()) << "the program runs on";
    EXPECT_FALSE(toldCriticalError());
    if (!f.serverThere()) {
        EXPECT_TRUE(opened.isEmpty()) << "no row of another table opened: " << opened.toStdString();
    }
    f.pressAgain([&] { pickRangesTable(screen, "CBC"); });
    EXPECT_EQ(f.stored(rows), 14);
    EXPECT_EQ(screen.grdColumns->rowCount(), 14);
    const int wbc = screen.grdColumns->findRow(2, QStringLiteral("WBC"));
    ASSERT_GE(wbc, 0);
    screen.grdColumns->setCurrentRow(wbc);
    scriptedUi().messages.clear();
    EXPECT_NO_THROW(screen.cmdEdit_Click());
    EXPECT_EQ(opened, QStringLiteral("WBC"));
    EXPECT_NO_THROW(screen.cmdClose_Click());
    EXPECT_FALSE(toldCriticalError());
}

// The same cut, then another table picked and Close: Bili listed whole, the
// screen closed, and CBC's row stored at most once.
void dataRangesTableThenAnother(SaveLostMidway& f) {
    dataRangesSite();
    const QString twice = QStringLiteral("select count(*) from (select 1 from ValueRanges group by RangeTableName, "
                                         "lower(RangeColumnName) having count(*) > 1) twice");
    frmDataRanges screen;
    f.pressLost([&] { pickRangesTable(screen, "CBC"); });
    f.pressAgain([&] { pickRangesTable(screen, "Bili"); });
    if (f.serverThere()) pickRangesTable(screen, "Bili");
    EXPECT_GT(screen.grdColumns->rowCount(), 0);
    EXPECT_EQ(screen.grdColumns->findRow(2, QStringLiteral("WBC")), -1) << "Bili's rows alone";
    EXPECT_NO_THROW(screen.cmdClose_Click());
    EXPECT_FALSE(toldCriticalError());
    EXPECT_EQ(f.stored(twice), 0);
    EXPECT_LE(f.stored(QStringLiteral("select count(*) from ValueRanges where RangeTableName = 'CBC'")),
              f.serverThere() ? 14 : 1);
}

// A drag of the grid's rows let go over the line grid: what the grid tells of the drop.
void dropOnTheLines(frmTemplatesComments& screen, const QString& tag) {
    emit screen.grdTemplateLineComments->dropped(tag, QPoint(4, 4));
}

// The template line's comments: the selectable comment Clear dragged onto the
// line (below its rows, or onto its row Stable: below it), the drop cut. The screen stays
// open, the drop never closes it, and the same drop again stores Clear once.
void droppedLineComment(SaveLostMidway& f, int lineRow, bool anotherAgain) {
    noteEditorSite();
    dailyTemplate(f);
    f.execute(QStringLiteral("insert into NoteComments (MyKey, CommentType, Comment, UserID, AllUsers, "
                             "CommentTypeDefault, SortSeq, TypicallyPlanComment, DischargeComment) values "
                             "(2, 'RESP', 'Clear', 'JDOE', 0, false, 1, false, false), "
                             "(3, 'RESP', 'Wheeze', 'JDOE', 0, false, 2, false, false)"));
    gCommentsTemplateLineID = 5;
    gCommentsNoteLineCodeID = QStringLiteral("RESP");
    gCommentsNoteLineDescription = QStringLiteral("Respiratory");
    Prepare_Template_Comments();
    const QString dropped = QStringLiteral("select count(*) from NoteTemplateLineComments where PatientNoteComment = 'Clear'");
    frmTemplatesComments screen;
    bool closed = false;
    QObject::connect(&screen, &QDialog::finished, [&closed] { closed = true; });
    screen.Form_Load();
    ASSERT_EQ(screen.grdTemplateLineComments->rowCount(), 1);
    int dragged = 0;
    const auto drop = [&] {
        ASSERT_TRUE(screen.grdPossibleComments_DragCell(dragged));
        screen.grdTemplateLineComments_DragOver(lineRow);
        dropOnTheLines(screen, QStringLiteral("SelectText"));
    };
    f.pressLost(drop);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(closed) << "the screen stays after a lost server";
    EXPECT_TRUE(DE1().rs(QStringLiteral("NoteTemplateLineComments")).isOpen());
    EXPECT_EQ(f.stored(dropped), f.storedAfterLoss());
    // Another comment dragged the second time: it is dropped, whatever became of the first.
    if (anotherAgain) dragged = 1;
    f.pressAgain(drop);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(closed);
    if (anotherAgain) {
        const long lines = f.serverThere() ? 2 : 2 + f.storedAfterLoss();
        EXPECT_EQ(f.stored(dropped), f.serverThere() ? 1 : f.storedAfterLoss());
        EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteTemplateLineComments where PatientNoteComment = "
                                          "'Wheeze'")),
                  f.serverThere() ? 0 : 1);
        EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteTemplateLineComments")), lines);
        EXPECT_EQ(screen.grdTemplateLineComments->rowCount(), lines);
        screen.cmdOK_Click();
        EXPECT_TRUE(closed);
        return;
    }
    EXPECT_EQ(f.stored(dropped), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteTemplateLineComments")), 2);
    EXPECT_EQ(screen.grdTemplateLineComments->rowCount(), 2);
    if (lineRow >= 0) {
        EXPECT_EQ(f.stored(QStringLiteral("select string_agg(PatientNoteComment, ',' order by CommentNumber) = "
                                          "'Stable,Clear' from NoteTemplateLineComments")),
                  1);
    }
    screen.cmdOK_Click();
    EXPECT_TRUE(closed);
}

void appendedLineComment(SaveLostMidway& f) { droppedLineComment(f, -1, false); }
void insertedLineComment(SaveLostMidway& f) { droppedLineComment(f, 0, false); }
// Clear's drop cut, then Wheeze dragged onto the line: Wheeze stored once, Clear as the cut left it.
void anotherCommentDroppedBetweenThePresses(SaveLostMidway& f) { droppedLineComment(f, -1, true); }

// Hospital Discharge at 10:00 cut, the time changed to 11:30 meanwhile,
// Discharge again: the first found stored, the user is told that 11:30 was
// not saved and shown 10:00 as stored; not stored, 11:30 is the discharge.
void dischargeChangedBetweenThePresses(SaveLostMidway& f) {
    const QString at = QStringLiteral("select count(*) from InfantDischarges where AdmitID = 31 and DischargeTime = $1");
    frmHospitalDischarge screen;
    fillDischarge(f, screen);
    f.pressLost([&] { screen.cmdDischarge_Click(); });
    if (!f.serverThere()) screen.tmDischargeTime->setTime(QTime(11, 30));
    f.pressAgain([&] {
        screen.cmdDischarge_Click();
        if (f.commitRan()) {
            EXPECT_FALSE(told(QStringLiteral("The infant was discharged."))) << "no word of a save over what is stored";
            EXPECT_TRUE(told(QStringLiteral("The infant was discharged with what the first Discharge sent")));
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_TRUE(scriptedUi().messages[0].text.contains(QStringLiteral("Discharge Time: 11:30 (stored: 10:00)")))
                << scriptedUi().messages[0].text.toStdString();
            EXPECT_EQ(screen.tmDischargeTime->time(), QTime(10, 0)) << "the screen shows what is stored";
            EXPECT_FALSE(screen.cmdDischarge->isEnabled());
        } else {
            EXPECT_TRUE(told(QStringLiteral("The infant was discharged.")));
        }
    });
    const QTime kept = f.commitRan() ? QTime(10, 0) : QTime(11, 30);
    EXPECT_EQ(f.stored(at, {timeOnZeroDate(kept)}), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from InfantDischarges")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantDischarges'")), 1);
}

// The nursing flowsheet: a new entry with heart rate 140, Save cut, the rate
// corrected to 145 meanwhile, Save again: 145 is stored, and where the first
// Save was stored the correction is audited as a change of it.
void flowsheetChangedBetweenThePresses(SaveLostMidway& f) {
    stayScreenSite(f);
    gCurrentDate = QDateTime();
    frmFlowsheetEntry screen;
    screen.Form_Load();
    screen.cmdAddEntry_Click();
    const int row = screen.grdEntries->rowCount() - 1;
    screen.grdEntries->item(row, 2)->setText(QStringLiteral("140"));
    f.pressLost([&] { screen.cmdSave_Click(); });
    if (f.serverThere()) return;   // stored and shown at once: nothing was typed between
    screen.grdEntries->item(row, 2)->setText(QStringLiteral("145"));
    f.pressAgain([&] {
        screen.cmdSave_Click();
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    });
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from Vitals")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from Vitals where HeartRate = 145")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'Vitals'")),
              f.commitRan() ? 2 : 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'Vitals' and "
                                      "listchanges like '%145%'")),
              1);
    EXPECT_EQ(f.auditedTwice(), 0);
    ASSERT_EQ(screen.grdEntries->rowCount(), 1);
    EXPECT_EQ(screen.grdEntries->item(0, 2)->text(), QStringLiteral("145"));
    EXPECT_TRUE(screen.grdEntries->item(0, 0)->data(Qt::UserRole).isValid()) << "shown as stored";
}

// Admit, then the admit time changed between the presses: found stored, the
// press again tells what was not saved over the stored admission; undone, the
// admission is stored as it stands.
void admitChangedBetweenThePresses(SaveLostMidway& f) {
    stayScreenSite(f);
    f.execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, Active, FirstName, LastName, StaffCategory) values "
                             "('D1', 1, 'Ann', 'Attending', 'D')"));
    f.execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime, "
                             "DischargeDispositionCodeID) values ('A1', 31, 7, '2024-03-07', '1899-12-30 09:00', 'Home')"));
    frmHospitalAdmit screen;
    screen.Form_Load();
    screen.dtAdmitDate->setDate(QDate(2024, 3, 12));
    screen.tmAdmitTime->setTime(QTime(7, 15));
    screen.cboDepartment->setCurrentIndex(screen.cboDepartment->findData(QStringLiteral("NICU")));
    screen.cboAttending->setCurrentIndex(screen.cboAttending->findData(QStringLiteral("D1")));
    f.pressLost([&] { screen.cmdAdmit_Click(); });
    if (f.serverThere()) return;   // stored and closed at once: nothing was typed between
    screen.tmAdmitTime->setTime(QTime(7, 45));
    f.pressAgain([&] {
        screen.cmdAdmit_Click();
        EXPECT_EQ(told(QStringLiteral("The infant was admitted with what the first Admit sent")), f.commitRan());
        if (f.commitRan()) {
            ASSERT_EQ(scriptedUi().messages.size(), 2u);
            EXPECT_TRUE(scriptedUi().messages[0].text.contains(QStringLiteral("Admit Time: 07:45 (stored: 07:15)")))
                << scriptedUi().messages[0].text.toStdString();
        }
        EXPECT_TRUE(told(QStringLiteral("The infant was admitted.")));
    });
    const QTime kept = f.commitRan() ? QTime(7, 15) : QTime(7, 45);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from InfantAdmits where PatientID = 7 and AdmitDate = "
                                      "'2024-03-12' and AdmitTime = $1"),
                       {timeOnZeroDate(kept)}),
              1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from InfantAdmits where PatientID = 7")), 2);
}

// End Stay, then the end time changed between the presses: found stored, the
// press again tells what was not saved; undone, the stay ends as it stands.
void endStayChangedBetweenThePresses(SaveLostMidway& f) {
    stayScreenSite(f);
    f.execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                             "DepartmentID, DateStarted, TimeStarted) values ('A1', 6, 7, 31, 'STEP', '2024-03-07', "
                             "'1899-12-30 08:30')"));
    frmDepartmentStays screen;
    screen.Form_Load();
    ASSERT_EQ(screen.grdStays->rowCount(), 2);
    screen.grdStays->selectRow(1);
    screen.dtDateEnded->setDate(QDate(2024, 3, 8));
    screen.tmTimeEnded->setTime(QTime(9, 0));
    f.pressLost([&] { screen.cmdEndStay_Click(); });
    if (!f.serverThere()) screen.tmTimeEnded->setTime(QTime(9, 30));
    f.pressAgain([&] {
        screen.cmdEndStay_Click();
        if (f.commitRan()) {
            ASSERT_EQ(scriptedUi().messages.size(), 1u);
            EXPECT_TRUE(scriptedUi().messages[0].text.startsWith(
                QStringLiteral("The stay was ended with what the first End Stay sent")));
            EXPECT_TRUE(scriptedUi().messages[0].text.contains(QStringLiteral("End Time: 09:30 (stored: 09:00)")))
                << scriptedUi().messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
        }
    });
    const QTime kept = f.commitRan() ? QTime(9, 0) : QTime(9, 30);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from InfantDepartmentStays where InfantDepartmentStayID = 6 and "
                                      "DateEnded = '2024-03-08' and TimeEnded = $1"),
                       {timeOnZeroDate(kept)}),
              1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays'")), 1);
}

// Two saves lost in a row on two screens: End Stay cut at its COMMIT, the
// server back, then the flowsheet's Save cut at its own (its first write asks
// after the End Stay's save, which the stay screen holds). Each screen pressed
// again settles its own save once: the stay ended once, the entry stored once.
void twoSavesLostInARow(SaveLostMidway& f) {
    stayScreenSite(f);
    gCurrentDate = QDateTime();
    f.execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                             "DepartmentID, DateStarted, TimeStarted) values ('A1', 6, 7, 31, 'STEP', '2024-03-07', "
                             "'1899-12-30 08:30')"));
    frmDepartmentStays stays;
    stays.Form_Load();
    ASSERT_EQ(stays.grdStays->rowCount(), 2);
    stays.grdStays->selectRow(1);
    stays.dtDateEnded->setDate(QDate(2024, 3, 8));
    stays.tmTimeEnded->setTime(QTime(9, 0));
    frmFlowsheetEntry sheet;
    sheet.Form_Load();
    sheet.cmdAddEntry_Click();
    sheet.grdEntries->item(sheet.grdEntries->rowCount() - 1, 2)->setText(QStringLiteral("140"));
    f.pressLost([&] { stays.cmdEndStay_Click(); });
    f.serverBack();
    f.pressLost([&] { sheet.cmdSave_Click(); });
    const QString ended = QStringLiteral("select count(*) from InfantDepartmentStays where InfantDepartmentStayID = 6 and "
                                         "DateEnded = '2024-03-08' and TimeEnded = '1899-12-30 09:00'");
    const QString entries = QStringLiteral("select count(*) from Vitals where HeartRate = 140");
    EXPECT_EQ(f.stored(ended), f.storedAfterLoss());
    EXPECT_EQ(f.stored(entries), f.storedAfterLoss());
    for (const std::function<void()>& press : std::vector<std::function<void()>>{[&] { stays.cmdEndStay_Click(); },
                                                                                   [&] { sheet.cmdSave_Click(); }})
        f.pressAgain([&] {
            press();
            for (const test::ShownMessage& m : scriptedUi().messages) ADD_FAILURE() << m.text.toStdString();
        });
    EXPECT_EQ(f.stored(ended), 1);
    EXPECT_EQ(f.stored(entries), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
}

// The flowsheet: an entry of heart rate 140 saved today with the save cut,
// then the day before shown and an entry of 150 typed there, Save again: the
// entry typed on the other day is stored once, whatever became of the first.
void flowsheetTypedOnAnotherDay(SaveLostMidway& f) {
    stayScreenSite(f);
    gCurrentDate = QDateTime();
    frmFlowsheetEntry screen;
    screen.Form_Load();
    screen.cmdAddEntry_Click();
    screen.grdEntries->item(screen.grdEntries->rowCount() - 1, 2)->setText(QStringLiteral("140"));
    f.pressLost([&] { screen.cmdSave_Click(); });
    if (f.serverThere()) return;   // stored and shown at once: nothing was typed between
    f.pressAgain([&] {
        // The entry whose save was cut still counts as typed: the day change
        // asks, and No leaves it to the lost save's outcome.
        scriptedUi().answer(vbNo);
        screen.dtFlowsheetDate->setDate(screen.dtFlowsheetDate->date().addDays(-1));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(scriptedUi().messages.front().text.startsWith(QStringLiteral("The entries typed for the flowsheet day")));
        scriptedUi().messages.clear();
        screen.cmdAddEntry_Click();
        screen.grdEntries->item(screen.grdEntries->rowCount() - 1, 2)->setText(QStringLiteral("150"));
        screen.cmdSave_Click();
        EXPECT_TRUE(scriptedUi().messages.empty()) << scriptedUi().messages.front().text.toStdString();
    });
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from Vitals where HeartRate = 140")), f.storedAfterLoss());
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from Vitals where HeartRate = 150")), 1);
    EXPECT_EQ(f.auditedTwice(), 0);
    ASSERT_EQ(screen.grdEntries->rowCount(), 1);
    EXPECT_EQ(screen.grdEntries->item(0, 2)->text(), QStringLiteral("150"));
    EXPECT_TRUE(screen.grdEntries->item(0, 0)->data(Qt::UserRole).isValid()) << "shown as stored";
}

// Notes, Copy Template: JDOE's Daily copied as Tmpl D, OK cut, OK again: the
// copy found stored is the template created, never a name already taken.
void copiedTemplate(SaveLostMidway& f, const QString& renamedTo) {
    QHash<QString, QVariant>& settings = test::installFakeSettings();
    settings[QStringLiteral("AllowPersonalTemplates")] = QStringLiteral("True");
    settings[QStringLiteral("AllowGlobalTemplates")] = QStringLiteral("True");
    gUserID = QStringLiteral("JDOE");
    gOrgID = QStringLiteral("ORG1");
    f.execute(QStringLiteral("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, SortSeq) values "
                             "('RESP', 'Respiratory', 1);"
                             "insert into NoteTemplateHeaders (TemplateID, TemplateDescription, UserID, AllUsers) "
                             "values (3, 'Daily', 'JDOE', 0);"
                             "insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID, ProblemNumber, "
                             "PrintOnNote, PrintNumber, PrintDescriptionFrom, ProblemCodeID) values "
                             "(10, 3, 'RESP', 10, 'Yes', true, 'Note Line Text', '')"));
    const QString copies = QStringLiteral("select count(*) from NoteTemplateHeaders where TemplateDescription = 'Tmpl D'");
    frmTemplateCopy dialog;
    dialog.SourceTemplateID = 3;
    dialog.Form_Load();
    dialog.txtTemplateName->setText(QStringLiteral("Tmpl D"));
    f.pressLost([&] { dialog.cmdOK_Click(); });
    EXPECT_EQ(f.stored(copies), f.storedAfterLoss());
    if (!renamedTo.isEmpty() && !f.serverThere()) dialog.txtTemplateName->setText(renamedTo);
    f.pressAgain([&] {
        dialog.cmdOK_Click();
        EXPECT_FALSE(told(QStringLiteral("A template is already in the system"))) << "its own copy";
        const bool renamed = !renamedTo.isEmpty();
        const QString created = renamed && !f.commitRan() ? renamedTo : QStringLiteral("Tmpl D");
        EXPECT_TRUE(told(QStringLiteral("A new template was created: ") + created));
        // Stored under the first name, the name typed since is told as not saved.
        EXPECT_EQ(renamed && f.commitRan(),
                  told(QStringLiteral("A new template was created: Tmpl D\r\n\r\nThe name typed since, ") + renamedTo));
    });
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteTemplateHeaders where TemplateDescription <> 'Daily'")), 1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from NoteTemplateHeaders h join NoteTemplateLines l "
                                      "using (TemplateID) where h.TemplateDescription <> 'Daily'")),
              1);
}
void templateCopy(SaveLostMidway& f) { copiedTemplate(f, {}); }
// Renamed to Tmpl E between the presses: a copy found stored keeps its name,
// and the name typed since is told as not saved; not stored, Tmpl E is the copy.
void templateCopyRenamedBetweenThePresses(SaveLostMidway& f) { copiedTemplate(f, QStringLiteral("Tmpl E")); }

// Reference Sources: the stored Nomogram's file changed, OK cut, OK again:
// changed and audited once, and a change found stored is neither stamped nor
// written again.
void referenceSourceStampedOnce(SaveLostMidway& f) {
    test::installFakeSettings();
    registerCodes();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 3;
    gAuditTrailOn = true;
    f.execute(QStringLiteral("insert into ReferenceSources (OrgID, ReferenceDescription, ReferenceLocation) values "
                             "('NICU1', 'Nomogram', 'https://example.org/old')"));
    scriptedUi().onShow(QStringLiteral("frmReferencesMaintain"), [&f](QDialog& shown) {
        auto& editor = static_cast<frmReferencesMaintain&>(shown);
        editor.txtFile->setText(QStringLiteral("https://example.org/nomogram"));
        f.pressLost([&] { editor.cmdOK_Click(); });
        laterServerClock(f);
        f.pressAgainKeeping(QStringLiteral("select UpdatedOn::text || xmin::text from ReferenceSources"),
                            [&] { editor.cmdOK_Click(); }, "neither stamped nor written again");
        return 0;
    });
    frmReferencesList list;
    ASSERT_EQ(list.grdReferences->rowCount(), 1);
    list.grdReferences->setCurrentRow(0);
    list.cmdEdit_Click();
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from ReferenceSources where "
                                      "ReferenceLocation = 'https://example.org/nomogram'")),
              1);
    EXPECT_EQ(f.stored(QStringLiteral("select count(*) from AuditTrail where TableName = 'ReferenceSources'")), 1);
}

// Set Signing PIN: a new PIN typed, OK cut, OK again: the PIN is set, and one
// found stored is not written again under a new hash.
void signingPINSetOnce(SaveLostMidway& f) {
    QHash<QString, QVariant>& settings = test::installFakeSettings();
    settings.insert(QStringLiteral("SigningPINCaseSensitive"), QStringLiteral("True"));
    settings.insert(QStringLiteral("SigningPINMinLength"), QStringLiteral("5"));
    settings.insert(QStringLiteral("SigningPINMaxLength"), QStringLiteral("9"));
    CreateRole(DE1().CNN1, {2, QStringLiteral("Nurse"), 1, {}});
    UserDefinition user;
    user.userId = QStringLiteral("jdoe");
    user.firstName = QStringLiteral("Jane");
    user.lastName = QStringLiteral("Doe");
    user.normalRoleId = 2;
    CreateUser(DE1().CNN1, user, QStringLiteral("Pa55w@rd"));
    gUserID = gSigningPINStaffID = QStringLiteral("jdoe");
    const QString pin = QStringLiteral("ab1#9x");
    const QString hash = QStringLiteral("select SigningPassword from SecurityInfo where MedStaffID = 'jdoe'");
    frmSetSigningPIN screen;
    ASSERT_TRUE(screen.Form_Load());
    screen.txtPassword->setText(pin);
    screen.txtConfirmPassword->setText(pin);
    f.pressLost([&] { screen.cmdOK_Click(); });
    f.pressAgainKeeping(hash, [&] {
        screen.cmdOK_Click();
        EXPECT_TRUE(told(QStringLiteral("PIN successfully changed.")));
    }, "one hash written");
    EXPECT_TRUE(VerifySecret(f.otherWorkstation()->exec(hash).value(0, 0).toString(), pin));
    EXPECT_EQ(screen.result(), int(QDialog::Accepted));
}

// Signature Block Text: New Line cut, New Line again: one empty line, stored
// and shown.
void newSignatureLine(SaveLostMidway& f) {
    noteEditorSite();
    f.execute(QStringLiteral("insert into NoteMiscLines (NoteMiscLineID, NoteMiscLineType, UserID, LineText) values "
                             "(1, 'SIGNATURE', 'JDOE', 'Jane Doe, MD')"));
    const QString lines = QStringLiteral("select count(*) from NoteMiscLines");
    frmNoteMiscLines screen;
    screen.Form_Load();
    const auto newLine = [&screen] { screen.cmdAdd_Click(); };
    f.pressLost(newLine);
    EXPECT_EQ(f.stored(lines), 1 + f.storedAfterLoss());
    if (f.commitRan()) {
        EXPECT_EQ(screen.Tgrid1->rowCount(), 2) << "a line that may be stored is shown";
    }
    f.pressAgain(newLine);
    EXPECT_EQ(f.stored(lines), 2);
    EXPECT_EQ(screen.Tgrid1->rowCount(), 2);
    screen.cmdOK_Click();
    EXPECT_EQ(f.stored(lines), 2);
}

// Beside the table's saves: a press that settles a lost save before it checks
// (NewSignatureLine, ReferenceSourceStampedOnce, SigningPINSetOnce,
// TemplateCopy), what was typed between the presses
// (DischargeChangedBetweenThePresses, FlowsheetChangedBetweenThePresses), a
// table choice cut short (DataRangesTableThenEdit, DataRangesTableThenAnother)
// and a drop cut short (AppendedLineComment, InsertedLineComment).
const ScreenCase kBesideTheSave[] = {
    {"NewSignatureLine", "NoteMiscLines", "insert into \"public\".\"notemisclines\"", newSignatureLine},
    {"ReferenceSourceStampedOnce", "ReferenceSources", "update \"public\".\"referencesources\"",
     referenceSourceStampedOnce},
    {"SigningPINSetOnce", "SecurityInfo", "update \"public\".\"securityinfo\"", signingPINSetOnce},
    {"TemplateCopy", "NoteTemplateHeaders", "insert into notetemplateheaders", templateCopy},
    {"TemplateCopyRenamedBetweenThePresses", "NoteTemplateHeaders", "insert into notetemplateheaders",
     templateCopyRenamedBetweenThePresses},
    {"DischargeChangedBetweenThePresses", "InfantDischarges", "insert into \"public\".\"infantdischarges\"",
     dischargeChangedBetweenThePresses},
    {"FlowsheetChangedBetweenThePresses", "Vitals", "insert into \"public\".\"vitals\"",
     flowsheetChangedBetweenThePresses},
    {"AdmitChangedBetweenThePresses", "InfantAdmits", "insert into \"public\".\"infantadmits\"",
     admitChangedBetweenThePresses},
    {"EndStayChangedBetweenThePresses", "InfantDepartmentStays", "update \"public\".\"infantdepartmentstays\"",
     endStayChangedBetweenThePresses},
    {"FlowsheetTypedOnAnotherDay", "Vitals", "insert into \"public\".\"vitals\"", flowsheetTypedOnAnotherDay},
    {"AppendedLineComment", "NoteTemplateLineComments", "insert into notetemplatelinecomments", appendedLineComment},
    {"InsertedLineComment", "NoteTemplateLineComments", "insert into notetemplatelinecomments", insertedLineComment},
    {"AnotherCommentDroppedBetweenThePresses", "NoteTemplateLineComments", "insert into notetemplatelinecomments",
     anotherCommentDroppedBetweenThePresses},
    {"DataRangesTableThenEdit", "ValueRanges", "insert into \"public\".\"valueranges\"", dataRangesTableThenEdit},
    {"DataRangesTableThenAnother", "ValueRanges", "insert into \"public\".\"valueranges\"", dataRangesTableThenAnother},
};

INSTANTIATE_TEST_SUITE_P(BesideTheSave, SaveLostMidway,
                         ::testing::Combine(::testing::ValuesIn(kBesideTheSave),
                                            ::testing::Values(Moment::BeforeFirstStatement, Moment::WhileAWriteWaits,
                                                              Moment::AfterARowsWrite, Moment::AtCommitWithheld,
                                                              Moment::AtCommitAnswerLost,
                                                              Moment::AtCommitAnswerLostServerThere,
                                                              Moment::AtCommitWithheldServerThere,
                                                              Moment::AtCommitDeliveredLate)),
                         caseName);

// Saves lost in a row, at each moment of the COMMIT.
const ScreenCase kInARow[] = {
    {"TwoSavesLostInARow", "InfantDepartmentStays", "update \"public\".\"infantdepartmentstays\"", twoSavesLostInARow},
};

INSTANTIATE_TEST_SUITE_P(InARow, SaveLostMidway,
                         ::testing::Combine(::testing::ValuesIn(kInARow),
                                            ::testing::Values(Moment::AtCommitWithheld, Moment::AtCommitAnswerLost,
                                                              Moment::AtCommitAnswerLostServerThere,
                                                              Moment::AtCommitWithheldServerThere,
                                                              Moment::AtCommitDeliveredLate)),
                         caseName);

} // namespace
} // namespace save_lost_midway_tests
} // namespace tavrel

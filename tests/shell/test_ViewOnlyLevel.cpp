// A role at level 1 views the chart's screens and the main window's entry
// commands but writes nothing through them: writing buttons are disabled, and
// the writing routine, reached anyway, refuses.
#include "core/AccessLevels.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "host/PatientContext.h"
#include "outbound/frmInterfaceDocTypesGrid.h"
#include "outbound/registerOutbound.h"
#include "records/registerRecords.h"
#include "shell/modCallForms.h"
#include "shell/modPatientCommands.h"
#include "startup/modSettings.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QDialog>
#include <QMetaObject>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

// Drives the chart, the main window's entry commands, the notes panel and the document types
// editor at view level, and holds a text snapshot of twelve tables equal before and after. SetUp
// seeds one admitted infant (patient 7, admission 31) and leaves mInterop pointing at the fake
// that answers level queries and records each refusal. A test takes stored() first, registers a
// handler with scriptedUi, then clicks the button that opens the screen, because the handler runs
// during that click. Inside the handler a disabled button is pressed by invoking its signal, which
// shows that the routine behind it refuses too.
class ViewOnlyLevel : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        registerRecords();
        registerOutbound();
        installSettingsStore();
        // The pointer is kept so that a test can change the level while a chart is open and read
        // the calls made so far.
        mInterop = &test::FakeInterop::install();
        mInterop->accessLevel = kViewLevel;
        installChartDispatcher();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("clerk");
        // Auditing is on here and in the settings below, and AuditTrail is one of the tables in
        // stored(), so an audit row left by a refused save would show as a difference.
        gAuditTrailOn = true;
        gLabTransferActive = false;
        // DisableNewPatientForm is False, so the refusal expected of cmdNewPatient_Click comes
        // from the level and not from this setting.
        execute("insert into Settings (Setting, CurrentValue) values ('AuditTrailInsertOn', 'True'), "
                "('RequireAccountNumber', 'False'), ('StandAloneBillingAllowed', 'False'), ('DeptLabel', 'Service'), "
                "('DisableNewPatientForm', 'False')");
        execute("insert into Departments (OrgID, DepartmentID, DeptName, OurService, SortOrder) values "
                "('A1', 'NICU', 'Intensive Care', 1, 1)");
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                "('A1', 7, 'M7', 'Jane', 'Doe')");
        // The time columns hold a time of day on 1899-12-30, the zero date of OLE Automation, so
        // 08:00 is stored as that day at 08:00.
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                "('A1', 31, 7, '2024-03-05', '1899-12-30 08:00')");
        execute("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
                "DateStarted, TimeStarted) values ('A1', 5, 7, 31, 'NICU', '2024-03-05', '1899-12-30 08:00')");
    }
    void TearDown() override {
        // The open patient outlasts the temporary PatientContext it was opened through, so it is
        // closed here, before the base fixture tears down, and does not carry over into the next
        // test.
        PatientContext().ClosePatient();
        gAuditTrailOn = false;
        DbTest::TearDown();
    }

    // Every row the screens could write, as one text.
    QString stored() {
        // Each row is cast whole to text, so a change in a single column counts. Sorting the rows
        // inside string_agg keeps the result independent of their physical order, which PostgreSQL
        // may change on an update. An empty table aggregates to null, which coalesce turns into an
        // empty line.
        QStringList all;
        for (const char* table : {"Infants", "InfantAdmits", "InfantDepartmentStays", "InfantDischarges",
                                  "LocationsHistory", "AuditTrail", "Vitals", "Flowsheets", "InfantLiveBirths",
                                  "PatientNotes", "InterfaceOutboundDocuments", "InterfaceDocTypes"})
            all << scalar(QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t")
                              .arg(QLatin1String(table)))
                       .toString();
        return all.join(u'\n');
    }

    test::FakeInteropState* mInterop = nullptr;
};

TEST_F(ViewOnlyLevel, EveryChartScreenAndEntryCommandWritesNothing) {
    struct Case {
        // One name serves three purposes: frmAdmissionChange is the screen the handler waits for,
        // the chart button cmdfrmAdmissionChange, and the feature in
        // QueryAccessLevel(frmAdmissionChange).
        const char* screen;
        std::vector<const char*> writes;   // its writing buttons
    };
    const Case chartCases[] = {
        {"BirthRecordDialog", {"cmdSave"}},
        {"frmAdmissionChange", {"cmdSave"}},
        {"frmAdmissionUpdate", {"cmdSave"}},
        {"frmDepartmentStays", {"cmdSaveStay", "cmdNewStay", "cmdEndStay", "cmdTransfer"}},
        {"frmHospitalDischarge", {"cmdDischarge"}},
        {"frmFlowsheetEntry", {"cmdAddEntry", "cmdSave"}},
        {"frmAdmissionDelete", {"cmdDelete"}},
    };
    // Taken before the patient and chart are opened, so opening them is held to writing nothing as
    // well.
    const QString before = stored();
    PatientContext().OpenPatient(7, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 3, 6), QTime(12, 0)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_TRUE(chart);
    for (const Case& c : chartCases) {
        SCOPED_TRACE(c.screen);
        scriptedUi().reset();
        const QString name = QString::fromLatin1(c.screen);
        // The expectations on the buttons sit inside the handler and would be skipped silently if
        // the dialog never opened; this flag turns that into a failure.
        bool shown = false;
        scriptedUi().onShow(name, [&](QDialog& d) -> int {
            shown = true;
            // The flowsheet's grid takes no typing that Close would drop.
            if (auto* grid = d.findChild<QTableWidget*>(QStringLiteral("grdEntries")))
                EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
            for (const char* write : c.writes) {
                SCOPED_TRACE(write);
                auto* button = d.findChild<QPushButton*>(QString::fromLatin1(write));
                // GoogleTest's ASSERT macros return without a value and cannot be used in a lambda
                // that returns int, so a missing button is reported by hand and the loop goes on
                // to the next one.
                if (!button) {
                    ADD_FAILURE() << "no button";
                    continue;
                }
                EXPECT_FALSE(button->isEnabled());
                // Reached anyway, the routine itself refuses, with one Access Denied row.
                scriptedUi().messages.clear();
                // The calls are not cleared between buttons, so the count is taken before each
                // press. On frmDepartmentStays, with four writing buttons, every press must add
                // exactly one to whatever the earlier ones left.
                const qsizetype denied = mInterop->calls.count(QStringLiteral("NotifyAccessDenied(%1)").arg(name));
                // Calling click() on a disabled button does nothing in Qt. Invoking the signal
                // runs the connected slots regardless, and the direct connection means they have
                // finished before the next line looks at the messages.
                QMetaObject::invokeMethod(button, "clicked", Qt::DirectConnection, Q_ARG(bool, false));
                EXPECT_FALSE(scriptedUi().messages.empty());
                // The check comes first because back() on an empty container is undefined; the
                // failure itself is already reported by the line above.
                if (!scriptedUi().messages.empty()) EXPECT_EQ(scriptedUi().messages.back().text, kViewOnlyMessage);
                EXPECT_EQ(mInterop->calls.count(QStringLiteral("NotifyAccessDenied(%1)").arg(name)), denied + 1);
            }
            return int(QDialog::Rejected);
        });
        auto* open = chart->findChild<QPushButton*>(QStringLiteral("cmd") + name);
        ASSERT_TRUE(open);
        // Viewing is allowed at this level, so the button that opens the screen must stay enabled
        // even though the writing buttons inside it are not.
        ASSERT_TRUE(open->isEnabled());
        open->click();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("QueryAccessLevel(%1)").arg(name)));
    }
    // One comparison covers all seven screens. The refusals are recorded in the fake's calls and
    // not in AuditTrail, so even that table must be unchanged.
    EXPECT_EQ(stored(), before);

    // The main window's entry commands open nothing to write with, and log their refusal.
    for (const auto& [command, feature] : {std::pair{&cmdNewPatient_Click, "NewPatientDialog"},
                                           std::pair{&cmdQuickAdmit_Click, "QuickAdmissionDialog"}}) {
        SCOPED_TRACE(feature);
        scriptedUi().reset();
        // Cleared for each command so that the refusal can be counted as exactly one, without
        // those of the chart screens.
        mInterop->calls.clear();
        command();
        // The refusal has to come before any dialog is opened, unlike on the chart, where the
        // screen opens and only its writing is refused.
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text,
                  QStringLiteral("Your security level allows viewing only: no patient can be entered."));
        EXPECT_TRUE(mInterop->calls.contains(QStringLiteral("QueryAccessLevel(%1)").arg(QLatin1String(feature))));
        EXPECT_EQ(mInterop->calls.count(QStringLiteral("NotifyAccessDenied(%1)").arg(QLatin1String(feature))), 1);
    }
    EXPECT_EQ(stored(), before);

    // Admit, offered once the infant is discharged, likewise.
    execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
            "('A1', 31, 7, '2024-03-08', '1899-12-30 10:00')");
    // The chart is shown again for 9 March, the day after the discharge, and its window is fetched
    // anew instead of relying on the earlier pointer.
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 3, 9), QTime(12, 0)));
    chart = PatientChartLauncher::chartWindow();
    // A second baseline is needed because the discharge row just inserted already makes stored()
    // differ from the first one.
    const QString discharged = stored();
    bool admitRefused = false;
    scriptedUi().reset();
    scriptedUi().onShow(QStringLiteral("frmHospitalAdmit"), [&](QDialog& d) {
        auto* admit = d.findChild<QPushButton*>(QStringLiteral("cmdAdmit"));
        EXPECT_FALSE(admit->isEnabled());
        QMetaObject::invokeMethod(admit, "clicked", Qt::DirectConnection, Q_ARG(bool, false));
        // This stays false both when the message is wrong and when the screen never opens, so the
        // single check after the click covers both.
        admitRefused = !scriptedUi().messages.empty() && scriptedUi().messages.back().text == kViewOnlyMessage;
        return int(QDialog::Rejected);
    });
    auto* admitButton = chart->findChild<QPushButton*>(QStringLiteral("cmdfrmHospitalAdmit"));
    ASSERT_TRUE(admitButton && admitButton->isEnabled());
    admitButton->click();
    EXPECT_TRUE(admitRefused);
    EXPECT_EQ(stored(), discharged);

    // Level 2 writes: Change Admission's Save is there again.
    mInterop->accessLevel = kMaintenanceLevel;
    // Only the level changed, with the same chart window still open, so this also shows that the
    // level is taken when the screen opens and not when the chart does.
    bool enabled = false;
    scriptedUi().onShow(QStringLiteral("frmAdmissionChange"), [&](QDialog& d) {
        enabled = d.findChild<QPushButton*>(QStringLiteral("cmdSave"))->isEnabled();
        return int(QDialog::Rejected);
    });
    chart->findChild<QPushButton*>(QStringLiteral("cmdfrmAdmissionChange"))->click();
    EXPECT_TRUE(enabled);
}

// The chart's notes panel asks the level of each writing command's feature at
// the click: a view-only user signs, sends, resends and saves nothing, with
// and without a PIN asked first.
TEST_F(ViewOnlyLevel, TheNotesPanelWritesNothing) {
    // Exported notes would land on disk, where stored() cannot see them, so the folder is checked
    // for emptiness after each click. It is deleted when the test ends.
    QTemporaryDir folder;
    execute("insert into Settings (Setting, CurrentValue) values ('SigningPIN', 'False'), "
            "('RequirePasswordAtSigning', 'False'), ('UseCorvantaInterface', 'True'), ('CorvantaMDM', 'True'), "
            "('NotesExportFolder', $1)",
            {QDir::toNativeSeparators(folder.path())});
    // A note to sign, and another physician's note signed and sent.
    execute("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, NoteTypeID, NoteDate, NoteTime, "
            "SignedByUserID, SignedDate, InterfaceID, Revision, MDMInterfaceState) values "
            "(20, 'A1', 7, 31, 'PN', '2024-03-05', '1899-12-30 09:00', null, null, null, 0, 0), "
            "(21, 'A1', 7, 31, 'PN', '2024-03-04', '1899-12-30 09:00', 'DRB', '2024-03-04 10:00', 50, 0, 2)");
    PatientContext().OpenPatient(7, QStringLiteral("test"));
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 3, 6), QTime(12, 0)));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_TRUE(chart);
    auto* notes = chart->findChild<QTableWidget*>(QStringLiteral("grdNotes"));
    ASSERT_TRUE(notes);
    // The cases below take row 0 as unsigned note 20 of 5 March and row 1 as sent note 21 of 4
    // March, so both must be listed.
    ASSERT_EQ(notes->rowCount(), 2);
    const QString before = stored();
    const struct {
        int row;
        const char* button;
        const char* feature;
        // Signing is tried with and without a PIN, to show that the level is checked before a PIN
        // would be asked for.
        bool pin;
    } cases[] = {
        {0, "cmdSignNote", "SignNote", false},      {0, "cmdSignNote", "SignNote", true},
        {1, "cmdSendNote", "SendOutboundDocument", false}, {1, "cmdResendNote", "SendOutboundDocument", false},
        {1, "cmdSaveNote", "NoteExport", false},    {1, "cmdSendFlowsheet", "SendOutboundDocument", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.pin ? " with a PIN" : ""));
        execute("update Settings set CurrentValue = $1 where Setting = 'SigningPIN'",
                {c.pin ? QStringLiteral("True") : QStringLiteral("False")});
        // The update goes straight to the table, so the settings already loaded must be read again
        // before the click.
        ReloadSettingsRecordset();
        scriptedUi().reset();
        // An answer is kept ready so that a PIN prompt, should one appear, gets a reply and is
        // then caught by the check on inputPrompts.
        scriptedUi().answerInput(QStringLiteral("1234"));
        // Starting from an empty list lets the whole list be compared: one query, then one
        // refusal, and nothing else.
        mInterop->calls.clear();
        notes->selectRow(c.row);
        auto* button = chart->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_TRUE(button);
        QMetaObject::invokeMethod(button, "clicked", Qt::DirectConnection, Q_ARG(bool, false));
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, kViewOnlyMessage);
        EXPECT_TRUE(scriptedUi().inputPrompts.empty());
        // Refused in words and in the access log.
        EXPECT_EQ(mInterop->calls, (QStringList{QStringLiteral("QueryAccessLevel(%1)").arg(QLatin1String(c.feature)),
                                                QStringLiteral("NotifyAccessDenied(%1)").arg(QLatin1String(c.feature))}));
        EXPECT_EQ(stored(), before);
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
    }

    // At the maintenance level Sign signs again.
    mInterop->featureLevels[QStringLiteral("SignNote")] = kMaintenanceLevel;
    execute("update Settings set CurrentValue = 'False' where Setting = 'SigningPIN'");
    ReloadSettingsRecordset();
    scriptedUi().reset();
    // Column 2 is empty for the unsigned note, so this finds note 20 whichever row it is in.
    notes->selectRow(notes->item(0, 2)->text().isEmpty() ? 0 : 1);
    chart->findChild<QPushButton*>(QStringLiteral("cmdSignNote"))->click();
    // The signer stored is gUserID from SetUp.
    EXPECT_EQ(scalar("select SignedByUserID from PatientNotes where PatientNoteID = 20").toString(),
              QStringLiteral("clerk"));
}

// The outbound document types' editor, opened at a view level, saves nothing.
TEST_F(ViewOnlyLevel, TheDocumentTypesEditorWritesNothing) {
    const QString before = stored();
    frmInterfaceDocTypesGrid grid;
    // The level is handed to the grid directly, since the grid is built here and not opened
    // through a command that would ask for it.
    HandAccessLevel(grid, kViewLevel);
    bool refused = false;
    scriptedUi().reset();
    scriptedUi().onShow(QStringLiteral("frmInterfaceDocTypesEdit"), [&](QDialog& editor) {
        auto* send = editor.findChild<QCheckBox*>(QStringLiteral("chkSendEnabled"));
        auto* save = editor.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        EXPECT_TRUE(send && save);
        if (!send || !save) return int(QDialog::Rejected);
        EXPECT_FALSE(save->isEnabled());
        // The box is flipped first so that there is a real change to save; otherwise unchanged
        // tables would prove little.
        send->setChecked(!send->isChecked());
        QMetaObject::invokeMethod(save, "clicked", Qt::DirectConnection, Q_ARG(bool, false));
        refused = !scriptedUi().messages.empty() && scriptedUi().messages.back().text == kViewOnlyMessage;
        return int(QDialog::Rejected);
    });
    grid.cmdEdit_Click();
    // The flag is set only inside the handler, so it also proves that the editor opened.
    EXPECT_TRUE(refused);
    EXPECT_EQ(stored(), before);
}

} // namespace
} // namespace tavrel

// A choice or a press whose read fails with the server gone leaves its screen
// as it was before: the row chosen, every box, every list and grid row. Each
// screen's selection and press handlers that read the server are run with the
// server stopped; the screen's state is compared, widget by widget, with its
// state before the press, and the user is told once.
#include "BirthRecordTyping.h"
#include "codes/frmCodesHeader.h"
#include "StayScreenSite.h"
#include "core/DataGrid.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/modValueRanges.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "host/BirthRecordDialog.h"
#include "host/NewPatientDialog.h"
#include "host/PatientContext.h"
#include "inbound/LabTransferState.h"
#include "inbound/frmInterfaceTransfer.h"
#include "inbound/modPopulate.h"
#include "labs/DataMomentBox.h"
#include "labs/LabStayForTests.h"
#include "labs/ResultGrid.h"
#include "labs/frmDrugScreen.h"
#include "labs/frmMedLevel.h"
#include "labs/frmSpecialExam.h"
#include "labs/registerLabs.h"
#include "notes/BoundGrid.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmMaintainComments.h"
#include "notes/frmTemplatesMaintain.h"
#include "notes/modNoteTemplates.h"
#include "outbound/frmFlowsheetEntry.h"
#include "records/AdmissionScreens.h"
#include "records/InfantHospitalStay.h"
#include "records/registerRecords.h"
#include "rules/setup/frmFieldSelect.h"
#include "shell/modCallForms.h"
#include "shell/modPatientCommands.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/NamedCommandRows.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextEdit>
#include <functional>
#include <gtest/gtest.h>

namespace tavrel {
namespace failed_reads_tests {
namespace {

using test::scriptedUi;

// Only the end of the message. pressLost compares with endsWith, so a screen may say in its own
// words what failed before this sentence.
const QString kTryAgain = QStringLiteral("Please try again when the database server is available.");

// What the screen shows, one line per widget that holds something the user
// sees or works on: texts, choices, ticks, every cell of a grid, its current
// and chosen rows, and whether the widget can be used.
QStringList screenState(const QWidget& screen) {
    // The title is added by hand because findChildren returns the descendants and not the screen
    // itself.
    QStringList state{screen.windowTitle()};
    // The search is recursive and also finds inner widgets. A date box needs no branch of its own,
    // since the line edit inside it is listed with its text.
    for (const QWidget* w : screen.findChildren<QWidget*>()) {
        QString shows;
        // Asked before QTableWidget, so a grid that is both would be read through DataGrid's own
        // text(). The order of the branches matters: the first match decides what is recorded.
        if (const auto* grid = dynamic_cast<const DataGrid*>(w)) {
            QStringList rows;
            for (int r = 0; r < grid->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < grid->columnCount(); ++c) cells << grid->text(r, c);
                rows << cells.join(u'|');
            }
            shows = QStringLiteral("current %1; ").arg(grid->currentRow()) + rows.join(u';');
        } else if (const auto* table = qobject_cast<const QTableWidget*>(w)) {
            QStringList rows;
            for (int r = 0; r < table->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < table->columnCount(); ++c)
                    cells << (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("<none>"));
                rows << cells.join(u'|');
            }
            QStringList chosen;
            // selectedRows() gives only rows selected across their whole width. The current row is
            // recorded beside them because it can change while the selection does not, and the
            // other way round.
            for (const QModelIndex& index : table->selectionModel()->selectedRows()) chosen << QString::number(index.row());
            // Sorted as text, so 10 comes before 2. That does no harm, as both snapshots are
            // sorted alike and only the same set of rows has to give the same line.
            chosen.sort();
            shows = QStringLiteral("current %1, chosen %2; ").arg(table->currentRow()).arg(chosen.join(u',')) +
                    rows.join(u';');
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            shows = edit->text();
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
            // The items are recorded with the index: a list refilled or emptied behind an
            // unchanged index would otherwise go unnoticed.
            shows = QStringLiteral("%1 [%2]").arg(combo->currentIndex()).arg(items.join(u'|'));
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            // For a check box or radio button the tick is what counts, and its caption is left
            // out; for a plain push button the caption is all there is to compare.
            shows = button->isCheckable() ? QString::number(button->isChecked()) : button->text();
        } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
            shows = plain->toPlainText();
        } else if (const auto* rich = qobject_cast<const QTextEdit*>(w)) {
            shows = rich->toPlainText();
        } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
            shows = label->text();
        } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            shows = group->title();
        } else if (const auto* list = qobject_cast<const QListWidget*>(w)) {
            QStringList items;
            for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
            shows = QStringLiteral("current %1; ").arg(list->currentRow()) + items.join(u'|');
        } else {
            // Widgets of other classes, plain containers for instance, give no line, so a change
            // in them shows only through their children.
            continue;
        }
        // isEnabled() is also false when a parent is disabled, so turning off a container that has
        // no line of its own still shows on the widgets inside it.
        state << QStringLiteral("%1 %2%3: %4")
                     .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                          w->isEnabled() ? QString() : QStringLiteral(" (off)"), shows);
    }
    return state;
}

// Declared ahead because the two types need each other: ScreenCase takes the fixture by reference,
// and the fixture is parameterized by ScreenCase.
class FailedReadsKeepTheScreen;

// One screen: its rows, the screen opened on them, and each of its choices
// and presses that read the server, made with f.pressLost.
struct ScreenCase {
    // Becomes the last part of the test's name, so it must be unique in kScreens and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::function<void(FailedReadsKeepTheScreen& f)> run;
};

// GoogleTest finds this function by the type of its argument and prints the name in its reports,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// DbTest brings the database, and WithParamInterface adds GetParam() to it. pressLost and execute
// are public because the screen functions below are free functions that receive the fixture by
// reference.
class FailedReadsKeepTheScreen : public test::DbTest, public ::testing::WithParamInterface<ScreenCase> {
public:
    using DbTest::execute;

    // Stops the server, makes the choice or press, and checks that the user
    // was told once and that the screen shows and holds what it did before.
    void pressLost(const QWidget& screen, const char* press, const std::function<void()>& step) {
        SCOPED_TRACE(press);
        // Taken before the server is stopped and after whatever the case has typed, so unsaved
        // entries belong to the state that must survive.
        const QStringList before = screenState(screen);
        mServer.stop(mDatabase);
        scriptedUi().messages.clear();
        // The macro catches what the step throws, so a failing press is reported and the server is
        // still started again below.
        EXPECT_NO_THROW(step());
        int told = 0;
        // Counted apart from the total. Together the two checks demand exactly one message, and
        // that it is the one about the unavailable server; a second text of another kind fails the
        // size check.
        for (const test::ShownMessage& m : scriptedUi().messages) told += m.text.endsWith(kTryAgain) ? 1 : 0;
        EXPECT_EQ(told, 1) << messagesText();
        EXPECT_EQ(scriptedUi().messages.size(), 1u) << messagesText();
        // The press must not leave an error standing in the global error fields either, where
        // later code could take it for its own.
        EXPECT_TRUE(gErrNumber.isEmpty()) << gErrDescription.toStdString();
        const QStringList after = screenState(screen);
        // An EXPECT and not an ASSERT, so the lines are still compared and the server is still
        // started. The loop stops at the shorter list for that reason, since at() past the end
        // would abort.
        EXPECT_EQ(after.size(), before.size());
        for (int i = 0; i < std::min(before.size(), after.size()); ++i)
            EXPECT_EQ(after.at(i), before.at(i)) << "line " << i;
        // Started before returning, and the expected message dropped, so that steps of the case
        // after this one begin with a working server and an empty message list.
        mServer.start();
        scriptedUi().messages.clear();
    }

protected:
    void SetUp() override {
        DbTest::SetUp();
        test::FakeInterop::install().accessLevel = 3;
        // The connection opened by the base fixture is replaced by one with mServer's parameters.
        // Only then does stopping mServer cut off the reads of the screens.
        cn().Close();
        cn().Open(mServer.params(mDatabase));
    }
    // The server is started first because the steps after it may need the database; this also
    // holds when a case ended early.
    void TearDown() override {
        mServer.start();
        // Objects marked with deleteLater are destroyed now, while the database and the globals
        // they may use are still there. Without this they would wait for an event loop that may
        // first run in a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PatientContext().ClosePatient();
        for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
        // These globals belong to the process, not to the fixture, so a value set for one screen
        // would otherwise be met by the next case.
        gLabTransferActive = false;
        releaseLabStayForTests();
        gValueRangesCache.reset();
        gAuditTrailOn = false;
        DbTest::TearDown();
    }

private:
    // Used only as text for failed checks. Brackets set the messages apart, so an empty one is
    // visible too.
    static std::string messagesText() {
        std::string all;
        for (const test::ShownMessage& m : scriptedUi().messages) all += "[" + m.text.toStdString() + "] ";
        return all;
    }

    // GoogleTest builds a new fixture for each case, so a stopped server is not handed from one
    // screen to the next.
    test::SwitchableServer mServer;
};

// ---- the screens ----------------------------------------------------------------

// Infant 7, admitted on 03/05/2024 08:00: a NICU stay ended on 03/07 08:00
// and an open Step Down stay since then.
void staySite(FailedReadsKeepTheScreen& f) {
    // Passes execute on as a function taking only the SQL text, so the shared setup writes into
    // this fixture's database.
    test::stayScreenSite([&f](const QString& sql) { f.execute(sql); });
    // Stay 6 begins in the very minute stay 5 ends, so the two neither overlap nor leave a gap.
    // The null end date and time make stay 6 the open one.
    f.execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, "
                             "DepartmentID, RoomNumber, DateStarted, TimeStarted, DateEnded, TimeEnded) values "
                             "('A1', 5, 7, 31, 'NICU', '2', '2024-03-05', '1899-12-30 08:00', '2024-03-07', "
                             "'1899-12-30 08:00'), ('A1', 6, 7, 31, 'STEP', '4', '2024-03-07', '1899-12-30 08:00', "
                             "null, null)"));
}

// Department Stays: the open stay chosen (its end proposed at the present
// minute), and New Stay (its start proposed at the present minute).
void departmentStays(FailedReadsKeepTheScreen& f) {
    staySite(f);
    frmDepartmentStays screen;
    screen.Form_Load();
    // Both rows are used by number below, row 0 for the ended stay and row 1 for the open one, so
    // the case cannot go on with fewer.
    ASSERT_EQ(screen.grdStays->rowCount(), 2);
    // Chosen while the server is up. After the lost choice of row 1 the grid must be back on row
    // 0, with the boxes still showing the ended stay.
    screen.grdStays->selectRow(0);
    f.pressLost(screen, "the open stay chosen", [&] { screen.grdStays->selectRow(1); });
    f.pressLost(screen, "New Stay", [&] { screen.cmdNewStay_Click(); });
    // Whether a new stay is pending is not part of the widget texts, so the screen is asked
    // directly: a failed New Stay must not leave it half begun.
    EXPECT_FALSE(screen.NewStayPending());
}

// Nursing Flowsheet: Add Entry (its time the server's minute), and the day before chosen.
void nursingFlowsheet(FailedReadsKeepTheScreen& f) {
    staySite(f);
    // Emptied before the screen loads, so that a working date left by another test does not decide
    // the day it opens on.
    gCurrentDate = QDateTime();
    frmFlowsheetEntry screen;
    screen.Form_Load();
    f.pressLost(screen, "Add Entry", [&] { screen.cmdAddEntry_Click(); });
    // By the time the read fails the date box already shows the day before, so the screen has to
    // put the old day back as well as keep the rows of that day.
    f.pressLost(screen, "the day before chosen",
                [&] { screen.dtFlowsheetDate->setDate(screen.dtFlowsheetDate->date().addDays(-1)); });
}

// Transfer Lab Results: two staged specimens of infant 7, the second clicked.
void transferLabResults(FailedReadsKeepTheScreen& f) {
    QHash<QString, QVariant>& settings = test::installFakeSettings();
    settings.insert(QStringLiteral("CorvantaLabViewDays"), QStringLiteral("0"));
    settings.insert(QStringLiteral("CorvantaStaleLabDays"), QStringLiteral("0"));
    gOrgID = QStringLiteral("ORG1");
    gUserID = QStringLiteral("jdoe");
    gDateDelimiter = QStringLiteral("'");
    gRangeChecking = false;
    gSecurityLevel = 2;
    gSecurityLevel2 = 0;
    registerLabs();
    ResetLabNames();
    // The staged results below carry MRN7 and ACC70, the record number of this infant and the
    // account number of the stay, which tie them to infant 7.
    f.execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName, "
                             "GenderCodeID) values ('ORG1', 7, 'MRN7', 'Baby', 'Doe', 'F')"));
    f.execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, AccountNumber) "
                             "values ('ORG1', 70, 7, '2026-01-01', '1899-12-30 08:00', 'ACC70')"));
    // The two specimens differ only in session, message number and time, 10:05 against 11:05, so
    // they stay two separate rows in the grid.
    for (const char* session : {"S1", "S2"}) {
        f.execute(QStringLiteral("insert into LabData (SessionNum, LabType, LabTable, Result, LabDate, LabTime, MedRecID, "
                                 "HospitalID, Reviewed, MessageControlID, DateTimeReceived) values ($1, 'hgb', 'frmCBC', "
                                 "'13.4', '2026-03-01', $2::timestamp, 'MRN7', 'ACC70', 1, $3, '2026-03-01 12:00')"),
                  {QString::fromLatin1(session),
                   QString::fromLatin1(session) == QLatin1String("S1") ? "1899-12-30 10:05" : "1899-12-30 11:05",
                   QStringLiteral("MSG-") + QString::fromLatin1(session)});
        f.execute(QStringLiteral("insert into LabDataSupplemental (SessionNum, Reviewed) values ($1, 1)"),
                  {QString::fromLatin1(session)});
    }
    // No load call is needed: the grid is already filled when the constructor returns, as the row
    // count on the next line demands.
    frmInterfaceTransfer screen;
    ASSERT_EQ(screen.grdResults->rowCount(), 2);
    // Setting the current row stands for the click. The grid moves by itself before the read
    // fails, so the snapshot shows whether the screen moved it back.
    f.pressLost(screen, "the second specimen clicked", [&] { screen.grdResults->setCurrentRow(1); });
}

// The birth record of a new infant: a stored mother chosen from the list.
void birthRecord(FailedReadsKeepTheScreen& f) {
    registerRecords();
    test::installFakeSettings();
    gOrgID = QStringLiteral("NICU1");
    gUserID = QStringLiteral("nurse1");
    f.execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ('H1', 'General', 1)"));
    f.execute(QStringLiteral("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName) values "
                             "('NICU1', 3, 'Mary', 'Major')"));
    f.execute(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('NICU1', 5, 3)"));
    f.execute(QStringLiteral("insert into Infants (OrgID, PatientID, MotherID, PregnancyID, MedicalRecordNumber, "
                             "FirstName, LastName) values ('NICU1', 4, 3, 5, 'M4', 'Ann', 'Major')"));
    // Set by the handler and checked at the end. Without it the case would pass without testing
    // anything if the birth record never opened.
    bool shown = false;
    scriptedUi().onShow(QStringLiteral("BirthRecordDialog"), [&](QDialog& dialog) {
        auto& record = dynamic_cast<BirthRecordDialog&>(dialog);
        shown = true;
        // Filled in before the snapshot, so the comparison also covers everything the user had
        // typed before choosing the mother.
        test::typeBirthRecord(record);
        // Looks the mother up by her key, 3. findData gives -1 when there is none, and the next
        // check also rules out the first line of the list. It is an EXPECT because ASSERT macros
        // return without a value, which a lambda returning int does not allow.
        const int stored = record.cboMother->findData(3);
        EXPECT_GT(stored, 0);
        // Qt emits activated only for a choice by the user, so it is emitted by hand after the
        // index is set. The combo already shows the stored mother when the read fails, and its old
        // choice must come back.
        f.pressLost(record, "a stored mother chosen", [&] {
            record.cboMother->setCurrentIndex(stored);
            emit record.cboMother->activated(stored);
        });
        return int(QDialog::Rejected);
    });
    scriptedUi().onShow(QStringLiteral("NewPatientDialog"), [](QDialog& dialog) {
        auto& entry = dynamic_cast<InfantEntryDialog&>(dialog);
        test::typeInfant(entry);
        // OK is pressed with the server up, and the result it leaves in the dialog is passed on as
        // the answer of the entry.
        entry.cmdOK_Click();
        return entry.result();
    });
    cmdNewPatient_Click();
    EXPECT_TRUE(shown);
}

// Rule setup's field choice: another table chosen, its fields to be listed.
void fieldSelect(FailedReadsKeepTheScreen& f) {
    f.execute(QStringLiteral("insert into QXLColumnDescriptions (QXLTableName, QXLColumnName) values ('CBC', 'hgb'), "
                             "('CBC', 'wbc'), ('Bili', 'total')"));
    frmFieldSelect screen;
    screen.Form_Load();
    // Three description rows name two tables, CBC and Bili, so each table is listed once.
    ASSERT_EQ(screen.cmbTableName->count(), 2);
    // Chosen with the server up, so its two fields, hgb and wbc, are listed. After the lost choice
    // of Bili the screen must show CBC again with these same two fields, not an empty list.
    screen.cmbTableName->setCurrentIndex(screen.cmbTableName->findText(QStringLiteral("CBC")));
    ASSERT_EQ(screen.cmbFieldName->count(), 2);
    f.pressLost(screen, "another table chosen",
                [&] { screen.cmbTableName->setCurrentIndex(screen.cmbTableName->findText(QStringLiteral("Bili"))); });
}

// Maintain Selectable Comments: a stored comment changed in the grid, then the other row clicked.
void maintainComments(FailedReadsKeepTheScreen& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("JDOE");
    gOrgID = QStringLiteral("NICU1");
    gSecurityLevel = 3;
    gAllUsersMode = false;
    // Names the type of comment the screen is opened for; both rows stored below have this type.
    gCommentType = QStringLiteral("Tone");
    f.execute(QStringLiteral("insert into NoteComments (MyKey, CommentType, Comment, UserID, AllUsers, CommentTypeDefault, "
                             "SortSeq) values (1, 'Tone', 'Normal tone', 'JDOE', 0, false, 1), "
                             "(2, 'Tone', 'Hypotonic', 'JDOE', 0, false, 2)"));
    frmMaintainComments screen;
    screen.Form_Load();
    ASSERT_EQ(screen.Tgrid1->rowCount(), 2);
    // The column is found by name, so the case does not depend on the order of the grid's columns.
    const int comment = screen.Tgrid1->columnOf(QStringLiteral("Comment"));
    // Changes row 0 without leaving it, so the change is still only in the grid. The snapshot is
    // taken after this and holds "Tone decreased".
    screen.Tgrid1->editCell(0, comment, QStringLiteral("Tone decreased"));
    // Going to row 1 is what makes the screen deal with the changed row 0. With the server gone,
    // the typed text must stay in the grid and row 0 must stay current.
    f.pressLost(screen, "the other row clicked", [&] { screen.Tgrid1->setCurrentCell(1, comment); });
}

// The note template editor: a template of user JDOE, a clinical category chosen to narrow its topics.
void noteTemplate(FailedReadsKeepTheScreen& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("JDOE");
    gOrgID = QStringLiteral("ORG1");
    gAllUsersMode = false;
    gSecurityLevel = 3;
    f.execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, FirstName, LastName) values ('JDOE', 'Jane', 'Doe')"));
    // One topic for each category: RESP is flagged only as respiratory, CARD only as
    // cardiovascular. A successful choice of Respiratory would cut the list from two rows to one,
    // so keeping two rows is a real difference.
    f.execute(QStringLiteral("insert into NoteLineCodes (NoteLineCodeID, NoteLineDescription, Respiratory, Cardiovascular, "
                             "SortSeq) values ('RESP', 'Respiratory', 1, 0, 1), ('CARD', 'Cardiovascular', 0, 1, 2)"));
    f.execute(QStringLiteral("insert into NoteTemplateHeaders (TemplateID, TemplateDescription, UserID, AllUsers) values "
                             "(3, 'Daily', 'JDOE', 0)"));
    gTemplateID = 3;
    // The recordsets for template 3 are opened before the editor is made and loaded, so that it
    // finds them ready.
    OpenEditorRecordsets(3);
    OpenTemplateHeader(3);
    frmTemplatesMaintain editor;
    editor.Form_Load();
    ASSERT_EQ(editor.grdNoteLineCodes->rowCount(), 2);
    // The index is looked up while the server is up and checked, because -1 would clear the combo
    // instead of choosing a category.
    const int respiratory = editor.cmdClinicalCategory->findText(QStringLiteral("Respiratory"));
    ASSERT_GE(respiratory, 0);
    f.pressLost(editor, "a clinical category chosen", [&] { editor.cmdClinicalCategory->setCurrentIndex(respiratory); });
    // TearDown does not reset this global, so the case does it itself.
    gTemplateID = 0;
}

// The races code table: a classification chosen to narrow the codes listed.
void codeTable(FailedReadsKeepTheScreen& f) {
    test::installFakeSettings();
    gUserID = QStringLiteral("jdoe");
    gOrgID = QStringLiteral("NICU1");
    f.execute(QStringLiteral("insert into Races (RaceID, RaceName) values ('W', 'White'), ('A', 'Asian'), ('B', 'Black')"));
    f.execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID, Description, Races) values "
                             "('C1', 'Census', 1), ('C2', 'Registry', 1)"));
    // Classification C1 holds only W, and B has no classification at all. A successful choice of
    // C1 would leave one of the three codes listed; a lost one must leave all three.
    f.execute(QStringLiteral("insert into CodeClassifications (CodeClassifierID, CodeType, CodeValue) values "
                             "('C1', 'Races', 'W'), ('C2', 'Races', 'A')"));
    // Set before the screen is constructed, because the constructor already fills the grid from
    // the table this key selects.
    gCodeTableKey = QStringLiteral("races");
    frmCodesHeader screen;
    ASSERT_EQ(screen.Tgrid1->rowCount(), 3);
    f.pressLost(screen, "a classification chosen", [&] {
        screen.cmbClassificationsSearch->setCurrentIndex(screen.cmbClassificationsSearch->findData(QStringLiteral("C1")));
    });
    // Emptied here because TearDown leaves this global alone.
    gCodeTableKey.clear();
}

// The lab screens' site: infant 7 in stay 70 since 01/01/2026 08:00, as the lab checks read it.
void labSite(FailedReadsKeepTheScreen& f) {
    test::installFakeSettings().insert(QStringLiteral("AuditTrailInsertOn"), QStringLiteral("True"));
    gOrgID = QStringLiteral("ORG1");
    gUserID = QStringLiteral("jdoe");
    gCurrentPatientID = 7;
    gCurrentAdmitID = 70;
    gSecurityLevel = 3;
    gSecurityLevel2 = 4;
    gRangeChecking = false;
    registerLabs();
    f.execute(QStringLiteral("insert into Infants (OrgID, PatientID) values ('ORG1', 7)"));
    f.execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                             "('ORG1', 70, 7, '2026-01-01', '1899-12-30 08:00')"));
    // Gives the lab checks the same start as the admission row just stored, 01/01/2026 08:00; the
    // two have to agree. TearDown releases it again.
    loadLabStayForTests(makeDateTime(QDate(2026, 1, 1), QTime(8, 0)), QDateTime());
}

// The entries of a lab table as the dispatcher prepares them for a shown screen, on the latest.
void prepareEntries(const QString& command, const QString& sql, const QVariantList& values = {}) {
    Recordset& rs = test::openNamedCommand(command, sql, values);
    // Both bof and eof being true means there are no rows, and then there is no last row to move
    // to. Special Exam relies on this, as no exam is stored there.
    if (!(rs.bof() && rs.eof())) rs.MoveLast();
}

// Medication Level: two tests with their results, Previous from the latest.
void medicationLevel(FailedReadsKeepTheScreen& f) {
    labSite(f);
    f.execute(QStringLiteral("insert into MedicationCodesGeneral (Code, CodeDescription, Active, MedLevel) values "
                             "('VANC', 'Vancomycin', 1, 1), ('GENT', 'Gentamicin', 1, 1)"));
    f.execute(QStringLiteral("insert into MedLevel (MedLevelID, OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                             "(1, 'ORG1', 7, 70, '2026-03-01', '1899-12-30 08:00'), "
                             "(2, 'ORG1', 7, 70, '2026-03-02', '1899-12-30 08:00')"));
    f.execute(QStringLiteral("insert into MedLevelDetails (MedLevelDetailsID, OrgID, MedLevelID, MedicationCodeID, "
                             "Result, Timing) values (1, 'ORG1', 1, 'VANC', 12.5, 'pre'), (2, 'ORG1', 2, 'GENT', 1.5, "
                             "'post')"));
    // The order by date and time puts entry 2 of 03/02/2026 last, so the screen starts on it and
    // Previous has entry 1 of 03/01/2026 to go to.
    prepareEntries(QStringLiteral("MedLevel"),
                   QStringLiteral("select * from MedLevel where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                  "order by dbo.CombineDateTime(DataDate, DataTime)"),
                   {QStringLiteral("ORG1"), 7, 70});
    frmMedLevel screen;
    screen.Form_Load();
    // Two rows although entry 2 has only one result: the grid has a line for both active
    // medications. The lost press must leave the line for GENT with its 1.5.
    ASSERT_EQ(screen.grdMedLevels->rowCount(), 2);
    // Going back needs the results of entry 1 from the server. When that read fails, neither the
    // date nor the results may change, or the results of one entry would stand under the date of
    // another.
    f.pressLost(screen, "Previous", [&] { screen.cmdPrevious_Click(); });
    // With the server back, the entry before is shown with its own results.
    screen.cmdPrevious_Click();
    EXPECT_EQ(screen.dtDate->Value().toDateTime().date(), QDate(2026, 3, 1));
}

// Drug Screen: two screens with their results, Previous from the latest.
void drugScreen(FailedReadsKeepTheScreen& f) {
    labSite(f);
    f.execute(QStringLiteral("insert into ToxScreenCodes (ToxScreenCodeID, Description, Active) values "
                             "('COC', 'Cocaine', 1), ('AMP', 'Amphetamine', 1)"));
    f.execute(QStringLiteral("insert into ToxScreenSources (SourceID, Description, SortOrder, Active) values "
                             "('U', 'Urine', 1, 1)"));
    f.execute(QStringLiteral("insert into DrugScreen (DrugScreenID, OrgID, PatientID, AdmitID, DataDate, DataTime, "
                             "Source) values (1, 'ORG1', 7, 70, '2026-03-01', '1899-12-30 08:00', 'Urine'), "
                             "(2, 'ORG1', 7, 70, '2026-03-02', '1899-12-30 08:00', 'Urine')"));
    f.execute(QStringLiteral("insert into DrugScreenDetails (DrugScreenDetailsID, OrgID, DrugScreenID, ToxScreenCodeID, "
                             "Result) values (1, 'ORG1', 1, 'COC', 'Positive'), (2, 'ORG1', 2, 'AMP', 'Negative')"));
    // This screen needs two commands prepared, the list of sources and the entries themselves.
    // Both are in place before it loads.
    prepareEntries(QStringLiteral("FormCodes1"),
                   QStringLiteral("select * from ToxScreenSources where active = 1 order by SortOrder, Description"));
    prepareEntries(QStringLiteral("DrugScreen"),
                   QStringLiteral("select * from DrugScreen where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                  "order by dbo.CombineDateTime(DataDate, DataTime)"),
                   {QStringLiteral("ORG1"), 7, 70});
    frmDrugScreen screen;
    screen.Form_Load();
    // Entry 2 of 03/02/2026 with its negative result must still be shown in full after the lost
    // press.
    f.pressLost(screen, "Previous", [&] { screen.cmdPrevious_Click(); });
    // The same press once more, now with the server running, has to reach entry 1. This shows that
    // the failed one did not leave the screen unable to move.
    screen.cmdPrevious_Click();
    EXPECT_EQ(screen.dtDate->Value().toDateTime().date(), QDate(2026, 3, 1));
}

// Special Exam: a new exam, a clinical category chosen to list its types.
void specialExam(FailedReadsKeepTheScreen& f) {
    labSite(f);
    // The two exam types belong to different categories, so a successful choice of Respiratory
    // would list the chest X-ray alone.
    f.execute(QStringLiteral("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName, Respiratory, Neurologic) "
                             "values ('CXR', 'Chest X-Ray', 1, 0), ('HUS', 'Head Ultrasound', 0, 1)"));
    prepareEntries(QStringLiteral("SpecialLabExamCodes"), QStringLiteral("select * from SpecialLabExamCodes"));
    prepareEntries(QStringLiteral("SpecialExam"),
                   QStringLiteral("select * from SpecialExam where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                                  "order by dbo.CombineDateTime(DataDate, DataTime)"),
                   {QStringLiteral("ORG1"), 7, 70});
    frmSpecialExam screen;
    screen.Form_Load();
    // No exam is stored, so the screen needs a new one begun before a category can be chosen for
    // it.
    screen.cmdAdd_Click();
    const int respiratory = screen.cmdClinicalCategory->findText(QStringLiteral("Respiratory"));
    ASSERT_GE(respiratory, 0);
    // As with the birth record, the index is set and activated is emitted by hand, since
    // setCurrentIndex alone does not count as a choice by the user.
    f.pressLost(screen, "a clinical category chosen", [&] {
        screen.cmdClinicalCategory->setCurrentIndex(respiratory);
        emit screen.cmdClinicalCategory->activated(respiratory);
    });
    // Asked apart from the snapshot, because the widgets could look unchanged while the screen has
    // already been told to close.
    EXPECT_FALSE(screen.Unloaded()) << "the screen stays open with what was typed";
}

// A new screen is covered by writing its function above and adding a row here; the test itself
// needs no change.
const ScreenCase kScreens[] = {
    {"DepartmentStays", departmentStays},
    {"NursingFlowsheet", nursingFlowsheet},
    {"TransferLabResults", transferLabResults},
    {"BirthRecord", birthRecord},
    {"FieldSelect", fieldSelect},
    {"MaintainComments", maintainComments},
    {"NoteTemplate", noteTemplate},
    {"CodeTable", codeTable},
    {"MedicationLevel", medicationLevel},
    {"DrugScreen", drugScreen},
    {"SpecialExam", specialExam},
};

// The body is the same for each screen: the function in the parameter sets up its rows, opens the
// screen and calls pressLost on this fixture.
TEST_P(FailedReadsKeepTheScreen, TheScreenIsAsBeforeThePressAndTheUserIsToldOnce) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Screens, FailedReadsKeepTheScreen, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             // Uses the screen's name in place of a running number, so a case is
                             // reported and can be filtered as, for example, the one ending in
                             // /DrugScreen.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace failed_reads_tests
} // namespace tavrel

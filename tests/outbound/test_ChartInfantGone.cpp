// A chart left open while another workstation merges its infant into another
// chart, deletes it, or deletes the admission: every writer of the chart
// refuses naming the chart the infant went to, or that it or the admission was
// deleted, and stores nothing; never the critical error display nor "Someone
// else has made changes". The other workstation's change is committed before
// the press, or held (its infant row locked) while the press waits for it.
#include "labs/LabScreenFixture.h"

#include "host/PatientContext.h"
#include "labs/DataMomentBox.h"
#include "labs/frmCBC.h"
#include "labs/frmLFT.h"
#include "outbound/registerOutbound.h"
#include "records/AdmissionScreens.h"
#include "reports/frmSignoutSheetComments.h"
#include "support/HeldTransaction.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <functional>

namespace tavrel {
namespace {

using test::scriptedUi;

// Compared whole with the last message shown, so the double space and the wording count. Name and
// number are those SetUp gives infant 8 and goneStatements writes into MergeHistory; a change in
// one place needs the others.
const QString kMerged = QStringLiteral("This infant has been merged into the chart of Bo Target (MRN 0008) at another "
                                       "workstation.  Nothing was saved; open that chart to work on the infant.");
const QString kDeleted =
    QStringLiteral("This infant is no longer stored; another workstation has deleted it.  Nothing was saved.");
const QString kAdmissionDeleted =
    QStringLiteral("The admission this screen shows has been deleted at another workstation.  Nothing was saved.");

// The first two take infant 7's own row away. AdmissionDeleted leaves it stored and removes only
// the rows of admission 70, so a writer that looked for the infant alone would not notice.
enum class Gone { MergedAway, Deleted, AdmissionDeleted };

// Which press, what another workstation did, and whether it still held the
// infant's row (committing once the press waits for it).
struct Case {
    // Index into kPresses, not an identifier: moving a row of that table changes which press a
    // number stands for.
    int press;
    Gone gone;
    bool held;
};

// The infant's rows the chart's screens write; the merge carries them to
// infant 8, the delete takes them away.
constexpr const char* kInfantTables[] = {"CBC", "LFTs", "Bili", "NeoProfile", "PatientNotes", "InfantAdmits"};

// One fixture for every pairing of a press with a change elsewhere. A press from kPresses opens
// its screen, goneMeanwhile makes the change and notes what is then stored, and the test compares
// that with what is stored after the press.
class ChartInfantGone : public test::LabScreenFixture, public ::testing::WithParamInterface<Case> {
protected:
    // Infant 7 is the one that goes and infant 8 the merge's target. The two have different names
    // and numbers, so a message naming the wrong chart fails the comparison. The base SetUp runs
    // first because the statements here update the infant 7 it leaves.
    void SetUp() override {
        LabScreenFixture::SetUp();
        registerOutbound();
        PatientContext().ClosePatient();
        execute("update Infants set MedicalRecordNumber = '0007', FirstName = 'Ann', LastName = 'Baby' where PatientID = 7");
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                "('ORG1', 8, '0008', 'Bo', 'Target')");
        // One stored CBC and one liver panel, so that the change and delete presses have an entry
        // to work on; the add presses make their own.
        addRow(QStringLiteral("CBC"), test::at(2026, 2, 10, 8, 0), {{QStringLiteral("WBC"), 9.0}});
        addRow(QStringLiteral("LFTs"), test::at(2026, 2, 10, 8, 0), {{QStringLiteral("TP"), 6.0}});
        execute("insert into NoteTypes (NoteTypeID, NoteTypeDescription) values ('PN', 'Progress Note')");
        // Note 1 unsigned, note 2 signed.
        execute("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, NoteTypeID, NoteDate, NoteTime, "
                "SignedByUserID, Revision, MDMInterfaceState) values "
                "(1, 'ORG1', 7, 70, 'PN', '2026-02-11', '1899-12-30 08:30', null, 0, 0), "
                "(2, 'ORG1', 7, 70, 'PN', '2026-02-10', '1899-12-30 08:30', 'DRX', 0, 1)");
    }
    // Closing the patient comes first, then the deferred deletes are delivered by hand, because no
    // event loop runs between tests to do it. Widgets waiting on deleteLater are thus gone before
    // the base TearDown runs.
    void TearDown() override {
        PatientContext().ClosePatient();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gInfantHospitalStayErrors.reset();
        LabScreenFixture::TearDown();
    }

    // What another workstation runs: infant 7 merged into infant 8, deleted,
    // or its admission 70 deleted (with its entries, as Delete Admission
    // allows only then).
    static QString goneStatements(Gone gone) {
        // Builds one statement for each of the six tables, then the infant's own. For CBC a merge
        // gives "update CBC set PatientID = 8 where PatientID = 7", a delete "delete from CBC
        // where PatientID = 7", and a deleted admission "delete from CBC where AdmitID = 70". That
        // makes eight statements for a merge, seven for a delete and six for an admission.
        QStringList run;
        for (const char* table : kInfantTables) {
            if (gone == Gone::AdmissionDeleted)
                run << QString::fromLatin1("delete from %1 where AdmitID = 70").arg(QLatin1String(table));
            else
                run << QString::fromLatin1(gone == Gone::MergedAway ? "update %1 set PatientID = 8 where PatientID = 7"
                                                                    : "delete from %1 where PatientID = 7")
                           .arg(QLatin1String(table));
        }
        // Comes after the loop, so the rows that carry the infant's number are moved or deleted
        // before the infant itself.
        if (gone != Gone::AdmissionDeleted) run << QStringLiteral("delete from Infants where PatientID = 7");
        // Infant 7's row is missing after a merge and after a delete alike; this history row is
        // what records where the infant went, with the name and number kMerged expects.
        if (gone == Gone::MergedAway)
            run << QStringLiteral("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, "
                                  "TargetFirstName, TargetLastName, TargetMRN, MergeRunOn) values "
                                  "(1, 'ORG1', 7, 8, 'Bo', 'Target', '0008', '2026-03-02 09:00')");
        return run.join(QStringLiteral("; "));
    }

    // Must be called after the screen is open and before the press. It sets storedWhenGone on both
    // roads, but sets holder only when held is true; the test relies on a null holder to know that
    // no wait was expected.
    void goneMeanwhile(Gone gone, bool held) {
        const QString statements = goneStatements(gone);
        if (!held) {
            execute(statements);
            // Read after the change and before the press, so anything the press writes shows up as
            // a difference.
            storedWhenGone = stored([this](const QString& sql) { return scalar(sql); });
            return;
        }
        // What is stored once the other commits, read inside a transaction undone again.
        {
            // A trial run on a second connection: it reads its own uncommitted rows, which gives
            // the expected state without committing anything. It has to end before the holder
            // starts, or the two would wait for each other's row locks.
            auto other = otherWorkstation();
            other->BeginTrans();
            other->exec(statements);
            storedWhenGone = stored([&](const QString& sql) { return other->exec(sql).value(0, 0); });
            // Releases the locks and puts the rows back, so the holder can run the same statements
            // again, the MergeHistory row numbered 1 included.
            other->RollbackTrans();
        }
        // The server process of the test's own session, by which the holder can tell that it is
        // the press that waits and not some other session.
        const qlonglong self = scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
        // The lock is taken explicitly because deleting an admission does not touch the Infants
        // row at all; without it a press would have nothing on that row to wait for. In PostgreSQL
        // this lock mode conflicts with another of its kind but lets the key-share locks of
        // foreign key checks through.
        holder = std::make_unique<test::HeldTransaction>(
            mDatabase,
            QStringLiteral("select 1 from Infants where OrgID = 'ORG1' and PatientID = 7 for no key update; ") +
                statements);
        // The commit has to come while the press is blocked, so it cannot be made by the test
        // body, which is inside the press at that moment.
        holder->commitOnceWaiting(self);
    }

    // Every row the presses could write, the audit trail included.
    static QString stored(const std::function<QVariant(const QString&)>& read) {
        // Turns the tables into one string. Rows are sorted by their text, so the same rows give
        // the same string whatever order the server returns them in; a table without rows gives
        // null from string_agg and so an empty part.
        QStringList parts;
        for (const char* table : kInfantTables)
            parts << read(QStringLiteral("select string_agg(t::text, '|' order by t::text) from %1 t")
                              .arg(QLatin1String(table)))
                         .toString();
        // These three are only counted: an added or removed row shows, a changed one does not.
        // With the six tables above that makes nine parts joined by '#'.
        for (const char* sql : {"select count(*) from AuditTrail", "select count(*) from InfantDischarges",
                                "select count(*) from SignoutSheetComments"})
            parts << read(QString::fromLatin1(sql)).toString();
        return parts.join(u'#');
    }

public:
    // The chart of infant 7 with the note of the row chosen.
    QWidget* chartWithNote(int row) {
        // The grid lists the newest note first: row 0 is note 1 of 11 February, unsigned, and row
        // 1 is note 2 of 10 February, signed. The sign press therefore takes row 0 and the send
        // press row 1.
        PatientContext().OpenPatient(7, QStringLiteral("test"));
        PatientChartLauncher().ShowPatientChart(test::at(2026, 3, 2));
        QWidget* chart = PatientChartLauncher::chartWindow();
        chart->findChild<QTableWidget*>(QStringLiteral("grdNotes"))->selectRow(row);
        return chart;
    }

public:
    // A lab screen a user with data-maintenance access opened on the stay.
    template <typename Screen>
    std::unique_ptr<Screen> openLab(const char* command) {
        return openForUser<Screen>(QString::fromLatin1(command), 3, 4);
    }

    QString storedWhenGone;
    // Kept in the fixture and not in goneMeanwhile, because the held transaction must live on
    // through the press until the test calls finish().
    std::unique_ptr<test::HeldTransaction> holder;
};

// A chart whose infant is still stored.
class ChartInfantStored : public ChartInfantGone {};

// Each run follows the same order: open the screen and fill it, call gone() once, then press.
// Calling gone() earlier would test opening a screen on a missing infant instead of saving from
// one left open.
struct Press {
    // Starts the generated test name, where GoogleTest accepts only letters, digits and
    // underscores and wants no duplicates.
    const char* name;
    bool writesAdmission;   // a writer of the admission's rows: its delete is told too
    std::function<void(ChartInfantGone&, const std::function<void()>& gone)> run;
};

// The runs check only what is particular to their screen; the message and the stored rows are
// checked for all of them in the parameterized test.
const Press kPresses[] = {
    {"CbcAdd", true,
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmCBC>("CBC");
         screen->cmdAdd_Click();
         screen->txtWBC->setText(QStringLiteral("7.5"));
         gone();
         screen->cmdApply_Click();
         // A refused save must leave the screen open with the typed value in it, so the user does
         // not lose the entry.
         EXPECT_FALSE(screen->Unloaded());
         EXPECT_EQ(screen->txtWBC->text(), QStringLiteral("7.5"));
     }},
    {"CbcChange", true,
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmCBC>("CBC");
         screen->cmdEdit_Click();
         // Differs from the stored 9.0, so there is a real change to save.
         screen->txtWBC->setText(QStringLiteral("10.0"));
         gone();
         screen->cmdOK_Click();
     }},
    {"CbcDelete", true,
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmCBC>("CBC");
         gone();
         // Scripted after gone(), because the callback the test passes in resets the scripted user
         // interface before it makes the change.
         scriptedUi().answer(vbYes);
         screen->cmdDelete_Click();
     }},
    {"LiverFunctionAdd", true,
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmLFT>("LFTs");
         screen->cmdAdd_Click();
         screen->txtAlbumin->setText(QStringLiteral("3.4"));
         gone();
         screen->cmdOK_Click();
         EXPECT_FALSE(screen->Unloaded());
     }},
    {"LiverFunctionDelete", true,
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmLFT>("LFTs");
         gone();
         scriptedUi().answer(vbYes);
         screen->cmdDelete_Click();
     }},
    {"DeleteAdmission", false,
     [](ChartInfantGone&, const auto& gone) {
         frmAdmissionDelete screen;
         screen.Form_Load();
         gone();
         scriptedUi().answer(vbYes);
         screen.cmdDelete_Click();
         // Accepted would tell the caller that the admission was deleted by this screen.
         EXPECT_NE(screen.result(), int(QDialog::Accepted));
     }},
    {"SignNoteOnTheChart", false,
     [](ChartInfantGone& t, const auto& gone) {
         QWidget* chart = t.chartWithNote(0);
         gone();
         chart->findChild<QPushButton*>(QStringLiteral("cmdSignNote"))->click();
     }},
    {"SendNoteOnTheChart", false,
     [](ChartInfantGone& t, const auto& gone) {
         QWidget* chart = t.chartWithNote(1);
         gone();
         chart->findChild<QPushButton*>(QStringLiteral("cmdSendNote"))->click();
     }},
    {"ChangeAdmission", true,
     [](ChartInfantGone&, const auto& gone) {
         frmAdmissionChange screen;
         screen.Form_Load();
         screen.txtAccountNumber->setText(QStringLiteral("A-99"));
         gone();
         screen.cmdSave_Click();
         EXPECT_NE(screen.result(), int(QDialog::Accepted));
     }},
    {"SignoutComments", false,
     [](ChartInfantGone&, const auto& gone) {
         PatientContext().OpenPatient(7, QStringLiteral("test"));
         // Open() shows the dialog and returns only when it is done, so the change elsewhere and
         // the press have to happen in this handler, while the dialog is up. The cast holds
         // because the handler is registered under this form's own name.
         scriptedUi().onShow(QStringLiteral("frmSignoutSheetComments"), [&](QDialog& d) {
             auto& s = static_cast<frmSignoutSheetComments&>(d);
             s.txtComments->setPlainText(QStringLiteral("Head scan today"));
             gone();
             s.cmdSave_Click();
             EXPECT_EQ(s.txtComments->toPlainText(), QStringLiteral("Head scan today"));
             return 0;
         });
         frmSignoutSheetComments screen;
         screen.Open({makeDateTime(QDate(2026, 3, 2))});
     }},
};

// Ten presses times two fates of the infant times two timings give 40 cases; the six presses
// marked writesAdmission add a deleted admission in both timings, 12 more, for 52 in all.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (int press = 0; press < int(std::size(kPresses)); ++press)
        for (Gone gone : {Gone::MergedAway, Gone::Deleted, Gone::AdmissionDeleted})
            for (bool held : {false, true})
                if (gone != Gone::AdmissionDeleted || kPresses[press].writesAdmission) all.push_back({press, gone, held});
    return all;
}

TEST_P(ChartInfantGone, TheSaveNamesWhereTheInfantWentAndStoresNothing) {
    const Case c = GetParam();
    kPresses[c.press].run(*this, [this, c] {
        // Drops whatever was shown while the screen opened, so the messages checked below come
        // from the press.
        scriptedUi().reset();
        goneMeanwhile(c.gone, c.held);
    });
    // Ends the held transaction before anything is read back. A false result means the press went
    // through without waiting on the infant's row, so it had looked at the infant without locking
    // it.
    if (holder) EXPECT_TRUE(holder->finish()) << "the press did not wait for the other workstation";
    ASSERT_FALSE(scriptedUi().messages.empty());
    // Only the last message is compared, since a delete may ask its question before it is refused.
    EXPECT_EQ(scriptedUi().messages.back().text,
              c.gone == Gone::MergedAway ? kMerged : c.gone == Gone::Deleted ? kDeleted : kAdmissionDeleted);
    for (const auto& message : scriptedUi().messages)
        EXPECT_FALSE(message.text.contains(QStringLiteral("Someone else"))) << message.text.toStdString();
    for (const QString& shown : scriptedUi().shownScreens) EXPECT_NE(shown, QStringLiteral("frmErrorDisplay"));
    // Equal strings mean the press neither added a row nor wrote over what the other workstation
    // left.
    EXPECT_EQ(stored([this](const QString& sql) { return scalar(sql); }), storedWhenGone);
}

// The note is signed on a chart whose infant is still there: the check does not stand in the way.
TEST_F(ChartInfantStored, ANoteOnAChartWhoseInfantIsStoredIsSigned) {
    chartWithNote(0)->findChild<QPushButton*>(QStringLiteral("cmdSignNote"))->click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(scalar("select SignedByUserID from PatientNotes where PatientNoteID = 1").toString(),
              QStringLiteral("jdoe"));
}

// A chart left open on an infant merged twice (7 into 8, then 8 into 9): its
// saves and its screens name the last chart, 9, never 8 (itself merged away).
TEST_F(ChartInfantStored, AChartOfAnInfantMergedTwiceNamesTheLastChart) {
    QStringList opened;
    // Collects the names of screens the chart would open in place of opening them, so the test can
    // show that a refused button opens none.
    PatientChartLauncher::setScreenOpener([&](const QString& name) { opened << name; });
    QWidget* chart = chartWithNote(0);
    execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
            "('ORG1', 9, '0009', 'Cy', 'Final')");
    // Both merges carry the infant's rows on to 9 before they delete the infant they empty.
    for (const char* table : kInfantTables)
        execute(QString::fromLatin1("update %1 set PatientID = 9 where PatientID in (7, 8)").arg(QLatin1String(table)));
    execute("delete from Infants where PatientID in (7, 8)");
    // Two links: 7 went to 8, and 8 is itself the source of the second row, to 9. Stopping at the
    // first link would name Bo Target, whose infant row is gone as well.
    execute("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, TargetFirstName, "
            "TargetLastName, TargetMRN, MergeRunOn) values "
            "(1, 'ORG1', 7, 8, 'Bo', 'Target', '0008', '2026-03-02 09:00'), "
            "(2, 'ORG1', 8, 9, 'Cy', 'Final', '0009', '2026-03-02 10:00')");
    chart->findChild<QPushButton*>(QStringLiteral("cmdSignNote"))->click();
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("This infant has been merged into the chart of Cy Final (MRN 0009) at another "
                             "workstation.  Nothing was saved; open that chart to work on the infant."));
    for (const char* screen : {"cmdfrmBili", "cmdfrmCBC"}) {
        // Each button starts with no messages, so the count of one below is its own.
        scriptedUi().reset();
        auto* button = chart->findChild<QPushButton*>(QString::fromLatin1(screen));
        ASSERT_TRUE(button) << screen;
        button->click();
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << screen;
        // Opening a screen saves nothing, so this wording leaves out "Nothing was saved", unlike
        // the one for the sign press.
        EXPECT_EQ(scriptedUi().messages.back().text,
                  QStringLiteral("This infant has been merged into the chart of Cy Final (MRN 0009) at another "
                                 "workstation; open that chart to work on the infant."));
    }
    EXPECT_TRUE(opened.isEmpty()) << opened.join(u',').toStdString();
    // The opener refers to the local list, so it must not be left in place for later tests.
    PatientChartLauncher::setScreenOpener({});
}

INSTANTIATE_TEST_SUITE_P(Writers, ChartInfantGone, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Case& c = info.param;
                             // Joins press, fate and timing, for example
                             // "CbcAddMergedAwayWhileHeld", which is unique for each case.
                             return std::string(kPresses[c.press].name) +
                                    (c.gone == Gone::MergedAway ? "MergedAway"
                                     : c.gone == Gone::Deleted  ? "Deleted"
                                                                : "AdmissionDeleted") +
                                    (c.held ? "WhileHeld" : "Before");
                         });

} // namespace
} // namespace tavrel

// A chart left open while another workstation merges its infant into another
// chart or deletes it: every screen of the chart that saves refuses with the
// words the flowsheet uses (naming the chart the infant went to, or saying it
// was deleted) and stores nothing; never the critical error display nor
// "Someone else has made changes".
#include "labs/LabScreenFixture.h"

#include "host/PatientContext.h"
#include "labs/DataMomentBox.h"
#include "labs/frmCBC.h"
#include "labs/frmLFT.h"
#include "outbound/registerOutbound.h"
#include "records/AdmissionScreens.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTableWidget>
#include <functional>

namespace tavrel {
namespace {

using test::scriptedUi;

const QString kMerged = QStringLiteral("This infant has been merged into the chart of Bo Target (MRN 0008) at another "
                                       "workstation.  Nothing was saved; open that chart to work on the infant.");
const QString kDeleted =
    QStringLiteral("This infant is no longer stored; another workstation has deleted it.  Nothing was saved.");

// The infant's rows the chart's screens write; the merge carries them to
// infant 8, the delete takes them away.
constexpr const char* kInfantTables[] = {"CBC", "LFTs", "Bili", "NeoProfile", "PatientNotes", "InfantAdmits"};

class ChartInfantGone : public test::LabScreenFixture,
                        public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    void SetUp() override {
        LabScreenFixture::SetUp();
        registerOutbound();
        PatientContext().ClosePatient();
        execute("update Infants set MedicalRecordNumber = '0007', FirstName = 'Ann', LastName = 'Baby' where PatientID = 7");
        execute("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                "('ORG1', 8, '0008', 'Bo', 'Target')");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                "('ORG1', 70, 7, '2026-01-01', '1899-12-30 08:00')");
        addRow(QStringLiteral("CBC"), test::at(2026, 2, 10, 8, 0), {{QStringLiteral("WBC"), 9.0}});
        addRow(QStringLiteral("LFTs"), test::at(2026, 2, 10, 8, 0), {{QStringLiteral("TP"), 6.0}});
        execute("insert into NoteTypes (NoteTypeID, NoteTypeDescription) values ('PN', 'Progress Note')");
        // Note 1 unsigned, note 2 signed.
        execute("insert into PatientNotes (PatientNoteID, OrgID, PatientID, AdmitID, NoteTypeID, NoteDate, NoteTime, "
                "SignedByUserID, Revision, MDMInterfaceState) values "
                "(1, 'ORG1', 7, 70, 'PN', '2026-02-11', '1899-12-30 08:30', null, 0, 0), "
                "(2, 'ORG1', 7, 70, 'PN', '2026-02-10', '1899-12-30 08:30', 'DRX', 0, 1)");
    }
    void TearDown() override {
        PatientContext().ClosePatient();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gInfantHospitalStayErrors.reset();
        LabScreenFixture::TearDown();
    }

    // Another workstation merges infant 7 into infant 8, or deletes it.
    void goneMeanwhile(bool merged) {
        for (const char* table : kInfantTables)
            execute(QString::fromLatin1(merged ? "update %1 set PatientID = 8 where PatientID = 7"
                                               : "delete from %1 where PatientID = 7")
                        .arg(QLatin1String(table)));
        execute("delete from Infants where PatientID = 7");
        if (merged)
            execute("insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, "
                    "TargetFirstName, TargetLastName, TargetMRN, MergeRunOn) values "
                    "(1, 'ORG1', 7, 8, 'Bo', 'Target', '0008', '2026-03-02 09:00')");
        storedWhenGone = stored();
    }

    // Every row the presses could write, the audit trail included.
    QString stored() {
        QStringList parts;
        for (const char* table : kInfantTables)
            parts << scalar(QStringLiteral("select string_agg(t::text, '|' order by t::text) from %1 t")
                                .arg(QLatin1String(table)))
                         .toString();
        parts << scalar("select count(*) from AuditTrail").toString();
        parts << scalar("select count(*) from InfantDischarges").toString();
        return parts.join(u'#');
    }

public:
    // The chart of infant 7 with the note of the row chosen.
    QWidget* chartWithNote(int row) {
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
};

// A chart whose infant is still stored.
class ChartInfantStored : public ChartInfantGone {};

struct Press {
    const char* name;
    std::function<void(ChartInfantGone&, const std::function<void()>& gone)> run;
};

const Press kPresses[] = {
    {"CbcAdd",
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmCBC>("CBC");
         screen->cmdAdd_Click();
         screen->txtWBC->setText(QStringLiteral("7.5"));
         gone();
         screen->cmdApply_Click();
         EXPECT_FALSE(screen->Unloaded());
         EXPECT_EQ(screen->txtWBC->text(), QStringLiteral("7.5"));
     }},
    {"CbcChange",
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmCBC>("CBC");
         screen->cmdEdit_Click();
         screen->txtWBC->setText(QStringLiteral("10.0"));
         gone();
         screen->cmdOK_Click();
     }},
    {"CbcDelete",
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmCBC>("CBC");
         gone();
         scriptedUi().answer(vbYes);
         screen->cmdDelete_Click();
     }},
    {"LiverFunctionAdd",
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmLFT>("LFTs");
         screen->cmdAdd_Click();
         screen->txtAlbumin->setText(QStringLiteral("3.4"));
         gone();
         screen->cmdOK_Click();
         EXPECT_FALSE(screen->Unloaded());
     }},
    {"LiverFunctionDelete",
     [](ChartInfantGone& t, const auto& gone) {
         auto screen = t.template openLab<frmLFT>("LFTs");
         gone();
         scriptedUi().answer(vbYes);
         screen->cmdDelete_Click();
     }},
    {"DeleteAdmission",
     [](ChartInfantGone&, const auto& gone) {
         frmAdmissionDelete screen;
         screen.Form_Load();
         gone();
         scriptedUi().answer(vbYes);
         screen.cmdDelete_Click();
         EXPECT_NE(screen.result(), int(QDialog::Accepted));
     }},
    {"SignNoteOnTheChart",
     [](ChartInfantGone& t, const auto& gone) {
         QWidget* chart = t.chartWithNote(0);
         gone();
         chart->findChild<QPushButton*>(QStringLiteral("cmdSignNote"))->click();
     }},
    {"SendNoteOnTheChart",
     [](ChartInfantGone& t, const auto& gone) {
         QWidget* chart = t.chartWithNote(1);
         gone();
         chart->findChild<QPushButton*>(QStringLiteral("cmdSendNote"))->click();
     }},
};

TEST_P(ChartInfantGone, TheSaveNamesWhereTheInfantWentAndStoresNothing) {
    const int press = std::get<0>(GetParam());
    const bool merged = std::get<1>(GetParam());
    kPresses[press].run(*this, [this, merged] {
        scriptedUi().reset();
        goneMeanwhile(merged);
    });
    ASSERT_FALSE(scriptedUi().messages.empty());
    EXPECT_EQ(scriptedUi().messages.back().text, merged ? kMerged : kDeleted);
    for (const auto& message : scriptedUi().messages)
        EXPECT_FALSE(message.text.contains(QStringLiteral("Someone else"))) << message.text.toStdString();
    EXPECT_EQ(stored(), storedWhenGone);
}

// The note is signed on a chart whose infant is still there: the check does not stand in the way.
TEST_F(ChartInfantStored, ANoteOnAChartWhoseInfantIsStoredIsSigned) {
    chartWithNote(0)->findChild<QPushButton*>(QStringLiteral("cmdSignNote"))->click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(scalar("select SignedByUserID from PatientNotes where PatientNoteID = 1").toString(),
              QStringLiteral("jdoe"));
}

INSTANTIATE_TEST_SUITE_P(Screens, ChartInfantGone,
                         ::testing::Combine(::testing::Range(0, int(std::size(kPresses))), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return std::string(kPresses[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "MergedAway" : "Deleted");
                         });

} // namespace
} // namespace tavrel

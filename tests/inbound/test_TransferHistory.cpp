/*
 * Checks the text history of a specimen's lab rows, from the report generator to the viewer window
 * that shows it. GenerateReport finds a specimen by session, kind, date, time and patient, and
 * also depends on the current patient and admission held in globals, so SetUp fills those before a
 * report is asked for. ShowLabTransferHistory is used after registerInbound, and the tests that
 * call it end by resetting the viewer hook. Windows, prompts and messages go to a scripted user
 * interface, which the tests read back.
 */
#include "TransferFixture.h"

#include "core/modErrorHandling.h"
#include "inbound/LabTransmissionReport.h"
#include "inbound/frmInterfaceFileViewer.h"
#include "inbound/modInterfaceLabs.h"
#include "inbound/registerInbound.h"
#include "interfaces/LabTransferHistory.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>

namespace tavrel {
namespace {

class TransferHistory : public test::TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        infant(1, QStringLiteral("MRN1"), QStringLiteral("Baker"), QString(), QStringLiteral("A1"));
        // GenerateReport reads these two globals in addition to its arguments; pointing them at an
        // unknown infant or admission gives an error text instead of a report.
        gCurrentPatientID = 1;
        gCurrentAdmitID = 1;
        // One specimen with two fates: hgb is at Reviewed 2, transferred, and hct below at 3,
        // deleted. That is what the onlyTransferred flag separates.
        stage(QStringLiteral("S1"), QStringLiteral("hgb"), QStringLiteral("MRN1"), day, QTime(8, 30), 2,
              QStringLiteral("12.5"), 1);
        stage(QStringLiteral("S1"), QStringLiteral("hct"), QStringLiteral("MRN1"), day, QTime(8, 30), 3,
              QStringLiteral("38"), 1);
        // No where clause: both rows get the same first viewing and comment. The viewing time is
        // kept apart from its date, on the zero date.
        execute(QStringLiteral("update LabData set FirstViewedDate = '2026-03-01', FirstViewedTime = '1899-12-30 "
                               "09:15:00', Comments = 'hemolysed'"));
        // Two supplemental rows for one specimen, differing in the laboratory's name; the report
        // must name both.
        supplemental(QStringLiteral("S1"), 2, 1, QStringLiteral("Old Lab"));
        supplemental(QStringLiteral("S1"), 2, 1, QStringLiteral("Main Lab"));
    }
    // Only the session and the flag vary. Kind, moment and patient are those of S1, so another
    // session is found only if it was staged for the same minute.
    QString report(bool onlyTransferred, const QString& session = QStringLiteral("S1")) {
        return GenerateReport(session, QStringLiteral("CBC"), makeDateTime(day), timeOnZeroDate(QTime(8, 30)), 1,
                              onlyTransferred);
    }
    static long shown(const QString& screen) {
        const std::vector<QString>& screens = test::scriptedUi().shownScreens;
        return long(std::count(screens.begin(), screens.end(), screen));
    }
    // Initialised with the object, so the date is already there when SetUp stages its rows.
    const QDate day{2026, 3, 1};
};

TEST_F(TransferHistory, ReportShowsThePatientTheSpecimenAndItsObservations) {
    const QString text = report(true);
    // Each piece is looked for on its own, so the layout may change freely, and a failure prints
    // the piece that is missing.
    for (const char* part : {"Baker F", "MRN1", "A1", "03/01/2026  08:30", "03/01/2026  09:15:00", "Main Lab",
                             "Old Lab", "Hgb", "12.5", "g/dL", "hemolysed", "MSG-S1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    EXPECT_FALSE(text.contains(QStringLiteral("Hct")));   // deleted, not transferred
    EXPECT_TRUE(report(false).contains(QStringLiteral("Hct")));

    (*settings)[QStringLiteral("CorvantaShowFirstViewedDate")] = QStringLiteral("False");
    // The text with seconds comes from the first viewing alone, since the specimen's own time is
    // printed as 08:30. Its absence therefore shows that the viewing was left out.
    EXPECT_FALSE(report(true).contains(QStringLiteral("09:15:00")));
}

TEST_F(TransferHistory, EntryKeptToTheMinuteFindsASpecimenStagedWithSeconds) {
    // A transferred entry keeps 08:30; the laboratory staged 08:30:40 or midnight.
    stage(QStringLiteral("S2"), QStringLiteral("hgb"), QStringLiteral("MRN1"), day, QTime(8, 30, 40), 2,
          QStringLiteral("13.9"), 1);
    stage(QStringLiteral("S3"), QStringLiteral("hgb"), QStringLiteral("MRN1"), day, QTime(0, 0, 0), 2,
          QStringLiteral("14.1"), 1);
    // The request says 08:30 and the row 08:30:40: seconds are ignored in the match.
    EXPECT_TRUE(report(true, QStringLiteral("S2")).contains(QStringLiteral("13.9")));
    EXPECT_TRUE(GenerateReport(QStringLiteral("S3"), QStringLiteral("CBC"), makeDateTime(day),
                               timeOnZeroDate(QTime(0, 0)), 1, true)
                    .contains(QStringLiteral("14.1")));
    EXPECT_TRUE(GenerateReport(QStringLiteral("S3"), QStringLiteral("CBC"), makeDateTime(day),
                               timeOnZeroDate(QTime(0, 1)), 1, true)
                    .startsWith(QStringLiteral("##ERROR##")));
}

// Needs no fixture: the report object is filled directly and turned into text without a database.
TEST(LabTransmissionReportText, StagedControlCharactersNeverAddALine) {
    LabTransmissionReport report;
    report.SpecimenID = QStringLiteral("S1\r\nInjected");
    // The result carries a line break and so does the comment, but they are treated differently.
    // In the result it is printed as visible <CR><LF>, while the comment is split and its second
    // line gets its own "Comment:" label.
    report.Observations().Add(QStringLiteral("Hgb"), QStringLiteral("13\r\nFake line"), QStringLiteral("g/dL"), {}, {},
                              QStringLiteral("F"), QStringLiteral("ML"), QStringLiteral("MSG1"), {},
                              QStringLiteral("hemolysed\r\nsecond line"));
    const QString text = report.GenerateText();
    // The report's own line end is the separator, so a staged break that came through unchanged
    // would show up as a line beginning with the staged words.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("Injected")));
        EXPECT_FALSE(line.startsWith(QStringLiteral("Fake line")));
    }
    EXPECT_TRUE(text.contains(QStringLiteral("S1<CR><LF>Injected")));
    EXPECT_TRUE(text.contains(QStringLiteral("13<CR><LF>Fake line")));
    // A comment keeps its lines.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n      Comment: second line\r\n")));
}

TEST_F(TransferHistory, MissingDataGivesTheErrorTexts) {
    // The text repeats what was searched for. Date and time appear here without leading zeros,
    // 3/1/2026 and 8:30:00 AM, unlike the padded form in a report.
    EXPECT_EQ(report(true, QStringLiteral("NOPE")),
              QStringLiteral("##ERROR##\r\nCOULD NOT FIND DATA FOR:\r\n\r\nSpecimen ID: NOPE\r\nSpecType CBC\r\n"
                             "LabDate: 3/1/2026\r\nLabTime: 8:30:00 AM\r\nPatientID: 1\r\n"));
    // The infant is still 1 and is found, so the text names the admission.
    gCurrentAdmitID = 5;
    EXPECT_EQ(report(true), QStringLiteral("##ERROR##\r\nCOULD NOT FIND INFANT ADMISSION:5"));
    // The admission is still the unknown 5, yet the infant is what gets reported: the infant is
    // looked up first.
    gCurrentPatientID = 4;
    EXPECT_EQ(report(true), QStringLiteral("##ERROR##\r\nCOULD NOT FIND INFANT:4"));
}

TEST_F(TransferHistory, LabScreensViewTransferHistoryOpensTheViewerWithTheReport) {
    registerInbound();
    QString caption, shownText;
    // The handler runs while the window is being shown. Caption and text are copied out there,
    // because the viewer is not reachable once ShowLabTransferHistory has returned.
    test::scriptedUi().onShow(QStringLiteral("frmInterfaceFileViewer"), [&](QDialog& d) {
        auto& viewer = static_cast<frmInterfaceFileViewer&>(d);
        caption = viewer.windowTitle();
        shownText = viewer.txtMsg->toPlainText();
        viewer.Form_Activate();
        return 0;
    });
    LabTransferHistoryRequest request;
    request.labMomentText = QStringLiteral("03/01/2026 08:30");
    request.viewerCaption = QStringLiteral("Lab Text for CBC 03/01/2026 08:30");
    // Character 182, the pilcrow sign, separates prior specimen IDs in the stored text. "A", the
    // sign and "B" come out as "A, B" in the message checked below.
    request.priorSpecimenNote = ShowPriorSpecimenNote(QStringLiteral("A") + QChar(182) + QStringLiteral("B"));
    request.sessionNumber = QStringLiteral("S1");
    request.labKind = QStringLiteral("CBC");
    request.labDate = makeDateTime(day);
    request.labTime = timeOnZeroDate(QTime(8, 30));
    request.patientID = 1;
    EXPECT_TRUE(ShowLabTransferHistory(request));
    EXPECT_EQ(caption, QStringLiteral("Lab Text for CBC 03/01/2026 08:30"));
    EXPECT_TRUE(shownText.contains(QStringLiteral("12.5")));
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Partial Transmission History"));
    EXPECT_TRUE(test::scriptedUi().messages[0].text.contains(
        QStringLiteral("The prior Specimen ID(s) are: A, B.   Use the Transfer Labs Results screen")));
    // The hook is global and would outlive this test, so it is emptied again.
    setLabTransferHistoryViewer({});
}

// With the server gone the history cannot be read: the user is told so, and no
// empty "Lab Text" window follows that would read as "nothing was transferred".
TEST_F(TransferHistory, WithTheServerGoneTheUserIsToldAndNoEmptyHistoryIsShown) {
    registerInbound();
    test::SwitchableServer server;
    // The connection is reopened through the switchable server; otherwise stopping that server
    // would not touch it.
    cn().Close();
    cn().Open(server.params(mDatabase));
    for (const char* kind : {"CBC", "Liver Function Test"}) {
        SCOPED_TRACE(kind);
        // Forgets the windows and messages of the previous round, so the counts below belong to
        // this kind only.
        test::scriptedUi().reset();
        LabTransferHistoryRequest request;
        request.labMomentText = QStringLiteral("03/01/2026 08:30");
        request.viewerCaption = QStringLiteral("Lab Text for CBC 03/01/2026 08:30");
        request.sessionNumber = QStringLiteral("S1");
        request.labKind = QString::fromLatin1(kind);
        request.labDate = makeDateTime(day);
        request.labTime = timeOnZeroDate(QTime(8, 30));
        request.patientID = 1;
        server.stop(mDatabase);
        // As the lab screen's button runs it, inside the guard of its press.
        RunGuarded(QStringLiteral("frmCBC"), QStringLiteral("cmdLabText_Click"),
                   [&] { ShowLabTransferHistory(request); });
        // Started again before the checks: a failing ASSERT leaves the test at once and would
        // otherwise leave the server stopped.
        server.start();
        EXPECT_EQ(shown(QStringLiteral("frmInterfaceFileViewer")), 0);
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(test::scriptedUi().messages[0].text.endsWith(
            QStringLiteral("Please try again when the database server is available.")))
            << test::scriptedUi().messages[0].text.toStdString();
        // The stop broke the open connection, so the next round, or the final request after the
        // loop, needs a new one.
        cn().Close();
        cn().Open(server.params(mDatabase));
    }
    // Back, the history shows.
    test::scriptedUi().reset();
    // Moment text, caption and prior note are left out this time: the history shows without them.
    LabTransferHistoryRequest request;
    request.sessionNumber = QStringLiteral("S1");
    request.labKind = QStringLiteral("CBC");
    request.labDate = makeDateTime(day);
    request.labTime = timeOnZeroDate(QTime(8, 30));
    request.patientID = 1;
    EXPECT_TRUE(ShowLabTransferHistory(request));
    EXPECT_EQ(shown(QStringLiteral("frmInterfaceFileViewer")), 1);
    setLabTransferHistoryViewer({});
}

TEST_F(TransferHistory, ViewerFindStepsThroughMatchesAndWraps) {
    frmInterfaceFileViewer viewer;
    // The words start at 0, 5, 8 and 11, which are the positions expected below.
    viewer.txtMsg->setPlainText(QStringLiteral("aaaa Bx bx BX"));
    // The answer is queued first because the click itself asks for the search text. The start of
    // the selection then tells which match was taken.
    const auto find = [&](const char* what) {
        test::scriptedUi().answerInput(QString::fromUtf8(what));
        viewer.cmdFind_Click();
        return viewer.txtMsg->textCursor().selectionStart();
    };
    EXPECT_EQ(find("aa"), 0);
    // The search goes on from the end of the last match, so it finds 2 and not the overlapping
    // "aa" at 1.
    EXPECT_EQ(find("aa"), 2);
    // A new search text also continues from the current place, and letter case is ignored: "bx"
    // finds "Bx".
    EXPECT_EQ(find("bx"), 5);
    EXPECT_EQ(find("bx"), 8);
    EXPECT_EQ(find("bx"), 11);
    EXPECT_EQ(find("bx"), 5);   // wraps to the top
    EXPECT_EQ(find("zz"), 5);   // not found: the selection stays
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("Search text not found."));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Error Message"));

    viewer.Form_Load();
    // isVisible() would be false even for a button left alone, because the viewer is never shown
    // here; isHidden() tells that this one was hidden on purpose.
    EXPECT_TRUE(viewer.cmdFind->isHidden());
    EXPECT_EQ(viewer.btnOK->text(), QStringLiteral("Close"));
}

} // namespace
} // namespace tavrel

/*
 * Tests the average daily census from the calculation up to the printed page. The range check and
 * the average's text are tested as plain functions, while the other tests run against a database
 * loaded with a small two-site fixture. Those either call the calculation directly or drive the
 * report window as a user would: set both dates, press Start, then open the graph or print.
 * Dialogs are answered by a script that has to be prepared before the click that opens them, and
 * printed output is checked by reading the text back out of a PDF.
 */
#include "support/FakeSettings.h"
#include "PlainPdfText.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"
#include "support/WorkstationZone.h"

#include "core/Globals.h"
#include "data/DE1.h"
#include "core/NullableDateBox.h"
#include "reports/rptAvgDailyCensus.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTemporaryDir>

using namespace tavrel;

namespace {

// Site A from 2024-03-01: Adams in the NICU from the 1st (open), Baker from
// the 2nd to the 3rd then in the step-down unit from the 3rd (one infant on
// the 3rd), Clark in the NICU on the 4th only, Dunn only in a department that
// is not one of the unit's services, and site B's infant.
const char* const kFixture[] = {
    "insert into Departments (OrgID, DepartmentID, DeptName, OurService) values ('A','NICU','Neonatal ICU',1),"
    " ('A','STEP','Step-down',1), ('A','PEDS','Pediatrics',0), ('B','NICU','B unit',1)",
    "insert into Infants (OrgID, PatientID, LastName) values ('A',1,'Adams'), ('A',2,'Baker'), ('A',3,'Clark'), ('A',4,'Dunn'),"
    " ('B',1,'Other')",
    "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate) values ('A',11,1,'2024-03-01'), ('A',12,2,'2024-03-02'),"
    " ('A',13,3,'2024-03-04'), ('A',14,4,'2024-03-01'), ('B',21,1,'2024-03-01'), ('A',15,3,'2024-02-01')",
    "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate) values ('A',13,3,'2024-03-04'),"
    " ('A',15,3,'2024-02-03')",
    "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, DateStarted,"
    " TimeStarted, DateEnded, TimeEnded) values"
    " ('A',1,1,11,'NICU','2024-03-01','1899-12-30 15:00',null,null),"
    " ('A',2,2,12,'NICU','2024-03-02','1899-12-30 08:00','2024-03-03','1899-12-30 09:00'),"
    " ('A',3,2,12,'STEP','2024-03-03','1899-12-30 09:00',null,null),"
    " ('A',4,3,13,'NICU','2024-03-04','1899-12-30 16:00','2024-03-04','1899-12-30 18:00'),"
    " ('A',5,4,14,'PEDS','2024-03-01','1899-12-30 08:00',null,null),"
    " ('B',6,1,21,'NICU','2024-03-01','1899-12-30 08:00',null,null)",
};

// Loads the fixture rows anew for each test and makes site A the current one, so site B's infant,
// who has the same PatientID and department code as Adams, must stay out of every figure.
class CensusTest : public test::DbTest {
protected:
    // The base SetUp runs first because the inserts below go through the test database. The rows
    // go in by array order: departments and infants, then admissions and discharges, then stays.
    void SetUp() override {
        DbTest::SetUp();
        test::installFakeSettings();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("jdoe");
        for (const char* sql : kFixture) execute(QString::fromLatin1(sql));
    }
    // The day the fixture's stays begin. Day offsets match list positions, so first.addDays(3) is
    // 03/04 and its census is entry 3.
    const QDate first{2024, 3, 1};
};

// The checks run in order: a missing start is reported before a missing end, and both before the
// dates are compared. The limit is looser than a calendar year: from 2024-03-01 an end 367 days
// later, 2025-03-03, still passes and one day more is refused. A single-day range is valid.
TEST(CensusRange, AtMostAboutAYear) {
    const QDate start(2024, 3, 1);
    // An empty refusal means that the range is accepted.
    struct Case {
        std::optional<QDate> start, end;
        const char* refusal;
    } cases[] = {
        {std::nullopt, std::nullopt, "Start date must be entered."},
        {start, std::nullopt, "End date must be entered."},
        {start, start.addDays(-1), "Date ended cannot be earlier than date started."},
        {start, start.addDays(367), ""},
        {start, start.addDays(368), "Date range cannot be greater than one year."},
        {start, start, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(censusRangeRefusal(c.start, c.end), QLatin1String(c.refusal)) << c.refusal;
}

// Trailing zeros and a leading zero are dropped but the point stays, so 12 becomes "12.", 7/3
// becomes "2.33" and 0.5 becomes ".5". Label checks further down rely on this form.
TEST(CensusAverage, ShowsAtMostTwoDecimalsAndAlwaysThePoint) {
    EXPECT_EQ(censusAverageText(12), QStringLiteral("12."));
    EXPECT_EQ(censusAverageText(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(censusAverageText(7.0 / 3), QStringLiteral("2.33"));
    EXPECT_EQ(censusAverageText(0.5), QStringLiteral(".5"));
}

// Covers 03/01 to 03/05 with both ends included, which gives five days.
TEST_F(CensusTest, EachDayCountsTheInfantsInTheUnitsServices) {
    const CensusFigures f = calculateCensus(first, first.addDays(4));
    std::vector<double> census;
    for (const CensusDay& d : f.days) census.push_back(d.census);
    // Baker counts once on the 3rd though two stays touch it; Clark counts on the 4th; Dunn never.
    EXPECT_EQ(census, (std::vector<double>{1, 2, 2, 3, 2}));
    EXPECT_EQ(f.days.front().date, first);
    EXPECT_EQ(f.minimum, 1);
    EXPECT_EQ(f.minimumDay, first);
    EXPECT_EQ(f.maximum, 3);
    EXPECT_EQ(f.maximumDay, first.addDays(3));
    // (1 + 2 + 2 + 3 + 2) / 5 = 2.
    EXPECT_DOUBLE_EQ(f.average, 2);
    // Admissions are counted by hospital stay, not by department, so Dunn's counts here although
    // Dunn never enters the census. Clark's February stay lies before the range, which leaves
    // stays 11, 12, 13 and 14, and only the 03/04 discharge.
    EXPECT_EQ(f.admissions, 4) << "hospital stays admitted in the range, site A";
    EXPECT_EQ(f.discharges, 1);
    // Ties keep the earliest day.
    const CensusFigures ties = calculateCensus(first.addDays(1), first.addDays(4));
    // The census from 03/02 on is 2, 2, 3, 2, so the minimum of 2 falls on three days and 03/02 is
    // reported.
    EXPECT_EQ(ties.minimumDay, first.addDays(1));
}

// Follows one window through a refused range, a good range, the graph with its printout, and a
// changed date. The graph button is enabled only while figures for the current dates are shown.
TEST_F(CensusTest, StartFillsTheFiguresAndTheGraphDrawsThem) {
    rptAvgDailyCensus screen;
    screen.Form_Load();
    EXPECT_FALSE(screen.cmdGraph->isEnabled());
    screen.dtDateStarted->setDate(first);
    screen.dtDateEnded->setDate(first.addDays(368));
    screen.cmdStart_Click();
    // An assertion that stops the test, since the next line reads messages[0].
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("Date range cannot be greater than one year."));

    screen.dtDateEnded->setDate(first.addDays(3));
    screen.cmdStart_Click();
    // The start and end labels hold the census on the first and last day, not the dates.
    EXPECT_EQ(screen.lblStart->text(), QStringLiteral("1"));
    EXPECT_EQ(screen.lblEnd->text(), QStringLiteral("3"));
    EXPECT_EQ(screen.lblMin->text(), QStringLiteral("1 on 03/01/24"));
    EXPECT_EQ(screen.lblMax->text(), QStringLiteral("3 on 03/04/24"));
    // (1 + 2 + 2 + 3) / 4 = 2, written with its point.
    EXPECT_EQ(screen.lblAvg->text(), QStringLiteral("2."));
    EXPECT_TRUE(screen.cmdGraph->isEnabled());
    EXPECT_EQ(screen.rstDays.size(), 4u);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("graph.pdf"));
    bool shown = false;
    // Registered before cmdGraph_Click, which runs it when the dialog is shown. It captures locals
    // by reference, so they must outlive that click.
    test::scriptedUi().onShow(QStringLiteral("frmCensusGraph"), [&](QDialog& dialog) {
        auto& graph = static_cast<frmCensusGraph&>(dialog);
        shown = true;
        EXPECT_EQ(graph.windowTitle(), QStringLiteral("Daily Census Graph"));
        auto* series = static_cast<QLineSeries*>(graph.pego1->chart()->series().front());
        EXPECT_EQ(series->count(), 4);
        EXPECT_EQ(series->at(3).y(), 3);
        EXPECT_EQ(series->name(), QStringLiteral("Census"));
        // The button names the mode the next click switches to: "Gray" while the graph is in
        // colour, "Color" while it is gray.
        EXPECT_EQ(graph.cmdColor->text(), QStringLiteral("Gray"));
        graph.cmdColor_Click();
        EXPECT_TRUE(graph.isGray());
        EXPECT_EQ(graph.cmdColor->text(), QStringLiteral("Color"));
        graph.cmdColor_Click();
        EXPECT_FALSE(graph.isGray());
        test::scriptedUi().answerPrinter(pdf);
        graph.cmdPrint_Click();
        // The graph was in colour before printing, so this shows that printing switches it to gray
        // and leaves it there.
        EXPECT_TRUE(graph.isGray());
        EXPECT_EQ(graph.cmdColor->text(), QStringLiteral("Color"));
        return int(QDialog::Accepted);
    });
    screen.cmdGraph_Click();
    // Without this flag the checks inside the handler could be passed over unnoticed if the dialog
    // never opened.
    EXPECT_TRUE(shown);
    const QString text = test::plainPdfText(pdf);
    for (const char* drawn : {"Daily Census", "03/01/24 - 03/04/24"})
        EXPECT_TRUE(text.contains(QLatin1String(drawn))) << drawn << "\n" << text.toStdString();

    // A new date clears the figures and the graph must wait for a new Start.
    screen.dtDateEnded->setDate(first.addDays(2));
    EXPECT_TRUE(screen.lblAvg->text().isEmpty());
    EXPECT_FALSE(screen.cmdGraph->isEnabled());
}

// In a unit west of UTC, on a workstation left on UTC, each day of the graph
// stands under its own date: 03/01 to 03/05, neither a day before nor after.
TEST_F(CensusTest, InNewYorkTheGraphsDaysRunUnderTheirOwnDates) {
    // The zone setting is stored and the workstation zone changed before the connection is closed
    // and opened again, so the new connection starts with both in place.
    execute("insert into Settings (Setting, CurrentValue) values ('UnitTimeZone', 'America/New_York')");
    // Must stay a named local: an unnamed temporary would be destroyed at the end of this
    // statement.
    test::WorkstationZone utc("UTC");
    DE1().reset();
    cn().Close();
    cn().Open(test::serverParams(mDatabase));
    rptAvgDailyCensus screen;
    screen.Form_Load();
    screen.dtDateStarted->setDate(first);
    screen.dtDateEnded->setDate(first.addDays(4));
    screen.cmdStart_Click();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("graph.pdf"));
    test::scriptedUi().onShow(QStringLiteral("frmCensusGraph"), [&](QDialog& dialog) {
        auto& graph = static_cast<frmCensusGraph&>(dialog);
        auto* series = static_cast<QLineSeries*>(graph.pego1->chart()->series().front());
        auto* axis = static_cast<QDateTimeAxis*>(graph.pego1->chart()->axes(Qt::Horizontal).front());
        EXPECT_EQ(axis->min().date(), first);
        EXPECT_EQ(axis->max().date(), first.addDays(4));
        // The axis writes its moments on local time; each point stands on its own day.
        for (int i = 0; i < series->count(); ++i)
            EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(series->at(i).x())).date(), first.addDays(i));
        // The highest day (03/04) is drawn over 03/04.
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(series->at(3).x())).date(), QDate(2024, 3, 4));
        EXPECT_EQ(series->at(3).y(), 3);
        graph.resize(900, 600);
        test::scriptedUi().answerPrinter(pdf);
        graph.cmdPrint_Click();
        return int(QDialog::Accepted);
    });
    screen.cmdGraph_Click();
    const QString text = test::plainPdfText(pdf);
    for (const char* drawn : {"03/01/24", "03/05/24"})
        EXPECT_TRUE(text.contains(QLatin1String(drawn))) << drawn << "\n" << text.toStdString();
    // The days just outside the range must not appear as labels, which is where a shift of some
    // hours would show up.
    EXPECT_FALSE(text.contains(QLatin1String("02/29/24"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("03/06/24"))) << text.toStdString();
}

// Without a default printer the print button has to fall back on the print dialog; with one, that
// path is not taken, so the test is skipped.
TEST_F(CensusTest, PrintScreenWithoutADefaultPrinterOffersThePrintDialog) {
    if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this workstation has a default printer";
    rptAvgDailyCensus screen;
    screen.Form_Load();
    // Printed as it shows on the screen.
    screen.show();
    screen.dtDateStarted->setDate(first);
    screen.dtDateEnded->setDate(first.addDays(3));
    screen.cmdStart_Click();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("census.pdf"));
    // Scripts an answer for the first dialog only; the second click below finds none and counts as
    // cancelled.
    test::scriptedUi().answerPrinter(pdf);
    screen.cmdPrint_Click();
    EXPECT_EQ(test::scriptedUi().printDialogs, 1);
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    // The window is drawn, not pictured: its figures are the PDF's text.
    const QString text = test::plainPdfText(pdf).simplified();
    for (const char* shown : {"Census Statistics", "Average Daily Census:", "2.", "1 on 03/01/24", "3 on 03/04/24"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << "\n" << text.toStdString();

    // Cancelling the dialog prints nothing and says nothing.
    screen.cmdPrint_Click();
    // The counter runs on from the first click, so 2 means that the dialog was offered again.
    EXPECT_EQ(test::scriptedUi().printDialogs, 2);
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

} // namespace

/*
 * Tests the patient chart window against database rows and real widgets: what it shows, where it
 * opens, which buttons it offers and when it closes. The current patient and the chart window are
 * reached through static members, so the short-lived PatientContext and PatientChartLauncher
 * objects all work on one shared state. A test opens an infant, asks for the chart as of a date,
 * then reads the window that chartWindow() returns. Where button clicks matter, a screen opener
 * set by the test stands in for opening screens and notes the patient and stay held in the
 * globals.
 */
#include "host/PatientContext.h"

#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "data/RuntimeError.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>

namespace tavrel {
namespace {

const QString kCaller = QStringLiteral("frmInitialEntry.Load_Patient_Info");

class PatientChartTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("NICU1");
        // The open patient and chart outlive a single test, so each test starts by dropping
        // whatever an earlier one left.
        PatientContext().ClosePatient();
        // Patient ids repeat across sites; the chart shows the site's own infant.
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, FirstName, LastName) values "
                               "('AAA', 7, 'X999', 'Wrong', 'Site'), ('NICU1', 7, 'M100', 'Baby', 'Doe'), "
                               "('NICU1', 9, 'M900', 'Baby', 'Roe')"));
    }
    void TearDown() override {
        PatientContext().ClosePatient();
        // A closed chart can still wait for its deferred deletion, and no event loop runs here to
        // carry it out. Sending those events now destroys the widget before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DbTest::TearDown();
    }

    // Closes before it opens, so even the infant already open starts again without a chart. A test
    // that needs the chart kept must call OpenPatient directly.
    static void open(std::int32_t patientId) {
        PatientContext context;
        context.ClosePatient();
        context.OpenPatient(patientId, kCaller);
    }
    // Collects label texts at any depth of the chart; button captions are not among them. A chart
    // must be open, since the window pointer is used unchecked.
    static QStringList chartTexts() {
        QStringList texts;
        for (const QLabel* label : PatientChartLauncher::chartWindow()->findChildren<QLabel*>()) texts << label->text();
        return texts;
    }
};

TEST_F(PatientChartTest, TheChartShowsTheOpenedInfantAsOfTheWorkingDate) {
    open(7);
    EXPECT_EQ(PatientContext::currentPatientID(), 7);
    EXPECT_EQ(PatientContext::openedBy(), kCaller);

    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_TRUE(chart);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->windowTitle(), QStringLiteral("Patient Chart - Baby Doe"));
    EXPECT_TRUE(chartTexts().contains(QStringLiteral("M100")));
    EXPECT_TRUE(chartTexts().contains(QStringLiteral("Clinical data")));
    EXPECT_FALSE(PatientChartLauncher::chartOpenedForNotes());
    // A window of its own keeps the program running; it takes the input even
    // above a modal screen such as the patient list.
    EXPECT_TRUE(chart->isWindow());
    EXPECT_EQ(chart->windowModality(), Qt::ApplicationModal);
}

TEST_F(PatientChartTest, TheChartOpensCentredOnTheActiveWindowAndOnScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget list;
    // The list spans right-150 to right-11 and bottom-100 to bottom-11, so its centre lies about
    // 80 pixels from the right edge and 55 from the bottom. A chart wider than some 160 pixels
    // centred there would run off the screen and has to be moved back inside.
    list.setGeometry(area.right() - 150, area.bottom() - 100, 140, 90);   // near the screen's corner
    list.show();
    // Showing a window need not make it active at once, and the chart is placed by the active
    // window.
    QApplication::setActiveWindow(&list);
    open(7);
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    QWidget* chart = PatientChartLauncher::chartWindow();
    ASSERT_TRUE(chart);
    // The frame geometry takes in the title bar and borders, so these must be on the screen too.
    EXPECT_TRUE(area.contains(chart->frameGeometry()));

    // Half of 140 by 90 is 70 by 45, which puts the list's centre on the screen's centre, where
    // centring the chart should need no shift.
    list.move(area.center() - QPoint(70, 45));
    open(9);
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    chart = PatientChartLauncher::chartWindow();
    ASSERT_TRUE(chart);
    // The sum of the horizontal and vertical distances may reach 2 pixels, which leaves room for
    // rounding when odd sizes are halved.
    EXPECT_LE((chart->frameGeometry().center() - list.frameGeometry().center()).manhattanLength(), 2);
}

TEST_F(PatientChartTest, TheChartForNotesIsTheSameChartOpenedOnTheNotes) {
    open(7);
    PatientChartLauncher().ShowPatientChartForNotes(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    ASSERT_TRUE(PatientChartLauncher::chartWindow());
    EXPECT_TRUE(PatientChartLauncher::chartOpenedForNotes());
    EXPECT_TRUE(chartTexts().contains(QStringLiteral("Notes")));
    EXPECT_TRUE(chartTexts().contains(QStringLiteral("M100")));
}

TEST_F(PatientChartTest, OnlyTheCurrentPatientsChartStaysOpen) {
    const QDateTime day(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
    open(7);
    PatientChartLauncher().ShowPatientChart(day);
    // QPointer turns null when the widget is destroyed, so the test can tell a closed chart from a
    // deleted one.
    QPointer<QWidget> first = PatientChartLauncher::chartWindow();

    // Opening the next infant closes the first one's chart before its own opens.
    open(9);
    // The launcher forgets the chart at once, while the widget itself lives on hidden until its
    // deletion is processed.
    EXPECT_FALSE(PatientChartLauncher::chartWindow());
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
    PatientChartLauncher().ShowPatientChart(day);
    EXPECT_EQ(PatientChartLauncher::chartWindow()->windowTitle(), QStringLiteral("Patient Chart - Baby Roe"));

    // Opening the same infant again keeps its chart; closing the patient closes it.
    PatientContext().OpenPatient(9, kCaller);
    // The call above goes straight to OpenPatient, because open() would have closed the chart
    // first.
    EXPECT_TRUE(PatientChartLauncher::chartWindow());
    PatientContext().ClosePatient();
    EXPECT_FALSE(PatientChartLauncher::chartWindow());
    EXPECT_EQ(PatientContext::currentPatientID(), 0);
}

TEST_F(PatientChartTest, TheChartOpensThePatientsScreensThatExistOnTheStayOfItsDate) {
    // Two stays of infant 7, and another site's stay that must never be taken.
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('NICU1', 31, 7, '2024-01-01', '1899-12-30 08:00'), "
                           "('NICU1', 32, 7, '2024-03-01', '1899-12-30 09:00'), "
                           "('AAA', 33, 7, '2024-03-04', '1899-12-30 09:00')"));
    // Stay 31 now runs from 1 to 20 January and stay 32 is open from 1 March. The other site's
    // stay 33 begins on 4 March, so a choice of the latest admission that ignored OrgID would
    // wrongly give 33 for 5 March.
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                           "values ('NICU1', 31, 7, '2024-01-20', '1899-12-30 10:00')"));
    for (const char* name : {"frmCBC", "frmBili", "frmReminders"})
        RegisterScreen(QString::fromLatin1(name), [] { return std::make_unique<QDialog>(); });
    // What the globals held at the moment of a click; the opener itself is handed only the
    // screen's name.
    struct Opened {
        QString screen;
        std::int32_t patient;
        double admit;
    };
    std::vector<Opened> opened;
    PatientChartLauncher::setScreenOpener(
        [&](const QString& name) { opened.push_back({name, gCurrentPatientID, gCurrentAdmitID}); });
    // Looks up the chart afresh on each call, so it stays valid when the chart is replaced. The
    // result is null for a screen that is not offered.
    const auto button = [](const char* screen) {
        return PatientChartLauncher::chartWindow()->findChild<QPushButton*>(QStringLiteral("cmd") +
                                                                            QString::fromLatin1(screen));
    };

    // Cleared so that the 7 recorded later cannot be a leftover from earlier.
    gCurrentPatientID = 0;
    open(7);
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    // Offered: the screens a subsystem provides, with their captions; the rest are not.
    ASSERT_TRUE(button("frmCBC"));
    EXPECT_EQ(button("frmCBC")->text(), QStringLiteral("CBC"));
    ASSERT_TRUE(button("frmReminders"));
    EXPECT_EQ(button("frmReminders")->text(), QStringLiteral("Reminders"));
    EXPECT_FALSE(button("frmBloodGas"));
    EXPECT_FALSE(button("frmInfantProblems"));

    button("frmCBC")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].screen, QStringLiteral("frmCBC"));
    EXPECT_EQ(opened[0].patient, 7);
    EXPECT_EQ(opened[0].admit, 32);   // the stay open on the chart's date

    // As of a day of the earlier stay, that stay's results are shown.
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 1, 10), QTime(0, 0), Qt::UTC));
    // 10 January falls within stay 31, although the patient was not reopened and stay 32 was the
    // one used before.
    button("frmBili")->click();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].admit, 31);

    // A chart of an infant without a stay still opens the screens, on no stay.
    open(9);
    PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    button("frmReminders")->click();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2].patient, 9);
    // The last click left 31 in the global, so 0 shows that it is reset and not merely left alone.
    EXPECT_EQ(opened[2].admit, 0);

    // The opener refers to the local vector, so it must be gone before the test returns.
    PatientChartLauncher::setScreenOpener({});
    for (const char* name : {"frmCBC", "frmBili", "frmReminders"}) UnregisterScreen(QString::fromLatin1(name));
}

TEST_F(PatientChartTest, TheChartsButtonsKeepTheirPlacesAndOnlyThoseThatApplyAreEnabled) {
    // With every chart screen registered, each entry should have a button, and the places of all
    // of them can be compared.
    for (const ChartScreen& entry : PatientChartLauncher::chartScreens())
        RegisterScreen(QString::fromLatin1(entry.screenName), [] { return std::make_unique<QDialog>(); });
    PatientChartLauncher::setScreenOpener([](const QString&) {});
    // The buttons that work on an existing admission; Admit is checked apart because it follows
    // the opposite rule while a stay is open.
    const QStringList admission{"cmdfrmAdmissionChange", "cmdfrmAdmissionUpdate", "cmdfrmDepartmentStays",
                                "cmdfrmHospitalDischarge", "cmdfrmAdmissionDelete"};
    // Each button's caption, place and whether it is offered, in the chart of infant 7 now.
    const auto buttons = [] {
        QWidget* chart = PatientChartLauncher::chartWindow();
        // Forces pending layout work now, as the positions read below could otherwise be out of
        // date.
        chart->layout()->activate();
        std::map<QString, std::pair<QRect, bool>> shown;
        for (const ChartScreen& entry : PatientChartLauncher::chartScreens()) {
            const QString name = QStringLiteral("cmd") + QString::fromLatin1(entry.screenName);
            auto* button = chart->findChild<QPushButton*>(name);
            // ASSERT_ macros need a function returning void, so a missing button is reported here
            // and left out of the map; at() then throws for its name.
            EXPECT_TRUE(button && button->isVisible()) << name.toStdString();
            // Positions are relative to the chart, so where the window itself opens does not
            // affect the comparison.
            if (button) shown[name] = {QRect(button->mapTo(chart, QPoint()), button->size()), button->isEnabled()};
        }
        return shown;
    };
    // Reopening the infant discards the previous chart, so each call builds one from the rows
    // inserted by then.
    const auto chart = [&] {
        open(7);
        PatientChartLauncher().ShowPatientChart(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
        return buttons();
    };

    // Never admitted: Admit only.
    const auto unadmitted = chart();
    EXPECT_TRUE(unadmitted.at(QStringLiteral("cmdfrmHospitalAdmit")).second);
    for (const QString& name : admission) EXPECT_FALSE(unadmitted.at(name).second) << name.toStdString();
    // Admitted: everything but Admit.
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('NICU1', 31, 7, '2024-03-01', '1899-12-30 08:00')"));
    const auto admitted = chart();
    EXPECT_FALSE(admitted.at(QStringLiteral("cmdfrmHospitalAdmit")).second);
    for (const QString& name : admission) EXPECT_TRUE(admitted.at(name).second) << name.toStdString();
    // Discharged: Admit again, and the discharged admission can still be changed or deleted.
    execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) "
                           "values ('NICU1', 31, 7, '2024-03-04', '1899-12-30 10:00')"));
    const auto discharged = chart();
    // The discharge on 4 March precedes the chart's date of 5 March, so no stay is open and Admit
    // applies again.
    EXPECT_TRUE(discharged.at(QStringLiteral("cmdfrmHospitalAdmit")).second);
    for (const QString& name : admission) EXPECT_TRUE(discharged.at(name).second) << name.toStdString();

    // Position and size must both match. Comparing the admitted chart with the other two is enough
    // to make all three agree.
    for (const auto& [name, place] : admitted) {
        EXPECT_EQ(place.first, unadmitted.at(name).first) << name.toStdString();
        EXPECT_EQ(place.first, discharged.at(name).first) << name.toStdString();
    }
    PatientChartLauncher::setScreenOpener({});
}

TEST_F(PatientChartTest, ThereIsNoChartWithoutAPatient) {
    // Gives the error number a call throws, or 0 when it goes through. The 0L keeps both returns
    // of one type, as the lambda's deduced return type requires; other exceptions pass on and fail
    // the test.
    const auto numberOf = [](auto&& call) {
        try {
            call();
        } catch (const RuntimeError& e) {
            return e.number();
        }
        return 0L;
    };
    // 0 stands for no patient, so it cannot be opened, and the chart calls below still run without
    // one.
    EXPECT_EQ(numberOf([] { PatientContext().OpenPatient(0, kCaller); }), err::InvalidProcedureCall);
    EXPECT_EQ(numberOf([] { PatientChartLauncher().ShowPatientChart(QDateTime()); }), err::InvalidProcedureCall);
    EXPECT_EQ(numberOf([] { PatientChartLauncher().ShowPatientChartForNotes(QDateTime()); }), err::InvalidProcedureCall);
    EXPECT_FALSE(PatientChartLauncher::chartWindow());
}

} // namespace
} // namespace tavrel

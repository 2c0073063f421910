// Every box that takes a date keeps one range, 01/01/1900 to 12/31/2099, and
// never moves a typed year; a working date outside it ends nothing.
#include "ProgramScreens.h"

#include "core/DateBox.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ScreenRegistry.h"
#include "core/SiteSettings.h"
#include "core/frmDateSelect.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "host/PatientContext.h"
#include "labs/DataMomentBox.h"
#include "labs/frmCBC.h"
#include "labs/frmLFT.h"
#include "outbound/frmFlowsheetEntry.h"
#include "outbound/frmInterfaceLog.h"
#include "patients/frmInfantFindID.h"
#include "patients/frmNotesReview.h"
#include "records/AdmissionScreens.h"
#include "reports/rptAvgDailyCensus.h"
#include "reports/rptInfantClassification.h"
#include "reports/rptInfantCodes.h"
#include "reports/rptPatientDispo.h"
#include "reports/rptReportScreens.h"
#include "reports/rptSignout.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tavrel {
namespace {

using test::scriptedUi;

// What a box made of a typed text: the date it holds (invalid when refused),
// the text it then shows, and what the user was told.
struct Typed {
    QDate date;
    QString shown;
    QString told;
};

// Joins the texts shown since the last clear with a bar. An empty result means nothing was said,
// and a comparison with one full sentence also fails when a second message was shown. Callers
// clear scriptedUi().messages before a step, or texts of earlier steps are counted again.
QString told() {
    QStringList texts;
    for (const auto& m : scriptedUi().messages) texts << m.text;
    return texts.join(u'|');
}

// QLineEdit::setText does not emit editingFinished, so the signal is emitted by hand to make the
// box read its text as it would when the user leaves it. The results are read only after that.
Typed typeInto(NullableDateBox* box, const QString& text) {
    box->lineEdit()->setText(text);
    emit box->lineEdit()->editingFinished();
    // A refused text is turned into an invalid QDate, whatever date() would give at that moment,
    // so that the caller can compare one value for both outcomes.
    return {box->hasInvalidText() ? QDate() : box->date(), box->lineEdit()->text(), told()};
}

// This kind of box is asked for no refusal flag: date() is taken as it stands, so a refused text
// passes the range test only if the box then holds an invalid date.
Typed typeInto(DateBox* box, const QString& text) {
    box->lineEdit()->setText(text);
    emit box->lineEdit()->editingFinished();
    return {box->date(), box->text(), told()};
}

// A lab screen's box tells its refusal when the screen saves.
Typed typeInto(DataMomentBox* box, const QString& text) {
    // No signal is emitted and no shown message is read here. Refusal() is called directly and its
    // text takes the place of the message, with an empty text meaning the date was taken.
    box->setText(text);
    const QString refusal = box->Refusal(QString());
    // Value() is read only when there was no refusal; otherwise the invalid date stands for it, as
    // in the overload for NullableDateBox.
    return {refusal.isEmpty() ? box->Value().toDateTime().date() : QDate(), box->text(), refusal};
}

class DateBoxRangeTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Saved before a test can call registerProgramScreens, so that TearDown can put back the
        // registrations as they were and later tests do not see the program's screens.
        mRegistrations = SaveScreenRegistrations();
        test::FakeInterop::install().accessLevel = 4;
        test::installFakeSettings();
        gOrgID = QStringLiteral("A");
        gUserID = QStringLiteral("JD");
        gReadmitMode = false;
        scriptedUi().reset();
    }
    // The patient is closed and the registrations put back while the database of the base fixture
    // is still there; DbTest::TearDown comes last, as DbTest::SetUp came first.
    void TearDown() override {
        PatientContext().ClosePatient();
        RestoreScreenRegistrations(mRegistrations);
        scriptedUi().reset();
        // The flowsheet test leaves dates such as 01/01/2100 in this global. A default QDateTime
        // is invalid, so no working date is carried into the next test.
        gCurrentDate = QDateTime();
        gFlowsheetStartTime = QDateTime();
        DbTest::TearDown();
    }

    ScreenRegistrations mRegistrations;
};

// Runs 27 boxes through five typed texts, 135 cases, by way of one function type. The infant
// finder, the interface log and the workload times are driven differently and so are checked
// apart, further down.
TEST_F(DateBoxRangeTest, EveryDateBoxKeepsOneRangeAndNeverMovesATypedYear) {
    // The screens stay alive to the end of the test because the functions in the table below hold
    // bare pointers to their boxes.
    frmDateSelect workingDate;
    rptSignout signout;
    rptWorkload workload;
    rptLogins logins;
    rptReminders reminders;
    rptAvgDailyCensus census;
    rptPatientDispo dispositions;
    rptInfantCodes infantCodes(SelectionKind::Problems);
    rptInfantClassification classifications;
    frmNotesReview patientList;
    frmCBC cbc;
    frmLFT lft;
    frmFlowsheetEntry flowsheet;
    frmHospitalAdmit admit;
    frmAdmissionChange change;
    frmHospitalDischarge discharge;
    frmDepartmentStays stays;

    using Box = std::function<Typed(const QString&)>;
    // The parameter type of each of these three lambdas picks the matching typeInto overload. The
    // box pointer is captured by value, so the returned function outlives the call that made it,
    // and boxes of three classes fit in one list.
    const auto nullable = [](NullableDateBox* box) { return Box([box](const QString& t) { return typeInto(box, t); }); };
    const auto moment = [](DateBox* box) { return Box([box](const QString& t) { return typeInto(box, t); }); };
    const auto lab = [](DataMomentBox* box) { return Box([box](const QString& t) { return typeInto(box, t); }); };
    const std::vector<std::pair<const char*, Box>> boxes = {
        {"working date", nullable(workingDate.dtDateSelection)},
        {"sign-out From", nullable(signout.dtStartDate)},
        {"sign-out To", nullable(signout.dtEndDate)},
        {"workload start", nullable(workload.dtStartDate)},
        {"workload end", nullable(workload.dtEndDate)},
        {"logins start", nullable(logins.dtStartDate)},
        {"logins end", nullable(logins.dtEndDate)},
        {"reminders date", nullable(reminders.dtReminderDate)},
        {"census start", nullable(census.dtDateStarted)},
        {"census end", nullable(census.dtDateEnded)},
        {"dispositions admitted from", nullable(dispositions.dtFromAdmit)},
        {"dispositions discharged to", nullable(dispositions.dtToDischarge)},
        {"infant codes activity from", nullable(infantCodes.dtFromActivity)},
        {"infant codes admitted to", nullable(infantCodes.dtToAdmit)},
        {"classifications start", nullable(classifications.dtStartDate)},
        {"classifications end", nullable(classifications.dtEndDate)},
        {"patient list birth date", nullable(patientList.dtPatientBirthDate)},
        {"patient list admitted from", nullable(patientList.dtServiceAdmitStart)},
        {"patient list on service", nullable(patientList.dtSelectionDate)},
        {"CBC date", lab(cbc.dtDate)},
        {"liver function date", lab(lft.dtDate)},
        {"flowsheet day", moment(flowsheet.dtFlowsheetDate)},
        {"admit date", moment(admit.dtAdmitDate)},
        {"change admission date", moment(change.dtAdmitDate)},
        {"discharge date", moment(discharge.dtDischargeDate)},
        {"department stay started", moment(stays.dtDateStarted)},
        {"location date", moment(stays.dtLocationDate)},
    };
    // The first and last day of the range, the day just outside each, and the first day once more
    // without leading zeros. Empty braces give a null QDate, whose isValid() is false, and that
    // marks a text to be refused.
    const struct {
        const char* typed;
        QDate taken;   // invalid: refused
    } dates[] = {
        {"12/31/1899", {}},
        {"01/01/1900", QDate(1900, 1, 1)},
        {"12/31/2099", QDate(2099, 12, 31)},
        {"01/01/2100", {}},
        {"1/1/1900", QDate(1900, 1, 1)},
    };
    for (const auto& [name, box] : boxes) {
        for (const auto& d : dates) {
            SCOPED_TRACE(std::string(name) + " " + d.typed);
            // Cleared for each pair of box and text, since told() joins whatever has piled up and
            // a refusal of the text before would be counted here.
            scriptedUi().messages.clear();
            const QString typed = QString::fromLatin1(d.typed);
            const Typed made = box(typed);
            // Two null dates compare equal, so this one line checks both the accepted and the
            // refused texts.
            EXPECT_EQ(made.date, d.taken);
            if (d.taken.isValid()) {
                // What the box shows reads back as the typed date: no year moves.
                EXPECT_EQ(ReadTypedDate(made.shown).value_or(QDate()), d.taken) << made.shown.toStdString();
                EXPECT_TRUE(made.told.isEmpty()) << made.told.toStdString();
            } else {
                // A refused text must stay in the box exactly as typed, so that the user can
                // correct it: 12/31/1899 is neither cleared nor pulled to 01/01/1900.
                EXPECT_EQ(made.shown, typed);
                EXPECT_EQ(made.told, QStringLiteral("\"%1\" is not a date this box takes.  Please enter a date from "
                                                    "01/01/1900 to 12/31/2099.")
                                         .arg(typed));
            }
        }
    }

    // The birth date boxes of the infant finder name a date outside the range and search nothing by it.
    frmInfantFindID finder;
    for (const auto& d : dates) {
        SCOPED_TRACE(std::string("infant finder ") + d.typed);
        scriptedUi().messages.clear();
        finder.txtBirthDateFrom->setText(QString::fromLatin1(d.typed));
        // Setting the text moves no focus, so the handler is called directly.
        finder.txtBirthDateFrom_LostFocus();
        // Checks both directions at once: a message for a date outside the range, silence for one
        // inside it.
        EXPECT_EQ(told().isEmpty(), d.taken.isValid()) << told().toStdString();
        if (!d.taken.isValid())
            EXPECT_EQ(told(), QStringLiteral("\"%1\" is not a date this box takes.  Please enter a date from "
                                             "01/01/1900 to 12/31/2099.")
                                  .arg(QLatin1String(d.typed)));
    }

    // Find Infant ID reads two-digit years as every date box does, and searches by the date read.
    finder.chkNotDischarged->setChecked(false);
    // The pairs fix where two-digit years turn over: 49 is read as 2049 and 50 as 1950. They also
    // fix the order, month first, so 3/8/26 is March 8, 2026, and that the year-first form with
    // dashes is taken as well.
    for (const auto& [typed, date] : {std::pair{"3/8/26", QDate(2026, 3, 8)}, std::pair{"12/31/49", QDate(2049, 12, 31)},
                                      std::pair{"1/1/50", QDate(1950, 1, 1)}, std::pair{"2026-03-08", QDate(2026, 3, 8)}}) {
        SCOPED_TRACE(std::string("infant finder ") + typed);
        scriptedUi().messages.clear();
        finder.txtBirthDateFrom->setText(QString::fromLatin1(typed));
        finder.txtBirthDateFrom_LostFocus();
        EXPECT_EQ(told(), QString());
        finder.cmdGenerate_Click();
        // Looks for the date among the values given to the search, in the date-time form made by
        // makeDateTime. Other search values may stand beside it without failing the check.
        EXPECT_TRUE(finder.searchValues().contains(QVariant(makeDateTime(date)))) << told().toStdString();
    }
    finder.txtBirthDateFrom->clear();

    // The interface log's boxes keep the one range.
    frmInterfaceLog log;
    // Only the bounds are compared for these two boxes; no text is typed into them.
    for (DateBox* box : {log.txtStartDate, log.txtEndDate}) {
        EXPECT_EQ(box->minimumDate(), QDate(1900, 1, 1));
        EXPECT_EQ(box->maximumDate(), QDate(2099, 12, 31));
    }

    // RT Workload's times keep what is typed or refuse it: "24:00" is no time, never another hour.
    rptWorkload times;
    // A null QTime marks a text to be refused. Minutes need two digits, so 7:5 is refused, while
    // the colon may be left out: 915 is read as 09:15.
    for (const auto& [typed, time] : {std::pair{"24:00", QTime()}, std::pair{"7:5", QTime()},
                                      std::pair{"21:00", QTime(21, 0)}, std::pair{"915", QTime(9, 15)}}) {
        SCOPED_TRACE(std::string("workload ") + typed);
        scriptedUi().messages.clear();
        times.dtStartTime->lineEdit()->setText(QString::fromLatin1(typed));
        emit times.dtStartTime->lineEdit()->editingFinished();
        EXPECT_EQ(times.dtStartTime->time(), time);
        EXPECT_EQ(told().isEmpty(), time.isValid()) << told().toStdString();
        if (!time.isValid()) {
            EXPECT_EQ(times.dtStartTime->text(), QString::fromLatin1(typed));
            // Print Preview tells the box again and runs nothing.
            scriptedUi().messages.clear();
            // The messages were cleared just before, so the one expected next has to come from
            // this press and not from leaving the box.
            times.cmdOK_Click();
            EXPECT_EQ(told().isEmpty(), false);
        }
    }
}

// A two-digit box shows a year a two-digit form would read as another in four digits.
TEST_F(DateBoxRangeTest, TheSignoutSheetShowsEveryYearOfTheRangeAsTyped) {
    rptSignout signout;
    for (const QDate& date : {QDate(1900, 1, 1), QDate(1949, 12, 31), QDate(1950, 1, 1), QDate(2049, 12, 31),
                              QDate(2050, 1, 1), QDate(2099, 12, 31)}) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        signout.dtEndDate->setDate(date);
        EXPECT_EQ(signout.dtEndDate->date(), date);
        EXPECT_EQ(ReadTypedDate(signout.dtEndDate->lineEdit()->text()).value_or(QDate()), date);
        // Leaving the box without typing makes it read its own text again; a year shown in too few
        // digits would change the date at this point.
        emit signout.dtEndDate->lineEdit()->editingFinished();
        EXPECT_EQ(signout.dtEndDate->date(), date);
    }
    // Nothing was cleared since SetUp, so this covers the six dates together.
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// The working date dialog refuses 12/31/1899; a working date outside the range
// handed on anyway (by the sibling product's command line, say) opens the
// Nursing Flowsheet on today, and nothing ends the program.
TEST_F(DateBoxRangeTest, AWorkingDateOutsideTheRangeNeverEndsTheProgramAtTheFlowsheet) {
    // The least the chart needs: infant 1 with stay 11. The time column carries only a clock time,
    // on the fixed day 1899-12-30.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName, MedicalRecordNumber) values "
                           "('A',1,'Adams','Amy','M1')"));
    execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                           "('A',11,1,'2024-03-01','1899-12-30 08:00')"));
    // The chart opens the flowsheet through the registered screens, so they must be registered
    // before the button is pressed. TearDown takes them out again.
    registerProgramScreens();

    // The shared dialog, not a local one, so its box keeps its content from one step of this test
    // to the next.
    frmDateSelect& dialog = frmDateSelect::instance();
    // The box and the global start on the same valid day, 03/05/2024. The refusals below are
    // judged by the global still holding that day.
    dialog.dtDateSelection->setDate(QDate(2024, 3, 5));
    gCurrentDate = makeDateTime(QDate(2024, 3, 5));
    for (const char* typed : {"12/31/1899", "01/01/2100"}) {
        SCOPED_TRACE(typed);
        scriptedUi().messages.clear();
        // No editingFinished is emitted here, so OK itself has to notice the text that cannot be
        // taken.
        dialog.dtDateSelection->lineEdit()->setText(QString::fromLatin1(typed));
        dialog.cmdOK_Click();
        EXPECT_EQ(told(), QStringLiteral("\"%1\" is not a date this box takes.  Please enter a date from 01/01/1900 to "
                                         "12/31/2099.")
                              .arg(QLatin1String(typed)));
        EXPECT_EQ(gCurrentDate, makeDateTime(QDate(2024, 3, 5)));
    }
    // Handed to the dialog by code, the date is refused all the same.
    scriptedUi().messages.clear();
    // setDate goes round the typed text. The box shows the date it was given, in four digits, and
    // the refusal comes only with OK.
    dialog.dtDateSelection->setDate(QDate(1899, 12, 31));
    EXPECT_EQ(dialog.dtDateSelection->lineEdit()->text(), QStringLiteral("12/31/1899"));
    dialog.cmdOK_Click();
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(gCurrentDate, makeDateTime(QDate(2024, 3, 5)));

    // The chart's Nursing Flowsheet with the working date at 12/31/1899 and at 01/01/2100.
    for (const QDate& working : {QDate(1899, 12, 31), QDate(2100, 1, 1)}) {
        SCOPED_TRACE(working.toString(Qt::ISODate).toStdString());
        scriptedUi().messages.clear();
        // Written straight to the global, so the dialog's refusal is bypassed and the flowsheet
        // has to cope with the date on its own.
        gCurrentDate = makeDateTime(working);
        gCurrentPatientID = 1;
        PatientContext context;
        context.OpenPatient(1, QStringLiteral("test"));
        PatientChartLauncher().ShowPatientChart(gCurrentDate);
        QWidget* chart = PatientChartLauncher::chartWindow();
        // The pointer is used on the next line, so a missing chart has to end the test here; an
        // EXPECT would go on and dereference null.
        ASSERT_NE(chart, nullptr);
        auto* open = chart->findChild<QPushButton*>(QStringLiteral("cmdfrmFlowsheetEntry"));
        ASSERT_NE(open, nullptr);
        QDate shownDay;
        // Starts at a count no grid can have. If the flowsheet never opens, the check for 0 rows
        // fails instead of passing by accident; the invalid shownDay does the same for the date.
        int rowsShown = -1;
        // The handler reads the screen while it is open, since it may be gone after the click
        // returns, then closes it. It captures locals of this loop pass by reference, so it is
        // registered anew for the second date before the button is clicked.
        scriptedUi().onShow(QStringLiteral("frmFlowsheetEntry"), [&](QDialog& d) {
            auto& screen = static_cast<frmFlowsheetEntry&>(d);
            shownDay = screen.dtFlowsheetDate->date();
            rowsShown = screen.grdEntries->rowCount();
            screen.cmdClose_Click();
            return int(QDialog::Rejected);
        });
        EXPECT_NO_THROW(open->click());
        QApplication::processEvents();
        // The expected day is worked out from the server's time by the screen's own
        // FlowsheetDateOf, not from the clock of the machine running the test.
        EXPECT_EQ(shownDay, frmFlowsheetEntry::FlowsheetDateOf(GetServerDateTime()));
        EXPECT_EQ(rowsShown, 0);
        EXPECT_TRUE(told().isEmpty()) << told().toStdString();
        // An error that was caught and logged would not reach EXPECT_NO_THROW, so the log table is
        // counted as well.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(), 0);
        // The chart is closed and pending events are run before the second date, so that
        // chartWindow() is not asked while the first chart is still up.
        chart->close();
        QApplication::processEvents();
    }
}

} // namespace
} // namespace tavrel

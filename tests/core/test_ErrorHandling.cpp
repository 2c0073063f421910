#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "data/DE1.h"
#include "core/AccessLevels.h"
#include "core/Globals.h"
#include "core/Screen.h"
#include "core/frmErrorDisplay.h"
#include "core/CriticalErrorLog.h"
#include "core/GuardedApplication.h"
#include "data/DbErrorNumbers.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "data/LostCommit.h"

#include "Version.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>

using namespace tavrel;
using test::ProgramEnded;
using test::scriptedUi;

namespace {

const QString kKeyMessage = QStringLiteral("The key you entered (typically date/time)is a duplicate of an existing record.");
const QString kConflict = QStringLiteral(
    "Your changes were not made.  Someone else has made changes to the same information; requiring your changes to be cancelled.");

class ErrorHandlingTest : public test::DbTest {
protected:
    void pending(const QString& number, const QString& description = QStringLiteral("something failed")) {
        gErrNumber = number;
        gErrDescription = description;
        gErrModule = QStringLiteral("frmDrugScreen");
        gErrProcedure = QStringLiteral("Apply_Routine");
    }
    // An open transaction holding one row, to see whether it was rolled back.
    void openWork() {
        cn().BeginTrans();
        execute(QStringLiteral("insert into AuditTrail (TableName) values ('work')"));
    }
    bool workRolledBack() {
        if (cn().inTransaction()) cn().CommitTrans();
        return scalar(QStringLiteral("select count(*) from AuditTrail")).toInt() == 0;
    }
    int logRows() { return scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(); }
};

TEST_F(ErrorHandlingTest, NothingPendingReturnsFalseAndTouchesNothing) {
    for (const char* option : {"rollback", "norollback", "undo"}) {
        openWork();
        EXPECT_FALSE(ProcessErrorGlobalFound(QString::fromLatin1(option)));
        EXPECT_TRUE(cn().inTransaction());
        cn().RollbackTrans();
    }
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// "rollback" undoes the caller's work before the message; an option that
// breaks the rules ends the program, its work undone before the message too.
TEST_F(ErrorHandlingTest, OptionDecidesTheRollback) {
    openWork();
    pending(QStringLiteral("6160"));
    EXPECT_TRUE(ProcessErrorGlobalFound(QStringLiteral("ROLLBACK")));
    EXPECT_TRUE(workRolledBack());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kKeyMessage);

    const struct {
        const char* option;
        const char* number;
        const char* told;
    } broken[] = {
        {"undo", "6160", "Invalid option to ProcessErrorGlobalFound function.  Program will end."},
        {"norollback", "12x", "Invalid PassErrorNumber to ProcessErrorGlobalFound function.  Program will end."},
    };
    for (const auto& c : broken) {
        scriptedUi().messages.clear();
        openWork();
        pending(QString::fromLatin1(c.number));
        EXPECT_THROW(ProcessErrorGlobalFound(QString::fromLatin1(c.option)), ProgramEnded);
        EXPECT_FALSE(cn().inTransaction()) << c.option;
        EXPECT_TRUE(workRolledBack()) << c.option;
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(c.told));
        EXPECT_EQ(scriptedUi().messages[0].title, QString());
    }

    // "norollback" leaves the caller's transaction to the caller, so its
    // message comes inside it; the program's screens all pass "rollback".
    scriptedUi().allowQuestionsWhileHeld = true;
    openWork();
    pending(QStringLiteral("6160"));
    EXPECT_TRUE(ProcessErrorGlobalFound(QStringLiteral("NoRollBack")));
    EXPECT_FALSE(workRolledBack());
}

TEST_F(ErrorHandlingTest, ConflictAndDuplicateKeyOutsideALabTransfer) {
  // A deadlock and a row gone are a change made elsewhere too, never the critical display.
  for (const char* conflict : {"-2147217864", "1205", "-2147217600"}) {
    scriptedUi().messages.clear();
    openWork();
    pending(QString::fromLatin1(conflict), QStringLiteral("chosen as the deadlock victim"));
    EXPECT_TRUE(ProcessErrorGlobalFound(QStringLiteral("rollback")));
    EXPECT_TRUE(workRolledBack());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              kConflict + QStringLiteral("\r\n\r\nWhen you press OK you will exit from the screen. Come back to this screen "
                                         "to see the most current information."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_TRUE(gErrExitScreen);
    EXPECT_TRUE(gErrNumber.isEmpty() && gErrDescription.isEmpty() && gErrModule.isEmpty() && gErrProcedure.isEmpty());
    EXPECT_EQ(logRows(), 0) << conflict;
  }

    for (const char* number : {"6160", "-2147217873", "-2147467259", "-2147217823", "6160.0"}) {
        scriptedUi().messages.clear();
        pending(QString::fromLatin1(number));
        EXPECT_TRUE(ProcessErrorGlobalFound(QStringLiteral("norollback")));
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << number;
        EXPECT_EQ(scriptedUi().messages[0].text, kKeyMessage);
        EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
        EXPECT_FALSE(gErrExitScreen);
    }
}

TEST_F(ErrorHandlingTest, DuringALabTransferErrorsGoToTheInterfaceText) {
    gLabTransferActive = true;
    struct Case { const char* number; const char* description; QString expected; };
    const Case cases[] = {
        {"-2147217864", "changed", kConflict + QStringLiteral(" -2147217864 frmDrugScreen Apply_Routine")},
        {"6160", "dup", kKeyMessage + QStringLiteral(" 6160 frmDrugScreen Apply_Routine")},
        {"1205", "Transaction was chosen as the DEADLOCK victim",
         QStringLiteral("CRITICAL ERROR - 1205 - Transaction was chosen as the DEADLOCK victim frmDrugScreen Apply_Routine")},
        {"-2147217900", "syntax error", QStringLiteral("CRITICAL ERROR - -2147217900 - syntax error frmDrugScreen Apply_Routine")},
        {"KeyGenerationAttemptLimit", "Over 100 attempts were made to update the database without success",
         QStringLiteral("Over 100 attempts were made to update the database without success frmDrugScreen Apply_Routine")},
    };
    for (const auto& c : cases) {
        openWork();
        pending(QString::fromLatin1(c.number), QString::fromLatin1(c.description));
        EXPECT_TRUE(ProcessErrorGlobalFound(QStringLiteral("rollback")));
        EXPECT_TRUE(gInterfaceErrorFlag) << c.number;
        EXPECT_EQ(gInterfaceErrorText, c.expected);
        EXPECT_FALSE(workRolledBack()) << "the transfer rolls back itself";
        execute(QStringLiteral("delete from AuditTrail"));
        EXPECT_TRUE(gErrNumber.isEmpty());
    }
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(logRows(), 0);
}

TEST_F(ErrorHandlingTest, UnexpectedErrorsEndTheProgramThroughTheDisplay) {
    for (const char* number : {"-2147217900", "KeyGenerationAttemptLimit"}) {
        pending(QString::fromLatin1(number), QStringLiteral("victim of something"));
        EXPECT_THROW(ProcessErrorGlobalFound(QStringLiteral("norollback")), ProgramEnded) << number;
    }
    EXPECT_EQ(logRows(), 2);
    EXPECT_EQ(scriptedUi().shownScreens, (std::vector<QString>(2, QStringLiteral("frmErrorDisplay"))));

    pending(QStringLiteral("12x"));
    EXPECT_THROW(ProcessErrorGlobalFound(QStringLiteral("norollback")), ProgramEnded);
    EXPECT_EQ(scriptedUi().messages.back().text,
              QStringLiteral("Invalid PassErrorNumber to ProcessErrorGlobalFound function.  Program will end."));
}

TEST_F(ErrorHandlingTest, CriticalErrorDisplayShowsLogsAndEnds) {
    const QString pdf = QDir::temp().filePath(QStringLiteral("error-display-%1.pdf").arg(QCoreApplication::applicationPid()));
    scriptedUi().answerPrinter(pdf);
    gUserID = QStringLiteral("nurse1");
    gCurrentPatientID = 1234;
    QString shownError, shownPlace, caption;
    scriptedUi().onShow(QStringLiteral("frmErrorDisplay"), [&](QDialog& d) {
        auto& display = static_cast<frmErrorDisplay&>(d);
        caption = display.windowTitle();
        shownError = display.lblErrorText->text();
        shownPlace = display.lblAppVersion->text();
        display.cmdPrint_Click();
        display.close();   // by the window frame: logs and ends like OK
        return int(QDialog::Rejected);
    });
    // Inside the caller's transaction: its work is undone before the display
    // waits on the user (the program ends), and the log row is stored all the same.
    openWork();
    EXPECT_THROW(ShowCriticalError(QStringLiteral("91"), QStringLiteral("Object 'x' not set\r\nsecond line"),
                                   QStringLiteral("modDBFunctions"), QStringLiteral("GetNewKey")),
                 ProgramEnded);
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_TRUE(workRolledBack());

    const QString version = QStringLiteral("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
    EXPECT_EQ(caption, QStringLiteral("Critical Error Message Display"));
    EXPECT_EQ(shownError, QStringLiteral("Error Number: 91\n\nObject 'x' not set\r\nsecond line   CurrentInfantID: 1234"));
    EXPECT_EQ(shownPlace, QStringLiteral("Form Name: modDBFunctions   Procedure Name: GetNewKey   ") + version);
    EXPECT_EQ(scriptedUi().printDialogs, 1);
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.read(4) == "%PDF");
    printed.close();
    QFile::remove(pdf);

    ASSERT_EQ(logRows(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select UserID from CriticalErrorLog")).toString(), QStringLiteral("nurse1"));
    EXPECT_EQ(scalar(QStringLiteral("select ErrorMsg from CriticalErrorLog")).toString(),
              QStringLiteral("Error Number: 91    Object x not set  second line   CurrentInfantID: 1234 "
                             "Form Name: modDBFunctions   Procedure Name: GetNewKey   ") + version);
    EXPECT_TRUE(scalar(QStringLiteral("select abs(extract(epoch from ErrorDateTime - localtimestamp)) < 5 "
                                      "from CriticalErrorLog")).toBool());
}

TEST_F(ErrorHandlingTest, GuardedHandlerReportsTheFailingPlace) {
    EXPECT_THROW(RunGuarded(QStringLiteral("frmBili"), QStringLiteral("cmdOK_Click"),
                            [] { DE1().CNN1.Execute(QStringLiteral("selec nonsense")); }),
                 ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("frmBili"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("cmdOK_Click"));
    // A syntax error is no duplicate key: it must reach the critical path.
    EXPECT_EQ(gErrNumber, QStringLiteral("-2147217900"));
    EXPECT_EQ(logRows(), 1);
}

TEST_F(ErrorHandlingTest, BuildCriticalErrorSqlRunsLaterAndSurvivesTheRollback) {
    gUserID = QStringLiteral("o'neil");
    cn().BeginTrans();
    const QString sql = BuildCriticalErrorSQL(QStringLiteral("5"), QStringLiteral("rule 'A' failed"),
                                              QStringLiteral("modRules"), QStringLiteral("EvaluateRule"));
    EXPECT_EQ(gErrNumber, QStringLiteral("5"));
    EXPECT_EQ(gErrModule, QStringLiteral("modRules"));
    cn().RollbackTrans();
    execute(sql);
    EXPECT_EQ(scalar(QStringLiteral("select UserID from CriticalErrorLog")).toString(), QStringLiteral("o'neil"));
    EXPECT_TRUE(scalar(QStringLiteral("select ErrorMsg like 'Error Number: 5    rule A failed   CurrentInfantID: 0 Form Name: modRules%' "
                                      "from CriticalErrorLog")).toBool());
}

// ---- a lost server is no critical error -------------------------------------------------

const QString kTryAgain = QStringLiteral("Please try again when the database server is available.");
const RuntimeError kLost(dberr::ConnectionFailed, QStringLiteral("The database server db1:5432 cannot be reached."));

long toldLost() {
    return std::count_if(scriptedUi().messages.begin(), scriptedUi().messages.end(),
                         [](const test::ShownMessage& m) { return m.text.endsWith(kTryAgain); });
}

// Reached with a lost server, the display that ends the program is not shown:
// the error goes on to the handler's guard, which rolls back and tells it once.
TEST_F(ErrorHandlingTest, ALostServerReachingTheCriticalDisplayIsToldAndTheProgramRunsOn) {
    bool ranOn = false;
    const std::function<void()> routes[] = {
        [] { ShowCriticalError(kLost, QStringLiteral("Module1"), QStringLiteral("Audit_Settings_Change")); },
        [] { ShowCriticalError(QStringLiteral("3709"), kLost.description(), QStringLiteral("frmCodeRowDetail"),
                               QStringLiteral("cmdApply")); },
        [] {
            gErrNumber = QStringLiteral("3709");
            gErrDescription = kLost.description();
            ShowCriticalErrorDisplay();
        },
    };
    for (const auto& route : routes) {
        scriptedUi().reset();
        EXPECT_NO_THROW(RunGuarded(QStringLiteral("frmSettings"), QStringLiteral("btnOK_Click"), [&] {
            openWork();
            route();
            ranOn = true;
        }));
        EXPECT_FALSE(ranOn) << "nothing runs on after the display's call";
        EXPECT_EQ(toldLost(), 1);
        EXPECT_TRUE(scriptedUi().messages.back().text.startsWith(kLost.description()));
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
        EXPECT_TRUE(workRolledBack());
        EXPECT_TRUE(gErrNumber.isEmpty());
    }
    EXPECT_EQ(logRows(), 0);

    // A pending lost server leaves the drug-screen screens open with what was typed.
    scriptedUi().reset();
    pending(QStringLiteral("3709"), kLost.description());
    EXPECT_TRUE(ProcessErrorGlobalFound(QStringLiteral("rollback")));
    EXPECT_EQ(toldLost(), 1);
    EXPECT_FALSE(gErrExitScreen);
}

// ---- a change made elsewhere is told, never the critical display ---------------------

// Whatever road the error takes (thrown in the handler, handed to the
// display, an inner guard's, a real unique violation of the server), the
// work is rolled back, the user is told once and the program runs on.
// A press stopped because the last save, its answer lost, was found stored is
// named as not done: by its button's caption on the screen that is open, or,
// where none is found, as what was pressed.
TEST_F(ErrorHandlingTest, APressStoppedByTheLastSaveFoundStoredIsNamedAsNotDone) {
    Screen screen;
    screen.setObjectName(QStringLiteral("frmStays"));
    auto* end = new QPushButton(QStringLiteral("&End Stay"), &screen);
    end->setObjectName(QStringLiteral("cmdEndStay"));
    screen.show();
    const QString stored = QStringLiteral("The last save was stored (locationshistory): the connection to the database "
                                          "server broke while it was being saved, and the server stored it.  It was not "
                                          "saved again; open the record again to see what is stored.");
    const struct {
        const char* module;
        const char* procedure;
        const char* told;
    } cases[] = {
        {"frmStays", "cmdEndStay_Click", "End Stay was not done either; press it again once you have seen what is stored."},
        {"frmStays", "Form_Load", "What you pressed now was not done either; press it again once you have seen what is "
                                  "stored."},
        {"frmOther", "cmdEndStay_Click", "What you pressed now was not done either; press it again once you have seen "
                                         "what is stored."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.procedure);
        scriptedUi().reset();
        RunGuarded(QString::fromLatin1(c.module), QString::fromLatin1(c.procedure), [&] {
            throw RuntimeError(dberr::ConnectionFailed, stored, QStringLiteral("Connection"), kLastSaveStoredState);
        });
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, stored + QStringLiteral("\r\n\r\n") + QString::fromLatin1(c.told));
    }
    screen.hide();
}

TEST_F(ErrorHandlingTest, AChangeMadeElsewhereIsToldAndTheProgramRunsOn) {
    execute(QStringLiteral("insert into Hospitals (HospitalID, Name) values ('H1', 'First')"));
    struct Case {
        const char* name;
        std::function<void()> fails;
        QString told;
    };
    const QString gone = QStringLiteral("The infant is no longer on the database.");
    const Case cases[] = {
        {"changed row", [] { throw RuntimeError(dberr::ConcurrencyConflict, QStringLiteral("Row cannot be located")); }, kConflict},
        {"row gone", [] { throw RuntimeError(dberr::RowGone, QStringLiteral("deleted")); }, kConflict},
        {"deadlock", [] { throw RuntimeError(dberr::Deadlock, QStringLiteral("victim"), {}, QStringLiteral("40P01")); }, kConflict},
        {"serialization", [] { throw RuntimeError(dberr::SerializationFailure, QStringLiteral("could not serialize"), {},
                                                  QStringLiteral("40001")); }, kConflict},
        {"duplicate key of the server",
         [this] { execute(QStringLiteral("insert into Hospitals (HospitalID, Name) values ('H1', 'Again')")); }, kConflict},
        {"handed to the display",
         [] { ShowCriticalError(RuntimeError(dberr::DuplicateKey, QStringLiteral("dup")), QStringLiteral("frmX"),
                                QStringLiteral("cmdSave_Click")); }, kConflict},
        {"by number to the display",
         [] { ShowCriticalError(QStringLiteral("-2147217864"), QStringLiteral("changed"), QStringLiteral("frmX"),
                                QStringLiteral("cmdSave_Click")); }, kConflict},
        {"an inner guard's",
         [] { RunGuarded(QStringLiteral("modX"), QStringLiteral("Helper"),
                         [] { throw RuntimeError(dberr::RowGone, QStringLiteral("deleted")); }); }, kConflict},
        {"the screen's own words", [&] { throw RuntimeError(dberr::ChangedElsewhere, gone); }, gone},
        {"a stored value", [] { raiseUnreadableStoredValue(QStringLiteral("the site setting AuditTrailOn")); },
         QStringLiteral("The stored value of the site setting AuditTrailOn cannot be read: it is empty or not of its "
                        "kind.  Please have it corrected.")},
    };
    for (const auto& c : cases) {
        scriptedUi().reset();
        bool ranOn = false;
        EXPECT_NO_THROW(RunGuarded(QStringLiteral("frmX"), QStringLiteral("cmdSave_Click"), [&] {
            openWork();
            c.fails();
            ranOn = true;
        })) << c.name;
        EXPECT_FALSE(ranOn) << c.name;
        ASSERT_EQ(scriptedUi().messages.size(), 1u) << c.name;
        EXPECT_EQ(scriptedUi().messages[0].text, c.told) << c.name;
        EXPECT_TRUE(scriptedUi().shownScreens.empty()) << c.name;
        EXPECT_TRUE(workRolledBack()) << c.name;
    }
    EXPECT_EQ(logRows(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select Name from Hospitals")).toString(), QStringLiteral("First"));

    // Escaped from an event handler, the event loop tells it the same way.
    scriptedUi().reset();
    try {
        throw RuntimeError(dberr::ConcurrencyConflict, QStringLiteral("changed"));
    } catch (...) {
        EXPECT_NO_THROW(ReportEscapedError(QStringLiteral("frmX"), QStringLiteral("cmdSave_Click")));
    }
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kConflict);

    // The program's own slip still ends it.
    EXPECT_THROW(RunGuarded(QStringLiteral("frmX"), QStringLiteral("cmdSave_Click"), [] { raiseError(err::ObjectClosed); }),
                 ProgramEnded);
    EXPECT_EQ(logRows(), 1);
}

// A guard inside another hands a lost server on: the whole handler stops, and
// the user hears of it once. The innermost guard sits in a routine the inner
// handler calls, as a guarded helper does; had it told and swallowed the
// error, the inner handler would run on.
TEST_F(ErrorHandlingTest, AnInnerGuardLetsTheOutermostTellALostServer) {
    bool innerRanOn = false, outerRanOn = false;
    RunGuarded(QStringLiteral("frmTemplateCopy"), QStringLiteral("cmdOK_Click"), [&] {
        RunGuarded(QStringLiteral("modTemplateExtracts"), QStringLiteral("TemplateExist"), [&] {
            RunGuarded(QStringLiteral("modTemplateExtracts"), QStringLiteral("OpenTemplate"), [] { throw kLost; });
            innerRanOn = true;
        });
        outerRanOn = true;
    });
    EXPECT_FALSE(innerRanOn);
    EXPECT_FALSE(outerRanOn);
    EXPECT_EQ(toldLost(), 1);
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
}

// A writing button's press runs inside the guard of its handler, whatever the
// screen's own handler does: a change made elsewhere is told there, the work
// is rolled back, and Qt's delivery of the click goes on to its end.
TEST_F(ErrorHandlingTest, AWritingButtonsPressIsGuardedWhereItStarts) {
    QDialog screen;
    screen.setObjectName(QStringLiteral("frmWriting"));
    auto* cmdSave = new QPushButton(QStringLiteral("Save"), &screen);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    bool ranOn = false;
    int laterSlots = 0;
    ConnectWriting(*cmdSave, screen, [&] {
        openWork();
        throw RuntimeError(dberr::ConcurrencyConflict, QStringLiteral("changed"));
        ranOn = true;
    });
    QObject::connect(cmdSave, &QPushButton::clicked, &screen, [&] { ++laterSlots; });
    EXPECT_NO_THROW(cmdSave->click());
    EXPECT_FALSE(ranOn);
    EXPECT_EQ(laterSlots, 1) << "the error stayed in its handler";
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kConflict);
    EXPECT_TRUE(scriptedUi().shownScreens.empty()) << "no critical display";
    EXPECT_TRUE(workRolledBack());
}

// A widget whose focus, close or paint handler fails, as a guarded handler of
// its own would: the event is sent from inside another handler's work.
class FailingOnEvent : public QWidget {
public:
    QEvent::Type failOn = QEvent::None;
    bool sawIt = false;

protected:
    bool event(QEvent* e) override {
        if (e->type() == failOn) {
            sawIt = true;
            RunGuarded(QStringLiteral("frmFailing"), QStringLiteral("Form_Event"), [] { throw kLost; });
        }
        return QWidget::event(e);
    }
};

// An event Qt delivers from inside a handler is that handler's work: its lost
// server is not told by a guard of its own, which would roll back the
// handler's transaction and let the handler write on outside it; the
// handler's guard takes it up at the next guard the handler meets, rolls back
// what the handler opened and tells it once.
TEST_F(ErrorHandlingTest, AnEventSentFromInsideAHandlerFailsThatHandler) {
    ASSERT_NE(dynamic_cast<GuardedApplication*>(QCoreApplication::instance()), nullptr);
    for (const QEvent::Type type : {QEvent::FocusIn, QEvent::Close, QEvent::Show}) {
        SCOPED_TRACE(int(type));
        scriptedUi().reset();
        FailingOnEvent widget;
        widget.failOn = type;
        bool wroteOn = false, ranOn = false;
        EXPECT_NO_THROW(RunGuarded(QStringLiteral("frmWork"), QStringLiteral("cmdSave_Click"), [&] {
            openWork();
            if (type == QEvent::FocusIn) {
                QFocusEvent focus(QEvent::FocusIn);
                QCoreApplication::sendEvent(&widget, &focus);
            } else if (type == QEvent::Close) {
                widget.close();
            } else {
                widget.show();
            }
            EXPECT_TRUE(cn().inTransaction()) << "the event's guard left the handler's transaction alone";
            // The handler's next guarded step meets the held error and stops the work.
            RunGuarded(QStringLiteral("frmWork"), QStringLiteral("WriteRow"), [&] {
                execute(QStringLiteral("insert into AuditTrail (TableName) values ('more')"));
                wroteOn = true;
            });
            ranOn = true;
        }));
        EXPECT_TRUE(widget.sawIt);
        EXPECT_FALSE(wroteOn);
        EXPECT_FALSE(ranOn);
        EXPECT_EQ(toldLost(), 1);
        EXPECT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(workRolledBack());
    }

    // With no further guard in the handler, its own guard tells at its end.
    scriptedUi().reset();
    FailingOnEvent widget;
    widget.failOn = QEvent::FocusIn;
    EXPECT_NO_THROW(RunGuarded(QStringLiteral("frmWork"), QStringLiteral("cmdSave_Click"), [&] {
        openWork();
        QFocusEvent focus(QEvent::FocusIn);
        QCoreApplication::sendEvent(&widget, &focus);
    }));
    EXPECT_EQ(toldLost(), 1);
    EXPECT_TRUE(workRolledBack());
    // Nothing is left held for the next handler.
    bool nextRan = false;
    RunGuarded(QStringLiteral("frmWork"), QStringLiteral("cmdClose_Click"), [&] { nextRan = true; });
    EXPECT_TRUE(nextRan);
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
}

// A handler whose nested event failed never stores its work afterwards: its
// COMMIT (or a write outside a transaction, stored as it runs) raises the held
// error first, so the failure told is true and nothing of the save is stored.
TEST_F(ErrorHandlingTest, AnErrorHeldFromAnEventStopsTheHandlersCommit) {
    for (const bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "a write on its own");
        scriptedUi().reset();
        FailingOnEvent widget;
        widget.failOn = QEvent::FocusIn;
        bool ranOn = false;
        RunGuarded(QStringLiteral("frmWork"), QStringLiteral("cmdSave_Click"), [&] {
            QFocusEvent focus(QEvent::FocusIn);
            QCoreApplication::sendEvent(&widget, &focus);
            if (inTransaction) cn().BeginTrans();
            execute(QStringLiteral("insert into AuditTrail (TableName) values ('saved')"));
            if (inTransaction) cn().CommitTrans();
            ranOn = true;
        });
        EXPECT_TRUE(widget.sawIt);
        EXPECT_FALSE(ranOn);
        EXPECT_EQ(toldLost(), 1);
        EXPECT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_FALSE(cn().inTransaction());
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail")).toInt(), 0);
    }
}

// A guard of a dialog's own event loop leaves the transaction of the handler
// that opened the dialog to that handler, and tells nothing while it holds
// that handler's rows: the opener's work stops at its next guard, its commit
// or its end, is rolled back, and only then told, once. The dialog stays open
// with what was typed. A guard whose handler opened the transaction rolls it
// back itself.
TEST_F(ErrorHandlingTest, AGuardRollsBackOnlyATransactionItsHandlerOpened) {
    ASSERT_NE(dynamic_cast<GuardedApplication*>(QCoreApplication::instance()), nullptr);
    execute(QStringLiteral("insert into Hospitals (HospitalID, Name) values ('H1', 'First')"));
    const QString inUse = QStringLiteral("The information is in use at another workstation.  Please try again in a moment.");
    enum class Stop { NextGuard, Commit, End };
    const struct {
        const char* name;
        bool rowHeldElsewhere;   // else the server is lost
        bool guardedSlot;        // else the error escapes the slot to the event loop
        Stop stop;
    } cases[] = {
        {"lost server, opener's next guard", false, true, Stop::NextGuard},
        {"lost server, opener's commit", false, true, Stop::Commit},
        {"lost server, opener's end", false, true, Stop::End},
        {"lost server escaping the slot", false, false, Stop::Commit},
        {"row held by another workstation", true, true, Stop::Commit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedUi().reset();
        std::unique_ptr<Connection> other;
        if (c.rowHeldElsewhere) {
            other = otherWorkstation();
            other->BeginTrans();
            other->exec(QStringLiteral("select * from Hospitals where HospitalID = 'H1' for update"));
        }
        const int timeout = cn().CommandTimeout();
        QDialog entry;
        entry.setObjectName(QStringLiteral("frmDialog"));
        auto* typed = new QLineEdit(&entry);
        auto* cmdOK = new QPushButton(QStringLiteral("OK"), &entry);
        const auto press = [&] {
            if (c.rowHeldElsewhere) {
                cn().setCommandTimeout(1);
                execute(QStringLiteral("update Hospitals set Name = 'Second' where HospitalID = 'H1'"));
            } else {
                throw kLost;
            }
        };
        QObject::connect(cmdOK, &QPushButton::clicked, &entry,
                         [&] { RunGuarded(QStringLiteral("frmDialog"), QStringLiteral("cmdOK_Click"), press); });
        bool openAfterTheError = false, toldWhileOpen = true, wroteOn = false, ranOn = false;

        QEventLoop mainLoop;
        QTimer::singleShot(0, &mainLoop, [&] {
            RunGuarded(QStringLiteral("frmOpener"), QStringLiteral("cmdSave_Click"), [&] {
                openWork();
                typed->setText(QStringLiteral("Roe"));
                // Unguarded, the work arrives as a call of the dialog's own loop, not as a
                // click: Qt's click delivery is built without unwinding cleanups and would
                // leak what it holds when the error crosses it.
                if (c.guardedSlot) QMetaObject::invokeMethod(cmdOK, "click", Qt::QueuedConnection);
                else QMetaObject::invokeMethod(&entry, press, Qt::QueuedConnection);
                QTimer::singleShot(0, &entry, [&] {
                    QTimer::singleShot(0, &entry, [&] {
                        openAfterTheError = entry.isVisible() && typed->text() == QLatin1String("Roe");
                        toldWhileOpen = !scriptedUi().messages.empty();
                        entry.reject();
                    });
                });
                entry.exec();
                cn().setCommandTimeout(timeout);
                switch (c.stop) {
                case Stop::NextGuard:
                    RunGuarded(QStringLiteral("frmOpener"), QStringLiteral("WriteMore"), [&] {
                        execute(QStringLiteral("insert into AuditTrail (TableName) values ('more')"));
                        wroteOn = true;
                    });
                    break;
                case Stop::Commit: cn().CommitTrans(); break;
                case Stop::End: break;
                }
                ranOn = true;
            });
            mainLoop.quit();
        });
        QTimer::singleShot(10000, &mainLoop, &QEventLoop::quit);
        EXPECT_NO_THROW(mainLoop.exec());
        cn().setCommandTimeout(timeout);
        if (other) other->RollbackTrans();

        EXPECT_TRUE(openAfterTheError);
        EXPECT_FALSE(toldWhileOpen);
        EXPECT_FALSE(wroteOn);
        EXPECT_EQ(ranOn, c.stop == Stop::End);
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        if (c.rowHeldElsewhere) EXPECT_EQ(scriptedUi().messages[0].text, inUse);
        else EXPECT_EQ(toldLost(), 1);
        EXPECT_TRUE(scriptedUi().shownScreens.empty()) << "no critical display";
        EXPECT_FALSE(cn().inTransaction());
        EXPECT_TRUE(workRolledBack());
        EXPECT_EQ(scalar(QStringLiteral("select Name from Hospitals")).toString(), QStringLiteral("First"));
    }

    scriptedUi().reset();
    RunGuarded(QStringLiteral("frmDialog"), QStringLiteral("cmdOK_Click"), [&] {
        openWork();
        throw kLost;
    });
    EXPECT_EQ(toldLost(), 1);
    EXPECT_TRUE(workRolledBack());
}

// An error thrown in a handler of a dialog that another handler runs with
// exec() stays in the dialog's event loop: the user is told, the dialog stays
// open with what was typed, and the handler that opened it carries on once it
// is closed.
TEST_F(ErrorHandlingTest, AnErrorInADialogsHandlerDoesNotCrossItsEventLoop) {
    ASSERT_NE(dynamic_cast<GuardedApplication*>(QCoreApplication::instance()), nullptr);
    QDialog entry;
    entry.setObjectName(QStringLiteral("NewPatientDialog"));
    auto* typed = new QLineEdit(&entry);
    bool openAfterTheError = false;
    int result = -1;
    bool openerRanOn = false;

    QEventLoop mainLoop;
    QTimer::singleShot(0, &mainLoop, [&] {
        RunGuarded(QStringLiteral("frmMain"), QStringLiteral("cmdNewPatient_Click"), [&] {
            typed->setText(QStringLiteral("Roe"));
            // The handler runs as an event of the dialog's own loop; the dialog is closed after
            // it. A call, not a click: Qt's click delivery is built without unwinding cleanups
            // and would leak what it holds when the error crosses it.
            QMetaObject::invokeMethod(&entry, [] { throw kLost; }, Qt::QueuedConnection);
            QTimer::singleShot(0, &entry, [&] {
                QTimer::singleShot(0, &entry, [&] {
                    openAfterTheError = entry.isVisible() && typed->text() == QLatin1String("Roe");
                    entry.reject();
                });
            });
            result = entry.exec();
            openerRanOn = true;
        });
        mainLoop.quit();
    });
    QTimer::singleShot(5000, &mainLoop, &QEventLoop::quit);
    EXPECT_NO_THROW(mainLoop.exec());

    EXPECT_TRUE(openAfterTheError);
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_TRUE(openerRanOn);
    EXPECT_EQ(toldLost(), 1);
    EXPECT_TRUE(scriptedUi().shownScreens.empty()) << "no critical display";
}

class PlainScreen : public Screen {
public:
    PlainScreen() {
        cmdClose = new QPushButton(QStringLiteral("Close"), this);
        connect(cmdClose, &QPushButton::clicked, this, [this] { Unload(); });
    }
    QPushButton* cmdClose;
};

TEST_F(ErrorHandlingTest, FrameCloseIsRefusedButTheCloseButtonCloses) {
    PlainScreen screen;
    screen.show();
    screen.close();
    EXPECT_TRUE(screen.isVisible());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Status Message"));
    screen.cmdClose->click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_EQ(scriptedUi().messages.size(), 1u);
}

} // namespace

#include "support/FakeInterop.h"

namespace {

class HelpScreen : public tavrel::Screen {
public:
    HelpScreen() { setObjectName(QStringLiteral("frmBMI")); createHelpButton(); }
};

TEST(ScreenHelp, QuestionButtonAndF1ShowTheScreensPage) {
    auto& interop = tavrel::test::FakeInterop::install();
    HelpScreen screen;
    EXPECT_EQ(screen.cmdHelp->text(), QStringLiteral("?"));
    EXPECT_EQ(screen.cmdHelp->toolTip(), QStringLiteral("Help"));
    screen.cmdHelp->click();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&screen, &f1);
    EXPECT_EQ(interop.calls, QStringList({QStringLiteral("DisplayHelp(bmi_calculator.htm)"),
                                          QStringLiteral("DisplayHelp(bmi_calculator.htm)")}));
}

} // namespace

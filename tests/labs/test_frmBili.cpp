/*
 * Drives the bilirubin entry screen against a test database. Tests put rows into Bili, open the
 * screen visibly or hidden as during a transfer, call its button handlers directly, and then check
 * the widgets, the stored rows and the audit rows. Message boxes and dialogs go through
 * scriptedUi(), which must have its answers before the handler that asks is called. Calls to the
 * outside, such as opening a document, are recorded as texts in interop->calls and compared there.
 * Several inputs are global variables, so a test sets them before the step that reads them.
 */
#include "labs/LabScreenFixture.h"

#include "core/SiteSettings.h"
#include "core/frmDisclaimer.h"
#include "labs/DataMomentBox.h"
#include "labs/frmBili.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace tavrel;
using namespace tavrel::test;

namespace {

const QString kBili = QStringLiteral("Bili");
const QString kPhototherapyRule = QStringLiteral(
    "If 'Under Phototherapy Now' box is checked then 'Under Phototherapy Sometime Today' box must also be checked");

class BiliScreenTest : public LabScreenFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, because the lines after it use its settings and its
        // database.
        LabScreenFixture::SetUp();
        (*settings)[QStringLiteral("ShowBiliTool")] = QStringLiteral("True");
        (*settings)[QStringLiteral("BiliToolURL")] =
            QStringLiteral("https://bilitool.example.org/auto?hours={HOURS}&bilirubin={BILIRUBIN}&units=us&Submit=Submit");
        gNursingFlowsheetEnabled = false;
        // Two active codes and one inactive code let the tests tell the list offered for any entry
        // from the list for an entry that already holds the inactive one.
        execute(QStringLiteral("insert into BiliRiskCodes (RiskID, Description, Active) values "
                               "('H', 'High risk', 1), ('L', 'Low risk', 1), ('X', 'Retired zone', 0)"));
    }
    // These globals outlive the fixture object, so a value left here would carry over into the
    // next test.
    void TearDown() override {
        gNursingFlowsheetEnabled = false;
        gNomogramName.clear();
        LabScreenFixture::TearDown();
    }

    // Tests that only view pass 0 as the second level; those that add, edit or delete keep the
    // default of 4.
    std::unique_ptr<frmBili> open(int level = 3, int level2 = 4) {
        return openForUser<frmBili>(kBili, level, level2);
    }

    // Texts are collected in list order, so comparing the result checks the order of the choices
    // as well as their presence.
    static QStringList riskList(const frmBili& s) {
        QStringList texts;
        for (int i = 0; i < s.cmbRisks->count(); ++i) texts << s.cmbRisks->itemText(i);
        return texts;
    }

    // Answers the disclaimer with "I Agree!" (or Cancel) and keeps its text.
    void answerDisclaimer(bool agree) {
        // The handler runs later, when the dialog is shown, so agree is captured by value and the
        // text goes into a member that is still there when the test reads it.
        scriptedUi().onShow(QStringLiteral("frmDisclaimer"), [this, agree](QDialog& shown) {
            auto& d = dynamic_cast<frmDisclaimer&>(shown);
            disclaimerText = d.lblDisclaimer->text();
            if (agree) d.cmdOK_Click();
            else d.cmdCancel_Click();
            // The result is the same for both answers, so what the tests see differ between them
            // comes from the button handler that was called, not from this code.
            return int(QDialog::Accepted);
        });
    }

    // Recorded calls look like "OpenDocument(chart.pdf)". Dropping the 13 leading characters and
    // the closing bracket leaves "chart.pdf". Other recorded calls are passed over, so the result
    // holds the opened documents in call order.
    QStringList openedDocuments() const {
        QStringList opened;
        for (const QString& call : interop->calls)
            if (call.startsWith(QStringLiteral("OpenDocument("))) opened << call.mid(13).chopped(1);
        return opened;
    }

    QString disclaimerText;
};

// ---- opening ------------------------------------------------------------------------

TEST_F(BiliScreenTest, OpensOnTheLatestEntryWithItsFlagsRiskAndCaption) {
    addRow(kBili, at(2026, 2, 1, 10, 0), {{QStringLiteral("Total"), 8.0}, {QStringLiteral("RiskID"), QStringLiteral("L")}});
    // The later of the two rows is the one the screen must open on. It holds the inactive code X,
    // while the earlier row holds the active code L.
    addRow(kBili, at(2026, 2, 2, 10, 0),
           {{QStringLiteral("Total"), 12.34}, {QStringLiteral("LightLevel"), 3},
            {QStringLiteral("UnderPhotoTherapyNow"), 1}, {QStringLiteral("PhotoTherapyAtAllToday"), 1},
            {QStringLiteral("RiskID"), QStringLiteral("X")}});
    auto screen = open(3, 0);
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Bilirubin -    -  LOGGED IN USERID: jdoe"));
    // A stored value with more places than the box's format shows whole.
    EXPECT_EQ(screen->txtTotal->text(), QStringLiteral("12.34"));
    EXPECT_EQ(screen->txtLightLevel->text(), QStringLiteral("3"));
    EXPECT_TRUE(screen->chkPhototherapy->isChecked());
    EXPECT_TRUE(screen->chkPhotoTherapyToday->isChecked());
    EXPECT_FALSE(screen->chkPhototherapy->isEnabled());
    // An entry keeps its retired code; the list otherwise offers the active ones.
    EXPECT_EQ(riskList(*screen), (QStringList{QStringLiteral("High risk"), QStringLiteral("Low risk"),
                                              QStringLiteral("Retired zone")}));
    EXPECT_EQ(screen->cmbRisks->currentText(), QStringLiteral("Retired zone"));
    // isVisibleTo() tells whether the widget would show if the screen did, so the check does not
    // depend on the screen being on display.
    EXPECT_FALSE(screen->cmdPreviousEntry->isVisibleTo(screen.get()));

    // Moving to the entry with an active code must rebuild the choices: Retired zone was offered
    // only for the entry that holds it.
    screen->cmdPrevious_Click();
    EXPECT_EQ(riskList(*screen), (QStringList{QStringLiteral("High risk"), QStringLiteral("Low risk")}));
    EXPECT_EQ(screen->cmbRisks->currentText(), QStringLiteral("Low risk"));
    EXPECT_FALSE(screen->chkPhototherapy->isChecked());
}

// The setting decides whether the button is shown, and the total of the current entry decides
// whether it is enabled. The older row has no total, so stepping back and forth must switch the
// button off and on again.
TEST_F(BiliScreenTest, TheBiliToolButtonFollowsItsSettingAndTheTotal) {
    addRow(kBili, at(2026, 2, 1, 10, 0));
    addRow(kBili, at(2026, 2, 2, 10, 0), {{QStringLiteral("Total"), 9.0}});
    struct Case {
        const char* setting;
        bool shown;
    };
    for (const Case c : {Case{"True", true}, Case{"False", false}, Case{nullptr, false}}) {
        // A null setting becomes an invalid QVariant, which stands for a setting that has no value
        // and must hide the button just as "False" does.
        SCOPED_TRACE(c.setting ? c.setting : "no setting");
        (*settings)[QStringLiteral("ShowBiliTool")] = c.setting ? QVariant(QString::fromLatin1(c.setting)) : QVariant();
        auto screen = open(3, 0);
        EXPECT_EQ(screen->cmdBiliTool->isVisibleTo(screen.get()), c.shown);
        EXPECT_TRUE(screen->Command1->isEnabled());
        if (!c.shown) continue;
        EXPECT_TRUE(screen->cmdBiliTool->isEnabled());
        screen->cmdPrevious_Click();   // no total
        EXPECT_FALSE(screen->cmdBiliTool->isEnabled());
        screen->cmdNext_Click();
        EXPECT_TRUE(screen->cmdBiliTool->isEnabled());
    }
}

TEST_F(BiliScreenTest, TheNursingFlowsheetHidesPhototherapyAndLightLevel) {
    gNursingFlowsheetEnabled = true;
    addRow(kBili, at(2026, 2, 2, 10, 0), {{QStringLiteral("LightLevel"), 2}});
    auto screen = open(3, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{screen->chkPhototherapy, screen->chkPhotoTherapyToday,
                                                      screen->lblLightLevel, screen->txtLightLevel})
        EXPECT_FALSE(w->isVisibleTo(screen.get())) << w->objectName().toStdString();
    // The box is hidden but still filled from the row, so the flowsheet setting affects the
    // display and not the loading.
    EXPECT_EQ(screen->txtLightLevel->text(), QStringLiteral("2"));
}

// ---- New, saving and the phototherapy rule ---------------------------------------------

TEST_F(BiliScreenTest, NewCarriesTheLightLevelOverFromTheDayBeforeOfTheSameStay) {
    // New is dated 2 March 2026 here, so 1 March is the day before and 28 February is already two
    // days back. Only a row of that one day, with a light level and the same admit number, is
    // carried over. The phototherapy box starts unticked.
    struct Case {
        const char* name;
        QDateTime moment;
        QVariant level;
        std::int32_t admit;
        const char* carried;
    };
    const Case cases[] = {
        {"a row of the day before", at(2026, 3, 1, 22, 0), 4, kAdmit, "4"},
        {"the day before without a light level", at(2026, 3, 1, 22, 0), QVariant(), kAdmit, ""},
        {"two days before", at(2026, 2, 28, 22, 0), 4, kAdmit, ""},
        {"the day before in another stay", at(2026, 3, 1, 22, 0), 4, kAdmit + 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must find its own row alone, otherwise a row from an earlier case could supply
        // the light level.
        execute(QStringLiteral("delete from Bili"));
        addRow(kBili, c.moment, {{QStringLiteral("LightLevel"), c.level}}, c.admit);
        auto screen = open();
        screen->cmdAdd_Click();
        EXPECT_EQ(screen->dtDate->text(), QStringLiteral("03/02/2026"));
        EXPECT_EQ(screen->txtLightLevel->text(), QString::fromLatin1(c.carried));
        EXPECT_FALSE(screen->chkPhototherapy->isChecked());
        EXPECT_TRUE(screen->chkPhototherapy->isEnabled());
        // Leaves add mode before the screen of this case goes away and the next one opens.
        screen->cmdCancel_Click();
    }
}

// A carried light level shows as the box's whole number but is stored as it
// was; typed over, the typed number is stored.
TEST_F(BiliScreenTest, ACarriedLightLevelIsStoredAsItWasStored) {
    // The stored values 7.5, 6 and 8 are exact as doubles, so they can be compared with plain
    // equality.
    const struct {
        const char* name;
        const char* typed;   // nullptr: left as carried
        double stored;
    } cases[] = {{"left as carried", nullptr, 7.5}, {"typed over", "6", 6}, {"typed as it was rounded", "8", 8},
                 {"typed as shown", "7.5", 7.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execute(QStringLiteral("delete from Bili"));
        addRow(kBili, at(2026, 3, 1, 22, 0), {{QStringLiteral("LightLevel"), 7.5}});
        auto screen = open();
        screen->cmdAdd_Click();
        EXPECT_EQ(screen->txtLightLevel->text(), QStringLiteral("7.5"));
        // In the first case the box is not touched at all, which differs from typing the shown
        // number again as the last case does.
        if (c.typed) screen->txtLightLevel->setText(QString::fromLatin1(c.typed));
        screen->txtTotal->setText(QStringLiteral("11.2"));
        screen->cmdApply_Click();
        EXPECT_TRUE(scriptedUi().messages.empty());
        // The date picks out the new entry; the row it was carried from is dated 1 March and also
        // holds 7.5.
        EXPECT_EQ(scalar(QStringLiteral("select LightLevel from Bili where DataDate = '2026-03-02'")).toDouble(), c.stored);
    }
}

// The two save buttons differ: cmdOK applies the phototherapy rule and keeps the screen open in
// add mode with nothing stored, while cmdApply stores the same entry without the rule.
TEST_F(BiliScreenTest, SaveAndCloseRefusesPhototherapyNowWithoutSometimeTodayWhileSaveStores) {
    auto screen = open();
    screen->cmdAdd_Click();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    screen->txtTotal->setText(QStringLiteral("11.2"));
    // Clicking "Now" also ticks "Sometime Today", so that box has to be clicked off again to reach
    // the combination the rule refuses.
    screen->chkPhototherapy->click();
    EXPECT_TRUE(screen->chkPhotoTherapyToday->isChecked());
    screen->chkPhotoTherapyToday->click();

    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, kPhototherapyRule);
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_FALSE(screen->Unloaded());
    EXPECT_EQ(DE1().rs(kBili).EditMode(), adEditAdd);
    EXPECT_EQ(rows(kBili), 0);

    screen->cmdApply_Click();
    EXPECT_EQ(rows(kBili), 1);
    EXPECT_EQ(scalar(QStringLiteral("select UnderPhotoTherapyNow from Bili")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select PhotoTherapyAtAllToday from Bili")).toInt(), 0);
    // Nothing chosen in the list is stored as the empty text.
    EXPECT_EQ(scalar(QStringLiteral("select RiskID from Bili")), QVariant(QString()));
    EXPECT_EQ(auditRows(kBili, QStringLiteral("Ins")), 1);
    // In view mode the box is no longer changed by a click on "Now".
    EXPECT_FALSE(screen->chkPhototherapy->isEnabled());
}

// During a transfer an error goes into the interface flag and text instead of a message box. The
// screen stays loaded after the refusal, so the entry can be completed and saved on a second try.
TEST_F(BiliScreenTest, ThePhototherapyRefusalDuringATransferReachesTheInterfaceAndShowsNoBox) {
    auto* screen = startHidden<frmBili>(QStringLiteral("frmBili"));
    ASSERT_NE(screen, nullptr);
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    // setChecked() emits no clicked(), and "Sometime Today" stays unticked here, as the refusal
    // that follows shows.
    screen->chkPhototherapy->setChecked(true);
    screen->cmdOK_Click();
    EXPECT_TRUE(gInterfaceErrorFlag);
    EXPECT_EQ(gInterfaceErrorText, kPhototherapyRule);
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(rows(kBili), 0);

    screen->chkPhotoTherapyToday->setChecked(true);
    // Clearing the flag by hand makes the check after the second cmdOK tell about that save alone.
    gInterfaceErrorFlag = false;
    screen->txtTotal->setText(QStringLiteral("7.5"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    // The screen is still read after it has unloaded, so unloading must not destroy the object at
    // once.
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(scalar(QStringLiteral("select Total from Bili")).toDouble(), 7.5);
}

TEST_F(BiliScreenTest, ADuplicateOnStoreDuringATransferClosesTheScreen) {
    // One entry per day is unique here, so the store itself meets the duplicate.
    execute(QStringLiteral("create unique index bili_one_per_day on Bili (OrgID, PatientID, AdmitID, DataDate)"));
    addRow(kBili, at(2026, 2, 10, 8, 0));
    auto* screen = startHidden<frmBili>(QStringLiteral("frmBili"));
    screen->dtDate->setValue(at(2026, 2, 10));
    // The stored entry is at 8:00 and this one at 9:00, so the two moments differ and it is the
    // index on the day that refuses the row.
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    screen->cmdOK_Click();
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("The date/time you entered is a duplicate of an existing record."));
    EXPECT_TRUE(screen->mErrorOccurred);
    EXPECT_TRUE(screen->Unloaded());
}

TEST_F(BiliScreenTest, TheRiskChoiceIsEmptiedByDeleteKeysWhileEditingAndComesBackOnCancel) {
    addRow(kBili, at(2026, 2, 2, 10, 0), {{QStringLiteral("RiskID"), QStringLiteral("H")}});
    auto screen = open();
    // Outside editing a key press must leave the choice alone.
    screen->cmbRisks_KeyDown(46, 0);
    EXPECT_EQ(screen->cmbRisks->currentText(), QStringLiteral("High risk"));

    screen->cmdEdit_Click();
    // txtSaveType holds the stored code, not the description shown in the list.
    EXPECT_EQ(screen->txtSaveType->text(), QStringLiteral("H"));
    // This time the key travels as a real event to the list itself, so the event wiring is tested
    // along with the handler. Index -1 means nothing is chosen.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(screen->cmbRisks, &backspace);
    EXPECT_EQ(screen->cmbRisks->currentIndex(), -1);
    screen->cmdCancelAndStay_Click();
    EXPECT_EQ(screen->cmbRisks->currentText(), QStringLiteral("High risk"));

    screen->cmdEdit_Click();
    // setBoundText() chooses by code, so "L" selects Low risk.
    screen->cmbRisks->setBoundText(QStringLiteral("L"));
    screen->cmdApply_Click();
    EXPECT_EQ(scalar(QStringLiteral("select RiskID from Bili")).toString(), QStringLiteral("L"));
    EXPECT_EQ(screen->txtSaveType->text(), QStringLiteral("L"));
    // One change is audited although editing was started twice; the cancelled edit must leave no
    // audit row.
    EXPECT_EQ(auditRows(kBili, QStringLiteral("Chg")), 1);
}

TEST_F(BiliScreenTest, DeletingTheLastEntryClearsTheFlagsAndOffersOnlyActiveCodes) {
    addRow(kBili, at(2026, 2, 2, 10, 0), {{QStringLiteral("UnderPhotoTherapyNow"), 1},
                                          {QStringLiteral("RiskID"), QStringLiteral("X")}});
    auto screen = open();
    // Deleting asks for confirmation, so the answer must be waiting before cmdDelete_Click() runs.
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(rows(kBili), 0);
    EXPECT_EQ(auditRows(kBili, QStringLiteral("Del")), 1);
    EXPECT_FALSE(screen->chkPhototherapy->isChecked());
    EXPECT_FALSE(screen->chkPhototherapy->isEnabled());
    // With no entry left, nothing holds X any more and its description drops out of the list.
    EXPECT_EQ(riskList(*screen), (QStringList{QStringLiteral("High risk"), QStringLiteral("Low risk")}));
    EXPECT_EQ(screen->cmbRisks->currentIndex(), -1);
}

// ---- nomogram and the bilirubin calculator -----------------------------------------------

TEST_F(BiliScreenTest, TheNomogramOpensTheConfiguredDocumentInEveryMode) {
    // A web address is passed on exactly as configured, without a search for a local file.
    gNomogramName = QStringLiteral("https://charts.example.org/nomogram.pdf");
    auto screen = open(3, 0);
    screen->Command1_Click();
    EXPECT_EQ(openedDocuments(), QStringList{gNomogramName});
}

TEST_F(BiliScreenTest, AWindowsPathOpensTheNomogramFromTheInstalledDocumentsAndAMissingOneIsAMessage) {
    const QDir documents(QCoreApplication::applicationDirPath() + QStringLiteral("/documents"));
    ASSERT_TRUE(QDir().mkpath(documents.path()));
    const QString chart = documents.filePath(QStringLiteral("NomogramOfTheBiliTest.jpg"));
    {
        // The inner block closes the file, and so writes it out, before the screen looks for it.
        QFile file(chart);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpg");
    }
    // Only the file name of this path counts: the chart is taken from the documents folder beside
    // the program, not from the configured drive and folder.
    gNomogramName = QStringLiteral("C:\\Tavrel\\Images\\NomogramOfTheBiliTest.jpg");
    auto screen = open(3, 0);
    screen->Command1_Click();
    EXPECT_EQ(openedDocuments(), QStringList{QDir::cleanPath(QFileInfo(chart).absoluteFilePath())});
    EXPECT_TRUE(scriptedUi().messages.empty());

    QFile::remove(chart);
    // Without this the document opened by the first click would still be in the record.
    interop->calls.clear();
    screen->Command1_Click();
    EXPECT_TRUE(openedDocuments().isEmpty());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    // The message names the path as configured, not the folder that was searched.
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The nomogram chart \"C:\\Tavrel\\Images\\NomogramOfTheBiliTest.jpg\" could not be found."));
    EXPECT_FALSE(screen->Unloaded());
}

TEST_F(BiliScreenTest, BiliToolAsksItsOwnLevelAndRefusesBelowFour) {
    addRow(kBili, at(2026, 2, 2, 10, 0), {{QStringLiteral("Total"), 12.5}});
    // Birth is exactly one day before the entry, which gives hours=24 in the address.
    gInfantBirthDate = at(2026, 2, 1, 10, 0);
    auto screen = open(3, 0);
    // Opening the screen may record calls of its own, and the comparison that follows is with the
    // whole list.
    interop->calls.clear();
    answerDisclaimer(true);
    screen->cmdBiliTool_Click();
    // The refusal consists of the query and the notice, in this order; the disclaimer is not
    // shown. Level 4 is then enough to go on, although the screen itself was opened with level 3.
    EXPECT_EQ(interop->calls, (QStringList{QStringLiteral("QueryAccessLevel(BiliTool)"),
                                           QStringLiteral("NotifyAccessDenied(BiliTool)")}));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());

    interop->accessLevel = 4;
    screen->cmdBiliTool_Click();
    EXPECT_EQ(openedDocuments(),
              QStringList{QStringLiteral("https://bilitool.example.org/auto?hours=24&bilirubin=12.5&units=us&Submit=Submit")});
    EXPECT_TRUE(disclaimerText.startsWith(QStringLiteral("The patient's total serum bilirubin (12.5 mg/dl) and their "
                                                         "age in hours, as of 02/02/2026 10:00, ")));
    EXPECT_TRUE(disclaimerText.contains(QStringLiteral("hyperbilirubinemia.  No patient identifying information will "
                                                       "be sent.\r\n\r\nBy clicking the I Agree button below, you "
                                                       "confirm and agree to the following:\r\n\r\n")));
}

// Age counts the hour marks passed, not full hours elapsed. From 10:59 to 11:01 is two minutes but
// gives 1, and from 10:30 to 11:29 two days later is 48 hours 59 minutes but gives 49. The total
// is sent as a number, so "9.00" becomes 9, and a typed 0 counts as a total.
TEST_F(BiliScreenTest, BiliToolSendsOnlyTheAgeInHoursAndTheTypedTotal) {
    interop->accessLevel = 4;
    struct Case {
        const char* name;
        QDateTime born;
        QDateTime result;
        const char* total;
        const char* hours;
        const char* bilirubin;
    };
    const Case cases[] = {
        {"at the moment of birth", at(2026, 2, 1, 10, 59), at(2026, 2, 1, 10, 59), "0", "0", "0"},
        {"across an hour boundary", at(2026, 2, 1, 10, 59), at(2026, 2, 1, 11, 1), "12.3", "1", "12.3"},
        {"two days later", at(2026, 2, 1, 10, 30), at(2026, 2, 3, 11, 29), "9.00", "49", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interop->calls.clear();
        gInfantBirthDate = c.born;
        auto screen = open();
        screen->cmdAdd_Click();
        // The moment is split over two boxes: the day without a time, and the time on the zero
        // date.
        screen->dtDate->setValue(makeDateTime(c.result.date()));
        screen->dtTime->setValue(timeOnZeroDate(c.result.time()));
        screen->txtTotal->setText(QString::fromLatin1(c.total));
        answerDisclaimer(true);
        screen->cmdBiliTool_Click();
        EXPECT_EQ(openedDocuments(),
                  QStringList{QStringLiteral("https://bilitool.example.org/auto?hours=%1&bilirubin=%2&units=us&Submit=Submit")
                                  .arg(QLatin1String(c.hours), QLatin1String(c.bilirubin))});
        // The typed entry stays unsaved and in add mode.
        EXPECT_EQ(DE1().rs(kBili).EditMode(), adEditAdd);
        screen->cmdCancel_Click();
    }
    // Using the tool must not save the entry it was asked about, in any of the cases.
    EXPECT_EQ(rows(kBili), 0);
}

TEST_F(BiliScreenTest, BiliToolStopsAtEachCheckAndAtTheDisclaimer) {
    interop->accessLevel = 4;
    releaseLabStayForTests();
    // Admission is at 12:00 and birth at 10:00 on the same day, which leaves room for a moment
    // before the admission and one before both.
    loadLabStayForTests(at(2026, 2, 1, 12, 0), at(2026, 2, 1, 10, 0));
    auto screen = open();
    screen->cmdAdd_Click();
    struct Case {
        const char* name;
        QDateTime result;
        const char* total;
        MsgBoxResult answer;
        const char* message;
    };
    // A missing total stops first, then the admission is checked, then the birth. The entry at
    // 9:00 precedes both moments, so it needs a Yes to the admission question before it can reach
    // the birth check.
    const Case cases[] = {
        {"no total", at(2026, 2, 2, 9, 0), "",  vbOK,
         "No Total Bili Result has been entered. You must enter a Total Bili Result in order to use the BiliTool."},
        {"before the admission, answered No", at(2026, 2, 1, 11, 0), "5", vbNo,
         "Date/Time of Bili is prior to the admit date/time, which is: 02/01/26 12:00.  Do you want to proceed anyway?"},
        {"before the birth", at(2026, 2, 1, 9, 0), "5", vbYes,
         "Date/Time cannot be prior to the birth date/time, which is: 02/01/26 10:00."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedUi().reset();
        scriptedUi().answer(c.answer);
        screen->dtDate->setValue(makeDateTime(c.result.date()));
        screen->dtTime->setValue(timeOnZeroDate(c.result.time()));
        screen->txtTotal->setText(QString::fromLatin1(c.total));
        screen->Handle_Bili_Tool();
        ASSERT_FALSE(scriptedUi().messages.empty());
        // The last message is compared, because the birth case first shows the admission question.
        EXPECT_EQ(scriptedUi().messages.back().text, QString::fromLatin1(c.message));
        EXPECT_TRUE(scriptedUi().shownScreens.empty());
    }

    scriptedUi().reset();
    // The time box still holds 9:00 from the last case. On 2 February that is after admission and
    // birth, so no question comes up and the disclaimer is reached.
    screen->dtDate->setValue(at(2026, 2, 2));
    screen->txtTotal->setText(QStringLiteral("5"));
    answerDisclaimer(false);
    screen->Handle_Bili_Tool();
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmDisclaimer")});
    EXPECT_TRUE(openedDocuments().isEmpty());
}

// With the loaded stay released, the moments have to come from InfantAdmits and InfantLiveBirths,
// where day and time are separate columns. Birth at 10:20 and the entry at 10:05 the next day are
// 23 hours 45 minutes apart, but 24 hour marks are passed, so hours=24.
TEST_F(BiliScreenTest, BiliToolOutsideATransferReadsTheStayAndBirthFromTheRecords) {
    interop->accessLevel = 4;
    releaseLabStayForTests();
    execute(QStringLiteral("update InfantAdmits set AdmitDate = $4, AdmitTime = $5 where OrgID = $1 and PatientID = $2 "
                           "and AdmitID = $3"),
            {kOrg, kPatient, kAdmit, at(2026, 2, 1), timeOnZeroDate(QTime(12, 0))});
    execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) values ($1, $2, $3, $4)"),
            {kOrg, kPatient, at(2026, 2, 1), timeOnZeroDate(QTime(10, 20))});
    addRow(kBili, at(2026, 2, 2, 10, 5), {{QStringLiteral("Total"), 6.0}});
    auto screen = open(3, 0);
    answerDisclaimer(true);
    screen->cmdBiliTool_Click();
    EXPECT_EQ(openedDocuments(),
              QStringList{QStringLiteral("https://bilitool.example.org/auto?hours=24&bilirubin=6&units=us&Submit=Submit")});
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// ---- dispatcher and screenshot -------------------------------------------------------------

TEST_F(BiliScreenTest, ShownByTheDispatcherAndScreenshot) {
    addRow(kBili, at(2026, 2, 3, 14, 35),
           {{QStringLiteral("Total"), 12.3}, {QStringLiteral("Direct"), 0.4}, {QStringLiteral("TcValue"), 11.0},
            {QStringLiteral("BloodTaken"), 0.5}, {QStringLiteral("LightLevel"), 2},
            {QStringLiteral("UnderPhotoTherapyNow"), 1}, {QStringLiteral("PhotoTherapyAtAllToday"), 1},
            {QStringLiteral("RiskID"), QStringLiteral("H")}, {QStringLiteral("LabText"), QStringLiteral("Icteric")},
            {QStringLiteral("UpdatedBy"), QStringLiteral("jdoe")}, {QStringLiteral("UpdatedOn"), at(2026, 2, 3, 15, 2)}});
    // Call_Form() opens the screen itself, so the level is set through the global here instead of
    // through open().
    gSecurityLevel2 = 0;
    QString caption, total;
    QPixmap shot;
    // The screen is reachable only while the dispatcher shows it, so the handler copies caption,
    // total and picture into locals that are checked afterwards.
    scriptedUi().onShow(QStringLiteral("frmBili"), [&](QDialog& shown) {
        auto& screen = dynamic_cast<frmBili&>(shown);
        caption = screen.windowTitle();
        total = screen.txtTotal->text();
        screen.resize(760, 460);
        screen.show();
        // Pending events are handled before the grab, so that layout and painting for the new size
        // can take place.
        QCoreApplication::processEvents();
        shot = screen.grab();
        screen.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    Call_Form(QStringLiteral("frmBili"));
    EXPECT_EQ(caption, QStringLiteral("Bilirubin -    -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(total, QStringLiteral("12.3"));
    ASSERT_FALSE(shot.isNull());
    const QDir folder(QCoreApplication::applicationDirPath());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
    const QString path = folder.filePath(QStringLiteral("screenshots/frmBili.png"));
    ASSERT_TRUE(shot.save(path, "PNG"));
    // Reading the file back shows that a complete image of the same size was written.
    EXPECT_EQ(QImage(path).size(), shot.size());
}

} // namespace

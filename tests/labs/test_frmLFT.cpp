/*
 * Drives the liver function test screen through its click and key handlers and checks what reaches
 * the database, the audit trail, the scripted message boxes and the interface error globals. Tests
 * seed rows with addRow, then reach the screen by Call_Form, by open() for a user, or by
 * startHidden for the lab interface. One entry on the screen can span three tables, joined by date
 * and time: LFTs, Bili for the bilirubin and NeoProfile for the calcium. Messages pile up in
 * scriptedUi() until reset, and answers must be scripted before the click that asks.
 */
#include "labs/LabScreenFixture.h"

#include "labs/DataMomentBox.h"
#include "labs/frmLFT.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// These names are spliced into SQL text and also name the record sets that DE1().rs() returns, so
// one constant has to fit both uses.
const QString kLFTs = QStringLiteral("LFTs");
const QString kBili = QStringLiteral("Bili");
const QString kNeo = QStringLiteral("NeoProfile");
const QString kCaption = QStringLiteral("Liver Function Tests  -       -  LOGGED IN USERID: jdoe");

class LFTScreenTest : public LabScreenFixture {
protected:
    // The base SetUp runs first, so the clock fixed here is what a test sees. New takes its
    // proposed moment from these two globals, 03/02/2026 14:35. The 40 seconds show whether a save
    // cuts to the minute: 14:35:40 must be stored as 14:35:00.
    void SetUp() override {
        LabScreenFixture::SetUp();
        gCurrentDate = makeDateTime(QDate(2026, 3, 2));
        gCurrentTime = timeOnZeroDate(QTime(14, 35, 40));
    }

    // A screen driven by the program without being shown, with data-maintenance access.
    std::unique_ptr<frmLFT> open(int level = 3, int level2 = 4) {
        // Passing 0 for level2 gives a screen that can only be viewed; the defaults allow New,
        // Edit and Delete.
        return openForUser<frmLFT>(kLFTs, level, level2);
    }

    // Names come out in the order of the list below, so an expected list has to follow that order.
    // The buttons cmdCancel and cmdLabText are not looked at, so a result of just cmdAdd says
    // nothing about them.
    static QStringList enabledNames(const frmLFT& s) {
        QStringList names;
        for (QPushButton* b : {s.cmdAdd, s.cmdEdit, s.cmdDelete, s.cmdApply, s.cmdOK, s.cmdCancelAndStay,
                               s.cmdPrevious, s.cmdNext})
            if (b->isEnabled()) names << b->objectName();
        return names;
    }

    // The query has no where clause, so the answer is clear only while the table holds one row.
    // The time comes back on the zero date, which is why callers compare it with timeOnZeroDate().
    QDateTime storedTime(const QString& table) {
        return scalar(QStringLiteral("select DataTime from %1").arg(table)).toDateTime();
    }
};

// ---- opening ---------------------------------------------------------------------------

TEST_F(LFTScreenTest, TheDispatcherRefusesAnEmptyStayToAViewerAndOpensTheScreenOtherwise) {
    // Access level 1 alone is enough for the refusal, even with gSecurityLevel2 at 4. The second
    // half of the test turns this round, with level 3 and gSecurityLevel2 at 0, and there the
    // existing rows let the screen open.
    interop->accessLevel = 1;
    gSecurityLevel2 = 4;
    Call_Form(QStringLiteral("frmLFT"));
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("There are no liver function tests to be displayed for this patient, and none can be "
                             "added because the patient has been discharged or your security level does not allow "
                             "data maintenance."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());

    addRow(kLFTs, at(2026, 2, 1, 9, 0), {{QStringLiteral("Albumin"), 3.1}});
    addRow(kLFTs, at(2026, 2, 2, 9, 0), {{QStringLiteral("Albumin"), 2.9}});
    scriptedUi().reset();
    QString caption, albumin;
    QStringList enabled;
    // The handler runs while the dispatcher has the screen up. What the test needs is copied into
    // locals here, because the checks come after Call_Form has returned.
    scriptedUi().onShow(QStringLiteral("frmLFT"), [&](QDialog& shown) {
        auto& screen = dynamic_cast<frmLFT&>(shown);
        caption = screen.windowTitle();
        albumin = screen.txtAlbumin->text();
        enabled = enabledNames(screen);
        screen.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    gSecurityLevel2 = 0;   // no transfer: a user only views
    interop->accessLevel = 3;
    Call_Form(QStringLiteral("frmLFT"));
    EXPECT_EQ(caption, kCaption);
    // 2.9 belongs to the later of the two rows: the screen opens on the latest entry.
    EXPECT_EQ(albumin, QStringLiteral("2.9"));
    // Next is enabled although the latest entry is on show; the move buttons do not depend on the
    // position.
    EXPECT_EQ(enabled, (QStringList{QStringLiteral("cmdPrevious"), QStringLiteral("cmdNext")}));
}

// A value is shown to its box's places, or whole where it holds more.
TEST_F(LFTScreenTest, ShowsValuesToTheirPlacesOrWholeWithTheLinkedBilirubinAndCalcium) {
    struct Case {
        double albumin, alkPhos;
        const char* albuminShown;
        const char* alkPhosShown;
    };
    // The loop below puts the first case on 02/01 and the second on 02/02, so the screen opens on
    // cases[1] and Previous leads to cases[0]. The albumin box takes one decimal place, yet 2.25
    // is shown whole and not as 2.3, so that a stored digit is not hidden.
    const Case cases[] = {{2.25, 12.5, "2.25", "12.5"}, {2.8, 14.0, "2.8", "14"}};
    int day = 1;
    for (const Case& c : cases)
        addRow(kLFTs, at(2026, 2, day++, 9, 0), {{QStringLiteral("Albumin"), c.albumin},
                                                 {QStringLiteral("AlkPhos"), c.alkPhos}});
    // The linked rows exist for 02/02 only, which leaves the 02/01 entry without a bilirubin.
    addRow(kBili, at(2026, 2, 2, 9, 0), {{QStringLiteral("Total"), 10.04}, {QStringLiteral("LabText"), QStringLiteral("b")}});
    addRow(kNeo, at(2026, 2, 2, 9, 0), {{QStringLiteral("Ca"), 9.1}});
    auto screen = open(3, 0);
    EXPECT_EQ(screen->windowTitle(), kCaption);
    EXPECT_EQ(screen->txtAlbumin->text(), QString::fromLatin1(cases[1].albuminShown));
    EXPECT_EQ(screen->txtAlkPhos->text(), QString::fromLatin1(cases[1].alkPhosShown));
    EXPECT_EQ(screen->txtTotalBili->text(), QStringLiteral("10.04"));
    EXPECT_EQ(screen->txtBiliLabText->text(), QStringLiteral("b"));
    EXPECT_EQ(screen->txtCalcium->text(), QStringLiteral("9.1"));
    screen->cmdPrevious_Click();
    EXPECT_EQ(screen->txtAlbumin->text(), QString::fromLatin1(cases[0].albuminShown));
    EXPECT_EQ(screen->txtAlkPhos->text(), QString::fromLatin1(cases[0].alkPhosShown));
    // No bilirubin row at this moment: the boxes are empty and the record set open and empty.
    EXPECT_EQ(screen->txtTotalBili->text(), QString());
    EXPECT_TRUE(DE1().rs(kBili).isOpen());
    EXPECT_TRUE(DE1().rs(kBili).eof());
    // The earliest entry is already on show, so another Previous stays on 02/01 and does not run
    // off the record set.
    screen->cmdPrevious_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/01/2026"));
}

// ---- New and saving --------------------------------------------------------------------

TEST_F(LFTScreenTest, ANewEntryStoresItsRowAndTheBilirubinRowAtTheMinute) {
    auto screen = open();
    screen->cmdAdd_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("03/02/2026"));
    EXPECT_EQ(screen->dtTime->text(), QStringLiteral("14:35"));
    // A new entry's moment can be changed; an edit locks the same two boxes.
    EXPECT_FALSE(screen->dtDate->isReadOnly());
    screen->txtTotalBili->setText(QStringLiteral("12.3"));
    screen->txtAlbumin->setText(QStringLiteral("3.4"));
    screen->cmdOK_Click();

    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(rows(kLFTs), 1);
    EXPECT_EQ(rows(kBili), 1);
    EXPECT_EQ(rows(kNeo), 0);   // no calcium typed
    // Both rows must lose their seconds alike, since the equal moment is what links them.
    EXPECT_EQ(storedTime(kLFTs), timeOnZeroDate(QTime(14, 35, 0)));
    EXPECT_EQ(storedTime(kBili), timeOnZeroDate(QTime(14, 35, 0)));
    EXPECT_EQ(scalar(QStringLiteral("select Total from Bili")).toDouble(), 12.3);
    EXPECT_EQ(scalar(QStringLiteral("select Albumin from LFTs")).toDouble(), 3.4);
    // An entry made by hand carries no interface session numbers and an empty comment.
    EXPECT_TRUE(scalar(QStringLiteral("select HL7SessionNum from LFTs")).isNull());
    EXPECT_EQ(scalar(QStringLiteral("select LabText from LFTs")), QVariant(QString()));
    EXPECT_EQ(auditRows(kLFTs, QStringLiteral("Ins")), 1);
    EXPECT_EQ(auditRows(kBili, QStringLiteral("Ins")), 1);
}

TEST_F(LFTScreenTest, ABilirubinRowAlreadyAtTheMomentRefusesTheNewEntry) {
    // This bilirubin row has no LFTs row beside it, so the clash can come only from the linked
    // table.
    addRow(kBili, at(2026, 3, 2, 14, 35), {{QStringLiteral("Total"), 5.0}});
    auto screen = open();
    screen->cmdAdd_Click();
    screen->txtTotalBili->setText(QStringLiteral("12.3"));
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Error: A bili record already exists for this date and time."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_FALSE(screen->Unloaded());
    // The refusal covers the whole entry: the LFTs row is not written without its bilirubin, and
    // the screen stays open for a correction.
    EXPECT_EQ(rows(kLFTs), 0);
    EXPECT_EQ(rows(kBili), 1);

    // Without a bilirubin value the existing row is no obstacle, and it is left as it was.
    scriptedUi().reset();
    // The same unsaved entry goes on from here. Emptying the box leaves the stored 5.0 alone
    // because the row was not part of this entry; in an edit that began with a bilirubin row,
    // emptying the box deletes it.
    screen->txtTotalBili->clear();
    screen->txtAlbumin->setText(QStringLiteral("3.0"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(rows(kLFTs), 1);
    EXPECT_EQ(scalar(QStringLiteral("select Total from Bili")).toDouble(), 5.0);
}

TEST_F(LFTScreenTest, SaveKeepsTheNewEntryOnShowInTimeOrder) {
    addRow(kLFTs, at(2026, 2, 1, 9, 0));
    addRow(kLFTs, at(2026, 2, 3, 9, 0));
    auto screen = open();
    screen->cmdAdd_Click();
    // The moment is moved between the two stored entries, so the new row belongs in the middle and
    // not at the end.
    screen->dtDate->setValue(at(2026, 2, 2));
    screen->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    screen->txtCalcium->setText(QStringLiteral("8.8"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // After Save the screen must find the new row again at its sorted place; the moves below prove
    // that 02/03 follows it and 02/01 precedes it.
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/02/2026"));
    EXPECT_EQ(screen->txtCalcium->text(), QStringLiteral("8.8"));
    EXPECT_EQ(screen->lblUpdatedBy->text(), QStringLiteral("jdoe"));
    // With nothing left to abandon, the button that cancels and closes reads as a plain Close.
    EXPECT_EQ(screen->cmdCancel->text(), QStringLiteral("Close"));
    EXPECT_EQ(rows(kNeo), 1);
    screen->cmdNext_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/03/2026"));
    // At the last entry a further Next stays put, as Previous does at the first.
    screen->cmdNext_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/03/2026"));
    screen->cmdPrevious_Click();
    screen->cmdPrevious_Click();
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/01/2026"));
}

TEST_F(LFTScreenTest, EditingKeepsTheMomentAndEmptyingLinkedValuesDeletesOnlyRowsWithNothingElse) {
    const QDateTime moment = at(2026, 2, 5, 10, 0, 30);   // a stored time with seconds
    addRow(kLFTs, moment, {{QStringLiteral("Albumin"), 3.0}});
    addRow(kBili, moment, {{QStringLiteral("Total"), 8.0}});
    addRow(kNeo, moment, {{QStringLiteral("Ca"), 9.0}, {QStringLiteral("Na"), 140}});
    auto screen = open();
    screen->cmdEdit_Click();
    // The moment ties the entry to its bilirubin and chemistry rows, so an edit does not let it be
    // retyped.
    EXPECT_TRUE(screen->dtDate->isReadOnly());
    EXPECT_TRUE(screen->dtTime->isReadOnly());
    // The edit notes that a linked row was there at its start, which is what tells emptying a
    // stored value from never having had one.
    EXPECT_TRUE(screen->BiliRowExisted);
    screen->txtTotalBili->clear();
    screen->txtCalcium->clear();
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());

    // Total was all this row held, so a row without it would say nothing; it is deleted and
    // audited as a deletion.
    EXPECT_EQ(rows(kBili), 0);
    EXPECT_EQ(auditRows(kBili, QStringLiteral("Del")), 1);
    // The chemistry row holds a sodium of its own: it stays, its calcium emptied, at the minute.
    EXPECT_EQ(rows(kNeo), 1);
    EXPECT_TRUE(scalar(QStringLiteral("select Ca from NeoProfile")).isNull());
    EXPECT_EQ(storedTime(kNeo), timeOnZeroDate(QTime(10, 0)));
    // The LFTs and chemistry rows both go from 10:00:30 to 10:00:00 in one save. If just one of
    // them were cut to the minute, the entry would lose its calcium row.
    EXPECT_EQ(storedTime(kLFTs), timeOnZeroDate(QTime(10, 0)));
    // The untouched albumin keeps its stored value.
    EXPECT_EQ(scalar(QStringLiteral("select Albumin from LFTs")).toDouble(), 3.0);
}

TEST_F(LFTScreenTest, EmptyingTheBilirubinOfARowWithALightLevelKeepsTheRow) {
    addRow(kLFTs, at(2026, 2, 5, 10, 0));
    // LightLevel is a value this screen does not show, so the row counts as holding something of
    // its own. The bilirubin comment does not count: in the deletion test a row with only Total
    // and LabText goes with its entry.
    addRow(kBili, at(2026, 2, 5, 10, 0), {{QStringLiteral("Total"), 8.0}, {QStringLiteral("LightLevel"), 2},
                                          {QStringLiteral("LabText"), QStringLiteral("x")}});
    auto screen = open();
    screen->cmdEdit_Click();
    screen->txtTotalBili->clear();
    screen->txtBiliLabText->clear();
    screen->cmdOK_Click();
    EXPECT_EQ(rows(kBili), 1);
    // An emptied number is stored as null, while an emptied comment is stored as empty text. The
    // audit trail records a change here, not a deletion.
    EXPECT_TRUE(scalar(QStringLiteral("select Total from Bili")).isNull());
    EXPECT_EQ(scalar(QStringLiteral("select LabText from Bili")), QVariant(QString()));
    EXPECT_EQ(scalar(QStringLiteral("select LightLevel from Bili")).toDouble(), 2);
    EXPECT_EQ(auditRows(kBili, QStringLiteral("Chg")), 1);
}

// ---- validation --------------------------------------------------------------------------

TEST_F(LFTScreenTest, TheChecksRefuseInOrder) {
    releaseLabStayForTests();
    // With admission on 02/10 at 08:00 and birth on 02/09 at 23:50, a moment can fail the
    // admission check alone, as 02/10 07:59 does, or both checks, as 02/09 23:40 does.
    loadLabStayForTests(at(2026, 2, 10, 8, 0), at(2026, 2, 9, 23, 50));
    addRow(kLFTs, at(2026, 2, 11, 9, 0));
    auto screen = open();
    screen->cmdAdd_Click();
    struct Case {
        const char* name;
        QVariant date, time;
        // The scripted reply to a message box. It decides something just for the admission
        // question; vbOK merely dismisses a plain refusal.
        MsgBoxResult answer;
        // Every message expected, in order. A second one shows that checking went on after the
        // first.
        QStringList messages;
    };
    // The first case lacks both date and time but reports the date alone, so checking stops at the
    // first refusal. Answering Yes to the admission question passes that check and no more: the
    // birth check still refuses. In the last case 09:00:20 meets the stored 09:00, because moments
    // are compared to the minute.
    const Case cases[] = {
        {"no date, no time", QVariant(), QVariant(), vbOK, {QStringLiteral("The exam date must be entered.")}},
        {"in the future", at(2099, 1, 1), timeOnZeroDate(QTime(9, 0)), vbOK,
         {QStringLiteral("Date/Time cannot be in the future.")}},
        {"before the admission, answered No", at(2026, 2, 10), timeOnZeroDate(QTime(7, 59)), vbNo,
         {QStringLiteral("Date/Time of LFT is prior to the admit date/time, which is: 02/10/26 08:00.  Do you want to "
                         "proceed anyway?")}},
        {"before admission and birth, answered Yes", at(2026, 2, 9), timeOnZeroDate(QTime(23, 40)), vbYes,
         {QStringLiteral("Date/Time of LFT is prior to the admit date/time, which is: 02/10/26 08:00.  Do you want to "
                         "proceed anyway?"),
          QStringLiteral("Date/Time cannot be prior to the birth date/time, which is: 02/09/26 23:50.")}},
        {"the moment of an existing entry", at(2026, 2, 11), timeOnZeroDate(QTime(9, 0, 20)), vbOK,
         {QStringLiteral("An LFT already exists for this date and time.")}},
    };
    // One new entry serves all the cases: a refused save leaves it open, so each pass just
    // overwrites the date and time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedUi().reset();
        scriptedUi().answer(c.answer);
        screen->dtDate->setValue(c.date);
        screen->dtTime->setValue(c.time);
        screen->cmdApply_Click();
        QStringList shown;
        for (const ShownMessage& m : scriptedUi().messages) shown << m.text;
        EXPECT_EQ(shown, c.messages);
        EXPECT_TRUE(screen->ValidationFailed);
        // For a user a refusal is a message box; the interface flag must stay down, as it is meant
        // for transfers.
        EXPECT_FALSE(gInterfaceErrorFlag);
    }
    EXPECT_EQ(rows(kLFTs), 1);

    // A box keeps every digit typed; more decimal places than it takes are told, never dropped.
    for (const auto& [typed, refusal] :
         {std::pair{"1.25", "The value \"1.25\" has more decimal places than the box takes (1)."},
          std::pair{"7e1", "The value \"7e1\" is not a number.  Type it with a point for decimals and without "
                           "thousands separators."}}) {
        SCOPED_TRACE(typed);
        scriptedUi().reset();
        // 10:00 on 02/11 is after admission and not taken, so the albumin box is all that can
        // refuse.
        screen->dtDate->setValue(at(2026, 2, 11));
        screen->dtTime->setValue(timeOnZeroDate(QTime(10, 0)));
        screen->txtAlbumin->clear();
        // The text is inserted as typing would do it, so a box that filtered or rounded its input
        // would show something else in the next check. 7e1 could be read as 70, but it is refused
        // as not being a number.
        screen->txtAlbumin->insert(QString::fromLatin1(typed));
        EXPECT_EQ(screen->txtAlbumin->text(), QString::fromLatin1(typed));
        screen->cmdApply_Click();
        ASSERT_EQ(scriptedUi().messages.size(), 1u);
        EXPECT_EQ(scriptedUi().messages[0].text, QString::fromLatin1(refusal));
        EXPECT_EQ(rows(kLFTs), 1);
    }
    scriptedUi().reset();
    // The trailing zero does not count as a place: 3.50 is 3.5 and fits, where 1.25 would lose a
    // digit.
    screen->txtAlbumin->setText(QStringLiteral("3.50"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_EQ(rows(kLFTs), 2);
}

// ---- the lab interface drives the screen ---------------------------------------------------

TEST_F(LFTScreenTest, DuringATransferOnlyTheLiverFunctionRowIsWrittenAndRefusalsGoToTheInterface) {
    // The screen comes back already in a new entry, which is why no cmdAdd_Click is needed. The
    // plain pointer is not owned by the test, and it is still read after the screen has unloaded.
    auto* screen = startHidden<frmLFT>(QStringLiteral("frmLFT"));
    ASSERT_NE(screen, nullptr);
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(7, 0)));
    releaseLabStayForTests();
    loadLabStayForTests(at(2026, 2, 10, 8, 0), QDateTime());
    screen->cmdOK_Click();
    // 07:00 is before the 08:00 admission. A user would be asked whether to proceed; with nobody
    // to answer, the same check becomes a refusal, its text shorn of the question.
    EXPECT_TRUE(gInterfaceErrorFlag);
    EXPECT_EQ(gInterfaceErrorText,
              QStringLiteral("Date/Time of LFT is prior to the admit date/time, which is: 02/10/26 08:00."));
    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_FALSE(screen->Unloaded());

    // The flag is lowered by hand so that its state after the next save speaks for that save.
    gInterfaceErrorFlag = false;
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 5, 59)));
    // The interface finds a value's box by its column.
    auto* alt = dynamic_cast<DataTextBox*>(FindBoundControl(screen, QStringLiteral("ALT")));
    // The box bound to the ALT column is named txtALP, so code that went by box names would miss
    // it.
    ASSERT_EQ(alt, screen->txtALP);
    alt->setText(QStringLiteral("41"));
    screen->txtTotalBili->setText(QStringLiteral("9.9"));
    screen->txtHL7SessionNum->setText(QStringLiteral("S-9"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(rows(kLFTs), 1);
    // The 9.9 in the bilirubin box is left out without an error: a transfer writes no linked rows
    // from this screen.
    EXPECT_EQ(rows(kBili), 0);
    EXPECT_EQ(scalar(QStringLiteral("select ALT from LFTs")).toDouble(), 41);
    EXPECT_EQ(scalar(QStringLiteral("select HL7SessionNum from LFTs")).toString(), QStringLiteral("S-9"));
    // 09:05:59 is stored as 09:05; seconds are cut off, not rounded up to 09:06.
    EXPECT_EQ(storedTime(kLFTs), timeOnZeroDate(QTime(9, 5)));
    // The transfer's own transaction is still open.
    EXPECT_TRUE(cn().inTransaction());
}

TEST_F(LFTScreenTest, AFailedStoreDuringATransferIsACriticalInterfaceError) {
    // The constraint makes the database itself reject the value, after the screen's own checks
    // have let -1 through.
    execute(QStringLiteral("alter table LFTs add constraint lft_albumin_positive check (Albumin > 0)"));
    auto* screen = startHidden<frmLFT>(QStringLiteral("frmLFT"));
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    screen->txtAlbumin->setText(QStringLiteral("-1"));
    screen->cmdOK_Click();
    // The text starts with the severity and ends with the form and routine; what lies between is
    // not compared.
    EXPECT_TRUE(gInterfaceErrorText.startsWith(QStringLiteral("CRITICAL ERROR - "))) << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(gInterfaceErrorText.endsWith(QStringLiteral(" frmLFTApply_Routine"))) << gInterfaceErrorText.toStdString();
    // Unlike a refused date, which leaves the screen open for another try, a failed store makes
    // the screen close itself. It also reports through the globals, where the same failure for a
    // user ends the program.
    EXPECT_TRUE(screen->ExitScreen);
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_TRUE(scriptedUi().messages.empty());
}

// ---- store failures for a user ---------------------------------------------------------------

TEST_F(LFTScreenTest, OnlyAUniqueViolationIsADuplicateAndItKeepsTheEntryForCorrection) {
    // One entry per day is unique here, so the store itself meets the duplicate.
    execute(QStringLiteral("create unique index lft_one_per_day on LFTs (OrgID, PatientID, AdmitID, DataDate)"));
    // The stored entry is at 08:00 and the new one at 14:35 on the same day. The screen's check of
    // the exact moment passes, and the index without a time column raises the violation during the
    // store.
    addRow(kLFTs, at(2026, 3, 2, 8, 0));
    auto screen = open();
    screen->cmdAdd_Click();
    screen->txtAlbumin->setText(QStringLiteral("3.3"));
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("The date/time you entered is a duplicate of an existing record."));
    EXPECT_TRUE(screen->ValidationFailed);
    EXPECT_FALSE(screen->Unloaded());
    // The record set is still adding and the typed 3.3 is still in its box, so the user can change
    // the date and save again without retyping.
    EXPECT_EQ(DE1().rs(kLFTs).EditMode(), adEditAdd);
    EXPECT_EQ(screen->txtAlbumin->text(), QStringLiteral("3.3"));
    EXPECT_EQ(auditRows(kLFTs, QStringLiteral("Ins")), 0);

    // Without the index the next save of the same entry can fail on the check constraint alone.
    execute(QStringLiteral("drop index lft_one_per_day"));
    execute(QStringLiteral("alter table LFTs add constraint lft_albumin_positive check (Albumin > 0)"));
    screen->txtAlbumin->setText(QStringLiteral("-1"));
    // Any other store failure must not be passed off as a duplicate: this one ends the program,
    // with the failing routine and form left in the error globals.
    EXPECT_THROW(screen->cmdOK_Click(), ProgramEnded);
    EXPECT_EQ(gErrProcedure, QStringLiteral("Apply_Routine"));
    EXPECT_EQ(gErrModule, QStringLiteral("frmLFT"));
    EXPECT_EQ(rows(kLFTs), 1);
    // The two failed saves leave no audit rows, so the trail does not report entries that were
    // never stored.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// Checks that the entry, its linked rows and their audit rows are stored together or not at all,
// whether a statement fails or the commit does.
TEST_F(LFTScreenTest, ASaveThatFailsAfterItsLinkedRowsLeavesNoneOfThem) {
    execute(QStringLiteral("create function refuse_row() returns trigger language plpgsql as "
                           "$$ begin raise exception 'refused'; end $$"));
    struct Case {
        const char* name;
        const char* trigger;
    };
    // The first trigger raises as the chemistry row is being inserted. The second is deferred, so
    // every statement succeeds and the error comes from the commit itself, a path that handling
    // only failed statements would miss.
    const Case cases[] = {
        {"the chemistry row fails after the bilirubin row",
         "create trigger refuse before insert on NeoProfile for each row execute function refuse_row()"},
        {"the commit fails after the chemistry row",
         "create constraint trigger refuse after insert on NeoProfile deferrable initially deferred "
         "for each row execute function refuse_row()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute(QString::fromLatin1(c.trigger));
        scriptedUi().reset();
        auto screen = open();
        screen->cmdAdd_Click();
        // Values for all three tables are filled in, so that each count below could show a row
        // left behind.
        screen->txtAlbumin->setText(QStringLiteral("3.4"));
        screen->txtTotalBili->setText(QStringLiteral("12.3"));
        screen->txtCalcium->setText(QStringLiteral("9.1"));
        EXPECT_THROW(screen->cmdOK_Click(), ProgramEnded);
        EXPECT_EQ(rows(kLFTs), 0);
        EXPECT_EQ(rows(kBili), 0);
        EXPECT_EQ(rows(kNeo), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
        // The failed save must also end its transaction; one left open would swallow the
        // statements that follow.
        EXPECT_FALSE(cn().inTransaction());
        // Both cases use the trigger name refuse, so it has to be gone before the next pass
        // creates its own.
        execute(QStringLiteral("drop trigger refuse on NeoProfile"));
    }
}

TEST_F(LFTScreenTest, TheDuplicateRulesLookOnlyAtTheSitesOwnStay) {
    // Entries at the new entry's moment (03/02/2026 14:35) of another site and of another stay of the patient.
    storeAdmission(cn(), QStringLiteral("ORG2"), 70, kPatient);
    storeAdmission(cn(), kOrg, 71, kPatient);
    // The stay under test is 70 of ORG1. One row shares its stay number under another site, the
    // other its site under another stay number, so a duplicate check that left out either column
    // would refuse the entry. The 1899-12-30 in DataTime is the zero date that times are stored
    // on.
    for (const QString& table : {kLFTs, kBili}) {
        execute(QStringLiteral("insert into %1 (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                               "('ORG2', 7, 70, '2026-03-02', '1899-12-30 14:35'), "
                               "('ORG1', 7, 71, '2026-03-02', '1899-12-30 14:35')")
                    .arg(table));
    }
    auto screen = open();
    screen->cmdAdd_Click();
    screen->txtAlbumin->setText(QStringLiteral("3.4"));
    screen->txtTotalBili->setText(QStringLiteral("12.3"));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    for (const QString& table : {kLFTs, kBili})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where OrgID = 'ORG1' and AdmitID = 70").arg(table)), 1);

    // The stay's own entry at that moment refuses a second one.
    screen->cmdAdd_Click();
    // The clock is fixed, so New proposes 14:35 again and the clash comes about without a date
    // being typed.
    screen->txtAlbumin->setText(QStringLiteral("3.5"));
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("An LFT already exists for this date and time."));
    // The two rows inserted for the other stays and the one saved above; the refused entry adds
    // none.
    EXPECT_EQ(rows(kLFTs), 3);
}

TEST_F(LFTScreenTest, AConcurrencyConflictOnSaveClosesTheScreenWithNothingSaved) {
    addRow(kLFTs, at(2026, 2, 10, 8, 0), {{QStringLiteral("AST"), 30}});
    auto screen = open();
    screen->cmdEdit_Click();
    screen->txtAST->setText(QStringLiteral("35"));
    // The other connection has to write after cmdEdit_Click has read 30 and before the save;
    // earlier, the edit would simply start from 20 and there would be no conflict.
    otherWorkstation()->Execute(QStringLiteral("update LFTs set AST = 20"));
    screen->cmdApply_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Your changes were not made.\r\n\r\nSomeone else has made changes to the same "
                             "information; requiring your changes to be cancelled.\r\n\r\nWhen you press OK you will "
                             "exit from the screen.  Come back to this screen to see the most current information."));
    EXPECT_TRUE(screen->Unloaded());
    // The other user's 20 stands and the 35 is lost, which is what the message tells the user.
    EXPECT_EQ(scalar(QStringLiteral("select AST from LFTs")).toDouble(), 20);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// ---- Cancel and Delete -------------------------------------------------------------------------

TEST_F(LFTScreenTest, CancelAfterNewOnAnEmptyStayReturnsToTheEmptyScreen) {
    auto screen = open();
    // With no entry to edit, delete or move between, New is the one button of the list that is
    // enabled.
    EXPECT_EQ(enabledNames(*screen), QStringList{QStringLiteral("cmdAdd")});
    screen->cmdAdd_Click();
    screen->txtAlbumin->setText(QStringLiteral("3.0"));
    screen->txtLabText->setText(QStringLiteral("typed"));
    screen->cmdCancelAndStay_Click();
    EXPECT_EQ(enabledNames(*screen), QStringList{QStringLiteral("cmdAdd")});
    // The typed values must leave the boxes too, or they would look like an entry on a stay that
    // has none.
    EXPECT_EQ(screen->txtAlbumin->text(), QString());
    EXPECT_EQ(screen->txtLabText->text(), QString());
    EXPECT_EQ(screen->dtDate->text(), QString());
    EXPECT_EQ(rows(kLFTs), 0);
}

TEST_F(LFTScreenTest, DeleteTakesOnlyLinkedRowsThatHoldNothingElseAndShowsTheFollowingEntry) {
    // The protein value tells the entries apart: 6.0, 7.0 and 8.0 for the three days.
    for (int day : {1, 2, 3}) addRow(kLFTs, at(2026, 2, day, 9, 0), {{QStringLiteral("TP"), 5.0 + day}});
    // The middle entry's bilirubin row is under phototherapy and its chemistry row holds a sodium.
    addRow(kBili, at(2026, 2, 2, 9, 0), {{QStringLiteral("Total"), 8.0}, {QStringLiteral("UnderPhotoTherapyNow"), 1}});
    addRow(kNeo, at(2026, 2, 2, 9, 0), {{QStringLiteral("Ca"), 9.0}, {QStringLiteral("Na"), 140}});
    // The latest entry's linked rows hold only what this screen shows.
    addRow(kBili, at(2026, 2, 3, 9, 0), {{QStringLiteral("Total"), 8.0}, {QStringLiteral("LabText"), QStringLiteral("x")}});
    addRow(kNeo, at(2026, 2, 3, 9, 0), {{QStringLiteral("Ca"), 9.0}});
    auto screen = open();
    // Steps from the latest entry back to 02/02, the one whose linked rows hold values of their
    // own.
    screen->cmdPrevious_Click();

    scriptedUi().answer(vbNo);
    screen->cmdDelete_Click();
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Are you sure you want to delete this entry?"));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Delete Confirmation"));
    EXPECT_EQ(rows(kLFTs), 3);
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/02/2026"));

    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(rows(kLFTs), 2);
    // The following entry takes the place of the deleted one; its 8.0 confirms that the boxes
    // moved along with the date.
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/03/2026"));
    EXPECT_EQ(screen->txtTP->text(), QStringLiteral("8.0"));
    // Both tables keep their two rows: the phototherapy flag and the sodium protect those of the
    // deleted entry.
    EXPECT_EQ(rows(kBili), 2);
    EXPECT_EQ(rows(kNeo), 2);
    EXPECT_EQ(auditRows(kLFTs, QStringLiteral("Del")), 1);

    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();   // the latest: its plain linked rows go with it
    // Nothing follows the latest entry, so the screen falls back to the one before it.
    EXPECT_EQ(screen->dtDate->text(), QStringLiteral("02/01/2026"));
    // What remains is the 02/02 row under phototherapy, although its LFTs entry is gone.
    EXPECT_EQ(rows(kBili), 1);
    EXPECT_EQ(rows(kNeo), 1);
    EXPECT_EQ(auditRows(kBili, QStringLiteral("Del")), 1);
    EXPECT_EQ(auditRows(kNeo, QStringLiteral("Del")), 1);

    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(rows(kLFTs), 0);
    // Deleting the last entry leads to the same state as opening an empty stay.
    EXPECT_EQ(enabledNames(*screen), QStringList{QStringLiteral("cmdAdd")});
    EXPECT_EQ(screen->txtTP->text(), QString());
}

TEST_F(LFTScreenTest, AHiddenEditChangesTheEntryAtTheLabMomentAndCancelDropsIt) {
    addRow(kLFTs, at(2026, 2, 10, 14, 35), {{QStringLiteral("AST"), 30}});
    addRow(kLFTs, at(2026, 2, 11, 9, 0), {{QStringLiteral("AST"), 31}});
    // The mode and the moment make this a hidden edit, so the screen starts on the stored 14:35
    // entry and not on a new one.
    auto* screen = startHidden<frmLFT>(QStringLiteral("frmLFT"), QStringLiteral("edit"), at(2026, 2, 10, 14, 35));
    ASSERT_NE(screen, nullptr);
    // The record set is narrowed to the entry at that moment, so the edit cannot land on the 02/11
    // row.
    EXPECT_EQ(DE1().rs(kLFTs).RecordCount(), 1);
    EXPECT_TRUE(screen->dtDate->isReadOnly());
    EXPECT_FALSE(screen->txtAST->isReadOnly());
    screen->txtAST->setText(QStringLiteral("44"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from LFTs where AST = 44")), 1);
    EXPECT_EQ(auditRows(kLFTs, QStringLiteral("Chg")), 1);

    // The interface abandons a second entry: nothing of it is written.
    screen = startHidden<frmLFT>(QStringLiteral("frmLFT"));
    // Without a mode startHidden begins a new entry, so cancelling has to leave the row count at
    // 2.
    screen->dtDate->setValue(at(2026, 2, 12));
    screen->txtAST->setText(QStringLiteral("50"));
    screen->cmdCancel_Click();
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(rows(kLFTs), 2);
}

TEST_F(LFTScreenTest, ValuesAreColouredByRangeOnlyWhileRangeCheckingIsOn) {
    // The range is held under the chemistry table and its Ca column, although the value is shown
    // here. With these limits 6.5 is below the critical 7, and 11.5 lies between the upper warning
    // 11 and the critical 12.
    execute(QStringLiteral("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName, CriticalLowerLimit, "
                           "WarningLowerLimit, WarningUpperLimit, CriticalUpperLimit) values ('ORG1', 'NeoProfile', "
                           "'Ca', 7, 8, 11, 12)"));
    gLowCriticalColor = 0x0000FF;   // red, as colour numbers are BGR
    gLowWarningColor = 0x00FFFF;
    gHighWarningColor = 0x00FF00;
    gHighCriticalColor = 0xFF0000;
    // Loads the limits just inserted, so it has to come after the insert.
    LoadValueRanges();
    addRow(kLFTs, at(2026, 2, 5, 8, 0), {{QStringLiteral("Albumin"), 1.0}});
    addRow(kNeo, at(2026, 2, 5, 8, 0), {{QStringLiteral("Ca"), 6.5}});
    const auto base = [](QWidget* w) { return w->palette().color(QPalette::Base); };

    // Opening with checking off gives the calcium's uncoloured background, even though 6.5 is
    // critical.
    gRangeChecking = false;
    auto screen = open();
    const QColor plain = base(screen->txtCalcium);
    gRangeChecking = true;
    screen->Set_Range_Colors();
    EXPECT_EQ(base(screen->txtCalcium), QColor(255, 0, 0));
    EXPECT_EQ(base(screen->txtAlbumin), QColor(Qt::white));   // no range for the albumin

    gRangeChecking = false;
    screen->cmdEdit_Click();
    // With checking on, 11.5 would take the high warning colour. The box stays red, so
    // Set_Range_Colors leaves colours alone while checking is off and does not clear them.
    screen->txtCalcium->setText(QStringLiteral("11.5"));
    screen->Set_Range_Colors();
    EXPECT_EQ(base(screen->txtCalcium), QColor(255, 0, 0));   // unchanged while off
    screen->cmdCancelAndStay_Click();
    screen->cmdAdd_Click();
    // New does clear the colour, even with checking off; otherwise an empty box would carry the
    // last entry's warning.
    EXPECT_EQ(base(screen->txtCalcium), QColor(Qt::white));
    EXPECT_NE(plain, QColor(255, 0, 0));
}

TEST_F(LFTScreenTest, KeysReachTheScreenBeforeTheFocusedBox) {
    auto screen = open(3, 0);   // nothing can be added or saved
    struct Case {
        const char* name;
        int keyCode, shift, beeps;
    };
    // A shortcut whose button is disabled is ignored without a sound, while a plain letter or
    // digit on a read-only screen beeps once.
    for (const Case c : {Case{"Ctrl+S while Save and Close is disabled", 83, 2, 0}, Case{"a letter", 65, 0, 1},
                         Case{"a digit", 55, 0, 1}}) {
        SCOPED_TRACE(c.name);
        // The counter runs on through the screen's life, so each case is judged by the difference.
        const int before = screen->beepCount();
        screen->Form_KeyDown(c.keyCode, c.shift);
        EXPECT_EQ(screen->beepCount() - before, c.beeps);
    }
    screen->Form_KeyDown(112, 0);
    EXPECT_TRUE(interop->calls.contains(QStringLiteral("DisplayHelp(Liver_Function_Test_Screen.htm)")))
        << interop->calls.join(u',').toStdString();

    auto user = open();
    // The shift value 2 stands for Ctrl, as in the first case above; here the key starts a new
    // entry just as cmdAdd_Click does.
    user->Form_KeyDown(78, 2);
    EXPECT_EQ(DE1().rs(kLFTs).EditMode(), adEditAdd);
    // Now that saving is allowed, the same Ctrl+S stores the entry and closes the screen. No
    // result was typed, and the row is stored all the same.
    user->Form_KeyDown(83, 2);
    EXPECT_TRUE(user->Unloaded());
    EXPECT_EQ(rows(kLFTs), 1);
}

// ---- side functions ------------------------------------------------------------------------------

TEST_F(LFTScreenTest, TransferHistoryFollowsTheSessionNumberAndTheWindowFrameIsRefused) {
    // A session number of spaces counts as none, so this entry must not offer the transfer
    // history.
    addRow(kLFTs, at(2026, 2, 5, 8, 0), {{QStringLiteral("HL7SessionNum"), QStringLiteral("  ")}});
    addRow(kLFTs, at(2026, 2, 6, 9, 30), {{QStringLiteral("HL7SessionNum"), QStringLiteral("S-77")}});
    auto screen = open(3, 0);
    // The screen has not been shown, so isVisible() would be false for any child; isVisibleTo()
    // asks whether the button would appear once the screen does.
    EXPECT_TRUE(screen->cmdLabText->isVisibleTo(screen.get()));
    LabTransferHistoryRequest seen;
    // The hook stands in for the viewer and keeps the request, so the caption built from the
    // entry's own date and time can be checked.
    setLabTransferHistoryViewer([&](const LabTransferHistoryRequest& r) { seen = r; });
    screen->cmdLabText_Click();
    EXPECT_EQ(seen.viewerCaption, QStringLiteral("Lab Text for LFT 02/06/2026 09:30"));
    EXPECT_EQ(seen.labKind, QStringLiteral("Liver Function Test"));
    screen->cmdPrevious_Click();
    EXPECT_FALSE(screen->cmdLabText->isVisibleTo(screen.get()));

    screen->show();
    // close() takes the path of the window frame's button, which the screen turns down with a
    // message. It is shown first so that the visibility checks after this mean something.
    screen->close();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));
    EXPECT_TRUE(screen->isVisible());
    screen->cmdCancel_Click();
    EXPECT_FALSE(screen->isVisible());
}

TEST_F(LFTScreenTest, Screenshot) {
    addRow(kLFTs, at(2026, 2, 3, 14, 35),
           {{QStringLiteral("Albumin"), 3.1}, {QStringLiteral("AlkPhos"), 250}, {QStringLiteral("AST"), 40},
            {QStringLiteral("ALT"), 22}, {QStringLiteral("TP"), 5.2}, {QStringLiteral("Phosphorus"), 6.1},
            {QStringLiteral("BloodTaken"), 0.5}, {QStringLiteral("LabText"), QStringLiteral("Mild haemolysis")},
            {QStringLiteral("UpdatedBy"), QStringLiteral("jdoe")}, {QStringLiteral("UpdatedOn"), at(2026, 2, 3, 15, 2)}});
    addRow(kBili, at(2026, 2, 3, 14, 35), {{QStringLiteral("Total"), 12.3}, {QStringLiteral("Direct"), 0.6}});
    addRow(kNeo, at(2026, 2, 3, 14, 35), {{QStringLiteral("Ca"), 9.2}});
    auto screen = open(3, 0);
    screen->resize(900, 560);
    screen->show();
    // Lets the pending layout and paint events run, so the picture shows the screen at its new
    // size.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->windowTitle(), kCaption);
    EXPECT_EQ(screen->txtTotalBili->text(), QStringLiteral("12.3"));
    const QPixmap shot = screen->grab();
    ASSERT_FALSE(shot.isNull());
    // The picture goes beside the test program, wherever the tests were started from.
    const QDir folder(QCoreApplication::applicationDirPath());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
    const QString path = folder.filePath(QStringLiteral("screenshots/frmLFT.png"));
    ASSERT_TRUE(shot.save(path, "PNG"));
    // Reading the file back proves that a whole picture was written, not just that save() returned
    // true.
    EXPECT_EQ(QImage(path).size(), shot.size());
    // The screen is left by its own button, since closing the window is refused.
    screen->cmdCancel_Click();
}

} // namespace

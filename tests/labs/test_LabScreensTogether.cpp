/*
 * Runs the same checks over nine lab screens, so that their date limits, number reading, transfer
 * history and behaviour on a lost server stay alike. A table describes how the screens differ, and
 * the tests loop over it. Entries go in either through a screen started hidden, whose refusals
 * arrive in the interface error globals, or through a shown one, whose refusals arrive as scripted
 * messages. Those globals, the loaded screens and the lab tables outlive a single pass of a loop,
 * so a pass has to clear or unload what would disturb the next.
 */
#include "labs/LabScreenFixture.h"

#include "core/DataBoundControls.h"
#include "labs/DataMomentBox.h"
#include "labs/LabEntryScreen.h"
#include "labs/frmCBC.h"
#include "labs/frmDrugScreen.h"
#include "labs/frmLFT.h"

#include <functional>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Every screen the lab interface drives: its table, what its save needs besides
// a moment, the key columns a stored row needs, and its texts.
struct LabKind {
    const char* form;
    const char* table;
    // Called after the date and time are set and before the save, for input without which the save
    // would not go through.
    std::function<void(QDialog&)> fill;
    // Written by addRow in addition to the organisation, patient, admission, date and time it
    // stores for any table.
    QList<QPair<QString, QVariant>> keyColumns;
    const char* admissionRefusal;   // for an admission on 02/10/2026 at 08:00
    const char* historyCaption;     // for an entry on 02/10/2026 at 09:00
    const char* historyKind;
    // Expected value of the flag of the same name in the history request; it is false for the
    // blood gas screen alone.
    bool onlyTransferredRows;
};

// Lets the tests call fill without a check, as calling an empty std::function would throw.
void nothingMore(QDialog&) {}

// CXR has to be a code in SpecialLabExamCodes, which SetUp of the fixture below inserts. The combo
// is found by its bound column, so no screen type is needed here.
void chooseExam(QDialog& screen) {
    dynamic_cast<DataCombo*>(FindBoundControl(&screen, QStringLiteral("LabName")))->setBoundText(QStringLiteral("CXR"));
}

// The text is the Description of the source row that SetUp inserts. The cast is to a reference and
// throws std::bad_cast if this is paired with another screen in the table.
void chooseSource(QDialog& screen) { dynamic_cast<frmDrugScreen&>(screen).cmbSource->setText(QStringLiteral("Urine")); }

// Built on the first call and shared by the tests afterwards, hence const. The texts are compared
// in full, so the two-digit and four-digit years in the admission refusals are deliberate
// differences: Urinalysis, DrugScreen and SpecialExam show 2026, the others 26. A new screen needs
// a row here to be covered by the loops and by TearDown.
const std::vector<LabKind>& labKinds() {
    static const std::vector<LabKind> kinds{
        {"frmBili", "Bili", nothingMore, {},
         "Date/Time of Bili is prior to the admit date/time, which is: 02/10/26 08:00.",
         "Lab Text for Bili 02/10/2026 09:00", "Bilirubin", true},
        {"frmCBC", "CBC", nothingMore, {},
         "Date/Time of CBC is prior to the admit date/time, which is: 02/10/26 08:00.",
         "Lab Text for CBC 02/10/2026 09:00", "CBC", true},
        {"frmBloodGas", "NrsBloodGases", nothingMore, {{QStringLiteral("NrsBloodGasesID"), 1}, {QStringLiteral("Revised"), 0}},
         "Date/Time of Blood Gas is prior to the admit date/time, which is: 02/10/26 08:00.",
         "Lab Text for Blood Gas 02/10/2026 09:00", "Blood Gas", false},
        {"frmNeoProfile", "NeoProfile", nothingMore, {},
         "Date/Time of Neo Profile is prior to the admit date/time, which is: 02/10/26 08:00.",
         "Lab Text for NeoProfile 02/10/2026 09:00", "Neo Profile", true},
        {"frmUrinalysis", "Urinalysis", nothingMore, {},
         "Date/Time of Urinalysis is prior to the admit date/time, which is: 02/10/2026 08:00.",
         "Lab Text for Urinalysis 02/10/2026 09:00", "Urinalysis", true},
        {"frmDrugScreen", "DrugScreen", chooseSource,
         {{QStringLiteral("DrugScreenID"), 1}, {QStringLiteral("Source"), QStringLiteral("Urine")}},
         "Date/Time of blood draw is prior to the admit date/time, which is: 02/10/2026 08:00.",
         "Lab Text for Toxicology 02/10/2026 09:00", "Drug Screen", true},
        {"frmSpecialExam", "SpecialExam", chooseExam,
         {{QStringLiteral("LabID"), 1}, {QStringLiteral("LabName"), QStringLiteral("CXR")}},
         "Date/Time of Lab/Exam is prior to the admit date/time, which is: 02/10/2026 08:00.",
         "Lab Text for Special Exam 02/10/2026 09:00", "Special Lab", true},
        {"frmMedLevel", "MedLevel", nothingMore, {{QStringLiteral("MedLevelID"), 1}},
         "Date/Time of Med Level is prior to the admit date/time, which is: 02/10/26 08:00.",
         "Lab Text for Med Level 02/10/2026 09:00", "MedLevel", true},
        {"frmLFT", "LFTs", nothingMore, {},
         "Date/Time of LFT is prior to the admit date/time, which is: 02/10/26 08:00.",
         "Lab Text for LFT 02/10/2026 09:00", "Liver Function Test", true},
    };
    return kinds;
}

class LabScreensTogether : public LabScreenFixture {
protected:
    // The base comes first because it prepares the database that these two inserts go into. They
    // supply the choices that chooseExam and chooseSource make.
    void SetUp() override {
        LabScreenFixture::SetUp();
        execute(QStringLiteral("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName) values ('CXR', 'Chest X-Ray')"));
        execute(QStringLiteral("insert into ToxScreenSources (SourceID, Description, SortOrder, Active) values "
                               "('U', 'Urine', 1, 1)"));
    }

    void TearDown() override {
        // The base unregisters only frmBili, frmCBC and frmLFT, so the full table is walked here.
        // Each screen is unloaded before its name is unregistered, and the base, which ends the
        // database part, runs last.
        for (const LabKind& k : labKinds()) {
            UnloadLabScreen(QString::fromLatin1(k.form));
            UnregisterScreen(QString::fromLatin1(k.form));
        }
        LabScreenFixture::TearDown();
    }

    // The lab interface stores an entry at the moment through the hidden screen;
    // the interface error text, empty when it was stored.
    QString transferEntry(const LabKind& k, const QDateTime& moment) {
        // The error globals keep their values between transfers, so an earlier refusal would
        // otherwise be returned as the result of this one.
        gInterfaceErrorFlag = false;
        gInterfaceErrorText.clear();
        const QString form = QString::fromLatin1(k.form);
        // The first start in a test also begins the transfer's transaction. Nothing here ends it,
        // so later calls in the same test find gLabTransferActive set and go on within the
        // transfer.
        auto* screen = startHidden<QDialog>(form);
        EXPECT_NE(screen, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // above and a text is returned that matches neither success nor an expected refusal.
        if (!screen) return QStringLiteral("not started");
        screen->findChild<DataMomentBox*>(QStringLiteral("dtDate"))->setValue(makeDateTime(moment.date()));
        screen->findChild<DataMomentBox*>(QStringLiteral("dtTime"))->setValue(timeOnZeroDate(moment.time()));
        k.fill(*screen);
        auto* lab = dynamic_cast<DispatchedLabScreen*>(screen);
        lab->cmdOK_Click();
        // After a refusal the screen may still be open, so it is cancelled. The unload that
        // follows is done in both cases, so that the next start of this form does not meet a used
        // screen.
        if (!lab->Unloaded()) lab->cmdCancel_Click();
        UnloadLabScreen(form);
        return gInterfaceErrorFlag ? gInterfaceErrorText : QString();
    }

    long entries(const LabKind& k) { return rows(QString::fromLatin1(k.table)); }

    // The numeric result inputs of a screen, those shown with a number of decimals.
    static std::vector<DataTextBox*> numericInputs(QDialog& screen) {
        std::vector<DataTextBox*> inputs;
        // The test is whether the property exists, not its value, so a box with 0 decimals counts
        // as numeric too.
        for (DataTextBox* box : screen.findChildren<DataTextBox*>())
            if (box->property("decimals").isValid()) inputs.push_back(box);
        return inputs;
    }
};

const QString kCommaRefusal = QStringLiteral(
    "The value \"0,500\" is not a number.  Type it with a point for decimals and without thousands separators.");

TEST_F(LabScreensTogether, EveryScreenTakesTheAdmissionAndBirthMinuteAndRefusesTheMinuteBefore) {
    for (const LabKind& k : labKinds()) {
        SCOPED_TRACE(k.form);
        // Admission and birth carry seconds; the entries are kept to the minute.
        releaseLabStayForTests();
        // The stay is admitted at 08:00:30 and the birth is at 08:00:45. An entry at 08:00 lies
        // before both by the second, yet it must be taken because the limits are compared by the
        // minute. The entry at 07:59 is before both as well, and the admission refusal is the one
        // expected.
        loadLabStayForTests(at(2026, 2, 10, 8, 0, 30), at(2026, 2, 10, 8, 0, 45));
        EXPECT_EQ(transferEntry(k, at(2026, 2, 10, 7, 59)), QString::fromLatin1(k.admissionRefusal));
        EXPECT_EQ(entries(k), 0);
        EXPECT_EQ(transferEntry(k, at(2026, 2, 10, 8, 0)), QString());
        EXPECT_EQ(entries(k), 1);

        releaseLabStayForTests();
        // The admission moves back to 02/01, so that the birth is the only limit the 07:59 entry
        // breaks. The count stays at 1, which is the entry stored in the first half.
        loadLabStayForTests(at(2026, 2, 1, 8, 0), at(2026, 2, 10, 8, 0, 45));
        EXPECT_EQ(transferEntry(k, at(2026, 2, 10, 7, 59)),
                  QStringLiteral("Date/Time cannot be prior to the birth date/time, which is: 02/10/26 08:00."));
        EXPECT_EQ(entries(k), 1);
    }
}

TEST_F(LabScreensTogether, EveryScreenComparesTheFutureWithTheSeconds) {
    // The clock is stopped at 10:30:20, which makes the result independent of the real time. An
    // entry at 10:30:40 is in the same minute and still refused, so this limit uses seconds,
    // unlike the admission and birth limits.
    setLabServerClock(at(2026, 2, 10, 10, 30, 20));
    for (const LabKind& k : labKinds()) {
        SCOPED_TRACE(k.form);
        EXPECT_EQ(transferEntry(k, at(2026, 2, 10, 10, 30, 40)), QStringLiteral("Date/Time cannot be in the future."));
        EXPECT_EQ(entries(k), 0);
        EXPECT_EQ(transferEntry(k, at(2026, 2, 10, 10, 30, 10)), QString());
        // The entry given as 10:30:10 is stored as 10:30:00: seconds count for the comparison and
        // are dropped when saving. The query has no condition and relies on this being the only
        // row of the table.
        EXPECT_EQ(scalar(QStringLiteral("select DataTime from %1").arg(QLatin1String(k.table))).toDateTime(),
                  timeOnZeroDate(QTime(10, 30)));
    }
}

TEST_F(LabScreensTogether, EveryScreenAsksForTheTransferHistoryOfItsEntry) {
    std::vector<LabTransferHistoryRequest> asked;
    setLabTransferHistoryViewer([&](const LabTransferHistoryRequest& r) { asked.push_back(r); });
    gSecurityLevel2 = 0;
    for (const LabKind& k : labKinds()) {
        SCOPED_TRACE(k.form);
        // A copy, because the table of kinds is shared and the session number is added for this
        // row only. The same S-1 is expected back in the request.
        auto values = k.keyColumns;
        values << QPair<QString, QVariant>{QStringLiteral("HL7SessionNum"), QStringLiteral("S-1")};
        addRow(QString::fromLatin1(k.table), at(2026, 2, 10, 9, 0), values);
        asked.clear();
        // The handler acts as the user while the screen is shown. It is registered before
        // Call_Form, which has to find it when it shows the screen.
        scriptedUi().onShow(QString::fromLatin1(k.form), [](QDialog& shown) {
            // The button is reached through two types, as frmLFT is tried on its own. A screen
            // that matched both would ask twice, and one that matched neither would not ask at
            // all; the size check below catches either.
            if (auto* lab = dynamic_cast<LabEntryScreen*>(&shown)) lab->cmdLabText_Click();
            if (auto* lft = dynamic_cast<frmLFT*>(&shown)) lft->cmdLabText_Click();
            dynamic_cast<DispatchedLabScreen&>(shown).cmdCancel_Click();
            return int(QDialog::Rejected);
        });
        Call_Form(QString::fromLatin1(k.form));
        // An ASSERT, since front() on an empty vector would be undefined behaviour.
        ASSERT_EQ(asked.size(), 1u);
        const LabTransferHistoryRequest& r = asked.front();
        EXPECT_EQ(r.viewerCaption, QString::fromLatin1(k.historyCaption));
        EXPECT_EQ(r.labKind, QString::fromLatin1(k.historyKind));
        EXPECT_EQ(r.sessionNumber, QStringLiteral("S-1"));
        EXPECT_EQ(r.labDate, at(2026, 2, 10));
        EXPECT_EQ(r.labTime, timeOnZeroDate(QTime(9, 0)));
        EXPECT_EQ(r.patientID, kPatient);
        EXPECT_EQ(r.onlyTransferredRows, k.onlyTransferredRows);
        EXPECT_TRUE(r.priorSpecimenNote.isEmpty());
    }
}

TEST_F(LabScreensTogether, NumericInputsKeepEveryKeyAndTextTheNumberReaderRefusesIsRefusedByName) {
    for (const LabKind& k : labKinds()) {
        SCOPED_TRACE(k.form);
        auto* screen = startHidden<QDialog>(QString::fromLatin1(k.form));
        ASSERT_NE(screen, nullptr);
        const std::vector<DataTextBox*> inputs = numericInputs(*screen);
        for (DataTextBox* box : inputs) {
            SCOPED_TRACE(box->objectName().toStdString());
            // No key is dropped as it is typed: what is no number is told when the entry is saved.
            for (const char* typed : {"12a", "0,5", "1e1", "-2"}) {
                // The box is emptied and the text inserted, so text() equals it only if no
                // character was dropped or changed on the way in.
                box->clear();
                box->insert(QString::fromLatin1(typed));
                EXPECT_EQ(box->text(), QString::fromLatin1(typed));
            }
            box->clear();
        }
        dynamic_cast<DispatchedLabScreen*>(screen)->cmdCancel_Click();
        UnloadLabScreen(QString::fromLatin1(k.form));
        // A screen without numeric boxes has nothing to refuse. The check stands after the unload
        // so that the started screen is not left loaded.
        if (inputs.empty()) continue;

        // A comma is never read as a thousands separator, an exponent never as a number, and a number
        // of more digits than are kept never as another number.
        const std::pair<const char*, QString> refusals[] = {
            {"0,500", kCommaRefusal},
            {"1e1", QStringLiteral("The value \"1e1\" is not a number.  Type it with a point for decimals and "
                                   "without thousands separators.")},
            {"99999999999999999",
             QStringLiteral("The value \"99999999999999999\" has more than 15 digits, which cannot be kept.")},
        };
        for (const auto& entry : refusals) {
            // Plain variables and not a structured binding, because the lambda below captures
            // typed and C++17 does not allow capturing a structured binding.
            const char* typed = entry.first;
            const QString& refusal = entry.second;
            SCOPED_TRACE(typed);
            // Follows the steps of transferEntry, with the bad text placed in the first numeric
            // box before the save. It returns the error text whatever the flag says, so a value
            // that was wrongly taken shows up as an empty text.
            const QString refused = [&] {
                gInterfaceErrorFlag = false;
                gInterfaceErrorText.clear();
                auto* hidden = startHidden<QDialog>(QString::fromLatin1(k.form));
                hidden->findChild<DataMomentBox*>(QStringLiteral("dtDate"))->setValue(at(2026, 2, 10));
                hidden->findChild<DataMomentBox*>(QStringLiteral("dtTime"))->setValue(timeOnZeroDate(QTime(9, 0)));
                k.fill(*hidden);
                numericInputs(*hidden).front()->setText(QString::fromLatin1(typed));
                auto* lab = dynamic_cast<DispatchedLabScreen*>(hidden);
                lab->cmdOK_Click();
                if (!lab->Unloaded()) lab->cmdCancel_Click();
                UnloadLabScreen(QString::fromLatin1(k.form));
                return gInterfaceErrorText;
            }();
            EXPECT_EQ(refused, refusal);
            EXPECT_EQ(entries(k), 0);
        }
    }
}

// A number box refuses a value with more decimal places than it shows, on
// every screen and every box; one with as many (trailing zeros aside) is taken.
TEST_F(LabScreensTogether, EveryNumberBoxRefusesMorePlacesThanItShows) {
    for (const LabKind& k : labKinds()) {
        SCOPED_TRACE(k.form);
        const QString form = QString::fromLatin1(k.form);
        auto* probe = startHidden<QDialog>(form);
        ASSERT_NE(probe, nullptr);
        // Names are kept instead of pointers, because the boxes belong to the probe screen and
        // each try below works on a newly started one.
        QStringList names;
        for (DataTextBox* box : numericInputs(*probe)) names << box->objectName();
        dynamic_cast<DispatchedLabScreen*>(probe)->cmdCancel_Click();
        UnloadLabScreen(form);
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            // The refused value goes first, while the table is still empty, so the count of 0
            // below can be checked.
            for (const bool more : {true, false}) {
                gInterfaceErrorFlag = false;
                gInterfaceErrorText.clear();
                auto* hidden = startHidden<QDialog>(form);
                hidden->findChild<DataMomentBox*>(QStringLiteral("dtDate"))->setValue(at(2026, 2, 10));
                hidden->findChild<DataMomentBox*>(QStringLiteral("dtTime"))->setValue(timeOnZeroDate(QTime(9, 0)));
                k.fill(*hidden);
                auto* box = hidden->findChild<DataTextBox*>(name);
                const int places = box->property("decimals").toInt();
                // "1.11" in a box of one place; "1.10" fits it.
                const QString typed = QStringLiteral("1.") + QString(places + 1, u'1');
                // For a box of 2 places typed is "1.111" and fits is "1.110"; for a box of 0
                // places they are "1.1" and "1.0". The trailing zero makes the fitting text longer
                // than the places shown without adding a significant one.
                const QString fits = places == 0 ? QStringLiteral("1.0") : QStringLiteral("1.") + QString(places, u'1') + u'0';
                box->setText(more ? typed : fits);
                auto* lab = dynamic_cast<DispatchedLabScreen*>(hidden);
                lab->cmdOK_Click();
                if (!lab->Unloaded()) lab->cmdCancel_Click();
                UnloadLabScreen(form);
                if (more) {
                    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("The value \"%1\" has more decimal places than the "
                                                                  "box takes (%2).")
                                                       .arg(typed)
                                                       .arg(places));
                    EXPECT_EQ(entries(k), 0);
                } else {
                    // Only the refusal about places is ruled out. The fitting value may still be
                    // refused for another reason, so neither an empty error text nor a stored row
                    // is required.
                    EXPECT_FALSE(gInterfaceErrorText.contains(QStringLiteral("decimal places")))
                        << gInterfaceErrorText.toStdString();
                }
                // A fitting value may have been stored. Left in place, it would break the count of
                // 0 for the next box, which also uses the same date and time.
                execute(QStringLiteral("delete from %1").arg(QLatin1String(k.table)));
            }
        }
    }
}

// The user is told the refusal and stays on the screen, the box focused.
TEST_F(LabScreensTogether, AValueOfMorePlacesThanShownIsToldToTheUserWhoStaysOnTheScreen) {
    // Opened for a user and not by a transfer, so the refusal is looked for in the scripted
    // messages and not in gInterfaceErrorText. The value has two places and the box takes one.
    auto screen = openForUser<frmCBC>(QStringLiteral("CBC"), 3, 4);
    screen->cmdAdd_Click();
    screen->txtHct->setText(QStringLiteral("11.25"));
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The value \"11.25\" has more decimal places than the box takes (1)."));
    EXPECT_FALSE(screen->Unloaded());
    EXPECT_EQ(rows(QStringLiteral("CBC")), 0);
}

TEST_F(LabScreensTogether, AValueThatIsNoNumberIsToldToTheUserWhoStaysOnTheScreen) {
    auto screen = openForUser<frmCBC>(QStringLiteral("CBC"), 3, 4);
    screen->cmdAdd_Click();
    // A lone minus is kept as typed, as the start of a negative number.
    screen->txtWBC->setText(QStringLiteral("-"));
    // Called directly, because setting the text from code moves no focus. The minus has to survive
    // this step: the refusal below quotes it, which shows that it was neither cleared nor turned
    // into a number.
    screen->ValueControl_LostFocus();
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("The value \"-\" is not a number.  Type it with a point for decimals and without thousands "
                             "separators."));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_FALSE(screen->Unloaded());
    EXPECT_EQ(rows(QStringLiteral("CBC")), 0);

    // The refused save must leave the screen in its adding state, so correcting the value and
    // pressing OK again is enough to store the entry.
    screen->txtWBC->setText(QStringLiteral("9.5"));
    screen->cmdOK_Click();
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(scalar(QStringLiteral("select WBC from CBC")).toDouble(), 9.5);
}

} // namespace

namespace {

// The server goes away while a user saves a new entry on any lab screen: the
// save is told as every screen tells it, the program keeps running with the
// screen open, and the same save stores the entry once the server is back.
TEST_F(LabScreensTogether, EverySaveOnALostServerIsToldAndStoresOnceTheServerIsBack) {
    SwitchableServer server;
    cn().Close();
    // The connection is reopened through the switchable server, since stopping that server has to
    // cut the connection the screens save on.
    cn().Open(server.params(mDatabase));
    gSecurityLevel = gSecurityLevel2 = 4;
    for (const LabKind& k : labKinds()) {
        SCOPED_TRACE(k.form);
        // Both are declared outside the handler because it has to return an int and so cannot use
        // ASSERT; the results are carried out and checked after Call_Form returns. Capturing them
        // by reference works because the handler runs within this pass of the loop.
        std::vector<ShownMessage> whileLost;
        bool openAfterLoss = false;
        scriptedUi().onShow(QString::fromLatin1(k.form), [&](QDialog& shown) {
            auto& lab = dynamic_cast<DispatchedLabScreen&>(shown);
            lab.cmdAdd_Click();
            shown.findChild<DataMomentBox*>(QStringLiteral("dtDate"))->setValue(at(2026, 2, 10));
            shown.findChild<DataMomentBox*>(QStringLiteral("dtTime"))->setValue(timeOnZeroDate(QTime(9, 0)));
            k.fill(shown);
            // Stopped only after the entry is filled in, so that the save is the step that meets
            // the lost server.
            server.stop(mDatabase);
            scriptedUi().messages.clear();
            EXPECT_NO_THROW(lab.cmdOK_Click());
            // Copied before the list is cleared for the second save. What remains in the list
            // after Call_Form therefore comes from the time after the restart.
            whileLost = scriptedUi().messages;
            openAfterLoss = !lab.Unloaded();
            server.start();
            scriptedUi().messages.clear();
            // The same screen is saved again with nothing retyped, which shows that the failed
            // save kept the input. If that is refused too, the cancel closes the screen before the
            // handler returns.
            if (openAfterLoss) lab.cmdOK_Click();
            if (!lab.Unloaded()) lab.cmdCancel_Click();
            return int(QDialog::Accepted);
        });
        EXPECT_NO_THROW(Call_Form(QString::fromLatin1(k.form)));
        ASSERT_FALSE(whileLost.empty());
        EXPECT_TRUE(whileLost.back().text.endsWith(QStringLiteral("Please try again when the database server is available.")))
            << whileLost.back().text.toStdString();
        EXPECT_TRUE(openAfterLoss);
        // With the server back no message is expected, so each one found is reported as a failure
        // with its text.
        for (const auto& m : scriptedUi().messages) ADD_FAILURE() << m.text.toStdString();
        // Exactly one row means that the failed save left nothing behind and the repeated one
        // stored the entry once.
        EXPECT_EQ(entries(k), 1);
        UnloadLabScreen(QString::fromLatin1(k.form));
    }
}

} // namespace

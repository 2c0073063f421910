/*
 * Drives the blood gas screen against a real test database and checks what it stores, shows and
 * reports. The fixture adds type codes, stored rows and a trigger that fakes key collisions, while
 * openForUser and startHidden give the two ways in: a user's screen that asks and shows messages,
 * and a lab transfer's hidden screen that reports through the gInterfaceError globals. Tests fill
 * the controls, call the button handlers directly, then read the table and the AuditTrail rows.
 * What is particular here is the table's own number key, the revision columns, the type list and
 * the sign kept apart from the base value.
 */
#include "labs/LabTableFixture.h"
#include "labs/frmBloodGas.h"

#include "data/Recordset.h"

#include <QKeyEvent>
#include <QLineEdit>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The common steps come from the base fixture, which is given the screen class; this class adds
// the type codes, the numeric key and the key collisions.
class BloodGasScreenTest : public LabTableFixture<frmBloodGas> {
protected:
    // The first name is the one the screen is started under, the second the table that the stored
    // rows are in.
    BloodGasScreenTest() : LabTableFixture("frmBloodGas", "NrsBloodGases") {}

    void SetUp() override {
        // Runs first because the inserts below need what the base sets up.
        LabTableFixture::SetUp();
        // Types listed in SortSequence order; "Capillary" is no longer offered for new entries.
        addType(11, QStringLiteral("ART"), QStringLiteral("Arterial"), 1, 2);
        // Venous sorts first although its id is higher and it is inserted second, so a list
        // ordered by id or by insertion would fail the list test.
        addType(12, QStringLiteral("VEN"), QStringLiteral("Venous"), 1, 1);
        addType(13, QStringLiteral("CAP"), QStringLiteral("Capillary"), 0, 3);
        // Same code table but another CodeType, and active: it would turn up in the type list if
        // the screen did not filter by CodeType.
        addType(21, QStringLiteral("Acc"), QStringLiteral("Accucheck"), 1, 1, QStringLiteral("GlucoseMethod"));
    }

    void addType(int id, const QString& code, const QString& description, int active, int sort,
                 const QString& type = QStringLiteral("BloodGasType")) {
        // The values are bound in column order, which is not the order of the parameters: the code
        // type comes second here and last in the signature.
        execute(QStringLiteral("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, "
                               "CodeDescription, Active, SortSequence) values ($1, $2, $3, $4, $5, $6)"),
                {id, type, code, description, active, sort});
    }

    // A stored blood gas row with its key; current unless revised says otherwise.
    void addGas(int key, const QDateTime& moment, const QList<QPair<QString, QVariant>>& values = {},
                int patient = kPatient) {
        // The key goes in front of the extra columns, so callers must not pass NrsBloodGasesID
        // again among the values.
        QList<QPair<QString, QVariant>> all{{QStringLiteral("NrsBloodGasesID"), key}};
        all += values;
        // The test's own patient goes through the common addEntry, which takes the extra values
        // along.
        if (patient == kPatient) {
            addEntry(moment, all);
            return;
        }
        // Another patient gets an admission first, in another organisation. This branch writes the
        // key, the ids and the moment only; the values passed in are not used.
        storeAdmission(cn(), QStringLiteral("ORG2"), 1, patient);
        // Date and time lie in two columns: the day at midnight, and the time of day on the zero
        // date.
        execute(QStringLiteral("insert into NrsBloodGases (NrsBloodGasesID, OrgID, PatientID, AdmitID, DataDate, "
                               "DataTime) values ($1, 'ORG2', $2, 1, $3, $4)"),
                {key, patient, makeDateTime(moment.date()), timeOnZeroDate(moment.time())});
    }

    // Reads the texts in list order, so a comparison checks the sorting as well as the content.
    static QStringList listed(const DataCombo* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    }

    // sendEvent delivers the key at once and straight to the widget, so neither focus nor a
    // running event loop is needed.
    static void press(QWidget* w, Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }

    // Every insert meets a key that another workstation has just taken, up to that key.
    void keysTakenBelow(int firstFree) {
        // The refused keys are never stored, so the largest key in the table does not move. A
        // screen that only read the maximum again would get the same key each time; it has to
        // count upwards from its first try. The error code is the one a real duplicate key raises.
        execute(QStringLiteral("create function taken_key() returns trigger language plpgsql as $$ begin "
                               "if new.NrsBloodGasesID < %1 then raise exception 'duplicate key' using errcode = "
                               "'unique_violation'; end if; return new; end $$")
                    .arg(firstFree));
        // Fires before the row is stored. It depends on the function, so the function is created
        // first and the trigger is dropped first.
        execute(QStringLiteral("create trigger taken_key before insert on NrsBloodGases for each row execute "
                               "function taken_key()"));
    }
};

// ---- keys and revisions ------------------------------------------------------------------

TEST_F(BloodGasScreenTest, NewRowsTakeTheLargestKeyPlusOneAndAreStoredAsCurrentRevisions) {
    // The hidden screen starts on an empty table, so the first key must come out as 1 and not as
    // null.
    frmBloodGas* screen = startHidden();
    ASSERT_NE(screen, nullptr);
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(14, 35)));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    EXPECT_EQ(stored(QStringLiteral("NrsBloodGasesID")).toInt(), 1);
    endTransfer();

    // The largest key of the whole table counts, whatever its site or patient; a
    // revised row at the same moment neither shows nor blocks the new entry.
    addGas(41, at(2026, 2, 1), {}, 99);
    // The higher of keys 1, 41 and 7 is 41, which makes 42 the next one. The row with key 7 has
    // the very moment that is entered below.
    addGas(7, at(2026, 2, 11, 9, 0), {{QStringLiteral("Revision"), 1}, {QStringLiteral("Revised"), 1}});
    auto user = openForUser();
    // The latest current entry is the one of the 10th; the revised row of the 11th would be shown
    // here if it were not left out.
    EXPECT_EQ(user->dtDate->text(), QStringLiteral("02/10/2026"));
    user->cmdAdd_Click();
    user->dtDate->setValue(at(2026, 2, 11));
    user->dtTime->setValue(timeOnZeroDate(QTime(9, 0)));
    user->cmdApply_Click();
    EXPECT_FALSE(user->mSaveRefused);
    EXPECT_TRUE(scriptedUi().messages.empty());
    // Checks key, revision columns and patient in one query, so exactly one row must meet them
    // all.
    EXPECT_EQ(count(QStringLiteral("select count(*) from NrsBloodGases where NrsBloodGasesID = 42 and Revision = 0 "
                                   "and Revised = 0 and PatientID = 7")),
                    1);
    // The insert's audit row is written once the row has its key; the revision columns are not listed.
    EXPECT_EQ(auditRows(QStringLiteral("Ins")), 2);
    // Joins the key and the change list of both insert rows into one text, which lets one search
    // cover them together.
    const QString listed = scalar(QStringLiteral("select string_agg(concat(tableKey, ' ', listchanges), ' / ') "
                                                 "from AuditTrail where UpdateType = 'Ins'")).toString();
    EXPECT_TRUE(listed.contains(QStringLiteral("42"))) << listed.toStdString();
    EXPECT_FALSE(listed.contains(QStringLiteral("Revis"), Qt::CaseInsensitive)) << listed.toStdString();
}

// Covers both ends of the retry: a few collisions that the user never hears of, and so many that
// the save is given up.
TEST_F(BloodGasScreenTest, AKeyTakenByAnotherWorkstationIsRenewedAHundredTimesAtMost) {
    keysTakenBelow(4);
    auto screen = openForUser();
    screen->cmdAdd_Click();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    screen->cmdApply_Click();
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The counter holds the collisions, not the tries: keys 1, 2 and 3 are refused, and the fourth
    // try stores 4.
    EXPECT_EQ(screen->mKeyAttempts, 3);
    EXPECT_EQ(stored(QStringLiteral("NrsBloodGasesID")).toInt(), 4);
    // The three refused tries must leave no audit row behind, only the one that stored the entry.
    EXPECT_EQ(auditRows(QStringLiteral("Ins")), 1);

    // Keys below 200 are all taken: the 101st collision gives up.
    execute(QStringLiteral("delete from NrsBloodGases"));
    // The trigger goes before the function it calls, since the database refuses to drop a function
    // that is still in use.
    execute(QStringLiteral("drop trigger taken_key on NrsBloodGases"));
    execute(QStringLiteral("drop function taken_key"));
    // With the table emptied the keys start at 1 again, so the limit is reached at key 101, long
    // before 200 would have been free.
    keysTakenBelow(200);
    screen->cmdAdd_Click();
    screen->dtDate->setValue(at(2026, 2, 11));
    screen->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    screen->cmdOK_Click();
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text, QStringLiteral("Your changes were not made.\r\n\r\nOver 100 attempts "
                                                            "were made to update the database without success"));
    EXPECT_EQ(scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    // 101 and not 104: the count starts anew with each save and does not carry over the three
    // collisions above.
    EXPECT_EQ(screen->mKeyAttempts, 101);
    // Giving up also closes the screen, unlike a refused check, which leaves it open.
    EXPECT_TRUE(screen->Unloaded());
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 1);   // only the first save's
}

// The same limit as seen by the lab interface, and then a failure that must not be taken for a
// collision.
TEST_F(BloodGasScreenTest, KeyLimitAndCommandErrorsDuringATransfer) {
    keysTakenBelow(500);
    frmBloodGas* screen = startHidden();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    screen->cmdOK_Click();
    EXPECT_TRUE(gInterfaceErrorFlag);
    // The interface gets the text in one line, without the line breaks of the user's message box
    // and with a closing full stop.
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("Your changes were not made.Over 100 attempts were made to update "
                                                  "the database without success."));
    EXPECT_TRUE(scriptedUi().messages.empty());
    // The transfer is undone and both flags are cleared by hand, so the second half starts a
    // transfer of its own. The trigger was made before the transfer began and is still there to be
    // dropped.
    cn().RollbackTrans();
    gLabTransferActive = false;
    gInterfaceErrorFlag = false;

    // Any other failure of the insert is no collision: one try, then the error path.
    execute(QStringLiteral("drop trigger taken_key on NrsBloodGases"));
    // A missing Ph passes this check, because null does not break a check constraint; the 9.5 set
    // below does.
    execute(QStringLiteral("alter table NrsBloodGases add constraint ph_in_range check (Ph between 6 and 8)"));
    screen = startHidden();
    screen->dtDate->setValue(at(2026, 2, 10));
    screen->dtTime->setValue(timeOnZeroDate(QTime(8, 0)));
    screen->txtPH->setText(QStringLiteral("9.5"));
    screen->cmdOK_Click();
    // Zero shows that the failure was not counted as a collision and no further key was tried.
    EXPECT_EQ(screen->mKeyAttempts, 0);
    // Only the start and the end are compared; the words between them are left open. The end is
    // the screen's name and the procedure's name, joined without a space.
    EXPECT_TRUE(gInterfaceErrorText.startsWith(QStringLiteral("CRITICAL ERROR - "))) << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(gInterfaceErrorText.endsWith(QStringLiteral(" frmBloodGasApply_Routine")));
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// A changed row keeps its key, and no second row is made for the earlier values.
TEST_F(BloodGasScreenTest, AChangeIsStoredInPlaceAsTheCurrentRevision) {
    addGas(5, at(2026, 2, 10, 8, 0), {{QStringLiteral("Ph"), 7.3}, {QStringLiteral("Revision"), 3}});
    auto screen = openForUser();
    // The box shows two decimals, so the stored 7.3 appears as 7.30.
    EXPECT_EQ(screen->txtPH->text(), QStringLiteral("7.30"));
    screen->cmdEdit_Click();
    screen->txtPH->setText(QStringLiteral("7.25"));
    screen->cmdApply_Click();
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(stored(QStringLiteral("NrsBloodGasesID")).toInt(), 5);
    EXPECT_EQ(stored(QStringLiteral("Ph")).toDouble(), 7.25);
    // The row was set up with Revision 3, so the 0 can only come from the save.
    EXPECT_EQ(stored(QStringLiteral("Revision")).toInt(), 0);
    EXPECT_EQ(stored(QStringLiteral("Revised")).toInt(), 0);
    EXPECT_EQ(auditRows(QStringLiteral("Chg")), 1);
}

// ---- the type list and the sign ------------------------------------------------------------

TEST_F(BloodGasScreenTest, TheTypeListOffersActiveTypesAndTheShownEntrysOwn) {
    // Type 13 is the inactive one, so it can be in the list only on account of this entry.
    addGas(1, at(2026, 2, 10, 8, 0), {{QStringLiteral("InternalType"), 13}, {QStringLiteral("Type"), QStringLiteral("CAP")}});
    auto screen = openForUser();
    // Ordered by SortSequence 1, 2 and 3; the entry's own inactive type takes its sorted place.
    EXPECT_EQ(listed(screen->cmbType), (QStringList{QStringLiteral("Venous"), QStringLiteral("Arterial"),
                                                    QStringLiteral("Capillary")}));
    EXPECT_EQ(screen->cmbType->text(), QStringLiteral("Capillary"));
    EXPECT_EQ(screen->txtSaveType->text(), QStringLiteral("13"));

    // A new entry has no type of its own, so the inactive one drops out of the list again.
    screen->cmdAdd_Click();
    EXPECT_EQ(listed(screen->cmbType), (QStringList{QStringLiteral("Venous"), QStringLiteral("Arterial")}));
    EXPECT_EQ(screen->cmbType->currentIndex(), -1);
    // No type, like no sign, is held as a single blank and not as an empty text.
    EXPECT_EQ(screen->txtSaveType->text(), QStringLiteral(" "));
    EXPECT_EQ(screen->cmbBase->text(), QStringLiteral(" "));
}

// InternalType takes the id and Type the code that belongs to it; with no type chosen both must be
// null.
TEST_F(BloodGasScreenTest, AChosenTypeStoresItsIdAndCodeAndNoTypeStoresNeither) {
    auto screen = openForUser();
    struct Case {
        const char* name;
        QVariant chosen;
        QVariant internalType, type;
    };
    const Case cases[] = {
        {"arterial", 11, 11, QStringLiteral("ART")},
        {"none", QVariant(), QVariant(), QVariant()},
    };
    // A minute for each case, 08:01 and 08:02, keeps the entries from being duplicates and lets
    // the queries find the right row.
    int minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->cmdAdd_Click();
        screen->dtDate->setValue(at(2026, 2, 10));
        screen->dtTime->setValue(timeOnZeroDate(QTime(8, ++minute)));
        screen->cmbType->setBoundText(c.chosen);
        screen->cmdApply_Click();
        const QVariantList row = {
            scalar(QStringLiteral("select InternalType from NrsBloodGases where DataTime = $1"),
                   {timeOnZeroDate(QTime(8, minute))}),
            scalar(QStringLiteral("select Type from NrsBloodGases where DataTime = $1"), {timeOnZeroDate(QTime(8, minute))})};
        // Null is compared first, because a null read as a number gives 0 and read as text gives
        // an empty string, which would hide the difference.
        EXPECT_EQ(row[0].isNull(), c.internalType.isNull());
        EXPECT_EQ(row[1].isNull(), c.type.isNull());
        if (!c.internalType.isNull()) {
            EXPECT_EQ(row[0].toInt(), c.internalType.toInt());
        }
        if (!c.type.isNull()) {
            EXPECT_EQ(row[1].toString(), c.type.toString());
        }
    }
}

// The keys go to the list itself while the screen is in edit mode, and the emptied type is then
// saved to show that it reaches both columns as null.
TEST_F(BloodGasScreenTest, DeleteInTheTypeListEmptiesTheTypeAndBackspaceDoesNothing) {
    addGas(1, at(2026, 2, 10, 8, 0), {{QStringLiteral("InternalType"), 11}, {QStringLiteral("Type"), QStringLiteral("ART")}});
    auto screen = openForUser();
    screen->cmdEdit_Click();
    press(screen->cmbType, Qt::Key_Backspace);
    EXPECT_EQ(screen->cmbType->text(), QStringLiteral("Arterial"));
    press(screen->cmbType, Qt::Key_Delete);
    EXPECT_EQ(screen->cmbType->currentIndex(), -1);
    screen->cmdApply_Click();
    EXPECT_TRUE(stored(QStringLiteral("InternalType")).isNull());
    EXPECT_TRUE(stored(QStringLiteral("Type")).isNull());
}

TEST_F(BloodGasScreenTest, CancellingAChangedTypeAndClosingInViewModeWriteNothing) {
    // The other user's name serves as a marker: a save would replace it with the logged-in user.
    addGas(1, at(2026, 2, 10, 8, 0), {{QStringLiteral("InternalType"), 11}, {QStringLiteral("Type"), QStringLiteral("ART")},
                                      {QStringLiteral("UpdatedBy"), QStringLiteral("other")}});
    auto screen = openForUser();
    screen->cmdEdit_Click();
    screen->cmbType->setBoundText(12);
    // Cancels but stays, so the stored type must be back in the list; the second cancel below
    // closes the screen.
    screen->cmdCancelAndStay_Click();
    EXPECT_EQ(screen->cmbType->text(), QStringLiteral("Arterial"));
    screen->cmdEdit_Click();
    screen->cmbType->setBoundText(12);
    screen->cmdCancel_Click();
    EXPECT_TRUE(screen->Unloaded());

    auto again = openForUser();
    again->cmdCancel_Click();   // Close in view mode
    EXPECT_EQ(stored(QStringLiteral("InternalType")).toInt(), 11);
    EXPECT_EQ(stored(QStringLiteral("UpdatedBy")).toString(), QStringLiteral("other"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// The limits are signed while the stored value is not, so the sign has to be applied before the
// comparison. With limits -4 and 4 a value of 5 is a low warning as -5 and a high warning as +5.
TEST_F(BloodGasScreenTest, TheBaseValueIsColouredWithItsSign) {
    execute(QStringLiteral("insert into ValueRanges (OrgID, RangeTableName, RangeColumnName, CriticalLowerLimit, "
                           "WarningLowerLimit, WarningUpperLimit, CriticalUpperLimit) values ('ORG1', 'NrsBloodGases', "
                           "'BaseValue', -10, -4, 4, 10)"));
    gLowWarningColor = 0x00FFFF;    // yellow, as colour numbers are BGR
    gHighWarningColor = 0x00FF00;   // green
    // Runs after the insert, so that the limits just stored are among those loaded.
    LoadValueRanges();
    gRangeChecking = true;
    addGas(1, at(2026, 2, 10, 8, 0), {{QStringLiteral("Base"), QStringLiteral("-")}, {QStringLiteral("BaseValue"), 5.0}});
    auto screen = openForUser();
    // Reads the palette anew at each call, so it can be used after each change.
    auto colour = [&] { return screen->txtBaseValue->palette().color(QPalette::Base); };
    EXPECT_EQ(colour(), QColor(255, 255, 0));   // -5

    struct Case {
        const char* sign;
        QColor expected;
    };
    screen->cmdEdit_Click();
    // A blank sign counts as plus. The minus comes last on purpose: the check after the loop needs
    // the box to be yellow still.
    for (const Case& c : {Case{" ", QColor(0, 255, 0)}, Case{"+", QColor(0, 255, 0)}, Case{"-", QColor(255, 255, 0)}}) {
        SCOPED_TRACE(c.sign);
        screen->cmbBase->setBoundText(QString::fromLatin1(c.sign));
        screen->Set_Range_Colors();
        EXPECT_EQ(colour(), c.expected);
    }
    // The sign alone recolours nothing until the colours run again.
    screen->cmbBase->setBoundText(QStringLiteral("+"));
    EXPECT_EQ(colour(), QColor(255, 255, 0));
    // An empty value has nothing to compare and goes back to white, even with a sign chosen.
    screen->txtBaseValue->setText(QString());
    screen->Set_Range_Colors();
    EXPECT_EQ(colour(), QColor(Qt::white));
}

// ---- delete, the hidden screen and the dispatcher --------------------------------------------

TEST_F(BloodGasScreenTest, DeletingTheLastEntryBlanksTheInputsAndLists) {
    addGas(1, at(2026, 2, 10, 8, 0), {{QStringLiteral("Ph"), 7.3}, {QStringLiteral("Base"), QStringLiteral("+")},
                                      {QStringLiteral("BaseValue"), 2.0}, {QStringLiteral("InternalType"), 11}});
    auto screen = openForUser();
    // The answer is queued before the click, since the handler asks its question while it runs.
    scriptedUi().answer(vbYes);
    screen->cmdDelete_Click();
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(auditRows(QStringLiteral("Del")), 1);
    EXPECT_EQ(screen->txtPH->text(), QString());
    EXPECT_EQ(screen->txtBaseValue->text(), QString());
    // Trimmed, because the empty sign may be a blank or an empty text.
    EXPECT_EQ(screen->cmbBase->text().trimmed(), QString());
    EXPECT_EQ(screen->cmbType->text(), QString());
    EXPECT_EQ(enabledNames(*screen), QStringList{QStringLiteral("cmdAdd")});
}

// The controls are found by column name, as a transfer does it. The edit afterwards names two
// columns, and the rest of the row must come through unchanged.
TEST_F(BloodGasScreenTest, HiddenAddAndEditStoreExactlyTheValuesSet) {
    frmBloodGas* screen = startHidden();
    setByColumn(*screen, QStringLiteral("DataDate"), at(2026, 2, 10));
    setByColumn(*screen, QStringLiteral("DataTime"), timeOnZeroDate(QTime(14, 35)));
    setByColumn(*screen, QStringLiteral("Ph"), QStringLiteral("7.31"));
    setByColumn(*screen, QStringLiteral("CO2"), QStringLiteral("45.5"));
    setByColumn(*screen, QStringLiteral("O2"), QStringLiteral("60"));
    setByColumn(*screen, QStringLiteral("HCO3"), QStringLiteral("22.1"));
    setByColumn(*screen, QStringLiteral("Base"), QStringLiteral("-"));
    setByColumn(*screen, QStringLiteral("BaseValue"), QStringLiteral("3.5"));
    // Only the id is set; the code VEN in the stored row is looked up by the screen.
    setByColumn(*screen, QStringLiteral("InternalType"), 12);
    setByColumn(*screen, QStringLiteral("BloodTaken"), QStringLiteral("0.25"));
    setByColumn(*screen, QStringLiteral("HL7SessionNum"), QStringLiteral("S-1"));
    screen->txtLabText->setText(QStringLiteral("from the lab"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    // concat_ws leaves out nulls together with their separator, so a value that was not stored
    // shortens the text and fails the comparison.
    const QString row = QStringLiteral(
        "select concat_ws('|', Ph, CO2, O2, HCO3, Base, BaseValue, InternalType, Type, BloodTaken, LabText, "
        "HL7SessionNum, UpdatedBy, AdmitID, Revision, Revised) from NrsBloodGases");
    EXPECT_EQ(scalar(row).toString(), QStringLiteral("7.31|45.5|60|22.1|-|3.5|12|VEN|0.25|from the lab|S-1|jdoe|70|0|0"));
    endTransfer();

    // The edit finds its entry by date and time, so this must be the moment stored above.
    screen = startHidden(QStringLiteral("edit"), at(2026, 2, 10, 14, 35));
    ASSERT_NE(screen, nullptr);
    setByColumn(*screen, QStringLiteral("O2"), QStringLiteral("62.5"));
    setByColumn(*screen, QStringLiteral("Base"), QStringLiteral("+"));
    screen->cmdOK_Click();
    EXPECT_FALSE(gInterfaceErrorFlag) << gInterfaceErrorText.toStdString();
    // Differs from the first row in O2 and Base alone.
    EXPECT_EQ(scalar(row).toString(), QStringLiteral("7.31|45.5|62.5|22.1|+|3.5|12|VEN|0.25|from the lab|S-1|jdoe|70|0|0"));
    EXPECT_EQ(entries(), 1);
}

TEST_F(BloodGasScreenTest, TheDispatcherShowsTheRealScreenAndItsScreenshot) {
    addGas(1, at(2026, 2, 3, 14, 35),
           {{QStringLiteral("Ph"), 7.31}, {QStringLiteral("CO2"), 45.5}, {QStringLiteral("O2"), 60.0},
            {QStringLiteral("HCO3"), 22.1}, {QStringLiteral("Base"), QStringLiteral("-")},
            {QStringLiteral("BaseValue"), 3.5}, {QStringLiteral("InternalType"), 11},
            {QStringLiteral("BloodTaken"), 0.25}, {QStringLiteral("LabText"), QStringLiteral("Arterial line sample")},
            {QStringLiteral("UpdatedBy"), QStringLiteral("jdoe")}, {QStringLiteral("UpdatedOn"), at(2026, 2, 3, 15, 2)}});
    // Level 0 opens the screen for viewing, although the entry is there.
    gSecurityLevel2 = 0;
    QString caption, type;
    // The handler takes the place of the user while the dialog is shown, so it must be set before
    // Call_Form. It copies what the checks need, because the screen is not used after the call.
    scriptedUi().onShow(QStringLiteral("frmBloodGas"), [&](QDialog& shown) {
        // A cast to a reference throws if another dialog class was shown, so a placeholder screen
        // cannot pass.
        auto& screen = dynamic_cast<frmBloodGas&>(shown);
        caption = screen.windowTitle();
        type = screen.cmbType->text();
        screenshot(screen, QStringLiteral("frmBloodGas.png"));
        screen.cmdCancel_Click();
        return int(QDialog::Rejected);
    });
    Call_Form(QStringLiteral("frmBloodGas"));
    EXPECT_EQ(caption, QStringLiteral("Blood Gas  -     -  LOGGED IN USERID: jdoe"));
    EXPECT_EQ(type, QStringLiteral("Arterial"));
    // Closing the screen must also close the recordset that the dispatcher opened for it.
    EXPECT_FALSE(DE1().rs(QStringLiteral("NrsBloodGases")).isOpen());
}

} // namespace

/*
 * Checks how the values chosen in a form's combos reach a record and come back from it.
 * SaveDataCombosToRecordset writes them into the record and ResetRecordsetForDataCombos shows the
 * record's values again. When a step fails, gLabTransferActive decides where the error goes: into
 * the interface error text, or to the critical error display, which ends the program. The fixture
 * builds one stand-alone record and one form whose combos count their reads or fail on demand.
 * Smaller tests cover finding a control by its column and placing the background picture.
 */
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "core/modDataCombos.h"
#include "data/RuntimeError.h"

#include <QGroupBox>
#include <QLabel>
#include <QWidget>

using namespace tavrel;
using test::ProgramEnded;
using test::scriptedUi;

namespace {

// A combo whose BoundText runs out of memory a number of times before it answers.
class ShortOfMemoryCombo : public DataCombo {
public:
    using DataCombo::DataCombo;
    // The read is counted before the throw, so failed attempts count too: two failures followed by
    // an answer leave reads at 3.
    QVariant BoundText() const override {
        ++reads;
        if (failuresLeft > 0) {
            --failuresLeft;
            throw RuntimeError(7, QStringLiteral("Out of memory"));
        }
        return DataCombo::BoundText();
    }
    // Mutable because BoundText is const, yet each failing call has to use one up. At 0 the combo
    // answers like any other.
    mutable int failuresLeft = 0;
    mutable int reads = 0;
};

// A combo that counts the reads of its bound value.
class CountedCombo : public DataCombo {
public:
    using DataCombo::DataCombo;
    QVariant BoundText() const override {
        ++reads;
        return DataCombo::BoundText();
    }
    mutable int reads = 0;
};

// The coded results of a urinalysis screen: bound lists, one unbound list and
// an entry, with one list inside a frame.
class DataCombosTest : public test::DbTest {
protected:
    // Update ends the edit, so each test starts from a stored record (TR, POS, 2) with no edit
    // pending.
    void SetUp() override {
        DbTest::SetUp();
        record.AppendField(QStringLiteral("Protein"), adVarWChar, 10, adFldIsNullable);
        record.AppendField(QStringLiteral("Nitrite"), adVarWChar, 10, adFldIsNullable);
        record.AppendField(QStringLiteral("CastValue"), adInteger, 0, adFldIsNullable);
        record.Open();
        record.AddNew();
        record["Protein"] = QStringLiteral("TR");
        record["Nitrite"] = QStringLiteral("POS");
        record["CastValue"] = 2;
        record.Update();

        cboProtein = new CountedCombo(&form);
        cboProtein->setDataField(QStringLiteral("Protein"));
        cboProtein->addEntry(QStringLiteral("Negative"), QStringLiteral("NEG"));
        cboProtein->addEntry(QStringLiteral("Trace"), QStringLiteral("TR"));
        cboNitrite = new DataCombo(&form);
        // Blanks alone count as no binding, although the record does have a Nitrite field that a
        // wrong write could change.
        cboNitrite->setDataField(QStringLiteral("   "));
        cboNitrite->addEntry(QStringLiteral("Negative"), QStringLiteral("NEG"));
        txtProtein = new DataTextBox(&form);
        // Bound to the same field as cboProtein but not a combo. If a save took in text boxes as
        // well, Protein could end up as "typed".
        txtProtein->setDataField(QStringLiteral("Protein"));
        txtProtein->setText(QStringLiteral("typed"));
        // The frame puts this combo one level down, so it is reached only if the search goes below
        // the form's direct children.
        auto* frame = new QGroupBox(&form);
        cboCastValue = new ShortOfMemoryCombo(frame);
        // Padded and in lower case on purpose: the name must still lead to the CastValue field.
        cboCastValue->setDataField(QStringLiteral(" castvalue "));
        cboCastValue->addEntry(QStringLiteral("1+"), 1);
        cboCastValue->addEntry(QStringLiteral("2+"), 2);
        cboCastValue->addEntry(QStringLiteral("3+"), 3);
    }
    void TearDown() override {
        // The flag is global and outlives the fixture. Left on, it would send the errors of later
        // tests to the interface text.
        gLabTransferActive = false;
        DbTest::TearDown();
    }
    void choose(DataCombo* combo, const QVariant& bound) { combo->setBoundText(bound); }

    Recordset record;
    QWidget form;
    // These pointers own nothing. Each control has the form or its frame as parent and is deleted
    // along with it.
    CountedCombo* cboProtein;
    DataCombo* cboNitrite;
    DataTextBox* txtProtein;
    ShortOfMemoryCombo* cboCastValue;
};

TEST_F(DataCombosTest, SaveWritesTheBoundValuesOfBoundCombosOnly) {
    choose(cboProtein, QStringLiteral("NEG"));
    // Differs from the POS in the record, so a write from the unbound list would show.
    choose(cboNitrite, QStringLiteral("NEG"));
    choose(cboCastValue, 3);
    SaveDataCombosToRecordset(&form, record);
    EXPECT_EQ(record["Protein"].toString(), QStringLiteral("NEG"));
    EXPECT_EQ(record["Nitrite"].toString(), QStringLiteral("POS"));   // blank DataField: skipped
    EXPECT_EQ(record["CastValue"].toInt(), 3);

    // A list with nothing chosen clears its field.
    cboCastValue->setCurrentIndex(-1);
    SaveDataCombosToRecordset(&form, record);
    EXPECT_TRUE(record["CastValue"].isNull());
    EXPECT_TRUE(scriptedUi().messages.empty());
}

TEST_F(DataCombosTest, AFormWithoutDataCombosLeavesTheRecordAlone) {
    QWidget bare;
    // The box names a real field and holds another value than the record's TR, so either call
    // would be caught if it treated the box as a combo.
    auto* entry = new DataTextBox(&bare);
    entry->setDataField(QStringLiteral("Protein"));
    entry->setText(QStringLiteral("NEG"));
    SaveDataCombosToRecordset(&bare, record);
    ResetRecordsetForDataCombos(&bare, record);
    EXPECT_EQ(record.EditMode(), adEditNone);
    EXPECT_EQ(record["Protein"].toString(), QStringLiteral("TR"));
}

TEST_F(DataCombosTest, ResetShowsTheRecordsValuesAgainWithoutChangingThem) {
    choose(cboProtein, QStringLiteral("NEG"));
    choose(cboCastValue, 1);
    ResetRecordsetForDataCombos(&form, record);
    // The bound value picks the entry whose text is shown: TR gives "Trace" and 2 gives "2+". The
    // unbound list had no choice and gets none.
    EXPECT_EQ(cboProtein->BoundText().toString(), QStringLiteral("TR"));
    EXPECT_EQ(cboProtein->text(), QStringLiteral("Trace"));
    EXPECT_EQ(cboCastValue->text(), QStringLiteral("2+"));
    EXPECT_EQ(cboNitrite->currentIndex(), -1);
    EXPECT_EQ(record["Protein"].toString(), QStringLiteral("TR"));
    EXPECT_EQ(record["CastValue"].toInt(), 2);
}

TEST_F(DataCombosTest, OutOfMemoryRefreshesTheCombosAndRunsTheFailedStepAgain) {
    choose(cboProtein, QStringLiteral("NEG"));
    choose(cboCastValue, 1);
    // The first two reads throw and the third returns 1, which makes three reads in all. The
    // refresh in between must not bring back the record's 2, or the choice of 1+ would be lost.
    cboCastValue->failuresLeft = 2;
    SaveDataCombosToRecordset(&form, record);
    EXPECT_EQ(record["CastValue"].toInt(), 1);
    EXPECT_EQ(cboCastValue->reads, 3);
    EXPECT_EQ(cboProtein->reads, 1);   // the steps before the failure are not run twice
    EXPECT_EQ(cboCastValue->text(), QStringLiteral("1+"));
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
}

TEST_F(DataCombosTest, DuringALabTransferErrorsBecomeTheInterfaceErrorText) {
    gLabTransferActive = true;
    // Old text put here first shows that the error replaces what was there and is not added to it.
    gInterfaceErrorText = QStringLiteral("earlier text");
    choose(cboProtein, QStringLiteral("NEG"));
    cboCastValue->setDataField(QStringLiteral("CastType"));   // no such field
    SaveDataCombosToRecordset(&form, record);
    EXPECT_TRUE(gInterfaceErrorFlag);
    EXPECT_TRUE(gInterfaceErrorText.startsWith(QStringLiteral("CRITICAL ERROR - 3265 - Item cannot be found")))
        << gInterfaceErrorText.toStdString();
    EXPECT_TRUE(gInterfaceErrorText.endsWith(QStringLiteral(" Module1.SaveDataCombosToRecordset")));
    EXPECT_EQ(record["Protein"].toString(), QStringLiteral("NEG"));   // nothing is rolled back

    // A second error replaces the first one's text.
    ResetRecordsetForDataCombos(&form, record);
    EXPECT_TRUE(gInterfaceErrorText.startsWith(QStringLiteral("CRITICAL ERROR - 3265 - ")));
    EXPECT_TRUE(gInterfaceErrorText.endsWith(QStringLiteral(" Module1.ResetRecordsetForDataCombos")));

    // Out of memory that never passes is reported too, not retried for ever.
    cboCastValue->setDataField(QStringLiteral("CastValue"));
    // Far more failures than the save will sit through. That the text still reports error 7 shows
    // the retries stopped while failures were left.
    cboCastValue->failuresLeft = 1000;
    SaveDataCombosToRecordset(&form, record);
    EXPECT_EQ(gInterfaceErrorText, QStringLiteral("CRITICAL ERROR - 7 - Out of memory Module1.SaveDataCombosToRecordset"));

    EXPECT_TRUE(scriptedUi().messages.empty());
    EXPECT_TRUE(scriptedUi().shownScreens.empty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(), 0);
}

TEST_F(DataCombosTest, WithoutATransferAnErrorEndsInTheCriticalErrorDisplay) {
    cboProtein->setDataField(QStringLiteral("ProteinLevel"));
    // The error display ends the program, which arrives here as ProgramEnded. Unlike during a
    // transfer, the error is also written as one row to CriticalErrorLog.
    EXPECT_THROW(ResetRecordsetForDataCombos(&form, record), ProgramEnded);
    EXPECT_EQ(gErrNumber, QStringLiteral("3265"));
    EXPECT_EQ(gErrModule, QStringLiteral("Module1"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("ResetRecordsetForDataCombos"));
    EXPECT_FALSE(gInterfaceErrorFlag);
    EXPECT_EQ(scriptedUi().shownScreens, std::vector<QString>{QStringLiteral("frmErrorDisplay")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(), 1);
}

TEST_F(DataCombosTest, BoundControlsAreFoundByTheirColumn) {
    const std::vector<BoundControl*> all = BoundControls(&form);
    // The four are three combos and the text box. The list with the blank DataField is among them,
    // yet searching for a blank name below finds nothing.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.back()->widget(), cboCastValue);
    EXPECT_EQ(FindBoundControl(&form, QStringLiteral("PROTEIN")), cboProtein);   // the first one bound to it
    EXPECT_EQ(FindBoundControl(&form, QStringLiteral("CastValue")), cboCastValue);
    EXPECT_EQ(FindBoundControl(&form, QStringLiteral("Bacteria")), nullptr);
    EXPECT_EQ(FindBoundControl(&form, QStringLiteral(" ")), nullptr);
}

class BackgroundPictureTest : public ::testing::Test {
protected:
    // The picture number is global, and one test changes it to 999.
    void TearDown() override { gBackgroundPictureID = 101; }
    QWidget form;
};

TEST_F(BackgroundPictureTest, ThePictureCoversExactlyTheGivenAreaBehindTheControls) {
    new QLabel(QStringLiteral("Result"), &form);
    auto* image = new QLabel(&form);
    // The numbers are top, left, height and width, while QRect takes left, top, width and height.
    // So 12, 7, 480, 640 becomes QRect(7, 12, 640, 480).
    LoadBackgroundPicture(&form, image, 12, 7, 480, 640);
    EXPECT_EQ(image->geometry(), QRect(7, 12, 640, 480));
    EXPECT_FALSE(image->pixmap().isNull());
    // Qt paints siblings in child order, so the image must be the first child to lie behind the
    // label, which was created before it.
    EXPECT_EQ(form.children().first(), image);
}

TEST_F(BackgroundPictureTest, AMissingPictureLeavesTheImageEmpty) {
    auto* image = new QLabel(&form);
    // A first load gives the image a picture, so the second has something to clear. The new
    // position and size must still be applied when no picture is found.
    LoadBackgroundPicture(&form, image, 0, 0, 100, 100);
    gBackgroundPictureID = 999;
    LoadBackgroundPicture(&form, image, 5, 6, 70, 80);
    EXPECT_TRUE(image->pixmap().isNull());
    EXPECT_EQ(image->geometry(), QRect(6, 5, 80, 70));
}

} // namespace

/*
 * Checks the infant picker against a test database: the rows it offers, and what OK, Cancel and
 * the window's close box leave behind. The fixture plays the caller and opens the "Patients"
 * command of DE1 with two infants of one site before a picker is built. The outcome is read from
 * gCurrentPatientID and, after OK, from that same recordset, which by then holds the picked
 * infant's row instead of the offer.
 */
#include "patients/frmPatientSelect.h"

#include "data/DE1.h"
#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::scriptedUi;

class PatientSelectTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("SITE1");
        // PatientID 7 exists at both sites; the picker must take this site's row.
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, MedicalRecordNumber, LastName, FirstName) values "
                               "('SITE1', 7, 'M7', 'Seven', 'Sam'), ('SITE1', 8, 'M8', 'Eight', 'Eve'), "
                               "('SITE2', 7, 'X7', 'Elsewhere', 'Ed')"));
        // The caller's offer, as the sign-out sheet prepares it.
        DE1().Commands(QStringLiteral("Patients")).CommandText = QStringLiteral(
            "select PatientID, LastName || ', ' || FirstName as \"PatientFullName\" from Infants "
            "where OrgID = 'SITE1' order by LastName");
        // Has to run before a picker is constructed: the tests expect the list to be filled
        // straight after construction.
        DE1().Execute(QStringLiteral("Patients"));
    }
};

TEST_F(PatientSelectTest, OffersTheCallersRows) {
    frmPatientSelect picker;
    ASSERT_EQ(picker.cmdPatients->count(), 2);
    EXPECT_EQ(picker.cmdPatients->itemText(0), QStringLiteral("Eight, Eve"));
    EXPECT_EQ(picker.cmdPatients->itemText(1), QStringLiteral("Seven, Sam"));
    EXPECT_EQ(picker.cmdPatients->currentIndex(), -1);
    EXPECT_EQ(picker.cmdOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(picker.cmdCancel->text(), QStringLiteral("Cancel and Close"));
}

TEST_F(PatientSelectTest, OkMakesThePickedInfantCurrentWithItsRowOfTheSite) {
    frmPatientSelect picker;
    picker.show();
    picker.cmdPatients->setText(QStringLiteral("Seven, Sam"));
    picker.cmdOK_Click();

    EXPECT_EQ(gCurrentPatientID, 7);
    EXPECT_FALSE(picker.isVisible());
    // The offer had two rows without a MedicalRecordNumber. One row with 'M7' shows that the
    // recordset was opened anew, for the site as well as the PatientID.
    Recordset& rsPatients = DE1().rs(QStringLiteral("Patients"));
    ASSERT_TRUE(rsPatients.isOpen());
    ASSERT_EQ(rsPatients.RecordCount(), 1);
    EXPECT_EQ(rsPatients["OrgID"].toString(), QStringLiteral("SITE1"));
    EXPECT_EQ(rsPatients["PatientID"].toInt(), 7);
    EXPECT_EQ(rsPatients["MedicalRecordNumber"].toString(), QStringLiteral("M7"));
    EXPECT_EQ(rsPatients["LastName"].toString(), QStringLiteral("Seven"));
}

TEST_F(PatientSelectTest, OkWithNothingPickedLeavesNoPatient) {
    // Starts from a set patient, so that the 0 below can only come from the OK click.
    gCurrentPatientID = 8;
    frmPatientSelect picker;
    picker.cmdOK_Click();
    EXPECT_EQ(gCurrentPatientID, 0);
    Recordset& rsPatients = DE1().rs(QStringLiteral("Patients"));
    ASSERT_TRUE(rsPatients.isOpen());
    EXPECT_TRUE(rsPatients.eof());
}

TEST_F(PatientSelectTest, CancelClearsTheCurrentPatient) {
    gCurrentPatientID = 8;
    frmPatientSelect picker;
    picker.show();
    // Picked first, to show that Cancel drops a pick already made.
    picker.cmdPatients->setText(QStringLiteral("Seven, Sam"));
    picker.cmdCancel_Click();
    EXPECT_EQ(gCurrentPatientID, 0);
    EXPECT_FALSE(picker.isVisible());
}

TEST_F(PatientSelectTest, TheCloseBoxIsRefused) {
    frmPatientSelect picker;
    picker.show();
    picker.close();
    EXPECT_TRUE(picker.isVisible());
    ASSERT_EQ(scriptedUi().messages.size(), 1u);
    EXPECT_EQ(scriptedUi().messages[0].text,
              QStringLiteral("Please use the 'Close' or 'Cancel and Close' button to leave this screen."));
}

} // namespace
} // namespace tavrel

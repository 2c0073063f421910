#include "LabTransferFixture.h"

#include "core/DataGrid.h"
#include "inbound/frmInterfaceTransfer.h"
#include "inbound/modInterfaceLabs.h"

#include <QPlainTextEdit>

namespace tavrel {
namespace {

class TransferScreenEndToEnd : public test::LabTransferFixture {};

TEST_F(TransferScreenEndToEnd, TransferPutsTheSpecimenIntoTheLabRecordAndItsHistoryShowsIt) {
    const QDateTime lab = at(2026, 3, 1, 10, 5);
    stage(QStringLiteral("S1"), QStringLiteral("hgb"), QStringLiteral("frmCBC"), QStringLiteral("13.4"), lab);
    stage(QStringLiteral("S1"), QStringLiteral("wbc"), QStringLiteral("frmCBC"), QStringLiteral("9.2"), lab);
    stageSupplemental(QStringLiteral("S1"));
    gSecurityLevel = 2;

    frmInterfaceTransfer screen;
    ASSERT_EQ(screen.grdResults->rowCount(), 1);
    EXPECT_TRUE(screen.txtReport->toPlainText().contains(QStringLiteral("Doe, Baby F")));
    test::scriptedUi().messages.clear();
    test::scriptedUi().answer(vbYes);
    screen.btnTransfer_Click();

    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);   // only the question
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("You are about to transfer this lab result.\r\nDo you wish to proceed?"));
    EXPECT_FALSE(gLabTransferActive);
    EXPECT_EQ(text("select concat_ws('|', Hgb, WBC, HL7SessionNum) from CBC where PatientID = 7"),
              QStringLiteral("13.4|9.2|S1"));
    EXPECT_EQ(count("select count(*) from LabData where Reviewed = 2 and PatientID = 7"), 2);
    EXPECT_EQ(screen.grdResults->rowCount(), 0);   // the refill drops it from the pending list

    gCurrentPatientID = kPatient;
    gCurrentAdmitID = kAdmit;
    const QString history = GenerateReport(QStringLiteral("S1"), QStringLiteral("CBC"), makeDateTime(lab.date()),
                                           timeOnZeroDate(lab.time()), kPatient, true);
    EXPECT_TRUE(history.contains(QStringLiteral("13.4"))) << history.toStdString();
    EXPECT_TRUE(history.contains(QStringLiteral("ACC70")));
}

} // namespace
} // namespace tavrel

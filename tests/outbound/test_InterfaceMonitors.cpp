/*
 * Drives the interface log and interface status screens on a database filled by each test, by
 * setting their fields and pressing their buttons. For the log, filters are set, the list is
 * filled again, a row is made current and an action is run on it, so the row order matters: the
 * list runs by transaction time. Message boxes and dialogs are answered by the scripted user
 * interface, whose recorded messages show what the user would have been told.
 */
#include "OutboundFixture.h"

#include "core/DataGrid.h"
#include "core/DateBox.h"
#include "inbound/frmInterfaceFileViewer.h"
#include "outbound/frmInterfaceLog.h"
#include "outbound/frmInterfaceStatus.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <tuple>

namespace tavrel {
namespace {

class InterfaceMonitors : public test::OutboundTest {
protected:
    void SetUp() override {
        OutboundTest::SetUp();
        setting(QStringLiteral("UseCorvantaInterface"), true);
        // Level 4 is enough for the Delete button of the log; the first test lowers it to 3 and
        // finds the button gone.
        interop->featureLevels.insert(QStringLiteral("frmInterfaceLog"), 4);
        interop->featureLevels.insert(QStringLiteral("frmInterfaceStatus"), 4);
    }
    // A log entry received today at the time given.
    void entry(const QString& control, int status, const QVariant& type, const QString& time = "08:00",
               const QString& mrn = {}, const QVariant& hl7 = {}) {
        // The control id is stored as the error text too, and an empty record number as null. The
        // date is the database's own current day, because the log opens on today's entries.
        execute("insert into InterfaceLog (MessageControlID, MedRecNum, TransactionDateTime, Status, TransmissionType, "
                "Error, HL7Data) values ($1, $2, current_date + $3::time, $4, $5, $1, $6)",
                {control, mrn.isEmpty() ? QVariant() : QVariant(mrn), time, status, type, hl7});
    }
    static QStringList column(const DataGrid& grid, int col) {
        QStringList texts;
        for (int row = 0; row < grid.rowCount(); ++row) texts << grid.text(row, col);
        return texts;
    }
};

TEST_F(InterfaceMonitors, TheLogListsTodaysErrorsPurgesIgnoredAndResubmittingOfTheFourKinds) {
    // Of the statuses, 1, 2, 3 and 7 are listed, while 0, 4, 5 and 6 are not. Type 3 is left out
    // even as an error, and a purge is listed although it has no type. The day's range ends at
    // 23:59:00, so 23:59 is in and 23:59:30 is out.
    entry("success", 0, 1);
    entry("error lab", 1, 2, "00:00");
    entry("purge", 7, QVariant());
    entry("ignored document", 2, 4);
    entry("resubmitting monitor", 3, 8, "23:59");
    entry("resubmitted", 4, 1);
    entry("deleted", 5, 1);
    entry("unprocessed", 6, 1);
    entry("birth data", 1, 3);
    entry("after 23:59", 1, 1, "23:59:30");
    execute("insert into InterfaceLog (MessageControlID, TransactionDateTime, Status, TransmissionType) "
            "values ('yesterday', current_date - 1 + time '12:00', 1, 1)");
    frmInterfaceLog log;
    log.Form_Load();
    EXPECT_EQ(column(*log.grdResults, 0),
              (QStringList{"error lab", "purge", "ignored document", "resubmitting monitor"}));
    EXPECT_EQ(column(*log.grdResults, 6), (QStringList{"Error", "Purged", "Ignored", "Resubmitting"}));
    EXPECT_EQ(column(*log.grdResults, 4), (QStringList{"Lab", "", "Document", "Monitors"}));
    // The form is loaded but never shown, so isVisible would be false for each of its widgets.
    // isVisibleTo asks whether the button would appear if the form did.
    EXPECT_TRUE(log.btnDelete->isVisibleTo(&log));

    // Without a kind nothing is listed, purges included; the apostrophe is a value, not SQL.
    entry("O'Neil's", 1, 1, "09:00", "O'NEIL");
    log.txtMedRecID->setText(QStringLiteral("O'NEIL"));
    log.fill_grdResults();
    EXPECT_EQ(column(*log.grdResults, 0), QStringList{"O'Neil's"});
    log.txtMedRecID->clear();
    // Unticking the four kinds leaves an empty list and no message, so it is not treated as an
    // absent filter that would list everything.
    for (auto* box : {log.chkAdmit, log.chkLab, log.chkOutboundDocs, log.chkMonitors}) box->setChecked(false);
    log.fill_grdResults();
    EXPECT_EQ(log.grdResults->rowCount(), 0);
    EXPECT_TRUE(test::scriptedUi().messages.empty());

    interop->featureLevels.insert(QStringLiteral("frmInterfaceLog"), 3);
    // A new form is loaded after the level was lowered, and its Delete button must be hidden.
    frmInterfaceLog viewer;
    viewer.Form_Load();
    EXPECT_FALSE(viewer.btnDelete->isVisibleTo(&viewer));
}

// A record number, account number or message control id finds the entries its number finds, whatever blanks
// surround it, typed or stored, and in either letter case; a filter of blanks alone filters nothing.
TEST_F(InterfaceMonitors, TheLogsFiltersFindANumberWhateverBlanksSurroundIt) {
    entry("MSG1", 1, 1, "08:00", "LOGMRN");
    entry("MSG2", 1, 1, "08:01", " logmrn\t");
    entry("MSG3", 1, 1, "08:02", "OTHER");
    // HospitalID is the column behind the account number filter. MSG2 is stored in lower case with
    // blanks around it, so the stored side has to be trimmed and compared without regard to case,
    // not only the typed side.
    execute("update InterfaceLog set HospitalID = case MessageControlID when 'MSG1' then 'ACC9' when 'MSG2' "
            "then ' acc9 ' else 'ACC1' end");
    frmInterfaceLog log;
    log.Form_Load();
    struct Case {
        QLineEdit* box;
        const char* typed;
        QStringList found;
    };
    const QStringList both{"MSG1", "MSG2"};
    // "logmr" and "MSG" find nothing, because a filter matches the whole number and not its
    // beginning. Three blanks in the record number box list all three entries, as an empty box
    // would.
    const Case cases[] = {
        {log.txtMedRecID, "logmrn", both},
        {log.txtMedRecID, " logmrn ", both},
        {log.txtMedRecID, "\tLOGMRN\r\n", both},
        {log.txtMedRecID, "   ", {"MSG1", "MSG2", "MSG3"}},
        {log.txtMedRecID, "logmr", {}},
        {log.txtHospID, " acc9", both},
        {log.txtHospID, "ACC1 ", {"MSG3"}},
        {log.txtMessageID, " msg3 ", {"MSG3"}},
        {log.txtMessageID, "MSG", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.box->objectName() + QStringLiteral(" [") + QString::fromLatin1(c.typed) + u']').toStdString());
        // The filters work together, so text left by the case before would narrow this one.
        for (QLineEdit* box : {log.txtMedRecID, log.txtHospID, log.txtMessageID}) box->clear();
        c.box->setText(QString::fromLatin1(c.typed));
        log.fill_grdResults();
        EXPECT_EQ(column(*log.grdResults, 0), c.found);
    }
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

// The Start Date keeps the date typed, whatever the dates shown before; a text no date box takes is refused
// with the date box's message, and the log is not read for a date nobody typed.
TEST_F(InterfaceMonitors, TheStartDateKeepsTheDateTypedOrRefusesIt) {
    execute("insert into InterfaceLog (MessageControlID, TransactionDateTime, Status, TransmissionType, Error) values "
            "('jan', '2020-01-15 09:00', 1, 2, 'jan'), ('mar', '2021-03-04 09:00', 1, 2, 'mar')");
    entry("today", 1, 2);
    frmInterfaceLog log;
    log.Form_Load();
    // Setting the text from code does not emit editingFinished, and the date is only taken on that
    // signal, so it is emitted by hand. Messages are cleared first so that each check sees only
    // those caused by this text.
    const auto typeStart = [&](const QString& typed) {
        test::scriptedUi().messages.clear();
        log.txtStartDate->lineEdit()->setText(typed);
        emit log.txtStartDate->lineEdit()->editingFinished();
    };
    // A range ending 12/15/2020, as when the month never changed.
    typeStart(QStringLiteral("12/14/2020"));
    log.txtEndDate->lineEdit()->setText(QStringLiteral("12/15/2020"));
    emit log.txtEndDate->lineEdit()->editingFinished();
    ASSERT_TRUE(test::scriptedUi().messages.empty());
    // Three ways of typing the same day, each shown afterwards as 01/15/2020. With the end at
    // 12/15/2020 only the January entry is in range; the entries of March 2021 and of today stay
    // out.
    for (const auto& [typed, date, listed] :
         {std::tuple{"01/15/2020", QDate(2020, 1, 15), "jan"}, std::tuple{"1/15/20", QDate(2020, 1, 15), "jan"},
          std::tuple{"2020-01-15", QDate(2020, 1, 15), "jan"}}) {
        SCOPED_TRACE(typed);
        typeStart(QString::fromLatin1(typed));
        EXPECT_TRUE(test::scriptedUi().messages.empty());
        EXPECT_EQ(log.txtStartDate->date(), date);
        EXPECT_EQ(log.txtStartDate->text(), QStringLiteral("01/15/2020"));
        log.btnRefresh->click();
        EXPECT_EQ(column(*log.grdResults, 0), QStringList{QString::fromLatin1(listed)});
    }
    // The end date takes in its whole day, so the March entry at 09:00 appears. These two rows
    // then serve as the known list that the refused dates below must leave unchanged.
    log.txtEndDate->lineEdit()->setText(QStringLiteral("03/04/2021"));
    emit log.txtEndDate->lineEdit()->editingFinished();
    log.btnRefresh->click();
    EXPECT_EQ(column(*log.grdResults, 0), (QStringList{QStringLiteral("jan"), QStringLiteral("mar")}));

    // Digits without separators, a month and day that do not exist, and a real date that the box
    // does not take either.
    for (const char* typed : {"01152020", "13/45/2020", "12/31/1899"}) {
        SCOPED_TRACE(typed);
        typeStart(QString::fromLatin1(typed));
        ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_TRUE(test::scriptedUi().messages[0].text.contains(QStringLiteral("\"%1\" is not a").arg(typed)))
            << test::scriptedUi().messages[0].text.toStdString();
        // The refused text stays in the box as typed and is not replaced by the last accepted
        // date.
        EXPECT_EQ(log.txtStartDate->text(), QString::fromLatin1(typed));
        // Refresh tells the box again and reads nothing.
        test::scriptedUi().messages.clear();
        log.btnRefresh->click();
        EXPECT_EQ(test::scriptedUi().messages.size(), 1u);
        EXPECT_EQ(column(*log.grdResults, 0), (QStringList{QStringLiteral("jan"), QStringLiteral("mar")}));
    }
}

TEST_F(InterfaceMonitors, MoreThanAThousandMatchesAreCutWithAWarning) {
    // Exactly 1,000 matches are the most that are listed without a warning. One more keeps the
    // list at 1,000 rows, and the message names the true count of 1,001.
    execute("insert into InterfaceLog (MessageControlID, TransactionDateTime, Status, TransmissionType) "
            "select 'm' || n, current_date + time '10:00', 1, 2 from generate_series(1, 1000) n");
    frmInterfaceLog log;
    log.Form_Load();
    EXPECT_EQ(log.grdResults->rowCount(), 1000);
    EXPECT_TRUE(test::scriptedUi().messages.empty());
    entry("one more", 1, 2);
    log.fill_grdResults();
    EXPECT_EQ(log.grdResults->rowCount(), 1000);
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("There were 1,001 records returned with this search query. However, only the first 1,000 "
                             "records will be returned.\r\nAdjust your search filters to limit your results."));
}

TEST_F(InterfaceMonitors, ASoftDeleteMarksTheEntryWithWhoAndWhenAndDropsItFromTheList) {
    entry("keep", 1, 2, "08:00");
    entry("drop", 1, 2, "09:00");
    gUserID = QStringLiteral("ADMIN");
    frmInterfaceLog log;
    log.Form_Load();
    // Rows follow the time, so row 0 is the 08:00 entry to keep and row 1 the 09:00 entry to
    // delete.
    log.grdResults->setCurrentRow(1);
    test::scriptedUi().answer(vbNo);
    log.btnDelete->click();
    EXPECT_EQ(log.grdResults->rowCount(), 2);
    // The scripted No was used up by the first click, which left both rows in place. This second
    // click gets the default answer, which agrees to the deletion.
    log.btnDelete->click();
    EXPECT_EQ(test::scriptedUi().messages.back().text, QStringLiteral("Delete the highlighted interface log?"));
    EXPECT_EQ(column(*log.grdResults, 0), QStringList{"keep"});
    // The row stays in the table with status 5, the user and the time. The time is compared by the
    // database's own clock, and PostgreSQL gives a true result as the text "t".
    const PgResult row = cn().exec(QStringLiteral(
        "select Status, UpdatedBy, UpdatedOn > localtimestamp - interval '1 minute' from InterfaceLog "
        "where MessageControlID = 'drop'"));
    EXPECT_EQ(row.text(0, 0), "5");
    EXPECT_EQ(row.text(0, 1), "ADMIN");
    EXPECT_EQ(row.text(0, 2), "t");

    // An entry another workstation changed since the search is a conflict, told, and keeps that change;
    // the program runs on and the list shows what is stored, for the next Delete to mark.
    execute("update InterfaceLog set Status = 2, UpdatedBy = 'OTHER' where MessageControlID = 'keep'");
    log.grdResults->setCurrentRow(0);
    test::scriptedUi().answer(vbYes);
    // The handler is called directly instead of through a click, so an exception would reach this
    // check without passing through Qt's signal delivery, which does not support exceptions.
    EXPECT_NO_THROW(log.btnDelete_Click());
    EXPECT_EQ(test::scriptedUi().messages.back().text,
              QStringLiteral("Your changes were not made.  Someone else has made changes to the same information; "
                             "requiring your changes to be cancelled."));
    // A conflict is an expected outcome, so it must neither open another screen nor leave an entry
    // in the critical error log.
    EXPECT_TRUE(test::scriptedUi().shownScreens.empty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(), 0);
    const PgResult kept = cn().exec(QStringLiteral("select Status, UpdatedBy from InterfaceLog where MessageControlID = 'keep'"));
    EXPECT_EQ(kept.text(0, 0), "2");
    EXPECT_EQ(kept.text(0, 1), "OTHER");

    // The list read the entry again: the next Delete marks it, once.
    ASSERT_EQ(column(*log.grdResults, 0), QStringList{"keep"});
    log.grdResults->setCurrentRow(0);
    test::scriptedUi().messages.clear();
    test::scriptedUi().answer(vbYes);
    log.btnDelete_Click();
    // Only the question was asked and no conflict was told: the delete now compares with the entry
    // as the other workstation left it.
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("Delete the highlighted interface log?"));
    EXPECT_EQ(log.grdResults->rowCount(), 0);
    EXPECT_EQ(scalar("select Status || '/' || UpdatedBy from InterfaceLog where MessageControlID = 'keep'").toString(),
              QStringLiteral("5/ADMIN"));
}

TEST_F(InterfaceMonitors, ViewHL7ShowsTheEntrysMessageOrOneOfItsControlIdOneSegmentPerLine) {
    // The second C1 entry has no message of its own and borrows that of the first through their
    // common control id. Segments are stored with a carriage return at their end and shown with a
    // line feed, one to a line.
    entry("C1", 1, 2, "08:00", {}, QStringLiteral("MSH|1\rPID|2\r"));
    entry("C1", 1, 2, "09:00");
    entry("none", 1, 2, "10:00");
    entry("purge", 7, QVariant(), "11:00");
    QStringList shown;
    test::scriptedUi().onShow(QStringLiteral("frmInterfaceFileViewer"), [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("HL7 Message"));
        shown << static_cast<frmInterfaceFileViewer&>(d).txtMsg->toPlainText();
        return 0;
    });
    frmInterfaceLog log;
    log.Form_Load();
    // Rows 0 and 1 open the viewer. Row 2 has no message under its control id, and row 3 is a
    // purge, which cannot be viewed; each of these two ends in a message instead.
    for (int row = 0; row < 4; ++row) {
        log.grdResults->setCurrentRow(row);
        log.btnViewHL7->click();
    }
    EXPECT_EQ(shown, (QStringList{"MSH|1\nPID|2\n", "MSH|1\nPID|2\n"}));
    ASSERT_EQ(test::scriptedUi().messages.size(), 2u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("HL7 is not available for this message."));
    EXPECT_EQ(test::scriptedUi().messages[1].text,
              QStringLiteral("You cannot perform that operation with this type of log entry."));
}

TEST_F(InterfaceMonitors, ViewHL7BorrowsOnlyAMessageOfTheSameRecordAndTypeAndAuditsItsPatient) {
    setting(QStringLiteral("AuditViewCopyPrint"), true);
    // The fixture's infant 7 (record 0007) is this site's; another site has the same record number.
    execute("update Infants set MedicalRecordNumber = 'M1' where OrgID = 'ORG1' and PatientID = 7");
    execute("insert into Infants (OrgID, PatientID, LastName, MedicalRecordNumber) values ('OTHER', 8, 'Elsewhere', 'M1'), "
            "('OTHER', 9, 'Away', 'M8')");
    // A patient other than the ones whose messages are shown, so an audit entry that took the
    // current patient instead of the message's would say 99.
    gCurrentPatientID = 99;
    entry("C2", 1, 2, "08:00", "M9", QStringLiteral("MSH|theirs\r"));   // another record's message
    entry("C5", 1, 2, "09:00", "M8", QStringLiteral("MSH|away\r"));     // a record of the other site only
    entry("C2", 1, 2, "08:10", "M1");
    entry("C3", 1, 4, "08:20", "M1", QStringLiteral("MSH|doc\r"));     // another transmission type
    entry("C3", 1, 2, "08:30", "M1");
    entry("C4", 1, 2, "08:40", "M1", QStringLiteral("MSH|mine\r"));
    entry("C4", 1, 2, "08:50", "M1");
    QStringList shown;
    test::scriptedUi().onShow(QStringLiteral("frmInterfaceFileViewer"), [&](QDialog& d) {
        shown << static_cast<frmInterfaceFileViewer&>(d).txtMsg->toPlainText();
        return 0;
    });
    frmInterfaceLog log;
    log.Form_Load();
    ASSERT_EQ(log.grdResults->rowCount(), 7);
    // By time, row 1 is C2 of M1, which may not borrow the message of M9, and row 3 is C3 of type
    // 2, which may not borrow that of type 4. These two give the two messages; the other five rows
    // open the viewer, with "mine" shown for its own entry and for the one that borrows it.
    for (int row = 0; row < 7; ++row) {
        log.grdResults->setCurrentRow(row);
        log.btnViewHL7->click();
    }
    EXPECT_EQ(shown.count(QStringLiteral("MSH|theirs\n")), 1);
    EXPECT_EQ(shown.count(QStringLiteral("MSH|doc\n")), 1);
    EXPECT_EQ(shown.count(QStringLiteral("MSH|mine\n")), 2);
    // The two views with no infant of this site are M9 and M8. The other three, one "doc" and two
    // "mine", belong to M1 and so to patient 7, which makes the five audit entries checked below.
    EXPECT_EQ(shown.count(QStringLiteral("MSH|away\n")), 1);
    EXPECT_EQ(test::scriptedUi().messages.size(), 2u);
    // Each view is the shown message's patient's, in this site; a record number that names no infant here
    // (none anywhere, or only another site's) is a view of several patients, never patient 0.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(coalesce(ORGPTPATIENTID::text, 'several') || "
                                    "case when IncludesMultPts then '+' else '' end, ',' "
                                    "order by ORGPTPATIENTID nulls first) from "
                                    "AuditPatientDataEvents where DataDescription = 'Interface Log - HL7'"))
                  .toString(),
              QStringLiteral("several+,several+,7,7,7"));
}

TEST_F(InterfaceMonitors, TheStatusScreenListsByNameResetsAndNeedsTheInterface) {
    // Lab is inserted first but listed second, so the order comes from the name and not from the
    // table.
    execute("insert into InterfaceStatus (HL7Interface, ActiveConnections, MessagesProcessed) values "
            "('Lab In', 1, 10), ('ADT In', 2, 20)");
    frmInterfaceStatus status;
    status.Form_Load();
    EXPECT_EQ(column(*status.grdResults, 0), (QStringList{"ADT In", "Lab In"}));
    EXPECT_EQ(status.grdResults->column(4).caption, QStringLiteral("Messages Processed"));
    // Reset removes the stored rows themselves, which is why the table is counted as well as the
    // list.
    status.btnReset->click();
    EXPECT_EQ(status.grdResults->rowCount(), 0);
    EXPECT_EQ(count(QStringLiteral("InterfaceStatus")), 0);

    setting(QStringLiteral("UseCorvantaInterface"), false);
    // With the interface switched off, showing the screen gives the message and leaves it hidden,
    // even though this form was loaded while the setting was still on.
    status.show();
    EXPECT_FALSE(status.isVisible());
    ASSERT_FALSE(test::scriptedUi().messages.empty());
    EXPECT_EQ(test::scriptedUi().messages.back().text,
              QStringLiteral("Please enable the Corvanta HL7 Interface to use this feature"));
}

} // namespace
} // namespace tavrel

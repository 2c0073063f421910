/*
 * Runs whole lab transfers against a test database: staged observations of one session, specimen
 * type and moment become an entry in the table of their lab screen. Each test stages rows, calls
 * transfer and then checks the stored lab, the Reviewed marks, the error boxes and the state left
 * behind, such as an open transaction, the security levels and loaded screens. A successful
 * transfer marks its rows 2 with patient and user, while a refusal or failure has to leave the
 * staged rows and the lab tables as they were. Messages and database rows last for a whole test,
 * so loops over cases clear them between rounds.
 */
#include "inbound/LabTransferFixture.h"
#include "support/HeldTransaction.h"
#include "support/References.h"

#include <QRegularExpression>

namespace tavrel {
namespace {

using test::ProgramEnded;

class LabTransfer : public test::LabTransferFixture {};

// The 40 seconds matter: staged rows keep them and they appear in messages, while the stored entry
// has its time cut to the minute, 10:05:00.
const QDateTime kLab = test::LabTransferFixture::at(2026, 3, 1, 10, 5, 40);

TEST_F(LabTransfer, GroupsOfOneSpecimenMarkItPartlyThenWhollyTransferred) {
    // 13.45 is stored as 13.4: at one decimal it is a tie, and the 4 is already even.
    const int hgb = stage("S1", "hgb", "frmCBC", "13.45", kLab);
    const int wbc = stage("S1", "wbc", "frmCBC", "9.2", kLab);
    // Same session and moment but another specimen type, so the first transfer has to leave this
    // row at 1 without a patient.
    const int na = stage("S1", "na", "frmNeoProfile", "139", kLab);
    stageSupplemental("S1");

    transfer("S1", "CBC", kLab);

    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    EXPECT_EQ(text("select concat_ws('|', Hgb, WBC, HL7SessionNum, DataDate::date, DataTime::time, AdmitID) from CBC "
                   "where OrgID = 'ORG1' and PatientID = 7"),
              QStringLiteral("13.4|9.2|S1|2026-03-01|10:05:00|70"));
    EXPECT_EQ(text("select string_agg(concat_ws(':', LabDataID, Reviewed, PatientID, UpdatedBy), ',' order by LabDataID) "
                   "from LabData"),
              QStringLiteral("%1:2:7:jdoe,%2:2:7:jdoe,%3:1").arg(hgb).arg(wbc).arg(na));
    // 5 stands while the sodium row of the session is still waiting; the second transfer below
    // turns it into 2.
    EXPECT_EQ(text("select concat_ws('|', Reviewed, PatientID) from LabDataSupplemental"), QStringLiteral("5|7"));
    EXPECT_FALSE(cn().inTransaction());
    // The levels and the list of loaded screens must be back to their resting state after a
    // transfer, or the next one would start from what this one left.
    EXPECT_EQ(gSecurityLevel, 1);
    EXPECT_EQ(gSecurityLevel2, 0);
    EXPECT_TRUE(LoadedLabScreenNames().isEmpty());

    transfer("S1", "Neo Profile", kLab);

    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(text("select Na from NeoProfile where PatientID = 7"), QStringLiteral("139"));
    EXPECT_EQ(text("select concat_ws('|', Reviewed, PatientID) from LabDataSupplemental"), QStringLiteral("2|7"));
    // One audit entry for each of the two stored labs, not one for each observation.
    EXPECT_EQ(count("select count(*) from AuditTrail where TableName in ('CBC', 'NeoProfile')"), 2);
}

TEST_F(LabTransfer, GroupTakenMeanwhileIsReportedAndNothingWritten) {
    // The row is staged as already transferred (2), which is above what a first transfer takes, so
    // the group comes out empty just as if another user had been faster.
    stage("S1", "hgb", "frmCBC", "13", kLab, 2);
    stageSupplemental("S1");

    transfer("S1", "CBC", kLab);

    ASSERT_EQ(errorTexts().size(), 1u);
    EXPECT_EQ(errorTexts()[0],
              errorBox(QStringLiteral("No Labs found with the current data. This could be because another user has "
                                      "already transferred or deleted the record.\r\n\r\nSpecimen ID: S1\r\n"
                                      "Specimen Type: CBC\r\nLab Date: 03/01/2026\r\nLab Time: 10:05:40\r\nMRN: MRN7")));
    EXPECT_EQ(count("select count(*) from CBC"), 0);
    EXPECT_EQ(text("select Reviewed from LabDataSupplemental"), QStringLiteral("1"));
    EXPECT_FALSE(cn().inTransaction());
}

TEST_F(LabTransfer, RefusalsBeforeTheTransactionChangeNothing) {
    struct Case {
        const char* name;
        QDateTime moment;
        const char* mrn;
        bool discharged;
        const char* message;
    };
    // The stay starts on 2026-01-01 at 08:00, so the first moment lies before it. In the last case
    // the lab of March 1 is older than the discharge of March 5 and is refused all the same: what
    // counts is that the infant has been discharged, not when the lab was taken.
    const Case cases[] = {
        {"before the stay", at(2025, 12, 31, 23, 59), "MRN7", false,
         "This infant was not on service at the date/time of the lab. The infant may be on service elsewhere in the "
         "hospital."},
        {"unknown infant", kLab, "NOBODY", false, "This infant could not be found."},
        {"discharged", kLab, "MRN7", true,
         "This infant has been discharged, and labs cannot be entered after discharge."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database and one message list, so rows, discharges and messages of
        // the previous case have to go first.
        execute("delete from LabData");
        execute("delete from InfantDischarges");
        test::scriptedUi().messages.clear();
        if (c.discharged)
            execute("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
                    "('ORG1', 70, 7, '2026-03-05', '1899-12-30 10:00')");
        stage("S1", "hgb", "frmCBC", "13", c.moment, 1, {}, QString::fromLatin1(c.mrn));
        transfer("S1", "CBC", c.moment, 1, true, QString::fromLatin1(c.mrn));
        ASSERT_EQ(errorTexts().size(), 1u);
        EXPECT_EQ(errorTexts()[0], errorBox(QString::fromLatin1(c.message)));
        EXPECT_EQ(count("select count(*) from CBC"), 0);
        EXPECT_EQ(text("select Reviewed from LabData"), QStringLiteral("1"));
        // An early refusal must put the security level back just as a completed transfer does.
        EXPECT_EQ(gSecurityLevel, 1);
        EXPECT_FALSE(cn().inTransaction());
    }
}

// A lab transferred while another workstation deletes the infant's admission,
// merges the infant into another chart or discharges it: the transfer waits
// for the infant, then says what happened (naming the chart the infant went
// to); nothing of the lab is stored.
TEST_F(LabTransfer, ALabTransferredWhileTheAdmissionOrInfantGoesIsRefusedNamingIt) {
    struct Case {
        const char* name;
        const char* statements;
        const char* message;
    };
    const Case cases[] = {
        {"admission deleted", "delete from InfantAdmits where OrgID = 'ORG1' and AdmitID = 70",
         "The admission the labs were to be entered under has been deleted at another workstation; nothing was "
         "stored."},
        {"discharged",
         "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime) values "
         "('ORG1', 70, 7, '2026-03-05', '1899-12-30 10:00')",
         "This infant has been discharged, and labs cannot be entered after discharge."},
        {"infant merged away",
         "update InfantAdmits set PatientID = 8 where PatientID = 7; "
         "update InfantLiveBirths set PatientID = 8 where PatientID = 7; delete from Infants where PatientID = 7; "
         "insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID, TargetFirstName, "
         "TargetLastName, TargetMRN, MergeRunOn) values (1, 'ORG1', 7, 8, 'Bo', 'Target', 'MRN8', '2026-03-02 09:00')",
         "This infant has been merged into the chart of Bo Target (MRN MRN8) at another workstation.  Nothing was "
         "saved; open that chart to work on the infant."},
    };
    // Has to exist before the loop, since the merge case moves the admission and the birth record
    // to this infant.
    test::storeInfant(cn(), QStringLiteral("ORG1"), 8);   // the chart the infant is merged into
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stage("S1", "hgb", "frmCBC", "13", kLab);
        // A second transaction locks the row of infant 7 and makes its change but does not commit
        // yet, so the transfer meets the lock and cannot see the change.
        test::HeldTransaction other(mDatabase, QStringLiteral("select 1 from Infants where OrgID = 'ORG1' and PatientID = "
                                                              "7 for no key update; ") +
                                                   QString::fromLatin1(c.statements));
        // Has to be arranged before the transfer, which blocks this thread on the lock: the other
        // transaction commits once this backend is seen waiting. Without that the two would wait
        // for each other without end.
        other.commitOnceWaiting(scalar("select pg_backend_pid()").toLongLong());
        transfer("S1", "CBC", kLab);
        // False here would mean that the transfer went ahead without waiting for the lock, in
        // which case the message checked below would prove nothing about the order of events.
        EXPECT_TRUE(other.finish()) << "the transfer did not wait for the other workstation's";
        ASSERT_EQ(errorTexts().size(), 1u);
        EXPECT_EQ(errorTexts()[0], errorBox(QString::fromLatin1(c.message)));
        EXPECT_EQ(count("select count(*) from CBC"), 0);
        EXPECT_EQ(text("select Reviewed from LabData"), QStringLiteral("1"));
        EXPECT_FALSE(cn().inTransaction());
        // The next case starts from the stay as it was.
        execute("delete from LabData");
        // Undoes the discharge and puts back a deleted admission. The removal of infant 7 by the
        // merge is not undone, so that case has to stay the last.
        execute("delete from InfantDischarges");
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, AccountNumber) select "
                "'ORG1', 70, 7, '2026-01-01', '1899-12-30 08:00', 'ACC70' where not exists (select 1 from InfantAdmits)");
        test::scriptedUi().messages.clear();
    }
}

TEST_F(LabTransfer, AStayThatCannotBeReadRefusesTheLab) {
    // The stay's admission reads, its working weight does not: the stay record keeps the failure.
    execute("alter table Vitals rename to VitalsElsewhere");
    stage("S1", "hgb", "frmCBC", "13", kLab);
    transfer("S1", "CBC", kLab);
    ASSERT_EQ(errorTexts().size(), 1u);
    // The start must match an error box with no text of its own, because the rest comes from the
    // database; the name of the failing procedure is then looked for separately.
    EXPECT_TRUE(errorTexts()[0].startsWith(errorBox(QString()))) << errorTexts()[0].toStdString();
    EXPECT_TRUE(errorTexts()[0].contains(QStringLiteral("RetrieveHospitalAdmitDischargeData")))
        << errorTexts()[0].toStdString();
    EXPECT_EQ(count("select count(*) from CBC"), 0);
    EXPECT_EQ(text("select Reviewed from LabData"), QStringLiteral("1"));
    EXPECT_EQ(gSecurityLevel, 1);
    EXPECT_FALSE(cn().inTransaction());
}

TEST_F(LabTransfer, AccountNumberFindsTheInfantAndMidnightLabsAreTransferred) {
    // Midnight is a time of zero on the zero date and must not be mistaken for a missing time.
    const QDateTime midnight = at(2026, 3, 1, 0, 0, 0);
    stage("S9", "tbili", "frmBili", "7.1", midnight);
    // With matching by record number switched off, the last argument is taken as the account
    // number of the stay.
    transfer("S9", "Bilirubin", midnight, 1, false, QStringLiteral("ACC70"));
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(text("select Total from Bili where PatientID = 7"), QStringLiteral("7.1"));
    EXPECT_EQ(text("select Reviewed from LabData"), QStringLiteral("2"));
}

TEST_F(LabTransfer, FirstTransferTakesRowsUpToOneAndAgainUpToTwo) {
    // One row for each side of the limit: 0 is taken by a first transfer, while null and 2 are
    // not. Hence the entry holds the 11 alone and the null mark stays null.
    const int zero = stage("S1", "hgb", "frmCBC", "11", kLab, 0);
    const int none = stage("S1", "hct", "frmCBC", "33", kLab, QVariant());
    const int done = stage("S1", "wbc", "frmCBC", "8", kLab, 2);
    transfer("S1", "CBC", kLab);
    EXPECT_EQ(text("select concat_ws('|', Hgb, Hct, WBC) from CBC"), QStringLiteral("11"));
    EXPECT_EQ(text("select string_agg(concat(LabDataID, ':', Reviewed), ',' order by LabDataID) from LabData"),
              QStringLiteral("%1:2,%2:,%3:2").arg(zero).arg(none).arg(done));

    // Again: both transferred rows are placed once more into the same entry.
    execute("update LabData set Result = '12' where LabDataID = $1", {zero});
    transfer("S1", "CBC", kLab, 2);
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(text("select concat_ws('|', Hgb, Hct, WBC) from CBC"), QStringLiteral("12|8"));
    // The repeated transfer finds the entry of the same moment and changes it instead of adding a
    // second one.
    EXPECT_EQ(count("select count(*) from CBC"), 1);
}

TEST_F(LabTransfer, FailureOnTheThirdOfFiveRowsLeavesEverythingAsItWas) {
    int third = 0;
    for (const char* code : {"hgb", "hct", "wbc", "seg", "band"}) {
        const int id = stage("S1", code, "frmCBC", "10", kLab);
        if (QLatin1String(code) == QLatin1String("wbc")) third = id;
    }
    stageSupplemental("S1");
    // The trigger raises an error as soon as the marked row is updated, so the failure comes from
    // the database in the middle of the transfer, when other work of the same transaction may
    // already be done.
    execute("create function refuse_third() returns trigger language plpgsql as $$ begin "
            "if old.LabDataID = " + QString::number(third) + " then raise exception 'disk full'; end if; "
            "return new; end $$");
    execute("create trigger refuse_third before update on LabData for each row execute function refuse_third()");

    EXPECT_THROW(transfer("S1", "CBC", kLab), ProgramEnded);

    EXPECT_FALSE(cn().inTransaction());
    // All five rows must be untouched, also those handled before the third: the marks, the lab
    // entry and its audit record stand or fall together.
    EXPECT_EQ(count("select count(*) from LabData where Reviewed = 1 and PatientID is null"), 5);
    EXPECT_EQ(count("select count(*) from CBC"), 0);
    EXPECT_EQ(count("select count(*) from AuditTrail"), 0);
    EXPECT_EQ(text("select Reviewed from LabDataSupplemental"), QStringLiteral("1"));
    // Security levels and loaded screens are held in the program, where a rollback does not reach,
    // so they have to be restored on the failure path as well.
    EXPECT_EQ(gSecurityLevel, 1);
    EXPECT_EQ(gSecurityLevel2, 0);
    EXPECT_TRUE(LoadedLabScreenNames().isEmpty());
    // The error text begins with the ID of the HL7 message, so that the failing message can be
    // traced.
    EXPECT_TRUE(gErrDescription.startsWith(QStringLiteral("HL7 Message ID: MSG-S1\r\n")));
}

TEST_F(LabTransfer, CompletionPutsTheCommentBlockAboveTheFormerLabText) {
    // Lies in the same minute as the staged rows, so the transfer completes this entry instead of
    // adding one: its 10 becomes 14.
    execute("insert into CBC (OrgID, PatientID, AdmitID, DataDate, DataTime, Hgb, LabText) values "
            "('ORG1', 7, 70, '2026-03-01', '1899-12-30 10:05', 10, 'old text')");
    stage("S1", "hgb", "frmCBC", "14", kLab, 1, "hemolyzed");
    // Not a number, so the hematocrit stays empty and the words are kept in the comment block as
    // VALUE: n/a.
    stage("S1", "hct", "frmCBC", "n/a", kLab);

    transfer("S1", "CBC", kLab);

    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(count("select count(*) from CBC"), 1);
    const QString labText = text("select concat(Hgb, '|', Hct, '|', LabText) from CBC");
    // The date and time of the transfer come from the clock and are matched by shape alone. New
    // comments stand above the 75 dashes and the former text follows below, so nothing written
    // earlier is lost.
    const QRegularExpression expected(
        QStringLiteral("^14\\|\\|COMMENTS FROM LAB INTERFACE TRANSFER DONE ON \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d\r\n"
                       "Hgb: hemolyzed\r\nHct: VALUE: n/a\r\n\r\n\r\n-{75}\r\nold text$"));
    EXPECT_TRUE(expected.match(labText).hasMatch()) << labText.toStdString();
}

TEST_F(LabTransfer, UserWithoutMaintenanceRightsIsRefusedBeforeAnythingIsWritten) {
    // The right is checked when the transfer runs, so the level must be lowered before it.
    interop->accessLevel = 1;
    stage("S1", "hgb", "frmCBC", "13", kLab);
    transfer("S1", "CBC", kLab);
    ASSERT_EQ(errorTexts().size(), 1u);
    EXPECT_EQ(errorTexts()[0], errorBox(QStringLiteral("Your access level does not allow lab results to be transferred "
                                                        "into frmInterfaceTransfer. Nothing was transferred.")));
    // The denial is reported exactly once, besides the error box.
    EXPECT_EQ(interop->calls.count(QStringLiteral("NotifyAccessDenied(frmInterfaceTransfer)")), 1);
    EXPECT_EQ(count("select count(*) from CBC"), 0);
    EXPECT_EQ(text("select Reviewed from LabData"), QStringLiteral("1"));
}

TEST_F(LabTransfer, RowWithoutMessageControlIdIsRefused) {
    stage("S1", "hgb", "frmCBC", "13", kLab);
    // Staging fills in a control ID, so it is removed afterwards.
    execute("update LabData set MessageControlID = null");
    transfer("S1", "CBC", kLab);
    ASSERT_EQ(errorTexts().size(), 1u);
    EXPECT_EQ(errorTexts()[0], errorBox(QStringLiteral("No Message Control ID for the Lab.  This is a required field.")));
    EXPECT_EQ(count("select count(*) from CBC"), 0);
}

TEST_F(LabTransfer, BloodGasTypeAndBaseExcessFollowTheirOwnRules) {
    execute("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription, Active, "
            "SortSequence) values (501, 'BloodGasType', 'ABG', 'Arterial', 1, 1)");
    stage("S2", "bgtype", "frmBloodGas", "ABG", kLab);
    // The sign and the amount have columns of their own: -3.5 is stored as a minus in Base and 3.5
    // in BaseValue.
    stage("S2", "baseex", "frmBloodGas", "-3.5", kLab);
    stage("S2", "ph", "frmBloodGas", "7.314", kLab);
    transfer("S2", "Blood Gas", kLab);
    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    // The type is stored by its key 501, not by its code ABG, and the pH of 7.314 is rounded to
    // two decimals.
    EXPECT_EQ(text("select concat_ws('|', InternalType, Base, BaseValue, Ph) from NrsBloodGases where Revised = 0"),
              QStringLiteral("501|-|3.5|7.31"));
}

// A staged blood-gas type is its code whatever blanks surround it and in either letter case, as every code is.
TEST_F(LabTransfer, ABloodGasTypeIsPlacedWhateverBlanksSurroundIt) {
    // The second code carries a leading blank in the code table itself, so blanks have to be
    // ignored on both sides for CAP to find 502.
    execute("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription, Active, "
            "SortSequence) values (501, 'BloodGasType', 'ART', 'Arterial', 1, 1), "
            "(502, 'BloodGasType', ' cap', 'Capillary', 1, 2)");
    const std::pair<const char*, const char*> cases[] = {{" ART", "501"}, {" art  ", "501"}, {"CAP", "502"}};
    int n = 0;
    for (const auto& [staged, placed] : cases) {
        SCOPED_TRACE(staged);
        // Each case has a session and a minute of its own, so it makes a new entry instead of
        // changing the last one; the query below then reads the newest.
        const QString session = QStringLiteral("BG%1").arg(++n);
        stage(session, "bgtype", "frmBloodGas", staged, kLab.addSecs(60 * n));
        stage(session, "ph", "frmBloodGas", "7.31", kLab.addSecs(60 * n));
        transfer(session, "Blood Gas", kLab.addSecs(60 * n));
        EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
        EXPECT_EQ(text(QStringLiteral("select InternalType::text from NrsBloodGases where Revised = 0 "
                                      "order by NrsBloodGasesID desc limit 1")),
                  QString::fromLatin1(placed));
    }
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

TEST_F(LabTransfer, GlucoseTakesItsMethodAndTheLaterOfTwoObservationsWins) {
    execute("insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription, Active, "
            "SortSequence) values (601, 'glucosemethod', 'acc', 'Accucheck', 1, 1), "
            "(602, 'glucosemethod', 'lab', 'Laboratory', 1, 2)");
    // The staged code also decides the method: pocgluc fills the glucose with 61 and sets the
    // method to Accucheck, key 601.
    stage("S3", "pocgluc", "frmNeoProfile", "61", kLab);
    stage("S3", "k", "frmNeoProfile", "5.1", kLab, 1, "hemolyzed");
    stage("S3", "k", "frmNeoProfile", "4.9", kLab);   // received later, without a comment
    transfer("S3", "Neo Profile", kLab);
    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    // The later potassium replaces the earlier one together with its comment, so hemolyzed must
    // not remain beside 4.9. concat_ws would drop a null LabText unseen, hence the coalesce.
    EXPECT_EQ(text("select concat_ws('|', Glucose, InternalGlucoseMethodID, K, coalesce(LabText, '<none>')) "
                   "from NeoProfile"),
              QStringLiteral("61|601|4.9|<none>"));
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

TEST_F(LabTransfer, MedicationLevelTakesItsTimingFromTheCommentsFirstLine) {
    execute("insert into MedicationCodesGeneral (Code, CodeDescription, Active, MedLevel) values "
            "('Gent', 'Gentamicin', 1, 1), ('Vanco', 'Vancomycin', 1, 1)");
    // The first line of the comment sets the timing to post, and the second line does not disturb
    // this. Both lines are still kept in the LabText.
    stage("S4", "gentpk", "frmMedLevel", "1.4", kLab, 1, "POST-DOSE\r\nafter the second dose");
    transfer("S4", "MedLevel", kLab);
    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    // Two medications are listed as codes but a single level was staged, so detail rows without a
    // result are left out of the comparison.
    EXPECT_EQ(text("select string_agg(concat_ws('|', MedicationCodeID, Result, Timing), ',') from MedLevelDetails "
                   "where Result is not null"),
              QStringLiteral("Gent|1.4|post"));
    EXPECT_TRUE(text("select LabText from MedLevel")
                    .contains(QStringLiteral("\r\nGentamycin: POST-DOSE\r\nafter the second dose\r\n")));
}

TEST_F(LabTransfer, SpecialExamsAreSavedOneByOne) {
    execute("insert into SpecialLabExamCodes (SpecialExamID, SpecialExamName) values ('HepB', 'Hepatitis B Screen'), "
            "('Hgb', 'Haemoglobin electrophoresis')");
    // Gives the special exam the lab name Hgb under a code of its own, so that the screen as well
    // as the code has to decide where the result goes.
    execute("insert into LabNames (LabType, LabName, LabTable, LabDescr, SpecType) values "
            "('hgbel', 'Hgb', 'frmSpecialExam', 'Electrophoresis', 'Special Lab')");
    // The open reminder of one exam is offered once the transfer has committed,
    // and only that exam takes it, not the other exam of the same moment.
    execute("insert into Reminders (ReminderID, OrgID, PatientID, TaskCodeID, TaskCodeQualifierID, TargetDate, "
            "ReminderTime) values (41, 'ORG1', 7, 'Special lab/exam', 'HepB', '2026-02-27', '08:00:00')");
    stage("S5", "hepb", "frmSpecialExam", "Positive", kLab);
    stage("S5", "hgbel", "frmSpecialExam", "FA pattern", kLab, 1, "repeat at 6 months");
    // The answer is queued first, because the question about the reminder comes up while transfer
    // is still running.
    test::scriptedUi().answer(vbYes);
    transfer("S5", "Special Lab", kLab);
    EXPECT_TRUE(errorTexts().empty()) << errorTexts().front().toStdString();
    // The question is the one message shown; it is no error, so errorTexts stays empty.
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text,
              QStringLiteral("There was one open HEPB reminder found.    It has a target date/time of 02/27/26 08:00.  "
                             "Can this reminder be marked as complete?"));
    EXPECT_EQ(text("select concat_ws('|', CompletedByID, RelTableName) from Reminders"), QStringLiteral("jdoe|SpecialExam"));
    // Hgb stands without a number because concat_ws skips the null: that exam fulfilled no
    // reminder, although it has the same moment.
    EXPECT_EQ(text("select string_agg(concat_ws('|', LabName, ReminderIDFullfilled), ',' order by LabName) from SpecialExam"),
              QStringLiteral("HepB|41,Hgb"));
    // Positive becomes true in its own column. FA pattern is neither positive nor negative, so
    // that column stays null and the words go to the comments, as checked next.
    EXPECT_EQ(text("select string_agg(concat_ws('|', LabName, coalesce(positive::text, ''), HL7SessionNum), ',' order by LabName) "
                   "from SpecialExam"),
              QStringLiteral("HepB|true|S5,Hgb||S5"));
    EXPECT_TRUE(text("select Comments from SpecialExam where LabName = 'Hgb'")
                    .contains(QStringLiteral("Electrophoresis: \r\nVALUE: FA pattern\r\nCOMMENT: repeat at 6 months")));
    EXPECT_TRUE(text("select coalesce(Comments, '') from SpecialExam where LabName = 'HepB'").isEmpty());
    // Every name is followed by the separator, the last one too, and the names stand in the order
    // the exams were staged.
    EXPECT_EQ(gSpecialExamLabNames, QStringLiteral("HepB") + QChar(0xB5) + QStringLiteral("Hgb") + QChar(0xB5));
    EXPECT_EQ(count("select count(*) from LabData where Reviewed = 2"), 2);
}

} // namespace
} // namespace tavrel

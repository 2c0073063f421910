// Reminders: every source reminder moves, completed target reminders whose
// fulfilment is gone reopen, and references to missing reminders are cleared.
#include "MergeFixture.h"
#include "support/References.h"

#include "merge/modMergeReminders.h"

namespace tavrel::test {
namespace {

// Checks the reminder step in its three stages: source reminders move to the target, completed
// target reminders reopen when no clinical row fulfils them, and clinical rows lose references to
// reminders that can't be found. The task codes stored by SetUp link a reminder to the table that
// holds its fulfilment, and so also decide which tables are searched for stale references. Tests
// store reminders and clinical rows, run the step, then compare report lines, reminders(), the
// reference columns and audit counts. Two tests go further: one calls the clean-up of a single
// table directly, the other runs the whole merge as a report.
class ReminderMergeTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        // A code that already exists gets the RelatedTable given here, so the tests don't depend
        // on rows stored before. Pediatrician has none on purpose: there is no table in which its
        // fulfilment could be looked up.
        execute(QStringLiteral("insert into TaskCodesForSystem (TaskCodeID, TaskDescription, RelatedTable) values "
                               "('Immunization', 'Immunization', 'Immunizations2'), "
                               "('Pediatrician', 'Pediatrician', null), ('Special', 'Special lab', 'SpecialExam'), "
                               "('Meds', 'Medication', 'InfantMedications') "
                               "on conflict (TaskCodeID) do update set RelatedTable = excluded.RelatedTable"));
    }
    // id, patient, task code, text, due date and time, completed on (or null), org
    void reminder(int id, int patient, const char* task, const char* text, const char* due, const char* completed,
                  const char* org = "ORG1") {
        // The first ten characters are the date and those from position 11 the time: "2026-11-10
        // 09:00:00" gives '2026-11-10' and '09:00:00'. An empty text gives a Null date and an
        // empty time.
        const QString dueText = QString::fromLatin1(due);
        storeAdmission(cn(), QString::fromLatin1(org), patient == kSource ? 501 : 502, patient);
        // %9 is a SQL literal used three times, so a date also sets a completion time and a
        // person, while null leaves all three columns Null. UpdatedOn is the same for each
        // reminder and lies before the target's stay.
        execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID, AdmitID, TaskCodeID, remindertext, "
                               "TargetDate, ReminderTime, CompletionDate, CompletionTime, CompletedByID, UpdatedOn) "
                               "values (%1, '%2', %3, %4, '%5', '%6', %7, '%8', %9, "
                               "case when %9 is null then null else '10:00' end, "
                               "case when %9 is null then null else 'nurse' end, '2026-11-02 12:00:40')")
                    .arg(id)
                    .arg(QString::fromLatin1(org))
                    .arg(patient)
                    .arg(patient == kSource ? 501 : 502)
                    .arg(QString::fromLatin1(task), QString::fromLatin1(text),
                         dueText.isEmpty() ? QStringLiteral("null") : u'\'' + dueText.left(10) + u'\'',
                         dueText.mid(11), QString::fromLatin1(completed)));
    }
    // Each reminder: id:patient/stay and "done" while completed.
    QString reminders() {
        // A reminder loses its "done" only when date, time and person are all Null, so a partial
        // reset would still show. Reminders of other organisations are left out.
        return scalar(QStringLiteral("select string_agg(ReminderID || ':' || PatientID || '/' || AdmitID || "
                                     "case when CompletionDate is null and CompletionTime is null and CompletedByID "
                                     "is null then '' else ' done' end, ',' order by ReminderID) from Reminders "
                                     "where OrgID = 'ORG1'"))
            .toString();
    }
    void immunization(int patient, const char* moment, const char* reminderID) {
        // The key is the highest one plus 1. The aggregate returns a row even for an empty table,
        // where coalesce makes the first key 1. The reminder id is put in unquoted, so "null"
        // works too.
        execute(QStringLiteral("insert into Immunizations2 (Immunizations2ID, OrgID, PatientID, AdmitID, DataDate, "
                               "DataTime, ImmunizationCodeID, ReminderIDFullfilled) select coalesce(max(Immunizations2ID), "
                               "0) + 1, 'ORG1', %1, %2, '%3', '1899-12-30 %4', 'HEPB', %5 from Immunizations2")
                    .arg(patient)
                    .arg(patient == kSource ? 501 : 502)
                    .arg(QString::fromLatin1(moment).left(10), QString::fromLatin1(moment).mid(11),
                         QString::fromLatin1(reminderID)));
    }
    // The exams share one date and time, so their report lines are identical and only LabID tells
    // the rows apart.
    void specialExam(int labID, int patient, const char* reminderID) {
        execute(QStringLiteral("insert into SpecialExam (LabID, OrgID, PatientID, DataDate, DataTime, LabName, "
                               "ReminderIDFullfilled) values (%1, 'ORG1', %2, '2026-11-04', '1899-12-30 08:30', "
                               "'Screen', %3)")
                    .arg(labID)
                    .arg(patient)
                    .arg(QString::fromLatin1(reminderID)));
    }
    long audits(const char* type, const char* table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {QString::fromLatin1(type), QString::fromLatin1(table)});
    }
    // The argument is the whole start of the line, including the leading blank or the "2" of an
    // immunization's second reference. This is the wording of a merge run.
    static QString cleared(const QString& what) {
        return what + QStringLiteral(" referred to a reminder that was not found on target.  The reference to that "
                                     "reminder was cleared. ");
    }
};

// Text and due time are the same on both sides, yet both reminders survive: the step doesn't look
// for duplicates and leaves them to the user, as the report line says.
TEST_F(ReminderMergeTest, EverySourceReminderMovesBesideTheTargetsOwn) {
    // Changed on 11/02, before the target's only stay began: it still gets that stay.
    reminder(1, kSource, "Pediatrician", "Clinic visit", "2026-11-10 09:00:00", "null");
    reminder(2, kTarget, "Pediatrician", "Clinic visit", "2026-11-10 09:00:00", "null");
    runStep(QStringLiteral("merge"), ProcessMergeReminders);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"REMINDERS:", "Source record for Clinic visit due 11/10/26 09:00 was moved to target. "
                                          "Target reminders may be duplicated so must be checked following merge."}}));
    EXPECT_EQ(reminders(), "1:102/502,2:102/502");
    // Only the moved reminder is audited; the target's own adds no row.
    EXPECT_EQ(audits("DelMrg", "Reminders"), 1);
    EXPECT_EQ(audits("InsMrg", "Reminders"), 1);
    EXPECT_EQ(ctx.StatusMessage, "Processing reminders ...");
}

TEST_F(ReminderMergeTest, CompletedRemindersReopenWhenTheirFulfilmentIsGone) {
    reminder(1, kTarget, "Immunization", "Hep B", "2026-11-05 08:00:00", "'2026-11-05'");    // row gone
    reminder(2, kTarget, "Immunization", "Hep B 2", "2026-11-06 08:00:00", "'2026-11-06'");  // row of the source
    reminder(3, kTarget, "Pediatrician", "Clinic", "2026-11-07 08:00", "'2026-11-07'");      // always
    reminder(4, kTarget, "Special", "Screen", "2026-11-08 08:00:00", "'2026-11-08'");        // row gone
    reminder(5, kTarget, "Special", "Screen 2", "2026-11-09 08:00:00", "'2026-11-09'");      // row present
    reminder(6, kTarget, "Special", "Screen 3", "2026-11-09 08:00:00", "null");              // open
    reminder(7, kTarget, "Unlisted", "Other", "2026-11-09 08:00:00", "'2026-11-09'");        // no related table
    // This row still belongs to the source, yet it keeps reminder 2 completed, so the search for a
    // fulfilment isn't limited to the target's rows.
    immunization(kSource, "2026-11-06 08:00", "2");
    // Names reminder 5 alone, so 4, which has the same task code and table, finds no fulfilment.
    specialExam(1, kTarget, "5");
    runStep(QStringLiteral("merge"), ProcessMergeReminders);
    ASSERT_FALSE(ctx.MergeAborted);
    // Reminder 3 has its own wording because no lookup took place: a Pediatrician reminder reopens
    // simply because it was completed. Reminders 2, 5, 6 and 7 produce no line.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"REMINDERS:", "Source record for Hep B due 11/05/26 08:00   - clinical data that fulfilled "
                                          "this reminder could not be found.  The completion information was reset "
                                          "so that the reminder is open."},
                           {"REMINDERS:", "Source record for Clinic due 11/07/26 08:00  - completion information was "
                                          "reset so that the reminder is open."},
                           {"REMINDERS:", "Source record for Screen due 11/08/26 08:00   - clinical data that fulfulled "
                                          "this reminder could not be found.  The completion information was reset "
                                          "so that the reminder is open."}}));
    EXPECT_EQ(reminders(), "1:102/502,2:102/502 done,3:102/502,4:102/502,5:102/502 done,6:102/502,7:102/502 done");
    // One change each for reminders 1, 3 and 4.
    EXPECT_EQ(audits("ChgMrg", "Reminders"), 3);
}

// The exams show what counts as an existing reminder for most tables: the same organisation and a
// due date, but not the same infant. Immunizations are checked more loosely, since a reminder
// without a due date is enough for them.
TEST_F(ReminderMergeTest, ReferencesToMissingRemindersAreClearedTableByTable) {
    reminder(1, kSource, "Special", "Moved", "2026-11-05 08:00:00", "null");
    reminder(2, kSource, "Special", "Undated", "", "null");
    reminder(3, kTarget, "Special", "Kept", "2026-11-05 08:00:00", "null");
    reminder(4, kTarget, "Special", "Other site", "2026-11-05 08:00:00", "null", "ORG2");
    reminder(8, 555, "Special", "Other infant", "2026-11-05 08:00:00", "null");
    // Reminder 2 gets a time, so the missing due date is the only thing that can make it count as
    // not found.
    execute(QStringLiteral("update Reminders set ReminderTime = '09:15:00' where ReminderID = 2"));
    // Special exams: names a moved reminder, one without a due date, a gone one,
    // another infant's, another site's id.
    specialExam(1, kTarget, "1");
    specialExam(2, kTarget, "2");
    specialExam(3, kTarget, "99");
    specialExam(4, kTarget, "8");
    specialExam(5, kTarget, "4");
    execute(QStringLiteral("insert into InfantMedications (OrgID, MedicationGivenID, PatientID, AdmitID, "
                           "MedicationCodeID, OrderedDate, OrderedTime, ReminderIDFullfilled) values "
                           "('ORG1', 1, 102, 502, 'AMP', '2026-11-04', '1899-12-30 08:05', 98)"));
    // Immunizations: the reminder without a due date still exists; two references gone.
    execute(QStringLiteral("alter table Immunizations2 add column if not exists ReminderIDFullfilled2 integer"));
    // The same undated reminder that exam 2 loses; here the reference must stay.
    immunization(kTarget, "2026-11-04 07:45", "2");
    immunization(kTarget, "2026-11-04 07:50", "96");
    // The time picks the second immunization only, which then has a missing reminder in both
    // columns: 96 in the first and 97 in the second.
    execute(QStringLiteral("update Immunizations2 set ReminderIDFullfilled2 = 97 where DataTime = '1899-12-30 07:50'"));
    runStep(QStringLiteral("merge"), ProcessMergeReminders);
    ASSERT_FALSE(ctx.MergeAborted);

    std::vector<ReportLine> cleanUp;
    // The run also reports the moves of reminders 1 and 2; only the clean-up lines are compared
    // here.
    for (const ReportLine& line : lines())
        if (line.message.contains(QStringLiteral("referred to"))) cleanUp.push_back(line);
    // Task codes in key order: Immunization, Meds, Special.
    EXPECT_EQ(cleanUp, (std::vector<ReportLine>{
                           {"REMINDERS:", cleared(" immunization on 11/04/26 07:50")},
                           {"REMINDERS:", cleared("2 immunization on 11/04/26 07:50")},
                           {"REMINDERS:", cleared("InfantMedications for  MedicationCodeID: AMP ordered 11/04/26 08:05")},
                           {"REMINDERS:", cleared("SpecialExam for 11/04/26 08:30")},
                           {"REMINDERS:", cleared("SpecialExam for 11/04/26 08:30")},
                           {"REMINDERS:", cleared("SpecialExam for 11/04/26 08:30")}}));
    // Exam 1 keeps the moved reminder and exam 4 that of another infant. Exam 2 loses the undated
    // one, exam 3 the one that is gone and exam 5 the one of another organisation.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(LabID || ':' || coalesce(ReminderIDFullfilled::text, '-'), ',' "
                                    "order by LabID) from SpecialExam"))
                  .toString(),
              "1:1,2:-,3:-,4:8,5:-");
    // In order of time: 07:45 keeps reminder 2, while 07:50 has lost both references.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(coalesce(ReminderIDFullfilled::text, '-') || '/' || "
                                    "coalesce(ReminderIDFullfilled2::text, '-'), ',' order by DataTime) from "
                                    "Immunizations2"))
                  .toString(),
              "2/-,-/-");
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantMedications where ReminderIDFullfilled is null")), 1);
    // Two changes for a single row, as each of its reference columns is cleared and audited
    // separately.
    EXPECT_EQ(audits("ChgMrg", "Immunizations2"), 2);
    EXPECT_EQ(audits("ChgMrg", "InfantMedications"), 1);
    EXPECT_EQ(audits("ChgMrg", "SpecialExam"), 3);
}

// Immunizations have their own branch with its own wording. A comparison of names that minded
// upper and lower case would send these spellings down the general path and give a different line.
TEST_F(ReminderMergeTest, ImmunizationHandlingWhateverTheCaseOfTheName) {
    immunization(kTarget, "2026-11-04 07:50", "96");
    for (const char* name : {"immunizations2", "IMMUNIZATIONS2"}) {
        // The reference is set again and the old report lines are removed, so the second spelling
        // starts from the same state as the first.
        execute(QStringLiteral("update Immunizations2 set ReminderIDFullfilled = 96"));
        execute(QStringLiteral("delete from MergeReportRecords"));
        // The lambda supplies the table name, since runStep passes only the context to a step.
        runStep(QStringLiteral("report"),
                [&](MergeContext& c) { ProcessClinicalDataWithReminders(c, QString::fromLatin1(name)); });
        ASSERT_FALSE(ctx.MergeAborted) << name;
        EXPECT_EQ(lines(), (std::vector<ReportLine>{
                               {"REMINDERS:", " immunization on 11/04/26 07:50 referred to a reminder that was not "
                                              "found on target.  The reference to that reminder will be cleared. "}}))
            << name;
    }
}

// The table name comes from data and ends up in a statement, so a name that isn't a known table
// must stop the step. The second value contains a complete delete statement; both infants still
// being there shows that it didn't run.
TEST_F(ReminderMergeTest, ARelatedTableOutsideTheCatalogueTakesTheErrorPath) {
    for (const char* table : {"NoSuchTable", "SpecialExam; delete from Infants"}) {
        // The name is bound as a parameter, so its semicolon and second statement are stored as
        // plain text.
        execute(QStringLiteral("update TaskCodesForSystem set RelatedTable = $1 where TaskCodeID = 'Special'"),
                {QString::fromLatin1(table)});
        runStep(QStringLiteral("merge"), ProcessMergeReminders);
        EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack) << table;
        // Shows that the failure arose in the clean-up of the related table and not in an earlier
        // stage.
        EXPECT_EQ(gErrProcedure, "ProcessClinicalDataWithReminders") << table;
        EXPECT_EQ(count(QStringLiteral("select count(*) from Infants")), 2);
    }
}

// The four steps in a report run of the whole merge: "will be" everywhere, no
// audit row, and every row as it was.
TEST_F(ReminderMergeTest, ReportRunChangesNothingAndSaysWillBe) {
    // The open source reminder gives the line about a move. The completed one of the target has a
    // task without a related table and gives the line about reopening.
    reminder(1, kSource, "Pediatrician", "Clinic", "2026-11-10 09:00:00", "null");
    reminder(2, kTarget, "Pediatrician", "Clinic", "2026-11-07 08:00:00", "'2026-11-07'");
    execute(QStringLiteral("insert into InfantReferrals (OrgID, InfantReferralID, PatientID, SupportServiceID, "
                           "UpdatedOn) values ('ORG1', 1, 101, 'S1', '2026-11-04 08:00')"));
    execute(QStringLiteral("insert into MedicationAllergies (OrgID, MedicationAllergyID, PatientID, "
                           "MedicationCodeGeneralCode) values ('ORG1', 1, 101, 'PCN')"));
    // This row gives two lines: one for the medication order itself and one for its reference to
    // reminder 98, which doesn't exist.
    execute(QStringLiteral("insert into InfantMedications (OrgID, MedicationGivenID, PatientID, AdmitID, "
                           "MedicationCodeID, OrderedDate, OrderedTime, ReminderIDFullfilled) values "
                           "('ORG1', 1, 101, 501, 'AMP', '2026-11-04', '1899-12-30 08:05', 98)"));
    // Each row is turned into text as a whole and the rows are sorted, so a change in any column
    // shows, whatever order they are read in. An empty table contributes an empty line, so the
    // audit table is covered as well.
    const auto snapshot = [&] {
        QString all;
        for (const char* table : {"Reminders", "InfantReferrals", "MedicationAllergies", "InfantMedications", "AuditTrail"})
            all += scalar(QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t")
                              .arg(QString::fromLatin1(table)))
                       .toString() +
                   u'\n';
        return all;
    };
    const QString before = snapshot();
    // Runs the whole merge, unlike runStep. Here the rows must be unchanged afterwards, whereas a
    // single step in report mode leaves its changes visible.
    run(QStringLiteral("report"));
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(snapshot(), before);
    int ours = 0;
    for (const ReportLine& line : lines()) {
        // The other steps report under other headings, and their lines aren't judged here.
        if (!QStringList{"REFERRALS:", "MEDICATIONS:", "REMINDERS:", "MEDICATION ALLERGY:"}.contains(line.heading))
            continue;
        ++ours;
        EXPECT_TRUE(line.message.contains(QStringLiteral(" will be "))) << line.message.toStdString();
        // A line could contain "will be" and still speak of another action as done, so the past
        // forms are ruled out separately.
        EXPECT_FALSE(line.message.contains(QStringLiteral(" was moved")) || line.message.contains(QStringLiteral(" was copied")) ||
                     line.message.contains(QStringLiteral(" was reset")) || line.message.contains(QStringLiteral(" was cleared")))
            << line.message.toStdString();
    }
    // Referral, allergy, order, moved reminder, reopened reminder, cleared reference.
    EXPECT_EQ(ours, 6);
}

} // namespace
} // namespace tavrel::test

// The steps of this version, each from a source row and a target row to the
// report lines and what happens to the rows.
#include "MergeFixture.h"
#include "support/References.h"

#include "merge/modMergeAudit.h"
#include "merge/modMergeCodedLists.h"
#include "merge/modMergeInfant.h"
#include "merge/modMergeMotherPregnancy.h"

namespace tavrel::test {
namespace {

// Pins what the merge steps write for one pair of infants, source PatientID 101 and target 102.
// Each test changes a few stored rows, runs one step, an audit routine or the whole run in "merge"
// or "report" mode, then checks the report lines, the rows left and AuditTrail. Expected texts are
// mostly compared in full, so their spacing and order matter. The steps share ctx: the infant step
// leaves the source's mother and pregnancy ids there, and tests that run the mother step alone set
// those ids themselves.
class MergeStepTest : public MergeTest {
protected:
    // Matches both names exactly, letter case included, and counts the rows of every patient, so a
    // test expecting an exact number must know about all audits written before the call.
    long auditRows(const QString& type, const QString& table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {type, table});
    }
};

// The column rule on the Infants row: markers, filling, the kept record number.
struct ColumnCase {
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // letters, digits or underscores, as googletest requires.
    const char* name;
    // Spliced into the SQL text, because a column name cannot be a bound parameter; it must be a
    // column of Infants.
    const char* column;
    // A default QVariant() binds as null, which is how a case asks for a blank column.
    QVariant source;
    QVariant target;
    const char* line;          // "" = no line
    QVariant targetAfter;      // after a merge run
};

class InfantColumnRule : public MergeStepTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(InfantColumnRule, GivesItsLineAndTargetValue) {
    const ColumnCase& c = GetParam();
    // Clears these columns on both infants, so that the case's own column is what gives a line.
    // Otherwise the source's record number 123 would add a line to every case.
    execute(QStringLiteral("update Infants set MedicalRecordNumber = null, MiddleName = null"));
    execute(QStringLiteral("update Infants set %1 = $1 where PatientID = 101").arg(c.column), {c.source});
    execute(QStringLiteral("update Infants set %1 = $1 where PatientID = 102").arg(c.column), {c.target});
    leaveTheSourceOnly({QStringLiteral("InfantDataForStandAloneBilling")});
    runStep(QStringLiteral("merge"), ProcessMergeInfant);
    // An aborted merge leaves no report lines, so without this check a case that expects no line
    // could pass for the wrong reason.
    ASSERT_FALSE(ctx.MergeAborted);
    const auto written = lines(QStringLiteral("INFANT BASIC:  "));
    if (QByteArray(c.line).isEmpty()) {
        // The streamed text is evaluated only when the check fails, that is when a line exists, so
        // front() is not called on an empty vector.
        EXPECT_TRUE(written.empty()) << written.front().message.toStdString();
    } else {
        // Compares the whole list, so a second line for the same column fails as surely as a wrong
        // text.
        EXPECT_EQ(written, (std::vector<ReportLine>{{"INFANT BASIC:  ", QString::fromUtf8(c.line)}}));
    }
    EXPECT_EQ(scalar(QStringLiteral("select %1 from Infants where PatientID = 102").arg(c.column)), c.targetAfter);
}

// A blank target takes the source value; otherwise the target stands. MedicalRecordNumber is the
// exception and stays blank. Null, spaces, the masked SSN and the word "blank" all count as blank,
// and two blanks give no line. A filled value is not trimmed: " A7 " is stored with both spaces
// and reads "is  A7  in source". The texts differ in spacing too: two spaces before "Value in
// target", one before "The source value".
INSTANTIATE_TEST_SUITE_P(
    Cases, InfantColumnRule,
    ::testing::Values(
        ColumnCase{"RecordNumberKeptBlank", "MedicalRecordNumber", "123", QVariant(),
                   "MedicalRecordNumber is 123 in source, but is blank in target.  Value in target was used in merge.",
                   QVariant()},
        ColumnCase{"BlankTargetFilledUntrimmed", "AlternateID", " A7 ", QVariant(),
                   "AlternateID is  A7  in source, but is blank in target. The source value was used in merge.",
                   " A7 "},
        ColumnCase{"BlankSourceReported", "AlternateID", QVariant(), "A8",
                   "AlternateID is blank in source, but is A8 in target.  Value in target was used in merge.", "A8"},
        ColumnCase{"LetterCaseIsADifference", "FatherLastName", "smith", "Smith",
                   "FatherLastName is smith in source, but is Smith in target.  Value in target was used in merge.",
                   "Smith"},
        ColumnCase{"SpacesEqualNull", "FatherLastName", "   ", QVariant(), "", QVariant()},
        ColumnCase{"MaskedSsnIsBlankHere", "ssn", "___-__-____", QVariant(), "", QVariant()},
        ColumnCase{"TheWordBlankIsBlank", "FatherEmail", "blank", QVariant(), "", QVariant()},
        ColumnCase{"BooleanFills", "ShowMonitorsInterface", false, QVariant(),
                   "ShowMonitorsInterface is False in source, but is blank in target. The source value was used in "
                   "merge.",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MergeStepTest, InfantStepReservesTheSourceIdAndRemovesItsRowWithAudit) {
    // The doubled apostrophe is SQL's escape and stores O'Neil, which must reach ReservedIDs
    // intact. LastName then merely differs from the target, and the null AlternateID offers
    // nothing to fill, so no change audit is due.
    execute(QStringLiteral("update Infants set LastName = 'O''Neil', AlternateID = null where PatientID = 101"));
    execute(QStringLiteral("insert into InfantDataForStandAloneBilling (OrgID, PatientID) values ('ORG1', 101)"));
    // The step deletes the InfantDataForStandAloneBilling row itself, as the checks below show,
    // which is why this table is named here.
    leaveTheSourceOnly({QStringLiteral("InfantDataForStandAloneBilling")});
    runStep(QStringLiteral("merge"), ProcessMergeInfant);
    ASSERT_FALSE(ctx.MergeAborted);

    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 101")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantDataForStandAloneBilling")), 0);
    // concat_ws skips nulls together with their separator. The two bars after "Ann" therefore
    // prove that the blank MiddleName and AlternateID are stored as empty strings; nulls would end
    // the text at "Ann".
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', OrgID, QXLTableName, QXLID, ReservedReason, ReservedBy, "
                                    "MedicalRecordNumber, LastName, FirstName, MiddleName, AlternateID) from ReservedIDs"))
                  .toString(),
              "ORG1|Infants|101|Merged|merger|123|O'Neil|Ann||");
    // The mother step needs these ids after the infant row that held them is gone, so the infant
    // step has to leave them in the context.
    EXPECT_EQ(ctx.SourceMotherID, 1);
    EXPECT_EQ(ctx.SourcePregnancyID, 1);
    // Only differences, no filled column: no change row.
    EXPECT_EQ(auditRows("ChgMrg", "Infants"), 0);
    EXPECT_EQ(auditRows("DelMrg", "Infants"), 1);
    EXPECT_EQ(auditRows("DelMrg", "InfantDataForStandAloneBilling"), 1);
    // Each key is written as name, colon, two spaces, value, three spaces, the last one included.
    // The two counts above show that the Infants delete is the row read here.
    EXPECT_EQ(scalar(QStringLiteral("select TableKeyLiterals from AuditTrail where TableName = 'Infants'")).toString(),
              "OrgID:  ORG1   PatientID:  101   ");
}

TEST_F(MergeStepTest, AReportRunSaysWillBeAndWritesNoDeleteAudit) {
    leaveTheSourceOnly({QStringLiteral("InfantDataForStandAloneBilling")});
    runStep(QStringLiteral("report"), ProcessMergeInfant);
    // The record number is not cleared in this test, so the source's 123 against a blank target
    // gives the first line, in the future tense of a report run.
    EXPECT_EQ(lines(QStringLiteral("INFANT BASIC:  ")).front().message,
              "MedicalRecordNumber is 123 in source, but is blank in target.  Value in target will be used in merge.");
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType in ('DelMrg', 'InsMrg')")), 0);
}

TEST_F(MergeStepTest, FetusesCountTheMaskedSsnAsAValue) {
    // Fetus 11 is the source's and 12 the target's. The same mask that counts as blank in an
    // Infants column is an ordinary value here and fills the blank target.
    execute(QStringLiteral("update Fetuses set GenderCodeID = '___-__-____' where FetusID = 11"));
    leaveTheSourceOnly({QStringLiteral("InfantDataForStandAloneBilling")});
    runStep(QStringLiteral("merge"), ProcessMergeInfant);
    // Fetus lines share the infant's heading and come after the infant's own lines, hence back().
    EXPECT_EQ(lines(QStringLiteral("INFANT BASIC:  ")).back().message,
              "GenderCodeID is ___-__-____ in source, but is blank in target. The source value was used in merge.");
    EXPECT_EQ(scalar(QStringLiteral("select GenderCodeID from Fetuses where FetusID = 12")).toString(), "___-__-____");
    // Filling a column writes one change audit, whereas a difference that leaves the target as it
    // was writes none.
    EXPECT_EQ(auditRows("ChgMrg", "Fetuses"), 1);
}

TEST_F(MergeStepTest, DifferentBirthWeightsStopTheMergeAndKeepTheSourceBirthRow) {
    // The target weighs 1250, so the weights conflict. The Apgar score is there as a value the
    // merge would otherwise fill; it must still be null on the target at the end.
    execute(QStringLiteral("update InfantLiveBirths set BirthWeight = 1200, ApgarScore1Min = 7 where PatientID = 101"));
    run(QStringLiteral("merge"));
    EXPECT_TRUE(ctx.MergeAborted);
    // A refusal sets MergeAborted but not MergeRolledBack; callers can tell the two outcomes
    // apart.
    EXPECT_FALSE(ctx.MergeRolledBack);
    // A merge that does not happen leaves no lines; the pre-merge report names the refusal.
    EXPECT_TRUE(lines().empty());
    run(QStringLiteral("report"));
    EXPECT_EQ(lines(QStringLiteral("INFANT BIRTH:  ")).size(), 1u);
    // Only the start of the text is pinned, up to the two weights.
    EXPECT_TRUE(lines(QStringLiteral("INFANT BIRTH:  ")).front().message.startsWith(
        QStringLiteral("BirthWeight is 1200 in source, but is 1250 in target.")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantLiveBirths where PatientID = 101")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Infants where PatientID = 101")), 1);
    EXPECT_TRUE(scalar(QStringLiteral("select ApgarScore1Min from InfantLiveBirths where PatientID = 102")).isNull());
}

TEST_F(MergeStepTest, BirthStepKeepsTheTargetBandNumberAndDeletesTheSourceRow) {
    // Both columns are blank on the target but follow different rules: Length is filled with 41.5,
    // while BandNumber keeps the target's blank, as the record number does on Infants.
    execute(QStringLiteral("update InfantLiveBirths set BandNumber = 'B-1', Length = 41.5 where PatientID = 101"));
    execute(QStringLiteral("update InfantLiveBirths set BandNumber = null where PatientID = 102"));
    runStep(QStringLiteral("merge"), ProcessMergeBirth);
    EXPECT_EQ(lines(QStringLiteral("INFANT BIRTH:  ")),
              (std::vector<ReportLine>{
                  {"INFANT BIRTH:  ", "Length is 41.5 in source, but is blank in target. The source value was used in merge."},
                  {"INFANT BIRTH:  ", "BandNumber is B-1 in source, but is blank in target.  Value in target was used in merge."}}));
    EXPECT_TRUE(scalar(QStringLiteral("select BandNumber from InfantLiveBirths where PatientID = 102")).isNull());
    // 41.5 has an exact binary form, so comparing the doubles for equality is sound.
    EXPECT_EQ(scalar(QStringLiteral("select Length from InfantLiveBirths where PatientID = 102")).toDouble(), 41.5);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantLiveBirths where PatientID = 101")), 0);
}

// The texts that say something are listed; every source row goes, as the
// source stays it names do.
TEST_F(MergeStepTest, AdmitHistoryListsTheTextsThatSaySomethingAndDropsEverySourceRow) {
    // Gives the source two more stays, since each AdmitData row below names a stay of its own:
    // 501, 503 and 504 for the source, 502 for the target.
    storeAdmission(cn(), QStringLiteral("ORG1"), 503, kSource);
    storeAdmission(cn(), QStringLiteral("ORG1"), 504, kSource);
    execute(QStringLiteral("insert into AdmitData (OrgID, PatientID, AdmitID, GeneralComments) values "
                           "('ORG1', 101, 501, 'Admitted from L&D'), ('ORG1', 101, 503, '   '), "
                           "('ORG1', 101, 504, null), ('ORG1', 102, 502, 'Target text')"));
    runStep(QStringLiteral("merge"), ProcessMergeAdmitHistory);
    // The general notice comes first, then one line per source row in AdmitID order. Spaces only
    // (503) and null (504) both count as no text and get the wording that names the stay.
    EXPECT_EQ(lines(),
              (std::vector<ReportLine>{
                  {"ADMIT HISTORY:  ", "Since admit history text is generated from admission and demographic data, "
                                       "that may have changed as part of the merge, all admit history text on the "
                                       "source will be ignored in the merge."},
                  {"ADMIT HISTORY:  ", "Source Value:  Admitted from L&D was ignored in merge."},
                  {"ADMIT HISTORY:  ", "Source admit data record (AdmitID 503) without admit history text was "
                                       "deleted with the source admission."},
                  {"ADMIT HISTORY:  ", "Source admit data record (AdmitID 504) without admit history text was "
                                       "deleted with the source admission."}}));
    // Four rows were stored; the three of the source go and the target's text stays.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AdmitData")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AdmitData where PatientID = 102")), 1);
    EXPECT_EQ(auditRows("DelMrg", "AdmitData"), 3);
}

TEST_F(MergeStepTest, ThreeRacesMoveToATargetWithoutRaces) {
    // The source already has race W, so these two make the three that the test expects.
    execute(QStringLiteral("insert into InfantRaces values ('ORG1', 101, 'B'), ('ORG1', 101, 'A')"));
    runStep(QStringLiteral("merge"), ProcessMergeInfantRaces);
    const auto written = lines(QStringLiteral("INFANT RACE:"));
    ASSERT_EQ(written.size(), 3u);
    // Checks just the ending, so neither the order of the races nor their descriptions matter
    // here.
    for (const ReportLine& line : written)
        EXPECT_TRUE(line.message.endsWith(
            " was found as a race selection in source but not in target.   This race entry was used in merge."))
            << line.message.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantRaces where PatientID = 102")), 3);
    // A move is audited as a delete on the source and an insert on the target, so three races give
    // three of each.
    EXPECT_EQ(auditRows("DelMrg", "InfantRaces"), 3);
    EXPECT_EQ(auditRows("InsMrg", "InfantRaces"), 3);
}

TEST_F(MergeStepTest, RacesMissingOnATargetWithRacesAreDroppedAndAnUnknownCodeIsToldAndMoves) {
    // The source now has W and B, the target W. Because the target has a race at all, B is dropped
    // instead of being added beside W.
    execute(QStringLiteral("insert into InfantRaces values ('ORG1', 102, 'W'), ('ORG1', 101, 'B')"));
    runStep(QStringLiteral("merge"), ProcessMergeInfantRaces);
    EXPECT_EQ(lines(QStringLiteral("INFANT RACE:")).front().message,
              "Black was found as a race selection in source but not in target.   However, race selections exist in "
              "target.   This race entry was ignored in merge.");
    // The shared W goes without a line; the target keeps its own.
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantRaces where PatientID = 101")), 0);
    // Both source rows are audited, the shared W too, although it gave no line.
    EXPECT_EQ(auditRows("DelMrg", "InfantRaces"), 2);

    execute(QStringLiteral("delete from MergeReportRecords"));
    // Empties the target's races as well; with none there, the unknown code Q takes the path that
    // moves it.
    execute(QStringLiteral("delete from InfantRaces"));
    execute(QStringLiteral("insert into InfantRaces values ('ORG1', 101, 'Q')"));
    runStep(QStringLiteral("merge"), ProcessMergeInfantRaces);
    // "CRITICAL ERROR" is only the text of a report line here: the merge goes on, and the code
    // itself stands in for the missing description in the next line.
    EXPECT_FALSE(ctx.MergeAborted);
    // Told, and the row still goes with its infant.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"INFANT RACE:", "CRITICAL ERROR: There was a problem finding the code for infant race. Q"},
                           {"INFANT RACE:", "Q was found as a race selection in source but not in target.   This race "
                                            "entry was used in merge."}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantRaces where PatientID = 101")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantRaces where PatientID = 102")), 1);
}

TEST_F(MergeStepTest, EverySourceResuscitationIsDeletedAndOnlyMissingOnesAreReported) {
    execute(QStringLiteral("insert into ResuscitationProcedures (ResuscitationProcID, Description) values "
                           "('1', 'Bag and mask'), ('2', 'Intubation')"));
    execute(QStringLiteral("insert into InfantAdmitResuscitations values ('ORG1', 101, '1'), ('ORG1', 101, '2'), "
                           "('ORG1', 102, '1')"));
    runStep(QStringLiteral("merge"), ProcessMergeResuscitations);
    // Procedure 1 is on both infants and gives no line; 2 is only on the source and is reported by
    // its description. Unlike races, a missing resuscitation is not moved.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"ADMIT RESUSC:", "Intubation was found as an admit resuscitation in source but not in "
                                             "target.   This resuscitation was ignored in the merge."}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from InfantAdmitResuscitations where PatientID = 101")), 0);
    EXPECT_EQ(auditRows("DelMrg", "InfantAdmitResuscitations"), 2);
}

TEST_F(MergeStepTest, SharedMotherAndPregnancyGiveOneLineAndNoProgress) {
    ctx.SourceMotherID = 1;
    ctx.SourcePregnancyID = 1;
    runStep(QStringLiteral("merge"), [](MergeContext& c) {
        // Set again inside the step, so the ids hold at the moment the step reads them, whatever
        // was done to the context before the call.
        c.SourceMotherID = c.SourcePregnancyID = 1;
        ProcessMergeMotherPregnancy(c);
    });
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"MATERNAL HISTORY:  ", "Source and target patients already share the same maternal "
                                                   "information so no action on maternal data is necessary."}}));
    // The early return for a shared mother makes no progress, against 9 when a separate mother is
    // merged.
    EXPECT_EQ(ctx.ProgressValue, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

TEST_F(MergeStepTest, TheSourcesOwnMotherIsMergedAndRemovedWhenNothingUsesHer) {
    giveSourceOwnMother();
    // The masked ssn counts as blank on Mothers, so the expected lines name only MaidenLastName.
    execute(QStringLiteral("update Mothers set ssn = '___-__-____', MaidenLastName = 'Cole' where MotherID = 2"));
    // The two columns are treated differently: LivingChildren fills the blank target with a line,
    // while InternalFeedingPrefCode gives no line and is still null on the target afterwards.
    execute(QStringLiteral("update Pregnancies set InternalFeedingPrefCode = 4, LivingChildren = 1 where PregnancyID = 2"));
    // The report line labels this value MotherCellPhone, but it is stored in the target's
    // MotherPager; both are checked below.
    execute(QStringLiteral("update PregnancyMotherDemog set MotherPager = '555-0101' where PregnancyID = 2"));
    execute(QStringLiteral("insert into PregnancyComments (OrgID, PregnancyID, BirthHistoryComments) values "
                           "('ORG1', 2, 'Twin B')"));
    execute(QStringLiteral("insert into MaternalComplications values ('PE', 'Preeclampsia', 1)"));
    execute(QStringLiteral("insert into MaternalScreens values ('GBS', 'Group B strep', 1)"));
    execute(QStringLiteral("insert into MaternalScreenResults values ('P', 'Positive', 1), ('N', 'Negative', 1)"));
    // ZZ has no entry in MaternalComplications, so its line begins with an empty description and
    // the row is still removed.
    execute(QStringLiteral("insert into InfMaternalComps values ('ORG1', 2, 'PE'), ('ORG1', 2, 'ZZ')"));
    // Both pregnancies have the GBS screen with different results. The line names both, and the
    // source's Positive is ignored.
    execute(QStringLiteral("insert into InfMaternalScreens values ('ORG1', 2, 'GBS', 'P'), ('ORG1', 1, 'GBS', 'N')"));
    // The infant step before it has removed the source infant.
    deleteWithTheirRows(QStringLiteral("Infants"), QStringLiteral("OrgID = 'ORG1' and PatientID = 101"));
    runStep(QStringLiteral("merge"), [](MergeContext& c) {
        c.SourceMotherID = c.SourcePregnancyID = 2;
        ProcessMergeMotherPregnancy(c);
    });
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    // The order is part of the check: mother, pregnancy, comments, demographics, complications,
    // then screens.
    EXPECT_EQ(lines(),
              (std::vector<ReportLine>{
                  {"MOTHER:  ", "MaidenLastName is Cole in source, but is blank in target. The source value was used in merge."},
                  {"PREGNANCY:  ", "LivingChildren is 1 in source, but is blank in target. The source value was used in merge."},
                  {"PREGNANCY COMMENTS:", "Source record found but no target record found.  Source record was moved to target."},
                  {"PREG DEMOG STATS:  ", "MotherCellPhone is 555-0101 in source, but is blank in target. The source value was used in merge."},
                  {"PREG COMPLICATIONS:", "Preeclampsia was found as a maternal complication in source but not in target.   This complication was ignored in the merge."},
                  {"PREG COMPLICATIONS:", " was found as a maternal complication in source but not in target.   This complication was ignored in the merge."},
                  {"PREG SCREENS:", "The Group B strep maternal screen had a result of Positive in source  but a result of Negative in target.   The result in source was ignored in the merge."}}));
    EXPECT_EQ(ctx.ProgressValue, 9);
    EXPECT_TRUE(scalar(QStringLiteral("select InternalFeedingPrefCode from Pregnancies where PregnancyID = 1")).isNull());
    EXPECT_EQ(scalar(QStringLiteral("select MotherPager from PregnancyMotherDemog where PregnancyID = 1")).toString(), "555-0101");
    EXPECT_EQ(scalar(QStringLiteral("select BirthHistoryComments from PregnancyComments where PregnancyID = 1")).toString(), "Twin B");
    // Rows under the source pregnancy must go along with it, so each of these tables is checked
    // for leftovers.
    for (const char* table : {"Pregnancies", "PregnancyDeliveryStatistics", "PregnancyMotherDemog", "InfMaternalComps",
                              "InfMaternalScreens", "Fetuses"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where PregnancyID = 2").arg(table)), 0) << table;
    EXPECT_EQ(count(QStringLiteral("select count(*) from Mothers where MotherID = 2")), 0);
    EXPECT_EQ(auditRows("DelMrg", "Mothers"), 1);
    EXPECT_EQ(auditRows("InsMrg", "PregnancyComments"), 1);
}

TEST_F(MergeStepTest, ATwinKeepsTheSourcePregnancyAndMother) {
    giveSourceOwnMother();
    execute(QStringLiteral("insert into Fetuses (OrgID, FetusID, PregnancyID, FetusIDWithinMother) values "
                           "('ORG1', 13, 2, 2)"));
    // Infant 103 also names mother 2 and pregnancy 2, so neither may be deleted. Keeping them is a
    // normal outcome and does not abort the merge.
    execute(QStringLiteral("insert into Infants (OrgID, PatientID, FirstName, LastName, MotherID, PregnancyID, FetusID) "
                           "values ('ORG1', 103, 'Bo', 'Baker', 2, 2, 13)"));
    runStep(QStringLiteral("merge"), [](MergeContext& c) {
        c.SourceMotherID = c.SourcePregnancyID = 2;
        ProcessMergeMotherPregnancy(c);
    });
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Pregnancies where PregnancyID = 2")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Mothers where MotherID = 2")), 1);
}

TEST_F(MergeStepTest, AuditTargetRefusesAnUnknownModeAndReportRunsWriteNoRow) {
    Recordset& rs = ctx.Open(ctx.rsWork, QStringLiteral("select * from InfantRaces where PatientID = 101"));
    try {
        Audit_Target(ctx, rs, QStringLiteral("InfantRaces"), kTarget, QStringLiteral("bogus"));
        // Reached only if the call returns without throwing, which would mean the unknown mode was
        // accepted.
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 4736);
        // The five-letter mode is quoted with a trailing space, which makes it six characters long
        // like InsMrg and DelMrg.
        EXPECT_EQ(e.description(), "Invalid edit mode 'bogus ' passed to Corvanta audit routine");
    }
    Audit_Target(ctx, rs, QStringLiteral("InfantRaces"), kTarget, QStringLiteral("InsMrg"));
    EXPECT_EQ(auditRows("InsMrg", "InfantRaces"), 1);

    ctx.IsReportRun = true;
    Audit_Delete(ctx, rs, QStringLiteral("InfantRaces"), kSource);
    Audit_Target(ctx, rs, QStringLiteral("InfantRaces"), kTarget, QStringLiteral("insmrg"));
    // Still the one row written before IsReportRun was set: neither the delete nor the insert
    // audit adds a row in a report run, and the lower-case mode raises no error there.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 1);
}

TEST_F(MergeStepTest, ADeleteAuditRowListsEveryColumnBooleansAsReadAndNoVerification) {
    // VerifiedBy gets a value so that its absence from the list cannot be put down to a null.
    // UpdatedBy is nulled to show how a null is written.
    execute(QStringLiteral("update NewBallard set VerifiedBy = 'nurse', UpdatedBy = null"));
    // The extra Flag column puts a boolean into the recordset, whatever columns the table itself
    // has.
    Recordset& rs = ctx.Open(ctx.rsWork, QStringLiteral("select *, true as Flag from NewBallard"));
    Audit_Delete(ctx, rs, QStringLiteral("NewBallard"), kSource);
    // This character follows every name and every value, so the list reads as name, mark, value,
    // mark.
    const QString mu = QString(QChar(0xB5));
    const QString list = scalar(QStringLiteral("select listchanges from AuditTrail")).toString();
    EXPECT_TRUE(list.startsWith(QStringLiteral("OrgID") + mu + "ORG1" + mu + "PatientID" + mu + "101" + mu));
    // A null is written as one space between the marks, which keeps names and values in pairs.
    EXPECT_TRUE(list.contains(QStringLiteral("UpdatedBy") + mu + " " + mu));
    EXPECT_FALSE(list.contains(QStringLiteral("VerifiedBy")));
    EXPECT_TRUE(list.contains(QStringLiteral("Flag") + mu + "True" + mu));
    // For this table the key also holds the date and time, written without leading zeros and with
    // a 12-hour clock.
    EXPECT_EQ(scalar(QStringLiteral("select TableKeyLiterals from AuditTrail")).toString(),
              "OrgID:  ORG1   PatientID:  101   DataDate:  11/2/2026   DataTime:  12:00:00 PM   ");
    EXPECT_EQ(scalar(QStringLiteral("select UpdateType from AuditTrail")).toString(), "DelMrg");
}

} // namespace
} // namespace tavrel::test

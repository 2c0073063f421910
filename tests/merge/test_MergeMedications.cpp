// Medication orders with their administrations, and medication allergies:
// which source rows move, which are dropped, and the lines that say so.
#include "MergeFixture.h"
#include "support/References.h"

#include "core/SiteSettings.h"
#include "merge/modMergeMedications.h"

namespace tavrel::test {
namespace {

// Stores orders, administrations and allergies for both infants, runs one merge step and compares
// the report lines and compact listings of what is left. An order either moves with its
// administrations or, if the target has an identical one, is dropped, and its administrations are
// then judged against the time span of the matched order's own. Allergies follow a simpler rule,
// move or drop, in a fixture of their own. Message builders hold the expected wording. The display
// type is a global setting, so it is set before each test and cleared after it.
class MedicationMergeTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        gMedicationDisplayType = QStringLiteral("Generic");
        // Brand and generic names differ for each code, so a report line shows which of the two
        // was used.
        execute(QStringLiteral("insert into MedicationCodes (MedicationCodeID, BrandName, GenericName) values "
                               "('AMP', 'Ampibrand', 'ampicillin'), ('GEN', 'Genbrand', 'gentamicin')"));
    }
    void TearDown() override {
        gMedicationDisplayType.clear();
        MergeTest::TearDown();
    }
    // id, patient, code, ordered date and time, route; the rest as given
    void order(int id, int patient, const char* code, const char* ordered, const char* route,
               const char* more = "null, null") {
        // The ordered text has the form "2026-11-04 08:00": left(10) takes the date and mid(11)
        // the time after the blank. Route and more are SQL text with their own quotes, so null can
        // be passed, and more must supply two values, Comments and ProblemID. The stay follows
        // from the patient, 501 for the source and 502 for the target.
        execute(QStringLiteral("insert into InfantMedications (OrgID, MedicationGivenID, PatientID, AdmitID, "
                               "MedicationCodeID, OrderedDate, OrderedTime, MedicationRouteID, Comments, ProblemID) "
                               "values ('ORG1', %1, %2, %3, '%4', '%5', '1899-12-30 %6', %7, %8)")
                    .arg(id)
                    .arg(patient)
                    .arg(patient == kSource ? 501 : 502)
                    .arg(QString::fromLatin1(code), QString::fromLatin1(ordered).left(10),
                         QString::fromLatin1(ordered).mid(11), QString::fromLatin1(route), QString::fromLatin1(more)));
    }
    // id, patient, order, moment
    void given(int id, int patient, int orderID, const char* moment) {
        // Splits the moment as order() does. orderID goes into MedicationOrderNumber and refers to
        // the MedicationGivenID of an order, so a moved administration shows in that number which
        // order it now belongs to.
        execute(QStringLiteral("insert into MedicationsGivenDetails (OrgID, MedicationsGivenDetailID, PatientID, "
                               "AdmitID, MedicationOrderNumber, DataDate, DataTime) values ('ORG1', %1, %2, %3, %4, "
                               "'%5', '1899-12-30 %6')")
                    .arg(id)
                    .arg(patient)
                    .arg(patient == kSource ? 501 : 502)
                    .arg(orderID)
                    .arg(QString::fromLatin1(moment).left(10), QString::fromLatin1(moment).mid(11)));
    }
    // Lists id:patient/stay by key, for example "1:102/502". Joining text with null gives null in
    // SQL, and string_agg skips nulls, so without coalesce an order that has no stay would vanish
    // from the listing.
    QString orders() {
        return scalar(QStringLiteral("select string_agg(MedicationGivenID || ':' || PatientID || '/' || "
                                     "coalesce(AdmitID::text, '-'), ',' order by MedicationGivenID) from "
                                     "InfantMedications"))
            .toString();
    }
    // Each administration: id:patient/stay@order
    QString administrations() {
        return scalar(QStringLiteral("select string_agg(MedicationsGivenDetailID || ':' || PatientID || '/' || "
                                     "coalesce(AdmitID::text, '-') || '@' || MedicationOrderNumber, ',' order by "
                                     "MedicationsGivenDetailID) from MedicationsGivenDetails"))
            .toString();
    }
    long audits(const char* type, const char* table) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1 and TableName = $2"),
                     {QString::fromLatin1(type), QString::fromLatin1(table)});
    }

    // Shared start of the order messages. Report lines are compared whole, so the doubled blanks
    // here and in the builders below are part of the expected text.
    static QString head(const char* name, const char* moment) {
        return QString::fromLatin1(name) + QStringLiteral("  medication order was found for source with ordered "
                                                          "date/time of  ") +
               QString::fromLatin1(moment);
    }
    // For a medication the target has no order of at all; notIdentical covers the case where it
    // has some but none agrees.
    static QString noOrders(const char* name, const char* moment) {
        return head(name, moment) + QStringLiteral(".   No orders for this medication were found for target.  "
                                                   "Medication order and related administration records was copied "
                                                   "to target.");
    }
    static QString notIdentical(const char* name, const char* moment) {
        return head(name, moment) +
               QStringLiteral(".   Orders for this medication were found for target but the details did not match "
                              "the source so it is assumed to be a different order.  Medication order and related "
                              "administration and IV component records was copied to target.");
    }
    static QString identical(const char* name, const char* moment) {
        return head(name, moment) + QStringLiteral(" which exactly matches an order found in target.   Medication "
                                                   "order was ignored in merge.  IV references for source order will "
                                                   "be copied to target order. ");
    }
    // Takes two moments: that of the order and that of the administration. Each administration of
    // a matched order gets a line of its own, following the line from identical().
    static QString outside(const char* name, const char* moment, const char* record) {
        return head(name, moment) + QStringLiteral(" which exactly matches an order found in target.   A related "
                                                   "source medication administration record dated ") +
               QString::fromLatin1(record) +
               QStringLiteral(" was copied in merge because it is outside the range of medication administration "
                              "records for the target. ");
    }
    static QString overlapping(const char* name, const char* moment, const char* record) {
        return head(name, moment) + QStringLiteral(" which exactly matches an order found in target.   A related "
                                                   "source medication administration record dated ") +
               QString::fromLatin1(record) +
               QStringLiteral(" was ignored in merge because it overlaps with existing medication administration "
                              "records for the target. ");
    }
};

TEST_F(MedicationMergeTest, OrderWithoutTargetOrdersMovesWithItsAdministrationsOntoTheOrdersStay) {
    // Ordered inside the target's stay, one administration before it began; a
    // second order lies before every target stay.
    order(1, kSource, "AMP", "2026-11-04 08:00", "'IV'");
    // Has the higher key and the later name in the alphabet but the earlier ordered moment, so its
    // line coming first shows that orders are handled by time.
    order(2, kSource, "GEN", "2026-11-02 20:00", "'IV'");
    given(10, kSource, 1, "2026-11-02 07:00");
    given(11, kSource, 2, "2026-11-05 07:00");
    runStep(QStringLiteral("merge"), ProcessMergeMedications);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"MEDICATIONS:", noOrders("gentamicin", "11/02/26 20:00")},
                                                {"MEDICATIONS:", noOrders("ampicillin", "11/04/26 08:00")}}));
    // Order 1, of 11/04, falls into stay 502, which opened on 11/03 at 10:00. Order 2, of 11/02,
    // precedes it and gets stay 0.
    EXPECT_EQ(orders(), "1:102/502,2:102/0");
    // The administrations take the stay of their order and not of their own moment: 10 was given
    // before stay 502 began and still gets 502, while 11 was given during it and gets 0.
    EXPECT_EQ(administrations(), "10:102/502@1,11:102/0@2");
    EXPECT_EQ(audits("DelMrg", "InfantMedications"), 2);
    EXPECT_EQ(audits("InsMrg", "InfantMedications"), 2);
    EXPECT_EQ(audits("DelMrg", "MedicationsGivenDetails"), 2);
    EXPECT_EQ(audits("InsMrg", "MedicationsGivenDetails"), 2);
    EXPECT_EQ(ctx.StatusMessage, "Processing medication orders...");
}

TEST_F(MedicationMergeTest, IdenticalOrderIsMatchedPastADifferentCandidate) {
    // Candidate 5 differs in its route; candidate 6 only in excluded columns, in
    // blanks against Null and in the ordered moment's excluded neighbours.
    order(1, kSource, "AMP", "2026-11-04 08:00", "'IV'", "'first', 3");
    // Shares medication and moment with the source order, so it is a candidate. If one unequal
    // candidate settled the matter, the line would be the one from notIdentical().
    order(5, kTarget, "AMP", "2026-11-04 08:00", "'PO'");
    order(6, kTarget, "AMP", "2026-11-04 08:00", "'IV'", "'other', 4");
    // The source order has null in GeneralMedicationID, and two blanks must count as equal to it.
    // DateStarted and UpdatedOn are set on this order alone and must not prevent the match.
    execute(QStringLiteral("update InfantMedications set GeneralMedicationID = '  ', DateStarted = '2026-11-04', "
                           "UpdatedOn = now() where MedicationGivenID = 6"));
    runStep(QStringLiteral("merge"), ProcessMergeMedications);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"MEDICATIONS:", identical("ampicillin", "11/04/26 08:00")}}));
    EXPECT_EQ(orders(), "5:102/502,6:102/502");
    // The matched source order is deleted, with one audit entry, and the target's orders 5 and 6
    // keep their places.
    EXPECT_EQ(audits("DelMrg", "InfantMedications"), 1);
}

TEST_F(MedicationMergeTest, ATrailingBlankOrAnotherCaseMakesADifferentOrder) {
    // The blank sits inside the quotes and so becomes part of the stored route. A text made of
    // blanks equals null, but a trailing blank after other characters counts.
    order(1, kSource, "AMP", "2026-11-04 08:00", "'IV '");
    order(2, kSource, "GEN", "2026-11-04 09:00", "'iv'");
    order(5, kTarget, "AMP", "2026-11-04 08:00", "'IV'");
    order(6, kTarget, "GEN", "2026-11-04 09:00", "'IV'");
    runStep(QStringLiteral("merge"), ProcessMergeMedications);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"MEDICATIONS:", notIdentical("ampicillin", "11/04/26 08:00")},
                                                {"MEDICATIONS:", notIdentical("gentamicin", "11/04/26 09:00")}}));
    // Both source orders move and stand beside the target's; an order that does not match replaces
    // nothing.
    EXPECT_EQ(orders(), "1:102/502,2:102/502,5:102/502,6:102/502");
}

TEST_F(MedicationMergeTest, MatchedOrderWithoutAdministrationsTakesEverySourceAdministration) {
    order(1, kSource, "AMP", "2026-11-04 08:00", "'IV'");
    order(6, kTarget, "AMP", "2026-11-04 08:00", "'IV'");
    storeAdmission(cn(), QStringLiteral("ORG1"), 503, kTarget);
    // Puts the matched order on a stay other than 502, so the result shows whether administrations
    // follow that order or their own dates.
    execute(QStringLiteral("update InfantMedications set AdmitID = 503 where MedicationGivenID = 6"));
    given(10, kSource, 1, "2026-11-02 07:00");
    given(11, kSource, 1, "2026-11-04 09:00");
    runStep(QStringLiteral("merge"), ProcessMergeMedications);
    ASSERT_FALSE(ctx.MergeAborted);
    // The matched order has no administrations and therefore no span, so both source ones count as
    // outside it. They are reported by moment after the line for the order.
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"MEDICATIONS:", identical("ampicillin", "11/04/26 08:00")},
                           {"MEDICATIONS:", outside("ampicillin", "11/04/26 08:00", "11/02/26 07:00")},
                           {"MEDICATIONS:", outside("ampicillin", "11/04/26 08:00", "11/04/26 09:00")}}));
    // Re-attached to the matched order, on its stay.
    EXPECT_EQ(administrations(), "10:102/503@6,11:102/503@6");
    EXPECT_EQ(orders(), "6:102/503");
    EXPECT_EQ(audits("DelMrg", "MedicationsGivenDetails"), 2);
    EXPECT_EQ(audits("InsMrg", "MedicationsGivenDetails"), 2);
}

TEST_F(MedicationMergeTest, AdministrationsAtTheEndsOfTheMatchedSpanAreDroppedOutsideOnesReattached) {
    order(1, kSource, "AMP", "2026-11-04 08:00", "'IV'");
    order(6, kTarget, "AMP", "2026-11-04 08:00", "'IV'");
    // The three target administrations give a span from 11/04 12:00 to 11/05 00:00. The latest has
    // the middle key, so the ends must come from the moments. As the span runs past midnight, date
    // and time must be compared together: by time alone, 00:00 would come before 12:00.
    given(20, kTarget, 6, "2026-11-04 12:00");
    given(21, kTarget, 6, "2026-11-05 00:00");
    given(22, kTarget, 6, "2026-11-04 20:00");
    // One minute before the span, so it is kept; 14 is its counterpart one minute after the end.
    // 11 and 13 lie exactly on the ends, which belong to the span. 12 lies inside and is dropped
    // although the target has nothing at 16:00.
    given(10, kSource, 1, "2026-11-04 11:59");
    given(11, kSource, 1, "2026-11-04 12:00");
    given(12, kSource, 1, "2026-11-04 16:00");
    given(13, kSource, 1, "2026-11-05 00:00");
    given(14, kSource, 1, "2026-11-05 00:01");
    runStep(QStringLiteral("report"), ProcessMergeMedications);
    ASSERT_FALSE(ctx.MergeAborted);
    // Turns the merge wording into that of a report. The verb is part of each pattern, so "order
    // was found for source" at the start keeps its "was". The message is copied first because
    // replace changes the string it is called on.
    const auto reportLine = [](const QString& message) {
        return ReportLine{"MEDICATIONS:", QString(message)
                                               .replace(QStringLiteral(" was copied"), QStringLiteral(" will be copied"))
                                               .replace(QStringLiteral(" was ignored"), QStringLiteral(" will be ignored"))};
    };
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           reportLine(identical("ampicillin", "11/04/26 08:00")),
                           reportLine(outside("ampicillin", "11/04/26 08:00", "11/04/26 11:59")),
                           reportLine(overlapping("ampicillin", "11/04/26 08:00", "11/04/26 12:00")),
                           reportLine(overlapping("ampicillin", "11/04/26 08:00", "11/04/26 16:00")),
                           reportLine(overlapping("ampicillin", "11/04/26 08:00", "11/05/26 00:00")),
                           reportLine(outside("ampicillin", "11/04/26 08:00", "11/05/26 00:01"))}));
    // Called alone, the step changes rows in report mode too: 10 and 14 now hang on order 6, and
    // 11 to 13 are gone. The mode shows in the wording and in the missing audit entries.
    EXPECT_EQ(administrations(), "10:102/502@6,14:102/502@6,20:102/502@6,21:102/502@6,22:102/502@6");
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail")), 0);
}

// Order 1 finds no target order and moves with 09:00 and 10:00. Order 2 then meets it as an order
// of the target, so the target's orders and spans must be looked up anew for each source order. In
// the span from 09:00 to 10:00, 09:30 is dropped, while 11:00 is outside and joins order 1.
TEST_F(MedicationMergeTest, SecondOfTwoIdenticalSourceOrdersFoldsIntoTheFirstMoved) {
    order(1, kSource, "AMP", "2026-11-04 08:00", "'IV'");
    order(2, kSource, "AMP", "2026-11-04 08:00", "'IV'");
    given(10, kSource, 1, "2026-11-04 09:00");
    given(11, kSource, 1, "2026-11-04 10:00");
    given(12, kSource, 2, "2026-11-04 09:30");
    given(13, kSource, 2, "2026-11-04 11:00");
    runStep(QStringLiteral("merge"), ProcessMergeMedications);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{
                           {"MEDICATIONS:", noOrders("ampicillin", "11/04/26 08:00")},
                           {"MEDICATIONS:", identical("ampicillin", "11/04/26 08:00")},
                           {"MEDICATIONS:", overlapping("ampicillin", "11/04/26 08:00", "11/04/26 09:30")},
                           {"MEDICATIONS:", outside("ampicillin", "11/04/26 08:00", "11/04/26 11:00")}}));
    EXPECT_EQ(orders(), "1:102/502");
    EXPECT_EQ(administrations(), "10:102/502@1,11:102/502@1,13:102/502@1");
}

TEST_F(MedicationMergeTest, NameFollowsTheDisplaySettingAndAnUnknownCodeShowsTheCode) {
    // Overrides the Generic set in SetUp; it must come before the step, which reads the setting
    // for its messages.
    gMedicationDisplayType = QStringLiteral("Brand");
    order(1, kSource, "AMP", "2026-11-04 08:00", "'IV'");
    // XYZ has no row in MedicationCodes, so there is no name to show. The order must still be
    // handled and reported, under its code.
    order(2, kSource, "XYZ", "2026-11-04 09:00", "'IV'");
    runStep(QStringLiteral("merge"), ProcessMergeMedications);
    ASSERT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"MEDICATIONS:", noOrders("Ampibrand", "11/04/26 08:00")},
                                                {"MEDICATIONS:", noOrders("XYZ", "11/04/26 09:00")}}));
}

TEST_F(MedicationMergeTest, AFailedMoveTakesItsOwnErrorPath) {
    // An order to move without its ordered date cannot be placed on a stay.
    order(1, kSource, "AMP", "2026-11-04 08:00", "'IV'");
    execute(QStringLiteral("update InfantMedications set OrderedDate = null"));
    runStep(QStringLiteral("merge"), ProcessMergeMedications);
    // Both flags are set although the step was started alone, so the rollback does not depend on a
    // full run.
    EXPECT_TRUE(ctx.MergeAborted && ctx.MergeRolledBack);
    // The error names the procedure that moves the data, not the step that was called, so the
    // inner error handling is what reported it.
    EXPECT_EQ(gErrProcedure, "ReassignMedData");
    EXPECT_EQ(orders(), "1:101/501");
}

// Medication allergies: equal when the five columns agree, an empty value only
// with an empty one.
class AllergyMergeTest : public MergeTest {
protected:
    // id, patient, code, reaction, severity, start, inactive
    void allergy(int id, int patient, const char* values) {
        // The values text must supply six SQL values: the five that are compared and then
        // UpdatedBy, which is not.
        execute(QStringLiteral("insert into MedicationAllergies (OrgID, MedicationAllergyID, PatientID, "
                               "MedicationCodeGeneralCode, ReactionListID, SeverityListID, StartDate, InactiveDate, "
                               "UpdatedBy) values ('ORG1', %1, %2, %3)")
                    .arg(id)
                    .arg(patient)
                    .arg(QString::fromLatin1(values)));
    }
    // Lists id:patient by key; a dropped allergy is missing from the text, and a moved one shows
    // 102.
    QString allergies() {
        return scalar(QStringLiteral("select string_agg(MedicationAllergyID || ':' || PatientID, ',' order by "
                                     "MedicationAllergyID) from MedicationAllergies"))
            .toString();
    }
    // Uses the general code as stored, such as PCN, since no name is looked up for allergies.
    static QString moved(const char* code) {
        return QStringLiteral("Source record found for ") + QString::fromLatin1(code) +
               QStringLiteral(" but no target record found.  Source record was moved to target.");
    }
    static QString same(const char* code) {
        return QStringLiteral("Source record found for ") + QString::fromLatin1(code) +
               QStringLiteral(" has the same data as one found for target.  Source record was ignored in merge.");
    }
};

// One source and one target allergy, each given as the six SQL values that allergy() expects, and
// whether they count as the same.
struct AllergyCase {
    const char* name;
    const char* source;
    const char* target;
    // True means the source row is dropped and false that it moves and stands beside the target's.
    bool equal;
};

class AllergyCases : public AllergyMergeTest, public ::testing::WithParamInterface<AllergyCase> {};

TEST_P(AllergyCases, FiveColumnsDecide) {
    allergy(1, kSource, GetParam().source);
    allergy(2, kTarget, GetParam().target);
    runStep(QStringLiteral("merge"), ProcessMergeMedicationAllergies);
    ASSERT_FALSE(ctx.MergeAborted);
    const bool equal = GetParam().equal;
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"MEDICATION ALLERGY:", equal ? same("PCN") : moved("PCN")}}));
    EXPECT_EQ(allergies(), equal ? "2:102" : "1:102,2:102");
    // The source row leaves patient 101 in both outcomes, so there is one delete entry either way.
    // An insert entry is added only for a move.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'MedicationAllergies' and "
                                   "UpdateType = 'DelMrg'")),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where TableName = 'MedicationAllergies' and "
                                   "UpdateType = 'InsMrg'")),
              equal ? 0 : 1);
}

// SQL's equals sign gives null for two nulls, so BothWithoutStart and BothWithoutReaction need a
// comparison that treats null with null as equal and null with a value as different. The first
// case differs in UpdatedBy alone and still counts as the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllergyCases,
    ::testing::Values(
        AllergyCase{"SameFiveOtherColumnsDiffer", "'PCN', 1, 2, '2026-10-01', null, 'a'",
                    "'PCN', 1, 2, '2026-10-01', null, 'b'", true},
        AllergyCase{"ActiveAgainstInactivated", "'PCN', 1, 2, '2026-10-01', null, 'a'",
                    "'PCN', 1, 2, '2026-10-01', '2026-11-01', 'a'", false},
        AllergyCase{"NoStartAgainstAStart", "'PCN', 1, 2, null, null, 'a'", "'PCN', 1, 2, '2026-10-01', null, 'a'",
                    false},
        AllergyCase{"BothWithoutStart", "'PCN', 1, 2, null, null, 'a'", "'PCN', 1, 2, null, null, 'a'", true},
        AllergyCase{"OtherSeverity", "'PCN', 1, 2, null, null, 'a'", "'PCN', 1, 3, null, null, 'a'", false},
        AllergyCase{"BothWithoutReaction", "'PCN', null, 2, null, null, 'a'", "'PCN', null, 2, null, null, 'a'", true},
        AllergyCase{"ReactionAgainstNone", "'PCN', 1, 2, null, null, 'a'", "'PCN', null, 2, null, null, 'a'", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AllergyMergeTest, SecondOfTwoEqualSourceAllergiesMeetsTheFirstMoved) {
    // Stored first but with the higher key. The final "1:102" shows that allergy 1 was moved first
    // and that 3 was then dropped against it, so rows are taken by key and compared with what has
    // already moved.
    allergy(3, kSource, "'PCN', 1, 2, null, null, 'a'");
    allergy(1, kSource, "'PCN', 1, 2, null, null, 'b'");
    runStep(QStringLiteral("merge"), ProcessMergeMedicationAllergies);
    EXPECT_EQ(lines(), (std::vector<ReportLine>{{"MEDICATION ALLERGY:", moved("PCN")},
                                                {"MEDICATION ALLERGY:", same("PCN")}}));
    EXPECT_EQ(allergies(), "1:102");
    EXPECT_EQ(ctx.StatusMessage, "Processing Medication Allergies...");
}

} // namespace
} // namespace tavrel::test

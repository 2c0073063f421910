/*
 * Merges the source patient's medication orders, administration records and medication allergies
 * into the target, and registers these steps along with the referral and reminder ones. Each
 * source order is compared with the target's orders of the same code: a match drops it and sorts
 * its administrations by time, otherwise ReassignMedData moves the order together with them.
 * Administrations that belong to no source order are placed afterwards by their own moment. The
 * order at hand is passed along as the current row of ctx.rsWork, so the helpers open their own
 * queries in rsLookup and rsDetail1.
 */
#include "merge/modMergeMedications.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/StayLookups.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modColumnRule.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeReferrals.h"
#include "merge/modMergeReminders.h"
#include "merge/modMergeRun.h"

namespace tavrel {

namespace {

// The table names serve the move and drop calls and the headings serve the report. The SQL below
// spells its tables out, so a renamed table has to be changed in both places.
const QString kOrders = QStringLiteral("InfantMedications");
const QString kGiven = QStringLiteral("MedicationsGivenDetails");
const QString kAllergies = QStringLiteral("MedicationAllergies");
const QString kOrdersHeading = QStringLiteral("MEDICATIONS:");
const QString kAllergyHeading = QStringLiteral("MEDICATION ALLERGY:");

// The columns two orders of one medication may differ in and still be the same order.
const QStringList& orderExclusions() {
    // OrderedDate and OrderedTime are not in the list, so orders given at different moments stay
    // different orders. A different start, comment or verifier does not keep two orders apart. A
    // column added to the table counts as a difference until it is listed here.
    static const QStringList columns{
        QStringLiteral("OrgID"),       QStringLiteral("MedicationGivenID"), QStringLiteral("MedicationCodeID"),
        QStringLiteral("PatientID"),   QStringLiteral("ProblemID"),         QStringLiteral("AdmitID"),
        QStringLiteral("ContinuePrinting"), QStringLiteral("UpdatedBy"),    QStringLiteral("UpdatedOn"),
        QStringLiteral("Comments"),    QStringLiteral("VerifiedBy"),        QStringLiteral("VerifiedOn"),
        QStringLiteral("TimeStarted"), QStringLiteral("DateStarted"),       QStringLiteral("ReminderIDFullfilled")};
    return columns;
}

// A row's date column plus its time column; a row without either cannot be placed.
QDateTime requiredMoment(Recordset& rows, const char* dateColumn, const char* timeColumn) {
    const QVariant date = rows[dateColumn].Value();
    const QVariant time = rows[timeColumn].Value();
    if (date.isNull() || time.isNull()) raiseError(err::InvalidUseOfNull);
    // Takes the day from one column and the clock time from the other: 5 March 00:00 and zero date
    // 14:30 give 5 March 14:30.
    return makeDateTime(date.toDateTime().date(), time.toDateTime().time());
}

// The medication's name as the site shows it. A code without a row is shown as stored.
QString medicationName(MergeContext& ctx, const QVariant& codeID) {
    // Takes over rsLookup, so a caller must be done with whatever it had open in that slot.
    Recordset& names = ctx.Open(
        ctx.rsLookup, QStringLiteral("select BrandName, GenericName from MedicationCodes where MedicationCodeID = $1"),
        {NullToString(codeID)});
    if (names.eof()) return NullToString(codeID);
    // Any display type other than exactly "Brand" picks the generic name. There is no fallback to
    // the other name when the chosen one is null.
    return NullToString(names[gMedicationDisplayType == QLatin1String("Brand") ? "BrandName" : "GenericName"].Value());
}

// Ends without a full stop because the callers carry the sentence on, either with the match
// wording or with a stop and the reason for copying.
QString orderHead(const QString& name, const QString& orderedMoment) {
    return name + QStringLiteral("  medication order was found for source with ordered date/time of  ") +
           orderedMoment;
}

QString matchedOrderHead(const QString& name, const QString& orderedMoment) {
    return orderHead(name, orderedMoment) + QStringLiteral(" which exactly matches an order found in target.  ");
}

// The first administration and the last of the matched order; 1900-01-01 00:00
// for both when it has none.
std::pair<QDateTime, QDateTime> administrationSpan(MergeContext& ctx, const QVariant& orderID) {
    // Sorted by the combined moment, so the first row is the earliest administration and the last
    // row the latest, whatever order they were entered in.
    Recordset& given = ctx.Open(ctx.rsLookup,
                                QStringLiteral("select * from MedicationsGivenDetails where OrgID = $1 and "
                                               "PatientID = $2 and MedicationOrderNumber = $3 "
                                               "order by dbo.CombineDateTime(DataDate, DataTime)"),
                                {gOrgID, ctx.TargetPatientID, orderID});
    if (given.eof()) {
        // Both ends on the same long past instant make a span that a source administration of a
        // later date cannot fall into. An order without administrations in the target thus takes
        // over those of the source.
        const QDateTime none = makeDateTime(QDate(1900, 1, 1));
        return {none, none};
    }
    // Must be read before MoveLast, as both ends come from the one cursor. A single administration
    // gives two equal ends.
    const QDateTime first = requiredMoment(given, "DataDate", "DataTime");
    given.MoveLast();
    return {first, requiredMoment(given, "DataDate", "DataTime")};
}

// Drops the source order the source rows stand on in favour of the matched
// target order: administrations inside the matched order's span are dropped,
// the others are re-attached to it.
void dropMatchedOrder(MergeContext& ctx, Recordset& source, Recordset& matched, const QString& name,
                      const QString& orderedMoment) {
    const QString head = matchedOrderHead(name, orderedMoment);
    ctx.WriteReportLine(kOrdersHeading, head + QStringLiteral(" Medication order ") + ctx.MergeWording +
                                            QStringLiteral(" ignored in merge.  IV references for source order "
                                                           "will be copied to target order. "));
    // Administrations outside the span take over the number and the stay of the matched order; no
    // stay is looked up for their own moments.
    const QVariant matchedID = matched["MedicationGivenID"].Value();
    const QVariant matchedAdmitID = matched["AdmitID"].Value();
    // Fixed once before the loop, so administrations re-attached below do not widen the span for
    // those that follow.
    const auto [spanStart, spanEnd] = administrationSpan(ctx, matchedID);

    Recordset& given = ctx.Open(ctx.rsDetail1,
                                QStringLiteral("select * from MedicationsGivenDetails where OrgID = $1 and "
                                               "PatientID = $2 and MedicationOrderNumber = $3 "
                                               "order by MedicationsGivenDetailID"),
                                {gOrgID, ctx.SourcePatientID, source["MedicationGivenID"].Value()});
    for (; !given.eof(); given.MoveNext()) {
        const QDateTime moment = requiredMoment(given, "DataDate", "DataTime");
        const QString dated = QStringLiteral(" A related source medication administration record dated ") +
                              moment.toString(QStringLiteral("MM/dd/yy HH:mm")) + u' ' + ctx.MergeWording;
        // Both ends count as inside, and gaps between the target's administrations do not matter.
        // With a span from 08:00 to 20:00, source records of 08:00 and 12:00 are dropped and one
        // of 20:30 is re-attached, even if the target has nothing at 12:00.
        if (moment >= spanStart && moment <= spanEnd) {
            ctx.WriteReportLine(kOrdersHeading,
                                head + dated +
                                    QStringLiteral(" ignored in merge because it overlaps with existing medication "
                                                   "administration records for the target. "));
            DropSourceRow(ctx, given, kGiven);
            continue;
        }
        ctx.WriteReportLine(kOrdersHeading, head + dated +
                                                QStringLiteral(" copied in merge because it is outside the range of "
                                                               "medication administration records for the target. "));
        // The order number is replaced along with the stay; keeping the old one would leave the
        // record pointing at the source order that is deleted below.
        MoveSourceRow(ctx, given, kGiven, matchedAdmitID, {{QStringLiteral("MedicationOrderNumber"), matchedID}});
    }
    // The order goes last: its MedicationGivenID was needed to find the administrations, and by
    // now each of them has been dropped or re-attached.
    DropSourceRow(ctx, source, kOrders);
}

} // namespace

// Expects ctx.rsWork to be open and standing on the order to move, as ProcessMergeMedications
// leaves it. Opens rsDetail1 and leaves it open for the caller to close.
void ReassignMedData(MergeContext& ctx) {
    try {
        Recordset& order = *ctx.rsWork;
        // The date is required here as well as the time, unlike in the report text, because the
        // stay is looked up by both.
        const QDateTime ordered = requiredMoment(order, "OrderedDate", "OrderedTime");
        // The lookup takes date and time as separate arguments; the combined moment is passed for
        // each of them.
        const double admitID = GetAdmitIDForDateTime(ctx.TargetPatientID, ordered, ordered, QString());
        MoveSourceRow(ctx, order, kOrders, admitID);
        // The administrations follow their order onto its stay, whatever their own moments.
        Recordset& given = ctx.Open(ctx.rsDetail1,
                                    QStringLiteral("select * from MedicationsGivenDetails where OrgID = $1 and "
                                                   "PatientID = $2 and MedicationOrderNumber = $3 "
                                                   "order by MedicationsGivenDetailID"),
                                    {gOrgID, ctx.SourcePatientID, order["MedicationGivenID"].Value()});
        for (; !given.eof(); given.MoveNext()) MoveSourceRow(ctx, given, kGiven, admitID);
    } catch (const MergeStepStopped&) {
        // A stop coming from below is passed on unchanged, so StepFailed is not called here for a
        // step that has already been stopped.
        throw;
    } catch (...) {
        // Any other error, such as a null moment, is handed to StepFailed under this function's
        // name and then leaves as MergeStepStopped, so callers need not know the original type.
        ctx.StepFailed(QStringLiteral("ReassignMedData"));
        throw MergeStepStopped{};
    }
}

void ProcessMergeMedications(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing medication orders..."));
    // This slot must stay untouched for the whole loop: ReassignMedData reads the current order
    // from it and the loop advances it.
    Recordset& source =
        ctx.Open(ctx.rsWork,
                 QStringLiteral("select * from InfantMedications where OrgID = $1 and PatientID = $2 "
                                "order by dbo.CombineDateTime(OrderedDate, OrderedTime), MedicationGivenID"),
                 {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        const QVariant codeID = source["MedicationCodeID"].Value();
        const QString name = medicationName(ctx, codeID);
        // Every order needs its ordered time; an order without its date is shown without a moment.
        if (source["OrderedTime"].isNull()) raiseError(err::InvalidUseOfNull);
        const QString orderedMoment =
            MergeMomentText(source["OrderedDate"].Value(), source["OrderedTime"].Value());

        // Asked anew for each source order, so orders moved earlier in this loop are candidates
        // too. If the source holds two identical orders the target lacks, the first is moved and
        // the second then matches it and is dropped.
        Recordset& candidates =
            ctx.Open(ctx.rsTargetWork,
                     QStringLiteral("select * from InfantMedications where OrgID = $1 and PatientID = $2 and "
                                    "MedicationCodeID = $3 order by MedicationGivenID"),
                     {gOrgID, ctx.TargetPatientID, NullToString(codeID)});
        if (candidates.eof()) {
            ctx.WriteReportLine(kOrdersHeading,
                                orderHead(name, orderedMoment) +
                                    QStringLiteral(".   No orders for this medication were found for target.  "
                                                   "Medication order and related administration records ") +
                                    ctx.MergeWording + QStringLiteral(" copied to target."));
            ReassignMedData(ctx);
            continue;
        }
        bool matched = false;
        // The first match ends the search and leaves the cursor on it, which dropMatchedOrder
        // relies on to read the matched order's ids. Sorting by MedicationGivenID makes the lowest
        // id win when several orders match.
        for (; !candidates.eof(); candidates.MoveNext())
            if (ColumnDifferenceList(source, candidates, orderExclusions()).isEmpty()) {
                matched = true;
                break;
            }
        if (matched) {
            dropMatchedOrder(ctx, source, candidates, name, orderedMoment);
            continue;
        }
        // Handled like a medication the target never had; only the report wording tells the two
        // cases apart.
        ctx.WriteReportLine(kOrdersHeading,
                            orderHead(name, orderedMoment) +
                                QStringLiteral(".   Orders for this medication were found for target but the details "
                                               "did not match the source so it is assumed to be a different order.  "
                                               "Medication order and related administration and IV component "
                                               "records ") +
                                ctx.MergeWording + QStringLiteral(" copied to target."));
        ReassignMedData(ctx);
    }
    // An administration no source order holds goes to the target by its own
    // moment: left, it would belong to no infant.
    Recordset& loose = ctx.Open(ctx.rsDetail1,
                                QStringLiteral("select * from MedicationsGivenDetails where OrgID = $1 and "
                                               "PatientID = $2 order by MedicationsGivenDetailID"),
                                {gOrgID, ctx.SourcePatientID});
    // This pass has to follow the order loop. Run earlier, it would also catch administrations
    // that belong to an order and place them by their own moments, apart from that order.
    for (; !loose.eof(); loose.MoveNext()) {
        // Also guards the two columns read again for the stay lookup below: a null in either
        // raises the error here.
        const QDateTime moment = requiredMoment(loose, "DataDate", "DataTime");
        ctx.WriteReportLine(kOrdersHeading, QStringLiteral("A source medication administration record dated ") +
                                                moment.toString(QStringLiteral("MM/dd/yy HH:mm")) +
                                                QStringLiteral(" without its order ") + ctx.MergeWording +
                                                QStringLiteral(" moved to target."));
        // Only the patient and the stay are changed; the record keeps the order number it came
        // with.
        MoveSourceRow(ctx, loose, kGiven,
                      GetAdmitIDForDateTime(ctx.TargetPatientID, loose["DataDate"].toDateTime(),
                                            loose["DataTime"].toDateTime(), kGiven));
    }
    CloseRecordset(ctx.rsWork);
    CloseRecordset(ctx.rsTargetWork);
    CloseRecordset(ctx.rsDetail1);
    CloseRecordset(ctx.rsLookup);
}

void ProcessMergeMedicationAllergies(MergeContext& ctx) {
    WithMergeErrorSuffix(QStringLiteral("   Medication Allergies"), [&] {
        ctx.BeginStep(QStringLiteral("Processing Medication Allergies..."));
        Recordset& source = ctx.Open(ctx.rsWork,
                                     QStringLiteral("select * from MedicationAllergies where OrgID = $1 and "
                                                    "PatientID = $2 order by MedicationAllergyID"),
                                     {gOrgID, ctx.SourcePatientID});
        // The target is asked once per source row, so an allergy moved earlier in the loop already
        // counts as the target's. Of two equal source allergies the first is moved and the second
        // dropped.
        for (; !source.eof(); source.MoveNext()) {
            const QString code = NullToString(source["MedicationCodeGeneralCode"].Value());
            // An empty value matches only an empty one: the dates as the stored query
            // had them, the two list codes alike.
            const bool equal =
                !ctx.Open(ctx.rsTargetWork,
                          QStringLiteral("select * from MedicationAllergies where OrgID = $1 and PatientID = $2 "
                                         "and MedicationCodeGeneralCode = $3 "
                                         "and ReactionListID is not distinct from $4 "
                                         "and SeverityListID is not distinct from $5 "
                                         "and StartDate is not distinct from $6 "
                                         "and InactiveDate is not distinct from $7"),
                          {gOrgID, ctx.TargetPatientID, code, source["ReactionListID"].Value(),
                           source["SeverityListID"].Value(), source["StartDate"].Value(),
                           source["InactiveDate"].Value()})
                     .eof();
            // The code, reaction, severity, start date and inactive date alone decide. A source
            // row that differs from the target's in some other column is still dropped, and that
            // column's value goes with it.
            if (equal) {
                ctx.WriteReportLine(kAllergyHeading, QStringLiteral("Source record found for ") + code +
                                                         QStringLiteral(" has the same data as one found for target.  "
                                                                        "Source record ") +
                                                         ctx.MergeWording + QStringLiteral(" ignored in merge."));
                DropSourceRow(ctx, source, kAllergies);
            } else {
                ctx.WriteReportLine(kAllergyHeading, MovedToTargetMessage(ctx, code));
                // Called without a stay: allergies are merged by patient, and this step makes no
                // stay lookup that could fail to place one.
                MoveSourceRow(ctx, source, kAllergies);
            }
        }
        CloseRecordset(ctx.rsWork);
        CloseRecordset(ctx.rsTargetWork);
    });
}

// Each lambda fits a step to the two-argument form that RegisterMergeStep takes and ignores the
// string, since these four steps have no variants. The registered names are plain text, so
// renaming a function does not change the name its step is known by.
void RegisterReferralReminderAndMedicationMergeSteps() {
    RegisterMergeStep(QStringLiteral("ProcessMergeReferrals"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeReferrals(ctx); });
    RegisterMergeStep(QStringLiteral("ProcessMergeReminders"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeReminders(ctx); });
    RegisterMergeStep(QStringLiteral("ProcessMergeMedications"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeMedications(ctx); });
    RegisterMergeStep(QStringLiteral("ProcessMergeMedicationAllergies"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeMedicationAllergies(ctx); });
}

} // namespace tavrel

/*
 * Merges the source's nursing care entries together with the wound records that hang on them by
 * NrsNursingCaresID. An entry at a moment the target lacks moves with its earlier revisions and
 * its wounds, all to one stay. Where the target already has a current entry, the source's entry,
 * revisions and wounds are deleted, after the report has named either the differing columns or the
 * wounds the target does not have. The work runs on five recordsets of the shared context, each
 * with its own role, because several are open at once.
 */
#include "merge/modMergeNursingCares.h"

#include "core/Globals.h"
#include "core/StayLookups.h"
#include "core/modStringFunctions.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"
#include "merge/MergeStepPattern.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeNrsFlowsheets.h"
#include "merge/modMergeStop.h"

namespace tavrel {

namespace {

const QString kCares = QStringLiteral("NrsNursingCares");
const QString kWounds = QStringLiteral("NrsWounds");
const QString kHeading = QStringLiteral("NRSNURSINGCARES:");
const char* const kWoundColumns[] = {"Type", "Location", "Dressing", "Appearance", "Drainage"};

// Gives the row the patient and stay of the moved entry, with its audit rows.
void followEntry(MergeContext& ctx, Recordset& row, const QString& table, const QVariant& admitID) {
    // Entries, their older revisions and their wounds all pass through here with the same stay, so
    // a wound cannot end up in another stay than its entry.
    MoveSourceRow(ctx, row, table, admitID);
}

// Every wound record of the entries given by key, of any revision.
Recordset& woundsOf(MergeContext& ctx, const QVariant& caresID) {
    // Limited to the source patient, so wounds that have already moved are not found again. Each
    // call reopens rsDetail1, so a caller must be done with the previous set.
    return ctx.Open(ctx.rsDetail1,
                    QStringLiteral("select * from NrsWounds where OrgID = $1 and PatientID = $2 and "
                                   "NrsNursingCaresID = $3"),
                    {gOrgID, ctx.SourcePatientID, caresID});
}

// True when the target has a current wound record at the moment with the same
// data; an empty or Null value matches either.
bool targetHasWound(MergeContext& ctx, Recordset& wound, const QVariant& date, const QVariant& time) {
    // The first four parameters are fixed and each filled column adds one. A wound with Type
    // "Burn" and an empty Location gives "and Type = $5 and (Location is null or Location = '')",
    // and a filled Dressing would then be $6.
    QString sql = QStringLiteral("select 1 from NrsWounds where OrgID = $1 and PatientID = $2 and DataDate = $3 and "
                                 "DataTime = $4 and Revised = 0");
    QVariantList values{gOrgID, ctx.TargetPatientID, date, time};
    for (const char* column : kWoundColumns) {
        const QString name = QString::fromLatin1(column);
        const QVariant value = wound[name].Value();
        if (value.isNull() || value.toString().isEmpty()) {
            // No value is bound here, since "= Null" would never match and an empty string would
            // miss a Null in the target.
            sql += QStringLiteral(" and (%1 is null or %1 = '')").arg(name);
        } else {
            // Appended before the text is built, so that the new size of the list is the number of
            // this parameter.
            values << value;
            sql += QStringLiteral(" and %1 = $%2").arg(name).arg(values.size());
        }
    }
    // Uses rsDetail2 because the caller is still walking the source's wounds on rsDetail1.
    return !ctx.Open(ctx.rsDetail2, sql, values).eof();
}

// Every column keeps its label even when its value is blank, so the report line also shows what
// was not filled in.
QString woundData(Recordset& wound) {
    QString text;
    for (const char* column : kWoundColumns) {
        const QString name = QString::fromLatin1(column);
        if (!text.isEmpty()) text += QStringLiteral(", ");
        text += name + QStringLiteral(": ") + NullToString(wound[name].Value());
    }
    return text;
}

void mergeCares(MergeContext& ctx) {
    Recordset& source = ctx.Open(ctx.rsWork,
                                 QStringLiteral("select * from NrsNursingCares where OrgID = $1 and PatientID = $2 and "
                                                "Revised = 0 order by dbo.CombineDateTime(DataDate, DataTime)"),
                                 {gOrgID, ctx.SourcePatientID});
    for (; !source.eof(); source.MoveNext()) {
        // Read before the row is moved or deleted; the stay lookup, the revisions and the wounds
        // all depend on these values.
        const QVariant date = source["DataDate"].Value();
        const QVariant time = source["DataTime"].Value();
        const QVariant entity = source["EntityID"].Value();
        const QVariant caresID = source["NrsNursingCaresID"].Value();
        const QString moment = FlowsheetMoment(source);
        Recordset& target = ctx.Open(ctx.rsTargetWork,
                                     QStringLiteral("select * from NrsNursingCares where OrgID = $1 and PatientID = $2 "
                                                    "and DataDate = $3 and DataTime = $4 and Revised = 0") +
                                         KeyOrder(QStringLiteral("NrsNursingCares")),
                                     {gOrgID, ctx.TargetPatientID, date, time});
        const auto revisions = [&]() -> Recordset& {
            // Needs a set of its own: while the revisions are walked in the drop branch, woundsOf
            // reopens rsDetail1 for each of them.
            return ctx.Open(ctx.rsDetail3,
                            QStringLiteral("select * from NrsNursingCares where OrgID = $1 and EntityID = $2 and "
                                           "Revised <> 0"),
                            {gOrgID, entity});
        };

        if (target.eof()) {
            ctx.WriteReportLine(kHeading, QStringLiteral("Source record found for ") + moment +
                                              QStringLiteral(" but no target record found.  Source record ") +
                                              ctx.MergeWording +
                                              QStringLiteral(" moved to target along with all related wound care "
                                                             "entries for that time."));
            // Worked out once from the current entry's moment and used for everything that moves
            // with it.
            const QVariant admitID =
                GetAdmitIDForDateTime(ctx.TargetPatientID, date.toDateTime(), time.toDateTime(), QString());
            followEntry(ctx, source, kCares, admitID);
            // Without an EntityID there is nothing to link earlier revisions by, so only the row
            // and its wounds move.
            if (!entity.isNull())
                for (Recordset& older = revisions(); !older.eof(); older.MoveNext())
                    followEntry(ctx, older, kCares, admitID);
            for (Recordset& wounds = woundsOf(ctx, caresID); !wounds.eof(); wounds.MoveNext())
                followEntry(ctx, wounds, kWounds, admitID);
            continue;
        }

        // A dropped entry's event flowsheet is not merged, as for every flowsheet table.
        const qint64 eventFlowsheet = source["EventFlowsheetID"].Value().toLongLong();
        // Null converts to 0 and is left out of the list.
        if (eventFlowsheet > 0)
            ctx.UnmergedEventFlowsheetIDs =
                JoinWithSeparator(ctx.UnmergedEventFlowsheetIDs, QString::number(eventFlowsheet), QStringLiteral(","));
        const QString differences = FlowsheetRowDifferences(source, target);
        // When the entries differ, one line announces that the entry and all its wounds are
        // ignored. Only when they agree are the wounds compared one by one, because a wound
        // missing from the target would otherwise be dropped without a word in the report.
        if (!differences.isEmpty()) {
            ctx.WriteReportLine(kHeading, QStringLiteral("Source record found for ") + moment +
                                              QStringLiteral(" has the same date/time as one found for target.  ") +
                                              QStringLiteral("The following values are different between source and "
                                                             "target: ") +
                                              differences + QStringLiteral(". Source record ") + ctx.MergeWording +
                                              QStringLiteral(" ignored in merge. All related wound care records for "
                                                             "that time ") +
                                              ctx.MergeWording + QStringLiteral(" ignored in merge."));
        } else {
            // Only current wounds are compared and reported; older revisions of a wound are
            // deleted below without a line.
            Recordset& wounds = ctx.Open(ctx.rsDetail1,
                                         QStringLiteral("select * from NrsWounds where OrgID = $1 and "
                                                        "NrsNursingCaresID = $2 and Revised = 0"),
                                         {gOrgID, caresID});
            for (; !wounds.eof(); wounds.MoveNext()) {
                if (targetHasWound(ctx, wounds, date, time)) continue;
                ctx.WriteReportLine(kHeading,
                                    QStringLiteral("Source record found for ") + moment +
                                        QStringLiteral(" has the same data as one found for target.  ") +
                                        QStringLiteral("However, a source wound care record for that time did not "
                                                       "match a target wound care record.  ") +
                                        QStringLiteral(" The source wound care record had the following data: ") +
                                        woundData(wounds) + QStringLiteral(" The source wound care record ") +
                                        ctx.MergeWording + QStringLiteral(" ignored in merge. "));
            }
        }
        // Runs in both cases, whether or not anything was reported. It reopens rsDetail1, so it
        // has to come after the loop above, and it removes the wounds before the entry they refer
        // to.
        DropSourceRows(ctx, woundsOf(ctx, caresID), kWounds);
        // Earlier revisions go with the entry, with the wound records that name them.
        if (!entity.isNull()) {
            for (Recordset& older = revisions(); !older.eof(); older.MoveNext()) {
                // The revision's key is read here to find its wounds, so this must come before the
                // revision itself is deleted.
                DropSourceRows(ctx, woundsOf(ctx, older["NrsNursingCaresID"].Value()), kWounds);
                Audit_Delete(ctx, older, kCares, ctx.SourcePatientID);
                older.Delete();
            }
        }
        Audit_Delete(ctx, source, kCares, ctx.SourcePatientID);
        source.Delete();
    }
    // Includes the sets opened inside woundsOf and targetHasWound, which do not close them. This
    // point is reached only when the loop ends normally, not when something throws.
    for (RecordsetVar* rows : {&ctx.rsWork, &ctx.rsTargetWork, &ctx.rsDetail1, &ctx.rsDetail2, &ctx.rsDetail3})
        CloseRecordset(*rows);
}

} // namespace

void ProcessMergeNursingCares(MergeContext& ctx) {
    try {
        mergeCares(ctx);
    } catch (const MergeStepStopped&) {
        // Rethrown as it is, so that a stop is not handed to FailMergeIn a second time as if it
        // were a fresh error.
        throw;
    } catch (...) {
        FailMergeIn(ctx, QStringLiteral("frmMerge"), QStringLiteral("ProcessMergeNursingCares"),
                    QStringLiteral("   NrsNursingCares  "));
    }
}

} // namespace tavrel

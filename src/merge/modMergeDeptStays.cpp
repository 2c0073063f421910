// Department stays of the target's stays after the source's stays are placed:
// each target stay's department stays are made to reach from its admit to its
// discharge (or to stay open) from the source's department stays.
#include "core/Globals.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/VbText.h"
#include "merge/MergeContext.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeStayRows.h"
#include "merge/modMergeStays.h"

namespace tavrel {

using namespace stays;

namespace {

// The date and the time sit in separate columns, so conditions and sort order both go through this
// joined moment. By date alone, two department stays begun on the same day could not be put in
// order.
const QString kStarted = QStringLiteral(
    "dbo.CombineDateTime(InfantDepartmentStays.DateStarted, "
    "InfantDepartmentStays.TimeStarted)");
const QString kEnded = QStringLiteral(
    "dbo.CombineDateTime(InfantDepartmentStays.DateEnded, "
    "InfantDepartmentStays.TimeEnded)");
const QString kCopiedLine = QStringLiteral("Source department stay copied to target patient ");
const QString kNotCopiedLine =
    QStringLiteral("Source department stay has no department.  Source department stay not copied to target patient ");

// The patient's department stays (with their department's name) that meet the
// condition, in start order; `values` continue after the site and the patient.
Recordset& openDeptStays(Recordset& rs, std::int32_t patientID, const QString& condition, const QVariantList& values) {
    // The site is $1 and the patient $2, so the first of `values` is $3. A condition has to number
    // on from there and begin with "and", since it is appended to a where clause.
    QVariantList all{gOrgID, patientID};
    all << values;
    return openOn(rs, adLockOptimistic, kDeptStaysWithName + condition + QStringLiteral(" order by ") + kStarted, all);
}

// Needs the same condition and values as the rows being walked, because positionOf takes the row
// whose place equals this number as the last one. With a different condition the loops would treat
// the wrong row as the end of the chain.
long countDeptStays(std::int32_t patientID, const QString& condition, const QVariantList& values) {
    QVariantList all{gOrgID, patientID};
    all << values;
    Recordset count;
    openOn(count, adLockReadOnly,
           QStringLiteral("select count(*) as TotStays from InfantDepartmentStays "
                          "where InfantDepartmentStays.OrgID = $1 and InfantDepartmentStays.PatientID = $2 ") +
               condition,
           all);
    return count["TotStays"].Value().toLongLong();
}

QDateTime startOf(Recordset& rs) {
    return momentOf(rs, QStringLiteral("DateStarted"), QStringLiteral("TimeStarted"));
}

// Callers test DateEnded for null first and use an invalid QDateTime for a department stay that is
// still open.
QDateTime endOf(Recordset& rs) {
    return momentOf(rs, QStringLiteral("DateEnded"), QStringLiteral("TimeEnded"));
}

// Where a row stands in a list of `count` rows.
enum class Position { Only, First, Middle, Last };
// `place` counts from 1. With three rows, places 1, 2 and 3 give First, Middle and Last. The test
// for a single row has to come first, or place 1 of 1 would give First instead of Only.
Position positionOf(long place, long count) {
    if (count == 1) return Position::Only;
    if (place == 1) return Position::First;
    return place == count ? Position::Last : Position::Middle;
}

// Re-points the source department stay the window stands on to the target
// stay; `adjust` sets its new moments; the line is written before the audit.
template <typename Adjust>
void moveSourceDeptStay(MergeContext& ctx, Recordset& row, Adjust adjust, const std::function<QString()>& line) {
    // The delete audit runs while the row still carries the source's PatientID and AdmitID; the
    // next lines overwrite both.
    Audit_Delete(ctx, row, kDeptStays, ctx.SourcePatientID);
    row["PatientID"] = ctx.TargetPatientID;
    // The new key is taken from the row rsTargetWork stands on, so that recordset must stay on the
    // target stay being filled.
    row["AdmitID"] = (*ctx.rsTargetWork)["AdmitID"].Value();
    adjust();
    // `line` is called only after `adjust`, so a text that reads the row's columns shows the new
    // moments, while moments the caller captured earlier still show the old ones.
    ctx.WriteReportLine(kStayLabel, line());
    Audit_Target(ctx, row, kDeptStays, ctx.TargetPatientID, QStringLiteral("insmrg"));
    row.Update();
}

// Changes the target department stay after its line.
template <typename Adjust>
void changeTargetDeptStay(MergeContext& ctx, Recordset& target, const QString& line, Adjust adjust) {
    // Unlike in moveSourceDeptStay, the text arrives finished, before `adjust` has run. Callers
    // therefore put the new moment into it themselves instead of reading it back from the target
    // row.
    ctx.WriteReportLine(kStayLabel, line);
    adjust();
    Audit_Target(ctx, target, kDeptStays, ctx.TargetPatientID, QStringLiteral("chgmrg"));
    target.Update();
}

// Expects rsTargetWork to stand on the stay. It walks the target's department stays inside that
// stay and hands the uncovered stretch at either end to the prior and future steps. For a stay
// from 1 to 10 January with one department stay from 3 to 8 January, the row is Only, so the prior
// step gets 1 to 3 January and the future step 8 to 10 January.
void processDeptStays(MergeContext& ctx, bool open) {
    Recordset& stay = *ctx.rsTargetWork;
    const QDateTime admit = momentOf(stay, QStringLiteral("AdmitDate"), QStringLiteral("AdmitTime"));
    const QDateTime discharge =
        open ? QDateTime() : momentOf(stay, QStringLiteral("DischargeDate"), QStringLiteral("DischargeTime"));
    // Inside the stay: from its admit on and, in a closed stay, ended by its discharge.
    QString inside = QStringLiteral("and ") + kStarted + QStringLiteral(" >= $3 ");
    QVariantList values{admit};
    if (!open) {
        inside += QStringLiteral("and ") + kEnded + QStringLiteral(" <= $4 ");
        values << discharge;
    }
    QVariantList all{gOrgID, ctx.TargetPatientID};
    all << values;
    // The prior and future steps fetch the target row through DE1().rs(kDeptStays) and not as an
    // argument, so the loop must stand on the row to be changed when it calls them.
    Recordset& depts = namedRows(kDeptStays, kDeptStaysWithName + inside + QStringLiteral("order by ") + kStarted, all);
    if (depts.eof()) {
        // For an open stay the end argument is a mere filler: AddInfantDepartmentStay reads it
        // only for a closed one.
        AddInfantDepartmentStay(ctx, open, admit, open ? admit : discharge);
        return;
    }
    // The open stay's end stands in as the date-time value 1 and is never read.
    const QDateTime stayEnd = open ? makeDateTime(QDate(1899, 12, 31)) : discharge;
    // Taken once before the loop, so source rows moved to the target meanwhile do not shift which
    // row counts as the last.
    const long count = countDeptStays(ctx.TargetPatientID, inside, values);
    for (long place = 1; place <= count && !depts.eof(); ++place, depts.MoveNext()) {
        const Position position = positionOf(place, count);
        const QDateTime started = startOf(depts);
        const bool deptOpen = depts["DateEnded"].isNull();
        const QDateTime ended = deptOpen ? QDateTime() : endOf(depts);
        const bool atStart = position == Position::Only || position == Position::First;
        const bool atEnd = position == Position::Only || position == Position::Last;
        // Only the stretch before the first and after the last department stay is filled.
        bool before, after;
        if (open) {
            // In an open stay, the first of several department stays has its start filled only if
            // it has ended; a single one is filled either way. At the other end, an open last
            // department stay already reaches as far as the stay does, so only an ended one needs
            // a successor.
            before = atStart && started != admit && (position == Position::Only || !deptOpen);
            after = atEnd && !deptOpen;
        } else {
            // The query lets in only starts at or after the admit and ends at or before the
            // discharge, so "different" here means a gap: a start later than the admit or an end
            // earlier than the discharge.
            before = atStart && started != admit;
            after = atEnd && ended != discharge;
        }
        if (before) {
            // Both steps can run on the same row when it is the only one. The prior step may move
            // the row's start, and the future step then reads that new start for its report text.
            ProcessPriorSourceDeptStay(ctx, admit, started, depts["DepartmentID"].toString());
            // The step returns nothing, so a stopped merge shows only in this flag. Going on would
            // write further rows after the rollback.
            if (ctx.MergeRolledBack) return;
        }
        if (after) {
            ProcessFutureSourceDeptStay(ctx, ended, stayEnd, depts["DepartmentID"].toString(), open);
            if (ctx.MergeRolledBack) return;
        }
    }
}

// Works on the stretch from the stay's admit to the start of its first department stay. With no
// source row there, the target row itself is pulled back to the admit; otherwise each source row
// is moved, or lends its start to the target row, depending on its position and department. Only
// the row next to the target's is compared by department, because only there can the two be joined
// into one.
void priorSourceDeptStay(MergeContext& ctx, const QDateTime& admit, const QDateTime& deptStart,
                         const QString& department) {
    Recordset& target = DE1().rs(kDeptStays);
    const QString targetEnd = columnsText(target, QStringLiteral("DateEnded"), QStringLiteral("TimeEnded"));
    const QString targetName = target["DeptName"].toString();
    // The window takes in a start at the admit itself but not one at deptStart, since from that
    // moment on the target's own department stay applies.
    const QString window =
        QStringLiteral("and ") + kStarted + QStringLiteral(" >= $3 and ") + kStarted + QStringLiteral(" < $4 ");
    ctx.rsDetail1 = std::make_unique<Recordset>();
    Recordset& rows = openDeptStays(*ctx.rsDetail1, ctx.SourcePatientID, window, {admit, deptStart});

    const auto startAtAdmit = [&] {
        setMoment(target, QStringLiteral("DateStarted"), QStringLiteral("TimeStarted"), admit);
    };
    if (rows.eof()) {
        changeTargetDeptStay(ctx, target,
                             QStringLiteral("Target dept stay start date changed to match target admit date ") +
                                 targetName + u' ' + shortMoment(admit) + QStringLiteral(" to ") + targetEnd,
                             startAtAdmit);
        return;
    }
    const long count = countDeptStays(ctx.SourcePatientID, window, {admit, deptStart});
    for (long place = 1; place <= count && !rows.eof(); ++place, rows.MoveNext()) {
        const Position position = positionOf(place, count);
        const QVariant rowDept = rows["DepartmentID"].Value();
        // A missing department makes both flags false, so such a row matches neither the "same"
        // nor the "another" branches below.
        const bool same = !rowDept.isNull() && rowDept.toString() == department;
        const bool another = !rowDept.isNull() && !same;
        const QDateTime started = startOf(rows);
        const QDateTime ended = rows["DateEnded"].isNull() ? QDateTime() : endOf(rows);
        const QString rowName = rows["DeptName"].toString();
        // Ending the source row exactly where the target's begins leaves neither a gap nor an
        // overlap between the two.
        const auto endAtTarget = [&] {
            setMoment(rows, QStringLiteral("DateEnded"), QStringLiteral("TimeEnded"), deptStart);
        };
        const auto endedText = [&] {
            return kCopiedLine + rowName + u' ' + shortMoment(started) + QStringLiteral(" to ") +
                   columnsText(rows, QStringLiteral("DateEnded"), QStringLiteral("TimeEnded"));
        };
        if (position == Position::Only && another) {
            moveSourceDeptStay(ctx, rows, endAtTarget, endedText);
        } else if (position == Position::Only && same) {
            // Same department on both sides: the target row is stretched back to the admit and the
            // source row is not moved, which avoids two adjoining rows for one department.
            changeTargetDeptStay(ctx, target,
                                 QStringLiteral("Target dept stay start date extended to match target admit date ") +
                                     targetName + u' ' + shortMoment(admit) + QStringLiteral(" to ") + targetEnd,
                                 startAtAdmit);
        } else if (position == Position::First) {
            // The earliest of several rows is stretched back to the admit and keeps its own end.
            // With an admit on 1 January and rows starting on 2, 3 and 4 January, the first now
            // starts on 1 January, the second keeps its moments, and the third meets the target's
            // row.
            moveSourceDeptStay(
                ctx, rows,
                [&] { setMoment(rows, QStringLiteral("DateStarted"), QStringLiteral("TimeStarted"), admit); },
                [&] {
                    return kCopiedLine + rowName + u' ' +
                           columnsText(rows, QStringLiteral("DateStarted"), QStringLiteral("TimeStarted")) +
                           QStringLiteral(" to ") + shortMoment(ended);
                });
        } else if (position == Position::Last && another) {
            moveSourceDeptStay(ctx, rows, endAtTarget, endedText);
        } else if (position == Position::Last && same) {
            // The last source row continues into the target's department, so the target row takes
            // over its start. If the target's begins on 5 January and this one on 4 January, the
            // target's now begins on 4 January and the source row is not moved.
            changeTargetDeptStay(
                ctx, target,
                QStringLiteral("Target dept stay start date changed to match source dept stay start date ") +
                    targetName + u' ' +
                    columnsText(rows, QStringLiteral("DateStarted"), QStringLiteral("TimeStarted")) +
                    QStringLiteral(" to ") + targetEnd,
                [&] {
                    target["DateStarted"] = rows["DateStarted"].Value();
                    target["TimeStarted"] = rows["TimeStarted"].Value();
                });
        } else if (position == Position::Middle) {
            // Rows between the first and the last keep their moments; only the patient and the
            // stay key change.
            moveSourceDeptStay(
                ctx, rows, [] {},
                [&] {
                    return kCopiedLine + rowName + u' ' + shortMoment(started) + QStringLiteral(" to ") +
                           shortMoment(ended);
                });
        } else {
            // Without a department the row can neither extend nor follow the target's.
            ctx.WriteReportLine(kStayLabel, kNotCopiedLine + deptPeriod(rows));
        }
    }
}

// Mirror image of priorSourceDeptStay for the stretch after the last department stay. Here the
// first source row is the one next to the target's, so the department is compared for First and
// Only, while Last is stretched to the end of the stay.
void futureSourceDeptStay(MergeContext& ctx, const QDateTime& deptEnd, const QDateTime& discharge,
                          const QString& department, bool open) {
    Recordset& target = DE1().rs(kDeptStays);
    const QString targetStart = columnsText(target, QStringLiteral("DateStarted"), QStringLiteral("TimeStarted"));
    const QString targetName = target["DeptName"].toString();
    // The stay's new end: its discharge, or none while it is open.
    const QDateTime stayEnd = open ? QDateTime() : discharge;
    const QString stayEndText = shortMoment(stayEnd);
    QString window;
    QVariantList values{deptEnd};
    if (open) {
        // An open source department stay qualifies whatever its start, as it may have begun before
        // deptEnd and still run on. This form binds only $3, so no discharge is added to the
        // values.
        window =
            QStringLiteral("and (") + kStarted + QStringLiteral(" >= $3 or InfantDepartmentStays.DateEnded is null) ");
    } else {
        // Rows are chosen by their end, so one that began before deptEnd is included. With the
        // target's ending on 8 January and a discharge on 10 January, a source row from 7 to 9
        // January qualifies; if it is the first of several and in another department, its start is
        // cut to 8 January.
        window = QStringLiteral("and ") + kEnded + QStringLiteral(" > $3 and ") + kEnded + QStringLiteral(" <= $4 ");
        values << discharge;
    }
    // This replaces the recordset the prior step may have left in rsDetail1, so no reference to
    // those rows may be used after this point.
    ctx.rsDetail1 = std::make_unique<Recordset>();
    Recordset& rows = openDeptStays(*ctx.rsDetail1, ctx.SourcePatientID, window, values);

    const auto endAtStayEnd = [&](Recordset& rs) {
        setMoment(rs, QStringLiteral("DateEnded"), QStringLiteral("TimeEnded"), stayEnd);
    };
    if (rows.eof()) {
        changeTargetDeptStay(ctx, target,
                             QStringLiteral("Target dept stay end date changed to match target end date ") +
                                 targetName + u' ' + targetStart + QStringLiteral(" to ") + stayEndText,
                             [&] { endAtStayEnd(target); });
        return;
    }
    const long count = countDeptStays(ctx.SourcePatientID, window, values);
    for (long place = 1; place <= count && !rows.eof(); ++place, rows.MoveNext()) {
        const Position position = positionOf(place, count);
        const QVariant rowDept = rows["DepartmentID"].Value();
        const bool same = !rowDept.isNull() && rowDept.toString() == department;
        const bool another = !rowDept.isNull() && !same;
        const QDateTime started = startOf(rows);
        const QDateTime ended = rows["DateEnded"].isNull() ? QDateTime() : endOf(rows);
        const QString sourceEnd = columnsText(rows, QStringLiteral("DateEnded"), QStringLiteral("TimeEnded"));
        const QString rowName = rows["DeptName"].toString();
        const auto startAtTargetEnd = [&] {
            setMoment(rows, QStringLiteral("DateStarted"), QStringLiteral("TimeStarted"), deptEnd);
        };
        if (position == Position::Only && another) {
            // The single row has to span the whole stretch, so both ends are set: its start to the
            // target's end and its end to the stay's end.
            moveSourceDeptStay(
                ctx, rows,
                [&] {
                    startAtTargetEnd();
                    endAtStayEnd(rows);
                },
                [&] {
                    return kCopiedLine + rowName + u' ' + shortMoment(deptEnd) + QStringLiteral(" to ") + stayEndText;
                });
        } else if (position == Position::Only && same) {
            changeTargetDeptStay(ctx, target,
                                 QStringLiteral("Target dept stay end date changed to match target discharge date ") +
                                     targetStart + QStringLiteral(" to ") + stayEndText,
                                 [&] { endAtStayEnd(target); });
        } else if (position == Position::First && another) {
            // The start is moved to the target's end, while the row's own end stays, because the
            // following source rows carry on from there.
            moveSourceDeptStay(ctx, rows, startAtTargetEnd, [&] {
                return kCopiedLine + rowName + u' ' + GeneralDateText(deptEnd) + QStringLiteral(" to ") + sourceEnd;
            });
        } else if (position == Position::First && same) {
            // The first source row is in the target's department, so the target row takes over its
            // end and the source row is not moved. A target row ending on 8 January followed by a
            // source row ending on 9 January now ends on 9 January.
            changeTargetDeptStay(
                ctx, target,
                QStringLiteral("Target dept stay end date changed to match source dept stay end date ") + targetStart +
                    QStringLiteral(" to ") + sourceEnd,
                [&] {
                    target["DateEnded"] = rows["DateEnded"].Value();
                    target["TimeEnded"] = rows["TimeEnded"].Value();
                });
        } else if (position == Position::Last) {
            // The last row keeps its own start and department and is stretched to the stay's end;
            // in an open stay that end is an invalid QDateTime.
            moveSourceDeptStay(
                ctx, rows, [&] { endAtStayEnd(rows); },
                [&] {
                    return kCopiedLine + rowName + u' ' + shortMoment(started) + QStringLiteral(" to ") + stayEndText;
                });
        } else if (position == Position::Middle) {
            moveSourceDeptStay(
                ctx, rows, [] {},
                [&] {
                    return kCopiedLine + rowName + u' ' + shortMoment(started) + QStringLiteral(" to ") +
                           shortMoment(ended);
                });
        } else {
            // Without a department the row can neither extend nor follow the target's.
            ctx.WriteReportLine(kStayLabel, kNotCopiedLine + deptPeriod(rows));
        }
    }
}

} // namespace

// Used when the target stay has no department stays of its own within its period. It copies the
// source's department stays that fall inside the period; `end` is read only when `open` is false.
void AddInfantDepartmentStay(MergeContext& ctx, bool open, const QDateTime& start, const QDateTime& end) {
    guarded(ctx, QStringLiteral("AddInfantDepartmentStay"), [&] {
        QString period = QStringLiteral("and ") + kStarted + QStringLiteral(" >= $3 ");
        QVariantList values{start};
        if (!open) {
            period += QStringLiteral("and ") + kEnded + QStringLiteral(" <= $4 ");
            values << end;
        }
        Recordset source;
        openDeptStays(source, ctx.SourcePatientID, period, values);
        const QVariant admitKey = (*ctx.rsTargetWork)["AdmitID"].Value();
        if (source.eof()) {
            // With nothing to copy, the stay would be left without any department, so the merge is
            // stopped and the stay is named in the report.
            StopNamingStay(ctx, QStringLiteral("Target service stay has no department stays and no source department "
                                               "stay falls within it.  NO MERGE CAN TAKE PLACE "),
                           admitKey);
            return;
        }
        int conflicts = 0;
        // A false result from copyDeptStay ends the work at once, skipping the remaining rows and
        // the close below.
        for (; !source.eof(); source.MoveNext())
            if (!copyDeptStay(ctx, source, admitKey, conflicts, QStringLiteral("AddInfantDepartmentStay"), false))
                return;
        // This closes the named recordset that processDeptStays was reading, which is why that
        // function returns straight after calling here.
        DE1().rs(kDeptStays).Close();
    });
}

// For a stay with a discharge, whose date and time bound the department stays on the far side.
// rsTargetWork must already stand on that stay.
void ProcessDeptStayNonNull(MergeContext& ctx) {
    guarded(ctx, QStringLiteral("ProcessDeptStayNonNull"), [&] { processDeptStays(ctx, false); });
}

// For a stay without a discharge: the discharge columns are not read, and the last department stay
// is expected to remain open.
void ProcessDeptStayNull(MergeContext& ctx) {
    guarded(ctx, QStringLiteral("ProcessDeptStayNull"), [&] { processDeptStays(ctx, true); });
}

// Runs inside the guard of processDeptStays but has its own, so a failure is tied to this step's
// name. Callers check ctx.MergeRolledBack afterwards.
void ProcessPriorSourceDeptStay(MergeContext& ctx, const QDateTime& admit, const QDateTime& deptStart,
                                const QString& department) {
    guarded(ctx, QStringLiteral("ProcessPriorSourceDeptStay"),
            [&] { priorSourceDeptStay(ctx, admit, deptStart, department); });
}

// `discharge` counts only when `open` is false; for an open stay the caller passes a filler value.
void ProcessFutureSourceDeptStay(MergeContext& ctx, const QDateTime& deptEnd, const QDateTime& discharge,
                                 const QString& department, bool open) {
    guarded(ctx, QStringLiteral("ProcessFutureSourceDeptStay"),
            [&] { futureSourceDeptStay(ctx, deptEnd, discharge, department, open); });
}

} // namespace tavrel

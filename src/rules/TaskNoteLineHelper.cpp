/*
 * Builds the text of one checklist line from the current row of a recordset and decides whether
 * the line is shown. Setup appends to LineText without clearing it, while Depth and ShouldShow are
 * set afresh. The date decides visibility first, then the check state may overrule it.
 */
#include "rules/TaskNoteLineHelper.h"

#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"

namespace tavrel {

namespace {

// A Boolean column that is set and true; Null counts as neither true nor false.
bool isSet(const QVariant& v) { return !v.isNull() && v.toBool(); }
bool isCleared(const QVariant& v) { return !v.isNull() && !v.toBool(); }

} // namespace

void TaskNoteLineHelper::Setup(Recordset& rst, const QDateTime& StartDateTime, const QDateTime& EndDateTime) {
    const QVariant depth = rst[QStringLiteral("TreeDepth")].Value();
    if (depth.isNull()) raiseError(94);
    const qlonglong d = depth.toLongLong();
    // Tested before the narrowing cast, which would turn 32768 into -32768.
    if (d < -32768 || d > 32767) raiseError(err::Overflow);
    Depth = static_cast<std::int16_t>(d);
    ShouldShow = false;

    const QVariant date = rst[QStringLiteral("ChecklistDate")].Value();
    QDateTime moment;
    if (!date.isNull()) {
        const QVariant time = rst[QStringLiteral("ChecklistTime")].Value();
        if (time.isNull()) raiseError(94);
        moment = makeDateTime(date.toDateTime().date(), time.toDateTime().time());
        // Both bounds are inclusive. PrintNodesNotInTimeframe lets in dated rows only; a row
        // without a date stays hidden.
        if ((moment >= StartDateTime && moment <= EndDateTime) || PrintNodesNotInTimeframe) ShouldShow = true;
    }

    const QVariant state = rst[QStringLiteral("CheckState")].Value();
    const QString checkState = state.isNull() ? QString() : state.toString();
    if (checkState == u"Ch") {
        LineText += QStringLiteral("[X ] ");
    } else if (checkState == u"NA") {
        LineText += QStringLiteral("[NA] ");
    } else if (checkState == u"Un") {
        // Must follow the date test, since it overrides its result.
        ShouldShow = false;
        const QVariant multi = rst[QStringLiteral("IsMultiAction")].Value();
        // A Null in either column leaves the empty box out.
        if (isCleared(rst[QStringLiteral("HasChildren")].Value()) && isCleared(multi)) LineText += QStringLiteral("[  ] ");
        if (isSet(multi)) LineText += QStringLiteral("[M ] ");
    }

    LineText += rst[QStringLiteral("TaskResultDescription")].toString();

    // Null counts as not an action node, so such a row still gets its name and moment.
    if (!isSet(rst[QStringLiteral("IsActionNode")].Value())) {
        if (!rst[QStringLiteral("LastName")].isNull())
            LineText += QStringLiteral(" by ") + rst[QStringLiteral("Firstname")].toString() + QStringLiteral(" ") +
                        rst[QStringLiteral("LastName")].toString();
        if (!date.isNull()) LineText += QStringLiteral(" on ") + moment.toString(QStringLiteral("MM/dd/yy HH:mm"));
    }
    if (!rst[QStringLiteral("ChecklistComments")].isNull())
        LineText += QStringLiteral("  ") + rst[QStringLiteral("ChecklistComments")].toString();
}

} // namespace tavrel

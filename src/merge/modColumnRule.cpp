#include "merge/modColumnRule.h"

#include "core/modAuditRoutines.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "merge/MergeContext.h"

namespace tavrel {

namespace {

const QString kBlank = QStringLiteral("blank");

bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

bool markersEqual(const QVariant& a, const QVariant& b) {
    if (isText(a) || isText(b)) return isText(a) && isText(b) && a.toString() == b.toString();
    if (a.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDateTime)
        return a.typeId() == b.typeId() && a.toDateTime() == b.toDateTime();
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return a.typeId() == b.typeId() && a.toBool() == b.toBool();
    return a.toDouble() == b.toDouble();
}

QString markerText(const QVariant& marker) {
    return isText(marker) ? marker.toString() : VbText(marker);
}

} // namespace

QStringList StandardMergeSkipList() {
    return {QStringLiteral("UpdatedBy"), QStringLiteral("UpdatedOn"), QStringLiteral("VerifiedBy"),
            QStringLiteral("VerifiedOn"), QStringLiteral("OrgID"),     QStringLiteral("PatientID"),
            QStringLiteral("MotherID"),   QStringLiteral("PregnancyID"), QStringLiteral("FetusID")};
}

QVariant ColumnRuleMarker(const QVariant& value, bool maskedSsnIsBlank) {
    if (value.isNull()) return kBlank;
    if (isText(value)) {
        const QString text = value.toString();
        if (text.trimmed().isEmpty()) return kBlank;
        if (maskedSsnIsBlank && text == QLatin1String("___-__-____")) return kBlank;
    }
    return value;
}

QString ColumnDifferenceList(Recordset& source, Recordset& target, const QStringList& skip) {
    QString list;
    for (int i = 0; i < source.FieldCount(); ++i) {
        Field s = source.field(i);
        if (s.IsComputed() || skip.contains(s.Name(), Qt::CaseSensitive)) continue;
        const QVariant sourceMarker = ColumnRuleMarker(s.Value(), false);
        const QVariant targetMarker = ColumnRuleMarker(target.field(i).Value(), false);
        if (markersEqual(sourceMarker, targetMarker)) continue;
        if (!list.isEmpty()) list += QStringLiteral(";  ");
        list += s.Name().toUpper() + QStringLiteral(": source=") + markerText(sourceMarker) +
                QStringLiteral(", target=") + markerText(targetMarker);
    }
    return list;
}

ColumnRuleOutcome ApplyColumnRule(MergeContext& ctx, Recordset& source, Recordset& target, const ColumnRule& rule) {
    for (int i = 0; i < source.FieldCount(); ++i) {
        Field s = source.field(i);
        const QString name = s.Name();
        if (s.IsComputed() || rule.skip.contains(name)) continue;
        if (rule.skipInternal && name.toUpper().startsWith(QLatin1String("INTERNAL"))) continue;
        Field t = target.field(i);
        const QVariant sourceMarker = ColumnRuleMarker(s.Value(), rule.maskedSsnIsBlank);
        const QVariant targetMarker = ColumnRuleMarker(t.Value(), rule.maskedSsnIsBlank);
        if (markersEqual(sourceMarker, targetMarker)) continue;

        const QString shownName = rule.reportNames.value(name, name);
        const QString sourceText = markerText(sourceMarker);
        const QString targetText = markerText(targetMarker);
        if (name == rule.stopColumn) {
            ctx.WriteReportLine(rule.heading, shownName + QStringLiteral(" is ") + sourceText +
                                                  QStringLiteral(" in source, but is ") + targetText +
                                                  QStringLiteral(" in target.  NO MERGE CAN TAKE PLACE"));
            target.CancelUpdate();
            ctx.MergeAborted = true;
            return ColumnRuleOutcome::Stopped;
        }
        if (name != rule.keepTarget && isText(targetMarker) && targetMarker.toString() == kBlank) {
            t = s.Value();
            ctx.WriteReportLine(rule.heading, shownName + QStringLiteral(" is ") + sourceText +
                                                  QStringLiteral(" in source, but is blank in target. The source value ") +
                                                  ctx.MergeWording + QStringLiteral(" used in merge."));
        } else {
            ctx.WriteReportLine(rule.heading, shownName + QStringLiteral(" is ") + sourceText +
                                                  QStringLiteral(" in source, but is ") + targetText +
                                                  QStringLiteral(" in target.  Value in target ") + ctx.MergeWording +
                                                  QStringLiteral(" used in merge."));
        }
    }
    Audit_Change(target, rule.tableName, ctx.TargetPatientID, QStringLiteral("chgmrg"), QString());
    target.Update();
    return ColumnRuleOutcome::Saved;
}

} // namespace tavrel

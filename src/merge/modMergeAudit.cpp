#include "merge/modMergeAudit.h"

#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/AdoEnums.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "merge/MergeContext.h"

namespace tavrel {

namespace {

// 94: a key column without a value cannot name the row.
constexpr long kInvalidUseOfNull = 94;

void writeDeleteRow(Recordset& rs, const QString& tableName, std::int32_t patientID) {
    QString tableKey, tableKeyLiterals;
    for (const QString& column : AuditKeyColumns(tableName)) {
        Field f = rs[column];
        const QVariant value = f.Value();
        if (value.isNull()) raiseError(kInvalidUseOfNull, QStringLiteral("Audit_Delete"));
        const QString text = VbText(value);
        tableKey += text;
        tableKeyLiterals += f.Name() + QStringLiteral(":  ") + text + QStringLiteral("   ");
    }

    Recordset& audit = AddAuditTrailRow();
    audit["TableName"] = tableName;
    audit["updateDateTime"] = GetServerDateTime();
    audit["UpdateUser"] = gUserID;
    audit["UpdateType"] = QStringLiteral("DelMrg");
    QString listChanges;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        Field f = rs.field(i);
        const QString name = f.Name();
        if (name == QLatin1String("VerifiedBy") || name == QLatin1String("VerifiedOn") || f.IsComputed()) continue;
        const bool isBoolean = f.Type() == adBoolean;
        const QString value = AuditValueText(isBoolean ? f.OriginalValue() : f.Value(), isBoolean);
        listChanges += name + kAuditSeparator + value + kAuditSeparator;
    }
    audit["listchanges"] = listChanges;
    audit["tableKey"] = tableKey;
    audit["TableKeyLiterals"] = tableKeyLiterals;
    audit["PatientID"] = patientID;
    audit.Update();
}

} // namespace

void Audit_Delete(MergeContext& ctx, Recordset& rs, const QString& tableName, std::int32_t patientID) {
    if (ctx.IsReportRun) return;
    try {
        writeDeleteRow(rs, tableName, patientID);
    } catch (const RuntimeError&) {
        ctx.StepFailed(QStringLiteral("Audit_Delete"));
        throw MergeStepStopped{};
    }
}

void Audit_Target(MergeContext& ctx, Recordset& rs, const QString& tableName, std::int32_t patientID,
                  const QString& editMode) {
    if (ctx.IsReportRun) return;
    const QString mode = editMode.toLower();
    if (mode == QLatin1String("insmrg"))
        Audit_Insert_Or_Delete(rs, tableName, patientID, QStringLiteral("insmrg"), QString());
    else if (mode == QLatin1String("chgmrg"))
        Audit_Change(rs, tableName, patientID, editMode, QString());
    else
        throw RuntimeError(kInvalidAuditModeError,
                           QStringLiteral("Invalid edit mode '") + editMode +
                               QStringLiteral(" ' passed to Corvanta audit routine"),
                           QStringLiteral("Audit_Target"));
}

} // namespace tavrel

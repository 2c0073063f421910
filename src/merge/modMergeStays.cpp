#include "merge/modMergeStays.h"

#include "core/Globals.h"
#include "core/Module1.h"
#include "data/AdoEnums.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "data/VbText.h"
#include "merge/MergeContext.h"
#include "merge/modMergeAudit.h"
#include "merge/modMergeRun.h"

#include <functional>
#include <set>

namespace tavrel {

namespace {

const QString kStayLabel = QStringLiteral("SERVICE STAY:  ");
const QString kInfoLabel = QStringLiteral("DISCHARGE INFO:  ");
const QString kAdmits = QStringLiteral("InfantAdmits");
const QString kDischarges = QStringLiteral("InfantDischarges");
const QString kDeptStays = QStringLiteral("InfantDepartmentStays");
const QString kDischargeInfo = QStringLiteral("DischargeInformation");

// A failed store counts as a key conflict this many times within one call.
constexpr int kMaxKeyConflicts = 1000;

const QString kStaysOfPatient = QStringLiteral(
    "select * from ListInfantHospitalStays where OrgID = $1 and PatientID = $2 "
    "order by dbo.CombineDateTime(AdmitDate, AdmitTime)");

// The department stays with their department's name; the stay's own columns come first.
const QString kDeptStaysWithName = QStringLiteral(
    "select InfantDepartmentStays.*, Departments.DeptName from InfantDepartmentStays "
    "left join Departments on InfantDepartmentStays.DepartmentID = Departments.DepartmentID "
    "and InfantDepartmentStays.OrgID = Departments.OrgID "
    "where InfantDepartmentStays.OrgID = $1 and InfantDepartmentStays.PatientID = $2 ");

Recordset& openOn(Recordset& rs, LockTypeEnum lock, const QString& sql, const QVariantList& values) {
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(lock);
    rs.Open(sql, values);
    return rs;
}

// A named command's record set opened on no row, ready for a new one.
Recordset& emptyNamedSet(const QString& table) {
    Recordset& rs = DE1().rs(table);
    if (rs.isOpen()) rs.Close();
    return DE1().Execute(table, QStringLiteral("select * from ") + table + QStringLiteral(" where OrgID = $1 and AdmitID = 0"),
                         {gOrgID});
}

QString formatted(const QVariant& value, const QString& pattern) {
    return value.isNull() ? QString() : value.toDateTime().toString(pattern);
}

// "mm/dd/yy hh:mm to mm/dd/yy hh:mm"; nothing after " to " while the department stay is open.
QString deptPeriod(Recordset& rs) {
    QString text = formatted(rs["DateStarted"], QStringLiteral("MM/dd/yy")) + u' ' +
                   formatted(rs["TimeStarted"], QStringLiteral("HH:mm")) + QStringLiteral(" to ");
    if (!rs["DateEnded"].isNull())
        text += formatted(rs["DateEnded"], QStringLiteral("MM/dd/yy")) + u' ' +
                formatted(rs["TimeEnded"], QStringLiteral("HH:mm"));
    return text;
}

// Sets every column of the new row from the source row's column of the same
// name; the named keys get the given values.
void copyColumns(Recordset& target, Recordset& source, const std::map<QString, QVariant>& keys) {
    for (int i = 0; i < target.FieldCount(); ++i) {
        Field f = target.field(i);
        const auto key = keys.find(f.Name().toLower());
        if (key != keys.end())
            f = key->second;
        else if (source.fieldIndex(f.Name()) >= 0)
            f = source[f.Name()].Value();
    }
}

struct ListingTexts {
    QString stay, deptStay, missing;
};
const ListingTexts kPreSource{QStringLiteral("Pre-merge source service stays "),
                              QStringLiteral("Pre-merge source department stays "),
                              QStringLiteral("Pre-merge source service stay has no department stays.  "
                                             "This is a serious problem. ")};
const ListingTexts kPreTarget{QStringLiteral("Pre-merge target service stays "),
                              QStringLiteral("Pre-merge target department stays "),
                              QStringLiteral("Pre-merge target service stay has no department stays.  "
                                             "This is a serious problem. ")};
const ListingTexts kPostTarget{QStringLiteral("Post-merge target service stays "),
                               QStringLiteral("Post-merge target department stays "),
                               QStringLiteral("Post-merge target service stay has no department stays.  "
                                              "This is a serious problem. ")};

// Lists the stays with their department stays; a stay without department stays
// stops the run (flag only) and returns false.
bool listStays(MergeContext& ctx, Recordset& stays, std::int32_t patientID, const ListingTexts& texts) {
    for (stays.MoveFirst(); !stays.eof(); stays.MoveNext()) {
        ctx.WriteReportLine(kStayLabel, texts.stay + stays["Timeframe"].toString());
        Recordset depts;
    openOn(depts, adLockReadOnly, kDeptStaysWithName + QStringLiteral(
                                           "and InfantDepartmentStays.AdmitID = $3 "
                                           "order by dbo.CombineDateTime(DateStarted, TimeStarted)"),
                                       {gOrgID, patientID, stays["AdmitID"].Value()});
        if (depts.eof()) {
            ctx.MergeAborted = true;
            ctx.WriteReportLine(kStayLabel, texts.missing + stays["Timeframe"].toString());
            return false;
        }
        for (; !depts.eof(); depts.MoveNext())
            ctx.WriteReportLine(kStayLabel, texts.deptStay + depts["DeptName"].toString() + u' ' + deptPeriod(depts));
    }
    return true;
}

// Stores a new row, raising its key by one on each key conflict. The conflicts
// are counted per call in `conflicts`; past the limit the run is rolled back,
// the message shown and false returned.
bool storeWithKeyRetry(MergeContext& ctx, Recordset& rs, const QString& keyColumn, std::int32_t& key, int& conflicts,
                       const QString& giveUpMessage, const QString& procedure) {
    for (;;) {
        try {
            rs[keyColumn] = key;
            rs.Update();
            return true;
        } catch (const RuntimeError& e) {
            if (!e.isUniqueViolation()) throw;
            if (++conflicts > kMaxKeyConflicts) {
                ctx.MergeRolledBack = true;
                ctx.MergeAborted = true;
                if (DE1().CNN1.inTransaction()) DE1().CNN1.RollbackTrans();
                ReportMergeFailure(RuntimeError(e.number(), giveUpMessage, procedure, e.sqlState()), procedure);
                return false;
            }
            ++key;
        }
    }
}

const QString kAdmitGiveUp = QStringLiteral(
    "Over 1000 attempts were made to update the infant admit table without success.  "
    "Please contact your support team.");
const QString kDeptStayGiveUp = QStringLiteral(
    "Over 1000 attempts were made to update the infant department stay table without success.  "
    "Please contact your support team.");

void addInfantServiceStay(MergeContext& ctx, double admitID, std::int32_t patientID) {
    int conflicts = 0;
    const std::int32_t target = ctx.TargetPatientID;
    Recordset& admits = emptyNamedSet(kAdmits);

    Recordset sourceAdmit;
    openOn(sourceAdmit, adLockReadOnly, 
        QStringLiteral("select * from InfantAdmits where OrgID = $1 and AdmitID = $2 and PatientID = $3"),
        {gOrgID, admitID, patientID});
    if (sourceAdmit.eof()) {
        ctx.MergeAborted = true;
        return;
    }

    // Every site's keys count: the key is unique over the whole table.
    Recordset largest;
    openOn(largest, adLockReadOnly, QStringLiteral("select max(AdmitID) as NewID from InfantAdmits"), {});
    std::int32_t key = largest["NewID"].toInt() + 1;
    admits.AddNew();
    copyColumns(admits, sourceAdmit, {{QStringLiteral("patientid"), target}});
    if (!storeWithKeyRetry(ctx, admits, QStringLiteral("AdmitID"), key, conflicts, kAdmitGiveUp,
                           QStringLiteral("AddInfantServiceStay")))
        return;
    Audit_Target(ctx, admits, kAdmits, target, QStringLiteral("insmrg"));

    Recordset info;
    openOn(info, adLockOptimistic, 
        QStringLiteral("select * from DischargeInformation where OrgID = $1 and AdmitID = $2"),
        {gOrgID, sourceAdmit["AdmitID"].Value()});
    if (!info.eof()) {
        info["AdmitID"] = key;
        info["PatientID"] = target;
        Audit_Target(ctx, info, kDischargeInfo, target, QStringLiteral("insmrg"));
        info.Update();
        const QDateTime admitted(admits["AdmitDate"].toDateTime().date(), admits["AdmitTime"].toDateTime().time());
        ctx.WriteReportLine(kInfoLabel,
                            QStringLiteral("Source Discharge Information record copied from source to target for "
                                           "admit starting ") +
                                admitted.toString(QStringLiteral("MM/dd/yyyy HH:mm")));
    }

    Recordset sourceDischarge;
    openOn(sourceDischarge, adLockReadOnly, 
        QStringLiteral("select * from InfantDischarges where OrgID = $1 and AdmitID = $2 and PatientID = $3"),
        {gOrgID, admitID, patientID});
    if (!sourceDischarge.eof()) {
        Recordset& discharges = emptyNamedSet(kDischarges);
        discharges.AddNew();
        copyColumns(discharges, sourceDischarge, {{QStringLiteral("admitid"), key}, {QStringLiteral("patientid"), target}});
        discharges.Update();
        Audit_Target(ctx, discharges, kDischarges, target, QStringLiteral("insmrg"));
        discharges.Close();
    }

    Recordset depts;
    openOn(depts, adLockReadOnly, kDeptStaysWithName + QStringLiteral("and InfantDepartmentStays.AdmitID = $3"),
                                   {gOrgID, patientID, admitID});
    if (depts.eof()) {
        ctx.MergeAborted = true;
        return;
    }
    for (; !depts.eof(); depts.MoveNext()) {
        std::int32_t deptKey = GetNewID(kDeptStays, QStringLiteral("InfantDepartmentStayID"));
        Recordset& added = emptyNamedSet(kDeptStays);
        added.AddNew();
        copyColumns(added, depts, {{QStringLiteral("admitid"), key}, {QStringLiteral("patientid"), target}});
        ctx.WriteReportLine(kStayLabel, QStringLiteral("Source department stay copied to target patient ") +
                                            depts["DeptName"].toString() + u' ' + deptPeriod(depts));
        if (!storeWithKeyRetry(ctx, added, QStringLiteral("InfantDepartmentStayID"), deptKey, conflicts,
                               kDeptStayGiveUp, QStringLiteral("AddInfantServiceStay")))
            return;
        Audit_Target(ctx, added, kDeptStays, target, QStringLiteral("insmrg"));
    }
    admits.Close();
    DE1().rs(kDeptStays).Close();
}

// Columns of discharge information that are keys or stamps, not values to report (lower case).
const std::set<QString> kInfoColumnsNotListed{
    QStringLiteral("updatedby"),     QStringLiteral("updatedon"),           QStringLiteral("verifiedby"),
    QStringLiteral("verifiedon"),    QStringLiteral("orgid"),               QStringLiteral("patientid"),
    QStringLiteral("motherid"),      QStringLiteral("pregnancyid"),         QStringLiteral("fetusid"),
    QStringLiteral("admitid"),       QStringLiteral("reminderid"),          QStringLiteral("infantbloodscreenid"),
    QStringLiteral("drugscreenid"),  QStringLiteral("reminderidgenerated"), QStringLiteral("reminderidfullfilled"),
    QStringLiteral("taskid")};

void deleteSourceRows(MergeContext& ctx) {
    struct Walk {
        QString table, order;
    };
    for (const Walk& walk : {Walk{kDeptStays, QStringLiteral("dbo.CombineDateTime(DateStarted, TimeStarted)")},
                             Walk{kAdmits, QStringLiteral("dbo.CombineDateTime(AdmitDate, AdmitTime)")},
                             Walk{kDischarges, QStringLiteral("dbo.CombineDateTime(DischargeDate, DischargeTime)")}}) {
        Recordset& rows = ctx.Open(ctx.rsWork,
                                   QStringLiteral("select * from ") + walk.table +
                                       QStringLiteral(" where OrgID = $1 and PatientID = $2 order by ") + walk.order,
                                   {gOrgID, ctx.SourcePatientID});
        for (; !rows.eof(); rows.MoveNext()) {
            Audit_Delete(ctx, rows, walk.table, ctx.SourcePatientID);
            DE1().CNN1.Execute(QStringLiteral("delete from ") + walk.table +
                                   QStringLiteral(" where OrgID = $1 and PatientID = $2 and AdmitID = $3"),
                               {gOrgID, rows["PatientID"].Value(), rows["AdmitID"].Value()});
        }
    }
}

void reportAndDeleteDischargeInformation(MergeContext& ctx) {
    Recordset& rows = ctx.Open(ctx.rsWork, QStringLiteral("select * from DischargeInformation where OrgID = $1 and PatientID = $2"),
                               {gOrgID, ctx.SourcePatientID});
    for (; !rows.eof(); rows.MoveNext()) {
        QString list;
        for (int i = 0; i < rows.FieldCount(); ++i) {
            Field f = rows.field(i);
            const QString name = f.Name();
            if (kInfoColumnsNotListed.count(name.toLower())) continue;
            const QString shown = f.isNull() || VbText(f.Value()).trimmed().isEmpty() ? QStringLiteral("blank")
                                                                                      : VbText(f.Value());
            if (shown == QLatin1String("blank")) continue;
            if (!list.isEmpty()) list += QStringLiteral(";  ");
            list += name.toUpper() + QStringLiteral(": source=") + shown;
        }
        if (!list.isEmpty())
            ctx.WriteReportLine(QStringLiteral("DISCHARGE INFO:"),
                                QStringLiteral("Source discharge information record was not copied because the source "
                                               "admit data was not copied.  Following are the values that were not "
                                               "copied: ") +
                                    list + QStringLiteral(". "));
        Audit_Delete(ctx, rows, kDischargeInfo, ctx.SourcePatientID);
        DE1().CNN1.Execute(QStringLiteral("delete from DischargeInformation where OrgID = $1 and AdmitID = $2"),
                           {gOrgID, rows["AdmitID"].Value()});
    }
}

} // namespace

void AddInfantServiceStay(MergeContext& ctx, double admitID, std::int32_t patientID) {
    try {
        addInfantServiceStay(ctx, admitID, patientID);
    } catch (const MergeStepStopped&) {
        throw;
    } catch (...) {
        ctx.StepFailed(QStringLiteral("AddInfantServiceStay"));
    }
}

void ProcessMergeInfantServiceStay(MergeContext& ctx) {
    ctx.BeginStep(QStringLiteral("Processing service stays..."));

    Recordset& source = ctx.Open(ctx.rsWork, kStaysOfPatient, {gOrgID, ctx.SourcePatientID});
    ctx.SourceStaysCache = CopyRecordset(source, QString());
    const bool sourceEmpty = source.eof();
    if (sourceEmpty)
        ctx.WriteReportLine(kStayLabel, QStringLiteral("No source service stays "));
    else if (!listStays(ctx, source, ctx.SourcePatientID, kPreSource))
        return;

    Recordset& target = ctx.Open(ctx.rsTargetWork, kStaysOfPatient, {gOrgID, ctx.TargetPatientID});
    const bool targetEmpty = target.eof();
    if (targetEmpty)
        ctx.WriteReportLine(kStayLabel,
                            QStringLiteral("No target service stays, copy source service stays to target. "));
    else if (!listStays(ctx, target, ctx.TargetPatientID, kPreTarget))
        return;

    if (sourceEmpty) return;

    if (!targetEmpty) {
        // Placing source stays among the target's own is not built in this version:
        // the run stops rather than leave the source's stays half merged.
        ctx.MergeAborted = true;
        ctx.WriteReportLine(kStayLabel, QStringLiteral("Merging service stays into a target that has service stays "
                                                       "is not available in this version."));
        return;
    }

    for (source.MoveFirst(); !source.eof(); source.MoveNext()) {
        ctx.WriteReportLine(kStayLabel,
                            QStringLiteral("Source service stay copied to target patient ") + source["Timeframe"].toString());
        AddInfantServiceStay(ctx, source["AdmitID"].toDouble(), source["PatientID"].toInt());
        if (ctx.MergeAborted || ctx.MergeRolledBack) return;
    }
    ctx.ForgetStays();
    Recordset after;
    openOn(after, adLockReadOnly, kStaysOfPatient, {gOrgID, ctx.TargetPatientID});
    if (!listStays(ctx, after, ctx.TargetPatientID, kPostTarget)) return;

    if (!ctx.IsReportRun) deleteSourceRows(ctx);
    reportAndDeleteDischargeInformation(ctx);
}

void RegisterMergeStaySteps() {
    RegisterMergeStep(QStringLiteral("ProcessMergeInfantServiceStay"),
                      [](MergeContext& ctx, const QString&) { ProcessMergeInfantServiceStay(ctx); });
}

} // namespace tavrel

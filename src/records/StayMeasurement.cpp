/*
 * Keeps the vitals row tied to an admission in step with that admission's moment and weights.
 * findAdmitMeasurement looks the row up and sorts it into Joined, Own or Elsewhere, and the
 * writing and dropping methods choose their path by that kind and by m.at. A joined row belongs to
 * an earlier measurement, so its former values are kept in AdmitJoinedVitals and put back when the
 * admission leaves it, while an own row is moved or deleted whole. The row edits all go through
 * the shared "Vitals" recordset, so a lookup is finished with before the next one opens.
 */
#include "records/InfantHospitalStay.h"

#include "core/Globals.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordValue.h"
#include "records/StayValues.h"

namespace tavrel {

using namespace stay_values;

namespace {

// Takes organisation, infant and moment, in that order. All columns are fetched because a move
// copies the old row field by field.
const QString kVitalsAt = QStringLiteral("select * from Vitals where OrgID = $1 and PatientID = $2 "
                                         "and dbo.CombineDateTime(DataDate, DataTime) = $3");

bool nothing(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Two missing values count as equal, but a missing value and 0 do not. Numbers are compared as
// doubles, so the text "3.20" equals 3.2.
bool sameNumber(const QVariant& a, const QVariant& b) {
    if (nothing(a) || nothing(b)) return nothing(a) == nothing(b);
    return a.toDouble() == b.toDouble();
}

} // namespace

// The sort puts true before false, so a row at the admit moment beats any other, then a joined
// one, then the earliest. An admission at 10:15:40 is cut to 10:15; with its rows at 09:00 and
// 10:15, the 10:15 row is returned.
QString InfantHospitalStay::AdmitMeasurementQuery() {
    // The admission's own row at its admit moment, which a joined row is only
    // where it stands at that moment; else the earliest row of the admission
    // (one an earlier change of the moment left behind).
    return QStringLiteral(
        "select dbo.CombineDateTime(v.DataDate, v.DataTime) as At, j.AdmitID is not null as Joined, "
        "dbo.CombineDateTime(v.DataDate, v.DataTime) = "
        "date_trunc('minute', dbo.CombineDateTime(a.AdmitDate, a.AdmitTime)) as AtAdmit, v.WorkingWeight "
        "from InfantAdmits a join Vitals v on v.OrgID = a.OrgID and v.PatientID = a.PatientID "
        "left join AdmitJoinedVitals j on j.OrgID = a.OrgID and j.AdmitID = a.AdmitID "
        "and j.DataDate = v.DataDate and j.DataTime = v.DataTime "
        "and dbo.CombineDateTime(j.DataDate, j.DataTime) = "
        "date_trunc('minute', dbo.CombineDateTime(a.AdmitDate, a.AdmitTime)) "
        "where a.OrgID = $1 and a.AdmitID = $2 and (j.AdmitID is not null or v.AdmitID = a.AdmitID) "
        "order by 3 desc, 2 desc, 1 limit 1");
}

// Joined is tested first because a joined row also stands at the admit moment, so the AtAdmit
// column is true for it as well. Without a row the result stays as constructed.
InfantHospitalStay::AdmitMeasurement InfantHospitalStay::findAdmitMeasurement(const QVariant& admitID) {
    const PgResult found = DE1().CNN1.exec(AdmitMeasurementQuery(), {gOrgID, admitID});
    AdmitMeasurement m;
    if (found.rows() == 0) return m;
    m.at = found.value(0, 0).toDateTime();
    m.kind = found.value(0, 1).toBool()   ? AdmitMeasurement::Joined
             : found.value(0, 2).toBool() ? AdmitMeasurement::Own
                                          : AdmitMeasurement::Elsewhere;
    return m;
}

// The admission's own or joined row at this very moment is no obstacle to itself, so it answers
// false before the table is asked. A row of kind Elsewhere gets no such exemption.
bool InfantHospitalStay::measurementStandsAt(const QDateTime& moment, const AdmitMeasurement& m) {
    if ((m.kind == AdmitMeasurement::Joined || m.kind == AdmitMeasurement::Own) && m.at == moment) return false;
    return DE1().CNN1
               .exec(QStringLiteral("select 1 from Vitals where OrgID = $1 and PatientID = $2 "
                                    "and dbo.CombineDateTime(DataDate, DataTime) = $3"),
                     {gOrgID, mInfantID, moment})
               .rows() > 0;
}

QString InfantHospitalStay::measurementTakenText(const QDateTime& moment) {
    return QStringLiteral("A measurement is already recorded at %1.  The admission cannot be moved onto the moment "
                          "of another measurement.")
        .arg(moment.toString(QStringLiteral("MM/dd/yyyy HH:mm")));
}

// Stores the row's present values as the Prior ones, so it has to run while the row is still
// unchanged. The two flags tell leaveJoinedMeasurement which weights to give back, and KeptStamps,
// set true here, tells it that the old stamps can be restored.
void InfantHospitalStay::joinAdmitMeasurement(Recordset& row, const QVariant& admitID, bool writesWeight,
                                              bool writesWorkingWeight) {
    DE1().CNN1.exec(
        QStringLiteral("insert into AdmitJoinedVitals (OrgID, AdmitID, DataDate, DataTime, PriorWeight, "
                       "PriorWorkingWeight, PriorAdmitID, PriorUpdatedBy, PriorUpdatedOn, WroteWeight, "
                       "WroteWorkingWeight, KeptStamps) values ($1, $2, $3, $4, $5::double precision, "
                       "$6::double precision, $7::integer, $8, $9::timestamp(3), $10, $11, true)"),
        {gOrgID, admitID, row["DataDate"].Value(), row["DataTime"].Value(), row["Weight"].Value(),
         row["WorkingWeight"].Value(), row["AdmitID"].Value(), row["UpdatedBy"].Value(), row["UpdatedOn"].Value(),
         writesWeight, writesWorkingWeight});
}

// Deletes the remembered join and reads its values in the same statement, then restores the row.
// The map returned holds the weights the admission had written, and is empty if there was no join
// or the row is gone.
QVariantMap InfantHospitalStay::leaveJoinedMeasurement(const QVariant& admitID, const QDateTime& at) {
    const PgResult joined = DE1().CNN1.exec(
        QStringLiteral("delete from AdmitJoinedVitals where OrgID = $1 and AdmitID = $2 returning PriorWeight, "
                       "PriorWorkingWeight, PriorAdmitID, PriorUpdatedBy, PriorUpdatedOn, WroteWeight, "
                       "WroteWorkingWeight, KeptStamps"),
        {gOrgID, admitID});
    Recordset& row = executeShared(QStringLiteral("Vitals"), kVitalsAt, {gOrgID, mInfantID, at});
    QVariantMap own;
    if (joined.rows() == 0 || row.eof()) return own;
    // What the admission wrote is its own; the row gets back what it held.
    if (joined.value(0, 5).toBool()) {
        // The admission's weight is taken out before the next line overwrites it with the earlier
        // one.
        own.insert(QStringLiteral("Weight"), row["Weight"].Value());
        row["Weight"] = joined.value(0, 0);
    }
    if (joined.value(0, 6).toBool()) {
        own.insert(QStringLiteral("WorkingWeight"), row["WorkingWeight"].Value());
        row["WorkingWeight"] = joined.value(0, 1);
    }
    // The former AdmitID goes back whichever weights were written, so the row no longer points at
    // this admission unless it did before the join.
    row["AdmitID"] = joined.value(0, 2);
    // A join remembered before its stamps were kept is stamped anew.
    const bool stamped = joined.value(0, 7).toBool();
    row["UpdatedBy"] = stamped ? joined.value(0, 3) : QVariant(gUserID);
    row["UpdatedOn"] = stamped ? joined.value(0, 4) : QVariant(GetServerDateTime());
    if (KeepChangeBeyondStamps(row)) {
        // Changes and deletes are audited before they are carried out, here and in the methods
        // below; an insert is audited after its Update.
        auditOwnChange(ChangeAuditTable::Vitals);
        row.Update();
    }
    return own;
}

// Ends in one of four ways: nothing to write, weights changed in place, an existing row at the
// target joined, or a new row added there. The weight counts as typed only when weightChanged is
// set, whereas the working weight is compared each time.
void InfantHospitalStay::writeAdmitMeasurement(const AdmitMeasurement& m, const QDateTime& to, bool moved,
                                               const QVariant& admitID, const QVariant& weight, bool weightChanged,
                                               const QVariant& workingWeight) {
    Connection& cn = DE1().CNN1;
    // A row left behind at another moment is only shown: weights saved as
    // shown write nothing, changed ones go to the admission's own moment.
    if (m.kind == AdmitMeasurement::Elsewhere && !moved) {
        Recordset& shown = executeShared(QStringLiteral("Vitals"), kVitalsAt, {gOrgID, mInfantID, m.at});
        if (!shown.eof() && !(weightChanged && !sameNumber(shown["Weight"].Value(), weight))
            && sameNumber(shown["WorkingWeight"].Value(), workingWeight))
            return;
    }
    // A move to the moment where the row already stands counts as staying, so the row is not
    // deleted and added again.
    const bool staysPut =
        (m.kind == AdmitMeasurement::Joined || m.kind == AdmitMeasurement::Own) && (!moved || m.at == to);
    if (staysPut) {
        // The weights typed are written where they differ, into the row where it stands.
        Recordset& row = executeShared(QStringLiteral("Vitals"), kVitalsAt, {gOrgID, mInfantID, m.at});
        if (row.eof()) return;
        const bool writesWeight = weightChanged && !sameNumber(row["Weight"].Value(), weight);
        const bool writesWorkingWeight = !sameNumber(row["WorkingWeight"].Value(), workingWeight);
        // With no difference the row keeps its stamps and gets no audit entry. For a joined row
        // the flags are combined with "or", so one already true stays true, and the Prior values
        // from the join are left alone.
        if (!writesWeight && !writesWorkingWeight) return;
        // A joined row's weight first written now is remembered as the row's own.
        if (m.kind == AdmitMeasurement::Joined)
            cn.exec(QStringLiteral("update AdmitJoinedVitals set WroteWeight = WroteWeight or $3, "
                                   "WroteWorkingWeight = WroteWorkingWeight or $4 where OrgID = $1 and AdmitID = $2"),
                    {gOrgID, admitID, writesWeight, writesWorkingWeight});
        if (writesWeight) row["Weight"] = weight;
        if (writesWorkingWeight) row["WorkingWeight"] = workingWeight;
        row["UpdatedBy"] = gUserID;
        row["UpdatedOn"] = GetServerDateTime();
        auditOwnChange(ChangeAuditTable::Vitals);
        row.Update();
        return;
    }

    // The measurement moves: a joined row is given back what it held, the
    // admission's own row goes with it whole; one left behind stays.
    QVariantMap carried;
    // Nothing is carried over from a joined row, since its other fields belong to the earlier
    // measurement.
    if (m.kind == AdmitMeasurement::Joined) {
        leaveJoinedMeasurement(admitID, m.at);
    } else if (m.kind == AdmitMeasurement::Own) {
        Recordset& old = executeShared(QStringLiteral("Vitals"), kVitalsAt, {gOrgID, mInfantID, m.at});
        if (!old.eof()) {
            // Every field is copied before the delete, because the new row is filled from this
            // copy.
            for (int i = 0; i < old.FieldCount(); ++i) carried.insert(old.field(i).Name(), old.field(i).Value());
            auditOwnDelete(DeleteAuditTable::Vitals, old);
            old.Delete();
        }
    }

    Recordset& row = executeShared(QStringLiteral("Vitals"), kVitalsAt, {gOrgID, mInfantID, to});
    if (!row.eof()) {
        // Only at the admission's own moment, unmoved: a move onto a
        // measurement is refused before anything is written.
        joinAdmitMeasurement(row, admitID, true, true);
        // The join above has already stored the old values; assigning these first would record the
        // admission's weights as the row's earlier ones.
        row["Weight"] = weight;
        row["WorkingWeight"] = workingWeight;
        row["AdmitID"] = admitID;
        row["UpdatedBy"] = gUserID;
        row["UpdatedOn"] = GetServerDateTime();
        auditOwnChange(ChangeAuditTable::Vitals);
        row.Update();
        return;
    }
    row.AddNew();
    // The carried fields go in first so that the lines below can replace the old moment, AdmitID
    // and stamps: a row moved from 09:00 to 10:15 brings DataTime 09:00 along and then gets 10:15.
    for (auto it = carried.cbegin(); it != carried.cend(); ++it) row[it.key()] = it.value();
    row["OrgID"] = gOrgID;
    row["PatientID"] = mInfantID;
    row["DataDate"] = makeDateTime(to.date());
    row["DataTime"] = storedTime(to.time());
    // A moved row keeps its carried Weight unless a new one was typed. With nothing carried, the
    // weight passed in is written regardless of the flag.
    if (weightChanged || carried.isEmpty()) row["Weight"] = weight;
    row["WorkingWeight"] = workingWeight;
    row["AdmitID"] = admitID;
    row["UpdatedBy"] = valueOrNull(mUpdatedBy);
    row["UpdatedOn"] = GetServerDateTime();
    row.Update();
    Audit_Insert_Or_Delete(row, QStringLiteral("Vitals"), mInfantID, QStringLiteral("ins"), {});
}

// A joined row survives and gets its earlier values back, an own row is deleted, and a row left at
// another moment is not touched.
void InfantHospitalStay::dropAdmitMeasurement(const AdmitMeasurement& m, const QVariant& admitID) {
    if (m.kind == AdmitMeasurement::Joined) {
        leaveJoinedMeasurement(admitID, m.at);
    } else if (m.kind == AdmitMeasurement::Own) {
        Recordset& row = executeShared(QStringLiteral("Vitals"), kVitalsAt, {gOrgID, mInfantID, m.at});
        if (row.eof()) return;
        auditOwnDelete(DeleteAuditTable::Vitals, row);
        row.Delete();
    }
}

} // namespace tavrel

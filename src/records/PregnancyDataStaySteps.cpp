/*
 * Holds the save steps for the birth measurement, the billing data, the latest admission and the
 * pregnancy comments. Each step runs inside runStep, opens its table through a shared record set
 * from DE1(), compares or assigns the object's values, and writes an audit entry around the
 * update. Inserts are audited after Update; changes and deletions are audited before the row is
 * written or removed. Because the record sets are shared by name, opening a table again replaces
 * what an earlier reference to it showed. A refusal does not end a step by itself; the caller's
 * transaction discards whatever the step has written.
 */
#include "records/PregnancyData.h"

#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "core/StoredText.h"
#include "core/modAuditRoutines.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/Recordset.h"
#include "data/VbText.h"
#include "data/modDBFunctions.h"
#include "records/BirthRecordValues.h"
#include "records/RecordValue.h"
#include "records/UnknownPediatrician.h"

namespace tavrel {

namespace {

// The birth weight kept under a join (for the weights the admission wrote
// over it) becomes the one given; a change is stamped and audited.
void rememberJoinedBirthWeight(const QVariant& admitID, const QVariant& birthWeight, std::int32_t patientID,
                               const QString& user) {
    // A record set of its own, so the shared Vitals set that the caller works with is left alone.
    Recordset kept;
    kept.setCursorType(adOpenStatic);
    kept.setLockType(adLockOptimistic);
    kept.setActiveConnection(&DE1().CNN1);
    kept.Open(QStringLiteral("select * from AdmitJoinedVitals where OrgID = $1 and AdmitID = $2"), {gOrgID, admitID});
    // Without a join row for this admission there is no birth weight to remember.
    if (kept.eof()) return;
    // Null is compared before the number, since a null converts to 0 and would otherwise equal a
    // stored zero. Null against 3200 differs, null against null does not, and 3200 against 3200.0
    // does not.
    const auto differs = [&](const char* column) {
        const QVariant stored = kept[column].Value();
        if (stored.isNull() || birthWeight.isNull()) return stored.isNull() != birthWeight.isNull();
        return stored.toDouble() != birthWeight.toDouble();
    };
    bool changed = false;
    for (const auto& [wrote, column] : {std::pair{"WroteWeight", "PriorWeight"},
                                        std::pair{"WroteWorkingWeight", "PriorWorkingWeight"}}) {
        // A prior weight is kept up only where the admission overwrote that column. Where it did
        // not, the Vitals row itself still holds the birth's value and UpdateVitals writes it
        // there.
        if (!kept[wrote].Value().toBool() || !differs(column)) continue;
        kept[column] = birthWeight.isNull() ? QVariant() : QVariant(birthWeight.toDouble());
        changed = true;
    }
    // Returning here keeps the stamps and the audit trail untouched when both weights already
    // agree.
    if (!changed) return;
    kept["PriorUpdatedBy"] = user;
    kept["PriorUpdatedOn"] = GetServerDateTime();
    if (gAuditTrailOn) Audit_Change(kept, QStringLiteral("AdmitJoinedVitals"), patientID, QString(), QString());
    kept.Update();
}

} // namespace

// The birth measurement row: the birth weight at the birth moment, tied to no
// stay. It changes only with the birth moment or the birth weight, and a row
// that moves keeps its other measurements: the birth weight stays the
// infant's first weight.
void PregnancyData::UpdateVitals() {
    runStep(SaveStep::Vitals, QStringLiteral("UpdateVitals"), [this] {
        const auto date = MomentOf(mInfantBirthDate);
        const auto time = MomentOf(mInfantBirthTime);
        // The birth data step has refused a save without them.
        if (!date || !time) raiseError(err::TypeMismatch);
        // Wall-clock moments: a birth in the hour the clocks skip is a moment like any other.
        const QDateTime day = makeDateTime(date->date());
        const QDateTime atMinute = TimeToMinute(*time);
        const QDateTime moment = makeDateTime(day.date(), atMinute.time());

        // The stored moment goes through the same minute conversion as the new one; otherwise
        // seconds in the stored time could make an unchanged birth look moved.
        const std::optional<QDateTime> stored =
            mStoredBirthMoment ? std::optional(makeDateTime(mStoredBirthMoment->date(),
                                                            TimeToMinute(*mStoredBirthMoment).time()))
                               : std::nullopt;
        const auto weight = ColumnValueOf(ColumnKind::Number, mInfantBirthWeight);
        const auto storedWeight = ColumnValueOf(ColumnKind::Number, mStoredBirthWeight);
        // Two nulls count as the same weight. A value that cannot be converted to a number counts
        // as changed, so it goes on to the assignment instead of being passed over.
        const bool sameWeight = weight && storedWeight && weight->isNull() == storedWeight->isNull() &&
                                (weight->isNull() || weight->toDouble() == storedWeight->toDouble());
        // An edit that touches neither moment nor weight leaves the measurement alone. An add
        // always goes on, since its row may not exist yet.
        if (!addMode() && stored && *stored == moment && sameWeight) return;

        const QString vitals = QStringLiteral("Vitals");
        const QString birthRow = QStringLiteral("select * from Vitals where OrgID = $1 and PatientID = $2 and "
                                                "AdmitID = 0 and DataDate = $3 and DataTime = $4");
        // Finds the birth's own row at a moment, which is the one with AdmitID 0. The returned
        // reference is the same shared set on each call, so opening another moment makes an
        // earlier result unusable.
        const auto rowAt = [&](const QDateTime& m) -> Recordset& {
            Recordset& rs = DE1().rs(vitals);
            if (rs.isOpen()) rs.Close();
            executeShared(vitals, birthRow,
                          {gOrgID, mInfantID, makeDateTime(m.date()), TimeToMinute(m)});
            return rs;
        };
        // The birth weight goes into both weight columns, along with fresh stamps. Callers that
        // change an existing row use KeepChangeBeyondStamps afterwards, so new stamps alone do not
        // cause an update.
        const auto weigh = [&](Recordset& rs) {
            using K = ColumnKind;
            AssignColumns(rs, {
                                  {"Weight", K::Number, mInfantBirthWeight},
                                  {"WorkingWeight", K::Number, mInfantBirthWeight},
                                  {"UpdatedBy", K::Text, VbText(mUpdatedBy)},
                                  {"UpdatedOn", K::Moment, GetServerDateTime()},
                              });
        };

        // A birth row an admission joined carries the admission's AdmitID and
        // weights; the birth's own weights under them are kept with the join.
        QVariantMap moved;
        bool left = false;
        if (stored) {
            // Finds an admission of this infant that took over the row at the stored moment. The
            // PriorAdmitID condition limits it to rows that belonged to no stay before the join,
            // which is what marks the birth's own row.
            const PgResult join = DE1().CNN1.exec(
                QStringLiteral("select j.AdmitID, j.WroteWeight, j.WroteWorkingWeight from AdmitJoinedVitals j "
                               "join InfantAdmits a on a.OrgID = j.OrgID and a.AdmitID = j.AdmitID "
                               "where j.OrgID = $1 and a.PatientID = $2 and j.DataDate = $3 and j.DataTime = $4 "
                               "and coalesce(j.PriorAdmitID, 0) = 0"),
                {gOrgID, mInfantID, makeDateTime(stored->date()), TimeToMinute(*stored)});
            Recordset& row = DE1().rs(vitals);
            if (row.isOpen()) row.Close();
            if (join.rows() > 0
                && executeShared(vitals, QStringLiteral("select * from Vitals where OrgID = $1 and PatientID = $2 "
                                                        "and DataDate = $3 and DataTime = $4"),
                                 {gOrgID, mInfantID, makeDateTime(stored->date()), TimeToMinute(*stored)})) {
                const QVariant admitID = join.value(0, 0);
                const bool wroteWeight = join.value(0, 1).toBool();
                const bool wroteWorkingWeight = join.value(0, 2).toBool();
                const QVariant birthWeight = weight ? *weight : mInfantBirthWeight;
                // Only the weight has changed. Say the admission wrote Weight but not
                // WorkingWeight, and the birth weight goes from 3200 to 3250: PriorWeight in the
                // join becomes 3250, WorkingWeight in the row becomes 3250, and the row's Weight
                // keeps the admission's value.
                if (*stored == moment) {
                    // The weights the admission wrote stay; the birth's are remembered,
                    // a change of them audited as any other.
                    rememberJoinedBirthWeight(admitID, birthWeight, mInfantID, VbText(mUpdatedBy));
                    using K = ColumnKind;
                    std::vector<MappedColumn> own;
                    if (!wroteWeight) own.push_back({"Weight", K::Number, mInfantBirthWeight});
                    if (!wroteWorkingWeight) own.push_back({"WorkingWeight", K::Number, mInfantBirthWeight});
                    AssignColumns(row, own);
                    // If the admission wrote both weights, nothing was assigned and no edit is
                    // open; stamping the row then would start one for no reason.
                    if (row.EditMode() != adEditNone) {
                        AssignColumns(row, {{"UpdatedBy", K::Text, VbText(mUpdatedBy)},
                                            {"UpdatedOn", K::Moment, GetServerDateTime()}});
                        if (KeepChangeBeyondStamps(row)) {
                            AuditListChanges(AuditTable::Vitals);
                            row.Update();
                        }
                    }
                    return;
                }
                // The birth moves away from the admission: it takes every
                // value but the weights the admission wrote, which stay.
                for (int i = 0; i < row.FieldCount(); ++i) {
                    const QString name = row.field(i).Name();
                    // The value must be copied before the column is cleared further down, or it
                    // would be lost to the new row.
                    moved.insert(name, row.field(i).Value());
                    bool admissions = false;
                    // The key, stamp and verification columns stay filled in the admission's row,
                    // whatever the birth takes with it.
                    for (const char* column : {"OrgID", "PatientID", "DataDate", "DataTime", "AdmitID", "UpdatedBy",
                                               "UpdatedOn", "VerifiedBy", "VerifiedOn"})
                        admissions = admissions || name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0;
                    // A weight stays behind only if the admission wrote it; otherwise it is the
                    // birth's and is cleared here.
                    if (name.compare(QLatin1String("Weight"), Qt::CaseInsensitive) == 0) admissions = wroteWeight;
                    if (name.compare(QLatin1String("WorkingWeight"), Qt::CaseInsensitive) == 0)
                        admissions = wroteWorkingWeight;
                    if (!admissions) row[name] = QVariant();
                }
                if (KeepChangeBeyondStamps(row)) {
                    AuditListChanges(AuditTable::Vitals);
                    row.Update();
                }
                // The two measurements no longer share a row, so the record of what the join
                // overwrote has no further use.
                DE1().CNN1.exec(QStringLiteral("delete from AdmitJoinedVitals where OrgID = $1 and AdmitID = $2"),
                                {gOrgID, admitID});
                // Marks the move out of the shared row as done, so the plain move below is
                // skipped.
                left = true;
            }
            if (row.isOpen()) row.Close();
        }

        // The measurement taken at the stored moment, to move with the birth.
        if (!left && stored && *stored != moment) {
            Recordset& old = rowAt(*stored);
            if (!old.eof()) {
                for (int i = 0; i < old.FieldCount(); ++i) moved.insert(old.field(i).Name(), old.field(i).Value());
                // Audited while the row still exists, since its values are gone after Delete.
                Audit_Insert_Or_Delete(old, vitals, gCurrentPatientID, QStringLiteral("del"), QString());
                old.Delete();
            }
            old.Close();
        }

        Recordset& rs = rowAt(moment);
        if (!rs.eof()) {
            // The birth measurement moving onto another one would leave its
            // other values nowhere.
            if (!moved.isEmpty()) {
                refuse(SaveStep::Vitals, QStringLiteral("InfantBirthTime"),
                       QStringLiteral("A measurement is already recorded at %1.  The birth date and time cannot be "
                                      "moved onto the moment of another measurement.")
                           .arg(moment.toString(QStringLiteral("MM/dd/yyyy HH:mm"))));
                return;
            }
            // A row outside any stay at the new moment takes the birth weight.
            weigh(rs);
            if (KeepChangeBeyondStamps(rs)) {
                AuditListChanges(AuditTable::Vitals);
                rs.Update();
            }
            return;
        }
        rs.Close();
        // A stay's own row on the birth date holds the day's weight; another
        // row outside a stay does not take the birth measurement's place.
        if (moved.isEmpty() &&
            executeShared(vitals, QStringLiteral("select * from Vitals where PatientID = $1 and OrgID = $2 and "
                                                 "DataDate = $3 and coalesce(AdmitID, 0) <> 0"),
                          {mInfantID, gOrgID, day}))
            return;
        // A stay's measurement at the new moment is not the birth's to take over.
        if (executeShared(vitals, QStringLiteral("select * from Vitals where OrgID = $1 and PatientID = $2 and "
                                                 "DataDate = $3 and DataTime = $4"),
                          {gOrgID, mInfantID, day, atMinute})) {
            refuse(SaveStep::Vitals, QStringLiteral("InfantBirthTime"),
                   QStringLiteral("A measurement is already recorded at %1 during a stay.  The birth date and time "
                                  "cannot be the moment of a stay's measurement.")
                       .arg(moment.toString(QStringLiteral("MM/dd/yyyy HH:mm"))));
            return;
        }
        // The checks above used the same shared set for other queries, so it is opened on the
        // birth query again before the new row is added.
        rowAt(moment);
        rs.AddNew();
        // Carried values go in first because they include the old key, weights and stamps. The
        // assignments that follow overwrite these with the new moment, AdmitID 0 and the current
        // birth weight.
        for (auto it = moved.cbegin(); it != moved.cend(); ++it)
            if (!IsNullValue(it.value())) rs[it.key()] = it.value();
        using K = ColumnKind;
        AssignColumns(rs, {
                              {"OrgID", K::Text, gOrgID},
                              {"PatientID", K::Number, mInfantID},
                              {"DataDate", K::Moment, day},
                              {"DataTime", K::Moment, atMinute},
                              {"AdmitID", K::Number, 0},
                          });
        weigh(rs);
        rs.Update();
        Audit_Insert_Or_Delete(rs, vitals, gCurrentPatientID, QStringLiteral("ins"), QString());
    });
}

// Writes the infant's single billing row, adding it if there is none. Problems with the date and
// the pediatrician are both collected before the step ends, so the user hears of them together.
void PregnancyData::UpdateInfantDataBilling() {
    runStep(SaveStep::InfantDataBilling, QStringLiteral("UpdateInfantDataBilling"), [this] {
        const QString table = QStringLiteral("InfantDataForStandAloneBilling");
        Recordset& rs = DE1().rs(table);
        if (rs.isOpen()) rs.Close();
        // executeShared reports whether a row was found, so its negation means that a new one is
        // needed.
        const bool added = !executeShared(
            table, QStringLiteral("select * from InfantDataForStandAloneBilling where PatientID = $1 and OrgID = $2"),
            {mInfantID, gOrgID});
        // A Billing tab left empty is no billing row: the full form adds none
        // for it (the billing form's own save records the unknown pediatrician).
        const QVariant comments = ColumnValueOf(ColumnKind::Text, mInfantAdmitComments).value_or(QVariant());
        // All three inputs must be empty, with the unknown pediatrician mark counting as empty. A
        // date, a comment or a real doctor ID is enough to create the row, and a superbill save
        // creates it regardless.
        if (added && !mSuperbill && IsBlankValue(mInfantDateTeamReturned) && IsBlankValue(comments) &&
            (IsBlankText(mInfantDoctorIDPediatrician) || IsUnknownPediatrician(mInfantDoctorIDPediatrician))) {
            mInfantDateTeamReturned = NullValue();
            return;
        }
        if (added) {
            rs.AddNew();
            rs["OrgID"] = gOrgID;
            rs["PatientID"] = mInfantID;
        }
        if (IsBlankValue(mInfantDateTeamReturned)) {
            mInfantDateTeamReturned = NullValue();
        } else if (const auto returned = MomentOf(mInfantDateTeamReturned)) {
            rs["DateTeamReturned"] = *returned;
        } else {
            // The step carries on to the remaining fields after this, but the raised flag keeps
            // the row from being committed.
            refuse(SaveStep::InfantDataBilling, QStringLiteral("InfantDateTeamReturned"),
                   QStringLiteral("Date Team Returned is not a valid date."));
        }
        if (IsBlankText(mInfantDoctorIDPediatrician)) {
            rs["DoctorIDPediatrician"] = kUnknownPediatrician;
        } else if (IsUnknownPediatrician(mInfantDoctorIDPediatrician)) {
            // The mark a save without a pediatrician stored is no doctor to look up.
            rs["DoctorIDPediatrician"] = kUnknownPediatrician;
        } else {
            // The ID travels to ValidateDoctorID through this member, which must be set just
            // before the call. A rejected ID yields the two texts joined, such as "Pediatrician ID
            // cannot be found. doctor ID (X) is marked as Inactive."
            mDoctorIDToCheck = mInfantDoctorIDPediatrician;
            ValidateDoctorID(SaveStep::InfantDataBilling, "InfantDoctorIDPediatrician");
            if (!mDoctorIDCheckError.isEmpty())
                refuse(SaveStep::InfantDataBilling, QStringLiteral("InfantDoctorIDPediatrician"),
                       QStringLiteral("Pediatrician ID cannot be found.") + mDoctorIDCheckError);
            rs["DoctorIDPediatrician"] = mInfantDoctorIDPediatrician;
        }
        // Stored comments that differ from the box only in their line breaks stay as written.
        const QVariant storedComments = rs["Comments"].Value();
        // Blank matches blank and nothing else; two filled texts are compared without regard to
        // line breaks. A stored text broken with CR LF and a box text broken with LF count as the
        // same, so no change is written or audited.
        const bool sameComments = IsBlankValue(storedComments)
                                      ? IsBlankValue(comments)
                                      : !IsBlankValue(comments) &&
                                            SameTextButLineBreaks(VbText(storedComments), VbText(comments));
        if (added || !sameComments) rs["Comments"] = comments;
        if (added) {
            rs.Update();
            Audit_Insert_Or_Delete(rs, table, gCurrentPatientID, QString(), QString());
        } else {
            if (gAuditTrailOn) Audit_Change(rs, table, gCurrentPatientID, QString(), QString());
            rs.Update();
        }
    });
}

// Copies the referral and the pediatrician to the infant's latest admission and leaves earlier
// ones as they are. An infant without an admission is no error: the step ends with nothing
// written.
void PregnancyData::UpdateInfantAdmits_Superbill() {
    runStep(SaveStep::InfantAdmits, QStringLiteral("UpdateInfantAdmits_Superbill"), [this] {
        const QString table = QStringLiteral("InfantAdmits");
        Recordset& rs = DE1().rs(table);
        if (rs.isOpen()) rs.Close();
        if (!executeShared(table,
                           QStringLiteral("select * from InfantAdmits where PatientID = $1 and OrgID = $2 "
                                          "order by dbo.CombineDateTime(AdmitDate, AdmitTime) desc nulls last, AdmitID desc"),
                           {mInfantID, gOrgID}))
            return;
        rs.MoveFirst();
        using K = ColumnKind;
        AssignColumns(rs, {
                              {"referredby", K::Text, mInfantReferredBy},
                              {"DoctorIDPediatrician", K::Text, mInfantDoctorIDPediatrician},
                              {"UpdatedBy", K::Text, VbText(mUpdatedBy)},
                              {"UpdatedOn", K::Moment, GetServerDateTime()},
                          });
        // The stamps above are assigned in any case; if nothing else differs, the admission is
        // neither updated nor audited.
        if (!KeepChangeBeyondStamps(rs)) return;
        AuditListChanges(AuditTable::InfantAdmits);
        rs.Update();
    });
}

// Comments belong to the pregnancy, so infants of one pregnancy share them. A new pregnancy always
// gets its row, and an edit writes only a real difference. Adding an infant to a stored pregnancy
// leaves its comments untouched.
void PregnancyData::UpdatePregnancyComments() {
    // Its failures have always been reported under the billing step's name.
    runStep(SaveStep::PregnancyComments, QStringLiteral("UpdateInfantDataBilling"), [this] {
        const QString table = QStringLiteral("PregnancyComments");
        bool write = gNewPregnancy;
        if (!write && !addMode()) {
            // An edit keeps its comments also where the pregnancy had none yet.
            Recordset& stored = openPregnancyRow(table);
            // With no stored row, only non-blank comments are worth one; with a stored row,
            // clearing the box also counts as a difference and is written.
            write = stored.eof() ? !IsBlankValue(mBirthHistoryComments)
                                 : EditedColumnsDiffer(stored, {{"BirthHistoryComments", ColumnKind::Text,
                                                                 mBirthHistoryComments}});
            stored.Close();
        }
        if (!write) {
            // An added infant joining a stored pregnancy changes no comments, but the audit still
            // records that the existing row now applies to this infant as well.
            if (addMode()) Audit_Assignment_As_Mother_Pregnancy_Insert(table, static_cast<std::int32_t>(gCurrentPregnancyID));
            return;
        }
        Recordset& rs = DE1().rs(table);
        if (rs.isOpen()) rs.Close();
        if (!executeShared(table, QStringLiteral("select * from PregnancyComments where PregnancyID = $1 and OrgID = $2"),
                           {KeyValue(gCurrentPregnancyID), gOrgID})) {
            // The keys are set only on a new row; an existing one keeps the pregnancy and mother
            // it was stored with.
            rs.AddNew();
            rs["OrgID"] = gOrgID;
            rs["PregnancyID"] = KeyValue(gCurrentPregnancyID);
            rs["MotherID"] = gCurrentMotherID;
        }
        using K = ColumnKind;
        AssignColumns(rs, {
                              {"UpdatedBy", K::Text, VbText(mUpdatedBy)},
                              {"UpdatedOn", K::Moment, GetServerDateTime()},
                              {"BirthHistoryComments", K::Text, mBirthHistoryComments},
                          });
        // The first comments of a stored pregnancy are an insert too.
        if (addMode() || rs.EditMode() == adEditAdd) {
            rs.Update();
            Audit_Insert_Or_Delete(rs, table, gCurrentPatientID, QString(), QString());
        } else if (KeepChangeBeyondStamps(rs)) {
            // Each infant of the pregnancy gets the change in its own audit trail: an edit made
            // from one twin's record is also listed under the other twin.
            auditSharedChange(AuditTable::PregnancyComments, "PregnancyID", rs["PregnancyID"].Value());
            rs.Update();
        }
    });
}

} // namespace tavrel

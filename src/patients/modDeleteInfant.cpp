#include "patients/modDeleteInfant.h"

#include "core/AccessLevels.h"
#include "core/ChartEntries.h"
#include "data/DE1.h"
#include "data/ReferenceWords.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "data/Recordset.h"
#include "core/modAuditRoutines.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"
#include "core/BoxesAsRead.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <span>

namespace tavrel {

namespace {

// A table whose rows of the site and one id are removed with their audit rows.
struct DeleteInfantStep {
    const char* table;
    const char* idColumn;
};

// Each table is fixed here, never taken from data, so it may go into the statement text.
// The database keeps every reference: a row goes before the row it names
// (the infant after its rows, its fetus after it).
constexpr DeleteInfantStep kInfantOwnRows[] = {
    {"InfantLiveBirths", "PatientID"},
    {"Vitals", "PatientID"},
    {"InfantAdmitResuscitations", "PatientID"},
    {"DemographicDataVerifications", "PatientID"},
    {"InfantDataForStandAloneBilling", "PatientID"},
    {"Infants", "PatientID"},
    {"Fetuses", "FetusID"},
};

constexpr DeleteInfantStep kInfantRecordRows[] = {
    {"NewBallard", "PatientID"},
    {"InfantRaces", "PatientID"},
    {"MedicationAllergies", "PatientID"},
    {"PatientAccessLog", "PatientID"},
    {"PatientDataForDate", "PatientID"},
    {"FamilyHealthHistory", "PatientID"},
    {"SignoutSheetComments", "PatientID"},
};

constexpr const char* kPregnancyTables[] = {
    "PregnancyMotherDemog", "PregnancyDeliveryStatistics", "PregnancyComments", "InfMaternalComps",
    "InfMaternalMeds",      "InfMaternalRisks",            "InfMaternalScreens", "Pregnancies",
};

// The staged inbound lab rows go for every organisation and leave no audit row.
constexpr const char* kStagedLabTables[] = {"LabData", "LabDataSupplemental"};

struct DeleteInfantRefusal {
    const char* table;
    const char* extraCondition;
    const char* message;
};

constexpr DeleteInfantRefusal kDeleteInfantChecks[] = {
    {"Bills", " and DeletedBy is null", "Delete cannot proceed because bills exist for this patient."},
    {"InfantProblems", "", "Delete cannot proceed because diagnoses exist for this patient."},
    {"InfantProcedures", "", "Delete cannot proceed because procedures exist for this patient."},
};

void prepareDeleteInfantRecordset(Recordset& rs) {
    rs.setActiveConnection(&DE1().CNN1);
    rs.setCursorType(adOpenStatic);
    rs.setLockType(adLockOptimistic);
}

// True when the statement finds a row.
bool deleteInfantFinds(Recordset& check, const QString& sql, const QVariantList& values) {
    if (check.isOpen()) check.Close();
    check.Open(sql, values);
    const bool found = !check.eof();
    check.Close();
    return found;
}

const QString kInfantGoneText =
    QStringLiteral("The infant is no longer on the database: another workstation deleted it.");

// The ReservedIDs text of an identity value: empty text is stored as Null.
QVariant reservedText(const QVariant& value) {
    const QString text = NullToString(value);
    return text.isEmpty() ? QVariant() : QVariant(text);
}

void deleteAuditedStep(Recordset& rs, const char* table, const char* idColumn, const QVariant& id) {
    rs.setSource(QStringLiteral("select * from %1 where OrgID = $1 and %2 = $2")
                     .arg(QLatin1String(table), QLatin1String(idColumn)));
    Delete_Audited_Rows(rs, QString::fromLatin1(table), {gOrgID, id}, gCurrentPatientID);
}

[[noreturn]] void raiseChangedElsewhere(const QString& text) {
    throw RuntimeError(dberr::ChangedElsewhere, text, QStringLiteral("imgDelete_Click"));
}

// Holds the infant's row for its delete, then its mother's and pregnancy's
// rows as every writer of the birth record holds them (a twin entered onto
// them meanwhile is stored first, or waits and finds them gone). Raises a
// change made elsewhere when the infant is gone.
void holdInfantForDelete(Connection& cn, std::int32_t patientID) {
    if (cn.exec(QStringLiteral("select 1 from Infants where OrgID = $1 and PatientID = $2 for update"),
                {gOrgID, patientID})
            .rows() == 0) {
        const QString chart = MergedIntoText(cn, gOrgID, patientID);
        raiseChangedElsewhere(chart.isEmpty()
                                  ? kInfantGoneText
                                  : QStringLiteral("The infant has been merged into the chart of %1 at another "
                                                   "workstation.  Nothing was deleted.")
                                        .arg(chart));
    }
    // Held against new rows under them too (a twin, a pregnancy): whatever
    // is added there waits, then finds them kept or gone.
    cn.exec(QStringLiteral("select 1 from Mothers m where m.OrgID = $1 and m.MotherID = "
                           "(select MotherID from Infants where OrgID = $1 and PatientID = $2) for update"),
            {gOrgID, patientID});
    cn.exec(QStringLiteral("select 1 from Pregnancies p where p.OrgID = $1 and p.PregnancyID = "
                           "(select PregnancyID from Infants where OrgID = $1 and PatientID = $2) for update"),
            {gOrgID, patientID});
}

// What the list read (never admitted, no merge made it a target) as it is
// stored now, under the hold: a change made since raises in words.
void checkStillAsListed(Connection& cn, std::int32_t patientID, const QString& listSnapshot) {
    if (cn.exec(QStringLiteral("select 1 from InfantAdmits where OrgID = $1 and PatientID = $2 limit 1"),
                {gOrgID, patientID})
            .rows())
        raiseChangedElsewhere(QStringLiteral("The infant has been admitted at another workstation since the list "
                                             "was read.  Nothing was deleted."));
    // A merge committed before the list's statement read is part of what the
    // user saw, whichever second it began; one the list's snapshot did not
    // see was run since. A merge run before the server kept its transaction
    // (Null) came before any list read since.
    const PgResult merged = cn.exec(
        QStringLiteral("select concat_ws(' ', SourceFirstName, SourceLastName), SourceMRN from MergeHistory "
                       "where OrgID = $1 and TargetPatientID = $2 and MergeRunOn is not null "
                       "and ($3::text is null or (MergeRunXact is not null and "
                       "not pg_visible_in_snapshot(MergeRunXact, $3::text::pg_snapshot))) "
                       "order by MergeRunOn desc limit 1"),
        {gOrgID, patientID, listSnapshot.isEmpty() ? QVariant() : QVariant(listSnapshot)});
    if (merged.rows())
        raiseChangedElsewhere(QStringLiteral("The chart of %1 (MRN %2) has been merged into the infant at another "
                                             "workstation since the list was read.  Nothing was deleted.")
                                  .arg(merged.text(0, 0), merged.text(0, 1)));
}

bool removedWithInfant(const QString& table) {
    for (const std::span<const DeleteInfantStep> rows :
         {std::span<const DeleteInfantStep>(kInfantOwnRows), std::span<const DeleteInfantStep>(kInfantRecordRows)})
        for (const DeleteInfantStep& step : rows)
            if (table.compare(QLatin1String(step.table), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The first refusing check's message, "" when the infant may go. After the
// checks of bills, diagnoses and procedures, every table that holds rows
// under the infant (the database's references say which) is one whose rows
// go with it, or an entry of the chart that refuses the delete; rows in any
// other table are the program's own miss and stop it.
QString deleteRefusal(std::int32_t patientID) {
    Recordset check;
    prepareDeleteInfantRecordset(check);
    for (const DeleteInfantRefusal& refusal : kDeleteInfantChecks) {
        const QString sql = QStringLiteral("select PatientID from %1 where OrgID = $1 and PatientID = $2%2")
                                .arg(QLatin1String(refusal.table), QLatin1String(refusal.extraCondition));
        if (deleteInfantFinds(check, sql, {gOrgID, patientID})) return QString::fromLatin1(refusal.message);
    }
    const PgResult under = DE1().CNN1.exec(QStringLiteral("select dbo.TablesUnder('infants', $1, $2)"),
                                           {gOrgID, patientID});
    QStringList entries;
    for (int row = 0; row < under.rows(); ++row) {
        const QString table = under.text(row, 0);
        if (removedWithInfant(table)) continue;
        if (ChartEntryWords(table).isEmpty())
            throw RuntimeError(dberr::CommandError,
                               QStringLiteral("The infant has rows in %1 that its delete neither checks nor "
                                              "removes.  It was not deleted.")
                                   .arg(table),
                               QStringLiteral("imgDelete_Click"));
        entries << table;
    }
    for (const ChartEntry& entry : ChartEntries())
        if (entries.contains(QString::fromLatin1(entry.table), Qt::CaseInsensitive))
            return QString::fromLatin1(entry.what) +
                   QStringLiteral(" exists for this infant.  Cannot proceed with delete.");
    return {};
}

// The delete in one transaction: the infant held first, then every check
// read again, then the rows. Returns a refusing check's message ("" once
// deleted), with nothing written and the transaction ended.
QString runInfantDelete(std::int32_t patientID, const QString& listSnapshot) {
    Connection& cn = DE1().CNN1;
    Recordset check;
    prepareDeleteInfantRecordset(check);

    TransactionScope transaction(cn, QStringLiteral("infant_delete"));
    holdInfantForDelete(cn, patientID);
    // The infant, its mother and pregnancy are held from here: only the
    // program can leave a row behind.
    const HoldingRoad holding(cn);
    checkStillAsListed(cn, patientID, listSnapshot);
    if (QString refused = deleteRefusal(patientID); !refused.isEmpty()) return refused;

    check.Open(QStringLiteral("select * from Infants where OrgID = $1 and PatientID = $2"), {gOrgID, patientID});
    // An infant without a mother, pregnancy or fetus row has none of those rows to delete.
    const QVariant pregnancyID = check["PregnancyID"].Value();
    const QVariant motherID = check["MotherID"].Value();
    const QVariant fetusID = check["FetusID"].Value();
    const QVariant mrn = reservedText(check["MedicalRecordNumber"].Value());
    const QVariant lastName = reservedText(check["LastName"].Value());
    const QVariant firstName = reservedText(check["FirstName"].Value());
    const QVariant middleName = reservedText(check["MiddleName"].Value());
    const QVariant alternateID = reservedText(check["AlternateID"].Value());
    check.Close();

    const QDateTime moment = GetServerDateTime();
    cn.exec(QStringLiteral("insert into ReservedIDs values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"),
            {reservedText(gOrgID), QStringLiteral("Infants"), QString::number(patientID),
             QStringLiteral("Infant Deleted by User "), reservedText(gUserID), moment, mrn, lastName, firstName,
             middleName, alternateID});

    Recordset rows;
    prepareDeleteInfantRecordset(rows);
    for (const char* table : kStagedLabTables)
        cn.exec(QStringLiteral("delete from %1 where PatientID = $1").arg(QLatin1String(table)), {patientID});
    // The infant's classifications name it by its number; the database
    // keeps them from outliving it, so they go before the infant.
    rows.setSource(QStringLiteral("select * from CodeClassifications where CodeType = 'Infants' and CodeValue = $1"));
    Delete_Audited_Rows(rows, QStringLiteral("CodeClassifications"), {QString::number(patientID)}, patientID);
    for (const DeleteInfantStep& step : kInfantRecordRows) deleteAuditedStep(rows, step.table, step.idColumn, patientID);
    for (const DeleteInfantStep& step : kInfantOwnRows) {
        const QVariant id = QLatin1String(step.idColumn) == QLatin1String("FetusID") ? fetusID : QVariant(patientID);
        if (!id.isNull()) deleteAuditedStep(rows, step.table, step.idColumn, id);
    }

    // Twins and triplets share the pregnancy; its rows go with the last of
    // them. The mother goes with the last of her infants and pregnancies:
    // one with another pregnancy keeps it. Both are held, so nothing joins
    // them before the commit.
    if (!pregnancyID.isNull() &&
        !deleteInfantFinds(check, QStringLiteral("select PatientID from Infants where OrgID = $1 and PregnancyID = $2"),
                           {gOrgID, pregnancyID})) {
        // A fetus of the pregnancy that no infant was entered for goes with it.
        rows.setSource(QStringLiteral("select * from Fetuses f where OrgID = $1 and PregnancyID = $2 and not exists "
                                      "(select 1 from Infants i where i.OrgID = f.OrgID and i.FetusID = f.FetusID)"));
        Delete_Audited_Rows(rows, QStringLiteral("Fetuses"), {gOrgID, pregnancyID}, patientID);
        for (const char* table : kPregnancyTables) deleteAuditedStep(rows, table, "PregnancyID", pregnancyID);
    }
    if (!motherID.isNull() &&
        !deleteInfantFinds(check, QStringLiteral("select PatientID from Infants where OrgID = $1 and MotherID = $2"),
                           {gOrgID, motherID}) &&
        !deleteInfantFinds(check, QStringLiteral("select PregnancyID from Pregnancies where OrgID = $1 and MotherID = $2"),
                           {gOrgID, motherID})) {
        deleteAuditedStep(rows, "Mothers", "MotherID", motherID);
    }
    transaction.commit();
    return {};
}

} // namespace

bool DeleteInfant(const QVariant& patientID, const QString& screenName, const QString& listSnapshot) {
    if (patientID.isNull()) return false;
    gCurrentPatientID = NullToLong(patientID);

    if (GetAccessLevel(kDeleteInfantFeature, false, true, false) < kDeleteInfantLevel) {
        RefuseByLevel(kDeleteInfantFeature);
        return false;
    }
    if (MsgBox(QStringLiteral("Are you sure you want to delete the selected infant? "), vbYesNo | vbDefaultButton2,
               QStringLiteral("Delete Confirmation")) != vbYes)
        return false;

    bool listStale = false;
    RunGuarded(screenName, QStringLiteral("imgDelete_Click"), [&] {
        QString refused;
        try {
            refused = runInfantDelete(gCurrentPatientID, listSnapshot);
        } catch (const RuntimeError& e) {
            // Deleted, admitted or merged elsewhere: the guard tells it, and the list is read again.
            if (e.number() == dberr::ChangedElsewhere) listStale = true;
            throw;
        }
        // Told once the transaction has ended, so no row waits on the message.
        if (!refused.isEmpty()) {
            MsgBox(refused, vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        listStale = true;
    });
    return listStale;
}

} // namespace tavrel

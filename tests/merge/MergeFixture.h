#pragma once
// Two infants of one site, born at the same moment, with one stay each; both
// belong to one mother and pregnancy unless a test gives the source its own.
// The source (101) has a race, a Ballard score and an O2 run.
#include "core/Globals.h"
#include "core/StayLookups.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/RuntimeError.h"
#include "merge/MergeContext.h"
#include "merge/modMergeRun.h"
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QTemporaryDir>
#include <utility>
#include <vector>

namespace tavrel::test {

struct ReportLine {
    QString heading;
    QString message;
    bool operator==(const ReportLine&) const = default;
    friend void PrintTo(const ReportLine& l, std::ostream* os) {
        *os << '[' << l.heading.toStdString() << "] " << l.message.toStdString();
    }
};

class MergeTest : public DbTest {
protected:
    static constexpr int kSource = 101;
    static constexpr int kTarget = 102;

    void SetUp() override {
        DbTest::SetUp();
        FakeInterop::install();
        settings = &installFakeSettings();
        settings->insert(QStringLiteral("AuditTrailInsertOn"), true);
        gOrgID = QStringLiteral("ORG1");
        gUserID = QStringLiteral("merger");
        MergeSourcePatientID = kSource;
        MergeTargetPatientID = kTarget;
        CurrentMergeHistoryID = 7;
        savedSteps = MergeStepRegistry();
        MergeStepRegistry().clear();
        RegisterMergeStepsOfThisVersion();
        // The steps of later versions stand in as steps that change nothing.
        for (const MergeStepCall& call : MergeStepOrder())
            if (!MergeStepRegistry().count(call.procedure) && call.procedure != kNrsUserTablesMarker)
                RegisterMergeStep(call.procedure, [](MergeContext&, const QString&) {});
        RegisterMergeStep(QStringLiteral("ProcessMergeNrsFlowsheets"), [](MergeContext&, const QString&) {});

        execute(QStringLiteral(
            "insert into Infants (OrgID, PatientID, FirstName, LastName, MiddleName, MedicalRecordNumber, MotherID, "
            "PregnancyID, FetusID) values ('ORG1', 101, 'Ann', 'Baker', null, '123', 1, 1, 11), "
            "('ORG1', 102, 'Ann', 'Baker', 'Lee', null, 1, 1, 12)"));
        execute(QStringLiteral("insert into Mothers (OrgID, MotherID, CurrentLastName) values ('ORG1', 1, 'Baker')"));
        execute(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('ORG1', 1, 1)"));
        execute(QStringLiteral("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID) values ('ORG1', 1)"));
        execute(QStringLiteral("insert into PregnancyMotherDemog (OrgID, PregnancyID) values ('ORG1', 1)"));
        execute(QStringLiteral("insert into Fetuses (OrgID, FetusID, PregnancyID, FetusIDWithinMother) values "
                               "('ORG1', 11, 1, 1), ('ORG1', 12, 1, 2)"));
        execute(QStringLiteral(
            "insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime, BirthWeight, BandNumber) values "
            "('ORG1', 101, '2026-11-02', '1899-12-30 08:15', 1250, null), "
            "('ORG1', 102, '2026-11-02', '1899-12-30 08:15', 1250, 'B-2')"));
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                               "('ORG1', 501, 101, '2026-11-02', '1899-12-30 09:00'), "
                               "('ORG1', 502, 102, '2026-11-03', '1899-12-30 10:00')"));
        execute(QStringLiteral("insert into Races (RaceID, RaceName) values ('W', 'White'), ('B', 'Black'), ('A', 'Asian')"));
        execute(QStringLiteral("insert into InfantRaces values ('ORG1', 101, 'W')"));
        execute(QStringLiteral("insert into NewBallard (OrgID, PatientID, AdmitID, DataDate, DataTime) values "
                               "('ORG1', 101, 501, '2026-11-02', '1899-12-30 12:00')"));
        execute(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID, StartDate, "
                               "StartTime, AdmitID) values (900, 'ORG1', 101, '2026-11-02', '1899-12-30 10:00', 501)"));
    }

    void TearDown() override {
        CloseMergeReportConnection();
        MergeStepRegistry() = savedSteps;
        MergeSourcePatientID = MergeTargetPatientID = 0;
        CurrentMergeHistoryID = 0;
        setStatementObserver(DE1().CNN1, {});
        resetInterop();
        DbTest::TearDown();
    }

    // Gives the source a mother and pregnancy of its own (2), with a fetus row.
    void giveSourceOwnMother() {
        execute(QStringLiteral("insert into Mothers (OrgID, MotherID, CurrentLastName) values ('ORG1', 2, 'Baker')"));
        execute(QStringLiteral("insert into Pregnancies (OrgID, PregnancyID, MotherID) values ('ORG1', 2, 2)"));
        execute(QStringLiteral("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID) values ('ORG1', 2)"));
        execute(QStringLiteral("insert into PregnancyMotherDemog (OrgID, PregnancyID) values ('ORG1', 2)"));
        execute(QStringLiteral("update Fetuses set PregnancyID = 2 where FetusID = 11"));
        execute(QStringLiteral("update Infants set MotherID = 2, PregnancyID = 2 where PatientID = 101"));
    }

    // A run as the merge screen starts one: report connection, run moment, the run.
    void run(const QString& mode) {
        OpenMergeReportConnection();
        MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
        ctx.ProgressValue = 0;
        ctx.ProgressMaximum = 81;
        ProcessMerge(ctx, mode);
    }

    // Runs one step inside a transaction of its own as the run control would.
    template <typename Step>
    void runStep(const QString& mode, Step step) {
        OpenMergeReportConnection();
        MergeRunDateTime = makeDateTime(QDate(2026, 12, 1), QTime(9, 30));
        ctx.BeginRun(mode);
        DE1().CNN1.BeginTrans();
        try {
            step(ctx);
        } catch (const MergeStepStopped&) {
        } catch (...) {
            ctx.StepFailed(QStringLiteral("step"));
        }
        if (DE1().CNN1.inTransaction()) DE1().CNN1.CommitTrans();
        CloseMergeReportConnection();
    }

    std::vector<ReportLine> lines(const QString& heading = {}) {
        std::vector<ReportLine> found;
        PgResult r = cn().exec(QStringLiteral("select TableName, MergeMessage from MergeReportRecords "
                                              "where ($1 = '' or TableName = $1) order by MergeReportRecordID"),
                               {heading});
        for (int i = 0; i < r.rows(); ++i) found.push_back({r.value(i, 0).toString(), r.value(i, 1).toString()});
        return found;
    }

    long count(const QString& sql, const QVariantList& values = {}) {
        return scalar(sql, values).toLongLong();
    }

    // Every patient table's rows as one text, to compare before and after a run.
    QString patientData() {
        QString all;
        for (const char* table : {"Infants", "InfantLiveBirths", "Fetuses", "Mothers", "Pregnancies", "PregnancyComments",
                                  "PregnancyDeliveryStatistics", "PregnancyMotherDemog", "InfantRaces",
                                  "InfantAdmitResuscitations", "AdmitData", "ReservedIDs", "InfMaternalScreens",
                                  "InfantDataForStandAloneBilling", "AuditTrail"})
            all += scalar(QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') from %1 t")
                              .arg(QString::fromLatin1(table)))
                       .toString() +
                   u'\n';
        return all;
    }

    MergeContext ctx;
    QHash<QString, QVariant>* settings = nullptr;
    std::map<QString, MergeStep> savedSteps;
};

} // namespace tavrel::test

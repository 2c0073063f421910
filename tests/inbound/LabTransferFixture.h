/*
 * Sets up a database, faked settings and process-wide globals in which one staged lab session can
 * be turned into chart records. A test queues observations with stage, and stageSupplemental where
 * needed, then calls transfer with the same session number to run Process_Lab over them, and reads
 * the outcome through text, count and errorTexts. The helpers share state through the database and
 * the g variables, so a derived fixture calls this SetUp before it adds rows, and TearDown clears
 * the globals that a transfer could leave behind.
 */
#pragma once
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/modValueRanges.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "inbound/LabTransfer.h"
#include "inbound/LabTransferState.h"
#include "inbound/modPopulate.h"
#include "labs/registerLabs.h"
#include "records/InfantHospitalStay.h"
#include "shell/modCallForms.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tavrel::test {

// A site with one infant (patient 7, MRN "MRN7") in an open stay (70, account
// "ACC70") since 2026-01-01 08:00, the default translations, and staged rows
// added by the tests.
class LabTransferFixture : public DbTest {
public:
    // Public and static, so a constant outside the class can be built from it. Seconds default to
    // zero: at(2026, 3, 1, 10, 5) is 10:05:00.
    static QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
        return makeDateTime(QDate(y, mo, d), QTime(h, mi, s));
    }

protected:
    // These repeat the literal 7 and 70 in the inserts of SetUp, so both places have to change
    // together.
    static constexpr std::int32_t kPatient = 7;
    static constexpr std::int32_t kAdmit = 70;

    // The base class goes first because the inserts further down need its database.
    void SetUp() override {
        DbTest::SetUp();
        interop = &FakeInterop::install();
        interop->accessLevel = 3;
        settings = &installFakeSettings();
        (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        // Every staged result listed and none purged by age (a site without them lists 7 days, purges after 10).
        (*settings)[QStringLiteral("CorvantaLabViewDays")] = QStringLiteral("0");
        (*settings)[QStringLiteral("CorvantaStaleLabDays")] = QStringLiteral("0");
        // Equals the OrgID in the rows inserted below; a different value here would separate the
        // current organization from its own infant.
        gOrgID = QStringLiteral("ORG1");
        gUserID = QStringLiteral("jdoe");
        gDateDelimiter = QStringLiteral("'");
        gRangeChecking = false;
        // A cache filled by an earlier test in the same process would carry its ranges into this
        // one, so it is dropped here and again in TearDown.
        gValueRangesCache.reset();
        gSecurityLevel = 1;
        gSecurityLevel2 = 0;
        registerLabs();
        ResetLabNames();
        // A complete birth record: infant 7 of mother 5, pregnancy 10, fetus 9, born 2025-12-31 23:10:45.
        execute("insert into Mothers (OrgID, MotherID, CurrentFirstName, CurrentLastName, MaidenLastName, DateOfBirth) "
                "values ('ORG1', 5, 'Jane', 'Doe', 'Smith', '1990-01-02')");
        // Parent rows go in before the rows that carry their keys: mother 5, then pregnancy 10,
        // fetus 9, and infant 7, which refers to all three.
        execute("insert into Pregnancies (OrgID, PregnancyID, MotherID, PriorCSection) values ('ORG1', 10, 5, false)");
        execute("insert into PregnancyMotherDemog (OrgID, PregnancyID, MotherInsideCity) values ('ORG1', 10, true)");
        execute("insert into PregnancyDeliveryStatistics (OrgID, PregnancyID, TriedVBAC) values ('ORG1', 10, false)");
        execute("insert into Fetuses (OrgID, FetusID, PregnancyID, FluidClear) values ('ORG1', 9, 10, true)");
        execute("insert into Infants (OrgID, PatientID, MotherID, PregnancyID, FetusID, MedicalRecordNumber, FirstName, "
                "LastName, GenderCodeID, referredby, ShowMonitorsInterface) values ('ORG1', 7, 5, 10, 9, 'MRN7', 'Baby', "
                "'Doe', 'F', 'P', false)");
        // A time of day is stored as a timestamp on the zero date 1899-12-30, with the real day in
        // its own column. A birth on 2025-12-31 at 23:10:45 therefore fills BirthDate and
        // BirthTime separately.
        execute("insert into InfantLiveBirths (OrgID, PatientID, PregnancyID, BirthDate, BirthTime, BirthOrder) values "
                "('ORG1', 7, 10, '2025-12-31', '1899-12-30 23:10:45', 1)");
        execute("insert into PregnancyComments (OrgID, PregnancyID, MotherID) values ('ORG1', 10, 5)");
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, AccountNumber) "
                               "values ('ORG1', 70, 7, '2026-01-01', '1899-12-30 08:00', 'ACC70')"));
    }

    // Screens are unloaded before the globals are cleared, and the base class comes last. The
    // active flag is cleared again here because transfer lowers it on a normal return and on
    // ProgramEnded, but not on other exceptions.
    void TearDown() override {
        for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
        gLabTransferActive = false;
        gInfantHospitalStay.reset();
        gLabComments.reset();
        gRangeChecking = false;
        gValueRangesCache.reset();
        DbTest::TearDown();
    }

    // Stages one observation; rows are received in the order they are staged.
    int stage(const QString& session, const QString& labType, const QString& labTable, const QVariant& result,
              const QDateTime& moment, const QVariant& reviewed = 1, const QVariant& comments = {},
              const QString& mrn = QStringLiteral("MRN7")) {
        // The moment is split into a day and a time on the zero date. The receive time adds one
        // second for each row already in LabData, so the first row in an empty table gets 12:00:00
        // and the third 12:00:02. Rows of one session share a control ID, MSG-T1 for session T1.
        // The returned key identifies the row.
        return scalar(QStringLiteral("insert into LabData (SessionNum, LabType, LabTable, Result, LabDate, LabTime, "
                                     "MedRecID, HospitalID, Reviewed, Comments, MessageControlID, DateTimeReceived) "
                                     "values ($1, $2, $3, $4, $5, $6, $7, 'ACC70', $8, $9, $10, "
                                     "'2026-03-01 12:00'::timestamp + (select count(*) from LabData) * interval "
                                     "'1 second') returning LabDataID"),
                      {session, labType, labTable, result, makeDateTime(moment.date()), timeOnZeroDate(moment.time()),
                       mrn, reviewed, comments, QStringLiteral("MSG-") + session})
            .toInt();
    }
    void stageSupplemental(const QString& session, int reviewed = 1) {
        execute(QStringLiteral("insert into LabDataSupplemental (SessionNum, Reviewed) values ($1, $2)"),
                {session, reviewed});
    }

    // A transfer as the transfer screen starts it.
    void transfer(const QString& session, const QString& specType, const QDateTime& moment, int maxReviewed = 1,
                  bool matchOnMRN = true, const QString& key = QStringLiteral("MRN7")) {
        // The moment is split just as in stage, so one QDateTime given to both yields equal day
        // and time values.
        gLabTransferActive = true;
        try {
            Process_Lab(session, specType, makeDateTime(moment.date()), timeOnZeroDate(moment.time()), key, matchOnMRN,
                        maxReviewed);
        } catch (const ProgramEnded&) {
            gLabTransferActive = false;
            // Says what ended the program when a test did not expect it.
            std::fprintf(stderr, "Program ended: %s (%s %s)\n", qPrintable(gErrDescription), qPrintable(gErrModule),
                         qPrintable(gErrProcedure));
            // Rethrown after the flag is lowered, so the test still sees the program end.
            throw;
        }
        gLabTransferActive = false;
    }

    // A null value reads as an empty string here and as 0 in count, so neither can tell null from
    // empty or zero.
    QString text(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toString(); }
    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toInt(); }

    // Boxes with another title are left out, so an empty list does not prove that nothing was
    // shown. Messages add up over several transfers unless the test clears them.
    std::vector<QString> errorTexts() const {
        std::vector<QString> texts;
        for (const ShownMessage& m : scriptedUi().messages)
            if (m.title == QLatin1String("HL7 Processing Error")) texts.push_back(m.text);
        return texts;
    }
    // Tests compare the whole box text, so this prefix has to match the shown one exactly, line
    // breaks included.
    static QString errorBox(const QString& text) {
        return QStringLiteral("An error occurred while processing the HL7 Message:\r\n\r\n") + text;
    }

    // Both point to state held by the fakes and are null until SetUp has run.
    FakeInteropState* interop = nullptr;
    QHash<QString, QVariant>* settings = nullptr;
};

} // namespace tavrel::test

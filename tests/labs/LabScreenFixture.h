#pragma once
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/NamedCommandRows.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/modValueRanges.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "interfaces/LabTransferHistory.h"
#include "labs/LabStayForTests.h"
#include "labs/registerLabs.h"
#include "shell/modCallForms.h"

#include <QDialog>

namespace tavrel::test {

inline QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return makeDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// A patient's stay with lab entries, the logged-in user and a lab interface
// that can drive the lab screens hidden.
class LabScreenFixture : public DbTest {
protected:
    static inline const QString kOrg = QStringLiteral("ORG1");
    static constexpr std::int32_t kPatient = 7;
    static constexpr std::int32_t kAdmit = 70;

    void SetUp() override {
        DbTest::SetUp();
        interop = &FakeInterop::install();
        interop->accessLevel = 3;
        settings = &installFakeSettings();
        (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        gOrgID = kOrg;
        gUserID = QStringLiteral("jdoe");
        gCurrentPatientID = kPatient;
        gCurrentAdmitID = kAdmit;
        gCurrentDate = makeDateTime(QDate(2026, 3, 2));
        gCurrentTime = timeOnZeroDate(QTime(9, 15));
        gRangeChecking = false;
        gValueRangesCache.reset();
        registerLabs();
        // The infant the entries are of: a lab save holds its row.
        execute("insert into Infants (OrgID, PatientID) values ('ORG1', 7)");
        // Its admission: a lab save holds that row too.
        execute("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                "('ORG1', 70, 7, '2026-01-01', '1899-12-30 08:00')");
        // An admission well before every entry, and no known birth moment.
        loadLabStayForTests(at(2026, 1, 1, 8, 0), QDateTime());
    }

    void TearDown() override {
        for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
        for (const char* name : {"frmBili", "frmCBC", "frmLFT"}) UnregisterScreen(QString::fromLatin1(name));
        setLabTransferHistoryViewer({});
        releaseLabStayForTests();
        gLabTransferActive = false;
        gInterfaceErrorFlag = false;
        gInterfaceErrorText.clear();
        gRangeChecking = false;
        gValueRangesCache.reset();
        DbTest::TearDown();
    }

    // A stored row of the table at the moment of the current stay; values as column/value pairs.
    void addRow(const QString& table, const QDateTime& moment, const QList<QPair<QString, QVariant>>& values = {},
                std::int32_t admit = kAdmit) {
        QString columns = QStringLiteral("OrgID, PatientID, AdmitID, DataDate, DataTime");
        QString params = QStringLiteral("$1, $2, $3, $4, $5");
        storeAdmission(cn(), kOrg, admit, kPatient);   // another stay of the infant when asked
        QVariantList bound{kOrg, kPatient, admit, makeDateTime(moment.date()), timeOnZeroDate(moment.time())};
        for (const auto& [name, value] : values) {
            columns += QStringLiteral(", ") + name;
            bound << value;
            params += QStringLiteral(", $%1").arg(bound.size());
        }
        execute(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns, params), bound);
    }

    // The stay's entries as the dispatcher prepares them for a shown screen, on the latest.
    void prepareEntries(const QString& command) {
        Recordset& rs = openNamedCommand(
            command,
            QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 and AdmitID = $3 "
                           "order by dbo.CombineDateTime(DataDate, DataTime)")
                .arg(command),
            {kOrg, kPatient, kAdmit});
        if (!(rs.bof() && rs.eof())) rs.MoveLast();
    }

    // A screen a user opened, with the given levels.
    template <typename Screen>
    std::unique_ptr<Screen> openForUser(const QString& command, int level, int level2) {
        gSecurityLevel = level;
        gSecurityLevel2 = level2;
        prepareEntries(command);
        auto screen = std::make_unique<Screen>();
        screen->Form_Load();
        return screen;
    }

    // Starts a lab transfer (its levels and transaction) and has the dispatcher start the screen hidden.
    template <typename Screen>
    Screen* startHidden(const QString& formName, const QString& mode = {}, const QDateTime& moment = zeroDateTime()) {
        if (!gLabTransferActive) {
            gLabTransferActive = true;
            gSecurityLevel = gSecurityLevel2 = 4;
            cn().BeginTrans();
        }
        Call_Form(formName, true, mode, moment);
        return dynamic_cast<Screen*>(LoadedLabScreen(formName));
    }

    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toInt(); }
    long rows(const QString& table) { return count(QStringLiteral("select count(*) from %1").arg(table)); }
    long auditRows(const QString& table, const QString& type) {
        return count(QStringLiteral("select count(*) from AuditTrail where TableName = $1 and UpdateType = $2"),
                     {table, type});
    }

    FakeInteropState* interop = nullptr;
    QHash<QString, QVariant>* settings = nullptr;
};

} // namespace tavrel::test

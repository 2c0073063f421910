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
#include "labs/DataMomentBox.h"
#include "labs/LabEntryScreen.h"
#include "labs/LabStayForTests.h"
#include "labs/registerLabs.h"
#include "shell/modCallForms.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>

namespace tavrel::test {

inline QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return makeDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// A lab entry screen over its table: the site, patient and stay of the tests,
// stored entries, the screen opened for a user or started hidden by the lab
// interface, and what was written.
template <typename Screen>
class LabTableFixture : public DbTest {
protected:
    LabTableFixture(const char* formName, const char* table) : mForm(formName), mTable(table) {}

    static constexpr std::int32_t kPatient = 7;
    static constexpr std::int32_t kAdmit = 70;

    void SetUp() override {
        DbTest::SetUp();
        interop = &FakeInterop::install();
        interop->accessLevel = 3;
        settings = &installFakeSettings();
        (*settings)[QStringLiteral("AuditTrailInsertOn")] = QStringLiteral("True");
        gOrgID = QStringLiteral("ORG1");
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
        loadLabStayForTests(at(2026, 1, 1, 8, 0), QDateTime());
    }

    void TearDown() override {
        for (const QString& name : LoadedLabScreenNames()) UnloadLabScreen(name);
        for (const char* name : {"frmCBC", "frmBloodGas", "frmNeoProfile", "frmUrinalysis"})
            UnregisterScreen(QString::fromLatin1(name));
        setLabTransferHistoryViewer({});
        releaseLabStayForTests();
        gLabTransferActive = false;
        gRangeChecking = false;
        gValueRangesCache.reset();
        DbTest::TearDown();
    }

    // A stored entry of this stay; values as column/value pairs.
    void addEntry(const QDateTime& moment, const QList<QPair<QString, QVariant>>& values = {}) {
        QString columns = QStringLiteral("OrgID, PatientID, AdmitID, DataDate, DataTime");
        QString params = QStringLiteral("$1, $2, $3, $4, $5");
        QVariantList bound{gOrgID, kPatient, kAdmit, makeDateTime(moment.date()), timeOnZeroDate(moment.time())};
        for (const auto& [name, value] : values) {
            columns += QStringLiteral(", ") + name;
            bound << value;
            params += QStringLiteral(", $%1").arg(bound.size());
        }
        execute(QStringLiteral("insert into %1 (%2) values (%3)").arg(QLatin1String(mTable), columns, params), bound);
    }

    // Runs the DE1 command on the statement, as the dispatcher does before it shows a screen.
    static void runCommand(const QString& command, const QString& sql, const QVariantList& values = {}) {
        DE1().Commands(command).CommandText = sql;
        openNamedCommand(command, sql, values);
    }

    // The stay's entries as the dispatcher prepares them for a shown screen, on the latest.
    void prepareEntries() {
        const QString current =
            mTable == QLatin1String("NrsBloodGases") ? QStringLiteral(" and Revised = 0") : QString();
        runCommand(QString::fromLatin1(mTable),
                   QStringLiteral("select * from %1 where OrgID = $1 and PatientID = $2 and AdmitID = $3%2 "
                                  "order by dbo.CombineDateTime(DataDate, DataTime)")
                       .arg(QLatin1String(mTable), current),
                   {gOrgID, kPatient, kAdmit});
        Recordset& rs = DE1().rs(QString::fromLatin1(mTable));
        if (!(rs.bof() && rs.eof())) rs.MoveLast();
    }

    // A screen a user opened (view mode), with the given levels.
    std::unique_ptr<Screen> openForUser(int level = 3, int level2 = 4) {
        gSecurityLevel = level;
        gSecurityLevel2 = level2;
        prepareEntries();
        auto screen = std::make_unique<Screen>();
        screen->Form_Load();
        return screen;
    }

    // Starts a lab transfer (its levels and transaction) and has the dispatcher start the screen hidden.
    Screen* startHidden(const QString& mode = {}, const QDateTime& moment = zeroDateTime()) {
        if (!gLabTransferActive) {
            gLabTransferActive = true;
            gSecurityLevel = gSecurityLevel2 = 4;
            cn().BeginTrans();
        }
        Call_Form(QString::fromLatin1(mForm), true, mode, moment);
        return dynamic_cast<Screen*>(LoadedLabScreen(QString::fromLatin1(mForm)));
    }

    void endTransfer() {
        if (cn().inTransaction()) cn().CommitTrans();
        gLabTransferActive = false;
    }

    // Places a value into the control bound to the column, as the lab interface does.
    static void setByColumn(Screen& screen, const QString& column, const QVariant& value) {
        QWidget* control = FindBoundControl(&screen, column);
        ASSERT_NE(control, nullptr) << column.toStdString();
        if (auto* moment = dynamic_cast<DataMomentBox*>(control)) moment->setValue(value);
        else if (auto* box = dynamic_cast<DataTextBox*>(control)) box->setText(value.toString());
        else if (auto* combo = dynamic_cast<DataCombo*>(control)) combo->setBoundText(value);
    }

    long count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toInt(); }
    long entries() { return count(QStringLiteral("select count(*) from %1").arg(QLatin1String(mTable))); }
    QVariant stored(const QString& column) {
        return scalar(QStringLiteral("select %1 from %2").arg(column, QLatin1String(mTable)));
    }
    long auditRows(const QString& type) {
        return count(QStringLiteral("select count(*) from AuditTrail where UpdateType = $1"), {type});
    }

    static QStringList enabledNames(const LabEntryScreen& s) {
        QStringList names;
        for (QPushButton* b : {s.cmdAdd, s.cmdEdit, s.cmdDelete, s.cmdApply, s.cmdOK, s.cmdCancelAndStay,
                               s.cmdPrevious, s.cmdNext, s.cmdLabText})
            if (b->isEnabled()) names << b->objectName();
        return names;
    }

    // Shows the screen at a readable size, saves its picture and checks it was written.
    void screenshot(Screen& screen, const QString& file) {
        screen.resize(760, 440);
        screen.show();
        QCoreApplication::processEvents();
        const QPixmap shot = screen.grab();
        ASSERT_FALSE(shot.isNull());
        const QDir folder(QCoreApplication::applicationDirPath());
        ASSERT_TRUE(folder.mkpath(QStringLiteral("screenshots")));
        const QString path = folder.filePath(QStringLiteral("screenshots/") + file);
        ASSERT_TRUE(shot.save(path, "PNG"));
        EXPECT_EQ(QImage(path).size(), shot.size());
    }

    FakeInteropState* interop = nullptr;
    QHash<QString, QVariant>* settings = nullptr;
    const char* mForm;
    const char* mTable;
};

} // namespace tavrel::test

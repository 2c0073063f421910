/*
 * Builds the setting an extract test runs in and drives the extract screen there. SetUp installs
 * the fakes and resets the globals, the row helpers write straight to the tables, and open()
 * brings up the screen and hands it to the test's action. The outcome is read back through
 * messages(), readFile() or queries. Parent rows go in first: birth() updates the row infant()
 * made, and the database refuses a rule whose extract is not stored.
 */
#pragma once
#include "support/FakeInterop.h"
#include "support/FakeSettings.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/DateTimes.h"
#include "extract/frmDataExtract.h"
#include "extract/registerExtract.h"
#include "shell/modCallForms.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

namespace tavrel::test {

// Site A1, user JD at level 2, copy audits on; infants, stays and extracts
// are written as the clinical screens store them, and the extract file goes
// to a folder of the test's own.
class ExtractTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &FakeInterop::install();
        interop->accessLevel = 2;
        settings = &installFakeSettings();
        (*settings)[QStringLiteral("AuditViewCopyPrint")] = true;
        registerExtract();
        gOrgID = QStringLiteral("A1");
        gUserID = QStringLiteral("JD");
        // Globals outlive a test, and open() and the screens write some of them, so they are set
        // afresh here.
        gNursingFlowsheetEnabled = false;
        gDataExtractID = 0;
        // A fatal failure in SetUp keeps the test body from running without a folder.
        ASSERT_TRUE(folder.isValid());
    }

    QString file(const char* name = "extract.xml") const { return folder.filePath(QString::fromLatin1(name)); }

    // Writes the birth row too, which birth() needs. The time of day is kept apart from the date,
    // as 03:00 on the fixed day 1899-12-30.
    void infant(int id, const char* last, const char* first, const QDate& born = QDate(2026, 3, 1),
                const char* org = "A1") {
        execute(QStringLiteral("insert into Infants (OrgID, PatientID, LastName, FirstName) values ($1, $2, $3, $4)"),
                {QString::fromLatin1(org), id, QString::fromLatin1(last), QString::fromLatin1(first)});
        execute(QStringLiteral("insert into InfantLiveBirths (OrgID, PatientID, BirthDate, BirthTime) values "
                               "($1, $2, $3, $4)"),
                {QString::fromLatin1(org), id, makeDateTime(born), makeDateTime(QDate(1899, 12, 30), QTime(3, 0))});
    }
    // Sets columns of the infant's birth row.
    void birth(int id, const QString& assignments, const QVariantList& values) {
        // The patient is $1, so the caller's placeholders start at $2: one value is set with
        // "Column = $2".
        QVariantList all{id};
        all += values;
        execute(QStringLiteral("update InfantLiveBirths set ") + assignments + QStringLiteral(" where OrgID = 'A1' and "
                                                                                         "PatientID = $1"),
                all);
    }
    // Writes no discharge, so the stay is open until a test adds one. Two sites may use the same
    // admitID.
    void stay(int admitID, int patientID, const QDate& admitted = QDate(2026, 3, 1), const char* org = "A1") {
        execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) values "
                               "($1, $2, $3, $4, $5)"),
                {QString::fromLatin1(org), admitID, patientID, makeDateTime(admitted),
                 makeDateTime(QDate(1899, 12, 30), QTime(8, 0))});
    }
    void extract(int id, const char* name, const QString& path) {
        execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID, ExtractDescription, DefaultFileName) "
                               "values ($1, 'A1', $2, $3)"),
                {id, QString::fromLatin1(name), path});
    }
    // Takes the extract's id before its own, the reverse of rule(); both are ints, so a swap still
    // compiles.
    void point(int extractID, int pointID, const char* code, const char* name, int sort) {
        execute(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, "
                               "DataPointCodeID, AltAbbreviation, SortSeq) values ($1, $2, $3, $4, $5)"),
                {pointID, extractID, QString::fromLatin1(code), QString::fromLatin1(name), sort});
    }
    // An invalid QVariant as point makes a rule that belongs to no data point.
    void rule(int id, int extractID, const char* type, QVariant point, int sort, const char* field, const char* op,
              const char* v1, const char* v2 = "") {
        execute(QStringLiteral("insert into DataExtractRuleParameters (DataExtractRuleParameterID, OrgID, "
                               "DataExtractID, ExtractRuleType, DataExtractDataPointID, SortOrder, MyField, "
                               "MyOperator, Value1, Value2) values ($1, 'A1', $2, $3, $4, $5, $6, $7, $8, $9)"),
                {id, extractID, QString::fromLatin1(type), point, sort, QString::fromLatin1(field),
                 QString::fromLatin1(op), QString::fromLatin1(v1), QString::fromLatin1(v2)});
    }

    // Opens the extract (0: a new one) through the dispatcher and acts on the shown screen.
    void open(std::int32_t key, const std::function<void(frmDataExtract&)>& action) {
        // Call_Form is given no key, so mode and key must stand in the globals before the call.
        gFindMode = key == 0 ? QStringLiteral("add") : QStringLiteral("edit");
        gDataExtractID = key;
        scriptedUi().onShow(QStringLiteral("frmDataExtract"), [action](QDialog& screen) {
            // Casting to a reference throws when another kind of screen is shown, so the action
            // never runs on the wrong one.
            action(dynamic_cast<frmDataExtract&>(screen));
            return int(QDialog::Accepted);
        });
        Call_Form(QStringLiteral("frmDataExtract"), false, {}, zeroDateTime(), QStringLiteral("DataExtract"));
    }

    // The file read back as a document; fails the test when it is not well-formed.
    QDomDocument readFile(const QString& path) {
        QFile f(path);
        // ASSERT_TRUE cannot be used in a function that returns a value; after a failure the
        // reading goes on and the caller gets whatever document resulted.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        QDomDocument doc;
        QString error;
        EXPECT_TRUE(doc.setContent(f.readAll(), &error)) << error.toStdString();
        return doc;
    }

    QStringList messages() const {
        QStringList texts;
        for (const auto& m : scriptedUi().messages) texts << m.text;
        return texts;
    }

    // Both point into state the fakes hold; they are null until SetUp and are not deleted here.
    FakeInteropState* interop = nullptr;
    QHash<QString, QVariant>* settings = nullptr;
    // Removed with its files when the fixture object goes, which is after each test.
    QTemporaryDir folder;
};

} // namespace tavrel::test

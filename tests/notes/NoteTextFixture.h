/*
 * Gives the note text tests a common starting state: a fake interop layer, the globals of a
 * signed-in user, and staff rows for the screens to choose from. SetUp runs the database fixture's
 * own first, and derived fixtures call this one before adding their rows. The helpers then read
 * back what a screen left behind, such as audit rows, message texts or a picture.
 */
#pragma once
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "support/FakeInterop.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace tavrel::test {

// A logged-in user with auditing on, two other staff members to copy from.
class NoteTextTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        interop = &FakeInterop::install();
        // Tests that need a view-only user lower this to 1 before they load the screen.
        interop->accessLevel = 3;
        gUserID = QStringLiteral("JDOE");
        gUserFullName = QStringLiteral("Jane Q Doe");
        gOrgID = QStringLiteral("ORG1");
        gAuditTrailOn = true;
        // Doubled quotes are SQL escapes, so the stored ID is BO'NEIL. The middle names cover a
        // filled, an empty and a NULL value.
        execute("insert into MedicalStaff (MedicalStaffID, FirstName, MiddleName, LastName) values "
                "('JDOE', 'Jane', 'Q', 'Doe'), ('ASMITH', 'Al', '', 'Smith'), ('BO''NEIL', 'Bo', NULL, 'O''Neil')");
    }
    void TearDown() override {
        // Globals outlive a test, so auditing must not stay on for the next one.
        gAuditTrailOn = false;
        DbTest::TearDown();
    }

    long auditRows(const QString& table, const QString& type) {
        return scalar(QStringLiteral("select count(*) from AuditTrail where TableName = $1 and UpdateType = $2"),
                      {table, type})
            .toInt();
    }
    // The column is spliced into the SQL because an identifier can't be bound as a parameter; pass
    // fixed column names. The highest MyKey marks the newest row.
    QString lastAudit(const QString& column, const QString& table) {
        return scalar(QStringLiteral("select %1 from AuditTrail where TableName = $1 order by MyKey desc limit 1")
                          .arg(column),
                      {table})
            .toString();
    }
    std::vector<QString> messageTexts() const {
        std::vector<QString> texts;
        for (const auto& m : scriptedUi().messages) texts.push_back(m.text);
        return texts;
    }
    // Writes the screen's picture under screenshots/ and returns whether it was saved.
    static bool saveShot(QWidget& screen, const QString& name) {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        // This can enlarge the screen but not shrink it: 300 by 500 becomes 640 by 500.
        screen.resize(screen.size().expandedTo(QSize(640, 360)));
        return screen.grab().save(dir + u'/' + name + QStringLiteral(".png"));
    }

    FakeInteropState* interop = nullptr;
};

inline const QString kMicro = QString(QChar(0x00B5));

} // namespace tavrel::test

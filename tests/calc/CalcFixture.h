#pragma once
#include "core/Globals.h"
#include "data/DateTimes.h"
#include "support/References.h"
#include "support/ScriptedUi.h"
#include "support/TestDb.h"

#include <QDateTime>

namespace tavrel::test {

// A database with one site "A1"; entries are written as the flowsheet writes
// them: a date column at midnight and a time column on 1899-12-30.
class CalcDbTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        gOrgID = QStringLiteral("A1");
    }

    static QDateTime at(const char* isoMoment) {
        return QDateTime::fromString(QString::fromLatin1(isoMoment), Qt::ISODate).toUTC();
    }
    static QDateTime day(int y, int m, int d) { return makeDateTime(QDate(y, m, d)); }
    static QDateTime timeOfDay(int h, int min) { return makeDateTime(QDate(1899, 12, 30), QTime(h, min)); }

    // Inserts into the table the columns given, with DataDate and DataTime
    // taken from "yyyy-MM-dd hh:mm".
    long entry(const QString& table, const QString& moment, const QString& columns, const QVariantList& values) {
        const QDateTime m = QDateTime::fromString(moment, QStringLiteral("yyyy-MM-dd hh:mm"));
        QVariantList all{makeDateTime(m.date()), makeDateTime(QDate(1899, 12, 30), m.time())};
        all += values;
        QStringList places{QStringLiteral("$1"), QStringLiteral("$2")};
        for (int i = 0; i < values.size(); ++i) places << QStringLiteral("$%1").arg(i + 3);
        storeParentsOf(columns, values);
        return execute(QStringLiteral("insert into ") + table + QStringLiteral(" (DataDate, DataTime, ") + columns +
                           QStringLiteral(") values (") + places.join(u',') + u')',
                       all);
    }

    // A classifier, stored unless already there, before its classifications.
    void storeClassifier(const char* id) {
        execute(QStringLiteral("insert into CodeClassifiers (CodeClassifierID) values ($1) on conflict do nothing"),
                {QString::fromLatin1(id)});
    }

    // The infant and the admission an entry names, stored first.
    void storeParentsOf(const QString& columns, const QVariantList& values) {
        QStringList names = columns.split(u',');
        for (QString& name : names) name = name.trimmed().toLower();
        const qsizetype org = names.indexOf(QStringLiteral("orgid"));
        const qsizetype patient = names.indexOf(QStringLiteral("patientid"));
        const qsizetype admit = names.indexOf(QStringLiteral("admitid"));
        if (org < 0 || patient < 0 || org >= values.size() || patient >= values.size()) return;
        const QString orgID = values[org].toString();
        const int patientID = values[patient].toInt();
        if (admit >= 0 && admit < values.size() && !values[admit].isNull())
            storeAdmission(cn(), orgID, values[admit].toInt(), patientID);
        else
            storeInfant(cn(), orgID, patientID);
    }
};

} // namespace tavrel::test

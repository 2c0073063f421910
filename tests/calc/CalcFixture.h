#pragma once
#include "core/Globals.h"
#include "data/DateTimes.h"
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
        return execute(QStringLiteral("insert into ") + table + QStringLiteral(" (DataDate, DataTime, ") + columns +
                           QStringLiteral(") values (") + places.join(u',') + u')',
                       all);
    }
};

} // namespace tavrel::test

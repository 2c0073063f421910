/*
 * Shared header of the tests that also makes GoogleTest print Qt strings, variants and date-times
 * as readable text when an expectation fails.
 */
#pragma once
#include "pch.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QVariant& v, std::ostream* os) {
    if (v.isNull()) *os << "Null";
    else *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}
inline void PrintTo(const QDateTime& d, std::ostream* os) { *os << d.toString(Qt::ISODateWithMs).toStdString(); }

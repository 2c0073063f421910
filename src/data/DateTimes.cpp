/*
 * Builds zone-less moments and parses ISO text into them. Every moment passes through
 * makeDateTime, which labels it UTC without converting, so the digits stay as given. The parser
 * walks the text from left to right and returns an invalid QDateTime at the first mismatch.
 */
#include "data/DateTimes.h"

namespace tavrel {

QDateTime makeDateTime(const QDate& date, const QTime& time) {
    // An invalid time, such as a default QTime, becomes midnight.
    return QDateTime(date, time.isValid() ? time : QTime(0, 0), Qt::UTC);
}

QDate zeroDate() { return QDate(1899, 12, 30); }

QDateTime zeroDateTime() { return makeDateTime(zeroDate()); }

QDateTime timeOnZeroDate(const QTime& time) { return makeDateTime(zeroDate(), time); }

QDateTime localNow() {
    // The clock is read once, so date and time cannot come from either side of midnight.
    const QDateTime now = QDateTime::currentDateTime();
    return makeDateTime(now.date(), now.time());
}

namespace {
bool digits(QStringView s, int from, int count, int& out) {
    // Checked before any character is read; out is set only on success.
    if (from + count > s.size()) return false;
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = s[i];
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    out = v;
    return true;
}
}

QDateTime parseIsoDateTime(QStringView s) {
    s = s.trimmed();
    int y, mo, d;
    // The length test must precede s[4] and s[7], which would otherwise read past a short text.
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != u'-' || !digits(s, 5, 2, mo) || s[7] != u'-' ||
        !digits(s, 8, 2, d))
        return {};
    const QDate date(y, mo, d);
    if (!date.isValid()) return {};
    if (s.size() == 10) return makeDateTime(date);
    if (s[10] != u' ' && s[10] != u'T') return {};
    int h, mi, sec = 0, ms = 0;
    if (!digits(s, 11, 2, h) || s.size() < 16 || s[13] != u':' || !digits(s, 14, 2, mi)) return {};
    int p = 16;
    if (p < s.size() && s[p] == u':') {
        if (!digits(s, p + 1, 2, sec)) return {};
        p += 3;
        if (p < s.size() && s[p] == u'.') {
            // Fractions beyond milliseconds are cut, not rounded.
            int n = 0;
            ++p;
            while (p < s.size() && s[p].isDigit()) {
                if (n < 3) ms = ms * 10 + (s[p].unicode() - u'0');
                ++n;
                ++p;
            }
            // Pads a short fraction to milliseconds: ".5" gives 5, then 500, while ".1239" stops
            // at 123.
            for (; n < 3; ++n) ms *= 10;
        }
    }
    if (p != s.size()) return {};   // "10:30 tomorrow" is not a moment
    const QTime time(h, mi, sec, ms);
    if (!time.isValid()) return {};
    return makeDateTime(date, time);
}

} // namespace tavrel

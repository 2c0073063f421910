#include "reports/SignoutWindow.h"

#include "data/DateTimes.h"

#include <QLocale>
#include <QVariant>
#include <cmath>

namespace tavrel {

SignoutModeTexts signoutModeTexts(const QString& signoutMode) {
    if (signoutMode == QLatin1String("signout"))
        return {QStringLiteral("Signout Sheet"), QStringLiteral(" Signout Sheet"),
                QStringLiteral("Signout sheet report for the following date:"), QStringLiteral("Signout Sheet Report")};
    return {QStringLiteral("Discharge Planning"), QStringLiteral("    Discharge Planning"),
            QStringLiteral("Discharge planning report for the following date:"),
            QStringLiteral("Discharge Planning Report")};
}

QString signoutCaption(const QString& signoutMode, const QString& userID) {
    return signoutModeTexts(signoutMode).caption + QStringLiteral("   -  LOGGED IN USERID: ") + userID;
}

SignoutWindow defaultSignoutWindow(const QDate& today, const QTime& now, bool nursingFlowsheetEnabled,
                                   const QTime& flowsheetStart) {
    SignoutWindow w;
    if (nursingFlowsheetEnabled) {
        const QTime f(flowsheetStart.hour(), flowsheetStart.minute());
        const bool midnight = f == QTime(0, 0);
        if (now < f) {
            w.startDate = today.addDays(-2);
            w.endDate = today.addDays(-1);
        } else {
            w.startDate = today.addDays(-1);
            w.endDate = midnight ? today.addDays(-1) : today;
        }
        w.startTime = f;
        w.endTime = midnight ? QTime(23, 59) : f.addSecs(-60);
    } else {
        // Counted back from now, so that at 23:59 the start stays on today
        // instead of falling a whole day further back.
        const QDateTime end = makeDateTime(today, QTime(now.hour(), now.minute()));
        const QDateTime start = end.addSecs(-1439 * 60);
        w.startDate = start.date();
        w.startTime = start.time();
        w.endDate = today;
        w.endTime = end.time();
    }
    return w;
}

TimeframeCheck validateTimeframe(const std::optional<QDate>& startDate, const std::optional<QTime>& startTime,
                                 const std::optional<QDate>& endDate, const std::optional<QTime>& endTime) {
    if (!startDate || !startDate->isValid()) return {QStringLiteral("Start date must be entered."), SignoutInput::StartDate};
    if (!endDate || !endDate->isValid()) return {QStringLiteral("End date must be entered."), SignoutInput::EndDate};
    if (!startTime || !startTime->isValid()) return {QStringLiteral("Start time must be entered."), SignoutInput::StartTime};
    if (!endTime || !endTime->isValid()) return {QStringLiteral("End time must be entered."), SignoutInput::EndTime};
    // The start is cut to hours and minutes; the end is taken as entered.
    // Wall-clock moments: the hours are counted as the nursing day counts
    // them, so the day the clocks go back is no longer than any other.
    const QDateTime start = makeDateTime(*startDate, QTime(startTime->hour(), startTime->minute()));
    const QDateTime end = makeDateTime(*endDate, *endTime);
    if (start > end)
        return {QStringLiteral("End date cannot be earlier than start date."), SignoutInput::EndDate};
    // Whole-minute marks between the two moments; seconds do not count.
    const QDateTime endMinute = makeDateTime(*endDate, QTime(endTime->hour(), endTime->minute()));
    if (start.secsTo(endMinute) / 60 > 1439)
        return {QStringLiteral("The timeframe must be less than 24 hours."), SignoutInput::EndDate};
    return {};
}

QString weightChangeText(double latestWeight, double earlierWeight) {
    // nearbyint rounds halves to the even number in the default mode.
    const long long change = static_cast<long long>(std::nearbyint(latestWeight - earlierWeight));
    if (change < 0) return QStringLiteral(" Down %1 g  ").arg(-change);
    return QStringLiteral(" Up %1 g  ").arg(change);
}

namespace {
bool hasValue(const QVariant& v) { return !v.isNull() && !v.toString().isEmpty(); }
} // namespace

QString vitalsBPText(const QVariant& systolic, const QVariant& diastolic, const QVariant& mean) {
    QString text;
    if (hasValue(systolic)) text = QStringLiteral("S:") + systolic.toString() + u' ';
    if (hasValue(diastolic)) text += QStringLiteral("D:") + diastolic.toString() + u' ';
    if (hasValue(mean)) text += QStringLiteral("M: ") + mean.toString();
    return text;
}

namespace {
// Up to two decimals, trailing zeros dropped; the point stays.
QString twoDecimals(double value) {
    QString s = QString::number(value, 'f', 2);
    while (s.endsWith(u'0')) s.chop(1);
    return s;
}
} // namespace

QString vitalsTemperatureText(double temperature) { return twoDecimals(temperature); }

QString nursingTemperatureText(double temperature) {
    QString s = twoDecimals(temperature);
    if (s.endsWith(u'.')) s.chop(1);
    return s;
}

QDateTime flowsheetDayStart(const QDateTime& moment, const QTime& flowsheetStart) {
    const QTime f(flowsheetStart.hour(), flowsheetStart.minute());
    const QTime t(moment.time().hour(), moment.time().minute());
    return makeDateTime(t >= f ? moment.date() : moment.date().addDays(-1), f);
}

QString signoutSelectionHeader(const SignoutChoices& c, const QDate& endDate, const QString& deptLabel) {
    QString header;
    auto add = [&header](const QString& part) {
        if (!header.trimmed().isEmpty()) header += QStringLiteral(";      ");
        header += part;
    };
    if (!c.attendingID.trimmed().isEmpty())
        add(QStringLiteral("Attending as of ") + QLocale().toString(endDate, QLocale::ShortFormat) +
            QStringLiteral(": ") + c.attending);
    if (!c.residentID.trimmed().isEmpty()) add(QStringLiteral("NNP: ") + c.resident);
    if (!c.nurse.trimmed().isEmpty()) add(QStringLiteral("Nurse: ") + c.nurse);
    if (!c.department.trimmed().isEmpty()) add(deptLabel + QStringLiteral(": ") + c.department.trimmed());
    // The classifier is tested on its bound value as it is, and always comes last.
    if (!c.classifierID.isEmpty()) add(QStringLiteral(" Classification: ") + c.classifier);
    return header;
}

} // namespace tavrel

#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

namespace tavrel {

// The texts that differ between the sign-out sheet and the discharge
// planning report; only the mode "signout" gives the sign-out sheet.
struct SignoutModeTexts {
    QString caption;
    QString reportTitleLabel;
    QString header;
    QString runnerTitle;
};
SignoutModeTexts signoutModeTexts(const QString& signoutMode);

// The screen caption with the logged-in user appended.
QString signoutCaption(const QString& signoutMode, const QString& userID);

struct SignoutWindow {
    QDate startDate;
    QTime startTime;
    QDate endDate;
    QTime endTime;
};

// The proposed window: the last complete flowsheet day when the nursing
// flowsheet is on, else the last 24 hours less one minute up to now.
SignoutWindow defaultSignoutWindow(const QDate& today, const QTime& now, bool nursingFlowsheetEnabled,
                                   const QTime& flowsheetStart);

enum class SignoutInput { None, StartDate, EndDate, StartTime, EndTime };

struct TimeframeCheck {
    QString message;  // empty when the window passes
    SignoutInput focus = SignoutInput::None;
    bool ok() const { return message.isEmpty(); }
};

// The window check of the sign-out report: every input present, start not
// after end, and less than 24 hours between them.
TimeframeCheck validateTimeframe(const std::optional<QDate>& startDate, const std::optional<QTime>& startTime,
                                 const std::optional<QDate>& endDate, const std::optional<QTime>& endTime);

// " Up 50 g  " / " Down 50 g  " for the change between two weighings.
QString weightChangeText(double latestWeight, double earlierWeight);

// The blood pressure text of a Vitals entry: "S:60 D:30 M: 40"; parts
// without a value are left out.
QString vitalsBPText(const QVariant& systolic, const QVariant& diastolic, const QVariant& mean);

// Temperature of a Vitals entry ("##.##": a whole value keeps its point).
QString vitalsTemperatureText(double temperature);

// Temperature of a nursing vital-sign entry ("###0.##" without a trailing point).
QString nursingTemperatureText(double temperature);

// The start of the flowsheet day that holds the moment.
QDateTime flowsheetDayStart(const QDateTime& moment, const QTime& flowsheetStart);

// The display texts of the chosen lists, for the report's header line.
struct SignoutChoices {
    QString attendingID, attending;
    QString residentID, resident;
    QString nurse;
    QString department;
    QString classifierID, classifier;
};
QString signoutSelectionHeader(const SignoutChoices& choices, const QDate& endDate, const QString& deptLabel);

} // namespace tavrel

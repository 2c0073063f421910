#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tavrel {

// The window of one sign-out report run.
struct SignoutReportWindow {
    QDateTime start;   // to the minute
    QDateTime end;
    QDate endDate() const { return end.date(); }
};

// The store of the sign-out comments for a report ending on the date: the
// newer one from the day the site switched to it (a site without that date
// has always used it), else the older one.
QString signoutCommentsSource(const QDate& endDate);

// Writes the scratch rows of SignoutWithNursingRecords of one report run
// (ReportRecordRuns.h), one per selected stay.
class SignoutRowWriter {
public:
    // keyRetryCount counts the new-key retries over every run of one opening of the screen.
    SignoutRowWriter(qint64 runID, const SignoutReportWindow& window, const QString& commentsSource, int& keyRetryCount);

    // Appends the row of the stay; false when no free key was found (the
    // user has been told) and the run must stop.
    bool write(std::int32_t patientID, std::int32_t admitID, const QString& deptName);

    static constexpr int kMaxKeyRetries = 1000;

private:
    qint64 mRunID;
    SignoutReportWindow mWindow;
    QString mCommentsSource;
    int& mKeyRetryCount;
};

// Deletes the scratch rows of the run.
void deleteSignoutRows(qint64 runID);

} // namespace tavrel

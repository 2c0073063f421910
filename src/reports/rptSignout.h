#pragma once
#include "core/DispatchedScreen.h"
#include "core/ReportRunner.h"
#include "core/Screen.h"
#include "reports/SignoutRows.h"

#include <memory>

class QLabel;
class QPushButton;
class QTimeEdit;

namespace tavrel {

class DataCombo;
class NullableDateBox;

// The parameter screen of the sign-out sheet and of the discharge planning
// report: a window of less than a day and optional filters; Print Preview
// builds the scratch rows of a run of its own and runs the report on them.
class rptSignout : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit rptSignout(QWidget* parent = nullptr);
    ~rptSignout() override;

    void Form_Load() override;
    void cmdOK_Click();
    void cmdComments_Click();
    void cmdCancel_Click();
    QString helpKey() const override { return QStringLiteral("rptsignout"); }

    NullableDateBox* dtStartDate;
    QTimeEdit* dtStartTime;
    NullableDateBox* dtEndDate;
    QTimeEdit* dtEndTime;
    DataCombo* cmbAttending;
    DataCombo* cmbResident;
    DataCombo* cmbNurses;
    DataCombo* cmbClassifications;
    DataCombo* cmbRoom;
    QLabel* lblReportTitle;
    QLabel* lblHeader;
    QLabel* lblDeptLabel;
    QLabel* Label2;
    QPushButton* cmdComments;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // State of one opening.
    bool ErrorOccurred = false;
    bool InputInvalid = false;
    int KeyRetryCount = 0;
    qint64 RunID = 0;   // the scratch rows of the run under way
    QString CommentsSource;
    QString SelectionHeaderText;
    std::unique_ptr<ReportRunner> Runner;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void Fill_Selection_Lists();
    bool Validate_Timeframe();
    SignoutReportWindow reportWindow() const;
    void Gen_Report(const SignoutReportWindow& window);
    void Create_ReportRecords(const SignoutReportWindow& window);
    void writeAudit(const SignoutReportWindow& window, const QString& eventType);
    QString pdfFileName() const;
};

// Makes "rptSignout" known to the screen registry.
void registerRptSignout();

} // namespace tavrel

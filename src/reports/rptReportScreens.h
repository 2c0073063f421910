#pragma once
#include "core/DispatchedScreen.h"
#include "core/ReportRunner.h"
#include "core/Screen.h"
#include "core/TimeBox.h"

#include <memory>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QToolButton;

namespace tavrel {

class NullableDateBox;

// The report file of the reports folder: the setting's folder followed by the file text.
QString reportsFolderFile(const QString& fileText);
// A new runner with the report open, or nullptr after telling the user why
// it would not open (a box titled "Error Message" with the given buttons).
std::unique_ptr<ReportRunner> openReportOrTell(const QString& path, int buttons);

// The workload report of the respiratory therapists, or with billing the
// department billing report: the user's department activity rows of a window.
class rptWorkload : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit rptWorkload(bool billing = false, QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdOK_Click();
    void cmdCancel_Click() { Unload(); }
    QString helpKey() const override;

    NullableDateBox* dtStartDate;
    TimeBox* dtStartTime;
    NullableDateBox* dtEndDate;
    TimeBox* dtEndTime;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    bool Validate_Dates();
    bool mBilling;
};

// The system access log of whole days, of one user or of all.
class rptLogins : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit rptLogins(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdOK_Click();
    void cmdCancel_Click() { Unload(); }
    void imgDoctor_Click();
    QString helpKey() const override { return QStringLiteral("rptlogins"); }

    NullableDateBox* dtStartDate;
    NullableDateBox* dtEndDate;
    QLineEdit* txtUserID;
    QToolButton* imgDoctor;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    bool DatesRefused = false;

private:
    void Check_Date_Range();
};

// The open reminders through a date, of the patients on service or of all.
class rptReminders : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit rptReminders(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdOK_Click();
    void cmdCancel_Click() { Unload(); }
    QString helpKey() const override { return QStringLiteral("rptreminders"); }

    NullableDateBox* dtReminderDate;
    QRadioButton* optPatients[2];
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

// Makes the report parameter screens known to the screen registry.
void registerReportScreens();

} // namespace tavrel

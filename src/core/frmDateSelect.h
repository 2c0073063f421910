#pragma once
#include "core/Screen.h"

#include <QDateTime>

class QLabel;
class QPushButton;

namespace tavrel {

class NullableDateBox;

// Returns true when the date lies after the latest allowed working date, the
// server's date plus setting NoteDateRangeDays; latest receives that date.
bool IsBeyondNoteDateRange(const QDateTime& date, QDateTime& latest);

// Confirm or pick the working date. The opener sets the labels and the date,
// shows the screen and reads gDateSelectCancelled and gCurrentDate.
class frmDateSelect : public Screen {
    Q_OBJECT
public:
    explicit frmDateSelect(QWidget* parent = nullptr);

    // The shared instance.
    static frmDateSelect& instance();

    // Refuse dates after the allowed range.
    bool CheckForMaxDate = false;

    // Runs Form_Load and shows the screen modally; returns the dialog's result code.
    int ShowModal();

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* lblMessage;
    QLabel* lblDateLabel;
    // Its minimum date shows blank and means no date.
    NullableDateBox* dtDateSelection;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

} // namespace tavrel

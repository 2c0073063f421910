#pragma once
#include "core/Screen.h"

#include <cstdint>

class QLabel;
class QPushButton;

namespace tavrel {

// A disclaimer to agree to; the opener makes a new one for each question.
class frmDisclaimer : public Screen {
    Q_OBJECT
public:
    explicit frmDisclaimer(QWidget* parent = nullptr);

    // The disclaimer to show; set before ShowDialog.
    QString DisclaimerText;

    // Shows the disclaimer modally; returns 1 for "I Agree!", 2 for "Cancel",
    // 0 when the window was closed otherwise.
    std::int32_t ShowDialog();

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* lblDisclaimer;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::int32_t mAnswer = 0;
};

} // namespace tavrel

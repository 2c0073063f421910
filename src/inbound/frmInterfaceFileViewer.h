#pragma once
#include "core/Screen.h"

class QPlainTextEdit;
class QPushButton;

namespace tavrel {

// A modal read-only text viewer that callers fill and show: transmission
// histories, admission texts, raw messages, logs.
class frmInterfaceFileViewer : public Screen {
    Q_OBJECT
public:
    explicit frmInterfaceFileViewer(QWidget* parent = nullptr);

    // Shown in a box, titled ActivateMsgTitle, when the viewer is next activated; once.
    QString ActivateMsgText;
    QString ActivateMsgTitle;
    // Show the Find button; read by Form_Load.
    bool ShowFindButton = false;

    QPlainTextEdit* txtMsg;
    QPushButton* btnOK;
    QPushButton* cmdFind;

    void Form_Load();
    void Form_Activate();
    void btnOK_Click();
    void cmdFind_Click();

protected:
    bool event(QEvent* e) override;
};

} // namespace tavrel

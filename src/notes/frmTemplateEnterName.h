#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// The name accepted by frmTemplateEnterName; empty after Cancel and Close.
inline QString gNewTemplateName;

// Names a new note template: a blank name and a name one of the user's own
// templates carries are refused.
class frmTemplateEnterName : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmTemplateEnterName(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* lblPrompt = nullptr;
    QLineEdit* txtTemplateName = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
};

} // namespace tavrel

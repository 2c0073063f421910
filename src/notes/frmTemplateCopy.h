#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "core/SentSave.h"

#include <QString>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrel {

// Creates a note template as a copy of another one or from a template file,
// under a name and for an owner the user chooses.
class frmTemplateCopy : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmTemplateCopy(QWidget* parent = nullptr);

    // Set by the caller before every opening.
    std::int32_t SourceTemplateID = 0;
    bool AllUsersAsDefault = false;
    bool IsImport = false;
    QString FileName;

    void Form_Load() override;
    void cmdOK_Click();
    void cmdCancel_Click();
    // Reads the source template's name; false when no template has the id.
    bool SetSourceTemplateName();

    QLabel* lblSourceCaption = nullptr;
    QLabel* lblSource = nullptr;
    QLabel* txtTemplateNameCaption = nullptr;
    QLineEdit* txtTemplateName = nullptr;
    QGroupBox* fraUserAccess = nullptr;
    QRadioButton* optCurrentUser = nullptr;
    QRadioButton* optAllUsers = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void disableInputs();

    QString mSourceName;
    QString mTypedName;   // the name as it stood before the user's last keystroke
    // The last OK's new template, its COMMIT's answer lost, and its name.
    SentSave mSentCopy;
    QString mSentName;
};

} // namespace tavrel

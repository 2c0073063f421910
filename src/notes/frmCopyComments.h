#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tavrel {

// Opens rsListMedicalStaffWithAuthorities on every staff member by full name,
// the users frmCopyComments offers.
void Prepare_Copy_User_List();

// Takes over another user's selectable comments of one comment type, or looks
// up another user's text of one procedure code (gCopyCommentsMode).
class frmCopyComments : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmCopyComments(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdOK_Click();
    void cmdCancel_Click();
    // Chooses the user with that id in the list; false when the list lacks it.
    bool chooseUser(const QString& medicalStaffID);

    QLabel* Label1 = nullptr;
    QComboBox* cmbFromUser = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* lblStatus = nullptr;

private:
    void CopyNoteLineComments();
    void CopyProcedureText();
    QString chosenUserID() const;
    QString chosenUserName() const;
};

} // namespace tavrel

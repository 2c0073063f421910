#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

class QPlainTextEdit;
class QPushButton;

namespace tavrel {

class Recordset;

// Opens the procedure text of a code for the user or for all users: asks the
// access levels, finds or creates the row in rsProcedureText and shows
// frmProcedureText. Returns false when the user was refused.
bool Open_Procedure_Text(const QString& procedureCodeID, bool allUsers);

// Puts rsProcedureText on the text of gProcedureCodeForText for the user (or
// "A" in all-users mode), storing an empty one first when there is none.
void Prepare_Procedure_Text_Row();

// The standard text of one procedure code, the user's own or the one for all users.
class frmProcedureText : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmProcedureText(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdCopy_Click();

    QPlainTextEdit* txtGeneralComments = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCopy = nullptr;

    int accessLevel() const { return mAccessLevel; }

protected:
    void reject() override;

private:
    Recordset& rs() const;
    void showText();
    int mAccessLevel = 0;
    bool mShowing = false;
};

} // namespace tavrel

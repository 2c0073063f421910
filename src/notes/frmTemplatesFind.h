#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "core/SentSave.h"

#include <QString>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;

namespace tavrel {

// The note templates of the logged-in user, or of all users (gAllUsersMode):
// New, Edit, Copy, Delete, Export and Import.
class frmTemplatesFind : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmTemplatesFind(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdNew_Click();
    void cmdEdit_Click();
    void cmdDelete_Click();
    void cmdCopy_Click();
    void cmdExport_Click();
    void cmdImport_Click();
    void cmdCancel_Click();
    // Reads the templates of the screen's mode again into the list.
    void Refresh_Template_List();

    // The chosen template's key as text (empty when none), and the name shown.
    QString BoundText() const;
    QString Text() const;

    QLabel* lblTemplateName = nullptr;
    QComboBox* cmbTemplateName = nullptr;
    QPushButton* cmdNew = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdCopy = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdImport = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void showEditor(std::int32_t templateID);
    void clearChoice();
    bool maintains() const { return mAccessLevel >= 2; }

    int mAccessLevel = 0;
    // A new template whose COMMIT's answer was lost: its key and the name
    // typed, asked after before New asks for a name again.
    SentSave mSentNew;
    std::int32_t mSentKey = 0;
    QString mLostName;
};

} // namespace tavrel

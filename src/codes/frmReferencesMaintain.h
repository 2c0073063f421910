#pragma once
#include "core/Screen.h"

#include <QString>
#include <cstdint>

class QLineEdit;
class QPushButton;

namespace tavrel {

// "add" or "edit": how the reference source list opens the editor.
inline QString gReferenceEditMode;

// Opens a reference location through the host's document opener; a location
// it refuses (not a web address, not an existing document) is told the user.
void ViewReferenceLocation(const QString& location, const QString& title);

// Adds or changes the reference source the list left the shared record set
// on: its description and its location (a file or a web address).
class frmReferencesMaintain : public Screen {
    Q_OBJECT
public:
    explicit frmReferencesMaintain(QWidget* parent = nullptr);

    QLineEdit* txtDescription = nullptr;
    QLineEdit* txtFile = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdView = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdBrowse_Click();
    void cmdView_Click();
    // Both fields must be filled; refuses with its message otherwise.
    bool Validate_Data();
    // Writes the change audit row of the edited source; 0 when nothing is listed or auditing is off.
    std::int32_t Audit_Reference_Change();

private:
    bool mClosing = false;
};

} // namespace tavrel

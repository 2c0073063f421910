#pragma once
#include "core/Screen.h"

class QPushButton;

namespace tavrel {

class DataCombo;

// Picks one patient from the rows the caller put in the shared command
// "Patients" (PatientID, PatientFullName) and makes that infant current:
// afterwards gCurrentPatientID holds it (0 for none) and "Patients" holds its
// Infants row of the site.
class frmPatientSelect : public Screen {
    Q_OBJECT
public:
    // The list shows the rows "Patients" holds now; they are read again when the screen is shown.
    explicit frmPatientSelect(QWidget* parent = nullptr);

    void cmdOK_Click();
    void cmdCancel_Click();

    DataCombo* cmdPatients;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillPatients();
};

// Makes "frmPatientSelect" known to the screen registry.
void registerFrmPatientSelect();

} // namespace tavrel

#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

class QPushButton;

namespace tavrel {

// Previews the patients on the unit's service now; the report selects its own rows.
class rptPatientsOnService : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit rptPatientsOnService(QWidget* parent = nullptr);

    void Form_Load() override {}
    void cmdOK_Click();
    void cmdCancel_Click() { Unload(); }

    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

void registerRptPatientsOnService();

} // namespace tavrel

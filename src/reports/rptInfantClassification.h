/*
 * Declares the screen that runs the infant classification reports, with its controls and handlers
 * public so that other code can reach them.
 */
#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

class QPushButton;
class QRadioButton;
class QTableWidget;

namespace tavrel {

class NullableDateBox;

// The infants with the classifiers they were given, by classifier or by infant.
class rptInfantClassification : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit rptInfantClassification(QWidget* parent = nullptr);

    void Form_Load() override;
    void optServiceStay_Click();
    void optClassifications_Click();
    void cmdRun_Click();
    void cmdClose_Click() { Unload(); }

    // Index 1 groups by classification and index 0 by infant.
    QRadioButton* optReport[2];
    // Index 0 means on service now, index 1 admitted within the dates.
    QRadioButton* optServiceStay[2];
    QRadioButton* optClassifications[2];
    NullableDateBox* dtStartDate;
    NullableDateBox* dtEndDate;
    QTableWidget* grdClassifications;
    QPushButton* cmdRun;
    QPushButton* cmdClose;

private:
    void Get_Classifications();
    bool ValidateDates();
};

void registerRptInfantClassification();

} // namespace tavrel

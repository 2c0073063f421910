#pragma once
#include "core/Screen.h"

class QLabel;
class QPushButton;

namespace tavrel {

class DataGrid;

// Picks result codes of one general task for a rule condition: the codes of
// the incoming list are ticked, and Close writes the ticked codes back as
// "('3','7')" in the task's order (the empty text when none is ticked).
class frmRuleParmsTaskResults : public Screen {
    Q_OBJECT
public:
    // taskCodeID: the task whose codes are offered; ruleParmsList: the value
    // list's code list, read on load and replaced on Close.
    frmRuleParmsTaskResults(const QString& taskCodeID, QString& ruleParmsList, QWidget* parent = nullptr);

    // Fills the grid and ticks the incoming codes; errors of the ticking reach the caller.
    void Form_Load();
    void LoadNewResults();
    void cmdClose_Click();

    QLabel* Label1 = nullptr;
    DataGrid* grdResults = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    QString mTaskCodeID;
    QString& mRuleParmsList;
};

} // namespace tavrel

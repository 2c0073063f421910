#pragma once
#include "core/Screen.h"

#include <QString>

class QLabel;
class QPushButton;

namespace tavrel {

class DataGrid;

// Edits the code list of an "in" condition: the codes with their
// descriptions, added from pick lists, finders or the task-result chooser, and
// deleted. The list comes in and goes back in RuleParmsList as "('A','B')".
class frmRuleParmsList : public Screen {
    Q_OBJECT
public:
    // taskCodeID: the task whose result codes a "TaskResult" list offers.
    explicit frmRuleParmsList(QString taskCodeID = {}, QWidget* parent = nullptr);

    // Builds the list from RuleParmsList and shows the screen modally.
    int ShowModal();
    void Form_Activate();
    void cmdAdd_Click();
    void cndDelete_Click();
    void cmdClose_Click();
    // Shows the listed codes with their descriptions; codes no longer found are reported and dropped.
    void SetupCodesRecordset();
    void WriteListFromRecordset();

    QString RuleParmsList;
    QString ParmsType;

    QLabel* Label1 = nullptr;
    DataGrid* grdParmsList = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cndDelete = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    // Adds a chosen code unless it is listed already; false when it was.
    bool addCode(const QString& code);

    QString mTaskCodeID;
};

} // namespace tavrel

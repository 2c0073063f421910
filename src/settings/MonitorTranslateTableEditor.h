#pragma once
#include <QDialog>

class QTableWidget;
class QPushButton;

namespace tavrel {

// The editor of the monitor translate table (MonitorTranslations): which
// monitor code of the hospital fills which field of the system. Save replaces
// the table's rows in one transaction.
class MonitorTranslateTableEditor : public QDialog {
    Q_OBJECT
public:
    explicit MonitorTranslateTableEditor(QWidget* parent = nullptr);

    // Loads the table and shows the editor modally.
    void ShowEditor();

    QTableWidget* grdRows = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;

    void LoadRows();
    void cmdAdd_Click();
    void cmdDelete_Click();
    // False when the rows were refused or the user may not change them.
    bool cmdSave_Click();
};

} // namespace tavrel

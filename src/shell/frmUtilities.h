#pragma once
#include "core/Screen.h"

class QListWidget;
class QPushButton;

namespace tavrel {

// The list of the one-time database utilities the organisation has not run
// yet. Choosing one closes the list and runs it.
class frmUtilities : public Screen {
    Q_OBJECT
public:
    explicit frmUtilities(QWidget* parent = nullptr);

    // Fills the list anew from the database; returns how many utilities it holds.
    int BuildList();

    // Runs the utility of the list's element Index (1 for the first).
    void mnuUtil_Click(int Index);
    void cmdClose_Click();

    // The list belongs to the main window, and so does its help page.
    QString helpKey() const override { return QStringLiteral("frmMain"); }

    // One element per utility: its caption, with its feature name as data.
    QListWidget* mnuUtil;
    QPushButton* cmdClose;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tavrel

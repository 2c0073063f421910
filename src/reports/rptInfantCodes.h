/*
 * Declares a report screen whose subject is set by the SelectionKind passed to its constructor, so
 * one class can serve more than one kind of code. The Save, Open and Delete menu handlers pass
 * mKind, with a newly obtained SelectionListAccess, to shared list functions, which keeps the
 * storing of lists out of the class.
 */
#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "reports/ReportSelections.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace tavrel {

class NullableDateBox;

// The infants with chosen diagnoses, procedures or medications within a period, with the
// share of the infants on service who had them.
class rptInfantCodes : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit rptInfantCodes(SelectionKind kind, QWidget* parent = nullptr);

    void Form_Load() override;
    void txtCodeID_LostFocus();
    void imgCodeID_Click();
    void cmdAdd_Click();
    void imgDelete_Click();
    void optSelect_Click();
    void optDateRange_Click(int index);
    void cmdReport_Click();
    void cmdCancel_Click() { Unload(); }
    void mnuSave_Click() { SaveSelectionList(mKind, selectionAccess()); }
    void mnuOpen_Click() { OpenSelectionList(mKind, selectionAccess()); }
    void mnuDelete_Click() { DeleteSelectionList(mKind, selectionAccess()); }

    // The codes of the selection list, in order.
    QStringList selectionCodes() const;

    QRadioButton* optSelect[2];
    QRadioButton* optDateRange[2];
    QGroupBox* fmeSelect;
    QLineEdit* txtCodeID;
    QToolButton* imgCodeID;
    QLabel* lblDescription;
    QPushButton* cmdAdd;
    QTableWidget* Tgrid1;
    QToolButton* imgDelete;
    // Starts as null because not every kind has a status grid; test the pointer before use. The
    // other control pointers have no initial value and must be set before anything reads them.
    QTableWidget* grdStatuses = nullptr;   // diagnoses only
    NullableDateBox* dtFromActivity;
    NullableDateBox* dtToActivity;
    NullableDateBox* dtFromAdmit;
    NullableDateBox* dtToAdmit;
    QLineEdit* txtReportTitle;
    QPushButton* cmdReport;
    QPushButton* cmdCancel;
    QMenu* mnuFile;

private:
    void Get_Statuses();
    void appendRow(const QString& code, const QString& description);
    SelectionListAccess selectionAccess();
    // Decides which saved lists the menu handlers work on, so it must be set before they can run.
    SelectionKind mKind;
};

void registerRptInfantCodes();

} // namespace tavrel

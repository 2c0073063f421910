#pragma once
#include "core/Screen.h"

#include <QString>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tavrel {

// Lists the medication codes whose code or shown name holds the typed text;
// the name shown is the brand name when setting MedicationDisplayType is
// exactly "Brand", the generic name otherwise.
class frmMedicationFinder : public Screen {
    Q_OBJECT
public:
    explicit frmMedicationFinder(QWidget* parent = nullptr);

    void Form_Load();
    void cmdSearch_Click();
    void cmdSelect_Click();
    void cmdCancel_Click();

    // The code chosen; "" until a row is selected.
    QString selectedID() const { return mSelectedID; }

    QLineEdit* txtSearch;
    QPushButton* cmdSearch;
    QTableWidget* grdMedications;
    QPushButton* cmdSelect;
    QPushButton* cmdCancel;

private:
    QString mSelectedID;
};

// The medication code finder of the medications report screen: ShowFinder
// returns once the user has closed the finder, SelectedID then gives the code
// chosen or "".
class MedicationFinder {
public:
    void ShowFinder(int mode);
    QString SelectedID() const { return mSelectedID; }

private:
    QString mSelectedID;
};

} // namespace tavrel

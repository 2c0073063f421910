#pragma once
#include "core/Screen.h"

#include <QString>
#include <QVariantList>
#include <array>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrel {

class DataCombo;
class DataGrid;

// The staff category the staff finder lists ("D" doctors, "N" nurses, ...);
// set by the caller before the finder loads and kept between uses.
inline QString gMedStaffFindMode;
// The MedicalStaffID the staff finder chose; empty when it was left by Close.
inline QString gFindResultID;

// The medical staff finder: lists staff of the category in gMedStaffFindMode by
// last-name range, active status, internal or external, group, specialty and
// staff type, and hands the chosen member's id back in gFindResultID.
class frmMedStaffFindID : public Screen {
    Q_OBJECT
public:
    // Builds the screen and loads it for the current gMedStaffFindMode.
    explicit frmMedStaffFindID(QWidget* parent = nullptr);

    void Form_Load();
    // Fills the grid by the criteria; callers may run it before showing the screen.
    void cmdGenerate_Click();
    void cmdSelect_Click();
    void grdMedStaff_DblClick();
    void cmdCancel_Click();
    void grdMedStaff_HeadClick(int col);
    void chkGroups_Click();
    void chkSpecialties_Click();
    void chkStaffTypes_Click();
    void txtNameFrom_GotFocus();
    void txtNameTo_GotFocus();
    void cmdPrint_Click();
    void Form_Unload();

    // The statement of the latest search and its bound values ($1, $2, ...).
    const QString& searchSql() const { return mSearchSql; }
    const QVariantList& searchValues() const { return mSearchValues; }
    // The heading style of a grid column: "Heading", "HeadingRight" (sorted
    // ascending) or "HeadingLeft" (sorted descending).
    QString headingStyle(int col) const;
    // The text a list shows: its chosen entry, or its prompt when none is chosen.
    static QString listText(const DataCombo* list);

    QLabel* Label1;
    QLineEdit* txtNameFrom;
    QLineEdit* txtNameTo;
    std::array<QRadioButton*, 3> optActive{};
    std::array<QRadioButton*, 3> optInternal{};
    QCheckBox* chkGroups;
    DataCombo* cmbMedicalGroup;
    QCheckBox* chkSpecialties;
    DataCombo* cmbSpecialties;
    QCheckBox* chkStaffTypes;
    DataCombo* cmbStaffTypes;
    QPushButton* cmdGenerate;
    QPushButton* cmdSelect;
    QPushButton* cmdCancel;
    QPushButton* cmdAdd;
    QPushButton* cmdPrint;
    DataGrid* grdMedStaff;

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A criterion: an SQL condition with "?" for each bound value, or empty.
    struct Criterion {
        QString sql;
        QVariantList values;
    };
    Criterion Build_LastName_SQL() const;
    Criterion Build_Active_SQL() const;
    Criterion Build_Internal_SQL() const;
    Criterion Build_Group_SQL() const;
    Criterion Build_Specialty_SQL() const;
    Criterion Build_StaffType_SQL() const;
    void buildLayout();
    void showListPrompt(DataCombo* list, const QString& prompt);

    QString mGroupPrompt;
    QString mSpecialtyPrompt;
    QString mSearchSql;
    QVariantList mSearchValues;
    std::vector<QString> mHeadingStyles;
    bool mUnloaded = false;
};

// Makes "frmMedStaffFindID" known to the screen registry.
void registerFrmMedStaffFindID();

} // namespace tavrel

#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "patients/modPatientListQueries.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <vector>

class QCheckBox;

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tavrel {

class NullableDateBox;

class DataCombo;
class DataGrid;
class Recordset;

// The organisation ids that are shown the clinical-use disclaimer before a
// patient opens: installation setting TAVREL_DISCLAIMER_SITES (environment),
// comma separated; none when it is unset.
QStringList DisclaimerSites();

// The patient list: finds the unit's infants by criteria, opens one in the
// host's patient chart, and deletes an infant that was never admitted.
class frmNotesReview : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmNotesReview(QWidget* parent = nullptr);
    ~frmNotesReview() override;

    // Criteria.
    QGroupBox* fmeCriteria = nullptr;
    QGroupBox* fmeService = nullptr;
    QGroupBox* fmeAttending = nullptr;
    QGroupBox* fmeSingleDate = nullptr;
    QLineEdit* txtPatientLastName = nullptr;
    QCheckBox* chkStartsWith = nullptr;
    NullableDateBox* dtPatientBirthDate = nullptr;
    QLineEdit* txtPatientMRN = nullptr;
    QLineEdit* txtAccountNumber = nullptr;
    QLabel* lblAlternateID = nullptr;
    QLineEdit* txtAlternateID = nullptr;
    QLabel* lblDeptLabel = nullptr;
    DataCombo* cmbDepartment = nullptr;
    DataCombo* cmbAttending = nullptr;
    DataCombo* cmbResident = nullptr;
    QLabel* lblNurse = nullptr;
    DataCombo* cmbNurse = nullptr;
    QLabel* lblLocation1 = nullptr;
    DataCombo* cmbLocation1 = nullptr;
    QLabel* lblLocation2 = nullptr;
    DataCombo* cmbLocation2 = nullptr;
    QLabel* lblClassification = nullptr;
    DataCombo* cmbClassification = nullptr;
    NullableDateBox* dtServiceAdmitStart = nullptr;
    NullableDateBox* dtServiceAdmitEnd = nullptr;
    NullableDateBox* dtServiceDischargeStart = nullptr;
    NullableDateBox* dtServiceDischargeEnd = nullptr;
    NullableDateBox* dtSelectionDate = nullptr;
    QCheckBox* chkNoteToBeSigned = nullptr;
    QCheckBox* chkBilling = nullptr;
    QCheckBox* chkNoteToBeWritten = nullptr;
    QCheckBox* chkNeverAdmitted = nullptr;

    // Commands and the list.
    QPushButton* cmdList = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdAssign = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdPrint = nullptr;
    QToolButton* imgDelete = nullptr;
    QLabel* lblMessage = nullptr;
    QLineEdit* txtBarCode = nullptr;
    DataGrid* Tgrid1 = nullptr;

    // The rows behind the grid, in the order shown.
    tavrel::ListRows ListRows;
    bool NoSelectionDate = false;
    QDateTime ListWorkingDate;
    // When the never-admitted list was read (the server's clock): a merge run
    // since then refuses the delete of its target.
    QString NeverAdmittedListSnapshot;
    bool Location1InUse = false;
    bool Location2InUse = false;
    double ReturnedPatientID = 0;
    bool ActivationPending = false;
    bool FirstActivationDone = false;
    bool ScanInProgress = false;
    QString ScanBuffer;

    void Form_Load() override;
    void Form_Activate();
    void Form_Unload();
    void cmdList_Click();
    void Refresh_Combos();
    void cmdClose_Click();
    void Tgrid1_DblClick();
    void imgDelete_Click();
    void cmdPrint_Click();
    // What the printed list carries above its rows: "Patient List", the unit, the list's date and the print time.
    QString printTitle() const;
    void cmdAssign_Click();
    void cmdClear_Click();
    void cmbAttending_DblClick();
    void cmbResident_DblClick();
    void cmbNurse_DblClick();
    void Make_Locations_Visible();
    void Make_NotesAndBilling_Visible();
    void SetupLocations();
    void Refresh_Patient_Row();
    // The bar-code scan's share of a typed character; true when it took the
    // character so that no control sees it.
    bool Form_KeyPress(QChar character);

    // The criteria boxes as the list queries take them.
    PatientListCriteria criteria() const;
    // Puts the rows into the grid again.
    void bindListRows();
    // The date of a date box; Null while it is empty.
    static QVariant dateBoxValue(const NullableDateBox* box);
    static void setDateBox(NullableDateBox* box, const QVariant& date);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool openPatient();
    bool workingDateSettled();
    void setUpNurseMode();
    bool mayAssign() const;
    bool mayClear() const;
    void chooseSelfIfStaffType(DataCombo* combo, std::initializer_list<const char*> staffTypes);
    void refreshCombo(DataCombo* combo, const QString& command, const QString& sql, const QString& listField,
                      const QString& boundField, const QVariantList& values = {});
    QVariant currentCell(int col) const;

    QGridLayout* mCriteriaGrid = nullptr;
    std::unique_ptr<Recordset> mListRecordset;
    std::unique_ptr<Recordset> mFilterRecordset;
    std::unique_ptr<Recordset> mOpenPatientRecordset;
    std::unique_ptr<Recordset> mReadOnlyRecordset;
};

// Makes the patient list available under its name "frmNotesReview".
void registerNotesReview();

} // namespace tavrel

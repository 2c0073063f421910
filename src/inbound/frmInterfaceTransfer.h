#pragma once
#include "core/Screen.h"
#include "inbound/modInterfaceLabs.h"

#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tavrel {

class DataGrid;
class Recordset;

// Transfer Lab Results: the specimens the interface engine has staged, each
// one grid row, with their details, transfer and delete.
class frmInterfaceTransfer : public Screen {
    Q_OBJECT
public:
    explicit frmInterfaceTransfer(QWidget* parent = nullptr);
    ~frmInterfaceTransfer() override;

    // The most rows the grid shows.
    static constexpr int kRowLimit = 1000;

    QFrame* pnlSearch;
    QLineEdit* txtLName;
    QLineEdit* txtMedRecID;
    QLineEdit* txtHospID;
    QRadioButton* rbMedRecID;
    QRadioButton* rbHospitalID;
    QCheckBox* chkOld;
    QCheckBox* chkAll;
    QCheckBox* chkTransferred;
    QCheckBox* chkDischarged;
    QCheckBox* chkUnmatched;
    DataGrid* grdResults;
    QFrame* pnlGridBtn;
    QPushButton* btnDelete;
    QPushButton* btnTransfer;
    QPushButton* btnRefresh;
    QPlainTextEdit* txtReport;
    QPushButton* btnOK;
    QPushButton* btnHelp;

    void Form_Load();
    void Form_Activate();
    void btnOK_Click();
    void btnRefresh_Click() { fill_grdResults(); }
    void rbMedRecID_Click();
    void rbHospitalID_Click();
    void chkTransferred_Click();
    void SetFilterControls();
    void fill_grdResults();
    // Stamps and shows the current row when it differs from previousRow
    // (a position counted from 1; 0 after a fill).
    void grdResults_RowColChange(int previousRow);
    // The selection of the current specimen's observations: " WHERE ..." and its values.
    SpecimenCondition GetWhereClause() const;
    void btnTransfer_Click();
    void btnDelete_Click();

    // The grid result set (tests read it).
    Recordset& gridResultSet() const { return *mRows; }
    // The text of the last grid query.
    const QString& gridQuery() const { return mQuery; }
    const QVariantList& gridQueryValues() const { return mQueryValues; }

protected:
    bool event(QEvent* e) override;

private:
    struct RowValues;
    RowValues currentRowValues() const;
    bool matchOnMRN() const;
    void applyFilterRules();
    void showCurrentRow(int row);
    void stampFirstViewed(const RowValues& row);
    // The first LabDataID of the specimen on the grid's row; Null for none.
    QVariant specimenAt(int gridRow) const;
    // Makes the specimen's row the chosen one again, untold; none when it is not listed.
    void chooseSpecimen(const QVariant& firstLabDataID);
    void showDetails(const RowValues& row);
    void setGridColumnsForMatch();
    // Runs the last grid query again and shows its rows.
    // The body of fill_grdResults, under its guard.
    void fillResults();
    void requeryGrid();

    std::unique_ptr<Recordset> mRows;
    QString mQuery;
    QVariantList mQueryValues;
    bool mLoading = false;
    bool mDetailsBusy = false;
    bool mFilling = false;
    bool mActivated = false;
    int mCurrentPosition = 0;
};

} // namespace tavrel

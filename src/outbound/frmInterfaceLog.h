#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QDateTime>
#include <QVariantList>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tavrel {

class DataGrid;
class DateBox;
class TimeBox;
class Recordset;

// What the interface log search lists: status and message-kind boxes, a
// received range (none when either bound is invalid) and identifiers.
struct InterfaceLogFilter {
    bool successful = false;
    bool errors = true;
    bool purged = true;
    bool ignored = true;
    bool admissions = true;
    bool labs = true;
    bool outboundDocuments = true;
    bool monitors = true;
    QDateTime start;
    QDateTime end;
    QString medRecNum;
    QString hospitalId;
    QString messageControlId;
};

// The FROM and WHERE part of the search; its values go to values, bound in order.
QString InterfaceLogWhere(const InterfaceLogFilter& filter, QVariantList& values);

// Browses the interface log: filters, at most 1000 entries, sorting by a
// column head, the raw message of an entry, and (level 4) the soft delete.
class frmInterfaceLog : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmInterfaceLog(QWidget* parent = nullptr);
    ~frmInterfaceLog() override;

    static constexpr int kRowLimit = 1000;

    DateBox* txtStartDate;
    TimeBox* dtStartTime;
    DateBox* txtEndDate;
    TimeBox* dtEndTime;
    QLineEdit* txtMedRecID;
    QLineEdit* txtHospID;
    QLineEdit* txtMessageID;
    QCheckBox* chkSuccessful;
    QCheckBox* chkErrors;
    QCheckBox* chkPurged;
    QCheckBox* chkIgnored;
    QCheckBox* chkAdmit;
    QCheckBox* chkLab;
    QCheckBox* chkOutboundDocs;
    QCheckBox* chkMonitors;
    DataGrid* grdResults;
    QPushButton* btnDelete;
    QPushButton* btnRefresh;
    QPushButton* btnViewHL7;
    QPushButton* btnOK;

    void Form_Load() override;
    void Form_Activate();
    // The filter the fields hold now.
    InterfaceLogFilter filter() const;
    void fill_grdResults();
    bool check_DateTimeRange();
    void btnDelete_Click();
    void btnViewHL7_Click();
    void grdResults_HeadClick(int col);

protected:
    bool event(QEvent* e) override;

private:
    QVariant currentValue(const QString& field) const;
    std::unique_ptr<Recordset> mRows;
    bool mCorrecting = false;
};

} // namespace tavrel

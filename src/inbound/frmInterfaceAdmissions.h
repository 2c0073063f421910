#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QCheckBox;
class QFrame;
class QPushButton;

namespace tavrel {

class DataGrid;
class Recordset;

// Lists the site's inbound admission messages for viewing, deleting and
// transferring into the site's patients and stays.
class frmInterfaceAdmissions : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmInterfaceAdmissions(QWidget* parent = nullptr);
    ~frmInterfaceAdmissions() override;

    DataGrid* grdResults = nullptr;
    QFrame* pnlGridBtn = nullptr;
    QPushButton* btnView = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnTransfer = nullptr;
    QPushButton* btnRefresh = nullptr;
    QCheckBox* chkShowAll = nullptr;
    QCheckBox* chkGoToPatient = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnHelp = nullptr;

    void Form_Load() override;
    // The interface gate, each time the screen becomes active.
    void Form_Activate();
    void fill_grdResults();
    void btnView_Click();
    void btnDelete_Click();
    void btnTransfer_Click();
    void btnRefresh_Click();
    void chkShowAll_Click();
    void btnOK_Click();
    void grdResults_HeadClick(int col);

    // The list's record set, as last queried.
    Recordset& results() { return *mResults; }
    // The current row's cell of that field as text; empty without a current row.
    QString cell(const QString& field) const;

protected:
    void showEvent(QShowEvent* event) override;
    QString helpKey() const override { return QStringLiteral("frmInterfaceAdmissions"); }

private:
    int columnOf(const QString& field) const;
    void fitColumns();

    std::unique_ptr<Recordset> mResults;
    QStringList mHeadingStyles;
};

void registerInterfaceAdmissions();

} // namespace tavrel

#pragma once
#include "codes/CodeFamily.h"
#include "codes/CodeFinderQuery.h"
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QString>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrel {

class DataGrid;

// Finds a problem or a procedure code: searches the family's table by the
// criteria on the screen, lists the codes in the shared command's record set
// and hands the chosen code's id back in gFindResultID ("" when closed). New
// Code adds a code and Edit Code opens the chosen stored one, both through the
// family's maintenance screen.
class frmCodeFinder : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmCodeFinder(const CodeFamily& family, QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdGenerate_Click();
    void cmdSelect_Click();
    void cmdCancel_Click();
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdPrint_Click();

    // The criteria as the boxes hold them.
    CodeFinderCriteria criteria() const;

    QLineEdit* txtNameFrom = nullptr;
    QLineEdit* txtNameTo = nullptr;
    QLineEdit* txtContains = nullptr;
    std::vector<QLineEdit*> rangeFrom;   // per range of the family: txtICD9From, ...
    std::vector<QLineEdit*> rangeTo;
    std::vector<QRadioButton*> optActive;
    std::vector<QCheckBox*> chkBox;
    std::vector<QCheckBox*> chkClinicalCategory;
    DataGrid* grdClassifications = nullptr;
    DataGrid* grdResults = nullptr;       // grdProblems or grdProcedures
    QPushButton* cmdGenerate = nullptr;
    QPushButton* cmdSelect = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdEdit = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void Get_Classifications();
    void bindResults();
    void closeResults();
    // The first selected row's code id, or empty after telling the user to select one.
    QString selectedCode();
    // Shows the family's maintenance screen on the row the shared record set holds.
    void showMaintenance();
    void runList(const QString& sql, const QVariantList& values);
    QColor highlight() const;

    const CodeFamily& mFamily;
    std::vector<QString> mClassifierIDs;   // in the pick list's order
    // The statement of the list shown, so that it can be read again after a code was changed.
    QString mListSql;
    QVariantList mListValues;
};

class frmProblemFindID : public frmCodeFinder {
    Q_OBJECT
public:
    explicit frmProblemFindID(QWidget* parent = nullptr) : frmCodeFinder(problemCodes(), parent) {}
};

class frmProcedureFindID : public frmCodeFinder {
    Q_OBJECT
public:
    explicit frmProcedureFindID(QWidget* parent = nullptr) : frmCodeFinder(procedureCodes(), parent) {}
};

} // namespace tavrel

#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"
#include "core/SentSave.h"

#include <QVariant>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tavrel {

// Maintains the points of the respiratory-therapy activity rules: the rows the
// dispatcher left in the command DepartmentRecordsReference (every site's, each
// row showing its site), one editable column "# Points"; each saved change
// records who and when and, while auditing is on, one AuditTrail change row.
// A save never changes the row's site.
class frmWorkloadPoints : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmWorkloadPoints(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdClose_Click();
    // Takes a points entry for the grid row as the grid's cell edit does:
    // refuses what is not a number, else saves the row. True when saved.
    bool enterPoints(int row, const QString& text);

    QTableWidget* Tgrid1;
    QLabel* lblTitle;
    QPushButton* cmdClose;

    enum Column { colID, colActivity, colPoints, colUpdatedBy, colUpdatedOn, colSite };

protected:
    bool allowUnrequestedClose() const override { return true; }

private:
    void loadRows();
    void showRows();
    bool saveRow(int row, double points);
    void reloadAfterRefusal(const QString& message);

    struct Rule {
        QVariant id, activity, points, updatedBy, updatedOn, site;
    };
    std::vector<Rule> mRules;
    bool mShowing = false;
    // The last save, its COMMIT's answer lost: asked before the next entry
    // compares what is typed with what is stored.
    SentSave mSentSave;
};

// Makes "frmWorkloadPoints" known to the screen registry.
void registerFrmWorkloadPoints();

} // namespace tavrel

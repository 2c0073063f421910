#pragma once
#include "calc/LineSetupScreen.h"
#include "core/DispatchedScreen.h"

namespace tavrel {

// The data points of one extract (gDataExtractID): which codes, in which
// order, under which names and with which qualification rules.
class frmDataExtractDataPoints : public LineSetupScreen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmDataExtractDataPoints(QWidget* parent = nullptr);

    // The extract's name as its definition screen shows it; set by the opener.
    QString extractName;

    void Form_Load() override;
    // The user clicked the rule button of the row.
    void cmdQualify_Click(int row);
    void grdLines_DblClick(int row);
    // The first failing row's message, or nothing; that row is left selected.
    void Validate_DataExtractDataPoints();
    bool checkFailed() const { return mCheckFailed; }
    void cmdClose_Click();

    static bool isQualifiedCode(const QString& code);

    QLabel* Label2 = nullptr;
    QPushButton* cmdQualify = nullptr;

protected:
    void Refresh_Lines() override;
    SortedLineList lineList() const override;
    QString duplicateMessage(const QString& code) const override;
    QString linesPrintTitle() const override;

private:
    void nameEdited(int row);
    bool mCheckFailed = false;
};

} // namespace tavrel

#pragma once
#include "calc/LineSetupScreen.h"
#include "core/DispatchedScreen.h"

namespace tavrel {

// Which calculation lines the nutrition calculator shows, and in which order.
class frmNutritionCalculationsSetup : public LineSetupScreen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmNutritionCalculationsSetup(QWidget* parent = nullptr);
    void Form_Load() override;
    void cmdClose_Click();

protected:
    void Refresh_Lines() override;
    SortedLineList lineList() const override;
    QString duplicateMessage(const QString& code) const override;
    QString linesPrintTitle() const override { return QStringLiteral("Nutrition Calculator Setup"); }
};

} // namespace tavrel

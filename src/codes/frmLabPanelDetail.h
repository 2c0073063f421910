#pragma once
#include "codes/CodeDetailEditor.h"

namespace tavrel {

// Adds or changes one lab panel on the row the code-table editor left in rsLabPanels.
class frmLabPanelDetail : public CodeDetailEditor {
    Q_OBJECT
public:
    explicit frmLabPanelDetail(QWidget* parent = nullptr);

    QLineEdit* txtLabPanelID = nullptr;
    QLineEdit* txtDescription = nullptr;
    QLineEdit* txtLOINC = nullptr;

protected:
    bool ValidateFields() override;
    void writeRow(Recordset& rs) override;
    bool handleSaveError(const RuntimeError& e, bool wasNew) override;
    void afterSave() override;

private:
    bool DescriptionIsDuplicate();
};

} // namespace tavrel

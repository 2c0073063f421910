#pragma once
#include "codes/CodeDetailEditor.h"

#include <QStringList>

class QTableWidget;

namespace tavrel {

// Sets the LOINC code and the panels of the lab result column the code-table
// editor left current in rsLabCodes.
class frmLabCodeDetails : public CodeDetailEditor {
    Q_OBJECT
public:
    explicit frmLabCodeDetails(QWidget* parent = nullptr);

    QLineEdit* txtLabName = nullptr;
    QLineEdit* txtLOINC = nullptr;
    // One row per lab panel: a tick (LabPanelSelect) and the description.
    QTableWidget* grdLabPanels = nullptr;
    QStringList mPanelIDs;   // LabPanelID of each grid row

    bool isPanelTicked(int index) const;
    void setPanelTicked(int index, bool ticked);

protected:
    bool ValidateFields() override { return true; }
    void writeRow(Recordset& rs) override;
    // Every save of a lab row is audited.
    bool auditsNewRows() const override { return true; }

private:
    void LoadLabPanels();
    void GetLabPanels();
    void SaveLabCodePanels(Recordset& rs);
};

} // namespace tavrel

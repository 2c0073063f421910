#pragma once
#include "codes/CodeDetailEditor.h"

#include <cstdint>

class QLineEdit;
class QPushButton;

namespace tavrel {

// One patient education resource: its description and document file, the
// rule parameters that choose its patients, and its deletion with them. The
// dispatcher leaves PtResources on the stored row or on a new, unstored one;
// a stored row keeps its site when saved and, when another site's, cannot be
// deleted here.
class frmPtResourceRules : public CodeDetailEditor {
    Q_OBJECT
public:
    explicit frmPtResourceRules(QWidget* parent = nullptr);

    QLineEdit* txtResourceDesc = nullptr;
    QLineEdit* txtFile = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdCreateParams = nullptr;

    void cmdDelete_Click();
    void cmdCreateParams_Click();
    void cmdBrowse_Click();
    // A new key of the table (its key sequence: never a deleted resource's); also gPatientResourceRuleID.
    std::int32_t GetMaxID(const QString& table, const QString& column);
    bool DescriptionIsDuplicate();

protected:
    bool ValidateFields() override;
    void writeRow(Recordset& rs) override;
    bool nextKey() override;
    void afterSave() override;

private:
    void OpenResourceParameters();
    // A stored resource of another site: saved as that site's, never deleted here.
    bool isAnotherSitesResource() const;
    bool mayDelete() const;
    std::int32_t mKey = 0;       // the key the save under way tries
    int mAttempts = 0;
};

} // namespace tavrel

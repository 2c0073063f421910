#pragma once
#include "codes/CodeDetailEditor.h"

namespace tavrel {

// Sets the OID of the code system the code-table editor left current in rsCodeSystems.
class frmCodeSystemDetail : public CodeDetailEditor {
    Q_OBJECT
public:
    explicit frmCodeSystemDetail(QWidget* parent = nullptr);

    QLineEdit* txtCodeSystem = nullptr;
    QLineEdit* txtOID = nullptr;

protected:
    bool ValidateFields() override;
    void writeRow(Recordset& rs) override;
};

} // namespace tavrel

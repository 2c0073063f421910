#pragma once
#include "core/Screen.h"

class QPushButton;

namespace tavrel {

class DataGrid;

// Lists the outbound document types, one per note type, and opens the editor
// of the chosen one. Types are neither added nor deleted here.
class frmInterfaceDocTypesGrid : public Screen {
    Q_OBJECT
public:
    explicit frmInterfaceDocTypesGrid(QWidget* parent = nullptr);

    DataGrid* grdDocTypes;
    QPushButton* cmdPrint;
    QPushButton* cmdEdit;
    QPushButton* cmdClose;

    // Reads every type again into the shared record set and shows it.
    void RefillGrdDataTypes();
    void cmdEdit_Click();
    void cmdPrint_Click();
    void cmdClose_Click();
};

} // namespace tavrel

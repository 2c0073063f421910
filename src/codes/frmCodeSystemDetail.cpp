#include "codes/frmCodeSystemDetail.h"

#include "core/Globals.h"
#include "data/Recordset.h"

#include <QGridLayout>
#include <QLineEdit>

namespace tavrel {

frmCodeSystemDetail::frmCodeSystemDetail(QWidget* parent)
    : CodeDetailEditor(QStringLiteral("frmCodeSystemDetail"), QStringLiteral("Code System Detail"),
                       QStringLiteral("CodeSystems"), QStringLiteral("CodeSystems"), parent) {
    setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USER ID: ") + gUserID);
    auto* fields = new QGridLayout;
    txtCodeSystem = addTextField(fields, "txtCodeSystem", QStringLiteral("Code System:"), QStringLiteral("CodeSystemID"), 25);
    txtCodeSystem->setEnabled(false);
    txtOID = addTextField(fields, "txtOID", QStringLiteral("OID:"), QStringLiteral("OID"), 50);
    finishLayout(fields);
}

bool frmCodeSystemDetail::ValidateFields() {
    if (txtOID->text().trimmed().isEmpty()) return refuse(QStringLiteral("The OID must be entered"), txtOID);
    return true;
}

void frmCodeSystemDetail::writeRow(Recordset& rs) { rs["OID"] = txtOID->text(); }

} // namespace tavrel

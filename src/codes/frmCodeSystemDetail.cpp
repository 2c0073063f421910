/*
 * Lets the user set the OID of the code system that is current in the CodeSystems record set. The
 * constructor fills two boxes from that row, ValidateFields refuses a blank OID, and writeRow puts
 * the typed text into the row.
 */
#include "codes/frmCodeSystemDetail.h"

#include "core/Globals.h"
#include "data/Recordset.h"

#include <QGridLayout>
#include <QLineEdit>
#include <memory>

namespace tavrel {

frmCodeSystemDetail::frmCodeSystemDetail(QWidget* parent)
    : CodeDetailEditor(QStringLiteral("frmCodeSystemDetail"), QStringLiteral("Code System Detail"),
                       QStringLiteral("CodeSystems"), QStringLiteral("CodeSystems"), parent) {
    setWindowTitle(windowTitle() + QStringLiteral("   -  LOGGED IN USER ID: ") + gUserID);
    // Held here until it is laid out, so that a screen whose row cannot be
    // read is freed whole.
    auto fieldsHeld = std::make_unique<QGridLayout>();
    QGridLayout* fields = fieldsHeld.get();
    txtCodeSystem = addTextField(fields, "txtCodeSystem", QStringLiteral("Code System:"), QStringLiteral("CodeSystemID"), 25);
    // The identifier is there to be read only, and writeRow leaves its column alone.
    txtCodeSystem->setEnabled(false);
    txtOID = addTextField(fields, "txtOID", QStringLiteral("OID:"), QStringLiteral("OID"), 50);
    finishLayout(fieldsHeld.release());
}

bool frmCodeSystemDetail::ValidateFields() {
    // Blanks alone count as no OID.
    if (txtOID->text().trimmed().isEmpty()) return refuse(QStringLiteral("The OID must be entered"), txtOID);
    return true;
}

void frmCodeSystemDetail::writeRow(Recordset& rs) { rs["OID"] = txtOID->text(); }

} // namespace tavrel

#include "codes/frmLabPanelDetail.h"
#include "core/CodeKeys.h"

#include "data/Connection.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

#include <QGridLayout>
#include <QLineEdit>
#include <memory>

namespace tavrel {

frmLabPanelDetail::frmLabPanelDetail(QWidget* parent)
    : CodeDetailEditor(QStringLiteral("frmLabPanelDetail"), QStringLiteral("Lab Panel Detail"),
                       QStringLiteral("LabPanels"), QStringLiteral("LabPanels"), parent) {
    // Held here until it is laid out, so that a screen whose row cannot be
    // read is freed whole.
    auto fieldsHeld = std::make_unique<QGridLayout>();
    QGridLayout* fields = fieldsHeld.get();
    txtLabPanelID = addTextField(fields, "txtLabPanelID", QStringLiteral("Lab Panel ID:"), QStringLiteral("LabPanelID"), 25);
    txtDescription = addTextField(fields, "txtDescription", QStringLiteral("Description:"), QStringLiteral("Description"), 50);
    txtLOINC = addTextField(fields, "txtLOINC", QStringLiteral("LOINC:"), QStringLiteral("LOINC"), 50);
    // The key of a stored panel never changes.
    if (!isNewRow()) txtLabPanelID->setEnabled(false);
    finishLayout(fieldsHeld.release());
}

bool frmLabPanelDetail::ValidateFields() {
    if (txtLabPanelID->text().trimmed().isEmpty())
        return refuse(QStringLiteral("LabPanel ID cannot be blank."), txtLabPanelID);
    if (txtDescription->text().trimmed().isEmpty())
        return refuse(QStringLiteral("Description cannot be blank."), txtDescription);
    if (txtLOINC->text().trimmed().isEmpty()) return refuse(QStringLiteral("LOINC cannot be blank."), txtLOINC);
    if (DescriptionIsDuplicate())
        return refuse(QStringLiteral("This Description is used by another Lab Panel.  You must enter a unique Description."),
                      txtDescription);
    return true;
}

namespace {
// Trailing blanks make no other panel: the typed key is stored without them, so the table's key refuses a copy.
QString typedPanelID(const QLineEdit* box) { return TypedCode(box->text()); }
} // namespace

bool frmLabPanelDetail::DescriptionIsDuplicate() {
    // A new panel's own key is the one typed; a stored panel's is the row's.
    const QString ownID = isNewRow() ? typedPanelID(txtLabPanelID) : row()["LabPanelID"].toString();
    PgResult other = DE1().CNN1.exec(
        QStringLiteral("select LabPanelID from LabPanels where Description = $1 and LabPanelID <> $2 limit 1"),
        {txtDescription->text(), ownID});
    return other.rows() > 0;
}

void frmLabPanelDetail::writeRow(Recordset& rs) {
    if (isNewRow()) rs["LabPanelID"] = typedPanelID(txtLabPanelID);   // a stored panel keeps its key
    rs["Description"] = txtDescription->text();
    rs["LOINC"] = txtLOINC->text();
}

bool frmLabPanelDetail::handleSaveError(const RuntimeError& e, bool wasNew) {
    if (!wasNew || !e.isUniqueViolation()) return false;
    MsgBox(QStringLiteral("A Lab Panel with this ID already exists.  You must assign a unique Lab Panel ID."), vbOKOnly);
    return true;
}

void frmLabPanelDetail::afterSave() { txtLabPanelID->setEnabled(false); }

} // namespace tavrel

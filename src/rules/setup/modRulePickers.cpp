/*
 * Shows a modal picker and brings back its answer, which the dialogs leave in global variables.
 * Both functions reset their global before showing anything, so an earlier answer cannot be taken
 * for a new one.
 */
#include "rules/setup/modRulePickers.h"

#include "core/DialogGlobals.h"
#include "core/frmComboSelect.h"
#include "data/DE1.h"
#include "patients/frmMedStaffFindID.h"
#include "shell/modCallForms.h"

#include <QLabel>

namespace tavrel {

std::optional<QVariant> PickOneValue(const QString& message, const QString& caption, const QString& label,
                                     const QString& sql, const QVariantList& values, const QString& listField,
                                     const QString& boundColumn, const QVariant& preselect) {
    gComboSelectValue = QVariant();
    frmComboSelect& dialog = frmComboSelect::instance();
    dialog.lblMessage->setText(message);
    dialog.setWindowTitle(caption);
    dialog.lblSelectLabel->setText(label);
    Recordset& rows = DE1().rs(QStringLiteral("ComboSelects"));
    // An open record set is closed first so that the statement below fills it afresh.
    if (rows.isOpen()) rows.Close();
    DE1().Execute(QStringLiteral("ComboSelects"), sql, values);
    dialog.BindComboSelects(listField, boundColumn);
    // Must follow the binding, since the value is looked up among the bound rows.
    if (!preselect.isNull() && !preselect.toString().isEmpty()) dialog.setBoundText(preselect);
    dialog.ShowModal();
    if (gComboSelectCancelled) return std::nullopt;
    // Copied before the global is emptied, so no choice lingers for the next user of the dialog.
    const QVariant chosen = gComboSelectValue;
    gComboSelectValue = QVariant();
    if (chosen.toString().trimmed().isEmpty()) return std::nullopt;
    return chosen;
}

QString PickFromFinder(const QString& finderName) {
    // The finder empties the result when it loads; a finder that cannot open leaves it empty too.
    gFindResultID.clear();
    ShowRegisteredScreen(finderName);
    return gFindResultID;
}

} // namespace tavrel

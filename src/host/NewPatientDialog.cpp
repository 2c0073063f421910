/*
 * Configures the infant entry dialog for new patients, switching on middle name and account
 * number.
 */
#include "host/NewPatientDialog.h"

namespace tavrel {

NewPatientDialog::NewPatientDialog(QWidget* parent)
    : InfantEntryDialog(QStringLiteral("NewPatientDialog"), QStringLiteral("Enter New Patient"),
                        Fields{.middleName = true, .accountNumber = true}, parent) {}

} // namespace tavrel

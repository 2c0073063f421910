/*
 * Configures the inherited infant entry form through its constructor alone, switching off middle
 * name and account number.
 */
#include "host/QuickAdmissionDialog.h"

namespace tavrel {

QuickAdmissionDialog::QuickAdmissionDialog(QWidget* parent)
    : InfantEntryDialog(QStringLiteral("QuickAdmissionDialog"), QStringLiteral("Quick Admission"),
                        Fields{.middleName = false, .accountNumber = false}, parent) {}

} // namespace tavrel

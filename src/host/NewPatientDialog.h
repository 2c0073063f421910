#pragma once
#include "host/InfantEntryDialog.h"

namespace tavrel {

// The host's new-patient entry: the infant's names, medical record number and
// account number, and the admission's date and time.
class NewPatientDialog : public InfantEntryDialog {
    Q_OBJECT
public:
    explicit NewPatientDialog(QWidget* parent = nullptr);
};

} // namespace tavrel

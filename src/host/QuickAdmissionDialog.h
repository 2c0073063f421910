#pragma once
#include "host/InfantEntryDialog.h"

namespace tavrel {

// The host's quick admission: only what an admission cannot do without (last
// and first name, medical record number, the admission's date and time); the
// rest is completed later in the chart.
class QuickAdmissionDialog : public InfantEntryDialog {
    Q_OBJECT
public:
    explicit QuickAdmissionDialog(QWidget* parent = nullptr);
};

} // namespace tavrel

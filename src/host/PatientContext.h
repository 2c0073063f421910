#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

class QWidget;

namespace tavrel {

// The interop host's current patient: every instance shares it.
class PatientContext {
public:
    void ClosePatient();
    // Makes the patient the host's current one; the caller names itself.
    void OpenPatient(std::int32_t patientId, const QString& caller);

    static std::int32_t currentPatientID();
    static const QString& openedBy();
};

// Shows the host's chart of the current patient; the chart window keeps the
// program running until the user closes it.
class PatientChartLauncher {
public:
    void ShowPatientChart(const QDateTime& workingDate);

    // The chart window last shown, or nullptr.
    static QWidget* chartWindow();
};

} // namespace tavrel

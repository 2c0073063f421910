#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

class QWidget;

namespace tavrel {

// The interop host's current patient: every instance shares it.
class PatientContext {
public:
    // Closes the current patient, if any, together with its chart.
    void ClosePatient();
    // Makes the patient the host's current one; the caller names itself.
    void OpenPatient(std::int32_t patientId, const QString& caller);

    static std::int32_t currentPatientID();
    static const QString& openedBy();
};

// Shows the host's chart of the current patient as of a date. The chart is a
// window of its own that keeps the program running until the user closes it;
// it takes the input from every other window meanwhile, so it can be used
// above a modal screen such as the patient list. The call returns at once.
class PatientChartLauncher {
public:
    void ShowPatientChart(const QDateTime& asOfDate);
    // The same chart, opened on the notes (the patient list in readmit mode).
    void ShowPatientChartForNotes(const QDateTime& asOfDate);

    // The chart window now open, or nullptr.
    static QWidget* chartWindow();
    // Whether the open chart was opened on the notes.
    static bool chartOpenedForNotes();
};

} // namespace tavrel

#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>

class QWidget;

namespace tavrel {

// The interop host's current patient: every instance shares it.
class PatientContext {
public:
    // Closes the current patient, if any, together with its chart.
    void ClosePatient();
    // Makes the patient the host's current one; the caller names itself.
    void OpenPatient(std::int32_t patientId, const QString& caller);
    // Makes the stay the host's current admission of the current patient.
    void SetCurrentAdmitID(double admitId);

    static std::int32_t currentPatientID();
    static double currentAdmitID();
    static const QString& openedBy();
};

// A screen of the patient that the chart offers: its button caption and the
// name the screen dispatcher knows it by.
struct ChartScreen {
    const char* caption;
    const char* screenName;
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

    // The patient's screens the chart can offer, in button order; it offers
    // those a subsystem provides.
    static std::span<const ChartScreen> chartScreens();
    // How the chart opens one of them (the program's screen dispatcher). The
    // chart first makes the stay open on its date the current admission.
    using ScreenOpener = std::function<void(const QString& screenName)>;
    static void setScreenOpener(ScreenOpener opener);
    // How the chart signs a note for the logged-in user, the chart's infant
    // given: "" when signed, else why not. Without one the chart offers no signing.
    using NoteSigner = std::function<QString(std::int32_t patientNoteId, std::int32_t chartPatientId)>;
    static void setNoteSigner(NoteSigner signer);
    // How the chart prints (0), previews (1) or saves to a file (2) one note
    // of the current patient; gCurrentPatientID and gCurrentAdmitID are the
    // note's. Without one the chart offers none of the three.
    using NoteOutput = std::function<void(std::int32_t patientNoteId, int outputType)>;
    static void setNoteOutput(NoteOutput output);
};

} // namespace tavrel

#include "host/PatientContext.h"
#include "platform/WindowPlacement.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "data/VbText.h"
#include "data/RuntimeError.h"

#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace tavrel {

namespace {
struct ContextState {
    std::int32_t patientId = 0;
    QString caller;
    QPointer<QWidget> chart;
    bool chartForNotes = false;
};
ContextState& contextState() {
    static ContextState s;
    return s;
}

// The window goes at once from the host's view; Qt deletes it later, as it may
// be in the middle of handling one of its own events.
void closeChart() {
    if (QWidget* chart = contextState().chart) {
        contextState().chart = nullptr;
        chart->hide();
        chart->deleteLater();
    }
    contextState().chartForNotes = false;
}

void showChart(const QDateTime& asOfDate, bool forNotes) {
    const std::int32_t patientId = contextState().patientId;
    if (patientId <= 0)
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("No current patient for the chart."),
                           QStringLiteral("PatientChartLauncher"));
    // The site's own row first: patient ids are unique only within a site.
    PgResult r = DE1().CNN1.exec(QStringLiteral("select MedicalRecordNumber, concat_ws(' ', FirstName, LastName) "
                                                "from Infants where PatientID = $1 "
                                                "order by (OrgID = $2) desc limit 1"),
                                 {patientId, gOrgID});
    const QString mrn = r.rows() ? r.text(0, 0) : QString();
    const QString name = r.rows() ? r.text(0, 1) : QString();

    // One chart at a time: the host has one current patient.
    closeChart();
    auto* chart = new QWidget;
    chart->setAttribute(Qt::WA_DeleteOnClose);
    chart->setWindowModality(Qt::ApplicationModal);
    chart->setObjectName(QStringLiteral("PatientChart"));
    chart->setWindowTitle(QStringLiteral("Patient Chart - %1").arg(name.isEmpty() ? QString::number(patientId) : name));
    auto* form = new QFormLayout(chart);
    form->addRow(QStringLiteral("Patient:"), new QLabel(name, chart));
    form->addRow(QStringLiteral("Medical Record Number:"), new QLabel(mrn, chart));
    form->addRow(QStringLiteral("As of:"), new QLabel(GeneralDateText(asOfDate), chart));
    form->addRow(QStringLiteral("Opened on:"),
                 new QLabel(forNotes ? QStringLiteral("Notes") : QStringLiteral("Clinical data"), chart));
    chart->resize(480, 220);
    PlaceOnScreen(*chart);
    chart->show();
    PlaceOnScreen(*chart);
    contextState().chart = chart;
    contextState().chartForNotes = forNotes;
}
} // namespace

void PatientContext::ClosePatient() {
    closeChart();
    contextState().patientId = 0;
    contextState().caller.clear();
}

void PatientContext::OpenPatient(std::int32_t patientId, const QString& caller) {
    if (patientId <= 0)
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("No patient to open."), QStringLiteral("PatientContext"));
    // A chart left open belongs to the patient that was current before.
    if (patientId != contextState().patientId) closeChart();
    contextState().patientId = patientId;
    contextState().caller = caller;
}

std::int32_t PatientContext::currentPatientID() { return contextState().patientId; }
const QString& PatientContext::openedBy() { return contextState().caller; }

void PatientChartLauncher::ShowPatientChart(const QDateTime& asOfDate) { showChart(asOfDate, false); }

void PatientChartLauncher::ShowPatientChartForNotes(const QDateTime& asOfDate) { showChart(asOfDate, true); }

QWidget* PatientChartLauncher::chartWindow() { return contextState().chart; }

bool PatientChartLauncher::chartOpenedForNotes() { return contextState().chart && contextState().chartForNotes; }

} // namespace tavrel

#include "host/PatientContext.h"
#include "core/DE1.h"
#include "core/VbText.h"
#include "platform/RuntimeError.h"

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
};
ContextState& contextState() {
    static ContextState s;
    return s;
}
} // namespace

void PatientContext::ClosePatient() {
    contextState().patientId = 0;
    contextState().caller.clear();
}

void PatientContext::OpenPatient(std::int32_t patientId, const QString& caller) {
    if (patientId <= 0)
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("No patient to open."), QStringLiteral("PatientContext"));
    contextState().patientId = patientId;
    contextState().caller = caller;
}

std::int32_t PatientContext::currentPatientID() { return contextState().patientId; }
const QString& PatientContext::openedBy() { return contextState().caller; }

void PatientChartLauncher::ShowPatientChart(const QDateTime& workingDate) {
    const std::int32_t patientId = contextState().patientId;
    if (patientId <= 0)
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("No current patient for the chart."),
                           QStringLiteral("PatientChartLauncher"));
    // A plain chart: who the patient is and the working date.
    PgResult r = DE1().CNN1.exec(QStringLiteral("select MedicalRecordNumber, concat_ws(' ', FirstName, LastName) "
                                                "from Infants where PatientID = $1"),
                                 {patientId});
    const QString mrn = r.rows() ? r.text(0, 0) : QString();
    const QString name = r.rows() ? r.text(0, 1) : QString();

    auto* chart = new QWidget;
    chart->setAttribute(Qt::WA_DeleteOnClose);
    chart->setObjectName(QStringLiteral("PatientChart"));
    chart->setWindowTitle(QStringLiteral("Patient Chart - %1").arg(name.isEmpty() ? QString::number(patientId) : name));
    auto* form = new QFormLayout(chart);
    form->addRow(QStringLiteral("Patient:"), new QLabel(name, chart));
    form->addRow(QStringLiteral("Medical Record Number:"), new QLabel(mrn, chart));
    form->addRow(QStringLiteral("Working date:"), new QLabel(GeneralDateText(workingDate), chart));
    chart->resize(480, 200);
    chart->show();
    contextState().chart = chart;
}

QWidget* PatientChartLauncher::chartWindow() { return contextState().chart; }

} // namespace tavrel

/*
 * Fills a combo from the shared command "Patients" and turns the user's pick into the global
 * gCurrentPatientID. The caller's rows must be in "Patients" before the screen is built, because
 * the constructor already reads them, and showing the screen reads them again. OK then reuses the
 * same command for its own query, so the caller's list is replaced by the result; Cancel runs no
 * query and only sets the id to 0.
 */
#include "patients/frmPatientSelect.h"

#include "data/DE1.h"
#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "core/ScreenRegistry.h"
#include "core/modErrorHandling.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
const QString kPatientSelectModule = QStringLiteral("frmPatientSelect");
}

frmPatientSelect::frmPatientSelect(QWidget* parent) : Screen(parent) {
    setObjectName(kPatientSelectModule);
    // Typed text is not offered: the shown text is blank or one of the patients.
    cmdPatients = createControl<DataCombo>("cmdPatients");
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(labelledRow(new QLabel(QStringLiteral("Patient Name:"), this), cmdPatients));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    resize(420, 110);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    fillPatients();
}

void frmPatientSelect::fillPatients() {
    // The choice is taken before the combo is bound and filled again, and put back by its
    // PatientID afterwards, so that a refill on showing does not depend on what filling does to
    // the selection.
    const QVariant chosen = cmdPatients->BoundText();
    cmdPatients->bind(&DE1().rs(QStringLiteral("Patients")), QStringLiteral("Patients"), QStringLiteral("PatientID"));
    fillCombo(cmdPatients, DE1().rs(QStringLiteral("Patients")), QStringLiteral("PatientFullName"),
              QStringLiteral("PatientID"));
    cmdPatients->setBoundText(chosen);
}

void frmPatientSelect::showEvent(QShowEvent* event) {
    RunGuarded(kPatientSelectModule, QStringLiteral("Form_Load"), [this] { fillPatients(); });
    Screen::showEvent(event);
}

void frmPatientSelect::cmdOK_Click() {
    RunGuarded(kPatientSelectModule, QStringLiteral("cmdOK_Click"), [this] {
        // The shown text decides: blank or only spaces gives 0, whatever BoundText holds. With
        // PatientID 42 picked, the id becomes 42 and is passed as $1 below, so it must be set
        // before the query.
        gCurrentPatientID = cmdPatients->text().trimmed().isEmpty() ? 0 : cmdPatients->BoundText().toInt();

        DE1().Execute(QStringLiteral("Patients"), QStringLiteral("Select * from Infants where patientid=$1 and orgid = $2"),
                      {gCurrentPatientID, gOrgID});
        // Comes last, so a query that throws leaves the screen open.
        Unload(QDialog::Accepted);
    });
}

void frmPatientSelect::cmdCancel_Click() {
    RunGuarded(kPatientSelectModule, QStringLiteral("cmdCancel_Click"), [this] {
        gCurrentPatientID = 0;
        Unload();
    });
}

void registerFrmPatientSelect() {
    RegisterScreen(QStringLiteral("frmPatientSelect"), [] { return std::make_unique<frmPatientSelect>(); });
}

} // namespace tavrel
